// Dialog creation: a dialog of fifty standard controls (static, edit, push,
// check and radio buttons, combo and list boxes, scroll bars, group boxes)
// from a compiled DIALOGEX resource, created and destroyed again and again:
// - hidden: the template read, the font made, every control created;
// - shown: the same, shown and painted before it goes.
// Prints the median and mean per dialog in milliseconds (target: under 20 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"

namespace {

INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

int CountChildren(HWND dialog) {
  int n = 0;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
  return n;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct Figures {
  double median = 0, mean = 0;
  int controls = 0;
};

Figures Measure(bool show, int rounds) {
  std::vector<double> ms;
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr, Proc, 0);
    if (!dialog) {
      std::fprintf(stderr, "CreateDialogParamW failed: %u\n", static_cast<unsigned>(GetLastError()));
      return f;
    }
    if (show) {
      ShowWindow(dialog, SW_SHOWNOACTIVATE);
      UpdateWindow(dialog);
      Pump();
    }
    f.controls = CountChildren(dialog);
    DestroyWindow(dialog);
    Pump();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  for (double v : ms) f.mean += v;
  f.mean /= static_cast<double>(ms.size());
  return f;
}

}  // namespace

int main() {
  Measure(true, 5);  // warm-up: fonts, classes, caches
  const int rounds = 100;
  Figures hidden = Measure(false, rounds);
  Figures shown = Measure(true, rounds);
  std::printf("dialog of %d controls, created and destroyed (%d rounds)\n", hidden.controls, rounds);
  std::printf("  hidden: median %.2f ms, mean %.2f ms\n", hidden.median, hidden.mean);
  std::printf("  shown and painted: median %.2f ms, mean %.2f ms (target under 20 ms)\n", shown.median, shown.mean);
  return hidden.controls == 50 && shown.controls == 50 ? 0 : 1;
}
