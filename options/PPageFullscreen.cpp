/*
 * Lets the user choose the monitor for full screen, how the controls hide there, and a table that
 * maps frame-rate ranges to display modes. OnInitDialog copies the application settings into
 * members, fills the combo boxes and calls UpdateModes, which builds the rows from
 * m_autoChangeFSMode. Edits then live in the list itself: the cell texts, the check images and the
 * item data, which says which display mode a row holds. OnApply reads the rows back and writes the
 * settings. Row 0 is the default row, and the add, remove and move handlers keep it first.
 */
#include "options/PPageFullscreen.h"

#include <algorithm>
#include <cwchar>
#include <tuple>

#include "app/Monitors.h"
#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "common/WindowHelpers.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/winuser_defs.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageFullscreen, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageFullscreen, CQMVThemePPageBase)
ON_CBN_SELCHANGE(IDC_FS_MONITOR, &CPPageFullscreen::OnUpdateFullScreenMonitor)
ON_CBN_SELCHANGE(IDC_FS_HIDE_POLICY, &CPPageFullscreen::OnHideControlsPolicyChange)
ON_BN_CLICKED(IDC_FS_ADD, &CPPageFullscreen::OnAdd)
ON_BN_CLICKED(IDC_FS_DEL, &CPPageFullscreen::OnRemove)
ON_BN_CLICKED(IDC_FS_UP, &CPPageFullscreen::OnMoveUp)
ON_BN_CLICKED(IDC_FS_DOWN, &CPPageFullscreen::OnMoveDown)
ON_NOTIFY(LVN_DOLABELEDIT, IDC_FS_LIST, &CPPageFullscreen::OnDoListLabelEdit)
ON_NOTIFY(LVN_BEGINLABELEDIT, IDC_FS_LIST, &CPPageFullscreen::OnBeginListLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDIT, IDC_FS_LIST, &CPPageFullscreen::OnEndListLabelEdit)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_FS_LIST, &CPPageFullscreen::OnCustomdrawList)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageFullscreen::OnToolTipNotify)
ON_UPDATE_COMMAND_UI(IDC_FS_HIDE_POLICY, &CPPageFullscreen::OnUpdateHideControls)
ON_UPDATE_COMMAND_UI(IDC_FS_HIDE_PANELS, &CPPageFullscreen::OnUpdateHideControls)
ON_UPDATE_COMMAND_UI(IDC_FS_HIDE_DELAY, &CPPageFullscreen::OnUpdateHideDelay)
ON_UPDATE_COMMAND_UI(IDC_FS_HIDE_DELAY_UNIT, &CPPageFullscreen::OnUpdateHideDelay)
ON_UPDATE_COMMAND_UI(IDC_FS_LIST, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_APPLY_DEFAULT, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_RESTORE_RES, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_ADD, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_DELAY, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_DELAY_SPIN, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_DELAY_UNIT, &CPPageFullscreen::OnUpdateAutoChange)
ON_UPDATE_COMMAND_UI(IDC_FS_DEL, &CPPageFullscreen::OnUpdateRemove)
ON_UPDATE_COMMAND_UI(IDC_FS_UP, &CPPageFullscreen::OnUpdateUp)
ON_UPDATE_COMMAND_UI(IDC_FS_DOWN, &CPPageFullscreen::OnUpdateDown)
END_MESSAGE_MAP()

namespace {

// The values are column positions, so they must follow the order of the InsertColumn calls in
// OnInitDialog. COL_COUNT sizes the buffer in MoveRow.
enum { COL_INDEX, COL_FROM, COL_TO, COL_MODE, COL_AUDIO_DELAY, COL_COUNT };
// These are the stored setting values, not positions in the combo box: moving is policy 2 but is
// listed second, at position 1.
constexpr int kPolicyNever = 0, kPolicyMoving = 2, kPolicyHovering = 1;

// Starting table for a user who has none. The first pair belongs to the default row, which shows a
// label instead of rates. The others bracket the usual rates: 23.976 falls in 23.500 to 23.981,
// while 24.000 falls in 23.982 to 24.499.
constexpr struct {
  double from, to;
} kDefaultRates[] = {{0, 0},           {23.500, 23.981}, {23.982, 24.499}, {24.500, 25.499}, {29.500, 29.981},
                     {29.982, 30.499}, {49.500, 50.499}, {59.500, 59.945}, {59.946, 60.499}};

// The device a mode is read from: "Current" or nothing is the monitor of the
// main window.
CString ModeDevice(const CString& device) {
  if (!device.IsEmpty() && device != L"Current") return device;
  return MainWindowMonitorDevice();
}

// Reads one mode by its enumeration number, or the current one for ENUM_CURRENT_SETTINGS. The mode
// is cleared first, so after a failure it holds its defaults and not the values of an earlier
// call. UpdateModes relies on the false result to end its enumeration.
bool ReadDisplayMode(const CString& device, DWORD number, FullscreenDisplayMode& mode) {
  DEVMODEW devMode{};
  // EnumDisplaySettingsW needs the structure size filled in before the call.
  devMode.dmSize = sizeof(devMode);
  mode = {};
  if (!::EnumDisplaySettingsW(device.IsEmpty() ? nullptr : device.GetString(), number, &devMode)) return false;
  mode.bValid = true;
  mode.bpp = static_cast<int>(devMode.dmBitsPerPel);
  mode.freq = static_cast<int>(devMode.dmDisplayFrequency);
  mode.width = static_cast<int>(devMode.dmPelsWidth);
  mode.height = static_cast<int>(devMode.dmPelsHeight);
  mode.dwDisplayFlags = devMode.dmDisplayFlags;
  return true;
}

// Three decimals are what the table keeps: OnApply parses this text back, so finer digits do not
// survive.
CString Rate(double value) {
  CString text;
  text.Format(L"%.3f", value);
  return text;
}

CString Number(int value) {
  CString text;
  text.Format(L"%d", value);
  return text;
}

}  // namespace

// Orders by width, height, frequency, depth and then scan type. The last key is negated and false
// sorts before true, so of two otherwise equal modes the interlaced one comes first.
bool FullscreenModeLess(const FullscreenDisplayMode& a, const FullscreenDisplayMode& b) {
  const bool interlacedA = (a.dwDisplayFlags & 2) != 0, interlacedB = (b.dwDisplayFlags & 2) != 0;
  return std::make_tuple(a.width, a.height, a.freq, a.bpp, !interlacedA) <
         std::make_tuple(b.width, b.height, b.freq, b.bpp, !interlacedB);
}

// Gives for example "[ 60 ] @ 1920x1080 p"; the last letter is i when the interlaced flag is set.
CString FullscreenModeText(const FullscreenDisplayMode& mode) {
  CString text;
  text.Format(L"[ %d ] @ %ldx%ld %c", mode.freq, static_cast<long>(mode.width), static_cast<long>(mode.height),
              (mode.dwDisplayFlags & 2) ? L'i' : L'p');
  return text;
}

CPPageFullscreen::CPPageFullscreen() : CQMVThemePPageBase(IDD_PPAGEFULLSCREEN, IDD_PPAGEFULLSCREEN) {
  m_separateControlsTip = LoadPageString(IDS_FS_SEPARATE_TIP);
}

// The hide policy is attached as a control but its selection is not exchanged, because its value
// is the item data of the selected entry. OnInitDialog and OnApply handle it by hand.
void CPPageFullscreen::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_FS_LAUNCH, m_bLaunchFullscreen);
  DDX_Check(dx, IDC_FS_HIDE_CONTROLS, m_bHideFullscreenControls);
  DDX_Check(dx, IDC_FS_HIDE_PANELS, m_bHideFullscreenDockedPanels);
  DDX_Check(dx, IDC_FS_EXIT_AT_END, m_fExitFullScreenAtTheEnd);
  DDX_Check(dx, IDC_FS_AUTOCHANGE, m_bAutoChangeFSModeEnabled);
  DDX_Check(dx, IDC_FS_APPLY_DEFAULT, m_bAutoChangeFSModeApplyDefModeAtFSExist);
  DDX_Check(dx, IDC_FS_RESTORE_RES, m_bAutoChangeFSModeRestoreResAfterProgExit);
  DDX_Check(dx, IDC_FS_SEPARATE_CONTROLS, m_bFullscreenSeparateControls);
  DDX_CBIndex(dx, IDC_FS_MONITOR, m_iMonitorType);
  DDX_Control(dx, IDC_FS_MONITOR, m_fullScreenMonitorCtrl);
  DDX_Control(dx, IDC_FS_HIDE_POLICY, m_hidePolicy);
  DDX_Control(dx, IDC_FS_LIST, m_list);
  DDX_Control(dx, IDC_FS_DELAY_SPIN, m_delaySpinner);
  DDX_Text(dx, IDC_FS_HIDE_DELAY, m_uHideFullscreenControlsDelay);
  DDX_Text(dx, IDC_FS_DELAY, m_uAutoChangeFullscreenModeDelay);
}

// The order matters: the base call attaches the control members, the combo boxes and columns are
// filled next, and UpdateData(FALSE) runs last so that the monitor index finds its entry in the
// filled box.
BOOL CPPageFullscreen::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  ::SetClassLongPtr(m_fullScreenMonitorCtrl.m_hWnd, GCLP_HCURSOR,
                    reinterpret_cast<LONG_PTR>(::LoadCursor(nullptr, IDC_HAND)));
  CAppSettings* s = AfxGetAppSettings();
  if (s) {
    m_fullScreenMonitor = s->FullScreenMonitor;
    m_fullScreenMonitorDevice = s->FullScreenMonitorDevice;
    m_bLaunchFullscreen = s->LaunchFullScreen;
    m_fExitFullScreenAtTheEnd = s->ExitFullscreenAtTheEnd;
    m_bAutoChangeFSModeEnabled = s->autoChangeFSMode.bEnabled;
    m_bAutoChangeFSModeApplyDefModeAtFSExist = s->autoChangeFSMode.bApplyDefaultModeAtFSExit;
    m_bAutoChangeFSModeRestoreResAfterProgExit = s->autoChangeFSMode.bRestoreResAfterProgExit;
    // A negative stored delay becomes 0 here; cast directly, -1 would turn into 4294967295.
    m_uAutoChangeFullscreenModeDelay = static_cast<UINT>(std::max(s->autoChangeFSMode.uDelay, 0));
    m_autoChangeFSMode = s->autoChangeFSMode;
  }

  // The stored name and description are resolved to a monitor and then to its present device name.
  // If that fails, storedDevice stays empty and the box shows "Current", while the stored name
  // remains in m_fullScreenMonitor.
  CMonitors monitors;
  const CMonitor stored = monitors.FindMonitor(m_fullScreenMonitor, m_fullScreenMonitorDevice);
  CString storedDevice;
  if (!stored.IsEmpty()) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(stored.Handle(), &info)) storedDevice = info.szDevice;
  }
  const CString mainDevice = ModeDevice(L"Current");

  m_fullScreenMonitorCtrl.ResetContent();
  // Both vectors run parallel to the combo box entries, so an entry's index also finds its device
  // name and description. Entry 0 is "Current", with no description.
  m_monitorDeviceNames = {L"Current"};
  m_monitorDescriptions = {CString()};
  m_fullScreenMonitorCtrl.AddString(LoadPageString(IDS_FS_CURRENT));
  m_iMonitorType = 0;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  // The size is set again before each call, since the structure is reused for the next adapter.
  for (DWORD i = 0; ::EnumDisplayDevicesW(nullptr, i, &device, 0); ++i, device.cb = sizeof(device)) {
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    const CString name = device.DeviceName, description = device.DeviceString;
    CString text = name;
    if (!description.IsEmpty()) text += L" - " + description;
    if (name == mainDevice) text += L" - [" + LoadPageString(IDS_FS_CURRENT) + L"]";
    m_fullScreenMonitorCtrl.AddString(text);
    m_monitorDeviceNames.push_back(name);
    m_monitorDescriptions.push_back(description);
    if (!storedDevice.IsEmpty() && name == storedDevice) {
      // The name was just pushed, so its index is the size minus one: the first attached display
      // gives 2 - 1 = 1, after "Current" at 0.
      m_iMonitorType = static_cast<int>(m_monitorDeviceNames.size()) - 1;
      m_fullScreenMonitor = name;
      m_fullScreenMonitorDevice = description;
      // The setting takes the present device name at once, without waiting for OnApply, so that
      // OnUpdateFullScreenMonitor compares a new choice with a name from this enumeration.
      if (s) s->FullScreenMonitor = name;
    }
  }
  // One attached display gives two entries, "Current" and itself, which leaves nothing to choose.
  // Three entries mean at least two displays.
  if (m_fullScreenMonitorCtrl.GetCount() < 3) {
    m_iMonitorType = 0;
    m_fullScreenMonitorCtrl.EnableWindow(FALSE);
  }

  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_BORDERSELECT | LVS_EX_FLATSB |
                          LVS_EX_ONECLICKACTIVATE);
  // With themed drawing the list is told to paint its own grid and check glyphs, so the control's
  // grid lines and double buffering are turned off. Otherwise the standard styles do that work.
  if (IsThemedDrawingOn()) {
    m_list.SetExtendedStyle((m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT) &
                            ~(LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER));
    m_list.m_checkGlyphImages = true;
    m_list.m_gridLines = true;
  } else {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    m_list.ModifyStyle(0, WS_CLIPCHILDREN);
  }
  m_list.InsertColumn(COL_INDEX, L"On/Off", LVCFMT_LEFT, 60);
  m_list.InsertColumn(COL_FROM, L"From (FPS)", LVCFMT_RIGHT, 60);
  m_list.InsertColumn(COL_TO, L"To (FPS)", LVCFMT_RIGHT, 60);
  m_list.InsertColumn(COL_MODE, L"Display mode (Hz)", LVCFMT_LEFT, 135);
  m_list.InsertColumn(COL_AUDIO_DELAY, L"Audio Delay (ms)", LVCFMT_RIGHT, 110);

  if (s) {
    m_bHideFullscreenControls = s->HideFullscreenControls;
    m_uHideFullscreenControlsDelay = static_cast<UINT>(std::max(s->HideFullscreenControlsDelay, 0));
    m_bHideFullscreenDockedPanels = s->HideFullscreenDockedPanels;
    m_bFullscreenSeparateControls = s->FullscreenSeparateControls;
  }
  m_hidePolicy.ResetContent();
  const struct {
    const wchar_t* text;
    int policy;
  } policies[] = {{L"Never show", kPolicyNever},
                  {L"Show when moving the cursor, hide after:", kPolicyMoving},
                  {L"Show when hovering control, hide after:", kPolicyHovering}};
  // The policy travels as item data because the display order differs from the stored values:
  // position 2, hovering, carries policy 1.
  for (const auto& policy : policies) m_hidePolicy.SetItemData(m_hidePolicy.AddString(policy.text), policy.policy);
  // A stored policy that matches no entry selects nothing here, and OnApply then leaves the
  // setting as it was.
  for (int i = 0; i < m_hidePolicy.GetCount(); ++i)
    if (s && static_cast<int>(m_hidePolicy.GetItemData(i)) == s->HideFullscreenControlsPolicy)
      m_hidePolicy.SetCurSel(i);
  m_delaySpinner.SetRange32(0, 9);

  FitComboDropDownWidth(m_fullScreenMonitorCtrl.m_hWnd);
  FitComboDropDownWidth(m_hidePolicy.m_hWnd);
  FitCheckBoxWidthToText(GetDlgItem(IDC_FS_AUTOCHANGE)->GetSafeHwnd());
  FitCheckBoxWidthToText(GetDlgItem(IDC_FS_HIDE_CONTROLS)->GetSafeHwnd());
  UpdateModes();
  CreateDialogToolTips(this);
  UpdateData(FALSE);
  return TRUE;
}

// Gives -1 when no row is selected; the callers test for that.
int CPPageFullscreen::SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

// The state image number sits in bits 12 to 15 of the item state: 1 is the empty box and 2 the
// ticked one, so a checked row has 0x2000 there.
bool CPPageFullscreen::RowChecked(int row) const { return (m_list.GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2; }

void CPPageFullscreen::SetRowChecked(int row, bool checked) {
  m_list.SetItemState(row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// Decodes the item data of a row. Zero and up is an index into m_displayModes; a negative value is
// an index into m_keptModes stored as -(index + 1), so -1 means entry 0 and -3 means entry 2. The
// shift by one keeps kept entry 0 apart from display mode 0. An index out of range gives a default
// mode.
FullscreenDisplayMode CPPageFullscreen::RowMode(int row) const {
  const auto data = static_cast<INT_PTR>(m_list.GetItemData(row));
  if (data >= 0)
    return static_cast<size_t>(data) < m_displayModes.size() ? m_displayModes[data] : FullscreenDisplayMode{};
  const size_t kept = static_cast<size_t>(-(data + 1));
  return kept < m_keptModes.size() ? m_keptModes[kept] : FullscreenDisplayMode{};
}

// Row 0 gets the default label and the others their position in two digits, so row 3 reads "03".
// It must run for the rows whose position changed, as the text does not follow by itself.
void CPPageFullscreen::RenumberRow(int row) {
  CString text;
  text.Format(L"%02d", row);
  m_list.SetItemText(row, COL_INDEX, row == 0 ? LoadPageString(IDS_FS_DEFAULT) : text);
}

// The data must use the encoding that RowMode decodes.
void CPPageFullscreen::InsertRow(int at, const CString& index, const CString& from, const CString& to,
                                 const CString& mode, const CString& delay, DWORD_PTR data, bool checked) {
  const int row = m_list.InsertItem(at, index);
  m_list.SetItemText(row, COL_FROM, from);
  m_list.SetItemText(row, COL_TO, to);
  m_list.SetItemText(row, COL_MODE, mode);
  m_list.SetItemText(row, COL_AUDIO_DELAY, delay);
  m_list.SetItemData(row, data);
  SetRowChecked(row, checked);
}

// Rebuilds the mode lists and the rows for the chosen monitor. It runs when the page opens and
// whenever the monitor selection changes, since the item data are indexes into the mode list of
// one monitor. If the current mode cannot be read, it returns before touching the list, so rows
// and mode lists still belong together.
void CPPageFullscreen::UpdateModes() {
  const CString device = ModeDevice(m_fullScreenMonitor);
  FullscreenDisplayMode current;
  if (!ReadDisplayMode(device, ENUM_CURRENT_SETTINGS, current)) return;
  // Redrawing is off while the rows are replaced and must be switched on again below, so no return
  // may be added in between.
  m_list.SetRedraw(FALSE);
  m_list.DeleteAllItems();
  m_displayModes.clear();
  m_displayModesString.clear();
  m_keptModes.clear();
  FullscreenDisplayMode mode;
  // The enumeration stops at the first number that cannot be read. Modes that are not 32 bits deep
  // or are narrower than 640 pixels are not offered.
  for (DWORD number = 0; ReadDisplayMode(device, number, mode); ++number)
    if (mode.bpp == 32 && mode.width >= 640) m_displayModes.push_back(mode);
  std::sort(m_displayModes.begin(), m_displayModes.end(), FullscreenModeLess);
  // std::unique drops only neighbouring duplicates, so it depends on the sort before it.
  m_displayModes.erase(std::unique(m_displayModes.begin(), m_displayModes.end()), m_displayModes.end());
  m_CurrentDisplayModeString = FullscreenModeText(current);
  // Index 0 stands in when the current mode was filtered out above. OnAdd gives this index to new
  // rows.
  m_nCurrentDisplayModeIndex = 0;
  for (size_t i = 0; i < m_displayModes.size(); ++i) {
    // This vector must stay parallel to m_displayModes: the in-place combo box shows these texts,
    // and the chosen index is used for both.
    m_displayModesString.push_back(FullscreenModeText(m_displayModes[i]));
    if (m_displayModes[i] == current) m_nCurrentDisplayModeIndex = static_cast<int>(i);
  }

  // With no table yet, each default range gets the monitor's current mode and starts out checked.
  if (m_autoChangeFSMode.modes.empty()) {
    for (const auto& rates : kDefaultRates)
      m_autoChangeFSMode.modes.push_back({true, rates.from, rates.to, 0, current});
  }
  CAppSettings* s = AfxGetAppSettings();
  for (size_t i = 0; i < m_autoChangeFSMode.modes.size(); ++i) {
    const AutoChangeMode& entry = m_autoChangeFSMode.modes[i];
    INT_PTR data = -1;
    for (size_t m = 0; m < m_displayModes.size(); ++m)
      if (m_displayModes[m] == entry.dm) data = static_cast<INT_PTR>(m);
    if (data < 0) {
      // The monitor does not offer the stored mode: the row keeps it until
      // the user picks another one.
      m_keptModes.push_back(entry.dm);
      // The size after the push gives the encoding directly: the first kept mode is stored as -1,
      // the third as -3.
      data = -static_cast<INT_PTR>(m_keptModes.size());
    }
    CString index;
    index.Format(L"%02d", static_cast<int>(i));
    if (i == 0) {
      // The default row shows the player's general audio shift, or 0 while that is switched off,
      // and not a delay of its own. OnDoListLabelEdit refuses to edit it.
      const int delay = s && s->EnableAudioTimeShift ? s->AudioTimeShift : 0;
      InsertRow(0, LoadPageString(IDS_FS_DEFAULT), LoadPageString(IDS_FS_OTHER), LoadPageString(IDS_FS_OTHER),
                FullscreenModeText(entry.dm), Number(delay), static_cast<DWORD_PTR>(data), entry.bChecked);
    } else {
      InsertRow(static_cast<int>(i), index, Rate(entry.dFrameRateStart), Rate(entry.dFrameRateStop),
                FullscreenModeText(entry.dm), Number(entry.msAudioDelay), static_cast<DWORD_PTR>(data), entry.bChecked);
    }
  }
  // Each of these columns is measured by content and then by header, and keeps the larger width:
  // content 120 and header 70 give 120. The audio delay column is left out and keeps the width it
  // was created with.
  for (int column = COL_INDEX; column < COL_AUDIO_DELAY; ++column) {
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE);
    const int content = m_list.GetColumnWidth(column);
    m_list.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    if (m_list.GetColumnWidth(column) < content) m_list.SetColumnWidth(column, content);
  }
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

// Raises a delay of 1 to 199 to 200 when the controls show on cursor movement, so 150 becomes 200.
// Zero is left alone, as are the other policies. The callers must have run UpdateData(TRUE) first,
// because the UpdateData(FALSE) here writes the exchanged members back over their controls.
void CPPageFullscreen::FixHideDelay() {
  const int selected = m_hidePolicy.GetCurSel();
  if (selected >= 0 && static_cast<int>(m_hidePolicy.GetItemData(selected)) == kPolicyMoving &&
      m_uHideFullscreenControlsDelay > 0 && m_uHideFullscreenControlsDelay < 200) {
    // The controls would flicker away under a moving cursor.
    m_uHideFullscreenControlsDelay = 200;
    UpdateData(FALSE);
  }
}

// Stores the page in the settings. When the exchange fails it returns before a setting is changed.
BOOL CPPageFullscreen::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();
  // Entry 0 and a disabled box leave the member as it is. If the user picked "Current",
  // OnUpdateFullScreenMonitor has already stored it; if the saved monitor was merely not found,
  // its name is kept.
  if (m_iMonitorType >= 0 && static_cast<size_t>(m_iMonitorType) < m_monitorDeviceNames.size() &&
      m_fullScreenMonitorCtrl.IsWindowEnabled() && m_iMonitorType != 0) {
    m_fullScreenMonitor = m_monitorDeviceNames[m_iMonitorType];
    m_fullScreenMonitorDevice = m_monitorDescriptions[m_iMonitorType];
  }
  s->FullScreenMonitor = m_fullScreenMonitor;
  s->FullScreenMonitorDevice = m_fullScreenMonitorDevice;
  s->LaunchFullScreen = m_bLaunchFullscreen != FALSE;
  s->ExitFullscreenAtTheEnd = m_fExitFullScreenAtTheEnd != FALSE;
  s->HideFullscreenControls = m_bHideFullscreenControls != FALSE;
  if (const int selected = m_hidePolicy.GetCurSel(); selected >= 0)
    s->HideFullscreenControlsPolicy = static_cast<int>(m_hidePolicy.GetItemData(selected));
  // This must come before the delay is stored, so that the setting receives the raised value.
  FixHideDelay();
  s->HideFullscreenControlsDelay = static_cast<int>(m_uHideFullscreenControlsDelay);
  s->HideFullscreenDockedPanels = m_bHideFullscreenDockedPanels != FALSE;
  s->autoChangeFSMode.bEnabled = m_bAutoChangeFSModeEnabled != FALSE;
  s->autoChangeFSMode.bApplyDefaultModeAtFSExit = m_bAutoChangeFSModeApplyDefModeAtFSExist != FALSE;
  s->autoChangeFSMode.bRestoreResAfterProgExit = m_bAutoChangeFSModeRestoreResAfterProgExit != FALSE;
  s->autoChangeFSMode.uDelay = static_cast<int>(m_uAutoChangeFullscreenModeDelay);

  std::vector<AutoChangeMode> table;
  if (!m_displayModes.empty()) {
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
      AutoChangeMode entry;
      entry.bChecked = RowChecked(row);
      // The mode comes from the item data and not from the cell text, so a mode this monitor does
      // not offer is saved unchanged.
      entry.dm = RowMode(row);
      // The rate cells of row 0 hold labels instead of numbers, so they are not parsed.
      if (row == 0) {
        entry.msAudioDelay = s->AudioTimeShift;
      } else {
        entry.dFrameRateStart = wcstod(m_list.GetItemText(row, COL_FROM).GetString(), nullptr);
        entry.dFrameRateStop = wcstod(m_list.GetItemText(row, COL_TO).GetString(), nullptr);
        entry.msAudioDelay =
            static_cast<int>(wcstol(m_list.GetItemText(row, COL_AUDIO_DELAY).GetString(), nullptr, 10));
      }
      table.push_back(entry);
    }
  }
  // The page's copy is updated too, since UpdateModes builds the rows from it after a later
  // monitor change.
  m_autoChangeFSMode.modes = table;
  s->autoChangeFSMode.modes = table;
  s->FullscreenSeparateControls = m_bFullscreenSeparateControls != FALSE;
  // The hook is optional and is called only when one is set.
  if (auto& update = GetOptionsFrameHooks().updateControlState) update(6);
  return CQMVThemePPageBase::OnApply();
}

// Takes over the picked monitor and rebuilds the table for its modes. Automatic mode changing is
// switched off when the monitor differs from the stored one, and picking the stored one again does
// not switch it back on.
void CPPageFullscreen::OnUpdateFullScreenMonitor() {
  const int entry = m_fullScreenMonitorCtrl.GetCurSel();
  if (entry >= 0 && static_cast<size_t>(entry) < m_monitorDeviceNames.size()) {
    m_iMonitorType = entry;
    m_fullScreenMonitor = m_monitorDeviceNames[entry];
    m_fullScreenMonitorDevice = m_monitorDescriptions[entry];
    CAppSettings* s = AfxGetAppSettings();
    if (s && m_fullScreenMonitor != s->FullScreenMonitor) {
      m_bAutoChangeFSModeEnabled = FALSE;
      // The box is cleared directly because UpdateData(FALSE) would also overwrite other controls
      // whose edits have not been read yet.
      CheckDlgButton(IDC_FS_AUTOCHANGE, BST_UNCHECKED);
    }
  }
  UpdateModes();
  SetModified();
}

// Reads the controls first, as FixHideDelay works on the members; when the exchange fails, the
// delay is left alone.
void CPPageFullscreen::OnHideControlsPolicyChange() {
  if (UpdateData(TRUE)) FixHideDelay();
  SetModified();
}

void CPPageFullscreen::OnAdd() {
  const int selected = SelectedRow();
  const int at = selected >= 0 ? selected + 1 : m_list.GetItemCount();
  CString index;
  index.Format(L"%02d", at);
  InsertRow(at, index, Rate(1), Rate(1), m_CurrentDisplayModeString, L"0",
            static_cast<DWORD_PTR>(m_nCurrentDisplayModeIndex), false);
  // Item -1 addresses all rows, which clears the old selection before the new row is selected.
  m_list.SetItemState(-1, 0, LVIS_SELECTED);
  m_list.SetItemState(at, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SetFocus();
  // The rows below moved down by one: the old "03" becomes "04" when a row is inserted at 3.
  for (int row = at; row < m_list.GetItemCount(); ++row) RenumberRow(row);
  SetModified();
}

void CPPageFullscreen::OnRemove() {
  const int selected = SelectedRow();
  // Covers both no selection (-1) and the default row (0), which cannot be removed.
  if (selected <= 0) return;
  m_list.DeleteItem(selected);
  // Selects the row that moved into the gap, or the new last one: removing row 4 of 0 to 4 leaves
  // four rows, so row 3 is selected.
  const int next = std::min(selected, m_list.GetItemCount() - 1);
  m_list.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  for (int row = next; row < m_list.GetItemCount(); ++row) RenumberRow(row);
  SetModified();
}

// Moves a row by one place: its texts, item data and check are saved, the row is deleted and then
// inserted again. Only the two positions are renumbered, so from and to must be neighbours.
void CPPageFullscreen::MoveRow(int from, int to) {
  CString texts[COL_COUNT];
  for (int column = 0; column < COL_COUNT; ++column) texts[column] = m_list.GetItemText(from, column);
  const DWORD_PTR data = m_list.GetItemData(from);
  const bool checked = RowChecked(from);
  m_list.DeleteItem(from);
  // The target index counts after the deletion. Moving 3 to 4, the old row 4 slides to 3 and the
  // moved row lands behind it.
  InsertRow(to, texts[COL_INDEX], texts[COL_FROM], texts[COL_TO], texts[COL_MODE], texts[COL_AUDIO_DELAY], data,
            checked);
  m_list.SetItemState(to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  RenumberRow(from);
  RenumberRow(to);
  SetModified();
}

void CPPageFullscreen::OnMoveUp() {
  const int selected = SelectedRow();
  // Row 1 cannot move up, because it would displace the default row.
  if (selected >= 2) MoveRow(selected, selected - 1);
}

void CPPageFullscreen::OnMoveDown() {
  const int selected = SelectedRow();
  if (selected >= 1 && selected < m_list.GetItemCount() - 1) MoveRow(selected, selected + 1);
}

// TRUE cancels the list control's own label editing; cells are edited through OnDoListLabelEdit
// instead.
void CPPageFullscreen::OnBeginListLabelEdit(NMHDR*, LRESULT* result) { *result = TRUE; }

// Opens the editor that suits the clicked column and reports TRUE when it did. In row 0 only the
// display mode can be edited. The On/Off column has no editor.
void CPPageFullscreen::OnDoListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  const int row = info->item.iItem, column = info->item.iSubItem;
  if (row < 0 || row >= m_list.GetItemCount()) return;
  switch (column) {
    case COL_FROM:
    case COL_TO:
      if (row == 0) return;
      m_list.ShowInPlaceFloatEdit(row, column);
      break;
    case COL_AUDIO_DELAY:
      if (row == 0) return;
      m_list.ShowInPlaceEdit(row, column);
      break;
    case COL_MODE: {
      const auto data = static_cast<INT_PTR>(m_list.GetItemData(row));
      // A kept mode has no entry in m_displayModesString, so -1 is passed instead of an index.
      m_list.ShowInPlaceComboBox(row, column, m_displayModesString, data >= 0 ? static_cast<int>(data) : -1, false);
      break;
    }
    default:
      return;
  }
  m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  *result = TRUE;
}

// Takes the edited value into the row. The result stays FALSE, and the page is not marked as
// modified, when nothing was changed, no text came back or the chosen mode is out of range.
void CPPageFullscreen::OnEndListLabelEdit(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
  *result = FALSE;
  if (!m_list.m_fInPlaceDirty || !info->item.pszText) return;
  const int row = info->item.iItem;
  switch (info->item.iSubItem) {
    case COL_FROM:
    case COL_TO: {
      // Text that is not a number parses as 0 and so becomes 1.000; 200 becomes 125.999.
      const double rate = std::clamp(wcstod(info->item.pszText, nullptr), 1.0, 125.999);
      m_list.SetItemText(row, info->item.iSubItem, Rate(rate));
      break;
    }
    case COL_MODE: {
      const LPARAM chosen = info->item.lParam;
      if (chosen < 0 || static_cast<size_t>(chosen) >= m_displayModes.size()) return;
      // The new index replaces the row's old reference. A kept mode it pointed to stays in
      // m_keptModes, because removing it would shift the indexes that other rows hold.
      m_list.SetItemData(row, static_cast<DWORD_PTR>(chosen));
      m_list.SetItemText(row, COL_MODE, m_displayModesString[chosen]);
      break;
    }
    case COL_AUDIO_DELAY:
      // Parsing stops at the first character that is not part of the number, so "12ms" gives 12
      // and plain words give 0. Negative delays are accepted.
      m_list.SetItemText(row, COL_AUDIO_DELAY, Number(static_cast<int>(wcstol(info->item.pszText, nullptr, 10))));
      break;
    default:
      return;
  }
  *result = TRUE;
  SetModified();
}

// Greys the text of unchecked rows when themed drawing is off. The control reports single items
// only if the first stage answers CDRF_NOTIFYITEMDRAW.
void CPPageFullscreen::OnCustomdrawList(NMHDR* header, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  if (IsThemedDrawingOn()) return;
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
  } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    draw->clrText = RowChecked(static_cast<int>(draw->nmcd.dwItemSpec)) ? RGB(0, 0, 0) : RGB(128, 128, 128);
  }
}

// Supplies the tip for the hide policy box and the separate controls box; for other controls it
// returns FALSE to leave the notification unhandled.
BOOL CPPageFullscreen::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  const UINT_PTR id = ToolTipControlId(header);
  bool given = false;
  if (id == IDC_FS_HIDE_POLICY) {
    given = FillComboToolTip(m_hidePolicy, tip);
  } else if (id == IDC_FS_SEPARATE_CONTROLS) {
    // The tooltip receives a pointer and no copy, so the text is a member, loaded in the
    // constructor, that outlives this call. The null instance marks it as a string and not a
    // resource.
    tip->lpszText = const_cast<LPWSTR>(m_separateControlsTip.GetString());
    tip->hinst = nullptr;
    given = true;
  }
  if (!given) return FALSE;
  *result = 0;
  CenterToolTipBelowControl(static_cast<UINT>(id));
  return TRUE;
}

void CPPageFullscreen::OnUpdateHideControls(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_FS_HIDE_CONTROLS)); }

void CPPageFullscreen::OnUpdateHideDelay(CCmdUI* ui) {
  // Position 0 is "Never show" and -1 means no selection; neither uses a delay.
  ui->Enable(IsDlgButtonChecked(IDC_FS_HIDE_CONTROLS) && m_hidePolicy.GetCurSel() > 0);
}

void CPPageFullscreen::OnUpdateAutoChange(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_FS_AUTOCHANGE)); }

void CPPageFullscreen::OnUpdateRemove(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_FS_AUTOCHANGE) && SelectedRow() > 0);
}

void CPPageFullscreen::OnUpdateUp(CCmdUI* ui) {
  // The same limit as in OnMoveUp: row 2 is the first that can move up.
  ui->Enable(IsDlgButtonChecked(IDC_FS_AUTOCHANGE) && SelectedRow() > 1);
}

void CPPageFullscreen::OnUpdateDown(CCmdUI* ui) {
  const int selected = SelectedRow();
  // Matches OnMoveDown: the default row and the last row cannot move down.
  ui->Enable(IsDlgButtonChecked(IDC_FS_AUTOCHANGE) && selected > 0 && selected < m_list.GetItemCount() - 1);
}
