// The server's life cycle, its thread and its connections: accepting, reading
// and parsing a request, answering it until every byte is sent, closing.
#include "webserver/WebServer.h"

#include <cstdlib>
#include <random>

#include "platform/fs/pathmap.h"
#include "platform/shell/shlwapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "webserver/WebText.h"

namespace {

std::string RandomHex(size_t bytes) {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xFF;
    out += kHex[value >> 4];
    out += kHex[value & 15];
  }
  return out;
}

std::string Narrow(const CString& text) { return WideToByteString(std::wstring(text.GetString())); }

// The web root the settings name: relative to the program's folder unless it
// is a drive or network path; empty unless it is an existing folder.
std::wstring ResolveWebRoot(const CWebServerSettings& settings) {
  std::wstring value = settings.webRoot;
  for (wchar_t& c : value)
    if (c == L'/') c = L'\\';
  value = TrimW(value);
  if (value.empty()) return {};
  std::wstring path = value;
  if (value.find(L":\\") == std::wstring::npos && value.find(L"\\\\") == std::wstring::npos) {
    std::wstring base = settings.programFolder;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    path = base + value;
  }
  std::wstring full;
  if (!qmv::platform::GetFullWindowsPath(path, full)) return {};
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (!PathIsDirectoryW(full.c_str())) return {};
  return full;
}

}  // namespace

const char kNoCacheHeaders[] =
    "Expires: Thu, 19 Nov 1981 08:52:00 GMT\r\n"
    "Cache-Control: no-store, no-cache, must-revalidate, post-check=0, pre-check=0\r\n"
    "Pragma: no-cache\r\n";

// ---------------------------------------------------------------------------
// CWebServer

CWebServer::CWebServer(IWebPlayer* player, int port, const CWebServerSettings& settings)
    : m_player(player), m_port(port), m_settings(settings) {
  RegisterTables();
  m_webroot = ResolveWebRoot(settings);
  for (const std::wstring& item : SplitTextW(settings.cgi, L';')) {
    const size_t eq = item.find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring ext = TrimW(item.substr(0, eq)), interpreter = TrimW(item.substr(eq + 1));
    if (!ext.empty() && !interpreter.empty()) CgiInterpreters[ext] = interpreter;
  }
  m_token = RandomHex(16);
  std::promise<void> ready;
  std::future<void> listening = ready.get_future();
  m_thread = std::thread(&CWebServer::ThreadProc, this, &ready);
  // The listener is set up (or has failed) before the creator goes on, so the
  // port is known and a first connection is never refused.
  listening.wait();
}

CWebServer::~CWebServer() {
  if (m_thread.joinable()) {
    // The loop ends on the quit message whatever it was doing: requests are
    // answered within the loop's own turns, never by waiting on the peer.
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
  }
}

void CWebServer::UpdateSettings(const CWebServerSettings& settings) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings = settings;
}

CWebServerSettings CWebServer::Settings() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  return m_settings;
}

void CWebServer::ThreadProc(std::promise<void>* ready) {
  m_threadId = GetCurrentThreadId();
  SetThreadName(m_threadId, "WebServer Thread");
  MSG msg;
  // Makes the thread's queue, so the quit message can never be lost.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  AfxSocketInit();
  {
    CWebServerSocket listener(this);
    const bool loopbackOnly = Settings().localhostOnly;
    // Opened to the network only when the user asked for it.
    if (listener.Create(static_cast<UINT>(m_port), SOCK_STREAM, CAsyncSocket::kAllEvents,
                        loopbackOnly ? L"127.0.0.1" : nullptr) &&
        listener.Listen(64)) {
      CString address;
      UINT port = 0;
      if (listener.GetSockName(address, port)) m_boundPort = static_cast<int>(port);
    } else {
      listener.m_server = nullptr;
    }
    ready->set_value();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    m_clients.clear();
    listener.Close();
  }
}

void CWebServerSocket::OnAccept(int nErrorCode) {
  if (nErrorCode == 0 && m_server) m_server->OnAccept(this);
}

void CWebServer::OnAccept(CAsyncSocket* pServer) {
  auto client = std::make_unique<CWebClientSocket>(this, m_player);
  if (!pServer->Accept(*client)) return;
  CString address;
  UINT port = 0;
  if (client->GetPeerName(address, port)) {
    client->m_remoteAddress = Narrow(address);
    client->m_remotePort = port;
  }
  if (client->GetSockName(address, port)) {
    client->m_localAddress = Narrow(address);
    client->m_localPort = port;
  }
  if (Settings().localhostOnly && client->m_remoteAddress != "127.0.0.1") return;
  // A flood of idle connections must not exhaust the thread's descriptors.
  if (m_clients.size() >= kMaxConnections) return;
  m_clients.push_back(std::move(client));
}

void CWebServer::OnClose(CWebClientSocket* pClient) {
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->get() == pClient) {
      m_clients.erase(it);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// CWebClientSocket

CWebClientSocket::CWebClientSocket(CWebServer* server, IWebPlayer* player) : m_server(server), m_player(player) {
  m_buff.reserve(2048);
}

CWebClientSocket::~CWebClientSocket() = default;

bool CWebClientSocket::SetCookie(const std::string& name, const std::wstring& value, const std::wstring& path,
                                 const std::wstring& domain, bool httpOnly) {
  if (name.empty()) return false;
  if (value.empty()) {
    m_cookie.erase(name);
    return true;
  }
  m_cookie[name] = value;
  m_cookieattribs[name] = CookieAttributes{path, domain, httpOnly};
  return true;
}

void CWebClientSocket::OnReceive(int nErrorCode) {
  if (nErrorCode != 0 || m_parseState == 2) return;
  char piece[16384];
  const int n = Receive(piece, sizeof piece);
  if (n < 1) return;
  if (!Feed(piece, static_cast<size_t>(n))) {
    m_server->OnClose(this);
    return;
  }
  if (m_parseState == 2) HandleRequest();
}

bool CWebClientSocket::Feed(const char* data, size_t size) {
  if (m_parseState == 2) return true;
  m_buff.insert(m_buff.end(), data, data + size);
  m_buffLen = m_buff.size();
  if (m_parseState == 0) {
    const std::string_view held(m_buff.data(), m_buffLen);
    // The marker may have been split over two reads.
    const size_t from = m_searchFrom >= 3 ? m_searchFrom - 3 : 0;
    const size_t end = held.find("\r\n\r\n", from);
    if (end == std::string_view::npos) {
      m_searchFrom = m_buffLen;
      return m_buffLen <= CWebServer::kMaxHeader;
    }
    if (end > CWebServer::kMaxHeader) return false;
    ParseHeaders(m_buff.data(), end + 2);
    if (m_dataLen > CWebServer::kMaxBody) return false;
    m_buff.erase(m_buff.begin(), m_buff.begin() + static_cast<std::ptrdiff_t>(end + 4));
    m_buffLen = m_buff.size();
    if (m_buffLen > 0 && m_buffLen >= m_dataLen) ParsePostBody();
    return true;
  }
  if (m_buffLen >= m_dataLen) ParsePostBody();
  return true;
}

void CWebClientSocket::ParseHeaders(const char* text, size_t length) {
  const std::string_view header(text, length);
  const size_t lineEnd = header.find("\r\n");
  const std::string_view requestLine = header.substr(0, lineEnd);
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  bool controls = false;
  for (unsigned char c : requestLine) controls = controls || c < 0x20 || c == 0x7F;
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 || controls) {
    // Not a request line: answered as a bad request without reading further.
    m_cmd.clear();
  } else {
    m_cmd = requestLine.substr(0, sp1);
    for (char& c : m_cmd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m_path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    m_ver = requestLine.substr(sp2 + 1);
    for (char& c : m_ver) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  size_t at = lineEnd == std::string_view::npos ? header.size() : lineEnd + 2;
  while (at < header.size()) {
    size_t next = header.find("\r\n", at);
    if (next == std::string_view::npos) next = header.size();
    const std::string_view line = header.substr(at, next - at);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      m_hdrlines[LowerA(std::string(line.substr(0, colon)))] = std::string(line.substr(colon + 1));
    at = next + 2;
  }
  m_dataLen = 0;
  if (m_cmd == "POST") {
    auto it = m_hdrlines.find("content-length");
    if (it != m_hdrlines.end()) {
      const char* p = it->second.c_str();
      char* endp = nullptr;
      const long long value = std::strtoll(p, &endp, 10);
      // A negative or unreadable length counts as none; one too large is
      // refused by the caller.
      if (value > 0) m_dataLen = static_cast<size_t>(value);
    }
  }
  m_parseState = m_dataLen >= 1 ? 1 : 2;
}

void CWebClientSocket::ParsePostBody() {
  m_data.assign(m_buff.data(), m_buffLen);
  std::string_view rest(m_data);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) break;
    m_post[LowerA(std::string(pair.substr(0, eq)))] = FromUtf8(UrlDecode(pair.substr(eq + 1), true));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  m_parseState = 2;
}

std::string CWebClientSocket::BuildResponse() {
  auto it = m_hdrlines.find("cookie");
  if (it != m_hdrlines.end()) {
    for (const std::string& part : SplitTextA(it->second, ';')) {
      if (part.empty()) continue;
      const size_t eq = part.find('=');
      if (eq == std::string::npos) m_cookie[part] = L"";
      else m_cookie[part.substr(0, eq)] = FromUtf8(part.substr(eq + 1));
    }
  }
  auto session = m_cookie.find("QMVSESSIONID");
  if (session != m_cookie.end()) {
    m_sessionId = session->second;
  } else {
    // Unpredictable: the id must not let one client guess another's.
    m_sessionId = ByteStringToWide(RandomHex(4));
    SetCookie("QMVSESSIONID", m_sessionId, L"/");
  }

  std::string header, body;
  if (m_cmd != "GET" && m_cmd != "HEAD" && m_cmd != "POST") {
    header = "HTTP/1.0 400 Bad Request\r\n";
  } else {
    const size_t question = m_path.find('?');
    if (question != std::string::npos) {
      m_query = m_path.substr(question + 1);
      m_path.resize(question);
    }
    m_path = UrlDecode(m_path);
    const size_t hash = m_query.find('#');
    if (hash != std::string::npos) m_query.resize(hash);
    for (const std::string& part : SplitTextA(m_query, '&')) {
      if (part.empty()) continue;
      const size_t eq = part.find('=');
      if (eq == std::string::npos) m_get[part] = L"";
      else m_get[part.substr(0, eq)] = FromUtf8(UrlDecode(part.substr(eq + 1), true));
    }
    m_request = m_get;
    for (auto& [name, value] : m_post) m_request[name] = value;
    for (auto& [name, value] : m_cookie) m_request[name] = value;
    if (m_path.find('\0') != std::string::npos || m_path.empty() || m_path[0] != '/')
      header = "HTTP/1.0 400 Bad Request\r\n";
    else
      m_server->OnRequest(this, header, body);
  }

  for (auto& [name, value] : m_cookie) {
    header += "Set-Cookie: " + name + "=" + WideToByteString(value);
    auto attributes = m_cookieattribs.find(name);
    if (attributes != m_cookieattribs.end()) {
      if (!attributes->second.path.empty()) header += "; path=" + WideToByteString(attributes->second.path);
      if (!attributes->second.domain.empty()) header += "; domain=" + WideToByteString(attributes->second.domain);
      if (attributes->second.httpOnly) header += "; HttpOnly";
    }
    header += "\r\n";
  }
  // No Access-Control-Allow-Origin: pages of other origins may not read the
  // answers. nosniff keeps another site from running an answer as a script,
  // and the frame rule from showing the controls inside its own page.
  header +=
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: SAMEORIGIN\r\n"
      "Server: " +
      WideToByteString(m_server->Settings().serverName) +
      " WebServer\r\n"
      "Connection: close\r\n\r\n";
  std::string out = header;
  if (m_cmd != "HEAD" && header.rfind("HTTP/1.0 200 OK", 0) == 0 && !body.empty()) out += body;
  return out;
}

void CWebClientSocket::HandleRequest() {
  m_out = BuildResponse();
  m_outSent = 0;
  m_answered = true;
  SendPending();
}

void CWebClientSocket::SendPending() {
  while (m_outSent < m_out.size()) {
    const size_t left = m_out.size() - m_outSent;
    const int n = Send(m_out.data() + m_outSent, static_cast<int>(left < (1u << 20) ? left : (1u << 20)));
    if (n == SOCKET_ERROR) {
      // OnSend comes back when the peer has taken some of it.
      if (GetLastError() == WSAEWOULDBLOCK) return;
      break;
    }
    m_outSent += static_cast<size_t>(n);
  }
  ShutDown(sends);
  // Unread bytes would make the close a reset, which can cost the peer the
  // end of the answer.
  char drain[4096];
  while (Receive(drain, sizeof drain) > 0) {
  }
  m_server->OnClose(this);
}

void CWebClientSocket::OnSend(int nErrorCode) {
  if (!m_answered) return;
  if (nErrorCode != 0) {
    m_server->OnClose(this);
    return;
  }
  SendPending();
}

void CWebClientSocket::OnClose(int nErrorCode) {
  // A peer that only ended its sending still gets the rest of its answer.
  if (m_answered && nErrorCode == 0 && m_outSent < m_out.size()) return;
  m_server->OnClose(this);
}
