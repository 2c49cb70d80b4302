// The survey document of Gearcensus: its sections with every key at its
// default, in the order the document is written; the suite's facts from the
// context INI; the cleaning every text from the system passes before it
// enters the document; and the written text.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace gearcensus {

// Keys stay in the order they were first set.
using Document = nlohmann::ordered_json;

// A key of section "Survey" of the context INI (a buffer of 2048
// characters); `fallback` without a file, section or key.
std::wstring ReadSurveySetting(const std::wstring& contextPath, const wchar_t* key, const wchar_t* fallback);

// UTF-8 of the text with control characters as spaces, without leading or
// trailing spaces, cut to at most `maxBytes` without splitting a character;
// empty when the text is not valid Unicode.
std::string SanitizeText(std::wstring_view text, size_t maxBytes);
// SanitizeText, or null when that is empty.
Document TextOrNull(std::wstring_view text, size_t maxBytes);
// Strict UTF-8 decoding: invalid or empty input gives the empty string.
std::wstring StrictUtf8ToWide(std::string_view bytes);

// The sections with every key at its default.
Document WindowsSection();
Document CpuSection();
Document GpuSection();
Document AudioSection();
// The whole document before any probe: schema 2, consent, the test flag,
// `pack` from the context INI (empty path: the defaults) and the four
// sections at their defaults.
Document NewDocument(bool isTest, const std::wstring& contextPath);

// Two-space indentation, UTF-8 without escapes beyond JSON's own, no
// byte-order mark and no final line break.
std::string SerialiseDocument(const Document& document);

// The most a document file may hold.
constexpr size_t kMaxDocumentBytes = 16384;
// Writes the document text to `path` through a temporary file in the same
// folder, renamed over it at the end: a failure leaves no partial document
// (and any earlier file as it was). False for a text over the limit, or
// when a step fails.
bool WriteDocumentFile(const std::wstring& path, const std::string& text);
// The whole file, when it exists, can be read and holds at most the limit.
bool ReadDocumentFile(const std::wstring& path, std::string* text);

// The `windows` section from the version query, the registry's update
// revision and the native architecture.
Document ProbeWindows();

}  // namespace gearcensus
