// The navigation panel's dialog: the channel list of TV or radio stations,
// a chosen row tuned through the main window, the Info, Scan and TV/radio
// buttons, the context menu's watch, move, sort and remove on the settings'
// channel list; its look at 96 and 192 DPI; the panel made again in a new
// interface language.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "capture/PlayerNavigationBar.h"
#include "capture/PlayerNavigationDialog.h"
#include "capture/tests/PanelLanguage.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/user/winuser.h"
#include "theme/ThemeMenu.h"

namespace {

using namespace qmv::dialogs_test;

DigitalChannel NavChannel(const wchar_t* name, int number, ULONG videoPid, int lcn = 0) {
  DigitalChannel c;
  c.name = name;
  c.index = number;
  c.videoPid = videoPid;
  c.originNumber = lcn;
  return c;
}

std::vector<std::wstring> ChannelNames(const std::vector<DigitalChannel>& channels) {
  std::vector<std::wstring> names;
  for (const DigitalChannel& c : channels) names.push_back(c.name.GetString());
  return names;
}
std::vector<int> ChannelNumbers(const std::vector<DigitalChannel>& channels) {
  std::vector<int> numbers;
  for (const DigitalChannel& c : channels) numbers.push_back(c.index);
  return numbers;
}

TEST(NavigationChannels, SortingByLcnPutsNumberedChannelsFirstAndRenumbersKeepingTheCurrentOne) {
  // 0: LCN 101, 1: none, 2: LCN 5 -> LCN 5, LCN 101, the one without.
  for (int current : {-1, 0, 1, 2}) {
    std::vector<DigitalChannel> channels = {NavChannel(L"Hundred", 0, 100, 101), NavChannel(L"None", 1, 100),
                                            NavChannel(L"Five", 2, 100, 5)};
    const std::wstring was = current >= 0 ? ChannelNames(channels)[size_t(current)] : L"";
    int moved = current;
    navigation::SortByLcn(channels, moved);
    EXPECT_EQ((std::vector<std::wstring>{L"Five", L"Hundred", L"None"}), ChannelNames(channels));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ChannelNumbers(channels));
    if (current < 0)
      EXPECT_EQ(-1, moved);
    else
      EXPECT_EQ(was, ChannelNames(channels)[size_t(moved)]) << current;
  }
  // Channels without a number keep their number order among themselves.
  std::vector<DigitalChannel> unnumbered = {NavChannel(L"B", 1, 1), NavChannel(L"A", 0, 1), NavChannel(L"C", 2, 1, 7)};
  int none = -1;
  navigation::SortByLcn(unnumbered, none);
  EXPECT_EQ((std::vector<std::wstring>{L"C", L"A", L"B"}), ChannelNames(unnumbered));
}

TEST(NavigationChannels, SwappingExchangesNumbersAndPlacesAndTheCurrentNumberFollowsItsChannel) {
  struct Case {
    int a, b, current, wantCurrent;
  };
  const Case cases[] = {{0, 1, 0, 1}, {0, 1, 1, 0}, {1, 2, 0, 0}, {2, 1, 2, 1}};
  for (const Case& c : cases) {
    std::vector<DigitalChannel> channels = {NavChannel(L"A", 0, 1), NavChannel(L"B", 1, 1), NavChannel(L"C", 2, 1)};
    int current = c.current;
    navigation::SwapChannels(channels, c.a, c.b, current);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ChannelNumbers(channels)) << c.a << c.b;
    EXPECT_EQ(c.wantCurrent, current) << c.a << c.b << c.current;
    std::vector<std::wstring> want = {L"A", L"B", L"C"};
    std::swap(want[size_t(c.a)], want[size_t(c.b)]);
    EXPECT_EQ(want, ChannelNames(channels));
  }
}

TEST(NavigationChannels, RemovingNumbersTheChannelsAboveOneLowerAndAMissingOneChangesNothing) {
  std::vector<DigitalChannel> channels = {NavChannel(L"A", 0, 1), NavChannel(L"B", 1, 0), NavChannel(L"C", 2, 1)};
  EXPECT_FALSE(navigation::RemoveChannel(channels, 7));
  EXPECT_EQ(3u, channels.size());
  EXPECT_TRUE(navigation::RemoveChannel(channels, 1));
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"C"}), ChannelNames(channels));
  EXPECT_EQ((std::vector<int>{0, 1}), ChannelNumbers(channels));
  EXPECT_EQ((std::vector<int>{0, 1}), navigation::ListedChannels(channels, true));
  EXPECT_TRUE(navigation::ListedChannels(channels, false).empty());
}

std::vector<std::wstring> ListedRows(CPlayerNavigationDialog& dialog) {
  std::vector<std::wstring> rows;
  for (int i = 0; i < dialog.m_channelList.GetCount(); ++i) {
    CString text;
    dialog.m_channelList.GetText(i, text);
    rows.push_back(text.GetString());
  }
  return rows;
}

class NavigationHost : public INavigationHost {
 public:
  bool IsDigitalTvPlaying() const override { return digitalTv; }
  void JumpToChannel(int number) override { jumps.push_back(number); }
  void SetChannel(int number) override { tuned.push_back(number); }
  void ShowChannelInfo() override { ++infos; }
  void RunTunerScan() override {
    ++scans;
    channels.push_back(NavChannel(L"Found", int(channels.size()), 1));
  }
  std::vector<DigitalChannel>& Channels() override { return channels; }
  int& CurrentChannel() override { return current; }

  bool digitalTv = true;
  std::vector<DigitalChannel> channels;
  int current = -1;
  std::vector<int> jumps, tuned;
  int infos = 0, scans = 0;
};

// The dialog with its context menu answered: the items it showed are kept
// and the item asked for is chosen (0: dismissed).
class MenuDialog : public CPlayerNavigationDialog {
 public:
  using CPlayerNavigationDialog::CPlayerNavigationDialog;
  struct Item {
    UINT id;
    std::wstring text;
    bool enabled;
  };
  UINT choice = 0;
  std::vector<Item> shown;
  CPoint shownAt;

 protected:
  UINT TrackContextMenu(CMenu& menu, CPoint at) override {
    shown.clear();
    shownAt = at;
    for (int i = 0; i < ::GetMenuItemCount(menu.GetSafeHmenu()); ++i) {
      const UINT id = ::GetMenuItemID(menu.GetSafeHmenu(), i);
      if (id == 0) continue;  // a separator
      wchar_t text[128] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE | MIIM_DATA;
      info.dwTypeData = text;
      info.cch = 127;
      ::GetMenuItemInfoW(menu.GetSafeHmenu(), static_cast<UINT>(i), TRUE, &info);
      // Under the modern theme the item is drawn by the menu, which keeps
      // its text in the item's record.
      std::wstring label = text;
      if ((info.fType & MFT_OWNERDRAW) && info.dwItemData)
        label = reinterpret_cast<const ThemeMenuItemRecord*>(info.dwItemData)->text.GetString();
      shown.push_back({id, label, !(info.fState & (MFS_GRAYED | MFS_DISABLED))});
    }
    return choice;
  }
};

class PlayerNavigationDialogTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    m_parent.CreateEx(0, L"Static", L"", WS_POPUP, CRect(0, 0, 240, 400), nullptr, 0);
    m_host.channels = {NavChannel(L"Alpha One", 0, 0x100), NavChannel(L"Beta Radio", 1, 0),
                       NavChannel(L"Gamma News", 2, 0x200), NavChannel(L"Delta Sport", 3, 0x300)};
  }
  void TearDown() override {
    if (m_dialog && m_dialog->GetSafeHwnd()) m_dialog->DestroyWindow();
    m_dialog.reset();
    m_parent.DestroyWindow();
    PlayerDialogTest::TearDown();
  }
  MenuDialog& Make() {
    m_dialog = std::make_unique<MenuDialog>(&m_host);
    EXPECT_TRUE(m_dialog->Create(&m_parent));
    m_dialog->FillChannelList();
    return *m_dialog;
  }
  std::vector<std::wstring> Rows() { return ListedRows(*m_dialog); }
  // The context menu opened from the keyboard on the selected row (or on the
  // list), choosing `choice`.
  void MenuOnSelection(UINT choice) {
    m_dialog->choice = choice;
    m_dialog->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_dialog->m_channelList.GetSafeHwnd()),
                          MAKELPARAM(-1, -1));
  }
  // The context menu opened with the mouse on row `row`.
  void MenuOnRow(int row, UINT choice) {
    CRect r;
    m_dialog->m_channelList.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    CPoint at = r.CenterPoint();
    m_dialog->m_channelList.ClientToScreen(&at);
    m_dialog->choice = choice;
    m_dialog->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_dialog->m_channelList.GetSafeHwnd()),
                          MAKELPARAM(at.x, at.y));
  }
  bool ShownEnabled(UINT id) {
    for (const auto& item : m_dialog->shown)
      if (item.id == id) return item.enabled;
    ADD_FAILURE() << "item " << id << " not shown";
    return false;
  }
  bool Shown(UINT id) {
    for (const auto& item : m_dialog->shown)
      if (item.id == id) return true;
    return false;
  }

  CWnd m_parent;
  NavigationHost m_host;
  std::unique_ptr<MenuDialog> m_dialog;
};

TEST_F(PlayerNavigationDialogTest, TheListShowsTvOrRadioStationsAndAChosenRowIsTuned) {
  m_host.current = 2;
  MenuDialog& d = Make();
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha One", L"Gamma News", L"Delta Sport"}), Rows());
  EXPECT_EQ(1, d.m_channelList.GetCurSel()) << "the current channel's row";
  EXPECT_EQ(L"Radio stations", Text(d, IDC_NAVIGATION_TV_RADIO));
  // The user picks Delta Sport: the main window is asked to jump to it.
  d.m_channelList.SetCurSel(2);
  d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NAVIGATION_CHANNELS, LBN_SELCHANGE),
                reinterpret_cast<LPARAM>(d.m_channelList.GetSafeHwnd()));
  EXPECT_EQ(std::vector<int>{3}, m_host.jumps);
  // The switch shows the radio stations and offers the TV stations again.
  Click(d, IDC_NAVIGATION_TV_RADIO);
  EXPECT_EQ(std::vector<std::wstring>{L"Beta Radio"}, Rows());
  EXPECT_EQ(L"TV stations", Text(d, IDC_NAVIGATION_TV_RADIO));
  Click(d, IDC_NAVIGATION_TV_RADIO);
  EXPECT_EQ(3u, Rows().size());
  // Outside digital TV a refill leaves the list as it is.
  m_host.digitalTv = false;
  m_host.channels.clear();
  d.FillChannelList();
  EXPECT_EQ(3u, Rows().size());
}

TEST_F(PlayerNavigationDialogTest, InfoIsEnabledByTheProgrammeFlagAndScanRefillsTheList) {
  MenuDialog& d = Make();
  d.UpdateDialogControls(&d, FALSE);
  EXPECT_FALSE(Enabled(d, IDC_NAVIGATION_INFO));
  d.SetChannelInfoAvailable(true);
  d.UpdateDialogControls(&d, FALSE);
  EXPECT_TRUE(Enabled(d, IDC_NAVIGATION_INFO));
  Click(d, IDC_NAVIGATION_INFO);
  EXPECT_EQ(1, m_host.infos);
  Click(d, IDC_NAVIGATION_SCAN);
  EXPECT_EQ(1, m_host.scans);
  EXPECT_EQ(L"Found", Rows().back()) << "the list is filled again after the scan";
}

TEST_F(PlayerNavigationDialogTest, TheContextMenuOffersWhatTheRowAllows) {
  m_host.current = 0;
  MenuDialog& d = Make();
  // On the selected first row: Watch and Move Up greyed.
  MenuOnSelection(0);
  ASSERT_EQ(6u, d.shown.size());
  EXPECT_FALSE(ShownEnabled(1));
  EXPECT_FALSE(ShownEnabled(2));
  EXPECT_TRUE(ShownEnabled(3));
  EXPECT_TRUE(ShownEnabled(4));
  EXPECT_TRUE(ShownEnabled(5));
  EXPECT_TRUE(ShownEnabled(6));
  EXPECT_EQ(L"Watch", d.shown[0].text);
  EXPECT_EQ(L"&Remove", d.shown[4].text);
  EXPECT_EQ(0, d.m_channelList.GetCurSel()) << "dismissed: the selection stays";
  // On the last row with the mouse: Watch enabled, Move Down greyed; the
  // row shows selected while the menu is open, the old one comes back.
  MenuOnRow(2, 0);
  EXPECT_TRUE(ShownEnabled(1));
  EXPECT_FALSE(ShownEnabled(3));
  EXPECT_EQ(0, d.m_channelList.GetCurSel());
  // Watch tunes the row.
  MenuOnRow(2, 1);
  EXPECT_EQ(std::vector<int>{3}, m_host.jumps);
  // An empty list: only Sort (greyed) and Remove all (greyed).
  m_host.channels.clear();
  d.FillChannelList();
  MenuOnSelection(0);
  ASSERT_EQ(2u, d.shown.size());
  EXPECT_FALSE(Shown(1));
  EXPECT_FALSE(ShownEnabled(4));
  EXPECT_FALSE(ShownEnabled(6));
}

TEST_F(PlayerNavigationDialogTest, MovingAndSortingChangeTheStoredListAndTheCurrentChannelFollows) {
  m_host.current = 2;  // Gamma News, the second TV row
  m_host.channels[3].originNumber = 4;
  m_host.channels[0].originNumber = 9;
  MenuDialog& d = Make();
  MenuOnSelection(2);  // Move Up
  EXPECT_EQ((std::vector<std::wstring>{L"Gamma News", L"Beta Radio", L"Alpha One", L"Delta Sport"}),
            ChannelNames(m_host.channels));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ChannelNumbers(m_host.channels));
  EXPECT_EQ(0, m_host.current) << "the current channel moved with its number";
  EXPECT_EQ((std::vector<std::wstring>{L"Gamma News", L"Alpha One", L"Delta Sport"}), Rows());
  EXPECT_EQ(0, d.m_channelList.GetCurSel());
  // Sort by LCN: Delta (4), Alpha (9), then Gamma and Beta in number order.
  MenuOnSelection(4);
  EXPECT_EQ((std::vector<std::wstring>{L"Delta Sport", L"Alpha One", L"Gamma News", L"Beta Radio"}),
            ChannelNames(m_host.channels));
  EXPECT_EQ(2, m_host.current);
  EXPECT_TRUE(m_host.tuned.empty());
}

TEST_F(PlayerNavigationDialogTest, RemovingTheSelectedLastRowTunesTheOneAboveAndRemovingAboveKeepsTheSelection) {
  m_host.current = 3;  // Delta Sport, the last TV row
  MenuDialog& d = Make();
  MenuOnSelection(5);
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha One", L"Gamma News"}), Rows());
  EXPECT_EQ(1, d.m_channelList.GetCurSel());
  EXPECT_EQ(2, m_host.current) << "Gamma News";
  EXPECT_EQ(std::vector<int>{2}, m_host.tuned);
  // A row above the selected one: the same channel stays selected, one
  // number lower, and nothing is tuned.
  MenuOnRow(0, 5);
  EXPECT_EQ(std::vector<std::wstring>{L"Gamma News"}, Rows());
  EXPECT_EQ(0, d.m_channelList.GetCurSel());
  EXPECT_EQ(1, m_host.current);
  EXPECT_EQ(L"Gamma News", m_host.channels[1].name);
  EXPECT_EQ(std::vector<int>{2}, m_host.tuned);
  // The radio station and then the only TV row left: nothing is current.
  m_host.channels.erase(m_host.channels.begin());
  m_host.channels[0].index = 0;
  m_host.current = 0;
  d.FillChannelList();
  MenuOnSelection(5);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(-1, m_host.current);
  EXPECT_TRUE(m_host.channels.empty());
}

TEST_F(PlayerNavigationDialogTest, RemoveAllAsksFirst) {
  m_host.current = 0;
  MenuDialog& d = Make();
  Answer("messagebox text=\"Are you sure you want to remove all channels from the list?\" -> no");
  MenuOnSelection(6);
  EXPECT_EQ(4u, m_host.channels.size());
  Answer("messagebox text=\"Are you sure you want to remove all channels from the list?\" -> yes");
  MenuOnSelection(6);
  EXPECT_TRUE(m_host.channels.empty());
  EXPECT_EQ(-1, m_host.current);
  EXPECT_TRUE(Rows().empty());
  (void)d;
}

TEST_F(PlayerNavigationDialogTest, EnterInTheListIsSwallowedAndASmallerDialogKeepsTheSelectionInView) {
  for (int i = 0; i < 40; ++i) m_host.channels.push_back(NavChannel(L"More", 4 + i, 0x400));
  m_host.current = 43;
  MenuDialog& d = Make();
  d.ShowWindow(SW_SHOW);
  m_parent.ShowWindow(SW_SHOW);
  d.m_channelList.SetFocus();
  MSG enter{d.m_channelList.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(d.PreTranslateMessage(&enter));
  EXPECT_TRUE(::IsWindow(d.GetSafeHwnd()));
  // Scrolled to the top, then made smaller: the selection comes into view.
  d.m_channelList.SetTopIndex(0);
  d.MoveWindow(0, 0, 200, 160);
  CRect client;
  d.m_channelList.GetClientRect(client);
  const int selected = d.m_channelList.GetCurSel();
  ASSERT_EQ(42, selected);
  const int height = static_cast<int>(d.m_channelList.SendMessage(LB_GETITEMHEIGHT, 0));
  const int top = d.m_channelList.GetTopIndex();
  // The selected row is the last whole row shown.
  EXPECT_LE((selected - top + 1) * height, client.Height());
  EXPECT_GT((selected - top + 2) * height, client.Height());
}

TEST_F(PlayerNavigationDialogTest, LooksAtBothDpisAndIsTwiceAsLargeAt192) {
  std::vector<int> widths;
  SaveLooks(
      "navigation-dialog",
      [&] {
        m_host.current = 2;
        MenuDialog& d = Make();
        d.SetChannelInfoAvailable(true);
        d.UpdateDialogControls(&d, FALSE);
        return capture::test::ShowSizedInParent(d, m_parent, widths);
      },
      [&] { m_dialog->DestroyWindow(); });
  capture::test::ExpectTwiceAsWideAt192(widths, 130);
}

TEST_F(PlayerNavigationDialogTest, ALanguageChangeRemakesThePanelInTheNewLanguageShowingTheSameStations) {
  capture::test::PanelInLanguages<CPlayerNavigationBar> panel(&m_host);
  ASSERT_TRUE(panel.Create());
  CPlayerNavigationDialog& d = panel.bar.m_navdlg;
  auto& language = panel.language;
  auto rows = [&] { return ListedRows(d); };
  m_host.current = 1;
  d.FillChannelList();
  d.SetChannelInfoAvailable(true);
  Click(d, IDC_NAVIGATION_TV_RADIO);  // the radio stations, offering TV again
  ASSERT_EQ(std::vector<std::wstring>{L"Beta Radio"}, rows());

  language.German();
  EXPECT_EQ(L"Navigationsleiste", panel.Title());
  EXPECT_EQ(L"Fernsehsender", Text(d, IDC_NAVIGATION_TV_RADIO));
  EXPECT_EQ(L"Suchlauf", Text(d, IDC_NAVIGATION_SCAN));
  EXPECT_EQ(std::vector<std::wstring>{L"Beta Radio"}, rows());
  EXPECT_EQ(0, d.m_channelList.GetCurSel()) << "the current channel's row";
  d.UpdateDialogControls(&d, FALSE);
  EXPECT_TRUE(Enabled(d, IDC_NAVIGATION_INFO));
  // The new window fills the panel.
  CRect client, dialog;
  panel.bar.GetClientRect(client);
  d.GetClientRect(dialog);
  EXPECT_EQ(client.Size(), dialog.Size());
  Click(d, IDC_NAVIGATION_TV_RADIO);
  EXPECT_EQ(L"Radiosender", Text(d, IDC_NAVIGATION_TV_RADIO));

  language.English();
  EXPECT_EQ(L"Navigation Bar", panel.Title());
  EXPECT_EQ(L"Radio stations", Text(d, IDC_NAVIGATION_TV_RADIO));
  EXPECT_EQ(L"Scan", Text(d, IDC_NAVIGATION_SCAN));
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha One", L"Gamma News", L"Delta Sport"}), rows());
}

}  // namespace
