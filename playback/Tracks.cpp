// The audio stream chosen after an open: the streams of the audio switcher
// (or of the splitter without one) scored against the user's language order,
// and the choice applied through the same selector.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/com/objbase.h"
#include "platform/lav/lavfilters.h"
#include "playback/GraphWalk.h"
#include "playback/PreferredTracks.h"

namespace {

// Whether a disabled stream of `owner` may be chosen against the choice the
// owning splitter made itself: the player's own splitter keeps its choice
// only when it has a language order of its own; any other splitter only
// when the user allows overriding it.
bool MayOverride(IUnknown* owner, bool allowOverridingOthers) {
  ATL::CComQIPtr<IBaseFilter> filter(owner);
  const CLSID clsid = playback::FilterClass(filter);
  if (clsid == CLSID_LAVSplitter || clsid == CLSID_LAVSplitterSource) {
    ATL::CComQIPtr<ILAVFSettings> settings(filter);
    if (!settings) return true;
    LPWSTR languages = nullptr;
    bool own = false;
    if (SUCCEEDED(settings->GetPreferredLanguages(&languages)) && languages) {
      own = languages[0] != L'\0';
      ::CoTaskMemFree(languages);
    }
    return !own;
  }
  return allowOverridingOthers;
}

}  // namespace

int CMainFrame::SelectPreferredAudioTrack() {
  int pending;
  {
    std::lock_guard lock(m_mediaInfoLock);
    pending = m_nCurrentAudioTrack;
    m_nCurrentAudioTrack = -1;
    m_nAudioStreams = 0;
  }
  playback::StreamSelectors selectors;
  {
    std::lock_guard lock(m_graphLock);
    selectors = playback::FindStreamSelectors(m_pGB);
  }
  const bool throughSwitcher = selectors.audioSwitcher != nullptr;
  IAMStreamSelect* selector = throughSwitcher ? selectors.audioSwitcher.p : selectors.splitter.p;
  if (!selector) return -1;
  const std::vector<playback::SelectorEntry> entries = playback::SelectorEntries(selector, false);
  if (entries.empty()) return -1;

  CAppSettings* settings = AfxGetAppSettings();
  const bool allowOverriding = settings && settings->AllowOverridingExternalSplitterSubtitleChoice;
  std::vector<playback::AudioStreamEntry> audio;
  for (const playback::SelectorEntry& entry : entries) {
    if (entry.group != 1) continue;
    playback::AudioStreamEntry stream;
    stream.name = entry.name.GetString();
    stream.enabled = entry.Enabled();
    if (!stream.enabled && entries.size() > 1) {
      IUnknown* owner = throughSwitcher ? entry.object.p : static_cast<IUnknown*>(selectors.splitterFilter.p);
      stream.scored = MayOverride(owner, allowOverriding);
    }
    audio.push_back(stream);
  }
  const std::wstring order = settings ? std::wstring(settings->AudiosLanguageOrder.GetString()) : std::wstring();
  // A single entry is never switched; it only tells the texts.
  const playback::AudioChoice choice = playback::ChooseAudioStream(audio, order, entries.size() == 1 ? -1 : pending);
  {
    std::lock_guard lock(m_mediaInfoLock);
    m_nAudioStreams = choice.count;
    m_nCurrentAudioTrack = choice.current;
  }
  UpdateAudioTrackInfo();
  if (entries.size() == 1 || choice.choice < 0) return -1;
  return choice.choice + (throughSwitcher ? 1 : 0);
}

bool CMainFrame::ApplyAudioTrackChoice(int item) {
  playback::StreamSelectors selectors;
  {
    std::lock_guard lock(m_graphLock);
    selectors = playback::FindStreamSelectors(m_pGB);
  }
  const bool throughSwitcher = selectors.audioSwitcher != nullptr;
  IAMStreamSelect* selector = throughSwitcher ? selectors.audioSwitcher.p : selectors.splitter.p;
  const int ordinal = throughSwitcher ? item - 1 : item;
  if (!selector || ordinal < 0) return false;
  int audio = 0;
  LONG index = 0;
  for (const playback::SelectorEntry& entry : playback::SelectorEntries(selector, false)) {
    if (entry.group == 1 && audio++ == ordinal) {
      if (FAILED(selector->Enable(index, AMSTREAMSELECTENABLE_ENABLE))) return false;
      UpdateAudioTrackInfo();
      return true;
    }
    ++index;
  }
  return false;
}

namespace {

// The selector the audio menu lists: the audio switcher's, else the splitter's.
ATL::CComQIPtr<IAMStreamSelect> AudioSelector(IGraphBuilder* graph) {
  playback::StreamSelectors selectors = playback::FindStreamSelectors(graph);
  return selectors.audioSwitcher ? selectors.audioSwitcher : selectors.splitter;
}

}  // namespace

bool CMainFrame::SetAudioTrackIndex(int index) {
  if (GetLoadState() != MediaLoadState::Loaded) return false;
  ATL::CComQIPtr<IAMStreamSelect> selector;
  {
    std::lock_guard lock(m_graphLock);
    selector = AudioSelector(m_pGB);
  }
  DWORD count = 0;
  if (!selector || FAILED(selector->Count(&count)) || index < 0 || static_cast<DWORD>(index) >= count) return false;
  if (FAILED(selector->Enable(index, AMSTREAMSELECTENABLE_ENABLE))) return false;
  // The ordinal, the texts, the history and the status bar follow the
  // stream now enabled.
  UpdateAudioTrackInfo();
  return true;
}

int CMainFrame::CurrentAudioTrackIndex(CStringW* name) const {
  if (GetLoadState() != MediaLoadState::Loaded || m_playbackMode != PlaybackMode::File || !m_pGB) return -1;
  ATL::CComQIPtr<IAMStreamSelect> selector;
  {
    std::lock_guard lock(m_graphLock);
    selector = AudioSelector(m_pGB);
  }
  int index = 0;
  for (const playback::SelectorEntry& entry : playback::SelectorEntries(selector, false)) {
    if (entry.Enabled()) {
      if (name) *name = entry.name;
      return index;
    }
    ++index;
  }
  return -1;
}
