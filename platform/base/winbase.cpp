/*
 * Scales an integer by a fraction, working on unsigned 64-bit magnitudes and putting the sign back
 * last, so that one rounding step serves both signs.
 */
#include "platform/base/winbase.h"

#include <cstdint>
#include <limits>

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(nNumber) * nNumerator;
  const bool negative = (product < 0) != (nDenominator < 0);
  const std::uint64_t magnitude = product < 0 ? 0 - static_cast<std::uint64_t>(product) : product;
  const std::uint64_t divisor = nDenominator < 0
                                    ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(nDenominator))
                                    : static_cast<std::uint64_t>(nDenominator);
  // 5 / 2 becomes (5 + 1) / 2 = 3, and -5 / 2 takes the same path to -3.
  const std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (negative) {
    // The negative side reaches one further than the positive, to -2147483648.
    if (quotient > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1) return -1;
    return static_cast<int>(-static_cast<std::int64_t>(quotient));
  }
  if (quotient > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
  return static_cast<int>(quotient);
}
