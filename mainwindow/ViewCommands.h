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

// The picture's turn in degrees: flips about the horizontal (x) and vertical
// (y) axes and the clockwise turn (z).
struct VideoAngles {
  int x = 0;
  int y = 0;
  int z = 0;
  bool operator==(const VideoAngles&) const = default;
};
// A rotation command (877 Rotate X+, 879 Rotate Y+, 997 Rotate Z+, 1000
// Rotate Z+ by 2 degrees) from `now`. When the renderer itself rotates, the
// x and y commands flip by a half turn and both Z commands take the next
// quarter turn; the player's own presenter steps by 2 degrees instead. Two
// flips are a half turn. Other ids change nothing.
VideoAngles RotationCommand(int id, VideoAngles now, bool rendererRotates);

}  // namespace mainwindow
