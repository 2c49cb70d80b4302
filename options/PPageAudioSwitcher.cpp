/*
 * Shows the audio switcher's settings on an options page and draws a clickable grid that assigns
 * input channels to speakers. The constructor asks the switcher filter in the graph, if there is
 * one, for its input channel mask. OnInitDialog copies the application settings into the page's
 * members, DoDataExchange moves them to and from the controls, and OnApply writes them back. The
 * boost is the exception: it is sent out while its slider moves, so OnCancel has to restore the
 * stored value. The grid keeps no marks of its own: clicks flip bits in the mapping table, and
 * OnDrawItem paints from that table and the mask. The update handlers enable the controls from the
 * check boxes and the ReplayGain combo as they stand on screen.
 */
#include "options/PPageAudioSwitcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "common/GraphHelpers.h"
#include "common/WindowHelpers.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageAudioSwitcher, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageAudioSwitcher, CQMVThemePPageBase)
ON_NOTIFY(NM_CLICK, IDC_AS_GRID, &CPPageAudioSwitcher::OnGridClick)
ON_BN_CLICKED(IDC_AS_CUSTOM_MAPPING, &CPPageAudioSwitcher::OnCustomMappingClicked)
ON_WM_DRAWITEM()
ON_EN_CHANGE(IDC_AS_CHANNELS, &CPPageAudioSwitcher::OnChannelsChange)
ON_WM_HSCROLL()
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageAudioSwitcher::OnToolTipText)
ON_UPDATE_COMMAND_UI(IDC_AS_BOOST_LABEL, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_BOOST, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_NORMALIZE, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_REPLAYGAIN_LABEL, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_REPLAYGAIN, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_TIMESHIFT_CHECK, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_CUSTOM_MAPPING, &CPPageAudioSwitcher::OnUpdateSwitcher)
ON_UPDATE_COMMAND_UI(IDC_AS_MAX_AMP_LABEL, &CPPageAudioSwitcher::OnUpdateNormalize)
ON_UPDATE_COMMAND_UI(IDC_AS_MAX_AMP_UNIT, &CPPageAudioSwitcher::OnUpdateNormalize)
ON_UPDATE_COMMAND_UI(IDC_AS_MAX_AMP, &CPPageAudioSwitcher::OnUpdateNormalize)
ON_UPDATE_COMMAND_UI(IDC_AS_MAX_AMP_SPIN, &CPPageAudioSwitcher::OnUpdateNormalize)
ON_UPDATE_COMMAND_UI(IDC_AS_REGAIN, &CPPageAudioSwitcher::OnUpdateNormalize)
ON_UPDATE_COMMAND_UI(IDC_AS_PREAMP_LABEL, &CPPageAudioSwitcher::OnUpdateReplayGain)
ON_UPDATE_COMMAND_UI(IDC_AS_PREAMP, &CPPageAudioSwitcher::OnUpdateReplayGain)
ON_UPDATE_COMMAND_UI(IDC_AS_PREAMP_SPIN, &CPPageAudioSwitcher::OnUpdateReplayGain)
ON_UPDATE_COMMAND_UI(IDC_AS_PREVENT_CLIPPING, &CPPageAudioSwitcher::OnUpdateReplayGain)
ON_UPDATE_COMMAND_UI(IDC_AS_TIMESHIFT, &CPPageAudioSwitcher::OnUpdateTimeShift)
ON_UPDATE_COMMAND_UI(IDC_AS_TIMESHIFT_SPIN, &CPPageAudioSwitcher::OnUpdateTimeShift)
ON_UPDATE_COMMAND_UI(IDC_AS_CHANNELS, &CPPageAudioSwitcher::OnUpdateMapping)
ON_UPDATE_COMMAND_UI(IDC_AS_CHANNELS_SPIN, &CPPageAudioSwitcher::OnUpdateMapping)
ON_UPDATE_COMMAND_UI(IDC_AS_GRID, &CPPageAudioSwitcher::OnUpdateMapping)
END_MESSAGE_MAP()

namespace {

// Bounds the channel count as well as the speakers: the grid has this many rows and columns
// besides its headings, and the table is indexed by a count from 1 to 18.
constexpr int kSpeakers = 18;
// The order is fixed by the bits: entry n names the speaker of bit n in the input channel mask and
// of entry n in a mapping row. Moving a name would mislabel its row in the grid.
const wchar_t* const kSpeakerNames[kSpeakers] = {
    L"Front Left",    L"Front Right",          L"Front Center",          L"Low Frequency",    L"Back Left",
    L"Back Right",    L"Front Left of Center", L"Front Right of Center", L"Back Center",      L"Side Left",
    L"Side Right",    L"Top Center",           L"Top Front Left",        L"Top Front Center", L"Top Front Right",
    L"Top Back Left", L"Top Back Center",      L"Top Back Right"};

// The grid's marks: a tick where the channel feeds the speaker, a small
// square where the input's own layout puts that speaker.
void DrawTick(CDC* dc, const CRect& cell, COLORREF colour) {
  // Two thirds of the shorter side, at least 6 pixels. A cell 16 wide and 18 high gives 10, so the
  // pen is 2 wide and the tick runs from 5 left of the centre to 5 right of it.
  const int size = std::max(6, std::min(cell.Width(), cell.Height()) * 2 / 3);
  const CPoint centre = cell.CenterPoint();
  CPen pen(PS_SOLID, std::max(1, size / 5), colour);
  CPen* old = dc->SelectObject(&pen);
  dc->MoveTo(centre.x - size / 2, centre.y);
  dc->LineTo(centre.x - size / 6, centre.y + size / 3);
  dc->LineTo(centre.x + size / 2, centre.y - size / 3);
  // The pen must leave the DC before its destructor runs, since GDI doesn't delete an object that
  // is still selected.
  dc->SelectObject(old);
}

void DrawLayoutMark(CDC* dc, const CRect& cell, COLORREF colour) {
  // Half the shorter side, at least 4 pixels, so the mark stays smaller than a tick drawn over it.
  // Right and bottom are then counted from left and top, which keeps the full size when it is odd.
  const int size = std::max(4, std::min(cell.Width(), cell.Height()) / 2);
  CRect mark(cell.CenterPoint().x - size / 2, cell.CenterPoint().y - size / 2, 0, 0);
  mark.right = mark.left + size;
  mark.bottom = mark.top + size;
  dc->FillSolidRect(&mark, colour);
}

}  // namespace

// The graph is used only here and is not kept. Without a graph, a switcher filter in it or the
// interface, the mask keeps its initial value.
CPPageAudioSwitcher::CPPageAudioSwitcher(IFilterGraph* graph)
    : CQMVThemePPageBase(IDD_PPAGEAUDIOSWITCHER, IDD_PPAGEAUDIOSWITCHER) {
  if (!graph) return;
  // The graph keeps the filter it finds: the page only borrows it.
  if (IBaseFilter* filter = FindFilterByClsid(CLSID_AudioSwitcher, graph)) {
    IAudioSwitcherFilter* switcher = nullptr;
    if (SUCCEEDED(filter->QueryInterface(__uuidof(IAudioSwitcherFilter), reinterpret_cast<void**>(&switcher))) &&
        switcher) {
      switcher->GetInputChannelMask(&inputChannelMask);
      // QueryInterface added a reference, unlike the search for the filter, so this one has to be
      // given back.
      switcher->Release();
    }
  }
}

// Runs in both directions: UpdateData(TRUE) reads the controls into the members, UpdateData(FALSE)
// writes them out. The slider has no DDX text or check value, so it is attached first and its
// position is then moved by hand.
void CPPageAudioSwitcher::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_AS_NORMALIZE, normalize);
  DDX_Check(dx, IDC_AS_REGAIN, regainVolume);
  DDX_Check(dx, IDC_AS_CUSTOM_MAPPING, customMapping);
  DDX_Check(dx, IDC_AS_ENABLE, enableSwitcher);
  DDX_Check(dx, IDC_AS_TIMESHIFT_CHECK, enableTimeShift);
  DDX_Check(dx, IDC_AS_PREVENT_CLIPPING, preventClipping);
  DDX_Text(dx, IDC_AS_MAX_AMP, maxAmplification);
  DDX_Control(dx, IDC_AS_BOOST, m_boostCtrl);
  if (dx->m_bSaveAndValidate)
    boost = m_boostCtrl.GetPos();
  else
    m_boostCtrl.SetPos(boost);
  DDX_Text(dx, IDC_AS_CHANNELS, inputChannels);
  // The grid reads row inputChannels - 1 of the table: the count stays a row.
  if (dx->m_bSaveAndValidate && (inputChannels < 1 || inputChannels > kSpeakers)) {
    // A typed 25 becomes 18 and a 0 becomes 1, and the corrected number is put back in the edit
    // box so that the box and the grid agree.
    inputChannels = std::clamp(inputChannels, 1, kSpeakers);
    CString text;
    text.Format(L"%d", inputChannels);
    SetDlgItemText(IDC_AS_CHANNELS, text);
  }
  DDX_Text(dx, IDC_AS_TIMESHIFT, timeShift);
  DDX_Text(dx, IDC_AS_PREAMP, replayGainPreamp);
  DDX_CBIndex(dx, IDC_AS_REPLAYGAIN, replayGainMode);
  DDX_Control(dx, IDC_AS_REPLAYGAIN, m_replayGainCtrl);
  DDX_Control(dx, IDC_AS_MAX_AMP_SPIN, m_amplificationSpin);
  DDX_Control(dx, IDC_AS_TIMESHIFT_SPIN, m_timeShiftSpin);
  DDX_Control(dx, IDC_AS_PREAMP_SPIN, m_preampSpin);
  DDX_Control(dx, IDC_AS_CHANNELS_SPIN, m_channelsSpin);
  DDX_Control(dx, IDC_AS_GRID, m_grid);
}

BOOL CPPageAudioSwitcher::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  if (CAppSettings* s = AfxGetAppSettings()) {
    enableSwitcher = s->EnableAudioSwitcher;
    normalize = s->AudioNormalize;
    maxAmplification = static_cast<UINT>(s->AudioMaxNormFactor);
    regainVolume = s->AudioNormalizeRecover;
    boost = s->AudioBoost;
    enableTimeShift = s->EnableAudioTimeShift;
    timeShift = s->AudioTimeShift;
    replayGainMode = s->ReplayGainMode;
    replayGainPreamp = s->ReplayGainPreamp;
    preventClipping = s->ReplayGainPreventClipping;
    customMapping = s->CustomChannelMapping;
    // Copies the whole table, a row for each channel count, so the user can switch between counts
    // without losing the marks made for another one. The settings' table must have the same size
    // as the page's.
    std::memcpy(speakerToChannelMap, s->SpeakerToChannelMapping, sizeof(speakerToChannelMap));
    inputChannels = std::clamp(s->SpeakerChannels, 1, kSpeakers);
  }
  // The ranges have to be set before the UpdateData(FALSE) below: a trackbar starts with 0 to 100
  // and would cut a stored boost of 200 down to 100.
  m_amplificationSpin.SetRange32(100, 1000);
  m_boostCtrl.SetRange(0, 300);
  m_boostCtrl.SetPageSize(10);
  m_timeShiftSpin.SetRange32(-86400000, 86400000);
  m_preampSpin.SetRange32(-15, 15);
  m_channelsSpin.SetRange32(1, kSpeakers);

  // The order of the entries is the stored ReplayGainMode: 0 for Off, 1 for Track, 2 for Album.
  // They must be in the list before the final transfer selects one by index.
  m_replayGainCtrl.ResetContent();
  for (const wchar_t* mode : {L"Off", L"Track", L"Album"}) m_replayGainCtrl.AddString(mode);
  FitComboDropDownWidth(m_replayGainCtrl.m_hWnd);

  if (IsThemedDrawingOn()) m_grid.SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ContentBackground));
  m_grid.InsertColumn(0, L"", LVCFMT_LEFT, 100);
  // Sixteen pixels at 100 %: the channel columns grow with the page's DPI.
  const UINT dpi = ::GetDpiForWindow(m_hWnd);
  // At 144 DPI this gives 24 pixels. A DPI of 0, which means the call failed, counts as 96.
  const int channelWidth = MulDiv(16, dpi ? static_cast<int>(dpi) : 96, 96);
  for (int column = 1; column <= kSpeakers; ++column) m_grid.InsertColumn(column, L"", LVCFMT_CENTER, channelWidth);
  // Row 0 holds the channel numbers and column 0 the speaker names, so speaker and channel indexes
  // in the grid start at 1.
  m_grid.InsertItem(0, L"");
  for (int column = 1; column <= kSpeakers; ++column) {
    CString number;
    number.Format(L"%d", column);
    m_grid.SetItemText(0, column, number);
  }
  for (int row = 1; row <= kSpeakers; ++row) m_grid.InsertItem(row, kSpeakerNames[row - 1]);
  // Measured from the item texts, so it has to follow the insertion of the names.
  m_grid.SetColumnWidth(0, LVSCW_AUTOSIZE);

  CreateDialogToolTips(this);
  FitCheckBoxWidthToText(GetDlgItem(IDC_AS_NORMALIZE)->GetSafeHwnd());
  if (!customMapping) ShowChannelMappingControls(false);
  UpdateData(FALSE);
  // Only the user's typing reads the count back: the transfer above types it too.
  m_gridMade = true;
  return TRUE;
}

void CPPageAudioSwitcher::ShowChannelMappingControls(bool show) {
  for (int id : {IDC_AS_CHANNELS, IDC_AS_CHANNELS_SPIN, IDC_AS_GRID, IDC_AS_CHANNELS_LABEL, IDC_AS_CHANNELS_UNIT,
                 IDC_AS_SHIFT_HINT})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Flips one channel of one speaker in the table row for the current channel count. Headings,
// clicks that hit no cell (-1) and columns beyond the count are ignored.
void CPPageAudioSwitcher::ToggleCell(int row, int column) {
  if (row < 1 || row > kSpeakers || column < 1 || column > inputChannels) return;
  UpdateData(TRUE);
  // The transfer may just have read a smaller count from the edit box, so the column is checked
  // again before it is used.
  if (column > inputChannels) return;
  // With 6 input channels, a click on row 3, column 2 flips bit 1 of entry [5][2]: channel 2 is
  // added to Front Center, or removed if it was there.
  speakerToChannelMap[inputChannels - 1][row - 1] ^= 1u << (column - 1);
  // The list doesn't know that the table changed, so the row has to be redrawn explicitly.
  // UpdateWindow paints it at once instead of waiting for the queue.
  m_grid.SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
  m_grid.UpdateWindow();
  SetModified();
  // With Shift held, the click is applied immediately, together with the page's other pending
  // edits.
  if (GetKeyState(VK_SHIFT) < 0) OnApply();
}

void CPPageAudioSwitcher::OnGridClick(NMHDR* header, LRESULT* result) {
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  ToggleCell(click->iItem, click->iSubItem);
  *result = 0;
}

// Switching the mapping off only hides its controls, while switching it on asks first. The members
// are read before anything else, so that a refusal, which writes them all back to clear the check
// box, keeps the other edits.
void CPPageAudioSwitcher::OnCustomMappingClicked() {
  UpdateData(TRUE);
  if (!customMapping) {
    ShowChannelMappingControls(false);
    return;
  }
  if (AfxMessageBox(LoadPageString(IDS_AS_MAPPING_WARNING), MB_YESNO | MB_ICONWARNING) != IDYES) {
    customMapping = FALSE;
    UpdateData(FALSE);
    ShowChannelMappingControls(false);
    return;
  }
  ShowChannelMappingControls(true);
}

// Paints one grid row per call; other owner-drawn controls go to the base class. Row 0 and column
// 0 get their texts from the loop index and the name table, not from the list items.
void CPPageAudioSwitcher::OnDrawItem(int id, LPDRAWITEMSTRUCT draw) {
  if (id != IDC_AS_GRID) {
    CQMVThemePPageBase::OnDrawItem(id, draw);
    return;
  }
  CDC* dc = CDC::FromHandle(draw->hDC);
  const int row = static_cast<int>(draw->itemID);
  const bool themed = IsThemedDrawingOn();
  COLORREF text = RGB(0, 0, 0), disabled = RGB(176, 176, 176), grey = RGB(224, 224, 224), grid = RGB(224, 224, 224);
  if (themed) {
    text = ThemeColors.Text;
    disabled = ThemeColors.DisabledText;
    grey = ThemeColors.ContentDisabledText;
    grid = ThemeColors.AudioSwitcherGridLine;
    dc->FillSolidRect(&draw->rcItem, ThemeColors.ContentBackground);
  }
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldText = dc->GetTextColor();
  const bool enabled = m_grid.IsWindowEnabled() != FALSE;
  CPen gridPen(PS_SOLID, 1, grid);
  CPen* oldPen = dc->SelectObject(&gridPen);
  dc->MoveTo(draw->rcItem.left, draw->rcItem.bottom - 1);
  dc->LineTo(draw->rcItem.right, draw->rcItem.bottom - 1);
  for (int column = 0; column <= kSpeakers; ++column) {
    // The rectangle is also the message's input: left carries the kind of rectangle wanted and top
    // the column. The list overwrites both with the cell's coordinates.
    CRect cell(LVIR_LABEL, column, 0, 0);
    m_grid.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    if (column == 0) cell.left = draw->rcItem.left;
    dc->SelectObject(&gridPen);
    dc->MoveTo(cell.right - 1, cell.top);
    dc->LineTo(cell.right - 1, cell.bottom - 1);
    // The corner cell belongs to both headings and only gets a diagonal line.
    if (column == 0 && row == 0) {
      dc->MoveTo(draw->rcItem.left, draw->rcItem.top);
      dc->LineTo(cell.right, cell.bottom);
    } else if (column == 0) {
      dc->SetTextColor(enabled ? text : disabled);
      CRect name = cell;
      name.left += 1;
      dc->DrawText(kSpeakerNames[row - 1], -1, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    } else if (row == 0) {
      CString number;
      number.Format(L"%d", column);
      dc->SetTextColor(enabled ? text : disabled);
      dc->DrawText(number, -1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
      // A table row may hold bits for channels beyond the count. Their ticks still show, but in
      // grey, and ToggleCell doesn't change them.
      const COLORREF mark = column > inputChannels ? grey : (enabled ? text : disabled);
      const DWORD speakerBit = 1u << (row - 1);
      // The input's channels follow the order of the mask's set bits, so a speaker's channel
      // number is the count of set bits up to and including its own. With mask 0x33, Back Left
      // (row 5, bit 0x10) leaves 0x13, which has three bits, so the mark goes in column 3. A mask
      // of 0 draws no marks.
      if ((inputChannelMask & speakerBit) && std::popcount(inputChannelMask & ((speakerBit << 1) - 1)) == column)
        DrawLayoutMark(dc, cell, grey);
      if (speakerToChannelMap[inputChannels - 1][row - 1] & (1u << (column - 1))) DrawTick(dc, cell, mark);
    }
  }
  // Puts the caller's pen back before gridPen is destroyed.
  dc->SelectObject(oldPen);
  dc->SetTextColor(oldText);
  dc->SetBkMode(oldMode);
}

void CPPageAudioSwitcher::OnChannelsChange() {
  if (!m_gridMade) return;
  UpdateData(TRUE);
  // The count selects the table row for the whole grid and the columns shown in grey, so every
  // cell may change.
  m_grid.Invalidate();
  SetModified();
}

void CPPageAudioSwitcher::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
  if (bar && bar->GetSafeHwnd() == m_boostCtrl.GetSafeHwnd()) {
    // Kept from before the transfer, which overwrites boost, to tell a rise from a fall: 20 to 30
    // can bring up the warning, 40 to 30 can't.
    const int old = boost;
    UpdateData(TRUE);
    CAppSettings* s = AfxGetAppSettings();
    if (s && !s->AudioBoostWarned && boost > old && boost > 20) {
      // Set before the box opens, so that slider messages arriving while it is up don't open a
      // second one.
      s->AudioBoostWarned = true;
      AfxMessageBox(LoadPageString(IDS_AS_BOOST_WARNING), MB_OK | MB_ICONWARNING);
    }
    // Makes the new boost audible at once, while the stored setting waits for OnApply. The hook
    // may be unset.
    if (auto& setBoost = GetOptionsFrameHooks().setAudioBoost) setBoost(boost);
  }
  RefreshDialogToolTip();
  SetModified();
  CQMVThemePPageBase::OnHScroll(code, position, bar);
}

BOOL CPPageAudioSwitcher::OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  const UINT_PTR id = ToolTipControlId(header);
  if (id == IDC_AS_BOOST) {
    m_tipText.Format(L"+%d%%", m_boostCtrl.GetPos());
  } else if (id == IDC_AS_TIMESHIFT || id == IDC_AS_TIMESHIFT_SPIN) {
    m_tipText = LoadPageString(IDS_AS_TIMESHIFT_TIP);
  } else {
    // Leaves tips for other controls to the next handler.
    return FALSE;
  }
  // The tip takes only a pointer, so the text lives in a member that outlasts this call. A null
  // hinst marks it as a string and not a resource id.
  tip->lpszText = const_cast<LPWSTR>(m_tipText.GetString());
  tip->hinst = nullptr;
  *result = 0;
  return TRUE;
}

// Reads the controls once more, so that edits no handler has transferred are included. ToggleCell
// also calls it directly for a click with Shift.
BOOL CPPageAudioSwitcher::OnApply() {
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->EnableAudioSwitcher = enableSwitcher != FALSE;
    s->AudioNormalize = normalize != FALSE;
    // The spin range limits only the arrows, so typed values are clamped here: 50 is stored as 100
    // and 5000 as 1000. The ReplayGain mode, preamp and channel count are bounded in the same way
    // below.
    maxAmplification = std::clamp(maxAmplification, 100u, 1000u);
    s->AudioMaxNormFactor = static_cast<int>(maxAmplification);
    s->AudioNormalizeRecover = regainVolume != FALSE;
    s->AudioBoost = boost;
    s->EnableAudioTimeShift = enableTimeShift != FALSE;
    s->AudioTimeShift = timeShift;
    s->ReplayGainMode = std::clamp(replayGainMode, 0, 2);
    s->ReplayGainPreamp = std::clamp(replayGainPreamp, -15, 15);
    s->ReplayGainPreventClipping = preventClipping != FALSE;
    s->CustomChannelMapping = customMapping != FALSE;
    std::memcpy(s->SpeakerToChannelMapping, speakerToChannelMap, sizeof(speakerToChannelMap));
    s->SpeakerChannels = std::clamp(inputChannels, 1, kSpeakers);
  }
  // Called after all the settings are written, so whatever it updates can read the new values.
  if (auto& update = GetOptionsFrameHooks().updateControlState) update(5);
  return CQMVThemePPageBase::OnApply();
}

// After an apply the stored boost equals the page's and nothing is sent. If 50 was stored and the
// slider was dragged to 80, 50 is sent again.
void CPPageAudioSwitcher::OnCancel() {
  CAppSettings* s = AfxGetAppSettings();
  // A boost only heard while the slider moved goes back to the stored one.
  if (s && s->AudioBoost != boost) {
    if (auto& setBoost = GetOptionsFrameHooks().setAudioBoost) setBoost(s->AudioBoost);
  }
  CQMVThemePPageBase::OnCancel();
}

// Like the handlers below, it asks the control and not the member, which can be out of date until
// the next UpdateData(TRUE).
void CPPageAudioSwitcher::OnUpdateSwitcher(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_AS_ENABLE)); }

void CPPageAudioSwitcher::OnUpdateNormalize(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_AS_ENABLE) && IsDlgButtonChecked(IDC_AS_NORMALIZE));
}

void CPPageAudioSwitcher::OnUpdateReplayGain(CCmdUI* ui) {
  // Index 0 is Off and no selection gives -1, so the preamp and clipping controls need Track or
  // Album.
  ui->Enable(IsDlgButtonChecked(IDC_AS_ENABLE) && m_replayGainCtrl.GetCurSel() > 0);
}

void CPPageAudioSwitcher::OnUpdateTimeShift(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_AS_ENABLE) && IsDlgButtonChecked(IDC_AS_TIMESHIFT_CHECK));
}

// Disabling the grid also changes its look, since OnDrawItem picks its text and tick colours by
// the window's enabled state.
void CPPageAudioSwitcher::OnUpdateMapping(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_AS_ENABLE) && IsDlgButtonChecked(IDC_AS_CUSTOM_MAPPING));
}
