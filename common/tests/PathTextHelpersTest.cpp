/*
 * Checks helper functions for paths, file status, hex and GUID text, UTF-8 and search folding,
 * mostly with tables of input and expected result. The tests do not depend on each other; one
 * writes a file into a test directory, and another works out its expected paths from where the
 * running executable lies. Many rows sit on either side of a limit or hold empty, null or
 * malformed text, for which a fixed answer is expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "common/PathTextHelpers.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestText.h"

namespace {

using qmv::testing::W;

// Follows the Linux link to the running executable, maps it to a Windows path and cuts at the last
// backslash, so the folder comes without a trailing one.
std::wstring ProgramFolder() {
  std::wstring own = qmv::platform::PosixPathToWindows(std::filesystem::read_symlink("/proc/self/exe").string());
  return own.substr(0, own.rfind(L'\\'));
}

TEST(PrepareLongPath, PrefixesLongRootedPaths) {
  // The drive part takes three characters, so 256 letters give a length of 259, which stays as it
  // is, and 257 give 260, the first length that gets the prefix.
  std::wstring drive259 = L"C:\\" + std::wstring(256, L'a');
  std::wstring drive260 = L"C:\\" + std::wstring(257, L'a');
  // The expected text drops the first of the two leading backslashes, so \\server\share turns into
  // \\?\UNC\server\share.
  std::wstring server = L"\\\\server\\share\\" + std::wstring(260, L'b');
  std::wstring url = L"http://host/" + std::wstring(288, L'u');
  std::wstring relative = std::wstring(300, L'r');
  struct Case {
    std::wstring in;
    bool local;
    std::wstring out;
  } cases[] = {
      {drive259, false, drive259},
      {drive260, false, L"\\\\?\\" + drive260},
      {L"\\\\?\\" + drive260, false, L"\\\\?\\" + drive260},
      {server, false, L"\\\\?\\UNC" + server.substr(1)},
      {url, false, url},
      {url, true, url},  // marked local but not rooted: a prefix would make it name nothing
      {L"C://" + std::wstring(300, L'x'), false, L"C://" + std::wstring(300, L'x')},
      {L"C://" + std::wstring(300, L'x'), true, L"\\\\?\\C://" + std::wstring(300, L'x')},
      {relative, false, relative},
  };
  for (const auto& c : cases) {
    CString path = c.in.c_str();
    PrepareLongPath(path, c.local);
    EXPECT_EQ(W(path), c.out) << c.in.substr(0, 20) << L" " << c.in.size();
  }
}

TEST(PrepareLongPath, ShortNamesWithATildeAreLookedUp) {
  // GetLongPathNameW fails for a file that does not exist: the path stays.
  CString missing = L"C:\\PROGRA~1\\missing\\x.txt";
  PrepareLongPath(missing);
  EXPECT_EQ(missing, L"C:\\PROGRA~1\\missing\\x.txt");
}

TEST(ContainsWildcards, IgnoresTheLongPathPrefix) {
  // The question mark inside the full prefix is no wildcard. In the bare text \\? the closing
  // backslash is absent, so it is not a prefix and its question mark counts.
  struct Case {
    const wchar_t* path;
    bool wild;
  } cases[] = {
      {L"\\\\?\\C:\\music\\a.flac", false}, {L"\\\\?\\C:\\music\\a?.flac", true}, {L"C:\\music\\*.flac", true},
      {L"C:\\music\\a.flac", false},        {L"?", true},                          {L"\\\\?", true},
      {L"a\\?\\b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsWildcards(c.path), c.wild) << c.path;
}

TEST(ResolveProgramRelativePath, FromTheProgramsFolderOrDrive) {
  std::wstring folder = ProgramFolder();  // Z:\...\bin
  std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
  struct Case {
    const wchar_t* in;
    std::wstring out;
  } cases[] = {
      {L"filters\\a.ax", folder + L"\\filters\\a.ax"},
      {L"filters/a.ax", folder + L"\\filters\\a.ax"},
      {L"\\x\\b.ax", L"Z:\\x\\b.ax"},
      {L"..\\b.ax", parent + L"\\b.ax"},
      {L"D:\\a\\..\\c.ax", L"D:\\c.ax"},
      {L"\\\\srv\\sh\\.\\d.ax", L"\\\\srv\\sh\\d.ax"},
      {L"", folder + L"\\"},
  };
  // A single leading backslash takes over just the drive, here Z:. A path with its own drive or
  // server ignores the program's folder but still has its dot parts resolved.
  for (const auto& c : cases) EXPECT_EQ(W(ResolveProgramRelativePath(c.in)), c.out) << c.in;
  EXPECT_EQ(ResolveProgramRelativePath(nullptr), L"");
  // The text is 7 + 260 = 267 characters long and comes back unchanged, with its dot parts still
  // in it, neither resolved nor cut.
  std::wstring tooLong = L"rel\\..\\" + std::wstring(260, L'x');
  EXPECT_EQ(W(ResolveProgramRelativePath(tooLong.c_str())), tooLong);
}

TEST(GetFileStatusSafe, ExistingAndMissingFiles) {
  auto dir = qmv::testing::MakeTestDir("file-status");
  // The unnamed stream closes at the end of this statement, so the five bytes are written before
  // the status is read.
  std::ofstream(dir / "a.flac", std::ios::binary) << "12345";
  std::wstring file = qmv::platform::PosixPathToWindows((dir / "a.flac").string());
  CFileStatus status;
  ASSERT_TRUE(GetFileStatusSafe(file.c_str(), status));
  EXPECT_EQ(status.m_size, 5u);
  EXPECT_EQ(status.m_attribute & FILE_ATTRIBUTE_DIRECTORY, 0);
  EXPECT_EQ(std::wstring(status.m_szFullName), file);
  std::wstring missing = qmv::platform::PosixPathToWindows((dir / "missing.flac").string());
  EXPECT_FALSE(GetFileStatusSafe(missing.c_str(), status));
  EXPECT_FALSE(GetFileStatusSafe(nullptr, status));
}

TEST(WithTrailingBackslash, AppendsOnce) {
  EXPECT_EQ(WithTrailingBackslash(L"C:\\a"), L"C:\\a\\");
  EXPECT_EQ(WithTrailingBackslash(L"C:\\a\\"), L"C:\\a\\");
  // Empty text stays empty, because a lone backslash would name the root of the current drive.
  EXPECT_EQ(WithTrailingBackslash(L""), L"");
}

TEST(StringListContainsNoCase, AnyListOfTexts) {
  // A std::list here and a std::vector below mean that the helper cannot rely on indexing, which a
  // list does not have.
  std::list<CString> list = {L"Alpha", L"BETA", L"gamma"};
  EXPECT_TRUE(StringListContainsNoCase(list, L"beta"));
  EXPECT_TRUE(StringListContainsNoCase(list, L"GAMMA"));
  EXPECT_FALSE(StringListContainsNoCase(list, L"delta"));
  EXPECT_FALSE(StringListContainsNoCase(std::vector<CString>{}, L"alpha"));
}

TEST(HexTextToBytes, PairsUntilTheFirstBadCharacter) {
  struct Case {
    const wchar_t* text;
    std::vector<BYTE> bytes;
  } cases[] = {
      {L"0a1B", {0x0A, 0x1B}},
      {L"0a1G", {0x0A, 0x00}},
      {L"  ff00 ", {0xFF, 0x00}},
      {L"abc", {0xAB}},
      {L"", {}},
      {L"x1ff", {0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // The five nines show that old content and size are replaced. The size follows the number of
    // full pairs: "abc" gives one byte and drops the c. From the first bad character on the bytes
    // are zero, so "0a1G" gives 0A 00, and "x1ff" gives 00 00 although its second pair is valid.
    std::vector<BYTE> bytes = {9, 9, 9, 9, 9};
    HexTextToBytes(c.text, bytes);
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(GuidFromString, BracedGuidsOnly) {
  GUID expected = {0x9A4F2D1E, 0x3B5C, 0x4D6E, {0x8F, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}};
  EXPECT_EQ(GuidFromString(L"{9A4F2D1E-3B5C-4D6E-8F01-23456789ABCD}"), expected);
  EXPECT_EQ(GuidFromString(L"{9a4f2d1e-3b5c-4d6e-8f01-23456789abcd}"), expected);
  // The longer rows have one flaw each: no braces, a last digit that is not hexadecimal, and a
  // space in place of a hyphen.
  for (const wchar_t* bad : {L"9A4F2D1E-3B5C-4D6E-8F01-23456789ABCD", L"{9A4F2D1E-3B5C-4D6E-8F01-23456789ABCX}",
                             L"{9A4F2D1E 3B5C-4D6E-8F01-23456789ABCD}", L"{}", L""}) {
    EXPECT_EQ(GuidFromString(bad), GUID_NULL) << bad;
  }
}

TEST(Utf8Conversion, RoundTripsAndEmpty) {
  EXPECT_EQ(ConvertFromUtf8(""), L"");
  EXPECT_EQ(ConvertFromUtf8(nullptr), L"");
  EXPECT_EQ(ConvertFromUtf8("Caf\xC3\xA9 \xF0\x9F\x8E\xB5"), L"Caf\u00e9 \U0001F3B5");
  // The byte FF cannot occur in UTF-8, so it becomes the replacement character while the text
  // before it is kept.
  EXPECT_EQ(ConvertFromUtf8("a\xFF"), L"a\uFFFD");
  CStringA utf8 = ConvertToUtf8(L"Caf\u00e9");
  // Built from the reported length, so a terminator counted by mistake would show as an extra
  // character.
  EXPECT_EQ(std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength())), "Caf\xC3\xA9");
  EXPECT_EQ(ConvertToUtf8(L"").GetLength(), 0);
}

TEST(FoldTextForSearch, CaseAccentsAndCompatibilityForms) {
  constexpr LANGID kEnglish = 0x09, kTurkish = 0x1F, kUnknown = 0x3FF;
  struct Case {
    const wchar_t* text;
    LANGID language;
    const wchar_t* folded;
  } cases[] = {
      {L"Caf\u00e9", kEnglish, L"cafe"},
      {L"CAFE\u0301", kEnglish, L"cafe"},
      {L"\uFF21\uFF22\uFF23", kEnglish, L"abc"},  // full-width letters
      {L"\uFB01le", kEnglish, L"file"},              // the fi ligature
      {L"\u00C5ngstr\u00F6m", kUnknown, L"angstrom"},
      {L"I", kTurkish, L"\u0131"},                    // Turkish dotless i
      {L"I", kEnglish, L"i"},
      {L"", kEnglish, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(W(FoldTextForSearch(c.text, c.language)), c.folded) << c.text;
  EXPECT_EQ(FoldTextForSearch(L"Caf\u00e9", kEnglish), FoldTextForSearch(L"cafe", kEnglish));
}

}  // namespace
