/*
 * Pins the ISO 639 language table and the lookups built on it. The table tests fix row positions,
 * the shape of the codes and the absence of duplicates. The lookup tests rest on that order,
 * because several rows can share a two-letter code or a locale identifier and the first match is
 * returned. The cases therefore include ambiguous, wrongly cased, too long, unknown, empty and
 * null input next to plain codes. Moving a row in the table can change lookup results as well as
 * the position test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "common/LanguageCodes.h"
#include "platform/testing/TestText.h"

namespace {

using qmv::testing::A;
using qmv::testing::W;

// Identifier of the "No subtitles" row, with every bit set. Zero could not serve, since rows
// without a locale already hold it.
constexpr LCID kNoSubtitlesLcid = 0xFFFFFFFF;

// --- The table itself ---

TEST(LanguageTableTest, RowsSitWhereTheListPutsThem) {
  // Samples both ends of the table and some rows between them, so a row inserted or removed shifts
  // a later index and fails here.
  const struct {
    std::size_t index;
    const char* name;
    const char* iso6392;
    const char* iso6391;
    LCID lcid;
  } rows[] = {
      {0, "Abkhazian", "abk", "ab", 0},
      {1, "Achinese", "ace", "", 0},
      {11, "Albanian", "alb", "sq", 0},
      {12, "Albanian", "sqi", "sq", 0x041c},
      {103, "Creoles and pidgins,", "cpe", "", 0},
      {394, "Reserved for local use", "qaa-qtz", "", 0},
      {525, "Zuni", "zun", "", 0},
      {526, "", "", "", 0},
      {527, "No subtitles", "---", "", kNoSubtitlesLcid},
  };
  for (const auto& r : rows) {
    const LanguageCodeRow& row = Iso639LanguageTable[r.index];
    EXPECT_STREQ(row.name, r.name) << r.index;
    EXPECT_STREQ(row.iso6392, r.iso6392) << r.index;
    EXPECT_STREQ(row.iso6391, r.iso6391) << r.index;
    EXPECT_EQ(row.lcid, r.lcid) << r.index;
  }
}

// Stops two rows early: row 526 is blank and row 527 has the code "---", and both would fail the
// shape checks. Writing i + 2 on the left avoids an unsigned subtraction.
TEST(LanguageTableTest, CodesAndIdentifiersHaveTheirShape) {
  std::size_t withLcid = 0;
  std::size_t withIso6391 = 0;
  for (std::size_t i = 0; i + 2 < kIso639LanguageTableSize; ++i) {
    const LanguageCodeRow& row = Iso639LanguageTable[i];
    EXPECT_NE(row.name[0], '\0') << i;
    const std::string iso6392 = row.iso6392;
    // The reserved range is the one code here that is not three lowercase letters.
    if (iso6392 != "qaa-qtz") {
      ASSERT_EQ(iso6392.size(), 3u) << i;
      for (char c : iso6392) {
        EXPECT_TRUE(c >= 'a' && c <= 'z') << i;
      }
    }
    const std::size_t iso6391Length = std::strlen(row.iso6391);
    EXPECT_TRUE(iso6391Length == 0 || iso6391Length == 2) << i;
    withIso6391 += iso6391Length == 2 ? 1 : 0;
    // The identifier of "No subtitles" is not in this count, as the loop ends before its row.
    withLcid += row.lcid != 0 ? 1 : 0;
  }
  // The list's locale identifiers, each given to exactly one row.
  EXPECT_EQ(withLcid, 144u);
  EXPECT_GT(withIso6391, 200u);
}

TEST(LanguageTableTest, NoNameAndCodePairRepeats) {
  // Name and code form the key together, since a name alone may repeat: Albanian has the rows
  // "alb" and "sqi".
  std::set<std::pair<std::string, std::string>> seen;
  for (const LanguageCodeRow& row : Iso639LanguageTable) {
    EXPECT_TRUE(seen.emplace(row.name, row.iso6392).second) << row.name << " " << row.iso6392;
  }
}

// --- Lookups ---

TEST(LanguageNameLookupTest, FirstMatchingRowWins) {
  // The same input goes through both lookups. "nob" is cut to "no" for the two-letter one and
  // gives Norwegian, while its three letters give Bokmål. An unknown code yields an empty name
  // from the first lookup but comes back unchanged, case included, from the second.
  const struct {
    const char* code;
    const wchar_t* from6391;
    const wchar_t* from6392;
  } cases[] = {
      {"hi", L"Hearing impaired", L"hi"},
      {"en", L"English", L"en"},
      {"EN", L"English", L"EN"},
      {"eng", L"English", L"English"},
      {"ENG", L"English", L"English"},
      {"english", L"English", L"English"},
      {"nob", L"Norwegian", L"Bokm\u00E5l"},
      {"oci", L"Occitan", L"Occitan"},
      {"gwi", L"", L"Gwich\u2019in"},
      {"pro", L"Dari", L"Proven\u00E7al, Old (to 1500)"},
      {"xyz", L"", L"xyz"},
      {"XyZ", L"", L"XyZ"},
      {"---", L"", L"No subtitles"},
      {"", L"", L""},
  };
  for (const auto& c : cases) {
    // Two-letter lookups use the first two characters only.
    const std::wstring expected6391 = std::strlen(c.code) >= 2 ? c.from6391 : L"";
    EXPECT_EQ(W(LanguageNameFromIso6391(c.code)), expected6391) << c.code;
    EXPECT_EQ(W(LanguageNameFromIso6392(c.code)), c.from6392) << c.code;
  }
  EXPECT_EQ(W(LanguageNameFromIso6391(nullptr)), L"");
  EXPECT_EQ(W(LanguageNameFromIso6392(nullptr)), L"");
}

TEST(LanguageNameLookupTest, FromCodeDependsOnTheLength) {
  // Unlike LanguageNameFromIso6392, an unknown three-character code gives an empty name here.
  // Unlisted longer tags such as "fr-CA" come back as they were given.
  const struct {
    const char* code;
    const wchar_t* expected;
  } cases[] = {
      {"de", L"German"},
      {"ger", L"German"},
      {"de-", L"German"},
      {"xyz", L""},
      {"xy", L""},
      {"---", L"No subtitles"},
      {"pt-br", L"Portuguese (Brazil)"},
      {"PT-PT", L"Portuguese"},
      {"zh-cn", L"Chinese (Simplified)"},
      {"zh-TW", L"Chinese (Traditional)"},
      {"fr-CA", L"fr-CA"},
      {"english", L"english"},
      {"x", L"x"},
      {"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(LanguageNameFromCode(c.code)), c.expected) << c.code;
  }
}

TEST(LanguageNameLookupTest, FromLcid) {
  // Zero is not treated as unknown: it matches row 0, the first without an identifier. An
  // identifier in no row gives an empty name and "unk".
  const struct {
    LCID lcid;
    const wchar_t* name;
    const char* iso6392;
  } cases[] = {
      {0, L"Abkhazian", "abk"},
      {0x0409, L"English", "eng"},
      {0x0414, L"Bokm\u00E5l", "nob"},
      {0x0407, L"German", "ger"},
      {0x0004, L"Chinese", "chi"},
      {0x0814, L"Norwegian", "nno"},
      {0x7c1a, L"Serbian", "srp"},
      {kNoSubtitlesLcid, L"No subtitles", "---"},
      {0x1234, L"", "unk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(LanguageNameFromLcid(c.lcid)), c.name) << std::hex << c.lcid;
    EXPECT_EQ(A(Iso6392FromLcid(c.lcid)), c.iso6392) << std::hex << c.lcid;
  }
}

TEST(LcidLookupTest, FromIsoCodes) {
  // "hi" gives 0 because its first row, "Hearing impaired", has no identifier; "hin" reaches
  // Hindi.
  const struct {
    const char* code;
    LCID from6391;
    LCID from6392;
  } cases[] = {
      {"ger", 0, 0x0407}, {"deu", 0x0407, 0x0407},      {"de-", 0x0407, 0x0407}, {"hi", 0, 0}, {"hin", 0, 0x0439},
      {"en", 0x0409, 0},  {"---", 0, kNoSubtitlesLcid}, {"xyz", 0, 0},           {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LcidFromIso6391(c.code), c.from6391) << c.code;
    EXPECT_EQ(LcidFromIso6392(c.code), c.from6392) << c.code;
  }
}

TEST(IsoCodeConversionTest, BothWays) {
  // "sqi" becomes "alb" because only "sq" is looked up and row 11 precedes row 12. Unknown codes
  // convert to an empty string and are not echoed as in the name lookup.
  const struct {
    const char* code;
    const char* to6392;
    const char* to6391;
  } cases[] = {
      {"sq", "alb", ""},    {"sqi", "alb", "sq"}, {"ace", "", ""}, {"nob", "nor", "nb"}, {"zht", "chi", "zt"},
      {"eng", "eng", "en"}, {"En", "eng", ""},    {"xyz", "", ""}, {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(A(Iso6391ToIso6392(c.code)), c.to6392) << c.code;
    EXPECT_EQ(A(Iso6392ToIso6391(c.code)), c.to6391) << c.code;
  }
}

}  // namespace
