// Analogue capture in the main window: the capture devices put into the
// graph with the system's capture graph builder, and the graph behind them
// (Smart Tees, the preview renderers, and while recording the buffer
// filters, encoders, multiplexers and file writers), rebuilt from the
// capture settings' choices whenever one of them changes.
#include <vector>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/CaptureChain.h"
#include "capture/CaptureChoices.h"
#include "capture/CaptureSettings.h"
#include "capture/PlayerCaptureBar.h"
#include "common/GraphHelpers.h"
#include "graph/FGManager.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerStatusBar.h"
#include "platform/com/objbase.h"
#include "playback/OpenFailure.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeDialogs.h"

namespace {

using ATL::CComPtr;
using ATL::CComQIPtr;

// The stream configuration of the first pin of `category` carrying `type`
// on the filter, or null.
CComPtr<IAMStreamConfig> FindStreamConfig(ICaptureGraphBuilder2* builder, IBaseFilter* filter, const GUID& category,
                                          const GUID& type) {
  CComPtr<IAMStreamConfig> config;
  builder->FindInterface(&category, &type, filter, __uuidof(IAMStreamConfig), reinterpret_cast<void**>(&config));
  return config;
}

// Looks only at what feeds the filter, with no media type given. A failed search is no error here:
// the result is simply null, and callers test the pointer.
template <class Interface>
CComPtr<Interface> FindUpstream(ICaptureGraphBuilder2* builder, IBaseFilter* filter) {
  CComPtr<Interface> found;
  builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, filter, __uuidof(Interface), reinterpret_cast<void**>(&found));
  return found;
}

// An empty text shows no box, so a failed step that left no message passes silently.
void ShowCaptureError(CWnd* owner, const CString& text) {
  if (text.IsEmpty()) return;
  ThemedMessageBox(owner, text, L"Capture Error", MB_OK | MB_ICONERROR);
}

// A null major type stands for a format that was never chosen. The rebuild then leaves the
// device's own format as it is.
bool HasFormat(const CMediaType& type) { return type.majortype != GUID_NULL; }

}  // namespace

// What the capture dialog asks of the main window.
class CFrameCaptureHost final : public ICaptureDialogHost {
 public:
  explicit CFrameCaptureHost(CMainFrame& frame) : m_frame(frame) {}
  bool BuildCaptureRecordGraph(int videoPreview, bool videoRecord, int audioPreview, bool audioRecord) override {
    return m_frame.BuildCaptureRecordGraph(videoPreview, videoRecord, audioPreview, audioRecord);
  }
  bool IsRecording() const override { return m_frame.IsRecording(); }
  void SetRecording(bool recording) override { m_frame.SetRecording(recording); }
  bool HasCaptureGraph() const override { return m_frame.GetCaptureGraphBuilder() != nullptr; }
  IMediaEventEx* CaptureGraphEvents() override { return m_frame.m_pME; }
  void SendPlayerCommand(UINT id) override {
    // Play on a running graph changes nothing (a recording's rebuild has
    // started it already); running it again would restart the devices' streams.
    OAFilterState state = State_Stopped;
    // The zero timeout keeps this from waiting for a state change still in progress. Without a
    // media control, or when the state can't be read, the command is sent on as usual.
    if (id == ID_PLAY_PLAY && m_frame.m_pMC && SUCCEEDED(m_frame.m_pMC->GetState(0, &state)) && state == State_Running)
      return;
    // Sent rather than posted, so the command has been carried out by the time the dialog goes on.
    m_frame.SendMessage(WM_COMMAND, id);
  }
  void ShowStatusText(const CString& text) override { m_frame.ShowStatusMessage(text, 3000); }
  void ClearDuration() override { m_frame.ClearCaptureDuration(); }

 private:
  CMainFrame& m_frame;
};

// The window is destroyed while the object is still complete. Left to the base class destructor,
// the bar's own message handling would already be gone.
void CMainFrame::CaptureBarDelete::operator()(CPlayerCaptureBar* bar) const {
  if (bar && bar->GetSafeHwnd()) bar->DestroyWindow();
  delete bar;
}

void CMainFrame::CaptureHostDelete::operator()(ICaptureDialogHost* host) const { delete host; }

bool CMainFrame::CreateCapturePanel() {
  // The bar receives the host as a bare pointer, so the host is created first and has to outlive
  // the bar.
  m_pCaptureHost.reset(new CFrameCaptureHost(*this));
  // The bar stays local until it is created and docked. Any early return therefore leaves
  // m_pCaptureBar empty, and GetCaptureDialog goes on answering null.
  auto bar = std::unique_ptr<CPlayerCaptureBar, CaptureBarDelete>(new CPlayerCaptureBar(this, m_pCaptureHost.get()));
  if (!EnableThemedDocking(this, CBRS_ALIGN_ANY)) return false;
  if (!bar->Create(this)) {
    if (bar->GetSafeHwnd()) bar->DestroyWindow();
    return false;
  }
  bar->EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(bar.get(), AFX_IDW_DOCKBAR_LEFT);
  ShowControlBar(bar.get(), FALSE, FALSE);
  m_pCaptureBar = std::move(bar);
  return true;
}

// The dialog is a part of the bar, so the pointer is good only as long as the bar is. Null means
// the frame has no panel, which callers have to expect.
CPlayerCaptureDialog* CMainFrame::GetCaptureDialog() const {
  return m_pCaptureBar ? &m_pCaptureBar->m_capdlg : nullptr;
}

// Returns the live choices by reference, not a snapshot: with a panel they are the dialog's own,
// so a rebuild reads whatever the dialog holds at that moment.
CaptureChoices& CMainFrame::GetCaptureChoices() {
  if (CPlayerCaptureDialog* dialog = GetCaptureDialog()) return *dialog;
  // A frame without its panel still builds a preview.
  if (!m_pCaptureChoices) {
    // Made once and kept, with both previews at 1, the preview pin. Multiplexers and sinks are not
    // set here, so canRecord in BuildCaptureRecordGraph stays false for these choices.
    m_pCaptureChoices.reset(new CaptureChoices);
    m_pCaptureChoices->videoPreview = m_pCaptureChoices->audioPreview = 1;
  }
  return *m_pCaptureChoices;
}

void CMainFrame::OnViewCaptureBar() {
  if (!m_pCaptureBar || !m_pCaptureBar->GetSafeHwnd()) return;
  ShowControlBar(m_pCaptureBar.get(), !m_pCaptureBar->IsWindowVisible(), FALSE);
}

void CMainFrame::ClearCaptureDuration() {
  m_timeDisplay.duration = -1;
  m_timeDisplay.hasDuration = false;
}

void CMainFrame::ForgetCaptureDevices() {
  CPlayerCaptureDialog* dialog = GetCaptureDialog();
  // A recording ends as the Stop button ends it, before its graph goes.
  if (dialog && m_bRecording) dialog->OnRecord();
  // Cleared for a frame without a dialog too, so that CapturePosition and CanStepTunerChannel
  // don't go on seeing a recording.
  m_bRecording = false;
  if (!dialog) return;
  // The typed null picks the form that takes a crossbar and a tuner, not the one for driver
  // dialogs.
  dialog->SetVideoDevice(CString(), nullptr, static_cast<IAMCrossbar*>(nullptr), nullptr);
  dialog->SetAudioDevice(CString(), nullptr, {});
}

// Opens the devices and finds their control interfaces, but connects no streams;
// SetupCaptureInterfaces does that afterwards. Entry 0 of the names is the video device and entry
// 1 the audio device, and an empty name leaves that device out. Each failure is thrown as
// OpenFailure with the text to show.
void CMainFrame::BuildCaptureGraph(OpenDeviceData& request) {
  m_videoDeviceName = request.deviceNames[0];
  m_audioDeviceName = request.deviceNames[1];
  CComPtr<IBaseFilter> video, audio;
  CStringW videoName, audioName;
  if (!m_videoDeviceName.IsEmpty() && !ParseMonikerWithFriendlyName(m_videoDeviceName, &video, videoName))
    throw OpenFailure{L"Can't create video capture filter"};
  if (!m_audioDeviceName.IsEmpty() && !ParseMonikerWithFriendlyName(m_audioDeviceName, &audio, audioName))
    throw OpenFailure{L"Can't create video capture filter"};
  if (!video && !audio) throw OpenFailure{L"No capture filters"};

  // Both devices are resolved before the old interfaces go, so an unknown device name throws
  // first. The local pointers keep the new filters alive meanwhile.
  ReleaseDeviceInterfaces();
  m_videoDeviceName = request.deviceNames[0];
  m_audioDeviceName = request.deviceNames[1];
  // The pointer must be empty here, as CComPtr asserts when it creates an object over one it still
  // holds.
  if (FAILED(m_pCGB.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL)))
    throw OpenFailure{L"Can't create capture graph builder object"};
  // Has to come before the searches below, which work on the graph the builder was given.
  m_pCGB->SetFiltergraph(m_pGB);

  if (video) {
    if (FAILED(m_pGB->AddFilter(video, videoName))) throw OpenFailure{L"Can't add video capture filter to the graph"};
    m_pVidCap = video;
    if (!audio) {
      // One device for both: an interleaved stream when it has one.
      m_pAMVSCCap = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_CAPTURE, MEDIATYPE_Interleaved);
      if (!m_pAMVSCCap) m_pAMVSCCap = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video);
      m_pAMVSCPrev = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_PREVIEW, MEDIATYPE_Interleaved);
      if (!m_pAMVSCPrev) m_pAMVSCPrev = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_PREVIEW, MEDIATYPE_Video);
      m_pAMASC = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio);
      if (!m_pAMASC) m_pAMASC = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_PREVIEW, MEDIATYPE_Audio);
      // Video and sound then share one filter: m_pVidCap and m_pAudCap point to the same object,
      // and later steps that treat both in turn meet it twice.
      if (m_pAMASC) m_pAudCap = video;
    } else {
      // The sound comes from a device of its own, so an interleaved stream isn't looked for.
      m_pAMVSCCap = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video);
      m_pAMVSCPrev = FindStreamConfig(m_pCGB, video, PIN_CATEGORY_PREVIEW, MEDIATYPE_Video);
    }
    m_pAMXBar = FindUpstream<IAMCrossbar>(m_pCGB, video);
    m_pAMTuner = FindUpstream<IAMTVTuner>(m_pCGB, video);
  }

  if (m_pAMTuner) {
    // The country goes first because it decides which frequencies the channel numbers mean.
    m_pAMTuner->put_CountryCode(AppGetProfileInt(L"Capture", L"Country", 1));
    // A channel in the request wins over the stored one: a request of -1 with a stored 5 tunes to
    // 5. If both are negative the tuner stays where it is.
    const int channel = request.videoChannel >= 0 ? request.videoChannel : LoadCaptureChannel(m_videoDeviceName);
    if (channel >= 0) {
      OAFilterState state = State_Stopped;
      const bool running = m_pMC && SUCCEEDED(m_pMC->GetState(0, &state)) && state == State_Running;
      // A running graph is paused for the channel change and run again after it; a paused or
      // stopped one is left in its state.
      if (running) m_pMC->Pause();
      // The two -1 values ask for the default video and audio subchannels.
      m_pAMTuner->put_Channel(channel, -1, -1);
      if (running) m_pMC->Run();
    }
  }

  if (audio) {
    if (FAILED(m_pGB->AddFilter(audio, audioName))) throw OpenFailure{L"Can't add audio capture filter to the graph"};
    m_pAudCap = audio;
    // The capture pin's configuration is preferred, the preview pin's is the fallback. With
    // neither, the device still counts as the audio source but SetupCaptureInterfaces doesn't hand
    // it to the dialog.
    m_pAMASC = FindStreamConfig(m_pCGB, audio, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio);
    if (!m_pAMASC) m_pAMASC = FindStreamConfig(m_pCGB, audio, PIN_CATEGORY_PREVIEW, MEDIATYPE_Audio);
  }

  if (!m_pVidCap && !m_pAudCap) throw OpenFailure{L"Couldn't open any device"};
  request.title = L"Live";
  // Set last, so a throw above leaves the mode unchanged, and SetupCaptureInterfaces does nothing
  // unless it is set.
  m_playbackMode = PlaybackMode::Capture;
}

// Runs after BuildCaptureGraph: gives the devices found there to the dialog, then builds the first
// graph from the choices, with recording off for both streams.
void CMainFrame::SetupCaptureInterfaces() {
  if (m_playbackMode != PlaybackMode::Capture) return;
  if (CPlayerCaptureDialog* dialog = GetCaptureDialog()) {
    CComQIPtr<IAMVfwCaptureDialogs> vfw = m_pVidCap.p;
    // The driver's own dialogs are used only when no crossbar was found; a device with both is
    // shown by its crossbar and tuner.
    if (vfw && !m_pAMXBar)
      dialog->SetVideoDevice(m_videoDeviceName, m_pAMVSCCap, vfw);
    else
      dialog->SetVideoDevice(m_videoDeviceName, m_pAMVSCCap, m_pAMXBar, m_pAMTuner);
    if (m_pAudCap && m_pAMASC) {
      // Each pin of the audio device that has an input mixer counts as a selectable input. The
      // list may stay empty, and the device is still passed on.
      std::vector<CComPtr<IAMAudioInputMixer>> inputs;
      CComPtr<IEnumPins> pins;
      if (SUCCEEDED(m_pAudCap->EnumPins(&pins)) && pins)
        for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release())
          if (CComQIPtr<IAMAudioInputMixer> mixer = pin.p) inputs.push_back(mixer.p);
      dialog->SetAudioDevice(m_audioDeviceName, m_pAMASC, inputs);
    }
  }
  const CaptureChoices& choices = GetCaptureChoices();
  BuildCaptureRecordGraph(choices.videoPreview, false, choices.audioPreview, false);
}

// Stops the graph, takes down all that follows the devices, connects it anew and returns to the
// earlier state. For the previews 0 is none, 1 the preview pin and 2 the capture pin when it isn't
// needed for recording. False comes back only without a builder or graph; a chain that fails is
// reported in a box and the rest is still built, so true doesn't prove that a recording is
// possible.
bool CMainFrame::BuildCaptureRecordGraph(int videoPreview, bool videoRecord, int audioPreview, bool audioRecord) {
  if (!m_pCGB || !m_pGB) return false;
  CaptureChoices& c = GetCaptureChoices();

  // Read before the stop, since it is what the end of the rebuild restores. Without a media
  // control the graph counts as stopped.
  OAFilterState before = State_Stopped;
  if (m_pMC) m_pMC->GetState(0, &before);
  // Filters can't be reconnected while they stream, so the stop has to be finished before anything
  // is removed.
  if (before != State_Stopped) SendMessage(WM_COMMAND, ID_PLAY_STOP);

  // The renderer goes with what is removed below: the video area is let go
  // of first, whatever the new preview.
  StopOsdOnRenderer();
  ReleaseVideoWindow();

  CComQIPtr<IGraphBuilder2> builder = m_pGB.p;
  if (builder) {
    if (m_pVidCap) builder->RemoveDownstream(m_pVidCap);
    if (m_pAudCap) builder->RemoveDownstream(m_pAudCap);
  }
  RemoveUnusedCaptureFilters(m_pGB, m_pVidCap, m_pAudCap);

  // The chosen formats again: a rebuild may follow a change of them.
  if (HasFormat(c.videoFormat)) {
    if (m_pAMVSCCap) m_pAMVSCCap->SetFormat(&c.videoFormat);
    // Both pointers may be the same interface, which then gets the format only once.
    if (m_pAMVSCPrev && m_pAMVSCPrev != m_pAMVSCCap) m_pAMVSCPrev->SetFormat(&c.videoFormat);
  }
  if (HasFormat(c.audioFormat) && m_pAMASC) m_pAMASC->SetFormat(&c.audioFormat);

  // A multiplexer counts only together with its sink. With c.mux set but c.sink empty, and no
  // audio pair, nothing is recorded and only the previews are built.
  const bool canRecord = (c.mux && c.sink) || (c.audioMux && c.audioSink);

  if (m_pAudCap) {
    // True when the sound has a multiplexer other than the video's, and so goes to a file of its
    // own.
    const bool ownAudioFile = c.audioMux && c.audioMux != c.mux;
    if (ownAudioFile && audioRecord) {
      SuggestCaptureBuffers(m_pAudCap, -1);
    } else if (c.audioFormat.formattype == FORMAT_WaveFormatEx && c.audioFormat.pbFormat &&
               c.audioFormat.cbFormat >= sizeof(WAVEFORMATEX)) {
      // The block was checked for its type, presence and size above, so the cast doesn't read past
      // its end.
      const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(c.audioFormat.pbFormat);
      SuggestCaptureBuffers(m_pAudCap, CaptureAudioBufferBytes(*wave, audioRecord && canRecord && c.recordAudio));
    }
  }

  CapturePreviewPins pins;
  CaptureChainError chainError;
  // A failure doesn't end the rebuild: pins may be left empty, and each step below tests the pin
  // it needs.
  if (!BuildCapturePreviewChain(m_pGB, m_pCGB, m_pVidCap, m_pAudCap, pins, chainError))
    ShowCaptureError(this, chainError.Message());

  // Four things must hold: a capture pin, the caller's request, a complete multiplexer and sink,
  // and the user's choice to record this stream.
  const bool recordVideoNow = pins.videoCapture && videoRecord && canRecord && c.recordVideo;
  const bool recordAudioNow = pins.audioCapture && audioRecord && canRecord && c.recordAudio;
  CComPtr<IPin> videoPreviewPin = videoPreview ? pins.videoPreview : nullptr;
  // An output pin feeds just one input, so a recording takes the capture pin first. With
  // videoPreview 2 the picture comes from the capture pin while idle, and from the preview pin
  // once video is recorded.
  if (videoPreview == 2 && !recordVideoNow && pins.videoCapture) videoPreviewPin = pins.videoCapture;
  CComPtr<IPin> audioPreviewPin = audioPreview ? pins.audioPreview : nullptr;
  if (audioPreview == 2 && !recordAudioNow && pins.audioCapture) audioPreviewPin = pins.audioCapture;

  if (videoPreviewPin) {
    // The result isn't checked, so a preview that can't be rendered doesn't keep the recording
    // from being built. The video window is set up after it because the renderer exists only then.
    m_pGB->Render(videoPreviewPin);
    SetupVideoWindow();
  }
  if (audioPreviewPin) m_pGB->Render(audioPreviewPin);

  if (recordVideoNow && FAILED(BuildCaptureEncoderChain(m_pGB, pins.videoCapture, c.videoBuffer, c.videoEncoder, c.mux,
                                                        MEDIATYPE_Video, &c.videoEncoderFormat, chainError)))
    ShowCaptureError(this, chainError.Message());

  // Emptied first because the search below writes through the pointer's address. With no video
  // device it stays null.
  m_pAMDF.Release();
  if (m_pVidCap)
    m_pCGB->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVidCap, __uuidof(IAMDroppedFrames),
                          reinterpret_cast<void**>(&m_pAMDF));

  // Without a multiplexer of its own the sound joins the video's, and both streams end up in one
  // file.
  IBaseFilter* audioMux = c.audioMux ? c.audioMux.p : c.mux.p;
  if (recordAudioNow && FAILED(BuildCaptureEncoderChain(m_pGB, pins.audioCapture, c.audioBuffer, c.audioEncoder,
                                                        audioMux, MEDIATYPE_Audio, &c.audioEncoderFormat, chainError)))
    ShowCaptureError(this, chainError.Message());

  if ((m_pVidCap || m_pAudCap) && (videoRecord || audioRecord) && canRecord) {
    // A multiplexer that is its own sink writes the file itself, so there is no writer to connect.
    if (c.mux && c.sink && c.mux != c.sink) ConnectCaptureFileWriter(m_pGB, c.mux, c.sink, L"File Writer V/A");
    if (c.audioMux && c.audioMux != c.mux && c.audioSink && c.audioMux != c.audioSink)
      ConnectCaptureFileWriter(m_pGB, c.audioMux, c.audioSink, L"File Writer A");
  }

  // The platform's builder has no stream control: the streams run with the graph.
  constexpr REFERENCE_TIME kNever = 0x7FFFFFFFFFFFFFFF;
  REFERENCE_TIME stop = kNever;
  m_pCGB->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &stop, 0, 0);

  RemoveUnusedCaptureFilters(m_pGB, m_pVidCap, m_pAudCap);
  MoveVideoWindow();
  RestartOsd();
  SetupStatisticsSources();
  UpdateAudioTrackInfo();
  DetectVideoFormatName();

  // The earlier state comes back only for loaded media. The commands are used, not the graph
  // directly, so the window's status follows; a graph that was stopped stays stopped.
  if (GetLoadState() == MediaLoadState::Loaded) {
    if (before == State_Running)
      SendMessage(WM_COMMAND, ID_PLAY_PLAY);
    else if (before == State_Paused)
      SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
  }
  return true;
}

// While recording, the multiplexer's position is used, which follows what is being written. If it
// has no seeking interface or the call fails, the playback position stands in.
REFERENCE_TIME CMainFrame::CapturePosition() {
  if (m_bRecording) {
    const CaptureChoices& c = GetCaptureChoices();
    // The separate audio file's multiplexer when only sound is written.
    IBaseFilter* mux = c.mux ? c.mux.p : c.audioMux.p;
    REFERENCE_TIME position = 0;
    if (CComQIPtr<IMediaSeeking> seeking = mux; seeking && SUCCEEDED(seeking->GetCurrentPosition(&position)))
      return position;
  }
  return GetPlaybackPosition();
}

// Leaves the time text alone during a recording. Otherwise it reads "Live", or for example "Live
// (ch5)" when the tuner is the selected input and reports channel 5.
void CMainFrame::ShowCaptureStatusTime() {
  CPlayerStatusBar* status = GetStatusBar();
  if (m_bRecording || !status || !status->GetSafeHwnd()) return;
  CStringW text(L"Live");
  CPlayerCaptureDialog* dialog = GetCaptureDialog();
  long channel = 0, video = 0, audio = 0;
  if (m_pAMTuner && dialog && dialog->IsTunerInputSelected() &&
      SUCCEEDED(m_pAMTuner->get_Channel(&channel, &video, &audio)))
    text.AppendFormat(L" (ch%ld)", channel);
  // Compared first, so an unchanged text isn't set again.
  if (status->GetTimeText() != text) status->SetTimeText(text);
}

// Refused while recording, as the change of channel would end up in the file. The rate commands
// use the same test for their enabled state.
bool CMainFrame::CanStepTunerChannel() {
  CPlayerCaptureDialog* dialog = GetCaptureDialog();
  return m_pAMTuner && dialog && dialog->IsTunerInputSelected() && !m_bRecording;
}

void CMainFrame::StepTunerChannel(bool up) {
  if (!CanStepTunerChannel()) return;
  if (GetMediaState() != State_Running) SendMessage(WM_COMMAND, ID_PLAY_PLAY);
  long low = 0, high = 0, channel = 0, video = 0, audio = 0;
  if (FAILED(m_pAMTuner->ChannelMinMax(&low, &high)) || FAILED(m_pAMTuner->get_Channel(&channel, &video, &audio)))
    return;
  // No wrapping at the ends: with a highest channel of 69, a step up from 69 gives 70 and is
  // dropped.
  const long next = channel + (up ? 1 : -1);
  if (next < low || next > high || FAILED(m_pAMTuner->put_Channel(next, -1, -1))) return;
  long found = 0;
  // Fine-tunes on the channel just set. Whether a signal was found is ignored, so the tuner stays
  // on an empty channel too.
  m_pAMTuner->AutoTune(next, &found);
}
