// The QMV audio renderer in real graphs on virtual endpoints: what each mode
// and method plays, resampling against libswresample, bitstreams from
// libavformat's IEC 61937 muxer, device loss, the idle release, tempo and
// the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/TimeFormat.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "platform/audio/ComObject.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/testing/PumpUntil.h"
#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/synchapi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

using namespace qmv::audiotest;
namespace audio = qmv::platform::audio;

namespace {

using qmv::testing::kGenerousMs;

struct RendererGraph {
  TestGraph g;
  CQmvAudioRenderer* renderer = nullptr;
  CComPtr<IBaseFilter> filter;
  CComPtr<ScriptedSource> source{new ScriptedSource};
  CComQIPtr<IQmvAudioRendererFilter> control;

  RendererGraph() {
    HRESULT hr = S_OK;
    renderer = static_cast<CQmvAudioRenderer*>(CQmvAudioRenderer::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    filter = renderer;
    control = filter.p;
  }
  ~RendererGraph() { g.control->Stop(); }
  void Connect(const WAVEFORMATEXTENSIBLE& format, std::vector<ScriptedSample> samples, ULONG size = 0) {
    source->AddStream(L"Out", AudioType(format, size))->samples = std::move(samples);
    g.Add(source, L"Source");
    g.Add(filter, L"QMV Audio Renderer");
    ASSERT_EQ(g.Connect(source, filter), S_OK);
  }
  // Pauses until the renderer holds all it takes before playing, so that the
  // stream starts without an underrun.
  void Prime() {
    EXPECT_TRUE(SUCCEEDED(g.control->Pause()));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(g.control->GetState(kGenerousMs, &state), S_OK);
    const std::atomic<size_t>& filled = source->Stream(0)->filled;
    size_t last = filled;
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 400; ++rounds) {
      Sleep(50);
      quiet = filled == last ? quiet + 1 : 0;
      last = filled;
    }
  }
  // Runs to the end; the frames the endpoint had played when EC_COMPLETE came.
  // Completion comes up to 50 ms before the last frame plays (the base
  // renderer's rule), so the endpoint is then given 150 ms more to play the
  // tail out of its buffer.
  size_t PlayToEnd(const std::wstring& endpoint) {
    Prime();
    EXPECT_TRUE(SUCCEEDED(g.control->Run()));
    EXPECT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
    const audio::VirtualRecording atCompletion = Recording(endpoint);
    const uint64_t more = atCompletion.format.Format.nSamplesPerSec * 15 / 100;
    for (int i = 0; i < 250 && Recording(endpoint).frames < atCompletion.frames + more; ++i) Sleep(20);
    return static_cast<size_t>(atCompletion.frames);
  }
};

const char kEndpoints[] = R"(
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
exclusive = pcm24, pcm16
rates = 44100 48000 96000
period = 100000

[endpoint]
id = {receiver}
name = Receiver
form_factor = 9
channels = 2
mix = float32 48000
exclusive = ac3spdif, eac3
rates = 48000
period = 100000

[endpoint]
id = {flaky}
name = Flaky
channels = 2
mix = float32 48000
period = 100000
invalidate_after = 9600

[endpoint]
id = {other}
name = Other
channels = 2
mix = float32 48000
period = 100000

[endpoint]
id = {instant}
name = Instant
channels = 2
mix = float32 48000
clock = fast

[endpoint]
id = {fastclock}
name = Fast clock
channels = 2
mix = float32 48000
period = 200000
speed = 1.01
)";

// The first frame of `played` where `expected` begins, or npos.
size_t FindStart(const std::vector<float>& played, const std::vector<float>& expected, int channels) {
  for (size_t f = 0; f + expected.size() / channels <= played.size() / channels; ++f)
    if (std::memcmp(&played[f * channels], expected.data(), 16 * channels) == 0) return f;
  return std::string::npos;
}

TEST(QmvRendererGraphTest, SharedFloatIsPlayedAsItComes) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  const std::vector<float> input = Sine(440, 48000, 2, 24000, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  r.PlayToEnd(L"{speakers}");
  const std::vector<float> played = AsFloats(Recording(L"{speakers}").data);
  const size_t start = FindStart(played, input, 2);
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(std::memcmp(&played[start * 2], input.data(), input.size() * 4), 0);
  EXPECT_EQ(r.control->GetMode(), 0u);
  EXPECT_EQ(r.control->GetCurrentDeviceId(), L"{speakers}");
}

// Plays `input` (48 kHz stereo float) cut as `cut` says to the endpoint that
// consumes at once, to the end: the recording holds it whole and nothing after.
void PlayWholeOnTheInstantEndpoint(
    const std::vector<float>& input,
    const std::function<std::vector<ScriptedSample>(const std::vector<BYTE>&, const WAVEFORMATEX&)>& cut) {
  UseAudioEndpoints(kEndpoints);  // an empty recording
  UseFreshProfile();
  RendererGraph r;
  r.control->SetDeviceId(L"{instant}", L"Instant");
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, cut(AsBytes(input), format.Format));
  ASSERT_TRUE(SUCCEEDED(r.g.control->Run()));
  ASSERT_TRUE(r.g.WaitFor(EC_COMPLETE, kGenerousMs));
  const std::vector<float> played = AsFloats(Recording(L"{instant}").data);
  const size_t start = FindStart(played, input, 2);
  ASSERT_NE(start, std::string::npos);
  ASSERT_EQ(played.size(), start * 2 + input.size());
  EXPECT_EQ(std::memcmp(&played[start * 2], input.data(), input.size() * 4), 0);
}

// In shared mode the engine plays silence by itself when the data runs out,
// so a buffer that the queue fills only in part is not completed with zeros:
// on a device that consumes at once, each packet would otherwise be followed
// by the rest of a buffer of silence.
TEST(QmvRendererGraphTest, SharedModeInsertsNoSilenceWhenTheQueueRunsShort) {
  PlayWholeOnTheInstantEndpoint(
      Sine(440, 48000, 2, 9600, 0.5),
      [](const std::vector<BYTE>& data, const WAVEFORMATEX& format) { return Chunks(data, format, 480); });
}

// Samples of `data` cut by the sizes in `frames`, taken in turn, with running
// times, each stamped `gap` (100 ns) after the one before it ended.
std::vector<ScriptedSample> CutBySizes(const std::vector<BYTE>& data, const WAVEFORMATEX& format,
                                       const std::vector<int>& frames, REFERENCE_TIME gap = 0) {
  std::vector<ScriptedSample> samples;
  REFERENCE_TIME at = 0;
  for (size_t offset = 0, i = 0; offset < data.size(); ++i) {
    const size_t n =
        std::min(static_cast<size_t>(frames[i % frames.size()]) * format.nBlockAlign, data.size() - offset);
    ScriptedSample s;
    s.data.assign(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + n));
    s.start = at;
    at += static_cast<REFERENCE_TIME>(n / format.nBlockAlign) * 10000000 / format.nSamplesPerSec;
    s.stop = at;
    at += gap;
    samples.push_back(std::move(s));
    offset += n;
  }
  return samples;
}

// The render thread takes the queue in batches and refills the buffers of
// played packets: whatever the cut of the stream, a device that consumes at
// once records it whole, in order, with nothing between the samples.
TEST(QmvRendererGraphTest, EveryCutOfTheStreamIsRecordedWhole) {
  struct Case {
    const char* name;
    std::vector<int> frames;
    REFERENCE_TIME gap;
  } cases[] = {
      {"10 ms samples", {480}, 0},
      {"growing and shrinking samples", {1, 7, 480, 2000, 53, 4800, 960, 3}, 0},
      {"samples longer than the device buffer", {12000, 480}, 0},
      // Stamps rounded apart by less than a frame (20 us at 48 kHz): no silence.
      {"samples stamped a fraction of a frame apart", {480}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayWholeOnTheInstantEndpoint(Sine(440, 48000, 2, 48000, 0.5),
                                  [&](const std::vector<BYTE>& data, const WAVEFORMATEX& format) {
                                    return CutBySizes(data, format, c.frames, c.gap);
                                  });
  }
}

// A running device that keeps up is given each sample straight from the
// streaming thread, converted and scaled into its buffer; samples it has no
// room for go through the queue. Either way the recording holds the same
// samples: the input converted to the device's float, at the volume and
// balance asked for, whole and with nothing after it.
TEST(QmvRendererGraphTest, SamplesWrittenStraightToTheDeviceAreConvertedAndScaledAsQueuedOnes) {
  struct Case {
    const char* name;
    bool pcm16;       // 16-bit input (else float)
    LONG volume;      // hundredths of a decibel
    LONG balance;
    std::vector<int> frames;  // the cut of the stream
  } cases[] = {
      {"16-bit input, small samples", true, 0, 0, {480}},
      {"16-bit input, small and long samples", true, 0, 0, {480, 12000, 7, 960}},
      {"float at -6 dB", false, -600, 0, {480, 12000, 7, 960}},
      {"float, right side only", false, 0, 10000, {480, 12000, 7, 960}},
      {"float, muted", false, -10000, 0, {480, 12000, 7, 960}},
  };
  const std::vector<float> sine = Sine(440, 48000, 2, 24000, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseAudioEndpoints(kEndpoints);  // an empty recording
    UseFreshProfile();
    RendererGraph r;
    r.control->SetDeviceId(L"{instant}", L"Instant");
    CComQIPtr<IBasicAudio> audio = r.filter.p;
    ASSERT_EQ(audio->put_Volume(c.volume), S_OK);
    ASSERT_EQ(audio->put_Balance(c.balance), S_OK);
    // The input and the float samples it stands for.
    std::vector<BYTE> input;
    std::vector<float> asFloat(sine.size());
    WAVEFORMATEXTENSIBLE format;
    if (c.pcm16) {
      format = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
      input.resize(sine.size() * 2);
      for (size_t i = 0; i < sine.size(); ++i) {
        const auto v = static_cast<int16_t>(std::lround(sine[i] * 32767.0));
        std::memcpy(&input[2 * i], &v, 2);
        asFloat[i] = v / 32768.0f;
      }
    } else {
      format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
      input = AsBytes(sine);
      asFloat = sine;
    }
    const double gain = c.volume <= -10000 ? 0.0 : std::pow(10.0, c.volume / 2000.0);
    std::vector<float> expected(asFloat.size());
    for (size_t i = 0; i < asFloat.size(); ++i) {
      const bool silencedSide = c.balance >= 10000 && i % 2 == 0;
      expected[i] = silencedSide ? 0.0f : static_cast<float>(static_cast<double>(asFloat[i]) * gain);
    }
    r.Connect(format, CutBySizes(input, format.Format, c.frames));
    ASSERT_TRUE(SUCCEEDED(r.g.control->Run()));
    ASSERT_TRUE(r.g.WaitFor(EC_COMPLETE, kGenerousMs));
    const std::vector<float> played = AsFloats(Recording(L"{instant}").data);
    ASSERT_EQ(played.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < played.size(); ++i) differing += played[i] != expected[i];
    EXPECT_EQ(differing, 0u);
  }
}

// Packets short of the batch that wakes the render thread are played all the
// same when the source stops sending for a while.
TEST(QmvRendererGraphTest, AFewPacketsPlayWhileTheSourceWaits) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  r.control->SetDeviceId(L"{instant}", L"Instant");
  const std::vector<float> input = Sine(440, 48000, 2, 9600, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 480));
  // Each sample the source sends takes one count of the gate.
  HANDLE gate = CreateSemaphoreW(nullptr, 1, 1000, nullptr);
  ASSERT_NE(gate, nullptr);
  r.source->Stream(0)->gate = gate;
  struct Open {
    HANDLE gate;
    ~Open() { ReleaseSemaphore(gate, 100, nullptr); }  // never leaves the source stuck at the stop
  } open{gate};
  ASSERT_TRUE(SUCCEEDED(r.g.control->Run()));
  // One sample at a time, each let through once the one before has played: it
  // reaches a render thread that has found the queue empty, and no batch.
  for (size_t sent = 1; sent <= 3; ++sent) {
    SCOPED_TRACE(sent);
    const size_t frames = sent * 480;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (Recording(L"{instant}").frames < frames && std::chrono::steady_clock::now() < deadline) Sleep(5);
    const std::vector<float> played = AsFloats(Recording(L"{instant}").data);
    ASSERT_EQ(played.size(), frames * 2);
    EXPECT_EQ(std::memcmp(played.data(), input.data(), frames * 8), 0);
    if (sent < 3) ReleaseSemaphore(gate, 1, nullptr);
  }

  ReleaseSemaphore(gate, 18, nullptr);  // the other 17 and the end of the stream
  ASSERT_TRUE(r.g.WaitFor(EC_COMPLETE, kGenerousMs));
  const std::vector<float> played = AsFloats(Recording(L"{instant}").data);
  ASSERT_EQ(played.size(), input.size());
  EXPECT_EQ(std::memcmp(played.data(), input.data(), input.size() * 4), 0);
  r.g.control->Stop();
  r.source->Stream(0)->gate = nullptr;
  CloseHandle(gate);
}

TEST(QmvRendererGraphTest, ExclusiveTwentyFourBitIsPlayedUnchanged) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  r.control->SetWasapiMode(1);
  r.control->SetDeviceId(L"{dac}", L"DAC");
  std::vector<BYTE> input(44100 / 2 * 6);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<BYTE>((i * 37 + i / 6) ^ 0x5A);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 24);
  r.Connect(format, Chunks(input, format.Format, 441));
  r.PlayToEnd(L"{dac}");
  const audio::VirtualRecording recording = Recording(L"{dac}");
  EXPECT_EQ(recording.format.Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(recording.format.Format.wBitsPerSample, 24);
  ASSERT_GE(recording.data.size(), input.size());
  const auto at = std::search(recording.data.begin(), recording.data.end(), input.begin(), input.begin() + 64);
  ASSERT_NE(at, recording.data.end());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), at));
  EXPECT_EQ(r.control->GetMode(), 1u);
}

// libswresample with its soxr resampler, driven directly, to its end.
std::vector<float> Resampled(const std::vector<float>& input, int inRate, int outRate) {
  SwrContext* swr = swr_alloc();
  AVChannelLayout stereo{};
  av_channel_layout_from_mask(&stereo, 0x3);
  av_opt_set_chlayout(swr, "in_chlayout", &stereo, 0);
  av_opt_set_chlayout(swr, "out_chlayout", &stereo, 0);
  av_opt_set_int(swr, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_int(swr, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
  av_opt_set_int(swr, "in_sample_rate", inRate, 0);
  av_opt_set_int(swr, "out_sample_rate", outRate, 0);
  av_opt_set(swr, "resampler", "soxr", 0);
  const double identity[4] = {1, 0, 0, 1};
  swr_set_matrix(swr, identity, 2);
  EXPECT_EQ(swr_init(swr), 0);
  std::vector<float> out(input.size() * 2 + 65536);
  uint8_t* target = reinterpret_cast<uint8_t*>(out.data());
  const int capacity = static_cast<int>(out.size() / 2);
  int frames = 0;
  // In the renderer's chunks, so that the resampler sees the same calls.
  for (size_t at = 0; at < input.size() / 2; at += 441) {
    const int n = static_cast<int>(std::min<size_t>(441, input.size() / 2 - at));
    const uint8_t* source = reinterpret_cast<const uint8_t*>(input.data() + at * 2);
    uint8_t* t = target + static_cast<size_t>(frames) * 8;
    frames += swr_convert(swr, &t, capacity - frames, &source, n);
  }
  uint8_t* t = target + static_cast<size_t>(frames) * 8;
  frames += swr_convert(swr, &t, capacity - frames, nullptr, 0);
  swr_free(&swr);
  out.resize(static_cast<size_t>(frames) * 2);
  return out;
}

TEST(QmvRendererGraphTest, ResamplingMatchesLibswresampleAndPlaysTheTailBeforeCompletion) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  const std::vector<float> input = Sine(1000, 44100, 2, 22050, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 441));
  const size_t atCompletion = r.PlayToEnd(L"{speakers}");
  const std::vector<float> expected = Resampled(input, 44100, 48000);
  const std::vector<float> played = AsFloats(Recording(L"{speakers}").data);
  const size_t start = FindStart(played, expected, 2);
  ASSERT_NE(start, std::string::npos);
  ASSERT_GE(played.size(), start * 2 + expected.size());
  EXPECT_EQ(std::memcmp(&played[start * 2], expected.data(), expected.size() * 4), 0);
  // Completion came within 50 ms (and one device period) of the last frame.
  EXPECT_GE(atCompletion + 2400 + 480, start + expected.size() / 2);
}

TEST(QmvRendererGraphTest, ResamplingKeepsDistortionAndNoiseHundredDecibelsDown) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  const std::vector<float> input = Sine(997, 44100, 2, 44100, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 441));
  r.PlayToEnd(L"{speakers}");
  const std::vector<float> played = AsFloats(Recording(L"{speakers}").data);
  // The steady part of the left channel (from 100 ms after the sound begins,
  // for 800 ms), fitted to a 997 Hz sine.
  size_t sound = 0;
  while (sound < played.size() / 2 && played[2 * sound] == 0.0f) ++sound;
  const size_t begin = sound + 4800, end = begin + 38400;
  ASSERT_GE(played.size() / 2, end);
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (size_t f = begin; f < end; ++f) {
    const double s = std::sin(2 * M_PI * 997 * f / 48000.0), c = std::cos(2 * M_PI * 997 * f / 48000.0);
    const double x = played[2 * f];
    ss += s * s, sc += s * c, cc += c * c, xs += x * s, xc += x * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double signal = 0, residual = 0;
  for (size_t f = begin; f < end; ++f) {
    const double fit = a * std::sin(2 * M_PI * 997 * f / 48000.0) + b * std::cos(2 * M_PI * 997 * f / 48000.0);
    signal += fit * fit;
    residual += (played[2 * f] - fit) * (played[2 * f] - fit);
  }
  EXPECT_LT(10 * std::log10(residual / signal), -100.0);
}

// IEC 61937 bursts of one encoded second, made by libavformat's "spdif"
// muxer from the encoder's packets.
std::vector<BYTE> Bursts(AVCodecID codec) {
  std::vector<BYTE> out;
  const AVCodec* encoder = avcodec_find_encoder(codec);
  EXPECT_NE(encoder, nullptr);
  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->sample_rate = 48000;
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_from_mask(&context->ch_layout, 0x3);
  context->bit_rate = 192000;
  EXPECT_EQ(avcodec_open2(context, encoder, nullptr), 0);
  AVFormatContext* muxer = nullptr;
  avformat_alloc_output_context2(&muxer, nullptr, "spdif", nullptr);
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  avcodec_parameters_from_context(stream->codecpar, context);
  auto write = [](void* opaque, uint8_t* data, int size) {
    auto* bytes = static_cast<std::vector<BYTE>*>(opaque);
    bytes->insert(bytes->end(), data, data + size);
    return size;
  };
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(65536));
  muxer->pb = avio_alloc_context(buffer, 65536, 1, &out, nullptr, write, nullptr);
  EXPECT_EQ(avformat_write_header(muxer, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  for (int n = 0; n < 48000; n += context->frame_size) {
    frame->nb_samples = context->frame_size;
    frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    frame->sample_rate = 48000;
    av_frame_get_buffer(frame, 0);
    for (int c = 0; c < 2; ++c) {
      float* samples = reinterpret_cast<float*>(frame->data[c]);
      for (int i = 0; i < frame->nb_samples; ++i) samples[i] = 0.3f * std::sin(2 * M_PI * 440 * (n + i) / 48000.0);
    }
    frame->pts = n;
    avcodec_send_frame(context, frame);
    av_frame_unref(frame);
    while (avcodec_receive_packet(context, packet) == 0) {
      packet->stream_index = 0;
      av_write_frame(muxer, packet);
      av_packet_unref(packet);
    }
  }
  av_write_trailer(muxer);
  avio_flush(muxer->pb);
  av_freep(&muxer->pb->buffer);
  avio_context_free(&muxer->pb);
  avformat_free_context(muxer);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return out;
}

struct BitstreamCase {
  const char* what;
  AVCodecID codec;
  UINT expectedType;
  DWORD rate;
  bool extensible;
};

TEST(QmvRendererGraphTest, BurstsFromTheSpdifMuxerArePlayedByteForByte) {
  const BitstreamCase cases[] = {{"AC-3", AV_CODEC_ID_AC3, QMV_BITSTREAM_AC3, 48000, false},
                                 {"E-AC-3", AV_CODEC_ID_EAC3, QMV_BITSTREAM_EAC3, 192000, true}};
  for (const BitstreamCase& c : cases) {
    UseAudioEndpoints(kEndpoints);
    RendererGraph r;
    r.control->SetDeviceId(L"{receiver}", L"Receiver");
    const std::vector<BYTE> bursts = Bursts(c.codec);
    ASSERT_GT(bursts.size(), 4096u) << c.what;
    WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, c.rate, 16);
    if (c.extensible) {
      format = WaveFormat(WAVE_FORMAT_PCM, 2, c.rate, 16, 0x3);
      format.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS;
    }
    r.Connect(format, Chunks(bursts, format.Format, c.extensible ? 6144 : 1536));
    r.PlayToEnd(L"{receiver}");
    const audio::VirtualRecording recording = Recording(L"{receiver}");
    EXPECT_EQ(recording.format.Format.nSamplesPerSec, c.rate) << c.what;
    const auto at = std::search(recording.data.begin(), recording.data.end(), bursts.begin(), bursts.begin() + 64);
    ASSERT_NE(at, recording.data.end()) << c.what;
    ASSERT_GE(static_cast<size_t>(recording.data.end() - at), bursts.size()) << c.what;
    EXPECT_TRUE(std::equal(bursts.begin(), bursts.end(), at)) << c.what;
    EXPECT_EQ(r.control->GetMode(), 2u) << c.what;
    EXPECT_EQ(r.control->GetBitstreamType(), c.expectedType) << c.what;
    CComQIPtr<IMediaSeeking> seeking = r.filter.p;
    EXPECT_EQ(seeking->SetRate(1.5), VFW_E_UNSUPPORTED_AUDIO) << c.what;
  }
}

TEST(QmvRendererGraphTest, ALostDeviceIsOpenedAgainAtTheNextSample) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  r.control->SetDeviceId(L"{flaky}", L"Flaky");
  const std::vector<float> input = Sine(440, 48000, 2, 24000, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  r.PlayToEnd(L"{flaky}");
  const audio::VirtualRecording recording = Recording(L"{flaky}");
  // The first stream was invalidated after 9600 frames; another one played on.
  EXPECT_GE(recording.streams, 2u);
  EXPECT_GT(recording.frames, 9600u);
}

TEST(QmvRendererGraphTest, ANewDefaultDeviceTakesOverWhileTheDefaultIsUsed) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  const std::vector<float> input = Sine(440, 48000, 2, 48000, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  ASSERT_TRUE(SUCCEEDED(r.g.control->Run()));
  for (int i = 0; i < 2000 && Recording(L"{speakers}").frames < 4800; ++i) Sleep(5);
  ASSERT_GE(Recording(L"{speakers}").frames, 4800u);
  ASSERT_EQ(audio::SetDefaultAudioEndpoint(L"{other}"), S_OK);
  ASSERT_TRUE(r.g.WaitFor(EC_COMPLETE, kGenerousMs));
  EXPECT_GT(Recording(L"{other}").frames, 0u);
  EXPECT_EQ(r.control->GetCurrentDeviceId(), L"{other}");
}

TEST(QmvRendererGraphTest, AnIdleExclusiveDeviceIsReleasedForOthers) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  r.renderer->SetIdleReleaseDelay(300);
  r.control->SetWasapiMode(1);
  r.control->SetReleaseDeviceIdle(TRUE);
  r.control->SetDeviceId(L"{dac}", L"DAC");
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  r.Connect(format, Chunks(std::vector<BYTE>(48000 * 4, 1), format.Format, 480));
  ASSERT_TRUE(SUCCEEDED(r.g.control->Run()));
  for (int i = 0; i < 2000 && Recording(L"{dac}").frames == 0; ++i) Sleep(5);
  ASSERT_TRUE(SUCCEEDED(r.g.control->Pause()));
  auto tryExclusive = [] {
    CComPtr<IMMDeviceEnumerator> enumerator;
    CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator));
    CComPtr<IMMDevice> device;
    enumerator->GetDevice(L"{dac}", &device);
    CComPtr<IAudioClient> client;
    device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    WAVEFORMATEXTENSIBLE f = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16, 0x3);
    return client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 200000, 0, &f.Format, nullptr);
  };
  EXPECT_EQ(tryExclusive(), AUDCLNT_E_DEVICE_IN_USE);
  HRESULT hr = E_FAIL;
  for (int i = 0; i < 2000 && FAILED(hr = tryExclusive()); ++i) Sleep(5);
  EXPECT_EQ(hr, S_OK);
}

TEST(QmvRendererGraphTest, ARateOfOnePointTwoFivePlaysShorterAtTheSamePitch) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  CComQIPtr<IMediaSeeking> seeking = r.filter.p;
  ASSERT_EQ(seeking->SetRate(1.25), S_OK);
  const std::vector<float> input = Sine(1000, 48000, 2, 48000, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  r.PlayToEnd(L"{speakers}");
  const std::vector<float> played = AsFloats(Recording(L"{speakers}").data);
  // The tone's span: from its first to its last sample above the noise.
  size_t first = 0, last = 0;
  for (size_t f = 0; f < played.size() / 2; ++f)
    if (std::fabs(played[2 * f]) > 0.05) {
      if (!first) first = f;
      last = f;
    }
  EXPECT_NEAR(static_cast<double>(last - first), 48000 / 1.25, 48000 * 0.03);
  // The pitch stays: 1 kHz in rising zero crossings.
  int crossings = 0;
  for (size_t f = first + 1; f <= last; ++f)
    if (played[2 * (f - 1)] < 0 && played[2 * f] >= 0) ++crossings;
  const double seconds = (last - first) / 48000.0;
  EXPECT_NEAR(crossings / seconds, 1000, 20);
}

// The device's clock runs 1 % fast; the renderer's clock must run with it.
// The test moves the performance counter itself, 5 ms at a time, and only
// once the device holds a whole period to play, so the device plays exactly
// its 1 % fast and never runs dry however slowly the machine runs the
// renderer's threads. Over 1.5 s of the counter the renderer's clock and the
// device's positions (each stamped with the counter's time it was reached)
// are fitted by least squares: the renderer must follow the device within
// 0.2 %.
TEST(QmvRendererGraphTest, TheClockFollowsAFastDevice) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  // Made before the graph and gone after it: every stream lives on it.
  qmv::platform::SimulatedPerformanceCounter counter;
  RendererGraph r;
  r.control->SetDeviceId(L"{fastclock}", L"Fast clock");
  constexpr int kSeconds = 3;
  const std::vector<float> input = Sine(440, 48000, 2, 48000 * kSeconds, 0.3);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  CComQIPtr<IReferenceClock> clock = r.filter.p;
  ASSERT_TRUE(clock);
  CComQIPtr<IMediaFilter> graphFilter = r.g.graph.p;
  ASSERT_EQ(graphFilter->SetSyncSource(clock), S_OK);
  ASSERT_TRUE(SUCCEEDED(r.g.control->Run()));
  constexpr UINT32 kPeriodFrames = 960;  // the endpoint's 20 ms
  constexpr int64_t kStep = 50000;       // 5 ms of the counter
  // One step of the counter, once the device runs (its stream sleeps on the
  // counter), the renderer has given it a whole period beyond what it is
  // playing and holds 100 ms more from the source, so that neither waits for
  // the other however slowly the machine runs their threads.
  const std::atomic<size_t>& filled = r.source->Stream(0)->filled;
  auto step = [&] {
    auto ready = [&] {
      CComPtr<IAudioClient> stream = r.renderer->DeviceStream();
      UINT32 padding = 0;
      if (!stream || FAILED(stream->GetCurrentPadding(&padding)) || padding < kPeriodFrames ||
          !counter.WaitForSleepers(1, 0))
        return false;
      const uint64_t given = static_cast<uint64_t>(filled) * 960;
      return given >= 48000u * kSeconds || given >= Recording(L"{fastclock}").frames + padding + 4800;
    };
    DWORD waited = 0;
    for (; waited < kGenerousMs && !ready(); ++waited) Sleep(1);
    if (waited == kGenerousMs) return false;
    counter.Advance(kStep);
    return true;
  };
  for (int i = 0; i < 400 && Recording(L"{fastclock}").frames < 9600; ++i) ASSERT_TRUE(step()) << "step " << i;
  ASSERT_GE(Recording(L"{fastclock}").frames, 9600u);
  CComPtr<IAudioClock> device = r.renderer->Clock()->DeviceClock();
  ASSERT_TRUE(device);
  UINT64 frequency = 0;
  ASSERT_EQ(device->GetFrequency(&frequency), S_OK);
  struct Fit {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    void Add(double x, double y) { sx += x, sy += y, sxx += x * x, sxy += x * y, ++n; }
    double Slope() const { return (n * sxy - sx * sy) / (n * sxx - sx * sx); }
  };
  const int64_t t0 = counter.Now();
  Fit renderer, steps;
  UINT64 lastPosition = 0;
  UINT64 firstPosition = 0;
  while (counter.Now() - t0 < 15000000) {
    ASSERT_TRUE(step());
    const double at = static_cast<double>(counter.Now() - t0) / 1e7;
    REFERENCE_TIME c = 0;
    ASSERT_TRUE(SUCCEEDED(clock->GetTime(&c)));
    renderer.Add(at, static_cast<double>(c) / 1e7);
    // Each step of the device: its position and the counter's time it was reached.
    UINT64 position = 0, qpc = 0;
    ASSERT_EQ(device->GetPosition(&position, &qpc), S_OK);
    if (!firstPosition) firstPosition = position;
    if (position != lastPosition) {
      steps.Add(static_cast<double>(static_cast<int64_t>(qpc) - t0) / 1e7,
                static_cast<double>(position) / static_cast<double>(frequency));
      lastPosition = position;
    }
  }
  // Still playing, and it played all the while: 1.5 s at 1.01 is 72,720
  // frames, within the period in flight at either end.
  ASSERT_LT(Recording(L"{fastclock}").frames, static_cast<UINT64>(48000 * kSeconds));
  const double played = static_cast<double>(lastPosition - firstPosition) / (frequency / 48000.0);
  EXPECT_NEAR(played, 72720, 2 * kPeriodFrames);
  ASSERT_GE(steps.n, 60);
  EXPECT_NEAR(steps.Slope(), 1.01, 0.0002);
  EXPECT_NEAR(renderer.Slope(), steps.Slope(), 0.002);
}

// The threads of this process with the kernel name `name`.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// A renderer whose graph is let go of ends its render thread, its clock's
// thread and its device stream's thread: none of them outlives the graph.
TEST(QmvRendererGraphTest, ARendererLetGoOfEndsItsThreads) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  const char* const names[] = {"QMV audio rende", "Reference clock", "qmv-audio-strm"};
  std::vector<int> before;
  for (const char* name : names) before.push_back(ThreadsNamed(name));
  {
    RendererGraph r;
    const std::vector<float> input = Sine(440, 48000, 2, 9600, 0.5);
    WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
    r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
    CComQIPtr<IReferenceClock> clock = r.filter.p;
    CComQIPtr<IMediaFilter> graphFilter = r.g.graph.p;
    ASSERT_EQ(graphFilter->SetSyncSource(clock), S_OK);
    r.PlayToEnd(L"{speakers}");
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_GT(ThreadsNamed(names[i]), before[i]) << names[i];
  }
  // Joined as the renderer goes; the kernel lets go of a joined thread's
  // entry a moment later.
  for (size_t i = 0; i < std::size(names); ++i) {
    DWORD waited = 0;
    for (; waited < kGenerousMs && ThreadsNamed(names[i]) != before[i]; ++waited) Sleep(1);
    EXPECT_EQ(ThreadsNamed(names[i]), before[i]) << names[i];
  }
}

TEST(QmvRendererGraphTest, FullBalanceSilencesTheOtherSide) {
  UseAudioEndpoints(kEndpoints);
  UseFreshProfile();
  RendererGraph r;
  CComQIPtr<IBasicAudio> audio = r.filter.p;
  ASSERT_EQ(audio->put_Balance(10000), S_OK);
  ASSERT_EQ(audio->put_Volume(-100), S_OK);  // a later volume does not bring the left side back
  const std::vector<float> input = Sine(440, 48000, 2, 9600, 0.5);
  WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  r.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  r.PlayToEnd(L"{speakers}");
  const std::vector<float> played = AsFloats(Recording(L"{speakers}").data);
  double left = 0, right = 0;
  for (size_t f = 0; f < played.size() / 2; ++f) {
    left = std::max(left, std::fabs(static_cast<double>(played[2 * f])));
    right = std::max(right, std::fabs(static_cast<double>(played[2 * f + 1])));
  }
  EXPECT_EQ(left, 0.0);
  EXPECT_NEAR(right, 0.5 * std::pow(10.0, -100 / 2000.0), 0.01);
}

// An audio clock a day and more into a high-resolution stream.
class FakeAudioClock final : public audio::ComObject<IAudioClock> {
 public:
  STDMETHODIMP GetFrequency(UINT64* f) override {
    *f = 192000 * 8 * 4;  // bytes per second of 192 kHz, 8 channels, 32 bits
    return S_OK;
  }
  STDMETHODIMP GetPosition(UINT64* p, UINT64* qpc) override {
    *p = position;
    if (qpc) *qpc = static_cast<UINT64>(GetPerformanceTime100ns());
    return S_OK;
  }
  STDMETHODIMP GetCharacteristics(DWORD*) override { return E_NOTIMPL; }
  UINT64 position = 0;
};

TEST(QmvRendererClockTest, DeviceTimeStaysRightAfterADayAtHighRates) {
  HRESULT hr = S_OK;
  CAudioSyncClock* clock = new CAudioSyncClock(nullptr, &hr);
  clock->NonDelegatingAddRef();
  CComPtr<FakeAudioClock> device;
  device.Attach(new FakeAudioClock);
  clock->Attach(device, 0);
  const UINT64 perSecond = 192000ull * 8 * 4;
  device->position = perSecond * 86400 * 2;  // two days
  const REFERENCE_TIME at = clock->GetPrivateTime();
  // The device's two days, and the moment between the reading and now.
  EXPECT_GE(at, 86400LL * 2 * 10000000);
  EXPECT_LT(at - 86400LL * 2 * 10000000, 10000000);
  clock->Detach();
  clock->NonDelegatingRelease();
}

}  // namespace
