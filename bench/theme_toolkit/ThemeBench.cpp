// The themed toolkit, headless at 200% DPI, each figure beside the same work
// with the theme switched off:
// - repainting a dialog of 40 controls (buttons, check boxes, radio buttons,
//   statics, edits, combo boxes, list boxes, sliders, progress bars, a group
//   box), all of them themed by the mix-in: median and mean per repaint
//   (target under 5 ms);
// - opening a popup of 30 items with shortcuts, checks and two submenus up
//   to its first full paint (the menu loop's first idle), then closing it:
//   median and mean (target under 16 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/Monitors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Handles whatever is queued and returns once the queue is empty, without waiting for more.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
  double median = 0, mean = 0;
};

// Takes a copy because it sorts. With an even count the median is the upper of the middle two: for
// 50 rounds, the 26th smallest. No samples give zeros.
Figures Summarise(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  double sum = 0;
  for (double v : ms) sum += v;
  f.mean = sum / static_cast<double>(ms.size());
  return f;
}

// A dialog-like window that answers its children as themed dialogs do, and
// routes owner-drawn menu items to the themed menus.
class Host : public CWnd, public CQMVThemeUtil {
 public:
  Host() {
    CreateEx(0, AfxRegisterWndClass(0), L"Bench", WS_POPUP | WS_VISIBLE, 0, 0, 1400, 900, nullptr, nullptr);
  }
  // Destroys the window while the object is still a Host, so messages sent during destruction can
  // still be answered by the override below.
  ~Host() override { DestroyWindow(); }

 protected:
  // Each themed branch returns only when its helper reports that it did the work; otherwise the
  // message goes on to CWnd for the default handling.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_ERASEBKGND && EraseThemedBackground(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), this)) {
      *result = TRUE;
      return TRUE;
    }
    // The WM_CTLCOLOR messages are consecutive, so subtracting the first gives the matching
    // CTLCOLOR_ number: WM_CTLCOLORSTATIC becomes 6, CTLCOLOR_STATIC.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
      if (HBRUSH brush = GetControlColorBrush(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                              CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),
                                              message - WM_CTLCOLORMSGBOX)) {
        *result = reinterpret_cast<LRESULT>(brush);
        return TRUE;
      }
    }
    if (message == WM_MEASUREITEM && ThemeMenuMeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) {
      *result = TRUE;
      return TRUE;
    }
    if (message == WM_DRAWITEM && ThemeMenuDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam))) {
      *result = TRUE;
      return TRUE;
    }
    // The menu loop sends this when it runs out of messages. Clearing the flag keeps the first
    // idle as the one measured, and EndMenu lets the blocked TrackPopupMenu in OpenPopup return.
    if (message == WM_ENTERIDLE && wParam == MSGF_MENU && waitingForMenu) {
      menuShown = Clock::now();
      waitingForMenu = false;
      EndMenu();
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
  }

 public:
  // Set by OpenPopup before each menu and cleared by the idle handler. While it is still true,
  // menuShown holds no time for the current menu.
  bool waitingForMenu = false;
  Clock::time_point menuShown;
};

// Fills the host with one group box and 39 controls laid out inside it. Kinds 0 to 8 appear four
// times each and the etched line three times.
void AddControls(Host& host) {
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Returns the new window so that the cases below can fill it or set its position.
  auto add = [&](LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h) {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, host.m_hWnd, nullptr,
                                 nullptr, nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
  };
  add(L"Button", L"Options", BS_GROUPBOX, 10, 10, 1380, 880);
  for (int i = 0; i < 39; ++i) {
    // Four columns 340 pixels apart and rows 80 apart. The last control, i = 38, lands at x = 710,
    // y = 770, still within the group box.
    const int x = 30 + (i % 4) * 340, y = 50 + (i / 4) * 80;
    switch (i % 10) {
      case 0:
        add(L"Button", L"Apply", BS_PUSHBUTTON, x, y, 180, 52);
        break;
      case 1:
        add(L"Button", L"Loop the playlist", BS_AUTOCHECKBOX, x, y, 300, 40);
        break;
      case 2:
        add(L"Button", L"Stereo", BS_AUTORADIOBUTTON, x, y, 300, 40);
        break;
      case 3:
        add(L"Static", L"Audio delay in milliseconds", SS_LEFT, x, y, 300, 40);
        break;
      case 4:
        add(L"Edit", L"250", WS_BORDER, x, y, 300, 48);
        break;
      case 5: {
        // For a drop-down combo box the height includes the opened list, so 300 doesn't cover the
        // rows below while it is closed.
        HWND combo = add(L"ComboBox", L"", CBS_DROPDOWNLIST, x, y, 300, 300);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Surround 5.1"));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        break;
      }
      case 6: {
        HWND list = add(L"ListBox", L"", WS_BORDER | LBS_NOINTEGRALHEIGHT, x, y, 300, 70);
        for (const wchar_t* t : {L"One", L"Two", L"Three"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        break;
      }
      case 7: {
        HWND slider = add(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, x, y, 300, 50);
        // A trackbar takes its position in lParam, with wParam asking for a redraw; the progress
        // bar below takes its position in wParam.
        SendMessageW(slider, TBM_SETPOS, TRUE, 40);
        break;
      }
      case 8: {
        HWND progress = add(PROGRESS_CLASSW, L"", 0, x, y, 300, 30);
        SendMessageW(progress, PBM_SETPOS, 60, 0);
        break;
      }
      default:
        add(L"Static", L"", SS_ETCHEDHORZ, x, y + 20, 300, 2);
        break;
    }
  }
  // Comes last because the children must exist before they can be themed.
  host.ThemeChildControls(&host, 0);
}

Figures RepaintDialog(int rounds) {
  Host host;
  AddControls(host);
  // Creation messages and the first paint are finished here, so the rounds measure repaints only.
  Pump();
  host.UpdateWindow();
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    // RDW_UPDATENOW paints before the call returns; without it the clock would stop with the
    // painting still pending. The other flags add backgrounds, frames and the child windows.
    host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
    ms.push_back(Ms(start, Clock::now()));
  }
  return Summarise(ms);
}

// Makes 28 commands and two submenus, 30 items in all. The caller owns the returned handle; the
// submenus belong to the popup once appended and are destroyed with it.
HMENU MakePopup() {
  HMENU popup = CreatePopupMenu();
  wchar_t text[64];
  for (int i = 0; i < 28; ++i) {
    // The tab separates the caption from the shortcut. Letters wrap after Z, so the last item
    // reads Command 28 with Ctrl+B.
    std::swprintf(text, 64, L"Command %d\tCtrl+%c", i + 1, static_cast<wchar_t>(L'A' + (i % 26)));
    AppendMenuW(popup, MF_STRING | ((i % 5 == 0) ? MF_CHECKED : 0), 1000 + i, text);
  }
  for (int s = 0; s < 2; ++s) {
    HMENU sub = CreatePopupMenu();
    for (int i = 0; i < 8; ++i) {
      std::swprintf(text, 64, L"Entry %d", i + 1);
      // The step of 10 keeps the ids of the two submenus apart: 2000 to 2007 and 2010 to 2017.
      AppendMenuW(sub, MF_STRING, 2000 + s * 10 + i, text);
    }
    AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), s ? L"More" : L"Recent");
  }
  return popup;
}

Figures OpenPopup(int rounds) {
  Host host;
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    CQMVThemeMenu menu;
    // A new menu each round, so every sample includes theming its items. Building the plain menu
    // stays outside the clock.
    menu.Attach(MakePopup());
    const auto start = Clock::now();
    menu.ThemeMenuItems(false);
    host.waitingForMenu = true;
    // Blocks in the menu's own message loop until the host's idle handler ends it.
    TrackPopupMenu(menu.GetSafeHmenu(), TPM_RETURNCMD, 100, 100, 0, host.m_hWnd, nullptr);
    // A round in which no idle message came is left out, since menuShown would be stale.
    if (!host.waitingForMenu) ms.push_back(Ms(start, host.menuShown));
    // Clears messages left over from the closed menu so that they don't run inside the next
    // sample.
    Pump();
  }
  return Summarise(ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  // The monitor has to be in place before the first window is created. 192 DPI is twice the
  // standard 96, hence 200%.
  qmv::platform::user::ParseMonitorDescription("monitor x=0 y=0 width=3840 height=2160 dpi=192 primary\n", monitors,
                                               nullptr);
  qmv::platform::user::SetMonitors(monitors);
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  CWinApp app(L"QmvThemeBench");
  struct Run {
    const char* name;
    bool theme;
  } runs[] = {{"theme on (dark, Windows 11 look)", true}, {"theme off", false}};
  std::printf("Themed toolkit at 192 DPI, %d rounds\n", rounds);
  for (const Run& run : runs) {
    ThemeSettings().qmvTheme = run.theme;
    ThemeSettings().modernThemeMode = 0;
    ThemeSettings().modernThemeStyle = 2;
    // The settings are changed first and then applied, before either benchmark creates its host,
    // so both runs start with new windows under their own theme.
    ApplyThemeChange();
    const Figures dialog = RepaintDialog(rounds);
    const Figures popup = OpenPopup(rounds);
    std::printf("%-34s dialog of 40 controls repainted: median %.2f ms, mean %.2f ms (target < 5 ms)\n", run.name,
                dialog.median, dialog.mean);
    std::printf("%-34s 30-item popup to first paint:   median %.2f ms, mean %.2f ms (target < 16 ms)\n", run.name,
                popup.median, popup.mean);
  }
  // Both hosts are local to their functions and gone by now, so nothing is left to draw with GDI+.
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
