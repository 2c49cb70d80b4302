// "Tuner scan": the frequency range and tuning values of a channel scan, the
// scan's progress and signal figures, the channels it finds (ordered by
// their numbers), and their saving into the stored channel list.
#pragma once

#include "capture/TunerScan.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeListCtrl.h"

constexpr UINT IDD_TUNER_SCAN = 20002;
constexpr UINT IDC_SCAN_QUALITY = 22019;
constexpr UINT IDC_SCAN_PROGRESS = 22020;
constexpr UINT IDC_SCAN_FREQ_START = 22021;
constexpr UINT IDC_SCAN_BANDWIDTH = 22022;
constexpr UINT IDC_SCAN_FREQ_END = 22023;
constexpr UINT IDC_SCAN_CHANNELS = 22024;
constexpr UINT IDC_SCAN_START = 22025;
constexpr UINT IDC_SCAN_SYMBOL_RATE = 22026;
constexpr UINT IDC_SCAN_SAVE = 22030;
constexpr UINT IDC_SCAN_STRENGTH = 22031;
constexpr UINT IDC_SCAN_USE_OFFSET = 22048;
constexpr UINT IDC_SCAN_OFFSET = 22049;
constexpr UINT IDC_SCAN_IGNORE_ENCRYPTED = 22050;

// What the dialog asks of the main window.
class ITunerScanHost {
 public:
  virtual ~ITunerScanHost() = default;
  // Runs the scan on the graph thread; the host owns the request.
  virtual void StartTunerScan(std::unique_ptr<TunerScanRequest> request) = 0;
  virtual void SetChannel(int index) = 0;
  virtual void RequestScanStop() = 0;
};

class CTunerScanDlg : public CQMVThemeDialog {
 public:
  // The exchanged values start from the settings.
  explicit CTunerScanDlg(ITunerScanHost* host, CWnd* parent = nullptr);

  UINT m_ulFrequencyStart = 0;
  UINT m_ulFrequencyEnd = 0;
  UINT m_ulBandwidth = 0;
  UINT m_ulSymbolRate = 0;
  int m_lOffset = 0;
  BOOL m_bUseOffset = FALSE;
  BOOL m_bIgnoreEncryptedChannels = FALSE;
  bool m_bInProgress = false;

  CQMVThemePlayerListCtrl m_ChannelList;

  void SetScanState(bool scanning);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnClickedStart();
  afx_msg void OnClickedSave();
  afx_msg void OnClickedCancel();
  afx_msg void OnClickedUseOffset();
  afx_msg LRESULT OnScanProgress(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnScanDone(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSignalStats(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnChannelFound(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  ITunerScanHost* m_host;
};
