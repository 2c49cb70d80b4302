// The cursor moved over the main window as a user moves it: the video area
// hears of the move through the frame's message filter, and what that posted
// runs before the test looks.
#pragma once

#include "mainwindow/MainFrm.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"

namespace frame_test {

inline void MoveCursorOverVideo(CMainFrame& frame, CPoint screen) {
  ::SetCursorPos(screen.x, screen.y);
  CWnd* view = frame.GetVideoView();
  CPoint client = screen;
  view->ScreenToClient(&client);
  MSG msg{};
  msg.hwnd = view->GetSafeHwnd();
  msg.message = WM_MOUSEMOVE;
  msg.lParam = MAKELPARAM(client.x, client.y);
  frame.PreTranslateMessage(&msg);
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace frame_test
