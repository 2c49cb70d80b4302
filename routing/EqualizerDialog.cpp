/*
 * Edits a working copy of the equalizer settings and lets playback hear it before it is stored.
 * Control changes end in ApplyLive, which reads the controls into m_settings, publishes them as
 * the live settings and calls the apply callback; slider drags get there through a short timer.
 * Save writes the working copy to the store, while Cancel drops the live copy and applies again.
 * m_initialised keeps notifications during setup and closing from having an effect, and m_dirty
 * tells the destructor whether live changes still have to be undone. The preset combo's index is
 * also the index into m_presets.
 */
#include "routing/EqualizerDialog.h"

#include <cmath>

namespace {

// Slider 0 is the preamp and slider 1 + k is band k.
constexpr int kSliderCount = 1 + kEqualizerBands;
// The position in this list is stored as the settings' mode, so the order has to match the mode
// values.
const wchar_t* const kModeNames[] = {L"Stereo music only", L"Music only", L"All stereo playback", L"All playback",
                                     L"Off"};

// Sliders hold tenths of a dB, negated so that the top is a boost.
int SliderPosition(double db) { return -int(std::lround(db * 10)); }
double SliderDb(int position) { return double(-position) / 10; }

}  // namespace

BEGIN_MESSAGE_MAP(CQmvSenqEqualizerDlg, CQMVThemeDialog)
ON_WM_VSCROLL()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_EQ_ENABLE, &CQmvSenqEqualizerDlg::OnControlChanged)
ON_BN_CLICKED(IDC_EQ_HEADROOM, &CQmvSenqEqualizerDlg::OnControlChanged)
ON_CBN_SELCHANGE(IDC_EQ_MODE, &CQmvSenqEqualizerDlg::OnControlChanged)
ON_CBN_SELCHANGE(IDC_EQ_PRESET, &CQmvSenqEqualizerDlg::OnPresetChanged)
ON_BN_CLICKED(IDC_EQ_RESET_FLAT, &CQmvSenqEqualizerDlg::OnResetToFlat)
ON_BN_CLICKED(IDC_EQ_SAVE_NEW, &CQmvSenqEqualizerDlg::OnSaveNew)
ON_BN_CLICKED(IDC_EQ_RENAME, &CQmvSenqEqualizerDlg::OnRename)
ON_BN_CLICKED(IDC_EQ_DELETE, &CQmvSenqEqualizerDlg::OnDelete)
ON_BN_CLICKED(IDC_EQ_APPLY, &CQmvSenqEqualizerDlg::OnApply)
END_MESSAGE_MAP()

CQmvSenqEqualizerDlg::CQmvSenqEqualizerDlg(CWnd* parent, std::function<void()> apply, std::function<CStringW()> status)
    : CQMVThemeDialog(IDD, parent),
      m_apply(std::move(apply)),
      m_status(std::move(status)),
      m_settings(LoadEqualizerSettings()) {}

CQmvSenqEqualizerDlg::~CQmvSenqEqualizerDlg() {
  // Closed without OK or Cancel while playback hears unsaved changes: back to
  // the stored settings.
  if (m_dirty) {
    // The cache goes first, so that the callback loads the stored settings and not the live ones.
    InvalidateEqualizerSettingsCache();
    if (m_apply) m_apply();
  }
}

void CQmvSenqEqualizerDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_EQ_MODE, m_mode);
  DDX_Control(dx, IDC_EQ_PRESET, m_preset);
  // Relies on the slider identifiers being consecutive from IDC_EQ_PREAMP.
  for (int i = 0; i < kSliderCount; ++i) DDX_Control(dx, IDC_EQ_PREAMP + i, m_sliders[i]);
}

BOOL CQmvSenqEqualizerDlg::OnInitDialog() {
  CQMVThemeDialog::OnInitDialog();
  ThemeChildControls(this, kThemeOrdinary);

  for (const wchar_t* name : kModeNames) m_mode.AddString(name);
  for (CQMVThemeSliderCtrl& slider : m_sliders) {
    // In tenths of a dB: -12 to +12 dB, a tick every 3 dB, 1 dB per page step and 0.1 dB per line
    // step.
    slider.SetRange(-120, 120);
    slider.SetTicFreq(30);
    slider.SetPageSize(10);
    slider.SetLineSize(1);
  }

  m_presets = BuiltInEqualizerPresets();
  for (EqualizerPreset& preset : LoadEqualizerCustomPresets()) m_presets.push_back(preset);

  int match = -1;
  for (size_t i = 0; i < m_presets.size() && match < 0; ++i) {
    const EqualizerSettings& p = m_presets[i].settings;
    // Only the curve is compared, exactly and with the built-in presets first; enable, mode and
    // headroom play no part. Without a match the combo stays unselected.
    if (p.preampDb == m_settings.preampDb &&
        std::equal(std::begin(p.bandGainDb), std::end(p.bandGainDb), std::begin(m_settings.bandGainDb)))
      match = int(i);
  }
  FillPresetList(match);
  ShowSettings();
  if (match >= 0) SetDlgItemText(IDC_EQ_PRESET_NAME, m_presets[size_t(match)].name);
  SendDlgItemMessage(IDC_EQ_PRESET_NAME, EM_LIMITTEXT, kEqualizerPresetNameMax, 0);

  // Set last, so that notifications raised while the controls are being filled do not publish
  // half-set values.
  m_initialised = true;
  ShowStatus();
  return TRUE;
}

void CQmvSenqEqualizerDlg::ShowSettings() {
  CheckDlgButton(IDC_EQ_ENABLE, m_settings.enabled ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_EQ_HEADROOM, m_settings.autoHeadroom ? BST_CHECKED : BST_UNCHECKED);
  m_mode.SetCurSel(m_settings.mode);
  m_sliders[0].SendMessage(TBM_SETPOS, TRUE, SliderPosition(m_settings.preampDb));
  for (int k = 0; k < kEqualizerBands; ++k)
    m_sliders[1 + k].SendMessage(TBM_SETPOS, TRUE, SliderPosition(m_settings.bandGainDb[k]));
  UpdateValueTexts();
}

void CQmvSenqEqualizerDlg::UpdateValueTexts() {
  for (int i = 0; i < kSliderCount; ++i) {
    CStringW text;
    text.Format(L"%+.1f", SliderDb(m_sliders[i].GetPos()));
    SetDlgItemText(IDC_EQ_VALUE_FIRST + i, text);
  }
}

void CQmvSenqEqualizerDlg::ReadControls() {
  EqualizerSettings s;
  s.enabled = IsDlgButtonChecked(IDC_EQ_ENABLE) == BST_CHECKED;
  s.autoHeadroom = IsDlgButtonChecked(IDC_EQ_HEADROOM) == BST_CHECKED;
  s.mode = m_mode.GetCurSel();
  s.preampDb = SliderDb(m_sliders[0].GetPos());
  for (int k = 0; k < kEqualizerBands; ++k) s.bandGainDb[k] = SliderDb(m_sliders[1 + k].GetPos());
  m_settings = SanitizeEqualizerSettings(s);
}

void CQmvSenqEqualizerDlg::FillPresetList(int selection) {
  m_preset.ResetContent();
  // Added in the order of m_presets; a combo that sorted its items would break the shared index.
  for (const EqualizerPreset& preset : m_presets) m_preset.AddString(preset.name);
  // ResetContent leaves nothing selected, so a selection of -1 needs no further step.
  if (selection != m_preset.GetCurSel()) {
    m_preset.SetCurSel(selection);
    m_preset.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  UpdatePresetButtons(selection);
}

void CQmvSenqEqualizerDlg::UpdatePresetButtons(int selection) {
  const BOOL user = IsUserPreset(selection);
  GetDlgItem(IDC_EQ_RENAME)->EnableWindow(user);
  GetDlgItem(IDC_EQ_DELETE)->EnableWindow(user);
}

bool CQmvSenqEqualizerDlg::IsUserPreset(int index) const {
  return index >= 0 && size_t(index) < m_presets.size() && m_presets[size_t(index)].custom;
}

void CQmvSenqEqualizerDlg::ShowStatus() {
  if (m_status) SetDlgItemText(IDC_EQ_STATUS, m_status());
}

void CQmvSenqEqualizerDlg::ApplyLive() {
  if (!m_initialised) return;
  // A Windows timer repeats until it is killed. Ending it here makes each one fire once, and an
  // immediate apply also replaces a waiting one.
  if (m_timerPending) {
    KillTimer(kLiveApplyTimer);
    m_timerPending = false;
  }
  ReadControls();
  // Published before the callback, which has to find the new values when it loads the settings.
  // The status comes last, since it describes the result.
  SetEqualizerLiveSettings(m_settings);
  m_dirty = true;
  if (m_apply) m_apply();
  ShowStatus();
}

void CQmvSenqEqualizerDlg::OnVScroll(UINT code, UINT position, CScrollBar* bar) {
  bool ours = false;
  // Compared by window handle, because the slider arrives as a CScrollBar pointer.
  for (CQMVThemeSliderCtrl& slider : m_sliders) ours = ours || (bar && bar->GetSafeHwnd() == slider.GetSafeHwnd());
  if (!ours || !m_initialised) {
    CQMVThemeDialog::OnVScroll(code, position, bar);
    return;
  }
  UpdateValueTexts();
  // A moved slider no longer stands for the chosen preset, so the selection goes, and with it
  // renaming and deleting.
  m_preset.SetCurSel(-1);
  UpdatePresetButtons(-1);
  // The end of a drag is applied without waiting. During the drag a pending timer is not
  // restarted, so moves at 0, 10 and 20 ms share one apply, which reads the newest position.
  if (code == SB_THUMBPOSITION || code == SB_ENDSCROLL) {
    ApplyLive();
  } else if (!m_timerPending) {
    // Dragging reaches playback at most about every 30 ms.
    if (SetTimer(kLiveApplyTimer, 30, nullptr))
      m_timerPending = true;
    else
      ApplyLive();
  }
}

void CQmvSenqEqualizerDlg::OnTimer(UINT_PTR id) {
  if (id == kLiveApplyTimer) {
    ApplyLive();
    return;
  }
  CQMVThemeDialog::OnTimer(id);
}

void CQmvSenqEqualizerDlg::OnControlChanged() { ApplyLive(); }

void CQmvSenqEqualizerDlg::OnPresetChanged() {
  if (!m_initialised) return;
  const int selection = m_preset.GetCurSel();
  if (selection < 0 || size_t(selection) >= m_presets.size()) return;
  // Takes enable, headroom and mode from the controls first, so that the preset replaces only the
  // preamp and the bands.
  ReadControls();
  const EqualizerPreset& preset = m_presets[size_t(selection)];
  m_settings.preampDb = preset.settings.preampDb;
  std::copy(std::begin(preset.settings.bandGainDb), std::end(preset.settings.bandGainDb), m_settings.bandGainDb);
  SetDlgItemText(IDC_EQ_PRESET_NAME, preset.name);
  // The sliders must be set before ApplyLive, which reads the settings back from them. A preset
  // gain of 3.14 dB would therefore be heard as 3.1.
  ShowSettings();
  FillPresetList(selection);
  ApplyLive();
}

void CQmvSenqEqualizerDlg::OnResetToFlat() {
  if (!m_initialised) return;
  ReadControls();
  m_settings.preampDb = 0;
  for (double& gain : m_settings.bandGainDb) gain = 0;
  ShowSettings();
  // Entry 0 is shown for the zero curve, which relies on the first built-in preset being the flat
  // one.
  m_preset.SetCurSel(0);
  UpdatePresetButtons(0);
  ApplyLive();
}

CStringW CQmvSenqEqualizerDlg::TrimmedName() {
  CString text;
  GetDlgItemText(IDC_EQ_PRESET_NAME, text);
  CStringW name(text);
  name.Trim();
  return name;
}

void CQmvSenqEqualizerDlg::Tell(LPCWSTR message) {
  CString caption;
  GetWindowText(caption);
  ::MessageBoxW(GetSafeHwnd(), message, caption, MB_OK);
}

void CQmvSenqEqualizerDlg::OnSaveNew() {
  const CStringW name = TrimmedName();
  if (name.IsEmpty() || name.GetLength() > kEqualizerPresetNameMax) {
    Tell(L"Enter a preset name of 1 to 64 characters.");
    return;
  }
  for (const EqualizerPreset& preset : m_presets) {
    // Case is ignored and built-in names are taken too.
    if (preset.name.CompareNoCase(name) == 0) {
      Tell(L"That preset name already exists. Choose another name.");
      return;
    }
  }
  if (m_presets.size() >= kMaxPresets) {
    Tell(L"The 32 custom preset slots are full.");
    return;
  }
  ReadControls();
  EqualizerPreset preset;
  preset.name = name;
  preset.settings = m_settings;
  preset.custom = true;
  m_presets.push_back(preset);
  // Preset changes are stored at once, here and in OnRename and OnDelete; Cancel does not undo
  // them. The whole list is passed, built-in presets included.
  SaveEqualizerCustomPresets(m_presets);
  FillPresetList(int(m_presets.size()) - 1);
}

void CQmvSenqEqualizerDlg::OnRename() {
  const int selection = m_preset.GetCurSel();
  if (!IsUserPreset(selection)) return;
  const CStringW name = TrimmedName();
  if (name.IsEmpty() || name.GetLength() > kEqualizerPresetNameMax) return;
  for (size_t i = 0; i < m_presets.size(); ++i) {
    // The entry itself is skipped, so "rock" can be renamed to "Rock".
    if (int(i) != selection && m_presets[i].name.CompareNoCase(name) == 0) {
      Tell(L"That preset name already exists.");
      return;
    }
  }
  m_presets[size_t(selection)].name = name;
  SaveEqualizerCustomPresets(m_presets);
  FillPresetList(selection);
}

void CQmvSenqEqualizerDlg::OnDelete() {
  const int selection = m_preset.GetCurSel();
  if (!IsUserPreset(selection)) return;
  m_presets.erase(m_presets.begin() + selection);
  SaveEqualizerCustomPresets(m_presets);
  // Only the list entry goes: the sliders and the sound keep the deleted curve, now without a
  // selection.
  FillPresetList(-1);
}

void CQmvSenqEqualizerDlg::Save() {
  // Picks up a slider move still waiting for the timer. It also sets m_dirty, so the flag can be
  // cleared only after storing.
  ApplyLive();
  SaveEqualizerSettings(m_settings);
  m_dirty = false;
}

void CQmvSenqEqualizerDlg::OnApply() { Save(); }

void CQmvSenqEqualizerDlg::OnOK() {
  Save();
  // Cleared after Save, because ApplyLive does nothing once it is false.
  m_initialised = false;
  CQMVThemeDialog::OnOK();
}

void CQmvSenqEqualizerDlg::OnCancel() {
  // Cleared first, so that a late notification cannot publish the dropped values again.
  m_initialised = false;
  if (m_timerPending) {
    KillTimer(kLiveApplyTimer);
    m_timerPending = false;
  }
  InvalidateEqualizerSettingsCache();
  // Keeps the destructor from going back to the stored settings a second time.
  m_dirty = false;
  if (m_apply) m_apply();
  CQMVThemeDialog::OnCancel();
}
