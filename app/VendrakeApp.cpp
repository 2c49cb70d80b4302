#include "app/VendrakeApp.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/AppHooks.h"
#include "app/AppProfile.h"
#include "app/AudioRendererList.h"
#include "app/CrashHandler.h"
#include "app/Edition.h"
#include "app/FileAssociations.h"
#include "app/LavPageSets.h"
#include "app/PlaylistRestore.h"
#include "app/ShellDropTargets.h"
#include "app/SingleInstance.h"
#include "common/PathUtils.h"
#include "common/PlayerLog.h"
#include "common/ProgramPath.h"
#include "common/SystemHelpers.h"
#include "graph/FakeFilterMapper.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/knownfolders.h"
#include "platform/mfc/afxole.h"
#include "platform/mfc/afxsock.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/heapapi.h"
#include "platform/process/processenv.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlwapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/threads/privileges.h"
#include "platform/threads/synchapi.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeSettings.h"

namespace {

LPCWSTR EditionMachineKey() { return CurrentEdition().machineKeyPath; }
LPCWSTR EditionUserKey() { return CurrentEdition().userKeyPath; }

CString HistoryFileName() {
  // The program's path with its extension replaced: qmv-senq.history.ini.
  return ReplaceProgramExtension(QueryProgramFilePath(), L".history.ini");
}

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

CString FileNamePart(const CString& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return path.Mid(slash + 1);
}

}  // namespace

// The folder is created only for editions with createsDataFolder; for the others the path may name
// a folder that does not exist yet. False means the system gave no base folder, or the creation
// failed.
bool GetAppDataFolder(CString& folder) {
  const Edition& edition = CurrentEdition();
  folder.Empty();
  WCHAR base[MAX_PATH] = {};
  const int flags = CSIDL_APPDATA | (edition.createsDataFolder ? CSIDL_FLAG_CREATE : 0);
  if (FAILED(SHGetFolderPathW(nullptr, flags, nullptr, SHGFP_TYPE_CURRENT, base))) return false;
  CombinePathInto(folder, base, edition.dataFolderName);
  if (!edition.createsDataFolder) return true;
  // The second edition makes its folder, parents included, on first use.
  const int made = SHCreateDirectoryExW(nullptr, folder, nullptr);
  return made == ERROR_SUCCESS || made == ERROR_FILE_EXISTS || made == ERROR_ALREADY_EXISTS;
}

CVendrakeApp* AfxGetVendrakeApp() { return dynamic_cast<CVendrakeApp*>(AfxGetApp()); }

namespace {

// What the player's log asks when it opens: it stays off until the settings
// are loaded, and then follows bit 0 of DebugLogMask.
bool AnswerPlayerLogSettings(PlayerLogSettings& settings) {
  CVendrakeApp* app = AfxGetVendrakeApp();
  if (!app || !app->m_pSettings || !app->m_pSettings->IsInitialised()) return false;
  settings.debugLogMask = static_cast<DWORD>(app->m_pSettings->DebugLogMask);
  return app->GetSettingsFolder(settings.settingsFolder);
}

}  // namespace

CAppSettings* AfxGetAppSettings() {
  CVendrakeApp* app = AfxGetVendrakeApp();
  return app ? app->m_pSettings.get() : nullptr;
}

namespace {

// Runs while the constructor's argument for CWinApp is worked out, so the edition is chosen before
// the base class and the members are built.
LPCWSTR ChooseEdition(const Edition& edition) {
  SelectEdition(edition);
  // Outside subtitle renderers asking the presenters for "version" get the
  // edition's.
  SubPicPresenterSettings presenter = GetSubPicPresenterSettings();
  presenter.versionText = edition.programVersion;
  SetSubPicPresenterSettings(presenter);
  return edition.programName;
}

}  // namespace

CVendrakeApp::CVendrakeApp(const Edition& edition)
    : CWinApp(ChooseEdition(edition)),
      m_colorControl{{1, -100, 100, 0, 1}, {2, -100, 100, 0, 1}, {4, -180, 180, 0, 1}, {8, -100, 100, 0, 1}} {
  for (int i = 0; i < 4; ++i) m_vmr9ColorControl[i].flag = 1u << i;
  InstallStores();
  SetPlayerLogSettingsSource(&AnswerPlayerLogSettings);
}

CVendrakeApp::~CVendrakeApp() {
  if (m_hNtDll) FreeLibrary(m_hNtDll);
  // Calls still queued to this thread run before the objects they may use go.
  while (SleepEx(0, TRUE) == WAIT_IO_COMPLETION) {
  }
  // m_pMainWnd may point at a member, and that member is attached to a handle it did not create,
  // so both links are cut before the objects go.
  if (m_pMainWnd == &m_handOverWnd) m_pMainWnd = nullptr;
  m_handOverWnd.Detach();
  m_pHandOverWindow.reset();
  m_pSettings.reset();
  RevokeShellDropTargets();
  if (m_hInstanceMutex) CloseHandle(m_hInstanceMutex);
  // These globals refer to this object's members, so they are cleared before the members are
  // destroyed.
  SetAppHistoryStore(nullptr);
  SetAppProfileStore(nullptr);
  SetPlayerLogSettingsSource(nullptr);
}

// The globals keep plain pointers, so this has to run again after m_pHistoryStore is replaced. A
// null history store is passed on as it is.
void CVendrakeApp::InstallStores() {
  SetAppProfileStore(&m_mainStore);
  SetAppHistoryStore(m_pHistoryStore.get());
}

std::unique_ptr<ProfileStore> CVendrakeApp::CreateIniProfileStore(LPCWSTR path) {
  return std::make_unique<ProfileStore>(path);
}

// Profile functions.

ProfileStore& CVendrakeApp::StoreForSection(LPCWSTR section) { return AppStoreForSection(section); }

UINT CVendrakeApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
  return static_cast<UINT>(AppGetProfileInt(section, entry, defaultValue));
}

BOOL CVendrakeApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
  return AppWriteProfileInt(section, entry, value);
}

CString CVendrakeApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
  return AppGetProfileString(section, entry, defaultValue);
}

BOOL CVendrakeApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
  return AppWriteProfileString(section, entry, value);
}

BOOL CVendrakeApp::GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes) {
  return AppGetProfileBinary(section, entry, data, bytes);
}

BOOL CVendrakeApp::WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes) {
  return AppWriteProfileBinary(section, entry, data, bytes);
}

std::vector<CString> CVendrakeApp::GetProfileSubsections(LPCWSTR section) { return AppGetProfileSubsections(section); }

DWORD CVendrakeApp::DeleteProfileSubsection(LPCWSTR section, LPCWSTR subsection) {
  return AppDeleteProfileSubsection(section, subsection);
}

// Start-up: the steps that do not need the player's main window, which a
// hidden window of its class stands in for.
// Start-up runs its steps in a fixed order; a step that ends start-up (a
// switch that does one job, or a failure) makes InitInstance return FALSE.
BOOL CVendrakeApp::InitInstance() {
  // The second edition keeps the identity the system gives it.
  if (!IsSecondEdition()) SetCurrentProcessExplicitAppUserModelID(L"NublaVyntra.QMVSENQ");
  SetDllDirectoryW(L"");  // the current folder leaves the library search path
  InstallCrashHandler();
  HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
  InstallHooks();
  if (FAILED(OleInitialize(nullptr))) {
    AfxMessageBox(L"OleInitialize failed!");
    return FALSE;
  }
  // ExitInstance undoes OLE only when this is set, which keeps the two calls paired if start-up
  // ends early.
  m_bOleInitialised = true;
  m_pSettings = std::make_unique<CAppSettings>();
  if (IsSecondEdition() && !CheckUserKey()) return FALSE;
  if (!RegisterMainWindowClass()) {
    AfxMessageBox(L"MainFrm class registration failed!");
    return FALSE;
  }
  if (!AfxSocketInit()) {
    AfxMessageBox(L"AfxSocketInit failed!");
    return FALSE;
  }
  ReadCommandLineArgs();
  if (!m_mainStore.IsRegistry()) SplitHistoryFromProfile();
  m_pSettings->ParseCommandLine(m_cmdLine);
  // From here on message boxes go to the console and answer themselves, so a thumbnail run does
  // not wait for a user.
  m_bConsoleMessages = (m_pSettings->commandLineFlags & CLF_THUMBNAILS) != 0;
  SetCurrentDirectoryW(GetParentFolder(GetModuleFilePath()));

  if (RunOneJobSwitches()) return FALSE;
  bool endStartup = false;
  // The return value can be dropped: it is false only where endStartup is set.
  ApplySingleInstanceRule(&endStartup);
  if (endStartup) return FALSE;

  // The order matters from here to LoadSettings: StoreExePath may bring in older settings,
  // ApplyMachineSettings may clear or overwrite them, and only then are they upgraded and loaded.
  StoreExePath();
  ApplyMachineSettings();
  m_pSettings->UpgradeSettings();
  m_pSettings->LoadSettings();
  m_pSettings->StoreSettingsVersion();
  AudioRendererOverride().Empty();

  if (!CWinApp::InitInstance()) {
    AfxMessageBox(CString(CurrentEdition().programName) + L" encountered a problem during initialization",
                  MB_ICONERROR);
    return FALSE;
  }
  AfxEnableControlContainer();
  if (!CreateMainWindow()) {
    AfxMessageBox(CString(CurrentEdition().programName) + L" encountered a problem during initialization",
                  MB_ICONERROR);
    return FALSE;
  }
  RegisterShellDropTargets();
  RestorePlaylist();
  if (m_pMainWnd) m_pMainWnd->UpdateWindow();
  m_pSettings->WinLircClient.SetHWND(m_pMainWnd);
  if (m_pSettings->UseWinLirc) m_pSettings->WinLircClient.Connect(m_pSettings->WinLircAddr);
  // This process's own files take the same road as a hand-over from another process. The window
  // belongs to this thread, so its WindowProc runs inside the call.
  SendCommandLine(m_pHandOverWindow ? m_pHandOverWindow->Handle() : m_pMainWnd->GetSafeHwnd());
  RegisterInputDevices();
  RaiseIoPriority();
  // Released only now, when the window exists: other starting processes wait on this mutex in
  // ApplySingleInstanceRule before they look for it.
  if (m_hInstanceMutex) ReleaseMutex(m_hInstanceMutex);
  return TRUE;
}

void CVendrakeApp::RestorePlaylist() {
  CMediaHistoryList& history = m_pSettings->m_mediaHistory;
  history.ReadMediaHistory();
  CString last;
  {
    std::lock_guard lock(history.Lock());
    last = LastRememberedFile(history.entries);
  }
  RestorePlaylistAtStartup(last);
}

void CVendrakeApp::RegisterShellDropTargets() {
  const HWND frame = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
  const CLSID* classes[2] = {&ShellDropTargetClass(false), &ShellDropTargetClass(true)};
  for (int i = 0; i < 2; ++i) {
    m_shellDropCookies[i] = 0;
    IClassFactory* factory = NewShellDropTargetFactory(frame, i == 1);
    if (!factory) continue;
    DWORD cookie = 0;
    // COM takes its own reference on success, so the one held here is released either way. A
    // cookie of 0 marks a class with nothing to revoke.
    if (SUCCEEDED(CoRegisterClassObject(*classes[i], factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
      m_shellDropCookies[i] = cookie;
    factory->Release();
  }
}

// Cookies are zeroed as they are revoked, so the destructor can call this again after ExitInstance
// without effect. The first call has to come before OleUninitialize.
void CVendrakeApp::RevokeShellDropTargets() {
  for (DWORD& cookie : m_shellDropCookies) {
    if (cookie) CoRevokeClassObject(cookie);
    cookie = 0;
  }
}

void CVendrakeApp::RaiseIoPriority() {
  if (!m_hNtDll) return;
  using SetInformation = NTSTATUS (*)(HANDLE, ULONG, PVOID, ULONG);
  const auto set = reinterpret_cast<SetInformation>(GetProcAddress(m_hNtDll, "NtSetInformationProcess"));
  if (!set || !EnableProcessPrivilege(L"SeIncreaseBasePriorityPrivilege")) return;
  // Refused when the system does not let this user raise it: start-up goes on.
  ULONG high = 3;
  set(GetCurrentProcess(), ProcessIoPriority, &high, sizeof high);
}

void CVendrakeApp::InstallHooks() {
  if (!m_hNtDll) m_hNtDll = LoadLibraryW(L"ntdll.dll");
  InstallStartupHooks();
  InstallFilterMapperHooks();
}

// True means the run is over. The order is a ranking: help wins over the other switches, and a
// reset that succeeds does not end the run but falls through to the tests after it.
bool CVendrakeApp::RunOneJobSwitches() {
  const ULONGLONG flags = m_pSettings->commandLineFlags;
  if (flags & (CLF_HELP | CLF_UNRECOGNIZEDSWITCH)) {
    m_pSettings->LoadSettings();
    ShowCommandLineHelp();
    return true;
  }
  if ((flags & CLF_RESET) && !ResetSettings()) return true;
  if ((flags & CLF_CLOSE) && m_pSettings->commandLineFiles.empty()) return true;
  if (RunAssociationSwitches(flags)) return true;
  if (flags & (CLF_CONFIGLAVSPLITTER | CLF_CONFIGLAVAUDIO | CLF_CONFIGLAVVIDEO)) {
    m_pSettings->LoadSettings();
    if (flags & CLF_CONFIGLAVSPLITTER) OpenLavPageSet(LavPageSet::Splitter, nullptr);
    if (flags & CLF_CONFIGLAVAUDIO) OpenLavPageSet(LavPageSet::Audio, nullptr);
    if (flags & CLF_CONFIGLAVVIDEO) OpenLavPageSet(LavPageSet::Video, nullptr);
    return true;
  }
  return false;
}

// Returns false only when the user cancels, before a setting is touched. Otherwise it loops until
// no window of this class is left, as a running instance could write its old settings back after
// the clear.
bool CVendrakeApp::ResetSettings() {
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  while (FindWindowW(MainWindowClass(), nullptr)) {
    WaitForSingleObject(tick, 500);
    // The half second before this gives a closing instance time to go, as when ExitInstance has
    // started the program again with /reset; the user is asked only if a window is still there.
    if (FindWindowW(MainWindowClass(), nullptr) &&
        AfxMessageBox(CString(L"Please close all instances of ") + CurrentEdition().programName +
                          L" so that the default settings can be restored.",
                      MB_RETRYCANCEL | MB_ICONWARNING) == IDCANCEL) {
      CloseHandle(tick);
      return false;
    }
  }
  CloseHandle(tick);
  m_mainStore.Clear();
  // Clear removed this marker as well. Without it SplitHistoryFromProfile would take the history
  // for unsplit and move it again at the next start.
  m_mainStore.WriteString(L"Version", L"HistorySplit", L"1");
  m_mainStore.Flush(true);
  CString folder;
  if (m_pHistoryStore) {
    m_pHistoryStore->Clear();
    folder = GetParentFolder(m_pHistoryStore->GetIniPath());
  } else {
    GetSettingsFolder(folder);
  }
  CString playlist;
  CombinePathInto(playlist, folder, CurrentEdition().autosavePlaylist);
  DeleteFileW(playlist);
  return true;
}

// Registering wins over unregistering, and that over the icon refresh, since the first group that
// matches returns. False means that none of them was given.
bool CVendrakeApp::RunAssociationSwitches(ULONGLONG flags) {
  IFileAssociations& associations = FileAssociations();
  CMediaFormats& formats = m_pSettings->m_Formats;
  if (flags & (CLF_REGVID | CLF_REGAUD | CLF_REGPL)) {
    associations.RegisterApp();
    formats.BuildTable(false);
    if (UINT version = 0; associations.GetIconLibVersion(&version))
      AppWriteProfileInt(L"Settings", L"IconLibVersion", static_cast<int>(version));
    for (INT_PTR i = 0; i < formats.GetCount(); ++i) {
      const CMediaFormatCategory& category = formats[i];
      const bool playlist = category.label.CompareNoCase(L"pls") == 0;
      // The "pls" category needs its own flag: with CLF_REGVID alone it is skipped here, even if
      // it is not audioOnly and would pass the test below.
      if (playlist && !(flags & CLF_REGPL)) continue;
      if (((flags & CLF_REGVID) && !category.audioOnly) || ((flags & CLF_REGAUD) && category.audioOnly) ||
          ((flags & CLF_REGPL) && playlist))
        associations.RegisterFormat(category, true, false, true);
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
  }
  if (flags & CLF_UNREGALL) {
    formats.BuildTable(false);
    for (INT_PTR i = 0; i < formats.GetCount(); ++i) associations.RegisterFormat(formats[i], false, false, false);
    associations.UnregisterShellDropTargets();
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
  }
  if (flags & CLF_ICONSASSOC) {
    formats.BuildTable(false);
    std::vector<CString> extensions;
    associations.GetAssociatedExtensions(formats, extensions);
    associations.ReAssocIcons(extensions);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
  }
  return false;
}

// Creates the key if it is missing and asks for the rights to read, set values and add subkeys, so
// a registry that refuses them is reported before later steps depend on it.
bool CVendrakeApp::CheckUserKey() {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, EditionUserKey(), 0, nullptr, 0,
                                         KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    RegCloseKey(key);
    return true;
  }
  CString text;
  text.Format(L"QMV ZUreda could not open its per-user registry settings. Windows error: %ld",
              static_cast<long>(status));
  MessageBoxW(nullptr, text, CurrentEdition().programName, MB_ICONERROR | MB_OK);
  return false;
}

void CVendrakeApp::StoreExePath() {
  if (!m_mainStore.IsRegistry()) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, EditionUserKey(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The second edition's first start (ExePath not written yet) takes the
  // settings of the player core it grew from.
  if (IsSecondEdition() && RegQueryValueExW(key, L"ExePath", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    // ExePath is tested before it is written further down, since its absence is the only sign of a
    // first start.
    HKEY legacy = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tavrin\\Zold Player", 0, KEY_READ, &legacy) == ERROR_SUCCESS) {
      SHCopyKeyW(legacy, L"", key, 0);
      RegCloseKey(legacy);
    }
  }
  const CString path = GetModuleFilePath();
  RegSetValueExW(key, L"ExePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.GetString()),
                 static_cast<DWORD>((path.GetLength() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

// One window, two objects: m_pHandOverWindow creates it and answers its messages, while
// m_handOverWnd only lends the framework a CWnd for the same handle. Hence the Detach calls at
// exit.
bool CVendrakeApp::CreateMainWindow() {
  m_pHandOverWindow = std::make_unique<CHandOverWindow>();
  if (!m_pHandOverWindow->Create()) return false;
  m_handOverWnd.Attach(m_pHandOverWindow->Handle());
  m_pMainWnd = &m_handOverWnd;
  return true;
}

void CVendrakeApp::RegisterInputDevices() {
  if (!m_pMainWnd || !m_pSettings) return;
  // The current decoder goes in and the result replaces it; RemoteCodeOfRawInput calls whatever is
  // stored here, or gives 0 when there is none.
  m_pfnGetRemoteControlCode = RegisterRemoteInputDevices(m_pMainWnd->GetSafeHwnd(), m_pSettings->wmcmds,
                                                         m_pSettings->UseGlobalMedia, m_pfnGetRemoteControlCode);
}

WORD CVendrakeApp::CommandOfRawInput(WPARAM inputCode, HRAWINPUT input) {
  if (!m_pSettings) return 0;
  return CommandOfRemoteCode(m_pSettings->wmcmds, RemoteCodeOfRawInput(inputCode, input));
}

UINT CVendrakeApp::RemoteCodeOfRawInput(WPARAM inputCode, HRAWINPUT input) {
  if (!m_pfnGetRemoteControlCode) return 0;
  return m_pfnGetRemoteControlCode(static_cast<int>(GET_RAWINPUT_CODE_WPARAM(inputCode)), input);
}

// The text stays empty for plain help; for an unrecognised switch it repeats the whole command
// line, so that the user can see what was refused.
void CVendrakeApp::ShowCommandLineHelp() {
  CString text;
  if (m_pSettings && (m_pSettings->commandLineFlags & CLF_UNRECOGNIZEDSWITCH)) {
    text = GetModuleFilePath();
    for (const CString& arg : m_cmdLine) text.AppendFormat(L" %s", arg.GetString());
  }
  if (m_commandLineHelp && m_commandLineHelp(text)) return;
  // Nobody saw the dialog: the console has it.
  WriteToConsole(text.IsEmpty() ? CString(L"Command line help") : text);
}

// Idle, exit and messages.

BOOL CVendrakeApp::PumpMessage() {
  // The wait is alertable, so calls queued to this thread run while it is idle.
  // MWMO_INPUTAVAILABLE makes it return for input that was seen earlier but not yet removed;
  // without it the thread could sleep over a waiting message.
  const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT | QS_TOUCH | QS_POINTER,
                                                 MWMO_INPUTAVAILABLE | MWMO_ALERTABLE);
  // A queued call ran and there may be no message to fetch. TRUE keeps the message loop going,
  // where FALSE would end it.
  if (woke == WAIT_IO_COMPLETION) return TRUE;
  return CWinApp::PumpMessage();
}

namespace {

constexpr UINT_PTR kIdleMouseTimer = 0x51D1E;

// SetTimer repeats, so the timer is stopped on its first tick, and the next mouse move may start
// idle work again.
void CALLBACK ReleaseIdleMouse(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_bIdleMouseHeld = false;
}

}  // namespace

// Lets mouse moves start idle work about once every 100 ms while a main window exists: 125 moves
// in a second lead to some ten idle passes instead of 125. Other messages follow the base class.
BOOL CVendrakeApp::IsIdleMessage(MSG* msg) {
  if (!CWinApp::IsIdleMessage(msg)) return FALSE;
  if (msg->message != WM_MOUSEMOVE) return TRUE;
  if (m_bIdleMouseHeld) return FALSE;
  if (m_pMainWnd && m_pMainWnd->GetSafeHwnd()) {
    SetTimer(m_pMainWnd->GetSafeHwnd(), kIdleMouseTimer, 100, &ReleaseIdleMouse);
    m_bIdleMouseHeld = true;
  }
  return TRUE;
}

// The stores are flushed once the base class has no idle work left; its TRUE asks for another
// pass, and the flush waits until then.
BOOL CVendrakeApp::OnIdle(LONG count) {
  if (CWinApp::OnIdle(count)) return TRUE;
  m_mainStore.Flush(false);
  if (m_pHistoryStore) m_pHistoryStore->Flush(false);
  return FALSE;
}

int CVendrakeApp::ExitInstance() {
  if (m_pSettings) m_pSettings->WinLircClient.SetHWND(nullptr);
  // The framework must not be left with a main window that is about to go, and the CWnd gives up
  // the handle before the hand-over object is deleted.
  if (m_pMainWnd == &m_handOverWnd) m_pMainWnd = nullptr;
  m_handOverWnd.Detach();
  m_pHandOverWindow.reset();
  if (m_pSettings) {
    m_pSettings->SaveSettings(false);
    m_pSettings.reset();
  }
  // The options asked for a reset: a new process does it once this one is gone.
  if (m_bResetOnExit)
    (m_startProgram ? m_startProgram : &ShellExecuteW)(nullptr, L"open", GetModuleFilePath(), L"/reset", nullptr,
                                                        SW_SHOWNORMAL);
  RemoveAppHooks();
  RevokeShellDropTargets();
  if (m_bOleInitialised) OleUninitialize();
  m_bOleInitialised = false;
  const int code = CWinApp::ExitInstance();
  // An exit code set earlier, such as the 1 from WriteToConsole, wins over the framework's.
  return m_exitCode ? m_exitCode : code;
}

BOOL CVendrakeApp::SaveAllModified() {
  // The main frame closes its media here when it exists (its closing state
  // is m_bClosing); the stand-in main window has nothing to close.
  return TRUE;
}

void CVendrakeApp::RunElevated(LPCWSTR program, LPCWSTR parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWDEFAULT;
  // The mask above makes the system hand back a process handle, which is closed here. The call
  // blocks until the program ends; if the user refuses the elevation, it returns without a word.
  if (ShellExecuteExW(&info) && info.hProcess) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
}

bool CVendrakeApp::SetOutsideVideoRendererD3D11(DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-BE Filters\\QMV Video Renderer", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExW(key, L"UseD3D11", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                      sizeof value) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

// AfxMessageBox ends up here. The console takes the text when m_bConsoleMessages is set, the
// framework's box serves when theming is off or no owner can be found, and the themed box does the
// rest.
int CVendrakeApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId) {
  if (!m_bConsoleMessages) {
    if (!IsThemedDrawingOn()) return CWinApp::DoMessageBox(prompt, type, helpId);
    // The themed box needs an owner: the active window, else the main
    // window's last active popup.
    CWnd* owner = CWnd::GetActiveWindow();
    if (!owner) {
      if (!m_pMainWnd || !m_pMainWnd->GetSafeHwnd()) return CWinApp::DoMessageBox(prompt, type, helpId);
      owner = m_pMainWnd->GetLastActivePopup();
    }
    CQMVThemeMsgBox box(owner, prompt, L"", type, helpId);
    return static_cast<int>(box.DoModal());
  }
  WriteToConsole(prompt);
  // The low four bits hold the button set: MB_YESNO | MB_ICONWARNING is 0x34, which leaves 4. Sets
  // with a refusing button get that answer, so the question about a hung instance ends as No and
  // the retry loop in ResetSettings stops.
  switch (type & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

void CVendrakeApp::WriteToConsole(LPCWSTR text) {
  m_exitCode = 1;
  const std::string line = "QMV-SENQ: " + qmv::platform::WideToUtf8(text ? text : L"") + "\r\n";
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(2, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
}

// Turns the renderer's own ranges into whole numbers. Rows 1 and 3 are factors, given as percent
// away from 1.0, so a factor of 1.5 becomes 50; rows 0 and 2 are only rounded.
void CVendrakeApp::UpdateColorControlRanges(bool fromEvr) {
  for (int i = 0; i < 4; ++i) {
    ColorControlRange& range = m_colorControl[i];
    const bool level = i == 1 || i == 3;  // contrast and saturation are factors around 1.0
    if (fromEvr) {
      const EvrColorRange& evr = m_evrColorControl[i];
      auto rounded = [](Fixed32 f) { return f.value + ((f.fraction & 0x8000) ? 1 : 0); };
      // The fraction counts in 65536ths, and 0x8000 rounds it: value 1 with fraction 0x8000 gives
      // 100 + 50 = 150, which is 50 after the subtraction below.
      auto percent = [](Fixed32 f) { return f.value * 100 + ((f.fraction * 100 + 0x8000) >> 16); };
      if (level) {
        range.minimum = percent(evr.minimum) - 100;
        range.maximum = percent(evr.maximum) - 100;
        range.defaultValue = percent(evr.defaultValue) - 100;
        range.step = percent(evr.step);
      } else {
        range.minimum = rounded(evr.minimum);
        range.maximum = rounded(evr.maximum);
        range.defaultValue = rounded(evr.defaultValue);
        range.step = rounded(evr.step);
      }
    } else {
      Vmr9ColorRange vmr = m_vmr9ColorControl[i];
      auto round = [](float x) { return static_cast<int>(std::floor(x + 0.5f)); };
      if (level) {
        // This one value would come out as 10 - 100 = -90; raised to 0.11 it gives -89. `vmr` is a
        // copy, so the stored range keeps the original.
        if (i == 1 && vmr.minimum == 0.0999908447265625f) vmr.minimum = 0.11f;
        range.minimum = round(vmr.minimum * 100) - 100;
        range.maximum = round(vmr.maximum * 100) - 100;
        range.defaultValue = round(vmr.defaultValue * 100) - 100;
        range.step = round(vmr.step * 100);
      } else {
        range.minimum = round(vmr.minimum);
        range.maximum = round(vmr.maximum);
        range.defaultValue = round(vmr.defaultValue);
        range.step = round(vmr.step);
      }
    }
    // A fine step can round to 0, as 0.004 * 100 = 0.4 does, so 1 is the least.
    range.step = std::max(range.step, 1);
    const int limit = i == 2 ? 180 : 100;
    // A factor range without width leaves nothing to adjust, so the row is pinned to 0, which
    // stands for the factor 1.0.
    if (level && range.minimum == range.maximum) {
      range.minimum = range.maximum = range.defaultValue = 0;
    } else {
      // A maximum factor of 10.0 has become 900 by now and is cut to 100.
      range.minimum = std::max(range.minimum, -limit);
      range.maximum = std::min(range.maximum, limit);
    }
  }
}

// Settings location.

bool CVendrakeApp::GetSettingsFolder(CString& folder) {
  // With the registry in use the player's files go to the per-user folder; otherwise they lie
  // beside the program.
  if (m_mainStore.IsRegistry()) return GetAppDataFolder(folder);
  folder = GetParentFolder(GetModuleFilePath());
  return true;
}

CString CVendrakeApp::GetSettingsIniPath() const {
  const CString path = m_mainStore.GetIniPath();
  return path.IsEmpty() ? ProfileStore::IniFilePath() : path;
}

// Picks the place of the history file and, as a side effect, moves an existing file there. The
// HistoryInAppData setting decides first, then a file already beside the program, then a test
// whether that folder can be written to.
CString CVendrakeApp::GetHistoryStorePath() {
  const CString local = HistoryFileName();
  CString folder;
  if (!GetAppDataFolder(folder)) return local;
  CString roaming;
  CombinePathInto(roaming, folder, FileNamePart(local));
  // -1 means not looked up yet; the answer is kept so that later calls need not read the setting
  // again.
  if (m_historyLocation == -1) {
    int value = 0;
    m_historyLocation = m_mainStore.GetInt(L"Settings", L"HistoryInAppData", &value) && value == 1 ? 1 : 0;
  }
  bool useRoaming = m_historyLocation >= 1;
  if (!useRoaming && !Exists(local)) {
    // A program folder the user may not write to sends the history to the
    // per-user folder.
    HANDLE probe = CreateFileW(local, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      m_historyLocation = 1;
      // Stored as well, so the next start goes to the per-user folder without probing.
      m_mainStore.WriteInt(L"Settings", L"HistoryInAppData", 1);
      useRoaming = true;
    } else {
      CloseHandle(probe);
      // The probe has to go, or the empty file would count as an existing history in the check
      // below and keep the real one from being moved.
      DeleteFileW(local);
    }
  }
  const CString target = useRoaming ? roaming : local;
  const CString other = useRoaming ? local : roaming;
  if (useRoaming) CreateDirectoryW(folder, nullptr);
  if (!Exists(target) && Exists(other)) {
    if (!MoveFileExW(other, target, MOVEFILE_COPY_ALLOWED)) CopyFileW(other, target, TRUE);
  }
  return target;
}

void CVendrakeApp::SplitHistoryFromProfile() {
  m_pHistoryStore = CreateIniProfileStore(GetHistoryStorePath());
  InstallStores();
  // The marker makes the move happen once. The store is installed before this test because it is
  // needed at later starts too.
  if (m_mainStore.ValueExists(L"Version", L"HistorySplit")) return;
  m_mainStore.MoveMediaHistoryTo(*m_pHistoryStore);
  m_mainStore.WriteString(L"Version", L"HistorySplit", L"1");
  m_mainStore.Flush(true);
}

// On success the old file stays under its new name, and the caller has to delete it or put it
// back; when the store cannot change over, it is put back here.
bool CVendrakeApp::SwitchToRegistry() {
  const CString iniPath = m_mainStore.GetIniPath();
  // The file is set aside, not deleted, until the registry holds everything
  // (see ChangeSettingsLocation).
  const CString aside = iniPath + L".switching";
  const bool hadFile = !iniPath.IsEmpty() && Exists(iniPath);
  if (hadFile && !MoveFileExW(iniPath, aside, MOVEFILE_REPLACE_EXISTING)) return false;
  if (!m_mainStore.ChangeLocation(false, false)) {
    if (hadFile) MoveFileExW(aside, iniPath, MOVEFILE_REPLACE_EXISTING);
    return false;
  }
  return true;
}

// Works in three stages: read everything into memory, switch the store, then write everything to
// the new place. The old place is cleared only after that.
bool CVendrakeApp::ChangeSettingsLocation(bool toIni) {
  if (toIni != m_mainStore.IsRegistry()) return true;  // already there
  // The second edition's settings stay in the registry: asked for an INI
  // file, it changes nothing.
  if (toIni && CurrentEdition().registryOnly) return false;
  CAppSettings* settings = m_pSettings.get();
  // Read before the switch, because afterwards the store looks at the new place, which has yet to
  // be filled.
  std::vector<CString> favorites[3];
  if (settings)
    for (int kind = 0; kind < 3; ++kind) settings->ReadFavorites(kind, favorites[kind]);

  SectionMap tree;
  std::vector<CString> sections;
  m_mainStore.ListSections(&sections);
  for (const CString& section : sections) {
    // Version is not carried over: its HistorySplit marker is written afresh for an INI file. The
    // history is read separately below, as it may sit in its own store.
    if (ProfileNamesEqual(section, L"Version") || ProfileNamesEqual(section, L"MediaHistory")) continue;
    m_mainStore.ReadSectionTree(section, &tree);
  }
  // The history moves with everything else, from whichever store holds it.
  SectionMap history;
  (m_pHistoryStore ? *m_pHistoryStore : m_mainStore).ReadSectionTree(L"MediaHistory", &history);

  // Both paths serve the clean-up at the end and have to be taken before the switch changes the
  // stores.
  const CString oldIni = m_mainStore.GetIniPath();
  const CString oldHistory = m_pHistoryStore ? m_pHistoryStore->GetIniPath() : CString();
  bool keepRegistry = true;
  if (toIni) {
    keepRegistry = m_askKeepRegistryCopy
                       ? m_askKeepRegistryCopy()
                       : AfxMessageBox(CStringW(L"Keep a copy of the settings in the Registry? This is useful as "
                                                L"backup, and recommended if you want to use multiple copies of ") +
                                           CurrentEdition().programName + L".",
                                       MB_YESNO | MB_ICONQUESTION) == IDYES;
    // The registry tree stays until the file holds everything (below).
    if (!m_mainStore.ChangeLocation(true, true)) return false;
  } else if (!SwitchToRegistry()) {
    return false;
  }

  m_mainStore.WriteSectionTree(tree);
  if (m_mainStore.IsRegistry()) {
    m_mainStore.WriteSectionTree(history);
    SetAppHistoryStore(nullptr);
    m_pHistoryStore.reset();
  } else {
    m_pHistoryStore = CreateIniProfileStore(GetHistoryStorePath());
    m_pHistoryStore->WriteSectionTree(history);
    m_mainStore.WriteString(L"Version", L"HistorySplit", L"1");
  }
  InstallStores();
  // The history store is flushed only if the main one succeeded; a failure of either keeps the old
  // place from being removed.
  bool flushed = m_mainStore.Flush(true) && (!m_pHistoryStore || m_pHistoryStore->Flush(true));
  if (settings) {
    for (int kind = 0; kind < 3; ++kind) settings->WriteFavorites(kind, favorites[kind]);
    if (settings->IsInitialised()) settings->SaveExternalFilters();
    settings->SaveSettings(true);
    flushed = flushed && m_mainStore.Flush(true) && (!m_pHistoryStore || m_pHistoryStore->Flush(true));
  }
  // The old location goes only after the final flush: until then it is the
  // only complete copy.
  if (!flushed) {
    if (!toIni) MoveFileExW(oldIni + L".switching", oldIni, MOVEFILE_REPLACE_EXISTING);
    return true;
  }
  if (toIni) {
    if (!keepRegistry) RegDeleteTreeW(HKEY_CURRENT_USER, EditionUserKey());
  } else {
    DeleteFileW(oldIni + L".switching");
    if (!oldHistory.IsEmpty() && Exists(oldHistory)) DeleteFileW(oldHistory);
  }
  return true;
}

// Brings settings from the machine-wide key into the user's when SettingsReset differs from the
// one applied last or SettingsTimestamp is newer. Reset 3 after 2 clears the stores first; a stamp
// of 20 after 10 imports over what is there; equal values change nothing.
void CVendrakeApp::ApplyMachineSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EditionMachineKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD type = 0;
  DWORD reset = 0;
  DWORD size = sizeof(reset);
  const bool hasReset = RegQueryValueExW(key, L"SettingsReset", nullptr, &type, reinterpret_cast<BYTE*>(&reset),
                                         &size) == ERROR_SUCCESS &&
                        type == REG_DWORD && size == 4;
  ULONGLONG stamp = 0;
  size = sizeof(stamp);
  // A four-byte REG_DWORD is accepted too: `stamp` starts at zero, so the low half is filled and
  // the rest stays 0.
  const bool hasStamp = RegQueryValueExW(key, L"SettingsTimestamp", nullptr, &type, reinterpret_cast<BYTE*>(&stamp),
                                         &size) == ERROR_SUCCESS &&
                        (type == REG_QWORD || type == REG_DWORD);
  if (!hasStamp) stamp = 0;
  const DWORD appliedReset = GetProfileInt(L"HKLMState", L"AppliedReset", 0);
  // Kept as decimal text because WriteProfileInt takes an int, which is too narrow for 64 bits.
  const ULONGLONG appliedStamp =
      std::wcstoull(GetProfileString(L"HKLMState", L"AppliedTimestamp", L"0").GetString(), nullptr, 10);
  if (hasReset && reset != appliedReset) {
    m_mainStore.Clear();
    if (m_pHistoryStore) m_pHistoryStore->Clear();
    m_mainStore.WriteString(L"Version", L"HistorySplit", L"1");
  } else if (!(hasStamp && appliedStamp < stamp)) {
    RegCloseKey(key);
    return;
  }
  ImportMachineKey(key, CString());
  // Noted after the import, since the clear above removes the old notes; the next start then finds
  // equal values and imports nothing.
  if (hasReset) WriteProfileInt(L"HKLMState", L"AppliedReset", static_cast<int>(reset));
  if (hasStamp) {
    CString text;
    text.Format(L"%llu", stamp);
    WriteProfileString(L"HKLMState", L"AppliedTimestamp", text);
  }
  m_mainStore.Flush(true);
  if (m_pHistoryStore) m_pHistoryStore->Flush(true);
  RegCloseKey(key);
}

// Copies a key and, by recursion, its subkeys into the profile, with the key path as the section
// name. Values at the top have no section and are skipped, so SettingsReset and SettingsTimestamp
// themselves are not copied.
void CVendrakeApp::ImportMachineKey(HKEY key, const CString& section) {
  DWORD longestValue = 0, longestSubKey = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestSubKey, nullptr, nullptr, &longestValue,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    longestValue = 16383;
    longestSubKey = 255;
  }
  if (!section.IsEmpty()) {
    std::vector<WCHAR> name(longestValue + 2);
    for (DWORD index = 0;; ++index) {
      // The call overwrites the length, so it is set again before each use, here and for the
      // second read.
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD type = 0;
      DWORD dataSize = 0;
      // This first read asks only for the type and the size, so that the buffer can be made to
      // fit.
      LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, nullptr, &dataSize);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS || dataSize == 0) continue;
      // The extra zeroed WCHAR ends a string that was stored without its terminator.
      std::vector<BYTE> data(dataSize + sizeof(WCHAR));
      nameLength = static_cast<DWORD>(name.size());
      if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) !=
          ERROR_SUCCESS)
        continue;
      const CString valueName(name.data(), static_cast<int>(nameLength));
      switch (type) {
        case REG_SZ:
          WriteProfileString(section, valueName, reinterpret_cast<LPCWSTR>(data.data()));
          break;
        case REG_EXPAND_SZ: {
          const LPCWSTR raw = reinterpret_cast<LPCWSTR>(data.data());
          const DWORD needed = ExpandEnvironmentStringsW(raw, nullptr, 0);
          std::vector<WCHAR> expanded(needed + 1);
          ExpandEnvironmentStringsW(raw, expanded.data(), static_cast<DWORD>(expanded.size()));
          WriteProfileString(section, valueName, expanded.data());
          break;
        }
        case REG_BINARY:
          WriteProfileBinary(section, valueName, data.data(), dataSize);
          break;
        case REG_DWORD:
          if (dataSize >= 4) WriteProfileInt(section, valueName, *reinterpret_cast<const INT32*>(data.data()));
          break;
        case REG_QWORD:
          if (dataSize >= 8) {
            CString text;
            text.Format(L"%llu", *reinterpret_cast<const ULONGLONG*>(data.data()));
            WriteProfileString(section, valueName, text);
          }
          break;
        default:
          break;
      }
    }
  }
  std::vector<WCHAR> subName(longestSubKey + 2);
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(subName.size());
    const LSTATUS status = RegEnumKeyExW(key, index, subName.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    const CString child(subName.data(), static_cast<int>(length));
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, child, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    // At the top the child's name is the section itself; further down it is appended, so B under A
    // becomes A\B.
    ImportMachineKey(sub, section.IsEmpty() ? child : section + L"\\" + child);
    RegCloseKey(sub);
  }
}
