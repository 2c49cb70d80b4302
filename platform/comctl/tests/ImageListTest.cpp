// Image lists: strips cut into images, masks from a colour or a bitmap,
// alpha, the drawing styles, icons in and out, and bad handles.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/tests/GdiTestSupport.h"

using qmv::gdi_test::DibCanvas;

namespace {

// A 32-bit top-down bitmap filled by `pixel(x, y)` (0xAARRGGBB).
template <typename F>
HBITMAP Bitmap(int w, int h, F pixel) {
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = qmv::gdi_test::TopDownDib(w, h, &bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bits[y * w + x] = pixel(x, y);
  return bitmap;
}

constexpr std::uint32_t kMagenta = 0xFF00FF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

TEST(ImageList, StripsAreCutIntoImagesAndCounted) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  ASSERT_NE(list, nullptr);
  HBITMAP strip = Bitmap(48, 16, [](int x, int) { return x < 16 ? kRed : x < 32 ? kGreen : kBlue; });
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3);
  EXPECT_EQ(ImageList_GetImageCount(list), 6);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  DibCanvas canvas(20, 20, 0x808080);
  ASSERT_TRUE(ImageList_Draw(list, 4, canvas.dc, 2, 2, ILD_NORMAL));
  EXPECT_EQ(canvas.At(10, 10), kGreen);
  EXPECT_EQ(canvas.At(1, 1), 0x808080u);
  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 5);
  EXPECT_FALSE(ImageList_Remove(list, 9));
  EXPECT_TRUE(ImageList_RemoveAll(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_FALSE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), -1);
  DeleteObject(strip);
}

TEST(ImageList, MaskColourShowsTheBackgroundOrTheListsColour) {
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 1, 1);
  // A red square on magenta.
  HBITMAP image = Bitmap(8, 8, [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 6 ? kRed : kMagenta; });
  ASSERT_EQ(ImageList_AddMasked(list, image, RGB(255, 0, 255)), 0);
  struct Case {
    COLORREF background;
    UINT style;
    std::uint32_t corner;
  } cases[] = {
      {CLR_NONE, ILD_NORMAL, kGreen},       // no colour: the canvas shows
      {RGB(0, 0, 255), ILD_NORMAL, kBlue},  // the list's colour fills the mask
      {RGB(0, 0, 255), ILD_TRANSPARENT, kGreen},
  };
  for (const auto& c : cases) {
    ImageList_SetBkColor(list, c.background);
    EXPECT_EQ(ImageList_GetBkColor(list), c.background);
    DibCanvas canvas(8, 8, kGreen);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, c.style));
    EXPECT_EQ(canvas.At(0, 0), c.corner) << c.style;
    EXPECT_EQ(canvas.At(3, 3), kRed) << c.style;
  }
  // The mask itself: black where the image is, white elsewhere.
  DibCanvas mask(8, 8, kGreen);
  ASSERT_TRUE(ImageList_Draw(list, 0, mask.dc, 0, 0, ILD_MASK));
  EXPECT_EQ(mask.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(mask.At(3, 3), 0x000000u);
  ImageList_Destroy(list);
  DeleteObject(image);
}

TEST(ImageList, AlphaBlendsAndSelectionTints) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32, 1, 1);
  HBITMAP image = Bitmap(4, 4, [](int x, int) { return x < 2 ? 0x80FF0000u : 0xFF0000FFu; });
  ASSERT_EQ(ImageList_Add(list, image, nullptr), 0);
  DibCanvas canvas(4, 4, 0xFFFFFF);
  ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_TRANSPARENT));
  std::uint32_t half = canvas.At(0, 0);
  EXPECT_EQ(half >> 16, 0xFFu);
  EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 127, 2);  // red at half strength over white
  EXPECT_EQ(canvas.At(3, 0), kBlue);
  // ILD_BLEND50 mixes the image half and half with the highlight colour.
  DibCanvas tinted(4, 4, 0xFFFFFF);
  ASSERT_TRUE(ImageList_DrawEx(list, 0, tinted.dc, 0, 0, 0, 0, CLR_NONE, RGB(255, 255, 0), ILD_BLEND50));
  EXPECT_EQ(tinted.At(3, 0), 0x7F7F7Fu);  // blue with yellow
  ImageList_Destroy(list);
  DeleteObject(image);
}

TEST(ImageList, IconsGoInAndComeOutWithTheirPixels) {
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP image = Bitmap(8, 8, [](int x, int) { return x < 4 ? 0xFF00FF00u : 0x00000000u; });
  ASSERT_EQ(ImageList_Add(list, image, nullptr), 0);
  HICON icon = ImageList_GetIcon(list, 0, ILD_NORMAL);
  ASSERT_NE(icon, nullptr);
  HIMAGELIST other = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 1, 1);
  EXPECT_EQ(ImageList_AddIcon(other, icon), 0);
  EXPECT_EQ(ImageList_ReplaceIcon(other, 0, icon), 0);
  EXPECT_EQ(ImageList_ReplaceIcon(other, 5, icon), -1);
  DibCanvas canvas(8, 8, kBlue);
  ASSERT_TRUE(ImageList_Draw(other, 0, canvas.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(canvas.At(1, 4), kGreen);
  EXPECT_EQ(canvas.At(6, 4), kBlue);
  // A new size empties the list.
  EXPECT_TRUE(ImageList_SetIconSize(other, 16, 16));
  EXPECT_EQ(ImageList_GetImageCount(other), 0);
  DestroyIcon(icon);
  ImageList_Destroy(list);
  ImageList_Destroy(other);
  DeleteObject(image);
}

}  // namespace
