// Volume, mute and the audio switcher's boost, normalisation, volume regain
// and channel mapping.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/LcdDisplay.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"

namespace {

// Ceiling of the boost in percent. Stepping up stops here, and SetAudioBoost clamps to it before
// the value reaches the switcher.
constexpr int kMaxBoost = 300;

}  // namespace

void CMainFrame::ShowOsdTopLeft(const CStringW& text) {
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, text, 5000);
}

// Takes the position from the slider and the mute flag from the settings, then compares both with
// what was applied last. A repeated call with nothing new skips the keyboard display and the
// graph, but still notifies remote clients and, with media loaded, shows the message.
void CMainFrame::OnVolumeCommand() {
  CPlayerToolBar* tools = GetToolBar();
  const CAppSettings* settings = AfxGetAppSettings();
  if (!tools || !tools->m_volume.GetSafeHwnd()) return;
  const int position = tools->m_volume.GetPos();
  const bool mute = settings && settings->Mute;
  // Muting can leave the slider where it was, so the position alone would miss it.
  const bool changed = position != m_appliedVolume || mute != m_appliedMute;
  m_appliedVolume = position;
  m_appliedMute = mute;
  // The keyboard display's bar: 1 rather than 0 when muted.
  if (changed)
    if (qmv::dialogs::LcdDisplayManager* lcd = Lcd()) {
      lcd->SetVolumeRange(0, 100);
      lcd->SetVolume(mute ? 1 : position);
    }
  // A remote-control client hears of every change, with media or without.
  SendVolumeState(false);
  if (!IsLoaded(*this)) return;
  if (changed) {
    // Held over both the interface query and the call on it, and released before the message is
    // shown.
    std::lock_guard lock(m_graphLock);
    // IBasicAudio counts in hundredths of a decibel from -10000 to 0, so it gets the tool bar's
    // GetVolume and not the slider's percentage.
    if (ATL::CComQIPtr<IBasicAudio> audio = m_pGB) audio->put_Volume(tools->GetVolume());
  }
  CStringW text;
  text.Format(L"Vol: %d%%", mute ? 0 : position);
  ShowOsdTopLeft(text);
}

// The setting is stored before the switcher is looked for. A boost chosen with no media open is
// therefore kept, and ApplyAudioSwitcherSettings can hand it over later.
void CMainFrame::OnAudioBoost(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  // A step setting of zero or less would leave the boost stuck or turn its direction round, so at
  // least 1 is used.
  const int step = std::max(settings->VolumeStep, 1);
  int boost = settings->AudioBoost;
  switch (nID) {
    case ID_VOLUME_BOOST_INC:
      // With a boost of 295 and a step of 10 this gives 300, not 305.
      boost = std::min(boost + step, kMaxBoost);
      break;
    case ID_VOLUME_BOOST_DEC:
      // Stops at zero: 25 less a step of 10 gives 15, while 5 less 10 gives 0.
      boost = step < boost ? boost - step : 0;
      break;
    case ID_VOLUME_BOOST_MIN:
      boost = 0;
      break;
    default:
      boost = kMaxBoost;
      break;
  }
  settings->AudioBoost = boost;
  // Only tests that a switcher is there, so that no boost is announced that nothing would carry
  // out. SetAudioBoost looks the filter up again.
  if (!IsLoaded(*this) || !ATL::CComQIPtr<IAudioSwitcherFilter>(FindAudioSwitcher())) return;
  CStringW text;
  text.Format(L"Boost: +%u%%", static_cast<unsigned>(boost));
  ShowOsdTopLeft(text);
  SetAudioBoost(boost);
}

void CMainFrame::OnUpdateAudioSwitcherToggle(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  const bool on = settings && settings->EnableAudioSwitcher;
  // Comes before the null check so that the item is greyed out when there are no settings.
  pCmdUI->Enable(on);
  if (!settings) return;
  switch (pCmdUI->m_nID) {
    case ID_CUSTOM_CHANNEL_MAPPING:
      pCmdUI->SetCheck(settings->CustomChannelMapping ? 1 : 0);
      break;
    case ID_NORMALIZE:
      pCmdUI->SetCheck(settings->AudioNormalize ? 1 : 0);
      break;
    default:
      pCmdUI->SetCheck(settings->AudioNormalizeRecover ? 1 : 0);
      break;
  }
}

// Unlike the boost, these settings flip only when a switcher is present; without one the command
// changes nothing.
void CMainFrame::OnAudioSwitcherToggle(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  if (!settings || !switcher) return;
  if (nID == ID_CUSTOM_CHANNEL_MAPPING) {
    settings->CustomChannelMapping = !settings->CustomChannelMapping;
    switcher->SetChannelMapping(settings->CustomChannelMapping, settings->SpeakerToChannelMapping);
    ShowOsdTopLeft(settings->CustomChannelMapping ? L"Custom channel mapping: On" : L"Custom channel mapping: Off");
    return;
  }
  bool on;
  if (nID == ID_NORMALIZE)
    on = settings->AudioNormalize = !settings->AudioNormalize;
  else
    on = settings->AudioNormalizeRecover = !settings->AudioNormalizeRecover;
  // The switcher takes its gain values as one group, so the ones that did not change are sent
  // again from the settings.
  switcher->SetGainSettingsPercent(settings->AudioNormalize, static_cast<UINT>(settings->AudioMaxNormFactor),
                                   settings->AudioNormalizeRecover, static_cast<UINT>(settings->AudioBoost));
  if (nID == ID_NORMALIZE)
    ShowOsdTopLeft(on ? L"Normalization: On" : L"Normalization: Off");
  else
    ShowOsdTopLeft(on ? L"Regain volume: On" : L"Regain volume: Off");
}

// Reads the switcher's gain values and writes them back with only the boost replaced, so
// normalisation stays as the filter has it.
void CMainFrame::SetAudioBoost(int percent) {
  if (!IsLoaded(*this)) return;
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  if (!switcher) return;
  bool normalize = false, recover = false;
  UINT maxNorm = 0, oldBoost = 0;
  switcher->GetGainSettingsPercent(&normalize, &maxNorm, &recover, &oldBoost);
  // Clamping comes before the cast, because a negative number would turn into a huge unsigned one.
  switcher->SetGainSettingsPercent(normalize, maxNorm, recover, static_cast<UINT>(std::clamp(percent, 0, kMaxBoost)));
}

void CMainFrame::ApplyAudioSwitcherSettings() {
  const CAppSettings* s = AfxGetAppSettings();
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  if (!s || !switcher) return;
  switcher->SetChannelMapping(s->CustomChannelMapping, s->SpeakerToChannelMapping);
  // REFERENCE_TIME counts units of 100 ns, so milliseconds are multiplied by 10000: 250 becomes
  // 2500000. The cast comes first so that the product is computed in 64 bits. With the option off,
  // zero removes an earlier shift.
  switcher->SetTimeShift(s->EnableAudioTimeShift ? static_cast<REFERENCE_TIME>(s->AudioTimeShift) * 10000 : 0);
  switcher->SetGainSettingsPercent(s->AudioNormalize, static_cast<UINT>(std::max(s->AudioMaxNormFactor, 0)),
                                   s->AudioNormalizeRecover, static_cast<UINT>(std::max(s->AudioBoost, 0)));
  ApplyReplayGain();
}
