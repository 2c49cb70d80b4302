// The small view commands' rules: cycling the video frame mode, the
// aspect-ratio presets and their cycling, and the always-on-top choices.
#pragma once

#include <string>

namespace mainwindow {

// Switch Zoom: the next DefaultVideoFrame mode and the name shown for it.
struct ZoomSwitch {
  int mode = 3;
  const wchar_t* name = L"Stretch To Window";
};
ZoomSwitch NextZoomMode(int mode);

// An aspect-ratio command (850-856): KeepAspectRatio and the override pair.
struct AspectChoice {
  bool keepAspectRatio = true;
  int x = 0;
  int y = 0;
};
AspectChoice AspectRatioCommand(int id);
// The command Next AR Preset runs from the current choice.
int NextAspectRatioCommand(const AspectChoice& current);
// The command that carries the radio mark; 0 when none does.
int CheckedAspectRatioCommand(const AspectChoice& current);
std::wstring AspectRatioMessage(const AspectChoice& choice);

// The OnTop mode after choosing an always-on-top entry (883-886):
// choosing the marked entry again toggles between default and always.
int ChooseOnTopMode(int id, int currentOnTop);

}  // namespace mainwindow
