// The Output page: the fixed video renderer with the stored renderer's
// status, the audio renderers (WASAPI modes and DirectSound devices) and the
// subtitle renderers that suit the video renderer; Apply stores the choices
// and suits LAV Video's hardware decoding to a new video renderer.
#include <gtest/gtest.h>

#include <vector>

#include "options/OptionsIds.h"
#include "options/PPageOutput.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/registry/winreg.h"

namespace {

using namespace qmv::options_test;

// Checks the page by reading its lists and status from the live controls, then pressing the
// sheet's buttons and comparing the settings and profile values that result. The fixture registers
// the renderer's class key before each test, because Apply is refused without it. Tests that need
// several starting states build a page and sheet of their own per round, as a page shows what was
// stored when it opened. List positions differ from stored numbers, so the tests check both.
constexpr wchar_t kEvrKey[] = L"CLSID\\{FA10746C-9B63-4B6C-BC49-FC300EA5F256}";

// The system's Enhanced Video Renderer is installed unless a test takes it away.
class PPageOutputTest : public PageTest<CPPageOutput> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    HKEY key = nullptr;
    // Creating a key that exists already just opens it, so a key left behind does no harm.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, kEvrKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void TearDown() override {
    // The page is taken down while the key is still there. The deletion's result is ignored, since
    // a test may have removed the key itself.
    PageTest::TearDown();
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, kEvrKey);
  }
  std::vector<std::wstring> Items(int id) {
    std::vector<std::wstring> items;
    HWND combo = ::GetDlgItem(page.m_hWnd, id);
    // A failed count is CB_ERR, which is -1, so the loop does not run and the result is empty.
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // An item's text must fit in 255 characters and the closing zero, because CB_GETLBTEXT is
      // given no buffer size.
      wchar_t text[256] = {};
      ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  }
};

TEST_F(PPageOutputTest, ShowsTheRenderers) {
  settings().DSVidRen = 11;
  Open();
  EXPECT_EQ(Items(IDC_OUT_VIDEO), std::vector<std::wstring>{L"EVR with internal subtitles (software decoding)"});
  EXPECT_FALSE(Enabled(page, IDC_OUT_VIDEO));
  EXPECT_FALSE(Shown(page, IDC_OUT_VIDEO_SETTINGS));
  EXPECT_EQ(Text(page, IDC_OUT_STATUS_TEXT), L"Supports all player functionality, except HDR video.");
  const auto audio = Items(IDC_OUT_AUDIO);
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(audio[0], L"WASAPI Shared");
  EXPECT_EQ(audio[1], L"WASAPI Exclusive");
  // The devices depend on the machine. With none, the list ends after the two WASAPI items and
  // this loop checks nothing.
  for (size_t i = 2; i < audio.size(); ++i) EXPECT_EQ(audio[i].rfind(L"DirectSound: ", 0), 0u) << audio[i];
  const auto subtitles = Items(IDC_OUT_SUBTITLE);
  ASSERT_EQ(subtitles.size(), 4u);
  EXPECT_EQ(subtitles[0], L"Internal Subtitle Renderer");
  EXPECT_EQ(subtitles[1].rfind(L"Subweave / Weftline", 0), 0u);
  EXPECT_EQ(subtitles[2].rfind(L"XySubFilter", 0), 0u);
  EXPECT_EQ(subtitles[3], L"None");
}

}  // namespace

namespace {

// Holds DeviceMode, which tells the two WASAPI items apart, as both store the same renderer name.
constexpr wchar_t kRendererSection[] = L"Filters\\QMV Audio Renderer";
// Holds the HWAccel number that Apply may change along with the video renderer.
constexpr wchar_t kHwAccelSection[] = L"Internal Filters\\LAVVideo\\HWAccel";

TEST_F(PPageOutputTest, TheStoredDeviceModeChoosesTheWasapiItem) {
  // Only 1 selects the exclusive item; 7 shows that an unknown number falls back to shared, as 0
  // does.
  for (int mode : {1, 0, 7}) {
    SCOPED_TRACE(mode);
    app->WriteProfileInt(kRendererSection, L"DeviceMode", mode);
    CPPageOutput output;
    // The sheet is declared after the page it refers to, so it is destroyed before it.
    ButtonSheet own;
    own.AddPage(&output);
    ASSERT_TRUE(own.Create());
    Pump();
    EXPECT_EQ(Text(output, IDC_OUT_AUDIO), mode == 1 ? L"WASAPI Exclusive" : L"WASAPI Shared");
    own.DestroyWindow();
  }
}

TEST_F(PPageOutputTest, ApplyStoresTheChoicesAndCancelNothing) {
  settings().DSVidRen = 11;
  settings().SubtitleRenderer = 0;
  settings().AudioRendererType = L"@device:ds:{00000000-0000-0000-0000-000000000000}";  // no longer present
  Open();
  // A stored device that is not in the list falls back to the first item instead of leaving the
  // box empty.
  EXPECT_EQ(Text(page, IDC_OUT_AUDIO), L"WASAPI Shared");
  Choose(page, IDC_OUT_AUDIO, 1);
  Choose(page, IDC_OUT_SUBTITLE, 3);
  // The enabled state of the settings button is refreshed in idle time, so it is read after this.
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_OUT_AUDIO_SETTINGS));
  EXPECT_TRUE(ApplyEnabled(sheet));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().AudioRendererType, L"QMV Audio Renderer");
  // "None" is the fourth item, position 3, but is stored as 4.
  EXPECT_EQ(settings().SubtitleRenderer, 4);
  EXPECT_EQ(settings().DSVidRen, 11);
  // The default of 0 differs from the expected 1, so a value never written would fail.
  EXPECT_EQ(app->GetProfileInt(kRendererSection, L"DeviceMode", 0), 1u);
  const auto stored = Reloaded();
  EXPECT_EQ(stored->SubtitleRenderer, 4);
  EXPECT_EQ(stored->AudioRendererType, L"QMV Audio Renderer");
  // Changes after the Apply are dropped by Cancel.
  Choose(page, IDC_OUT_AUDIO, 0);
  Choose(page, IDC_OUT_SUBTITLE, 0);
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(settings().SubtitleRenderer, 4);
  EXPECT_EQ(app->GetProfileInt(kRendererSection, L"DeviceMode", 0), 1u);
}

TEST_F(PPageOutputTest, AnOldRendererShowsItsStatusAndApplyMovesToThePlayersOwn) {
  settings().DSVidRen = 4;
  settings().SubtitleRenderer = 1;
  Open();
  EXPECT_EQ(Text(page, IDC_OUT_STATUS_TEXT), L"Does not support all player functionality.");
  EXPECT_TRUE(Shown(page, IDC_OUT_STATUS_ICON));
  const auto subtitles = Items(IDC_OUT_SUBTITLE);
  // With this renderer the list is shorter and positions shift: the stored 1 is now the first
  // item. It must still be 1 after OK, which shows that the position is not what gets stored.
  ASSERT_EQ(subtitles.size(), 2u);
  EXPECT_EQ(subtitles[0].rfind(L"Subweave / Weftline", 0), 0u);
  EXPECT_EQ(subtitles[1], L"None");
  Press(sheet, PSBTN_OK);
  EXPECT_EQ(settings().DSVidRen, 11);
  EXPECT_EQ(settings().SubtitleRenderer, 1);
  EXPECT_EQ(Reloaded()->DSVidRen, 11);
}

class PPageOutputDecodingTest : public PPageOutputTest {
 protected:
  void SetUp() override {
    PPageOutputTest::SetUp();
    // A fixed answer replaces the query of the graphics hardware, so the results do not depend on
    // the machine. Only the feature level is set; the other members stay as constructed.
    page.m_probeGpu = [] {
      GpuDecoderCaps caps;
      caps.featureLevel = 0xb100;
      return caps;
    };
  }
  void TearDown() override {
    PPageOutputTest::TearDown();
    unsetenv("QMV_ANSWERS");
  }
};

TEST_F(PPageOutputDecodingTest, ANewVideoRendererSuitsTheHardwareDecoding) {
  // With a changed renderer, 5 becomes 3 with subtitle renderer 0 and 4 with subtitle renderer 4,
  // even though the answer is no. Going from 3 to 4 needs a yes. A stored 4 stays, and with
  // renderer 11 already in force the 5 is left alone despite the yes.
  struct Case {
    const char* what;
    int storedRenderer, subtitleRenderer, hwAccel;
    const char* answer;
    int expected;
  } cases[] = {
      {"D3D11 without the decoder profiles, frames processed", 4, 0, 5, "no", 3},
      {"D3D11 without the decoder profiles", 10, 4, 5, "no", 4},
      {"copy-back, the user agrees", 10, 4, 3, "yes", 4},
      {"copy-back, the user declines", 10, 4, 3, "no", 3},
      {"native stays", 10, 4, 4, "yes", 4},
      {"the renderer did not change", 11, 0, 5, "yes", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("QMV_ANSWERS", (std::string("messagebox text=\"Change hardware decoding*\" -> ") + c.answer).c_str(), 1);
    // Set again in each round, because the Apply of the round before left 11 here.
    settings().DSVidRen = c.storedRenderer;
    settings().SubtitleRenderer = c.subtitleRenderer;
    app->WriteProfileInt(kHwAccelSection, L"HWAccel", c.hwAccel);
    CPPageOutput output;
    output.m_probeGpu = page.m_probeGpu;
    ButtonSheet own;
    own.AddPage(&output);
    ASSERT_TRUE(own.Create());
    Pump();
    Press(own, PSBTN_APPLYNOW);
    EXPECT_EQ(settings().DSVidRen, 11);
    // The default of -1 is none of the expected numbers, so a missing value cannot pass for one.
    EXPECT_EQ(static_cast<int>(app->GetProfileInt(kHwAccelSection, L"HWAccel", static_cast<UINT>(-1))), c.expected);
    own.DestroyWindow();
  }
}

TEST_F(PPageOutputTest, WithoutTheSystemsRendererApplyIsRefusedAndNothingStored) {
  ::RegDeleteKeyW(HKEY_CLASSES_ROOT, kEvrKey);
  // The fixture made the key in SetUp, so it is gone only from here on, before the page opens.
  settings().DSVidRen = 11;
  settings().SubtitleRenderer = 0;
  Open();
  Choose(page, IDC_OUT_SUBTITLE, 3);
  Press(sheet, PSBTN_APPLYNOW);
  // The choice would have been stored as 4. The refusal comes before anything is written, in
  // memory or in the profile.
  EXPECT_EQ(settings().SubtitleRenderer, 0);
  EXPECT_EQ(Reloaded()->SubtitleRenderer, 0);
  // The page stays, showing the renderer in force.
  EXPECT_NE(page.m_hWnd, nullptr);
  EXPECT_EQ(Text(page, IDC_OUT_STATUS_TEXT), L"Supports all player functionality, except HDR video.");
}

TEST_F(PPageOutputTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageOutput>(); }, "output");
}

}  // namespace
