// Locale identifiers and names, the user's and thread's locale, locale
// information, number formatting and locale-aware case mapping. Names and
// LCIDs come from a table of the locales the player meets; the data behind
// them (separators, grouping, display names) from ICU.
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/base/utf.h"
#include "platform/text/crt_format_core.h"
#include "platform/text/nls.h"
#include "platform/text/nls_internal.h"

namespace {

using qmv::platform::nls::Fail;

// Answers the Windows locale calls from one table of LCID and name pairs, and asks ICU for
// separators, grouping and display names. A public call first turns its LCID or name into a table,
// neutral or invariant locale, then passes it to a shared worker for locale information, number
// formatting or case mapping. Text results leave through DeliverLocaleText, which handles size
// queries and short buffers in one place. The user's locale is read from the environment on each
// call, so the one thing remembered between calls is the LCID a thread has set for itself.
struct LocaleEntry {
  LCID lcid;
  const wchar_t* name;
};

// Specific locales; the first entry of a primary language is its default.
constexpr LocaleEntry kLocales[] = {
    {0x0409, L"en-US"},      {0x0809, L"en-GB"}, {0x0c09, L"en-AU"}, {0x1009, L"en-CA"},        {0x1409, L"en-NZ"},
    {0x1809, L"en-IE"},      {0x1c09, L"en-ZA"}, {0x4009, L"en-IN"}, {0x0407, L"de-DE"},        {0x0807, L"de-CH"},
    {0x0c07, L"de-AT"},      {0x040c, L"fr-FR"}, {0x080c, L"fr-BE"}, {0x0c0c, L"fr-CA"},        {0x100c, L"fr-CH"},
    {0x0410, L"it-IT"},      {0x0810, L"it-CH"}, {0x0c0a, L"es-ES"}, {0x040a, L"es-ES_tradnl"}, {0x080a, L"es-MX"},
    {0x2c0a, L"es-AR"},      {0x0416, L"pt-BR"}, {0x0816, L"pt-PT"}, {0x0413, L"nl-NL"},        {0x0813, L"nl-BE"},
    {0x0419, L"ru-RU"},      {0x0422, L"uk-UA"}, {0x0423, L"be-BY"}, {0x0415, L"pl-PL"},        {0x0405, L"cs-CZ"},
    {0x041b, L"sk-SK"},      {0x040e, L"hu-HU"}, {0x0418, L"ro-RO"}, {0x0402, L"bg-BG"},        {0x041a, L"hr-HR"},
    {0x081a, L"sr-Latn-RS"}, {0x0424, L"sl-SI"}, {0x0408, L"el-GR"}, {0x041f, L"tr-TR"},        {0x042c, L"az-Latn-AZ"},
    {0x040d, L"he-IL"},      {0x0401, L"ar-SA"}, {0x0c01, L"ar-EG"}, {0x0429, L"fa-IR"},        {0x041e, L"th-TH"},
    {0x042a, L"vi-VN"},      {0x0411, L"ja-JP"}, {0x0412, L"ko-KR"}, {0x0404, L"zh-TW"},        {0x0804, L"zh-CN"},
    {0x0c04, L"zh-HK"},      {0x1004, L"zh-SG"}, {0x041d, L"sv-SE"}, {0x0406, L"da-DK"},        {0x0414, L"nb-NO"},
    {0x0814, L"nn-NO"},      {0x040b, L"fi-FI"}, {0x0425, L"et-EE"}, {0x0426, L"lv-LV"},        {0x0427, L"lt-LT"},
    {0x040f, L"is-IS"},      {0x0421, L"id-ID"}, {0x043e, L"ms-MY"}, {0x0439, L"hi-IN"},        {0x0445, L"bn-IN"},
    {0x0449, L"ta-IN"},      {0x0403, L"ca-ES"}, {0x042d, L"eu-ES"}, {0x0456, L"gl-ES"},        {0x0437, L"ka-GE"},
    {0x042b, L"hy-AM"},      {0x0436, L"af-ZA"}, {0x0441, L"sw-KE"}, {0x0464, L"fil-PH"},       {0x0420, L"ur-PK"},
    {0x043f, L"kk-KZ"},      {0x042f, L"mk-MK"}, {0x041c, L"sq-AL"}, {0x0452, L"cy-GB"},        {0x083c, L"ga-IE"},
    {0x0443, L"uz-Latn-UZ"},
};

constexpr LCID kEnUs = 0x0409;
constexpr LCID kInvariant = LOCALE_INVARIANT;
// Zero means the thread has set nothing, and GetThreadLocale then follows the environment.
thread_local LCID t_threadLocale = 0;

// The primary language is the low ten bits of the language ID and the sublanguage the six above:
// 0x0809 (en-GB) splits into 0x09 and 2.
WORD Primary(LCID lcid) { return PRIMARYLANGID(LANGIDFROMLCID(lcid)); }
WORD Sub(LCID lcid) { return SUBLANGID(LANGIDFROMLCID(lcid)); }

// Compares without regard to case, so "EN-us" finds en-US. Hyphen and underscore stay different,
// which is why LcidFromPosix replaces underscores before it looks a name up.
bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (qmv::platform::crt::FoldLower(a[i]) != qmv::platform::crt::FoldLower(b[i])) return false;
  return true;
}

// Matches the whole LCID, so a neutral one such as 0x0009, or one with sort bits set, is not found
// here.
const LocaleEntry* FindLcid(LCID lcid) {
  for (const auto& e : kLocales)
    if (e.lcid == lcid) return &e;
  return nullptr;
}

const LocaleEntry* FindName(std::wstring_view name) {
  for (const auto& e : kLocales)
    if (SameName(e.name, name)) return &e;
  return nullptr;
}

// Depends on table order. For primary language 0x04 it gives zh-TW, the first Chinese entry, so
// callers that mean Simplified Chinese must pick 0x0804 themselves.
const LocaleEntry* DefaultFor(WORD primary) {
  for (const auto& e : kLocales)
    if (Primary(e.lcid) == primary) return &e;
  return nullptr;
}

std::wstring LanguageOf(std::wstring_view name) { return std::wstring(name.substr(0, name.find(L'-'))); }

// Primary language 0x04 is named by script, not by the bare "zh" its table entries would give. An
// unknown language gives an empty string.
std::wstring NeutralName(WORD primary) {
  if (primary == 0x04) return L"zh-Hans";
  const LocaleEntry* e = DefaultFor(primary);
  return e ? LanguageOf(e->name) : std::wstring();
}

// The neutral LCID of a bare language name ("en" -> 0x0009), 0 if unknown.
LCID NeutralLcid(std::wstring_view name) {
  if (SameName(name, L"zh-Hans")) return 0x0004;
  // A name counts only if its primary language maps back to it. nb-NO and nn-NO share primary 0x14
  // and nb-NO comes first, so "nb" gives 0x0014 while "nn" matches no entry and gives 0.
  for (const auto& e : kLocales)
    if (SameName(LanguageOf(e.name), name) && NeutralName(Primary(e.lcid)) == LanguageOf(e.name))
      return Primary(e.lcid);
  return 0;
}

// "de_DE.UTF-8@euro" -> the table's LCID for de-DE; a known language with an
// unknown region gets the language's default; anything else, and "C" and
// "POSIX", is en-US.
LCID LcidFromPosix(const char* value) {
  // Zero stands for "not set" and lets FromEnvironment try the next variable; a value that is set
  // but unknown gives en-US instead.
  if (!value || !*value) return 0;
  std::string text(value);
  // The encoding and modifier go first, so "C.UTF-8" is also recognised as "C" below.
  text = text.substr(0, text.find_first_of(".@"));
  if (text == "C" || text == "POSIX") return kEnUs;
  std::replace(text.begin(), text.end(), '_', '-');
  std::wstring name = qmv::platform::Utf8ToWide(text);
  if (const LocaleEntry* e = FindName(name)) return e->lcid;
  // For "de_LU" the table has no de-LU, so "de" gives 0x0007 and then de-DE, 0x0407. DefaultFor
  // cannot return null here, because a nonzero neutral LCID was itself taken from a table entry.
  if (LCID neutral = NeutralLcid(LanguageOf(name))) return DefaultFor(Primary(neutral))->lcid;
  return kEnUs;
}

// The first variable that is set and not empty decides, even when its value is unknown, since
// LcidFromPosix then answers en-US and the search stops.
LCID FromEnvironment(std::initializer_list<const char*> variables) {
  for (const char* variable : variables)
    if (LCID lcid = LcidFromPosix(std::getenv(variable))) return lcid;
  return kEnUs;
}

LCID UserLcid() { return FromEnvironment({"LC_ALL", "LANG"}); }
// LC_MESSAGES can give the interface a different language from the one UserLcid reports, but
// LC_ALL overrides both.
LCID UiLcid() { return FromEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"}); }

// Resolves the pseudo-locales; 0 for an LCID this layer does not know.
LCID Concrete(LCID lcid) {
  switch (lcid) {
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case LOCALE_CUSTOM_DEFAULT:
    case LOCALE_CUSTOM_UNSPECIFIED:
      return UserLcid();
    case LOCALE_CUSTOM_UI_DEFAULT:
      return UiLcid();
    case kInvariant:
      return kInvariant;
    default:
      break;
  }
  if (FindLcid(lcid)) return lcid;
  // Accepts a neutral LCID such as 0x0009 if the table has an entry for its language. The high
  // word must be zero, so an LCID that carries a sort order is refused.
  if (Sub(lcid) == SUBLANG_NEUTRAL && (lcid >> 16) == 0 && DefaultFor(Primary(lcid))) return lcid;
  // 0x7c04, Traditional Chinese without a region, has sublanguage 31 rather than 0, so the neutral
  // test above misses it.
  if (lcid == 0x7c04) return lcid;
  return 0;
}

// Expects an LCID that Concrete has accepted. An unknown one would come back as an empty string,
// which is also the name of the invariant locale.
std::wstring NameOf(LCID lcid) {
  if (lcid == kInvariant) return L"";
  if (lcid == 0x7c04) return L"zh-Hant";
  if (const LocaleEntry* e = FindLcid(lcid)) return e->name;
  return NeutralName(Primary(lcid));
}

// The invariant LCID, 0x007f, has sublanguage 0 as well and must be excluded, or it would be
// treated as a language without a region.
bool IsNeutral(LCID lcid) { return lcid == 0x7c04 || (lcid != kInvariant && Sub(lcid) == SUBLANG_NEUTRAL); }

// A locale's text as the NLS calls hand it out: all of it, terminated unless
// told otherwise, or the size it needs; never a part.
template <typename T>
int DeliverLocaleText(std::basic_string_view<T> text, T* out, int capacity, bool terminate = true) {
  // The size includes the terminator when there is one: "en-US" needs 6.
  int needed = static_cast<int>(text.size()) + (terminate ? 1 : 0);
  // A capacity of 0 is a size query and returns before out is touched, so out may be null.
  if (capacity == 0) return needed;
  if (needed > capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), out);
  if (terminate) out[text.size()] = T(0);
  return needed;
}

// Takes the ICU getter as a parameter so that language, country and full display names share one
// buffer and one error path. display is the locale whose language the name is written in.
std::wstring IcuText(int32_t (*get)(const char*, const char*, UChar*, int32_t, UErrorCode*), const std::string& locale,
                     const std::string& display) {
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = get(locale.c_str(), display.c_str(), buffer, 256, &status);
  // A name too long for the buffer is a failure in ICU, so it gives an empty string and not a cut
  // one. The returned length is used below because a name that exactly fills the buffer has no
  // terminator.
  if (U_FAILURE(status)) return L"";
  return qmv::platform::Utf16ToWide(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
}

std::wstring IcuCode(int32_t (*get)(const char*, char*, int32_t, UErrorCode*), const std::string& locale) {
  char buffer[64];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = get(locale.c_str(), buffer, 64, &status);
  if (U_FAILURE(status)) return L"";
  return qmv::platform::Utf8ToWide(std::string_view(buffer, n));
}

// The defaults are the invariant locale's style. StyleOf replaces just the separators and the
// grouping, so digits, leadingZero and negativeOrder keep these values unless the caller passes
// its own NUMBERFMTW.
struct NumberStyle {
  std::wstring decimal = L".";
  std::wstring thousand = L",";
  UINT grouping = 3;  // as NUMBERFMTW.Grouping: 0, 1-9, or 32 for 3;2;0
  UINT digits = 2;
  UINT leadingZero = 1;
  UINT negativeOrder = 1;
};

NumberStyle StyleOf(const std::wstring& localeName) {
  NumberStyle style;
  if (localeName.empty()) return style;
  std::string icu = qmv::platform::nls::ToIcuLocale(localeName);
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, icu.c_str(), nullptr, &status);
  // A locale ICU cannot open keeps the default style; the caller gets no error.
  if (U_FAILURE(status)) return style;
  auto symbol = [&](UNumberFormatSymbol which, std::wstring& out) {
    UChar buffer[16];
    UErrorCode s = U_ZERO_ERROR;
    int32_t n = unum_getSymbol(format, which, buffer, 16, &s);
    // On failure or an empty symbol the default separator stays in place.
    if (U_SUCCESS(s) && n > 0)
      out = qmv::platform::Utf16ToWide(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
  };
  symbol(UNUM_DECIMAL_SEPARATOR_SYMBOL, style.decimal);
  symbol(UNUM_GROUPING_SEPARATOR_SYMBOL, style.thousand);
  int32_t primary = unum_getAttribute(format, UNUM_GROUPING_SIZE);
  int32_t secondary = unum_getAttribute(format, UNUM_SECONDARY_GROUPING_SIZE);
  // Sizes 3 and 2 are the Indian grouping, 12,34,567, which NUMBERFMTW writes as 32. A primary
  // size outside 0 to 9 leaves the default of 3.
  if (primary == 3 && secondary == 2)
    style.grouping = 32;
  else if (primary >= 0 && primary <= 9)
    style.grouping = static_cast<UINT>(primary);
  unum_close(format);
  return style;
}

// In this notation a final 0 repeats the group before it, so 3 becomes "3;0", while a lone "0"
// means no grouping.
std::wstring GroupingText(UINT grouping) {
  if (grouping == 32) return L"3;2;0";
  if (grouping == 0) return L"0";
  return std::to_wstring(grouping) + L";0";
}

// Inserts separators into the integer digits under a NUMBERFMTW grouping.
std::wstring Group(const std::wstring& digits, UINT grouping, const std::wstring& separator) {
  if (grouping == 0 || digits.size() <= 1) return digits;
  size_t first = grouping == 32 ? 3 : grouping;
  size_t rest = grouping == 32 ? 2 : grouping;
  std::wstring out;
  size_t count = 0;
  size_t group = first;
  // Works from the last digit to the first, because groups are counted from the decimal point.
  // With grouping 32, "1234567" gives 567, then 34, then 12, so 12,34,567.
  for (size_t i = digits.size(); i-- > 0;) {
    out.insert(out.begin(), digits[i]);
    // The test on i keeps a separator from being put before the first digit: "123456" becomes
    // 123,456 and not ,123,456.
    if (++count == group && i > 0) {
      out.insert(0, separator);
      count = 0;
      group = rest;
    }
  }
  return out;
}

// Rounds "digits.fraction" to places decimals, half away from zero.
void Round(std::wstring& integer, std::wstring& fraction, size_t places) {
  if (fraction.size() <= places) {
    fraction.append(places - fraction.size(), L'0');
    return;
  }
  // The first dropped digit alone decides. The sign was removed earlier, so rounding up here means
  // away from zero: 2.345 to two places is 2.35.
  bool up = fraction[places] >= L'5';
  fraction.resize(places);
  if (!up) return;
  // Both parts are joined so that a carry can cross the decimal point. 9.99 to one place starts as
  // "99", turns into "00", gains a leading 1 and is split again as 10 and 0.
  std::wstring all = integer + fraction;
  size_t i = all.size();
  while (i > 0) {
    --i;
    if (all[i] == L'9') {
      all[i] = L'0';
    } else {
      ++all[i];
      break;
    }
    if (i == 0) all.insert(all.begin(), L'1');
  }
  // The split is counted from the end because a carry may have made the string one digit longer.
  integer = all.substr(0, all.size() - places);
  fraction = all.substr(all.size() - places);
}

int FormatNumber(const std::wstring& localeName, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR out,
                 int capacity) {
  if (!value || capacity < 0 || (!out && capacity != 0)) return Fail(ERROR_INVALID_PARAMETER);
  // A caller's own format cannot be combined with flags, which concern the locale's settings.
  if ((flags & ~LOCALE_NOUSEROVERRIDE) || (format && flags)) return Fail(ERROR_INVALID_FLAGS);
  std::wstring_view text(value);
  // A leading minus is the one sign accepted. A plus, a space or an exponent fails the digit test
  // below.
  bool negative = !text.empty() && text[0] == L'-';
  if (negative) text.remove_prefix(1);
  // Splits at the first dot; a second one ends up in the fraction and fails the digit test. "5."
  // and ".5" are accepted, while "", "-" and "." have no digits and are refused.
  size_t dot = text.find(L'.');
  std::wstring integer(text.substr(0, dot));
  std::wstring fraction(dot == text.npos ? std::wstring_view() : text.substr(dot + 1));
  auto digitsOnly = [](const std::wstring& s) {
    return std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  };
  if ((integer.empty() && fraction.empty()) || !digitsOnly(integer) || !digitsOnly(fraction))
    return Fail(ERROR_INVALID_PARAMETER);

  NumberStyle style;
  if (format) {
    // The limit on NegativeOrder also keeps the index into kPatterns below within its five
    // entries.
    if (!format->lpDecimalSep || !format->lpThousandSep || format->NegativeOrder > 4 ||
        (format->Grouping > 9 && format->Grouping != 32))
      return Fail(ERROR_INVALID_PARAMETER);
    style.digits = format->NumDigits;
    style.leadingZero = format->LeadingZero;
    style.grouping = format->Grouping;
    style.decimal = format->lpDecimalSep;
    style.thousand = format->lpThousandSep;
    style.negativeOrder = format->NegativeOrder;
  } else {
    style = StyleOf(localeName);
  }
  Round(integer, fraction, style.digits);
  // Leading zeros go after rounding, because rounding may need them: "0.5" to no places becomes 1
  // by raising that 0. If no other digit is found, the min erases the whole string, so "000"
  // becomes empty.
  integer.erase(0, std::min(integer.find_first_not_of(L'0'), integer.size()));
  // Tested on the rounded digits, so -0.001 to two places is written 0.00 without a minus sign.
  bool zero = integer.empty() && fraction.find_first_not_of(L'0') == std::wstring::npos;
  // LeadingZero only matters when there are decimals to lead.
  std::wstring number = !integer.empty()                           ? Group(integer, style.grouping, style.thousand)
                        : (style.leadingZero || style.digits == 0) ? L"0"
                                                                   : L"";
  if (style.digits > 0) number += style.decimal + fraction;
  if (negative && !zero) {
    static const wchar_t* const kPatterns[] = {L"(#)", L"-#", L"- #", L"#-", L"# -"};
    // The finished number, separators included, takes the place of the '#': -1234.5 with order 0
    // and two digits gives (1,234.50) in the default style.
    std::wstring pattern = kPatterns[style.negativeOrder];
    number = pattern.replace(pattern.find(L'#'), 1, number);
  }
  return DeliverLocaleText<wchar_t>(number, out, capacity);
}

// Looks at the language part alone, so the neutral "tr" and the longer "az-Latn-AZ" both count.
bool IsTurkic(const std::wstring& localeName) {
  std::wstring language = LanguageOf(localeName);
  return SameName(language, L"tr") || SameName(language, L"az");
}

int MapString(const std::wstring& localeName, DWORD flags, LPCWSTR source, int sourceCount, LPWSTR destination,
              int destinationCount) {
  if (!source || sourceCount == 0 || sourceCount < -1 || destinationCount < 0 ||
      (!destination && destinationCount != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  DWORD mapping = flags & ~LCMAP_LINGUISTIC_CASING;
  // Exactly one direction must be asked for. LCMAP_LINGUISTIC_CASING is accepted but changes
  // nothing, since the Turkic rules follow from the locale.
  if (mapping != LCMAP_LOWERCASE && mapping != LCMAP_UPPERCASE) return Fail(ERROR_INVALID_FLAGS);
  // With a count of -1 the terminator is part of the text and is returned and counted with it.
  // That is why delivery below adds none, and why an explicit count gives unterminated output.
  size_t n = sourceCount < 0 ? std::wcslen(source) + 1 : static_cast<size_t>(sourceCount);
  // The mapping works on a copy, so destination may be the same buffer as source.
  std::wstring text(source, n);
  qmv::platform::nls::MapCase(text, mapping == LCMAP_UPPERCASE, IsTurkic(localeName));
  return DeliverLocaleText<wchar_t>(text, destination, destinationCount, false);
}

// lcid and name must describe the same locale, as some items are answered from one and some from
// the other. Each case sets text, number or both, and the end of the function chooses the form to
// deliver.
int LocaleInfo(LCID lcid, const std::wstring& name, LCTYPE type, LPWSTR data, int cchData) {
  if (cchData < 0 || (!data && cchData != 0)) return Fail(ERROR_INVALID_PARAMETER);
  bool asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
  // The modifiers are removed so that the switch sees the bare item; LOCALE_NOUSEROVERRIDE and
  // LOCALE_USE_CP_ACP have no further effect.
  LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  bool invariant = lcid == kInvariant;
  std::string icu = invariant ? std::string("en_US_POSIX") : qmv::platform::nls::ToIcuLocale(name);
  std::wstring text;
  // Stays -1 for items that are text only, which is how a request for them as a number is
  // recognised later.
  long number = -1;
  switch (item) {
    case LOCALE_ILANGUAGE: {
      wchar_t hex[8];
      // This item's text is hexadecimal, "0409" for en-US, so it is set here and not left to the
      // decimal conversion at the end.
      std::swprintf(hex, 8, L"%04x", static_cast<unsigned>(LANGIDFROMLCID(lcid)));
      text = hex;
      number = LANGIDFROMLCID(lcid);
      break;
    }
    case LOCALE_IDIGITS:
      number = static_cast<long>(StyleOf(name).digits);
      break;
    case LOCALE_ILZERO:
      number = 1;
      break;
    case LOCALE_IREADINGLAYOUT:
      number = !invariant && uloc_isRightToLeft(icu.c_str()) ? 1 : 0;
      break;
    case LOCALE_INEGNUMBER:
      // Order 1 is "-#", the same as the default in NumberStyle; the two must agree for
      // FormatNumber to match what is reported here.
      number = 1;
      break;
    case LOCALE_SDECIMAL:
      text = StyleOf(name).decimal;
      break;
    case LOCALE_STHOUSAND:
      text = StyleOf(name).thousand;
      break;
    case LOCALE_SGROUPING:
      text = GroupingText(StyleOf(name).grouping);
      break;
    case LOCALE_SNEGATIVESIGN:
      text = L"-";
      break;
    case LOCALE_SPOSITIVESIGN:
      // An empty text is a valid answer: with number still -1 nothing replaces it, and the caller
      // receives just the terminator.
      text = L"";
      break;
    case LOCALE_SNAME:
      text = name;
      break;
    case LOCALE_SISO639LANGNAME:
      text = invariant ? L"iv" : IcuCode(uloc_getLanguage, icu);
      break;
    case LOCALE_SISO3166CTRYNAME:
      text = invariant ? L"IV" : IcuCode(uloc_getCountry, icu);
      break;
    case LOCALE_SISO639LANGNAME2:
      text = invariant ? L"ivl" : qmv::platform::Utf8ToWide(uloc_getISO3Language(icu.c_str()));
      break;
    case LOCALE_SISO3166CTRYNAME2:
      text = invariant ? L"ivc" : qmv::platform::Utf8ToWide(uloc_getISO3Country(icu.c_str()));
      break;
    case LOCALE_SENGLISHLANGUAGENAME:
      text = invariant ? L"Invariant Language" : IcuText(uloc_getDisplayLanguage, icu, "en");
      break;
    case LOCALE_SENGLISHCOUNTRYNAME:
      text = invariant ? L"Invariant Country" : IcuText(uloc_getDisplayCountry, icu, "en");
      break;
    case LOCALE_SENGLISHDISPLAYNAME:
      text = invariant ? L"Invariant Language (Invariant Country)" : IcuText(uloc_getDisplayName, icu, "en");
      break;
    case LOCALE_SLOCALIZEDDISPLAYNAME:
    case LOCALE_SLOCALIZEDLANGUAGENAME:
    case LOCALE_SLOCALIZEDCOUNTRYNAME: {
      // Named in the user's interface language.
      std::string ui = qmv::platform::nls::ToIcuLocale(NameOf(UiLcid()));
      if (invariant) {
        text = L"Invariant Language (Invariant Country)";
      } else {
        auto get = item == LOCALE_SLOCALIZEDDISPLAYNAME    ? uloc_getDisplayName
                   : item == LOCALE_SLOCALIZEDLANGUAGENAME ? uloc_getDisplayLanguage
                                                           : uloc_getDisplayCountry;
        text = IcuText(get, icu, ui);
      }
      break;
    }
    case LOCALE_SNATIVEDISPLAYNAME:
      // The locale is passed both as the subject and as the display language, so German is named
      // in German.
      text = invariant ? L"Invariant Language (Invariant Country)" : IcuText(uloc_getDisplayName, icu, icu);
      break;
    case LOCALE_SNATIVELANGUAGENAME:
      text = invariant ? L"Invariant Language" : IcuText(uloc_getDisplayLanguage, icu, icu);
      break;
    case LOCALE_SNATIVECOUNTRYNAME:
      text = invariant ? L"Invariant Country" : IcuText(uloc_getDisplayCountry, icu, icu);
      break;
    default:
      return Fail(ERROR_INVALID_FLAGS);
  }
  if (asNumber) {
    if (number < 0) return Fail(ERROR_INVALID_FLAGS);
    // The DWORD is delivered in the WCHARs of the buffer.
    constexpr int kUnits = sizeof(DWORD) / sizeof(WCHAR);
    // Sizes are counted in WCHARs: the DWORD takes one where WCHAR has four bytes and two where it
    // has two.
    if (cchData == 0) return kUnits;
    if (cchData < kUnits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto value = static_cast<DWORD>(number);
    // Copied as bytes because data is typed as WCHARs, not as a DWORD.
    std::memcpy(data, &value, sizeof value);
    return kUnits;
  }
  // Numeric items without a text of their own are written in decimal, such as "2" for
  // LOCALE_IDIGITS.
  if (number >= 0 && text.empty()) text = std::to_wstring(number);
  return DeliverLocaleText<wchar_t>(text, data, cchData);
}

}  // namespace

namespace qmv::platform::nls {

std::string ToIcuLocale(std::wstring_view name) {
  std::string icu = WideToUtf8(name);
  std::replace(icu.begin(), icu.end(), '-', '_');
  return icu;
}

// Callers must check the result and not the string: the invariant locale succeeds with an empty
// name, and on failure resolved is left as it was.
bool ResolveLcid(LCID lcid, std::wstring& resolved) {
  LCID concrete = Concrete(lcid);
  if (!concrete) return false;
  resolved = NameOf(concrete);
  return true;
}

bool ResolveLocaleName(LPCWSTR name, std::wstring& resolved) {
  // The system default is the user's locale here, so both names take the same path.
  if (!name || std::wcscmp(name, LOCALE_NAME_SYSTEM_DEFAULT) == 0) return ResolveLcid(LOCALE_USER_DEFAULT, resolved);
  if (!*name) {
    resolved.clear();
    return true;
  }
  if (const LocaleEntry* e = FindName(name)) {
    // Returns the table's spelling, so "EN-us" comes back as en-US.
    resolved = e->name;
    return true;
  }
  if (LCID neutral = NeutralLcid(name)) {
    resolved = NameOf(neutral);
    return true;
  }
  // NeutralLcid does not know this name, since Chinese has zh-Hans as its neutral name there, so
  // it needs its own test.
  if (SameName(name, L"zh-Hant")) {
    resolved = L"zh-Hant";
    return true;
  }
  return false;
}

std::wstring CurrentLocaleName() { return NameOf(GetThreadLocale()); }

}  // namespace qmv::platform::nls

int LCIDToLocaleName(LCID locale, LPWSTR name, int cchName, DWORD flags) {
  if (cchName < 0 || (!name && cchName != 0) || (flags & ~LOCALE_ALLOW_NEUTRAL_NAMES))
    return Fail(flags & ~LOCALE_ALLOW_NEUTRAL_NAMES ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
  LCID concrete = Concrete(locale);
  if (!concrete) return Fail(ERROR_INVALID_PARAMETER);
  // Without the flag a neutral locale is named by its language's default.
  if (IsNeutral(concrete) && !(flags & LOCALE_ALLOW_NEUTRAL_NAMES)) {
    // The two Chinese neutrals share a primary language, so each is tied to its own region:
    // Traditional to zh-TW, Simplified to zh-CN. For the others DefaultFor finds an entry, because
    // Concrete accepted the LCID on that condition.
    const LocaleEntry* e = concrete == 0x7c04   ? FindLcid(0x0404)
                           : concrete == 0x0004 ? FindLcid(0x0804)
                                                : DefaultFor(Primary(concrete));
    concrete = e->lcid;
  }
  return DeliverLocaleText<wchar_t>(NameOf(concrete), name, cchName);
}

LCID LocaleNameToLCID(LPCWSTR name, DWORD flags) {
  if (flags & ~LOCALE_ALLOW_NEUTRAL_NAMES) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!name || std::wcscmp(name, LOCALE_NAME_SYSTEM_DEFAULT) == 0) return UserLcid();
  if (!*name) return kInvariant;
  if (const LocaleEntry* e = FindName(name)) return e->lcid;
  LCID neutral = SameName(name, L"zh-Hant") ? 0x7c04 : NeutralLcid(name);
  if (neutral) {
    // With the flag "en" gives 0x0009; without it, the language's default, 0x0409.
    if (flags & LOCALE_ALLOW_NEUTRAL_NAMES) return neutral;
    return neutral == 0x7c04 ? 0x0404 : neutral == 0x0004 ? 0x0804 : DefaultFor(Primary(neutral))->lcid;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// User and system defaults are the same value here, both for the locale and, further down, for the
// interface language.
LCID GetUserDefaultLCID() { return UserLcid(); }
LCID GetSystemDefaultLCID() { return UserLcid(); }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(UserLcid()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(UserLcid()); }
LANGID GetUserDefaultUILanguage() { return LANGIDFROMLCID(UiLcid()); }
LANGID GetSystemDefaultUILanguage() { return LANGIDFROMLCID(UiLcid()); }

int GetUserDefaultLocaleName(LPWSTR name, int cchName) {
  // Unlike LCIDToLocaleName this takes no size query: a null buffer or a capacity of 0 is an
  // error.
  if (!name || cchName <= 0) return Fail(ERROR_INVALID_PARAMETER);
  return DeliverLocaleText<wchar_t>(NameOf(UserLcid()), name, cchName);
}

LCID GetThreadLocale() { return t_threadLocale ? t_threadLocale : UserLcid(); }

BOOL SetThreadLocale(LCID locale) {
  LCID concrete = Concrete(locale);
  // A neutral locale is refused, but the invariant one passes, since IsNeutral excludes it.
  if (!concrete || IsNeutral(concrete)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Stores the resolved LCID. Setting LOCALE_USER_DEFAULT therefore fixes the locale found at that
  // moment, and later changes to the environment do not affect this thread.
  t_threadLocale = concrete;
  return TRUE;
}

BOOL IsValidLocale(LCID locale, DWORD flags) {
  if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return FALSE;
  // Neutral LCIDs and pseudo-locales are not valid here, although Concrete accepts them. No error
  // code is set for a FALSE.
  return FindLcid(locale) || locale == kInvariant ? TRUE : FALSE;
}

int LCMapStringEx(LPCWSTR localeName, DWORD mapFlags, LPCWSTR source, int sourceCount, LPWSTR destination,
                  int destinationCount, LPNLSVERSIONINFO versionInfo, LPVOID reserved, LPARAM sortHandle) {
  if (reserved || sortHandle) return Fail(ERROR_INVALID_PARAMETER);
  (void)versionInfo;
  std::wstring name;
  if (!qmv::platform::nls::ResolveLocaleName(localeName, name)) return Fail(ERROR_INVALID_PARAMETER);
  return MapString(name, mapFlags, source, sourceCount, destination, destinationCount);
}

int LCMapStringW(LCID locale, DWORD mapFlags, LPCWSTR source, int sourceCount, LPWSTR destination,
                 int destinationCount) {
  std::wstring name;
  if (!qmv::platform::nls::ResolveLcid(locale, name)) return Fail(ERROR_INVALID_PARAMETER);
  return MapString(name, mapFlags, source, sourceCount, destination, destinationCount);
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cchData) {
  LCID concrete = Concrete(locale);
  if (!concrete) return Fail(ERROR_INVALID_PARAMETER);
  // A neutral LCID is kept as it is, so LOCALE_SNAME for 0x0009 is "en" and not en-US.
  return LocaleInfo(concrete, NameOf(concrete), type, data, cchData);
}

int GetLocaleInfoEx(LPCWSTR localeName, LCTYPE type, LPWSTR data, int cchData) {
  std::wstring name;
  if (!qmv::platform::nls::ResolveLocaleName(localeName, name)) return Fail(ERROR_INVALID_PARAMETER);
  // Neutral names must be allowed here. Otherwise "en" would turn into 0x0409 and LOCALE_ILANGUAGE
  // would no longer agree with the name passed beside it.
  LCID lcid = name.empty() ? kInvariant : LocaleNameToLCID(name.c_str(), LOCALE_ALLOW_NEUTRAL_NAMES);
  return LocaleInfo(lcid, name, type, data, cchData);
}

int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                     int cchNumber) {
  std::wstring name;
  if (!qmv::platform::nls::ResolveLcid(locale, name)) return Fail(ERROR_INVALID_PARAMETER);
  // The name is used when format is null, to look up the locale's style; with a format given, the
  // locale still has to be a known one.
  return FormatNumber(name, flags, value, format, numberText, cchNumber);
}

int GetNumberFormatEx(LPCWSTR localeName, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                      int cchNumber) {
  std::wstring name;
  if (!qmv::platform::nls::ResolveLocaleName(localeName, name)) return Fail(ERROR_INVALID_PARAMETER);
  return FormatNumber(name, flags, value, format, numberText, cchNumber);
}
