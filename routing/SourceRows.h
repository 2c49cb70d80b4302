// The rows the playback graph manager's set-up step adds for the file being
// opened: the private lossless sources, the matrix source and renderer of the
// route decision, the tracker-module source, the player's own PCM sources for
// CUE+WAV albums and CD tracks, and the internal RAR, CD, VTS and DSM readers.
#pragma once

#include "routing/SuiteDescriptors.h"

struct RoutedSourceInputs {
  bool preview = false;  // the seek bar's preview graph
  CStringW mediaPath;
  CStringW companionPath;  // the CUE sheet of an album track, else empty
  int cueTrack = 0;
  // Switches of the "Internal Filters" settings.
  bool srcCdda = false, srcCdxa = false, srcDsm = false, srcRfs = false, srcVts = false;
  bool srcQuorMod = false, srcQuorApe = false, srcQuorDsd = false, traQuorLossless = false;
};

inline constexpr UINT64 kMatrixRowMerit = MERIT64_ABOVE_DSHOW + 0x300;

void BuildRoutedSourceRows(const RoutedSourceInputs& in, FilterDescriptorList& source, FilterDescriptorList& transform);
