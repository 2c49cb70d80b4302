#include "panels/PlayerListCtrl.h"

#include <algorithm>

#include "app/Edition.h"
#include "platform/user/winuser.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPlayerListCtrl, CQMVThemePlayerListCtrl)

namespace {

constexpr UINT_PTR kEditTimer = 0x504C;

CPlayerListCtrl* OwningList(CWnd* editor) {
  return dynamic_cast<CPlayerListCtrl*>(CWnd::FromHandlePermanent(::GetParent(editor->GetSafeHwnd())));
}

bool ModifierHeld() { return (GetKeyState(VK_CONTROL) | GetKeyState(VK_MENU) | GetKeyState(VK_SHIFT)) < 0; }

// Enter keeps what was typed or chosen, Esc drops it; both keys belong to
// the editor rather than to the dialog around the list.
template <class Control>
class CInPlaceControl : public Control {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
      if (CPlayerListCtrl* list = OwningList(this)) list->EndInPlaceEdit(wParam == VK_ESCAPE);
      return 0;
    }
    if (message == WM_CHAR && (wParam == L'\r' || wParam == 0x1B)) return 0;
    return Control::WindowProc(message, wParam, lParam);
  }
};
using CInPlaceEdit = CInPlaceControl<CEdit>;
using CInPlaceComboBox = CInPlaceControl<CComboBox>;

// Every other key, Escape included, is captured as the binding; Tab and
// Enter without a modifier reach the field and end the edit.
class CInPlaceWinHotkey : public CWinHotkeyCtrl {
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

bool CPlayerListCtrl::PrepareInPlaceControl(int item, int subItem, CRect& rect) {
  if (!m_hWnd || item < 0 || item >= GetItemCount()) return false;
  CHeaderCtrl* header = GetHeaderCtrl();
  const int columns = header ? header->GetItemCount() : 0;
  if (subItem < 0 || subItem >= columns || GetColumnWidth(subItem) < 5) return false;
  EnsureVisible(item, TRUE);
  RECT cell{LVIR_BOUNDS, subItem, 0, 0};
  if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell))) return false;
  // The first column's bounds are the whole row's.
  if (subItem == 0) cell.right = cell.left + GetColumnWidth(0);
  CRect client;
  GetClientRect(&client);
  // A cell partly beyond the right edge scrolls left so that it shows whole.
  if (cell.right > client.right || cell.left < 0) {
    const int shift = cell.left < 0 ? cell.left : std::min<LONG>(cell.left, cell.right - client.right);
    SendMessage(LVM_SCROLL, static_cast<WPARAM>(shift), 0);
    cell.left -= shift;
    cell.right -= shift;
  }
  rect = cell;
  rect.right = std::min(rect.right, client.right);
  return rect.Width() >= 5;
}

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

CEdit* CPlayerListCtrl::ShowInPlaceEdit(int item, int subItem) {
  CRect rect;
  if (!PrepareInPlaceControl(item, subItem, rect)) return nullptr;
  EndInPlaceEdit(true);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT;
  SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(subItem), reinterpret_cast<LPARAM>(&column));
  DWORD align = ES_LEFT;
  if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) align = ES_RIGHT;
  if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) align = ES_CENTER;
  auto editor = std::make_unique<CInPlaceEdit>();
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

CComboBox* CPlayerListCtrl::ShowInPlaceComboBox(int item, int subItem, const std::vector<CString>& texts, int select,
                                                bool dropDown) {
  CRect rect;
  if (!PrepareInPlaceControl(item, subItem, rect)) return nullptr;
  EndInPlaceEdit(true);
  // Room for a dozen entries below the cell.
  CRect dropped = rect;
  dropped.bottom = rect.bottom + 12 * std::max(rect.Height(), 16);
  auto editor = std::make_unique<CInPlaceComboBox>();
  if (!editor->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, dropped, this, kInPlaceComboId))
    return nullptr;
  editor->SetFont(GetFont());
  for (const CString& text : texts) editor->AddString(text);
  editor->SetCurSel(select);
  editor->SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(rect.Width()));
  if (dropDown) editor->ShowDropDown(TRUE);
  CComboBox* result = editor.get();
  m_editor = std::move(editor);
  Opened(item, subItem);
  return result;
}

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
  const int count = self->GetItemCount();
  const int perPage = static_cast<int>(self->SendMessage(LVM_GETCOUNTPERPAGE));
  // The rows that show, the last one even when only partly.
  const int bottom = std::min(count - 1, top + perPage);
  for (int row = std::max(top, 0); row <= bottom; ++row) {
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    if (!self->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds))) continue;
    if (point.y < bounds.top || point.y >= bounds.bottom) continue;
    int left = bounds.left;
    for (int c = 0; c < columns; ++c) {
      const int width = self->GetColumnWidth(c);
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
    case WM_LBUTTONDOWN: {
      KillTimer(kEditTimer);
      const int focused = GetNextItem(-1, LVNI_FOCUSED);
      LVHITTESTINFO hit{};
      hit.pt = CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      const LRESULT result = CQMVThemePlayerListCtrl::WindowProc(message, wParam, lParam);
      // Only a click on the row that already had the focus edits: the first
      // click picks the row.
      if (hit.iItem >= 0 && hit.iItem == focused && !(wParam & (MK_CONTROL | MK_SHIFT))) {
        m_clickItem = hit.iItem;
        m_clickSubItem = hit.iSubItem;
        SetTimer(kEditTimer, GetDoubleClickTime(), nullptr);
      }
      return result;
    }
    case WM_LBUTTONDBLCLK:
      KillTimer(kEditTimer);
      break;
    case WM_TIMER:
      if (wParam == kEditTimer) {
        KillTimer(kEditTimer);
        SendDoLabelEdit(m_clickItem, m_clickSubItem);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      // QMV-ZUreda's list takes the focus from whatever has it, an open
      // editor included, and scrolls.
      if (IsSecondEdition() && ::GetFocus() != m_hWnd) SetFocus();
      EndInPlaceEdit(false);
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      EndInPlaceEdit(false);
      break;
    case WM_DESTROY:
      KillTimer(kEditTimer);
      EndInPlaceEdit(true);
      break;
    default:
      break;
  }
  return CQMVThemePlayerListCtrl::WindowProc(message, wParam, lParam);
}
