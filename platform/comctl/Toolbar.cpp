// The toolbar: buttons with images from an image list and optional text,
// separators, check and check-group buttons, dropdown buttons (TBN_DROPDOWN)
// and hidden ones, laid out left to right. A click that ends on its button
// sends WM_COMMAND with the button's command to the parent.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

class Toolbar : public Control {
 public:
  Toolbar(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Toolbar") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case TB_BUTTONSTRUCTSIZE:
        return 0;
      case TB_ADDBUTTONSW:
        return Insert(Count(), static_cast<int>(wParam), reinterpret_cast<LPCTBBUTTON>(lParam));
      case TB_INSERTBUTTONW:
        return Insert(static_cast<int>(wParam), 1, reinterpret_cast<LPCTBBUTTON>(lParam));
      case TB_DELETEBUTTON: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return FALSE;
        m_buttons.erase(m_buttons.begin() + index);
        Changed();
        return TRUE;
      }
      case TB_BUTTONCOUNT:
        return Count();
      case TB_GETBUTTON: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count() || !lParam) return FALSE;
        *reinterpret_cast<TBBUTTON*>(lParam) = m_buttons[static_cast<size_t>(index)].button;
        return TRUE;
      }
      case TB_COMMANDTOINDEX:
        return IndexOf(static_cast<int>(wParam));
      case TB_ENABLEBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_ENABLED, LOWORD(lParam) != 0);
      case TB_CHECKBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_CHECKED, LOWORD(lParam) != 0);
      case TB_PRESSBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_PRESSED, LOWORD(lParam) != 0);
      case TB_HIDEBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_HIDDEN, LOWORD(lParam) != 0);
      case TB_INDETERMINATE:
        return Flag(static_cast<int>(wParam), TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
      case TB_ISBUTTONENABLED:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_ENABLED) != 0;
      case TB_ISBUTTONCHECKED:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_CHECKED) != 0;
      case TB_ISBUTTONPRESSED:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_PRESSED) != 0;
      case TB_ISBUTTONHIDDEN:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_HIDDEN) != 0;
      case TB_GETSTATE: {
        int index = IndexOf(static_cast<int>(wParam));
        return index < 0 ? -1 : m_buttons[static_cast<size_t>(index)].button.fsState;
      }
      case TB_SETSTATE: {
        int index = IndexOf(static_cast<int>(wParam));
        if (index < 0) return FALSE;
        m_buttons[static_cast<size_t>(index)].button.fsState = static_cast<BYTE>(LOWORD(lParam));
        Changed();
        return TRUE;
      }
      case TB_GETITEMRECT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count() || !lParam) return FALSE;
        if (m_buttons[static_cast<size_t>(index)].button.fsState & TBSTATE_HIDDEN) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = Layout()[static_cast<size_t>(index)];
        return TRUE;
      }
      case TB_GETRECT: {
        int index = IndexOf(static_cast<int>(wParam));
        if (index < 0 || !lParam) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = Layout()[static_cast<size_t>(index)];
        return TRUE;
      }
      case TB_SETIMAGELIST: {
        HIMAGELIST previous = m_images;
        m_images = reinterpret_cast<HIMAGELIST>(lParam);
        Changed();
        return reinterpret_cast<LRESULT>(previous);
      }
      case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(m_images);
      case TB_SETBUTTONSIZE:
        m_buttonSize = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        Changed();
        return TRUE;
      case TB_GETBUTTONSIZE: {
        SIZE size = ButtonSize();
        return MAKELONG(size.cx, size.cy);
      }
      case TB_SETBITMAPSIZE:
        m_bitmapSize = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        Changed();
        return TRUE;
      case TB_AUTOSIZE:
        Place();
        return 0;
      case TB_SETTOOLTIPS:
        m_tooltips = reinterpret_cast<HWND>(wParam);
        return 0;
      case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(m_tooltips);
      case TB_SETEXTENDEDSTYLE: {
        DWORD previous = m_exStyle;
        m_exStyle = static_cast<DWORD>(lParam);
        Changed();
        return previous;
      }
      case TB_GETEXTENDEDSTYLE:
        return m_exStyle;
      case TB_GETHOTITEM:
        return m_hot;
      case TB_SETHOTITEM: {
        int previous = m_hot;
        m_hot = static_cast<int>(wParam);
        Redraw();
        return previous;
      }
      case WM_SIZE:
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return ButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_LBUTTONUP:
        return ButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_MOUSEMOVE: {
        int hot = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (hot != m_hot) {
          m_hot = hot;
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hwnd, 0};
          TrackMouseEvent(&track);
          Redraw();
        }
        return 0;
      }
      case WM_MOUSELEAVE:
        m_hot = -1;
        Redraw();
        return 0;
      case WM_CAPTURECHANGED:
        m_pressed = -1;
        Redraw();
        return 0;
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    if (Style() & TBSTYLE_TRANSPARENT)
      DrawThemeParentBackground(m_hwnd, hdc, &client);
    else
      FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    NMCUSTOMDRAW cd{};
    LRESULT pre = CustomDraw(cd, CDDS_PREPAINT, hdc, client);
    if (pre & CDRF_SKIPDEFAULT) return;
    auto rects = Layout();
    for (int i = 0; i < Count(); ++i) {
      const TBBUTTON& b = m_buttons[static_cast<size_t>(i)].button;
      if (b.fsState & TBSTATE_HIDDEN) continue;
      RECT r = rects[static_cast<size_t>(i)];
      bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
      UINT state = (enabled ? 0 : CDIS_DISABLED) | ((b.fsState & TBSTATE_CHECKED) ? CDIS_CHECKED : 0) |
                   (i == m_hot ? CDIS_HOT : 0) | ((b.fsState & TBSTATE_PRESSED) || i == m_pressed ? CDIS_SELECTED : 0);
      LRESULT answer = (pre & CDRF_NOTIFYITEMDRAW)
                           ? CustomDraw(cd, CDDS_ITEMPREPAINT, hdc, r, static_cast<DWORD_PTR>(b.idCommand), state,
                                        static_cast<LPARAM>(b.dwData))
                           : CDRF_DODEFAULT;
      if (!(answer & CDRF_SKIPDEFAULT)) DrawButton(hdc, i, r);
      if (answer & CDRF_NOTIFYPOSTPAINT)
        CustomDraw(cd, CDDS_ITEMPOSTPAINT, hdc, r, static_cast<DWORD_PTR>(b.idCommand), state,
                   static_cast<LPARAM>(b.dwData));
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd, CDDS_POSTPAINT, hdc, client);
  }

 private:
  struct Button {
    TBBUTTON button;
    std::wstring text;
  };

  int Count() const { return static_cast<int>(m_buttons.size()); }
  int IndexOf(int command) const {
    for (int i = 0; i < Count(); ++i)
      if (m_buttons[static_cast<size_t>(i)].button.idCommand == command &&
          !(m_buttons[static_cast<size_t>(i)].button.fsStyle & BTNS_SEP))
        return i;
    return -1;
  }
  BYTE StateOf(int command) const {
    int index = IndexOf(command);
    return index < 0 ? 0 : m_buttons[static_cast<size_t>(index)].button.fsState;
  }
  BOOL Flag(int command, BYTE flag, bool on) {
    int index = IndexOf(command);
    if (index < 0) return FALSE;
    BYTE& state = m_buttons[static_cast<size_t>(index)].button.fsState;
    state = on ? (state | flag) : (state & ~flag);
    Changed();
    return TRUE;
  }
  void Changed() { Redraw(); }

  SIZE BitmapSize() const {
    int cx = 0, cy = 0;
    if (m_images && ImageList_GetIconSize(m_images, &cx, &cy)) return {cx, cy};
    return m_bitmapSize.cx > 0 ? m_bitmapSize : SIZE{Scale(16), Scale(15)};
  }
  bool HasText() const {
    for (const auto& b : m_buttons)
      if (!b.text.empty()) return true;
    return false;
  }
  SIZE ButtonSize() const {
    if (m_buttonSize.cx > 0) return m_buttonSize;
    SIZE image = BitmapSize();
    SIZE size{image.cx + Scale(8), image.cy + Scale(7)};
    if (HasText() && !(Style() & TBSTYLE_LIST)) size.cy += TextHeight() + Scale(2);
    return size;
  }

  std::vector<RECT> Layout() const {
    std::vector<RECT> rects;
    SIZE size = ButtonSize();
    int x = 0, y = (Style() & CCS_NODIVIDER) ? 0 : Scale(2);
    HDC dc = GetDC(m_hwnd);
    HGDIOBJ old = SelectObject(dc, Font());
    for (const auto& b : m_buttons) {
      int width = size.cx;
      if (b.button.fsStyle & BTNS_SEP)
        width = b.button.iBitmap > 0 ? b.button.iBitmap : Scale(8);
      else {
        if (!b.text.empty()) {
          SIZE text{};
          GetTextExtentPoint32W(dc, b.text.c_str(), static_cast<int>(b.text.size()), &text);
          int needed = (Style() & TBSTYLE_LIST) ? BitmapSize().cx + text.cx + Scale(14) : text.cx + Scale(12);
          if ((b.button.fsStyle & BTNS_AUTOSIZE) || needed > width) width = std::max(width, needed);
        }
        if ((b.button.fsStyle & BTNS_DROPDOWN) && (m_exStyle & TBSTYLE_EX_DRAWDDARROWS)) width += Scale(14);
      }
      if (b.button.fsState & TBSTATE_HIDDEN) width = 0;
      rects.push_back({x, y, x + width, y + size.cy});
      x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    return rects;
  }

  int HitTest(int x, int y) const {
    auto rects = Layout();
    for (int i = 0; i < Count(); ++i) {
      const TBBUTTON& b = m_buttons[static_cast<size_t>(i)].button;
      if ((b.fsStyle & BTNS_SEP) || (b.fsState & TBSTATE_HIDDEN)) continue;
      if (PtInRect(&rects[static_cast<size_t>(i)], POINT{x, y})) return i;
    }
    return -1;
  }

  LRESULT Insert(int at, int count, LPCTBBUTTON buttons) {
    if (!buttons || count <= 0) return FALSE;
    at = std::clamp(at, 0, Count());
    for (int i = 0; i < count; ++i) {
      Button b{buttons[i], L""};
      // iString is either a string's address or an index into strings the toolbar keeps (none kept here).
      if (b.button.iString && !IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(b.button.iString)) && b.button.iString != -1)
        b.text = reinterpret_cast<LPCWSTR>(b.button.iString);
      m_buttons.insert(m_buttons.begin() + at + i, b);
    }
    Changed();
    return TRUE;
  }

  void Place() {
    HWND parent = GetParent(m_hwnd);
    if (!parent || (Style() & CCS_NORESIZE)) return;
    RECT client;
    GetClientRect(parent, &client);
    int height = ButtonSize().cy + ((Style() & CCS_NODIVIDER) ? 0 : Scale(2)) + Scale(2);
    int y = (Style() & CCS_BOTTOM) == CCS_BOTTOM ? client.bottom - height : 0;
    SetWindowPos(m_hwnd, nullptr, 0, y, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  LRESULT ButtonDown(int x, int y) {
    int index = HitTest(x, y);
    if (index < 0) return 0;
    Button& b = m_buttons[static_cast<size_t>(index)];
    if (!(b.button.fsState & TBSTATE_ENABLED)) return 0;
    auto rects = Layout();
    RECT r = rects[static_cast<size_t>(index)];
    bool arrowPart = (m_exStyle & TBSTYLE_EX_DRAWDDARROWS) && x >= r.right - Scale(14);
    if ((b.button.fsStyle & BTNS_WHOLEDROPDOWN) ||
        ((b.button.fsStyle & BTNS_DROPDOWN) && (arrowPart || !(m_exStyle & TBSTYLE_EX_DRAWDDARROWS)))) {
      NMTOOLBARW nm{};
      nm.iItem = b.button.idCommand;
      nm.tbButton = b.button;
      nm.rcButton = r;
      Notify(TBN_DROPDOWN, &nm.hdr);
      return 0;
    }
    m_pressed = index;
    SetCapture(m_hwnd);
    Redraw();
    return 0;
  }

  LRESULT ButtonUp(int x, int y) {
    int index = m_pressed;
    if (index < 0) return 0;
    m_pressed = -1;
    ReleaseCapture();
    if (HitTest(x, y) == index) {
      TBBUTTON& b = m_buttons[static_cast<size_t>(index)].button;
      if (b.fsStyle & BTNS_CHECK) {
        if ((b.fsStyle & BTNS_GROUP) == BTNS_GROUP) {
          // One of the neighbouring group buttons is checked at a time.
          int first = index, last = index;
          while (first > 0 &&
                 (m_buttons[static_cast<size_t>(first - 1)].button.fsStyle & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
            --first;
          while (last + 1 < Count() &&
                 (m_buttons[static_cast<size_t>(last + 1)].button.fsStyle & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
            ++last;
          for (int i = first; i <= last; ++i) m_buttons[static_cast<size_t>(i)].button.fsState &= ~TBSTATE_CHECKED;
          b.fsState |= TBSTATE_CHECKED;
        } else {
          b.fsState ^= TBSTATE_CHECKED;
        }
      }
      SendMessageW(Parent(), WM_COMMAND, MAKEWPARAM(b.idCommand, BN_CLICKED), reinterpret_cast<LPARAM>(m_hwnd));
    }
    Redraw();
    return 0;
  }

  void DrawButton(HDC hdc, int index, RECT r) {
    const Button& button = m_buttons[static_cast<size_t>(index)];
    const TBBUTTON& b = button.button;
    if (b.fsStyle & BTNS_SEP) {
      if (Theme()) DrawThemeBackground(Theme(), hdc, TP_SEPARATOR, TS_NORMAL, &r, nullptr);
      return;
    }
    bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
    bool checked = (b.fsState & TBSTATE_CHECKED) != 0;
    bool pressed = (b.fsState & TBSTATE_PRESSED) || index == m_pressed;
    int state = !enabled         ? TS_DISABLED
                : pressed        ? TS_PRESSED
                : checked        ? (index == m_hot ? TS_HOTCHECKED : TS_CHECKED)
                : index == m_hot ? TS_HOT
                                 : TS_NORMAL;
    int part = (b.fsStyle & BTNS_DROPDOWN)
                   ? ((m_exStyle & TBSTYLE_EX_DRAWDDARROWS) ? TP_SPLITBUTTON : TP_DROPDOWNBUTTON)
                   : TP_BUTTON;
    RECT face = r;
    if (part == TP_SPLITBUTTON) face.right -= Scale(14);
    if (Theme()) {
      DrawThemeBackground(Theme(), hdc, part, state, &face, nullptr);
      if (part == TP_SPLITBUTTON) {
        RECT arrow{face.right, r.top, r.right, r.bottom};
        DrawThemeBackground(Theme(), hdc, TP_SPLITBUTTONDROPDOWN, state, &arrow, nullptr);
      }
    } else if (state != TS_NORMAL && state != TS_DISABLED) {
      DrawEdge(hdc, &face, pressed || checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    SIZE image = BitmapSize();
    bool list = (Style() & TBSTYLE_LIST) != 0;
    int ix = list ? face.left + Scale(4) : (face.left + face.right - image.cx) / 2;
    int iy = list || button.text.empty() ? (r.top + r.bottom - image.cy) / 2 : r.top + Scale(3);
    if (pressed) ++ix, ++iy;
    // A disabled button's image fades halfway into the face colour.
    if (m_images && b.iBitmap >= 0)
      ImageList_DrawEx(m_images, b.iBitmap, hdc, ix, iy, 0, 0, CLR_NONE, GetSysColor(COLOR_BTNFACE),
                       ILD_TRANSPARENT | (enabled ? 0 : ILD_BLEND50));
    if (!button.text.empty()) {
      RECT text = list ? RECT{ix + image.cx + Scale(4), r.top, face.right, r.bottom}
                       : RECT{face.left, iy + image.cy + Scale(1), face.right, r.bottom};
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      DrawTextW(hdc, button.text.c_str(), -1, &text,
                (list ? DT_LEFT | DT_VCENTER : DT_CENTER | DT_TOP) | DT_SINGLELINE | DT_END_ELLIPSIS |
                    ((b.fsStyle & BTNS_NOPREFIX) ? DT_NOPREFIX : 0));
    }
  }

  std::vector<Button> m_buttons;
  HIMAGELIST m_images = nullptr;
  HWND m_tooltips = nullptr;
  SIZE m_buttonSize{0, 0}, m_bitmapSize{0, 0};
  DWORD m_exStyle = 0;
  int m_hot = -1, m_pressed = -1;
};

}  // namespace

void RegisterToolbar() { RegisterControlClass(TOOLBARCLASSNAMEW, &Make<Toolbar>); }

}  // namespace qmv::platform::comctl
