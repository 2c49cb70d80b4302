/*
 * Carries out WinHTTP's blocking calls with curl. Opening a session, a connection and a request
 * makes one object for each, and each new object copies its parent's settings, so later changes to
 * a parent, or closing it, leave the child as it was. The whole exchange runs inside
 * WinHttpSendRequest, which gathers the reply in memory. WinHttpReceiveResponse then only unlocks
 * that stored reply, and the query and read calls hand it out piece by piece. Handles given to
 * callers are looked up in one locked set before use, and failures are reported through
 * SetLastError.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/utf.h"
#include "platform/net/CurlLibrary.h"
#include "platform/net/winhttp.h"

#define QMV_NET_STRINGIFY_(x) #x
// Two steps are needed: the outer macro expands its argument first, and the inner one quotes the
// result. With # applied directly, the library names below would contain the text
// OPENSSL_SHLIB_VERSION instead of its value.
#define QMV_NET_STRINGIFY(x) QMV_NET_STRINGIFY_(x)

namespace {


enum class Kind { Session, Connect, Request };

// Base of what an HINTERNET points to. Its fields are the settings that a child takes over by
// plain assignment of this part. The destructor is virtual because WinHttpCloseHandle deletes
// through this type.
struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
  // Must match the object's real type, since LookupAs casts on the strength of it.
  Kind kind;
  // Time-outs in milliseconds; 0 waits without limit, as WinHTTP's own.
  int resolveMs = 0;
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
  // A mask that holds just TLS flags: WinHttpSetOption strips the SSL ones before it stores a new
  // value.
  DWORD secureProtocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                          WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
};

struct Session : Handle {
  Session() : Handle(Kind::Session) {}
  std::string agent;
  DWORD accessType = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  std::string proxy, bypass;
  std::string extraRoots;  // path of a PEM file, or empty
  std::vector<std::string> connectTo;
  bool timeouts = true;  // false: the time-outs set are kept but end nothing
};

struct Connect : Handle {
  Connect() : Handle(Kind::Connect) {}
  Session session;  // the session's settings when the connection was made
  std::string host;
  INTERNET_PORT port = 0;
};

// One exchange and its reply. The states run in order: sent is set as the exchange starts, status
// becomes nonzero when it succeeds, and received opens the reply to the query and read calls.
struct Request : Handle {
  Request() : Handle(Kind::Request) {}
  Connect connect;
  std::string verb, path;
  bool secure = false;
  DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  bool sent = false, received = false;
  // Stays 0 until Perform succeeds, which is how WinHttpReceiveResponse tells a failed exchange
  // from a finished one.
  long status = 0;
  std::string statusLine;
  std::string body;
  // Offset of the next unread byte of body. It never passes body.size(), so the subtraction that
  // gives the bytes left cannot wrap around.
  size_t readPos = 0;
};

std::mutex g_handlesLock;
// Handles that are open now. A value from a caller is searched for here as a plain address and is
// dereferenced only when found, so a closed or made-up handle gives an error instead of a bad
// access.
std::set<Handle*> g_handles;

// The parameter type turns the derived pointer into a Handle* before it becomes an HINTERNET.
// Lookup casts back to that same type, so both sides must keep using Handle*.
HINTERNET Register(Handle* h) {
  std::lock_guard lock(g_handlesLock);
  g_handles.insert(h);
  return h;
}

// The live handle of the wanted kind (any kind when null), or null with the
// last error set.
Handle* Lookup(HINTERNET h, const Kind* wanted) {
  std::lock_guard lock(g_handlesLock);
  auto it = g_handles.find(static_cast<Handle*>(h));
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (wanted && (*it)->kind != *wanted) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return *it;
}

// The downcast is valid because Lookup has compared the kind first. A null result passes through
// unchanged, with the last error already set.
template <typename T>
T* LookupAs(HINTERNET h, Kind kind) {
  return static_cast<T*>(Lookup(h, &kind));
}

std::string Narrow(LPCWSTR text) { return text ? qmv::platform::WideToUtf8(text) : std::string(); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Empty parts are dropped, so "a;;b;" with ';' gives "a" and "b", and an empty text gives no parts
// at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The OpenSSL functions the trusted roots need, from the libraries curl's
// TLS has loaded by the time they are asked for (nothing of OpenSSL is
// linked, so that a program loads it only with its first secure transfer).
struct OpenSslRoots {
  decltype(&X509_STORE_new) newStore = nullptr;
  decltype(&X509_STORE_free) freeStore = nullptr;
  decltype(&X509_STORE_load_file) loadFile = nullptr;
  decltype(&X509_STORE_load_path) loadPath = nullptr;
  decltype(&X509_STORE_set_default_paths) defaultPaths = nullptr;
  decltype(&PEM_read_X509) readPem = nullptr;
  decltype(&X509_STORE_add_cert) addCert = nullptr;
  decltype(&X509_free) freeCert = nullptr;
  decltype(&SSL_CTX_set1_cert_store) useStore = nullptr;
};

const OpenSslRoots* OpenSsl() {
  // Runs once for the process, and its outcome is kept, also when it is null: a library that could
  // not be loaded the first time is not tried again. The libraries are never closed, so the
  // pointers stay valid.
  static const OpenSslRoots* functions = []() -> const OpenSslRoots* {
    void* ssl = dlopen("libssl.so." QMV_NET_STRINGIFY(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    void* crypto = dlopen("libcrypto.so." QMV_NET_STRINGIFY(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    if (!ssl || !crypto) return nullptr;
    static OpenSslRoots found;
    // Casts the address to the type of the field it fills and reports whether the name was found.
    // The chain below stops at the first missing name, and then the whole table is withheld, so
    // callers never meet a null entry.
    auto find = [](void* library, auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      return function != nullptr;
    };
    const bool all =
        find(crypto, found.newStore, "X509_STORE_new") && find(crypto, found.freeStore, "X509_STORE_free") &&
        find(crypto, found.loadFile, "X509_STORE_load_file") && find(crypto, found.loadPath, "X509_STORE_load_path") &&
        find(crypto, found.defaultPaths, "X509_STORE_set_default_paths") &&
        find(crypto, found.readPem, "PEM_read_X509") && find(crypto, found.addCert, "X509_STORE_add_cert") &&
        find(crypto, found.freeCert, "X509_free") && find(ssl, found.useStore, "SSL_CTX_set1_cert_store");
    return all ? &found : nullptr;
  }();
  return functions;
}

// The roots a secure transfer trusts: the system's, where curl would read
// them, and those of the extra PEM file. They are read once for the process
// (again for an extra file that changed), not for each transfer: the
// system's 140-odd certificates took most of a short exchange's processor
// time, a third of a second under the sanitizers, which a loaded machine
// stretched past the connect time-out. Null when the extra file gives no
// certificate.
X509_STORE* TrustedRoots(const qmv::platform::net::CurlLibrary* curl, CURL* easy, const std::string& extra) {
  const OpenSslRoots* openSsl = OpenSsl();
  if (!openSsl) return nullptr;
  // The key is the path, the size and the modification time of the extra file, so an edited file
  // gets a new key and a new store. For example, 1200 bytes changed at second 50 and nanosecond 7
  // gives the path, "1200" and "50.7" on three lines. Without an extra file the key is the empty
  // path, shared by all such transfers.
  std::string key = extra;
  if (!extra.empty()) {
    struct stat status {};
    if (stat(extra.c_str(), &status) != 0) return nullptr;
    key += "\n" + std::to_string(status.st_size) + "\n" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
  }
  static std::mutex lock;
  // Kept for the whole process, through its exit (the stores are never freed).
  static auto* stores = new std::map<std::string, X509_STORE*>();
  // Held while a store is being built too, so that transfers starting together wait for the first
  // one to read the certificates instead of each reading them.
  std::lock_guard guard(lock);
  if (const auto at = stores->find(key); at != stores->end()) return at->second;
  X509_STORE* store = openSsl->newStore();
  if (!store) return nullptr;
  char* file = nullptr;
  char* path = nullptr;
  // Asks curl where it would look by default. Neither CURLOPT_CAINFO nor CURLOPT_CAPATH holds a
  // path at this point, as Perform has set both to null. When curl names no place, OpenSSL's
  // default paths are used.
  curl->easy_getinfo(easy, CURLINFO_CAINFO, &file);
  curl->easy_getinfo(easy, CURLINFO_CAPATH, &path);
  if (file && *file) openSsl->loadFile(store, file);
  if (path && *path) openSsl->loadPath(store, path);
  if (!(file && *file) && !(path && *path)) openSsl->defaultPaths(store);
  if (!extra.empty()) {
    FILE* pem = std::fopen(extra.c_str(), "rb");
    int added = 0;
    if (pem) {
      // Reads certificate after certificate until none can be read, so the file may hold several.
      // The store takes its own reference to a certificate it adds, so ours is released each time.
      while (X509* cert = openSsl->readPem(pem, nullptr, nullptr, nullptr)) {
        if (openSsl->addCert(store, cert) == 1) ++added;
        openSsl->freeCert(cert);
      }
      std::fclose(pem);
    }
    // An extra file that was asked for but adds nothing counts as a failure, not as system roots
    // alone. The half-built store is freed and not remembered, so the next transfer tries again.
    if (added == 0) {
      openSsl->freeStore(store);
      return nullptr;
    }
  }
  stores->emplace(std::move(key), store);
  return store;
}

// Gives the transfer's TLS context the store (which it takes a reference on).
CURLcode UseTrustedRoots(CURL*, void* sslContext, void* store) {
  const OpenSslRoots* openSsl = OpenSsl();
  if (!openSsl || !store) return CURLE_SSL_CACERT_BADFILE;
  openSsl->useStore(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// curl delivers the body in pieces of any size. The full count must be returned, since curl takes
// a smaller number as a write error and stops the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Request*>(user)->body.append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  std::string line(data, size * count);
  // Each response (also one of a followed redirect) starts with its status line.
  if (line.rfind("HTTP/", 0) == 0) {
    request->statusLine = line.substr(0, line.find_first_of("\r\n"));
    // Drops what an earlier response of the same exchange delivered, so that the body of a
    // followed redirect does not end up in front of the final one.
    request->body.clear();
  }
  return size * count;
}

// Groups curl's codes under the nearest WinHTTP error. Codes not listed, such as the one for too
// many redirects, become ERROR_WINHTTP_INTERNAL_ERROR.
DWORD ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_WINHTTP_TIMEOUT;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_WINHTTP_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_WEIRD_SERVER_REPLY:
      return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ERROR_WINHTTP_CONNECTION_ERROR;
    default:
      return ERROR_WINHTTP_INTERNAL_ERROR;
  }
}

// curl takes a lowest and a highest version, not a set: the lowest in the low 16 bits, the highest
// shifted up by 16. The table must stay in rising order, as the first match becomes min and the
// last one max. TLS 1.0 with TLS 1.2 gives 4 | (6 << 16) = 393220, a range that also covers TLS
// 1.1.
long CurlTlsRange(DWORD protocols) {
  long min = 0, max = 0;
  const std::pair<DWORD, long> order[] = {{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1, CURL_SSLVERSION_TLSv1_0},
                                          {WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1, CURL_SSLVERSION_TLSv1_1},
                                          {WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2, CURL_SSLVERSION_TLSv1_2},
                                          {WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3, CURL_SSLVERSION_TLSv1_3}};
  for (const auto& [flag, version] : order) {
    if (!(protocols & flag)) continue;
    if (!min) min = version;
    max = version;
  }
  return min | (max << 16);
}

// Runs the whole exchange: connect, send, and take the reply with its body.
bool Perform(Request* request, const std::string& headers, const std::string& payload) {
  const qmv::platform::net::CurlLibrary* curl = qmv::platform::net::Curl();
  if (!curl) {
    SetLastError(ERROR_WINHTTP_INTERNAL_ERROR);
    return false;
  }
  CURL* easy = curl->easy_init();
  if (!easy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // The proxy, agent and root settings come from the session copied into the connection, while the
  // time-outs and protocols used below are the request's own.
  const Session& session = request->connect.session;
  std::string url = std::string(request->secure ? "https://" : "http://") + request->connect.host + ":" +
                    std::to_string(request->connect.port) + (request->path.empty() ? "/" : request->path);
  if (!request->path.empty() && request->path[0] != '/') url.insert(url.size() - request->path.size(), "/");
  curl->easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (!session.agent.empty()) curl->easy_setopt(easy, CURLOPT_USERAGENT, session.agent.c_str());

  // The connect time-out of curl covers name resolution too.
  long connectMs = 0;
  // The resolve time is added only when both values are set. The defaults, 0 and 60000, therefore
  // give 60000, while 5000 and 60000 give 65000.
  if (session.timeouts && request->resolveMs > 0 && request->connectMs > 0)
    connectMs = request->resolveMs + request->connectMs;
  else if (session.timeouts && request->connectMs > 0)
    connectMs = request->connectMs;
  if (connectMs > 0) curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  // curl gets one limit for the whole transfer, the sum of the phases; the defaults give 0 + 60000
  // + 30000 + 30000 = 120000 ms. If the connect, send or receive time is 0, no sum is set, because
  // that phase may wait without limit.
  if (session.timeouts && request->resolveMs >= 0 && request->connectMs > 0 && request->sendMs > 0 &&
      request->receiveMs > 0)
    curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(request->resolveMs) + request->connectMs + request->sendMs +
                         request->receiveMs);

  // The default and automatic access types match neither branch and leave the choice to curl,
  // which reads the proxy environment variables.
  if (session.accessType == WINHTTP_ACCESS_TYPE_NO_PROXY) {
    curl->easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (session.accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    curl->easy_setopt(easy, CURLOPT_PROXY, session.proxy.c_str());
    if (!session.bypass.empty()) curl->easy_setopt(easy, CURLOPT_NOPROXY, session.bypass.c_str());
  }

  if (request->secure) {
    curl->easy_setopt(easy, CURLOPT_SSLVERSION, CurlTlsRange(request->secureProtocols));
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes curl compare the certificate's names with the host in the URL, in addition to the
    // check of the chain above.
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // curl reads no roots itself; the context gets the process's store.
    curl->easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl->easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl->easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &UseTrustedRoots);
    // The store belongs to the process-wide map, so nothing here frees it. A null result is passed
    // on as it is, and UseTrustedRoots refuses it when the connection is made.
    curl->easy_setopt(easy, CURLOPT_SSL_CTX_DATA, TrustedRoots(curl, easy, session.extraRoots));
  }
  curl_slist* connectTo = nullptr;
  // Entries in curl's own form, host:port:connect-to-host:connect-to-port, which send the
  // connection elsewhere while the URL and the name checked in the certificate stay the same.
  for (const std::string& entry : session.connectTo) connectTo = curl->slist_append(connectTo, entry.c_str());
  if (connectTo) curl->easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);

  if (request->redirectPolicy != WINHTTP_OPTION_REDIRECT_POLICY_NEVER) {
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Only a request that began as https is held to https, and only under this policy. One that
    // began as http may move to https and back.
    bool httpsOnly = request->secure &&
                     request->redirectPolicy == WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
  }

  curl_slist* headerList = nullptr;
  // Callers separate headers with "\r\n". Splitting at '\n' leaves a '\r' at the end of each line,
  // which is trimmed off together with spaces: "A: 1\r\nB: 2\r\n" gives "A: 1" and "B: 2".
  for (const std::string& line : Split(headers, '\n')) {
    std::string h = line;
    while (!h.empty() && (h.back() == '\r' || h.back() == ' ')) h.pop_back();
    if (!h.empty()) headerList = curl->slist_append(headerList, h.c_str());
  }
  // No "Expect: 100-continue" pause before the body, as WinHTTP sends it at once.
  headerList = curl->slist_append(headerList, "Expect:");
  // curl keeps the pointer and does not copy the list, so the list must live until easy_perform
  // has returned. The same holds for connectTo.
  curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

  if (request->verb == "GET") {
    curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request->verb == "HEAD") {
    curl->easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // Any other verb with a payload is sent the way a POST is, and CURLOPT_CUSTOMREQUEST then
    // replaces the name, so a PUT carries its body too. Without a payload, a verb such as DELETE
    // goes out with no body.
    if (request->verb == "POST" || !payload.empty()) {
      curl->easy_setopt(easy, CURLOPT_POST, 1L);
      // curl reads the payload in place, so the caller's string must outlive the transfer. The
      // size is given separately because the data may contain zero bytes, at which curl would
      // otherwise stop.
      curl->easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
      curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    }
    if (request->verb != "POST") curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
  }
  curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl->easy_setopt(easy, CURLOPT_WRITEDATA, request);
  curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl->easy_setopt(easy, CURLOPT_HEADERDATA, request);

  CURLcode result = curl->easy_perform(easy);
  long status = 0;
  // The status has to be read before easy_cleanup, which destroys the handle that holds it.
  curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl->slist_free_all(headerList);
  curl->slist_free_all(connectTo);
  curl->easy_cleanup(easy);
  if (result != CURLE_OK) {
    // A partly received body is thrown away, and status stays 0, so a broken exchange never looks
    // like a short reply.
    request->body.clear();
    SetLastError(ErrorFromCurl(result));
    return false;
  }
  request->status = status;
  return true;
}

}  // namespace

HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags) {
  if (dwFlags != 0) {  // asynchronous sessions are not offered
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (dwAccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY && dwAccessType != WINHTTP_ACCESS_TYPE_NO_PROXY &&
      dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY && dwAccessType != WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A named proxy needs a name. For the other access types the proxy text is stored but Perform
  // does not use it.
  if (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && (!pszProxyW || !*pszProxyW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* session = new Session;
  session->agent = Narrow(pszAgentW);
  session->accessType = dwAccessType;
  session->proxy = Narrow(pszProxyW);
  session->bypass = Narrow(pszProxyBypassW);
  // WinHTTP callers separate the hosts with semicolons, while curl's no-proxy list uses commas:
  // "a;b" becomes "a,b".
  std::replace(session->bypass.begin(), session->bypass.end(), ';', ',');
  // The environment is read when a session opens, so a change to these variables affects sessions
  // opened afterwards, not the existing ones.
  session->extraRoots = Env("QMV_WINHTTP_EXTRA_ROOTS");
  session->connectTo = Split(Env("QMV_WINHTTP_CONNECT_TO"), ';');
  session->timeouts = Env("QMV_WINHTTP_NO_TIMEOUTS") != "1";
  return Register(session);
}

BOOL WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                        int nReceiveTimeout) {
  Handle* h = Lookup(hInternet, nullptr);
  if (!h) return FALSE;
  // All four values are checked before the first is stored, so a refused call leaves the old
  // time-outs whole.
  if (nResolveTimeout < -1 || nConnectTimeout < -1 || nSendTimeout < -1 || nReceiveTimeout < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // -1 waits without limit, as 0 does.
  auto norm = [](int ms) { return ms < 0 ? 0 : ms; };
  h->resolveMs = norm(nResolveTimeout);
  h->connectMs = norm(nConnectTimeout);
  h->sendMs = norm(nSendTimeout);
  h->receiveMs = norm(nReceiveTimeout);
  return TRUE;
}

BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
  Handle* h = Lookup(hInternet, nullptr);
  if (!h) return FALSE;
  // Copies the option's value out of the caller's buffer, which must be exactly one DWORD long.
  // memcpy is used because the buffer need not be aligned for a DWORD.
  auto dword = [&](DWORD* value) {
    if (!lpBuffer || dwBufferLength != sizeof(DWORD)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    std::memcpy(value, lpBuffer, sizeof(DWORD));
    return true;
  };
  DWORD value = 0;
  switch (dwOption) {
    case WINHTTP_OPTION_SECURE_PROTOCOLS: {
      // Leaving the switch with break leads to the wrong-handle-type error at the end; an unknown
      // option returns its own error instead.
      if (h->kind == Kind::Connect) break;
      if (!dword(&value)) return FALSE;
      constexpr DWORD known = WINHTTP_FLAG_SECURE_PROTOCOL_SSL2 | WINHTTP_FLAG_SECURE_PROTOCOL_SSL3 |
                              WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                              WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      // SSL 2 and 3 are not offered; a set of only those leaves nothing to use.
      constexpr DWORD usable = known & ~(WINHTTP_FLAG_SECURE_PROTOCOL_SSL2 | WINHTTP_FLAG_SECURE_PROTOCOL_SSL3);
      // Refuses unknown bits as well as a set without any TLS version. SSL 3 together with TLS 1.2
      // passes and is stored as TLS 1.2 alone, so CurlTlsRange finds at least one version.
      if ((value & ~known) || !(value & usable)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      h->secureProtocols = value & usable;
      return TRUE;
    }
    case WINHTTP_OPTION_REDIRECT_POLICY:
    case WINHTTP_OPTION_DISABLE_FEATURE: {
      if (h->kind != Kind::Request) break;
      if (!dword(&value)) return FALSE;
      auto* request = static_cast<Request*>(h);
      if (dwOption == WINHTTP_OPTION_DISABLE_FEATURE) {
        // The bit can only turn redirects off. A value without it succeeds and leaves the policy
        // as it was.
        if (value & WINHTTP_DISABLE_REDIRECTS) request->redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        return TRUE;
      }
      if (value > WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      request->redirectPolicy = value;
      return TRUE;
    }
    default:
      SetLastError(ERROR_WINHTTP_INVALID_OPTION);
      return FALSE;
  }
  SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  return FALSE;
}

HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort, DWORD dwReserved) {
  auto* session = LookupAs<Session>(hSession, Kind::Session);
  if (!session) return nullptr;
  if (!pswzServerName || !*pswzServerName || dwReserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host = Narrow(pswzServerName);
  // A host name goes into a URL: anything that would change its meaning is refused.
  if (host.find_first_of("/?#@ \t\r\n\\") != std::string::npos) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  auto* connect = new Connect;
  // Copies the time-outs and protocols, but the session's kind comes along with them, so the kind
  // must be set again right after. WinHttpOpenRequest does the same with the connection's.
  static_cast<Handle&>(*connect) = static_cast<const Handle&>(*session);
  connect->kind = Kind::Connect;
  connect->session = *session;
  connect->host = host;
  connect->port = nServerPort;
  return Register(connect);
}

HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName, LPCWSTR pwszVersion,
                             LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes, DWORD dwFlags) {
  auto* connect = LookupAs<Connect>(hConnect, Kind::Connect);
  if (!connect) return nullptr;
  (void)pwszVersion;
  (void)pwszReferrer;
  (void)ppwszAcceptTypes;
  std::string path = Narrow(pwszObjectName);
  std::string verb = pwszVerb && *pwszVerb ? Narrow(pwszVerb) : "GET";
  // Blanks and line breaks would split the request line, and '#' would cut the path off at a
  // fragment. A '?' is allowed, since the object name may carry the query.
  if (path.find_first_of(" \t\r\n#") != std::string::npos ||
      verb.find_first_of(" \t\r\n") != std::string::npos) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  auto* request = new Request;
  static_cast<Handle&>(*request) = static_cast<const Handle&>(*connect);
  request->kind = Kind::Request;
  request->connect = *connect;
  request->verb = verb;
  request->path = path;
  request->secure = (dwFlags & WINHTTP_FLAG_SECURE) != 0;
  return Register(request);
}

BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                        DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR dwContext) {
  auto* request = LookupAs<Request>(hRequest, Kind::Request);
  if (!request) return FALSE;
  (void)dwContext;
  // Streaming the rest of the body with WinHttpWriteData is not offered.
  if (dwTotalLength != dwOptionalLength || (dwOptionalLength && !lpOptional)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // A request handle serves one exchange. The flag is set before Perform runs, so a failed send
  // cannot be repeated on the same handle; a new request must be opened.
  if (request->sent) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  std::string headers;
  if (lpszHeaders) {
    // The length counts characters, not bytes. With an explicit length the text needs no
    // terminating null.
    std::wstring text = dwHeadersLength == WINHTTP_HEADERS_NUL_TERMINATED
                            ? std::wstring(lpszHeaders)
                            : std::wstring(lpszHeaders, dwHeadersLength);
    headers = qmv::platform::WideToUtf8(text);
  }
  std::string payload(static_cast<const char*>(lpOptional), dwOptionalLength);
  request->sent = true;
  return Perform(request, headers, payload) ? TRUE : FALSE;
}

BOOL WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved) {
  auto* request = LookupAs<Request>(hRequest, Kind::Request);
  if (!request) return FALSE;
  if (lpReserved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Does not wait for anything, as the reply is complete by now. It refuses a request that was
  // never sent or whose exchange failed.
  if (!request->sent || request->status == 0) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  request->received = true;
  return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                         LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) {
  auto* request = LookupAs<Request>(hRequest, Kind::Request);
  if (!request) return FALSE;
  (void)pwszName;
  (void)lpdwIndex;
  if (!request->received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (!lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The low 16 bits name the information wanted and the high bits say in what form, so the mask
  // lets the number flag through.
  if ((dwInfoLevel & 0xFFFF) != WINHTTP_QUERY_STATUS_CODE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (dwInfoLevel & WINHTTP_QUERY_FLAG_NUMBER) {
    if (!lpBuffer || *lpdwBufferLength < sizeof(DWORD)) {
      *lpdwBufferLength = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    DWORD status = static_cast<DWORD>(request->status);
    std::memcpy(lpBuffer, &status, sizeof status);
    *lpdwBufferLength = sizeof(DWORD);
    return TRUE;
  }
  // The text form: the length is in bytes, without the terminating null.
  std::wstring text = std::to_wstring(request->status);
  // Includes the terminating null: status 200 needs 4 * sizeof(WCHAR) bytes and reports 3 *
  // sizeof(WCHAR) on success. When the buffer is missing or too small, the caller gets the full
  // need back and can call again.
  DWORD need = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  if (!lpBuffer || *lpdwBufferLength < need) {
    *lpdwBufferLength = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpBuffer, text.c_str(), need);
  *lpdwBufferLength = need - sizeof(WCHAR);
  return TRUE;
}

// Gives the bytes not yet read, capped at 0x7FFFFFFF so that a very large body still fits the
// DWORD. 0 means that the body has been read to its end.
BOOL WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable) {
  auto* request = LookupAs<Request>(hRequest, Kind::Request);
  if (!request) return FALSE;
  if (!request->received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (lpdwNumberOfBytesAvailable)
    *lpdwNumberOfBytesAvailable = static_cast<DWORD>(std::min<size_t>(request->body.size() - request->readPos,
                                                                      0x7FFFFFFF));
  return TRUE;
}

BOOL WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead, LPDWORD lpdwNumberOfBytesRead) {
  auto* request = LookupAs<Request>(hRequest, Kind::Request);
  if (!request) return FALSE;
  if (!request->received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  if (!lpBuffer && dwNumberOfBytesToRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Takes what was asked for or what is left, whichever is less. Reading a body of 10 bytes in
  // steps of 8 gives 8, then 2, then 0, and the call with 0 still returns TRUE: that is how the
  // end shows.
  size_t n = std::min<size_t>(dwNumberOfBytesToRead, request->body.size() - request->readPos);
  if (n) std::memcpy(lpBuffer, request->body.data() + request->readPos, n);
  request->readPos += n;
  if (lpdwNumberOfBytesRead) *lpdwNumberOfBytesRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET hInternet) {
  Handle* h = nullptr;
  {
    std::lock_guard lock(g_handlesLock);
    auto it = g_handles.find(static_cast<Handle*>(hInternet));
    if (it == g_handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    h = *it;
    // Removed from the set before it is deleted, so no later lookup can find an object that is
    // being destroyed. A second close of the same handle then fails with ERROR_INVALID_HANDLE. The
    // deletion itself needs no lock.
    g_handles.erase(it);
  }
  delete h;
  return TRUE;
}
