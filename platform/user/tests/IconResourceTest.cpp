// Icons, cursors and bitmaps from compiled resources and the system's own set:
// the image chosen for a size, scaling, hotspots, sharing, and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/gdi/imagecodecs.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/tests/menu_resource.h"
#include "platform/user/winuser.h"

namespace {

using qmv::gdi_test::DibCanvas;

// The module of the running program, which the IDI_, IDC_ and IDB_ resources below are loaded
// from.
HINSTANCE Self() { return GetModuleHandleW(nullptr); }

// Gives -1 by -1 when the handle is no longer an icon, which a test below uses to show that one
// was destroyed.
SIZE IconSize(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return SIZE{-1, -1};
  BITMAP bm{};
  // A monochrome icon has no colour bitmap. Its mask then holds two halves one above the other, so
  // only the width can be relied on for both kinds.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  // GetIconInfo makes new bitmaps for the caller, who has to delete them or they leak with each
  // call.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return SIZE{bm.bmWidth, bm.bmHeight};
}

POINT Hotspot(HICON icon) {
  ICONINFO info{};
  EXPECT_TRUE(GetIconInfo(icon, &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return POINT{static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
}

// The pixels an icon leaves on white.
std::vector<std::uint32_t> Drawn(HICON icon, int size) {
  DibCanvas canvas(size, size, 0xFFFFFF);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
  std::vector<std::uint32_t> out;
  // Row by row from the top, so the pixel at x, y is entry y * size + x and two results of one
  // size can be compared directly.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) out.push_back(canvas.At(x, y));
  return out;
}

std::wstring DataFile(const char* name) {
  std::string path = std::string(QMV_IMAGE_TEST_DATA) + "/" + name;
  // Widens byte by byte, so the path has to be plain ASCII.
  return std::wstring(path.begin(), path.end());
}

// Every system icon and cursor at 32 and 64 pixels in one PNG, to look at.
void WriteSystemImageSheet(const char* dir) {
  const unsigned icons[] = {32512, 32513, 32514, 32515, 32516, 32517, 32518};
  const unsigned cursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                              32644, 32645, 32646, 32648, 32649, 32650, 32651};
  // Cells are 68 pixels: an image of up to 64 with a margin of 2 on each side. The four rows are
  // icons then cursors at 32, and the same at 64, which makes 2 * 68 * 2 = 272 in height.
  DibCanvas canvas(15 * 68, 2 * 68 * 2, 0xF0F0F0);
  int row = 0;
  for (int size : {32, 64}) {
    for (size_t i = 0; i < 7; ++i) {
      HICON icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(icons[i]), IMAGE_ICON, size, size, 0));
      // Given no size and no DI_DEFAULTSIZE, the drawing keeps the size the image was loaded at,
      // so the sheet shows each one unscaled.
      DrawIconEx(canvas.dc, 2 + static_cast<int>(i) * 68, 2 + row * 68, icon, 0, 0, 0, nullptr, DI_NORMAL);
      // Loaded without LR_SHARED, so this copy belongs to the caller and has to be destroyed.
      DestroyIcon(icon);
    }
    ++row;
    for (size_t i = 0; i < 14; ++i) {
      HICON cursor = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(cursors[i]), IMAGE_CURSOR, size, size, 0));
      DrawIconEx(canvas.dc, 2 + static_cast<int>(i) * 68, 2 + row * 68, cursor, 0, 0, 0, nullptr, DI_NORMAL);
      DestroyIcon(cursor);
    }
    ++row;
  }
  qmv::platform::gdi::DecodedImage image;
  image.width = canvas.width;
  image.height = canvas.height;
  // The top byte is set to make each pixel opaque in the PNG, whatever the canvas holds there.
  for (int i = 0; i < canvas.width * canvas.height; ++i) image.pixels.push_back(0xFF000000u | canvas.bits[i]);
  std::vector<std::uint8_t> png;
  EXPECT_TRUE(qmv::platform::gdi::EncodePng(image, png));
  std::ofstream(std::string(dir) + "/system-images.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(IconResources, TheImageForTheSizeIsTheOneTheFileHolds) {
  // The group holds a 16x16 DIB and a 32x32 PNG: each size gives the same
  // pixels as loading that image from the icon file itself.
  for (int size : {16, 32}) {
    SCOPED_TRACE(size);
    HICON fromResource =
        static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(fromResource, nullptr);
    HICON fromFile =
        static_cast<HICON>(LoadImageW(nullptr, DataFile("test.ico").c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(IconSize(fromResource).cx, size);
    auto drawn = Drawn(fromResource, size);
    EXPECT_EQ(drawn, Drawn(fromFile, size));
    // Without this, two icons that both drew nothing would pass the comparison above.
    EXPECT_NE(std::count(drawn.begin(), drawn.end(), 0xFFFFFFu), size * size);  // something was drawn
    DestroyIcon(fromResource);
    DestroyIcon(fromFile);
  }
  // Another size is scaled from the nearest image.
  HICON scaled = static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 24, 24, 0));
  // The group has no image of 24 pixels, so this width shows that scaling took place.
  EXPECT_EQ(IconSize(scaled).cx, 24);
  DestroyIcon(scaled);
  // No size and no LR_DEFAULTSIZE: the image keeps its own size.
  HICON natural = static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 0, 0, 0));
  // Of the group's two images the 32x32 one is expected when no size is asked for.
  EXPECT_EQ(IconSize(natural).cx, 32);
  DestroyIcon(natural);
}

// Shared handles belong to the system, while those from LoadIconWithScaleDown belong to the
// caller; the test destroys one of each and looks at what is left.
TEST(IconResources, SharedIconsAreOneHandleThatDestroyIconLeaves) {
  HICON first = LoadIconW(Self(), MAKEINTRESOURCEW(IDI_TEST));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadIconW(Self(), MAKEINTRESOURCEW(IDI_TEST)), first);
  EXPECT_EQ(IconSize(first).cx, GetSystemMetrics(SM_CXICON));
  // Reports success for a shared icon although the icon stays, which the next two checks show.
  EXPECT_TRUE(DestroyIcon(first));
  EXPECT_EQ(IconSize(first).cx, GetSystemMetrics(SM_CXICON));  // still there
  EXPECT_EQ(LoadIconW(Self(), MAKEINTRESOURCEW(IDI_TEST)), first);

  // LoadIconWithScaleDown gives the caller its own icon, from the larger image.
  HICON own = nullptr;
  ASSERT_EQ(LoadIconWithScaleDown(Self(), MAKEINTRESOURCEW(IDI_TEST), 20, 20, &own), S_OK);
  EXPECT_EQ(IconSize(own).cx, 20);
  // For 20 pixels the nearest image is 16x16, 4 away against 12 for the 32x32 one.
  // LoadIconWithScaleDown prefers to shrink the larger, so the pixels must differ although the
  // sizes agree.
  HICON nearest = static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(IDI_TEST), IMAGE_ICON, 20, 20, 0));
  EXPECT_NE(Drawn(own, 20), Drawn(nearest, 20));  // that one came from the 16x16 image
  EXPECT_TRUE(DestroyIcon(own));
  // The caller's own icon is really gone: GetIconInfo fails and IconSize gives -1.
  EXPECT_EQ(IconSize(own).cx, -1);
  DestroyIcon(nearest);

  // No resource has this number. The variable still holds the destroyed handle going in, so the
  // null found afterwards shows that a failing call clears it.
  EXPECT_NE(LoadIconWithScaleDown(Self(), MAKEINTRESOURCEW(4711), 16, 16, &own), S_OK);
  EXPECT_EQ(own, nullptr);
  EXPECT_EQ(LoadIconW(Self(), MAKEINTRESOURCEW(4711)), nullptr);
}

TEST(IconResources, CursorsKeepTheirHotspotThroughScaling) {
  HCURSOR cursor = static_cast<HCURSOR>(LoadImageW(Self(), MAKEINTRESOURCEW(IDC_TEST), IMAGE_CURSOR, 32, 32, 0));
  ASSERT_NE(cursor, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  // This flag is what tells a cursor from an icon in ICONINFO.
  EXPECT_FALSE(info.fIcon);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(Hotspot(cursor).x, 5);
  EXPECT_EQ(Hotspot(cursor).y, 9);
  HCURSOR large = static_cast<HCURSOR>(LoadImageW(Self(), MAKEINTRESOURCEW(IDC_TEST), IMAGE_CURSOR, 64, 64, 0));
  // The hotspot grows with the image: from 32 to 64 pixels, 5 becomes 10 and 9 becomes 18.
  EXPECT_EQ(Hotspot(large).x, 10);
  EXPECT_EQ(Hotspot(large).y, 18);
  DestroyCursor(cursor);
  DestroyCursor(large);
  // LoadCursorW gives a shared cursor, so it is not destroyed here.
  EXPECT_NE(LoadCursorW(Self(), MAKEINTRESOURCEW(IDC_TEST)), nullptr);
}

TEST(IconResources, BitmapResourceGivesTheFilesPixels) {
  HBITMAP fromResource =
      static_cast<HBITMAP>(LoadImageW(Self(), MAKEINTRESOURCEW(IDB_TEST), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(fromResource, nullptr);
  HBITMAP fromFile = static_cast<HBITMAP>(
      LoadImageW(nullptr, DataFile("test.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(fromFile, nullptr);
  DIBSECTION a{}, b{};
  // The full DIBSECTION size comes back only for a DIB section; a plain bitmap would fill in just
  // the smaller BITMAP. The check therefore also shows that the bits can be read from memory.
  ASSERT_EQ(GetObjectW(fromResource, sizeof a, &a), static_cast<int>(sizeof a));
  ASSERT_EQ(GetObjectW(fromFile, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(a.dsBm.bmWidth, 3);
  EXPECT_EQ(a.dsBm.bmHeight, 2);
  // The sizes must agree before the comparison below, which reads that many bytes from both.
  ASSERT_EQ(a.dsBmih.biSizeImage, b.dsBmih.biSizeImage);
  EXPECT_EQ(0, std::memcmp(a.dsBm.bmBits, b.dsBm.bmBits, a.dsBmih.biSizeImage));
  DeleteObject(fromResource);
  DeleteObject(fromFile);
  EXPECT_EQ(LoadImageW(Self(), MAKEINTRESOURCEW(4711), IMAGE_BITMAP, 0, 0, 0), nullptr);
}

// The system icons: each loads, shared, and shows its colour where expected.
TEST(SystemImages, IconsAreDrawnInTheirColours) {
  struct Case {
    LPCWSTR id;
    int x, y;           // on the 32x32 grid
    std::uint32_t rgb;  // what is there
  } cases[] = {
      {IDI_ERROR, 16, 4, 0xD93025},       {IDI_ERROR, 16, 16, 0xFFFFFF},  // the cross
      {IDI_INFORMATION, 16, 4, 0x1E6FD9}, {IDI_INFORMATION, 16, 19, 0xFFFFFF}, {IDI_QUESTION, 6, 16, 0x1E6FD9},
      {IDI_WARNING, 16, 26, 0xF2B01E},    {IDI_WARNING, 16, 15, 0x000000},     {IDI_APPLICATION, 16, 8, 0x2B6CC4},
      {IDI_SHIELD, 10, 10, 0x2B6CC4},     {IDI_WINLOGO, 16, 20, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(c.id));
    HICON icon = LoadIconW(nullptr, c.id);
    ASSERT_NE(icon, nullptr);
    // A second load gives the same handle, so the icon is shared and the loop does not destroy it.
    EXPECT_EQ(LoadIconW(nullptr, c.id), icon);
    // The grey is none of the colours expected in the table, so a pixel left undrawn cannot pass
    // for a drawn one.
    DibCanvas canvas(32, 32, 0x808080);
    DrawIconEx(canvas.dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(canvas.At(c.x, c.y), c.rgb) << c.x << "," << c.y;
    EXPECT_EQ(canvas.At(0, 31), 0x808080u);  // corners stay transparent
  }
  HICON large = nullptr;
  ASSERT_EQ(LoadIconWithScaleDown(nullptr, IDI_INFORMATION, 64, 64, &large), S_OK);
  EXPECT_EQ(IconSize(large).cx, 64);
  DestroyIcon(large);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(30000)), nullptr);
  // QMV_LOOK_DIR: where to write all of them to look at.
  if (const char* dir = std::getenv("QMV_LOOK_DIR")) WriteSystemImageSheet(dir);
}

TEST(SystemImages, CursorsLoadWithTheirHotspots) {
  struct Case {
    LPCWSTR id;
    LONG hotX, hotY;  // at 32x32
  } cases[] = {
      {IDC_ARROW, 1, 1},       {IDC_IBEAM, 16, 16},    {IDC_WAIT, 16, 16},     {IDC_CROSS, 16, 16},
      {IDC_UPARROW, 16, 2},    {IDC_SIZENWSE, 16, 16}, {IDC_SIZENESW, 16, 16}, {IDC_SIZEWE, 16, 16},
      {IDC_SIZENS, 16, 16},    {IDC_SIZEALL, 16, 16},  {IDC_NO, 16, 16},       {IDC_HAND, 12, 1},
      {IDC_APPSTARTING, 1, 1}, {IDC_HELP, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(c.id));
    // Loaded as shared, so nothing is destroyed at the end of the loop.
    HCURSOR cursor = static_cast<HCURSOR>(LoadImageW(nullptr, c.id, IMAGE_CURSOR, 32, 32, LR_SHARED));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Hotspot(cursor).x, c.hotX);
    EXPECT_EQ(Hotspot(cursor).y, c.hotY);
    auto drawn = Drawn(cursor, 32);
    // The dark outline.
    auto dark = [](std::uint32_t p) { return (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60; };
    // Counts pixels whose two low colour bytes are both below 0x60. The white ground has 0xFF in
    // each and never counts, so a cursor that drew nothing fails.
    EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), dark), 16);
  }
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
}

}  // namespace
