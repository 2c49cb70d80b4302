// The save dialogs' own controls: what they show for the values they were
// given, what a confirmed name hands back (typed values, clamped where the
// dialog clamps), the quality field following the file type, and the
// subtitle dialog's two forms.
#include <gtest/gtest.h>

#include <string>

#include "common/PathUtils.h"
#include "dialogs/SaveFileDialogs.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/mfc/afxole.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::dialogs_test;

// Save relies on SetUp having run: it needs OLE started and the folder that the names are saved
// into.
class SaveFileDialogsTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    // The item dialog is a COM object, as in the player.
    ASSERT_TRUE(AfxOleInit());
    m_dir = CString(qmv::testing::MakeTestDir("save-file-dialogs").wstring().c_str());
  }
  // Shows the dialog with a rule saving `name` and the controls' settings.
  template <class Dialog>
  INT_PTR Save(Dialog& dialog, const std::string& controls) {
    // The structure keeps only this pointer, so the folder is a member that outlives DoModal; a
    // temporary string would be gone when the dialog reads it.
    dialog.m_ofn.lpstrInitialDir = m_dir;
    // The answer has to be in place before DoModal, which does not return until the dialog is
    // closed. The name has no extension, so the tests also see which one the dialog adds.
    Answer("save -> shot " + controls);
    return dialog.DoModal();
  }
  CString m_dir;
};

// The dialogs' type-change step, reachable from the tests.
template <class Dialog>
class Typed : public Dialog {
 public:
  using Dialog::Dialog;
  // Picks an entry, counted from 1, with no dialog shown. The index goes to the shell dialog
  // before OnTypeChange runs, so the handler finds the new type there too.
  void ChooseType(DWORD entry) {
    this->m_ofn.nFilterIndex = entry;
    this->ApplyOFNToShellDialog();
    this->OnTypeChange();
  }
  CDCONTROLSTATEF State(DWORD id) {
    CDCONTROLSTATEF state = CDCS_INACTIVE;
    EXPECT_EQ(this->GetControlState(id, state), S_OK) << id;
    return state;
  }
};

// A given 0 is shown as 20 and a typed 150 comes back as 100. Letters count as too low a number:
// they give 20, not the 90 the field showed before.
TEST_F(SaveFileDialogsTest, TheImageQualityIsShownAndReadWithin20To100) {
  const struct {
    int given;
    const char* typed;
    int want;
  } cases[] = {
      {0, "", 20}, {90, "", 90}, {90, "{11060=150}", 100}, {90, "{11060=letters}", 20}, {90, "{11060=55}", 55}};
  for (const auto& c : cases) {
    CSaveImageDialog dialog(c.given, L"jpg", nullptr);
    // Entry 2 is the jpg type, so the quality field is there to be typed into.
    dialog.m_ofn.nFilterIndex = 2;
    ASSERT_EQ(Save(dialog, c.typed), IDOK) << c.typed;
    EXPECT_EQ(dialog.m_quality, c.want) << c.given << " " << c.typed;
    EXPECT_EQ(GetLastPathComponent(dialog.GetPathName()), L"shot.jpg");
  }
  // The subtitle option, when offered, goes to the settings.
  settings().SnapshotSubtitles = true;
  CSaveImageDialog offered(90, L"png", nullptr, nullptr, nullptr, true);
  ASSERT_EQ(Save(offered, "{14212=off}"), IDOK);
  EXPECT_FALSE(settings().SnapshotSubtitles);
  // Without the last argument the check box is not offered, so asking for its state has to fail;
  // the value left in checked does not matter.
  CSaveImageDialog plain(90, L"png", nullptr);
  BOOL checked = FALSE;
  EXPECT_NE(plain.GetCheckButtonState(IDC_SAVE_SUBTITLES, checked), S_OK);
}

TEST_F(SaveFileDialogsTest, TheQualityFieldShowsOnlyForJpg) {
  Typed<CSaveImageDialog> dialog(90, L"jpg", nullptr);
  dialog.ChooseType(3);
  EXPECT_EQ(dialog.State(IDC_SAVE_QUALITY), CDCS_INACTIVE);
  EXPECT_EQ(dialog.State(IDS_SAVE_QUALITY_GROUP), CDCS_INACTIVE);
  dialog.ChooseType(2);
  EXPECT_EQ(dialog.State(IDC_SAVE_QUALITY), CDCS_ENABLEDVISIBLE);
  EXPECT_EQ(dialog.State(IDS_SAVE_QUALITY_GROUP), CDCS_ENABLEDVISIBLE);
}

TEST_F(SaveFileDialogsTest, TheThumbnailSheetShowsClampedValuesAndReturnsThemAsTyped) {
  // The numbers are quality, rows, columns and width: 0 rows become 1, 99 columns become 16 and a
  // width of 100 becomes 256.
  CSaveThumbnailsDialog shown(90, 0, 99, 100, L"jpg", nullptr);
  ASSERT_EQ(Save(shown, ""), IDOK);
  EXPECT_EQ(shown.m_width, 256);
  EXPECT_EQ(shown.m_rows, 1);
  EXPECT_EQ(shown.m_columns, 16);
  CSaveThumbnailsDialog typed(90, 4, 4, 1024, L"jpg", nullptr);
  ASSERT_EQ(Save(typed, "{11063=5000, 11062=50, 11061=3, 11060=70}"), IDOK);
  EXPECT_EQ(typed.m_width, 5000);
  EXPECT_EQ(typed.m_rows, 50);
  EXPECT_EQ(typed.m_columns, 3);
  EXPECT_EQ(typed.m_quality, 70);
}

TEST_F(SaveFileDialogsTest, TheTextFileEncodingIsTheChosenItem) {
  CSaveTextFileDialog kept(2, L"qmvpl", nullptr, L"Playlist (*.qmvpl)|*.qmvpl||");
  ASSERT_EQ(Save(kept, ""), IDOK);
  EXPECT_EQ(kept.m_encoding, 2);
  CSaveTextFileDialog chosen(2, L"qmvpl", nullptr, L"Playlist (*.qmvpl)|*.qmvpl||");
  // The encoding is the item's place counted from 0, so UTF-8 is 1.
  ASSERT_EQ(Save(chosen, "{11000=UTF-8}"), IDOK);
  EXPECT_EQ(chosen.m_encoding, 1);
}

TEST_F(SaveFileDialogsTest, SubtitlesOfferTheirDelayStyleAndEncodingByForm) {
  const wchar_t* filter =
      L"SubRip (*.srt)|*.srt|MicroDVD (*.sub)|*.sub|SAMI (*.smi)|*.smi|PowerDivX (*.psb)|*.psb|SubStation Alpha "
      L"(*.ssa)|*.ssa|Advanced SubStation Alpha (*.ass)|*.ass||";
  Typed<CSaveSubtitlesFileDialog> text(1, 0, TRUE, L"srt", nullptr, filter, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(text.State(IDC_SAVE_CUSTOM_STYLE), CDCS_ENABLEDVISIBLE);
  // Entry 6 is the .ass type: the style box stays in sight but greyed, unlike the jpg quality
  // field, which goes away.
  text.ChooseType(6);
  EXPECT_EQ(text.State(IDC_SAVE_CUSTOM_STYLE), CDCS_VISIBLE);
  text.ChooseType(1);
  EXPECT_EQ(text.State(IDC_SAVE_CUSTOM_STYLE), CDCS_ENABLEDVISIBLE);
  text.m_ofn.nFilterIndex = 1;
  ASSERT_EQ(Save(text, "{11060=-250, 11080=off, 11000=ANSI}"), IDOK);
  EXPECT_EQ(text.m_delay, -250);
  EXPECT_EQ(text.m_saveCustomStyle, FALSE);
  EXPECT_EQ(text.m_encoding, 4);

  // The short form takes a delay but no encoding or style. It reports encoding 4, the same number
  // ANSI gave above.
  Typed<CSaveSubtitlesFileDialog> bitmap(300, L"idx", nullptr, L"VobSub (*.idx, *.sub)|*.idx;*.sub||");
  EXPECT_EQ(bitmap.State(IDC_SAVE_ENCODING), CDCS_INACTIVE);
  EXPECT_EQ(bitmap.State(IDS_SAVE_ENCODING_GROUP), CDCS_INACTIVE);
  EXPECT_EQ(bitmap.State(IDC_SAVE_CUSTOM_STYLE), CDCS_INACTIVE);
  EXPECT_EQ(bitmap.State(IDC_SAVE_DELAY), CDCS_ENABLEDVISIBLE);
  ASSERT_EQ(Save(bitmap, ""), IDOK);
  EXPECT_EQ(bitmap.m_delay, 300);
  EXPECT_EQ(bitmap.m_encoding, 4);
}

}  // namespace
