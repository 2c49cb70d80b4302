// CVendrakeApp: the one application object of qmv-senq. It owns the settings
// model, the two profile stores and the colour-control ranges, routes every
// profile read and write of the player, keeps the settings' location
// (registry or INI file) and flushes pending settings when the UI goes idle.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/ProfileStore.h"
#include "app/RemoteControl.h"
#include "platform/mfc/afxwin.h"

// One colour control in player units.
struct ColorControlRange {
  DWORD flag;
  int minimum;
  int maximum;
  int defaultValue;
  int step;
};

// A renderer's range as VMR-9 reports it.
struct Vmr9ColorRange {
  DWORD size = 24;
  DWORD flag = 0;
  float minimum = 0, maximum = 0, defaultValue = 0, step = 0;
};

// A 16.16 fixed-point value as EVR (DXVA2) reports it.
struct Fixed32 {
  WORD fraction = 0;
  SHORT value = 0;
};
struct EvrColorRange {
  Fixed32 minimum, maximum, defaultValue, step;
};

class CVendrakeApp : public CWinApp {
 public:
  // Makes `edition` the process's edition before anything of the object is
  // made: the profile store opens that edition's settings.
  explicit CVendrakeApp(const Edition& edition = MainEdition());
  ~CVendrakeApp() override;

  BOOL InitInstance() override;
  BOOL OnIdle(LONG count) override;
  // Waits alertably, so that calls other threads queue to the UI thread run
  // between messages; TRUE without a message when such a call ran.
  BOOL PumpMessage() override;
  // A mouse move restarts idle processing at most once per 100 ms.
  BOOL IsIdleMessage(MSG* msg) override;
  int ExitInstance() override;
  int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId) override;
  // Windows shuts down or the user logs off: nothing is left open here that
  // the main window would have to close first.
  BOOL SaveAllModified() override;
  // Starts a program with the "runas" verb and waits for its end (the
  // file-association options page).
  void RunElevated(LPCWSTR program, LPCWSTR parameters);
  // HKCU\Software\QMV-BE Filters\QMV Video Renderer "UseD3D11"; true when written.
  bool SetOutsideVideoRendererD3D11(DWORD value);

  // The profile functions every part of the player uses.
  UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) override;
  BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) override;
  CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr) override;
  BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) override;
  BOOL GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes) override;
  BOOL WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes) override;
  ProfileStore& StoreForSection(LPCWSTR section);
  std::vector<CString> GetProfileSubsections(LPCWSTR section);
  virtual DWORD DeleteProfileSubsection(LPCWSTR section, LPCWSTR subsection);

  // Where the player keeps its files and its settings.
  bool GetSettingsFolder(CString& folder);
  CString GetSettingsIniPath() const;
  CString GetHistoryStorePath();
  void SplitHistoryFromProfile();
  // The options page's switch between the registry and the INI file; asks
  // (through `keepRegistryCopy`) whether a registry copy stays when moving
  // to the INI file.
  bool ChangeSettingsLocation(bool toIni);
  bool SwitchToRegistry();
  // The machine-wide reset and import under HKLM\Software\QMV-SENQ.
  void ApplyMachineSettings();
  void ImportMachineKey(HKEY key, const CString& section);

  // Saves the settings, then exports them: a registry script of the key (or
  // of one section) in registry mode; in INI mode a .zip of the INI files for
  // a full export, else a copy of the INI file.
  bool ExportSettings(const CString& target, const CString& section);
  bool ExportSettingsZip(const CString& target);

  // Start-up's hooks: keeps ntdll.dll for the section-mapping hook, installs
  // the player's own replacements and then the filter-mapper hooks that let
  // outside filter libraries register into the player instead of the system.
  void InstallHooks();

  // The process's I/O priority raised to high, when ntdll offers the call and
  // the privilege to raise priorities can be enabled.
  void RaiseIoPriority();

  // Reads the media history and hands the file it remembers last to the
  // playlist panel's start-up restore.
  void RestorePlaylist();

  // The shell's two drop-target class objects for the main window (play, add
  // to the playlist); a registration that fails leaves its cookie 0. Revoking
  // takes back those registered.
  void RegisterShellDropTargets();
  void RevokeShellDropTargets();

  // Single instance and hand-over.
  void ReadCommandLineArgs();
  HWND FindRunningInstanceWindow();
  bool SendCommandLine(HWND window);
  // 0: handed over, end this process; 1: start normally; 2: give up and end.
  int RedirectToRunningInstance();
  // The wait while a running instance does not answer: runs `check` once a
  // second (0: not handed over yet) for up to `limit` ms and gives its first
  // other answer, 2 when the user opens a window of their own, or 7 when the
  // time ran out. Set by the player, whose wait dialog sits above the
  // application core; unset, the wait is quiet.
  using RunningInstanceWait = std::function<int(const std::function<int()>& check, ULONGLONG limit)>;
  RunningInstanceWait m_waitForRunningInstance;
  // Takes the instance mutex and hands the command line over when another
  // instance runs; false, with `endStartup` set, when this start ends here.
  bool ApplySingleInstanceRule(bool* endStartup);
  // The start-up switches that do one job and end the process (help, close
  // without files, the association switches, the LAV filters' pages; a
  // /reset the user cancels):
  // true when start-up ends here. A /reset done goes on.
  bool RunOneJobSwitches();
  bool ResetSettings();
  // /regvid, /regaud, /regpl, /unregall and /iconsassoc; true when one ran.
  bool RunAssociationSwitches(ULONGLONG flags);
  // The command-line help: the arguments when one was not understood.
  void ShowCommandLineHelp();
  // Shows the help dialog with the arguments not understood (empty for
  // none); false when it was not shown to anyone. Set by the player, whose
  // dialogs sit above the application core.
  std::function<bool(const CString& unrecognized)> m_commandLineHelp;

  // Writes "QMV-SENQ: <text>" to standard error and makes the exit code 1.
  void WriteToConsole(LPCWSTR text);
  // Raw input of remote-control receivers and the media keys as global hot
  // keys, for the main window.
  void RegisterInputDevices();
  // The command a raw-input packet stands for (through the current decoder
  // and the bindings' app commands); 0 for none.
  WORD CommandOfRawInput(WPARAM inputCode, HRAWINPUT input);
  // The remote-control code a raw-input packet stands for; 0 for none.
  UINT RemoteCodeOfRawInput(WPARAM inputCode, HRAWINPUT input);
  // Converts a renderer's colour ranges into the player's.
  void UpdateColorControlRanges(bool fromEvr);
  // A new store in INI mode on the given file.
  static std::unique_ptr<ProfileStore> CreateIniProfileStore(LPCWSTR path);

  // Answers the "keep a copy in the registry" question of the switch to the
  // INI file; the default asks the user with a message box.
  using KeepRegistryQuestion = bool (*)();
  KeepRegistryQuestion m_askKeepRegistryCopy = nullptr;

  // How the program is started again for a reset at exit; the shell's
  // ShellExecuteW unless a test watches the call.
  using ProgramStarter = HINSTANCE (*)(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                       INT show);
  ProgramStarter m_startProgram = nullptr;

  // ntdll.dll, for the section-mapping hook the graph manager installs.
  HMODULE m_hNtDll = nullptr;
  std::vector<CString> m_cmdLine;
  HANDLE m_hInstanceMutex = nullptr;
  int m_historyLocation = -1;
  ProfileStore m_mainStore;
  std::unique_ptr<ProfileStore> m_pHistoryStore;
  bool m_bConsoleMessages = false;
  DWORD m_shellDropCookies[2] = {};
  bool m_bIdleMouseHeld = false;
  bool m_bClosing = false;
  int m_exitCode = 0;
  bool m_bResetOnExit = false;
  ColorControlRange m_colorControl[4];
  Vmr9ColorRange m_vmr9ColorControl[4];
  EvrColorRange m_evrColorControl[4];
  std::unique_ptr<CAppSettings> m_pSettings;
  RemoteCodeDecoder m_pfnGetRemoteControlCode = &GetGenericRemoteCode;
  // Takes hand-overs until the player's main window exists.
  std::unique_ptr<class CHandOverWindow> m_pHandOverWindow;
  CWnd m_handOverWnd;  // the framework's view of it, as the main window

 protected:
  // Makes the main window (m_pMainWnd); the default is a hidden window of
  // the main window's class that only takes hand-overs.
  virtual bool CreateMainWindow();

 private:
  void InstallStores();
  // Registry mode: "ExePath" of the edition's key names this program. On
  // the second edition's first start it copies the legacy key first.
  void StoreExePath();
  // The second edition's per-user key can be opened (made when missing);
  // false, after telling the user, when it cannot.
  bool CheckUserKey();
  bool m_bOleInitialised = false;
};

// The application object when it is a CVendrakeApp.
CVendrakeApp* AfxGetVendrakeApp();
// Its settings; null before they exist.
CAppSettings* AfxGetAppSettings();
// The edition's per-user folder: "%APPDATA%\QMV-SENQ" (not created), or
// "%APPDATA%\QMV-ZUreda", made with its parents when missing; false when the
// shell has no such folder or it cannot be made.
bool GetAppDataFolder(CString& folder);
