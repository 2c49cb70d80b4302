/*
 * Checks CUE sheet reading from the small parsers up to whole files on disk. The text helpers for
 * values, times, track numbers and FILE lines come first, then the two readers built for different
 * uses. ReadCueAlbumTracks lists the audio tracks with their starts, which FindCueTrackAt searches
 * by position, and gives nothing at all for a sheet with a bad FILE line. ReadCueSheetEntries
 * makes playlist entries, one per run of the same file, and merely passes over a binary file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panels/playlist/CueSheet.h"
#include "platform/base/utf.h"

namespace {

namespace fs = std::filesystem;

// Blanks and a byte order mark go first, then one pair of outer quotes. A lone quote is no pair
// and stays, and inner quotes are kept.
TEST(CueSheetTest, TrimAndTimes) {
  EXPECT_EQ(TrimCueValue(L" \t\xFEFF\"Song\"\r\n"), L"Song");
  EXPECT_EQ(TrimCueValue(L"\""), L"\"");
  EXPECT_EQ(TrimCueValue(L"\"a\" \"b\""), L"a\" \"b");
  EXPECT_EQ(TrimCueValue(L"\"\""), L"");

  struct Case {
    const wchar_t* text;
    bool ok;
    int64_t start;
  };
  // Starts are in 100-ns units and frames are 1/75 s cut to whole milliseconds: 00:02:37 is 2 s
  // plus 37 * 1000 / 75 = 493 ms, so 24930000. A last field of 200 or 500 counts as milliseconds
  // instead. Seconds stop at 59 and minutes at 100000.
  const Case cases[] = {
      {L"00:02:37", true, 24930000},     {L"01:00:00", true, 600000000},   {L"00:01:500", true, 15000000},
      {L"03:15:74", true, 1959860000},   {L"03:15:200", true, 1952000000}, {L"100000:00:00", true, 60000000000000},
      {L" 00:00:01  ", true, 130000},    {L"03:60:00", false, -1},         {L"100001:00:00", false, -1},
      {L"00:00:1000", false, -1},        {L"00:00", false, -1},            {L"00:00:00x", false, -1},
      {L"-1:00:00", false, -1},          {L"", false, -1},                 {L"99999999999:00:00", false, -1},
  };
  for (const Case& c : cases) {
    // Preset to -1, which the refused cases expect back: a failed parse must leave the caller's
    // value alone.
    int64_t start = -1;
    EXPECT_EQ(ParseCueTime(c.text, start), c.ok) << c.text;
    EXPECT_EQ(start, c.start) << c.text;
  }
}

TEST(CueSheetTest, LeadingTrackNumbers) {
  struct Case {
    const wchar_t* text;
    int number;
  };
  // A number counts only when a dot follows its digits and it lies in 1 to 9999; otherwise the
  // answer is 0, also for digit runs too long for an int.
  const Case cases[] = {{L"07. Song", 7},  {L"12.x", 12},    {L"9999.", 9999}, {L"10000. Big", 0},
                        {L"00. Zero", 0},  {L"7 Song", 0},   {L"Song", 0},     {L"", 0},
                        {L"123456789012345. x", 0}, {L"5", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingTrackNumber(c.text), c.number) << c.text;
}

TEST(CueSheetTest, FileLinesOfThePlaylistReader) {
  struct Case {
    const wchar_t* line;
    bool ok;
    const wchar_t* name;
  };
  // An unquoted name runs up to the last blank, so it may hold spaces itself. The type is required
  // and matched in any case, while the keyword must be in capitals.
  const Case cases[] = {
      {L"FILE \"a b.wav\" WAVE", true, L"a b.wav"},
      {L"FILE a b.wav WAVE", true, L"a b.wav"},
      {L"FILE a b.wav\tflac", true, L"a b.wav"},
      {L"FILE \"disc.bin\" BINARY", false, L""},
      {L"FILE disc.bin motorola", false, L""},
      {L"FILE \"open.wav WAVE", false, L""},
      {L"FILE \"x.wav\"", false, L""},
      {L"FILE x.wav", false, L""},
      {L"FILE", false, L""},
      {L"file \"a.wav\" WAVE", false, L""},
      {L"FILE \"\" WAVE", false, L""},
  };
  for (const Case& c : cases) {
    CString name;
    EXPECT_EQ(ParseCueFileLine(c.line, name), c.ok) << c.line;
    // What a refused line leaves in `name` is not part of the contract.
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

TEST(CueSheetTest, AlbumTracks) {
  // Seven tracks, of which three must drop out: 03 is a data track, 04 has 60 seconds in its only
  // start, and 10000 is above the highest track number. Lower-case keywords are accepted here.
  const CString sheet =
      L"REM GENRE Rock\n"
      L"PERFORMER \"The Band\"\n"
      L"TITLE \"The Album\"\n"
      L"FILE \"one.flac\" WAVE\n"
      L"  TRACK 01 AUDIO\n"
      L"    TITLE \"First\"\n"
      L"    INDEX 00 00:00:00\n"
      L"    INDEX 01 00:00:32\n"
      L"  track 02 audio\n"
      L"    performer \"Guest\"\n"
      L"    index 01 03:15:74\n"
      L"  TRACK 03 MODE1/2352\n"
      L"    TITLE \"Data\"\n"
      L"    INDEX 01 04:00:00\n"
      L"  TRACK 04 AUDIO\n"
      L"    TITLE \"No start\"\n"
      L"    INDEX 01 03:60:00\n"
      L"FILE \"one.flac\" WAVE\n"
      L"  TRACK 05 AUDIO\n"
      L"    INDEX 01 05:00:00\n"
      L"FILE \"two.flac\" WAVE\n"
      L"  TRACK 10000 AUDIO\n"
      L"    INDEX 01 00:00:00\n"
      L"  TRACK 06 AUDIO\n"
      L"    TITLE Last\n"
      L"    INDEX 01 00:00:00\n"
      L"    INDEX 01 00:01:00\n";
  const std::vector<CueAlbumTrack> tracks = ReadCueAlbumTracks(sheet);
  ASSERT_EQ(tracks.size(), 4u);
  struct Expected {
    int file, number;
    int64_t start;
    const wchar_t* label;
  };
  // Track 1 starts at its INDEX 01, not INDEX 00: 32 frames are 426 ms, so 4260000. The repeated
  // FILE line for one.flac keeps file index 0, so two.flac gets 1. Track 6 takes the later of its
  // two INDEX 01 lines. A missing title becomes "Track n" and a missing performer is taken from
  // the album.
  const Expected expected[] = {
      {0, 1, 4260000, L"First - The Band"},
      {0, 2, 1959860000, L"Track 2 - Guest"},
      {0, 5, 3000000000, L"Track 5 - The Band"},
      {1, 6, 10000000, L"Last - The Band"},
  };
  for (size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(tracks[i].fileIndex, expected[i].file) << i;
    EXPECT_EQ(tracks[i].trackNumber, expected[i].number) << i;
    EXPECT_EQ(tracks[i].start, expected[i].start) << i;
    EXPECT_EQ(tracks[i].label, expected[i].label) << i;
  }

  // The answer is the number of the last track starting at or before the position, not its place
  // in the vector. It is 0 before the first start and for a file without tracks.
  EXPECT_EQ(FindCueTrackAt(tracks, 0, 0), 0);
  EXPECT_EQ(FindCueTrackAt(tracks, 0, -5), 0);
  EXPECT_EQ(FindCueTrackAt(tracks, 0, 4260000), 1);
  EXPECT_EQ(FindCueTrackAt(tracks, 0, 1959859999), 1);
  EXPECT_EQ(FindCueTrackAt(tracks, 0, 1959860000), 2);
  EXPECT_EQ(FindCueTrackAt(tracks, 0, 99999999999), 5);
  EXPECT_EQ(FindCueTrackAt(tracks, 1, 5), 0);
  EXPECT_EQ(FindCueTrackAt(tracks, 1, 10000000), 6);
  EXPECT_EQ(FindCueTrackAt(tracks, 2, 10000000), 0);
  // With equal starts the later track wins.
  std::vector<CueAlbumTrack> same = {{0, 3, 100, L"a"}, {0, 4, 100, L"b"}};
  EXPECT_EQ(FindCueTrackAt(same, 0, 100), 4);
}

TEST(CueSheetTest, SheetsTheAlbumReaderRefuses) {
  const CString good = L"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // Proves that the base sheet is readable, so an empty result below comes from what each case
  // adds to it.
  ASSERT_EQ(ReadCueAlbumTracks(good).size(), 1u);
  struct Case {
    const char* what;
    CString text;
  };
  // One character over the longest line allowed; the same junk line with 8192 characters is
  // accepted below.
  CString longLine = good + CString(L'x', 8193) + L"\n";
  CString manyLines = good;
  for (int i = 0; i < 20000; ++i) manyLines += L"\n";
  CString huge = good + CString(L' ', 1048577);
  const Case cases[] = {
      {"binary file", L"FILE \"d.bin\" BINARY\n" + good},
      {"motorola file", good + L"FILE d.bin MOTOROLA\n"},
      {"file without type", good + L"FILE \"b.wav\"\n"},
      {"file without name", good + L"FILE WAVE\n"},
      {"unclosed quote", good + L"FILE \"b.wav WAVE\n"},
      {"line too long", longLine},
      {"too many lines", manyLines},
      {"text too long", huge},
  };
  // One bad line discards the whole sheet, even when it follows a track that was already complete.
  for (const Case& c : cases) EXPECT_TRUE(ReadCueAlbumTracks(c.text).empty()) << c.what;
  CString lines8192 = good + CString(L'x', 8192) + L"\n";
  EXPECT_EQ(ReadCueAlbumTracks(lines8192).size(), 1u);
}

class CueSheetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("cue_sheet_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  CString Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the byte order mark and line ends as given. The temporary stream closes at
    // the end of the statement, so the file is complete before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }
  // Ends in a slash, so a relative name from the sheet can be appended directly.
  CString Base() const { return CString(qmv::platform::Utf8ToWide(dir.string() + "/").c_str()); }
  fs::path dir;
};

TEST_F(CueSheetFileTest, OneAlbumFileIsOneEntry) {
  std::string text = "\xEF\xBB\xBFPERFORMER \"The Band\"\r\nTITLE \"The Album\"\r\nFILE \"album.flac\" WAVE\r\n";
  // The minutes are i % 10, so tracks 10 to 12 start at 0, 1 and 2 minutes again: the starts do
  // not rise throughout, and all twelve tracks must still be listed.
  for (int i = 1; i <= 12; ++i)
    text += "  TRACK " + std::string(i < 10 ? "0" : "") + std::to_string(i) + " AUDIO\r\n    TITLE \"T" +
            std::to_string(i) + "\"\r\n    INDEX 01 0" + std::to_string(i % 10) + ":00:00\r\n";
  const CString path = Write("album.cue", text);
  std::vector<CPlaylistItem> entries;
  // The callback receives the sheet's own path, and what it returns becomes the entry's cover.
  ASSERT_TRUE(ReadCueSheetEntries(path, entries, [&](const CString& sheet) {
    EXPECT_EQ(sheet, path);
    return CString(L"C:\\covers\\album.jpg");
  }));
  ASSERT_EQ(entries.size(), 1u);
  // A single entry carries the album's title and performer, without the [n/m] suffix.
  EXPECT_EQ(entries[0].label, L"The Album - The Band");
  EXPECT_EQ(entries[0].fileNames, (std::vector<CString>{Base() + L"album.flac"}));
  EXPECT_TRUE(entries[0].hasCue);
  EXPECT_EQ(entries[0].cue_filename, path);
  EXPECT_EQ(entries[0].cue_index, 0);
  EXPECT_EQ(entries[0].cover, L"C:\\covers\\album.jpg");
  EXPECT_EQ(ReadCueAlbumTracks(ReadCueSheetText(path)).size(), 12u);
}

TEST_F(CueSheetFileTest, FilesWithOneTrackEachAreNumberedEntries) {
  const CString path = Write("three.cue",
                             "TITLE \"Album\"\n"
                             "FILE \"1.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"A\"\n"
                             "FILE \"1.flac\" WAVE\n"
                             "FILE \"2.flac\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
                             "FILE \"data.bin\" BINARY\n"
                             "FILE \"D:\\music\\3.flac\" WAVE\n  TRACK 03 AUDIO\n  TRACK 04 AUDIO\n    TITLE \"Four\"\n"
                             "FILE \"1.flac\" WAVE\n  TRACK 05 AUDIO\n    TITLE \"Five\"\n"
                             "title \"ignored\"\n");
  std::vector<CPlaylistItem> entries;
  ASSERT_TRUE(ReadCueSheetEntries(path, entries));
  ASSERT_EQ(entries.size(), 4u);
  // The first two FILE lines name 1.flac in a row and make one entry; its return after other files
  // makes a fourth. An entry with one track takes that track's title, while 3.flac with two tracks
  // takes the album's. The lower-case title at the end is not read, or it would replace "Five".
  const wchar_t* labels[] = {L"One - A [1/4]", L"Two [2/4]", L"Album [3/4]", L"Five [4/4]"};
  const CString names[] = {Base() + L"1.flac", Base() + L"2.flac", L"D:\\music\\3.flac", Base() + L"1.flac"};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].label, labels[i]) << i;
    EXPECT_EQ(entries[i].fileNames.front(), names[i]) << i;
    // Counts entries, not distinct files: 1.flac appears as 0 and as 3.
    EXPECT_EQ(entries[i].cue_index, static_cast<int>(i));
    EXPECT_TRUE(entries[i].cover.IsEmpty());
  }
  EXPECT_NE(entries[0].id, entries[1].id);
}

TEST_F(CueSheetFileTest, ShortLinesAndBrokenSheets) {
  // Keywords alone on their lines and a TRACK line too short to hold a number.
  const CString path = Write("short.cue", "TITLE\nPERFORMER\nFILE a.wav WAVE\nTRACKAUDIO\nTRACK AUDIO\nTITLE\n");
  std::vector<CPlaylistItem> entries;
  ASSERT_TRUE(ReadCueSheetEntries(path, entries));
  ASSERT_EQ(entries.size(), 1u);
  // With no title anywhere the label stays empty; the file name is not put in its place.
  EXPECT_EQ(entries[0].label, L"");

  entries.clear();
  // An empty sheet, one without a FILE line and a missing file all fail and add no entry.
  EXPECT_FALSE(ReadCueSheetEntries(Write("empty.cue", ""), entries));
  EXPECT_FALSE(ReadCueSheetEntries(Write("nofile.cue", "TITLE \"x\"\n"), entries));
  EXPECT_FALSE(ReadCueSheetEntries(Base() + L"missing.cue", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(ReadCueSheetText(Base() + L"missing.cue").IsEmpty());
}

}  // namespace
