// The Formats page over the player's associations in the test's private
// registry and desktop folders: the rows' checks read back from what is
// registered, a click on a row's check, the category buttons, the extension
// edit, Apply registering whole categories, the AutoPlay handlers and the
// folder verbs, and a user without the rights to change associations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "dialogs/FileAssoc.h"
#include "options/OptionsIds.h"
#include "options/PPageFormats.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::options_test;
namespace fs = std::filesystem;

// Both overrides answer from fields, so a test decides whether the user may change associations
// and what an elevated run does, without starting a second process.
class TestFormatsPage : public CPPageFormats {
 public:
  // The test without rights clears this before Open(), so that the page is already built under the
  // refusal.
  bool canChange = true;
  // May stay empty; an elevated run is then only counted. The empty check is needed because
  // calling an empty std::function throws.
  std::function<void()> elevatedRun;
  int elevatedRuns = 0;

 protected:
  bool CanChangeAssociations() const override { return canChange; }
  void RunElevatedInstance() override {
    ++elevatedRuns;
    if (elevatedRun) elevatedRun();
  }
};

// The fixture owns the CFileAssoc and lends the page a plain pointer to it. Tests register formats
// straight through assoc, then check that the page shows them, or press Apply and read the result
// back through assoc.
class PPageFormatsTest : public PageTest<TestFormatsPage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The test's own name goes into the folder name, so tests do not see each other's files;
    // PicturesOfThePage, for example, works in "formats-PicturesOfThePage".
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = qmv::testing::MakeTestDir("formats-" + name);
    // No icon library beside this program.
    const fs::path program = root / "bin" / "qmv-senq";
    // Only the bin folder is made. The program file itself is never created; CFileAssoc is just
    // given its path.
    fs::create_directories(program.parent_path());
    // The data, config and shared folders all lie below root, which keeps desktop registrations
    // away from those of the user running the tests.
    desktop::Folders folders;
    folders.dataHome = root / "data";
    folders.configHome = root / "config";
    folders.dataDirs = {root / "share"};
    assoc = std::make_unique<CFileAssoc>(CString(qmv::platform::PosixPathToWindows(program.string()).c_str()));
    assoc->SetDesktopFolders(folders);
    // This has to come before Open(), since the page reads its checks from the registrations when
    // it opens. Ownership stays with the fixture.
    page.SetFileAssoc(assoc.get());
  }
  void TearDown() override {
    // The page goes first because it holds a plain pointer to assoc, which is freed on the next
    // line.
    PageTest::TearDown();
    assoc.reset();
    // Repeats the tests' own cleanup for one that ended early: the environment belongs to the
    // whole process, and a leftover answer would reach the next test.
    unsetenv("QMV_ANSWERS");
  }
  // The lookup goes by extension, so a label works here only if it is also one of its category's
  // extensions; "mpeg" is looked up as "mpg" instead. The label must be found, as the result is
  // dereferenced at once.
  const CMediaFormatCategory& Category(const wchar_t* label) {
    return *settings().m_Formats.FindCategoryByExt(label == std::wstring(L"mpeg") ? L"mpg" : label);
  }
  // Not the opposite of NoneRegistered(): a category with only some of its extensions registered
  // makes both return false.
  bool AllRegistered(const CMediaFormatCategory& category) {
    return assoc->GetFormatRegistrationState(category) == CFileAssoc::AssocState::All;
  }
  bool NoneRegistered(const CMediaFormatCategory& category) {
    return assoc->GetFormatRegistrationState(category) == CFileAssoc::AssocState::None;
  }
  // A click at the middle of the row's check, or of its text.
  void ClickRow(int item, bool onCheck) {
    // A row scrolled out of view has a rectangle outside the list's visible part, so the click
    // would miss it. FALSE also scrolls in a row that shows only partly.
    page.m_list.EnsureVisible(item, FALSE);
    CRect r;
    // The check is drawn as the row's image, so the icon rectangle is the check and the label
    // rectangle is the text beside it. Both are in client coordinates, as the mouse messages
    // expect.
    page.m_list.GetItemRect(item, &r, onCheck ? LVIR_ICON : LVIR_LABEL);
    const LPARAM at = MAKELPARAM(r.CenterPoint().x, r.CenterPoint().y);
    page.m_list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    page.m_list.SendMessage(WM_LBUTTONUP, 0, at);
    Pump();
  }
  int Image(const wchar_t* label) { return page.RowImageOf(page.RowOfLabel(label)); }

  fs::path root;
  std::unique_ptr<CFileAssoc> assoc;
};

TEST_F(PPageFormatsTest, TheRowsShowWhatIsRegistered) {
  // Matroska whole, MPEG for one of its extensions, AutoPlay for video only.
  ASSERT_TRUE(assoc->RegisterFormat(Category(L"mkv"), true, true, false));
  // One extension of several, which is what gives the MPEG row its third state below.
  ASSERT_TRUE(assoc->Register(L".mpg", L"MPEG", true, false, false));
  // Handler 0 is the video one; 1, 2 and 3 are music, CD audio and DVD, in the order the category
  // button test checks them.
  ASSERT_TRUE(assoc->RegisterAutoPlay(0, true));
  Open();
  EXPECT_EQ(Image(L"mkv"), CPPageFormats::kChecked);
  EXPECT_EQ(Image(L"mpeg"), CPPageFormats::kSomeChecked);
  EXPECT_EQ(Image(L"avi"), CPPageFormats::kUnchecked);
  // Categories that cannot be associated have no row.
  EXPECT_EQ(page.RowOfLabel(L"rar"), -1);
  EXPECT_EQ(ListText(page.m_list.m_hWnd, page.RowOfLabel(L"mkv"), 0), L"Matroska (mkv mk3d)");
  EXPECT_TRUE(Checked(page, IDC_FMT_AUTOPLAY_VIDEO));
  EXPECT_FALSE(Checked(page, IDC_FMT_AUTOPLAY_MUSIC));
  EXPECT_TRUE(Checked(page, IDC_FMT_PLAYLIST));  // Matroska carries the entries
  // No row has been selected by the test, so this is the row the page starts on.
  EXPECT_EQ(Text(page, IDC_FMT_EXTENSIONS), L".avi");
  // Idle() comes before the button states are read, so that they reflect the page's idle-time
  // update.
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_FMT_DEFAULT_PROGRAM));
  EXPECT_FALSE(Enabled(page, IDC_FMT_ELEVATE));
}

// The default-program button follows what is associated after every Apply:
// one that changed no check keeps it, one that cleared every check ends it.
TEST_F(PPageFormatsTest, TheDefaultProgramButtonFollowsTheAssociationsAfterApply) {
  ASSERT_TRUE(assoc->RegisterFormat(Category(L"mkv"), true, true, false));
  Open();
  Idle(page);
  ASSERT_TRUE(Enabled(page, IDC_FMT_DEFAULT_PROGRAM));
  Press(sheet, PSBTN_APPLYNOW);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_FMT_DEFAULT_PROGRAM)) << "no check changed";
  EXPECT_TRUE(AllRegistered(Category(L"mkv")));

  // The button changes only the checks on the page; the registration goes with the Apply that
  // follows.
  Click(page, IDC_FMT_CLEAR_ALL);
  Press(sheet, PSBTN_APPLYNOW);
  Idle(page);
  EXPECT_TRUE(NoneRegistered(Category(L"mkv")));
  EXPECT_FALSE(Enabled(page, IDC_FMT_DEFAULT_PROGRAM)) << "nothing is associated any more";
}

TEST_F(PPageFormatsTest, NothingAssociatedStartsWithThePlaylistEntriesOn) {
  Open();
  // With nothing registered there is no entry to read back, so the box takes its default, which is
  // on.
  EXPECT_TRUE(Checked(page, IDC_FMT_PLAYLIST));
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_FMT_DEFAULT_PROGRAM));
}

// The rows start in three states: MPEG partly registered, MP3 wholly, Matroska and AVI not at all.
// The clicks turn the last two on and MP3 off, and MPEG is left alone.
TEST_F(PPageFormatsTest, OnlyAClickOnTheCheckTogglesARowAndApplyRegistersWholeCategories) {
  ASSERT_TRUE(assoc->Register(L".mpg", L"MPEG", true, false, false));
  ASSERT_TRUE(assoc->RegisterFormat(Category(L"mp3"), true, false, false));
  // With icons off, Apply has no reason to warn about the icon library that this fixture lacks.
  settings().AssociatedWithIcon = false;
  Open();
  const int avi = page.RowOfLabel(L"avi"), mkv = page.RowOfLabel(L"mkv"), mp3 = page.RowOfLabel(L"mp3");
  // A click on the text selects the row, which the extension edit shows, but leaves its check as
  // it was.
  ClickRow(mkv, false);
  EXPECT_EQ(page.RowImageOf(mkv), CPPageFormats::kUnchecked);
  EXPECT_EQ(Text(page, IDC_FMT_EXTENSIONS), L".mkv .mk3d");
  ClickRow(mkv, true);
  ClickRow(avi, true);
  ClickRow(mp3, true);
  EXPECT_EQ(page.RowImageOf(mkv), CPPageFormats::kChecked);
  EXPECT_EQ(page.RowImageOf(mp3), CPPageFormats::kUnchecked);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(AllRegistered(Category(L"mkv")));
  EXPECT_TRUE(AllRegistered(Category(L"avi")));
  EXPECT_TRUE(NoneRegistered(Category(L"mp3")));
  // The partly associated category stays as it was until it is clicked.
  EXPECT_TRUE(assoc->IsRegistered(L".mpg"));
  EXPECT_FALSE(assoc->IsRegistered(L".mpeg"));
  EXPECT_GE(mainWindow->saveRequests, 1);
}

TEST_F(PPageFormatsTest, TheCategoryButtonsCheckTheirRowsAndAutoPlayHandlers) {
  // The first five flags are the expected row checks, the last four the AutoPlay boxes. The video
  // button, for example, checks Matroska with the video and DVD handlers, and leaves playlists,
  // cue sheets and Flash unchecked.
  struct Case {
    int button;
    bool mkv, mp3, playlist, cue, swf;
    bool video, music, cd, dvd;
  } cases[] = {
      {IDC_FMT_ASSOC_VIDEO, true, false, false, false, false, true, false, false, true},
      {IDC_FMT_ASSOC_AUDIO, false, true, false, false, false, false, true, true, false},
      {IDC_FMT_ASSOC_ALL, true, true, true, true, true, true, true, true, true},
      {IDC_FMT_CLEAR_ALL, false, false, false, false, false, false, false, false, false},
  };
  // The page stays open for all cases, so each button starts from the state the one before it
  // applied. The audio button must therefore also clear and unregister the Matroska row that the
  // video button set; reordering the cases changes what they prove.
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Click(page, c.button);
    const auto image = [](bool on) { return on ? CPPageFormats::kChecked : CPPageFormats::kUnchecked; };
    EXPECT_EQ(Image(L"mkv"), image(c.mkv));
    EXPECT_EQ(Image(L"mp3"), image(c.mp3));
    EXPECT_EQ(Image(L"pls"), image(c.playlist));
    EXPECT_EQ(Image(L"cue"), image(c.cue));
    EXPECT_EQ(Image(L"swf"), image(c.swf));
    EXPECT_EQ(Checked(page, IDC_FMT_AUTOPLAY_VIDEO), c.video);
    EXPECT_EQ(Checked(page, IDC_FMT_AUTOPLAY_MUSIC), c.music);
    EXPECT_EQ(Checked(page, IDC_FMT_AUTOPLAY_CDAUDIO), c.cd);
    EXPECT_EQ(Checked(page, IDC_FMT_AUTOPLAY_DVD), c.dvd);
    Press(sheet, PSBTN_APPLYNOW);
    EXPECT_EQ(AllRegistered(Category(L"mkv")), c.mkv);
    EXPECT_EQ(AllRegistered(Category(L"mp3")), c.mp3);
    EXPECT_EQ(AllRegistered(Category(L"cue")), c.cue);
    EXPECT_EQ(assoc->IsAutoPlayRegistered(0), c.video);
    EXPECT_EQ(assoc->IsAutoPlayRegistered(1), c.music);
    EXPECT_EQ(assoc->IsAutoPlayRegistered(2), c.cd);
    EXPECT_EQ(assoc->IsAutoPlayRegistered(3), c.dvd);
  }
}

TEST_F(PPageFormatsTest, SetTakesTheExtensionsAndAFullCategoryTurnsGrey) {
  ASSERT_TRUE(assoc->RegisterFormat(Category(L"avi"), true, false, false));
  Open();
  const int avi = page.RowOfLabel(L"avi");
  SelectListItem(page.m_list.m_hWnd, avi);
  Idle(page);
  // Set waits for text that differs from the row's extensions, and Default for extensions that
  // differ from the built-in ones; neither is so yet.
  EXPECT_FALSE(Enabled(page, IDC_FMT_SET));
  EXPECT_FALSE(Enabled(page, IDC_FMT_DEFAULT));
  // A missing dot, a double space and a trailing space, all of which Set tidies into ".avi
  // .divx2".
  SetText(page, IDC_FMT_EXTENSIONS, L"avi  .divx2 ");
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_FMT_SET));
  Click(page, IDC_FMT_SET);
  EXPECT_EQ(Text(page, IDC_FMT_EXTENSIONS), L".avi .divx2");
  EXPECT_EQ(ListText(page.m_list.m_hWnd, avi, 0), L"AVI (avi divx2)");
  // Only .avi was registered, so adding .divx2 turns a full category into one of two.
  EXPECT_EQ(page.RowImageOf(avi), CPPageFormats::kSomeChecked);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_FMT_DEFAULT));
  // A click on a partly checked row checks it fully, so Apply registers .divx2 as well.
  ClickRow(avi, true);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(assoc->IsRegistered(L".divx2"));
  EXPECT_EQ(page.RowImageOf(avi), CPPageFormats::kChecked);
  EXPECT_EQ(Reloaded()->m_Formats.FindCategoryByExt(L"divx2")->label, CString(L"avi"));
  // Default restores the row at once, but the stored list loses divx2 only with the next Apply.
  Click(page, IDC_FMT_DEFAULT);
  EXPECT_EQ(Text(page, IDC_FMT_EXTENSIONS), L".avi");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(Reloaded()->m_Formats.FindCategoryByExt(L"divx2"), nullptr);
}

TEST_F(PPageFormatsTest, FolderVerbsIconsAndAMissingIconLibrary) {
  Open();
  Click(page, IDC_FMT_DIRECTORY);
  // The box may start either way, so it is clicked only if it is off.
  if (!Checked(page, IDC_FMT_ICONS)) Click(page, IDC_FMT_ICONS);
  ClickRow(page.RowOfLabel(L"mkv"), true);
  ClickRow(page.RowOfLabel(L"avi"), true);
  // The warning comes once, and the categories are registered all the same.
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  Press(sheet, PSBTN_APPLYNOW);
  unsetenv("QMV_ANSWERS");
  EXPECT_TRUE(assoc->HasFolderVerbs());
  EXPECT_TRUE(AllRegistered(Category(L"mkv")));
  EXPECT_TRUE(AllRegistered(Category(L"avi")));
  EXPECT_TRUE(Reloaded()->AssociatedWithIcon);
  // Both boxes go off again. With icons off no warning is expected, so this Apply runs without a
  // prepared answer.
  Click(page, IDC_FMT_DIRECTORY);
  Click(page, IDC_FMT_ICONS);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(assoc->HasFolderVerbs());
  EXPECT_FALSE(Reloaded()->AssociatedWithIcon);
}

TEST_F(PPageFormatsTest, WithoutTheRightsNothingIsRegisteredUntilTheProgramRunsWithThem) {
  page.canChange = false;
  // The program run with the rights registers Matroska and stores an
  // extension of its own.
  page.elevatedRun = [this] {
    // Category() still has the extensions held in memory, mkv and mk3d, so the mkx written next is
    // stored but not registered.
    assoc->RegisterFormat(Category(L"mkv"), true, false, false);
    // Written to the profile and not to settings(), so the page can show mkx only by reading the
    // profile again after the run.
    app->WriteProfileString(L"FileFormats2", L"mkv", L"mkv mk3d mkx");
  };
  Open();
  for (int id : {IDC_FMT_EXTENSIONS, IDC_FMT_ASSOC_ALL, IDC_FMT_CLEAR_ALL, IDC_FMT_AUTOPLAY_VIDEO, IDC_FMT_DIRECTORY,
                 IDC_FMT_PLAYLIST, IDC_FMT_ICONS})
    EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_TRUE(Enabled(page, IDC_FMT_ELEVATE));
  EXPECT_TRUE(Shown(page, IDC_FMT_ELEVATE));
  // Without the rights, a click on a check brings up a message box, which needs an answer here.
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  ClickRow(page.RowOfLabel(L"avi"), true);
  unsetenv("QMV_ANSWERS");
  EXPECT_EQ(Image(L"avi"), CPPageFormats::kUnchecked);
  // Apply still saves the other settings, but touches no registration.
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(NoneRegistered(Category(L"avi")));
  EXPECT_FALSE(assoc->IsAutoPlayRegistered(0));
  EXPECT_GE(mainWindow->saveRequests, 1);

  Click(page, IDC_FMT_ELEVATE);
  EXPECT_EQ(page.elevatedRuns, 1);
  EXPECT_EQ(Image(L"mkv"), CPPageFormats::kSomeChecked);  // its new extension is not registered
  EXPECT_EQ(ListText(page.m_list.m_hWnd, page.RowOfLabel(L"mkv"), 0), L"Matroska (mkv mk3d mkx)");
  // The rights belonged to the other run; this page stays locked afterwards.
  EXPECT_FALSE(Enabled(page, IDC_FMT_ASSOC_ALL));
}

TEST_F(PPageFormatsTest, PicturesOfThePage) {
  PicturesOfPage(
      [this] {
        // Each page made here needs assoc too, or it would not work on the test's own folders.
        auto formats = std::make_unique<TestFormatsPage>();
        formats->SetFileAssoc(assoc.get());
        return formats;
      },
      "formats");
}

}  // namespace
