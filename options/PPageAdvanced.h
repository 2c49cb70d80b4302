// The "Advanced" options page: a two-column list of settings grouped under
// headings, each edited in place through the one editor below the list that
// fits its kind, with a button that restores its default. The rows hold
// working copies; the settings change only when the sheet applies. Rows that
// differ from their default are bold.
#pragma once

#include <map>
#include <memory>

#include "common/EventRouter.h"
#include "options/AdvancedSettings.h"
#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeWidgets.h"

class CAppSettings;

class CPPageAdvanced : public CQMVThemePPageBase, public CQMVThemeListCtrlCustomInterface {
  DECLARE_DYNAMIC(CPPageAdvanced)
 public:
  CPPageAdvanced();
  ~CPPageAdvanced() override = default;

  // After a move to a monitor of another DPI: the bold font again, the rows'
  // height measured again and the value column refitted.
  virtual void RefreshAfterDpiChange();

  // Row ids (the list items' data; -1 marks a heading).
  enum : int {
    kRecentFilesNumber = 0, kRememberPosForLongerThan = 1, kRememberPosForAudioFiles = 2,
    kRememberExternalPlaylistPos = 3, kRememberTrackSelection = 4, kFullscreenSeparateControls = 5,
    kCoverArtSizeLimit = 6, kBlockSubweave = 7, kBlockRDP = 8, kLoopFolderOnPlayNextFile = 9,
    kNextFileInFolderSortByDate = 10, kOSDTransparency = 11, kOSDBorder = 12, kUseYDL = 13, kYDLMaxHeight = 14,
    kYDLVideoFormat = 15, kYDLAudioFormat = 16, kYDLAudioOnly = 17, kYDLExePath = 18,
    kYDLCommandLineForDownloadOnly = 19, kYDLSubsPreference = 20, kUseAutomaticCaptions = 21,
    kSaveImagePosition = 22, kSaveImageCurrentTime = 23, kSnapshotSubtitles = 24, kSnapshotKeepVideoExtension = 25,
    kSecondarySubVerPos = 26, kAddLanguageCodeWhenSaveSubtitles = 27, kUseTitleInRecentFileList = 28,
    kMouseLeftUpDelay = 29, kLockNoPause = 30, kPreventDisplaySleep = 31, kReloadAfterLongPause = 32,
    kAllowInaccurateFastseek = 33, kStillVideoDuration = 34, kTimeRefreshInterval = 35,
    kRedirectOpenToAppendThreshold = 36, kDebugLogMask = 37, kFullscreenDelay = 38, kAutoDownloadScoreMovies = 39,
    kAutoDownloadScoreSeries = 40, kOpenRecordingPanelWhenOpeningDevice = 41, kAlwaysUseShortMenu = 42,
    kWin11NativeMenus = 43, kModernThemeStyle = 44, kUseFreetype = 45, kUseMediainfoLoadFileDuration = 46,
    kCaptureDeinterlace = 47, kPauseWhileDraggingSeekbar = 48, kConfirmFileDelete = 49, kUseLibassForSRT = 50,
    kShowVolumePercentage = 51, kStartupPreset = 52, kTimeOnSeekBarLeft = 53, kHistoryInAppData = 54,
    kHistoryExcludeFilter = 55, kHistoryMaxAgeDays = 56, kOpenSubtitlesApiKey = 57, kWebServerSecret = 58,
    kWebBrowseRoots = 59,
  };
  // What the list shows for a stored or typed secret.
  static constexpr const wchar_t* kMaskedSecret = L"********";

  // CQMVThemeListCtrlCustomInterface: headings get the heading colours.
  void GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                           bool& backgroundForSelection) override;
  void DoCustomPrePaint() override {}
  void GetCustomGridColors(int, COLORREF&, COLORREF&) override {}
  bool UseCustomGrid() override { return false; }

  CQMVThemePlayerListCtrl m_list;
  CQMVThemeComboBox m_comboBox;
  CQMVThemeSpinButtonCtrl m_spinButton;
  CQMVThemeDynamicEdit m_dynamicEdit;
  std::map<int, std::shared_ptr<SettingsBase>> m_hiddenOptions;
  int m_lastSelectedItem = -1;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnBnClickedDefault();
  afx_msg void OnUpdateDefault(CCmdUI* ui);
  afx_msg void OnNMDblclk(NMHDR* header, LRESULT* result);
  afx_msg void OnNMCustomdraw(NMHDR* header, LRESULT* result);
  afx_msg void OnLvnGetInfoTip(NMHDR* header, LRESULT* result);
  afx_msg void OnLvnItemchanged(NMHDR* header, LRESULT* result);
  afx_msg void OnBnClickedTrue();
  afx_msg void OnBnClickedFalse();
  afx_msg void OnCbnSelchange();
  afx_msg void OnEnChangeEdit();
  DECLARE_MESSAGE_MAP()

 private:
  void InitSettings(CAppSettings& s);
  void AddHeading(UINT textId);
  void AddRow(int id, std::shared_ptr<SettingsBase> row);
  CString ValueText(const SettingsBase& row) const;
  void FitValueColumn();
  void HideEditors();
  // Ends a change of the edited row: its text and boldness, the controls, the
  // sheet's Apply.
  void FinishChange(int item, const SettingsBase& row, bool markModified = true);
  bool EditedItemIsSelection() const;
  std::shared_ptr<SettingsBase> RowOfItem(int item) const;
  void SetBoolEditor(bool value);

  CFont m_fontBold;
  CString m_strTrue, m_strFalse;
  CRect m_editorRect;
  EventSubscriber m_events;
};
