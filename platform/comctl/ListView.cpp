// The list view. Report view above all: columns kept by an embedded header,
// items with subitem texts (or text asked of the parent), images, states and
// check boxes, selection with Ctrl and Shift, keyboard focus, sorting through
// the caller's comparison, in-place label editing, owner data and owner draw,
// custom draw down to subitems, and a vertical scroll bar by rows. List, small
// icon and icon views lay the same items out in a grid.
#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"
#include "platform/comctl/ItemViews.h"
#include "platform/user/winuser_dialogs.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::comctl {

namespace {

// One row as the control stores it. With LVS_OWNERDATA rows are not stored at all: InsertItem
// refuses, texts and images are asked of the parent, and states live in m_odState.
struct LvItem {
  std::vector<std::wstring> texts;  // by subitem
  // Resized together with `texts` in SetText, so one index serves both. A subitem past the end
  // reads as empty text that is not asked of the parent.
  std::vector<bool> callback;       // text asked of the parent
  int image = I_IMAGENONE;
  LPARAM param = 0;
  // LVIS_ bits. The state image number sits in bits 12 to 15, so an unchecked box is 0x1000 and a
  // checked one 0x2000; 0 there means no state image.
  UINT state = 0;
  // Counted in widths of IconSpace, so an indent moves nothing while no small image list is set.
  int indent = 0;
};

// A column's index in m_columns is also its index in the header control; the two lists must be
// inserted into and deleted from together. The current width and display order are kept by the
// header alone and asked of it when needed.
struct LvColumn {
  int fmt = LVCFMT_LEFT;
  std::wstring text;
  // Which entry of LvItem::texts the column shows. It can differ from the column's index, so
  // drawing and hit testing translate through it.
  int subItem = 0;
  int image = -1;
  // The floor SetColumnWidth puts under a given or measured width.
  int minWidth = 0;
};

// Bits InsertItem holds back from a new row and then sets through SetState, so that m_focus and
// the notifications keep up with them.
constexpr UINT kSelectionBits = LVIS_SELECTED | LVIS_FOCUSED;

// Messages enter through Proc. Input is turned into an item by HitTest, or by KeyDown's target,
// and changes states through SetState, which notifies the parent. Painting runs from Paint through
// PaintItems and DrawItem to DrawCell. PartRect and SubItemRect are the shared source of positions
// for drawing, hit testing and editing, and depend on m_top (rows) and m_scrollX (pixels), so a
// change to either must be followed by a scroll bar update and a repaint.
class ListView : public Control {
 public:
  ListView(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"ListView") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      // The header must exist before Layout, which does nothing but clear the cached geometry
      // without one. Cases that end in `break` go on to the base class below; those that return do
      // not.
      case WM_CREATE:
        CreateHeader();
        Layout();
        break;
      case WM_SIZE:
        Layout();
        break;
      case WM_STYLECHANGED:
        Layout();
        Redraw();
        break;
      case WM_THEMECHANGED:
        m_checkBoxes.Reset();
        break;
      // The header is a child of this window, so its notifications arrive here first and not at
      // the list view's parent.
      case WM_NOTIFY:
        return HeaderNotify(reinterpret_cast<NMHDR*>(lParam));
      // Without this answer a dialog would use the arrow keys to move between its controls and
      // they would not reach KeyDown.
      case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      // The repaint is needed because the selection's colours, its visibility without
      // LVS_SHOWSELALWAYS and the focus rectangle depend on the focus.
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        Notify(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        Redraw();
        return 0;
      // The header gets the font before Layout asks it how high it wants to be; the other way
      // round the rows would start at the old header's height.
      case WM_SETFONT:
        Control::Proc(msg, wParam, lParam);
        if (m_header) SendMessageW(m_header, WM_SETFONT, wParam, lParam);
        Layout();
        return 0;
      case WM_VSCROLL:
        return VScroll(LOWORD(wParam));
      case WM_HSCROLL:
        return HScroll(LOWORD(wParam));
      // Turning the wheel forward gives a positive delta and must move towards the top, hence the
      // minus: a delta of 240 is two notches, so -6 rows.
      case WM_MOUSEWHEEL: {
        int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        ScrollRows(-notches * 3);
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return ButtonDown(msg, wParam, lParam);
      case WM_MOUSEMOVE:
        return MouseMove(wParam, lParam);
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        m_pressedItem = -1;
        return 0;
      case WM_KEYDOWN:
        return KeyDown(static_cast<UINT>(wParam));
      case WM_CHAR:
        return 0;

      case LVM_GETITEMCOUNT:
        return Count();
      // With owner data this sets the number of rows. Otherwise it is a hint that reserves memory
      // and adds no rows.
      case LVM_SETITEMCOUNT:
        if (Owner()) {
          m_odCount = std::max(0, static_cast<int>(wParam));
          // Shrinking from 100 rows to 40 drops the states kept for 40 to 99, so rows that appear
          // when the count grows again do not come back selected.
          std::erase_if(m_odState, [this](const auto& kv) { return kv.first >= m_odCount; });
          Layout();
          Redraw();
        } else {
          m_items.reserve(wParam);
        }
        return TRUE;
      case LVM_INSERTITEMW:
        return InsertItem(reinterpret_cast<const LVITEMW*>(lParam));
      case LVM_SETITEMW:
        return SetItem(reinterpret_cast<const LVITEMW*>(lParam));
      case LVM_GETITEMW:
        return GetItem(reinterpret_cast<LVITEMW*>(lParam));
      // Works on a copy with the mask forced to text, because callers of this message fill in only
      // the subitem and the text pointer; the other fields may hold anything.
      case LVM_SETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item) return FALSE;
        LVITEMW copy = *item;
        copy.mask = LVIF_TEXT;
        copy.iItem = static_cast<int>(wParam);
        return SetItem(&copy);
      }
      // Returns the number of characters copied without the terminator. With room for 4, "Hello"
      // becomes "Hel" and a null, and the answer is 3.
      case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item || !item->pszText || item->cchTextMax <= 0) return 0;
        std::wstring text = Text(static_cast<int>(wParam), item->iSubItem);
        size_t n = std::min(text.size(), static_cast<size_t>(item->cchTextMax - 1));
        text.copy(item->pszText, n);
        item->pszText[n] = 0;
        return static_cast<LRESULT>(n);
      }
      case LVM_DELETEITEM:
        return DeleteItem(static_cast<int>(wParam));
      case LVM_DELETEALLITEMS:
        return DeleteAll();
      // Index -1 means every item. Each one goes through SetState on its own, so the parent is
      // notified per changed item.
      case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item) return FALSE;
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (index == -1) {
          for (int i = 0; i < Count(); ++i) SetState(i, item->state, item->stateMask);
          return TRUE;
        }
        return SetState(index, item->state, item->stateMask);
      }
      case LVM_GETITEMSTATE:
        return State(static_cast<int>(wParam)) & static_cast<UINT>(lParam);
      case LVM_GETSELECTEDCOUNT: {
        int n = 0;
        for (int i = 0; i < Count(); ++i) n += (State(i) & LVIS_SELECTED) != 0;
        return n;
      }
      case LVM_GETNEXTITEM:
        return NextItem(static_cast<int>(static_cast<INT_PTR>(wParam)), LOWORD(lParam));
      case LVM_GETSELECTIONMARK:
        return m_mark;
      case LVM_SETSELECTIONMARK: {
        int previous = m_mark;
        m_mark = static_cast<int>(lParam);
        return previous;
      }
      case LVM_INSERTCOLUMNW:
        return InsertColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
      case LVM_SETCOLUMNW:
        return SetColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
      case LVM_GETCOLUMNW:
        return GetColumn(static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
      // The subitem number is read before the column is erased. Its texts are emptied but not
      // removed from the vectors: with subitems 0, 1 and 2, removing entry 1 would shift entry 2
      // away from the column that still refers to it by number.
      case LVM_DELETECOLUMN: {
        int col = static_cast<int>(wParam);
        if (col < 0 || col >= Columns()) return FALSE;
        SendMessageW(m_header, HDM_DELETEITEM, col, 0);
        int sub = m_columns[col].subItem;
        m_columns.erase(m_columns.begin() + col);
        for (auto& item : m_items) {
          if (sub < static_cast<int>(item.texts.size())) item.texts[sub].clear();
        }
        Redraw();
        return TRUE;
      }
      case LVM_GETCOLUMNWIDTH:
        return ColumnWidth(static_cast<int>(wParam));
      case LVM_SETCOLUMNWIDTH:
        return SetColumnWidth(static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)));
      case LVM_SETCOLUMNORDERARRAY:
        return SendMessageW(m_header, HDM_SETORDERARRAY, wParam, lParam);
      case LVM_GETCOLUMNORDERARRAY:
        return SendMessageW(m_header, HDM_GETORDERARRAY, wParam, lParam);
      case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(m_header);
      // The LVIR_ code comes in through the rectangle's `left` field, which the answer then
      // overwrites, so it has to be read first.
      case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int index = static_cast<int>(wParam);
        if (!r || index < 0 || index >= Count()) return FALSE;
        *r = PartRect(index, 0, r->left);
        return TRUE;
      }
      // Here `top` carries the subitem and `left` the LVIR_ code. The bounds of subitem 0 are
      // those of the whole row; other requests are answered within the subitem's own column.
      case LVM_GETSUBITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        int index = static_cast<int>(wParam);
        if (!r || index < 0 || index >= Count() || View() != LVS_REPORT) return FALSE;
        int sub = r->top, code = r->left;
        if (sub < 0 || sub >= std::max(1, Columns())) return FALSE;
        *r = sub == 0 && code == LVIR_BOUNDS ? PartRect(index, 0, LVIR_BOUNDS) : SubItemRect(index, sub, code);
        return TRUE;
      }
      case LVM_GETITEMPOSITION: {
        auto* pt = reinterpret_cast<POINT*>(lParam);
        int index = static_cast<int>(wParam);
        if (!pt || index < 0 || index >= Count()) return FALSE;
        RECT r = PartRect(index, 0, LVIR_BOUNDS);
        *pt = {r.left, r.top};
        return TRUE;
      }
      case LVM_HITTEST:
      case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        HitTest(*info);
        return info->iItem;
      }
      case LVM_ENSUREVISIBLE:
        EnsureVisible(static_cast<int>(wParam), lParam != 0);
        return TRUE;
      // The vertical amount is in pixels and is rounded away from zero to whole rows: with rows 20
      // high, 25 gives (25 + 19) / 20 = 2 rows and -1 gives one row up. The horizontal amount
      // stays in pixels, and Layout then moves the header along with it.
      case LVM_SCROLL:
        if (View() == LVS_REPORT) {
          int dy = static_cast<int>(lParam);
          ScrollRows(dy == 0 ? 0 : (dy + (dy > 0 ? RowHeight() - 1 : -(RowHeight() - 1))) / RowHeight());
          m_scrollX = std::clamp(m_scrollX + static_cast<int>(wParam), 0, std::max(0, TotalWidth() - ClientWidth()));
          Layout();
          Redraw();
        }
        return TRUE;
      case LVM_GETTOPINDEX:
        return View() == LVS_REPORT || View() == LVS_LIST ? m_top : 0;
      case LVM_GETCOUNTPERPAGE:
        return PerPage();
      case LVM_GETITEMSPACING: {
        bool small = wParam != 0;
        if (small || View() != LVS_ICON) return MAKELONG(GridCell().cx, RowHeight());
        return MAKELONG(GridCell().cx, GridCell().cy);
      }
      // A width of zero or less brings back the default cell, since GridCell takes the stored
      // spacing only when its width is positive; an lParam of -1 therefore resets it.
      case LVM_SETICONSPACING: {
        LRESULT previous = MAKELONG(GridCell().cx, GridCell().cy);
        m_iconSpacing = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        Redraw();
        return previous;
      }
      // UnionRect ignores an empty rectangle, so the first item replaces the zero start value
      // instead of being joined to the origin.
      case LVM_GETVIEWRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || View() == LVS_REPORT) return FALSE;
        *r = {0, 0, 0, 0};
        for (int i = 0; i < Count(); ++i) {
          RECT item = PartRect(i, 0, LVIR_BOUNDS);
          UnionRect(r, r, &item);
        }
        return TRUE;
      }
      case LVM_GETORIGIN: {
        auto* pt = reinterpret_cast<POINT*>(lParam);
        if (!pt) return FALSE;
        *pt = {0, 0};
        return View() != LVS_REPORT && View() != LVS_LIST;
      }
      case LVM_REDRAWITEMS:
      case LVM_UPDATE:
        Redraw();
        return TRUE;
      case LVM_ARRANGE:
        Redraw();
        return TRUE;
      case LVM_SORTITEMS:
        return Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), false);
      case LVM_SORTITEMSEX:
        return Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), true);
      case LVM_FINDITEMW:
        return Find(static_cast<int>(static_cast<INT_PTR>(wParam)), reinterpret_cast<const LVFINDINFOW*>(lParam));
      case LVM_GETSTRINGWIDTHW:
        return lParam ? StringWidth(reinterpret_cast<LPCWSTR>(lParam)) : 0;
      // m_images has a slot for each LVSIL_ value up to LVSIL_STATE, which the check above the
      // access relies on. Layout follows because the image height can change the row height and
      // with it the rows per page.
      case LVM_SETIMAGELIST: {
        if (wParam > LVSIL_STATE) return 0;
        HIMAGELIST previous = m_images[wParam];
        m_images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        Layout();
        Redraw();
        return reinterpret_cast<LRESULT>(previous);
      }
      case LVM_GETIMAGELIST:
        return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(m_images[wParam]) : 0;
      case LVM_SETBKCOLOR:
        m_bk = static_cast<COLORREF>(lParam);
        Redraw();
        return TRUE;
      // CLR_DEFAULT is kept as it is and resolved when asked for, so the colour follows a change
      // of the system colours.
      case LVM_GETBKCOLOR:
        return m_bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_bk;
      case LVM_SETTEXTCOLOR:
        m_text = static_cast<COLORREF>(lParam);
        Redraw();
        return TRUE;
      case LVM_GETTEXTCOLOR:
        return m_text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : m_text;
      case LVM_SETTEXTBKCOLOR:
        m_textBk = static_cast<COLORREF>(lParam);
        Redraw();
        return TRUE;
      case LVM_GETTEXTBKCOLOR:
        return m_textBk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_textBk;
      // Only bits in the mask change, and a mask of 0 stands for all of them. Passing
      // LVS_EX_GRIDLINES with value 0 removes the grid and leaves the other styles alone.
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD previous = m_exStyle;
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Existing items get state image 1, unchecked, when check boxes are turned on. DrawCell
        // skips state image 0, so without this they would show no box; items that already have a
        // state image keep it.
        if ((m_exStyle & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES))
          for (auto& item : m_items)
            if (!(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
        Layout();
        Redraw();
        return previous;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return m_exStyle;
      // The LV_VIEW_ values up to LV_VIEW_LIST equal the LVS_ type bits, so the value goes
      // straight into the style. Tile view lies beyond them and is refused with -1.
      case LVM_SETVIEW: {
        if (wParam > LV_VIEW_LIST) return -1;
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (Style() & ~LVS_TYPEMASK) | static_cast<DWORD>(wParam));
        Layout();
        Redraw();
        return 1;
      }
      case LVM_GETVIEW:
        return View();
      case LVM_SETHOTITEM: {
        int previous = m_hot;
        m_hot = static_cast<int>(wParam);
        Redraw();
        return previous;
      }
      case LVM_GETHOTITEM:
        return m_hot;
      case LVM_SETTOOLTIPS: {
        HWND previous = m_tooltips;
        m_tooltips = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
      }
      case LVM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(m_tooltips);
      case LVM_SETCALLBACKMASK:
        m_callbackMask = static_cast<UINT>(wParam);
        return TRUE;
      case LVM_GETCALLBACKMASK:
        return m_callbackMask;
      case LVM_SETSELECTEDCOLUMN:
        m_selectedColumn = static_cast<int>(wParam);
        Redraw();
        return 0;
      // One shared pixel is enough: a row partly cut off by the lower edge counts as visible.
      case LVM_ISITEMVISIBLE: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return FALSE;
        RECT r = PartRect(index, 0, LVIR_BOUNDS), client = ItemsArea(), both;
        return IntersectRect(&both, &r, &client);
      }
      case LVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(EditLabel(static_cast<int>(wParam)));
      case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(m_labelEdit.Hwnd());
      case LVM_CANCELEDITLABEL:
        EndEdit(false);
        return 0;
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    // Rows, cells and labels ask for the same few lengths again and again.
    m_geometry.clear();
    // The cache was cleared just above, so these calls measure afresh. `valid` must be set last,
    // or they would answer from the fields being filled.
    m_geometry.rowHeight = RowHeight();
    m_geometry.area = ItemsArea();
    for (int c = 0; c < Columns(); ++c) m_geometry.columns.push_back(ColumnRect(c));
    m_geometry.totalWidth = TotalWidth();
    m_geometry.clientWidth = ClientWidth();
    m_geometry.valid = true;
    PaintItems(hdc);
    // Dropped again after the frame, because outside a paint nothing would notice a changed font,
    // image list or window size.
    m_geometry.clear();
  }

 private:
  // What a paint measures once: dropped by every change of layout.
  struct Geometry {
    // While true, RowHeight, ItemsArea, ColumnRect, TotalWidth and ClientWidth answer from here.
    // If a notification sent during the paint leads to Layout, this turns false and they measure
    // again.
    bool valid = false;
    int rowHeight = 0, totalWidth = 0, clientWidth = 0;
    RECT area{};
    std::vector<RECT> columns;
    void clear() {
      valid = false;
      columns.clear();
    }
  };

  void PaintItems(HDC hdc) {
    RECT client;
    GetClientRect(m_hwnd, &client);
    COLORREF bk = m_bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_bk;
    // CLR_NONE leaves whatever is already there as the background.
    if (m_bk != CLR_NONE) FillSolid(hdc, client, bk);
    NMLVCUSTOMDRAW cd{};
    cd.clrText = TextColour();
    cd.clrTextBk = bk;
    // The parent's answer steers the rest of the frame: whether to draw at all, whether DrawItem
    // asks per item, and whether a post-paint call follows.
    LRESULT pre = CustomDraw(cd.nmcd, CDDS_PREPAINT, hdc, client);
    if (pre & CDRF_SKIPDEFAULT) return;
    RECT area = ItemsArea();
    int first = 0, last = Count() - 1;
    // The division counts whole rows, and starting from m_top adds the partly visible one: with
    // m_top 10, an area 205 high and rows of 20, rows 10 to 20 are drawn. The other views run
    // through all items and rely on the intersection test below.
    if (View() == LVS_REPORT) {
      first = m_top;
      last = std::min(Count() - 1, m_top + (area.bottom - area.top) / RowHeight());
    }
    // Tells the parent the range before its texts are asked for one by one, so it can load them
    // together. An empty list has `last` at -1 and sends no hint.
    if (Owner() && last >= first) {
      NMLVCACHEHINT hint{};
      hint.iFrom = first;
      hint.iTo = last;
      Notify(LVN_ODCACHEHINT, &hint.hdr);
    }
    // Keeps a row cut off by the area's edge from painting outside it, for instance over the
    // header.
    IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
    for (int i = first; i <= last; ++i) {
      RECT row = PartRect(i, 0, LVIR_BOUNDS);
      RECT both;
      if (!IntersectRect(&both, &row, &area)) continue;
      DrawItem(hdc, i, pre, bk);
    }
    if ((m_exStyle & LVS_EX_GRIDLINES) && View() == LVS_REPORT) DrawGrid(hdc, area);
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd.nmcd, CDDS_POSTPAINT, hdc, client);
  }

  DWORD View() const { return Style() & LVS_TYPEMASK; }
  bool Owner() const { return (Style() & LVS_OWNERDATA) != 0; }
  // The row count for both storage modes. Code that goes on to index m_items must also check
  // Owner(), since with owner data the count says nothing about that vector.
  int Count() const { return Owner() ? m_odCount : static_cast<int>(m_items.size()); }
  int Columns() const { return static_cast<int>(m_columns.size()); }
  int ClientWidth() const {
    if (m_geometry.valid) return m_geometry.clientWidth;
    RECT client;
    GetClientRect(m_hwnd, &client);
    return client.right;
  }
  COLORREF TextColour() const { return m_text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : m_text; }
  // The tallest of text, images and check box wins. If text is 16 high and Scale(4) is 4, that
  // gives 20; a 16-pixel icon asks for only 17 and changes nothing. The grid line is added last so
  // it has a pixel of its own, making 21.
  int RowHeight() const {
    if (m_geometry.valid) return m_geometry.rowHeight;
    int height = TextHeight() + Scale(4);
    int cx = 0, cy = 0;
    if (m_images[LVSIL_SMALL] && ImageList_GetIconSize(m_images[LVSIL_SMALL], &cx, &cy))
      height = std::max(height, cy + 1);
    if (m_images[LVSIL_STATE] && ImageList_GetIconSize(m_images[LVSIL_STATE], &cx, &cy))
      height = std::max(height, cy + 1);
    if (m_exStyle & LVS_EX_CHECKBOXES) height = std::max(height, Scale(13) + Scale(4));
    if (m_exStyle & LVS_EX_GRIDLINES) height += 1;
    return height;
  }

  int HeaderHeight() const {
    if (!m_header || View() != LVS_REPORT || (Style() & LVS_NOCOLUMNHEADER)) return 0;
    RECT r;
    GetWindowRect(m_header, &r);
    return r.bottom - r.top;
  }

  RECT ItemsArea() const {
    if (m_geometry.valid) return m_geometry.area;
    RECT client;
    GetClientRect(m_hwnd, &client);
    client.top += HeaderHeight();
    return client;
  }

  // Counts whole rows, so a very low window gives 0 in report view; callers that move by it raise
  // it to 1. Icon and small icon views do not scroll here and report all items as one page.
  int PerPage() const {
    RECT area = ItemsArea();
    if (View() == LVS_REPORT) return std::max(0, (area.bottom - area.top) / RowHeight());
    SIZE cell = GridCell();
    int across = std::max(1, static_cast<int>((area.right - area.left) / cell.cx));
    int down = std::max(1, static_cast<int>((area.bottom - area.top) / cell.cy));
    return View() == LVS_ICON || View() == LVS_SMALLICON ? Count() : across * down;
  }

  // The default icon cell holds the icon, gaps and two lines of text: at scale 1 with text 16
  // high, 32 + 6 + 32 + 6 = 76. In the other views a cell is as high as a report row.
  SIZE GridCell() const {
    if (View() == LVS_ICON) {
      if (m_iconSpacing.cx > 0) return m_iconSpacing;
      return {Scale(76), Scale(32) + Scale(6) + 2 * TextHeight() + Scale(6)};
    }
    return {Scale(View() == LVS_LIST ? 120 : 140), RowHeight()};
  }

  int TotalWidth() const {
    if (m_geometry.valid) return m_geometry.totalWidth;
    int width = 0;
    for (int c = 0; c < Columns(); ++c) width += ColumnWidth(c);
    return width;
  }

  // Asked of the header, which the user can resize by dragging, so no second copy can go stale. A
  // column the header does not know has width 0.
  int ColumnWidth(int col) const {
    if (View() == LVS_LIST) return GridCell().cx;
    RECT r{};
    if (!m_header || !SendMessageW(m_header, HDM_GETITEMRECT, col, reinterpret_cast<LPARAM>(&r))) return 0;
    return r.right - r.left;
  }

  void CreateHeader() {
    // The header is created hidden and without a size; Layout shows and places it. HDS_BUTTONS
    // makes the headings clickable, which is what leads to LVN_COLUMNCLICK, so LVS_NOSORTHEADER
    // leaves it out.
    DWORD style = WS_CHILD | HDS_HORZ | HDS_FULLDRAG | ((Style() & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
    m_header = CreateWindowExW(0, WC_HEADERW, L"", style, 0, 0, 0, 0, m_hwnd, nullptr, nullptr, nullptr);
  }

  // Places the header for the current view, then updates the scroll bars. That order matters: the
  // rows per page depend on the header's height. It also has to run after each change of
  // m_scrollX, as the header is scrolled by moving its window.
  void Layout() {
    m_geometry.clear();
    if (!m_header) return;
    RECT client;
    GetClientRect(m_hwnd, &client);
    bool shown = View() == LVS_REPORT && !(Style() & LVS_NOCOLUMNHEADER);
    if (shown) {
      RECT area = client;
      WINDOWPOS pos{};
      HDLAYOUT layout{&area, &pos};
      SendMessageW(m_header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
      // Of the answer to HDM_LAYOUT only the height is used. The header starts left of the window
      // by the scrolled distance and is made wide enough to reach the right edge: with a client
      // width of 300, columns of 400 and a scroll of 50 it runs from -50 for 700 pixels.
      SetWindowPos(m_header, nullptr, -m_scrollX, 0,
                   std::max<int>(client.right + m_scrollX, TotalWidth() + client.right), pos.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
      ShowWindow(m_header, SW_HIDE);
    }
    UpdateScrollBars();
  }

  void UpdateScrollBars() {
    if (Style() & LVS_NOSCROLL) return;
    if (View() != LVS_REPORT) return;
    int perPage = PerPage();
    // Pulls the view back when rows were deleted or the window grew: 100 rows at 20 per page allow
    // a top row of at most 80.
    m_top = std::clamp(m_top, 0, std::max(0, Count() - perPage));
    SCROLLINFO v{};
    v.cbSize = sizeof(v);
    v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    v.nMin = 0;
    // The range is inclusive, so 100 rows are 0 to 99. With a page of 20 the thumb then stops at
    // 80, the same limit as for m_top.
    v.nMax = std::max(0, Count() - 1);
    v.nPage = static_cast<UINT>(perPage);
    v.nPos = m_top;
    SCROLLINFO h = v;
    h.nMax = std::max(0, TotalWidth() - 1);
    h.nPage = static_cast<UINT>(ClientWidth());
    h.nPos = m_scrollX;
    // The bars are painted with the next frame, not once per inserted row:
    // filling a long list would otherwise draw them thousands of times.
    bool changed = false;
    for (auto [bar, info] : {std::pair{SB_VERT, &v}, std::pair{SB_HORZ, &h}}) {
      // Compared as the bar keeps them (a page no longer than the range, the
      // position within it), or a bar whose page exceeds its range would be
      // set again, and the frame redrawn, on every row added.
      long long range = static_cast<long long>(info->nMax) - info->nMin + 1;
      if (info->nPage > range) info->nPage = static_cast<UINT>(std::max(0LL, range));
      // For a maximum of 99 and a page of 20 this is 80. An empty list has a maximum of 0, so its
      // range is 1, the page is cut to at most 1 and the position stays 0.
      int lastPos = static_cast<int>(info->nMax - std::max<long long>(static_cast<long long>(info->nPage) - 1, 0));
      info->nPos = std::max(info->nMin, std::min(info->nPos, std::max(info->nMin, lastPos)));
      SCROLLINFO now{};
      now.cbSize = sizeof(now);
      now.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      if (GetScrollInfo(m_hwnd, bar, &now) && now.nMin == info->nMin && now.nMax == info->nMax &&
          now.nPage == info->nPage && now.nPos == info->nPos)
        continue;
      SetScrollInfo(m_hwnd, bar, info, FALSE);
      changed = true;
    }
    // RDW_FRAME repaints the scroll bars, which belong to the frame and were set above without
    // drawing. The header is a child and is left out.
    if (changed) RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN);
  }

  // Translates header events into list view behaviour. Clicks and size changes are handled here;
  // the remaining codes are passed on with the header's own structure and the parent's answer is
  // returned.
  LRESULT HeaderNotify(NMHDR* hdr) {
    if (!hdr || hdr->hwndFrom != m_header) return 0;
    switch (hdr->code) {
      case HDN_ITEMCLICKW: {
        auto* nm = reinterpret_cast<NMHEADERW*>(hdr);
        NMLISTVIEW click{};
        click.iItem = -1;
        // The parent is given the subitem number of the clicked column and not its position in the
        // header; an index outside m_columns is passed through as it is.
        click.iSubItem = nm->iItem >= 0 && nm->iItem < Columns() ? m_columns[nm->iItem].subItem : nm->iItem;
        Notify(LVN_COLUMNCLICK, &click.hdr);
        return 0;
      }
      // A changed width alters the horizontal range and the place of each column to its right,
      // during the drag as well as after it.
      case HDN_ITEMCHANGEDW:
      case HDN_TRACKW:
        Layout();
        Redraw();
        return 0;
      case HDN_DIVIDERDBLCLICKW: {
        auto* nm = reinterpret_cast<NMHEADERW*>(hdr);
        SetColumnWidth(nm->iItem, LVSCW_AUTOSIZE);
        return 0;
      }
    }
    // Everything else (custom draw, tracking) goes to our parent as Windows forwards it.
    return SendMessageW(Parent(), WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
  }

  // ---- Items ----

  UINT State(int index) const {
    // An index out of range reads as no state, so callers may pass one unchecked. With owner data
    // a row missing from the map has state 0.
    if (index < 0 || index >= Count()) return 0;
    if (Owner()) {
      auto it = m_odState.find(index);
      return it == m_odState.end() ? 0 : it->second;
    }
    return m_items[index].state;
  }

  // Stored text is returned directly. Text marked as a callback, and all text with owner data, is
  // asked of the parent on each call, so measuring or searching a long list can send one
  // notification per row.
  std::wstring Text(int index, int sub) {
    if (index < 0 || index >= Count()) return L"";
    if (!Owner()) {
      const LvItem& item = m_items[index];
      bool callback = sub < static_cast<int>(item.callback.size()) && item.callback[sub];
      if (!callback) return sub < static_cast<int>(item.texts.size()) ? item.texts[sub] : L"";
    }
    NMLVDISPINFOW info{};
    info.item.iItem = index;
    info.item.iSubItem = sub;
    info.item.lParam = Owner() ? 0 : m_items[index].param;
    std::wstring text = AskItemText(*this, LVN_GETDISPINFOW, info);
    // LVIF_DI_SETITEM in the answer means the parent wants the text remembered: it is stored and
    // the callback mark removed, so later calls no longer ask.
    if (!Owner() && (info.item.mask & LVIF_DI_SETITEM)) {
      LvItem& item = m_items[index];
      if (sub < static_cast<int>(item.callback.size())) item.callback[sub] = false;
      SetText(item, sub, text.c_str());
    }
    return text;
  }

  // The request starts at I_IMAGENONE, so a parent that does not answer gives an item without an
  // image.
  int Image(int index) {
    if (index < 0 || index >= Count()) return I_IMAGENONE;
    if (!Owner() && m_items[index].image != I_IMAGECALLBACK) return m_items[index].image;
    NMLVDISPINFOW info{};
    info.item.mask = LVIF_IMAGE;
    info.item.iItem = index;
    info.item.iImage = I_IMAGENONE;
    Notify(LVN_GETDISPINFOW, &info.hdr);
    return info.item.iImage;
  }

  // LPSTR_TEXTCALLBACKW is a marker compared by its pointer value and not a string to read. Null
  // is stored as empty text. Setting subitem 3 on an item with one text grows both vectors to 4
  // and leaves 1 and 2 empty.
  static void SetText(LvItem& item, int sub, LPCWSTR text) {
    if (sub < 0) return;
    if (static_cast<int>(item.texts.size()) <= sub) {
      item.texts.resize(sub + 1);
      item.callback.resize(sub + 1);
    }
    item.callback[sub] = text == LPSTR_TEXTCALLBACKW;
    item.texts[sub] = text && text != LPSTR_TEXTCALLBACKW ? text : L"";
  }

  LRESULT InsertItem(const LVITEMW* in) {
    // Only whole items can be inserted; the texts of other subitems are set afterwards with
    // SetItem.
    if (!in || Owner() || in->iSubItem != 0) return -1;
    LvItem item;
    if (in->mask & LVIF_TEXT) SetText(item, 0, in->pszText);
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    if (in->mask & LVIF_INDENT) item.indent = in->iIndent;
    if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask & ~static_cast<UINT>(kSelectionBits);
    if ((m_exStyle & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
    // A position past the end appends, so callers may pass a very large number: with 5 items it
    // becomes 5.
    int index = std::clamp(in->iItem, 0, Count());
    // With a sort style the requested position is ignored. The search stops at the first row that
    // belongs after the new text: inserting "b" into "a", "c" passes "a", stops at "c" and gives
    // index 1. Equal texts are passed over, so the new row goes behind them.
    if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
      bool descending = (Style() & LVS_SORTDESCENDING) != 0;
      const std::wstring& text = item.texts.empty() ? std::wstring() : item.texts[0];
      index = 0;
      while (index < Count()) {
        int cmp = CompareNoCase(m_items[index].texts.empty() ? L"" : m_items[index].texts[0], text);
        if (descending ? cmp < 0 : cmp > 0) break;
        ++index;
      }
    }
    m_items.insert(m_items.begin() + index, std::move(item));
    if (m_mark >= index) ++m_mark;
    NMLISTVIEW nm{};
    // Sent once the item is in place, so the parent can already use the index from its handler.
    nm.iItem = index;
    Notify(LVN_INSERTITEM, &nm.hdr);
    // The focus and selection bits go through the usual notifications.
    if ((in->mask & LVIF_STATE) && (in->stateMask & kSelectionBits))
      SetState(index, in->state, in->stateMask & kSelectionBits);
    UpdateScrollBars();
    // Rows from the new one downwards have moved by one, so the repaint reaches to the last row.
    RedrawRows(index, Count() - 1);
    return index;
  }

  BOOL SetItem(const LVITEMW* in) {
    if (!in || in->iItem < 0 || in->iItem >= Count()) return FALSE;
    // With owner data the state is the one thing kept here; other fields are accepted without
    // effect because the parent holds them.
    if (Owner()) {
      if (in->mask & LVIF_STATE) SetState(in->iItem, in->state, in->stateMask);
      return TRUE;
    }
    LvItem& item = m_items[in->iItem];
    if (in->mask & LVIF_TEXT) SetText(item, in->iSubItem, in->pszText);
    // Image, parameter, indent and state belong to the whole item and are taken only when subitem
    // 0 is addressed.
    if (in->iSubItem == 0) {
      if (in->mask & LVIF_IMAGE) item.image = in->iImage;
      if (in->mask & LVIF_PARAM) item.param = in->lParam;
      if (in->mask & LVIF_INDENT) item.indent = in->iIndent;
      // Comes after the other fields, so a handler of the change notification already sees the new
      // text and parameter.
      if (in->mask & LVIF_STATE) SetState(in->iItem, in->state, in->stateMask);
    }
    RedrawRows(in->iItem, in->iItem);
    return TRUE;
  }

  // Fills only the fields named in the mask. Text is copied into the caller's buffer, cut to fit
  // and always terminated there; with owner data the parameter and indent are left untouched.
  BOOL GetItem(LVITEMW* out) {
    if (!out || out->iItem < 0 || out->iItem >= Count()) return FALSE;
    if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
      std::wstring text = Text(out->iItem, out->iSubItem);
      size_t n = std::min(text.size(), static_cast<size_t>(out->cchTextMax - 1));
      text.copy(out->pszText, n);
      out->pszText[n] = 0;
    }
    if (out->mask & LVIF_STATE) out->state = State(out->iItem) & out->stateMask;
    if (Owner()) {
      if (out->mask & LVIF_IMAGE) out->iImage = Image(out->iItem);
      return TRUE;
    }
    const LvItem& item = m_items[out->iItem];
    if (out->mask & LVIF_IMAGE) out->iImage = item.image;
    if (out->mask & LVIF_PARAM) out->lParam = item.param;
    if (out->mask & LVIF_INDENT) out->iIndent = item.indent;
    return TRUE;
  }

  // Changes state bits with LVN_ITEMCHANGING (which may refuse) and LVN_ITEMCHANGED.
  BOOL SetState(int index, UINT state, UINT mask) {
    if (index < 0 || index >= Count()) return FALSE;
    UINT old = State(index);
    // Bits outside the mask keep their value: a focused item (1) given LVIS_SELECTED (2) with that
    // mask becomes 3.
    UINT next = (old & ~mask) | (state & mask);
    // With single selection the others are deselected first. The nested call clears the bit and so
    // cannot enter this branch again.
    if ((mask & LVIS_SELECTED) && (next & LVIS_SELECTED) && (Style() & LVS_SINGLESEL)) {
      for (int i = 0; i < Count(); ++i)
        if (i != index && (State(i) & LVIS_SELECTED)) SetState(i, 0, LVIS_SELECTED);
    }
    // At most one item has the focus: the old one loses the bit, with its own notifications,
    // before the new one gains it.
    if ((mask & LVIS_FOCUSED) && (next & LVIS_FOCUSED) && m_focus != index) {
      if (m_focus >= 0 && m_focus < Count() && (State(m_focus) & LVIS_FOCUSED)) SetState(m_focus, 0, LVIS_FOCUSED);
    }
    // Setting what is already set counts as success and sends nothing, so callers may repeat a
    // state without flooding the parent.
    if (next == old) return TRUE;
    NMLISTVIEW nm{};
    nm.iItem = index;
    nm.uNewState = next;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = Owner() ? 0 : m_items[index].param;
    // A nonzero answer refuses the change and leaves the item as it was. Items of an owner-data
    // list are changed without asking.
    if (!Owner() && Notify(LVN_ITEMCHANGING, &nm.hdr)) return FALSE;
    if (Owner()) {
      // Only nonzero states are kept, so the map grows with the selected or focused rows and not
      // with the length of the list.
      if (next)
        m_odState[index] = next;
      else
        m_odState.erase(index);
    } else {
      m_items[index].state = next;
    }
    // m_focus mirrors the LVIS_FOCUSED bit, and other code reads it instead of searching, so focus
    // changes have to come through here.
    if (next & LVIS_FOCUSED)
      m_focus = index;
    else if (m_focus == index)
      m_focus = -1;
    nm.hdr = {};
    Notify(LVN_ITEMCHANGED, &nm.hdr);
    Redraw();
    return TRUE;
  }

  BOOL DeleteItem(int index) {
    if (index < 0 || index >= Count()) return FALSE;
    if (Owner()) {
      // The kept states follow their rows: when row 3 is deleted, the state of row 5 moves to 4
      // and the states of rows 0 to 2 stay.
      std::map<int, UINT> shifted;
      for (auto [i, s] : m_odState)
        if (i != index) shifted[i > index ? i - 1 : i] = s;
      m_odState = shifted;
      --m_odCount;
    } else {
      NMLISTVIEW nm{};
      nm.iItem = index;
      nm.lParam = m_items[index].param;
      // Sent before the item is erased, while its index and texts can still be read; the parent
      // commonly frees what the parameter points to here.
      Notify(LVN_DELETEITEM, &nm.hdr);
      m_items.erase(m_items.begin() + index);
    }
    // The focus and the mark stay on the same item: deleting row 3 turns 7 into 6, while deleting
    // the row itself leaves -1, none.
    if (m_focus == index)
      m_focus = -1;
    else if (m_focus > index)
      --m_focus;
    if (m_mark == index)
      m_mark = -1;
    else if (m_mark > index)
      --m_mark;
    UpdateScrollBars();
    Redraw();
    return TRUE;
  }

  BOOL DeleteAll() {
    // An open edit belongs to an item about to vanish, so it is cancelled before the rows go.
    EndEdit(false);
    if (!Owner()) {
      NMLISTVIEW nm{};
      nm.iItem = -1;
      // An answer of TRUE spares the parent one LVN_DELETEITEM per item.
      bool each = !Notify(LVN_DELETEALLITEMS, &nm.hdr);
      if (each)
        for (size_t i = 0; i < m_items.size(); ++i) {
          NMLISTVIEW one{};
          // The index is 0 each time, as if rows were removed from the front one by one; the
          // parameter tells them apart. The rows themselves are cleared together after the loop.
          one.iItem = 0;
          one.lParam = m_items[i].param;
          Notify(LVN_DELETEITEM, &one.hdr);
        }
      m_items.clear();
    } else {
      m_odCount = 0;
      m_odState.clear();
    }
    m_focus = m_mark = m_hot = -1;
    m_top = 0;
    UpdateScrollBars();
    Redraw();
    return TRUE;
  }

  // The start item itself is not examined: from 4 the search goes on at 5, or at 3 backwards, and
  // -1 begins at the matching end. An item must have all the wanted bits; with none asked for, the
  // neighbour is returned. Above, previous and left all mean a lower index.
  int NextItem(int start, UINT flags) const {
    UINT want = 0;
    if (flags & LVNI_SELECTED) want |= LVIS_SELECTED;
    if (flags & LVNI_FOCUSED) want |= LVIS_FOCUSED;
    if (flags & LVNI_CUT) want |= LVIS_CUT;
    if (flags & LVNI_DROPHILITED) want |= LVIS_DROPHILITED;
    bool backwards = (flags & (LVNI_ABOVE | LVNI_PREVIOUS | LVNI_TOLEFT)) != 0;
    int step = backwards ? -1 : 1;
    int i = start < 0 ? (backwards ? Count() - 1 : 0) : start + step;
    for (; i >= 0 && i < Count(); i += step)
      if ((State(i) & want) == want) return i;
    return -1;
  }

  // ---- Columns ----

  LRESULT InsertColumn(int index, const LVCOLUMNW* in) {
    if (!in) return -1;
    index = std::clamp(index, 0, Columns());
    LvColumn column;
    // Without an explicit subitem the column shows the one numbered like its position.
    column.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : index;
    if (in->mask & LVCF_FMT) column.fmt = in->fmt;
    if (in->mask & LVCF_TEXT && in->pszText) column.text = in->pszText;
    if (in->mask & LVCF_IMAGE) column.image = in->iImage;
    if (in->mask & LVCF_MINWIDTH) column.minWidth = in->cxMin;
    // The first column is always left-aligned, as Windows keeps it.
    if (index == 0) column.fmt &= ~LVCFMT_JUSTIFYMASK;
    // Stored before the header is told, and at the same index, so that the text pointer passed
    // below points into the stored column and both lists stay parallel.
    m_columns.insert(m_columns.begin() + index, column);
    HDITEMW hd{};
    hd.mask = HDI_TEXT | HDI_FORMAT | HDI_WIDTH | HDI_LPARAM;
    hd.pszText = const_cast<LPWSTR>(m_columns[index].text.c_str());
    hd.fmt = HDF_STRING | (column.fmt & LVCFMT_JUSTIFYMASK);
    hd.cxy = (in->mask & LVCF_WIDTH) ? in->cx : Scale(60);
    hd.lParam = column.subItem;
    if (in->mask & LVCF_ORDER) {
      hd.mask |= HDI_ORDER;
      hd.iOrder = in->iOrder;
    }
    SendMessageW(m_header, HDM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&hd));
    Layout();
    Redraw();
    return index;
  }

  BOOL SetColumn(int index, const LVCOLUMNW* in) {
    if (!in || index < 0 || index >= Columns()) return FALSE;
    LvColumn& column = m_columns[index];
    HDITEMW hd{};
    if (in->mask & LVCF_FMT) {
      column.fmt = index == 0 ? (in->fmt & ~LVCFMT_JUSTIFYMASK) : in->fmt;
      // Sort arrows and other header-only bits pass through unchanged.
      HDITEMW current{};
      current.mask = HDI_FORMAT;
      SendMessageW(m_header, HDM_GETITEMW, index, reinterpret_cast<LPARAM>(&current));
      hd.mask |= HDI_FORMAT;
      // The justification values of LVCFMT_ and HDF_ are the same, so the column's bits can
      // replace the header's directly.
      hd.fmt = (current.fmt & ~HDF_JUSTIFYMASK) | (column.fmt & LVCFMT_JUSTIFYMASK);
    }
    if ((in->mask & LVCF_TEXT) && in->pszText) {
      column.text = in->pszText;
      hd.mask |= HDI_TEXT;
      hd.pszText = const_cast<LPWSTR>(column.text.c_str());
    }
    if (in->mask & LVCF_WIDTH) {
      hd.mask |= HDI_WIDTH;
      hd.cxy = in->cx;
    }
    if (in->mask & LVCF_SUBITEM) column.subItem = in->iSubItem;
    if (in->mask & LVCF_IMAGE) column.image = in->iImage;
    if (in->mask & LVCF_ORDER) {
      hd.mask |= HDI_ORDER;
      hd.iOrder = in->iOrder;
    }
    // Changing only the subitem or the image concerns this control alone and sends nothing. A new
    // width comes back as HDN_ITEMCHANGED, which does the layout.
    if (hd.mask) SendMessageW(m_header, HDM_SETITEMW, index, reinterpret_cast<LPARAM>(&hd));
    Redraw();
    return TRUE;
  }

  // Width and order are asked of the header, where the user may have changed them; the other
  // fields come from m_columns.
  BOOL GetColumn(int index, LVCOLUMNW* out) const {
    if (!out || index < 0 || index >= Columns()) return FALSE;
    const LvColumn& column = m_columns[index];
    if (out->mask & LVCF_FMT) out->fmt = column.fmt;
    if (out->mask & LVCF_WIDTH) out->cx = ColumnWidth(index);
    if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0) {
      size_t n = std::min(column.text.size(), static_cast<size_t>(out->cchTextMax - 1));
      column.text.copy(out->pszText, n);
      out->pszText[n] = 0;
    }
    if (out->mask & LVCF_SUBITEM) out->iSubItem = column.subItem;
    if (out->mask & LVCF_IMAGE) out->iImage = column.image;
    if (out->mask & LVCF_ORDER) {
      HDITEMW hd{};
      hd.mask = HDI_ORDER;
      SendMessageW(m_header, HDM_GETITEMW, index, reinterpret_cast<LPARAM>(&hd));
      out->iOrder = hd.iOrder;
    }
    if (out->mask & LVCF_MINWIDTH) out->cxMin = column.minWidth;
    return TRUE;
  }

  // Both automatic widths measure the column's text in every row, which may ask the parent for
  // each one. List view has cells of fixed width, so there the call succeeds without effect.
  BOOL SetColumnWidth(int col, int width) {
    if (View() == LVS_LIST) return TRUE;
    if (col < 0 || col >= Columns()) return FALSE;
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
      int widest = 0;
      for (int i = 0; i < Count(); ++i) widest = std::max(widest, StringWidth(Text(i, m_columns[col].subItem).c_str()));
      // The allowance matches the margin of Scale(6) that DrawCell leaves on either side of the
      // text; the first column also needs room for the icon.
      widest += Scale(12) + (col == 0 ? IconSpace() : 0);
      if (width == LVSCW_AUTOSIZE_USEHEADER) {
        widest = std::max(widest, StringWidth(m_columns[col].text.c_str()) + Scale(12));
        // The last column is stretched to the window's edge: with a client width of 500 and 300
        // taken by the others it gets at least 200.
        if (col == Columns() - 1) {
          int others = TotalWidth() - ColumnWidth(col);
          widest = std::max(widest, ClientWidth() - others);
        }
      }
      width = widest;
    }
    HDITEMW hd{};
    hd.mask = HDI_WIDTH;
    hd.cxy = std::max(width, m_columns[col].minWidth);
    SendMessageW(m_header, HDM_SETITEMW, col, reinterpret_cast<LPARAM>(&hd));
    Layout();
    Redraw();
    return TRUE;
  }

  int StringWidth(LPCWSTR text) const {
    HDC dc = GetDC(m_hwnd);
    // Text must be measured in the control's own font, since a fresh device context holds the
    // system one. The old font is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, Font());
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    return size.cx;
  }

  // ---- Geometry ----

  int StateSpace() const {
    // Room for the box and a margin of about Scale(3) on each side, the offset at which DrawCell
    // places it. Check boxes take precedence over the size of a state image.
    if (m_exStyle & LVS_EX_CHECKBOXES) return Scale(13) + Scale(6);
    int cx = 0, cy = 0;
    if (m_images[LVSIL_STATE] && ImageList_GetIconSize(m_images[LVSIL_STATE], &cx, &cy)) return cx + Scale(2);
    return 0;
  }
  int IconSpace() const {
    int cx = 0, cy = 0;
    if (m_images[LVSIL_SMALL] && ImageList_GetIconSize(m_images[LVSIL_SMALL], &cx, &cy)) return cx + Scale(2);
    return 0;
  }

  // The rectangle of column `col` (by its index) in client coordinates.
  RECT ColumnRect(int col) const {
    if (m_geometry.valid && col >= 0 && col < static_cast<int>(m_geometry.columns.size()))
      return m_geometry.columns[static_cast<size_t>(col)];
    RECT r{};
    SendMessageW(m_header, HDM_GETITEMRECT, col, reinterpret_cast<LPARAM>(&r));
    // The header answers in its own coordinates, and its window starts at -m_scrollX. The top and
    // bottom are the heading's; callers use only left and right or set the other two themselves.
    OffsetRect(&r, -m_scrollX, 0);
    return r;
  }

  // The rectangle of an item or one of its parts in client coordinates, in whichever view is
  // active. It is not clipped: a row scrolled out gives a rectangle outside ItemsArea, which
  // callers test for.
  RECT PartRect(int index, int sub, int code) const {
    RECT area = ItemsArea();
    DWORD view = View();
    if (view == LVS_REPORT) {
      // With a header 24 high, rows of 20 and m_top 10, row 12 starts at 24 + 2 * 20 = 64.
      int top = area.top + (index - m_top) * RowHeight();
      // A list without columns still shows its items, so its rows take the width of the window.
      int width = std::max(TotalWidth(), Columns() ? 0 : ClientWidth());
      RECT row{-m_scrollX, top, -m_scrollX + width, top + RowHeight()};
      if (code == LVIR_BOUNDS) return row;
      return SubItemRect(index, sub, code);
    }
    SIZE cell = GridCell();
    int across = std::max(1, static_cast<int>((area.right - area.left) / cell.cx));
    int down = std::max(1, static_cast<int>((area.bottom - area.top) / cell.cy));
    int col, line;
    if (view == LVS_LIST) {
      col = index / down - m_top;
      line = index % down;
    } else {
      col = index % across;
      line = index / across;
    }
    RECT bounds{area.left + col * cell.cx, area.top + line * cell.cy, area.left + (col + 1) * cell.cx,
                area.top + (line + 1) * cell.cy};
    if (code == LVIR_BOUNDS) return bounds;
    if (view == LVS_ICON) {
      int icon = Scale(32);
      // Centred in the cell: in one 76 wide, a 32-pixel icon runs from 22 to 54. The label takes
      // the rest below, and the selection covers both.
      RECT iconRect{(bounds.left + bounds.right - icon) / 2, bounds.top + Scale(2),
                    (bounds.left + bounds.right + icon) / 2, bounds.top + Scale(2) + icon};
      if (code == LVIR_ICON) return iconRect;
      RECT label{bounds.left, iconRect.bottom + Scale(2), bounds.right, bounds.bottom};
      if (code == LVIR_LABEL) return label;
      UnionRect(&label, &label, &iconRect);
      return label;
    }
    // From left to right: state image, icon, label. The state image has no code of its own and is
    // found as the StateSpace left of the icon.
    RECT icon{bounds.left + StateSpace(), bounds.top, bounds.left + StateSpace() + IconSpace(), bounds.bottom};
    if (code == LVIR_ICON) return icon;
    RECT label{icon.right, bounds.top, bounds.right, bounds.bottom};
    if (code == LVIR_LABEL) return label;
    return {icon.left, bounds.top, label.right, bounds.bottom};
  }

  // Falls back to the number itself when no column shows the subitem, which keeps an ordinary
  // numbering working and otherwise leaves it to the header to answer for that index.
  int ColumnOfSub(int sub) const {
    for (int c = 0; c < Columns(); ++c)
      if (m_columns[c].subItem == sub) return c;
    return sub;
  }

  RECT SubItemRect(int index, int sub, int code) const {
    RECT area = ItemsArea();
    int top = area.top + (index - m_top) * RowHeight();
    RECT cell = ColumnRect(ColumnOfSub(sub));
    cell.top = top;
    cell.bottom = top + RowHeight();
    // Cells after the first have neither state image nor indent, so label and bounds are the full
    // cell. The icon part has no width unless LVS_EX_SUBITEMIMAGES is set.
    if (sub != 0) {
      if (code == LVIR_ICON) {
        int space = (m_exStyle & LVS_EX_SUBITEMIMAGES) ? IconSpace() : 0;
        return {cell.left, cell.top, cell.left + space, cell.bottom};
      }
      return cell;
    }
    // From left to right in the cell: indent, state image, icon, label. An indent of 2 with an
    // IconSpace of 18 moves the parts 36 pixels to the right.
    int indent = Owner() || index >= static_cast<int>(m_items.size()) ? 0 : m_items[index].indent * IconSpace();
    RECT icon{cell.left + indent + StateSpace(), cell.top, cell.left + indent + StateSpace() + IconSpace(),
              cell.bottom};
    if (code == LVIR_ICON) return icon;
    RECT label{icon.right, cell.top, cell.right, cell.bottom};
    if (code == LVIR_LABEL) return label;
    return {icon.left, cell.top, cell.right, cell.bottom};  // LVIR_SELECTBOUNDS
  }

  void HitTest(LVHITTESTINFO& info) const {
    info.iItem = -1;
    info.iSubItem = 0;
    info.flags = 0;
    RECT area = ItemsArea();
    POINT pt = info.pt;
    // Outside the area these flags can combine, for example above and to the left at a corner, and
    // the item stays -1.
    if (pt.y < area.top) info.flags |= LVHT_ABOVE;
    if (pt.y >= area.bottom) info.flags |= LVHT_BELOW;
    if (pt.x < area.left) info.flags |= LVHT_TOLEFT;
    if (pt.x >= area.right) info.flags |= LVHT_TORIGHT;
    if (info.flags) return;
    for (int i = 0; i < Count(); ++i) {
      // Rows outside the page are skipped before anything is measured. The upper bound is
      // inclusive so that the partly visible last row can be hit.
      if (View() == LVS_REPORT && (i < m_top || i > m_top + PerPage())) continue;
      RECT bounds = PartRect(i, 0, LVIR_BOUNDS);
      if (!PtInRect(&bounds, pt)) continue;
      if (View() == LVS_REPORT) {
        // Columns are compared by where they stand on screen, so the result is right after the
        // user has reordered them; the answer is the subitem number.
        for (int c = 0; c < Columns(); ++c) {
          RECT cell = ColumnRect(c);
          if (pt.x >= cell.left && pt.x < cell.right) info.iSubItem = m_columns[c].subItem;
        }
        RECT label = SubItemRect(i, 0, LVIR_LABEL), icon = SubItemRect(i, 0, LVIR_ICON);
        RECT state{icon.left - StateSpace(), icon.top, icon.left, icon.bottom};
        if (StateSpace() && PtInRect(&state, pt))
          info.flags = LVHT_ONITEMSTATEICON;
        else if (PtInRect(&icon, pt))
          info.flags = LVHT_ONITEMICON;
        else if (PtInRect(&label, pt) || (m_exStyle & LVS_EX_FULLROWSELECT) || info.iSubItem != 0)
          info.flags = LVHT_ONITEMLABEL;
        else
          info.flags = LVHT_ONITEMLABEL;
      } else {
        RECT icon = PartRect(i, 0, LVIR_ICON);
        RECT state{icon.left - StateSpace(), icon.top, icon.left, icon.bottom};
        info.flags = StateSpace() && PtInRect(&state, pt) ? LVHT_ONITEMSTATEICON
                     : PtInRect(&icon, pt)                ? LVHT_ONITEMICON
                                                          : LVHT_ONITEMLABEL;
      }
      info.iItem = i;
      return;
    }
    info.flags = LVHT_NOWHERE;
  }

  void EnsureVisible(int index, bool partialOk) {
    if (index < 0 || index >= Count() || View() != LVS_REPORT) return;
    int perPage = std::max(1, PerPage());
    (void)partialOk;
    // Moves no further than needed: an item above becomes the top row, one below becomes the last
    // whole row. With 10 per page and the top at 0, item 15 makes the top 6 and shows 6 to 15; an
    // item already on the page moves nothing.
    if (index < m_top)
      m_top = index;
    else if (index >= m_top + perPage)
      m_top = index - perPage + 1;
    UpdateScrollBars();
    Redraw();
  }

  // Scrolls by whole rows and stops at both ends. If the position does not change, nothing is
  // repainted, so holding a key or turning the wheel at the end costs nothing.
  void ScrollRows(int rows) {
    if (View() != LVS_REPORT || rows == 0) return;
    int before = m_top;
    m_top = std::clamp(m_top + rows, 0, std::max(0, Count() - PerPage()));
    if (m_top != before) {
      UpdateScrollBars();
      RedrawRows(m_top, Count() - 1);
    }
  }

  // Repaints what shows of the rows first to last. In report view a row off
  // the page paints nothing and the header above the rows stays as it is:
  // filling a long list or paging through it then draws each page once.
  void RedrawRows(int first, int last) {
    if (View() != LVS_REPORT) {
      Redraw();
      return;
    }
    RECT area = ItemsArea();
    // Rows are at least a pixel high: a bound that needs no font measured.
    int lastShown = m_top + std::max(0, static_cast<int>(area.bottom - area.top));
    // Otherwise the whole area is repainted and not just the given rows, since an insertion or a
    // scroll shifts those below.
    if (last < m_top || first > lastShown) return;
    InvalidateRect(m_hwnd, &area, TRUE);
  }

  LRESULT VScroll(int code) {
    ScrollRows(ScrollDelta(m_hwnd, SB_VERT, code, m_top, 1, PerPage(), Count()));
    return 0;
  }

  LRESULT HScroll(int code) {
    // Works in pixels, unlike the vertical bar. Layout is called when the position changed because
    // the header has to move with the cells and the bar has to take the new position.
    int before = m_scrollX;
    m_scrollX += ScrollDelta(m_hwnd, SB_HORZ, code, m_scrollX, Scale(30), ClientWidth(), TotalWidth());
    m_scrollX = std::clamp(m_scrollX, 0, std::max(0, TotalWidth() - ClientWidth()));
    if (m_scrollX != before) {
      Layout();
      Redraw();
    }
    return 0;
  }

  // ---- Input ----

  void SelectOnly(int index) {
    // Others are cleared first, and only where needed, so unselected rows cause no notifications.
    // An index of -1 deselects everything and leaves the focus where it is.
    for (int i = 0; i < Count(); ++i)
      if (i != index && (State(i) & LVIS_SELECTED)) SetState(i, 0, LVIS_SELECTED);
    if (index >= 0) SetState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  void SelectRange(int from, int to) {
    // Either end may be the larger: from 5 to 2 selects 2 to 5 and deselects the rest. The focus
    // goes to `to`, the end being moved, and m_mark stays, so the next Shift step stretches from
    // the same anchor.
    int lo = std::min(from, to), hi = std::max(from, to);
    for (int i = 0; i < Count(); ++i) {
      bool inside = i >= lo && i <= hi;
      if (((State(i) & LVIS_SELECTED) != 0) != inside) SetState(i, inside ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    SetState(to, LVIS_FOCUSED, LVIS_FOCUSED);
  }

  UINT KeyFlags() const {
    return (GetKeyState(VK_SHIFT) < 0 ? LVKF_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LVKF_CONTROL : 0) |
           (GetKeyState(VK_MENU) < 0 ? LVKF_ALT : 0);
  }

  void ToggleCheck(int index) {
    // The mask is limited to the state image, so checking an item leaves its selection and focus
    // alone.
    SetState(index, ToggledCheck(State(index)), LVIS_STATEIMAGEMASK);
  }

  // A press on an item that then moves beyond the system's drag rectangle
  // with the button held starts a drag the owner carries out.
  LRESULT MouseMove(WPARAM wParam, LPARAM lParam) {
    // Also covers a button released outside the window, where no button-up message arrived here:
    // the next move without the button forgets the press.
    if (m_pressedItem < 0 || !(wParam & MK_LBUTTON)) {
      m_pressedItem = -1;
      return 0;
    }
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // The system's width is for the whole rectangle, so half applies to each side: for a width of
    // 4, moving 2 pixels is still a click and 3 starts a drag.
    if (std::abs(x - m_pressPoint.x) <= GetSystemMetrics(SM_CXDRAG) / 2 &&
        std::abs(y - m_pressPoint.y) <= GetSystemMetrics(SM_CYDRAG) / 2)
      return 0;
    NMLISTVIEW nm{};
    nm.iItem = m_pressedItem;
    nm.ptAction = m_pressPoint;
    // Forgotten before the notification, because the parent may run its whole drag inside it and
    // further moves must not start a second one. The point reported is that of the press.
    m_pressedItem = -1;
    Notify(LVN_BEGINDRAG, &nm.hdr);
    return 0;
  }

  LRESULT ButtonDown(UINT msg, WPARAM wParam, LPARAM lParam) {
    m_pressedItem = -1;
    // Commits an open edit before the hit test, so the click acts on the list as it stands after
    // the new label was stored.
    EndEdit(true);
    SetFocus(m_hwnd);
    LVHITTESTINFO info{};
    info.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HitTest(info);
    int index = info.iItem;
    bool single = (Style() & LVS_SINGLESEL) != 0;
    // A click on the check box toggles it and leaves the selection as it was.
    if (msg == WM_LBUTTONDOWN && index >= 0 && (info.flags & LVHT_ONITEMSTATEICON) && (m_exStyle & LVS_EX_CHECKBOXES)) {
      ToggleCheck(index);
    } else if (index < 0) {
      // A left click on empty space clears the selection unless Ctrl or Shift is held, which
      // protects a selection being built up.
      if (msg == WM_LBUTTONDOWN && !(wParam & (MK_CONTROL | MK_SHIFT))) SelectOnly(-1);
    } else if ((wParam & MK_CONTROL) && !single && msg == WM_LBUTTONDOWN) {
      // Ctrl flips this item's selection, leaves the others alone and gives it the focus either
      // way. The mark moves here too, as the start of a later Shift range.
      SetState(index, (State(index) & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
               LVIS_SELECTED | LVIS_FOCUSED);
      m_mark = index;
    } else if ((wParam & MK_SHIFT) && !single && m_mark >= 0) {
      // The mark is deliberately kept, so another Shift click measures the range from the same
      // start.
      SelectRange(m_mark, index);
    } else if (!(msg == WM_RBUTTONDOWN && (State(index) & LVIS_SELECTED))) {
      // Not reached by a right click on a selected item: a context menu can then act on the whole
      // selection instead of reducing it to one row.
      SelectOnly(index);
      m_mark = index;
    }
    if (msg == WM_LBUTTONDOWN && index >= 0 && !(info.flags & LVHT_ONITEMSTATEICON && (m_exStyle & LVS_EX_CHECKBOXES))) {
      m_pressedItem = index;
      m_pressPoint = info.pt;
    }
    NMITEMACTIVATE nm{};
    nm.iItem = index;
    nm.iSubItem = info.iSubItem;
    nm.ptAction = info.pt;
    nm.uKeyFlags = KeyFlags();
    UINT code = msg == WM_RBUTTONDOWN ? NM_RCLICK : msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK;
    // Sent after the selection has changed, so a handler that asks for the selected items gets the
    // new ones. It is sent for empty space as well, with item -1.
    Notify(code, &nm.hdr);
    if (msg == WM_LBUTTONDBLCLK && index >= 0) {
      NMITEMACTIVATE activate = nm;
      activate.hdr = {};
      Notify(LVN_ITEMACTIVATE, &activate.hdr);
    }
    return 0;
  }

  LRESULT KeyDown(UINT key) {
    NMLVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    Notify(LVN_KEYDOWN, &down.hdr);
    // Counted after the notification, as the parent may add or delete rows in its handler, for
    // example on the Delete key.
    int count = Count();
    if (count == 0) return 0;
    // With nothing focused, movement starts from row 0, so Down goes to row 1.
    int current = m_focus >= 0 ? m_focus : 0;
    int target = -1;
    int perPage = std::max(1, PerPage());
    bool report = View() == LVS_REPORT || View() == LVS_LIST;
    int across = 1;
    // In the icon views Up and Down move by a whole line of the grid; in report and list view they
    // move by one item.
    if (!report) {
      RECT area = ItemsArea();
      across = std::max(1, static_cast<int>((area.right - area.left) / GridCell().cx));
    }
    switch (key) {
      case VK_UP:
        target = current - across;
        break;
      case VK_DOWN:
        target = current + across;
        break;
      case VK_LEFT:
        // -1 stands for no move and is left alone by the adjustment below.
        target = report ? -1 : current - 1;
        break;
      case VK_RIGHT:
        target = report ? -1 : current + 1;
        break;
      case VK_PRIOR:
        target = current - perPage;
        break;
      case VK_NEXT:
        target = current + perPage;
        break;
      case VK_HOME:
        target = 0;
        break;
      case VK_END:
        target = count - 1;
        break;
      // With check boxes, Space toggles the focused item and each selected one. Otherwise
      // Ctrl+Space flips the selection of the focused item without touching the rest.
      case VK_SPACE:
        if (m_exStyle & LVS_EX_CHECKBOXES) {
          for (int i = 0; i < count; ++i)
            if ((State(i) & LVIS_SELECTED) || i == m_focus) ToggleCheck(i);
        } else if (m_focus >= 0 && !(Style() & LVS_SINGLESEL) && GetKeyState(VK_CONTROL) < 0) {
          SetState(m_focus, State(m_focus) ^ LVIS_SELECTED, LVIS_SELECTED);
        }
        return 0;
      case VK_RETURN: {
        Notify(NM_RETURN);
        NMITEMACTIVATE activate{};
        activate.iItem = m_focus;
        activate.uKeyFlags = KeyFlags();
        if (m_focus >= 0) Notify(LVN_ITEMACTIVATE, &activate.hdr);
        return 0;
      }
      case 'A':
        if (GetKeyState(VK_CONTROL) < 0 && !(Style() & LVS_SINGLESEL))
          for (int i = 0; i < count; ++i) SetState(i, LVIS_SELECTED, LVIS_SELECTED);
        return 0;
      case VK_F2:
        if (Style() & LVS_EDITLABELS) EditLabel(m_focus);
        return 0;
      default:
        return 0;
    }
    // Stops at the first row: Page Up from row 3 with 10 per page gives -7 and becomes 0. Left
    // from the first icon stays -1 and does nothing.
    if (target < 0 && key != VK_LEFT && key != VK_RIGHT) target = 0;
    if (target < 0) return 0;
    target = std::min(target, count - 1);
    // Shift stretches the selection from the mark, Ctrl moves only the focus, and a plain key
    // selects the target alone and makes it the new mark.
    if (GetKeyState(VK_SHIFT) < 0 && !(Style() & LVS_SINGLESEL) && m_mark >= 0) {
      SelectRange(m_mark, target);
    } else if (GetKeyState(VK_CONTROL) < 0) {
      SetState(target, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
      SelectOnly(target);
      m_mark = target;
    }
    EnsureVisible(target, false);
    return 0;
  }

  // ---- Sorting and finding ----

  BOOL Sort(PFNLVCOMPARE compare, LPARAM sortParam, bool byIndex) {
    if (!compare || Owner()) return FALSE;
    // An order of indices is sorted and the items stay put meanwhile, because LVM_SORTITEMSEX
    // hands the comparison indices with which it may read the items. Equal items keep their order,
    // so sorting by one column and then another keeps the first as the secondary order.
    std::vector<int> order(m_items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      LPARAM x = byIndex ? a : m_items[a].param, y = byIndex ? b : m_items[b].param;
      return compare(x, y, sortParam) < 0;
    });
    std::vector<LvItem> sorted;
    sorted.reserve(m_items.size());
    int focus = -1, mark = -1;
    for (size_t i = 0; i < order.size(); ++i) {
      // The focus and the mark follow their items: for the order 2, 0, 1 a focus on 2 becomes 0.
      // The focused bit travels inside the item, so no change is notified.
      if (order[i] == m_focus) focus = static_cast<int>(i);
      if (order[i] == m_mark) mark = static_cast<int>(i);
      sorted.push_back(std::move(m_items[order[i]]));
    }
    m_items = std::move(sorted);
    m_focus = focus;
    m_mark = mark;
    Redraw();
    return TRUE;
  }

  LRESULT Find(int start, const LVFINDINFOW* info) {
    if (!info) return -1;
    int count = Count();
    if (Owner()) {
      // The control has no texts to search with owner data, so the parent searches and its answer
      // is returned as the index.
      NMLVFINDITEMW find{};
      find.iStart = start + 1;
      find.lvfi = *info;
      return Notify(LVN_ODFINDITEMW, &find.hdr);
    }
    int from = start + 1;
    for (int n = 0; n < count; ++n) {
      // The search begins after `start`, so -1 covers the list from the top. With 5 items, start 3
      // and LVFI_WRAP it visits 4, 0, 1, 2 and 3; without wrapping it ends after 4.
      int i = from + n;
      if (i >= count) {
        if (!(info->flags & LVFI_WRAP)) break;
        i -= count;
      }
      if (info->flags & LVFI_PARAM) {
        if (m_items[i].param == info->lParam) return i;
        continue;
      }
      if (!(info->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) || !info->psz) continue;
      std::wstring text = Text(i, 0), want = info->psz;
      // Both flags compare the beginning of the text: "rep" finds "Report", because only its first
      // three characters are compared, ignoring case.
      bool partial = (info->flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
      if (partial ? CompareNoCase(text.substr(0, want.size()), want) == 0 : CompareNoCase(text, want) == 0) return i;
    }
    return -1;
  }

  // ---- Label editing ----

  HWND EditLabel(int index) {
    // Only one label is edited at a time; an earlier edit is committed first.
    EndEdit(true);
    if (index < 0 || index >= Count()) return nullptr;
    SetFocus(m_hwnd);
    // Used both when the edit begins and when it ends, so the state and parameter are read afresh
    // each time. With owner data the parameter is 0.
    auto describe = [this, index](NMLVDISPINFOW& info) {
      bool known = !Owner() && index < static_cast<int>(m_items.size());
      info.item.mask = LVIF_PARAM | LVIF_STATE;
      info.item.iItem = index;
      info.item.state = State(index);
      info.item.stateMask = ~0u;
      info.item.lParam = known ? m_items[index].param : 0;
      return true;
    };
    return EditItemLabel<NMLVDISPINFOW>(
        *this, m_labelEdit, LVN_BEGINLABELEDITW, LVN_ENDLABELEDITW, Text(index, 0), describe,
        [this, index] {
          // Scrolling comes first, since it changes where the label's rectangle lies.
          EnsureVisible(index, false);
          return PartRect(index, 0, LVIR_LABEL);
        },
        [this, index](const wchar_t* edited) {
          // Rows may have been deleted while the edit was open, so the index is tested again. With
          // owner data the parent has the text from the notification and nothing is stored here.
          if (Owner() || index >= Count()) return;
          SetText(m_items[index], 0, edited);
          Redraw();
        });
  }

  void EndEdit(bool commit) { m_labelEdit.End(commit); }

  // ---- Drawing ----

  void DrawItem(HDC hdc, int index, LRESULT pre, COLORREF bk) {
    UINT state = State(index);
    bool focused = GetFocus() == m_hwnd;
    // Without the focus a selection is drawn only with LVS_SHOWSELALWAYS. The state itself is
    // unchanged and shows again when the focus returns.
    bool selected = (state & LVIS_SELECTED) && (focused || (Style() & LVS_SHOWSELALWAYS));
    RECT row = PartRect(index, 0, LVIR_BOUNDS);
    NMLVCUSTOMDRAW cd{};
    cd.clrText = TextColour();
    cd.clrTextBk = m_textBk == CLR_DEFAULT ? bk : m_textBk;
    cd.dwItemType = LVCDI_ITEM;
    UINT cdState = (selected ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0) |
                   (index == m_hot ? CDIS_HOT : 0);
    LPARAM param = Owner() ? 0 : m_items[index].param;
    LRESULT item = (pre & CDRF_NOTIFYITEMDRAW) ? CustomDraw(cd.nmcd, CDDS_ITEMPREPAINT, hdc, row, index, cdState, param)
                                               : CDRF_DODEFAULT;
    // The parent has drawn the item itself, so nothing further is done for it, not even the focus
    // rectangle.
    if (item & CDRF_SKIPDEFAULT) return;
    // Owner draw applies in report view only, and replaces the cells, the selection and the focus
    // rectangle; custom draw has had its chance before.
    if ((Style() & LVS_OWNERDRAWFIXED) && View() == LVS_REPORT) {
      SendDrawItem(ODT_LISTVIEW, static_cast<UINT>(index),
                   (selected ? ODS_SELECTED : 0) | ((state & LVIS_FOCUSED) && focused ? ODS_FOCUS : 0), hdc, row,
                   static_cast<ULONG_PTR>(param));
      return;
    }
    bool fullRow = (m_exStyle & LVS_EX_FULLROWSELECT) && View() == LVS_REPORT;
    RECT highlight = fullRow ? row : PartRect(index, 0, View() == LVS_REPORT ? LVIR_LABEL : LVIR_SELECTBOUNDS);
    if (selected) {
      int lis = !focused ? LISS_SELECTEDNOTFOCUS : index == m_hot ? LISS_HOTSELECTED : LISS_SELECTED;
      DrawSelected(*this, hdc, highlight, LVP_LISTITEM, lis, focused);
    } else if (index == m_hot && ExplorerLook()) {
      DrawThemeBackground(Theme(), hdc, LVP_LISTITEM, LISS_HOT, &highlight, nullptr);
    }
    HGDIOBJ oldFont = nullptr;
    // CDRF_NEWFONT says the parent has selected its own font into the context, which must then not
    // be replaced.
    if (!(item & CDRF_NEWFONT)) oldFont = SelectObject(hdc, Font());
    int columns = View() == LVS_REPORT ? std::max(1, Columns()) : 1;
    for (int c = 0; c < columns; ++c) {
      int sub = c < Columns() ? m_columns[c].subItem : 0;
      // A fresh copy per cell, so colours the parent sets for one subitem do not carry over to the
      // next.
      NMLVCUSTOMDRAW subCd = cd;
      RECT cell = View() == LVS_REPORT && Columns() ? SubItemRect(index, sub, LVIR_BOUNDS) : row;
      // The bounds SubItemRect gives for subitem 0 begin at the icon. The cell's background and
      // custom draw need the full column, with the indent and the check box.
      if (View() == LVS_REPORT && sub == 0 && Columns())
        cell = ColumnRect(ColumnOfSub(0)), cell.top = row.top, cell.bottom = row.bottom;
      LRESULT answer = CDRF_DODEFAULT;
      if (item & CDRF_NOTIFYSUBITEMDRAW) {
        subCd.iSubItem = sub;
        answer = CustomDraw(subCd.nmcd, CDDS_ITEMPREPAINT | CDDS_SUBITEM, hdc, cell, index, cdState, param);
        if (answer & CDRF_SKIPDEFAULT) continue;
      }
      bool cellSelected = selected && (fullRow || sub == 0);
      COLORREF text = subCd.clrText;
      // The classic highlight is dark enough to need its own text colour and overrides the
      // parent's; the Explorer look keeps the colour chosen by custom draw.
      if (cellSelected && !ExplorerLook()) text = ClassicSelection(focused).text;
      // Filled only when it differs from the background already painted, and not under a selected
      // cell, where it would cover the highlight.
      if (!cellSelected && subCd.clrTextBk != bk && subCd.clrTextBk != CLR_NONE && subCd.clrTextBk != CLR_DEFAULT) {
        FillSolid(hdc, cell, subCd.clrTextBk);
      }
      DrawCell(hdc, index, sub, c, text);
      if (answer & CDRF_NOTIFYPOSTPAINT)
        CustomDraw(subCd.nmcd, CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, hdc, cell, index, cdState, param);
    }
    if (oldFont) SelectObject(hdc, oldFont);
    if ((state & LVIS_FOCUSED) && focused && !ExplorerLook()) {
      RECT focusRect = highlight;
      DrawFocusRect(hdc, &focusRect);
    }
    if (item & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd.nmcd, CDDS_ITEMPOSTPAINT, hdc, row, index, cdState, param);
  }

  void DrawCell(HDC hdc, int index, int sub, int col, COLORREF colour) {
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, colour);
    DWORD view = View();
    std::wstring text = Text(index, sub);
    RECT label = view == LVS_REPORT ? SubItemRect(index, sub, LVIR_LABEL) : PartRect(index, 0, LVIR_LABEL);
    if (sub == 0) {
      UINT state = State(index);
      RECT icon = view == LVS_REPORT ? SubItemRect(index, 0, LVIR_ICON) : PartRect(index, 0, LVIR_ICON);
      // Moves the state image number down from bits 12 to 15: 0x2000 gives 2, a checked box.
      UINT stateImage = (state & LVIS_STATEIMAGEMASK) >> 12;
      if (StateSpace() && stateImage) {
        // Centred in the row: in one 20 high a 13-pixel box starts (20 - 13) / 2 = 3 pixels down.
        RECT box{icon.left - StateSpace() + Scale(3), (icon.top + icon.bottom - Scale(13)) / 2,
                 icon.left - StateSpace() + Scale(3) + Scale(13), (icon.top + icon.bottom - Scale(13)) / 2 + Scale(13)};
        if ((m_exStyle & LVS_EX_CHECKBOXES) && !m_images[LVSIL_STATE]) {
          m_checkBoxes.Draw(hdc, box, stateImage == 2);
        } else if (m_images[LVSIL_STATE]) {
          int cx = 0, cy = 0;
          ImageList_GetIconSize(m_images[LVSIL_STATE], &cx, &cy);
          // State images are numbered from 1 because 0 means none, so number 1 is the first
          // picture in the list. A state image list set by the caller replaces the drawn check
          // boxes.
          ImageList_Draw(m_images[LVSIL_STATE], static_cast<int>(stateImage) - 1, hdc, icon.left - StateSpace(),
                         (icon.top + icon.bottom - cy) / 2, ILD_TRANSPARENT);
        }
      }
      HIMAGELIST images = view == LVS_ICON ? m_images[LVSIL_NORMAL] : m_images[LVSIL_SMALL];
      int image = Image(index);
      if (images && image >= 0) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(images, &cx, &cy);
        UINT style =
            ILD_TRANSPARENT | ((state & LVIS_SELECTED) && GetFocus() == m_hwnd && !ExplorerLook() ? ILD_SELECTED : 0);
        // The overlay number has the same bit position in LVIS_ and ILD_ flags, so it can be
        // passed on without shifting.
        ImageList_Draw(images, image, hdc, (icon.left + icon.right - cx) / 2, (icon.top + icon.bottom - cy) / 2,
                       style | (state & LVIS_OVERLAYMASK));
      }
    } else if ((m_exStyle & LVS_EX_SUBITEMIMAGES) && m_images[LVSIL_SMALL] && !Owner() &&
               index < static_cast<int>(m_items.size())) {
      // Subitem images are not kept per subitem here; nothing to draw.
    }
    if (text.empty()) return;
    RECT r = label;
    // The margin of the text within its cell; SetColumnWidth allows for it when fitting a column.
    InflateRect(&r, -Scale(6), 0);
    UINT align = DT_LEFT;
    if (view == LVS_REPORT && col < Columns()) {
      int just = m_columns[col].fmt & LVCFMT_JUSTIFYMASK;
      align = just == LVCFMT_RIGHT ? DT_RIGHT : just == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    }
    // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter. Text too
    // long for the cell ends in dots; in icon view it may wrap within the label.
    UINT format = align | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (view == LVS_ICON)
      format = DT_CENTER | DT_NOPREFIX | DT_WORDBREAK | DT_END_ELLIPSIS | DT_EDITCONTROL;
    else
      format |= DT_SINGLELINE | DT_VCENTER;
    DrawTextW(hdc, text.c_str(), -1, &r, format);
  }

  void DrawGrid(HDC hdc, const RECT& area) {
    COLORREF line = GetSysColor(COLOR_3DLIGHT);
    if (Theme()) line = RGB(0xF0, 0xF0, 0xF0);
    int height = RowHeight();
    // Drawn on the last pixel of each row, the one RowHeight adds for the grid: with the area
    // starting at 24 and rows of 21, at 44, 65 and so on. The lines continue below the last item
    // to the window's end.
    for (int y = area.top + height - 1; y < area.bottom; y += height)
      FillSolid(hdc, {area.left, y, area.right, y + 1}, line);
    for (int c = 0; c < Columns(); ++c) {
      RECT col = ColumnRect(c);
      FillSolid(hdc, {col.right - 1, area.top, col.right, area.bottom}, line);
    }
  }

  std::vector<LvItem> m_items;
  std::vector<LvColumn> m_columns;
  std::map<int, UINT> m_odState;  // owner data: the states the control keeps
  int m_odCount = 0;
  // The header is created as a child and so is destroyed with this window. The tooltip handle is
  // only stored and handed back.
  HWND m_header = nullptr, m_tooltips = nullptr;
  LabelEdit m_labelEdit{*this};
  // Indexed by LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE. The row height and the parts of an item
  // are derived from the small and state lists.
  HIMAGELIST m_images[3] = {nullptr, nullptr, nullptr};
  CheckBoxTheme m_checkBoxes{*this};
  DWORD m_exStyle = 0;
  COLORREF m_bk = CLR_DEFAULT, m_text = CLR_DEFAULT, m_textBk = CLR_DEFAULT;
  // m_top is the first row shown in report view and m_scrollX is in pixels. m_focus mirrors the
  // focused bit, m_mark is the fixed end of a Shift selection and m_hot is set by message; -1
  // means none.
  int m_top = 0, m_scrollX = 0, m_focus = -1, m_mark = -1, m_hot = -1, m_selectedColumn = -1;
  // The item a left press landed on, until the button is released or a drag starts.
  int m_pressedItem = -1;
  // In client coordinates, and meaningful only while m_pressedItem is not -1.
  POINT m_pressPoint{};
  UINT m_callbackMask = 0;
  // Zero width means that GridCell works out the default cell.
  SIZE m_iconSpacing{0, 0};
  Geometry m_geometry;
};

}  // namespace

// The class is local to this file, so registering it under the system's list view name is how
// windows of that class come to be served by it.
void RegisterListView() { RegisterControlClass(WC_LISTVIEWW, &Make<ListView>); }

}  // namespace qmv::platform::comctl
