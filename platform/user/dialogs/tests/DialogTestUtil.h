// Helpers for tests of dialogs and controls: templates built in memory (as
// some programs build them), a message pump that gives the dialog manager
// its keys, and a dialog procedure that records what it hears.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/winuser.h"

namespace qmv::testing {

using TemplateBuilder = qmv::platform::user::dialogs::DialogTemplateWriter;

// Everything queued for the thread, with the dialog's keys going through
// IsDialogMessageW.
void PumpDialog(HWND dialog);

// A dialog procedure that records messages and answers through a handler.
struct DialogRecord {
  std::vector<UINT> messages;
  std::vector<std::pair<WPARAM, LPARAM>> commands;  // WM_COMMAND
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;
  static DialogRecord* current;
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// One monitor of 1600 x 1000 at 100% scaled to `dpi`: QMV_DISPLAYS for the
// processes the test starts, and this process's monitors at once.
void UseOneMonitor(int dpi);

// Counts the pixels of a window's client area that are darker than `limit`
// (in every channel) inside a rectangle.
int DarkPixels(HWND hwnd, RECT area, int limit = 0x80);

}  // namespace qmv::testing
