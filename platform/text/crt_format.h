// The Microsoft CRT's formatted-text and string functions, with its rules:
// in a wide format %s/%c are wide and %S/%C narrow (%hs/%ls always
// narrow/wide), %I64/%I32/%I size prefixes, long is 32 bits, %p prints 16
// upper-case hex digits, and printing refuses %n. The secure (_s) functions
// report a bad argument or a short buffer through their result and errno and
// never end the process.
//
// swprintf, vswprintf, swscanf and sscanf share their names and signatures with
// the C library's; this header maps them onto the Windows-rule versions so that
// code written for Windows gets the results it was written for.
#pragma once

#include <stdio.h>
#include <wchar.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/text/crt_format_core.h"

typedef int errno_t;

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _NLSCMPERROR
#define _NLSCMPERROR 2147483647
#endif

// Formatting with a va_list.
int vswprintf_s(wchar_t* buffer, size_t numberOfElements, const wchar_t* format, va_list args);
int _vsnwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, va_list args);
int _vscwprintf(const wchar_t* format, va_list args);
int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list args);
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args);
int _vscprintf(const char* format, va_list args);
// The ISO form: at most count characters with the terminator; negative when
// the text did not fit (the buffer then holds the cut, terminated text).
int qmv_vswprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);

// Scanning. The _s forms take an unsigned buffer size after each %s, %c and
// %[ argument.
int qmv_swscanf(const wchar_t* input, const wchar_t* format, ...);
int swscanf_s(const wchar_t* input, const wchar_t* format, ...);
int qmv_sscanf(const char* input, const char* format, ...);
int sscanf_s(const char* input, const char* format, ...);
int vswscanf_s(const wchar_t* input, const wchar_t* format, va_list args);
int vsscanf_s(const char* input, const char* format, va_list args);

// Conversions between text and numbers. Out-of-range text saturates.
int _wtoi(const wchar_t* text);
long _wtol(const wchar_t* text);
long long _wtoi64(const wchar_t* text);
errno_t _itow_s(int value, wchar_t* buffer, size_t sizeInCharacters, int radix);
errno_t _i64tow_s(long long value, wchar_t* buffer, size_t sizeInCharacters, int radix);
errno_t _ui64tow_s(unsigned long long value, wchar_t* buffer, size_t sizeInCharacters, int radix);

// Case-insensitive comparison (both sides lower-cased, as the CRT does).
// A null argument gives _NLSCMPERROR.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
errno_t _wcslwr_s(wchar_t* text, size_t numberOfElements);
errno_t _wcsupr_s(wchar_t* text, size_t numberOfElements);

// Bounded copies. On failure the destination is left empty when it can be.
errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count);
errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src);
errno_t strcpy_s(char* dest, size_t destSize, const char* src);

namespace qmv::platform::crt::detail {

inline int SwprintfS(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vswprintf_s(buffer, size, format, args);
  va_end(args);
  return result;
}
inline int SnwprintfS(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vsnwprintf_s(buffer, size, count, format, args);
  va_end(args);
  return result;
}
inline int Swprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = qmv_vswprintf(buffer, count, format, args);
  va_end(args);
  return result;
}
inline int Scwprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vscwprintf(format, args);
  va_end(args);
  return result;
}
inline int SprintfS(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return result;
}
inline int SnprintfS(char* buffer, size_t size, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vsnprintf_s(buffer, size, count, format, args);
  va_end(args);
  return result;
}
inline int Scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vscprintf(format, args);
  va_end(args);
  return result;
}

}  // namespace qmv::platform::crt::detail

// The variadic functions are templates so that a CString argument passes as its
// text, as it does on Windows (see qmv::platform::crt::PassArg).
template <typename... Args>
int swprintf_s(wchar_t* buffer, size_t numberOfElements, const wchar_t* format, const Args&... args) {
  return qmv::platform::crt::detail::SwprintfS(buffer, numberOfElements, format, qmv::platform::crt::PassArg(args)...);
}
template <size_t N, typename... Args>
int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, const Args&... args) {
  return qmv::platform::crt::detail::SwprintfS(buffer, N, format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, const Args&... args) {
  return qmv::platform::crt::detail::SnwprintfS(buffer, sizeOfBuffer, count, format,
                                                qmv::platform::crt::PassArg(args)...);
}
template <size_t N, typename... Args>
int _snwprintf_s(wchar_t (&buffer)[N], size_t count, const wchar_t* format, const Args&... args) {
  return qmv::platform::crt::detail::SnwprintfS(buffer, N, count, format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
int qmv_swprintf(wchar_t* buffer, size_t count, const wchar_t* format, const Args&... args) {
  return qmv::platform::crt::detail::Swprintf(buffer, count, format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
int _scwprintf(const wchar_t* format, const Args&... args) {
  return qmv::platform::crt::detail::Scwprintf(format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
int sprintf_s(char* buffer, size_t numberOfElements, const char* format, const Args&... args) {
  return qmv::platform::crt::detail::SprintfS(buffer, numberOfElements, format, qmv::platform::crt::PassArg(args)...);
}
template <size_t N, typename... Args>
int sprintf_s(char (&buffer)[N], const char* format, const Args&... args) {
  return qmv::platform::crt::detail::SprintfS(buffer, N, format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
int _snprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, const Args&... args) {
  return qmv::platform::crt::detail::SnprintfS(buffer, sizeOfBuffer, count, format,
                                               qmv::platform::crt::PassArg(args)...);
}
template <size_t N, typename... Args>
int _snprintf_s(char (&buffer)[N], size_t count, const char* format, const Args&... args) {
  return qmv::platform::crt::detail::SnprintfS(buffer, N, count, format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
int _scprintf(const char* format, const Args&... args) {
  return qmv::platform::crt::detail::Scprintf(format, qmv::platform::crt::PassArg(args)...);
}

// Array forms of the secure functions, as the CRT's C++ overloads.
template <size_t N>
errno_t wcscpy_s(wchar_t (&dest)[N], const wchar_t* src) {
  return wcscpy_s(dest, N, src);
}
template <size_t N>
errno_t wcsncpy_s(wchar_t (&dest)[N], const wchar_t* src, size_t count) {
  return wcsncpy_s(dest, N, src, count);
}
template <size_t N>
errno_t wcscat_s(wchar_t (&dest)[N], const wchar_t* src) {
  return wcscat_s(dest, N, src);
}
template <size_t N>
errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
errno_t _wcslwr_s(wchar_t (&text)[N]) {
  return _wcslwr_s(text, N);
}
template <size_t N>
errno_t _wcsupr_s(wchar_t (&text)[N]) {
  return _wcsupr_s(text, N);
}
template <size_t N>
errno_t _itow_s(int value, wchar_t (&buffer)[N], int radix) {
  return _itow_s(value, buffer, N, radix);
}

namespace std {
using ::qmv_sscanf;
using ::qmv_swprintf;
using ::qmv_swscanf;
using ::qmv_vswprintf;
}  // namespace std

#define swprintf qmv_swprintf
#define vswprintf qmv_vswprintf
#define swscanf qmv_swscanf
#define sscanf qmv_sscanf
