// The main window's icon in the notification area: shown and removed as the
// TrayIcon setting says, put back when the desktop's task bar starts again,
// and its clicks; with it shown, minimising hides the window into it.
#include <algorithm>
#include <cwchar>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/shell/shellapi.h"
#include "platform/user/winuser.h"

namespace {

constexpr UINT kTrayIconId = 128;

NOTIFYICONDATAW TrayRecord(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kTrayIconId;
  return data;
}

}  // namespace

const UINT CMainFrame::s_trayNotifyMessage = ::RegisterWindowMessageW(L"MYWM_NOTIFYICON");
const UINT CMainFrame::s_taskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");

void CMainFrame::ShowTrayIcon(bool show) {
  NOTIFYICONDATAW data = TrayRecord(GetSafeHwnd());
  if (show) {
    if (m_trayIconShown) return;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = s_trayNotifyMessage;
    data.hIcon = static_cast<HICON>(
        ::LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kTrayIconId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (!data.hIcon) data.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    // The second player's tip names the player core.
    std::wcsncpy(data.szTip, CurrentEdition().serviceName, std::size(data.szTip) - 1);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return;
    data.uVersion = NOTIFYICON_VERSION_4;
    if (!::Shell_NotifyIconW(NIM_SETVERSION, &data)) {
      // Without version 4 the clicks would not read as this window expects.
      ::Shell_NotifyIconW(NIM_DELETE, &data);
      return;
    }
    m_trayIconShown = true;
    return;
  }
  if (!m_trayIconShown) return;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  m_trayIconShown = false;
  // A window hidden into the icon would have no way back.
  if (!m_bFrameClosing && (IsIconic() || !IsWindowVisible())) ShowWindow(SW_RESTORE);
}

LRESULT CMainFrame::OnTaskbarCreated(WPARAM, LPARAM) {
  // A task bar that kept the icon would refuse it again and leave it with
  // no way to remove it: the old one goes first.
  NOTIFYICONDATAW data = TrayRecord(GetSafeHwnd());
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  m_trayIconShown = false;
  const CAppSettings* s = AfxGetAppSettings();
  ShowTrayIcon(s && s->TrayIcon);
  return 0;
}

LRESULT CMainFrame::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(lParam) != kTrayIconId) return -1;
  switch (LOWORD(lParam)) {
    case WM_MOUSEMOVE: {
      NOTIFYICONDATAW data = TrayRecord(GetSafeHwnd());
      data.uFlags = NIF_TIP | NIF_SHOWTIP;
      CString title;
      GetWindowText(title);
      std::wcsncpy(data.szTip, title.Left(127).GetString(), 127);
      ::Shell_NotifyIconW(NIM_MODIFY, &data);
      break;
    }
    case WM_LBUTTONDOWN:
      if (IsIconic() || !IsWindowVisible()) {
        ShowWindow(SW_RESTORE);
        CreateThumbnailToolbar();
      }
      MoveVideoWindow();
      SetForegroundWindow();
      break;
    case WM_LBUTTONDBLCLK:
      PostMessage(WM_COMMAND, ID_FILE_OPENMEDIA);
      break;
    case WM_MBUTTONDOWN:
      SendMessage(WM_COMMAND, ID_PLAY_PLAYPAUSE);
      break;
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN: {
      // The player's whole menu at the icon, the window in front so that a
      // click elsewhere closes it.
      CMenu* popup = m_fullPopupMenu.GetSubMenu(0);
      if (!popup) break;
      SetForegroundWindow();
      const CAppSettings* s = AfxGetAppSettings();
      const bool fullscreenWnd = m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd();
      const HWND owner =
          fullscreenWnd && s && s->m_rendererSettings.VMRFullscreenGUISupport ? m_pFullscreenWnd->GetSafeHwnd() : GetSafeHwnd();
      const int x = static_cast<short>(LOWORD(wParam)), y = static_cast<short>(HIWORD(wParam));
      ::TrackPopupMenu(popup->GetSafeHmenu(), TPM_NOANIMATION | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
      PostMessage(WM_NULL);
      break;
    }
    default:
      break;
  }
  return 0;
}

// ------------------------------------------------------------ media keys, hot keys, screen saver

namespace {

// The commands of every binding whose application command is `code`.
std::vector<WORD> CommandsBoundTo(UINT code) {
  std::vector<WORD> commands;
  const CAppSettings* s = AfxGetAppSettings();
  if (!s || code == 0) return commands;
  for (const wmcmd& binding : s->wmcmds)
    if (binding.appCommand == code) commands.push_back(binding.cmd);
  return commands;
}

}  // namespace

LRESULT CMainFrame::OnAppCommandMessage(WPARAM, LPARAM lParam) {
  const UINT command = static_cast<UINT>(GET_APPCOMMAND_LPARAM(lParam));
  const UINT device = GET_DEVICE_LPARAM(lParam);
  // An OEM device's codes are its own, except the media ones.
  const bool media = command >= APPCOMMAND_MEDIA_PLAY && command <= APPCOMMAND_MEDIA_CHANNEL_DOWN;
  if ((command != 0 && device != FAPPCOMMAND_OEM) || media) {
    bool posted = false;
    for (WORD id : CommandsBoundTo(command))
      if (PostMessage(WM_COMMAND, id)) posted = true;
    if (posted) return TRUE;
  }
  return Default();
}

LRESULT CMainFrame::OnHotKeyMessage(WPARAM wParam, LPARAM) {
  const UINT id = static_cast<UINT>(wParam);
  if (id == 0) return 0;
  const CAppSettings* s = AfxGetAppSettings();
  // Another program's window in front: only when the user wants the keys
  // everywhere.
  if (::GetActiveWindow() != GetSafeHwnd() && !(s && s->UseGlobalMedia)) return 0;
  LRESULT answer = 0;
  for (WORD command : CommandsBoundTo(id))
    if (SendMessage(WM_COMMAND, command) == 1) answer = 1;
  return answer;
}

LRESULT CMainFrame::OnRawInputMessage(WPARAM wParam, LPARAM lParam) {
  // The remote controls' buttons the key-bindings page names.
  static constexpr UINT kRemoteCodes[] = {0x10024, 0x10025, 0x10046, 0x10047, 0x10048, 0x10049, 0x1004A,
                                          0x1004B, 0x1004C, 0x1004D, 0x1005B, 0x1005C, 0x1005D, 0x1005E,
                                          0x10080, 0x10081, 0x10082, 0x1008D, 0x100B5, 0x100B6, 0x10209};
  CVendrakeApp* app = AfxGetVendrakeApp();
  const CAppSettings* s = AfxGetAppSettings();
  const UINT code = app ? app->RemoteCodeOfRawInput(wParam, reinterpret_cast<HRAWINPUT>(lParam)) : 0;
  if (s && std::find(std::begin(kRemoteCodes), std::end(kRemoteCodes), code) != std::end(kRemoteCodes))
    if (const WORD command = CommandOfRemoteCode(s->wmcmds, code)) SendMessage(WM_COMMAND, command);
  // The system frees the packet.
  return Default();
}

bool CMainFrame::KeepsScreenOn() const {
  if (m_fAudioOnly || m_afterPlaybackActionRun || GetLoadState() != MediaLoadState::Loaded) return false;
  return GetMediaState() == State_Running;
}
