/*
 * Checks the conversions between wide text, UTF-8 and UTF-16, both for text that survives the
 * round trip and for malformed input.
 */
#include <gtest/gtest.h>

#include "platform/base/utf.h"

using qmv::platform::IsValidUtf8;
using qmv::platform::Utf16ToWide;
using qmv::platform::Utf8ToWide;
using qmv::platform::WideToUtf16;
using qmv::platform::WideToUtf8;

TEST(Utf, RoundTripsEveryPlane) {
  // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, so every sequence length is covered.
  std::wstring text = L"a\u00e9\u20ac\U0001F3B5z";
  std::string utf8 = WideToUtf8(text);
  EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z");
  EXPECT_EQ(Utf8ToWide(utf8), text);
  std::u16string utf16 = WideToUtf16(text);
  EXPECT_EQ(utf16, u"a\u00e9\u20ac\U0001F3B5z");
  // Five characters but six units: U+1F3B5 needs a surrogate pair.
  EXPECT_EQ(utf16.size(), 6u);
  EXPECT_EQ(Utf16ToWide(utf16), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::wstring expected;
  } cases[] = {
      {"\xC0\xAF", L"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xE2\x82", L"a\uFFFD"},              // truncated
      {"\xFF" "b", L"\uFFFDb"},
  };
  // A byte that cannot be part of a valid sequence gets its own U+FFFD, while the cut-off but
  // valid start E2 82 gets one for both bytes.
  for (const auto& c : cases) {
    EXPECT_FALSE(IsValidUtf8(c.bytes));
    EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << c.bytes;
  }
  EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9"));
  EXPECT_EQ(Utf16ToWide(std::u16string(1, u'\xD800')), L"\uFFFD");
}
