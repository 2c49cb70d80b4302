// The FLAC source's reader: the whole native FLAC file in memory, its
// STREAMINFO and an index of every audio frame found by sync code, header
// CRC-8 and frame CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quormatrix {

struct FlacFrameEntry {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t firstSample = 0;
  std::uint32_t blockSize = 0;
};

// The FLAC frame-header CRC-8 (polynomial 0x07) and frame CRC-16 (0x8005),
// both from 0, most significant bit first.
std::uint8_t FlacCrc8(const std::uint8_t* bytes, std::size_t length);
std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t length);
// One more byte into a running CRC-16.
std::uint16_t FlacCrc16Update(std::uint16_t crc, std::uint8_t byte);

// True when a valid frame header starts at `offset`; gives its block size.
bool ValidateFlacFrameHeader(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t& blockSize);

class FlacFileScanner {
 public:
  static constexpr std::uint64_t kMinFileBytes = 42;
  // The whole file is held in memory: this bounds what one load may take.
  static constexpr std::uint64_t kMaxFileBytes = 1073741824;
  static constexpr std::uint64_t kMinFrameBytes = 8;
  static constexpr std::uint64_t kMaxFrameBytes = 16777216;
  static constexpr std::size_t kStreamInfoBytes = 34;

  bool Load(const char* ansiPath, std::string& error);
  bool Scan(std::vector<std::uint8_t> bytes, std::string& error);
  // The frame holding `sample`: the last whose first sample is at or before it.
  std::size_t FindFrame(std::uint64_t sample) const;

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  const std::vector<std::uint8_t>& StreamInfo() const { return m_streamInfo; }
  const std::vector<FlacFrameEntry>& Frames() const { return m_frames; }
  std::uint32_t SampleRate() const { return m_sampleRate; }
  std::uint16_t BitsPerSample() const { return m_bitsPerSample; }
  std::uint16_t Channels() const { return m_channels; }
  std::uint64_t TotalSamples() const { return m_totalSamples; }

 private:
  bool Fail(std::string& error, const char* text);

  std::vector<std::uint8_t> m_bytes;
  std::vector<std::uint8_t> m_streamInfo;
  std::vector<FlacFrameEntry> m_frames;
  std::uint32_t m_sampleRate = 0;
  std::uint16_t m_bitsPerSample = 0;
  std::uint16_t m_channels = 0;
  std::uint64_t m_totalSamples = 0;
};

}  // namespace quormatrix
