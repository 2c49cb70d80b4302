/*
 * Tests locale names and identifiers, the user locale taken from environment variables, case
 * mapping, locale data and number formatting. LocaleEnvironment fixes the variables for as long as
 * it lives, so results that depend on the user locale do not change with the machine. NameOf, Info
 * and Number turn the counted results of the calls into strings, with a visible marker for
 * failure, and the tables compare those. The environment is shared by the whole process and the
 * thread locale by later tests on the same thread, so both are set back or reset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/nls.h"

namespace {

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment {
 public:
  // Saves the old values before changing the first variable. A null argument removes the variable
  // instead of leaving it, so a value from the caller's shell cannot reach the test. Old values
  // are copied because the pointer from getenv may not outlive setenv.
  LocaleEnvironment(const char* lcAll, const char* lang, const char* lcMessages = nullptr) {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    Set("LC_ALL", lcAll);
    Set("LANG", lang);
    Set("LC_MESSAGES", lcMessages);
  }
  // Runs also when an ASSERT leaves the test early. A variable that was unset is removed again,
  // not set to an empty text.
  ~LocaleEnvironment() {
    for (const auto& [name, value] : m_saved) Set(name, value ? value->c_str() : nullptr);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Each variable that the constructor sets must be listed here, or it would not be restored.
  static constexpr const char* kNames[] = {"LC_ALL", "LANG", "LC_MESSAGES"};
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// The returned count includes the terminator, hence n - 1. The invariant locale has an empty name
// and so a count of 1, which stays distinct from a failure with 0.
std::wstring NameOf(LCID lcid, DWORD flags = 0) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  int n = LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, flags);
  return n > 0 ? std::wstring(name, n - 1) : L"<fail>";
}

// Reads one locale value as text, with the same count rule and failure marker as NameOf.
std::wstring Info(LCID lcid, LCTYPE type) {
  wchar_t data[256];
  int n = GetLocaleInfoW(lcid, type, data, 256);
  return n > 0 ? std::wstring(data, n - 1) : L"<fail>";
}

TEST(NlsLocale, LcidsAndNames) {
  struct Case {
    LCID lcid;
    DWORD flags;
    const wchar_t* name;
  } cases[] = {
      {0x0409, 0, L"en-US"},
      {0x041f, 0, L"tr-TR"},
      {0x0804, 0, L"zh-CN"},
      {0x0404, 0, L"zh-TW"},
      {0x0009, LOCALE_ALLOW_NEUTRAL_NAMES, L"en"},
      {0x0009, 0, L"en-US"},
      {0x0007, LOCALE_ALLOW_NEUTRAL_NAMES, L"de"},
      {0x0004, LOCALE_ALLOW_NEUTRAL_NAMES, L"zh-Hans"},
      {0x7c04, LOCALE_ALLOW_NEUTRAL_NAMES, L"zh-Hant"},
      {LOCALE_INVARIANT, 0, L""},
  };
  // The flag decides what a bare language gives: 0x0009 is en when neutral names are allowed,
  // otherwise its default region, en-US.
  for (const auto& c : cases) {
    EXPECT_EQ(NameOf(c.lcid, c.flags), c.name) << std::hex << c.lcid;
    DWORD back = LocaleNameToLCID(c.name, c.flags);
    // The way back is checked only with the flag: without it 0x0009 becomes en-US, whose
    // identifier is 0x0409 and not the one started from.
    if (c.flags) {
      EXPECT_EQ(back, c.lcid) << c.name;
    }
  }
  // Every language's default sub-language has a name.
  for (WORD primary : {0x01, 0x04, 0x07, 0x09, 0x0a, 0x0c, 0x10, 0x11, 0x12, 0x13, 0x15, 0x16, 0x19, 0x1d, 0x1f})
    EXPECT_NE(NameOf(primary | 0x400, LOCALE_ALLOW_NEUTRAL_NAMES), L"<fail>") << std::hex << primary;

  // Names match without regard to case, and a bare language resolves to its default region.
  EXPECT_EQ(LocaleNameToLCID(L"EN-us", 0), 0x0409u);
  EXPECT_EQ(LocaleNameToLCID(L"en", 0), 0x0409u);
  EXPECT_EQ(LocaleNameToLCID(L"", 0), static_cast<LCID>(LOCALE_INVARIANT));
  SetLastError(0);
  EXPECT_EQ(LocaleNameToLCID(L"xx-YY", 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  wchar_t small[3];
  // Five characters and the terminator; with no buffer the call only measures.
  EXPECT_EQ(LCIDToLocaleName(0x0409, nullptr, 0, 0), 6);
  EXPECT_EQ(LCIDToLocaleName(0x0409, small, 3, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(LCIDToLocaleName(0x9999, small, 3, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NlsLocale, UserLocaleComesFromTheEnvironment) {
  // LC_ALL wins over LANG, and LC_MESSAGES changes only the interface language: the third row has
  // Canadian French formats with a Japanese interface. C, POSIX, an unknown language or no
  // variables at all give 0x0409, while a known language with an unknown region takes that
  // language's default.
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* lcMessages;
    LCID user;
    LANGID ui;
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", nullptr, 0x0407, 0x0407},
      {nullptr, "fr_CA.UTF-8", nullptr, 0x0c0c, 0x0c0c},
      {nullptr, "fr_CA.UTF-8", "ja_JP.UTF-8", 0x0c0c, 0x0411},
      {nullptr, "C", nullptr, 0x0409, 0x0409},
      {"POSIX", nullptr, nullptr, 0x0409, 0x0409},
      {nullptr, "C.UTF-8", nullptr, 0x0409, 0x0409},
      {nullptr, "pt_XX.UTF-8", nullptr, 0x0416, 0x0416},  // known language, unknown region
      {nullptr, "tr_TR.UTF-8@latin", nullptr, 0x041f, 0x041f},
      {nullptr, "xx_YY", nullptr, 0x0409, 0x0409},
      {nullptr, nullptr, nullptr, 0x0409, 0x0409},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each row starts from the original variables. The rows
    // also show that the locale is read anew and not kept from the first call.
    LocaleEnvironment env(c.lcAll, c.lang, c.lcMessages);
    EXPECT_EQ(GetUserDefaultLCID(), c.user) << (c.lang ? c.lang : "-");
    EXPECT_EQ(GetSystemDefaultLangID(), LANGIDFROMLCID(c.user));
    EXPECT_EQ(GetUserDefaultUILanguage(), c.ui);
    EXPECT_EQ(GetThreadLocale(), c.user);
    EXPECT_EQ(NameOf(LOCALE_USER_DEFAULT), NameOf(c.user));
  }
}

TEST(NlsLocale, ThreadLocaleIsPerThread) {
  LocaleEnvironment env(nullptr, "en_US.UTF-8");
  EXPECT_TRUE(SetThreadLocale(0x041f));
  EXPECT_EQ(GetThreadLocale(), 0x041fu);
  LCID other = 0;
  // A new thread starts with the user locale from the environment, not with the setting of the
  // thread that created it. Joining at once ends it before the variables are restored.
  std::thread([&] { other = GetThreadLocale(); }).join();
  EXPECT_EQ(other, 0x0409u);
  // A refused identifier leaves the earlier setting in place, as the next line checks.
  EXPECT_FALSE(SetThreadLocale(0x9999));
  EXPECT_EQ(GetThreadLocale(), 0x041fu);
  // The setting would outlast this test on the same thread, so it is put back to en-US.
  EXPECT_TRUE(SetThreadLocale(0x0409));
}

TEST(NlsLocale, CaseMappingFollowsTheLocale) {
  struct Case {
    const wchar_t* locale;
    DWORD flags;
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"tr-TR", LCMAP_UPPERCASE, L"istanbul \u0131", L"\u0130STANBUL I"},
      {L"en-US", LCMAP_UPPERCASE, L"istanbul \u0131", L"ISTANBUL I"},
      {L"tr-TR", LCMAP_LOWERCASE, L"ISPARTA \u0130", L"\u0131sparta i"},
      {L"az-Latn-AZ", LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, L"I", L"\u0131"},
      {L"en-US", LCMAP_LOWERCASE, L"ISPARTA \u00c9", L"isparta \u00e9"},
      {L"de", LCMAP_UPPERCASE, L"stra\u00dfe", L"STRA\u00dfE"},
      {L"", LCMAP_UPPERCASE, L"abc", L"ABC"},
  };
  for (const auto& c : cases) {
    wchar_t out[32] = {};
    // A length of -1 includes the terminator, so the count is one more than the visible text.
    int n = LCMapStringEx(c.locale, c.flags, c.in, -1, out, 32, nullptr, nullptr, 0);
    EXPECT_EQ(n, static_cast<int>(std::wcslen(c.out)) + 1) << c.locale;
    EXPECT_STREQ(out, c.out) << c.locale;
  }
  wchar_t out[8];
  // With an explicit length only one character is written and no terminator, which is why a single
  // element is compared.
  EXPECT_EQ(LCMapStringW(0x041f, LCMAP_UPPERCASE, L"i", 1, out, 8), 1);
  EXPECT_EQ(out[0], L'\u0130');
  EXPECT_EQ(LCMapStringEx(L"en-US", LCMAP_LOWERCASE, L"ABC", 3, nullptr, 0, nullptr, nullptr, 0), 3);
  SetLastError(0);
  EXPECT_EQ(LCMapStringEx(L"en-US", LCMAP_LOWERCASE, L"ABC", 3, out, 2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Sort keys are not available here and are refused as a flag error, not as a bad parameter.
  EXPECT_EQ(LCMapStringEx(L"en-US", LCMAP_SORTKEY, L"ABC", 3, out, 8, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(LCMapStringEx(L"xx-YY", LCMAP_LOWERCASE, L"ABC", 3, out, 8, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NlsLocale, LocaleInformation) {
  // Sets both the user locale and the interface language to German; the localized display name and
  // the LOCALE_USER_DEFAULT row depend on it.
  LocaleEnvironment env(nullptr, "de_DE.UTF-8");
  // Grouping lists sizes from the decimal separator leftwards, and a final 0 repeats the last one:
  // 3;0 gives threes throughout, 3;2;0 gives three digits and then pairs.
  struct Case {
    LCID lcid;
    LCTYPE type;
    const wchar_t* value;
  } cases[] = {
      {0x0409, LOCALE_SDECIMAL, L"."},
      {0x0409, LOCALE_STHOUSAND, L","},
      {0x0409, LOCALE_SGROUPING, L"3;0"},
      {0x0409, LOCALE_IDIGITS, L"2"},
      {0x0409, LOCALE_IREADINGLAYOUT, L"0"},
      {0x040D, LOCALE_IREADINGLAYOUT, L"1"},  // Hebrew
      {0x0401, LOCALE_IREADINGLAYOUT, L"1"},  // Arabic
      {0x0409, LOCALE_ILANGUAGE, L"0409"},
      {0x0409, LOCALE_SNAME, L"en-US"},
      {0x0409, LOCALE_SISO639LANGNAME, L"en"},
      {0x0409, LOCALE_SISO3166CTRYNAME, L"US"},
      {0x0409, LOCALE_SENGLANGUAGE, L"English"},
      {0x0409, LOCALE_SENGLISHDISPLAYNAME, L"English (United States)"},
      {0x0409, LOCALE_SLOCALIZEDDISPLAYNAME, L"Englisch (Vereinigte Staaten)"},  // in the German UI
      {0x0407, LOCALE_SDECIMAL, L","},
      {0x0407, LOCALE_STHOUSAND, L"."},
      {0x0407, LOCALE_SENGLANGUAGE, L"German"},
      {0x0407, LOCALE_SNATIVEDISPLAYNAME, L"Deutsch (Deutschland)"},
      {0x4009, LOCALE_SGROUPING, L"3;2;0"},
      {LOCALE_USER_DEFAULT, LOCALE_SNAME, L"de-DE"},
      {LOCALE_INVARIANT, LOCALE_SNAME, L""},
      {LOCALE_INVARIANT, LOCALE_SDECIMAL, L"."},
  };
  for (const auto& c : cases) EXPECT_EQ(Info(c.lcid, c.type), c.value) << std::hex << c.lcid << " " << c.type;

  DWORD digits = 0;
  // With LOCALE_RETURN_NUMBER the buffer receives a DWORD instead of text. Its size and the result
  // are still counted in WCHARs, so both are derived from sizeof.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&digits),
                           sizeof(digits) / sizeof(WCHAR)),
            static_cast<int>(sizeof(DWORD) / sizeof(WCHAR)));
  EXPECT_EQ(digits, 2u);
  wchar_t two[2];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDIGITS, two, 2), 2);
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SNAME, nullptr, 0), 6);
  // en-US needs six places, so two are refused with nothing cut to fit.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SNAME, two, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x7777, two, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  wchar_t name[16];
  EXPECT_EQ(GetLocaleInfoEx(L"fr-FR", LOCALE_SISO639LANGNAME, name, 16), 3);
  EXPECT_STREQ(name, L"fr");
}

// Formats one value; a null format means the locale's own rules. The value is plain text with a
// dot as decimal sign, whatever the locale.
std::wstring Number(LCID lcid, const wchar_t* value, const NUMBERFMTW* format = nullptr) {
  wchar_t out[64];
  int n = GetNumberFormatW(lcid, 0, value, format, out, 64);
  return n > 0 ? std::wstring(out, n - 1) : L"<fail>";
}

TEST(NlsLocale, NumberFormatting) {
  // Arrays and not literals, because the structure holds pointers to writable text.
  wchar_t dot[] = L".";
  wchar_t comma[] = L",";
  wchar_t space[] = L" ";
  // No decimals, no grouping, and negative numbers in parentheses.
  NUMBERFMTW plain{0, 0, 0, dot, comma, 0};
  // Three decimals, a leading zero, groups of three and the minus sign after the number.
  NUMBERFMTW grouped{3, 1, 3, comma, space, 3};
  // Halves round away from zero, so -0.005 gives -0.01 and -1234.5 gives (1235). A value that
  // rounds to zero loses its sign, as -0.004 does. Rounding can carry into a new group: 999.995
  // becomes 1,000.00. Even without a leading zero, 0.25 cut to no decimals still prints 0.
  struct Case {
    LCID lcid;
    const wchar_t* value;
    const NUMBERFMTW* format;
    const wchar_t* expected;
  } cases[] = {
      {0x0409, L"1234567.891", nullptr, L"1,234,567.89"},
      {0x0407, L"1234567.891", nullptr, L"1.234.567,89"},
      {0x4009, L"12345678", nullptr, L"1,23,45,678.00"},
      {0x0409, L"-0.005", nullptr, L"-0.01"},
      {0x0409, L"-0.004", nullptr, L"0.00"},
      {0x0409, L"999.995", nullptr, L"1,000.00"},
      {0x0409, L".5", nullptr, L"0.50"},
      {0x0409, L"0", nullptr, L"0.00"},
      {0x0409, L"-1234.5", &plain, L"(1235)"},
      {0x0409, L"0.25", &plain, L"0"},
      {0x0409, L"-1234567.5", &grouped, L"1 234 567,500-"},
      {0x0409, L".25", &grouped, L"0,250"},
  };
  for (const auto& c : cases) EXPECT_EQ(Number(c.lcid, c.value, c.format), c.expected) << c.value;

  // Accepted input is an optional minus, digits and at most one dot. Empty text, a lone minus,
  // letters, a second dot, a plus sign and an exponent are refused.
  for (const wchar_t* bad : {L"", L"-", L"12a", L"1.2.3", L"+5", L"1e5"}) {
    SetLastError(0);
    EXPECT_EQ(Number(0x0409, bad), L"<fail>") << bad;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << bad;
  }
  wchar_t out[4];
  // 1,000.00 is eight characters, and the terminator makes nine.
  EXPECT_EQ(GetNumberFormatW(0x0409, 0, L"1000", nullptr, nullptr, 0), 9);
  EXPECT_EQ(GetNumberFormatW(0x0409, 0, L"1000", nullptr, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // An explicit format leaves no locale settings to override, so the flag is refused together with
  // it.
  EXPECT_EQ(GetNumberFormatW(0x0409, LOCALE_NOUSEROVERRIDE, L"1", &plain, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

// Whole numbers with the user's grouping and no decimals, the way the player
// shows counts: format, then cut the decimal separator and the decimals.
TEST(NlsLocale, WholeNumberForUserLocale) {
  LocaleEnvironment env(nullptr, "de_DE.UTF-8");
  wchar_t text[64];
  int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, L"1234567", nullptr, text, 64);
  ASSERT_GT(n, 0);
  wchar_t digits[2];
  // Two places hold one digit and the terminator, so this asserts that the number of decimals is a
  // single digit.
  ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDIGITS, digits, 2), 2);
  std::wstring result(text, n - 1);
  int decimals = digits[0] - L'0';
  // Removes the separator and the decimals: 1.234.567,00 loses 2 + 1 characters. The count assumes
  // a locale with at least one decimal, because without decimals there is no separator to remove.
  result.resize(result.size() - (decimals + 1));
  EXPECT_EQ(result, L"1.234.567");
}

}  // namespace
