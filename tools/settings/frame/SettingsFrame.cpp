/*
 * Implements window creation, control access, message handling and scrolling for the settings
 * programs. BeginWindow has to run before any control is created, because it sets the DPI and the
 * font that CreateScaledControl applies. A scroll request becomes a target position, is clamped to
 * the content, and reaches MoveTo, which shifts the child controls and the scroll bar together.
 * The scroller's m_position thus records how far the children have been shifted.
 */
#include "tools/settings/frame/SettingsFrame.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"

namespace qmv::settings {

// MulDiv rounds to the nearest integer: 13 at 144 DPI is 19.5 and gives 20.
int SettingsFrame::ScaleToDpi(int value) const { return MulDiv(value, dpi, 96); }

HWND SettingsFrame::CreateScaledControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int x,
                                        int y, int width, int height, int id, DWORD exStyle) const {
  HWND control = CreateWindowExW(exStyle, className, text, style | WS_CHILD | WS_VISIBLE, ScaleToDpi(x), ScaleToDpi(y),
                                 ScaleToDpi(width), ScaleToDpi(height), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (control && uiFont) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont), TRUE);
  return control;
}

void SettingsFrame::BeginWindow(HWND window, int floor) {
  HDC dc = GetDC(window);
  dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(window, dc);
  dpi = std::max(dpi, floor);
  // A negative height asks for the character height rather than the cell height: 9 points give -12
  // at 96 DPI and -15 at 120. The frame owns the font until EndWindow.
  uiFont =
      CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

void SettingsFrame::EndWindow() {
  if (uiFont) DeleteObject(uiFont);
  // Cleared so that a second call does not delete the same handle again.
  uiFont = nullptr;
}

HWND SettingsWindow::Item(int id) const { return GetDlgItem(window, id); }
HWND SettingsWindow::Control(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width,
                             int height, int id) const {
  // The comparison is case-sensitive: a class name written "Edit" would get no border.
  const DWORD exStyle = std::wcscmp(className, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0;
  return frame.CreateScaledControl(window, className, text, style, x, y, width, height, id, exStyle);
}
int SettingsWindow::Selection(int id) const { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
// CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so a choice made here does not count as a
// user's change.
void SettingsWindow::Select(int id, int index) const {
  SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
void SettingsWindow::AddRow(int id, const wchar_t* text) const {
  SendMessageW(Item(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
bool SettingsWindow::Checked(int id) const { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Sets this one button and sends no click; another radio button of the same group keeps its state,
// so the caller has to set it too.
void SettingsWindow::Check(int id, bool on) const {
  SendMessageW(Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi;
}

void RegisterSettingsClass(HINSTANCE instance, const wchar_t* className, WNDPROC procedure) {
  WNDCLASSW wc{};
  if (GetClassInfoW(instance, className, &wc)) return;
  wc = {};
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class brush made from a system colour is the colour's index plus one, because zero means no
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = className;
  RegisterClassW(&wc);
}

SIZE SettingsWindowSize(const SettingsFrame& frame, int minimumHeight) {
  RECT rect{0, 0, frame.ScaleToDpi(582), frame.ScaleToDpi(410)};
  AdjustWindowRectEx(&rect, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, WS_EX_CONTROLPARENT);
  SIZE size{rect.right - rect.left, rect.bottom - rect.top};
  if (minimumHeight >= 0) {
    RECT work{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // With a minimum of 300, a work area 400 high limits the window to 368, and one 320 high gives
    // 300 rather than 288. If the work area cannot be read it stays zero and the minimum applies.
    size.cy = std::min<LONG>(size.cy, std::max<LONG>(minimumHeight, (work.bottom - work.top) - 32));
  }
  return size;
}

int RunSettingsLoop(HWND window) {
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    // -1 is an error, not a message; a plain non-zero test would go on to dispatch msg.
    if (got == -1) return 1;
    // IsDialogMessageW has already dispatched what it accepts, so going on would handle the
    // message twice.
    if (window && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void ClientScroller::MoveTo(HWND window, int position) {
  if (position == m_position) return;
  // The shift is old minus new: going from 0 to 48 moves the content up by 48. SW_SCROLLCHILDREN
  // takes the controls along; without it only the painted area would move.
  ScrollWindowEx(window, 0, m_position - position, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  m_position = position;
  SetScrollPos(window, SB_VERT, m_position, TRUE);
}

void ClientScroller::ScrollClientTo(HWND window, int target) {
  // Content of 408 in a client height of 300 can scroll to 108; a client area taller than the
  // content gives 0.
  const int limit = std::max(0, m_content - m_clientHeight);
  MoveTo(window, std::clamp(target, 0, limit));
}

void ClientScroller::OnSizeClamped(HWND window, int clientHeight) {
  m_clientHeight = clientHeight;
  // A taller window lowers the limit: at position 108, growing from 300 to 350 with content 408
  // pulls the content back to 58. This comes first so that the bar below gets the corrected
  // position.
  ScrollClientTo(window, m_position);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // The range is inclusive. With 407 and a page of 300 the bar stops at 407 - 300 + 1 = 108, the
  // same limit as in ScrollClientTo.
  info.nMax = m_content - 1;
  info.nPage = static_cast<UINT>(std::max(0, m_clientHeight));
  info.nPos = m_position;
  SetScrollInfo(window, SB_VERT, &info, TRUE);
  ShowScrollBar(window, SB_VERT, m_content > m_clientHeight);
}

namespace {

// Where a scroll-bar request goes from `position`; false for the requests a
// program leaves alone.
bool ScrollTarget(WPARAM wParam, int position, int line, const SCROLLINFO& info, bool ends, int content, int* target) {
  // The targets are not clamped here; both callers limit them before moving. With `ends` false,
  // top, bottom and thumb release are refused although *target has been written.
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      *target = position - line;
      return true;
    case SB_LINEDOWN:
      *target = position + line;
      return true;
    case SB_PAGEUP:
      *target = position - static_cast<int>(info.nPage);
      return true;
    case SB_PAGEDOWN:
      *target = position + static_cast<int>(info.nPage);
      return true;
    case SB_TOP:
      *target = 0;
      return ends;
    case SB_BOTTOM:
      *target = content;
      return ends;
    // nTrackPos holds the full 32-bit thumb position, while the message itself carries only 16
    // bits.
    case SB_THUMBPOSITION:
      *target = info.nTrackPos;
      return ends;
    case SB_THUMBTRACK:
      *target = info.nTrackPos;
      return true;
    default:
      return false;
  }
}

}  // namespace

void ClientScroller::OnVScroll(HWND window, WPARAM wParam, int line) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_PAGE | SIF_TRACKPOS;
  GetScrollInfo(window, SB_VERT, &info);
  int target = 0;
  if (ScrollTarget(wParam, m_position, line, info, true, m_content, &target)) ScrollClientTo(window, target);
}

void ClientScroller::OnMouseWheel(HWND window, WPARAM wParam, int notch) {
  // Whole notches only: the division truncates toward zero.
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  // A positive delta, the wheel turned away from the user, lowers the position: 240 with a notch
  // of 72 scrolls up by 144.
  if (notches) ScrollClientTo(window, m_position - notch * notches);
}

void ClientScroller::OnSizeKeepingPosition(HWND window, int clientHeight) {
  m_clientHeight = clientHeight;
  const bool needed = m_clientHeight < m_content;
  ShowScrollBar(window, SB_VERT, needed);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = m_content - 1;
  info.nPage = static_cast<UINT>(std::max(0, m_clientHeight));
  info.nPos = m_position;
  SetScrollInfo(window, SB_VERT, &info, TRUE);
}

void ClientScroller::OnVScrollLimited(HWND window, WPARAM wParam, int line) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window, SB_VERT, &info);
  int target = 0;
  if (!ScrollTarget(wParam, m_position, line, info, false, m_content, &target)) return;
  // The limit comes from the bar's own range and page, as last set by the size handler: 407 and
  // 300 give 108, and a page larger than the maximum gives 0.
  const int limit = static_cast<int>(info.nPage) > info.nMax ? 0 : info.nMax - static_cast<int>(info.nPage) + 1;
  MoveTo(window, std::clamp(target, 0, std::max(0, limit)));
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra element holds the terminator. The buffer starts zeroed, so a window without text
  // yields an empty string.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  GetWindowTextW(window, buffer.data(), length + 1);
  return buffer.data();
}

}  // namespace qmv::settings
