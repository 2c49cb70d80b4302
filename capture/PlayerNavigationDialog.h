// The navigation panel's dialog: the stored digital TV channels (TV
// stations or radio stations), the Info, Scan and TV/radio buttons, and the
// list's context menu that watches, moves, sorts and removes channels of
// the settings' channel list. Choosing a channel makes the main window tune
// it.
#pragma once

#include <vector>

#include "capture/DigitalChannel.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeCombo.h"

constexpr UINT IDD_NAVIGATION_DIALOG = 20005;
constexpr UINT IDC_NAVIGATION_CHANNELS = 12138;
constexpr UINT IDC_NAVIGATION_INFO = 22046;
constexpr UINT IDC_NAVIGATION_SCAN = 22043;
constexpr UINT IDC_NAVIGATION_TV_RADIO = 22047;

// What the dialog asks of the main window.
class INavigationHost {
 public:
  virtual ~INavigationHost() = default;
  // Digital TV plays (playback mode 4): only then is the list filled.
  virtual bool IsDigitalTvPlaying() const = 0;
  // The main window's jump to channel n (command 4300 + n): tuned unless it
  // is the current one.
  virtual void JumpToChannel(int number) = 0;
  // Tunes channel n.
  virtual void SetChannel(int number) = 0;
  // Reads and shows the current channel's programme.
  virtual void ShowChannelInfo() = 0;
  // The modal tuner scan.
  virtual void RunTunerScan() = 0;
  // The stored channels and the current channel's number (-1 none).
  virtual std::vector<DigitalChannel>& Channels() = 0;
  virtual int& CurrentChannel() = 0;
};

// The changes the context menu makes to the channel list. Numbers follow
// list order; `current` is the current channel's number and follows its
// channel.
namespace navigation {
// The numbers of the TV stations (a video PID) or the radio stations, in
// list order.
std::vector<int> ListedChannels(const std::vector<DigitalChannel>& channels, bool tv);
// Exchanges the channels numbered a and b: their numbers and their places.
void SwapChannels(std::vector<DigitalChannel>& channels, int a, int b, int& current);
// Channels with a logical channel number first, by that number; the others
// after them in their number order; then numbered 0, 1, 2, ...
void SortByLcn(std::vector<DigitalChannel>& channels, int& current);
// Removes the channel numbered `number` and numbers the ones above it one
// lower; false when there is none.
bool RemoveChannel(std::vector<DigitalChannel>& channels, int number);
}  // namespace navigation

// The channel list: a themed list box with nothing of its own.
class CNavListBox : public CQMVThemeListBox {
  DECLARE_DYNAMIC(CNavListBox)
};

// Selects the first row whose item data is `value`; nothing when none is.
void SelectListBoxItemByData(CListBox& list, int value);

class CPlayerNavigationDialog : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CPlayerNavigationDialog)
 public:
  explicit CPlayerNavigationDialog(INavigationHost* host);
  ~CPlayerNavigationDialog() override = default;

  // The dialog window as a child of the panel, anchored for resizing.
  BOOL Create(CWnd* parent);
  // Refills the list, only in digital TV playback.
  void FillChannelList();
  // The current channel's programme has been read: Info is enabled.
  void SetChannelInfoAvailable(bool available) { m_channelInfoAvailable = available; }
  bool ChannelInfoAvailable() const { return m_channelInfoAvailable; }
  bool ShowsTvStations() const { return m_tvStations; }

  BOOL PreTranslateMessage(MSG* msg) override;

  CNavListBox m_channelList;
  CQMVThemeButton m_buttonInfo;
  CQMVThemeButton m_buttonFilterStations;
  // Scan looks as the other two do in either scheme.
  CQMVThemeButton m_buttonScan;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnChangeChannel();
  afx_msg void OnButtonInfo();
  afx_msg void OnUpdateButtonInfo(CCmdUI* ui);
  afx_msg void OnTunerScan();
  afx_msg void OnButtonFilterStations();
  afx_msg void OnContextMenu(CWnd* window, CPoint point);
  // The context menu's loop is told to the panel, which stays shown while
  // its menu is open.
  afx_msg void OnEnterMenuLoop(BOOL trackPopup);
  afx_msg void OnExitMenuLoop(BOOL trackPopup);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
  // Shows the context menu at the screen point and gives the chosen item,
  // 0 when it was dismissed.
  virtual UINT TrackContextMenu(CMenu& menu, CPoint at);

 private:
  void SetFilterText();
  // Makes the selected row the last whole row shown when it is below the
  // rows shown.
  void KeepSelectionVisible();
  // The context menu's change to the channel list; the list is refilled.
  void ApplyMenuChoice(UINT choice, int row, int selectedBefore);

  INavigationHost* m_host;
  bool m_channelInfoAvailable = false;
  bool m_tvStations = true;
};
