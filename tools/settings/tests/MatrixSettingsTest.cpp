// quor-matrix-settings driven as a user would: what the window shows for
// stored values, the endpoints it lists, and the values a save leaves for the
// matrix filters.
#include <gtest/gtest.h>

#include "common/RegistryContract.h"
#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"
#include "tools/settings/matrix/MatrixSettings.h"
#include "tools/settings/tests/SettingsTestSupport.h"

using namespace settingstest;
using namespace qmv::settings;
namespace key = qmv::contract::matrix;

namespace {

constexpr const wchar_t* kPath = L"Software\\Quor-Matrix";

// The order here fixes the entry numbers the tests choose: in the render list entry 1 is the
// speakers, 2 the receiver, 3 the nameless HDMI output and 4 the headphones. Entry 0 is the system
// default. The four differ in whether they take AC-3, at which rate, and whether they have a name,
// so each rule of the two lists has an endpoint that meets or misses it.
const char kEndpoints[] =
    "[endpoint]\nid = {0.0.0.00000000}.{speakers}\nname = Speakers\ndefault = 1\nexclusive = pcm16\nclock = fast\n"
    "[endpoint]\nid = {0.0.0.00000000}.{receiver}\nname = AV Receiver\nexclusive = pcm16 ac3spdif\n"
    "rates = 48000\nclock = fast\n"
    "[endpoint]\nid = {0.0.0.00000000}.{hdmi}\nexclusive = ac3spdif\nrates = 48000\nomit = name\nclock = fast\n"
    "[endpoint]\nid = {0.0.0.00000000}.{headphones}\nname = Headphones\nexclusive = pcm16 ac3spdif\n"
    "rates = 44100\nclock = fast\n";

// Keeps COM, the endpoint set and one window for each test. As the window reads its settings when
// it is created, tests store values first and then call Open.
class MatrixSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoints are reached through COM, which has to be initialised on this thread before a
    // window is created.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UseEndpoints(kEndpoints);
    AnswerMessageBoxes("messagebox -> yes");
  }
  void TearDown() override {
    // The window is destroyed and its messages are handled before COM is closed, so that nothing
    // it still holds outlives COM.
    if (window) DestroyWindow(window);
    Pump();
    CoUninitialize();
  }
  // Any earlier window is destroyed without the discard question, which belongs to closing by the
  // button. A test can therefore reopen with unsaved changes and see the stored values alone.
  HWND Open() {
    if (window) DestroyWindow(window);
    window = qmv::settings::CreateMatrixSettingsWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    Pump();
    return window;
  }
  std::wstring Status() const {
    WCHAR text[256] = {};
    GetDlgItemTextW(window, kMatrixStatus, text, 256);
    return text;
  }
  HWND window = nullptr;
};

TEST_F(MatrixSettings, WithNothingStoredTheWindowShowsTheDefaults) {
  ASSERT_NE(Open(), nullptr);
  WCHAR title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Quor-Matrix Settings");
  EXPECT_EQ(ComboSelection(window, kMatrixFormat), L"Stereo (passthrough)");
  EXPECT_EQ(ComboSelection(window, kMatrixRearGain), L"+3 dB");
  EXPECT_TRUE(IsChecked(window, kMatrixHeadroom));
  EXPECT_EQ(ComboSelection(window, kMatrixRenderList), L"System default playback device");
  EXPECT_EQ(ComboSelection(window, kMatrixDigitalList), L"Not selected (AC-3 output disabled)");
  EXPECT_EQ(ComboSelection(window, kMatrixBitrate), L"640 kbps (higher quality)");
  EXPECT_TRUE(IsChecked(window, kMatrixPcm));
  EXPECT_FALSE(IsChecked(window, kMatrixAc3));
  EXPECT_TRUE(IsChecked(window, kMatrixBitPerfect));
  EXPECT_FALSE(IsChecked(window, kMatrixSubwoofer));
  EXPECT_EQ(ComboSelection(window, kMatrixCrossover), L"120 Hz");
  EXPECT_EQ(ComboSelection(window, kMatrixTrim), L"+0 dB");
  EXPECT_TRUE(IsChecked(window, kMatrixHdcd));
  EXPECT_EQ(Status(), L"Output preference saved; player graph determines actual renderer.");
  // Entry i means i - 3 dB, so the seven entries run from -3 to +3. The default is the last one.
  EXPECT_EQ(ComboItems(window, kMatrixRearGain),
            (std::vector<std::wstring>{L"-3 dB", L"-2 dB", L"-1 dB", L"+0 dB", L"+1 dB", L"+2 dB", L"+3 dB"}));
  EXPECT_EQ(ComboItems(window, kMatrixTrim).front(), L"-12 dB");
  // Entry i means i - 12 dB: thirteen entries from -12 to 0, the last being the default.
  EXPECT_EQ(ComboItems(window, kMatrixTrim).size(), 13u);
  // PCM is the default output, so the controls that only matter to AC-3 are disabled and the
  // render list is enabled.
  EXPECT_FALSE(IsEnabled(window, kMatrixDigitalList));
  EXPECT_FALSE(IsEnabled(window, kMatrixBitrate));
  EXPECT_TRUE(IsEnabled(window, kMatrixRenderList));
}

TEST_F(MatrixSettings, ListsRenderEndpointsAndOnlyDigitalOnesThatTakeDolbyDigitalAt48k) {
  ASSERT_NE(Open(), nullptr);
  // The HDMI output takes no PCM in exclusive mode and is listed here all the same. Having no
  // name, it appears as "Audio output" in this list and as "Digital output" in the other.
  EXPECT_EQ(ComboItems(window, kMatrixRenderList),
            (std::vector<std::wstring>{L"System default playback device", L"Speakers", L"AV Receiver", L"Audio output",
                                       L"Headphones"}));
  // The speakers are left out because they do not take AC-3, the headphones because they take it
  // but run only at 44100 Hz. The receiver and the HDMI output meet both conditions.
  EXPECT_EQ(ComboItems(window, kMatrixDigitalList),
            (std::vector<std::wstring>{L"Not selected (AC-3 output disabled)", L"AV Receiver", L"Digital output"}));
}

TEST_F(MatrixSettings, StoredValuesAreShownAsTheProgramReadsThem) {
  // `text` selects which of `word` and `number` is stored, and with it the registry type. This
  // lets a case store a number where a text belongs.
  struct Case {
    const wchar_t* name;
    bool text;
    DWORD number;
    const wchar_t* word;
    int control;
    const wchar_t* shown;
  };
  // Mode words have several spellings and ignore case, but "ds" is none of them and falls back to
  // stereo, as does a Mode stored as a number. Gains and trims out of range take the default, not
  // the nearest limit: a rear gain of -4 shows +3 and a trim of -13 shows 0. A crossover of 90
  // moves up to 100, while a bitrate of 449 goes to the default 640 although 448 is closer.
  const Case cases[] = {
      {L"Mode", true, 0, L"PL2", kMatrixFormat, L"Dolby Pro Logic II"},
      {L"Mode", true, 0, L"prologic1", kMatrixFormat, L"Dolby Pro Logic"},
      {L"Mode", true, 0, L"Dolby-Surround", kMatrixFormat, L"Dolby Surround"},
      {L"Mode", true, 0, L"qs", kMatrixFormat, L"Quadraphonic QS / Quark"},
      {L"Mode", true, 0, L"ds", kMatrixFormat, L"Stereo (passthrough)"},
      {L"Mode", true, 0, L"stereo", kMatrixFormat, L"Stereo (passthrough)"},
      {L"Mode", false, 4, nullptr, kMatrixFormat, L"Stereo (passthrough)"},
      {L"RearGainDb", false, static_cast<DWORD>(-3), nullptr, kMatrixRearGain, L"-3 dB"},
      {L"RearGainDb", false, 7, nullptr, kMatrixRearGain, L"+3 dB"},
      {L"RearGainDb", false, static_cast<DWORD>(-4), nullptr, kMatrixRearGain, L"+3 dB"},
      {L"SubwooferTrimDb", false, 5, nullptr, kMatrixTrim, L"+0 dB"},
      {L"SubwooferTrimDb", false, static_cast<DWORD>(-13), nullptr, kMatrixTrim, L"+0 dB"},
      {L"SubwooferTrimDb", false, static_cast<DWORD>(-7), nullptr, kMatrixTrim, L"-7 dB"},
      {L"SubwooferCrossoverHz", false, 90, nullptr, kMatrixCrossover, L"100 Hz"},
      {L"SubwooferCrossoverHz", false, 80, nullptr, kMatrixCrossover, L"80 Hz"},
      {L"AC3BitrateKbps", false, 448, nullptr, kMatrixBitrate, L"448 kbps (compatibility)"},
      {L"AC3BitrateKbps", false, 449, nullptr, kMatrixBitrate, L"640 kbps (higher quality)"},
  };
  for (const Case& c : cases) {
    // Removes the value of the previous case, which would otherwise still be read beside the new
    // one.
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    if (c.text) {
      SetText(kPath, c.name, c.word);
    } else {
      SetDword(kPath, c.name, c.number);
    }
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ComboSelection(window, c.control), c.shown) << qmv::platform::WideToUtf8(c.name);
  }
}

TEST_F(MatrixSettings, SaveWritesEveryValueAndTheFiltersReadTheSameMeaning) {
  // An unknown word is shown as stereo passthrough. Saving without touching the list replaces it
  // with the word for that entry.
  SetText(kPath, L"Mode", L"xyz");
  ASSERT_NE(Open(), nullptr);
  Click(window, kMatrixSave);
  EXPECT_EQ(ReadText(kPath, L"Mode"), L"bypass") << "an unknown word is saved as bypass";

  // The numbers are list positions: format 4 is SQ, rear gain 1 is -2 dB, render device 2 is the
  // receiver, crossover 0 is 80 Hz and trim 3 is -9 dB.
  ChooseCombo(window, kMatrixFormat, 4);
  ChooseCombo(window, kMatrixRearGain, 1);
  // Each click reverses a default. Headroom, bit-perfect and HDCD go from on to off and the
  // subwoofer from off to on, so no saved value below can pass by being the default.
  Click(window, kMatrixHeadroom);
  ChooseCombo(window, kMatrixRenderList, 2);
  Click(window, kMatrixBitPerfect);
  Click(window, kMatrixSubwoofer);
  ChooseCombo(window, kMatrixCrossover, 0);
  ChooseCombo(window, kMatrixTrim, 3);
  Click(window, kMatrixHdcd);
  EXPECT_EQ(Status(), L"Unsaved changes");
  Click(window, kMatrixSave);
  EXPECT_EQ(Status(), L"Saved. Player graph determines actual renderer.");

  DWORD value = 0;
  EXPECT_EQ(ReadText(kPath, L"Mode"), L"sq");
  EXPECT_TRUE(ReadDword(kPath, L"RearGainDb", &value));
  // Negative decibels are stored in a DWORD as two's complement, so -2 is 0xFFFFFFFE. Readers have
  // to convert the value back to a signed number.
  EXPECT_EQ(value, static_cast<DWORD>(-2));
  EXPECT_TRUE(ReadDword(kPath, L"MusicOutputEnabled", &value));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(ReadText(kPath, L"WASAPIEndpointId"), L"{0.0.0.00000000}.{receiver}");
  // "Not selected" is written as an empty text, not left out.
  EXPECT_EQ(ReadText(kPath, L"AC3EndpointId"), L"");
  EXPECT_EQ(ReadText(kPath, L"OutputRenderer"), L"pcm");
  // The AC-3 bitrate is written as well although PCM is the chosen output; a save does not skip
  // the settings of the other output.
  for (auto [name, expected] :
       std::vector<std::pair<const wchar_t*, DWORD>>{{L"DefaultHeadroomEnabled", 0},
                                                     {L"BitPerfectPCM", 0},
                                                     {L"AC3BitrateKbps", 640},
                                                     {L"SubwooferEnabled", 1},
                                                     {L"SubwooferCrossoverHz", 80},
                                                     {L"SubwooferTrimDb", static_cast<DWORD>(-9)},
                                                     {L"HDCDEnabled", 0}}) {
    ASSERT_TRUE(ReadDword(kPath, name, &value)) << qmv::platform::WideToUtf8(name);
    EXPECT_EQ(value, expected) << qmv::platform::WideToUtf8(name);
  }

  // What the matrix sources and the transform make of it.
  const key::StreamSettings s = key::ReadStreamSettings();
  // Reading the key through the shared contract checks the value names, the types and the signs
  // together: the trim stored as an unsigned DWORD has to come back as -9.
  EXPECT_EQ(s.modeWord, L"sq");
  EXPECT_EQ(s.rearGainDb, -2);
  EXPECT_FALSE(s.headroom);
  EXPECT_TRUE(s.musicOutput);
  EXPECT_TRUE(s.subwoofer);
  EXPECT_EQ(s.crossoverHz, 80);
  EXPECT_EQ(s.subwooferTrimDb, -9);
  EXPECT_FALSE(s.hdcd);
  EXPECT_EQ(qmv::contract::ReadNumber(kPath, key::kBitPerfectPcm), 0);

  // The window shows the saved values again.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ComboSelection(window, kMatrixFormat), L"Quadraphonic SQ");
  EXPECT_EQ(ComboSelection(window, kMatrixRenderList), L"AV Receiver");
  EXPECT_EQ(ComboSelection(window, kMatrixTrim), L"-9 dB");
  EXPECT_FALSE(IsChecked(window, kMatrixBitPerfect));
}

TEST_F(MatrixSettings, TheAc3OutputSetsTheBitPerfectChoiceAside) {
  ASSERT_NE(Open(), nullptr);
  Click(window, kMatrixAc3);
  EXPECT_TRUE(IsChecked(window, kMatrixAc3));
  EXPECT_FALSE(IsChecked(window, kMatrixPcm));
  // The box is cleared for display only, while the choice behind it is kept. Code that saves has
  // to take the kept choice, since the box itself would give 0 here.
  EXPECT_FALSE(IsChecked(window, kMatrixBitPerfect));
  EXPECT_FALSE(IsEnabled(window, kMatrixBitPerfect));
  EXPECT_FALSE(IsEnabled(window, kMatrixRenderList));
  EXPECT_TRUE(IsEnabled(window, kMatrixDigitalList));
  // Entry 1 of the digital list is the receiver, and entry 0 of the bitrate list, chosen next, is
  // 448 kbps.
  ChooseCombo(window, kMatrixDigitalList, 1);
  ChooseCombo(window, kMatrixBitrate, 0);
  Click(window, kMatrixSave);
  EXPECT_EQ(ReadText(kPath, L"OutputRenderer"), L"ac3");
  EXPECT_EQ(ReadText(kPath, L"AC3EndpointId"), L"{0.0.0.00000000}.{receiver}");
  DWORD value = 0;
  EXPECT_TRUE(ReadDword(kPath, L"BitPerfectPCM", &value));
  EXPECT_EQ(value, 1u) << "the remembered choice, not the cleared box";
  EXPECT_TRUE(ReadDword(kPath, L"AC3BitrateKbps", &value));
  EXPECT_EQ(value, 448u);
  Click(window, kMatrixPcm);
  EXPECT_TRUE(IsChecked(window, kMatrixBitPerfect)) << "PCM shows the earlier choice again";

  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(IsChecked(window, kMatrixAc3)) << "OutputRenderer ac3 reads back";
}

TEST_F(MatrixSettings, AnUnpluggedAc3EndpointIsRetainedAndWrittenBack) {
  // Neither id is among the listed endpoints. The two lists treat this differently: the AC-3 list
  // adds an entry that keeps the id, the render list falls back to the system default.
  SetText(kPath, L"AC3EndpointId", L"{0.0.0.00000000}.{gone}");
  SetText(kPath, L"WASAPIEndpointId", L"{0.0.0.00000000}.{gone-too}");
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(ComboSelection(window, kMatrixDigitalList), L"Unavailable configured device (retain selection)");
  EXPECT_EQ(ComboSelection(window, kMatrixRenderList), L"System default playback device");
  // A refresh builds the lists again and must carry the retained id over, or the save below would
  // write an empty one.
  Click(window, kMatrixRefresh);
  EXPECT_EQ(ComboSelection(window, kMatrixDigitalList), L"Unavailable configured device (retain selection)");
  EXPECT_EQ(Status(), L"Playback endpoints refreshed. Restart playback after saving.");
  Click(window, kMatrixSave);
  EXPECT_EQ(ReadText(kPath, L"AC3EndpointId"), L"{0.0.0.00000000}.{gone}");
  EXPECT_EQ(ReadText(kPath, L"WASAPIEndpointId"), L"") << "a missing render endpoint is the default one";
}

TEST_F(MatrixSettings, ARefreshThatLosesTheRenderDeviceAsksBeforeClosing) {
  ASSERT_NE(Open(), nullptr);
  // Entry 4 is the headphones, the last endpoint in the text, which is why cutting the text before
  // their section removes just them. Saving first leaves no unsaved change behind.
  ChooseCombo(window, kMatrixRenderList, 4);
  Click(window, kMatrixSave);
  // The headphones go away.
  UseEndpoints(std::string(kEndpoints)
                   .substr(0, std::string(kEndpoints).find("[endpoint]\nid = {0.0.0.00000000}.{headphones}")));
  Click(window, kMatrixRefresh);
  // The fallback to the default counts as a change by itself. The stored id still names the
  // headphones, so closing now has to ask.
  EXPECT_EQ(ComboSelection(window, kMatrixRenderList), L"System default playback device");
  AnswerMessageBoxes("messagebox text=Discard* -> no");
  Click(window, kMatrixClose);
  EXPECT_TRUE(IsWindow(window)) << "No keeps the window";
  // This window reports a save in its status line and not in a box, so the discard question is the
  // first box recorded.
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0], L"Quor-Matrix Settings\tDiscard unsaved changes?\tno");
  AnswerMessageBoxes("messagebox text=Discard* -> yes");
  Click(window, kMatrixClose);
  EXPECT_FALSE(IsWindow(window));
  window = nullptr;
}

TEST_F(MatrixSettings, AWindowWithoutChangesClosesWithoutAsking) {
  ASSERT_NE(Open(), nullptr);
  Click(window, kMatrixClose);
  EXPECT_FALSE(IsWindow(window));
  window = nullptr;
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(MatrixSettings, ScrollsOnlyWhileTheScreenIsTooShort) {
  ASSERT_NE(Open(), nullptr);
  SCROLLINFO info{};
  // GetScrollInfo needs the structure's size, so it is set before the first use.
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  // The content (408) is shorter than the client area (410).
  EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL);
  // A shorter window scrolls: a wheel notch moves by 72 pixels, less than a
  // notch not at all.
  SetWindowPos(window, nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL);
  RECT before{}, after{};
  GetWindowRect(GetDlgItem(window, kMatrixSave), &before);
  // Half a wheel notch. The cast to WORD keeps the bits of the negative distance in the high half
  // of wParam.
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), 0);
  GetWindowRect(GetDlgItem(window, kMatrixSave), &after);
  EXPECT_EQ(after.top, before.top);
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  GetWindowRect(GetDlgItem(window, kMatrixSave), &after);
  // Scrolling down moves the controls up. At a window height of 300 more than 100 pixels of the
  // content are hidden, so the step of 72 is not cut short by the end.
  EXPECT_EQ(after.top, before.top - 72);
  ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &info));
  EXPECT_EQ(info.nPos, 72);
  SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
  RECT client{};
  GetClientRect(window, &client);
  GetScrollInfo(window, SB_VERT, &info);
  // The last position is the content height less the visible height. The client area is measured
  // because the window's 300 pixels include its frame.
  EXPECT_EQ(info.nPos, 408 - client.bottom) << "clamped to the content";
  SendMessageW(window, WM_VSCROLL, SB_TOP, 0);
  GetWindowRect(GetDlgItem(window, kMatrixSave), &after);
  EXPECT_EQ(after.top, before.top);
}

// The window as a user sees it, at the screen's DPI (the build runs this test
// once more on a 192-DPI screen), saved as PNG.
TEST(SettingsLook, MatrixSettingsWindow) {
  // This test does not use the fixture, so it prepares COM and the endpoints itself and cleans up
  // at the end in the same order as TearDown.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  UseEndpoints(kEndpoints);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  HWND window = qmv::settings::CreateMatrixSettingsWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
  ASSERT_NE(window, nullptr);
  RECT client{};
  GetClientRect(window, &client);
  // MulDiv scales the 96-DPI layout: at 192 DPI the client area is 1164 by 820 and the Save button
  // is 172 wide.
  EXPECT_EQ(client.right, MulDiv(582, dpi, 96));
  EXPECT_EQ(client.bottom, MulDiv(410, dpi, 96));
  RECT save{};
  GetWindowRect(GetDlgItem(window, kMatrixSave), &save);
  EXPECT_EQ(save.right - save.left, MulDiv(86, dpi, 96));
  SaveLook(window, "matrix-settings");
  DestroyWindow(window);
  Pump();
  CoUninitialize();
}

}  // namespace
