// The advanced list's rows: working copies that reach the live setting only
// through Apply, defaults, ranges and combo items.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "options/AdvancedSettings.h"

namespace {

TEST(AdvancedSettings, RowsCopyTheLiveValueAndWriteItOnlyOnApply) {
  bool liveBool = true;
  int liveInt = 7;
  CString liveText = L"abc";
  std::vector<std::unique_ptr<SettingsBase>> rows;
  // The raw pointers give access to the typed setters; the rows vector owns the objects. Each live
  // value equals its default, so all three rows start out as default.
  auto* b = new SettingsBool(L"B", L"", true, liveBool);
  auto* i = new SettingsInt(L"I", L"tip", 7, liveInt, {0, 10});
  auto* s = new SettingsCString(L"S", L"", L"abc", liveText);
  rows.emplace_back(b), rows.emplace_back(i), rows.emplace_back(s);
  for (auto& row : rows) EXPECT_TRUE(row->IsDefault()) << row->GetName().GetString();

  b->SetValue(false);
  i->SetValue(3);
  s->SetValue(L"ABC");  // case counts
  for (auto& row : rows) EXPECT_FALSE(row->IsDefault()) << row->GetName().GetString();
  // The edits have changed the rows' copies, and the live variables must still hold their old
  // values.
  EXPECT_TRUE(liveBool);
  EXPECT_EQ(liveInt, 7);
  EXPECT_EQ(liveText, L"abc");

  for (auto& row : rows) row->Apply();
  EXPECT_FALSE(liveBool);
  EXPECT_EQ(liveInt, 3);
  EXPECT_EQ(liveText, L"ABC");

  // Back to the default by hand counts as the default again.
  i->SetValue(7);
  EXPECT_TRUE(i->IsDefault());
  // Default then Apply writes the default.
  for (auto& row : rows) row->ResetDefault(), row->Apply();
  EXPECT_TRUE(liveBool);
  EXPECT_EQ(liveInt, 7);
  EXPECT_EQ(liveText, L"abc");
  EXPECT_EQ(i->GetRange(), std::make_pair(0, 10));
  EXPECT_EQ(i->GetToolTip(), L"tip");
}

TEST(AdvancedSettings, AComboRowDefaultsToItsFirstItemAndTakesOverTheItems) {
  int live = 2;
  std::vector<CString> items{L"zero", L"one", L"two"};
  SettingsCombo row(L"C", L"", live, std::move(items));
  // The constructor moves the list into the row, which leaves the caller's vector empty.
  EXPECT_TRUE(items.empty());
  ASSERT_EQ(row.GetList().size(), 3u);
  EXPECT_EQ(row.GetValue(), 2);
  EXPECT_FALSE(row.IsDefault());
  // The range comes from the item count: three items allow the indexes 0 to 2. The live value 2 is
  // therefore valid but not the default, which is index 0.
  EXPECT_EQ(row.GetRange(), std::make_pair(0, 2));
  row.ResetDefault();
  EXPECT_EQ(row.GetValue(), 0);
  // ResetDefault touches the row's copy alone; the live index follows at Apply.
  EXPECT_EQ(live, 2);
  row.Apply();
  EXPECT_EQ(live, 0);
}

// The row holds 9 when its scope ends, so a destructor that wrote the value back would show up as
// 9 instead of 5.
TEST(AdvancedSettings, ARowDroppedWithoutApplyLeavesTheSettingAlone) {
  int live = 5;
  {
    SettingsInt row(L"I", L"", 0, live, {0, 9});
    row.SetValue(9);
  }
  EXPECT_EQ(live, 5);
}

}  // namespace
