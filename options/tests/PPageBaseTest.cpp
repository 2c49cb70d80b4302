// The options pages' base: the themed form themes the page's controls, and
// image buttons get their images from the program's bitmaps, kept by the page
// (with themed drawing a normal and a disabled image).
#include <gtest/gtest.h>

#include <string>

#include "options/PPageBase.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class PPageBaseTest : public ThemeTest {};

std::string WrapperOf(CWnd& page, int id) {
  CWnd* wrapper = CWnd::FromHandlePermanent(::GetDlgItem(page.m_hWnd, id));
  return wrapper ? wrapper->GetRuntimeClass()->m_lpszClassName : "";
}

HIMAGELIST ButtonImages(CWnd& page, int id) {
  BUTTON_IMAGELIST list{};
  page.SendDlgItemMessage(id, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  return list.himl;
}

// The colour at the middle of an image of the list, drawn on white.
COLORREF MiddleOf(HIMAGELIST images, int index) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 16, 16};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ImageList_Draw(images, index, dc, 0, 0, ILD_NORMAL);
  const COLORREF color = GetPixel(dc, 8, 8);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return color;
}

struct Sheet {
  CQMVThemePPageBase page{31001, 0};
  CPropertySheet sheet{L"Options"};
  Sheet() {
    sheet.AddPage(&page);
    sheet.Create();
  }
  ~Sheet() { sheet.DestroyWindow(); }
};

TEST_F(PPageBaseTest, TheThemedPageThemesItsControls) {
  ApplyPalette(0, 2);
  Sheet s;
  ASSERT_NE(s.page.m_hWnd, nullptr);
  EXPECT_EQ(WrapperOf(s.page, 31003), "CQMVThemeRadioOrCheck");
  EXPECT_EQ(WrapperOf(s.page, 31004), "CQMVThemeStatic");
}

TEST_F(PPageBaseTest, ImageButtonsGetTheirImagesOncePerImage) {
  struct Case {
    const char* what;
    int mode, style;  // palette
    int images;       // in the button's list
  } cases[] = {
      {"themed drawing on", 0, 2, 2},
      {"themed drawing off", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyPalette(c.mode, c.style);
    Sheet s;
    const ButtonImageDescriptor image{31010, 0, 0};
    s.page.SetButtonIcon(31002, image, 2);
    HIMAGELIST list = ButtonImages(s.page, 31002);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), c.images);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    // The bitmap's blue square; the disabled image is grey.
    const COLORREF normal = MiddleOf(list, 0);
    EXPECT_GT(GetBValue(normal), GetRValue(normal) + 0x40) << std::hex << normal;
    if (c.images == 2) {
      const COLORREF disabled = MiddleOf(list, 1);
      EXPECT_EQ(GetRValue(disabled), GetBValue(disabled)) << std::hex << disabled;
      EXPECT_EQ(GetGValue(disabled), GetBValue(disabled)) << std::hex << disabled;
    }
    // The same image again is the same list, kept by the page.
    s.page.SetButtonIcon(31002, image, 2);
    EXPECT_EQ(ButtonImages(s.page, 31002), list);
    EXPECT_EQ(s.page.m_buttonIcons.size(), 1u);
    // An image that cannot be had leaves the button as it was.
    s.page.SetButtonIcon(31002, ButtonImageDescriptor{4711, 0, 0}, 2);
    s.page.SetButtonIcon(31002, ButtonImageDescriptor{31010, 24, 0}, 2);
    EXPECT_EQ(ButtonImages(s.page, 31002), list);
    EXPECT_EQ(s.page.m_buttonIcons.size(), 1u);
    if (auto picture = qmv::platform::user::CaptureWindow(s.sheet.GetSafeHwnd()))
      SavePng(*picture, std::string("options-page-") + (c.images == 2 ? "themed" : "plain") + ".png");
  }
}

TEST_F(PPageBaseTest, SvgImagesAreDrawnAtTheDescriptorsSize) {
  struct Case {
    int height;       // 16 at 100 %, 32 at 200 %
    int mode, style;  // palette
  } cases[] = {{16, 0, 2}, {32, 0, 2}, {32, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    ApplyPalette(c.mode, c.style);
    Sheet s;
    s.page.SetButtonIcon(31002, ButtonImageDescriptor{31011, c.height, 0}, 2);
    HIMAGELIST list = ButtonImages(s.page, 31002);
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, c.height);
    EXPECT_EQ(cy, c.height);
    // The picture's blue (2040E0) in the middle.
    const COLORREF normal = MiddleOf(list, 0);
    EXPECT_GT(GetBValue(normal), GetRValue(normal) + 0x40) << std::hex << normal;
  }
}

}  // namespace
