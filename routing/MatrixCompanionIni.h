// The companion INI: a small text file beside a media file or a CUE sheet
// ("Song.flac.ini", "Album.cue.ini") asking for the matrix route and its mode,
// for the whole file and per CUE track.
#pragma once

#include <optional>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// The player's numbering of matrix modes.
enum MatrixRouteMode : int {
  MatrixRouteStereo = 0,
  MatrixRouteSQ = 1,
  MatrixRouteQS = 2,
  MatrixRouteDolbySurround = 3,
  MatrixRouteProLogic = 4,
  MatrixRouteProLogic2 = 5,
};

struct MatrixCompanionSettings {
  bool enabled = false;
  bool enabledSet = false;
  int mode = MatrixRouteStereo;  // meaningful only when modeSet
  bool modeSet = false;
};

struct MatrixCompanionLookup : MatrixCompanionSettings {
  CStringW iniPath;  // the file that supplied the settings; empty when none did
};

// Reads `iniPath` for the whole file and, when `cueTrack` is not 0, for that
// track; the track's own lines win. An unreadable file sets nothing.
MatrixCompanionSettings ParseMatrixCompanionIni(const CStringW& iniPath, int cueTrack);

// Tries `firstPath` + ".ini", then `secondPath` + ".ini" (empty paths are
// skipped); the first existing regular file that sets anything wins.
MatrixCompanionLookup FindMatrixCompanionIni(const CStringW& firstPath, const CStringW& secondPath, int cueTrack);

// "stereo", "sq", "qs", "ds", "pl1", "pl2" in any case, around spaces.
std::optional<MatrixRouteMode> ParseCompanionModeWord(const CStringW& text);

// Without spaces, tabs, carriage returns and line feeds at either end.
CStringW TrimIniText(const CStringW& text);
