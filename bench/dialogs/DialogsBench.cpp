// Dialogs and lists:
// - a dialog of fifty standard controls (static, edit, push, check and radio
//   buttons, combo and list boxes, scroll bars, group boxes) from a compiled
//   DIALOGEX resource, created and destroyed again and again, hidden (the
//   template read, the font made, every control created) and shown (painted
//   before it goes): median and mean per dialog (target under 20 ms);
// - a report-view list filled with 10,000 rows of three columns, then
//   scrolled through page by page with each page painted (target under
//   200 ms for both).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/comctl/commctrl.h"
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

// Fills a shown report view and pages through it; answers the fill and scroll
// times in milliseconds and the rows it ended with.
void MeasureList(double* fillMs, double* scrollMs, int* rows, int* pages) {
  INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&init);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | WS_VISIBLE | LVS_REPORT, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
  if (!list) return;
  const wchar_t* titles[] = {L"Name", L"Size", L"Date"};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 200;
    column.pszText = const_cast<wchar_t*>(titles[c]);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
  Pump();
  auto start = std::chrono::steady_clock::now();
  wchar_t text[64];
  for (int i = 0; i < 10000; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    std::swprintf(text, 64, L"Track %05d.mka", i);
    item.pszText = text;
    int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    item.iItem = at;
    item.iSubItem = 1;
    std::swprintf(text, 64, L"%d KB", 1000 + i * 7);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 2;
    std::swprintf(text, 64, L"2026-12-%02d", 1 + i % 28);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
  }
  UpdateWindow(list);
  Pump();
  auto filled = std::chrono::steady_clock::now();
  *rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  // Page by page to the end, each page painted, as a user holding Page Down sees it.
  for (int guard = 0; guard < 20000; ++guard) {
    int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    SendMessageW(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(list);
    Pump();
    ++*pages;
    if (static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)) == top) break;
  }
  auto scrolled = std::chrono::steady_clock::now();
  *fillMs = std::chrono::duration<double, std::milli>(filled - start).count();
  *scrollMs = std::chrono::duration<double, std::milli>(scrolled - filled).count();
  DestroyWindow(list);
}

}  // namespace

// "list" as the only argument measures the report view alone (for profiling it).
int main(int argc, char** argv) {
  bool listOnly = argc > 1 && std::strcmp(argv[1], "list") == 0;
  if (listOnly) {
    double fillMs = 0, scrollMs = 0;
    int rows = 0, pages = 0;
    MeasureList(&fillMs, &scrollMs, &rows, &pages);
    std::printf("report view of %d rows: filled %.1f ms, %d pages scrolled %.1f ms, together %.1f ms\n", rows, fillMs,
                pages, scrollMs, fillMs + scrollMs);
    return rows == 10000 ? 0 : 1;
  }
  Measure(true, 5);  // warm-up: fonts, classes, caches
  const int rounds = 100;
  Figures hidden = Measure(false, rounds);
  Figures shown = Measure(true, rounds);
  std::printf("dialog of %d controls, created and destroyed (%d rounds)\n", hidden.controls, rounds);
  std::printf("  hidden: median %.2f ms, mean %.2f ms\n", hidden.median, hidden.mean);
  std::printf("  shown and painted: median %.2f ms, mean %.2f ms (target under 20 ms)\n", shown.median, shown.mean);
  double fillMs = 0, scrollMs = 0;
  int rows = 0, pages = 0;
  MeasureList(&fillMs, &scrollMs, &rows, &pages);
  std::printf("report view of %d rows, three columns\n", rows);
  std::printf("  filled: %.1f ms; scrolled through in %d pages: %.1f ms; together %.1f ms (target under 200 ms)\n",
              fillMs, pages, scrollMs, fillMs + scrollMs);
  return hidden.controls == 50 && shown.controls == 50 && rows == 10000 ? 0 : 1;
}
