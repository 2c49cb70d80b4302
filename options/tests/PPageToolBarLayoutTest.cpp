// The Toolbar Layout page over a live tool bar in a frame: the two lists,
// where a button may go, Play and Pause together, fixed buttons that stay,
// moves that keep the row's image and Default.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageToolBarLayout.h"
#include "options/tests/OptionsTestUtil.h"
#include "panels/tests/BarTestSupport.h"

namespace {

using namespace qmv::options_test;

class PPageToolBarLayoutTest : public PageTest<CPPageToolBarLayout> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A frame with the tool bar alone along its bottom.
    owner.frame = frame;
    frame->tools = &tools;
    qmv::panels_test::MakeFrameWithView(frame, view, 96);
    ASSERT_TRUE(tools.Create(frame));
    frame->RecalcLayout();
    Pump();
    GetOptionsFrameHooks().toolBar = [this] { return &tools; };
  }
  void TearDown() override {
    PageTest::TearDown();
    tools.DestroyWindow();
    frame->DestroyWindow();
    delete view;
  }
  std::vector<UINT> Rows(CListCtrl& list) {
    std::vector<UINT> ids;
    for (int i = 0; i < list.GetItemCount(); ++i) ids.push_back(static_cast<UINT>(list.GetItemData(i)));
    return ids;
  }
  int RowOf(CListCtrl& list, UINT id) {
    for (int i = 0; i < list.GetItemCount(); ++i)
      if (list.GetItemData(i) == id) return i;
    return -1;
  }
  void Mark(CListCtrl& list, int row) {
    SelectListItem(list.m_hWnd, row);
    Idle(page);
  }
  bool OnBar(UINT id) { return tools.CommandToIndex(id) >= 0; }
  int Image(CListCtrl& list, int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    list.GetItem(&item);
    return item.iImage;
  }
  qmv::panels_test::StandInOwner owner;
  qmv::panels_test::RecordingFrame* frame = new qmv::panels_test::RecordingFrame;
  CWnd* view = new CWnd;
  CPlayerToolBar tools{&owner};
};

TEST_F(PPageToolBarLayoutTest, TheListsShowTheBarAndWhatItCouldCarry) {
  Open();
  // The default bar without its spacer, separators and Pause: Matrix, Play, Stop, ... Mute.
  const std::vector<UINT> current = Rows(page.m_current);
  EXPECT_EQ(current.front(), 5037u);
  EXPECT_EQ(current.back(), 909u);
  EXPECT_EQ(std::count(current.begin(), current.end(), 888u), 0);
  EXPECT_GE(RowOf(page.m_current, 887), 0);
  EXPECT_EQ(ListText(page.m_current.m_hWnd, RowOf(page.m_current, 909), 0), L"Volume Mute");
  EXPECT_FALSE(ListText(page.m_current.m_hWnd, RowOf(page.m_current, 890), 0).empty());
  const std::vector<UINT> available = Rows(page.m_available);
  EXPECT_FALSE(available.empty());
  for (UINT id : available) EXPECT_LT(RowOf(page.m_current, id), 0) << id;
  // Mute stays last: it is neither removed nor moved, and a button goes before it.
  Mark(page.m_current, RowOf(page.m_current, 909));
  EXPECT_TRUE(Enabled(page, IDC_TBL_ADD));
  EXPECT_FALSE(Enabled(page, IDC_TBL_REMOVE));
  EXPECT_FALSE(Enabled(page, IDC_TBL_UP));
  EXPECT_FALSE(Enabled(page, IDC_TBL_DOWN));
}

TEST_F(PPageToolBarLayoutTest, PlayAndPauseTravelTogether) {
  Open();
  Mark(page.m_current, RowOf(page.m_current, 887));
  EXPECT_TRUE(Enabled(page, IDC_TBL_REMOVE));
  Click(page, IDC_TBL_REMOVE);
  EXPECT_FALSE(OnBar(887));
  EXPECT_FALSE(OnBar(888));
  EXPECT_GE(RowOf(page.m_available, 887), 0);
  // Back before Stop: both return.
  Mark(page.m_available, RowOf(page.m_available, 887));
  Mark(page.m_current, RowOf(page.m_current, 890));
  Click(page, IDC_TBL_ADD);
  EXPECT_TRUE(OnBar(887));
  EXPECT_TRUE(OnBar(888));
  EXPECT_EQ(tools.CommandToIndex(887) + 2, tools.CommandToIndex(890));
}

TEST_F(PPageToolBarLayoutTest, MovesKeepTheImageAndDefaultRestoresTheOrder) {
  Open();
  const std::vector<UINT> before = tools.Buttons();
  const int stop = RowOf(page.m_current, 890);
  const int image = Image(page.m_current, stop);
  Mark(page.m_current, stop);
  Click(page, IDC_TBL_DOWN);
  const int moved = RowOf(page.m_current, 890);
  EXPECT_EQ(moved, stop + 1);
  EXPECT_EQ(Image(page.m_current, moved), image);
  const std::vector<UINT> after = tools.Buttons();
  EXPECT_NE(after, before);
  // The bar stores its new order itself.
  Press(sheet, PSBTN_APPLYNOW);
  Click(page, IDC_TBL_DEFAULT);
  EXPECT_EQ(tools.Buttons(), before);
  EXPECT_EQ(RowOf(page.m_current, 890), stop);
  // The topmost row does not go up, nor a row down past Mute.
  Mark(page.m_current, 0);
  Click(page, IDC_TBL_UP);
  EXPECT_EQ(RowOf(page.m_current, 5037), 0);
  const int last = RowOf(page.m_current, 909) - 1;
  const UINT lastId = static_cast<UINT>(page.m_current.GetItemData(last));
  Mark(page.m_current, last);
  Click(page, IDC_TBL_DOWN);
  EXPECT_EQ(RowOf(page.m_current, lastId), last);
}

TEST_F(PPageToolBarLayoutTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageToolBarLayout>(); }, "toolbarlayout");
}

}  // namespace
