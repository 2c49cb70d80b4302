// The "Playback::Capture" options page: which kind of capture device the
// player opens by default, the analogue video and audio devices and the
// country of the analogue TV standard, the digital TV tuner and receiver and
// the two channel-switching policies of the digital graph. Its lists are
// filled from the devices present when the page opens. The options sheet
// keeps it as a member it does not show.
#pragma once

#include <vector>

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"

class CPPageCapture : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageCapture)
 public:
  struct Country {
    long code;
    long standard;  // AnalogVideoStandard
    const wchar_t* name;
  };
  static const Country kCountries[203];
  // The standard's name ("PAL B"); empty for a value with none.
  static CString StandardName(long standard);

  CPPageCapture();
  ~CPPageCapture() override = default;

  CQMVThemeComboBox m_cbAnalogVideo, m_cbAnalogAudio, m_cbAnalogCountry, m_cbDigitalNetworkProvider, m_cbDigitalTuner,
      m_cbDigitalReceiver, m_cbRebuildFilterGraph, m_cbStopFilterGraph;
  int m_iDefaultDevice = 0;
  // The display name of each list entry, at the entry's index.
  std::vector<CString> m_vidnames, m_audnames, m_providernames, m_tunernames, m_receivernames;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void AlignControls() override;
  afx_msg void OnUpdateAnalog(CCmdUI* ui);
  afx_msg void OnUpdateDigital(CCmdUI* ui);
  afx_msg void OnUpdateDigitalReceiver(CCmdUI* ui);
  afx_msg void OnUpdateDigitalStopFilterGraph(CCmdUI* ui);
  afx_msg void OnSelChangeRebuildFilterGraph();
  afx_msg void OnSelChangeStopFilterGraph() { SetModified(); }
  // A list too narrow for its chosen entry shows the whole text below it.
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FindAnalogDevices();
  void FindDigitalDevices();
  void SaveFoundDevices();
  bool AnalogChosen();
};
