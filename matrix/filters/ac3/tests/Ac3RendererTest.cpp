// The AC-3 renderer in real graphs against virtual S/PDIF endpoints: what
// the endpoint receives, what it decodes to, when completion is reported,
// registration and the error paths.
#include <gtest/gtest.h>

#include <cmath>

#include "Ac3TestSupport.h"
#include "matrix/filters/ac3/Ac3Renderer.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/processenv.h"
#include "platform/registry/winreg.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"

using namespace ac3test;
using qmv::matrix::Ac3Renderer;
using qmv::platform::audio::VirtualEndpointRecording;
using qmv::platform::audio::VirtualRecording;

namespace {

// Upper bound for the polling loops, reached only when something hangs; a passing test leaves them
// as soon as its condition holds.
constexpr LONG kGenerousMs = 10000;

// A test adds a virtual endpoint, selects it by id, then either connects through a graph with
// Build or straight to the pin with ReceiveDirect. Streaming tests run the graph, wait in WaitEnd
// and inspect what the endpoint recorded.
class Ac3RendererTest : public ::testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, which means COM was already initialized on this thread; that
  // result too must be balanced by the CoUninitialize in TearDown.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    qmv::platform::RegisterFilterGraphClasses();
    // The endpoints an earlier test of the process added are gone, as in a
    // fresh process: each test adds its own under the same names.
    qmv::platform::audio::ReloadAudioEndpoints();
  }
  // The graph and filter references have to go while COM is still initialized, so the graph is
  // torn down first.
  void TearDown() override {
    TearDownGraph();
    CoUninitialize();
  }
  // Leaves the smart pointers null, so a test can call Build again for its next case. The control
  // pointer is null after ReceiveDirect, which makes no graph, hence the check.
  void TearDownGraph() {
    if (control) control->Stop();
    control.Release();
    events.Release();
    sourceFilter.Release();
    rendererFilter.Release();
    graph.Release();
  }

  // Builds source → renderer; the result of connecting them.
  HRESULT Build(DWORD rate, UINT64 frames, SampleFault fault = SampleFault::None, bool withClock = false) {
    // Taking the address of a CComPtr expects it to be null, so a second Build in one test needs
    // TearDownGraph first. Failures are recorded with EXPECT because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    events = CComQIPtr<IMediaEventEx>(graph);
    control = CComQIPtr<IMediaControl>(graph);
    source = new ToneSource(rate, frames, 1000, fault);
    HRESULT hr = S_OK;
    renderer = static_cast<Ac3Renderer*>(Ac3Renderer::CreateInstance(nullptr, &hr));
    EXPECT_EQ(S_OK, hr);
    sourceFilter = source;
    rendererFilter = renderer;
    EXPECT_EQ(S_OK, graph->AddFilter(sourceFilter, L"Tone"));
    EXPECT_EQ(S_OK, graph->AddFilter(rendererFilter, L"AC-3"));
    // Without a reference clock the graph does not pace samples by their time stamps, so a test
    // lasts only as long as the endpoint takes to accept the data.
    if (!withClock) {
      CComQIPtr<IMediaFilter> mf(graph);
      EXPECT_EQ(S_OK, mf->SetSyncSource(nullptr));
    }
    CComPtr<IPin> out, in;
    EXPECT_EQ(S_OK, sourceFilter->FindPin(L"Out", &out));
    EXPECT_EQ(S_OK, rendererFilter->FindPin(L"In", &in));
    // The null type leaves the two pins to agree on one themselves. Tests that need the renderer's
    // own error code use ReceiveDirect instead.
    return graph->ConnectDirect(out, in, nullptr);
  }

  // Offers the matrix type straight to the renderer's pin: the result of
  // its SetMediaType, which ConnectDirect would fold into "no acceptable types".
  HRESULT ReceiveDirect(DWORD rate) {
    // No graph is involved and nothing streams, so the frame count has no bearing on the result.
    source = new ToneSource(rate, 4000, 1000);
    sourceFilter = source;
    HRESULT hr = S_OK;
    renderer = static_cast<Ac3Renderer*>(Ac3Renderer::CreateInstance(nullptr, &hr));
    rendererFilter = renderer;
    CComPtr<IPin> out, in;
    EXPECT_EQ(S_OK, sourceFilter->FindPin(L"Out", &out));
    EXPECT_EQ(S_OK, rendererFilter->FindPin(L"In", &in));
    CMediaType type;
    BuildInputType(&type, rate);
    return in->ReceiveConnection(out, &type);
  }

  // The next completion-like event: EC_COMPLETE or EC_ERRORABORT, with its
  // first parameter.
  LONG WaitEnd(LONG_PTR* param = nullptr) {
    // Polls in steps of 50 ms and discards other events on the way, so a test cannot look for
    // those afterwards.
    auto deadline = GetTickCount64() + kGenerousMs;
    while (GetTickCount64() < deadline) {
      LONG code = 0;
      LONG_PTR a = 0, b = 0;
      if (events->GetEvent(&code, &a, &b, 50) != S_OK) continue;
      // The first parameter of the two events of interest is a plain HRESULT, not a pointer, so
      // the copy in `a` is still good after the free.
      events->FreeEventParams(code, a, b);
      if (code == EC_COMPLETE || code == EC_ERRORABORT) {
        if (param) *param = a;
        return code;
      }
    }
    // Zero stands for a timeout; it equals neither event code, so the caller's comparison fails.
    return 0;
  }

  // An unknown id fails the test but still returns an empty recording, so the caller carries on to
  // its own checks.
  VirtualRecording Recording(const std::wstring& id) {
    VirtualRecording rec;
    EXPECT_TRUE(VirtualEndpointRecording(id, &rec));
    return rec;
  }

  CComPtr<IGraphBuilder> graph;
  CComQIPtr<IMediaEventEx> events;
  CComQIPtr<IMediaControl> control;
  // These two are plain pointers to the objects held by sourceFilter and rendererFilter, and must
  // not be used after TearDownGraph has released those.
  ToneSource* source = nullptr;
  Ac3Renderer* renderer = nullptr;
  CComPtr<IBaseFilter> sourceFilter, rendererFilter;
};

// Frames of `frames` input frames at `rate` once resampled to 48 kHz.
UINT64 At48k(UINT64 frames, DWORD rate) { return frames * 48000 / rate; }

// The parameter is the input sample rate; the endpoint side runs at 48 kHz whatever its value.
class Ac3StreamTest : public Ac3RendererTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(Ac3StreamTest, BurstsDecodeBackToTheWholeInput) {
  const DWORD rate = GetParam();
  AddEndpoint(L"spdif", "ac3spdif", "fast");
  SetAc3EndpointId(L"spdif");
  // The odd remainder makes the stream end inside an encoder frame. At 48 kHz this is 24777
  // samples, and 24777 + 256 fills 16 frames of 1536 and part of a 17th, so losing the final
  // partial frame would show.
  const UINT64 frames = rate / 2 + 777;
  ASSERT_EQ(S_OK, Build(rate, frames));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_EQ(EC_COMPLETE, WaitEnd());
  VirtualRecording rec = Recording(L"spdif");
  EXPECT_EQ(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, rec.format.SubFormat);
  EXPECT_EQ(48000u, rec.format.Format.nSamplesPerSec);
  // The recording must be whole bursts before it is parsed as such.
  ASSERT_EQ(0u, rec.data.size() % 6144);

  std::vector<Burst> bursts = ParseBursts(rec.data);
  ASSERT_FALSE(bursts.empty());
  for (size_t i = 0; i < bursts.size(); ++i) {
    ASSERT_EQ(0xF872, bursts[i].pa) << i;
    ASSERT_EQ(0x4E1F, bursts[i].pb) << i;
    ASSERT_EQ(0x0001, bursts[i].pc) << i;
    // One burst lasts 1536 / 48000 s = 32 ms, and 640 kbps over 32 ms is 20480 bits, the unit of
    // this field.
    ASSERT_EQ(20480, bursts[i].pd) << i;  // 640 kbps
    ASSERT_TRUE(bursts[i].trailingZero) << i;
  }
  // Every input sample, the encoder's 256-sample delay included, is in a burst.
  const UINT64 expected = At48k(frames, rate);
  // Adding 1535 rounds the division up. For 44.1 kHz, 22827 input frames become 24845 at 48 kHz,
  // and (24845 + 256 + 1535) / 1536 gives 17 bursts, the same as for 48 kHz.
  EXPECT_EQ((expected + 256 + 1535) / 1536, bursts.size());

  std::vector<std::vector<float>> decoded;
  std::string error;
  ASSERT_TRUE(DecodeAc3(bursts, &decoded, &error)) << error;
  ASSERT_EQ(bursts.size() * 1536, decoded[0].size());

  size_t first = 0, last = 0;
  ASSERT_TRUE(ToneSpan(decoded[0], &first, &last));
  // The tone runs from its onset to the input's last sample: nothing of the
  // last frame or the resampler's tail is missing.
  EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(expected), 300.0);
  // The onset is expected at the encoder's 256-sample delay; a whole stray frame ahead of the tone
  // would move it by 1536, far beyond the tolerance.
  EXPECT_NEAR(static_cast<double>(first), 256.0, 200.0);
  for (int ch = 0; ch < 6; ++ch) {
    // The measurement leaves out 1024 samples at either end, so the tone's onset and end do not
    // count as noise. Each channel is compared with its own frequency.
    double snr = ToneSnrDb(decoded[ch], kToneHz[ch], first + 1024, first + static_cast<size_t>(expected) - 1024);
    EXPECT_GT(snr, 20.0) << "channel " << ch;
    // The last 1536 samples of the input are present at full level.
    double snrTail = ToneSnrDb(decoded[ch], kToneHz[ch], first + static_cast<size_t>(expected) - 1536 - 128,
                               first + static_cast<size_t>(expected) - 128);
    // The limit is lower than for the whole tone because the window is short and stops just 128
    // samples before the end. With 24777 samples it covers offsets 23113 to 24649 from the onset.
    EXPECT_GT(snrTail, 15.0) << "channel " << ch;
  }
}

// These are the two rates that MediaTypeChecks expects to be accepted; 44100 brings the rate
// conversion into the test, 48000 does without it.
INSTANTIATE_TEST_SUITE_P(Rates, Ac3StreamTest, ::testing::Values(44100u, 48000u));

// Guards the wait at the end of DrainAtEndOfStream: if completion were reported once the last
// burst was merely queued, the recording would come up short.
TEST_F(Ac3RendererTest, CompletionWaitsUntilTheEndpointPlayedTheLastBurst) {
  AddEndpoint(L"spdif-rt", "ac3spdif", "realtime");
  SetAc3EndpointId(L"spdif-rt");
  // 12100 samples alone would fit in 8 frames, but with the 256-sample delay they make 12356 and
  // spill into a ninth, so the final burst exists only if the encoder is drained.
  const UINT64 frames = 48000 / 4 + 100;
  // With the graph's clock, as the player runs it.
  ASSERT_EQ(S_OK, Build(48000, frames, SampleFault::None, /*withClock=*/true));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_EQ(EC_COMPLETE, WaitEnd());
  // Taken at once: a real-time endpoint records only what it has played.
  VirtualRecording rec = Recording(L"spdif-rt");
  // The division is done before the multiplication, giving whole bursts: 13891 / 1536 = 9, and 9 *
  // 6144 = 55296 bytes.
  EXPECT_EQ((frames + 256 + 1535) / 1536 * 6144, rec.data.size());
}

// The rounding formula of the other tests does not hold here: it would give 1791 / 1536 = 1 burst,
// while a stream without samples must send none and still report completion.
TEST_F(Ac3RendererTest, EmptyStreamCompletesWithoutBursts) {
  AddEndpoint(L"spdif", "ac3spdif", "fast");
  SetAc3EndpointId(L"spdif");
  ASSERT_EQ(S_OK, Build(48000, 0));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_EQ(EC_COMPLETE, WaitEnd());
  EXPECT_TRUE(Recording(L"spdif").data.empty());
}

TEST_F(Ac3RendererTest, UnalignedBufferIsOpenedAgainAtTheAlignedSize) {
  // The alignment of 1000 frames does not divide the 1536 frames of a burst, so buffer size and
  // burst size do not line up either.
  AddEndpoint(L"spdif-aligned", "ac3spdif", "fast", "align_frames = 1000\n");
  SetAc3EndpointId(L"spdif-aligned");
  ASSERT_EQ(S_OK, Build(48000, 6000));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_EQ(EC_COMPLETE, WaitEnd());
  VirtualRecording rec = Recording(L"spdif-aligned");
  std::vector<Burst> bursts = ParseBursts(rec.data);
  // 6000 samples give 7791 / 1536 = 5 bursts, so reopening the endpoint must neither lose nor
  // repeat one.
  EXPECT_EQ((6000u + 256 + 1535) / 1536, bursts.size());
  for (const Burst& b : bursts) EXPECT_EQ(0xF872, b.pa);
}

TEST_F(Ac3RendererTest, BitrateSettingChoosesFrameLength) {
  // The expected length is the bit rate times 32 ms: 448 kbps gives 14336 bits and 640 kbps gives
  // 20480. An unset value and 384 must both end up at the 640 kbps length.
  struct Case {
    bool set;
    DWORD kbps;
    uint16_t pd;
  } cases[] = {{false, 0, 20480}, {true, 448, 14336}, {true, 384, 20480}, {true, 640, 20480}};
  AddEndpoint(L"spdif", "ac3spdif", "fast");
  SetAc3EndpointId(L"spdif");
  for (const Case& c : cases) {
    // Removes the previous case's value so that a case with `set` false really runs without one. A
    // key that cannot be opened is passed over.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"AC3BitrateKbps");
      RegCloseKey(key);
    }
    if (c.set) SetSettingDword(L"AC3BitrateKbps", c.kbps);
    // The cases share one endpoint, so without this the bursts of an earlier bit rate would be
    // compared with the current length.
    qmv::platform::audio::ClearVirtualEndpointRecording(L"spdif");
    ASSERT_EQ(S_OK, Build(48000, 4000));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_EQ(EC_COMPLETE, WaitEnd());
    std::vector<Burst> bursts = ParseBursts(Recording(L"spdif").data);
    ASSERT_FALSE(bursts.empty());
    for (const Burst& b : bursts) EXPECT_EQ(c.pd, b.pd) << c.kbps;
    control->Stop();
    TearDownGraph();
  }
}

// Goes straight to the pin because ConnectDirect would hide the E_INVALIDARG that is checked here.
TEST_F(Ac3RendererTest, ConnectionNeedsAnExplicitEndpoint) {
  // The case that sets nothing must stay first: the loop never removes an id once it has been set.
  struct Case {
    const char* name;
    bool set;
    const wchar_t* id;
    HRESULT expected;
  } cases[] = {{"missing", false, L"", E_INVALIDARG}, {"empty", true, L"", E_INVALIDARG}};
  // A usable endpoint is present, so the refusal comes from the setting and not from a lack of
  // devices.
  AddEndpoint(L"spdif", "ac3spdif", "fast");
  for (const Case& c : cases) {
    if (c.set) SetAc3EndpointId(c.id);
    EXPECT_EQ(c.expected, ReceiveDirect(48000)) << c.name;
    TearDownGraph();
  }
  // The log is read once after the loop, so this shows that at least one of the cases wrote the
  // line, not that both did.
  EXPECT_NE(
      std::string::npos,
      ReadAc3Log().find("AC3EndpointId unset: select an explicit S/PDIF endpoint in HKCU\\Software\\Quor-Matrix\r\n"));
}

TEST_F(Ac3RendererTest, EndpointWithoutDolbyDigitalIsRefused) {
  AddEndpoint(L"pcm-only", "pcm16", "fast");
  SetAc3EndpointId(L"pcm-only");
  // ReceiveDirect leaves the graph pointer null, so Build can follow without a teardown; its
  // assignments release the first pair of filters.
  EXPECT_EQ(AUDCLNT_E_UNSUPPORTED_FORMAT, ReceiveDirect(48000));
  // Through the graph only failure is checked, since ConnectDirect does not pass on the renderer's
  // exact code.
  EXPECT_NE(S_OK, Build(48000, 4000));
  EXPECT_NE(std::string::npos, ReadAc3Log().find("Endpoint rejected IEC61937 Dolby Digital exclusive format"));
}

// No endpoint is added under this id. The test asks for some failure and does not tie the renderer
// to a particular code.
TEST_F(Ac3RendererTest, UnknownEndpointFailsTheConnection) {
  SetAc3EndpointId(L"no-such-endpoint");
  HRESULT hr = ReceiveDirect(48000);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

// The graph is never run, so the line has to be written while connecting.
TEST_F(Ac3RendererTest, SuccessfulConnectionIsLogged) {
  AddEndpoint(L"spdif", "ac3spdif", "fast");
  SetAc3EndpointId(L"spdif");
  ASSERT_EQ(S_OK, Build(44100, 4000));
  std::string log = ReadAc3Log();
  // The process id ties the line to this run of the test program, because the log is appended to.
  std::string line = "pid=" + std::to_string(GetCurrentProcessId()) +
                     " OPEN 5.1 float PCM -> AC-3 -> IEC61937; experimental renderer\r\n";
  EXPECT_NE(std::string::npos, log.find(line)) << log;
}

// An error met while streaming has no caller in the test to return to, so it must arrive as an
// EC_ERRORABORT event that carries the HRESULT.
TEST_F(Ac3RendererTest, MalformedSampleAbortsPlayback) {
  struct Case {
    const char* name;
    SampleFault fault;
  } cases[] = {{"partial frame", SampleFault::PartialFrame}, {"media type change", SampleFault::TypeChange}};
  AddEndpoint(L"spdif", "ac3spdif", "fast");
  SetAc3EndpointId(L"spdif");
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, Build(48000, 4000, c.fault)) << c.name;
    ASSERT_TRUE(SUCCEEDED(control->Run())) << c.name;
    LONG_PTR param = 0;
    EXPECT_EQ(EC_ERRORABORT, WaitEnd(&param)) << c.name;
    // The event parameter is pointer-sized; the cast keeps its low 32 bits, so the comparison
    // works however the negative HRESULT was widened.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, static_cast<HRESULT>(param)) << c.name;
    TearDownGraph();
  }
  EXPECT_NE(std::string::npos, ReadAc3Log().find("AC-3 renderer error; stopping playback"));
}

// Starts each case from the accepted 48 kHz type and edits it in place, so a refusal can be traced
// to that edit. The unedited first case proves that the starting point is valid.
TEST_F(Ac3RendererTest, MediaTypeChecks) {
  struct Case {
    const char* name;
    void (*edit)(WAVEFORMATEXTENSIBLE*);
    bool accepted;
  } cases[] = {
      {"48 kHz", [](WAVEFORMATEXTENSIBLE*) {}, true},
      {"44.1 kHz",
       [](WAVEFORMATEXTENSIBLE* f) {
         f->Format.nSamplesPerSec = 44100;
         f->Format.nAvgBytesPerSec = 44100 * 24;
       },
       true},
      {"96 kHz",
       [](WAVEFORMATEXTENSIBLE* f) {
         // The byte rate is changed along with the sample rate, at 6 channels * 4 bytes = 24 bytes
         // per frame. Otherwise the type could be refused for the mismatch and the rate check
         // would go untested.
         f->Format.nSamplesPerSec = 96000;
         f->Format.nAvgBytesPerSec = 96000 * 24;
       },
       false},
      {"stereo", [](WAVEFORMATEXTENSIBLE* f) { f->Format.nChannels = 2; }, false},
      {"mask 0x3F", [](WAVEFORMATEXTENSIBLE* f) { f->dwChannelMask = 0x3F; }, false},
      {"pcm", [](WAVEFORMATEXTENSIBLE* f) { f->SubFormat = KSDATAFORMAT_SUBTYPE_PCM; }, false},
      {"byte rate", [](WAVEFORMATEXTENSIBLE* f) { f->Format.nAvgBytesPerSec += 1; }, false},
      {"cbSize", [](WAVEFORMATEXTENSIBLE* f) { f->Format.cbSize = 0; }, false},
      {"valid bits", [](WAVEFORMATEXTENSIBLE* f) { f->Samples.wValidBitsPerSample = 24; }, false},
  };
  HRESULT hr = S_OK;
  // CheckMediaType is called on the bare object, with no graph or endpoint. The smart pointer
  // keeps the filter alive until the test ends.
  CComPtr<IBaseFilter> keep(static_cast<Ac3Renderer*>(Ac3Renderer::CreateInstance(nullptr, &hr)));
  auto* filter = static_cast<Ac3Renderer*>(static_cast<IBaseFilter*>(keep));
  for (const Case& c : cases) {
    CMediaType type;
    BuildInputType(&type, 48000);
    auto* f = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(type.Format());
    c.edit(f);
    EXPECT_EQ(c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED, filter->CheckMediaType(&type)) << c.name;
  }
  CMediaType shortFormat;
  BuildInputType(&shortFormat, 48000);
  // 18 bytes is the size of a plain WAVEFORMATEX. The block still holds the full extensible data,
  // so only a check of the declared length can refuse it.
  shortFormat.cbFormat = 18;
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter->CheckMediaType(&shortFormat));
  CMediaType video;
  BuildInputType(&video, 48000);
  // The audio format block stays valid; only the major type is wrong.
  video.SetType(&MEDIATYPE_Video);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter->CheckMediaType(&video));
}

TEST_F(Ac3RendererTest, PauseAndResumeResetTheQueue) {
  AddEndpoint(L"spdif-rt", "ac3spdif", "realtime");
  SetAc3EndpointId(L"spdif-rt");
  // Half a second on a real-time endpoint leaves time for the pause to land while bursts are still
  // being played.
  ASSERT_EQ(S_OK, Build(48000, 48000 / 2));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Wait until bursts flow, then pause and run again.
  auto deadline = GetTickCount64() + kGenerousMs;
  while (GetTickCount64() < deadline) {
    VirtualRecording rec;
    if (VirtualEndpointRecording(L"spdif-rt", &rec) && !rec.data.empty()) break;
    Sleep(2);
  }
  EXPECT_TRUE(SUCCEEDED(control->Pause()));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_EQ(EC_COMPLETE, WaitEnd());
  std::string log = ReadAc3Log();
  // Both messages must be present and in this order: the pause only announces the clearing, and
  // the reset itself belongs to the resume.
  size_t pause = log.find("PAUSE: queued AC-3 will be cleared on resume\r\n");
  size_t resume = log.find("RESUME: WASAPI queue and AC-3 encoder reset; awaiting next burst\r\n");
  ASSERT_NE(std::string::npos, pause) << log;
  ASSERT_NE(std::string::npos, resume) << log;
  EXPECT_LT(pause, resume);
  // The number of bursts is not checked, since audio queued at the pause is dropped and how much
  // depends on timing. What remains must still split into bursts that start with the sync word, so
  // none was cut by the reset.
  std::vector<Burst> bursts = ParseBursts(Recording(L"spdif-rt").data);
  ASSERT_FALSE(bursts.empty());
  for (const Burst& b : bursts) EXPECT_EQ(0xF872, b.pa);
}

TEST_F(Ac3RendererTest, StopMidStreamStartsTheNextRunClean) {
  AddEndpoint(L"spdif-rt", "ac3spdif", "realtime");
  SetAc3EndpointId(L"spdif-rt");
  // 14900 samples make (14900 + 256 + 1535) / 1536 = 10 bursts. The real-time endpoint needs about
  // 0.3 s for them, which lets the stop fall in the middle.
  const UINT64 frames = 48000 * 3 / 10 + 500;
  ASSERT_EQ(S_OK, Build(48000, frames));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  auto deadline = GetTickCount64() + kGenerousMs;
  while (GetTickCount64() < deadline) {
    VirtualRecording rec;
    if (VirtualEndpointRecording(L"spdif-rt", &rec) && !rec.data.empty()) break;
    Sleep(2);
  }
  ASSERT_EQ(S_OK, control->Stop());
  // Cleared only after the stop has returned, so that what is recorded from here on belongs to the
  // second run.
  ASSERT_TRUE(qmv::platform::audio::ClearVirtualEndpointRecording(L"spdif-rt"));
  // On a busy machine the first run can reach its end before the stop; its
  // completion would then still be queued and be taken for the second run's.
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);

  // The second run starts from the first sample again; nothing of the first
  // run's partly filled frame or queued bursts may come before it.
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_EQ(EC_COMPLETE, WaitEnd());
  std::vector<Burst> bursts = ParseBursts(Recording(L"spdif-rt").data);
  // A burst left over from the first run would raise the count to 11.
  EXPECT_EQ((frames + 256 + 1535) / 1536, bursts.size());
  std::vector<std::vector<float>> decoded;
  std::string error;
  ASSERT_TRUE(DecodeAc3(bursts, &decoded, &error)) << error;
  size_t first = 0, last = 0;
  ASSERT_TRUE(ToneSpan(decoded[0], &first, &last));
  // Samples left in a partly filled encoder frame might not change the count, but they would shift
  // the onset or lengthen the tone, which these two checks catch.
  EXPECT_NEAR(static_cast<double>(first), 256.0, 200.0);
  EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(frames), 300.0);
}

// Covers the life of the registration through the library's own entry points: register, read the
// keys back, create the filter through COM, unregister, and confirm that the keys and the class
// are gone.
TEST_F(Ac3RendererTest, RegisteredLibraryCreatesTheFilter) {
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(QMV_AC3_LIBRARY).c_str());
  ASSERT_NE(nullptr, module);
  using Entry = HRESULT (*)();
  auto reg = reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Entry>(GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(S_OK, reg());

  const wchar_t* key = L"CLSID\\{71B693E4-993A-46DB-958D-44510892A137}";
  WCHAR name[128] = {};
  // RegGetValueW takes the buffer size in bytes here and overwrites it with the size of the data,
  // so it is set again before each further call.
  DWORD bytes = sizeof(name);
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, name, &bytes));
  EXPECT_STREQ(L"Quor-Matrix AC3 Renderer", name);
  WCHAR path[1024] = {};
  bytes = sizeof(path);
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, (std::wstring(key) + L"\\InprocServer32").c_str(), nullptr,
                                        RRF_RT_REG_SZ, nullptr, path, &bytes));
  // Only the file name is compared, because the folder depends on where the library was built.
  EXPECT_NE(std::wstring::npos, std::wstring(path).find(L"Quor-Matrix-AC3.ax"));

  // The filter mapper's entry in the DirectShow filter category.
  const std::wstring instance =
      L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{71B693E4-993A-46DB-958D-44510892A137}";
  bytes = sizeof(name);
  ASSERT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CLASSES_ROOT, instance.c_str(), L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &bytes));
  EXPECT_STREQ(L"Quor-Matrix AC3 Renderer", name);

  {
    // This scope ends the references to the filter and its pin before the library is unregistered.
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_QuorMatrixAc3Renderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    CLSID clsid{};
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_QuorMatrixAc3Renderer, clsid);
    CComPtr<IPin> in;
    EXPECT_EQ(S_OK, filter->FindPin(L"In", &in));
    // Starts with the opposite value, so a QueryDirection that returns S_OK without writing a
    // result would still fail the comparison.
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    EXPECT_EQ(S_OK, in->QueryDirection(&dir));
    EXPECT_EQ(PINDIR_INPUT, dir);
  }

  // Both the class key and the filter category's entry must disappear; a leftover in the category
  // would still list a filter that can no longer be created.
  ASSERT_EQ(S_OK, unreg());
  HKEY gone = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &gone));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, instance.c_str(), 0, KEY_READ, &gone));
  CComPtr<IBaseFilter> none;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_QuorMatrixAc3Renderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&none)));
}

}  // namespace
