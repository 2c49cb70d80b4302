// The Subtitle style page: a style's values shown in the fields, Apply
// writing back only what the user changed (a style with a fractional angle
// or scale, or outline and shadow sizes that differ in X and Y, stays as it
// is), the edits stored in the settings' default style, linked opacities,
// the font and colour choices, and a page of a style that is not the
// default one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageSubStyle.h"
#include "options/SubStyleSheet.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/testing/TestEnvironment.h"
#include "subtitles/text/StyleString.h"

namespace {

using namespace qmv::options_test;

// With `font` set, the test's function replaces the font dialog and edits the LOGFONTW in place;
// returning false would mean cancel. Without it the page's own PickFont runs, which one test below
// drives through QMV_ANSWERS.
class TestSubStylePage : public CPPageSubStyle {
 public:
  std::function<bool(LOGFONTW&)> font;

 protected:
  bool PickFont(LOGFONTW& chosen) override { return font ? font(chosen) : CPPageSubStyle::PickFont(chosen); }
};

class PPageSubStyleTest : public PageTest<TestSubStylePage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Counts how often the page asks for the running subtitles to be restyled, so the tests can
    // tell an Apply that changed the default style from one that did not.
    GetOptionsFrameHooks().reapplySubtitleStyles = [this] { ++reapplied; };
  }
  void TearDown() override {
    PageTest::TearDown();
    // The environment belongs to the whole process, so answers left set would reach the dialogs of
    // later tests.
    unsetenv("QMV_ANSWERS");
  }
  // Stores the style as the default one and makes the page again, as the
  // sheet makes it, from the settings.
  void StoreDefault(const STSStyle& style) {
    // Both copies have to agree before Open: the settings' text, which Apply may rewrite, and the
    // page's own style, which fills the fields.
    settings().SPDefaultStyle = StyleToString(style);
    page.style = style;
  }
  // Tests compare the numbers read back from the stored text, not the text itself, except where it
  // must stay unchanged to the letter.
  static STSStyle Parsed(const CString& text) {
    STSStyle style;
    return StyleFromString(style, text);
  }
  int reapplied = 0;
};

TEST_F(PPageSubStyleTest, TheFieldsShowTheStyle) {
  struct Case {
    double angle;
    // Angles are brought into 0 to 359 and cut, not rounded: -30 + 360 is 330, 725 - 2 * 360 is 5,
    // and 359.9 shows 359.
    const wchar_t* shown;
  } angles[] = {{-30, L"330"}, {725, L"5"}, {359.9, L"359"}};
  for (const Case& c : angles) {
    SCOPED_TRACE(c.angle);
    STSStyle style;
    style.angleZ = c.angle;
    // One field stands for both directions and shows the smaller value. For the outline that is Y
    // with 2.0, for the shadow X with 1.25.
    style.outlineWidthX = 3.5;
    style.outlineWidthY = 2.0;
    style.shadowDepthX = 1.25;
    style.shadowDepthY = 4;
    style.fontScaleX = 99.7;
    // Alpha 0 is opaque while the slider shows opacity, so a position is 255 - alpha: 128 gives
    // 127, and 0 gives 255. The tooltip cuts the percentage: 127 * 100 / 255 is 49.8, shown as
    // 49%.
    style.alpha[0] = 128;
    style.alpha[3] = 0;
    style.charSet = 128;
    style.alignment = 8;
    // The value 2 is neither of the two choices of the box and appears as its third state.
    style.relativeTo = 2;
    page.style = style;
    Open();
    EXPECT_EQ(Text(page, IDC_SS_ANGLE), c.shown);
    EXPECT_EQ(Text(page, IDC_SS_BORDER), L"2.0000");
    EXPECT_EQ(Text(page, IDC_SS_SHADOW), L"1.2500");
    EXPECT_EQ(Text(page, IDC_SS_SCALE_X), L"99");
    EXPECT_EQ(page.m_alphaSliders[0].GetPos(), 127);
    EXPECT_EQ(page.m_alphaSliders[3].GetPos(), 255);
    EXPECT_EQ(ToolTipText(page, page.m_wndToolTip.GetSafeHwnd(), IDC_SS_ALPHA_PRIMARY), L"49%");
    EXPECT_EQ(ToolTipText(page, page.m_wndToolTip.GetSafeHwnd(), IDC_SS_ALPHA_SHADOW), L"100%");
    EXPECT_EQ(Text(page, IDC_SS_CHARSET), L"SHIFTJIS (128)");
    // No language hint is set in this test, so the list has no selection.
    EXPECT_EQ(Selected(page, IDC_SS_LANGUAGE), -1);
    // Both alignment buttons used in this file have the id 11041 plus the alignment: 11049 for 8
    // here, 11044 for 3 in the edit test.
    EXPECT_TRUE(Checked(page, 11049));  // top centre
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_SS_RELATIVE), static_cast<UINT>(BST_INDETERMINATE));
    // The same page object is opened again in the next round, so its window has to be gone and the
    // page taken out of the sheet first.
    sheet.DestroyWindow();
    sheet.RemovePage(&page);
  }
}

TEST_F(PPageSubStyleTest, ApplyWithoutAnEditKeepsTheValuesTheFieldsRound) {
  STSStyle style;
  // Each of these values looks different in its field. Writing the fields back would turn 725 into
  // 5, 99.7 into 99 and the outline pair 3.5 and 2.0 into 2.0 twice.
  style.angleZ = 725;
  style.outlineWidthX = 3.5;
  style.outlineWidthY = 2.0;
  style.shadowDepthX = 0.5;
  style.shadowDepthY = 1.5;
  style.fontScaleX = 99.7;
  style.fontScaleY = 100.4;
  style.fontSpacing = 0.33333;
  StoreDefault(style);
  const CString stored = settings().SPDefaultStyle;
  Open();
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().SPDefaultStyle, stored);
  EXPECT_EQ(page.style, style);
  // Nothing changed, so nothing is restyled, yet Apply still asks the main window to save.
  EXPECT_EQ(reapplied, 0);
  EXPECT_GE(mainWindow->saveRequests, 1);

  // An edited field writes its value, and only its value.
  SetText(page, IDC_SS_BORDER, L"3");
  SetText(page, IDC_SS_ANGLE, L"10");
  Press(sheet, PSBTN_APPLYNOW);
  const STSStyle stored2 = Parsed(Reloaded()->SPDefaultStyle);
  // An edit of the single outline field sets both directions, while the untouched shadow keeps its
  // unequal pair.
  EXPECT_EQ(stored2.outlineWidthX, 3.0);
  EXPECT_EQ(stored2.outlineWidthY, 3.0);
  EXPECT_EQ(stored2.angleZ, 10.0);
  EXPECT_EQ(stored2.shadowDepthX, 0.5);
  EXPECT_EQ(stored2.shadowDepthY, 1.5);
  EXPECT_EQ(stored2.fontScaleX, 99.7);
  EXPECT_EQ(stored2.fontScaleY, 100.4);
  // Two edited fields cause one restyling, and the first Apply caused none.
  EXPECT_EQ(reapplied, 1);
}

TEST_F(PPageSubStyleTest, EditsAreStoredInTheDefaultStyle) {
  Open();
  Click(page, IDC_SS_OPAQUE_BOX);
  Click(page, 11044);  // bottom right
  SetText(page, IDC_SS_MARGIN_LEFT, L"-20");
  SetText(page, IDC_SS_MARGIN_BOTTOM, L"45");
  SetText(page, IDC_SS_SCALE_Y, L"150");
  SetText(page, IDC_SS_SPACING, L"250");  // clamped to the field's range
  // The slider's full opacity is stored as alpha 0, and its lowest position as 255.
  DragSlider(page, page.m_alphaSliders[1], 255);
  DragSlider(page, page.m_alphaSliders[2], 0);
  Choose(page, IDC_SS_CHARSET, 14);  // RUSSIAN
  // Lists are chosen from by row, so these numbers hold only while the lists keep their order. Row
  // 35 gives the hint "en", and row 31 in a later test gives "dv".
  Choose(page, IDC_SS_LANGUAGE, 35);
  // CheckDlgButton changes the box without a click notification, so the page has to read its state
  // when Apply comes.
  page.CheckDlgButton(IDC_SS_RELATIVE, BST_CHECKED);
  Click(page, IDC_SS_LIBASS);
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  const STSStyle stored = Parsed(reloaded->SPDefaultStyle);
  EXPECT_EQ(stored.borderStyle, 1);
  EXPECT_EQ(stored.alignment, 3);
  EXPECT_EQ(stored.marginRect.left, -20);
  EXPECT_EQ(stored.marginRect.bottom, 45);
  EXPECT_EQ(stored.fontScaleY, 150.0);
  EXPECT_EQ(stored.fontSpacing, 100.0);
  EXPECT_EQ(stored.alpha[1], 0);
  EXPECT_EQ(stored.alpha[2], 255);
  EXPECT_EQ(stored.charSet, 204);
  EXPECT_EQ(stored.relativeTo, 1);
  EXPECT_EQ(reloaded->OpenTypeLangHint, CStringA("en"));
  EXPECT_TRUE(reloaded->RenderSSAUsingLibass);
  EXPECT_EQ(reapplied, 1);
}

TEST_F(PPageSubStyleTest, LinkedOpacitiesMoveTogether) {
  Open();
  // Linking sets all four sliders to the average, cut to a whole number: 255 + 255 + 0 + 1 is 511,
  // and 511 / 4 gives 127.
  const int positions[] = {255, 255, 0, 1};
  for (int i = 0; i < 4; ++i) DragSlider(page, page.m_alphaSliders[i], positions[i]);
  Click(page, IDC_SS_LINK_ALPHA);
  for (auto& slider : page.m_alphaSliders) EXPECT_EQ(slider.GetPos(), 127);
  DragSlider(page, page.m_alphaSliders[2], 40);
  for (auto& slider : page.m_alphaSliders) EXPECT_EQ(slider.GetPos(), 40);
  Press(sheet, PSBTN_APPLYNOW);
  // A slider at 40 is stored as 255 - 40 = 215.
  for (BYTE alpha : Parsed(settings().SPDefaultStyle).alpha) EXPECT_EQ(alpha, 215);
}

TEST_F(PPageSubStyleTest, TheFontAndColourChoices) {
  STSStyle style;
  style.charSet = 128;
  StoreDefault(style);
  page.font = [](LOGFONTW& font) {
    // Twenty characters are too many for the button, which shows the first 14 and three dots. The
    // style has to keep the full name.
    wcscpy(font.lfFaceName, L"Twenty Character Fon");
    font.lfCharSet = ANSI_CHARSET;
    font.lfWeight = FW_BOLD;
    font.lfItalic = TRUE;
    return true;
  };
  Open();
  Click(page, IDC_SS_FONT);
  EXPECT_EQ(Text(page, IDC_SS_FONT), L"Twenty Charact...");
  EXPECT_EQ(page.style.fontName, CString(L"Twenty Character Fon"));
  // The font came back with ANSI_CHARSET, but the style keeps the script it had, 128.
  EXPECT_EQ(page.style.charSet, 128);
  EXPECT_EQ(page.style.fontWeight, FW_BOLD);
  EXPECT_TRUE(ApplyEnabled(sheet));

  // The primary colour (white) is asked for and cancelled.
  setenv("QMV_ANSWERS", "color text=#FFFFFF -> cancel\ncolor -> #FF8000\n", 1);
  // The first answer applies only to a dialog starting from white. The outline's does not, so it
  // falls through to the second answer, #FF8000, which is RGB(255, 128, 0); the primary colour's
  // does and is cancelled.
  Click(page, IDC_SS_COLOR_OUTLINE);
  EXPECT_EQ(page.m_color[2].m_color, RGB(255, 128, 0));
  Click(page, IDC_SS_COLOR_PRIMARY);
  EXPECT_EQ(page.style.colors[0], style.colors[0]);
  Press(sheet, PSBTN_APPLYNOW);
  const STSStyle stored = Parsed(Reloaded()->SPDefaultStyle);
  EXPECT_EQ(stored.colors[2], RGB(255, 128, 0));
  EXPECT_EQ(stored.fontName, CString(L"Twenty Character Fon"));
  EXPECT_EQ(stored.italic, 1);
}

TEST_F(PPageSubStyleTest, TheFontDialogStartsFromTheStyleAndGivesItTheChosenFont) {
  STSStyle style;
  style.fontName = L"Liberation Sans";
  style.fontSize = 18;
  style.charSet = 128;
  style.underline = 1;
  style.fontWeight = FW_NORMAL;
  StoreDefault(style);
  const auto dir = qmv::testing::MakeTestDir("font-answers");
  const std::string log = (dir / "answers.log").string();
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  // The text condition checks that the dialog starts from the style's face, size and underline.
  // The face is answered in lower case on purpose: the log and the style must carry the font's
  // real name, DejaVu Serif.
  setenv("QMV_ANSWERS", "font text=\"Liberation Sans, 18, underline\" -> dejavu serif, 24, bold, italic", 1);
  Open();
  Click(page, IDC_SS_FONT);
  // Logging ends here so the two further dialogs below add no lines to the record.
  unsetenv("QMV_ANSWERS_LOG");
  std::stringstream logged;
  logged << std::ifstream(log).rdbuf();
  // The page offers no effects: the style's underline stays.
  EXPECT_EQ(logged.str(),
            "font\tFont\tLiberation Sans, 18, underline\tDejaVu Serif, 24, bold, italic, underline\trule\n");
  EXPECT_EQ(Text(page, IDC_SS_FONT), L"DejaVu Serif");
  EXPECT_EQ(page.style.fontName, CString(L"DejaVu Serif"));
  EXPECT_EQ(page.style.fontSize, 24.0);
  EXPECT_EQ(page.style.fontWeight, FW_BOLD);
  EXPECT_EQ(page.style.italic, 1);
  EXPECT_EQ(page.style.underline, 1);
  EXPECT_EQ(page.style.charSet, 128);  // the dialog's Western keeps the chosen script
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(Parsed(Reloaded()->SPDefaultStyle).fontName, CString(L"DejaVu Serif"));

  // A face the font engine lacks, and a cancel, change nothing.
  for (const char* answer : {"font -> Nowhere Sans, 12", "font -> cancel"}) {
    // In both rounds the button's text and the size of 24 must stay as the first choice left them.
    setenv("QMV_ANSWERS", answer, 1);
    Click(page, IDC_SS_FONT);
    EXPECT_EQ(Text(page, IDC_SS_FONT), L"DejaVu Serif") << answer;
    EXPECT_EQ(page.style.fontSize, 24.0) << answer;
  }
}

TEST_F(PPageSubStyleTest, APageOfAnotherStyleLeavesTheDefaultOne) {
  settings().OpenTypeLangHint = "ja";
  // Both flags are set before Open. With editsDefaultStyle false, Apply puts the edits into
  // page.style and leaves the settings' default style alone.
  page.editsDefaultStyle = false;
  page.hideLibassOptions = true;
  page.style.fontSize = 40;
  Open();
  EXPECT_FALSE(Shown(page, IDC_SS_LIBASS));
  EXPECT_EQ(Text(page, IDC_SS_LANGUAGE), L"Japanese (ja)");
  SetText(page, IDC_SS_SCALE_X, L"80");
  Choose(page, IDC_SS_LANGUAGE, 31);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(page.style.fontScaleX, 80.0);
  EXPECT_TRUE(settings().SPDefaultStyle.IsEmpty());
  EXPECT_EQ(reapplied, 0);
  // The language hint is a setting of its own and not part of a style, so Apply stores it even
  // from a page of another style.
  EXPECT_EQ(Reloaded()->OpenTypeLangHint, CStringA("dv"));
}

// For the modal sheet the test opens next: every 10 ms a thread timer looks
// for the sheet titled `caption` among this thread's shown windows and gives
// it to `act` once.
void WhenSheetShows(const wchar_t* caption, std::function<void(CPropertySheet&)> act) {
  // A timer callback is a plain function and cannot capture, so its data is static. That allows
  // one watch at a time: a second call before the first has fired replaces its caption and action.
  struct Watch {
    std::wstring caption;
    std::function<void(CPropertySheet&)> act;
  };
  static Watch watch;
  watch = {caption, std::move(act)};
  ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
          wchar_t text[64] = {};
          ::GetWindowTextW(window, text, 64);
          // Returning TRUE goes on to the next window. The caption must match exactly and is read
          // into 64 characters, so a longer title would never be found.
          if (!::IsWindowVisible(window) || watch.caption != text) return TRUE;
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    // FromHandlePermanent finds only windows that already have an MFC object, and the cast passes
    // over other kinds of window with the same caption. Until a sheet is found, the timer keeps
    // running and looks again.
    auto* sheet = found ? dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(found)) : nullptr;
    if (!sheet) return;
    ::KillTimer(nullptr, id);
    // The timer is stopped before the action runs, because an action that handles messages could
    // otherwise be entered again by the next tick.
    watch.act(*sheet);
  });
}

std::wstring TabTitle(CPropertySheet& sheet, int index) {
  // The control copies the title into this buffer and needs the mask, pointer and size set
  // beforehand. If it writes nothing, the zeroed buffer gives an empty string.
  wchar_t text[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  sheet.GetTabControl()->SendMessage(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return text;
}

TEST_F(PPageSubStyleTest, TheStylesSheetShowsAPagePerStyleAndGivesBackTheEditsOnlyOnOk) {
  STSStyle sign;
  sign.fontSize = 30;
  sign.alignment = 8;
  const SubtitleStyleList original = {{L"Default", STSStyle()}, {L"Sign", sign}};
  ForEachLook([&](const std::string& look) {
    for (bool ok : {false, true}) {
      SCOPED_TRACE(ok ? "OK" : "Cancel");
      SubtitleStyleList styles = original;
      // The starting values are all wrong on purpose, so an action that never ran makes the checks
      // below fail.
      int pages = 0, active = -1;
      std::wstring titles, scale;
      bool libassShown = true;
      // Has to be set up before EditSubtitleStyles, which blocks until the action presses a
      // button. The action only collects values; they are checked once the sheet is closed.
      WhenSheetShows(L"Styles", [&](CPropertySheet& sheet) {
        pages = sheet.GetPageCount();
        active = sheet.GetActiveIndex();
        titles = TabTitle(sheet, 0) + L"|" + TabTitle(sheet, 1);
        CPropertyPage* page = sheet.GetActivePage();
        scale = Text(*page, IDC_SS_SCALE_X);
        libassShown = Shown(*page, IDC_SS_LIBASS);
        SetText(*page, IDC_SS_SCALE_X, L"80");
        // One picture per look is enough, so only the OK round saves it, after the edit and before
        // the sheet closes.
        if (ok) SaveWindowPng(sheet.m_hWnd, "styles-sheet-" + look + ".png");
        Press(sheet, ok ? PSBTN_OK : PSBTN_CANCEL);
      });
      EXPECT_EQ(EditSubtitleStyles(mainWindow.get(), L"Styles", styles, 1, true), ok);
      EXPECT_EQ(pages, 2);
      EXPECT_EQ(active, 1) << "opened at the page asked for";
      EXPECT_EQ(titles, L"Default|Sign");
      EXPECT_EQ(scale, L"100");
      EXPECT_FALSE(libassShown);
      EXPECT_TRUE(styles[0].second == original[0].second) << "a page not shown keeps its style";
      // The typed 80 comes back only with OK. After Cancel the caller's list still has 100, and
      // the fields nobody edited are the same either way.
      EXPECT_EQ(styles[1].second.fontScaleX, ok ? 80.0 : 100.0);
      EXPECT_EQ(styles[1].second.fontSize, 30.0);
      EXPECT_EQ(styles[1].second.alignment, 8);
      EXPECT_TRUE(settings().SPDefaultStyle.IsEmpty()) << "the settings' default style stays";
    }
  });
}

TEST_F(PPageSubStyleTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageSubStyle>(); }, "substyle");
}

}  // namespace
