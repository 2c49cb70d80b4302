/*
 * Talks to the subtitle service over HTTP: each operation builds one API request, sends it through
 * Call and has CallApiResponse judge the status. The replies are JSON, read by free functions that
 * need no session. Login stores a token under m_session, Download sends it when there is one, and
 * LogOut takes it away. Hash fills in the file hash that a later Search adds to its query. Login,
 * Search and Download report a missing configuration and stop before anything is sent.
 */
#include "online/OpenSubtitles.h"

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/Edition.h"
#include "online/JsonFields.h"
#include "online/OnlineText.h"
#include "online/SubtitlesDownload.h"
#include "online/SubtitlesLog.h"
#include "platform/base/utf.h"

namespace qmv::online {

namespace {

using qmv::platform::Utf8ToWide;

// Iteratively: a deeply nested answer cannot exhaust the stack.
void Parse(const std::string& body, rapidjson::Document& d) {
  d.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
}

// The object test comes first because FindMember may only be called on an object. The result
// points into `d` and lasts no longer than it does.
const rapidjson::Value* StringMember(const rapidjson::Document& d, const char* name) {
  if (!d.IsObject()) return nullptr;
  auto it = d.FindMember(name);
  return it != d.MemberEnd() && it->value.IsString() ? &it->value : nullptr;
}

}  // namespace

// Succeeds when the body is an object with a "data" array, even an empty one, so no hits means
// success with `found` at 0. Other bodies fail.
int ParseSearchReply(const std::string& body, ISubtitlesResults& results, int& found) {
  found = 0;
  rapidjson::Document d;
  Parse(body, d);
  int result = kFailed;
  if (!d.HasParseError() && d.IsObject()) {
    auto data = d.FindMember("data");
    if (data != d.MemberEnd() && data->value.IsArray()) {
      result = kSucceeded;
      for (const rapidjson::Value& element : data->value.GetArray()) {
        SubtitlesInfo sub;
        // Without a file id an entry could not be downloaded later, so it is passed over and not
        // counted. Only the first file of each entry is looked at.
        if (!ReadJsonText(element, "/attributes/files/0/file_id", sub.fileId)) continue;
        sub.fileExtension = "srt";
        // Members the reply lacks leave the values that SubtitlesInfo starts with.
        ReadJsonFields(element, {{"/attributes/files/0/file_name", &sub.fileName},
                                 {"/attributes/files/0/cd_number", &sub.discNumber},
                                 {"/attributes/language", &sub.languageCode},
                                 {"/attributes/download_count", &sub.downloadCount},
                                 {"/attributes/feature_details/movie_name", &sub.title},
                                 {"/attributes/feature_details/year", &sub.year},
                                 {"/attributes/feature_details/season_number", &sub.seasonNumber},
                                 {"/attributes/feature_details/episode_number", &sub.episodeNumber},
                                 {"/attributes/hearing_impaired", &sub.hearingImpaired},
                                 {"/attributes/feature_details/imdb_id", &sub.imdbid}});
        if (const rapidjson::Value* fps = rapidjson::Pointer("/attributes/fps").Get(element); fps && fps->IsDouble())
          sub.frameRate = fps->GetDouble();
        results.AddResult(std::move(sub));
        ++found;
      }
    }
  }
  return result;
}

namespace {

// Leaves `out` as it was when the body does not parse, is no object, or has no string of that
// name.
bool ParseStringMember(const std::string& body, const char* name, std::string& out) {
  rapidjson::Document d;
  Parse(body, d);
  const rapidjson::Value* v = d.HasParseError() ? nullptr : StringMember(d, name);
  if (!v) return false;
  // Copied here because the characters belong to the document, which ends with this function.
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

}  // namespace

bool ParseLoginToken(const std::string& body, std::string& token) { return ParseStringMember(body, "token", token); }

bool ParseReplyMessage(const std::string& body, std::string& message) {
  return ParseStringMember(body, "message", message);
}

// Both members must be strings for the reply to count. The file name is only a check, and its
// value is dropped.
bool ParseDownloadLink(const std::string& body, std::string& link) {
  std::string name;
  return ParseStringMember(body, "file_name", name) && ParseStringMember(body, "link", link);
}

// May send a request and wait for it when a token is still held, so `list` must still be usable at
// this point.
OpenSubtitles2::~OpenSubtitles2() { LogOut(); }

std::string OpenSubtitles2::UserAgent() const {
  if (!IsSecondEdition()) return "QMV-SENQ v1.2.1";
  // The first three numbers of QMV-ZUreda's version, 9.1.0.0.
  char agent[32];
  std::snprintf(agent, sizeof agent, "QMV-KX v%u.%u.%u", 9u, 1u, 0u);
  return agent;
}

const std::set<std::string>& OpenSubtitles2::Languages() const {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::set<std::string> codes = {
      "ab", "af", "am", "an", "ar", "as", "at", "az", "be", "bg", "bn", "br", "bs", "ca", "cy", "cs", "da",
      "de", "ea", "el", "en", "eo", "es", "et", "eu", "ex", "fa", "fi", "fr", "ga", "gd", "gl", "he", "hi",
      "hr", "hu", "hy", "ia", "id", "ig", "is", "it", "ja", "ka", "kk", "km", "kn", "ko", "ku", "lb", "lt",
      "lv", "ma", "me", "mk", "ml", "mn", "mr", "ms", "my", "ne", "nl", "no", "nv", "oc", "or", "pb", "pl",
      "pm", "pr", "ps", "pt", "ro", "ru", "sd", "se", "si", "sk", "sl", "so", "sp", "sq", "sr", "sv", "sw",
      "sx", "sy", "ta", "te", "th", "tl", "tr", "tp", "tt", "uk", "ur", "uz", "vi", "ze", "zh", "zt"};
  return codes;
}

bool OpenSubtitles2::IsConfigured() const {
  if (!list) return false;
  const ServiceConfig& config = list->Config();
  // The key is pasted into a header line, so letters and digits alone are let through: a line
  // break in it would start another header. Without a secure connection, only a loopback host will
  // do, so the key "ab12" with host "localhost" passes, and "ab-12" does not.
  const bool keyClean = std::all_of(config.apiKey.begin(), config.apiKey.end(),
                                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  return !config.apiKey.empty() && keyClean && (config.secure || IsLoopbackServiceHost(config.host));
}

void OpenSubtitles2::ReportNotConfigured() {
  WriteSubtitlesLog("OpenSubtitles2", L"ERROR: %S", "the service is not configured (no application key)");
  std::lock_guard guard(m_session);
  // The log gets a line on every call, the user one message per object. The flag is set only once
  // a host exists to show it, so an earlier call without one does not use the message up.
  if (m_toldNotConfigured || !list || !list->Host()) return;
  m_toldNotConfigured = true;
  list->Host()->ShowError(L"The online subtitle service " + Utf8ToWide(DisplayName()) +
                          L" is not configured.\n\nEnter its application key (OpenSubtitlesApiKey) in the advanced "
                          L"settings.");
}

// Uses `list` without a test, so callers go through IsConfigured first.
std::wstring OpenSubtitles2::KeyHeader() const { return L"Api-Key: " + Utf8ToWide(list->Config().apiKey) + L"\r\n"; }

// True means that an answer came, whatever its HTTP status, so callers still have to check it with
// CallApiResponse. On failure `reply` is left alone and lastStatus holds the error code.
bool OpenSubtitles2::Call(const char* function, const wchar_t* verb, const std::wstring& path,
                          const std::wstring& headers, const std::string& body, int connectTimeout, Reply& reply) {
  const ServiceConfig& config = list->Config();
  HttpRequest request;
  request.host = config.host;
  request.port = config.port;
  request.secure = config.secure;
  request.verb = verb;
  request.path = path;
  request.agent = Utf8ToWide(UserAgent());
  request.headers = headers;
  request.body = body;
  request.connectTimeout = connectTimeout;
  HttpReply answer;
  DWORD error = 0;
  if (!SendHttpRequest(request, answer, error)) {
    WriteSubtitlesLog(function, L"Exception %lu\n", static_cast<unsigned long>(error));
    lastStatus = error;
    return false;
  }
  reply.status = answer.status;
  reply.body = std::move(answer.body);
  return true;
}

bool OpenSubtitles2::CallApiResponse(const Reply& reply) {
  // Only 200 passes; other success codes, such as 204, are logged and treated as failures.
  if (reply.status == 200) return true;
  const std::string text = "Server returned: " + std::to_string(reply.status) + " with message: " + reply.body;
  WriteSubtitlesLog("OpenSubtitles2::CallAPIResponse", L"ERROR: %S", text.c_str());
  return false;
}

int OpenSubtitles2::Login(const std::string& user, const std::string& password) {
  // Tested before the configuration, so that a user without an account gets no error message here.
  if (user.empty() || password.empty()) return kNothingDone;
  if (!IsConfigured()) {
    ReportNotConfigured();
    return kFailed;
  }
  // Built by a writer: a quote or a brace in either value stays inside its string.
  const std::string body = JsonObjectWriter().String("username", user).String("password", password).Text();
  Reply reply;
  if (!Call("OpenSubtitles2::Login", L"POST", L"/api/v1/login",
            L"Content-Type: application/json\r\n" + KeyHeader() + L"Accept: application/json\r\n", body, 5000, reply))
    return kFailed;
  if (CallApiResponse(reply)) {
    std::string held;
    // A 200 without a token fails with no message shown, and a token from an earlier login stays
    // in place.
    if (!ParseLoginToken(reply.body, held)) return kFailed;
    std::lock_guard guard(m_session);
    token = Utf8ToWide(held);
    return kSucceeded;
  }
  lastStatus = reply.status;
  const std::wstring domain = Utf8ToWide(DisplayName());
  std::wstring text;
  // A 401 and the 5xx range have their own texts. For the rest the service's message is shown if
  // the body has one: a 429 without it ends in "HTTP response code 429".
  if (reply.status == 401) {
    text = L"Failed to log into " + domain + L" with username \"" + Utf8ToWide(user) +
           L"\".\n\nUsername or password is incorrect.\n\nDo not use account from old .org website.";
  } else if (reply.status >= 500 && reply.status <= 599) {
    text = L"Failed to login to " + domain + L"\n\nHTTP response code " + std::to_wstring(reply.status) +
           L"\n\nThis is a server error. Try again later.";
  } else {
    text = L"Failed to login to " + domain;
    if (std::string message; ParseReplyMessage(reply.body, message))
      text += L"\n\n" + Utf8ToWide(message);
    else
      text += L"\n\nHTTP response code " + std::to_wstring(reply.status);
  }
  if (list->Host()) list->Host()->ShowError(text);
  return kFailed;
}

int OpenSubtitles2::LogOut() {
  std::wstring held;
  {
    std::lock_guard guard(m_session);
    // Swapping takes the token away in one step under the lock, so of two callers only one can
    // send the logout. The request then runs without the lock, and the token is gone even if it
    // fails.
    held.swap(token);
  }
  // With no token nothing is sent, and the result is kFailed although there was nothing to end.
  if (held.empty() || !IsConfigured()) return kFailed;
  Reply reply;
  if (!Call("OpenSubtitles2::LogOut", L"DELETE", L"/api/v1/logout",
            L"Accept: application/json\r\n" + KeyHeader() + L"Authorization: Bearer " + held + L"\r\n", {}, 5000,
            reply))
    return kFailed;
  return CallApiResponse(reply) ? kSucceeded : kFailed;
}

int OpenSubtitles2::Hash(SubtitlesInfo& info) {
  // Kept in `info`, so Search must be given the same object afterwards to use it.
  info.fileHash = MovieHashText(ComputeMovieHash(info));
  WriteSubtitlesLog("OpenSubtitles2::Hash", L"%S", info.fileHash.c_str());
  return kSucceeded;
}

int OpenSubtitles2::Search(SubtitlesInfo& info, ISubtitlesResults& results) {
  if (!IsConfigured()) {
    ReportNotConfigured();
    return kFailed;
  }
  std::string query = "/api/v1/subtitles?";
  std::vector<std::string> languages =
      GetPreferredSubtitleLanguages(list->Host() ? list->Host()->Settings().languageOrder : std::wstring());
  if (!languages.empty()) {
    // std::unique drops only neighbouring duplicates, so the sort has to come first. It also means
    // that the user's order of preference does not reach the service.
    std::sort(languages.begin(), languages.end());
    languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
    std::string joined;
    for (const std::string& code : languages) {
      if (!joined.empty()) joined += ",";
      // Some codes are spelled differently in the query, and "zh" becomes two: "en", "pb" and "zh"
      // give "en,pt-br,zh-cn,zh-tw". Encoding each code by itself leaves the commas between them
      // plain.
      joined += code == "pb" ? "pt-br" : code == "pt" ? "pt-pt" : code == "zh" ? "zh-cn,zh-tw" : PercentEncode(code);
    }
    query += "languages=" + joined + "&";
  }
  // The hash is sent in addition to the text query, which always follows: the entered search text
  // if there is any, else the file name.
  if (!info.fileHash.empty()) query += "moviehash=" + PercentEncode(info.fileHash) + "&";
  query +=
      "query=" + PercentEncode(info.searchText.empty() ? info.fileName : qmv::platform::WideToUtf8(info.searchText));
  Reply reply;
  if (!Call("OpenSubtitles2::Search", L"GET", Utf8ToWide(query), KeyHeader(), {}, 5000, reply)) return kFailed;
  if (!CallApiResponse(reply)) {
    lastStatus = reply.status;
    return kFailed;
  }
  int found = 0;
  // The result tells whether the reply could be read, and `found` how many entries were handed on.
  const int result = ParseSearchReply(reply.body, results, found);
  WriteSubtitlesLog("OpenSubtitles2::Search", L"%d subs found\n", found);
  return result;
}

int OpenSubtitles2::Download(SubtitlesInfo& result) {
  if (!IsConfigured()) {
    ReportNotConfigured();
    return kFailed;
  }
  // The id goes in as a number: only digits are taken.
  if (result.fileId.empty() || result.fileId.size() > 19 ||
      !std::all_of(result.fileId.begin(), result.fileId.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kFailed;
  const std::string body = JsonObjectWriter().Integer("file_id", std::stoll(result.fileId)).Text();
  std::wstring headers = L"Accept: application/json\r\n" + KeyHeader() + L"Content-Type: application/json\r\n";
  {
    // The token is optional: without a login the request goes out with the key alone. The lock
    // covers just the copy into the headers, not the request.
    std::lock_guard guard(m_session);
    if (!token.empty()) headers += L"Authorization: Bearer " + token + L"\r\n";
  }
  Reply reply;
  if (!Call("OpenSubtitles2::Download", L"POST", L"/api/v1/download", headers, body, 10000, reply)) return kFailed;
  if (!CallApiResponse(reply)) {
    lastStatus = reply.status;
    return kFailed;
  }
  std::string address;
  // The reply carries only a link to the subtitle file, so a second transfer fetches the contents
  // into `result`.
  if (!ParseDownloadLink(reply.body, address)) return kFailed;
  WriteSubtitlesLog("OpenSubtitles2::Download", L"\"%S\"", address.c_str());
  return DownloadInternal(address, "", result.fileContents);
}

bool IsLoopbackServiceHost(const std::wstring& host) {
  return host == L"127.0.0.1" || host == L"localhost" || host == L"::1" || host == L"[::1]";
}

}  // namespace qmv::online
