/*
 * Connects the stored or live equalizer settings with the filters of a playback graph.
 * ForEachFilter carries each task: looking for video connections, handing settings to equalizers,
 * and asking them whether they are active. IsMusicGraph supplies the music flag that
 * ApplyEqualizerSettings sends along with the settings.
 */
#include "routing/EqualizerCommands.h"

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/uuids.h"
#include "routing/EqualizerFilter.h"
#include "routing/EqualizerStore.h"

namespace {

// Calls `visit` for every filter of the graph until it returns false.
template <class Visit>
void ForEachFilter(IFilterGraph* graph, Visit visit) {
  ATL::CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return;
  // The filter is released before the next call to Next, which would otherwise overwrite a held
  // reference and leak it.
  for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release())
    if (!visit(filter.p)) return;
}

bool HasVideoConnection(IBaseFilter* filter) {
  ATL::CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return false;
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    AM_MEDIA_TYPE mt{};
    // An unconnected pin has no connection type and is passed over.
    if (pin->ConnectionMediaType(&mt) != S_OK) continue;
    const bool video = mt.majortype == MEDIATYPE_Video;
    FreeMediaType(mt);
    if (video) return true;
  }
  return false;
}

}  // namespace

bool IsMusicGraph(IFilterGraph* graph, bool audioOnly) {
  if (!audioOnly) return false;
  bool music = true;
  ForEachFilter(graph, [&](IBaseFilter* filter) {
    // Returning the same flag ends the walk at the first video connection, so a later filter
    // cannot turn it back to true. A graph without filters counts as music.
    music = !HasVideoConnection(filter);
    return music;
  });
  return music;
}

void ApplyEqualizerSettings(IFilterGraph* graph, bool audioOnly) {
  if (!graph) return;
  const BOOL music = IsMusicGraph(graph, audioOnly) ? TRUE : FALSE;
  // Loaded once, so every equalizer in the graph gets the same settings.
  const EqualizerSettings settings = LoadEqualizerSettings();
  ForEachFilter(graph, [&](IBaseFilter* filter) {
    ATL::CComPtr<IQmvSenqEqualizer> equalizer;
    if (SUCCEEDED(filter->QueryInterface(__uuidof(IQmvSenqEqualizer), reinterpret_cast<void**>(&equalizer))) &&
        equalizer)
      equalizer->SetSettings(&settings, music);
    return true;
  });
}

CStringW EqualizerStatusText(IFilterGraph* graph, bool loaded) {
  const EqualizerSettings settings = LoadEqualizerSettings();
  if (!settings.enabled || settings.mode == EqualizerOff)
    return L"Bypassed: equalizer disabled. Settings are retained.";
  if (graph && loaded) {
    bool present = false, active = false;
    ForEachFilter(graph, [&](IBaseFilter* filter) {
      ATL::CComPtr<IQmvSenqEqualizer> equalizer;
      if (SUCCEEDED(filter->QueryInterface(__uuidof(IQmvSenqEqualizer), reinterpret_cast<void**>(&equalizer))) &&
          equalizer) {
        present = true;
        int on = 0;
        active = SUCCEEDED(equalizer->GetActive(&on)) && on == 1;
      }
      // The walk goes on past inactive equalizers, so one active equalizer is enough for the
      // "Active" text.
      return !active;
    });
    if (active) return L"Active: decoded PCM. Changes are heard live.";
    if (present) return L"Bypassed by playback mode or channel count. Your curve is retained.";
    return L"Bypassed: this route has no supported PCM equalizer (DSD/DoP/passthrough are untouched).";
  }
  return L"Ready for eligible decoded PCM playback.";
}
