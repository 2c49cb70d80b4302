/*
 * Finds the description text of a virtual device and walks it line by line for a parser supplied
 * as callbacks. ReadDescriptionText tries the environment variable, then the registry's file name,
 * then the registry's inline text, and the first source that is named wins. ForEachDescriptionLine
 * then strips comments and passes section starts and key/value pairs to the callbacks, stopping at
 * the first failure. The small string helpers serve this walk and the callers that interpret the
 * values.
 */
#include "platform/audio/DescriptionText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/utf.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::audio {
namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\QMV\\Audio";

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::stringstream content;
  content << file.rdbuf();
  *text = content.str();
  return true;
}

// A string value of the user's audio settings; REG_MULTI_SZ lines are joined.
bool ReadSetting(const wchar_t* name, std::string* text) {
  DWORD type = 0, bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ;
  // The first call has no buffer and only learns the size in bytes; the second one fetches the
  // data.
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, flags, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  std::wstring buffer(bytes / sizeof(WCHAR) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, flags, &type, buffer.data(), &bytes) != ERROR_SUCCESS) {
    return false;
  }
  buffer.resize(bytes / sizeof(WCHAR));
  while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
  // With the trailing terminators gone, any null left separates two REG_MULTI_SZ strings, so
  // "a\0b\0\0" becomes the two lines "a" and "b".
  for (wchar_t& c : buffer) {
    if (c == L'\0') c = L'\n';
  }
  *text = qmv::platform::WideToUtf8(buffer);
  return true;
}

}  // namespace

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  // The added blank flushes the last item. In "48000, 44100" the comma ends the first item, and
  // the blank after it finds nothing collected and adds no empty item.
  for (char c : text + " ") {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

bool ParseNumber(const std::string& text, unsigned long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps the result, hence the test of the first character.
  // "48k" fails because parsing stops at the k, and too large a number fails through errno. The
  // output is written even when the answer is false.
  return errno == 0 && end && *end == '\0' && text[0] != '-';
}

bool ReadDescriptionText(const char* variable, const wchar_t* fileValue, const wchar_t* textValue, std::string* text,
                         std::string* folder, std::string* origin) {
  std::string path;
  const char* named = std::getenv(variable);
  // An empty variable counts as unset and lets the registry decide.
  if (named && *named) {
    path = named;
  } else if (!ReadSetting(fileValue, &path) || path.empty()) {
    *origin = "HKCU\\Software\\QMV\\Audio\\" + qmv::platform::WideToUtf8(textValue);
    return ReadSetting(textValue, text);
  }
  *origin = path;
  *folder = std::filesystem::path(path).parent_path().string();
  // Once a file is named there is no falling back: if it cannot be read, the call fails without
  // trying the inline text.
  if (ReadFile(path, text)) return true;
  std::fprintf(stderr, "qmv audio: %s cannot be read\n", path.c_str());
  return false;
}

bool ForEachDescriptionLine(const std::string& text, const std::string& section, const std::function<bool()>& onSection,
                            const std::function<bool(const std::string& key, const std::string& value)>& onKey,
                            std::string* error) {
  // A byte-order mark, as Windows editors write one, is not part of the text.
  std::istringstream lines(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  std::string line;
  bool open = false;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // find gives npos, the largest size_t, for a missing mark, so the smaller result is the first
    // mark or the whole line. A value can therefore contain neither # nor ;.
    const std::string content = Trim(line.substr(0, std::min(line.find('#'), line.find(';'))));
    if (content.empty()) continue;
    if (content.front() == '[') {
      // Only the line is lower-cased, so callers must pass the section name in lower case,
      // brackets included.
      if (Lower(content) != section) return *error = "line " + std::to_string(number) + ": unknown section", false;
      if (!onSection()) return false;
      open = true;
      continue;
    }
    // The first equals sign splits the line, so a value may contain further ones.
    const size_t equals = content.find('=');
    if (!open || equals == std::string::npos) {
      *error = "line " + std::to_string(number) + ": expected key = value after " + section;
      return false;
    }
    if (!onKey(Lower(Trim(content.substr(0, equals))), Trim(content.substr(equals + 1)))) {
      *error = "line " + std::to_string(number) + ": " + *error;
      return false;
    }
  }
  return true;
}

}  // namespace qmv::platform::audio
