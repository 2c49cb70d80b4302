// The player's built-in HTTP/1.0 server: a thread of its own whose message loop
// carries the notifications of the listening socket and of every connection;
// one request per connection, parsed, dispatched to a page handler, a web-root
// file, a script or a built-in resource, answered and closed.
//
// Safe by default: it listens on the loopback address unless opened to the
// network, a peer other than the loopback must give the secret, every change
// to the player needs a POST carrying the server's token, the file browser
// stays inside its folders, and no other origin may read its answers.
#pragma once

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/mfc/afxsock.h"
#include "webserver/WebPlayer.h"

class CWebServer;
class CWebClientSocket;

// The settings the server reads; the creator copies them from the player's.
struct CWebServerSettings {
  bool useCompression = true;
  bool localhostOnly = true;
  bool enablePreview = false;
  bool printDebugInfo = false;
  std::wstring webRoot = L"*./webroot";
  std::wstring defIndex = L"index.html;index.php";
  std::wstring cgi;
  // How long a script may run (ms) before the server ends it and answers with
  // what it wrote; no player setting changes it.
  DWORD cgiTimeout = 30000;
  // Asked of every peer other than the loopback (HTTP basic authentication,
  // any user name); with none set such peers are refused.
  std::wstring secret;
  // The folders the file browser shows; nothing outside them is listed or
  // opened.
  std::vector<std::wstring> browseRoots;
  int toolbarType = 0;
  std::wstring toolbarName;
  // Where a relative web root and the tool-bar image sets are looked for; the
  // program's folder and the per-user data folder.
  std::wstring programFolder;
  std::wstring appDataFolder;
  // The program's version text, as the About box shows it.
  std::wstring version;
  // The name the server gives itself in every answer ("<name> WebServer")
  // and, with the version, to its scripts (SERVER_SOFTWARE); the second
  // player gives the player core's.
  std::wstring serverName = L"QMV-SENQ";
};

typedef bool (CWebClientSocket::*PageHandler)(std::string& header, std::string& body, std::string& mime);

class CWebServerSocket : public CAsyncSocket {
 public:
  explicit CWebServerSocket(CWebServer* server) : m_server(server) {}
  CWebServer* m_server;

 protected:
  void OnAccept(int nErrorCode) override;
};

class CWebClientSocket : public CAsyncSocket {
 public:
  CWebClientSocket(CWebServer* server, IWebPlayer* player);
  ~CWebClientSocket() override;

  struct CookieAttributes {
    std::wstring path;
    std::wstring domain;
    bool httpOnly = false;
  };

  bool SetCookie(const std::string& name, const std::wstring& value, const std::wstring& path = L"",
                 const std::wstring& domain = L"", bool httpOnly = false);

  // Takes received bytes as OnReceive does; false once the connection is to
  // be dropped without an answer (a limit was passed). The request is
  // complete when State() is 2.
  bool Feed(const char* data, size_t size);
  int State() const { return m_parseState; }
  // Builds the whole answer (header and body) of a complete request.
  std::string BuildResponse();

  CWebServer* m_server;
  IWebPlayer* m_player;
  std::string m_remoteAddress;  // dotted text, empty when unknown
  std::string m_localAddress;
  UINT m_remotePort = 0;
  UINT m_localPort = 0;

  std::string m_cmd, m_path, m_query, m_ver, m_data;
  std::map<std::string, std::string> m_hdrlines;
  std::map<std::string, std::wstring> m_get, m_post, m_cookie, m_request;
  std::map<std::string, CookieAttributes> m_cookieattribs;
  std::wstring m_sessionId;

  // Page handlers.
  bool ServeIndex(std::string& header, std::string& body, std::string& mime);
  bool ServeInfo(std::string& header, std::string& body, std::string& mime);
  bool ServeCommand(std::string& header, std::string& body, std::string& mime);
  bool ServeControls(std::string& header, std::string& body, std::string& mime);
  bool ServeVariables(std::string& header, std::string& body, std::string& mime);
  bool ServeStatus(std::string& header, std::string& body, std::string& mime);
  bool ServeBrowser(std::string& header, std::string& body, std::string& mime);
  bool ServeBrowseJson(std::string& header, std::string& body, std::string& mime);
  bool ServeStatusJson(std::string& header, std::string& body, std::string& mime);
  bool ServePlaylistJson(std::string& header, std::string& body, std::string& mime);
  bool ServeCommandsJson(std::string& header, std::string& body, std::string& mime);
  bool Serve404(std::string& header, std::string& body, std::string& mime);
  bool ServePlayer(std::string& header, std::string& body, std::string& mime);
  bool ServeRemote(std::string& header, std::string& body, std::string& mime);
  bool ServeSnapshot(std::string& header, std::string& body, std::string& mime);
  bool ServeResource(std::string& header, std::string& body, std::string& mime);
  bool ServeButtonsImage(std::string& header, std::string& body, std::string& mime);
  bool ServeDvbChannels(std::string& header, std::string& body, std::string& mime);
  bool ServeDvbSetChannel(std::string& header, std::string& body, std::string& mime);

  std::wstring GetSize(const WebPlayerState& state) const;
  // True for a POST whose form carries the server's token: the only way the
  // player is changed.
  bool IsChangeAllowed() const;
  // Sets the refusal when the peer may not ask this (another machine without
  // the secret, another site); false when the request may go on.
  bool Refuse(std::string& header, std::string& body);

 protected:
  void OnReceive(int nErrorCode) override;
  void OnSend(int nErrorCode) override;
  void OnClose(int nErrorCode) override;

 private:
  void ParseHeaders(const char* text, size_t length);
  void ParsePostBody();
  void HandleRequest();
  void SendPending();
  void FillFormPage(unsigned resourceId, std::string& body);

  std::vector<char> m_buff;
  size_t m_buffLen = 0;
  size_t m_searchFrom = 0;
  int m_parseState = 0;
  size_t m_dataLen = 0;
  std::string m_out;
  size_t m_outSent = 0;
  bool m_answered = false;
};

class CWebServer {
 public:
  // Limits of one request: an unfinished header and a form body.
  static constexpr size_t kMaxHeader = 0x80000;
  static constexpr size_t kMaxBody = 0x200000;
  // Connections open at once; more are closed as they come.
  static constexpr size_t kMaxConnections = 128;

  CWebServer(IWebPlayer* player, int port, const CWebServerSettings& settings);
  virtual ~CWebServer();
  CWebServer(const CWebServer&) = delete;
  CWebServer& operator=(const CWebServer&) = delete;

  // The port listened on (the one asked for, or the one the system chose for
  // port 0); 0 when the server could not listen.
  int GetPort() const { return m_boundPort; }
  // Settings that take effect with the next request.
  void UpdateSettings(const CWebServerSettings& settings);
  CWebServerSettings Settings() const;
  // The token a change must carry (a random value made per server).
  const std::string& Token() const { return m_token; }
  const std::wstring& WebRoot() const { return m_webroot; }

  void OnAccept(CAsyncSocket* pServer);
  void OnClose(CWebClientSocket* pClient);
  void OnRequest(CWebClientSocket* pClient, std::string& header, std::string& body);
  bool LoadPage(unsigned resourceId, std::string& body, const std::wstring& path);
  bool ToLocalPath(std::wstring& path, std::wstring& redirect);
  // True when the request names a script (answered, or failed with the
  // status line set); false when it is not a script request.
  bool RunCgi(CWebClientSocket* pClient, std::string& header, std::string& body, std::string& mime,
              std::string& statusLine);

  static void RegisterTables();
  static void ExportDefaultPages(const std::wstring& folder);
  // Reads a built-in resource ("FILE", "PNG", "SVG" or the HTML type).
  static bool LoadResourceBytes(unsigned id, std::string& data, LPCWSTR type);

  static std::unordered_map<std::string, PageHandler> PageHandlers;
  static std::unordered_map<std::string, unsigned> BuiltInResources;
  static std::unordered_map<std::string, std::string> MimeTypes;
  std::map<std::wstring, std::wstring> CgiInterpreters;

  size_t ConnectionCount() const { return m_clients.size(); }

 private:
  void ThreadProc(std::promise<void>* ready);

  IWebPlayer* m_player;
  int m_port;
  std::atomic<int> m_boundPort{0};
  std::wstring m_webroot;
  std::string m_token;
  mutable std::mutex m_settingsLock;
  CWebServerSettings m_settings;
  std::vector<std::unique_ptr<CWebClientSocket>> m_clients;
  std::thread m_thread;
  DWORD m_threadId = 0;
};

// The header lines that keep a browser from caching an answer.
extern const char kNoCacheHeaders[];
