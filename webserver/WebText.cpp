/*
 * Stateless text conversions between the player's wide strings and the byte strings of HTTP.
 * Outgoing values go through ToUtf8 and then the escaper for the place they land in: JSON, script,
 * HTML or URL. Incoming queries, forms and cookies are cut up first and only then run through
 * UrlDecode and FromUtf8, so an encoded separator stays inside its value. Apart from ReplaceAll,
 * which edits its argument in place, the functions return new text.
 */
#include "webserver/WebText.h"

#include <cstdio>
#include <cwctype>

#include "platform/base/utf.h"
#include "platform/shell/shlwapi.h"

std::string JsonEscapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // Read as unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char, pass the
  // test for control characters and be escaped. They are copied unchanged instead.
  for (unsigned char c : text) {
    switch (c) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string JsonStringLiteral(std::wstring_view text) { return "\"" + JsonEscapeString(ToUtf8(text)) + "\""; }

// Works on text that is already JSON-escaped. That step adds only backslashes, quotes, letters and
// digits, so this pass never alters one of its escapes. U+2028 and U+2029 are three bytes each in
// UTF-8, hence the extra step of two.
std::string ScriptStringLiteral(std::wstring_view text) {
  std::string json = JsonEscapeString(ToUtf8(text));
  std::string out = "\"";
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\'') out += "\\u0027";
    // The answer passes the page template step, whose placeholders open
    // with "[": a title holding "[token]" stays that text.
    else if (c == '[')
      out += "\\u005b";
    else if (json.compare(i, 3, "\xE2\x80\xA8") == 0) out += "\\u2028", i += 2;
    else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) out += "\\u2029", i += 2;
    else out += c;
  }
  return out + "\"";
}

// A single pass over the input, so the ampersand of an entity just written is not escaped again:
// "<&" becomes "&lt;&amp;".
std::string HtmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlEscape(std::wstring_view text) { return HtmlEscape(ToUtf8(text)); }

std::string ToUtf8(std::wstring_view text) { return qmv::platform::WideToUtf8(text); }
std::wstring FromUtf8(std::string_view text) { return qmv::platform::Utf8ToWide(text); }

std::wstring ByteStringToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  // Unsigned, so that byte 0xE9 becomes U+00E9 and is not sign-extended.
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

// Reverses ByteStringToWide for characters up to U+00FF. Higher ones lose their upper bits: U+20AC
// becomes byte 0xAC.
std::string WideToByteString(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out += static_cast<char>(c & 0xFF);
  return out;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, left to right: "%41" gives 4 * 16 + 1 = 65, "A", and "%2541" gives "%41". A "%"
// without two hex digits after it is kept as it stands.
std::string UrlDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        // Skips the plus rule below, so an encoded plus survives: with plusAsSpace, "a%2Bb+c"
        // becomes "a+b c".
        continue;
      }
    }
    out += plusAsSpace && text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case, where each byte grows to three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A fixed ASCII set, independent of the locale, so bytes of a UTF-8 sequence are never trimmed
// away.
static bool IsSpaceA(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string TrimA(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsSpaceA(text[b])) ++b;
  while (e > b && IsSpaceA(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::wstring TrimW(std::wstring_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::iswspace(text[b])) ++b;
  while (e > b && std::iswspace(text[e - 1])) --e;
  return std::wstring(text.substr(b, e - b));
}

// Changes ASCII letters only and leaves UTF-8 bytes intact. Header and form field names pass
// through it to become map keys, so lookups must use lower case.
std::string LowerA(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::wstring LowerW(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern matches everywhere and the loop would never end.
  if (what.empty()) return;
  size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    // Steps over the inserted text, so a replacement that contains the pattern is not replaced
    // again.
    at += with.size();
  }
}

// Returns at least one part, and empty parts are kept: "a&&b" gives "a", "" and "b". With limit 2,
// "a=b=c" split at "=" gives "a" and "b=c".
std::vector<std::string> SplitTextA(std::string_view text, char separator, size_t limit) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    if (limit > 0 && parts.size() + 1 >= limit) {
      parts.push_back(TrimA(text.substr(start)));
      break;
    }
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(TrimA(text.substr(start)));
      break;
    }
    parts.push_back(TrimA(text.substr(start, at - start)));
    start = at + 1;
  }
  return parts;
}

std::vector<std::string> SplitTextNonEmptyA(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (auto& part : SplitTextA(text, separator))
    if (!part.empty()) parts.push_back(part);
  // Keeps the result from being empty, so the first element can be read even for blank input.
  if (parts.empty()) parts.emplace_back();
  return parts;
}

std::vector<std::wstring> SplitTextW(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(TrimW(text.substr(start, at == std::wstring_view::npos ? std::wstring_view::npos : at - start)));
    if (at == std::wstring_view::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string FormatTimeText(int64_t time) {
  // Adds half a second before the division: 36615000000 (3661.5 s) becomes 3662 and prints as
  // 01:01:02. Hours are not wrapped at 24 and may take more than two digits.
  const int64_t seconds = (time + 5000000) / 10000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buf;
}

std::wstring ByteSizeText(int64_t size) {
  wchar_t buf[65] = {};
  StrFormatByteSizeW(size, buf, 65);
  return buf;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Bits are only ever added to diff, so a difference in length cannot be cancelled by equal bytes
  // later. The loop has no early exit for the same reason the result is tested only at its end:
  // its duration must not show where the first mismatch lies.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string SafeRedirectTarget(std::string_view text) {
  if (text.empty() || text[0] != '/') return {};
  // Browsers read "//host" and "/\host" as the address of another host.
  if (text.size() > 1 && (text[1] == '/' || text[1] == '\\')) return {};
  // A line break here would end the Location line and start a header of the text's own choosing.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F || c == '\\') return {};
  return std::string(text);
}
