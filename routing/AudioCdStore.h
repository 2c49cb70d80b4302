// Audio CDs: the table of contents, its text form and hash, the track paths
// ("D:\Track03.cda") and the per-user store of matrix modes per disc and
// track under HKCU "Software\QMV-SENQ\Quor-Matrix\AudioCD".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct CdToc {
  std::vector<LONG> trackStarts;  // logical sectors, one per track
  LONG leadOut = 0;
  UINT firstTrack = 1;

  bool IsValid() const;
};

// What reading a drive gave; the message says why it failed.
struct DriveCdToc {
  bool valid = false;
  CdToc toc;
  bool hasDataTrack = false;
  CStringW message;
};

// Reads the table of contents of the disc in drive `letter` now.
DriveCdToc ReadDriveCdToc(WCHAR letter);

// The store's numbering of modes.
enum AudioCdMatrixMode : int {
  AudioCdAuto = 0,
  AudioCdStereo = 1,
  AudioCdSQ = 2,
  AudioCdQS = 3,
  AudioCdDolbySurround = 4,
  AudioCdProLogic = 5,
  AudioCdProLogic2 = 6,
  AudioCdOff = 7,
};

struct AudioCdSettings {
  AudioCdMatrixMode discMode = AudioCdAuto;
  std::map<UINT, AudioCdMatrixMode> trackModes;
};

// "CDTOC1:<first>:<count>:<starts...>:<lead-out>"; std::invalid_argument
// ("Invalid CD TOC") for a TOC that is not valid.
std::string CdTocText(const CdToc& toc);
// The disc's key name: FNV-1a 64 of the TOC text, 16 upper-case hex digits.
CStringW AudioCdDiscHash(const CdToc& toc);

// "X:\...<1-3 digits>.cda" with a track number 1 to 99.
bool ParseCdaTrackPath(const CStringW& path, WCHAR& driveLetter, UINT& track);

const char* AudioCdModeWord(AudioCdMatrixMode mode);
// Any word reads as auto but the table's; "surround" reads as Dolby Surround.
AudioCdMatrixMode AudioCdModeFromWord(const CStringW& word);
bool IsAudioCdModeWord(const CStringW& word);

AudioCdSettings LoadAudioCdSettings(const CdToc& toc);
// AudioCdAuto clears the track's own mode. True when the store holds what
// was asked.
bool SetAudioCdTrackMode(const CdToc& toc, UINT track, AudioCdMatrixMode mode);

struct AudioCdTrackRoute {
  bool resolved = false;
  bool matrixOn = false;
  UINT track = 0;
  AudioCdMatrixMode mode = AudioCdAuto;
};

// The mode for a CD track path: the nearest track at or before it with a mode
// of its own, else the disc's; discs with a data track are never routed.
AudioCdTrackRoute ResolveAudioCdMatrixMode(const CStringW& path);

// Keeps the 99 most recently used disc keys.
void PruneAudioCdStore(HKEY store);

inline constexpr WCHAR kAudioCdStoreKey[] = L"Software\\QMV-SENQ\\Quor-Matrix\\AudioCD";
