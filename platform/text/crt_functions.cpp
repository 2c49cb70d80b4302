// The CRT's formatted-text entry points over the shared engine, with its
// buffer protocols for the secure, counted and ISO forms.
#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/text/crt_format.h"

namespace {

// Gives the printing and scanning entry points their buffer and error rules, while the shared
// engine does the format work. The print helpers build the complete text in a temporary string
// first and touch the caller's buffer only afterwards, so an argument may point into that buffer.
// PrintSecure, PrintCounted and PrintIso then differ only in what they do when the text does not
// fit. Exported functions just choose a helper, a character type and, for scanning, whether buffer
// sizes follow the text pointers.
template <typename C>
bool Format(std::basic_string<C>& text, const C* format, va_list args) {
  if (!format) return false;
  return qmv::platform::crt::FormatV(text, format, args);
}

// Tolerates a null buffer or zero size, so callers can use it for the very argument check that
// found them. Otherwise the buffer becomes an empty string.
template <typename C>
int Fail(C* buffer, size_t size, int error) {
  if (buffer && size > 0) buffer[0] = C(0);
  errno = error;
  return -1;
}

// The caller must have checked that buffer holds length + 1 elements and that length does not
// exceed text.size(); neither is tested here.
template <typename C>
int CopyOut(C* buffer, const std::basic_string<C>& text, size_t length) {
  std::copy_n(text.data(), length, buffer);
  buffer[length] = C(0);
  return static_cast<int>(length);
}

// sprintf_s: the whole text and its terminator must fit, or the buffer is
// emptied and the call fails with ERANGE.
template <typename C>
int PrintSecure(C* buffer, size_t size, const C* format, va_list args) {
  if (!buffer || size == 0 || !format) return Fail(buffer, size, EINVAL);
  std::basic_string<C> text;
  if (!Format(text, format, args)) return Fail(buffer, size, EINVAL);
  // The terminator counts: "abcd" needs a size of 5, and a size of 4 empties the buffer.
  if (text.size() + 1 > size) return Fail(buffer, size, ERANGE);
  return CopyOut(buffer, text, text.size());
}

// _snprintf_s: at most count characters (or as many as fit for _TRUNCATE);
// a cut text is terminated and reported as -1.
template <typename C>
int PrintCounted(C* buffer, size_t size, size_t count, const C* format, va_list args) {
  if (!buffer || size == 0 || !format) return Fail(buffer, size, EINVAL);
  std::basic_string<C> text;
  if (!Format(text, format, args)) return Fail(buffer, size, EINVAL);
  if (count == _TRUNCATE) {
    if (text.size() < size) return CopyOut(buffer, text, text.size());
    CopyOut(buffer, text, size - 1);
    return -1;
  }
  // With "abcdef", a count of 3 and a size of 4 stores "abc" and returns -1. A count of 10 keeps
  // all six characters, which need 7 elements, so a size of 4 fails with ERANGE instead of
  // truncating.
  size_t kept = std::min(text.size(), count);
  if (kept + 1 > size) return Fail(buffer, size, ERANGE);
  CopyOut(buffer, text, kept);
  return kept < text.size() ? -1 : static_cast<int>(kept);
}

// A count of 4 takes "abc" and returns 3; a count of 3 stores "ab" and returns -1, leaving errno
// alone. A count of 0 writes nothing.
template <typename C>
int PrintIso(C* buffer, size_t count, const C* format, va_list args) {
  if (!buffer || !format) return Fail(buffer, count, EINVAL);
  std::basic_string<C> text;
  if (!Format(text, format, args)) return Fail(buffer, count, EINVAL);
  if (text.size() < count) return CopyOut(buffer, text, text.size());
  if (count > 0) CopyOut(buffer, text, count - 1);
  return -1;
}

// Formats the whole text just to take its length. The terminator is not included, so a buffer for
// the result needs one element more.
template <typename C>
int Measure(const C* format, va_list args) {
  std::basic_string<C> text;
  if (!Format(text, format, args)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(text.size());
}

template <typename C>
int Scan(const C* input, const C* format, va_list args, bool secure) {
  if (!input || !format) {
    errno = EINVAL;
    return -1;
  }
  return qmv::platform::crt::ScanV(input, format, args, secure);
}

}  // namespace

int vswprintf_s(wchar_t* buffer, size_t numberOfElements, const wchar_t* format, va_list args) {
  return PrintSecure(buffer, numberOfElements, format, args);
}
int _vsnwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, va_list args) {
  return PrintCounted(buffer, sizeOfBuffer, count, format, args);
}
int _vscwprintf(const wchar_t* format, va_list args) { return Measure(format, args); }
int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list args) {
  return PrintSecure(buffer, numberOfElements, format, args);
}
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args) {
  return PrintCounted(buffer, sizeOfBuffer, count, format, args);
}
int _vscprintf(const char* format, va_list args) { return Measure(format, args); }
int qmv_vswprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  return PrintIso(buffer, count, format, args);
}

int vswscanf_s(const wchar_t* input, const wchar_t* format, va_list args) { return Scan(input, format, args, true); }
int vsscanf_s(const char* input, const char* format, va_list args) { return Scan(input, format, args, true); }

int qmv_swscanf(const wchar_t* input, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Scan(input, format, args, false);
  va_end(args);
  return result;
}
int swscanf_s(const wchar_t* input, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Scan(input, format, args, true);
  va_end(args);
  return result;
}
int qmv_sscanf(const char* input, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Scan(input, format, args, false);
  va_end(args);
  return result;
}
int sscanf_s(const char* input, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Scan(input, format, args, true);
  va_end(args);
  return result;
}
