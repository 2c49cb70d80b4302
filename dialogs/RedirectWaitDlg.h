// The wait shown at start-up while the command line is being handed to a
// running instance that does not answer: the hand-over is tried once a
// second until it succeeds, the user opens a window of their own, or the
// time allowed has passed.
#pragma once

#include <functional>

#include "theme/ThemeDialogs.h"

constexpr UINT IDD_REDIRECT_WAIT_DLG = 20079;

class CRedirectWaitDlg : public CQMVThemeDialog {
  DECLARE_DYNAMIC(CRedirectWaitDlg)
 public:
  // `attempt` answers 0 to keep waiting, else the dialog's result; `timeLimit`
  // is in milliseconds. DoModal: the attempt's first non-zero answer,
  // IDCANCEL when the user gave up waiting, IDNO when the time ran out.
  CRedirectWaitDlg(std::function<int()> attempt, ULONGLONG timeLimit);
  ~CRedirectWaitDlg() override = default;

  static constexpr UINT_PTR kAttemptTimer = 1;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

  std::function<int()> m_attempt;
  ULONGLONG m_timeLimit = 0;
  ULONGLONG m_start = 0;
  UINT_PTR m_timer = 0;
};
