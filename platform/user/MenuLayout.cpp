// Menus on screen: their sizes at a DPI, the layout of popups and of a
// window's menu bar, and their drawing in the built-in light style (the
// colours of the visual style's MENU parts, drawn here with GDI because the
// visual-style library sits above this one).
#include <algorithm>
#include <cwchar>

#include "platform/user/MenuObjects.h"

namespace qmv::platform::user {
namespace {

// Layout and painting are separate passes that meet in the rectangles stored with the menu items.
// A layout pass copies the menu, measures its items, partly by asking the owner window, and writes
// the rectangles back under the user lock. A paint pass takes a new copy and draws at those
// rectangles, so a popup must be laid out before it is painted, while the menu bar runs its own
// layout at the start of each drawing. The owner gets its messages between the short locked
// sections. Fonts, brushes and pens made along the way live for one call and are selected out
// before they are deleted.
constexpr COLORREF kPopupBack = RGB(0xF2, 0xF2, 0xF2), kPopupBorder = RGB(0xCC, 0xCC, 0xCC);
constexpr COLORREF kHot = RGB(0x91, 0xC9, 0xF7), kHotDisabled = RGB(0xE6, 0xE6, 0xE6);
constexpr COLORREF kSeparator = RGB(0xD7, 0xD7, 0xD7);
constexpr COLORREF kCheckBack = RGB(0xCC, 0xE8, 0xFF), kCheckBorder = RGB(0x99, 0xD1, 0xFF);
constexpr COLORREF kText = RGB(0, 0, 0), kTextDisabled = RGB(0x6D, 0x6D, 0x6D);
constexpr COLORREF kBarBack = RGB(0xFF, 0xFF, 0xFF), kBarHot = RGB(0xE5, 0xF3, 0xFF);
constexpr COLORREF kBarOpen = RGB(0xCC, 0xE8, 0xFF), kBarOpenBorder = RGB(0x99, 0xD1, 0xFF);

// What drawing needs of a menu, copied so that no lock is held while the
// owner is asked to measure or draw.
struct Snapshot {
  // The copies include each item's rectangle as the last layout stored it; bitmaps and submenus
  // are copied as handles only.
  std::vector<MenuItem> items;
  DWORD style = 0;
  HBRUSH background = nullptr;
  // Compared with item indexes, so -1 matches no item.
  int selected = -1;
  // Tells an open bar item (selected and dropped) from one that is merely selected.
  bool dropped = false;
  int hot = -1;
  // Used for the menu bar; popups get the same choice as the showPrefixes argument.
  bool cues = false;
};

// Returns false, with the output untouched, when the handle names no menu; callers then stop
// before measuring or drawing.
bool TakeSnapshot(HMENU menu, Snapshot& out) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return false;
  out.items = m->items;
  out.style = m->style;
  out.background = m->background;
  out.selected = m->selected;
  out.dropped = m->dropped;
  out.hot = m->hot;
  out.cues = m->keyboardCues;
  return true;
}

// The menu is looked up again by handle because the lock was released after the snapshot, and the
// owner's message handler may have destroyed the menu meanwhile.
void StoreRects(HMENU menu, const std::vector<RECT>& rects) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  // Items changed while the owner measured: the next layout places them.
  if (!m || m->items.size() != rects.size()) return;
  // Rectangles and items are paired by index, which is why the two counts must match.
  for (size_t i = 0; i < rects.size(); ++i) m->items[i].rect = rects[i];
}

// Splits at the first tab: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Without a tab, find returns
// npos, so substr takes the whole text as the label and the accelerator is empty.
void SplitText(const std::wstring& text, std::wstring& label, std::wstring& accel) {
  size_t tab = text.find(L'\t');
  label = text.substr(0, tab);
  accel = tab == std::wstring::npos ? L"" : text.substr(tab + 1);
}

// The HBMMENU_ values: drawn by the system (or by the owner for the callback).
bool IsSystemBitmap(HBITMAP bitmap) {
  // These values are small integers or -1 in place of a handle, so they must be recognised before
  // a GDI call treats them as a real bitmap.
  auto v = reinterpret_cast<ULONG_PTR>(bitmap);
  return v == static_cast<ULONG_PTR>(-1) || (v >= 1 && v <= 11);
}

// Gives 0 by 0 for no bitmap, a system value or a handle GDI cannot describe. Layout then reserves
// no bitmap space and DrawBitmapCentred draws nothing.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || IsSystemBitmap(bitmap) || !GetObjectW(bitmap, sizeof bm, &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, std::abs(bm.bmHeight)};
}

// Width and height start at 0, so an owner that ignores the message yields an empty size.
// SendMessageW returns only after the owner has handled it, so the size can be read at once.
SIZE AskOwnerSize(HWND owner, const MenuItem& item) {
  MEASUREITEMSTRUCT mis{ODT_MENU, 0, item.id, 0, 0, item.data};
  SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
  return SIZE{static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
}

// Windows gives an owner-drawn item twice the menu font's average character
// width beyond the width its owner asked for (owners that measure only their
// text rely on it for the space between menu-bar items).
int OwnerDrawnExtraWidth(HDC dcWithMenuFont) {
  // The menu font must already be selected into the DC. An average width of 6 adds 12 pixels; if
  // the metrics cannot be read, nothing is added.
  TEXTMETRICW metrics{};
  return GetTextMetricsW(dcWithMenuFont, &metrics) ? 2 * metrics.tmAveCharWidth : 0;
}

// `hot`: ODS_SELECTED for a selected item, ODS_HOTLIGHT for a bar item the
// mouse or the keyboard is on while its popup is closed.
UINT OwnerDrawState(const MenuItem& item, UINT hot, bool cues) {
  UINT state = hot;
  // Greyed is disabled as well (MFS_GRAYED and MFS_DISABLED are one state):
  // owners draw a greyed item by its ODS_DISABLED.
  if (item.state & MF_GRAYED) state |= ODS_GRAYED | ODS_DISABLED;
  if (item.state & MF_DISABLED) state |= ODS_DISABLED;
  if (item.state & MF_CHECKED) state |= ODS_CHECKED;
  if (item.state & MFS_DEFAULT) state |= ODS_DEFAULT;
  // Tells the owner to leave out the underlines of access keys.
  if (!cues) state |= ODS_NOACCEL;
  return state;
}

// For menus, the window field of the draw structure carries the menu handle, hence the cast.
void AskOwnerToDraw(HWND owner, HMENU menu, HDC dc, const MenuItem& item, const RECT& rect, UINT hot, bool cues) {
  DRAWITEMSTRUCT dis{
      ODT_MENU, 0,    item.id,  ODA_DRAWENTIRE, OwnerDrawState(item, hot, cues), reinterpret_cast<HWND>(menu),
      dc,       rect, item.data};
  // The owner may change the font, colours or clipping of the DC; restoring it keeps those changes
  // from reaching the items drawn next.
  int saved = SaveDC(dc);
  SendMessageW(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
  RestoreDC(dc, saved);
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// FrameRect draws a border one unit thick, so a wider frame is built from nested ones, each a
// pixel further in. A width of 0 draws nothing.
void Frame(HDC dc, const RECT& r, COLORREF colour, int width) {
  for (int i = 0; i < width; ++i) {
    RECT f{r.left + i, r.top + i, r.right - i, r.bottom - i};
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &f, brush);
    DeleteObject(brush);
  }
}

void DrawBitmapCentred(HDC dc, HBITMAP bitmap, const RECT& cell) {
  SIZE size = BitmapSize(bitmap);
  if (!size.cx || !size.cy) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap);
  // Averages the cell's edges: a 16-pixel bitmap in a cell from 0 to 28 starts at (0 + 28 - 16) /
  // 2 = 6.
  int x = (cell.left + cell.right - size.cx) / 2, y = (cell.top + cell.bottom - size.cy) / 2;
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  // Only 32-bit bitmaps have room for per-pixel alpha, which AlphaBlend expects premultiplied into
  // the colours. Other depths are copied opaque.
  if (bm.bmBitsPixel == 32) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, size.cx, size.cy, source, 0, 0, size.cx, size.cy, blend);
  } else {
    BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
  }
  // A bitmap can be selected into only one DC at a time, so it is released here for its next use.
  SelectObject(source, old);
  DeleteDC(source);
}

// A check mark or a radio bullet on its light square.
void DrawCheck(HDC dc, const RECT& cell, bool radio, bool disabled, const MenuMetrics& mm) {
  // In unscaled units the 22-unit square in a 28-unit column starts 3 units in. A disabled item
  // gets the mark alone, without the square.
  int box = mm.Scale(22);
  RECT square{(cell.left + cell.right - box) / 2, (cell.top + cell.bottom - box) / 2, 0, 0};
  square.right = square.left + box;
  square.bottom = square.top + box;
  if (!disabled) {
    Fill(dc, square, kCheckBack);
    Frame(dc, square, kCheckBorder, 1);
  }
  COLORREF ink = disabled ? kTextDisabled : kText;
  int cx = (square.left + square.right) / 2, cy = (square.top + square.bottom) / 2;
  if (radio) {
    int r = mm.Scale(3);
    HBRUSH brush = CreateSolidBrush(ink);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    // Ellipse leaves out the right and bottom edges; the extra 1 keeps the bullet symmetric, so r
    // = 3 covers cx - 3 to cx + 3.
    Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    return;
  }
  HPEN pen = CreatePen(PS_SOLID, std::max(1, mm.Scale(1)), ink);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // With u = 2 the stroke runs from (cx - 4, cy) down to (cx - 1, cy + 3) and up to (cx + 5, cy -
  // 3).
  int u = mm.Scale(2);
  POINT mark[] = {{cx - 2 * u, cy}, {cx - u / 2, cy + 3 * u / 2}, {cx + 5 * u / 2, cy - 3 * u / 2}};
  Polyline(dc, mark, 3);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// The submenu arrow: a small triangle pointing away from the text.
void DrawArrow(HDC dc, const RECT& cell, bool left, bool disabled, const MenuMetrics& mm) {
  COLORREF ink = disabled ? kTextDisabled : kText;
  // With h = 4 the upright side is 8 high, from cy - 4 to cy + 4, and the tip lies 4 across from
  // it, 2 on each side of the centre.
  int h = mm.Scale(4), cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
  POINT tri[3];
  if (left) {
    tri[0] = {cx + h / 2, cy - h};
    tri[1] = {cx + h / 2, cy + h};
    tri[2] = {cx - h / 2, cy};
  } else {
    tri[0] = {cx - h / 2, cy - h};
    tri[1] = {cx - h / 2, cy + h};
    tri[2] = {cx + h / 2, cy};
  }
  HBRUSH brush = CreateSolidBrush(ink);
  HPEN pen = CreatePen(PS_SOLID, 1, ink);
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  Polygon(dc, tri, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// DT_CALCRECT measures without drawing, in whatever font the DC holds, so the caller selects the
// item's font first. Prefix handling stays on, so the ampersand marking an access key adds no
// width. Empty text is 0 wide, which layout takes as no accelerator.
int TextWidth(HDC dc, const std::wstring& text) {
  if (text.empty()) return 0;
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return r.right - r.left;
}

// The check column: wide enough for check marks and for item bitmaps.
int CheckColumn(const std::vector<SIZE>& bitmaps, const MenuMetrics& mm, bool noCheck) {
  // In unscaled units the column starts at 28, or 8 without checks, and grows for wide bitmaps:
  // one 24 wide needs 24 + 8 = 32.
  int width = noCheck ? mm.Scale(8) : mm.checkColumn;
  for (const SIZE& s : bitmaps) width = std::max<int>(width, s.cx + mm.Scale(8));
  return width;
}

}  // namespace

MenuMetrics MetricsForMenus(UINT dpi) {
  MenuMetrics mm;
  // The DPI is set first because the Scale calls below are given only the base size. A DPI of 0
  // falls back to the default one.
  mm.dpi = dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
  mm.border = mm.Scale(3);
  // At least one pixel, so the frame cannot round away to nothing.
  mm.frame = std::max(1, mm.Scale(1));
  mm.itemHeight = mm.Scale(22);
  mm.separator = mm.Scale(7);
  mm.checkColumn = mm.Scale(28);
  mm.textRight = mm.Scale(24);
  mm.arrowColumn = mm.Scale(22);
  mm.barPadding = mm.Scale(7);
  return mm;
}

// The caller owns the font and must delete it after selecting it out of its DC. The bold variant,
// used for default items, differs only in weight.
HFONT CreateMenuFont(UINT dpi, bool bold) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
  if (bold) metrics.lfMenuFont.lfWeight = FW_BOLD;
  return CreateFontIndirectW(&metrics.lfMenuFont);
}

// Measures the items first, then stacks them into columns, since a column's width is known only
// after its widest item. The rectangles go back into the menu, and the returned size includes the
// border on both sides. A menu that no longer exists gives 0 by 0.
SIZE LayoutPopupMenu(HMENU menu, HWND owner, UINT dpi, bool noCheck) {
  Snapshot snap;
  if (!TakeSnapshot(menu, snap)) return SIZE{0, 0};
  MenuMetrics mm = MetricsForMenus(dpi);
  noCheck = noCheck || (snap.style & MNS_NOCHECK);
  // A memory DC is enough here, as it only serves to measure text.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateMenuFont(mm.dpi, false), bold = CreateMenuFont(mm.dpi, true);
  HGDIOBJ oldFont = SelectObject(dc, font);
  const size_t n = snap.items.size();
  // Parallel arrays indexed like the items. Entries an item does not use stay 0, so a separator
  // never widens its column.
  std::vector<int> heights(n), labels(n), accels(n), owners(n);
  std::vector<SIZE> bitmaps(n, SIZE{0, 0});
  for (size_t i = 0; i < n; ++i) {
    const MenuItem& item = snap.items[i];
    // An owner-drawn separator is measured (and drawn) by the owner.
    if ((item.type & MFT_SEPARATOR) && !(item.type & MFT_OWNERDRAW)) {
      heights[i] = mm.separator;
      continue;
    }
    if (item.bitmap == HBMMENU_CALLBACK) {
      bitmaps[i] = AskOwnerSize(owner, item);
    } else if (!(item.type & MFT_BITMAP)) {
      bitmaps[i] = BitmapSize(item.bitmap);
    }
    int height = mm.itemHeight;
    if (item.type & MFT_OWNERDRAW) {
      SIZE s = AskOwnerSize(owner, item);
      // Kept apart from the label widths because the owner's width stands for the whole item, with
      // no check or arrow column added to it.
      owners[i] = s.cx + OwnerDrawnExtraWidth(dc);
      height = s.cy;
    } else if (item.type & MFT_BITMAP) {
      SIZE s = BitmapSize(item.bitmap);
      labels[i] = s.cx;
      height = std::max<int>(height, s.cy + mm.Scale(4));
    } else {
      std::wstring label, accel;
      SplitText(item.text, label, accel);
      // A default item is drawn bold, so it must be measured bold to fit.
      SelectObject(dc, (item.state & MFS_DEFAULT) ? bold : font);
      labels[i] = TextWidth(dc, label);
      accels[i] = TextWidth(dc, accel);
    }
    // A bitmap gets 4 units of room in height: one 20 high raises a 22-unit row to 24. Without a
    // bitmap the second value is just 4.
    heights[i] = std::max<int>(height, bitmaps[i].cy + mm.Scale(4));
  }
  // The fonts must be out of the DC before they are deleted.
  SelectObject(dc, oldFont);
  DeleteObject(font);
  DeleteObject(bold);
  DeleteDC(dc);

  const int check = CheckColumn(bitmaps, mm, noCheck);
  // Columns start at MFT_MENUBREAK and MFT_MENUBARBREAK items.
  std::vector<RECT> rects(n);
  int x = mm.border, width = 0, height = 0;
  for (size_t start = 0; start < n;) {
    // Starting the search one item further on means a break flag on the first item opens no empty
    // column, and that every round moves forward.
    size_t end = start + 1;
    while (end < n && !(snap.items[end].type & (MFT_MENUBREAK | MFT_MENUBARBREAK))) ++end;
    int labelWidth = 0, accelWidth = 0, ownerWidth = 0;
    for (size_t i = start; i < end; ++i) {
      labelWidth = std::max(labelWidth, labels[i]);
      accelWidth = std::max(accelWidth, accels[i]);
      ownerWidth = std::max(ownerWidth, owners[i]);
    }
    // In unscaled units, a check column of 28, a label of 60 and an accelerator of 40 give 28 + 60
    // + 24 + 40 + 22 = 174. With no accelerator in the column, its gap goes too, leaving 110.
    int columnWidth = check + labelWidth + (accelWidth ? mm.textRight + accelWidth : 0) + mm.arrowColumn;
    columnWidth = std::max(columnWidth, ownerWidth);
    int y = mm.border;
    for (size_t i = start; i < end; ++i) {
      rects[i] = RECT{x, y, x + columnWidth, y + heights[i]};
      y += heights[i];
    }
    // The popup is as high as its tallest column.
    height = std::max(height, y - mm.border);
    x += columnWidth;
    width = x - mm.border;
    start = end;
  }
  StoreRects(menu, rects);
  // The minimum height keeps an empty menu visible: in unscaled units it comes out 6 wide and 4 +
  // 6 = 10 high.
  return SIZE{width + 2 * mm.border, std::max(height, mm.Scale(4)) + 2 * mm.border};
}

// The rectangle starts at 0, 0 of the window rather than at its screen position, so the DC must
// cover the whole window, not just its client area.
void PaintPopupFrame(HDC dc, HWND window, int frame) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  Frame(dc, RECT{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top}, kPopupBorder, frame);
}

// Draws from the rectangles of the last LayoutPopupMenu call. The popup window is found through
// the DC, so this must be a DC of that window and not a memory DC.
void PaintPopupMenu(HDC dc, HMENU menu, HWND owner, bool rtl, bool showPrefixes) {
  Snapshot snap;
  if (!TakeSnapshot(menu, snap)) return;
  HWND window = WindowFromDC(dc);
  RECT bounds{};
  GetWindowRect(window, &bounds);
  // The whole window in the coordinates of the items; the frame around it is
  // the window's non-client area.
  const RECT client{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
  // The DPI comes from the owner window; columns computed here line up with the stored rectangles
  // only if the layout used the same DPI.
  MenuMetrics mm = MetricsForMenus(GetDpiForWindow(owner));
  const int width = client.right;
  // Stored rectangles always run left to right; right-to-left menus are flipped only while
  // drawing. In a window 200 wide, 10 to 60 becomes 140 to 190.
  auto mirror = [&](RECT r) { return rtl ? RECT{width - r.right, r.top, width - r.left, r.bottom} : r; };

  if (snap.background) {
    FillRect(dc, &client, snap.background);
  } else {
    Fill(dc, client, kPopupBack);
  }
  std::vector<SIZE> bitmaps;
  for (const MenuItem& item : snap.items) {
    SIZE s{0, 0};
    if (!(item.type & (MFT_BITMAP | MFT_SEPARATOR)) && item.bitmap != HBMMENU_CALLBACK) s = BitmapSize(item.bitmap);
    bitmaps.push_back(s);
  }
  const bool noCheck = (snap.style & MNS_NOCHECK) != 0;
  const int check = CheckColumn(bitmaps, mm, noCheck);
  HFONT font = CreateMenuFont(mm.dpi, false), bold = CreateMenuFont(mm.dpi, true);
  HGDIOBJ oldFont = SelectObject(dc, font);
  // Text must not paint a background box over the highlight beneath it.
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < snap.items.size(); ++i) {
    const MenuItem& item = snap.items[i];
    const RECT r = item.rect;
    if (i > 0 && (item.type & MFT_MENUBARBREAK)) {
      // The line takes the single pixel column left of the new menu column and spans the full
      // height between the borders, whatever the height of the item.
      RECT line = mirror(RECT{r.left - 1, mm.border, r.left, client.bottom - mm.border});
      Fill(dc, line, kSeparator);
    }
    if ((item.type & MFT_SEPARATOR) && !(item.type & MFT_OWNERDRAW)) {
      int y = (r.top + r.bottom) / 2;
      Fill(dc, mirror(RECT{r.left + check, y, r.right - mm.Scale(4), y + std::max(1, mm.Scale(1))}), kSeparator);
      continue;
    }
    const bool hot = static_cast<int>(i) == snap.selected;
    const bool disabled = (item.state & (MF_GRAYED | MF_DISABLED)) != 0;
    if (item.type & MFT_OWNERDRAW) {
      // The owner draws all of its item, highlight included; the steps below are not run for it.
      AskOwnerToDraw(owner, menu, dc, item, mirror(r), hot ? ODS_SELECTED : 0, showPrefixes);
      continue;
    }
    if (hot)
      Fill(dc, mirror(RECT{r.left + mm.Scale(1), r.top, r.right - mm.Scale(1), r.bottom}),
           disabled ? kHotDisabled : kHot);
    RECT checkCell = mirror(RECT{r.left, r.top, r.left + check, r.bottom});
    const bool checked = (item.state & MF_CHECKED) != 0;
    // The order decides which picture wins the check cell: the item's own checked bitmap, the
    // built-in mark, the unchecked bitmap, then the item's bitmap. With MNS_NOCHECK, a checked
    // item without a checked bitmap falls through to its ordinary one.
    if (checked && item.checked) {
      DrawBitmapCentred(dc, item.checked, checkCell);
    } else if (checked && !noCheck) {
      DrawCheck(dc, checkCell, (item.type & MFT_RADIOCHECK) != 0, disabled, mm);
    } else if (!checked && item.unchecked) {
      DrawBitmapCentred(dc, item.unchecked, checkCell);
    } else if (item.bitmap == HBMMENU_CALLBACK) {
      // Layout does not store the size the owner gave for its bitmap, so it is asked again to
      // centre the cell.
      SIZE s = AskOwnerSize(owner, item);
      RECT cell{(checkCell.left + checkCell.right - s.cx) / 2, (checkCell.top + checkCell.bottom - s.cy) / 2, 0, 0};
      cell.right = cell.left + s.cx;
      cell.bottom = cell.top + s.cy;
      AskOwnerToDraw(owner, menu, dc, item, cell, hot ? ODS_SELECTED : 0, showPrefixes);
    } else if (item.bitmap && !(item.type & MFT_BITMAP)) {
      DrawBitmapCentred(dc, item.bitmap, checkCell);
    }
    RECT textCell = mirror(RECT{r.left + check, r.top, r.right - mm.arrowColumn, r.bottom});
    if (item.type & MFT_BITMAP) {
      RECT cell = textCell;
      SIZE s = BitmapSize(item.bitmap);
      // The cell shrinks to the bitmap's width at the side where text would begin, so the centring
      // below acts only vertically.
      if (rtl) {
        cell.left = cell.right - s.cx;
      } else {
        cell.right = cell.left + s.cx;
      }
      DrawBitmapCentred(dc, item.bitmap, cell);
    } else {
      std::wstring label, accel;
      SplitText(item.text, label, accel);
      SelectObject(dc, (item.state & MFS_DEFAULT) ? bold : font);
      SetTextColor(dc, disabled ? kTextDisabled : kText);
      // DT_HIDEPREFIX drops the underline but still treats the ampersand as a prefix, so it does
      // not show up as a character.
      UINT format = DT_SINGLELINE | DT_VCENTER | (showPrefixes ? 0 : DT_HIDEPREFIX);
      UINT side = rtl ? (DT_RIGHT | DT_RTLREADING) : DT_LEFT;
      // Label and accelerator share one cell and are aligned to opposite sides; the gap added in
      // layout keeps them apart.
      DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &textCell, format | side);
      if (!accel.empty()) {
        UINT other = rtl ? (DT_LEFT | DT_RTLREADING) : DT_RIGHT;
        DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &textCell, format | other);
      }
    }
    if (item.submenu) {
      RECT arrowCell = mirror(RECT{r.right - mm.arrowColumn, r.top, r.right, r.bottom});
      DrawArrow(dc, arrowCell, rtl, disabled, mm);
    }
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  DeleteObject(bold);
}

// Returns false for an unknown window, a child window or one without a menu. The band is optional
// and is in window coordinates, not screen ones.
bool LayoutMenuBar(HWND hwnd, RECT* band) {
  HMENU menu;
  DWORD style, exStyle;
  UINT dpi;
  RECT window;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->IsChild() || !w->id) return false;
    // The id field holds a menu handle only for windows that are not children, which is why the
    // child test comes first.
    menu = reinterpret_cast<HMENU>(w->id);
    style = w->style;
    exStyle = w->exStyle;
    dpi = w->dpi;
    window = w->window;
  }
  Snapshot snap;
  if (!TakeSnapshot(menu, snap)) return false;
  MenuMetrics mm = MetricsForMenus(dpi);
  RECT insets = NonClientInsets(style, exStyle, false, dpi);
  // For a window 800 wide with side insets of 8, the bar runs from 8 to 792.
  RECT bar{insets.left, insets.top, (window.right - window.left) - insets.right,
           insets.top + MetricForDpi(SM_CYMENU, dpi)};
  if (band) *band = bar;
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateMenuFont(dpi, false);
  HGDIOBJ oldFont = SelectObject(dc, font);
  const size_t n = snap.items.size();
  std::vector<int> widths(n);
  for (size_t i = 0; i < n; ++i) {
    const MenuItem& item = snap.items[i];
    if (item.type & MFT_OWNERDRAW) {
      widths[i] = AskOwnerSize(hwnd, item).cx + OwnerDrawnExtraWidth(dc);
    } else if (item.type & MFT_BITMAP) {
      widths[i] = BitmapSize(item.bitmap).cx + 2 * mm.barPadding;
    } else {
      std::wstring label, accel;
      SplitText(item.text, label, accel);
      // The accelerator part is split off but not measured, as the bar draws only labels.
      widths[i] = TextWidth(dc, label) + 2 * mm.barPadding + BitmapSize(item.bitmap).cx;
    }
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  DeleteDC(dc);
  // Items from the first right-justified one on sit at the bar's right end.
  size_t right = n;
  for (size_t i = 0; i < n; ++i) {
    if (snap.items[i].type & MFT_RIGHTJUSTIFY) {
      right = i;
      break;
    }
  }
  int rightWidth = 0;
  // With no right-justified item, right stays n, so this sum is 0 and the placement below never
  // jumps.
  for (size_t i = right; i < n; ++i) rightWidth += widths[i];
  std::vector<RECT> rects(n);
  int x = bar.left;
  for (size_t i = 0; i < n; ++i) {
    // With the bar ending at 792 and 100 pixels of right-hand items, they start at 692. If the
    // items before them already reach 700, they follow on from there instead of overlapping.
    if (i == right) x = std::max<int>(x, bar.right - rightWidth);
    // Items end one pixel above the band, so its last row shows only the background.
    rects[i] = RECT{x, bar.top, x + widths[i], bar.bottom - 1};
    x += widths[i];
  }
  StoreRects(menu, rects);
  return true;
}

void DrawMenuBarBand(HWND hwnd, HDC dc, bool active) {
  RECT band;
  if (!LayoutMenuBar(hwnd, &band)) return;
  HMENU menu = GetMenu(hwnd);
  Snapshot snap;
  // Taken after the layout, so that the copied items carry the rectangles just stored.
  if (!TakeSnapshot(menu, snap)) return;
  MenuMetrics mm = MetricsForMenus(GetDpiForWindow(hwnd));
  if (snap.background) {
    FillRect(dc, &band, snap.background);
  } else {
    Fill(dc, band, kBarBack);
  }
  HFONT font = CreateMenuFont(mm.dpi, false);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < snap.items.size(); ++i) {
    const MenuItem& item = snap.items[i];
    RECT r = item.rect;
    // Items are placed from left to right, so once one starts beyond the band the rest do too.
    if (r.left >= band.right) break;
    // Open needs both the selection and a dropped popup. A selected item whose popup is closed
    // counts as hot, just like the item marked hot, so the two looks never combine.
    const bool open = static_cast<int>(i) == snap.selected && snap.dropped;
    const bool hot = !open && (static_cast<int>(i) == snap.selected || static_cast<int>(i) == snap.hot);
    const bool disabled = (item.state & (MF_GRAYED | MF_DISABLED)) != 0;
    if (item.type & MFT_OWNERDRAW) {
      AskOwnerToDraw(hwnd, menu, dc, item, r, open ? ODS_SELECTED : hot ? ODS_HOTLIGHT : 0, snap.cues);
      continue;
    }
    if (open) {
      Fill(dc, r, kBarOpen);
      Frame(dc, r, kBarOpenBorder, 1);
    } else if (hot) {
      Fill(dc, r, kBarHot);
    }
    if (item.type & MFT_BITMAP) {
      DrawBitmapCentred(dc, item.bitmap, r);
      continue;
    }
    std::wstring label, accel;
    SplitText(item.text, label, accel);
    // An inactive window shows its whole bar in the disabled text colour, though its items keep
    // their state.
    SetTextColor(dc, disabled || !active ? kTextDisabled : kText);
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER | (snap.cues ? 0 : DT_HIDEPREFIX));
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

}  // namespace qmv::platform::user
