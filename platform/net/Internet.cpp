
/*
 * Implements the MFC internet classes on top of libcurl. CInternetSession::OpenURL passes its
 * agent and time-outs to a Transfer, waits for the headers of the final response and gives the
 * transfer to the file object it returns. No background thread drives a transfer: it moves on
 * while WaitForHeaders or Read calls Step, and curl's callbacks run inside that call, filling the
 * header list and the body buffer. Transfer failures are thrown as CInternetException pointers
 * that carry a WinINet error code.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/utf.h"
#include "platform/net/CurlLibrary.h"
#include "platform/net/afxinet.h"

IMPLEMENT_DYNAMIC(CInternetException, CException)
IMPLEMENT_DYNAMIC(CInternetFile, CStdioFile)
IMPLEMENT_DYNAMIC(CHttpFile, CInternetFile)
IMPLEMENT_DYNAMIC(CInternetSession, CObject)

namespace qmv::platform::net {

namespace {

// Several curl codes share one WinINet code. Whatever is not listed, such as a failed certificate
// check, becomes the internal error.
DWORD ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace

// One transfer driven by the reader through curl's multi interface, so the
// body arrives as it is read and never has to fit in memory.
class Transfer {
 public:
  // Prepares the request but sends nothing; the first Step starts it. Curl is given `this` for its
  // callbacks, so the object must stay at one address, which holding it by unique_ptr ensures.
  Transfer(const std::string& url, const std::string& agent, DWORD connectMs, DWORD sendMs, DWORD receiveMs,
           const std::vector<std::string>& requestHeaders = {})
      : m_curl(Curl()), m_receiveMs(receiveMs) {
    if (!m_curl) return;  // every step answers ERROR_INTERNET_INTERNAL_ERROR
    m_easy = m_curl->easy_init();
    m_multi = m_curl->multi_init();
    m_curl->easy_setopt(m_easy, CURLOPT_URL, url.c_str());
    m_curl->easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    m_curl->easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    // Redirects are held to the same protocols as the first address, so a server cannot lead the
    // transfer to a file: URL.
    m_curl->easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    m_curl->easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its time-outs, which would not suit a program with several
    // threads.
    m_curl->easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    m_curl->easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    if (!agent.empty()) m_curl->easy_setopt(m_easy, CURLOPT_USERAGENT, agent.c_str());
    m_curl->easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    m_curl->easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    m_curl->easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    m_curl->easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    for (const std::string& header : requestHeaders)
      m_requestHeaders = m_curl->slist_append(m_requestHeaders, header.c_str());
    if (m_requestHeaders) m_curl->easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_requestHeaders);
    m_curl->multi_add_handle(m_multi, m_easy);
    // Until the response's headers: the connect and send time-outs.
    m_headerDeadlineMs = static_cast<long long>(connectMs) + sendMs;
  }
  // The easy handle leaves the multi handle before either is cleaned up. The header list goes
  // last, because the easy handle refers to it.
  ~Transfer() {
    if (!m_curl) return;
    m_curl->multi_remove_handle(m_multi, m_easy);
    m_curl->easy_cleanup(m_easy);
    m_curl->multi_cleanup(m_multi);
    if (m_requestHeaders) m_curl->slist_free_all(m_requestHeaders);
  }

  // Runs until the headers of the final response are in; an error code or 0.
  DWORD WaitForHeaders() {
    const auto start = Clock::now();
    while (!m_headersDone && !m_finished) {
      // The limit covers the whole wait, redirects included: with 5000 ms to connect and 3000 ms
      // to send, it ends after 8000 ms.
      if (ElapsedMs(start) > m_headerDeadlineMs) return ERROR_INTERNET_TIMEOUT;
      if (DWORD error = Step()) return error;
    }
    // An error after the headers is not reported here. Read reports it once the body bytes that
    // did arrive have been handed out.
    if (m_finished && m_result != CURLE_OK && !m_headersDone) return ErrorFromCurl(m_result);
    return 0;
  }

  // Up to `count` bytes of the body; 0 at its end. Throws on a stall or error.
  size_t Read(void* out, size_t count) {
    auto last = Clock::now();
    while (m_buffer.empty() && !m_finished) {
      const size_t before = m_received;
      if (DWORD error = Step()) AfxThrowInternetException(0, error);
      // New bytes restart the clock, so the receive time-out limits a silence and not the whole
      // download.
      if (m_received != before)
        last = Clock::now();
      else if (ElapsedMs(last) > m_receiveMs)
        AfxThrowInternetException(0, ERROR_INTERNET_TIMEOUT);
    }
    // Buffered bytes go out before an error: if the connection breaks after 100 bytes, those are
    // delivered first and a later call throws.
    if (m_buffer.empty() && m_result != CURLE_OK) AfxThrowInternetException(0, ErrorFromCurl(m_result));
    // Gives what is at hand without waiting for more: a request for 4096 with 1000 buffered
    // returns 1000. A caller that needs an exact amount must loop.
    const size_t n = std::min(count, m_buffer.size());
    std::copy_n(m_buffer.begin(), n, static_cast<char*>(out));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  // Stays 0 until a status line has arrived, or when libcurl could not be loaded.
  long Status() const {
    long code = 0;
    if (m_curl) m_curl->easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  // A header of the final response by name (any case); false when it has none.
  bool Header(std::string_view name, std::string& value) const {
    // When a header is repeated, the first one wins.
    for (const auto& [key, text] : m_headers) {
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        value = text;
        return true;
      }
    }
    return false;
  }
  // -1 when the server did not announce a length or libcurl is not loaded.
  long long ContentLength() const {
    curl_off_t length = -1;
    if (m_curl) m_curl->easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  }

  // One round of work: lets curl send and receive, collects the end of the transfer, then waits
  // for network activity. The result tells of a failure of the multi interface itself; a failure
  // of the transfer goes to `m_result`.
  DWORD Step() {
    int running = 0;
    if (!m_curl || m_curl->multi_perform(m_multi, &running) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
    int queued = 0;
    while (CURLMsg* message = m_curl->multi_info_read(m_multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        m_finished = true;
        m_result = message->data.result;
      }
    }
    // Skipped when there is something to deliver or nothing left to wait for. The 50 ms cap lets
    // the callers check their time-outs regularly.
    if (!m_finished && m_buffer.empty()) m_curl->multi_poll(m_multi, nullptr, 0, 50, nullptr);
    return 0;
  }

  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    // Body data means the headers are over, even for a response that never passes the check in
    // OnHeader.
    t->m_headersDone = true;
    t->m_buffer.insert(t->m_buffer.end(), data, data + size * count);
    t->m_received += size * count;
    // Any other count would make curl abort the transfer.
    return size * count;
  }
  // Curl passes one header line per call, without a terminating zero, hence the view with an
  // explicit length.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim one) brings its own headers.
      t->m_headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      // "Content-Type: text/html" with its line end is stored as "Content-Type" and "text/html".
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
      t->m_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // The blank line after a final (not 1xx, not a redirect) response's headers.
    if (size * count <= 2 && (data[0] == '\r' || data[0] == '\n')) {
      // 100 and 302 keep the wait going because another response may follow; 200 and 404 end it.
      // An HTTP error status is thus no transfer error, and callers must ask for the code.
      const long status = t->Status();
      if (status >= 200 && !(status >= 300 && status < 400)) t->m_headersDone = true;
    }
    return size * count;
  }

  const CurlLibrary* m_curl = nullptr;
  CURL* m_easy = nullptr;
  CURLM* m_multi = nullptr;
  // Curl keeps the pointer and makes no copy, so the list must last as long as the easy handle.
  curl_slist* m_requestHeaders = nullptr;
  std::vector<std::pair<std::string, std::string>> m_headers;
  // Body bytes that have arrived but have not been read yet.
  std::deque<char> m_buffer;
  // Total of body bytes received. It does not shrink when the buffer is read, so Read can use it
  // to notice progress.
  size_t m_received = 0;
  bool m_headersDone = false;
  bool m_finished = false;
  // Tells the outcome only once `m_finished` is set.
  CURLcode m_result = CURLE_OK;
  long long m_headerDeadlineMs;
  DWORD m_receiveMs;
};

}  // namespace qmv::platform::net

using qmv::platform::net::Transfer;

BOOL CInternetException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (!lpszError || nMaxError == 0) return FALSE;
  CString text;
  text.Format(L"The internet request failed (error %lu).", static_cast<unsigned long>(m_dwError));
  // Leaves room for the terminator: a buffer of 10 characters gets 9 of the text and a zero.
  const int n = std::min(text.GetLength(), static_cast<int>(nMaxError) - 1);
  std::copy_n(text.GetString(), n, lpszError);
  lpszError[n] = 0;
  return TRUE;
}

// Throws a pointer, as MFC does, so the handler that ends the exception must call its Delete.
void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError) {
  auto* e = new CInternetException(dwError);
  e->m_dwContext = dwContext;
  throw e;
}

CInternetFile::CInternetFile(std::unique_ptr<Transfer> transfer, const CString& url)
    : m_transfer(std::move(transfer)), m_url(url) {}

// Defined here because destroying the unique_ptr needs the complete Transfer type.
CInternetFile::~CInternetFile() = default;

// Throws once the file is closed. The position grows by the bytes delivered, not by the number
// asked for.
UINT CInternetFile::Read(void* lpBuf, UINT nCount) {
  if (!m_transfer) AfxThrowFileException(CFileException::invalidFile, -1, m_url);
  const size_t n = m_transfer->Read(lpBuf, nCount);
  m_position += n;
  return static_cast<UINT>(n);
}

void CInternetFile::Write(const void*, UINT) { AfxThrowFileException(CFileException::accessDenied, -1, m_url); }

// Reads byte by byte and drops the line end: "a\r\nb" gives "a", then "b". Each byte becomes the
// character with the same code. An empty line still returns TRUE; FALSE means the body had ended.
BOOL CInternetFile::ReadString(CString& rString) {
  rString.Empty();
  char c;
  bool any = false;
  while (Read(&c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') rString.AppendChar(static_cast<WCHAR>(static_cast<unsigned char>(c)));
  }
  return any ? TRUE : FALSE;
}

ULONGLONG CInternetFile::Seek(LONGLONG, UINT) { AfxThrowFileException(CFileException::badSeek, -1, m_url); }

// An unknown length also gives 0, so 0 does not prove that the body is empty.
ULONGLONG CInternetFile::GetLength() const {
  const long long length = m_transfer ? m_transfer->ContentLength() : -1;
  return length < 0 ? 0 : static_cast<ULONGLONG>(length);
}

// Destroys the transfer, which breaks off a download still under way. Calling it again does
// nothing.
void CInternetFile::Close() { m_transfer.reset(); }
void CInternetFile::Abort() { m_transfer.reset(); }

// On failure `value` stays as it was and the last error says that the header was not found.
BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, CString& value) const {
  const char* name = nullptr;
  switch (dwInfoLevel) {
    case HTTP_QUERY_CONTENT_TYPE:
      name = "Content-Type";
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
      name = "Content-Length";
      break;
    default:
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
  }
  std::string text;
  if (!m_transfer || !m_transfer->Header(name, text)) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  value = CString(qmv::platform::Utf8ToWide(text).c_str());
  return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const {
  if (!m_transfer) return FALSE;
  dwStatusCode = static_cast<DWORD>(m_transfer->Status());
  // 0 means that no status was received, so it counts as no answer.
  return dwStatusCode != 0;
}

CInternetSession::CInternetSession(LPCTSTR pstrAgent, DWORD_PTR, DWORD, LPCTSTR, LPCTSTR, DWORD)
    : m_agent(pstrAgent ? pstrAgent : L"") {}

CInternetSession::~CInternetSession() = default;

// The time-outs are in milliseconds. OpenURL copies them into each transfer, so a change affects
// later calls and not files already open.
BOOL CInternetSession::SetOption(DWORD dwOption, DWORD dwValue, DWORD) {
  switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      m_connectTimeout = dwValue;
      return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
      m_sendTimeout = dwValue;
      return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      m_receiveTimeout = dwValue;
      return TRUE;
    default:
      return FALSE;
  }
}

// The caller owns the returned file. When the headers do not arrive, this throws and the transfer
// is freed, so no file object is left behind.
CStdioFile* CInternetSession::OpenURL(LPCTSTR pstrURL, DWORD_PTR dwContext, DWORD, LPCTSTR pstrHeaders,
                                      DWORD dwHeadersLength) {
  const std::wstring wide = pstrURL ? pstrURL : L"";
  const std::string url = qmv::platform::WideToUtf8(wide);
  const std::string agent = qmv::platform::WideToUtf8(std::wstring(m_agent.GetString()));
  // Extra request headers: "Name: value" lines; a length of -1 (or 0) means up
  // to the terminating zero.
  std::vector<std::string> headers;
  if (pstrHeaders) {
    // The length is an upper limit: the copy still stops at an earlier terminating zero.
    std::wstring text = dwHeadersLength && dwHeadersLength != static_cast<DWORD>(-1)
                            ? std::wstring(pstrHeaders, wcsnlen(pstrHeaders, dwHeadersLength))
                            : std::wstring(pstrHeaders);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of(L"\r\n", start);
      if (end == std::wstring::npos) end = text.size();
      // Only whole "Name: value" lines: a header cannot smuggle in another.
      if (end > start && text.find(L':', start) < end)
        headers.push_back(qmv::platform::WideToUtf8(text.substr(start, end - start)));
      // Steps over one separator. In "A: 1\r\nB: 2" the first line ends at 4, the next search
      // starts at 5 on the line feed and finds an empty line, which is skipped, and "B: 2" starts
      // at 6.
      start = end + 1;
    }
  }
  auto transfer = std::make_unique<Transfer>(url, agent, m_connectTimeout, m_sendTimeout, m_receiveTimeout, headers);
  if (DWORD error = transfer->WaitForHeaders()) AfxThrowInternetException(dwContext, error);
  // The scheme of the requested address picks the class, not that of a redirect target.
  const bool http = wide.rfind(L"http://", 0) == 0 || wide.rfind(L"https://", 0) == 0 ||
                    wide.rfind(L"HTTP://", 0) == 0 || wide.rfind(L"HTTPS://", 0) == 0;
  if (http) return new CHttpFile(std::move(transfer), CString(pstrURL));
  return new CInternetFile(std::move(transfer), CString(pstrURL));
}

// Nothing to release: each open file owns its transfer and stays usable after the session is
// closed.
void CInternetSession::Close() {}
