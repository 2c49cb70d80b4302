/*
 * Polls a callback from a one-second timer while the dialog is modal, and ends the dialog with the
 * callback's first non-zero answer, or with IDNO once the time limit is used up.
 */
#include "dialogs/RedirectWaitDlg.h"

#include "platform/threads/sysinfoapi.h"

IMPLEMENT_DYNAMIC(CRedirectWaitDlg, CQMVThemeDialog)

BEGIN_MESSAGE_MAP(CRedirectWaitDlg, CQMVThemeDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CRedirectWaitDlg::CRedirectWaitDlg(std::function<int()> attempt, ULONGLONG timeLimit)
    : CQMVThemeDialog(IDD_REDIRECT_WAIT_DLG, nullptr), m_attempt(std::move(attempt)), m_timeLimit(timeLimit) {}

void CRedirectWaitDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeDialog::DoDataExchange(dx);
  ThemeChildControls(this, kThemeOrdinary);
}

BOOL CRedirectWaitDlg::OnInitDialog() {
  CQMVThemeDialog::OnInitDialog();
  EnableDarkFrame(this);
  m_start = GetTickCount64();
  m_timer = SetTimer(kAttemptTimer, 1000, nullptr);
  return TRUE;
}

void CRedirectWaitDlg::OnTimer(UINT_PTR id) {
  if (m_timer != 0 && id == m_timer) {
    const int answer = m_attempt ? m_attempt() : 0;
    if (answer != 0) {
      KillTimer(m_timer);
      m_timer = 0;
      EndDialog(answer);
      return;
    }
    // Looked at only after an attempt has answered 0, so even a limit of 0 allows one attempt, a
    // second or so after the dialog opens.
    if (GetTickCount64() - m_start >= m_timeLimit) {
      KillTimer(m_timer);
      m_timer = 0;
      EndDialog(IDNO);
      return;
    }
  }
  CQMVThemeDialog::OnTimer(id);
}
