// The tab control: a row (or rows, TCS_MULTILINE) of tabs above a display
// area. A click or an arrow key asks the parent (TCN_SELCHANGING, which may
// refuse) and then tells it (TCN_SELCHANGE). TCM_ADJUSTRECT converts between
// the window's rectangle and the display area.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// Keeps the tabs as a list with one selected index, and derives their geometry on demand rather
// than storing it. Layout measures the texts and places the tabs; painting, hit testing,
// TCM_GETITEMRECT and the row count go through it, so a changed text or padding counts from the
// next call. Clicks, keys and TCM_SETCURFOCUS lead to Select, which asks and tells the parent,
// while TCM_SETCURSEL changes the selection without a notification.
struct TabItem {
  std::wstring text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

class Tab : public Control {
 public:
  Tab(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Tab") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case TCM_GETITEMCOUNT:
        return Count();
      case TCM_INSERTITEMW: {
        auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item) return -1;
        // An index past the end appends, and a negative one inserts at the front.
        int index = std::clamp(static_cast<int>(wParam), 0, Count());
        m_items.insert(m_items.begin() + index, TabItem{});
        Set(index, item);
        // The selection stays on the same tab: with tab 2 selected, an insert at 1 makes it tab 3.
        // Count() already includes the new item.
        if (m_cur >= index && Count() > 1) ++m_cur;
        if (m_cur < 0) m_cur = 0;  // the first tab is selected
        Redraw();
        return index;
      }
      case TCM_SETITEMW:
        return Set(static_cast<int>(wParam), reinterpret_cast<const TCITEMW*>(lParam));
      case TCM_GETITEMW:
        return Get(static_cast<int>(wParam), reinterpret_cast<TCITEMW*>(lParam));
      case TCM_DELETEITEM: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return FALSE;
        m_items.erase(m_items.begin() + index);
        // Deleting the selected tab leaves nothing selected and picks no neighbour; deleting one
        // before it moves the index down to follow the tab. The parent is not notified.
        if (m_cur == index)
          m_cur = -1;
        else if (m_cur > index)
          --m_cur;
        Redraw();
        return TRUE;
      }
      case TCM_DELETEALLITEMS:
        m_items.clear();
        m_cur = -1;
        Redraw();
        return TRUE;
      case TCM_GETCURSEL:
        return m_cur;
      case TCM_SETCURSEL: {
        int previous = m_cur;
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return -1;
        m_cur = m_focus = index;
        Redraw();
        return previous;
      }
      case TCM_GETCURFOCUS:
        return m_focus;
      case TCM_SETCURFOCUS: {
        int index = static_cast<int>(wParam);
        if (index >= 0 && index < Count()) Select(index);
        return 0;
      }
      case TCM_GETITEMRECT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count() || !lParam) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = Layout()[static_cast<size_t>(index)];
        return TRUE;
      }
      case TCM_GETROWCOUNT:
        return Rows();
      case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info) return -1;
        int index = HitTest(info->pt);
        info->flags = index < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
        return index;
      }
      case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        // The two directions are exact opposites. With one row 24 high and unscaled values,
        // RowsHeight is 26, so the display area begins 28 below the window's top and 2 inside the
        // other edges.
        int top = RowsHeight() + Scale(2), side = Scale(2), bottom = Scale(2);
        if (wParam) {  // display area to window
          r->left -= side;
          r->right += side;
          r->top -= top;
          r->bottom += bottom;
        } else {
          r->left += side;
          r->right -= side;
          r->top += top;
          r->bottom -= bottom;
        }
        return 0;
      }
      case TCM_SETITEMSIZE: {
        LRESULT previous = MAKELONG(m_fixed.cx, m_fixed.cy);
        // The width counts under TCS_FIXEDWIDTH alone, whereas a positive height applies with or
        // without that style.
        m_fixed = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        Redraw();
        return previous;
      }
      case TCM_SETPADDING:
        m_padding = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        return 0;
      case TCM_SETMINTABWIDTH: {
        int previous = m_minWidth;
        m_minWidth = static_cast<int>(lParam);
        return previous;
      }
      case TCM_SETIMAGELIST: {
        HIMAGELIST previous = m_images;
        m_images = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(previous);
      }
      case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(m_images);
      case TCM_SETTOOLTIPS:
        m_tooltips = reinterpret_cast<HWND>(wParam);
        return 0;
      case TCM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(m_tooltips);
      case TCM_SETEXTENDEDSTYLE: {
        DWORD previous = m_exStyle;
        // A nonzero wParam is a mask: style 5 with mask 1 and lParam 0 becomes 4. A zero mask
        // replaces the whole style.
        m_exStyle = wParam ? (m_exStyle & ~static_cast<DWORD>(wParam)) |
                                 (static_cast<DWORD>(lParam) & static_cast<DWORD>(wParam))
                           : static_cast<DWORD>(lParam);
        return previous;
      }
      case TCM_GETEXTENDEDSTYLE:
        return m_exStyle;
      case TCM_HIGHLIGHTITEM: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return FALSE;
        if (LOWORD(lParam))
          m_items[index].state |= TCIS_HIGHLIGHTED;
        else
          m_items[index].state &= ~static_cast<DWORD>(TCIS_HIGHLIGHTED);
        Redraw();
        return TRUE;
      }
      case WM_LBUTTONDOWN: {
        int index = HitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (index >= 0) Select(index);
        if (!(Style() & TCS_FOCUSNEVER)) SetFocus(m_hwnd);
        return 0;
      }
      case WM_RBUTTONUP:
        Notify(NM_RCLICK);
        return 0;
      case WM_GETDLGCODE:
        // Without DLGC_WANTARROWS a dialog would use the arrow keys to move between controls, and
        // they would not arrive here as WM_KEYDOWN.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_KEYDOWN: {
        NMTCKEYDOWN key{};
        key.wVKey = static_cast<WORD>(wParam);
        key.flags = static_cast<UINT>(lParam);
        Notify(TCN_KEYDOWN, &key.hdr);
        if (Count() == 0) return 0;
        // Movement stops at the ends instead of wrapping. With nothing selected m_cur is -1, so
        // left and right both give 0.
        if (wParam == VK_LEFT || wParam == VK_UP) Select(std::max(0, m_cur - 1));
        if (wParam == VK_RIGHT || wParam == VK_DOWN) Select(std::min(Count() - 1, m_cur + 1));
        if (wParam == VK_HOME) Select(0);
        if (wParam == VK_END) Select(Count() - 1);
        return 0;
      }
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        Redraw();
        break;
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    // The parent can supply the brush behind the tabs, as it does for a static control, so that
    // the strip matches its own background.
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(Parent(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(m_hwnd)));
    FillRect(hdc, &client, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    RECT pane = client;
    pane.top = RowsHeight();
    if (!(Style() & TCS_BUTTONS)) {
      if (Theme())
        DrawThemeBackground(Theme(), hdc, TABP_PANE, 0, &pane, nullptr);
      else
        DrawEdge(hdc, &pane, EDGE_RAISED, BF_RECT | BF_SOFT);
    }
    auto rects = Layout();
    for (int i = 0; i < Count(); ++i) {
      RECT r = rects[static_cast<size_t>(i)];
      bool selected = i == m_cur;
      // The selected tab grows sideways and upwards and reaches one pixel further down over the
      // pane's edge, which is why the pane is drawn first.
      if (selected) InflateRect(&r, Scale(2), 0), r.top -= Scale(2), r.bottom += 1;
      if (Style() & TCS_OWNERDRAWFIXED) {
        SendDrawItem(ODT_TAB, static_cast<UINT>(i), selected ? ODS_SELECTED : 0, hdc, r,
                     static_cast<ULONG_PTR>(m_items[i].param));
        continue;
      }
      // Disabled wins over selected, and selected over highlighted.
      int state = !IsWindowEnabled(m_hwnd)                ? TIS_DISABLED
                  : selected                              ? TIS_SELECTED
                  : (m_items[i].state & TCIS_HIGHLIGHTED) ? TIS_HOT
                                                          : TIS_NORMAL;
      if (Theme())
        DrawThemeBackground(Theme(), hdc, TABP_TABITEM, state, &r, nullptr);
      else {
        FillSolid(hdc, r, GetSysColor(COLOR_3DFACE));
        DrawEdge(hdc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
      }
      RECT text = r;
      if (m_images && m_items[i].image >= 0) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(m_images, &cx, &cy);
        ImageList_Draw(m_images, m_items[i].image, hdc, text.left + Scale(6), (text.top + text.bottom - cy) / 2,
                       ILD_TRANSPARENT);
        text.left += cx + Scale(3);
      }
      UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
      if (Theme())
        DrawThemeText(Theme(), hdc, TABP_TABITEM, state, m_items[i].text.c_str(), -1, format, 0, &text);
      else {
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(hdc, m_items[i].text.c_str(), -1, &text, format);
      }
      if (selected && GetFocus() == m_hwnd) {
        RECT focus = r;
        InflateRect(&focus, -Scale(3), -Scale(3));
        DrawFocusRect(hdc, &focus);
      }
    }
  }

 private:
  int Count() const { return static_cast<int>(m_items.size()); }

  // A positive height from TCM_SETITEMSIZE replaces the measured one. Otherwise the taller of text
  // and image is padded: 16 with a padding of 3 gives 16 + Scale(8).
  int RowHeight() const {
    if (m_fixed.cy > 0) return m_fixed.cy;
    int textHeight = TextHeight();
    int icon = 0, cx = 0;
    if (m_images) ImageList_GetIconSize(m_images, &cx, &icon);
    return std::max<int>(textHeight, icon) + Scale(m_padding.cy * 2 + 2);
  }

  // The tabs' rectangles, row by row; the row of the selected tab is drawn
  // next to the display area.
  std::vector<RECT> Layout() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    std::vector<RECT> rects;
    HDC dc = GetDC(m_hwnd);
    HGDIOBJ old = SelectObject(dc, Font());
    // row counts from zero in item order; where a row ends up is settled after the loop, when the
    // number of rows is known.
    int x = Scale(2), row = 0, height = RowHeight();
    int iconWidth = 0, iconHeight = 0;
    if (m_images) ImageList_GetIconSize(m_images, &iconWidth, &iconHeight);
    for (const auto& item : m_items) {
      int width = m_fixed.cx;
      if ((Style() & TCS_FIXEDWIDTH) == 0 || width <= 0) {
        SIZE size{};
        GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
        width = size.cx + Scale(m_padding.cx * 2) + (item.image >= 0 && m_images ? iconWidth + Scale(3) : 0);
      }
      // An m_minWidth of -1 means the default of Scale(42); a value from TCM_SETMINTABWIDTH is
      // taken as pixels, and 0 removes the minimum.
      width = std::max(width, m_minWidth >= 0 ? m_minWidth : Scale(42));
      // The test of x against the left margin keeps a tab wider than the window on the row it
      // starts; wrapping it again would leave an empty row.
      if ((Style() & TCS_MULTILINE) && x + width > client.right - Scale(2) && x > Scale(2)) {
        ++row;
        x = Scale(2);
      }
      // top holds the row number for now; the second loop turns it into pixels and fills in
      // bottom.
      rects.push_back({x, row, x + width, 0});
      x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    int rows = row + 1;
    // Without a selection the last row counts as selected, so the rows keep their natural order.
    int selectedRow = m_cur >= 0 && m_cur < Count() ? rects[static_cast<size_t>(m_cur)].top : rows - 1;
    // The rows rotate and keep their cyclic order. With three rows and the selection in row 0, row
    // 0 goes to place 2, row 1 to place 0 and row 2 to place 1.
    for (auto& r : rects) {
      // Rows move so that the selected one lies at the bottom, next to the display area.
      int visualRow = (r.top - selectedRow + rows - 1 + rows) % rows;
      r.top = Scale(2) + visualRow * height;
      r.bottom = r.top + height;
    }
    return rects;
  }

  // Reads the number of rows back from the laid-out tops, so it must use the same offset and
  // height as Layout. Tops of 2, 26 and 50 with a height of 24 give 3; no tabs give 0.
  int Rows() const {
    auto rects = Layout();
    int rows = 0;
    for (const auto& r : rects) rows = std::max<int>(rows, (r.top - Scale(2)) / std::max(1, RowHeight()) + 1);
    return std::max(rows, Count() ? 1 : 0);
  }
  // The strip keeps the height of one row even without tabs.
  int RowsHeight() const { return Scale(2) + std::max(1, Rows()) * RowHeight(); }

  int HitTest(POINT pt) const {
    auto rects = Layout();
    for (int i = 0; i < Count(); ++i)
      if (PtInRect(&rects[static_cast<size_t>(i)], pt)) return i;
    return -1;
  }

  // TCN_SELCHANGING goes out while m_cur is still the old tab, so the parent can read which page
  // it is leaving; TCN_SELCHANGE follows once m_cur is the new one. Choosing the current tab sends
  // neither. The index is not checked here, so callers must pass a valid one.
  void Select(int index) {
    m_focus = index;
    if (index == m_cur) return;
    if (Notify(TCN_SELCHANGING)) return;  // the parent keeps the current page
    m_cur = index;
    Redraw();
    Notify(TCN_SELCHANGE);
  }

  BOOL Set(int index, const TCITEMW* item) {
    if (!item || index < 0 || index >= Count()) return FALSE;
    TabItem& t = m_items[index];
    // A request for text by callback is not stored; the tab keeps the text it had.
    if ((item->mask & TCIF_TEXT) && item->pszText && item->pszText != LPSTR_TEXTCALLBACKW) t.text = item->pszText;
    if (item->mask & TCIF_IMAGE) t.image = item->iImage;
    if (item->mask & TCIF_PARAM) t.param = item->lParam;
    // State bits outside dwStateMask keep their values: state 3 with mask 1 and dwState 0 becomes
    // 2.
    if (item->mask & TCIF_STATE) t.state = (t.state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
    Redraw();
    return TRUE;
  }

  BOOL Get(int index, TCITEMW* item) const {
    if (!item || index < 0 || index >= Count()) return FALSE;
    const TabItem& t = m_items[index];
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
      // Text is cut to leave room for the null: a cchTextMax of 4 turns "Files" into "Fil".
      size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
      t.text.copy(item->pszText, n);
      item->pszText[n] = 0;
    }
    if (item->mask & TCIF_IMAGE) item->iImage = t.image;
    if (item->mask & TCIF_PARAM) item->lParam = t.param;
    if (item->mask & TCIF_STATE) item->dwState = t.state & item->dwStateMask;
    return TRUE;
  }

  std::vector<TabItem> m_items;
  // Here -1 stands for no selected tab, no focused tab and the default minimum width.
  int m_cur = -1, m_focus = -1, m_minWidth = -1;
  // m_padding is kept unscaled and goes through Scale when used; m_fixed is used in pixels as
  // given.
  SIZE m_fixed{0, 0}, m_padding{6, 3};
  DWORD m_exStyle = 0;
  HIMAGELIST m_images = nullptr;
  HWND m_tooltips = nullptr;
};

}  // namespace

void RegisterTab() { RegisterControlClass(WC_TABCONTROLW, &Make<Tab>); }

}  // namespace qmv::platform::comctl
