/*
 * Splits separated lists, shortens texts for menus, formats numbers through the user's locale and
 * judges whether two file names belong together. The functions share no changing state: each works
 * on its arguments alone. MakeMenuLabelWithAccel takes off the accelerator before MakeMenuLabel
 * shortens the rest. FileNamesLookRelated compares the raw names first and turns to
 * StripFileNameNoise only for its last test.
 */
#include "common/TextUtils.h"

#include <cwchar>

#include "platform/text/nls.h"

namespace {

constexpr wchar_t kEllipsis = L'\x2026';
constexpr int kLocaleTextCapacity = 256;

// Related names are compared on their first 25 characters (which is also how
// much longer a name may be than a base it contains); a base or stripped name
// of fewer than 10 characters is too common to prove anything.
constexpr int kRelatedPrefixLength = 25;
constexpr int kRelatedMinimumLength = 10;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

CString ControlCharactersToSpaces(const CString& text) {
  CString result(text);
  for (int i = 0; i < result.GetLength(); ++i) {
    const wchar_t c = result[i];
    if (c < 0x20 || c == 0x7F) {
      result.SetAt(i, L' ');
    }
  }
  return result;
}

bool Contains(const CString& haystack, const CString& needle) { return needle.IsEmpty() || haystack.Find(needle) >= 0; }

}  // namespace

CString SplitToList(const CString& text, std::vector<CString>& list, char separator, unsigned limit) {
  list.clear();
  // Going through unsigned char keeps a separator of 0x80 or above from being sign-extended into a
  // different wide character.
  const wchar_t wideSeparator = static_cast<wchar_t>(static_cast<unsigned char>(separator));
  int start = 0;
  for (;;) {
    // Stops one part early so that the remainder stays whole: "a,b,c" with limit 2 gives "a" and
    // "b,c", and limit 1 gives the whole text.
    if (limit != 0 && list.size() == limit - 1) {
      break;
    }
    const int found = text.Find(wideSeparator, start);
    if (found < 0) {
      break;
    }
    CString part = text.Mid(start, found - start);
    part.Trim();
    list.push_back(part);
    start = found + 1;
  }
  CString rest = text.Mid(start);
  rest.Trim();
  list.push_back(rest);
  return list.front();
}

void AppendSpaced(CString& text, const CString& addition) {
  if (addition.IsEmpty()) {
    return;
  }
  if (!text.IsEmpty()) {
    text += L' ';
  }
  text += addition;
}

bool StartsWithNoCase(const CString& text, const CString& prefix) {
  if (text.GetLength() < prefix.GetLength()) {
    return false;
  }
  return text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

CString& TrimLeadingByteOrderMarks(CString& text) {
  if (text.GetLength() < 2) {
    return text;
  }
  for (int i = 0; i < 2 && !text.IsEmpty(); ++i) {
    const wchar_t first = text[0];
    if (first != L'\xFEFF' && first != L'\xFFEF') {
      break;
    }
    text.Delete(0, 1);
  }
  return text;
}

CString MakeMenuLabel(const CString& text, int maxLength) {
  CString label = ControlCharactersToSpaces(text);
  label.Trim();

  if (maxLength > 0 && maxLength < label.GetLength()) {
    // One place is reserved for the ellipsis: "abcdefgh" with a limit of 5 becomes "abcd" plus the
    // ellipsis.
    int keep = maxLength - 1;
    // A surrogate pair is never split (only relevant to UTF-16 text).
    if (maxLength >= 2 && IsHighSurrogate(label[maxLength - 2])) {
      keep = maxLength - 2;
    }
    label = label.Left(keep);
    label.TrimRight();
    label += kEllipsis;
  }

  // Doubling comes after the cut, so a doubled ampersand is never split; the result can therefore
  // be longer than maxLength.
  label.Replace(L"&", L"&&");
  return label;
}

CString MakeMenuLabelWithAccel(const CString& text, int maxLength, bool hasAccelPart) {
  CString label;
  const int tab = hasAccelPart ? text.Find(L'\t') : -1;
  if (tab >= 0) {
    // The accelerator is cleaned the same way but never shortened, and does not count towards
    // maxLength.
    CString accel = ControlCharactersToSpaces(text.Mid(tab + 1));
    accel.Trim();
    accel.Replace(L"&", L"&&");
    label = MakeMenuLabel(text.Left(tab), maxLength) + L'\t' + accel;
  } else {
    label = MakeMenuLabel(text, maxLength);
  }
  if (label.IsEmpty()) {
    label = L" ";
  }
  return label;
}

CString FormatNumberForLocale(const CString& number) {
  const int needed = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, number, nullptr, nullptr, 0);
  if (needed <= 0) {
    return number;
  }
  CString formatted;
  const int written = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, number, nullptr, formatted.GetBuffer(needed), needed);
  formatted.ReleaseBuffer(written > 0 ? written - 1 : 0);
  if (written <= 0) {
    return number;
  }

  WCHAR digits[2] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDIGITS, digits, 2) > 0) {
    const int decimals = digits[0] >= L'0' && digits[0] <= L'9' ? digits[0] - L'0' : 0;
    // The decimals and their separator: the formatter always writes them.
    if (decimals > 0 && formatted.GetLength() > decimals) {
      // "1,234.00" with two decimals loses three characters and becomes "1,234".
      formatted = formatted.Left(formatted.GetLength() - (decimals + 1));
    }
  }
  return formatted;
}

LPCWSTR GetLocaleInfoText(LCID locale, LCTYPE type, CString& text) {
  const int count = GetLocaleInfoW(locale, type, text.GetBuffer(kLocaleTextCapacity), kLocaleTextCapacity);
  text.ReleaseBuffer(count > 0 ? count - 1 : 0);
  return text.GetString();
}

CString StripFileNameNoise(const CString& text) {
  static const wchar_t kNoise[] = L"/\\:*?\"<>|_-.'";
  CString result;
  result.Preallocate(text.GetLength());
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    if (c > 0x20 && std::wcschr(kNoise, c) == nullptr) {
      result.AppendChar(c);
    }
  }
  return result;
}

// Passing one of three case-sensitive tests is enough: the start of a occurs in b, b without its
// extension occurs in a, or the stripped names match. Swapping the arguments can change the
// answer, since the tests treat them differently.
bool FileNamesLookRelated(const CString& a, const CString& b) {
  if (Contains(b, a.Left(kRelatedPrefixLength))) {
    return true;
  }

  const int dot = b.ReverseFind(L'.');
  const CString base = dot > 0 ? b.Left(dot) : b;
  // For b = "Long Movie.srt" the base has 10 characters and occurs in "Long Movie 1080p.mkv",
  // whose 20 characters stay below the limit of 35.
  if (base.GetLength() >= kRelatedMinimumLength && Contains(a, base) &&
      a.GetLength() <= base.GetLength() + kRelatedPrefixLength) {
    return true;
  }

  const CString strippedA = StripFileNameNoise(a);
  const CString strippedB = StripFileNameNoise(b);
  // "Some_Long_Name" and "Some Long Name.srt" match only here: "SomeLongName" has 12 characters
  // and occurs in "SomeLongNamesrt".
  return strippedA.GetLength() >= kRelatedMinimumLength && Contains(strippedB, strippedA.Left(kRelatedPrefixLength));
}
