// Whether a file or CUE track takes the suite's matrix route, in which mode,
// and which matrix source and renderer carry it: the decision from the file's
// extension and companion INI, the tool bar's track override, and the staged
// decision of the playback graph's set-up step against the matrix filters'
// registration and their stored settings.
#pragma once

#include <mutex>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/text/atlstr.h"
#include "routing/MatrixCompanionIni.h"

// ".flac", ".wav" or ".m4a" as the path's final extension, in any case.
bool HasNativeMatrixSourceExtension(const CStringW& path);

// The word the matrix sources take for a mode ("bypass" for anything unknown).
LPCWSTR MatrixModeRegistryWord(int mode);
// "Stereo", "SQ", "QS", "DS", "PL1", "PL2", else "Unknown".
LPCWSTR MatrixModeShortName(int mode);
// Whether the matrix sources read `text`, stored as their "Mode", as `mode`.
bool MatrixModeMatchesRegistryText(int mode, const CStringW& text);
// "ac3" in any case, nothing around it.
bool IsAc3OutputRenderer(const CStringW& text);
// Whether the matrix filters' stored "OutputRenderer" chooses the AC-3 renderer.
bool MatrixOutputIsAc3();

struct MatrixRouteDecision {
  bool nativeSource = false;
  bool matrixRequested = false;
  int mode = MatrixRouteStereo;  // a MatrixRouteMode
  CStringW iniPath;
  CStringW reason;
};

// The route the user chose for the current playlist item from the tool bar.
// Written by the playlist panel only; readers copy it under the mutex.
struct TrackMatrixOverride {
  bool active = false;
  bool matrixRequested = false;
  int mode = MatrixRouteStereo;
  CStringW companionPath;  // the CUE sheet of the overridden track
  CStringW mediaPath;
  int cueTrack = 0;

  static TrackMatrixOverride& Instance();
  static std::mutex& Mutex();
  static TrackMatrixOverride Copy();

  // Active, same track, and both paths equal ignoring case.
  bool Matches(const CStringW& companion, const CStringW& media, int track) const;
};

MatrixRouteDecision DecideMatrixRoute(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack);
// True when the override is for this item and changed the decision.
bool ApplyTrackMatrixOverride(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack,
                              MatrixRouteDecision& decision);

// The matrix filter classes the staged decision chooses between.
extern const CLSID CLSID_QuorMatrixFlacSource;
extern const CLSID CLSID_QuorMatrixWavSource;
extern const CLSID CLSID_QuorMatrixAlacSource;
extern const CLSID CLSID_QuorMatrixRendererFilter;
extern const CLSID CLSID_QuorMatrixAc3RendererFilter;

// Per-user key of the matrix filters' settings.
inline constexpr const wchar_t* kQuorMatrixSettingsKey = L"Software\\Quor-Matrix";

struct StagedMatrixRoute {
  bool decided = false;   // the decision asked for the matrix route at all
  bool selected = false;  // rows for the matrix source and renderer are due
  int mode = MatrixRouteStereo;
  CLSID sourceClsid{};
  CStringW sourceName;
  CLSID rendererClsid{};
  CStringW rendererName;
  CStringW configuredMode;  // the mode text the source will play with
  CStringW reason;
};

// The set-up step's decision for a media file (not for a preview graph; the
// caller checks that). Empty paths and URLs decide nothing. Traces every stage
// through the debug output; may rewrite "Mode" under the matrix filters' key
// when the source cannot take the mode per instance.
StagedMatrixRoute DecideStagedMatrixRoute(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack);
