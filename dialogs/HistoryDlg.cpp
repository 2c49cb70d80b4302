/*
 * Shows the media history as a searchable list and opens, copies, removes or resets its entries.
 * ReloadHistory copies the stored history into m_entries, and FillList makes rows from that copy,
 * each holding its entry's index as item data; OpenEntry and SelectedEntries use the index to get
 * from a row back to its entry. Removals and resets find the stored entry by key and then reload.
 * Pointers from SelectedEntries lead into m_entries, so they end with the next reload.
 */
#include "dialogs/HistoryDlg.h"

#include <algorithm>
#include <cwctype>

#include "app/AppProfile.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "common/WindowHelpers.h"
#include "dialogs/ResourceText.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/comdlg/jumplists.h"
#include "platform/fs/fileapi.h"
#include "platform/text/nls.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CHistoryDlg, CQMVThemeModelessResizableDialog)

BEGIN_MESSAGE_MAP(CHistoryDlg, CQMVThemeModelessResizableDialog)
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_EN_CHANGE(IDC_HISTORY_SEARCH, &CHistoryDlg::OnSearchChange)
ON_BN_CLICKED(IDC_HISTORY_MENU, &CHistoryDlg::OnMenuButton)
ON_BN_CLICKED(IDC_HISTORY_REMOVE, &CHistoryDlg::OnRemoveButton)
ON_NOTIFY(LVN_KEYDOWN, IDC_HISTORY_LIST, &CHistoryDlg::OnListKeyDown)
ON_NOTIFY(NM_DBLCLK, IDC_HISTORY_LIST, &CHistoryDlg::OnListDoubleClick)
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kSearchTimer = 2;
constexpr LPCWSTR kSection = L"Dialogs\\History";
constexpr int kColumns = 4;

// Applied to the search text and to the searched text alike, which makes the search ignore case.
CString Lower(CString text) {
  if (!text.IsEmpty()) {
    ::CharLowerBuffW(text.GetBuffer(), static_cast<DWORD>(text.GetLength()));
    text.ReleaseBuffer(text.GetLength());
  }
  return text;
}

// Null when there are no settings; callers check for it.
CMediaHistoryList* History() {
  CAppSettings* settings = AfxGetAppSettings();
  return settings ? &settings->m_mediaHistory : nullptr;
}

// A disc's start file, "X:\VIDEO_TS\VIDEO_TS.IFO".
bool IsDvdStartFile(const MediaHistoryEntry& entry) {
  if (entry.dvdPosition.discId == 0 || entry.fileNames.empty()) return false;
  const CString& path = entry.fileNames.front();
  // Mid(1) drops the drive letter, so a disc in any drive matches: one letter and the 23
  // characters compared here make 24.
  return path.GetLength() == 24 && path.Mid(1).CompareNoCase(L":\\VIDEO_TS\\VIDEO_TS.IFO") == 0;
}

// A folder counts as existing. A failed query of any kind, such as for a drive that is not
// connected, counts as missing.
bool Exists(const CString& path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The path as the file system names it, so that "/a/b" and "Z:\a\b" are one.
CString FullPath(const CString& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameW(path, MAX_PATH * 4, buffer, nullptr);
  // When the buffer is too small the call returns the size it needs, hence the upper bound. In
  // that case and on failure the path is used as given.
  return length > 0 && length < MAX_PATH * 4 ? CString(buffer) : path;
}

}  // namespace

// Takes the paths out of the program's recent items in the taskbar jump list. It needs COM on the
// calling thread and gives up silently on failure, so the history itself does not depend on it.
// Both sides go through FullPath and are compared without regard to case.
void RemoveFromJumpList(const std::vector<CString>& paths) {
  if (paths.empty()) return;
  std::vector<CString> wanted;
  for (const CString& path : paths) wanted.push_back(FullPath(path));
  ATL::CComPtr<IApplicationDestinations> destinations;
  ATL::CComPtr<IApplicationDocumentLists> lists;
  if (FAILED(::CoCreateInstance(CLSID_ApplicationDestinations, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IApplicationDestinations), reinterpret_cast<void**>(&destinations))) ||
      FAILED(::CoCreateInstance(CLSID_ApplicationDocumentLists, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IApplicationDocumentLists), reinterpret_cast<void**>(&lists))))
    return;
  ATL::CComPtr<IObjectArray> items;
  if (FAILED(lists->GetList(ADLT_RECENT, 0, __uuidof(IObjectArray), reinterpret_cast<void**>(&items)))) return;
  UINT count = 0;
  if (FAILED(items->GetCount(&count))) return;
  for (UINT i = 0; i < count; ++i) {
    ATL::CComPtr<IShellItem> item;
    if (FAILED(items->GetAt(i, __uuidof(IShellItem), reinterpret_cast<void**>(&item)))) return;
    LPWSTR path = nullptr;
    // An item without a file system path cannot match and is passed over; the other failures end
    // the whole run.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) continue;
    const CString itemPath = FullPath(CString(path));
    ::CoTaskMemFree(path);
    const bool listed =
        std::any_of(wanted.begin(), wanted.end(), [&](const CString& one) { return one.CompareNoCase(itemPath) == 0; });
    if (listed && FAILED(destinations->RemoveDestination(item))) return;
  }
}

CHistoryDlg::CHistoryDlg(CWnd* parent) : CQMVThemeModelessResizableDialog(IDD_HISTORY, parent) {}

void CHistoryDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeModelessResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_HISTORY_MENU, m_menuButton);
  DDX_Control(dx, IDC_HISTORY_SEARCH, m_search);
  DDX_Control(dx, IDC_HISTORY_REMOVE, m_removeButton);
  DDX_Control(dx, IDC_HISTORY_LIST, m_list);
}

BOOL CHistoryDlg::OnInitDialog() {
  // The same profile section also holds the column widths.
  EnablePlacementPersistence(kSection);
  CQMVThemeModelessResizableDialog::OnInitDialog();
  DWORD style = m_list.GetExtendedStyle();
  if (IsThemedDrawingOn()) {
    style &= ~static_cast<DWORD>(LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    style |= LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP;
    m_list.m_gridLines = false;
    m_list.m_fullRowHighlight = true;
  } else {
    style |= LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT;
  }
  m_list.SetExtendedStyle(style);
  // The order is relied on elsewhere: FillList sets cells by column number and the stored widths
  // are read by position. The width of 100 below lasts only until LoadColumnWidths runs when the
  // dialog is shown.
  const UINT headings[kColumns] = {IDS_HISTORY_PATH, IDS_HISTORY_TITLE, IDS_HISTORY_POSITION, IDS_HISTORY_LAST_OPENED};
  for (int column = 0; column < kColumns; ++column)
    m_list.InsertColumn(column, LoadText(headings[column]), LVCFMT_LEFT, 100);
  InitLayout();
  if (IsThemedDrawingOn()) ThemeChildControls(this, kThemeOrdinary);
  return TRUE;
}

void CHistoryDlg::InitLayout() {
  AddAnchor(IDC_HISTORY_MENU, TOP_LEFT);
  AddAnchor(IDC_HISTORY_SEARCH, TOP_LEFT);
  AddAnchor(IDC_HISTORY_REMOVE, TOP_RIGHT);
  AddAnchor(IDC_HISTORY_LIST, TOP_LEFT, BOTTOM_RIGHT);
}

// The rows must be loaded before the widths, because a column without a stored width is sized to
// its contents. Hiding saves the widths, so they survive a dialog that is hidden rather than
// destroyed.
void CHistoryDlg::OnShowWindow(BOOL show, UINT status) {
  CQMVThemeModelessResizableDialog::OnShowWindow(show, status);
  if (show) {
    ReloadHistory();
    LoadColumnWidths();
  } else {
    SaveColumnWidths();
  }
}

void CHistoryDlg::OnDestroy() {
  // Must come while the list window still exists; without it SaveColumnWidths does nothing.
  SaveColumnWidths();
  CQMVThemeModelessResizableDialog::OnDestroy();
}

// Reading and copying happen under one hold of the lock, so the copy is consistent; the list is
// then filled from the copy without the lock. Without a history the list ends up empty.
void CHistoryDlg::ReloadHistory() {
  m_entries.clear();
  if (CMediaHistoryList* history = History()) {
    std::lock_guard lock(history->Lock());
    history->ReadMediaHistory();
    m_entries = history->entries;
  }
  FillList();
}

// A disc shows title and time, as in "02,01:05:09", or nothing for title 0. A file position counts
// 100-ns units: 37,250,000,000 is 3725 s and shows as 01:02:05. Positions up to and including one
// second show nothing.
CString CHistoryDlg::PositionText(const MediaHistoryEntry& entry) {
  CString text;
  if (entry.dvdPosition.discId != 0) {
    const DvdResumePoint& dvd = entry.dvdPosition;
    if (dvd.title != 0)
      text.Format(L"%02lu,%02u:%02u:%02u", static_cast<unsigned long>(dvd.title), dvd.timeCode[0], dvd.timeCode[1],
                  dvd.timeCode[2]);
  } else if (entry.filePosition > 10000000) {
    const LONGLONG seconds = entry.filePosition / 10000000;
    text.Format(L"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  }
  return text;
}

CString CHistoryDlg::LastOpenedText(const CString& stored) {
  if (stored.GetLength() <= 15) return stored;
  // Keeps the ten characters of the date, replaces the separator after them with a space and adds
  // hours and minutes. That takes 16 characters, so shorter texts are shown as stored.
  return stored.Left(10) + L" " + stored.Mid(11, 5);
}

// Stricter than what the list shows: a file position of half a second counts here although
// PositionText leaves it blank, so a row with an empty position can still be reset.
bool CHistoryDlg::HasSavedPosition(const MediaHistoryEntry& entry) {
  if (entry.dvdPosition.discId != 0) {
    const DvdResumePoint& dvd = entry.dvdPosition;
    return dvd.title != 0 || dvd.timeCode[0] || dvd.timeCode[1] || dvd.timeCode[2] || dvd.timeCode[3];
  }
  return entry.filePosition > 0;
}

// Rebuilds all rows from m_entries and the current search text, which drops the selection. Only an
// entry's first file name and its title are searched, and an empty search shows everything that
// has a file name.
void CHistoryDlg::FillList() {
  if (!m_list.GetSafeHwnd()) return;
  m_list.SetRedraw(FALSE);
  m_list.DeleteAllItems();
  CString search;
  m_search.GetWindowText(search);
  search = Lower(search);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const MediaHistoryEntry& entry = m_entries[i];
    if (entry.fileNames.empty()) continue;
    if (!search.IsEmpty()) {
      const bool inPath = Lower(entry.fileNames.front()).Find(search) >= 0;
      const bool inTitle = !entry.title.IsEmpty() && Lower(entry.title).Find(search) >= 0;
      if (!inPath && !inTitle) continue;
    }
    const int row = m_list.InsertItem(m_list.GetItemCount(), entry.fileNames.front());
    m_list.SetItemText(row, 1, entry.title);
    m_list.SetItemText(row, 2, PositionText(entry));
    m_list.SetItemText(row, 3, LastOpenedText(entry.lastOpened));
    // Skipped entries make row and index differ: if only entries 0 and 3 match, row 1 holds 3.
    // Code that starts from a row must go through this value.
    m_list.SetItemData(row, i);
  }
  m_list.SetRedraw(TRUE);
  m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

void CHistoryDlg::OpenEntry(int row) {
  // Row -1 arrives when Enter is pressed with nothing selected or a double click hits no row.
  if (row < 0 || row >= m_list.GetItemCount()) return;
  const size_t index = m_list.GetItemData(row);
  if (index >= m_entries.size() || !openEntry) return;
  openEntry(m_entries[index]);
}

// The order is that of the rows. The pointers stay valid until m_entries is next changed, so
// callers must finish with them before ReloadHistory.
std::vector<const MediaHistoryEntry*> CHistoryDlg::SelectedEntries() const {
  std::vector<const MediaHistoryEntry*> chosen;
  if (!m_list.GetSafeHwnd()) return chosen;
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
    const size_t index = m_list.GetItemData(row);
    if (index < m_entries.size()) chosen.push_back(&m_entries[index]);
  }
  return chosen;
}

void CHistoryDlg::CopySelectedPaths() {
  CString text;
  for (const MediaHistoryEntry* entry : SelectedEntries())
    if (!entry->fileNames.empty()) text += entry->fileNames.front() + L"\r\n";
  // With nothing to copy, the clipboard keeps what it has.
  if (text.IsEmpty()) return;
  // A clipboard that cannot be had drops the copy.
  const bool open = ::OpenClipboard(m_hWnd) != FALSE;
  CopyTextToClipboard(open, text);
  if (open) ::CloseClipboard();
}

void CHistoryDlg::ConfirmRemoveSelected() {
  const UINT count = m_list.GetSafeHwnd() ? m_list.GetSelectedCount() : 0;
  if (count == 0) return;
  CString question;
  // The loaded text is used as a format, so every translation needs exactly one placeholder for an
  // int.
  question.Format(LoadText(IDS_HISTORY_CONFIRM_REMOVE), static_cast<int>(count));
  if (ThemedMessageBox(this, question, nullptr, MB_ICONQUESTION | MB_YESNO) == IDYES) RemoveSelected();
}

// Shared end of all removals except clearing the whole history. Keys and paths are copied out
// first, because the reload at the end replaces m_entries and with it everything `chosen` points
// to. An empty choice returns early and keeps the list and its selection.
void CHistoryDlg::RemoveEntries(const std::vector<const MediaHistoryEntry*>& chosen) {
  if (chosen.empty()) return;
  std::vector<CString> keys, paths;
  for (const MediaHistoryEntry* entry : chosen) {
    keys.push_back(entry->key);
    if (!entry->fileNames.empty()) paths.push_back(entry->fileNames.front());
  }
  if (CMediaHistoryList* history = History()) history->RemoveEntries(keys);
  RemoveFromJumpList(paths);
  ReloadHistory();
}

void CHistoryDlg::RemoveSelected() { RemoveEntries(SelectedEntries()); }

// Addresses have no file to look for, and a disc's start file is absent whenever the disc is out
// of the drive, so neither is judged here.
void CHistoryDlg::RemoveMissingFiles() {
  std::vector<const MediaHistoryEntry*> chosen;
  for (const MediaHistoryEntry& entry : m_entries) {
    if (entry.fileNames.empty() || IsUrl(entry.fileNames.front()) || IsDvdStartFile(entry)) continue;
    if (!Exists(entry.fileNames.front())) chosen.push_back(&entry);
  }
  RemoveEntries(chosen);
}

void CHistoryDlg::RemoveAllUrls() {
  std::vector<const MediaHistoryEntry*> chosen;
  for (const MediaHistoryEntry& entry : m_entries)
    if (!entry.fileNames.empty() && IsUrl(entry.fileNames.front())) chosen.push_back(&entry);
  RemoveEntries(chosen);
}

void CHistoryDlg::RemoveOlderThan(int days) {
  // The widening to LONGLONG comes before the multiplication because 30 days are 2,592,000,000 ms,
  // more than a 32-bit int holds.
  const CString cutOff = FormatIsoTimestamp(now() - static_cast<LONGLONG>(days) * 24 * 3600 * 1000);
  std::vector<const MediaHistoryEntry*> chosen;
  // ISO timestamps of one format sort as text in order of time, so a string comparison is enough.
  // Entries without a time are kept.
  for (const MediaHistoryEntry& entry : m_entries)
    if (!entry.lastOpened.IsEmpty() && entry.lastOpened.Compare(cutOff) < 0) chosen.push_back(&entry);
  RemoveEntries(chosen);
}

// Resets the dialog's copy and the stored entry, and writes the latter out; without the write, the
// reload would bring the old position back.
void CHistoryDlg::ResetSavedPosition() {
  CMediaHistoryList* history = History();
  for (const MediaHistoryEntry* chosen : SelectedEntries()) {
    if (!HasSavedPosition(*chosen)) continue;
    // The cast is valid because the pointer leads into m_entries, which is not const in this
    // method.
    auto& entry = const_cast<MediaHistoryEntry&>(*chosen);
    auto reset = [](MediaHistoryEntry& e) {
      // The disc id stays, so the entry is still treated as a disc afterwards.
      if (e.dvdPosition.discId != 0) {
        e.dvdPosition.title = 0;
        std::fill(std::begin(e.dvdPosition.timeCode), std::end(e.dvdPosition.timeCode), BYTE{0});
      } else {
        e.filePosition = 0;
      }
    };
    reset(entry);
    if (!history) continue;
    // Held for one entry at a time and released before ReloadHistory takes the lock itself. The
    // stored entry is looked up by key, since the list may have changed after the copy was made.
    std::lock_guard lock(history->Lock());
    for (MediaHistoryEntry& stored : history->entries) {
      if (stored.key != entry.key) continue;
      reset(stored);
      history->WriteEntry(stored, false);
      break;
    }
  }
  ReloadHistory();
}

// Works like ResetSavedPosition, with -1 standing for no remembered track, but writes only the two
// track values instead of the whole entry.
void CHistoryDlg::ResetTrackSelection() {
  CMediaHistoryList* history = History();
  for (const MediaHistoryEntry* chosen : SelectedEntries()) {
    if (chosen->audioTrackIndex == -1 && chosen->subtitleTrackIndex == -1) continue;
    auto& entry = const_cast<MediaHistoryEntry&>(*chosen);
    entry.audioTrackIndex = entry.subtitleTrackIndex = -1;
    if (!history) continue;
    std::lock_guard lock(history->Lock());
    for (MediaHistoryEntry& stored : history->entries) {
      if (stored.key != entry.key) continue;
      stored.audioTrackIndex = stored.subtitleTrackIndex = -1;
      history->WriteAudioTrackIndex(stored);
      history->WriteSubtitleTrackIndex(stored);
      break;
    }
  }
  ReloadHistory();
}

// Reads the comma-separated widths, then sizes every column, falling back to automatic sizing
// where no usable width is stored.
void CHistoryDlg::LoadColumnWidths() {
  if (!m_list.GetSafeHwnd()) return;
  const CString text = AfxGetApp()->GetProfileString(kSection, L"ColWidth", L"");
  std::vector<int> widths;
  int start = 0;
  while (start <= text.GetLength()) {
    int comma = text.Find(L',', start);
    if (comma < 0) comma = text.GetLength();
    const CString piece = text.Mid(start, comma - start);
    start = comma + 1;
    // An empty piece takes no place: "120,,90," gives 120 and 90 for the first two columns. The
    // last empty piece comes from the trailing comma SaveColumnWidths writes.
    if (piece.IsEmpty()) {
      if (comma >= text.GetLength()) break;
      continue;
    }
    wchar_t* end = nullptr;
    const long value = wcstol(piece, &end, 10);
    // Anything that is not a number ends the reading; widths before it still count.
    if (!end || *end != L'\0') break;
    widths.push_back(static_cast<int>(value));
  }
  for (int column = 0; column < kColumns; ++column) {
    const size_t at = static_cast<size_t>(column);
    // A stored 10 is raised to 25, while 0 or 5000 is refused and the column sized automatically.
    if (at < widths.size() && widths[at] >= 1 && widths[at] <= 2000) {
      m_list.SetColumnWidth(column, std::max(widths[at], 25));
      continue;
    }
    // Measures twice and keeps the larger width, because LVSCW_AUTOSIZE looks at the cells only
    // and could cut off the heading.
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    const int header = m_list.GetColumnWidth(column);
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE);
    m_list.SetColumnWidth(column, std::max(header, m_list.GetColumnWidth(column)));
  }
}

void CHistoryDlg::SaveColumnWidths() {
  if (!m_list.GetSafeHwnd()) return;
  CString text;
  for (int column = 0; column < kColumns; ++column) {
    CString width;
    width.Format(L"%d,", m_list.GetColumnWidth(column));
    text += width;
  }
  AfxGetApp()->WriteProfileString(kSection, L"ColWidth", text);
}

// Each change restarts the 100 ms wait, so the list is refilled once typing pauses and not for
// every character. m_searchTimer is 0 while no refill is pending.
void CHistoryDlg::OnSearchChange() {
  if (m_searchTimer) KillTimer(m_searchTimer);
  m_searchTimer = SetTimer(kSearchTimer, 100, nullptr);
}

void CHistoryDlg::OnTimer(UINT_PTR id) {
  if (m_searchTimer && id == m_searchTimer) {
    // Windows timers repeat until killed, and one refill is enough.
    KillTimer(m_searchTimer);
    m_searchTimer = 0;
    FillList();
    return;
  }
  CQMVThemeModelessResizableDialog::OnTimer(id);
}

// Takes Enter before the dialog can treat it as its default button.
BOOL CHistoryDlg::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN) {
    const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (message->hwnd == m_search.GetSafeHwnd() && message->wParam == VK_RETURN) {
      // Filters at once; the pending timer would only fill the list a second time.
      if (m_searchTimer) KillTimer(m_searchTimer);
      m_searchTimer = 0;
      FillList();
      return TRUE;
    }
    if (message->hwnd == m_list.GetSafeHwnd()) {
      if (message->wParam == VK_RETURN) {
        OpenEntry(m_list.GetNextItem(-1, LVNI_SELECTED));
        return TRUE;
      }
      if (control && message->wParam == 'A') {
        // Item -1 applies the state to all rows.
        m_list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        return TRUE;
      }
    }
  }
  return CQMVThemeModelessResizableDialog::PreTranslateMessage(message);
}

// Handles Delete and Ctrl+C; Enter and Ctrl+A are caught earlier, in PreTranslateMessage.
void CHistoryDlg::OnListKeyDown(NMHDR* header, LRESULT* result) {
  const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
  *result = 0;
  if (key->wVKey == VK_DELETE)
    ConfirmRemoveSelected();
  else if (key->wVKey == 'C' && (::GetKeyState(VK_CONTROL) & 0x8000))
    CopySelectedPaths();
}

void CHistoryDlg::OnListDoubleClick(NMHDR* header, LRESULT* result) {
  OpenEntry(reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
  *result = 0;
}

void CHistoryDlg::OnRemoveButton() { ConfirmRemoveSelected(); }

void CHistoryDlg::OnMenuButton() { ShowMenu(); }

void CHistoryDlg::BuildMenu(CMenu& menu) {
  // The two reset commands are greyed by the same tests their handlers use to skip entries. The
  // other commands stay enabled and do nothing when no entry fits.
  const std::vector<const MediaHistoryEntry*> selected = SelectedEntries();
  const bool position = std::any_of(selected.begin(), selected.end(), [](auto* e) { return HasSavedPosition(*e); });
  const bool tracks = std::any_of(selected.begin(), selected.end(),
                                  [](auto* e) { return e->audioTrackIndex != -1 || e->subtitleTrackIndex != -1; });
  auto item = [&](UINT command, UINT text, const wchar_t* key = nullptr, bool enabled = true) {
    CString label = LoadText(text);
    // The key name after the tab is only shown; the keys themselves work through OnListKeyDown.
    if (key) label += key;
    menu.AppendMenu(MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), command, label);
  };
  item(kCopyPaths, IDS_HISTORY_COPY_PATHS, L"\tCtrl+C");
  item(kRemoveSelected, IDS_HISTORY_REMOVE_SELECTED, L"\tDelete");
  menu.AppendMenu(MF_SEPARATOR);
  item(kResetPosition, IDS_HISTORY_RESET_POSITION, nullptr, position);
  item(kResetTracks, IDS_HISTORY_RESET_TRACKS, nullptr, tracks);
  menu.AppendMenu(MF_SEPARATOR);
  item(kRemoveMissing, IDS_HISTORY_REMOVE_MISSING);
  item(kRemoveUrls, IDS_HISTORY_REMOVE_URLS);
  item(kRemoveWeek, IDS_HISTORY_REMOVE_WEEK);
  item(kRemoveMonth, IDS_HISTORY_REMOVE_MONTH);
  menu.AppendMenu(MF_SEPARATOR);
  item(kClearAll, IDS_HISTORY_CLEAR);
}

// Only removing the selection and clearing everything ask first; the other removals start at once.
// A dismissed menu yields 0, which is meant to match no command and do nothing.
void CHistoryDlg::RunMenuCommand(UINT command) {
  switch (command) {
    case kCopyPaths:
      CopySelectedPaths();
      break;
    case kRemoveSelected:
      ConfirmRemoveSelected();
      break;
    case kResetPosition:
      ResetSavedPosition();
      break;
    case kResetTracks:
      ResetTrackSelection();
      break;
    case kRemoveMissing:
      RemoveMissingFiles();
      break;
    case kRemoveUrls:
      RemoveAllUrls();
      break;
    case kRemoveWeek:
      RemoveOlderThan(7);
      break;
    case kRemoveMonth:
      RemoveOlderThan(30);
      break;
    case kClearAll:
      if (ThemedMessageBox(this, LoadText(IDS_HISTORY_CONFIRM_CLEAR), nullptr, MB_ICONQUESTION | MB_YESNO) == IDYES) {
        if (CAppSettings* settings = AfxGetAppSettings()) settings->ClearRecentFiles();
        ReloadHistory();
      }
      break;
    default:
      break;
  }
}

void CHistoryDlg::ShowMenu() {
  CQMVThemeMenu menu;
  if (!menu.CreatePopupMenu()) return;
  BuildMenu(menu);
  if (IsThemedDrawingOn()) menu.ThemeMenuItems(false);
  CRect button;
  m_menuButton.GetWindowRect(&button);
  // TPM_RETURNCMD hands back the chosen command instead of sending WM_COMMAND, so it runs after
  // the menu has closed. The menu opens below the button, at its left edge.
  const UINT command = static_cast<UINT>(::TrackPopupMenu(menu.GetSafeHmenu(),
                                                          TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                                                          button.left, button.bottom, 0, m_hWnd, nullptr));
  RunMenuCommand(command);
}
