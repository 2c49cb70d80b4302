// Plain positioned reads of a media file named by its ANSI-code-page path, as
// the FLAC and WAV readers are handed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace quormatrix {

// The wide name of a file in the ANSI code page, converted without best-fit
// mapping. False when a character has no exact form there.
bool WideNameToAnsi(const std::wstring& wide, std::string& ansi);

class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  SourceFile(SourceFile&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
  SourceFile& operator=(SourceFile&& other) noexcept;
  ~SourceFile() { Close(); }

  // Opens for binary reading, shared with other readers and writers.
  bool Open(const char* ansiPath);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }
  // The size in bytes; a failure counts as 0.
  std::uint64_t Size() const;
  // Exactly `size` bytes at `offset`; false on a failed seek or a short read.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

 private:
  HANDLE m_handle = nullptr;
};

}  // namespace quormatrix
