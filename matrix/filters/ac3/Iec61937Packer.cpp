/*
 * Turns one AC-3 frame into a fixed-size IEC 61937 burst. Pack reads the rate and size codes from
 * the frame's header, asks Ac3FrameWords for the size they imply and refuses a buffer of any other
 * length. An accepted frame goes behind four header words with its byte pairs exchanged, and zeros
 * fill the rest. No state is kept between calls.
 */
#include "matrix/filters/ac3/Iec61937Packer.h"

#include <algorithm>

namespace qmv::matrix {

namespace {

// Frame sizes in words at 48 kHz, one entry per pair of frmsizecod values.
constexpr uint16_t kWords48k[19] = {64,  80,  96,  112, 128, 160, 192,  224,  256, 320,
                                    384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
// At 44.1 kHz the odd code of each pair adds one word.
constexpr uint16_t kWords44k[19] = {69,  87,  104, 121, 139, 174, 208,  243,  278, 348,
                                    417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
// At 32 kHz.
constexpr uint16_t kWords32k[19] = {96,  120, 144, 168, 192,  240,  288,  336,  384, 480,
                                    576, 672, 768, 960, 1152, 1344, 1536, 1728, 1920};

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

bool Refuse(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Two neighbouring size codes share a table entry: at 48 kHz code 36 gives index 18, which is 1280
// words or 2560 bytes. The limit of 37 keeps the index inside the 19 entries.
uint32_t Iec61937Packer::Ac3FrameWords(unsigned fscod, unsigned frmsizecod) {
  if (frmsizecod > 37) return 0;
  unsigned index = frmsizecod / 2;
  switch (fscod) {
    case 0:
      return kWords48k[index];
    case 1:
      return kWords44k[index] + (frmsizecod & 1);
    case 2:
      return kWords32k[index];
    default:
      return 0;
  }
}

bool Iec61937Packer::Pack(const uint8_t* frame, size_t length, Iec61937Burst* burst, std::string* error) {
  if (!frame || length < 7) return Refuse(error, "Truncated AC-3 header");
  if (frame[0] != 0x0B || frame[1] != 0x77) return Refuse(error, "Missing AC-3 syncword");
  unsigned fscod = frame[4] >> 6;
  unsigned frmsizecod = frame[4] & 0x3F;
  unsigned bsid = frame[5] >> 3;
  if (fscod == 3 || frmsizecod > 37 || bsid > 10) return Refuse(error, "Unsupported or invalid classic AC-3 header");
  size_t frameBytes = static_cast<size_t>(Ac3FrameWords(fscod, frmsizecod)) * 2;
  if (length < frameBytes) return Refuse(error, "Truncated AC-3 frame payload");
  if (fscod != 0) return Refuse(error, "First-stage S/PDIF output supports 48 kHz only");
  if (length != frameBytes) return Refuse(error, "Exactly one complete AC-3 frame required");
  if (frameBytes > kIec61937BurstBytes - 8) return Refuse(error, "AC-3 frame exceeds S/PDIF burst capacity");
  if (!burst) return Refuse(error, "No burst buffer");

  // Writing starts only after the last check, which is how a refusal leaves the burst untouched.
  // The zeros stay as padding behind the payload.
  std::fill(burst->begin(), burst->end(), uint8_t{0});
  uint8_t* out = burst->data();
  PutWord(out + 0, kIec61937Pa);
  PutWord(out + 2, kIec61937Pb);
  PutWord(out + 4, kIec61937DataTypeAc3);
  // This word counts payload bits, not bytes: a 2560-byte frame gives 20480.
  PutWord(out + 6, static_cast<uint16_t>(frameBytes * 8));
  // The AC-3 stream is a sequence of big-endian words; the link carries
  // little-endian ones, so every pair of bytes is exchanged.
  for (size_t i = 0; i + 1 < frameBytes; i += 2) {
    out[8 + i] = frame[i + 1];
    out[8 + i + 1] = frame[i];
  }
  return true;
}

}  // namespace qmv::matrix
