// The framework's wrappers of the common controls: thin classes whose
// members send the controls' own messages.
#pragma once

#include "platform/comctl/commctrl.h"
#include "platform/mfc/afxwin.h"

// Declared ahead because CListCtrl::GetHeaderCtrl returns a pointer to this class, which is
// defined after CListCtrl.
class CHeaderCtrl;
class CImageList;

// What every control wrapper shares: messages to its own window.
class CCommonCtrl : public CWnd {
 protected:
  // The call returns only once the control has processed the message, so pointers to local
  // structures may be passed in lParam. With no window attached SendMessageW returns 0, and the
  // getters built on this then report 0. Being const says nothing about the control, whose state
  // the message may change.
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
  // The control is created with no window text. dwExStyle comes last here so that it can default
  // to 0, while the public CreateEx takes it first.
  BOOL CreateCtrl(LPCWSTR cls, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwExStyle = 0) {
    return CWnd::CreateEx(dwExStyle, cls, nullptr, dwStyle, rect, pParentWnd, nID);
  }
};

// A wrapper created from its control's window class (the wrapper names it
// as kClassName): Create and CreateEx.
template <class Wrapper>
class CCommonCtrlOf : public CCommonCtrl {
 public:
  // Wrapper is still incomplete when this base class is instantiated. Naming kClassName inside a
  // member body works because the body is instantiated only when it is called, by which time the
  // wrapper is complete.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateCtrl(Wrapper::kClassName, dwStyle, rect, pParentWnd, nID);
  }
  // The extended style moves from first argument to last on the way to CreateCtrl. Both are
  // DWORDs, so swapping the two styles would compile without complaint.
  BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateCtrl(Wrapper::kClassName, dwStyle, rect, pParentWnd, nID, dwExStyle);
  }
};

class CTabCtrl : public CCommonCtrlOf<CTabCtrl> {
  DECLARE_DYNAMIC(CTabCtrl)
 public:
  // Must stay public, since the base template reads it from outside the class.
  static constexpr LPCWSTR kClassName = WC_TABCONTROLW;
  int GetItemCount() const { return static_cast<int>(Send(TCM_GETITEMCOUNT)); }
  // Gives -1 when no tab is selected.
  int GetCurSel() const { return static_cast<int>(Send(TCM_GETCURSEL)); }
  // Returns the previously selected index, or -1. The control sends no selection-change
  // notification for this message, so the caller must switch the page itself.
  int SetCurSel(int nItem) { return static_cast<int>(Send(TCM_SETCURSEL, static_cast<WPARAM>(nItem))); }
  // The caller sets the mask first, as it decides which fields are filled; to get the text,
  // pszText and cchTextMax must describe a buffer.
  BOOL GetItem(int nItem, TCITEMW* pTabCtrlItem) const {
    return static_cast<BOOL>(Send(TCM_GETITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
  }
  BOOL SetItem(int nItem, TCITEMW* pTabCtrlItem) {
    return static_cast<BOOL>(Send(TCM_SETITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
  }
  LONG InsertItem(int nItem, LPCTSTR lpszItem) {
    // Only the text is marked valid, so the tab starts without an image or item data; use SetItem
    // to add them. The const_cast is there because the structure is shared with reading, and an
    // insertion does not write to the text.
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return static_cast<LONG>(Send(TCM_INSERTITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
  }
  BOOL DeleteItem(int nItem) { return static_cast<BOOL>(Send(TCM_DELETEITEM, static_cast<WPARAM>(nItem))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(Send(TCM_DELETEALLITEMS)); }
  BOOL GetItemRect(int nItem, LPRECT lpRect) const {
    return static_cast<BOOL>(Send(TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
  }
  // TRUE turns a display area into the window rectangle that surrounds it, and FALSE does the
  // reverse. The rectangle is changed in place.
  void AdjustRect(BOOL bLarger, LPRECT lpRect) { Send(TCM_ADJUSTRECT, bLarger, reinterpret_cast<LPARAM>(lpRect)); }
  int GetRowCount() const { return static_cast<int>(Send(TCM_GETROWCOUNT)); }

 private:
  // Hides CCommonCtrl::Send for the methods of this class, so a change made to that one does not
  // take effect here.
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
};

class CTreeCtrl : public CCommonCtrlOf<CTreeCtrl> {
  DECLARE_DYNAMIC(CTreeCtrl)
 public:
  static constexpr LPCWSTR kClassName = WC_TREEVIEWW;
  // The other overloads end here: the short forms choose a mask and call the nine-argument form,
  // which fills a structure and passes it to this one. The result is null when the insertion
  // fails.
  HTREEITEM InsertItem(LPTVINSERTSTRUCTW lpInsertStruct) {
    return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(lpInsertStruct)));
  }
  HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST) {
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
  }
  HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                       HTREEITEM hInsertAfter = TVI_LAST) {
    // The mask must name both image fields. Without those bits the control would ignore the two
    // indices.
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0, 0, hParent,
                      hInsertAfter);
  }
  HTREEITEM InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                       LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    // Zeroed so that fields with no argument here hold nothing stray. Which of the filled fields
    // count is decided by nMask alone, so the zeros passed by the short overloads have no effect.
    TVINSERTSTRUCTW tvis{};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = nMask;
    tvis.item.pszText = const_cast<LPWSTR>(lpszItem);
    tvis.item.iImage = nImage;
    tvis.item.iSelectedImage = nSelectedImage;
    tvis.item.state = nState;
    tvis.item.stateMask = nStateMask;
    tvis.item.lParam = lParam;
    return InsertItem(&tvis);
  }
  BOOL DeleteItem(HTREEITEM hItem) {
    return static_cast<BOOL>(Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(hItem)));
  }
  // Deleting TVI_ROOT removes the whole tree, so no separate message is needed.
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM hItem, UINT nCode) {
    return static_cast<BOOL>(Send(TVM_EXPAND, nCode, reinterpret_cast<LPARAM>(hItem)));
  }
  UINT GetCount() const { return static_cast<UINT>(Send(TVM_GETCOUNT)); }
  // The relation asked for is in nCode, and null means there is no such item, which ends a walk.
  // TVGN_ROOT and TVGN_CARET do not depend on hItem, so their callers pass null.
  HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const {
    return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
  }
  HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  // Looks for a real child item, not at the item's cChildren field. A node that shows an expand
  // button but is filled only on expansion answers FALSE until then.
  BOOL ItemHasChildren(HTREEITEM hItem) const { return GetChildItem(hItem) != nullptr; }
  BOOL Select(HTREEITEM hItem, UINT nCode) {
    return static_cast<BOOL>(Send(TVM_SELECTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
  }
  // TVGN_CARET makes the item the selected one. Other codes given to Select only scroll to it or
  // mark it as a drop target.
  BOOL SelectItem(HTREEITEM hItem) { return Select(hItem, TVGN_CARET); }
  BOOL GetItem(TVITEMW* pItem) const {
    return static_cast<BOOL>(Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
  }
  BOOL SetItem(TVITEMW* pItem) { return static_cast<BOOL>(Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem))); }
  CString GetItemText(HTREEITEM hItem) const {
    // The limit of 1024 includes the terminating null, so at most 1023 characters come back and
    // longer text is cut. The zero fill makes the result an empty string when the item cannot be
    // read.
    wchar_t buffer[1024] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = buffer;
    item.cchTextMax = 1024;
    GetItem(&item);
    // Reads through item.pszText, not buffer, so that a pointer the control may have put there is
    // followed; null becomes an empty string.
    return CString(item.pszText ? item.pszText : L"");
  }
  BOOL SetItemText(HTREEITEM hItem, LPCTSTR lpszItem) {
    TVITEMW item{};
    // TVIF_HANDLE tells the control that hItem is valid and names the item to change.
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return SetItem(&item);
  }
  DWORD_PTR GetItemData(HTREEITEM hItem) const {
    TVITEMW item{};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = hItem;
    // Returns 0 when the lookup fails, which cannot be told from an item whose stored value is 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
  }
  BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    TVITEMW item{};
    // With only the param bit set, the item's text, images and state keep their values.
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = hItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
  }
  UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    // This message takes the item in wParam and the mask in lParam, unlike the neighbouring ones
    // that carry the item in lParam.
    return static_cast<UINT>(Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(hItem), nStateMask));
  }
  BOOL EnsureVisible(HTREEITEM hItem) {
    return static_cast<BOOL>(Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(hItem)));
  }
  HIMAGELIST SetImageList(HIMAGELIST hImageList, int nImageListType) {
    // The kind of list goes in wParam and the handle in lParam; the return value is the list that
    // was set before, or null.
    return reinterpret_cast<HIMAGELIST>(
        Send(TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType), reinterpret_cast<LPARAM>(hImageList)));
  }
  COLORREF SetBkColor(COLORREF clr) { return static_cast<COLORREF>(Send(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(clr))); }
  COLORREF SetTextColor(COLORREF clr) {
    return static_cast<COLORREF>(Send(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(clr)));
  }

 private:
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
};

// ---------------------------------------------------------------------------
// Image lists.

class CImageList : public CObject {
  DECLARE_DYNAMIC(CImageList)
 public:
  CImageList() = default;
  // The object owns its handle and destroys it here. A list that must live longer has to be
  // released with Detach first.
  ~CImageList() override { DeleteImageList(); }
  // Copying is forbidden because two objects holding the same handle would each destroy it.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    // The new list is made before the old one is given up. If ImageList_Create fails, Attach
    // returns FALSE and the object keeps its present list.
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
  }
  // A bitmap resource cut into images cx wide; crMask pixels are transparent.
  BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
  // Takes over ownership: the list held so far is destroyed and the new one will be destroyed with
  // this object. A null handle is refused and changes nothing.
  BOOL Attach(HIMAGELIST hImageList) {
    if (!hImageList) return FALSE;
    DeleteImageList();
    m_hImageList = hImageList;
    return TRUE;
  }
  // The caller becomes the owner and must destroy the handle; this object is left empty.
  HIMAGELIST Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    return h;
  }
  BOOL DeleteImageList() {
    if (!m_hImageList) return FALSE;
    // Detach clears the member before ImageList_Destroy runs, so no stale handle remains and a
    // second call returns FALSE.
    ImageList_Destroy(Detach());
    return TRUE;
  }
  // The helper's test on the object pointer comes before the member is read. The conversion
  // operator below reads the member without that test.
  HIMAGELIST GetSafeHandle() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }

  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL SetImageCount(UINT uNewCount) { return ImageList_SetImageCount(m_hImageList, uNewCount); }
  // Returns the index of the first new image, or -1 on failure. A bitmap wider than one image adds
  // several, so the count can grow by more than one.
  int Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    return ImageList_Add(m_hImageList, static_cast<HBITMAP>(qmv::mfc::Handle(pbmImage)),
                         static_cast<HBITMAP>(qmv::mfc::Handle(pbmMask)));
  }
  int Add(CBitmap* pbmImage, COLORREF crMask) {
    return ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(qmv::mfc::Handle(pbmImage)), crMask);
  }
  // Index -1 tells ImageList_ReplaceIcon to append; with a valid index the same function
  // overwrites an image, as Replace does below.
  int Add(HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, -1, hIcon); }
  int Replace(int nImage, HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
  BOOL Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
    return ImageList_Replace(m_hImageList, nImage, static_cast<HBITMAP>(qmv::mfc::Handle(pbmImage)),
                             static_cast<HBITMAP>(qmv::mfc::Handle(pbmMask)));
  }
  // Later images move down by one, so indices kept elsewhere must be adjusted. An index of -1
  // removes all images.
  BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
  BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
    return ImageList_Draw(m_hImageList, nImage, qmv::mfc::Hdc(pDC), pt.x, pt.y, nStyle);
  }
  COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
  COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
  BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const {
    return ImageList_GetImageInfo(m_hImageList, nImage, pImageInfo);
  }
  // Makes a new icon on each call, which the caller must release with DestroyIcon.
  HICON ExtractIcon(int nImage) { return ImageList_GetIcon(m_hImageList, nImage, ILD_NORMAL); }

  // Dragging one of the images (ImageList_BeginDrag and its companions).
  BOOL BeginDrag(int nImage, CPoint ptHotSpot) {
    return ImageList_BeginDrag(m_hImageList, nImage, ptHotSpot.x, ptHotSpot.y);
  }
  // Static, as are the calls that follow, because the system keeps the drag image and not this
  // object. The point is relative to the window's top-left corner, not to its client area; with no
  // window it is relative to the screen.
  static BOOL PASCAL DragEnter(CWnd* pWndLock, CPoint point) {
    return ImageList_DragEnter(pWndLock ? pWndLock->GetSafeHwnd() : nullptr, point.x, point.y);
  }
  static BOOL PASCAL DragMove(CPoint pt) { return ImageList_DragMove(pt.x, pt.y); }
  // Hides the image while the window beneath is repainted and shows it again afterwards; otherwise
  // the drawing and the drag image would spoil each other.
  static BOOL PASCAL DragShowNolock(BOOL bShow) { return ImageList_DragShowNolock(bShow); }
  static BOOL PASCAL DragLeave(CWnd* pWndLock) {
    return ImageList_DragLeave(pWndLock ? pWndLock->GetSafeHwnd() : nullptr);
  }
  static void PASCAL EndDrag() { ImageList_EndDrag(); }

  // Public, and read directly by CListCtrl::SetImageList. Set it through Attach, since a plain
  // assignment would lose the old list without destroying it.
  HIMAGELIST m_hImageList = nullptr;
};

// ---------------------------------------------------------------------------
// The other common controls.

class CListCtrl : public CCommonCtrlOf<CListCtrl> {
  DECLARE_DYNAMIC(CListCtrl)
 public:
  static constexpr LPCWSTR kClassName = WC_LISTVIEWW;
  // A width or subitem of -1 means not given, and its mask bit is then left off so that the
  // control uses its own default. InsertColumn(0, text, LVCFMT_LEFT, 120) sends the text, format
  // and width bits with cx 120 and says nothing about the subitem. The result is the new column's
  // index, or -1.
  int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
      column.mask |= LVCF_WIDTH;
      column.cx = nWidth;
    }
    if (nSubItem != -1) {
      column.mask |= LVCF_SUBITEM;
      column.iSubItem = nSubItem;
    }
    return static_cast<int>(Send(LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)));
  }
  BOOL DeleteColumn(int nCol) { return static_cast<BOOL>(Send(LVM_DELETECOLUMN, static_cast<WPARAM>(nCol))); }
  int InsertItem(const LVITEMW* pItem) {
    return static_cast<int>(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
  }
  int InsertItem(int nItem, LPCTSTR lpszItem, int nImage = -1) {
    LVITEMW item{};
    // The image bit is set only for indices from 0 up. The stored -1 is then ignored, so an item
    // whose image is to be supplied by callback has to be inserted through the structure overload.
    item.mask = LVIF_TEXT | (nImage >= 0 ? LVIF_IMAGE : 0);
    item.iItem = nItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    item.iImage = nImage;
    return InsertItem(&item);
  }
  BOOL DeleteItem(int nItem) { return static_cast<BOOL>(Send(LVM_DELETEITEM, static_cast<WPARAM>(nItem))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(Send(LVM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
  // For an ordinary list this only reserves memory ahead of many insertions. For one with the
  // LVS_OWNERDATA style it sets how many rows exist.
  BOOL SetItemCount(int nItems) { return static_cast<BOOL>(Send(LVM_SETITEMCOUNT, static_cast<WPARAM>(nItems))); }
  BOOL GetItem(LVITEMW* pItem) const {
    return static_cast<BOOL>(Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
  }
  BOOL SetItem(const LVITEMW* pItem) {
    return static_cast<BOOL>(Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
  }
  BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    // No mask is needed: this message always sets text, taking the row from wParam and the column
    // from iSubItem.
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(Send(LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
  }
  CString GetItemText(int nItem, int nSubItem) const {
    // Holds 1023 characters and the terminator, so longer text is cut. Because it starts zeroed, a
    // row that does not exist gives an empty string.
    wchar_t buffer[1024] = {};
    LVITEMW item{};
    item.iSubItem = nSubItem;
    item.pszText = buffer;
    item.cchTextMax = 1024;
    Send(LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
    return CString(buffer);
  }
  DWORD_PTR GetItemData(int nItem) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    // As in the tree, 0 may mean either a failed lookup or a stored 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
  }
  BOOL SetItemData(int nItem, DWORD_PTR dwData) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
  }
  UINT GetItemState(int nItem, UINT nMask) const {
    return static_cast<UINT>(Send(LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
  }
  // Only the bits in nMask change, so nState alone has no effect. An index of -1 applies the
  // change to all rows: SetItemState(-1, 0, LVIS_SELECTED) clears the selection.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEMW item{};
    item.state = nState;
    item.stateMask = nMask;
    return static_cast<BOOL>(Send(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
  }
  // The search begins after nItem, which is itself left out, so -1 starts with the first row. The
  // result is -1 when nothing matches.
  int GetNextItem(int nItem, int nFlags) const {
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELPARAM(nFlags, 0)));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(Send(LVM_GETSELECTEDCOUNT)); }
  // A position is the row index plus 1, so that row 0 differs from null and the control's -1 for
  // no row becomes null. With rows 0 and 3 selected this returns 1.
  POSITION GetFirstSelectedItemPosition() const {
    return reinterpret_cast<POSITION>(static_cast<INT_PTR>(GetNextItem(-1, LVNI_SELECTED) + 1));
  }
  int GetNextSelectedItem(POSITION& pos) const {
    // Takes back the 1 that was added and then looks ahead for the next selected row. Continuing
    // the example, 1 gives row 0 and leaves pos at 4; the next call gives row 3 and leaves pos
    // null. Call it only while pos is not null.
    int nItem = static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1;
    pos = reinterpret_cast<POSITION>(static_cast<INT_PTR>(GetNextItem(nItem, LVNI_SELECTED) + 1));
    return nItem;
  }
  DWORD SetExtendedStyle(DWORD dwNewStyle) {
    // The zero in wParam means no mask, so the whole set of extended styles is replaced and those
    // missing from dwNewStyle are switched off. To add one, combine it with GetExtendedStyle
    // first. The old set is returned.
    return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(Send(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  BOOL SetColumnWidth(int nCol, int cx) {
    // The width travels in the low word of lParam, so only 16 bits of cx reach the control.
    return static_cast<BOOL>(Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
  }
  int GetColumnWidth(int nCol) const { return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol))); }
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) {
    return static_cast<BOOL>(Send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
  }
  BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    // The control reads the wanted part of the row from left before it writes the rectangle, so
    // this must be set ahead of the message. It also means lpRect may not be null and its previous
    // contents are lost.
    lpRect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(Send(LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
  }
  int HitTest(LVHITTESTINFO* pHitTestInfo) const {
    return static_cast<int>(Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
  }
  // The point is in the control's client coordinates. The result is -1 when no row is hit, and the
  // flags then tell where the point lies.
  int HitTest(CPoint pt, UINT* pFlags = nullptr) const {
    LVHITTESTINFO info{};
    info.pt = pt;
    int nItem = HitTest(&info);
    if (pFlags) *pFlags = info.flags;
    return nItem;
  }
  int GetTopIndex() const { return static_cast<int>(Send(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return static_cast<int>(Send(LVM_GETCOUNTPERPAGE)); }
  // The control gets the bare handle while the CImageList still destroys it at the end of its
  // life, so that object must outlive the control's use of the list. Null takes the present list
  // away, and the previous handle is returned.
  HIMAGELIST SetImageList(CImageList* pImageList, int nImageListType) {
    return reinterpret_cast<HIMAGELIST>(
        Send(LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
             reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr)));
  }
  CHeaderCtrl* GetHeaderCtrl() const;
  // The row's picture (its label on the window colour) in a new image list
  // the caller deletes; lpPoint gets the row's top-left corner. Null when
  // the row does not exist.
  CImageList* CreateDragImage(int nItem, LPPOINT lpPoint);
};

class CHeaderCtrl : public CCommonCtrlOf<CHeaderCtrl> {
  DECLARE_DYNAMIC(CHeaderCtrl)
 public:
  static constexpr LPCWSTR kClassName = WC_HEADERW;
  int GetItemCount() const { return static_cast<int>(Send(HDM_GETITEMCOUNT)); }
  // The caller chooses the fields through the mask in the structure, and must supply a buffer if
  // the text is among them.
  BOOL GetItem(int nPos, HDITEMW* pHeaderItem) const {
    return static_cast<BOOL>(Send(HDM_GETITEMW, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
  }
  BOOL SetItem(int nPos, HDITEMW* pHeaderItem) {
    return static_cast<BOOL>(Send(HDM_SETITEMW, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
  }
  int InsertItem(int nPos, HDITEMW* phdi) {
    return static_cast<int>(Send(HDM_INSERTITEMW, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(phdi)));
  }
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const {
    return static_cast<BOOL>(Send(HDM_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
  }
};

// Defined after CHeaderCtrl because the static_cast needs the complete class. The cast checks
// nothing; it relies on LVM_GETHEADER returning a header window.
inline CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
  return static_cast<CHeaderCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(Send(LVM_GETHEADER))));
}

class CSliderCtrl : public CCommonCtrlOf<CSliderCtrl> {
  DECLARE_DYNAMIC(CSliderCtrl)
 public:
  static constexpr LPCWSTR kClassName = TRACKBAR_CLASSW;
  int GetPos() const { return static_cast<int>(Send(TBM_GETPOS)); }
  // TRUE in wParam makes the control move the thumb on screen as well. The int widens with its
  // sign, so negative positions work.
  void SetPos(int nPos) { Send(TBM_SETPOS, TRUE, nPos); }
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE) {
    // The minimum is sent without a redraw, so the control is not painted with a half-changed
    // range; bRedraw applies to the second message.
    Send(TBM_SETRANGEMIN, FALSE, nMin);
    Send(TBM_SETRANGEMAX, bRedraw, nMax);
  }
  void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { Send(TBM_SETRANGEMIN, bRedraw, nMin); }
  void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { Send(TBM_SETRANGEMAX, bRedraw, nMax); }
  int GetRangeMin() const { return static_cast<int>(Send(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(Send(TBM_GETRANGEMAX)); }
  // Asks twice, once for each end, since this control has a separate message for each.
  void GetRange(int& nMin, int& nMax) const {
    nMin = GetRangeMin();
    nMax = GetRangeMax();
  }
  // Has a visible effect only on a slider with the TBS_AUTOTICKS style; others get their marks one
  // at a time from SetTic.
  void SetTicFreq(int nFreq) { Send(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }
  BOOL SetTic(int nTic) { return static_cast<BOOL>(Send(TBM_SETTIC, 0, nTic)); }
  void ClearTics(BOOL bRedraw = FALSE) { Send(TBM_CLEARTICS, bRedraw); }
  // The page is the step for Page Up, Page Down and clicks in the channel, while the line below is
  // the step for the arrow keys. Both calls return the previous step.
  int SetPageSize(int nSize) { return static_cast<int>(Send(TBM_SETPAGESIZE, 0, nSize)); }
  int SetLineSize(int nSize) { return static_cast<int>(Send(TBM_SETLINESIZE, 0, nSize)); }
};

class CSpinButtonCtrl : public CCommonCtrlOf<CSpinButtonCtrl> {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
 public:
  static constexpr LPCWSTR kClassName = UPDOWN_CLASSW;
  // A lower limit greater than the upper one is allowed and reverses the direction of the arrows.
  void SetRange32(int nLower, int nUpper) { Send(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void SetRange(short nLower, short nUpper) { SetRange32(nLower, nUpper); }
  void GetRange32(int& nLower, int& nUpper) const {
    // The control writes through both pointers, so the limits come back in the caller's variables
    // and not in the return value.
    Send(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
  }
  int SetPos32(int nPos) { return static_cast<int>(Send(UDM_SETPOS32, 0, nPos)); }
  // The flag is set to nonzero when the value could not be read, for example when the buddy holds
  // no valid number. GetPos passes no pointer and so cannot tell such a case from a real position.
  int GetPos32(LPBOOL lpbError = nullptr) const {
    return static_cast<int>(Send(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(lpbError)));
  }
  // Uses the 32-bit message, so the value is not limited to the 16 bits of the older one.
  int SetPos(int nPos) { return SetPos32(nPos); }
  int GetPos() const { return GetPos32(); }
  // Returns the previous buddy, or null if there was none.
  CWnd* SetBuddy(CWnd* pWndBuddy) {
    return CWnd::FromHandle(
        reinterpret_cast<HWND>(Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(qmv::mfc::Hwnd(pWndBuddy)))));
  }
  CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(Send(UDM_GETBUDDY))); }
  // nAccel is the number of entries in the array, not an index; each entry pairs a number of
  // seconds with the step used after that time.
  BOOL SetAccel(int nAccel, UDACCEL* pAccel) {
    return static_cast<BOOL>(Send(UDM_SETACCEL, static_cast<WPARAM>(nAccel), reinterpret_cast<LPARAM>(pAccel)));
  }
};

class CProgressCtrl : public CCommonCtrlOf<CProgressCtrl> {
  DECLARE_DYNAMIC(CProgressCtrl)
 public:
  static constexpr LPCWSTR kClassName = PROGRESS_CLASSW;
  void SetRange32(int nLower, int nUpper) { Send(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void SetRange(short nLower, short nUpper) { SetRange32(nLower, nUpper); }
  void GetRange(int& nLower, int& nUpper) const {
    PBRANGE range{};
    // With a structure in lParam the control fills in both limits, and wParam then only selects
    // which one is also returned.
    Send(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
  }
  // Returns the position before the change, as StepIt does.
  int SetPos(int nPos) { return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
  int GetPos() const { return static_cast<int>(Send(PBM_GETPOS)); }
  int SetStep(int nStep) { return static_cast<int>(Send(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
  // Advances by the amount given to SetStep. Going past the upper limit starts again from the
  // lower one, so a bar stepped too often appears to restart.
  int StepIt() { return static_cast<int>(Send(PBM_STEPIT)); }
  BOOL SetMarquee(BOOL fMarqueeMode, int nInterval) {
    // The interval is the time in milliseconds between animation updates. The bar needs the
    // PBS_MARQUEE style for this to show.
    return static_cast<BOOL>(Send(PBM_SETMARQUEE, fMarqueeMode, nInterval));
  }
  int SetState(int iState) { return static_cast<int>(Send(PBM_SETSTATE, static_cast<WPARAM>(iState))); }
};

class CToolTipCtrl : public CCommonCtrl {
  DECLARE_DYNAMIC(CToolTipCtrl)
 public:
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0) {
    // A tooltip is a popup, so the window passed is its owner and not a parent that would clip it,
    // and it has no control id. The control works out its own place and size, hence the default
    // values.
    return CWnd::CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, qmv::mfc::Hwnd(pParentWnd), nullptr);
  }
  // Without an id or a rectangle the whole of pWnd becomes the tool. With both, the tool is that
  // area inside pWnd: AddTool(pWnd, text, &rc, 5) is stored under pWnd's handle and id 5.
  BOOL AddTool(CWnd* pWnd, LPCTSTR lpszText = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0) {
    TOOLINFOW ti{};
    FillInToolInfo(ti, pWnd, nIDTool);
    if (lpRectTool) {
      ti.rect = *lpRectTool;
    } else if (!nIDTool) {
      // Subclassing lets the tooltip see the window's mouse messages by itself. The other branch
      // does not set this flag, so those tools need RelayEvent.
      ti.uFlags |= TTF_IDISHWND | TTF_SUBCLASS;
      ti.uId = reinterpret_cast<UINT_PTR>(qmv::mfc::Hwnd(pWnd));
    }
    // The default argument is a marker, not text: the control then asks the window in ti.hwnd for
    // the text each time the tip is shown.
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(Send(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  }
  void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0) {
    TOOLINFOW ti{};
    // The control finds a tool by its window and id together, so pass the same pWnd and nIDTool
    // that were given to AddTool. Both are rebuilt by the same helper, which keeps the pairs
    // equal.
    FillInToolInfo(ti, pWnd, nIDTool);
    Send(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  void UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0) {
    TOOLINFOW ti{};
    FillInToolInfo(ti, pWnd, nIDTool);
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    Send(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  // Call this with the messages from the message loop before they are dispatched, for tools that
  // were added without subclassing.
  void RelayEvent(LPMSG lpMsg) { Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
  void Activate(BOOL bActivate) { Send(TTM_ACTIVATE, bActivate); }
  // Setting a width also makes the tip break long text and honour line breaks; -1 allows any
  // width.
  int SetMaxTipWidth(int iWidth) { return static_cast<int>(Send(TTM_SETMAXTIPWIDTH, 0, iWidth)); }
  // dwDuration selects which of the delays to set, not a length of time; iTime is the time in
  // milliseconds, and only its low 16 bits are sent.
  void SetDelayTime(DWORD dwDuration, int iTime) { Send(TTM_SETDELAYTIME, dwDuration, MAKELPARAM(iTime, 0)); }
  int GetToolCount() const { return static_cast<int>(Send(TTM_GETTOOLCOUNT)); }
  void Pop() { Send(TTM_POP); }

 private:
  // Expects a zeroed structure, because it sets only the identifying fields and, for a tool with
  // an id, leaves uFlags alone.
  void FillInToolInfo(TOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) const {
    ti.cbSize = sizeof ti;
    ti.hwnd = qmv::mfc::Hwnd(pWnd);
    if (!nIDTool && ti.hwnd) {
      ti.uFlags = TTF_IDISHWND;
      // The window's own handle must be saved as the id before the next line replaces ti.hwnd with
      // its parent. The parent is the window that gets the tool's notifications.
      ti.uId = reinterpret_cast<UINT_PTR>(ti.hwnd);
      ti.hwnd = ::GetParent(ti.hwnd);
    } else {
      ti.uId = nIDTool;
    }
  }
};

class CLinkCtrl : public CCommonCtrl {
  DECLARE_DYNAMIC(CLinkCtrl)
 public:
  BOOL Create(LPCTSTR lpszLinkMarkup, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // The markup is passed as the window text, and the control reads its links from that.
    return CWnd::CreateEx(0, WC_LINK, lpszLinkMarkup, dwStyle, rect, pParentWnd, nID);
  }
  // The link is chosen by iLink inside the structure, so the mask must include LIF_ITEMINDEX along
  // with the fields to change.
  BOOL SetItem(PLITEM pItem) { return static_cast<BOOL>(Send(LM_SETITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
  BOOL GetItem(PLITEM pItem) const { return static_cast<BOOL>(Send(LM_GETITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
  int GetIdealHeight() const { return static_cast<int>(Send(LM_GETIDEALHEIGHT)); }
};

class CHotKeyCtrl : public CCommonCtrlOf<CHotKeyCtrl> {
  DECLARE_DYNAMIC(CHotKeyCtrl)
 public:
  static constexpr LPCWSTR kClassName = HOTKEY_CLASSW;
  // The key goes in the low byte and the modifiers in the high one. Ctrl+F5 is key 0x74 with
  // modifier 0x02, which packs to 0x0274.
  void SetHotKey(WORD wVirtualKeyCode, WORD wModifiers) { Send(HKM_SETHOTKEY, MAKEWORD(wVirtualKeyCode, wModifiers)); }
  DWORD GetHotKey() const { return static_cast<DWORD>(Send(HKM_GETHOTKEY)); }
  void GetHotKey(WORD& wVirtualKeyCode, WORD& wModifiers) const {
    DWORD key = GetHotKey();
    // Reverses the packing of SetHotKey: 0x0274 gives key 0x74 and modifiers 0x02. An empty
    // control gives 0 for both.
    wVirtualKeyCode = LOBYTE(LOWORD(key));
    wModifiers = HIBYTE(LOWORD(key));
  }
  // wInvalidComb lists the modifier combinations to refuse, and wModifiers is what the control
  // uses instead when the user types one of them.
  void SetRules(WORD wInvalidComb, WORD wModifiers) { Send(HKM_SETRULES, wInvalidComb, MAKELPARAM(wModifiers, 0)); }
};

// An edit that takes text only where its mask allows: mask characters D
// (digit), d (digit or space), + ('+', '-' or space), C (letter), c (letter
// or space), A (letter or digit), a (letter, digit or space), * (any
// printable); a space in the mask keeps the input template's character.
class CMFCMaskedEdit : public CEdit {
  DECLARE_DYNAMIC(CMFCMaskedEdit)
 public:
  void EnableMask(LPCTSTR lpszMask, LPCTSTR lpszInputTemplate, TCHAR chMaskInputTemplate = L'_',
                  LPCTSTR lpszValid = nullptr);
  void DisableMask();
  // Null is stored as an empty string, so m_strValid never has to be tested for null.
  void SetValidChars(LPCTSTR lpszValid = nullptr) { m_strValid = lpszValid ? lpszValid : L""; }
  // Only stores the choice; the text in the control does not change.
  void EnableGetMaskedCharsOnly(BOOL bEnable = TRUE) { m_bGetMaskedCharsOnly = bEnable; }
  void EnableSetMaskedCharsOnly(BOOL bEnable = TRUE) { m_bSetMaskedCharsOnly = bEnable; }
  // The whole text, or with EnableSetMaskedCharsOnly the input positions in
  // order; text that does not fit the mask is refused.
  void SetWindowText(LPCTSTR lpszString);
  // The input positions only unless EnableGetMaskedCharsOnly(FALSE).
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rstrString) const;
  BOOL IsMaskedChar(TCHAR chChar, TCHAR chMaskChar) const;

 protected:
  // Overridden here so that the edit sees its messages before they are looked up in the message
  // maps.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int NextInput(int nPos) const;
  int PrevInput(int nPos) const;
  // The mask and the template are read side by side, character by character. With mask "DD DD" and
  // template "__:__" the colon at position 2 is fixed, because the mask has a space there.
  CString m_strMask;
  CString m_strInputTemplate;
  // The character that stands for an input position not yet filled in.
  TCHAR m_chMaskInputTemplate = L'_';
  CString m_strValid;
  // On by default, so a field showing 12:34 is read back as 1234.
  BOOL m_bGetMaskedCharsOnly = TRUE;
  // Off by default, so the text to set must include the fixed characters, as in 12:34; with this
  // on, 1234 is expected.
  BOOL m_bSetMaskedCharsOnly = FALSE;
};
