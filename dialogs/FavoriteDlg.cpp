/*
 * Runs the two favourites dialogs. CFavoriteAddDlg offers suggested names, takes its check boxes
 * from the application settings and on OK stores them in the settings and the profile, leaving the
 * name in m_name. CFavoriteOrganizeDlg edits working copies of the records in m_lists, and the
 * item data of each list row is an index into the copy the current tab shows. Renames, moves and
 * deletions change the rows first; SetupList(true) carries them back into the working copy and
 * SetupList(false) fills the rows from it. The rows must therefore be gathered before the tab, the
 * working copy or the stored favourites change. The settings receive the result only through
 * SaveFavorites.
 */
#include "dialogs/FavoriteDlg.h"

#include <algorithm>
#include <cwchar>

#include "app/AppProfile.h"
#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "common/WindowHelpers.h"
#include "dialogs/FavoriteRecord.h"
#include "dialogs/ResourceText.h"
#include "platform/comctl/commctrl.h"
#include "platform/shell/shlwapi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CFavoriteAddDlg, CQMVThemeResizableDialog)
IMPLEMENT_DYNAMIC(CFavoriteOrganizeDlg, CQMVThemeModelessResizableDialog)

BEGIN_MESSAGE_MAP(CFavoriteAddDlg, CQMVThemeResizableDialog)
ON_UPDATE_COMMAND_UI(IDOK, &CFavoriteAddDlg::OnUpdateOk)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CFavoriteOrganizeDlg, CQMVThemeModelessResizableDialog)
ON_NOTIFY(TCN_SELCHANGING, IDC_FAVORG_TAB, &CFavoriteOrganizeDlg::OnTabChanging)
ON_NOTIFY(TCN_SELCHANGE, IDC_FAVORG_TAB, &CFavoriteOrganizeDlg::OnTabChanged)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_FAVORG_LIST, &CFavoriteOrganizeDlg::OnListItemChanged)
ON_NOTIFY(LVN_ENDLABELEDITW, IDC_FAVORG_LIST, &CFavoriteOrganizeDlg::OnListEndLabelEdit)
ON_NOTIFY(LVN_KEYDOWN, IDC_FAVORG_LIST, &CFavoriteOrganizeDlg::OnListKeyDown)
ON_NOTIFY(NM_DBLCLK, IDC_FAVORG_LIST, &CFavoriteOrganizeDlg::OnListDoubleClick)
ON_NOTIFY(LVN_GETINFOTIPW, IDC_FAVORG_LIST, &CFavoriteOrganizeDlg::OnListGetInfoTip)
ON_WM_DRAWITEM()
ON_WM_SIZE()
ON_WM_ACTIVATE()
ON_BN_CLICKED(IDC_FAVORG_RENAME, &CFavoriteOrganizeDlg::OnRename)
ON_BN_CLICKED(IDC_FAVORG_DELETE, &CFavoriteOrganizeDlg::OnDelete)
ON_BN_CLICKED(IDC_FAVORG_UP, &CFavoriteOrganizeDlg::OnMoveUp)
ON_BN_CLICKED(IDC_FAVORG_DOWN, &CFavoriteOrganizeDlg::OnMoveDown)
ON_BN_CLICKED(IDC_FAVORG_APPLY, &CFavoriteOrganizeDlg::OnApply)
ON_UPDATE_COMMAND_UI(IDC_FAVORG_RENAME, &CFavoriteOrganizeDlg::OnUpdateRename)
ON_UPDATE_COMMAND_UI(IDC_FAVORG_DELETE, &CFavoriteOrganizeDlg::OnUpdateDelete)
ON_UPDATE_COMMAND_UI(IDC_FAVORG_UP, &CFavoriteOrganizeDlg::OnUpdateMoveUp)
ON_UPDATE_COMMAND_UI(IDC_FAVORG_DOWN, &CFavoriteOrganizeDlg::OnUpdateMoveDown)
ON_UPDATE_COMMAND_UI(IDC_FAVORG_APPLY, &CFavoriteOrganizeDlg::OnUpdateApply)
END_MESSAGE_MAP()

namespace {

// The profile section that holds the check box choices of CFavoriteAddDlg.
constexpr LPCWSTR kFavoritesSection = L"Favorites";

}  // namespace

// ---------------------------------------------------------------- Add Favorite

CFavoriteAddDlg::CFavoriteAddDlg(const CString& shortName, const CString& fullName, bool abMarksPossible, CWnd* parent)
    : CQMVThemeResizableDialog(IDD_FAVADD, parent),
      m_shortName(shortName),
      m_fullName(fullName),
      m_abMarksPossible(abMarksPossible) {}

// The control is attached before the values are exchanged, so m_nameBox is usable once the base
// OnInitDialog has run the first exchange.
void CFavoriteAddDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FAVADD_NAME, m_nameBox);
  DDX_CBString(dx, IDC_FAVADD_NAME, m_name);
  DDX_Check(dx, IDC_FAVADD_REMEMBERPOS, m_rememberPosition);
  DDX_Check(dx, IDC_FAVADD_REMEMBERAB, m_rememberABMarks);
  DDX_Check(dx, IDC_FAVADD_RELATIVEDRIVE, m_relativeDrive);
}

// The base call comes first because its data exchange attaches m_nameBox, which the suggestions
// need. The settings are read after it, so a second exchange is needed to bring them to the check
// boxes.
BOOL CFavoriteAddDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  if (!m_shortName.IsEmpty()) m_nameBox.AddString(m_shortName);
  if (!m_fullName.IsEmpty()) m_nameBox.AddString(m_fullName);
  if (const CAppSettings* settings = AfxGetAppSettings()) {
    m_rememberPosition = settings->RememberPosition;
    m_relativeDrive = settings->RelativeDrive;
    // Without A-B marks the member keeps its own value, and the disabled box does not show the
    // stored choice.
    if (m_abMarksPossible) m_rememberABMarks = settings->RememberABMarks;
  }
  if (CWnd* marks = GetDlgItem(IDC_FAVADD_REMEMBERAB)) marks->EnableWindow(m_abMarksPossible);
  UpdateData(FALSE);
  // When the exchange selected no entry, the first suggestion is taken, which gives OK a name to
  // enable on. With both suggestions empty the box has no entries and this step is skipped.
  if (m_nameBox.GetCurSel() < 0 && m_nameBox.GetCount() > 0) m_nameBox.SetCurSel(0);
  InitLayout();
  ApplyTheme();
  return TRUE;
}

// Also run by OnDpiLayoutChanged, so it holds only what may be repeated: the anchors that widen
// the name box and keep the buttons at the lower right.
void CFavoriteAddDlg::InitLayout() {
  AddAnchor(IDC_FAVADD_GROUP, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_FAVADD_NAME, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

// An empty name cannot be confirmed. The window handle is tested first because the text length can
// only be asked of an attached box.
void CFavoriteAddDlg::OnUpdateOk(CCmdUI* ui) {
  ui->Enable(m_nameBox.GetSafeHwnd() && m_nameBox.GetWindowTextLength() > 0);
}

// A failed exchange leaves the dialog open and stores nothing. Otherwise each choice goes both to
// the live settings and to the profile, and m_name holds the entered name for the caller.
void CFavoriteAddDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (CAppSettings* settings = AfxGetAppSettings()) {
    settings->RememberPosition = m_rememberPosition != FALSE;
    settings->RelativeDrive = m_relativeDrive != FALSE;
    AppWriteProfileInt(kFavoritesSection, L"RememberPosition", settings->RememberPosition ? 1 : 0);
    AppWriteProfileInt(kFavoritesSection, L"RelativeDrive", settings->RelativeDrive ? 1 : 0);
    // A disabled box says nothing about the user's wish, so the stored choice for A-B marks is
    // left as it was instead of being overwritten with the box's state.
    if (m_abMarksPossible) {
      settings->RememberABMarks = m_rememberABMarks != FALSE;
      AppWriteProfileInt(kFavoritesSection, L"RememberABMarks", settings->RememberABMarks ? 1 : 0);
    }
  }
  EndDialog(IDOK);
}

// ---------------------------------------------------------------- Organize Favorites

CFavoriteOrganizeDlg::CFavoriteOrganizeDlg(CWnd* parent) : CQMVThemeModelessResizableDialog(IDD_FAVORGANIZE, parent) {}

void CFavoriteOrganizeDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeModelessResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FAVORG_TAB, m_tab);
  DDX_Control(dx, IDC_FAVORG_LIST, m_list);
}

// Tabs and columns must exist before LoadList: the current tab picks the working list, and
// SetupList writes to column 1 and sizes both columns.
BOOL CFavoriteOrganizeDlg::OnInitDialog() {
  EnablePlacementPersistence(L"Dialogs\\OrganizeFavorites");
  CQMVThemeModelessResizableDialog::OnInitDialog();
  // The tooltip is a window of its own; over a topmost dialog it has to be topmost as well, or it
  // would open behind the dialog.
  if (GetExStyle() & WS_EX_TOPMOST) {
    if (HWND tip = reinterpret_cast<HWND>(m_list.SendMessage(LVM_GETTOOLTIPS)))
      ::SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // The tab positions are the kinds that CurrentKind returns, so files must stay at 0 and DVDs at
  // 1.
  m_tab.InsertItem(0, LoadText(IDS_FAVORITES_FILES));
  m_tab.InsertItem(1, LoadText(IDS_FAVORITES_DVDS));
  m_tab.SetCurSel(0);
  m_list.InsertColumn(0, L"");
  m_list.InsertColumn(1, L"");
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT);
  // The rows paint themselves; the space below them takes the same colour.
  if (IsThemedDrawingOn()) m_list.SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.WindowBackground));
  LoadList();
  InitLayout();
  if (IsThemedDrawingOn()) ThemeChildControls(this, kThemeOrdinary);
  // The list lies inside the tab control's face: above it.
  m_list.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

void CFavoriteOrganizeDlg::InitLayout() {
  AddAnchor(IDC_FAVORG_TAB, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_FAVORG_LIST, TOP_LEFT, BOTTOM_RIGHT);
  for (UINT id : {IDC_FAVORG_RENAME, IDC_FAVORG_UP, IDC_FAVORG_DOWN, IDC_FAVORG_DELETE}) AddAnchor(id, TOP_RIGHT);
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL), IDC_FAVORG_APPLY}) AddAnchor(id, BOTTOM_RIGHT);
}

// The anchors are set again for the new layout, and the columns are fitted to the list's new
// width.
void CFavoriteOrganizeDlg::OnDpiLayoutChanged() {
  InitLayout();
  UpdateColumnsSizes();
}

// Every tab index other than 1 counts as kind 0, also -1 for no selection and the time before the
// tab control is attached. The result is thus a valid index into m_lists.
int CFavoriteOrganizeDlg::CurrentKind() const {
  const int tab = m_tab.GetSafeHwnd() ? m_tab.GetCurSel() : 0;
  return tab == 1 ? 1 : 0;
}

// Replaces the working lists with the stored favourites, which drops unsaved changes; OnCancel
// uses it for just that.
void CFavoriteOrganizeDlg::LoadList() {
  // Three kinds are read although the tabs show only 0 and 1. SaveFavorites writes the same three,
  // so records of the third kind pass through the dialog.
  if (CAppSettings* settings = AfxGetAppSettings())
    for (int kind = 0; kind < 3; ++kind) settings->ReadFavorites(kind, m_lists[kind]);
  SetupList(false);
  m_modified = false;
  UpdateControls();
}

// With `save` true the rows are gathered into the current kind's working list; with false the rows
// are rebuilt from it. Both directions use the item data as the link between row and record, which
// stays valid while rows are moved or deleted because the working list itself is untouched until
// the next gathering.
void CFavoriteOrganizeDlg::SetupList(bool save) {
  if (!m_list.GetSafeHwnd()) return;
  std::vector<CString>& list = m_lists[CurrentKind()];
  if (save) {
    std::vector<CString> rows;
    // Walking the rows in their shown order gives the new list its order and leaves out deleted
    // records. For records A, B, C with B moved to the top, the item data reads 1, 0, 2 and the
    // new list becomes B, A, C.
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
      const size_t index = m_list.GetItemData(row);
      std::vector<CString> elements;
      // An index outside the list is taken as an empty record. Splitting yields at least one
      // element even then, so front() below is valid.
      SplitBySemicolon(index < list.size() ? list[index] : CString(), elements);
      // Only the name can be edited in the list; the other elements come from the old record.
      elements.front() = m_list.GetItemText(row, 0);
      rows.push_back(JoinBySemicolon(elements));
      // The row now points into the new list, which replaces the old one after the loop. With the
      // old index kept, a later gathering or play would pick another record.
      m_list.SetItemData(row, rows.size() - 1);
    }
    list = std::move(rows);
    return;
  }
  // Painting is held back while the rows are replaced, then the whole list is drawn once.
  m_list.SetRedraw(FALSE);
  m_list.DeleteAllItems();
  for (size_t i = 0; i < list.size(); ++i) {
    FileFavorite favorite;
    std::vector<CString> files;
    FileFavorite::Parse(list[i], favorite, files);
    const int row = m_list.InsertItem(m_list.GetItemCount(), favorite.name);
    m_list.SetItemData(row, i);
    const CString description = favorite.ToDescription();
    if (!description.IsEmpty()) m_list.SetItemText(row, 1, description);
  }
  UpdateColumnsSizes();
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

// The shown tab is gathered here; the other tab was gathered when the user left it, so all working
// lists are up to date when they are written.
void CFavoriteOrganizeDlg::SaveFavorites() {
  SetupList(true);
  if (CAppSettings* settings = AfxGetAppSettings())
    for (int kind = 0; kind < 3; ++kind) settings->WriteFavorites(kind, m_lists[kind]);
  m_modified = false;
}

void CFavoriteOrganizeDlg::AddPendingFavorite(int kind, const CString& record) {
  // Kind 2 is accepted too: it has a working list, though no tab shows it.
  if (kind < 0 || kind > 2) return;
  const bool shown = kind == CurrentKind() && m_list.GetSafeHwnd();
  // Renames and moves not yet saved stay: the rows go back to the working
  // list before it is shown again.
  if (shown) SetupList(true);
  // The record is appended after the gathering above, which replaces the whole list by the shown
  // rows and would lose a record that has no row yet.
  m_lists[kind].push_back(record);
  if (shown) {
    SetupList(false);
    const int last = m_list.GetItemCount() - 1;
    // Item -1 addresses all rows, so the earlier selection is cleared and the new favourite, in
    // the last row, is the only one selected.
    m_list.SetItemState(-1, 0, LVIS_SELECTED);
    m_list.SetItemState(last, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(last, FALSE);
  }
  m_modified = true;
  UpdateControls();
}

// A row of -1, as from a double click beside the rows, plays nothing, and so does a dialog without
// a playFavorite handler. The record comes from the working list, so a rename takes part only
// after the rows have been gathered.
void CFavoriteOrganizeDlg::PlayFavorite(int row) {
  if (row < 0 || row >= m_list.GetItemCount() || !playFavorite) return;
  const int kind = CurrentKind();
  const size_t index = m_list.GetItemData(row);
  if (index >= m_lists[kind].size()) return;
  playFavorite(kind, m_lists[kind][index]);
}

// Copies one path a line, ended by CR LF: the first file of each selected record, with the drive
// replaced for relative-drive favourites. Records without a file are skipped, and with no path at
// all the clipboard keeps its content.
void CFavoriteOrganizeDlg::CopyToClipboard() {
  const std::vector<CString>& list = m_lists[CurrentKind()];
  const CString ownPath = GetExecutablePath(true);
  CString text;
  for (int row : SelectedRows()) {
    const size_t index = m_list.GetItemData(row);
    if (index >= list.size()) continue;
    FileFavorite favorite;
    std::vector<CString> files;
    FileFavorite::Parse(list[index], favorite, files);
    if (favorite.relativeDrive) ApplyRelativeDrive(files, ownPath);
    if (files.empty()) continue;
    CString path = files.front();
    path.Trim();
    if (!path.IsEmpty()) text += path + L"\r\n";
  }
  if (text.IsEmpty()) return;
  // A clipboard that cannot be had drops the copy.
  const bool open = ::OpenClipboard(m_hWnd) != FALSE;
  CopyTextToClipboard(open, text);
  if (open) ::CloseClipboard();
}

// The name column fits its content and the description column takes the rest of the width, but no
// less than the width measured at the first call. With a 400 pixel client area and a description
// width of 120, a name column of 250 leaves 150, while one of 320 leaves only 80, so 120 is used
// and the list scrolls sideways.
void CFavoriteOrganizeDlg::UpdateColumnsSizes() {
  if (!m_list.GetSafeHwnd()) return;
  m_list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
  if (m_firstSize) {
    m_list.SetColumnWidth(1, LVSCW_AUTOSIZE);
    m_descriptionWidth = m_list.GetColumnWidth(1);
    m_firstSize = false;
  }
  CRect client;
  m_list.GetClientRect(&client);
  m_list.SetColumnWidth(1, std::max(m_descriptionWidth, client.Width() - m_list.GetColumnWidth(0)));
}

// Rows come in ascending order, which the loops that delete and move rows rely on.
std::vector<int> CFavoriteOrganizeDlg::SelectedRows() const {
  std::vector<int> rows;
  if (!m_list.GetSafeHwnd()) return rows;
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED))
    rows.push_back(row);
  return rows;
}

// Sends the command update to the dialog's controls, which brings the OnUpdate methods into play.
// FALSE leaves controls without such a handler as they are.
void CFavoriteOrganizeDlg::UpdateControls() {
  if (m_hWnd) UpdateDialogControls(this, FALSE);
}

// This notification comes before the selection changes, so CurrentKind still names the tab being
// left and its rows go into the right list. The result 0 allows the change.
void CFavoriteOrganizeDlg::OnTabChanging(NMHDR*, LRESULT* result) {
  SetupList(true);
  *result = 0;
}

// The new tab is current by now, so the list is filled with its kind; the list is then raised
// above the tab control again.
void CFavoriteOrganizeDlg::OnTabChanged(NMHDR*, LRESULT* result) {
  SetupList(false);
  m_list.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  UpdateControls();
  *result = 0;
}

void CFavoriteOrganizeDlg::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CQMVThemeModelessResizableDialog::OnActivate(state, other, minimized);
  if (state == WA_ACTIVE && m_list.GetSafeHwnd())
    m_list.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Selection changes arrive here too, so the buttons follow the selection at once.
void CFavoriteOrganizeDlg::OnListItemChanged(NMHDR*, LRESULT* result) {
  UpdateControls();
  *result = 0;
}

void CFavoriteOrganizeDlg::OnListEndLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  // A null text means that the user cancelled the edit; the old name stays.
  if (!info->item.pszText) return;
  m_list.SetItemText(info->item.iItem, 0, info->item.pszText);
  m_modified = true;
  UpdateControls();
  UpdateColumnsSizes();
  *result = TRUE;
}

// A TRUE result keeps a handled key out of the list's search by typed letters; other keys get
// FALSE at the end.
void CFavoriteOrganizeDlg::OnListKeyDown(NMHDR* header, LRESULT* result) {
  const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
  const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  *result = TRUE;
  switch (key->wVKey) {
    case VK_BACK:
    case VK_DELETE:
      OnDelete();
      return;
    case VK_RETURN: {
      const std::vector<int> rows = SelectedRows();
      // Of several selected rows only the topmost is played.
      if (!rows.empty()) PlayFavorite(rows.front());
      return;
    }
    default:
      break;
  }
  if (control && key->wVKey == 'A') {
    m_list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    return;
  }
  if (control && key->wVKey == 'C') {
    // Only file favourites are copied, since CopyToClipboard reads the records in their format.
    if (CurrentKind() == 0) CopyToClipboard();
    return;
  }
  if (control && key->wVKey == 'I') {
    // Inverts the selection row by row.
    for (int row = 0; row < m_list.GetItemCount(); ++row)
      m_list.SetItemState(row, m_list.GetItemState(row, LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
    return;
  }
  *result = FALSE;
}

BOOL CFavoriteOrganizeDlg::PreTranslateMessage(MSG* message) {
  // Enter in the list with rows selected plays them (through the list's key
  // notification) instead of pressing OK.
  if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN && message->hwnd == m_list.GetSafeHwnd() &&
      m_list.GetSelectedCount() > 0) {
    ::TranslateMessage(message);
    ::DispatchMessage(message);
    // The message has been dispatched here, so it must not reach the dialog's default button
    // handling. While a name is being edited, Enter goes to the edit box's window and takes the
    // base path below.
    return TRUE;
  }
  return CQMVThemeModelessResizableDialog::PreTranslateMessage(message);
}

void CFavoriteOrganizeDlg::OnListDoubleClick(NMHDR* header, LRESULT* result) {
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
  PlayFavorite(item->iItem);
  *result = 0;
}

// Shows the last element of the record, which for a file favourite is its last file. The text is
// cut to the buffer the list provides.
void CFavoriteOrganizeDlg::OnListGetInfoTip(NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
  *result = 0;
  const std::vector<CString>& list = m_lists[CurrentKind()];
  const size_t index =
      tip->iItem >= 0 && tip->iItem < m_list.GetItemCount() ? m_list.GetItemData(tip->iItem) : ~size_t{0};
  if (index >= list.size() || !tip->pszText || tip->cchTextMax <= 0) return;
  // The record's elements as they stand, untrimmed.
  std::vector<CString> elements;
  // Limit 0 splits at every unescaped separator.
  SplitBySemicolon(list[index], elements, 0, false);
  CString text = elements.back();
  // Four elements are a name, a position, the relative-drive flag and a single file. With the flag
  // set the stored drive does not count, so D:\films\a.mkv is shown as films\a.mkv.
  if (elements.size() == 4 && elements[2] != L"0") {
    if (LPCWSTR rest = ::PathSkipRootW(text)) text = rest;
  }
  // One place of the buffer is kept for the terminating null.
  const int length = std::min(text.GetLength(), tip->cchTextMax - 1);
  wmemcpy(tip->pszText, text.GetString(), static_cast<size_t>(length));
  tip->pszText[length] = L'\0';
}

// The row is drawn into a bitmap and copied to the screen in one step, which avoids flicker. Other
// owner-drawn controls go to the base class.
void CFavoriteOrganizeDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
  if (id != static_cast<int>(IDC_FAVORG_LIST) || draw->CtlType != ODT_LISTVIEW) {
    CQMVThemeModelessResizableDialog::OnDrawItem(id, draw);
    return;
  }
  const int row = static_cast<int>(draw->itemID);
  const CRect rect(draw->rcItem);
  if (rect.IsRectEmpty()) return;
  const bool dark = IsThemedDrawingOn();
  CDC* screen = CDC::FromHandle(draw->hDC);
  CDC dc;
  dc.CreateCompatibleDC(screen);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(screen, rect.Width(), rect.Height());
  CBitmap* oldBitmap = dc.SelectObject(&bitmap);
  CFont* oldFont = dc.SelectObject(m_list.GetFont());
  // Shifts the origin so that the list's own coordinates can be used for drawing into a bitmap
  // that begins at the row's corner.
  dc.SetWindowOrg(rect.left, rect.top);
  // The list's own background, the system's window colour unless set.
  const auto background = static_cast<COLORREF>(m_list.SendMessage(LVM_GETBKCOLOR));
  dc.FillSolidRect(rect, dark ? ThemeColors.WindowBackground : background);

  CRect name, description;
  // The message takes its input in the rectangle itself: the column in `top` and the wanted part
  // in `left`. Both are overwritten by the answer.
  name.top = 0, name.left = LVIR_LABEL;
  m_list.SendMessage(LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&name));
  description.top = 1, description.left = LVIR_LABEL;
  m_list.SendMessage(LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&description));
  const bool selected = (draw->itemState & ODS_SELECTED) || m_list.GetItemState(row, LVIS_SELECTED);
  if (selected) {
    CRect highlight(name.left + 2, rect.top, description.right - 6, rect.bottom);
    if (dark) {
      dc.FillSolidRect(highlight, ThemeColors.SelectedBackground);
    } else {
      dc.FillSolidRect(highlight, 0xF1DACC);
      CBrush frame(0xC56A31);
      dc.FrameRect(highlight, &frame);
    }
  }
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(dark ? ThemeColors.Text : RGB(0, 0, 0));
  HWND edit = reinterpret_cast<HWND>(m_list.SendMessage(LVM_GETEDITCONTROL));
  // While the name is being edited it is not painted, as it would show around the edit box.
  const bool editing = selected && edit && ::IsWindowVisible(edit);
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (!editing) {
    CRect nameText = name;
    nameText.OffsetRect(2, 0);
    dc.DrawText(m_list.GetItemText(row, 0), nameText, format | DT_LEFT);
  }
  const CString text = m_list.GetItemText(row, 1);
  if (!text.IsEmpty()) {
    CRect descriptionText = description;
    descriptionText.right -= 6;
    dc.DrawText(text, descriptionText, format | DT_RIGHT);
  }
  if (editing) {
    // The open edit box keeps its own face: it is left out of the copy.
    CRect box;
    ::GetWindowRect(edit, &box);
    // The window rectangle is in screen coordinates, but clipping the list's device context needs
    // the list's own.
    m_list.ScreenToClient(&box);
    screen->ExcludeClipRect(box);
  }
  screen->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &dc, rect.left, rect.top, SRCCOPY);
  // The font and bitmap must be out of the memory context before the local bitmap is destroyed.
  dc.SelectObject(oldFont);
  dc.SelectObject(oldBitmap);
}

void CFavoriteOrganizeDlg::OnSize(UINT type, int cx, int cy) {
  CQMVThemeModelessResizableDialog::OnSize(type, cx, cy);
  UpdateColumnsSizes();
}

// Works on exactly one selected row. The list needs the focus before it accepts the request to
// edit a label; the result arrives in OnListEndLabelEdit.
void CFavoriteOrganizeDlg::OnRename() {
  const std::vector<int> rows = SelectedRows();
  if (rows.size() != 1) return;
  m_list.SetFocus();
  m_list.SendMessage(LVM_EDITLABELW, rows.front());
}

void CFavoriteOrganizeDlg::OnDelete() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  int last = -1;
  // Going from the bottom up keeps the remaining row numbers valid. The records stay in the
  // working list until the rows are gathered.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    m_list.DeleteItem(*it);
    m_modified = true;
    last = std::max(last, *it);
  }
  // The rows after the deleted ones moved up by as many as went before.
  const int next = std::min(last - static_cast<int>(rows.size()) + 1, m_list.GetItemCount() - 1);
  if (next >= 0) m_list.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateControls();
}

// The item data moves with the row, so it still finds its record. `to` counts after the removal:
// moving 1 to 2 takes row 1 out, its follower slides to 1, and the row lands behind it.
void CFavoriteOrganizeDlg::MoveRow(int from, int to) {
  const DWORD_PTR data = m_list.GetItemData(from);
  const CString name = m_list.GetItemText(from, 0);
  const CString description = m_list.GetItemText(from, 1);
  m_list.DeleteItem(from);
  const int row = m_list.InsertItem(to, name);
  m_list.SetItemData(row, data);
  m_list.SetItemText(row, 1, description);
  m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  m_list.EnsureVisible(row, FALSE);
  m_modified = true;
}

// From the top down, each selected row moves into a place already vacated, so rows 2 and 3 become
// 1 and 2 in the same order. With row 0 selected the loop stops at once and nothing moves.
void CFavoriteOrganizeDlg::OnMoveUp() {
  for (int row : SelectedRows()) {
    if (row == 0) break;
    MoveRow(row, row - 1);
  }
  UpdateControls();
}

// The mirror of OnMoveUp: the lowest row goes first so that selected neighbours do not overtake
// each other, and nothing moves when the last row is selected.
void CFavoriteOrganizeDlg::OnMoveDown() {
  const std::vector<int> rows = SelectedRows();
  const int last = m_list.GetItemCount() - 1;
  if (std::find(rows.begin(), rows.end(), last) == rows.end())
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) MoveRow(*it, *it + 1);
  UpdateControls();
}

void CFavoriteOrganizeDlg::OnApply() {
  SaveFavorites();
  UpdateControls();
}

void CFavoriteOrganizeDlg::OnOK() {
  SaveFavorites();
  EndModeless(IDOK);
}

// Yes saves and closes, No reloads the stored favourites so that the refused changes leave the
// working lists, and any other answer keeps the dialog open.
void CFavoriteOrganizeDlg::OnCancel() {
  if (m_modified) {
    switch (AfxMessageBox(IDS_FAVORITES_SAVE_CHANGES, MB_ICONQUESTION | MB_YESNOCANCEL, 0)) {
      case IDYES:
        SaveFavorites();
        break;
      case IDNO:
        LoadList();
        break;
      default:
        return;
    }
  }
  EndModeless(IDCANCEL);
}

void CFavoriteOrganizeDlg::OnUpdateRename(CCmdUI* ui) {
  ui->Enable(m_list.GetSafeHwnd() && m_list.GetSelectedCount() == 1);
}

void CFavoriteOrganizeDlg::OnUpdateDelete(CCmdUI* ui) {
  ui->Enable(m_list.GetSafeHwnd() && m_list.GetSelectedCount() > 0);
}

// Matches the condition under which OnMoveUp does something: a selection that does not include the
// first row.
void CFavoriteOrganizeDlg::OnUpdateMoveUp(CCmdUI* ui) {
  ui->Enable(m_list.GetSafeHwnd() && m_list.GetSelectedCount() > 0 && !m_list.GetItemState(0, LVIS_SELECTED));
}

// An empty list gives -1 and disables the button before any row state is asked for.
void CFavoriteOrganizeDlg::OnUpdateMoveDown(CCmdUI* ui) {
  const int last = m_list.GetSafeHwnd() ? m_list.GetItemCount() - 1 : -1;
  ui->Enable(last >= 0 && m_list.GetSelectedCount() > 0 && !m_list.GetItemState(last, LVIS_SELECTED));
}

void CFavoriteOrganizeDlg::OnUpdateApply(CCmdUI* ui) { ui->Enable(m_modified); }
