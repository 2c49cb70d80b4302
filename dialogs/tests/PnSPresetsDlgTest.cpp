// "PnS Frame Adjust Presets": the presets' names and values shown, a comma of
// a name stored as a full stop, New, Delete and the moves with the buttons'
// states, Save storing the fields even outside the Set ranges, Cancel.
#include <gtest/gtest.h>

#include "dialogs/PnSPresetsDlg.h"
#include "dialogs/tests/DialogTestUtil.h"

namespace {

using namespace qmv::dialogs_test;

class PnSPresetsDlgTest : public PlayerDialogTest {
 protected:
  static std::vector<std::wstring> Rows(CPnSPresetsDlg& shown) {
    std::vector<std::wstring> rows;
    for (int i = 0; i < shown.m_list.GetCount(); ++i) {
      CString text;
      shown.m_list.GetText(i, text);
      rows.emplace_back(text.GetString());
    }
    return rows;
  }
  // SetCurSel does not notify the parent, so the selection change is sent by hand; without it the
  // fields would stay on the earlier row. The idle message then refreshes the buttons.
  static void Select(CPnSPresetsDlg& shown, int row) {
    shown.m_list.SetCurSel(row);
    shown.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PNS_LIST, LBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(shown.m_list.m_hWnd));
    shown.SendMessage(WM_KICKIDLE);
  }
  // In the order of a stored line: name, both positions, both zooms.
  static std::vector<std::wstring> Fields(CPnSPresetsDlg& shown) {
    return {Text(shown, IDC_PNS_NAME), Text(shown, IDC_PNS_POSX), Text(shown, IDC_PNS_POSY), Text(shown, IDC_PNS_ZOOMX),
            Text(shown, IDC_PNS_ZOOMY)};
  }
};

TEST(PnSPresetLines, PiecesBetweenCommasWithEmptyOnesLeftOut) {
  const struct {
    const wchar_t* line;
    const wchar_t* name;
    float values[4];
  } cases[] = {
      {L"Zoom,0.5,0.25,1.5,2", L"Zoom", {0.5f, 0.25f, 1.5f, 2.0f}},
      {L"Gap,0.5,,0.25,1.5,2", L"Gap", {0.5f, 0.25f, 1.5f, 2.0f}},
      {L"Short,0.5,x", L"Short", {0.5f, 0, 0, 0}},
      {L",,Lead,1,2,3,4,5", L"Lead", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    CString name;
    // Starts at zero, so a value the parser leaves alone also reads as 0.
    float v[4] = {};
    ParsePnSPreset(c.line, name, v[0], v[1], v[2], v[3]);
    EXPECT_EQ(name, CString(c.name));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v[i], c.values[i]) << CStringA(c.line).GetString() << " " << i;
  }
}

TEST_F(PnSPresetsDlgTest, TheStoredPresetsShowAndEditsReachTheList) {
  CString scale;
  // Written with three decimals, the form Save uses, so an untouched preset comes back as the same
  // text. 4/3 becomes 1.333, which the field shows as 1.3330.
  scale.Format(L"Scale to 16:9 TV,%.3f,%.3f,%.3f,%.3f", 0.5, 0.5, 1.0, 4.0 / 3.0);
  Scripted<CPnSPresetsDlg> dialog;
  // The 9 typed into a zoom field further down lies well inside this range, and Set is still
  // disabled for it.
  dialog.SetNumberRange(-1000000000.0f, 1000000000.0f);
  dialog.m_pnspresets = {scale, L"Gap,0.5,,0.25,1.5,2", L"Last,0.5,0.5,1.0,1.0"};
  // Filled while the dialog is up and compared after DoModal, when its controls are gone.
  std::vector<std::wstring> first, rows, gap;
  dialog.script = [&](CPnSPresetsDlg& shown) {
    rows = Rows(shown);
    first = Fields(shown);
    // The middle of three rows, so it can move both ways.
    Select(shown, 1);
    gap = Fields(shown);
    EXPECT_TRUE(Enabled(shown, IDC_PNS_UP));
    EXPECT_TRUE(Enabled(shown, IDC_PNS_DOWN));
    // A comma would split the name when the line is read again, so it is stored as "A. b".
    SetText(shown, IDC_PNS_NAME, L"A, b");
    SetText(shown, IDC_PNS_POSX, L"0.75");
    shown.SendMessage(WM_KICKIDLE);
    EXPECT_TRUE(Enabled(shown, IDC_PNS_SET));
    Click(shown, IDC_PNS_SET);
    // The edited preset trades places with the first row and the selection follows it to row 0.
    Click(shown, IDC_PNS_UP);
    EXPECT_EQ(shown.m_list.GetCurSel(), 0);
    shown.SendMessage(WM_KICKIDLE);
    EXPECT_FALSE(Enabled(shown, IDC_PNS_UP));
    // Outside the Set ranges Set waits, while Save stores the fields anyway.
    Select(shown, 2);
    SetText(shown, IDC_PNS_ZOOMX, L"9");
    shown.SendMessage(WM_KICKIDLE);
    EXPECT_FALSE(Enabled(shown, IDC_PNS_SET));
    EXPECT_FALSE(Enabled(shown, IDC_PNS_DOWN));
    // Set was never clicked for this row, yet its 9 is expected in the stored line as 9.000.
    Click(shown, IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"Scale to 16:9 TV", L"Gap", L"Last"}));
  EXPECT_EQ(first, (std::vector<std::wstring>{L"Scale to 16:9 TV", L"0.5000", L"0.5000", L"1.0000", L"1.3330"}));
  EXPECT_EQ(gap, (std::vector<std::wstring>{L"Gap", L"0.5000", L"0.2500", L"1.5000", L"2.0000"}));
  // The order is that after the move, with the edited preset first. Its 0.75 is the typed value;
  // 0.250, 1.500 and 2.000 are what Gap already had.
  EXPECT_EQ(dialog.m_pnspresets,
            (std::vector<CString>{L"A. b,0.750,0.250,1.500,2.000", scale, L"Last,0.500,0.500,9.000,1.000"}));
}

// New is on while "One" is last, off once "New" is last, on again when Up puts "One" back at the
// end, and on with an empty list: true, false, true, true.
TEST_F(PnSPresetsDlgTest, NewWaitsWhileTheLastRowIsNewAndDeleteSelectsTheNeighbour) {
  Scripted<CPnSPresetsDlg> dialog;
  dialog.m_pnspresets = {L"One,0.5,0.5,1.0,1.0"};
  std::vector<bool> newEnabled;
  dialog.script = [&](CPnSPresetsDlg& shown) {
    shown.SendMessage(WM_KICKIDLE);
    newEnabled.push_back(Enabled(shown, IDC_PNS_NEW));
    Click(shown, IDC_PNS_NEW);
    shown.SendMessage(WM_KICKIDLE);
    newEnabled.push_back(Enabled(shown, IDC_PNS_NEW));
    EXPECT_EQ(Fields(shown), (std::vector<std::wstring>{L"New", L"0.5000", L"0.5000", L"1.0000", L"1.0000"}));
    Click(shown, IDC_PNS_UP);
    shown.SendMessage(WM_KICKIDLE);
    newEnabled.push_back(Enabled(shown, IDC_PNS_NEW));
    // Deleting the last row selects the one before; deleting everything empties the fields.
    Select(shown, 1);
    Click(shown, IDC_PNS_DELETE);
    EXPECT_EQ(shown.m_list.GetCurSel(), 0);
    EXPECT_EQ(Text(shown, IDC_PNS_NAME), L"New");
    Click(shown, IDC_PNS_DELETE);
    EXPECT_EQ(Fields(shown), (std::vector<std::wstring>{L"", L"", L"", L"", L""}));
    // Button states change only on the idle message, so it is sent before each look at them.
    shown.SendMessage(WM_KICKIDLE);
    EXPECT_FALSE(Enabled(shown, IDC_PNS_DELETE));
    newEnabled.push_back(Enabled(shown, IDC_PNS_NEW));
    Click(shown, IDCANCEL);
  };
  ASSERT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(newEnabled, (std::vector<bool>{true, false, true, true}));
}

TEST_F(PnSPresetsDlgTest, Looks) {
  SaveModalLooks("pnspresets", [&](const std::function<void(HWND)>& shoot) {
    Scripted<CPnSPresetsDlg> dialog;
    // Takes the presets from the settings, so the picture shows the list as the player would hold
    // it.
    dialog.m_pnspresets = settings().m_pnspresets;
    dialog.script = [&](CPnSPresetsDlg& up) { ShootAndEnd(up, shoot); };
    // The result does not matter here; the script takes the picture and ends the dialog.
    dialog.DoModal();
  });
}

}  // namespace
