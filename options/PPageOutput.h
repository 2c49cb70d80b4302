// The "Playback::Output" options page: the video renderer (fixed to the
// Enhanced Video Renderer with the player's presenter), the audio renderer
// (the player's own in WASAPI shared or exclusive mode, or a DirectSound
// device of the system) and the subtitle renderers that work with the video
// renderer. A change of video renderer suits LAV Video's hardware decoding
// to it.
#pragma once

#include <functional>
#include <vector>

#include "dialogs/GpuDecoderCaps.h"
#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"

class CPPageOutput : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageOutput)
 public:
  CPPageOutput();
  ~CPPageOutput() override;

  std::vector<CString> audioRendererNames;
  HICON supportedIcon = nullptr, unsupportedIcon = nullptr, partialIcon = nullptr;
  CQMVThemeComboBox m_videoRendererCtrl, m_audioRendererCtrl, m_subtitleRendererCtrl;
  CStatic m_statusIcon;
  int videoRendererId = 0;
  int audioRendererIndex = 0;
  int wasapiSharedIndex = -1;
  int wasapiExclusiveIndex = -1;
  int subtitleRendererId = 0;
  // How the adapter is probed when D3D11 decoding is asked for.
  std::function<GpuDecoderCaps()> m_probeGpu = [] { return ProbeGpuDecoderCaps(true); };

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnVideoRendererChange();
  afx_msg void OnAudioRendererChange();
  afx_msg void OnSubtitleRendererChange();
  afx_msg void OnUpdateVideoRendererSettings(CCmdUI* ui);
  afx_msg void OnUpdateAudioRendererSettings(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // The renderer's description, status and subtitle choices.
  void ShowVideoRenderer();
  void UpdateVideoRendererStatus();
  void UpdateSubtitleRendererList();
  void PlaceSettingsButton(UINT button, UINT box);
  void AdjustHardwareDecoding();
  void SetToolText(UINT control, const CString& text);
};
