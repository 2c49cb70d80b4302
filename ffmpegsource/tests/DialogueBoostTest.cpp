// The dialogue boost's invariants, exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ffmpegsource/DialogueBoost.h"

namespace {

using qmv::zureda::DialogueBoost;

TEST(DialogueBoostTest, OffIsThePlainConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in = {1.0f, -1.0f, 0.5f, nan, 2.0f, -3.0f, inf, 0.25f};
  std::vector<int16_t> out(in.size());
  DialogueBoost boost;
  boost.Process(in.data(), out.data(), 4, 48000, false);
  EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 16384, 0, 32767, -32768, 0, 8192}));
}

TEST(DialogueBoostTest, SilenceStaysSilentWithTheBoostOn) {
  std::vector<float> in(2 * 48000, 0.0f);
  std::vector<int16_t> out(in.size(), 1);
  DialogueBoost boost;
  boost.Process(in.data(), out.data(), 48000, 48000, true);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(boost.mix, 1.0f);
}

// The mix ramps from 0 to 1 in rate/100 samples when switched on, and back.
TEST(DialogueBoostTest, TheMixRampsOverTenMilliseconds) {
  std::vector<float> in(2 * 1000, 0.1f);
  std::vector<int16_t> out(in.size());
  DialogueBoost boost;
  boost.Process(in.data(), out.data(), 479, 48000, true);
  EXPECT_LT(boost.mix, 1.0f);
  boost.Process(in.data(), out.data(), 1, 48000, true);
  EXPECT_FLOAT_EQ(boost.mix, 1.0f);
  boost.Process(in.data(), out.data(), 480, 48000, false);
  EXPECT_NEAR(boost.mix, 0.0f, 1e-5f);
}

// One detector block is 10 ms: 80 samples at 8000 Hz, 441 at 44100 Hz, 480 at
// 48000 Hz.
TEST(DialogueBoostTest, DetectorBlocksAreTenMilliseconds) {
  for (int rate : {8000, 44100, 48000}) {
    SCOPED_TRACE(rate);
    DialogueBoost boost;
    int block = rate / 100;
    for (int i = 0; i < block - 1; ++i) boost.DetectSpeech(0.1f, 0.05f, 0.0f, rate);
    EXPECT_EQ(boost.blocks, 0);
    boost.DetectSpeech(0.1f, 0.05f, 0.0f, rate);
    EXPECT_EQ(boost.blocks, 1);
    EXPECT_EQ(boost.samplesInBlock, 0);
  }
}

// Speech-like input (a modulated mid signal rich above 180 Hz, crossing zero
// often enough but not like noise) raises the score only from the fifth
// block on, and then lifts the output above the input.
TEST(DialogueBoostTest, SpeechRaisesTheScoreFromTheFifthBlock) {
  const int rate = 48000;
  DialogueBoost boost;
  std::vector<float> in(2 * rate);
  for (int i = 0; i < rate; ++i) {
    float t = static_cast<float>(i) / rate;
    float envelope = 0.5f + 0.5f * std::sin(2 * 3.14159265f * 4 * t);  // syllables
    float x = 0.1f * envelope * std::sin(2 * 3.14159265f * 700 * t);
    in[2 * i] = in[2 * i + 1] = x;
  }
  std::vector<int16_t> out(in.size());
  boost.Process(in.data(), out.data(), 5 * 480 - 1, rate, true);
  EXPECT_EQ(boost.speechScore, 0.0f);
  boost.Process(in.data() + 2 * (5 * 480 - 1), out.data(), rate - (5 * 480 - 1), rate, true);
  EXPECT_GT(boost.speechScore, 0.1f);
}

}  // namespace
