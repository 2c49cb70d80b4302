/*
 * Sends a survey document over HTTPS and reduces the outcome to one exit code. SubmitSurvey checks
 * the document first, opens session, connection and request in turn, posts the bytes, and reads a
 * short JSON reply that JudgeReply turns into success or refusal. Each network step that fails
 * returns its own code, while an unacceptable document or a malformed reply throws.
 */
#include "survey/gearcensus/Submission.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "platform/net/winhttp.h"
#include "platform/registry/winreg.h"

namespace gearcensus {

namespace {

constexpr wchar_t kUserAgent[] = L"QMVP-Gearcensus/1.1";
constexpr wchar_t kPath[] = L"/gear-census.php";
constexpr wchar_t kHeaders[] = L"Content-Type: application/json\r\n";
constexpr size_t kMaxReplyBytes = 4096;

// Closes the request, the connection and the session, in that order, on
// every way out.
struct Handles {
  // Null until opened. They are filled in this order, so an early return leaves the later ones
  // null and the destructor passes over them.
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  ~Handles() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }
};

// Missing fields fall back to schema 0 and consent false, both of which are rejected. A consent of
// another type, such as the string "true", makes value() throw.
void CheckDocument(const std::string& documentText) {
  const nlohmann::json document = nlohmann::json::parse(documentText);
  if (!document.is_object()) throw std::runtime_error("Operation failed");
  const auto schema = document.value("schemaVersion", 0);
  const bool consent = document.value("consent", false);
  if ((schema != 1 && schema != 2) || !consent) throw std::runtime_error("Operation failed");
}

// "already_received" counts as success, so posting the same document again still ends with 0. Both
// the flag and the status must agree.
int JudgeReply(const std::string& body) {
  const nlohmann::json reply = nlohmann::json::parse(body);
  if (!reply.is_object()) throw std::runtime_error("Operation failed");
  const std::string status = reply.value("status", std::string());
  const bool ok = reply.value("ok", false);
  return ok && (status == "accepted" || status == "already_received") ? 0 : kExitRefused;
}

}  // namespace

std::wstring SurveyHost() {
  std::vector<wchar_t> buffer(256);
  // The registry call counts in bytes, so 256 characters are passed as 512. A longer value makes
  // the call fail and reads as unset. RegGetValueW guarantees the terminator that the return
  // statement relies on.
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, kSurveyHostValue, RRF_RT_REG_SZ, nullptr, buffer.data(),
                   &size) != ERROR_SUCCESS)
    return {};
  return buffer.data();
}

int SubmitSurvey(const std::string& documentText) {
  CheckDocument(documentText);

  Handles h;
  h.session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!h.session) return kExitNoClient;
  // In milliseconds: resolving, connecting, sending and receiving, in that order.
  WinHttpSetTimeouts(h.session, 2000, 3000, 3000, 4000);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  // Giving up here means the survey is not sent when the session cannot be limited to TLS 1.2.
  if (!WinHttpSetOption(h.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
    return kExitNoTls12;
  // Without a configured host there is nowhere to send to: the connection
  // fails before anything leaves the machine.
  const std::wstring host = SurveyHost();
  if (!host.empty()) h.connection = WinHttpConnect(h.session, host.c_str(), INTERNET_DEFAULT_HTTPS_PORT, 0);
  if (!h.connection) return kExitNoConnection;
  h.request = WinHttpOpenRequest(h.connection, L"POST", kPath, nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!h.request) return kExitNoRequest;
  // Keeps the document from being passed on to another address: a redirect comes back as a plain
  // status, so 302 ends as exit code 1302.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(h.request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);

  const DWORD length = static_cast<DWORD>(documentText.size());
  // The same length is given as the data at hand and as the total, so the whole body goes out with
  // this call.
  if (!WinHttpSendRequest(h.request, kHeaders, WINHTTP_HEADERS_NUL_TERMINATED,
                          const_cast<char*>(documentText.data()), length, length, 0) ||
      !WinHttpReceiveResponse(h.request, nullptr))
    return kExitExchangeFailed;

  DWORD status = 0, statusSize = sizeof status;
  if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
    return kExitNoStatus;
  if (status != 200 && status != 201) return kExitHttpStatusBase + static_cast<int>(status);

  std::string body;
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(h.request, &available)) return kExitNoBodySize;
  while (available > 0) {
    // Tested before the buffer grows: with 4000 bytes held and 97 more waiting, 4097 is over the
    // limit and nothing further is read.
    if (body.size() + available > kMaxReplyBytes) return kExitBodyTooLong;
    const size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(h.request, body.data() + at, available, &read)) return kExitBodyUnreadable;
    // A read may return less than was announced, so the unused tail is cut off before the next
    // round appends.
    body.resize(at + read);
    if (read == 0) break;
    if (!WinHttpQueryDataAvailable(h.request, &available)) return kExitNoBodySize;
  }
  return JudgeReply(body);
}

}  // namespace gearcensus
