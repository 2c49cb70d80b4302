// The framework's command routing cost:
// - a command handled by the application, routed frame -> pane -> frame ->
//   application, called as OnCmdMsg and sent as WM_COMMAND (which first asks
//   the handlers whether the command is enabled);
// - one idle update of 200 CCmdUI items routed the same way;
// - UpdateDialogControls over 200 child windows.
// Prints microseconds per operation.
#include <chrono>
#include <cstdio>

#include "platform/mfc/afxwin.h"

namespace {

// Times four routes by which commands and enable checks travel from a frame window, past its view,
// to the handlers in CBenchApp. MicrosecondsPer averages many calls of one route. The handlers
// write to this volatile, so their work can't be dropped. main must set the active view and the
// main window before timing, because the routing passes through them.
volatile int g_sink = 0;

class CBenchView : public CWnd {
 protected:
  DECLARE_MESSAGE_MAP()
};
// Empty, like the frame's map, so neither window stops a command and it travels on to the
// application.
BEGIN_MESSAGE_MAP(CBenchView, CWnd)
END_MESSAGE_MAP()

class CBenchFrame : public CFrameWnd {
 public:
  // The base class deletes the frame here. Doing nothing keeps the object alive after
  // DestroyWindow, so that main can delete it itself.
  void PostNcDestroy() override {}

 protected:
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBenchFrame, CFrameWnd)
END_MESSAGE_MAP()

class CBenchApp : public CWinApp {
 public:
  afx_msg void OnCommand(UINT id) { g_sink = g_sink + static_cast<int>(id); }
  // Enables odd ids and disables even ones: 1001 is on, 1000 is off.
  afx_msg void OnUpdate(CCmdUI* pCmdUI) { pCmdUI->Enable((pCmdUI->m_nID & 1) != 0); }

 protected:
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBenchApp, CWinApp)
ON_COMMAND_RANGE(1000, 1999, &CBenchApp::OnCommand)
ON_UPDATE_COMMAND_UI_RANGE(1000, 1999, &CBenchApp::OnUpdate)
END_MESSAGE_MAP()

// Records the state instead of changing a user-interface object.
class CCountingCmdUI : public CCmdUI {
 public:
  // Setting the flag tells DoUpdate that a handler has answered, so it doesn't go on to disable
  // the item for want of one.
  void Enable(BOOL bOn) override {
    g_sink = g_sink + bOn;
    m_bEnableChanged = TRUE;
  }
};

// The average includes the loop and the call itself; n must be above zero.
template <class F>
double MicrosecondsPer(int n, F f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f(i);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main() {
  CBenchApp app;
  auto* frame = new CBenchFrame;
  frame->CreateEx(0, nullptr, L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr);
  CBenchView view;
  view.Create(nullptr, L"", WS_VISIBLE, CRect(0, 0, 10, 10), frame, AFX_IDW_PANE_FIRST);
  frame->SetActiveView(&view, FALSE);
  app.m_pMainWnd = frame;

  const int kRuns = 200000;
  double onCmdMsg = MicrosecondsPer(
      kRuns, [&](int i) { frame->OnCmdMsg(1000 + static_cast<UINT>(i % 1000), CN_COMMAND, nullptr, nullptr); });
  // Uses only the odd ids 1001 to 1999, because the enable check would stop an even one before its
  // handler.
  double wmCommand =
      MicrosecondsPer(kRuns, [&](int i) { frame->SendMessage(WM_COMMAND, 1001 + static_cast<UINT>(i % 500) * 2); });

  const int kUpdates = 2000;
  // One operation here is a pass over all 200 ids, so the printed figure is per pass, not per
  // item.
  double idle200 = MicrosecondsPer(kUpdates, [&](int) {
    CCountingCmdUI state;
    for (UINT id = 1000; id < 1200; ++id) {
      state.m_nID = id;
      state.DoUpdate(frame, TRUE);
    }
  });

  CWnd parent;
  parent.CreateEx(0, nullptr, L"controls", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr);
  // The children carry ids 1000 to 1199, which fall in the application's update range.
  for (int id = 1000; id < 1200; ++id) {
    ::CreateWindowExW(0, L"AfxWnd", L"", WS_CHILD, 0, 0, 5, 5, parent.m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  double dialog200 = MicrosecondsPer(kUpdates / 4, [&](int) { parent.UpdateDialogControls(frame, TRUE); });

  std::printf("routed command (OnCmdMsg, handled by the application): %.3f us\n", onCmdMsg);
  std::printf("routed command (WM_COMMAND with its enable check):     %.3f us\n", wmCommand);
  std::printf("idle update of 200 CCmdUI items:                        %.1f us\n", idle200);
  std::printf("UpdateDialogControls over 200 child windows:            %.1f us\n", dialog200);
  // Cleared first, so the application doesn't keep a pointer to a frame that is about to be
  // destroyed and deleted.
  app.m_pMainWnd = nullptr;
  frame->DestroyWindow();
  delete frame;
  return 0;
}
