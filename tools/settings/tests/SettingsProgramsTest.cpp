// The four settings programs as files: the version records and the icon the
// build gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/winver.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "platform/shell/shellapi.h"
#include "platform/user/winuser.h"

namespace {

// Joins the directory the build passes in QMV_SETTINGS_PROGRAMS with the program name, then
// converts the result, since the version and icon calls take wide Windows paths.
std::wstring Program(const char* name) {
  return qmv::platform::PosixPathToWindows(std::string(QMV_SETTINGS_PROGRAMS) + "/" + name);
}

// Looks up one string of a version block. An absent or empty string comes back as "<missing>", so
// a failed comparison shows that in the test output.
std::wstring Text(const std::vector<BYTE>& block, const wchar_t* key) {
  LPVOID value = nullptr;
  UINT length = 0;
  // 0409 is US English and 04b0 is the Unicode code page, so strings stored under another language
  // or code page count as missing.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"<missing>";
  return std::wstring(static_cast<const WCHAR*>(value), length - 1);
}

TEST(SettingsPrograms, CarryTheirVersionRecords) {
  struct Case {
    const char* program;
    const wchar_t* version;  // null: no record
    const wchar_t* description;
    const wchar_t* product;
    const wchar_t* comments;
  };
  const wchar_t* lossyComments = L"MP3, AAC and Opus audio decoding and dedicated WASAPI/ASIO output.";
  const Case cases[] = {
      {"quor-matrix-settings", nullptr, nullptr, nullptr, nullptr},
      {"quor-lossy-settings", L"1.1.1.0", L"Quor-Lossy Settings", L"Quor-Lossy", lossyComments},
      {"quor-lossy-compensation", L"1.1.1.0", L"Quor-Lossy Compensation Settings", L"Quor-Lossy", lossyComments},
      {"quor-lossless-settings", L"1.0.1.0", L"Quor-Lossless Settings", L"Quor-Lossless",
       L"Lossless audio decoding and dedicated WASAPI/ASIO output."},
  };
  for (const Case& c : cases) {
    const std::wstring file = Program(c.program);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    // A size of zero is how a file without a version record shows itself, so there is no block to
    // read for this case.
    if (!c.version) {
      EXPECT_EQ(size, 0u) << c.program;
      continue;
    }
    // Stops the test here, because the lookups below need a filled block.
    ASSERT_GT(size, 0u) << c.program;
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    EXPECT_EQ(Text(block, L"FileVersion"), c.version) << c.program;
    EXPECT_EQ(Text(block, L"ProductVersion"), c.version) << c.program;
    EXPECT_EQ(Text(block, L"FileDescription"), c.description) << c.program;
    EXPECT_EQ(Text(block, L"ProductName"), c.product) << c.program;
    EXPECT_EQ(Text(block, L"InternalName"), qmv::platform::Utf8ToWide(c.program));
    EXPECT_EQ(Text(block, L"OriginalFilename"), qmv::platform::Utf8ToWide(c.program) + L".exe");
    EXPECT_EQ(Text(block, L"Comments"), c.comments) << c.program;
  }
}

TEST(SettingsPrograms, CarryTheSameIconAtItsSizes) {
  for (const char* program :
       {"quor-matrix-settings", "quor-lossy-settings", "quor-lossy-compensation", "quor-lossless-settings"}) {
    const std::wstring file = Program(program);
    // Index -1 with null arrays extracts nothing and returns the number of icons in the file.
    EXPECT_EQ(ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0), 1u) << program;
    HICON large = nullptr;
    HICON small = nullptr;
    ASSERT_EQ(ExtractIconExW(file.c_str(), 0, &large, &small, 1), 1u) << program;
    ICONINFO info{};
    // GetIconInfo creates new colour and mask bitmaps that belong to the caller, so they are
    // deleted separately from the two icons.
    ASSERT_TRUE(GetIconInfo(large, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32) << program;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(large);
    DestroyIcon(small);
  }
}

}  // namespace
