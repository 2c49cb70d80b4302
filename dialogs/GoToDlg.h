// "Go To...": a position to jump to, typed as a time or as a frame number
// with a frame rate. The main window shows it modally while media is loaded
// and seeks to the chosen position.
#pragma once

#include "platform/dshow/reftime.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeTabs.h"

constexpr UINT IDD_GOTO_DLG = 10016;
constexpr UINT IDC_GOTO_TIME = 11060;
constexpr UINT IDC_GOTO_FRAME = 11062;
constexpr UINT IDC_GOTO_TIME_GO = 12024;
constexpr UINT IDC_GOTO_FRAME_GO = 12025;
constexpr UINT IDS_GOTO_ERROR_PARSING_TIME = 41270;
constexpr UINT IDS_GOTO_ERROR_PARSING_TEXT = 41271;
constexpr UINT IDS_GOTO_ERROR_PARSING_FPS = 41272;
constexpr UINT IDS_GOTO_ERROR_INVALID_TIME = 41384;

class CGoToDlg : public CQMVThemeDialog {
  DECLARE_DYNAMIC(CGoToDlg)
 public:
  // Positions in 100-ns units; a frame rate of 0 means the caller has none
  // (the remembered "GoToFPS" is offered then).
  CGoToDlg(REFERENCE_TIME time = -1, REFERENCE_TIME duration = -1, double fps = 0, bool noFrames = false,
           CWnd* parent = nullptr);
  ~CGoToDlg() override = default;

  // In: the current position; after IDOK: the chosen one.
  REFERENCE_TIME m_time;
  REFERENCE_TIME m_duration;
  double m_fps;
  bool m_noFrames;
  CString m_timeText;
  CString m_frameText;
  CQMVThemeMaskedEdit m_timeEdit;

  BOOL PreTranslateMessage(MSG* message) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  afx_msg void OnGoTime();
  afx_msg void OnGoFrame();
  DECLARE_MESSAGE_MAP()
};
