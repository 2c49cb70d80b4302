// The CRT's string-to-number, case-insensitive and bounded-copy functions.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/text/crt_format.h"

namespace {

using qmv::platform::crt::FoldLower;
using qmv::platform::crt::FoldUpper;

template <typename C>
bool IsSpace(C c) {
  // The range from tab to carriage return takes in line feed, vertical tab and form feed as well.
  return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

// Leading white space, a sign and decimal digits; the value saturates at the
// bounds with errno ERANGE, as atoi's family does.
template <typename C>
long long ParseDecimal(const C* text, long long minimum, long long maximum) {
  // Null gives 0 with EINVAL, while text without digits also gives 0 but leaves errno alone.
  if (!text) {
    errno = EINVAL;
    return 0;
  }
  while (IsSpace(*text)) ++text;
  bool negative = *text == C('-');
  if (*text == C('-') || *text == C('+')) ++text;
  // The limit is a magnitude, and the negative side reaches one further: for int it is 2147483648
  // against 2147483647.
  unsigned long long limit =
      negative ? 0ULL - static_cast<unsigned long long>(minimum) : static_cast<unsigned long long>(maximum);
  unsigned long long value = 0;
  bool overflow = false;
  for (; *text >= C('0') && *text <= C('9'); ++text) {
    unsigned digit = static_cast<unsigned>(*text - C('0'));
    // Tests before multiplying, so value never wraps. With limit 2147483647 and value 214748364, a
    // digit 7 gives (limit - 7) / 10 = 214748364 and is accepted, while 8 gives 214748363 and
    // overflows.
    if (value > (limit - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) {
    errno = ERANGE;
    return negative ? minimum : maximum;
  }
  // Negating as unsigned lets the magnitude of LLONG_MIN through, which has no positive long long.
  return negative ? static_cast<long long>(0ULL - value) : static_cast<long long>(value);
}

// Returns -1, 0 or 1, or _NLSCMPERROR with EINVAL when either pointer is null. A count of 0
// compares equal.
template <typename C>
int CompareNoCase(const C* a, const C* b, size_t count) {
  if (!a || !b) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  for (size_t i = 0; i < count; ++i) {
    using U = std::make_unsigned_t<C>;
    // Unsigned comparison puts char values from 0x80 up after ASCII, even where char is signed.
    auto x = static_cast<U>(FoldLower(a[i]));
    auto y = static_cast<U>(FoldLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Both strings end here, which is what stops callers that pass SIZE_MAX as the count.
    if (x == 0) break;
  }
  return 0;
}

// Reads at most limit characters. A result equal to limit means no terminator was found within it,
// which callers use as their "does not fit" or "not terminated" test.
template <typename C>
size_t BoundedLength(const C* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// Shared failure path: it empties the buffer if there is one, so callers lose its previous
// content, and reports the error both in errno and as the result.
template <typename C>
errno_t Refuse(C* buffer, size_t size, errno_t error) {
  if (buffer && size > 0) buffer[0] = C(0);
  errno = error;
  return error;
}

template <typename C>
errno_t CopySecure(C* dest, size_t destSize, const C* src) {
  if (!dest || destSize == 0) return Refuse(dest, destSize, EINVAL);
  if (!src) return Refuse(dest, destSize, EINVAL);
  size_t length = BoundedLength(src, destSize);
  // The terminator needs a place too: with destSize 4, "abc" fits but "abcd" gives length 4 and is
  // refused.
  if (length == destSize) return Refuse(dest, destSize, ERANGE);
  std::copy_n(src, length, dest);
  dest[length] = C(0);
  return 0;
}

template <typename C>
errno_t ChangeCase(C* text, size_t size, bool upper) {
  if (!text || size == 0) return Refuse(text, size, EINVAL);
  size_t length = BoundedLength(text, size);
  // Text with no terminator inside size is refused and emptied before any character is changed.
  if (length == size) return Refuse(text, size, EINVAL);
  for (size_t i = 0; i < length; ++i) text[i] = upper ? FoldUpper(text[i]) : FoldLower(text[i]);
  return 0;
}

errno_t NumberToText(unsigned long long magnitude, bool negative, wchar_t* buffer, size_t size, int radix) {
  if (!buffer || size == 0) return Refuse(buffer, size, EINVAL);
  if (radix < 2 || radix > 36) return Refuse(buffer, size, EINVAL);
  std::wstring digits;
  // Digits come out lowest first; the do loop makes zero yield "0".
  do {
    digits += L"0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % radix];
    magnitude /= radix;
  } while (magnitude);
  // Appended last so that the reversal puts the sign in front.
  if (negative) digits += L'-';
  if (digits.size() + 1 > size) return Refuse(buffer, size, ERANGE);
  std::reverse_copy(digits.begin(), digits.end(), buffer);
  buffer[digits.size()] = L'\0';
  return 0;
}

}  // namespace

int _wtoi(const wchar_t* text) { return static_cast<int>(ParseDecimal(text, INT_MIN, INT_MAX)); }
// long is 32 bits on Windows, and so is this result's range.
long _wtol(const wchar_t* text) { return static_cast<long>(ParseDecimal(text, INT32_MIN, INT32_MAX)); }
long long _wtoi64(const wchar_t* text) { return ParseDecimal(text, LLONG_MIN, LLONG_MAX); }

// Only base 10 shows a sign; other bases print the value's bits as unsigned.
errno_t _itow_s(int value, wchar_t* buffer, size_t sizeInCharacters, int radix) {
  // Widening before the unsigned negation gives INT_MIN its magnitude 2147483648 without signed
  // overflow.
  if (radix == 10 && value < 0)
    return NumberToText(0ULL - static_cast<unsigned long long>(static_cast<long long>(value)), true, buffer,
                        sizeInCharacters, radix);
  // The cast through unsigned int keeps 32 bits, so -1 in base 16 is "ffffffff", not sixteen
  // digits.
  return NumberToText(static_cast<unsigned int>(value), false, buffer, sizeInCharacters, radix);
}
errno_t _i64tow_s(long long value, wchar_t* buffer, size_t sizeInCharacters, int radix) {
  if (radix == 10 && value < 0)
    return NumberToText(0ULL - static_cast<unsigned long long>(value), true, buffer, sizeInCharacters, radix);
  return NumberToText(static_cast<unsigned long long>(value), false, buffer, sizeInCharacters, radix);
}
errno_t _ui64tow_s(unsigned long long value, wchar_t* buffer, size_t sizeInCharacters, int radix) {
  return NumberToText(value, false, buffer, sizeInCharacters, radix);
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return CompareNoCase(a, b, SIZE_MAX); }
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) { return CompareNoCase(a, b, count); }
int _stricmp(const char* a, const char* b) { return CompareNoCase(a, b, SIZE_MAX); }
int _strnicmp(const char* a, const char* b, size_t count) { return CompareNoCase(a, b, count); }
errno_t _wcslwr_s(wchar_t* text, size_t numberOfElements) { return ChangeCase(text, numberOfElements, false); }
errno_t _wcsupr_s(wchar_t* text, size_t numberOfElements) { return ChangeCase(text, numberOfElements, true); }

errno_t wcscpy_s(wchar_t* dest, size_t destSize, const wchar_t* src) { return CopySecure(dest, destSize, src); }
errno_t strcpy_s(char* dest, size_t destSize, const char* src) { return CopySecure(dest, destSize, src); }

errno_t wcsncpy_s(wchar_t* dest, size_t destSize, const wchar_t* src, size_t count) {
  // Copying nothing into no buffer succeeds; this must precede the null check, which would refuse
  // it.
  if (!dest && destSize == 0 && count == 0) return 0;
  if (!dest || destSize == 0 || !src) return Refuse(dest, destSize, EINVAL);
  size_t length = BoundedLength(src, count == _TRUNCATE ? destSize : count);
  // Truncation keeps what fits and leaves errno alone: "abcdef" into 4 elements stores "abc" and
  // returns STRUNCATE.
  if (count == _TRUNCATE && length == destSize) {
    std::copy_n(src, destSize - 1, dest);
    dest[destSize - 1] = L'\0';
    return STRUNCATE;
  }
  if (length + 1 > destSize) return Refuse(dest, destSize, ERANGE);
  std::copy_n(src, length, dest);
  dest[length] = L'\0';
  return 0;
}

errno_t wcscat_s(wchar_t* dest, size_t destSize, const wchar_t* src) {
  if (!dest || destSize == 0 || !src) return Refuse(dest, destSize, EINVAL);
  size_t used = BoundedLength(dest, destSize);
  // Without a terminator in dest there is no end to append at.
  if (used == destSize) return Refuse(dest, destSize, EINVAL);
  // Looking only as far as the remaining room is enough to detect overflow. With destSize 6 and
  // "abc" present, "de" needs exactly 6, while "def" needs 7 and empties dest.
  size_t length = BoundedLength(src, destSize - used);
  if (used + length + 1 > destSize) return Refuse(dest, destSize, ERANGE);
  std::copy_n(src, length, dest + used);
  dest[used + length] = L'\0';
  return 0;
}
