// quor-lossy-settings and quor-lossless-settings driven as a user would: the
// outputs they list, what they show for stored values, the saves they refuse,
// and the values a save leaves for the renderers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/RegistryContract.h"
#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"
#include "tools/settings/outputs/OutputList.h"
#include "tools/settings/renderer/RendererSettings.h"
#include "tools/settings/tests/SettingsTestSupport.h"

using namespace settingstest;
using namespace qmv::settings;
namespace rk = qmv::contract::renderer;

namespace {

// These ids must match the ids in the endpoint text below letter for letter, since the tests
// compare them with the values a save writes.
constexpr const wchar_t* kSpeakers = L"{0.0.0.00000000}.{speakers}";
constexpr const wchar_t* kUsbDac = L"{0.0.0.00000000}.{usb-dac}";
constexpr const wchar_t* kStudioDac = L"{0.0.0.00000000}.{studio-dac}";
constexpr const wchar_t* kTv = L"{0.0.0.00000000}.{tv}";
// The DSD output mode and the SACD area are stored under this key and not under the lossless
// renderer's own, so tests that need a clean start have to clear both.
constexpr const wchar_t* kDsdPath = L"Software\\Quor-DSD-DS";

// The speakers take nothing at 176.4 kHz; the USB DAC takes the DoP carrier
// in a 24-bit container, the studio DAC only in a 32-bit one, the TV neither.
const char kRendererEndpoints[] =
    "[endpoint]\nid = {0.0.0.00000000}.{speakers}\nname = Speakers\ndefault = 1\nexclusive = pcm16\nclock = fast\n"
    "[endpoint]\nid = {0.0.0.00000000}.{usb-dac}\nname = USB DAC\nexclusive = pcm16 pcm24\n"
    "rates = 44100 176400\nclock = fast\n"
    "[endpoint]\nid = {0.0.0.00000000}.{studio-dac}\nname = Studio DAC\nexclusive = pcm24in32\n"
    "rates = 176400\nclock = fast\n"
    "[endpoint]\nid = {0.0.0.00000000}.{tv}\nomit = name\nexclusive = pcm16 pcm24\nrates = 48000\nclock = fast\n";

// The class ids are repeated as constants below because a saved ASIO output is identified by its
// class id, not by its name.
const char kDrivers[] =
    "[driver]\nname = Quor ASIO\nclsid = {A1A1A1A1-0000-0000-0000-000000000001}\n"
    "[driver]\nname = Studio ASIO\nclsid = {B2B2B2B2-0000-0000-0000-000000000002}\n";
constexpr const wchar_t* kQuorAsio = L"{A1A1A1A1-0000-0000-0000-000000000001}";
constexpr const wchar_t* kStudioAsio = L"{B2B2B2B2-0000-0000-0000-000000000002}";

// The entries of both output lists, in order.
enum Entry { kDefault = 0, kSpeakersEntry, kUsbDacEntry, kStudioDacEntry, kTvEntry, kQuorAsioEntry, kStudioAsioEntry };

// One renderer with its registry key and window title, so that a test can run the same steps for
// both programs.
struct Program {
  RendererProgram program;
  const wchar_t* path;
  const wchar_t* title;
};
const Program kPrograms[] = {{RendererProgram::Lossy, L"Software\\Quor-Lossy", L"Quor-Lossy Settings"},
                             {RendererProgram::Lossless, L"Software\\Quor-Lossless", L"Quor-Lossless Settings"}};

std::string Name(const Program& p) { return qmv::platform::WideToUtf8(p.title); }

// Holds one settings window and the fake devices behind it. Tests write the registry first, then
// call Open, act on the controls and read back the registry or the recorded boxes.
class RendererSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before Open, since the WASAPI endpoints are enumerated through COM on this thread.
    // One test takes COM away on purpose and has to restore it for TearDown.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UseEndpoints(kRendererEndpoints);
    UseAsioDrivers(kDrivers);
    AnswerMessageBoxes("messagebox -> ok");
  }
  void TearDown() override {
    // The window has to be gone before COM is closed.
    Close();
    CoUninitialize();
  }
  // Closes the window before, so reopening shows what is stored and not what was left in the
  // controls. `programPath` decides the folder in which the compensation program is looked for.
  HWND Open(RendererProgram program, const wchar_t* programPath = nullptr) {
    Close();
    window = CreateRendererSettingsWindow(program, GetModuleHandleW(nullptr), SW_SHOWNORMAL, programPath);
    Pump();
    return window;
  }
  void Close() {
    if (window) DestroyWindow(window);
    // Cleared at once, so that calling Close again, as Open and TearDown do, is harmless.
    window = nullptr;
    Pump();
  }
  // The status text: the label whose text names the output.
  std::wstring Status() const {
    // The status label is not among the named control ids, so the children are searched by their
    // text. A new label that begins with "PCM" and comes earlier would be found in its place.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      WCHAR text[512] = {};
      GetWindowTextW(child, text, 512);
      const std::wstring s = text;
      // rfind with position 0 tests for a prefix. "PCM" covers the lossy text "PCM output." as
      // well as the lossless text "PCM:".
      if (s.rfind(L"PCM", 0) == 0 || s.rfind(L"DSD output", 0) == 0) return s;
    }
    return L"<none>";
  }
  std::wstring LastBox() const {
    const auto boxes = MessageBoxes();
    return boxes.empty() ? L"<none>" : boxes.back();
  }
  DWORD Number(const wchar_t* path, const wchar_t* name) const {
    // Starts from a number that no test expects, so a missing value is not taken for a stored 0.
    DWORD value = 0xDEAD;
    ReadDword(path, name, &value);
    return value;
  }
  HWND window = nullptr;
};

TEST_F(RendererSettings, ListsTheDefaultDeviceTheEndpointsAndTheAsioDrivers) {
  // Entry 0 names the current default endpoint, which also has an entry of its own with a mark.
  // The endpoints follow in their order, then the ASIO drivers; the positions are those of the
  // Entry constants.
  const std::vector<std::wstring> expected = {
      L"System default \u2014 44.1 kHz PCM (Speakers)",
      L"WASAPI: Speakers [System default]",
      L"WASAPI: USB DAC",
      L"WASAPI: Studio DAC",
      L"WASAPI: Unnamed device",
      L"ASIO: Quor ASIO",
      L"ASIO: Studio ASIO"};
  for (const Program& p : kPrograms) {
    ASSERT_NE(Open(p.program), nullptr) << Name(p);
    WCHAR title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, p.title);
    EXPECT_EQ(ComboItems(window, kStereoDevice), expected) << Name(p);
    EXPECT_EQ(ComboItems(window, kMultichannelDevice), expected) << Name(p);
  }
}

TEST_F(RendererSettings, WithoutADefaultEndpointTheFirstEntrySaysUnavailable) {
  // The default endpoint is unplugged; another one is active.
  UseEndpoints(
      "[endpoint]\nid = {0.0.0.00000000}.{speakers}\nname = Speakers\ndefault = 1\nstate = unplugged\n"
      "[endpoint]\nid = {0.0.0.00000000}.{usb-dac}\nname = USB DAC\nclock = fast\n");
  // The unplugged speakers disappear from the list altogether. The USB DAC does not take their
  // place as the default, even though it is the only active endpoint.
  ASSERT_NE(Open(RendererProgram::Lossy), nullptr);
  EXPECT_EQ(ComboItems(window, kStereoDevice),
            (std::vector<std::wstring>{L"System default \u2014 44.1 kHz PCM (unavailable)", L"WASAPI: USB DAC",
                                       L"ASIO: Quor ASIO", L"ASIO: Studio ASIO"}));
}

TEST_F(RendererSettings, WithNothingStoredTheWindowShowsTheDefaults) {
  for (const Program& p : kPrograms) {
    ASSERT_NE(Open(p.program), nullptr) << Name(p);
    EXPECT_EQ(ComboSelection(window, kStereoDevice), L"System default \u2014 44.1 kHz PCM (Speakers)") << Name(p);
    EXPECT_EQ(ComboSelection(window, kMultichannelDevice), L"System default \u2014 44.1 kHz PCM (Speakers)");
    WCHAR text[64] = {};
    GetDlgItemTextW(window, kStereoChannels, text, 64);
    EXPECT_STREQ(text, L"0,1");
    GetDlgItemTextW(window, kMultichannelChannels, text, 64);
    EXPECT_STREQ(text, L"0,1,2,3,4,5");
    EXPECT_FALSE(IsEnabled(window, kStereoChannels)) << "the channel map is for ASIO only";
    // Bit-perfect output needs an explicitly chosen device, so the box is disabled for the default
    // entry.
    EXPECT_FALSE(IsEnabled(window, kStereoBitPerfect)) << "the default device keeps the player's volume";
    EXPECT_FALSE(IsChecked(window, kStereoBitPerfect));
    EXPECT_TRUE(IsChecked(window, kAutoRouting));
    EXPECT_FALSE(IsChecked(window, kStrictSpeakerLayout));
    // The DSD, SACD, HDCD and DoP controls are checked for the lossless program only. The lossy
    // one has a shorter status text as well.
    if (p.program == RendererProgram::Lossy) {
      EXPECT_EQ(Status(), L"PCM output. Close and reopen playback after saving settings.");
    } else {
      EXPECT_EQ(ComboSelection(window, kDsdMode), L"Decode to PCM");
      EXPECT_EQ(ComboSelection(window, kSacdArea), L"Prefer stereo");
      EXPECT_TRUE(IsEnabled(window, kSacdArea));
      EXPECT_FALSE(IsEnabled(window, kDopConfirmed));
      EXPECT_FALSE(IsChecked(window, kDecodeHdcd));
      EXPECT_EQ(Status(),
                L"PCM: player volume and mute enabled unless bypassed.\r\n"
                L"Stereo: system default at 44.1 kHz PCM with player volume enabled.");
    }
  }
}

TEST_F(RendererSettings, SaveWritesBothOutputsAndTheRendererReadsTheSameOutputs) {
  for (const Program& p : kPrograms) {
    RegDeleteTreeW(HKEY_CURRENT_USER, p.path);
    ASSERT_NE(Open(p.program), nullptr) << Name(p);
    // The stereo group gets an ASIO output and the multichannel group a WASAPI one, so a single
    // save covers both kinds of output and what each leaves out.
    ChooseCombo(window, kStereoDevice, kStudioAsioEntry);
    EXPECT_TRUE(IsEnabled(window, kStereoChannels));
    // The reversed order is a valid map and differs from the default "0,1", so the stored text
    // must come from the edit.
    TypeText(window, kStereoChannels, L"1,0");
    Click(window, kStereoBitPerfect);
    ChooseCombo(window, kMultichannelDevice, kUsbDacEntry);
    EXPECT_TRUE(IsEnabled(window, kMultichannelBitPerfect));
    EXPECT_FALSE(IsEnabled(window, kMultichannelChannels));
    Click(window, kMultichannelBitPerfect);
    // Routing is on by default and the strict layout off. Both are reversed here, so the defaults
    // cannot pass for saved values.
    Click(window, kAutoRouting);
    Click(window, kStrictSpeakerLayout);
    Click(window, kRendererSave);
    EXPECT_EQ(LastBox(), std::wstring(p.title) +
                             L"\tSettings saved for x86 and x64. Restart the player or close and reopen the file to "
                             L"apply them.\tok");

    // Backend 1 is ASIO and 0 is WASAPI. The number decides which of the two identifying values,
    // driver or device id, is written beside it.
    EXPECT_EQ(Number(p.path, L"StereoBackend"), 1u) << Name(p);
    EXPECT_EQ(ReadText(p.path, L"StereoAsioDriver"), kStudioAsio);
    EXPECT_EQ(ReadText(p.path, L"StereoAsioChannels"), L"1,0");
    EXPECT_FALSE(HasValue(p.path, L"StereoDeviceId")) << "no endpoint id for an ASIO output";
    EXPECT_EQ(Number(p.path, L"StereoBitPerfect"), 1u);
    EXPECT_EQ(Number(p.path, L"MultichannelBackend"), 0u);
    EXPECT_EQ(ReadText(p.path, L"MultichannelDeviceId"), kUsbDac);
    EXPECT_FALSE(HasValue(p.path, L"MultichannelAsioChannels")) << "no channel map for a WASAPI output";
    EXPECT_FALSE(HasValue(p.path, L"MultichannelAsioDriver"));
    EXPECT_EQ(Number(p.path, L"MultichannelBitPerfect"), 1u);
    EXPECT_EQ(Number(p.path, L"AutoRouting"), 0u);
    EXPECT_EQ(Number(p.path, L"StrictSpeakerLayout"), 1u);
    // Both programs write this 0 and the DecodeHDCD one below, including the lossy program, which
    // has no DSD mode or HDCD choice of its own.
    EXPECT_EQ(Number(p.path, L"StereoAsioNativeDsd"), 0u);
    EXPECT_EQ(Number(p.path, L"DecodeHDCD"), 0u);

    // The renderer's own reading of the same key.
    EXPECT_EQ(rk::ReadBackend(p.path, rk::SetFor(2)), std::optional<DWORD>(1));
    // SetFor picks the group of value names by channel count: 2 gives the stereo names and 6 the
    // multichannel ones. This ties the names the window writes to those the renderer looks up.
    EXPECT_EQ(qmv::contract::ReadText(p.path, rk::SetFor(2).asioDriver), std::optional<std::wstring>(kStudioAsio));
    EXPECT_TRUE(qmv::contract::asio::IsInstalledDriver(kStudioAsio));
    EXPECT_EQ(rk::ReadBackend(p.path, rk::SetFor(6)), std::optional<DWORD>(0));
    std::wstring id;
    EXPECT_EQ(rk::ReadDeviceId(p.path, rk::SetFor(6), &id), ERROR_SUCCESS);
    EXPECT_EQ(id, kUsbDac);
    EXPECT_EQ(qmv::contract::ReadNumber(p.path, rk::SetFor(6).bitPerfect), 1);
    EXPECT_TRUE(rk::ReadStrictSpeakerLayout(p.path));

    // The window shows the saved values again.
    ASSERT_NE(Open(p.program), nullptr);
    EXPECT_EQ(ComboSelection(window, kStereoDevice), L"ASIO: Studio ASIO") << Name(p);
    EXPECT_EQ(ComboSelection(window, kMultichannelDevice), L"WASAPI: USB DAC");
    WCHAR text[64] = {};
    GetDlgItemTextW(window, kStereoChannels, text, 64);
    EXPECT_STREQ(text, L"1,0");
    EXPECT_TRUE(IsChecked(window, kStereoBitPerfect));
    EXPECT_FALSE(IsChecked(window, kAutoRouting));
    EXPECT_TRUE(IsChecked(window, kStrictSpeakerLayout));
  }
}

TEST_F(RendererSettings, TheDefaultDevicesBitPerfectBoxIsDisabledButItsStateIsSaved) {
  const Program& p = kPrograms[0];
  // Stored while no explicit output is chosen. The box is then ticked but disabled, and a save
  // must write the 1 back and not reset it because the box cannot be used.
  SetDword(p.path, L"StereoBitPerfect", 1);
  ASSERT_NE(Open(p.program), nullptr);
  EXPECT_TRUE(IsChecked(window, kStereoBitPerfect));
  EXPECT_FALSE(IsEnabled(window, kStereoBitPerfect));
  Click(window, kRendererSave);
  EXPECT_EQ(Number(p.path, L"StereoBitPerfect"), 1u);
  EXPECT_EQ(ReadText(p.path, L"StereoDeviceId"), L"") << "the system default device is the empty id";
}

// Stored values of the wrong type or out of range read as the defaults.
TEST_F(RendererSettings, UnreadableValuesShowTheDefaults) {
  for (const Program& p : kPrograms) {
    RegDeleteTreeW(HKEY_CURRENT_USER, p.path);
    SetText(p.path, L"StereoBackend", L"1");  // a text where a number belongs
    // A valid, installed driver: if the text "1" above were taken as backend 1, this driver would
    // be selected and not the system default.
    SetText(p.path, L"StereoAsioDriver", kQuorAsio);
    // The two switches read numbers differently. Bit-perfect is on only for exactly 1, so 2 is
    // off, while the strict speaker layout is on for a non-zero value such as 7.
    SetDword(p.path, L"StereoBitPerfect", 2);
    SetText(p.path, L"AutoRouting", L"0");
    SetDword(p.path, L"StrictSpeakerLayout", 7);
    // The reverse mistake, a number where the channel map's text belongs, which also gives the
    // default map.
    SetDword(p.path, L"MultichannelAsioChannels", 5);
    ASSERT_NE(Open(p.program), nullptr) << Name(p);
    EXPECT_EQ(ComboSelection(window, kStereoDevice), L"System default \u2014 44.1 kHz PCM (Speakers)") << Name(p);
    EXPECT_FALSE(IsChecked(window, kStereoBitPerfect)) << "only exactly 1 is on";
    EXPECT_TRUE(IsChecked(window, kAutoRouting));
    EXPECT_TRUE(IsChecked(window, kStrictSpeakerLayout)) << "non-zero is on";
    WCHAR text[64] = {};
    GetDlgItemTextW(window, kMultichannelChannels, text, 64);
    EXPECT_STREQ(text, L"0,1,2,3,4,5");
  }
}

TEST_F(RendererSettings, ASavedOutputThatIsGoneIsKeptButCannotBeSaved) {
  // `value` is the name that goes with the backend: the driver for backend 1 and the device id for
  // backend 0. Each case uses the other program, so both windows and both backends are covered.
  struct Case {
    RendererProgram program;
    const wchar_t* path;
    DWORD backend;
    const wchar_t* value;
    const wchar_t* id;
  };
  const Case cases[] = {
      {RendererProgram::Lossy, L"Software\\Quor-Lossy", 1, L"StereoAsioDriver", L"{C3C3C3C3-0000-0000-0000-00000000000C}"},
      {RendererProgram::Lossless, L"Software\\Quor-Lossless", 0, L"StereoDeviceId", L"{0.0.0.00000000}.{unplugged}"},
  };
  for (const Case& c : cases) {
    SetDword(c.path, L"StereoBackend", c.backend);
    SetText(c.path, c.value, c.id);
    ASSERT_NE(Open(c.program), nullptr);
    // The missing output gets an entry of its own that shows the raw id, since no name can be
    // found for it.
    EXPECT_EQ(ComboSelection(window, kStereoDevice), std::wstring(L"Unavailable saved output: ") + c.id);
    Click(window, kRefreshDevices);
    EXPECT_EQ(ComboSelection(window, kStereoDevice), std::wstring(L"Unavailable saved output: ") + c.id)
        << "a refresh keeps the choice";
    Click(window, kRendererSave);
    // Only the text is searched for, because the title in front of it differs between the two
    // programs.
    EXPECT_NE(LastBox().find(L"\tA saved output is unavailable. Refresh devices or choose another output.\t"),
              std::wstring::npos);
    // AutoRouting has nothing to do with the missing output. Its absence shows that the outputs
    // are checked before the first value is written.
    EXPECT_FALSE(HasValue(c.path, L"AutoRouting")) << "nothing is written";
  }
}

TEST_F(RendererSettings, AFailedEnumerationIsReportedAndKeepsTheSavedChoices) {
  const Program& p = kPrograms[1];
  // One WASAPI and one ASIO choice are stored, to show that the failure affects the first and
  // leaves the second working.
  SetDword(p.path, L"StereoBackend", 0);
  SetText(p.path, L"StereoDeviceId", kUsbDac);
  SetDword(p.path, L"MultichannelBackend", 1);
  SetText(p.path, L"MultichannelAsioDriver", kQuorAsio);
  // Without COM on this thread the endpoints cannot be enumerated.
  CoUninitialize();
  // A failed enumeration does not keep the window from opening.
  ASSERT_NE(Open(p.program), nullptr);
  EXPECT_EQ(LastBox(),
            L"Quor-Lossless Settings\tCould not enumerate WASAPI devices. Saved outputs have been retained.\tok");
  // The ASIO drivers are still listed, as their enumeration does not fail here. The saved endpoint
  // is added at the end as unavailable, so the choice survives although no endpoint could be read.
  EXPECT_EQ(ComboItems(window, kStereoDevice),
            (std::vector<std::wstring>{L"System default \u2014 44.1 kHz PCM (unavailable)", L"ASIO: Quor ASIO",
                                       L"ASIO: Studio ASIO", std::wstring(L"Unavailable saved output: ") + kUsbDac}));
  EXPECT_EQ(ComboSelection(window, kStereoDevice), std::wstring(L"Unavailable saved output: ") + kUsbDac);
  EXPECT_EQ(ComboSelection(window, kMultichannelDevice), L"ASIO: Quor ASIO");
  // The window made without COM is closed before COM returns. The new initialisation then balances
  // the CoUninitialize in TearDown.
  Close();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

TEST_F(RendererSettings, OfTwoDriversWithOneClassIdTheLaterIsChosen) {
  UseAsioDrivers(
      "[driver]\nname = First ASIO\nclsid = {D4D4D4D4-0000-0000-0000-000000000004}\n"
      "[driver]\nname = Second ASIO\nclsid = {D4D4D4D4-0000-0000-0000-000000000004}\n");
  // The expected name is taken from the listing itself, so the test depends on the order in which
  // the drivers are found and not on the order of the text above.
  const std::vector<qmv::contract::asio::Driver> drivers = qmv::contract::asio::ListDrivers();
  ASSERT_EQ(drivers.size(), 2u);
  SetDword(L"Software\\Quor-Lossy", L"StereoBackend", 1);
  SetText(L"Software\\Quor-Lossy", L"StereoAsioDriver", L"{D4D4D4D4-0000-0000-0000-000000000004}");
  ASSERT_NE(Open(RendererProgram::Lossy), nullptr);
  // The window looks through the drivers by class id and lets a later match replace an earlier
  // one. The names are the only way to tell the two apart.
  EXPECT_EQ(ComboSelection(window, kStereoDevice), L"ASIO: " + drivers.back().name);
}

TEST_F(RendererSettings, ChannelMapsNeedDistinctZeroBasedChannels) {
  struct Case {
    const wchar_t* text;
    bool stereo;
    bool valid;
  };
  // A map is plain decimal numbers with single commas between them: no spaces, signs, empty parts
  // or other separators. Stereo takes exactly two channels, multichannel 3 to 8, and none may
  // repeat. 2147483647 is the largest channel number; one more does not fit a signed 32-bit number
  // and is refused.
  const Case cases[] = {
      {L"1,0", true, true},         {L"0,1", true, true},           {L"0,0", true, false},
      {L"0, 1", true, false},       {L"0,1,", true, false},         {L"0,1,2", true, false},
      {L"", true, false},           {L"+0,1", true, false},         {L"0,,1", true, false},
      {L"2147483647,0", true, true}, {L"2147483648,0", true, false}, {L"0,1", false, false},
      {L"0,1,2", false, true},      {L"7,6,5,4,3,2,1,0", false, true}, {L"0,1,2,3,4,5,6,7,8", false, false},
      {L"0,1,2,1", false, false},   {L"0;1;2", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseChannelMap(c.text, c.stereo), c.valid)
        << qmv::platform::WideToUtf8(c.text) << (c.stereo ? " stereo" : " multichannel");
  }

  // In the window: a bad map blocks the save with the group's own message.
  struct WindowCase {
    int list;
    int edit;
    const wchar_t* map;
    const wchar_t* message;
  };
  const WindowCase windowCases[] = {
      {kStereoDevice, kStereoChannels, L"0,0",
       L"Stereo ASIO map needs two distinct zero-based channels, for example 0,1."},
      {kMultichannelDevice, kMultichannelChannels, L"0,1",
       L"Multichannel ASIO map needs 3 to 8 distinct zero-based channels, for example 0,1,2,3,4,5."},
  };
  for (const WindowCase& c : windowCases) {
    ASSERT_NE(Open(RendererProgram::Lossy), nullptr);
    // The map counts only for an ASIO output, so one has to be chosen before the map can block the
    // save.
    ChooseCombo(window, c.list, kQuorAsioEntry);
    TypeText(window, c.edit, c.map);
    Click(window, kRendererSave);
    EXPECT_EQ(LastBox(), std::wstring(L"Quor-Lossy Settings\t") + c.message + L"\tok");
    EXPECT_FALSE(HasValue(L"Software\\Quor-Lossy", L"StereoBackend")) << "nothing is written";
  }
  // The map of a WASAPI output is neither checked nor written.
  ASSERT_NE(Open(RendererProgram::Lossy), nullptr);
  // With a WASAPI output the text is ignored, so even "nonsense" does not stop the save.
  ChooseCombo(window, kStereoDevice, kUsbDacEntry);
  TypeText(window, kStereoChannels, L"nonsense");
  Click(window, kRendererSave);
  EXPECT_EQ(ReadText(L"Software\\Quor-Lossy", L"StereoDeviceId"), kUsbDac);
  EXPECT_FALSE(HasValue(L"Software\\Quor-Lossy", L"StereoAsioChannels"));
}

TEST_F(RendererSettings, StoredDsdValuesChooseTheDsdMode) {
  struct Case {
    DWORD stereoBackend;  // 9: not stored
    DWORD nativeDsd;
    DWORD defaultOutputMode;
    const wchar_t* shown;
  };
  // Native DSD needs backend 1 and a flag of exactly 1, and it then wins over a stored DoP mode.
  // With backend 0 the flag is ignored and mode 1 shows DoP. Without a stored backend the flag
  // alone is not enough, and a mode of 2 or a flag of 2 counts as PCM.
  const Case cases[] = {
      {1, 1, 1, L"Native DSD \u2014 manufacturer ASIO stereo driver"},
      {0, 1, 1, L"DoP \u2014 confirmed WASAPI stereo DAC"},
      {9, 1, 0, L"Decode to PCM"},
      {0, 0, 2, L"Decode to PCM"},
      {1, 2, 0, L"Decode to PCM"},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Lossless");
    // The 9 is never written; it leaves the value out, which is different from storing 0.
    if (c.stereoBackend != 9) SetDword(L"Software\\Quor-Lossless", L"StereoBackend", c.stereoBackend);
    SetText(L"Software\\Quor-Lossless", L"StereoAsioDriver", kQuorAsio);
    SetDword(L"Software\\Quor-Lossless", L"StereoAsioNativeDsd", c.nativeDsd);
    SetDword(kDsdPath, L"DefaultOutputMode", c.defaultOutputMode);
    ASSERT_NE(Open(RendererProgram::Lossless), nullptr);
    EXPECT_EQ(ComboSelection(window, kDsdMode), c.shown)
        << c.stereoBackend << " " << c.nativeDsd << " " << c.defaultOutputMode;
  }
}

TEST_F(RendererSettings, DsdModesAreSavedOnlyForAnOutputThatCanCarryThem) {
  constexpr const wchar_t* kDopRefused =
      L"DoP needs an explicitly selected WASAPI stereo DAC and confirmation that it supports DoP.";
  constexpr const wchar_t* kCarrierRefused =
      L"The selected DAC does not currently accept the required exclusive DoP carrier format. Refresh devices or "
      L"select PCM.";
  constexpr const wchar_t* kNativeRefused = L"Native DSD needs an explicitly selected manufacturer ASIO stereo driver.";
  // Modes are positions in the DSD list: 0 is PCM, 1 is DoP and 2 is native DSD. `confirm` says
  // whether the box is ticked, and the last two fields say which controls the choice enables.
  struct Case {
    int stereo;
    int mode;
    bool confirm;
    const wchar_t* refused;  // null: saved
    bool confirmEnabled;
    bool sacdEnabled;
  };
  // DoP needs a chosen WASAPI endpoint, the tick, and a device that takes the carrier at 176.4
  // kHz. The TV and the speakers have the tick but not the rate. The USB DAC passes with a 24-bit
  // container and the studio DAC with a 32-bit one. Native DSD needs an ASIO driver, so the USB
  // DAC is refused there. Plain PCM needs none of this.
  const Case cases[] = {
      {kDefault, 1, false, kDopRefused, false, false},
      {kUsbDacEntry, 1, false, kDopRefused, true, false},
      {kTvEntry, 1, true, kCarrierRefused, true, false},
      {kSpeakersEntry, 1, true, kCarrierRefused, true, false},
      {kUsbDacEntry, 1, true, nullptr, true, false},
      {kStudioDacEntry, 1, true, nullptr, true, false},
      {kUsbDacEntry, 2, false, kNativeRefused, false, true},
      {kQuorAsioEntry, 1, false, kDopRefused, false, false},
      {kQuorAsioEntry, 2, false, nullptr, false, true},
      {kUsbDacEntry, 0, false, nullptr, false, true},
  };
  const wchar_t* kPath = L"Software\\Quor-Lossless";
  for (const Case& c : cases) {
    // This also removes the DoPDevices key below it, so no confirmation from an earlier case can
    // tick the box.
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    RegDeleteTreeW(HKEY_CURRENT_USER, kDsdPath);
    ASSERT_NE(Open(RendererProgram::Lossless), nullptr);
    const std::string label = std::to_string(c.stereo) + " mode " + std::to_string(c.mode);
    // The area is moved off its default first. Choosing DoP afterwards has to set it back to
    // "Prefer stereo" and disable it, which would not be visible if it had stayed at the default.
    ChooseCombo(window, kSacdArea, 1);
    ChooseCombo(window, kStereoDevice, c.stereo);
    ChooseCombo(window, kDsdMode, c.mode);
    EXPECT_EQ(IsEnabled(window, kDopConfirmed), c.confirmEnabled) << label;
    EXPECT_EQ(IsEnabled(window, kSacdArea), c.sacdEnabled) << label;
    if (c.mode == 1) { EXPECT_EQ(ComboSelection(window, kSacdArea), L"Prefer stereo") << label; }
    // Ticked last, because the box belongs to the chosen endpoint and is only enabled once a
    // WASAPI device and the DoP mode are selected.
    if (c.confirm) Click(window, kDopConfirmed);
    Click(window, kRendererSave);
    if (c.refused) {
      EXPECT_EQ(LastBox(), std::wstring(L"Quor-Lossless Settings\t") + c.refused + L"\tok") << label;
      EXPECT_FALSE(HasValue(kPath, L"StereoBackend")) << label << ": nothing is written";
      EXPECT_FALSE(HasValue(kDsdPath, L"DefaultOutputMode")) << label;
      // A refused save has written nothing, so the checks of stored values below do not apply.
      continue;
    }
    EXPECT_NE(LastBox().find(L"Settings saved for x86 and x64."), std::wstring::npos) << label;
    EXPECT_EQ(Number(kPath, L"StereoAsioNativeDsd"), c.mode == 2 ? 1u : 0u) << label;
    EXPECT_EQ(Number(kDsdPath, L"DefaultOutputMode"), c.mode == 1 ? 1u : 0u) << label;
    // With DoP the stored area is 0 although entry 1 was chosen earlier; in the other modes the
    // chosen 1 is kept.
    EXPECT_EQ(Number(kDsdPath, L"PreferredSacdArea"), c.mode == 1 ? 0u : 1u) << label;
    // Builds the same list as the window, so the case's list position gives the endpoint id. at()
    // stops the test with an exception if the list is shorter than expected.
    const OutputEntry e = [&] {
      std::wstring status;
      return ListOutputEntries(&status).at(static_cast<std::size_t>(c.stereo));
    }();
    if (e.backend == 0) {
      // The renderer's check before it sends DoP.
      EXPECT_EQ(rk::ReadDopConfirmed(kPath, e.id), c.confirm) << label;
      // The endpoint id is the name of the value. A WASAPI output gets an entry even when the box
      // is not ticked, with 0, as in the PCM case.
      EXPECT_EQ(Number(L"Software\\Quor-Lossless\\DoPDevices", e.id.c_str()), c.confirm ? 1u : 0u) << label;
    } else {
      // Started as null so that the key is closed only if it was opened after all.
      HKEY dop = nullptr;
      EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quor-Lossless\\DoPDevices", 0, KEY_READ, &dop),
                ERROR_SUCCESS)
          << label << ": no confirmation is written for an ASIO output";
      if (dop) RegCloseKey(dop);
    }
  }
}

TEST_F(RendererSettings, TheDopConfirmationFollowsTheStereoEndpoint) {
  const wchar_t* kDop = L"Software\\Quor-Lossless\\DoPDevices";
  // The confirmations are stored per endpoint, here one yes and one no. Switching between the two
  // has to load each one's own state and not keep the box as it was.
  SetDword(kDop, kUsbDac, 1);
  SetDword(kDop, kStudioDac, 0);
  SetDword(kDsdPath, L"DefaultOutputMode", 1);
  SetDword(L"Software\\Quor-Lossless", L"StereoBackend", 0);
  SetText(L"Software\\Quor-Lossless", L"StereoDeviceId", kUsbDac);
  ASSERT_NE(Open(RendererProgram::Lossless), nullptr);
  EXPECT_TRUE(IsChecked(window, kDopConfirmed));
  ChooseCombo(window, kStereoDevice, kStudioDacEntry);
  EXPECT_FALSE(IsChecked(window, kDopConfirmed));
  ChooseCombo(window, kStereoDevice, kUsbDacEntry);
  EXPECT_TRUE(IsChecked(window, kDopConfirmed));
  // An unsaved tick survives a refresh that keeps the endpoint.
  ChooseCombo(window, kStereoDevice, kStudioDacEntry);
  Click(window, kDopConfirmed);
  // A refresh selects the same endpoint again. Reading its confirmation anew at that point would
  // bring back the stored 0 and lose the tick.
  Click(window, kRefreshDevices);
  EXPECT_TRUE(IsChecked(window, kDopConfirmed));
  Click(window, kRendererSave);
  // The save changes the value of the selected endpoint only, from 0 to 1 here, and leaves the USB
  // DAC's value as it was.
  EXPECT_EQ(Number(kDop, kStudioDac), 1u);
  EXPECT_EQ(Number(kDop, kUsbDac), 1u) << "other endpoints keep theirs";
}

TEST_F(RendererSettings, TheStatusTextNamesTheDefaultDeviceWhateverTheBitPerfectBoxShows) {
  struct Case {
    int stereo;
    bool bitPerfect;
    int mode;
    const wchar_t* status;
  };
  // The default device keeps the player's volume even with the stored box ticked, while an
  // explicit device with the same setting bypasses it. The third case shows that the text follows
  // the chosen mode at once, before a save has checked whether the output can carry it.
  const Case cases[] = {
      {kDefault, true, 0,
       L"PCM: player volume and mute enabled unless bypassed.\r\nStereo: system default at 44.1 kHz PCM with "
       L"player volume enabled."},
      {kUsbDacEntry, true, 0,
       L"PCM: player volume and mute enabled unless bypassed.\r\nSelected stereo PCM: software volume, balance and "
       L"mute bypassed."},
      {kUsbDacEntry, false, 2, L"DSD output: no player volume/mute. Use DAC/amplifier volume."},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Lossless");
    // Stored before Open and not clicked, because the box is disabled while the default device is
    // selected.
    if (c.bitPerfect) SetDword(L"Software\\Quor-Lossless", L"StereoBitPerfect", 1);
    ASSERT_NE(Open(RendererProgram::Lossless), nullptr);
    ChooseCombo(window, kStereoDevice, c.stereo);
    ChooseCombo(window, kDsdMode, c.mode);
    EXPECT_EQ(Status(), c.status);
  }
}

TEST_F(RendererSettings, AFailedWriteNamesTheWindowsErrorAndKeepsWhatWasWritten) {
  // An endpoint id longer than a value name may be: its confirmation cannot
  // be stored, after everything before it was.
  const std::string longId = "{0.0.0.00000000}.{" + std::string(16400, 'x') + "}";
  UseEndpoints("[endpoint]\nid = " + longId + "\nname = Long DAC\nexclusive = pcm24\nrates = 176400\nclock = fast\n");
  ASSERT_NE(Open(RendererProgram::Lossless), nullptr);
  // Entry 1 is the only endpoint. It takes 24-bit samples at 176400 Hz, so the DoP checks pass and
  // the save gets as far as writing.
  ChooseCombo(window, kStereoDevice, 1);
  ChooseCombo(window, kDsdMode, 1);
  Click(window, kDopConfirmed);
  Click(window, kRendererSave);
  EXPECT_EQ(LastBox(),
            L"Quor-Lossless Settings\tSettings could not be fully saved (Windows error 87). Some values may have "
            L"changed. Retry before reopening playback.\tok");
  DWORD bytes = 0;
  // Without a buffer the call reports only the size of the data, which is enough to show that the
  // long id was stored in full.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Quor-Lossless", L"StereoDeviceId", RRF_RT_REG_SZ, nullptr,
                         nullptr, &bytes),
            ERROR_SUCCESS);
  // The size counts the terminating null, so 16420 characters are expected.
  EXPECT_EQ(bytes, (longId.size() + 1) * sizeof(WCHAR));
  // The mode is written before the confirmation and stays after the failure. A save is not undone,
  // which is why the message warns of changed values.
  EXPECT_EQ(Number(kDsdPath, L"DefaultOutputMode"), 1u);
}

TEST_F(RendererSettings, SaveFailureTextGivesTheErrorInDecimal) {
  // A status can be negative when it carries an HRESULT. It is shown as a signed decimal, not in
  // hexadecimal or as a large unsigned number.
  const std::pair<LSTATUS, const wchar_t*> cases[] = {{5, L"5"}, {1018, L"1018"}, {-2147024891, L"-2147024891"}};
  for (const auto& [status, number] : cases) {
    EXPECT_EQ(SaveFailureText(status), std::wstring(L"Settings could not be fully saved (Windows error ") + number +
                                           L"). Some values may have changed. Retry before reopening playback.");
  }
}

TEST_F(RendererSettings, TheCompensationProgramIsLookedForBesideThisOne) {
  // Everything after the last backslash is replaced by the compensation program's name, whether or
  // not the program's own name ends in ".exe". A bare name has no folder and gives an empty path,
  // so nothing is looked for in the current directory.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\Program Files\\Quor\\quor-lossy-settings.exe", L"C:\\Program Files\\Quor\\quor-lossy-compensation"},
      {L"Z:\\quor-lossy-settings", L"Z:\\quor-lossy-compensation"},
      {L"quor-lossy-settings", L""},
      {L"", L""},
  };
  for (const auto& [program, found] : cases) EXPECT_EQ(FindCompensationProgram(program), found);
}

TEST_F(RendererSettings, TheCompensationButtonShowsWhileTheProgramIsThereAndStartsIt) {
  const std::filesystem::path folder = qmv::testing::MakeTestDir("programs");
  const std::filesystem::path program = folder / "quor-lossy-compensation";
  const std::filesystem::path marker = folder / "started";
  // No settings program exists at this path and none is needed, since only its folder is used.
  const std::wstring self = qmv::platform::PosixPathToWindows((folder / "quor-lossy-settings").string());
  ASSERT_NE(Open(RendererProgram::Lossy, self.c_str()), nullptr);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kCompensationButton)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kCompensationNote)));
  // The button is both hidden and disabled, so it cannot be used by the keyboard either.
  EXPECT_FALSE(IsEnabled(window, kCompensationButton));

  // The script writes its argument count to a temporary name and then renames it. The marker
  // therefore appears complete, and the wait below cannot read a half-written file.
  std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << marker.string() << ".tmp'\nmv '" << marker.string()
                         << ".tmp' '" << marker.string() << "'\n";
  ::chmod(program.c_str(), 0755);
  // The window looks for the program again when it is activated, so one installed while the window
  // is open appears without a restart. The message is sent directly to stand for the user's return
  // to the window.
  SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kCompensationButton)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kCompensationNote)));
  ASSERT_TRUE(IsEnabled(window, kCompensationButton));
  Click(window, kCompensationButton);
  // The program runs by itself; wait (generously) for the file it writes.
  for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i) Sleep(10);
  // The wait above gives up after 3000 rounds of 10 ms, about 30 seconds, and a program that did
  // not start is reported here.
  ASSERT_TRUE(std::filesystem::exists(marker));
  std::string arguments;
  std::ifstream(marker) >> arguments;
  EXPECT_EQ(arguments, "0") << "started without arguments";

  std::filesystem::remove(program);
  // The program is gone by now, but losing the activation does not trigger a new search. The
  // button goes only with the next activation, by mouse or otherwise.
  SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kCompensationButton))) << "only activation looks again";
  SendMessageW(window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kCompensationButton)));
}

TEST_F(RendererSettings, EnterSavesAndEscapeCloses) {
  ASSERT_NE(Open(RendererProgram::Lossy), nullptr);
  // The focus is on a check box, so Enter has to reach Save through the dialog handling and not by
  // pressing the focused control.
  SetFocus(GetDlgItem(window, kAutoRouting));
  MSG msg{window, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  msg.hwnd = GetDlgItem(window, kAutoRouting);
  // IsDialogMessageW turns Enter into the IDOK command and Esc into IDCANCEL. It works only
  // because Save and Close carry those two ids, 1 and 2.
  EXPECT_TRUE(IsDialogMessageW(window, &msg));
  Pump();
  EXPECT_TRUE(HasValue(L"Software\\Quor-Lossy", L"AutoRouting")) << "Enter saved";
  // The same message is used again with only the key changed; its target is still the check box.
  msg.wParam = VK_ESCAPE;
  EXPECT_TRUE(IsDialogMessageW(window, &msg));
  Pump();
  EXPECT_FALSE(IsWindow(window)) << "Esc closed without a question";
  // Esc has destroyed the window, so the handle is dropped before TearDown closes it a second
  // time.
  window = nullptr;
}

TEST_F(RendererSettings, AShortWindowScrollsByLinesAndPagesButNotByTheWheel) {
  ASSERT_NE(Open(RendererProgram::Lossy), nullptr);
  EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL) << "410 fits the client area";
  // Makes the window lower than its content of 410, which brings up the scroll bar. Width and
  // frame style do not matter here.
  SetWindowPos(window, nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL);
  RECT before{}, after{};
  GetWindowRect(GetDlgItem(window, kRendererSave), &before);
  SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
  GetWindowRect(GetDlgItem(window, kRendererSave), &after);
  // One line is 24 pixels, and the controls move up as the position grows.
  EXPECT_EQ(after.top, before.top - 24);
  // A whole notch down and then a jump to the end, checked together: either of them would move the
  // button if it were handled.
  SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
  GetWindowRect(GetDlgItem(window, kRendererSave), &after);
  EXPECT_EQ(after.top, before.top - 24) << "the wheel and SB_BOTTOM are not handled";
  // Two pages go past the end of what is hidden, so the position has to stop at the limit.
  SendMessageW(window, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessageW(window, WM_VSCROLL, SB_PAGEDOWN, 0);
  RECT client{};
  GetClientRect(window, &client);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(window, SB_VERT, &info));
  // The content height less the client height, measured because the frame takes part of the 300
  // pixels.
  EXPECT_EQ(info.nPos, 410 - client.bottom) << "limited to the maximum less the page";
}

// The windows as a user sees them, at the screen's DPI (the build runs this
// once more on a 192-DPI screen), saved as PNG.
TEST(SettingsLook, RendererSettingsWindows) {
  // Runs outside the fixture, so COM, the endpoints and the drivers are set up here and COM is
  // closed again after the last window.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  UseEndpoints(kRendererEndpoints);
  UseAsioDrivers(kDrivers);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  // The compensation program lies beside, so that its button shows.
  const std::filesystem::path folder = qmv::testing::MakeTestDir("look-programs");
  // The file is not made executable and is not started; its presence in the folder is enough for
  // the button to show.
  std::ofstream(folder / "quor-lossy-compensation") << "#!/bin/sh\n";
  const std::wstring self = qmv::platform::PosixPathToWindows((folder / "quor-lossy-settings").string());
  for (const Program& p : kPrograms) {
    HWND window = CreateRendererSettingsWindow(p.program, GetModuleHandleW(nullptr), SW_SHOWNORMAL, self.c_str());
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // Only the width is compared: 582 at 96 DPI becomes 1164 at 192 DPI, and the Close button's 86
    // becomes 172.
    EXPECT_EQ(client.right, MulDiv(582, dpi, 96));
    RECT close{};
    GetWindowRect(GetDlgItem(window, kRendererClose), &close);
    EXPECT_EQ(close.right - close.left, MulDiv(86, dpi, 96));
    // Both windows get the same folder with the program in it, yet only the lossy one may show the
    // button. In the lossless window it has to be hidden or absent; IsWindowVisible gives FALSE
    // for either.
    EXPECT_EQ(IsWindowVisible(GetDlgItem(window, kCompensationButton)) != FALSE, p.program == RendererProgram::Lossy);
    SaveLook(window, p.program == RendererProgram::Lossy ? "lossy-settings" : "lossless-settings");
    DestroyWindow(window);
    Pump();
  }
  CoUninitialize();
}

}  // namespace
