/*
 * Lets the user edit the subtitle preferences and manage the list of online subtitle providers.
 * OnInitDialog loads the settings, fills one row per provider and starts a thread that asks for
 * their languages; the thread posts a message, and the page then fills the language column. Each
 * row carries its provider's pointer, which ties rows to providers however they are ordered. Order
 * and accounts change in the shared provider objects at once, while check marks and the saved text
 * wait for OnApply. The page and its thread share a Fetch object, so that the page can close
 * before the network answers.
 */
#include "options/PPageSubMisc.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/VendrakeApp.h"
#include "dialogs/CredentialPrompt.h"
#include "online/SubtitlesProvider.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/process/globalmem.h"
#include "platform/shell/shellapi.h"
#include "theme/ThemeSettings.h"

using qmv::online::SubtitlesProvider;

IMPLEMENT_DYNAMIC(CPPageSubMisc, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageSubMisc, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_SM_AUTO_DOWNLOAD, &CPPageSubMisc::OnAutoDownloadClicked)
ON_BN_CLICKED(IDC_SM_RESET_PATHS, &CPPageSubMisc::OnResetPaths)
ON_NOTIFY(NM_RCLICK, IDC_SM_PROVIDERS, &CPPageSubMisc::OnProviderRightClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_SM_PROVIDERS, &CPPageSubMisc::OnProviderItemChanged)
ON_MESSAGE(kLanguagesReadyMessage, &CPPageSubMisc::OnLanguagesReady)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr const wchar_t* kDefaultSubtitlePaths = L".;.\\subtitles;.\\subs";
// Passed to a provider's Flags to learn whether it takes a login; the Setup and Reset commands
// depend on it.
constexpr int kLoginCapability = 1;

CString WideFromUtf8(const std::string& utf8) { return CString(qmv::platform::Utf8ToWide(utf8).c_str()); }
std::string Utf8FromWide(const CString& text) { return qmv::platform::WideToUtf8(std::wstring_view(text.GetString())); }

// The providers' settings text keeps its fields between "|" and ends a
// record with ">": a user name holding either would split its record.
bool UsableProviderUserName(const CString& name) { return name.FindOneOf(L"|>") < 0; }

}  // namespace

// Rows in the order of their providers in the list; a provider no longer in
// it counts as position -1.
int CALLBACK CPPageSubMisc::CompareProviderRows(LPARAM first, LPARAM second, LPARAM page) {
  // The difference of the two positions is the order: for providers A, B, C, comparing C with A
  // gives 2 - 0 = 2, so C goes after A.
  const auto* self = reinterpret_cast<const CPPageSubMisc*>(page);
  return self->ProviderIndex(reinterpret_cast<const SubtitlesProvider*>(first)) -
         self->ProviderIndex(reinterpret_cast<const SubtitlesProvider*>(second));
}

// What the page and its language fetch share: the fetch may outlive the
// page, which then no longer hears of it (the page's handle is cleared as
// the page goes, so no later window of that handle gets the message).
struct CPPageSubMisc::Fetch {
  // Guards page and done. Both threads take it, and the message is posted while it is held, so
  // once the page has cleared its handle no message can follow.
  std::mutex lock;
  std::condition_variable finished;
  HWND page = nullptr;
  bool done = false;
  bool Done() {
    std::lock_guard guard(lock);
    return done;
  }
};

CPPageSubMisc::CPPageSubMisc() : CQMVThemePPageBase(IDD_PPAGESUBMISC, IDD_PPAGESUBMISC) {}

// Needed for a page whose OnDestroy did not run: destroying a std::thread that is still joinable
// ends the program.
CPPageSubMisc::~CPPageSubMisc() { LetGoOfFetch(); }

void CPPageSubMisc::LetGoOfFetch() {
  // False when no fetch was started, and also after a join or a hand-over, so the second call from
  // the destructor does nothing.
  if (!m_fetchThread.joinable()) return;
  {
    // The block releases the mutex before Done() below, which locks the same one; std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard guard(m_fetch->lock);
    m_fetch->page = nullptr;
  }
  // A fetch stuck on the network does not hold the sheet: the providers'
  // owner takes it over and joins it before the providers go. With no
  // providers it asks nothing and is about to end.
  if (m_fetch->Done() || !m_providers)
    m_fetchThread.join();
  else
    m_providers->Adopt(std::move(m_fetchThread), [fetch = m_fetch] { return fetch->Done(); });
}

void CPPageSubMisc::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_SM_PREFER_FORCED, m_bPreferDefaultForcedSubtitles);
  DDX_Check(dx, IDC_SM_PREFER_EXTERNAL, m_bPreferExternalSubtitles);
  DDX_Check(dx, IDC_SM_IGNORE_EMBEDDED, m_bDisableInternalSubtitles);
  DDX_Check(dx, IDC_SM_AUTO_DOWNLOAD, m_bAutoDownloadSubtitles);
  DDX_Check(dx, IDC_SM_HEARING_IMPAIRED, m_bPreferHearingImpaired);
  DDX_Text(dx, IDC_SM_PATHS, m_strSubtitlePaths);
  DDX_Text(dx, IDC_SM_EXCLUDE, m_strAutoDownloadSubtitlesExclude);
  DDX_Text(dx, IDC_SM_LANGUAGES, m_strSubtitlesLanguageOrder);
  // Binds m_list to its control during the first exchange, which the base OnInitDialog runs, so
  // the list can be used right after that call.
  DDX_Control(dx, IDC_SM_PROVIDERS, m_list);
  DDX_Check(dx, IDC_SM_AUTO_SAVE, m_bAutoSaveDownloadedSubtitles);
}

void CPPageSubMisc::EnableDownloadOptions() {
  for (int id : {IDC_SM_HEARING_IMPAIRED, IDC_SM_EXCLUDE_LABEL, IDC_SM_EXCLUDE})
    GetDlgItem(id)->EnableWindow(m_bAutoDownloadSubtitles);
}

BOOL CPPageSubMisc::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  if (const CAppSettings* s = AfxGetAppSettings()) {
    m_bPreferDefaultForcedSubtitles = s->PreferForcedDefaultSubtitles;
    m_bPreferExternalSubtitles = s->PrioritizeExternalSubtitles;
    m_bDisableInternalSubtitles = s->DisableInternalSubtitles;
    m_strSubtitlePaths = s->SubtitlePaths;
    m_bAutoDownloadSubtitles = s->AutoDownloadSubtitles;
    m_bAutoSaveDownloadedSubtitles = s->AutoSaveDownloadedSubtitles;
    m_strAutoDownloadSubtitlesExclude = s->AutoDownloadSubtitlesExclude;
    m_bPreferHearingImpaired = s->PreferHearingImpairedSubtitles;
    m_strSubtitlesLanguageOrder = s->SubtitlesLanguageOrder;
  }
  // Goes by the member just loaded, because the check box itself is not set until
  // UpdateData(FALSE) at the end.
  EnableDownloadOptions();

  DWORD style = m_list.GetExtendedStyle() | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
  style = IsThemedDrawingOn() ? style & ~static_cast<DWORD>(LVS_EX_DOUBLEBUFFER) : style | LVS_EX_DOUBLEBUFFER;
  m_list.SetExtendedStyle(style);
  const int dpi = static_cast<int>(GetDpiForWindow(m_hWnd));
  // Widths are given for 96 DPI and scaled: at 144 DPI the columns become 195, 113 (112.5 rounded)
  // and 450 pixels.
  m_list.InsertColumn(0, LoadPageString(IDS_SM_PROVIDER), LVCFMT_LEFT, ::MulDiv(130, dpi, 96));
  m_list.InsertColumn(1, LoadPageString(IDS_SM_USERNAME), LVCFMT_LEFT, ::MulDiv(75, dpi, 96));
  m_list.InsertColumn(2, LoadPageString(IDS_SM_LANGUAGES), LVCFMT_LEFT, ::MulDiv(300, dpi, 96));

  if (auto& providers = GetOptionsFrameHooks().subtitleProviders) m_providers = providers();
  std::vector<std::shared_ptr<SubtitlesProvider>> fetched;
  if (m_providers) {
    // Inserting and checking rows sends LVN_ITEMCHANGED. Without this flag, filling the list could
    // mark the page as modified or bring up the login question.
    m_filling = true;
    m_list.SetRedraw(FALSE);
    for (const auto& provider : m_providers->Providers) {
      const int row =
          m_list.InsertItem(m_list.GetItemCount(), WideFromUtf8(provider->DisplayName()), provider->iconIndex);
      m_list.SetItemText(row, 1, WideFromUtf8(provider->userName));
      m_list.SetItemText(row, 2, LoadPageString(IDS_SM_FETCHING));
      SetListRowChecked(m_list, row, provider->enabled != 0);
      // A plain pointer, valid as long as the provider list holds the object. Moving a provider
      // swaps the shared pointers but not the objects, so the rows' pointers stay right.
      m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(provider.get()));
      fetched.push_back(provider);
    }
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
    m_filling = false;
  }
  // The providers' languages may take a network round each: they are asked
  // on a thread of the page's, which holds the providers while it runs.
  m_fetch = std::make_shared<Fetch>();
  // Set before the thread starts, so no lock is needed yet.
  m_fetch->page = m_hWnd;
  // The thread owns its own references to Fetch and to the providers and never touches the page
  // object. With no providers it still runs, posts its message and ends at once.
  m_fetchThread = std::thread([fetch = m_fetch, providers = std::move(fetched)] {
    for (const auto& provider : providers) provider->Languages();
    // The message is queued before the fetch says it is done, so that one
    // who waited for it finds the message when it next reads the queue.
    {
      std::lock_guard guard(fetch->lock);
      if (fetch->page) ::PostMessageW(fetch->page, kLanguagesReadyMessage, 0, 0);
      fetch->done = true;
    }
    fetch->finished.notify_all();
  });

  AlignControls();
  CreateToolTips();
  m_wndToolTip.AddTool(GetDlgItem(IDC_SM_EXCLUDE), LoadPageString(IDS_SM_EXCLUDE_TIP));
  m_wndToolTip.AddTool(GetDlgItem(IDC_SM_LANGUAGES), LoadPageString(IDS_PB_LANGUAGES_TIP));
  UpdateData(FALSE);
  return TRUE;
}

void CPPageSubMisc::AlignControls() {
  AlignPageControls(this, {{IDC_SM_EXCLUDE_LABEL, IDC_SM_EXCLUDE}}, false);
  AlignPageControls(this, {{IDC_SM_LANGUAGES_LABEL, IDC_SM_LANGUAGES}}, false);
}

// Runs on the page's own thread, where the list may be changed. Providers are found through the
// rows, so rows moved while the fetch was running still get their own languages.
LRESULT CPPageSubMisc::OnLanguagesReady(WPARAM, LPARAM) {
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    const SubtitlesProvider* provider = ProviderOf(row);
    if (!provider) continue;
    // Codes are joined with commas, so "en" and "fr" give "en,fr"; a provider without any gets the
    // no-connection text.
    CString text;
    for (const std::string& code : provider->Languages()) {
      if (!text.IsEmpty()) text += L',';
      text += WideFromUtf8(code);
    }
    m_list.SetItemText(row, 2, text.IsEmpty() ? LoadPageString(IDS_SM_NO_CONNECTION) : text);
  }
  return 0;
}

// Blocks without a time limit until the fetch is done. The column is not filled yet on return: the
// posted message still has to be read from the queue.
void CPPageSubMisc::WaitForLanguages() {
  if (!m_fetch) return;
  std::unique_lock guard(m_fetch->lock);
  m_fetch->finished.wait(guard, [this] { return m_fetch->done; });
}

void CPPageSubMisc::OnDestroy() {
  // Gives the fetch a bounded time to finish. If it does, LetGoOfFetch can join it without waiting
  // on the network; if not, the thread is handed to the providers' owner. The mutex is released at
  // the end of this block, as LetGoOfFetch takes it again.
  if (m_fetchThread.joinable()) {
    std::unique_lock guard(m_fetch->lock);
    m_fetch->finished.wait_for(guard, m_languageWait, [this] { return m_fetch->done; });
  }
  LetGoOfFetch();
  CQMVThemePPageBase::OnDestroy();
}

SubtitlesProvider* CPPageSubMisc::ProviderOf(int row) const {
  // Rows out of range give null, which callers take as "no provider" and skip.
  if (row < 0 || row >= m_list.GetItemCount()) return nullptr;
  return reinterpret_cast<SubtitlesProvider*>(m_list.GetItemData(row));
}

int CPPageSubMisc::ProviderIndex(const SubtitlesProvider* provider) const {
  if (!m_providers) return -1;
  for (size_t i = 0; i < m_providers->Providers.size(); ++i)
    if (m_providers->Providers[i].get() == provider) return static_cast<int>(i);
  return -1;
}

BOOL CPPageSubMisc::OnApply() {
  // Brings the controls' contents into the members first; the settings are written from the
  // members only.
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->PreferForcedDefaultSubtitles = m_bPreferDefaultForcedSubtitles != FALSE;
    s->PrioritizeExternalSubtitles = m_bPreferExternalSubtitles != FALSE;
    s->DisableInternalSubtitles = m_bDisableInternalSubtitles != FALSE;
    s->SubtitlePaths = m_strSubtitlePaths;
    s->AutoDownloadSubtitles = m_bAutoDownloadSubtitles != FALSE;
    s->AutoSaveDownloadedSubtitles = m_bAutoSaveDownloadedSubtitles != FALSE;
    s->AutoDownloadSubtitlesExclude = m_strAutoDownloadSubtitlesExclude;
    s->PreferHearingImpairedSubtitles = m_bPreferHearingImpaired != FALSE;
    s->SubtitlesLanguageOrder = m_strSubtitlesLanguageOrder;
    if (m_providers) {
      // The check marks reach the providers only here, and before SaveSettingsText, which would
      // otherwise save the old enabled states.
      for (int row = 0; row < m_list.GetItemCount(); ++row)
        if (SubtitlesProvider* provider = ProviderOf(row)) provider->enabled = ListRowChecked(m_list, row) ? 1 : 0;
      // The text is UTF-8: user names are kept so, whatever the code page.
      s->SubtitlesProviders = WideFromUtf8(m_providers->SaveSettingsText());
    }
  }
  return CQMVThemePPageBase::OnApply();
}

void CPPageSubMisc::OnAutoDownloadClicked() {
  // Reads this one box directly, so the dependent controls follow the click at once, without
  // exchanging the whole page.
  m_bAutoDownloadSubtitles = IsDlgButtonChecked(IDC_SM_AUTO_DOWNLOAD) == BST_CHECKED;
  EnableDownloadOptions();
  RedrawWindow();
  SetModified();
}

void CPPageSubMisc::OnResetPaths() {
  m_strSubtitlePaths = kDefaultSubtitlePaths;
  UpdateData(FALSE);
  SetModified();
}

// Both strings go in as the prompt's starting values and come back as entered. Anything but
// ERROR_SUCCESS, cancelling included, counts as not entered. The domain is not used further.
bool CPPageSubMisc::PromptCredentials(const CString& url, CString& userName, CString& password) {
  CString domain;
  return PromptForCredentials(m_hWnd, LoadPageString(IDS_SM_CREDENTIALS_CAPTION),
                              LoadPageString(IDS_SM_CREDENTIALS_MESSAGE) + url, domain, userName,
                              password) == ERROR_SUCCESS;
}

// True only when the login worked. Cancelling or an unusable name leaves the old account as it
// was; a failed login clears the account, since the old name and password have been replaced by
// then.
bool CPPageSubMisc::SetupAccount(SubtitlesProvider& provider, int row) {
  CString userName = WideFromUtf8(provider.userName);
  CString password = WideFromUtf8(provider.GetStoredPassword(true));
  const bool entered = PromptCredentials(WideFromUtf8(provider.Url()), userName, password);
  // The clear password lives no longer than the prompt.
  const auto wipe = [](CString& text) {
    for (int i = 0; i < text.GetLength(); ++i) text.SetAt(i, L'\0');
    text.Empty();
  };
  if (!entered) {
    wipe(password);
    return false;
  }
  // Checked before the provider is touched. A name such as "ann|b" would be read back from the
  // saved text as two fields, so it is refused.
  if (!UsableProviderUserName(userName)) {
    wipe(password);
    AfxMessageBox(LoadPageString(IDS_SM_BAD_USER_NAME), MB_ICONWARNING | MB_OK);
    return false;
  }
  // The old session is ended while the provider still holds the old name and password.
  provider.LogOut();
  provider.userName = Utf8FromWide(userName);
  std::string plain = Utf8FromWide(password);
  wipe(password);
  provider.SetPassword(plain, true);
  std::fill(plain.begin(), plain.end(), '\0');
  if (provider.LoginWithStoredCredentials()) {
    m_list.SetItemText(row, 1, userName);
    return true;
  }
  ClearAccount(provider, row);
  return false;
}

// Does not log out: OnReset's command does so beforehand, and after a failed login SetupAccount
// calls this directly.
void CPPageSubMisc::ClearAccount(SubtitlesProvider& provider, int row) {
  provider.userName.clear();
  provider.SetPassword("", true);
  m_list.SetItemText(row, 1, L"");
}

// Used twice: to grey menu items and again in RunProviderCommand before acting. With three rows,
// row 0 cannot move up and row 2 cannot move down, as 2 + 1 < 3 is false. The two URL commands
// work for every provider, and an unknown id is refused.
bool CPPageSubMisc::ProviderCommandEnabled(int row, UINT command) const {
  const SubtitlesProvider* provider = ProviderOf(row);
  if (!provider) return false;
  switch (command) {
    case ID_SM_SETUP:
      return provider->Flags(kLoginCapability);
    case ID_SM_RESET:
      return provider->Flags(kLoginCapability) && !provider->userName.empty();
    case ID_SM_MOVE_UP:
      return row > 0;
    case ID_SM_MOVE_DOWN:
      return row + 1 < m_list.GetItemCount();
    default:
      return command == ID_SM_OPEN_URL || command == ID_SM_COPY_URL;
  }
}

void CPPageSubMisc::SortRows() {
  // The list hands the compare function the item data of two rows, here provider pointers, and
  // this page as the third argument. Sorting moves whole rows, so texts and check marks travel
  // with their providers.
  m_list.SendMessage(LVM_SORTITEMS, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareProviderRows));
}

void CPPageSubMisc::RunProviderCommand(int row, UINT command) {
  SubtitlesProvider* provider = ProviderOf(row);
  if (!provider || !ProviderCommandEnabled(row, command)) return;
  switch (command) {
    case ID_SM_SETUP:
      if (SetupAccount(*provider, row)) SetModified();
      break;
    case ID_SM_RESET:
      provider->LogOut();
      ClearAccount(*provider, row);
      SetModified();
      break;
    case ID_SM_MOVE_UP:
    case ID_SM_MOVE_DOWN: {
      const int at = ProviderIndex(provider);
      // Positions come from the provider list and not from the row number. Moving A down in A, B,
      // C swaps positions 0 and 1, and sorting then shows B, A, C. A provider no longer in the
      // list (-1) or a neighbour outside it ends the command without a change.
      const int other = command == ID_SM_MOVE_UP ? at - 1 : at + 1;
      if (at < 0 || other < 0 || other >= static_cast<int>(m_providers->Providers.size())) break;
      std::swap(m_providers->Providers[at], m_providers->Providers[other]);
      SortRows();
      SetModified();
      break;
    }
    case ID_SM_OPEN_URL: {
      CWnd* main = AfxGetMainWnd();
      ::ShellExecuteW(main ? main->GetSafeHwnd() : nullptr, L"open", WideFromUtf8(provider->Url()), nullptr, nullptr,
                      SW_SHOWDEFAULT);
      break;
    }
    case ID_SM_COPY_URL: {
      const std::wstring url = qmv::platform::Utf8ToWide(provider->Url());
      if (url.empty() || !::OpenClipboard(m_hWnd)) break;
      ::EmptyClipboard();
      // The clipboard needs movable global memory. The extra character is the terminating zero: a
      // 20-character address takes 21 * 2 = 42 bytes.
      if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (url.size() + 1) * sizeof(wchar_t))) {
        if (void* to = ::GlobalLock(memory)) {
          memcpy(to, url.c_str(), (url.size() + 1) * sizeof(wchar_t));
          ::GlobalUnlock(memory);
          // Once SetClipboardData succeeds the system owns the memory and it must not be freed
          // here; only on failure does it still belong to this code.
          if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
        } else {
          ::GlobalFree(memory);
        }
      }
      ::CloseClipboard();
      break;
    }
    default:
      break;
  }
}

void CPPageSubMisc::OnProviderRightClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // A click outside the rows reports -1 and opens no menu.
  if (click->iItem < 0 || click->iSubItem < 0) return;
  CMenu menu;
  menu.CreatePopupMenu();
  const struct {
    UINT id;
    const wchar_t* text;
  } items[] = {{ID_SM_SETUP, L"Setup"},       {ID_SM_RESET, L"Reset"},         {0, nullptr},
               {ID_SM_MOVE_UP, L"Move Up"},   {ID_SM_MOVE_DOWN, L"Move Down"}, {0, nullptr},
               {ID_SM_OPEN_URL, L"Open URL"}, {ID_SM_COPY_URL, L"Copy URL"}};
  for (const auto& item : items) {
    // An entry with id 0 stands for a separator.
    if (!item.id) {
      menu.AppendMenu(MF_SEPARATOR);
      continue;
    }
    menu.AppendMenu(MF_STRING | (ProviderCommandEnabled(click->iItem, item.id) ? 0 : MF_GRAYED), item.id, item.text);
  }
  CPoint at = click->ptAction;
  // The click position is relative to the list, while TrackPopupMenu expects screen coordinates.
  m_list.ClientToScreen(&at);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message; 0
  // means the menu was dismissed.
  const UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
  if (chosen) RunProviderCommand(click->iItem, chosen);
}

void CPPageSubMisc::OnProviderItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (m_filling) return;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (change->iItem < 0 || !(change->uChanged & LVIF_STATE)) return;
  // The check mark is kept as a state image number in the item's state: 1 is unchecked and 2 is
  // checked, shifted to 0x1000 and 0x2000. Changes of selection or focus leave these bits alike
  // and stop at the next test.
  const UINT oldCheck = change->uOldState & LVIS_STATEIMAGEMASK, newCheck = change->uNewState & LVIS_STATEIMAGEMASK;
  if (oldCheck == newCheck) return;
  SubtitlesProvider* provider = ProviderOf(change->iItem);
  // Asks only when the box has just been checked, the provider was not enabled at the last Apply
  // and it has no user name. OnApply alone writes enabled on this page, so it still holds the old
  // state here.
  if (provider && newCheck == INDEXTOSTATEIMAGEMASK(2) && provider->Name() == "OpenSubtitles2" && !provider->enabled &&
      provider->userName.empty()) {
    CString message;
    message.Format(
        L"You should enter your OpenSubtitles login information to continue.\r\n\r\n"
        L"If you do not yet have an OpenSubtitles account, you can create a free account on %s\r\n\r\n"
        L"Click OK if you have an account and want to fill in your login details.\r\n"
        L"Click CANCEL to use this subtitle search provider without login.\r\n\r\n"
        L"Important warning:\r\n"
        L"There is a maximum amount of daily downloads for all global anonymous users combined.\r\n"
        L"This quota means that downloads are very likely to fail if you do not use a login.\r\n"
        L"A login is also required if you wish to use this provider for automatic downloads.",
        WideFromUtf8(provider->Url()).GetString());
    // Cancel keeps the check mark and uses the provider without a login. OK followed by a login
    // that does not succeed takes the mark away again, which sends this notification once more
    // with the states reversed.
    if (AfxMessageBox(message, MB_ICONINFORMATION | MB_OKCANCEL) == IDOK && !SetupAccount(*provider, change->iItem))
      SetListRowChecked(m_list, change->iItem, false);
  }
  // Only a real switch between unchecked and checked counts. A row that gets its first check box
  // goes from image 0 to 1, which is no change by the user.
  if ((oldCheck == INDEXTOSTATEIMAGEMASK(1) && newCheck == INDEXTOSTATEIMAGEMASK(2)) ||
      (oldCheck == INDEXTOSTATEIMAGEMASK(2) && newCheck == INDEXTOSTATEIMAGEMASK(1)))
    SetModified();
}
