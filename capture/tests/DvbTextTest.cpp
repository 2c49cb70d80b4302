#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "capture/DvbText.h"

namespace {

std::wstring Convert(const std::string& bytes) {
  return ConvertDvbText(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

struct TextCase {
  const char* what;
  std::string bytes;
  std::wstring text;
};

class ConvertDvbTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConvertDvbTextTest, ReadsTheTableItsSelectorNames) { EXPECT_EQ(GetParam().text, Convert(GetParam().bytes)); }

INSTANTIATE_TEST_SUITE_P(
    Selectors, ConvertDvbTextTest,
    ::testing::Values(TextCase{"no selector: ISO 6937", "News", L"News"},
                      TextCase{"0x05: ISO 8859-9", std::string("\x05\xDD\xFE", 3), L"\u0130\u015f"},
                      TextCase{"0x01: ISO 8859-5", "\x01\xBD\xDE\xD2", L"\u041d\u043e\u0432"},
                      TextCase{"0x10 0x00 0x02: ISO 8859-2", std::string("\x10\x00\x02\xB1\xE6", 5), L"\u0105\u0107"},
                      TextCase{"0x10 0x00 0x0F: ISO 8859-15", std::string("\x10\x00\x0F\xA4", 4), L"\u20ac"},
                      TextCase{"0x10 with a second byte: ISO 6937",
                               std::string("\x10\x01\x02"
                                           "ab",
                                           5),
                               L"ab"},
                      TextCase{"0x10 cut short", std::string("\x10\x00", 2), L""},
                      TextCase{"0x15: UTF-8",
                               "\x15"
                               "caf\xC3\xA9 \xE2\x82\xAC",
                               L"caf\u00e9 \u20ac"},
                      TextCase{"0x13: GB 2312", "\x13\xD6\xD0\xCE\xC4", L"\u4e2d\u6587"},
                      TextCase{"0x14: Big5", "\x14\xA4\xA4\xA4\xE5", L"\u4e2d\u6587"},
                      TextCase{"a selector and nothing else", "\x05", L""},
                      TextCase{"padded with zero bytes", std::string("BBC ONE\0\0\0", 10), L"BBC ONE"},
                      TextCase{"zero-padded after a selector",
                               std::string("\x10\x00\x01"
                                           "Ar\0\0",
                                           7),
                               L"Ar"}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(ConvertDvbText, IsoDiacriticalMarksFollowTheirLetterAsCombiningMarks) {
  // Acute before e, then a diaeresis before u, a cedilla before c, a caron
  // before s: each letter keeps its place and its mark follows it.
  EXPECT_EQ(
      L"Caf"
      L"e\u0301 fu\u0308r c\u0327a s\u030c",
      Convert("Caf\xC2"
              "e f\xC8ur \xCB"
              "ca \xCFs"));
  // Plain ASCII marks stay what they are.
  EXPECT_EQ(L"a^b`c~d", Convert("a^b`c~d"));
  // A mark with nothing after it is still a mark.
  EXPECT_EQ(L"x\u0303", Convert("x\xC4"));
}

TEST(ConvertDvbText, TheEuroSignStandsWhereIsoHasItsCurrencyByte) {
  EXPECT_EQ(L"5 \u20ac", Convert("5 \xA4"));
  EXPECT_EQ(L"\u20ac1", Convert("\xA4"
                                "1"));
  EXPECT_EQ(L"a\u0303\u20ac", Convert("\xC4"
                                      "a\xA4"));
}

TEST(ConvertDvbText, NothingGivesNothing) {
  EXPECT_EQ(L"", ConvertDvbText(nullptr, 4));
  const BYTE one = 'A';
  EXPECT_EQ(L"", ConvertDvbText(&one, 0));
}

// A small table: after any character but 'A', 'A' is 0, 'B' 10, the escape
// 110 and the end 111; after 'A', 'B' is 0 and 'A' 1.
FreeviewTable SmallTable() {
  FreeviewTable table;
  for (std::size_t prev = 0; prev < table.size(); ++prev)
    table[prev] = {{"0", 'A'}, {"10", 'B'}, {"110", 0x1B}, {"111", 0}};
  table['A'] = {{"0", 'B'}, {"1", 'A'}};
  return table;
}

std::wstring Expand(const std::vector<BYTE>& codeBytes) {
  std::vector<BYTE> text = {0x1F, 0x01};
  text.insert(text.end(), codeBytes.begin(), codeBytes.end());
  static const FreeviewTable table = SmallTable();
  return DecodeFreeviewEPG(text.data(), text.size(), table);
}

TEST(DecodeFreeviewEPG, EachCodeIsReadWithTheTreeOfThePreviousCharacter) {
  // A (0), then after A: A (1), B (0); after B: B (10), end (111).
  // Bits 0 1 0 10 111 -> 0101 0111 -> 0x57.
  EXPECT_EQ(L"AABB", Expand({0x57}));
  // Bits that end inside a code end the text there: 0 0 0 0 10 then 11 of
  // a three-bit code.
  EXPECT_EQ(L"ABABB", Expand({0x0B}));
}

TEST(DecodeFreeviewEPG, AnEscapeCopiesRawBytesUntilOneBelow128) {
  // B (10), escape (110), raw 0xE9 (top bit set: the run goes on), raw 'z'
  // (ends it and is the previous character), then B (10) and the end (111).
  // Bits: 10 110 | 11101001 | 01111010 | 10 111, then zeros.
  EXPECT_EQ(L"B\u00e9zB", Expand({0xB7, 0x4B, 0xD5, 0xC0}));
  // A raw byte cut short ends the text with what was read: B, escape, raw
  // 0xE8, then three bits of the next raw byte.
  EXPECT_EQ(L"B\u00e8", Expand({0xB7, 0x40}));
}

TEST(DecodeFreeviewEPG, ShortInputsAndUnshippedTablesGiveNothing) {
  const BYTE tooShort[] = {0x1F};
  EXPECT_EQ(L"", DecodeFreeviewEPG(tooShort, 1, SmallTable()));
  for (BYTE version : {1, 2, 3}) {
    const BYTE text[] = {0x1F, version, 0x57};
    EXPECT_EQ(L"", DecodeFreeviewEPG(text, sizeof text)) << int(version);
  }
}

}  // namespace
