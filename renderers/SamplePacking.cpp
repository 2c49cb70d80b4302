/*
 * Re-packs little-endian samples between containers of 2, 3 and 4 bytes by adding or removing
 * low-order bytes, and tests whether the bits under a given precision are clear. The two functions
 * share no state, and each checks its arguments before it reads a sample. The packer scans for
 * lost bits before the FIFO grows, so a refusal leaves it as it was.
 */
#include "renderers/SamplePacking.h"

#include <cstring>

namespace quor {

bool PackSamples(const uint8_t* data, size_t bytes, unsigned inBytes, unsigned deviceBytes,
                 std::vector<uint8_t>& fifo) {
  if (!data || inBytes < 2 || inBytes > 4 || deviceBytes < 2 || deviceBytes > 4 || bytes % inBytes != 0) return false;
  const size_t samples = bytes / inBytes;
  const size_t added = samples * deviceBytes;
  if (added > fifo.max_size() - fifo.size()) return false;
  if (deviceBytes < inBytes) {
    const unsigned dropped = inBytes - deviceBytes;
    for (size_t s = 0; s < samples; ++s) {
      for (unsigned b = 0; b < dropped; ++b) {
        // From 4 bytes to 2, 00 00 34 12 passes and keeps 34 12, while 01 00 34 12 is refused.
        if (data[s * inBytes + b] != 0) return false;
      }
    }
  }
  const size_t start = fifo.size();
  fifo.resize(start + added);
  uint8_t* out = fifo.data() + start;
  if (deviceBytes == inBytes) {
    std::memcpy(out, data, bytes);
  } else if (deviceBytes > inBytes) {
    const unsigned pad = deviceBytes - inBytes;
    for (size_t s = 0; s < samples; ++s, out += deviceBytes) {
      std::memset(out, 0, pad);
      std::memcpy(out + pad, data + s * inBytes, inBytes);
    }
  } else {
    const unsigned dropped = inBytes - deviceBytes;
    for (size_t s = 0; s < samples; ++s, out += deviceBytes)
      std::memcpy(out, data + s * inBytes + dropped, deviceBytes);
  }
  return true;
}

bool PaddingBitsAreZero(const uint8_t* data, size_t bytes, unsigned bytesPerSample, unsigned validBits) {
  if (!data || bytesPerSample < 2 || bytesPerSample > 4 || validBits == 0 || validBits > 8 * bytesPerSample ||
      bytes % bytesPerSample != 0) {
    return false;
  }
  if (validBits == 8 * bytesPerSample || bytes == 0) return true;
  // 24 valid bits in 4 bytes give the mask 0xFF. At least 1 valid bit keeps the shift at 31 or
  // less.
  const uint32_t mask = (1u << (8 * bytesPerSample - validBits)) - 1;
  for (size_t at = 0; at < bytes; at += bytesPerSample) {
    uint32_t word = 0;
    for (unsigned b = 0; b < bytesPerSample; ++b) word |= static_cast<uint32_t>(data[at + b]) << (8 * b);
    if (word & mask) return false;
  }
  return true;
}

}  // namespace quor
