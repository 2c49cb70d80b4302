/*
 * Checks the decisions around passing a page address to an external extractor: which URLs go to
 * it, how the streams it reports become labels, entry URLs and a history title, and how the
 * download's argument list is built. The streams are filled in by hand and the argument lists are
 * only compared, so the tests need neither network nor extractor.
 */
#include <gtest/gtest.h>

#include "mainwindow/StreamExtraction.h"

namespace {

using namespace mainwindow;

// The caller supplies the extension lookup. It knows neither .m3u8 nor .mpd, so the rows refusing
// those show a rule of the function's own.
bool MediaExtension(const std::wstring& ext) { return ext == L".mp4" || ext == L".mkv" || ext == L".mp3"; }

TEST(StreamExtraction, WhichUrlsGoToTheExtractor) {
  struct Case {
    const wchar_t* url;
    // When false, even an address that would otherwise qualify is turned down, as the first two
    // rows show.
    bool useYdl;
    bool expected;
  } cases[] = {
      {L"https://example.org/watch/clip", true, true},
      {L"https://example.org/watch/clip", false, false},
      {L"HTTPS://example.org/watch/clip", true, false},        // scheme in capitals
      {L"http://192.168.1.4/youtube.com/watch", true, false},  // dotted IPv4 host
      {L"https://example.org/live/index.m3u8", true, false},
      {L"https://example.org/live/stream.mpd?token=1", true, false},
      {L"https://example.org/media/film.mp4", true, false},
      {L"https://example.org/media/film.mp4?x=y.z", true, false},  // query stripped first
      {L"https://www.youtube.com/media/film.mp4", true, true},     // streaming site wins
      {L"https://r1.googlevideo.com/videoplayback?id=1", true, false},
      {L"https://user@127.0.0.1:8080/page", true, false},
      {L"https://example.org/page.html", true, true},
      {L"https://example.org/a.verylongext", true, true},  // no extension of 6 or fewer
      {L"ftp://example.org/page", true, false},
      {L"htt", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, IsStreamExtractionUrl(c.url, c.useYdl, MediaExtension)) << c.url;
  }
  // A very long page address is judged without running out of stack.
  EXPECT_TRUE(IsStreamExtractionUrl(L"https://example.org/" + std::wstring(1000000, L'a'), true, MediaExtension));
  // The dotted IPv4 host must still be recognised with a million characters behind it.
  EXPECT_FALSE(IsStreamExtractionUrl(L"http://10.0.0.1/" + std::wstring(1000000, L'a'), true, MediaExtension));
  // The two sizes are pinned, so adding or removing a list entry means changing these numbers too.
  EXPECT_EQ(16u, StreamingSiteHosts().size());
  EXPECT_EQ(4u, ExtractionExclusions().size());
  // With its closing slash, text such as "youtube.com/" cannot match the start of a longer host
  // like youtube.com.example.org.
  for (const std::wstring& host : StreamingSiteHosts()) EXPECT_EQ(L'/', host.back());
}

TEST(StreamExtraction, LabelsOfSeriesEpisodes) {
  ExtractedStream s;
  s.seriesName = L"Show";
  // "Season 2" only repeats the number already in S02, so the label drops it; "Part Two" below
  // says something new and is kept.
  s.seasonName = L"Season 2";
  s.seasonNumber = 2;
  s.episodeNumber = 5;
  s.title = L"Pilot";
  EXPECT_EQ(L"S02E05. Show - Pilot", ExtractedStreamLabel(s));
  s.seasonName = L"Part Two";
  EXPECT_EQ(L"S02E05. Show Part Two - Pilot", ExtractedStreamLabel(s));
  s.seriesName.clear();
  // A season number of -1 means none: the S part goes, leaving E05, and the season name now stays
  // although it begins with the word season.
  s.seasonNumber = -1;
  s.seasonName = L"SEASON X";
  EXPECT_EQ(L"E05. SEASON X - Pilot", ExtractedStreamLabel(s));
  s = ExtractedStream{};
  s.title = L"Just a clip";
  EXPECT_EQ(L"Just a clip", ExtractedStreamLabel(s));
  EXPECT_EQ(L"Just a clip (example.org/watch?v=1)", ExtractedEntryLabel(s.title, L"https://www.example.org/watch?v=1"));
}

TEST(StreamExtraction, EntryFilesAndHistoryTitle) {
  ExtractedStream s;
  s.videoUrl = L"https://cdn/v";
  s.audioUrl = L"https://cdn/a";
  EXPECT_EQ((std::vector<std::wstring>{L"https://cdn/v", L"https://cdn/a"}), ExtractedStreamUrls(s, false));
  // True asks for sound only. If there is no separate audio URL, the video URL is returned
  // instead, so the entry is not left empty.
  EXPECT_EQ((std::vector<std::wstring>{L"https://cdn/a"}), ExtractedStreamUrls(s, true));
  s.audioUrl.clear();
  EXPECT_EQ((std::vector<std::wstring>{L"https://cdn/v"}), ExtractedStreamUrls(s, true));

  std::vector<ExtractedStream> two(2);
  // The braces hold the list's title, then its uploader; an empty uploader also drops the dash,
  // and an empty title falls back to the name.
  EXPECT_EQ(L"Uploader - List", ExtractedHistoryTitle(two, {L"List", L"Uploader"}, L"Name"));
  EXPECT_EQ(L"List", ExtractedHistoryTitle(two, {L"List", L""}, L"Name"));
  EXPECT_EQ(L"Name", ExtractedHistoryTitle(two, {}, L"Name"));
  // The first stream's series and season take precedence over the list's title.
  two[0].seriesName = L"Show";
  two[0].seasonName = L"Season 1";
  EXPECT_EQ(L"Show - Season 1", ExtractedHistoryTitle(two, {L"List", L""}, L"Name"));
  // A single stream is not treated as a list, so the list's title is ignored.
  EXPECT_EQ(L"Name", ExtractedHistoryTitle(std::vector<ExtractedStream>(1), {L"List", L""}, L"Name"));
}

TEST(StreamExtraction, DownloadArgumentsEndWithTheUrlAfterDoubleDash) {
  auto args = DownloadArguments(L"/usr/bin/yt-dlp", L"https://example.org/v?id=1&x=2", L"/tmp/out file.mp4", L"", true);
  ASSERT_TRUE(args.has_value());
  // Each argument is an element of its own, so the space in the output path needs no quoting. The
  // "--" ends the options: whatever follows is read as an address.
  EXPECT_EQ((std::vector<std::wstring>{L"/usr/bin/yt-dlp", L"--console-title", L"-f", L"bestaudio", L"-o",
                                       L"/tmp/out file.mp4", L"--", L"https://example.org/v?id=1&x=2"}),
            *args);

  // The user's own options come as words; theirs "-f " and "-o " win.
  args = DownloadArguments(L"yt-dlp", L"https://example.org/v", L"/tmp/x", L"-f best -o \"%(title)s.%(ext)s\"", true);
  ASSERT_TRUE(args.has_value());
  // Neither bestaudio nor /tmp/x appears, so each of the user's two options replaces the default
  // instead of being added beside it.
  EXPECT_EQ((std::vector<std::wstring>{L"yt-dlp", L"--console-title", L"-f", L"best", L"-o", L"%(title)s.%(ext)s",
                                       L"--", L"https://example.org/v"}),
            *args);
}

TEST(StreamExtraction, UrlsThatCouldAddOptionsAreRefused) {
  // Quotes, spaces, control characters including 0x7f, a leading dash and the file scheme each
  // cause a refusal.
  const wchar_t* refused[] = {
      L"https://example.org/v\" --exec \"rm -rf ~",
      L"https://example.org/v' --exec 'x",
      L"https://example.org/v --exec x",
      L"https://example.org/v\n--exec",
      L"https://example.org/v\x7f",
      L"--exec=https://example.org/",
      L"file:///etc/passwd",
  };
  for (const wchar_t* url : refused) {
    EXPECT_FALSE(IsSafeExtractorUrl(url)) << url;
    // A refused URL yields no argument list at all, not a cleaned one, so callers must test the
    // result before using it.
    EXPECT_FALSE(DownloadArguments(L"yt-dlp", url, L"/tmp/x", L"", false).has_value()) << url;
  }
  // An encoded quote (%22) is accepted and so are & and #, which ordinary page addresses contain.
  EXPECT_TRUE(IsSafeExtractorUrl(L"https://example.org/watch?v=a%22b&t=1#x"));
}

TEST(StreamExtraction, CommandLineWords) {
  EXPECT_EQ((std::vector<std::wstring>{L"-f", L"best video", L"--no-part"}),
            SplitCommandLineWords(L"  -f \"best video\"\t--no-part "));
  EXPECT_TRUE(SplitCommandLineWords(L"   ").empty());
  // A quoted empty pair is a word, unlike blank text, so an option can be given an empty value.
  EXPECT_EQ((std::vector<std::wstring>{L""}), SplitCommandLineWords(L"\"\""));
}

}  // namespace
