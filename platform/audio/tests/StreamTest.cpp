/*
 * Plays known samples through virtual audio endpoints and compares the endpoint's recording with
 * what was written. A test loads the descriptions, initializes a client, takes a render service
 * from it and moves frames in pairs of GetBuffer and ReleaseBuffer. Endpoints with clock = fast
 * take queued frames as soon as the stream runs, so exact counts hold at once; the realtime one
 * plays a period at a time by the performance counter. Other tests call out of order, run past a
 * frame limit or open an occupied endpoint, and expect a particular error code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio/audiopolicy.h"
#include "platform/audio/tests/AudioTestSupport.h"
#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/synchapi.h"

using ATL::CComPtr;
using namespace qmv::audiotest;
namespace audio = qmv::platform::audio;

namespace {

// The tests rely on the numbers given here: the fast endpoint refuses periods under 3 ms, the
// aligned one wants multiples of 448 frames, and the last three stop taking frames after 1000, 10
// and 500. The realtime endpoint is the only one of a playing test that has no clock key, which
// leaves it paced by time.
const char kStreamEndpoints[] = R"(
[endpoint]
id = {fast}
channels = 6
mask = 0x60F
mix = float32 48000
exclusive = float32, pcm24in32
rates = 44100 48000
clock = fast
min_period = 30000

[endpoint]
id = {realtime}
channels = 2
mix = float32 48000
exclusive = float32
period = 100000

[endpoint]
id = {aligned}
channels = 6
mask = 0x60F
exclusive = float32
clock = fast
align_frames = 448

[endpoint]
id = {held}
exclusive = float32
in_use = exclusive

[endpoint]
id = {busy}
exclusive = float32
in_use = all

[endpoint]
id = {flaky}
channels = 2
exclusive = pcm16
rates = 48000
clock = fast
invalidate_after = 1000

[endpoint]
id = {drained}
exclusive = pcm16
rates = 48000
clock = fast
invalidate_after = 10
invalidate_error = resources

[endpoint]
id = {doomed}
channels = 2
exclusive = pcm16
rates = 48000
clock = fast
remove_after = 500
)";

const WAVEFORMATEXTENSIBLE kFloat51 = Format(true, 6, 48000, 32, 32, 0x60F);
const WAVEFORMATEXTENSIBLE kStereo16 = Format(false, 2, 48000, 16, 16, 0x3);

// A known signal: every float sample different, so that a lost, repeated or
// reordered frame shows.
std::vector<float> Signal(size_t frames, int channels) {
  // Values run from -0.5 to just under 0.5 and start over after 9973 samples. That number shares
  // no factor with 2 or 6 channels, so a whole frame comes round again only after 9973 frames, and
  // a slip by a period of 480 frames cannot go unnoticed.
  std::vector<float> samples(frames * channels);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i % 9973) / 9973.0 - 0.5);
  return samples;
}

// Sends one packet. If GetBuffer fails, its error is returned and nothing is released, because no
// buffer was handed out. blockAlign is the size of a frame in bytes, 24 for six float channels or
// 4 for 16-bit stereo. With the silent flag the buffer is released unfilled and data is not read.
HRESULT Write(IAudioRenderClient* render, const void* data, UINT32 frames, UINT32 blockAlign, DWORD flags = 0) {
  BYTE* buffer = nullptr;
  HRESULT hr = render->GetBuffer(frames, &buffer);
  if (FAILED(hr)) return hr;
  // A request for no frames hands out no buffer.
  if (frames > 0 && !(flags & AUDCLNT_BUFFERFLAGS_SILENT))
    std::memcpy(buffer, data, static_cast<size_t>(frames) * blockAlign);
  return render->ReleaseBuffer(frames, flags);
}

// Fetches a service interface from a client that must already be initialized. A failure is
// recorded with EXPECT, since the ASSERT macros cannot be used in a function that returns a value,
// so the calling test carries on after it. The returned smart pointer holds the reference.
template <class T>
CComPtr<T> Service(IAudioClient* client) {
  CComPtr<T> service;
  EXPECT_EQ(client->GetService(__uuidof(T), reinterpret_cast<void**>(&service)), S_OK);
  return service;
}

TEST(AudioStream, EventDrivenExclusiveStreamIsRecordedBitExactly) {
  UseDescription(kStreamEndpoints);
  // {fast} again, now recording to a WAV file too.
  const auto wavPath = qmv::testing::MakeTestDir("wav") / "fast51.wav";
  // The id is already taken by the loaded description, so the old endpoint goes before one with
  // the same id is added.
  ASSERT_EQ(audio::RemoveVirtualEndpoint(L"{fast}"), S_OK);
  ASSERT_EQ(audio::AddVirtualEndpoints("[endpoint]\nid = {fast}\nchannels = 6\nmask = 0x60F\nexclusive = float32\n"
                                       "clock = fast\nwav = " +
                                       wavPath.string() + "\n"),
            S_OK);
  auto client = Client(L"{fast}");
  // Duration and period are both 10 ms, because an exclusive event-driven stream is refused when
  // they differ.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 100000,
                               &kFloat51.Format, nullptr),
            S_OK);
  UINT32 bufferFrames = 0;
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
  ASSERT_EQ(bufferFrames, 480u);  // one 10 ms period
  // A stream opened for events will not start until it has an event to signal. The failed call
  // leaves it startable, as the later Start shows.
  EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  // Auto-reset, so each successful wait uses up one signal and the next wait needs a new one.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(client->SetEventHandle(event), S_OK);
  auto render = Service<IAudioRenderClient>(client);

  // One hundred periods of 480 frames make 48000 frames, or one second of sound.
  const size_t total = 480 * 100;
  const std::vector<float> signal = Signal(total, 6);
  // Exclusive event-driven streams fill the whole buffer at each event.
  ASSERT_EQ(Write(render, signal.data(), 480, 24), S_OK);
  ASSERT_EQ(client->Start(), S_OK);
  size_t done = 480;
  while (done < total) {
    // The limit of two seconds turns a missing signal into a test failure instead of a hang.
    ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    UINT32 padding = 0;
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    // Zero padding means the previous period was taken completely, which leaves room for the next
    // full one.
    ASSERT_EQ(padding, 0u);
    BYTE* buffer = nullptr;
    // A request for part of the period is refused and leaves no buffer outstanding, or the full
    // write that follows would be out of order.
    EXPECT_EQ(render->GetBuffer(100, &buffer), AUDCLNT_E_BUFFER_SIZE_ERROR);
    ASSERT_EQ(Write(render, signal.data() + done * 6, 480, 24), S_OK);
    done += 480;
  }
  ASSERT_EQ(client->Stop(), S_OK);
  CloseHandle(event);

  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{fast}", &recording));
  // There is no wait after the last write, so this count also requires that the final period was
  // taken before Stop returned.
  EXPECT_EQ(recording.frames, total);
  ASSERT_EQ(recording.data.size(), total * 24);
  EXPECT_EQ(std::memcmp(recording.data.data(), signal.data(), recording.data.size()), 0);
  EXPECT_EQ(recording.format.Format.nChannels, 6);
  EXPECT_EQ(recording.format.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);

  // The test gives up both of its stream references before it opens the file.
  client.Release();
  render.Release();
  std::ifstream wav(wavPath, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  // The header takes 68 bytes: 12 for RIFF and WAVE, 8 for the head of the format chunk, 40 for
  // WAVEFORMATEXTENSIBLE and 8 for the head of the data chunk. Hence the format is read at offset
  // 20, the data tag at 60, its size at 64 and the samples at 68.
  ASSERT_EQ(bytes.size(), 68 + total * 24);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 60, 4), "data");
  uint32_t dataSize = 0;
  std::memcpy(&dataSize, bytes.data() + 64, 4);
  EXPECT_EQ(dataSize, total * 24);
  WAVEFORMATEXTENSIBLE header;
  std::memcpy(&header, bytes.data() + 20, sizeof(header));
  EXPECT_EQ(header.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(std::memcmp(bytes.data() + 68, signal.data(), total * 24), 0);
}

TEST(AudioStream, RelativeWavPathLiesBesideTheDescription) {
  UseDescription("[endpoint]\nid = {rel}\nclock = fast\nexclusive = pcm16\nrates = 48000\nwav = out/rel.wav\n");
  std::filesystem::create_directories(qmv::testing::MakeTestDir("audio") / "out");
  auto client = Client(L"{rel}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kStereo16.Format, nullptr), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  const int16_t samples[20] = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8, 9, -9, 10, -10};
  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_EQ(Write(render, samples, 10, 4), S_OK);
  std::ifstream wav(qmv::testing::MakeTestDir("audio") / "out" / "rel.wav", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  // The client and the render service are still alive here, so the file has to be complete after
  // each write and not only once the stream closes. Ten frames of 4 bytes after the header make
  // 108 bytes.
  ASSERT_EQ(bytes.size(), 68u + sizeof(samples));
  EXPECT_EQ(std::memcmp(bytes.data() + 68, samples, sizeof(samples)), 0);
}

TEST(AudioStream, InitializeAnswersTheDocumentedErrors) {
  UseDescription(kStreamEndpoints);
  // The numbers explain the less obvious rows: a period of 10000 is 1 ms against a minimum of 3
  // ms, and a duration of 30000000 is 3 s against a limit of two. The held and busy endpoints
  // differ only in their in_use key, and that decides whether a shared stream may join.
  struct Case {
    const char* what;
    const wchar_t* id;
    AUDCLNT_SHAREMODE mode;
    DWORD flags;
    REFERENCE_TIME duration, period;
    WAVEFORMATEXTENSIBLE format;
    HRESULT expected;
  } cases[] = {
      {"held by another program", L"{held}", AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000,
       Format(true, 2, 48000, 32, 32, 0x3), AUDCLNT_E_DEVICE_IN_USE},
      {"shared beside an exclusive stream of another program that allows it", L"{held}", AUDCLNT_SHAREMODE_SHARED, 0,
       500000, 0, Format(true, 2, 48000, 32, 32, 0x3), S_OK},
      {"shared beside another program's exclusive stream", L"{busy}", AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0,
       Format(true, 2, 48000, 32, 32, 0x3), AUDCLNT_E_DEVICE_IN_USE},
      {"period below the minimum", L"{fast}", AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 10000, kFloat51,
       AUDCLNT_E_INVALID_DEVICE_PERIOD},
      {"event-driven with duration and period apart", L"{fast}", AUDCLNT_SHAREMODE_EXCLUSIVE,
       AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 500000, 100000, kFloat51, AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL},
      {"push buffer over two seconds", L"{fast}", AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 30000000, 0, kFloat51,
       AUDCLNT_E_BUFFER_SIZE_ERROR},
      {"format the endpoint refuses", L"{fast}", AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000,
       Format(false, 6, 48000, 16, 16, 0x60F), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"unknown stream flag", L"{fast}", AUDCLNT_SHAREMODE_EXCLUSIVE, 0x1, 500000, 500000, kFloat51, E_INVALIDARG},
      {"loopback is not provided", L"{fast}", AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 500000, 0,
       kFloat51, E_NOTIMPL},
  };
  for (const Case& c : cases) {
    // A new client for each row, because a client can be initialized only once. It is released at
    // the end of the pass, so the row that succeeds does not occupy its endpoint for later ones.
    auto client = Client(c.id);
    EXPECT_EQ(client->Initialize(c.mode, c.flags, c.duration, c.period, &c.format.Format, nullptr), c.expected)
        << c.what;
  }
  auto client = Client(L"{fast}");
  // This failure leaves the client uninitialized: the next three calls say so, and a correct
  // Initialize on the same client still works afterwards.
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0, nullptr, nullptr), E_POINTER);
  UINT32 frames = 0;
  EXPECT_EQ(client->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);
  CComPtr<IAudioRenderClient> render;
  EXPECT_EQ(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render)),
            AUDCLNT_E_NOT_INITIALIZED);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kFloat51.Format, nullptr), S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kFloat51.Format, nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
  CComPtr<IUnknown> other;
  // GetService hands out service interfaces only, so even IUnknown is refused on an initialized
  // client.
  EXPECT_EQ(client->GetService(IID_IUnknown, reinterpret_cast<void**>(&other)), E_NOINTERFACE);

  // One exclusive stream at a time, and no shared stream beside it.
  auto second = Client(L"{fast}");
  EXPECT_EQ(second->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kFloat51.Format, nullptr),
            AUDCLNT_E_DEVICE_IN_USE);
  auto shared = Client(L"{fast}");
  EXPECT_EQ(shared->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0, &kFloat51.Format, nullptr),
            AUDCLNT_E_DEVICE_IN_USE);
  // Releasing the client ends its exclusive claim. The second and shared clients are still alive,
  // but they never got a stream and so do not block the third.
  client.Release();
  auto third = Client(L"{fast}");
  EXPECT_EQ(third->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kFloat51.Format, nullptr), S_OK);
}

TEST(AudioStream, UnalignedBufferIsRefusedWithTheAlignedSize) {
  UseDescription(kStreamEndpoints);
  auto client = Client(L"{aligned}");
  // 50 ms at 48 kHz is 2400 frames, not a multiple of 448.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kFloat51.Format, nullptr),
            AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED);
  UINT32 aligned = 0;
  // After this particular refusal the client still answers GetBufferSize, with the size it would
  // have accepted.
  ASSERT_EQ(client->GetBufferSize(&aligned), S_OK);
  // 2400 / 448 is a little over 5, so the size is rounded up to 6 * 448 = 2688 frames.
  EXPECT_EQ(aligned, 2688u);
  // The documented retry: a new client with the aligned duration.
  const REFERENCE_TIME duration = (static_cast<REFERENCE_TIME>(aligned) * 10000000 + 47999) / 48000;
  auto retry = Client(L"{aligned}");
  ASSERT_EQ(retry->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, duration, duration, &kFloat51.Format, nullptr), S_OK);
  UINT32 frames = 0;
  ASSERT_EQ(retry->GetBufferSize(&frames), S_OK);
  EXPECT_EQ(frames, aligned);
}

TEST(AudioStream, StreamIsInvalidatedAfterItsFrames) {
  UseDescription(kStreamEndpoints);
  std::vector<int16_t> samples(2 * 2400);
  // All 4800 values fit in an int16_t without wrapping, so each sample is unique.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
  auto client = Client(L"{flaky}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kStereo16.Format, nullptr), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_EQ(Write(render, samples.data(), 600, 4), S_OK);
  // The write itself still succeeds although it crosses the limit of 1000 frames. The loss shows
  // only in the calls that follow, and they all report the same error.
  ASSERT_EQ(Write(render, samples.data() + 1200, 600, 4), S_OK);  // frames 600..1199: only 400 are played
  UINT32 padding = 0;
  EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
  BYTE* buffer = nullptr;
  EXPECT_EQ(render->GetBuffer(10, &buffer), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_DEVICE_INVALIDATED);

  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{flaky}", &recording));
  EXPECT_EQ(recording.frames, 1000u);
  // 1000 frames of 4 bytes: the recording ends exactly at the limit, in the middle of the second
  // write.
  EXPECT_EQ(std::memcmp(recording.data.data(), samples.data(), 4000), 0);

  // The endpoint stays: a new stream plays, and the recording goes on.
  client.Release();
  render.Release();
  // An invalidated stream cannot be started again, so recovery takes a new client and a new render
  // service.
  auto again = Client(L"{flaky}");
  ASSERT_EQ(again->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kStereo16.Format, nullptr), S_OK);
  auto render2 = Service<IAudioRenderClient>(again);
  ASSERT_EQ(again->Start(), S_OK);
  ASSERT_EQ(Write(render2, samples.data(), 100, 4), S_OK);
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{flaky}", &recording));
  // 1000 frames of the first stream and 100 of the second. The limit reached by the first does not
  // stop its successor.
  EXPECT_EQ(recording.frames, 1100u);
  EXPECT_EQ(recording.streams, 2u);
}

TEST(AudioStream, InvalidationCanBeALossOfResources) {
  UseDescription(kStreamEndpoints);
  const int16_t samples[40] = {};
  auto client = Client(L"{drained}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kStereo16.Format, nullptr), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  ASSERT_EQ(client->Start(), S_OK);
  // Twenty frames pass the limit of 10. The write succeeds, and invalidate_error = resources
  // changes only the code that later calls return.
  ASSERT_EQ(Write(render, samples, 20, 4), S_OK);
  UINT32 padding = 0;
  EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_RESOURCES_INVALIDATED);
  BYTE* buffer = nullptr;
  EXPECT_EQ(render->GetBuffer(1, &buffer), AUDCLNT_E_RESOURCES_INVALIDATED);
}

TEST(AudioStream, RemovedEndpointCannotBeReopened) {
  UseDescription(kStreamEndpoints);
  std::vector<int16_t> samples(2 * 1000, 7);
  auto client = Client(L"{doomed}");
  // Fetched while the endpoint is still present, so that its state can be asked for after the
  // removal.
  auto device = Device(L"{doomed}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &kStereo16.Format, nullptr), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_EQ(Write(render, samples.data(), 1000, 4), S_OK);
  UINT32 padding = 0;
  EXPECT_EQ(client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
  DWORD state = 0;
  ASSERT_EQ(device->GetState(&state), S_OK);
  EXPECT_EQ(state, static_cast<DWORD>(DEVICE_STATE_NOTPRESENT));
  CComPtr<IAudioClient> reopened;
  // Unlike the flaky endpoint, this one refuses a new client even through a device object obtained
  // earlier.
  EXPECT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&reopened)),
            AUDCLNT_E_DEVICE_INVALIDATED);
  audio::VirtualRecording recording;
  // The recording can still be read after its endpoint is gone, and it holds the 500 of 1000
  // frames that came before the removal.
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{doomed}", &recording));
  EXPECT_EQ(recording.frames, 500u);
}

TEST(AudioStream, RenderClientChecksItsCalls) {
  UseDescription(kStreamEndpoints);
  auto client = Client(L"{fast}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 100000, 100000, &kFloat51.Format, nullptr), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  BYTE* buffer = nullptr;
  // The buffer holds 10 ms, or 480 frames, so 4801 can never fit.
  EXPECT_EQ(render->GetBuffer(4801, &buffer), AUDCLNT_E_BUFFER_TOO_LARGE);
  EXPECT_EQ(render->ReleaseBuffer(0, 0), AUDCLNT_E_OUT_OF_ORDER);
  ASSERT_EQ(render->GetBuffer(100, &buffer), S_OK);
  ASSERT_NE(buffer, nullptr);
  BYTE* second = nullptr;
  // Only one buffer may be out at a time. The refused request leaves its pointer null and does not
  // disturb the first buffer.
  EXPECT_EQ(render->GetBuffer(100, &second), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(client->Reset(), AUDCLNT_E_BUFFER_OPERATION_PENDING);
  // Neither this refusal nor the next gives the buffer back: it stays out until the valid release
  // below. 101 is one frame more than was requested.
  EXPECT_EQ(render->ReleaseBuffer(101, 0), AUDCLNT_E_INVALID_SIZE);
  EXPECT_EQ(render->ReleaseBuffer(50, 0x80), E_INVALIDARG);
  // Fills the buffer with something other than zeros, so that a silent recording can come only
  // from the flag and not from the memory's contents.
  std::memset(buffer, 0x5A, 100 * 24);
  ASSERT_EQ(render->ReleaseBuffer(100, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
  UINT32 padding = 0;
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, 100u);  // nothing is played before Start
  ASSERT_EQ(client->Start(), S_OK);
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, 0u);
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{fast}", &recording));
  ASSERT_EQ(recording.data.size(), 2400u);
  // 100 frames of 24 bytes, all zero, which as floats is silence.
  EXPECT_EQ(recording.data, std::vector<BYTE>(2400, 0));
}

TEST(AudioStream, PushWritesOfAnySizeArriveInOrder) {
  UseDescription(kStreamEndpoints);
  auto client = Client(L"{fast}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 100000, 100000, &kFloat51.Format, nullptr), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  const std::vector<float> signal = Signal(4000, 6);
  // Chunks that wrap around the 480-frame buffer at every offset, some of
  // them queued while the stream is stopped.
  struct Step {
    UINT32 frames;
    bool running;
  } steps[] = {{100, true}, {479, true}, {333, false}, {147, false}, {1, true}, {480, true}, {250, false}, {229, true}};
  size_t done = 0;
  for (const Step& step : steps) {
    if (step.running) {
      // Consecutive running steps call Start on a stream that already runs, which is an expected
      // answer here.
      HRESULT hr = client->Start();
      ASSERT_TRUE(hr == S_OK || hr == AUDCLNT_E_NOT_STOPPED);
    } else {
      // Two stopped steps in a row make the second Stop return S_FALSE, which still counts as
      // success.
      ASSERT_TRUE(SUCCEEDED(client->Stop()));
    }
    ASSERT_EQ(Write(render, signal.data() + done * 6, step.frames, 24), S_OK) << step.frames;
    done += step.frames;
  }
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{fast}", &recording));
  ASSERT_EQ(recording.frames, done);
  EXPECT_EQ(std::memcmp(recording.data.data(), signal.data(), done * 24), 0);
}

// On the test's own performance counter: 300 ms of it play exactly thirty
// 10 ms periods, each stamped with the counter's time it fell due.
TEST(AudioStream, RealTimeEndpointDrainsByItsClock) {
  UseDescription(kStreamEndpoints);
  // Declared before the client, so it is destroyed after it and outlives the stream that runs on
  // it.
  qmv::platform::SimulatedPerformanceCounter counter;
  const WAVEFORMATEXTENSIBLE stereoFloat = Format(true, 2, 48000, 32, 32, 0x3);
  auto client = Client(L"{realtime}");
  // A one-second buffer, played for a fraction of it.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10000000, 0, &stereoFloat.Format, nullptr), S_OK);
  UINT32 bufferFrames = 0;
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
  ASSERT_EQ(bufferFrames, 48000u);
  REFERENCE_TIME latency = 0;
  ASSERT_EQ(client->GetStreamLatency(&latency), S_OK);
  // The latency equals the endpoint's period of 10 ms.
  EXPECT_EQ(latency, 100000);
  auto render = Service<IAudioRenderClient>(client);
  auto clock = Service<IAudioClock>(client);
  const std::vector<float> signal = Signal(48000, 2);
  ASSERT_EQ(Write(render, signal.data(), 48000, 8), S_OK);
  // position starts at 1 so that the check for zero proves the call wrote it.
  UINT64 frequency = 0, position = 1, qpc = 0;
  ASSERT_EQ(clock->GetFrequency(&frequency), S_OK);
  // The clock counts bytes, not frames: 48000 frames of 8 bytes a second.
  EXPECT_EQ(frequency, 48000u * 8);
  ASSERT_EQ(clock->GetPosition(&position, &qpc), S_OK);
  EXPECT_EQ(position, 0u);

  const int64_t started = counter.Now();
  ASSERT_EQ(client->Start(), S_OK);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
  // Time is moved only once a sleeper waits on the counter, so that playback is under way before
  // the first advance.
  ASSERT_TRUE(counter.WaitForSleepers(1, 20000));
  counter.Advance(2950000);
  ASSERT_EQ(clock->GetPosition(&position, &qpc), S_OK);
  // 295 ms hold 29 whole periods, and the half period begun is not counted: 29 * 480 * 8 = 111360
  // bytes.
  EXPECT_EQ(position, 29u * 480 * 8);
  // The missing 5 ms complete the thirtieth period. Stop follows at once, and that period must
  // still be counted.
  counter.Advance(50000);
  ASSERT_EQ(client->Stop(), S_OK);
  EXPECT_EQ(client->Stop(), S_FALSE);
  UINT32 padding = 0;
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  ASSERT_EQ(clock->GetPosition(&position, &qpc), S_OK);
  const UINT64 played = 48000 - padding;
  // 30 * 480 = 14400 frames have left the buffer, so 33600 of the 48000 remain queued.
  EXPECT_EQ(played, 30u * 480);
  EXPECT_EQ(position, played * 8);
  // The counter runs in units of 100 ns, so 3000000 is the 300 ms at which the last period fell
  // due.
  EXPECT_EQ(static_cast<int64_t>(qpc), started + 3000000);

  // Stopped, nothing more is played; Reset empties the buffer and the clock.
  counter.Advance(1500000);
  UINT32 stillQueued = 0;
  ASSERT_EQ(client->GetCurrentPadding(&stillQueued), S_OK);
  EXPECT_EQ(stillQueued, padding);
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{realtime}", &recording));
  EXPECT_EQ(recording.frames, played);
  EXPECT_EQ(std::memcmp(recording.data.data(), signal.data(), recording.data.size()), 0);

  ASSERT_EQ(client->Start(), S_OK);
  // A running stream cannot be reset. No time passes on the counter between this Start and the
  // Stop, so the restart plays nothing more.
  EXPECT_EQ(client->Reset(), AUDCLNT_E_NOT_STOPPED);
  ASSERT_EQ(client->Stop(), S_OK);
  ASSERT_EQ(client->Reset(), S_OK);
  // A second Reset finds nothing left to clear and says so with S_FALSE.
  EXPECT_EQ(client->Reset(), S_FALSE);
  ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
  EXPECT_EQ(padding, 0u);
  ASSERT_EQ(clock->GetPosition(&position, nullptr), S_OK);
  EXPECT_EQ(position, 0u);
}

// Runs on real time, without the simulated counter, so the number of frames played is bounded and
// not fixed. The zero duration passed to Initialize yields a buffer of one device period.
TEST(AudioStream, RealTimeEndpointSignalsEachPeriod) {
  UseDescription(kStreamEndpoints);
  const WAVEFORMATEXTENSIBLE stereoFloat = Format(true, 2, 48000, 32, 32, 0x3);
  auto client = Client(L"{realtime}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &stereoFloat.Format,
                               nullptr),
            S_OK);
  UINT32 bufferFrames = 0;
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), S_OK);
  ASSERT_EQ(bufferFrames, 480u);  // the 10 ms device period
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(client->SetEventHandle(event), S_OK);
  auto render = Service<IAudioRenderClient>(client);
  const std::vector<float> signal = Signal(48000, 2);
  size_t written = 0;
  ASSERT_EQ(Write(render, signal.data(), 480, 8), S_OK);
  written += 480;
  ASSERT_EQ(client->Start(), S_OK);
  for (int period = 0; period < 20; ++period) {
    ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0) << "period " << period;
    UINT32 padding = 0;
    ASSERT_EQ(client->GetCurrentPadding(&padding), S_OK);
    // A shared stream may be filled in part, so just the free space is written. If none is free,
    // Write handles a request for zero frames. Over 20 passes at most 21 * 480 = 10080 frames are
    // used, well within the signal.
    const UINT32 room = bufferFrames - padding;
    ASSERT_EQ(Write(render, signal.data() + written * 2, room, 8), S_OK);
    written += room;
  }
  ASSERT_EQ(client->Stop(), S_OK);
  CloseHandle(event);
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{realtime}", &recording));
  EXPECT_GT(recording.frames, 0u);
  // Frames still queued when Stop comes are not recorded, so the recording may be shorter than
  // what was written but must match its beginning.
  EXPECT_LE(recording.frames, written);
  EXPECT_EQ(std::memcmp(recording.data.data(), signal.data(), recording.data.size()), 0);
}

TEST(AudioStream, SessionVolumeScalesSharedStreams) {
  UseDescription(kStreamEndpoints);
  auto client = Client(L"{fast}");
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0, &kFloat51.Format, nullptr), S_OK);
  auto volume = Service<ISimpleAudioVolume>(client);
  auto render = Service<IAudioRenderClient>(client);
  // The session manager reaches the same session.
  CComPtr<IAudioSessionManager> sessions;
  ASSERT_EQ(Device(L"{fast}")->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                                        reinterpret_cast<void**>(&sessions)),
            S_OK);
  CComPtr<ISimpleAudioVolume> sessionVolume;
  // The null session id selects the default session, the one the stream joined when it was
  // initialized without an id. A level set through this interface can therefore be read back
  // through the stream's own.
  ASSERT_EQ(sessions->GetSimpleAudioVolume(nullptr, FALSE, &sessionVolume), S_OK);
  EXPECT_EQ(volume->SetMasterVolume(1.5f, nullptr), E_INVALIDARG);
  EXPECT_EQ(volume->SetMasterVolume(-0.1f, nullptr), E_INVALIDARG);
  ASSERT_EQ(sessionVolume->SetMasterVolume(0.5f, nullptr), S_OK);
  float level = 0;
  ASSERT_EQ(volume->GetMasterVolume(&level), S_OK);
  // One half is exact in binary, so comparing floats for equality is sound here and for the
  // samples below.
  EXPECT_EQ(level, 0.5f);
  ASSERT_EQ(client->Start(), S_OK);
  std::vector<float> ones(6 * 10, 1.0f);
  ASSERT_EQ(Write(render, ones.data(), 10, 24), S_OK);
  ASSERT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
  // The first ten frames were already taken at half volume, so muting affects only this second
  // write.
  ASSERT_EQ(Write(render, ones.data(), 10, 24), S_OK);
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{fast}", &recording));
  ASSERT_EQ(recording.data.size(), 20u * 24);
  std::vector<float> played(120);
  std::memcpy(played.data(), recording.data.data(), recording.data.size());
  // Ten frames of six channels are 60 samples: 0 to 59 come from the first write, 60 to 119 from
  // the muted one.
  EXPECT_EQ(played[0], 0.5f);
  EXPECT_EQ(played[59], 0.5f);
  EXPECT_EQ(played[60], 0.0f);
  EXPECT_EQ(played[119], 0.0f);
}

}  // namespace
