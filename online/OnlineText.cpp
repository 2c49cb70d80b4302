/*
 * Turns text into the forms that requests and patterns need: tokens, regex groups, Base64,
 * percent-encoding and JSON literals. The free functions keep no state between calls, and those
 * that fill an output parameter clear it first. Both group searches apply the same rule for which
 * groups to keep. JsonObjectWriter grows its object member by member in one string, with JsonQuote
 * escaping names and string values alike.
 */
#include "online/OnlineText.h"

#include <cstdio>

namespace qmv::online {

std::vector<std::string> SplitAtAnyOf(std::string_view text, std::string_view separators) {
  std::vector<std::string> tokens;
  std::string current;
  auto finish = [&] {
    // Adjacent separators make no token: with "," as separator, "a,,b" gives "a" and "b", while
    // "a, ,b" gives "a", an empty token and "b".
    if (current.empty()) return;
    const size_t first = current.find_first_not_of(' ');
    const size_t last = current.find_last_not_of(' ');
    tokens.push_back(first == std::string::npos ? std::string() : current.substr(first, last - first + 1));
    current.clear();
  };
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos)
      finish();
    else
      current += c;
  }
  // The last token has no separator after it to finish it.
  finish();
  return tokens;
}

std::regex MakePattern(const std::string& pattern) {
  // Throws std::regex_error when the pattern is malformed.
  return std::regex(pattern, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
}

namespace {

void Groups(const std::smatch& match, std::vector<std::string>& groups) {
  for (size_t i = 1; i < match.size(); ++i) {
    std::string text = match[i].matched ? match[i].str() : std::string();
    // Skipping shifts the groups that follow, so a position in `groups` is not a group number.
    // With (a)(b)? on "a", the first group equals the match and is left out, and the list holds
    // one empty string.
    if (match[i].matched && text == match[0].str()) continue;
    groups.push_back(std::move(text));
  }
}

}  // namespace

size_t RegexSearchGroups(const std::regex& pattern, const std::string& text, std::vector<std::string>& groups) {
  groups.clear();
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return 0;
  Groups(match, groups);
  // Can be 0 for a match too, when the pattern has no groups or they were all left out.
  return groups.size();
}

size_t RegexFindAll(const std::regex& pattern, const std::string& text,
                    std::vector<std::vector<std::string>>& matches) {
  matches.clear();
  // The iterator refers to `text` and `pattern` without copying them, so both must stay unchanged
  // during the loop.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    matches.emplace_back();
    Groups(*it, matches.back());
  }
  return matches.size();
}

std::string RegexReplaceAll(const std::regex& pattern, const std::string& text, const std::string& with) {
  // By hand rather than regex_replace, whose format would read "$" in `with`.
  std::string out;
  auto last = text.begin();
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    // Copies what lies between the previous match and this one; the append after the loop adds the
    // tail, or the whole text when nothing matched.
    out.append(last, (*it)[0].first);
    out += with;
    last = (*it)[0].second;
  }
  out.append(last, text.end());
  return out;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 8 / 6 + 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four indexes of six: "Man" gives 19, 22, 5 and 46, which
    // is "TWFu".
    out += kAlphabet[at(i) >> 2];
    out += kAlphabet[((at(i) & 3) << 4) | (at(i + 1) >> 4)];
    out += kAlphabet[((at(i + 1) & 15) << 2) | (at(i + 2) >> 6)];
    out += kAlphabet[at(i + 2) & 63];
  }
  // A single byte left over fills two characters, its last four bits being zero: "M" becomes
  // "TQ==".
  if (bytes.size() - i == 1) {
    out += kAlphabet[at(i) >> 2];
    out += kAlphabet[(at(i) & 3) << 4];
    out += "==";
  } else if (bytes.size() - i == 2) {
    out += kAlphabet[at(i) >> 2];
    out += kAlphabet[((at(i) & 3) << 4) | (at(i + 1) >> 4)];
    out += kAlphabet[(at(i + 1) & 15) << 2];
    out += '=';
  }
  return out;
}

bool DecodeBase64(std::string_view text, std::string& out) {
  out.clear();
  // Text without its padding is refused, while empty text decodes to nothing and succeeds.
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    // The length of 64 keeps the array's terminating null out of the search.
    const char* p = c ? std::char_traits<char>::find(kAlphabet, 64, c) : nullptr;
    return p ? static_cast<int>(p - kAlphabet) : -1;
  };
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last group. After one "=" no other
      // character may follow, so "TQ=u" is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad || (v[k] = value(c)) < 0) {
        out.clear();
        return false;
      }
    }
    const unsigned triple = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out += static_cast<char>(triple >> 16);
    // Each padding character takes one byte off the group: "TQ==" yields one byte, "TWE=" two.
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(triple & 0xFF);
  }
  return true;
}

std::string PercentEncode(std::string_view text) {
  std::string out;
  // Unsigned, so that a byte such as 0xC3 prints as %C3 and not as a sign-extended number.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  // Touches A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters stay as
  // they are.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  // Were these signed, UTF-8 bytes from 0x80 up would count as below 0x20 and be escaped as
  // control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonObjectWriter::Name(std::string_view name) {
  // The text starts as "{", so more than one character means a member is already there and needs a
  // comma after it. Names are not compared, so one given twice is written twice.
  if (m_text.size() > 1) m_text += ",";
  m_text += JsonQuote(name) + ":";
}

JsonObjectWriter& JsonObjectWriter::String(std::string_view name, std::string_view value) {
  Name(name);
  m_text += JsonQuote(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Integer(std::string_view name, int64_t value) {
  Name(name);
  m_text += std::to_string(value);
  return *this;
}

}  // namespace qmv::online
