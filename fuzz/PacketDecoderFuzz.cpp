// The matrix sources' packet decoders: a configuration block (FLAC's 34-byte
// STREAMINFO, or with QMV_FUZZ_ALAC the 36-byte ALAC magic cookie), then
// packets, each led by its length in two bytes (big-endian).
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/codecs/IngressDecoder.h"

#ifdef QMV_FUZZ_ALAC
using Decoder = quormatrix::AlacPacketDecoder;
constexpr std::size_t kConfigBytes = 36;
#else
using Decoder = quormatrix::FlacPacketDecoder;
constexpr std::size_t kConfigBytes = 34;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kConfigBytes) return 0;
  Decoder decoder;
  quormatrix::IngressStreamInfo info;
  std::string error;
  if (!decoder.Open(data, kConfigBytes, info, error)) return 0;
  std::size_t at = kConfigBytes;
  std::vector<std::uint8_t> out;
  while (at + 2 <= size) {
    std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    // An exact copy of the packet, so that a read past it is caught.
    std::vector<std::uint8_t> packet(data + at, data + at + length);
    packet.shrink_to_fit();
    std::uint32_t samples = 0;
    out.clear();
    decoder.DecodePacket(packet.data(), packet.size(), out, samples, error);
    at += length;
  }
  return 0;
}
