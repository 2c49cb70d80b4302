// Float input of the lossy renderer: 32-bit IEEE floats to left-justified
// 32-bit integers of a chosen precision, exact when the block holds nothing
// finer than that precision, else with triangular dither from a small
// deterministic generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quor {

// The generator's state when a renderer is created; it runs on across streams.
inline constexpr uint32_t kDitherSeed = 0x7B392815;

// Converts `count` samples at `precision` bits (16 to 32; anything else throws
// std::invalid_argument "invalid output precision") into `out`, resized to
// `count`. NaN and infinities become 0.
void ConvertFloatSamples(uint32_t& ditherState, const float* samples, size_t count, int precision,
                         std::vector<int32_t>& out);

}  // namespace quor
