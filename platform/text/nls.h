// National language support: code pages, ordinal and locale-aware string
// functions, and the locale queries the player makes. The ANSI and OEM code
// pages are UTF-8 (65001); other numbered code pages go through iconv. WCHAR is
// UTF-32 here, so one code point is one WCHAR. Locale data comes from ICU; the
// user's locale is read from LC_ALL or LANG ("C" and "POSIX" are en-US).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/base/types.h"

using LPCCH = const CHAR*;
using LPCWCH = const WCHAR*;
using LPCH = CHAR*;
using LPWCH = WCHAR*;

// Code pages.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int cbMultiByte, LPWSTR wide, int cchWide);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int cchWide, LPSTR multiByte, int cbMultiByte,
                        LPCCH defaultChar, LPBOOL usedDefaultChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
BOOL IsDBCSLeadByte(BYTE testChar);

namespace qmv::platform {

// Text of unknown 8-bit origin: UTF-8 when it is valid UTF-8, otherwise
// Windows-1252, the legacy code page such text most often comes from.
std::wstring DecodeLegacyText(std::string_view bytes);

}  // namespace qmv::platform

// Ordinal and character functions.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

int CompareStringOrdinal(LPCWCH string1, int count1, LPCWCH string2, int count2, BOOL ignoreCase);
LPWSTR CharUpperW(LPWSTR text);
LPWSTR CharLowerW(LPWSTR text);
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);
int lstrcmpW(LPCWSTR string1, LPCWSTR string2);
int lstrcmpiW(LPCWSTR string1, LPCWSTR string2);
int lstrlenW(LPCWSTR text);
BOOL IsCharAlphaW(WCHAR ch);
BOOL IsCharAlphaNumericW(WCHAR ch);
BOOL IsCharUpperW(WCHAR ch);
BOOL IsCharLowerW(WCHAR ch);

// Character types.
#define CT_CTYPE1 0x00000001
#define CT_CTYPE2 0x00000002
#define CT_CTYPE3 0x00000004

#define C1_UPPER 0x0001
#define C1_LOWER 0x0002
#define C1_DIGIT 0x0004
#define C1_SPACE 0x0008
#define C1_PUNCT 0x0010
#define C1_CNTRL 0x0020
#define C1_BLANK 0x0040
#define C1_XDIGIT 0x0080
#define C1_ALPHA 0x0100
#define C1_DEFINED 0x0200

#define C2_LEFTTORIGHT 0x0001
#define C2_RIGHTTOLEFT 0x0002
#define C2_EUROPENUMBER 0x0003
#define C2_EUROPESEPARATOR 0x0004
#define C2_EUROPETERMINATOR 0x0005
#define C2_ARABICNUMBER 0x0006
#define C2_COMMONSEPARATOR 0x0007
#define C2_BLOCKSEPARATOR 0x0008
#define C2_SEGMENTSEPARATOR 0x0009
#define C2_WHITESPACE 0x000A
#define C2_OTHERNEUTRAL 0x000B
#define C2_NOTAPPLICABLE 0x0000

#define C3_NONSPACING 0x0001
#define C3_DIACRITIC 0x0002
#define C3_VOWELMARK 0x0004
#define C3_SYMBOL 0x0008
#define C3_KATAKANA 0x0010
#define C3_HIRAGANA 0x0020
#define C3_HALFWIDTH 0x0040
#define C3_FULLWIDTH 0x0080
#define C3_IDEOGRAPH 0x0100
#define C3_KASHIDA 0x0200
#define C3_LEXICAL 0x0400
#define C3_HIGHSURROGATE 0x0800
#define C3_LOWSURROGATE 0x1000
#define C3_ALPHA 0x8000
#define C3_NOTAPPLICABLE 0x0000

// With a count of -1 the terminator is classified too, so charType needs
// one element more than the text's length.
BOOL GetStringTypeW(DWORD infoType, LPCWCH text, int count, LPWORD charType);

// Normalisation.
typedef enum _NORM_FORM {
  NormalizationOther = 0,
  NormalizationC = 0x1,
  NormalizationD = 0x2,
  NormalizationKC = 0x5,
  NormalizationKD = 0x6
} NORM_FORM;

// A destination length of 0 asks for the length needed; a source length of -1
// includes the terminator. Invalid text gives a result <= 0 whose magnitude is
// the position of the fault, with ERROR_NO_UNICODE_TRANSLATION.
int NormalizeString(NORM_FORM form, LPCWSTR source, int sourceLength, LPWSTR destination, int destinationLength);
BOOL IsNormalizedString(NORM_FORM form, LPCWSTR source, int sourceLength);

// Locales.
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007f
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_CUSTOM_DEFAULT 0x0c00
#define LOCALE_CUSTOM_UNSPECIFIED 0x1000
#define LOCALE_CUSTOM_UI_DEFAULT 0x1400

#define LOCALE_NAME_USER_DEFAULT nullptr
#define LOCALE_NAME_INVARIANT L""
#define LOCALE_NAME_SYSTEM_DEFAULT L"!x-sys-default-locale"
#define LOCALE_NAME_MAX_LENGTH 85
#define LOCALE_ALLOW_NEUTRAL_NAMES 0x08000000

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SORT_DEFAULT 0x0

int LCIDToLocaleName(LCID locale, LPWSTR name, int cchName, DWORD flags);
LCID LocaleNameToLCID(LPCWSTR name, DWORD flags);
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
int GetUserDefaultLocaleName(LPWSTR name, int cchName);
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID locale);
BOOL IsValidLocale(LCID locale, DWORD flags);
#define LCID_INSTALLED 0x00000001
#define LCID_SUPPORTED 0x00000002

// String mapping.
#define LCMAP_LOWERCASE 0x00000100
#define LCMAP_UPPERCASE 0x00000200
#define LCMAP_TITLECASE 0x00000300
#define LCMAP_SORTKEY 0x00000400
#define LCMAP_BYTEREV 0x00000800
#define LCMAP_HIRAGANA 0x00100000
#define LCMAP_KATAKANA 0x00200000
#define LCMAP_HALFWIDTH 0x00400000
#define LCMAP_FULLWIDTH 0x00800000
#define LCMAP_LINGUISTIC_CASING 0x01000000
#define LCMAP_SIMPLIFIED_CHINESE 0x02000000
#define LCMAP_TRADITIONAL_CHINESE 0x04000000

typedef struct _nlsversioninfo {
  DWORD dwNLSVersionInfoSize;
  DWORD dwNLSVersion;
  DWORD dwDefinedVersion;
  DWORD dwEffectiveId;
  GUID guidCustomVersion;
} NLSVERSIONINFO, *LPNLSVERSIONINFO;

// Lower- and upper-casing follow the locale's rules (Turkish and Azeri dotted
// and dotless i); other mappings are not supported (ERROR_INVALID_FLAGS).
int LCMapStringEx(LPCWSTR localeName, DWORD mapFlags, LPCWSTR source, int sourceCount, LPWSTR destination,
                  int destinationCount, LPNLSVERSIONINFO versionInfo, LPVOID reserved, LPARAM sortHandle);
int LCMapStringW(LCID locale, DWORD mapFlags, LPCWSTR source, int sourceCount, LPWSTR destination,
                 int destinationCount);

// Locale information.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000
#define LOCALE_RETURN_NUMBER 0x20000000

#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLOCALIZEDDISPLAYNAME 0x00000002
#define LOCALE_SLOCALIZEDLANGUAGENAME 0x0000006f
#define LOCALE_SLOCALIZEDCOUNTRYNAME 0x00000006
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SGROUPING 0x00000010
#define LOCALE_IDIGITS 0x00000011
#define LOCALE_IREADINGLAYOUT 0x00000070  // 0 left to right, 1 right to left
#define LOCALE_ILZERO 0x00000012
#define LOCALE_INEGNUMBER 0x00001010
#define LOCALE_SNEGATIVESIGN 0x00000051
#define LOCALE_SPOSITIVESIGN 0x00000050
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SISO639LANGNAME2 0x00000067
#define LOCALE_SISO3166CTRYNAME2 0x00000068
#define LOCALE_SNAME 0x0000005c
#define LOCALE_SENGLISHLANGUAGENAME 0x00001001
#define LOCALE_SENGLANGUAGE LOCALE_SENGLISHLANGUAGENAME
#define LOCALE_SENGLISHCOUNTRYNAME 0x00001002
#define LOCALE_SENGCOUNTRY LOCALE_SENGLISHCOUNTRYNAME
#define LOCALE_SENGLISHDISPLAYNAME 0x00000072
#define LOCALE_SNATIVEDISPLAYNAME 0x00000073
#define LOCALE_SNATIVELANGUAGENAME 0x00000004
#define LOCALE_SNATIVECOUNTRYNAME 0x00000008

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cchData);
int GetLocaleInfoEx(LPCWSTR localeName, LCTYPE type, LPWSTR data, int cchData);

// Number formatting.
typedef struct _numberfmtW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;
} NUMBERFMTW, *LPNUMBERFMTW;

int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                     int cchNumber);
int GetNumberFormatEx(LPCWSTR localeName, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR numberText,
                      int cchNumber);

#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW
#define lstrlen lstrlenW
#define CharUpper CharUpperW
#define CharLower CharLowerW
#define CharUpperBuff CharUpperBuffW
#define CharLowerBuff CharLowerBuffW
#define IsCharAlpha IsCharAlphaW
#define IsCharAlphaNumeric IsCharAlphaNumericW
#define GetStringType GetStringTypeW
#define LCMapString LCMapStringW
#define GetLocaleInfo GetLocaleInfoW
#define GetNumberFormat GetNumberFormatW
