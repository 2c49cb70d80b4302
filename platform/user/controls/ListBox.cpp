// The ListBox class (and the drop list of combo boxes, ComboLBox): items
// with text and data, single, multiple and extended selection, sorting,
// owner-drawn fixed and variable items, scrolling and the keyboard.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/threads/sysinfoapi.h"
#include "platform/user/controls/ControlsInternal.h"

namespace qmv::platform::user::controls {
namespace {
// Apart from the other controls' pieces, which have the same names.
namespace list_box {

// The selected flags are the list's only record of its selection, so CurSel and the LB_GETSEL
// family read them afresh. In a list without strings, data holds the value given at insertion and
// text stays empty.
struct Item {
  std::wstring text;
  ULONG_PTR data = 0;
  bool selected = false;
  // Zero means no height of its own; HeightOf then falls back to the list's itemHeight.
  int height = 0;  // owner-drawn variable items
};

// One per window, allocated in WM_NCCREATE and given up in WM_NCDESTROY. A caret or anchor of -1
// means there is none, and code that indexes with them has to check first.
struct ListState : ControlState {
  std::vector<Item> items;
  int caret = -1;   // the focused item
  int anchor = -1;  // where an extended selection started
  // The index of the first item shown, counted in items and not pixels. SetTop keeps it in range.
  int top = 0;
  int itemHeight = 0;
  bool focused = false;
  // True while a mouse drag that began in this list goes on; it is not set for a drop list.
  bool tracking = false;
  HWND combo = nullptr;  // the combo box a drop list belongs to
  std::wstring typed;    // type-ahead search
  // Tick count of the last typed character, from which Char decides whether the search goes on or
  // starts again.
  ULONGLONG typedAt = 0;
  bool noRedraw = false;  // WM_SETREDRAW FALSE: the scroll bar waits for TRUE
};

DWORD Style(HWND hwnd) { return StyleOf(hwnd); }
bool OwnerDrawn(DWORD style) { return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// Decides what an item's lParam means: a text pointer when true, a bare value kept in data when
// false. Insert, LB_GETTEXT and LB_FINDSTRING must agree on it.
bool HasStrings(DWORD style) { return !OwnerDrawn(style) || (style & LBS_HASSTRINGS); }
bool Multiple(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
// WPARAM is unsigned, so an index of -1 arrives as a huge number and fails this same test.
bool Valid(const ListState* s, WPARAM index) { return index < s->items.size(); }

HWND Owner(HWND hwnd, const ListState* s) { return s->combo ? s->combo : GetParent(hwnd); }

// A plain list speaks only if it has LBS_NOTIFY, a drop list regardless of that style. The message
// is sent, not posted, so the owner's handler has run by the time this returns.
void NotifyOwner(HWND hwnd, ListState* s, WORD code) {
  if (!(Style(hwnd) & LBS_NOTIFY) && !s->combo) return;
  HWND owner = Owner(hwnd, s);
  if (!owner) return;
  if (s->combo) {
    // A drop list tells its combo box, which speaks for it.
    SendMessageW(owner, WM_COMMAND, MAKEWPARAM(0, code), reinterpret_cast<LPARAM>(hwnd));
    return;
  }
  SendMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

// Measures the control's own font, which must be selected into the DC first because
// GetTextMetricsW reports on whatever font is there. The result is at least 1.
int DefaultItemHeight(HWND hwnd, const ListState* s) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(s));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return std::max<int>(1, tm.tmHeight);
}

// An index past the end gets the common height instead of failing, which lets ItemRect answer for
// item 0 of an empty list.
int HeightOf(HWND hwnd, const ListState* s, size_t index) {
  if ((Style(hwnd) & LBS_OWNERDRAWVARIABLE) && index < s->items.size() && s->items[index].height > 0)
    return s->items[index].height;
  return s->itemHeight;
}

// Counts the items from top on that fit whole. With a client height of 100 and items of 16, six
// fit (96) and the seventh would end at 112, so the answer is 6. Near the end of the list it is
// limited by the items that are left.
int VisibleCount(HWND hwnd, const ListState* s) {
  RECT client;
  GetClientRect(hwnd, &client);
  int y = 0, n = 0;
  for (size_t i = static_cast<size_t>(s->top); i < s->items.size(); ++i) {
    y += HeightOf(hwnd, s, i);
    if (y > client.bottom) break;
    ++n;
  }
  // With nothing to measure, the answer is how many items of the common height would fit; the
  // inner max keeps the division from meeting zero.
  if (s->items.empty()) return std::max(1, static_cast<int>(client.bottom / std::max(1, s->itemHeight)));
  // An item taller than the window still counts as one, so page sizes never drop to zero.
  return std::max(1, n);
}

// Positions are item indexes. With range 0 to count - 1 and the visible count as page, the thumb
// stops at count - page: 20 items with 6 visible give nMax 19 and a last position of 14, the same
// limit SetTop applies.
void UpdateScrollBar(HWND hwnd, ListState* s) {
  if (!(Style(hwnd) & WS_VSCROLL) && !(Style(hwnd) & LBS_DISABLENOSCROLL)) {
    // The bar comes and goes with the need for it only when the style asked for one.
  }
  SCROLLINFO info{sizeof info,
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  static_cast<int>(s->items.size()) - 1,
                  static_cast<UINT>(VisibleCount(hwnd, s)),
                  s->top,
                  0};
  if (Style(hwnd) & LBS_DISABLENOSCROLL) info.fMask |= SIF_DISABLENOSCROLL;
  // Without this an empty list would ask for a range ending at -1.
  if (s->items.empty()) info.nMax = 0;
  if (GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL || s->items.size() > static_cast<size_t>(VisibleCount(hwnd, s)))
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// Client coordinates, summed from top each time because heights may differ. Items above top get
// negative ones: with top 3 and height 16, item 1 spans -32 to -16.
RECT ItemRect(HWND hwnd, const ListState* s, int index) {
  RECT client;
  GetClientRect(hwnd, &client);
  int y = 0;
  if (index >= s->top) {
    for (int i = s->top; i < index; ++i) y += HeightOf(hwnd, s, static_cast<size_t>(i));
  } else {
    for (int i = index; i < s->top; ++i) y -= HeightOf(hwnd, s, static_cast<size_t>(i));
  }
  return RECT{client.left, y, client.right, y + HeightOf(hwnd, s, static_cast<size_t>(index))};
}

void SetTop(HWND hwnd, ListState* s, int top) {
  int count = static_cast<int>(s->items.size());
  // The upper limit keeps the last page full: with 10 items and 6 visible, a request for 9 becomes
  // 4. Callers may therefore pass positions beyond either end.
  top = std::clamp(top, 0, std::max(0, count - VisibleCount(hwnd, s)));
  // Callers that changed something besides the position must update the bar and repaint
  // themselves, since nothing happens past this point when top stays the same.
  if (top == s->top) return;
  s->top = top;
  UpdateScrollBar(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Scrolls as little as possible: an item above the view becomes the first line, one below it
// becomes the last. An index of -1, meaning no item, is ignored.
void EnsureVisible(HWND hwnd, ListState* s, int index) {
  if (index < 0) return;
  if (index < s->top) {
    SetTop(hwnd, s, index);
    return;
  }
  int visible = VisibleCount(hwnd, s);
  // With top 0 and 6 visible, item 8 gives a top of 3, so items 3 to 8 show.
  if (index >= s->top + visible) SetTop(hwnd, s, index - visible + 1);
}

void DrawItem(HWND hwnd, HDC dc, ListState* s, int index, UINT action) {
  DWORD style = Style(hwnd);
  RECT r = ItemRect(hwnd, s, index);
  const Item& item = s->items[static_cast<size_t>(index)];
  bool selected = item.selected;
  bool focus = s->focused && index == s->caret;
  if (OwnerDrawn(style)) {
    // For a drop list the structure names the combo box, its identifier and its type, and the
    // message goes to the combo box's parent, so the program deals with one control and never sees
    // the list window.
    DRAWITEMSTRUCT dis{};
    dis.CtlType = s->combo ? ODT_COMBOBOX : ODT_LISTBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(s->combo ? s->combo : hwnd));
    dis.itemID = static_cast<UINT>(index);
    dis.itemAction = action;
    dis.itemState =
        (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = s->combo ? s->combo : hwnd;
    dis.hDC = dc;
    dis.rcItem = r;
    dis.itemData = item.data;
    // The handler may change fonts, colours or clipping in the DC; saving and restoring it keeps
    // those changes from reaching the next item.
    int saved = SaveDC(dc);
    SendMessageW(GetParent(dis.hwndItem), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    RestoreDC(dc, saved);
    return;
  }
  // Paint has already filled the whole client area, so only a selected item needs a background of
  // its own.
  if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
  // An unselected item keeps the text colour already set in the DC. The old colour goes back
  // afterwards, or the items after a selected one would be drawn in the highlight colour.
  COLORREF old = SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetTextColor(dc));
  SetBkMode(dc, TRANSPARENT);
  RECT text = r;
  text.left += Scale(hwnd, 2);
  DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((style & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0));
  SetTextColor(dc, old);
  if (focus) DrawFocusAround(dc, r);
}

// Draws the background and the items together, which is why WM_ERASEBKGND has nothing to do. The
// caller supplies the DC, so WM_PAINT and WM_PRINTCLIENT share this.
void Paint(HWND hwnd, HDC dc) {
  auto* s = StateOf<ListState>(hwnd);
  HBRUSH brush = ParentColors(s->combo ? s->combo : hwnd, dc, WM_CTLCOLORLISTBOX);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, brush);
  HGDIOBJ old = SelectObject(dc, ControlFont(s));
  for (int i = s->top; i < static_cast<int>(s->items.size()); ++i) {
    RECT r = ItemRect(hwnd, s, i);
    // Stops at the first item that starts below the window; one that is cut off by the bottom edge
    // is still drawn.
    if (r.top >= client.bottom) break;
    DrawItem(hwnd, dc, s, i, ODA_DRAWENTIRE);
  }
  // An empty list has no item to carry the focus rectangle, so it is drawn where the first item
  // would be.
  if (s->items.empty() && s->focused && !OwnerDrawn(Style(hwnd))) {
    RECT r{client.left, client.top, client.right, client.top + s->itemHeight};
    DrawFocusAround(dc, r);
  }
  SelectObject(dc, old);
}

// Negative when a belongs before b. Here a is the new item, not yet in the list, and b the
// existing one; indexA is the position of b.
int Compare(HWND hwnd, ListState* s, const Item& a, size_t indexA, const Item& b) {
  DWORD style = Style(hwnd);
  if (HasStrings(style)) {
    // Sorted lists order their text ignoring case.
    const std::wstring& x = a.text;
    const std::wstring& y = b.text;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
      auto cx = std::towlower(static_cast<wint_t>(x[i])), cy = std::towlower(static_cast<wint_t>(y[i]));
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    // The texts agree over the shorter length, so the shorter one comes first: "abc" before
    // "abcd".
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  // Without strings only the program knows the order, so it is asked through WM_COMPAREITEM. The
  // -1 marks the first item as one that has no index yet.
  COMPAREITEMSTRUCT cis{};
  cis.CtlType = s->combo ? ODT_COMBOBOX : ODT_LISTBOX;
  cis.CtlID = static_cast<UINT>(GetDlgCtrlID(s->combo ? s->combo : hwnd));
  cis.hwndItem = s->combo ? s->combo : hwnd;
  cis.itemID1 = static_cast<UINT>(-1);
  cis.itemData1 = a.data;
  cis.itemID2 = static_cast<UINT>(indexA);
  cis.itemData2 = b.data;
  return static_cast<int>(
      SendMessageW(GetParent(cis.hwndItem), WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)));
}

// Returns the index at which the item landed, or LB_ERR. A sorted insertion ignores the index
// argument.
LRESULT Insert(HWND hwnd, ListState* s, int index, LPARAM lParam, bool sorted) {
  DWORD style = Style(hwnd);
  Item item;
  if (HasStrings(style)) {
    item.text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
  }
  // In a list with strings the data starts at zero and is set later with LB_SETITEMDATA.
  item.data = HasStrings(style) ? 0 : static_cast<ULONG_PTR>(lParam);
  size_t at;
  if (sorted) {
    at = s->items.size();
    // Stops at the first item that sorts after the new one, so equal texts keep their order of
    // arrival: "B" put into "A", "b", "C" lands at 2. This relies on the items already being in
    // order.
    for (size_t i = 0; i < s->items.size(); ++i) {
      if (Compare(hwnd, s, item, i, s->items[i]) < 0) {
        at = i;
        break;
      }
    }
  } else {
    // A negative index appends, and so does one equal to the count; anything larger is refused.
    at = index < 0 ? s->items.size() : static_cast<size_t>(index);
    if (at > s->items.size()) return LB_ERR;
  }
  // The item is measured before it joins the list, starting from the common height as a
  // suggestion. The text pointer handed over belongs to the local item and is good only during the
  // message.
  if (style & LBS_OWNERDRAWVARIABLE) {
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = s->combo ? ODT_COMBOBOX : ODT_LISTBOX;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(s->combo ? s->combo : hwnd));
    mis.itemID = static_cast<UINT>(at);
    mis.itemHeight = static_cast<UINT>(s->itemHeight);
    mis.itemData = HasStrings(style) ? reinterpret_cast<ULONG_PTR>(item.text.c_str()) : item.data;
    SendMessageW(GetParent(s->combo ? s->combo : hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    item.height = static_cast<int>(mis.itemHeight);
  }
  s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  // Keeps the caret on the same item when the new one goes in at or before it: caret 3 with an
  // insertion at 3 becomes 4.
  if (s->caret >= static_cast<int>(at)) ++s->caret;
  // A list filled with drawing off (thousands of files) sets its bar once.
  if (!s->noRedraw) UpdateScrollBar(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(at);
}

// Reads the item, so it has to be called before the item is erased. An ordinary list whose item
// has no data sends nothing, since the owner has nothing to free.
void DeleteItemNotify(HWND hwnd, ListState* s, size_t index) {
  DWORD style = Style(hwnd);
  if (!OwnerDrawn(style) && !s->items[index].data) return;
  DELETEITEMSTRUCT dis{};
  dis.CtlType = s->combo ? ODT_COMBOBOX : ODT_LISTBOX;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(s->combo ? s->combo : hwnd));
  dis.itemID = static_cast<UINT>(index);
  dis.hwndItem = s->combo ? s->combo : hwnd;
  dis.itemData = s->items[index].data;
  SendMessageW(GetParent(dis.hwndItem), WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// The first selected item, which in a single-selection list is the only one, or LB_ERR.
int CurSel(const ListState* s) {
  for (size_t i = 0; i < s->items.size(); ++i) {
    if (s->items[i].selected) return static_cast<int>(i);
  }
  return LB_ERR;
}

// Passing -1 clears the selection and the caret but leaves the anchor. The owner is not told here;
// Choose does that for user actions, while messages such as LB_SETCURSEL stay silent.
void SelectOnly(HWND hwnd, ListState* s, int index) {
  for (size_t i = 0; i < s->items.size(); ++i) s->items[i].selected = static_cast<int>(i) == index;
  s->caret = index;
  if (index >= 0) s->anchor = index;
  EnsureVisible(hwnd, s, index);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Searches without regard to case, starting after the given item and wrapping round so that this
// item is tried last. With 5 items and start 3 the order is 4, 0, 1, 2, 3.
LRESULT Find(const ListState* s, WPARAM start, LPCWSTR text, bool exact) {
  if (!text) return LB_ERR;
  std::wstring want = text;
  for (auto& c : want) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  size_t n = s->items.size();
  if (!n) return LB_ERR;
  // A start of -1 or one past the end begins at item 0. For the last item this yields n, which the
  // modulo below turns into 0.
  size_t first = (static_cast<int>(start) < 0 || start >= n) ? 0 : start + 1;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (first + k) % n;
    std::wstring have = s->items[i].text;
    for (auto& c : have) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // The prefix comparison looks at no more than the length of the wanted text; an item shorter
    // than that does not match.
    if (exact ? have == want : have.compare(0, want.size(), want) == 0) return static_cast<LRESULT>(i);
  }
  return LB_ERR;
}

// A point below the last item gives the last item, and an empty list gives -1. The outside flag
// tells only whether the point left the client area.
int ItemAt(HWND hwnd, ListState* s, POINT p, bool* outside) {
  RECT client;
  GetClientRect(hwnd, &client);
  *outside = !PtInRect(&client, p);
  int y = 0;
  // The walk does not stop at the window's bottom edge, so a point below it finds items that are
  // scrolled out of view, which lets a drag reach them.
  for (int i = s->top; i < static_cast<int>(s->items.size()); ++i) {
    int h = HeightOf(hwnd, s, static_cast<size_t>(i));
    if (p.y < y + h) return std::max(i, p.y < 0 ? std::max(0, s->top - 1) : i);
    y += h;
  }
  return static_cast<int>(s->items.size()) - 1;
}

// A choice made by the user: the selection rules of the style, then LBN_SELCHANGE.
void Choose(HWND hwnd, ListState* s, int index, bool shift, bool control) {
  if (index < 0 || index >= static_cast<int>(s->items.size())) return;
  DWORD style = Style(hwnd);
  // Without selection the caret still moves, but the owner hears nothing.
  if (style & LBS_NOSEL) {
    s->caret = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  // The state before the change, compared at the end so that the owner is told of real changes.
  std::vector<bool> before;
  for (auto& item : s->items) before.push_back(item.selected);
  if (style & LBS_EXTENDEDSEL) {
    if (shift) {
      // The anchor stays where it is, so further Shift choices span from the same origin: anchor 2
      // and index 5 select 2 to 5, then index 0 selects 0 to 2. Without an anchor the range is the
      // one item.
      int a = s->anchor < 0 ? index : s->anchor;
      for (size_t i = 0; i < s->items.size(); ++i)
        s->items[i].selected = static_cast<int>(i) >= std::min(a, index) && static_cast<int>(i) <= std::max(a, index);
      s->caret = index;
    } else if (control) {
      // Control flips one item, leaves the others alone and makes it the start of the next Shift
      // range.
      s->items[static_cast<size_t>(index)].selected = !s->items[static_cast<size_t>(index)].selected;
      s->caret = s->anchor = index;
    } else {
      SelectOnly(hwnd, s, index);
    }
  } else if (style & LBS_MULTIPLESEL) {
    // In this style every choice flips its item, whatever keys are held.
    s->items[static_cast<size_t>(index)].selected = !s->items[static_cast<size_t>(index)].selected;
    s->caret = index;
  } else {
    SelectOnly(hwnd, s, index);
  }
  // SelectOnly has scrolled already, but the range and toggle branches have not.
  EnsureVisible(hwnd, s, index);
  InvalidateRect(hwnd, nullptr, TRUE);
  bool changed = false;
  for (size_t i = 0; i < s->items.size(); ++i) changed |= before[i] != s->items[i].selected;
  // Choosing the item that is already the single selection changes nothing and so sends no
  // notification.
  if (changed || (Style(hwnd) & LBS_MULTIPLESEL)) NotifyOwner(hwnd, s, LBN_SELCHANGE);
}

void KeyDown(HWND hwnd, ListState* s, WPARAM vk) {
  DWORD style = Style(hwnd);
  if ((style & LBS_WANTKEYBOARDINPUT) && !s->combo) {
    // The parent may take the key over: -2 means it has dealt with it, zero or more names the item
    // to choose, and -1 leaves the key to the code below.
    LRESULT answer =
        SendMessageW(GetParent(hwnd), WM_VKEYTOITEM, MAKEWPARAM(static_cast<WORD>(vk), static_cast<WORD>(s->caret)),
                     reinterpret_cast<LPARAM>(hwnd));
    if (answer == -2) return;
    if (answer >= 0) {
      Choose(hwnd, s, static_cast<int>(answer), false, false);
      return;
    }
  }
  int count = static_cast<int>(s->items.size());
  if (!count) return;
  int page = VisibleCount(hwnd, s);
  // Without a caret, movement is reckoned from item 0.
  int target = s->caret < 0 ? 0 : s->caret;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      target -= 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      target += 1;
      break;
    case VK_PRIOR:
      // One item less than a page, so a line of the old view stays in sight: with 6 visible, Page
      // Down from item 2 goes to 7.
      target -= page - 1;
      break;
    case VK_NEXT:
      target += page - 1;
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_SPACE:
      // Passing control as true makes Space flip the caret's item in an extended list instead of
      // selecting it alone. A single-selection list ignores the key.
      if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) Choose(hwnd, s, target, false, true);
      return;
    default:
      return;
  }
  // The keys above may run past either end; this also makes them stop there instead of wrapping.
  target = std::clamp(target, 0, count - 1);
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  if (style & LBS_MULTIPLESEL) {
    // The caret moves alone; Space chooses.
    s->caret = target;
    EnsureVisible(hwnd, s, target);
    InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  Choose(hwnd, s, target, shift && (style & LBS_EXTENDEDSEL), false);
}

// Collects typed characters into a prefix and chooses the next item that starts with it. Control
// characters are skipped, as are lists that hold no text.
void Char(HWND hwnd, ListState* s, WCHAR c) {
  if (c < 0x20 || !HasStrings(Style(hwnd))) return;
  ULONGLONG now = GetTickCount64();
  // A pause of more than a second begins a new search.
  if (now - s->typedAt > 1000) s->typed.clear();
  s->typedAt = now;
  s->typed.push_back(c);
  // A first letter searches from the item after the caret, so typing it again after a pause moves
  // on to the next match. Later letters start one earlier to test the caret's item first: at caret
  // 4, "b" begins with item 5, then "ba" begins with item 4.
  LRESULT found = Find(s, s->typed.size() == 1 ? static_cast<WPARAM>(s->caret) : static_cast<WPARAM>(s->caret - 1),
                       s->typed.c_str(), false);
  if (found != LB_ERR) Choose(hwnd, s, static_cast<int>(found), false, false);
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = StateOf<ListState>(hwnd);
  // State exists only from WM_NCCREATE on; a message that comes without it gets the default
  // handling.
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
  DWORD style = s ? Style(hwnd) : 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* state = new ListState;
      AttachState(hwnd, state);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // A drop list receives its combo box as the creation parameter. It must be stored here
      // because WM_CREATE already uses it to address its messages.
      if (ClassIs(hwnd, L"ComboLBox")) state->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_CREATE: {
      // Set before the owner is asked, as this is the height suggested to it and the one kept if
      // it answers zero.
      s->itemHeight = DefaultItemHeight(hwnd, s);
      if (style & LBS_OWNERDRAWFIXED) {
        MEASUREITEMSTRUCT mis{};
        mis.CtlType = s->combo ? ODT_COMBOBOX : ODT_LISTBOX;
        mis.CtlID = static_cast<UINT>(GetDlgCtrlID(s->combo ? s->combo : hwnd));
        mis.itemHeight = static_cast<UINT>(s->itemHeight);
        SendMessageW(GetParent(s->combo ? s->combo : hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        if (mis.itemHeight) s->itemHeight = static_cast<int>(mis.itemHeight);
      }
      return 0;
    }
    case WM_NCDESTROY:
      // The owner hears about the remaining items while the state still exists, so this must come
      // before DetachState.
      for (size_t i = 0; i < s->items.size(); ++i) DeleteItemNotify(hwnd, s, i);
      DetachState(hwnd);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE:
      // Asks a dialog to leave the arrow keys and characters to the list instead of using them for
      // its own navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETREDRAW:
      s->noRedraw = !wParam;
      DefWindowProcW(hwnd, msg, wParam, lParam);
      // Insert leaves the scroll bar alone while drawing is off, so it is brought up to date here.
      if (wParam) UpdateScrollBar(hwnd, s);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // A fixed owner-drawn list keeps the height its owner gave; the others follow the new font.
      if (!(style & LBS_OWNERDRAWFIXED) || s->itemHeight <= 0) s->itemHeight = DefaultItemHeight(hwnd, s);
      UpdateScrollBar(hwnd, s);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      // The page size depends on the window's height.
      UpdateScrollBar(hwnd, s);
      return 0;
    case WM_ERASEBKGND:
      // Says the background is erased; Paint fills it, which avoids a flash of empty list before
      // the items appear.
      return 1;
    case WM_NCPAINT:
      if (!PaintClientEdge(hwnd, s->focused, WM_CTLCOLORLISTBOX)) return DefWindowProcW(hwnd, msg, wParam, lParam);
      return 0;
    case WM_PAINT:
      // The frame and scroll bar too: what covers a control may have covered them.
      if (!PaintClientEdge(hwnd, s->focused, WM_CTLCOLORLISTBOX)) PaintOwnScrollBars(hwnd);
      return PaintWith(hwnd, 0, [&](HDC dc) { Paint(hwnd, dc); });
    case WM_PRINTCLIENT:
      return PaintWith(hwnd, wParam, [&](HDC dc) { Paint(hwnd, dc); });
    case WM_SETFOCUS:
      s->focused = true;
      // Gives the focus rectangle an item: the first selected one, or item 0, since CurSel's -1 is
      // raised to 0.
      if (s->caret < 0 && !s->items.empty()) s->caret = std::max(0, CurSel(s));
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyOwner(hwnd, s, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyOwner(hwnd, s, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      // A drop list does not take the focus here, nor does it capture the mouse below.
      if (!s->combo && GetFocus() != hwnd) SetFocus(hwnd);
      bool outside = false;
      int index = ItemAt(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
      if (index >= 0 && !outside) Choose(hwnd, s, index, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0);
      if (!s->combo) {
        s->tracking = true;
        SetCapture(hwnd);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      // A drag would flip each item it crosses in a multiple-selection list, so that style is left
      // out.
      if (s->tracking && !(style & LBS_MULTIPLESEL)) {
        bool outside = false;
        int index = ItemAt(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // Comparing with the caret avoids choosing the same item again at each small movement. In
        // an extended list the drag counts as Shift, so the range grows from the item where the
        // button went down.
        if (index >= 0 && index != s->caret) Choose(hwnd, s, index, (style & LBS_EXTENDEDSEL) != 0, false);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->tracking) {
        // Cleared before ReleaseCapture, which itself causes WM_CAPTURECHANGED.
        s->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window may take the capture before the button comes up; the drag ends then too.
      s->tracking = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      NotifyOwner(hwnd, s, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN:
      KeyDown(hwnd, s, wParam);
      return 0;
    case WM_CHAR:
      Char(hwnd, s, static_cast<WCHAR>(wParam));
      return 0;
    // The steps are in items and may overshoot, since SetTop limits the result.
    case WM_VSCROLL: {
      int top = s->top;
      int page = VisibleCount(hwnd, s);
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          top -= 1;
          break;
        case SB_LINEDOWN:
          top += 1;
          break;
        case SB_PAGEUP:
          top -= page;
          break;
        case SB_PAGEDOWN:
          top += page;
          break;
        case SB_TOP:
          top = 0;
          break;
        case SB_BOTTOM:
          top = static_cast<int>(s->items.size());
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          // The position in wParam has only 16 bits; the one read here is a full int, so lists of
          // more than 65535 items can be dragged through.
          SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
          GetScrollInfo(hwnd, SB_VERT, &info);
          top = info.nTrackPos;
          break;
        }
        default:
          return 0;
      }
      SetTop(hwnd, s, top);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // One notch away from the user, a delta of 120, moves up three items; -240 moves down six.
      SetTop(hwnd, s, s->top - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
      return 0;
    case LB_ADDSTRING:
      return Insert(hwnd, s, -1, lParam, (style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      // An explicit position is honoured even in a list with LBS_SORT; -1 appends.
      return Insert(hwnd, s, static_cast<int>(wParam), lParam, false);
    case LB_DELETESTRING: {
      if (!Valid(s, wParam)) return LB_ERR;
      // Before the erase, as the notification reads the item.
      DeleteItemNotify(hwnd, s, wParam);
      s->items.erase(s->items.begin() + static_cast<std::ptrdiff_t>(wParam));
      // If the last item held the caret, its new last neighbour gets it; an emptied list ends up
      // with -1.
      if (s->caret >= static_cast<int>(s->items.size())) s->caret = static_cast<int>(s->items.size()) - 1;
      // The shorter list may no longer allow the old position, so it is limited again. SetTop does
      // nothing if the position holds, hence the separate scroll bar update and repaint that
      // follow.
      SetTop(hwnd, s, s->top);
      UpdateScrollBar(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(s->items.size());
    }
    case LB_RESETCONTENT:
      for (size_t i = 0; i < s->items.size(); ++i) DeleteItemNotify(hwnd, s, i);
      s->items.clear();
      s->caret = s->anchor = -1;
      s->top = 0;
      UpdateScrollBar(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(s->items.size());
    case LB_GETTEXT: {
      // No buffer size comes with this message: the caller must provide room for the LB_GETTEXTLEN
      // count plus the terminator.
      if (!Valid(s, wParam) || !lParam) return LB_ERR;
      // Without strings the caller receives the stored value and, as its length, the size of that
      // value in bytes.
      if (!HasStrings(style)) {
        *reinterpret_cast<ULONG_PTR*>(lParam) = s->items[wParam].data;
        return sizeof(ULONG_PTR);
      }
      const std::wstring& text = s->items[wParam].text;
      text.copy(reinterpret_cast<LPWSTR>(lParam), text.size());
      // The copy above does not write a terminator.
      reinterpret_cast<LPWSTR>(lParam)[text.size()] = 0;
      return static_cast<LRESULT>(text.size());
    }
    case LB_GETTEXTLEN:
      if (!Valid(s, wParam)) return LB_ERR;
      return HasStrings(style) ? static_cast<LRESULT>(s->items[wParam].text.size()) : sizeof(ULONG_PTR);
    case LB_GETITEMDATA:
      if (!Valid(s, wParam)) return LB_ERR;
      return static_cast<LRESULT>(s->items[wParam].data);
    case LB_SETITEMDATA:
      if (!Valid(s, wParam)) return LB_ERR;
      s->items[wParam].data = static_cast<ULONG_PTR>(lParam);
      return TRUE;
    case LB_GETCURSEL:
      // With several items possibly selected, the answer is the caret instead of a selection.
      if (Multiple(style)) return s->caret;
      return CurSel(s);
    case LB_SETCURSEL:
      if (Multiple(style)) return LB_ERR;
      // Both -1 and an index out of range clear the selection, and both answer LB_ERR, so that
      // result does not mean the list was left unchanged.
      if (static_cast<int>(wParam) == -1 || !Valid(s, wParam)) {
        SelectOnly(hwnd, s, -1);
        return LB_ERR;
      }
      SelectOnly(hwnd, s, static_cast<int>(wParam));
      return static_cast<LRESULT>(wParam);
    case LB_GETSEL:
      if (!Valid(s, wParam)) return LB_ERR;
      return s->items[wParam].selected ? 1 : 0;
    case LB_SETSEL: {
      if (!Multiple(style)) return LB_ERR;
      // An lParam of -1 applies to all items and leaves the caret where it is; a single index
      // moves the caret to it.
      if (static_cast<int>(lParam) == -1) {
        for (auto& item : s->items) item.selected = wParam != 0;
      } else {
        if (!Valid(s, static_cast<WPARAM>(lParam))) return LB_ERR;
        s->items[static_cast<size_t>(lParam)].selected = wParam != 0;
        s->caret = static_cast<int>(lParam);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!Multiple(style)) return LB_ERR;
      int from, to;
      bool select = true;
      if (msg == LB_SELITEMRANGE) {
        select = wParam != 0;
        // Both ends are packed into 16 bits each; the extended message below carries them as full
        // integers.
        from = LOWORD(lParam);
        to = HIWORD(lParam);
      } else {
        from = static_cast<int>(wParam);
        to = static_cast<int>(lParam);
        // A reversed range means deselect: from 7 to 3 clears items 3 to 7.
        if (from > to) {
          std::swap(from, to);
          select = false;
        }
      }
      for (int i = std::max(0, from); i <= to && i < static_cast<int>(s->items.size()); ++i)
        s->items[static_cast<size_t>(i)].selected = select;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!Multiple(style)) return LB_ERR;
      return std::count_if(s->items.begin(), s->items.end(), [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
      if (!Multiple(style) || !lParam) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int n = 0;
      // Writes indexes in ascending order and at most wParam of them, which is the room the
      // caller's array has.
      for (size_t i = 0; i < s->items.size() && n < static_cast<int>(wParam); ++i) {
        if (s->items[i].selected) out[n++] = static_cast<int>(i);
      }
      return n;
    }
    case LB_GETANCHORINDEX:
      return s->anchor;
    case LB_SETANCHORINDEX:
      if (!Valid(s, wParam)) return LB_ERR;
      s->anchor = static_cast<int>(wParam);
      return 0;
    case LB_GETCARETINDEX:
      return s->caret;
    case LB_SETCARETINDEX:
      if (!Valid(s, wParam)) return LB_ERR;
      s->caret = static_cast<int>(wParam);
      EnsureVisible(hwnd, s, s->caret);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      if (!HasStrings(style)) {
        for (size_t i = 0; i < s->items.size(); ++i) {
          if (s->items[i].data == static_cast<ULONG_PTR>(lParam)) return static_cast<LRESULT>(i);
        }
        return LB_ERR;
      }
      return Find(s, wParam, reinterpret_cast<LPCWSTR>(lParam), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      // Matches by prefix, like LB_FINDSTRING, and selects without notifying the owner.
      LRESULT found = Find(s, wParam, reinterpret_cast<LPCWSTR>(lParam), false);
      if (found == LB_ERR || Multiple(style)) return LB_ERR;
      SelectOnly(hwnd, s, static_cast<int>(found));
      return found;
    }
    case LB_GETTOPINDEX:
      return s->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list although no such item exists.
      if (!Valid(s, wParam) && !(wParam == 0 && s->items.empty())) return LB_ERR;
      SetTop(hwnd, s, static_cast<int>(wParam));
      return 0;
    case LB_GETITEMRECT: {
      if (!lParam || (!Valid(s, wParam) && !(wParam == 0 && s->items.empty()))) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, s, static_cast<int>(wParam));
      return 1;
    }
    case LB_GETITEMHEIGHT:
      if ((style & LBS_OWNERDRAWVARIABLE) && !Valid(s, wParam)) return LB_ERR;
      return HeightOf(hwnd, s, wParam);
    case LB_SETITEMHEIGHT:
      // Heights from 1 to 255 are accepted; zero would leave items without any extent.
      if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255) return LB_ERR;
      // In a variable list the height belongs to one item, otherwise to all and wParam is not
      // looked at.
      if (style & LBS_OWNERDRAWVARIABLE) {
        if (!Valid(s, wParam)) return LB_ERR;
        s->items[wParam].height = LOWORD(lParam);
      } else {
        s->itemHeight = LOWORD(lParam);
      }
      UpdateScrollBar(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case LB_ITEMFROMPOINT: {
      bool outside = false;
      int index = ItemAt(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
      // An empty list has no nearest item, so the answer is index 0 with the high word set to 1,
      // the mark for a point outside.
      if (index < 0) return MAKELRESULT(0, 1);
      return MAKELRESULT(static_cast<WORD>(index), outside ? 1 : 0);
    }
    case LB_SETCOUNT:
    case LB_DIR:
    case LB_ADDFILE:
      SetLastError(ERROR_NOT_SUPPORTED);
      return LB_ERR;
    case LB_INITSTORAGE:
      // Makes room for wParam items beyond those present, so that filling a long list does not
      // reallocate time and again. No items are added.
      s->items.reserve(s->items.size() + wParam);
      return static_cast<LRESULT>(s->items.capacity());
    case LB_SETTABSTOPS:
    case LB_SETCOLUMNWIDTH:
    case LB_SETHORIZONTALEXTENT:
      return TRUE;
    case LB_GETHORIZONTALEXTENT:
      return 0;
    case LB_GETLISTBOXINFO:
      return VisibleCount(hwnd, s);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace list_box
}  // namespace

// Both classes share one procedure, which tells them apart by class name in WM_NCCREATE.
// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all, and with it LBN_DBLCLK.
void RegisterListBoxClasses() {
  RegisterControlClass(L"ListBox", kListBoxAtom, list_box::ListBoxProc, CS_DBLCLKS | CS_PARENTDC);
  // CS_SAVEBITS suits a window shown briefly over others: the system may keep what it covers and
  // put it back when the list closes.
  RegisterControlClass(L"ComboLBox", kComboLBoxAtom, list_box::ListBoxProc, CS_DBLCLKS | CS_SAVEBITS);
}

}  // namespace qmv::platform::user::controls
