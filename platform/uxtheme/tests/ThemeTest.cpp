// The visual-style services: class lists and window names, the drawing of
// the built-in style read back pixel by pixel, sizes by DPI, theme text, the
// unnamed exports, and a contact sheet of every part to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/base/winbase.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "platform/uxtheme/uxtheme.h"

using qmv::gdi_test::DibCanvas;

namespace {

// A COLORREF keeps red in the low byte, while the canvas reads back as 0xRRGGBB. RGB(0x00, 0x78,
// 0xD7) therefore becomes 0x0078D7.
constexpr std::uint32_t Px(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Closes the handle when the scope ends, also when an assertion leaves the test early. A null
// handle from a failed open is skipped.
struct Theme {
  explicit Theme(HTHEME h) : handle(h) {}
  ~Theme() {
    if (handle) CloseThemeData(handle);
  }
  HTHEME handle;
};

// Counts the message for all windows of the test class, so a test sets it to 0 before it starts
// counting.
int g_themeChanged = 0;

// The class is registered on the first call only, since registering the same name again would
// fail. The caller destroys the window.
HWND PlainWindow() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_THEMECHANGED) ++g_themeChanged;
      return DefWindowProcW(h, msg, w, l);
    };
    wc.lpszClassName = L"QmvThemeTest";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvThemeTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                         nullptr);
}

TEST(Theme, ClassListsOpenTheFirstClassTheStyleDraws) {
  struct Case {
    const wchar_t* list;
    bool opens;
    int definedPart;  // a part only the expected class has
  } cases[] = {
      {L"Button", true, BP_COMMANDLINKGLYPH},
      {L"button", true, BP_COMMANDLINKGLYPH},
      {L"Explorer::TreeView;TreeView", true, TVP_HOTGLYPH},
      {L"NoSuchClass; Edit", true, EP_EDITBORDER_HVSCROLL},
      {L"NoSuchClass", false, 0},
      {L"", false, 0},
  };
  for (const auto& c : cases) {
    // Cleared so that the error checked below must come from this open.
    SetLastError(0);
    Theme theme(OpenThemeData(nullptr, c.list));
    EXPECT_EQ(theme.handle != nullptr, c.opens) << c.list;
    if (!c.opens) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
      continue;
    }
    EXPECT_TRUE(IsThemePartDefined(theme.handle, c.definedPart, 0)) << c.list;
    // The next part number must be undefined, which tells the expected class from one that simply
    // has more parts.
    EXPECT_FALSE(IsThemePartDefined(theme.handle, c.definedPart + 1, 0)) << c.list;
  }
  // A value that was never handed out is refused, as is a handle that has already been closed.
  EXPECT_EQ(CloseThemeData(reinterpret_cast<HTHEME>(0x1234)), E_HANDLE);
  HTHEME once = OpenThemeData(nullptr, L"Progress");
  EXPECT_EQ(CloseThemeData(once), S_OK);
  EXPECT_EQ(CloseThemeData(once), E_HANDLE);
}

// Walks one window through its naming states in order: no names, both empty, a dark application
// name, a class list, and both null again. Each step builds on the record the one before it left.
TEST(Theme, SetWindowThemeRecordsNamesAndTellsTheWindow) {
  HWND hwnd = PlainWindow();
  ASSERT_NE(hwnd, nullptr);
  COLORREF lightText = 0, darkText = 0;
  {
    Theme theme(OpenThemeData(hwnd, L"Button"));
    ASSERT_NE(theme.handle, nullptr);
    EXPECT_EQ(GetWindowTheme(hwnd), theme.handle);
    ASSERT_EQ(GetThemeColor(theme.handle, BP_PUSHBUTTON, PBS_NORMAL, TMT_TEXTCOLOR, &lightText), S_OK);
  }
  // The handle closed at the end of the block above, and closing it also made the window forget
  // it.
  EXPECT_EQ(GetWindowTheme(hwnd), nullptr);

  // Four successful SetWindowTheme calls follow, one message each, which is why the count is 1
  // after the first and 4 at the end.
  g_themeChanged = 0;
  EXPECT_EQ(SetWindowTheme(hwnd, L"", L""), S_OK);
  EXPECT_EQ(g_themeChanged, 1);
  EXPECT_EQ(OpenThemeData(hwnd, L"Button"), nullptr);  // visual styles off for this window
  // Names recorded for one window do not affect an open that names no window.
  Theme unrelated(OpenThemeData(nullptr, L"Button"));
  EXPECT_NE(unrelated.handle, nullptr);

  // With a null class list the caller's "Button" still applies; only its variant becomes dark.
  EXPECT_EQ(SetWindowTheme(hwnd, L"DarkMode_Explorer", nullptr), S_OK);
  EXPECT_TRUE(qmv::platform::uxtheme::IsWindowDarkThemed(hwnd));
  {
    Theme theme(OpenThemeData(hwnd, L"Button"));
    ASSERT_NE(theme.handle, nullptr);
    ASSERT_EQ(GetThemeColor(theme.handle, BP_PUSHBUTTON, PBS_NORMAL, TMT_TEXTCOLOR, &darkText), S_OK);
  }
  EXPECT_EQ(lightText, RGB(0, 0, 0));
  EXPECT_EQ(darkText, RGB(255, 255, 255));

  // A class list given to the window replaces the caller's.
  EXPECT_EQ(SetWindowTheme(hwnd, nullptr, L"Edit"), S_OK);
  {
    Theme theme(OpenThemeData(hwnd, L"Button"));
    ASSERT_NE(theme.handle, nullptr);
    EXPECT_TRUE(IsThemePartDefined(theme.handle, EP_EDITBORDER_HVSCROLL, 0));
  }
  // Two nulls take the window back to having no names set, and this too sends the message.
  EXPECT_EQ(SetWindowTheme(hwnd, nullptr, nullptr), S_OK);
  EXPECT_FALSE(qmv::platform::uxtheme::GetWindowThemeNames(hwnd).set);
  EXPECT_EQ(g_themeChanged, 4);
  // A value that is not a window is refused before anything is recorded or sent.
  EXPECT_EQ(SetWindowTheme(reinterpret_cast<HWND>(0x777), L"Explorer", nullptr), E_HANDLE);
  DestroyWindow(hwnd);
}

// Border and face of a push button, read at the corner's border pixel and the
// centre, for each state at 100% and 200%.
TEST(Theme, PushButtonStatesDrawTheirBorderAndFace) {
  struct Case {
    int state;
    COLORREF border, face;
    int borderWidth;  // at 96 DPI
  } cases[] = {
      {PBS_NORMAL, RGB(0xAD, 0xAD, 0xAD), RGB(0xE1, 0xE1, 0xE1), 1},
      {PBS_HOT, RGB(0x00, 0x78, 0xD7), RGB(0xE5, 0xF1, 0xFB), 1},
      {PBS_PRESSED, RGB(0x00, 0x54, 0x99), RGB(0xCC, 0xE4, 0xF7), 1},
      {PBS_DISABLED, RGB(0xBF, 0xBF, 0xBF), RGB(0xCC, 0xCC, 0xCC), 1},
      {PBS_DEFAULTED, RGB(0x00, 0x78, 0xD7), RGB(0xE1, 0xE1, 0xE1), 2},
  };
  // Only the handle's DPI changes between rounds. The rectangle stays the same size, so a thicker
  // border takes its room from the face.
  for (UINT dpi : {96u, 192u}) {
    Theme theme(OpenThemeDataForDpi(nullptr, L"Button", dpi));
    ASSERT_NE(theme.handle, nullptr);
    for (const auto& c : cases) {
      // A fresh canvas for each state, filled with a colour none of the cases uses, so a pixel
      // left undrawn cannot pass for a border or a face.
      DibCanvas canvas(60, 30, 0x123456);
      RECT r{5, 5, 55, 25};
      ASSERT_EQ(DrawThemeBackground(theme.handle, canvas.dc, BP_PUSHBUTTON, c.state, &r, nullptr), S_OK);
      // PBS_DEFAULTED has a width of 2, which is 4 at 192 DPI: columns 5 to 8 are border and the
      // face starts at column 9.
      int width = c.borderWidth * static_cast<int>(dpi) / 96;
      EXPECT_EQ(canvas.At(5, 15), Px(c.border)) << c.state << " at " << dpi;
      EXPECT_EQ(canvas.At(5 + width - 1, 15), Px(c.border)) << c.state << " at " << dpi;
      EXPECT_EQ(canvas.At(5 + width, 15), Px(c.face)) << c.state << " at " << dpi;
      EXPECT_EQ(canvas.At(30, 15), Px(c.face)) << c.state << " at " << dpi;
      // The right edge is exclusive, so column 55 lies outside just as column 4 does.
      EXPECT_EQ(canvas.At(4, 15), 0x123456u);  // nothing outside the rectangle
      EXPECT_EQ(canvas.At(55, 24), 0x123456u);
    }
  }
}

// Ink (any pixel that is neither the box's fill nor its border) inside a
// 13-pixel check box: none unchecked, a tick checked, a block when mixed.
TEST(Theme, CheckBoxGlyphFollowsTheCheckState) {
  Theme theme(OpenThemeData(nullptr, L"Button"));
  ASSERT_NE(theme.handle, nullptr);
  auto inkOf = [&](int state) {
    // The green background is neither of the two fill colours excluded below, so an interior pixel
    // left undrawn would count as ink and fail the unchecked case.
    DibCanvas canvas(13, 13, 0x00FF00);
    RECT r{0, 0, 13, 13};
    EXPECT_EQ(DrawThemeBackground(theme.handle, canvas.dc, BP_CHECKBOX, state, &r, nullptr), S_OK);
    int ink = 0;
    // Rows and columns 1 to 11 leave out the one-pixel border around the 13-pixel box.
    for (int y = 1; y < 12; ++y)
      for (int x = 1; x < 12; ++x) ink += canvas.At(x, y) != 0xFFFFFF && canvas.At(x, y) != 0xCCE4F7;
    EXPECT_EQ(canvas.At(6, 0), 0x333333u) << state;  // the box's border
    return ink;
  };
  EXPECT_EQ(inkOf(CBS_UNCHECKEDNORMAL), 0);
  int tick = inkOf(CBS_CHECKEDNORMAL);
  EXPECT_GT(tick, 6);
  EXPECT_GT(inkOf(CBS_MIXEDNORMAL), tick);
  SIZE size{};
  // No rectangle is needed because a check box has a size of its own. The handle was opened
  // without a DPI and uses the system's, so 13 holds when that is 96.
  ASSERT_EQ(GetThemePartSize(theme.handle, nullptr, BP_CHECKBOX, CBS_CHECKEDNORMAL, nullptr, TS_DRAW, &size), S_OK);
  EXPECT_EQ(size.cx, 13);
  EXPECT_EQ(size.cy, 13);
}

TEST(Theme, PartSizesScaleWithTheHandlesDpi) {
  // Each row gives a part's size at 96 DPI. The two tree rows ask for the same part and differ
  // only in the application name, which switches from the 9-pixel box to the 16-pixel chevron.
  struct Case {
    const wchar_t* cls;
    int part;
    SIZE at96;
  } cases[] = {
      {L"Button", BP_RADIOBUTTON, {13, 13}},  {L"Trackbar", TKP_THUMBBOTTOM, {11, 21}},
      {L"Trackbar", TKP_THUMBVERT, {21, 11}}, {L"Status", SP_GRIPPER, {12, 12}},
      {L"ScrollBar", SBP_ARROWBTN, {17, 17}}, {L"Menu", MENU_POPUPCHECK, {16, 16}},
      {L"TreeView", TVP_GLYPH, {9, 9}},       {L"Explorer::TreeView", TVP_GLYPH, {16, 16}},
  };
  for (UINT dpi : {96u, 144u, 192u}) {
    for (const auto& c : cases) {
      Theme theme(OpenThemeDataForDpi(nullptr, c.cls, dpi));
      ASSERT_NE(theme.handle, nullptr);
      SIZE size{};
      ASSERT_EQ(GetThemePartSize(theme.handle, nullptr, c.part, 1, nullptr, TS_TRUE, &size), S_OK);
      // MulDiv rounds to the nearest whole number with halves going up: 13 at 144 DPI is 19.5 and
      // is expected as 20, where plain integer division would give 19.
      EXPECT_EQ(size.cx, MulDiv(c.at96.cx, dpi, 96)) << c.cls << " " << c.part << " at " << dpi;
      EXPECT_EQ(size.cy, MulDiv(c.at96.cy, dpi, 96)) << c.cls << " " << c.part << " at " << dpi;
    }
  }
  // A part that stretches is drawn at the rectangle's size.
  Theme bar(OpenThemeData(nullptr, L"Progress"));
  // The bar has no fixed size, so TS_DRAW returns the rectangle's 120 by 18. A margin of 1 then
  // puts the content's left at 1 and its bottom at 18 - 1 = 17.
  RECT r{0, 0, 120, 18};
  SIZE size{};
  ASSERT_EQ(GetThemePartSize(bar.handle, nullptr, PP_BAR, 1, &r, TS_DRAW, &size), S_OK);
  EXPECT_EQ(size.cx, 120);
  EXPECT_EQ(size.cy, 18);
  RECT content{};
  ASSERT_EQ(GetThemeBackgroundContentRect(bar.handle, nullptr, PP_BAR, 1, &r, &content), S_OK);
  EXPECT_EQ(content.left, 1);
  EXPECT_EQ(content.bottom, 17);
  // An undefined part is an error, even though a stretching part would have accepted the same
  // rectangle.
  EXPECT_EQ(GetThemePartSize(bar.handle, nullptr, 99, 1, &r, TS_DRAW, &size), E_INVALIDARG);
}

TEST(Theme, ProgressFillAndScrollArrowsReadBack) {
  Theme bar(OpenThemeData(nullptr, L"Progress"));
  struct {
    int state;
    COLORREF fill;
  } fills[] = {
      {PBFS_NORMAL, RGB(0x06, 0xB0, 0x25)}, {PBFS_ERROR, RGB(0xDA, 0x26, 0x26)}, {PBFS_PAUSED, RGB(0xDA, 0xCB, 0x26)}};
  for (const auto& f : fills) {
    DibCanvas canvas(20, 10);
    RECT r{0, 0, 20, 10};
    ASSERT_EQ(DrawThemeBackground(bar.handle, canvas.dc, PP_FILL, f.state, &r, nullptr), S_OK);
    // Read at the centre, away from anything drawn along the edges.
    EXPECT_EQ(canvas.At(10, 5), Px(f.fill)) << f.state;
  }
  // The arrow's ink lies towards the side it points to.
  Theme scroll(OpenThemeData(nullptr, L"ScrollBar"));
  // Counts arrow-coloured pixels in rows 0 to 7 against rows 9 to 16. Row 8 is the middle of the
  // 17 and adds nothing to either side.
  auto inkAboveMinusBelow = [&](int state) {
    DibCanvas canvas(17, 17);
    RECT r{0, 0, 17, 17};
    EXPECT_EQ(DrawThemeBackground(scroll.handle, canvas.dc, SBP_ARROWBTN, state, &r, nullptr), S_OK);
    int above = 0, below = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x)
        if (canvas.At(x, y) == 0x606060) (y < 8 ? above : below) += y == 8 ? 0 : 1;
    return above - below;
  };
  // An up arrow has only its narrow tip in the upper half, so the difference is negative; the down
  // arrow turns it round.
  EXPECT_LT(inkAboveMinusBelow(ABS_UPNORMAL), 0);  // the wide base sits low, the tip high
  EXPECT_GT(inkAboveMinusBelow(ABS_DOWNNORMAL), 0);
}

TEST(Theme, TreeGlyphsArePlusAndMinusBoxesOrChevrons) {
  Theme plain(OpenThemeData(nullptr, L"TreeView"));
  // Column 4 is the middle of the 9-pixel glyph. Row 2 lies between the box's top edge and the
  // horizontal stroke, so only the upright stroke of a plus can darken it.
  auto crossesCentreColumn = [&](HTHEME theme, int state) {
    DibCanvas canvas(9, 9, 0xFFFFFF);
    RECT r{0, 0, 9, 9};
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc, TVP_GLYPH, state, &r, nullptr), S_OK);
    return canvas.At(4, 2) == 0x333333;
  };
  EXPECT_TRUE(crossesCentreColumn(plain.handle, GLPS_CLOSED));   // plus
  EXPECT_FALSE(crossesCentreColumn(plain.handle, GLPS_OPENED));  // minus
}

TEST(Theme, ThemeTextTakesTheStatesColourOrTheCallers) {
  Theme theme(OpenThemeData(nullptr, L"Button"));
  ASSERT_NE(theme.handle, nullptr);
  // Draws the same text through DrawThemeText when options is null and through DrawThemeTextEx
  // otherwise, then returns each colour found on the canvas. Tests look for the pure text colour,
  // as smoothed edges may add others.
  auto colours = [&](int state, const DTTOPTS* options) {
    DibCanvas canvas(60, 20, 0xFFFFFF);
    RECT r{0, 0, 60, 20};
    HRESULT hr = options ? DrawThemeTextEx(theme.handle, canvas.dc, BP_PUSHBUTTON, state, L"HIH", -1,
                                           DT_SINGLELINE | DT_LEFT | DT_TOP, &r, options)
                         : DrawThemeText(theme.handle, canvas.dc, BP_PUSHBUTTON, state, L"HIH", -1,
                                         DT_SINGLELINE | DT_LEFT | DT_TOP, 0, &r);
    EXPECT_EQ(hr, S_OK);
    std::set<std::uint32_t> seen;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) seen.insert(canvas.At(x, y));
    return seen;
  };
  EXPECT_TRUE(colours(PBS_NORMAL, nullptr).count(0x000000));
  auto disabled = colours(PBS_DISABLED, nullptr);
  EXPECT_TRUE(disabled.count(0x838383));
  // The absence of black shows that the disabled colour replaced the normal one instead of being
  // drawn with it.
  EXPECT_FALSE(disabled.count(0x000000));
  DTTOPTS options{};
  options.dwSize = sizeof options;
  options.dwFlags = DTT_TEXTCOLOR;
  options.crText = RGB(255, 0, 0);
  // The state's own colour is black, so finding red shows that the caller's colour takes priority.
  EXPECT_TRUE(colours(PBS_NORMAL, &options).count(0xFF0000));

  // DTT_CALCRECT measures as DrawText does and draws nothing.
  DibCanvas canvas(60, 20, 0xFFFFFF);
  // Both rectangles start empty, so any size in them must come from the measuring calls.
  RECT measured{0, 0, 0, 0}, expected{0, 0, 0, 0};
  // Assigning rather than adding drops DTT_TEXTCOLOR from the case above.
  options.dwFlags = DTT_CALCRECT;
  ASSERT_EQ(DrawThemeTextEx(theme.handle, canvas.dc, BP_PUSHBUTTON, PBS_NORMAL, L"Measure me", -1, DT_SINGLELINE,
                            &measured, &options),
            S_OK);
  // Measured on the same DC and so with the same font, which makes the two rectangles comparable.
  DrawTextW(canvas.dc, L"Measure me", -1, &expected, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(measured.right, expected.right);
  EXPECT_EQ(measured.bottom, expected.bottom);
  // Rules out both measurements agreeing on an empty result; the pixel check after it shows that
  // the canvas was left alone.
  EXPECT_GT(measured.right, 20);
  EXPECT_EQ(canvas.At(2, 5), 0xFFFFFFu);
}

TEST(Theme, ParentBackgroundIsPaintedInTheChildsPlace) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // Paints in the window's own client coordinates into whatever DC the message carries, so the
      // result on the canvas depends on how that DC's origin was moved.
      if (msg == WM_ERASEBKGND) {
        // Blue square at (10,10)-(20,20) of the parent's client area, red elsewhere.
        HDC dc = reinterpret_cast<HDC>(w);
        RECT all{0, 0, 100, 100}, square{10, 10, 20, 20};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &all, red);
        FillRect(dc, &square, blue);
        DeleteObject(red);
        DeleteObject(blue);
        // A non-zero answer tells the sender that the background has been erased.
        return 1;
      }
      return DefWindowProcW(h, msg, w, l);
    };
    wc.lpszClassName = L"QmvThemeParent";
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND parent =
      CreateWindowExW(0, L"QmvThemeParent", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  // The popup parent has no frame, so the child sits at (5, 5) of its client area and child pixel
  // (x, y) shows the parent's (x + 5, y + 5).
  HWND child = CreateWindowExW(0, L"QmvThemeParent", L"", WS_CHILD, 5, 5, 30, 30, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  DibCanvas canvas(30, 30);
  RECT r{0, 0, 30, 30};
  ASSERT_EQ(DrawThemeParentBackground(child, canvas.dc, &r), S_OK);
  EXPECT_EQ(canvas.At(4, 4), 0xFF0000u);    // parent (9, 9)
  EXPECT_EQ(canvas.At(5, 5), 0x0000FFu);    // parent (10, 10)
  EXPECT_EQ(canvas.At(14, 14), 0x0000FFu);  // parent (19, 19)
  // This is the parent's (20, 20). FillRect leaves out the right and bottom edges, so the blue
  // square has already ended there.
  EXPECT_EQ(canvas.At(15, 15), 0xFF0000u);
  // The DC comes back as it was: the origin is the child's again.
  POINT origin{};
  GetViewportOrgEx(canvas.dc, &origin);
  EXPECT_EQ(origin.x, 0);
  // Destroying the parent destroys the child with it.
  DestroyWindow(parent);
}

TEST(Theme, UnnamedExportsSetTheAppModeAndFlushMenus) {
  HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
  ASSERT_NE(uxtheme, nullptr);
  // MAKEINTRESOURCEA passes the number in place of a name. The cast must repeat the exported
  // function's exact signature, since GetProcAddress returns an untyped pointer.
  auto setMode = reinterpret_cast<int(WINAPI*)(int)>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135)));
  auto flush = reinterpret_cast<void(WINAPI*)()>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(136)));
  ASSERT_NE(setMode, nullptr);
  ASSERT_NE(flush, nullptr);
  // The mode is shared by the whole process, so expecting 0 here relies on nothing having changed
  // it earlier. Each call returns the mode set before it, and the last one puts 0 back for later
  // tests.
  EXPECT_EQ(setMode(2), 0);
  EXPECT_EQ(qmv::platform::uxtheme::GetPreferredAppMode(), 2);
  EXPECT_EQ(setMode(3), 2);
  EXPECT_EQ(setMode(0), 3);
  // The count carries over between tests, so only the difference is checked.
  int flushes = qmv::platform::uxtheme::GetMenuThemeFlushCount();
  flush();
  EXPECT_EQ(qmv::platform::uxtheme::GetMenuThemeFlushCount(), flushes + 1);
  // The same module also answers lookups by name.
  auto isActive = reinterpret_cast<BOOL(WINAPI*)()>(GetProcAddress(uxtheme, "IsThemeActive"));
  ASSERT_NE(isActive, nullptr);
  EXPECT_TRUE(isActive());
  FreeLibrary(uxtheme);
}

TEST(Theme, SystemSizesFollowTheHandlesDpi) {
  // The first name in the list has to be passed over, since the part checks at the end of the test
  // need the Button class.
  Theme theme(OpenThemeDataForDpi(nullptr, L"Window;Button", 144));
  ASSERT_NE(theme.handle, nullptr);
  EXPECT_EQ(GetThemeSysSize(theme.handle, SM_CXPADDEDBORDER), GetSystemMetricsForDpi(SM_CXPADDEDBORDER, 144));
  EXPECT_EQ(GetThemeSysSize(theme.handle, SM_CYSIZE), GetSystemMetricsForDpi(SM_CYSIZE, 144));
  // Without a handle the size is the one for 96 DPI.
  EXPECT_EQ(GetThemeSysSize(nullptr, SM_CYSIZE), GetSystemMetricsForDpi(SM_CYSIZE, 96));
  // The screen width is not among the sizes a theme answers for, so the result is 0 and not the
  // real width.
  EXPECT_EQ(GetThemeSysSize(theme.handle, SM_CXSCREEN), 0);
  EXPECT_TRUE(IsThemeBackgroundPartiallyTransparent(theme.handle, BP_CHECKBOX, CBS_UNCHECKEDNORMAL));
  EXPECT_FALSE(IsThemeBackgroundPartiallyTransparent(theme.handle, BP_PUSHBUTTON, PBS_NORMAL));
}

// Every part of every class in every state, on one sheet per DPI: a cell per
// state, a row per part. Written below the test's folder, or to $QMV_LOOK_DIR.
TEST(Theme, ContactSheetOfEveryPart) {
  // parts and states are the highest numbers tried, counting from 1. Part numbers the class does
  // not define are skipped below, so the counts may include gaps.
  struct Class {
    const wchar_t* name;
    int parts, states;
  } classes[] = {
      {L"Button", 7, 20},
      {L"Edit", 9, 8},
      {L"ComboBox", 8, 4},
      {L"ScrollBar", 11, 20},
      {L"Trackbar", 10, 5},
      {L"Spin", 4, 4},
      {L"Progress", 12, 4},
      {L"Tab", 11, 5},
      {L"Header", 7, 12},
      {L"ListView", 10, 6},
      {L"TreeView", 4, 6},
      {L"Explorer::TreeView", 4, 2},
      {L"Toolbar", 7, 8},
      {L"Status", 3, 1},
      {L"Tooltip", 7, 3},
      {L"Menu", 20, 6},
      {L"DarkMode_Explorer::Button", 7, 20},
      {L"DarkMode_Explorer::ScrollBar", 11, 20},
  };
  for (UINT dpi : {96u, 192u}) {
    // At 96 DPI a cell is 28 pixels with 4 of padding, leaving 20 for the part; at 192 DPI these
    // become 56, 8 and 40.
    const int cell = MulDiv(28, dpi, 96), pad = MulDiv(4, dpi, 96);
    int rows = 0;
    for (const auto& c : classes) rows += c.parts;
    // Twenty columns match the largest state count in the table. A class with more states would
    // need a wider canvas.
    DibCanvas canvas(20 * cell, rows * cell, 0xF8F8F8);
    int row = 0, drawn = 0;
    for (const auto& c : classes) {
      Theme theme(OpenThemeDataForDpi(nullptr, c.name, dpi));
      ASSERT_NE(theme.handle, nullptr) << c.name;
      // row advances in the loop header, so a skipped part still leaves its empty row and the
      // layout agrees with the total counted above.
      for (int part = 1; part <= c.parts; ++part, ++row) {
        if (!IsThemePartDefined(theme.handle, part, 0)) continue;
        for (int state = 1; state <= c.states; ++state) {
          // For state 1 at 96 DPI the cell starts at 0, so the rectangle runs from 4 to 24.
          RECT r{state * cell - cell + pad, row * cell + pad, state * cell - pad, row * cell + cell - pad};
          SIZE size{};
          // Draws a part at its own size when that fits the cell. The padding on both sides may be
          // used up, so at 96 DPI up to 20 + 8 = 28 pixels are accepted; otherwise the padded
          // rectangle is kept.
          if (GetThemePartSize(theme.handle, canvas.dc, part, state, &r, TS_DRAW, &size) == S_OK && size.cx > 1 &&
              size.cy > 1 && size.cx <= r.right - r.left + 2 * pad && size.cy <= r.bottom - r.top + 2 * pad) {
            r.right = r.left + size.cx;
            r.bottom = r.top + size.cy;
          }
          EXPECT_EQ(DrawThemeBackground(theme.handle, canvas.dc, part, state, &r, nullptr), S_OK);
          ++drawn;
        }
      }
    }
    int changed = 0;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x) changed += canvas.At(x, y) != 0xF8F8F8;
    // Broad lower bounds that catch a sheet left mostly empty: more than 500 draws, and more than
    // one pixel in twenty different from the background.
    EXPECT_GT(drawn, 500);
    EXPECT_GT(changed, canvas.width * canvas.height / 20);
    auto surface = qmv::platform::gdi::Surface::Wrap(canvas.width, canvas.height, canvas.width * 4,
                                                     reinterpret_cast<std::uint8_t*>(canvas.bits), nullptr);
    // Sets the alpha byte to FF so the saved picture is opaque. This comes after the changed
    // pixels are counted, because that comparison expects colours without an alpha byte.
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x) surface->Row(y)[x] |= 0xFF000000u;
    const char* look = std::getenv("QMV_LOOK_DIR");
    // The DPI is part of the name, so the second round does not overwrite the first sheet.
    std::string name = "uxtheme-" + std::to_string(dpi) + ".png";
    auto path = look ? std::filesystem::path(look) / name : qmv::testing::MakeTestDir("look") / name;
    EXPECT_TRUE(qmv::platform::gdi::SaveSurfacePng(*surface, path.string()));
  }
}

}  // namespace
