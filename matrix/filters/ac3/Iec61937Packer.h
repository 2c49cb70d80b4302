// Wraps one AC-3 frame into one IEC 61937 burst for an S/PDIF or HDMI link:
// 1536 stereo 16-bit frames at 48 kHz, i.e. 6144 bytes, little-endian words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qmv::matrix {

constexpr size_t kIec61937BurstBytes = 6144;
constexpr uint32_t kIec61937BurstFrames = 1536;
constexpr uint16_t kIec61937Pa = 0xF872;
constexpr uint16_t kIec61937Pb = 0x4E1F;
constexpr uint16_t kIec61937DataTypeAc3 = 0x0001;

using Iec61937Burst = std::array<uint8_t, kIec61937BurstBytes>;

class Iec61937Packer {
 public:
  // The size of a classic AC-3 frame in 16-bit words by its header fields;
  // 0 when the fields name no frame size.
  static uint32_t Ac3FrameWords(unsigned fscod, unsigned frmsizecod);

  // Builds the burst of exactly one complete 48 kHz AC-3 frame. On refusal
  // returns false and sets `error` to a short English text; `burst` is then
  // left untouched.
  static bool Pack(const uint8_t* frame, size_t length, Iec61937Burst* burst, std::string* error);
};

}  // namespace qmv::matrix
