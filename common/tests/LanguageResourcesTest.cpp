// The translations beside the program: listing, loading with the version
// check, switching back, and the right-to-left layout of Hebrew. The packs
// must sit in a "Lang" folder beside the program, so the cases run in a copy
// of this program in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/LanguageResources.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxwin.h"
#include "platform/resources/resourceapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"

namespace {

// This test program in `dir`, where the packs it finds are the test's.
std::filesystem::path CopyOfThisProgram(const std::filesystem::path& dir) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const auto copy = dir / self.filename();
  std::filesystem::remove(copy);
  std::error_code error;
  std::filesystem::create_hard_link(self, copy, error);
  if (error) std::filesystem::copy_file(self, copy);
  return copy;
}

std::string RunCopy(const std::filesystem::path& program, const char* filter, int* status) {
  return qmv::testing::RunAndCapture(
      "'" + program.string() + "' --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1", status);
}

std::vector<std::wstring> Names(const std::vector<LanguageResource>& rows) {
  std::vector<std::wstring> out;
  for (const auto& row : rows) out.push_back(row.name);
  return out;
}

std::wstring String101() {
  LPCWSTR text = nullptr;
  const int length = LoadStringW(AfxGetResourceHandle(), 101, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? std::wstring(text, length) : std::wstring();
}

TEST(LanguagePacks, ListedLoadedAndRefusedBesideTheProgram) {
  const auto dir = qmv::testing::MakeTestDir("language-packs");
  const auto copy = CopyOfThisProgram(dir);

  int status = 0;
  std::string output = RunCopy(copy, "LanguagePacksChild.DISABLED_NoLangFolder", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

  std::filesystem::create_directories(dir / "Lang");
  for (const char* pack : {QMV_LANGPACK_DE, QMV_LANGPACK_HE, QMV_LANGPACK_FR})
    std::filesystem::copy_file(pack, dir / "Lang" / std::filesystem::path(pack).filename(),
                               std::filesystem::copy_options::overwrite_existing);
  output = RunCopy(copy, "LanguagePacksChild.DISABLED_WithPacks", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A pack that cannot be loaded is reported by the player that runs, in its
// name (here QMV-ZUreda's application object).
TEST(LanguagePacks, APackThatCannotBeLoadedIsReportedInTheRunningPlayersName) {
  const auto dir = qmv::testing::MakeTestDir("language-pack-broken");
  const auto copy = CopyOfThisProgram(dir);
  std::filesystem::create_directories(dir / "Lang");
  std::ofstream(dir / "Lang" / "qmvresources.de.dll") << "not a library";
  const auto log = dir / "answers.log";
  int status = 0;
  const std::string output = qmv::testing::RunAndCapture(
      "QMV_ANSWERS_LOG='" + log.string() + "' '" + copy.string() +
          "' --gtest_also_run_disabled_tests --gtest_filter=LanguagePacksChild.DISABLED_BrokenPack 2>&1",
      &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  std::ifstream in(log);
  const std::string answers((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(answers.find("QMV-ZUreda\tError loading the chosen language."), std::string::npos) << answers;
  EXPECT_NE(answers.find("Please reinstall QMV-ZUreda."), std::string::npos) << answers;
  EXPECT_EQ(answers.find("QMV-SENQ"), std::string::npos) << answers;
}

TEST(LanguagePacksChild, DISABLED_BrokenPack) {
  CWinApp app(L"QMV-ZUreda");
  EXPECT_FALSE(LoadTranslationModule(0x407, true));
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
}

TEST(LanguagePacksChild, DISABLED_NoLangFolder) {
  EXPECT_EQ(Names(ListAvailableTranslations()), std::vector<std::wstring>{L"English"});
  EXPECT_FALSE(LoadTranslationModule(0x407, false));
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
}

TEST(LanguagePacksChild, DISABLED_WithPacks) {
  EXPECT_EQ(LanguageResources().size(), 45u);
  EXPECT_EQ(Names(ListAvailableTranslations()),
            (std::vector<std::wstring>{L"English", L"French", L"German", L"Hebrew"}));
  EXPECT_EQ(std::wstring(PlayerVersionForTranslations().GetString()), L"1.2.1.0");

  ASSERT_TRUE(LoadTranslationModule(0x407, false));
  EXPECT_NE(AfxGetResourceHandle(), AfxGetInstanceHandle());
  EXPECT_EQ(String101(), L"Hallo aus dem Sprachpaket");
  // Made for 1.2.1.5: refused, and the built-in language is back.
  EXPECT_FALSE(LoadTranslationModule(0x40C, false));
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  EXPECT_EQ(String101(), L"");
  EXPECT_FALSE(LoadTranslationModule(0x419, false));  // no Russian pack
  ASSERT_TRUE(LoadTranslationModule(0x407, false));
  EXPECT_TRUE(LoadTranslationModule(0, false));
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  EXPECT_TRUE(LoadTranslationModule(0x7777, false));  // unknown: the built-in language
  DWORD layout = 99;
  ASSERT_TRUE(GetProcessDefaultLayout(&layout));
  EXPECT_EQ(layout, 0u);

  // Hebrew: new top-level windows are laid out right to left, property
  // sheets are not; the hook leaves child windows alone, and they take their
  // parent's layout as every child does.
  ASSERT_TRUE(LoadTranslationModule(0x40D, false));
  ASSERT_TRUE(GetProcessDefaultLayout(&layout));
  EXPECT_EQ(layout, static_cast<DWORD>(LAYOUT_RTL));
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), L"frame", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  EXPECT_TRUE(frame.GetExStyle() & WS_EX_LAYOUTRTL);
  CWnd child;
  ASSERT_TRUE(
      child.CreateEx(0, AfxRegisterWndClass(0), L"child", WS_CHILD, 0, 0, 10, 10, frame.GetSafeHwnd(), nullptr));
  EXPECT_TRUE(child.GetExStyle() & WS_EX_LAYOUTRTL);
  CPropertySheet sheet(L"Options");
  CPropertyPage page;
  sheet.AddPage(&page);
  // Owned by the frame, as the options sheet is by the main window.
  ASSERT_TRUE(sheet.Create(&frame, WS_POPUP | WS_CAPTION));
  EXPECT_FALSE(sheet.GetExStyle() & WS_EX_LAYOUTRTL);
  sheet.DestroyWindow();
  child.DestroyWindow();
  frame.DestroyWindow();
}

}  // namespace
