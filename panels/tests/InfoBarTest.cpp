// The information bar along the bottom of a frame: lines set, changed and
// removed by label (exact, case-sensitive), a value of spaces removing its
// line, heights of 0, 21 and 55 pixels at 100% and twice that at 200%, a
// label column of at least 100 pixels widened by a wide label, each value's
// tool tip following its text, white text drawn in the label and value
// places, and a press on the bar asking the main window to be dragged.
#include <gtest/gtest.h>

#include "panels/PlayerInfoBar.h"
#include "panels/tests/BarTestSupport.h"

namespace {

using namespace qmv::panels_test;

struct InfoBarInFrame {
  StandInOwner owner;
  RecordingFrame* frame = new RecordingFrame;
  CWnd* view = new CWnd;
  CPlayerInfoBar info{&owner};

  InfoBarInFrame(int dpi, bool modern) {
    owner.dpi = dpi;
    owner.options.modernTheme = modern;
    owner.frame = frame;
    if (modern && !ThemePaletteActive) ApplyPalette(0, 2);
    MakeFrameWithView(frame, view, dpi);
    EXPECT_TRUE(info.Create(frame));
    frame->RecalcLayout();
    Pump();
  }
  ~InfoBarInFrame() {
    info.DestroyWindow();
    frame->DestroyWindow();
    delete view;
  }
  int Height() { return info.CalcFixedLayout(TRUE, TRUE).cy; }
};

TEST(InfoBarTest, LinesAreSetChangedAndRemovedByTheirExactLabel) {
  InfoBarInFrame f(96, false);
  EXPECT_EQ(f.Height(), 0) << "an empty bar takes no room";
  EXPECT_TRUE(f.info.SetLine(L"Title", L"  Night Train  "));
  CString value;
  f.info.GetLine(L"Title", value);
  EXPECT_EQ(value, L"Night Train") << "white space at either end goes";
  EXPECT_EQ(f.Height(), 21);

  // The same value again: nothing changes; a new one changes text and tip.
  EXPECT_FALSE(f.info.SetLine(L"Title", L"Night Train"));
  EXPECT_EQ(f.info.ToolTipText(0), L"Night Train");
  EXPECT_FALSE(f.info.SetLine(L"Title", L"Day Train"));
  f.info.GetLine(L"Title", value);
  EXPECT_EQ(value, L"Day Train");
  EXPECT_EQ(f.info.ToolTipText(0), L"Day Train");

  // Labels are told apart by case.
  EXPECT_TRUE(f.info.SetLine(L"title", L"lower"));
  EXPECT_TRUE(f.info.SetLine(L"Author", L"Someone"));
  EXPECT_EQ(f.info.LineCount(), 3);
  EXPECT_EQ(f.Height(), 55);

  // A value of spaces removes the line; a label not there gives nothing.
  EXPECT_TRUE(f.info.SetLine(L"title", L"   "));
  EXPECT_FALSE(f.info.SetLine(L"Missing", L" "));
  EXPECT_FALSE(f.info.RemoveLine(L"Missing"));
  f.info.GetLine(L"Missing", value);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(f.info.LineCount(), 2);
  f.info.GetLine(L"Author", value);
  EXPECT_EQ(value, L"Someone");
  EXPECT_EQ(f.info.ToolTipText(1), L"Someone") << "the tips follow their lines";

  f.info.RemoveAllLines();
  EXPECT_EQ(f.info.LineCount(), 0);
  EXPECT_EQ(f.Height(), 0);
}

TEST(InfoBarTest, TheLabelColumnIsAtLeastAHundredPixelsAndAsWideAsTheWidestLabel) {
  InfoBarInFrame f(96, false);
  f.info.SetLine(L"Title", L"a");
  f.info.SetLine(L"Rate", L"b");
  const int gap = 10;
  EXPECT_EQ(f.info.LabelRect(0), CRect(1, 2, 1 + 100 - gap, 2 + 17));
  EXPECT_EQ(f.info.ValueRect(1).left, 100 + gap);
  EXPECT_EQ(f.info.ValueRect(1).top, 2 + 17);
  f.info.SetLine(L"A label much wider than a hundred pixels", L"c");
  const int column = f.info.ValueRect(0).left - gap;
  EXPECT_GT(column, 100);
  EXPECT_EQ(f.info.ValueRect(2).left, column + gap) << "every line takes the wider column";
  EXPECT_EQ(f.info.LabelRect(0).Width(), column - gap);
}

TEST(InfoBarTest, LinesAreDrawnAtBothDpisAndAPressDragsTheWindow) {
  for (int dpi : {96, 192}) {
    for (bool modern : {false, true}) {
      SCOPED_TRACE(testing::Message() << dpi << (modern ? " modern" : " classic"));
      InfoBarInFrame f(dpi, modern);
      f.info.SetLine(L"Title",
                     L"Night Train to Lisbon, the long version of the title that does not fit at all, not even "
                     L"in a window twice as wide as this one, however small its letters are drawn");
      f.info.SetLine(L"Author", L"Someone");
      f.info.SetLine(L"Bitrate", L"320 kb/s");
      f.frame->RecalcLayout();
      EXPECT_EQ(f.Height(), 3 * MulDiv(17, dpi, 96) + 2 * MulDiv(2, dpi, 96));
      Pump();
      auto picture = qmv::platform::user::CaptureWindow(f.frame->GetSafeHwnd(), true);
      ASSERT_TRUE(picture);
      CRect bar;
      f.info.GetWindowRect(&bar);
      f.frame->ScreenToClient(&bar);
      for (int line = 0; line < 3; ++line) {
        EXPECT_TRUE(HasInkNear(*picture, f.info.LabelRect(line) + bar.TopLeft(), RGB(0xFF, 0xFF, 0xFF), 60)) << line;
        // Values start at their left edge, each with its own text.
        CRect start = f.info.ValueRect(line);
        start.right = start.left + MulDiv(12, dpi, 96);
        EXPECT_TRUE(HasInkNear(*picture, start + bar.TopLeft(), RGB(0xFF, 0xFF, 0xFF), 60)) << line;
      }
      // The long title fills its value to the right end; the short ones do not.
      CRect end0 = f.info.ValueRect(0), end1 = f.info.ValueRect(1);
      end0.left = end0.right - MulDiv(30, dpi, 96);
      end1.left = end1.right - MulDiv(30, dpi, 96);
      EXPECT_TRUE(HasInkNear(*picture, end0 + bar.TopLeft(), RGB(0xFF, 0xFF, 0xFF), 60));
      EXPECT_FALSE(HasInkNear(*picture, end1 + bar.TopLeft(), RGB(0xFF, 0xFF, 0xFF), 60));
      SavePng(*picture, "infobar-" + std::to_string(dpi) + (modern ? "-modern" : "-classic") + ".png");

      const CRect value = f.info.ValueRect(2);
      f.info.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(value.left - 3, value.bottom + 1));
      MSG msg;
      ASSERT_TRUE(::PeekMessageW(&msg, f.frame->GetSafeHwnd(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
      EXPECT_EQ(msg.wParam, static_cast<WPARAM>(HTCAPTION));
    }
  }
}

}  // namespace
