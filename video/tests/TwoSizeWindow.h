// The stream whose pictures change size part way (LavTestMedia's), as a
// presenter shows it in a test window whose picture fills the window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/lav/tests/LavTestMedia.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace video_test {

// What the `w` by `h` window misses of the part `width` pixels wide: the
// first spot whose colour is not where the picture, scaled to the window,
// puts it; empty when the window shows that part.
inline std::string MissedTwoSizeSpot(HWND window, int w, int h, int width) {
  auto pixels = qmv::platform::user::CaptureWindow(window, true);
  if (!pixels) return "no capture";
  const int height = width * 3 / 4;
  for (const qmv::lav::test::ColourSpot& s : qmv::lav::test::TwoSizeSpots(width)) {
    const int x = s.x * w / width, y = s.y * h / height;
    const std::uint32_t got = pixels->Row(y)[x] & 0xFFFFFF;
    if (!qmv::lav::test::NearColour(got, s.colour)) {
      char text[64];
      std::snprintf(text, sizeof text, "%06x at %d,%d", got, x, y);
      return text;
    }
  }
  return "";
}

// Waits until `presenter` tells the size of the part `width` pixels wide and
// its `w` by `h` window shows that part (painted first when `paint`): empty
// then, otherwise what was wrong at the last look.
template <class Presenter>
std::string WaitForTwoSizePart(Presenter* presenter, HWND window, int w, int h, int width, bool paint) {
  std::string wrong;
  qmv::lav::test::WaitUntil([&] {
    const SIZE size = presenter->GetVideoSize(false);
    wrong = "video size " + std::to_string(size.cx) + "x" + std::to_string(size.cy);
    if (size.cx != width || size.cy != width * 3 / 4) return false;
    if (paint) presenter->Paint(false);
    wrong = MissedTwoSizeSpot(window, w, h, width);
    return wrong.empty();
  });
  return wrong;
}

}  // namespace video_test
