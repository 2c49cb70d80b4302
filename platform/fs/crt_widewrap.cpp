// The wide stdio functions for the streams _wfopen translates. Those streams
// are glibc cookie streams, which glibc keeps byte-oriented, so the library is
// linked with --wrap for these names (see CMakeLists.txt): a call on one of our
// streams moves its text as UTF-8 through the narrow stream, where the
// translation to the file's encoding happens; any other stream goes straight to
// glibc.
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/crt_textstream.h"
#include "platform/text/crt_format.h"

using qmv::platform::fs_detail::IsTranslatedStream;

extern "C" {
int __real_fputws(const wchar_t* text, FILE* stream);
wint_t __real_fputwc(wchar_t c, FILE* stream);
wint_t __real_putwc(wchar_t c, FILE* stream);
wint_t __real_fgetwc(FILE* stream);
wint_t __real_getwc(FILE* stream);
wint_t __real_ungetwc(wint_t c, FILE* stream);
wchar_t* __real_fgetws(wchar_t* buffer, int count, FILE* stream);
int __real_vfwprintf(FILE* stream, const wchar_t* format, va_list args);
int __real_fwide(FILE* stream, int mode);
}

namespace {

bool PutUtf8(const std::wstring_view text, FILE* stream) {
  std::string bytes = qmv::platform::WideToUtf8(text);
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

wint_t GetWide(FILE* stream) {
  int first = std::getc(stream);
  if (first == EOF) return WEOF;
  unsigned char lead = static_cast<unsigned char>(first);
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    int next = std::getc(stream);
    if (next == EOF || (next & 0xC0) != 0x80) {
      if (next != EOF) std::ungetc(next, stream);
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned>(next) & 0x3F);
  }
  return static_cast<wint_t>(cp);
}

// Formats with the CRT's rules (%s is a wide string in a wide format), as the
// code writing to these streams was written for.
int FormatTo(FILE* stream, const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = _vscwprintf(format, copy);
  va_end(copy);
  if (length < 0) return -1;
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
  if (vswprintf(buffer.data(), buffer.size(), format, args) != length) return -1;
  return PutUtf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(length)), stream) ? length : -1;
}

}  // namespace

extern "C" {

int __wrap_fputws(const wchar_t* text, FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_fputws(text, stream);
  return PutUtf8(text, stream) ? 1 : -1;
}

wint_t __wrap_fputwc(wchar_t c, FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_fputwc(c, stream);
  return PutUtf8(std::wstring_view(&c, 1), stream) ? static_cast<wint_t>(c) : WEOF;
}

wint_t __wrap_putwc(wchar_t c, FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_putwc(c, stream);
  return __wrap_fputwc(c, stream);
}

wint_t __wrap_fgetwc(FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_fgetwc(stream);
  return GetWide(stream);
}

wint_t __wrap_getwc(FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_getwc(stream);
  return GetWide(stream);
}

wint_t __wrap_ungetwc(wint_t c, FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_ungetwc(c, stream);
  if (c == WEOF) return WEOF;
  wchar_t wide = static_cast<wchar_t>(c);
  std::string bytes = qmv::platform::WideToUtf8(std::wstring_view(&wide, 1));
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
    if (std::ungetc(static_cast<unsigned char>(*it), stream) == EOF) return WEOF;
  return c;
}

wchar_t* __wrap_fgetws(wchar_t* buffer, int count, FILE* stream) {
  if (!IsTranslatedStream(stream)) return __real_fgetws(buffer, count, stream);
  if (!buffer || count <= 0) return nullptr;
  int used = 0;
  while (used < count - 1) {
    wint_t c = GetWide(stream);
    if (c == WEOF) break;
    buffer[used++] = static_cast<wchar_t>(c);
    if (c == L'\n') break;
  }
  if (used == 0) return nullptr;
  buffer[used] = L'\0';
  return buffer;
}

int __wrap_vfwprintf(FILE* stream, const wchar_t* format, va_list args) {
  if (!IsTranslatedStream(stream)) return __real_vfwprintf(stream, format, args);
  return FormatTo(stream, format, args);
}

int __wrap_fwprintf(FILE* stream, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = IsTranslatedStream(stream) ? FormatTo(stream, format, args) : __real_vfwprintf(stream, format, args);
  va_end(args);
  return n;
}

int __wrap_fwide(FILE* stream, int mode) {
  if (!IsTranslatedStream(stream)) return __real_fwide(stream, mode);
  return 1;  // wide text is what these streams are for
}

}  // extern "C"
