// Stream extraction: Debian's yt-dlp against a page of a local server with a
// video made here, the program's arguments, its answers and their errors
// (from a stand-in program of the test), and the format choice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/Edition.h"
#include "online/OnlineText.h"
#include "online/SubtitlesDownload.h"
#include "online/YtDlp.h"
#include "online/tests/TestService.h"
#include "platform/base/utf.h"
#include "platform/process/processenv.h"
#include "platform/testing/TestEnvironment.h"

// Declared at global scope, outside the namespace below, where the declaration would name a
// different function.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

namespace qmv::online {
namespace {

using qmv::platform::Utf8ToWide;

// Collects the texts of the error boxes; an empty list means that the user would have seen
// nothing.
class Errors : public IYtDlpHost {
 public:
  void ShowError(const std::wstring& text) override { shown.push_back(text); }
  std::vector<std::wstring> shown;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Debian's yt-dlp reads a page served here and finds its <video>: the item's
// address is the clip's, which gives the clip's bytes.
TEST(YtDlp, DebiansProgramFindsTheVideoOfALocalPage) {
  const auto dir = qmv::testing::MakeTestDir("page");
  int status = 0;
  qmv::testing::RunAndCapture(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=f=440 "
      "-t 1 -c:v libx264 -c:a aac " +
          (dir / "clip.mp4").string() + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  // Declared before the server, whose handler reads it on another thread. The server is destroyed
  // first and joins that thread, so the bytes outlive their last reader.
  const std::string clip = ReadAll(dir / "clip.mp4");
  testing::TestService server([&](const testing::Request& r) {
    // The page names its clip by a relative address, so the address expected below also shows that
    // it was resolved against the page's own.
    if (r.target == "/page.html")
      return testing::Response(200,
                               "<html><head><title>Clip page</title></head><body>"
                               "<video src=\"clip.mp4\" controls></video></body></html>",
                               "Content-Type: text/html\r\n");
    if (r.target == "/clip.mp4") return testing::Response(200, clip, "Content-Type: video/mp4\r\n");
    return testing::Response(404, "");
  });
  YtDlpSettings settings;
  Errors errors;
  YtDlpProcess process;
  // If the run fails, the first error text is printed with the failure.
  ASSERT_TRUE(process.Run(server.Url("/page.html"), settings, &errors))
      << (errors.shown.empty() ? L"" : errors.shown[0]);
  EXPECT_FALSE(process.isPlaylist);
  std::vector<YtDlpStreamInfo> streams;
  YtDlpPlaylistInfo playlist;
  std::string agent;
  ASSERT_TRUE(YtDlpParseResult(process, streams, playlist, agent, settings));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].videoUrl, server.Url("/clip.mp4"));
  // The clip holds picture and sound in one file, so there is no separate audio stream.
  EXPECT_TRUE(streams[0].audioUrl.empty());
  EXPECT_NE(streams[0].title.find("Clip page"), std::string::npos);
  EXPECT_EQ(streams[0].webpageUrl, server.Url("/page.html"));
  EXPECT_FALSE(agent.empty());
  std::string fetched;
  DWORD http = 0;
  // Fetches the clip with the user agent the answer gave, as a player of the stream would have to,
  // and compares it byte for byte.
  ASSERT_EQ(DownloadUrlToString(streams[0].videoUrl, {{"User-Agent", agent}}, fetched, http), S_OK);
  EXPECT_EQ(http, 200u);
  EXPECT_EQ(fetched, clip);
  EXPECT_TRUE(errors.shown.empty());
}

TEST(YtDlp, TheProgramIsNamedByItsWholePath) {
  // An empty setting means Debian's program, and a whole path is kept as written, with a Windows
  // drive path counting as whole. A bare name or a relative path gives no program. isYtDlp is
  // judged by the file name alone, so it is true even where the path is refused.
  const struct {
    std::wstring setting, program;
    bool isYtDlp;
  } cases[] = {
      {L"", L"/usr/bin/yt-dlp", true},
      {L"/opt/tools/YouTube-DL.EXE", L"/opt/tools/YouTube-DL.EXE", false},
      {L"C:\\Tools\\yt-dlp.exe", L"C:\\Tools\\yt-dlp.exe", true},
      {L"yt-dlp", L"", true},
      {L"tools\\yt-dlp.exe", L"", true},
  };
  for (const auto& c : cases) {
    YtDlpSettings settings;
    settings.exePath = c.setting;
    bool isYtDlp = false;
    EXPECT_EQ(LocateYoutubeDlProgram(settings, isYtDlp), c.program) << c.setting;
    EXPECT_EQ(isYtDlp, c.isYtDlp) << c.setting;
  }
  SetEnvironmentVariableW(L"QMV_TOOLS", L"/opt/qmv");
  YtDlpSettings expanded;
  // The setting itself does not start with a slash. It is accepted because the variable is
  // replaced before the path is judged.
  expanded.exePath = L"%QMV_TOOLS%/yt-dlp";
  bool isYtDlp = false;
  EXPECT_EQ(LocateYoutubeDlProgram(expanded, isYtDlp), L"/opt/qmv/yt-dlp");
}

TEST(YtDlp, ArgumentsKeepTheAddressAfterTheirOptions) {
  using Args = std::vector<std::wstring>;
  // The options follow from three inputs. A subtitle preference adds --all-subs and --write-sub,
  // and automatic captions add --write-auto-sub, but only beside such a preference, as the first
  // case shows. The -P pair with the temporary folder goes to yt-dlp alone. The "--" always comes
  // directly before the address, so one that begins with dashes, as in the third case, is still
  // read as an address and not as an option.
  const struct {
    std::string url;
    std::wstring subs;
    bool automatic, isYtDlp;
    Args expected;
  } cases[] = {
      {"https://v.example/watch?v=1&list=PL",
       L"",
       true,
       true,
       {L"yt", L"-J", L"--no-warnings", L"--ignore-errors", L"--no-playlist", L"-P", L"temp:/tmp/", L"--",
        L"https://v.example/watch?v=1&list=PL"}},
      {"list=x",
       L"en",
       true,
       false,
       {L"yt", L"-J", L"--no-warnings", L"--all-subs", L"--write-sub", L"--write-auto-sub", L"--", L"list=x"}},
      {"--exec=touch /tmp/owned",
       L"de",
       false,
       true,
       {L"yt", L"-J", L"--no-warnings", L"--all-subs", L"--write-sub", L"-P", L"temp:/tmp/", L"--",
        L"--exec=touch /tmp/owned"}},
  };
  for (const auto& c : cases) {
    YtDlpSettings settings;
    settings.subsPreference = c.subs;
    settings.useAutomaticCaptions = c.automatic;
    const Args arguments = BuildYtDlpArguments(L"yt", c.isYtDlp, c.url, settings, L"/tmp/");
    EXPECT_EQ(arguments, c.expected) << c.url;
  }
  // The command line splits back into exactly the vector, whatever it holds.
  const Args hostile = {L"/usr/bin/yt-dlp",
                        L"a b",
                        L"q\"uote",
                        L"back\\slash\\",
                        L"\\\"",
                        L"",
                        L"tab\there",
                        L"https://x/?a=\"b c\"&d=\\\\"};
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(JoinCommandLine(hostile).c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(hostile.size()));
  for (int i = 0; i < count; ++i) EXPECT_EQ(std::wstring(split[i]), hostile[i]) << i;
  // The array and its strings are one block, so a single call frees them all.
  LocalFree(split);
}

// A stand-in for the program: a script that writes the given answer and ends
// with the given code; its path is the YDLExePath setting.
class StandIn {
 public:
  // Writes the two answers to files and a shell script that copies them to its output and error
  // streams, so no text has to be quoted within the script. The script also stores its own
  // arguments, one to a line, for the test to read afterwards.
  StandIn(const std::string& output, const std::string& errors, int code) {
    const auto dir = qmv::testing::MakeTestDir("standin");
    std::ofstream(dir / "out.json", std::ios::binary) << output;
    std::ofstream(dir / "err.txt", std::ios::binary) << errors;
    // The file name matters: it makes the program count as yt-dlp, which is why the -P option is
    // expected among its arguments.
    path = dir / "yt-dlp";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << (dir / "args.txt").string() << "\ncat "
                        << (dir / "out.json").string() << "\ncat " << (dir / "err.txt").string() << " >&2\nexit "
                        << code << "\n";
    // The script needs execute permission before it can be started. It is already complete here,
    // since the temporary stream closed at the end of its statement.
    chmod(path.c_str(), 0755);
    args = dir / "args.txt";
  }
  std::filesystem::path path, args;
};

TEST(YtDlp, AnswersAndFailuresAreReadAsTheExitCodeSays) {
  // The smallest answer that is accepted. One case below differs by lacking the extractor, and it
  // is refused without a box even though the exit code is 0.
  const std::string good = R"({"extractor":"generic","title":"T","url":"https://media.example/a.mp4"})";
  // Longer than the 1000 characters a box takes: the expected text is cut there and " <...>"
  // added.
  const std::string longError(1500, 'e');
  // A usable answer is accepted even with exit code 1, since one entry may fail while others
  // succeed. Without one, the error text decides. An unsupported address stays silent. Other
  // errors are shown without their "ERROR: " prefix, and for a 403 the words before "HTTP Error"
  // are dropped as well. When there is no error text, the exit code is shown as eight hex digits,
  // so 3 becomes 0x00000003.
  const struct {
    std::string output, errors;
    int code;
    bool accepted;
    std::wstring box;  // empty: none
  } cases[] = {
      {good, "", 0, true, L""},
      {good, "ERROR: one entry failed", 1, true, L""},
      {R"({"title":"no extractor"})", "", 0, false, L""},
      {"not json", "", 0, false, L""},
      {"", "ERROR: Unsupported URL: https://x", 1, false, L""},
      {"", "ERROR: HTTP Error 429: Too Many Requests", 1, false,
       L"yt-dlp/youtube-dl error message:\n\nHTTP Error 429: Too Many Requests"},
      {"", "ERROR: unable to download: HTTP Error 403: Forbidden", 1, false,
       L"yt-dlp/youtube-dl error message:\n\nHTTP Error 403: Access Denied"},
      {"", longError, 2, false, L"yt-dlp/youtube-dl error message:\n\n" + std::wstring(1000, L'e') + L" <...>"},
      {"", "", 3, false, L"An error occurred while running yt-dlp/youtube-dl\n\nprocess exitcode = 0x00000003"},
  };
  for (const auto& c : cases) {
    StandIn program(c.output, c.errors, c.code);
    YtDlpSettings settings;
    settings.exePath = Utf8ToWide(program.path.string());
    Errors errors;
    YtDlpProcess process;
    EXPECT_EQ(process.Run("https://v.example/page", settings, &errors), c.accepted) << c.code << " " << c.errors;
    if (c.box.empty()) {
      EXPECT_TRUE(errors.shown.empty()) << c.code;
    } else {
      ASSERT_EQ(errors.shown.size(), 1u) << c.code;
      EXPECT_EQ(errors.shown[0], c.box);
    }
    // The stand-in saw the address as an argument after "--"; yt-dlp gets its temporary folder.
    const std::string args = ReadAll(program.args);
    // One argument to a line, so the line ends in the searched text make sure that whole arguments
    // are matched, in this order.
    EXPECT_NE(args.find("-J\n--no-warnings\n-P\ntemp:"), std::string::npos) << args;
    EXPECT_NE(args.find("\n--\nhttps://v.example/page\n"), std::string::npos) << args;
  }
  // A program that cannot be started is reported with the setting named.
  YtDlpSettings missing;
  missing.exePath = L"/nonexistent/yt-dlp";
  Errors errors;
  YtDlpProcess process;
  EXPECT_FALSE(process.Run("https://v.example/page", missing, &errors));
  ASSERT_EQ(errors.shown.size(), 1u);
  // Error 2 is the system's code for a file that was not found.
  EXPECT_EQ(errors.shown[0],
            L"Failed to create process for yt-dlp/youtube-dl, error 2\n\nYour YDLExepath value in "
            L"advanced settings might be incorrect.");
}

// What a start that failed shows: the setting named when it is set, the
// hint only for the video service's addresses, naming the edition.
TEST(YtDlp, AStartThatFailedShowsTheSettingOrTheEditionsHint) {
  const std::wstring failed = L"Failed to create process for yt-dlp/youtube-dl, error 2";
  YtDlpSettings configured, plain;
  configured.exePath = L"/opt/yt-dlp";
  const std::wstring advice = failed + L"\n\nYour YDLExepath value in advanced settings might be incorrect.";
  // The cases refer to the editions and settings instead of copying them, so configured and plain
  // have to be declared before the table and outlive it. A path that is set wins over the
  // edition's hint, even for the video service. With neither a path nor such an address the text
  // is empty, as in the last case.
  const struct {
    const Edition& edition;
    const YtDlpSettings& settings;
    const char* url;
    std::wstring box;
  } cases[] = {
      {MainEdition(), configured, "https://www.youtube.com/watch?v=1", advice},
      {SecondEdition(), configured, "https://www.youtube.com/watch?v=1", advice},
      {MainEdition(), plain, "https://www.youtube.com/watch?v=1",
       failed + L"\n\nTo watch Youtube videos with QMV-SENQ you need yt-dlp: install Debian's yt-dlp package."},
      {SecondEdition(), plain, "https://youtu.be/1",
       failed + L"\n\nTo watch Youtube videos with QMV-KX you need to put \"yt-dlp.exe\" in the QMV-KX installation "
                L"folder.\n\nhttps://github.com/yt-dlp/yt-dlp/releases"},
      {SecondEdition(), plain, "https://v.example/page", L""},
  };
  for (const auto& c : cases) {
    // The selected edition is shared by the whole program, so it has to be chosen anew for each
    // case.
    SelectEdition(c.edition);
    EXPECT_EQ(YtDlpStartFailureText(2, c.settings, c.url), c.box) << c.url;
  }
  // Puts the main edition back for the tests that run after this one.
  SelectEdition(MainEdition());
}

// Reads an answer made here as the program would write it.
struct Parsed {
  Parsed(const std::string& json, const YtDlpSettings& settings) {
    // Hands the text directly to Accept, so no program is started. The parsing reads what Accept
    // left in process, and so it runs only if the answer was accepted.
    ok = process.Accept(0, json, "", nullptr, false, "") &&
         YtDlpParseResult(process, streams, playlist, agent, settings);
  }
  YtDlpProcess process;
  std::vector<YtDlpStreamInfo> streams;
  YtDlpPlaylistInfo playlist;
  std::string agent;
  bool ok = false;
};

std::string Format(const std::string& id, int width, int height, const std::string& vcodec, const std::string& acodec,
                   const std::string& extra = "") {
  return R"({"url":"https://m/)" + id + R"(","format_id":")" + id + R"(","protocol":"https","width":)" +
         std::to_string(width) + R"(,"height":)" + std::to_string(height) + R"(,"vcodec":")" + vcodec +
         R"(","acodec":")" + acodec + R"(","http_headers":{"User-Agent":"UA-)" + id + "\"}" + extra + "}";
}

// Joins the formats with commas into one item. The extra text goes after the list but inside the
// item's braces, so it too must start with a comma.
std::string Item(const std::vector<std::string>& formats, const std::string& extra = "") {
  std::string list;
  for (const auto& f : formats) list += (list.empty() ? "" : ",") + f;
  return R"({"extractor":"x","title":"Item","webpage_url":"https://page","formats":[)" + list + "]" + extra + "}";
}

TEST(YtDlpFormats, TheSizeLimitAndThePreferencesChooseTheFormat) {
  const struct {
    // A limit of 0 means none. For 1080 the widest frame allowed is 1080 * 16 / 9 = 1920, so 1920
    // by 1080 just fits, while 2400 by 1000 is refused for its width although its height is within
    // the limit.
    int maxHeight;
    bool audioOnly;
    std::vector<std::string> formats;
    // Ids of the expected formats; an empty audio id means that no separate audio stream is
    // expected.
    std::string video, audio;
  } cases[] = {
      // Within the limit wins; without one the larger does.
      {1080,
       false,
       {Format("1080", 1920, 1080, "avc1", "mp4a"), Format("1440", 2560, 1440, "avc1", "mp4a")},
       "1080",
       ""},
      {0, false, {Format("1080", 1920, 1080, "avc1", "mp4a"), Format("1440", 2560, 1440, "avc1", "mp4a")}, "1440", ""},
      // A portrait frame is measured by its width: 1080 is within the limit, 1440 not.
      {1080,
       false,
       {Format("land", 1920, 1080, "avc1", "mp4a"), Format("port", 1080, 1920, "avc1", "mp4a")},
       "port",
       ""},
      {1080,
       false,
       {Format("land", 1920, 1080, "avc1", "mp4a"), Format("port", 1440, 2560, "avc1", "mp4a")},
       "land",
       ""},
      // Too wide for the limit's 16:9: the smaller stays.
      {1080, false, {Format("720", 1280, 720, "avc1", "mp4a"), Format("wide", 2400, 1000, "avc1", "mp4a")}, "720", ""},
      {1080, false, {Format("720", 1280, 720, "avc1", "mp4a"), Format("full", 1920, 1080, "avc1", "mp4a")}, "full", ""},
      // A video without audio takes the best audio-only format beside it.
      {1080,
       false,
       {Format("v", 1920, 1080, "avc1", "none"), Format("a1", 0, 0, "none", "mp4a"),
        Format("a2", 0, 0, "none", "opus", R"(,"language_preference":10)")},
       "v",
       "a2"},
      // Audio first: a video-only format replaces one with audio, for a separate audio stream.
      {1080,
       true,
       {Format("both", 1920, 1080, "avc1", "mp4a"), Format("vonly", 640, 360, "avc1", "none"),
        Format("a", 0, 0, "none", "mp4a")},
       "vonly",
       "a"},
      // Protected and page formats are never chosen.
      {1080,
       false,
       {Format("drm", 1920, 1080, "avc1", "mp4a", R"(,"has_drm":true)"),
        R"({"url":"https://m/page","protocol":"mhtml","width":1920,"height":1080,"vcodec":"avc1"})",
        Format("plain", 320, 240, "avc1", "mp4a")},
       "plain",
       ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    YtDlpSettings settings;
    settings.maxHeight = cases[i].maxHeight;
    settings.audioOnly = cases[i].audioOnly;
    Parsed parsed(Item(cases[i].formats), settings);
    ASSERT_TRUE(parsed.ok) << i;
    ASSERT_EQ(parsed.streams.size(), 1u);
    EXPECT_EQ(parsed.streams[0].videoUrl, "https://m/" + cases[i].video) << i;
    EXPECT_EQ(parsed.streams[0].audioUrl, cases[i].audio.empty() ? "" : "https://m/" + cases[i].audio) << i;
    // With a separate audio stream the agent comes from the audio format, otherwise from the
    // video's. The case with "v" and "a2" therefore gives "UA-a2".
    EXPECT_EQ(parsed.agent, "UA-" + (cases[i].audio.empty() ? cases[i].video : cases[i].audio)) << i;
  }
}

TEST(YtDlpFormats, PrioritiesAndFrameRates) {
  YtDlpSettings settings;
  settings.audioFormat = 2;
  rapidjson::Document d;
  d.Parse(R"J({"url":"https://a","format":"251 - audio only (opus)","acodec":"opus","vcodec":"none",
              "protocol":"https","language_preference":10})J");
  YtDlpFormat audio;
  // The two flags say which kind is being read: here audio only, and in the calls for video below
  // the other way round.
  ASSERT_TRUE(audio.ReadFromJson(d, false, true, settings));
  EXPECT_EQ(audio.audioPriority, 360);
  // An integer frame rate is not read; a 60 in the note is.
  d.Parse(R"({"url":"https://v","vcodec":"avc1.64","acodec":"none","fps":30,"format_note":"1080p60","height":1080})");
  YtDlpFormat video;
  ASSERT_TRUE(video.ReadFromJson(d, true, false, settings));
  // The field says 30 but is written as an integer, so the 60 from "1080p60" is what counts.
  EXPECT_EQ(video.fps, 60);
  d.Parse(R"({"url":"https://v","vcodec":"avc1.64","fps":29.97,"height":1080})");
  ASSERT_TRUE(video.ReadFromJson(d, true, false, settings));
  // The fraction is cut off, not rounded. The same object is read again, so the 60 from before
  // must have been replaced.
  EXPECT_EQ(video.fps, 29);
  // The codec and frame-rate bonuses of the preferred video format.
  const struct {
    // The sums show the parts of the priority. Choices 1 and 2 both prefer avc1, but at 25 frames
    // only choice 1 gains the 8, which gives 106 against 98. "vp9.2" under choice 5 gains 16 where
    // the other preferred codecs gain 32, which gives 90. An unknown codec with no preference
    // starts from 1 instead of 2 and gives 65.
    int choice;
    const char* vcodec;
    int priority;
  } choices[] = {{1, "avc1.640028", 2 + 64 + 32 + 8},   {2, "avc1.640028", 2 + 64 + 32},
                 {3, "vp09.00.40.08", 2 + 64 + 32 + 8}, {5, "vp9.2", 2 + 64 + 16 + 8},
                 {7, "av01.0.08M", 2 + 64 + 32 + 8},    {0, "unknown", 1 + 64}};
  for (const auto& c : choices) {
    settings.videoFormat = c.choice;
    // The rate is written as 25.0 because an integer would not be read.
    d.Parse(
        ("{\"url\":\"https://v\",\"vcodec\":\"" + std::string(c.vcodec) + "\",\"fps\":25.0,\"height\":720}").c_str());
    ASSERT_TRUE(video.ReadFromJson(d, true, false, settings));
    EXPECT_EQ(video.videoPriority, c.priority) << c.choice;
  }
}

TEST(YtDlpFormats, ADashVideoSharingItsAddressWithAudioCarriesIt) {
  YtDlpSettings settings;
  // The first two entries share one address, so playing the video's address brings the sound with
  // it. The third is a separate audio-only format that would otherwise be a candidate.
  Parsed parsed(
      Item({R"({"url":"https://m/dash","protocol":"http_dash_segments","vcodec":"avc1","acodec":"none","height":720})",
            R"({"url":"https://m/dash","protocol":"http_dash_segments","vcodec":"none","acodec":"mp4a"})",
            R"({"url":"https://m/other","protocol":"https","vcodec":"none","acodec":"opus"})"}),
      settings);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.streams[0].videoUrl, "https://m/dash");
  // Naming the shared address here, or the other audio format, would play a second sound track
  // beside the one already carried.
  EXPECT_TRUE(parsed.streams[0].audioUrl.empty());
}

TEST(YtDlpSubtitles, ThePreferenceTakesLanguagesByPrefix) {
  // Covers the forms a track can take: two formats of one language, inline data in place of an
  // address, and automatic captions for a language that also has ordinary ones. The "fr" entry has
  // neither address nor data and gives no track, even where all languages are wanted.
  const std::string subs =
      R"(,"subtitles":{"en":[{"ext":"vtt","url":"https://s/en.vtt"},{"ext":"ttml","url":"https://s/en.ttml"}],
      "en-US":[{"ext":"","data":"WEBVTT inline"}],"de":[{"ext":"srt","url":"https://s/de.srt"}],"fr":[{"ext":"ass"}]},
      "automatic_captions":{"en":[{"ext":"vtt","url":"https://s/auto.vtt"}]})";
  const struct {
    // An empty preference takes nothing, while one of blanks takes every usable language. "en"
    // also takes "en-US" by its prefix. The tracks follow the order of the answer, not of the
    // preference: "de en" still lists the English ones first.
    std::wstring preference;
    bool automatic;
    // Each track is written as its language, a colon, and its address or inline data, with "*" at
    // the end for an automatic one. Automatic tracks come after the ordinary ones.
    std::vector<std::string> tracks;
  } cases[] = {
      {L"", true, {}},
      {L"en", false, {"en:https://s/en.vtt", "en-US:WEBVTT inline"}},
      {L"en", true, {"en:https://s/en.vtt", "en-US:WEBVTT inline", "en:https://s/auto.vtt*"}},
      {L"de en", false, {"en:https://s/en.vtt", "en-US:WEBVTT inline", "de:https://s/de.srt"}},
      {L"en, de", false, {"en:https://s/en.vtt", "en-US:WEBVTT inline"}},
      {L"  ", false, {"en:https://s/en.vtt", "en-US:WEBVTT inline", "de:https://s/de.srt"}},
  };
  for (const auto& c : cases) {
    YtDlpSettings settings;
    settings.subsPreference = c.preference;
    settings.useAutomaticCaptions = c.automatic;
    Parsed parsed(Item({Format("v", 640, 360, "avc1", "mp4a")}, subs), settings);
    ASSERT_TRUE(parsed.ok);
    std::vector<std::string> tracks;
    for (const auto& t : parsed.streams[0].subtitles)
      tracks.push_back(t.language + ":" + (t.url.empty() ? t.data : t.url) + (t.automatic ? "*" : ""));
    EXPECT_EQ(tracks, c.tracks) << qmv::platform::WideToUtf8(c.preference);
  }
}

TEST(YtDlpPlaylists, EveryEntryIsReadOnItsOwn) {
  YtDlpSettings settings;
  // Four entries of different shape: one with formats and series details, one with nothing but an
  // address, one whose only format has an empty address, and one more with formats.
  Parsed parsed(R"({"extractor":"x","id":"PL1","title":"List","uploader":"U","entries":[
      {"title":"First","series":"S","season_number":2,"formats":[)" +
                    Format("one", 640, 360, "avc1", "mp4a") + R"(]},
      {"url":"https://m/flat"},
      {"title":"Nothing","formats":[{"url":""}]},
      {"title":"Third","formats":[)" +
                    Format("three", 640, 360, "avc1", "mp4a") + "]}]}",
                settings);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.playlist.id, "PL1");
  EXPECT_EQ(parsed.playlist.uploader, "U");
  // The entry without a usable address is left out and does not end the reading, so "Third"
  // follows directly at index 2.
  ASSERT_EQ(parsed.streams.size(), 3u);
  EXPECT_EQ(parsed.streams[0].title, "First");
  EXPECT_EQ(parsed.streams[0].seasonNumber, 2);
  EXPECT_EQ(parsed.streams[1].videoUrl, "https://m/flat");
  EXPECT_EQ(parsed.streams[2].title, "Third");
  // The series belongs to the first entry alone and must not carry over to a later one.
  EXPECT_TRUE(parsed.streams[2].series.empty());
  // The agent of the first entry is kept; "UA-three" from the last one does not replace it.
  EXPECT_EQ(parsed.agent, "UA-one");
}

}  // namespace
}  // namespace qmv::online
