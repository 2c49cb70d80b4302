// The Flash pseudo-graph over a stand-in Flash control registered under the
// control's class: graph calls become the control's operations, states follow
// the control's playing flag, positions are frames, the volume maps to the
// audio session; without the control the graph fails to open.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "graph/ShockwaveGraph.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/audio/mmeapi.h"
#include "platform/dshow/uuids.h"
#include "platform/mfc/tests/TestOleControl.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace {

using DSObjects::CShockwaveGraph;
using qmv::mfc_test::CTestOleControl;

// A Flash control as far as the graph sees it: a movie with frames that plays
// and stops, loads to a ready state, and can be made to fail every call.
class CFakeFlash : public CTestOleControl {
 public:
  // These fields are the whole state of the control. Tests write them to script it and read them
  // to see what the graph did; layer and quality start at -1, so a value the graph has set stands
  // out.
  std::wstring movie;
  LONG layer = -1;
  // The position test finds only values above 3 counted as loaded, so a fresh control with 4 is
  // ready at once.
  LONG readyState = 4;
  LONG totalFrames = 250;
  LONG frame = 0;
  LONG quality = -1;
  LONG percent = 60;
  bool playing = false;
  // Checked before anything else in OnInvoke, so a failing control records no operation and
  // changes no field.
  bool failing = false;
  // Kept in call order. Reads of frame, quality, percent, ready state and the playing flag leave
  // no entry, so the tables in the tests list only what the graph asked the control to do.
  std::vector<std::string> operations;  // Play, Stop, ScaleMode, ...

  // Answers by dispatch id. Commands change the fields and add to the operations, reads go through
  // give, and an id outside the switch comes back as DISP_E_MEMBERNOTFOUND.
  HRESULT OnInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override {
    if (failing) return E_FAIL;
    auto give = [&](LONG value) {
      if (!result) return E_POINTER;
      result->vt = VT_I4;
      result->lVal = value;
      return S_OK;
    };
    switch (id) {
      case 0x8E:
        // Automation passes arguments last to first: rgvarg[1] is the layer, the first argument,
        // and rgvarg[0] the movie path.
        if (params->cArgs != 2 || params->rgvarg[1].vt != VT_I4 || params->rgvarg[0].vt != VT_BSTR)
          return DISP_E_TYPEMISMATCH;
        layer = params->rgvarg[1].lVal;
        movie = params->rgvarg[0].bstrVal;
        operations.push_back("LoadMovie");
        return S_OK;
      case 0x70:
        operations.push_back("Play");
        playing = true;
        return S_OK;
      case 0x71:
        operations.push_back("Stop");
        playing = false;
        return S_OK;
      case 0x81:
        if (!result) return E_POINTER;
        result->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the C++ flag can't be stored as it is.
        result->boolVal = playing ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      case -525: return give(readyState);
      case 0x7C: return give(totalFrames);
      // Answers 0 and records the access whatever the flags. Hence every Run in the step table
      // shows ScaleMode, even one that sends no Play.
      case 0x78:
        operations.push_back("ScaleMode");
        return give(0);
      case 0x82: return give(percent);
      case 0x6B:
      case 0x69:
        // Frame and quality share one branch: a get returns the field, a put must carry exactly
        // one VT_I4, and other uses are a type mismatch that changes nothing.
        if (flags == DISPATCH_PROPERTYGET) return give(id == 0x6B ? frame : quality);
        if (flags != DISPATCH_PROPERTYPUT || params->cArgs != 1 || params->rgvarg[0].vt != VT_I4)
          return DISP_E_TYPEMISMATCH;
        (id == 0x6B ? frame : quality) = params->rgvarg[0].lVal;
        // Built after the assignment, so the entry shows the stored value: a seek to 40 reads
        // "FrameNum=40".
        operations.push_back(id == 0x6B ? "FrameNum=" + std::to_string(frame) : "Quality=" + std::to_string(quality));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

// Makes the description the set of audio endpoints. It can be called again within a test to swap
// the devices, since setenv overwrites and the reload follows at once.
void UseEndpoints(const std::string& description) {
  auto path = qmv::testing::MakeTestDir("flash-audio") / "endpoints.ini";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the reload reads it.
  std::ofstream(path) << description;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  qmv::platform::audio::ReloadAudioEndpoints();
}

constexpr const char* kSpeakers = "[endpoint]\nid = {flash-speakers}\ndefault = 1\nchannels = 2\nmix = float32 48000\n";

// The master volume of the default endpoint's session.
float SessionLevel() {
  CComPtr<IMMDeviceEnumerator> enumerator;
  CComPtr<IMMDevice> device;
  CComPtr<IAudioSessionManager> sessions;
  CComPtr<ISimpleAudioVolume> volume;
  // Stays -1, outside the 0 to 1 range of a volume, when a step of the chain below fails. The &&
  // stops at the first failure, so no null pointer is called.
  float level = -1;
  if (SUCCEEDED(enumerator.CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER)) &&
      SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
      SUCCEEDED(device->Activate(IID_IAudioSessionManager, CLSCTX_INPROC_SERVER, nullptr,
                                 reinterpret_cast<void**>(&sessions))) &&
      SUCCEEDED(sessions->GetSimpleAudioVolume(nullptr, FALSE, &volume)))
    volume->GetMasterVolume(&level);
  return level;
}


// Each test gets a registered fake control, one default speaker endpoint and a visible parent
// window. The graph is not made here: tests call Open themselves, after any change to that setup.
class ShockwaveGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    UseEndpoints(kSpeakers);
    // Only the address of m_flash is handed over here; the tests use the pointer after a
    // successful Open.
    CTestOleControl::Register<CFakeFlash>(CLSID_ShockwaveFlash, &m_flash);
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), L"player", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400,
                                  nullptr, nullptr));
  }
  void TearDown() override {
    m_graph.Release();
    m_parent.DestroyWindow();
    qmv::platform::UnregisterBuiltinClass(CLSID_ShockwaveFlash);
    CoUninitialize();
  }

  // The graph as the pipeline holds it.
  HRESULT Open() {
    // The constructor reports through this reference, as it can't return a result.
    HRESULT hr = E_UNEXPECTED;
    auto* graph = new CShockwaveGraph(m_parent.m_hWnd, hr);
    // Held even when opening failed, so that releasing m_graph frees the object. The step through
    // IGraphBuilder2 names the base that the IGraphBuilder pointer is taken from.
    m_graph = static_cast<IGraphBuilder*>(static_cast<IGraphBuilder2*>(graph));
    // After a failed open the control, seeking and audio pointers stay null.
    if (SUCCEEDED(hr)) {
      m_graph.QueryInterface(&m_control);
      m_graph.QueryInterface(&m_seeking);
      m_graph.QueryInterface(&m_audio);
    }
    return hr;
  }
  OAFilterState State() {
    // -1 is no filter state, so a failed GetState can't pass for State_Stopped, which is 0.
    OAFilterState fs = -1;
    EXPECT_EQ(S_OK, m_control->GetState(0, &fs));
    return fs;
  }

  CWnd m_parent;
  CFakeFlash* m_flash = nullptr;
  CComPtr<IGraphBuilder> m_graph;
  CComPtr<IMediaControl> m_control;
  CComPtr<IMediaSeeking> m_seeking;
  CComPtr<IBasicAudio> m_audio;
};

TEST_F(ShockwaveGraphTest, WithoutTheControlTheGraphFailsToOpen) {
  // SetUp has registered the class, so it has to go again before Open.
  qmv::platform::UnregisterBuiltinClass(CLSID_ShockwaveFlash);
  m_flash = nullptr;
  EXPECT_EQ(E_FAIL, Open());
  // The wrapper is made by its run-time class name, not yet created.
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject(L"CShockwaveFlash"));
  auto* wrapper = dynamic_cast<CShockwaveFlash*>(made.get());
  ASSERT_NE(nullptr, wrapper);
  EXPECT_EQ(nullptr, wrapper->m_hWnd);
  EXPECT_FALSE(wrapper->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), &m_parent, 0));
  EXPECT_EQ(nullptr, wrapper->m_hWnd);
  // The frame window made before is gone with the graph.
  m_graph.Release();
  EXPECT_EQ(nullptr, ::GetWindow(m_parent.m_hWnd, GW_CHILD));
}

TEST_F(ShockwaveGraphTest, PlayingPausingAndAMovieThatEndsOnItsOwn) {
  ASSERT_EQ(S_OK, Open());
  ASSERT_NE(nullptr, m_flash);
  CFakeFlash& flash = *m_flash;
  ASSERT_EQ(S_OK, m_graph->RenderFile(L"C:\\movies\\intro.swf", nullptr));
  EXPECT_EQ(L"C:\\movies\\intro.swf", flash.movie);
  EXPECT_EQ(0, flash.layer);
  EXPECT_EQ(State_Stopped, State());

  // The steps run in order on one graph, each starting where the last one left it. "run again"
  // finds the control playing and so expects no second Play, while "run from pause" follows a Stop
  // and needs one.
  struct Step {
    const char* what;
    HRESULT (*call)(IMediaControl*);
    bool movieEndsFirst;
    OAFilterState state;
    std::vector<std::string> operations;
  };
  const Step steps[] = {
      {"run", [](IMediaControl* c) { return c->Run(); }, false, State_Running, {"ScaleMode", "Play"}},
      {"run again", [](IMediaControl* c) { return c->Run(); }, false, State_Running, {"ScaleMode"}},
      {"pause", [](IMediaControl* c) { return c->Pause(); }, false, State_Paused, {"Stop"}},
      {"pause when paused", [](IMediaControl* c) { return c->Pause(); }, false, State_Paused, {}},
      {"run from pause", [](IMediaControl* c) { return c->Run(); }, false, State_Running, {"ScaleMode", "Play"}},
      {"the movie ends", [](IMediaControl*) { return S_OK; }, true, State_Stopped, {}},
      {"stop", [](IMediaControl* c) { return c->Stop(); }, false, State_Stopped, {"Stop"}},
      {"stop when paused stops", [](IMediaControl* c) { return c->StopWhenReady(); }, false, State_Stopped, {"Stop"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    flash.operations.clear();
    // Clears the flag behind the graph's back, as a movie reaching its last frame would. The graph
    // was last told to run, yet must now report State_Stopped.
    if (step.movieEndsFirst) flash.playing = false;
    EXPECT_EQ(S_OK, step.call(m_control));
    EXPECT_EQ(step.operations, flash.operations);
    EXPECT_EQ(step.state, State());
  }
  // A movie the control plays by itself reads as running.
  flash.playing = true;
  EXPECT_EQ(State_Running, State());
  EXPECT_EQ(E_POINTER, m_control->GetState(0, nullptr));
}

TEST_F(ShockwaveGraphTest, PositionsAreFramesOnceTheMovieIsLoaded) {
  ASSERT_EQ(S_OK, Open());
  CFakeFlash& flash = *m_flash;
  flash.frame = 17;
  // A movie still loading is no error: for 0 to 3 both calls succeed and give 0, and only 4 gives
  // the 250 frames and position 17.
  for (LONG ready : {0, 1, 2, 3, 4}) {
    flash.readyState = ready;
    LONGLONG duration = -1, position = -1;
    EXPECT_EQ(S_OK, m_seeking->GetDuration(&duration));
    EXPECT_EQ(S_OK, m_seeking->GetCurrentPosition(&position));
    EXPECT_EQ(ready > 3 ? 250 : 0, duration) << ready;
    EXPECT_EQ(ready > 3 ? 17 : 0, position) << ready;
  }
  GUID format = GUID_NULL;
  EXPECT_EQ(S_OK, m_seeking->GetTimeFormat(&format));
  EXPECT_EQ(TIME_FORMAT_FRAME, format);
  EXPECT_EQ(S_OK, m_seeking->QueryPreferredFormat(&format));
  EXPECT_EQ(TIME_FORMAT_FRAME, format);
  EXPECT_EQ(S_OK, m_seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
  EXPECT_EQ(E_INVALIDARG, m_seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  // S_FALSE is a success code, so a caller that tests with SUCCEEDED would take the format as
  // supported.
  EXPECT_EQ(S_FALSE, m_seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(E_POINTER, m_seeking->GetDuration(nullptr));

  // The state is what the graph was last told, playing is what the control says when the seek
  // arrives. Where the two disagree, the seek brings the control back in line with a Play or Stop.
  struct Seek {
    const char* what;
    OAFilterState state;
    bool playing;
    DWORD flags;
    LONGLONG to;
    HRESULT result;
    std::vector<std::string> operations;
  };
  const Seek seeks[] = {
      {"relative is refused", State_Paused, false, AM_SEEKING_RelativePositioning, 5, E_INVALIDARG, {}},
      {"paused, not playing", State_Paused, false, AM_SEEKING_AbsolutePositioning, 40, S_OK,
       {"FrameNum=40", "Quality=1"}},
      {"paused while playing stops it", State_Paused, true, AM_SEEKING_AbsolutePositioning, 41, S_OK,
       {"FrameNum=41", "Stop", "Quality=1"}},
      {"running after it stopped restarts it", State_Running, false, AM_SEEKING_AbsolutePositioning, 42, S_OK,
       {"FrameNum=42", "Play", "Quality=1"}},
      {"running and playing", State_Running, true, AM_SEEKING_AbsolutePositioning, 43, S_OK,
       {"FrameNum=43", "Quality=1"}},
      {"the low 32 bits are the frame", State_Stopped, false, AM_SEEKING_AbsolutePositioning, 0x100000007LL, S_OK,
       {"FrameNum=7", "Quality=1"}},
  };
  for (const Seek& seek : seeks) {
    SCOPED_TRACE(seek.what);
    // Bring the graph into the state, then set the control's playing flag.
    if (seek.state == State_Running) m_control->Run();
    if (seek.state == State_Paused) m_control->Pause();
    if (seek.state == State_Stopped) m_control->Stop();
    // Has to follow the calls above, because they change the flag through Play and Stop. In the
    // "running after it stopped" row Run leaves it true, and only this line makes it false, so the
    // seek must send Play.
    flash.playing = seek.playing;
    flash.operations.clear();
    const LONG before = flash.frame;
    // SetPositions takes the position through a non-const pointer, so it gets a copy and the table
    // stays const.
    LONGLONG to = seek.to, stop = 0;
    EXPECT_EQ(seek.result, m_seeking->SetPositions(&to, seek.flags, &stop, AM_SEEKING_NoPositioning));
    EXPECT_EQ(seek.operations, flash.operations);
    if (FAILED(seek.result)) {
      EXPECT_EQ(before, flash.frame);
    }
  }
}

TEST_F(ShockwaveGraphTest, AFailingControlFailsTheCallAndLeavesTheState) {
  ASSERT_EQ(S_OK, Open());
  m_flash->failing = true;
  LONGLONG value = 0, stop = 0;
  OAFilterState fs = -1;
  EXPECT_EQ(E_FAIL, m_graph->RenderFile(L"a.swf", nullptr));
  EXPECT_EQ(E_FAIL, m_control->Run());
  EXPECT_EQ(E_FAIL, m_control->GetState(0, &fs));
  EXPECT_EQ(E_FAIL, m_seeking->GetDuration(&value));
  EXPECT_EQ(E_FAIL, m_seeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, &stop, 0));
  m_flash->failing = false;
  // GetState asks the control too, so the failure must be switched off first. State_Stopped then
  // shows that the failed Run did not move the graph to running.
  EXPECT_EQ(State_Stopped, State());
}

TEST_F(ShockwaveGraphTest, WindowsVideoSizeProgressAndEngine) {
  ASSERT_EQ(S_OK, Open());
  CComQIPtr<IVideoWindow> video(m_graph);
  CComQIPtr<IBasicVideo> basic(m_graph);
  CComQIPtr<IAMOpenProgress> progress(m_graph);
  CComQIPtr<IGraphEngine> engine(m_graph);
  ASSERT_TRUE(video && basic && progress && engine);
  // Three windows are nested: the player's parent, the graph's frame and the control. The window
  // position moves the frame within the parent, the destination position moves the control within
  // the frame.
  const HWND control = m_flash->hwnd;
  const HWND frame = ::GetParent(control);
  ASSERT_EQ(m_parent.m_hWnd, ::GetParent(frame));

  EXPECT_EQ(S_OK, video->SetWindowPosition(20, 10, 400, 300));
  EXPECT_EQ(S_OK, basic->SetDestinationPosition(50, 40, 300, 200));
  CRect r;
  ::GetWindowRect(frame, &r);
  m_parent.ScreenToClient(&r);
  // Position and size become edges: 20 + 400 = 420 and 10 + 300 = 310.
  EXPECT_EQ(CRect(20, 10, 420, 310), r);
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(CRect(50, 40, 350, 240), r);
  // Seen once: black frame, the control's blue window inside.
  m_parent.UpdateWindow();
  qmv::platform::user::SaveWindowPng(m_parent.m_hWnd,
                                     (qmv::testing::MakeTestDir("flash-window") / "flash.png").string());

  LONG visible = 0;
  // The order matters: 5 comes after OATRUE, so it has to hide a window that is showing. Only
  // OATRUE, which is -1, shows it.
  for (LONG value : {LONG{OAFALSE}, LONG{OATRUE}, LONG{5}}) {
    EXPECT_EQ(S_OK, video->put_Visible(value));
    EXPECT_EQ(S_OK, video->get_Visible(&visible));
    EXPECT_EQ(value == OATRUE ? OATRUE : OAFALSE, visible) << value;
    EXPECT_EQ(value == OATRUE, ::IsWindowVisible(control) != FALSE);
  }
  LONG width = 0, height = 0;
  EXPECT_EQ(S_OK, basic->GetVideoSize(&width, &height));
  // The size is unrelated to the 400 by 300 window and the 300 by 200 destination set above.
  EXPECT_EQ(480, width);
  EXPECT_EQ(360, height);
  LONGLONG total = 0, current = 0;
  EXPECT_EQ(S_OK, progress->QueryProgress(&total, &current));
  EXPECT_EQ(100, total);
  EXPECT_EQ(60, current);
  EXPECT_EQ(3, engine->GetEngine());
}

TEST_F(ShockwaveGraphTest, TheVolumeIsTheSessionsAndComesBackAtTheEnd) {
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutSetVolume(nullptr, 0xB333B333));  // about 0.7
  // Read before Open, as this is the level that must be back once the graph is gone.
  const float before = SessionLevel();
  ASSERT_EQ(S_OK, Open());
  struct Case {
    LONG volume;
    float level;
  };
  // The level is 10^(volume / 4000): -4000 gives 0.1 and -2000 gives 10^-0.5, about 0.316. At
  // -10000 and below it is exactly 0 rather than the formula's 0.003, and above 0 it stays at 1.
  const Case cases[] = {{-10000, 0.0f}, {-12000, 0.0f}, {-4000, 0.1f}, {-2000, 0.31622777f}, {0, 1.0f}, {300, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(S_OK, m_audio->put_Volume(c.volume));
    EXPECT_NEAR(c.level, SessionLevel(), 1e-6) << c.volume;
  }
  struct Read {
    float level;
    LONG volume;
  };
  const Read reads[] = {{1.0f, 0}, {0.0f, -10000}, {0.01f, -8000}, {0.5f, -1204}};
  for (const Read& r : reads) {
    // Inverts the formula to reach the wanted level: 0.5 gives 4000 * -0.30103, rounded to -1204.
    // Level 0 has no logarithm and takes the lowest volume directly.
    ASSERT_EQ(S_OK, m_audio->put_Volume(r.level == 0 ? -10000 : static_cast<LONG>(std::lround(4000 * std::log10(r.level)))));
    LONG volume = 1;
    EXPECT_EQ(S_OK, m_audio->get_Volume(&volume));
    EXPECT_NEAR(r.volume, volume, 1) << r.level;
  }
  EXPECT_EQ(E_POINTER, m_audio->get_Volume(nullptr));
  // Each of these pointers holds a reference to the graph, so all four must go before it is
  // destroyed and puts the old level back.
  m_audio.Release();
  m_control.Release();
  m_seeking.Release();
  m_graph.Release();
  EXPECT_FLOAT_EQ(before, SessionLevel());
}

TEST_F(ShockwaveGraphTest, WithoutASessionTheWaveOutVolumeStandsIn) {
  UseEndpoints("[endpoint]\nid = {flash-off}\ndefault = 1\nstate = disabled\n");  // nothing to render to
  // Proves that no session can be had when the graph opens; otherwise the test would exercise the
  // session path.
  ASSERT_EQ(-1.0f, SessionLevel());
  ASSERT_EQ(S_OK, Open());
  // The endpoint comes after the graph was opened: only wave-out reaches it.
  UseEndpoints(kSpeakers);
  struct Case {
    LONG volume;
    DWORD channels;
    LONG readBack;
  };
  // Both 16-bit halves, one per channel, get the same level. For -4000 that is 0.1 * 65536 =
  // 6553.6, cut to 6553 or 0x1999; full volume is held to 0xFFFF, the most a half can carry.
  const Case cases[] = {
      {0, 0xFFFFFFFF, 0},
      {-4000, 0x19991999, -4000},  // 10 % of 65536
      {-10000, 0x00000000, -10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S_OK, m_audio->put_Volume(c.volume));
    // A value no row expects, so a call that leaves it untouched is noticed.
    DWORD channels = 0x12345678;
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutGetVolume(nullptr, &channels));
    EXPECT_EQ(c.channels, channels) << c.volume;
    LONG volume = 1;
    EXPECT_EQ(S_OK, m_audio->get_Volume(&volume));
    EXPECT_NEAR(c.readBack, volume, 1) << c.volume;
  }
}

}  // namespace
