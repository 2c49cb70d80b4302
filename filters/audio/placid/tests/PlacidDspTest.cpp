// The PlacidAR DSP stages: the channel matrix's cases, the rate, tempo and
// crossfeed stages bit for bit against libsoxr, SoundTouch and libbs2b
// called directly with the same chunks, and the limiter, dither, volume and
// balance rules.
#include <SoundTouch.h>
#include <bs2b/bs2b.h>
#include <gtest/gtest.h>
#include <soxr.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "filters/audio/placid/Dsp.h"
#include "filters/audio/placid/Settings.h"

using namespace PlacidAudioRenderer;

namespace {

// The sample count must be a multiple of the channel count: the frame count is rounded down, while
// the copy takes every float given. Two floats on 2 channels make one frame.
SampleChunk FloatChunk(const std::vector<float>& samples, uint32_t channels, uint32_t rate) {
  SampleChunk chunk(SampleFormat::Float, channels, samples.size() / channels, rate);
  std::memcpy(chunk.Data(), samples.data(), samples.size() * 4);
  return chunk;
}

// Only for chunks in Float format, since it copies 4 bytes per sample. A stage may hand back an
// empty chunk while it still gathers input; that gives an empty vector and no copy.
std::vector<float> Floats(const SampleChunk& chunk) {
  std::vector<float> out(chunk.Frames() * chunk.Channels());
  if (!out.empty()) std::memcpy(out.data(), chunk.Data(), out.size() * 4);
  return out;
}

// A stereo signal with different tones on the two sides.
std::vector<float> Stereo(int frames, int rate) {
  // Interleaved, left first. Tone, level and phase all differ between the sides, so swapped or
  // mixed channels would show. The right side starts at 0.3 * sin(1), about 0.25, not at zero.
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  for (int f = 0; f < frames; ++f) {
    out[2 * f] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * f / rate));
    out[2 * f + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1250 * f / rate + 1));
  }
  return out;
}

// One pair of speaker layouts with the matrix expected for it. Rows are output channels and
// columns input channels, both counted in the order of the bits set in their masks.
struct MatrixCase {
  const char* what;
  uint32_t inChannels, inMask, outChannels, outMask;
  std::vector<std::tuple<int, int, float>> coefficients;  // (row, column, value); the rest 0
};

TEST(PlacidDspTest, TheMatrixFoldsSpeakersAsTheRulesSay) {
  constexpr float k3 = 0.70710677f;
  // In 0x3F, column 3 is the LFE channel; stereo gets nothing from it. In the two 7.1 cases a
  // moved speaker is split over two outputs with its power kept: 0.4844² + 0.8749² and 0.9239² +
  // 0.3827² both come to 1.
  const MatrixCase cases[] = {
      {"5.1 to stereo", 6, 0x3F, 2, 0x3, {{0, 0, 1}, {0, 2, k3}, {0, 4, k3}, {1, 1, 1}, {1, 2, k3}, {1, 5, k3}}},
      {"7.1 to 5.1 with back speakers",
       8,
       0x63F,
       6,
       0x3F,
       {{0, 0, 1},
        {1, 1, 1},
        {2, 2, 1},
        {3, 3, 1},
        {4, 4, 1},
        {5, 5, 1},
        {0, 6, 0.48435095f},
        {4, 6, 0.8748738f},
        {1, 7, 0.48435095f},
        {5, 7, 0.8748738f}}},
      {"7.1 to 5.1 with side speakers",
       8,
       0x63F,
       6,
       0x60F,
       {{0, 0, 1},
        {1, 1, 1},
        {2, 2, 1},
        {3, 3, 1},
        {4, 6, 1},
        {5, 7, 1},
        {4, 4, 0.9238795f},
        {5, 4, 0.38268343f},
        {5, 5, 0.9238795f},
        {4, 5, 0.38268343f}}},
      {"mono to stereo", 1, 0x4, 2, 0x3, {{0, 0, k3}, {1, 0, k3}}},
  };
  for (const MatrixCase& c : cases) {
    DspMatrix matrix;
    matrix.SetFormats(c.inChannels, c.inMask, c.outChannels, c.outMask);
    EXPECT_TRUE(matrix.Active()) << c.what;
    // The comparison covers the full 18 by 18 matrix, not just the channels in use, so a stray
    // coefficient left outside the layout fails too.
    float expected[18][18] = {};
    for (const auto& [row, column, value] : c.coefficients) expected[row][column] = value;
    for (uint32_t r = 0; r < 18; ++r)
      for (uint32_t j = 0; j < 18; ++j)
        EXPECT_FLOAT_EQ(matrix.Coefficient(r, j), expected[r][j]) << c.what << " row " << r << " column " << j;
  }

  // 5.1 into stereo, frame by frame.
  DspMatrix down;
  down.SetFormats(6, 0x3F, 2, 0x3);
  // The fourth value, 0.9 on the LFE channel, must leave no trace: the left side comes to 0.1 +
  // 0.283 + 0.035 = 0.418, the right to 0.2 + 0.283 - 0.212 = 0.271.
  SampleChunk chunk = FloatChunk({0.1f, 0.2f, 0.4f, 0.9f, 0.05f, -0.3f}, 6, 48000);
  down.Process(chunk);
  ASSERT_EQ(chunk.Channels(), 2u);
  const auto out = Floats(chunk);
  EXPECT_FLOAT_EQ(out[0], 0.1f + 0.4f * k3 + 0.05f * k3);
  EXPECT_FLOAT_EQ(out[1], 0.2f + 0.4f * k3 - 0.3f * k3);

  // The same layout leaves the stage inactive and the chunk as it is.
  DspMatrix same;
  same.SetFormats(2, 0x3, 2, 0x3);
  EXPECT_FALSE(same.Active());
  SampleChunk pcm(SampleFormat::Pcm16, 2, 4, 48000);
  // Comparing the buffer's address, not its samples, also catches a stage that rebuilds the chunk
  // with equal contents.
  const BYTE* before = pcm.Data();
  same.Process(pcm);
  EXPECT_EQ(pcm.Format(), SampleFormat::Pcm16);
  EXPECT_EQ(pcm.Data(), before);
}

TEST(PlacidDspTest, FixedRateIsLibsoxrWithTheSameChunks) {
  const std::vector<float> input = Stereo(44100, 44100);
  DspRate stage;
  stage.Initialize(44100, 48000, 2, false);
  // The comparison below rests on this mode: the oracle is a soxr converter with one fixed ratio.
  ASSERT_EQ(stage.Mode(), 1);
  EXPECT_TRUE(stage.Active());

  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  soxr_t oracle = soxr_create(44100, 48000, 2, &error, &io, &quality, nullptr);
  ASSERT_TRUE(oracle && !error);

  std::vector<float> ours, theirs;
  // Room for 96000 stereo frames, while 441 frames of input yield about 480. The oracle therefore
  // has space for whatever a chunk produces.
  std::vector<float> buffer(2 * 48000 * 2);
  for (size_t at = 0; at < input.size() / 2; at += 441) {
    const size_t n = std::min<size_t>(441, input.size() / 2 - at);
    std::vector<float> part(input.begin() + static_cast<long>(2 * at), input.begin() + static_cast<long>(2 * (at + n)));
    SampleChunk chunk = FloatChunk(part, 2, 44100);
    stage.Process(chunk);
    const auto got = Floats(chunk);
    ours.insert(ours.end(), got.begin(), got.end());
    size_t used = 0, produced = 0;
    // soxr counts frames per channel, not floats, hence the halved buffer size here and the
    // doubled count when the result is appended.
    soxr_process(oracle, part.data(), n, &used, buffer.data(), buffer.size() / 2, &produced);
    theirs.insert(theirs.end(), buffer.begin(), buffer.begin() + static_cast<long>(2 * produced));
  }
  SampleChunk tail;
  stage.Finish(tail);
  const auto rest = Floats(tail);
  ours.insert(ours.end(), rest.begin(), rest.end());
  // A null input tells soxr that the stream has ended. It then hands out what its filter still
  // holds; a call that fills less than the 48000 frames asked for was the last.
  for (;;) {
    size_t produced = 0;
    soxr_process(oracle, nullptr, 0, nullptr, buffer.data(), 48000, &produced);
    theirs.insert(theirs.end(), buffer.begin(), buffer.begin() + static_cast<long>(2 * produced));
    if (produced < 48000) break;
  }
  soxr_delete(oracle);
  // The lengths must agree before the memcmp, which reads as many bytes from both vectors. 44100
  // frames at 48000/44100 make 48000, give or take the rounding at the ends.
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * 4), 0);
  EXPECT_NEAR(static_cast<double>(ours.size()) / 2, 48000, 2);
}

TEST(PlacidDspTest, TempoIsSoundTouchWithTheSameChunks) {
  const std::vector<float> input = Stereo(48000, 48000);
  DspTempo stage;
  // A float holds 1.25 exactly, so the oracle gets the same tempo from 1.25f and the outputs can
  // be compared bit for bit.
  stage.Initialize(48000, 2, 1.25);
  ASSERT_TRUE(stage.Active());
  soundtouch::SoundTouch oracle;
  oracle.setSampleRate(48000);
  oracle.setChannels(2);
  oracle.setTempo(1.25f);

  std::vector<float> ours, theirs;
  for (size_t at = 0; at < input.size() / 2; at += 960) {
    std::vector<float> part(input.begin() + static_cast<long>(2 * at),
                            input.begin() + static_cast<long>(2 * std::min(at + 960, input.size() / 2)));
    SampleChunk chunk = FloatChunk(part, 2, 48000);
    stage.Process(chunk);
    const auto got = Floats(chunk);
    ours.insert(ours.end(), got.begin(), got.end());
    oracle.putSamples(part.data(), static_cast<uint>(part.size() / 2));
    // SoundTouch gathers input before it gives any output, so the first chunks may yield nothing.
    // What is ready is drained after each put.
    std::vector<float> out(static_cast<size_t>(oracle.numSamples()) * 2);
    const uint n = out.empty() ? 0 : oracle.receiveSamples(out.data(), oracle.numSamples());
    theirs.insert(theirs.end(), out.begin(), out.begin() + 2 * n);
  }
  SampleChunk tail;
  stage.Finish(tail);
  const auto rest = Floats(tail);
  ours.insert(ours.end(), rest.begin(), rest.end());
  // The flush pushes out what SoundTouch still holds, the counterpart of the stage's Finish.
  // Without it the oracle would end short.
  oracle.flush();
  std::vector<float> out(static_cast<size_t>(oracle.numSamples()) * 2);
  const uint n = out.empty() ? 0 : oracle.receiveSamples(out.data(), oracle.numSamples());
  theirs.insert(theirs.end(), out.begin(), out.begin() + 2 * n);
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * 4), 0);
  // A second at 1.25 lasts 0.8 s.
  EXPECT_NEAR(static_cast<double>(ours.size()) / 2, 38400, 1200);

  // 1.0 exactly does nothing; 1.1, which no float holds, uses the floats on
  // both sides of it.
  DspTempo unity;
  unity.Initialize(48000, 2, 1.0);
  EXPECT_FALSE(unity.Active());
  DspTempo inexact;
  inexact.Initialize(48000, 2, 1.1);
  EXPECT_TRUE(inexact.Active());
  EXPECT_NE(inexact.Tempo1(), inexact.Tempo2());
  EXPECT_LE(std::min(inexact.Tempo1(), inexact.Tempo2()), 1.1);
  EXPECT_GE(std::max(inexact.Tempo1(), inexact.Tempo2()), 1.1);
  // One step of nextafter from the first tempo lands on the second only if no other float lies
  // between them.
  EXPECT_EQ(std::nextafter(inexact.Tempo1(), inexact.Tempo2()), inexact.Tempo2());  // neighbours
}

// Settings with a 650 Hz cut and a feed of 45, which libbs2b reads as 4.5 dB. The oracle has to be
// given the same two numbers.
CComPtr<ISettings> CrossfeedSettings(BOOL enabled) {
  CComPtr<IUnknown> unknown;
  NewSettings(&unknown);
  CComQIPtr<ISettings> settings = unknown.p;
  settings->SetCrossfeedEnabled(enabled);
  settings->SetCrossfeedSettings(650, 45);
  return CComPtr<ISettings>(settings.p);
}

TEST(PlacidDspTest, CrossfeedIsLibbs2bWithTheSameChunks) {
  auto settings = CrossfeedSettings(TRUE);
  const std::vector<float> input = Stereo(9600, 48000);
  DspCrossfeed stage;
  stage.Initialize(settings, 48000, 2, 0x3);
  ASSERT_TRUE(stage.Active());
  t_bs2bdp oracle = bs2b_open();
  bs2b_set_srate(oracle, 48000);
  bs2b_set_level_fcut(oracle, 650);
  bs2b_set_level_feed(oracle, 45);
  // libbs2b works in place, so the oracle starts from a copy of the input and overwrites it chunk
  // by chunk.
  std::vector<float> ours, theirs = input;
  // The 9600 frames divide evenly into 20 chunks of 480. There is no guard for a shorter last
  // chunk, so the length must stay a multiple of 480.
  for (size_t at = 0; at < input.size() / 2; at += 480) {
    std::vector<float> part(input.begin() + static_cast<long>(2 * at),
                            input.begin() + static_cast<long>(2 * (at + 480)));
    SampleChunk chunk = FloatChunk(part, 2, 48000);
    stage.Process(chunk);
    const auto got = Floats(chunk);
    ours.insert(ours.end(), got.begin(), got.end());
    bs2b_cross_feed_f(oracle, theirs.data() + 2 * at, 480);
  }
  bs2b_close(oracle);
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * 4), 0);
  // Guards against an empty success: two outputs that merely passed the input on would also be
  // equal.
  EXPECT_NE(std::memcmp(ours.data(), input.data(), ours.size() * 4), 0);

  // Not for 5.1, not at 1 kHz, and off once the settings say so.
  DspCrossfeed surround, slow;
  surround.Initialize(settings, 48000, 6, 0x3F);
  slow.Initialize(settings, 1000, 2, 0x3);
  EXPECT_FALSE(surround.Active());
  EXPECT_FALSE(slow.Active());
  // The stage is not initialized again. It has to notice the change while processing the next
  // chunk, so Active is asked only after Process.
  settings->SetCrossfeedEnabled(FALSE);
  SampleChunk chunk = FloatChunk({0.5f, 0.0f}, 2, 48000);
  stage.Process(chunk);
  EXPECT_FALSE(stage.Active());
  EXPECT_EQ(Floats(chunk), (std::vector<float>{0.5f, 0.0f}));
}

TEST(PlacidDspTest, TheLimiterHoldsExclusivePeaksBelowFullScale) {
  DspLimiter shared;
  shared.Initialize(false, 48000, 2);
  SampleChunk loud = FloatChunk({1.2f, -0.3f}, 2, 48000);
  shared.Process(loud);
  EXPECT_FALSE(shared.Active());
  EXPECT_EQ(Floats(loud)[0], 1.2f);

  DspLimiter limiter;
  limiter.Initialize(true, 48000, 2);
  SampleChunk first = FloatChunk({1.2f, -0.3f, 0.01f, 0.0f}, 2, 48000);
  limiter.Process(first);
  EXPECT_TRUE(limiter.Active());
  // The peak is not simply the largest sample: 1.2 gives 1.4, while the 1.6 of the next chunk is
  // reported as it is.
  EXPECT_FLOAT_EQ(limiter.Peak(), 1.4f);
  const auto limited = Floats(first);
  EXPECT_LT(limited[0], 1.0f);
  // Plain scaling by the peak would give 1.2 / 1.4 = 0.857 and fail here. Loud samples are bent to
  // just under full scale, and quiet ones keep their exact value.
  EXPECT_GT(limited[0], 0.9f);
  EXPECT_EQ(limited[2], 0.01f);  // below the threshold: untouched
  SampleChunk second = FloatChunk({-1.6f, 0.0f}, 2, 48000);
  limiter.Process(second);
  EXPECT_FLOAT_EQ(limiter.Peak(), 1.6f);
  EXPECT_GT(Floats(second)[0], -1.0f);
  // A chunk of integers turns it off and passes untouched.
  SampleChunk pcm(SampleFormat::Pcm16, 2, 1, 48000);
  limiter.Process(pcm);
  EXPECT_FALSE(limiter.Active());
}

TEST(PlacidDspTest, DitherOnlyWhenMoreThanSixteenBitsMeetASixteenBitDevice) {
  DspDither dither;
  dither.Initialize(true);
  std::vector<int16_t> pcm = {100, -200, 300, -400};
  SampleChunk sixteen(SampleFormat::Pcm16, 2, 2, 48000);
  std::memcpy(sixteen.Data(), pcm.data(), 8);
  dither.Process(sixteen);
  EXPECT_FALSE(dither.Active());
  EXPECT_EQ(sixteen.Format(), SampleFormat::Pcm16);
  EXPECT_EQ(std::memcmp(sixteen.Data(), pcm.data(), 8), 0);

  std::vector<float> input(2000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(0.25 * std::sin(i * 0.01));
  SampleChunk floats = FloatChunk(input, 2, 48000);
  dither.Process(floats);
  EXPECT_TRUE(dither.Active());
  ASSERT_EQ(floats.Format(), SampleFormat::Pcm16);
  int differing = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    int16_t value;
    std::memcpy(&value, floats.Data() + 2 * i, 2);
    // Full scale is 32766, which leaves one step for the noise: 32766 plus less than 1 still
    // rounds to at most 32767.
    const double exact = input[i] * 32766.0;
    // Noise of less than 1 plus at most 0.5 from rounding gives the bound of 1.5.
    EXPECT_LE(std::fabs(value - exact), 1.5) << i;  // the noise is within (-1, 1)
    // Counts the samples that differ from plain rounding. Without noise there would be next to
    // none.
    differing += value != static_cast<int16_t>(std::lround(exact));
  }
  EXPECT_GT(differing, 100);  // noise was added

  // Beyond the 18 channels that have noise states, the samples are converted
  // without dither, and nothing is written past the states.
  std::vector<float> wide(20 * 50);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<float>(0.5 * std::sin(i * 0.03));
  SampleChunk dithered = FloatChunk(wide, 20, 48000);
  // A twin of the chunk, converted directly, shows what the samples look like without noise.
  SampleChunk plain = FloatChunk(wide, 20, 48000);
  dither.Process(dithered);
  plain.ToPcm16();
  ASSERT_EQ(dithered.Format(), SampleFormat::Pcm16);
  ASSERT_EQ(dithered.Size(), plain.Size());
  EXPECT_EQ(std::memcmp(dithered.Data(), plain.Data(), static_cast<size_t>(plain.Size())), 0);
}

TEST(PlacidDspTest, VolumeAndBalanceApplyTheirFactors) {
  // The stages keep the addresses of these atomics and read them while they work, so later changes
  // need no call. A negative balance lowers the right side: -1e-5 leaves the left alone and
  // multiplies the right by 1e-5.
  std::atomic<float> volume{0.5f}, balance{-1e-5f};
  DspVolume volumeStage(&volume);
  DspBalance balanceStage(&balance);
  SampleChunk stereo = FloatChunk({0.8f, 0.8f}, 2, 48000);
  volumeStage.Process(stereo);
  balanceStage.Process(stereo);
  const auto out = Floats(stereo);
  EXPECT_FLOAT_EQ(out[0], 0.4f);
  EXPECT_FLOAT_EQ(out[1], 0.4f * 1e-5f);
  // Six channels: the balance stage does nothing.
  std::vector<float> six(6, 0.5f);
  SampleChunk surround = FloatChunk(six, 6, 48000);
  balanceStage.Process(surround);
  EXPECT_EQ(Floats(surround), six);
  volume = 1.0f;
  // No chunk is processed after the change, so Active itself must look at the current volume; a
  // factor of 1 leaves nothing to do.
  EXPECT_FALSE(volumeStage.Active());
}

}  // namespace
