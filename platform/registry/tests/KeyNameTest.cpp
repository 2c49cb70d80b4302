/*
 * Checks how key names are folded to upper case, compared, and turned into file names on disk. The
 * functions tested keep no state between calls, so the tests need no fixture and no registry
 * folder. The encoding tests rest on the folding: two spellings of one key must give one file
 * name, while names that differ in more than case must never meet in one file.
 */
#include "platform/registry/KeyName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace qmv::platform::registry;

TEST(KeyNameTest, FoldsToUpperCase) {
  struct Case {
    std::wstring in, out;
  };
  const Case cases[] = {
      {L"Software\\abc_1", L"SOFTWARE\\ABC_1"},
      {L"caf\u00e9 \u00ff", L"CAF\u00c9 \u0178"},
      {L"\u0101\u013a\u017e", L"\u0100\u0139\u017d"},
      {L"\u03b1\u03c2\u03ac", L"\u0391\u03a3\u0386"},
      {L"\u0436\u0451", L"\u0416\u0401"},
      {L"\u4e2d\u00f7", L"\u4e2d\u00f7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, FoldName(c.in));
}

TEST(KeyNameTest, ComparesAsWindowsSortsKeys) {
  // Upper-case folding puts letters before '_' (0x5F), so "AB" < "a_b".
  EXPECT_LT(CompareNames(L"AB", L"a_b"), 0);
  EXPECT_EQ(0, CompareNames(L"Volume", L"vOLUME"));
  EXPECT_LT(CompareNames(L"abc", L"ABCD"), 0);
  EXPECT_GT(CompareNames(L"b", L"A"), 0);
  EXPECT_TRUE(NamesEqual(L"\u00e9t\u00e9", L"\u00c9T\u00c9"));
  // A trailing space is part of the name; comparing does not trim it.
  EXPECT_FALSE(NamesEqual(L"a", L"a "));
}

TEST(KeyNameTest, FileNamesIgnoreCaseAndStayDistinct) {
  EXPECT_EQ(EncodeKeyFileName(L"My Key"), EncodeKeyFileName(L"MY KEY"));
  // "a/b" and "a%2Fb" belong together: if only the slash were escaped, the first would turn into
  // the second.
  const std::wstring names[] = {L"a/b",  L"a%2Fb", L".",    L"..", L".hidden", L"%",
                                L"a\nb", L"a b",   L"\u00e9", L"e",   L"x.", L"{GUID}",   std::wstring(1, wchar_t(0xD800))};
  std::set<std::string> seen;
  for (const auto& name : names) {
    const std::string file = EncodeKeyFileName(name);
    EXPECT_FALSE(file.empty());
    // A key's folder also holds the registry's own files, such as ".key" and ".log", so no
    // subkey's name may begin with a dot.
    EXPECT_NE('.', file[0]) << file;
    EXPECT_EQ(std::string::npos, file.find('/')) << file;
    EXPECT_TRUE(seen.insert(file).second) << "two names share " << file;
  }
}

TEST(KeyNameTest, LongNamesFitAFileNameAndStayDistinct) {
  // 255 characters that each need escaping would be 765 bytes as written.
  const std::wstring a(255, L'%');
  // The two names differ only in their last character, so cutting them to length alone would make
  // them equal.
  std::wstring b = a;
  b.back() = L'/';
  const std::string fa = EncodeKeyFileName(a), fb = EncodeKeyFileName(b);
  EXPECT_LE(fa.size(), 255u);
  EXPECT_LE(fb.size(), 255u);
  EXPECT_NE(fa, fb);
  // Multi-byte characters are never cut in half.
  const std::string fc = EncodeKeyFileName(std::wstring(255, L'\u4e2d'));
  EXPECT_LE(fc.size(), 255u);
  EXPECT_EQ(fc, EncodeKeyFileName(std::wstring(255, L'\u4e2d')));
  const auto cut = fc.find("%h");
  ASSERT_NE(std::string::npos, cut);
  // U+4E2D takes three bytes in UTF-8, so whole characters before the "%h" mark add up to a
  // multiple of three.
  EXPECT_EQ(0u, cut % 3);
}
