// What the toolkit's picture tests share: palettes, monitors at a DPI, a host
// window whose children are themed, pixel reads and PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/surface.h"
#include "platform/user/Monitors.h"
#include "platform/mfc/afxwin.h"
#include "theme/ThemeUtil.h"

namespace qmv::theme_test {

// A palette the toolkit draws with.
struct Palette {
  int mode;  // 0 dark, 1 light
  int style;  // 1 Windows 10, 2 Windows 11
  const char* name;
};
// Style 1 dark, style 2 dark and style 2 light (style 1 light is native).
inline constexpr Palette kPalettes[] = {{0, 1, "w10dark"}, {0, 2, "w11dark"}, {1, 2, "w11light"}};
inline constexpr int kDpis[] = {96, 144, 192};

void ApplyPalette(int mode, int style);
// One 1920x1080 monitor at the DPI.
void UseMonitorDpi(int dpi);
// Gives back the monitors there were when it was made.
class MonitorScope {
 public:
  MonitorScope();
  ~MonitorScope();

 private:
  std::vector<qmv::platform::user::MonitorDesc> m_saved;
};

// Runs the body at each DPI of kDpis in each palette of kPalettes, with the
// monitor and the palette set and both named in failures.
void ForEachLook(const std::function<void(int dpi, const Palette& palette)>& body);

// The toolkit's tests start from the default settings, one 96-DPI monitor
// (the monitors there were come back afterwards), GDI+ started and an
// application object.
class ThemeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;

  MonitorScope monitors;
  CWinApp app{L"QmvThemeTest"};
};

// Handles every message waiting on this thread, then paints what is invalid.
void Pump();

// A shown top-level window owned by the framework, so that children report
// to it and it reflects their notifications; its children are themed by the
// mix-in it carries.
class Host : public CWnd, public CQMVThemeUtil {
 public:
  Host(int width, int height);
  ~Host() override;
  // A child made from the class, text, style and client rectangle.
  HWND Add(LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width, int height, int id = 0);
  void SetChildFont(int points);
  HFONT Font() const { return m_font; }
  std::shared_ptr<qmv::platform::gdi::Surface> Capture();
  // The child's rectangle in the host's client area.
  CRect ChildRect(HWND child) const;

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  HFONT m_font = nullptr;
};

// 0xRRGGBB of a pixel and of a COLORREF.
std::uint32_t Pixel(const qmv::platform::gdi::Surface& surface, int x, int y);
std::uint32_t Px(COLORREF color);
// Whether any pixel of the rectangle is exactly the colour.
bool HasInk(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color);
// Whether any pixel of the rectangle is within the tolerance of the colour in
// every channel (anti-aliased strokes rarely hit it exactly).
bool HasInkNear(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color, int tolerance);
// Pixels of the picture within a small distance of the colour (the sum of
// the channels' differences under 24).
int PixelsNear(const qmv::platform::gdi::Surface& picture, COLORREF colour);
// The rectangle's outline, every pixel of it, in the colour.
bool RingIs(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color);
// Every pixel of the rectangle in the colour.
bool AreaIs(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color);

// Where the picture tests write their PNGs (QMV_PNG_DIR when set).
std::filesystem::path PngDir();
void SavePng(const qmv::platform::gdi::Surface& surface, const std::string& name);

}  // namespace qmv::theme_test
