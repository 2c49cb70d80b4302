// quor-lossy-settings and quor-lossless-settings: the windows that edit the
// output settings of the two dedicated renderers (Software\Quor-Lossy and
// Software\Quor-Lossless). Both show a stereo and a multichannel output group;
// the lossy window also starts the compensation program, the lossless one
// adds the DSD playback mode, the per-DAC DoP confirmation, the SACD area and
// HDCD decoding.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qmv::settings {

enum class RendererProgram { Lossy, Lossless };

// The windows' control identifiers. Save and Close are IDOK and IDCANCEL, so
// that Enter and Esc save and close.
enum RendererSettingsControl : int {
  kRendererSave = 1,
  kRendererClose = 2,
  kStereoDevice = 101,
  kStereoChannels = 102,
  kStereoBitPerfect = 103,
  kMultichannelDevice = 111,
  kMultichannelChannels = 112,
  kMultichannelBitPerfect = 113,
  kDsdMode = 121,
  kDopConfirmed = 122,
  kSacdArea = 123,
  kAutoRouting = 124,
  kStrictSpeakerLayout = 125,
  kRefreshDevices = 126,
  kDecodeHdcd = 127,
  kCompensationButton = 128,
  kCompensationNote = 129,
};

// The file name of the compensation program that quor-lossy-settings starts
// from its own folder (programs carry no ".exe" on this system).
inline constexpr wchar_t kCompensationProgramFile[] = L"quor-lossy-compensation";

// The compensation program beside `programPath` (a full path of this
// program); empty when the path has no folder.
std::wstring FindCompensationProgram(const std::wstring& programPath);

// Registers the program's window class once and creates its window, shown
// with `show`; null when the window cannot be made. `programPath` stands for
// the program's own path (the running executable when null).
HWND CreateRendererSettingsWindow(RendererProgram program, HINSTANCE instance, int show,
                                  const wchar_t* programPath = nullptr);
// The program: start-up, the window and its message loop; the exit code.
int RendererSettingsMain(RendererProgram program, HINSTANCE instance, int show);

}  // namespace qmv::settings
