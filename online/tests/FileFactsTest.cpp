// File facts deduced from names, the playing file's facts, the subtitles log
// and the movie hash against files made here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filters/internal/testing/MemoryReader.h"
#include "online/SubtitlesInfo.h"
#include "online/SubtitlesLog.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::online {
namespace {

// Checks what SubtitlesInfo learns from names and from a FakePlayer's current file, what
// ComputeMovieHash returns, and what the subtitles log holds. GetFileInfo is run over a table of
// names and over real files in test folders. The hash of the same bytes is taken from disk and
// through an IAsyncReader, then compared with ReferenceHash, which computes it separately. The log
// tests set the log folder, cause entries, change the folder back and then read the file. That
// folder is state shared between tests, so a test that sets it must also reset it.
std::wstring Wide(const std::filesystem::path& p) { return qmv::platform::Utf8ToWide(p.string()); }

TEST(FileFacts, NamesGiveTheirTitleTagsAndNumbers) {
  const struct {
    std::string name;
    // The number of the name pattern that matched, or -1 when none did. Without a match the title
    // is the name itself with its dots or underscores turned to blanks, as "holiday_video" gives
    // "holiday video".
    int pattern;
    std::string title, episode, resolution, format, videoCodec, group, title2, language;
    // -1 means the name says nothing about the value. For hearingImpaired, 0 and 1 are both real
    // answers, so "unknown" needs the third value.
    int year, season, number, disc, hearingImpaired;
  } cases[] = {
      {"The.Title.2019.1080p.WEB-DL.x264-GRP.mkv", 0, "The Title", "", "1080p", "WEB-DL", "x264", "GRP", "", "", 2019,
       -1, -1, -1, -1},
      {"Show.S02E05.720p.HDTV.x264-GRP.mkv", 0, "Show", "S02E05", "720p", "HDTV", "x264", "GRP", "", "", -1, 2, 5, -1,
       -1},
      {"Show.1x02.HDTV.XviD-GRP.avi", 0, "Show", "1x02", "", "HDTV", "XviD", "GRP", "", "", -1, 1, 2, -1, -1},
      {"Show.E05.HDTV.XviD-GRP.avi", 0, "Show", "E05", "", "HDTV", "XviD", "GRP", "", "", -1, 1, 5, -1, -1},
      {"holiday_video", -1, "holiday video", "", "", "", "", "", "", "", -1, -1, -1, -1, -1},
      {"Movie.CD2.avi", -1, "Movie CD2", "", "", "", "", "", "", "", -1, -1, -1, 2, -1},
      {"Movie.HI.srt", -1, "Movie HI", "", "", "", "", "", "", "", -1, -1, -1, -1, 1},
      {"Show - 01x02 - Pilot.LOL.English.C.orig.Addic7ed.com.srt", 5, "Show", "", "", "", "", "LOL", "Pilot", "English",
       -1, 1, 2, -1, 0},
      // Folders are not part of the title.
      {"/media/films/The.Title.2019.1080p.WEB-DL.x264-GRP.mkv", 0, "The Title", "", "1080p", "WEB-DL", "x264", "GRP",
       "", "", 2019, -1, -1, -1, -1},
  };
  // Two rows hold less obvious rules. "Show.E05" names no season and still gives season 1, and
  // "Movie.CD2" matches no pattern (-1) yet gives disc 2, so the disc is found apart from the
  // patterns.
  for (const auto& c : cases) {
    SubtitlesInfo info;
    // A failed ASSERT leaves the test and skips the later rows, while a failed EXPECT lets them
    // run. The name is streamed out because the line number alone would not tell which row failed.
    ASSERT_EQ(info.GetFileInfo(c.name), S_OK) << c.name;
    EXPECT_EQ(info.matchPattern, c.pattern) << c.name;
    EXPECT_EQ(info.title, c.title) << c.name;
    EXPECT_EQ(info.episode, c.episode) << c.name;
    EXPECT_EQ(info.resolution, c.resolution) << c.name;
    EXPECT_EQ(info.format, c.format) << c.name;
    EXPECT_EQ(info.videoCodec, c.videoCodec) << c.name;
    EXPECT_EQ(info.releaseGroup, c.group) << c.name;
    EXPECT_EQ(info.title2, c.title2) << c.name;
    EXPECT_EQ(info.languageName, c.language) << c.name;
    EXPECT_EQ(info.year, c.year) << c.name;
    EXPECT_EQ(info.seasonNumber, c.season) << c.name;
    EXPECT_EQ(info.episodeNumber, c.number) << c.name;
    EXPECT_EQ(info.discNumber, c.disc) << c.name;
    EXPECT_EQ(info.hearingImpaired, c.hearingImpaired) << c.name;
  }
  // The name is split at its last dot only: the earlier dots stay in fileName, and the extension
  // is kept without its dot.
  SubtitlesInfo info;
  ASSERT_EQ(info.GetFileInfo("The.Title.2019.1080p.mkv"), S_OK);
  EXPECT_EQ(info.fileName, "The.Title.2019.1080p");
  EXPECT_EQ(info.fileExtension, "mkv");
}

// A name longer than any file name is not matched (the patterns backtrack):
// it still gets its title, quickly.
TEST(FileFacts, AnOverlongNameIsTakenAsItsTitle) {
  std::string name;
  // 40 pieces of 9 characters and the 4 of ".mkv" make 364 characters, beyond the usual limit of
  // 255 for one file name.
  for (int i = 0; i < 40; ++i) name += "DD5.1.AE.";
  name += ".mkv";
  SubtitlesInfo info;
  ASSERT_EQ(info.GetFileInfo(name), S_OK);
  EXPECT_EQ(info.matchPattern, -1);
  // Only the first 12 characters are compared. They show that the dots became blanks and that the
  // repeated pieces were kept.
  EXPECT_EQ(info.title.substr(0, 12), "DD5 1 AE DD5");
}

// An apostrophe vanishes without a gap ("Oceans"), while another mark turns into a blank, which is
// why "Furious!" ends in one. The joiner is dropped in either case of letters, and a mark next to
// a blank leaves a single blank (": The" gives " The").
TEST(FileFacts, SimplifiedTitlesDropJoinersMarksAndApostrophes) {
  EXPECT_EQ(SimplifyTitle("Tom and Jerry: The Movie"), "Tom Jerry The Movie");
  EXPECT_EQ(SimplifyTitle("Ocean's Eleven"), "Oceans Eleven");
  EXPECT_EQ(SimplifyTitle("Fast AND Furious!"), "Fast Furious ");
}

// The IAsyncReader of a pull source over bytes in memory, as a graph's file
// source offers it; `failing` makes every read fail.
struct MemoryReader {
  explicit MemoryReader(const std::string& bytes, bool failing = false) {
    filter = new qmvtest::CMemoryAsyncReader(std::vector<BYTE>(bytes.begin(), bytes.end()), GUID_NULL);
    ref = filter;
    // Reads fail from this offset on, so 0 leaves no readable byte.
    if (failing) filter->Stream().failFrom = 0;
    reader = CComQIPtr<IAsyncReader>(filter->GetPin(0));
  }
  // A plain pointer, kept to reach the test class's own Stream(). The reference in `ref` is what
  // keeps the object alive, so this must not be used after `ref` is released.
  qmvtest::CMemoryAsyncReader* filter;
  CComPtr<IBaseFilter> ref;
  CComPtr<IAsyncReader> reader;
};

// The published algorithm, written out plainly: the size plus the sums of
// the 64-bit little-endian words of the first and the last 64 KiB, a file
// shorter than that counting whole, zero-padded, for both.
uint64_t ReferenceHash(const std::string& bytes) {
  // For a file under 64 KiB the block is the whole file, so both sums below start at 0 and its
  // bytes count twice.
  const size_t block = std::min<size_t>(bytes.size(), 65536);
  auto sum = [&](size_t start) {
    uint64_t total = 0;
    for (size_t i = 0; i < block; i += 8) {
      // Cleared for each word, so that a short last word is padded with zeros. With 7 bytes, 7 are
      // copied and the eighth stays 0.
      unsigned char word[8] = {};
      std::memcpy(word, bytes.data() + start + i, std::min<size_t>(8, block - i));
      uint64_t value = 0;
      std::memcpy(&value, word, 8);
      total += value;
    }
    return total;
  };
  // The additions wrap at 64 bits, which is part of the algorithm. With 65537 bytes the second sum
  // starts at offset 1, so the two blocks overlap and the words of the second are not aligned to
  // the first's.
  return bytes.size() + sum(0) + sum(bytes.size() - block);
}

// The sizes stand on both sides of the edges: empty, less than one word, one byte around a full
// block, and two blocks that just do not overlap. The worked values guard against a mistake shared
// by ReferenceHash and the code under test.
TEST(MovieHash, MatchesThePublishedAlgorithmForEverySize) {
  const auto dir = qmv::testing::MakeTestDir("hash");
  const struct {
    size_t size;
    uint64_t expected;  // 0 when only the reference decides
  } cases[] = {
      {0, 0},
      {8, 8 + 2 * 0x0101010101010101ULL},
      {7, 7 + 2 * 0x01010101010101ULL},
      {65535, 0},
      {65536, 65536 + 2 * 8192 * 0x0101010101010101ULL},
      {65537, 0},
      {131072, 131072 + 2 * 8192 * 0x0101010101010101ULL},
      {200003, 0},
  };
  for (const auto& c : cases) {
    // Bytes of 1 make the sum easy to work out: a block of 65536 holds 8192 words of
    // 0x0101010101010101, and two blocks are added to the size.
    std::string bytes(c.size, '\x01');
    // Equal bytes would hide a block read from the wrong offset, so the sizes without a worked
    // value get bytes that vary with their position.
    if (c.expected == 0 && c.size > 8)
      for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const auto path = dir / ("f" + std::to_string(c.size));
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the hash reads them.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    SubtitlesInfo info;
    info.widePath = Wide(path);
    // Set by hand because GetFileInfo, which would fill it in, is not called here.
    info.fileSize = static_cast<int64_t>(c.size);
    const uint64_t hash = ComputeMovieHash(info);
    EXPECT_EQ(hash, ReferenceHash(bytes)) << c.size;
    if (c.expected) {
      EXPECT_EQ(hash, c.expected) << c.size;
    }
    MemoryReader memory(bytes);
    ASSERT_TRUE(memory.reader);
    // The path stays set as well, so the hash must be the same whichever of the two sources is
    // read.
    info.asyncReader = memory.reader;
    EXPECT_EQ(ComputeMovieHash(info), hash) << c.size;
    // `info` was declared before `memory` and so is destroyed after it. Its reference is dropped
    // here, while `memory` still exists.
    info.asyncReader.Release();
  }
  // The text is 16 lower-case hexadecimal digits, filled with zeros on the left.
  EXPECT_EQ(MovieHashText(0xabcULL), "0000000000000abc");
}

// Two outcomes are kept apart: a file that cannot be opened gives its stated size as the hash,
// while a source that opens but cannot be read gives the fixed value 0x123456789.
TEST(MovieHash, FailuresFallBackToTheSizeOrTheMarker) {
  SubtitlesInfo missing;
  missing.widePath = L"/nonexistent/film.mkv";
  missing.fileSize = 123456;
  EXPECT_EQ(ComputeMovieHash(missing), 123456u);
  MemoryReader failing(std::string(70000, 'x'), true);
  SubtitlesInfo read;
  read.fileSize = 70000;
  read.asyncReader = failing.reader;
  EXPECT_EQ(ComputeMovieHash(read), 0x123456789ULL);
  read.asyncReader.Release();
  // A file shorter than its stated size cannot give its last block.
  const auto path = qmv::testing::MakeTestDir("short") / "f";
  // The stated size of 100 makes both blocks 100 bytes long, but 3 are there to read.
  std::ofstream(path, std::ios::binary) << "abc";
  SubtitlesInfo shorter;
  shorter.widePath = Wide(path);
  shorter.fileSize = 100;
  EXPECT_EQ(ComputeMovieHash(shorter), 0x123456789ULL);
}

// A player with no source filter to offer, so the facts have to come from the file that its name
// points to.
class FakePlayer : public ISubtitlesPlayer {
 public:
  CComPtr<IFileSourceFilter> FileSource() override { return nullptr; }
  std::wstring CurrentFileName() override { return name; }
  std::wstring name;
};

TEST(FileFacts, ThePlayingFileGivesItsSizeImdbNumberAndALogEntry) {
  const auto dir = qmv::testing::MakeTestDir("playing");
  const auto film = dir / "The.Title.2019.1080p.WEB-DL.x264-GRP.mkv";
  std::ofstream(film, std::ios::binary) << std::string(1000, 'v');
  // The .nfo shares the film's name and folder, which is how it is found. The host is in capitals
  // to show that case is ignored, and the number keeps its leading zero as text.
  std::ofstream(dir / "The.Title.2019.1080p.WEB-DL.x264-GRP.nfo") << "see https://www.IMDB.com/title/tt0123456/ ok";
  // The "settings" folder does not exist yet; the log file is expected in it later, so setting or
  // writing the log has to create it.
  SetSubtitlesLogFolder(Wide(dir / "settings"));
  FakePlayer player;
  player.name = Wide(film);
  SubtitlesInfo info;
  ASSERT_EQ(info.GetFileInfo("", &player), S_OK);
  EXPECT_EQ(info.fileSize, 1000);
  EXPECT_EQ(info.filePath, film.string());
  EXPECT_EQ(info.imdbid, "0123456");
  EXPECT_EQ(info.title, "The Title");
  SetSubtitlesLogFolder(L"");
  std::ifstream log(dir / "settings" / "subtitles.log", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  // The text searched for spans the line break, so it also proves that the path line follows the
  // heading directly and that lines end in CR LF.
  EXPECT_NE(text.find(" - SubtitlesInfo::GetFileInfo: Deducing video information from file path\r\nfilePath=\"" +
                      film.string() + "\"\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("fileSize=1000\r\nmatchPattern=0\r\ntitle=\"The Title\""), std::string::npos);
  EXPECT_EQ(text[2], ':');

  // Names that give no file to measure: a web address, a missing file and no name at all. Each
  // must fail instead of giving facts deduced from the text alone.
  for (const std::wstring& name :
       {std::wstring(L"https://example.invalid/film.mkv"), Wide(dir / "missing.mkv"), std::wstring()}) {
    player.name = name;
    SubtitlesInfo none;
    EXPECT_EQ(none.GetFileInfo("", &player), E_FAIL);
  }
}

TEST(SubtitlesLog, EntriesOfTwoWritersAtOnceStayWholeAndOtherWritersAreKeptOut) {
  const auto dir = qmv::testing::MakeTestDir("log-writers");
  SetSubtitlesLogFolder(Wide(dir / "settings"));
  // Entries longer than a stream's buffer, of two lines each, so that a
  // writer that let go between its pieces would show.
  const std::wstring padding(5000, L'x');
  constexpr int kEntries = 200;
  // Both lines of an entry carry the writer and its number, so the check below can tell whether
  // two neighbouring lines belong together.
  auto writer = [&](const wchar_t* who) {
    for (int i = 0; i < kEntries; ++i)
      WriteSubtitlesLog("Writer", L"%s %d begins\n%s %s %d ends", who, i, padding.c_str(), who, i);
  };
  std::thread first(writer, L"first"), second(writer, L"second");
  // Both threads use `writer` and `padding` by reference and must end before the file is examined.
  first.join();
  second.join();

  // While the log is open another writer is refused, a reader is not.
  const std::wstring path = Wide(dir / "settings" / "subtitles.log");
  // This handle offers to share reading and writing, so a refusal can come only from the sharing
  // that the log's own open handle allows.
  HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // Write sharing is needed here too: the log is open for writing, and a reader that did not allow
  // that would be refused.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  SetSubtitlesLogFolder(L"");

  std::ifstream log(dir / "settings" / "subtitles.log", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Two writers, two lines an entry and 200 entries each make 800 lines.
  ASSERT_EQ(lines.size(), 2u * 2 * kEntries);
  // The number expected next from each writer. The two may alternate in any order, but the entries
  // of one must count up from 0 without a gap.
  int next[2] = {0, 0};
  for (size_t i = 0; i < lines.size(); i += 2) {
    const std::string& head = lines[i];
    // "hh:mm:ss.mmm - Writer: <who> <n> begins"
    ASSERT_GT(head.size(), 23u) << head;
    // The time stamp takes 12 characters with its marks at 2, 5 and 8. The 11 of " - Writer: "
    // follow, so the message starts at 23.
    EXPECT_EQ(head.substr(2, 1) + head.substr(5, 1) + head.substr(8, 1), "::.") << head;
    ASSERT_EQ(head.substr(12, 11), " - Writer: ") << head.substr(0, 40);
    std::istringstream words(head.substr(23));
    std::string who, begins;
    int n = -1;
    words >> who >> n >> begins;
    ASSERT_TRUE(who == "first" || who == "second") << head.substr(0, 40);
    const int w = who == "first" ? 0 : 1;
    EXPECT_EQ(n, next[w]++) << "entries of one writer out of order or lost";
    EXPECT_EQ(begins, "begins");
    EXPECT_EQ(lines[i + 1], std::string(5000, 'x') + " " + who + " " + std::to_string(n) + " ends")
        << "the entry's second line was broken into";
  }
  // The order check above cannot notice entries missing at the end; these totals do.
  EXPECT_EQ(next[0], kEntries);
  EXPECT_EQ(next[1], kEntries);
}

}  // namespace
}  // namespace qmv::online
