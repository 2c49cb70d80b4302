// The settings page of the player's own Direct3D 9 presenters (VMR-9
// renderless, EVR custom presenter, sync renderer): surfaces, resizer, EVR
// buffers, device reinitialisation, the shader cache, exclusive full screen,
// the mixer mode, the Direct3D 9 adapter and the sync renderer's modes, with
// a Reset that also returns the presenters' advanced options to their
// defaults. It is shown alone in a sheet of its own.
#pragma once

#include <vector>

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"

class CPPageVideoRenderer : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageVideoRenderer)
 public:
  CPPageVideoRenderer();
  ~CPPageVideoRenderer() override = default;

  // The renderer the page is opened for (the DSVidRen value: 6, 11 or 13);
  // -1 when the host gave none. Set before the page's window is made.
  int m_rendererKind = -1;

  CQMVThemeComboBox m_adapterCtrl, m_surfaceCtrl, m_resizerCtrl, m_evrBuffersCtrl;
  int m_iSurface = 2;
  int m_iResizer = 1;
  BOOL m_bMixerMode = TRUE;
  BOOL m_bFullscreen = FALSE;
  BOOL m_bResetDevice = FALSE;
  BOOL m_bCacheShaders = FALSE;
  CString m_evrBuffers = L"5";
  BOOL m_bSelectDevice = FALSE;
  int m_iAdapter = -1;
  BOOL m_bSyncVideo = FALSE;
  BOOL m_bSyncDisplay = FALSE;
  BOOL m_bSyncNearest = TRUE;
  int m_lineDelta = 0;
  int m_columnDelta = 0;
  double m_cycleDelta = 0.0012;
  double m_targetSyncOffset = 12.0;
  double m_controlLimit = 2.0;
  bool m_bResetRequested = false;
  // The device identifier of each entry of the adapter list.
  std::vector<CString> m_adapterIds;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnSurfaceChange();
  afx_msg void OnSelectDeviceClicked();
  afx_msg void OnFullscreenClicked();
  afx_msg void OnSyncVideoClicked();
  afx_msg void OnSyncDisplayClicked();
  afx_msg void OnSyncNearestClicked();
  afx_msg void OnResetClicked();
  afx_msg void OnUpdateSyncVideo(CCmdUI* ui);
  afx_msg void OnUpdateSyncDisplay(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void FillAdapters();
  void ShowSyncModes();
  void SetSurfaceToolTip(int surface);
  bool SyncGroupEnabled() const { return m_rendererKind == -1 || m_rendererKind == 13; }
};
