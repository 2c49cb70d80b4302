// The application's profile operations: routing to the history store,
// deletions by null arguments, and arrays with their size companion.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/AppProfile.h"
#include "app/tests/ProfileTestFiles.h"

using namespace profile_test;

namespace {

// Each test starts with two empty INI-backed stores, but just the main one is installed as the
// application's profile. A test that needs the history store installs it itself.
class AppProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = std::make_unique<ProfileStore>(Wide(ScratchFile("app-profile", "main.ini")));
    history = std::make_unique<ProfileStore>(Wide(ScratchFile("app-profile", "history.ini")));
    main->Clear();
    history->Clear();
    SetAppProfileStore(main.get());
  }
  // The application is handed raw pointers, so both are taken back here, while the fixture's
  // stores still exist.
  void TearDown() override {
    SetAppHistoryStore(nullptr);
    SetAppProfileStore(nullptr);
  }
  std::unique_ptr<ProfileStore> main;
  std::unique_ptr<ProfileStore> history;
};

TEST_F(AppProfileTest, HistorySectionsGoToTheHistoryStoreOnlyWhileThereIsOne) {
  const struct {
    LPCWSTR section;
    bool toHistory;
  } cases[] = {{L"MediaHistory", true},
               {L"mediahistory\\ab12", true},
               {L"MediaHistoryX", false},
               {L"MediaHistor", false},
               {L"Settings", false}};
  // Without a history store even the MediaHistory sections resolve to the main store.
  for (const auto& c : cases) EXPECT_EQ(&AppStoreForSection(c.section), main.get());
  SetAppHistoryStore(history.get());
  for (const auto& c : cases) {
    AppWriteProfileInt(c.section, L"v", 7);
    int value = 0;
    // GetInt tells whether the value was found, so each write must be present in one store and
    // absent from the other. The match ignores case and must end at the whole name or at a
    // backslash, so MediaHistoryX stays in main.
    EXPECT_EQ(history->GetInt(c.section, L"v", &value), c.toHistory) << CStringA(c.section).GetString();
    EXPECT_EQ(main->GetInt(c.section, L"v", &value), !c.toHistory) << CStringA(c.section).GetString();
  }
}

TEST_F(AppProfileTest, NullArgumentsDelete) {
  AppWriteProfileString(L"Favorites\\Files", L"Name0", L"a");
  AppWriteProfileString(L"Favorites\\Files\\Deeper", L"x", L"b");
  AppWriteProfileString(L"Favorites", L"keep", L"c");
  // A null value name deletes the whole section with its subsections, while the parent's own
  // values stay.
  EXPECT_TRUE(AppWriteProfileString(L"Favorites\\Files", nullptr, nullptr));
  EXPECT_FALSE(AppProfileValueExists(L"Favorites\\Files", L"Name0"));
  EXPECT_FALSE(AppProfileValueExists(L"Favorites\\Files\\Deeper", L"x"));
  EXPECT_TRUE(AppProfileValueExists(L"Favorites", L"keep"));
  EXPECT_TRUE(AppWriteProfileString(L"Favorites", L"keep", nullptr));
  EXPECT_FALSE(AppProfileValueExists(L"Favorites", L"keep"));
  EXPECT_FALSE(AppWriteProfileString(nullptr, L"x", L"y"));
  EXPECT_EQ(AppGetProfileString(L"Favorites", L"missing", nullptr), CString(L""));
  const BYTE byte = 1;
  // A length of zero is refused even with a valid pointer, and no value is created.
  EXPECT_FALSE(AppWriteProfileBinary(L"S", L"b", &byte, 0));
  EXPECT_FALSE(AppProfileValueExists(L"S", L"b"));
  EXPECT_EQ(AppDeleteProfileSubsection(L"Favorites", L""), 1u);
}

TEST_F(AppProfileTest, VectorsKeepTheirSizeCompanion) {
  WriteProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence", {3, -1, 70000});
  // The companion counts bytes: three ints of four bytes give 12.
  EXPECT_EQ(AppGetProfileInt(L"Toolbars\\PlayerToolBar", L"ButtonSequenceSize", 0), 12);
  EXPECT_EQ(ReadProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence"), (std::vector<int>{3, -1, 70000}));
  // An empty array writes only the size, so the older data no longer reads.
  WriteProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence", {});
  // The 12 old bytes are still stored; the size of 0 alone makes the read come back empty.
  EXPECT_TRUE(AppProfileValueExists(L"Toolbars\\PlayerToolBar", L"ButtonSequence"));
  EXPECT_TRUE(ReadProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence").empty());
  // Data without its companion reads as empty.
  const int data[] = {1, 2};
  // These 8 bytes hold two whole ints, so just the absence of a VSize value can make the read
  // empty.
  AppWriteProfileBinary(L"T", L"V", reinterpret_cast<const BYTE*>(data), 8);
  EXPECT_TRUE(ReadProfileVector(L"T", L"V").empty());
}

}  // namespace
