/*
 * Carries the general playback settings between CAppSettings and the page's controls. OnInitDialog
 * copies the settings into members, prepares ranges, spin buddies and combo rows, and then lets
 * DoDataExchange show the members; OnApply runs the same exchange backwards and writes the
 * settings. Volume and balance take a second path: OnHScroll hands each new slider position to the
 * frame hooks at once, so OnCancel has to send the earlier values back. The change handlers keep
 * the two auto-fit limits from crossing in their spin buttons, and the update handlers enable
 * controls according to the buttons checked.
 */
#include "options/PPagePlayback.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"

IMPLEMENT_DYNAMIC(CPPagePlayback, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPagePlayback, CQMVThemePPageBase)
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_PB_PLAY, &CPPagePlayback::OnLoopClicked)
ON_BN_CLICKED(IDC_PB_REPEAT, &CPPagePlayback::OnLoopClicked)
ON_EN_CHANGE(IDC_PB_FIT_MIN, &CPPagePlayback::OnAutoFitMinChange)
ON_EN_CHANGE(IDC_PB_FIT_MAX, &CPPagePlayback::OnAutoFitMaxChange)
ON_UPDATE_COMMAND_UI(IDC_PB_LOOP_NUM, &CPPagePlayback::OnUpdateLoopNum)
ON_UPDATE_COMMAND_UI(IDC_PB_TIMES, &CPPagePlayback::OnUpdateLoopNum)
ON_UPDATE_COMMAND_UI(IDC_PB_ZOOM, &CPPagePlayback::OnUpdateZoom)
ON_UPDATE_COMMAND_UI(IDC_PB_AFTER, &CPPagePlayback::OnUpdateAfterPlayback)
ON_UPDATE_COMMAND_UI(IDC_PB_SPEED_STEP_SPIN, &CPPagePlayback::OnUpdateSpeedStep)
ON_STN_DBLCLK(IDC_PB_BALANCE_LABEL, &CPPagePlayback::OnBalanceTextDblClk)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPagePlayback::OnToolTipNotify)
END_MESSAGE_MAP()

namespace {

// Does for a slider what the DDX functions do for other controls, in the direction given by
// m_bSaveAndValidate. A slider without a window is skipped, so the member keeps its value.
void ExchangeSlider(CDataExchange* dx, CSliderCtrl& slider, int& value) {
  if (!slider.GetSafeHwnd()) return;
  if (dx->m_bSaveAndValidate)
    value = slider.GetPos();
  else
    slider.SetPos(value);
}

// Adds one row per string id, in the order given. That order matters: DDX_CBIndex exchanges row
// numbers, and OnApply stores numbers derived from them, so moving an id changes what an already
// saved setting selects.
void Fill(CComboBox& combo, std::initializer_list<UINT> ids) {
  FillComboStrings(combo, ids);
  FitComboDropDownWidth(combo.GetSafeHwnd());
}

}  // namespace

// The sign picks the side and the text shows the size alone: -30 takes the left format with 30, 20
// takes the right format with 20, and 0 has a text without a number.
CString BalanceText(int balance) {
  CString text;
  if (balance > 0)
    text.Format(LoadPageString(IDS_PB_BALANCE_RIGHT), balance);
  else if (balance < 0)
    text.Format(LoadPageString(IDS_PB_BALANCE_LEFT), -balance);
  else
    text = LoadPageString(IDS_PB_BALANCE_CENTRE);
  return text;
}

CPPagePlayback::CPPagePlayback() : CQMVThemePPageBase(IDD_PPAGEPLAYBACK, IDD_PPAGEPLAYBACK) {}

void CPPagePlayback::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);

  // The controls are attached before any value is exchanged, because ExchangeSlider works through
  // the attached slider objects.
  DDX_Control(dx, IDC_PB_VOLUME, m_volumeCtrl);
  DDX_Control(dx, IDC_PB_BALANCE, m_balanceCtrl);
  DDX_Control(dx, IDC_PB_VOLUME_STEP_SPIN, m_volumeStepCtrl);
  DDX_Control(dx, IDC_PB_SPEED_STEP_SPIN, m_speedStepCtrl);
  DDX_Control(dx, IDC_PB_FIT_MIN_SPIN, m_autoFitMinCtrl);
  DDX_Control(dx, IDC_PB_FIT_MAX_SPIN, m_autoFitMaxCtrl);
  DDX_Control(dx, IDC_PB_ZOOM, m_zoomCtrl);
  DDX_Control(dx, IDC_PB_AFTER, m_afterPlaybackCtrl);
  DDX_Control(dx, IDC_PB_LOOP_MODE, m_loopModeCtrl);
  DDX_Control(dx, IDC_PB_ALIGN, m_verticalAlignCtrl);
  ExchangeSlider(dx, m_volumeCtrl, m_nVolume);
  ExchangeSlider(dx, m_balanceCtrl, m_nBalance);
  // The speed step has no exchange here, since its field can show a word instead of a number.
  // OnUpdateSpeedStep reads it from the spin button.
  DDX_Text(dx, IDC_PB_VOLUME_STEP, m_nVolumeStep);
  // The index counts from IDC_PB_PLAY: 0 is that button, and 1 is what OnApply stores as Loop.
  DDX_Radio(dx, IDC_PB_PLAY, m_iLoopForever);
  DDX_Text(dx, IDC_PB_LOOP_NUM, m_nLoops);
  DDX_CBIndex(dx, IDC_PB_LOOP_MODE, m_iLoopMode);
  DDX_CBIndex(dx, IDC_PB_AFTER, m_iAfterPlayback);
  DDX_Check(dx, IDC_PB_AUTOZOOM, m_fAutoZoom);
  DDX_CBIndex(dx, IDC_PB_ZOOM, m_iZoomLevel);
  DDX_Text(dx, IDC_PB_FIT_MIN, m_nAutoFitFactorMin);
  DDX_Text(dx, IDC_PB_FIT_MAX, m_nAutoFitFactorMax);
  DDX_CBIndex(dx, IDC_PB_ALIGN, m_iVerticalAlign);
  DDX_Text(dx, IDC_PB_SUBS_LANG, m_subtitlesLanguageOrder);
  DDX_Text(dx, IDC_PB_AUDIO_LANG, m_audiosLanguageOrder);
  DDX_Check(dx, IDC_PB_OVERRIDE_SPLITTER, m_fAllowOverridingExternalSplitterChoice);
  DDX_Check(dx, IDC_PB_WORKER_THREAD, m_fEnableWorkerThreadForOpening);
  DDX_Check(dx, IDC_PB_REPORT_PINS, m_fReportFailedPins);
  DDX_Check(dx, IDC_PB_AUTOLOAD_AUDIO, m_fAutoloadAudio);
}

// The order counts here. The base call comes first so that the controls are attached; slider
// ranges, settings and combo rows must all be in place before the closing UpdateData(FALSE), which
// can only select rows that exist and set positions inside the range.
BOOL CPPagePlayback::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  m_volumeCtrl.SetRange(0, 100);
  m_volumeCtrl.SetPageSize(10);
  // Set before any stored balance is shown: a trackbar starts with the range 0 to 100 and would
  // hold a balance of -30 at 0.
  m_balanceCtrl.SetRange(-100, 100);
  m_balanceCtrl.SetPageSize(20);
  m_balanceCtrl.m_centred = true;

  if (CAppSettings* s = AfxGetAppSettings()) {
    m_nVolume = m_oldVolume = s->Volume;
    m_nBalance = s->Balance;
    m_nVolumeStep = s->VolumeStep;
    m_nSpeedStep = s->SpeedStep;
    m_iLoopForever = s->Loop ? 1 : 0;
    m_nLoops = s->LoopNum;
    m_iLoopMode = s->LoopMode;
    m_iAfterPlayback = s->AfterPlayback;
    m_fAutoZoom = s->AutoZoom;
    // The setting is one less than the combo row, so a Zoom of -1 selects row 0 and a Zoom of 1
    // selects row 2. OnApply subtracts the 1 again.
    m_iZoomLevel = s->Zoom + 1;
    m_nAutoFitFactorMin = s->AutoFitFactorMin;
    m_nAutoFitFactorMax = s->AutoFitFactorMax;
    m_iVerticalAlign = s->VerticalAlignVideo;
    m_subtitlesLanguageOrder = s->SubtitlesLanguageOrder;
    m_audiosLanguageOrder = s->AudiosLanguageOrder;
    m_fAllowOverridingExternalSplitterChoice = s->AllowOverridingExternalSplitterSubtitleChoice;
    m_fEnableWorkerThreadForOpening = s->EnableWorkerThreadForOpening;
    m_fReportFailedPins = s->ReportFailedPins;
    m_fAutoloadAudio = s->AutoloadAudio;
  }
  m_volumeStepCtrl.SetBuddy(GetDlgItem(IDC_PB_VOLUME_STEP));
  m_volumeStepCtrl.SetRange32(1, 25);
  m_volumeStepCtrl.SetPos32(m_nVolumeStep);
  m_speedStepCtrl.SetBuddy(GetDlgItem(IDC_PB_SPEED_STEP));
  m_speedStepCtrl.SetRange32(0, 75);
  m_speedStepCtrl.SetPos32(m_nSpeedStep);
  m_autoFitMinCtrl.SetBuddy(GetDlgItem(IDC_PB_FIT_MIN));
  // Each limit bounds the other's spin button. With 40 and 80, the lower one runs from 25 to 80
  // and the upper one from 40 to 100.
  m_autoFitMinCtrl.SetRange32(25, m_nAutoFitFactorMax);
  m_autoFitMinCtrl.SetPos32(m_nAutoFitFactorMin);
  m_autoFitMaxCtrl.SetBuddy(GetDlgItem(IDC_PB_FIT_MAX));
  m_autoFitMaxCtrl.SetRange32(m_nAutoFitFactorMin, 100);
  m_autoFitMaxCtrl.SetPos32(m_nAutoFitFactorMax);

  Fill(m_zoomCtrl, {41414, 41397, 41398, 41399, 41400});
  Fill(m_verticalAlignCtrl, {57542, 57541, 57543});
  // The ids are not in ascending order: 57415 stands in row 3, ahead of 57413 and 57414.
  // AfterPlayback holds the row, not the id.
  Fill(m_afterPlaybackCtrl, {57410, 57411, 57412, 57415, 57413, 57414});
  Fill(m_loopModeCtrl, {14187, 14189});

  // One acceleration entry, valid from second 0, moves the speed step by 5 per click, so the range
  // 0 to 75 takes 15 clicks.
  UDACCEL step{0, 5};
  m_speedStepCtrl.SetAccel(1, &step);

  AlignControls();
  CreateDialogToolTips(this);
  CreateToolTips();
  if (m_wndToolTip.GetSafeHwnd()) {
    // Static, so the strings outlive this call; they are loaded again each time the page is set
    // up.
    static CString languages, splitter;
    languages = LoadPageString(IDS_PB_LANGUAGES_TIP);
    splitter = LoadPageString(IDS_PB_SPLITTER_TIP);
    m_wndToolTip.AddTool(GetDlgItem(IDC_PB_SUBS_LANG), languages);
    m_wndToolTip.AddTool(GetDlgItem(IDC_PB_AUDIO_LANG), languages);
    m_wndToolTip.AddTool(GetDlgItem(IDC_PB_OVERRIDE_SPLITTER), splitter);
  }
  UpdateData(FALSE);
  // Set last, because filling the spin buttons and fields above raises EN_CHANGE. Until now the
  // auto-fit handlers return at once, so the page is not marked as modified before the user has
  // touched it.
  m_bInitialized = true;
  return TRUE;
}

void CPPagePlayback::AlignControls() {
  AlignPageControls(this,
                    {{IDC_PB_VOLUME_STEP_LABEL, IDC_PB_VOLUME_STEP},
                     {IDC_PB_SPEED_STEP_LABEL, IDC_PB_SPEED_STEP},
                     {IDC_PB_LOOP_MODE_LABEL, IDC_PB_LOOP_MODE},
                     {IDC_PB_AUTOZOOM, IDC_PB_ZOOM},
                     {IDC_PB_ALIGN_LABEL, IDC_PB_ALIGN},
                     {IDC_PB_SUBS_LABEL, IDC_PB_SUBS_LANG},
                     {IDC_PB_AUDIO_LABEL, IDC_PB_AUDIO_LANG}},
                    false);
}

BOOL CPPagePlayback::OnApply() {
  UpdateData(TRUE);
  // The applied volume becomes the one to return to, so a Cancel after Apply does not undo it.
  m_oldVolume = m_nVolume;
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->Volume = m_nVolume;
    s->Balance = m_nBalance;
    // A number typed into the field is not held to the spin button's range: 0 is stored as 1, and
    // 150 as 100.
    s->VolumeStep = std::clamp(m_nVolumeStep, 1, 100);
    s->SpeedStep = m_nSpeedStep;
    s->Loop = m_iLoopForever == 1;
    s->LoopMode = m_iLoopMode;
    s->LoopNum = m_nLoops;
    s->AfterPlayback = m_iAfterPlayback;
    s->Zoom = m_iZoomLevel - 1;
    s->VerticalAlignVideo = m_iVerticalAlign;
    s->AutoZoom = m_fAutoZoom != FALSE;
    // The members are clamped too, so that they agree with what is stored: a typed 10 becomes 25
    // and a typed 120 becomes 100.
    m_nAutoFitFactorMin = std::clamp(m_nAutoFitFactorMin, 25, 100);
    m_nAutoFitFactorMax = std::clamp(m_nAutoFitFactorMax, 25, 100);
    s->AutoFitFactorMin = m_nAutoFitFactorMin;
    s->AutoFitFactorMax = m_nAutoFitFactorMax;
    s->AutoloadAudio = m_fAutoloadAudio != FALSE;
    s->EnableWorkerThreadForOpening = m_fEnableWorkerThreadForOpening != FALSE;
    s->ReportFailedPins = m_fReportFailedPins != FALSE;
    s->SubtitlesLanguageOrder = m_subtitlesLanguageOrder;
    s->AudiosLanguageOrder = m_audiosLanguageOrder;
    s->AllowOverridingExternalSplitterSubtitleChoice = m_fAllowOverridingExternalSplitterChoice != FALSE;
  }
  if (auto& update = GetOptionsFrameHooks().updateControlState) update(0);
  return CQMVThemePPageBase::OnApply();
}

// Undoes only what the sliders have already made audible. If the page opened at volume 70 and the
// slider was dragged to 40, the hook gets 70 again. The balance is compared with the stored
// setting, which this page changes only in OnApply.
void CPPagePlayback::OnCancel() {
  OptionsFrameHooks& frame = GetOptionsFrameHooks();
  if (m_oldVolume != m_nVolume && frame.setVolume) frame.setVolume(m_oldVolume);
  if (CAppSettings* s = AfxGetAppSettings(); s && s->Balance != m_nBalance && frame.setBalance)
    frame.setBalance(s->Balance);
  CQMVThemePPageBase::OnCancel();
}

// The source is recognised by window handle. A scroll from any other control passes through
// without touching volume or balance, but still marks the page as modified.
void CPPagePlayback::OnHScroll(UINT code, UINT position, CScrollBar* scrollBar) {
  OptionsFrameHooks& frame = GetOptionsFrameHooks();
  CWnd* source = reinterpret_cast<CWnd*>(scrollBar);
  // Only the sliders are read here: a number half typed elsewhere on the page
  // raises no prompt while the user drags.
  if (source && source->GetSafeHwnd() == m_volumeCtrl.GetSafeHwnd()) {
    m_nVolume = m_volumeCtrl.GetPos();
    if (frame.setVolume) frame.setVolume(m_nVolume);
  } else if (source && source->GetSafeHwnd() == m_balanceCtrl.GetSafeHwnd()) {
    m_nBalance = m_balanceCtrl.GetPos();
    if (frame.setBalance) frame.setBalance(m_nBalance);
  }
  // The slider tips are built from the current position, which has just changed.
  RefreshDialogToolTip();
  SetModified();
  CQMVThemePPageBase::OnHScroll(code, position, scrollBar);
}

void CPPagePlayback::OnLoopClicked() { SetModified(); }

// When the field holds no number, read stays FALSE and the last good value remains. Typing 50
// moves the upper limit's range to 50 to 100. The value is not clamped here, since the first digit
// of a longer number must be accepted; OnApply does that.
void CPPagePlayback::OnAutoFitMinChange() {
  if (!m_bInitialized) return;
  // Read without a prompt: the field is often empty or half typed here.
  BOOL read = FALSE;
  const int value = static_cast<int>(GetDlgItemInt(IDC_PB_FIT_MIN, &read, TRUE));
  if (read) m_nAutoFitFactorMin = value;
  m_autoFitMaxCtrl.SetRange32(m_nAutoFitFactorMin, 100);
  SetModified();
}

// The mirror of OnAutoFitMinChange: typing 60 here leaves the lower limit a range of 25 to 60.
void CPPagePlayback::OnAutoFitMaxChange() {
  if (!m_bInitialized) return;
  BOOL read = FALSE;
  const int value = static_cast<int>(GetDlgItemInt(IDC_PB_FIT_MAX, &read, TRUE));
  if (read) m_nAutoFitFactorMax = value;
  m_autoFitMinCtrl.SetRange32(25, m_nAutoFitFactorMax);
  SetModified();
}

// The update handlers for looping, zoom and the action after playback ask the buttons themselves,
// so they follow a click before anything is applied and need no UpdateData, which would validate
// the whole page.
void CPPagePlayback::OnUpdateLoopNum(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_PB_PLAY) == BST_CHECKED); }

void CPPagePlayback::OnUpdateZoom(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_PB_AUTOZOOM) == BST_CHECKED); }

void CPPagePlayback::OnUpdateAfterPlayback(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_PB_REPEAT) != BST_CHECKED); }

// Polls the spin button and keeps m_nSpeedStep ready for OnApply. Position 0 is shown as the
// automatic text. If the control then cannot read a number from its field it reports an error,
// which also counts as 0, so both cases store the same value.
void CPPagePlayback::OnUpdateSpeedStep(CCmdUI*) {
  BOOL error = FALSE;
  const int position = static_cast<int>(m_speedStepCtrl.SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
  m_nSpeedStep = error ? 0 : position;
  if (!error && position == 0) {
    const CString automatic = LoadPageString(IDS_PB_SPEED_AUTO);
    CString shown;
    GetDlgItemText(IDC_PB_SPEED_STEP, shown);
    // Written only when the text differs, so that repeated updates do not keep resetting the
    // field.
    if (shown != automatic) SetDlgItemText(IDC_PB_SPEED_STEP, automatic);
  }
}

// SetPos sends no scroll message, so OnHScroll does not run; the member, the hook and the modified
// mark are all handled here.
void CPPagePlayback::OnBalanceTextDblClk() {
  m_nBalance = 0;
  m_balanceCtrl.SetPos(0);
  m_balanceCtrl.Invalidate();
  if (auto& setBalance = GetOptionsFrameHooks().setBalance) setBalance(0);
  SetModified();
}

// Slider tips are composed here from the live position, while FillComboToolTip deals with the
// structure itself and leaves text empty, which skips the copy below. Returning FALSE leaves the
// notification unhandled.
BOOL CPPagePlayback::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  const UINT_PTR id = ToolTipControlId(header);
  CString text;
  switch (id) {
    case IDC_PB_VOLUME:
      text.Format(LoadPageString(IDS_PB_VOLUME_TIP), m_volumeCtrl.GetPos());
      break;
    case IDC_PB_BALANCE:
      text = BalanceText(m_balanceCtrl.GetPos());
      break;
    case IDC_PB_ZOOM:
      if (!FillComboToolTip(m_zoomCtrl, tip)) return FALSE;
      break;
    case IDC_PB_AFTER:
      if (!FillComboToolTip(m_afterPlaybackCtrl, tip)) return FALSE;
      break;
    case IDC_PB_ALIGN:
      if (!FillComboToolTip(m_verticalAlignCtrl, tip)) return FALSE;
      break;
    default:
      return FALSE;
  }
  if (!text.IsEmpty()) {
    // One place is kept for the terminator, which wcsncpy does not write when the text fills the
    // room. A null hinst marks the text as a string, not a resource.
    const size_t room = std::size(tip->szText) - 1;
    wcsncpy(tip->szText, text.Left(static_cast<int>(room)).GetString(), room);
    tip->szText[room] = 0;
    tip->hinst = nullptr;
  }
  *result = 0;
  CenterToolTipBelowControl(static_cast<UINT>(id));
  return TRUE;
}
