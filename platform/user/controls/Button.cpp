// The Button class: push buttons, check boxes, radio buttons and group boxes,
// in their automatic, three-state, push-like and owner-drawn kinds.
#include <algorithm>

#include "platform/comctl/commctrl.h"
#include "platform/user/controls/ControlsInternal.h"

namespace qmv::platform::user::controls {
namespace {

struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool captured = false;
  bool spaceDown = false;
  bool shield = false;
  // The mouse is over the button (tracked until it leaves).
  bool hot = false;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

UINT Kind(DWORD style) { return style & BS_TYPEMASK; }

bool IsCheckKind(UINT kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadioKind(UINT kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsPushKind(UINT kind) {
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_SPLITBUTTON || kind == BS_DEFSPLITBUTTON ||
         kind == BS_COMMANDLINK || kind == BS_DEFCOMMANDLINK || kind == BS_PUSHBOX;
}
bool IsDefaultKind(UINT kind) {
  return kind == BS_DEFPUSHBUTTON || kind == BS_DEFSPLITBUTTON || kind == BS_DEFCOMMANDLINK;
}

bool Notifies(HWND hwnd) {
  DWORD style = StyleOf(hwnd);
  return (style & BS_NOTIFY) || Kind(style) == BS_OWNERDRAW;
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// An automatic radio button checked by the user unchecks the others of its group.
void UncheckGroup(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  HWND first = hwnd;
  while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
    if (h == hwnd) continue;
    if (ClassIs(h, L"Button") && Kind(StyleOf(h)) == BS_AUTORADIOBUTTON) SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void Click(HWND hwnd) {
  auto* state = StateOf<ButtonState>(hwnd);
  if (!state) return;
  switch (Kind(StyleOf(hwnd))) {
    case BS_AUTOCHECKBOX:
      SendMessageW(hwnd, BM_SETCHECK, state->check ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      SendMessageW(hwnd, BM_SETCHECK, (state->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroup(hwnd);
      break;
    default:
      break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

void DrawOwner(HWND hwnd, HDC dc, ButtonState* state, UINT action) {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  dis.itemAction = action;
  dis.itemState = (state->pushed ? ODS_SELECTED : 0) | (state->focused ? ODS_FOCUS : 0) |
                  (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  dis.hwndItem = hwnd;
  dis.hDC = dc;
  GetClientRect(hwnd, &dis.rcItem);
  // The parent may leave colours and objects changed; the control's DC stays ours.
  int saved = SaveDC(dc);
  ParentColors(hwnd, dc, WM_CTLCOLORBTN);
  SendMessageW(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  RestoreDC(dc, saved);
}

UINT TextFormat(DWORD style, bool push) {
  UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  switch (style & BS_CENTER) {
    case BS_LEFT:
      format |= DT_LEFT;
      break;
    case BS_RIGHT:
      format |= DT_RIGHT;
      break;
    case BS_CENTER:
      format |= DT_CENTER;
      break;
    default:
      format |= push ? DT_CENTER : DT_LEFT;
      break;
  }
  switch (style & BS_VCENTER) {
    case BS_TOP:
      format |= DT_TOP;
      break;
    case BS_BOTTOM:
      format |= DT_BOTTOM;
      break;
    default:
      format |= DT_VCENTER;
      break;
  }
  return format;
}

// Draws the label (text or image) in `rect`; with `calc`, only measures it.
RECT DrawLabel(HWND hwnd, HDC dc, ButtonState* state, RECT rect, UINT format, bool enabled) {
  DWORD style = StyleOf(hwnd);
  if ((style & (BS_ICON | BS_BITMAP)) && state->image) {
    SIZE size = ImageSize(state->image, state->imageType);
    int w = size.cx, h = size.cy;
    int x = (format & DT_CENTER) ? (rect.left + rect.right - w) / 2 : (format & DT_RIGHT) ? rect.right - w : rect.left;
    int y = (rect.top + rect.bottom - h) / 2;
    if (state->imageType == IMAGE_ICON) {
      DrawIconEx(dc, x, y, static_cast<HICON>(state->image), w, h, 0, nullptr, DI_NORMAL);
    } else {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, state->image);
      BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return RECT{x, y, x + w, y + h};
  }
  std::wstring text = WindowText(hwnd);
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(state));
  RECT measured = rect;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  int width = measured.right - measured.left, height = measured.bottom - measured.top;
  RECT bounds = rect;
  if (format & DT_CENTER)
    bounds.left = (rect.left + rect.right - width) / 2;
  else if (format & DT_RIGHT)
    bounds.left = rect.right - width;
  bounds.right = bounds.left + width;
  if (format & DT_WORDBREAK) {
    if (format & DT_VCENTER)
      bounds.top = (rect.top + rect.bottom - height) / 2;
    else if (format & DT_BOTTOM)
      bounds.top = rect.bottom - height;
    format &= ~(DT_VCENTER | DT_BOTTOM);
  } else {
    if (format & DT_VCENTER)
      bounds.top = (rect.top + rect.bottom - height) / 2;
    else if (format & DT_BOTTOM)
      bounds.top = rect.bottom - height;
  }
  bounds.bottom = bounds.top + height;
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  RECT draw = rect;
  if (format & DT_WORDBREAK) draw.top = bounds.top;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &draw, format);
  SelectObject(dc, oldFont);
  return bounds;
}

// The parent's custom draw of push buttons, check boxes and radio buttons:
// true when it asked to skip the button's own painting.
bool ParentSkipsPainting(HWND hwnd, HDC dc, ButtonState* state, const RECT& client) {
  NMCUSTOMDRAW draw{};
  draw.hdr.hwndFrom = hwnd;
  draw.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  draw.hdr.code = NM_CUSTOMDRAW;
  draw.hdc = dc;
  draw.rc = client;
  draw.uItemState = (state->pushed ? CDIS_SELECTED : 0) | (state->focused ? CDIS_FOCUS : 0) |
                    (IsWindowEnabled(hwnd) ? 0 : CDIS_DISABLED) | (state->hot ? CDIS_HOT : 0) |
                    (IsDefaultKind(Kind(StyleOf(hwnd))) ? CDIS_DEFAULT : 0);
  HWND parent = GetParent(hwnd);
  if (!parent) return false;
  for (DWORD stage : {static_cast<DWORD>(CDDS_PREERASE), static_cast<DWORD>(CDDS_PREPAINT)}) {
    draw.dwDrawStage = stage;
    int saved = SaveDC(dc);
    SelectObject(dc, ControlFont(state));
    LRESULT answer = SendMessageW(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
    RestoreDC(dc, saved);
    if (answer & CDRF_SKIPDEFAULT) return true;
  }
  return false;
}

void Paint(HWND hwnd, HDC dc) {
  auto* state = StateOf<ButtonState>(hwnd);
  if (!state) return;
  DWORD style = StyleOf(hwnd);
  UINT kind = Kind(style);
  bool enabled = IsWindowEnabled(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  if (kind == BS_OWNERDRAW) {
    DrawOwner(hwnd, dc, state, ODA_DRAWENTIRE);
    return;
  }
  if (kind != BS_GROUPBOX && ParentSkipsPainting(hwnd, dc, state, client)) return;
  bool pushLike = IsPushKind(kind) || ((style & BS_PUSHLIKE) && (IsCheckKind(kind) || IsRadioKind(kind)));
  if (pushLike) {
    HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORBTN);
    FillRect(dc, &client, brush);
    bool sunk = state->pushed || (!IsPushKind(kind) && state->check);
    DrawPushFace(hwnd, dc, client, sunk, IsDefaultKind(kind), enabled, false);
    RECT inner = client;
    InflateRect(&inner, -Scale(hwnd, 4), -Scale(hwnd, 2));
    if (sunk) OffsetRect(&inner, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawLabel(hwnd, dc, state, inner, TextFormat(style, true), enabled);
    if (state->focused) {
      RECT focus = client;
      InflateRect(&focus, -Scale(hwnd, 3), -Scale(hwnd, 3));
      DrawFocusAround(dc, focus);
    }
    return;
  }
  if (kind == BS_GROUPBOX) {
    HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, oldFont);
    RECT frame = client;
    frame.top += tm.tmHeight / 2;
    RECT edge = frame;
    DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
    std::wstring text = WindowText(hwnd);
    if (!text.empty()) {
      RECT label{client.left + Scale(hwnd, 8), client.top, client.right - Scale(hwnd, 8), client.top + tm.tmHeight};
      RECT measured = label;
      oldFont = SelectObject(dc, ControlFont(state));
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_SINGLELINE | DT_CALCRECT);
      SelectObject(dc, oldFont);
      measured.right = std::min(measured.right + Scale(hwnd, 2), label.right);
      measured.left -= Scale(hwnd, 2);
      FillRect(dc, &measured, brush);
      DrawLabel(hwnd, dc, state, label, DT_SINGLELINE | DT_LEFT | DT_TOP, enabled);
    }
    return;
  }
  // Check boxes and radio buttons: the glyph beside the label.
  HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  int box = CheckGlyphSize(hwnd, dc, IsRadioKind(kind)).cx;
  bool leftText = (style & BS_LEFTTEXT) != 0;
  RECT glyph;
  glyph.top = (client.top + client.bottom - box) / 2;
  glyph.bottom = glyph.top + box;
  glyph.left = leftText ? client.right - box : client.left;
  glyph.right = glyph.left + box;
  DrawCheckGlyph(hwnd, dc, glyph, state->check, IsRadioKind(kind), state->pushed, enabled);
  RECT label = client;
  int gap = Scale(hwnd, 4);
  if (leftText)
    label.right = glyph.left - gap;
  else
    label.left = glyph.right + gap;
  RECT drawn = DrawLabel(hwnd, dc, state, label, TextFormat(style, false), enabled);
  if (state->focused) {
    InflateRect(&drawn, 1, 1);
    IntersectRect(&drawn, &drawn, &client);
    DrawFocusAround(dc, drawn);
  }
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* state = StateOf<ButtonState>(hwnd);
  if (!state && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE:
      AttachState(hwnd, new ButtonState);
      UseClassCursor(hwnd, IDC_ARROW);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_NCDESTROY:
      DetachState(hwnd);
      return 0;
    case WM_GETDLGCODE: {
      UINT kind = Kind(StyleOf(hwnd));
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadioKind(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (IsDefaultKind(kind)) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPushKind(kind) || kind == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) Redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      Redraw(hwnd);
      return r;
    }
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return PaintWith(hwnd, msg == WM_PRINTCLIENT ? wParam : 0, [&](HDC dc) { Paint(hwnd, dc); });
    case WM_NCHITTEST:
      // A group box lets clicks through to what it surrounds.
      if (Kind(StyleOf(hwnd)) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDBLCLK: {
      UINT kind = Kind(StyleOf(hwnd));
      // The second press of a double click presses the button as the first did.
      if (IsRadioKind(kind) || kind == BS_OWNERDRAW || (StyleOf(hwnd) & BS_NOTIFY))
        NotifyParent(hwnd, BN_DOUBLECLICKED);
      [[fallthrough]];
    }
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      SetCapture(hwnd);
      state->captured = true;
      SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (!state->hot) {
        state->hot = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        Redraw(hwnd);
      }
      if (state->captured) {
        RECT client;
        GetClientRect(hwnd, &client);
        bool inside = PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (inside != state->pushed) SendMessageW(hwnd, BM_SETSTATE, inside, 0);
      }
      return 0;
    case WM_MOUSELEAVE:
      if (state->hot) {
        state->hot = false;
        Redraw(hwnd);
      }
      return 0;
    case WM_LBUTTONUP:
      if (state->captured) {
        bool clicked = state->pushed;
        state->captured = false;
        ReleaseCapture();
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        if (clicked) Click(hwnd);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (state->captured) {
        state->captured = false;
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && !state->spaceDown) {
        state->spaceDown = true;
        SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && state->spaceDown) {
        state->spaceDown = false;
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        Click(hwnd);
      }
      return 0;
    case WM_CHAR: {
      // Check boxes take + and = to check, - to clear, as on Windows.
      UINT kind = Kind(StyleOf(hwnd));
      if (kind == BS_AUTOCHECKBOX || kind == BS_AUTO3STATE) {
        UINT want = (wParam == L'+' || wParam == L'=') ? BST_CHECKED : wParam == L'-' ? BST_UNCHECKED : 99;
        if (want != 99 && want != state->check) {
          SendMessageW(hwnd, BM_SETCHECK, want, 0);
          NotifyParent(hwnd, BN_CLICKED);
        }
      }
      return 0;
    }
    case WM_SETFOCUS:
      state->focused = true;
      Redraw(hwnd);
      if (Notifies(hwnd)) NotifyParent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      state->focused = false;
      if (state->spaceDown) {
        state->spaceDown = false;
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
      }
      Redraw(hwnd);
      if (Notifies(hwnd)) NotifyParent(hwnd, BN_KILLFOCUS);
      return 0;
    case BM_GETCHECK: {
      UINT kind = Kind(StyleOf(hwnd));
      return (IsCheckKind(kind) || IsRadioKind(kind)) ? state->check : 0;
    }
    case BM_SETCHECK: {
      UINT kind = Kind(StyleOf(hwnd));
      if (!IsCheckKind(kind) && !IsRadioKind(kind)) return 0;
      UINT check = static_cast<UINT>(wParam);
      if (check == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) check = BST_CHECKED;
      if (check > BST_INDETERMINATE) check = BST_UNCHECKED;
      if (IsRadioKind(kind)) {
        // The checked radio button of a group is the one Tab stops at.
        LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        SetWindowLongW(hwnd, GWL_STYLE, check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
      }
      if (check != state->check) {
        state->check = check;
        Redraw(hwnd);
      }
      return 0;
    }
    case BM_GETSTATE:
      return state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: {
      bool pushed = wParam != 0;
      if (pushed == state->pushed) return 0;
      state->pushed = pushed;
      if (Kind(StyleOf(hwnd)) == BS_OWNERDRAW) {
        HDC dc = GetDC(hwnd);
        DrawOwner(hwnd, dc, state, ODA_SELECT);
        ReleaseDC(hwnd, dc);
      } else {
        Redraw(hwnd);
      }
      if (Notifies(hwnd)) NotifyParent(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
      return 0;
    }
    case BM_SETSTYLE: {
      LONG style = GetWindowLongW(hwnd, GWL_STYLE);
      // An owner-drawn button stays one when the dialog manager moves the default look.
      UINT next = static_cast<UINT>(wParam) & BS_TYPEMASK;
      if (Kind(static_cast<DWORD>(style)) == BS_OWNERDRAW && (next == BS_PUSHBUTTON || next == BS_DEFPUSHBUTTON))
        return 0;
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
      if (lParam) Redraw(hwnd);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) {
        SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        Click(hwnd);
      }
      return 0;
    case BM_GETIMAGE:
      return wParam == state->imageType ? reinterpret_cast<LRESULT>(state->image) : 0;
    case BM_SETIMAGE: {
      if (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON) return 0;
      HANDLE old = wParam == state->imageType ? state->image : nullptr;
      state->image = reinterpret_cast<HANDLE>(lParam);
      state->imageType = static_cast<UINT>(wParam);
      Redraw(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case BCM_SETSHIELD:
      state->shield = wParam != 0;
      Redraw(hwnd);
      return TRUE;
    case BCM_GETIDEALSIZE: {
      auto* size = reinterpret_cast<SIZE*>(lParam);
      if (!size) return FALSE;
      HDC dc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(dc, ControlFont(state));
      std::wstring text = WindowText(hwnd);
      RECT r{0, 0, 0, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
      UINT kind = Kind(StyleOf(hwnd));
      if (IsCheckKind(kind) || IsRadioKind(kind)) {
        UINT dpi = GetDpiForWindow(hwnd);
        size->cx = r.right + GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi ? dpi : 96) + Scale(hwnd, 6);
        size->cy = std::max<LONG>(r.bottom, GetSystemMetricsForDpi(SM_CYMENUCHECK, dpi ? dpi : 96));
      } else {
        size->cx = r.right + Scale(hwnd, 16);
        size->cy = r.bottom + Scale(hwnd, 10);
      }
      return TRUE;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

void RegisterButtonClass() {
  RegisterControlClass(L"Button", kButtonAtom, ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace qmv::platform::user::controls
