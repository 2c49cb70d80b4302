// Starts the image loader (GDI+) once per test program, for tests that decode
// pictures.
#pragma once

#include "platform/gdiplus/gdiplus.h"

namespace panels_test {

inline void StartImageLoader() {
  static ULONG_PTR token = [] {
    ULONG_PTR started = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&started, &input, nullptr);
    return started;
  }();
  (void)token;
}

}  // namespace panels_test
