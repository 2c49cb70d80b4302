// ReplayGain: the file's track and album gains and peaks, as the splitter
// reads its tags, set on the audio switcher by the mode the settings choose
// (track or album, the other when the file lacks the one asked for), with
// the settings' pre-amplification and, where asked, no more gain than the
// peak leaves room for.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/MainFrm.h"
#include "platform/com/oleauto.h"
#include "platform/lav/lavfilters.h"
#include "playback/GraphWalk.h"

namespace {

// A tag as a number: blanks and tabs before it skipped; false when nothing
// numeric or nothing finite is there.
bool ReadGainTag(IPropertyBag* bag, LPCOLESTR name, float* out) {
  VARIANT value;
  ::VariantInit(&value);
  if (FAILED(bag->Read(name, &value, nullptr))) return false;
  bool read = false;
  if (value.vt == VT_BSTR && value.bstrVal) {
    const wchar_t* text = value.bstrVal;
    while (*text == L' ' || *text == L'\t') ++text;
    wchar_t* end = nullptr;
    const double number = std::wcstod(text, &end);
    read = end != text && std::isfinite(number);
    if (read) *out = static_cast<float>(number);
  }
  ::VariantClear(&value);
  return read;
}

}  // namespace

void CMainFrame::ReadReplayGainTags() {
  m_replayGain = ReplayGainTags{};
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(m_graphLock);
    filters = playback::GraphFilters(m_pGB);
    if (!FindAudioSwitcher()) return;
  }
  for (const auto& filter : filters) {
    const CLSID clsid = playback::FilterClass(filter);
    if (clsid != CLSID_LAVSplitter && clsid != CLSID_LAVSplitterSource) continue;
    ATL::CComQIPtr<IPropertyBag> bag(filter);
    if (!bag) continue;
    ReplayGainTags& tags = m_replayGain;
    tags.trackValid = ReadGainTag(bag, L"replaygain_track_gain", &tags.trackGain);
    tags.albumValid = ReadGainTag(bag, L"replaygain_album_gain", &tags.albumGain);
    if (tags.trackValid && !ReadGainTag(bag, L"replaygain_track_peak", &tags.trackPeak)) tags.trackPeak = 0;
    if (tags.albumValid && !ReadGainTag(bag, L"replaygain_album_peak", &tags.albumPeak)) tags.albumPeak = 0;
    break;
  }
}

void CMainFrame::ApplyReplayGain() {
  ATL::CComQIPtr<IAudioSwitcherFilter> switcher(FindAudioSwitcher());
  const CAppSettings* settings = AfxGetAppSettings();
  if (!switcher) return;
  const ReplayGainTags& tags = m_replayGain;
  const int mode = settings ? settings->ReplayGainMode : 0;
  bool useTrack = false, useAlbum = false;
  if (mode == 1) {
    useTrack = tags.trackValid;
    useAlbum = !tags.trackValid && tags.albumValid;
  } else if (mode == 2) {
    useAlbum = tags.albumValid;
    useTrack = !tags.albumValid && tags.trackValid;
  }
  if (!useTrack && !useAlbum) {
    switcher->SetReplayGain(false, 0.0f);
    return;
  }
  const float chosen = useTrack ? tags.trackGain : tags.albumGain;
  const float peak = useTrack ? tags.trackPeak : tags.albumPeak;
  float gain = std::clamp(chosen, -60.0f, 60.0f) + static_cast<float>(settings->ReplayGainPreamp);
  if (settings->ReplayGainPreventClipping && peak > 0) gain = std::min(gain, -20.0f * std::log10(peak));
  switcher->SetReplayGain(true, gain);
}
