// The Logo page: the built-in logo chosen by the stored id (the theme's when
// none is stored), the spin wrapping round the list, an outside file stored
// even when it does not load, and the main window told only of a change.
#include <gtest/gtest.h>

#include <vector>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageLogo.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeSettings.h"

namespace {

using namespace qmv::options_test;

class PPageLogoTest : public PageTest<CPPageLogo> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    GetOptionsFrameHooks().updateControlState = [this](int code) { codes.push_back(code); };
  }
  void Spin(int delta) {
    NMUPDOWN step{};
    step.hdr.hwndFrom = ::GetDlgItem(page.m_hWnd, IDC_LOGO_SPIN);
    step.hdr.idFrom = IDC_LOGO_SPIN;
    step.hdr.code = UDN_DELTAPOS;
    step.iDelta = delta;
    page.SendMessage(WM_NOTIFY, IDC_LOGO_SPIN, reinterpret_cast<LPARAM>(&step));
  }
  std::vector<int> codes;
};

TEST_F(PPageLogoTest, TheStoredLogoIsChosenAndTheSpinWraps) {
  settings().LogoID2 = 4711;  // not in the list: no picture
  Open();
  EXPECT_EQ(page.CurrentLogoId(), 206u);
  EXPECT_EQ(Text(page, IDC_LOGO_AUTHOR), L"");
  EXPECT_TRUE(Checked(page, IDC_LOGO_INTERNAL));
  Spin(1);  // back past the first: the last
  EXPECT_EQ(page.CurrentLogoId(), 24050u);
  Spin(-1);  // on past the last: the first
  EXPECT_EQ(page.CurrentLogoId(), 206u);
  Spin(-1);
  EXPECT_EQ(page.CurrentLogoId(), 207u);
  EXPECT_EQ(Text(page, IDC_LOGO_AUTHOR), L"Author unknown. Contact us if you made this logo!");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().LogoID2, 207);
  EXPECT_EQ(codes, std::vector<int>{1});
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(codes, std::vector<int>{1});
  EXPECT_EQ(Reloaded()->LogoID2, 207);
}

TEST_F(PPageLogoTest, WithoutAStoredIdTheThemesLogoIsChosen) {
  settings().LogoID2 = -1;
  Open();
  EXPECT_EQ(page.CurrentLogoId(), IsThemedDrawingOn() ? 24050u : 209u);
}

TEST_F(PPageLogoTest, AnOutsideFileIsStoredEvenWhenItDoesNotLoad) {
  settings().LogoExt = false;
  Open();
  SetText(page, IDC_LOGO_FILE, L"/nonexistent/logo.png");
  Click(page, IDC_LOGO_EXTERNAL);
  EXPECT_TRUE(page.m_logo.IsNull());
  Press(sheet, PSBTN_OK);
  EXPECT_TRUE(settings().LogoExt);
  EXPECT_EQ(settings().LogoFile, CString(L"/nonexistent/logo.png"));
  EXPECT_EQ(codes, std::vector<int>{1});
}

TEST_F(PPageLogoTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageLogo>(); }, "logo");
}

}  // namespace
