/*
 * Pumps messages for dialog tests, records what a dialog procedure hears, sets up a monitor and
 * counts dark pixels in a captured window. The procedure finds its record through one static
 * pointer, so a test sets that pointer before it creates a dialog, and one record is served at a
 * time.
 */
#include "platform/user/dialogs/tests/DialogTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"

namespace qmv::testing {

void PumpDialog(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A message the dialog manager has handled must not be dispatched again. With a null dialog
    // this is a plain pump.
    if (!dialog || !IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

DialogRecord* DialogRecord::current = nullptr;

INT_PTR CALLBACK DialogRecord::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogRecord* self = current;
  // Without a record, messages get the default handling.
  if (!self) return FALSE;
  self->messages.push_back(msg);
  if (msg == WM_COMMAND) self->commands.emplace_back(wParam, lParam);
  return self->handler ? self->handler(hwnd, msg, wParam, lParam) : FALSE;
}

void UseOneMonitor(int dpi) {
  // Sizes grow with the DPI: 192 gives 1600 * 192 / 96 = 3200 by 2000.
  const std::string description = "monitor x=0 y=0 width=" + std::to_string(1600 * dpi / 96) +
                                  " height=" + std::to_string(1000 * dpi / 96) + " dpi=" + std::to_string(dpi) +
                                  " primary\n";
  auto path = MakeTestDir("displays") / "displays.txt";
  std::ofstream(path) << description;
  setenv("QMV_DISPLAYS", path.c_str(), 1);
  // The description file is read once per process: a process that already
  // has its monitors is given this one at once.
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  qmv::platform::user::ParseMonitorDescription(description, monitors, nullptr);
  qmv::platform::user::SetMonitors(monitors);
}

int DarkPixels(HWND hwnd, RECT area, int limit) {
  auto pixels = qmv::platform::user::CaptureWindow(hwnd, true);
  // -1 keeps a failed capture apart from an area without dark pixels.
  if (!pixels) return -1;
  int dark = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      DWORD p = pixels->Pixel(x, y);
      if ((p & 0xFF) < static_cast<DWORD>(limit) && ((p >> 8) & 0xFF) < static_cast<DWORD>(limit) &&
          ((p >> 16) & 0xFF) < static_cast<DWORD>(limit))
        ++dark;
    }
  }
  return dark;
}

}  // namespace qmv::testing
