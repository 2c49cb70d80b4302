#include "online/SubtitlesWindowHost.h"

#include "platform/user/winuser.h"

namespace qmv::online {

LRESULT CWindowSubtitlesHost::SendToDialog(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_dialog && IsWindow(m_dialog) ? SendMessageW(m_dialog, message, wParam, lParam) : 0;
}

LRESULT CWindowSubtitlesHost::LoadDownloadedSubtitle(DownloadedSubtitle& file, WPARAM activate) {
  return m_main && IsWindow(m_main)
             ? SendMessageW(m_main, WM_LOAD_DOWNLOADED_SUBTITLE, activate, reinterpret_cast<LPARAM>(&file))
             : 0;
}

void CWindowSubtitlesHost::ProcessSentMessages(DWORD milliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_SENDMESSAGE);
  // Peeking delivers the messages other threads sent; nothing posted is taken.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

}  // namespace qmv::online
