// The equalizer dialog, headless: what it shows from the stored settings,
// live changes through the callbacks, presets saved, renamed and deleted in
// the profile, and the stored settings after OK, Apply and Cancel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AppProfile.h"
#include "platform/user/WindowCapture.h"
#include "routing/EqualizerDialog.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Every test starts with no stored equalizer settings and with an answer log of its own, so
// refused names can be checked by the text of the message box they raised.
class EqualizerDialogTest : public ThemeTest {
 protected:
  void SetUp() override {
    ThemeTest::SetUp();
    InvalidateEqualizerSettingsCache();
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
    // The process id and the test name keep test processes running side by side from sharing one
    // log.
    m_answers =
        std::filesystem::temp_directory_path() / ("qmv_eq_answers_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A log left by an earlier process with the same id would otherwise count as answers of this
    // test.
    std::filesystem::remove(m_answers);
    setenv("QMV_ANSWERS_LOG", m_answers.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QMV_ANSWERS_LOG");
    std::filesystem::remove(m_answers);
    InvalidateEqualizerSettingsCache();
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
  }

  // The message boxes answered so far, by their text.
  std::string AnsweredTexts() {
    std::ifstream in(m_answers);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  struct Dialog {
    // The callbacks stand in for the main window: one counts how often the dialog asks playback to
    // take new settings, the other gives a fixed status. The counter must outlive the dialog, as
    // closing can call back too, so tests declare it first.
    explicit Dialog(int* applied)
        : dlg(
              nullptr, [applied] { ++*applied; }, [] { return CStringW(L"Status line"); }) {
      EXPECT_TRUE(dlg.Create(CQmvSenqEqualizerDlg::IDD));
    }
    // OK or Cancel may have closed the window already, hence the check of the handle.
    ~Dialog() {
      if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
    }
    CStringW Text(int id) {
      CString text;
      dlg.GetDlgItemText(id, text);
      return CStringW(text);
    }
    // Index 0 is the preamp and 1 to 10 are the bands. Positions are tenths of a dB with the sign
    // turned, because a vertical trackbar has its minimum at the top: -3.5 dB is position 35 and
    // +8 dB is -80.
    int SliderPos(int index) { return int(dlg.SendDlgItemMessage(IDC_EQ_PREAMP + index, TBM_GETPOS, 0, 0)); }
    CComboBox* Combo(int id) { return static_cast<CComboBox*>(dlg.GetDlgItem(id)); }
    // SendMessage returns after the handler has run, so a test can check the result on its next
    // line.
    void Command(int id, int code) {
      dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), LPARAM(dlg.GetDlgItem(id)->GetSafeHwnd()));
    }
    // SetCurSel sends no CBN_SELCHANGE by itself, so the notification a user's choice would cause
    // is sent by hand.
    void ChoosePreset(int index) {
      Combo(IDC_EQ_PRESET)->SetCurSel(index);
      Command(IDC_EQ_PRESET, CBN_SELCHANGE);
    }
    // TBM_SETPOS does not tell the parent, so the scroll message follows once the control holds
    // the new position. The message has 16 bits for the position: -40 travels as 0xFFD8.
    void Drag(int index, int position, UINT code) {
      dlg.SendDlgItemMessage(IDC_EQ_PREAMP + index, TBM_SETPOS, TRUE, position);
      dlg.SendMessage(WM_VSCROLL, MAKEWPARAM(code, position), LPARAM(dlg.GetDlgItem(IDC_EQ_PREAMP + index)->m_hWnd));
    }
    void SaveNew(LPCWSTR name) {
      dlg.SetDlgItemText(IDC_EQ_PRESET_NAME, name);
      Command(IDC_EQ_SAVE_NEW, BN_CLICKED);
    }
    CQmvSenqEqualizerDlg dlg;
  };

  std::filesystem::path m_answers;
};

TEST_F(EqualizerDialogTest, ShowsTheStoredSettings) {
  int applied = 0;
  {
    // The inner scope closes this dialog before the count is checked and before other settings are
    // written for the second one.
    Dialog d(&applied);
    EXPECT_EQ(BST_UNCHECKED, d.dlg.IsDlgButtonChecked(IDC_EQ_ENABLE));
    EXPECT_EQ(BST_CHECKED, d.dlg.IsDlgButtonChecked(IDC_EQ_HEADROOM));
    EXPECT_EQ(0, d.Combo(IDC_EQ_MODE)->GetCurSel());
    EXPECT_EQ(5, d.Combo(IDC_EQ_MODE)->GetCount());
    // The built-in presets take indexes 0 to 20, so the first user preset will appear at index 21.
    EXPECT_EQ(21, d.Combo(IDC_EQ_PRESET)->GetCount());
    EXPECT_EQ(0, d.Combo(IDC_EQ_PRESET)->GetCurSel()) << "Flat";
    EXPECT_EQ(CStringW(L"Flat"), d.Text(IDC_EQ_PRESET_NAME));
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(0, d.SliderPos(i)) << i;
      EXPECT_EQ(CStringW(L"+0.0"), d.Text(IDC_EQ_VALUE_FIRST + i)) << i;
    }
    EXPECT_EQ(CStringW(L"Status line"), d.Text(IDC_EQ_STATUS));
    EXPECT_FALSE(d.dlg.GetDlgItem(IDC_EQ_RENAME)->IsWindowEnabled());
  }
  EXPECT_EQ(0, applied) << "nothing changed, nothing to undo";

  AppWriteProfileInt(kEqualizerSection, L"Enabled", 1);
  AppWriteProfileInt(kEqualizerSection, L"Mode", 3);
  AppWriteProfileInt(kEqualizerSection, L"Headroom", 0);
  AppWriteProfileString(kEqualizerSection, L"Curve", L"-3.5 8 4.8 -5.6 -8 -3.2 4 8.8 11.2 11.2 11.2");
  Dialog d(&applied);
  EXPECT_EQ(BST_CHECKED, d.dlg.IsDlgButtonChecked(IDC_EQ_ENABLE));
  EXPECT_EQ(BST_UNCHECKED, d.dlg.IsDlgButtonChecked(IDC_EQ_HEADROOM));
  EXPECT_EQ(3, d.Combo(IDC_EQ_MODE)->GetCurSel());
  EXPECT_EQ(35, d.SliderPos(0));
  EXPECT_EQ(-80, d.SliderPos(1));
  EXPECT_EQ(CStringW(L"-3.5"), d.Text(IDC_EQ_VALUE_FIRST));
  EXPECT_EQ(CStringW(L"+11.2"), d.Text(IDC_EQ_VALUE_FIRST + 10));
  EXPECT_EQ(-1, d.Combo(IDC_EQ_PRESET)->GetCurSel()) << "Rock's curve with a preamp is no preset";
}

TEST_F(EqualizerDialogTest, LiveChangesAndCancel) {
  AppWriteProfileString(kEqualizerSection, L"Curve", L"0 1 0 0 0 0 0 0 0 0 0");
  int applied = 0;
  Dialog d(&applied);
  d.ChoosePreset(13);  // Rock
  EXPECT_EQ(1, applied);
  EXPECT_EQ(CStringW(L"Rock"), d.Text(IDC_EQ_PRESET_NAME));
  // Rock lifts the last band by 11.2 dB, which is slider position -112. Slider 10 is
  // bandGainDb[9], as slider 0 belongs to the preamp.
  EXPECT_EQ(-112, d.SliderPos(10));
  EXPECT_EQ(11.2, LoadEqualizerSettings().bandGainDb[9]) << "the live copy";

  // A drag waits for the timer; releasing the thumb applies at once.
  d.Drag(3, 50, SB_THUMBTRACK);
  EXPECT_EQ(1, applied);
  EXPECT_TRUE(d.dlg.IsTimerPending());
  EXPECT_EQ(-1, d.Combo(IDC_EQ_PRESET)->GetCurSel()) << "the selection goes at the first movement";
  EXPECT_EQ(CStringW(L"-5.0"), d.Text(IDC_EQ_VALUE_FIRST + 3));
  // The timer message is sent directly, so the test need not wait. Its handler applies the curve
  // and ends the pending state, and the count goes from 1 to 2.
  d.dlg.SendMessage(WM_TIMER, CQmvSenqEqualizerDlg::kLiveApplyTimer, 0);
  EXPECT_EQ(2, applied);
  EXPECT_FALSE(d.dlg.IsTimerPending());
  EXPECT_EQ(-5.0, LoadEqualizerSettings().bandGainDb[2]);
  // Position 61 means -6.1 dB. The count rises within this call, with no timer message in between.
  d.Drag(3, 61, SB_THUMBPOSITION);
  EXPECT_EQ(3, applied);
  EXPECT_EQ(-6.1, LoadEqualizerSettings().bandGainDb[2]);

  // CheckDlgButton changes the box without a click notification; the command on the next line is
  // what makes the dialog read it.
  d.dlg.CheckDlgButton(IDC_EQ_ENABLE, BST_CHECKED);
  d.Command(IDC_EQ_ENABLE, BN_CLICKED);
  EXPECT_EQ(4, applied);
  EXPECT_TRUE(LoadEqualizerSettings().enabled);

  // Cancel: playback returns to the stored curve, the profile is unchanged.
  d.dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
  // The fifth call is Cancel itself, asking playback to go back from the live copy to the stored
  // settings.
  EXPECT_EQ(5, applied);
  const EqualizerSettings stored = LoadEqualizerSettings();
  EXPECT_FALSE(stored.enabled);
  EXPECT_EQ(1, stored.bandGainDb[0]);
  EXPECT_EQ(CStringW(L"0 1 0 0 0 0 0 0 0 0 0"), AppGetProfileString(kEqualizerSection, L"Curve", L""));
}

TEST_F(EqualizerDialogTest, ApplyAndOkStore) {
  int applied = 0;
  {
    Dialog d(&applied);
    d.dlg.CheckDlgButton(IDC_EQ_ENABLE, BST_CHECKED);
    d.Combo(IDC_EQ_MODE)->SetCurSel(2);
    d.Command(IDC_EQ_MODE, CBN_SELCHANGE);
    d.Drag(0, 25, SB_ENDSCROLL);
    d.Command(IDC_EQ_APPLY, BN_CLICKED);
    // The default of -1 tells a value that was not stored from a stored 0.
    EXPECT_EQ(1, AppGetProfileInt(kEqualizerSection, L"Enabled", -1));
    EXPECT_EQ(2, AppGetProfileInt(kEqualizerSection, L"Mode", -1));
    EXPECT_EQ(CStringW(L"-2.5 0 0 0 0 0 0 0 0 0 0"), AppGetProfileString(kEqualizerSection, L"Curve", L""));
    // The flat curve comes after Apply, so the profile still holds -2.5 until OK stores the zeros
    // checked below.
    d.Command(IDC_EQ_RESET_FLAT, BN_CLICKED);
    EXPECT_EQ(0, d.Combo(IDC_EQ_PRESET)->GetCurSel());
    d.dlg.SendMessage(WM_COMMAND, IDOK, 0);
  }
  EXPECT_EQ(CStringW(L"0 0 0 0 0 0 0 0 0 0 0"), AppGetProfileString(kEqualizerSection, L"Curve", L""));
  const int afterOk = applied;
  // Written past the dialog, straight to the profile. Loading 4 shows that settings are read from
  // the profile again and not from a copy kept by the dialog.
  AppWriteProfileInt(kEqualizerSection, L"Mode", 4);
  EXPECT_EQ(4, LoadEqualizerSettings().mode) << "no live copy after OK";
  EXPECT_EQ(afterOk, applied) << "closing after OK restores nothing";
}

TEST_F(EqualizerDialogTest, UserPresets) {
  int applied = 0;
  Dialog d(&applied);
  // Refused because names are compared without outer spaces and without regard to case, so this
  // one equals the built-in Rock.
  d.SaveNew(L"  rock ");
  d.SaveNew(L"");
  EXPECT_EQ(21u, d.dlg.Presets().size());
  const std::string answered = AnsweredTexts();
  EXPECT_NE(std::string::npos, answered.find("That preset name already exists. Choose another name.")) << answered;
  EXPECT_NE(std::string::npos, answered.find("Enter a preset name of 1 to 64 characters.")) << answered;
  // The refused saves must leave no trace in the profile, not even a count of 0.
  EXPECT_FALSE(AppProfileValueExists(kEqualizerSection, L"CustomCount"));

  // Position -40 is +4 dB on band 0, the second number of the curve that is saved below as "0 4 0
  // ...".
  d.Drag(1, -40, SB_ENDSCROLL);
  d.SaveNew(L" Mine ");
  ASSERT_EQ(22u, d.dlg.Presets().size());
  // The slot number in the profile is the list index less the 21 built-in presets: index 21 is
  // stored as Custom0.
  EXPECT_EQ(21, d.Combo(IDC_EQ_PRESET)->GetCurSel());
  EXPECT_TRUE(d.dlg.GetDlgItem(IDC_EQ_DELETE)->IsWindowEnabled());
  EXPECT_EQ(1, AppGetProfileInt(kEqualizerSection, L"CustomCount", -1));
  EXPECT_EQ(CStringW(L"Mine"), AppGetProfileString(kEqualizerSection, L"Custom0Name", L""));
  EXPECT_EQ(CStringW(L"0 4 0 0 0 0 0 0 0 0 0"), AppGetProfileString(kEqualizerSection, L"Custom0Curve", L""));
  d.SaveNew(L"Second");
  EXPECT_EQ(2, AppGetProfileInt(kEqualizerSection, L"CustomCount", -1));

  // Rename the second to a name taken (refused) and then to a free one.
  d.dlg.SetDlgItemText(IDC_EQ_PRESET_NAME, L"MINE");
  d.Command(IDC_EQ_RENAME, BN_CLICKED);
  EXPECT_EQ(CStringW(L"Second"), AppGetProfileString(kEqualizerSection, L"Custom1Name", L""));
  // The tab after the full stop sets this message apart from the longer one, "Choose another
  // name.", which the first save has already put in the log.
  EXPECT_NE(std::string::npos, AnsweredTexts().find("That preset name already exists.\t"));
  d.dlg.SetDlgItemText(IDC_EQ_PRESET_NAME, L"Night");
  d.Command(IDC_EQ_RENAME, BN_CLICKED);
  EXPECT_EQ(CStringW(L"Night"), AppGetProfileString(kEqualizerSection, L"Custom1Name", L""));
  EXPECT_EQ(22, d.Combo(IDC_EQ_PRESET)->GetCurSel());

  // Delete the first: the second moves to slot 0 and slot 1 goes.
  d.ChoosePreset(21);
  d.Command(IDC_EQ_DELETE, BN_CLICKED);
  EXPECT_EQ(-1, d.Combo(IDC_EQ_PRESET)->GetCurSel());
  EXPECT_EQ(1, AppGetProfileInt(kEqualizerSection, L"CustomCount", -1));
  EXPECT_EQ(CStringW(L"Night"), AppGetProfileString(kEqualizerSection, L"Custom0Name", L""));
  EXPECT_FALSE(AppProfileValueExists(kEqualizerSection, L"Custom1Name"));

  // Full: 32 user presets.
  for (int i = 0; i < 31; ++i) d.SaveNew(CStringW(L"P") + CStringW(std::to_wstring(i).c_str()));
  // Night and the 31 new names fill the 32 slots; with 21 built-in presets that makes 53. The save
  // after this must change nothing but the log.
  EXPECT_EQ(53u, d.dlg.Presets().size());
  d.SaveNew(L"One more");
  EXPECT_EQ(53u, d.dlg.Presets().size());
  EXPECT_NE(std::string::npos, AnsweredTexts().find("The 32 custom preset slots are full."));
}

TEST_F(EqualizerDialogTest, Pictures) {
  AppWriteProfileInt(kEqualizerSection, L"Enabled", 1);
  AppWriteProfileString(kEqualizerSection, L"Curve", L"0 8 4.8 -5.6 -8 -3.2 4 8.8 11.2 11.2 11.2");
  for (int dpi : {96, 192}) {
    // Set before the dialog is created, so that the window is laid out for this DPI from the
    // start.
    UseMonitorDpi(dpi);
    int applied = 0;
    Dialog d(&applied);
    d.dlg.ShowWindow(SW_SHOWNOACTIVATE);
    // Painting is done through messages; they are handled here so that the capture finds a drawn
    // window.
    Pump();
    // QMV_EQ_SHOTS keeps the pictures for a look; else they go to the
    // test's temporary folder.
    const char* keep = getenv("QMV_EQ_SHOTS");
    const std::filesystem::path folder = keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path();
    const std::string path = (folder / ("qmv_equalizer_dialog_" + std::to_string(dpi) + ".png")).string();
    // Checks that a picture could be written, not what it shows.
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(d.dlg.GetSafeHwnd(), path));
  }
}

}  // namespace
