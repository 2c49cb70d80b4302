// "About QMV-SENQ": the program, its maker, the build, the LAV Filters it
// loads and the operating system, and a build report for support requests
// copied to the clipboard.
#pragma once

#include "platform/modules/osversion.h"
#include "theme/ThemeDialogs.h"

constexpr UINT IDD_ABOUTBOX = 10019;
constexpr UINT IDC_ABOUT_ICON = 128;
constexpr UINT IDC_ABOUT_NAME = 11260;
constexpr UINT IDC_ABOUT_COMPANY = 22056;
constexpr UINT IDC_ABOUT_HOMEPAGE = 22018;
constexpr UINT IDC_ABOUT_VERSION = 22011;
constexpr UINT IDC_ABOUT_BUILD_DATE = 11261;
constexpr UINT IDC_ABOUT_LAV_LABEL = 11264;
constexpr UINT IDC_ABOUT_LAV_VERSION = 22016;
constexpr UINT IDC_ABOUT_OS_NAME = 11262;
constexpr UINT IDC_ABOUT_OS_VERSION = 11263;
constexpr UINT IDC_ABOUT_COPY = 11120;

// The system's name ("Windows 11 (Build 24H2)", "Windows Server 2019", ...)
// and its version line ("10.0.26100 (64-bit)").
CString OperatingSystemName(const RTL_OSVERSIONINFOEXW& version);
CString OperatingSystemVersion(const RTL_OSVERSIONINFOEXW& version);

// The second edition's "ZUreda SDK version": the version of the ZUreda
// libraries its source filter is built with, which its program gives.
void SetZUredaSdkVersion(const CString& text);

// The edition's home page, as the About box links to it.
LPCWSTR ProgramHomepage();

class CAboutDlg : public CQMVThemeDialog {
  DECLARE_DYNAMIC(CAboutDlg)
 public:
  CAboutDlg();
  ~CAboutDlg() override;

  // The report "Copy to clipboard" puts there.
  CString BuildReport() const;

  CString m_appName, m_company, m_homepage, m_version, m_buildDate, m_lavLabel, m_lavVersion, m_osName, m_osVersion;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnHomepage(NMHDR* header, LRESULT* result);
  afx_msg void OnCopyToClipboard();
  DECLARE_MESSAGE_MAP()

  CStatic m_icon;
  HICON m_hIcon = nullptr;
};
