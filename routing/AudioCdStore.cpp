/*
 * Turns an audio CD track path into a matrix mode and keeps the chosen modes in the registry.
 * Resolving a path parses its drive and track, reads the disc's table of contents, and looks up
 * the settings under a key named by a hash of that table. A signature stored in the key guards
 * against two discs sharing a hash. Changing a track's mode writes to the same key, removes it
 * once no mode is left, and otherwise prunes the least recently used discs. The table must be
 * valid before it is turned into text or hashed, since both throw otherwise.
 */
#include "routing/AudioCdStore.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <stdexcept>

#include "platform/base/handles.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/ioapiset.h"
#include "platform/fs/ntddcdrm.h"
#include "platform/registry/winreg.h"
#include "platform/threads/sysinfoapi.h"

namespace {

struct ModeWord {
  AudioCdMatrixMode mode;
  const char* written;
};
// These words are what the registry holds, so changing one makes values already stored under it
// read as auto.
const ModeWord kModeWords[] = {
    {AudioCdAuto, "auto"},        {AudioCdStereo, "stereo"}, {AudioCdSQ, "sq"},         {AudioCdQS, "qs"},
    {AudioCdDolbySurround, "ds"}, {AudioCdProLogic, "pl1"},  {AudioCdProLogic2, "pl2"}, {AudioCdOff, "off"},
};

CStringW WidenAsciiText(const std::string& text) {
  CStringW wide;
  for (char c : text) wide += WCHAR(static_cast<unsigned char>(c));
  return wide;
}

// A REG_SZ value of 2 to 1024 bytes; false for anything else.
bool QueryRegSzValue(HKEY key, LPCWSTR name, CStringW& text) {
  DWORD type = 0, size = 0;
  // The first query fetches only type and size, so an oversized or non-string value is turned down
  // before anything is copied.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ || size < 2 ||
      size > 1024)
    return false;
  // 1024 bytes fill 512 characters and the 513th is left for a terminator, because registry
  // strings may be stored without one. A value of 10 bytes gets its zero at index 5.
  WCHAR buffer[513] = {};
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  buffer[std::min<DWORD>(size / sizeof(WCHAR), 512)] = 0;
  text = buffer;
  return true;
}

bool WriteText(HKEY key, LPCWSTR name, const CStringW& text) {
  // The size is in bytes and counts the terminating zero: "sq" is written as 6 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(static_cast<LPCWSTR>(text)),
                        DWORD((text.GetLength() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool WriteLastUsed(HKEY key) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The two halves join into one 64-bit time, so pruning can compare stamps as plain numbers.
  const UINT64 value = (UINT64(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return RegSetValueExW(key, L"LastUsed", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

CStringW TrackValueName(UINT track) {
  CStringW name;
  name.Format(L"Track%02u", track);
  return name;
}

// True when the mode word read is accepted and not "auto".
bool HoldsMode(HKEY key, LPCWSTR name) {
  CStringW word;
  return QueryRegSzValue(key, name, word) && IsAudioCdModeWord(word) && AudioCdModeFromWord(word) != AudioCdAuto;
}

// Opens the disc's key and checks that it belongs to this very table of contents. On true the
// caller owns the handle and must close it; on false it is closed already and null. Without
// `create`, a key that has no readable signature is refused; with it, the signature is written and
// the key is used.
bool OpenAudioCdDiscKey(HKEY store, const CdToc& toc, bool create, HKEY& disc) {
  const CStringW name = AudioCdDiscHash(toc);
  const REGSAM access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
  const LSTATUS opened =
      create ? RegCreateKeyExW(store, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &disc, nullptr)
             : RegOpenKeyExW(store, name, 0, access, &disc);
  if (opened != ERROR_SUCCESS) return false;
  const CStringW signature = WidenAsciiText(CdTocText(toc));
  CStringW stored;
  if (QueryRegSzValue(disc, L"TocSignature", stored)) {
    // Another disc whose TOC hashes alike: neither read nor written.
    if (stored == signature) return true;
  } else if (create && WriteText(disc, L"TocSignature", signature)) {
    return true;
  }
  RegCloseKey(disc);
  disc = nullptr;
  return false;
}

// Track values are named by number on the disc, not by index: a disc whose first track is 5 starts
// at Track05.
bool AudioCdDiscHasTrackModes(HKEY disc, const CdToc& toc) {
  for (size_t i = 0; i < toc.trackStarts.size(); ++i)
    if (HoldsMode(disc, TrackValueName(toc.firstTrack + UINT(i)))) return true;
  return false;
}

}  // namespace

bool CdToc::IsValid() const {
  if (trackStarts.empty() || trackStarts.size() > 99 || firstTrack == 0) return false;
  // The last track number is first plus count minus one, so 11 tracks from 90 would end at 100 and
  // are refused.
  if (firstTrack + trackStarts.size() - 1 > 99 || leadOut <= 0) return false;
  for (size_t i = 0; i < trackStarts.size(); ++i) {
    if (trackStarts[i] < 0 || trackStarts[i] >= leadOut) return false;
    // Starts must rise strictly; two tracks at one sector make the table invalid.
    if (i > 0 && trackStarts[i] <= trackStarts[i - 1]) return false;
  }
  return true;
}

std::string CdTocText(const CdToc& toc) {
  if (!toc.IsValid()) throw std::invalid_argument("Invalid CD TOC");
  // Tracks at 0 and 15000 with the lead-out at 30000 give "CDTOC1:1:2:0:15000:30000". Both the key
  // name and the signature come from this text, so a change of format loses the stored settings.
  std::string text = "CDTOC1:" + std::to_string(toc.firstTrack) + ":" + std::to_string(toc.trackStarts.size());
  for (LONG start : toc.trackStarts) text += ":" + std::to_string(start);
  return text + ":" + std::to_string(toc.leadOut);
}

CStringW AudioCdDiscHash(const CdToc& toc) {
  UINT64 hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : CdTocText(toc)) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  CStringW name;
  name.Format(L"%016llX", static_cast<unsigned long long>(hash));
  return name;
}

// The outputs are written only on success. In "D:\Track03.cda" the dot is at index 10, the
// backward scan finds two digits, and the track is 3.
bool ParseCdaTrackPath(const CStringW& path, WCHAR& driveLetter, UINT& track) {
  if (path.GetLength() < 7 || path[1] != L':' || path[2] != L'\\') return false;
  const WCHAR letter = WCHAR(towupper(path[0]));
  if (letter < L'A' || letter > L'Z') return false;
  const int dot = path.ReverseFind(L'.');
  if (dot < 0 || path.GetLength() - dot - 1 != 3 || path.Mid(dot + 1).CompareNoCase(L"cda") != 0) return false;
  int digits = 0;
  while (digits < dot && path[dot - 1 - digits] >= L'0' && path[dot - 1 - digits] <= L'9') ++digits;
  // Three digits let "003" through, while "100" fails the range check below.
  if (digits < 1 || digits > 3) return false;
  UINT number = 0;
  for (int i = dot - digits; i < dot; ++i) number = number * 10 + UINT(path[i] - L'0');
  if (number < 1 || number > 99) return false;
  driveLetter = letter;
  track = number;
  return true;
}

const char* AudioCdModeWord(AudioCdMatrixMode mode) {
  for (const ModeWord& word : kModeWords)
    if (word.mode == mode) return word.written;
  return "auto";
}

// Tells a stored "auto" from an unknown word, which the conversion to a mode cannot do as both
// give auto.
bool IsAudioCdModeWord(const CStringW& word) {
  for (const ModeWord& entry : kModeWords)
    if (word == WidenAsciiText(entry.written)) return true;
  return word == L"surround";
}

AudioCdMatrixMode AudioCdModeFromWord(const CStringW& word) {
  if (word == L"surround") return AudioCdDolbySurround;
  for (const ModeWord& entry : kModeWords)
    if (word == WidenAsciiText(entry.written)) return entry.mode;
  return AudioCdAuto;
}

// Creates nothing: an invalid table, a missing store or an unknown disc gives the defaults, auto
// and no track modes. Write access is asked for even so, because a successful load stamps the disc
// as used.
AudioCdSettings LoadAudioCdSettings(const CdToc& toc) {
  AudioCdSettings settings;
  if (!toc.IsValid()) return settings;
  HKEY store = nullptr, disc = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kAudioCdStoreKey, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &store) !=
      ERROR_SUCCESS)
    return settings;
  if (OpenAudioCdDiscKey(store, toc, false, disc)) {
    CStringW word;
    if (QueryRegSzValue(disc, L"Mode", word)) settings.discMode = AudioCdModeFromWord(word);
    for (size_t i = 0; i < toc.trackStarts.size(); ++i) {
      const UINT track = toc.firstTrack + UINT(i);
      if (QueryRegSzValue(disc, TrackValueName(track), word) && IsAudioCdModeWord(word)) {
        const AudioCdMatrixMode mode = AudioCdModeFromWord(word);
        // Auto tracks stay out of the map, so they inherit from an earlier track or the disc when
        // a path is resolved.
        if (mode != AudioCdAuto) settings.trackModes[track] = mode;
      }
    }
    WriteLastUsed(disc);
    RegCloseKey(disc);
  }
  RegCloseKey(store);
  return settings;
}

bool SetAudioCdTrackMode(const CdToc& toc, UINT track, AudioCdMatrixMode mode) {
  if (!toc.IsValid() || track < toc.firstTrack || track > toc.firstTrack + toc.trackStarts.size() - 1) return false;
  // Clearing opens keys without creating them, and finding no store or no matching disc counts as
  // success, as there is nothing to clear.
  const bool clearing = mode == AudioCdAuto;
  const REGSAM access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
  HKEY store = nullptr, disc = nullptr;
  const LSTATUS opened = clearing ? RegOpenKeyExW(HKEY_CURRENT_USER, kAudioCdStoreKey, 0, access, &store)
                                  : RegCreateKeyExW(HKEY_CURRENT_USER, kAudioCdStoreKey, 0, nullptr,
                                                    REG_OPTION_NON_VOLATILE, access, nullptr, &store, nullptr);
  if (opened != ERROR_SUCCESS) return clearing;
  if (!OpenAudioCdDiscKey(store, toc, !clearing, disc)) {
    RegCloseKey(store);
    return clearing;
  }

  const CStringW valueName = TrackValueName(track);
  bool result = false;
  if (!clearing) {
    result = WriteText(disc, valueName, WidenAsciiText(AudioCdModeWord(mode)));
  } else {
    const LSTATUS deleted = RegDeleteValueW(disc, valueName);
    result = deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
  }
  if (result) result = WriteLastUsed(disc);

  // Read while the disc key is still open. If neither the disc nor a track holds a mode other than
  // auto, the whole key goes, signature and stamp included.
  const bool keep = HoldsMode(disc, L"Mode") || AudioCdDiscHasTrackModes(disc, toc);
  RegCloseKey(disc);
  if (!keep) RegDeleteTreeW(store, AudioCdDiscHash(toc));
  // The stamp just written puts this disc among the newest, so pruning drops older ones first.
  if (result && keep) PruneAudioCdStore(store);
  RegCloseKey(store);
  return result;
}

void PruneAudioCdStore(HKEY store) {
  struct Disc {
    UINT64 lastUsed;
    CStringW name;
  };
  std::vector<Disc> discs;
  // Names are gathered first and deleted afterwards, since deleting during the enumeration would
  // shift the indexes and skip keys.
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(store, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const CStringW text(name);
    // Only names shaped like a disc hash count towards the limit or can be deleted; other subkeys
    // are left alone.
    if (text.GetLength() != 16 || text.SpanIncluding(L"0123456789ABCDEF").GetLength() != 16) continue;
    UINT64 lastUsed = 0;
    HKEY disc = nullptr;
    if (RegOpenKeyExW(store, text, 0, KEY_READ, &disc) == ERROR_SUCCESS) {
      DWORD type = 0, size = sizeof lastUsed;
      if (RegQueryValueExW(disc, L"LastUsed", nullptr, &type, reinterpret_cast<BYTE*>(&lastUsed), &size) !=
              ERROR_SUCCESS ||
          type != REG_QWORD || size != 8)
        lastUsed = 0;
      RegCloseKey(disc);
    }
    discs.push_back({lastUsed, text});
  }
  // This return also keeps the unsigned subtraction below from wrapping. With 101 discs the two
  // oldest are deleted.
  if (discs.size() <= 99) return;
  std::sort(discs.begin(), discs.end(), [](const Disc& a, const Disc& b) {
    if (a.lastUsed != b.lastUsed) return a.lastUsed < b.lastUsed;
    return wcscmp(a.name, b.name) < 0;
  });
  for (size_t i = 0; i < discs.size() - 99; ++i) RegDeleteTreeW(store, discs[i].name);
}

namespace {

// A logical sector from an MSF address; false when the address is not one.
bool SectorOf(const TRACK_DATA& entry, LONG& sector) {
  const UINT minutes = entry.Address[1], seconds = entry.Address[2], frames = entry.Address[3];
  if (seconds >= 60 || frames >= 75 || minutes >= 100) return false;
  // A second has 75 frames, a minute 4500. Logical sector 0 lies at 00:02:00, hence the 150 taken
  // off: 01:02:03 is 4653 and becomes sector 4503.
  const LONG absolute = LONG(minutes * 4500 + seconds * 75 + frames);
  if (absolute < 150) return false;
  sector = absolute - 150;
  return true;
}

}  // namespace

// `valid` stays false until the last check has passed; on an earlier return the table may be
// partly filled and must not be used.
DriveCdToc ReadDriveCdToc(WCHAR letter) {
  DriveCdToc result;
  letter = WCHAR(towupper(letter));
  if (letter < L'A' || letter > L'Z') {
    result.message = L"Invalid drive letter";
    return result;
  }
  WCHAR device[] = L"\\\\.\\X:";
  device[4] = letter;
  HANDLE drive =
      CreateFileW(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    result.message = L"Cannot open optical drive";
    return result;
  }
  CDROM_TOC toc{};
  DWORD returned = 0;
  const BOOL read = DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &returned, nullptr);
  CloseHandle(drive);
  // At least the 4-byte header must have come back. The limit of 99 also keeps the loop below
  // within the 100 entries of TrackData.
  if (!read || returned < 4 || toc.FirstTrack == 0 || toc.LastTrack < toc.FirstTrack || toc.LastTrack > 99) {
    result.message = L"Cannot read valid CD table of contents";
    return result;
  }
  result.toc.firstTrack = toc.FirstTrack;
  const UINT count = UINT(toc.LastTrack - toc.FirstTrack + 1);
  // Runs one past the tracks, because the entry after the last track is the lead-out: tracks 1 to
  // 3 use entries 0 to 2, and entry 3 ends the disc.
  for (UINT i = 0; i <= count; ++i) {
    LONG sector = 0;
    if (!SectorOf(toc.TrackData[i], sector)) {
      result.message = L"Invalid track MSF address";
      return result;
    }
    if (i == count) {
      result.toc.leadOut = sector;
    } else {
      result.toc.trackStarts.push_back(sector);
      // Bit 4 of the control field marks a data track.
      if (toc.TrackData[i].Control & 4) result.hasDataTrack = true;
    }
  }
  if (!result.toc.IsValid()) {
    result.message = L"Invalid disc lead-out or sector ordering";
    return result;
  }
  result.valid = true;
  result.message = L"CD TOC read successfully";
  return result;
}

// On failure `resolved` stays false and the mode auto, though `track` is set once the path has
// parsed. The drive is read on each call with a parsed path, so the result follows the disc now
// inserted.
AudioCdTrackRoute ResolveAudioCdMatrixMode(const CStringW& path) {
  AudioCdTrackRoute route;
  WCHAR letter = 0;
  UINT track = 0;
  if (!ParseCdaTrackPath(path, letter, track)) return route;
  route.track = track;
  const DriveCdToc drive = ReadDriveCdToc(letter);
  if (!drive.valid || drive.hasDataTrack || !drive.toc.IsValid() || track < drive.toc.firstTrack ||
      track > drive.toc.firstTrack + drive.toc.trackStarts.size() - 1)
    return route;
  const AudioCdSettings settings = LoadAudioCdSettings(drive.toc);
  route.mode = settings.discMode;
  // The map runs in ascending track order, so the last match is the nearest. With the disc on SQ,
  // track 3 on QS and track 7 off, track 2 gets SQ, track 5 QS and track 8 off.
  for (const auto& [number, mode] : settings.trackModes)
    if (number <= track) route.mode = mode;
  // Resolved means the disc was read and accepted, even if the mode is auto and the matrix stays
  // off.
  route.resolved = true;
  route.matrixOn = route.mode != AudioCdAuto && route.mode != AudioCdOff;
  return route;
}
