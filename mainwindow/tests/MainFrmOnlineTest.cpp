// The main window's online subtitles on the real frame: a film made by ffmpeg,
// a local subtitle service that answers the search and the download, and the
// subtitle it gives found, drawn, and saved beside the film at the close.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>

#include "app/MediaHistory.h"
#include "capture/DigitalChannel.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "online/SubtitleDlDlg.h"
#include "online/SubtitlesProvider.h"
#include "online/SubtitlesTasks.h"
#include "online/tests/TestService.h"
#include "options/OptionsHost.h"
#include "playback/tests/TestPresenter.h"
#include "webserver/WebPlayer.h"
#include "webserver/WebServer.h"
#include "webserver/tests/WebTestClient.h"

namespace {

using namespace menus_test;
using playback_test::CoveredPixels;
using playback_test::kMs;
using playback_test::TestPresenter;
using playback_test::UseTestPresenter;
using qmv::online::testing::Request;
using qmv::online::testing::Response;
using qmv::online::testing::TestService;

// Whether the process is no longer running: gone, or ended and not yet reaped.
bool ProcessEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  const char state = text[close + 2];
  return state == 'Z' || state == 'X';
}

const char kKey[] = "FrameKey0123456789abcdefghijklm";
const char kSrt[] = "1\r\n00:00:00,200 --> 00:00:20,000\r\nFrom the service\r\n";

class MainFrmOnlineTest : public MainFrmMenusTest {
 protected:
  MainFrmOnlineTest()
      : m_service([this](const Request& r) {
          std::lock_guard lock(m_mutex);
          const std::string path = r.target.substr(0, r.target.find('?'));
          auto it = m_answers.find(r.method + " " + path);
          return it != m_answers.end() ? it->second : Response{404, "{}"};
        }) {}
  void SetUp() override {
    MainFrmMenusTest::SetUp();
    UseTestPresenter(*m_app.m_pSettings);
    CAppSettings& s = *m_app.m_pSettings;
    s.SubtitlesLanguageOrder = L"en";
    // The service switched on in the options, without an account.
    s.SubtitlesProviders = L"<|OpenSubtitles2|||1|0|><|podnapisi|||0|0|>";
    // The key as the settings keep it: sealed for this user.
    s.OpenSubtitlesApiKey = CString(qmv::online::SealServiceKey(kKey).c_str());
    m_endpoint.host = L"127.0.0.1";
    m_endpoint.port = m_service.Port();
    m_endpoint.secure = false;
    m_frame->CreateSubtitleProviders(&m_endpoint);
    Answer("GET /api/v1/subtitles", {200, R"({"total_count":1,"data":[
      {"attributes":{"language":"en","download_count":10,"hearing_impaired":false,"fps":23.976,
        "feature_details":{"movie_name":"Film","year":2019},
        "files":[{"file_id":4242,"file_name":"Film.2019.720p.x264-GRP.srt","cd_number":1}]}}]})"});
    Answer("POST /api/v1/download", {200, R"({"link":")" + m_service.Url("/files/film.srt") +
                                              R"(","file_name":"Film.2019.720p.x264-GRP.srt","remaining":5})"});
    Answer("GET /files/film.srt", {200, kSrt});
  }
  void TearDown() override {
    unsetenv("QMV_ANSWERS");
    MainFrmMenusTest::TearDown();
    SetVideoPresenterFactory(nullptr);
  }
  void Answer(const std::string& route, Response response) {
    std::lock_guard lock(m_mutex);
    m_answers[route] = std::move(response);
  }
  // Twenty seconds of a test picture, no subtitle stream, under a release name.
  CStringW Film() {
    const fs::path file = m_folder / "Film.2019.720p.x264-GRP.mkv";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=20 -c:v mpeg4 '" +
        file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return CStringW(file.wstring().c_str());
  }
  void OpenFilm() {
    ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(Film()));
    ASSERT_NE(m_frame->GetPresenter(), nullptr);
  }
  ATL::CComPtr<ISubPicProvider> Drawn() const {
    auto* presenter = static_cast<TestPresenter*>(m_frame->GetPresenter().p);
    return presenter ? presenter->Provider() : nullptr;
  }
  // Twenty seconds of a test picture made here, served as "/clip.mp4".
  void ServeClip() {
    int status = 0;
    qmv::testing::RunAndCapture(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 20 -c:v mpeg4 -movflags +faststart '" +
            (m_folder / "clip.mp4").string() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    std::ifstream in(m_folder / "clip.mp4", std::ios::binary);
    Answer("GET /clip.mp4",
           {200, std::string((std::istreambuf_iterator<char>(in)), {}), "Content-Type: video/mp4\r\n"});
  }
  // The frame's web server on a port that was free a moment ago.
  void StartWebServer(unsigned short& port) {
    const int listener = qmv::testing::ListenOnLoopback(port, 1);
    ASSERT_GE(listener, 0);
    ::close(listener);
    m_frame->StartWebServer(port);
  }
  std::vector<Request> Requests() { return m_service.Requests(); }
  // The first request to the path; an empty one when there was none.
  Request Asked(const std::string& method, const std::string& path) {
    for (const Request& r : Requests())
      if (r.method == method && r.target.substr(0, r.target.find('?')) == path) return r;
    return {};
  }

  std::mutex m_mutex;
  std::map<std::string, Response> m_answers;
  TestService m_service;
  qmv::online::ServiceConfig m_endpoint;
};

TEST_F(MainFrmOnlineTest, AnOpenedFilmGetsItsSubtitleFromTheServiceShownAndSavedAtTheClose) {
  CAppSettings& s = *m_app.m_pSettings;
  s.AutoDownloadSubtitles = true;
  s.AutoSaveDownloadedSubtitles = true;
  s.SubtitlePaths = L".\\subtitles;.";
  // Automatic searches are made for an account: the list is made again
  // with the user's name and sealed password.
  s.SubtitlesProviders =
      CString(("<|OpenSubtitles2|ann|" + qmv::online::ProtectCredential("pw") + "|1|0|><|podnapisi|||0|0|>").c_str());
  m_frame->CreateSubtitleProviders(&m_endpoint);
  Answer("POST /api/v1/login", {200, R"({"token":"tok-f","user":{}})"});
  ASSERT_NO_FATAL_FAILURE(OpenFilm());
  ASSERT_TRUE(PumpUntil([&] { return m_frame->CurrentSubtitleTrackIndex() >= 0; }))
      << "no subtitle after " << Requests().size() << " requests";

  // The account logged in, the search asked for the film by its hash and
  // its name, with the key, and the result was fetched.
  EXPECT_EQ(Asked("POST", "/api/v1/login").body, R"({"username":"ann","password":"pw"})");
  const Request search = Asked("GET", "/api/v1/subtitles");
  EXPECT_EQ(search.target.rfind("/api/v1/subtitles?languages=en&moviehash=", 0), 0u) << search.target;
  EXPECT_NE(search.target.find("&query=Film"), std::string::npos) << search.target;
  EXPECT_EQ(search.Header("api-key"), kKey);
  const Request download = Asked("POST", "/api/v1/download");
  EXPECT_EQ(download.body, R"({"file_id":4242})");
  EXPECT_EQ(download.Header("authorization"), "Bearer tok-f");
  EXPECT_EQ(Asked("GET", "/files/film.srt").method, "GET");

  // The downloaded subtitle is the one drawn.
  const std::vector<CStringW> names = m_frame->GetSubtitleTrackNames();
  ASSERT_EQ(names.size(), 1u);
  ATL::CComPtr<ISubPicProvider> drawn = Drawn();
  ASSERT_NE(drawn, nullptr);
  EXPECT_GT(CoveredPixels(drawn, 1000 * kMs), 0);
  EXPECT_EQ(CoveredPixels(drawn, 25000 * kMs), 0);

  // Closing ends the search and keeps the subtitle in the first folder of
  // the subtitle paths, beside the film.
  m_frame->CloseMedia();
  const fs::path saved = m_folder / "subtitles" / "Film.2019.720p.x264-GRP.srt";
  ASSERT_TRUE(fs::exists(saved));
  std::ifstream in(saved, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("From the service"), std::string::npos) << text;
  EXPECT_NE(text.find("00:00:00,200 --> 00:00:20,000"), std::string::npos) << text;
  qmv::online::CSubtitleDlDlg* dialog = m_frame->GetSubtitleDownloadDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_TRUE(dialog->Rows().empty());
}

TEST_F(MainFrmOnlineTest, TheDownloadCommandShowsTheResultsAndTheCheckedOneBecomesTheSubtitle) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm());
  // Without the automatic search nothing was asked.
  RunPosted();
  EXPECT_TRUE(Requests().empty());
  ASSERT_TRUE(GetOptionsFrameHooks().subtitleProviders);
  EXPECT_EQ(GetOptionsFrameHooks().subtitleProviders(), m_frame->GetSubtitleProviders());

  Command(ID_FILE_SUBTITLES_DOWNLOAD);
  qmv::online::CSubtitleDlDlg* dialog = m_frame->GetSubtitleDownloadDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsWindowVisible());
  // Shown, the window searches for the playing film.
  ASSERT_TRUE(PumpUntil([&] {
    return dialog->Rows().size() == 1 && dialog->StatusText().find(L"found") != std::wstring::npos;
  })) << CStringA(dialog->StatusText().c_str()).GetString();
  EXPECT_EQ(dialog->Rows()[0]->fileName, "Film.2019.720p.x264-GRP");
  EXPECT_TRUE(Asked("POST", "/api/v1/download").method.empty());

  dialog->SetChecked(0, true);
  dialog->SendMessage(WM_COMMAND, IDOK);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->CurrentSubtitleTrackIndex() >= 0; }));
  EXPECT_EQ(Asked("GET", "/files/film.srt").method, "GET");
  EXPECT_FALSE(dialog->IsWindowVisible());
  ATL::CComPtr<ISubPicProvider> drawn = Drawn();
  ASSERT_NE(drawn, nullptr);
  EXPECT_GT(CoveredPixels(drawn, 1000 * kMs), 0);
  ASSERT_TRUE(PumpUntil([&] { return dialog->StatusText().find(L"Downloaded") != std::wstring::npos; }))
      << CStringA(dialog->StatusText().c_str()).GetString();

  // Without the save setting the close writes nothing.
  m_frame->CloseMedia();
  EXPECT_FALSE(fs::exists(m_folder / "Film.2019.720p.x264-GRP.srt"));
  EXPECT_FALSE(fs::exists(m_folder / "subtitles"));
}

TEST_F(MainFrmOnlineTest, OnlyAReadableDownloadBecomesASubtitleInput) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm());
  qmv::online::SubtitlesInfo result;
  result.languageCode = "de";
  result.hearingImpaired = 1;
  struct Case {
    std::string contents;
    LRESULT answer;
  } cases[] = {{std::string("\x00\x01\x02 not a subtitle", 19), 0}, {"", 0}, {kSrt, 1}};
  size_t inputs = 0;
  for (const Case& c : cases) {
    qmv::online::DownloadedSubtitle file{&result, 0, "Film.srt", c.contents};
    EXPECT_EQ(m_frame->SendMessage(CMainFrame::WM_LOAD_DOWNLOADED_SUBTITLE, 0, reinterpret_cast<LPARAM>(&file)),
              c.answer)
        << c.contents.size();
    inputs += static_cast<size_t>(c.answer);
    EXPECT_EQ(m_frame->GetSubtitleTrackNames().size(), inputs);
  }
  // Not asked to show it: added, not shown.
  EXPECT_EQ(m_frame->CurrentSubtitleTrackIndex(), -1);
  EXPECT_EQ(Drawn(), nullptr);
}

// A page of a local server whose <video> is a clip made here: handed over
// like a second start's command line, it goes through Debian's yt-dlp and
// the clip it finds plays.
TEST_F(MainFrmOnlineTest, APageOnTheCommandLinePlaysTheVideoYtDlpFindsOnIt) {
  ASSERT_NO_FATAL_FAILURE(ServeClip());
  Answer("GET /page.html", {200,
                            "<html><head><title>Clip page</title></head><body>"
                            "<video src=\"clip.mp4\" controls></video></body></html>",
                            "Content-Type: text/html\r\n"});
  // A dotted address is played as it is: the page is named by host name.
  const CStringW page(("http://localhost:" + std::to_string(m_service.Port()) + "/page.html").c_str());
  ASSERT_TRUE(m_frame->IsStreamExtractionUrl(page));
  m_frame->QueueCommandLine({CString(page)}, false);
  ASSERT_TRUE(PumpUntil([&] {
    return !m_frame->IsExtractingStreams() && m_frame->GetLoadState() != MediaLoadState::Loading &&
           m_playlist->GetCount() > 0;
  }));
  ASSERT_EQ(m_playlist->GetCount(), 1u);
  FramePlaylistEntry entry;
  ASSERT_TRUE(m_playlist->GetEntry(0, &entry));
  ASSERT_EQ(entry.fileNames.size(), 1u);
  EXPECT_EQ(entry.fileNames[0],
            CStringW(("http://localhost:" + std::to_string(m_service.Port()) + "/clip.mp4").c_str()));
  EXPECT_EQ(entry.label.Find(L"Clip page"), 0) << CStringA(entry.label).GetString();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() != MediaLoadState::Loading; }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  EXPECT_EQ(m_frame->GetCurrentFileName(), entry.fileNames[0]);
  EXPECT_FALSE(m_frame->m_fAudioOnly);
}

// An upload asks for the shown subtitle as SubRip text with the subtitle
// delay applied: entries that would start before the film are left out and
// the rest numbered from 1.
TEST_F(MainFrmOnlineTest, TheShownSubtitleIsHandedToAnUploadShiftedByTheDelay) {
  qmv::online::SubtitlesInfo record;
  EXPECT_EQ(m_frame->SendMessage(CMainFrame::WM_GET_SUBTITLE_FOR_UPLOAD, 0, reinterpret_cast<LPARAM>(&record)), 0)
      << "nothing shown";
  const fs::path srt = m_folder / "Film.2019.720p.x264-GRP.srt";
  std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,500\nOne\n\n2\n00:00:01,800 --> 00:00:02,500\nTwo\n\n"
                        "3\n00:00:03,000 --> 00:00:04,250\nThree\n";
  ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(Film(), {CStringW(srt.wstring().c_str())}));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->CurrentSubtitleTrackIndex() >= 0; }));
  m_frame->GetPresenter()->SetSubtitleDelay(-2000);
  EXPECT_EQ(m_frame->SendMessage(CMainFrame::WM_GET_SUBTITLE_FOR_UPLOAD, 0, reinterpret_cast<LPARAM>(&record)), 1);
  EXPECT_EQ(record.fileContents, "1\n00:00:01,000 --> 00:00:02,250\nThree\n\n");
  ASSERT_FALSE(record.fileNames.empty());
  EXPECT_EQ(record.fileName, "Film.2019.720p.x264-GRP") << "the film's facts";
  EXPECT_GT(record.frameRate, 0.0);
}

// A stand-in for yt-dlp that gives the same answer for any page and counts
// its runs; a clip made here and a subtitle track served by the test.
class MainFrmPageStreamsTest : public MainFrmOnlineTest {
 protected:
  void SetUp() override {
    MainFrmOnlineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(ServeClip());
    Answer("GET /en.srt", {200, "1\r\n00:00:00,500 --> 00:00:15,000\r\nFrom the page\r\n"});
    m_page = Address("/watch");
    m_clip = Address("/clip.mp4");
    std::ofstream(m_folder / "answer.json")
        << R"({"extractor":"generic","title":"Clip page","webpage_url":")" << CStringA(m_page).GetString()
        << R"(","formats":[{"url":")" << CStringA(m_clip).GetString()
        << R"(","protocol":"http","vcodec":"mp4v.20.3","acodec":"none","width":160,"height":120}],)"
        << R"("subtitles":{"en":[{"ext":"srt","url":")" << CStringA(Address("/en.srt")).GetString()
        << R"("}],"de":[{"ext":"srt","data":"1\n00:00:00,500 --> 00:00:15,000\nVon der Seite\n"}]}})";
    const fs::path script = m_folder / "yt-dlp";
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << (m_folder / "runs").string() << "'\ncat '"
                          << (m_folder / "answer.json").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    CAppSettings& s = *m_app.m_pSettings;
    s.YDLExePath = CString(CStringW(script.wstring().c_str()));
    s.YDLSubsPreference = L"en";
    s.KeepHistory = true;
  }
  CStringW Address(const std::string& path) const {
    return CStringW(("http://localhost:" + std::to_string(m_service.Port()) + path).c_str());
  }
  std::vector<std::string> Runs() const {
    std::vector<std::string> lines;
    std::ifstream in(m_folder / "runs");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void WaitUntilOpened() {
    ASSERT_TRUE(PumpUntil([&] {
      return !m_frame->IsExtractingStreams() && m_frame->GetLoadState() != MediaLoadState::Loading &&
             m_frame->GetLoadState() != MediaLoadState::Closed;
    }));
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  }
  CStringW m_page, m_clip;
};

LRESULT CALLBACK ApiClientProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, msg, wParam, lParam);
}

// A remote client opens a page: what plays is the clip the extractor found,
// with the page's subtitle track in the language asked for, and the page is
// in the media history under its title.
TEST_F(MainFrmPageStreamsTest, APageTheRemoteClientOpensPlaysWithItsSubtitleAndIsRemembered) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ApiClientProc;
  windowClass.lpszClassName = L"FramePageApiClient";
  ::RegisterClassW(&windowClass);
  HWND client =
      ::CreateWindowExW(0, L"FramePageApiClient", L"client", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(client, nullptr);
  CString handle;
  handle.Format(L"%lld", static_cast<long long>(reinterpret_cast<INT_PTR>(client)));
  m_frame->QueueCommandLine({L"/slave", handle}, true);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetApiClient() == client; }));

  std::vector<BYTE> text;
  for (wchar_t c : std::wstring(m_page.GetString()) + L'\0') {
    text.push_back(static_cast<BYTE>(c & 0xFF));
    text.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
  }
  COPYDATASTRUCT open{0xA0000000, static_cast<DWORD>(text.size()), text.data()};
  m_frame->ProcessAPICommand(client, &open);
  ASSERT_NO_FATAL_FAILURE(WaitUntilOpened());

  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_NE(Runs()[0].find("-- " + std::string(CStringA(m_page).GetString())), std::string::npos) << Runs()[0];
  ASSERT_EQ(m_playlist->GetCount(), 1u);
  FramePlaylistEntry entry;
  ASSERT_TRUE(m_playlist->GetEntry(0, &entry));
  EXPECT_EQ(entry.fileNames, std::vector<CStringW>{m_clip});
  EXPECT_EQ(entry.pageUrl, m_page);
  EXPECT_EQ(entry.label.Find(L"Clip page ("), 0) << CStringA(entry.label).GetString();
  ASSERT_EQ(entry.streamSubtitles.size(), 1u) << "only the language asked for";
  EXPECT_EQ(entry.streamSubtitles[0].language, L"en");
  EXPECT_EQ(m_frame->GetCurrentFileName(), m_clip);

  // The page's track was fetched and is what is drawn over the clip.
  EXPECT_EQ(Asked("GET", "/en.srt").method, "GET");
  ASSERT_EQ(m_frame->GetSubtitleTrackNames().size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return Drawn() != nullptr; }));
  EXPECT_GT(CoveredPixels(Drawn(), 1000 * kMs), 0);
  EXPECT_EQ(CoveredPixels(Drawn(), 16000 * kMs), 0);

  MediaHistoryEntry remembered;
  ASSERT_TRUE(m_app.m_pSettings->m_mediaHistory.GetEntryForFile(CString(m_page), remembered));
  EXPECT_EQ(remembered.title, L"Clip page");

  // Opened again, the entry already knows its stream: the extractor is not
  // asked twice.
  m_frame->OpenCurrentEntry();
  ASSERT_NO_FATAL_FAILURE(WaitUntilOpened());
  EXPECT_EQ(Runs().size(), 1u);
  ::DestroyWindow(client);
}

// An entry that holds only its page (kept in a playlist), or whose stream
// address no longer answers: the extractor is asked for the page when the
// entry opens, and the stream it finds takes the entry's place and plays.
TEST_F(MainFrmPageStreamsTest, AnEntryOfAPageGetsItsStreamWhenItOpens) {
  struct Case {
    const char* name;
    CStringW file;
  } cases[] = {{"the page itself", m_page}, {"a stale stream", Address("/gone.mp4")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_frame->CloseMedia();
    m_playlist->Clear();
    std::error_code ignored;
    fs::remove(m_folder / "runs", ignored);
    m_frame->m_lastExtractedPage.Empty();
    Add(LongTone());
    FramePlaylistEntry page;
    page.fileNames.push_back(c.file);
    page.pageUrl = m_page;
    page.label = L"Kept page";
    m_playlist->Append(page);
    ASSERT_TRUE(m_playlist->SetCurrentIndex(1));
    m_frame->OpenCurrentEntry();
    ASSERT_NO_FATAL_FAILURE(WaitUntilOpened());
    EXPECT_EQ(Runs().size(), 1u);
    ASSERT_EQ(m_playlist->GetCount(), 2u) << "the entry replaced, nothing added";
    EXPECT_EQ(m_playlist->CurrentIndex(), 1);
    FramePlaylistEntry entry;
    ASSERT_TRUE(m_playlist->GetEntry(1, &entry));
    EXPECT_EQ(entry.fileNames, std::vector<CStringW>{m_clip});
    EXPECT_EQ(entry.label.Find(L"Clip page ("), 0) << CStringA(entry.label).GetString();
    EXPECT_EQ(m_frame->GetCurrentFileName(), m_clip);
  }
}

// The extractor that never answers: the open returns at once and the window
// goes on taking its messages while it runs; closing the window stops the
// program.
TEST_F(MainFrmOnlineTest, AHungExtractorNeitherHoldsTheWindowNorOutlivesIt) {
  const fs::path script = m_folder / "hung-yt-dlp";
  const fs::path pidFile = m_folder / "pid";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 600\n";
  fs::permissions(script, fs::perms::owner_all);
  m_app.m_pSettings->YDLExePath = CString(CStringW(script.wstring().c_str()));
  ASSERT_TRUE(m_frame->OpenExtractedStreams(L"https://www.youtube.com/watch?v=none", false));
  ASSERT_TRUE(PumpUntil([&] {
    std::ifstream pid(pidFile);
    return pid.good() && pid.peek() != std::ifstream::traits_type::eof();
  }));
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ProcessEnded(pid));
  // The open returned and this thread runs the window's messages while the
  // program still runs.
  EXPECT_TRUE(m_frame->IsExtractingStreams());
  m_frame->DestroyWindow();
  EXPECT_FALSE(m_frame->IsExtractingStreams());
  // The program has ended (gone, or a zombie nobody reaped yet).
  EXPECT_TRUE(PumpUntil([&] { return ProcessEnded(pid); }));
  EXPECT_EQ(m_playlist->GetCount(), 0u);
}

// A presenter whose picture is a 3 x 2 red frame, handed out as a bottom-up
// 24-bit DIB with its rows padded to four bytes.
class RedPresenter : public TestPresenter {
 public:
  using TestPresenter::TestPresenter;
  static constexpr int kStride = 12;
  static constexpr DWORD kSize = sizeof(BITMAPINFOHEADER) + kStride * 2;
  STDMETHODIMP GetDIB(BYTE* dib, DWORD* size) override {
    if (!size) return E_POINTER;
    if (dib && *size < kSize) return E_OUTOFMEMORY;
    *size = kSize;
    if (!dib) return S_OK;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 3;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(dib, &header, sizeof header);
    BYTE* rows = dib + sizeof header;
    std::memset(rows, 0, kStride * 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) rows[y * kStride + x * 3 + 2] = 255;
    return S_OK;
  }
};

HRESULT MakeRedPresenter(const CLSID&, HWND window, bool, bool, IUnknown** presenter) {
  HRESULT hr = S_OK;
  auto* made = new RedPresenter(window, hr);
  return made->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(presenter));
}

// What the web interface asks of the frame: the commands by their names,
// and the picture the presenter shows (none while nothing is loaded).
TEST_F(MainFrmOnlineTest, TheWebInterfaceGetsTheCommandsAndThePictureShown) {
  SetVideoPresenterFactory(&MakeRedPresenter);
  unsigned short port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWebServer(port));
  ASSERT_NE(m_frame->m_webPlayer, nullptr);
  IWebPlayer& web = *m_frame->m_webPlayer;
  WebVideoFrame frame;
  EXPECT_FALSE(web.GetVideoFrame(frame));
  const std::vector<WebCommandName> commands = web.Commands();
  EXPECT_EQ(commands.size(), m_app.m_pSettings->wmcmds.size());
  const auto download = std::find_if(commands.begin(), commands.end(),
                                     [](const WebCommandName& c) { return c.id == ID_FILE_SUBTITLES_DOWNLOAD; });
  ASSERT_NE(download, commands.end());
  EXPECT_EQ(download->name, L"Download Subtitles...");

  ASSERT_NO_FATAL_FAILURE(OpenFilm());
  ASSERT_TRUE(web.GetVideoFrame(frame));
  ASSERT_EQ(frame.dib.size(), RedPresenter::kSize);
  BITMAPINFOHEADER header;
  std::memcpy(&header, frame.dib.data(), sizeof header);
  EXPECT_EQ(header.biWidth, 3);
  EXPECT_EQ(header.biHeight, 2);
  EXPECT_EQ(frame.dib[sizeof header + 2], 255);
  EXPECT_EQ(frame.dib[sizeof header + RedPresenter::kStride + 8], 255);
  m_frame->StopWebServer();
}

// The digital-TV answers of the web interface come from the user's channel
// list, and only while digital TV plays; a switch reaches the frame as the
// jump command of the channel's number.
TEST_F(MainFrmOnlineTest, TheWebInterfaceListsTheUsersChannelsAndSwitchesOnlyToOneOfThem) {
  std::vector<DigitalChannel>& channels = m_app.m_pSettings->m_DVBChannels;
  channels.resize(2);
  channels[0].index = 3;
  channels[0].name = L"News <1>";
  channels[1].index = 5;
  channels[1].name = L"Film & \"Co\"";
  unsigned short port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWebServer(port));
  ASSERT_NE(m_frame->m_webServer, nullptr);
  const std::string token = m_frame->m_webServer->Token();
  // The server thread asks the window, which this thread runs.
  auto ask = [&](std::function<HttpAnswer()> request) {
    auto answer = std::async(std::launch::async, std::move(request));
    EXPECT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
  };
  auto list = [&] { return ask([port] { return Get(port, "/dvb/channels.json"); }); };
  auto set = [&](const std::string& idx) {
    return ask([port, token, idx] { return Post(port, "/dvb/setchannel?idx=" + idx, "token=" + token); });
  };
  EXPECT_EQ(list().status, 503) << "no digital TV playing";
  EXPECT_EQ(set("5").status, 503);

  m_frame->m_playbackMode = PlaybackMode::DigitalTv;
  const HttpAnswer answer = list();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Field("content-type").rfind("application/json", 0), 0u) << answer.Field("content-type");
  EXPECT_EQ(answer.body.rfind("{ \"channels\" : [{ \"index\" : 3, \"name\" : \"News <1>\"", 0), 0u) << answer.body;
  EXPECT_NE(answer.body.find("{ \"index\" : 5, \"name\" : \"Film & \\\"Co\\\"\""), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.substr(answer.body.size() - 3), "] }");
  EXPECT_EQ(set("4").status, 404) << "no channel has it";
  EXPECT_EQ(set("-1").status, 400);
  // A channel of the list: the frame gets the jump for its number.
  channels[0].index = 4;
  EXPECT_EQ(set("4").status, 200);
  m_frame->m_playbackMode = PlaybackMode::File;
  m_frame->StopWebServer();
}

}  // namespace
