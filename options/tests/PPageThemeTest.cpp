// The User interface page: it shows the settings, keeps the theme and preview
// controls in step with the boxes, tries the OSD font at once, and Apply
// stores what the user chose (within the ranges), announces theme and
// language changes and tells the main window; Cancel stores nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/EventRouter.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageTheme.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::options_test;

// Records what the page does in three lists: events from the router, OSD tries, and calls to the
// main window. The calls share one list, so a test can check their order as well as their number.
class PPageThemeTest : public PageTest<CPPageTheme> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The directory is named after the running test, which keeps the answers of different tests
    // apart.
    answers = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name()) /
              "answers.log";
    setenv("QMV_ANSWERS_LOG", answers.c_str(), 1);
    setenv("QMV_ANSWERS", "messagebox -> ok", 1);
    GetAppEventRouter().Subscribe(listener, {QmvEvent::ThemeChanged, QmvEvent::LanguageChanged},
                                  [this](QmvEvent e) { events.push_back(e); });
    OptionsFrameHooks& frame = GetOptionsFrameHooks();
    frame.showOsdMessage = [this](const CString& text, int ms, int size, const CString& face) {
      osd.push_back(std::wstring(text.GetString()) + L" " + std::to_wstring(ms) + L" " + std::to_wstring(size) +
                    L" " + face.GetString());
    };
    frame.updateControlState = [this](int code) { calls.push_back(L"control state " + std::to_wstring(code)); };
    frame.refreshBars = [this] { calls.push_back(L"bars"); };
    frame.setSeekPreviewSize = [this](int size) { calls.push_back(L"preview " + std::to_wstring(size)); };
    frame.thumbnailToolbar = [this](bool create) { calls.push_back(create ? L"create thumbnails" : L"thumbnails"); };
    frame.reapplyCustomViewPreset = [this] { calls.push_back(L"custom preset"); };
  }
  void TearDown() override {
    // This comes first because the callback writes to events: nothing announced during the base's
    // TearDown is recorded, and the members are destroyed in reverse order, events before
    // listener.
    listener.DisconnectAll();
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
    unsetenv("QMV_ANSWERS_LOG");
  }
  // The message boxes answered so far, one line each.
  std::string Answered() {
    // A log that does not exist reads as an empty string, since the failed stream adds nothing.
    // The tests rely on this after they remove the file.
    std::ifstream in(answers);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::filesystem::path answers;
  EventSubscriber listener;
  std::vector<QmvEvent> events;
  std::vector<std::wstring> osd, calls;
};

TEST_F(PPageThemeTest, ThePageShowsTheSettings) {
  settings().QMVTheme = false;
  settings().ModernThemeMode = 1;
  settings().ModernSeekbarHeight = 24;
  settings().TimeOnSeekBar = 2;
  settings().TimeTooltipPosition = 1;
  // Stored without the time tooltip, the preview shows as unticked although its own setting is on.
  // With both boxes clear, the hover position is greyed.
  settings().UseSeekPreview = true;
  settings().UseTimeTooltip = false;  // a preview needs the time too
  settings().OSDSize = 30;
  settings().ShowFPSInStatusbar = true;
  // The caption flag runs the other way round: 0 ticks the menu box. The control state is a set of
  // bits, where 4 and 16 tick information and status and leave the seek bar box clear.
  settings().CustomPresetCaption = 0;
  settings().CustomPresetControlState = 4 | 16;
  Open();
  EXPECT_FALSE(Checked(page, IDC_UI_MODERN_THEME));
  // Without the modern theme its mode and seek bar height are greyed, but they still show the
  // stored 1 and 24.
  EXPECT_FALSE(Enabled(page, IDC_UI_THEME_MODE));
  EXPECT_FALSE(Enabled(page, IDC_UI_SEEKBAR_HEIGHT));
  EXPECT_EQ(Selected(page, IDC_UI_THEME_MODE), 1);
  EXPECT_EQ(Text(page, IDC_UI_SEEKBAR_HEIGHT), L"24");
  EXPECT_EQ(Selected(page, IDC_UI_TIME_ON_SEEKBAR), 2);
  EXPECT_EQ(Selected(page, IDC_UI_HOVER_POSITION), 1);
  EXPECT_FALSE(Checked(page, IDC_UI_SEEK_PREVIEW));
  EXPECT_FALSE(Checked(page, IDC_UI_TIME_TOOLTIP));
  EXPECT_FALSE(Enabled(page, IDC_UI_HOVER_POSITION));
  EXPECT_EQ(Text(page, IDC_UI_OSD_SIZE), L"30");
  EXPECT_EQ(Text(page, IDC_UI_LANGUAGE), L"English");
  EXPECT_TRUE(Checked(page, IDC_UI_STATUS_FPS));
  EXPECT_FALSE(Checked(page, IDC_UI_STATUS_AB));
  EXPECT_TRUE(Checked(page, IDC_UI_PRESET_MENU));
  EXPECT_FALSE(Checked(page, IDC_UI_PRESET_SEEKBAR));
  EXPECT_TRUE(Checked(page, IDC_UI_PRESET_INFORMATION));
  EXPECT_TRUE(Checked(page, IDC_UI_PRESET_STATUS));
}

TEST_F(PPageThemeTest, TheOsdFontIsFoundByItsNameOrItsBeginning) {
  struct Case {
    const wchar_t *stored, *shown;  // null: the list's first family
  } cases[] = {{L"DejaVu Sans", L"DejaVu Sans"}, {L"Liberation Ser", L"Liberation Serif"}, {L"No Such Face", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored);
    settings().OSDFont = c.stored;
    // The stored font is matched while a page is being set up, so each case builds its own page
    // and sheet. The page is declared first because the sheet refers to it and has to be destroyed
    // before it.
    CPPageTheme theme;
    ButtonSheet own;
    own.AddPage(&theme);
    ASSERT_TRUE(own.Create());
    Pump();
    HWND fonts = ::GetDlgItem(theme.m_hWnd, IDC_UI_OSD_FONT);
    wchar_t first[64] = {}, shown[64] = {};
    ::SendMessageW(fonts, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    ::GetWindowTextW(fonts, shown, 64);
    EXPECT_EQ(std::wstring(shown), c.shown ? std::wstring(c.shown) : std::wstring(first));
    own.DestroyWindow();
  }
}

TEST_F(PPageThemeTest, ApplyStoresTheEditsAndTellsTheMainWindow) {
  // Off at the start, so that the click turns it on and the thumbnail toolbar is created.
  settings().UseWin7TaskBar = false;
  Open();
  Click(page, IDC_UI_STATUS_FPS);
  Click(page, IDC_UI_STATUS_AB);
  Click(page, IDC_UI_SNAP);
  Click(page, IDC_UI_SMTC);
  Click(page, IDC_UI_TASKBAR);
  Click(page, IDC_UI_SHOW_OSD);
  Choose(page, IDC_UI_TIME_ON_SEEKBAR, 1);
  Choose(page, IDC_UI_HOVER_POSITION, 1);
  EXPECT_TRUE(ApplyEnabled(sheet));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(settings().ShowFPSInStatusbar);
  EXPECT_TRUE(settings().ShowABMarksInStatusbar);
  EXPECT_TRUE(settings().SnapToDesktopEdges);
  EXPECT_TRUE(settings().UseSMTC);
  EXPECT_TRUE(settings().UseWin7TaskBar);
  EXPECT_FALSE(settings().ShowOSD);
  EXPECT_EQ(settings().TimeOnSeekBar, 1);
  EXPECT_EQ(settings().TimeTooltipPosition, 1);
  // The whole list is compared, so the order counts, and a preview call would fail here because
  // this test leaves the preview size alone.
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"control state 3", L"bars", L"create thumbnails", L"custom preset"}));
  // Nothing about the theme or the language changed.
  EXPECT_TRUE(events.empty());
  const auto stored = Reloaded();
  EXPECT_TRUE(stored->ShowFPSInStatusbar);
  EXPECT_TRUE(stored->UseSMTC);
  EXPECT_FALSE(stored->ShowOSD);
  EXPECT_EQ(stored->TimeOnSeekBar, 1);
}

TEST_F(PPageThemeTest, CancelStoresNothing) {
  Open();
  Click(page, IDC_UI_STATUS_FPS);
  Click(page, IDC_UI_MODERN_THEME);
  // 30 lies within the range of 5 to 40, so the range check could not hide a value stored by
  // mistake.
  SetText(page, IDC_UI_PREVIEW_SIZE, L"30");
  Choose(page, IDC_UI_THEME_MODE, 0);
  Press(sheet, PSBTN_CANCEL);
  EXPECT_FALSE(settings().ShowFPSInStatusbar);
  EXPECT_TRUE(settings().QMVTheme);
  EXPECT_EQ(settings().ModernThemeMode, 2);
  EXPECT_EQ(settings().SeekPreviewSize, 15);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(Reloaded()->ShowFPSInStatusbar);
}

TEST_F(PPageThemeTest, AThemeChangeIsAnnouncedOnce) {
  Open();
  Click(page, IDC_UI_MODERN_THEME);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_UI_THEME_MODE));
  EXPECT_FALSE(Enabled(page, IDC_UI_SEEKBAR_HEIGHT_SPIN));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().QMVTheme);
  EXPECT_EQ(events, std::vector<QmvEvent>{QmvEvent::ThemeChanged});
  Click(page, IDC_UI_MODERN_THEME);
  Choose(page, IDC_UI_THEME_MODE, 0);
  SetText(page, IDC_UI_SEEKBAR_HEIGHT, L"32");
  // The theme, its mode and the seek bar height have all changed by now, yet this Apply adds one
  // event, not three.
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(settings().QMVTheme);
  EXPECT_EQ(settings().ModernThemeMode, 0);
  EXPECT_EQ(settings().ModernSeekbarHeight, 32);
  EXPECT_EQ(events, (std::vector<QmvEvent>{QmvEvent::ThemeChanged, QmvEvent::ThemeChanged}));
}

TEST_F(PPageThemeTest, ASeekBarHeightOutOfRangeIsRefused) {
  // 7 and 65 lie just outside 8 to 64. Unlike the preview width, the height is not pulled to the
  // nearest limit: the user gets a message and the stored 16 stays.
  for (const wchar_t* height : {L"7", L"65"}) {
    SCOPED_TRACE(testing::Message() << height);
    // The first round opens the page; the second goes on with it as long as the refused Apply left
    // it open.
    if (!page.m_hWnd) Open();
    SetText(page, IDC_UI_SEEKBAR_HEIGHT, height);
    Press(sheet, PSBTN_APPLYNOW);
    EXPECT_EQ(settings().ModernSeekbarHeight, 16);
    EXPECT_TRUE(events.empty());
    EXPECT_NE(Answered().find("between 8 and 64"), std::string::npos) << Answered();
    // Without this the second round could find the first round's message and pass.
    std::filesystem::remove(answers);
  }
}

TEST_F(PPageThemeTest, ThePreviewTicksTheTimeAndHoldsItsWidthInRange) {
  settings().UseSeekPreview = false;
  settings().UseTimeTooltip = false;
  Open();
  EXPECT_FALSE(Enabled(page, IDC_UI_PREVIEW_SIZE));
  Click(page, IDC_UI_SEEK_PREVIEW);
  EXPECT_TRUE(Checked(page, IDC_UI_TIME_TOOLTIP));
  EXPECT_FALSE(Enabled(page, IDC_UI_TIME_TOOLTIP));
  EXPECT_TRUE(Enabled(page, IDC_UI_HOVER_POSITION));
  EXPECT_TRUE(Enabled(page, IDC_UI_PREVIEW_SIZE));
  // A width outside the range is moved to the nearer limit, 3 to 5 and 60 to 40, while 22 is kept
  // as typed.
  struct Case {
    const wchar_t* typed;
    int stored;
  } cases[] = {{L"3", 5}, {L"60", 40}, {L"22", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored);
    SetText(page, IDC_UI_PREVIEW_SIZE, c.typed);
    Press(sheet, PSBTN_APPLYNOW);
    EXPECT_EQ(settings().SeekPreviewSize, c.stored);
    // The list still holds the entries of earlier rounds and other hooks, so this one is searched
    // for.
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"preview " + std::to_wstring(c.stored)), calls.end());
  }
  EXPECT_TRUE(settings().UseSeekPreview);
  EXPECT_TRUE(settings().UseTimeTooltip);
  // Turning the preview off hands "Show time" back, still ticked.
  Click(page, IDC_UI_SEEK_PREVIEW);
  EXPECT_TRUE(Checked(page, IDC_UI_TIME_TOOLTIP));
  EXPECT_TRUE(Enabled(page, IDC_UI_TIME_TOOLTIP));
  EXPECT_FALSE(Enabled(page, IDC_UI_PREVIEW_SIZE));
  // The time box can be cleared only now that the preview has released it. With both off, nothing
  // is left for the hover position to place.
  Click(page, IDC_UI_TIME_TOOLTIP);
  EXPECT_FALSE(Enabled(page, IDC_UI_HOVER_POSITION));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().UseSeekPreview);
  EXPECT_FALSE(settings().UseTimeTooltip);
}

TEST_F(PPageThemeTest, TheOsdFontIsTriedAtOnceAndALongFaceNameIsCut) {
  Open();
  // 14 is the row in the list; the size behind it is 24, as the message shows.
  Choose(page, IDC_UI_OSD_SIZE, 14);
  ASSERT_EQ(osd.size(), 1u);
  EXPECT_EQ(osd[0], L"Test 2000 24 " + Text(page, IDC_UI_OSD_FONT));
  EXPECT_EQ(settings().OSDSize, 18);  // not before Apply
  const std::wstring longName(40, L'W');
  HWND fonts = ::GetDlgItem(page.m_hWnd, IDC_UI_OSD_FONT);
  const auto item = ::SendMessageW(fonts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longName.c_str()));
  // This uses the index that CB_ADDSTRING returned, because a sorted list need not put the new
  // name last.
  Choose(page, IDC_UI_OSD_FONT, static_cast<int>(item));
  ASSERT_EQ(osd.size(), 2u);
  // The try gets all 40 letters. The cut to 31 comes with Apply, as a Windows face name has room
  // for 32 characters including the closing zero.
  EXPECT_EQ(osd[1], L"Test 2000 24 " + longName);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().OSDSize, 24);
  EXPECT_EQ(std::wstring(settings().OSDFont.GetString()), longName.substr(0, 31));
  EXPECT_EQ(std::wstring(Reloaded()->OSDFont.GetString()), longName.substr(0, 31));
}

TEST_F(PPageThemeTest, UntickingTheWholeCustomPresetStoresNoneAndNoMenu) {
  settings().CustomPresetCaption = 0;
  // 31 is 1 + 2 + 4 + 8 + 16, one bit for each of five boxes, and the caption's 0 ticks the menu.
  // All six boxes therefore start ticked and each click clears one, which leaves 0 for the state
  // and 1 for the caption.
  settings().CustomPresetControlState = 31;
  Open();
  for (int id : {IDC_UI_PRESET_MENU, IDC_UI_PRESET_SEEKBAR, IDC_UI_PRESET_CONTROLS, IDC_UI_PRESET_INFORMATION,
                 IDC_UI_PRESET_STATISTICS, IDC_UI_PRESET_STATUS})
    Click(page, id);
  // OK is pressed instead of Apply, so this also shows that closing the sheet this way stores the
  // choice.
  Press(sheet, PSBTN_OK);
  EXPECT_EQ(settings().CustomPresetControlState, 0);
  EXPECT_EQ(settings().CustomPresetCaption, 1);
  EXPECT_EQ(Reloaded()->CustomPresetCaption, 1);
}

TEST_F(PPageThemeTest, ARightToLeftLanguageIsAnnouncedWithItsRestartNote) {
  Open();
  // A translation being present adds its entry; the test adds one for Arabic.
  HWND languages = ::GetDlgItem(page.m_hWnd, IDC_UI_LANGUAGE);
  // The new entry's item data holds the language id, and that is what Apply stores, not the
  // position in the list.
  const auto item = ::SendMessageW(languages, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Arabic"));
  ::SendMessageW(languages, CB_SETITEMDATA, static_cast<WPARAM>(item), 0x0401);
  Choose(page, IDC_UI_LANGUAGE, static_cast<int>(item));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().InterfaceLanguage, 0x0401);
  EXPECT_EQ(events, std::vector<QmvEvent>{QmvEvent::LanguageChanged});
  EXPECT_NE(Answered().find("right-to-left layout) after restarting"), std::string::npos) << Answered();
  // The same language again: no note, no announcement.
  std::filesystem::remove(answers);
  // Another setting is changed so that Apply has something to store while the language stays at
  // 0x0401.
  Click(page, IDC_UI_STATUS_FPS);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(Answered(), "");
}

TEST_F(PPageThemeTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageTheme>(); }, "theme");
}

}  // namespace
