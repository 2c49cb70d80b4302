// The "Player::Web Interface" options page: whether the web remote control
// listens and on which port, compression, loopback-only access, preview,
// debug output, a folder to serve pages from with its default pages, CGI
// handlers, writing the built-in pages out, and a link to the root page.
// Apply starts, restarts or stops the main window's server.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeWidgets.h"

class CPPageWebServer : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageWebServer)
 public:
  CPPageWebServer();
  ~CPPageWebServer() override = default;

  // The root page's address at the port.
  static CString RootAddress(int port);

  BOOL m_fEnableWebServer = FALSE;
  int m_nWebServerPort = 13579;
  BOOL m_fWebServerUseCompression = TRUE;
  BOOL m_fWebServerLocalhostOnly = TRUE;
  BOOL m_bWebUIEnablePreview = FALSE;
  BOOL m_fWebServerPrintDebugInfo = FALSE;
  BOOL m_fWebRoot = FALSE;
  CString m_WebRoot;
  CString m_WebServerCGI;
  CString m_WebDefIndex;
  CQMVThemeStaticLink m_launch;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* message) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnEnChangePort();
  afx_msg void OnBnClickedBrowse();
  afx_msg void OnBnClickedDeploy();
  afx_msg void OnBnClickedPreview();
  afx_msg void OnBnClickedLocalhostOnly();
  afx_msg void OnUpdateBrowse(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CString WebRootSetting() const;
  bool m_initialised = false;
};
