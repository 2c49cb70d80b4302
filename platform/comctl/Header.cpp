// The header control: columns with text, image, format and sort arrows,
// laid out left to right in their display order. Dividers are dragged to
// resize (HDN_BEGINTRACK, HDN_TRACK, HDN_ENDTRACK, with HDN_ITEMCHANGING
// and HDN_ITEMCHANGED around the change), buttons are clicked
// (HDN_ITEMCLICK), and custom draw reaches every item.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// One column, addressed by its index in m_columns, which is also the number that messages and
// notifications carry. Its place on screen is kept apart, in m_order. A new column has zero width
// and no image (-1) until Set copies in the fields named by an item's mask.
struct Column {
  int width = 0;
  std::wstring text;
  bool callback = false;
  int format = HDF_LEFT | HDF_STRING;
  LPARAM param = 0;
  int image = -1;
  HBITMAP bitmap = nullptr;
  UINT state = 0;
};

// Keeps the columns by index and a separate display order, which must stay a permutation of 0 to
// Count() - 1: inserting, deleting and reordering update both together. A button press starts
// either a divider drag (m_tracking) or a button press (m_pressed) and captures the mouse; the
// release, or the loss of the capture, ends it. Width changes from a drag go through Set, so the
// parent can refuse them there as well.
class Header : public Control {
 public:
  Header(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Header") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case HDM_GETITEMCOUNT:
        return static_cast<LRESULT>(m_columns.size());
      case HDM_INSERTITEMW:
        return Insert(static_cast<int>(wParam), reinterpret_cast<const HDITEMW*>(lParam));
      case HDM_DELETEITEM: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return FALSE;
        m_columns.erase(m_columns.begin() + index);
        std::erase(m_order, index);
        // Indexes above the deleted one move down by one. With the order {2, 0, 1}, deleting
        // column 0 leaves {2, 1}, which becomes {1, 0}.
        for (int& o : m_order)
          if (o > index) --o;
        Redraw();
        return TRUE;
      }
      case HDM_GETITEMW:
        return Get(static_cast<int>(wParam), reinterpret_cast<HDITEMW*>(lParam));
      case HDM_SETITEMW:
        return Set(static_cast<int>(wParam), reinterpret_cast<const HDITEMW*>(lParam), true);
      case HDM_GETITEMRECT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count() || !lParam) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(index);
        return TRUE;
      }
      case HDM_LAYOUT:
        return Layout(reinterpret_cast<HDLAYOUT*>(lParam));
      case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!info) return -1;
        HitTest(*info);
        return info->iItem;
      }
      case HDM_SETIMAGELIST: {
        // The header does not destroy image lists; the previous one goes back to the caller.
        HIMAGELIST previous = m_images;
        m_images = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(previous);
      }
      case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(m_images);
      case HDM_ORDERTOINDEX:
        // Turns a display position into a column index: with the order {2, 0, 1}, position 0 gives
        // 2. A position past the end comes back unchanged.
        return wParam < m_order.size() ? m_order[wParam] : static_cast<LRESULT>(wParam);
      case HDM_GETORDERARRAY: {
        if (!lParam || wParam != m_order.size()) return FALSE;
        std::copy(m_order.begin(), m_order.end(), reinterpret_cast<int*>(lParam));
        return TRUE;
      }
      case HDM_SETORDERARRAY: {
        if (!lParam || wParam != m_order.size()) return FALSE;
        auto* order = reinterpret_cast<const int*>(lParam);
        // Sorted, the new order must read 0, 1, 2 and so on. {0, 0, 2} is refused, because a
        // repeated or missing index would draw one column twice and lose another.
        std::vector<int> next(order, order + wParam), sorted = next;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i)
          if (sorted[i] != static_cast<int>(i)) return FALSE;
        m_order = next;
        Redraw();
        return TRUE;
      }
      case HDM_GETFOCUSEDITEM:
        return m_focus;
      case HDM_SETFOCUSEDITEM:
        m_focus = static_cast<int>(lParam);
        Redraw();
        return TRUE;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return ButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), msg == WM_LBUTTONDBLCLK);
      case WM_MOUSEMOVE:
        return MouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_LBUTTONUP:
        return ButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_CAPTURECHANGED:
        // Losing the capture drops a drag or press without an end or click notification.
        // ReleaseCapture sends this message too, so ButtonUp copies the index before it calls it.
        m_tracking = m_pressed = -1;
        return 0;
      case WM_MOUSELEAVE:
        if (m_hot >= 0) {
          m_hot = -1;
          Redraw();
        }
        return 0;
      case WM_SETCURSOR: {
        // WM_SETCURSOR carries no coordinates, so the position is asked for. Away from a divider
        // the base class sets the class cursor.
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(m_hwnd, &pt);
        HDHITTESTINFO info{pt, 0, -1};
        HitTest(info);
        if (info.flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
          return TRUE;
        }
        break;
      }
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    NMCUSTOMDRAW cd{};
    // The parent's answer decides what follows: whether the default drawing runs, whether items
    // are announced, and whether a final CDDS_POSTPAINT is sent.
    LRESULT pre = CustomDraw(cd, CDDS_PREPAINT, hdc, client);
    if (!(pre & CDRF_SKIPDEFAULT)) {
      // What lies right of the last column.
      RECT rest = client;
      // The rightmost column is the last in display order, not the one with the highest index.
      // Calling back() on an empty order would be undefined, hence the test.
      rest.left = Count() ? ItemRect(m_order.back()).right : 0;
      if (Theme())
        DrawThemeBackground(Theme(), hdc, HP_HEADERITEM, HIS_NORMAL, &rest, nullptr);
      else
        FillSolid(hdc, rest, GetSysColor(COLOR_BTNFACE));
      for (int index : m_order) {
        RECT r = ItemRect(index);
        const Column& c = m_columns[index];
        UINT state = (index == m_hot ? CDIS_HOT : 0) | (index == m_pressed ? CDIS_SELECTED : 0);
        LRESULT answer = (pre & CDRF_NOTIFYITEMDRAW) ? CustomDraw(cd, CDDS_ITEMPREPAINT, hdc, r, index, state, c.param)
                                                     : CDRF_DODEFAULT;
        if (!(answer & CDRF_SKIPDEFAULT)) DrawItem(hdc, index, r);
        // Sent even when the parent skipped the default drawing, as long as it asked for it.
        if (answer & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd, CDDS_ITEMPOSTPAINT, hdc, r, index, state, c.param);
      }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd, CDDS_POSTPAINT, hdc, client);
  }

 private:
  int Count() const { return static_cast<int>(m_columns.size()); }

  int RowHeight() const {
    int textHeight = TextHeight();
    return textHeight + Scale(8);
  }

  // Adds up the widths of the columns shown before this one. With widths {50, 80, 30} and the
  // order {2, 0, 1}, column 0 spans 30 to 80. An index that is not in the order gives an empty
  // rectangle.
  RECT ItemRect(int index) const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    int x = 0;
    for (int i : m_order) {
      if (i == index) return {x, 0, x + m_columns[i].width, client.bottom};
      x += m_columns[i].width;
    }
    return {0, 0, 0, 0};
  }

  LRESULT Insert(int index, const HDITEMW* item) {
    if (!item) return -1;
    index = std::clamp(index, 0, Count());
    // Makes room for the new index. Inserting at 0 into the order {1, 0} first gives {2, 1}; the
    // new column 0 then goes last, or to the position named by HDI_ORDER if that is in range.
    for (int& o : m_order)
      if (o >= index) ++o;
    m_columns.insert(m_columns.begin() + index, Column{});
    int orderAt = static_cast<int>(m_order.size());
    if ((item->mask & HDI_ORDER) && item->iOrder >= 0 && item->iOrder < orderAt) orderAt = item->iOrder;
    m_order.insert(m_order.begin() + orderAt, index);
    HDITEMW copy = *item;
    // The position is already settled, so Set must not move the column again. It also runs without
    // notifications, since this is a new column and not a change to an existing one.
    copy.mask &= ~static_cast<UINT>(HDI_ORDER);
    Set(index, &copy, false);
    return index;
  }

  BOOL Set(int index, const HDITEMW* item, bool notify) {
    if (!item || index < 0 || index >= Count()) return FALSE;
    if (notify) {
      NMHEADERW change{};
      change.iItem = index;
      change.pitem = const_cast<HDITEMW*>(item);
      // A nonzero answer from the parent vetoes the change, and the column is left as it was.
      if (Notify(HDN_ITEMCHANGINGW, &change.hdr)) return FALSE;
    }
    Column& c = m_columns[index];
    if (item->mask & HDI_WIDTH) c.width = std::max(0, item->cxy);
    if (item->mask & HDI_TEXT) {
      // LPSTR_TEXTCALLBACKW is a marker value and not a readable string, so it has to be
      // recognised before the pointer is used as text.
      c.callback = item->pszText == LPSTR_TEXTCALLBACKW;
      c.text = item->pszText && !c.callback ? item->pszText : L"";
    }
    if (item->mask & HDI_FORMAT) c.format = item->fmt;
    if (item->mask & HDI_LPARAM) c.param = item->lParam;
    if (item->mask & HDI_IMAGE) c.image = item->iImage;
    if (item->mask & HDI_BITMAP) c.bitmap = item->hbm;
    if (item->mask & HDI_STATE) c.state = item->state;
    if ((item->mask & HDI_ORDER) && item->iOrder >= 0 && item->iOrder < Count()) {
      // The position counts in the finished order, so the column is taken out first: moving column
      // 0 of {0, 1, 2} to position 2 gives {1, 2}, then {1, 2, 0}.
      std::erase(m_order, index);
      m_order.insert(m_order.begin() + item->iOrder, index);
    }
    if (notify) {
      NMHEADERW change{};
      change.iItem = index;
      change.pitem = const_cast<HDITEMW*>(item);
      Notify(HDN_ITEMCHANGEDW, &change.hdr);
    }
    Redraw();
    return TRUE;
  }

  BOOL Get(int index, HDITEMW* item) const {
    if (!item || index < 0 || index >= Count()) return FALSE;
    const Column& c = m_columns[index];
    if (item->mask & HDI_WIDTH) item->cxy = c.width;
    if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0) {
      // cchTextMax includes the terminator, which copy() does not write. With room for 4
      // characters, "Width" comes back as "Wid".
      size_t n = std::min(c.text.size(), static_cast<size_t>(item->cchTextMax - 1));
      c.text.copy(item->pszText, n);
      item->pszText[n] = 0;
    }
    if (item->mask & HDI_FORMAT) item->fmt = c.format;
    if (item->mask & HDI_LPARAM) item->lParam = c.param;
    if (item->mask & HDI_IMAGE) item->iImage = c.image;
    if (item->mask & HDI_BITMAP) item->hbm = c.bitmap;
    if (item->mask & HDI_STATE) item->state = c.state;
    if (item->mask & HDI_ORDER)
      item->iOrder = static_cast<int>(std::find(m_order.begin(), m_order.end(), index) - m_order.begin());
    return TRUE;
  }

  // Moves nothing itself: it fills in the WINDOWPOS for the caller to apply and takes the header's
  // height off the top of the caller's rectangle. With a row height of 24, a rectangle starting at
  // 0 then starts at 24. A hidden header takes no height and a filter bar doubles it.
  BOOL Layout(HDLAYOUT* layout) const {
    if (!layout || !layout->prc || !layout->pwpos) return FALSE;
    RECT& r = *layout->prc;
    int height = (Style() & HDS_HIDDEN) ? 0 : RowHeight() * ((Style() & HDS_FILTERBAR) ? 2 : 1);
    *layout->pwpos = {m_hwnd, nullptr, r.left, r.top, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE};
    r.top += height;
    return TRUE;
  }

  void HitTest(HDHITTESTINFO& info) const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    info.iItem = -1;
    info.flags = 0;
    POINT pt = info.pt;
    if (pt.y < client.top) info.flags |= HHT_ABOVE;
    if (pt.y >= client.bottom) info.flags |= HHT_BELOW;
    if (pt.x < client.left) info.flags |= HHT_TOLEFT;
    if (pt.x >= client.right) info.flags |= HHT_TORIGHT;
    // Outside the client area the flags can combine, such as above and to the left, and no item is
    // reported.
    if (info.flags) return;
    int grip = Scale(4);
    for (int i : m_order) {
      RECT r = ItemRect(i);
      // Dividers can be grabbed from both sides. With columns 0 to 100 and 100 to 200 and a grip
      // of 4, x = 98 returns column 0's divider at once. At x = 102 the loop goes on to the second
      // column, which contains the point but keeps the divider already found.
      if (!(Style() & HDS_NOSIZING) && !(m_columns[i].format & HDF_FIXEDWIDTH) && std::abs(pt.x - r.right) <= grip) {
        info.iItem = i;
        info.flags = r.right == r.left ? HHT_ONDIVOPEN : HHT_ONDIVIDER;
        // A divider belongs to the column on its left, unless one to the right starts here too.
        if (pt.x < r.right || i == m_order.back()) return;
      }
      if (pt.x >= r.left && pt.x < r.right) {
        if (info.flags & HHT_ONDIVIDER) return;
        info.iItem = i;
        info.flags = HHT_ONHEADER;
        if ((Style() & HDS_FILTERBAR) && pt.y >= client.bottom / 2) info.flags = HHT_ONFILTER;
        return;
      }
    }
    // Inside the client area but right of the last column and its grip.
    if (info.iItem < 0) info.flags = HHT_NOWHERE;
  }

  LRESULT ButtonDown(int x, int y, bool twice) {
    HDHITTESTINFO info{{x, y}, 0, -1};
    HitTest(info);
    if (info.iItem < 0) return 0;
    NMHEADERW nm{};
    nm.iItem = info.iItem;
    if (info.flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)) {
      if (twice) {
        Notify(HDN_DIVIDERDBLCLICKW, &nm.hdr);
        return 0;
      }
      HDITEMW item{};
      item.mask = HDI_WIDTH;
      item.cxy = m_columns[info.iItem].width;
      nm.pitem = &item;
      // Tracking and capture start after the parent has agreed, so a refusal leaves nothing to
      // undo.
      if (Notify(HDN_BEGINTRACKW, &nm.hdr)) return 0;  // the parent forbids resizing
      m_tracking = info.iItem;
      // The x at which the width would be zero, including the offset of the grab. A column 100
      // wide grabbed at x = 198 gives 98, so moving to x = 230 makes it 132 wide and the divider
      // does not jump to the pointer.
      m_trackStart = x - m_columns[info.iItem].width;
      SetCapture(m_hwnd);
      return 0;
    }
    if (twice) {
      Notify(HDN_ITEMDBLCLICKW, &nm.hdr);
      return 0;
    }
    // Without HDS_BUTTONS nothing is pressed, so ButtonUp sends no HDN_ITEMCLICK.
    if (Style() & HDS_BUTTONS) {
      m_pressed = info.iItem;
      SetCapture(m_hwnd);
      Redraw();
    }
    return 0;
  }

  LRESULT MouseMove(int x, int y) {
    if (m_tracking >= 0) {
      HDITEMW item{};
      item.mask = HDI_WIDTH;
      // Dragging past the column's left edge stops at zero width.
      item.cxy = std::max(0, x - m_trackStart);
      NMHEADERW nm{};
      nm.iItem = m_tracking;
      nm.pitem = &item;
      // Without HDS_FULLDRAG, or when the parent answers nonzero, the column keeps its width
      // during this move.
      if (!Notify(HDN_TRACKW, &nm.hdr) && (Style() & HDS_FULLDRAG)) Set(m_tracking, &item, true);
      return 0;
    }
    HDHITTESTINFO info{{x, y}, 0, -1};
    HitTest(info);
    int hot = (info.flags & HHT_ONHEADER) ? info.iItem : -1;
    if (hot != m_hot && (Style() & HDS_HOTTRACK || Theme())) {
      m_hot = hot;
      // A leave request is used up once it fires, so it is made again when the hot column changes.
      // Without it WM_MOUSELEAVE would not come to clear m_hot.
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hwnd, 0};
      TrackMouseEvent(&track);
      Redraw();
    }
    return 0;
  }

  LRESULT ButtonUp(int x, int y) {
    if (m_tracking >= 0) {
      int index = m_tracking;
      m_tracking = -1;
      ReleaseCapture();
      HDITEMW item{};
      item.mask = HDI_WIDTH;
      item.cxy = std::max(0, x - m_trackStart);
      NMHEADERW nm{};
      nm.iItem = index;
      nm.pitem = &item;
      Notify(HDN_ENDTRACKW, &nm.hdr);
      // The final width goes through Set, so HDN_ITEMCHANGING can still refuse it.
      Set(index, &item, true);
      return 0;
    }
    if (m_pressed >= 0) {
      int index = m_pressed;
      m_pressed = -1;
      ReleaseCapture();
      Redraw();
      RECT r = ItemRect(index);
      // Releasing the button outside the pressed column cancels the click.
      if (PtInRect(&r, POINT{x, y})) {
        NMHEADERW nm{};
        nm.iItem = index;
        Notify(HDN_ITEMCLICKW, &nm.hdr);
      }
    }
    return 0;
  }

  void DrawItem(HDC hdc, int index, const RECT& r) {
    const Column& c = m_columns[index];
    if (c.format & HDF_OWNERDRAW) {
      // An owner-drawn column gets no background, image or text from here; the parent draws the
      // whole rectangle and finds the column's lParam in itemData.
      SendDrawItem(ODT_HEADER, static_cast<UINT>(index), index == m_pressed ? ODS_SELECTED : 0, hdc, r,
                   static_cast<ULONG_PTR>(c.param));
      return;
    }
    bool sorted = (c.format & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
    int state = index == m_pressed ? HIS_PRESSED : index == m_hot ? HIS_HOT : HIS_NORMAL;
    // The sorted states follow the plain ones in the same sequence, so one offset serves for
    // normal, hot and pressed: HIS_HOT (2) becomes HIS_SORTEDHOT (5).
    if (sorted) state += HIS_SORTEDNORMAL - HIS_NORMAL;
    if (Theme()) {
      DrawThemeBackground(Theme(), hdc, HP_HEADERITEM, state, &r, nullptr);
    } else {
      FillSolid(hdc, r, GetSysColor(COLOR_BTNFACE));
      RECT edge = r;
      DrawEdge(hdc, &edge, index == m_pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    RECT text = r;
    InflateRect(&text, -Scale(6), 0);
    // The content, not the background, shifts by a pixel to look pushed in.
    if (index == m_pressed) OffsetRect(&text, 1, 1);
    if ((c.format & HDF_IMAGE) && m_images && c.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(m_images, &cx, &cy);
      // Centred vertically: a 16-pixel icon in a 24-pixel row starts 4 pixels down. The text then
      // begins after the icon and a small gap.
      ImageList_Draw(m_images, c.image, hdc, text.left, (r.top + r.bottom - cy) / 2, ILD_TRANSPARENT);
      text.left += cx + Scale(4);
    }
    if (sorted) {
      // The sort arrow sits centred above the text, as Windows 10 draws it.
      RECT arrow{(r.left + r.right) / 2 - Scale(4), r.top, (r.left + r.right) / 2 + Scale(5), r.top + Scale(5)};
      if (Theme())
        DrawThemeBackground(Theme(), hdc, HP_HEADERSORTARROW, (c.format & HDF_SORTUP) ? HSAS_SORTEDUP : HSAS_SORTEDDOWN,
                            &arrow, nullptr);
    }
    // Comes after the image and arrow, so a column without text still shows those.
    if (c.text.empty()) return;
    UINT align = (c.format & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                 : (c.format & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                              : DT_LEFT;
    // DT_NOPREFIX draws an ampersand in a title as it is, and DT_VCENTER takes effect only
    // together with DT_SINGLELINE.
    UINT format = align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (Theme()) {
      DrawThemeText(Theme(), hdc, HP_HEADERITEM, state, c.text.c_str(), -1, format, 0, &text);
    } else {
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
      DrawTextW(hdc, c.text.c_str(), -1, &text, format);
    }
  }

  std::vector<Column> m_columns;
  // Column indexes from left to right as displayed, with one entry for each column.
  std::vector<int> m_order;
  HIMAGELIST m_images = nullptr;
  // -1 stands for no column in the hot, pressed and tracking fields. m_trackStart has meaning only
  // while m_tracking is set.
  int m_hot = -1, m_pressed = -1, m_tracking = -1, m_trackStart = 0, m_focus = 0;
};

}  // namespace

// Relies on the default class style CS_DBLCLKS; without it Windows would not send the
// WM_LBUTTONDBLCLK that the double-click notifications come from.
void RegisterHeader() { RegisterControlClass(WC_HEADERW, &Make<Header>); }

}  // namespace qmv::platform::comctl
