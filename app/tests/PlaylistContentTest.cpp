// What a name holds: schemes and extensions without the network, playlist
// files on disk, and answers of python3's HTTP server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlaylistContent.h"
#include "app/tests/TestStrings.h"
#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using qmv_app_test::Str;

std::vector<std::wstring> Strs(const std::vector<CString>& list) {
  std::vector<std::wstring> out;
  for (const CString& item : list) out.push_back(Str(item));
  return out;
}

// The layer's name of a host path: drive Z: is the root.
std::wstring LayerPath(const std::string& host) {
  std::wstring path = L"Z:" + qmv::platform::Utf8ToWide(host);
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

TEST(PlaylistContent, SchemesAndExtensionsDecideWithoutTheNetwork) {
  // Stands in for the check that a stream extractor handles an address. Find must be above 0, so
  // some scheme text has to come before the "://"; only the video.example case matches and becomes
  // "ytdl".
  SetStreamExtractionTest([](const CString& url) { return url.Find(L"://video.example/") > 0; });
  // ".invalid" hosts never resolve: any of these asking the network would
  // answer "" instead.
  const struct {
    const wchar_t* name;
    const wchar_t* type;
  } cases[] = {
      {L"  https://host.invalid/path/Movie.MP4?x=1#top  ", L"video"},
      {L"http://host.invalid/list.m3u8", L"audio/x-mpegurl"},
      {L"http://host.invalid/a.FLAC", L"audio"},
      {L"rtsp://host.invalid/x", L""},
      {L"PNM://host.invalid/x", L"audio/x-pn-realaudio"},
      {L"mms://host.invalid/x", L"video/x-ms-asf"},
      {L"https://video.example/watch?v=1", L"ytdl"},
      {L"", L""},
      {L"   ", L""},
      {L"C:\\a\\b.cue", L"application/x-cue-sheet"},
      {L"C:\\a\\b.QMVPL", L"application/x-qmv-playlist"},
      {L"C:\\a\\b.bdmv", L"application/x-bdmv-playlist"},
      {L"C:\\a\\b.swf", L"application/x-shockwave-flash"},
      {L"C:\\a\\b.unknown", L""},
      {L"C:\\a.mkv\\b", L""},
  };
  for (const auto& c : cases) {
    std::vector<CString> redirects;
    EXPECT_EQ(Str(DetectPlaylistContent(c.name, &redirects)), c.type) << Str(c.name);
    // The caller passes a list, yet even the playlist types stay without entries here, because
    // neither the .invalid hosts nor the absent files have a body to read.
    EXPECT_TRUE(redirects.empty()) << Str(c.name);
  }
  // The hook outlives this test, so it is taken out again before other tests ask for a type.
  SetStreamExtractionTest(nullptr);
}

TEST(PlaylistContent, PlaylistFilesOnDiskGiveTheirEntries) {
  const auto dir = qmv::testing::MakeTestDir("playlist-content");
  const std::wstring folder = LayerPath(dir.string());
  const std::wstring pls = folder + L"\\list.pls";
  {
    std::ofstream out(dir / "list.pls", std::ios::binary);
    // The third entry names the playlist itself in capitals. It must be recognised regardless of
    // case and dropped, or the playlist would lead back to itself.
    std::wstring upper = pls;
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    out << "\xEF\xBB\xBF[playlist]\r\nFile1=song.mp3\r\nFile2=C:\\abs\\x.mp3\r\nFile3="
        << qmv::platform::WideToUtf8(upper) << "\r\nTitle1=ignored\r\n";
  }
  std::vector<CString> redirects;
  EXPECT_EQ(Str(DetectPlaylistContent(pls.c_str(), &redirects)), L"audio/x-scpls");
  // The relative song.mp3 is joined to the playlist's folder, the absolute path stays as written,
  // and the self-reference and the Title1 line add nothing.
  EXPECT_EQ(Strs(redirects), (std::vector<std::wstring>{folder + L"\\song.mp3", L"C:\\abs\\x.mp3"}));

  const std::wstring asx = folder + L"\\list.asx";
  std::ofstream(dir / "list.asx", std::ios::binary)
      << "<asx>\n<ref href=\"http://a.example/one.wmv\"/>\nRef1=http://b.example/two.wmv\n</asx>\n";
  redirects.clear();
  EXPECT_EQ(Str(DetectPlaylistContent(asx.c_str(), &redirects)), L"video/x-ms-asf");
  // Two patterns run over an ASX text one after the other. The any-address pattern finds one.wmv
  // and two.wmv, then the Ref pattern finds two.wmv again; duplicates are kept.
  EXPECT_EQ(Strs(redirects), (std::vector<std::wstring>{L"http://a.example/one.wmv", L"http://b.example/two.wmv",
                                                        L"http://b.example/two.wmv"}));
  // Without a list nothing is read.
  EXPECT_EQ(Str(DetectPlaylistContent(asx.c_str())), L"video/x-ms-asf");
  redirects.clear();
  // The extension alone settles the type, so a file that cannot be opened still reports one and
  // merely leaves the list empty.
  EXPECT_EQ(Str(DetectPlaylistContent((folder + L"\\missing.pls").c_str(), &redirects)), L"audio/x-scpls");
  EXPECT_TRUE(redirects.empty());
}

// python3's HTTP server with fixed answers by path.
class ContentServer : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. It starts the server as a child process and
  // learns its port through a pipe: the script binds port 0, the system picks a free one, and the
  // script prints that number as its first line.
  static void SetUpTestSuite() {
    // Requests to the loopback address must not go through a proxy set in the environment. Both
    // spellings are set because programs differ in which one they read.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    static const char kScript[] = R"PY(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        port = self.server.server_address[1]
        me = 'http://127.0.0.1:%d' % port
        path = self.path.split('?')[0]
        routes = {
            '/noctype': (200, None, b'.RMF\x00\x00\x00\x12 Ref1=http://x.example/y'),
            '/missing': (404, 'text/html', b'gone'),
            '/page': (200, 'text/html; charset=utf-8', b'<html>Ref1=http://x.example/y</html>'),
            '/list.asx': (200, 'video/x-ms-asf', b'<asx><ref href="http://other.example/a.wmv"/>\nRef1=http://other.example/b.wmv\n<ref href="file:///etc/passwd"/></asx>'),
            '/plain.pls': (200, 'text/plain', b'[playlist]\nFile1=http://radio.example/live\nFile2=C:\\secret.txt\nFile3=\\\\server\\share\\x.mp3\nFile4=relative.mp3\n'),
            '/self.asx': (200, 'video/x-ms-asf', ('Ref1=http://other.example/c.wmv\n<ref href="%s/SELF.asx?q=2"/>' % me).encode()),
            '/agent': (200, 'text/x-agent', b''),
        }
        status, ctype, body = routes.get(path, (404, None, b''))
        if path == '/agent':
            ctype = 'text/x-' + self.headers.get('User-Agent', 'none').replace(' ', '_')
        self.send_response(status)
        if ctype:
            self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), H)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";
    int out[2];
    ASSERT_EQ(0, pipe(out));
    s_pid = fork();
    if (s_pid == 0) {
      // The child's standard output becomes the pipe, so the printed port reaches the parent.
      dup2(out[1], 1);
      close(out[0]);
      execlp("python3", "python3", "-c", kScript, static_cast<char*>(nullptr));
      // Reached only if python3 could not be started. _exit skips the exit handlers and buffered
      // output copied from the test process.
      _exit(127);
    }
    // The parent has to drop its own write end. Otherwise fgets below would wait forever when the
    // child ends without printing, instead of seeing the end of the pipe and returning null.
    close(out[1]);
    FILE* read = fdopen(out[0], "r");
    char line[32] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof(line), read));
    s_port = std::atoi(line);
    fclose(read);
    // atoi gives 0 for text that is not a number, so this also catches a first line that is no
    // port.
    ASSERT_GT(s_port, 0);
  }
  static void TearDownTestSuite() {
    // The pid is -1 before the fork and after a failed one, and kill with -1 would signal every
    // process this user may reach. The wait afterwards collects the child so that it does not stay
    // behind as a zombie.
    if (s_pid > 0) {
      kill(s_pid, SIGTERM);
      waitpid(s_pid, nullptr, 0);
    }
  }
  static std::wstring Url(const wchar_t* path) { return L"http://127.0.0.1:" + std::to_wstring(s_port) + path; }
  static pid_t s_pid;
  static int s_port;
};
// Static because the test framework builds a new fixture object for each test while the server is
// shared by the whole suite.
pid_t ContentServer::s_pid = -1;
int ContentServer::s_port = 0;

TEST_F(ContentServer, TheServersAnswerDecides) {
  const struct {
    const wchar_t* path;
    const wchar_t* type;
    std::vector<std::wstring> redirects;
  } cases[] = {
      // No Content-Type and a RealMedia head: a stream, nothing to follow.
      {L"/noctype", L"audio/x-pn-realaudio", {}},
      {L"/missing", L"", {}},
      {L"/page", L"text/html; charset=utf-8", {}},
      // The file:// address the body names is not followed.
      {L"/list.asx",
       L"video/x-ms-asf",
       {L"http://other.example/a.wmv", L"http://other.example/b.wmv", L"http://other.example/b.wmv"}},
      // Guessed from the extension; only the network address is kept.
      {L"/plain.pls?session=1", L"audio/x-scpls", {L"http://radio.example/live"}},
      // An address back at the source ends what its pattern found.
      {L"/self.asx", L"video/x-ms-asf", {L"http://other.example/c.wmv"}},
      {L"/agent", L"text/x-QMV-SENQ", {}},
  };
  for (const auto& c : cases) {
    std::vector<CString> redirects;
    // The 404 answer gives an empty type although it carries text/html. The server echoes the
    // User-Agent header in the type of /agent, so that case checks which name the request sends.
    EXPECT_EQ(Str(DetectPlaylistContent(Url(c.path).c_str(), &redirects)), c.type) << Str(c.path);
    // For /plain.pls the drive path, the network share and the relative name are all dropped: a
    // playlist from the web may lead only to network addresses, unlike one on disk.
    EXPECT_EQ(Strs(redirects), c.redirects) << Str(c.path);
  }
  // Without a redirect list the playlist body is not read.
  EXPECT_EQ(Str(DetectPlaylistContent(Url(L"/list.asx").c_str())), L"video/x-ms-asf");
}

TEST(PlaylistContent, UrlsSplitIntoSchemeHostAndPath) {
  // User name, password, port, query and fragment are left out of the parts, while the brackets of
  // an IPv6 host stay. A drive letter comes out as the scheme "C" with no host, a colon after a
  // slash starts no scheme, and a line break in the fragment leaves all parts empty.
  const struct {
    const wchar_t* url;
    const wchar_t* scheme;
    const wchar_t* host;
    const wchar_t* path;
  } cases[] = {{L"http://user:pw@Host.example:8080/a/b.asx?x=1#f", L"http", L"Host.example", L"/a/b.asx"},
               {L"https://[::1]:443/x", L"https", L"[::1]", L"/x"},
               {L"mms://host", L"mms", L"host", L""},
               {L"C:\\dir\\a.mkv", L"C", L"", L"\\dir\\a.mkv"},
               {L"/a:b/c?q=1", L"", L"", L"/a:b/c"},
               {L"http://host/p#frag\nment", L"", L"", L""}};
  for (const auto& c : cases) {
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(Str(parts.scheme), c.scheme);
    EXPECT_EQ(Str(parts.host), c.host);
    EXPECT_EQ(Str(parts.path), c.path);
  }
}

TEST(PlaylistContent, EntriesAreFoundInTheirShapes) {
  const struct {
    EntryPattern pattern;
    const wchar_t* text;
    std::vector<std::wstring> entries;
  } cases[] = {
      {EntryPattern::kAnyUrl, L"<ref href=\"HTTP://a.example/x.wmv\"/>\n1mms://b/y>z ://none",
       {L"HTTP://a.example/x.wmv", L"mms://b/y"}},
      {EntryPattern::kRefUrl, L"ref1 = \"http://a/1\"\nREF22=mms://b/2 tail\nRef=http://c\nRef3=nourl",
       {L"http://a/1", L"mms://b/2 tail"}},
      {EntryPattern::kFileEntry, L"[playlist]\nFile1=song.mp3\r\nfile2 =\n  \"C:\\x.mp3\"\nFile3=\nFileX=y",
       // Spaces after "=" include line breaks: an empty value takes the next line.
       {L"song.mp3", L"C:\\x.mp3", L"FileX=y"}},
      {EntryPattern::kRtspUrl, L"rtsp://\nRTSP://a/b c\nhttp://d", {L"RTSP://a/b c"}},
      {EntryPattern::kHttpUrl, L"xhttp://a/b\nhttp://\n", {L"http://a/b"}},
  };
  for (const auto& c : cases) {
    // Adds the searched text to a failure message, which otherwise would not tell the cases apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Strs(FindEntries(c.text, c.pattern)), c.entries);
  }
}

// Entries and addresses far longer than any real one, as a hostile server or
// file may send: found whole, without exhausting the stack.
TEST(PlaylistContent, VeryLongEntriesAndAddressesAreReadWhole) {
  const std::wstring longPath(60000, L'a');
  const std::wstring longUrl = L"http://host.example/" + std::wstring(30000, L'p') + L"?q#f";
  const UrlParts parts = SplitUrl(longUrl.c_str());
  EXPECT_EQ(Str(parts.scheme), L"http");
  EXPECT_EQ(Str(parts.host), L"host.example");
  // One slash and 30000 letters; the query and the fragment do not count.
  EXPECT_EQ(Str(parts.path).size(), 30001u);

  EXPECT_EQ(Strs(FindEntries(L"File1=" + longPath + L"\n", EntryPattern::kFileEntry)),
            std::vector<std::wstring>{longPath});

  const auto dir = qmv::testing::MakeTestDir("playlist-long");
  std::ofstream(dir / "long.pls", std::ios::binary) << "[playlist]\nFile1=http://" << std::string(60000, 'a') << "\n";
  std::vector<CString> redirects;
  EXPECT_EQ(Str(DetectPlaylistContent(LayerPath((dir / "long.pls").string()).c_str(), &redirects)),
            L"audio/x-scpls");
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(redirects[0].GetLength(), 60007);

  // A web answer of one long line: each pattern of an ASX answer finds it.
  const std::wstring body = L"Ref1=http://other.example/" + std::wstring(20000, L'b');
  redirects.clear();
  // The source is on another host than the entry, so the entry is not taken for an address back at
  // the source, and each of the two patterns adds it once.
  EXPECT_TRUE(ExtractRedirectsFromBody(SplitUrl(L"http://source.example/list.asx"), body.c_str(), redirects,
                                       {EntryPattern::kAnyUrl, EntryPattern::kRefUrl}));
  ASSERT_EQ(redirects.size(), 2u);
  // Skips the 5 characters of "Ref1=", leaving the address alone.
  EXPECT_EQ(Str(redirects[0]), body.substr(5));
  EXPECT_EQ(Str(redirects[1]), body.substr(5));
}

}  // namespace
