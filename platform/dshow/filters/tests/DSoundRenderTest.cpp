// The system audio renderer on virtual endpoints: what the endpoint records
// is the stream in its shared float format, volume and balance applied; its
// devices in the audio renderer category; its clock following the endpoint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/VirtualEndpoints.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amaudio.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/DSoundRender.h"
#include "platform/dshow/filters/tests/PictureSource.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {
namespace {

namespace audio = qmv::platform::audio;

// Plays generated PCM through the audio renderer and compares what the virtual endpoints recorded
// with what was sent. PcmSource pushes the bytes in timed samples, Play builds a graph around it
// and a caller's renderer and waits for completion, and Recorded then returns the endpoint's
// floats. The fixture adds three endpoints before each test and removes them afterwards; {fast} is
// the default until a test picks another. Tests about clock and completion choose {realtime},
// where sound takes as long as it lasts, and the other tests keep to the faster ones.
const char kEndpoints[] = R"(
[endpoint]
id = {fast}
name = Fast Speakers
default = 1
channels = 2
mix = float32 48000
clock = fast

[endpoint]
id = {second}
name = Second Speakers
channels = 2
mix = float32 48000
clock = fast

[endpoint]
id = {realtime}
name = Realtime Speakers
channels = 2
mix = float32 48000
period = 100000
)";

// Passed to the CSource constructor as the filter's class identifier; the source is made with new,
// so nothing has to be registered under it.
DEFINE_GUID(CLSID_PcmTestSource, 0x7F3B22A1, 0x4C60, 0x4E9B, 0x8B, 0x14, 0x2D, 0x51, 0x6A, 0x0C, 0x93, 0x5E);

// Pushes a block of PCM in 100 ms samples with their times, each sample
// stamped `gap` later than the one before it ended (as a file's timestamps
// rounded to milliseconds may be).
class PcmStream : public CSourceStream {
 public:
  PcmStream(CSource* filter, HRESULT* phr, const CMediaType& type, std::vector<BYTE> pcm, REFERENCE_TIME gap)
      : CSourceStream(L"PCM", phr, filter, L"Out"), m_type(type), m_pcm(std::move(pcm)), m_gap(gap) {
    // The type must carry a WAVEFORMATEX with a nonzero block size and rate, since FillBuffer
    // divides by both.
    m_block = reinterpret_cast<const WAVEFORMATEX*>(type.Format())->nBlockAlign;
    m_rate = reinterpret_cast<const WAVEFORMATEX*>(type.Format())->nSamplesPerSec;
  }

 protected:
  HRESULT GetMediaType(CMediaType* mt) override {
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 4;
    // A tenth of a second, in bytes: 48000 / 10 * 4 = 19200. Dividing before multiplying keeps the
    // size a whole number of frames.
    props->cbBuffer = static_cast<LONG>(m_rate / 10 * m_block);
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE tells the base class that the stream is over; it then sends the end of stream
    // downstream, which the graph needs to complete.
    if (m_pos >= m_pcm.size()) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const std::size_t chunk = std::min<std::size_t>(sample->GetSize(), m_pcm.size() - m_pos);
    std::memcpy(data, m_pcm.data() + m_pos, chunk);
    sample->SetActualDataLength(static_cast<long>(chunk));
    // The time is computed from the position in the whole block, so rounding does not add up from
    // sample to sample. Start and stop share the same accumulated gap, which puts the gap between
    // samples: with 200000, samples of 100 ms run 0-100, 120-220 and 240-340 ms.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_pos / m_block) * 10000000 / m_rate + m_gaps;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>((m_pos + chunk) / m_block) * 10000000 / m_rate + m_gaps;
    sample->SetTime(&start, &stop);
    m_pos += chunk;
    m_gaps += m_gap;
    return S_OK;
  }

 private:
  CMediaType m_type;
  std::vector<BYTE> m_pcm;
  std::size_t m_pos = 0;
  REFERENCE_TIME m_gap = 0, m_gaps = 0;
  WORD m_block = 4;
  DWORD m_rate = 48000;
};

class PcmSource : public CSource {
 public:
  PcmSource(const CMediaType& type, std::vector<BYTE> pcm, REFERENCE_TIME gap = 0)
      : CSource(L"PCM source", nullptr, CLSID_PcmTestSource) {
    HRESULT hr = S_OK;
    // Not kept here because the stream's base constructor adds it to the filter as a pin, and
    // CSource deletes its pins when it is destroyed.
    new PcmStream(this, &hr, type, std::move(pcm), gap);
  }
};

CMediaType PcmType(WORD bits, WORD channels, DWORD rate) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  std::memset(wf, 0, sizeof(*wf));
  wf->wFormatTag = WAVE_FORMAT_PCM;
  wf->nChannels = channels;
  wf->nSamplesPerSec = rate;
  wf->wBitsPerSample = bits;
  // Whole bytes per frame: 2 channels of 16 bits give 4, 6 of 24 bits give 18. The 12-bit stereo
  // type of the refusal test comes to 3.
  wf->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wf->nAvgBytesPerSec = wf->nBlockAlign * rate;
  return mt;
}

// A ramp of 16-bit stereo samples, left and right apart.
std::vector<BYTE> Pcm16(std::size_t frames) {
  std::vector<BYTE> pcm(frames * 4);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto l = static_cast<std::int16_t>((i * 37) % 65536 - 32768);
    const auto r = static_cast<std::int16_t>(-(static_cast<int>(i * 11) % 30000));
    std::memcpy(&pcm[i * 4], &l, 2);
    std::memcpy(&pcm[i * 4 + 2], &r, 2);
  }
  return pcm;
}

class DSoundRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, audio::AddVirtualEndpoints(kEndpoints));
  }
  // Removing the endpoints after each test lets the next one add them again, without recordings
  // left over from this one.
  void TearDown() override {
    for (const wchar_t* id : {L"{fast}", L"{second}", L"{realtime}"}) audio::RemoveVirtualEndpoint(id);
  }

  // Source -> renderer; runs to completion. The renderer is the clock.
  bool Play(IBaseFilter* renderer, const CMediaType& type, std::vector<BYTE> pcm, REFERENCE_TIME gap = 0) {
    CComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return false;
    auto* source = new PcmSource(type, std::move(pcm), gap);
    CComPtr<IBaseFilter> sourceFilter;
    // The new filter starts without a reference; this query takes the first one, and sourceFilter
    // then owns the object.
    source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sourceFilter));
    EXPECT_EQ(S_OK, graph->AddFilter(sourceFilter, L"source"));
    EXPECT_EQ(S_OK, graph->AddFilter(renderer, L"renderer"));
    // GetPin returns the pin without adding a reference; it stays valid as long as sourceFilter
    // holds the filter.
    IPin* out = source->GetPin(0);
    CComPtr<IEnumPins> pins;
    renderer->EnumPins(&pins);
    CComPtr<IPin> in;
    pins->Next(1, &in, nullptr);
    EXPECT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEvent> events(graph);
    LONG code = 0;
    // The event code is checked too, because WaitForCompletion also returns S_OK when playback
    // ends by an error or an abort. The limit is 20 seconds.
    const bool ok = SUCCEEDED(control->Run()) && events->WaitForCompletion(20000, &code) == S_OK && code == EC_COMPLETE;
    // Stops the graph before it is released on return. The caller keeps its reference to the
    // renderer, so it can still be queried afterwards.
    control->Stop();
    return ok;
  }

  // Returns the interleaved values, so the size is frames times channels: 4800 stereo frames give
  // 9600 floats. An endpoint that has played nothing gives an empty vector, and the copy is
  // skipped for it.
  static std::vector<float> Recorded(const wchar_t* id) {
    audio::VirtualRecording rec;
    EXPECT_TRUE(audio::VirtualEndpointRecording(id, &rec));
    std::vector<float> out(rec.data.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), rec.data.data(), out.size() * 4);
    return out;
  }
};

TEST_F(DSoundRenderTest, RecordsTheStreamInTheSharedFloatFormat) {
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
  const auto pcm = Pcm16(48000);
  ASSERT_TRUE(Play(renderer, PcmType(16, 2, 48000), pcm));
  audio::VirtualRecording rec;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{fast}", &rec));
  EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, rec.format.Format.wFormatTag);
  EXPECT_EQ(32, rec.format.Format.wBitsPerSample);
  const auto got = Recorded(L"{fast}");
  ASSERT_EQ(48000u * 2, got.size());
  // Exact equality holds because stream and endpoint share rate and channel count, and a 16-bit
  // value divided by 32768 fits a float without rounding: -32768 becomes -1.0.
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::int16_t s;
    std::memcpy(&s, &pcm[i * 2], 2);
    ASSERT_EQ(static_cast<float>(s) / 32768.0f, got[i]) << i;
  }
}

TEST_F(DSoundRenderTest, AppliesVolumeAndBalance) {
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
  CComQIPtr<IBasicAudio> basic(renderer);
  ASSERT_TRUE(basic);
  // Both values are in hundredths of a decibel, with 0 as full volume, so the positive 100 below
  // is refused and must leave -600 in place. They are set before the renderer is connected and
  // have to last through Play.
  ASSERT_EQ(S_OK, basic->put_Volume(-600));
  ASSERT_EQ(S_OK, basic->put_Balance(2000));
  EXPECT_EQ(E_INVALIDARG, basic->put_Volume(100));
  LONG v = 0;
  ASSERT_EQ(S_OK, basic->get_Volume(&v));
  EXPECT_EQ(-600, v);
  const auto pcm = Pcm16(4800);
  ASSERT_TRUE(Play(renderer, PcmType(16, 2, 48000), pcm));
  const auto got = Recorded(L"{fast}");
  ASSERT_EQ(4800u * 2, got.size());
  // -600 gives 10^-0.3, about 0.501, for both channels. A positive balance of 2000 lowers the left
  // channel by a further 20 dB, a factor of 0.1, and leaves the right one alone.
  const float volume = std::pow(10.0f, -600 / 2000.0f), left = std::pow(10.0f, -2000 / 2000.0f);
  for (std::size_t i = 100; i < 4800; i += 397) {
    std::int16_t l, r;
    std::memcpy(&l, &pcm[i * 4], 2);
    std::memcpy(&r, &pcm[i * 4 + 2], 2);
    EXPECT_NEAR(l / 32768.0f * left * volume, got[i * 2], 1e-5) << i;
    EXPECT_NEAR(r / 32768.0f * volume, got[i * 2 + 1], 1e-5) << i;
  }
}

TEST_F(DSoundRenderTest, ListsTheDefaultAndOneDevicePerEndpoint) {
  CComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices)));
  CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_AudioRendererCategory, &monikers, 0));
  std::vector<std::wstring> names;
  CComPtr<IMoniker> second;
  IMoniker* m = nullptr;
  while (monikers->Next(1, &m, nullptr) == S_OK) {
    CComPtr<IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag));
    VARIANT name;
    VariantInit(&name);
    if (bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr))) {
      names.emplace_back(name.bstrVal);
      // The smart pointer takes a reference of its own, so the moniker outlives the m->Release
      // that ends this turn.
      if (names.back() == L"DirectSound: Second Speakers") second = m;
    }
    // Frees the string held by the variant; the name was copied into the vector before this.
    VariantClear(&name);
    m->Release();
  }
  for (const wchar_t* expected : {L"Default DirectSound Device", L"DirectSound: Fast Speakers",
                                  L"DirectSound: Second Speakers", L"DirectSound: Realtime Speakers"})
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected)) << expected;
  ASSERT_TRUE(second);

  // The device's renderer plays to its own endpoint.
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, second->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&renderer)));
  ASSERT_TRUE(Play(renderer, PcmType(16, 2, 48000), Pcm16(4800)));
  EXPECT_EQ(4800u * 2, Recorded(L"{second}").size());
  // {fast} is still the default, so its empty recording shows that the renderer used its own
  // device and did not fall back to the default.
  EXPECT_TRUE(Recorded(L"{fast}").empty());
}

TEST_F(DSoundRenderTest, ItsClockFollowsTheEndpoint) {
  ASSERT_EQ(S_OK, audio::SetDefaultAudioEndpoint(L"{realtime}"));
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
  CComQIPtr<IReferenceClock> clock(renderer);
  ASSERT_TRUE(clock);
  REFERENCE_TIME before = 0, after = 0;
  ASSERT_EQ(S_OK, clock->GetTime(&before));
  // Half a second of sound on an endpoint that plays in real time.
  ASSERT_TRUE(Play(renderer, PcmType(16, 2, 48000), Pcm16(24000)));
  ASSERT_EQ(S_OK, clock->GetTime(&after));
  // 24000 frames at 48000 per second last 5000000 units of 100 ns; the bound leaves 50 ms of
  // tolerance.
  EXPECT_GE(after - before, 4500000);
  audio::VirtualRecording rec;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{realtime}", &rec));
  EXPECT_EQ(24000u, rec.frames);
  CComQIPtr<IAMAudioRendererStats> stats(renderer);
  ASSERT_TRUE(stats);
  DWORD ms = 0;
  ASSERT_EQ(S_OK, stats->GetStatParam(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR, &ms, nullptr));
  // The 24000 frames leave PcmStream as five whole samples of 4800, so the last buffer lasts 100
  // ms like the others.
  EXPECT_EQ(100u, ms);
}

// A graph whose clock is this renderer and whose video lasts longer than its
// sound: once the sound has played, the clock runs on for the pictures still
// due and the graph completes, as a film with a shorter audio track does.
TEST_F(DSoundRenderTest, AGraphWhoseVideoOutlastsTheSoundCompletes) {
  ASSERT_EQ(S_OK, audio::SetDefaultAudioEndpoint(L"{realtime}"));
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  CComPtr<IBaseFilter> sound, video;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&sound)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&video)));
  // 300 ms of sound; ten 16x16 pictures of 50 ms, to 500 ms.
  auto* pcm = new PcmSource(PcmType(16, 2, 48000), Pcm16(14400));
  CMediaType rgb(&MEDIATYPE_Video);
  rgb.SetSubtype(&MEDIASUBTYPE_RGB32);
  rgb.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(rgb.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  std::memset(vih, 0, sizeof(*vih));
  vih->rcSource = vih->rcTarget = RECT{0, 0, 16, 16};
  vih->AvgTimePerFrame = 500000;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = vih->bmiHeader.biHeight = 16;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  std::vector<test::Frame> frames;
  // Each picture is 16 * 16 pixels of 4 bytes, and the times join without gaps: the last one runs
  // from 450 to 500 ms, 200 ms after the sound has ended.
  for (int i = 0; i < 10; ++i) frames.push_back({std::vector<BYTE>(16 * 16 * 4, 0x40), i * 500000LL, (i + 1) * 500000LL});
  auto* pictures = new test::PictureSource(rgb, std::move(frames));
  CComPtr<IBaseFilter> pcmFilter, pictureFilter;
  pcm->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pcmFilter));
  pictures->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pictureFilter));
  ASSERT_EQ(S_OK, graph->AddFilter(pcmFilter, L"sound source"));
  ASSERT_EQ(S_OK, graph->AddFilter(pictureFilter, L"picture source"));
  ASSERT_EQ(S_OK, graph->AddFilter(sound, L"DirectSound Renderer"));
  ASSERT_EQ(S_OK, graph->AddFilter(video, L"Video Renderer"));
  CComPtr<IPin> soundIn, videoIn;
  CComPtr<IEnumPins> pins;
  sound->EnumPins(&pins);
  pins->Next(1, &soundIn, nullptr);
  ASSERT_EQ(S_OK, video->FindPin(L"In", &videoIn));
  ASSERT_EQ(S_OK, graph->ConnectDirect(pcm->GetPin(0), soundIn, nullptr));
  ASSERT_EQ(S_OK, graph->ConnectDirect(pictures->GetPin(0), videoIn, nullptr));
  // The graph's own choice of clock: the audio renderer.
  ASSERT_EQ(S_OK, graph->SetDefaultSyncSource());
  CComQIPtr<IMediaFilter> media(graph);
  CComPtr<IReferenceClock> clock;
  ASSERT_EQ(S_OK, media->GetSyncSource(&clock));
  // Clock and filter are different interfaces of one object, so their pointers may differ;
  // IsEqualObject compares the IUnknown identity instead.
  EXPECT_TRUE(clock.IsEqualObject(sound));
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEvent> events(graph);
  LONG code = 0;
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The graph reports completion once both renderers have finished. If the clock stood still at
  // 300 ms, the later pictures would not fall due and this wait would run out.
  EXPECT_EQ(S_OK, events->WaitForCompletion(20000, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  // Every picture was shown and all the sound played.
  CComQIPtr<IQualProp> quality(video);
  ASSERT_TRUE(quality);
  int drawn = 0, dropped = -1;
  ASSERT_EQ(S_OK, quality->get_FramesDrawn(&drawn));
  ASSERT_EQ(S_OK, quality->get_FramesDroppedInRenderer(&dropped));
  // Only the sum is fixed: on a busy machine the renderer may drop a late picture instead of
  // drawing it, but none of the ten may go missing.
  EXPECT_EQ(10, drawn + dropped);
  control->Stop();
  audio::VirtualRecording rec;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{realtime}", &rec));
  EXPECT_EQ(14400u, rec.frames);
}

// The endpoint has played everything before the clock reaches the last
// sample's end: the clock runs on from there, and the stream completes.
TEST_F(DSoundRenderTest, AStreamStampedPastItsSoundCompletesOnEveryEndpoint) {
  for (const wchar_t* endpoint : {L"{fast}", L"{realtime}"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(endpoint)));
    // Set before the renderer is created, so that the new renderer plays to the endpoint of this
    // turn.
    ASSERT_EQ(S_OK, audio::SetDefaultAudioEndpoint(endpoint));
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
    CComQIPtr<IReferenceClock> clock(renderer);
    REFERENCE_TIME before = 0, after = 0;
    ASSERT_EQ(S_OK, clock->GetTime(&before));
    // 300 ms of sound in three samples, the last one ending at 340 ms.
    ASSERT_TRUE(Play(renderer, PcmType(16, 2, 48000), Pcm16(14400), 200000));
    ASSERT_EQ(S_OK, clock->GetTime(&after));
    // The bound is the end stamp of the last sample, 340 ms, and not the 300 ms of sound. It
    // applies to {fast} as well, where the endpoint finishes the sound sooner.
    EXPECT_GE(after - before, 3400000);
    // The recording holds just the 14400 frames sent: the 20 ms gaps between the stamps are not
    // filled with silence.
    EXPECT_EQ(14400u * 2, Recorded(endpoint).size());
  }
}

TEST_F(DSoundRenderTest, RefusesWhatIsNotPcm) {
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
  CComPtr<IEnumPins> pins;
  renderer->EnumPins(&pins);
  CComPtr<IPin> in;
  pins->Next(1, &in, nullptr);
  CMediaType ac3 = PcmType(16, 2, 48000);
  // Both the subtype and the format tag are changed, so the type describes compressed audio
  // consistently while the remaining fields stay those of valid PCM.
  ac3.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  reinterpret_cast<WAVEFORMATEX*>(ac3.Format())->wFormatTag = 0x2000;
  EXPECT_EQ(S_FALSE, in->QueryAccept(&ac3));
  CMediaType odd = PcmType(12, 2, 48000);
  EXPECT_EQ(S_FALSE, in->QueryAccept(&odd));
  // Accepted although the default endpoint mixes two channels at 48000: the pin judges whether the
  // type is usable PCM, not whether it equals the endpoint's format.
  CMediaType surround = PcmType(24, 6, 96000);
  EXPECT_EQ(S_OK, in->QueryAccept(&surround));
}

}  // namespace
}  // namespace qmv::platform::dshow
