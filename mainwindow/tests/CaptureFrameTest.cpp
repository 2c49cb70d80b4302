// A capture device in the main window: the test-pattern camera and the WAV
// microphone chosen in the settings are opened by the Open Device command;
// the camera's picture shows in the video area and the microphone's sound
// reaches the speakers; the capture panel shows their formats; its Record
// button puts the camera's frames into an AVI file and the sound into a WAV
// beside it. The graph runs on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "capture/CaptureChoices.h"
#include "capture/CaptureRecording.h"
#include "capture/CaptureSettings.h"
#include "capture/PlayerCaptureBar.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/VideoLayout.h"
#include "mainwindow/resource.h"
#include "mainwindow/tests/FrameTestBase.h"
#include "panels/PlayerStatusBar.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/capture/DvFrames.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"
#include "platform/gdi/surface.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "routing/ArtView.h"

namespace {

namespace fs = std::filesystem;
using ATL::CComPtr;
using qmv::testing::PumpUntil;
namespace capture = qmv::platform::capture;

constexpr wchar_t kSpeakers[] = L"{0.0.0.00000000}.{capture-frame}";

// The display name of the device of `category` called `friendly`.
CStringW DeviceDisplayName(REFCLSID category, const CStringW& friendly) {
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> monikers;
  if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER)) ||
      devices->CreateClassEnumerator(category, &monikers, 0) != S_OK)
    return CStringW();
  for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    CComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))))
      continue;
    VARIANT name;
    VariantInit(&name);
    const bool match =
        SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR && friendly == name.bstrVal;
    VariantClear(&name);
    LPOLESTR display = nullptr;
    if (match && SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display))) {
      CStringW text(display);
      CoTaskMemFree(display);
      return text;
    }
  }
  return CStringW();
}

std::vector<CStringW> FilterNames(IFilterGraph* graph) {
  std::vector<CStringW> names;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return names;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    FILTER_INFO info{};
    if (SUCCEEDED(f->QueryFilterInfo(&info))) {
      names.emplace_back(info.achName);
      if (info.pGraph) info.pGraph->Release();
    }
  }
  return names;
}

std::vector<std::wstring> ComboTexts(CComboBox& box) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < box.GetCount(); ++i) {
    CString text;
    box.GetLBText(i, text);
    texts.emplace_back(text.GetString());
  }
  return texts;
}

bool Has(const std::vector<CStringW>& names, const wchar_t* name) {
  return std::find(names.begin(), names.end(), CStringW(name)) != names.end();
}

class CaptureFrameTest : public frame_test::FrameTestBase {
 protected:
  void SetUp() override {
    m_folder = qmv::testing::MakeTestDir("capture-frame");
    std::ofstream(m_folder / "endpoints.ini") << "[endpoint]\nid = " << CStringA(kSpeakers).GetString()
                                              << "\ndefault = 1\nmix = float32 48000\nclock = fast\nrecord = 1\n";
    setenv("QMV_AUDIO_ENDPOINTS", (m_folder / "endpoints.ini").c_str(), 1);
    // An earlier test of this process may have listed other endpoints.
    qmv::platform::audio::ReloadAudioEndpoints();
    // Four seconds of a stereo ramp, different in each channel.
    m_pcm = capture::test::WriteTestWav(m_folder / "mic.wav", 4 * 48000, 48000, [](int i, int ch) {
      return static_cast<int16_t>((i * 37 + ch * 9000) % 30000 - 15000);
    });
    setenv("QMV_VIRTUAL_CAMERA", CameraText().c_str(), 1);
    setenv("QMV_VIRTUAL_MICROPHONE",
           ("name=Frame Microphone;file=" + (m_folder / "mic.wav").string() + m_microphoneLines).c_str(), 1);
    setenv("QMV_ANSWERS_LOG", (m_folder / "answers.log").c_str(), 1);
    RegistryTest::SetUp();
    capture::EnsureCaptureFilters();
    m_app.m_pSettings = qmv::graph::testing::NewPlayerSettings();
    // Opened paused, so that the test can give the graph its clock first.
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_app.m_pSettings->DefaultCapture = 0;
    m_app.m_pSettings->VidDispName = DeviceDisplayName(CLSID_VideoInputDeviceCategory, L"Frame Camera");
    m_app.m_pSettings->AudDispName = DeviceDisplayName(CLSID_AudioInputDeviceCategory, L"Frame Microphone");
    ASSERT_FALSE(m_app.m_pSettings->VidDispName.IsEmpty());
    ASSERT_FALSE(m_app.m_pSettings->AudDispName.IsEmpty());
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->CreateMainWindow(true));
    AttachFrame();
  }
  void TearDown() override {
    if (m_frame && m_frame->m_pGB) {
      if (m_frame->m_pMC) m_frame->m_pMC->Stop();
      if (CComQIPtr<IMediaFilter> media = m_frame->m_pGB.p) media->SetSyncSource(nullptr);
    }
    FrameTestBase::TearDown();
    for (const char* name : {"QMV_ANSWERS_LOG", "QMV_VIRTUAL_CAMERA", "QMV_VIRTUAL_MICROPHONE", "QMV_AUDIO_ENDPOINTS"})
      unsetenv(name);
  }

  // The camera's description.
  virtual std::string CameraText() { return "name=Frame Camera;sizes=320x240;rates=25;formats=YUY2" + m_cardInputs; }

  // Opens the devices with the Open Device command and runs the graph on the
  // test's clock.
  void OpenDevices() {
    m_frame->SendMessage(WM_COMMAND, CMainFrame::kOpenDeviceCommand);
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(MediaLoadState::Loaded, m_frame->GetLoadState()) << CStringA(m_frame->GetLastErrorText()).GetString();
    m_frame->m_pMC->Stop();
    CComQIPtr<IMediaFilter> media = m_frame->m_pGB.p;
    ASSERT_TRUE(media);
    ASSERT_EQ(S_OK, media->SetSyncSource(&m_clock));
    m_frame->Play();
  }

  // Moves the clock frame by frame (25 a second) until the camera has
  // delivered `frames` frames, and lets the window paint.
  void RunFrames(long frames) {
    IAMDroppedFrames* counts = m_frame->GetDroppedFrames();
    ASSERT_NE(counts, nullptr);
    long delivered = 0;
    // The first frame is due when the graph starts.
    ASSERT_TRUE(PumpUntil([&] { return SUCCEEDED(counts->GetNumNotDropped(&delivered)) && delivered > 0; }));
    for (long n = delivered; n < frames; ++n) {
      m_now += 400000;
      m_clock.Set(m_now);
      ASSERT_TRUE(PumpUntil([&] {
        long now = 0;
        counts->GetNumNotDropped(&now);
        return now > n;
      }));
    }
  }

  // The frame number the video area shows, read from the picture's number band.
  unsigned long ShownNumber(SIZE video = SIZE{320, 240}) {
    const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
    RECT client{};
    ::GetClientRect(view, &client);
    auto pixels = qmv::platform::user::CaptureWindow(view, true);
    if (!pixels) return ~0UL;
    const RECT fit = mainwindow::FitVideoIntoArea(client, video).rect;
    const int width = fit.right - fit.left, height = fit.bottom - fit.top;
    if (width < 64 || height < 48) return ~0UL;
    std::vector<BYTE> green(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        green[static_cast<size_t>(y) * width + x] =
            static_cast<BYTE>((pixels->Pixel(fit.left + x, fit.top + y) >> 8) & 0xFF);
    return capture::ReadTestPatternNumber(green.data(), width, height, width, 1);
  }

  // What a capture card adds to the descriptions (empty: a webcam).
  std::string m_cardInputs, m_microphoneLines;
  fs::path m_folder;
  std::vector<BYTE> m_pcm;
  capture::test::ManualClock m_clock;
  REFERENCE_TIME m_now = 0;
};

TEST_F(CaptureFrameTest, TheOpenDeviceCommandPreviewsTheCameraInTheWindowAndPlaysTheMicrophone) {
  OpenDevices();
  EXPECT_EQ(PlaybackMode::Capture, m_frame->m_playbackMode);
  ASSERT_NE(m_frame->GetLastOpenRequest(), nullptr);
  EXPECT_EQ(CStringW(L"Live"), m_frame->GetLastOpenRequest()->title);
  const auto names = FilterNames(m_frame->m_pGB);
  for (const wchar_t* name : {L"Frame Camera", L"Frame Microphone", L"Smart Tee (video)", L"Smart Tee (audio)"})
    EXPECT_TRUE(Has(names, name)) << CStringA(name).GetString();
  EXPECT_FALSE(Has(names, L"Multiplexer"));
  EXPECT_EQ(CStringW(L"320x240"), m_frame->GetVideoSizeText());
  // Live, without a tuner: no channel; the position timer leaves the text.
  CPlayerStatusBar* status = m_frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(CString(L"Live"), status->GetTimeText());
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer);
  EXPECT_EQ(CString(L"Live"), status->GetTimeText());

  // The picture follows the camera: the number it shows is the last frame's.
  RunFrames(12);
  EXPECT_TRUE(PumpUntil([&] { return ShownNumber() == 11; })) << ShownNumber();
  RunFrames(20);
  EXPECT_TRUE(PumpUntil([&] { return ShownNumber() == 19; })) << ShownNumber();
  // The capture panel came up with the devices' choices.
  CPlayerCaptureBar* bar = m_frame->GetCaptureBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsWindowVisible());
  EXPECT_EQ(std::vector<std::wstring>{L"YUY2"}, ComboTexts(bar->m_capdlg.m_vidtype));
  EXPECT_EQ(std::vector<std::wstring>{L"PCM "}, ComboTexts(bar->m_capdlg.m_audtype));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/capture-frame.png");
  // A new interface language makes the dialog again with the same devices.
  bar->ReloadTexts();
  EXPECT_EQ(std::vector<std::wstring>{L"YUY2"}, ComboTexts(bar->m_capdlg.m_vidtype));
  EXPECT_TRUE(bar->m_capdlg.SettingsLoaded());
  // Closed by its close button, it stays closed at the next open.
  bar->SendMessage(WM_NCLBUTTONUP, HTCLOSE, 0);
  EXPECT_FALSE(bar->IsWindowVisible());
  EXPECT_TRUE(m_app.m_pSettings->HideCaptureSettings);

  // The microphone's ramp reaches the speakers from its first sample on.
  qmv::platform::audio::VirtualRecording heard;
  ASSERT_TRUE(PumpUntil(
      [&] { return qmv::platform::audio::VirtualEndpointRecording(kSpeakers, &heard) && heard.frames >= 48000 / 2; }));
  ASSERT_EQ(2, heard.format.Format.nChannels);
  std::vector<int> samples;
  if (heard.format.Format.wBitsPerSample == 32) {
    const auto* f = reinterpret_cast<const float*>(heard.data.data());
    for (size_t i = 0; i < heard.data.size() / 4; ++i)
      samples.push_back(static_cast<int>(std::lround(f[i] * 32768.0f)));
  } else {
    const auto* s = reinterpret_cast<const int16_t*>(heard.data.data());
    for (size_t i = 0; i < heard.data.size() / 2; ++i) samples.push_back(s[i]);
  }
  const auto* source = reinterpret_cast<const int16_t*>(m_pcm.data());
  size_t equal = 0;
  for (size_t i = 0; i < 48000 && i < samples.size(); ++i) equal += std::abs(samples[i] - source[i]) <= 1;
  EXPECT_EQ(std::min<size_t>(48000, samples.size()), equal);
}

TEST_F(CaptureFrameTest, TheRecordButtonWritesTheCamerasFramesAndTheSoundIntoTheFileAndTheWav) {
  OpenDevices();
  RunFrames(3);
  CPlayerCaptureDialog* dialog = m_frame->GetCaptureDialog();
  ASSERT_NE(dialog, nullptr);
  const CString pattern = CString((m_folder / "take_[time]").wstring().c_str()) + L".avi";
  dialog->SetDlgItemText(IDC_CAPTURE_FILENAME, pattern);
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_RECORD, BN_CLICKED));
  ASSERT_TRUE(m_frame->IsRecording());
  const auto names = FilterNames(m_frame->m_pGB);
  for (const wchar_t* name : {L"Multiplexer", L"File Writer V/A", L"File Writer A", L"Video Buffer", L"Audio Buffer"})
    EXPECT_TRUE(Has(names, name)) << CStringA(name).GetString();
  // The rebuild ran the graph again: the camera starts from frame 0.
  OAFilterState state = State_Stopped;
  ASSERT_EQ(S_OK, m_frame->m_pMC->GetState(1000, &state));
  EXPECT_EQ(State_Running, state);
  RunFrames(25);
  // The status line follows the recording: the multiplexer has the 25
  // frames' second once they are through the buffer.
  CPlayerStatusBar* status = m_frame->GetStatusBar();
  ASSERT_TRUE(PumpUntil([&] {
    m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer);
    return m_frame->GetPlaybackTimeDisplay().position == 25 * 400000;
  })) << m_frame->GetPlaybackTimeDisplay().position;
  m_frame->SendMessage(WM_TIMER, CMainFrame::kStatusTimer);
  EXPECT_EQ(25 * 400000, status->GetLastPosition());
  EXPECT_EQ(CString(L"00:01"), status->GetTimeText().Left(5)) << CStringA(status->GetTimeText()).GetString();
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_RECORD, BN_CLICKED));
  EXPECT_FALSE(m_frame->IsRecording());
  // Stopped: live again, without a duration.
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer);
  m_frame->SendMessage(WM_TIMER, CMainFrame::kStatusTimer);
  EXPECT_EQ(CString(L"Live"), status->GetTimeText());
  EXPECT_FALSE(m_frame->GetPlaybackTimeDisplay().hasDuration);
  EXPECT_FALSE(Has(FilterNames(m_frame->m_pGB), L"Multiplexer"));
  dialog->mux.Release();
  dialog->sink.Release();
  dialog->audioMux.Release();
  dialog->audioSink.Release();

  fs::path avi, wav;
  for (const auto& item : fs::directory_iterator(m_folder)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("take_", 0) != 0) continue;
    (item.path().extension() == ".avi" ? avi : wav) = item.path();
  }
  ASSERT_FALSE(avi.empty());
  ASSERT_EQ(avi.stem(), wav.stem());
  const capture::test::Recorded recorded = capture::test::ReadRecording(avi, 320, 240);
  ASSERT_GE(recorded.frames.size(), 20u) << recorded.probe;
  for (size_t i = 0; i < recorded.frames.size(); ++i) EXPECT_EQ(i, recorded.frames[i]) << "frame " << i;
  // The sound as the microphone played it, from its start, in the WAV.
  const capture::test::Recorded sound = capture::test::ReadRecording(wav, 320, 240);
  ASSERT_GE(sound.sound.size(), 4u * 48000 / 2);
  EXPECT_EQ(0, std::memcmp(sound.sound.data(), m_pcm.data(), 4 * 48000 / 2));
}

// Picks `text` in the dialog's drop-down list `id`, as the user does.
void PickInList(CPlayerCaptureDialog* dialog, int id, const wchar_t* text) {
  HWND list = dialog->GetDlgItem(id)->GetSafeHwnd();
  const LRESULT at = ::SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  ASSERT_GE(at, 0) << CStringA(text).GetString();
  ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

TEST_F(CaptureFrameTest, TheChosenAudioCompressorCodesTheRecordedSoundOnlyInAFormatOfTheMicrophonesRate) {
  OpenDevices();
  RunFrames(3);
  CPlayerCaptureDialog* dialog = m_frame->GetCaptureDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->SetDlgItemText(IDC_CAPTURE_FILENAME, CString((m_folder / "coded_[time]").wstring().c_str()) + L".avi");
  PickInList(dialog, IDC_CAPTURE_AUDENC, L"(DS) MPEG Layer-3");

  // The format it proposes is CD-rate: the 48 kHz microphone cannot be coded
  // into it, which Record says, and nothing records.
  EXPECT_EQ(CString(L" 44100KHz 0bps stereo 128kbps "), [&] {
    CString text;
    dialog->GetDlgItemText(IDC_CAPTURE_AUDENCFORMAT, text);
    return text;
  }());
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_RECORD, BN_CLICKED));
  const std::string answers = qmv::testing::ReadFileBytes(m_folder / "answers.log");
  EXPECT_NE(std::string::npos, answers.find("Can't set the compression format on the audio encoder filter."))
      << answers;
  if (m_frame->IsRecording()) dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_RECORD, BN_CLICKED));

  // At the microphone's 48 kHz the sound goes into the separate file in MPEG Layer-3.
  PickInList(dialog, IDC_CAPTURE_AUDENCFORMAT, L" 48000KHz 0bps stereo 128kbps ");
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_RECORD, BN_CLICKED));
  ASSERT_TRUE(m_frame->IsRecording());
  EXPECT_TRUE(Has(FilterNames(m_frame->m_pGB), L"Audio Encoder"));
  RunFrames(28);
  // The microphone's thread is through the same second (50 ms a buffer) before the stop.
  CComPtr<IBaseFilter> microphone;
  ASSERT_EQ(S_OK, m_frame->m_pGB->FindFilterByName(L"Frame Microphone", &microphone));
  CComQIPtr<IAMDroppedFrames> buffers = microphone.p;
  ASSERT_TRUE(buffers);
  ASSERT_TRUE(PumpUntil([&] {
    long delivered = 0;
    return SUCCEEDED(buffers->GetNumNotDropped(&delivered)) && delivered >= 20;
  }));
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_RECORD, BN_CLICKED));
  EXPECT_FALSE(m_frame->IsRecording());
  buffers.Release();
  microphone.Release();
  dialog->mux.Release();
  dialog->sink.Release();
  dialog->audioMux.Release();
  dialog->audioSink.Release();

  fs::path wav;
  for (const auto& item : fs::directory_iterator(m_folder))
    if (item.path().filename().string().rfind("coded_", 0) == 0 && item.path().extension() == ".wav") wav = item.path();
  ASSERT_FALSE(wav.empty());
  int status = 0;
  EXPECT_EQ("mp3,48000,2\n", qmv::testing::RunAndCapture("ffprobe -v error -select_streams a:0 -show_entries "
                                                         "stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                                                             wav.string() + "'",
                                                         &status));
  // Its second of sound (the codec holds its last frames back at the stop).
  const std::string sound = qmv::testing::RunAndCapture(
      "ffmpeg -v error -i '" + wav.string() + "' -map 0:a -f s16le -acodec pcm_s16le -", &status);
  EXPECT_EQ(0, status);
  EXPECT_GE(sound.size(), 4u * 48000 * 8 / 10);
}

}  // namespace

namespace {

TEST_F(CaptureFrameTest, APlaylistEntryNamingTheDevicesOpensThemAndOneNamingNoneFails) {
  FramePlaylistEntry entry;
  entry.device = true;
  entry.fileNames = {m_app.m_pSettings->VidDispName, m_app.m_pSettings->AudDispName};
  m_playlist->Append(entry);
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(PlaybackMode::Capture, m_frame->m_playbackMode);
  EXPECT_NE(m_frame->GetVideoCaptureFilter(), nullptr);
  EXPECT_NE(m_frame->GetAudioCaptureFilter(), nullptr);
  m_frame->CloseMedia();
  EXPECT_EQ(m_frame->GetVideoCaptureFilter(), nullptr);
  EXPECT_EQ(m_frame->GetCaptureGraphBuilder(), nullptr);

  // Without a device nothing is built: the open fails and says why.
  ASSERT_TRUE(m_frame->OpenMediaOrPostpone(std::make_unique<OpenDeviceData>()));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  EXPECT_EQ(CStringW(L"No capture filters"), m_frame->GetLastErrorText());
  EXPECT_EQ(m_frame->GetCaptureGraphBuilder(), nullptr);
}

}  // namespace

namespace {

// Floating, the panel is closed by its floating frame's close box; it stays
// closed at the next device open, as when its own close button closed it.
TEST_F(CaptureFrameTest, AFloatingPanelClosedByItsFrameStaysClosed) {
  m_app.m_pSettings->HideCaptureSettings = false;
  CPlayerCaptureBar* bar = m_frame->GetCaptureBar();
  ASSERT_NE(bar, nullptr);
  m_frame->ShowControlBar(bar, TRUE, FALSE);
  m_frame->FloatControlBar(bar, CPoint(200, 150));
  const HWND floating = ::GetParent(::GetParent(bar->GetSafeHwnd()));
  ASSERT_NE(floating, m_frame->GetSafeHwnd());
  ASSERT_TRUE(::IsWindow(floating));
  // The panel finds its floating frame with the next message it sees.
  MSG seen{bar->GetSafeHwnd(), WM_NULL, 0, 0, 0, {}};
  bar->PreTranslateMessage(&seen);
  ::SendMessageW(floating, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(m_app.m_pSettings->HideCaptureSettings);
  EXPECT_FALSE(bar->IsWindowVisible());
  OpenDevices();
  EXPECT_FALSE(bar->IsWindowVisible());
}

// What an update handler says of a command.
struct CaptureCommandState : CCmdUI {
  bool enabled = false;
  void Enable(BOOL on) override { enabled = on != FALSE; }
};

// A capture card: the camera behind a crossbar with a tuner and a composite
// input, the microphone with two mixer lines.
class CaptureCardFrameTest : public CaptureFrameTest {
 protected:
  void SetUp() override {
    m_cardInputs = ";inputs=tuner,composite;channels=2-4";
    m_microphoneLines = ";lines=Microphone,Line In";
    CaptureFrameTest::SetUp();
  }
  bool Enabled(UINT id) {
    CaptureCommandState state;
    state.m_nID = id;
    m_frame->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state.enabled;
  }
  CString StatusTime() {
    m_frame->SendMessage(WM_TIMER, CMainFrame::kStatusTimer);
    return m_frame->GetStatusBar()->GetTimeText();
  }
  long Channel() {
    long channel = -1, video = 0, audio = 0;
    IAMTVTuner* tuner = m_frame->GetTVTuner();
    if (!tuner || FAILED(tuner->get_Channel(&channel, &video, &audio))) return -1;
    return channel;
  }
};

TEST_F(CaptureCardFrameTest, TheTunerInputShowsItsChannelWhichTheRateCommandsStep) {
  OpenDevices();
  CPlayerCaptureDialog* dialog = m_frame->GetCaptureDialog();
  ASSERT_NE(dialog, nullptr);
  // The lists come from the card's crossbar and the microphone's lines.
  EXPECT_EQ((std::vector<std::wstring>{L"Tuner", L"Composite"}), ComboTexts(dialog->m_vidinput));
  EXPECT_EQ((std::vector<std::wstring>{L"Microphone", L"Line In"}), ComboTexts(dialog->m_audinput));
  ASSERT_TRUE(dialog->IsTunerInputSelected());
  EXPECT_EQ(2, Channel());
  EXPECT_EQ(CString(L"Live (ch2)"), StatusTime());

  // Increase and Decrease Rate step the channel within its range.
  ASSERT_TRUE(Enabled(ID_PLAY_INCRATE));
  m_frame->SendMessage(WM_COMMAND, ID_PLAY_INCRATE);
  m_frame->SendMessage(WM_COMMAND, ID_PLAY_INCRATE);
  EXPECT_EQ(4, Channel());
  m_frame->SendMessage(WM_COMMAND, ID_PLAY_INCRATE);  // 4 is the last
  EXPECT_EQ(4, Channel());
  EXPECT_EQ(CString(L"Live (ch4)"), StatusTime());
  m_frame->SendMessage(WM_COMMAND, ID_PLAY_DECRATE);
  EXPECT_EQ(3, Channel());

  // The composite input has no channel: no channel shown, none stepped.
  ASSERT_TRUE(dialog->SelectVideoInput(1));
  // Routed on the card with its sound, the line input.
  CComPtr<IAMCrossbar> crossbar;
  ASSERT_EQ(S_OK, m_frame->GetCaptureGraphBuilder()->FindInterface(
                      &LOOK_UPSTREAM_ONLY, nullptr, m_frame->GetVideoCaptureFilter(), __uuidof(IAMCrossbar),
                      reinterpret_cast<void**>(&crossbar)));
  long video = -1, sound = -1;
  ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(0, &video));
  ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(1, &sound));
  EXPECT_EQ(1, video);
  EXPECT_EQ(3, sound);
  EXPECT_FALSE(dialog->IsTunerInputSelected());
  EXPECT_EQ(CString(L"Live"), StatusTime());
  EXPECT_FALSE(Enabled(ID_PLAY_INCRATE));
  EXPECT_FALSE(Enabled(ID_PLAY_DECRATE));
  m_frame->SendMessage(WM_COMMAND, ID_PLAY_DECRATE);
  EXPECT_EQ(3, Channel());

  // The microphone's line chosen in the list is the one switched on.
  dialog->m_audinput.SetCurSel(1);
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_AUDINPUT, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(dialog->m_audinput.GetSafeHwnd()));
  std::vector<BOOL> on;
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, m_frame->GetAudioCaptureFilter()->EnumPins(&pins));
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release())
    if (CComQIPtr<IAMAudioInputMixer> line = pin.p) {
      BOOL enabled = FALSE;
      line->get_Enable(&enabled);
      on.push_back(enabled);
    }
  EXPECT_EQ((std::vector<BOOL>{FALSE, TRUE}), on);

  // The card's channel is kept with the device and tuned again at its next open.
  m_frame->CloseMedia();
  EXPECT_EQ(3, LoadCaptureChannel(m_app.m_pSettings->VidDispName));
  AppWriteProfileInt(L"Capture", L"Country", 44);
  OpenDevices();
  EXPECT_EQ(3, Channel());
  long country = 0;
  ASSERT_EQ(S_OK, m_frame->GetTVTuner()->get_CountryCode(&country));
  EXPECT_EQ(44, country) << "the Capture options page's country";
}

// A DV camcorder as the only device: its tape (a second of the test
// pattern with the microphone's ramp as its sound) comes through the DV
// Splitter, the picture through the DV Video Decoder.
class CamcorderFrameTest : public CaptureFrameTest {
 protected:
  void SetUp() override {
    CaptureFrameTest::SetUp();
    m_app.m_pSettings->AudDispName.Empty();
  }
  std::string CameraText() override {
    const fs::path tape = m_folder / "tape.dv";
    EXPECT_EQ(25 * capture::kDv625FrameBytes,
              capture::test::MakeTestPatternDv(tape, true, 25, m_folder / "mic.wav").size());
    return "name=Frame Camera;file=" + tape.string();
  }
};

TEST_F(CamcorderFrameTest, TheTapesPictureShowsAndItsSoundPlaysThroughTheDvSplitter) {
  OpenDevices();
  const auto names = FilterNames(m_frame->m_pGB);
  for (const wchar_t* name :
       {L"Frame Camera", L"DV Splitter", L"DV Video Decoder", L"Smart Tee (video)", L"Smart Tee (audio)"})
    EXPECT_TRUE(Has(names, name)) << CStringA(name).GetString();
  EXPECT_FALSE(Has(names, L"Frame Microphone"));
  EXPECT_EQ(CStringW(L"720x576"), m_frame->GetVideoSizeText());

  RunFrames(12);
  EXPECT_TRUE(PumpUntil([&] { return ShownNumber(SIZE{720, 576}) == 11; })) << ShownNumber(SIZE{720, 576});
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/camcorder-frame.png");

  // The tape's sound is the ramp it was made with, from its first sample on:
  // twenty frames bring 0.8 s of it.
  RunFrames(20);
  qmv::platform::audio::VirtualRecording heard;
  ASSERT_TRUE(PumpUntil(
      [&] { return qmv::platform::audio::VirtualEndpointRecording(kSpeakers, &heard) && heard.frames >= 48000 / 2; }));
  ASSERT_EQ(2, heard.format.Format.nChannels);
  ASSERT_EQ(32, heard.format.Format.wBitsPerSample);
  const auto* f = reinterpret_cast<const float*>(heard.data.data());
  const auto* source = reinterpret_cast<const int16_t*>(m_pcm.data());
  size_t equal = 0;
  for (size_t i = 0; i < 48000; ++i) equal += std::abs(static_cast<int>(std::lround(f[i] * 32768.0f)) - source[i]) <= 1;
  EXPECT_EQ(48000u, equal);
}

}  // namespace
