/*
 * Converts a block in two passes: the first finds out whether any sample needs rounding and thus
 * dither, the second scales, rounds, clamps and shifts. The caller keeps the generator's state, so
 * the noise sequence continues from block to block.
 */
#include "renderers/FloatConversion.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quor {
namespace {

// A xorshift step. State 0 would yield 0 for ever, so the seed must be nonzero.
uint32_t Step(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

}  // namespace

void ConvertFloatSamples(uint32_t& ditherState, const float* samples, size_t count, int precision,
                         std::vector<int32_t>& out) {
  if (precision < 16 || precision > 32) throw std::invalid_argument("invalid output precision");
  const double full = std::ldexp(1.0, precision - 1);
  const double lowest = -full, highest = full - 1;
  // Exact until a sample has a fraction at the target precision; infinite and
  // NaN products say nothing about that.
  bool exact = true;
  for (size_t i = 0; i < count; ++i) {
    const double product = full * static_cast<double>(samples[i]);
    if (std::isfinite(product) && product != std::trunc(product)) {
      exact = false;
      break;
    }
  }
  out.resize(count);
  const int shift = 32 - precision;
  for (size_t i = 0; i < count; ++i) {
    const double v = std::isfinite(samples[i]) ? static_cast<double>(samples[i]) : 0.0;
    double dither = 0;
    // Zero samples get no dither, so digital silence stays silent, and they do not advance the
    // generator.
    if (precision != 32 && !exact && v != 0) {
      const uint32_t a = Step(ditherState), b = Step(ditherState);
      // The difference of two uniform values in 0 .. 1 lies between -1 and 1 step of the target
      // precision, with a triangular distribution.
      dither = std::ldexp(static_cast<double>(a), -32) - std::ldexp(static_cast<double>(b), -32);
    }
    double y = std::clamp(full * v + dither, lowest, highest);
    y = std::clamp(std::round(y), lowest, highest);
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(y)) << shift);
  }
}

}  // namespace quor
