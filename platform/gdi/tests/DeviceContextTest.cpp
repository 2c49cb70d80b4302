/*
 * Checks what device contexts hold and how they map and store what is drawn: origins, clips,
 * layouts, saved states and world transforms on one side, the memory format of DIB sections on the
 * other. The surface tests draw through a DC and read the Surface directly, so a wrong offset
 * cannot cancel itself out; the DIB tests likewise compare raw bits with what GetPixel answers.
 * Selection governs the clean-up: an object held by a DC cannot be deleted, so a DC is deleted,
 * restored or given its old object first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/gdi/surface.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/gdi/userdraw.h"

namespace {

using qmv::gdi_test::DibCanvas;
using qmv::gdi_test::Rows;
using namespace qmv::platform::gdi;

// Reads the surface without a DC, so no origin or clip affects the picture. The alpha byte is
// masked off because `ink` is a plain 0xRRGGBB value.
std::string SurfacePicture(const Surface& s, std::uint32_t ink) {
  std::string out;
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) out += (s.Pixel(x, y) & 0xFFFFFF) == ink ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(SurfaceDcTest, OriginVisibleRegionAndClipRegionCombine) {
  auto surface = Surface::Create(8, 6);
  ASSERT_TRUE(surface);
  // A child window at (2, 1) on the surface, 5 x 4, with a sibling covering (5, 1)-(8, 3).
  HRGN visible = CreateRectRgn(2, 1, 7, 5);
  HRGN sibling = CreateRectRgn(5, 1, 8, 3);
  // What stays visible is columns 2 to 4 on surface rows 1 and 2, and columns 2 to 6 on rows 3 and
  // 4.
  CombineRgn(visible, visible, sibling, RGN_DIFF);
  HDC dc = CreateSurfaceDC(surface, POINT{2, 1}, visible);
  ASSERT_NE(dc, nullptr);
  DeleteObject(visible);  // the DC keeps its own copy
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_DC));

  // The application's clip is relative to the DC origin: exclude device (0,0)-(1,4).
  EXPECT_EQ(ExcludeClipRect(dc, 0, 0, 1, 4), COMPLEXREGION);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Far larger than the DC on all sides, so the clips alone shape the fill. The excluded device
  // column 0 is surface column 2, which leaves columns 3 and 4 on the upper two rows and 3 to 6 on
  // the lower two.
  RECT all{-10, -10, 100, 100};
  FillRect(dc, &all, red);
  EXPECT_EQ(SurfacePicture(*surface, 0xFF0000), Rows({
                                                    "........",
                                                    "...##...",
                                                    "...##...",
                                                    "...####.",
                                                    "...####.",
                                                    "........",
                                                }));
  RECT box;
  // The drawn area spans (3,1)-(7,5) on the surface; less the origin (2, 1) that is (1,0)-(5,4) in
  // the DC's own coordinates.
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 5);
  EXPECT_EQ(box.bottom, 4);

  // The window moves and its sibling goes away: the clip region follows the origin.
  ASSERT_TRUE(SetSurfaceDCOrigin(dc, POINT{0, 0}));
  // The visible region is in surface coordinates and so has to be given anew when the origin
  // moves. The application's clip is kept relative to the DC: device column 0 is still left out,
  // now at surface column 0.
  HRGN whole = CreateRectRgn(0, 0, 5, 4);
  ASSERT_TRUE(SetSurfaceDCVisibleRegion(dc, whole));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &all, blue);
  EXPECT_EQ(SurfacePicture(*surface, 0x0000FF), Rows({
                                                    ".####...",
                                                    ".####...",
                                                    ".####...",
                                                    ".####...",
                                                    "........",
                                                    "........",
                                                }));
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn returns 1 when the application has set a clip and 0 when there is none. It leaves
  // the visible region out, so its box need not match GetClipBox, whose left edge was 1.
  EXPECT_EQ(GetClipRgn(dc, clip), 1);
  RECT clipBox;
  GetRgnBox(clip, &clipBox);
  EXPECT_EQ(clipBox.left, 0);  // the application's region as it was set, in device units
  EXPECT_TRUE(SelectClipRgn(dc, nullptr) != ERROR);
  EXPECT_EQ(GetClipRgn(dc, clip), 0);
  // Other DCs are not surface DCs.
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(SetSurfaceDCOrigin(memory, POINT{1, 1}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetDCSurface(dc), surface);
  // None of these is held by the DC: the regions were copied and the brushes were passed straight
  // to FillRect, so each can be deleted while the DC still exists.
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(sibling), static_cast<HGDIOBJ>(whole), static_cast<HGDIOBJ>(clip),
                    static_cast<HGDIOBJ>(red), static_cast<HGDIOBJ>(blue)}) {
    EXPECT_TRUE(DeleteObject(o));
  }
  DeleteDC(memory);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(SurfaceDcTest, RightToLeftLayoutMirrorsAboutTheDeviceWidth) {
  auto surface = Surface::Create(10, 1);
  HDC dc = CreateSurfaceDC(surface, POINT{2, 0}, nullptr);
  // Without this the device width would be the 8 pixels right of the origin, and logical 0-1 would
  // mirror to surface columns 8 and 9 instead of 6 and 7.
  ASSERT_TRUE(SetSurfaceDCSize(dc, SIZE{6, 1}));
  SetLayout(dc, LAYOUT_RTL);
  RECT r{0, 0, 2, 1};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // The surface starts as zeros, which also read as black. Painting the rest of the device area
  // white sets the black rectangle apart; columns 0, 1, 8 and 9 stay 0 because they lie outside
  // the device area.
  RECT background{2, 0, 6, 1};
  FillRect(dc, &background, white);
  // Logical 0-1 are the two rightmost device pixels, 6 and 7 on the surface.
  EXPECT_EQ(SurfacePicture(*surface, 0), Rows({"##....####"}));
  // Reading mirrors as drawing does: logical 0 is surface column 7 and logical 2 is column 5.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 255, 255));
  DeleteDC(dc);
}

TEST(DeviceContextTest, SaveAndRestoreBringBackAttributesObjectsAndClip) {
  DibCanvas canvas(4, 4);
  HDC dc = canvas.dc;
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  SetTextColor(dc, RGB(9, 9, 9));
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  HGDIOBJ before = SelectObject(dc, brush);
  EXPECT_EQ(before, GetStockObject(WHITE_BRUSH));
  SetTextColor(dc, RGB(1, 1, 1));
  SetWindowOrgEx(dc, 5, 5, nullptr);
  // The clip is given in logical units, so with the window origin at (5, 5) it covers the single
  // device pixel (0, 0).
  IntersectClipRect(dc, 5, 5, 6, 6);
  EXPECT_EQ(SaveDC(dc), 2);
  EXPECT_FALSE(DeleteObject(brush));  // still selected
  // A negative level counts back from the newest: with two states saved, -2 returns to the first,
  // taken before the brush, origin and clip changed. Both states leave the stack, so level 1 can
  // no longer be named.
  EXPECT_TRUE(RestoreDC(dc, -2));
  EXPECT_EQ(GetTextColor(dc), RGB(9, 9, 9));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  POINT org;
  GetWindowOrgEx(dc, &org);
  EXPECT_EQ(org.x, 0);
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(dc, r), 0);
  EXPECT_FALSE(RestoreDC(dc, 1));  // that level is gone
  // Succeeds now, since neither the DC nor a saved state holds the brush any more.
  EXPECT_TRUE(DeleteObject(brush));
  DeleteObject(r);
}

TEST(DeviceContextTest, WindowAndViewportOriginsMoveDrawing) {
  DibCanvas canvas(6, 3, 0xFFFFFF);
  // Device = logical - window origin + viewport origin, so logical (1, 0) becomes (1 - 1 + 2, 0 -
  // 0 + 1) = (2, 1).
  SetViewportOrgEx(canvas.dc, 2, 1, nullptr);
  SetWindowOrgEx(canvas.dc, 1, 0, nullptr);
  RECT r{1, 0, 3, 1};  // device (2,1)-(4,2)
  FillRect(canvas.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(canvas.Picture(0), Rows({"......", "..##..", "......"}));
  POINT p{1, 0};
  LPtoDP(canvas.dc, &p, 1);
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 1);
  DPtoLP(canvas.dc, &p, 1);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 0);
}

TEST(DeviceContextTest, GetObjectAnswersForEveryKind) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds{};
  // The buffer size chooses the answer for a DIB section: room for a DIBSECTION gets all of it,
  // room for a BITMAP just that leading part.
  EXPECT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_EQ(ds.dsBm.bmWidth, 5);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);  // 15 bytes rounded up to a DWORD
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  // Worked out from 3 rows of 16 bytes, although the header passed in gave 0.
  EXPECT_EQ(ds.dsBmih.biSizeImage, 48u);
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(dib, sizeof bm, &bm), static_cast<int>(sizeof(BITMAP)));
  // With no buffer the call answers the size needed, which is that of a BITMAP even for a DIB
  // section.
  EXPECT_EQ(GetObjectW(dib, 0, nullptr), static_cast<int>(sizeof(BITMAP)));

  // 17 one-bit pixels need 3 bytes, which round up to 4.
  HBITMAP mono = CreateBitmap(17, 2, 1, 1, nullptr);
  EXPECT_EQ(GetObjectW(mono, sizeof bm, &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmWidthBytes, 4);  // device bitmaps report WORD-aligned rows
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmBits, nullptr);

  LOGBRUSH lb{};
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(1, 2, 3));
  EXPECT_EQ(GetObjectW(hatch, sizeof lb, &lb), static_cast<int>(sizeof(LOGBRUSH)));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_HATCHED));
  EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
  EXPECT_EQ(lb.lbHatch, static_cast<ULONG_PTR>(HS_CROSS));

  LOGPEN lp{};
  HPEN pen = CreatePen(PS_DOT, 1, RGB(4, 5, 6));
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof(LOGPEN)));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
  EXPECT_EQ(lp.lopnWidth.x, 1);
  EXPECT_EQ(lp.lopnColor, RGB(4, 5, 6));
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));

  HRGN region = CreateRectRgn(0, 0, 1, 1);
  // A region has a type but no structure to copy out, so the answer is 0, the same as for a handle
  // that names nothing.
  EXPECT_EQ(GetObjectW(region, sizeof bm, &bm), 0);
  EXPECT_EQ(GetObjectType(region), static_cast<DWORD>(OBJ_REGION));
  EXPECT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(0x5550), sizeof bm, &bm), 0);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(dib), static_cast<HGDIOBJ>(mono), static_cast<HGDIOBJ>(hatch),
                    static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(region)}) {
    EXPECT_TRUE(DeleteObject(o));
  }
}

TEST(DeviceContextTest, DibSectionsKeepTheirRowOrderInMemory) {
  for (int sign : {1, -1}) {
    BITMAPINFO info{};
    // A positive height stores the bottom row first, a negative one the top row. For pixel (1, 0)
    // in rows of 2 that means index 1 * 2 + 1 = 3 or 0 * 2 + 1 = 1.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 2 * sign, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* p = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, dib);
    SetPixel(dc, 1, 0, RGB(0x10, 0x20, 0x30));  // top row, right
    auto* bits = static_cast<std::uint32_t*>(p);
    // Bottom-up: the top row is the second in memory.
    EXPECT_EQ(bits[sign > 0 ? 3 : 1], 0x102030u) << sign;
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x10, 0x20, 0x30));
    DeleteDC(dc);
    DeleteObject(dib);
  }
}

// An 8-bit DIB section holds indices into its own colour table: drawing
// stores the nearest entry, reading gives the entry's colour, and copies to
// and from it go through the table.
TEST(DeviceContextTest, AnEightBitDibSectionDrawsWithItsColourTable) {
  // BITMAPINFO declares a single colour entry, so a longer table needs its own struct with the
  // entries directly behind the header.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[4];
  } info{};
  info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 6, -2, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
  // RGBQUAD runs blue, green, red, reserved, the reverse of RGB(); the third value is therefore
  // red.
  info.colors[0] = RGBQUAD{0, 0, 0, 0};        // black
  info.colors[1] = RGBQUAD{0, 0, 255, 0};      // red
  info.colors[2] = RGBQUAD{0, 200, 0, 0};      // green
  info.colors[3] = RGBQUAD{255, 255, 255, 0};  // white
  void* p = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(dib, sizeof ds, &ds), static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);  // 6 bytes rounded up to a DWORD
  EXPECT_EQ(ds.dsBmih.biClrUsed, 4u);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  auto* bytes = static_cast<std::uint8_t*>(p);
  // Each colour becomes its nearest entry.
  const struct {
    COLORREF drawn;
    std::uint8_t index;
    COLORREF read;
  } cases[] = {{RGB(250, 10, 10), 1, RGB(255, 0, 0)},
               {RGB(0, 180, 30), 2, RGB(0, 200, 0)},
               {RGB(240, 240, 240), 3, RGB(255, 255, 255)},
               {RGB(20, 20, 20), 0, RGB(0, 0, 0)}};
  for (int i = 0; i < 4; ++i) {
    // SetPixel returns the colour stored, not the one asked for. RGB(0, 180, 30) is 20 and 30 away
    // from the green entry but 180 and 30 from black, so index 2 is written and RGB(0, 200, 0)
    // comes back.
    EXPECT_EQ(SetPixel(dc, i, 0, cases[i].drawn), cases[i].read) << i;
    EXPECT_EQ(bytes[i], cases[i].index) << i;
    EXPECT_EQ(GetPixel(dc, i, 0), cases[i].read) << i;
  }
  // A brush fills with the index of its colour.
  RECT row{0, 1, 6, 2};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(dc, &row, green);
  DeleteObject(green);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(bytes[8 + x], 2) << x;
  // The table read back, and changed: the same indices show the new colours.
  RGBQUAD table[4]{};
  EXPECT_EQ(GetDIBColorTable(dc, 0, 4, table), 4u);
  EXPECT_EQ(table[1].rgbRed, 255);
  const RGBQUAD blue{255, 0, 0, 0};
  // Entry 1 changes from red to blue. Pixel 0 holds index 1, so it reads blue at once though its
  // byte is untouched.
  EXPECT_EQ(SetDIBColorTable(dc, 1, 1, &blue), 1u);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(SetDIBColorTable(dc, 4, 1, &blue), 0u) << "past the table's end";
  // Copied into a 32-bit bitmap, the indices become their colours.
  std::uint32_t* wide = nullptr;
  HBITMAP target = qmv::gdi_test::TopDownDib(6, 2, &wide);
  HDC tdc = CreateCompatibleDC(nullptr);
  HGDIOBJ told = SelectObject(tdc, target);
  ASSERT_TRUE(BitBlt(tdc, 0, 0, 6, 2, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(wide[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(wide[1] & 0xFFFFFF, 0x00C800u);
  EXPECT_EQ(wide[6 + 5] & 0xFFFFFF, 0x00C800u);
  // And back: a 32-bit picture lands on the nearest entries.
  wide[0] = 0xF0F0F0;
  // 0xF0F0F0 is nearest to white, entry 3. This replaces the 1 in the first byte, which is why
  // GetDIBits finds 3 there later.
  ASSERT_TRUE(BitBlt(dc, 0, 0, 1, 1, tdc, 0, 0, SRCCOPY));
  EXPECT_EQ(bytes[0], 3);
  // GetDIBits gives the indices with the table.
  struct {
    BITMAPINFOHEADER header;
    // The buffer has room for a full 8-bit table, as biClrUsed is passed in as 0; the call reports
    // the 4 entries really used.
    RGBQUAD colors[256];
  } out{};
  out.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 6, -2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  std::uint8_t lines[16]{};
  // GetDIBits wants a bitmap that is not selected into a DC, so the section is taken out first;
  // tdc serves just as the reference DC.
  SelectObject(dc, old);
  EXPECT_EQ(GetDIBits(tdc, dib, 0, 2, lines, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS), 2);
  EXPECT_EQ(out.header.biClrUsed, 4u);
  EXPECT_EQ(out.colors[1].rgbBlue, 255);  // the changed entry
  EXPECT_EQ(lines[0], 3);
  EXPECT_EQ(lines[8], 2);
  // Indices into a logical palette are not taken: there are none to name.
  SetLastError(0);
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS, &p, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SelectObject(tdc, told);
  DeleteDC(tdc);
  DeleteObject(target);
  DeleteDC(dc);
  DeleteObject(dib);
}

// A 16-bit DIB section packs its channels as its header says: 5-5-5 for
// BI_RGB, 5-6-5 or 5-5-5 with BI_BITFIELDS; other masks are refused.
TEST(DeviceContextTest, SixteenBitDibSectionsPackTheirChannels) {
  struct Case {
    const char* name;
    DWORD compression;
    DWORD masks[3];
    bool taken;
    // Full-scale values as stored. In 5-5-5 red fills bits 10 to 14, 0x7C00, and white leaves the
    // top bit clear, 0x7FFF; in 5-6-5 the extra green bit moves red to 0xF800 and makes white
    // 0xFFFF.
    std::uint16_t red, green, white;
  } cases[] = {
      {"5-5-5", BI_RGB, {0, 0, 0}, true, 0x7C00, 0x03E0, 0x7FFF},
      {"5-6-5", BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, true, 0xF800, 0x07E0, 0xFFFF},
      {"5-5-5 masks", BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, true, 0x7C00, 0x03E0, 0x7FFF},
      {"4-4-4", BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    struct {
      BITMAPINFOHEADER header;
      // With BI_BITFIELDS the three channel masks stand directly behind the header, where a colour
      // table would otherwise begin.
      DWORD masks[3];
    } info{};
    info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, -1, 1, 16, c.compression, 0, 0, 0, 0, 0};
    std::copy_n(c.masks, 3, info.masks);
    void* p = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
    if (!c.taken) {
      EXPECT_EQ(dib, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(dib, nullptr) << c.name;
    DIBSECTION ds{};
    GetObjectW(dib, sizeof ds, &ds);
    // 3 pixels of 2 bytes make 6, rounded up to a DWORD.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8) << c.name;
    // A channel's mask equals its full-scale value. It is reported for BI_RGB too, where the masks
    // passed in were 0.
    EXPECT_EQ(ds.dsBitfields[0], c.red) << c.name;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    SetPixel(dc, 1, 0, RGB(0, 255, 0));
    SetPixel(dc, 2, 0, RGB(255, 255, 255));
    const auto* pixels = static_cast<const std::uint16_t*>(p);
    EXPECT_EQ(pixels[0], c.red) << c.name;
    EXPECT_EQ(pixels[1], c.green) << c.name;
    EXPECT_EQ(pixels[2], c.white) << c.name;
    // Full scale reads back as full scale.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0)) << c.name;
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 255, 255)) << c.name;
    // A mid grey keeps its top bits.
    SetPixel(dc, 1, 0, RGB(0x80, 0x80, 0x80));
    // 0x80 keeps its top 5 bits as 16, and reading repeats the high bits below them: (16 << 3) |
    // (16 >> 2) = 0x84. Six-bit green keeps 32, giving (32 << 2) | (32 >> 4) = 0x82.
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x84, c.compression == BI_BITFIELDS && c.red == 0xF800 ? 0x82 : 0x84, 0x84))
        << c.name;
    // Copied to 32 bits through BitBlt.
    std::uint32_t* wide = nullptr;
    HBITMAP target = qmv::gdi_test::TopDownDib(3, 1, &wide);
    HDC tdc = CreateCompatibleDC(nullptr);
    HGDIOBJ told = SelectObject(tdc, target);
    ASSERT_TRUE(BitBlt(tdc, 0, 0, 3, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(wide[0] & 0xFFFFFF, 0xFF0000u) << c.name;
    EXPECT_EQ(wide[2] & 0xFFFFFF, 0xFFFFFFu) << c.name;
    SelectObject(tdc, told);
    DeleteDC(tdc);
    DeleteObject(target);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
  }
}

TEST(DeviceContextTest, AbsurdSizesAndBadArgumentsFailCleanly) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 100000, 100000, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // Starts as something other than null, so that the check below shows the failed call clearing
  // it.
  void* bits = reinterpret_cast<void*>(1);
  SetLastError(0);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // A negative height means top-down, but a negative width has no meaning and is refused.
  info.bmiHeader.biWidth = -4;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 4;
  info.bmiHeader.biBitCount = 7;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count, so a size computed in 32
  // bits would wrap to something that looks acceptable.
  EXPECT_EQ(CreateBitmap(70000, 70000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(Surface::Create(100000, 100000), nullptr);
  // A zero size gives the shared 1 x 1 monochrome bitmap.
  HDC dc = CreateCompatibleDC(nullptr);
  // One zero side is enough, whatever the other is. The last check of this group shows it is the
  // same bitmap that a new memory DC starts with.
  HBITMAP tiny = CreateCompatibleBitmap(dc, 0, 5);
  BITMAP bm{};
  GetObjectW(tiny, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), tiny);
  // Invalid handles.
  EXPECT_EQ(SetBkColor(reinterpret_cast<HDC>(0x77770), 0), CLR_INVALID);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x88880)), nullptr);
  // A DC is deleted through DeleteDC; DeleteObject refuses it and leaves it alive, as the next
  // line shows.
  EXPECT_FALSE(DeleteObject(dc));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(DeviceContextTest, ABitmapLivesInOneMemoryDcAtATime) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(screen, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  EXPECT_NE(SelectObject(a, bitmap), nullptr);
  EXPECT_EQ(SelectObject(b, bitmap), nullptr);
  EXPECT_EQ(SelectObject(screen, bitmap), nullptr);  // only memory DCs hold bitmaps
  EXPECT_FALSE(DeleteObject(bitmap));
  // Deleting the DC lets go of the bitmap without deleting it, so the other DC can take it.
  DeleteDC(a);
  EXPECT_NE(SelectObject(b, bitmap), nullptr);
  DeleteDC(b);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  // Compared with GetDisplayInfo instead of fixed numbers, because environment variables can
  // change the display's defaults.
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), GetDisplayInfo().dpi);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetDisplayInfo().width);
  DeleteDC(screen);
  EXPECT_EQ(CreateDCW(L"WINSPOOL", L"Printer", nullptr, nullptr), nullptr);
}

}  // namespace

// Solid fills of every width up to past the first copied blocks, at odd
// starts, cover exactly their span: nothing before, nothing after.
TEST(DeviceContextTest, SolidFillsCoverExactlyTheirSpanAtAnyWidth) {
  struct Span {
    int left, width;
  };
  // The widths fall on and to either side of 16, 32 and 64, where a fill that copies in blocks
  // would go wrong at its tail, and the varied starts shift the alignment.
  const Span spans[] = {{0, 1},  {3, 2},  {1, 15}, {0, 16},   {5, 17},  {7, 31},  {2, 32},
                        {1, 33}, {9, 64}, {0, 65}, {11, 100}, {0, 257}, {13, 299}};
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  for (const Span& s : spans) {
    SCOPED_TRACE(testing::Message() << "left " << s.left << " width " << s.width);
    DibCanvas canvas(320, 2, 0xABCDEF);
    // Filling row 1 alone lets row 0 show a write that begins too early or on the wrong row.
    RECT r{s.left, 1, s.left + s.width, 2};
    FillRect(canvas.dc, &r, brush);
    for (int x = 0; x < canvas.width; ++x) {
      bool inside = x >= s.left && x < s.left + s.width;
      ASSERT_EQ(canvas.At(x, 1), inside ? 0x123456u : 0xABCDEFu) << "x " << x;
      ASSERT_EQ(canvas.At(x, 0), 0xABCDEFu) << "x " << x;
    }
  }
  DeleteObject(brush);
}

namespace {

// Compares all six members with a small tolerance, as float products need not come out exact.
bool SameXform(const XFORM& a, const XFORM& b) {
  const FLOAT x[] = {a.eM11, a.eM12, a.eM21, a.eM22, a.eDx, a.eDy},
              y[] = {b.eM11, b.eM12, b.eM21, b.eM22, b.eDx, b.eDy};
  for (int i = 0; i < 6; ++i)
    if (std::fabs(x[i] - y[i]) > 1e-4f) return false;
  return true;
}

}  // namespace

// The world transform is the advanced mode's: kept with the DC's state,
// composed in the order each call documents, refused where it would flatten
// the plane or in the compatible mode, and applied before the window and
// viewport mapping both ways.
TEST(WorldTransformTest, IsKeptComposedAndAppliedBeforeThePageMapping) {
  DibCanvas canvas(4, 4);
  HDC dc = canvas.dc;
  // A point maps as x' = eM11 * x + eM21 * y + eDx and y' = eM12 * x + eM22 * y + eDy, so
  // `quarter` takes (x, y) to (50 - y, 10 + x).
  const XFORM identity{1, 0, 0, 1, 0, 0}, quarter{0, 1, -1, 0, 50, 10}, scale{2, 0, 0, 1, 0, 0},
      shift{1, 0, 0, 1, 10, 0};
  XFORM now{};
  ASSERT_TRUE(GetWorldTransform(dc, &now));
  EXPECT_TRUE(SameXform(now, identity));
  EXPECT_FALSE(GetWorldTransform(dc, nullptr));
  EXPECT_FALSE(GetWorldTransform(nullptr, &now));
  // The compatible mode takes no transform through either call.
  EXPECT_FALSE(SetWorldTransform(dc, &quarter));
  EXPECT_FALSE(ModifyWorldTransform(dc, &scale, MWT_LEFTMULTIPLY));
  EXPECT_FALSE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
  ASSERT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);

  struct Case {
    const char* name;
    XFORM start;
    const XFORM* with;
    DWORD mode;
    BOOL result;
    XFORM after;
  };
  // Its determinant is 1 * 4 - 2 * 2 = 0: the plane falls onto a line and no inverse exists for
  // DPtoLP.
  const XFORM flat{1, 2, 2, 4, 0, 0};
  // Left applies `with` before the current transform: (x + 10) * 2 = 2x + 20. Right applies it
  // after: 2x + 10. In the failing cases `after` repeats `start`, since a refused call must change
  // nothing.
  const Case cases[] = {
      {"left: the new one first", scale, &shift, MWT_LEFTMULTIPLY, TRUE, {2, 0, 0, 1, 20, 0}},
      {"right: the new one after", scale, &shift, MWT_RIGHTMULTIPLY, TRUE, {2, 0, 0, 1, 10, 0}},
      {"identity needs no transform", quarter, nullptr, MWT_IDENTITY, TRUE, identity},
      {"multiplying needs one", quarter, nullptr, MWT_RIGHTMULTIPLY, FALSE, quarter},
      {"an unknown mode", scale, &shift, 4, FALSE, scale},
      {"a flattening product", scale, &flat, MWT_LEFTMULTIPLY, FALSE, scale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetWorldTransform(dc, &c.start));
    EXPECT_EQ(ModifyWorldTransform(dc, c.with, c.mode), c.result);
    ASSERT_TRUE(GetWorldTransform(dc, &now));
    EXPECT_TRUE(SameXform(now, c.after));
  }
  EXPECT_FALSE(SetWorldTransform(dc, &flat));
  EXPECT_FALSE(SetWorldTransform(dc, nullptr));

  // Back to the compatible mode only from the identity; SaveDC keeps it.
  ASSERT_TRUE(SetWorldTransform(dc, &quarter));
  // Returns 0, not the previous mode, because the transform in force is not the identity.
  EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0);
  EXPECT_EQ(GetGraphicsMode(dc), GM_ADVANCED);
  const int saved = SaveDC(dc);
  ASSERT_TRUE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
  EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);
  // Mode and transform come back together; restoring the transform alone would leave a turn active
  // in the compatible mode, which does not take one.
  ASSERT_TRUE(RestoreDC(dc, saved));
  ASSERT_TRUE(GetWorldTransform(dc, &now));
  EXPECT_TRUE(SameXform(now, quarter));
  EXPECT_EQ(GetGraphicsMode(dc), GM_ADVANCED);

  // (x, y) -> (50 - y, 10 + x), then the viewport doubles and moves by 3.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 1, 1, nullptr);
  SetViewportExtEx(dc, 2, 2, nullptr);
  SetViewportOrgEx(dc, 3, 0, nullptr);
  // (20, 5) turns into (45, 30), then 45 * 2 + 3 = 93 and 30 * 2 = 60. (0, 0) turns into (50, 10),
  // then 103 and 20. Mapping the page first would give other numbers.
  POINT p[] = {{20, 5}, {0, 0}};
  ASSERT_TRUE(LPtoDP(dc, p, 2));
  EXPECT_EQ(p[0].x, 93);
  EXPECT_EQ(p[0].y, 60);
  EXPECT_EQ(p[1].x, 103);
  EXPECT_EQ(p[1].y, 20);
  // The inverse undoes the steps in reverse: (93 - 3) / 2 = 45 and 60 / 2 = 30, then x = 30 - 10
  // and y = 50 - 45.
  ASSERT_TRUE(DPtoLP(dc, p, 2));
  EXPECT_EQ(p[0].x, 20);
  EXPECT_EQ(p[0].y, 5);
  EXPECT_EQ(p[1].x, 0);
  EXPECT_EQ(p[1].y, 0);

  XFORM combined{};
  // The first transform given acts first: (x, y) -> (2x, y) -> (50 - y, 10 + 2x).
  EXPECT_TRUE(CombineTransform(&combined, &scale, &quarter));
  EXPECT_TRUE(SameXform(combined, XFORM{0, 2, -1, 0, 50, 10}));
  combined = shift;
  // The result may share storage with an input, so the product has to be complete before it is
  // stored.
  EXPECT_TRUE(CombineTransform(&combined, &combined, &scale));
  EXPECT_TRUE(SameXform(combined, XFORM{2, 0, 0, 1, 20, 0}));
  EXPECT_FALSE(CombineTransform(nullptr, &scale, &quarter));
  EXPECT_FALSE(CombineTransform(&combined, nullptr, &quarter));
}
