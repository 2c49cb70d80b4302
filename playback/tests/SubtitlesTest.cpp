// The subtitles of a film the main window opens, with a Matroska file made by
// ffmpeg (video and an English subtitle stream) and subtitle files beside
// it: the inputs in order, the track the preferences choose, what the
// presenter is given to draw (read back as pixels), the secondary
// subtitle, switching subtitles off and on, and the close forgetting them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/NullRenderers.h"
#include "graph/FGFilterVideoRenderer.h"
#include "playback/tests/FrameTestSupport.h"
#include "playback/tests/TestPresenter.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/render/RTS.h"
#include "options/OptionsHost.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "subtitles/text/StyleString.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;

class SubtitlesTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    UseTestPresenter(*m_app.m_pSettings);
    m_app.m_pSettings->SubtitlePaths = L".;.\\subtitles;.\\subs";
  }
  void TearDown() override {
    FrameTest::TearDown();
    SetVideoPresenterFactory(nullptr);
  }

  bool Ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
  }
  // Three seconds of a test picture with an English subtitle stream whose
  // one line shows from 0.2 s to 2.5 s. Made by ffmpeg once per process;
  // each test writes the same bytes into its own folder.
  CStringW Film(const std::string& name) {
    static std::string made;
    const fs::path file = m_folder / name;
    if (made.empty()) {
      std::ofstream(m_folder / "inner.srt") << "1\n00:00:00,200 --> 00:00:02,500\nInside the film\n";
      EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -i '" +
                         (m_folder / "inner.srt").string() +
                         "' -map 0 -map 1 -c:v mpeg4 -c:s srt -metadata:s:s:0 language=eng '" + file.string() + "'"));
      std::ifstream in(file, std::ios::binary);
      made.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      std::ofstream(file, std::ios::binary) << made;
    }
    return CStringW(file.wstring().c_str());
  }
  // A subtitle file beside the film: one line from 0.5 s to 1.5 s.
  CStringW Beside(const std::string& name) {
    std::ofstream(m_folder / name) << "1\n00:00:00,500 --> 00:00:01,500\nBeside the film\n";
    return PathOf(name);
  }

  void OpenPaused(const CStringW& file, const std::vector<CStringW>& subtitles) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(file);
    entry.subtitleFileNames = subtitles;
    m_playlist->Clear();
    m_playlist->Append(entry);
    m_playlist->EnsureCurrent();
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  }

  TestPresenter* Presenter() const { return static_cast<TestPresenter*>(m_frame->GetPresenter().p); }
  CComPtr<ISubPicProvider> Drawn() const {
    TestPresenter* presenter = Presenter();
    return presenter ? presenter->Provider() : nullptr;
  }
};

TEST_F(SubtitlesTest, AFileBesideTheFilmIsShownBeforeTheFilmsOwnStream) {
  const CStringW film = Film("film.mkv");
  const CStringW beside = Beside("film.srt");
  OpenPaused(film, {beside});
  ASSERT_NE(Presenter(), nullptr);

  // The splitter's stream first, then the file; with no language order the
  // file beside the film wins.
  const std::vector<CStringW> names = m_frame->GetSubtitleTrackNames();
  ASSERT_EQ(names.size(), 2u);
  CStringW name;
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(&name), 1);
  EXPECT_EQ(name, names[1]);

  // The presenter draws the file's line while it is on, nothing after it.
  CComPtr<ISubPicProvider> drawn = Drawn();
  ASSERT_NE(drawn, nullptr);
  EXPECT_GT(CoveredPixels(drawn, 1000 * kMs), 100);
  EXPECT_EQ(CoveredPixels(drawn, 2000 * kMs), 0);

  m_frame->CloseMedia();
  EXPECT_TRUE(m_frame->GetSubtitleTrackNames().empty());
  EXPECT_EQ(m_frame->GetPresenter(), nullptr);
}

// The video area, the subtitle steps and the subtitle menus all use the
// frame's one presenter, which a close lets go with the graph: nothing keeps
// it alive after it, and the next open's presenter is drawn to from the start.
TEST_F(SubtitlesTest, TheFrameHoldsOnePresenterThatACloseLetsGo) {
  const CStringW film = Film("film.mkv");
  const CStringW beside = Beside("film.srt");
  OpenPaused(film, {beside});
  ASSERT_NE(Presenter(), nullptr);
  EXPECT_EQ(TestPresenter::Alive(), 1);
  ASSERT_NE(Drawn(), nullptr);
  m_frame->SetSubtitleDelay(250, false);
  EXPECT_EQ(m_frame->GetPresenter()->GetSubtitleDelay(), 250);

  m_frame->CloseMedia();
  EXPECT_EQ(m_frame->GetPresenter(), nullptr);
  EXPECT_EQ(TestPresenter::Alive(), 0) << "a presenter outlived its graph";

  OpenPaused(film, {beside});
  EXPECT_EQ(TestPresenter::Alive(), 1);
  EXPECT_NE(Drawn(), nullptr);
  m_frame->CloseMedia();
  EXPECT_EQ(TestPresenter::Alive(), 0);
}

// The subtitle options applied give the subtitle shown the player's default
// style at once: its text takes the style's colour.
TEST_F(SubtitlesTest, TheSubtitleOptionsGiveTheShownSubtitleThePlayersStyle) {
  OpenPaused(Film("film.mkv"), {Beside("film.srt")});
  ASSERT_EQ(m_frame->CurrentSubtitleTrackIndex(), 1);
  // Opaque text pixels whose colour is near the one asked for.
  const auto count = [&](int r, int g, int b) {
    int n = 0;
    for (DWORD p : RenderedPixels(Drawn(), 1000 * kMs)) {
      const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
      n += (p >> 24) < 0x20 && std::abs(pr - r) < 40 && std::abs(pg - g) < 40 && std::abs(pb - b) < 40;
    }
    return n;
  };
  EXPECT_GT(count(255, 255, 255), 50) << "white text by default";
  EXPECT_EQ(count(0, 255, 0), 0);

  STSStyle green;
  green.colors[0] = RGB(0, 255, 0);
  m_app.m_pSettings->SPDefaultStyle = StyleToString(green);
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.reapplySubtitleStyles);
  hooks.reapplySubtitleStyles();
  EXPECT_GT(count(0, 255, 0), 50) << "green text once the options apply";
  EXPECT_EQ(count(255, 255, 255), 0);

  // The next file's subtitle starts in the stored style.
  m_frame->CloseMedia();
  OpenPaused(Film("film.mkv"), {Beside("film.srt")});
  EXPECT_GT(count(0, 255, 0), 50);
}

TEST_F(SubtitlesTest, TheLanguageOrderChoosesTheFilmsOwnStreamAndItsTextIsDrawn) {
  m_app.m_pSettings->SubtitlesLanguageOrder = L"eng";
  m_app.m_pSettings->PrioritizeExternalSubtitles = false;
  const CStringW film = Film("film.mkv");
  OpenPaused(film, {Beside("film.srt")});
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 0);
  EXPECT_EQ(m_frame->GetSubtitleLanguageText(), L"eng");
  // The splitter's packets reach the pass-through once playback runs.
  m_frame->Play();
  EXPECT_TRUE(PumpUntil([&] { return CoveredPixels(Drawn(), 2000 * kMs) > 100; }));
}

TEST_F(SubtitlesTest, TracksSwitchByIndexAndSubtitlesGoOffAndComeBack) {
  const CStringW film = Film("film.mkv");
  OpenPaused(film, {Beside("film.srt")});
  ASSERT_EQ(m_frame->CurrentSubtitleTrackIndex(), 1);

  EXPECT_TRUE(m_frame->SetSubtitleTrackIndex(0));
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 0);
  EXPECT_TRUE(m_frame->SetSubtitleTrackIndex(1, true));  // the next one
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 1);
  EXPECT_TRUE(m_frame->SetSubtitleTrackIndex(1, true));  // past the last: the first
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 0);
  EXPECT_FALSE(m_frame->SetSubtitleTrackIndex(5));
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 0);

  ASSERT_TRUE(m_frame->SetSubtitleTrackIndex(1));
  m_frame->ToggleSubtitles(false);
  EXPECT_FALSE(m_app.m_pSettings->EnableSubtitles);
  EXPECT_EQ(Drawn(), nullptr);
  EXPECT_EQ(m_frame->GetSubtitleLanguageText(), L"Disabled");
  EXPECT_EQ(m_frame->GetSubtitleTrackNames().size(), 2u);
  m_frame->ToggleSubtitles(false);
  EXPECT_TRUE(m_app.m_pSettings->EnableSubtitles);
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 1);
  EXPECT_GT(CoveredPixels(Drawn(), 1000 * kMs), 100);
}

TEST_F(SubtitlesTest, OnlyATextFileThatIsNotShownCanBeShownBesideIt) {
  const CStringW film = Film("film.mkv");
  OpenPaused(film, {Beside("film.srt")});
  SubtitleInput second;
  ASSERT_TRUE(m_frame->LoadSubtitleFile(Beside("film.second.srt"), &second));
  ASSERT_EQ(m_frame->GetSubtitleTrackNames().size(), 3u);
  // The file loaded by the user joins the playlist entry's subtitles.
  ASSERT_NE(m_frame->m_pCurrentEntry, nullptr);
  EXPECT_EQ(m_frame->m_pCurrentEntry->subtitleFileNames.back(), PathOf("film.second.srt"));

  ASSERT_TRUE(m_frame->SetSubtitleTrackIndex(1));
  int index = 1;
  const SubtitleInput* primary = m_frame->FindSubtitleInput(index, false);
  ASSERT_NE(primary, nullptr);
  const SubtitleInput shown = *primary;
  EXPECT_FALSE(m_frame->CanBeSecondarySubtitle(shown));
  m_frame->SwitchSubtitle(shown);  // refused: it is the primary
  CComPtr<ISubPicProvider> alone = Drawn();
  EXPECT_EQ(alone, CComQIPtr<ISubPicProvider>(shown.provider));

  EXPECT_TRUE(m_frame->CanBeSecondarySubtitle(second));
  m_frame->SwitchSubtitle(second);
  CComPtr<ISubPicProvider> both = Drawn();
  EXPECT_NE(both, alone);
  EXPECT_NE(both, CComQIPtr<ISubPicProvider>(second.provider));

  // The secondary made the primary: shown alone.
  m_frame->SelectSubtitle(second);
  EXPECT_EQ(Drawn(), CComQIPtr<ISubPicProvider>(second.provider));
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), 2);
}

TEST_F(SubtitlesTest, AFileNoReaderTakesChangesNothing) {
  const CStringW film = Film("film.mkv");
  OpenPaused(film, {});
  ASSERT_EQ(m_frame->GetSubtitleTrackNames().size(), 1u);
  std::ofstream(m_folder / "noise.srt") << std::string(64, '\x01');
  std::ofstream(m_folder / "noise.sup") << "not a presentation stream";
  for (const char* name : {"noise.srt", "noise.sup", "missing.idx"}) {
    EXPECT_FALSE(m_frame->LoadSubtitleFile(PathOf(name))) << name;
    EXPECT_EQ(m_frame->GetSubtitleTrackNames().size(), 1u) << name;
  }
}

TEST_F(SubtitlesTest, SubtitleFilesAreFoundBesideTheMediaAndInTheSubtitleFolders) {
  fs::create_directories(m_folder / "subs");
  for (const char* name : {"clip.mkv", "clip.srt", "clip.en.ass", "other.srt", "subs/clip.de.srt"})
    std::ofstream(m_folder / name) << "x";
  std::vector<CStringW> found = CMainFrame::FindCompanionSubtitles(PathOf("clip.mkv"));
  std::vector<std::wstring> names;
  for (const CStringW& file : found) names.push_back(fs::path(std::wstring(file.GetString())).filename().wstring());
  // Separators are the system's: the file names are what matters.
  for (auto& n : names) n = n.substr(n.find_last_of(L"\\/") == std::wstring::npos ? 0 : n.find_last_of(L"\\/") + 1);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"clip.en.ass", L"clip.srt", L"clip.de.srt"}));

  // Another subtitle renderer draws them itself: nothing is looked for.
  m_app.m_pSettings->SubtitleRenderer = 1;
  EXPECT_TRUE(CMainFrame::FindCompanionSubtitles(PathOf("clip.mkv")).empty());
}

}  // namespace

namespace {

TEST_F(SubtitlesTest, TheSubtitleDelayMovesWhatThePresenterDraws) {
  const CStringW film = Film("film.mkv");
  OpenPaused(film, {Beside("film.srt")});
  ASSERT_EQ(m_frame->CurrentSubtitleTrackIndex(), 1);
  m_frame->SetSubtitleDelay(500, false);
  m_frame->SetSubtitleDelay(250, true);
  EXPECT_EQ(Presenter()->GetSubtitleDelay(), 750);
  EXPECT_EQ(m_frame->GetStatusMessage().text, std::wstring(L"Sub delay: 750 ms"));
  m_frame->SetSubtitleDelay(-750, true);
  EXPECT_EQ(Presenter()->GetSubtitleDelay(), 0);
}

// The adjustment keys: the delay by the interval the settings give, the
// subtitle's height by two pixels, its text by 5% a step; another subtitle
// shown starts at its own size and height again.
TEST_F(SubtitlesTest, TheKeysChangeTheDelayTheHeightAndTheTextSizeOfTheSubtitleShown) {
  OpenPaused(Film("film.mkv"), {Beside("film.srt")});
  ASSERT_EQ(m_frame->CurrentSubtitleTrackIndex(), 1);
  const auto key = [&](UINT id, int times = 1) {
    for (int i = 0; i < times; ++i) m_frame->SendMessage(WM_COMMAND, id);
  };
  key(24001);
  EXPECT_EQ(Presenter()->GetSubtitleDelay(), 500);
  m_app.m_pSettings->SubDelayInterval = 150;
  key(24000, 2);
  EXPECT_EQ(Presenter()->GetSubtitleDelay(), 200);
  EXPECT_EQ(m_frame->GetStatusMessage().text, std::wstring(L"Sub delay: 200 ms"));
  key(24000, 2);
  EXPECT_EQ(Presenter()->GetSubtitleDelay(), -100);
  m_frame->SetSubtitleDelay(0, false);

  key(24052, 3);
  EXPECT_EQ(GetSubPicPresenterSettings().verticalSubtitleOffset, 6) << "down";
  key(24053);
  EXPECT_EQ(GetSubPicPresenterSettings().verticalSubtitleOffset, 4) << "up";

  const int normal = CoveredPixels(Drawn(), 1000 * kMs);
  ASSERT_GT(normal, 100);
  key(24055, 4);
  const int larger = CoveredPixels(Drawn(), 1000 * kMs);
  EXPECT_GT(larger, normal * 13 / 10) << "120% text covers about 144% of the pixels";
  key(24054, 8);
  const int smaller = CoveredPixels(Drawn(), 1000 * kMs);
  EXPECT_LT(smaller, normal * 8 / 10);
  EXPECT_GT(smaller, 0);
  key(24055, 4);
  EXPECT_NEAR(CoveredPixels(Drawn(), 1000 * kMs), normal, normal / 50) << "back to its own size";

  // Another track: its own size and height.
  key(24055, 4);
  key(24052);
  ASSERT_TRUE(m_frame->SetSubtitleTrackIndex(0));
  EXPECT_EQ(GetSubPicPresenterSettings().verticalSubtitleOffset, 0);
  EXPECT_EQ(m_app.m_pSettings->subtitleSizeFactor, 1.0);
  ASSERT_TRUE(m_frame->SetSubtitleTrackIndex(1));
  EXPECT_EQ(CoveredPixels(Drawn(), 1000 * kMs), normal);
}

// A MicroDVD file named .sub: the user's choice is tried as VobSub first and
// then read as text; found beside the film it is read as text at once.
TEST_F(SubtitlesTest, ATextFileNamedSubIsReadAsText) {
  const CStringW film = Film("film.mkv");
  OpenPaused(film, {});
  std::ofstream(m_folder / "film.sub") << "{25}{50}Frames of text\n";
  SubtitleInput chosen, found;
  ASSERT_TRUE(m_frame->LoadSubtitleFile(PathOf("film.sub"), &chosen));
  ASSERT_TRUE(m_frame->LoadSubtitleFile(PathOf("film.sub"), &found, true));
  for (const SubtitleInput* input : {&chosen, &found}) {
    CLSID clsid{};
    ASSERT_TRUE(input->provider && SUCCEEDED(input->provider->GetClassID(&clsid)));
    EXPECT_EQ(clsid, CLSID_RenderedTextSubtitle);
    EXPECT_GT(CoveredPixels(CComQIPtr<ISubPicProvider>(input->provider), 1500 * kMs), 100);
  }
}

}  // namespace
