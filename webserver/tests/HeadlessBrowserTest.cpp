// The player's web pages in a real browser: Debian's Chromium, headless,
// driven through its WebDriver (chromedriver) the way a user's clicks reach
// the pages' scripts. The server runs with a test player on a free port of
// the loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/pathmap.h"
#include "webserver/WebServer.h"
#include "webserver/WebStateText.h"
#include "webserver/WebText.h"
#include "webserver/tests/WebTestClient.h"
#include "webserver/tests/WebTestPlayer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kDriver[] = "/usr/bin/chromedriver";
constexpr char kBrowser[] = "/usr/bin/chromium";
// What WebDriver calls an element in its answers.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

std::string JsonString(const std::string& text) {
  rapidjson::Value value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  return JsonText(value);
}

// Waits for the condition (checked every 20 ms, at most 20 s): what the page's
// timers and the browser do happens in their own time, and the end of the
// wait is the event, never a length of time.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    ::usleep(20000);
  }
  return condition();
}

// A chromedriver of this test's own, and one headless browser session in it.
class Browser {
 public:
  Browser() {
    m_profile = fs::temp_directory_path() / ("chromium-" + std::to_string(::getpid()));
    fs::remove_all(m_profile);
    fs::create_directories(m_profile);
    m_port = FreeLoopbackPort();
    const std::string portArgument = "--port=" + std::to_string(m_port);
    const char* argv[] = {kDriver, portArgument.c_str(), "--log-level=OFF", nullptr};
    m_driver = ::fork();
    if (m_driver == 0) {
      // The driver (and with it the browser it asks to quit) goes when the
      // test program does, however it ends.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(kDriver, const_cast<char* const*>(argv));
      ::_exit(127);
    }
    if (m_driver < 0 || !Eventually([&] { return Call("GET", "/status").find("\"ready\":true") != std::string::npos; }))
      return;
    // Root may not use the browser's sandbox; the pages it opens here are the
    // test's own.
    const std::string session =
        Call("POST", "/session",
             "{\"capabilities\":{\"alwaysMatch\":{\"goog:chromeOptions\":{\"binary\":" + JsonString(kBrowser) +
                 ",\"args\":[\"--headless=new\",\"--no-sandbox\",\"--disable-gpu\",\"--disable-dev-shm-usage\","
                 "\"--no-first-run\",\"--disable-extensions\",\"--window-size=800,600\",\"--user-data-dir=" +
                 m_profile.string() + "\"]}}}}");
    rapidjson::Document answer;
    answer.Parse(session.c_str());
    if (!answer.HasParseError() && answer.IsObject() && answer.HasMember("value") && answer["value"].IsObject() &&
        answer["value"].HasMember("sessionId"))
      m_session = answer["value"]["sessionId"].GetString();
    else
      m_failure = session;
  }
  ~Browser() {
    if (!m_session.empty()) Call("DELETE", "/session/" + m_session);
    if (m_driver > 0) {
      ::kill(m_driver, SIGTERM);
      int status = 0;
      ::waitpid(m_driver, &status, 0);
    }
    std::error_code ignored;
    fs::remove_all(m_profile, ignored);
  }
  bool Ready() const { return !m_session.empty(); }
  const std::string& Failure() const { return m_failure; }

  void Open(const std::string& url) { Command("POST", "/url", "{\"url\":" + JsonString(url) + "}"); }
  // The element's reference, empty when the page has none.
  std::string Find(const std::string& css) {
    rapidjson::Document answer =
        Command("POST", "/element", "{\"using\":\"css selector\",\"value\":" + JsonString(css) + "}");
    const rapidjson::Value& value = answer["value"];
    if (!value.IsObject() || !value.HasMember(kElementKey)) return {};
    return value[kElementKey].GetString();
  }
  // A user's click on the element (its centre); empty when it was clicked,
  // else what stopped it.
  std::string Click(const std::string& css) {
    const std::string element = Find(css);
    if (element.empty()) return "no element " + css;
    rapidjson::Document answer = Command("POST", "/element/" + element + "/click", "{}");
    return answer["value"].IsNull() ? std::string() : JsonText(answer["value"]).substr(0, 300);
  }
  // What the script returns, as JSON text ("null" for nothing).
  std::string Run(const std::string& script) {
    rapidjson::Document answer =
        Command("POST", "/execute/sync", "{\"script\":" + JsonString(script) + ",\"args\":[]}");
    return JsonText(answer["value"]);
  }
  // A script that calls its last argument with the result once it is there.
  std::string RunAsync(const std::string& script) {
    rapidjson::Document answer =
        Command("POST", "/execute/async", "{\"script\":" + JsonString(script) + ",\"args\":[]}");
    return JsonText(answer["value"]);
  }
  // The text of a script returning a string, empty for anything else.
  std::string Text(const std::string& script) {
    rapidjson::Document value;
    value.Parse(Run(script).c_str());
    return !value.HasParseError() && value.IsString() ? value.GetString() : std::string();
  }

 private:
  rapidjson::Document Command(const std::string& method, const std::string& path, const std::string& body) {
    rapidjson::Document answer;
    answer.Parse(Call(method, "/session/" + m_session + path, body).c_str());
    if (answer.HasParseError() || !answer.IsObject() || !answer.HasMember("value")) {
      answer.SetObject();
      answer.AddMember("value", rapidjson::Value(rapidjson::kStringType), answer.GetAllocator());
    }
    return answer;
  }
  // The driver keeps its connections open whatever the request says: the
  // answer ends where its length says.
  std::string Call(const std::string& method, const std::string& path, const std::string& body = "") {
    const int fd = ConnectTo(m_port);
    if (fd < 0) return {};
    std::string raw;
    if (SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body)) {
      char piece[65536];
      size_t wanted = std::string::npos;
      while (raw.size() < wanted) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0) break;
        raw.append(piece, static_cast<size_t>(n));
        const size_t end = raw.find("\r\n\r\n");
        if (wanted == std::string::npos && end != std::string::npos) {
          const HttpAnswer head = ParseAnswer(raw.substr(0, end + 4));
          wanted = end + 4 + std::strtoul(head.Field("content-length").c_str(), nullptr, 10);
        }
      }
    }
    ::close(fd);
    return ParseAnswer(raw).body;
  }

  fs::path m_profile;
  int m_port = 0;
  pid_t m_driver = -1;
  std::string m_session;
  std::string m_failure;
};

class HeadlessBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("browser-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "program" / "webroot");
    m_settings.programFolder = qmv::platform::PosixPathToWindows((m_dir / "program").string());
    m_settings.webRoot = L"webroot";
    m_settings.useCompression = false;
    m_player.SetState(CWebTestPlayer::PlayingState());
    m_server = std::make_unique<CWebServer>(&m_player, 0, m_settings);
    m_port = m_server->GetPort();
    ASSERT_GT(m_port, 0);
    m_browser = std::make_unique<Browser>();
    ASSERT_TRUE(m_browser->Ready()) << "no browser session: " << m_browser->Failure();
  }
  void TearDown() override {
    m_browser.reset();
    m_server.reset();
    fs::remove_all(m_dir);
  }
  std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
    return std::string("http://") + host + ":" + std::to_string(m_port) + path;
  }
  bool SentInTime(UINT command) {
    return Eventually([&] {
      const std::vector<UINT> sent = m_player.Sent();
      return std::find(sent.begin(), sent.end(), command) != sent.end();
    });
  }

  fs::path m_dir;
  CWebServerSettings m_settings;
  CWebTestPlayer m_player;
  std::unique_ptr<CWebServer> m_server;
  int m_port = 0;
  std::unique_ptr<Browser> m_browser;
};

TEST_F(HeadlessBrowserTest, ClicksOnThePlayerPageSendTheirCommandsAndThePageFollowsThePlayer) {
  Browser& b = *m_browser;
  b.Open(Url("/player.html"));
  ASSERT_TRUE(Eventually([&] {
    return b.Text("return document.getElementById('title').textContent") == "clip.mkv - QMV-SENQ";
  })) << "the page never showed the player's title";
  EXPECT_EQ(b.Text("return document.getElementById('time').textContent"), "00:01:30 / 00:10:00");

  struct Press {
    const char* button;
    UINT command;
  } presses[] = {{"#pause", 888}, {"#play", 887}, {"#stop", 890}, {"#mute", 909}, {"#skipforward", 922}};
  for (const Press& press : presses) {
    ASSERT_EQ(b.Click(press.button), "") << press.button;
    EXPECT_TRUE(SentInTime(press.command)) << press.button;
  }
  std::vector<UINT> expected;
  for (const Press& press : presses) expected.push_back(press.command);
  EXPECT_EQ(m_player.Sent(), expected);

  // A click in the middle of the seek bar seeks to the middle of the film;
  // one in the middle of the volume bar sets half the volume.
  ASSERT_EQ(b.Click("#seek"), "");
  ASSERT_TRUE(Eventually([&] { return !m_player.Seeks().empty(); }));
  EXPECT_NEAR(static_cast<double>(m_player.Seeks()[0]), 3000000000.0, 0.03 * 6000000000.0);
  ASSERT_EQ(b.Click("#volume"), "");
  ASSERT_TRUE(Eventually([&] { return !m_player.Volumes().empty(); }));
  EXPECT_NEAR(m_player.Volumes()[0], 50, 3);

  // The player pauses on its own: the page shows it.
  WebPlayerState paused = CWebTestPlayer::PlayingState();
  paused.mediaState = 1;
  paused.position = 1800000000;
  m_player.SetState(paused);
  EXPECT_TRUE(Eventually([&] {
    return b.Text("return document.getElementById('status').textContent") == WebStateText(paused) &&
           b.Text("return document.getElementById('time').textContent") == "00:03:00 / 00:10:00";
  })) << b.Text("return document.getElementById('status').textContent");
  EXPECT_EQ(WebStateText(paused), "Paused");
}

TEST_F(HeadlessBrowserTest, HostileTitlesAndFileNamesAreShownAsText) {
  Browser& b = *m_browser;
  const std::wstring title =
      L"<img src=x onerror=\"window.hit=1\">\"it's\" & <b>bold</b>\r\nline 2 [token] \\ </script>";
  WebPlayerState state = CWebTestPlayer::PlayingState();
  state.title = title;
  m_player.SetState(state);
  b.Open(Url("/player.html"));
  EXPECT_TRUE(Eventually([&] {
    return b.Text("return document.getElementById('title').textContent") == ToUtf8(title);
  })) << b.Text("return document.getElementById('title').textContent");
  EXPECT_EQ(b.Run("return document.querySelectorAll('#title *, img[src=\"x\"], b').length"), "0");
  EXPECT_EQ(b.Run("return window.hit === undefined"), "true");

  // The file browser: a name with markup, quotes, an ampersand and a
  // placeholder, and a folder named as markup and an entity; a click on the
  // file opens it.
  const fs::path root = m_dir / "media";
  const std::string fileName = "<img src=x onerror=window.hit=2>\"'&[token].mkv";
  fs::create_directories(root / "<b>folder&amp;");
  std::ofstream(root / fileName) << "film";
  m_settings.browseRoots = {qmv::platform::PosixPathToWindows(root.string())};
  m_server->UpdateSettings(m_settings);
  const std::wstring rootText = m_settings.browseRoots[0];
  b.Open(Url("/browser.html?path=" + UrlEncode(ToUtf8(rootText))));
  EXPECT_EQ(b.Text("var b = document.querySelector('button.filelink'); return b ? b.textContent : ''"), fileName);
  EXPECT_EQ(b.Text("var a = document.querySelector('td.dirname a[href*=\"folder\"]'); return a ? a.textContent : ''"),
            "<b>folder&amp;");
  EXPECT_EQ(b.Text("return document.querySelector('button.filelink').closest('tr').className"), "mkv");
  EXPECT_EQ(b.Run("return document.querySelectorAll('table b, table img[src=\"x\"]').length"), "0");
  EXPECT_EQ(b.Run("return window.hit === undefined"), "true");
  ASSERT_EQ(b.Click("button.filelink"), "");
  ASSERT_TRUE(Eventually([&] { return !m_player.HandOvers().empty(); }));
  const std::vector<std::wstring> opened = m_player.HandOvers()[0];
  EXPECT_NE(std::find(opened.begin(), opened.end(), rootText + L"\\" + FromUtf8(fileName)), opened.end())
      << ToUtf8(opened.empty() ? L"" : opened.back());
}

TEST_F(HeadlessBrowserTest, APageOfAnotherOriginCanNeitherReadTheStateNorSendCommands) {
  Browser& b = *m_browser;
  // The other site is this machine under another name, so another origin; it
  // even knows the token, as if it had leaked.
  std::ofstream(m_dir / "program" / "webroot" / "other.html")
      << "<!DOCTYPE html><html><body><iframe name=\"sink\"></iframe><form id=\"f\" method=\"post\" target=\"sink\" "
         "action=\""
      << Url("/command.html") << "\"><input name=\"token\" value=\"" << m_server->Token()
      << "\"><input name=\"wm_command\" value=\"888\"></form></body></html>";
  const std::string read =
      "var done = arguments[arguments.length - 1];"
      "fetch('" +
      Url("/status.html") +
      "').then(function (r) { return r.text(); })"
      ".then(function (t) { done('read ' + t.substring(0, 9)); })"
      ".catch(function () { done('refused'); });";
  const std::string post =
      "var done = arguments[arguments.length - 1];"
      "var form = new URLSearchParams(); form.append('token', '" +
      m_server->Token() +
      "');"
      "form.append('wm_command', '887');"
      "fetch('" +
      Url("/command.html") +
      "', {method: 'POST', mode: 'no-cors', body: form})"
      ".then(function () { done('sent'); }).catch(function () { done('failed'); });";

  b.Open(Url("/other.html", "localhost"));
  EXPECT_EQ(b.RunAsync(read), "\"refused\"");
  EXPECT_EQ(b.RunAsync(post), "\"sent\"") << "the request left the page; the player must refuse it";
  // A form posted to the player from the other site, as a navigation.
  b.Run("document.getElementById('f').submit()");
  EXPECT_TRUE(Eventually([&] {
    return b.Text("try { return frames['sink'].document.body.textContent; } catch (e) { return 'cross-origin'; }") ==
           "cross-origin";
  }));

  // The player's own page may do both; its commands arrive after the other
  // site's would have.
  b.Open(Url("/player.html"));
  EXPECT_EQ(b.RunAsync(read), "\"read OnStatus(\"");
  EXPECT_EQ(b.RunAsync(post), "\"sent\"");
  ASSERT_TRUE(SentInTime(887));
  EXPECT_EQ(m_player.Sent(), std::vector<UINT>{887}) << "a command of the other site reached the player";
}

}  // namespace
