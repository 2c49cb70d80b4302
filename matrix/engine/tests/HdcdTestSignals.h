// HDCD control codes written into the least significant bits of 16-bit
// stereo test signals.
#pragma once

#include <cstdint>
#include <vector>

namespace quormatrix {

// Writes HDCD packets into the least significant bits of one channel. The
// detector sees w = window ^ (window >> 5) ^ (window >> 23); choosing each new
// bit as the wanted w bit XOR the bits 5 and 23 places back makes w follow any
// bit string we like.
class LsbWriter {
 public:
  std::uint32_t Next(std::uint32_t wanted) {
    const std::uint32_t bit =
        (wanted ^ static_cast<std::uint32_t>(m_history >> 4) ^ static_cast<std::uint32_t>(m_history >> 22)) & 1u;
    m_history = (m_history << 1) | bit;
    return bit;
  }
  void Bits(std::uint64_t value, int count, std::vector<std::uint32_t>& out) {
    // Bits beyond the value's 64 are zeros (idle runs are longer than that).
    for (int i = count - 1; i >= 0; --i) out.push_back(Next(i < 64 ? static_cast<std::uint32_t>(value >> i) & 1u : 0u));
  }
  void Idle(int count, std::vector<std::uint32_t>& out) { Bits(0, count, out); }
  // Type A carries 8 bits after its sync: bits 3, 6 and 7 must be clear.
  void PacketA(std::uint8_t low, std::vector<std::uint32_t>& out) { Bits((0x7E0FA005ull << 8) | low, 40, out); }
  // Type B carries the control byte and its complement after its sync.
  void PacketB(std::uint8_t control, std::vector<std::uint32_t>& out, bool corrupt = false) {
    const std::uint8_t check = static_cast<std::uint8_t>(~control ^ (corrupt ? 1 : 0));
    Bits((0x7E0FA006ull << 16) | (static_cast<std::uint64_t>(control) << 8) | check, 48, out);
  }

 private:
  std::uint64_t m_history = 0;
};

// Stereo 16-bit frames: `audio` with its LSBs replaced by the two bit streams
// (past the end of the streams the audio is left as it is).
inline std::vector<std::int32_t> WithLsbs(const std::vector<std::int32_t>& audio,
                                          const std::vector<std::uint32_t>& left,
                                          const std::vector<std::uint32_t>& right) {
  std::vector<std::int32_t> v(audio);
  for (std::size_t f = 0; f < v.size() / 2; ++f) {
    if (f < left.size()) v[2 * f] = (v[2 * f] & ~1) | static_cast<std::int32_t>(left[f]);
    if (f < right.size()) v[2 * f + 1] = (v[2 * f + 1] & ~1) | static_cast<std::int32_t>(right[f]);
  }
  return v;
}

}  // namespace quormatrix
