// Image lists: strips cut into images, masks from a colour or a bitmap,
// alpha, the drawing styles, icons in and out, and bad handles.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/user/WindowCapture.h"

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

// What the screen shows at a point while an image is dragged: the colour of
// the topmost window's pixel there, or 0 when the point is over a window
// without the image (the window the drag is locked to paints grey).
std::uint32_t ShownAt(POINT screen) {
  HWND top = WindowFromPoint(screen);
  if (!top) return 0;
  RECT window{};
  GetWindowRect(top, &window);
  auto pixels = qmv::platform::user::CaptureWindow(top);
  if (!pixels) return 0;
  return pixels->Row(screen.y - window.top)[screen.x - window.left] & 0xFFFFFF;
}

// An image is dragged over a window: shown with its hot spot at the point
// given in the window's coordinates, moved, hidden and shown, left and ended;
// its masked-out part shows what is under it. Without a drag nothing moves.
TEST(ImageList, ADraggedImageFollowsThePointInTheLockedWindow) {
  EXPECT_FALSE(ImageList_DragEnter(nullptr, 0, 0));
  EXPECT_FALSE(ImageList_DragMove(1, 1));
  EXPECT_FALSE(ImageList_DragShowNolock(TRUE));
  EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);

  // Image 1: red on its left half, magenta (the mask colour) on its right.
  HIMAGELIST list = ImageList_Create(16, 8, ILC_COLOR24 | ILC_MASK, 2, 1);
  HBITMAP strip = Bitmap(32, 8, [](int x, int) { return x < 16 ? kBlue : x < 24 ? kRed : kMagenta; });
  ASSERT_EQ(ImageList_AddMasked(list, strip, kMagenta), 0);
  EXPECT_FALSE(ImageList_BeginDrag(list, 2, 0, 0)) << "no such image";
  ASSERT_TRUE(ImageList_BeginDrag(list, 1, 3, 2));
  POINT at{}, hotspot{};
  HIMAGELIST dragged = ImageList_GetDragImage(&at, &hotspot);
  ASSERT_NE(dragged, nullptr);
  EXPECT_NE(dragged, list) << "a copy of its own";
  EXPECT_EQ(ImageList_GetImageCount(dragged), 1);
  EXPECT_EQ(hotspot.x, 3);
  EXPECT_EQ(hotspot.y, 2);
  ImageList_Destroy(list);  // the drag keeps its copy

  HWND lock = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 50, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(lock, nullptr);
  ASSERT_TRUE(ImageList_DragEnter(lock, 20, 10));
  // The image's top-left corner is at the window's (17, 8): red from there
  // for 8 pixels, then what the window shows.
  EXPECT_EQ(ShownAt({117, 58}), kRed);
  EXPECT_EQ(ShownAt({124, 65}), kRed);
  EXPECT_NE(ShownAt({125, 60}), kRed) << "masked out";
  EXPECT_NE(ShownAt({116, 58}), kRed);
  ASSERT_TRUE(ImageList_GetDragImage(&at, nullptr));
  EXPECT_EQ(at.x, 20);
  EXPECT_EQ(at.y, 10);

  ASSERT_TRUE(ImageList_DragMove(60, 30));
  EXPECT_NE(ShownAt({117, 58}), kRed) << "moved away";
  EXPECT_EQ(ShownAt({157, 78}), kRed);
  ASSERT_TRUE(ImageList_DragShowNolock(FALSE));
  EXPECT_NE(ShownAt({157, 78}), kRed) << "hidden";
  ASSERT_TRUE(ImageList_DragShowNolock(TRUE));
  EXPECT_EQ(ShownAt({157, 78}), kRed);
  EXPECT_TRUE(ImageList_DragLeave(lock));
  EXPECT_NE(ShownAt({157, 78}), kRed) << "left";

  // Over the desktop the point is a screen point.
  ASSERT_TRUE(ImageList_DragEnter(nullptr, 400, 300));
  EXPECT_EQ(ShownAt({397, 298}), kRed);
  ImageList_EndDrag();
  EXPECT_NE(ShownAt({397, 298}), kRed) << "ended";
  EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
  EXPECT_FALSE(ImageList_DragMove(1, 1));
  DestroyWindow(lock);
  DeleteObject(strip);
}

}  // namespace
