/*
 * Reads version records from files on disk and compares them with known values. ReadBlock asks for
 * the size and then fills a block of that size; Fixed and Text query the block through
 * VerQueryValueW. The tests cover a library, the running program, files without a record and a
 * buffer that is too short for the whole record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"
#include "platform/testing/TestEnvironment.h"

namespace {


// Gives an empty vector when the file has no record, so callers test for that before they query.
// The handle starts at 99 to show that the size call sets it to 0.
std::vector<BYTE> ReadBlock(const std::wstring& file) {
  DWORD handle = 99;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  if (size) {
    EXPECT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  }
  return block;
}

// Null when the root query fails or its length is not the 52 bytes of the structure. The pointer
// leads into `block`, so the block must outlive it.
const VS_FIXEDFILEINFO* Fixed(const std::vector<BYTE>& block) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length != sizeof(VS_FIXEDFILEINFO)) return nullptr;
  return static_cast<const VS_FIXEDFILEINFO*>(value);
}

// A failed query gives the marker "<missing>", so a table can expect an absent value just like a
// text.
std::wstring Text(const std::vector<BYTE>& block, const std::wstring& path) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) return L"<missing>";
  const auto* text = static_cast<const WCHAR*>(value);
  EXPECT_EQ(text[length - 1], L'\0') << "the length counts the terminator";
  return std::wstring(text, length - 1);
}

TEST(VersionInfoTest, LibraryRecordReadsFromTheFileWithoutLoadingIt) {
  std::vector<BYTE> block = ReadBlock(qmv::platform::PosixPathToWindows(QMV_TEST_DLL));
  ASSERT_FALSE(block.empty());
  // A null handle shows that reading the record did not load the library.
  EXPECT_EQ(GetModuleHandleW(L"qmv_modtest.dll"), nullptr);

  const VS_FIXEDFILEINFO* fixed = Fixed(block);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
  // Each DWORD packs two parts of the version, the first in its high word: 0x00010002 and
  // 0x00030004 together are 1.2.3.4.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are one pair of words: language 0x0409 (US English) and code page 0x04b0 (1200,
  // Unicode). Joined as hex digits they form the "040904b0" in the paths below.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409);
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 0x04b0);

  // The paths in other letter case show that lookup ignores case. The last two entries miss for
  // different reasons: a name the record lacks, and a language it lacks.
  struct Case {
    const wchar_t* path;
    const wchar_t* text;
  } cases[] = {
      {L"\\StringFileInfo\\040904b0\\FileVersion", L"1.2.3.4"},
      {L"\\StringFileInfo\\040904b0\\ProductVersion", L"1.2.3.4"},
      {L"\\StringFileInfo\\040904b0\\FileDescription", L"Loader test library"},
      {L"\\StringFileInfo\\040904b0\\ProductName", L"QMV Test \"Suite\""},
      {L"\\StringFileInfo\\040904b0\\CompanyName", L"QMV Test Caf\u00e9"},
      {L"\\StringFileInfo\\040904b0\\OriginalFilename", L"qmv_modtest.dll"},
      {L"\\StringFileInfo\\040904B0\\productname", L"QMV Test \"Suite\""},
      {L"\\StringFileInfo\\040904b0\\LegalTrademarks", L"<missing>"},
      {L"\\StringFileInfo\\040704b0\\ProductName", L"<missing>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(block, c.path), c.text) << c.path;
}

// A bare file name must lead to the same record size as the full path, and a name found nowhere
// must say so in the last error.
TEST(VersionInfoTest, BareNamesAreFoundWhereTheLoaderLooks) {
  DWORD byPath = GetFileVersionInfoSizeW(qmv::platform::PosixPathToWindows(QMV_TEST_DLL).c_str(), nullptr);
  ASSERT_GT(byPath, 0u);
  // The test library sits beside the program.
  EXPECT_EQ(GetFileVersionInfoSizeW(L"qmv_modtest.dll", nullptr), byPath);
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(L"qmv_absent_module.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(VersionInfoTest, ProgramRecordPadsItsVersion) {
  WCHAR self[4096];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, 4096), 0u);
  std::vector<BYTE> block = ReadBlock(self);
  const VS_FIXEDFILEINFO* fixed = Fixed(block);
  ASSERT_NE(fixed, nullptr);
  // The record holds 7 and 8 here and zeros below, so a version of 7.8 reads as 7.8.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(Text(block, L"\\StringFileInfo\\040904b0\\ProductName"), L"Loader tests");
}

// Each kind of failure has its own error code, and the size call and the read call must agree on
// it.
TEST(VersionInfoTest, FilesWithoutARecordFail) {
  auto dir = qmv::testing::MakeTestDir("version-failures");
  {
    // The inner scope closes the stream, so the text is on disk before the file is queried.
    std::ofstream text(dir / "readme.txt");
    text << "plain text, long enough to hold an ELF header's worth of bytes.........";
  }
  struct Case {
    std::wstring file;
    DWORD error;
  } cases[] = {
      {qmv::platform::PosixPathToWindows(QMV_TEST_AX), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {qmv::platform::PosixPathToWindows((dir / "missing.dll").string()), ERROR_FILE_NOT_FOUND},
      {qmv::platform::PosixPathToWindows((dir / "readme.txt").string()), ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    DWORD handle = 5;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    // The size call gave 0, so the read gets a buffer of a fixed size.
    BYTE buffer[512];
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(c.file.c_str(), 0, sizeof buffer, buffer));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(VersionInfoTest, ShortBufferKeepsWhatFitsAndNeverReadsPastIt) {
  std::wstring file = qmv::platform::PosixPathToWindows(QMV_TEST_DLL);
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
  // Keeps `size - 8` below from wrapping and leaves ample room for the fixed part.
  ASSERT_GT(size, 200u);
  // Big enough for the fixed part, too small for the text at the end.
  std::vector<BYTE> block(size - 8);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  EXPECT_NE(Fixed(block), nullptr);
  // Both outputs start with values other than zero, so the length of 0 checked below must come
  // from the failed query.
  LPVOID value = reinterpret_cast<LPVOID>(1);
  UINT length = 7;
  SetLastError(0);
  // The value at the cut end must count as missing, not come back shortened or be read beyond the
  // block.
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

}  // namespace
