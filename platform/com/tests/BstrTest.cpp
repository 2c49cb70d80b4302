/*
 * Checks BSTR allocation, lengths and reallocation. A BSTR points at its text and carries its
 * length in bytes just before it, so embedded NULs and odd byte counts survive.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/com/oleauto.h"

namespace {

DWORD Prefix(BSTR text) {
  DWORD length;
  // The prefix excludes the terminator: "abc" stores 12, three characters of four bytes. Copying
  // the bytes avoids reading through a cast pointer.
  std::memcpy(&length, reinterpret_cast<const char*>(text) - sizeof(DWORD), sizeof length);
  return length;
}

TEST(BstrTest, LengthsPrefixAndTerminator) {
  struct Case {
    const char* name;
    BSTR text;
    UINT chars;
    UINT bytes;
    std::wstring content;
  } cases[] = {
      {"from text", SysAllocString(L"abc"), 3, 12, L"abc"},
      {"empty", SysAllocString(L""), 0, 0, L""},
      {"first characters", SysAllocStringLen(L"abcdef", 4), 4, 16, L"abcd"},
      {"embedded NUL", SysAllocStringLen(L"a\0b", 3), 3, 12, std::wstring(L"a\0b", 3)},
      {"zero-filled", SysAllocStringLen(nullptr, 2), 2, 8, std::wstring(2, L'\0')},
      {"odd byte count", SysAllocStringByteLen("abcde", 5), 1, 5, L""},
  };
  for (auto& c : cases) {
    ASSERT_NE(c.text, nullptr) << c.name;
    EXPECT_EQ(SysStringLen(c.text), c.chars) << c.name;
    EXPECT_EQ(SysStringByteLen(c.text), c.bytes) << c.name;
    EXPECT_EQ(Prefix(c.text), c.bytes) << c.name;
    // Five bytes hold only one whole character (5 / 4), so this case is compared by bytes,
    // including the zero that follows them.
    if (std::strcmp(c.name, "odd byte count") == 0) {
      EXPECT_EQ(std::memcmp(c.text, "abcde", 5), 0);
      EXPECT_EQ(reinterpret_cast<const char*>(c.text)[5], '\0');
    } else {
      EXPECT_EQ(std::wstring(c.text, c.chars), c.content) << c.name;
      EXPECT_EQ(c.text[c.chars], L'\0') << c.name;
    }
    SysFreeString(c.text);
  }
}

TEST(BstrTest, NullsAndImpossibleSizes) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // 2147483647 characters of four bytes need far more than a 32-bit byte count can express, so the
  // allocation must fail.
  EXPECT_EQ(SysAllocStringLen(L"x", UINT_MAX / 2), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, UINT_MAX), nullptr);
}

TEST(BstrTest, ReallocationMayReadFromTheOldString) {
  BSTR text = SysAllocString(L"hello world");
  // The new text lies inside the string being replaced.
  ASSERT_TRUE(SysReAllocString(&text, text + 6));
  EXPECT_STREQ(text, L"world");
  EXPECT_EQ(SysStringLen(text), 5u);
  // Three characters from offset 1 of "world" give "orl". The source must be copied before the old
  // string is freed.
  ASSERT_TRUE(SysReAllocStringLen(&text, text + 1, 3));
  EXPECT_EQ(std::wstring(text, SysStringLen(text)), L"orl");
  EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
  SysFreeString(text);
}

}  // namespace
