// The art view, headless: the cover in the upper part for audio-only media,
// the lyrics pane with the current line highlighted, the wheel, the pane
// switched off and the video mode, read back as pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "panels/tests/ImageLoaderStart.h"
#include "platform/user/WindowCapture.h"
#include "routing/ArtView.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

struct FakeOwner : IArtViewOwner {
  MediaLoadState state = MediaLoadState::Loaded;
  bool audioOnly = true;
  bool fullscreen = false;
  int layouts = 0;
  MediaLoadState ArtViewLoadState() const override { return state; }
  bool ArtViewAudioOnly() const override { return audioOnly; }
  bool ArtViewFullscreenOpen() const override { return fullscreen; }
  void ArtViewLayoutVideo() override { ++layouts; }
};

constexpr COLORREF kArtBackground = RGB(16, 16, 18);
constexpr COLORREF kPaneBackground = RGB(24, 24, 28);
constexpr COLORREF kHighlight = RGB(245, 205, 100);

// The view drawn into a memory bitmap of its client size.
class Drawing {
 public:
  explicit Drawing(CMouseWndWithArtView& view) {
    CRect client;
    view.GetClientRect(&client);
    m_dc.CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client.Width();
    info.bmiHeader.biHeight = -client.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    m_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_old = ::SelectObject(m_dc.GetSafeHdc(), m_bitmap);
    m_drawn = view.DrawArtAndLyrics(&m_dc);
  }
  ~Drawing() {
    ::SelectObject(m_dc.GetSafeHdc(), m_old);
    ::DeleteObject(m_bitmap);
  }
  COLORREF At(int x, int y) { return m_dc.GetPixel(x, y); }
  // Pixels of exactly this colour inside the rectangle.
  int Count(COLORREF color, const CRect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == color;
    return n;
  }
  BOOL drawnResult() const { return m_drawn; }

 private:
  CDC m_dc;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
  BOOL m_drawn = FALSE;
};

class ArtViewTest : public ThemeTest {
 protected:
  void SetUp() override {
    ThemeTest::SetUp();
    AppWriteProfileString(L"QMV-SENQ", L"ShowLyrics", nullptr);
    m_dir = std::filesystem::temp_directory_path() / ("qmv_artview_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "song.flac") << "x";
    std::ofstream(m_dir / "song.lrc") << "[00:01.00]First line\n[00:05.00]Second line\n[00:09.00]Third line\n";
  }
  void TearDown() override {
    std::filesystem::remove_all(m_dir);
    AppWriteProfileString(L"QMV-SENQ", L"ShowLyrics", nullptr);
  }
  void Create(CMouseWndWithArtView& view, int width = 1000, int height = 600) {
    ASSERT_TRUE(view.CreateEx(0, AfxRegisterWndClass(0), L"art", WS_POPUP, 0, 0, width, height, nullptr, 0));
  }
  CStringW Song() const { return CStringW((m_dir / "song.flac").wstring().c_str()); }
  std::filesystem::path m_dir;
};

// A solid red 200 x 100 picture.
HBITMAP RedPicture() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 200;
  info.bmiHeader.biHeight = -100;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* pixels = static_cast<DWORD*>(bits);
  for (int i = 0; i < 200 * 100; ++i) pixels[i] = 0x00FF0000;  // BGRA: red
  return bitmap;
}

TEST_F(ArtViewTest, CoverAndLyricsForAudio) {
  FakeOwner owner;
  CMouseWndWithArtView view(&owner);
  Create(view);
  view.SetArtBitmap(RedPicture());
  EXPECT_TRUE(view.HasArt());
  view.LookUpLyrics(Song(), nullptr);
  ASSERT_EQ(3u, view.Lyrics().timedLines.size());
  view.SetPlaybackPosition(6 * 10000000LL);  // the second line

  {
    Drawing d(view);
    EXPECT_TRUE(d.drawnResult());
    // The cover: 328 x 164 centred in the upper three fifths (0..360).
    EXPECT_EQ(RGB(255, 0, 0), d.At(500, 180));
    EXPECT_EQ(RGB(255, 0, 0), d.At(336, 98));
    EXPECT_EQ(kArtBackground, d.At(335, 180));
    EXPECT_EQ(kArtBackground, d.At(500, 97));
    // The pane below, the current line in its colour.
    EXPECT_EQ(kPaneBackground, d.At(5, 365));
    EXPECT_EQ(kPaneBackground, d.At(995, 595));
    EXPECT_GT(d.Count(kHighlight, CRect(0, 360, 1000, 600)), 20);
  }
  view.SetPlaybackPosition(5000000LL);  // 0.5 s: before the first stamp
  {
    Drawing d(view);
    EXPECT_EQ(0, d.Count(kHighlight, CRect(0, 360, 1000, 600)));
  }

  // The wheel over the pane scrolls three lines a notch, within -count..count;
  // half a notch does nothing; elsewhere it is not the pane's.
  view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-120))), MAKELPARAM(500, 500));
  EXPECT_EQ(3, view.ScrollOffset());
  view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-120))), MAKELPARAM(500, 500));
  EXPECT_EQ(3, view.ScrollOffset());
  view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(60))), MAKELPARAM(500, 500));
  EXPECT_EQ(3, view.ScrollOffset());
  view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(120))), MAKELPARAM(500, 100));
  EXPECT_EQ(3, view.ScrollOffset());
  view.SetPlaybackPosition(10 * 10000000LL);  // a new current line
  EXPECT_EQ(0, view.ScrollOffset());

  // The pane switched off: stored in the profile, the art area is the whole view.
  view.SetLyricsVisible();
  EXPECT_EQ(0, AppGetProfileInt(L"QMV-SENQ", L"ShowLyrics", -1));
  EXPECT_EQ(0, owner.layouts) << "audio only: no video to move";
  {
    Drawing d(view);
    EXPECT_EQ(kArtBackground, d.At(5, 590));
    EXPECT_EQ(RGB(255, 0, 0), d.At(500, 300));  // 568 x 284 centred in 600
  }
  CMouseWndWithArtView second(&owner);
  EXPECT_FALSE(second.IsLyricsVisible()) << "read back from the profile";
}

TEST_F(ArtViewTest, VideoModeAndEmptyLyrics) {
  FakeOwner owner;
  owner.audioOnly = false;
  CMouseWndWithArtView view(&owner);
  Create(view);
  EXPECT_FALSE(view.HasArt());
  view.SetVideoRect(CRect(126, 0, 873, 420));
  {
    Drawing d(view);
    EXPECT_EQ(RGB(0, 0, 0), d.At(50, 50));
    EXPECT_EQ(kPaneBackground, d.At(5, 425)) << "the pane under the 16:9 box";
    // No lyrics: the hint, in its own grey.
    EXPECT_GT(d.Count(RGB(165, 165, 172), CRect(0, 420, 1000, 600)), 20);
  }
  owner.fullscreen = true;
  {
    Drawing d(view);
    EXPECT_EQ(kArtBackground, d.At(5, 425)) << "no pane while the full-screen window is open";
  }
  owner.fullscreen = false;
  view.SetLyricsVisible();
  EXPECT_EQ(1, owner.layouts) << "the video moves out of the art rectangle";
}

// The lyrics follow the view's DPI: the current line at 200% is about twice
// as tall as at 100%, and still inside the pane.
TEST_F(ArtViewTest, TheLyricsScaleWithTheViewsDpi) {
  MonitorScope monitors;
  std::map<int, int> heights;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    FakeOwner owner;
    CMouseWndWithArtView view(&owner);
    Create(view, 500 * dpi / 96, 300 * dpi / 96);
    view.LookUpLyrics(Song(), nullptr);
    view.SetPlaybackPosition(6 * 10000000LL);
    const CRect pane = view.LyricsPaneRect();
    ASSERT_FALSE(pane.IsRectEmpty());
    Drawing d(view);
    int top = -1, bottom = -1;
    for (int y = pane.top; y < pane.bottom; ++y) {
      if (d.Count(kHighlight, CRect(pane.left, y, pane.right, y + 1)) == 0) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    ASSERT_GE(top, 0);
    EXPECT_LT(bottom, pane.bottom - 1);
    heights[dpi] = bottom - top + 1;
    view.DestroyWindow();
  }
  EXPECT_GE(heights[192], 2 * heights[96] - 3);
  EXPECT_LE(heights[192], 2 * heights[96] + 3);
}

TEST_F(ArtViewTest, Pictures) {
  for (int dpi : {96, 192}) {
    UseMonitorDpi(dpi);
    FakeOwner owner;
    CMouseWndWithArtView view(&owner);
    Create(view, 800, 450);
    view.SetArtBitmap(RedPicture());
    view.LookUpLyrics(Song(), nullptr);
    view.SetPlaybackPosition(6 * 10000000LL);
    view.ShowWindow(SW_SHOWNOACTIVATE);
    Pump();
    const char* keep = getenv("QMV_EQ_SHOTS");
    const std::filesystem::path folder = keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path();
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(
        view.GetSafeHwnd(), (folder / ("qmv_art_view_" + std::to_string(dpi) + ".png")).string()));
    view.DestroyWindow();
  }
}

}  // namespace

namespace {

// A program without the built-in logo among its resources: the view says so
// in the settings ("LogoID2" -1), unless the user's logo file is shown.
class ArtViewWithoutLogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panels_test::StartImageLoader();
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    m_dir = std::filesystem::temp_directory_path() / ("qmv_artview_logo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_dir);
    m_app.m_pSettings.reset();
  }
  CVendrakeApp m_app;
  std::filesystem::path m_dir;
};

TEST_F(ArtViewWithoutLogoTest, AMissingBuiltInLogoIsMarkedInTheSettings) {
  const auto own = m_dir / "own.png";
  {
    CImage picture;
    ASSERT_TRUE(picture.Create(8, 8, 24));
    ASSERT_TRUE(SUCCEEDED(picture.Save(CStringW(own.wstring().c_str()))));
  }
  CAppSettings& settings = *m_app.m_pSettings;
  struct {
    const char* what;
    bool external;
    std::filesystem::path file;
    int idAfter;
  } const cases[] = {
      {"own logo off", false, own, -1},
      {"own logo missing", true, m_dir / "gone.png", -1},
      {"own logo shown", true, own, 5},
  };
  for (const auto& c : cases) {
    settings.LogoExt = c.external;
    settings.LogoFile = CString(c.file.wstring().c_str());
    settings.LogoID2 = 5;
    FakeOwner owner;
    CMouseWndWithArtView view(&owner);
    EXPECT_EQ(c.idAfter, settings.LogoID2) << c.what;
    EXPECT_FALSE(view.HasArt()) << c.what;
  }
}

}  // namespace
