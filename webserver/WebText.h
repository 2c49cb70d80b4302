// Text helpers of the web server: escaping for each place a value lands in
// (HTML, a script string, JSON, a URL), URL and UTF-8 decoding, splitting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string JsonEscapeString(std::string_view text);
std::string JsonStringLiteral(std::wstring_view text);
// A JSON string literal that is also safe inside an HTML script element and
// an HTML attribute: <, >, &, ' and the line separators are written as \u
// escapes; so is "[", so that the template step's placeholders in the text
// are left as they are.
std::string ScriptStringLiteral(std::wstring_view text);
// &, ", ', < and > as entities; safe in element text and quoted attributes.
std::string HtmlEscape(std::string_view utf8);
std::string HtmlEscape(std::wstring_view text);

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// One byte per character and back (low bytes kept).
std::wstring ByteStringToWide(std::string_view text);
std::string WideToByteString(std::wstring_view text);

// %XX sequences decoded; in form fields and queries a '+' is a space.
std::string UrlDecode(std::string_view text, bool plusAsSpace = false);
// Every byte but the unreserved ones as %XX.
std::string UrlEncode(std::string_view text);

std::string TrimA(std::string_view text);
std::wstring TrimW(std::wstring_view text);
std::string LowerA(std::string text);
std::wstring LowerW(std::wstring text);
void ReplaceAll(std::string& text, std::string_view what, std::string_view with);
// Splits at a separator, each part trimmed; with limit > 0 the last part takes
// the rest once the list would reach the limit.
std::vector<std::string> SplitTextA(std::string_view text, char separator, size_t limit = 0);
std::vector<std::string> SplitTextNonEmptyA(std::string_view text, char separator);
std::vector<std::wstring> SplitTextW(std::wstring_view text, wchar_t separator);

// "%02d:%02d:%02d" of a time in 100-ns units rounded to the nearest second.
std::string FormatTimeText(int64_t time);
// The shell's short byte-size text ("0 bytes", "700 KB", "1.36 GB").
std::wstring ByteSizeText(int64_t size);
// Compares in time independent of where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);
// A value fit for a Location line: a path of this server ("/...", not "//"),
// without control characters or backslashes; empty when the text is not one.
std::string SafeRedirectTarget(std::string_view text);
