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

}  // namespace video_test
