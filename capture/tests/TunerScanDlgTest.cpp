// "Tuner scan": the request it hands the main window and the settings it
// stores, the found channels' rows in number order with their columns, the
// scan state, and saving into the stored list; its look at 96 and 192 DPI.
#include <gtest/gtest.h>

#include "capture/TunerScanDlg.h"
#include "dialogs/tests/DialogTestUtil.h"

namespace {

using namespace qmv::dialogs_test;

// Stands in for the main window and only records the calls. The request is copied because its
// owner is destroyed when StartTunerScan returns, while the tests read it after the dialog has
// closed.
class RecordingHost : public ITunerScanHost {
 public:
  void StartTunerScan(std::unique_ptr<TunerScanRequest> request) override { requests.push_back(*request); }
  void SetChannel(int index) override { channels.push_back(index); }
  void RequestScanStop() override { ++stops; }
  std::vector<TunerScanRequest> requests;
  std::vector<int> channels;
  int stops = 0;
};

// Gives a channel that differs only in what the tests compare. Its fixed codes are shown by the
// dialog as H.264, 25.000 and 16/9, so a test that needs other texts changes the codes afterwards.
DigitalChannel Found(const wchar_t* name, int number, ULONG frequency, ULONG pmt) {
  DigitalChannel c;
  c.name = name;
  c.originNumber = number;
  c.frequency = frequency;
  c.bandwidth = 8000;
  c.pmtPid = pmt;
  c.videoPid = 0x100;
  c.videoType = 1;
  c.frameRateCode = 3;
  c.width = 720;
  c.height = 576;
  c.aspectCode = 3;
  c.audioCount = 1;
  c.audio[0] = {0x101, 2, 3, L"eng"};
  return c;
}

// The channel travels as its text form, with the pointer in lParam. SendMessage returns only after
// the dialog has handled it, so the local string lives long enough.
void Send(CTunerScanDlg& dialog, const DigitalChannel& channel) {
  const CString line = channel.ToString();
  dialog.SendMessage(WM_APP_CHANNEL_FOUND, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(line)));
}

// Texts of one column from the top row down, so one comparison checks both the row order and the
// number of rows.
std::vector<std::wstring> Column(CTunerScanDlg& d, int column) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < d.m_ChannelList.GetItemCount(); ++i)
    texts.push_back(static_cast<LPCWSTR>(d.m_ChannelList.GetItemText(i, column)));
  return texts;
}

class TunerScanDlgTest : public PlayerDialogTest {
 protected:
  // Runs the dialog with the steps; cancels it when they left it open.
  INT_PTR Run(const std::function<void(Scripted<CTunerScanDlg>&)>& steps) {
    Scripted<CTunerScanDlg> dialog(&host);
    dialog.script = [&](Scripted<CTunerScanDlg>& d) {
      steps(d);
      // A step such as Save may have ended the dialog already; the check keeps that result, for
      // example IDOK. Without the cancel an open dialog would keep DoModal from returning.
      if (d.ContinueModal()) d.EndDialog(IDCANCEL);
    };
    return dialog.DoModal();
  }
  // Outlives the dialog, so its records can be checked after Run. Two runs within one test add to
  // the same records.
  RecordingHost host;
};

TEST_F(TunerScanDlgTest, StartHandsOverTheRequestAndStoresTheValuesAndTheDoneMessageEndsTheScan) {
  settings().BDAUseOffset = false;
  Run([&](Scripted<CTunerScanDlg>& d) {
    EXPECT_EQ(L"474000", Text(d, IDC_SCAN_FREQ_START));
    EXPECT_EQ(L"8000", Text(d, IDC_SCAN_BANDWIDTH));
    EXPECT_FALSE(Enabled(d, IDC_SCAN_OFFSET));
    EXPECT_FALSE(Enabled(d, IDC_SCAN_SAVE));
    SetText(d, IDC_SCAN_FREQ_START, L"506000");
    SetText(d, IDC_SCAN_FREQ_END, L"514000");
    // Chosen to tell cutting off from rounding: the request must carry 7999 unchanged, while the
    // stored setting is 7999 / 1000 = 7, not 8.
    SetText(d, IDC_SCAN_BANDWIDTH, L"7999");
    // The box is disabled, but its value is still stored as 125; only the request gets 0.
    SetText(d, IDC_SCAN_OFFSET, L"125");
    Click(d, IDC_SCAN_START);
    EXPECT_EQ(L"Stop", Text(d, IDC_SCAN_START));
    EXPECT_FALSE(Enabled(d, IDC_SCAN_SAVE));
    Click(d, IDC_SCAN_START);  // Stop: the host is asked to end the scan
    EXPECT_EQ(1, host.stops);
    // The recording host runs no scan, so the test sends the end message itself. Until it arrives
    // Save stays disabled.
    d.SendMessage(WM_APP_SCAN_DONE);
    EXPECT_EQ(L"Start", Text(d, IDC_SCAN_START));
    EXPECT_TRUE(Enabled(d, IDC_SCAN_SAVE));
  });
  // Stops the test here if no request came, since the next line reads the first one. It also shows
  // that the second click did not start another scan.
  ASSERT_EQ(1u, host.requests.size());
  const TunerScanRequest& r = host.requests[0];
  EXPECT_EQ(506000u, r.start);
  EXPECT_EQ(514000u, r.end);
  EXPECT_EQ(7999u, r.bandwidth);
  EXPECT_EQ(0, r.offset);  // the offset is not used
  EXPECT_NE(nullptr, r.window);
  EXPECT_EQ(506000, settings().BDAScanFreqStart);
  EXPECT_EQ(7, settings().BDABandWidth);
  EXPECT_EQ(125, settings().BDAOffset);
}

// Numbered channels come first in rising order, whatever order they arrive in; those with number 0
// follow in order of arrival.
TEST_F(TunerScanDlgTest, FoundChannelsStandInNumberOrderWithTheirColumns) {
  Run([&](Scripted<CTunerScanDlg>& d) {
    Send(d, Found(L"Unnumbered", 0, 506000, 0x1000));
    Send(d, Found(L"Twelve", 12, 506000, 0x1001));
    Send(d, Found(L"Five", 5, 514000, 0x1002));
    // Its own number is 0, so it stands among the unnumbered ones although its first column shows
    // 7.1.
    DigitalChannel atsc = Found(L"Seven", 0, 177000, 0x30);
    atsc.atscMajor = 7;
    atsc.atscMinor = 1;
    atsc.videoType = 0;
    atsc.frameRateCode = 4;
    atsc.aspectCode = 2;
    Send(d, atsc);
    DigitalChannel radio = Found(L"Radio", 0, 514000, 0x1003);
    // Without a video stream the video columns show dashes, and the aspect column shows 0/0.
    radio.videoPid = 0;
    radio.videoType = 0;
    radio.width = radio.height = 0;
    radio.frameRateCode = 0;
    radio.aspectCode = 0;
    Send(d, radio);
    // Text that does not parse is answered with FALSE and adds no row, so the columns below hold
    // five entries.
    const CString bad = L"not a channel";
    EXPECT_FALSE(d.SendMessage(WM_APP_CHANNEL_FOUND, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(bad))));
    EXPECT_EQ((std::vector<std::wstring>{L"5", L"12", L"0", L"7.1", L"0"}), Column(d, 0));
    EXPECT_EQ((std::vector<std::wstring>{L"Five", L"Twelve", L"Unnumbered", L"Seven", L"Radio"}), Column(d, 1));
    EXPECT_EQ((std::vector<std::wstring>{L"514000", L"506000", L"506000", L"177000", L"514000"}), Column(d, 2));
    EXPECT_EQ((std::vector<std::wstring>{L"No", L"No", L"No", L"No", L"No"}), Column(d, 3));
    EXPECT_EQ((std::vector<std::wstring>{L"H.264", L"H.264", L"H.264", L"MPEG-2", L"-"}), Column(d, 4));
    EXPECT_EQ((std::vector<std::wstring>{L"25.000", L"25.000", L"25.000", L"29.970", L"     -"}), Column(d, 5));
    EXPECT_EQ((std::vector<std::wstring>{L"720x576", L"720x576", L"720x576", L"720x576", L"-"}), Column(d, 6));
    EXPECT_EQ((std::vector<std::wstring>{L"16/9", L"16/9", L"16/9", L"4/3", L"0/0"}), Column(d, 7));
  });
}

TEST_F(TunerScanDlgTest, EncryptedChannelsAreLeftOutWhenAsked) {
  settings().BDAIgnoreEncryptedChannels = true;
  Run([&](Scripted<CTunerScanDlg>& d) {
    DigitalChannel pay = Found(L"Pay", 3, 506000, 0x1000);
    pay.encrypted = true;
    Send(d, pay);
    Send(d, Found(L"Free", 4, 506000, 0x1001));
    EXPECT_EQ(std::vector<std::wstring>{L"Free"}, Column(d, 1));
  });
}

TEST_F(TunerScanDlgTest, SaveReplacesARescannedChannelAndAddsNewOnesUntilTheListIsFull) {
  DigitalChannel old = Found(L"Old name", 12, 506000, 0x1001);
  old.index = 0;
  settings().m_DVBChannels = {old};
  const INT_PTR result = Run([&](Scripted<CTunerScanDlg>& d) {
    // Has the number, frequency and PMT PID of the stored channel, so it takes over that entry and
    // its index 0 instead of becoming a second one.
    Send(d, Found(L"New name", 12, 506000, 0x1001));
    Send(d, Found(L"Added", 13, 514000, 0x1000));
    d.SendMessage(WM_APP_SCAN_DONE);  // Save is offered once a scan ended
    Click(d, IDC_SCAN_SAVE);
  });
  EXPECT_EQ(IDOK, result);
  ASSERT_EQ(2u, settings().m_DVBChannels.size());
  EXPECT_EQ(CString(L"New name"), settings().m_DVBChannels[0].name);
  EXPECT_EQ(0, settings().m_DVBChannels[0].index);
  EXPECT_EQ(CString(L"Added"), settings().m_DVBChannels[1].name);
  EXPECT_EQ(1, settings().m_DVBChannels[1].index);
  EXPECT_EQ(std::vector<int>{0}, host.channels);

  // A full list: the rescanned one is still replaced, the new one refused.
  std::vector<DigitalChannel> full;
  for (int i = 0; i < 600; ++i) {
    // Frequencies run in steps of 8000 from 400000, so none equals 900000.
    DigitalChannel c = Found(L"Stored", i + 1, 400000 + ULONG(i) * 8000, 0x1000);
    c.index = i;
    full.push_back(c);
  }
  settings().m_DVBChannels = full;
  Run([&](Scripted<CTunerScanDlg>& d) {
    Send(d, Found(L"Renamed", 1, 400000, 0x1000));
    // Number 2 is in the list already, but at 408000. The number alone does not make it the same
    // channel, so it counts as new and is refused.
    Send(d, Found(L"Too many", 2, 900000, 0x1000));
    d.SendMessage(WM_APP_SCAN_DONE);
    Click(d, IDC_SCAN_SAVE);
  });
  EXPECT_EQ(600u, settings().m_DVBChannels.size());
  EXPECT_EQ(CString(L"Renamed"), settings().m_DVBChannels[0].name);
  EXPECT_EQ((std::vector<std::wstring>{L"Unable to add new channel \"Too many\" to the list. Channels list is full. "
                                       L"Please notify developers about the problem."}),
            MessageBoxes());
}

// Cancelling without a scan tunes back to the stored channel and asks for no stop.
TEST_F(TunerScanDlgTest, CancelGoesBackToTheStoredChannel) {
  settings().LastChannel = 4;
  EXPECT_EQ(IDCANCEL, Run([&](Scripted<CTunerScanDlg>& d) { Click(d, IDCANCEL); }));
  EXPECT_EQ(std::vector<int>{4}, host.channels);
  EXPECT_EQ(0, host.stops);
}

TEST_F(TunerScanDlgTest, LooksAt96And192Dpi) {
  SaveModalLooks("tuner-scan", [&](const std::function<void(HWND)>& shoot) {
    // Built inside the callback, so each call shows a fresh dialog with the same channels,
    // progress and signal values.
    Scripted<CTunerScanDlg> dialog(&host);
    dialog.script = [&](Scripted<CTunerScanDlg>& d) {
      Send(d, Found(L"Alpha One", 12, 506000, 0x1000));
      Send(d, Found(L"Beta Radio", 5, 506000, 0x1001));
      Send(d, Found(L"Gamma News", 0, 514000, 0x1000));
      d.SendMessage(WM_APP_SCAN_PROGRESS, 60);
      d.SendMessage(WM_APP_SIGNAL_STATS, 80, 55);
      ShootAndEnd(d, shoot);
    };
    dialog.DoModal();
  });
}

}  // namespace
