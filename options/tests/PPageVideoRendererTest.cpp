// The presenters' settings page: it shows the settings, picks the EVR buffer
// count by its whole text, keeps the sync modes exclusive, enables what the
// renderer it is opened for uses, asks before exclusive full screen, and Apply
// (or a Reset before it) stores the settings; Cancel stores nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "options/OptionsIds.h"
#include "options/PPageVideoRenderer.h"
#include "options/tests/OptionsTestUtil.h"

namespace {

using namespace qmv::options_test;

class PPageVideoRendererTest : public PageTest<CPPageVideoRenderer> {
 protected:
  void TearDown() override {
    PageTest::TearDown();
    // The answers live in the process environment and would otherwise carry over into the next
    // test.
    unsetenv("QMV_ANSWERS");
  }
  VideoRendererSettings& renderer() { return settings().m_rendererSettings; }
};

TEST_F(PPageVideoRendererTest, TheBufferCountIsChosenByItsWholeText) {
  struct Case {
    int stored;
    const wchar_t* shown;
    int kept;
  } cases[] = {{5, L"5", 5}, {30, L"30", 30}, {3, L"", 3}, {21, L"", 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    settings().EVRBuffers = c.stored;
    // Each case needs a page of its own, since the settings are read when the page is created. The
    // page is declared before the sheet, so it is destroyed after the sheet that was given its
    // address.
    CPPageVideoRenderer vr;
    ButtonSheet own;
    own.AddPage(&vr);
    ASSERT_TRUE(own.Create());
    Pump();
    EXPECT_EQ(Text(vr, IDC_VR_EVR_BUFFERS), c.shown);
    Press(own, PSBTN_OK);
    EXPECT_EQ(settings().EVRBuffers, c.kept);
    own.DestroyWindow();
  }
}

TEST_F(PPageVideoRendererTest, ApplyStoresTheEditsAndCancelNothing) {
  // A known other page is stored first, so that the check after Apply can tell if this page put
  // itself there.
  settings().LastUsedPage = IDD_PPAGEPLAYER;
  Open();
  EXPECT_EQ(Selected(page, IDC_VR_SURFACE), 2);
  EXPECT_EQ(Selected(page, IDC_VR_RESIZER), 1);
  EXPECT_EQ(Text(page, IDC_VR_CYCLE_DELTA), L"0.0012");
  Choose(page, IDC_VR_SURFACE, 0);
  Choose(page, IDC_VR_RESIZER, 4);
  // The argument is the entry's index, not the count: entry 8 reads "12", and 12 is what must be
  // stored.
  Choose(page, IDC_VR_EVR_BUFFERS, 8);  // "12"
  Click(page, IDC_VR_RESET_DEVICE);
  Click(page, IDC_VR_CACHE_SHADERS);
  SetText(page, IDC_VR_TARGET_OFFSET, L"9.5");
  SetText(page, IDC_VR_CONTROL_LIMIT, L"3.25");
  SetText(page, IDC_VR_LINE_DELTA, L"7");
  EXPECT_TRUE(ApplyEnabled(sheet));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().APSurfaceUsage, 0);
  EXPECT_EQ(settings().DX9Resizer, 4);
  EXPECT_EQ(settings().EVRBuffers, 12);
  EXPECT_TRUE(settings().ResetDevice);
  EXPECT_TRUE(renderer().CacheShaders);
  EXPECT_DOUBLE_EQ(renderer().TargetSyncOffset, 9.5);
  EXPECT_DOUBLE_EQ(renderer().ControlLimit, 3.25);
  EXPECT_EQ(renderer().LineDelta, 7);
  // One adapter: nothing to choose, no device stored.
  EXPECT_FALSE(Shown(page, IDC_VR_SELECT_DEVICE));
  EXPECT_EQ(settings().D3D9RenderDevice, L"");
  const auto stored = Reloaded();
  EXPECT_EQ(stored->EVRBuffers, 12);
  EXPECT_DOUBLE_EQ(stored->m_rendererSettings.ControlLimit, 3.25);
  // The page is not remembered as the last one used.
  EXPECT_EQ(settings().LastUsedPage, IDD_PPAGEPLAYER);
  // This edit comes after Apply, so Cancel must drop it and leave the 4 that Apply stored, not the
  // value from before the page was opened.
  Choose(page, IDC_VR_RESIZER, 0);
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(settings().DX9Resizer, 4);
}

TEST_F(PPageVideoRendererTest, AStoredDeviceNoLongerPresentIsDropped) {
  settings().D3D9RenderDevice = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  Open();
  // An identifier that matches no adapter leaves the box unchecked, and OK then clears the stored
  // device although nothing on the page was edited.
  EXPECT_FALSE(Checked(page, IDC_VR_SELECT_DEVICE));
  Press(sheet, PSBTN_OK);
  EXPECT_EQ(settings().D3D9RenderDevice, L"");
}

TEST_F(PPageVideoRendererTest, TheSyncModesExcludeEachOther) {
  // Both flags are set outright so that the page opens in the display mode whatever the default
  // settings are.
  renderer().SynchronizeDisplay = true;
  renderer().SynchronizeNearest = false;
  Open();
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_VR_LINE_DELTA));
  EXPECT_FALSE(Enabled(page, IDC_VR_CYCLE_DELTA));
  Click(page, IDC_VR_SYNC_NEAREST);
  // The boxes exclude each other as soon as one is clicked, while the delta fields are checked
  // only after the next Idle.
  EXPECT_TRUE(Checked(page, IDC_VR_SYNC_NEAREST));
  EXPECT_FALSE(Checked(page, IDC_VR_SYNC_DISPLAY));
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_VR_LINE_DELTA));
  Click(page, IDC_VR_SYNC_VIDEO);
  EXPECT_FALSE(Checked(page, IDC_VR_SYNC_NEAREST));
  // Clicking the checked box clears it without falling back to another mode, so all three flags
  // must be stored as false.
  Click(page, IDC_VR_SYNC_VIDEO);  // off again: no mode at all
  Press(sheet, PSBTN_OK);
  EXPECT_FALSE(renderer().SynchronizeClock);
  EXPECT_FALSE(renderer().SynchronizeDisplay);
  EXPECT_FALSE(renderer().SynchronizeNearest);
}

TEST_F(PPageVideoRendererTest, TheRendererDecidesWhatIsEnabled) {
  struct Case {
    int kind;
    bool mixer, buffers, sync;
  } cases[] = {{6, true, false, false}, {11, false, true, false}, {13, false, true, true}, {-1, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CPPageVideoRenderer vr;
    // The kind is set before Create, so the page already has it when its controls are made.
    vr.m_rendererKind = c.kind;
    ButtonSheet own;
    own.AddPage(&vr);
    ASSERT_TRUE(own.Create());
    Pump();
    EXPECT_EQ(Enabled(vr, IDC_VR_MIXER_MODE), c.mixer);
    EXPECT_EQ(Enabled(vr, IDC_VR_EVR_BUFFERS), c.buffers);
    EXPECT_EQ(Enabled(vr, IDC_VR_SYNC_NEAREST), c.sync);
    EXPECT_EQ(Enabled(vr, IDC_VR_TARGET_OFFSET), c.sync);
    own.DestroyWindow();
  }
}

TEST_F(PPageVideoRendererTest, ResetReturnsTheAdvancedOptionsOnApplyOnly) {
  struct Case {
    const char* what;
    int button;
    bool reset;
  } cases[] = {{"Cancel", PSBTN_CANCEL, false}, {"OK", PSBTN_OK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The values are set again in each round, and each differs from what Reset gives, so kept and
    // reset can be told apart: the resizer goes from 5 to 1, the buffer count from 3 to 5.
    renderer().VMRVSync = true;
    renderer().EVROutputRange = 1;
    renderer().ConvertHLGToSDR = false;
    renderer().VMRColorManagementEnable = true;
    settings().DX9Resizer = 5;
    settings().EVRBuffers = 3;
    CPPageVideoRenderer vr;
    ButtonSheet own;
    own.AddPage(&vr);
    ASSERT_TRUE(own.Create());
    Pump();
    Click(vr, IDC_VR_RESET);
    // Reset changes the controls at once; the settings change only when OK is pressed, and Cancel
    // leaves them as set above.
    EXPECT_EQ(Selected(vr, IDC_VR_RESIZER), 1);
    EXPECT_EQ(Text(vr, IDC_VR_EVR_BUFFERS), L"5");
    Press(own, c.button);
    // VMRVSync starts as true and resets to false, hence the negation; ConvertHLGToSDR goes the
    // other way and equals the flag itself.
    EXPECT_EQ(renderer().VMRVSync, !c.reset);
    EXPECT_EQ(renderer().EVROutputRange, c.reset ? 0 : 1);
    EXPECT_EQ(renderer().ConvertHLGToSDR, c.reset);
    EXPECT_EQ(renderer().VMRColorManagementEnable, !c.reset);
    EXPECT_EQ(settings().DX9Resizer, c.reset ? 1 : 5);
    EXPECT_EQ(settings().EVRBuffers, c.reset ? 5 : 3);
    own.DestroyWindow();
  }
}

TEST_F(PPageVideoRendererTest, ExclusiveFullScreenIsKeptOnlyWhenTheUserAgrees) {
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    // The star lets the rest of the message vary. The variable is written anew in each round,
    // before the click that raises the question.
    setenv("QMV_ANSWERS", (std::string("messagebox text=\"This option is designed to avoid tearing*\" -> ") + answer).c_str(),
           1);
    settings().D3DFullScreen = false;
    CPPageVideoRenderer vr;
    ButtonSheet own;
    own.AddPage(&vr);
    ASSERT_TRUE(own.Create());
    Pump();
    Click(vr, IDC_VR_FULLSCREEN);
    const bool yes = std::string(answer) == "yes";
    EXPECT_EQ(Checked(vr, IDC_VR_FULLSCREEN), yes);
    // After "no" the box is unchecked again and the page counts as unchanged, so Apply stays
    // disabled and OK stores false.
    EXPECT_EQ(ApplyEnabled(own), yes);
    Press(own, PSBTN_OK);
    EXPECT_EQ(settings().D3DFullScreen, yes);
    own.DestroyWindow();
  }
}

TEST_F(PPageVideoRendererTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageVideoRenderer>(); }, "videorenderer");
}

}  // namespace
