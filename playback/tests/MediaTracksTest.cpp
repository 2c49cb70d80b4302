// What the main window learns from a file it opens, with Matroska files made
// by ffmpeg: the audio stream the language order prefers is the one playing,
// the file's chapters (or a chapter file beside it, or an album's CUE sheet)
// reach the seek bar and the info lines, the window title names the file,
// and a close forgets all of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/MediaHistory.h"
#include "panels/PlayerSeekBar.h"
#include "platform/testing/MediaTimes.h"
#include "playback/GraphWalk.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "routing/MatrixRoute.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;
using playback::Chapter;

using qmv::testing::kMs;

// A filter that only has a name in the graph.
class NoPinsFilter : public CBaseFilter {
 public:
  NoPinsFilter() : CBaseFilter(L"no pins", nullptr, &m_lock, GUID_NULL) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
};

class MediaTracksTest : public FrameTest {
 protected:
  bool Ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
  }

  // Two seconds of audio in two streams, English first (the default) and
  // Japanese second, with a title and three chapters. Made by ffmpeg once
  // per process; each test writes the same bytes into its own folder.
  CStringW TwoLanguages(const std::string& name) {
    static std::string made;
    const fs::path file = m_folder / name;
    if (!made.empty()) {
      std::ofstream(file, std::ios::binary) << made;
      return CStringW(file.wstring().c_str());
    }
    std::ofstream(m_folder / "meta.txt") << ";FFMETADATA1\ntitle=Two Tongues\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1200\ntitle=Two\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=2000\ntitle=Three\n";
    EXPECT_TRUE(
        Ffmpeg("-f lavfi -i sine=f=440:d=2:sample_rate=48000 -f lavfi -i sine=f=880:d=2:sample_rate=48000 "
               "-i '" +
               (m_folder / "meta.txt").string() +
               "' -map 0 -map 1 -map_metadata 2 -map_chapters 2 -c:a aac -ac 2 "
               "-metadata:s:a:0 language=eng -metadata:s:a:1 language=jpn '" +
               file.string() + "'"));
    std::ifstream in(file, std::ios::binary);
    made.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return CStringW(file.wstring().c_str());
  }

  void OpenPaused(const FramePlaylistEntry& entry) {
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
  void OpenPaused(const CStringW& file) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(file);
    OpenPaused(entry);
  }

  CStringW InfoLine(const wchar_t* label) const {
    for (const auto& line : m_frame->GetMediaInfoLines())
      if (line.label == label) return line.value;
    return L"<none>";
  }
  CStringW WindowTitle() const {
    wchar_t text[256] = {};
    ::GetWindowTextW(m_frame->GetSafeHwnd(), text, 256);
    return text;
  }
};

TEST_F(MediaTracksTest, TheLanguageOrderChoosesTheAudioStream) {
  const CStringW file = TwoLanguages("two.mkv");
  struct Case {
    const wchar_t* order;
    int track;
    const wchar_t* language;
  };
  const Case cases[] = {
      {L"", 0, L"eng"},             // the splitter's default stays
      {L"jpn", 1, L"jpn"},          // by code
      {L"fre,jpn eng", 1, L"jpn"},  // a language the file lacks passed over
      {L"eng jpn", 0, L"eng"},      // the earlier preference wins
      {L"2", 1, L"jpn"},            // by number
  };
  m_app.m_pSettings->ShowAudioFormatInStatusbar = true;
  // Each open chooses afresh: the track the history would keep for the file
  // is not taken.
  m_app.m_pSettings->RememberTrackSelection = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.order).GetString());
    m_app.m_pSettings->AudiosLanguageOrder = c.order;
    OpenPaused(file);
    EXPECT_EQ(m_frame->GetAudioStreamCount(), 2);
    EXPECT_EQ(m_frame->GetCurrentAudioTrack(), c.track);
    EXPECT_EQ(m_frame->m_statusInputs.audioLanguage, std::wstring(c.language));
    EXPECT_EQ(m_frame->m_statusInputs.audioCodec, L"AAC");
    EXPECT_NE(m_frame->GetStatusLineText().Find(L"AAC"), -1) << "the status line shows the format";
    m_frame->CloseMediaOrPostpone();
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  }
  // A close forgets the track and its texts.
  EXPECT_EQ(m_frame->GetCurrentAudioTrack(), -1);
  EXPECT_TRUE(m_frame->m_statusInputs.audioLanguage.empty());
}

TEST_F(MediaTracksTest, AnAudioTrackChosenByIndexPlaysAndIsReported) {
  OpenPaused(TwoLanguages("switch.mkv"));
  CStringW name;
  // Through the audio switcher the entries are the splitter's two streams.
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(&name), 0);
  EXPECT_NE(name.Find(L"[eng]"), -1) << CStringA(name).GetString();

  ASSERT_TRUE(m_frame->SetAudioTrackIndex(1));
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(&name), 1);
  EXPECT_NE(name.Find(L"[jpn]"), -1) << CStringA(name).GetString();
  EXPECT_EQ(m_frame->GetCurrentAudioTrack(), 1);
  EXPECT_EQ(m_frame->m_statusInputs.audioLanguage, L"jpn");

  EXPECT_FALSE(m_frame->SetAudioTrackIndex(2)) << "no third stream";
  EXPECT_FALSE(m_frame->SetAudioTrackIndex(-1));
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(), 1) << "a refused index changes nothing";

  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(), -1) << "nothing loaded";
}

// The track chosen last for a file is the one it opens with again, over
// the language order, while the history keeps track choices.
TEST_F(MediaTracksTest, AFileOpensAgainWithTheAudioTrackChosenLast) {
  const CStringW file = TwoLanguages("again.mkv");
  m_app.m_pSettings->AudiosLanguageOrder = L"eng";
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "kept" : "not kept");
    m_app.m_pSettings->RememberTrackSelection = remember;
    OpenPaused(file);
    ASSERT_EQ(m_frame->GetCurrentAudioTrack(), 0) << "the language order's";
    ASSERT_TRUE(m_frame->SetAudioTrackIndex(1));
    m_frame->CloseMediaOrPostpone();
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
    OpenPaused(file);
    EXPECT_EQ(m_frame->GetCurrentAudioTrack(), remember ? 1 : 0);
    EXPECT_EQ(m_frame->m_statusInputs.audioLanguage, remember ? L"jpn" : L"eng");
    // The language order's track again, for the next round.
    ASSERT_TRUE(m_frame->SetAudioTrackIndex(0));
    m_frame->CloseMediaOrPostpone();
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  }
}

TEST_F(MediaTracksTest, TheFilesChaptersReachTheSeekBarAndTheInfoLines) {
  OpenPaused(TwoLanguages("chapters.mkv"));
  const std::vector<Chapter> expected = {{0, L"One"}, {500 * kMs, L"Two"}, {1200 * kMs, L"Three"}};
  EXPECT_EQ(m_frame->GetChapters(), expected);
  ASSERT_NE(m_frame->GetSeekBar(), nullptr);
  EXPECT_EQ(m_frame->GetSeekBar()->GetChapters(), (std::vector<REFERENCE_TIME>{0, 500 * kMs, 1200 * kMs}));

  EXPECT_EQ(InfoLine(L"Title"), CStringW(L"Two Tongues"));
  EXPECT_EQ(InfoLine(L"Chapter"), CStringW(L"One (1/3)"));
  m_frame->SeekToPosition(700 * kMs, false);
  EXPECT_TRUE(m_frame->UpdateChapterInfoLine(false));
  EXPECT_EQ(InfoLine(L"Chapter"), CStringW(L"Two (2/3)"));
  EXPECT_FALSE(m_frame->UpdateChapterInfoLine(false)) << "nothing changed";
  EXPECT_EQ(WindowTitle(), CStringW(L"chapters.mkv"));

  m_frame->CloseMediaOrPostpone();
  ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_TRUE(m_frame->GetChapters().empty());
  EXPECT_TRUE(m_frame->GetSeekBar()->GetChapters().empty());
  EXPECT_TRUE(m_frame->GetMediaInfoLines().empty());
  EXPECT_EQ(WindowTitle(), CStringW(L"QMV-SENQ"));
}

TEST_F(MediaTracksTest, TheMetadataTitleNamesTheWindowWhenAsked) {
  m_app.m_pSettings->TitleBarTextTitle = true;
  const CStringW file = TwoLanguages("titled.mkv");
  const CStringW related = TwoLanguages("Two Tongues.mkv");
  CMediaHistoryList& history = m_app.m_pSettings->m_mediaHistory;
  // The title the file's entry in the media history holds.
  const auto titleInHistory = [&](const CStringW& path) {
    const CString key = GetHistoryKeyForPath(CString(path));
    for (const MediaHistoryEntry& entry : history.entries)
      if (entry.key == key) return entry.title;
    return CString(L"<not in the history>");
  };
  OpenPaused(file);
  EXPECT_EQ(WindowTitle(), CStringW(L"Two Tongues"));
  EXPECT_EQ(titleInHistory(file), CString(L"Two Tongues")) << "a title unlike the file's name is kept";

  // A title that is the file's own name leaves the history's title empty.
  OpenPaused(related);
  EXPECT_EQ(WindowTitle(), CStringW(L"Two Tongues"));
  EXPECT_EQ(titleInHistory(related), CString());
}

TEST_F(MediaTracksTest, AChapterFileBesideTheMediaWinsOverTheFilesOwn) {
  const CStringW file = TwoLanguages("film.mkv");
  std::ofstream(m_folder / "film.xchp") << "00:00:01,250 Late\n00:00:00,100 Early\nnot a time\n00:00:01,900 Never\n";
  OpenPaused(file);
  const std::vector<Chapter> expected = {{100 * kMs, L"Early"}, {1250 * kMs, L"Late"}};
  EXPECT_EQ(m_frame->GetChapters(), expected);
  EXPECT_EQ(InfoLine(L"Chapter"), CStringW(L"0/2")) << "before the first chapter";
}

TEST_F(MediaTracksTest, AnAlbumsCueSheetGivesItsTracksAsChapters) {
  const CStringW wav = WriteWav("album.wav", 48000, [](int i, int) { return static_cast<short>(i % 100); });
  std::ofstream(m_folder / "album.cue") << "PERFORMER \"Band\"\nFILE \"album.wav\" WAVE\n"
                                           "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                                           "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 00 00:00:10\n"
                                           "    INDEX 01 00:00:30\n";
  FramePlaylistEntry entry;
  entry.fileNames.push_back(wav);
  entry.cueSheet = PathOf("album.cue");
  OpenPaused(entry);
  const std::vector<Chapter> expected = {{0, L"First - Band"}, {400 * kMs, L"Second - Band"}};
  EXPECT_EQ(m_frame->GetChapters(), expected);
}


// The status line's audio group names the matrix route, in place of the
// format, once the graph holds a matrix source: a FLAC file that source
// reads leaves it decoded, and the group said "PCM", the decoded sound's own
// type. A file read by LAV names its format.
TEST_F(MediaTracksTest, TheStatusLineNamesTheMatrixRouteOnceAMatrixSourceReadsTheFile) {
  const fs::path file = m_folder / "song.flac";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2 '" + file.string() + "'"));
  m_app.m_pSettings->ShowAudioFormatInStatusbar = true;
  OpenPaused(CStringW(file.wstring().c_str()));
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Paused\u2001[FLAC]")) << "read by LAV";

  // The matrix source's mode, as the matrix filters keep it, without an
  // instance of its own to ask: a filter of the source's name stands in.
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, L"Mode", REG_SZ, L"pl2",
                                             sizeof(L"pl2")));
  ATL::CComPtr<IBaseFilter> standIn(new NoPinsFilter);
  ASSERT_EQ(S_OK, m_frame->m_pGB->AddFilter(standIn, L"Quor-Matrix FLAC"));
  m_frame->UpdateAudioTrackInfo();
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Paused\u2001[Dolby Pro Logic II]"));
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->m_statusInputs.matrixRouteLabel, L"") << "forgotten with the file";
}

}  // namespace
