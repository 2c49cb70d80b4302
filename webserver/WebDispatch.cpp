// What answers a request: who may ask, a script, a page handler, a web-root
// file or a built-in resource; the placeholders of text answers, compression
// and the content headers.
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/PathUtils.h"
#include "platform/fs/pathmap.h"
#include "platform/mfc/afxwin.h"
#include "platform/resources/resourceapi.h"
#include "platform/shell/shlwapi.h"
#include "webserver/WebServer.h"
#include "webserver/WebText.h"

// The three tables are shared by all servers and are empty until RegisterTables has run; OnRequest
// reads them without a lock. Keys here are whole request paths, matched exactly, case included.
std::unordered_map<std::string, PageHandler> CWebServer::PageHandlers;
// Request paths to resource ids. The table does not hold the resource type; OnRequest tries
// "FILE", then "PNG".
std::unordered_map<std::string, unsigned> CWebServer::BuiltInResources;
// Keys are lower-case extensions with their dot, the form OnRequest brings the request's extension
// into.
std::unordered_map<std::string, std::string> CWebServer::MimeTypes;

namespace {

// Stands beside the shared tables rather than in a server object, so a second server does not
// rebuild them while the first one reads them.
std::once_flag g_tablesOnce;

// Collects six bits per character and emits a byte as soon as eight are there. "SGk=" gives the
// values 18, 6 and 36: after the second character "H" comes out with 4 bits left, after the third
// "i" with 2 left, and "=" ends the loop. A character outside the alphabet makes the whole result
// empty, which Refuse treats as a failed login.
std::string DecodeBase64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') break;
    else return {};
    // At most 12 bits are still unused here, so what the shift pushes out at the top of the buffer
    // has already been written.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// An empty address does not match, so a peer whose address is unknown counts as remote and needs
// the password.
bool IsLoopbackAddress(const std::string& address) { return address.rfind("127.", 0) == 0; }

// The host part of a Host header ("name", "name:port", "[v6]:port").
std::string HostName(std::string value) {
  // Brackets are handled before the colon is searched, because an IPv6 address has colons of its
  // own: "[::1]:8080" gives "[::1]" and "LocalHost:8080" gives "localhost". A bracket left open
  // returns the whole value, which matches none of the names Refuse accepts.
  value = LowerA(TrimA(value));
  if (!value.empty() && value[0] == '[') {
    const size_t close = value.find(']');
    return close == std::string::npos ? value : value.substr(0, close + 1);
  }
  const size_t colon = value.find(':');
  return colon == std::string::npos ? value : value.substr(0, colon);
}

// An empty file is a success with empty data, so LoadPage serves it as it is and does not turn to
// the built-in page.
bool ReadWholeFile(const std::wstring& windowsPath, std::string& data) {
  const std::string posix = qmv::platform::WindowsPathToPosix(windowsPath);
  if (posix.empty()) return false;
  std::ifstream in(posix, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Name and value both come from the peer and are escaped; the kind is a literal from this file.
std::string HtmlDumpLine(const char* kind, const std::string& name, const std::wstring& value) {
  return std::string(kind) + "[" + HtmlEscape(name) + "] = " + HtmlEscape(value) + "\r\n";
}

}  // namespace

// Has to run before the first request is answered, or no path finds a handler. Further calls do
// nothing, and a call made at the same time waits until the tables are full.
void CWebServer::RegisterTables() {
  std::call_once(g_tablesOnce, [] {
    PageHandlers = {
        {"/", &CWebClientSocket::ServeIndex},
        {"/index.html", &CWebClientSocket::ServeIndex},
        {"/info.html", &CWebClientSocket::ServeInfo},
        {"/command.html", &CWebClientSocket::ServeCommand},
        {"/controls.html", &CWebClientSocket::ServeControls},
        {"/variables.html", &CWebClientSocket::ServeVariables},
        {"/status.html", &CWebClientSocket::ServeStatus},
        {"/browser.html", &CWebClientSocket::ServeBrowser},
        {"/browse.json", &CWebClientSocket::ServeBrowseJson},
        {"/status.json", &CWebClientSocket::ServeStatusJson},
        {"/playlist.json", &CWebClientSocket::ServePlaylistJson},
        {"/commands.json", &CWebClientSocket::ServeCommandsJson},
        {"/404.html", &CWebClientSocket::Serve404},
        {"/player.html", &CWebClientSocket::ServePlayer},
        {"/remote.html", &CWebClientSocket::ServeRemote},
        {"/snapshot.jpg", &CWebClientSocket::ServeSnapshot},
        {"/viewres.html", &CWebClientSocket::ServeResource},
        {"/img/buttons.svg", &CWebClientSocket::ServeButtonsImage},
        {"/dvb/channels.json", &CWebClientSocket::ServeDvbChannels},
        {"/dvb/setchannel", &CWebClientSocket::ServeDvbSetChannel},
    };
    BuiltInResources = {{"/default.css", 506}, {"/favicon.ico", 539}, {"/javascript.js", 538}};
    static const char* const kImages[] = {
        "vbg.png",          "vbs.png",           "slidergrip.png",         "1pix.png",
        "sliderback.png",   "headericon.png",    "headerback.png",         "headerclose.png",
        "leftside.png",     "rightside.png",     "bottomside.png",         "leftbottomside.png",
        "rightbottomside.png", "seekbarleft.png", "seekbarmid.png",        "seekbarright.png",
        "seekbargrip.png",  "controlback.png",   "controlbuttonplay.png",  "controlbuttonpause.png",
        "controlbuttonstop.png", "controlbuttonskipback.png", "controlbuttondecrate.png",
        "controlbuttonincrate.png", "controlbuttonskipforward.png", "controlbuttonstep.png",
        "controlvolumeon.png", "controlvolumeoff.png", "controlvolumebar.png", "controlvolumegrip.png"};
    // Ids follow the order of the names: "vbg.png" is 507, "vbs.png" 508, and so on to
    // "controlvolumegrip.png" at 536. Inserting or moving a name shifts the ids after it, so the
    // resources must change with it. 538 and 539 already belong to the script and the icon above.
    unsigned id = 507;
    for (const char* name : kImages) BuiltInResources[std::string("/img/") + name] = id++;
    // An extension that is not here becomes "none" in OnRequest. The type also decides whether
    // placeholders are filled: HTML, CSS and JavaScript get them, the others go out as stored.
    MimeTypes = {{".bmp", "image/bmp"},        {".css", "text/css"},         {".gif", "image/gif"},
                 {".htm", "text/html"},        {".html", "text/html"},       {".jpeg", "image/jpeg"},
                 {".jpg", "image/jpeg"},       {".js", "text/javascript"},   {".json", "text/plain"},
                 {".png", "image/png"},        {".svg", "image/svg+xml"},    {".txt", "text/plain"},
                 {".ico", "image/x-icon"}};
  });
}

// Clears the data first, so a failure leaves it empty and the caller can try another type with the
// same string. A resource of size zero counts as a failure. The bytes are copied, so the caller
// owns them.
bool CWebServer::LoadResourceBytes(unsigned id, std::string& data, LPCWSTR type) {
  data.clear();
  const HINSTANCE module = AfxGetResourceHandle();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  const DWORD size = SizeofResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return false;
  data.assign(static_cast<const char*>(bytes), size);
  return true;
}

// The path goes in as the request's path and comes out as a Windows file path, but just on
// success; after a failure it is unchanged. The redirect is set when a folder was asked for, and
// RunCgi then uses it as the script's name.
bool CWebServer::ToLocalPath(std::wstring& path, std::wstring& redirect) {
  if (path.empty() || m_webroot.empty() || !PathIsDirectoryW(m_webroot.c_str())) return false;
  std::wstring relative = path;
  for (wchar_t& c : relative)
    if (c == L'/') c = L'\\';
  while (!relative.empty() && relative[0] == L'\\') relative.erase(0, 1);
  std::wstring local;
  // The leading slashes are gone by now, so the request is joined below the web root. Any ".." is
  // resolved here, before the check further down, which therefore judges the place the path really
  // ends at.
  if (!qmv::platform::GetFullWindowsPath(m_webroot + L"\\" + relative, local)) return false;
  if (PathIsDirectoryW(local.c_str())) {
    while (local.size() > 3 && local.back() == L'\\') local.pop_back();
    bool found = false;
    // Index names are tried in the order of the setting and the first existing file wins. For
    // "/docs" and "index.html" the redirect is "/docs/index.html"; "/docs/" gives the same,
    // without a second slash.
    for (const std::wstring& name : SplitTextW(Settings().defIndex, L';')) {
      if (name.empty()) continue;
      const std::wstring candidate = local + L"\\" + name;
      if (PathFileExistsW(candidate.c_str()) && !PathIsDirectoryW(candidate.c_str())) {
        local = candidate;
        redirect = path + (path.empty() || path.back() != L'/' ? L"/" : L"") + name;
        found = true;
        break;
      }
    }
    // A folder without an index file is not listed; it counts as not found in the web root.
    if (!found) return false;
  }
  // Inside the web root by its text and once its links are followed.
  if (!PathFileExistsW(local.c_str()) || PathIsDirectoryW(local.c_str()) ||
      !IsPathInsideFolder(CString(local.c_str()), CString(m_webroot.c_str())))
    return false;
  path = local;
  return true;
}

// Files in the web root take precedence, so a user can replace a built-in page by putting a file
// at the same path. ToLocalPath rewrites its argument, hence the copy.
bool CWebServer::LoadPage(unsigned resourceId, std::string& body, const std::wstring& path) {
  std::wstring local = path, redirect;
  if (ToLocalPath(local, redirect) && ReadWholeFile(local, body)) return true;
  return LoadResourceBytes(resourceId, body, RT_HTML);
}

// True means the header already holds the final answer and the request must go no further. A
// remote peer has to give the password and a local one has to use a local host name; the checks on
// the request's origin then apply to both. OnRequest calls this before any script or handler runs.
bool CWebClientSocket::Refuse(std::string& header, std::string& body) {
  const CWebServerSettings settings = m_server->Settings();
  // The names passed in are lower case, as the keys of the map are. The pointer leads into the
  // map, or is null when the header is missing.
  auto headerValue = [&](const char* name) -> const std::string* {
    auto it = m_hdrlines.find(name);
    return it == m_hdrlines.end() ? nullptr : &it->second;
  };
  if (!IsLoopbackAddress(m_remoteAddress)) {
    // No password set means no remote access, not open access. The answer is 403 rather than 401,
    // since no password the user could type would help.
    if (settings.secret.empty()) {
      header = "HTTP/1.0 403 Forbidden\r\n";
      return true;
    }
    const std::string* authorization = headerValue("authorization");
    bool granted = false;
    if (authorization) {
      const std::string value = TrimA(*authorization);
      // A value shorter than six characters fails this comparison, so the substr(6) below cannot
      // start past the end.
      if (LowerA(value.substr(0, 6)) == "basic ") {
        const std::string credentials = DecodeBase64(TrimA(value.substr(6)));
        const size_t colon = credentials.find(':');
        // The user name is ignored. The password is everything after the first colon and may hold
        // colons itself: "user:a:b" is checked as "a:b".
        if (colon != std::string::npos)
          granted = ConstantTimeEquals(credentials.substr(colon + 1), ToUtf8(settings.secret));
      }
    }
    if (!granted) {
      // The WWW-Authenticate line is what makes a browser ask for the password and send the
      // request again with it.
      header = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"QMV-SENQ\"\r\n";
      return true;
    }
  } else if (const std::string* host = headerValue("host")) {
    // A page of another site whose name was pointed at this machine must not
    // reach the player under that name.
    const std::string name = HostName(*host);
    if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") {
      header = "HTTP/1.0 403 Forbidden\r\n";
      return true;
    }
  }
  // Browsers say where a request comes from: another site may send the user
  // here, but not fetch, embed or post from its own page.
  const std::string* site = headerValue("sec-fetch-site");
  const std::string* mode = headerValue("sec-fetch-mode");
  // Clients that do not send this header skip the check.
  if (site) {
    const std::string from = LowerA(TrimA(*site));
    // A form posted from another site also arrives with the mode "navigate", so the method has to
    // be tested as well; otherwise such a post would pass as a followed link.
    const bool navigation = mode && LowerA(TrimA(*mode)) == "navigate" && m_cmd != "POST";
    if ((from == "cross-site" || from == "same-site") && !navigation) {
      header = "HTTP/1.0 403 Forbidden\r\n";
      return true;
    }
  }
  if (const std::string* origin = headerValue("origin"); origin && m_cmd == "POST") {
    const std::string* host = headerValue("host");
    const std::string value = LowerA(TrimA(*origin));
    if (!host || (value != "http://" + LowerA(TrimA(*host)) && value != "null")) {
      header = "HTTP/1.0 403 Forbidden\r\n";
      return true;
    }
  }
  body.clear();
  return false;
}

// Handlers ask this before they change anything, as ServeBrowser does before it opens a file. The
// token must be in the posted form, not in the query, so following a link cannot cause a change.
// Pages receive it through the "[token]" placeholder in OnRequest.
bool CWebClientSocket::IsChangeAllowed() const {
  if (m_cmd != "POST") return false;
  auto it = m_post.find("token");
  return it != m_post.end() && ConstantTimeEquals(ToUtf8(it->second), m_server->Token());
}

// Tries the sources in a fixed order: script, page handler, web root, built-in resource. Found
// content then passes through placeholders, compression and the content headers. Refusals, failed
// scripts, redirects and missing pages return early, without the content headers added at the end.
void CWebServer::OnRequest(CWebClientSocket* pClient, std::string& header, std::string& body) {
  const CWebServerSettings settings = Settings();
  const std::wstring widePath = ByteStringToWide(pClient->m_path);
  std::string ext;
  {
    const wchar_t* extension = PathFindExtensionW(widePath.c_str());
    // Lower case, so "/img/VBG.PNG" gets the type of ".png" and is also kept out of compression
    // below.
    ext = LowerA(WideToByteString(extension ? extension : L""));
  }
  std::string mime;
  // Paths such as "/" and "/dvb/setchannel" have no extension and start as HTML. This is just a
  // first value: a handler or a script can replace it.
  if (ext.empty()) {
    mime = "text/html";
  } else {
    auto it = MimeTypes.find(ext);
    mime = it == MimeTypes.end() ? "none" : it->second;
  }
  header = "HTTP/1.0 200 OK\r\n";
  body.clear();
  if (pClient->Refuse(header, body)) return;

  bool fromScript = false;
  if (!m_webroot.empty() && PathIsDirectoryW(m_webroot.c_str())) {
    std::string scriptHeader, statusLine;
    // False means the path is no script with a known interpreter, and the search goes on below.
    // True with a status line means the script failed: that line becomes the answer, and any
    // output is dropped.
    if (RunCgi(pClient, scriptHeader, body, mime, statusLine)) {
      fromScript = true;
      if (!statusLine.empty()) {
        header = statusLine;
        body.clear();
        return;
      }
      // Scripts may end lines with either form; each kept line gets "\r\n" again below.
      ReplaceAll(scriptHeader, "\r\n", "\n");
      std::string kept;
      for (const std::string& line : SplitTextNonEmptyA(scriptHeader, '\n')) {
        if (line.empty()) continue;
        const auto parts = SplitTextA(line, ':', 2);
        if (parts.size() == 2) {
          const std::string name = LowerA(TrimA(parts[0]));
          // The type moves into mime so that it is written once, at the end. The script's length
          // is dropped because compression can change the size; the real one is computed from the
          // finished body.
          if (name == "content-type") {
            mime = TrimA(parts[1]);
            continue;
          }
          if (name == "content-length") continue;
        }
        kept += line + "\r\n";
      }
      header += kept;
    }
  }

  // A script's output skips this whole block, so its text keeps any placeholder it contains.
  // Compression and the content headers below still apply to it.
  if (!fromScript) {
    bool answered = false;
    auto handler = PageHandlers.find(pClient->m_path);
    // A handler that returns false has not answered, and the path is then looked up as a file or
    // resource.
    if (handler != PageHandlers.end() && (pClient->*(handler->second))(header, body, mime)) {
      answered = true;
      if (mime.empty()) mime = "text/html";
      const std::wstring* redir = nullptr;
      // The query wins over the form. The redirect comes after the handler has run, so a command
      // takes effect first and the browser then moves on to the page it named.
      auto g = pClient->m_get.find("redir");
      if (g != pClient->m_get.end()) {
        redir = &g->second;
      } else {
        auto p = pClient->m_post.find("redir");
        if (p != pClient->m_post.end()) redir = &p->second;
      }
      if (redir) {
        // Only a path of this server, never a line break: the value cannot
        // send the browser elsewhere or add header lines.
        std::string target = SafeRedirectTarget(ToUtf8(*redir));
        // An empty target means the value was not accepted; the browser goes to the start page
        // instead.
        if (target.empty()) target = "/";
        header = "HTTP/1.0 302 Found\r\nLocation: " + target + "\r\n";
        return;
      }
    }
    if (!answered) {
      std::string redirectIgnored;
      // The web root comes before the resources, so a "default.css" placed there replaces the
      // built-in one.
      if (!m_webroot.empty() && LoadPage(0, body, FromUtf8(pClient->m_path))) {
      } else {
        auto resource = BuiltInResources.find(pClient->m_path);
        if (resource != BuiltInResources.end() && (LoadResourceBytes(resource->second, body, L"FILE") ||
                                                   LoadResourceBytes(resource->second, body, L"PNG"))) {
          if (mime.empty()) mime = "application/octet-stream";
        } else {
          // A missing page sends the browser to "/404.html", which has its own handler. An image,
          // style sheet or script gets a plain 404, since a page in its place would be of no use.
          header = mime == "text/html" ? "HTTP/1.0 301 Moved Permanently\r\nLocation: /404.html\r\n"
                                       : "HTTP/1.0 404 Not Found\r\n";
          body.clear();
          return;
        }
      }
    }
    // Other types, images above all, must go out byte for byte.
    if (mime == "text/html" || mime == "text/javascript" || mime == "text/css") {
      if (mime == "text/html") {
        header += kNoCacheHeaders;
        std::string debug;
        if (settings.printDebugInfo) {
          debug = "<br><hr><pre>\r\n";
          // Every value is escaped: header values come straight from the peer.
          for (auto& [name, value] : pClient->m_hdrlines)
            debug += "HEADER[" + HtmlEscape(name) + "] = " + HtmlEscape(std::string_view(value)) + "\r\n";
          debug += "cmd: " + HtmlEscape(pClient->m_cmd) + "\r\npath: " + HtmlEscape(pClient->m_path) +
                   "\r\nver: " + HtmlEscape(pClient->m_ver) + "\r\n";
          for (auto& [name, value] : pClient->m_get) debug += HtmlDumpLine("GET", name, value);
          for (auto& [name, value] : pClient->m_post) debug += HtmlDumpLine("POST", name, value);
          for (auto& [name, value] : pClient->m_cookie) debug += HtmlDumpLine("COOKIE", name, value);
          for (auto& [name, value] : pClient->m_request) debug += HtmlDumpLine("REQUEST", name, value);
          debug += "</pre>";
        }
        // Runs with the debug output off as well, when it removes the placeholder from the page.
        ReplaceAll(body, "[debug]", debug);
      }
      ReplaceAll(body, "[browserpath]", "/browser.html");
      ReplaceAll(body, "[commandpath]", "/command.html");
      ReplaceAll(body, "[controlspath]", "/controls.html");
      ReplaceAll(body, "[indexpath]", "/index.html");
      // This also completes the links ServeBrowser wrote: "[path]?path=" becomes
      // "/browser.html?path=".
      ReplaceAll(body, "[path]", HtmlEscape(pClient->m_path));
      ReplaceAll(body, "[setposcommand]", "-1");
      ReplaceAll(body, "[setvolumecommand]", "-2");
      ReplaceAll(body, "[wmcname]", "wm_command");
      // The token that changes need; only pages of this origin can read it.
      ReplaceAll(body, "[token]", m_token);
    }
  }

  // Compression.
  if (settings.useCompression && !body.empty() && header.find("Content-Encoding:") == std::string::npos &&
      ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif" && ext != ".ico") {
    auto accept = pClient->m_hdrlines.find("accept-encoding");
    bool gzip = false;
    if (accept != pClient->m_hdrlines.end())
      for (const std::string& item : SplitTextNonEmptyA(LowerA(accept->second), ','))
        if (item == "gzip") gzip = true;
    if (gzip) {
      z_stream stream{};
      // 31 is zlib's largest window, 15, plus 16, which asks for a gzip wrapper instead of the
      // zlib one. "Content-Encoding: gzip" below depends on it.
      if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
        // The output gets no more room than the input. A body that would grow does not reach
        // Z_STREAM_END and stays as it was: 10 bytes cannot fit, as gzip's own header and trailer
        // take 18.
        std::string packed(body.size(), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(body.data());
        stream.avail_in = static_cast<uInt>(body.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = static_cast<uInt>(packed.size());
        const int result = deflate(&stream, Z_FINISH);
        if (result == Z_STREAM_END && stream.avail_in == 0) {
          // The buffer is cut to the bytes really written, as the rest is still zeros. Body and
          // header change together here, so an uncompressed body is not announced as gzip.
          packed.resize(stream.total_out);
          body.swap(packed);
          header += "Content-Encoding: gzip\r\n";
        }
        // Needed after each successful deflateInit2, whether or not the result was used, or the
        // stream's memory leaks.
        deflateEnd(&stream);
      }
    }
  }
  // A type a script gave cannot carry a line break into the header.
  if (mime.find_first_of("\r\n") != std::string::npos) mime = "none";
  // Must stay after the placeholders and the compression: the length is that of the body as it is
  // sent.
  header += "Content-Type: " + mime + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
}
