// The Internal Filters page: one check row per switch the player can use,
// the suite's decoders marked when their files are missing, the context
// menu's commands, and Apply storing only the switches that have rows.
#include <gtest/gtest.h>

#include <string>

#include "graph/FGFilterLAV.h"
#include "options/OptionsIds.h"
#include "options/PPageInternalFilters.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "routing/QuorFilterSupport.h"

namespace {

using namespace qmv::options_test;

using PPageInternalFiltersTest = PageTest<CPPageInternalFilters>;

// A LAV filter counts as usable only if its file is present and its version is supported. That
// depends on the machine, so the tests below compute their expectations from this instead of
// assuming the filters are there.
bool LavUsable(LavFilterKind kind) {
  const CStringW path = CFGFilterLAV::GetFilterPath(kind);
  return QuorFilterSupport::IsPrivateFilePresent(path) && CFGFilterLAV::IsVersionSupported(path);
}

// Finds the first row whose text in column 0 equals the label, or returns -1. Labels must match
// whole, including a "(not installed)" suffix.
int Row(CPPageInternalFiltersListBox& list, const wchar_t* label) {
  for (int row = 0; row < list.GetItemCount(); ++row)
    if (list.GetItemText(row, 0) == label) return row;
  return -1;
}

// The position of a name in the key table is also the index of its switch in SrcFilters or
// TraFilters, so tests find switches by name and survive a reordered table. Returns -1 for an
// unknown name.
int SwitchOf(const InternalFilterKey* keys, size_t count, const wchar_t* name) {
  for (size_t i = 0; i < count; ++i)
    if (std::wstring(keys[i].name) == name) return static_cast<int>(i);
  return -1;
}

TEST_F(PPageInternalFiltersTest, TheListsHoldTheUsableFiltersWithTheirSwitches) {
  Open();
  const bool splitter = LavUsable(LavFilterKind::Splitter);
  const bool audio = LavUsable(LavFilterKind::AudioDecoder);
  const bool video = LavUsable(LavFilterKind::VideoDecoder);
  // The splitter accounts for 25 of the source rows: 8 remain without it.
  EXPECT_EQ(page.m_listSrc.GetItemCount(), splitter ? 33 : 8);
  // The 2 rows that are always there are the suite's own decoders, listed even when their files
  // are missing. With LAV audio and video both usable the list has 2 + 22 + 30 = 54 rows.
  EXPECT_EQ(page.m_listTra.GetItemCount(), 2 + (audio ? 22 : 0) + (video ? 30 : 0));
  EXPECT_EQ(Enabled(page, IDC_IF_LAV_SPLITTER), splitter);
  EXPECT_EQ(Enabled(page, IDC_IF_LAV_VIDEO), video);
  // The suite's decoders are not in the test's QuorFilters folder.
  EXPECT_GE(Row(page.m_listTra, L"Quor-Lossless Audio Decoder (not installed)"), 0);
  EXPECT_GE(Row(page.m_listTra, L"Quor-Lossy Audio Decoder (not installed)"), 0);
  EXPECT_GE(Row(page.m_listSrc, L"DVD Video Title Set"), 0);
  EXPECT_GE(Row(page.m_listSrc, L"RAR"), 0);
  // These rows exist only with the splitter; without it Row() would return -1.
  if (splitter) {
    // A default profile leaves the Windows Media source off.
    EXPECT_FALSE(page.m_listSrc.Checked(Row(page.m_listSrc, L"WMV/ASF/DVR-MS")));
    EXPECT_TRUE(page.m_listSrc.Checked(Row(page.m_listSrc, L"Matroska")));
  }
  if (video) {
    EXPECT_FALSE(page.m_listTra.Checked(Row(page.m_listTra, L"v210/v410")));
  }
}

TEST_F(PPageInternalFiltersTest, ApplyStoresTheRowsAndKeepsTheOthers) {
  const int rar = SwitchOf(kSourceFilterKeys, kSourceFilterCount, L"SRC_RFS");
  const int lossless = SwitchOf(kDecoderFilterKeys, kDecoderFilterCount, L"TRA_QUORLOSSLESS");
  ASSERT_GE(rar, 0);
  ASSERT_GE(lossless, 0);
  // Both switches start on, so clearing their rows is a real change whatever the defaults are.
  settings().SrcFilters[rar] = true;
  settings().TraFilters[lossless] = true;
  Open();
  const int row = Row(page.m_listSrc, L"RAR");
  ASSERT_GE(row, 0);
  EXPECT_TRUE(page.m_listSrc.Checked(row));
  page.m_listSrc.SetChecked(row, false);
  // SetChecked() has to mark the page as changed, just as a click by the user would.
  EXPECT_TRUE(ApplyEnabled(sheet));
  // The row of a missing decoder still switches it.
  page.m_listTra.SetChecked(Row(page.m_listTra, L"Quor-Lossless Audio Decoder (not installed)"), false);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().SrcFilters[rar]);
  EXPECT_FALSE(settings().TraFilters[lossless]);
  // The checks above look at the settings in memory; a reload shows that the values were stored
  // too.
  auto next = Reloaded();
  EXPECT_FALSE(next->SrcFilters[rar]);
  EXPECT_FALSE(next->TraFilters[lossless]);
}

TEST_F(PPageInternalFiltersTest, TheMenuCommandsChangeTheirRowsOnly) {
  Open();
  CPPageInternalFiltersListBox& list = page.m_listTra;
  // Command 1 checks every row and command 2 clears every row. Repeating a command would then
  // change nothing, while its opposite would, and CommandChangesSomething() reports exactly that.
  list.RunCommand(1);
  EXPECT_FALSE(list.CommandChangesSomething(1));
  EXPECT_TRUE(list.CommandChangesSomething(2));
  list.RunCommand(6);  // audio decoders off
  EXPECT_FALSE(list.CommandChangesSomething(6));
  // Index 1 counts the audio decoders and index 2 the video ones. Command 6 empties the first and
  // leaves the second full, as command 1 had set it.
  EXPECT_EQ(list.m_nbChecked[1], 0);
  EXPECT_EQ(list.m_nbChecked[2], list.m_nbFiltersPerType[2]);
  list.RunCommand(2);
  EXPECT_FALSE(list.CommandChangesSomething(2));
  EXPECT_TRUE(list.CommandChangesSomething(1));
  // Every row is unchecked at this point, so a switch still on in the settings shows that the
  // page's state was dropped.
  Press(sheet, PSBTN_CANCEL);
  // Cancel stores nothing.
  const int lossy = SwitchOf(kDecoderFilterKeys, kDecoderFilterCount, L"TRA_QUORLOSSY");
  EXPECT_TRUE(settings().TraFilters[lossy]);
}

TEST_F(PPageInternalFiltersTest, RowsWithAHintHaveATooltip) {
  Open();
  CPPageInternalFiltersListBox& list = page.m_listSrc;
  // HintOf() gives an empty string for a row without a hint, which the last two checks rely on.
  auto tipOf = [&](int row) { return std::wstring(list.HintOf(row).GetString()); };
  EXPECT_EQ(tipOf(Row(list, L"DVD Video Title Set")), L"Open VTS_xx_0.ifo to load VTS_xx_x.vob files in one piece");
  EXPECT_EQ(tipOf(Row(list, L"CDDA (Audio CD)")), L"");
  EXPECT_EQ(tipOf(Row(list, L"Quor-Lossless APE Source")), L"");
}

TEST_F(PPageInternalFiltersTest, PicturesOfThePage) {
  // The page needs nothing from the fixture, so the factory captures nothing.
  PicturesOfPage([] { return std::make_unique<CPPageInternalFilters>(); }, "internalfilters");
}

}  // namespace
