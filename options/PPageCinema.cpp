/*
 * Fills two combo boxes with the desktop's displays and the active sound outputs, and writes the
 * chosen entries back to the application settings. Each box has a parallel vector whose element at
 * an index describes the box entry at that index, so the two are filled together. OnInitDialog
 * builds both and keeps a stored device that is absent as an extra entry. OnApply checks the
 * display while cinema output is on, then stores both choices.
 */
#include "options/PPageCinema.h"

#include "app/Monitors.h"
#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "options/AudioEndpoints.h"
#include "options/OptionsIds.h"

IMPLEMENT_DYNAMIC(CPPageCinema, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageCinema, CQMVThemePPageBase)
END_MESSAGE_MAP()

namespace {

// Relies on the list appending: in a sorted box, AddString could return an index that differs from
// the position pushed onto choices, and OnApply would store another device.
void AddCinemaChoice(CComboBox& list, std::vector<CPPageCinema::Choice>& choices, const CString& text,
                     const CPPageCinema::Choice& choice, bool select) {
  const int item = list.AddString(text);
  choices.push_back(choice);
  if (select) list.SetCurSel(item);
}

}  // namespace

CPPageCinema::CPPageCinema() : CQMVThemePPageBase(IDD_PPAGECINEMA, IDD_PPAGECINEMA) {}

void CPPageCinema::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_CIN_ENABLE, m_bEnabled);
  DDX_Check(dx, IDC_CIN_EXCLUSIVE, m_bExclusiveAudio);
  DDX_Control(dx, IDC_CIN_DISPLAY, m_displayCtrl);
  DDX_Control(dx, IDC_CIN_AUDIO, m_audioCtrl);
}

std::vector<CPPageCinema::Choice> CPPageCinema::AudioEndpoints() { return ActiveAudioRenderEndpoints(); }

BOOL CPPageCinema::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  const CAppSettings* s = AfxGetAppSettings();
  const CString storedMonitor = s ? s->CinemaMonitorID : CString();
  const CString storedAdapter = s ? s->CinemaMonitorDevice : CString();
  const CString storedAudio = s ? s->CinemaAudioDeviceID : CString();
  m_bEnabled = s && s->CinemaOutput;
  m_bExclusiveAudio = s && s->CinemaExclusiveAudio;

  m_displays.clear();
  // Index 0 holds an empty pair and starts selected. A later match moves the selection, and
  // OnApply reads 0 as no display chosen.
  AddCinemaChoice(m_displayCtrl, m_displays, LoadPageString(IDS_CIN_SELECT_DISPLAY), {}, true);
  const CString controls = MainWindowMonitorDevice();
  bool selected = false;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  // EnumDisplayDevicesW needs cb set before each call, so the loop step restores it.
  for (DWORD i = 0; ::EnumDisplayDevicesW(nullptr, i, &device, 0); ++i, device.cb = sizeof(device)) {
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    // Described as the settings find it again when media open: by the
    // display device on that adapter.
    const CString name = device.DeviceName;
    DISPLAY_DEVICEW display{};
    display.cb = sizeof(display);
    const CString description = ::EnumDisplayDevicesW(name, 0, &display, 0) ? CString(display.DeviceString) : CString();
    CString text = name + L" - " + description;
    if (name == controls) text += LoadPageString(IDS_CIN_CONTROLS_DISPLAY);
    // Both parts must match, so a different monitor now found under the same device name is not
    // taken for the stored one.
    const bool stored = name == storedMonitor && description == storedAdapter;
    AddCinemaChoice(m_displayCtrl, m_displays, text, {name, description}, stored);
    selected = selected || stored;
  }
  // Keeping the absent display selected lets the user apply other changes without losing the
  // stored choice.
  if (!selected && !storedMonitor.IsEmpty())
    AddCinemaChoice(m_displayCtrl, m_displays, storedMonitor + LoadPageString(IDS_CIN_UNAVAILABLE),
                    {storedMonitor, storedAdapter}, true);

  m_audioDevices.clear();
  AddCinemaChoice(m_audioCtrl, m_audioDevices, LoadPageString(IDS_CIN_NORMAL_AUDIO), {}, true);
  selected = false;
  for (const Choice& endpoint : AudioEndpoints()) {
    // The identifier alone decides, so a renamed endpoint is still found, and its new name is
    // stored on the next apply.
    const bool stored = endpoint.first == storedAudio;
    AddCinemaChoice(m_audioCtrl, m_audioDevices, endpoint.second, endpoint, stored);
    selected = selected || stored;
  }
  // A nonempty storedAudio implies that s is not null, so its device name can be read here.
  if (!selected && !storedAudio.IsEmpty())
    AddCinemaChoice(m_audioCtrl, m_audioDevices, s->CinemaAudioDeviceName + LoadPageString(IDS_CIN_UNAVAILABLE),
                    {storedAudio, s->CinemaAudioDeviceName}, true);

  UpdateData(FALSE);
  FitComboDropDownWidth(m_displayCtrl.GetSafeHwnd());
  FitComboDropDownWidth(m_audioCtrl.GetSafeHwnd());
  return TRUE;
}

BOOL CPPageCinema::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  const int display = m_displayCtrl.GetCurSel();
  if (m_bEnabled) {
    // Covers both no selection (-1) and the placeholder at index 0.
    if (display <= 0) {
      AfxMessageBox(LoadPageString(IDS_CIN_NEEDS_DISPLAY), MB_OK);
      return FALSE;
    }
    const Choice& chosen = m_displays[display];
    const CMonitor monitor = CMonitors().FindMonitor(chosen.first, chosen.second);
    CWnd* main = AfxGetMainWnd();
    // An empty monitor skips the comparison, so a display that is not found can stay chosen.
    // Without a main window, the primary monitor is compared.
    if (!monitor.IsEmpty() &&
        monitor.Handle() == ::MonitorFromWindow(main ? main->GetSafeHwnd() : nullptr, MONITOR_DEFAULTTOPRIMARY)) {
      AfxMessageBox(LoadPageString(IDS_CIN_SAME_DISPLAY), MB_OK);
      return FALSE;
    }
  }
  if (CAppSettings* s = AfxGetAppSettings()) {
    const Choice displayChoice = display >= 0 ? m_displays[display] : Choice{};
    const int audio = m_audioCtrl.GetCurSel();
    const Choice audioChoice = audio >= 0 ? m_audioDevices[audio] : Choice{};
    s->CinemaOutput = m_bEnabled != FALSE;
    s->CinemaExclusiveAudio = m_bExclusiveAudio != FALSE;
    s->CinemaMonitorID = displayChoice.first;
    s->CinemaMonitorDevice = displayChoice.second;
    s->CinemaAudioDeviceID = audioChoice.first;
    s->CinemaAudioDeviceName = audioChoice.second;
  }
  return CQMVThemePPageBase::OnApply();
}
