// quor-matrix-settings: the window that edits Software\Quor-Matrix, the
// values the matrix filters read when streaming starts.
#pragma once

#include "platform/base/types.h"

namespace qmv::settings {

// The window's control identifiers.
enum MatrixSettingsControl : int {
  kMatrixFormat = 101,
  kMatrixRearGain = 102,
  kMatrixHeadroom = 103,
  kMatrixRenderList = 104,
  kMatrixBitPerfect = 105,
  kMatrixSubwoofer = 106,
  kMatrixCrossover = 107,
  kMatrixTrim = 108,
  kMatrixHdcd = 109,
  kMatrixSave = 110,
  kMatrixRefresh = 111,
  kMatrixClose = 112,
  kMatrixStatus = 113,
  kMatrixDigitalList = 114,
  kMatrixBitrate = 115,
  kMatrixPcm = 116,
  kMatrixAc3 = 117,
};

// Registers the window class once and creates the window, shown with `show`;
// null when the class or the window cannot be made.
HWND CreateMatrixSettingsWindow(HINSTANCE instance, int show);
// The program: start-up, the window and its message loop; the exit code.
int MatrixSettingsMain(HINSTANCE instance, int show);

}  // namespace qmv::settings
