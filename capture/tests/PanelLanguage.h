// The capture tests' German translation, switched to and back as the
// options page does: the framework's resource module changes, then the
// interface-language change is announced to every panel. And what the
// panels' tests share around it: the main window a panel sits in, and the
// look of a panel's dialog at both DPIs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/tests/PackLanguage.h"
#include "platform/mfc/afxwin.h"
#include "platform/text/atlstr.h"

namespace capture::test {

class PanelLanguage : public qmv::testing::PackLanguage {
 public:
  PanelLanguage() : PackLanguage(QMV_CAPTURE_LANGPACK) {}
  void German() { Pack(); }
  void English() { BuiltIn(); }
};

// A main window for a panel to sit in; the frame frees itself when its
// window goes, after the panel's.
struct PanelFrame {
  PanelFrame() {
    EXPECT_TRUE(frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 700, nullptr, nullptr));
  }
  ~PanelFrame() { frame->DestroyWindow(); }
  PanelFrame(const PanelFrame&) = delete;
  PanelFrame& operator=(const PanelFrame&) = delete;
  CFrameWnd* frame = new CFrameWnd;
};

inline std::wstring WindowTitle(CWnd& window) {
  CString text;
  window.GetWindowText(text);
  return text.GetString();
}

// A docking panel of class `Bar` in its main window with the German
// translation at hand, as a language-change test drives it: the panel's
// window goes first, then the frame's, then the built-in language is back.
template <class Bar>
class PanelInLanguages {
 public:
  template <class Host>
  explicit PanelInLanguages(Host* host) : bar(m_main.frame, host) {}
  ~PanelInLanguages() {
    if (bar.GetSafeHwnd()) bar.DestroyWindow();
  }
  PanelInLanguages(const PanelInLanguages&) = delete;
  PanelInLanguages& operator=(const PanelInLanguages&) = delete;

  bool Create() { return bar.Create(m_main.frame) != FALSE; }
  std::wstring Title() { return WindowTitle(bar); }

  PanelLanguage language;

 private:
  PanelFrame m_main;

 public:
  Bar bar;
};

// A panel's dialog shown for a look inside `parent` at the dialog's own
// size, its width noted in `widths`; the window to photograph.
inline HWND ShowSizedInParent(CWnd& dialog, CWnd& parent, std::vector<int>& widths) {
  CRect r;
  dialog.GetWindowRect(r);
  widths.push_back(r.Width());
  parent.SetWindowPos(nullptr, 0, 0, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOMOVE);
  dialog.ShowWindow(SW_SHOW);
  parent.ShowWindow(SW_SHOW);
  return parent.GetSafeHwnd();
}

// The widths ShowSizedInParent noted at 96 and 192 DPI: more than `least`
// pixels at 96 (the template's width in dialog units), twice that at 192.
inline void ExpectTwiceAsWideAt192(const std::vector<int>& widths, int least) {
  ASSERT_FALSE(widths.empty());
  const auto [small, large] = std::minmax_element(widths.begin(), widths.end());
  EXPECT_GT(*small, least);
  EXPECT_NEAR(2.0 * *small, *large, 6);
}

}  // namespace capture::test
