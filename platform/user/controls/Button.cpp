// The Button class: push buttons, check boxes, radio buttons and group boxes,
// in their automatic, three-state, push-like and owner-drawn kinds.
#include <algorithm>
#include <atomic>

#include "platform/user/controls/ButtonImages.h"
#include "platform/user/controls/ControlsInternal.h"

namespace qmv::platform::user::controls {
namespace {

// One per button window, attached at WM_NCCREATE and detached at WM_NCDESTROY. The check value
// changes only in BM_SETCHECK and the pushed flag only in BM_SETSTATE, so redrawing and notifying
// stay in one place. The image handles are kept as given; the button code does not free them.
struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  // True from a mouse press until its release or the loss of capture; it tells a press that began
  // here from a stray button-up.
  bool captured = false;
  // Set while Space holds the button down, so key repeats do nothing and only a press that began
  // here clicks on release.
  bool spaceDown = false;
  bool shield = false;
  bool hot = false;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
  BUTTON_IMAGELIST imageList{};
  RECT textMargin{};
};

// The table is kept by pointer, so it must outlive its use. While it is null, image lists are
// neither measured nor drawn and buttons show their text alone.
std::atomic<const ImageListCalls*> g_imageListCalls{nullptr};

// The image list's image size; zero when there is none or nothing to draw it.
SIZE ListImageSize(const BUTTON_IMAGELIST& list) {
  const ImageListCalls* calls = g_imageListCalls.load();
  int cx = 0, cy = 0;
  if (!list.himl || !calls || !calls->size(list.himl, &cx, &cy)) return SIZE{0, 0};
  return SIZE{cx, cy};
}

// The type is a number, not a set of flags: compare the result with ==. BS_AUTORADIOBUTTON (9),
// for one, contains the bit of BS_DEFPUSHBUTTON (1).
UINT Kind(DWORD style) { return style & BS_TYPEMASK; }

bool IsCheckKind(UINT kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadioKind(UINT kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsPushKind(UINT kind) {
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_SPLITBUTTON || kind == BS_DEFSPLITBUTTON ||
         kind == BS_COMMANDLINK || kind == BS_DEFCOMMANDLINK || kind == BS_PUSHBOX;
}
// Each of these is also a push kind, so code that tells the two apart must test this first.
bool IsDefaultKind(UINT kind) {
  return kind == BS_DEFPUSHBUTTON || kind == BS_DEFSPLITBUTTON || kind == BS_DEFCOMMANDLINK;
}

// Gates the focus and highlight notifications only; BN_CLICKED goes to the parent whatever the
// style.
bool Notifies(HWND hwnd) {
  DWORD style = StyleOf(hwnd);
  return (style & BS_NOTIFY) || Kind(style) == BS_OWNERDRAW;
}

// No background erase is asked for, because Paint fills the whole client area itself.
void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The common controls' NM_CUSTOMDRAW: their header is above this library.
constexpr UINT kCustomDrawCode = 0U - 12U;

// An automatic radio button checked by the user unchecks the others of its group.
void UncheckGroup(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  HWND first = hwnd;
  // Walks back through the siblings to the one with WS_GROUP, or to the first sibling when none
  // has it. With A (group), B, C, D (group) and C clicked, this stops at A; the loop below then
  // visits A and B, skips C and ends at D.
  while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    // The first window normally carries WS_GROUP itself, so it must not end the walk.
    if (h != first && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
    if (h == hwnd) continue;
    // Going through BM_SETCHECK also takes the tab stop from the others, leaving it on the checked
    // button.
    if (ClassIs(h, L"Button") && Kind(StyleOf(h)) == BS_AUTORADIOBUTTON) SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Only the automatic kinds change their own check; for the rest the parent decides on BN_CLICKED.
// The check is set before the parent is told, so a handler that asks for it gets the new value.
void Click(HWND hwnd) {
  auto* state = StateOf<ButtonState>(hwnd);
  if (!state) return;
  switch (Kind(StyleOf(hwnd))) {
    case BS_AUTOCHECKBOX:
      SendMessageW(hwnd, BM_SETCHECK, state->check ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked (0), checked (1), indeterminate (2) and back to 0.
      SendMessageW(hwnd, BM_SETCHECK, (state->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroup(hwnd);
      break;
    default:
      break;
  }
  // This stays last: the parent may destroy the button while handling it, and the state would be
  // gone with it.
  NotifyParent(hwnd, BN_CLICKED);
}

// The structure lives on the stack, which is enough because SendMessageW returns only after the
// parent has drawn. The action tells it whether to draw everything or just a change of the pressed
// look.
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

// The visual-style state of a push button, which also picks the image of a
// list that holds one image per state (normal, hot, pressed, disabled,
// defaulted, stylus hot).
int PushState(const ButtonState* state, bool enabled, bool isDefault) {
  // The order of the tests is the precedence: a default button that is both hot and pressed gives
  // 3, and a disabled one gives 4 whatever else is set.
  if (!enabled) return 4;
  if (state->pushed) return 3;
  if (state->hot) return 2;
  if (isDefault) return 5;
  return 1;
}

// Draws the list's image for the state in `rect` as its alignment and
// margins place it; answers the part of `rect` left to the text.
RECT DrawListImage(HDC dc, const BUTTON_IMAGELIST& list, RECT rect, int pushState) {
  const ImageListCalls* calls = g_imageListCalls.load();
  SIZE size = ListImageSize(list);
  if (!calls || size.cx <= 0 || size.cy <= 0) return rect;
  const RECT& m = list.margin;
  // Starts centred between the margins on both axes; each side alignment below then replaces one
  // axis and keeps the other. For a rect from 0 to 100, a left margin of 4, no right margin and an
  // image 16 wide, x is (4 + 100 - 16) / 2 = 44.
  int x = (rect.left + m.left + rect.right - m.right - size.cx) / 2;
  int y = (rect.top + m.top + rect.bottom - m.bottom - size.cy) / 2;
  RECT text = rect;
  switch (list.uAlign) {
    case BUTTON_IMAGELIST_ALIGN_LEFT:
      x = rect.left + m.left;
      // The margin on the image's far side is the gap to the text: with left 0, margins 4 and 2
      // and a width of 16, the image is at 4 and the text starts at 22.
      text.left = x + size.cx + m.right;
      break;
    case BUTTON_IMAGELIST_ALIGN_RIGHT:
      x = rect.right - m.right - size.cx;
      text.right = x - m.left;
      break;
    case BUTTON_IMAGELIST_ALIGN_TOP:
      y = rect.top + m.top;
      text.top = y + size.cy + m.bottom;
      break;
    case BUTTON_IMAGELIST_ALIGN_BOTTOM:
      y = rect.bottom - m.bottom - size.cy;
      text.bottom = y - m.top;
      break;
    // Centred images leave the rectangle whole, so the text is drawn over the image.
    default:
      break;
  }
  int count = calls->count(list.himl);
  // States count from 1 and images from 0. A single image serves every state, and a list too short
  // for the state falls back to its first: with three images, pressed (3) takes index 2 and
  // disabled (4) takes index 0.
  int index = count > 1 && pushState - 1 < count ? pushState - 1 : 0;
  calls->draw(list.himl, index, dc, x, y, 0);
  return text;
}

UINT TextFormat(DWORD style, bool push) {
  UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value has four cases. With neither
  // bit set the kind decides: centred on a push face, left beside a glyph. BS_VCENTER combines
  // BS_TOP and BS_BOTTOM in the same way.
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

// Draws the label (text or image, the image list beside the text) in `rect`;
// answers where the text went.
RECT DrawLabel(HWND hwnd, HDC dc, ButtonState* state, RECT rect, UINT format, bool enabled, int pushState) {
  DWORD style = StyleOf(hwnd);
  // An image set with BM_SETIMAGE replaces the text, the image list and the shield altogether, but
  // only if the style asks for an image. Without a handle the label falls through to the text.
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
      // The bitmap has to leave the memory DC before that is deleted; a bitmap can be selected
      // into only one DC at a time.
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return RECT{x, y, x + w, y + h};
  }
  // The image list takes its share first; the text margin then shrinks only what is left.
  if (state->imageList.himl) rect = DrawListImage(dc, state->imageList, rect, pushState);
  const RECT& margin = state->textMargin;
  rect = RECT{rect.left + margin.left, rect.top + margin.top, rect.right - margin.right, rect.bottom - margin.bottom};
  std::wstring text = WindowText(hwnd);
  // Without text the answer is an empty rectangle at the corner, and the shield is not drawn
  // either.
  if (text.empty()) return RECT{rect.left, rect.top, rect.left, rect.top};
  // A push button that needs elevation shows the small shield before its text.
  HICON shield = nullptr;
  int shieldSize = 0, shieldGap = 0;
  if (state->shield && IsPushKind(Kind(style))) {
    const UINT dpi = GetDpiForWindow(hwnd);
    // 16 pixels at 96 DPI, so 24 with a gap of 6 at 144 DPI. An unknown DPI of 0 counts as 96.
    shieldSize = 16 * (dpi ? static_cast<int>(dpi) : 96) / 96;
    shieldGap = shieldSize / 4;
    shield = static_cast<HICON>(LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON, shieldSize, shieldSize, LR_SHARED));
    // Narrowing the text's room by the shield and gap keeps the pair centred as one. In 0 to 200
    // with a shield of 16, a gap of 4 and text 60 wide, the text starts at (20 + 200 - 60) / 2 =
    // 80 and the shield at 60, so both span 60 to 140.
    if (shield) rect.left += shieldSize + shieldGap;
  }
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(state));
  RECT measured = rect;
  // Only the width and height of this result are used; the place is worked out below from the
  // format, so the vertical flags are left out.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  int width = measured.right - measured.left, height = measured.bottom - measured.top;
  RECT bounds = rect;
  if (format & DT_CENTER)
    bounds.left = (rect.left + rect.right - width) / 2;
  else if (format & DT_RIGHT)
    bounds.left = rect.right - width;
  bounds.right = bounds.left + width;
  // DrawTextW honours DT_VCENTER and DT_BOTTOM only for a single line, so wrapped text is placed
  // by hand and the flags cleared. Text 32 high in 0 to 60 starts at 14 when centred.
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
  if (shield)
    DrawIconEx(dc, bounds.left - shieldGap - shieldSize, (bounds.top + bounds.bottom - shieldSize) / 2, shield,
               shieldSize, shieldSize, 0, nullptr, DI_NORMAL);
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  // Hides the underline of the access key without changing the text's size, so the measurement
  // above still holds.
  if (SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) format |= DT_HIDEPREFIX;
  // Drawn in the full rectangle, where the format flags align the text again; the bounds serve the
  // shield and the caller's focus rectangle.
  RECT draw = rect;
  if (format & DT_WORDBREAK) draw.top = bounds.top;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &draw, format);
  SelectObject(dc, oldFont);
  return bounds;
}

// One custom-draw stage told to the parent; its answer (0 without a parent).
LRESULT CustomDrawStage(HWND hwnd, HDC dc, DWORD stage, UINT itemState) {
  HWND parent = GetParent(hwnd);
  if (!parent) return CDRF_DODEFAULT;
  NMCUSTOMDRAW draw{};
  draw.hdr.hwndFrom = hwnd;
  draw.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  draw.hdr.code = kCustomDrawCode;
  draw.dwDrawStage = stage;
  draw.hdc = dc;
  GetClientRect(hwnd, &draw.rc);
  draw.uItemState = itemState;
  // The parent draws with the button's font and may leave the DC changed.
  int saved = SaveDC(dc);
  SelectObject(dc, ControlFont(StateOf<ButtonState>(hwnd)));
  LRESULT answer = SendMessageW(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  RestoreDC(dc, saved);
  return answer;
}

// Turns the state into the CDIS_ flags a parent expects. Paint computes them once, so all stages
// of one painting report the same state.
UINT CustomDrawState(const ButtonState* state, UINT kind, bool enabled) {
  UINT flags = 0;
  if (state->pushed) flags |= CDIS_SELECTED;
  if (state->hot) flags |= CDIS_HOT;
  if (state->focused) flags |= CDIS_FOCUS;
  if (!enabled) flags |= CDIS_DISABLED;
  if (IsDefaultKind(kind)) flags |= CDIS_DEFAULT;
  if (state->check == BST_CHECKED) flags |= CDIS_CHECKED;
  if (state->check == BST_INDETERMINATE) flags |= CDIS_INDETERMINATE;
  return flags;
}

// Owner-drawn buttons are left wholly to the parent, and group boxes skip custom draw. The others
// go through pre-erase, background and face, optional post-erase, pre-paint, label and focus, then
// optional post-paint; the order matters because a parent may draw at each stage over what is
// already there.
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
  if (kind == BS_GROUPBOX) {
    HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, oldFont);
    RECT frame = client;
    // The frame starts half a text line down, so its top edge runs through the middle of the
    // caption: with a text height of 16 it lies at 8.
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
      // Clears the etched line behind the caption, with a little room on both sides. It has to
      // come after DrawEdge and before the label.
      FillRect(dc, &measured, brush);
      DrawLabel(hwnd, dc, state, label, DT_SINGLELINE | DT_LEFT | DT_TOP, enabled, 1);
    }
    return;
  }
  // Push buttons, check boxes and radio buttons let the parent draw at each
  // stage: what it answers at the erase stage may skip the button's own
  // drawing altogether.
  UINT drawState = CustomDrawState(state, kind, enabled);
  LRESULT erase = CustomDrawStage(hwnd, dc, CDDS_PREERASE, drawState);
  // Skipping at this stage ends the painting: no background, no label and no later stage.
  if (erase & CDRF_SKIPDEFAULT) return;
  bool pushLike = IsPushKind(kind) || ((style & BS_PUSHLIKE) && (IsCheckKind(kind) || IsRadioKind(kind)));
  // A push-like check box or radio button stays sunk while checked or indeterminate; a true push
  // button sinks only while pressed.
  bool sunk = pushLike && (state->pushed || (!IsPushKind(kind) && state->check));
  int pushState = PushState(state, enabled, IsDefaultKind(kind));
  HBRUSH brush = ParentColors(hwnd, dc, pushLike ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  FillRect(dc, &client, brush);
  if (pushLike) DrawPushFace(hwnd, dc, client, sunk, IsDefaultKind(kind), enabled, state->hot);
  if (erase & CDRF_NOTIFYPOSTERASE) CustomDrawStage(hwnd, dc, CDDS_POSTERASE, drawState);
  LRESULT paint = CustomDrawStage(hwnd, dc, CDDS_PREPAINT, drawState);
  // The focus cue waits for the keyboard where the window hides it.
  bool focusCue = state->focused && !(SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
  // Skipping here leaves out the label, glyph and focus cue, but the background and face are
  // already drawn.
  if (!(paint & CDRF_SKIPDEFAULT)) {
    if (pushLike) {
      RECT inner = client;
      InflateRect(&inner, -Scale(hwnd, 4), -Scale(hwnd, 2));
      // The label moves one pixel right and down with the pressed face.
      if (sunk) OffsetRect(&inner, 1, 1);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawLabel(hwnd, dc, state, inner, TextFormat(style, true), enabled, pushState);
      if (focusCue) {
        RECT focus = client;
        InflateRect(&focus, -Scale(hwnd, 3), -Scale(hwnd, 3));
        DrawFocusAround(dc, focus);
      }
    } else {
      // Check boxes and radio buttons: the glyph beside the label.
      int box = CheckGlyphSize(hwnd, dc, IsRadioKind(kind)).cx;
      bool leftText = (style & BS_LEFTTEXT) != 0;
      RECT glyph;
      glyph.top = (client.top + client.bottom - box) / 2;
      glyph.bottom = glyph.top + box;
      // The glyph sits at the left edge, or at the right with BS_LEFTTEXT. In a client 100 wide
      // with a box of 13 and a gap of 4, the label runs from 17 to 100, or from 0 to 83 with
      // BS_LEFTTEXT.
      glyph.left = leftText ? client.right - box : client.left;
      glyph.right = glyph.left + box;
      DrawCheckGlyph(hwnd, dc, glyph, state->check, IsRadioKind(kind), state->pushed, enabled);
      RECT label = client;
      int gap = Scale(hwnd, 4);
      if (leftText)
        label.right = glyph.left - gap;
      else
        label.left = glyph.right + gap;
      RECT drawn = DrawLabel(hwnd, dc, state, label, TextFormat(style, false), enabled, pushState);
      if (focusCue) {
        InflateRect(&drawn, 1, 1);
        // The widened focus rectangle must not leave the client area when the text fills it.
        IntersectRect(&drawn, &drawn, &client);
        DrawFocusAround(dc, drawn);
      }
    }
  }
  if (paint & CDRF_NOTIFYPOSTPAINT) CustomDrawStage(hwnd, dc, CDDS_POSTPAINT, drawState);
}

// Mouse and keyboard input change the button by sending it its own BM_ messages, so a program
// sending those gets the same effects. Messages that arrive before WM_NCCREATE or after
// WM_NCDESTROY find no state and go to DefWindowProcW.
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
      // Default kinds come before push kinds, which include them; otherwise the dialog manager
      // would not learn which button Enter presses.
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
      // The default procedure stores the text first, so the repaint reads the new one.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      Redraw(hwnd);
      return r;
    }
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    case WM_UPDATEUISTATE: {
      // This updates the cue flags that Paint asks for with WM_QUERYUISTATE, so it has to come
      // before the redraw.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      Redraw(hwnd);
      return r;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased; Paint fills it, which avoids a flash between erasing and
      // drawing.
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
      // With the capture, moves and the release still arrive when the pointer has left the button.
      SetCapture(hwnd);
      state->captured = true;
      SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (!state->hot) {
        state->hot = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        // Leave tracking ends once WM_MOUSELEAVE has been sent, so it is asked for again each time
        // the button turns hot.
        TrackMouseEvent(&track);
        Redraw(hwnd);
      }
      if (state->captured) {
        RECT client;
        GetClientRect(hwnd, &client);
        bool inside = PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Dragging off the button lifts it and dragging back presses it again, so a release
        // outside does not click.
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
        // The pushed flag is read before BM_SETSTATE clears it. The captured flag is cleared
        // before ReleaseCapture, which sends WM_CAPTURECHANGED at once and would otherwise run the
        // cancelling branch below.
        bool clicked = state->pushed;
        state->captured = false;
        ReleaseCapture();
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        if (clicked) Click(hwnd);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // The capture went elsewhere during a press: the button rises without a click.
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
        // 99 stands for any other key. A key that asks for the present value does nothing, so + on
        // a checked box sends no BN_CLICKED. Click is not used here, as it would step to the next
        // value rather than set this one.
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
      // Losing the focus cancels a press by Space; the later key-up finds the flag cleared and
      // does not click.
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
      // Two-state kinds store indeterminate as checked, and values out of range become unchecked:
      // for a BS_AUTOCHECKBOX, 2 is stored as 1 and 3 as 0.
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
      // The check value (0 to 2) fills the low two bits and the flags lie above it: checked,
      // pushed and focused gives 1 + 4 + 8 = 13.
      return state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0) |
             (state->hot ? BST_HOT : 0);
    case BM_SETSTATE: {
      bool pushed = wParam != 0;
      // A repeated state neither redraws nor notifies, so the input handlers can send this message
      // without checking first.
      if (pushed == state->pushed) return 0;
      state->pushed = pushed;
      if (Kind(StyleOf(hwnd)) == BS_OWNERDRAW) {
        // An owner-drawn button shows the change at once through ODA_SELECT instead of waiting for
        // WM_PAINT.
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
      // Only the type bits are replaced; window styles, alignment and BS_NOTIFY stay as they were.
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
      if (lParam) Redraw(hwnd);
      return 0;
    }
    case BM_CLICK:
      // A disabled button ignores this. Otherwise the parent gets BN_HILITE and BN_UNHILITE, if
      // the button notifies of them, and then BN_CLICKED.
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
      // The former handle is answered only when it is of the type being set; an icon that replaces
      // a bitmap answers null.
      HANDLE old = wParam == state->imageType ? state->image : nullptr;
      state->image = reinterpret_cast<HANDLE>(lParam);
      state->imageType = static_cast<UINT>(wParam);
      Redraw(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case BCM_SETIMAGELIST: {
      auto* list = reinterpret_cast<const BUTTON_IMAGELIST*>(lParam);
      if (!list || list->uAlign > BUTTON_IMAGELIST_ALIGN_CENTER) return FALSE;
      // Copies the structure, not the list: the image list behind the handle must live as long as
      // the button draws it.
      state->imageList = *list;
      Redraw(hwnd);
      return TRUE;
    }
    case BCM_GETIMAGELIST: {
      auto* list = reinterpret_cast<BUTTON_IMAGELIST*>(lParam);
      if (!list) return FALSE;
      *list = state->imageList;
      return TRUE;
    }
    case BCM_SETTEXTMARGIN: {
      auto* margin = reinterpret_cast<const RECT*>(lParam);
      if (!margin) return FALSE;
      state->textMargin = *margin;
      Redraw(hwnd);
      return TRUE;
    }
    case BCM_GETTEXTMARGIN: {
      auto* margin = reinterpret_cast<RECT*>(lParam);
      if (!margin) return FALSE;
      *margin = state->textMargin;
      return TRUE;
    }
    case BCM_SETSHIELD:
      // The state comes in lParam; wParam must be zero.
      state->shield = lParam != 0;
      Redraw(hwnd);
      return TRUE;
    // Answers the text's size on one line plus room for the glyph or face, then the text margin,
    // then the image. With text of 50 by 16, Scale giving 16 and 10, and text margins of 2 all
    // round, a push button is 66 by 26, then 70 by 30.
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
      const RECT& tm = state->textMargin;
      size->cx += tm.left + tm.right;
      size->cy += tm.top + tm.bottom;
      // The image list's image and its margins beside, above or under the text.
      SIZE image = ListImageSize(state->imageList);
      if (image.cx > 0) {
        const RECT& m = state->imageList.margin;
        LONG w = image.cx + m.left + m.right, h = image.cy + m.top + m.bottom;
        // An image beside the text adds its width and one above or below adds its height; the
        // other dimension only grows if the image needs more. A centred image shares the text's
        // place, so neither dimension is added.
        switch (state->imageList.uAlign) {
          case BUTTON_IMAGELIST_ALIGN_LEFT:
          case BUTTON_IMAGELIST_ALIGN_RIGHT:
            size->cx += w;
            size->cy = std::max(size->cy, h + Scale(hwnd, 4));
            break;
          case BUTTON_IMAGELIST_ALIGN_TOP:
          case BUTTON_IMAGELIST_ALIGN_BOTTOM:
            size->cy += h;
            size->cx = std::max(size->cx, w + Scale(hwnd, 8));
            break;
          default:
            size->cx = std::max(size->cx, w + Scale(hwnd, 8));
            size->cy = std::max(size->cy, h + Scale(hwnd, 4));
            break;
        }
      }
      return TRUE;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

void SetButtonImageListCalls(const ImageListCalls* calls) { g_imageListCalls.store(calls); }

void RegisterButtonClass() {
  // CS_DBLCLKS makes the second press of a double click arrive as WM_LBUTTONDBLCLK, which
  // ButtonProc handles. The redraw styles repaint the whole button on a resize, as the label and
  // glyph are placed from the client size.
  RegisterControlClass(L"Button", kButtonAtom, ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace qmv::platform::user::controls
