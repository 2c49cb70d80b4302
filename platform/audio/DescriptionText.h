// The description texts of the virtual devices (endpoints, ASIO drivers):
// where the text comes from and how its sections and `key = value` lines read.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qmv::platform::audio {

std::string Trim(const std::string& text);
std::string Lower(std::string text);
// Items separated by commas or blanks.
std::vector<std::string> SplitList(const std::string& text);
// A non-negative number in C notation (decimal, 0x hexadecimal, 0 octal).
bool ParseNumber(const std::string& text, unsigned long long* value);

// The text from the file named by the environment variable `variable`, else
// from the user's settings under HKCU\Software\QMV\Audio: the file named by the
// REG_SZ value `fileValue`, or the text of `textValue` (REG_SZ, or REG_MULTI_SZ
// with one line per string). `folder` is the file's folder (empty for text
// from the registry) and `origin` names where the text came from. False when
// there is none or the file cannot be read (said on stderr).
bool ReadDescriptionText(const char* variable, const wchar_t* fileValue, const wchar_t* textValue, std::string* text,
                         std::string* folder, std::string* origin);

// Walks the lines of a description: `#` and `;` start comments, `section` (as
// "[endpoint]", case-insensitive) starts a section, and every other line must
// be `key = value` inside one. `onSection` and `onKey` (key lower-cased, both
// trimmed) answer false with a reason in `error` to stop; the line number is
// put before it.
bool ForEachDescriptionLine(const std::string& text, const std::string& section, const std::function<bool()>& onSection,
                            const std::function<bool(const std::string& key, const std::string& value)>& onKey,
                            std::string* error);

}  // namespace qmv::platform::audio
