// The "Open" dialog: the address of a file or stream, an optional dub file
// played with it, and whether the entry only joins the playlist. The main
// window keeps one for the whole run and opens or appends what it returns.
#pragma once

#include <vector>

#include "theme/DpiDialog.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeStatic.h"

constexpr UINT IDD_OPEN_DLG = 10000;
constexpr UINT IDC_OPEN_ICON = 128;
constexpr UINT IDC_OPEN_COMBO = 11000;
constexpr UINT IDC_OPEN_DUB_COMBO = 11001;
constexpr UINT IDC_OPEN_APPEND = 11080;
constexpr UINT IDC_OPEN_BROWSE = 11120;
constexpr UINT IDC_OPEN_DUB_BROWSE = 11121;
constexpr UINT IDC_OPEN_DUB_LABEL = 11260;
constexpr UINT IDR_MAINFRAME_ICON = 128;

class COpenDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(COpenDlg)
 public:
  explicit COpenDlg(CWnd* parent = nullptr);
  ~COpenDlg() override = default;

  // After IDOK: the typed address and dub file, or the paths chosen with
  // Browse...; whether to append only; whether the list came from a choice
  // of several files or of a folder.
  const std::vector<CString>& GetFileNames() const { return m_fileNames; }
  BOOL GetAppendToPlaylist() const { return m_bAppendToPlaylist; }
  bool HasMultipleFiles() const { return m_bMultipleFiles; }

  UINT GetDialogTemplateId() const override { return IDD_OPEN_DLG; }
  TrackSizeFactors GetTrackSizeFactors() const override;
  void OnDpiLayoutChanged() override { InitLayout(); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void InitLayout();
  bool ReadTexts();

  afx_msg void OnBrowseFile();
  afx_msg void OnBrowseDubFile();
  afx_msg void OnOk();
  afx_msg void OnUpdateDub(CCmdUI* ui);
  afx_msg void OnUpdateOk(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

  CStatic m_icon;
  CQMVThemeComboBox m_openBox;
  CString m_openText;
  CQMVThemeComboBox m_dubBox;
  CString m_dubText;
  CQMVThemeStatic m_dubLabel;
  BOOL m_bAppendToPlaylist = FALSE;
  bool m_bMultipleFiles = false;
  std::vector<CString> m_fileNames;
};
