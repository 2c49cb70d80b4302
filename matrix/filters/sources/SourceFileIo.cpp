/*
 * Converts file names to the ANSI code page and reads files at given offsets through one Windows
 * handle. SourceFile owns that handle, with null as the closed state: Open replaces it, a move
 * hands it on, and Size and ReadAt fail softly without it.
 */
#include "matrix/filters/sources/SourceFileIo.h"

#include <vector>

#include "platform/base/handles.h"
#include "platform/fs/fileapi.h"
#include "platform/text/nls.h"

namespace quormatrix {

bool WideNameToAnsi(const std::wstring& wide, std::string& ansi) {
  ansi.clear();
  if (wide.empty()) return false;
  const UINT codePage = GetACP();
  // UTF-8 has no default character: an unencodable character (a lone
  // surrogate) fails the conversion instead.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  // For UTF-8 the call fails if it is given a used-default pointer, so null is passed there and
  // only other code pages report through this flag.
  BOOL usedDefault = FALSE;
  int size = WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                 utf8 ? nullptr : &usedDefault);
  if (size <= 0 || usedDefault) return false;
  std::string out(static_cast<std::size_t>(size), '\0');
  size = WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                             utf8 ? nullptr : &usedDefault);
  if (size <= 0 || usedDefault) return false;
  out.resize(static_cast<std::size_t>(size));
  ansi = std::move(out);
  return true;
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    // Closes the handle held so far, which would leak once overwritten; the self-assignment test
    // keeps this from closing the handle being moved.
    Close();
    m_handle = other.m_handle;
    other.m_handle = nullptr;
  }
  return *this;
}

bool SourceFile::Open(const char* ansiPath) {
  Close();
  if (!ansiPath || !*ansiPath) return false;
  // Length -1 counts the terminator too: "a.wav" gives 6, and the resize below cuts the string
  // back to 5.
  const int length = MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, ansiPath, -1, wide.data(), length) <= 0) return false;
  wide.resize(static_cast<std::size_t>(length - 1));
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Stored only on success, because CreateFileW reports failure with a value other than the null
  // that means closed here.
  if (h == INVALID_HANDLE_VALUE) return false;
  m_handle = h;
  return true;
}

void SourceFile::Close() {
  if (m_handle) CloseHandle(m_handle);
  m_handle = nullptr;
}

std::uint64_t SourceFile::Size() const {
  LARGE_INTEGER size{};
  if (!m_handle || !GetFileSizeEx(m_handle, &size) || size.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool SourceFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  if (!m_handle) return false;
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(m_handle, position, nullptr, FILE_BEGIN)) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    // ReadFile counts in 32 bits, so long reads go in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three.
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    // Success with zero bytes means end of file; without this test the loop would not end.
    if (!ReadFile(m_handle, out, want, &got, nullptr) || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

}  // namespace quormatrix
