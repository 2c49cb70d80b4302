// quor-lossy-compensation: the window that edits the high-frequency
// compensation of MP3, AAC and Opus under
// Software\Quor-Lossy\Compensation\<codec>: whether the treble shelf is
// applied, its centre frequency, its boost and whether the signal is
// attenuated by the boost.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qmv::settings {

// The controls of row `row` (0 MP3, 1 AAC, 2 Opus); Save and Close are IDOK
// and IDCANCEL.
inline constexpr int CompensationEnabledId(int row) { return 100 + 10 * row; }
inline constexpr int CompensationFrequencyId(int row) { return 101 + 10 * row; }
inline constexpr int CompensationGainId(int row) { return 102 + 10 * row; }
inline constexpr int CompensationHeadroomId(int row) { return 103 + 10 * row; }
inline constexpr int kCompensationSave = 1;
inline constexpr int kCompensationClose = 2;

// The frequency a Save accepts from an edit's text: a whole base-10 number
// (leading white space and a sign allowed) from 1000 to 24000.
bool ParseCentreFrequency(const std::wstring& text, int* hz);

// Registers the window class once and creates the window, shown with `show`;
// null when it cannot be made.
HWND CreateCompensationWindow(HINSTANCE instance, int show);
// The program: the window and its message loop; the exit code.
int CompensationMain(HINSTANCE instance, int show);

}  // namespace qmv::settings
