/*
 * Classifies a name as a media or playlist content type and, on request, collects the addresses
 * that a PLS, ASX or RAM playlist points to. DetectPlaylistContent goes from local evidence to
 * remote: URL scheme, the installed stream test, the extension, and only then the server through
 * AskServer, which blocks. The resulting type selects the entry patterns, and ForEachEntry runs
 * FindEntry over the text for one pattern at a time. Server text and file text pass different
 * filters: the first admits only URLs, the second local paths as well.
 */
#include "app/PlaylistContent.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "platform/base/utf.h"
#include "platform/fs/afxfile.h"
#include "platform/net/afxinet.h"
#include "platform/shell/shlwapi.h"
#include "platform/text/SmallText.h"

namespace {

// Atomic, so that installing a test while another thread runs a detection is no data race.
std::atomic<StreamExtractionTest> g_streamExtraction{nullptr};

constexpr DWORD kDontWriteCache = 0x04000000;  // INTERNET_FLAG_NO_CACHE_WRITE
// Nothing is read of an answer announced at this size or larger.
constexpr long long kMaxAnnounced = 0x40000;
constexpr int kSniffChars = 256;
constexpr int kPlaylistChars = 65536;
constexpr int kMaxFileLines = 10000;

bool OneOf(const CString& text, std::initializer_list<const wchar_t*> list) {
  for (const wchar_t* item : list)
    if (text == item) return true;
  return false;
}

using qmv::text::LowerAscii;

// The extension as the shell finds it, lower-cased, cut before a query or a
// fragment that follows its first character.
CString ExtensionOf(const CString& name) {
  // For "list.PLS?x=1" the shell returns ".PLS?x=1"; the '?' at index 4 cuts it to ".pls".
  CString ext = LowerAscii(CString(PathFindExtensionW(name)));
  int cut = -1;
  for (int i = 1; i < ext.GetLength(); ++i) {
    if (ext[i] == L'?' || ext[i] == L'#') {
      cut = i;
      break;
    }
  }
  if (cut > 0) ext = ext.Left(cut);
  return ext;
}

// Expects a lower-cased extension, as the comparisons are exact. A type returned here ends the
// detection, so .pls, .asx and .ram are left out: they must go on to the step that reads their
// entries.
CString TypeFromExtension(const CString& ext) {
  if (OneOf(ext, {L".mp4", L".m4v", L".mov", L".mkv", L".webm", L".avi", L".wmv", L".mpg", L".mpeg", L".flv", L".ogm",
                  L".m2ts", L".ts"}))
    return L"video";
  if (OneOf(ext, {L".mp3", L".m4a", L".aac", L".flac", L".mka", L".ogg", L".opus"})) return L"audio";
  if (ext == L".qmvpl") return L"application/x-qmv-playlist";
  if (OneOf(ext, {L".m3u", L".m3u8"})) return L"audio/x-mpegurl";
  if (ext == L".bdmv") return L"application/x-bdmv-playlist";
  if (ext == L".cue") return L"application/x-cue-sheet";
  if (ext == L".swf") return L"application/x-shockwave-flash";
  return L"";
}

// Appends up to `limit` characters of the body, 256 bytes at a time, each
// chunk as text of the system code page.
void ReadBody(CStdioFile& file, CString& body, int limit) {
  char chunk[256];
  // The limit is tested between reads only, so the body may pass it by part of a chunk: with limit
  // 256, three reads of 100 bytes leave 300 characters.
  while (body.GetLength() < limit) {
    const UINT n = file.Read(chunk, sizeof(chunk));
    if (n == 0) break;
    body += CString(CStringA(chunk, static_cast<int>(n)));
  }
}

struct Answer {
  bool ok = false;  // false: the detection ends with ""
  CString contentType;
  CString body;
};

Answer AskServer(const CString& url, bool readPlaylist) {
  Answer answer;
  CInternetSession session(nullptr, 1, PRE_CONFIG_INTERNET_ACCESS);
  session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 5000);
  session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 10000);
  session.SetOption(INTERNET_OPTION_SEND_TIMEOUT, 10000);
  // Declared after `session` so that it is destroyed first, while the session it was opened
  // through still exists.
  std::unique_ptr<CStdioFile> file;
  const wchar_t* headers = L"User-Agent: QMV-SENQ";
  try {
    file.reset(session.OpenURL(url, 1, INTERNET_FLAG_RELOAD | kDontWriteCache | INTERNET_FLAG_TRANSFER_ASCII, headers,
                               static_cast<DWORD>(std::wcslen(headers))));
  } catch (CInternetException* e) {
    // MFC throws exceptions by pointer, and the handler has to release them with Delete().
    e->Delete();
    return answer;
  }
  answer.ok = true;
  auto* http = dynamic_cast<CHttpFile*>(file.get());
  // An answer that is no HTTP file keeps `ok` true with an empty type, so the caller goes on and
  // judges by the extension.
  if (!http) return answer;
  try {
    DWORD status = 0;
    http->QueryInfoStatusCode(status);
    // If the status query leaves `status` at 0, the answer is refused just like a 404, and the
    // detection returns "".
    const bool accepted =
        (status >= 200 && status <= 206) || (status >= 300 && status <= 305) || status == 307 || status == 308;
    if (!accepted) {
      answer.ok = false;
      return answer;
    }
    http->QueryInfo(HTTP_QUERY_CONTENT_TYPE, answer.contentType);
    CString lengthText;
    long long length = 0;
    if (http->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, lengthText)) {
      const std::wstring digits(lengthText.GetString());
      // At most 17 digits reach stoll, so it cannot overflow a long long. A missing or malformed
      // length stays 0, which counts as small and lets the body be read.
      if (!digits.empty() && digits.find_first_not_of(L"0123456789") == std::wstring::npos && digits.size() < 18)
        length = std::stoll(digits);
    }
    // Without a content type, the first characters are read to recognise a RealAudio stream by its
    // signature. If they show none, they stay in `body` for the caller.
    if (answer.contentType.IsEmpty() && length < kMaxAnnounced) {
      ReadBody(*http, answer.body, kSniffChars);
      if (answer.body.GetLength() >= 8 && (answer.body.Left(3) == L".ra" || answer.body.Left(4) == L".RMF")) {
        answer.contentType = L"audio/x-pn-realaudio";
        answer.body.Empty();  // no redirects from a stream
        return answer;
      }
    }
    // The list holds no empty type, so this read never follows the one above on the same answer.
    // It is skipped when the caller wants no redirects.
    if (readPlaylist && length < kMaxAnnounced &&
        OneOf(answer.contentType, {L"audio/x-scpls", L"audio/scpls", L"video/x-ms-asf", L"text/plain",
                                   L"application/octet-stream", L"application/pls+xml"}))
      ReadBody(*http, answer.body, kPlaylistChars);
  } catch (CException* e) {
    // An unreadable body leaves what was read.
    e->Delete();
  }
  return answer;
}

// Each pattern makes its own pass over the text, so redirects come grouped by pattern in this
// order, not by their place in the text. An empty result means that the type has no entries to
// look for.
std::vector<EntryPattern> PatternsFor(const CString& contentType) {
  if (contentType == L"video/x-ms-asf") return {EntryPattern::kAnyUrl, EntryPattern::kRefUrl};
  if (OneOf(contentType, {L"audio/x-scpls", L"audio/scpls", L"application/pls+xml"})) return {EntryPattern::kFileEntry};
  if (contentType == L"audio/x-pn-realaudio") return {EntryPattern::kRtspUrl, EntryPattern::kHttpUrl};
  return {};
}

bool AsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool Digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool Space(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// Where `word` (lower case) next occurs in `text` at or after `from`, case
// ignored; npos when nowhere.
size_t FindNoCase(const std::wstring& text, size_t from, const wchar_t* word) {
  const size_t n = std::wcslen(word);
  // The bound is written as a sum, so a text shorter than the word simply ends the loop instead of
  // wrapping an unsigned difference. Only the text is lower-cased, hence the lower-case `word`.
  for (size_t i = from; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && LowerAscii(text[i + k]) == word[k]) ++k;
    if (k == n) return i;
  }
  return std::wstring::npos;
}

// The end of the run from `at` of characters none of `stops` (plus a line end).
size_t RunUntil(const std::wstring& text, size_t at, const wchar_t* stops) {
  while (at < text.size() && text[at] != L'\n' && (text[at] == L'\0' || !std::wcschr(stops, text[at]))) ++at;
  // The loop tests for NUL itself because wcschr would find it as the terminator of `stops` and
  // end the run there.
  return at;
}

// letters "://" at `at`: the position after the "://", or npos.
size_t SchemeAt(const std::wstring& text, size_t at) {
  size_t i = at;
  while (i < text.size() && AsciiLetter(text[i])) ++i;
  // At least one letter is required. `i` is at most the text's size, which compare accepts, so
  // letters that run to the end of the text just fail to match.
  if (i == at || text.compare(i, 3, L"://") != 0) return std::wstring::npos;
  return i + 3;
}

// "<key>" digits, spaces, '=', spaces and quotes at `at`: the position after
// them, or npos.
size_t KeyAt(const std::wstring& text, size_t at, const wchar_t* key) {
  // With key "file", the text `File12 = "a.mp3"` gives 10, the position of the 'a': four letters,
  // two digits, a space, '=', a space and the quote are passed.
  size_t i = at;
  for (const wchar_t* k = key; *k; ++k, ++i) {
    if (i >= text.size() || LowerAscii(text[i]) != *k) return std::wstring::npos;
  }
  const size_t digits = i;
  while (i < text.size() && Digit(text[i])) ++i;
  // A key without a number, such as "File=", is no entry.
  if (i == digits) return std::wstring::npos;
  while (i < text.size() && Space(text[i])) ++i;
  if (i >= text.size() || text[i] != L'=') return std::wstring::npos;
  ++i;
  while (i < text.size() && Space(text[i])) ++i;
  while (i < text.size() && text[i] == L'"') ++i;
  return i;
}

struct Found {
  size_t entry = 0, entryEnd = 0, end = 0;  // the entry, and where the search goes on
};

// The first entry of `pattern` at or after `from`.
bool FindEntry(const std::wstring& text, size_t from, EntryPattern pattern, Found* found) {
  switch (pattern) {
    case EntryPattern::kAnyUrl:
      // The letters before the first "://" that has any.
      for (size_t mark = text.find(L"://", from); mark != std::wstring::npos; mark = text.find(L"://", mark + 1)) {
        size_t start = mark;
        while (start > from && AsciiLetter(text[start - 1])) --start;
        if (start == mark) continue;
        found->entry = start;
        found->entryEnd = found->end = RunUntil(text, mark + 3, L"\">");
        return true;
      }
      return false;
    case EntryPattern::kRefUrl:
    case EntryPattern::kFileEntry: {
      const bool ref = pattern == EntryPattern::kRefUrl;
      const wchar_t* key = ref ? L"ref" : L"file";
      for (size_t at = FindNoCase(text, from, key); at != std::wstring::npos; at = FindNoCase(text, at + 1, key)) {
        const size_t value = KeyAt(text, at, key);
        if (value == std::wstring::npos) continue;
        size_t rest = value;
        // `rest` moves past the "://" only to check that something follows it; the entry itself
        // still starts at `value`, so the scheme stays in it.
        if (ref && (rest = SchemeAt(text, value)) == std::wstring::npos) continue;
        const size_t end = RunUntil(text, rest, L"\"");
        if (end == rest) continue;
        found->entry = value;
        found->entryEnd = found->end = end;
        return true;
      }
      return false;
    }
    case EntryPattern::kRtspUrl:
    case EntryPattern::kHttpUrl: {
      const wchar_t* prefix = pattern == EntryPattern::kRtspUrl ? L"rtsp://" : L"http://";
      const size_t length = std::wcslen(prefix);
      for (size_t at = FindNoCase(text, from, prefix); at != std::wstring::npos;
           at = FindNoCase(text, at + 1, prefix)) {
        // With no stop characters only a line end closes the run, so quotes and blanks inside the
        // line belong to the entry.
        const size_t end = RunUntil(text, at + length, L"");
        if (end == at + length) continue;
        found->entry = at;
        found->entryEnd = found->end = end;
        return true;
      }
      return false;
    }
  }
  return false;
}

// Calls `take` with each entry a pattern finds; `take` returns false to end
// the search with this pattern.
template <class Take>
void ForEachEntry(const std::wstring& text, EntryPattern pattern, Take take) {
  Found found;
  // Each match ends beyond `from`, because every pattern consumes at least its own marker. This is
  // what makes the loop finish.
  for (size_t from = 0; from < text.size() && FindEntry(text, from, pattern, &found); from = found.end) {
    CString entry(text.substr(found.entry, found.entryEnd - found.entry).c_str());
    entry.Trim();
    if (entry.IsEmpty()) continue;
    // Ends this pattern only; a caller that loops over several patterns still runs the next one.
    if (!take(entry)) return;
  }
}

bool StartsWithNoCase(const CString& text, const wchar_t* prefix) {
  const int n = static_cast<int>(std::wcslen(prefix));
  return text.GetLength() >= n && text.Left(n).CompareNoCase(prefix) == 0;
}

// The text of a playlist file: a byte-order mark decides, else UTF-8.
std::wstring DecodeText(const std::string& bytes) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return qmv::platform::Utf8ToWide(std::string_view(bytes).substr(3));
  // One test covers both UTF-16 marks: 0xFF ^ 1 is 0xFE and 0xFE ^ 1 is 0xFF, so the pairs FF FE
  // and FE FF pass and FF FF does not.
  if (bytes.size() >= 2 &&
      (static_cast<unsigned char>(bytes[0]) == 0xFF || static_cast<unsigned char>(bytes[0]) == 0xFE) &&
      static_cast<unsigned char>(bytes[1]) == (static_cast<unsigned char>(bytes[0]) ^ 0x01)) {
    const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
    std::u16string units;
    // Stops before an odd last byte, which cannot form a unit. The bytes 41 00 become 0x0041 in
    // little-endian order, as do 00 41 in big-endian order.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      units.push_back(static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b)));
    }
    return qmv::platform::Utf16ToWide(units);
  }
  return qmv::platform::Utf8ToWide(bytes);
}

bool ReadFileBytes(const CString& fileName, std::string& bytes) {
  CFile file;
  if (!file.Open(fileName, CFile::modeRead | CFile::typeBinary | CFile::shareDenyNone)) return false;
  char buffer[4096];
  try {
    while (UINT n = file.Read(buffer, sizeof(buffer))) bytes.append(buffer, n);
  } catch (CException* e) {
    // A read error keeps the bytes read so far and still counts as success; only a failed open
    // returns false.
    e->Delete();
  }
  return true;
}

}  // namespace

void SetStreamExtractionTest(StreamExtractionTest test) { g_streamExtraction.store(test); }

std::vector<CString> FindEntries(const std::wstring& text, EntryPattern pattern) {
  std::vector<CString> entries;
  ForEachEntry(text, pattern, [&](const CString& entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

UrlParts SplitUrl(const CString& url) {
  // scheme ":" (before any '/', '?' or '#'), "//" authority, path, then a
  // query and a fragment, which are not kept.
  UrlParts parts;
  const std::wstring text(url.GetString());
  const size_t fragment = text.find(L'#');
  if (fragment != std::wstring::npos &&
      text.find_first_of(L"\r\n\u2028\u2029", fragment) != std::wstring::npos) {
    return parts;  // not an address: the fragment runs over a line
  }
  size_t at = 0;
  if (const size_t colon = text.find_first_of(L":/?#"); colon != std::wstring::npos && colon > 0 &&
                                                          text[colon] == L':') {
    parts.scheme = text.substr(0, colon).c_str();
    at = colon + 1;
  }
  std::wstring authority;
  if (text.compare(at, 2, L"//") == 0) {
    // When no delimiter follows, find_first_of returns npos, the largest size_t, and min turns it
    // into the end of the text.
    const size_t end = std::min(text.find_first_of(L"/?#", at + 2), text.size());
    authority = text.substr(at + 2, end - at - 2);
    at = end;
  }
  // Everything up to the last '@' is user information and is not part of the host.
  if (const auto user = authority.rfind(L'@'); user != std::wstring::npos) authority.erase(0, user + 1);
  // A bracketed IPv6 address contains colons itself, so it is cut after the ']' instead of at the
  // first colon: "[::1]:8080" becomes "[::1]".
  if (!authority.empty() && authority.front() == L'[') {
    const auto close = authority.find(L']');
    authority = authority.substr(0, close == std::wstring::npos ? std::wstring::npos : close + 1);
  } else if (const auto colon = authority.find(L':'); colon != std::wstring::npos) {
    authority.erase(colon);
  }
  parts.host = authority.c_str();
  const size_t pathEnd = std::min(text.find_first_of(L"?#", at), text.size());
  parts.path = text.substr(at, pathEnd - at).c_str();
  return parts;
}

bool ExtractRedirectsFromBody(const UrlParts& source, const CString& body, std::vector<CString>& redirects,
                              const std::vector<EntryPattern>& patterns) {
  const std::wstring text(body.GetString());
  // Lives outside the pattern loop, so a playlist marker met with one pattern still counts for the
  // later ones.
  bool hls = false;
  for (const EntryPattern pattern : patterns) {
    ForEachEntry(text, pattern, [&](const CString& entry) {
      if (entry.CompareNoCase(L"asf path") == 0) return true;
      if (StartsWithNoCase(entry, L"EXTM3U") || StartsWithNoCase(entry, L"#EXTINF")) {
        hls = true;
        return true;
      }
      // These tags mark an HLS playlist, whose addresses are parts of one stream and not
      // redirects.
      if (hls && (entry.Find(L"EXT-X-STREAM-INF:") >= 0 || entry.Find(L"EXT-X-TARGETDURATION:") >= 0 ||
                  entry.Find(L"EXT-X-MEDIA-SEQUENCE:") >= 0)) {
        // Empties the whole list, including anything the caller had put in it before the call.
        redirects.clear();
        return false;
      }
      // What a server sends may only lead to other network addresses: a
      // local path, a file:// URL or a share named by a web page must not be
      // opened on its word.
      if (!IsUrl(entry)) return true;
      const UrlParts parts = SplitUrl(entry);
      if (parts.scheme.CompareNoCase(source.scheme) != 0 || parts.host.CompareNoCase(source.host) != 0 ||
          parts.path.CompareNoCase(source.path) != 0) {
        redirects.push_back(entry);
        return true;
      }
      // The entry points back at its own source.
      redirects.clear();
      return false;
    });
  }
  return !redirects.empty();
}

bool ExtractRedirectsFromFile(const CString& fileName, std::vector<CString>& redirects,
                              const std::vector<EntryPattern>& patterns) {
  // Stays empty when the file cannot be read; then no entry is found and the result depends only
  // on what `redirects` already held.
  std::wstring text;
  std::string bytes;
  if (ReadFileBytes(fileName, bytes)) {
    const std::wstring all = DecodeText(bytes);
    size_t start = 0;
    for (int lines = 0; lines < kMaxFileLines && start < all.size(); ++lines) {
      size_t end = all.find(L'\n', start);
      std::wstring line = all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
      // Drops the CR of a CRLF line end, so both line styles give the patterns the same text.
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      text += line + L"\n";
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
  }
  // Accepts either separator and keeps it in `folder`: "/m/list.pls" gives "/m/", a bare file name
  // gives an empty folder.
  const int slash = std::max(fileName.ReverseFind(L'/'), fileName.ReverseFind(L'\\'));
  const CString folder = slash >= 0 ? fileName.Left(slash + 1) : CString();
  for (const EntryPattern pattern : patterns) {
    ForEachEntry(text, pattern, [&](CString entry) {
      if (entry.CompareNoCase(L"asf path") == 0) return true;
      if (StartsWithNoCase(entry, L"EXTM3U") || StartsWithNoCase(entry, L"#EXTINF")) return true;
      // A colon marks a URL or a drive path, and a double slash a share; those stay as written.
      // Anything else, such as "song.mp3", is combined with the playlist's folder.
      if (entry.Find(L':') < 0 && !StartsWithNoCase(entry, L"\\\\") && !StartsWithNoCase(entry, L"//")) {
        CString joined;
        CombinePathInto(joined, folder, entry);
        entry = joined;
      }
      // Leaves out an entry naming the playlist itself, which would lead back to it, but keeps the
      // others; the server variant empties its list in that case.
      if (entry.CompareNoCase(fileName) == 0) return true;
      redirects.push_back(entry);
      return true;
    });
  }
  return !redirects.empty();
}

CString DetectPlaylistContent(CString name, std::vector<CString>* redirects) {
  name.Trim();
  if (name.IsEmpty()) return L"";
  const bool isUrl = IsUrl(name);
  bool isHttp = false;
  UrlParts parts;
  if (isUrl) {
    parts = SplitUrl(name);
    if (parts.scheme.CompareNoCase(L"pnm") == 0) return L"audio/x-pn-realaudio";
    if (parts.scheme.CompareNoCase(L"mms") == 0) return L"video/x-ms-asf";
    if (parts.scheme.CompareNoCase(L"http") != 0 && parts.scheme.CompareNoCase(L"https") != 0) return L"";
    // Asked before the extension is looked at, so a URL the extractor claims is "ytdl" even when
    // it ends in .mp4.
    if (StreamExtractionTest test = g_streamExtraction.load(); test && test(name)) return L"ytdl";
    isHttp = true;
  }
  const CString ext = ExtensionOf(name);
  if (!ext.IsEmpty()) {
    const CString type = TypeFromExtension(ext);
    if (!type.IsEmpty()) return type;
  }
  CString contentType;
  CString body;
  if (isHttp) {
    Answer answer = AskServer(name, redirects != nullptr);
    if (!answer.ok) return L"";
    contentType = answer.contentType;
    body = answer.body;
  }
  bool parseFile = false;
  // The extension only fills in for a missing or generic type; a specific type from the server
  // wins. Local files arrive here with an empty type, so for them the extension alone decides.
  if (contentType.IsEmpty() || contentType == L"text/plain" || contentType == L"application/octet-stream") {
    if (ext == L".pls") contentType = L"audio/x-scpls";
    if (ext == L".asx") contentType = L"video/x-ms-asf";
    if (ext == L".ram") contentType = L"audio/x-pn-realaudio";
    parseFile = ext == L".pls" || ext == L".asx" || ext == L".ram";
  }
  // A URL needs a downloaded body and a local name one of the three playlist extensions; otherwise
  // there is no text to search.
  if (redirects && !contentType.IsEmpty() && ((isUrl && !body.IsEmpty()) || (!isUrl && parseFile))) {
    const std::vector<EntryPattern> patterns = PatternsFor(contentType);
    if (!patterns.empty()) {
      if (isUrl) {
        ExtractRedirectsFromBody(parts, body, *redirects, patterns);
      } else {
        ExtractRedirectsFromFile(name, *redirects, patterns);
      }
    }
  }
  return contentType;
}
