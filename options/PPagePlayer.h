// The "Player::General" options page: one player or one per file, the title
// bar text, the tray icon, where the settings live (INI file or registry),
// the "Open Disc" menu, the process priority, cover art and the history.
#pragma once

#include "options/PPageBase.h"

class CPPagePlayer : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPagePlayer)
 public:
  CPPagePlayer();
  ~CPPagePlayer() override = default;

  int m_iAllowMultipleInst = 0;
  int m_iTitleBarTextStyle = 0;
  BOOL m_bTitleBarTextTitle = FALSE;
  BOOL m_bTrayIcon = FALSE;
  BOOL m_fUseIni = FALSE;
  BOOL m_fHideCDROMsSubMenu = FALSE;
  BOOL m_priority = FALSE;
  BOOL m_fEnableCoverArt = TRUE;
  BOOL m_fKeepHistory = FALSE;
  BOOL m_fRememberPlaylistItems = TRUE;
  BOOL m_fRememberFilePos = FALSE;
  BOOL m_fRememberDVDPos = FALSE;
  BOOL m_fRememberWindowPos = FALSE;
  BOOL m_fRememberWindowSize = FALSE;
  BOOL m_fSavePnSZoom = FALSE;
  // When the settings file's writability was last checked (tick count, ms).
  ULONGLONG m_dwCheckIniLastTick = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnUpdateTitleBarTextTitle(CCmdUI* ui);
  afx_msg void OnUpdatePosition(CCmdUI* ui);
  afx_msg void OnUpdateSaveToIni(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CStatic m_openIcon, m_newIcon;
};
