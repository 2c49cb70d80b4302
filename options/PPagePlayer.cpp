/*
 * Moves the player-wide options between CAppSettings and the page, and puts them into effect on
 * Apply. Whether the settings live in an INI file is not read from CAppSettings but from the store
 * in use, and OnApply switches the store only when the check box disagrees with it. After storing
 * the values, OnApply passes them on to the tray icon, the frame's controls and the process
 * priority. The update handlers reread the page so that dependent boxes follow unsaved choices.
 * Several controls behave differently in the second edition, so each change here has two cases to
 * consider.
 */
#include "options/PPagePlayer.h"

#include <algorithm>

#include "app/Edition.h"
#include "app/FileAssociations.h"
#include "app/VendrakeApp.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/fs/fileapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/sysinfoapi.h"

IMPLEMENT_DYNAMIC(CPPagePlayer, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPagePlayer, CQMVThemePPageBase)
ON_UPDATE_COMMAND_UI(IDC_PLAYER_TITLE_TITLE, &CPPagePlayer::OnUpdateTitleBarTextTitle)
ON_UPDATE_COMMAND_UI(IDC_PLAYER_DVD_POS, &CPPagePlayer::OnUpdatePosition)
ON_UPDATE_COMMAND_UI(IDC_PLAYER_FILE_POS, &CPPagePlayer::OnUpdatePosition)
ON_UPDATE_COMMAND_UI(IDC_PLAYER_INI, &CPPagePlayer::OnUpdateSaveToIni)
END_MESSAGE_MAP()

namespace {

// These values are kept in the Priority setting as they are and handed to SetPriorityClass, so
// they must remain valid Windows priority classes.
constexpr DWORD kNormalPriority = 0x20;
constexpr DWORD kAboveNormalPriority = 0x8000;

// Whether the path opens for writing as it is (a file that exists, or a
// folder), the way the settings store would need it.
bool OpensForWriting(const CString& path, DWORD share) {
  // OPEN_EXISTING creates nothing, so the probe leaves no file behind, and
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. The caller's share mode
  // decides whether handles that others hold open make the probe fail.
  HANDLE handle = CreateFileW(path, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace

CPPagePlayer::CPPagePlayer() : CQMVThemePPageBase(IDD_PPAGEPLAYER, IDD_PPAGEPLAYER) {}

void CPPagePlayer::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_PLAYER_ICON_SAME, m_openIcon);
  DDX_Control(dx, IDC_PLAYER_ICON_NEW, m_newIcon);
  DDX_Radio(dx, IDC_PLAYER_SAME, m_iAllowMultipleInst);
  DDX_Radio(dx, IDC_PLAYER_TITLE_FULL, m_iTitleBarTextStyle);
  DDX_Check(dx, IDC_PLAYER_TITLE_TITLE, m_bTitleBarTextTitle);
  DDX_Check(dx, IDC_PLAYER_TRAY, m_bTrayIcon);
  DDX_Check(dx, IDC_PLAYER_INI, m_fUseIni);
  DDX_Check(dx, IDC_PLAYER_HIDE_CDROMS, m_fHideCDROMsSubMenu);
  DDX_Check(dx, IDC_PLAYER_PRIORITY, m_priority);
  DDX_Check(dx, IDC_PLAYER_COVERART, m_fEnableCoverArt);
  DDX_Check(dx, IDC_PLAYER_KEEP_HISTORY, m_fKeepHistory);
  DDX_Check(dx, IDC_PLAYER_PLAYLIST, m_fRememberPlaylistItems);
  DDX_Check(dx, IDC_PLAYER_FILE_POS, m_fRememberFilePos);
  DDX_Check(dx, IDC_PLAYER_DVD_POS, m_fRememberDVDPos);
  DDX_Check(dx, IDC_PLAYER_WINDOW_POS, m_fRememberWindowPos);
  DDX_Check(dx, IDC_PLAYER_WINDOW_SIZE, m_fRememberWindowSize);
  DDX_Check(dx, IDC_PLAYER_PNS_ZOOM, m_fSavePnSZoom);
}

// Members are filled first, then shown by UpdateData(FALSE). The enabling and hiding that follow
// depend on those members and on the edition.
BOOL CPPagePlayer::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  if (CAppSettings* s = AfxGetAppSettings()) {
    m_iAllowMultipleInst = s->AllowMultipleInstances ? 1 : 0;
    m_iTitleBarTextStyle = s->TitleBarTextStyle;
    m_bTitleBarTextTitle = s->TitleBarTextTitle;
    m_bTrayIcon = s->TrayIcon;
    m_fSavePnSZoom = s->bRememberZoomLevel;
    m_fRememberWindowPos = s->RememberWindowPos;
    m_fRememberWindowSize = s->RememberWindowSize;
    m_fKeepHistory = s->KeepHistory;
    m_fHideCDROMsSubMenu = s->HideCDROMsSubMenu;
    // The box knows two states, while the setting is a number: anything but the normal class shows
    // as checked, and applying a checked box stores the above-normal class.
    m_priority = static_cast<DWORD>(s->Priority) != kNormalPriority;
    m_fRememberDVDPos = s->RememberDVDPos;
    m_fRememberFilePos = s->RememberFilePos;
    m_fRememberPlaylistItems = s->RememberPlaylistItems;
    m_fEnableCoverArt = s->EnableCoverArt;
  }
  // Taken from the store in use, so the box shows where the settings really are; without an app
  // object it stays unchecked.
  if (CVendrakeApp* app = AfxGetVendrakeApp()) m_fUseIni = !app->m_mainStore.IsRegistry();
  UpdateData(FALSE);
  // Positions can be remembered only along with the history, so both boxes follow it.
  // OnUpdatePosition keeps them in step later.
  GetDlgItem(IDC_PLAYER_FILE_POS)->EnableWindow(m_fKeepHistory);
  GetDlgItem(IDC_PLAYER_DVD_POS)->EnableWindow(m_fKeepHistory);
  if (IsSecondEdition()) {
    // QMV-ZUreda keeps its settings in the registry: no store to choose; the
    // window's place and size and the Pan&Scan zoom are the user's to keep.
    GetDlgItem(IDC_PLAYER_INI)->ShowWindow(SW_HIDE);
    return TRUE;
  }
  GetDlgItem(IDC_PLAYER_WINDOW_POS)->EnableWindow(FALSE);
  GetDlgItem(IDC_PLAYER_WINDOW_SIZE)->EnableWindow(FALSE);
  GetDlgItem(IDC_PLAYER_PNS_ZOOM)->ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL CPPagePlayer::OnApply() {
  UpdateData(TRUE);
  CAppSettings* s = AfxGetAppSettings();
  if (s) {
    s->AllowMultipleInstances = m_iAllowMultipleInst != 0;
    s->TitleBarTextStyle = m_iTitleBarTextStyle;
    s->TitleBarTextTitle = m_bTitleBarTextTitle != FALSE;
    // Both stay remembered whatever the disabled boxes show; QMV-ZUreda's
    // boxes are enabled and say.
    s->RememberWindowPos = !IsSecondEdition() || m_fRememberWindowPos != FALSE;
    s->RememberWindowSize = !IsSecondEdition() || m_fRememberWindowSize != FALSE;
    s->TrayIcon = m_bTrayIcon != FALSE;
    s->bRememberZoomLevel = m_fSavePnSZoom != FALSE;
    s->KeepHistory = m_fKeepHistory != FALSE;
    s->HideCDROMsSubMenu = m_fHideCDROMsSubMenu != FALSE;
    s->Priority = static_cast<int>(m_priority ? kAboveNormalPriority : kNormalPriority);
    s->RememberDVDPos = m_fRememberDVDPos != FALSE;
    s->RememberFilePos = m_fRememberFilePos != FALSE;
    s->RememberPlaylistItems = m_fRememberPlaylistItems != FALSE;
    s->EnableCoverArt = m_fEnableCoverArt != FALSE;
    // Turning the history off also drops the entries collected so far, not just future ones.
    if (!s->KeepHistory) s->ClearRecentFiles();
    // Without a history the shell keeps no list of the files either.
    FileAssociations().SetNoRecentDocs(!s->KeepHistory, true);
  }
  // Equality means a mismatch here: box checked and store in the registry, or box clear and store
  // in a file. Only then are the settings moved, so an ordinary Apply leaves the location alone.
  // The second edition never moves them.
  if (CVendrakeApp* app = AfxGetVendrakeApp();
      app && !IsSecondEdition() && (m_fUseIni != FALSE) == app->m_mainStore.IsRegistry())
    app->ChangeSettingsLocation(m_fUseIni != FALSE);
  if (s) {
    OptionsFrameHooks& frame = GetOptionsFrameHooks();
    // The hooks are optional, so each is tested before the call.
    if (frame.showTrayIcon) frame.showTrayIcon(s->TrayIcon);
    if (frame.updateControlState) {
      frame.updateControlState(2);
      frame.updateControlState(4);
    }
    // Takes effect on the running process at once, without a restart.
    SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(s->Priority));
  }
  GetDlgItem(IDC_PLAYER_FILE_POS)->EnableWindow(m_fKeepHistory);
  GetDlgItem(IDC_PLAYER_DVD_POS)->EnableWindow(m_fKeepHistory);
  if (IsSecondEdition()) GetDlgItem(IDC_PLAYER_INI)->ShowWindow(SW_HIDE);
  return CQMVThemePPageBase::OnApply();
}

// UpdateData(TRUE) brings in the radio button as it stands now, so the box reacts before Apply. It
// is available for style 1 only.
void CPPagePlayer::OnUpdateTitleBarTextTitle(CCmdUI* ui) {
  UpdateData(TRUE);
  ui->Enable(m_iTitleBarTextStyle == 1);
}

void CPPagePlayer::OnUpdatePosition(CCmdUI* ui) {
  UpdateData(TRUE);
  ui->Enable(m_fKeepHistory);
}

// Probing the disk on each update would be costly, so the check runs at most once a second. A last
// tick of 0 means it has not run yet. With the last check at 5000, a call at 5600 returns early
// and one at 6000 checks again.
void CPPagePlayer::OnUpdateSaveToIni(CCmdUI* ui) {
  if (IsSecondEdition()) {
    ui->Enable(FALSE);
    return;
  }
  const ULONGLONG now = GetTickCount64();
  if (m_dwCheckIniLastTick != 0 && now - m_dwCheckIniLastTick < 1000) return;
  UpdateData(TRUE);
  CVendrakeApp* app = AfxGetVendrakeApp();
  const CString iniPath = app ? app->GetSettingsIniPath() : CString();
  if (!iniPath.IsEmpty() && !OpensForWriting(iniPath, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    // No settings file to write: it can be made only where its folder can be written.
    CString folder = iniPath;
    // Either kind of slash may end the folder part: C:\Apps\player.ini has its last one at index 7
    // and gives C:\Apps. Without a folder part the result is empty and the box is disabled.
    const int slash = std::max(folder.ReverseFind(L'\\'), folder.ReverseFind(L'/'));
    folder = slash > 0 ? folder.Left(slash) : CString();
    ui->Enable(!folder.IsEmpty() && OpensForWriting(folder, FILE_SHARE_READ | FILE_SHARE_WRITE));
  }
  // The clock is read again, so the pause counts from the end of the check, even if the disk was
  // slow.
  m_dwCheckIniLastTick = GetTickCount64();
}
