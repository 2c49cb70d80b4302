/*
 * Sets up a known look, hosts controls in a popup window and reads the painted pixels back for the
 * theme tests. A test picks a palette and a monitor DPI, creates its controls in a Host, then
 * calls Capture, which runs the message queue around a forced full redraw. The pixel helpers work
 * on the surface it returns. The DPI has to be set before the Host is created, since its font is
 * sized for it. Settings, app state and monitors are global, so SetUp resets them before each
 * test.
 */
#include "theme/tests/ThemeTestUtil.h"

#include <cstdlib>
#include <cmath>

#include "platform/base/winbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeSettings.h"

namespace qmv::theme_test {

// The values only take effect through ApplyThemeChange, so all three are stored first and applied
// together.
void ApplyPalette(int mode, int style) {
  ThemeSettings().qmvTheme = true;
  ThemeSettings().modernThemeMode = mode;
  ThemeSettings().modernThemeStyle = style;
  ApplyThemeChange();
}

// Replaces all monitors with a single primary one at the origin, so windows created afterwards get
// this DPI.
void UseMonitorDpi(int dpi) {
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  const std::string line =
      "monitor x=0 y=0 width=1920 height=1080 dpi=" + std::to_string(dpi) + " primary\n";
  qmv::platform::user::ParseMonitorDescription(line, monitors, nullptr);
  qmv::platform::user::SetMonitors(monitors);
}

// Saves the monitors on construction and puts them back on destruction, even when a test returns
// early.
MonitorScope::MonitorScope() : m_saved(qmv::platform::user::Monitors()) {}
MonitorScope::~MonitorScope() { qmv::platform::user::SetMonitors(m_saved); }

void ForEachLook(const std::function<void(int dpi, const Palette& palette)>& body) {
  for (int dpi : kDpis) {
    // Set before the body runs, so every window the body creates starts at this DPI. After the
    // loop the last DPI and palette remain in force.
    UseMonitorDpi(dpi);
    for (const Palette& palette : kPalettes) {
      ApplyPalette(palette.mode, palette.style);
      SCOPED_TRACE(::testing::Message() << palette.name << " at " << dpi);
      body(dpi, palette);
    }
  }
}

void ThemeTest::SetUpTestSuite() {
  // A static local runs its initialiser once per process, so GDI+ starts a single time however
  // many suites derive from ThemeTest. It is left running until the process ends.
  static ULONG_PTR token = [] {
    ULONG_PTR started = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&started, &input, nullptr);
    return started;
  }();
  (void)token;
}

void ThemeTest::SetUp() {
  ThemeSettings() = ThemeSettingsValues{};
  ThemeApp() = ThemeAppState{};
  UseMonitorDpi(96);
}

void Pump() {
  MSG msg;
  // The inner loop empties the queue; the further rounds pick up messages that arrive after it
  // first ran dry.
  for (int round = 0; round < 4; ++round) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

Host::Host(int width, int height) {
  CreateEx(0, AfxRegisterWndClass(0), L"Host", WS_POPUP | WS_VISIBLE, 20, 20, width, height,
           nullptr, nullptr);
  SetForegroundWindow();
  SetChildFont(9);
}

Host::~Host() {
  // The window goes first, because its children still use the font that is deleted next.
  if (m_hWnd) DestroyWindow();
  if (m_font) DeleteObject(m_font);
}

// Call this before Add: a child keeps the font handle it was given there, and the previous font is
// deleted here.
void Host::SetChildFont(int points) {
  if (m_font) DeleteObject(m_font);
  LOGFONTW font{};
  // A negative height asks for the character height in pixels: 9 points at 96 dpi give 9 * 96 / 72
  // = 12.
  font.lfHeight = -MulDiv(points, GetDpiForWindow(m_hWnd), 72);
  font.lfWeight = FW_NORMAL;
  wcscpy(font.lfFaceName, L"DejaVu Sans");
  m_font = CreateFontIndirectW(&font);
}

HWND Host::Add(LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width, int height, int id) {
  HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  return child;
}

std::shared_ptr<qmv::platform::gdi::Surface> Host::Capture() {
  // Pending messages such as mouse moves are handled first, so the redraw shows their effect; the
  // second Pump handles what the redraw itself has posted.
  Pump();
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
  Pump();
  return qmv::platform::user::CaptureWindow(m_hWnd, true);
}

// Maps both corners from the screen into the host's client area, which is the coordinate system
// the tests use on a captured picture.
CRect Host::ChildRect(HWND child) const {
  CRect rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

BOOL Host::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // A themed dialog's answers: the window colour behind everything.
  if (message == WM_ERASEBKGND) {
    if (EraseThemedBackground(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), this)) {
      *result = TRUE;
      return TRUE;
    }
  } else if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // The WM_CTLCOLOR messages are numbered consecutively, so subtracting the first gives the
    // control type from 0 to 6. Without a brush the message falls through to CWnd.
    HBRUSH brush = GetControlColorBrush(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                        CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX);
    if (brush) {
      *result = reinterpret_cast<LRESULT>(brush);
      return TRUE;
    }
  }
  return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// Drops the top byte so that only red, green and blue are compared. The point is not checked and
// must lie inside the surface.
std::uint32_t Pixel(const qmv::platform::gdi::Surface& surface, int x, int y) { return surface.Row(y)[x] & 0xFFFFFF; }
// A COLORREF keeps red in its lowest byte and the surface keeps it in the highest of the three, so
// RGB(1, 2, 3) becomes 0x010203.
std::uint32_t Px(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

bool HasInk(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color) {
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x)
      if (Pixel(surface, x, y) == Px(color)) return true;
  return false;
}

// Each channel may differ by up to the tolerance on its own, which also accepts anti-aliased
// pixels close to the colour.
bool HasInkNear(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color, int tolerance) {
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x) {
      const std::uint32_t p = Pixel(surface, x, y);
      if (std::abs(static_cast<int>((p >> 16) & 0xFF) - GetRValue(color)) <= tolerance &&
          std::abs(static_cast<int>((p >> 8) & 0xFF) - GetGValue(color)) <= tolerance &&
          std::abs(static_cast<int>(p & 0xFF) - GetBValue(color)) <= tolerance)
        return true;
    }
  return false;
}

int PixelsNear(const qmv::platform::gdi::Surface& picture, COLORREF colour) {
  int near = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const std::uint32_t p = picture.Pixel(x, y);
      // Here the three differences are added up: 8, 8 and 7 make 23 and count, 8, 8 and 8 make 24
      // and do not.
      const int d = std::abs(static_cast<int>((p >> 16) & 0xFF) - GetRValue(colour)) +
                    std::abs(static_cast<int>((p >> 8) & 0xFF) - GetGValue(colour)) +
                    std::abs(static_cast<int>(p & 0xFF) - GetBValue(colour));
      if (d < 24) ++near;
    }
  return near;
}

// Looks at the outermost pixels only, as right and bottom are exclusive; what lies inside the ring
// does not matter.
bool RingIs(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color) {
  for (int x = rect.left; x < rect.right; ++x)
    if (Pixel(surface, x, rect.top) != Px(color) || Pixel(surface, x, rect.bottom - 1) != Px(color)) return false;
  for (int y = rect.top; y < rect.bottom; ++y)
    if (Pixel(surface, rect.left, y) != Px(color) || Pixel(surface, rect.right - 1, y) != Px(color)) return false;
  return true;
}

bool AreaIs(const qmv::platform::gdi::Surface& surface, const CRect& rect, COLORREF color) {
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x)
      if (Pixel(surface, x, y) != Px(color)) return false;
  return true;
}

std::filesystem::path PngDir() {
  // The environment variable collects the pictures in a folder of the caller's choice; without it
  // they go to a test directory.
  const char* dir = std::getenv("QMV_PNG_DIR");
  return dir ? std::filesystem::path(dir) : qmv::testing::MakeTestDir("png");
}

void SavePng(const qmv::platform::gdi::Surface& surface, const std::string& name) {
  qmv::platform::gdi::SaveSurfacePng(surface, (PngDir() / name).string());
}

}  // namespace qmv::theme_test
