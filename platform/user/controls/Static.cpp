// The Static class: text, icons and bitmaps, filled and framed rectangles,
// etched lines and owner-drawn statics.
#include "platform/user/controls/ControlsInternal.h"

namespace qmv::platform::user::controls {
namespace {
// Apart from the other controls' pieces, which have the same names.
namespace static_control {

// Per-window state, attached in WM_NCCREATE and detached in WM_NCDESTROY. The image handle is
// borrowed: replacing it hands the old one back to the sender of the message. imageType says how
// to measure and draw image, so the two change together in SetImage.
struct StaticState : ControlState {
  HANDLE image = nullptr;
  UINT imageType = IMAGE_ICON;
};

// The low style bits hold a number, not flags: SS_ICON is 3, which is also SS_CENTER (1) plus
// SS_RIGHT (2). Compare the masked value and never test single bits.
UINT Kind(DWORD style) { return style & SS_TYPEMASK; }

bool HasImage(UINT kind) { return kind == SS_ICON || kind == SS_BITMAP; }

// An icon or bitmap static takes its image's size unless told otherwise.
void FitToImage(HWND hwnd, const StaticState* state) {
  DWORD style = StyleOf(hwnd);
  // A null image leaves the window at its last size, so clearing an image does not shrink the
  // control.
  if ((style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) || !state->image) return;
  SIZE size = ImageSize(state->image, state->imageType);
  if (size.cx > 0 && size.cy > 0)
    SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Image and type are stored first because FitToImage reads both. The repaint is asked for
// separately, since swapping one 32x32 icon for another changes no size. The result is the
// previous handle, null the first time.
HANDLE SetImage(HWND hwnd, StaticState* state, UINT type, HANDLE image) {
  HANDLE old = state->image;
  state->image = image;
  state->imageType = type;
  FitToImage(hwnd, state);
  InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

// Turns the static style into DrawText flags in three steps: the kind sets alignment and wrapping,
// single flags add to it, and the centring and ellipsis styles then force one line. SS_CENTER with
// SS_CENTERIMAGE ends as DT_EXPANDTABS, DT_CENTER, DT_SINGLELINE and DT_VCENTER.
UINT TextFormat(DWORD style) {
  UINT format = DT_EXPANDTABS;
  switch (Kind(style)) {
    case SS_CENTER:
      format |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
      format |= DT_SINGLELINE | DT_NOCLIP;
      break;
    case SS_LEFTNOWORDWRAP:
      format |= DT_SINGLELINE;
      break;
    default:
      format |= DT_WORDBREAK;
      break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
  // DT_VCENTER works only together with DT_SINGLELINE, so word breaking has to go.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  // The ellipsis styles share a two-bit field, and SS_WORDELLIPSIS is the other two combined, so
  // the masked value is compared as a whole.
  switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS:
      format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_END_ELLIPSIS;
      break;
    case SS_PATHELLIPSIS:
      format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_PATH_ELLIPSIS;
      break;
    case SS_WORDELLIPSIS:
      format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_WORD_ELLIPSIS;
      break;
    default:
      break;
  }
  return format;
}

void Paint(HWND hwnd, HDC dc) {
  auto* state = StateOf<StaticState>(hwnd);
  DWORD style = StyleOf(hwnd);
  UINT kind = Kind(style);
  RECT client;
  GetClientRect(hwnd, &client);
  bool enabled = IsWindowEnabled(hwnd);
  // An owner-drawn static returns before any brush or text is prepared, so the parent's
  // WM_DRAWITEM handler has the whole client area to fill.
  if (kind == SS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_STATIC;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = enabled ? 0 : ODS_DISABLED;
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = client;
    // Whatever the parent selects into the DC or sets on it is undone afterwards, so its fonts and
    // colours do not leak into later drawing.
    int saved = SaveDC(dc);
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    RestoreDC(dc, saved);
    return;
  }
  switch (kind) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
      int color = kind == SS_BLACKRECT ? COLOR_WINDOWFRAME : kind == SS_GRAYRECT ? COLOR_3DSHADOW : COLOR_3DHIGHLIGHT;
      FillRect(dc, &client, GetSysColorBrush(color));
      return;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
      int color = kind == SS_BLACKFRAME ? COLOR_WINDOWFRAME : kind == SS_GRAYFRAME ? COLOR_3DSHADOW : COLOR_3DHIGHLIGHT;
      // FrameRect draws a thin border and nothing here fills the inside.
      FrameRect(dc, &client, GetSysColorBrush(color));
      return;
    }
    case SS_ETCHEDHORZ: {
      // An etched edge is a dark and a light line side by side, hence a strip two pixels thick at
      // the top, however tall the control is.
      RECT line{client.left, client.top, client.right, client.top + 2};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
      return;
    }
    case SS_ETCHEDVERT: {
      RECT line{client.left, client.top, client.left + 2, client.bottom};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
      return;
    }
    case SS_ETCHEDFRAME:
      DrawEdge(dc, &client, EDGE_ETCHED, BF_RECT);
      return;
    default:
      break;
  }
  // The kinds handled above have fixed system colours; from here on the parent is asked. This
  // comes before the text is set up because the parent may also set colours on the DC.
  HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
  if (kind != SS_SIMPLE || brush) FillRect(dc, &client, brush);
  if (HasImage(kind)) {
    if (!state->image) return;
    SIZE size = ImageSize(state->image, state->imageType);
    int x = client.left, y = client.top;
    if (style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) {
      // A 32 wide icon in a 100 wide client starts at (0 + 100 - 32) / 2 = 34. In a client 20 wide
      // it starts at -6, so both sides are cut evenly.
      x = (client.left + client.right - size.cx) / 2;
      y = (client.top + client.bottom - size.cy) / 2;
    }
    if (state->imageType == IMAGE_ICON) {
      int w = (style & SS_REALSIZECONTROL) ? client.right : size.cx;
      int h = (style & SS_REALSIZECONTROL) ? client.bottom : size.cy;
      // A real-size icon is stretched over the whole client area, so the centred position worked
      // out above is dropped.
      if (style & SS_REALSIZECONTROL) x = y = 0;
      DrawIconEx(dc, x, y, static_cast<HICON>(state->image), w, h, 0, nullptr, DI_NORMAL);
    } else {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, state->image);
      BitBlt(dc, x, y, size.cx, size.cy, mem, 0, 0, SRCCOPY);
      // The bitmap must leave the memory DC before that is deleted; a bitmap can be selected into
      // only one DC at a time.
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  std::wstring text = WindowText(hwnd);
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(state));
  SetBkMode(dc, TRANSPARENT);
  // Set after ParentColors, so grey wins over a text colour the parent chose.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  UINT format = TextFormat(style);
  // DT_HIDEPREFIX still swallows the ampersand but leaves out the underline, until the UI state
  // says that accelerators are shown.
  if (SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) format |= DT_HIDEPREFIX;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* state = StateOf<StaticState>(hwnd);
  // Some messages can arrive while no state is attached, such as WM_GETMINMAXINFO before
  // WM_NCCREATE. The cases below use state without checking it.
  if (!state && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      // The local state was read before this and is still null here, so this case must not use it.
      AttachState(hwnd, new StaticState);
      UseClassCursor(hwnd, IDC_ARROW);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      DWORD style = static_cast<DWORD>(cs->style);
      if (style & SS_SUNKEN) SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_STATICEDGE);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_CREATE: {
      // An icon or bitmap static names its image with its text, as a resource
      // of the module that created it.
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      UINT kind = Kind(StyleOf(hwnd));
      // IS_INTRESOURCE is tested before the name is read, because an ordinal is a small number in
      // a pointer's place and cannot be dereferenced.
      if (HasImage(kind) && cs->lpszName && (IS_INTRESOURCE(cs->lpszName) || *cs->lpszName)) {
        LPCWSTR name = cs->lpszName;
        std::wstring ordinal;
        // A name such as "#101" means ordinal 101.
        if (!IS_INTRESOURCE(name) && name[0] == L'#') name = MAKEINTRESOURCEW(wcstol(name + 1, nullptr, 10));
        HANDLE image = kind == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, name))
                                       : LoadImageW(cs->hInstance, name, IMAGE_BITMAP, 0, 0, 0);
        // A failed load does not stop the creation; the control just starts without an image.
        // SetImage's result can be ignored because a new state has no earlier image.
        if (image) SetImage(hwnd, state, kind == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP, image);
      }
      return 0;
    }
    case WM_NCDESTROY:
      DetachState(hwnd);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // Without SS_NOTIFY a static lets the mouse through to its parent.
      return (StyleOf(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      // The first press of a double click arrives as WM_LBUTTONDOWN, so the parent hears
      // STN_CLICKED before STN_DBLCLK.
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    case WM_UPDATEUISTATE: {
      // The default handling changes the UI state, so it runs before the repaint that queries it.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE:
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_SETTEXT: {
      // Image statics report success but keep their stored text and image; text is only a resource
      // name while the control is being created.
      if (HasImage(Kind(StyleOf(hwnd)))) return TRUE;
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      // Claims the erase as done, because Paint fills the background itself; erasing first would
      // flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT brings its target DC in wParam. For WM_PAINT that parameter is no DC, so 0
      // is passed.
      return PaintWith(hwnd, msg == WM_PRINTCLIENT ? wParam : 0, [&](HDC dc) { Paint(hwnd, dc); });
    case STM_SETICON:
      if (Kind(StyleOf(hwnd)) != SS_ICON) return 0;
      return reinterpret_cast<LRESULT>(SetImage(hwnd, state, IMAGE_ICON, reinterpret_cast<HANDLE>(wParam)));
    case STM_GETICON:
      return state->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(state->image) : 0;
    case STM_SETIMAGE: {
      UINT kind = Kind(StyleOf(hwnd));
      // Cursors are stored as IMAGE_ICON, since DrawIconEx draws both. STM_GETIMAGE makes the same
      // mapping, so a cursor can be read back under either type.
      if ((wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) && kind == SS_ICON)
        return reinterpret_cast<LRESULT>(SetImage(hwnd, state, IMAGE_ICON, reinterpret_cast<HANDLE>(lParam)));
      if (wParam == IMAGE_BITMAP && kind == SS_BITMAP)
        return reinterpret_cast<LRESULT>(SetImage(hwnd, state, IMAGE_BITMAP, reinterpret_cast<HANDLE>(lParam)));
      return 0;
    }
    case STM_GETIMAGE: {
      UINT type = wParam == IMAGE_CURSOR ? IMAGE_ICON : static_cast<UINT>(wParam);
      return type == state->imageType ? reinterpret_cast<LRESULT>(state->image) : 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace static_control
}  // namespace

void RegisterStaticClass() {
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; without it the second press would
  // be another WM_LBUTTONDOWN.
  RegisterControlClass(L"Static", kStaticAtom, static_control::StaticProc, CS_DBLCLKS | CS_PARENTDC);
}

}  // namespace qmv::platform::user::controls
