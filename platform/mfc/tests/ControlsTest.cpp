// The common-control wrappers send their controls' messages: a report list
// holds columns, texts, data and a selection; sliders, spin buttons and
// progress bars keep their ranges; an image list counts its images; the
// masked edit takes only what its mask allows.
#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/afxcmn.h"
#include "platform/mfc/atlimage.h"
#include "platform/mfc/tests/TestTemplate.h"

namespace {

using qmv::mfc::testing::Template;

class ControlsFixture : public ::testing::Test {
 protected:
  CWinApp app{L"QmvControlsTest"};
  Template t{L"Host", 300, 200};
  CDialog host;
  void SetUp() override { ASSERT_TRUE(host.CreateIndirect(t.Get())); }
  void TearDown() override { host.DestroyWindow(); }
};

TEST_F(ControlsFixture, AReportListHoldsColumnsTextsDataAndASelection) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 280, 150), &host, 10));
  EXPECT_EQ(list.InsertColumn(0, L"Name", LVCFMT_LEFT, 120), 0);
  EXPECT_EQ(list.InsertColumn(1, L"Size", LVCFMT_RIGHT, 60), 1);
  const wchar_t* names[] = {L"a.mkv", L"b.mp4", L"c.flac"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.InsertItem(i, names[i]), i);
    list.SetItemText(i, 1, std::to_wstring((i + 1) * 100).c_str());
    list.SetItemData(i, static_cast<DWORD_PTR>(1000 + i));
  }
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(2, 0), L"c.flac");
  EXPECT_EQ(list.GetItemText(1, 1), L"200");
  EXPECT_EQ(list.GetItemData(1), 1001u);
  EXPECT_EQ(list.GetColumnWidth(1), 60);
  EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  std::vector<int> selected;
  for (POSITION pos = list.GetFirstSelectedItemPosition(); pos;) selected.push_back(list.GetNextSelectedItem(pos));
  EXPECT_EQ(selected, (std::vector<int>{0, 2}));
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  // A row's drag image is the row's size, at the row's place.
  CRect row;
  ASSERT_TRUE(list.GetItemRect(1, &row, LVIR_BOUNDS));
  CPoint at;
  CImageList* drag = list.CreateDragImage(1, &at);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->GetImageCount(), 1);
  IMAGEINFO info{};
  ASSERT_TRUE(drag->GetImageInfo(0, &info));
  EXPECT_EQ(CRect(info.rcImage).Size(), row.Size());
  EXPECT_EQ(at, row.TopLeft());
  // The label is in the picture: some pixels are not the window's colour.
  CImage picture;
  ASSERT_TRUE(picture.Create(row.Width(), row.Height(), 32));
  HDC dc = picture.GetDC();
  ::ImageList_Draw(drag->m_hImageList, 0, dc, 0, 0, ILD_NORMAL);
  picture.ReleaseDC();
  int inked = 0;
  for (int y = 0; y < row.Height(); ++y)
    for (int x = 0; x < row.Width(); ++x)
      if (picture.GetPixel(x, y) != ::GetSysColor(COLOR_WINDOW)) ++inked;
  EXPECT_GT(inked, 0);
  delete drag;
  EXPECT_EQ(list.CreateDragImage(7, &at), nullptr);
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemText(0, 0), L"b.mp4");
}

TEST_F(ControlsFixture, RangesAndPositionsOfSlidersSpinButtonsAndProgressBars) {
  CSliderCtrl slider;
  CSpinButtonCtrl spin;
  CProgressCtrl progress;
  ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ, CRect(0, 0, 200, 30), &host, 11));
  ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE, CRect(0, 40, 20, 60), &host, 12));
  ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(0, 70, 200, 90), &host, 13));
  slider.SetRange(-50, 50);
  struct Case {
    int set;
    int got;
  } sliderCases[] = {{10, 10}, {80, 50}, {-90, -50}};
  for (const Case& c : sliderCases) {
    slider.SetPos(c.set);
    EXPECT_EQ(slider.GetPos(), c.got) << c.set;
  }
  int lo = 0, hi = 0;
  slider.GetRange(lo, hi);
  EXPECT_EQ(lo, -50);
  EXPECT_EQ(hi, 50);

  spin.SetRange32(0, 2000);
  spin.SetPos32(1500);
  EXPECT_EQ(spin.GetPos32(), 1500);
  spin.GetRange32(lo, hi);
  EXPECT_EQ(hi, 2000);

  progress.SetRange32(0, 10);
  progress.SetStep(3);
  progress.SetPos(2);
  progress.StepIt();
  EXPECT_EQ(progress.GetPos(), 5);
  progress.GetRange(lo, hi);
  EXPECT_EQ(hi, 10);
}

TEST_F(ControlsFixture, AnImageListCutsABitmapIntoImages) {
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32, 0, 4));
  CBitmap well;
  ASSERT_TRUE(well.Attach(::CreateBitmap(48, 16, 1, 32, nullptr)));
  EXPECT_EQ(images.Add(&well, static_cast<CBitmap*>(nullptr)), 0);
  EXPECT_EQ(images.GetImageCount(), 3);
  EXPECT_TRUE(images.Remove(1));
  EXPECT_EQ(images.GetImageCount(), 2);
  HIMAGELIST handle = images.Detach();
  EXPECT_EQ(images.GetSafeHandle(), nullptr);
  ImageList_Destroy(handle);
}

TEST_F(ControlsFixture, TheMaskedEditTakesOnlyWhatItsMaskAllows) {
  CMFCMaskedEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 120, 20), &host, 14));
  edit.EnableMask(L"DD DD DDD", L"__:__.___", L'0', L"0123456789");
  CString full;
  edit.CWnd::GetWindowText(full);
  EXPECT_EQ(full, L"00:00.000");

  struct Case {
    const wchar_t* keys;  // '\b' is a backspace
    const wchar_t* full;
    const wchar_t* masked;
  } cases[] = {
      {L"0130", L"01:30.000", L"0130000"},      // separators are stepped over
      {L"12x3", L"12:30.000", L"1230000"},      // a letter is refused
      {L"12345678", L"12:34.567", L"1234567"},  // past the end nothing more is taken
      {L"123\b\b9", L"19:00.000", L"1900000"},  // backspace empties the positions before the caret
  };
  for (const Case& c : cases) {
    edit.SetWindowText(L"00:00.000");
    edit.SetSel(0, 0);
    for (const wchar_t* k = c.keys; *k; ++k) edit.SendMessage(WM_CHAR, static_cast<WPARAM>(*k), 1);
    edit.CWnd::GetWindowText(full);
    EXPECT_EQ(full, c.full) << c.keys;
    CString masked;
    edit.GetWindowText(masked);
    EXPECT_EQ(masked, c.masked) << c.keys;
  }

  // Whole texts must fit the mask; with masked characters only, the input
  // positions are filled in order.
  edit.SetWindowText(L"12:34.567");
  edit.SetWindowText(L"12-34.567");
  edit.SetWindowText(L"1:2");
  edit.CWnd::GetWindowText(full);
  EXPECT_EQ(full, L"12:34.567");
  edit.EnableSetMaskedCharsOnly(TRUE);
  edit.SetWindowText(L"4521");
  edit.EnableGetMaskedCharsOnly(FALSE);
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, L"45:21.000");
}

}  // namespace
