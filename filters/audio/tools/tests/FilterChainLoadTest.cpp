// A program that has the filter chain but does not link libavfilter itself
// (as the player) loads the library only when a chain is first built, and
// the chain then plays at a changed tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "filters/audio/tools/AudioFilterChain.h"
#include "platform/testing/TestEnvironment.h"

namespace {

TEST(FilterChainLoadTest, LibavfilterIsLoadedByTheFirstBuildAndTheChainWorks) {
  CAudioFilterChain chain;
  EXPECT_FALSE(qmv::testing::IsLibraryMapped("/libavfilter.so")) << "loaded before any chain was built";
  ASSERT_EQ(chain.Build(SAMPLE_FMT_FLT, 0x3, 48000, SAMPLE_FMT_FLT, 0x3, 48000, TempoFilters(2.0)), S_OK);
  EXPECT_TRUE(qmv::testing::IsLibraryMapped("/libavfilter.so"));

  // Two seconds of a tone at twice the tempo come out as about one second.
  std::vector<float> tone(2 * 48000 * 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(0.05 * (i / 2)));
  size_t frames = 0;
  std::unique_ptr<AudioPacket> packet;
  auto drain = [&] {
    HRESULT hr;
    while ((hr = chain.PullPacket(&packet)) == S_OK) frames += packet->data.size() / (2 * sizeof(float));
    EXPECT_EQ(hr, E_PENDING);
  };
  for (size_t at = 0; at < tone.size(); at += 2 * 4800) {
    ASSERT_EQ(chain.PushSamples(static_cast<REFERENCE_TIME>(at / 2) * 10000000 / 48000,
                                reinterpret_cast<const BYTE*>(tone.data() + at), 4800 * 2 * sizeof(float)),
              S_OK);
    drain();
  }
  ASSERT_EQ(chain.PushEnd(), S_OK);
  while (chain.PullPacket(&packet) == S_OK) frames += packet->data.size() / (2 * sizeof(float));
  EXPECT_NEAR(static_cast<double>(frames), 48000.0, 2400.0);
}

}  // namespace
