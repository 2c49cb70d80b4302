/*
 * Checks how playlists become file bytes and come back: the joining of entry names with a list's
 * folder or URL, the numbered QMVPLAYLIST text format, and the PLS, M3U and ASX exports. Reader
 * tests start from hand-written text, while writer tests build a CPlaylist in memory, save it and
 * compare the raw bytes or the list read back from them. Both work in a temporary folder that the
 * fixture reaches through POSIX paths but names to the tested code as a Z: path, so Z: has to map
 * to the root when these tests run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panels/playlist/PlaylistFiles.h"
#include "platform/base/utf.h"

namespace {

namespace fs = std::filesystem;

class PlaylistFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Tests in one process reuse the name, which works because TearDown removes the folder before
    // the next SetUp.
    dir = fs::temp_directory_path() / ("playlist_files_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The file's path as the player writes it: drive Z: is the POSIX root.
  CString WinPath(const std::string& name) const {
    // With dir at /tmp/playlist_files_42, the name x becomes Z:\tmp\playlist_files_42\x. Slashes
    // are replaced after joining, so names with subfolders are converted too.
    std::wstring path = L"Z:" + qmv::platform::Utf8ToWide((dir / name).string());
    for (auto& c : path)
      if (c == L'/') c = L'\\';
    return CString(path.c_str());
  }
  // Cuts the two characters \x off the path of a file named x, which leaves the folder without a
  // closing backslash. Expectations add the separator themselves.
  CString Folder() const { return WinPath("x").Left(WinPath("x").GetLength() - 2); }
  CString Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a reader gets the path. Binary mode keeps \r\n and \n as the test spelled them.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return WinPath(name);
  }
  std::string Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string. A check that some text is absent
    // therefore means something only after the save itself was asserted.
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
};

// The type stays at its default, which the writer stores as 0. With several names the first is the
// one that exports use; the list's own format keeps them all.
CPlaylistItem FileEntry(std::initializer_list<const wchar_t*> names) {
  CPlaylistItem item;
  for (const wchar_t* name : names) item.fileNames.emplace_back(name);
  return item;
}

// The four numbers differ from one another, so a reader or writer that mixed up two keys would
// fail the round trip. The first name is the one stored under the video key.
CPlaylistItem DeviceEntry() {
  CPlaylistItem item;
  item.type = CPlaylistItem::kDevice;
  item.fileNames = {L"Camera", L"Microphone"};
  item.vinput = 2;
  item.vchannel = 5;
  item.ainput = 1;
  item.country = 49;
  return item;
}

TEST(PlaylistPathTest, CombineAndMakeFull) {
  struct Case {
    const wchar_t* base;
    const wchar_t* name;
    bool url;
    const wchar_t* result;
  };
  // A name with its own drive, share or scheme replaces the base, a relative one is appended, and
  // ".." is left unresolved. For a rooted name the root of the base survives: Z: from a drive
  // path, \\server\share from a network path.
  const Case combine[] = {
      {L"C:\\Music\\", L"a.flac", false, L"C:\\Music\\a.flac"},
      {L"C:\\Music\\", L"sub\\..\\a.flac", false, L"C:\\Music\\sub\\..\\a.flac"},
      {L"C:\\Music\\", L"D:\\b.flac", false, L"D:\\b.flac"},
      {L"C:\\Music\\", L"\\\\server\\share\\c.flac", false, L"\\\\server\\share\\c.flac"},
      {L"C:\\Music\\", L"http://h/d.mp3", false, L"http://h/d.mp3"},
      // Rooted names stay on the list's drive or share.
      {L"C:\\Music\\", L"\\Other\\g.flac", false, L"C:\\Other\\g.flac"},
      {L"Z:\\home\\u\\lists\\", L"/home/u/Music/h.flac", false, L"Z:\\home\\u\\Music\\h.flac"},
      {L"\\\\server\\share\\lists\\", L"\\Music\\i.flac", false, L"\\\\server\\share\\Music\\i.flac"},
      {L"http://h/list/", L"e.ts", true, L"http://h/list/e.ts"},
      {L"http://h/list/", L"https://o/f.ts", true, L"https://o/f.ts"},
      // A network list cannot name the user's files: the name stays inside the URL.
      {L"http://h/list/", L"C:\\secret.txt", true, L"http://h/list/C:\\secret.txt"},
      {L"http://h/list/", L"\\\\server\\share\\x", true, L"http://h/list/\\\\server\\share\\x"},
  };
  for (const Case& c : combine) EXPECT_EQ(CombinePlaylistPath(c.base, c.name, c.url), c.result) << c.name;

  // These bases have no closing backslash, so the function has to supply the separator, unlike the
  // cases above.
  EXPECT_EQ(MakeFullPlaylistPath(L"C:\\Music", L"sub\\a.srt"), L"C:\\Music\\sub\\a.srt");
  EXPECT_EQ(MakeFullPlaylistPath(L"C:\\Music", L"D:\\b.srt"), L"D:\\b.srt");
  EXPECT_EQ(MakeFullPlaylistPath(L"C:\\Music", L"\\\\srv\\s\\c.srt"), L"\\\\srv\\s\\c.srt");
}

TEST_F(PlaylistFilesTest, ReadsEntriesByNumberWithTheirKeys) {
  // Each line is number, key, value, and lines belong together by number, not by position: entry 2
  // starts first here yet ends up last. Blanks around the parts are trimmed and the value runs to
  // the end of the line, commas included. Entry 7 is dropped for lack of a type, entry 8 for lack
  // of a file, and the line with two parts is skipped.
  const std::string text =
      "QMVPLAYLIST\r\n"
      "2,type,0\r\n"
      "2,filename,b.flac\r\n"
      "1,filename,a.flac\r\n"
      "1,type,0\r\n"
      " 1 , label , Hello, world \r\n"
      "1,Label,ignored\r\n"
      "1,duration,1500\r\n"
      "2,duration,-4\r\n"
      "1,subtitle,sub\\a.srt\r\n"
      "1,cover,D:\\covers\\a.jpg\r\n"
      "1,cue_filename,\\\\srv\\share\\a.cue\r\n"
      "1,cue_index,3\r\n"
      "1,ydl_sub,en,vtt,https://x/en.vtt\r\n"
      "1,ydl_auto_sub,de,vtt,https://x/de.vtt\r\n"
      "1,ydl_sub,,vtt,https://x/none.vtt\r\n"
      "1,ydl_sub,fr,vtt\r\n"
      "1,ydlSourceURL,https://example.org/watch\r\n"
      "only two,parts\r\n"
      "-3,type,1\r\n"
      "-3,video,Camera\r\n"
      "-3,vinput,4\r\n"
      "7,filename,orphan.flac\r\n"
      "8,type,0\r\n"
      "x,type,0\r\n"
      "x,filename,zero.flac\r\n";
  const CString path = Write("list.qmvpl", text);
  CPlaylist playlist;
  // An entry that is already present shows that reading appends. The expected five are this one
  // and the numbers -3, 0, 1 and 2.
  playlist.AddTail(FileEntry({L"already.flac"}));
  ASSERT_TRUE(ReadQmvplPlaylist(playlist, path));
  ASSERT_EQ(playlist.GetCount(), 5u);

  POSITION pos = playlist.GetHeadPosition();
  EXPECT_EQ(playlist.GetNext(pos).fileNames.front(), L"already.flac");
  const CPlaylistItem& device = playlist.GetNext(pos);  // -3 sorts first
  EXPECT_EQ(device.type, CPlaylistItem::kDevice);
  // A device entry holds two names. No line gave the second, so it is an empty string and the
  // first keeps its place.
  EXPECT_EQ(device.fileNames, (std::vector<CString>{L"Camera", L""}));
  EXPECT_EQ(device.vinput, 4);
  EXPECT_EQ(playlist.GetNext(pos).fileNames.front(), Folder() + L"\\zero.flac");  // "x" reads as 0
  const CPlaylistItem& a = playlist.GetNext(pos);
  EXPECT_EQ(a.fileNames, (std::vector<CString>{Folder() + L"\\a.flac"}));
  // The later "Label" line, with a capital letter, leaves this value unchanged.
  EXPECT_EQ(a.label, L"Hello, world");
  // The file holds milliseconds, the entry units of 100 ns: 1500 * 10000 = 15000000.
  EXPECT_EQ(a.duration, 15000000);
  EXPECT_EQ(a.subtitleFiles, (std::vector<CString>{Folder() + L"\\sub\\a.srt"}));
  EXPECT_EQ(a.cover, L"D:\\covers\\a.jpg");
  EXPECT_TRUE(a.hasCue);
  EXPECT_EQ(a.cue_filename, L"\\\\srv\\share\\a.cue");
  EXPECT_EQ(a.cue_index, 3);
  // No line states this flag; it follows from the page data read for the entry.
  EXPECT_TRUE(a.isPageEntry);
  EXPECT_EQ(a.ydlSourceURL, L"https://example.org/watch");
  // Four subtitle lines give two tracks: the one with an empty language and the one without an
  // address are left out. The last member is true for the ydl_auto_sub line.
  EXPECT_EQ(a.streamSubtitles, (std::vector<StreamSubtitleTrack>{{L"en", L"vtt", L"https://x/en.vtt", L"", false},
                                                                  {L"de", L"vtt", L"https://x/de.vtt", L"", true}}));
  const CPlaylistItem& b = playlist.GetNext(pos);
  EXPECT_EQ(b.fileNames.front(), Folder() + L"\\b.flac");
  // The file says -4; a negative duration reads as 0.
  EXPECT_EQ(b.duration, 0);
  EXPECT_GT(b.id, 0u);
}

// The result tells whether the text was understood as a list, not whether it added entries: the
// first case returns true with the playlist still empty, because its keys are known. The header
// must match exactly, in case and without a trailing blank.
TEST_F(PlaylistFilesTest, ListsWithoutKeptEntriesOrWithoutTheHeader) {
  struct Case {
    const char* what;
    std::string text;
    bool result;
  };
  const Case cases[] = {
      {"no type line, no file line", "QMVPLAYLIST\n1,filename,a.flac\n2,type,0\n", true},
      {"unknown keys only", "QMVPLAYLIST\n1,colour,red\n", false},
      {"header in lower case", "qmvplaylist\n1,type,0\n1,filename,a.flac\n", false},
      {"header with a blank", "QMVPLAYLIST \n1,type,0\n1,filename,a.flac\n", false},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    CPlaylist playlist;
    EXPECT_EQ(ReadQmvplPlaylist(playlist, Write("case.qmvpl", c.text)), c.result) << c.what;
    EXPECT_TRUE(playlist.IsEmpty()) << c.what;
  }
  CPlaylist playlist;
  EXPECT_FALSE(ReadQmvplPlaylist(playlist, WinPath("missing.qmvpl")));
}

TEST_F(PlaylistFilesTest, WhatTheWriterWritesReadsBackEqual) {
  // The text in these entries is plain ASCII, so each encoding below can hold it and a mismatch
  // does not come from characters lost in conversion.
  CPlaylist playlist;
  CPlaylistItem song = FileEntry({L"D:\\Music\\01 A, B.flac", L"D:\\Music\\01.ac3"});
  song.label = L"A, B";
  song.subtitleFiles = {L"D:\\Music\\01.srt"};
  song.duration = 1234567890;  // written in whole milliseconds
  song.hasCue = true;
  song.cue_filename = L"D:\\Music\\album.cue";
  song.cue_index = 2;
  song.cover = L"D:\\Music\\cover.jpg";
  playlist.AddTail(song);
  playlist.AddTail(DeviceEntry());
  CPlaylistItem page = FileEntry({L"https://cdn.example.org/v.mp4", L"https://cdn.example.org/a.m4a"});
  page.isPageEntry = true;
  page.ydlSourceURL = L"https://example.org/watch?v=1&t=2";
  // Two tracks have an address and the third carries its text instead. Only the first two are
  // expected back.
  page.streamSubtitles = {{L"en", L"vtt", L"https://x/en.vtt", L"", false},
                          {L"de", L"vtt", L"https://x/de.vtt", L"", true},
                          {L"fr", L"srt", L"", L"1\n00:00:01,000 --> 00:00:02,000\nSalut\n", false}};
  page.streamUserAgent = L"agent/1.0";
  playlist.AddTail(page);

  // Each round overwrites the same file and reads it into a fresh list, since reading appends.
  for (int encoding : {0, 1, 2, 3, 4}) {
    const CString path = WinPath("round.qmvpl");
    ASSERT_TRUE(SaveQmvplPlaylist(playlist, path, encoding)) << encoding;
    CPlaylist back;
    ASSERT_TRUE(ReadQmvplPlaylist(back, path)) << encoding;
    ASSERT_EQ(back.GetCount(), 3u) << encoding;
    POSITION pos = back.GetHeadPosition();
    const CPlaylistItem& s = back.GetNext(pos);
    EXPECT_EQ(s.label, song.label);
    EXPECT_EQ(s.fileNames, song.fileNames);
    EXPECT_EQ(s.subtitleFiles, song.subtitleFiles);
    // 1234567890 / 10000 gives 123456 whole milliseconds, and 123456 * 10000 = 1234560000. The
    // remaining 7890 units are less than a millisecond and are lost.
    EXPECT_EQ(s.duration, 1234560000);
    EXPECT_TRUE(s.hasCue);
    EXPECT_EQ(s.cue_filename, song.cue_filename);
    EXPECT_EQ(s.cue_index, 2);
    EXPECT_EQ(s.cover, song.cover);
    const CPlaylistItem& d = back.GetNext(pos);
    EXPECT_EQ(d.type, CPlaylistItem::kDevice);
    EXPECT_EQ(d.fileNames, (std::vector<CString>{L"Camera", L"Microphone"}));
    EXPECT_EQ(d.vinput, 2);
    EXPECT_EQ(d.vchannel, 5);
    EXPECT_EQ(d.ainput, 1);
    EXPECT_EQ(d.country, 49);
    const CPlaylistItem& p = back.GetNext(pos);
    EXPECT_EQ(p.fileNames, page.fileNames);
    EXPECT_TRUE(p.isPageEntry);
    EXPECT_EQ(p.ydlSourceURL, page.ydlSourceURL);
    EXPECT_EQ(p.streamUserAgent, L"") << "the user agent is never stored";
    EXPECT_EQ(p.streamSubtitles, (std::vector<StreamSubtitleTrack>{page.streamSubtitles[0], page.streamSubtitles[1]}));
  }
}

TEST_F(PlaylistFilesTest, TheWrittenBytesOfOneEntry) {
  CPlaylist playlist;
  CPlaylistItem item = FileEntry({L"D:\\a.mkv"});
  item.duration = 15000000;
  playlist.AddTail(item);
  ASSERT_TRUE(SaveQmvplPlaylist(playlist, WinPath("bytes.qmvpl"), 1));
  // Encoding 1 puts the UTF-8 byte order mark in front. Unset fields such as the label and the
  // cover produce no line.
  EXPECT_EQ(Read("bytes.qmvpl"),
            "\xEF\xBB\xBFQMVPLAYLIST\r\n1,type,0\r\n1,filename,D:\\a.mkv\r\n1,duration,1500\r\n");
  // The list is first written under this temporary name beside the target, and a successful save
  // must not leave it behind.
  EXPECT_FALSE(fs::exists(dir / "bytes.qmvpl.tmp"));
}

TEST_F(PlaylistFilesTest, LineBreaksInValuesCannotAddEntries) {
  CPlaylist playlist;
  CPlaylistItem item = FileEntry({L"https://example.org/v.mp4"});
  // Written unchanged, this label and the address below would put well-formed lines for entries 2
  // and 3 into the file.
  item.label = L"Title\r\n2,type,0\r\n2,filename,C:\\Windows\\evil.exe";
  item.isPageEntry = true;
  item.ydlSourceURL = L"https://example.org/\n3,type,0\n3,filename,\\\\srv\\x";
  playlist.AddTail(item);
  const CString path = WinPath("inject.qmvpl");
  ASSERT_TRUE(SaveQmvplPlaylist(playlist, path, 1));
  CPlaylist back;
  ASSERT_TRUE(ReadQmvplPlaylist(back, path));
  ASSERT_EQ(back.GetCount(), 1u);
  EXPECT_EQ(back.GetHead().fileNames, (std::vector<CString>{L"https://example.org/v.mp4"}));
  // \r and \n turn into one blank each, hence the double blanks. Commas can stay, because a value
  // runs to the end of its line.
  EXPECT_EQ(back.GetHead().label, L"Title  2,type,0  2,filename,C:\\Windows\\evil.exe");
}

TEST_F(PlaylistFilesTest, RelativeNamesOnlyWhenEveryPathLiesBelowTheFolder) {
  const CString folder = Folder() + L"\\";
  CPlaylist playlist;
  CPlaylistItem a = FileEntry({folder + L"Album\\01.flac"});
  a.subtitleFiles = {folder + L"Album\\01.srt"};
  playlist.AddTail(a);
  playlist.AddTail(FileEntry({folder + L"02.flac"}));
  const CString path = WinPath("rel.qmvpl");
  // The save below receives no request for relative names; it makes the same decision from the
  // paths it finds.
  EXPECT_TRUE(CanSaveRelativePaths(playlist, path));
  ASSERT_TRUE(SaveQmvplPlaylist(playlist, path, 1));
  const std::string text = Read("rel.qmvpl");
  EXPECT_NE(text.find("1,filename,Album\\01.flac\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1,subtitle,Album\\01.srt\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2,filename,02.flac\r\n"), std::string::npos) << text;
  CPlaylist back;
  ASSERT_TRUE(ReadQmvplPlaylist(back, path));
  // The reader joins the short names to the folder of the list, which restores the full paths.
  EXPECT_EQ(back.GetHead().fileNames, a.fileNames);
  EXPECT_EQ(back.GetHead().subtitleFiles, a.subtitleFiles);

  struct Case {
    const char* what;
    CPlaylistItem extra;
  };
  CPlaylistItem outside = FileEntry({L"C:\\Elsewhere\\x.flac"});
  CPlaylistItem url = FileEntry({L"https://example.org/x.mp3"});
  CPlaylistItem cover = FileEntry({folder + L"y.flac"});
  cover.cover = L"C:\\covers\\y.jpg";
  CPlaylistItem cue = FileEntry({folder + L"z.flac"});
  cue.hasCue = true;
  cue.cue_filename = L"C:\\z.cue";
  // The folder starts with Z:, so lowering it changes at least the drive letter. The comparison
  // with the list's folder respects case, and the entry counts as lying outside.
  CString lower = folder;
  lower.MakeLower();
  CPlaylistItem caseDiffers = FileEntry({lower + L"w.flac"});
  // In the cover and cue cases the media file itself lies below the folder; the one path outside
  // is enough to refuse.
  const Case cases[] = {{"outside", outside}, {"url", url},   {"device", DeviceEntry()},
                        {"cover", cover},     {"cue", cue}, {"case", caseDiffers}};
  for (const Case& c : cases) {
    CPlaylist mixed;
    mixed.AddTail(a);
    mixed.AddTail(c.extra);
    EXPECT_FALSE(CanSaveRelativePaths(mixed, path)) << c.what;
    ASSERT_TRUE(SaveQmvplPlaylist(mixed, path, 1));
    // Entry 1 lies below the folder in each round, yet its name must be written in full because of
    // the entry next to it. A list never mixes the two forms.
    EXPECT_EQ(Read("rel.qmvpl").find("1,filename,Album"), std::string::npos) << c.what;
  }
  CPlaylist empty;
  // With no paths in the list, nothing lies outside the folder.
  EXPECT_TRUE(CanSaveRelativePaths(empty, path));
}

TEST_F(PlaylistFilesTest, AFailedSaveLeavesThePreviousListWhole) {
  CPlaylist playlist;
  playlist.AddTail(FileEntry({L"D:\\a.mkv"}));
  const CString path = WinPath("keep.qmvpl");
  ASSERT_TRUE(SaveQmvplPlaylist(playlist, path, 1));
  const std::string before = Read("keep.qmvpl");
  // The temporary name is taken by a folder: the list cannot be written.
  fs::create_directories(dir / "keep.qmvpl.tmp");
  // The extra entry makes the new list differ from the stored one, so a file that was overwritten
  // after all would be noticed.
  playlist.AddTail(FileEntry({L"D:\\b.mkv"}));
  EXPECT_FALSE(SaveQmvplPlaylist(playlist, path, 1));
  EXPECT_EQ(Read("keep.qmvpl"), before);
  // A folder that does not exist cannot hold a list.
  EXPECT_FALSE(SaveQmvplPlaylist(playlist, WinPath("no/such/folder/x.qmvpl"), 1));
}

TEST_F(PlaylistFilesTest, ExportFormats) {
  CPlaylist playlist;
  playlist.AddTail(FileEntry({L"D:\\Music\\a.flac", L"D:\\Music\\a.ac3"}));
  playlist.AddTail(DeviceEntry());
  playlist.AddTail(FileEntry({L"http://h/s?a=1&b=<2>\"'"}));
  struct Case {
    int filter;
    const char* file;
    std::string bytes;
  };
  // Only the first name of an entry is exported, and the device entry is left out. PLS still
  // counts its place: the URL is File3 and the total is 3. ASX escapes the five XML special
  // characters. The M3U text is split after \xBF because the following D is a hex digit and would
  // be taken into the escape.
  const Case cases[] = {
      {kSavePls, "x.pls",
       "[playlist]\r\nFile1=D:\\Music\\a.flac\r\nFile3=http://h/s?a=1&b=<2>\"'\r\nNumberOfEntries=3\r\nVersion=2\r\n"},
      {kSaveM3u, "x.m3u", "\xEF\xBB\xBF" "D:\\Music\\a.flac\r\nhttp://h/s?a=1&b=<2>\"'\r\n"},
      {kSaveAsx, "x.asx",
       "<ASX version = \"3.0\">\r\n<Entry><Ref href = \"D:\\Music\\a.flac\"/></Entry>\r\n"
       "<Entry><Ref href = \"http://h/s?a=1&amp;b=&lt;2&gt;&quot;&apos;\"/></Entry>\r\n</ASX>\r\n"},
  };
  for (const Case& c : cases) {
    // Encoding 0 leaves the choice to the format, which is why M3U starts with a byte order mark
    // and PLS does not. An explicit value, like the 2 further down, is passed through.
    ASSERT_TRUE(ExportPlaylist(playlist, WinPath(c.file), c.filter, ResolvePlaylistSaveEncoding(c.filter, 0)));
    EXPECT_EQ(Read(c.file), c.bytes) << c.file;
  }
  EXPECT_EQ(ResolvePlaylistSaveEncoding(kSaveQmvpl, 0), 1);
  EXPECT_EQ(ResolvePlaylistSaveEncoding(kSavePls, 0), 4);
  EXPECT_EQ(ResolvePlaylistSaveEncoding(kSaveAsx, 2), 2);
  EXPECT_EQ(PlaylistSaveExtension(kSavePls), L".pls");
  // The list's own format is refused here; SaveQmvplPlaylist writes it.
  EXPECT_FALSE(ExportPlaylist(playlist, WinPath("x.txt"), kSaveQmvpl, 1));
}

TEST_F(PlaylistFilesTest, UtfSixteenBigEndianExportSwapsEveryCharacter) {
  CPlaylist playlist;
  playlist.AddTail(FileEntry({L"\u00E9"}));
  ASSERT_TRUE(ExportPlaylist(playlist, WinPath("be.m3u"), kSaveM3u, 3));
  // FE FF is the big-endian mark, and U+00E9 follows as 00 E9, then \r and \n with their zero byte
  // first. The length 8 is required: without it the string would end at the first zero byte, after
  // two bytes.
  EXPECT_EQ(Read("be.m3u"), std::string("\xFE\xFF\x00\xE9\x00\r\x00\n", 8));
}

}  // namespace
