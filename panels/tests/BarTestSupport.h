// What the bars' tests share: a stand-in for the main window that answers
// the bars' questions from fields and records what they ask, and a frame
// with the bars docked along its bottom.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "panels/BarOwner.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "platform/dshow/strmif.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/tests/ThemeTestUtil.h"

namespace qmv::panels_test {

using namespace qmv::theme_test;

// The main window as the bars see it: answers from fields, records what
// they ask.
class StandInOwner : public IBarOwner {
 public:
  CWnd* BarMainWindow() override { return frame; }
  BarOptions BarSettings() const override { return options; }
  int BarDpiX() const override { return dpi; }
  int BarDpiY() const override { return dpi; }
  bool IsFullScreenMode() const override { return false; }
  bool IsMainWindowMaximized() const override { return false; }
  bool IsGraphRunning() override { return running; }
  void PauseForSeekDrag() override {
    ++pauses;
    running = false;
  }
  void ResumeAfterSeekDrag() override {
    ++resumes;
    running = true;
  }
  REFERENCE_TIME LoadedDuration() const override { return duration; }
  bool FindKeyFrame(REFERENCE_TIME position, REFERENCE_TIME low, REFERENCE_TIME high, REFERENCE_TIME* key) override {
    for (REFERENCE_TIME k : keyFrames)
      if (k >= low && k <= high && (!*key || std::llabs(k - position) < std::llabs(*key - position))) *key = k;
    return *key != 0;
  }
  bool GetABMarks(bool* aSet, REFERENCE_TIME* a, bool* bSet, REFERENCE_TIME* b) const override {
    *aSet = *bSet = false;
    *a = *b = 0;
    return false;
  }
  CString StatusTimeText() const override { return statusTime; }
  void ToggleTimeDisplay(TimeDisplayOption option) override {
    toggled.push_back(option);
    if (option == TimeDisplayOption::RemainingTime) options.remainingTime = !options.remainingTime;
  }
  void RefreshViewAfterDrag() override {}
  ToolBarOptions ToolBarSettings() const override { return toolBar; }
  void SetMuteSetting(bool mute) override { toolBar.mute = mute; }
  void SetVolumeSetting(int volume) override { toolBar.volume = volume; }
  void ResetToolbarImageSet() override { toolBar.toolbarType = 0; }
  bool CanSwitchMatrixRoute() const override { return matrixAvailable; }
  void SetMatrixModeForCurrentItem(int mode) override { matrixModes.push_back(mode); }
  bool IsPlaylistVisible() const override { return playlistVisible; }
  CString ToolBarCommandName(UINT command) const override {
    const auto found = commandNames.find(command);
    return found == commandNames.end() ? CString() : found->second;
  }
  IFilterGraph* AcquireGraph() override {
    if (graph) graph->AddRef();
    return graph;
  }

  CWnd* frame = nullptr;
  BarOptions options;
  int dpi = 96;
  bool running = true;
  int pauses = 0, resumes = 0;
  REFERENCE_TIME duration = 0;
  std::vector<REFERENCE_TIME> keyFrames;
  CString statusTime;
  std::vector<TimeDisplayOption> toggled;
  ToolBarOptions toolBar;
  bool matrixAvailable = false;
  std::vector<int> matrixModes;
  bool playlistVisible = false;
  std::map<UINT, CString> commandNames;
  IFilterGraph* graph = nullptr;  // the open media's, none by default
};

// A frame that records the commands it gets and offers commands and update
// requests to its tool bar first, as the main window does.
class RecordingFrame : public CFrameWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    return CFrameWnd::OnCommand(wParam, lParam);
  }
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override {
    if (tools && tools->GetSafeHwnd() && tools->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // Every command has a handler here, so that update passes enable all
    // buttons.
    if (nCode == static_cast<int>(CN_COMMAND) && pHandlerInfo) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
  }
  std::vector<UINT> commands;
  CPlayerToolBar* tools = nullptr;
};

// A 640 x 360 frame (at 96 DPI, scaled) with a grey view the bars dock
// around.
inline void MakeFrameWithView(CFrameWnd* frame, CWnd* view, int dpi) {
  frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, MulDiv(640, dpi, 96),
                  MulDiv(360, dpi, 96), nullptr, nullptr);
  view->Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH))), L"",
               WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), frame, AFX_IDW_PANE_FIRST);
}

struct BarsInFrame {
  StandInOwner owner;
  RecordingFrame* frame = new RecordingFrame;
  CWnd* view = new CWnd;
  CPlayerSeekBar seek{&owner};
  CPlayerStatusBar status{&owner};
  CPlayerToolBar tools{&owner};
  ULONGLONG now = 1000;

  BarsInFrame(int dpi, bool modern, bool withToolBar = false) {
    owner.dpi = dpi;
    owner.options.modernTheme = modern;
    owner.frame = frame;
    frame->tools = &tools;
    if (modern && !ThemePaletteActive) ApplyPalette(0, 2);
    MakeFrameWithView(frame, view, dpi);
    // Docked bottom up in the order made: the status bar below the seek bar.
    EXPECT_TRUE(status.Create(frame));
    if (withToolBar) {
      EXPECT_TRUE(tools.Create(frame));
    }
    EXPECT_TRUE(seek.Create(frame));
    seek.m_tickSource = [this] { return now; };
    frame->RecalcLayout();
    Pump();
  }
  ~BarsInFrame() {
    seek.DestroyWindow();
    if (tools.GetSafeHwnd()) tools.DestroyWindow();
    status.DestroyWindow();
    frame->DestroyWindow();
    delete view;
  }
  // The bar's client rectangle in the frame's client area.
  CRect InFrame(CWnd& bar) {
    CRect r;
    bar.GetWindowRect(&r);
    frame->ScreenToClient(&r);
    return r;
  }
  std::shared_ptr<qmv::platform::gdi::Surface> Capture() {
    Pump();
    return qmv::platform::user::CaptureWindow(frame->GetSafeHwnd(), true);
  }
  // The seek requests the frame was posted since the last call.
  int TakeSeekRequests() {
    int count = 0;
    MSG msg;
    while (::PeekMessageW(&msg, frame->GetSafeHwnd(), WM_HSCROLL, WM_HSCROLL, PM_REMOVE)) {
      EXPECT_EQ(msg.wParam, 0u);
      EXPECT_EQ(reinterpret_cast<HWND>(msg.lParam), seek.GetSafeHwnd());
      ++count;
    }
    return count;
  }
  void Press(int x, int y) { seek.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
  void Move(int x, int y) { seek.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
  void Release(int x, int y) { seek.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
};

}  // namespace qmv::panels_test
