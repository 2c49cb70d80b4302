/*
 * Lets a cell of the list be edited in place and answers clicks, tool tips and drag pictures cell
 * by cell. A second click on the same row starts a timer, whose end sends LVN_DOLABELEDIT to the
 * parent; a ShowInPlace method can then put an editor over the cell, and EndInPlaceEdit reports
 * the text or the cancelling with LVN_ENDLABELEDIT before it destroys the editor's window. At most
 * one editor is open: m_editorOpen, m_editItem and m_editSubItem describe it, while m_editor keeps
 * the object after its window is gone.
 */
#include "panels/PlayerListCtrl.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/Edition.h"
#include "common/ComboBoxHelpers.h"
#include "platform/user/winuser.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPlayerListCtrl, CQMVThemePlayerListCtrl)

namespace {

constexpr UINT_PTR kEditTimer = 0x504C;
constexpr int kDroppedRows = 10;

CPlayerListCtrl* OwningList(CWnd* editor) {
  return dynamic_cast<CPlayerListCtrl*>(CWnd::FromHandlePermanent(::GetParent(editor->GetSafeHwnd())));
}

// GetKeyState sets the sign bit for a key that is down, and the or of the three values is negative
// as soon as one of them is.
bool ModifierHeld() { return (GetKeyState(VK_CONTROL) | GetKeyState(VK_MENU) | GetKeyState(VK_SHIFT)) < 0; }

// Keys that belong to an open editor before the dialog around the list or the
// main window's accelerators see them: Enter, Esc, Delete, and whatever is
// typed with Control (copying and pasting stay the editor's).
bool KeyBelongsToEditor(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  return msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_DELETE || GetKeyState(VK_CONTROL) != 0;
}

// Such a key goes to the editor at once; true when it did.
bool DispatchEditorKey(MSG* msg) {
  if (!KeyBelongsToEditor(*msg)) return false;
  ::TranslateMessage(msg);
  ::DispatchMessageW(msg);
  // The key may have ended the edit and destroyed the editor's window, so the caller must not
  // handle the message further.
  return true;
}

// Enter keeps what was typed or chosen, Esc drops it; both keys belong to
// the editor rather than to the dialog around the list.
template <class Control>
class CInPlaceControl : public Control {
 public:
  BOOL PreTranslateMessage(MSG* msg) override { return DispatchEditorKey(msg) || Control::PreTranslateMessage(msg); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
      // This destroys the editor's window while its message is still running; the list keeps the
      // object, and the base class is not called any more.
      if (CPlayerListCtrl* list = OwningList(this)) list->EndInPlaceEdit(wParam == VK_ESCAPE);
      return 0;
    }
    if (message == WM_CHAR && (wParam == L'\r' || wParam == 0x1B)) return 0;
    return Control::WindowProc(message, wParam, lParam);
  }
};

// The edits keep the wheel: the list under them does not scroll away.
class CInPlaceEdit : public CInPlaceControl<CEdit> {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_MOUSEWHEEL) return TRUE;
    return CInPlaceControl<CEdit>::WindowProc(message, wParam, lParam);
  }
};

class CInPlaceFloatEdit : public CInPlaceEdit {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The text and the selection are those before the key takes effect. The filter may hand back
    // another character than was typed, a full stop for a comma, so wParam is replaced.
    if (message == WM_CHAR && wParam != L'\r' && wParam != 0x1B) {
      CString text;
      GetWindowText(text);
      int start = 0, end = 0;
      GetSel(start, end);
      const wchar_t kept = CPlayerListCtrl::FilterFloatChar(static_cast<wchar_t>(wParam), text, start, end);
      if (!kept) return 0;
      wParam = kept;
    }
    return CInPlaceEdit::WindowProc(message, wParam, lParam);
  }
};

using CInPlaceComboBox = CInPlaceControl<CComboBox>;

// Every other key, Escape included, is captured as the binding; Tab and
// Enter without a modifier reach the field and end the edit.
class CInPlaceWinHotkey : public CWinHotkeyCtrl {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    return DispatchEditorKey(msg) || CWinHotkeyCtrl::PreTranslateMessage(msg);
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_TAB) && !ModifierHeld()) {
      if (CPlayerListCtrl* list = OwningList(this)) list->EndInPlaceEdit(false);
      return 0;
    }
    if (message == WM_CHAR && (wParam == L'\r' || wParam == L'\t')) return 0;
    return CWinHotkeyCtrl::WindowProc(message, wParam, lParam);
  }
};

}  // namespace

CPlayerListCtrl::~CPlayerListCtrl() = default;

// Returns the character to insert, or 0 to refuse it; 8 is Backspace, and a minus sign is refused.
// With "1.5" and nothing selected, another full stop gives 0; with the selection from 0 to 3, the
// stop at index 1 is about to go and the new one is let in.
wchar_t CPlayerListCtrl::FilterFloatChar(wchar_t typed, const CString& text, int selStart, int selEnd) {
  if (typed == L',') typed = L'.';
  if (typed != 8 && typed != L'.' && (typed < L'0' || typed > L'9')) return 0;
  if (typed == L'.') {
    const int stop = text.Find(L'.');
    // One full stop, unless the one there is about to be replaced.
    const int from = std::min(selStart, selEnd), to = std::max(selStart, selEnd);
    if (stop >= 0 && !(from < to && stop >= from && stop < to)) return 0;
  }
  return typed;
}

// Checks the cell, brings it into view and gives its rectangle in client coordinates. The Show
// methods call it before they end an open editor, so an unusable cell leaves that editor open. A
// column narrower than 5 pixels, or with less than that in view, gets no editor.
bool CPlayerListCtrl::PrepareInPlaceControl(int item, int subItem, CRect& rect) {
  if (!m_hWnd || item < 0 || item >= GetItemCount()) return false;
  CHeaderCtrl* header = GetHeaderCtrl();
  const int columns = header ? header->GetItemCount() : 0;
  if (subItem < 0 || subItem >= columns || GetColumnWidth(subItem) < 5) return false;
  EnsureVisible(item, TRUE);
  // LVM_GETSUBITEMRECT takes its input in the rectangle itself: the kind of bounds in left, the
  // column in top.
  RECT cell{LVIR_BOUNDS, subItem, 0, 0};
  if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell))) return false;
  // The first column's bounds are the whole row's.
  if (subItem == 0) cell.right = cell.left + GetColumnWidth(0);
  CRect client;
  GetClientRect(&client);
  // A cell partly beyond the right edge scrolls left so that it shows whole.
  if (cell.right > client.right || cell.left < 0) {
    // Scrolls no further than the cell's left edge. With a client width of 300, a cell from 250 to
    // 350 moves by 50 to 200..300; one from 100 to 500 moves by only 100, to 0..400, and is cut at
    // 300 below.
    const int shift = cell.left < 0 ? cell.left : std::min<LONG>(cell.left, cell.right - client.right);
    SendMessage(LVM_SCROLL, static_cast<WPARAM>(shift), 0);
    cell.left -= shift;
    cell.right -= shift;
  }
  rect = cell;
  rect.right = std::min(rect.right, client.right);
  if (rect.Width() < 5) return false;
  m_editorScreenRect = rect;
  ClientToScreen(&m_editorScreenRect);
  return true;
}

// Called once m_editor holds the new window and its text. Until m_editorOpen is set, OnCommand
// does not count the change notices that filling the editor brings, so a fresh editor is not
// dirty.
void CPlayerListCtrl::Opened(int item, int subItem) {
  m_editorOpen = true;
  m_fInPlaceDirty = false;
  m_editItem = item;
  m_editSubItem = subItem;
  m_editor->SetFocus();
}

CWinHotkeyCtrl* CPlayerListCtrl::ShowInPlaceWinHotkey(int item, int subItem) {
  CRect rect;
  if (!PrepareInPlaceControl(item, subItem, rect)) return nullptr;
  EndInPlaceEdit(true);
  auto editor = std::make_unique<CInPlaceWinHotkey>();
  if (!editor->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_LEFT, rect, this, kInPlaceHotkeyId))
    return nullptr;
  editor->SetFont(GetFont());
  editor->SetWindowText(GetItemText(item, subItem));
  CWinHotkeyCtrl* result = editor.get();
  m_editor = std::move(editor);
  Opened(item, subItem);
  return result;
}

// Takes over the editor: on failure it is deleted with the parameter, on success it moves to
// m_editor. The returned pointer stays the list's own, and the object goes when the next editor
// replaces it. The whole text is selected so that typing replaces it.
CEdit* CPlayerListCtrl::ShowEdit(int item, int subItem, std::unique_ptr<CEdit> editor, DWORD align) {
  CRect rect;
  if (!PrepareInPlaceControl(item, subItem, rect)) return nullptr;
  EndInPlaceEdit(true);
  if (!editor->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | align, rect, this, kInPlaceEditId))
    return nullptr;
  editor->SetFont(GetFont());
  editor->SetWindowText(GetItemText(item, subItem));
  editor->SetSel(0, -1);
  CEdit* result = editor.get();
  m_editor = std::move(editor);
  Opened(item, subItem);
  return result;
}

// The edit follows the column's justification. The structure starts zeroed, so a column that
// cannot be read gives the left side.
CEdit* CPlayerListCtrl::ShowInPlaceEdit(int item, int subItem) {
  LVCOLUMNW column{};
  column.mask = LVCF_FMT;
  SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(subItem), reinterpret_cast<LPARAM>(&column));
  DWORD align = ES_LEFT;
  if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) align = ES_RIGHT;
  if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) align = ES_CENTER;
  return ShowEdit(item, subItem, std::make_unique<CInPlaceEdit>(), align);
}

CEdit* CPlayerListCtrl::ShowInPlaceFloatEdit(int item, int subItem) {
  return ShowEdit(item, subItem, std::make_unique<CInPlaceFloatEdit>(), ES_RIGHT);
}

CComboBox* CPlayerListCtrl::ShowInPlaceComboBox(int item, int subItem, const std::vector<CString>& texts, int select,
                                                bool dropDown) {
  CRect rect;
  if (!PrepareInPlaceControl(item, subItem, rect)) return nullptr;
  EndInPlaceEdit(true);
  // Room for the dropped rows below the cell.
  CRect dropped = rect;
  // A combo box is created with the height of its dropped list included: a cell 20 high asks for
  // 10 * 20 = 200 pixels more, and a cell lower than 16 counts as 16.
  dropped.bottom = rect.bottom + kDroppedRows * std::max(rect.Height(), 16);
  auto editor = std::make_unique<CInPlaceComboBox>();
  if (!editor->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_DISABLENOSCROLL, dropped, this,
                      kInPlaceComboId))
    return nullptr;
  editor->SetFont(GetFont());
  // Added in order and without a sorting style, so the index reported at the end is one into
  // texts.
  for (const CString& text : texts) editor->AddString(text);
  editor->SetCurSel(select);
  // As wide as the widest choice, and never narrower than the column.
  if (FitComboDropDownWidth(editor->GetSafeHwnd()) < rect.Width())
    editor->SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(rect.Width()));
  editor->SendMessage(CB_SETMINVISIBLE, kDroppedRows);
  if (dropDown) editor->ShowDropDown(TRUE);
  CComboBox* result = editor.get();
  m_editor = std::move(editor);
  Opened(item, subItem);
  return result;
}

// Only asks: the list opens nothing itself and does not look at the answer. lParam carries the
// row's item data, or 0 for a row out of range.
void CPlayerListCtrl::SendDoLabelEdit(int item, int subItem) {
  CWnd* owner = GetParent();
  if (!owner) return;
  NMLVDISPINFOW info{};
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  info.hdr.code = LVN_DOLABELEDIT;
  info.item.mask = LVIF_PARAM;
  info.item.iItem = item;
  info.item.iSubItem = subItem;
  info.item.lParam = static_cast<LPARAM>(item >= 0 && item < GetItemCount() ? GetItemData(item) : 0);
  owner->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
}

// Ends the edit once, however many causes meet: destroying the window or moving the focus can come
// back here through OnCommand, and the two flags turn that away. The text is read while the window
// still exists. A cancelled edit reports a null text, a finished one the text; lParam holds a
// combo box's chosen index, or -1. The owner must not open another editor from this notification,
// because the code after it destroys the window m_editor holds.
void CPlayerListCtrl::EndInPlaceEdit(bool cancel) {
  if (!m_editorOpen || m_ending) return;
  m_ending = true;
  m_editorOpen = false;
  CString text;
  m_editor->GetWindowText(text);
  int chosen = -1;
  if (auto* combo = dynamic_cast<CComboBox*>(m_editor.get())) chosen = combo->GetCurSel();
  NMLVDISPINFOW info{};
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  info.hdr.code = LVN_ENDLABELEDIT;
  info.item.mask = LVIF_TEXT | LVIF_PARAM;
  info.item.iItem = m_editItem;
  info.item.iSubItem = m_editSubItem;
  info.item.pszText = cancel ? nullptr : const_cast<LPWSTR>(text.GetString());
  info.item.cchTextMax = cancel ? 0 : text.GetLength();
  info.item.lParam = chosen;
  if (CWnd* owner = GetParent()) owner->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
  // The editor's object lives on until the next edit: this may run inside
  // one of its own messages.
  if (m_editor->m_hWnd) m_editor->DestroyWindow();
  m_fInPlaceDirty = false;
  m_ending = false;
  if (m_hWnd) SetFocus();
}

BOOL CPlayerListCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (m_editorOpen && reinterpret_cast<HWND>(lParam) == m_editor->m_hWnd) {
    switch (HIWORD(wParam)) {
      case EN_CHANGE:
      case CBN_SELCHANGE:
        m_fInPlaceDirty = true;
        return TRUE;
      case CBN_DROPDOWN: {
        // The open list shows ten rows below the cell.
        CRect combo;
        m_editor->GetWindowRect(&combo);
        ScreenToClient(&combo);
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(std::max(m_editItem, 0)), reinterpret_cast<LPARAM>(&row));
        const int itemHeight = static_cast<int>(m_editor->SendMessage(CB_GETITEMHEIGHT, 0));
        // The height covers the closed part and the list: a row of 18 and choices of 16 give 18 +
        // 10 * 16 = 178.
        m_editor->SetWindowPos(nullptr, 0, 0, combo.Width(), (row.bottom - row.top) + kDroppedRows * itemHeight,
                               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
      }
      case CBN_CLOSEUP:
        if (m_fInPlaceDirty) EndInPlaceEdit(false);
        return TRUE;
      case EN_KILLFOCUS:
      case CBN_KILLFOCUS:
        EndInPlaceEdit(false);
        return TRUE;
      default:
        break;
    }
  }
  return CQMVThemePlayerListCtrl::OnCommand(wParam, lParam);
}

BOOL CPlayerListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A row dragged, added or taken away: the next click is a first one again.
    if (header && header->hwndFrom == m_hWnd &&
        (header->code == LVN_BEGINDRAG || header->code == LVN_INSERTITEM || header->code == LVN_DELETEITEM)) {
      if (header->code == LVN_BEGINDRAG) StopStartEditTimer();
      // m_clickItem is a row number, and after rows come or go the same number can mean another
      // row.
      m_clickItem = -1;
    }
  }
  return CQMVThemePlayerListCtrl::OnChildNotify(message, wParam, lParam, result);
}

// Gives the new column's index, or -1 on failure, in which case the list's styles stay untouched.
// The snapping style is added to those already set, and the user cannot drag the column below 20
// pixels.
int CPlayerListCtrl::InsertSnappingColumn(int column, LPCWSTR heading, int format, int width) {
  LVCOLUMNW inserted{};
  inserted.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH | LVCF_MINWIDTH;
  inserted.pszText = const_cast<LPWSTR>(heading);
  inserted.fmt = format;
  inserted.cx = width;
  inserted.cxMin = 20;
  const int index = static_cast<int>(
      SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&inserted)));
  if (index < 0) return -1;
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_COLUMNSNAPPOINTS);
  return index;
}

// Draws the selected rows in view into one picture and returns an image list the caller must
// delete, or null if there is nothing to draw. point gets the picture's top left corner in client
// coordinates, from which a caller can work out the hot spot.
CImageList* CPlayerListCtrl::CreateMultiDragImage(LPPOINT point) {
  if (!m_hWnd || GetSelectedCount() == 0) return nullptr;
  const int top = GetTopIndex(), bottom = GetBottomVisibleRow();
  CRect client;
  GetClientRect(&client);
  std::vector<int> rows;
  CRect area;
  for (int row = top; row <= bottom; ++row) {
    CRect bounds;
    if (!(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) || !GetItemRect(row, &bounds, LVIR_BOUNDS)) continue;
    bounds.left = std::max<LONG>(bounds.left, 0);
    bounds.right = std::min(bounds.right, static_cast<LONG>(client.Width()));
    if (rows.empty())
      area = bounds;
    else
      area.UnionRect(area, bounds);
    rows.push_back(row);
  }
  if (rows.empty() || area.IsRectEmpty()) return nullptr;
  // Pixels of this colour become transparent when the picture is added, so unselected rows between
  // selected ones show as gaps.
  constexpr COLORREF kMask = RGB(0, 255, 0);
  CClientDC listDc(this);
  CDC memory;
  CBitmap picture;
  if (!memory.CreateCompatibleDC(&listDc) || !picture.CreateCompatibleBitmap(&listDc, area.Width(), area.Height()))
    return nullptr;
  CBitmap* old = memory.SelectObject(&picture);
  memory.FillSolidRect(0, 0, area.Width(), area.Height(), kMask);
  for (const int row : rows) {
    CPoint at;
    std::unique_ptr<CImageList> image(CreateDragImage(row, &at));
    // Drawn as it looks: the rows' pictures carry a mask of their own, which
    // drawing the mask alone would turn into black bars.
    if (image) image->Draw(&memory, 0, CPoint(at.x - area.left, at.y - area.top), ILD_NORMAL);
  }
  // The bitmap must be out of the device context before the image list takes it.
  memory.SelectObject(old);
  auto* result = new CImageList;
  if (!result->Create(area.Width(), area.Height(), ILC_MASK, 0, 1) || result->Add(&picture, kMask) < 0) {
    delete result;
    return nullptr;
  }
  if (point) *point = area.TopLeft();
  return result;
}

// Counts a row that shows only in part. With row 5 on top and 10 whole rows per page, the last
// whole one is 14; if it ends above the client area's bottom, row 15 is the answer when it exists.
// A list of 12 rows gives 11, an empty one -1.
int CPlayerListCtrl::GetBottomVisibleRow() const {
  auto* self = const_cast<CPlayerListCtrl*>(this);
  if (!m_hWnd) return -1;
  const int count = self->GetItemCount();
  const int top = static_cast<int>(self->SendMessage(LVM_GETTOPINDEX));
  const int last = top + static_cast<int>(self->SendMessage(LVM_GETCOUNTPERPAGE)) - 1;
  if (last >= count) return count - 1;
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  CRect client;
  self->GetClientRect(&client);
  // Room under the whole rows: the next one shows in part.
  if (self->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(last), reinterpret_cast<LPARAM>(&bounds)) &&
      bounds.bottom < client.bottom)
    return std::min(last + 1, count - 1);
  return last;
}

// In report view the visible rows and their columns are measured one by one; other views ask the
// control and report column 0. In report view a point past the last column is a miss, -1.
int CPlayerListCtrl::HitTestCell(CPoint point, int* column) const {
  auto* self = const_cast<CPlayerListCtrl*>(this);
  if (column) *column = 0;
  if (!m_hWnd) return -1;
  if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    return static_cast<int>(self->SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  }
  CHeaderCtrl* header = self->GetHeaderCtrl();
  const int columns = header ? header->GetItemCount() : 0;
  const int top = static_cast<int>(self->SendMessage(LVM_GETTOPINDEX));
  const int bottom = GetBottomVisibleRow();
  for (int row = std::max(top, 0); row <= bottom; ++row) {
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    if (!self->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds))) continue;
    if (point.y < bounds.top || point.y >= bounds.bottom) continue;
    int left = bounds.left;
    for (int c = 0; c < columns; ++c) {
      const int width = self->GetColumnWidth(c);
      // The right edge is included, so with columns 100 wide starting at 0, x = 100 still belongs
      // to the first.
      if (point.x >= left && point.x <= left + width) {
        if (column) *column = c;
        return row;
      }
      left += width;
    }
  }
  return -1;
}

INT_PTR CPlayerListCtrl::OnToolHitTest(CPoint point, TOOLINFOW* info) const {
  int column = 0;
  const int row = HitTestCell(point, &column);
  auto* self = const_cast<CPlayerListCtrl*>(this);
  if (row < 0 || !self->GetHeaderCtrl()) return -1;
  // Cells get different numbers so that the tip changes from cell to cell: row 2, column 3 gives 2
  // * 1024 + 3 + 1 = 2052. The 1 keeps the first cell from being 0, which AskOwnerForTipText turns
  // away.
  const UINT_PTR tool = static_cast<UINT_PTR>(row) * 1024 + (static_cast<UINT_PTR>(column) & 1023) + 1;
  if (info) {
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    self->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    int left = bounds.left;
    for (int c = 0; c < column; ++c) left += self->GetColumnWidth(c);
    info->hwnd = m_hWnd;
    info->uId = tool;
    info->rect = {left, bounds.top, left + self->GetColumnWidth(column), bounds.bottom};
    info->lpszText = LPSTR_TEXTCALLBACKW;
  }
  return static_cast<INT_PTR>(tool);
}

// True only if the owner gave a nonzero answer; otherwise WindowProc leaves the request to the
// base class. The owner gets the same structure and can fill the text straight into it. For a tool
// that is a window, the handle is turned into its control identifier, but just for the test for 0.
bool CPlayerListCtrl::AskOwnerForTipText(WPARAM wParam, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  UINT_PTR tool = header->idFrom;
  if (info->uFlags & TTF_IDISHWND) tool = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(tool)));
  CWnd* owner = GetParent();
  if (tool == 0 || !owner) return false;
  // The owner tells this list's request from others by the window.
  info->lParam = reinterpret_cast<LPARAM>(m_hWnd);
  *result = 0;
  return owner->SendMessage(WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(header)) != 0;
}

BOOL CPlayerListCtrl::PreTranslateMessage(MSG* message) {
  // The themed look shows the cells' tips with the list's own tip; the plain
  // look with the framework's.
  if (IsThemedDrawingOn() == ((m_nFlags & WF_TOOLTIPS) != 0)) EnableToolTips(!IsThemedDrawingOn());
  return CQMVThemePlayerListCtrl::PreTranslateMessage(message);
}

void CPlayerListCtrl::StopStartEditTimer() {
  if (m_startEditTimer) KillTimer(m_startEditTimer);
  m_startEditTimer = 0;
}

bool CPlayerListCtrl::FocusInEditor() const {
  const HWND focus = ::GetFocus();
  return focus && focus != m_hWnd && ::IsChild(m_hWnd, focus);
}

// The base class goes first: a drag begun inside that call resets m_clickItem through
// OnChildNotify, so the click then counts as a first one. The call may also lead to the list being
// destroyed, hence the test of m_hWnd.
void CPlayerListCtrl::OnLeftButtonDown(WPARAM wParam, LPARAM lParam) {
  CQMVThemePlayerListCtrl::WindowProc(WM_LBUTTONDOWN, wParam, lParam);
  if (!m_hWnd) return;
  if (::GetFocus() != m_hWnd) SetFocus();
  StopStartEditTimer();
  int column = -1;
  const int row = HitTestCell(CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))), &column);
  if (row < 0) {
    m_clickItem = -1;
    return;
  }
  m_clickSubItem = column;
  // With m_delayStartEdit the wait is the system's double-click time, so WM_LBUTTONDBLCLK can stop
  // the timer first; without it the edit starts almost at once.
  if (row == m_clickItem) {
    // A second click on the row: its cell is edited unless a double click
    // follows.
    m_startEditTimer = SetTimer(kEditTimer, m_delayStartEdit ? GetDoubleClickTime() : 1, nullptr);
    return;
  }
  m_clickItem = row;
  // A click with Control or Shift chose the selection itself: a row taken out
  // of it stays out.
  if (!(wParam & (MK_CONTROL | MK_SHIFT))) SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

LRESULT CPlayerListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header && header->code == TTN_NEEDTEXTW) {
        LRESULT result = 0;
        if (AskOwnerForTipText(wParam, header, &result)) return result;
      }
      break;
    }
    case WM_LBUTTONDOWN:
      // The method has passed the message to the base class already, so it must not go there again
      // below.
      OnLeftButtonDown(wParam, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      StopStartEditTimer();
      break;
    case WM_RBUTTONDOWN:
      StopStartEditTimer();
      m_clickItem = -1;
      break;
    case WM_TIMER:
      if (wParam == kEditTimer) {
        // A Windows timer repeats, so it is stopped before the owner is asked, and one click gives
        // one request at most.
        StopStartEditTimer();
        // The row may have lost the focus meanwhile (a key moved it).
        if (m_clickItem >= 0 && m_clickSubItem >= 0 && (GetItemState(m_clickItem, LVIS_FOCUSED) & LVIS_FOCUSED))
          SendDoLabelEdit(m_clickItem, m_clickSubItem);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      // QMV-ZUreda's list takes the focus from whatever has it, an open
      // editor included, and scrolls.
      if (IsSecondEdition()) {
        if (::GetFocus() != m_hWnd) SetFocus();
        EndInPlaceEdit(false);
        break;
      }
      // The list stays where it is under an open editor.
      if (FocusInEditor()) return TRUE;
      if (::GetFocus() != m_hWnd) SetFocus();
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Taking the focus closes an open editor, which keeps what it holds.
      if (::GetFocus() != m_hWnd) SetFocus();
      // SetFocus may have ended the edit already, and then this returns at once; it is needed for
      // an editor still open while the list itself has the focus.
      EndInPlaceEdit(false);
      break;
    case WM_SETCURSOR: {
      CPoint cursor;
      // FALSE lets the editor under the pointer set its own cursor instead of the list's.
      if (m_editorOpen && ::GetCursorPos(&cursor) && m_editorScreenRect.PtInRect(cursor)) return FALSE;
      break;
    }
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
      // The side buttons are the owner's.
      if (CWnd* owner = GetParent()) {
        CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        MapWindowPoints(owner, &point, 1);
        return owner->SendMessage(message, wParam, MAKELPARAM(point.x, point.y));
      }
      break;
    case WM_DESTROY:
      StopStartEditTimer();
      // Child windows still exist when their parent gets WM_DESTROY, so the editor can be ended in
      // order here. The owner hears of a cancelled edit and gets no half-typed text.
      EndInPlaceEdit(true);
      break;
    default:
      break;
  }
  return CQMVThemePlayerListCtrl::WindowProc(message, wParam, lParam);
}
