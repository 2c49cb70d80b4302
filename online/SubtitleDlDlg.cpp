/*
 * Shows the subtitles found online as a sortable list with check boxes and hands the chosen ones
 * to the host for download. WM_SUBDL_ messages drive the window through a search; each result is
 * copied into m_results, and its row's item data points to that copy. A row's state image is 2
 * when checked, 1 when unchecked and 0 once its download was started or finished. OnItemChanged
 * keeps selection and check boxes in step. Enter in the list, a double click and the context
 * menu's download command all end in OnOK, which starts the downloads and hides the window.
 */
#include "online/SubtitleDlDlg.h"

#include <algorithm>

#include "platform/base/utf.h"
#include "platform/process/globalmem.h"
#include "platform/shell/shellapi.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace qmv::online {

namespace {

constexpr wchar_t kSection[] = L"Dialogs\\SubtitleDl";
constexpr wchar_t kCaption[] = L"Download subtitles";

struct Column {
  const wchar_t* heading;
  int format;
  int width;
};
// The position in this table is the column number used elsewhere: by SubtitleCellText, by the sort
// and by the saved widths. Moving an entry would change what stored settings mean, and the status
// texts rely on 0 and 1 being provider and file.
constexpr Column kColumns[kSubtitleColumns] = {
    {L"Provider", LVCFMT_LEFT, 150},
    {L"File", LVCFMT_LEFT, 300},
    {L"Language", LVCFMT_LEFT, 100},
    {L"FPS", LVCFMT_RIGHT, 40},
    {L"Hearing Impaired", LVCFMT_RIGHT, 40},
    {L"Downloads", LVCFMT_RIGHT, 70},
    {L"Title(s)", LVCFMT_LEFT, 250},
    {L"Score", LVCFMT_RIGHT, 40},
    {L"Disc", LVCFMT_RIGHT, 40},
};

// Bits 12 to 15 of an item's state hold the state image index: 0x2000 gives 2 (checked), 0x1000
// gives 1 (unchecked), and 0 means the row has no check box.
UINT StateImage(UINT state) { return (state & LVIS_STATEIMAGEMASK) >> 12; }

}  // namespace

// Stores each provider's position in the image list in its iconIndex, which OnResults later gives
// to the rows. The index is -1 when the icon could not be added or the list could not be made; in
// the latter case the result is null.
HIMAGELIST CreateProviderImages(SubtitleProviderList& list, HINSTANCE resources) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 0, 0);
  for (const auto& provider : list.Providers) {
    HICON icon = LoadIconW(resources, MAKEINTRESOURCEW(provider->Icon()));
    provider->iconIndex = images ? ImageList_ReplaceIcon(images, -1, icon) : -1;
    if (icon) DestroyIcon(icon);
  }
  return images;
}

// Several of these messages carry a pointer in lParam that the handler reads directly, so the
// sender must keep the object alive until the handler returns. OnResults copies what it needs to
// keep.
BEGIN_MESSAGE_MAP(CSubtitleDlDlg, CQMVThemeModelessResizableDialog)
ON_MESSAGE(WM_SUBDL_SEARCH_STARTED, &CSubtitleDlDlg::OnSearchStarted)
ON_MESSAGE(WM_SUBDL_SEARCHING, &CSubtitleDlDlg::OnSearching)
ON_MESSAGE(WM_SUBDL_DOWNLOADING, &CSubtitleDlDlg::OnDownloading)
ON_MESSAGE(WM_SUBDL_DOWNLOADED, &CSubtitleDlDlg::OnDownloaded)
ON_MESSAGE(WM_SUBDL_RESULTS, &CSubtitleDlDlg::OnResults)
ON_MESSAGE(WM_SUBDL_SEARCH_DONE, &CSubtitleDlDlg::OnSearchDone)
ON_MESSAGE(WM_SUBDL_SEARCH_FAILED, &CSubtitleDlDlg::OnSearchFailed)
ON_MESSAGE(WM_SUBDL_DOWNLOAD_FAILED, &CSubtitleDlDlg::OnDownloadFailed)
ON_MESSAGE(WM_SUBDL_CLEAR, &CSubtitleDlDlg::OnClear)
ON_BN_CLICKED(IDC_REFRESH, &CSubtitleDlDlg::OnRefresh)
ON_BN_CLICKED(IDC_ABORT, &CSubtitleDlDlg::OnAbort)
ON_BN_CLICKED(IDC_OPTIONS, &CSubtitleDlDlg::OnOptions)
ON_BN_CLICKED(IDC_SEARCH, &CSubtitleDlDlg::OnSearch)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_LIST, &CSubtitleDlDlg::OnColumnClick)
ON_NOTIFY(NM_DBLCLK, IDC_LIST, &CSubtitleDlDlg::OnDoubleClick)
ON_NOTIFY(NM_RCLICK, IDC_LIST, &CSubtitleDlDlg::OnRightClick)
ON_NOTIFY(LVN_ITEMCHANGING, IDC_LIST, &CSubtitleDlDlg::OnItemChanging)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST, &CSubtitleDlDlg::OnItemChanged)
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CSubtitleDlDlg::CSubtitleDlDlg(ISubtitleDlHost& host, CWnd* parent)
    : CQMVThemeModelessResizableDialog(IDD, parent), m_host(host) {}

CSubtitleDlDlg::~CSubtitleDlDlg() = default;

BOOL CSubtitleDlDlg::OnInitDialog() {
  EnablePlacementPersistence(kSection);
  CQMVThemeModelessResizableDialog::OnInitDialog();
  m_list.SubclassDlgItem(IDC_LIST, this);
  m_progress.SubclassDlgItem(IDC_PROGRESS, this);
  m_status.SubclassDlgItem(IDC_STATUS, this);
  // The progress bar lives in the status bar's second part.
  m_progress.SetParent(&m_status);
  m_status.SetFittedChild(&m_progress, 1);

  DWORD styles = LVS_EX_LABELTIP | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
  if (!IsThemedDrawingOn()) styles |= LVS_EX_DOUBLEBUFFER;
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | styles);
  if (HIMAGELIST images = m_host.ProviderImages())
    m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));

  // Without the application (a window made on its own) nothing is remembered.
  CWinApp* app = AfxGetApp();
  if (app) {
    // A stored value can be anything, so both are clamped: the column to 0 to 8, as it picks the
    // cell text to compare, and the order to 1 (arrow up), -1 (arrow down) or 0 (no arrow).
    m_sort.column =
        std::clamp(static_cast<int>(app->GetProfileInt(kSection, L"SortColumn", 0)), 0, kSubtitleColumns - 1);
    m_sort.order = std::clamp(static_cast<int>(app->GetProfileInt(kSection, L"SortOrder", 0)), -1, 1);
  }
  std::array<int, kSubtitleColumns> widths{};
  const bool saved = app && ParseColumnWidths(app->GetProfileString(kSection, L"ColWidth", L"").GetString(), widths);
  // The default widths are for 100%; saved ones are the user's own.
  const int dpi = static_cast<int>(GetDpiForWindow(m_hWnd));
  // At 144 dpi the File column's 300 becomes 300 * 144 / 96 = 450 pixels; a dpi of 0 counts as 96.
  // Saved widths were read back from the list in pixels and are used as they are.
  for (int i = 0; i < kSubtitleColumns; ++i)
    m_list.InsertColumn(i, kColumns[i].heading, kColumns[i].format,
                        saved ? widths[i] : kColumns[i].width * (dpi ? dpi : 96) / 96);
  ShowSortArrow();

  AddAnchor(IDC_LIST, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_REPLACE, BOTTOM_LEFT);
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDC_REFRESH), static_cast<UINT>(IDC_ABORT),
                  static_cast<UINT>(IDC_OPTIONS), static_cast<UINT>(IDC_SEARCH), static_cast<UINT>(IDC_TEXT)})
    AddAnchor(id, BOTTOM_RIGHT);
  AddAnchor(IDC_STATUS, BOTTOM_LEFT, BOTTOM_RIGHT);
  CheckDlgButton(IDC_REPLACE, BST_CHECKED);
  CRect client;
  GetClientRect(&client);
  SetMinTrackSize(CSize(client.Width(), 250));
  // RelayoutStatusBar ignores sizes that arrive before m_status is subclassed, so the parts are
  // laid out here once the controls are ready.
  RelayoutStatusBar();
  UpdateDownloadButton();
  return TRUE;
}

// The results in the order shown. The pointers lead into m_results and die with the next
// DeleteAllRows.
std::vector<const SubtitlesInfo*> CSubtitleDlDlg::Rows() {
  std::vector<const SubtitlesInfo*> rows;
  for (int i = 0; i < m_list.GetItemCount(); ++i)
    rows.push_back(reinterpret_cast<const SubtitlesInfo*>(m_list.GetItemData(i)));
  return rows;
}

bool CSubtitleDlDlg::IsChecked(int row) { return StateImage(m_list.GetItemState(row, LVIS_STATEIMAGEMASK)) == 2; }
bool CSubtitleDlDlg::HasCheckBox(int row) { return StateImage(m_list.GetItemState(row, LVIS_STATEIMAGEMASK)) != 0; }
// Setting true on a row without a check box would bring the box back, since OnItemChanging stops
// only the step from image 0 to 1. Callers therefore ask HasCheckBox first.
void CSubtitleDlDlg::SetChecked(int row, bool checked) {
  m_list.SetItemState(row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// Also passes the text to the host. OnClear writes to the status bar directly instead, so clearing
// sends the host no message.
void CSubtitleDlDlg::SetStatus(const std::wstring& text) {
  m_statusText = text;
  m_status.SetPartText(0, CString(text.c_str()));
  m_host.ShowStatusMessage(text);
}

// Abort and Refresh take turns: one is visible while a search runs, the other while none does.
void CSubtitleDlDlg::ShowSearching(bool searching) {
  GetDlgItem(IDC_ABORT)->ShowWindow(searching ? SW_SHOW : SW_HIDE);
  GetDlgItem(IDC_REFRESH)->ShowWindow(searching ? SW_HIDE : SW_SHOW);
  GetDlgItem(IDC_REFRESH)->EnableWindow(!searching);
}

// The rows go before m_results, because their item data points into it.
void CSubtitleDlDlg::DeleteAllRows() {
  m_list.DeleteAllItems();
  m_results.clear();
  UpdateDownloadButton();
}

// The download button (IDOK) is enabled only while some row is checked. Code that changes check
// boxes or removes rows has to end up here, either directly or through OnItemChanged.
void CSubtitleDlDlg::UpdateDownloadButton() {
  bool any = false;
  for (int i = 0; i < m_list.GetItemCount() && !any; ++i) any = IsChecked(i);
  if (CWnd* download = GetDlgItem(IDOK)) download->EnableWindow(any);
}

// The progress range is the number of search threads, and OnResults moves it one step per message:
// with 3 threads, the first answer fills a third of the bar.
LRESULT CSubtitleDlDlg::OnSearchStarted(WPARAM threads, LPARAM) {
  SetStatus(L"Searching for subtitles online, please wait...");
  ShowSearching(true);
  m_progress.SetRange32(0, static_cast<int>(threads));
  m_progress.SetStep(1);
  m_progress.SetPos(0);
  return 0;
}

LRESULT CSubtitleDlDlg::OnSearching(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const SubtitlesInfo*>(lParam);
  // A search by typed text has no file name, so the text itself goes into the title.
  const std::wstring name = info->fileName.empty() ? info->searchText : qmv::platform::Utf8ToWide(info->fileName);
  SetWindowText((std::wstring(kCaption) + L" - " + name).c_str());
  return 0;
}

LRESULT CSubtitleDlDlg::OnDownloading(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const SubtitlesInfo*>(lParam);
  SetStatus(L"Downloading [" + SubtitleCellText(*info, 0) + L"] \"" + SubtitleCellText(*info, 1) + L"\"");
  return 0;
}

LRESULT CSubtitleDlDlg::OnDownloaded(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const SubtitlesInfo*>(lParam);
  SetStatus(L"Downloaded [" + SubtitleCellText(*info, 0) + L"] \"" + SubtitleCellText(*info, 1) + L"\"");
  // Rows are matched by id, not by address, since lParam need not point to the list's own copy.
  // Image 0 takes the check box away, so a finished subtitle cannot be chosen again.
  for (int i = 0; i < m_list.GetItemCount(); ++i)
    if (reinterpret_cast<const SubtitlesInfo*>(m_list.GetItemData(i))->id == info->id)
      m_list.SetItemState(i, INDEXTOSTATEIMAGEMASK(0), LVIS_STATEIMAGEMASK);
  UpdateDownloadButton();
  return 0;
}

// Takes one batch of results. An empty or aborted batch still moves the progress bar, but adds no
// rows; batches add to the rows already there, and the whole list is sorted again after each.
LRESULT CSubtitleDlDlg::OnResults(WPARAM code, LPARAM lParam) {
  m_progress.StepIt();
  const auto* results = reinterpret_cast<const std::vector<SubtitlesInfo>*>(lParam);
  if (code == kAborted) {
    SetStatus(L"Online subtitles search aborting...");
  } else if (results && !results->empty()) {
    m_list.SetRedraw(FALSE);
    for (const SubtitlesInfo& result : *results) {
      // Each copy is allocated on its own: when m_results grows it moves the unique_ptrs, not the
      // objects, so the pointers in the item data stay valid.
      auto copy = std::make_unique<SubtitlesInfo>(result);
      const int row =
          m_list.InsertItem(0, SubtitleCellText(result, 0).c_str(), result.provider ? result.provider->iconIndex : -1);
      for (int column = 1; column < kSubtitleColumns; ++column)
        m_list.SetItemText(row, column, SubtitleCellText(result, column).c_str());
      m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(copy.get()));
      m_results.push_back(std::move(copy));
    }
    SortRows();
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
    m_list.UpdateWindow();
  }
  // Keeps OnShowWindow from starting another search for results that are already here.
  m_searchDone = true;
  UpdateWindow();
  return 0;
}

LRESULT CSubtitleDlDlg::OnSearchDone(WPARAM aborted, LPARAM show) {
  const int rows = m_list.GetItemCount();
  if (aborted) {
    SetStatus(L"Online subtitles search aborted.");
  } else if (rows) {
    // Only a `show` of exactly 1 brings up a hidden window. This starts no new search: rows exist
    // only after OnResults, which has set m_searchDone.
    if (show == 1 && !IsWindowVisible()) ShowWindow(SW_SHOW);
    SetStatus(L"Online subtitles search completed, " + std::to_wstring(rows) + L" subtitles found.");
  } else {
    SetStatus(L"Online subtitles search completed, no subtitles found.");
  }
  // The bar is filled to the end even when fewer batches came than the range allowed for, as after
  // an abort.
  int low = 0, high = 0;
  m_progress.GetRange(low, high);
  m_progress.SetPos(high);
  ShowSearching(false);
  return 0;
}

LRESULT CSubtitleDlDlg::OnSearchFailed(WPARAM, LPARAM) {
  SetStatus(L"Online subtitles search failed.");
  return 0;
}

LRESULT CSubtitleDlDlg::OnDownloadFailed(WPARAM status, LPARAM) {
  SetStatus(DownloadFailedText(static_cast<DWORD>(status)));
  return 0;
}

// Puts the window back to its state before a search. With m_searchDone false, the next showing may
// start a search by itself.
LRESULT CSubtitleDlDlg::OnClear(WPARAM, LPARAM) {
  SetWindowText(kCaption);
  m_progress.SetPos(0);
  m_statusText.clear();
  m_status.SetPartText(0, CString());
  DeleteAllRows();
  m_searchDone = false;
  ShowSearching(false);
  return 0;
}

// Old rows go first, because OnResults only adds to the list.
void CSubtitleDlDlg::OnRefresh() {
  DeleteAllRows();
  m_host.StartSearch();
}

void CSubtitleDlDlg::OnAbort() { m_host.AbortAll(); }

void CSubtitleDlDlg::OnOptions() { m_host.OpenOptions(kOptionsPage); }

void CSubtitleDlDlg::OnSearch() {
  DeleteAllRows();
  CString text;
  GetDlgItemText(IDC_TEXT, text);
  m_host.StartTextSearch(text.GetString());
}

// Starts a download for each checked row and hides the window. The subtitles already loaded are
// removed once, before the first download, when the replace box is ticked. The host gets 1 with
// the first download and 0 with the others: rows 0, 2 and 5 checked give 1, 0, 0.
void CSubtitleDlDlg::OnOK() {
  if (IsDlgButtonChecked(IDC_REPLACE)) m_host.RemoveLoadedSubtitles();
  bool first = true;
  for (int i = 0; i < m_list.GetItemCount(); ++i) {
    if (!IsChecked(i)) continue;
    // The check box goes as soon as the download is started, so a second OnOK does not start it
    // again. Image 0 leaves the selection alone in OnItemChanged.
    m_list.SetItemState(i, INDEXTOSTATEIMAGEMASK(0), LVIS_STATEIMAGEMASK);
    m_host.StartDownload(*reinterpret_cast<const SubtitlesInfo*>(m_list.GetItemData(i)), first ? 1 : 0);
    first = false;
  }
  UpdateDownloadButton();
  ShowWindow(SW_HIDE);
}

// Escape and the close box hide the window; it goes only with the main window.
void CSubtitleDlDlg::OnCancel() { ShowWindow(SW_HIDE); }

// Catches Enter before the dialog turns it into its default button. In the list it checks the
// selected rows and downloads; in the text box it acts as a click on the search button. With
// nothing selected in the list, the key takes its normal way.
BOOL CSubtitleDlDlg::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
    if (message->hwnd == m_list.m_hWnd && m_list.GetNextItem(-1, LVNI_SELECTED) >= 0) {
      for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED))
        if (HasCheckBox(i)) SetChecked(i, true);
      OnOK();
      return TRUE;
    }
    if (CWnd* edit = GetDlgItem(IDC_TEXT); edit && message->hwnd == edit->m_hWnd) {
      SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEARCH, BN_CLICKED), 0);
      return TRUE;
    }
  }
  return CQMVThemeModelessResizableDialog::PreTranslateMessage(message);
}

// The list passes the two rows' item data, so p and q are pointers into m_results. `context` is
// the SubtitleSort that SortRows handed over.
int CALLBACK CSubtitleDlDlg::CompareRows(LPARAM p, LPARAM q, LPARAM context) {
  const auto* sort = reinterpret_cast<const SubtitleSort*>(context);
  const auto* a = reinterpret_cast<const SubtitlesInfo*>(p);
  const auto* b = reinterpret_cast<const SubtitlesInfo*>(q);
  return CompareSubtitleRows(*a, *b, SubtitleCellText(*a, sort->column), SubtitleCellText(*b, sort->column), *sort);
}

// The message returns only when the sorting is finished, so a pointer to the local copy is enough.
// Item data moves with its row, which keeps every row tied to its result.
void CSubtitleDlDlg::SortRows() {
  SubtitleSort sort = m_sort;
  m_list.SendMessage(LVM_SORTITEMS, reinterpret_cast<WPARAM>(&sort),
                     reinterpret_cast<LPARAM>(static_cast<PFNLVCOMPARE>(&CSubtitleDlDlg::CompareRows)));
}

void CSubtitleDlDlg::ShowSortArrow() {
  CHeaderCtrl* header = m_list.GetHeaderCtrl();
  if (!header) return;
  for (int i = 0; i < header->GetItemCount(); ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    header->GetItem(i, &item);
    // Only the arrow bits are replaced; the rest of the format, such as the column's alignment, is
    // read first and written back. An order of 0 leaves all columns without an arrow.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == m_sort.column && m_sort.order == 1) item.fmt |= HDF_SORTUP;
    if (i == m_sort.column && m_sort.order == -1) item.fmt |= HDF_SORTDOWN;
    header->SetItem(i, &item);
  }
}

void CSubtitleDlDlg::OnColumnClick(NMHDR* header, LRESULT* result) {
  const auto* view = reinterpret_cast<const NMLISTVIEW*>(header);
  // Changed first, since both the arrow and the sorting read m_sort.
  m_sort = NextSubtitleSort(m_sort, view->iSubItem);
  ShowSortArrow();
  m_list.SetRedraw(FALSE);
  SortRows();
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
  *result = 0;
}

void CSubtitleDlDlg::OnDoubleClick(NMHDR* header, LRESULT* result) {
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // iItem is -1 for a double click beside the rows. A row that has lost its check box does
  // nothing, so its download is not repeated.
  if (item->iItem >= 0 && HasCheckBox(item->iItem)) {
    for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED))
      if (HasCheckBox(i)) SetChecked(i, true);
    OnOK();
  }
  *result = 0;
}

void CSubtitleDlDlg::RunRowCommand(int row, UINT command) {
  const auto* info = reinterpret_cast<const SubtitlesInfo*>(m_list.GetItemData(row));
  if (!info) return;
  switch (command) {
    // Goes through OnOK, so other rows that are checked are downloaded along with this one.
    case kDownloadAndOpen:
      if (!HasCheckBox(row)) return;
      SetChecked(row, true);
      OnOK();
      break;
    case kOpenUrl:
      // An address from the service is opened only as a web page.
      if (info->url.rfind("https://", 0) == 0 || info->url.rfind("http://", 0) == 0)
        ShellExecuteW(GetParent() ? GetParent()->m_hWnd : m_hWnd, L"open", qmv::platform::Utf8ToWide(info->url).c_str(),
                      nullptr, nullptr, SW_SHOWDEFAULT);
      break;
    case kCopyUrl: {
      if (info->url.empty() || !::OpenClipboard(m_hWnd)) return;
      const std::wstring url = qmv::platform::Utf8ToWide(info->url);
      EmptyClipboard();
      // Room for the terminating null, which CF_UNICODETEXT needs: a 20 character address takes 21
      // * 2 = 42 bytes.
      if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (url.size() + 1) * sizeof(wchar_t))) {
        std::copy(url.c_str(), url.c_str() + url.size() + 1, static_cast<wchar_t*>(GlobalLock(block)));
        GlobalUnlock(block);
        // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
        // failure.
        if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
      }
      CloseClipboard();
      break;
    }
    default:
      break;
  }
}

// Builds the menu for the row under the pointer. Download is greyed once the row has no check box,
// and both address commands are greyed without an address.
void CSubtitleDlDlg::OnRightClick(NMHDR* header, LRESULT* result) {
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
  *result = 0;
  if (item->iItem < 0) return;
  const auto* info = reinterpret_cast<const SubtitlesInfo*>(m_list.GetItemData(item->iItem));
  CQMVThemeMenu menu;
  menu.CreatePopupMenu();
  // The ids are this menu's own: no key of the main window's belongs to them.
  menu.m_noShortcutTexts = true;
  menu.AppendMenu(MF_STRING | (HasCheckBox(item->iItem) ? 0 : MF_GRAYED), kDownloadAndOpen, L"Download && Open");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | (info->url.empty() ? MF_GRAYED : 0), kOpenUrl, L"Open URL");
  menu.AppendMenu(MF_STRING | (info->url.empty() ? MF_GRAYED : 0), kCopyUrl, L"Copy URL");
  // Owner-drawn under the modern theme: this window measures and draws them.
  menu.ThemeMenuItems(false);
  CPoint point = item->ptAction;
  m_list.ClientToScreen(&point);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND; 0 means the
  // menu was dismissed.
  const UINT command = static_cast<UINT>(
      ::TrackPopupMenu(menu.m_hMenu, TPM_RETURNCMD | TPM_LEFTALIGN, point.x, point.y, 0, m_hWnd, nullptr));
  if (command) RunRowCommand(item->iItem, command);
}

// Menu items are tried first; whatever the theme menu does not take goes to the base class, as in
// OnDrawItem.
void CSubtitleDlDlg::OnMeasureItem(int id, LPMEASUREITEMSTRUCT item) {
  if (!ThemeMenuMeasureItem(item)) CQMVThemeModelessResizableDialog::OnMeasureItem(id, item);
}

void CSubtitleDlDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  if (!ThemeMenuDrawItem(item)) CQMVThemeModelessResizableDialog::OnDrawItem(id, item);
}

// TRUE forbids the change. The lParam test keeps this off a row that has no item data yet, as
// between InsertItem and SetItemData in OnResults, so a new row can still get its first check box.
void CSubtitleDlDlg::OnItemChanging(NMHDR* header, LRESULT* result) {
  const auto* view = reinterpret_cast<const NMLISTVIEW*>(header);
  // A row whose check box went with its download does not get it back.
  *result = (view->uChanged & LVIF_STATE) && StateImage(view->uOldState) == 0 &&
                    (view->uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(1) && view->lParam
                ? TRUE
                : FALSE;
}

// Keeps selection and check boxes equal in both directions. Each SetItemState here can call this
// handler again, but the nested call finds the other side already matching, changes nothing more,
// and the chain ends. For example, ticking a box (1 to 2) selects the row; the selection then asks
// for image 2, which is already set.
void CSubtitleDlDlg::OnItemChanged(NMHDR* header, LRESULT* result) {
  const auto* view = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  // An index of -1 stands for all items at once, so there is no single row to adjust.
  if (!(view->uChanged & LVIF_STATE) || view->iItem < 0) return;
  const UINT oldImage = StateImage(view->uOldState), newImage = StateImage(view->uNewState);
  if (oldImage != newImage) {
    if (newImage == 2) m_list.SetItemState(view->iItem, LVIS_SELECTED, LVIS_SELECTED);
    if (newImage == 1) m_list.SetItemState(view->iItem, 0, LVIS_SELECTED);
  } else if ((view->uNewState & LVIS_SELECTED) && !(view->uOldState & LVIS_SELECTED) && HasCheckBox(view->iItem)) {
    SetChecked(view->iItem, true);
  } else if ((view->uOldState & LVIS_SELECTED) && !(view->uNewState & LVIS_SELECTED) && HasCheckBox(view->iItem)) {
    SetChecked(view->iItem, false);
  }
  UpdateDownloadButton();
}

// Starts the search when the window is first shown, if the host allows it. m_searchDone is set
// right away, so hiding and showing the window during the search does not start another. If the
// host refuses, the flag stays false and the next showing asks again.
void CSubtitleDlDlg::OnShowWindow(BOOL show, UINT status) {
  CQMVThemeModelessResizableDialog::OnShowWindow(show, status);
  if (show && !m_searchDone && m_host.CanSearchOnShow()) {
    DeleteAllRows();
    m_host.StartSearch();
    m_searchDone = true;
  }
}

// Splits the status bar in line with the download button, the text to its left and the progress
// bar in the rest. OnSize can call this before the controls exist, hence the early return.
void CSubtitleDlDlg::RelayoutStatusBar() {
  if (!m_status.GetSafeHwnd() || !GetDlgItem(IDOK)) return;
  CRect download, client;
  GetDlgItem(IDOK)->GetWindowRect(&download);
  ScreenToClient(&download);
  m_status.GetClientRect(&client);
  // SB_SETPARTS takes right edges, not widths. With the button at 600 and a bar 900 wide, the
  // parts end at 598 and 900; a size grip 17 wide moves the second to 883.
  int parts[2] = {download.left - 2, client.Width()};
  if (m_status.GetStyle() & SBARS_SIZEGRIP) parts[1] -= GetSystemMetricsForDpi(SM_CXVSCROLL, GetDpiForWindow(m_hWnd));
  m_status.SendMessage(SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  m_status.FitChildToPart();
  m_status.Invalidate();
}

void CSubtitleDlDlg::OnSize(UINT type, int cx, int cy) {
  CQMVThemeModelessResizableDialog::OnSize(type, cx, cy);
  RelayoutStatusBar();
}

// Saves the layout while the list still exists: child windows are destroyed only after their
// parent's WM_DESTROY. Without a list or an application nothing is written, and the earlier
// settings stay.
void CSubtitleDlDlg::OnDestroy() {
  if (CHeaderCtrl* header = m_list.GetSafeHwnd() ? m_list.GetHeaderCtrl() : nullptr) {
    std::array<int, kSubtitleColumns> widths{};
    for (int i = 0; i < kSubtitleColumns && i < header->GetItemCount(); ++i) widths[i] = m_list.GetColumnWidth(i);
    CWinApp* app = AfxGetApp();
    if (app) {
      app->WriteProfileString(kSection, L"ColWidth", FormatColumnWidths(widths).c_str());
      app->WriteProfileInt(kSection, L"SortColumn", m_sort.column);
      app->WriteProfileInt(kSection, L"SortOrder", m_sort.order);
    }
  }
  CQMVThemeModelessResizableDialog::OnDestroy();
}

}  // namespace qmv::online
