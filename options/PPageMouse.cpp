/*
 * Edits the commands bound to the mouse buttons and the wheel on working copies that reach the
 * settings in OnApply. The three combo boxes carry command ids as item data; the grid keeps its
 * ids in m_ids and finds the choices of a cell through m_table, which points into three shared
 * lists. BuildActionLists must fill that table before a cell is used, so the constructor calls it.
 * OnInitDialog then loads the stored commands, adding those a list lacks. Editing a cell runs
 * through the begin, do and end label-edit handlers, the last of which changes m_ids.
 */
#include "options/PPageMouse.h"

#include <algorithm>

#include "app/VendrakeApp.h"
#include "dialogs/AddCommandDlg.h"
#include "options/OptionsIds.h"
#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageMouse, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageMouse, CQMVThemePPageBase)
ON_CBN_SELCHANGE(IDC_MOUSE_LEFT, &CPPageMouse::OnLeftClickChange)
ON_CBN_SELENDOK(IDC_MOUSE_RIGHT, &CPPageMouse::OnRightClickSelEndOk)
ON_NOTIFY(LVN_BEGINLABELEDIT, IDC_MOUSE_LIST, &CPPageMouse::OnBeginListLabelEdit)
ON_NOTIFY(LVN_DOLABELEDIT, IDC_MOUSE_LIST, &CPPageMouse::OnDoListLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDIT, IDC_MOUSE_LIST, &CPPageMouse::OnEndListLabelEdit)
ON_BN_CLICKED(IDC_MOUSE_DEFAULT, &CPPageMouse::OnBnClickedDefault)
END_MESSAGE_MAP()

namespace {

// Item data that marks the "<...>" entry of the right-click box; OnRightClickSelEndOk replaces it
// with a real choice.
constexpr DWORD_PTR kMoreCommands = 5032;
constexpr WORD kPlayPause = 889, kFullscreen = 830, kPlayerMenu = 949, kPlayerMenuFull = 950;

// The display name of a player command; false when the player has none.
bool CommandName(WORD id, CString& name) {
  // Without settings there is no command table, so a list built then holds just its "no action"
  // entry and "<...>".
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return false;
  for (const wmcmd& command : s->wmcmds) {
    if (command.cmd != id) continue;
    name = LoadPageString(command.nameStringId);
    return true;
  }
  return false;
}

// The order here is the row order of the grid. The lists in BuildActionLists, kDefaults and the
// strings from IDS_MOUSE_ROW_FIRST follow it too, so change them together. The row is not checked
// and must be 0 to 6.
MouseCommands* RowSetting(CAppSettings& s, int row) {
  MouseCommands* rows[CPPageMouse::kRows] = {&s.ButtonMiddle, &s.ButtonX1,  &s.ButtonX2,  &s.WheelUp,
                                             &s.WheelDown,    &s.WheelLeft, &s.WheelRight};
  return rows[row];
}

}  // namespace

// Id 0 is taken without a lookup and gets an empty name. A command the player lacks leaves both
// vectors untouched, so callers must expect Find to return -1 afterwards.
void MouseActionList::Add(WORD id) {
  CString name;
  if (id != 0 && !CommandName(id, name)) return;
  ids.push_back(id);
  // "<...>" has a name but no id, so a new name goes in front of it to keep ids[i] and names[i] in
  // step. With ids {0, 889}, adding 830 puts its id and its name both at index 2 and moves "<...>"
  // to 3.
  if (hasMore)
    names.insert(names.end() - 1, name);
  else
    names.push_back(name);
}

// Leaves names one longer than ids, so the index ids.size() means "<...>"; OnEndListLabelEdit
// relies on this. A second call does nothing.
void MouseActionList::AddMore() {
  if (hasMore) return;
  names.emplace_back(L"<...>");
  hasMore = true;
}

int MouseActionList::Find(WORD id) const {
  const auto found = std::find(ids.begin(), ids.end(), id);
  return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}

CPPageMouse::CPPageMouse() : CQMVThemePPageBase(IDD_PPAGEMOUSE, IDD_PPAGEMOUSE) { BuildActionLists(); }

// Rebuilding drops commands added through "<...>". The pointers in m_table stay good because the
// lists are members that are refilled in place.
void CPPageMouse::BuildActionLists() {
  m_middleList = {};
  m_extraList = {};
  m_wheelList = {};
  // 0 comes first in the three lists, so entry 0 is the empty "no action" choice that UpdateGrid
  // falls back on.
  for (WORD id : {0, 889, 830, 824, 944}) m_middleList.Add(id);
  for (WORD id : {0, 922, 921, 920, 919, 901, 902, 903, 904}) m_extraList.Add(id);
  for (WORD id : {0, 907, 908, 895, 894, 902, 901, 904, 903, 920, 919, 24001, 24000}) m_wheelList.Add(id);
  for (MouseActionList* list : {&m_middleList, &m_extraList, &m_wheelList}) list->AddMore();
  MouseActionList* rowLists[kRows] = {&m_middleList, &m_extraList, &m_extraList, &m_wheelList,
                                      &m_wheelList,  &m_wheelList, &m_wheelList};
  // Column 0 holds the row names and keeps a null pointer. The other four columns of a row share
  // one list, as do rows of the same kind, so a command added in one wheel cell is offered in all
  // wheel cells.
  for (int row = 0; row < kRows; ++row)
    for (int column = 1; column < kColumns; ++column) m_table[row][column] = rowLists[row];
}

bool CPPageMouse::ChooseCommand(WORD& command) {
  CAddCommandDlg dialog(this);
  if (dialog.DoModal() != IDOK) return false;
  command = dialog.GetSelectedCommand();
  return true;
}

void CPPageMouse::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_MOUSE_LEFT, m_leftClick);
  DDX_Control(dx, IDC_MOUSE_LEFT_DBL, m_leftDoubleClick);
  DDX_Control(dx, IDC_MOUSE_RIGHT, m_rightClick);
  DDX_Control(dx, IDC_MOUSE_LIST, m_list);
}

// Data that no entry carries clears the selection instead of leaving the previous one standing.
void CPPageMouse::SelectByData(CComboBox& combo, DWORD_PTR data) {
  for (int i = 0; i < combo.GetCount(); ++i) {
    if (combo.GetItemData(i) != data) continue;
    combo.SetCurSel(i);
    return;
  }
  combo.SetCurSel(-1);
}

// Inserts just before the last entry, so "<...>" must already be in the box and stays last: with
// three entries the new one gets index 2. A command without a name is not inserted and gives -1.
int CPPageMouse::InsertRightClickCommand(WORD command) {
  CString name;
  if (!CommandName(command, name)) return -1;
  const int at = m_rightClick.InsertString(m_rightClick.GetCount() - 1, name);
  m_rightClick.SetItemData(at, command);
  return at;
}

BOOL CPPageMouse::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  ::SetClassLongPtr(m_leftClick.m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(::LoadCursor(nullptr, IDC_HAND)));
  CAppSettings* s = AfxGetAppSettings();
  // Both left-button boxes offer the same three choices; a stored command outside them leaves the
  // box without a selection.
  for (CComboBox* combo : {static_cast<CComboBox*>(&m_leftClick), static_cast<CComboBox*>(&m_leftDoubleClick)}) {
    combo->ResetContent();
    combo->SetItemData(combo->AddString(L""), 0);
    combo->SetItemData(combo->AddString(LoadPageString(IDS_MOUSE_PLAYPAUSE)), kPlayPause);
    combo->SetItemData(combo->AddString(LoadPageString(IDS_MOUSE_FULLSCREEN)), kFullscreen);
  }
  m_rightClick.ResetContent();
  m_rightClick.SetItemData(m_rightClick.AddString(LoadPageString(IDS_MOUSE_PLAYER_MENU)), kPlayerMenu);
  m_rightClick.SetItemData(m_rightClick.AddString(LoadPageString(IDS_MOUSE_PLAYER_MENU_FULL)), kPlayerMenuFull);
  m_rightClick.SetItemData(m_rightClick.AddString(L"<...>"), kMoreCommands);
  if (s) {
    SelectByData(m_leftClick, s->ButtonLeft);
    SelectByData(m_leftDoubleClick, s->ButtonLeftDblClick);
    // A stored command other than the two menus must be in the box before SelectByData looks for
    // it.
    if (s->ButtonRight != kPlayerMenu && s->ButtonRight != kPlayerMenuFull)
      InsertRightClickCommand(static_cast<WORD>(s->ButtonRight));
    SelectByData(m_rightClick, s->ButtonRight);
    for (int row = 0; row < kRows; ++row) {
      const MouseCommands& stored = *RowSetting(*s, row);
      // Column c takes values[c - 1]: 1 is plain, 2 Ctrl, 3 Shift and 4 the right button held.
      // OnApply writes them back in this order.
      const UINT values[4] = {stored.normal, stored.ctrl, stored.shift, stored.rbtn};
      for (int column = 1; column < kColumns; ++column) {
        m_ids[row][column] = static_cast<WORD>(values[column - 1]);
        // A stored command the row does not offer becomes one of its choices.
        if (m_table[row][column]->Find(m_ids[row][column]) < 0) m_table[row][column]->Add(m_ids[row][column]);
      }
    }
  }

  if (IsThemedDrawingOn()) {
    m_list.SetExtendedStyle((m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT) &
                            ~(LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER));
    // The list's own flag stands in for LVS_EX_GRIDLINES, which was cleared just above.
    m_list.m_gridLines = true;
    m_list.ModifyStyle(WS_CLIPCHILDREN, 0);
  } else {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.ModifyStyle(0, WS_CLIPCHILDREN);
  }
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_COLUMNSNAPPOINTS);
  const CString headings[kColumns] = {LoadPageString(IDS_MOUSE_ACTION), LoadPageString(IDS_MOUSE_COMMAND), L"+ Ctrl",
                                      L"+ Shift", L"+ " + LoadPageString(IDS_MOUSE_RIGHT_BUTTON)};
  for (int column = 0; column < kColumns; ++column) {
    m_list.InsertColumn(column, headings[column], LVCFMT_LEFT, 80);
    LVCOLUMNW info{};
    info.mask = LVCF_MINWIDTH;
    // A provisional minimum, replaced below once the heading has been measured.
    info.cxMin = 20;
    m_list.SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  }
  // The seven row names must have consecutive string ids.
  for (int row = 0; row < kRows; ++row) m_list.InsertItem(row, LoadPageString(IDS_MOUSE_ROW_FIRST + row));
  UINT dpi = ::GetDpiForWindow(m_hWnd);
  if (dpi == 0) {
    CClientDC screen(nullptr);
    dpi = static_cast<UINT>(screen.GetDeviceCaps(LOGPIXELSX));
  }
  for (int column = 0; column < kColumns; ++column) {
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    const int header = m_list.GetColumnWidth(column);
    LVCOLUMNW info{};
    info.mask = LVCF_MINWIDTH;
    // The wider of the heading and 80 units scaled to the monitor: 80 pixels at 96 dpi, 120 at 144
    // dpi.
    info.cxMin = std::max(header, MulDiv(80, static_cast<int>(dpi), 96));
    m_list.SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    m_minWidths[column] = info.cxMin;
    FitColumn(column);
  }
  // Comes last, because it refits the columns and needs m_minWidths. Column 0 is already fitted by
  // the loop above and is not touched again.
  UpdateGrid();
  return TRUE;
}

void CPPageMouse::FitColumn(int column) {
  m_list.SetColumnWidth(column, LVSCW_AUTOSIZE);
  // An empty column keeps the width of its heading.
  if (m_list.GetColumnWidth(column) < m_minWidths[column]) m_list.SetColumnWidth(column, m_minWidths[column]);
}

void CPPageMouse::UpdateGrid() {
  for (int column = 1; column < kColumns; ++column) {
    for (int row = 0; row < kRows; ++row) {
      const MouseActionList& list = *m_table[row][column];
      // An id the list does not hold shows as entry 0, but m_ids keeps it and OnApply writes it
      // back unchanged.
      const int entry = list.Find(m_ids[row][column]);
      m_list.SetItemText(row, column, list.names.empty() ? CString() : list.names[entry < 0 ? 0 : entry]);
    }
    FitColumn(column);
  }
}

void CPPageMouse::OnLeftClickChange() { SetModified(); }

void CPPageMouse::OnRightClickSelEndOk() {
  const int selected = m_rightClick.GetCurSel();
  if (selected < 0 || m_rightClick.GetItemData(selected) != kMoreCommands) return;
  WORD command = 0;
  if (ChooseCommand(command)) {
    bool present = false;
    // A command already in the box is selected where it stands and not inserted twice.
    for (int i = 0; i < m_rightClick.GetCount(); ++i) present |= m_rightClick.GetItemData(i) == command;
    if (!present) InsertRightClickCommand(command);
    SelectByData(m_rightClick, command);
  } else {
    // After a cancel the box must not rest on "<...>", which is no command, so it goes back to the
    // player menu.
    SelectByData(m_rightClick, kPlayerMenu);
  }
  SetModified();
}

// Answers TRUE for the command cells of the seven rows, FALSE for the row names in column 0.
void CPPageMouse::OnBeginListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = (info->item.iItem >= 0 && info->item.iItem < kRows && info->item.iSubItem > 0) ? TRUE : FALSE;
}

void CPPageMouse::OnDoListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  const int row = info->item.iItem, column = info->item.iSubItem;
  if (row < 0 || row >= kRows || column <= 0 || column >= kColumns || !m_table[row][column]) return;
  const MouseActionList& list = *m_table[row][column];
  // The names include "<...>" as the last choice, so an index from this box can lie one past the
  // end of list.ids.
  m_list.ShowInPlaceComboBox(row, column, list.names, list.Find(m_ids[row][column]), false);
  *result = TRUE;
}

void CPPageMouse::OnEndListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  const int row = info->item.iItem, column = info->item.iSubItem;
  // An edit that changed nothing or brings no text leaves the cell alone and answers FALSE.
  if (!m_list.m_fInPlaceDirty || row < 0 || row >= kRows || column <= 0 || column >= kColumns || !info->item.pszText ||
      !m_table[row][column])
    return;
  MouseActionList& list = *m_table[row][column];
  int chosen = static_cast<int>(info->item.lParam);
  // An index past the ids is "<...>": in a list of five ids that is index 5. The dialog then
  // supplies the command, and -1 stands for a cancel.
  if (chosen >= static_cast<int>(list.ids.size())) {
    WORD command = 0;
    chosen = -1;
    if (ChooseCommand(command)) {
      // Add may refuse the command, so its place is looked up again; a result of -1 leaves the
      // cell as it was.
      if (list.Find(command) < 0) list.Add(command);
      chosen = list.Find(command);
    }
  }
  if (chosen >= 0 && chosen < static_cast<int>(list.ids.size())) {
    m_ids[row][column] = list.ids[chosen];
    m_list.SetItemText(row, column, list.names[chosen]);
    FitColumn(column);
    SetModified();
  }
  *result = TRUE;
}

// Changes the page alone; the settings follow in OnApply.
void CPPageMouse::OnBnClickedDefault() {
  SelectByData(m_leftClick, kPlayPause);
  SelectByData(m_leftDoubleClick, kFullscreen);
  SelectByData(m_rightClick, kPlayerMenu);
  // Columns are plain, Ctrl, Shift and right button. Wheel up, the fourth row, gets 907 plain and
  // 904 with Ctrl or the right button. The ids used here are also in their rows' lists, so
  // UpdateGrid can name them.
  static constexpr WORD kDefaults[kRows][4] = {
      {0, 0, 0, 0}, {921, 0, 0, 0}, {922, 0, 0, 0}, {907, 904, 0, 904}, {908, 903, 0, 903}, {0, 0, 0, 0}, {0, 0, 0, 0},
  };
  for (int row = 0; row < kRows; ++row)
    for (int column = 1; column < kColumns; ++column) m_ids[row][column] = kDefaults[row][column - 1];
  UpdateGrid();
  SetModified();
}

BOOL CPPageMouse::OnApply() {
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    // A box without a selection yields CB_ERR as an unsigned value, which stays distinct from the
    // 0 of the blank "no action" entry.
    auto selected = [](CComboBox& combo) {
      const int at = combo.GetCurSel();
      return static_cast<UINT>(at < 0 ? CB_ERR : combo.GetItemData(at));
    };
    s->ButtonLeft = selected(m_leftClick);
    s->ButtonLeftDblClick = selected(m_leftDoubleClick);
    s->ButtonRight = selected(m_rightClick);
    for (int row = 0; row < kRows; ++row)
      *RowSetting(*s, row) = {m_ids[row][1], m_ids[row][2], m_ids[row][3], m_ids[row][4]};
  }
  return CQMVThemePPageBase::OnApply();
}
