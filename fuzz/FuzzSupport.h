// Helpers the fuzz targets share: parsers that read files get the input
// written to a file of their own, in a folder private to the process.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qmv::fuzz {

// A folder made once per process under the temporary folder, removed with
// what it holds as the process ends (every replay of every target made one,
// and they piled up in the temporary folder).
inline const std::string& PrivateFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qmv-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  static const bool removed = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(PrivateFolder(), ignored);
    });
    return true;
  }();
  (void)removed;
  return folder;
}

// Writes the input to `name` in the private folder and gives its path.
inline std::string WriteInputFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = PrivateFolder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// A literal's bytes, zero bytes included, without its terminator: seeds of
// binary formats are written as string literals.
template <std::size_t N>
std::string LiteralBytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// A path of ASCII characters as the wide string the Windows-style calls take.
inline std::wstring WidePath(const std::string& path) { return std::wstring(path.begin(), path.end()); }

}  // namespace qmv::fuzz
