// Moving samples between containers of different widths without changing a
// value: little-endian signed integers, left-justified in their container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quor {

// Appends the samples of `data`, re-packed from `inBytes` to `deviceBytes`
// per sample (2 to 4 each), to `fifo`: a wider container gains zero low
// bytes, a narrower one drops low bytes that must all be zero. False, with
// nothing appended, for a null pointer, a container outside 2 to 4, a partial
// sample, a narrowing that would lose a bit, or a FIFO that cannot grow.
bool PackSamples(const uint8_t* data, size_t bytes, unsigned inBytes, unsigned deviceBytes, std::vector<uint8_t>& fifo);

// Whether the bits below `validBits` of every sample are zero (false also for
// a container outside 2 to 4 bytes, valid bits of 0 or above the container,
// or a partial sample).
bool PaddingBitsAreZero(const uint8_t* data, size_t bytes, unsigned bytesPerSample, unsigned validBits);

}  // namespace quor
