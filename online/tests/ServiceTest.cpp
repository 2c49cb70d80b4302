// The online provider against a local service: login, search by hash and
// name, download and unpacking, log-out, stored credentials and settings.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <set>

#include "app/Edition.h"
#include "filters/internal/rar/tests/RarTestWriter.h"
#include "online/OpenSubtitles.h"
#include "online/SubtitlesDownload.h"
#include "online/tests/TestService.h"
#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::online {
namespace {

using testing::Request;
using testing::Response;
using testing::TestService;

// Runs the subtitles provider against a TestService on this computer and checks both what it
// returns and which requests it sent. The Service fixture answers from a table keyed by method and
// path, which a test fills before it makes the call. FakeHost plays the part of the player,
// supplying settings and collecting error boxes, and Collect gathers search results. The unpacking
// and settings tests need no service; Gzip and Zip build the data for unpacking.
class FakeHost : public ISubtitlesHost {
 public:
  CComPtr<IFileSourceFilter> FileSource() override { return nullptr; }
  std::wstring CurrentFileName() override { return {}; }
  SubtitlesSettings Settings() override { return settings; }
  void ShowError(const std::wstring& text) override { errors.push_back(text); }
  void ProcessSentMessages(DWORD) override {}
  SubtitlesSettings settings;
  std::vector<std::wstring> errors;
};

// Results pile up over several searches, since nothing here clears them between calls.
class Collect : public ISubtitlesResults {
 public:
  void AddResult(SubtitlesInfo result) override { results.push_back(std::move(result)); }
  std::vector<SubtitlesInfo> results;
};

std::string Gzip(const std::string& text) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, because deflate is called once with Z_FINISH and has no second turn
  // to empty a full buffer.
  std::string out(deflateBound(&s, text.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  // Cuts the buffer from its worst-case length to the bytes actually written.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// A ZIP archive made by Python's zipfile from (name, contents) pairs.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
  const auto dir = qmv::testing::MakeTestDir("zip");
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
  int i = 0;
  for (const auto& [name, contents] : members) {
    // The contents pass through files, so they may hold any bytes. The names are pasted into the
    // script between single quotes and must hold neither a quote nor a backslash.
    const auto part = dir / ("m" + std::to_string(i++));
    std::ofstream(part, std::ios::binary) << contents;
    script += "z.writestr(" + std::string("'") + name + "', open('" + part.string() + "','rb').read())\n";
  }
  script += "z.close()\n";
  // Closed at the end of the statement, so the script is complete before Python starts.
  std::ofstream(dir / "make.py") << script;
  int status = 0;
  qmv::testing::RunAndCapture("python3 " + (dir / "make.py").string() + " " + (dir / "a.zip").string(), &status);
  std::ifstream in(dir / "a.zip", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kKey[] = "TestKey0123456789abcdefghijklmno";

class Service : public ::testing::Test {
 protected:
  // The service answers by path; a test changes `answers` before it calls.
  Service()
      : service([this](const Request& r) {
          // The table is read while a request is served and changed by the test, so both sides
          // take the mutex.
          std::lock_guard lock(mutex);
          // The query is cut off: "/api/v1/subtitles?query=x" is looked up as "GET
          // /api/v1/subtitles". Without a "?" the whole target is kept.
          const std::string path = r.target.substr(0, r.target.find('?'));
          auto it = answers.find(r.method + " " + path);
          // A route without an answer gives 404, which some tests use on purpose for a dead link.
          return it != answers.end() ? it->second : Response{404, "{}"};
        }) {}

  // The list is given a pointer to the fixture's host, so it must not outlive the fixture. The
  // port is asked from the running service.
  std::unique_ptr<SubtitleProviderList> MakeList(std::string key = kKey) {
    ServiceConfig config;
    config.apiKey = std::move(key);
    config.host = L"127.0.0.1";
    config.port = service.Port();
    // Plain HTTP is accepted with a key because the host is this computer; another host would
    // leave the provider not configured.
    config.secure = false;
    auto list = std::make_unique<SubtitleProviderList>(&host, config);
    list->CreateProviders();
    return list;
  }
  // An answer stays in force until the same route is set again, so one test can play several
  // replies in turn.
  void Answer(const std::string& route, Response response) {
    std::lock_guard lock(mutex);
    answers[route] = std::move(response);
  }

  std::mutex mutex;
  std::map<std::string, Response> answers;
  FakeHost host;
  // Declared last, so the mutex and the table its handler uses are built before it and destroyed
  // after it.
  TestService service;
};

TEST_F(Service, LoginSendsAJsonBodyAndKeepsTheToken) {
  Answer("POST /api/v1/login", {200, R"({"token":"tok-1","user":{}})"});
  auto list = MakeList();
  auto& provider = *list->Providers[0];
  // The quotes, the brace and the backslash would break a JSON body put together without escaping.
  provider.userName = "us\"er";
  // true means plain text that is to be sealed, false a text that is already in its stored form.
  // GetStoredPassword uses the same flag to choose between the two forms.
  provider.SetPassword("pa\"ss}\\", true);
  // The stored text is sealed, never the password itself.
  EXPECT_EQ(provider.GetStoredPassword(false).find("pa\"ss"), std::string::npos);
  EXPECT_EQ(provider.GetStoredPassword(true), "pa\"ss}\\");
  ASSERT_TRUE(provider.LoginWithStoredCredentials());
  // These tests meet three states: 4 with a session, 2 for use without an account, and 1 after a
  // failed login.
  EXPECT_EQ(provider.loginStatus, 4);
  EXPECT_EQ(provider.token, L"tok-1");
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v1/login");
  EXPECT_EQ(requests[0].body, R"({"username":"us\"er","password":"pa\"ss}\\"})");
  EXPECT_EQ(requests[0].Header("content-type"), "application/json");
  EXPECT_EQ(requests[0].Header("api-key"), kKey);
  EXPECT_EQ(requests[0].Header("accept"), "application/json");
  EXPECT_EQ(requests[0].Header("user-agent"), "QMV-SENQ v1.2.1");
  // With a session held, nothing more is sent.
  EXPECT_TRUE(provider.LoginWithStoredCredentials());
  // Still the one request from before: the held token is enough for success.
  EXPECT_EQ(service.Requests().size(), 1u);
  // Logging out ends the session at the service.
  Answer("DELETE /api/v1/logout", {200, "{}"});
  EXPECT_EQ(provider.LogOut(), kSucceeded);
  EXPECT_TRUE(provider.token.empty());
  const auto after = service.Requests();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].method, "DELETE");
  EXPECT_EQ(after[1].Header("authorization"), "Bearer tok-1");
  // The first log-out emptied the token, so there is no session to end. The call fails without
  // sending anything, and the count stays at 2.
  EXPECT_EQ(provider.LogOut(), kFailed);
  EXPECT_EQ(service.Requests().size(), 2u);
  EXPECT_TRUE(host.errors.empty());
}

// QMV-ZUreda's requests name the player core and its version.
TEST_F(Service, TheSecondEditionsRequestsCarryThePlayerCoresAgent) {
  // The edition is shared by the whole process. MainAgain puts it back when the test is left, also
  // when a failed ASSERT leaves it early, so later tests see the main edition's agent.
  SelectEdition(SecondEdition());
  struct MainAgain {
    ~MainAgain() { SelectEdition(MainEdition()); }
  } mainAgain;
  Answer("POST /api/v1/login", {200, R"({"token":"tok-9","user":{}})"});
  Answer("GET /api/v1/subtitles", {200, R"({"data":[]})"});
  // No answer is set for the link itself, so fetching the file gives 404. That does not matter,
  // since this test looks at the requests and not at the download's result.
  Answer("POST /api/v1/download", {200, R"({"link":")" + service.Url("/files/none") + R"(","file_name":"a.srt"})"});
  Answer("DELETE /api/v1/logout", {200, "{}"});
  auto list = MakeList();
  auto& provider = *list->Providers[0];
  provider.userName = "ann";
  provider.SetPassword("pw", true);
  ASSERT_TRUE(provider.LoginWithStoredCredentials());
  SubtitlesInfo info;
  info.fileName = "Film";
  Collect collect;
  provider.Search(info, collect);
  SubtitlesInfo result;
  // The id has to be a number; otherwise the download is refused before a request is sent.
  result.fileId = "1";
  result.fileName = "a.srt";
  provider.Download(result);
  provider.LogOut();
  std::set<std::string> calls;
  for (const auto& request : service.Requests()) {
    // The fetch of the linked file is passed over, as the check is about the service's own routes.
    if (request.target.rfind("/api/v1/", 0) != 0) continue;
    calls.insert(request.method);
    EXPECT_EQ(request.Header("user-agent"), "QMV-KX v9.1.0") << request.method << " " << request.target;
  }
  // Proves that the loop saw real requests. The set holds methods, so login and download share the
  // one "POST".
  EXPECT_EQ(calls, (std::set<std::string>{"DELETE", "GET", "POST"}));
}

TEST_F(Service, LoginFailuresSayWhy) {
  const struct {
    Response response;
    // A 401 has a text of its own, a 503 is called a server error, and a message in a JSON reply
    // is shown as it stands. A reply that is not JSON leaves just the code. A 200 without a token
    // fails without a box.
    std::wstring message;  // empty: no box
    int status;
  } cases[] = {
      {{401, "{}"},
       L"Failed to log into opensubtitles.com with username \"ann\".\n\nUsername or password is incorrect.\n\nDo not "
       L"use account from old .org website.",
       1},
      {{503, "busy"},
       L"Failed to login to opensubtitles.com\n\nHTTP response code 503\n\nThis is a server error. Try again later.",
       1},
      {{429, R"({"message":"Throttle limit reached"})"},
       L"Failed to login to opensubtitles.com\n\nThrottle limit reached",
       1},
      {{403, "<html>"}, L"Failed to login to opensubtitles.com\n\nHTTP response code 403", 1},
      {{200, R"({"status":200})"}, L"", 1},
  };
  for (const auto& c : cases) {
    Answer("POST /api/v1/login", c.response);
    // The host is shared by all the cases, so the boxes of the one before must go.
    host.errors.clear();
    auto list = MakeList();
    auto& provider = *list->Providers[0];
    provider.userName = "ann";
    provider.SetPassword("secret", true);
    EXPECT_FALSE(provider.LoginWithStoredCredentials()) << c.response.status;
    EXPECT_EQ(provider.loginStatus, c.status);
    EXPECT_TRUE(provider.token.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(host.errors.empty());
    } else {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_EQ(host.errors[0], c.message);
    }
  }
}

TEST_F(Service, WithoutAPasswordTheServiceIsUsedWithoutAnAccount) {
  auto list = MakeList();
  auto& provider = *list->Providers[0];
  provider.userName = "ann";
  // True although nobody was logged in: status 2 tells this from a real session, and no request is
  // made.
  EXPECT_TRUE(provider.LoginWithStoredCredentials());
  EXPECT_EQ(provider.loginStatus, 2);
  // A stored text this user cannot open counts as no password.
  provider.SetPassword("bm10NOYzUlusGy==", false);
  EXPECT_EQ(provider.GetStoredPassword(true), "");
  EXPECT_TRUE(provider.LoginWithStoredCredentials());
  // Covers both attempts above, the one without a password and the one with an unreadable stored
  // text.
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(Service, SearchSendsAnEncodedQueryAndReadsEveryResult) {
  // The three entries differ on purpose: one is complete with a numeric file id, one has no files,
  // and one has its id as text and lacks the film's details.
  Answer("GET /api/v1/subtitles", {200, R"({"total_count":3,"data":[
    {"attributes":{"language":"en","download_count":1234,"hearing_impaired":false,"fps":23.976,
      "feature_details":{"movie_name":"The Title","year":2019,"imdb_id":123456},
      "files":[{"file_id":777,"file_name":"The.Title.2019.1080p.WEB-DL.x264-GRP","cd_number":1}]}},
    {"attributes":{"language":"pt-BR","files":[]}},
    {"attributes":{"language":"de","hearing_impaired":true,"fps":25,
      "files":[{"file_id":"888","file_name":"Other.Name"}]}}]})"});
  // The codes are mapped (pt to pt-pt, pb to pt-br), the repeated en is dropped and the rest is
  // sorted, giving "en,pt-br,pt-pt" in the request.
  host.settings.languageOrder = L"pt, en, pb, en";
  auto list = MakeList();
  auto& provider = *list->Providers[0];
  SubtitlesInfo info;
  // Unescaped, "&" would start a new parameter and "#" would cut the address short.
  info.fileName = "The Title & Friends=1#";
  info.fileHash = "0123456789abcdef";
  Collect collect;
  ASSERT_EQ(provider.Search(info, collect), kSucceeded);
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/api/v1/subtitles?languages=en,pt-br,pt-pt&moviehash=0123456789abcdef&query=The%20Title%20%26%20Friends%"
            "3D1%23");
  EXPECT_EQ(requests[0].Header("api-key"), kKey);
  // Two results from three entries: the pt-BR entry lists no file, so there is nothing to download
  // for it.
  ASSERT_EQ(collect.results.size(), 2u);
  const SubtitlesInfo& first = collect.results[0];
  EXPECT_EQ(first.fileId, "777");
  EXPECT_EQ(first.fileName, "The.Title.2019.1080p.WEB-DL.x264-GRP");
  // The file name in the reply has no extension; the result is given "srt".
  EXPECT_EQ(first.fileExtension, "srt");
  EXPECT_EQ(first.languageCode, "en");
  EXPECT_EQ(first.downloadCount, 1234);
  EXPECT_EQ(first.hearingImpaired, 0);
  EXPECT_DOUBLE_EQ(first.frameRate, 23.976);
  EXPECT_EQ(first.title, "The Title");
  EXPECT_EQ(first.year, 2019);
  EXPECT_EQ(first.imdbid, "123456");
  EXPECT_EQ(first.discNumber, 1);
  const SubtitlesInfo& second = collect.results[1];
  // An id sent as text is taken just like the numeric one above.
  EXPECT_EQ(second.fileId, "888");
  EXPECT_EQ(second.hearingImpaired, 1);
  // An integer frame rate is not a rate the service gives.
  EXPECT_DOUBLE_EQ(second.frameRate, -1.0);

  // A text search without languages or hash asks for the text alone.
  host.settings.languageOrder.clear();
  SubtitlesInfo text;
  text.searchText = L"ünï code";
  ASSERT_EQ(provider.Search(text, collect), kSucceeded);
  // Index 1 is the second request of this test. Parameters without a value are left out
  // altogether, not sent empty.
  EXPECT_EQ(service.Requests()[1].target, "/api/v1/subtitles?query=%C3%BCn%C3%AF%20code");
  // An answer that is not 200, or not the expected JSON, fails.
  Answer("GET /api/v1/subtitles", {500, "oops"});
  EXPECT_EQ(provider.Search(text, collect), kFailed);
  // Status 200 is not enough: "data" has to be an array, and here it is an object.
  Answer("GET /api/v1/subtitles", {200, R"({"data":{}})"});
  EXPECT_EQ(provider.Search(text, collect), kFailed);
}

// A download takes two requests after the login: a POST that trades the file id for a link, then a
// GET of that link. Unpacking is a separate step on the bytes received.
TEST_F(Service, DownloadFetchesTheLinkAndUnpacksIt) {
  const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
  Answer("POST /api/v1/login", {200, R"({"token":"tok-2"})"});
  Answer("POST /api/v1/download",
         {200, R"({"link":")" + service.Url("/files/sub.gz") + R"(","file_name":"The.Title.srt","remaining":5})"});
  Answer("GET /files/sub.gz", {200, Gzip(srt)});
  auto list = MakeList();
  auto& provider = *list->Providers[0];
  provider.userName = "ann";
  provider.SetPassword("pw", true);
  ASSERT_TRUE(provider.LoginWithStoredCredentials());
  SubtitlesInfo result;
  result.fileId = "4242";
  result.fileName = "The.Title.srt";
  ASSERT_EQ(provider.Download(result), kSucceeded);
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The id is kept as text in the result but sent as a JSON number, without quotes.
  EXPECT_EQ(requests[1].body, R"({"file_id":4242})");
  EXPECT_EQ(requests[1].Header("authorization"), "Bearer tok-2");
  EXPECT_EQ(requests[2].target, "/files/sub.gz");
  EXPECT_EQ(requests[2].Header("user-agent"), "QMV-SENQ v1.2.1");
  EXPECT_EQ(requests[2].Header("referer"), "");
  EXPECT_EQ(provider.lastStatus.load(), 200u);
  // fileContents still holds the gzip data as it arrived. The result maps file names to unpacked
  // contents.
  const auto files = ExtractDownloadedSubtitles(result.fileContents, result.fileName);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("The.Title.srt"), srt);

  // A link that no longer answers fails with its status.
  Answer("POST /api/v1/download",
         {200, R"({"link":")" + service.Url("/files/gone.gz") + R"(","file_name":"The.Title.srt"})"});
  EXPECT_EQ(provider.Download(result), kFailed);
  // The POST succeeded with 200, so this status is that of the second request, for the link.
  EXPECT_EQ(provider.lastStatus.load(), 404u);

  // The service's daily limit, and an id that is not a number.
  Answer("POST /api/v1/download", {406, R"({"message":"quota"})"});
  EXPECT_EQ(provider.Download(result), kFailed);
  EXPECT_EQ(provider.lastStatus.load(), 406u);
  // Counted beforehand to show that the bad id is refused before anything is sent. Put into the
  // body unchecked, this text would close the object and add a member of its own.
  const size_t sent = service.Requests().size();
  result.fileId = "1}, \"x\": {";
  EXPECT_EQ(provider.Download(result), kFailed);
  EXPECT_EQ(service.Requests().size(), sent);
}

TEST_F(Service, WithoutAnApplicationKeyTheProviderSaysItIsNotConfigured) {
  auto list = MakeList("");
  auto& provider = *list->Providers[0];
  auto* subtitles = dynamic_cast<OpenSubtitles2*>(&provider);
  ASSERT_NE(subtitles, nullptr);
  EXPECT_FALSE(subtitles->IsConfigured());
  SubtitlesInfo info;
  info.fileName = "film";
  Collect collect;
  EXPECT_EQ(provider.Search(info, collect), kFailed);
  // The search is repeated because the user should be told once: both calls fail, yet one box is
  // expected below.
  EXPECT_EQ(provider.Search(info, collect), kFailed);
  EXPECT_TRUE(service.Requests().empty());
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find(L"not configured"), std::wstring::npos);
  // Nor is a key sent over plain HTTP to a host that is not this computer.
  ServiceConfig open;
  // The key is the one that works in the other tests, so the refusal is due to the host and the
  // missing encryption.
  open.apiKey = kKey;
  open.host = L"subtitles.example";
  open.secure = false;
  SubtitleProviderList remote(&host, open);
  remote.CreateProviders();
  EXPECT_FALSE(dynamic_cast<OpenSubtitles2*>(remote.Providers[0].get())->IsConfigured());
  // Nor a key that could change the request's head.
  EXPECT_FALSE(dynamic_cast<OpenSubtitles2*>(MakeList("abc\r\nX-Evil: 1")->Providers[0].get())->IsConfigured());
}

TEST_F(Service, DownloadsReportRedirectsAndStopAtTheCap) {
  Answer("GET /moved", {302, "", "Location: /files/x.srt\r\n"});
  Answer("GET /files/x.srt", {200, "target"});
  // One byte more than the largest reply that is accepted.
  Answer("GET /huge", {200, std::string(kLargestReply + 1, 'x')});
  std::string out;
  DWORD status = 0;
  // A redirect counts as a completed request: the call succeeds, reports 302 and leaves the new
  // address alone, as the single request shows.
  EXPECT_EQ(DownloadUrlToString(service.Url("/moved"), {}, out, status), S_OK);
  EXPECT_EQ(status, 302u);
  EXPECT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(DownloadUrlToString(service.Url("/files/x.srt"), {{"Referer", ""}, {"X-Test", "1"}}, out, status), S_OK);
  EXPECT_EQ(out, "target");
  EXPECT_EQ(service.Requests().back().Header("x-test"), "1");
  // The status now carries a system error code instead of an HTTP status, and `out`, which held
  // "target", is emptied so that no partial reply is left.
  EXPECT_NE(DownloadUrlToString(service.Url("/huge"), {}, out, status), S_OK);
  EXPECT_EQ(status, 223u);  // ERROR_FILE_TOO_LARGE
  EXPECT_TRUE(out.empty());
  // Refused are schemes other than HTTP, a user name in the address, and a blank that was not
  // percent-encoded.
  for (const char* bad :
       {"file:///etc/passwd", "ftp://127.0.0.1/x", "http://user@127.0.0.1/x", "http://127.0.0.1/a b"}) {
    EXPECT_NE(DownloadUrlToString(bad, {}, out, status), S_OK) << bad;
  }
}

TEST(Unpacking, ArchivesGiveTheirSubtitleMembersByNameAlone) {
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
  // Members are chosen by extension and named by the last part of their path, so
  // "../../etc/evil.ass" becomes "evil.ass" and cannot lead out of a folder. "Film.nfo" and "a.s"
  // are left out, which makes three of five.
  const std::string zip = Zip({{"Film.srt", srt},
                               {"Film.nfo", "info"},
                               {"../../etc/evil.ass", "[Script Info]"},
                               {"folder/inner/Second.srt", "2"},
                               {"a.s", "short"}});
  const auto files = ExtractDownloadedSubtitles(zip, "download.zip");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.at("Film.srt"), srt);
  EXPECT_EQ(files.at("evil.ass"), "[Script Info]");
  EXPECT_EQ(files.at("Second.srt"), "2");

  // RAR 4 and 5 archives (stored members, written byte by byte).
  for (int format : {4, 5}) {
    auto member = [](const std::string& name, const std::string& data) {
      rartest::Member m;
      m.name = name;
      m.data.assign(data.begin(), data.end());
      // The data is stored uncompressed, so the unpacked size is the data's own length.
      m.unpackedSize = data.size();
      return m;
    };
    rartest::Volume volume;
    // The backslash in "sub\Two.ass" counts as a folder separator, so the member comes out as
    // "Two.ass".
    volume.members = {member("Film.srt", srt), member("Film.nfo", "info"), member("sub\\Two.ass", "[Script Info]"),
                      member("a.s", "short")};
    const rartest::Bytes bytes = format == 4 ? rartest::Rar4(volume) : rartest::Rar5(volume);
    const auto rar = ExtractDownloadedSubtitles(std::string(bytes.begin(), bytes.end()), "download.rar");
    EXPECT_EQ(rar, (std::map<std::string, std::string>{{"Film.srt", srt}, {"Two.ass", "[Script Info]"}})) << format;
  }

  // compress2 takes the room available in `size` and puts the length written there, which is why
  // the buffer is cut afterwards. The result has zlib's own header, a different case from Gzip's.
  std::string zlibbed(compressBound(srt.size()), '\0');
  uLongf size = zlibbed.size();
  compress2(reinterpret_cast<Bytef*>(zlibbed.data()), &size, reinterpret_cast<const Bytef*>(srt.data()), srt.size(), 9);
  zlibbed.resize(size);
  // Data that is not an archive gives one file under the name passed in, without its folders,
  // whether it was packed or plain. The cut gzip stream loses 8 bytes, the length of gzip's
  // trailer, so its text is still complete.
  const struct {
    std::string data, name;
    std::map<std::string, std::string> files;
  } cases[] = {
      {Gzip(srt), "a.srt", {{"a.srt", srt}}},
      {zlibbed, "b.srt", {{"b.srt", srt}}},
      {srt, "c.srt", {{"c.srt", srt}}},
      {srt, "../up/d.srt", {{"d.srt", srt}}},
      // A stream cut before its trailer keeps what it gave.
      {Gzip(srt).substr(0, Gzip(srt).size() - 8), "e.srt", {{"e.srt", srt}}},
      // A stream that inflates beyond the cap gives nothing.
      {Gzip(std::string(kLargestUnpacked + 1, ' ')), "bomb.srt", {}},
      {"PK\x03\x04 not an archive", "f.zip", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractDownloadedSubtitles(c.data, c.name), c.files) << c.name;
}

TEST(ProviderSettings, TheSettingsTextRoundTripsWithoutSealingTwice) {
  FakeHost host;
  SubtitleProviderList list(&host);
  list.CreateProviders();
  // One "<|...|>" group for each provider: name, user, stored password, enabled, and a last field.
  // The second group names a provider that is not in the list and is passed over.
  list.LoadSettings(L"<|OpenSubtitles2|||0|0|><|podnapisi|||0|0|>");
  auto& provider = *list.Providers[0];
  EXPECT_EQ(provider.enabled, 0);
  EXPECT_TRUE(provider.userName.empty());
  // Text before the first group is skipped, and the unknown "nobody" does not disturb the group
  // after it.
  list.LoadSettings(L"junk<|nobody|x|y|1|0|><|OpenSubtitles2|ann|U0VBTEVE|1|0|>");
  EXPECT_EQ(provider.enabled, 1);
  EXPECT_EQ(provider.userName, "ann");
  // The password field is taken over as the stored text. Sealing it again on loading would change
  // it with every load and save.
  EXPECT_EQ(provider.GetStoredPassword(false), "U0VBTEVE");
  EXPECT_EQ(list.SaveSettingsText(), "<|OpenSubtitles2|ann|U0VBTEVE|1|0|>");
  list.LoadSettings(L"<|OpenSubtitles2|ann||yes|0|>");
  // "yes" is not 1, so it switches the provider off.
  EXPECT_EQ(provider.enabled, 0);
}

TEST(ProviderSettings, TheApplicationKeyIsKeptSealed) {
  const std::string sealed = SealServiceKey(kKey);
  EXPECT_EQ(sealed.find(kKey), std::string::npos);
  // Sealing and reading back give the same key; the setting is read as wide text, hence the
  // conversion.
  EXPECT_EQ(ServiceKeyFromSetting(qmv::platform::Utf8ToWide(sealed)), kKey);
  // A key written in the clear, or the password's sealed text, is no key.
  EXPECT_EQ(ServiceKeyFromSetting(qmv::platform::Utf8ToWide(kKey)), "");
  // Both texts are sealed from the same key, but by different functions, and one is not accepted
  // in place of the other.
  EXPECT_EQ(ServiceKeyFromSetting(qmv::platform::Utf8ToWide(ProtectCredential(kKey))), "");
  // Without a stored value the environment may give it.
  setenv("QMV_OPENSUBTITLES_API_KEY", "FromTheEnvironment1", 1);
  EXPECT_EQ(ServiceKeyFromSetting(L""), "FromTheEnvironment1");
  // The environment belongs to the whole process, so the variable is removed for the check below
  // and for later tests.
  unsetenv("QMV_OPENSUBTITLES_API_KEY");
  EXPECT_EQ(ServiceKeyFromSetting(L""), "");
}

TEST(ProviderSettings, PreferredLanguagesKeepOrderAndKnownCodes) {
  // Semicolons, commas and blanks all separate, and the letters keep their case.
  EXPECT_EQ(GetPreferredSubtitleLanguages(L"en; DE x"), (std::vector<std::string>{"en", "DE"}));
  // The three-letter "fre" becomes "fr" and the unknown "zz" is dropped, but a repeated code
  // stays; this function does not remove duplicates.
  EXPECT_EQ(GetPreferredSubtitleLanguages(L"fre,en,en,zz"), (std::vector<std::string>{"fr", "en", "en"}));
  FakeHost host;
  SubtitleProviderList list(&host);
  list.CreateProviders();
  // Here the order asked for is not kept: the supported codes come back sorted, and the unknown
  // "qq" is gone.
  EXPECT_EQ(list.Providers[0]->GetSupportedLanguages({"pt", "en", "qq", "de"}),
            (std::vector<std::string>{"de", "en", "pt"}));
}

}  // namespace
}  // namespace qmv::online
