// The on-screen display in its own window over the video view: where the box
// goes and what it shows, how long a message stays (the hide timer fired by
// hand, never waited for), which message gives way to which, and the
// slider's arithmetic. Over a renderer's mixer bitmap: the picture the OSD
// hands the renderer, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "panels/OSD.h"
#include "platform/gdi/surface.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// A duration no test run reaches: the hide timer only fires when a test
// fires it.
constexpr int kLong = 600000;

struct TestOwner : IOsdOwner {
  OsdSettings settings;
  std::vector<REFERENCE_TIME> seeks;
  OsdSettings OsdSettingsNow() const override { return settings; }
  HWND OsdMainWindow() const override { return nullptr; }
  REFERENCE_TIME NearestKeyFrame(REFERENCE_TIME time) override { return time / 10'000'000 * 10'000'000; }
  void SeekToPositionThrottled(REFERENCE_TIME time, bool) override { seeks.push_back(time); }
};

class OsdTest : public ThemeTest {};

struct Rig {
  CWnd* top = new CWnd;
  CWnd* view = new CWnd;
  TestOwner owner;
  COSD osd{owner};

  explicit Rig(int width = 640, int height = 360) {
    owner.settings.fontName = L"DejaVu Sans";
    top->CreateEx(0, AfxRegisterWndClass(0), L"player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width + 40, height + 80,
                  nullptr, nullptr);
    view->Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH))), L"",
                 WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + width, 10 + height), top, 1);
    EXPECT_TRUE(osd.CreateOverView(view));
    osd.StartAsWindow(view);
    Pump();
  }
  ~Rig() {
    osd.Stop();
    osd.DestroyWindow();
    view->DestroyWindow();
    top->DestroyWindow();
    delete view;
    delete top;
  }
  // The box's place in the view's client area (empty while hidden).
  CRect Box() {
    Pump();
    if (!osd.IsWindowVisible()) return CRect();
    CRect box;
    osd.GetWindowRect(&box);
    view->ScreenToClient(&box);
    return box;
  }
  // What the hide timer does when its time is up.
  void FireHideTimer() {
    MSG msg{};
    msg.hwnd = view->GetSafeHwnd();
    msg.message = WM_TIMER;
    msg.wParam = reinterpret_cast<WPARAM>(&osd);
    msg.lParam = reinterpret_cast<LPARAM>(&COSD::HideTimerProc);
    ::DispatchMessageW(&msg);
    Pump();
  }
};

TEST(OsdSliderTest, TheTimeUnderTheMouseStaysWithinTheRange) {
  constexpr REFERENCE_TIME kEnd = 600'000'000;
  struct Case {
    int x, left, width, thumb;
    REFERENCE_TIME end, time;
  } cases[] = {
      {58, 8, 108, 8, kEnd, kEnd / 2},  // half way along the thumb's travel
      {8, 8, 108, 8, kEnd, 0},
      {0, 8, 108, 8, kEnd, 0},       // left of the slider
      {500, 8, 108, 8, kEnd, kEnd},  // right of it
      {10, 8, 8, 8, kEnd, -1},       // no travel for the thumb: no seek
      {10, 8, 4, 8, kEnd, -1},
      {10, 8, 0, 8, kEnd, -1},
      {58, 8, 108, 8, 0, -1},  // nothing to seek in
      // Days-long media do not overflow.
      {1008, 8, 2008, 8, 1LL << 60, 1LL << 59},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OsdTimeAtX(c.x, c.left, c.width, c.thumb, c.end), c.time) << c.x << " " << c.width;
}

TEST(OsdSliderTest, LinesAreCutAtLineFeedsNotPrecededByABackslash) {
  EXPECT_EQ(SplitOsdLines(L"Volume: 50%"), (std::vector<CString>{L"Volume: 50%"}));
  EXPECT_EQ(SplitOsdLines(L" one \n\ttwo\n"), (std::vector<CString>{L"one", L"two", L""}));
  EXPECT_EQ(SplitOsdLines(L"a\\\nb\nc"), (std::vector<CString>{L"a\nb", L"c"}));
}

TEST_F(OsdTest, AMessageShowsInItsCornerUntilItsTimeIsUp) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    ThemeApp().modernTheme = 0;
    Rig rig;
    rig.osd.UpdateColors();
    EXPECT_EQ(rig.osd.GetMode(), COSD::kWindow);
    EXPECT_TRUE(rig.Box().IsRectEmpty());
    rig.osd.DisplayMessage(COSD::kTopLeft, L"Volume: 50%", kLong);
    const CRect left = rig.Box();
    ASSERT_FALSE(left.IsRectEmpty());
    EXPECT_EQ(left.TopLeft(), CPoint(10, 10));
    EXPECT_TRUE(rig.osd.IsHideTimerArmed());
    auto picture = qmv::platform::user::CaptureWindow(rig.osd.GetSafeHwnd(), true);
    ASSERT_TRUE(picture);
    SavePng(*picture, "osd-topleft-" + std::to_string(dpi) + ".png");
    const CRect client(0, 0, left.Width(), left.Height());
    EXPECT_TRUE(HasInk(*picture, client, rig.osd.BackgroundColor()));
    EXPECT_TRUE(RingIs(*picture, client, rig.osd.BorderColor()));
    EXPECT_TRUE(HasInkNear(*picture, client, rig.osd.TextColor(), 24));
    // The larger the DPI, the larger the text and its box.
    EXPECT_GT(left.Height(), 18 * dpi / 72);

    // The top right corner: 10 pixels in from the view's right edge.
    rig.osd.DisplayMessage(COSD::kTopRight, L"Volume: 50%", kLong);
    const CRect right = rig.Box();
    EXPECT_EQ(right.right, 640 - 10);
    EXPECT_EQ(right.top, 10);

    rig.FireHideTimer();
    EXPECT_TRUE(rig.Box().IsRectEmpty());
    EXPECT_EQ(rig.osd.GetMessagePosition(), COSD::kNoMessage);
    EXPECT_FALSE(rig.osd.IsHideTimerArmed());
  }
}

TEST_F(OsdTest, AMessageWithoutATimeStaysAndAClearTakesItAway) {
  Rig rig;
  rig.osd.DisplayMessage(COSD::kTopLeft, L"Buffering", -1);
  EXPECT_FALSE(rig.osd.IsHideTimerArmed());
  EXPECT_FALSE(rig.Box().IsRectEmpty());
  rig.osd.ClearMessage();
  EXPECT_TRUE(rig.Box().IsRectEmpty());
  // Switched off, messages do not show at all.
  rig.osd.EnableShowMessage(false);
  rig.osd.DisplayMessage(COSD::kTopLeft, L"Muted", kLong);
  EXPECT_TRUE(rig.Box().IsRectEmpty());
  rig.osd.EnableShowMessage(true);
  rig.osd.DisplayMessage(COSD::kTopLeft, L"Muted", kLong);
  EXPECT_FALSE(rig.Box().IsRectEmpty());
  // Stopped with the media: no message, no timer, nothing shows.
  rig.osd.Stop();
  EXPECT_EQ(rig.osd.GetMode(), COSD::kNone);
  EXPECT_FALSE(rig.osd.IsHideTimerArmed());
  EXPECT_TRUE(rig.Box().IsRectEmpty());
  rig.osd.DisplayMessage(COSD::kTopLeft, L"Muted", kLong);
  EXPECT_TRUE(rig.Box().IsRectEmpty());
}

TEST_F(OsdTest, ABoxNeverLeavesTheView) {
  {
    // Wider than the view: cut to the view less 10 pixels each side.
    Rig rig(200, 200);
    rig.osd.DisplayMessage(COSD::kTopLeft, L"A rather long message that cannot fit", kLong);
    EXPECT_EQ(rig.Box(), CRect(10, 10, 190, rig.Box().bottom));
    rig.osd.DisplayMessage(COSD::kTopRight, L"A rather long message that cannot fit", kLong);
    EXPECT_EQ(rig.Box().left, 10);
    EXPECT_EQ(rig.Box().right, 190);
  }
  {
    // Taller than the view less 20 pixels: nothing shows.
    Rig rig(300, 30);
    rig.osd.DisplayMessage(COSD::kTopLeft, L"Volume: 50%", kLong);
    EXPECT_TRUE(rig.Box().IsRectEmpty());
  }
}

TEST_F(OsdTest, APassingMessageGivesWayToOneStillOnShow) {
  Rig rig;
  rig.osd.DisplayMessage(COSD::kTopLeft, L"Play", kLong);
  rig.osd.DisplayMessage(COSD::kTopLeft, L"00:01:00", kLong, 0, CString(), true);
  EXPECT_EQ(rig.osd.GetMessageText(), CString(L"Play"));
  rig.FireHideTimer();
  // Once the normal message is gone the passing one shows...
  rig.osd.DisplayMessage(COSD::kTopLeft, L"00:01:00", kLong, 0, CString(), true);
  EXPECT_EQ(rig.osd.GetMessageText(), CString(L"00:01:00"));
  // ...and a passing one replaces a passing one, a normal one any.
  rig.osd.DisplayMessage(COSD::kTopLeft, L"00:01:01", kLong, 0, CString(), true);
  EXPECT_EQ(rig.osd.GetMessageText(), CString(L"00:01:01"));
  rig.osd.DisplayMessage(COSD::kTopLeft, L"Pause", kLong);
  EXPECT_EQ(rig.osd.GetMessageText(), CString(L"Pause"));
  EXPECT_FALSE(rig.Box().IsRectEmpty());
}

TEST_F(OsdTest, FontSizesAreKeptWithinTheirBoundsButTheSettingIsTakenAsItIs) {
  Rig rig;
  rig.owner.settings.fontSize = 60;
  struct Case {
    int asked, used;
  } cases[] = {{5, 8}, {8, 8}, {24, 24}, {40, 40}, {50, 40}, {0, 60}};
  for (const Case& c : cases) {
    rig.osd.DisplayMessage(COSD::kTopLeft, L"x", kLong, c.asked);
    EXPECT_EQ(rig.osd.MessageFontSize(), c.used) << c.asked;
  }
}

TEST_F(OsdTest, SeekingFromTheSliderFollowsFastSeekAndShift) {
  Rig rig;
  rig.osd.SetSeekRange(600'000'000);
  rig.osd.SetSlider(CRect(8, 300, 108, 310));
  rig.owner.settings.fastSeek = false;
  rig.osd.SeekToX(60);  // a little past half way along the thumb's travel of 92 pixels
  ASSERT_EQ(rig.owner.seeks.size(), 1u);
  EXPECT_EQ(rig.owner.seeks[0], static_cast<REFERENCE_TIME>(52) * 600'000'000 / 92);
  // With FastSeek on the seek lands on the key frame before.
  rig.owner.settings.fastSeek = true;
  rig.osd.SeekToX(60);
  ASSERT_EQ(rig.owner.seeks.size(), 2u);
  EXPECT_EQ(rig.owner.seeks[1], 330'000'000);
  // A slider too narrow for the thumb seeks nowhere.
  rig.osd.SetSlider(CRect(8, 300, 12, 310));
  rig.osd.SeekToX(10);
  EXPECT_EQ(rig.owner.seeks.size(), 2u);
}

TEST_F(OsdTest, ThemedColoursNeverMatchTheColourKey) {
  for (const Palette& palette : kPalettes) {
    SCOPED_TRACE(palette.name);
    ApplyPalette(palette.mode, palette.style);
    Rig rig;
    rig.osd.UpdateColors();
    for (COLORREF colour : {rig.osd.BackgroundColor(), rig.osd.BorderColor(), rig.osd.TextColor()})
      EXPECT_NE(colour, 0u);
    rig.osd.DisplayMessage(COSD::kTopRight, L"Subtitles: English", kLong);
    auto picture = qmv::platform::user::CaptureWindow(rig.osd.GetSafeHwnd(), true);
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("osd-") + palette.name + ".png");
    EXPECT_TRUE(HasInkNear(*picture, CRect(0, 0, picture->Width(), picture->Height()), rig.osd.TextColor(), 24));
  }
}

// The renderer's side of the mixer bitmap: keeps a copy of the pixels of
// every bitmap it is given, as the renderers do.
struct FakeMixerBitmap : IMFVideoMixerBitmap {
  std::shared_ptr<qmv::platform::gdi::Surface> picture;
  MFVideoAlphaBitmapParams params{};
  int sets = 0, clears = 0;
  ULONG refs = 1;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid != __uuidof(IUnknown) && iid != __uuidof(IMFVideoMixerBitmap)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP SetAlphaBitmap(const MFVideoAlphaBitmap* bitmap) override {
    ++sets;
    params = bitmap->params;
    DIBSECTION section{};
    HGDIOBJ selected = ::GetCurrentObject(bitmap->bitmap.hdc, OBJ_BITMAP);
    if (!bitmap->GetBitmapFromDC || ::GetObjectW(selected, sizeof section, &section) != int(sizeof section))
      return E_INVALIDARG;
    const int width = section.dsBm.bmWidth, height = std::abs(section.dsBm.bmHeight);
    picture = qmv::platform::gdi::Surface::Create(width, height);
    for (int y = 0; y < height; ++y)
      std::memcpy(picture->Row(y), static_cast<const BYTE*>(section.dsBm.bmBits) + y * section.dsBm.bmWidthBytes,
                  static_cast<size_t>(width) * 4);
    return S_OK;
  }
  STDMETHODIMP ClearAlphaBitmap() override {
    ++clears;
    picture.reset();
    return S_OK;
  }
  STDMETHODIMP UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* p) override {
    params = *p;
    return S_OK;
  }
  STDMETHODIMP GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* p) override {
    *p = params;
    return S_OK;
  }
};

// The rows of a picture that hold `colour` somewhere in column `x`.
int RowsWith(const qmv::platform::gdi::Surface& picture, int x, COLORREF colour) {
  const std::uint32_t want = 0xFF000000u | GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
  int rows = 0;
  for (int y = 0; y < picture.Height(); ++y) rows += (picture.Pixel(x, y) | 0xFF000000u) == want;
  return rows;
}

TEST_F(OsdTest, DebugLinesStayCentredInTheRenderersBitmapTheOldestGivingWay) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    ThemeApp().modernTheme = 0;
    Rig rig;
    FakeMixerBitmap mixer;
    rig.osd.Stop();
    rig.osd.UpdateColors();
    rig.osd.StartWithMixerBitmap(rig.view, nullptr, &mixer, false);
    EXPECT_EQ(rig.osd.GetMode(), COSD::kMixerBitmap);
    rig.osd.DebugMessage(L"Title 1, Chapter 2");
    ASSERT_TRUE(mixer.picture);
    const auto first = mixer.picture;
    const auto& one = *first;
    ASSERT_EQ(one.Width(), 640);
    ASSERT_EQ(one.Height(), 360);
    // The colour key, black, around the box: the renderer shows the video there.
    EXPECT_EQ(mixer.params.clrSrcKey, 0u);
    EXPECT_TRUE(mixer.params.dwFlags & MFVideoAlphaBitmap_SrcColorKey);
    EXPECT_EQ(one.Pixel(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(one.Pixel(635, 355) & 0xFFFFFF, 0u);
    // The box in the middle, its text in the text colour.
    EXPECT_GT(RowsWith(one, 320, rig.osd.DebugBackgroundColor()), 0);
    // The renderer blends premultiplied pixels: what GDI drew has alpha 0
    // and covers the video, the untouched key has 255 and lets it through.
    EXPECT_EQ(one.Pixel(320, 200) >> 24, 0u);
    EXPECT_EQ(one.Pixel(5, 5) >> 24, 0xFFu);
    EXPECT_TRUE(HasInkNear(one, CRect(200, 150, 440, 210), rig.osd.TextColor(), 24));
    SavePng(one, "osd-debug-lines-" + std::to_string(dpi) + ".png");
    // Debug lines have no time of their own.
    EXPECT_FALSE(rig.osd.IsHideTimerArmed());

    // Each further line makes the box taller; the 21st pushes out the first.
    rig.osd.DebugMessage(L"Domain: Title");
    const int twoLines = RowsWith(*mixer.picture, 320, rig.osd.DebugBackgroundColor());
    EXPECT_GT(twoLines, RowsWith(one, 320, rig.osd.DebugBackgroundColor()));
    for (int i = 3; i <= 21; ++i) rig.osd.DebugMessage(L"line " + CString(std::to_wstring(i).c_str()));
    ASSERT_EQ(rig.osd.DebugLines().size(), COSD::kMaxDebugLines);
    EXPECT_EQ(rig.osd.DebugLines().front(), CString(L"Domain: Title"));
    EXPECT_EQ(rig.osd.DebugLines().back(), CString(L"line 21"));

    // A message beside them goes into its corner of the same bitmap.
    rig.osd.DisplayMessage(COSD::kTopRight, L"Volume: 50%", kLong);
    ASSERT_TRUE(mixer.picture);
    const auto& both = *mixer.picture;
    EXPECT_EQ(
        both.Pixel(640 - 10 - 4, 14) & 0xFFFFFF,
        static_cast<std::uint32_t>(GetRValue(rig.osd.BackgroundColor()) << 16 |
                                   GetGValue(rig.osd.BackgroundColor()) << 8 | GetBValue(rig.osd.BackgroundColor())));
    EXPECT_EQ(both.Pixel(14, 14) & 0xFFFFFF, 0u);
    EXPECT_TRUE(rig.osd.IsHideTimerArmed());
    // Its time up, the renderer is told to take the bitmap away.
    rig.FireHideTimer();
    EXPECT_EQ(mixer.clears, 1);
    EXPECT_EQ(rig.osd.GetMessagePosition(), COSD::kNoMessage);
    rig.osd.Stop();
    EXPECT_EQ(mixer.refs, 1u);
  }
}

std::uint32_t Rgb(COLORREF colour) {
  return static_cast<std::uint32_t>(GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour));
}

// The seek bar over the renderer's picture marks each chapter's start with a
// tick in the cursor's colour across the slider; one chapter, no duration or
// ShowChapters off mark nothing.
TEST_F(OsdTest, ChapterStartsAreTicksOnTheSeekBarOverThePicture) {
  constexpr REFERENCE_TIME kSecond = 10'000'000;
  struct Case {
    const char* name;
    std::vector<REFERENCE_TIME> chapters;
    REFERENCE_TIME end;
    bool showChapters;
    bool ticks;
  };
  const Case cases[] = {
      {"three chapters", {0, 25 * kSecond, 50 * kSecond}, 100 * kSecond, true, true},
      {"one chapter", {25 * kSecond}, 100 * kSecond, true, false},
      {"no duration", {0, 25 * kSecond, 50 * kSecond}, 0, true, false},
      {"ShowChapters off", {0, 25 * kSecond, 50 * kSecond}, 100 * kSecond, false, false},
  };
  for (int dpi : {96, 192}) {
    UseMonitorDpi(dpi);
    ThemeApp().modernTheme = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
      Rig rig;
      FakeMixerBitmap mixer;
      rig.osd.Stop();
      rig.osd.UpdateColors();
      rig.owner.settings.showChapters = c.showChapters;
      rig.osd.StartWithMixerBitmap(rig.view, nullptr, &mixer, true);
      rig.osd.SetSeekRange(c.end);
      rig.osd.SetSeekPosition(0);
      rig.osd.SetChapters(c.chapters);
      // The mouse over the bar shows it.
      ASSERT_TRUE(rig.osd.HandleMouseMove(rig.osd.SeekBarRect().CenterPoint()));
      ASSERT_TRUE(mixer.picture);
      const auto& picture = *mixer.picture;
      const CRect slider = rig.osd.SliderRect();
      const int y = slider.CenterPoint().y;
      for (int percent : {25, 50}) {
        const int x = slider.left + slider.Width() * percent / 100;
        EXPECT_EQ(picture.Pixel(x, y) & 0xFFFFFF, Rgb(c.ticks ? rig.osd.CursorColor() : rig.osd.BarColor()))
            << percent << "%";
      }
      // Between the chapters, the slider itself.
      EXPECT_EQ(picture.Pixel(slider.left + slider.Width() * 37 / 100, y) & 0xFFFFFF, Rgb(rig.osd.BarColor()));
      if (c.ticks) SavePng(picture, "osd-chapter-ticks-" + std::to_string(dpi) + ".png");
      rig.osd.Stop();
    }
  }
}

// The renderer makes its device again: the message is hidden meanwhile and
// kept, and shows again afterwards, in its own window and in the renderer's
// bitmap alike; one whose time ran out meanwhile does not come back.
TEST_F(OsdTest, AMessageHiddenForADeviceResetShowsAgainAfterIt) {
  {
    Rig rig;
    rig.osd.DisplayMessage(COSD::kTopLeft, L"Volume: 50%", kLong);
    const CRect shown = rig.Box();
    ASSERT_FALSE(shown.IsRectEmpty());
    rig.osd.ClearMessage(true, true);
    EXPECT_TRUE(rig.Box().IsRectEmpty()) << "hidden during the reset";
    EXPECT_EQ(rig.osd.GetMessageText(), CString(L"Volume: 50%"));
    rig.osd.ShowAgainAfterReset();
    EXPECT_EQ(rig.Box(), shown);
    // Its time up, it stays away after the next reset.
    rig.FireHideTimer();
    rig.osd.ClearMessage(true, true);
    rig.osd.ShowAgainAfterReset();
    EXPECT_TRUE(rig.Box().IsRectEmpty());
  }
  Rig rig;
  FakeMixerBitmap mixer;
  rig.osd.Stop();
  rig.osd.UpdateColors();
  rig.osd.StartWithMixerBitmap(rig.view, nullptr, &mixer, false);
  rig.osd.DisplayMessage(COSD::kTopRight, L"Volume: 50%", kLong);
  ASSERT_TRUE(mixer.picture);
  rig.osd.ClearMessage(true, true);
  EXPECT_EQ(mixer.clears, 1);
  EXPECT_FALSE(mixer.picture);
  rig.osd.ShowAgainAfterReset();
  ASSERT_TRUE(mixer.picture) << "the renderer has the bitmap again";
  EXPECT_EQ(mixer.picture->Pixel(640 - 10 - 4, 14) & 0xFFFFFF, Rgb(rig.osd.BackgroundColor()));
  rig.osd.Stop();
}

}  // namespace
