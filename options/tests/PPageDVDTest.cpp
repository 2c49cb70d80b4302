// The DVD page: the default location and its controls, the language list
// per kind, the folder picker, and the Line 21 decoder's captions told at
// once.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageDVD.h"
#include "options/tests/OptionsTestUtil.h"

namespace {

using namespace qmv::options_test;

// Replaces the folder dialog by a value the test sets, so the Browse button can be clicked without
// a window waiting for a user.
class TestDVDPage : public CPPageDVD {
 public:
  CString picked;  // empty: the picker is cancelled

 protected:
  // The folder is overwritten even when false is returned. The cancelled click in the first test
  // therefore also shows that the page keeps its old path and ignores what came back.
  bool PickFolder(CString& folder) override {
    folder = picked;
    return !picked.IsEmpty();
  }
};

class PPageDVDTest : public PageTest<TestDVDPage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Stands in for the player's side of the captions switch: each value the page hands over is
    // recorded in order.
    GetOptionsFrameHooks().setClosedCaptions = [this](bool on) { captions.push_back(on); };
  }
  // SetCurSel sends no notification, so the list's LBN_SELCHANGE is sent by hand. Without it the
  // page would not learn that the language changed.
  void ChooseLanguage(int item) {
    page.m_lcids.SetCurSel(item);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DVD_LANGUAGES, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(page.m_lcids.m_hWnd));
    Pump();
  }
  // The item data of an entry is its language id, so this needs an entry to be selected.
  LCID Highlighted() { return static_cast<LCID>(page.m_lcids.GetItemData(page.m_lcids.GetCurSel())); }
  std::vector<bool> captions;
};

TEST_F(PPageDVDTest, TheDefaultLocationAndItsControls) {
  settings().DVDPath = L"D:\\Films";
  Open();
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_DVD_PATH));
  EXPECT_FALSE(Enabled(page, IDC_DVD_BROWSE));
  Click(page, IDC_DVD_USE_PATH);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_DVD_PATH));
  EXPECT_TRUE(Enabled(page, IDC_DVD_BROWSE));
  Click(page, IDC_DVD_BROWSE);  // cancelled
  EXPECT_EQ(Text(page, IDC_DVD_PATH), L"D:\\Films");
  page.picked = L"E:\\Discs";
  Click(page, IDC_DVD_BROWSE);
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  EXPECT_TRUE(reloaded->UseDVDPath);
  EXPECT_EQ(reloaded->DVDPath, CString(L"E:\\Discs"));
}

// The three radio buttons share one list. Each click shows that kind's language, and a new choice
// goes only to the kind selected at the time.
TEST_F(PPageDVDTest, EachKindKeepsItsOwnLanguage) {
  settings().MenuLang = 1031;   // German (Standard)
  settings().AudioLang = 4711;  // in no entry
  Open();
  EXPECT_EQ(page.m_lcids.GetCount(), 140);
  EXPECT_EQ(Highlighted(), 1031u);
  Click(page, IDC_DVD_AUDIO);
  EXPECT_EQ(Highlighted(), 1031u);  // the previous highlight stays
  Click(page, IDC_DVD_SUBTITLES);
  // The entry is looked up by its language id, so the test does not depend on how the list is
  // sorted.
  int french = -1;
  for (int i = 0; i < page.m_lcids.GetCount(); ++i)
    if (page.m_lcids.GetItemData(i) == 1036) french = i;
  ASSERT_GE(french, 0);
  ChooseLanguage(french);
  Click(page, IDC_DVD_MENU);
  EXPECT_EQ(Highlighted(), 1031u);
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded->MenuLang, 1031);
  // The list showed 1031 while audio was selected, but nobody chose it, so the unknown 4711
  // survives Apply.
  EXPECT_EQ(reloaded->AudioLang, 4711);
  EXPECT_EQ(reloaded->SubtitlesLang, 1036);
}

TEST_F(PPageDVDTest, ClosedCaptionsReachThePlayingDecoder) {
  settings().ClosedCaptions = true;
  Open();
  EXPECT_TRUE(Checked(page, IDC_DVD_CAPTIONS));
  Click(page, IDC_DVD_CAPTIONS);
  Press(sheet, PSBTN_APPLYNOW);
  // The whole record is compared: opening the page with captions on told the decoder nothing, and
  // Apply told it once.
  EXPECT_EQ(captions, std::vector<bool>{false});
  EXPECT_FALSE(Reloaded()->ClosedCaptions);
}

TEST_F(PPageDVDTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageDVD>(); }, "dvd");
}

}  // namespace
