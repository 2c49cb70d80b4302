// The main window's commands through its command messages: the equalizer
// dialog opened over a file playing on the graph thread, whose equalizer then
// hears the dialog's settings; the Matrix button and its menu choices stored
// and the entry reopened; the lyrics panel, loading and reloading lyrics shown
// in the video view.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/FGManagerCustom.h"
#include "graph/GraphThread.h"
#include "mainwindow/MainFrm.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "graph/tests/SampleRecorder.h"
#include "panels/MonitorColorProfile.h"
#include "panels/ControlsLayout.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "playback/FramePlaylist.h"
#include "panels/tests/ImageLoaderStart.h"
#include "platform/dshow/evcode.h"
#include "platform/mfc/atlimage.h"
#include "platform/registry/winreg.h"
#include "platform/user/WindowCapture.h"
#include "routing/ArtView.h"
#include "routing/AudioCdStore.h"
#include "routing/EqualizerDialogResources.h"
#include "routing/EqualizerFilter.h"
#include "routing/EqualizerStore.h"
#include "routing/GraphWiring.h"
#include "routing/MatrixCommands.h"
#include "routing/MatrixRoute.h"

namespace {

namespace fs = std::filesystem;
using namespace qmv::graph::testing;

constexpr DWORD kWaitMs = 30000;
constexpr UINT WM_TEST_DIALOG = WM_APP + 301;  // works the dialog the frame shows

// The main window as the tests need it: its open step renders the file with
// the player's graph manager into a recorder and keeps the graph; every
// request it is handed is remembered.
class CTestFrame : public CMainFrame {
 public:
  void OpenMediaPrivate(std::unique_ptr<OpenMediaData> request) override {
    auto* file = dynamic_cast<OpenFileData*>(request.get());
    m_requests.push_back(file ? *file : OpenFileData{});
    const CStringW path = file && !file->fileNames.empty() ? file->fileNames.front() : CStringW();
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", path, nullptr, false, false);
    manager->NonDelegatingAddRef();
    ATL::CComPtr<IGraphBuilder> graph;
    manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
    manager->NonDelegatingRelease();
    if (m_render && !path.IsEmpty()) {
      m_recorder = std::make_unique<HeldFilter<SampleRecorder>>(
          new SampleRecorder(MEDIATYPE_Audio, {MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT}));
      graph->AddFilter(m_recorder->filter(), L"Test renderer");
      m_renderResult = graph->RenderFile(path, nullptr);
    }
    m_pGB = graph;
    m_playbackMode = PlaybackMode::File;
    // The open's result goes back to the window as the real step sends it.
    PostMessage(WM_POSTOPEN, 1, reinterpret_cast<LPARAM>(request.release()));
  }

  // Every filter out of the graph, before the graph goes.
  void TearDownGraph() {
    if (!m_pGB) return;
    ATL::CComQIPtr<IMediaControl>(m_pGB)->Stop();
    std::vector<ATL::CComPtr<IBaseFilter>> all;
    ATL::CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(m_pGB->EnumFilters(&filters)))
      for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
    for (auto& f : all) m_pGB->RemoveFilter(f);
    m_pGB.Release();
  }

  // Waits for the open the frame handed to the graph thread, and lets the
  // window take its result.
  bool WaitForOpen() {
    if (::WaitForSingleObject(m_evOpenPrivateFinished, kWaitMs) != WAIT_OBJECT_0) return false;
    MSG msg;
    while (::PeekMessageW(&msg, GetSafeHwnd(), WM_POSTOPEN, WM_OPENFAILED, PM_REMOVE)) ::DispatchMessageW(&msg);
    return GetLoadState() == MediaLoadState::Loaded;
  }

  bool m_render = false;
  HRESULT m_renderResult = E_PENDING;
  std::unique_ptr<HeldFilter<SampleRecorder>> m_recorder;
  std::vector<OpenFileData> m_requests;
  // What the test does with the modal dialog once it shows, and what it saw.
  std::function<void(HWND)> m_workDialog;
  bool m_dialogSeen = false;

 protected:
  afx_msg LRESULT OnTestDialog(WPARAM, LPARAM) {
    HWND dialog = ::FindWindowW(nullptr, L"QMV-SENQ Equalizer");
    if (!dialog) {
      // Not shown yet: look again once the dialog's loop runs.
      PostMessage(WM_TEST_DIALOG);
      return 0;
    }
    m_dialogSeen = true;
    if (m_workDialog) m_workDialog(dialog);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestFrame, CMainFrame)
ON_MESSAGE(WM_TEST_DIALOG, &CTestFrame::OnTestDialog)
END_MESSAGE_MAP()

// What an update handler says of a command.
struct CommandState : CCmdUI {
  bool enabled = false;
  int checked = -1;
  void Enable(BOOL on) override { enabled = on != FALSE; }
  void SetCheck(int check) override { checked = check; }
};

CommandState StateOf(CMainFrame& frame, UINT id) {
  CommandState state;
  state.m_nID = id;
  frame.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
  return state;
}

void Command(CMainFrame& frame, UINT id) { frame.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }

CStringW DialogText(HWND dialog, int id) {
  wchar_t text[512] = {};
  ::GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

class MainFrameCommandsTest : public RegistryTest {
 protected:
  // The image loader of the view's pictures.
  static void SetUpTestSuite() { panels_test::StartImageLoader(); }
  void SetUp() override {
    RegistryTest::SetUp();
    RegisterWaveParser();
    m_app.m_pSettings = NewPlayerSettings();
    // The system's WAV chain rather than LAV's own reading.
    for (size_t i = 0; i < kSourceFilterCount; ++i)
      if (CStringW(kSourceFilterKeys[i].name) == L"SRC_MISC") m_app.m_pSettings->SrcFilters[i] = false;
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    InvalidateEqualizerSettingsCache();
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
    AppWriteProfileString(L"QMV-SENQ", L"ShowLyrics", nullptr);
    m_folder = fs::temp_directory_path() / ("qmv-mainframe-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_folder);
    m_answersLog = m_folder / "answers.log";
    setenv("QMV_ANSWERS_LOG", m_answersLog.c_str(), 1);

    m_frame = std::make_unique<CTestFrame>();
    ASSERT_TRUE(
        m_frame->CreateEx(0, nullptr, L"QMV", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 640, nullptr, nullptr));
    ASSERT_NE(nullptr, m_frame->GetVideoView());
    ASSERT_NE(nullptr, m_frame->StartGraphThread());
    m_app.m_pMainWnd = m_frame.get();
  }
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    EXPECT_TRUE(m_frame->StopGraphThread(kWaitMs));
    m_frame->TearDownGraph();
    m_frame->DestroyWindow();
    m_frame.reset();
    unsetenv("QMV_ANSWERS");
    unsetenv("QMV_ANSWERS_LOG");
    {
      std::lock_guard<std::mutex> lock(TrackMatrixOverride::Mutex());
      TrackMatrixOverride::Instance() = TrackMatrixOverride{};
    }
    RemoveRoutingFromGraph();
    InvalidateEqualizerSettingsCache();
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
    AppWriteProfileString(L"QMV-SENQ", L"ShowLyrics", nullptr);
    fs::remove_all(m_folder);
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }

  CStringW PathOf(const std::string& name) const { return CStringW((m_folder / name).wstring().c_str()); }

  // A second of stereo 16-bit sound at a quarter of full scale.
  CStringW WriteWav(const std::string& name, std::vector<short>& samples) {
    const int frames = 44100;
    samples.resize(size_t(frames) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = short(8000 * std::sin(double(i / 2) * (i % 2 ? 0.031 : 0.057)));
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open((m_folder / name).c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    if (out) {
      EXPECT_EQ(sf_writef_short(out, samples.data(), frames), frames);
      sf_close(out);
    }
    return PathOf(name);
  }

  // The current entry opened on the graph thread as the playlist opens it,
  // then the steps after a successful open.
  void OpenEntry(const CStringW& file, bool render) {
    m_frame->m_pCurrentEntry = std::make_unique<PlaylistEntryStandIn>();
    m_frame->m_pCurrentEntry->fileNames.push_back(file);
    m_frame->m_render = render;
    m_frame->OpenCurrentEntry(0);
    ASSERT_TRUE(m_frame->WaitForOpen());
    m_frame->OnMediaOpened();
  }

  std::string Answers() const {
    std::ifstream in(m_answersLog);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  CVendrakeApp m_app;
  std::unique_ptr<CTestFrame> m_frame;
  fs::path m_folder;
  fs::path m_answersLog;
};

IQmvSenqEqualizer* EqualizerIn(IGraphBuilder* graph) {
  ATL::CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return nullptr;
  for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    IQmvSenqEqualizer* eq = nullptr;
    if (SUCCEEDED(f->QueryInterface(__uuidof(IQmvSenqEqualizer), reinterpret_cast<void**>(&eq)))) return eq;
  }
  return nullptr;
}

int ActiveOf(IGraphBuilder* graph) {
  ATL::CComPtr<IQmvSenqEqualizer> eq;
  eq.Attach(EqualizerIn(graph));
  int active = -1;
  if (eq) eq->GetActive(&active);
  return active;
}

// The equalizer dialog opened by its command over a playing WAV file: it
// shows the frame's status, its switch reaches the graph's equalizer at once,
// and the file then plays at the dialog's preamp.
TEST_F(MainFrameCommandsTest, TheEqualizerDialogsSettingsReachTheEqualizerOfThePlayingFile) {
  const double preampDb = -6.0;
  AppWriteProfileInt(kEqualizerSection, L"Enabled", 0);
  AppWriteProfileInt(kEqualizerSection, L"Mode", EqualizerAllPlayback);
  AppWriteProfileInt(kEqualizerSection, L"Headroom", 0);
  AppWriteProfileString(kEqualizerSection, L"Curve", L"-6 0 0 0 0 0 0 0 0 0 0");
  InvalidateEqualizerSettingsCache();

  // Nothing open yet: the dialog's line says the settings are off, or, when
  // they are on, that playback has not started.
  EXPECT_EQ(CStringW(L"Bypassed: equalizer disabled. Settings are retained."), m_frame->GetEqualizerStatusText());
  AppWriteProfileInt(kEqualizerSection, L"Enabled", 1);
  InvalidateEqualizerSettingsCache();
  EXPECT_EQ(CStringW(L"Ready for eligible decoded PCM playback."), m_frame->GetEqualizerStatusText());
  AppWriteProfileInt(kEqualizerSection, L"Enabled", 0);
  InvalidateEqualizerSettingsCache();

  std::vector<short> written;
  const CStringW wav = WriteWav("tone.wav", written);
  OpenEntry(wav, true);
  ASSERT_EQ(S_OK, m_frame->m_renderResult);
  ASSERT_EQ(0, ActiveOf(m_frame->m_pGB)) << "the stored settings are off";

  CStringW shownStatus, statusAfterSwitch;
  m_frame->m_workDialog = [&](HWND dialog) {
    shownStatus = DialogText(dialog, IDC_EQ_STATUS);
    ::CheckDlgButton(dialog, IDC_EQ_ENABLE, BST_CHECKED);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_EQ_ENABLE, BN_CLICKED),
                   LPARAM(::GetDlgItem(dialog, IDC_EQ_ENABLE)));
    statusAfterSwitch = m_frame->GetEqualizerStatusText();
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(::GetDlgItem(dialog, IDOK)));
  };
  m_frame->PostMessage(WM_TEST_DIALOG);
  Command(*m_frame, ID_VIEW_EQUALIZER);
  ASSERT_TRUE(m_frame->m_dialogSeen);
  EXPECT_EQ(CStringW(L"Bypassed: equalizer disabled. Settings are retained."), shownStatus);
  EXPECT_EQ(CStringW(L"Active: decoded PCM. Changes are heard live."), statusAfterSwitch);
  EXPECT_EQ(1, ActiveOf(m_frame->m_pGB));
  EXPECT_EQ(1, AppGetProfileInt(kEqualizerSection, L"Enabled", 0)) << "OK stores the settings";

  // Played now, every sample comes out at the preamp's gain.
  ASSERT_TRUE(RunToCompletion(m_frame->m_pGB));
  std::vector<BYTE> rendered;
  for (const auto& sample : (*m_frame->m_recorder)->Samples())
    rendered.insert(rendered.end(), sample.begin(), sample.end());
  ASSERT_EQ(written.size() * sizeof(short), rendered.size());
  const double gain = std::pow(10.0, preampDb / 20);
  size_t changed = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    short out;
    std::memcpy(&out, rendered.data() + i * sizeof(short), sizeof out);
    ASSERT_NEAR(written[i] * gain, out, 1.0) << "sample " << i;
    changed += out != written[i];
  }
  EXPECT_GT(changed, written.size() / 2);

  // Stereo music only: a video size from the graph makes the media no music
  // and bypasses the equalizer; a size without width or height brings it back.
  AppWriteProfileInt(kEqualizerSection, L"Mode", EqualizerStereoMusicOnly);
  InvalidateEqualizerSettingsCache();
  struct {
    WORD width, height;
    bool audioOnly;
    int active;
    const wchar_t* status;
  } const sizes[] = {
      {640, 480, false, 0, L"Bypassed by playback mode or channel count. Your curve is retained."},
      {0, 480, true, 1, L"Active: decoded PCM. Changes are heard live."},
  };
  for (const auto& size : sizes) {
    m_frame->OnGraphEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(size.width, size.height), 0);
    EXPECT_EQ(size.audioOnly, m_frame->m_fAudioOnly) << size.width;
    EXPECT_EQ(size.active, ActiveOf(m_frame->m_pGB)) << size.width;
    EXPECT_EQ(CStringW(size.status), m_frame->GetEqualizerStatusText()) << size.width;
  }
}

// The playback timer moves the view's lyrics with the position: when the
// current line changes, the pane's scrolling starts again from it.
TEST_F(MainFrameCommandsTest, TheTimerMovesTheLyricsWithThePlayback) {
  std::vector<short> written;
  const CStringW wav = WriteWav("song.wav", written);
  std::ofstream(m_folder / "song.lrc") << "[00:00.00]First\n[00:00.40]Second\n[00:00.80]Third\n";
  OpenEntry(wav, true);
  ASSERT_EQ(S_OK, m_frame->m_renderResult);
  CMouseWndWithArtView* view = m_frame->GetVideoView();
  ASSERT_EQ(3u, view->Lyrics().timedLines.size());

  // One notch down over the pane scrolls three lines.
  const CRect pane = view->LyricsPaneRect();
  ASSERT_FALSE(pane.IsRectEmpty());
  CPoint inside(pane.CenterPoint());
  view->ClientToScreen(&inside);
  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(inside.x, inside.y));
  ASSERT_EQ(3, view->ScrollOffset());

  ATL::CComQIPtr<IMediaSeeking> seeking(m_frame->m_pGB);
  ASSERT_TRUE(seeking);
  struct {
    REFERENCE_TIME position;
    int offsetAfter;
  } const steps[] = {
      {1000000, 3},  // 0.1 s: still the first line
      {5000000, 0},  // 0.5 s: the second line
  };
  for (const auto& step : steps) {
    REFERENCE_TIME position = step.position;
    ASSERT_EQ(S_OK,
              seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
    EXPECT_EQ(step.offsetAfter, view->ScrollOffset()) << step.position;
  }
}

// The bars along the bottom follow the open file: the seek bar takes its
// length and position, the status bar shows the time, and a click on the
// seek bar moves the graph there; closing empties them.
TEST_F(MainFrameCommandsTest, TheBarsFollowTheFileAndTheSeekBarSeeksIt) {
  std::vector<short> written;
  OpenEntry(WriteWav("song.wav", written), true);
  ASSERT_EQ(S_OK, m_frame->m_renderResult);
  // The playback interfaces, as the real open takes them.
  m_frame->m_pMC = m_frame->m_pGB;
  m_frame->m_pMS = m_frame->m_pGB;
  CPlayerSeekBar* seek = m_frame->GetSeekBar();
  CPlayerStatusBar* status = m_frame->GetStatusBar();
  ASSERT_TRUE(seek && status && m_frame->GetToolBar());
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  REFERENCE_TIME start = -1, stop = 0;
  seek->GetRange(start, stop);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, m_frame->GetDuration());
  EXPECT_EQ(stop, 10000000);
  EXPECT_EQ(status->GetTimeText(), L"00:00 / 00:01");
  EXPECT_EQ(m_frame->GetToolBar()->CommandToIndex(ID_PLAY_PLAY), 2);

  // A click at three quarters of the channel seeks the graph there.
  const CRect channel = seek->GetChannelWithTime();
  const int x = channel.left + channel.Width() * 3 / 4;
  seek->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, channel.CenterPoint().y));
  seek->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, channel.CenterPoint().y));
  MSG msg;
  int seeks = 0;
  while (::PeekMessageW(&msg, m_frame->GetSafeHwnd(), WM_HSCROLL, WM_HSCROLL, PM_REMOVE)) {
    ::DispatchMessageW(&msg);
    ++seeks;
  }
  EXPECT_EQ(seeks, 1);
  ATL::CComQIPtr<IMediaSeeking> seeking(m_frame->m_pGB);
  ASSERT_TRUE(seeking);
  REFERENCE_TIME position = 0;
  ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&position));
  EXPECT_NEAR(position, seek->GetPos(), 10000);
  EXPECT_NEAR(position, 7500000, 10000000 / channel.Width() + 10000);

  m_frame->CloseMedia(false, true);
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  EXPECT_FALSE(seek->HasDuration());
  EXPECT_EQ(status->GetTimeText(), L"");
}

// Mouse input over the video area: a click asks for Play/Pause, the wheel
// down turns the tool bar's volume down a step, a right click asks for the
// player menu.
TEST_F(MainFrameCommandsTest, TheVideoAreasMouseInputBecomesCommands) {
  CWnd* view = m_frame->GetVideoView();
  ASSERT_TRUE(view && m_frame->GetToolBar());
  HWND frame = m_frame->GetSafeHwnd();
  auto send = [&](UINT message, WPARAM wParam, CPoint client, DWORD time) {
    MSG msg{};
    msg.hwnd = view->GetSafeHwnd();
    msg.message = message;
    msg.wParam = wParam;
    CPoint at = client;
    if (message == WM_MOUSEWHEEL) view->ClientToScreen(&at);
    msg.lParam = MAKELPARAM(at.x, at.y);
    msg.time = time;
    return m_frame->PreTranslateMessage(&msg);
  };
  auto posted = [&] {
    std::vector<UINT> commands;
    MSG msg;
    while (::PeekMessageW(&msg, frame, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
      commands.push_back(LOWORD(msg.wParam));
      ::DispatchMessageW(&msg);
    }
    return commands;
  };
  posted();
  const CPoint middle(100, 100);
  EXPECT_TRUE(send(WM_LBUTTONDOWN, MK_LBUTTON, middle, 10000));
  EXPECT_TRUE(send(WM_LBUTTONUP, 0, middle, 10050));
  EXPECT_EQ(posted(), std::vector<UINT>{ID_PLAY_PLAYPAUSE});
  // Each notch down is one volume step down on the tool bar's slider.
  CPlayerToolBar* tools = m_frame->GetToolBar();
  const int before = tools->m_volume.GetPos();
  EXPECT_TRUE(send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), middle, 20000));
  EXPECT_EQ(posted(), std::vector<UINT>{908});
  EXPECT_EQ(tools->m_volume.GetPos(), before - 5);
  EXPECT_TRUE(send(WM_RBUTTONDOWN, MK_RBUTTON, middle, 30000));
  EXPECT_TRUE(send(WM_RBUTTONUP, 0, middle, 30050));
  EXPECT_EQ(posted(), std::vector<UINT>{949});
}

// The View menu's tool-bar toggles: the tool bar goes and comes back, the
// selection is kept in ControlState, and the video area keeps its size while
// the window gives up or takes the bar's height.
TEST_F(MainFrameCommandsTest, TheViewTogglesHideAndShowTheBarsKeepingTheVideoSize) {
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_TRUE(tools && m_frame->GetControls());
  EXPECT_EQ(m_app.m_pSettings->ControlState, 19);
  EXPECT_TRUE(tools->IsWindowVisible());
  EXPECT_EQ(StateOf(*m_frame, 819).checked, 1);
  CRect view, window;
  m_frame->GetVideoView()->GetWindowRect(&view);
  m_frame->GetWindowRect(&window);
  const int barHeight = tools->CalcFixedLayout(TRUE, TRUE).cy;
  const int seekHeight = m_frame->GetSeekBar()->CalcFixedLayout(TRUE, TRUE).cy;
  Command(*m_frame, 819);
  EXPECT_FALSE(tools->IsWindowVisible());
  EXPECT_EQ(m_app.m_pSettings->ControlState, 17);
  EXPECT_EQ(StateOf(*m_frame, 819).checked, 0);
  CRect viewAfter, windowAfter;
  m_frame->GetVideoView()->GetWindowRect(&viewAfter);
  m_frame->GetWindowRect(&windowAfter);
  EXPECT_EQ(viewAfter.Size(), view.Size());
  // Without the controls the seek bar is a little taller.
  const int seekGrowth = m_frame->GetSeekBar()->CalcFixedLayout(TRUE, TRUE).cy - seekHeight;
  EXPECT_GT(seekGrowth, 0);
  EXPECT_EQ(windowAfter.Height(), window.Height() - barHeight + seekGrowth);
  // The seek bar now sits right on the status bar.
  CRect seek, status;
  m_frame->GetSeekBar()->GetWindowRect(&seek);
  m_frame->GetStatusBar()->GetWindowRect(&status);
  EXPECT_EQ(seek.bottom, status.top);
  Command(*m_frame, 819);
  EXPECT_TRUE(tools->IsWindowVisible());
  EXPECT_EQ(m_app.m_pSettings->ControlState, 19);
  m_frame->GetWindowRect(&windowAfter);
  EXPECT_EQ(windowAfter.Height(), window.Height());
  // The status bar alone.
  Command(*m_frame, 822);
  EXPECT_FALSE(m_frame->GetStatusBar()->IsWindowVisible());
  EXPECT_EQ(m_app.m_pSettings->ControlState, 3);
  Command(*m_frame, 822);
  EXPECT_TRUE(m_frame->GetStatusBar()->IsWindowVisible());
}

// The playlist panel: the files the frame is given show as its rows, the
// Playlist command shows and hides the panel, the open plays the current row
// and a double click on another row opens that row's file.
TEST_F(MainFrameCommandsTest, ThePlaylistPanelShowsTheFilesAndADoubleClickPlaysARow) {
  CPlayerPlaylistBar* panel = m_frame->GetPlaylistBar();
  ASSERT_TRUE(panel && panel->GetSafeHwnd());
  EXPECT_FALSE(panel->IsWindowVisible());
  EXPECT_EQ(StateOf(*m_frame, 824).checked, 0);
  std::vector<short> samples;
  const CStringW files[] = {WriteWav("one.wav", samples), WriteWav("two.wav", samples),
                            WriteWav("three.wav", samples)};
  for (const CStringW& file : files) {
    FramePlaylistEntry entry;
    entry.fileNames = {file};
    m_frame->Playlist().Append(entry);
  }
  EXPECT_EQ(m_frame->Playlist().GetCount(), 3u);
  Command(*m_frame, 824);
  EXPECT_TRUE(panel->IsWindowVisible());
  EXPECT_EQ(StateOf(*m_frame, 824).checked, 1);
  EXPECT_EQ(panel->List().GetItemCount(), 3);
  CRect view;
  m_frame->GetVideoView()->GetWindowRect(&view);
  CRect docked;
  panel->GetWindowRect(&docked);
  EXPECT_LE(view.right, docked.left) << "the panel takes its room beside the video";

  m_frame->OpenCurrentEntry(0);
  ASSERT_TRUE(m_frame->WaitForOpen());
  EXPECT_EQ(panel->Core().CurrentRow(), 0);
  ASSERT_FALSE(m_frame->m_requests.empty());
  EXPECT_EQ(m_frame->m_requests.back().fileNames.front(), files[0]);

  CRect row;
  panel->List().GetItemRect(2, &row, LVIR_BOUNDS);
  panel->List().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 20, row.CenterPoint().y));
  EXPECT_EQ(panel->Core().CurrentRow(), 2);
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, m_frame->GetSafeHwnd(), CMainFrame::WM_REOPEN, CMainFrame::WM_REOPEN, PM_REMOVE));
  ::DispatchMessageW(&msg);
  ASSERT_TRUE(m_frame->WaitForOpen());
  EXPECT_EQ(m_frame->m_requests.back().fileNames.front(), files[2]);
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    qmv::platform::user::SaveWindowPng(m_frame->GetSafeHwnd(), std::string(dir) + "/frame-playlist.png");

  Command(*m_frame, 824);
  EXPECT_FALSE(panel->IsWindowVisible());
  EXPECT_EQ(StateOf(*m_frame, 824).checked, 0);
}

// The playlist survives a restart of the main window: the close writes it
// and the panel's shown state, the start-up reads them back with the last
// played file current; a panel hidden at the close stays hidden.
TEST_F(MainFrameCommandsTest, ThePlaylistAndThePanelsShownStateComeBackAfterARestart) {
  const CStringW autoFile = PathOf("settings/qmv-senq.qmvpl");
  std::vector<short> samples;
  // Named as the player names files, with the POSIX root as drive Z:.
  const auto named = [](CStringW path) {
    path.Replace(L'/', L'\\');
    return L"Z:" + path;
  };
  const CStringW one = named(WriteWav("one.wav", samples)), two = named(WriteWav("two.wav", samples));
  m_frame->RestorePlaylistPanel(autoFile, CString());
  ASSERT_TRUE(m_frame->GetPlaylistBar()->IsWindowVisible()) << "shown while the profile holds nothing";
  m_frame->GetPlaylistBar()->Append({one, two}, true);
  const auto restart = [&] {
    m_frame->SendMessage(WM_CLOSE);
    ASSERT_FALSE(m_frame->GetSafeHwnd());
    m_app.m_pMainWnd = nullptr;
    m_frame = std::make_unique<CTestFrame>();
    ASSERT_TRUE(
        m_frame->CreateEx(0, nullptr, L"QMV", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 640, nullptr, nullptr));
    ASSERT_NE(nullptr, m_frame->StartGraphThread());
    m_app.m_pMainWnd = m_frame.get();
    EXPECT_FALSE(m_frame->GetPlaylistBar()->IsWindowVisible());
    EXPECT_EQ(m_frame->GetPlaylistBar()->Core().GetCount(), 0);
  };
  restart();
  EXPECT_EQ(AppGetProfileInt(L"ToolBars\\Playlist", L"Visible", -1), 1);
  m_frame->RestorePlaylistPanel(autoFile, two);
  CPlayerPlaylistBar* panel = m_frame->GetPlaylistBar();
  EXPECT_TRUE(panel->IsWindowVisible());
  ASSERT_EQ(panel->List().GetItemCount(), 2);
  EXPECT_EQ(panel->Core().GetRowLabel(0, 0), CString(L"one.wav"));
  EXPECT_EQ(panel->Core().GetRowLabel(1, 0), CString(L"two.wav"));
  EXPECT_EQ(panel->Core().CurrentRow(), 1) << "the last played file";
  m_frame->OpenCurrentEntry(0);
  ASSERT_TRUE(m_frame->WaitForOpen());
  EXPECT_EQ(m_frame->m_requests.back().fileNames.front(), two);

  Command(*m_frame, 824);  // hidden
  restart();
  EXPECT_EQ(AppGetProfileInt(L"ToolBars\\Playlist", L"Visible", -1), 0);
  m_frame->RestorePlaylistPanel(autoFile, CString());
  EXPECT_FALSE(m_frame->GetPlaylistBar()->IsWindowVisible());
  EXPECT_EQ(m_frame->GetPlaylistBar()->Core().GetCount(), 2);
}

// A close that does not finish ends the process; the playlist is written
// before it, as at a normal close.
TEST_F(MainFrameCommandsTest, AForcedEndStillWritesTheAutomaticPlaylist) {
  const CStringW autoFile = PathOf("settings/qmv-senq.qmvpl");
  std::vector<short> samples;
  m_frame->RestorePlaylistPanel(autoFile, CString());
  m_frame->GetPlaylistBar()->Append({WriteWav("one.wav", samples), WriteWav("two.wav", samples)}, true);
  // What the additions wrote on their own goes: the forced end writes it.
  std::filesystem::remove(m_folder / "settings/qmv-senq.qmvpl");
  m_frame->SaveBeforeForcedExit();
  std::ifstream in(m_folder / "settings/qmv-senq.qmvpl");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("one.wav"), std::string::npos) << text;
  EXPECT_NE(text.find("two.wav"), std::string::npos) << text;
}

// The Matrix button and its menu for a FLAC file: the button is enabled only
// while the file is loaded and the classes are there; a click and the menu
// choices become the track's override and reopen the entry where it plays.
TEST_F(MainFrameCommandsTest, MatrixChoicesForAFileBecomeItsOverrideAndReopenIt) {
  const CStringW flac = PathOf("song.flac");
  std::ofstream(m_folder / "song.flac") << "fLaC";
  std::ofstream(m_folder / "song.flac.ini") << "[quor-matrix]\nenabled=1\nmode=pl2\n";
  std::ofstream(m_folder / "module.ax") << "module";
  const CStringW module = PathOf("module.ax");

  m_frame->m_pCurrentEntry = std::make_unique<PlaylistEntryStandIn>();
  m_frame->m_pCurrentEntry->fileNames.push_back(flac);
  EXPECT_FALSE(StateOf(*m_frame, ID_PLAYER_MATRIX).enabled) << "not loaded, no classes";
  OpenEntry(flac, false);
  EXPECT_FALSE(StateOf(*m_frame, ID_PLAYER_MATRIX).enabled) << "no classes";
  Command(*m_frame, ID_PLAYER_MATRIX);
  EXPECT_EQ(1u, m_frame->m_requests.size()) << "an unavailable route reopens nothing";
  SetClassServer(CLSID_QuorMatrixFlacSource, module);
  SetClassServer(CLSID_QuorMatrixRendererFilter, module);
  EXPECT_TRUE(StateOf(*m_frame, ID_PLAYER_MATRIX).enabled);

  struct {
    const char* what;
    int code;  // 0 is the button's click, through its command
    bool reopened, active, requested;
    int mode;
  } const cases[] = {
      {"click: the INI's route flips off", 0, true, true, false, MatrixRouteProLogic2},
      {"click again: on, the mode kept", 0, true, true, true, MatrixRouteProLogic2},
      {"Quadraphonic QS", 4, true, true, true, MatrixRouteQS},
      {"Off (Quor-Lossless)", 1, true, true, false, MatrixRouteQS},
      {"no such item", 9, false, true, false, MatrixRouteQS},
      {"Auto (companion INI)", -1, true, false, false, MatrixRouteStereo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = m_frame->m_requests.size();
    if (c.code == 0) {
      Command(*m_frame, ID_PLAYER_MATRIX);
    } else {
      m_frame->SetMatrixModeForCurrentItem(c.code);
    }
    if (c.reopened) {
      ASSERT_TRUE(m_frame->WaitForOpen());
      ASSERT_EQ(before + 1, m_frame->m_requests.size());
      const OpenFileData& request = m_frame->m_requests.back();
      ASSERT_EQ(1u, request.fileNames.size());
      EXPECT_EQ(flac, request.fileNames[0]);
      EXPECT_EQ(0, request.startPosition);
      EXPECT_FALSE(request.addToRecentFiles);
    } else {
      EXPECT_EQ(before, m_frame->m_requests.size());
    }
    std::lock_guard<std::mutex> lock(TrackMatrixOverride::Mutex());
    const TrackMatrixOverride& record = TrackMatrixOverride::Instance();
    EXPECT_EQ(c.active, record.active);
    if (c.active) {
      EXPECT_EQ(c.requested, record.matrixRequested);
      EXPECT_EQ(c.mode, record.mode);
      EXPECT_EQ(flac, record.mediaPath);
      EXPECT_EQ(0, record.cueTrack);
    }
  }
}

// A CD track's choice goes to the Audio CD store for its disc and reopens
// the track; the button's click does nothing for a CD track.
TEST_F(MainFrameCommandsTest, MatrixChoicesForACdTrackGoToTheDiscStore) {
  std::ofstream(m_folder / "disc.bin", std::ios::binary) << std::string(450 * 2352, '\0');
  std::ofstream(m_folder / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n";
  setenv("QMV_CDROM_Q", (m_folder / "disc.cue").c_str(), 1);
  std::ofstream(m_folder / "module.ax") << "module";
  SetClassServer(CLSID_QuorMatrixPcmTransform, PathOf("module.ax"));
  SetClassServer(CLSID_QuorMatrixRendererFilter, PathOf("module.ax"));
  RegDeleteTreeW(HKEY_CURRENT_USER, kAudioCdStoreKey);

  OpenEntry(L"Q:\\Track02.cda", false);
  const DriveCdToc disc = ReadDriveCdToc(L'Q');
  ASSERT_TRUE(disc.valid);
  Command(*m_frame, ID_PLAYER_MATRIX);
  EXPECT_EQ(1u, m_frame->m_requests.size());
  EXPECT_TRUE(LoadAudioCdSettings(disc.toc).trackModes.empty());

  m_frame->SetMatrixModeForCurrentItem(7);  // Dolby Pro Logic II
  ASSERT_TRUE(m_frame->WaitForOpen());
  ASSERT_EQ(2u, m_frame->m_requests.size());
  EXPECT_EQ(CStringW(L"Q:\\Track02.cda"), m_frame->m_requests.back().fileNames.at(0));
  const AudioCdSettings stored = LoadAudioCdSettings(disc.toc);
  ASSERT_EQ(1u, stored.trackModes.count(2));
  EXPECT_EQ(AudioCdProLogic2, stored.trackModes.at(2));

  unsetenv("QMV_CDROM_Q");
  RegDeleteTreeW(HKEY_CURRENT_USER, kAudioCdStoreKey);
}

// Pixels of the colour (0xRRGGBB) in the video view as it is shown.
// QMV_MAINFRAME_SHOTS names a folder for pictures of the view, to look at.
size_t PixelsOf(CWnd* view, uint32_t rgb) {
  const auto surface = qmv::platform::user::CaptureWindow(view->GetSafeHwnd(), true);
  if (!surface) return 0;
  if (const char* shots = std::getenv("QMV_MAINFRAME_SHOTS")) {
    static int shot = 0;
    qmv::platform::user::SaveWindowPng(view->GetSafeHwnd(),
                                       std::string(shots) + "/view" + std::to_string(++shot) + ".png", true);
  }
  size_t count = 0;
  for (int y = 0; y < surface->Height(); ++y)
    for (int x = 0; x < surface->Width(); ++x) count += (surface->Pixel(x, y) & 0xFFFFFF) == rgb;
  return count;
}

constexpr uint32_t kHighlight = 0xF5CD64;  // the current lyric line's RGB(245, 205, 100)

// Lyrics: the panel command flips the pane (its menu item checked while it
// shows), reloading finds the file's own lyrics, loading takes the chosen
// file, and a file without lyrics says so.
TEST_F(MainFrameCommandsTest, LyricsCommandsShowTheirLyricsInTheView) {
  std::vector<short> written;
  const CStringW wav = WriteWav("song.wav", written);
  std::ofstream(m_folder / "song.lrc") << "[00:00.00]Opening line of the song\n[00:30.00]Second line\n";
  std::ofstream(m_folder / "chosen.srt") << "1\n00:00:00,000 --> 00:00:20,000\nA chosen subtitle line\n";
  std::ofstream(m_folder / "empty.txt") << "";
  CMouseWndWithArtView* view = m_frame->GetVideoView();

  // Before a file is loaded nothing loads and the pane is not shown.
  Command(*m_frame, ID_FILE_RELOAD_LYRICS);
  EXPECT_TRUE(view->Lyrics().Empty());

  OpenEntry(wav, false);  // the open looks the lyrics up
  m_frame->m_playbackMode = PlaybackMode::File;
  ASSERT_EQ(2u, view->Lyrics().timedLines.size());
  EXPECT_EQ(PathOf("song.lrc"), view->LyricsSource());
  EXPECT_TRUE(StateOf(*m_frame, ID_VIEW_LYRICS_PANEL).enabled);
  EXPECT_EQ(1, StateOf(*m_frame, ID_VIEW_LYRICS_PANEL).checked);
  EXPECT_GT(PixelsOf(view, kHighlight), 0u) << "the current line is drawn highlighted";

  Command(*m_frame, ID_VIEW_LYRICS_PANEL);
  EXPECT_FALSE(view->IsLyricsVisible());
  EXPECT_EQ(0, StateOf(*m_frame, ID_VIEW_LYRICS_PANEL).checked);
  EXPECT_EQ(0, AppGetProfileInt(L"QMV-SENQ", L"ShowLyrics", 1));
  EXPECT_EQ(0u, PixelsOf(view, kHighlight));

  // "Load lyrics..." takes the chosen file and shows the pane again.
  setenv("QMV_ANSWERS", ("open -> " + (m_folder / "chosen.srt").string()).c_str(), 1);
  Command(*m_frame, ID_FILE_LOAD_LYRICS);
  ASSERT_EQ(1u, view->Lyrics().timedLines.size());
  EXPECT_EQ(CStringW(L"A chosen subtitle line"), view->Lyrics().timedLines[0].text);
  // The file dialog names the chosen file in the system's form (a drive and
  // backslashes).
  EXPECT_EQ(CStringW(L"\\chosen.srt"), view->LyricsSource().Right(11));
  EXPECT_TRUE(view->IsLyricsVisible());
  EXPECT_GT(PixelsOf(view, kHighlight), 0u);

  // A file without lyrics leaves them and says so.
  setenv("QMV_ANSWERS", ("open -> " + (m_folder / "empty.txt").string() + "; messagebox -> ok").c_str(), 1);
  Command(*m_frame, ID_FILE_LOAD_LYRICS);
  EXPECT_EQ(CStringW(L"\\chosen.srt"), view->LyricsSource().Right(11));
  EXPECT_EQ(CStringW(L"A chosen subtitle line"), view->Lyrics().timedLines.at(0).text);
  EXPECT_NE(std::string::npos, Answers().find("No readable lyrics were found in this file."));

  // Reloading goes back to the file's own lyrics.
  Command(*m_frame, ID_FILE_RELOAD_LYRICS);
  EXPECT_EQ(PathOf("song.lrc"), view->LyricsSource());
}

}  // namespace

namespace {

// A 40 x 30 picture of one colour, written as a PNG.
void WriteSolidPng(const fs::path& path, COLORREF color) {
  CImage image;
  ASSERT_TRUE(image.Create(40, 30, 24));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) image.SetPixel(x, y, color);
  ASSERT_TRUE(SUCCEEDED(image.Save(CStringW(path.wstring().c_str()))));
}

constexpr uint32_t kLogoBackground = 0x1C2C54;  // the built-in logo's RGB(28, 44, 84)
constexpr uint32_t kOwnLogo = 0x30C060;         // RGB(48, 192, 96)

// Without a cover the view shows the user's logo file when the settings ask
// for it and it loads, else the built-in logo, and a file that does not load
// is forgotten. With the colour-profile setting on, the shown picture goes
// through the monitor's profile.
TEST_F(MainFrameCommandsTest, TheViewShowsTheLogoTheSettingsChoose) {
  const fs::path own = m_folder / "own-logo.png";
  WriteSolidPng(own, RGB(48, 192, 96));
  CAppSettings& settings = *m_app.m_pSettings;
  CMouseWndWithArtView* view = m_frame->GetVideoView();
  struct {
    const char* what;
    bool external;
    fs::path file;
    bool ownShown, builtInShown, externalAfter;
    const wchar_t* fileAfter;
  } const cases[] = {
      {"the user's logo file", true, own, true, false, true, nullptr},
      {"the user's file is missing", true, m_folder / "gone.png", false, true, false, L""},
      {"the user's logo is off", false, own, false, true, false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.LogoExt = c.external;
    settings.LogoFile = CString(c.file.wstring().c_str());
    settings.LogoID2 = 0;
    view->SetArtBitmap(nullptr);
    EXPECT_FALSE(view->HasArt());
    EXPECT_EQ(c.ownShown, PixelsOf(view, kOwnLogo) > 1000);
    EXPECT_EQ(c.builtInShown, PixelsOf(view, kLogoBackground) > 1000);
    EXPECT_EQ(c.externalAfter, settings.LogoExt);
    EXPECT_EQ(c.fileAfter ? CString(c.fileAfter) : CString(c.file.wstring().c_str()), settings.LogoFile);
    EXPECT_EQ(0, settings.LogoID2) << "the built-in logo is there";
  }

  // A cover replaces the logo; clearing it brings the logo back.
  settings.LogoExt = true;
  settings.LogoFile = CString(own.wstring().c_str());
  view->LoadArtFromFile(PathOf("own-logo.png"));
  EXPECT_TRUE(view->HasArt());
  view->LoadArtFromFile(L"");
  EXPECT_FALSE(view->HasArt());
  EXPECT_GT(PixelsOf(view, kOwnLogo), 1000u);

  // The monitor's colour profile, when the setting asks for it.
  int conversions = 0;
  SetMonitorIcmConverter([&](HWND window, CImage& image) {
    ++conversions;
    EXPECT_EQ(view->GetSafeHwnd(), window);
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) image.SetPixel(x, y, RGB(200, 10, 10));
    return true;
  });
  settings.LogoColorProfile = 0;
  view->SetArtBitmap(nullptr);
  EXPECT_EQ(0u, PixelsOf(view, 0xC80A0A));
  EXPECT_EQ(0, conversions);
  settings.LogoColorProfile = 1;
  view->SetArtBitmap(nullptr);
  EXPECT_GT(PixelsOf(view, 0xC80A0A), 1000u);
  EXPECT_EQ(0u, PixelsOf(view, kOwnLogo));
  EXPECT_EQ(1, conversions);
  SetMonitorIcmConverter(nullptr);
  settings.LogoColorProfile = 0;
}

}  // namespace
