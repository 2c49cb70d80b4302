// The Capture page: the devices of the input and BDA categories listed and
// chosen by their display names, the country table, the default-device
// choice following what exists, the switching policies and what they enable.
#include <gtest/gtest.h>

#include <cstdlib>

#include "options/OptionsIds.h"
#include "options/PPageCapture.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/mapper/DeviceStore.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::options_test;

// The page fills its tuner and receiver lists from these two categories. The first test registers
// one device in each and expects their display names back in BDATuner and BDAReceiver.
constexpr GUID kTunerCategory = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
constexpr GUID kReceiverCategory = {0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

// Builds the display name of a class-manager device, which is what the settings store. The lists
// show only the plain name, so tests compare list texts with the name itself and stored values
// with this result.
std::wstring CmName(REFGUID category, const wchar_t* name) {
  return qmv::platform::dshow::DeviceDisplayName({qmv::platform::dshow::DeviceKind::ClassManager, category, name});
}

// Each test registers its own devices and then opens the page. The registrations live in the
// user's registry, outside the page and the settings, so the fixture removes them itself on both
// sides of a test.
class PPageCaptureTest : public PageTest<CPPageCapture> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The player's window thread is in an apartment; the page enumerates devices through COM.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Devices left by an aborted run would appear in the lists and upset the exact counts and the
    // tests that need a category to be empty.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ActiveMovie\\devenum");
  }
  // The base's teardown runs while the COM apartment still exists. CoUninitialize comes last and
  // pairs with the CoInitializeEx in SetUp.
  void TearDown() override {
    PageTest::TearDown();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ActiveMovie\\devenum");
    CoUninitialize();
  }
  // Call this before Open, since the lists are filled when the page opens. The function returns
  // void because ASSERT needs that; a failure ends only this helper, and the calling test runs on.
  static void Device(REFGUID category, const wchar_t* name) {
    ASSERT_EQ(S_OK, qmv::platform::dshow::RegisterClassManagerDevice(category, name, CLSID_NULL, nullptr));
  }
};

// Goes through one full session: stored choices are shown, controls follow the digital or analogue
// choice, and Apply writes the lists back as display names.
TEST_F(PPageCaptureTest, DevicesAreListedAndTheStoredOnesChosenByDisplayName) {
  Device(CLSID_VideoInputDeviceCategory, L"Desk Cam");
  Device(CLSID_VideoInputDeviceCategory, L"Door Cam");
  Device(CLSID_AudioInputDeviceCategory, L"Desk Mic");
  Device(kTunerCategory, L"Stick");
  Device(kReceiverCategory, L"Stick Capture");
  // Door Cam is registered second, so finding it chosen shows that the stored name was matched and
  // not simply the first camera taken.
  settings().VidDispName = CmName(CLSID_VideoInputDeviceCategory, L"Door Cam").c_str();
  settings().AudDispName = CmName(CLSID_AudioInputDeviceCategory, L"Desk Mic").c_str();
  settings().Country = 44;
  settings().DefaultCapture = 1;
  Open();
  EXPECT_EQ(Text(page, IDC_CAP_VIDEO), L"Door Cam");
  // One microphone gives two entries, because entry 0 stands for the video device's own audio.
  EXPECT_EQ(page.m_cbAnalogAudio.GetCount(), 2);
  EXPECT_EQ(Text(page, IDC_CAP_AUDIO), L"Desk Mic");
  EXPECT_EQ(page.m_cbAnalogCountry.GetCount(), 203);
  EXPECT_EQ(Text(page, IDC_CAP_COUNTRY), L"44 - United Kingdom - PAL I");
  EXPECT_EQ(Text(page, IDC_CAP_TUNER), L"Stick");
  EXPECT_EQ(Text(page, IDC_CAP_PROVIDER), L"Microsoft Network Provider");
  EXPECT_FALSE(Enabled(page, IDC_CAP_PROVIDER));
  // Digital is chosen: the analogue lists wait, the stop policy waits for a rebuild policy other than "Always".
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_CAP_VIDEO));
  EXPECT_TRUE(Enabled(page, IDC_CAP_TUNER));
  EXPECT_TRUE(Enabled(page, IDC_CAP_RECEIVER));
  EXPECT_FALSE(Enabled(page, IDC_CAP_STOP));
  EXPECT_EQ(Text(page, IDC_CAP_REBUILD_INFO), L"");
  // Entry 0 is a policy other than "Always", so it frees the stop list and also brings up the
  // explanatory text, which was empty before.
  Choose(page, IDC_CAP_REBUILD, 0);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_CAP_STOP));
  EXPECT_EQ(Text(page, IDC_CAP_REBUILD_INFO),
            L"Not supported by some devices. Two video decoders always present in the filter graph.");
  Choose(page, IDC_CAP_STOP, 1);
  // Switching to analogue turns the enabled groups round: the video list becomes usable and the
  // tuner list does not. The states are looked at after the Idle below.
  Click(page, IDC_CAP_ANALOG);
  Choose(page, IDC_CAP_AUDIO, 0);    // "<Video Capture Device>"
  Choose(page, IDC_CAP_COUNTRY, 0);  // USA
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_CAP_VIDEO));
  EXPECT_FALSE(Enabled(page, IDC_CAP_TUNER));
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded->DefaultCapture, 0);
  EXPECT_EQ(reloaded->VidDispName, CString(CmName(CLSID_VideoInputDeviceCategory, L"Door Cam").c_str()));
  // Entry 0 of the audio list has no device behind it, so the desk microphone's stored name is
  // replaced by an empty one.
  EXPECT_EQ(reloaded->AudDispName, CString());
  EXPECT_EQ(reloaded->Country, 1);
  // The tuner and receiver are stored although analogue is now chosen and the tuner list is
  // disabled. Being disabled does not clear a choice.
  EXPECT_EQ(reloaded->BDATuner, CString(CmName(kTunerCategory, L"Stick").c_str()));
  EXPECT_EQ(reloaded->BDAReceiver, CString(CmName(kReceiverCategory, L"Stick Capture").c_str()));
  EXPECT_EQ(reloaded->RebuildFilterGraph, 0);
  EXPECT_EQ(reloaded->StopFilterGraph, 1);
}

// Covers stored values that fit nothing present. With a camera but no tuner, the digital choice 1
// falls back to analogue 0, and the unknown country 4711 falls back to country 1.
TEST_F(PPageCaptureTest, WhatIsMissingDecidesTheDefaultDevice) {
  // A stored name no present device has: the first device, stored at once.
  Device(CLSID_VideoInputDeviceCategory, L"Desk Cam");
  settings().VidDispName = L"dummy";
  settings().DefaultCapture = 1;
  settings().Country = 4711;
  Open();
  EXPECT_EQ(Text(page, IDC_CAP_VIDEO), L"Desk Cam");
  EXPECT_EQ(Text(page, IDC_CAP_COUNTRY), L"1 - USA - NTSC M");
  EXPECT_TRUE(Checked(page, IDC_CAP_ANALOG));  // no tuner: analogue
  EXPECT_FALSE(Enabled(page, IDC_CAP_DIGITAL));
  // Apply has not been pressed: opening the page alone has already corrected the video name and
  // the default choice in the settings.
  EXPECT_EQ(settings().VidDispName, CString(CmName(CLSID_VideoInputDeviceCategory, L"Desk Cam").c_str()));
  EXPECT_EQ(settings().DefaultCapture, 0);
}

// With neither kind of device, both radio buttons are disabled and even the country list stays
// empty. DefaultCapture keeps its 1, unlike in the test above, where a camera gave the page
// something to fall back to.
TEST_F(PPageCaptureTest, WithoutDevicesTheListsStayEmptyAndTheChoiceIsKept) {
  settings().DefaultCapture = 1;
  Open();
  EXPECT_EQ(page.m_cbAnalogVideo.GetCount(), 0);
  EXPECT_EQ(page.m_cbAnalogAudio.GetCount(), 0);
  EXPECT_EQ(page.m_cbAnalogCountry.GetCount(), 0);
  EXPECT_FALSE(Enabled(page, IDC_CAP_ANALOG));
  EXPECT_FALSE(Enabled(page, IDC_CAP_DIGITAL));
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_CAP_VIDEO));
  EXPECT_FALSE(Enabled(page, IDC_CAP_TUNER));
  EXPECT_EQ(settings().DefaultCapture, 1);
}

TEST_F(PPageCaptureTest, AListTooNarrowForItsChoiceShowsItBelowAndTheListsPointWithTheHand) {
  // The palette is applied before Open so that the page is created with it.
  qmv::theme_test::ApplyPalette(qmv::theme_test::kPalettes[1].mode, qmv::theme_test::kPalettes[1].style);
  // The text has to be wider than the video list, since the tooltip appears only for a choice that
  // does not fit.
  const wchar_t kLong[] = L"WIDE-ANGLE CONFERENCE ROOM CAMERA WITH A VERY LONG PRODUCT NAME MK II";
  Device(CLSID_VideoInputDeviceCategory, kLong);
  Device(CLSID_AudioInputDeviceCategory, L"Mic");
  settings().Country = 1;
  const HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
  Open();
  // Every list of the class, this page's or not, gets the hand.
  CComboBox other;
  ASSERT_TRUE(other.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 80, 100), &page, 4711));
  // The cursor is read from the window class, not the window, so a combo box created by the test
  // after the page opened shows it too.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(hand), ::GetClassLongPtrW(other.m_hWnd, GCLP_HCURSOR));
  other.DestroyWindow();

  const HWND tip = page.DialogToolTip().GetSafeHwnd();
  ASSERT_NE(tip, nullptr);
  // This comes before the rectangles are read, because the tip's position is checked for the video
  // list.
  EXPECT_EQ(ToolTipText(page, tip, IDC_CAP_VIDEO), kLong);
  // Shown centred just below the list.
  CRect list, shown;
  ::GetWindowRect(::GetDlgItem(page.m_hWnd, IDC_CAP_VIDEO), &list);
  ::GetWindowRect(tip, &shown);
  EXPECT_EQ(list.bottom, shown.top);
  // Halving widths in whole pixels can put the two centres one pixel apart.
  EXPECT_LE(std::abs(list.CenterPoint().x - shown.CenterPoint().x), 1);
  // Whole texts and lists without a tuner give none.
  struct Case {
    int id;
    const wchar_t* text;
  } cases[] = {{IDC_CAP_AUDIO, L""}, {IDC_CAP_COUNTRY, L""}, {IDC_CAP_TUNER, L""}, {IDC_CAP_PROVIDER, L""}};
  for (const Case& c : cases) EXPECT_EQ(ToolTipText(page, tip, c.id), c.text) << c.id;
  // The stop policy's long entry does not fit its list either.
  Choose(page, IDC_CAP_STOP, 0);
  EXPECT_EQ(ToolTipText(page, tip, IDC_CAP_STOP), L"Never if possible (fastest, but not supported by most filters)");
}

TEST_F(PPageCaptureTest, PicturesOfThePage) {
  // The devices are registered first because PicturesOfPage makes its pages itself through the
  // factory passed to it.
  Device(CLSID_VideoInputDeviceCategory, L"QMV Test Pattern Camera");
  Device(CLSID_AudioInputDeviceCategory, L"QMV WAV Microphone");
  PicturesOfPage([] { return std::make_unique<CPPageCapture>(); }, "capture");
}

}  // namespace
