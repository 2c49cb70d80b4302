// Command lines reaching the running main window: a hand-over from another
// thread is queued and applied, but may not name libraries to register or a
// remote-control client; starts in quick succession become one sorted add;
// slower ones each replace the playlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/SingleInstance.h"
#include "graph/FakeFilterMapper.h"
#include "graph/tests/modules/RegistrationModule.h"
#include "mainwindow/resource_menus.h"
#include "panels/PlayerToolBar.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

using namespace playback_test;

class HandOverTest : public FrameTest {
 protected:
  std::vector<CStringW> PlaylistFiles() const {
    std::vector<CStringW> files;
    for (const auto& entry : m_playlist->Entries()) files.push_back(entry.fileNames.at(0));
    return files;
  }
  // Files go on command lines the Windows way: the root of this file system is drive Z:.
  static CStringW WindowsPath(const CStringW& path) {
    CStringW windows = L"Z:" + path;
    windows.Replace(L'/', L'\\');
    return windows;
  }
  CStringW Silence(const std::string& name) {
    return WindowsPath(WriteWav(name, 4800, [](int, int) { return short(0); }));
  }
  // Sends a hand-over block the way a second start does, from its own thread.
  void HandOverFromOutside(const std::vector<CString>& args) {
    std::vector<BYTE> payload = EncodeHandOver(args);
    COPYDATASTRUCT cds{kHandOverTag, static_cast<DWORD>(payload.size()), payload.data()};
    const HWND window = m_frame->GetSafeHwnd();
    bool done = false;
    LRESULT accepted = 0;
    std::thread sender([&] {
      DWORD_PTR result = 0;
      ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                            SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 60000, &result);
      accepted = static_cast<LRESULT>(result);
      done = true;
    });
    const bool finished = PumpUntil([&] { return done; });
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(accepted, TRUE);
  }
};

TEST_F(HandOverTest, AHandOverFromOutsideNamesNoLibrariesAndNoRemoteClient) {
  const CStringW file = Silence("song.wav");
  CString slave;
  slave.Format(L"%lld", static_cast<long long>(reinterpret_cast<INT_PTR>(m_frame->GetSafeHwnd())));
  HandOverFromOutside({CString(file), L"/filter", L"C:\\outside\\*.ax", L"/slave", slave});
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(PlaylistFiles(), std::vector<CStringW>{file}) << "the files are taken";
  EXPECT_TRUE(m_app.m_pSettings->commandLineFilters.empty());
  EXPECT_EQ(m_app.m_pSettings->commandLineSlaveWindow, nullptr);

  // The program's own start-up command line may name the client.
  std::vector<BYTE> payload = EncodeHandOver({CString(file), L"/slave", slave});
  COPYDATASTRUCT cds{kHandOverTag, static_cast<DWORD>(payload.size()), payload.data()};
  EXPECT_TRUE(m_frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  ASSERT_TRUE(PumpUntil([&] { return m_app.m_pSettings->commandLineSlaveWindow != nullptr; }));
  EXPECT_EQ(m_app.m_pSettings->commandLineSlaveWindow, m_frame->GetSafeHwnd());
}

TEST_F(HandOverTest, StartsInQuickSuccessionAddTheirFilesSortedByPath) {
  // Every start counts as quick: the threshold is far beyond any machine's delay.
  m_app.m_pSettings->RedirectOpenToAppendThreshold = 600000;
  const CStringW c = Silence("c.wav"), b = Silence("b.wav"), a = Silence("a.wav");
  for (const CStringW& file : {c, b, a}) m_frame->QueueCommandLine({CString(file)}, false);
  // The first replaced the playlist and plays (the entry takes its duration
  // when it opens); the others were added after it, sorted.
  ASSERT_TRUE(PumpUntil([&] { return m_playlist->GetCount() == 3 && m_playlist->Entries()[0].duration > 0; }));
  EXPECT_EQ(PlaylistFiles(), (std::vector<CStringW>{c, a, b}));
  EXPECT_EQ(m_playlist->Entries()[0].duration, 1000000);
}

TEST_F(HandOverTest, SlowerStartsEachReplaceThePlaylist) {
  m_app.m_pSettings->RedirectOpenToAppendThreshold = 0;
  const CStringW c = Silence("c.wav"), b = Silence("b.wav"), a = Silence("a.wav");
  for (const CStringW& file : {c, b, a}) m_frame->QueueCommandLine({CString(file)}, false);
  ASSERT_TRUE(PumpUntil([&] {
    auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
    return m_frame->GetLoadState() == MediaLoadState::Loaded && request && request->fileNames.at(0) == a;
  }));
  EXPECT_EQ(PlaylistFiles(), std::vector<CStringW>{a});
}

// Starts one after another from outside, each while the one before still
// opens: no open hangs or is left half done, and the last start's file is
// the one that plays.
TEST_F(HandOverTest, ManyStartsInARowFromOutsideEndWithTheLastOnePlaying) {
  m_app.m_pSettings->RedirectOpenToAppendThreshold = 0;
  std::vector<CStringW> files;
  for (int i = 0; i < 8; ++i) files.push_back(Silence("start" + std::to_string(i) + ".wav"));
  for (const CStringW& file : files) HandOverFromOutside({CString(file)});
  ASSERT_TRUE(PumpUntil([&] {
    auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
    return m_frame->GetLoadState() == MediaLoadState::Loaded && request && request->fileNames.at(0) == files.back();
  }));
  DrainMessages();
  EXPECT_EQ(PlaylistFiles(), std::vector<CStringW>{files.back()});
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << "nothing opened after the last";
}

TEST_F(HandOverTest, AStartPositionOnTheCommandLineIsWhereTheFileOpens) {
  const CStringW file =
      WindowsPath(WriteWav("ramp.wav", 48000, [](int i, int) { return static_cast<short>(i % 1000); }));
  m_frame->QueueCommandLine({CString(file), L"/open", L"/start", L"400"}, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "/open opens paused";
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 4000000) << "0.4 s in";
}

TEST_F(HandOverTest, OnlyThePlayersOwnStartUpRegistersTheLibrariesFilterNames) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  InstallFilterMapperHooks();
  const GUID filterA = {0x5C1E7A10, 0x4B2D, 0x4C3E, {0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA1}};
  const GUID filterB = {0x5C1E7A10, 0x4B2D, 0x4C3E, {0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA2}};
  const GUID filterC = {0x5C1E7A10, 0x4B2D, 0x4C3E, {0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA3}};
  const CString path = qmv::platform::PosixPathToWindows(QMV_REGISTRATION_MODULE).c_str();
  // Held for the whole test, so that the plan is still there when the
  // capture loads the library again.
  HMODULE module = ::LoadLibraryW(path);
  ASSERT_NE(module, nullptr);
  auto setPlan =
      reinterpret_cast<RegistrationModuleSetPlanFn>(::GetProcAddress(module, "QmvRegistrationModuleSetPlan"));
  ASSERT_NE(setPlan, nullptr);
  RegistrationModulePlan plan;
  plan.filterA = filterA;
  plan.filterB = filterB;
  plan.filterC = filterC;
  plan.nameC = L"Capture Test C";
  setPlan(&plan);
  auto fromLibrary = [&] {
    std::vector<std::pair<CLSID, bool>> found;
    for (const auto& f : m_app.m_pSettings->m_filters)
      if (f->path.CompareNoCase(path) == 0) found.emplace_back(f->clsid, f->fTemporary);
    return found;
  };
  const size_t before = m_app.m_pSettings->m_filters.size();

  // Another process names the library: nothing of it is loaded.
  HandOverFromOutside({L"/filter", path});
  ASSERT_TRUE(PumpUntil([&] { return m_app.m_pSettings->commandLineFilters.empty(); }));
  DrainMessages();
  EXPECT_TRUE(fromLibrary().empty());

  // The player's own start-up: its filters head the list, for this run only;
  // named again, the library adds nothing twice.
  const std::vector<std::pair<CLSID, bool>> expected = {{filterA, true}, {filterB, true}, {filterC, true}};
  for (int start = 0; start < 2; ++start) {
    std::vector<BYTE> payload = EncodeHandOver({L"/filter", path});
    COPYDATASTRUCT cds{kHandOverTag, static_cast<DWORD>(payload.size()), payload.data()};
    EXPECT_TRUE(m_frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    ASSERT_TRUE(PumpUntil([&] { return !fromLibrary().empty(); }));
    DrainMessages();
    EXPECT_EQ(fromLibrary(), expected);
    EXPECT_EQ(m_app.m_pSettings->m_filters.size(), before + 3);
    EXPECT_EQ(m_app.m_pSettings->m_filters.front()->clsid, filterA);
  }
  ::FreeLibrary(module);
}

}  // namespace

namespace {

using namespace playback_test;

class HandOverSwitchesTest : public HandOverTest {
 protected:
  // Names the audio tracks of a disc in drive Q: two tracks of silence.
  void InsertAudioCd() {
    std::ofstream(m_folder / "disc.bin", std::ios::binary) << std::string(450 * 2352, '\0');
    std::ofstream(m_folder / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n";
    setenv("QMV_CDROM_Q", (m_folder / "disc.cue").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QMV_CDROM_Q");
    HandOverTest::TearDown();
  }
  LONG GraphVolume() const {
    LONG volume = 1;
    ATL::CComQIPtr<IBasicAudio> audio = m_frame->m_pGB;
    EXPECT_TRUE(audio && SUCCEEDED(audio->get_Volume(&volume)));
    return volume;
  }
};

TEST_F(HandOverSwitchesTest, VolumeAndMuteReachThePlayingGraph) {
  m_frame->QueueCommandLine({CString(Silence("song.wav")), L"/open"}, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_NE(tools, nullptr);
  struct Case {
    bool mutedBefore;
    std::vector<CString> args;
    bool muted;
    int slider;
  };
  const Case cases[] = {
      {true, {L"/volume", L"30"}, false, 30},  // a volume given plays unmuted
      {false, {L"/mute"}, true, 30},
      {true, {L"/mute"}, true, 30},  // already muted: /mute does not toggle it back
      {false, {L"/volume", L"100", L"/mute"}, true, 100},
      {true, {L"/volume", L"0"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.args.size() << " arguments, " << CStringA(c.args.front()).GetString()
                                      << ", muted before " << c.mutedBefore);
    if (m_app.m_pSettings->Mute != c.mutedBefore) m_frame->SendMessage(WM_COMMAND, 909);
    ASSERT_EQ(m_app.m_pSettings->Mute, c.mutedBefore);
    m_frame->QueueCommandLine(c.args, false);
    DrainMessages();
    EXPECT_EQ(m_app.m_pSettings->Mute, c.muted);
    EXPECT_EQ(tools->m_volume.GetPos(), c.slider);
    if (c.muted)
      EXPECT_EQ(GraphVolume(), -10000);
    else
      EXPECT_EQ(GraphVolume(), tools->GetVolume());
  }
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << "the volume alone opens nothing";
}

TEST_F(HandOverSwitchesTest, AViewPresetRunsItsOwnCommandOnly) {
  const std::pair<const wchar_t*, UINT> cases[] = {
      {L"1", ID_VIEW_PRESETS_MINIMAL}, {L"2", ID_VIEW_PRESETS_COMPACT},
      {L"3", ID_VIEW_PRESETS_NORMAL}, {L"4", ID_VIEW_PRESETS_CUSTOM}};
  for (const auto& [preset, command] : cases) {
    m_frame->m_viewPreset = 0;
    m_frame->QueueCommandLine({L"/viewpreset", preset}, false);
    DrainMessages();
    EXPECT_EQ(m_frame->m_viewPreset, command) << "preset " << CStringA(preset).GetString();
  }
}

TEST_F(HandOverSwitchesTest, RandomizeShufflesWhatTheCommandLineAddsBeforeItPlays) {
  // The shuffle the test expects: the entries reversed.
  m_playlist->SetShuffle([](std::vector<size_t>& order) { std::reverse(order.begin(), order.end()); });
  const CStringW a = Silence("a.wav"), b = Silence("b.wav"), c = Silence("c.wav");
  // Opened paused: the entry opened stays the one playing.
  m_frame->QueueCommandLine({CString(a), CString(b), CString(c), L"/randomize", L"/open"}, false);
  ASSERT_TRUE(PumpUntil([&] {
    auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
    return request && m_frame->GetLoadState() == MediaLoadState::Loaded;
  }));
  EXPECT_EQ(PlaylistFiles(), (std::vector<CStringW>{c, b, a}));
  EXPECT_EQ(dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest())->fileNames.at(0), c)
      << "the first entry of the new order plays";

  // /randomize alone shuffles the playlist there is and opens nothing new.
  m_frame->QueueCommandLine({L"/randomize"}, false);
  DrainMessages();
  EXPECT_EQ(PlaylistFiles(), (std::vector<CStringW>{a, b, c}));
  EXPECT_EQ(m_playlist->CurrentIndex(), 2) << "the entry playing stays current";
  EXPECT_EQ(dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest())->fileNames.at(0), c);
}

TEST_F(HandOverSwitchesTest, CdMakesTheDiscsAudioTracksThePlaylist) {
  InsertAudioCd();
  const std::vector<CStringW> tracks = {L"Q:\\Track01.cda", L"Q:\\Track02.cda"};
  // The drive of the name given; without one the drives are searched. Opened
  // paused, the first track stays the one open.
  for (const std::vector<CString>& args :
       {std::vector<CString>{L"/cd", L"Q:", L"/open"}, std::vector<CString>{L"/cd", L"/open"}}) {
    m_playlist->Clear();
    Add(Silence("other.wav"));
    m_frame->QueueCommandLine(args, false);
    ASSERT_TRUE(PumpUntil([&] {
      auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
      return request && request->fileNames.at(0).CompareNoCase(tracks[0]) == 0;
    })) << args.size();
    ASSERT_EQ(PlaylistFiles().size(), 2u);
    for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(PlaylistFiles()[i].CompareNoCase(tracks[i]), 0);
    m_frame->CloseMediaOrPostpone(false, false);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  }
}

class HandOverFocusTest : public HandOverSwitchesTest {
 protected:
  HandOverFocusTest() { m_visible = true; }
};

TEST_F(HandOverFocusTest, FilesThatReplaceThePlaylistBringTheWindowForward) {
  HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  struct Case {
    std::vector<CString> args;
    bool forward;
  };
  const Case cases[] = {
      {{CString(Silence("a.wav"))}, true},
      {{CString(Silence("b.wav")), L"/add"}, false},
      {{CString(Silence("c.wav")), L"/nofocus"}, false},
      {{L"/volume", L"50"}, false},
      {{CString(Silence("d.wav")), L"/open"}, true},
  };
  m_app.m_pSettings->RedirectOpenToAppendThreshold = 0;
  for (const Case& c : cases) {
    ::SetForegroundWindow(other);
    ASSERT_EQ(::GetForegroundWindow(), other);
    m_frame->QueueCommandLine(c.args, false);
    DrainMessages();
    EXPECT_EQ(::GetForegroundWindow() == m_frame->GetSafeHwnd(), c.forward) << CStringA(c.args.back()).GetString();
  }
  ::DestroyWindow(other);
}

}  // namespace
