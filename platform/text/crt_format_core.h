// The one printf/scanf engine behind the CRT functions, CString::Format and
// strsafe. It follows the Microsoft CRT's rules rather than glibc's: in a wide
// format %s and %c are wide and %S/%C narrow, %I64/%I32/%I are size prefixes,
// long is 32 bits, long double is double (%Lf reads and stores a double), and
// %n is refused when printing.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

namespace qmv::platform::crt {

// Appends the formatted text to out. Returns false for a malformed or refused
// directive; out then holds whatever was produced before it.
bool FormatV(std::wstring& out, const wchar_t* format, va_list args);
bool FormatV(std::string& out, const char* format, va_list args);

// Scans input under format, storing through the pointers in args. With secure
// set, each %s, %c and %[ pointer is followed by an unsigned buffer size, as
// the _s scanners take it. Returns the number of fields assigned, or -1 (EOF)
// when the input ends before the first conversion.
int ScanV(const wchar_t* input, const wchar_t* format, va_list args, bool secure);
int ScanV(const char* input, const char* format, va_list args, bool secure);

// Simple (one code point to one code point) Unicode case mapping, the same in
// every locale; what the ordinal and CRT case functions use.
wchar_t FoldLower(wchar_t c);
wchar_t FoldUpper(wchar_t c);
char FoldLower(char c);
char FoldUpper(char c);

// What a variadic CRT call passes on for one argument. A CString goes through
// as its text pointer, as it does on Windows where the object is that pointer;
// any other class type that is not plain data would reach the engine as a
// hidden reference and is refused at compile time instead.
// long double is double on Windows, so it travels as one.
template <typename T>
auto PassArg(const T& value) {
  if constexpr (std::is_same_v<T, long double>) {
    return static_cast<double>(value);
  } else if constexpr (requires {
                         typename T::XCHAR;
                         value.GetString();
                       }) {
    return value.GetString();
  } else if constexpr (std::is_class_v<T> && !std::is_trivially_copyable_v<T> &&
                       std::is_convertible_v<const T&, const wchar_t*>) {
    return static_cast<const wchar_t*>(value);
  } else if constexpr (std::is_class_v<T> && !std::is_trivially_copyable_v<T> &&
                       std::is_convertible_v<const T&, const char*>) {
    return static_cast<const char*>(value);
  } else {
    static_assert(!std::is_class_v<T> || std::is_trivially_copyable_v<T>,
                  "this argument cannot pass through a printf-style call");
    return value;
  }
}

}  // namespace qmv::platform::crt
