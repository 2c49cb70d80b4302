// Apple Lossless frame decoder. Every read of the bit stream is bounded by the
// packet's end: a packet that would make the decoder read past it fails instead
// of touching memory beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quormatrix {

// The 24-byte ALAC specific configuration, as stored big-endian in the magic cookie.
struct AlacSpecificConfig {
  std::uint32_t frameLength = 0;
  std::uint8_t compatibleVersion = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t pb = 0;  // rice history mult
  std::uint8_t mb = 0;  // rice initial history
  std::uint8_t kb = 0;  // rice parameter limit
  std::uint8_t numChannels = 0;
  std::uint16_t maxRun = 0;
  std::uint32_t maxFrameBytes = 0;
  std::uint32_t avgBitRate = 0;
  std::uint32_t sampleRate = 0;
};

// Reads the configuration, skipping an optional "frma" atom header and then an
// optional "alac" atom header. False when fewer than 24 bytes remain.
bool ParseAlacSpecificConfig(const std::uint8_t* bytes, std::size_t size, AlacSpecificConfig& config);

// Most-significant-bit-first reader over one packet. Reading, skipping or
// aligning beyond the end sets the overrun flag, leaves the position at the end
// and yields 0.
class AlacBitReader {
 public:
  AlacBitReader(const std::uint8_t* data, std::size_t size)
      : m_data(data), m_size(size), m_totalBits(static_cast<std::uint64_t>(size) * 8) {}

  std::uint32_t Read(unsigned bits);  // 0..32 bits
  // The next 64 bits (at least 57 of them real), zeros past the end; never sets overrun.
  std::uint64_t Peek64() const;
  void Skip(std::uint64_t bits);
  void ByteAlign();

  bool Overrun() const { return m_overrun; }
  bool AtEnd() const { return m_position >= m_totalBits; }
  std::uint64_t BitPosition() const { return m_position; }
  void SetBitPosition(std::uint64_t position) { m_position = position; }
  std::size_t ByteSize() const { return m_size; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::uint64_t m_totalBits;
  std::uint64_t m_position = 0;
  bool m_overrun = false;
};

class AlacDecoder {
 public:
  static constexpr int kOk = 0;
  static constexpr int kParamError = -50;
  static constexpr int kMemFullError = -108;

  // Reads the cookie and allocates the work buffers. -50 for a short cookie or a
  // compatible version other than 0, -108 when memory is exhausted.
  int Init(const std::uint8_t* cookie, std::size_t size);

  // Decodes one frame into interleaved little-endian samples (2 bytes for 16-bit,
  // 3 for 20- and 24-bit, 4 for 32-bit) of `outputChannels` channels.
  int Decode(AlacBitReader& reader, std::uint8_t* output, std::uint32_t frameLength, std::uint32_t outputChannels,
             std::uint32_t* outSamples);

  const AlacSpecificConfig& Config() const { return m_config; }

 private:
  struct ChannelParams {
    unsigned mode = 0;
    unsigned denShift = 0;
    unsigned pbFactor = 0;
    unsigned numCoefs = 0;
    std::int16_t coefs[32] = {};
  };

  int ReadChannelParams(AlacBitReader& reader, std::uint32_t numSamples, ChannelParams& params);
  int DecodeChannel(AlacBitReader& reader, const ChannelParams& params, std::uint32_t numSamples, unsigned chanBits,
                    std::int32_t* out);
  int DecodeMono(AlacBitReader& reader, std::uint8_t* output, std::uint32_t& numSamples, std::uint32_t channelIndex,
                 std::uint32_t outputChannels);
  int DecodePair(AlacBitReader& reader, std::uint8_t* output, std::uint32_t& numSamples, std::uint32_t channelIndex,
                 std::uint32_t outputChannels);
  int ReadElementHeader(AlacBitReader& reader, std::uint32_t& numSamples, unsigned& shift, bool& escape);
  unsigned BytesPerSample() const;

  AlacSpecificConfig m_config;
  std::uint32_t m_activeElements = 0;  // instance tags seen
  std::vector<std::int32_t> m_mixU;
  std::vector<std::int32_t> m_mixV;
  std::vector<std::int32_t> m_predictor;
  std::vector<std::uint16_t> m_shift;  // shifted-out low bits, two per sample for a pair
};

}  // namespace quormatrix
