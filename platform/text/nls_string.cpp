// Ordinal comparison, character classification, case mapping and
// normalisation, on ICU's character data.
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/base/utf.h"
#include "platform/text/crt_format_core.h"
#include "platform/text/nls.h"
#include "platform/text/nls_internal.h"

namespace qmv::platform::nls {

// Turns wide text, one code point per WCHAR, into UTF-16 for ICU. Code points above U+FFFF become
// pairs: U+1F600 less 0x10000 is 0xF600, whose top bits give 0xD83D and low ten bits 0xDE00.
// Returns false at a lone surrogate or a value above 0x10FFFF, leaving the converted prefix in
// out.
bool ToUtf16(std::wstring_view text, std::u16string& out, size_t* badIndex) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<std::uint32_t>(text[i]);
    if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) {
      out += static_cast<char16_t>(c);
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A UTF-16 pair already split over two WCHARs.
      out += static_cast<char16_t>(c);
      // The increment consumes the second half here, so the loop doesn't meet it again and reject
      // it as a lone surrogate.
      out += static_cast<char16_t>(text[++i]);
    } else {
      // The index counts WCHARs of the input, not UTF-16 units, so it stays meaningful to the
      // caller after earlier characters have widened to pairs.
      if (badIndex) *badIndex = i;
      return false;
    }
  }
  return true;
}

std::wstring FromUtf16(std::u16string_view text) { return Utf16ToWide(text); }

// Maps in place, one character to one, so the length can't change. The Turkic cases must come
// before the general folding because they pair dotted i with U+0130 and dotless U+0131 with I.
void MapCase(std::wstring& text, bool upper, bool turkic) {
  for (auto& c : text) {
    if (turkic) {
      if (upper && c == L'i') {
        c = 0x130;
        continue;
      }
      if (!upper && c == L'I') {
        c = 0x131;
        continue;
      }
      if (!upper && c == 0x130) {
        c = L'i';
        continue;
      }
    }
    c = upper ? crt::FoldUpper(c) : crt::FoldLower(c);
  }
}

}  // namespace qmv::platform::nls

namespace {

using qmv::platform::nls::ToUtf16;

// A negative count means terminated text; the terminator is not counted.
size_t LengthOf(LPCWCH text, int count) { return count < 0 ? std::wcslen(text) : static_cast<size_t>(count); }

// Windows compares UTF-16 code units; this key orders whole code points the
// same way (U+E000-U+FFFF after the supplementary planes).
std::uint32_t OrdinalKey(wchar_t c) {
  // The offset lifts the range above the highest code point: U+FF21 becomes 0x20FF21 and so sorts
  // after U+1F600, just as the unit 0xFF21 sorts after the lead surrogate 0xD83D.
  auto v = static_cast<std::uint32_t>(c);
  return v >= 0xE000 && v <= 0xFFFF ? v + 0x200000 : v;
}

// True for null as well, so callers that branch on this never measure or write through a null
// pointer.
bool IsInteger(LPCWSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

// Lets unique_ptr close the collator when the locale changes or the thread ends.
struct CollatorDeleter {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// Compares under the thread's locale, as lstrcmp does; the collator is kept
// per thread and locale.
int Collate(LPCWSTR a, LPCWSTR b, bool ignoreCase) {
  // Null sorts before any string, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  thread_local std::string cachedLocale;
  thread_local std::unique_ptr<UCollator, CollatorDeleter> collator;
  std::string locale = qmv::platform::nls::ToIcuLocale(qmv::platform::nls::CurrentLocaleName());
  // Opening a collator is costly, so it is reused until the thread's locale name changes. After a
  // failed open the pointer stays null, and the next call tries again.
  if (!collator || locale != cachedLocale) {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(ucol_open(locale.c_str(), &status));
    if (U_FAILURE(status)) collator.reset();
    cachedLocale = locale;
  }
  std::u16string x, y;
  ToUtf16(a, x);
  ToUtf16(b, y);
  // With no collator the order falls back to plain UTF-16 code units, in which case differences
  // count even for the case-insensitive call.
  if (!collator) return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
  UErrorCode status = U_ZERO_ERROR;
  // Both kinds of comparison share the cached collator, so the strength has to be set on each
  // call. Secondary strength ignores case but still tells accents apart; tertiary also tells case
  // apart.
  ucol_setStrength(collator.get(), ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  (void)status;
  UCollationResult r =
      ucol_strcoll(collator.get(), x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
}

// Builds the CT_CTYPE1 mask, where several bits can hold at once: 'A' gets upper, alpha, hex digit
// and defined.
WORD Ctype1(UChar32 c) {
  WORD t = 0;
  if (u_isupper(c)) t |= C1_UPPER;
  if (u_islower(c)) t |= C1_LOWER;
  if (u_isdigit(c)) t |= C1_DIGIT;
  if (u_isUWhiteSpace(c) || (c >= 0x09 && c <= 0x0D)) t |= C1_SPACE;
  // ICU numbers the math, currency, modifier and other symbol categories consecutively, so a range
  // test covers them. u_ispunct leaves symbols out; without this part '+' would not count as
  // punctuation.
  if (u_ispunct(c) || (u_charType(c) >= U_MATH_SYMBOL && u_charType(c) <= U_OTHER_SYMBOL)) t |= C1_PUNCT;
  if (u_iscntrl(c)) t |= C1_CNTRL;
  if (c == L' ' || c == L'\t' || c == 0xA0 || c == 0x3000) t |= C1_BLANK;
  if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')) t |= C1_XDIGIT;
  if (u_isalpha(c)) t |= C1_ALPHA;
  if (u_isdefined(c)) t |= C1_DEFINED;
  return t;
}

// Unlike the other two classes this is a single value, not a mask. Directions without a case of
// their own, such as non-spacing marks and embedding controls, end as not applicable.
WORD Ctype2(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT:
      return C2_LEFTTORIGHT;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return C2_RIGHTTOLEFT;
    case U_EUROPEAN_NUMBER:
      return C2_EUROPENUMBER;
    case U_EUROPEAN_NUMBER_SEPARATOR:
      return C2_EUROPESEPARATOR;
    case U_EUROPEAN_NUMBER_TERMINATOR:
      return C2_EUROPETERMINATOR;
    case U_ARABIC_NUMBER:
      return C2_ARABICNUMBER;
    case U_COMMON_NUMBER_SEPARATOR:
      return C2_COMMONSEPARATOR;
    case U_BLOCK_SEPARATOR:
      return C2_BLOCKSEPARATOR;
    case U_SEGMENT_SEPARATOR:
      return C2_SEGMENTSEPARATOR;
    case U_WHITE_SPACE_NEUTRAL:
      return C2_WHITESPACE;
    case U_OTHER_NEUTRAL:
      return C2_OTHERNEUTRAL;
    default:
      return C2_NOTAPPLICABLE;
  }
}

WORD Ctype3(UChar32 c) {
  WORD t = 0;
  int8_t category = u_charType(c);
  if (qmv::platform::nls::IsNonSpacing(static_cast<wchar_t>(c))) t |= C3_NONSPACING;
  if (u_hasBinaryProperty(c, UCHAR_DIACRITIC)) t |= C3_DIACRITIC;
  if (category >= U_MATH_SYMBOL && category <= U_OTHER_SYMBOL) t |= C3_SYMBOL;
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(c, &status);
  if (script == USCRIPT_KATAKANA) t |= C3_KATAKANA;
  if (script == USCRIPT_HIRAGANA) t |= C3_HIRAGANA;
  // Neutral and ambiguous widths set neither the half-width nor the full-width bit.
  int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  if (width == U_EA_HALFWIDTH || width == U_EA_NARROW) t |= C3_HALFWIDTH;
  if (width == U_EA_FULLWIDTH || width == U_EA_WIDE) t |= C3_FULLWIDTH;
  if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) t |= C3_IDEOGRAPH;
  if (c == 0x0640) t |= C3_KASHIDA;
  // A supplementary character arrives whole in one WCHAR and sets neither surrogate bit; these are
  // for text that carries split pairs.
  if (c >= 0xD800 && c <= 0xDBFF) t |= C3_HIGHSURROGATE;
  if (c >= 0xDC00 && c <= 0xDFFF) t |= C3_LOWSURROGATE;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) t |= C3_ALPHA;
  return t;
}

// Gives ICU's shared instance for the form, which ICU owns and which must not be closed. Null
// marks an unknown form or a failed load, and the entry points below use that to validate their
// argument.
const UNormalizer2* Normalizer(NORM_FORM form) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = nullptr;
  switch (form) {
    case NormalizationC:
      n = unorm2_getNFCInstance(&status);
      break;
    case NormalizationD:
      n = unorm2_getNFDInstance(&status);
      break;
    case NormalizationKC:
      n = unorm2_getNFKCInstance(&status);
      break;
    case NormalizationKD:
      n = unorm2_getNFKDInstance(&status);
      break;
    default:
      return nullptr;
  }
  return U_SUCCESS(status) ? n : nullptr;
}

}  // namespace

namespace qmv::platform::nls {

// Converts to UTF-16, normalises and converts back. out is written only on success, and badIndex
// receives the position of the character that could not be converted.
bool Normalize(int form, std::wstring_view text, std::wstring& out, size_t* badIndex) {
  const UNormalizer2* normalizer = Normalizer(static_cast<NORM_FORM>(form));
  std::u16string utf16;
  if (!normalizer || !ToUtf16(text, utf16, badIndex)) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = static_cast<int32_t>(utf16.size());
  // This first call only measures. With no buffer ICU reports an overflow along with the needed
  // length, so the status must be reset before the second call, which would otherwise do nothing.
  // Decomposing U+00E9, for example, takes one unit in and needs two.
  int32_t needed = unorm2_normalize(normalizer, utf16.data(), size, nullptr, 0, &status);
  std::u16string result(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  // The buffer is exactly full, so ICU may warn that it is unterminated; U_FAILURE does not count
  // warnings.
  unorm2_normalize(normalizer, utf16.data(), size, result.data(), needed, &status);
  if (U_FAILURE(status)) {
    // A failure inside ICU has no position to report.
    if (badIndex) *badIndex = 0;
    return false;
  }
  out = FromUtf16(result);
  return true;
}

bool IsNonSpacing(wchar_t ch) { return u_charType(static_cast<UChar32>(ch)) == U_NON_SPACING_MARK; }

}  // namespace qmv::platform::nls

// Folds both sides if asked, then orders by the first difference; if one text is a prefix of the
// other, the shorter is less. Zero is kept for errors, since the three CSTR_ results are non-zero.
int CompareStringOrdinal(LPCWCH string1, int count1, LPCWCH string2, int count2, BOOL ignoreCase) {
  if (!string1 || !string2 || count1 < -1 || count2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n1 = LengthOf(string1, count1);
  size_t n2 = LengthOf(string2, count2);
  for (size_t i = 0; i < std::min(n1, n2); ++i) {
    wchar_t a = ignoreCase ? qmv::platform::crt::FoldUpper(string1[i]) : string1[i];
    wchar_t b = ignoreCase ? qmv::platform::crt::FoldUpper(string2[i]) : string2[i];
    if (a != b) return OrdinalKey(a) < OrdinalKey(b) ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return n1 < n2 ? CSTR_LESS_THAN : n1 > n2 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

// A pointer whose high bits are zero carries one character in its low word.
LPWSTR CharUpperW(LPWSTR text) {
  if (IsInteger(text)) {
    auto c = static_cast<wchar_t>(reinterpret_cast<std::uintptr_t>(text));
    // The folded character travels back in the pointer value, so the caller must not dereference
    // it.
    return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(qmv::platform::crt::FoldUpper(c)));
  }
  CharUpperBuffW(text, static_cast<DWORD>(std::wcslen(text)));
  return text;
}

// Takes either a string or a character packed in the pointer, like CharUpperW.
LPWSTR CharLowerW(LPWSTR text) {
  if (IsInteger(text)) {
    auto c = static_cast<wchar_t>(reinterpret_cast<std::uintptr_t>(text));
    return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(qmv::platform::crt::FoldLower(c)));
  }
  CharLowerBuffW(text, static_cast<DWORD>(std::wcslen(text)));
  return text;
}

// Handles exactly length characters and does not stop at a terminator, so the buffer must hold
// that many.
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = qmv::platform::crt::FoldUpper(text[i]);
  return length;
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = qmv::platform::crt::FoldLower(text[i]);
  return length;
}

int lstrcmpW(LPCWSTR string1, LPCWSTR string2) { return Collate(string1, string2, false); }
int lstrcmpiW(LPCWSTR string1, LPCWSTR string2) { return Collate(string1, string2, true); }
// Clamped because the result is an int; null counts as empty.
int lstrlenW(LPCWSTR text) { return text ? static_cast<int>(std::min<size_t>(std::wcslen(text), INT_MAX)) : 0; }

// These four tests use Unicode properties and do not depend on the thread's locale, unlike
// lstrcmpW.
BOOL IsCharAlphaW(WCHAR ch) { return u_isalpha(static_cast<UChar32>(ch)) ? TRUE : FALSE; }
BOOL IsCharAlphaNumericW(WCHAR ch) { return u_isalnum(static_cast<UChar32>(ch)) ? TRUE : FALSE; }
BOOL IsCharUpperW(WCHAR ch) { return u_isupper(static_cast<UChar32>(ch)) ? TRUE : FALSE; }
BOOL IsCharLowerW(WCHAR ch) { return u_islower(static_cast<UChar32>(ch)) ? TRUE : FALSE; }

BOOL GetStringTypeW(DWORD infoType, LPCWCH text, int count, LPWORD charType) {
  if (!text || !charType || count == 0 || count < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (infoType != CT_CTYPE1 && infoType != CT_CTYPE2 && infoType != CT_CTYPE3) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  // With -1 the terminator is classified too, so charType needs one entry more than the text's
  // length: "ab" fills three.
  size_t n = count < 0 ? std::wcslen(text) + 1 : static_cast<size_t>(count);
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<UChar32>(text[i]);
    charType[i] = infoType == CT_CTYPE1 ? Ctype1(c) : infoType == CT_CTYPE2 ? Ctype2(c) : Ctype3(c);
  }
  return TRUE;
}

// A destination length of 0 asks for the size and writes nothing. Otherwise the result is the
// number of characters written, 0 for a rejected call or a short buffer, or a negated index for
// text that can't be converted.
int NormalizeString(NORM_FORM form, LPCWSTR source, int sourceLength, LPWSTR destination, int destinationLength) {
  if (!Normalizer(form) || !source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
      (!destination && destinationLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Counting the terminator carries it through normalisation, so the output ends with one as well.
  // With an explicit length no terminator is added.
  size_t n = sourceLength < 0 ? std::wcslen(source) + 1 : static_cast<size_t>(sourceLength);
  std::wstring text;
  size_t bad = 0;
  if (!qmv::platform::nls::Normalize(form, std::wstring_view(source, n), text, &bad)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    // A bad character at index 5 returns -5. At index 0 the result is 0, so the caller has to look
    // at the last error.
    return -static_cast<int>(std::min<size_t>(bad, INT_MAX));
  }
  int length = static_cast<int>(text.size());
  if (destinationLength == 0) return length;
  if (length > destinationLength) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), destination);
  return length;
}

// Accepts an empty source, unlike NormalizeString, and leaves the terminator out when the length
// is -1.
BOOL IsNormalizedString(NORM_FORM form, LPCWSTR source, int sourceLength) {
  const UNormalizer2* normalizer = Normalizer(form);
  if (!normalizer || !source || sourceLength < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string utf16;
  if (!ToUtf16(std::wstring_view(source, LengthOf(source, sourceLength)), utf16)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  UErrorCode status = U_ZERO_ERROR;
  UBool ok = unorm2_isNormalized(normalizer, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  // Clears the error so that FALSE for unnormalised text can be told from the rejected inputs
  // above.
  SetLastError(ERROR_SUCCESS);
  return U_SUCCESS(status) && ok ? TRUE : FALSE;
}
