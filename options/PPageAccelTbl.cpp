/*
 * Lets the user edit the key, app command and remote bindings of commands in a list, working on a
 * copy that reaches the settings' table only in OnApply. Each list item points to a KeyRowData
 * owned by m_rows, whose index leads to its command, so sorting and filtering leave the copy's
 * order alone. An in-place edit passes through the begin, do and end handlers; the last one writes
 * to the copy and works out the conflict marks that the drawing code colours. Two timers drive the
 * delayed filter and the remote connection's status.
 */
#include "options/PPageAccelTbl.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "app/VendrakeApp.h"
#include "common/PathTextHelpers.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

#ifndef CDRF_NOTIFYSUBITEMDRAW
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#endif
#ifndef CDDS_SUBITEM
#define CDDS_SUBITEM 0x00020000
#endif

IMPLEMENT_DYNAMIC(CPPageAccelTbl, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageAccelTbl, CQMVThemePPageBase)
ON_NOTIFY(LVN_BEGINLABELEDIT, IDC_KEYS_LIST, &CPPageAccelTbl::OnBeginListLabelEdit)
ON_NOTIFY(LVN_DOLABELEDIT, IDC_KEYS_LIST, &CPPageAccelTbl::OnDoListLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDIT, IDC_KEYS_LIST, &CPPageAccelTbl::OnEndListLabelEdit)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_KEYS_LIST, &CPPageAccelTbl::OnListColumnClick)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_KEYS_LIST, &CPPageAccelTbl::OnCustomdrawList)
ON_EN_CHANGE(IDC_KEYS_FILTER, &CPPageAccelTbl::OnChangeFilterEdit)
ON_BN_CLICKED(IDC_KEYS_SELECT_ALL, &CPPageAccelTbl::OnBnClickedSelectAll)
ON_BN_CLICKED(IDC_KEYS_RESET, &CPPageAccelTbl::OnBnClickedReset)
ON_WM_TIMER()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

const AppCommandName AppCommandNames[42] = {
    {0, L""},
    {14, L"MEDIA_PLAY_PAUSE"},
    {46, L"MEDIA_PLAY"},
    {47, L"MEDIA_PAUSE"},
    {13, L"MEDIA_STOP"},
    {11, L"MEDIA_NEXTTRACK"},
    {12, L"MEDIA_PREVIOUSTRACK"},
    {49, L"MEDIA_FAST_FORWARD"},
    {50, L"MEDIA_REWIND"},
    {51, L"MEDIA_CHANNEL_UP"},
    {52, L"MEDIA_CHANNEL_DOWN"},
    {48, L"MEDIA_RECORD"},
    {9, L"VOLUME_DOWN"},
    {10, L"VOLUME_UP"},
    {8, L"VOLUME_MUTE"},
    {16, L"LAUNCH_MEDIA_SELECT"},
    {17, L"LAUNCH_APP1"},
    {18, L"LAUNCH_APP2"},
    {30, L"OPEN"},
    {31, L"CLOSE"},
    {53, L"DELETE"},
    {0x10209, L"MCE_DETAILS"},
    {0x1008D, L"MCE_GUIDE"},
    {0x10025, L"MCE_TVJUMP"},
    {0x10082, L"MCE_STANDBY"},
    {0x10080, L"MCE_OEM1"},
    {0x10081, L"MCE_OEM2"},
    {0x10046, L"MCE_MYTV"},
    {0x1004A, L"MCE_MYVIDEOS"},
    {0x10049, L"MCE_MYPICTURES"},
    {0x10047, L"MCE_MYMUSIC"},
    {0x10048, L"MCE_RECORDEDTV"},
    {0x1004B, L"MCE_DVDANGLE"},
    {0x1004C, L"MCE_DVDAUDIO"},
    {0x10024, L"MCE_DVDMENU"},
    {0x1004D, L"MCE_DVDSUBTITLE"},
    {0x1005B, L"MCE_RED"},
    {0x1005C, L"MCE_GREEN"},
    {0x1005D, L"MCE_YELLOW"},
    {0x1005E, L"MCE_BLUE"},
    {0x100B5, L"MCE_MEDIA_NEXTTRACK"},
    {0x100B6, L"MCE_MEDIA_PREVIOUSTRACK"},
};

namespace {

constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT_PTR kFilterTimer = 2;
// The column numbers 0 to 5 are also written out in CellText, the sort, the colouring and the edit
// handlers, so a column added or moved in SetupColumns must be followed there.
constexpr int kColumnCount = 6;
constexpr BYTE kModifierFlags = FSHIFT | FCONTROL | FALT;

// The menu's own names of keys; the list's Key column names them as the
// toolkit does.
const wchar_t* MenuKeyName(WORD key) {
  static const struct {
    WORD key;
    const wchar_t* name;
  } kNames[] = {
      {0x01, L"LBtn"},
      {0x02, L"RBtn"},
      {0x03, L"Cancel"},
      {0x04, L"MBtn"},
      {0x05, L"X1Btn"},
      {0x06, L"X2Btn"},
      {0x08, L"Back"},
      {0x09, L"Tab"},
      {0x0C, L"Clear"},
      {0x0D, L"Enter"},
      {0x10, L"Shift"},
      {0x11, L"Ctrl"},
      {0x12, L"Alt"},
      {0x13, L"Pause"},
      {0x14, L"Capital"},
      {0x15, L"Hangul"},
      {0x17, L"Junja"},
      {0x18, L"Final"},
      {0x19, L"Kanji"},
      {0x1B, L"Escape"},
      {0x1C, L"Convert"},
      {0x1D, L"Non Convert"},
      {0x1E, L"Accept"},
      {0x1F, L"Mode Change"},
      {0x20, L"Space"},
      {0x21, L"PgUp"},
      {0x22, L"PgDn"},
      {0x23, L"End"},
      {0x24, L"Home"},
      {0x25, L"Left"},
      {0x26, L"Up"},
      {0x27, L"Right"},
      {0x28, L"Down"},
      {0x29, L"Select"},
      {0x2A, L"Print"},
      {0x2B, L"Execute"},
      {0x2C, L"Snapshot"},
      {0x2D, L"Insert"},
      {0x2E, L"Delete"},
      {0x2F, L"Help"},
      {0x5B, L"LWin"},
      {0x5C, L"RWin"},
      {0x5D, L"Apps"},
      {0x5F, L"Sleep"},
      {0x6A, L"Multiply"},
      {0x6B, L"Add"},
      {0x6C, L"Separator"},
      {0x6D, L"Subtract"},
      {0x6E, L"Decimal"},
      {0x6F, L"Divide"},
      {0x90, L"Numlock"},
      {0x91, L"Scroll"},
      {0x92, L"OEM FJ Jisho"},
      {0x93, L"OEM FJ Msshou"},
      {0x94, L"OEM FJ Touroku"},
      {0x95, L"OEM FJ Loya"},
      {0x96, L"OEM FJ Roya"},
      {0xA0, L"LShift"},
      {0xA1, L"RShift"},
      {0xA2, L"LCtrl"},
      {0xA3, L"RCtrl"},
      {0xA4, L"LAlt"},
      {0xA5, L"RAlt"},
      {0xA6, L"Browser Back"},
      {0xA7, L"Browser Forward"},
      {0xA8, L"Browser Refresh"},
      {0xA9, L"Browser Stop"},
      {0xAA, L"Browser Search"},
      {0xAB, L"Browser Favorites"},
      {0xAC, L"Browser Home"},
      {0xAD, L"Volume Mute"},
      {0xAE, L"Volume Down"},
      {0xAF, L"Volume Up"},
      {0xB0, L"Media Next Track"},
      {0xB1, L"Media Prev Track"},
      {0xB2, L"Media Stop"},
      {0xB3, L"Media Play/Pause"},
      {0xB4, L"Launch Mail"},
      {0xB5, L"Launch Media Select"},
      {0xB6, L"Launch App1"},
      {0xB7, L"Launch App2"},
      {0xBA, L"OEM 1"},
      {0xBB, L"Plus"},
      {0xBC, L"Comma"},
      {0xBD, L"Minus"},
      {0xBE, L"Period"},
      {0xBF, L"OEM 2"},
      {0xC0, L"`"},
      {0xDB, L"["},
      {0xDC, L"OEM 5"},
      {0xDD, L"]"},
      {0xDE, L"OEM 7"},
      {0xDF, L"OEM 8"},
      {0xE1, L"OEM AX"},
      {0xE2, L"OEM 102"},
      {0xE3, L"ICO Help"},
      {0xE4, L"ICO 00"},
      {0xE5, L"Process Key"},
      {0xE6, L"ICO Clear"},
      {0xE7, L"Packet"},
      {0xE9, L"OEM Reset"},
      {0xEA, L"OEM Jump"},
      {0xEB, L"OEM PA1"},
      {0xEC, L"OEM PA2"},
      {0xED, L"OEM PA3"},
      {0xEE, L"OEM WSCtrl"},
      {0xEF, L"OEM CUSEL"},
      {0xF0, L"OEM ATTN"},
      {0xF1, L"OEM Finish"},
      {0xF2, L"OEM Copy"},
      {0xF3, L"OEM Auto"},
      {0xF4, L"OEM ENLW"},
      {0xF5, L"OEM Backtab"},
      {0xF6, L"ATTN"},
      {0xF7, L"CRSEL"},
      {0xF8, L"EXSEL"},
      {0xF9, L"EREOF"},
      {0xFA, L"Play"},
      {0xFB, L"Zoom"},
      {0xFC, L"Noname"},
      {0xFD, L"PA1"},
      {0xFE, L"OEM Clear"},
      {0xFF, L"Multimedia keys"},
  };
  for (const auto& entry : kNames)
    if (entry.key == key) return entry.name;
  return nullptr;
}

// Tries the ranges with computed names first, then the table, then the codes shown in hex, and
// last the plain character. Numpad digits count from 0x60, so 0x65 gives "Numpad 5"; function keys
// count from 0x6F, so 0x70 gives "F1" and 0x87 gives "F24".
CString MenuKeyText(WORD key) {
  CString text;
  if (key >= 0x60 && key <= 0x69) {
    text.Format(L"Numpad %d", key - 0x60);
  } else if (key >= 0x70 && key <= 0x87) {
    text.Format(L"F%d", key - 0x6F);
  } else if (const wchar_t* name = MenuKeyName(key)) {
    text = name;
  } else if (key == 0x07 || key == 0x0E || key == 0x0F || key == 0x16 || key == 0x1A || (key >= 0x3A && key <= 0x40)) {
    text.Format(L"Undefined (0x%02x)", key);
  } else if (key == 0x0A || key == 0x0B || key == 0x5E || key == 0xB8 || key == 0xB9 || (key >= 0xC1 && key <= 0xD7) ||
             key == 0xE0) {
    text.Format(L"Reserved (0x%02x)", key);
  } else if ((key >= 0x88 && key <= 0x8F) || (key >= 0x97 && key <= 0x9F) || (key >= 0xD8 && key <= 0xDA) ||
             key == 0xE8) {
    text.Format(L"Unassigned (0x%02x)", key);
  } else {
    text.Format(L"%c", static_cast<wchar_t>(key));
  }
  return text;
}

CString CommandName(const wmcmd& command) { return LoadPageString(command.nameStringId); }

CString KeyText(const wmcmd& command) {
  CString text;
  FormatHotkeyText(command.key, command.fVirt, text);
  return text;
}

CString CellText(const wmcmd& command, int column) {
  CString text;
  switch (column) {
    case 0:
      return CommandName(command);
    case 1:
      return KeyText(command);
    case 2:
      text.Format(L"%u", static_cast<unsigned>(command.cmd));
      return text;
    case 3:
      return CPPageAccelTbl::GetAppCommandName(command.appCommand);
    case 4:
      return CString(command.remoteName);
    case 5:
      text.Format(L"%d", command.remoteRepeatCount);
      return text;
    default:
      return text;
  }
}

CString Trimmed(const wchar_t* text) {
  CString value(text ? text : L"");
  value.Trim();
  return value;
}

struct SortContext {
  CPPageAccelTbl* page;
  int column;
  int direction;
};

// The control passes the two items' data, not their positions, so both are KeyRowData pointers
// whose index finds the command. ID and repeat count compare as numbers, since as text 1000 would
// come before 900; the other columns use wcscmp, which is case-sensitive and puts "Z" before "a".
int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM context) {
  const auto* sort = reinterpret_cast<const SortContext*>(context);
  const wmcmd& a = sort->page->commands[reinterpret_cast<const KeyRowData*>(first)->index];
  const wmcmd& b = sort->page->commands[reinterpret_cast<const KeyRowData*>(second)->index];
  int order = 0;
  if (sort->column == 2) {
    order = a.cmd < b.cmd ? -1 : (a.cmd > b.cmd ? 1 : 0);
  } else if (sort->column == 5) {
    order = a.remoteRepeatCount < b.remoteRepeatCount ? -1 : (a.remoteRepeatCount > b.remoteRepeatCount ? 1 : 0);
  } else {
    const int compared = wcscmp(CellText(a, sort->column).GetString(), CellText(b, sort->column).GetString());
    order = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
  }
  return sort->direction == HDF_SORTUP ? order : -order;
}

// Passing 0 as flags removes the arrow. The format is read before it is written so that the
// heading's other bits, such as its alignment, survive; a negative column is ignored.
void SetHeaderSort(CListCtrl& list, int column, int flags) {
  CHeaderCtrl* header = list.GetHeaderCtrl();
  if (!header || column < 0) return;
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  header->GetItem(column, &item);
  item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | flags;
  header->SetItem(column, &item);
}

}  // namespace

CPPageAccelTbl::CPPageAccelTbl() : CQMVThemePPageBase(IDD_PPAGEACCELTBL, IDD_PPAGEACCELTBL) {}

CPPageAccelTbl::~CPPageAccelTbl() = default;

// Empty when no key is bound, even if modifiers are set. Modifiers come in the fixed order Ctrl,
// Alt, Shift: key 0x70 with FCONTROL and FSHIFT builds "Ctrl + Shift + F1", and the final
// replacement closes it up to "Ctrl+Shift+F1".
CString CPPageAccelTbl::MakeAccelShortcutText(const wmcmd_base& command) {
  if (command.key == 0) return CString();
  CString text = MenuKeyText(command.key);
  CString modifiers;
  auto add = [&](const wchar_t* name) {
    if (!modifiers.IsEmpty()) modifiers += L" + ";
    modifiers += name;
  };
  if (command.fVirt & FCONTROL) add(L"Ctrl");
  if (command.fVirt & FALT) add(L"Alt");
  if (command.fVirt & FSHIFT) add(L"Shift");
  if (!modifiers.IsEmpty()) text = modifiers + L" + " + text;
  text.Replace(L" + ", L"+");
  return text;
}

// Looks in the live settings, not in the page's copy, so edits not yet applied do not show. The
// first binding with this command id decides; an unknown id or missing settings give an empty
// string.
CString CPPageAccelTbl::GetCommandKeyText(UINT command) {
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CString();
  for (const wmcmd& binding : s->wmcmds)
    if (binding.cmd == command) return MakeAccelShortcutText(binding);
  return CString();
}

// Code 0 means no app command and shows as blank. A code missing from the table shows as
// "Invalid", which sets it apart from an unassigned one.
CString CPPageAccelTbl::GetAppCommandName(UINT code) {
  if (code == 0) return CString();
  for (const AppCommandName& entry : AppCommandNames)
    if (entry.code == code) return entry.name;
  return L"Invalid";
}

void CPPageAccelTbl::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Text(dx, IDC_KEYS_WINLIRC_ADDR, m_WinLircEdit);
  DDX_Control(dx, IDC_KEYS_WINLIRC_LINK, m_WinLircLink);
  DDX_Check(dx, IDC_KEYS_WINLIRC, m_bWinLirc);
  DDX_Check(dx, IDC_KEYS_GLOBAL_MEDIA, m_bGlobalMedia);
}

// Goes from list position to row data to command, as position and command index differ once the
// list is sorted or filtered. Null for a position outside the list, including -1, or a row without
// valid data. The pointer stays good only while commands is not reassigned.
wmcmd* CPPageAccelTbl::RecordOfItem(int item) {
  if (item < 0 || item >= m_list.GetItemCount()) return nullptr;
  auto* row = reinterpret_cast<KeyRowData*>(m_list.GetItemData(item));
  return row && row->index < commands.size() ? &commands[row->index] : nullptr;
}

// m_rows owns the row data and the item holds only a raw pointer. The unique_ptr keeps the object
// at the same address when m_rows grows, so pointers already given to the list stay valid. Only
// the name is set here; UpdateRowTexts fills the other columns.
void CPPageAccelTbl::AddRow(size_t index) {
  auto row = std::make_unique<KeyRowData>();
  row->index = index;
  const int item = m_list.InsertItem(m_list.GetItemCount(), CommandName(commands[index]));
  m_list.SetItemData(item, reinterpret_cast<DWORD_PTR>(row.get()));
  m_rows.push_back(std::move(row));
}

void CPPageAccelTbl::SetupColumns() {
  while (m_list.DeleteColumn(0)) {
  }
  const struct {
    UINT stringId;
    const wchar_t* text;
    int width;
    int format;
  } columns[kColumnCount] = {
      {IDS_KEYS_COMMAND, nullptr, 80, LVCFMT_LEFT},
      {IDS_KEYS_KEY, nullptr, 80, LVCFMT_LEFT},
      {0, L"ID", 40, LVCFMT_LEFT},
      {IDS_KEYS_APPCOMMAND, nullptr, 120, LVCFMT_LEFT},
      {0, L"RemoteCmd", 80, LVCFMT_LEFT},
      {0, L"RepCnt", 60, LVCFMT_CENTER},
  };
  for (int i = 0; i < kColumnCount; ++i) {
    const CString heading = columns[i].text ? CString(columns[i].text) : LoadPageString(columns[i].stringId);
    m_list.InsertColumn(i, heading, columns[i].format, columns[i].width);
    LVCOLUMNW column{};
    column.mask = LVCF_MINWIDTH;
    column.cxMin = 20;
    m_list.SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_COLUMNSNAPPOINTS);
}

BOOL CPPageAccelTbl::OnInitDialog() {
  // The base call exchanges data while the members still hold their initial values, so the
  // settings are read afterwards and pushed out by UpdateData(FALSE).
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();
  commands.clear();
  if (s) {
    commands = s->wmcmds;
    m_WinLircEdit = s->WinLircAddr;
    m_bWinLirc = s->UseWinLirc;
    m_bGlobalMedia = s->UseGlobalMedia;
  }
  CString link;
  link.Format(LoadPageString(IDS_KEYS_LINK_FORMAT), L"WinLIRC");
  m_WinLircLink.m_target = L"https://winlirc.sourceforge.net/";
  UpdateData(FALSE);
  m_WinLircLink.SetWindowText(link);

  CRect rect;
  // The placeholder only marks where the list goes; its screen rectangle is converted to the
  // page's client coordinates before the list is created there.
  GetDlgItem(IDC_KEYS_PLACEHOLDER)->GetWindowRect(&rect);
  ScreenToClient(&rect);
  const DWORD style =
      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE;
  m_list.CWnd::CreateEx(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", style, rect, this, IDC_KEYS_LIST);
  if (IsThemedDrawingOn()) {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_list.m_gridLines = true;
    m_list.m_fullRowHighlight = true;
    m_list.ModifyStyle(WS_CLIPCHILDREN, 0);
  } else {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.ModifyStyle(0, WS_CLIPCHILDREN);
  }
  m_list.m_custom = this;
  m_list.SetFont(GetFont());
  SetupColumns();

  for (size_t i = 0; i < commands.size(); ++i) AddRow(i);
  UpdateRowTexts(true);
  m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
  m_list.SetColumnWidth(1, LVSCW_AUTOSIZE);
  m_list.SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER);
  // Puts the list right behind the filter box in the sibling order, which Tab follows, so Tab goes
  // from the filter to the list.
  m_list.SetWindowPos(GetDlgItem(IDC_KEYS_FILTER), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

// Compares each listed row with every other command, so a clash with one the filter hides is still
// marked. A key or code of 0 and an empty remote name count as unassigned and never clash. Two
// commands on Ctrl+F conflict, while Ctrl+F and Shift+F do not. Flags are cleared first, so a
// resolved clash disappears.
void CPPageAccelTbl::UpdateConflicts() {
  for (auto& row : m_rows) {
    row->flags = 0;
    const wmcmd& own = commands[row->index];
    for (size_t other = 0; other < commands.size(); ++other) {
      if (other == row->index) continue;
      const wmcmd& them = commands[other];
      if (own.key && own.key == them.key && (own.fVirt & kModifierFlags) == (them.fVirt & kModifierFlags))
        row->flags |= kKeyConflict;
      if (own.appCommand && own.appCommand == them.appCommand) row->flags |= kAppCommandConflict;
      if (!own.remoteName.IsEmpty() && own.remoteName == them.remoteName) row->flags |= kRemoteConflict;
    }
  }
}

void CPPageAccelTbl::UpdateRowTexts(bool autosize) {
  for (int item = 0; item < m_list.GetItemCount(); ++item) {
    const wmcmd* record = RecordOfItem(item);
    if (!record) continue;
    for (int column = 1; column < kColumnCount; ++column) m_list.SetItemText(item, column, CellText(*record, column));
  }
  UpdateConflicts();
  if (!autosize) return;
  // Each column is fitted to its content, then to its heading, and keeps the larger width: content
  // 90 and heading 60 set it back to 90.
  for (int column = 0; column < kColumnCount; ++column) {
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE);
    const int content = m_list.GetColumnWidth(column);
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    if (m_list.GetColumnWidth(column) < content) m_list.SetColumnWidth(column, content);
  }
  for (int column = 0; column < kColumnCount; ++column) m_list.SetColumnWidth(column, m_list.GetColumnWidth(column));
}

// The name column is marked for any kind of clash, columns 1, 3 and 4 only for their own, and the
// others keep a mask of 0 and stay plain. The normal background is set first, so the early returns
// leave a usable colour. The text colour stays as the caller passed it.
void CPPageAccelTbl::GetCustomTextColors(int item, int subItem, COLORREF&, COLORREF& background,
                                         bool& backgroundForSelection) {
  const bool themed = IsThemedDrawingOn();
  background = themed ? ThemeColors.ContentBackground : ::GetSysColor(COLOR_WINDOW);
  if (item < 0 || item >= m_list.GetItemCount()) return;
  const auto* row = reinterpret_cast<const KeyRowData*>(m_list.GetItemData(item));
  if (!row) return;
  DWORD mask = 0;
  switch (subItem) {
    case 0:
      mask = kKeyConflict | kAppCommandConflict | kRemoteConflict;
      break;
    case 1:
      mask = kKeyConflict;
      break;
    case 3:
      mask = kAppCommandConflict;
      break;
    case 4:
      mask = kRemoteConflict;
      break;
    default:
      break;
  }
  if (!(row->flags & mask)) return;
  if (themed) {
    background = ThemeColors.KeyConflictBackground;
    backgroundForSelection = true;
  } else {
    background = RGB(255, 130, 120);
  }
}

void CPPageAccelTbl::GetCustomGridColors(int, COLORREF& horizontal, COLORREF& vertical) {
  horizontal = vertical = ThemeColors.ListGridLine;
}

// Colours only the unthemed list. CDRF_NOTIFYITEMDRAW and CDRF_NOTIFYSUBITEMDRAW share one value,
// so the same answer asks for item notices at the first stage and for sub-item notices at the
// second; the background is then set cell by cell.
void CPPageAccelTbl::OnCustomdrawList(NMHDR* header, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  if (IsThemedDrawingOn()) return;
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT || draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    *result = CDRF_NOTIFYSUBITEMDRAW;
  } else if (draw->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
    COLORREF text = draw->clrText, background = draw->clrTextBk;
    bool selectionToo = false;
    GetCustomTextColors(static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem, text, background, selectionToo);
    draw->clrTextBk = background;
  }
}

void CPPageAccelTbl::OnBeginListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  const int column = info->item.iSubItem;
  *result =
      (RecordOfItem(info->item.iItem) && (column == 1 || column == 3 || column == 4 || column == 5)) ? TRUE : FALSE;
}

// Opens the editor that suits the column, filled from the command; nothing is written back until
// OnEndListLabelEdit. An item without a command or a column that cannot be edited gets FALSE.
void CPPageAccelTbl::OnDoListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  wmcmd* record = RecordOfItem(info->item.iItem);
  if (!record) return;
  switch (info->item.iSubItem) {
    case 1:
      if (CWinHotkeyCtrl* editor = m_list.ShowInPlaceWinHotkey(info->item.iItem, 1)) {
        editor->m_key = record->key;
        editor->m_modifiers = ((record->fVirt & FCONTROL) ? kHotkeyCtrl : 0) |
                              ((record->fVirt & FALT) ? kHotkeyAlt : 0) | ((record->fVirt & FSHIFT) ? kHotkeyShift : 0);
        editor->UpdateText();
        // Showing the binding is not a change of it.
        m_list.m_fInPlaceDirty = false;
      }
      break;
    case 3: {
      std::vector<CString> names;
      // The index in the combo box is the index in AppCommandNames, which OnEndListLabelEdit uses
      // to get the code back. A code missing from the table leaves -1, so nothing is preselected;
      // code 0 selects the blank first entry.
      int select = -1;
      for (int i = 0; i < static_cast<int>(std::size(AppCommandNames)); ++i) {
        names.emplace_back(AppCommandNames[i].name);
        if (AppCommandNames[i].code == record->appCommand) select = i;
      }
      m_list.ShowInPlaceComboBox(info->item.iItem, 3, names, select, false);
      break;
    }
    case 4:
    case 5:
      m_list.ShowInPlaceEdit(info->item.iItem, info->item.iSubItem);
      break;
    default:
      return;
  }
  *result = TRUE;
}

void CPPageAccelTbl::OnEndListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  wmcmd* record = RecordOfItem(info->item.iItem);
  // An edit left unchanged, or one that ends without text, stops here: the command, the conflict
  // marks and the page's modified state stay as they were.
  if (!m_list.m_fInPlaceDirty || !record || !info->item.pszText) return;
  const int item = info->item.iItem;
  switch (info->item.iSubItem) {
    case 1: {
      auto* editor = dynamic_cast<CWinHotkeyCtrl*>(m_list.InPlaceEditor());
      if (!editor) return;
      record->key = static_cast<WORD>(editor->m_key);
      // Starting from FVIRTKEY alone drops the old modifiers before the chosen ones are added, and
      // marks the key as a virtual-key code, without which the accelerator table would read it as
      // a character.
      record->fVirt = FVIRTKEY;
      if (editor->m_modifiers & kHotkeyAlt) record->fVirt |= FALT;
      if (editor->m_modifiers & kHotkeyCtrl) record->fVirt |= FCONTROL;
      if (editor->m_modifiers & kHotkeyShift) record->fVirt |= FSHIFT;
      CString text;
      FormatGlobalHotkeyText(record->key, static_cast<UINT>(editor->m_modifiers), text);
      m_list.SetItemText(item, 1, text);
      break;
    }
    case 3: {
      const LPARAM chosen = info->item.lParam;
      if (chosen < 0 || chosen >= static_cast<LPARAM>(std::size(AppCommandNames))) return;
      record->appCommand = AppCommandNames[chosen].code;
      m_list.SetItemText(item, 3, AppCommandNames[chosen].name);
      break;
    }
    case 4: {
      // Trimming comes before the replacement, so outer spaces vanish and only inner ones become
      // underscores: " Vol Up " is kept as "Vol_Up".
      CString name = Trimmed(info->item.pszText);
      name.Replace(L' ', L'_');
      m_list.SetItemText(item, 4, name);
      record->remoteName = CStringA(name);
      break;
    }
    case 5: {
      const CString typed = Trimmed(info->item.pszText);
      // wcstol stops at the first character that is not part of a number and gives 0 when it finds
      // none, so "7x" becomes 7 and "x" becomes 0; the cell then shows the number stored.
      record->remoteRepeatCount = static_cast<int>(wcstol(typed.GetString(), nullptr, 10));
      CString shown;
      shown.Format(L"%d", record->remoteRepeatCount);
      m_list.SetItemText(item, 5, shown);
      break;
    }
    default:
      return;
  }
  UpdateConflicts();
  m_list.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  *result = TRUE;
  SetModified();
}

void CPPageAccelTbl::OnListColumnClick(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  const int column = info->iSubItem;
  if (column == m_sortColumn) {
    m_sortDirection = m_sortDirection == HDF_SORTUP ? HDF_SORTDOWN : HDF_SORTUP;
  } else {
    SetHeaderSort(m_list, m_sortColumn, 0);
    m_sortColumn = column;
    m_sortDirection = HDF_SORTUP;
  }
  // The context may live on the stack because SendMessage returns only when the sort is done.
  // Items move together with their data, so commands and m_rows keep their order.
  SortContext context{this, column, m_sortDirection};
  m_list.SendMessage(LVM_SORTITEMS, reinterpret_cast<WPARAM>(&context), reinterpret_cast<LPARAM>(&CompareRows));
  SetHeaderSort(m_list, column, m_sortDirection);
}

// Each change restarts the 100 ms wait, so the list is rebuilt once after a pause in typing.
// OnTimer stops the timer at its first tick, as it would otherwise repeat.
void CPPageAccelTbl::OnChangeFilterEdit() {
  KillTimer(kFilterTimer);
  m_nFilterTimerID = SetTimer(kFilterTimer, 100, nullptr);
}

// Rebuilds the list from the command copy, so edits not yet applied survive. Filter and cells are
// folded in the same way for the interface language, and a command is listed if its name, key text
// or ID contains the filter: "80" finds ID 1801. An empty filter lists every command.
void CPPageAccelTbl::FilterTable() {
  CString filter;
  GetDlgItemText(IDC_KEYS_FILTER, filter);
  CAppSettings* s = AfxGetAppSettings();
  const LANGID language = s ? static_cast<LANGID>(s->InterfaceLanguage) : 0;
  const CString folded = FoldTextForSearch(filter, language);
  m_list.SetRedraw(FALSE);
  // Items go before m_rows is cleared, as they hold raw pointers to its rows that would otherwise
  // dangle.
  m_list.DeleteAllItems();
  m_rows.clear();
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!folded.IsEmpty()) {
      CString id;
      id.Format(L"%u", static_cast<unsigned>(commands[i].cmd));
      if (FoldTextForSearch(CommandName(commands[i]), language).Find(folded) < 0 &&
          FoldTextForSearch(KeyText(commands[i]), language).Find(folded) < 0 &&
          FoldTextForSearch(id, language).Find(folded) < 0)
        continue;
    }
    AddRow(i);
  }
  UpdateRowTexts(false);
  m_list.SetRedraw(TRUE);
  m_list.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CPPageAccelTbl::OnBnClickedSelectAll() {
  m_list.SetFocus();
  for (int item = 0; item < m_list.GetItemCount(); ++item) m_list.SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
}

void CPPageAccelTbl::OnBnClickedReset() {
  m_list.SetFocus();
  // Only selected rows are reset, and only in the copy, so nothing is final until Apply.
  // GetNextSelectedItem moves pos on before the checks, so skipping a command without defaults
  // does not stall the loop.
  POSITION pos = m_list.GetFirstSelectedItemPosition();
  while (pos) {
    const int item = m_list.GetNextSelectedItem(pos);
    wmcmd* record = RecordOfItem(item);
    if (!record || !record->defaultCmd) continue;
    const wmcmd_base& defaults = *record->defaultCmd;
    record->fVirt = defaults.fVirt;
    record->key = defaults.key;
    record->cmd = defaults.cmd;
    record->appCommand = defaults.appCommand;
    record->mouseAction = defaults.mouseAction;
    record->mouseModifiers = defaults.mouseModifiers;
    // The remote fields are not taken from the defaults: they go back to no name and a count of 5.
    record->remoteName.Empty();
    record->remoteRepeatCount = 5;
  }
  UpdateRowTexts(true);
  SetModified();
}

void CPPageAccelTbl::OnTimer(UINT_PTR id) {
  if (id == kFilterTimer) {
    KillTimer(kFilterTimer);
    m_nFilterTimerID = 0;
    FilterTable();
    return;
  }
  if (id != kStatusTimer) {
    CQMVThemePPageBase::OnTimer(id);
    return;
  }
  // Once a second the controls are read into the members, so with the box ticked the typed address
  // is tried before Apply. Repainting the address box makes OnCtlColor look at the connection's
  // status again.
  UpdateData(TRUE);
  if (m_bWinLirc) {
    if (CAppSettings* s = AfxGetAppSettings()) s->WinLircClient.Connect(m_WinLircEdit);
  }
  if (CWnd* edit = GetDlgItem(IDC_KEYS_WINLIRC_ADDR)) edit->Invalidate();
  ++m_counter;
}

HBRUSH CPPageAccelTbl::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  HBRUSH brush = CQMVThemePPageBase::OnCtlColor(dc, child, type);
  CAppSettings* s = AfxGetAppSettings();
  if (s && child && child->GetDlgCtrlID() == IDC_KEYS_WINLIRC_ADDR) {
    switch (s->WinLircClient.GetStatus()) {
      case CRemoteCtrlClient::kDisconnected:
        dc->SetTextColor(RGB(255, 0, 0));
        break;
      case CRemoteCtrlClient::kConnected:
        dc->SetTextColor(RGB(0, 128, 0));
        break;
      case CRemoteCtrlClient::kConnecting:
        // m_counter grows by one at each status tick, so odd values paint red and even ones keep
        // the base colour: the address blinks while connecting.
        if (m_counter & 1) dc->SetTextColor(RGB(255, 0, 0));
        break;
      default:
        break;
    }
  }
  return brush;
}

// Catches keys before the dialog handling, which would take Return for the default button. On the
// list, Ctrl+A selects all rows, and Space or Return without a modifier opens the key editor of
// the focused row. In the address box, Return applies the page and leaves the sheet open.
BOOL CPPageAccelTbl::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool modifier = ctrl || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_SHIFT) < 0;
    if (message->hwnd == m_list.m_hWnd) {
      if (ctrl && (message->wParam == 0x41 || message->wParam == 0x61)) {
        for (int item = 0; item < m_list.GetItemCount(); ++item)
          m_list.SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
        return TRUE;
      }
      if ((message->wParam == VK_SPACE || message->wParam == VK_RETURN) && !modifier) {
        m_list.SendDoLabelEdit(m_list.GetNextItem(-1, LVNI_FOCUSED), 1);
        return TRUE;
      }
    } else if (message->wParam == VK_RETURN && message->hwnd == ::GetDlgItem(m_hWnd, IDC_KEYS_WINLIRC_ADDR)) {
      OnApply();
      return TRUE;
    }
  }
  return CQMVThemePPageBase::PreTranslateMessage(message);
}

// The status timer runs only while this page is the active one; OnKillActive stops it, so a page
// in the background does not keep trying to connect.
BOOL CPPageAccelTbl::OnSetActive() {
  m_nStatusTimerID = SetTimer(kStatusTimer, 1000, nullptr);
  return CQMVThemePPageBase::OnSetActive();
}

BOOL CPPageAccelTbl::OnKillActive() {
  KillTimer(kStatusTimer);
  m_nStatusTimerID = 0;
  return CQMVThemePPageBase::OnKillActive();
}

void CPPageAccelTbl::OnCancel() {
  // UseWinLirc holds the last applied choice, not the box's current state, so an applied
  // connection is kept.
  CAppSettings* s = AfxGetAppSettings();
  // A connection the status display opened is not the user's to keep.
  if (s && !s->UseWinLirc) s->WinLircClient.Disconnect();
  CQMVThemePPageBase::OnCancel();
}

BOOL CPPageAccelTbl::OnApply() {
  CAppSettings* s = AfxGetAppSettings();
  CWnd* mainWindow = AfxGetMainWnd();
  if (!s) return CQMVThemePPageBase::OnApply();
  // These hotkeys go by the app command codes of the old bindings, so they must be released before
  // s->wmcmds is replaced; afterwards a code the user has removed could no longer be found.
  if (s->UseGlobalMedia && mainWindow) {
    for (const wmcmd& binding : s->wmcmds)
      if (binding.appCommand) ::UnregisterHotKey(mainWindow->GetSafeHwnd(), static_cast<int>(binding.appCommand));
  }
  UpdateData(TRUE);
  s->wmcmds = commands;

  // The old accelerator table is destroyed and a new one built from the copy. Bindings without a
  // key are left out, and with none left the handle is null, as CreateAcceleratorTable needs at
  // least one entry. The frame then gets the new handle, since the one it held is no longer valid.
  if (s->hAccel) ::DestroyAcceleratorTable(s->hAccel);
  std::vector<ACCEL> accels;
  accels.reserve(kCommandCount);
  for (const wmcmd& binding : commands)
    if (binding.key && accels.size() < kCommandCount) accels.push_back({binding.fVirt, binding.key, binding.cmd});
  s->hAccel = accels.empty() ? nullptr : ::CreateAcceleratorTable(accels.data(), static_cast<int>(accels.size()));
  if (auto* frame = dynamic_cast<CFrameWnd*>(mainWindow)) frame->m_hAccelTable = s->hAccel;

  s->UseWinLirc = m_bWinLirc != FALSE;
  s->WinLircAddr = m_WinLircEdit;
  if (s->UseWinLirc) s->WinLircClient.Connect(s->WinLircAddr);
  s->UseGlobalMedia = m_bGlobalMedia != FALSE;
  // Comes after the bindings and UseGlobalMedia are stored, since the call takes no arguments and
  // so is not handed the new values.
  if (CVendrakeApp* app = AfxGetVendrakeApp()) app->RegisterInputDevices();
  return CQMVThemePPageBase::OnApply();
}
