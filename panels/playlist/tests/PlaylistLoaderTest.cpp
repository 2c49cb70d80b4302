/*
 * Drives CPlaylistLoader with small list files in a temporary folder and checks which entries
 * arrive in CPlaylistCore, in which order and with which titles, covers and page marks. Two fakes
 * stand in for the player: one ignores the core's requests, the other decides from a name what
 * kind of content it has and records what the loader asked. ParsePlaylist asks the fake for the
 * content type, reads the list or follows its redirects, and adds entries to the core, which
 * Rows() then flattens for comparison. The counters in the fake also show that lists naming each
 * other come to an end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panels/playlist/PlaylistLoader.h"
#include "platform/base/utf.h"

namespace {

namespace fs = std::filesystem;

// Holds no state, so one object can serve several cores, as the HLS test does. Companion files are
// not looked for, which keeps the files of an entry down to those the loader passed in.
class QuietCoreHost : public IPlaylistCoreHost {
 public:
  void FindCompanionFiles(CPlaylistItem&) override {}
  int64_t ReadMediaDuration(const CPlaylistItem&) override { return 0; }
  CString FriendlyDeviceName(const CString& name) override { return name; }
  void RowsChanged(int) override {}
  void RedrawRow(int) override {}
  void ShowRow(int) override {}
  int SelectionMarkRow() override { return -1; }
  int FirstSelectedRow() override { return -1; }
  void SelectOnlyRow(int) override {}
  void SaveAutoPlaylist(bool) override {}
  bool IsMediaLoadingOrLoaded() override { return false; }
  void PostCloseMedia() override {}
};

// Content by extension; a PLS file's File lines are its redirects.
class FakeLoaderHost : public IPlaylistLoaderHost {
 public:
  CString DetectPlaylistContent(const CString& name, std::vector<CString>& redirects) override {
    // Counts every question, whatever the answer, so tests can limit how often the loader follows
    // one name to the next.
    ++detections;
    CString lower = name;
    lower.MakeLower();
    if (lower.Right(6) == L".qmvpl") return L"application/x-qmv-playlist";
    // Compares the name as given, not the lowered copy, so INNER.M3U is not recognised as a list.
    // The nested list test depends on this.
    if (name.Right(4) == L".m3u" || name.Right(5) == L".m3u8") return L"audio/x-mpegurl";
    if (lower.Right(4) == L".cue") return L"application/x-cue-sheet";
    if (lower.Right(4) == L".pls") {
      // A PLS file that does not exist yields no redirects but is still reported as PLS.
      std::ifstream in(qmv::platform::WideToUtf8(std::wstring(name.GetString())));
      std::string line;
      while (std::getline(in, line)) {
        // rfind with position 0 tests whether the line starts with "File". The target is what
        // follows the first '=', so an address that contains further '=' signs stays whole.
        if (line.rfind("File", 0) == 0 && line.find('=') != std::string::npos)
          redirects.emplace_back(qmv::platform::Utf8ToWide(line.substr(line.find('=') + 1)).c_str());
      }
      return L"audio/x-scpls";
    }
    // Comes after the extension tests, so a list file with "watch" in its path is still taken for
    // a list.
    if (name.Find(L"watch") >= 0) return L"ytdl";
    return L"";
  }
  bool IsStreamingSiteUrl(const CString& url) override { return url.Find(L"watch") >= 0; }
  // Invents two names from the pattern without looking at the disk, so the same pattern gives the
  // same files again and the tests can detect duplicates. The recursive flag has no effect here.
  std::vector<CString> CollectMediaFiles(const CString& pattern, bool recursive) override {
    patterns.push_back(pattern);
    return {pattern + L"#1", pattern + L"#2"};
  }
  CString FindCoverArtForMedia(const CString& path) override {
    // Swaps the extension: covered.m3u leads to covered.jpg, which counts only if it exists on
    // disk.
    const CString jpg = path.Left(path.ReverseFind(L'.')) + L".jpg";
    return fs::exists(qmv::platform::WideToUtf8(std::wstring(jpg.GetString()))) ? jpg : CString();
  }
  CString FindCoverArtFile(const CString& folder) override { return CString(); }
  void RememberPlaylistPath(const CString& path) override { remembered.push_back(path); }
  bool ReadsBdmvPlaylists() override { return false; }
  bool ParseBdmvPlaylist(const CString&) override { return false; }

  int detections = 0;
  std::vector<CString> patterns;
  std::vector<CString> remembered;
};

class PlaylistLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("playlist_loader_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  CString Path(const std::string& name) const {
    // Unlike in the playlist file tests, the path stays in POSIX form, because the fake host opens
    // these names itself.
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }
  CString Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return Path(name);
  }
  // The folder of a list as the readers join names to it.
  CString Base() const { return Path("x").Left(Path("x").GetLength() - 2) + L"\\"; }
  struct Row {
    std::wstring name, label;
    // The defaulted comparison is what lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (POSITION pos = core.Playlist().GetHeadPosition(); pos;) {
      const CPlaylistItem& item = core.Playlist().GetNext(pos);
      // Takes the first name without a check, so each entry in the core must have at least one.
      rows.push_back({item.fileNames.front().GetString(), item.label.GetString()});
    }
    return rows;
  }

  fs::path dir;
  // Members are built in the order of declaration: the hosts and the core must stand before the
  // loader that receives them, and are destroyed after it.
  QuietCoreHost coreHost;
  CPlaylistCore core{coreHost};
  FakeLoaderHost host;
  CPlaylistLoader loader{core, host};
};

TEST_F(PlaylistLoaderTest, ExtendedListTitles) {
  // A title waits for the next entry: the blank line before b.mp3 does not use it up, and of two
  // titles in a row the last one wins. It starts after the first comma, so " Song" keeps its blank
  // and "Second: part, two" its comma, while a line without a comma gives none. The pattern
  // consumes "Lost" without handing it to its own files or to e.mp3.
  const CString list = Write("ext.m3u",
                             "\xEF\xBB\xBF#EXTM3U\r\n"
                             "#EXTINF:215,Artist - Song\r\n"
                             "a.mp3\r\n"
                             "#EXTINF:215, Song\r\n"
                             "\r\n"
                             "  b.mp3  \r\n"
                             "#EXTINF:215\r\n"
                             "c.mp3\r\n"
                             "#EXTINF:1,First\r\n"
                             "#EXTINF:2,Second: part, two\r\n"
                             "D:\\music\\d.mp3\r\n"
                             "#EXTINF:3,Lost\r\n"
                             "*.flac\r\n"
                             "e.mp3\r\n"
                             "# a comment\r\n"
                             "http://h/f.mp3\r\n");
  loader.ParsePlaylist({list}, nullptr, 0);
  const std::vector<Row> expected = {
      {(Base() + L"a.mp3").GetString(), L"Artist - Song"},
      {(Base() + L"b.mp3").GetString(), L" Song"},
      {(Base() + L"c.mp3").GetString(), L""},
      {L"D:\\music\\d.mp3", L"Second: part, two"},
      {(Base() + L"*.flac#1").GetString(), L""},
      {(Base() + L"*.flac#2").GetString(), L""},
      {(Base() + L"e.mp3").GetString(), L""},
      {L"http://h/f.mp3", L""},
  };
  EXPECT_EQ(Rows(), expected);
  // The pattern is joined to the folder of the list before the host expands it.
  EXPECT_EQ(host.patterns, (std::vector<CString>{Base() + L"*.flac"}));
  EXPECT_EQ(host.remembered, (std::vector<CString>{list}));
}

TEST_F(PlaylistLoaderTest, PlainListsIgnoreTitlesAndCountTheirFirstLine) {
  // Without the #EXTM3U header the first line is an entry like the others, and the #EXTINF line
  // counts as a mere comment.
  const CString list = Write("plain.m3u", "first.mp3\n#EXTINF:1,Title\nsecond.mp3\n");
  loader.ParsePlaylist({list}, nullptr, 0);
  EXPECT_EQ(Rows(), (std::vector<Row>{{(Base() + L"first.mp3").GetString(), L""},
                                       {(Base() + L"second.mp3").GetString(), L""}}));
}

TEST_F(PlaylistLoaderTest, HlsListsOpenAsOneStream) {
  for (const char* tag : {"#EXT-X-TARGETDURATION:10", "#EXT-X-STREAM-INF:BANDWIDTH=1", "#EXT-X-MEDIA-SEQUENCE:0"}) {
    // A new core for each tag keeps the expected count at 1.
    CPlaylistCore fresh(coreHost);
    CPlaylistLoader hls(fresh, host);
    const CString list = Write("live.m3u8", std::string("#EXTM3U\n") + tag + "\nseg1.ts\n");
    bool stream = false;
    // The false result together with the stream flag says that the file is a stream, not a list of
    // entries. The caller then adds the list's own path, as the ParsePlaylist call below shows.
    EXPECT_FALSE(hls.ParseM3uPlaylist(list, stream));
    EXPECT_TRUE(stream) << tag;
    hls.ParsePlaylist({list}, nullptr, 0);
    ASSERT_EQ(fresh.GetCount(), 1) << tag;
    EXPECT_EQ(fresh.Playlist().GetHead().fileNames.front(), list);
  }
  // Entries before the tag stay.
  const CString late = Write("late.m3u8", "#EXTM3U\nbefore.ts\n#EXT-X-TARGETDURATION:10\nafter.ts\n");
  bool stream = false;
  EXPECT_FALSE(loader.ParseM3uPlaylist(late, stream));
  EXPECT_EQ(Rows(), (std::vector<Row>{{(Base() + L"before.ts").GetString(), L""}}));
  // Network addresses of HLS lists are added without being read.
  const int detections = host.detections;
  loader.ParsePlaylist({L"http://h/hls/index.m3u"}, nullptr, 0);
  loader.ParsePlaylist({L"http://h/live.m3u8"}, nullptr, 0);
  // One question per address. The count of 3 is before.ts plus these two.
  EXPECT_EQ(host.detections, detections + 2);
  EXPECT_EQ(core.GetCount(), 3);
}

TEST_F(PlaylistLoaderTest, NestedListsAreReadInPlaceAndLoopsEnd) {
  // inner.m3u has the header and self.m3u does not, so both kinds of list take part in the loop. A
  // list that is still being read is not opened again when its name returns; the name is kept as
  // an entry, and reading goes on with the next line.
  Write("inner.m3u", "#EXTM3U\ninner.mp3\nself.m3u\n");
  Write("self.m3u", "self1.mp3\nself.m3u\ninner.m3u\n");
  const CString outer = Write("outer.m3u", "#EXTM3U\ninner.m3u\nINNER.M3U\nouter.m3u\nlast.mp3\n");
  loader.ParsePlaylist({outer}, nullptr, 0);
  // outer reads inner, which reads self; self names itself and inner (both
  // open), which become plain entries; "INNER.M3U" is not an M3U extension.
  const std::vector<Row> expected = {
      {(Base() + L"inner.mp3").GetString(), L""},
      {(Base() + L"self1.mp3").GetString(), L""},
      {(Base() + L"self.m3u").GetString(), L""},
      {(Base() + L"inner.m3u").GetString(), L""},
      {(Base() + L"INNER.M3U").GetString(), L""},
      {(Base() + L"outer.m3u").GetString(), L""},
      {(Base() + L"last.mp3").GetString(), L""},
  };
  EXPECT_EQ(Rows(), expected);
}

TEST_F(PlaylistLoaderTest, ListsThatNameEachOtherThroughPlsEnd) {
  // The path is needed before the file exists, because b.pls has to contain it. The loop runs from
  // a.m3u to b.pls and back, and b.pls also names itself.
  const CString m3u = Path("a.m3u");
  Write("b.pls", "[playlist]\nFile1=" + qmv::platform::WideToUtf8(std::wstring(m3u.GetString())) +
                     "\nFile2=" + (dir / "b.pls").string() + "\nNumberOfEntries=2\n");
  Write("a.m3u", "x.mp3\nb.pls\n");
  loader.ParsePlaylist({m3u}, nullptr, 0);
  // Stops the test on an empty playlist, since the next line takes the head entry.
  ASSERT_GE(core.GetCount(), 1);
  EXPECT_EQ(core.Playlist().GetHead().fileNames.front(), Base() + L"x.mp3");
  // Only an upper limit is set: what matters is that the loop ends, not how many rounds it takes.
  EXPECT_LT(host.detections, 40);
}

TEST_F(PlaylistLoaderTest, RedirectChainsStopAfterFiveLevels) {
  // r0 leads to r1 and so on up to r8, which names end.mp3. The host is asked about r0 to r4, then
  // the chain is given up, and no entry is added for it.
  for (int i = 0; i < 8; ++i)
    Write("r" + std::to_string(i) + ".pls", "File1=" + (dir / ("r" + std::to_string(i + 1) + ".pls")).string() + "\n");
  Write("r8.pls", "File1=" + (dir / "end.mp3").string() + "\n");
  loader.ParsePlaylist({Path("r0.pls")}, nullptr, 0);
  EXPECT_EQ(core.GetCount(), 0);
  EXPECT_EQ(host.detections, 5);
  // A chain of two lists is within the limit. The first redirect is followed to its end before the
  // second is handled, so end.mp3 comes before direct.mp3.
  Write("s0.pls", "File1=" + (dir / "s1.pls").string() + "\nFile2=" + (dir / "direct.mp3").string() + "\n");
  Write("s1.pls", "File1=" + (dir / "end.mp3").string() + "\n");
  loader.ParsePlaylist({Path("s0.pls")}, nullptr, 0);
  EXPECT_EQ(Rows(), (std::vector<Row>{{Path("end.mp3").GetString(), L""}, {Path("direct.mp3").GetString(), L""}}));
}

TEST_F(PlaylistLoaderTest, PagesCoversAndOwnLists) {
  // The picture shares its base name with the list, not with an entry, so it becomes the cover of
  // both entries.
  Write("covered.jpg", "jpeg");
  const CString list = Write("covered.m3u", "#EXTM3U\nhttps://video.example/watch?v=1\na.mp3\n");
  loader.ParsePlaylist({list}, nullptr, 0);
  ASSERT_EQ(core.GetCount(), 2);
  const CPlaylistItem& page = core.Playlist().GetHead();
  EXPECT_TRUE(page.isPageEntry);
  EXPECT_EQ(page.ydlSourceURL, L"https://video.example/watch?v=1");
  EXPECT_EQ(page.cover, Path("covered.jpg"));
  EXPECT_EQ(core.Playlist().GetTail().cover, Path("covered.jpg"));

  const CString own = Write("own.qmvpl", "QMVPLAYLIST\n1,type,0\n1,filename,o.mkv\n");
  // The list in the player's own format takes over the whole call: the name after it adds nothing,
  // and the count rises from 2 to 3.
  loader.ParsePlaylist({own, Path("ignored.mkv")}, nullptr, 0);
  EXPECT_EQ(core.GetCount(), 3);
  EXPECT_EQ(core.Playlist().GetTail().fileNames, (std::vector<CString>{Base() + L"o.mkv"}));
  EXPECT_EQ(host.remembered.back(), own);

  loader.ParsePlaylist({L"https://video.example/watch?v=2"}, nullptr, 0);
  EXPECT_TRUE(core.Playlist().GetTail().isPageEntry) << "what the extractor opens is a page";

  const std::vector<CString> subtitles = {L"s.srt"};
  // Names that are not lists end up together in one entry, here a video with its separate audio
  // track, and the subtitles and the label go to that entry.
  loader.ParsePlaylist({Path("movie.mkv"), Path("movie.ac3")}, &subtitles, 0, L"Movie");
  EXPECT_EQ(core.Playlist().GetTail().fileNames.size(), 2u);
  EXPECT_EQ(core.Playlist().GetTail().label, L"Movie");
  EXPECT_EQ(core.Playlist().GetTail().subtitleFiles, subtitles);
}

TEST_F(PlaylistLoaderTest, FoldersAndPatternsAddTheirMediaFilesOnce) {
  fs::create_directories(dir / "Album");
  // Both closing slashes must go before \*.* is appended, or the recorded pattern would contain
  // them.
  loader.ParsePlaylist({Path("Album") + L"//"}, nullptr, 0);
  EXPECT_EQ(host.patterns.back(), Path("Album") + L"\\*.*");
  EXPECT_EQ(core.GetCount(), 2);
  // The fake builds names from the pattern, so these differ from the held ones in the case of
  // ALBUM alone. False means that nothing new was found.
  EXPECT_FALSE(loader.AddFolder(Path("ALBUM") + L"\\", false)) << "the same files in other case";
  EXPECT_FALSE(loader.AddMatchingFiles(Path("Album") + L"\\*.*", false, false)) << "files already held";
  loader.ParsePlaylist({Path("*.mp3")}, nullptr, 0);
  EXPECT_EQ(host.patterns.back(), Path("*.mp3"));
  EXPECT_EQ(core.GetCount(), 4);
}

TEST_F(PlaylistLoaderTest, CueSheetsBecomeEntries) {
  // One FILE with one track gives one entry, labelled with the title, a dash and the performer.
  const CString sheet = Write("album.cue", "TITLE \"A\"\nPERFORMER \"B\"\nFILE \"a.flac\" WAVE\nTRACK 01 AUDIO\n");
  loader.ParsePlaylist({sheet}, nullptr, 0);
  ASSERT_EQ(core.GetCount(), 1);
  EXPECT_EQ(core.Playlist().GetHead().label, L"A - B");
  EXPECT_TRUE(core.Playlist().GetHead().hasCue);
}

}  // namespace
