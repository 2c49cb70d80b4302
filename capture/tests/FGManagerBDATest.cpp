// The digital TV graph manager on the platform's virtual DVB adapter: two
// multiplexes made by ffmpeg (services 0x1234 "Alpha One" and 0x1235 "Beta
// Radio" on 506 MHz, 0x2222 "Gamma News" on 514 MHz) with network and
// present/following event sections written into them. The stream kinds are
// taken by recording stand-ins for the decoders, so that what each channel
// sends to them is compared with ffmpeg's own demultiplexing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/FGManagerBDA.h"
#include "capture/TunerScan.h"
#include "capture/tests/DvbTestMedia.h"
#include "graph/FGFilter.h"
#include "platform/bda/bda.h"
#include "platform/bda/tests/TsTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"

namespace {

namespace fs = std::filesystem;

using qmv::bdatest::ReadCommand;
using StandIn = qmv::bdatest::RecordingSink;
using qmv::dvbtest::Media;
using qmv::dvbtest::ScanRequest;

// A function-local static: the media object is built by the first test that asks and then serves
// the others for the life of the process.
Media& TestMedia() {
  static Media media("bda-manager");
  return media;
}

// The descriptor that hands the graph a filter the test made.
class CGivenFilter : public CFGFilter {
 public:
  CGivenFilter(IBaseFilter* filter, const GUID& major, const GUID& subtype)
      : CFGFilter(GUID_NULL, L"stand-in", MERIT64_ABOVE_DSHOW + 0x1000), m_filter(filter) {
    AddMediaTypePair(major, subtype);
  }
  // Each call hands out the same filter with a new reference for the caller; m_filter keeps one of
  // its own.
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    if (!ppBF) return E_POINTER;
    *ppBF = m_filter;
    (*ppBF)->AddRef();
    return S_OK;
  }

 private:
  CComPtr<IBaseFilter> m_filter;
};

// The multiplex plays again and again and a mapping starts at the next PES
// packet: what came must be one whole run of the stream, from a packet start
// somewhere in it, going round.
bool IsOneRunOf(const std::vector<BYTE>& got, const std::vector<BYTE>& stream) {
  // Fewer bytes than one whole round cannot prove the match, and the search below needs 4096 bytes
  // from got.
  if (got.size() < stream.size() || stream.size() < 4096) return false;
  // Two copies end to end turn a run that wraps round into a continuous one: for a 10000-byte
  // stream entered at 7000, the run is bytes 7000 to 16999 of the pair.
  std::vector<BYTE> twice = stream;
  twice.insert(twice.end(), stream.begin(), stream.end());
  const auto at = std::search(twice.begin(), twice.end(), got.begin(), got.begin() + 4096);
  // A start inside the first copy leaves a full stream length after it, so std::equal stays within
  // twice.
  if (at == twice.end() || at - twice.begin() >= long(stream.size())) return false;
  // One full round is compared; bytes that came after it are not looked at.
  return std::equal(got.begin(), got.begin() + long(stream.size()), at);
}

const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

// The window procedure has no test object to write to, so its results go to globals, which
// ScanTestWindow empties.
std::vector<CString> g_found;
struct ScanMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<ScanMessage> g_messages;
LRESULT CALLBACK ScanWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP_CHANNEL_FOUND) {
    // lParam points to the sender's text; the CString made here copies it, so the line outlives
    // the message.
    g_found.push_back(reinterpret_cast<LPCWSTR>(lParam));
    return TRUE;
  }
  // The range test takes in the scan's progress, done and figures messages, whose numbers lie
  // between these two.
  if (message >= WM_APP_SCAN_PROGRESS && message <= WM_APP_SIGNAL_STATS) {
    g_messages.push_back({message, wParam, lParam});
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registering the class again fails once the name is taken, and that result is ignored because the
// first registration still serves. Creating the window also clears both lists, so a test must read
// its results before it asks for another window.
HWND ScanTestWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ScanWindow;
  wc.lpszClassName = L"BdaScanTest";
  RegisterClassW(&wc);
  g_found.clear();
  g_messages.clear();
  return CreateWindowExW(0, L"BdaScanTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A tuner that finds no signal anywhere and notes each tuning.
class SilentTuner : public IBDATuner {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts: the object lives on the test's stack and must not be deleted by a release.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetChannel(int) override { return E_NOTIMPL; }
  STDMETHODIMP NotImplemented() override { return E_NOTIMPL; }
  STDMETHODIMP SetFrequency(ULONG f, ULONG, ULONG) override {
    tuned.push_back(f);
    return S_OK;
  }
  STDMETHODIMP Scan(ULONG f, ULONG, ULONG, HWND) override {
    scans.push_back(f);
    return S_OK;
  }
  STDMETHODIMP GetStats(BOOLEAN& present, BOOLEAN& locked, LONG& strength, LONG& quality) override {
    present = locked = FALSE;
    strength = quality = 0;
    return S_OK;
  }
  STDMETHODIMP UpdatePSI(const DigitalChannel*, EITData&) override { return E_NOTIMPL; }
  STDMETHODIMP IsATSC(bool& atsc) override {
    atsc = false;
    return S_OK;
  }
  std::vector<ULONG> tuned, scans;
};

// Gives each test fresh settings, a tuner on the virtual adapter and, through Make, a manager
// wired to recording sinks. The order matters: COM first, then the adapter's description, then the
// filter registration and the tuner name that follow from it, and settings before a manager is
// made. Tests may release the manager themselves but must then set m_manager to null, or TearDown
// would release it twice.
class BdaManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    qmv::platform::dshow::RewriteSystemFilterEntries();
    setenv("QMV_VIRTUAL_DVB", TestMedia().description.c_str(), 1);
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    auto& s = *m_app.m_pSettings;
    s.DSVidRen = 10;
    s.SubtitleRenderer = 4;
    s.RebuildFilterGraph = 2;
    s.StopFilterGraph = 2;
    qmv::platform::bda::RegisterBdaFilters();
    s.BDATuner = qmv::dvbtest::FirstTunerDisplayName();
    s.m_DVBChannels.clear();
  }
  void TearDown() override {
    if (m_manager) {
      // Stopping comes before the release, so that the graph is not streaming into the sinks while
      // it is taken apart.
      CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(m_manager));
      if (control) control->Stop();
      m_manager->NonDelegatingRelease();
    }
    m_manager = nullptr;
    m_app.m_pSettings.reset();
    CoUninitialize();
  }
  CAppSettings& Settings() { return *m_app.m_pSettings; }

  // A manager whose stream kinds go to stand-ins.
  CFGManagerBDA& Make() {
    // Null means no outer object. The reference taken on the next line is the fixture's own, and
    // m_manager is overwritten without a release, so a second Make needs the first manager
    // released beforehand.
    m_manager = new CFGManagerBDA(nullptr);
    m_manager->NonDelegatingAddRef();
    m_video = new StandIn(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    m_audio = new StandIn(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO);
    m_subtitles = new StandIn(kSubtitleMajor, MEDIASUBTYPE_DVB_SUBTITLES);
    // m_holders keeps the sinks alive whatever the graph does. Filling it anew drops the sinks of
    // an earlier Make, after which pointers to those must not be used.
    m_holders = {m_video, m_audio, m_subtitles};
    // The other sound kinds a graph without a current channel builds.
    const GUID others[] = {MEDIASUBTYPE_DOLBY_AC3,
                           MEDIASUBTYPE_DOLBY_DDPLUS,
                           {0x00001600, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
                           {0x000001FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}};
    for (const GUID& subtype : others) {
      auto* standIn = new StandIn(MEDIATYPE_Audio, subtype);
      m_holders.emplace_back(standIn);
      m_manager->KeepDescriptor(std::make_unique<CGivenFilter>(standIn, MEDIATYPE_Audio, subtype));
    }
    m_manager->KeepDescriptor(std::make_unique<CGivenFilter>(m_video, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO));
    m_manager->KeepDescriptor(std::make_unique<CGivenFilter>(m_audio, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO));
    m_manager->KeepDescriptor(std::make_unique<CGivenFilter>(m_subtitles, kSubtitleMajor, MEDIASUBTYPE_DVB_SUBTITLES));
    return *m_manager;
  }

  // Scans both frequencies into the stored list, in the scan's order.
  void ScanInto(CFGManagerBDA& manager) {
    HWND window = ScanTestWindow();
    // A failed ASSERT leaves this helper but not the calling test, which carries on with whatever
    // list there is.
    ASSERT_TRUE(window);
    EXPECT_EQ(S_OK, manager.Scan(0, 0, 0, window));
    // Frequencies and bandwidths are in kHz: 506000 is 506 MHz. Scan reads the multiplex that
    // SetFrequency has just tuned.
    for (ULONG f : {506000u, 514000u}) {
      ASSERT_EQ(S_OK, manager.SetFrequency(f, 8000, 0));
      EXPECT_EQ(S_OK, manager.Scan(f, 8000, 0, window)) << f;
    }
    DestroyWindow(window);
    int index = 0;
    for (const CString& line : g_found) {
      DigitalChannel c;
      ASSERT_TRUE(c.FromString(line, {}));
      // The index is the place in the list; SetChannel and LastChannel refer to channels by it.
      c.index = index++;
      Settings().m_DVBChannels.push_back(c);
    }
  }

  // The pointer goes into the settings' vector and is void once that list is changed. Null when no
  // channel has the name.
  const DigitalChannel* Named(const wchar_t* name) {
    for (const auto& c : Settings().m_DVBChannels)
      if (c.name == name) return &c;
    return nullptr;
  }

  // ffmpeg copies one elementary stream without re-encoding and writes it to standard output. In
  // the map, 0:i:0x100 picks the stream of input 0 whose id, here the PID, is 0x100.
  std::vector<BYTE> Expected(const fs::path& file, const std::string& map, const char* format) {
    return ReadCommand("ffmpeg -nostdin -v error -i '" + file.string() + "' -map " + map + " -c copy -f " + format +
                       " -");
  }

  // Rendered and running, on the channel of `index`.
  void Start(CFGManagerBDA& manager, int index) {
    // Set before RenderFile, which builds the graph for the channel stored here; -1 stands for no
    // current channel.
    Settings().LastChannel = index;
    ASSERT_EQ(S_OK, manager.RenderFile(L"", nullptr));
    CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(&manager));
    // Run may answer S_FALSE while the change of state is still under way, so success is tested
    // rather than S_OK.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
  }

  CVendrakeApp m_app;
  CFGManagerBDA* m_manager = nullptr;
  StandIn *m_video = nullptr, *m_audio = nullptr, *m_subtitles = nullptr;
  std::vector<CComPtr<IBaseFilter>> m_holders;
};

TEST_F(BdaManagerTest, AScanFindsEveryServiceWithItsNameNumberAndStreams) {
  CFGManagerBDA& manager = Make();
  Settings().LastChannel = -1;
  ASSERT_EQ(S_OK, manager.RenderFile(L"", nullptr));
  CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(&manager));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ScanInto(manager);
  ASSERT_EQ(3u, Settings().m_DVBChannels.size());
  struct Want {
    const wchar_t* name;
    ULONG frequency, sid, pmt, video, audio;
    int number;
  };
  // A video PID of 0 marks the radio service. Both multiplexes use the PIDs 0x1000, 0x100 and
  // 0x101, so Alpha and Gamma are told apart by frequency and service id.
  const Want wants[] = {{L"Alpha One", 506000, 0x1234, 0x1000, 0x100, 0x101, 12},
                        {L"Beta Radio", 506000, 0x1235, 0x1001, 0, 0x102, 5},
                        {L"Gamma News", 514000, 0x2222, 0x1000, 0x100, 0x101, 0}};
  for (const Want& w : wants) {
    SCOPED_TRACE(CStringA(w.name).GetString());
    const DigitalChannel* c = Named(w.name);
    ASSERT_TRUE(c);
    EXPECT_EQ(w.frequency, c->frequency);
    EXPECT_EQ(8000u, c->bandwidth);
    EXPECT_EQ(w.sid, c->sid);
    EXPECT_EQ(w.pmt, c->pmtPid);
    EXPECT_EQ(w.video, c->videoPid);
    EXPECT_EQ(w.number, c->originNumber);
    ASSERT_EQ(1, c->audioCount);
    EXPECT_EQ(w.audio, c->audio[0].pid);
    EXPECT_EQ(kBdaMpegAudio, c->audio[0].type);
  }
  EXPECT_EQ(2u, Named(L"Gamma News")->tsid);
}

TEST_F(BdaManagerTest, TuningAChannelSendsItsStreamsAndSwitchingInPlaceSendsTheNextOnes) {
  {
    CFGManagerBDA& scanner = Make();
    Settings().LastChannel = -1;
    ASSERT_EQ(S_OK, scanner.RenderFile(L"", nullptr));
    CComQIPtr<IMediaControl>(static_cast<IGraphBuilder2*>(&scanner))->Run();
    ScanInto(scanner);
    CComQIPtr<IMediaControl>(static_cast<IGraphBuilder2*>(&scanner))->Stop();
    // The scanning manager goes before the next is made: Make overwrites m_manager, and both would
    // use the same tuner.
    m_manager->NonDelegatingRelease();
    m_manager = nullptr;
  }
  const int alpha = Named(L"Alpha One")->index, gamma = Named(L"Gamma News")->index;
  // Mode 0 lets SetChannel move to a different channel in place; under the fixture's mode 2 the
  // switch to Gamma would answer S_FALSE.
  Settings().RebuildFilterGraph = 0;
  CFGManagerBDA& manager = Make();
  Start(manager, alpha);
  // The stored channel becomes current in place: its picture and sound come.
  ASSERT_EQ(S_OK, manager.SetChannel(alpha));
  const auto video = Expected(TestMedia().mux1, "0:i:0x100", "mpeg2video");
  const auto audio = Expected(TestMedia().mux1, "0:i:0x101", "mp2");
  // IsOneRunOf refuses less than a full round, so the test waits for that many bytes first.
  ASSERT_TRUE(m_audio->WaitForBytes(audio.size()));
  ASSERT_TRUE(m_video->WaitForBytes(video.size()));
  EXPECT_TRUE(IsOneRunOf(m_audio->Bytes(), audio));
  EXPECT_TRUE(IsOneRunOf(m_video->Bytes(), video));
  EXPECT_EQ(alpha, Settings().LastChannel);
  EXPECT_EQ(0x101u, manager.Stream(kBdaMpegAudio).mappedPid);
  EXPECT_EQ(0x100u, manager.Stream(kBdaMpeg2Video).mappedPid);

  // Another multiplex, in place: the decoders are flushed and get its streams.
  const int flushes = m_audio->Flushes();
  ASSERT_EQ(S_OK, manager.SetChannel(gamma));
  // What the sink holds may still be Alpha's sound; after clearing, the bytes come from the new
  // channel.
  m_audio->Clear();
  EXPECT_GT(m_audio->Flushes(), flushes);
  const auto gammaAudio = Expected(TestMedia().mux2, "0:i:0x101", "mp2");
  ASSERT_TRUE(m_audio->WaitForBytes(gammaAudio.size()));
  EXPECT_TRUE(IsOneRunOf(m_audio->Bytes(), gammaAudio));
  // Both multiplexes carry sound on PID 0x101, so the PID alone would not show that the tuner
  // moved; the bytes do.
  EXPECT_FALSE(IsOneRunOf(m_audio->Bytes(), audio));
  EXPECT_EQ(gamma, Settings().LastChannel);
  BOOLEAN present = FALSE, locked = FALSE;
  LONG strength = 0, quality = 0;
  EXPECT_EQ(S_OK, manager.GetStats(present, locked, strength, quality));
  EXPECT_TRUE(present && locked);
  EXPECT_EQ(60, strength);
  EXPECT_EQ(70, quality);
}

TEST_F(BdaManagerTest, AChannelChangeTheRebuildModeForbidsAsksForANewGraph) {
  DigitalChannel a, b;
  a.name = L"A";
  a.index = 3;
  a.frequency = 506000;
  a.bandwidth = 8000;
  a.videoPid = 0x100;
  a.audioCount = 1;
  a.audio[0] = {0x101, kBdaMpegAudio, 3, L"eng"};
  // Same frequency and streams as the first channel, so the rebuild mode is the one reason left to
  // refuse the change.
  b = a;
  b.name = L"B";
  b.index = 4;
  DigitalChannel radio = a;
  radio.index = 5;
  radio.audioCount = 0;
  radio.audio[0] = {};
  Settings().m_DVBChannels = {a, b, radio};
  Settings().LastChannel = 3;
  CFGManagerBDA& manager = Make();
  EXPECT_EQ(E_INVALIDARG, manager.SetChannel(9));
  EXPECT_EQ(3, Settings().LastChannel);
  // S_FALSE is a success code, so it is compared exactly. The new index is stored all the same,
  // ready for the graph that will be built next.
  EXPECT_EQ(S_FALSE, manager.SetChannel(4));  // rebuild mode 2: only the current one in place
  EXPECT_EQ(4, Settings().LastChannel);
  // A channel without sound after one with sound needs a new graph in any mode.
  m_manager->NonDelegatingRelease();
  m_manager = nullptr;
  Settings().RebuildFilterGraph = 0;
  CFGManagerBDA& again = Make();
  // LastChannel is 4 here, a channel with sound, and 5 has an audioCount of 0.
  EXPECT_EQ(S_FALSE, again.SetChannel(5));
  EXPECT_EQ(5, Settings().LastChannel);
}

TEST_F(BdaManagerTest, TheRunningEventOfAChannelIsReadFromThePresentFollowingTable) {
  DigitalChannel alpha;
  alpha.name = L"Alpha One";
  alpha.index = 0;
  alpha.frequency = 506000;
  alpha.bandwidth = 8000;
  alpha.sid = 0x1234;
  alpha.videoPid = 0x100;
  alpha.audioCount = 1;
  alpha.audio[0] = {0x101, kBdaMpegAudio, 3, L"eng"};
  Settings().m_DVBChannels = {alpha};
  CFGManagerBDA& manager = Make();
  Start(manager, 0);
  ASSERT_EQ(S_OK, manager.SetChannel(0));
  EITData now;
  EXPECT_EQ(S_FALSE, manager.UpdatePSI(&alpha, now));  // no now/next flag: nothing read
  // UpdatePSI looks at the channel it is passed, so setting the flag on this local copy is enough.
  alpha.nowNextFlag = true;
  ASSERT_EQ(S_OK, manager.UpdatePSI(&alpha, now));
  EXPECT_EQ(CString(L"Evening News"), now.eventName);
  EXPECT_EQ(CString(L"Headlines"), now.eventDescription);
  EXPECT_EQ(1800, now.duration);
  // The stream choices of the channel.
  DWORD count = 0;
  // One audio stream and no subtitles: the closing "No subtitles" row is not added for a channel
  // without subtitles.
  EXPECT_EQ(S_OK, manager.Count(&count));
  EXPECT_EQ(1u, count);
  WCHAR* name = nullptr;
  DWORD flags = 0, group = 0;
  LCID lcid = 0;
  EXPECT_EQ(S_OK, manager.Info(0, nullptr, &flags, &lcid, &group, &name, nullptr, nullptr));
  EXPECT_STREQ(L"MPEG-1", name);  // PES type 3
  CoTaskMemFree(name);
  // 3 is AMSTREAMSELECTINFO_ENABLED (1) with AMSTREAMSELECTINFO_EXCLUSIVE (2).
  EXPECT_EQ(3u, flags);  // its PID is the one mapped
  EXPECT_EQ(1u, group);
  EXPECT_NE(0u, lcid);
  EXPECT_EQ(E_INVALIDARG, manager.Info(1, nullptr, &flags, &lcid, &group, &name, nullptr, nullptr));
}

TEST(TunerScanWalk, TheFrequencyListFollowsTheRangeOrTheAtscPlan) {
  struct Case {
    ULONG start, end, bandwidth;
    bool atsc;
    size_t count;
    ULONG first, last;
  };
  // The plain range counts both ends: (858000 - 474000) / 8000 + 1 = 49. The ATSC plan runs from
  // 473000 to 695000 in steps of 6000, which is 38 channels less the omitted channel 37. The third
  // case gives 57000, 63000, 69000, 79000 and 85000, and an end below the start gives nothing.
  const Case cases[] = {{474000, 858000, 8000, false, 49, 474000, 858000},
                        {470000, 700000, 6000, true, 37, 473000, 695000},
                        {50000, 100000, 6000, true, 5, 57000, 85000},
                        {858000, 474000, 8000, false, 0, 0, 0}};
  for (const Case& c : cases) {
    TunerScanRequest r;
    r.start = c.start;
    r.end = c.end;
    r.bandwidth = c.bandwidth;
    const auto list = TunerScanFrequencies(r, c.atsc);
    ASSERT_EQ(c.count, list.size()) << c.start << (c.atsc ? " ATSC" : "");
    if (list.empty()) continue;
    EXPECT_EQ(c.first, list.front());
    EXPECT_EQ(c.last, list.back());
    if (c.atsc) EXPECT_EQ(list.end(), std::find(list.begin(), list.end(), 473000u + 6000 * (37 - 14)));
  }
}

TEST(TunerScanWalk, WithoutASignalEachOffsetIsTriedAndAStopEndsAfterTheFrequencyInHand) {
  HWND window = ScanTestWindow();
  ASSERT_TRUE(window);
  g_tunerScanSettleMs = 0;
  SilentTuner tuner;
  const TunerScanRequest r = ScanRequest(474000, 490000, 8000, 166, window);
  std::atomic<bool> stop{false};
  RunTunerScan(&tuner, r, stop);
  // Each frequency is tried as it is, then 166 above and 166 below, before the walk goes on.
  EXPECT_EQ((std::vector<ULONG>{474000, 474166, 473834, 482000, 482166, 481834, 490000, 490166, 489834}), tuner.tuned);
  EXPECT_EQ(std::vector<ULONG>{0}, tuner.scans);  // only the preparing call: no signal
  // Three frequencies send a progress and a figures message each, then comes the end: 3 * 2 + 1 =
  // 7. The progress messages are at 0, 2 and 4, with 100 * 1 / 3 cut to 33 for the first.
  ASSERT_EQ(7u, g_messages.size());
  EXPECT_EQ(WM_APP_SCAN_PROGRESS, g_messages[0].message);
  EXPECT_EQ(33u, g_messages[0].wParam);
  EXPECT_EQ(100u, g_messages[4].wParam);
  EXPECT_EQ(WM_APP_SCAN_DONE, g_messages.back().message);

  // Stopped: the frequency in hand, its progress and figures, the end.
  g_messages.clear();
  tuner.tuned.clear();
  // Set before the walk starts, the flag still lets the first frequency run through its three
  // tunings, since it takes effect after a frequency is finished.
  stop = true;
  RunTunerScan(&tuner, r, stop);
  EXPECT_EQ(3u, tuner.tuned.size());
  ASSERT_EQ(3u, g_messages.size());
  EXPECT_EQ(WM_APP_SCAN_PROGRESS, g_messages[0].message);
  EXPECT_EQ(WM_APP_SIGNAL_STATS, g_messages[1].message);
  EXPECT_EQ(WM_APP_SCAN_DONE, g_messages[2].message);
  DestroyWindow(window);
}

TEST_F(BdaManagerTest, TheScanWalkFindsTheServicesOfEveryFrequencyWithASignal) {
  CFGManagerBDA& manager = Make();
  Settings().LastChannel = -1;
  ASSERT_EQ(S_OK, manager.RenderFile(L"", nullptr));
  HWND window = ScanTestWindow();
  ASSERT_TRUE(window);
  g_tunerScanSettleMs = 0;
  // The graph is stopped: the walk runs it, and stops it again afterwards.
  CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(&manager));
  TunerScanFrame frame;
  std::vector<int> tunedTo;
  // state starts as running, so a GetState that fails to write it is not taken for a stopped
  // graph.
  frame.graphStopped = [&] {
    OAFilterState state = State_Running;
    control->GetState(500, &state);
    return state == State_Stopped;
  };
  frame.setChannel = [&](int channel) { tunedTo.push_back(channel); };
  frame.run = [&] { control->Run(); };
  frame.stop = [&] { control->Stop(); };
  frame.lastChannel = [] { return 7; };
  std::atomic<bool> stop{false};
  // 498000 to 522000 in steps of 8000 is four frequencies, of which 506000 and 514000 carry a
  // multiplex; each of the four adds 25 to the progress.
  RunTunerScan(&manager, ScanRequest(498000, 522000, 8000, 0, window), stop, frame);
  std::vector<CString> names;
  for (const CString& line : g_found) {
    DigitalChannel c;
    ASSERT_TRUE(c.FromString(line, {}));
    names.push_back(c.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<CString>{L"Alpha One", L"Beta Radio", L"Gamma News"}), names);
  // The figures of the two frequencies with a signal, and four progress steps.
  std::vector<LPARAM> qualities;
  std::vector<WPARAM> progress;
  for (const auto& m : g_messages) {
    if (m.message == WM_APP_SIGNAL_STATS && m.wParam) qualities.push_back(m.lParam);
    if (m.message == WM_APP_SCAN_PROGRESS) progress.push_back(m.wParam);
  }
  EXPECT_NE(qualities.end(), std::find(qualities.begin(), qualities.end(), 90));
  EXPECT_NE(qualities.end(), std::find(qualities.begin(), qualities.end(), 70));
  EXPECT_EQ((std::vector<WPARAM>{25, 50, 75, 100}), progress);
  EXPECT_EQ(WM_APP_SCAN_DONE, g_messages.back().message);
  // The walk leaves the current channel with -1 before it starts and asks for the last channel, 7,
  // again at the end.
  EXPECT_EQ((std::vector<int>{-1, 7}), tunedTo);
  OAFilterState state = State_Running;
  control->GetState(500, &state);
  EXPECT_EQ(State_Stopped, state);
  DestroyWindow(window);
}

TEST_F(BdaManagerTest, TheStreamChoicesNameTheirCodecAndLanguageAndEndWithNoSubtitles) {
  DigitalChannel c;
  c.name = L"Multi";
  c.index = 0;
  c.audioCount = 2;
  c.audio[0] = {0x101, kBdaAc3, 129, L"eng"};
  c.audio[1] = {0x102, kBdaMpegAudio, 3, L"abk"};
  c.subtitleCount = 1;
  c.subtitles[0] = {0x300, 254, 6, L"eng"};
  Settings().m_DVBChannels = {c};
  Settings().LastChannel = 0;
  // No RenderFile here: Count and Info answer from the stored channel.
  CFGManagerBDA& manager = Make();
  DWORD count = 0;
  ASSERT_EQ(S_OK, manager.Count(&count));
  EXPECT_EQ(4u, count);
  // Audio rows come first, then subtitles, then the closing row. 0x0409 is US English; "abk" gets
  // no locale id, so its language is spelled out in the name.
  struct Row {
    long index;
    HRESULT hr;
    const wchar_t* name;
    LCID lcid;
    DWORD group;
  } rows[] = {{0, S_OK, L"Dolby Digital", 0x0409, 1},
              {1, S_OK, L"MPEG-1 [Abkhazian]", 0, 1},
              {2, S_OK, L"", 0x0409, 2},
              {3, S_OK, L"No subtitles", 0xFFFFFFFF, 2}};
  for (const Row& r : rows) {
    WCHAR* name = nullptr;
    // lcid and group start with values no row expects, so an output left unwritten shows up.
    LCID lcid = 1;
    DWORD group = 0, flags = 9;
    ASSERT_EQ(r.hr, manager.Info(r.index, nullptr, &flags, &lcid, &group, &name, nullptr, nullptr)) << r.index;
    EXPECT_STREQ(r.name, name) << r.index;
    CoTaskMemFree(name);
    EXPECT_EQ(r.lcid, lcid) << r.index;
    EXPECT_EQ(r.group, group) << r.index;
  }
  // The audio entry's media type is its row's; a subtitle's type has no row.
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(S_OK, manager.Info(0, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(type);
  EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, type->subtype);
  DeleteMediaType(type);
  // A pointer that is not null beforehand shows that Info clears the output when it fails.
  type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(E_FAIL, manager.Info(2, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, type);
  EXPECT_EQ(E_INVALIDARG, manager.Info(4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, manager.Info(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // "No subtitles" with none mapped is refused.
  EXPECT_EQ(E_INVALIDARG, manager.Enable(3, AMSTREAMSELECTENABLE_ENABLE));
}

}  // namespace
