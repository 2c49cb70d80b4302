// Font files for tests: where fontconfig finds a family, and copies of a font
// renamed in their name table so that they are found by no other name.
#pragma once

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qmv::gdi_test {

inline std::string FontFile(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  FcPatternGetString(match, FC_FILE, 0, &file);
  std::string path = reinterpret_cast<const char*>(file);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// The bytes of an installed family's font with every UTF-16BE occurrence of its
// name replaced by `to` (of the same length).
inline std::vector<std::uint8_t> RenamedFont(const char* family, const std::u16string& from, const std::u16string& to) {
  std::ifstream in(FontFile(family), std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i + from.size() * 2 <= data.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < from.size() && match; ++k) {
      match = data[i + 2 * k] == (from[k] >> 8) && data[i + 2 * k + 1] == (from[k] & 0xFF);
    }
    for (std::size_t k = 0; match && k < to.size(); ++k) {
      data[i + 2 * k] = static_cast<std::uint8_t>(to[k] >> 8);
      data[i + 2 * k + 1] = static_cast<std::uint8_t>(to[k] & 0xFF);
    }
  }
  return data;
}

}  // namespace qmv::gdi_test
