// The capture settings inside the capture panel: the devices the main window
// opened (their video input through the crossbar or the Video for Windows
// dialogs, the audio input through the input mixer pins), the formats and
// encoders, what is previewed and recorded, the buffer counts and the output
// file with its container, and the Record button. The main window builds the
// capture graph from the choices kept here (CaptureChoices).
#pragma once

#include <map>
#include <vector>

#include "capture/CaptureChoices.h"
#include "capture/CaptureFormats.h"
#include "capture/EncoderList.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeStatic.h"
#include "theme/ThemeWidgets.h"

constexpr UINT IDD_CAPTURE_DIALOG = 10045;
constexpr UINT IDC_CAPTURE_VIDTYPE = 11000, IDC_CAPTURE_AUDTYPE = 11001, IDC_CAPTURE_AUDINPUT = 11002,
               IDC_CAPTURE_VIDINPUT = 11003, IDC_CAPTURE_VIDSIZE = 11004, IDC_CAPTURE_AUDFORMAT = 11005,
               IDC_CAPTURE_VIDENC = 11006, IDC_CAPTURE_AUDENC = 11007, IDC_CAPTURE_VIDENCTYPE = 11008,
               IDC_CAPTURE_VIDENCSIZE = 11009, IDC_CAPTURE_AUDENCFORMAT = 11010, IDC_CAPTURE_AUDENCTYPE = 11011,
               IDC_CAPTURE_FILEFORMAT = 11013, IDC_CAPTURE_WIDTH = 11060, IDC_CAPTURE_FPS = 11061,
               IDC_CAPTURE_HEIGHT = 11062, IDC_CAPTURE_FILENAME = 11063, IDC_CAPTURE_VIDBUFFERS = 11064,
               IDC_CAPTURE_AUDBUFFERS = 11065, IDC_CAPTURE_RECVIDEO = 11080, IDC_CAPTURE_PREVVIDEO = 11081,
               IDC_CAPTURE_RECAUDIO = 11082, IDC_CAPTURE_PREVAUDIO = 11083, IDC_CAPTURE_SEPAUDIO = 11084,
               IDC_CAPTURE_WIDTHSPIN = 11100, IDC_CAPTURE_HEIGHTSPIN = 11101, IDC_CAPTURE_SET = 11120,
               IDC_CAPTURE_RECORD = 11121, IDC_CAPTURE_BROWSE = 11122;

// What the dialog asks of the main window.
class ICaptureDialogHost {
 public:
  virtual ~ICaptureDialogHost() = default;
  // Rebuilds the graph behind the devices (previews 0, 1 or 2).
  virtual bool BuildCaptureRecordGraph(int videoPreview, bool videoRecord, int audioPreview, bool audioRecord) = 0;
  virtual bool IsRecording() const = 0;
  virtual void SetRecording(bool recording) = 0;
  // Whether a capture graph is open (the capture graph builder exists).
  virtual bool HasCaptureGraph() const = 0;
  // The graph's events, for the repaint event's handling while recording.
  virtual IMediaEventEx* CaptureGraphEvents() = 0;
  // A player command (887 Play, 890 Stop), sent at once.
  virtual void SendPlayerCommand(UINT id) = 0;
  virtual void ShowStatusText(const CString& text) = 0;
  // The position display has no duration any more.
  virtual void ClearDuration() = 0;
};

class CPlayerCaptureDialog : public CQMVThemeResizableDialog, public CaptureChoices {
 public:
  CPlayerCaptureDialog(ICaptureDialogHost* host, CWnd* panel);
  ~CPlayerCaptureDialog() override;

  // At the first capture open of this window: encoders listed and taken,
  // the stored values read, the output name settled, the containers listed.
  void LoadCaptureSettings();
  bool SettingsLoaded() const { return m_bSettingsLoaded; }

  // The devices the main window opened; an empty name and no interfaces let
  // them go.
  void SetVideoDevice(const CString& displayName, IAMStreamConfig* config, IAMCrossbar* crossbar, IAMTVTuner* tuner);
  void SetVideoDevice(const CString& displayName, IAMStreamConfig* config, IAMVfwCaptureDialogs* vfw);
  void SetAudioDevice(const CString& displayName, IAMStreamConfig* config,
                      const std::vector<ATL::CComPtr<IAMAudioInputMixer>>& inputs);
  void ReleaseVideoDevice();
  void ReleaseAudioDevice();
  void FillVideoInputs();
  void FillAudioInputs();
  // The tuner input is chosen on the crossbar.
  bool IsTunerInputSelected();
  bool SelectVideoInput(int pinIndex);
  bool SelectAudioInput(int pinIndex);
  IAMTVTuner* TvTuner() const { return m_pAMTuner; }
  // The Record button's start or stop.
  void OnRecord();

  // The stored values' members beside the choices.
  float m_vidfps = 0;
  int m_nVidBuffers = 0, m_nAudBuffers = 0;
  int m_fSepAudio = 0;
  int m_nFileFormat = 0;
  bool m_fOggMuxAvailable = false;
  CString m_file;
  UINT_PTR m_nRecordTimerID = 0;

  CQMVThemeComboBox m_vidinput, m_vidtype, m_vidsize, m_audinput, m_audtype, m_audformat;
  CQMVThemeComboBox m_vidcodec, m_vidcodectype, m_vidcodecsize, m_audcodec, m_audcodectype, m_audcodecformat;
  CQMVThemeComboBox m_fileformat;
  CQMVThemeFloatEdit m_vidfpsedit;
  CQMVThemeEdit m_vidhoredit, m_vidveredit, m_vidbufferedit, m_audbufferedit, m_fileedit;
  CQMVThemeSpinButtonCtrl m_vidhor, m_vidver;
  CQMVThemeRadioOrCheck m_recvidcheck, m_recaudcheck, m_prevvidcheck, m_prevaudcheck, m_sepaudiocheck;
  CQMVThemeButton m_vidsetres, m_openfile, m_recordbtn;

  CString m_VidDisplayName, m_AudDisplayName;
  CVidFormatArray m_vfa, m_vcfa;
  CAudFormatArray m_afa, m_acfa;
  CEncoderList m_vidEncoders, m_audEncoders;
  ATL::CComPtr<IMoniker> m_pVidEncMoniker, m_pAudEncMoniker;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnVideoInput();
  afx_msg void OnVideoType();
  afx_msg void OnVideoSize();
  afx_msg void OnAudioInput();
  afx_msg void OnAudioType();
  afx_msg void OnApply();
  afx_msg void OnRecordSwitch();
  afx_msg void OnPreviewSwitch();
  afx_msg void OnVideoEncoder();
  afx_msg void OnAudioEncoder();
  afx_msg void OnVideoEncoderType();
  afx_msg void OnAudioEncoderType();
  afx_msg void OnVideoEncoderSize();
  afx_msg void OnAudioEncoderFormat();
  afx_msg void OnBrowse();
  afx_msg void OnFileFormat();
  afx_msg void OnBuffers();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyFormats();
  void MembersIntoControls();
  void ShowCurrentVideoSize();
  void UpdateRecordButton();
  void RebuildPreview();
  void CreateMultiplexers();
  void SetControlsLocked(bool locked);
  void LockChildren(CWnd* parent, bool locked);
  void EnableEncoderLists();

  ICaptureDialogHost* m_host;
  CWnd* m_panel;
  bool m_bSettingsLoaded = false;
  bool m_bMovingIntoControls = false;
  ATL::CComPtr<IAMStreamConfig> m_pAMVSC, m_pAMASC;
  ATL::CComPtr<IAMCrossbar> m_pAMXB;
  ATL::CComPtr<IAMTVTuner> m_pAMTuner;
  ATL::CComPtr<IAMVfwCaptureDialogs> m_pAMVfwCD;
  std::vector<ATL::CComPtr<IAMAudioInputMixer>> m_pAMAIM;
  std::map<HWND, BOOL> m_wndenabledmap;
};
