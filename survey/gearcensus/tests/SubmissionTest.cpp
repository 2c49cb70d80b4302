// The submission against python3's HTTPS server on loopback, with a
// certificate authority made by openssl for the run.
#include "survey/gearcensus/Submission.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "survey/gearcensus/Frame.h"

namespace fs = std::filesystem;

namespace {

// Names under ".test" are reserved and do not resolve publicly. The good certificate, the registry
// setting and the routing all use this one name, and RouteTo leads it to loopback.
constexpr char kHost[] = "survey.test";

// ASSERT_EQ needs a function returning void and leaves only that function, so a caller carries on
// after a failed command.
void Shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A running python server. A port of 0 means it did not start; the pid is the one the server
// reports about itself; the pipe must be closed with pclose. The folder is how the tests talk to
// it: reply.json goes in, requests.jsonl comes out.
struct Server {
  int port = 0;
  pid_t pid = 0;
  FILE* pipe = nullptr;
  fs::path dir;
};

// The certificates and the four servers are made once for the suite, because they are slow to set
// up. SetUp then resets what a test can change: the host setting, the environment, the request
// logs, the reply and the route. A test picks a reply, calls Submit and reads back what the server
// recorded.
class SubmissionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = qmv::testing::MakeTestDir("submission");
    const std::string r = root_.string();
    // Two authorities: the one the settings trust, and another nobody trusts.
    for (const char* ca : {"ca", "otherca"}) {
      // The basicConstraints and keyUsage extensions mark the certificate as one that may sign
      // others; the leaf certificates depend on that.
      Shell("cd " + r + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " +
          ca + ".key -out " + ca + ".pem -subj /CN=" + ca +
          " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    }
    struct Leaf {
      const char* name;
      const char* host;
      const char* ca;
    };
    // Each bad certificate differs from the good one in a single respect, the name or the issuer,
    // so a refusal has only one possible cause.
    for (const Leaf& leaf : {Leaf{"good", kHost, "ca"}, Leaf{"wrongname", "other.test", "ca"},
                             Leaf{"untrusted", kHost, "otherca"}}) {
      const std::string n = leaf.name;
      // The host name goes into an extension file for the signing step, since "openssl x509 -req"
      // does not by default copy extensions from the request.
      std::ofstream(root_ / (n + ".ext")) << "subjectAltName=DNS:" << leaf.host << "\n";
      Shell("cd " + r + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + n +
          ".key -out " + n + ".csr -subj /CN=" + leaf.host);
      Shell("cd " + r + " && openssl x509 -req -in " + n + ".csr -CA " + leaf.ca + ".pem -CAkey " + leaf.ca +
          ".key -CAcreateserial -days 2 -out " + n + ".pem -extfile " + n + ".ext");
    }
    good_ = Start("good", "good", false);
    // Reuses the good certificate, so only the protocol version sets this server apart.
    tls13_ = Start("tls13", "good", true);
    wrongName_ = Start("wrongname", "wrongname", false);
    untrusted_ = Start("untrusted", "untrusted", false);
  }

  static void TearDownTestSuite() {
    for (Server* s : {&good_, &tls13_, &wrongName_, &untrusted_}) {
      // The signal has to come before pclose, which waits for the child to exit and would
      // otherwise block on a running server. The check on pid matters as well: kill with pid 0
      // signals the whole process group of the tests.
      if (s->pid > 0) kill(s->pid, SIGTERM);
      if (s->pipe) pclose(s->pipe);
      *s = Server{};
    }
  }

  static Server Start(const std::string& name, const std::string& cert, bool tls13Only) {
    Server s;
    s.dir = root_ / ("server-" + name);
    fs::create_directories(s.dir);
    // "exec" replaces the shell that popen starts, so the child pclose waits for is python itself.
    const std::string command = "exec python3 " GEARCENSUS_TEST_DATA "/reply_server.py " + (root_ / cert).string() +
                                ".pem " + (root_ / cert).string() + ".key " + s.dir.string() +
                                (tls13Only ? " tls13" : "");
    s.pipe = popen(command.c_str(), "r");
    if (!s.pipe) return s;
    // The server prints its port once it listens: this read is the wait.
    if (std::fscanf(s.pipe, "%d %d", &s.port, &s.pid) != 2) s.port = 0;
    return s;
  }

  // Restores the starting state before each test. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_GT(good_.port, 0);
    ASSERT_GT(tls13_.port, 0);
    // Written again each time because one test deletes the setting.
    SetHost(kHost);
    // A proxy of the machine running the tests must not take the loopback traffic.
    setenv("no_proxy", "*", 1);
    // The exchanges end by their outcome, never by a time-out: a loaded
    // machine slows them without changing what they answer.
    setenv("QMV_WINHTTP_NO_TIMEOUTS", "1", 1);
    // Only the first authority is added as a root; "otherca" is left out on purpose for the
    // untrusted case.
    setenv("QMV_WINHTTP_EXTRA_ROOTS", (root_ / "ca.pem").c_str(), 1);
    // Removing the logs makes each test count its requests from zero.
    for (Server* s : {&good_, &tls13_, &wrongName_, &untrusted_}) fs::remove(s->dir / "requests.jsonl");
    Reply(good_, 200, R"({"ok":true,"status":"accepted"})");
    RouteTo(good_);
  }
  void TearDown() override {
    unsetenv("QMV_WINHTTP_NO_TIMEOUTS");
    unsetenv("QMV_WINHTTP_EXTRA_ROOTS");
    unsetenv("QMV_WINHTTP_CONNECT_TO");
  }

  // Null removes the whole settings key; a name creates the key if needed and stores the value.
  static void SetHost(const wchar_t* host) {
    if (!host) {
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, gearcensus::kSettingsKey);
      return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, gearcensus::kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = host;
    // The size of a REG_SZ value is in bytes and includes the terminating zero: "survey.test" has
    // 11 characters, so 12 wide characters are stored.
    RegSetValueExW(key, gearcensus::kSurveyHostValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Widens byte by byte, which is right for ASCII names such as kHost but would not decode UTF-8.
  static void SetHost(const char* host) {
    std::wstring wide(host, host + std::strlen(host));
    SetHost(wide.c_str());
  }

  // Connections for the survey host on port 443 go to this server.
  static void RouteTo(const Server& s) {
    setenv("QMV_WINHTTP_CONNECT_TO", (std::string(kHost) + ":443:127.0.0.1:" + std::to_string(s.port)).c_str(), 1);
  }
  static void RouteToPort(int port) {
    setenv("QMV_WINHTTP_CONNECT_TO", (std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  }

  // Sets the answer for the requests that follow; the server keeps running. The stream closes at
  // the end of the statement, so the file is complete before the next Submit.
  static void Reply(const Server& s, int status, const std::string& body,
                    const nlohmann::json& headers = nlohmann::json::object()) {
    nlohmann::json reply = {{"status", status}, {"body", body}, {"headers", headers}};
    std::ofstream(s.dir / "reply.json") << reply.dump();
  }

  // Reads one JSON object per line. If the server has recorded nothing the file does not exist,
  // the first getline fails and the result is empty, which is how tests show that nothing was
  // sent.
  static std::vector<nlohmann::json> Requests(const Server& s) {
    std::vector<nlohmann::json> requests;
    std::ifstream in(s.dir / "requests.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
    return requests;
  }

  // Failures raised to the frame end the mode with exit code 1.
  static int Submit(const std::string& document) {
    try {
      return gearcensus::SubmitSurvey(document);
    } catch (const std::exception&) {
      return 1;
    }
  }

  static inline fs::path root_;
  static inline Server good_, tls13_, wrongName_, untrusted_;
};

// Line breaks, indentation and multi-byte characters are there so that parsing and writing the
// document again, or converting its text, would change the bytes.
const std::string kDocument =
    "{\n  \"schemaVersion\": 2,\n  \"consent\": true,\n  \"isTest\": true,\n  \"cpu\": {\"model\": \"Ærø \xE2\x84\xA2\"}\n}";

TEST_F(SubmissionTest, PostsTheDocumentBytesUnchanged) {
  ASSERT_EQ(Submit(kDocument), 0);
  const auto requests = Requests(good_);
  ASSERT_EQ(requests.size(), 1u);
  const nlohmann::json& r = requests[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/gear-census.php");
  EXPECT_EQ(r["headers"]["host"], kHost);
  EXPECT_EQ(r["headers"]["user-agent"], "QMVP-Gearcensus/1.1");
  EXPECT_EQ(r["headers"]["content-type"], "application/json");
  // The length counts bytes and not characters, and it is compared as text because header values
  // are recorded as strings.
  EXPECT_EQ(r["headers"]["content-length"], std::to_string(kDocument.size()));
  // The server recorded the body as Latin-1 text: one character per byte.
  const std::string recorded = r["body"].get<std::string>();
  std::string bytes;
  // A body byte of 0x80 or more was recorded as the character with that number, which is two bytes
  // in UTF-8. The loop folds each pair back into one byte: 0xC3 was recorded as C3 83, and (0x03
  // << 6) | 0x03 is 0xC3 again.
  for (size_t i = 0; i < recorded.size();) {
    const auto c = static_cast<unsigned char>(recorded[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      ++i;
    } else {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(recorded[i + 1]) & 0x3F));
      i += 2;
    }
  }
  EXPECT_EQ(bytes, kDocument);
}

TEST_F(SubmissionTest, ReplyGivesTheExitCode) {
  struct Case {
    int status;
    std::string body;
    int expected;
  };
  // The two long bodies sit on either side of the size limit. The 2 stands for the closing quote
  // and brace, so the first is exactly 4096 bytes and is accepted, while the second has 4097 and
  // is refused.
  const std::string padded = R"({"ok":true,"status":"accepted","pad":")";
  const std::string fits = padded + std::string(4096 - padded.size() - 2, 'x') + "\"}";
  const std::string tooLong = padded + std::string(4097 - padded.size() - 2, 'x') + "\"}";
  // Exit code 0 needs status 200 or 201, "ok" true and a known "status". A readable object that
  // says anything else gives 19, a wrong type or a body that is not an object gives 1, and an
  // overlong body gives 17. Other HTTP statuses give 1000 plus the status whatever the body says,
  // so 202 becomes 1202.
  const Case cases[] = {
      {200, R"({"ok":true,"status":"accepted"})", 0},
      {201, R"({"ok":true,"status":"already_received"})", 0},
      {200, R"({"status":"accepted","ok":true,"note":"extra members are fine"})", 0},
      {200, R"({"ok":true,"status":"queued"})", 19},
      {200, R"({"ok":true})", 19},
      {200, R"({"ok":false,"status":"accepted"})", 19},
      {200, R"({"status":"accepted"})", 19},
      {200, R"({"ok":"true","status":"accepted"})", 1},
      {200, R"({"ok":true,"status":7})", 1},
      {200, "", 1},
      {200, "[true]", 1},
      {200, "accepted", 1},
      {200, fits, 0},
      {200, tooLong, 17},
      {404, R"({"ok":true,"status":"accepted"})", 1404},
      {500, "", 1500},
      {202, R"({"ok":true,"status":"accepted"})", 1202},
  };
  for (const Case& c : cases) {
    Reply(good_, c.status, c.body);
    EXPECT_EQ(Submit(kDocument), c.expected) << c.status << " " << c.body.substr(0, 60);
  }
}

// The Location names the same host, which is routed to the same server, so a redirect that was
// followed would show as a second request in this log.
TEST_F(SubmissionTest, RedirectIsNotFollowed) {
  for (int status : {301, 302, 307}) {
    fs::remove(good_.dir / "requests.jsonl");
    Reply(good_, status, "", {{"Location", "https://survey.test/elsewhere.php"}});
    EXPECT_EQ(Submit(kDocument), 1000 + status);
    EXPECT_EQ(Requests(good_).size(), 1u) << status;
  }
}

// In each case the connection must fail before the request goes out: the exit code alone is not
// enough, and the server's log has to be empty too.
TEST_F(SubmissionTest, SecureChannelFailuresGive14) {
  struct Case {
    const char* what;
    const Server* server;
    bool trustTestRoots;
  };
  const Case cases[] = {
      {"server offering only TLS 1.3", &tls13_, true},
      {"certificate for another name", &wrongName_, true},
      {"certificate from an authority nobody trusts", &untrusted_, true},
      {"test authority not added to the system's", &good_, false},
  };
  for (const Case& c : cases) {
    RouteTo(*c.server);
    // The last case uses the server that works elsewhere and takes away only the added root, so
    // trust is the one thing that differs. The variable is set again at the end of each round.
    if (!c.trustTestRoots) unsetenv("QMV_WINHTTP_EXTRA_ROOTS");
    EXPECT_EQ(Submit(kDocument), gearcensus::kExitExchangeFailed) << c.what;
    EXPECT_TRUE(Requests(*c.server).empty()) << c.what;
    setenv("QMV_WINHTTP_EXTRA_ROOTS", (root_ / "ca.pem").c_str(), 1);
  }
}

TEST_F(SubmissionTest, UnreachableHostGives14) {
  // A port that was free a moment ago and has nobody listening.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, which asks the system to pick a free one; getsockname then
  // tells which. The socket never listens, so a connection to that port is refused once it is
  // closed.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  RouteToPort(ntohs(address.sin_port));
  EXPECT_EQ(Submit(kDocument), gearcensus::kExitExchangeFailed);
}

TEST_F(SubmissionTest, DocumentThatIsNotAConsentedSurveyIsNotSent) {
  const char* documents[] = {
      R"({"schemaVersion":3,"consent":true})",
      R"({"schemaVersion":0,"consent":true})",
      R"({"consent":true})",
      R"({"schemaVersion":2,"consent":false})",
      R"({"schemaVersion":2})",
      R"({"schemaVersion":2,"consent":"yes"})",
      R"({"schemaVersion":"2","consent":true})",
      R"([{"schemaVersion":2,"consent":true}])",
      "not json",
      "",
  };
  // Only versions 1 and 2 with a boolean true consent are accepted; numbers outside that range,
  // text in place of a number or boolean, and an array around a good document all fail.
  for (const char* document : documents) EXPECT_EQ(Submit(document), 1) << document;
  EXPECT_EQ(Submit(R"({"schemaVersion":1,"consent":true})"), 0);
  // The single request belongs to the version 1 document just accepted, which proves that the
  // refused ones did not reach the server.
  EXPECT_EQ(Requests(good_).size(), 1u);
}

TEST_F(SubmissionTest, WithoutTheHostSettingNothingLeaves) {
  // The cast chooses between the two SetHost overloads; a bare nullptr would fit both and not
  // compile.
  SetHost(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(Submit(kDocument), gearcensus::kExitNoConnection);
  EXPECT_TRUE(Requests(good_).empty());
}

// Goes through the command line instead of calling SubmitSurvey directly, and checks the exit code
// together with the number of requests.
TEST_F(SubmissionTest, FrameSendsOnlyWithConsent) {
  const fs::path file = qmv::testing::MakeTestDir("submit-frame") / "survey.json";
  std::ofstream(file, std::ios::binary) << kDocument;
  const std::wstring path = file.wstring();
  struct Case {
    std::wstring commandLine;
    int expected;
    size_t requests;
  };
  // Code 2 is for a command line that cannot be used: consent missing, consent in the wrong case,
  // or --file without a path. A file that does not exist gives 1. The last case shows that the
  // order of the options does not matter.
  const Case cases[] = {
      {L"Gearcensus --submit --file \"" + path + L"\"", 2, 0},
      {L"Gearcensus --submit --Consent --file \"" + path + L"\"", 2, 0},
      {L"Gearcensus --submit --consent --file", 2, 0},
      {L"Gearcensus --submit --consent --file \"" + path + L".missing\"", 1, 0},
      {L"Gearcensus --consent --file \"" + path + L"\" --submit", 0, 1},
  };
  // No watchdog: its real-time limit would end the test process itself.
  gearcensus::FrameParts parts;
  parts.watchdogMs = INFINITE;
  for (const Case& c : cases) {
    fs::remove(good_.dir / "requests.jsonl");
    EXPECT_EQ(gearcensus::RunGearcensus(c.commandLine.c_str(), parts), c.expected);
    EXPECT_EQ(Requests(good_).size(), c.requests);
  }
  // Status codes reach the caller whole (a process exit status would keep
  // only the low byte).
  Reply(good_, 301, "", {{"Location", "https://survey.test/"}});
  // As a process exit status 1301 would shrink to 1301 - 5 x 256 = 21, so the code is checked on
  // the function's return value.
  EXPECT_EQ(gearcensus::RunGearcensus((L"Gearcensus --submit --consent --file \"" + path + L"\"").c_str(), parts),
            1301);
}

}  // namespace
