// A top-level parent that records what its controls tell it (WM_NOTIFY with
// custom-draw stages, WM_HSCROLL/WM_VSCROLL, WM_COMMAND) and answers
// notifications through a function the test sets; pixels read back from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/surface.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::comctl_test {

struct Heard {
  UINT msg;
  UINT code;  // the notification code, or LOWORD(wParam) of a scroll or command
  int pos;    // HIWORD(wParam) of a scroll
  HWND from;
  DWORD stage = 0;     // custom draw
  DWORD_PTR item = 0;  // custom draw
};

class Parent {
 public:
  Parent(int width = 420, int height = 300) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &Parent::Proc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      wc.lpszClassName = L"QmvControlParent";
      return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    s_current = this;
    hwnd = CreateWindowExW(0, L"QmvControlParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
  }
  ~Parent() {
    // What the test's answer refers to may be gone already; the controls
    // still notify while they are destroyed.
    onNotify = nullptr;
    DestroyWindow(hwnd);
    s_current = nullptr;
  }

  HWND Child(const wchar_t* cls, DWORD style, int x, int y, int cx, int cy, int id = 100, const wchar_t* text = L"") {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }

  // What was heard, of the given messages only (all when empty).
  std::vector<Heard> Of(std::vector<UINT> msgs = {}) const {
    std::vector<Heard> out;
    for (const auto& h : heard)
      if (msgs.empty() || std::find(msgs.begin(), msgs.end(), h.msg) != msgs.end()) out.push_back(h);
    return out;
  }
  std::vector<UINT> Codes(UINT msg) const {
    std::vector<UINT> out;
    for (const auto& h : heard)
      if (h.msg == msg) out.push_back(h.code);
    return out;
  }

  // The parent's client pixel (after pending painting).
  COLORREF Pixel(int x, int y) const {
    auto pixels = qmv::platform::user::CaptureWindow(hwnd, true);
    if (!pixels || x < 0 || y < 0 || x >= pixels->Width() || y >= pixels->Height()) return CLR_INVALID;
    std::uint32_t p = pixels->Pixel(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  // Writes the parent as a PNG below the test's folder, or to $QMV_LOOK_DIR.
  void Save(const std::string& name) const {
    const char* look = std::getenv("QMV_LOOK_DIR");
    auto path = look ? std::filesystem::path(look) / name : qmv::testing::MakeTestDir("look") / name;
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(hwnd, path.string(), true));
  }

  HWND hwnd = nullptr;
  std::vector<Heard> heard;
  std::function<LRESULT(NMHDR*)> onNotify;
  // Answers WM_CTLCOLORSTATIC when set.
  std::function<HBRUSH(HDC, HWND)> onCtlColorStatic;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Parent* self = s_current;
    if (self) {
      switch (msg) {
        case WM_NOTIFY: {
          auto* hdr = reinterpret_cast<NMHDR*>(l);
          Heard entry{msg, hdr->code, 0, hdr->hwndFrom};
          if (hdr->code == NM_CUSTOMDRAW) {
            auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(l);
            entry.stage = cd->dwDrawStage;
            entry.item = cd->dwItemSpec;
          }
          self->heard.push_back(entry);
          return self->onNotify ? self->onNotify(hdr) : 0;
        }
        case WM_CTLCOLORSTATIC:
          if (self->onCtlColorStatic)
            return reinterpret_cast<LRESULT>(self->onCtlColorStatic(reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l)));
          break;
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_COMMAND:
          self->heard.push_back({msg, LOWORD(w), static_cast<short>(HIWORD(w)), reinterpret_cast<HWND>(l)});
          return 0;
      }
    }
    return DefWindowProcW(h, msg, w, l);
  }
  static inline Parent* s_current = nullptr;
};

// One virtual monitor at the given DPI: windows created afterwards draw at it.
inline void UseDpi(UINT dpi) {
  qmv::platform::user::MonitorDesc monitor;
  monitor.rect = {0, 0, 1920 * static_cast<LONG>(dpi) / 96, 1080 * static_cast<LONG>(dpi) / 96};
  monitor.work = monitor.rect;
  monitor.dpi = dpi;
  monitor.mode = {static_cast<DWORD>(monitor.rect.right), static_cast<DWORD>(monitor.rect.bottom), 60, 32};
  monitor.primary = true;
  qmv::platform::user::SetMonitors({monitor});
}

// Puts the single monitor back to 96 DPI when a test that changed it ends.
struct RestoreDpi {
  RestoreDpi() = default;
  RestoreDpi(const RestoreDpi&) = delete;
  RestoreDpi& operator=(const RestoreDpi&) = delete;
  ~RestoreDpi() { UseDpi(96); }
};

// A session at the DPI: the monitor and the screen's device context both
// answer it (pages that make their fonts from the screen's DPI follow it).
inline void UseSessionDpi(UINT dpi) {
  UseDpi(dpi);
  auto display = qmv::platform::gdi::GetDisplayInfo();
  display.dpi = static_cast<int>(dpi);
  qmv::platform::gdi::SetDisplayInfo(display);
}
struct RestoreSessionDpi {
  ~RestoreSessionDpi() { UseSessionDpi(96); }
};

inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline void Click(HWND hwnd, int x, int y) {
  qmv::platform::user::ClickAt(qmv::platform::user::ClientPointToScreen(hwnd, x, y));
  Pump();
}

inline void Key(UINT vk) {
  qmv::platform::user::PressKey(vk);
  Pump();
}

}  // namespace qmv::comctl_test
