/*
 * Checks which files CFontInstaller reports as installed and that it removes each install once.
 * Recording functions registered as gdi32 stand in for the system, and g_removed is followed
 * through two UninstallAll calls and the destructor. The second test runs without them and expects
 * installs to fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/FontInstaller.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// gdi32 as the installer finds it: files containing "font" add one font.
std::vector<std::wstring> g_added, g_removed;
int WINAPI FakeAddFontResourceEx(LPCWSTR path, DWORD flags, PVOID) {
  // A result of 0 means no font was added, which the installer must report as false.
  if (flags != 0x10 || !std::wstring(path).ends_with(L".ttf")) return 0;
  g_added.push_back(path);
  return 1;
}
BOOL WINAPI FakeRemoveFontResourceEx(LPCWSTR path, DWORD, PVOID) {
  g_removed.push_back(path);
  return TRUE;
}

TEST(FontInstaller, InstallsPrivateFontsAndRemovesEachInstallOnce) {
  // The stand-in gdi32 stays registered, and its functions found, for the
  // rest of the process.
  QMV_TEST_IN_OWN_PROCESS();
  qmv::platform::RegisterBuiltinModule(
      L"gdi32.dll", {{"AddFontResourceExW", reinterpret_cast<FARPROC>(&FakeAddFontResourceEx)},
                     {"RemoveFontResourceExW", reinterpret_cast<FARPROC>(&FakeRemoveFontResourceEx)}});
  {
    CFontInstaller installer;
    EXPECT_FALSE(installer.InstallFontFile(L"/fonts/readme.txt"));
    EXPECT_TRUE(installer.InstallFontFile(L"/fonts/a.ttf"));
    EXPECT_TRUE(installer.InstallFontFile(L"/fonts/a.ttf"));
    installer.UninstallAll();
    // One removal per successful install, even for a repeated path; the refused readme.txt does
    // not appear.
    EXPECT_EQ((std::vector<std::wstring>{L"/fonts/a.ttf", L"/fonts/a.ttf"}), g_removed);
    installer.UninstallAll();
    // The first call emptied the installer's list, so the count stays at 2.
    EXPECT_EQ(2u, g_removed.size());
    EXPECT_TRUE(installer.InstallFontFile(L"/fonts/b.ttf"));
  }
  // The destructor removes what is left.
  EXPECT_EQ(3u, g_removed.size());
  EXPECT_EQ(L"/fonts/b.ttf", g_removed.back());
}

TEST(FontInstaller, WithoutTheGdiFunctionsNothingIsInstalled) {
  CFontInstaller installer;
  // Depends on the fake gdi32 being confined to the other test's process.
  EXPECT_FALSE(installer.InstallFontFile(L"/fonts/a.ttf"));
  const unsigned char data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(installer.InstallFontMemory(data, 4));
  installer.UninstallAll();
}

}  // namespace
