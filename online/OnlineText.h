// Text helpers of the online subtitle search and the stream extractor:
// splitting, the case-insensitive ECMAScript searches every pattern of the
// feature goes through, Base64, percent-encoding and a small JSON writer for
// request bodies (values are escaped, never pasted into the text).
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace qmv::online {

// Tokens between any of `separators`, each trimmed of spaces (a token that is
// only spaces stays, empty).
std::vector<std::string> SplitAtAnyOf(std::string_view text, std::string_view separators);

// A pattern compiled case-insensitively as ECMAScript.
std::regex MakePattern(const std::string& pattern);

// The groups of the first match in order (unmatched ones empty), leaving out
// a group whose text is the whole match; 0 when nothing matches.
size_t RegexSearchGroups(const std::regex& pattern, const std::string& text, std::vector<std::string>& groups);
// Every match in turn, each as RegexSearchGroups gives it; the number of matches.
size_t RegexFindAll(const std::regex& pattern, const std::string& text, std::vector<std::vector<std::string>>& matches);
// Every match replaced by `with`, the text between matches kept.
std::string RegexReplaceAll(const std::regex& pattern, const std::string& text, const std::string& with);

std::string EncodeBase64(std::string_view bytes);
// Empty (and false) for text that is not Base64.
bool DecodeBase64(std::string_view text, std::string& out);

// RFC 3986: everything but unreserved characters as %XX of its UTF-8 bytes.
std::string PercentEncode(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

// Builds one JSON object: {"name": value, ...}.
class JsonObjectWriter {
 public:
  JsonObjectWriter& String(std::string_view name, std::string_view value);
  JsonObjectWriter& Integer(std::string_view name, int64_t value);
  std::string Text() const { return m_text + "}"; }

 private:
  void Name(std::string_view name);
  std::string m_text = "{";
};

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonQuote(std::string_view text);

}  // namespace qmv::online
