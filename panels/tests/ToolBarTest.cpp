// The tool bar: its stored arrangement read back and checked, Play and Pause
// kept together, the volume in decibels, the spacers that align its buttons,
// the image set chosen for a DPI; in a frame, its buttons drawn from the
// built-in strip, a click sending the button's command and a right click its
// second command.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "app/ProfileStore.h"
#include "ffmpegsource/IQmvZUredaDialogueBoost.h"
#include "panels/ToolBarButtons.h"
#include "panels/tests/BarTestSupport.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::theme_test;
using namespace qmv::panels_test;

using Buttons = std::vector<UINT>;
// Order counts, since the tests compare whole vectors. 957 leads, 887 and 888 stand together as
// Play and Pause, and the trailing separator 945 comes right before Mute, 909. 5037 is the Matrix
// button, which the second player's list further down leaves out.
const Buttons kDefault{957, 5037, 887, 888, 890, 921, 894, 895, 922, 891, 945, 909};

// A stored sequence and its revision, and the bar they give.
struct StoredArrangement {
  // Goes into the trace, so a failed comparison names its case; the check itself sits in a shared
  // loop and could not tell them apart.
  const char* what;
  std::vector<int> sequence;
  // Selects how the sequence is read: 1 is the current format and 0 the older one. A negative
  // value is refused and gives the default bar.
  int revision;
  Buttons buttons;
};

// Used for both players. The edition is not a parameter: the one selected when this runs decides
// the outcome, so a caller that wants the second player's answers must select it first.
void ExpectArrangements(const std::vector<StoredArrangement>& cases) {
  for (const StoredArrangement& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toolbar::ButtonsForStoredSequence(c.sequence, c.revision), c.buttons);
  }
}

// In the current format 5037 is placed right after 957, whether it was stored elsewhere or not at
// all. In revision 0 the first four entries give way to the fixed head 957, 5037, 887, 888, 890,
// and what follows is kept: {957, 887, 888, 890, 800, 945, 909} keeps 800. If that remainder
// repeats a head button, such as 887, the whole sequence is dropped for the default.
TEST(ToolBarButtonsTest, StoredArrangements) {
  ExpectArrangements({
      {"nothing stored", {}, 0, kDefault},
      // Mute among the movable buttons is passed over.
      {"fixed buttons among the movable ones",
       {957, 887, 888, 800, 909, 945, 909},
       1,
       {957, 5037, 887, 888, 800, 945, 909}},
      {"a valid current one", {957, 887, 888, 800, 1001, 945, 909}, 1, {957, 5037, 887, 888, 800, 1001, 945, 909}},
      {"Matrix stored elsewhere", {957, 800, 5037, 887, 888, 945, 909}, 1, {957, 5037, 800, 887, 888, 945, 909}},
      {"last entry not Mute", {957, 887, 888, 800, 945, 1001}, 1, kDefault},
      {"a command twice", {957, 800, 800, 945, 909}, 1, kDefault},
      {"a command outside the table", {957, 800, 12345, 945, 909}, 1, kDefault},
      {"a negative revision", {957, 800, 945, 909}, -1, kDefault},
      {"older format", {957, 887, 888, 890, 800, 945, 909}, 0, {957, 5037, 887, 888, 890, 800, 945, 909}},
      {"older format holding Play after its head", {957, 887, 888, 890, 887, 945, 909}, 0, kDefault},
  });
}

// The bar may hold Pause before Play, but the stored form has one order only: 888, 887 on the bar
// becomes 887, 888 in the profile. The other buttons keep their places.
TEST(ToolBarButtonsTest, PauseIsStoredAfterPlayWhereverTheBarHoldsIt) {
  EXPECT_EQ(toolbar::SequenceToStore({957, 5037, 888, 887, 890, 945, 909}),
            (std::vector<int>{957, 5037, 887, 888, 890, 945, 909}));
  // Round trip: what is stored for the default bar must pass validation as revision 1 and give the
  // same bar back, or a saved layout would be lost at the next start.
  const std::vector<int> stored = toolbar::SequenceToStore(kDefault);
  EXPECT_TRUE(toolbar::ValidateButtonSequence(stored, 1));
  EXPECT_EQ(toolbar::ButtonsForStoredSequence(stored, 1), kDefault);
}

// The expected values fit 4000 x log10(position / 100): position 50 gives -1204 and 25 gives
// -2408, so each halving costs about 12 dB. Position 0 has no logarithm and takes the floor of
// -10000, which mute gives as well, whatever the position.
TEST(ToolBarButtonsTest, VolumeInHundredthsOfADecibel) {
  EXPECT_EQ(toolbar::VolumeFromSlider(0, false), -10000);
  EXPECT_EQ(toolbar::VolumeFromSlider(80, true), -10000);
  EXPECT_EQ(toolbar::VolumeFromSlider(100, false), 0);
  EXPECT_EQ(toolbar::VolumeFromSlider(50, false), -1204);
  EXPECT_EQ(toolbar::VolumeFromSlider(25, false), -2408);
}

// The arguments are the alignment (0 left, 1 centre, 2 right), the bar's width, two fixed widths
// of 60 and 24, and the buttons' width. The sums below add up the parts from left to right, with 6
// as the gap that always remains.
TEST(ToolBarButtonsTest, SpacersAlignTheButtons) {
  // Centred on a bar too narrow for the buttons: no leading spacer.
  auto narrow = toolbar::ArrangeSpacers(1, 200, 60, 24, 300);
  // The centring sum would be (200 - 12 - 60 - 24 - 300) / 2 = -98, so the spacer is held at 0 and
  // the trailing one at its least width of 6.
  EXPECT_EQ(narrow.leading, 0);
  EXPECT_EQ(narrow.trailing, 6);
  // Left: all free space goes to the trailing separator, the slider ends at
  // the right edge.
  auto left = toolbar::ArrangeSpacers(0, 1000, 60, 24, 300);
  EXPECT_EQ(left.leading, 0);
  // With these numbers the trailing separator comes to 1000 - 300 - 24 - 6 - 60 = 610.
  EXPECT_EQ(left.leading + 300 + left.trailing + 24 + 6 + 60, 1000);
  auto centre = toolbar::ArrangeSpacers(1, 1000, 60, 24, 300);
  // This is 604 / 2 = 302. The 12 stands for two gaps of 6.
  EXPECT_EQ(centre.leading, (1000 - 12 - 60 - 24 - 300) / 2);
  auto right = toolbar::ArrangeSpacers(2, 1000, 60, 24, 300);
  EXPECT_EQ(right.leading + 300 + right.trailing + 24 + 6 + 60, 1000);
}

// The target is the base size scaled by DPI / 96, and the factor is what the chosen set must still
// be stretched by. At 144 DPI a base of 24 gives 36, drawn from the 32 pixel set 707 at 36 / 32 =
// 1.125. At 120 DPI the same base would give 30, but 32 is expected, so that the set is used
// unscaled.
TEST(ToolBarButtonsTest, ImageSetsForSizesAndDpis) {
  struct Case {
    int dpi, base, target;
    UINT resource;
    float factor;
  } cases[] = {
      {96, 16, 16, 705, 1.0f},   {96, 24, 24, 706, 1.0f},  {120, 24, 32, 707, 1.0f}, {144, 24, 36, 707, 1.125f},
      {120, 32, 40, 707, 1.25f}, {192, 24, 48, 708, 1.0f}, {192, 32, 64, 709, 1.0f},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number for the trace: 120 DPI with base 24 shows as 120024.
    SCOPED_TRACE(c.dpi * 1000 + c.base);
    const toolbar::ImageSetChoice choice = toolbar::ChooseImageSet(c.dpi, c.dpi, c.base);
    EXPECT_EQ(choice.targetSize, c.target);
    EXPECT_EQ(choice.resourceId, c.resource);
    EXPECT_FLOAT_EQ(choice.factor, c.factor);
  }
  // The smaller of the two DPIs counts.
  EXPECT_EQ(toolbar::ChooseImageSet(192, 96, 24).targetSize, 24);
}

// ------------------------------------------------------------------ the bar in a frame

class ToolBarTest : public ThemeTest {
 protected:
  // The profile is made empty and registered before a test builds its frame, because the bar reads
  // its stored layout from there. The first-start test depends on finding nothing stored.
  void SetUp() override {
    ThemeTest::SetUp();
    const std::filesystem::path dir = qmv::testing::MakeTestDir("toolbar");
    store = std::make_unique<ProfileStore>((dir / "profile.ini").wstring().c_str());
    store->Clear();
    SetAppProfileStore(store.get());
  }
  // The registered pointer is a plain one, so it is cleared here, before the fixture's destructor
  // frees the store.
  void TearDown() override {
    SetAppProfileStore(nullptr);
    ThemeTest::TearDown();
  }
  // Owned by the fixture and reached by the tests through the profile functions, which work on
  // whichever store is registered.
  std::unique_ptr<ProfileStore> store;
};

// The commands a frame receives, and its routing of commands and update
// requests through the tool bar first.
struct Commands {
  std::vector<UINT> sent;
  // Takes the frame's posted WM_COMMAND messages out of the queue and returns their command ids in
  // order. A second call therefore sees only what was posted since the first. Commands delivered
  // by SendMessage do not show up here, as they never enter the queue.
  std::vector<UINT> Posted(HWND frame) {
    std::vector<UINT> posted;
    MSG msg;
    while (::PeekMessageW(&msg, frame, WM_COMMAND, WM_COMMAND, PM_REMOVE)) posted.push_back(LOWORD(msg.wParam));
    return posted;
  }
};

// The point is in the bar's client coordinates, as mouse messages want it; a cursor position needs
// ClientToScreen as well. The command must be on the bar and visible, since a hidden button has no
// rectangle.
CPoint Centre(CPlayerToolBar& bar, UINT command) {
  CRect r;
  bar.GetItemRect(bar.CommandToIndex(command), &r);
  return r.CenterPoint();
}

TEST_F(ToolBarTest, FirstStartShowsTheDefaultButtonsAndSavesThemBack) {
  BarsInFrame f(96, false, true);
  EXPECT_EQ(f.tools.Buttons(), kDefault);
  // Play and Pause both stay on the bar and only one is hidden, so switching between them leaves
  // the button list as it is.
  f.tools.ShowPlayOrPause(toolbar::kPause);
  EXPECT_TRUE(f.tools.IsButtonHidden(toolbar::kPlay));
  EXPECT_FALSE(f.tools.IsButtonHidden(toolbar::kPause));
  // Saved while Play is hidden: the sequence must still hold both buttons.
  f.tools.SaveButtonLayout();
  EXPECT_EQ(ReadProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence"),
            (std::vector<int>{957, 5037, 887, 888, 890, 921, 894, 895, 922, 891, 945, 909}));
  // The fallback of 0 differs from the expected 1, so this also proves that the revision was
  // written.
  EXPECT_EQ(AppGetProfileInt(L"Toolbars\\PlayerToolBar", L"ButtonLayoutRevision", 0), 1);
}

TEST_F(ToolBarTest, TheStoredArrangementComesBackAndChangesAreKept) {
  // Stored without 5037, which the bar adds after 957 when it loads.
  WriteProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence", {957, 800, 887, 888, 1001, 945, 909});
  AppWriteProfileInt(L"Toolbars\\PlayerToolBar", L"ButtonLayoutRevision", 1);
  BarsInFrame f(96, false, true);
  EXPECT_EQ(f.tools.Buttons(), (Buttons{957, 5037, 800, 887, 888, 1001, 945, 909}));
  // Inserting Play (or Pause) brings its partner, one of them hidden.
  f.tools.SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(f.tools.CommandToIndex(888)));
  // TB_DELETEBUTTON takes an index, not a command, so the index is looked up again after the first
  // deletion.
  f.tools.SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(f.tools.CommandToIndex(887)));
  // 888 goes in before 1001 and 887 follows it, so the bar reads 888, 887 with Play hidden.
  EXPECT_TRUE(f.tools.InsertButton(1001, 888));
  EXPECT_EQ(f.tools.Buttons(), (Buttons{957, 5037, 800, 888, 887, 1001, 945, 909}));
  EXPECT_TRUE(f.tools.IsButtonHidden(887));
  // The insertion has already been stored, without a call to save, and in the stored order of Play
  // before Pause.
  EXPECT_EQ(ReadProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence"),
            (std::vector<int>{957, 5037, 800, 887, 888, 1001, 945, 909}));
  // A button inserted before Mute lands before the separator.
  EXPECT_TRUE(f.tools.InsertButton(909, 815));
  EXPECT_EQ(f.tools.Buttons(), (Buttons{957, 5037, 800, 888, 887, 1001, 815, 945, 909}));
  // 4242 is not on the bar, so there is nothing to insert before: the call returns false and 816
  // stays off.
  EXPECT_FALSE(f.tools.InsertButton(4242, 816));
  // A button dropped between the separator and Mute goes back before it.
  TBBUTTON dropped{};
  dropped.iBitmap = 19;
  dropped.idCommand = 816;
  dropped.fsState = TBSTATE_ENABLED;
  // A raw message goes round InsertButton and leaves the bar as 945, 816, 909. ApplyLayoutChange
  // then has to move 816 in front of the separator.
  f.tools.SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(f.tools.CommandToIndex(909)),
                      reinterpret_cast<LPARAM>(&dropped));
  f.tools.ApplyLayoutChange();
  EXPECT_EQ(f.tools.Buttons(), (Buttons{957, 5037, 800, 888, 887, 1001, 815, 816, 945, 909}));
  // Reset: the default arrangement, Pause still the one shown.
  f.tools.ResetButtonLayout();
  EXPECT_EQ(f.tools.Buttons(), kDefault);
  // A reset rebuilds the buttons but must carry over which of the pair is shown, or the bar would
  // offer Play during playback.
  EXPECT_TRUE(f.tools.IsButtonHidden(887));
}

// The control's customise dialog offers every button not on the bar by its
// name, without a Help button; Reset brings the default arrangement, which is
// stored once, as the dialog closes.
TEST_F(ToolBarTest, TheCustomiseDialogOffersTheButtonsAndStoresTheArrangementAsItCloses) {
  // Loading adds 5037, so the bar has six buttons with images: 5037, 800, 887, 888, 1001 and 909.
  // These are the 6 subtracted from the expected count below.
  const std::vector<int> stored{957, 800, 887, 888, 1001, 945, 909};
  WriteProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence", stored);
  AppWriteProfileInt(L"Toolbars\\PlayerToolBar", L"ButtonLayoutRevision", 1);
  BarsInFrame f(96, false, true);
  // The starting values are ones the checks below reject, so the test fails if the timer never
  // finds the dialog.
  struct Seen {
    int offered = -1;
    bool help = true;
    Buttons afterReset;
    std::vector<int> storedMeanwhile;
  };
  // Static because the timer callback is a plain function pointer, and a lambda converted to one
  // cannot capture. The values are set again below, as statics outlive a single run of the test.
  static Seen seen;
  static CPlayerToolBar* bar;
  seen = Seen{};
  bar = &f.tools;
  // The customise dialog is modal: TB_CUSTOMIZE does not return until it closes. The timer is the
  // way in, because the dialog's own message loop dispatches its ticks. With no window given, the
  // system picks the timer's id, which KillTimer needs later.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
          wchar_t title[64] = {};
          ::GetWindowTextW(window, title, 64);
          // TRUE goes on to the next window. The search is by visible title, so it expects the
          // dialog's English caption.
          if (!::IsWindowVisible(window) || std::wstring(title) != L"Customize Toolbar") return TRUE;
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    // Ticks may come before the dialog is up, or again before it has closed. A count of 0 or more
    // marks the work as done, so it happens once.
    if (!dialog || seen.offered >= 0) return;
    HWND available = nullptr, help = nullptr, reset = nullptr;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t text[64] = {}, cls[32] = {};
      ::GetWindowTextW(child, text, 64);
      ::GetClassNameW(child, cls, 32);
      // The first list box found is kept, and a later one does not replace it.
      if (!available && std::wstring(cls) == L"ListBox") available = child;
      if (std::wstring(text) == L"&Help") help = child;
      if (std::wstring(text) == L"R&eset") reset = child;
    }
    seen.offered = available ? static_cast<int>(::SendMessageW(available, LB_GETCOUNT, 0, 0)) : 0;
    // A Help button that exists but is hidden counts as absent.
    seen.help = help && ::IsWindowVisible(help);
    // Sent rather than posted, so the reset is complete before the next line reads the bar.
    if (reset) ::SendMessageW(reset, BM_CLICK, 0, 0);
    seen.afterReset = bar->Buttons();
    // Read while the dialog is still open: the profile must hold the old sequence although the bar
    // has already changed.
    seen.storedMeanwhile = ReadProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence");
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  f.tools.SendMessage(TB_CUSTOMIZE);
  ::KillTimer(nullptr, timer);
  // The separator and the 26 buttons with images, less the 6 on the bar.
  EXPECT_EQ(seen.offered, 1 + 26 - 6);
  EXPECT_FALSE(seen.help);
  EXPECT_EQ(seen.afterReset, kDefault);
  EXPECT_EQ(seen.storedMeanwhile, stored) << "nothing stored while the dialog is open";
  EXPECT_EQ(ReadProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence"),
            (std::vector<int>{957, 5037, 887, 888, 890, 921, 894, 895, 922, 891, 945, 909}));
}

// Names the customise dialog shows: the key-binding table's, the button
// table's, "Matrix", and none for the two skip buttons.
TEST_F(ToolBarTest, TheButtonsAreNamedForTheCustomiseDialog) {
  BarsInFrame f(96, false, true);
  const std::vector<UINT> available = toolbar::AvailableButtons();
  ASSERT_EQ(available.size(), 26u);
  // Runs one step past the end on purpose. The control asks for index after index until it is told
  // no, so the answer there must be FALSE.
  for (size_t k = 0; k <= available.size(); ++k) {
    // Filled beforehand so that an empty name is proved to be written: for 921 and 922 an
    // untouched buffer would still read "unchanged".
    wchar_t text[64] = L"unchanged";
    NMTOOLBARW info{};
    info.hdr.hwndFrom = f.tools.GetSafeHwnd();
    info.hdr.code = TBN_GETBUTTONINFOW;
    info.iItem = static_cast<int>(k);
    info.pszText = text;
    info.cchText = 64;
    LRESULT answer = 0;
    // Calls the handler directly, the way MFC hands a control its own notification back, so no
    // dialog is needed.
    f.tools.OnChildNotify(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info), &answer);
    SCOPED_TRACE(k);
    if (k == available.size()) {
      EXPECT_FALSE(answer) << "past the list";
      continue;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(static_cast<UINT>(info.tbButton.idCommand), available[k]);
    const UINT command = available[k];
    if (command == toolbar::kMatrix) EXPECT_STREQ(text, L"Matrix");
    if (command == 921 || command == 922) EXPECT_STREQ(text, L"");
    if (command == 1001) EXPECT_STREQ(text, L"Fullscreen");
    if (command == 978) EXPECT_STREQ(text, L"Audio Track");
  }
}

TEST_F(ToolBarTest, ButtonsSendTheirCommandsAndRightClicksTheirSecondOnes) {
  BarsInFrame f(96, false, true);
  f.tools.OnUpdateCmdUI(f.frame, TRUE);
  // Play has to be the visible one, because a right click is aimed at it below.
  f.tools.ShowPlayOrPause(toolbar::kPlay);
  HWND frame = f.frame->GetSafeHwnd();
  Commands commands;
  // Drops whatever building the frame has left in the queue, so that later calls return only the
  // commands of the clicks.
  commands.Posted(frame);
  // A click on Stop: the control tells the frame.
  const CPoint stop = Centre(f.tools, 890);
  f.tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(stop.x, stop.y));
  f.tools.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(stop.x, stop.y));
  Pump();
  EXPECT_EQ(f.frame->commands, std::vector<UINT>{890});
  // Right clicks post their second commands to the frame.
  const struct { UINT button, command; } rights[] = {{890, 804}, {909, 952}, {887, 800}, {921, 919}, {922, 920}};
  for (const auto& r : rights) {
    const CPoint at = Centre(f.tools, r.button);
    f.tools.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    f.tools.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    // Each pass empties the queue, so the comparison shows that this click posted exactly one
    // command.
    EXPECT_EQ(commands.Posted(frame), std::vector<UINT>{r.command}) << r.button;
  }
  // A press on empty bar space drags the main window.
  CRect client;
  f.tools.GetClientRect(&client);
  // The trailing separator serves as the empty space: it has a rectangle but no button to press.
  const CPoint empty = Centre(f.tools, 945);
  f.tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(empty.x, empty.y));
  MSG msg;
  EXPECT_TRUE(::PeekMessageW(&msg, frame, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
  // HTCAPTION makes Windows treat the press as one on the title bar, which is what moves the
  // window. The message was taken from the queue undispatched, so no move begins here.
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(HTCAPTION));
}

TEST_F(ToolBarTest, VolumeAndMute) {
  BarsInFrame f(96, false, true);
  f.owner.toolBar.volume = 50;
  f.tools.m_volume.SetPos(50);
  EXPECT_EQ(f.tools.GetVolume(), -1204);
  f.tools.SetMute(true);
  EXPECT_TRUE(f.owner.toolBar.mute);
  // Muting gives the floor but leaves the slider at 50, which is why -1204 comes back once the
  // mute is lifted.
  EXPECT_EQ(f.tools.GetVolume(), -10000);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_IMAGE;
  // Without TBIF_BYINDEX in the mask the second argument is a command id, not an index.
  f.tools.SendMessage(TB_GETBUTTONINFOW, toolbar::kMute, reinterpret_cast<LPARAM>(&info));
  // The picture that goes with the "Unmute" tip; 24 is the one for "Mute".
  EXPECT_EQ(info.iImage, 25);
  // The Mute command switches it back through the bar.
  f.tools.OnCmdMsg(toolbar::kMute, CN_COMMAND, nullptr, nullptr);
  EXPECT_FALSE(f.owner.toolBar.mute);
  EXPECT_EQ(f.tools.GetVolume(), -1204);
  // Volume up moves to the next step.
  f.owner.toolBar.volumeStep = 5;
  f.tools.m_volume.SetPageSize(5);
  f.tools.m_volume.SetPos(52);
  f.tools.OnCmdMsg(907, CN_COMMAND, nullptr, nullptr);
  // From 52 with a step of 5 the slider goes to the next multiple, 55, and not to 57.
  EXPECT_EQ(f.tools.m_volume.GetPos(), 55);
}

TEST_F(ToolBarTest, TheButtonsAreDrawnFromTheStripAndTheSliderEndsTheBar) {
  for (int dpi : {96, 192}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(dpi);
      SCOPED_TRACE(dark);
      // DPI and palette are set before the frame is built, so the bar is created under them.
      UseMonitorDpi(dpi);
      if (dark) ApplyPalette(0, 2);
      BarsInFrame f(dpi, dark, true);
      f.tools.OnUpdateCmdUI(f.frame, TRUE);
      f.tools.ShowPlayOrPause(toolbar::kPlay);
      f.frame->RecalcLayout();
      f.tools.ArrangeControls();
      // With a base of 24 this is 24 at 96 DPI and 48 at 192.
      EXPECT_EQ(f.tools.m_imageSize, toolbar::ChooseImageSet(dpi, dpi, 24).targetSize);
      auto picture = f.Capture();
      ASSERT_TRUE(picture);
      const CRect bar = f.InFrame(f.tools);
      CRect play;
      f.tools.GetItemRect(f.tools.CommandToIndex(887), &play);
      // GetItemRect answers in the bar's coordinates while the picture shows the whole frame, so
      // the bar's position is added.
      play += bar.TopLeft();
      // The play triangle in the look's ink: dark on light, light on dark.
      const COLORREF ink = dark ? RGB(0xE8, 0xE8, 0xE8) : RGB(0x20, 0x20, 0x20);
      EXPECT_TRUE(HasInkNear(*picture, play, ink, 24));
      // Left alignment: the slider reaches the bar's right end.
      CRect slider;
      f.tools.m_volume.GetWindowRect(&slider);
      f.frame->ScreenToClient(&slider);
      EXPECT_NEAR(slider.right, bar.right, 2);
      SavePng(*picture, "toolbar-" + std::string(dark ? "dark-" : "classic-") + std::to_string(dpi) + ".png");
    }
  }
}

TEST(ToolBarButtonsTest, TipsByBindingTableAndImage) {
  const struct {
    UINT command;
    // The image tells the state. The table's own image means on, and the same image plus 26 is its
    // disabled twin and means off: for 1001, 12 gives "Exit Fullscreen" and 38 gives "Fullscreen".
    int image;
    // The name from the key-binding table. Play depends on it: with an empty name it has no tip at
    // all.
    const wchar_t* binding;
    const wchar_t* tip;
  } cases[] = {
      {1001, 12, L"", L"Exit Fullscreen"},  // the table image: the toggle is on
      {1001, 12 + 26, L"", L"Fullscreen"},  // the disabled image: off
      {1002, 13, L"", L"Hide Playlist"},
      {1002, 13 + 26, L"", L"Show Playlist"},
      {1003, 14 + 26, L"", L"Enable Shuffle"},
      {1004, 15, L"", L"Disable Repeat"},
      {978, 5, L"", L"Audio Track"},
      {5034, 21, L"", L"Custom Action 2"},
      {909, 24, L"Mute", L"Mute"},
      {909, 25, L"Mute", L"Unmute"},
      {909, 3, L"Mute", L""},
      {5037, 23, L"", L"Matrix: left-click toggle; right-click select mode"},
      {887, 0, L"Play", L"Play"},  // named by its key binding
      {887, 0, L"", L""},          // neither bound nor named by the table
      {921, 3, L"", L""},          // Skip back: no tip from the bar
      {4242, 0, L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toolbar::ToolTipText(c.command, c.image, c.binding), CString(c.tip)) << c.command << " " << c.image;
}

TEST_F(ToolBarTest, ButtonsShowTheirTipsAndTheTogglesFollowTheirState) {
  for (int dpi : {96, 192}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << dpi << (dark ? " dark" : " classic"));
      UseMonitorDpi(dpi);
      if (dark) ApplyPalette(0, 2);
      // With 5037 added the bar has nine entries. Leaving out 957 and 945 gives the seven tools
      // counted below, among them 921, whose tip is empty.
      WriteProfileVector(L"Toolbars\\PlayerToolBar", L"ButtonSequence", {957, 800, 887, 888, 921, 1001, 945, 909});
      AppWriteProfileInt(L"Toolbars\\PlayerToolBar", L"ButtonLayoutRevision", 1);
      BarsInFrame f(dpi, dark, true);
      f.owner.commandNames[887] = L"Play";
      f.owner.commandNames[909] = L"Mute";
      f.tools.OnUpdateCmdUI(f.frame, TRUE);
      f.frame->RecalcLayout();
      f.tools.ArrangeControls();
      CToolTipCtrl* tip = f.tools.ToolTip();
      ASSERT_TRUE(tip && tip->GetSafeHwnd());
      auto tipText = [&](UINT command) {
        wchar_t text[256] = {};
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = f.tools.GetSafeHwnd();
        // A tool is identified by the bar's window and the button's command together, so the
        // command is enough to find its text.
        tool.uId = command;
        tool.lpszText = text;
        tip->SendMessage(TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
        return CString(text);
      };
      f.tools.SetButtonImageState(1001, false);
      EXPECT_EQ(tip->GetToolCount(), 7) << "every button but the separators";
      EXPECT_EQ(tipText(1001), L"Fullscreen");
      f.tools.SetButtonImageState(1001, true);
      EXPECT_EQ(tipText(1001), L"Exit Fullscreen");
      EXPECT_EQ(tipText(887), L"Play");
      EXPECT_EQ(tipText(921), L"") << "Skip back has no tip from the bar";
      EXPECT_EQ(tipText(909), L"Mute");
      f.tools.SetMute(true);
      EXPECT_EQ(tipText(909), L"Unmute");

      // Hovering a button shows its tip beside it.
      CPoint at = Centre(f.tools, 1001);
      f.tools.ClientToScreen(&at);
      ::SetCursorPos(at.x, at.y);
      tip->SendMessage(TTM_POPUP);
      Pump();
      ASSERT_TRUE(tip->IsWindowVisible());
      auto picture = qmv::platform::user::CaptureWindow(tip->GetSafeHwnd(), false);
      ASSERT_TRUE(picture);
      CRect shown;
      tip->GetClientRect(&shown);
      // The least width grows with the DPI: 40 pixels at 96 and 80 at 192.
      EXPECT_GT(shown.Width(), MulDiv(40, dpi, 96)) << "room for \"Exit Fullscreen\"";
      SavePng(*picture, "toolbar-tip-" + std::string(dark ? "dark-" : "classic-") + std::to_string(dpi) + ".png");
      // The tip is taken down again before the frame of this pass is destroyed.
      tip->SendMessage(TTM_POP);
    }
  }
}

}  // namespace

// ------------------------------------------------------------------ the second player's bar

namespace {

// The main player's default without 5037, and otherwise in the same order.
const Buttons kSecondDefault{957, 887, 888, 890, 921, 894, 895, 922, 891, 945, 909};

// The tests below run as the second player; the main player's again after.
class SecondEditionToolBarTest : public ToolBarTest {
 protected:
  // The edition is chosen before the base set-up and put back after the base tear-down, so
  // everything in between runs as the second player. It is shared state: left selected, it would
  // change the results of later tests.
  void SetUp() override {
    SelectEdition(SecondEdition());
    ToolBarTest::SetUp();
  }
  void TearDown() override {
    ToolBarTest::TearDown();
    SelectEdition(MainEdition());
  }
};

// Not built on the fixture, so it selects and restores the edition itself. The checks are EXPECT,
// which do not leave the function, so the restoring line is reached even after a failure.
TEST(SecondEditionToolBarButtonsTest, StoredArrangementsWithoutTheMatrixButton) {
  SelectEdition(SecondEdition());
  ExpectArrangements({
      {"nothing stored", {}, 0, kSecondDefault},
      {"a valid current one", {957, 887, 888, 800, 1001, 945, 909}, 1, {957, 887, 888, 800, 1001, 945, 909}},
      {"the main player's Matrix button is no button here", {957, 800, 5037, 887, 888, 945, 909}, 1, kSecondDefault},
      {"a command twice", {957, 800, 800, 945, 909}, 1, kSecondDefault},
      {"not ending with the separator and Mute", {957, 887, 888, 800, 909, 945}, 1, kSecondDefault},
      // The older format skips three entries whatever they are, the leading
      // spacer among them (the main player skips four after a spacer).
      {"older format after a spacer",
       {957, 887, 888, 800, 1001, 945, 909},
       0,
       {957, 887, 888, 890, 800, 1001, 945, 909}},
      {"older format holding Stop among the stored ones", {957, 887, 888, 890, 800, 945, 909}, 0, kSecondDefault},
      {"older format too short", {1, 2, 3, 945}, 0, kSecondDefault},
  });
  const std::vector<UINT> offered = toolbar::AvailableButtons();
  EXPECT_EQ(std::count(offered.begin(), offered.end(), toolbar::kMatrix), 0);
  SelectEdition(MainEdition());
  // The same sequence gave 800 and 1001 to the second player. Here four entries are skipped, 957,
  // 887, 888 and 800, so only 1001 is left to follow the head.
  EXPECT_EQ(toolbar::ButtonsForStoredSequence({957, 887, 888, 800, 1001, 945, 909}, 0),
            (Buttons{957, 5037, 887, 888, 890, 1001, 945, 909}));
}

TEST(SecondEditionToolBarButtonsTest, TheSpacersLeaveRoomForTheDialogueBoostButton) {
  // h = 62 at 96 DPI: the leading spacer of a centred bar shrinks by half of
  // it; a left-aligned bar's separator by all of it, never below the gap.
  const auto centre = toolbar::ArrangeSpacers(1, 1000, 60, 24, 300, 62);
  // This is 542 / 2 = 271, which is 31 less than the 302 without the button.
  EXPECT_EQ(centre.leading, (1000 - 62 - 12 - 24 - 300 - 60) / 2);
  EXPECT_EQ(centre.trailing, 6);
  const auto left = toolbar::ArrangeSpacers(0, 1000, 60, 24, 300, 62);
  EXPECT_EQ(left.leading, 0);
  // The trailing separator comes to 548 instead of 610: the whole 62 is taken from it.
  EXPECT_EQ(left.leading + 300 + left.trailing + 62 + 24 + 6 + 60, 1000);
  const auto narrow = toolbar::ArrangeSpacers(0, 300, 60, 24, 300, 62);
  EXPECT_EQ(narrow.trailing, 6);
}

// A graph holding filters, some of which answer the dialogue-boost switch.
class FakeFilter : public IBaseFilter, public IQmvZUredaDialogueBoost {
 public:
  explicit FakeFilter(bool boosts) : m_boosts(boosts) {}
  // Both bases derive from IUnknown, so a plain cast would be ambiguous; IUnknown is answered
  // through IBaseFilter. A filter made with false refuses the switch interface, which is how a
  // test builds one that lacks it.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IBaseFilter)) {
      *out = static_cast<IBaseFilter*>(this);
    } else if (m_boosts && riid == __uuidof(IQmvZUredaDialogueBoost)) {
      *out = static_cast<IQmvZUredaDialogueBoost*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // Fixed counts: the fakes are locals of a test and must not delete themselves when a caller
  // releases them.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetEnabled(BOOL enabled) override {
    calls.push_back(enabled);
    return S_OK;
  }
  // The remaining methods are there because the interface is abstract without them. They answer
  // E_NOTIMPL.
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP Pause() override { return E_NOTIMPL; }
  STDMETHODIMP Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  STDMETHODIMP GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
  // One entry for each call, in order, so a test sees both the values and how often the switch was
  // set.
  std::vector<BOOL> calls;

 private:
  bool m_boosts;
};

class FakeGraph : public IFilterGraph, public IEnumFilters {
 public:
  explicit FakeGraph(std::vector<FakeFilter*> filters) : m_filters(std::move(filters)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    *out = riid == __uuidof(IUnknown) || riid == __uuidof(IFilterGraph) ? static_cast<IFilterGraph*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The graph is its own enumerator, so there is one position for all callers. Each call starts
  // again from the first filter, and two enumerations cannot run side by side.
  STDMETHODIMP EnumFilters(IEnumFilters** out) override {
    m_next = 0;
    *out = this;
    return S_OK;
  }
  STDMETHODIMP Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
    // Hands out one filter at a time. S_FALSE ends the caller's loop, and is also the answer to a
    // request for more than one.
    if (count != 1 || m_next >= m_filters.size()) return S_FALSE;
    *out = m_filters[m_next++];
    // A caller asking for a single item may pass null for the count.
    if (fetched) *fetched = 1;
    return S_OK;
  }
  STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reset() override {
    m_next = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

 private:
  // Not owned: the filters must outlive the graph, so the tests declare them first.
  std::vector<FakeFilter*> m_filters;
  size_t m_next = 0;
};

CString WindowText(CWnd& window) {
  CString text;
  window.GetWindowText(text);
  return text;
}

TEST_F(SecondEditionToolBarTest, TheDialogueBoostButtonStartsOnAndAClickStoresAndShowsOff) {
  BarsInFrame f(96, true, true);
  EXPECT_EQ(f.tools.Buttons(), kSecondDefault);
  CDialogueBoostButton& button = f.tools.DialogueBoostButton();
  ASSERT_TRUE(button.GetSafeHwnd());
  EXPECT_EQ(button.GetDlgCtrlID(), 24390);
  // Nothing has been stored yet, so this is the state the button takes by default.
  EXPECT_EQ(WindowText(button), L"DB On");
  EXPECT_TRUE(button.IsWindowEnabled());
  // The tip names what it does.
  CToolTipCtrl& tip = f.tools.DialogueBoostTip();
  ASSERT_TRUE(tip.GetSafeHwnd());
  EXPECT_EQ(tip.GetToolCount(), 1);
  wchar_t text[128] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = f.tools.GetSafeHwnd();
  // This tool is a child window, so its id is the window handle and not a command as with the
  // bar's own buttons.
  tool.uFlags = TTF_IDISHWND;
  tool.uId = reinterpret_cast<UINT_PTR>(button.GetSafeHwnd());
  tool.lpszText = text;
  tip.SendMessage(TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
  EXPECT_STREQ(text, L"Dialogue Boost - enhance centred speech");

  button.SendMessage(BM_CLICK);
  Pump();
  // The fallback 7 is neither state, so a missing entry cannot pass for a stored 0 or 1.
  EXPECT_EQ(AppGetProfileInt(L"Audio", L"DialogueBoost", 7), 0);
  EXPECT_EQ(WindowText(button), L"DB Off");
  EXPECT_FALSE(f.tools.DialogueBoost());
  button.SendMessage(BM_CLICK);
  Pump();
  EXPECT_EQ(AppGetProfileInt(L"Audio", L"DialogueBoost", 7), 1);
  EXPECT_EQ(WindowText(button), L"DB On");
}

TEST_F(SecondEditionToolBarTest, TheStateReachesEveryFilterThatAnswersAndTheButtonFollowsTheGraph) {
  // Written before the frame is built, so that the button comes up with it.
  AppWriteProfileInt(L"Audio", L"DialogueBoost", 0);
  BarsInFrame f(96, true, true);
  CDialogueBoostButton& button = f.tools.DialogueBoostButton();
  ASSERT_TRUE(button.GetSafeHwnd());
  EXPECT_EQ(WindowText(button), L"DB Off") << "the stored state";

  // The filter without the switch stands between the two that have it, so the walk must go on
  // after a refusal. The fakes are destroyed before the bar, being declared after it, and the
  // graph pointer is null again by then.
  FakeFilter first(true), plain(false), second(true);
  FakeGraph both({&first, &plain, &second});
  f.owner.graph = &both;
  // Passes the current state on to the graph without changing it; both answering filters get FALSE
  // once.
  f.tools.ApplyDialogueBoost();
  EXPECT_EQ(first.calls, std::vector<BOOL>{FALSE});
  EXPECT_EQ(second.calls, std::vector<BOOL>{FALSE});
  EXPECT_TRUE(button.IsWindowEnabled());
  button.SendMessage(BM_CLICK);
  Pump();
  EXPECT_EQ(first.calls, (std::vector<BOOL>{FALSE, TRUE}));
  EXPECT_EQ(second.calls, (std::vector<BOOL>{FALSE, TRUE}));

  // A graph without the switch: the button is greyed and a click does nothing.
  FakeFilter other(false);
  FakeGraph without({&other});
  f.owner.graph = &without;
  f.tools.ApplyDialogueBoost();
  EXPECT_FALSE(button.IsWindowEnabled());
  button.SendMessage(BM_CLICK);
  Pump();
  // Still the 1 stored by the click before, so the greyed button has not toggled the preference.
  EXPECT_EQ(AppGetProfileInt(L"Audio", L"DialogueBoost", 7), 1);
  // Once the media is closed the rule runs again: nothing open, enabled, so
  // the preference can change before the next open.
  f.owner.graph = nullptr;
  f.tools.ApplyDialogueBoost();
  EXPECT_TRUE(button.IsWindowEnabled());
  button.SendMessage(BM_CLICK);
  Pump();
  // With no graph to tell, the click still changes the stored value from 1 to 0.
  EXPECT_EQ(AppGetProfileInt(L"Audio", L"DialogueBoost", 7), 0);
}

TEST_F(SecondEditionToolBarTest, TheButtonSitsBeforeMuteAndIsPaintedWithItsState) {
  for (const auto& [dpi, modern] :
       {std::pair{96, true}, std::pair{144, true}, std::pair{192, true}, std::pair{96, false}, std::pair{192, false}}) {
    SCOPED_TRACE(testing::Message() << dpi << (modern ? " dark" : " classic"));
    UseMonitorDpi(dpi);
    BarsInFrame f(dpi, modern, true);
    f.tools.OnUpdateCmdUI(f.frame, TRUE);
    f.frame->RecalcLayout();
    f.tools.ArrangeControls();
    // Showing Play alone takes Pause's room away: the bar is arranged again.
    f.tools.ShowPlayOrPause(toolbar::kPlay);
    CDialogueBoostButton& button = f.tools.DialogueBoostButton();
    ASSERT_TRUE(button.GetSafeHwnd());
    // 62 pixels scaled to the DPI: 93 at 144 and 124 at 192. The button is 4 narrower than its
    // room, which gives 58, 89 and 120.
    const int room = MulDiv(62, dpi, 96);
    CRect boost, mute, slider;
    button.GetWindowRect(&boost);
    // Brought into the bar's client coordinates, the ones GetItemRect uses, so that the edges can
    // be compared.
    f.tools.ScreenToClient(&boost);
    f.tools.GetItemRect(f.tools.CommandToIndex(toolbar::kMute), &mute);
    f.tools.m_volume.GetWindowRect(&slider);
    f.tools.ScreenToClient(&slider);
    EXPECT_EQ(boost.Width(), room - 4);  // 89 pixels at 144 DPI
    EXPECT_EQ(boost.top, 2);
    CRect separator;
    f.tools.GetItemRect(f.tools.CommandToIndex(toolbar::kTrailingSeparator), &separator);
    // In the trailing separator, after every button and before Mute.
    EXPECT_EQ(boost.right, separator.right - 2) << "the separator's last pixels";
    EXPECT_GT(boost.left, separator.left);
    EXPECT_LT(boost.right, mute.left);
    Pump();
    auto picture = f.Capture();
    ASSERT_TRUE(picture);
    const CRect bar = f.InFrame(f.tools);
    // Moved on into the frame's coordinates, because the colours are looked up in a picture of the
    // whole frame.
    CRect inFrame = boost + bar.TopLeft();
    // The button's own grey and its light text.
    EXPECT_TRUE(HasInkNear(*picture, CRect(inFrame.left + 3, inFrame.top + 3, inFrame.left + 6, inFrame.top + 6),
                           RGB(48, 48, 48), 2));
    EXPECT_TRUE(HasInkNear(*picture, inFrame, RGB(225, 225, 225), 40));
    SavePng(*picture,
            "toolbar-dialogue-boost-" + std::string(modern ? "dark-" : "classic-") + std::to_string(dpi) + ".png");
  }
}

}  // namespace
