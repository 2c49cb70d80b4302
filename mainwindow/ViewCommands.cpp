/*
 * Turns command ids and the current view settings into new settings, the next command to run or a
 * message text. No state is kept between calls; the caller passes in what is current. The
 * aspect-ratio functions share one table whose row number plus 850 is the command id, so
 * reordering rows changes what the ids mean.
 */
#include "mainwindow/ViewCommands.h"

#include <cwchar>

namespace mainwindow {

namespace {

constexpr int kAspectFirst = 850;
constexpr int kSquarePixels = 856;
constexpr int kAspectTable[6][2] = {{0, 0}, {4, 3}, {5, 4}, {16, 9}, {235, 100}, {185, 100}};

}  // namespace

ZoomSwitch NextZoomMode(int mode) {
  switch (mode) {
    case 3:
      return {4, L"Touch Window From Inside"};
    case 4:
      return {6, L"Zoom 1"};
    case 6:
      return {7, L"Zoom 2"};
    case 7:
      return {5, L"Touch Window From Outside"};
    default:
      return {3, L"Stretch To Window"};
  }
}

AspectChoice AspectRatioCommand(int id) {
  if (id == kSquarePixels) return {false, 0, 0};
  const int index = id - kAspectFirst;
  // An unknown id gives the default choice, the same as 850.
  if (index < 0 || index > 5) return {};
  return {true, kAspectTable[index][0], kAspectTable[index][1]};
}

int NextAspectRatioCommand(const AspectChoice& current) {
  if (current.keepAspectRatio) {
    for (int i = 0; i < 6; ++i) {
      // The last preset, i = 5, leads to 856, square pixels; that choice has keepAspectRatio
      // false, so the next call starts over at 850.
      if (current.x == kAspectTable[i][0] && current.y == kAspectTable[i][1]) return kAspectFirst + (i + 1) % 7;
    }
  }
  return kAspectFirst;
}

int CheckedAspectRatioCommand(const AspectChoice& current) {
  if (!current.keepAspectRatio) return kSquarePixels;
  for (int i = 0; i < 6; ++i) {
    if (current.x == kAspectTable[i][0] && current.y == kAspectTable[i][1]) return kAspectFirst + i;
  }
  return 0;
}

std::wstring AspectRatioMessage(const AspectChoice& choice) {
  if (!choice.keepAspectRatio) return L"Aspect Ratio: Assume square pixels (SAR)";
  if (choice.x == 0 || choice.y == 0) return L"Aspect Ratio: Default (DAR)";
  wchar_t text[64];
  std::swprintf(text, 64, L"Aspect Ratio: %ld:%ld", static_cast<long>(choice.x), static_cast<long>(choice.y));
  return text;
}

int ChooseOnTopMode(int id, int currentOnTop) {
  // With mode 2 current, 885 is the marked entry and gives 0, while 884 gives 1.
  if (id == currentOnTop + 883) return id == 883 ? 1 : 0;
  return id - 883;
}

VideoAngles RotationCommand(int id, VideoAngles now, bool rendererRotates) {
  const auto flip = [&](int& angle) { angle = rendererRotates ? (angle < 180 ? 180 : 0) : angle + 2; };
  switch (id) {
    case 877:
      flip(now.x);
      break;
    case 879:
      flip(now.y);
      break;
    case 1000:
      if (!rendererRotates) {
        now.z += 2;
        break;
      }
      [[fallthrough]];
    case 997:
      // Goes to the next multiple of 90 above the present angle: 45 becomes 90, 100 becomes 180
      // and 270 or more wraps to 0.
      now.z = now.z < 90 ? 90 : now.z >= 270 ? 0 : now.z < 180 ? 180 : 270;
      break;
    default:
      return now;
  }
  now.x %= 360;
  now.y %= 360;
  if (now.x == 180 && now.y == 180) {
    now.x = now.y = 0;
    now.z += 180;
  }
  now.z %= 360;
  return now;
}

}  // namespace mainwindow
