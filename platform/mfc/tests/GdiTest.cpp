// The GDI wrappers: objects own their handles, selection hands back the
// previous object, the drawing helpers' pixels, and paint DCs in WM_PAINT.
#include <gtest/gtest.h>

#include "platform/base/winbase.h"
#include "platform/mfc/afxwin.h"

namespace {

// A 32-bit memory DC of the given size.
struct Canvas {
  // Members are destroyed in reverse order, the bitmap before the DC, so the destructor has to
  // deselect the bitmap first.
  CDC dc;
  CBitmap bitmap;
  // The handle, not the wrapper: the wrapper is a temporary that
  // DeleteTempMap may delete while the canvas lives.
  HGDIOBJ old = nullptr;
  Canvas(int cx, int cy) {
    CClientDC screen(nullptr);
    EXPECT_TRUE(dc.CreateCompatibleDC(&screen));
    // Made compatible with the screen, not with the new memory DC: that one still holds its 1 by 1
    // monochrome bitmap and would give a monochrome canvas.
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&screen, cx, cy));
    old = dc.SelectObject(&bitmap)->m_hObject;
    dc.FillSolidRect(0, 0, cx, cy, RGB(255, 255, 255));
  }
  // GDI does not delete a bitmap that is selected into a DC, so the old one goes back before the
  // members are destroyed.
  ~Canvas() { ::SelectObject(dc.m_hDC, old); }
};

TEST(Gdi, ObjectsOwnTheirHandlesAndSelectionReturnsThePrevious) {
  Canvas canvas(8, 8);
  // Declared outside the block so the handle can still be queried after the pen object is gone.
  HGDIOBJ hPen;
  {
    CPen pen(PS_SOLID, 1, RGB(10, 20, 30));
    hPen = pen.m_hObject;
    EXPECT_EQ(::GetObjectType(hPen), static_cast<DWORD>(OBJ_PEN));
    CPen* previous = canvas.dc.SelectObject(&pen);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(previous->IsKindOf(RUNTIME_CLASS(CPen)));  // a temporary of the right kind
    // A new DC starts with the stock black pen.
    EXPECT_EQ(previous->m_hObject, ::GetStockObject(BLACK_PEN));
    EXPECT_EQ(canvas.dc.GetCurrentPen(), &pen);  // the permanent wrapper
    LOGPEN logPen{};
    EXPECT_EQ(pen.GetLogPen(&logPen), static_cast<int>(sizeof logPen));
    EXPECT_EQ(logPen.lopnColor, RGB(10, 20, 30));
    // The pen must leave the DC before its destructor runs, or its handle could not be deleted and
    // the check after the block would fail.
    canvas.dc.SelectObject(previous);
  }
  EXPECT_EQ(::GetObjectType(hPen), 0u);  // deleted with its object
  CGdiObject::DeleteTempMap();

  CBrush detached(RGB(1, 2, 3));
  // After Detach the wrapper no longer deletes the brush, so the test does it.
  HGDIOBJ hBrush = detached.Detach();
  EXPECT_EQ(detached.m_hObject, nullptr);
  EXPECT_EQ(::GetObjectType(hBrush), static_cast<DWORD>(OBJ_BRUSH));
  ::DeleteObject(hBrush);
}

TEST(Gdi, SolidAnd3dRectanglesColourTheirPixels) {
  Canvas canvas(10, 10);
  // Right and bottom are exclusive: pixels 2 to 4 are filled and 5 stays white.
  canvas.dc.FillSolidRect(CRect(2, 2, 5, 5), RGB(200, 0, 0));
  EXPECT_EQ(canvas.dc.GetPixel(2, 2), RGB(200, 0, 0));
  EXPECT_EQ(canvas.dc.GetPixel(4, 4), RGB(200, 0, 0));
  EXPECT_EQ(canvas.dc.GetPixel(5, 5), RGB(255, 255, 255));
  // The background colour is left as it was.
  EXPECT_EQ(canvas.dc.GetBkColor(), RGB(255, 255, 255));

  // The top and left edges stop one pixel short, so (8, 0) is green while the corners (9, 0) and
  // (0, 9) belong to the blue edges.
  canvas.dc.Draw3dRect(CRect(0, 0, 10, 10), RGB(0, 255, 0), RGB(0, 0, 255));
  EXPECT_EQ(canvas.dc.GetPixel(0, 0), RGB(0, 255, 0));
  EXPECT_EQ(canvas.dc.GetPixel(8, 0), RGB(0, 255, 0));
  EXPECT_EQ(canvas.dc.GetPixel(0, 8), RGB(0, 255, 0));
  EXPECT_EQ(canvas.dc.GetPixel(9, 0), RGB(0, 0, 255));
  EXPECT_EQ(canvas.dc.GetPixel(9, 9), RGB(0, 0, 255));
  EXPECT_EQ(canvas.dc.GetPixel(0, 9), RGB(0, 0, 255));
  EXPECT_EQ(canvas.dc.GetPixel(1, 1), RGB(255, 255, 255));

  CBrush brush(RGB(0, 0, 90));
  canvas.dc.FillRect(CRect(6, 6, 8, 8), &brush);
  EXPECT_EQ(canvas.dc.GetPixel(7, 7), RGB(0, 0, 90));
  CRgn rgn;
  ASSERT_TRUE(rgn.CreateRectRgn(0, 0, 3, 3));
  CRgn other;
  ASSERT_TRUE(other.CreateRectRgn(2, 2, 6, 6));
  // The region is both source and target. The squares overlap only at pixel (2, 2), so the union
  // is no rectangle, and (5, 0) lies in its bounding box but outside it.
  EXPECT_EQ(rgn.CombineRgn(&rgn, &other, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(rgn.PtInRegion(5, 5));
  EXPECT_FALSE(rgn.PtInRegion(5, 0));
}

TEST(Gdi, PointFontsTakeTheirHeightFromTheResolution) {
  CFont font;
  ASSERT_TRUE(font.CreatePointFont(120, L"DejaVu Sans"));
  LOGFONTW lf{};
  font.GetLogFont(&lf);
  CClientDC screen(nullptr);
  // The size is in tenths of a point, so 120 means 12 points. At 96 dots per inch that is 96 * 12
  // / 72 = 16, stored as -16 because negative heights measure the characters, not the cell.
  EXPECT_EQ(lf.lfHeight, -::MulDiv(screen.GetDeviceCaps(LOGPIXELSY), 12, 72));
  EXPECT_STREQ(lf.lfFaceName, L"DejaVu Sans");
}

class CPainted : public CWnd {
 public:
  int paints = 0;
  afx_msg void OnPaint() {
    // Its constructor calls BeginPaint, which validates the update region; without that, WM_PAINT
    // would keep coming.
    CPaintDC dc(this);
    ++paints;
    dc.FillSolidRect(CRect(0, 0, 4, 4), RGB(0, 128, 0));
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPainted, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(Gdi, PaintDcValidatesAndDrawsOnTheWindow) {
  CPainted wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"p", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr));
  wnd.Invalidate();
  // Sends WM_PAINT directly, without a message loop, so the count can be checked on the next line.
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.paints, 1);
  CRect update;
  EXPECT_FALSE(::GetUpdateRect(wnd.m_hWnd, &update, FALSE));
  CClientDC dc(&wnd);
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 128, 0));
}

}  // namespace
