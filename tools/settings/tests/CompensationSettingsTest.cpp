// quor-lossy-compensation driven as a user would: what its rows show for
// stored values, the frequencies a save accepts, and the values it writes.
#include <gtest/gtest.h>

#include "common/RegistryContract.h"
#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"
#include "tools/settings/compensation/CompensationSettings.h"
#include "tools/settings/tests/SettingsTestSupport.h"

using namespace settingstest;
using namespace qmv::settings;

namespace {

// Indexed by row: the window's rows 0, 1 and 2 are MP3, AAC and Opus, and the tests use one number
// for both the row's controls and its key. A change of order on either side breaks that pairing.
const wchar_t* const kKeys[] = {L"Software\\Quor-Lossy\\Compensation\\MP3", L"Software\\Quor-Lossy\\Compensation\\AAC",
                                L"Software\\Quor-Lossy\\Compensation\\Opus"};

// Holds at most one window at a time. A test whose window has already closed itself must set
// `window` to null, or the next Open or TearDown would destroy a dead handle.
class CompensationSettings : public ::testing::Test {
 protected:
  void SetUp() override { AnswerMessageBoxes("messagebox -> ok"); }
  void TearDown() override {
    if (window) DestroyWindow(window);
    Pump();
  }
  // The old window goes first, so a second call within a test builds its rows from the registry
  // alone. That is how the tests prove that a value was really stored and not just left in a
  // control.
  HWND Open() {
    if (window) DestroyWindow(window);
    window = CreateCompensationWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    Pump();
    return window;
  }
  std::wstring Frequency(int row) const {
    WCHAR text[32] = {};
    GetDlgItemTextW(window, CompensationFrequencyId(row), text, 32);
    return text;
  }
  std::wstring LastBox() const {
    const auto boxes = MessageBoxes();
    return boxes.empty() ? L"<none>" : boxes.back();
  }
  HWND window = nullptr;
};

TEST_F(CompensationSettings, WithNothingStoredEveryRowShowsTheDefaults) {
  ASSERT_NE(Open(), nullptr);
  WCHAR title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Quor-Lossy Compensation");
  const wchar_t* const codecs[] = {L"MP3", L"AAC", L"Opus"};
  for (int row = 0; row < 3; ++row) {
    WCHAR text[16] = {};
    GetDlgItemTextW(window, CompensationEnabledId(row), text, 16);
    EXPECT_STREQ(text, codecs[row]);
    EXPECT_FALSE(IsChecked(window, CompensationEnabledId(row)));
    EXPECT_EQ(Frequency(row), L"18000");
    EXPECT_EQ(ComboSelection(window, CompensationGainId(row)), L"+0.0");
    EXPECT_TRUE(IsChecked(window, CompensationHeadroomId(row)));
  }
  // Thirteen entries in half-decibel steps: entry i stands for i / 2 dB, so entry 7 is +3.5 and
  // entry 12 is +6.0. The entry's index is also the number stored as GainHalfDb.
  const std::vector<std::wstring> gains = ComboItems(window, CompensationGainId(0));
  EXPECT_EQ(gains, (std::vector<std::wstring>{L"+0.0", L"+0.5", L"+1.0", L"+1.5", L"+2.0", L"+2.5", L"+3.0", L"+3.5",
                                              L"+4.0", L"+4.5", L"+5.0", L"+5.5", L"+6.0"}));
}

TEST_F(CompensationSettings, StoredValuesAreShownAsTheProgramReadsThem) {
  // One value stored alone in the AAC row, and what its control then shows. A null `shown` marks a
  // check box, for which `checked` is compared instead.
  struct Case {
    const wchar_t* name;
    DWORD value;
    int control;
    const wchar_t* shown;  // for lists and edits
    bool checked;          // for check boxes
  };
  // Frequencies outside 1000 to 24000 are shown as stored, so the user sees what has to be
  // corrected. Gains are limited to the last entry instead: 20 becomes 12, or +6.0, and so does
  // -1, which is a huge number once read as unsigned. A non-zero Enabled such as 2 counts as on.
  const Case cases[] = {
      {L"FrequencyHz", 500, CompensationFrequencyId(1), L"500", false},
      {L"FrequencyHz", 30000, CompensationFrequencyId(1), L"30000", false},
      {L"GainHalfDb", 20, CompensationGainId(1), L"+6.0", false},
      {L"GainHalfDb", static_cast<DWORD>(-1), CompensationGainId(1), L"+6.0", false},
      {L"GainHalfDb", 7, CompensationGainId(1), L"+3.5", false},
      {L"Enabled", 2, CompensationEnabledId(1), nullptr, true},
      {L"Headroom", 0, CompensationHeadroomId(1), nullptr, false},
  };
  for (const Case& c : cases) {
    // Clears the value of the case before, so that each case meets a key with just one value in
    // it.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKeys[1]);
    SetDword(kKeys[1], c.name, c.value);
    ASSERT_NE(Open(), nullptr);
    const std::string label = qmv::platform::WideToUtf8(c.name) + " " + std::to_string(c.value);
    if (c.shown && c.control == CompensationFrequencyId(1)) {
      EXPECT_EQ(Frequency(1), c.shown) << label;
    } else if (c.shown) {
      EXPECT_EQ(ComboSelection(window, c.control), c.shown) << label;
    } else {
      EXPECT_EQ(IsChecked(window, c.control), c.checked) << label;
    }
  }
  // A text where a number belongs reads as the default.
  RegDeleteTreeW(HKEY_CURRENT_USER, kKeys[1]);
  SetText(kKeys[1], L"FrequencyHz", L"9000");
  // The text "0" would clear the box if it were converted to a number. The box stays ticked, which
  // shows that the type is checked and the default used.
  SetText(kKeys[1], L"Headroom", L"0");
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Frequency(1), L"18000");
  EXPECT_TRUE(IsChecked(window, CompensationHeadroomId(1)));
}

TEST_F(CompensationSettings, OnlyWholeFrequenciesFrom1000To24000AreAccepted) {
  struct Case {
    const wchar_t* text;
    int hz;  // 0: refused
  };
  // A leading sign or space is taken, but a space inside or after the digits is not, nor are
  // letters. Both limits are included. The twenty-digit number is too large for 64 bits and must
  // be refused, not wrapped into the range.
  const Case cases[] = {
      {L"1000", 1000}, {L"24000", 24000}, {L"+18000", 18000}, {L" 18000", 18000}, {L"999", 0},
      {L"24001", 0},   {L"", 0},          {L"18 000", 0},     {L"18000 ", 0},     {L"-1000", 0},
      {L"18k", 0},     {L"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    int hz = -1;
    EXPECT_EQ(ParseCentreFrequency(c.text, &hz), c.hz != 0) << qmv::platform::WideToUtf8(c.text);
    // The output is compared for accepted texts only; what a refused text leaves in `hz` is not
    // laid down here.
    if (c.hz) { EXPECT_EQ(hz, c.hz); }
  }
}

TEST_F(CompensationSettings, SaveWritesEveryRowAndReadsBack) {
  ASSERT_NE(Open(), nullptr);
  // Row 0 changes all four controls, row 2 only its gain and frequency, and row 1 nothing. The
  // untouched row shows that a save writes the defaults too.
  Click(window, CompensationEnabledId(0));
  TypeText(window, CompensationFrequencyId(0), L"12000");
  ChooseCombo(window, CompensationGainId(0), 12);
  Click(window, CompensationHeadroomId(0));
  ChooseCombo(window, CompensationGainId(2), 3);
  TypeText(window, CompensationFrequencyId(2), L"+1000");
  Click(window, kCompensationSave);
  EXPECT_EQ(LastBox(), L"Quor-Lossy\tSaved. Close and reopen the media file to apply preferences.\tok");

  struct Expected {
    int row;
    DWORD enabled, frequency, gain, headroom;
  };
  // Row 0 has gain entry 12, which is 6 dB, and its headroom box cleared from the default on. Row
  // 2 has entry 3, which is 1.5 dB, and "+1000" stored as the plain number 1000.
  const Expected expected[] = {{0, 1, 12000, 12, 0}, {1, 0, 18000, 0, 1}, {2, 0, 1000, 3, 1}};
  for (const Expected& e : expected) {
    DWORD value = 0xDEAD;
    EXPECT_TRUE(ReadDword(kKeys[e.row], L"Enabled", &value));
    EXPECT_EQ(value, e.enabled) << e.row;
    EXPECT_TRUE(ReadDword(kKeys[e.row], L"FrequencyHz", &value));
    EXPECT_EQ(value, e.frequency) << e.row;
    EXPECT_TRUE(ReadDword(kKeys[e.row], L"GainHalfDb", &value));
    EXPECT_EQ(value, e.gain) << e.row;
    EXPECT_TRUE(ReadDword(kKeys[e.row], L"Headroom", &value));
    EXPECT_EQ(value, e.headroom) << e.row;
  }

  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(IsChecked(window, CompensationEnabledId(0)));
  EXPECT_EQ(Frequency(0), L"12000");
  EXPECT_EQ(ComboSelection(window, CompensationGainId(0)), L"+6.0");
  EXPECT_FALSE(IsChecked(window, CompensationHeadroomId(0)));
  EXPECT_EQ(Frequency(2), L"1000");
}

// Checks that all rows are validated before the first one is written. Row 0 is valid and changed,
// so its missing Enabled value shows that the save had not begun when row 1 was refused.
TEST_F(CompensationSettings, ABadFrequencyInAnyRowBlocksTheWholeSave) {
  SetDword(kKeys[2], L"FrequencyHz", 500);
  ASSERT_NE(Open(), nullptr);
  Click(window, CompensationEnabledId(0));
  TypeText(window, CompensationFrequencyId(1), L"24001");
  Click(window, kCompensationSave);
  EXPECT_EQ(LastBox(),
            L"Quor-Lossy\tEnter a centre frequency from 1000 to 24000 Hz. Playback clamps it below Nyquist.\tok");
  EXPECT_FALSE(HasValue(kKeys[0], L"Enabled")) << "nothing is written, not even the rows before";
  // Row 1 is now at the upper limit and valid, which leaves row 2. Its 500 came from the registry
  // and was never typed, yet it is held to the same range.
  TypeText(window, CompensationFrequencyId(1), L"24000");
  Click(window, kCompensationSave);
  EXPECT_FALSE(HasValue(kKeys[0], L"Enabled")) << "the stored 500 of the last row still blocks";
  TypeText(window, CompensationFrequencyId(2), L"1000");
  Click(window, kCompensationSave);
  DWORD value = 0;
  EXPECT_TRUE(ReadDword(kKeys[0], L"Enabled", &value));
  EXPECT_EQ(value, 1u);
}

TEST_F(CompensationSettings, AFailedWriteStopsTheSaveAndKeepsTheRowsBefore) {
  // A volatile parent takes no lasting subkey: the MP3 key exists (and is
  // written), the AAC key cannot be made.
  for (const wchar_t* path : {L"Software\\Quor-Lossy\\Compensation", kKeys[0]}) {
    HKEY key = nullptr;
    // The parent is made first and then the MP3 key, both volatile. Windows refuses a lasting
    // subkey below a volatile key, so the save can open the existing MP3 key but fails when it has
    // to create the AAC key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ASSERT_NE(Open(), nullptr);
  Click(window, CompensationEnabledId(0));
  // The Opus row follows the failing AAC row, so its missing value shows that the save stops at
  // the first error and does not go on to the next row.
  Click(window, CompensationEnabledId(2));
  Click(window, kCompensationSave);
  EXPECT_EQ(LastBox(), L"Quor-Lossy\tCould not fully save preferences. Retry before reopening playback.\tok");
  DWORD value = 0;
  EXPECT_TRUE(ReadDword(kKeys[0], L"Enabled", &value));
  EXPECT_EQ(value, 1u) << "the row before the failure stays written";
  EXPECT_TRUE(ReadDword(kKeys[0], L"Headroom", &value));
  EXPECT_FALSE(HasValue(kKeys[2], L"Enabled")) << "the rows after it are not written";
}

TEST_F(CompensationSettings, TheFrequencyEditTakesOnlyDigitsWhenTyped) {
  ASSERT_NE(Open(), nullptr);
  HWND edit = GetDlgItem(window, CompensationFrequencyId(0));
  // The default 18000 already fills the five places, so the edit has to be emptied before typed
  // characters can enter.
  SetWindowTextW(edit, L"");
  // Of "1a6 -0x00" the digits 1, 6, 0, 0 and 0 remain, which gives 16000. The letters, the space
  // and the minus sign are dropped one by one as they arrive.
  for (wchar_t c : std::wstring(L"1a6 -0x00")) SendMessageW(edit, WM_CHAR, c, 0);
  EXPECT_EQ(Frequency(0), L"16000");
  SendMessageW(edit, WM_CHAR, L'7', 0);
  EXPECT_EQ(Frequency(0), L"16000") << "five characters at most";
}

TEST_F(CompensationSettings, CloseEndsWithoutAQuestion) {
  ASSERT_NE(Open(), nullptr);
  // Leaves an unsaved change, so that closing without a question is tested where there is
  // something to lose.
  Click(window, CompensationEnabledId(1));
  Click(window, kCompensationClose);
  EXPECT_FALSE(IsWindow(window));
  window = nullptr;
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_FALSE(HasValue(kKeys[1], L"Enabled"));
}

TEST(SettingsLook, CompensationWindow) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  HWND window = CreateCompensationWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
  ASSERT_NE(window, nullptr);
  RECT client{};
  GetClientRect(window, &client);
  // Sizes are laid out for 96 DPI and scaled: at 192 DPI the client area is 1164 by 820 pixels.
  EXPECT_EQ(client.right, MulDiv(582, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(410, dpi, 96)) << "the whole window, without a work-area limit";
  SaveLook(window, "lossy-compensation");
  DestroyWindow(window);
  Pump();
}

}  // namespace
