// A PlacidAR renderer in a test graph on virtual endpoints, for the tests of
// its graphs.
#pragma once

#include <string>
#include <vector>

#include "filters/audio/placid/PlacidFilter.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "platform/dshow/evcode.h"

namespace PlacidAudioRenderer::placidtest {

using namespace qmv::audiotest;

constexpr DWORD kGenerousMs = 20000;

inline const char kEndpoints[] = R"(
[endpoint]
id = {speakers}
name = Speakers
default = 1
channels = 2
mix = float32 48000
period = 100000

[endpoint]
id = {dac}
name = DAC
channels = 2
mix = float32 48000
exclusive = pcm16
rates = 48000
period = 100000

[endpoint]
id = {hdmi}
name = Display
form_factor = 9
channels = 2
mix = float32 48000
exclusive = ac3spdif
rates = 48000
period = 100000
)";

inline CComPtr<ISettings> SettingsFor(LPCWSTR id, BOOL exclusive = FALSE, UINT32 bufferMs = 200) {
  CComPtr<IUnknown> unknown;
  NewSettings(&unknown);
  CComQIPtr<ISettings> settings = unknown.p;
  EXPECT_EQ(settings->SetOutputDevice(id, exclusive, bufferMs), S_OK);
  return CComPtr<ISettings>(settings.p);
}

struct PlacidGraph {
  TestGraph g;
  CComPtr<ISettings> settings;
  CComPtr<IBaseFilter> filter;
  MyFilter* raw = nullptr;
  CComPtr<ScriptedSource> source{new ScriptedSource};

  explicit PlacidGraph(CComPtr<ISettings> chosen) : settings(chosen) {
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(NewFilter(CLSID_PlacidAudioRenderer, settings, &unknown), S_OK);
    unknown->QueryInterface(IID_PPV_ARGS(&filter));
    raw = static_cast<MyFilter*>(filter.p);
    g.Add(filter, L"PlacidAR");
  }
  ~PlacidGraph() { g.control->Stop(); }
  MyPin* Pin() const { return static_cast<MyPin*>(raw->GetPin(0)); }
  void Connect(const WAVEFORMATEXTENSIBLE& format, std::vector<ScriptedSample> samples) {
    source->AddStream(L"Out", AudioType(format))->samples = std::move(samples);
    g.Add(source, L"Source");
    ASSERT_EQ(g.Connect(source, filter), S_OK);
  }
  // Pauses until the device holds its buffer, then runs from 200 ms ahead,
  // so that the device starts on time and nothing is dropped as late; to
  // EC_COMPLETE. The frames the endpoint had played then.
  uint64_t PlayToEnd(const std::wstring& endpoint) {
    CComQIPtr<IMediaFilter> media = g.graph.p;
    CComPtr<IReferenceClock> clock;
    media->GetSyncSource(&clock);
    if (!clock) {
      CComQIPtr<IFilterGraph> filterGraph = g.graph.p;
      filterGraph->SetDefaultSyncSource();
      media->GetSyncSource(&clock);
    }
    EXPECT_TRUE(SUCCEEDED(g.control->Pause()));
    FILTER_STATE state;
    EXPECT_EQ(filter->GetState(kGenerousMs, &state), S_OK);
    REFERENCE_TIME now = 0;
    if (clock) clock->GetTime(&now);
    EXPECT_TRUE(SUCCEEDED(media->Run(now + 2000000)));
    EXPECT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
    return Recording(endpoint).frames;
  }
};

inline std::vector<float> Played(const std::wstring& endpoint) { return AsFloats(Recording(endpoint).data); }

// The first frame at which the recording holds sound.
inline size_t FirstSound(const std::vector<float>& played, int channels) {
  size_t f = 0;
  while (f < played.size() / channels && played[f * channels] == 0.0f && played[f * channels + 1] == 0.0f) ++f;
  return f;
}

}  // namespace PlacidAudioRenderer::placidtest
