// The web server on a free port of the loopback, driven through plain HTTP
// requests: parsing, dispatch, the pages and handlers, and who may do what.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <tuple>

#include "common/DsmBags.h"
#include "platform/fs/pathmap.h"
#include "webserver/WebServer.h"
#include "webserver/WebText.h"
#include "webserver/tests/JpegDecode.h"
#include "webserver/tests/WebTestClient.h"
#include "webserver/tests/WebTestPlayer.h"

namespace fs = std::filesystem;

namespace {

std::wstring Win(const fs::path& p) { return qmv::platform::PosixPathToWindows(p.string()); }

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Gunzip(const std::string& data) {
  z_stream s{};
  inflateInit2(&s, 31);
  std::string out(1 << 20, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&s, Z_FINISH);
  out.resize(r == Z_STREAM_END ? s.total_out : 0);
  inflateEnd(&s);
  return out;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("web-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "program");
    m_settings.programFolder = Win(m_dir / "program");
    m_settings.useCompression = false;
    m_player.SetCommands({{887, L"Play"}, {888, L"Pause"}, {829, L"Normal & <Small>"}});
  }
  void TearDown() override {
    m_server.reset();
    fs::remove_all(m_dir);
  }
  void Start() {
    m_server = std::make_unique<CWebServer>(&m_player, 0, m_settings);
    m_port = m_server->GetPort();
    ASSERT_GT(m_port, 0);
  }
  std::string Token() const { return m_server->Token(); }
  HttpAnswer Command(const std::string& fields, const std::string& extra = "") {
    return Post(m_port, "/command.html", "token=" + Token() + "&" + fields, extra);
  }

  fs::path m_dir;
  CWebServerSettings m_settings;
  CWebTestPlayer m_player;
  std::unique_ptr<CWebServer> m_server;
  int m_port = 0;
};

// ---------------------------------------------------------------------------
// Requests and their parsing

TEST_F(WebServerTest, QueryFormAndCookiesAreParsedAsSent) {
  m_settings.printDebugInfo = true;
  Start();
  const HttpAnswer a = Post(m_port, "/404.html?x=1&y&z=%41#frag", "A=1&b=%C3%A9", "Cookie: c=v; d\r\n");
  ASSERT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("GET[x] = 1\r\n"), std::string::npos);
  EXPECT_NE(a.body.find("GET[y] = \r\n"), std::string::npos);
  EXPECT_NE(a.body.find("GET[z] = A\r\n"), std::string::npos);
  EXPECT_EQ(a.body.find("frag"), std::string::npos);
  EXPECT_NE(a.body.find("POST[a] = 1\r\n"), std::string::npos);
  EXPECT_NE(a.body.find("POST[b] = \xC3\xA9\r\n"), std::string::npos);
  EXPECT_NE(a.body.find("COOKIE[c] = v\r\n"), std::string::npos);
}

TEST_F(WebServerTest, DebugDumpEscapesWhatThePeerSent) {
  m_settings.printDebugInfo = true;
  Start();
  const HttpAnswer a = Get(m_port, "/404.html?q=%3Cscript%3Ealert(1)%3C/script%3E", "X-Evil: <img src=x onerror=1>\r\n");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body.find("<script>"), std::string::npos);
  EXPECT_EQ(a.body.find("<img"), std::string::npos);
  EXPECT_NE(a.body.find("HEADER[x-evil] =  &lt;img src=x onerror=1&gt;"), std::string::npos);
  EXPECT_NE(a.body.find("GET[q] = &lt;script&gt;"), std::string::npos);
}

TEST_F(WebServerTest, RequestArrivingInPiecesIsAnsweredWhenComplete) {
  Start();
  const int fd = ConnectTo(m_port);
  ASSERT_GE(fd, 0);
  const std::string form = "token=" + Token() + "&wm_command=887";
  const std::string request = "POST /command.html HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form;
  // The end-of-header marker split over two sends, then the body in two.
  const size_t marker = request.find("\r\n\r\n");
  ASSERT_TRUE(SendAll(fd, request.substr(0, marker + 2)));
  ASSERT_TRUE(SendAll(fd, request.substr(marker + 2, 2 + 5)));
  ASSERT_TRUE(SendAll(fd, request.substr(marker + 9)));
  const HttpAnswer a = ParseAnswer(ReadAll(fd));
  ::close(fd);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(m_player.Sent(), std::vector<UINT>{887});
}

TEST_F(WebServerTest, SessionCookieIsSetOnceAndEchoed) {
  Start();
  const HttpAnswer first = Get(m_port, "/404.html");
  const std::string cookie = first.Field("set-cookie");
  ASSERT_EQ(cookie.size(), std::string("QMVSESSIONID=12345678; path=/").size()) << cookie;
  EXPECT_EQ(cookie.rfind("QMVSESSIONID=", 0), 0u);
  EXPECT_EQ(cookie.find_first_not_of("0123456789abcdef", 13), 21u);
  const std::string id = cookie.substr(13, 8);
  const HttpAnswer second = Get(m_port, "/404.html", "Cookie: QMVSESSIONID=" + id + "\r\n");
  EXPECT_EQ(second.Field("set-cookie"), "QMVSESSIONID=" + id);
}

TEST_F(WebServerTest, MalformedAndUnsupportedRequestsAreBadRequests) {
  Start();
  const char* const kRequests[] = {
      "DELETE / HTTP/1.0\r\n\r\n",
      "GARBAGE\r\n\r\n",
      "GET\r\n\r\n",
      "GET /index.html\r\n\r\n",
      "GET relative HTTP/1.0\r\n\r\n",
      "GET /a%00b HTTP/1.0\r\n\r\n",
      "GET /a\nb HTTP/1.0\r\n\r\n",
      "GET /a\tb HTTP/1.0\r\n\r\n",
  };
  for (const char* request : kRequests) {
    const HttpAnswer a = Exchange(m_port, request);
    EXPECT_EQ(a.statusLine, "HTTP/1.0 400 Bad Request") << request;
    EXPECT_TRUE(a.body.empty()) << request;
  }
}

TEST_F(WebServerTest, LowerCaseMethodIsAccepted) {
  Start();
  EXPECT_EQ(Exchange(m_port, "get /404.html HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(WebServerTest, OversizedHeaderOrBodyClosesWithoutAnswer) {
  Start();
  // A header that never ends.
  {
    const int fd = ConnectTo(m_port);
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET / HTTP/1.0\r\nX: " + std::string(CWebServer::kMaxHeader + 10, 'a'));
    EXPECT_EQ(ReadAll(fd), "");
    ::close(fd);
  }
  // A body longer than allowed.
  const HttpAnswer a = Exchange(m_port, "POST /command.html HTTP/1.0\r\nContent-Length: 2097153\r\n\r\nx");
  EXPECT_FALSE(a.received);
  // The server still answers afterwards.
  EXPECT_EQ(Get(m_port, "/404.html").status, 200);
}

TEST_F(WebServerTest, SlowClientDoesNotHoldUpOthers) {
  Start();
  const int slow = ConnectTo(m_port);
  ASSERT_GE(slow, 0);
  ASSERT_TRUE(SendAll(slow, "GET /status.json HTTP/1.0\r\nHost: 127.0.0.1\r\n"));
  // Others are served while the slow one has not finished its header.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(m_port, "/status.json").status, 200);
  ASSERT_TRUE(SendAll(slow, "\r\n"));
  const HttpAnswer a = ParseAnswer(ReadAll(slow));
  ::close(slow);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Field("content-type"), "application/json");
}

TEST_F(WebServerTest, ManyClientsAtOnceAreAllAnswered) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  constexpr int kClients = 64;
  std::vector<HttpAnswer> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] { answers[i] = Get(m_port, i % 2 ? "/status.json" : "/status.html"); });
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(answers[i].status, 200) << i;
    EXPECT_EQ(answers[i].body.size(), std::stoul(answers[i].Field("content-length"))) << i;
  }
}

TEST_F(WebServerTest, LargeAnswerIsSentWhole) {
  fs::create_directories(m_dir / "program" / "webroot");
  // More than the server's socket holds, read through a small window: the
  // server must wait for room again and again.
  std::string big(8 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 13));
  WriteFile(m_dir / "program" / "webroot" / "big.txt", big);
  m_settings.webRoot = L"webroot";
  Start();
  const int fd = ConnectTo(m_port, 65536);
  ASSERT_GE(fd, 0);
  SendAll(fd, "GET /big.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  const HttpAnswer a = ParseAnswer(ReadAll(fd));
  ::close(fd);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.Field("content-type"), "text/plain");
  EXPECT_TRUE(a.body == big) << a.body.size();
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(WebServerTest, EveryAnswerEndsWithTheServerLinesAndNoWildcardOrigin) {
  Start();
  for (const char* target : {"/", "/status.json", "/nothing.xyz", "/Index.html"}) {
    const HttpAnswer a = Get(m_port, target);
    EXPECT_EQ(a.Field("server"), "QMV-SENQ WebServer") << target;
    EXPECT_EQ(a.Field("connection"), "close") << target;
    EXPECT_EQ(a.Field("x-content-type-options"), "nosniff") << target;
    EXPECT_FALSE(a.Has("access-control-allow-origin")) << target;
    EXPECT_NE(a.Field("set-cookie").find("QMVSESSIONID="), std::string::npos) << target;
  }
}

TEST_F(WebServerTest, TheServerLineCarriesTheNameItIsGiven) {
  // The second player's: the player core's name.
  m_settings.serverName = L"QMV-KX";
  Start();
  for (const char* target : {"/", "/status.json"})
    EXPECT_EQ(Get(m_port, target).Field("server"), "QMV-KX WebServer") << target;
}

TEST_F(WebServerTest, UnknownPathsAreRedirectedOrNotFound) {
  Start();
  const HttpAnswer page = Get(m_port, "/Index.html");
  EXPECT_EQ(page.statusLine, "HTTP/1.0 301 Moved Permanently");
  EXPECT_EQ(page.Field("location"), "/404.html");
  const HttpAnswer file = Get(m_port, "/nothing.xyz");
  EXPECT_EQ(file.statusLine, "HTTP/1.0 404 Not Found");
  EXPECT_FALSE(file.Has("content-type"));
  EXPECT_FALSE(file.Has("content-length"));
  EXPECT_TRUE(file.body.empty());
}

TEST_F(WebServerTest, BuiltInResourcesAreServedWithTheirTypes) {
  Start();
  struct Case {
    const char* path;
    const char* type;
  } const kCases[] = {{"/default.css", "text/css"},
                      {"/javascript.js", "text/javascript"},
                      {"/favicon.ico", "image/x-icon"},
                      {"/img/seekbargrip.png", "image/png"},
                      {"/img/1pix.png", "image/png"}};
  for (const Case& c : kCases) {
    const HttpAnswer a = Get(m_port, c.path);
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.Field("content-type"), c.type) << c.path;
    EXPECT_FALSE(a.body.empty()) << c.path;
  }
  EXPECT_EQ(Get(m_port, "/img/1pix.png").body.substr(1, 3), "PNG");
  const HttpAnswer js = Get(m_port, "/javascript.js");
  EXPECT_EQ(js.body.find("[setposcommand]"), std::string::npos);
  EXPECT_EQ(js.body.find("[commandpath]"), std::string::npos);
  EXPECT_NE(js.body.find("\"-1\""), std::string::npos);
}

TEST_F(WebServerTest, CompressionFollowsAcceptEncodingExactly) {
  m_settings.useCompression = true;
  Start();
  const HttpAnswer plain = Get(m_port, "/index.html");
  const HttpAnswer packed = Get(m_port, "/index.html", "Accept-Encoding: deflate, gzip\r\n");
  EXPECT_EQ(packed.Field("content-encoding"), "gzip");
  EXPECT_EQ(packed.body.size(), std::stoul(packed.Field("content-length")));
  const std::string unpacked = Gunzip(packed.body);
  // Only the session cookie's id differs between two answers, and the body
  // holds none of it.
  EXPECT_EQ(unpacked, plain.body);
  EXPECT_FALSE(Get(m_port, "/index.html", "Accept-Encoding: gzip;q=1\r\n").Has("content-encoding"));
  EXPECT_FALSE(Get(m_port, "/img/1pix.png", "Accept-Encoding: gzip\r\n").Has("content-encoding"));
}

TEST_F(WebServerTest, HeadAnswersHeaderOnly) {
  Start();
  const HttpAnswer a = Exchange(m_port, "HEAD /index.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_GT(std::stoul(a.Field("content-length")), 100u);
  EXPECT_TRUE(a.body.empty());
}

TEST_F(WebServerTest, RedirectGoesOnlyToPathsOfThisServer) {
  Start();
  struct Case {
    const char* redir;
    const char* location;
  } const kCases[] = {
      {"/controls.html", "/controls.html"},
      {"", "/"},
      {"http://evil.example/", "/"},
      {"//evil.example/", "/"},
      {"/\\evil.example", "/"},
      {"/x%0D%0ASet-Cookie:%20a=b", "/"},
      {"/ok%0Aevil", "/"},
  };
  for (const Case& c : kCases) {
    const HttpAnswer a = Command(std::string("wm_command=887&redir=") + c.redir);
    EXPECT_EQ(a.statusLine, "HTTP/1.0 302 Found") << c.redir;
    EXPECT_EQ(a.Field("location"), c.location) << c.redir;
    EXPECT_EQ(a.header.find("Set-Cookie: a=b"), std::string::npos) << c.redir;
  }
}

TEST_F(WebServerTest, WebRootFilesAreServedAndConfinedToIt) {
  const fs::path root = m_dir / "program" / "webroot";
  WriteFile(root / "default.css", "body{} [path]");
  WriteFile(root / "notes.md", "# notes");
  WriteFile(root / "noext", "<p>[indexpath]</p>");
  WriteFile(root / "index.html", "<p>mine [wmcoptions]</p>");
  WriteFile(m_dir / "program" / "outside.txt", "secret");
  fs::create_symlink(m_dir / "program" / "outside.txt", root / "link.txt");
  m_settings.webRoot = L"webroot";
  Start();
  EXPECT_EQ(Get(m_port, "/default.css").body, "body{} /default.css");
  const HttpAnswer md = Get(m_port, "/notes.md");
  EXPECT_EQ(md.Field("content-type"), "none");
  EXPECT_EQ(md.body, "# notes");
  const HttpAnswer noext = Get(m_port, "/noext");
  EXPECT_EQ(noext.Field("content-type"), "text/html");
  EXPECT_EQ(noext.body, "<p>/index.html</p>");
  // An edited index page replaces the built-in one and is still filled.
  EXPECT_NE(Get(m_port, "/").body.find("<p>mine <option value=\"887\">Play</option>"), std::string::npos);
  for (const char* target : {"/../outside.txt", "/..%2Foutside.txt", "/%2E%2E/outside.txt", "/link.txt",
                             "/img/../../outside.txt", "/..\\outside.txt"}) {
    const HttpAnswer a = Get(m_port, target);
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << target;
    EXPECT_NE(a.status, 200) << target;
  }
}

TEST_F(WebServerTest, StarredWebRootIsNone) {
  WriteFile(m_dir / "program" / "webroot" / "notes.md", "x");
  m_settings.webRoot = L"*./webroot";
  Start();
  EXPECT_TRUE(m_server->WebRoot().empty());
  EXPECT_EQ(Get(m_port, "/notes.md").status, 404);
}

// ---------------------------------------------------------------------------
// Who may ask

TEST_F(WebServerTest, ChangesNeedAPostWithTheToken) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  EXPECT_EQ(Get(m_port, "/command.html?wm_command=887").statusLine, "HTTP/1.0 403 Forbidden");
  EXPECT_EQ(Post(m_port, "/command.html", "wm_command=887").statusLine, "HTTP/1.0 403 Forbidden");
  EXPECT_EQ(Post(m_port, "/command.html", "wm_command=887&token=0123").statusLine, "HTTP/1.0 403 Forbidden");
  EXPECT_EQ(Post(m_port, "/command.html?token=" + Token(), "wm_command=887").statusLine, "HTTP/1.0 403 Forbidden");
  EXPECT_TRUE(m_player.Sent().empty());
  EXPECT_EQ(Command("wm_command=887").statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(m_player.Sent(), std::vector<UINT>{887});
}

TEST_F(WebServerTest, PagesOfThisServerCarryTheToken) {
  Start();
  for (const char* page : {"/", "/controls.html", "/player.html", "/remote.html"}) {
    const HttpAnswer a = Get(m_port, page);
    EXPECT_NE(a.body.find(Token()), std::string::npos) << page;
    EXPECT_EQ(a.body.find("[token]"), std::string::npos) << page;
  }
}

TEST_F(WebServerTest, OtherSitesAreRefused) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  struct Case {
    const char* what;
    std::string headers;
    bool post;
    int status;
  } const kCases[] = {
      {"rebound host name", "Host: evil.example\r\n", false, 403},
      {"cross-site fetch", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\n", false, 403},
      {"cross-site script", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", false, 403},
      {"cross-site navigation", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", false, 200},
      {"cross-site form post", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", true, 403},
      {"foreign origin post", "Origin: http://evil.example\r\n", true, 403},
      {"own origin post", "Origin: http://127.0.0.1\r\n", true, 200},
      {"same origin fetch", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n", false, 200},
  };
  for (const Case& c : kCases) {
    std::string request;
    if (c.post) {
      const std::string form = "token=" + Token() + "&wm_command=887";
      request = "POST /command.html HTTP/1.0\r\n" + std::string(c.headers.find("Host:") == 0 ? "" : "Host: 127.0.0.1\r\n") +
                c.headers + "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
    } else {
      request = "GET /status.json HTTP/1.0\r\n" +
                std::string(c.headers.find("Host:") == 0 ? "" : "Host: 127.0.0.1\r\n") + c.headers + "\r\n";
    }
    const HttpAnswer a = Exchange(m_port, request);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status != 200) {
      EXPECT_EQ(a.body.find("clip.mkv"), std::string::npos) << c.what;
    }
  }
}

// A connection from another machine, seen without a socket: the answer a
// request gets when its peer is not the loopback.
std::string RemoteAnswer(CWebServer& server, IWebPlayer& player, const std::string& request) {
  CWebClientSocket client(&server, &player);
  client.m_remoteAddress = "192.0.2.7";
  if (!client.Feed(request.data(), request.size()) || client.State() != 2) return "";
  return client.BuildResponse();
}

TEST_F(WebServerTest, RemotePeersNeedTheSecret) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  const std::string request = "GET /status.json HTTP/1.0\r\nHost: player.lan\r\n";
  // No secret set: the network may not use the server at all.
  EXPECT_EQ(ParseAnswer(RemoteAnswer(*m_server, m_player, request + "\r\n")).status, 403);
  CWebServerSettings settings = m_settings;
  settings.secret = L"s3cret:pass";
  m_server->UpdateSettings(settings);
  const HttpAnswer asked = ParseAnswer(RemoteAnswer(*m_server, m_player, request + "\r\n"));
  EXPECT_EQ(asked.status, 401);
  EXPECT_EQ(asked.Field("www-authenticate"), "Basic realm=\"QMV-SENQ\"");
  EXPECT_EQ(asked.body.find("clip.mkv"), std::string::npos);
  // "user:wrong" and "user:s3cret:pass" in base 64.
  EXPECT_EQ(ParseAnswer(RemoteAnswer(*m_server, m_player, request + "Authorization: Basic dXNlcjp3cm9uZw==\r\n\r\n"))
                .status,
            401);
  const HttpAnswer granted = ParseAnswer(
      RemoteAnswer(*m_server, m_player, request + "Authorization: Basic dXNlcjpzM2NyZXQ6cGFzcw==\r\n\r\n"));
  EXPECT_EQ(granted.status, 200);
  EXPECT_NE(granted.body.find("clip.mkv"), std::string::npos);
}

TEST_F(WebServerTest, ServerListensOnTheLoopbackUnlessOpened) {
  Start();
  // Bound to 127.0.0.1: the loopback's other addresses are not listened on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(m_port));
  inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(WebServerTest, CommandsReachThePlayer) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  Command("wm_command=890");
  Command("wm_command=816");
  Command("wm_command=0");
  Command("wm_command=-4");
  Command("wm_command=abc");
  EXPECT_EQ(m_player.Sent(), std::vector<UINT>{890});
  EXPECT_EQ(m_player.Posted(), std::vector<UINT>{816});
}

TEST_F(WebServerTest, SeekCommandsLandWhereAsked) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  struct Case {
    const char* fields;
    int64_t target;  // -1: no seek
  } const kCases[] = {
      {"wm_command=-1&position=0:01:30", 900000000},
      {"wm_command=-1&position=0:01:30.250", 902500000},
      {"wm_command=-1&position=1:30", -1},
      {"wm_command=-1&percent=50", 3000000000},
      {"wm_command=-1&percent=150", 9000000000},
      {"wm_command=-1&percent=abc", -1},
      {"wm_command=-01&position=0:00:10", -1},
  };
  for (const Case& c : kCases) {
    const size_t before = m_player.Seeks().size();
    EXPECT_EQ(Command(c.fields).status, 200) << c.fields;
    const auto seeks = m_player.Seeks();
    if (c.target < 0) {
      EXPECT_EQ(seeks.size(), before) << c.fields;
    } else {
      ASSERT_EQ(seeks.size(), before + 1) << c.fields;
      // A percentage is worked out in single precision.
      EXPECT_NEAR(static_cast<double>(seeks.back()), static_cast<double>(c.target), c.target / 1e6) << c.fields;
    }
  }
}

TEST_F(WebServerTest, SeekWithNothingLoadedIsDeclined) {
  Start();
  const HttpAnswer a = Command("wm_command=-1&position=0:00:10");
  EXPECT_EQ(a.statusLine, "HTTP/1.0 301 Moved Permanently");
  EXPECT_EQ(a.Field("location"), "/404.html");
  EXPECT_TRUE(m_player.Seeks().empty());
}

TEST_F(WebServerTest, VolumeAndPlaylistCommands) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  for (const char* v : {"150", "-5", "abc", "42"}) Command(std::string("wm_command=-2&volume=") + v);
  EXPECT_EQ(m_player.Volumes(), (std::vector<int>{100, 0, 0, 42}));
  Command("wm_command=-3&index=2");
  Command("wm_command=-3&index=3");
  Command("wm_command=-3&index=-1");
  EXPECT_EQ(m_player.Picks(), std::vector<int>{2});
}

TEST_F(WebServerTest, CommandGoesBackOnlyToAPageOfThisServer) {
  Start();
  const HttpAnswer own = Command("wm_command=887", "Referer: http://127.0.0.1/controls.html?x=1\r\n");
  EXPECT_EQ(own.statusLine, "HTTP/1.0 302 Found");
  EXPECT_EQ(own.Field("location"), "/controls.html?x=1");
  for (const char* referer : {"http://evil.example/", "http://127.0.0.1.evil.example/x", "http://127.0.0.1//evil.example"}) {
    const HttpAnswer a = Command("wm_command=887", std::string("Referer: ") + referer + "\r\n");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK") << referer;
    EXPECT_FALSE(a.Has("location")) << referer;
  }
}

// ---------------------------------------------------------------------------
// State pages

TEST_F(WebServerTest, IndexListsCommandsEscaped) {
  Start();
  const HttpAnswer a = Get(m_port, "/");
  EXPECT_NE(a.body.find("<option value=\"887\">Play</option>\r\n<option value=\"888\">Pause</option>\r\n"
                        "<option value=\"829\">Normal &amp; &lt;Small&gt;</option>"),
            std::string::npos);
  EXPECT_EQ(a.body.find("[wmcoptions]"), std::string::npos);
  EXPECT_EQ(a.body.find("[debug]"), std::string::npos);
  EXPECT_EQ(a.Field("content-type"), "text/html");
  EXPECT_EQ(a.Field("pragma"), "no-cache");
}

TEST_F(WebServerTest, StatePagesShowPositionInTheirForms) {
  m_player.SetState(CWebTestPlayer::PlayingState());
  Start();
  const std::string info = Get(m_port, "/info.html").body;
  EXPECT_NE(info.find("v1.2.3.4 &bull; clip.mkv &bull; 00:01:30/00:10:00"), std::string::npos);
  const std::string controls = Get(m_port, "/controls.html").body;
  EXPECT_NE(controls.find("controlsInit('Z%3A%5Cmedia%5Cclip.mkv', 90000, 600000, 2, 1.000000, 0, 80, 0)"),
            std::string::npos);
  EXPECT_NE(controls.find(">00:01:30</span>"), std::string::npos);
  const std::string vars = Get(m_port, "/variables.html").body;
  for (const char* expected : {"<p id=\"position\">90000</p>", "<p id=\"positionstring\">00:01:30</p>",
                               "<p id=\"state\">2</p>", "<p id=\"statestring\">Playing</p>",
                               "<p id=\"filedir\">Z:\\media</p>", "<p id=\"filedirarg\">Z%3A%5Cmedia</p>",
                               "<p id=\"reloadtime\">0</p>", "<p id=\"playbackrate\">1.000000</p>"})
    EXPECT_NE(vars.find(expected), std::string::npos) << expected;
}

TEST_F(WebServerTest, NothingLoadedShowsNoState) {
  Start();
  const std::string vars = Get(m_port, "/variables.html").body;
  for (const char* expected : {"<p id=\"state\">-1</p>", "<p id=\"statestring\">N/A</p>", "<p id=\"position\">0</p>",
                               "<p id=\"durationstring\">00:00:00</p>", "<p id=\"size\">0 bytes</p>"})
    EXPECT_NE(vars.find(expected), std::string::npos) << expected;
  EXPECT_EQ(Get(m_port, "/status.html").body, "OnStatus(\"\", \"N/A\", 0, \"00:00:00\", 0, \"00:00:00\", 0, 0, \"\")");
}

TEST_F(WebServerTest, SizeComesFromTheCurrentFile) {
  WriteFile(m_dir / "media.bin", std::string(2048, 'x'));
  WebPlayerState state;
  state.currentFile = Win(m_dir / "media.bin");
  m_player.SetState(state);
  Start();
  EXPECT_NE(Get(m_port, "/variables.html").body.find("<p id=\"size\">2.00 KB</p>"), std::string::npos);
}

TEST_F(WebServerTest, HostileNamesAreShownAsText) {
  WebPlayerState state = CWebTestPlayer::PlayingState();
  state.title = L"it's \"<script>alert(1)</script>\"\\\r\n[file] [token]";
  state.displayName = L"<img src=x onerror=alert(1)>&'\"[size]";
  state.currentFile = L"Z:\\a\"b<c>\\d'e&f.mkv";
  m_player.SetState(state);
  Start();
  const std::string status = Get(m_port, "/status.html").body;
  EXPECT_EQ(
      status.rfind("OnStatus(\"it\\u0027s "
                   "\\\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\\\"\\\\\\r\\n\\u005bfile] \\u005btoken]\", "
                   "\"Playing\", 90000, \"00:01:30\", 600000, \"00:10:00\", 0, 80, ",
                   0),
      0u)
      << status;
  EXPECT_EQ(status.find('<'), std::string::npos);
  for (const char* page : {"/info.html", "/variables.html", "/controls.html"}) {
    const std::string body = Get(m_port, page).body;
    EXPECT_EQ(body.find("<img src=x"), std::string::npos) << page;
    EXPECT_EQ(body.find("a\"b<c>"), std::string::npos) << page;
  }
  const std::string vars = Get(m_port, "/variables.html").body;
  EXPECT_NE(vars.find("<p id=\"file\">&lt;img src=x onerror=alert(1)&gt;&amp;&#39;&quot;&#91;size]</p>"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// JSON

TEST_F(WebServerTest, StatusJsonWithNothingLoaded) {
  Start();
  const HttpAnswer a = Get(m_port, "/status.json");
  EXPECT_EQ(a.Field("content-type"), "application/json");
  EXPECT_EQ(a.body, "{\"file\":\"\",\"path\":\"\",\"state\":-1,\"stateString\":\"N/A\",\"position\":0,\"duration\":0,"
                    "\"volume\":0,\"muted\":false,\"rate\":1,\"size\":\"0 bytes\",\"version\":\"\",\"preview\":false,"
                    "\"audio\":{\"active\":-1,\"tracks\":[]},\"subtitle\":{\"active\":-1,\"tracks\":[]},\"token\":\"" +
                        Token() + "\"}");
}

TEST_F(WebServerTest, StatusJsonCarriesTracksAndEscapes) {
  WebPlayerState state = CWebTestPlayer::PlayingState();
  state.rate = 0.5;
  state.muted = true;
  state.displayName = L"q\"b\\t\tc\x01\u00e9";
  state.audio = {1, {{L"English", 2201}, {L"French", 2202}}};
  state.subtitles = {-1, {{L"Sub", 2306}}};
  m_player.SetState(state);
  m_settings.enablePreview = true;
  Start();
  const std::string body = Get(m_port, "/status.json").body;
  EXPECT_NE(body.find("\"file\":\"q\\\"b\\\\t\\tc\\u0001\xC3\xA9\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"rate\":0.5"), std::string::npos);
  EXPECT_NE(body.find("\"muted\":true"), std::string::npos);
  EXPECT_NE(body.find("\"preview\":true"), std::string::npos);
  EXPECT_NE(body.find("\"audio\":{\"active\":1,\"tracks\":[{\"name\":\"English\",\"id\":2201},{\"name\":\"French\","
                      "\"id\":2202}]}"),
            std::string::npos);
  EXPECT_NE(body.find("\"subtitle\":{\"active\":-1,\"tracks\":[{\"name\":\"Sub\",\"id\":2306}]}"), std::string::npos);
}

TEST_F(WebServerTest, PlaylistAndCommandsJson) {
  Start();
  EXPECT_EQ(Get(m_port, "/playlist.json").body, "{\"active\":-1,\"items\":[]}");
  m_player.SetState(CWebTestPlayer::PlayingState());
  EXPECT_EQ(Get(m_port, "/playlist.json").body,
            "{\"active\":0,\"items\":[{\"index\":0,\"label\":\"one\",\"duration\":123},{\"index\":1,\"label\":\"two\","
            "\"duration\":0},{\"index\":2,\"label\":\"three\",\"duration\":5000}]}");
  EXPECT_EQ(Get(m_port, "/commands.json").body,
            "{\"commands\":[{\"id\":887,\"name\":\"Play\"},{\"id\":888,\"name\":\"Pause\"},{\"id\":829,\"name\":"
            "\"Normal & <Small>\"}]}");
}

// ---------------------------------------------------------------------------
// Snapshot, player page, resources, tool-bar image, digital TV

std::vector<BYTE> MakeDib(int width, int height, int bpp) {
  const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  const int rows = height < 0 ? -height : height;
  std::vector<BYTE> dib(40 + stride * rows, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  dib[12] = 1;
  dib[14] = static_cast<BYTE>(bpp);
  // The top half of the picture red, the bottom half blue, whichever way the
  // rows are stored.
  for (int r = 0; r < rows; ++r) {
    const int y = height < 0 ? r : rows - 1 - r;
    const bool top = y < rows / 2;
    for (int x = 0; x < width; ++x) {
      BYTE* p = &dib[40 + stride * r + static_cast<size_t>(x) * (bpp / 8)];
      if (bpp == 16) {
        const uint16_t v = top ? 0xF800 : 0x001F;
        std::memcpy(p, &v, 2);
      } else if (bpp >= 24) {
        p[0] = top ? 0 : 255;
        p[2] = top ? 255 : 0;
      }
    }
    // Padding bytes that must never show.
    for (size_t pad = static_cast<size_t>(width) * (bpp / 8); pad < stride; ++pad) dib[40 + stride * r + pad] = 0x77;
  }
  return dib;
}

TEST_F(WebServerTest, SnapshotIsForbiddenWithoutPreview) {
  m_player.SetFrame(MakeDib(8, 8, 32));
  Start();
  const HttpAnswer a = Get(m_port, "/snapshot.jpg");
  EXPECT_EQ(a.statusLine, "HTTP/1.0 403 Forbidden");
  EXPECT_TRUE(a.body.empty());
  EXPECT_NE(Get(m_port, "/player.html").body.find("Preview is currently disabled."), std::string::npos);
}

TEST_F(WebServerTest, SnapshotComesOutUprightForEveryFormat) {
  m_settings.enablePreview = true;
  Start();
  EXPECT_EQ(Get(m_port, "/snapshot.jpg").statusLine, "HTTP/1.0 404 Not Found");
  struct Case {
    int width, height, bpp;
  } const kCases[] = {{33, 16, 24}, {33, -16, 24}, {17, 16, 16}, {16, -16, 32}, {35, 10, 32}};
  for (const Case& c : kCases) {
    m_player.SetFrame(MakeDib(c.width, c.height, c.bpp));
    const HttpAnswer a = Get(m_port, "/snapshot.jpg");
    ASSERT_EQ(a.status, 200) << c.width << "x" << c.height << "@" << c.bpp;
    EXPECT_EQ(a.Field("content-type"), "image/jpeg");
    EXPECT_EQ(a.Field("pragma"), "no-cache");
    const Decoded d = DecodeJpeg(a.body);
    const int rows = c.height < 0 ? -c.height : c.height;
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, rows);
    // Inside each half, away from the edge JPEG blurs: red on top, blue below,
    // in every column (padding that slipped in would shear the rows).
    for (int x = 0; x < c.width; ++x) {
      const uint8_t* top = &d.rgb[(static_cast<size_t>(1) * d.width + x) * 3];
      const uint8_t* bottom = &d.rgb[(static_cast<size_t>(rows - 2) * d.width + x) * 3];
      EXPECT_GT(top[0], 200) << x;
      EXPECT_LT(top[2], 60) << x;
      EXPECT_GT(bottom[2], 200) << x;
      EXPECT_LT(bottom[0], 60) << x;
    }
  }
  m_player.SetFrame(MakeDib(8, 8, 8));
  EXPECT_EQ(Get(m_port, "/snapshot.jpg").status, 404);
  EXPECT_NE(Get(m_port, "/player.html").body.find("<img src=\"snapshot.jpg\" id=\"snapshot\""), std::string::npos);
}

TEST_F(WebServerTest, EmbeddedResourceIsServedWhileItLives) {
  Start();
  for (const char* id : {"0", "xyz", "12345678"}) {
    const HttpAnswer a = Get(m_port, std::string("/viewres.html?id=") + id);
    EXPECT_EQ(a.statusLine, "HTTP/1.0 301 Moved Permanently") << id;
    EXPECT_EQ(a.Field("location"), "/404.html") << id;
  }
  const BYTE data[] = {'c', 'o', 'v', 'e', 'r'};
  auto resource = std::make_unique<CDSMResource>(L"cover", L"", L"image/x-test", data, 5);
  char id[32];
  std::snprintf(id, sizeof id, "%llx", DSMResourceRegistry::TokenOf(resource.get()));
  // The record's address names nothing.
  char address[32];
  std::snprintf(address, sizeof address, "%zx", reinterpret_cast<size_t>(resource.get()));
  EXPECT_EQ(Get(m_port, std::string("/viewres.html?id=") + address).status, 301);
  const HttpAnswer a = Get(m_port, std::string("/viewres.html?id=") + id);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Field("content-type"), "image/x-test");
  EXPECT_EQ(a.body, "cover");
  resource.reset();
  EXPECT_EQ(Get(m_port, std::string("/viewres.html?id=") + id).status, 301);
}

TEST_F(WebServerTest, ToolbarImageComesFromTheChosenSet) {
  m_settings.appDataFolder = Win(m_dir / "appdata");
  Start();
  const HttpAnswer builtIn = Get(m_port, "/img/buttons.svg");
  EXPECT_EQ(builtIn.Field("content-type"), "image/svg+xml");
  EXPECT_EQ(builtIn.Field("cache-control"), "max-age=600");
  EXPECT_NE(builtIn.body.find("<svg"), std::string::npos);
  WriteFile(m_dir / "program" / "toolbars" / "mine" / "buttons24.png", "program-png");
  WriteFile(m_dir / "appdata" / "toolbars" / "mine" / "buttons48.svg", "appdata-svg");
  CWebServerSettings settings = m_settings;
  settings.toolbarType = 1;
  settings.toolbarName = L"mine";
  m_server->UpdateSettings(settings);
  const HttpAnswer a = Get(m_port, "/img/buttons.svg");
  EXPECT_EQ(a.Field("content-type"), "image/png");
  EXPECT_EQ(a.body, "program-png");
  settings.toolbarName = L"..\\..";
  m_server->UpdateSettings(settings);
  EXPECT_NE(Get(m_port, "/img/buttons.svg").body.find("<svg"), std::string::npos);
}

TEST_F(WebServerTest, DigitalTvChannels) {
  m_player.SetDvb("{ \"channels\" : [{\"index\":5}] }", {5});
  Start();
  EXPECT_EQ(Get(m_port, "/dvb/channels.json").statusLine, "HTTP/1.0 503 Service Unavailable");
  EXPECT_EQ(Post(m_port, "/dvb/setchannel?idx=5", "token=" + Token()).status, 503);
  WebPlayerState state;
  state.loaded = true;
  state.playbackKind = 4;
  m_player.SetState(state);
  const HttpAnswer list = Get(m_port, "/dvb/channels.json");
  EXPECT_EQ(list.Field("content-type"), "application/json");
  EXPECT_EQ(list.body, "{ \"channels\" : [{\"index\":5}] }");
  EXPECT_EQ(Get(m_port, "/dvb/setchannel?idx=5").status, 403);
  struct Case {
    const char* idx;
    int status;
  } const kCases[] = {{"5", 200}, {"-1", 400}, {"abc", 400}, {"999", 404}};
  for (const Case& c : kCases)
    EXPECT_EQ(Post(m_port, std::string("/dvb/setchannel?idx=") + c.idx, "token=" + Token()).status, c.status) << c.idx;
  EXPECT_EQ(m_player.Sent(), std::vector<UINT>{4305});
}

// ---------------------------------------------------------------------------
// File browser

class WebBrowserTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    m_root = m_dir / "media";
    fs::create_directories(m_root / ".git");
    fs::create_directories(m_root / "music" / "deep");
    WriteFile(m_root / "a.mp3", std::string(1023, 'a'));
    WriteFile(m_root / "README", "r");
    WriteFile(m_root / ".hidden", "h");
    WriteFile(m_root / "x&y<z>.mkv", std::string(4096, 'x'));
    WriteFile(m_root / "music" / "song.flac", "f");
    WriteFile(m_dir / "private" / "secret.mkv", "s");
    fs::create_directory_symlink(m_dir / "private", m_root / "escape");
    m_settings.browseRoots = {Win(m_root)};
  }
  std::string Path(const fs::path& p) { return UrlEncode(ToUtf8(Win(p))); }
  std::string Json(const fs::path& p, bool folder) {
    return JsonStringLiteral(Win(p) + (folder ? L"\\" : L""));
  }
  fs::path m_root;
};

TEST_F(WebBrowserTest, WithoutFoldersNothingIsListed) {
  m_settings.browseRoots.clear();
  Start();
  EXPECT_EQ(Get(m_port, "/browse.json").body, "{\"path\":\"\",\"parent\":null,\"dirs\":[],\"files\":[]}");
  EXPECT_EQ(Get(m_port, "/browse.json?path=" + Path(m_root)).body,
            "{\"path\":\"\",\"parent\":null,\"dirs\":[],\"files\":[]}");
  const std::string page = Get(m_port, "/browser.html").body;
  EXPECT_NE(page.find(">Root</span>"), std::string::npos);
  EXPECT_EQ(page.find("dirname"), std::string::npos);
}

TEST_F(WebBrowserTest, RootsAreTheTopOfTheListing) {
  Start();
  const std::string root = Json(m_root, true);
  EXPECT_EQ(Get(m_port, "/browse.json").body,
            "{\"path\":\"\",\"parent\":null,\"dirs\":[{\"name\":" + root + ",\"path\":" + root + "}],\"files\":[]}");
  const std::string listing = Get(m_port, "/browse.json?path=" + Path(m_root)).body;
  EXPECT_EQ(listing.rfind("{\"path\":" + root + ",\"parent\":\"\",", 0), 0u) << listing;
  EXPECT_NE(listing.find("{\"name\":\"music\",\"path\":" + Json(m_root / "music", false) + "}"), std::string::npos);
  EXPECT_EQ(listing.find(".git"), std::string::npos);
  EXPECT_NE(listing.find("{\"name\":\"a.mp3\",\"path\":" + Json(m_root / "a.mp3", false) +
                         ",\"size\":\"1023 bytes\"}"),
            std::string::npos);
  EXPECT_NE(listing.find("\"name\":\".hidden\""), std::string::npos);
  const std::string music = Get(m_port, "/browse.json?path=" + Path(m_root / "music")).body;
  EXPECT_EQ(music.rfind("{\"path\":" + Json(m_root / "music", true) + ",\"parent\":" + root + ",", 0), 0u) << music;
  EXPECT_NE(music.find("\"name\":\"deep\""), std::string::npos);
  // A file names its folder, and nothing is opened by a listing.
  EXPECT_EQ(Get(m_port, "/browse.json?path=" + Path(m_root / "music" / "song.flac")).body, music);
  EXPECT_TRUE(m_player.HandOvers().empty());
}

TEST_F(WebBrowserTest, NothingOutsideTheFoldersIsListed) {
  Start();
  const std::string top = Get(m_port, "/browse.json").body;
  for (const fs::path& outside : {m_dir, m_dir / "private", m_root / ".." / "private", m_root / "escape",
                                  fs::path("/etc"), fs::path("/")}) {
    const std::string body = Get(m_port, "/browse.json?path=" + Path(outside)).body;
    EXPECT_EQ(body, top) << outside;
    EXPECT_EQ(body.find("secret"), std::string::npos) << outside;
    EXPECT_EQ(Get(m_port, "/browser.html?path=" + Path(outside)).body.find("secret"), std::string::npos) << outside;
  }
  EXPECT_EQ(Get(m_port, "/browse.json?path=http%3A%2F%2Fexample.com%2Fa.mkv").body, top);
}

TEST_F(WebBrowserTest, PageRowsAreEscapedAndClassed) {
  Start();
  const std::string page = Get(m_port, "/browser.html?path=" + Path(m_root)).body;
  EXPECT_NE(page.find("<span id=\"location\">" + HtmlEscape(Win(m_root) + L"\\") + "</span>"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"mp3\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"noext\">"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"hidden\">"), std::string::npos);
  EXPECT_NE(page.find(">x&amp;y&lt;z&gt;.mkv</button>"), std::string::npos);
  EXPECT_EQ(page.find("x&y<z>"), std::string::npos);
  EXPECT_NE(page.find("MP3 &lt;file&gt;</span></td>\r\n<td><span class=\"nobr\">0K</span>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/browser.html?path=" + Path(m_root / "music") + "\">music</a>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/browser.html?path=\">..</a>"), std::string::npos);
  EXPECT_NE(page.find("name=\"token\" value=\"" + Token() + "\""), std::string::npos);
}

TEST_F(WebBrowserTest, OnlyAPostedFormOpensAFileInsideTheFolders) {
  Start();
  const std::string file = Path(m_root / "music" / "song.flac");
  const HttpAnswer shown = Get(m_port, "/browser.html?path=" + file);
  EXPECT_NE(shown.body.find("song.flac"), std::string::npos);
  EXPECT_TRUE(m_player.HandOvers().empty());
  Post(m_port, "/browser.html?path=" + file, "token=wrong");
  EXPECT_TRUE(m_player.HandOvers().empty());
  Post(m_port, "/browser.html?path=" + Path(m_dir / "private" / "secret.mkv"), "token=" + Token());
  Post(m_port, "/browser.html?path=" + Path(m_root / "escape" / "secret.mkv"), "token=" + Token());
  EXPECT_TRUE(m_player.HandOvers().empty());
  Post(m_port, "/browser.html?path=" + file, "token=" + Token());
  Post(m_port, "/browser.html?path=" + file + "&focus=NO", "token=" + Token());
  const auto handOvers = m_player.HandOvers();
  ASSERT_EQ(handOvers.size(), 2u);
  EXPECT_EQ(handOvers[0], std::vector<std::wstring>{Win(m_root / "music" / "song.flac")});
  EXPECT_EQ(handOvers[1], (std::vector<std::wstring>{Win(m_root / "music" / "song.flac"), L"/nofocus"}));
}

TEST_F(WebBrowserTest, BrowserStartsAtTheCurrentFilesFolder) {
  WebPlayerState state;
  state.currentFile = Win(m_root / "music" / "song.flac");
  m_player.SetState(state);
  Start();
  const std::string page = Get(m_port, "/browser.html").body;
  EXPECT_NE(page.find("<span id=\"location\">" + HtmlEscape(Win(m_root / "music") + L"\\") + "</span>"),
            std::string::npos);
  EXPECT_TRUE(m_player.HandOvers().empty());
}

// ---------------------------------------------------------------------------
// Scripts

class WebCgiTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    m_webroot = m_dir / "program" / "webroot";
    const std::string script =
        "printf 'Content-Type: text/x-test\\r\\nSet-Cookie: k=v\\r\\nContent-Length: 999\\r\\nX-Script: yes\\r\\n\\r\\n'\n"
        "for v in QUERY_STRING SCRIPT_NAME PATH_INFO PATH_TRANSLATED REQUEST_METHOD CONTENT_LENGTH "
        "GATEWAY_INTERFACE SERVER_PROTOCOL SERVER_SOFTWARE HTTP_X_THING HTTP_PROXY REMOTE_ADDR; do\n"
        "  eval \"printf '%s=[%s]\\n' $v \\\"\\$$v\\\"\"\n"
        "done\n"
        "printf 'stdin=['; cat; printf ']\\n'\n";
    WriteFile(m_webroot / "test.sh", script);
    WriteFile(m_webroot / "TEST.SH", script);
    WriteFile(m_webroot / "sub" / "index.sh", script);
    WriteFile(m_webroot / "plain.pl", "print 1;");
    WriteFile(m_dir / "not-a-program", "just bytes");
    m_settings.webRoot = L"webroot";
    m_settings.defIndex = L"index.html;index.sh";
    m_settings.cgi = L" .sh = " + Win("/bin/sh") + L" ; .PL=" + Win("/usr/bin/perl") + L";.bad=" +
                     Win(m_dir / "not-a-program") + L";.none=" + Win(m_dir / "missing");
  }
  fs::path m_webroot;
};

TEST_F(WebCgiTest, ScriptGetsTheRequestAndAnswers) {
  WriteFile(m_webroot / "x.bad", "x");
  Start();
  const HttpAnswer a = Get(m_port, "/test.sh?a=1&b=%41", "X-Thing: t\r\nProxy: http://evil.example:3128\r\n");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.Field("content-type"), "text/x-test");
  EXPECT_EQ(a.Field("x-script"), "yes");
  EXPECT_NE(a.header.find("Set-Cookie: k=v\r\n"), std::string::npos);
  EXPECT_EQ(a.Field("content-length"), std::to_string(a.body.size()));
  for (const std::string& expected :
       {std::string("QUERY_STRING=[a=1&b=%41]"), std::string("SCRIPT_NAME=[/test.sh]"), std::string("PATH_INFO=[/test.sh]"),
        "PATH_TRANSLATED=[" + ToUtf8(Win(m_webroot / "test.sh")) + "]", std::string("REQUEST_METHOD=[GET]"),
        std::string("GATEWAY_INTERFACE=[CGI/1.1]"), std::string("SERVER_PROTOCOL=[HTTP/1.0]"),
        std::string("HTTP_X_THING=[ t]"), std::string("HTTP_PROXY=[]"), std::string("REMOTE_ADDR=[127.0.0.1]"),
        std::string("stdin=[]")})
    EXPECT_NE(a.body.find(expected + "\n"), std::string::npos) << expected << "\n" << a.body;
}

TEST_F(WebCgiTest, ScriptsReadTheServersNameAndVersion) {
  for (const auto& [name, version, software] :
       {std::tuple{L"QMV-SENQ", L"1.2.1.0", "QMV-SENQ/1.2.1.0"}, std::tuple{L"QMV-KX", L"9.1.0.0", "QMV-KX/9.1.0.0"}}) {
    m_settings.serverName = name;
    m_settings.version = version;
    Start();
    const HttpAnswer a = Get(m_port, "/test.sh");
    EXPECT_NE(a.body.find("SERVER_SOFTWARE=[" + std::string(software) + "]\n"), std::string::npos) << a.body;
    m_server.reset();
  }
}

TEST_F(WebCgiTest, PostedBodyArrivesOnStandardInput) {
  Start();
  const HttpAnswer a = Post(m_port, "/test.sh", "name=value&x=%20");
  EXPECT_NE(a.body.find("REQUEST_METHOD=[POST]\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("CONTENT_LENGTH=[ 16]\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("stdin=[name=value&x=%20]\n"), std::string::npos) << a.body;
}

TEST_F(WebCgiTest, ExtensionsAndDefaultPages) {
  Start();
  EXPECT_NE(Get(m_port, "/sub/").body.find("SCRIPT_NAME=[/sub/index.sh]"), std::string::npos);
  EXPECT_NE(Get(m_port, "/sub").body.find("SCRIPT_NAME=[/sub/index.sh]"), std::string::npos);
  // The file's extension is lower-cased; the setting's never is.
  EXPECT_NE(Get(m_port, "/TEST.SH").body.find("SCRIPT_NAME=[/TEST.SH]"), std::string::npos);
  const HttpAnswer pl = Get(m_port, "/plain.pl");
  EXPECT_EQ(pl.body, "print 1;");
  EXPECT_EQ(pl.Field("content-type"), "none");
}

TEST_F(WebCgiTest, ScriptThatCannotRunIsABadGateway) {
  WriteFile(m_webroot / "x.bad", "x");
  WriteFile(m_webroot / "y.none", "served as it is");
  Start();
  const HttpAnswer bad = Get(m_port, "/x.bad");
  EXPECT_EQ(bad.statusLine, "HTTP/1.0 502 Bad Gateway");
  EXPECT_TRUE(bad.body.empty());
  // An interpreter that does not exist: the file is an ordinary one.
  EXPECT_EQ(Get(m_port, "/y.none").body, "served as it is");
}

TEST_F(WebCgiTest, AScriptThatNeverEndsIsEndedAndAnsweredWithWhatItWrote) {
  EXPECT_EQ(CWebServerSettings{}.cgiTimeout, 30000u);
  // The shell becomes the sleeping program, so the process the server started
  // is the one that hangs, and it told its number first.
  WriteFile(m_webroot / "hang.sh",
            "printf 'Content-Type: text/x-partial\\r\\n\\r\\nstarted %s\\n' $$\nexec sleep 600\n");
  m_settings.cgiTimeout = 300;
  Start();
  const HttpAnswer a = Get(m_port, "/hang.sh");
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.Field("content-type"), "text/x-partial");
  ASSERT_EQ(a.body.rfind("started ", 0), 0u) << a.body;
  const pid_t child = static_cast<pid_t>(std::stol(a.body.substr(8)));
  EXPECT_EQ(a.body, "started " + std::to_string(child) + "\n");
  ASSERT_GT(child, 1);
  // The server let go of it with the answer; the layer reaps it as soon as
  // it has ended.
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = ::kill(child, 0) != 0 && errno == ESRCH;
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone) << "the script " << child << " still runs";
  // The server goes on answering scripts afterwards.
  EXPECT_NE(Get(m_port, "/test.sh?after=1").body.find("QUERY_STRING=[after=1]\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Export

TEST_F(WebServerTest, ExportWritesEveryPageAndResource) {
  const fs::path out = m_dir / "export";
  fs::create_directories(out);
  WriteFile(out / "index.html", "old");
  CWebServer::ExportDefaultPages(Win(out) + L"\\");
  for (const char* page : {"index.html", "info.html", "browser.html", "controls.html", "variables.html", "404.html",
                           "player.html", "remote.html", "default.css", "favicon.ico", "javascript.js"})
    EXPECT_TRUE(fs::is_regular_file(out / page)) << page;
  std::string resource;
  ASSERT_TRUE(CWebServer::LoadResourceBytes(501, resource, MAKEINTRESOURCEW(23)));
  EXPECT_EQ(ReadFile(out / "index.html"), resource);
  EXPECT_NE(resource.find("[wmcoptions]"), std::string::npos);
  size_t images = 0;
  for (const auto& entry : fs::directory_iterator(out / "img")) images += entry.path().extension() == ".png";
  EXPECT_EQ(images, 30u);
  ASSERT_TRUE(CWebServer::LoadResourceBytes(523, resource, L"PNG"));
  EXPECT_EQ(ReadFile(out / "img" / "seekbargrip.png"), resource);
}

}  // namespace
