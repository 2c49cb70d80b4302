// CFullscreenWnd: the window of its own that full screen uses on another
// monitor than the main window's (and the cinema display): a topmost popup
// over the whole monitor that shows the video, black around it, or the cover
// art without video. Its keys go to the main window, its mouse to the main
// window's mouse handling, and a renderer that hooks the video window sees
// its messages first.
#pragma once

#include <functional>

#include "routing/ArtView.h"

class CMainFrame;

class CFullscreenWnd : public CMouseWndWithArtView {
 public:
  CFullscreenWnd(IArtViewOwner* owner, CMainFrame* frame);

  // Makes the window over `monitor` (screen coordinates) and shows it
  // without taking the activation. `d3d`: made for a renderer's exclusive
  // full screen; `otherDisplay`: the monitor is not the main window's.
  bool CreateOver(const RECT& monitor, bool d3d, bool otherDisplay);
  bool IsD3DFullscreen() const { return m_d3d; }
  bool IsOnOtherDisplay() const { return m_otherDisplay; }

  // A renderer's hook on the window: it gets the window, the message and
  // wParam/lParam (which it may change) and answers true with *result when
  // it handled the message. A subclass hook sees every message but the four
  // the mouse handling offers itself; a window hook only moves and display
  // changes, and only when there is no subclass hook.
  using MessageHook = std::function<bool(HWND, UINT, WPARAM&, LPARAM&, LRESULT*)>;
  void SetRendererHooks(MessageHook subclass, MessageHook window);

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnDestroy();
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  CMainFrame* m_frame;
  bool m_d3d = false;
  bool m_otherDisplay = false;
  MessageHook m_subclassHook;
  MessageHook m_windowHook;
};
