// The "Playback::Cinema output" options page: a second display on which the
// video plays in full screen while the main window stays where it is, and
// optionally a receiver to play the sound. Cinema output is refused without
// a display other than the main window's. The options sheet keeps it as a
// member it does not show.
#pragma once

#include <utility>
#include <vector>

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"

class CPPageCinema : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageCinema)
 public:
  using Choice = std::pair<CString, CString>;

  CPPageCinema();
  ~CPPageCinema() override = default;

  BOOL m_bEnabled = FALSE;
  BOOL m_bExclusiveAudio = FALSE;
  CQMVThemeComboBox m_displayCtrl, m_audioCtrl;
  // Index-aligned with the lists' entries: (device name, adapter
  // description) and (endpoint identifier, friendly name).
  std::vector<Choice> m_displays, m_audioDevices;

 protected:
  // The active audio render endpoints: (identifier, friendly name).
  virtual std::vector<Choice> AudioEndpoints();

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  DECLARE_MESSAGE_MAP()
};
