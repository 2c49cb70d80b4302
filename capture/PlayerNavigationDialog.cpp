/*
 * Shows the stored channels as list rows and edits the stored list from a context menu. Rows carry
 * the channel number as item data, because the TV or radio filter makes row positions differ from
 * channel numbers. A selection goes through OnChangeChannel to the host's JumpToChannel. A menu
 * choice goes from OnContextMenu to ApplyMenuChoice, which changes the host's vector and current
 * number by reference and then refills the list, since the numbers held by the rows may be out of
 * date.
 */
#include "capture/PlayerNavigationDialog.h"

#include <algorithm>
#include <exception>

#include "platform/user/winuser.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeMenu.h"

namespace {

CString NavigationText(UINT id, const wchar_t* fallback) {
  CString text;
  if (!text.LoadString(id)) text = fallback;
  return text;
}

DigitalChannel* FindNumbered(std::vector<DigitalChannel>& channels, int number) {
  for (DigitalChannel& c : channels)
    if (c.index == number) return &c;
  return nullptr;
}

// The context menu's items.
enum MenuChoice : UINT { kWatch = 1, kMoveUp, kMoveDown, kSortByLcn, kRemove, kRemoveAll };

}  // namespace

namespace navigation {

std::vector<int> ListedChannels(const std::vector<DigitalChannel>& channels, bool tv) {
  std::vector<int> numbers;
  for (const DigitalChannel& c : channels)
    if ((c.videoPid != 0) == tv) numbers.push_back(c.index);
  return numbers;
}

void SwapChannels(std::vector<DigitalChannel>& channels, int a, int b, int& current) {
  DigitalChannel* first = FindNumbered(channels, a);
  DigitalChannel* second = FindNumbered(channels, b);
  if (!first || !second || first == second) return;
  if (current == a)
    current = b;
  else if (current == b)
    current = a;
  // Two swaps, first the numbers and then the whole entries, so each place keeps its number while
  // the channels change places. With A numbered 2 and B numbered 5, A's place ends up holding B as
  // 2 and B's place holds A as 5; a current of 2 has become 5 and still means A.
  std::swap(first->index, second->index);
  // The places too, so that numbers keep following the list's order.
  std::swap(*first, *second);
}

void SortByLcn(std::vector<DigitalChannel>& channels, int& current) {
  std::stable_sort(channels.begin(), channels.end(), [](const DigitalChannel& l, const DigitalChannel& r) {
    // A logical number of 0 counts as none and sorts last. Channels 0, 1, 2 with logical numbers
    // 0, 7, 3 come out in the order 2, 1, 0.
    if ((l.originNumber == 0) != (r.originNumber == 0)) return l.originNumber != 0;
    if (l.originNumber != 0) return l.originNumber < r.originNumber;
    return l.index < r.index;
  });
  int renumbered = -1;
  for (size_t i = 0; i < channels.size(); ++i) {
    // The old number is compared before it is overwritten, and only the first match counts. In the
    // example above a current of 0 becomes 2; a current that matches no channel becomes -1.
    if (renumbered < 0 && channels[i].index == current) renumbered = static_cast<int>(i);
    channels[i].index = static_cast<int>(i);
  }
  if (current >= 0) current = renumbered;
}

bool RemoveChannel(std::vector<DigitalChannel>& channels, int number) {
  const auto found =
      std::find_if(channels.begin(), channels.end(), [&](const DigitalChannel& c) { return c.index == number; });
  if (found == channels.end()) return false;
  channels.erase(found);
  // Closes the gap: removing 2 from 0, 1, 2, 3 turns 3 into 2. The current number is not touched
  // here; ApplyMenuChoice sets it after the refill.
  for (DigitalChannel& c : channels)
    if (c.index > number) --c.index;
  return true;
}

}  // namespace navigation

void SelectListBoxItemByData(CListBox& list, int value) {
  for (int row = 0; row < list.GetCount(); ++row)
    if (static_cast<int>(list.GetItemData(row)) == value) {
      list.SetCurSel(row);
      return;
    }
}

IMPLEMENT_DYNAMIC(CNavListBox, CQMVThemeListBox)
IMPLEMENT_DYNAMIC(CPlayerNavigationDialog, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(CPlayerNavigationDialog, CQMVThemeResizableDialog)
ON_LBN_SELCHANGE(IDC_NAVIGATION_CHANNELS, &CPlayerNavigationDialog::OnChangeChannel)
ON_BN_CLICKED(IDC_NAVIGATION_INFO, &CPlayerNavigationDialog::OnButtonInfo)
ON_UPDATE_COMMAND_UI(IDC_NAVIGATION_INFO, &CPlayerNavigationDialog::OnUpdateButtonInfo)
ON_BN_CLICKED(IDC_NAVIGATION_SCAN, &CPlayerNavigationDialog::OnTunerScan)
ON_BN_CLICKED(IDC_NAVIGATION_TV_RADIO, &CPlayerNavigationDialog::OnButtonFilterStations)
ON_WM_CONTEXTMENU()
ON_WM_ENTERMENULOOP()
ON_WM_EXITMENULOOP()
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPlayerNavigationDialog::CPlayerNavigationDialog(INavigationHost* host)
    : CQMVThemeResizableDialog(IDD_NAVIGATION_DIALOG), m_host(host) {}

BOOL CPlayerNavigationDialog::Create(CWnd* parent) {
  if (!CDialog::Create(IDD_NAVIGATION_DIALOG, parent)) return FALSE;
  AddAnchor(IDC_NAVIGATION_CHANNELS, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_NAVIGATION_INFO, BOTTOM_LEFT);
  AddAnchor(IDC_NAVIGATION_SCAN, BOTTOM_RIGHT);
  AddAnchor(IDC_NAVIGATION_TV_RADIO, BOTTOM_LEFT, BOTTOM_RIGHT);
  return TRUE;
}

void CPlayerNavigationDialog::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NAVIGATION_CHANNELS, m_channelList);
  DDX_Control(dx, IDC_NAVIGATION_INFO, m_buttonInfo);
  DDX_Control(dx, IDC_NAVIGATION_TV_RADIO, m_buttonFilterStations);
  DDX_Control(dx, IDC_NAVIGATION_SCAN, m_buttonScan);
}

BOOL CPlayerNavigationDialog::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  EnableDarkFrame(this);
  SetFilterText();
  // No control takes the focus from the main window.
  return FALSE;
}

void CPlayerNavigationDialog::SetFilterText() {
  // The button names the list a press would switch to, not the one shown.
  if (m_buttonFilterStations.GetSafeHwnd())
    m_buttonFilterStations.SetWindowText(m_tvStations ? NavigationText(41117, L"Radio stations")
                                                      : NavigationText(41118, L"TV stations"));
}

void CPlayerNavigationDialog::FillChannelList() {
  if (!m_host || !m_host->IsDigitalTvPlaying() || !m_channelList.GetSafeHwnd()) return;
  m_channelList.ResetContent();
  const int current = m_host->CurrentChannel();
  for (const DigitalChannel& c : m_host->Channels()) {
    if ((c.videoPid != 0) != m_tvStations) continue;
    // The row is taken from the result, since a sorting list box need not append; a negative
    // result means that nothing was added.
    const int row = m_channelList.AddString(c.name);
    if (row < 0) continue;
    m_channelList.SetItemData(row, static_cast<DWORD_PTR>(c.index));
    // The filter may hide the current channel, and then no row is selected. SetCurSel sends no
    // LBN_SELCHANGE, so a refill does not tune.
    if (c.index == current) m_channelList.SetCurSel(row);
  }
}

void CPlayerNavigationDialog::OnChangeChannel() {
  const int row = m_channelList.GetCurSel();
  if (row == LB_ERR || !m_host) return;
  m_host->JumpToChannel(static_cast<int>(m_channelList.GetItemData(row)));
}

void CPlayerNavigationDialog::OnButtonInfo() {
  if (m_host) m_host->ShowChannelInfo();
}

void CPlayerNavigationDialog::OnUpdateButtonInfo(CCmdUI* ui) { ui->Enable(m_channelInfoAvailable); }

void CPlayerNavigationDialog::OnTunerScan() {
  if (m_host) m_host->RunTunerScan();
  FillChannelList();
}

void CPlayerNavigationDialog::OnButtonFilterStations() {
  m_tvStations = !m_tvStations;
  FillChannelList();
  SetFilterText();
}

BOOL CPlayerNavigationDialog::PreTranslateMessage(MSG* msg) {
  // Enter in the list neither closes the dialog nor presses a button.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_channelList.GetSafeHwnd() &&
      ::GetFocus() == m_channelList.GetSafeHwnd())
    return TRUE;
  return CQMVThemeResizableDialog::PreTranslateMessage(msg);
}

void CPlayerNavigationDialog::OnContextMenu(CWnd*, CPoint point) {
  if (!m_channelList.GetSafeHwnd()) return;
  const int count = m_channelList.GetCount();
  // Read before a right click moves the selection: ApplyMenuChoice needs it to restore the row on
  // dismissal and to tell whether the selected channel is the one removed.
  const int selected = m_channelList.GetCurSel();
  int row = -1;
  if (point.x == -1 && point.y == -1) {
    // From the keyboard: the selected row, at its top-left corner.
    row = selected;
    CRect at;
    if (row >= 0)
      m_channelList.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&at));
    else
      m_channelList.GetClientRect(at);
    point = at.TopLeft();
    m_channelList.ClientToScreen(&point);
  } else {
    CPoint client = point;
    m_channelList.ScreenToClient(&client);
    const DWORD hit = static_cast<DWORD>(
        m_channelList.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(client.x), client.y)));
    // The high word is set when the point lies outside the client area. The low word is the
    // nearest row, so a list without rows is ruled out by the count.
    if (HIWORD(hit) == 0 && static_cast<int>(LOWORD(hit)) < count) {
      row = LOWORD(hit);
      // The row the menu is about shows selected while it is open.
      m_channelList.SetCurSel(row);
    }
  }

  CQMVThemeMenu menu;
  menu.CreatePopupMenu();
  const bool onRow = row >= 0;
  auto flags = [](bool grey) { return MF_STRING | (grey ? MF_GRAYED : MF_ENABLED); };
  if (onRow) {
    // Grey for the row already selected, which from the keyboard is always the case.
    menu.AppendMenu(flags(row == selected), kWatch, NavigationText(57421, L"Watch"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(flags(row == 0), kMoveUp, NavigationText(57422, L"Move Up"));
    menu.AppendMenu(flags(row == count - 1), kMoveDown, NavigationText(57423, L"Move Down"));
  }
  menu.AppendMenu(flags(count < 2), kSortByLcn, NavigationText(57424, L"Sort by LCN"));
  menu.AppendMenu(MF_SEPARATOR);
  if (onRow) menu.AppendMenu(MF_STRING, kRemove, NavigationText(14116, L"&Remove"));
  menu.AppendMenu(flags(count < 1), kRemoveAll, NavigationText(57425, L"Remove all"));
  menu.ThemeMenuItems(false);

  ApplyMenuChoice(TrackContextMenu(menu, point), row, selected);
}

UINT CPlayerNavigationDialog::TrackContextMenu(CMenu& menu, CPoint at) {
  // TPM_RETURNCMD gives the item's id back as the result. The dialog owns the menu, so the menu
  // loop messages arrive here and OnEnterMenuLoop and OnExitMenuLoop pass them to the panel.
  return static_cast<UINT>(
      ::TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
}

void CPlayerNavigationDialog::OnEnterMenuLoop(BOOL trackPopup) {
  if (CWnd* panel = GetParent()) panel->SendMessage(WM_ENTERMENULOOP, trackPopup);
}

void CPlayerNavigationDialog::OnExitMenuLoop(BOOL trackPopup) {
  if (CWnd* panel = GetParent()) panel->SendMessage(WM_EXITMENULOOP, trackPopup);
}

void CPlayerNavigationDialog::ApplyMenuChoice(UINT choice, int row, int selectedBefore) {
  if (!m_host) return;
  try {
    std::vector<DigitalChannel>& channels = m_host->Channels();
    int& current = m_host->CurrentChannel();
    const int count = m_channelList.GetCount();
    auto numberAt = [&](int r) { return static_cast<int>(m_channelList.GetItemData(r)); };
    switch (choice) {
      case kWatch:
        // A right click has already selected its row, so this reads the clicked one.
        OnChangeChannel();
        break;
      case kMoveUp:
      case kMoveDown: {
        // The neighbour is the next row shown, not the next entry in the vector: with TV channels
        // 0 and 3 around radio channels 1 and 2, moving 3 up exchanges 0 and 3 and leaves the
        // radio stations in place.
        const int other = choice == kMoveUp ? row - 1 : row + 1;
        if (row < 0 || other < 0 || other >= count) break;
        navigation::SwapChannels(channels, numberAt(row), numberAt(other), current);
        FillChannelList();
        break;
      }
      case kSortByLcn:
        navigation::SortByLcn(channels, current);
        FillChannelList();
        break;
      case kRemove: {
        if (row < 0) break;
        const bool removingSelected = row == selectedBefore;
        const bool found = navigation::RemoveChannel(channels, numberAt(row));
        FillChannelList();
        int next = selectedBefore;
        // Finds the row to select once the rows have closed up; count is still the number before
        // the removal. With five rows and row 3 selected, removing row 1 gives 2, and removing row
        // 3 keeps 3, now the following channel. Removing a selected row 4, the last, gives 3.
        if (row < selectedBefore || (removingSelected && row == count - 1)) next = selectedBefore - 1;
        // With no selection before or no rows left, there is no current channel afterwards.
        if (!found || m_channelList.GetCount() == 0 || next < 0 || next >= m_channelList.GetCount()) {
          current = -1;
          break;
        }
        current = numberAt(next);
        m_channelList.SetCurSel(next);
        // Tunes only when the selected row itself was removed. JumpToChannel would not do: it
        // skips the current channel, and current already holds the new number.
        if (removingSelected) m_host->SetChannel(current);
        break;
      }
      case kRemoveAll:
        if (ThemedMessageBox(this,
                             NavigationText(57426, L"Are you sure you want to remove all channels from the list?"),
                             nullptr, MB_ICONQUESTION | MB_YESNO) == IDYES) {
          channels.clear();
          current = -1;
          FillChannelList();
        }
        break;
      default:
        // Dismissed: the row selected before comes back.
        m_channelList.SetCurSel(selectedBefore);
        break;
    }
  } catch (const std::exception&) {
    // The vector may be partly changed by now, so the rows are rebuilt from what it holds.
    FillChannelList();
  }
}

void CPlayerNavigationDialog::OnSize(UINT type, int cx, int cy) {
  CQMVThemeResizableDialog::OnSize(type, cx, cy);
  KeepSelectionVisible();
}

void CPlayerNavigationDialog::KeepSelectionVisible() {
  if (!m_channelList.GetSafeHwnd()) return;
  const int selected = m_channelList.GetCurSel();
  if (selected < 0) return;
  CRect client;
  m_channelList.GetClientRect(client);
  int sum = 0;
  // Adds row heights from the selected row upwards until they exceed the list's height. With rows
  // of 30, a height of 100 and row 5 selected, the sum reaches 120 at row 2, so row 3 becomes the
  // top and rows 3 to 5 fit. If everything up to row 0 fits, the scroll position is left alone.
  for (int row = selected; row >= 0; --row) {
    sum += static_cast<int>(m_channelList.SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(row)));
    if (sum > client.Height()) {
      m_channelList.SetTopIndex(row + 1);
      return;
    }
  }
}

void CPlayerNavigationDialog::OnDestroy() {
  if (m_channelList.GetSafeHwnd()) m_channelList.ResetContent();
  CQMVThemeResizableDialog::OnDestroy();
}
