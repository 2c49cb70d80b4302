// What a user names on the command line is read as the player's playlist
// panel reads it: a folder becomes its media files (its sub-folders' too),
// a playlist file the files it lists, while a plain file stays one entry.
#include <fstream>

#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/playlist/PlayerPlaylistBar.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;

class OpenedListsTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    MainFrmMenusTest::SetUp();
    ASSERT_NE(m_frame->GetPlaylistBar(), nullptr);
    m_frame->SetPlaylist(CMainFrame::MakePanelPlaylist(*m_frame->GetPlaylistBar()));
    // Each start replaces the playlist.
    m_app.m_pSettings->RedirectOpenToAppendThreshold = 0;
    // The media files a folder holds are those of the format table.
    m_app.m_pSettings->m_Formats.BuildTable(false);
  }
  // A tenth of a second of silence.
  fs::path Wav(const fs::path& path) {
    fs::create_directories(path.parent_path());
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> samples(800);
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    if (out) {
      sf_writef_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
      sf_close(out);
    }
    return path;
  }
  // Command lines name files the Windows way: this file system's root is drive Z:.
  static CStringW Windows(const fs::path& path) {
    CStringW name = L"Z:" + CStringW(path.wstring().c_str());
    name.Replace(L'/', L'\\');
    return name;
  }
  // The files of every playlist entry, by their names alone.
  std::vector<std::wstring> EntryNames() {
    std::vector<std::wstring> names;
    IFramePlaylist& list = m_frame->Playlist();
    for (size_t i = 0; i < list.GetCount(); ++i) {
      FramePlaylistEntry entry;
      if (!list.GetEntry(i, &entry)) break;
      CStringW file = entry.fileNames.at(0);
      file.Replace(L'\\', L'/');
      names.push_back(fs::path(file.GetString()).filename().wstring());
    }
    return names;
  }
  void StartWith(const CStringW& name) {
    m_frame->QueueCommandLine({CString(name)}, false);
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded && m_frame->Playlist().GetCount() > 0;
    })) << CStringA(m_frame->GetLastErrorText()).GetString();
  }
};

TEST_F(OpenedListsTest, AFolderOrAPlaylistFileOnTheCommandLinePlaysWhatItHolds) {
  const fs::path music = m_folder / "music";
  Wav(music / "b.wav");
  Wav(music / "a.wav");
  Wav(music / "disc 2" / "c.wav");
  std::ofstream(music / "notes.txt") << "not media\n";
  std::ofstream(m_folder / "list.m3u") << "#EXTM3U\n#EXTINF:0,second\nmusic/b.wav\nmusic/disc 2/c.wav\n";

  ASSERT_NO_FATAL_FAILURE(StartWith(Windows(music)));
  EXPECT_EQ(EntryNames(), (std::vector<std::wstring>{L"a.wav", L"b.wav", L"c.wav"}));

  ASSERT_NO_FATAL_FAILURE(StartWith(Windows(m_folder / "list.m3u")));
  ASSERT_TRUE(PumpUntil([&] {
    return EntryNames() == std::vector<std::wstring>{L"b.wav", L"c.wav"};
  })) << "the list's files, not the list";

  ASSERT_NO_FATAL_FAILURE(StartWith(Windows(music / "a.wav")));
  ASSERT_TRUE(PumpUntil([&] { return EntryNames() == std::vector<std::wstring>{L"a.wav"}; }));
}

// With history kept and RememberExternalPlaylistPos on, a playlist file
// played as it was read keeps the entry that opened last, for the next
// start; once the list has changed (an entry added) it keeps no more.
TEST_F(OpenedListsTest, APlaylistFilePlayedAsWrittenKeepsTheEntryOpenedLast) {
  m_app.m_pSettings->KeepHistory = true;
  Wav(m_folder / "a.wav");
  Wav(m_folder / "b.wav");
  Wav(m_folder / "c.wav");
  const fs::path list = m_folder / "list.m3u";
  std::ofstream(list) << "a.wav\nb.wav\nc.wav\n";
  const auto next = [&](int row) {
    m_frame->SendMessage(WM_COMMAND, ID_NAVIGATE_SKIPFORWARDFILE);
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->Playlist().CurrentIndex() == row && m_frame->GetLoadState() == MediaLoadState::Loaded;
    }));
  };
  // The store answers 0 for a list it has no row of.
  const auto kept = [&] { return m_app.m_pSettings->ReadPlaylistPosition(CString(Windows(list))); };

  m_app.m_pSettings->RememberExternalPlaylistPos = false;
  ASSERT_NO_FATAL_FAILURE(StartWith(Windows(list)));
  ASSERT_NO_FATAL_FAILURE(next(1));
  EXPECT_EQ(kept(), 0) << "not kept when the option is off";

  m_app.m_pSettings->RememberExternalPlaylistPos = true;
  ASSERT_NO_FATAL_FAILURE(next(2));
  EXPECT_EQ(kept(), 2);

  FramePlaylistEntry added;
  added.fileNames.push_back(Windows(m_folder / "a.wav"));
  m_frame->Playlist().Append(added);
  ASSERT_NO_FATAL_FAILURE(next(3));
  EXPECT_EQ(kept(), 2) << "a changed list is no longer the file";
}

}  // namespace
