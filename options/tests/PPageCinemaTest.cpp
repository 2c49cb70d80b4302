// The Cinema output page over two (or one) monitors and two receivers: the
// lists it offers, the displays it refuses, the unavailable entries kept for
// what is not connected, and what Apply stores.
#include <gtest/gtest.h>

#include <cstdlib>

#include "options/OptionsIds.h"
#include "options/PPageCinema.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/user/Monitors.h"

namespace {

using namespace qmv::options_test;
namespace user = qmv::platform::user;

class TestCinemaPage : public CPPageCinema {
 protected:
  std::vector<Choice> AudioEndpoints() override {
    return {{L"{0.0.0}.{a}", L"Speakers"}, {L"{0.0.0}.{b}", L"Receiver"}};
  }
};

void UseCinemaMonitors(int count) {
  user::MonitorDesc first;
  first.rect = {0, 0, 1920, 1080};
  first.work = first.rect;
  first.primary = true;
  first.name = L"Desk Monitor";
  user::MonitorDesc second;
  second.rect = {1920, 0, 3840, 1080};
  second.work = second.rect;
  second.name = L"Projector";
  if (count == 1)
    user::SetMonitors({first});
  else
    user::SetMonitors({first, second});
}

class PPageCinemaTest : public PageTest<TestCinemaPage> {
 protected:
  void TearDown() override {
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
  }
  // The device name of the n-th display entry (entry 0 is the prompt).
  CString Device(int entry) { return page.m_displays[entry].first; }
};

TEST_F(PPageCinemaTest, TheListsOfferTheDisplaysAndReceivers) {
  UseCinemaMonitors(2);
  Open();
  ASSERT_EQ(page.m_displayCtrl.GetCount(), 3);
  CString text;
  page.m_displayCtrl.GetLBText(0, text);
  EXPECT_EQ(text, CString(L"Select cinema display"));
  page.m_displayCtrl.GetLBText(1, text);
  EXPECT_EQ(std::wstring(text), std::wstring(Device(1) + L" - Desk Monitor (controls display)"));
  page.m_displayCtrl.GetLBText(2, text);
  EXPECT_EQ(std::wstring(text), std::wstring(Device(2) + L" - Projector"));
  EXPECT_NE(Device(1), Device(2));
  EXPECT_EQ(page.m_displayCtrl.GetCurSel(), 0);
  EXPECT_EQ(page.m_audioCtrl.GetCount(), 3);
  EXPECT_EQ(page.m_audioCtrl.GetCurSel(), 0);
}

TEST_F(PPageCinemaTest, CinemaOutputNeedsADisplayOtherThanTheControlsOne) {
  UseCinemaMonitors(2);
  Open();
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  Click(page, IDC_CIN_ENABLE);
  Click(page, IDC_CIN_EXCLUSIVE);
  for (int entry : {0, 1}) {
    SCOPED_TRACE(entry);
    Choose(page, IDC_CIN_DISPLAY, entry);
    Press(sheet, PSBTN_APPLYNOW);
    // Nothing at all is stored.
    EXPECT_FALSE(settings().CinemaOutput);
    EXPECT_FALSE(settings().CinemaExclusiveAudio);
    EXPECT_TRUE(settings().CinemaMonitorID.IsEmpty());
  }
  // Without cinema output the controls display is stored as it is.
  Click(page, IDC_CIN_ENABLE);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().CinemaMonitorID, Device(1));
  Click(page, IDC_CIN_ENABLE);
  Choose(page, IDC_CIN_DISPLAY, 2);
  Choose(page, IDC_CIN_AUDIO, 2);
  Press(sheet, PSBTN_APPLYNOW);
  // This edition's settings force both switches off when they load, so
  // they are read from the model the page wrote.
  EXPECT_TRUE(settings().CinemaOutput);
  EXPECT_TRUE(settings().CinemaExclusiveAudio);
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded->CinemaMonitorID, Device(2));
  EXPECT_EQ(reloaded->CinemaMonitorDevice, CString(L"Projector"));
  EXPECT_EQ(reloaded->CinemaAudioDeviceID, CString(L"{0.0.0}.{b}"));
  EXPECT_EQ(reloaded->CinemaAudioDeviceName, CString(L"Receiver"));
  // Normal audio output stores no receiver.
  Choose(page, IDC_CIN_AUDIO, 0);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(Reloaded()->CinemaAudioDeviceID.IsEmpty());
  EXPECT_TRUE(Reloaded()->CinemaAudioDeviceName.IsEmpty());
}

TEST_F(PPageCinemaTest, WhatIsNotConnectedStaysAnUnavailableChoice) {
  UseCinemaMonitors(1);
  settings().CinemaOutput = true;
  settings().CinemaMonitorID = L"\\\\.\\DISPLAY7";
  settings().CinemaMonitorDevice = L"Projector";
  settings().CinemaAudioDeviceID = L"{0.0.0}.{gone}";
  settings().CinemaAudioDeviceName = L"Old receiver";
  Open();
  CString text;
  page.m_displayCtrl.GetLBText(page.m_displayCtrl.GetCurSel(), text);
  EXPECT_EQ(text, CString(L"\\\\.\\DISPLAY7 (unavailable)"));
  page.m_audioCtrl.GetLBText(page.m_audioCtrl.GetCurSel(), text);
  EXPECT_EQ(text, CString(L"Old receiver (unavailable)"));
  EXPECT_TRUE(Checked(page, IDC_CIN_ENABLE));
  Click(page, IDC_CIN_EXCLUSIVE);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(settings().CinemaExclusiveAudio);
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded->CinemaMonitorID, CString(L"\\\\.\\DISPLAY7"));
  EXPECT_EQ(reloaded->CinemaAudioDeviceName, CString(L"Old receiver"));
}

TEST_F(PPageCinemaTest, PicturesOfThePage) {
  UseCinemaMonitors(2);
  PicturesOfPage([] { return std::make_unique<TestCinemaPage>(); }, "cinema");
}

}  // namespace
