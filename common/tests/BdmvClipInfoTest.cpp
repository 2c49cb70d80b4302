/*
 * Checks the Blu-ray playlist reader against small discs written to a test folder. The tests build
 * playlist bytes from item and stream specs, store them under BDMV/PLAYLIST, and read them back
 * one at a time or let the reader choose a disc's main playlist. Others cover disc titles from XML
 * metadata and compare the result with mkvmerge. The fixture clears the BDMV folder before each
 * test, because choosing a main playlist depends on everything found there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/BdmvClipInfo.h"
#include "common/LanguageCodes.h"
#include "common/tests/MplsTestWriter.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/testing/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

using namespace qmv::testing::mpls;

// REFERENCE_TIME counts 100 ns units: 60 s times 10,000,000.
constexpr REFERENCE_TIME kMinute = 600000000;

// Creates missing folders and replaces an existing file, which lets the loops below reuse one
// playlist name for case after case.
void WriteFile(const fs::path& path, const std::vector<BYTE>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CString Str(const fs::path& p) { return CString(p.wstring().c_str()); }

// The third value packs two fields: 0x61 is read back as video format 6 (1080 lines) and frame
// rate code 1. For audio, 0x31 gives presentation 3 and sample rate code 1.
const StreamSpec kVideo1080{0x1011, 0x1B, 0x61};
const StreamSpec kAudioEng{0x1100, 0x81, 0x31, "eng"};

class BdmvTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so disc is already set. Playlists left by an
  // earlier test would otherwise join the next one's choice.
  BdmvTest() { fs::remove_all(disc / "BDMV"); }
  fs::path disc = qmv::testing::MakeTestDir("disc");
  fs::path Playlist(const std::string& name) { return disc / "BDMV" / "PLAYLIST" / name; }
  // Padding enlarges the file without changing its items, for the cases where file size decides.
  void Add(const std::string& name, const std::vector<ItemSpec>& items, size_t padding = 0) {
    WriteFile(Playlist(name), BuildMpls(items, "0200", padding));
  }
};

// Playlist times are in 45 kHz ticks and the reader returns 100 ns units, so 45000 ticks become
// 10,000,000. The two items also show how streams are merged over a whole playlist.
TEST_F(BdmvTest, ReadsItemsTimesAndStreams) {
  ItemSpec first;
  first.in = 45000;
  first.out = 90000;  // one second
  first.video = {kVideo1080};
  first.audio = {kAudioEng, {0x1101, 0x83, 0x61, "deu"}};
  first.subtitles = {{0x1200, 0x90, 0, "fra"}};
  ItemSpec second;
  second.clip = "00002";
  second.in = 0;
  second.out = 3 * 45000;
  // The subtitle of this three-angle item is still expected below, so the angles must not upset
  // the reading of its streams.
  second.angles = 3;
  second.video = {{0x1011, 0x1B, 0x31}};  // same PID: not recorded again
  second.subtitles = {{0x1201, 0x92, 0, "spa"}};
  Add("00000.mpls", {first, second});

  CBdmvClipInfo reader;
  BdmvPlaylist playlist;
  REFERENCE_TIME duration = -1;
  ASSERT_EQ(S_OK, reader.ReadPlaylist(Str(Playlist("00000.mpls")), duration, playlist));
  // One second of the first item plus three of the second.
  EXPECT_EQ(40000000, duration);
  EXPECT_EQ(static_cast<LONGLONG>(fs::file_size(Playlist("00000.mpls"))), playlist.fileSize);
  ASSERT_EQ(2u, playlist.items.size());
  const BdmvPlaylistItem& a = playlist.items.front();
  EXPECT_EQ(10000000, a.start);
  EXPECT_EQ(20000000, a.stop);
  // The path is built from the clip name alone; no STREAM folder exists in this test, yet the read
  // succeeds.
  EXPECT_EQ(Str(disc / "BDMV") + L"\\STREAM\\00001.M2TS", a.file);
  EXPECT_EQ(Str(disc / "BDMV") + L"\\STREAM\\00002.M2TS", playlist.items.back().file);
  // The second item's 0x31 means format 3, 480 lines, and does not lower the maximum.
  EXPECT_EQ(1080u, playlist.maxVideoHeight);

  struct Expected {
    USHORT pid;
    BYTE coding;
    const char* language;
    BYTE high, low;
  };
  // Streams come in the order they are first met, item by item. PID 0x1011 appears once and keeps
  // the first item's format.
  const Expected expected[] = {{0x1011, 0x1B, "", 6, 1},
                               {0x1100, 0x81, "eng", 3, 1},
                               {0x1101, 0x83, "deu", 6, 1},
                               {0x1200, 0x90, "fra", 0, 0},
                               {0x1201, 0x92, "spa", 0, 0}};
  const auto& streams = reader.Streams();
  ASSERT_EQ(std::size(expected), streams.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].pid, streams[i].pid);
    EXPECT_EQ(expected[i].coding, streams[i].codingType);
    EXPECT_STREQ(expected[i].language, streams[i].language);
    EXPECT_EQ(*expected[i].language ? LcidFromIso6392(expected[i].language) : 0, streams[i].lcid);
    // The same two nibbles land in different fields for video and audio, so the coding type
    // decides which pair to compare. Subtitles go through the audio pair and expect zeros.
    bool video = streams[i].codingType == 0x1B;
    EXPECT_EQ(expected[i].high, video ? streams[i].videoFormat : streams[i].audioPresentation);
    EXPECT_EQ(expected[i].low, video ? streams[i].frameRate : streams[i].sampleRate);
  }
  // If the language lookup gave 0 for "eng", both sides of the comparison in the loop would be 0
  // and still match; this rules that out.
  EXPECT_NE(0u, streams[1].lcid);
}

TEST_F(BdmvTest, VideoFormatsGiveHeights) {
  // Pairs of format code and line count. The codes 9 and 0 have no known height and must give 0
  // without failing the read.
  const std::pair<BYTE, UINT> cases[] = {{1, 480},  {2, 576}, {3, 480},  {4, 1080}, {5, 720},
                                         {6, 1080}, {7, 576}, {8, 2160}, {9, 0},    {0, 0}};
  for (auto [format, height] : cases) {
    SCOPED_TRACE(format);
    ItemSpec item;
    // The format goes into the high nibble: 8 becomes 0x83, with frame rate code 3 below it.
    item.video = {{0x1011, 0x02, static_cast<BYTE>(format << 4 | 3)}};
    Add("00000.mpls", {item});
    CBdmvClipInfo reader;
    BdmvPlaylist playlist;
    REFERENCE_TIME duration;
    ASSERT_EQ(S_OK, reader.ReadPlaylist(Str(Playlist("00000.mpls")), duration, playlist));
    EXPECT_EQ(height, playlist.maxVideoHeight);
  }
}

// The version, the magic and every item's codec must be right, or the whole playlist is refused. A
// valid first item does not save one whose second item has a wrong codec, and six bytes end before
// the version is complete.
TEST_F(BdmvTest, RefusesFilesThatAreNoPlaylists) {
  ItemSpec item;
  auto good = BuildMpls({item});
  auto badMagic = good;
  badMagic[0] = 'X';
  ItemSpec wrongCodec;
  wrongCodec.codec = "M2TX";
  const std::pair<std::vector<BYTE>, HRESULT> cases[] = {
      {good, S_OK},
      {BuildMpls({item}, "0300"), S_OK},
      {BuildMpls({item}, "0100"), S_OK},
      {BuildMpls({item}, "0400"), VFW_E_INVALID_FILE_FORMAT},
      {badMagic, VFW_E_INVALID_FILE_FORMAT},
      {BuildMpls({item, wrongCodec}), VFW_E_INVALID_FILE_FORMAT},
      {std::vector<BYTE>(good.begin(), good.begin() + 6), VFW_E_INVALID_FILE_FORMAT},
  };
  for (const auto& [bytes, hr] : cases) {
    WriteFile(Playlist("00000.mpls"), bytes);
    CBdmvClipInfo reader;
    BdmvPlaylist playlist;
    REFERENCE_TIME duration;
    EXPECT_EQ(hr, reader.ReadPlaylist(Str(Playlist("00000.mpls")), duration, playlist));
  }
  CBdmvClipInfo reader;
  BdmvPlaylist playlist;
  REFERENCE_TIME duration;
  // This is the HRESULT form of the Win32 error "file not found": a missing file reports the
  // system's error, not a format error.
  EXPECT_EQ(static_cast<HRESULT>(0x80070002), reader.ReadPlaylist(Str(Playlist("none.mpls")), duration, playlist));
}

TEST_F(BdmvTest, TruncatedPlaylistReadsAsFarAsItGoes) {
  ItemSpec first, second;
  first.video = {kVideo1080};
  second.clip = "00002";
  // Three entries make the last stream table long enough for the cut to fall inside it.
  second.audio = {kAudioEng, kAudioEng, kAudioEng};
  auto bytes = BuildMpls({first, second});
  // Cut inside the second item's stream table: its times are read, the rest is
  // zeros, and nothing is read beyond the table's bounds.
  bytes.resize(bytes.size() - 6 - 20);
  WriteFile(Playlist("00000.mpls"), bytes);
  CBdmvClipInfo reader;
  BdmvPlaylist playlist;
  REFERENCE_TIME duration;
  ASSERT_EQ(S_OK, reader.ReadPlaylist(Str(Playlist("00000.mpls")), duration, playlist));
  EXPECT_EQ(2u, playlist.items.size());
  // A default item lasts one minute, so both items' times were read despite the cut.
  EXPECT_EQ(2 * kMinute, duration);
  EXPECT_EQ(1080u, playlist.maxVideoHeight);
}

// A repeated clip gives S_FALSE, which still passes SUCCEEDED, and the items are filled in all the
// same. Callers must compare with S_OK to tell the two apart.
TEST_F(BdmvTest, SameClipTwiceIsDoubtful) {
  ItemSpec item;
  Add("00000.mpls", {item, item});
  CBdmvClipInfo reader;
  BdmvPlaylist playlist;
  REFERENCE_TIME duration;
  EXPECT_EQ(S_FALSE, reader.ReadPlaylist(Str(Playlist("00000.mpls")), duration, playlist));
  EXPECT_EQ(2u, playlist.items.size());
}

// Playlists of a disc, each given as (minutes, clip names, height format, PID).
struct DiscPlaylist {
  std::string name;
  // Length of the whole playlist, shared evenly among its clips.
  DWORD minutes;
  std::vector<std::string> clips;
  BYTE format = 4;  // 1080 lines
  USHORT pid = 0x1011;
  size_t padding = 0;
};

// One disc with the playlist that must be chosen and the file names that must be listed. The two
// are checked apart, since a playlist can be chosen without being listed.
struct ChoiceCase {
  const char* what;
  std::vector<DiscPlaylist> disc;
  const char* main;                 // null: E_FAIL
  std::vector<std::string> listed;  // longest first
};

class BdmvChoiceTest : public BdmvTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(BdmvChoiceTest, PicksMainAndListsLongOnes) {
  const ChoiceCase& c = GetParam();
  for (const DiscPlaylist& p : c.disc) {
    std::vector<ItemSpec> items;
    for (const std::string& clip : p.clips) {
      ItemSpec item;
      item.clip = clip;
      // 200 minutes over two clips give each an out time of 100 minutes. A playlist without clips
      // never enters this loop, so there is no division by zero.
      item.out = p.minutes * kTicksPerMinute / static_cast<DWORD>(p.clips.size());
      if (p.format) item.video = {{p.pid, 0x1B, static_cast<BYTE>(p.format << 4 | 1)}};
      items.push_back(item);
    }
    Add(p.name, items, p.padding);
  }
  CBdmvClipInfo reader;
  // A marker value: when no playlist is chosen, the caller's path must stay as it was.
  CString mainPath = L"untouched";
  BdmvPlaylist mainItems;
  std::list<BdmvPlaylistItem> listed;
  HRESULT hr = reader.FindMainPlaylist(Str(disc), mainPath, mainItems, listed);
  if (!c.main) {
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(CString(L"untouched"), mainPath);
  } else {
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(Str(disc) + L"\\BDMV\\PLAYLIST\\" + CString(c.main), mainPath);
    // Finds the winner's own entry, so that the returned items are shown to belong to it and not
    // to whichever playlist was read last.
    for (const DiscPlaylist& p : c.disc) {
      if (p.name == c.main) {
        EXPECT_EQ(p.clips.size(), mainItems.items.size());
      }
    }
  }
  std::vector<std::string> names;
  for (const BdmvPlaylistItem& entry : listed) {
    // Each listed entry stands for a whole playlist: its file is the playlist's path and its start
    // is 0.
    EXPECT_EQ(0, entry.start);
    names.push_back(CStringA(entry.file.Mid(entry.file.ReverseFind(L'\\') + 1)).GetString());
  }
  // Compares order as well as content.
  EXPECT_EQ(c.listed, names);
}

// Against a 100-minute playlist of 576 lines, 60 minutes at 1080 lines wins but 40 does not, being
// under half. Height counts only when it comes with a PID not seen before in another playlist.
// Equal durations fall back to file size, which 16 bytes of padding decide, and then to the first
// found. In the list, equal durations keep the order found, whichever of them was chosen.
INSTANTIATE_TEST_SUITE_P(
    Discs, BdmvChoiceTest,
    ::testing::Values(
        ChoiceCase{"longer at the same height wins",
                   {{"00001.mpls", 100, {"00010"}}, {"00002.mpls", 120, {"00020"}}},
                   "00002.mpls",
                   {"00002.mpls", "00001.mpls"}},
        ChoiceCase{"a shorter playlist with a new, taller stream wins",
                   {{"00001.mpls", 100, {"00010"}, 2, 0x1011}, {"00002.mpls", 60, {"00020"}, 4, 0x1012}},
                   "00002.mpls",
                   {"00001.mpls", "00002.mpls"}},
        ChoiceCase{"a taller stream under a PID already seen does not count",
                   {{"00001.mpls", 100, {"00010"}, 2, 0x1011}, {"00002.mpls", 60, {"00020"}, 4, 0x1011}},
                   "00001.mpls",
                   {"00001.mpls", "00002.mpls"}},
        ChoiceCase{"less than half as long never wins",
                   {{"00001.mpls", 100, {"00010"}, 2, 0x1011}, {"00002.mpls", 40, {"00020"}, 4, 0x1012}},
                   "00001.mpls",
                   {"00001.mpls", "00002.mpls"}},
        ChoiceCase{"equal duration: the larger file wins",
                   {{"00001.mpls", 90, {"00010"}}, {"00002.mpls", 90, {"00020"}, 4, 0x1011, 16}},
                   "00002.mpls",
                   {"00001.mpls", "00002.mpls"}},
        ChoiceCase{"equal duration and size: the first found stays",
                   {{"00001.mpls", 90, {"00010"}}, {"00002.mpls", 90, {"00020"}}},
                   "00001.mpls",
                   {"00001.mpls", "00002.mpls"}},
        ChoiceCase{"a looping menu is never chosen nor listed",
                   {{"00001.mpls", 30, {"00010"}}, {"00002.mpls", 200, {"00020", "00020"}}},
                   "00001.mpls",
                   {"00001.mpls"}},
        ChoiceCase{"a two-minute extra is chosen but not listed", {{"00001.mpls", 2, {"00010"}}}, "00001.mpls", {}},
        ChoiceCase{"the same clips at the same size are listed once",
                   {{"00001.mpls", 100, {"00010", "00011"}}, {"00002.mpls", 100, {"00010", "00011"}}},
                   "00001.mpls",
                   {"00001.mpls"}},
        ChoiceCase{"a playlist without items is chosen only while nothing else is",
                   {{"00001.mpls", 0, {}, 0}, {"00002.mpls", 10, {"00020"}}},
                   "00002.mpls",
                   {"00002.mpls"}},
        ChoiceCase{"no readable playlist", {{"00001.mpls", 100, {"00010", "00010"}}}, nullptr, {}}));

// The list must be emptied even when the folder is missing, so that a caller never sees entries
// from an earlier disc.
TEST_F(BdmvTest, NoPlaylistFolderFails) {
  CBdmvClipInfo reader;
  CString mainPath;
  BdmvPlaylist mainItems;
  std::list<BdmvPlaylistItem> listed{{L"stale", 0, 1}};
  EXPECT_EQ(E_FAIL, reader.FindMainPlaylist(Str(disc), mainPath, mainItems, listed));
  EXPECT_TRUE(listed.empty());
}

// The language comes from the file name and the title from the XML. Files without a usable title
// are skipped and do not fail the call.
TEST_F(BdmvTest, DiscTitlesFromMetadata) {
  fs::path dl = disc / "BDMV" / "META" / "DL";
  auto write = [&](const std::string& name, const std::string& xml) {
    fs::create_directories(dl);
    std::ofstream(dl / name, std::ios::binary) << xml;
  };
  auto doc = [](const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<disclib xmlns:di=\"urn:BDA:bdmv;discinfo\">"
           "<di:discinfo><di:title><di:name>" +
           name + "</di:name></di:title></di:discinfo></disclib>";
  };
  // The literal is split because F is a hex digit and would be taken into the \x9C escape. The
  // UTF-8 bytes must come back as the curly quotes U+201C and U+201D.
  write("bdmt_eng.xml", doc("The \xE2\x80\x9C"
                            "Film\xE2\x80\x9D"));
  // With nothing after the underscore, the title is kept under an empty language.
  write("bdmt_.xml", doc("Nameless"));
  write("bdmt_fra.xml", "<disclib><di:discinfo><di:title></di:title></di:discinfo></disclib>");
  write("bdmt_ger.xml", "<disclib><di:discinfo");
  write("bdmt_jpn.xml", "<other><di:discinfo><di:title><di:name>x</di:name></di:title></di:discinfo></other>");

  std::list<std::pair<CString, CString>> titles{{L"stale", L"stale"}};
  ASSERT_TRUE(ReadBlurayDiscTitle(Str(disc), titles));
  // Of the five files, three drop out: one has no name element, one is cut off inside a tag, and
  // one has another root element.
  std::list<std::pair<CString, CString>> expected{{L"", L"Nameless"}, {L"eng", L"The \u201CFilm\u201D"}};
  EXPECT_EQ(expected, titles);

  fs::remove_all(dl);
  // Without the folder the call reports false and also clears the titles of the call before.
  EXPECT_FALSE(ReadBlurayDiscTitle(Str(disc), titles));
  EXPECT_TRUE(titles.empty());
}

// mkvmerge reads the same playlists: its clip list and total duration must
// agree with ours, on clips that ffmpeg makes.
TEST_F(BdmvTest, AgreesWithMkvmerge) {
  fs::path stream = disc / "BDMV" / "STREAM";
  fs::create_directories(stream);
  for (const char* clip : {"00001", "00002"}) {
    std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 "
        "-c:v mpeg2video -f mpegts -mpegts_m2ts_mode 1 '" +
        (stream / (std::string(clip) + ".m2ts")).string() + "'";
    // Needs ffmpeg on the path; the test stops here if it is missing or fails.
    ASSERT_EQ(0, std::system(command.c_str()));
  }
  // mkvmerge takes a playlist for a disc's only when it finds the disc index.
  std::ofstream(disc / "BDMV" / "index.bdmv", std::ios::binary) << "INDX0200";
  ItemSpec a, b;
  a.clip = "00001";
  a.in = 45000;
  a.out = a.in + 2 * 45000;
  a.video = {{0x1011, 0x02, 0x31}};
  b = a;
  b.clip = "00002";
  // One and a half seconds. With the two of the first item the playlist lasts 3.5 s, so the sum
  // covers a fraction of a second too.
  b.out = a.in + 45000 + 22500;
  Add("00000.mpls", {a, b});

  CBdmvClipInfo reader;
  BdmvPlaylist playlist;
  REFERENCE_TIME duration;
  ASSERT_EQ(S_OK, reader.ReadPlaylist(Str(Playlist("00000.mpls")), duration, playlist));

  std::string command = "mkvmerge -J '" + Playlist("00000.mpls").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string json;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) json.append(buffer, n);
  pclose(pipe);

  // Reads a number straight after its key without a JSON parser. The 3 covers two quotes and the
  // colon: for the 17 letters of playlist_duration, parsing starts 20 characters on. A missing key
  // gives -1, which no duration matches.
  auto number = [&json](const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1LL : std::stoll(json.substr(at + key.size() + 3));
  };
  ASSERT_NE(std::string::npos, json.find("\"playlist\": true")) << json;
  // mkvmerge reports nanoseconds: 35,000,000 units of 100 ns become 3,500,000,000.
  EXPECT_EQ(duration * 100, number("playlist_duration")) << json;
  size_t files = json.find("\"playlist_file\"");
  ASSERT_NE(std::string::npos, files) << json;
  // The search starts at the file list, so a clip name earlier in the output cannot match.
  size_t first = json.find("00001.", files), second = json.find("00002.", files);
  EXPECT_NE(std::string::npos, first);
  // A missing name is npos, the largest value, and would pass the order check below unnoticed.
  EXPECT_NE(std::string::npos, second);
  EXPECT_LT(first, second);
}

}  // namespace
