// Item identifier lists of file system paths: a parsed display name must be
// on the disk, a simple list is made of any path without looking.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/errors.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shobjidl.h"
#include "platform/testing/TestEnvironment.h"

namespace {

std::wstring PathOf(PCIDLIST_ABSOLUTE list) {
  wchar_t path[MAX_PATH] = L"?";
  return SHGetPathFromIDListW(list, path) ? std::wstring(path) : std::wstring(L"(none)");
}

TEST(ItemIdLists, AParsedNameIsOnTheDiskASimpleListIsOfAnyPath) {
  const std::filesystem::path dir = qmv::testing::MakeTestDir("item-lists");
  std::ofstream(dir / "here.mkv") << "x";
  const std::wstring here = qmv::platform::PosixPathToWindows((dir / "here.mkv").string());
  const std::wstring absent = qmv::platform::PosixPathToWindows((dir / "absent.mkv").string());
  wchar_t current[MAX_PATH];
  ASSERT_GT(GetFullPathNameW(L"relative.mkv", MAX_PATH, current, nullptr), 0u);
  struct Case {
    std::wstring name;
    HRESULT parsed;
    std::wstring path;  // of the simple list; "(none)" for no list
  } cases[] = {
      {here, S_OK, here},
      {absent, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), absent},
      // A relative name is taken from the current folder.
      {L"relative.mkv", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), current},
      {L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", E_INVALIDARG, L"(none)"},
      {L"", E_INVALIDARG, L"(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    PIDLIST_ABSOLUTE parsed = nullptr;
    EXPECT_EQ(SHParseDisplayName(c.name.c_str(), nullptr, &parsed, 0, nullptr), c.parsed);
    if (c.parsed == S_OK) EXPECT_EQ(PathOf(parsed), c.name);
    ILFree(parsed);
    PIDLIST_ABSOLUTE simple = SHSimpleIDListFromPath(c.name.c_str());
    EXPECT_EQ(simple ? PathOf(simple) : std::wstring(L"(none)"), c.path);
    ILFree(simple);
  }
  EXPECT_EQ(SHSimpleIDListFromPath(nullptr), nullptr);
}

}  // namespace
