// The Miscellaneous page: exports of the settings and the keys with the
// question about changes not applied yet, the reset that stops all saving,
// and an out-of-range update delay that no longer blocks Apply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options/OptionsIds.h"
#include "options/PPageMisc.h"
#include "options/tests/OptionsTestUtil.h"

namespace {

using namespace qmv::options_test;
namespace fs = std::filesystem;

// Drives a real options page inside its sheet, with the message boxes and save dialogs answered
// from environment variables instead of by a user. A test gives its rules through Answer before
// the click that opens a dialog, then checks the settings, the exported files and the text noted
// in the answers log. The fixture keeps log and exports in one temporary folder, which TearDown
// removes. Settings a page should show are set before Open, and Reloaded tells what was really
// stored rather than held in memory.
class PPageMiscTest : public PageTest<CPPageMisc> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The process id keeps test programs running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("qmv-misc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    log = dir / "answers.log";
    setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    // The page goes first, while its log and folder still exist. The variables are then cleared
    // because they belong to the whole process and would answer dialogs of later tests.
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
    unsetenv("QMV_ANSWERS_LOG");
    fs::remove_all(dir);
  }
  // Replaces all earlier rules. Rules are separated by semicolons, and the tests put a rule with a
  // text before the general one of the same kind.
  void Answer(const std::string& rules) { setenv("QMV_ANSWERS", rules.c_str(), 1); }
  static std::string Read(const fs::path& path) {
    // A file that is missing reads as an empty string, so a search in it finds nothing. Binary
    // mode keeps the line ends and the byte-order mark as written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The exported registry text without its byte-order mark, as UTF-16 read
  // down to its ASCII bytes.
  static std::string Ascii(const fs::path& path) {
    std::string bytes = Read(path), ascii;
    // Starts after the two mark bytes and keeps the low byte of each little-endian unit: FF FE 57
    // 00 69 00 gives "Wi". Comparing i + 1 with the size copes with an empty file and drops an odd
    // last byte.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) ascii += bytes[i];
    return ascii;
  }
  fs::path dir, log;
};

TEST_F(PPageMiscTest, AStoredDelayOutOfRangeNoLongerBlocksApply) {
  settings().UpdaterDelay = 500;
  settings().UpdaterAutoCheck = 1;
  Open();
  EXPECT_FALSE(Shown(page, IDC_MISC_UPDATER_DELAY));
  EXPECT_FALSE(Shown(page, IDC_MISC_UPDATER_CHECK));
  // The stored 500 is cut to the upper limit when shown, so the hidden box holds a value that
  // Apply accepts and then stores.
  EXPECT_EQ(Text(page, IDC_MISC_UPDATER_DELAY), L"365");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().UpdaterDelay, 365);
  EXPECT_EQ(settings().UpdaterAutoCheck, 1);
  EXPECT_EQ(Reloaded()->UpdaterDelay, 365);
}

TEST_F(PPageMiscTest, ADelayTypedOutOfRangeIsRefused) {
  Answer("messagebox -> ok");
  settings().UpdaterDelay = 10;
  Open();
  SetText(page, IDC_MISC_UPDATER_DELAY, L"0");
  Press(sheet, PSBTN_APPLYNOW);
  // Zero lies just under the lower limit. A typed value is refused with a message, not cut to the
  // range as a stored one is, and the old 10 stays.
  EXPECT_EQ(settings().UpdaterDelay, 10);
  EXPECT_NE(Read(log).find("Please enter a number between 1 and 365."), std::string::npos);
}

TEST_F(PPageMiscTest, ExportWritesTheSettingsAsRegistryText) {
  const fs::path target = dir / "all.reg";
  Answer("save text=qmv-kx-settings.reg -> " + target.string() + "; messagebox -> ok");
  settings().JumpDistS = 1234;
  Open();
  Click(page, IDC_MISC_EXPORT);
  ASSERT_TRUE(fs::exists(target));
  const std::string bytes = Read(target);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
  const std::string text = Ascii(target);
  // rfind with position 0 matches at the very start only, so the header must open the file
  // directly after the mark.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\", 0), 0u)
      << text.substr(0, 80);
  // 1234 is 4d2 in hexadecimal, padded to the eight digits of a registry dword.
  EXPECT_NE(text.find("\"JumpDistS\"=dword:000004d2"), std::string::npos);
  EXPECT_NE(Read(log).find("The settings have been successfully exported."), std::string::npos);
}

TEST_F(PPageMiscTest, ChangesNotAppliedAreAskedAboutFirst) {
  const fs::path target = dir / "pending.reg";
  Open();
  // A change of the (hidden) automatic check is pending.
  Click(page, IDC_MISC_UPDATER_CHECK);
  ASSERT_TRUE(ApplyEnabled(sheet));
  // The question's own rule stands before the general messagebox rule, which answers the closing
  // message with ok.
  Answer("messagebox text=\"Some changes*\" -> cancel; save -> " + target.string() + "; messagebox -> ok");
  Click(page, IDC_MISC_EXPORT);
  // Cancel gives up the export as well as the apply: no file appears and the change stays pending
  // for the second try.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_NE(settings().UpdaterAutoCheck, 1);

  Answer("messagebox text=\"Some changes*\" -> yes; save -> " + target.string() + "; messagebox -> ok");
  Click(page, IDC_MISC_EXPORT);
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(settings().UpdaterAutoCheck, 1);
  // Yes applies before exporting, so the file already holds the new value.
  EXPECT_NE(Ascii(target).find("\"UpdaterAutoCheck\"=dword:00000001"), std::string::npos);
}

TEST_F(PPageMiscTest, ExportKeysWithoutCustomKeysSaysSoAndAsksNoMore) {
  const fs::path keys = dir / "keys.reg", mouse = dir / "mouse.reg";
  Answer("save text=qmv-kx-keys.reg -> " + keys.string() + "; save text=qmv-kx-mouse.reg -> " + mouse.string() +
         "; messagebox -> ok");
  Open();
  Click(page, IDC_MISC_EXPORT_KEYS);
  EXPECT_NE(Read(log).find("There are no customized keys to export."), std::string::npos);
  EXPECT_FALSE(fs::exists(keys));
  EXPECT_FALSE(fs::exists(mouse));

  // With a customised key both files are written.
  settings().wmcmds[0].key = VK_F9;
  // The key is changed behind the page, so it is saved here by hand instead of through Apply.
  settings().SaveSettings();
  Click(page, IDC_MISC_EXPORT_KEYS);
  ASSERT_TRUE(fs::exists(keys));
  EXPECT_NE(Ascii(keys).find("\\Commands2]"), std::string::npos);
  ASSERT_TRUE(fs::exists(mouse));
  EXPECT_NE(Ascii(mouse).find("\\Mouse]"), std::string::npos);
}

TEST_F(PPageMiscTest, ResetStopsAllSavingAndClosesTheSheet) {
  Open();
  Answer("messagebox title=\"Reset settings\" -> no");
  Click(page, IDC_MISC_RESET);
  // Answering no must leave both saving and the sheet as they were, since the same page is clicked
  // again below.
  EXPECT_FALSE(settings().SavingStopped());
  ASSERT_TRUE(::IsWindow(sheet.m_hWnd));

  Answer("messagebox title=\"Reset settings\" -> yes");
  Click(page, IDC_MISC_RESET);
  EXPECT_TRUE(settings().SavingStopped());
  settings().JumpDistS = 4321;
  settings().SaveSettings();
  // The new value exists in memory, but SaveSettings no longer writes it, so a fresh load must not
  // find it.
  EXPECT_NE(Reloaded()->JumpDistS, 4321);
}

// The colour controls button closes the options as OK does (what was changed
// is applied) and has the main window open its Color Controls (33464).
TEST_F(PPageMiscTest, TheColourControlsButtonAppliesAndAsksTheMainWindowForThem) {
  settings().UpdaterAutoCheck = 0;
  Open();
  Click(page, IDC_MISC_UPDATER_CHECK);
  Click(page, IDC_MISC_COLOR_CONTROLS);
  EXPECT_EQ(settings().UpdaterAutoCheck, 1) << "OK applied the page";
  // Lets waiting messages through before the main window's commands are read. The comparison is
  // with the whole list, so a second command would fail too.
  Pump();
  EXPECT_EQ(mainWindow->commands, std::vector<UINT>{33464});
}

TEST_F(PPageMiscTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageMisc>(); }, "misc");
}

}  // namespace
