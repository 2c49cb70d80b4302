// The standard controls' shared services and the drawing of their parts.
#include <algorithm>
#include <cwctype>

#include "platform/base/winbase.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/controls/ControlsInternal.h"

namespace qmv::platform::user::controls {

void AttachState(HWND hwnd, ControlState* state) { SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state)); }

void DetachState(HWND hwnd) {
  delete reinterpret_cast<ControlState*>(GetWindowLongPtrW(hwnd, 0));
  SetWindowLongPtrW(hwnd, 0, 0);
}

void RegisterControlClass(LPCWSTR name, ATOM atom, WNDPROC proc, UINT style, HCURSOR cursor) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterSystemClass(wc, atom);
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

bool ClassIs(HWND hwnd, LPCWSTR name) {
  wchar_t cls[64];
  int n = GetClassNameW(hwnd, cls, 64);
  int i = 0;
  for (; i < n && name[i]; ++i) {
    if (std::towlower(static_cast<wint_t>(cls[i])) != std::towlower(static_cast<wint_t>(name[i]))) return false;
  }
  return i == n && !name[i];
}

void NotifyParent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH ParentColors(HWND hwnd, HDC dc, UINT ctlColorMsg) {
  HWND parent = GetParent(hwnd);
  HBRUSH brush = nullptr;
  if (parent) {
    brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, ctlColorMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  }
  if (!brush) {
    brush = reinterpret_cast<HBRUSH>(DefWindowProcW(parent ? parent : hwnd, ctlColorMsg, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(hwnd)));
  }
  return brush;
}

HFONT ControlFont(const ControlState* state) {
  if (state && state->font) return state->font;
  return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

std::wstring WindowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

SIZE ImageSize(HANDLE image, UINT type) {
  SIZE size{0, 0};
  if (!image) return size;
  if (type == IMAGE_BITMAP) {
    BITMAP bm{};
    if (GetObjectW(image, sizeof bm, &bm)) size = {bm.bmWidth, bm.bmHeight};
    return size;
  }
  ICONINFO info{};
  if (GetIconInfo(static_cast<HICON>(image), &info)) {
    BITMAP bm{};
    if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm))
      size = {bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  return size;
}

int Scale(HWND hwnd, int length96) {
  UINT dpi = GetDpiForWindow(hwnd);
  return MulDiv(length96, static_cast<int>(dpi ? dpi : 96), 96);
}

namespace {

void FrameWith(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

void FillWith(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The light look's accent, the colour of the default button's frame and of
// checked marks.
constexpr COLORREF kAccent = RGB(0, 120, 215);

}  // namespace

void DrawPushFace(HDC dc, RECT rect, bool pushed, bool isDefault, bool enabled, bool hot) {
  COLORREF face = !enabled ? RGB(204, 204, 204)
                  : pushed ? RGB(204, 228, 247)
                  : hot    ? RGB(229, 241, 251)
                           : RGB(225, 225, 225);
  COLORREF frame = !enabled          ? RGB(191, 191, 191)
                   : (pushed || hot) ? RGB(0, 84, 153)
                   : isDefault       ? kAccent
                                     : RGB(173, 173, 173);
  FillWith(dc, rect, face);
  FrameWith(dc, rect, frame);
  if (isDefault && enabled) {
    RECT inner = rect;
    InflateRect(&inner, -1, -1);
    FrameWith(dc, inner, frame);
  }
}

void DrawCheckGlyph(HDC dc, RECT box, UINT check, bool radio, bool pushed, bool enabled) {
  COLORREF frame = enabled ? RGB(51, 51, 51) : RGB(204, 204, 204);
  COLORREF fill = pushed ? RGB(204, 228, 247) : RGB(255, 255, 255);
  COLORREF mark = enabled ? RGB(0, 0, 0) : RGB(160, 160, 160);
  int size = box.right - box.left;
  // Lines thicken with the glyph, so that it keeps its weight at high DPI.
  int line = std::max(1, size / 13);
  if (radio) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, line, frame);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (check) {
      HBRUSH dot = CreateSolidBrush(mark);
      HPEN dotPen = CreatePen(PS_SOLID, 1, mark);
      SelectObject(dc, dot);
      SelectObject(dc, dotPen);
      int inset = std::max(3, size * 3 / 10);
      Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
      SelectObject(dc, brush);
      SelectObject(dc, pen);
      DeleteObject(dot);
      DeleteObject(dotPen);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    return;
  }
  FillWith(dc, box, fill);
  RECT edge = box;
  for (int i = 0; i < line; ++i) {
    FrameWith(dc, edge, frame);
    InflateRect(&edge, -1, -1);
  }
  if (check == BST_INDETERMINATE) {
    RECT inner = box;
    InflateRect(&inner, -std::max(3, size / 4), -std::max(3, size / 4));
    FillWith(dc, inner, mark);
  } else if (check) {
    int width = std::max(1, size / 7);
    HPEN pen = CreatePen(PS_SOLID, width, mark);
    HGDIOBJ old = SelectObject(dc, pen);
    POINT tick[3] = {{box.left + size * 3 / 13, box.top + size * 7 / 13},
                     {box.left + size * 5 / 13, box.top + size * 9 / 13},
                     {box.left + size * 10 / 13, box.top + size * 4 / 13}};
    Polyline(dc, tick, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

void DrawFocusAround(HDC dc, RECT rect) { DrawFocusRect(dc, &rect); }

void DrawArrow(HDC dc, RECT rect, int direction, bool enabled) {
  int cx = (rect.left + rect.right) / 2;
  int cy = (rect.top + rect.bottom) / 2;
  int half = std::max(2, std::min(rect.right - rect.left, rect.bottom - rect.top) / 4);
  POINT p[3];
  switch (direction) {
    case 0:
      p[0] = {cx - half, cy + half / 2};
      p[1] = {cx + half, cy + half / 2};
      p[2] = {cx, cy - half / 2 - 1};
      break;
    case 1:
      p[0] = {cx - half, cy - half / 2};
      p[1] = {cx + half, cy - half / 2};
      p[2] = {cx, cy + half / 2 + 1};
      break;
    case 2:
      p[0] = {cx + half / 2, cy - half};
      p[1] = {cx + half / 2, cy + half};
      p[2] = {cx - half / 2 - 1, cy};
      break;
    default:
      p[0] = {cx - half / 2, cy - half};
      p[1] = {cx - half / 2, cy + half};
      p[2] = {cx + half / 2 + 1, cy};
      break;
  }
  COLORREF color = enabled ? RGB(96, 96, 96) : RGB(191, 191, 191);
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

}  // namespace qmv::platform::user::controls

using namespace qmv::platform::user::controls;

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
  if (!hdc || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool enabled = !(state & DFCS_INACTIVE);
  bool pushed = (state & DFCS_PUSHED) != 0;
  switch (type) {
    case DFC_BUTTON: {
      UINT kind = state & 0xFF;
      if (kind == DFCS_BUTTONPUSH) {
        DrawPushFace(hdc, *rect, pushed, false, enabled, false);
        return TRUE;
      }
      UINT check = (state & DFCS_CHECKED) ? BST_CHECKED : BST_UNCHECKED;
      if ((kind & DFCS_BUTTON3STATE) && check) check = BST_INDETERMINATE;
      DrawCheckGlyph(hdc, *rect, check, (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) != 0, pushed, enabled);
      return TRUE;
    }
    case DFC_SCROLL: {
      DrawPushFace(hdc, *rect, pushed, false, true, false);
      static const int kDirections[] = {0, 1, 2, 3, 1, 1};
      UINT kind = state & 0xFF;
      DrawArrow(hdc, *rect, kind < 6 ? kDirections[kind] : 1, enabled);
      return TRUE;
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}
