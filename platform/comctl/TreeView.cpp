// The tree view: items under items, expanded and collapsed with the parent
// asked first (TVN_ITEMEXPANDING) and told after (TVN_ITEMEXPANDED), one
// selected item (TVN_SELCHANGING, which may refuse, and TVN_SELCHANGED), check
// boxes as state images, callback text, sorting, label editing, lines and
// buttons, custom draw per item, and a vertical scroll bar by rows.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"
#include "platform/comctl/ItemViews.h"
#include "platform/user/winuser_dialogs.h"

// One node of the tree, whose address is also the HTREEITEM given to callers. Children are held by
// unique_ptr, so growing or sorting the vector moves pointers and leaves the handles good.
// Destroying a node destroys its whole subtree; parent is a plain back pointer, null for the root.
struct _TREEITEM {
  _TREEITEM* parent = nullptr;
  std::vector<std::unique_ptr<_TREEITEM>> children;
  std::wstring text;
  // When set, text is not used and TextOf asks the parent for the caption whenever it is needed.
  bool callbackText = false;
  int image = 0;
  int selectedImage = 0;
  int childrenFlag = 0;  // cChildren as set: 0, 1, I_CHILDRENCALLBACK
  // Tells a childrenFlag of 0 that was set from one that was never given. Unless it is set, real
  // children alone decide whether the item can expand.
  bool childrenSet = false;
  LPARAM param = 0;
  // TVIS_ bits, with the state image index in bits 12 to 15.
  UINT state = 0;
};

namespace qmv::platform::comctl {

namespace {

using Item = _TREEITEM;

// Holds the items as an owned tree under a hidden root and flattens it with Visible() into the
// list of rows that painting, hit testing, keys and scrolling index into. Handles from outside
// pass through Valid before they are followed. Selection changes go through Select and Expand,
// where the parent may refuse, and the code that inserts, deletes or expands finishes with
// UpdateScrollBar and Redraw, because the row list has changed.
class TreeView : public Control {
 public:
  TreeView(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"TreeView") { m_root.state = TVIS_EXPANDED; }

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_SIZE:
        UpdateScrollBar();
        break;
      case WM_THEMECHANGED:
        m_checkBoxes.Reset();
        break;
      case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        Notify(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        Redraw();
        return 0;
      case WM_VSCROLL:
        return VScroll(LOWORD(wParam));
      case WM_MOUSEWHEEL:
        // A delta of 120 gives -3, three rows up. The division comes before the multiplication, so
        // a part of a notch counts as nothing.
        Scroll(-GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
        return ButtonDown(msg, lParam);
      case WM_KEYDOWN:
        return KeyDown(static_cast<UINT>(wParam));
      case WM_CHAR:
        // Swallowed here, since the work for a key press is done in KeyDown.
        return 0;

      case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(Insert(reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
      case TVM_DELETEITEM:
        return Delete(reinterpret_cast<HTREEITEM>(lParam));
      case TVM_GETCOUNT:
        return CountAll(&m_root);
      case TVM_GETITEMW:
        return GetItem(reinterpret_cast<TVITEMW*>(lParam));
      case TVM_SETITEMW:
        return SetItem(reinterpret_cast<const TVITEMW*>(lParam));
      case TVM_GETITEMSTATE: {
        Item* item = Valid(reinterpret_cast<HTREEITEM>(wParam));
        return item ? (item->state & static_cast<UINT>(lParam)) : 0;
      }
      case TVM_EXPAND:
        return Expand(Valid(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam), TVC_UNKNOWN);
      case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(Next(Valid(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam)));
      case TVM_SELECTITEM: {
        Item* item = Valid(reinterpret_cast<HTREEITEM>(lParam));
        if (wParam == TVGN_CARET) return Select(item, TVC_UNKNOWN);
        if (wParam == TVGN_DROPHILITE) {
          // The drop target is a plain marker: it sends no notification, leaves the selection
          // alone, and a null item clears it.
          m_dropHilite = item;
          Redraw();
          return TRUE;
        }
        if (wParam == TVGN_FIRSTVISIBLE && item) {
          auto rows = Visible();
          auto it = std::find(rows.begin(), rows.end(), item);
          // An item inside a collapsed branch has no row and leaves m_top as it was.
          // UpdateScrollBar then limits the value, so an item near the end may land below the
          // first row.
          if (it != rows.end()) m_top = static_cast<int>(it - rows.begin());
          UpdateScrollBar();
          Redraw();
          return TRUE;
        }
        return FALSE;
      }
      case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return FALSE;
        // The caller passes the item's handle in the first bytes of the same RECT that receives
        // the answer, so it has to be read before anything is written there.
        Item* item = Valid(*reinterpret_cast<HTREEITEM*>(lParam));
        int row = item ? RowOf(item) : -1;
        if (row < 0) return FALSE;
        *r = wParam ? LabelRect(item, row) : RowRect(row);
        return TRUE;
      }
      case TVM_GETVISIBLECOUNT:
        return PerPage();
      case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return 0;
        HitTest(*info);
        return reinterpret_cast<LRESULT>(info->hItem);
      }
      case TVM_ENSUREVISIBLE:
        return EnsureVisible(Valid(reinterpret_cast<HTREEITEM>(lParam)));
      case TVM_SORTCHILDREN: {
        Item* parent = Valid(reinterpret_cast<HTREEITEM>(lParam));
        if (!parent) return FALSE;
        // Sorts the direct children and leaves deeper levels alone. Equal captions keep their
        // order. Items with callback text are asked for it at each comparison, so the parent may
        // be called many times.
        std::stable_sort(parent->children.begin(), parent->children.end(), [&](const auto& a, const auto& b) {
          return CompareNoCase(TextOf(a.get()), TextOf(b.get())) < 0;
        });
        Redraw();
        return TRUE;
      }
      case TVM_SORTCHILDRENCB: {
        auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
        Item* parent = sort ? Valid(sort->hParent) : nullptr;
        if (!parent || !sort->lpfnCompare) return FALSE;
        std::stable_sort(parent->children.begin(), parent->children.end(), [&](const auto& a, const auto& b) {
          // The application's function sees the items' lParam values, not their handles, and has
          // to give a consistent order for the sort to be valid.
          return sort->lpfnCompare(a->param, b->param, sort->lParam) < 0;
        });
        Redraw();
        return TRUE;
      }
      case TVM_GETINDENT:
        return Indent();
      case TVM_SETINDENT:
        // Because of the lower limit a caller cannot store 0, the value that makes Indent() use
        // its default.
        m_indent = std::max(static_cast<int>(wParam), Scale(5));
        Redraw();
        return 0;
      case TVM_SETIMAGELIST: {
        HIMAGELIST& slot = wParam == TVSIL_STATE ? m_stateImages : m_images;
        HIMAGELIST previous = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        Redraw();
        // The former list goes back to the caller, who keeps ownership; no image list is destroyed
        // by this class.
        return reinterpret_cast<LRESULT>(previous);
      }
      case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? m_stateImages : m_images);
      case TVM_SETITEMHEIGHT: {
        int previous = RowHeight();
        // Narrowing to short turns a passed -1 into a negative height, which RowHeight treats like
        // 0: back to the height worked out from font and images.
        m_itemHeight = static_cast<short>(wParam);
        UpdateScrollBar();
        Redraw();
        return previous;
      }
      case TVM_GETITEMHEIGHT:
        return RowHeight();
      case TVM_SETBKCOLOR: {
        COLORREF previous = m_bk;
        m_bk = static_cast<COLORREF>(lParam);
        Redraw();
        return previous == CLR_DEFAULT ? -1 : previous;
      }
      case TVM_GETBKCOLOR:
        return m_bk == CLR_DEFAULT ? -1 : static_cast<LRESULT>(m_bk);
      case TVM_SETTEXTCOLOR: {
        COLORREF previous = m_text;
        m_text = static_cast<COLORREF>(lParam);
        Redraw();
        return previous == CLR_DEFAULT ? -1 : previous;
      }
      case TVM_GETTEXTCOLOR:
        return m_text == CLR_DEFAULT ? -1 : static_cast<LRESULT>(m_text);
      case TVM_SETLINECOLOR: {
        COLORREF previous = LineColour();
        m_line = static_cast<COLORREF>(lParam);
        Redraw();
        return previous;
      }
      case TVM_GETLINECOLOR:
        return LineColour();
      case TVM_SETEXTENDEDSTYLE: {
        // A mask of 0 means that the whole style is replaced; otherwise the bits named in the mask
        // change and the rest stay.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        Redraw();
        return S_OK;
      }
      case TVM_GETEXTENDEDSTYLE:
        return m_exStyle;
      case TVM_SETTOOLTIPS: {
        HWND previous = m_tooltips;
        m_tooltips = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
      }
      case TVM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(m_tooltips);
      case TVM_GETSELECTEDCOUNT:
        return m_caret ? 1 : 0;
      case TVM_EDITLABELW:
        return reinterpret_cast<LRESULT>(EditLabel(Valid(reinterpret_cast<HTREEITEM>(lParam))));
      case TVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(m_labelEdit.Hwnd());
      case TVM_ENDEDITLABELNOW:
        // A nonzero wParam asks to cancel, while EndEdit takes the opposite flag, whether to keep
        // the text.
        EndEdit(wParam == 0);
        return TRUE;
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    COLORREF bk = m_bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_bk;
    FillSolid(hdc, client, bk);
    NMTVCUSTOMDRAW cd{};
    LRESULT pre = CustomDraw(cd.nmcd, CDDS_PREPAINT, hdc, client);
    if (pre & CDRF_SKIPDEFAULT) return;
    auto rows = Visible();
    // One more than the whole rows, for the row cut off at the bottom: a height of 100 with rows
    // of 18 holds 5 whole rows and part of a sixth.
    int perPage = PerPage() + 1;
    for (int row = m_top; row < static_cast<int>(rows.size()) && row < m_top + perPage; ++row)
      DrawRow(hdc, rows, row, pre, bk);
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd.nmcd, CDDS_POSTPAINT, hdc, client);
  }

 private:
  // Looks the address up without following it, so a handle to a deleted item is refused rather
  // than read. TVI_ROOT yields the hidden root, which is why callers that need a real item test
  // for &m_root as well.
  Item* Valid(HTREEITEM handle) {
    if (!handle) return nullptr;
    if (handle == TVI_ROOT) return &m_root;
    return m_all.count(handle) ? handle : nullptr;
  }

  int Indent() const { return m_indent > 0 ? m_indent : Scale(19); }
  // A height set by the caller wins. Otherwise the taller of text and image counts: unscaled, text
  // of 16 gives 20 and an icon of 32 raises that to 34. PerPage and HitTest divide by the result,
  // so it must stay above zero.
  int RowHeight() const {
    if (m_itemHeight > 0) return m_itemHeight;
    int height = TextHeight() + Scale(4);
    int cx = 0, cy = 0;
    if (m_images && ImageList_GetIconSize(m_images, &cx, &cy)) height = std::max(height, cy + Scale(2));
    return height;
  }
  int PerPage() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    return std::max(0, static_cast<int>(client.bottom / RowHeight()));
  }
  COLORREF LineColour() const { return m_line == CLR_DEFAULT ? GetSysColor(COLOR_GRAYTEXT) : m_line; }
  bool Checkboxes() const { return (Style() & TVS_CHECKBOXES) != 0; }

  static int CountAll(const Item* item) {
    int n = 0;
    for (const auto& child : item->children) n += 1 + CountAll(child.get());
    return n;
  }

  static int Level(const Item* item) {
    int level = 0;
    // The hidden root is the one node without a parent, so the walk stops there: top-level items
    // are level 0 and their children level 1.
    for (const Item* p = item->parent; p && p->parent; p = p->parent) ++level;
    return level;
  }

  // Items shown in order: children of expanded items only.
  std::vector<Item*> Visible() {
    std::vector<Item*> rows;
    std::vector<Item*> stack;
    // Children are pushed last to first so that the first comes off the stack first. With A open
    // over A1 and A2, followed by B, the rows are A, A1, A2, B. The list is built anew at each
    // call, and its pointers must not be kept across a deletion.
    for (auto it = m_root.children.rbegin(); it != m_root.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
      Item* item = stack.back();
      stack.pop_back();
      rows.push_back(item);
      if (item->state & TVIS_EXPANDED)
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) stack.push_back(it->get());
    }
    return rows;
  }

  // Gives -1 for an item whose branch is collapsed. The number counts from the top of the tree,
  // not of the window.
  int RowOf(Item* item) {
    auto rows = Visible();
    auto it = std::find(rows.begin(), rows.end(), item);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
  }

  // Real children settle it first, then the flag set by the caller, and last a question to the
  // parent. That answer is not stored, so it is asked again at each drawing of the row and each
  // attempt to expand.
  bool HasChildren(Item* item) {
    if (!item->children.empty()) return true;
    if (!item->childrenSet) return false;
    if (item->childrenFlag != I_CHILDRENCALLBACK) return item->childrenFlag != 0;
    NMTVDISPINFOW info{};
    info.item.mask = TVIF_CHILDREN;
    info.item.hItem = item;
    info.item.lParam = item->param;
    Notify(TVN_GETDISPINFOW, &info.hdr);
    return info.item.cChildren != 0;
  }

  std::wstring TextOf(Item* item) {
    if (!item->callbackText) return item->text;
    NMTVDISPINFOW info{};
    info.item.hItem = item;
    info.item.lParam = item->param;
    info.item.state = item->state;
    return AskItemText(*this, TVN_GETDISPINFOW, info);
  }

  // ---- Items ----

  HTREEITEM Insert(const TVINSERTSTRUCTW* in) {
    if (!in) return nullptr;
    // No parent given means top level, but a handle that fails the check ends the insertion; the
    // item is not quietly moved to the top.
    Item* parent = in->hParent ? Valid(in->hParent) : &m_root;
    if (!parent) return nullptr;
    auto item = std::make_unique<Item>();
    item->parent = parent;
    const TVITEMW& data = in->item;
    if (data.mask & TVIF_TEXT) {
      // LPSTR_TEXTCALLBACKW is a marker and not a readable string, so it has to be recognised
      // before the text is copied.
      item->callbackText = data.pszText == LPSTR_TEXTCALLBACKW;
      if (data.pszText && !item->callbackText) item->text = data.pszText;
    }
    if (data.mask & TVIF_IMAGE) item->image = data.iImage;
    if (data.mask & TVIF_SELECTEDIMAGE) item->selectedImage = data.iSelectedImage;
    if (data.mask & TVIF_PARAM) item->param = data.lParam;
    if (data.mask & TVIF_CHILDREN) {
      item->childrenSet = true;
      item->childrenFlag = data.cChildren;
    }
    // The selected bit is dropped because it must agree with m_caret, and Select is what keeps the
    // two together.
    if (data.mask & TVIF_STATE) item->state = data.state & data.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
    // With check boxes a new item starts at image 1, the unchecked box; DrawRow takes 2 as
    // checked. A state image given by the caller is kept.
    if (Checkboxes() && !(item->state & TVIS_STATEIMAGEMASK)) item->state |= INDEXTOSTATEIMAGEMASK(1);
    auto& siblings = parent->children;
    size_t at = siblings.size();
    if (in->hInsertAfter == TVI_FIRST) {
      at = 0;
    } else if (in->hInsertAfter == TVI_SORT) {
      std::wstring text = TextOf(item.get());
      // Stops at the first sibling that sorts after the new text, so equal captions stay in order
      // of insertion. This relies on the siblings being sorted already: b goes to index 1 between
      // a and c.
      at = 0;
      while (at < siblings.size() && CompareNoCase(TextOf(siblings[at].get()), text) <= 0) ++at;
    } else if (in->hInsertAfter != TVI_LAST && in->hInsertAfter) {
      // If the named sibling is not under this parent, the index stays at the end of the list.
      for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == in->hInsertAfter) at = i + 1;
    }
    // Taken before the move below empties the unique_ptr; the address itself does not change.
    Item* raw = item.get();
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    m_all.insert(raw);
    UpdateScrollBar();
    Redraw();
    return raw;
  }

  // Takes a subtree out of the books without freeing it; the caller destroys the nodes afterwards.
  // Children go first, and the parent is told while the handle still passes Valid, so its handler
  // can read the item. The pointers cleared at the end would otherwise outlive the node.
  void Forget(Item* item) {
    for (auto& child : item->children) Forget(child.get());
    NMTREEVIEWW nm{};
    nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    nm.itemOld.hItem = item;
    nm.itemOld.lParam = item->param;
    Notify(TVN_DELETEITEMW, &nm.hdr);
    m_all.erase(item);
    if (m_caret == item) m_caret = nullptr;
    if (m_dropHilite == item) m_dropHilite = nullptr;
    if (m_hot == item) m_hot = nullptr;
  }

  BOOL Delete(HTREEITEM handle) {
    // An open label editor refers to its item, so it is closed without saving before that item can
    // be freed.
    EndEdit(false);
    Item* item = Valid(handle);
    if (!item) return FALSE;
    if (item == &m_root) {
      for (auto& child : m_root.children) Forget(child.get());
      // The root is a member and cannot be removed, so deleting it empties the tree and leaves it
      // usable.
      m_root.children.clear();
    } else {
      Forget(item);
      auto& siblings = item->parent->children;
      std::erase_if(siblings, [item](const auto& p) { return p.get() == item; });
    }
    UpdateScrollBar();
    Redraw();
    return TRUE;
  }

  BOOL GetItem(TVITEMW* out) {
    if (!out) return FALSE;
    Item* item = Valid(out->hItem);
    if (!item || item == &m_root) return FALSE;
    if ((out->mask & TVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
      std::wstring text = TextOf(item);
      // One place is kept for the terminator, which copy does not write: with room for 4, Hello
      // comes back as Hel.
      size_t n = std::min(text.size(), static_cast<size_t>(out->cchTextMax - 1));
      text.copy(out->pszText, n);
      out->pszText[n] = 0;
    }
    if (out->mask & TVIF_IMAGE) out->iImage = item->image;
    if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = item->selectedImage;
    if (out->mask & TVIF_PARAM) out->lParam = item->param;
    if (out->mask & TVIF_STATE) out->state = item->state & out->stateMask;
    // I_CHILDRENCALLBACK is given back as it was set, without asking the parent; in other cases
    // the answer is 1 or 0.
    if (out->mask & TVIF_CHILDREN)
      out->cChildren = item->childrenSet && item->childrenFlag == I_CHILDRENCALLBACK ? I_CHILDRENCALLBACK
                       : HasChildren(item)                                           ? 1
                                                                                     : 0;
    return TRUE;
  }

  BOOL SetItem(const TVITEMW* in) {
    if (!in) return FALSE;
    Item* item = Valid(in->hItem);
    if (!item || item == &m_root) return FALSE;
    if (in->mask & TVIF_TEXT) {
      item->callbackText = in->pszText == LPSTR_TEXTCALLBACKW;
      item->text = in->pszText && !item->callbackText ? in->pszText : L"";
    }
    if (in->mask & TVIF_IMAGE) item->image = in->iImage;
    if (in->mask & TVIF_SELECTEDIMAGE) item->selectedImage = in->iSelectedImage;
    if (in->mask & TVIF_PARAM) item->param = in->lParam;
    if (in->mask & TVIF_CHILDREN) {
      item->childrenSet = true;
      item->childrenFlag = in->cChildren;
    }
    if (in->mask & TVIF_STATE) {
      UINT mask = in->stateMask;
      // Selection concerns two items and may be refused, so it goes through Select. The bit is
      // then taken out of the mask, which keeps SetState from writing it a second time. Clearing
      // it on an item that is not the caret does nothing.
      if (mask & TVIS_SELECTED) {
        if (in->state & TVIS_SELECTED)
          Select(item, TVC_UNKNOWN);
        else if (m_caret == item)
          Select(nullptr, TVC_UNKNOWN);
        mask &= ~static_cast<UINT>(TVIS_SELECTED);
      }
      SetState(item, in->state, mask);
    }
    UpdateScrollBar();
    Redraw();
    return TRUE;
  }

  void SetState(Item* item, UINT state, UINT mask) {
    // Bits outside the mask survive: state 0x1020 with mask 0xF000 and new value 0x2000 becomes
    // 0x2020. If nothing differs, the parent is not called. A nonzero answer to TVN_ITEMCHANGINGW
    // leaves the old state.
    UINT next = (item->state & ~mask) | (state & mask);
    if (next == item->state) return;
    NMTVITEMCHANGE change{};
    change.uChanged = TVIF_STATE;
    change.hItem = item;
    change.uStateOld = item->state;
    change.uStateNew = next;
    change.lParam = item->param;
    if (Notify(TVN_ITEMCHANGINGW, &change.hdr)) return;
    item->state = next;
    change.hdr = {};
    Notify(TVN_ITEMCHANGEDW, &change.hdr);
  }

  TVITEMW Describe(Item* item) const {
    TVITEMW out{};
    // No item gives an all-zero description with an empty mask; Select sends that when there is no
    // old or no new selection.
    if (!item) return out;
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    out.hItem = item;
    out.state = item->state;
    out.lParam = item->param;
    return out;
  }

  BOOL Expand(Item* item, UINT action, UINT cause) {
    if (!item || item == &m_root) return FALSE;
    // The low two bits hold the action and TVE_COLLAPSERESET lies above them: 0x8001 is a
    // collapse, with the reset tested separately further down.
    UINT code = action & 0x3;
    bool expanded = (item->state & TVIS_EXPANDED) != 0;
    bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !expanded);
    if (code != TVE_EXPAND && code != TVE_COLLAPSE && code != TVE_TOGGLE) return FALSE;
    // Already as wanted, which counts as success and sends neither notification.
    if (expand == expanded) return TRUE;
    // An item may claim children through its flag before it has any, so the parent can add them
    // during TVN_ITEMEXPANDING. An item without children or claim fails here and the parent is not
    // asked.
    if (expand && !HasChildren(item)) return FALSE;
    NMTREEVIEWW nm{};
    nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew = Describe(item);
    (void)cause;
    if (Notify(TVN_ITEMEXPANDINGW, &nm.hdr)) return FALSE;  // the parent keeps it as it is
    if (expand)
      item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
      item->state &= ~static_cast<UINT>(TVIS_EXPANDED);
    if (!expand && (action & TVE_COLLAPSERESET)) {
      // Forget must come before clear, which frees the nodes. If the caret was inside, Forget has
      // set it to null and the hand-over below has nothing to do.
      for (auto& child : item->children) Forget(child.get());
      item->children.clear();
      item->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
    }
    // A selected item inside a collapsed branch gives the selection to the branch.
    if (!expand && m_caret) {
      // Runs after the expanded bit is cleared. Select opens the ancestors of the item it is
      // given, not the item itself, so the branch stays closed.
      for (Item* p = m_caret->parent; p; p = p->parent)
        if (p == item) {
          Select(item, TVC_UNKNOWN);
          break;
        }
    }
    nm.hdr = {};
    // Described again so that the parent sees the state after the change, with TVIS_EXPANDED and
    // TVIS_EXPANDEDONCE as they now stand.
    nm.itemNew = Describe(item);
    Notify(TVN_ITEMEXPANDEDW, &nm.hdr);
    UpdateScrollBar();
    Redraw();
    return TRUE;
  }

  BOOL Select(Item* item, UINT cause) {
    // The hidden root cannot be selected; asking for it clears the selection, as a null item does.
    if (item == &m_root) item = nullptr;
    if (item == m_caret) return TRUE;
    NMTREEVIEWW nm{};
    nm.action = cause;
    nm.itemOld = Describe(m_caret);
    nm.itemNew = Describe(item);
    if (Notify(TVN_SELCHANGINGW, &nm.hdr)) return FALSE;
    // From here on the old item loses its bit before the new one gains it, so TVIS_SELECTED and
    // m_caret name the same single item.
    if (m_caret) m_caret->state &= ~static_cast<UINT>(TVIS_SELECTED);
    m_caret = item;
    if (item) {
      item->state |= TVIS_SELECTED;
      // Opens closed ancestors so that the new selection has a row, passing on the cause. The
      // parent may still refuse one of these expansions.
      for (Item* p = item->parent; p && p != &m_root; p = p->parent)
        if (!(p->state & TVIS_EXPANDED)) Expand(p, TVE_EXPAND, cause);
      EnsureVisible(item);
    }
    nm.hdr = {};
    nm.itemNew = Describe(item);
    Notify(TVN_SELCHANGEDW, &nm.hdr);
    Redraw();
    return TRUE;
  }

  Item* Next(Item* item, UINT code) {
    auto siblingOf = [](Item* x, int step) -> Item* {
      if (!x || !x->parent) return nullptr;
      auto& list = x->parent->children;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == x) {
          // Signed, so that stepping back from index 0 gives -1 and fails the range test instead
          // of wrapping to a huge index.
          long j = static_cast<long>(i) + step;
          return j >= 0 && j < static_cast<long>(list.size()) ? list[static_cast<size_t>(j)].get() : nullptr;
        }
      return nullptr;
    };
    switch (code) {
      case TVGN_ROOT:
        return m_root.children.empty() ? nullptr : m_root.children[0].get();
      case TVGN_NEXT:
        return siblingOf(item, 1);
      case TVGN_PREVIOUS:
        return siblingOf(item, -1);
      case TVGN_PARENT:
        // Top-level items report no parent, which keeps the hidden root from reaching the caller
        // as a handle.
        return item && item->parent != &m_root ? item->parent : nullptr;
      case TVGN_CHILD: {
        Item* from = item ? item : &m_root;
        return from->children.empty() ? nullptr : from->children[0].get();
      }
      case TVGN_CARET:
        return m_caret;
      case TVGN_DROPHILITE:
        return m_dropHilite;
      case TVGN_FIRSTVISIBLE: {
        auto rows = Visible();
        return m_top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(m_top)] : nullptr;
      }
      case TVGN_LASTVISIBLE: {
        auto rows = Visible();
        // The last row of the expanded tree, whether or not it is scrolled into the window. The
        // next and previous visible codes use the same list.
        return rows.empty() ? nullptr : rows.back();
      }
      case TVGN_NEXTVISIBLE:
      case TVGN_PREVIOUSVISIBLE: {
        auto rows = Visible();
        auto it = std::find(rows.begin(), rows.end(), item);
        if (it == rows.end()) return nullptr;
        if (code == TVGN_NEXTVISIBLE) return it + 1 == rows.end() ? nullptr : *(it + 1);
        return it == rows.begin() ? nullptr : *(it - 1);
      }
    }
    return nullptr;
  }

  // ---- Geometry ----

  RECT RowRect(int row) const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    // Rows above the first one shown get negative positions. With m_top 3 and a height of 20, row
    // 5 lies from 40 to 60.
    int top = (row - m_top) * RowHeight();
    return {0, top, client.right, top + RowHeight()};
  }

  // Where an item's parts begin: lines and buttons, state image, image, label.
  int LevelOffset(Item* item) const {
    int level = Level(item);
    bool atRoot = (Style() & (TVS_LINESATROOT)) != 0;
    // TVS_LINESATROOT adds a column on the left for the top level's lines and buttons: with an
    // indent of 19, level 1 starts at 38 instead of 19.
    return (level + (atRoot ? 1 : 0)) * Indent();
  }
  int StateWidth() const {
    if (Checkboxes()) return Scale(16);
    int cx = 0, cy = 0;
    if (m_stateImages && ImageList_GetIconSize(m_stateImages, &cx, &cy)) return cx;
    return 0;
  }
  int ImageWidth() const {
    int cx = 0, cy = 0;
    if (m_images && ImageList_GetIconSize(m_images, &cx, &cy)) return cx + Scale(3);
    return 0;
  }

  RECT LabelRect(Item* item, int row) {
    RECT r = RowRect(row);
    // The same widths in the same order as in DrawRow and HitTest. A change to one of the three
    // must be made in the others, or clicks miss what is drawn.
    int left = Scale(3) + LevelOffset(item) + StateWidth() + ImageWidth();
    HDC dc = GetDC(m_hwnd);
    // A fresh window DC has the system font selected, so the control's font goes in before
    // measuring and the old one is put back before release.
    HGDIOBJ old = SelectObject(dc, Font());
    std::wstring text = TextOf(item);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    return {left, r.top, left + size.cx + Scale(6), r.bottom};
  }

  void HitTest(TVHITTESTINFO& info) {
    RECT client;
    GetClientRect(m_hwnd, &client);
    info.hItem = nullptr;
    info.flags = 0;
    POINT pt = info.pt;
    // Outside the window the flags can combine, such as above and to the left, and no item is
    // reported.
    if (pt.y < 0) info.flags |= TVHT_ABOVE;
    if (pt.y >= client.bottom) info.flags |= TVHT_BELOW;
    if (pt.x < 0) info.flags |= TVHT_TOLEFT;
    if (pt.x >= client.right) info.flags |= TVHT_TORIGHT;
    if (info.flags) return;
    auto rows = Visible();
    int row = m_top + pt.y / RowHeight();
    if (row >= static_cast<int>(rows.size())) {
      info.flags = TVHT_NOWHERE;
      return;
    }
    Item* item = rows[static_cast<size_t>(row)];
    info.hItem = item;
    int x = pt.x - Scale(3);
    int level = LevelOffset(item);
    if (x < level) {
      // The button fills the last indent column before the item. With an offset of 38 and an
      // indent of 19 that is x from 19 to 37. HasChildren stands last because it may have to ask
      // the parent.
      bool button = (Style() & TVS_HASBUTTONS) && x >= level - Indent() && HasChildren(item);
      info.flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
      return;
    }
    x -= level;
    if (x < StateWidth()) {
      info.flags = TVHT_ONITEMSTATEICON;
      return;
    }
    x -= StateWidth();
    if (x < ImageWidth()) {
      info.flags = TVHT_ONITEMICON;
      return;
    }
    RECT label = LabelRect(item, row);
    info.flags = pt.x < label.right ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
  }

  BOOL EnsureVisible(Item* item) {
    if (!item || item == &m_root) return FALSE;
    for (Item* p = item->parent; p && p != &m_root; p = p->parent)
      if (!(p->state & TVIS_EXPANDED)) Expand(p, TVE_EXPAND, TVC_UNKNOWN);
    // Looked up after the ancestors have been opened, since that adds rows and shifts the numbers.
    int row = RowOf(item);
    // In a window lower than one row this is still 1, which puts the item on the top row.
    // Otherwise the view moves as little as it can: with 5 rows from row 0, row 7 gives a top of
    // 3.
    int perPage = std::max(1, PerPage());
    if (row < m_top)
      m_top = row;
    else if (row >= m_top + perPage)
      m_top = row - perPage + 1;
    UpdateScrollBar();
    Redraw();
    return TRUE;
  }

  void UpdateScrollBar() {
    if (Style() & TVS_NOSCROLL) return;
    int rows = static_cast<int>(Visible().size());
    // Other code may set m_top freely and relies on this call to bring it into range: 12 rows with
    // 5 to a page allow a top of at most 7. The scroll bar reaches the same limit from nMax 11 and
    // nPage 5.
    m_top = std::clamp(m_top, 0, std::max(0, rows - PerPage()));
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = std::max(0, rows - 1);
    si.nPage = static_cast<UINT>(PerPage());
    si.nPos = m_top;
    SetScrollInfo(m_hwnd, SB_VERT, &si, TRUE);
  }

  void Scroll(int rows) {
    int before = m_top;
    m_top += rows;
    UpdateScrollBar();
    // Compared after the clamp, so scrolling past either end does not repaint.
    if (m_top != before) Redraw();
  }

  LRESULT VScroll(int code) {
    Scroll(ScrollDelta(m_hwnd, SB_VERT, code, m_top, 1, PerPage(), static_cast<int>(Visible().size())));
    return 0;
  }

  // ---- Input ----

  void ToggleCheck(Item* item) {
    // Goes through SetState, so the parent may refuse the change, and the mask confines it to the
    // state image bits.
    SetState(item, ToggledCheck(item->state), TVIS_STATEIMAGEMASK);
    Redraw();
  }

  LRESULT ButtonDown(UINT msg, LPARAM lParam) {
    // Any open edit is saved first, so that the hit test and selection below work with the
    // finished label.
    EndEdit(true);
    SetFocus(m_hwnd);
    TVHITTESTINFO info{};
    info.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HitTest(info);
    Item* item = Valid(info.hItem);
    // Acts on the first press alone; a double click does not select or toggle the box again. A
    // right press leaves the selection as it is. The state icon is tested before TVHT_ONITEM,
    // which includes it, so without check boxes a click there selects the item.
    if (msg == WM_LBUTTONDOWN && item) {
      if (info.flags & TVHT_ONITEMBUTTON)
        Expand(item, TVE_TOGGLE, TVC_BYMOUSE);
      else if ((info.flags & TVHT_ONITEMSTATEICON) && Checkboxes())
        ToggleCheck(item);
      else if (info.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT))
        Select(item, TVC_BYMOUSE);
    }
    // Sent after the selection has changed, so a handler that asks for the selected item gets the
    // new one.
    UINT code = msg == WM_RBUTTONDOWN ? NM_RCLICK : msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK;
    // Answering NM_DBLCLK with nonzero keeps the branch as it is.
    if (!Notify(code) && msg == WM_LBUTTONDBLCLK && item && (info.flags & TVHT_ONITEM))
      Expand(item, TVE_TOGGLE, TVC_BYMOUSE);
    return 0;
  }

  LRESULT KeyDown(UINT key) {
    NMTVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    Notify(TVN_KEYDOWN, &down.hdr);
    // Read after the notification, whose handler may have changed the tree.
    auto rows = Visible();
    if (rows.empty()) return 0;
    auto at = std::find(rows.begin(), rows.end(), m_caret);
    // With no selected row this is -1, and the arithmetic below still holds: Down gives row 0, and
    // Up is held at 0.
    int row = at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    Item* target = nullptr;
    switch (key) {
      case VK_UP:
        target = rows[static_cast<size_t>(std::max(0, row - 1))];
        break;
      case VK_DOWN:
        target = rows[static_cast<size_t>(std::min<int>(static_cast<int>(rows.size()) - 1, row + 1))];
        break;
      case VK_HOME:
        target = rows.front();
        break;
      case VK_END:
        target = rows.back();
        break;
      case VK_PRIOR:
        target = rows[static_cast<size_t>(std::max(0, row - PerPage()))];
        break;
      case VK_NEXT:
        target = rows[static_cast<size_t>(std::min<int>(static_cast<int>(rows.size()) - 1, row + PerPage()))];
        break;
      case VK_LEFT:
        // An open branch is closed first; a second press then goes to its parent. The right arrow
        // mirrors this by opening first and then stepping to the first child.
        if (m_caret && (m_caret->state & TVIS_EXPANDED))
          Expand(m_caret, TVE_COLLAPSE, TVC_BYKEYBOARD);
        else if (m_caret && m_caret->parent != &m_root)
          target = m_caret->parent;
        break;
      case VK_RIGHT:
        if (m_caret && !(m_caret->state & TVIS_EXPANDED))
          Expand(m_caret, TVE_EXPAND, TVC_BYKEYBOARD);
        else if (m_caret && !m_caret->children.empty())
          target = m_caret->children[0].get();
        break;
      case VK_ADD:
        if (m_caret) Expand(m_caret, TVE_EXPAND, TVC_BYKEYBOARD);
        break;
      case VK_SUBTRACT:
        if (m_caret) Expand(m_caret, TVE_COLLAPSE, TVC_BYKEYBOARD);
        break;
      case VK_SPACE:
        if (m_caret && Checkboxes()) ToggleCheck(m_caret);
        break;
      case VK_RETURN:
        Notify(NM_RETURN);
        break;
      case VK_F2:
        if (m_caret && (Style() & TVS_EDITLABELS)) EditLabel(m_caret);
        break;
    }
    // All movement keys end here, so the parent can refuse any of them through the same
    // TVN_SELCHANGING.
    if (target) Select(target, TVC_BYKEYBOARD);
    return 0;
  }

  // ---- Label editing ----

  HWND EditLabel(Item* item) {
    EndEdit(true);
    if (!item || item == &m_root) return nullptr;
    SetFocus(m_hwnd);
    auto describe = [this, item](NMTVDISPINFOW& info) {
      // The item may have been deleted since the editor was set up, so its handle is checked
      // before it is described.
      if (!Valid(item)) return false;
      info.item = Describe(item);
      return true;
    };
    return EditItemLabel<NMTVDISPINFOW>(
        *this, m_labelEdit, TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW, TextOf(item), describe,
        [this, item] {
          // Gives the item a row and scrolls to it before RowOf and LabelRect are asked where the
          // editor belongs.
          EnsureVisible(item);
          RECT label = LabelRect(item, RowOf(item));
          label.right = std::max<LONG>(label.right, label.left + Scale(80));
          return label;
        },
        [this, item](const wchar_t* edited) {
          item->text = edited;
          // The typed text replaces callback text for good; TextOf will no longer ask the parent
          // about this item.
          item->callbackText = false;
          Redraw();
        });
  }

  void EndEdit(bool commit) { m_labelEdit.End(commit); }

  // ---- Drawing ----

  void DrawRow(HDC hdc, const std::vector<Item*>& rows, int row, LRESULT pre, COLORREF bk) {
    Item* item = rows[static_cast<size_t>(row)];
    RECT r = RowRect(row);
    bool focused = GetFocus() == m_hwnd;
    // Without focus the selection is shown just when TVS_SHOWSELALWAYS is set; the item's state
    // bit remains in both cases.
    bool selected = (item->state & TVIS_SELECTED) && (focused || (Style() & TVS_SHOWSELALWAYS));
    bool hilite = item == m_dropHilite;
    NMTVCUSTOMDRAW cd{};
    // The colours are filled in before CDDS_ITEMPREPAINT because the parent may change them in
    // this structure. The drawing below reads them back from cd.
    cd.clrText = m_text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : m_text;
    cd.clrTextBk = bk;
    cd.iLevel = Level(item);
    UINT state =
        (selected ? CDIS_SELECTED : 0) | (selected && focused ? CDIS_FOCUS : 0) | (item == m_hot ? CDIS_HOT : 0);
    if (selected && !ExplorerLook()) {
      SelectionColours colours = ClassicSelection(focused);
      cd.clrText = colours.text;
      cd.clrTextBk = colours.back;
    }
    LRESULT answer = (pre & CDRF_NOTIFYITEMDRAW) ? CustomDraw(cd.nmcd, CDDS_ITEMPREPAINT, hdc, r,
                                                              reinterpret_cast<DWORD_PTR>(item), state, item->param)
                                                 : CDRF_DODEFAULT;
    if (answer & CDRF_SKIPDEFAULT) return;
    int x = Scale(3) + LevelOffset(item);
    int cy = (r.top + r.bottom) / 2;
    // Lines from the parent's column and the button.
    if ((Style() & TVS_HASLINES) && (Level(item) > 0 || (Style() & TVS_LINESATROOT))) {
      // Centre of the indent column to the left of the item. The dotted lines set every second
      // pixel.
      int lx = x - Indent() / 2;
      COLORREF line = LineColour();
      for (int px = lx; px < x - Scale(2); px += 2) SetPixel(hdc, px, cy, line);
      // The last child's vertical line ends at the middle of its row, as no sibling follows below.
      bool last = item->parent->children.back().get() == item;
      for (int py = r.top; py < (last ? cy : r.bottom); py += 2) SetPixel(hdc, lx, py, line);
      for (Item* p = item->parent; p && p->parent; p = p->parent) {
        // An ancestor with later siblings needs its line carried through this row, or the line
        // would break between it and the next sibling.
        bool parentLast = p->parent->children.back().get() == p;
        int px = Scale(3) + LevelOffset(p) - Indent() / 2;
        if (!parentLast && (Level(p) > 0 || (Style() & TVS_LINESATROOT)))
          for (int py = r.top; py < r.bottom; py += 2) SetPixel(hdc, px, py, line);
      }
    }
    if ((Style() & TVS_HASBUTTONS) && HasChildren(item) && (Level(item) > 0 || (Style() & TVS_LINESATROOT))) {
      RECT glyph{x - Indent(), r.top, x, r.bottom};
      bool open = (item->state & TVIS_EXPANDED) != 0;
      if (Theme()) {
        DrawThemeBackground(Theme(), hdc, TVP_GLYPH, open ? GLPS_OPENED : GLPS_CLOSED, &glyph, nullptr);
      } else {
        int s = Scale(9);
        RECT box{(glyph.left + glyph.right - s) / 2, cy - s / 2, (glyph.left + glyph.right - s) / 2 + s,
                 cy - s / 2 + s};
        FillSolid(hdc, box, GetSysColor(COLOR_WINDOW));
        FrameRect(hdc, &box, GetSysColorBrush(COLOR_GRAYTEXT));
        FillSolid(hdc, {box.left + 2, cy, box.right - 2, cy + 1}, GetSysColor(COLOR_WINDOWTEXT));
        // The horizontal bar above is drawn in both states; a closed branch gets the vertical one
        // too, which turns minus into plus.
        if (!open)
          FillSolid(hdc, {(box.left + box.right) / 2, box.top + 2, (box.left + box.right) / 2 + 1, box.bottom - 2},
                    GetSysColor(COLOR_WINDOWTEXT));
      }
    }
    // Shifts the index out of the state: 0x2000 gives 2. Index 0 means that the item has no state
    // image.
    UINT stateImage = (item->state & TVIS_STATEIMAGEMASK) >> 12;
    if (StateWidth() && stateImage) {
      int s = Scale(13);
      RECT box{x + (StateWidth() - s) / 2, cy - s / 2, x + (StateWidth() - s) / 2 + s, cy - s / 2 + s};
      // A state image list set by the caller takes the place of the drawn check boxes.
      if (Checkboxes() && !m_stateImages) {
        m_checkBoxes.Draw(hdc, box, stateImage == 2);
      } else if (m_stateImages) {
        int cx = 0, icy = 0;
        ImageList_GetIconSize(m_stateImages, &cx, &icy);
        ImageList_Draw(m_stateImages, static_cast<int>(stateImage), hdc, x, cy - icy / 2, ILD_TRANSPARENT);
      }
    }
    // Advances even when this row has no state image, so that labels stay in line with their
    // neighbours.
    x += StateWidth();
    if (m_images) {
      int cx = 0, icy = 0;
      ImageList_GetIconSize(m_images, &cx, &icy);
      // Tests the item's bit and not the local flag, so the selected image remains when the tree
      // has lost the focus.
      int image = (item->state & TVIS_SELECTED) ? item->selectedImage : item->image;
      ImageList_Draw(m_images, image, hdc, x, cy - icy / 2, ILD_TRANSPARENT);
      x += ImageWidth();
    }
    RECT label = LabelRect(item, row);
    if (Style() & TVS_FULLROWSELECT) label.right = r.right;
    if (selected || hilite) {
      if (ExplorerLook()) {
        DrawThemeBackground(Theme(), hdc, TVP_TREEITEM, focused ? TREIS_SELECTED : TREIS_SELECTEDNOTFOCUS, &label,
                            nullptr);
      } else {
        FillSolid(hdc, label, hilite && !selected ? GetSysColor(COLOR_HIGHLIGHT) : cd.clrTextBk);
      }
    } else if (cd.clrTextBk != bk) {
      FillSolid(hdc, label, cd.clrTextBk);
    }
    HGDIOBJ oldFont = nullptr;
    HFONT bold = nullptr;
    // CDRF_NEWFONT says that the parent has put its own font into the DC, and selecting another
    // would undo that.
    if (!(answer & CDRF_NEWFONT)) {
      if (item->state & TVIS_BOLD) {
        LOGFONTW lf{};
        GetObjectW(Font(), sizeof(lf), &lf);
        lf.lfWeight = FW_BOLD;
        bold = CreateFontIndirectW(&lf);
      }
      oldFont = SelectObject(hdc, bold ? bold : Font());
    }
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, hilite && !selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : cd.clrText);
    RECT text = label;
    text.left += Scale(3);
    std::wstring caption = TextOf(item);
    DrawTextW(hdc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    // The former font goes back before the bold one is deleted, because GDI does not delete a font
    // still selected into a DC.
    if (oldFont) SelectObject(hdc, oldFont);
    if (bold) DeleteObject(bold);
    if (selected && focused && !ExplorerLook()) DrawFocusRect(hdc, &label);
    if (answer & CDRF_NOTIFYPOSTPAINT)
      CustomDraw(cd.nmcd, CDDS_ITEMPOSTPAINT, hdc, r, reinterpret_cast<DWORD_PTR>(item), state, item->param);
  }

  Item m_root;
  // The items that Valid accepts: Insert adds them, Forget removes them, and the hidden root is
  // not among them.
  std::set<Item*> m_all;
  Item* m_caret = nullptr;
  Item* m_dropHilite = nullptr;
  Item* m_hot = nullptr;
  HWND m_tooltips = nullptr;
  LabelEdit m_labelEdit{*this};
  HIMAGELIST m_images = nullptr, m_stateImages = nullptr;
  CheckBoxTheme m_checkBoxes{*this};
  DWORD m_exStyle = 0;
  // CLR_DEFAULT means that no colour was set; the system colour is then looked up at each use, so
  // a change of system colours takes effect at the next paint.
  COLORREF m_bk = CLR_DEFAULT, m_text = CLR_DEFAULT, m_line = CLR_DEFAULT;
  // m_top is the row at the window's upper edge; 0 in the other two asks for the default size.
  int m_top = 0, m_indent = 0, m_itemHeight = 0;
};

}  // namespace

// The class itself is local to this source, so this function is how the rest of the program gets
// at it.
void RegisterTreeView() { RegisterControlClass(WC_TREEVIEWW, &Make<TreeView>); }

}  // namespace qmv::platform::comctl
