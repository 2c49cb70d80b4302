// The open of a device in the main window: command 802, playlist entries
// that name devices, and the graph-thread branch that picks the capture or
// the tuner half by the DefaultCapture setting.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/CaptureChoices.h"
#include "capture/PlayerCaptureBar.h"
#include "graph/FGManagerCustom.h"
#include "mainwindow/MainFrm.h"
#include "playback/FramePlaylist.h"
#include "playback/OpenFailure.h"

namespace {

// Only the value 1 means the tuner; other values, and missing settings, mean capture. The setting
// is read afresh at each call, so the graph manager, the result kind and the built graph match
// only while it stays the same throughout an open.
bool TunerIsDefault() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings && settings->DefaultCapture == 1;
}

// The settings' names of a device that was never chosen.
bool NoCaptureDeviceChosen(const CAppSettings& settings) {
  // Both names must be unset. One chosen device, video or audio, is enough to go on with the open.
  return settings.VidDispName == L"dummy" && settings.AudDispName == L"dummy";
}

}  // namespace

// Defined here because delete needs the complete type, which lets the header get by with a
// declaration.
void CMainFrame::CaptureChoicesDelete::operator()(CaptureChoices* choices) const { delete choices; }

std::unique_ptr<OpenDeviceData> CMainFrame::MakeDeviceRequest(const FramePlaylistEntry& entry) {
  auto request = std::make_unique<OpenDeviceData>();
  // Slot 0 is the video device and slot 1 the audio device, as in OnFileOpenDevice. Further names
  // are ignored, and an entry with fewer leaves the remaining slots empty.
  for (size_t i = 0; i < 2 && i < entry.fileNames.size(); ++i) request->deviceNames[i] = entry.fileNames[i];
  request->videoInput = entry.videoInput;
  request->videoChannel = entry.videoChannel;
  request->audioInput = entry.audioInput;
  return request;
}

void CMainFrame::OnFileOpenDevice() {
  const MediaLoadState state = GetLoadState();
  // While another open or a close is under way the command is ignored.
  if (state != MediaLoadState::Closed && state != MediaLoadState::Loaded) return;
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  // Nothing chosen yet: the user is shown where devices are chosen.
  if (!TunerIsDefault() && NoCaptureDeviceChosen(*settings)) {
    ShowOptionsSheet(10054);
    return;
  }
  // For the tuner the request goes out without device names.
  auto request = std::make_unique<OpenDeviceData>();
  if (!TunerIsDefault()) {
    request->deviceNames[0] = settings->VidDispName;
    request->deviceNames[1] = settings->AudDispName;
  }
  // Closing waits until the request is complete, so the early returns above leave the current film
  // playing. If closing fails, the request is freed here.
  if (!CloseMediaBeforeOpen()) return;
  OpenMediaOrPostpone(std::move(request));
}

// Returns true for the two commands it owns and false for others, which the caller can then route
// further.
bool CMainFrame::DeviceCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo, BOOL* result) {
  if (nID == kCapturePanelCommand) {
    // With pHandlerInfo set, MFC is only asking whether a handler exists, so the command must not
    // run.
    if (!pHandlerInfo && nCode == static_cast<int>(CN_COMMAND)) OnViewCaptureBar();
    if (!pHandlerInfo && nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra)
      static_cast<CCmdUI*>(pExtra)->SetCheck(m_pCaptureBar && m_pCaptureBar->GetSafeHwnd() &&
                                             m_pCaptureBar->IsWindowVisible());
    *result = TRUE;
    return true;
  }
  if (nID != kOpenDeviceCommand) return false;
  if (pHandlerInfo) {
    *result = TRUE;
    return true;
  }
  if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
    const MediaLoadState state = GetLoadState();
    // These are the states OnFileOpenDevice accepts, so the menu item is grey whenever the command
    // would return at once.
    static_cast<CCmdUI*>(pExtra)->Enable(state == MediaLoadState::Closed || state == MediaLoadState::Loaded);
  } else if (nCode == static_cast<int>(CN_COMMAND)) {
    OnFileOpenDevice();
  }
  *result = TRUE;
  return true;
}

CFGManagerPlayer* CMainFrame::CreateDeviceGraphManager(HWND videoWindow) {
  if (TunerIsDefault()) return CreateTunerGraphManager(videoWindow);
  // The new object is handed over as a bare pointer, and the caller has to take ownership.
  return new CFGManagerCapture(videoWindow);
}

OpenResultKind CMainFrame::DeviceResultKind() const {
  return TunerIsDefault() ? OpenResultKind::DigitalTv : OpenResultKind::Capture;
}

// A tuner failure arrives as an HRESULT and leaves as an OpenFailure exception, so callers must be
// ready to catch it. The request matters only to the capture half.
void CMainFrame::BuildDeviceGraph(OpenDeviceData& request) {
  if (!TunerIsDefault()) {
    BuildCaptureGraph(request);
    return;
  }
  if (FAILED(BuildTunerGraph())) throw OpenFailure{L"Could not open capture device."};
}

void CMainFrame::OnDeviceOpened(const OpenMediaData& request) {
  // An opened tuner has another playback mode and leaves here.
  if (m_playbackMode != PlaybackMode::Capture) return;
  CPlayerCaptureDialog* dialog = GetCaptureDialog();
  // The dialog's stored choices are read at its first device, on this
  // thread, which owns its controls.
  if (dialog) dialog->LoadCaptureSettings();
  SetupCaptureInterfaces();
  // The cast gives null when the request is not for a device; the inputs then stay as they are.
  if (const auto* device = dynamic_cast<const OpenDeviceData*>(&request); device && dialog) {
    dialog->SelectVideoInput(device->videoInput);
    // A negative channel means none was asked for. The two -1 arguments select the default video
    // and audio subchannels.
    if (device->videoChannel >= 0 && dialog->TvTuner()) dialog->TvTuner()->put_Channel(device->videoChannel, -1, -1);
    dialog->SelectAudioInput(device->audioInput);
  }
  const CAppSettings* settings = AfxGetAppSettings();
  if (m_pCaptureBar && settings && settings->OpenRecordingPanelWhenOpeningDevice && !settings->HideCaptureSettings)
    ShowControlBar(m_pCaptureBar.get(), TRUE, FALSE);
}

void CMainFrame::ReleaseDeviceInterfaces() {
  // Interfaces of the devices first, their filters and the builder last.
  m_pAMDF.Release();
  m_pAMTuner.Release();
  m_pAMXBar.Release();
  m_pAMVSCCap.Release();
  m_pAMVSCPrev.Release();
  m_pAMASC.Release();
  m_pVidCap.Release();
  m_pAudCap.Release();
  m_pCGB.Release();
  // The names are cleared together with the interfaces, so none outlives its device.
  m_videoDeviceName.Empty();
  m_audioDeviceName.Empty();
}
