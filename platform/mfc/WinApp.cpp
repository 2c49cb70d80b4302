// The application object: module state, AfxWinMain, the profile in the
// registry, the command line, the recent-file list and message boxes.
#include <cwchar>
#include <memory>
#include <string>

#include "platform/mfc/afxstate_.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/globalmem.h"
#include "platform/process/processenv.h"
#include "platform/resources/ResourceImage.h"

// The application object and the module state feed each other here. Constructing a CWinApp records
// it as the current application and thread, and AfxWinMain then runs AfxWinInit, which stores the
// handles and has the object derive its names, before InitInstance and Run. Settings calls go
// through GetSectionKey to a key under the current user's Software key, and the recent-file list
// loads and saves itself through those same calls. Command-line arguments are split by
// ParseCommandLine and interpreted one at a time by CCommandLineInfo, which settles the final
// command on the last one.
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)
IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

using qmv::mfc::GetThreadState;

namespace {
AFX_MODULE_STATE g_moduleState;
}  // namespace

AFX_MODULE_STATE* AFXAPI AfxGetModuleState() { return &g_moduleState; }
AFX_MODULE_STATE* AFXAPI AfxGetStaticModuleState() { return &g_moduleState; }
CWinApp* AFXAPI AfxGetApp() { return g_moduleState.m_pCurrentWinApp; }

CWnd* AFXAPI AfxGetMainWnd() {
  // The calling thread's main window (a user-interface thread has its own),
  // else the application's.
  if (CWinThread* pThread = AfxGetThread()) return pThread->GetMainWnd();
  // Reached on a thread that has no CWinThread object of its own.
  CWinApp* pApp = AfxGetApp();
  return pApp ? pApp->GetMainWnd() : nullptr;
}

// Before AfxWinInit has stored a handle, this answers with the module of the running executable.
HINSTANCE AFXAPI AfxGetInstanceHandle() {
  if (!g_moduleState.m_hCurrentInstanceHandle) return ::GetModuleHandleW(nullptr);
  return g_moduleState.m_hCurrentInstanceHandle;
}

HINSTANCE AFXAPI AfxGetResourceHandle() {
  return g_moduleState.m_hCurrentResourceHandle ? g_moduleState.m_hCurrentResourceHandle : AfxGetInstanceHandle();
}

// Passing null makes AfxGetResourceHandle fall back to the instance handle again. A module set
// before AfxWinInit stays in force, because AfxWinInit fills the handle only when it is null.
void AFXAPI AfxSetResourceHandle(HINSTANCE hInstResource) { g_moduleState.m_hCurrentResourceHandle = hInstResource; }

namespace {

// CString::LoadString(id) reads the framework's resource module, as MFC's
// does, so a language pack translates those strings too.
const bool kStringModuleInstalled = [] {
  // This runs during static initialisation, before AfxWinInit has recorded any handle, so the
  // function itself is passed and not its result. The true returned below only gives the constant
  // a value.
  qmv::platform::SetStringModuleSource(&AfxGetResourceHandle);
  return true;
}();

}  // namespace

LPCTSTR AFXAPI AfxGetAppName() { return g_moduleState.m_lpszCurrentAppName; }

int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp) {
  if (CWinApp* pApp = AfxGetApp()) return pApp->DoMessageBox(lpszText, nType, nIDHelp);
  // The temporary registers itself as the current application while the box is open, and its
  // destructor clears that entry again.
  CWinApp fallback;  // none yet: the framework's own default
  return fallback.DoMessageBox(lpszText, nType, nIDHelp);
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  std::wstring text;
  qmv::platform::LoadStringResource(AfxGetResourceHandle(), nIDPrompt, text);
  // The value -1 means that no help id was given, so the prompt's id takes its place and a
  // DoMessageBox override can tell which message is shown.
  if (nIDHelp == static_cast<UINT>(-1)) nIDHelp = nIDPrompt;
  return AfxMessageBox(text.c_str(), nType, nIDHelp);
}

// CWinApp.

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) {
  // Without a name the pointer is left for SetCurrentHandles to fill from the title string or the
  // program's file name.
  if (lpszAppName) {
    m_strAppName = lpszAppName;
    m_pszAppName = m_strAppName;
  }
  g_moduleState.m_pCurrentWinApp = this;
  // The thread that makes the application object is its user-interface thread.
  GetThreadState().pCurrentWinThread = this;
  m_nThreadID = ::GetCurrentThreadId();
  // The object must not delete itself when its thread ends: it may be a static, or a local as in
  // AfxMessageBox.
  m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
  delete m_pRecentFileList;
  m_pRecentFileList = nullptr;
  // Only the registered application clears the module state, so destroying another one leaves the
  // current entry alone. The name pointer goes too, because it refers to a string this object
  // owns.
  if (g_moduleState.m_pCurrentWinApp == this) {
    g_moduleState.m_pCurrentWinApp = nullptr;
    g_moduleState.m_lpszCurrentAppName = nullptr;
  }
}

// Fills in the names that are still unset and keeps those already chosen. Each pointer refers to
// the text of its matching string member, so changing such a string later means taking the pointer
// again, as SetRegistryKey does.
void CWinApp::SetCurrentHandles() {
  if (!m_hInstance) m_hInstance = AfxGetInstanceHandle();
  wchar_t path[1024];
  DWORD n = ::GetModuleFileNameW(m_hInstance, path, 1024);
  std::wstring file(path, n);
  size_t slash = file.find_last_of(L"\\/");
  std::wstring base = slash == std::wstring::npos ? file : file.substr(slash + 1);
  // The dot is looked for in the file name alone, so a dot in a folder name is not taken for an
  // extension. For C:\Apps\View.exe, base is View.exe, dot is 4 and exe is View.
  size_t dot = base.rfind(L'.');
  std::wstring exe = dot == std::wstring::npos ? base : base.substr(0, dot);
  if (!m_pszExeName) {
    m_strExeName = exe.c_str();
    m_pszExeName = m_strExeName;
  }
  if (!m_pszAppName) {
    // The application's title string, else the program's name.
    std::wstring title;
    if (qmv::platform::LoadStringResource(AfxGetResourceHandle(), AFX_IDS_APP_TITLE, title) && !title.empty()) {
      m_strAppName = title.c_str();
    } else {
      m_strAppName = m_pszExeName;
    }
    m_pszAppName = m_strAppName;
  }
  g_moduleState.m_lpszCurrentAppName = m_pszAppName;
  if (!m_pszHelpFilePath) {
    // Cuts the extension off the full path. With C:\Apps\View.exe, 16 characters long, base.size()
    // - dot is 8 - 4 = 4, so 12 characters remain and the result is C:\Apps\View.HLP.
    std::wstring help = file.substr(0, file.size() - (dot == std::wstring::npos ? 0 : base.size() - dot)) + L".HLP";
    m_strHelpPath = help.c_str();
    m_pszHelpFilePath = m_strHelpPath;
  }
  // This INI name is only a placeholder for the registry code: GetAppRegistryKey still gives null
  // until SetRegistryKey has supplied a key, and that call replaces the name.
  if (!m_pszProfileName) {
    m_strProfileName = (exe + L".INI").c_str();
    m_pszProfileName = m_strProfileName;
  }
}

BOOL CWinApp::InitApplication() {
  // A size of 0 returns at once, so no recent-file list exists by default. A program that wants
  // one calls LoadStdProfileSettings itself with a larger number, after SetRegistryKey, since the
  // list is read immediately.
  LoadStdProfileSettings(0);
  return TRUE;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  // Nothing to show: the loop ends as soon as it starts.
  if (!m_pMainWnd) AfxPostQuitMessage(0);
  return CWinThread::Run();
}

int CWinApp::ExitInstance() {
  if (m_pRecentFileList) m_pRecentFileList->WriteList();
  // When WM_QUIT ended the loop, its wParam holds the exit code that was given to the quit call.
  return static_cast<int>(m_msgCur.wParam);
}

BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* pMsg) {
  return CWinThread::ProcessWndProcException(e, pMsg);
}

HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const {
  return ::LoadIconW(AfxGetResourceHandle(), lpszResourceName);
}
HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}
HCURSOR CWinApp::LoadCursor(LPCTSTR lpszResourceName) const {
  return ::LoadCursorW(AfxGetResourceHandle(), lpszResourceName);
}
HCURSOR CWinApp::LoadCursor(UINT nIDResource) const {
  return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

BOOL CWinApp::SaveAllModified() { return TRUE; }

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt) {
  (void)nIDPrompt;
  // Owned by the top-level window of the main window, with the
  // application's name as caption and an icon for the kind of question.
  HWND hWndOwner = CWnd::GetSafeOwner_(nullptr, nullptr);
  // An icon chosen by the caller is kept. Otherwise MB_YESNO, for example, gains the question
  // mark, while types not named below, such as MB_RETRYCANCEL, get no icon.
  if ((nType & MB_ICONMASK) == 0) {
    switch (nType & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        nType |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        nType |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }
  return ::MessageBoxW(hWndOwner, lpszPrompt, m_pszAppName ? m_pszAppName : L"", nType);
}

void CWinApp::OnAppExit() {
  // Asks the main window to close instead of ending the loop here, so its WM_CLOSE handler can
  // still prompt or refuse.
  if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

// The profile.

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
  // Call this once the application name is known, because the name becomes the last part of the
  // key path. AfxWinInit sees to that before InitInstance runs.
  m_strRegistryKey = lpszRegistryKey;
  m_pszRegistryKey = m_strRegistryKey;
  // Under the key, the application's settings go below its name.
  m_strProfileName = m_pszAppName ? m_pszAppName : L"";
  m_pszProfileName = m_strProfileName;
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
  std::wstring text;
  qmv::platform::LoadStringResource(AfxGetResourceHandle(), nIDRegistryKey, text);
  SetRegistryKey(text.c_str());
}

// Opens Software, then the registry key, then the profile name, creating whatever is absent. The
// caller must close the returned key; null means that no registry key was set or a step failed.
HKEY CWinApp::GetAppRegistryKey() {
  if (!m_pszRegistryKey || !m_pszProfileName) return nullptr;
  HKEY hSoftKey = nullptr;
  HKEY hCompanyKey = nullptr;
  HKEY hAppKey = nullptr;
  DWORD dw;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                        nullptr, &hSoftKey, &dw) == ERROR_SUCCESS) {
    if (::RegCreateKeyExW(hSoftKey, m_pszRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                          nullptr, &hCompanyKey, &dw) == ERROR_SUCCESS) {
      ::RegCreateKeyExW(hCompanyKey, m_pszProfileName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                        nullptr, &hAppKey, &dw);
    }
  }
  // An open subkey does not depend on its parents' handles, so both can be closed while hAppKey is
  // handed out.
  if (hSoftKey) ::RegCloseKey(hSoftKey);
  if (hCompanyKey) ::RegCloseKey(hCompanyKey);
  return hAppKey;
}

// Creates the section if it does not exist, so even a read leaves an empty key behind. The caller
// closes the result.
HKEY CWinApp::GetSectionKey(LPCTSTR lpszSection) {
  HKEY hAppKey = GetAppRegistryKey();
  if (!hAppKey) return nullptr;
  HKEY hSectionKey = nullptr;
  DWORD dw;
  ::RegCreateKeyExW(hAppKey, lpszSection, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr,
                    &hSectionKey, &dw);
  ::RegCloseKey(hAppKey);
  return hSectionKey;
}

// Without a registry key the framework keeps settings in an INI file, which
// this layer does not provide: reads give the default, writes fail.

UINT CWinApp::GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault) {
  HKEY hSecKey = GetSectionKey(lpszSection);
  if (!hSecKey) return static_cast<UINT>(nDefault);
  DWORD dwValue = 0;
  DWORD dwType = 0;
  DWORD dwCount = sizeof(DWORD);
  LONG lResult = ::RegQueryValueExW(hSecKey, lpszEntry, nullptr, &dwType, reinterpret_cast<LPBYTE>(&dwValue), &dwCount);
  ::RegCloseKey(hSecKey);
  // A value of another type or size counts as absent. A negative number survives the trip:
  // WriteProfileInt stores -1 as 0xFFFFFFFF, and converting the result back to int gives -1.
  if (lResult == ERROR_SUCCESS && dwType == REG_DWORD && dwCount == sizeof(DWORD)) return dwValue;
  return static_cast<UINT>(nDefault);
}

CString CWinApp::GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault) {
  CString def = lpszDefault ? lpszDefault : L"";
  HKEY hSecKey = GetSectionKey(lpszSection);
  if (!hSecKey) return def;
  DWORD dwType = 0;
  DWORD dwCount = 0;
  // With no buffer this call reports only the type and the size in bytes, which the allocation
  // below relies on.
  LONG lResult = ::RegQueryValueExW(hSecKey, lpszEntry, nullptr, &dwType, nullptr, &dwCount);
  CString value;
  if (lResult == ERROR_SUCCESS && dwType == REG_SZ) {
    // Registry strings may be stored without a terminator. The buffer is zeroed and one character
    // longer than the data, and dwCount does not include that extra character, so the text ends
    // properly either way.
    std::unique_ptr<BYTE[]> data(new BYTE[dwCount + sizeof(WCHAR)]());
    lResult = ::RegQueryValueExW(hSecKey, lpszEntry, nullptr, &dwType, data.get(), &dwCount);
    if (lResult == ERROR_SUCCESS) value = reinterpret_cast<LPCWSTR>(data.get());
  }
  ::RegCloseKey(hSecKey);
  return lResult == ERROR_SUCCESS && dwType == REG_SZ ? value : def;
}

// On success the caller owns *ppData and must free it with delete[]. A stored value of zero bytes
// still gives TRUE, with a non-null pointer and a count of 0; on failure both outputs are reset.
BOOL CWinApp::GetProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE* ppData, UINT* pBytes) {
  *ppData = nullptr;
  *pBytes = 0;
  HKEY hSecKey = GetSectionKey(lpszSection);
  if (!hSecKey) return FALSE;
  DWORD dwType = 0;
  DWORD dwCount = 0;
  LONG lResult = ::RegQueryValueExW(hSecKey, lpszEntry, nullptr, &dwType, nullptr, &dwCount);
  if (lResult == ERROR_SUCCESS && dwType == REG_BINARY) {
    *pBytes = dwCount;
    *ppData = new BYTE[dwCount ? dwCount : 1];
    lResult = ::RegQueryValueExW(hSecKey, lpszEntry, nullptr, &dwType, *ppData, &dwCount);
  }
  ::RegCloseKey(hSecKey);
  if (lResult == ERROR_SUCCESS && dwType == REG_BINARY) return TRUE;
  // The pointer is still null if the first query failed or found another type, and delete[]
  // accepts that.
  delete[] * ppData;
  *ppData = nullptr;
  *pBytes = 0;
  return FALSE;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue) {
  HKEY hSecKey = GetSectionKey(lpszSection);
  if (!hSecKey) return FALSE;
  auto value = static_cast<DWORD>(nValue);
  LONG lResult =
      ::RegSetValueExW(hSecKey, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  ::RegCloseKey(hSecKey);
  return lResult == ERROR_SUCCESS;
}

// A null entry deletes the whole section and a null value deletes one entry. Deleting something
// that is already absent counts as success.
BOOL CWinApp::WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue) {
  LONG lResult;
  if (!lpszEntry) {
    // No entry: the whole section goes.
    HKEY hAppKey = GetAppRegistryKey();
    if (!hAppKey) return FALSE;
    lResult = ::RegDeleteTreeW(hAppKey, lpszSection);
    // If the tree call has already removed the section key itself, this reports that nothing was
    // found, which the return below accepts.
    if (lResult == ERROR_SUCCESS) lResult = ::RegDeleteKeyW(hAppKey, lpszSection);
    ::RegCloseKey(hAppKey);
    return lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND;
  }
  HKEY hSecKey = GetSectionKey(lpszSection);
  if (!hSecKey) return FALSE;
  if (!lpszValue) {
    lResult = ::RegDeleteValueW(hSecKey, lpszEntry);
    if (lResult == ERROR_FILE_NOT_FOUND) lResult = ERROR_SUCCESS;
  } else {
    // The size is in bytes and includes the terminator, so "ab" is stored as three characters.
    lResult = ::RegSetValueExW(hSecKey, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszValue),
                               static_cast<DWORD>((std::wcslen(lpszValue) + 1) * sizeof(WCHAR)));
  }
  ::RegCloseKey(hSecKey);
  return lResult == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE pData, UINT nBytes) {
  HKEY hSecKey = GetSectionKey(lpszSection);
  if (!hSecKey) return FALSE;
  LONG lResult = ::RegSetValueExW(hSecKey, lpszEntry, 0, REG_BINARY, pData, nBytes);
  ::RegCloseKey(hSecKey);
  return lResult == ERROR_SUCCESS;
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  // The list is created only once; later calls are ignored, even with a different size.
  if (nMaxMRU == 0 || m_pRecentFileList) return;
  // The entry format is filled with numbers from 1, so a list of four uses File1 to File4.
  m_pRecentFileList = new CRecentFileList(0, L"Recent File List", L"File%d", static_cast<int>(nMaxMRU));
  m_pRecentFileList->ReadList();
}

void CWinApp::AddToRecentFileList(LPCTSTR lpszPathName) {
  if (m_pRecentFileList) m_pRecentFileList->Add(lpszPathName);
}

// The command line.

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return;
  // Element 0 is the program itself.
  for (int i = 1; i < argc; ++i) {
    LPCWSTR pszParam = argv[i];
    BOOL bFlag = FALSE;
    BOOL bLast = i == argc - 1;
    // Only one leading character is removed, so "--p" arrives as the flag "-p", which matches
    // nothing and is ignored.
    if (pszParam[0] == L'-' || pszParam[0] == L'/') {
      bFlag = TRUE;
      ++pszParam;
    }
    rCmdInfo.ParseParam(pszParam, bFlag, bLast);
  }
  ::LocalFree(argv);
}

CCommandLineInfo::CCommandLineInfo()
    : m_bShowSplash(TRUE),
      m_bRunEmbedded(FALSE),
      m_bRunAutomated(FALSE),
      m_bRegisterPerUser(FALSE),
      m_nShellCommand(FileNew) {}

void CCommandLineInfo::ParseParam(const TCHAR* pszParam, BOOL bFlag, BOOL bLast) {
  if (bFlag) {
    std::string narrow;
    // Flag names are plain ASCII. Any other character becomes a question mark, which occurs in no
    // known name, so such a flag cannot match by accident.
    for (const TCHAR* p = pszParam; *p; ++p) narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    ParseParamFlag(narrow.c_str());
  } else {
    ParseParamNotFlag(pszParam);
  }
  // Must follow the parsing above, since it judges the command and file name as they stand after
  // this argument.
  ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(const char* pszParam) {
  // Compares the whole name without regard to case, so "P" means print and is not confused with
  // "pt".
  auto is = [pszParam](const char* name) { return ::strcasecmp(pszParam, name) == 0; };
  if (is("pt")) {
    m_nShellCommand = FilePrintTo;
  } else if (is("p")) {
    m_nShellCommand = FilePrint;
  } else if (is("Register") || is("Regserver")) {
    m_nShellCommand = AppRegister;
  } else if (is("RegisterPerUser") || is("RegserverPerUser")) {
    m_nShellCommand = AppRegister;
    m_bRegisterPerUser = TRUE;
  } else if (is("Unregister") || is("Unregserver")) {
    m_nShellCommand = AppUnregister;
  } else if (is("UnregisterPerUser") || is("UnregserverPerUser")) {
    m_nShellCommand = AppUnregister;
    m_bRegisterPerUser = TRUE;
  } else if (is("dde")) {
    m_nShellCommand = FileDDE;
  } else if (is("Embedding")) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (is("Automation")) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  }
}

// Plain arguments are taken by position: "/pt a.txt Laser Drv Port" fills file, printer, driver
// and port in that order. The flag must precede the printer name, because in "a.txt Laser /pt" the
// command is not yet FilePrintTo when Laser arrives, and it is dropped. Further arguments are
// ignored.
void CCommandLineInfo::ParseParamNotFlag(const TCHAR* pszParam) {
  if (m_strFileName.IsEmpty()) {
    m_strFileName = pszParam;
  } else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty()) {
    m_strPrinterName = pszParam;
  } else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty()) {
    m_strDriverName = pszParam;
  } else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty()) {
    m_strPortName = pszParam;
  }
}

void CCommandLineInfo::ParseLast(BOOL bLast) {
  // Waiting for the last argument lets a later flag decide. "a.txt" alone turns FileNew into
  // FileOpen, but "a.txt /p" has already become FilePrint and stays so.
  if (bLast && m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
}

// The recent-file list.

CRecentFileList::CRecentFileList(UINT nStart, LPCTSTR lpszSection, LPCTSTR lpszEntryFormat, int nSize, int nMaxDispLen)
    : m_nSize(nSize),
      m_arrNames(new CString[static_cast<size_t>(nSize)]),
      m_strSectionName(lpszSection),
      m_strEntryFormat(lpszEntryFormat),
      m_nStart(nStart),
      m_nMaxDisplayLength(nMaxDispLen) {}

CRecentFileList::~CRecentFileList() { delete[] m_arrNames; }

void CRecentFileList::Add(LPCTSTR lpszPathName) {
  // Already listed (names compare without case): it moves to the top.
  int iMRU = 0;
  // The search stops at the last slot without comparing it, because that slot is overwritten
  // whether it matches or the oldest name drops out. With a, b, c, adding either c or a new d ends
  // at index 2; the shift gives a, a, b and the new name replaces the first. Slot 0 is written in
  // every case, so the list needs at least one slot.
  for (; iMRU < m_nSize - 1; ++iMRU) {
    if (m_arrNames[iMRU].CompareNoCase(lpszPathName) == 0) break;
  }
  for (; iMRU > 0; --iMRU) m_arrNames[iMRU] = m_arrNames[iMRU - 1];
  m_arrNames[0] = lpszPathName;
}

void CRecentFileList::Remove(int nIndex) {
  if (nIndex < 0 || nIndex >= m_nSize) return;
  // Closes the gap and leaves the last slot free: removing index 0 from a, b, c gives b, c and an
  // empty name.
  for (int i = nIndex; i < m_nSize - 1; ++i) m_arrNames[i] = m_arrNames[i + 1];
  m_arrNames[m_nSize - 1].Empty();
}

void CRecentFileList::ReadList() {
  CWinApp* pApp = AfxGetApp();
  if (!pApp) return;
  for (int i = 0; i < m_nSize; ++i) {
    CString entry;
    entry.Format(m_strEntryFormat, i + 1);
    // A missing entry yields an empty string, which marks an unused slot.
    m_arrNames[i] = pApp->GetProfileString(m_strSectionName, entry, L"");
  }
}

void CRecentFileList::WriteList() {
  CWinApp* pApp = AfxGetApp();
  if (!pApp) return;
  // The section is written afresh, so that removed names go too.
  pApp->WriteProfileString(m_strSectionName, nullptr, nullptr);
  for (int i = 0; i < m_nSize; ++i) {
    // Skipped slots keep their number: if the second of three names is empty, File1 and File3 are
    // written, and ReadList puts them back in the same places.
    if (m_arrNames[i].IsEmpty()) continue;
    CString entry;
    entry.Format(m_strEntryFormat, i + 1);
    pApp->WriteProfileString(m_strSectionName, entry, m_arrNames[i]);
  }
}

// The program's start.

BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  (void)hPrevInstance;
  // The handles are stored first because SetCurrentHandles uses them to find the program's path
  // and to load its title string.
  g_moduleState.m_hCurrentInstanceHandle = hInstance;
  if (!g_moduleState.m_hCurrentResourceHandle) g_moduleState.m_hCurrentResourceHandle = hInstance;
  if (CWinApp* pApp = AfxGetApp()) {
    pApp->m_hInstance = hInstance;
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;
    pApp->SetCurrentHandles();
  }
  return TRUE;
}

void AFXAPI AfxWinTerm() { qmv::mfc::DeleteTempMaps(); }

int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  int nReturnCode = -1;
  // The application object must already exist, usually as a global, since its constructor
  // registers both the thread and the application fetched here. In the usual case the two pointers
  // refer to the same object.
  CWinThread* pThread = AfxGetThread();
  CWinApp* pApp = AfxGetApp();
  if (!pThread || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow)) {
    AfxWinTerm();
    return nReturnCode;
  }
  if (pApp && !pApp->InitApplication()) {
    AfxWinTerm();
    return nReturnCode;
  }
  if (!pThread->InitInstance()) {
    // InitInstance may have created the window before it failed, so the window is destroyed before
    // ExitInstance supplies the return code.
    if (pThread->m_pMainWnd && pThread->m_pMainWnd->m_hWnd) pThread->m_pMainWnd->DestroyWindow();
    nReturnCode = pThread->ExitInstance();
  } else {
    nReturnCode = pThread->Run();
  }
  AfxWinTerm();
  return nReturnCode;
}

namespace qmv::mfc {

// What follows the program's name on its command line (WinMain's lpCmdLine).
LPWSTR CommandTail(LPWSTR commandLine) {
  // Returns a pointer into the given buffer, not a copy. For "C:\My Apps\v.exe" /p x, with the
  // path in quotes, the result starts at /p; the quotes keep the space in the folder name from
  // ending the program name.
  LPWSTR p = commandLine;
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    // If the closing quote is missing, the scan has reached the end of the text and the result is
    // an empty tail.
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace qmv::mfc
