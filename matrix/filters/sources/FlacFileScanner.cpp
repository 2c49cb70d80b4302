#include "matrix/filters/sources/FlacFileScanner.h"

#include <algorithm>
#include <array>

#include "matrix/filters/sources/SourceFileIo.h"

namespace quormatrix {

namespace {

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr auto kCrc8 = MakeCrc8Table();
constexpr auto kCrc16 = MakeCrc16Table();

bool IsSyncCandidate(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

}  // namespace

std::uint8_t FlacCrc8(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = kCrc8[crc ^ bytes[i]];
  return crc;
}

std::uint16_t FlacCrc16Update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = FlacCrc16Update(crc, bytes[i]);
  return crc;
}

bool ValidateFlacFrameHeader(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t& blockSize) {
  const std::size_t size = bytes.size();
  if (offset > size || size - offset < 8) return false;
  const std::uint8_t* h = bytes.data() + offset;
  if (!IsSyncCandidate(h)) return false;
  const unsigned blockCode = h[2] >> 4;
  const unsigned rateCode = h[2] & 0x0F;
  // Code 0 is reserved; 15 is the legal 32768-sample block.
  if (blockCode == 0 || rateCode == 15) return false;
  if (h[3] & 0x01) return false;
  if ((h[3] >> 4) > 10) return false;
  const unsigned sizeCode = (h[3] >> 1) & 0x07;
  if (sizeCode == 3 || sizeCode == 7) return false;

  std::size_t pos = offset + 4;
  if (pos >= size) return false;
  const std::uint8_t lead = bytes[pos++];
  int continuation = 0;
  if (lead & 0x80) {
    if ((lead & 0xE0) == 0xC0)
      continuation = 1;
    else if ((lead & 0xF0) == 0xE0)
      continuation = 2;
    else if ((lead & 0xF8) == 0xF0)
      continuation = 3;
    else if ((lead & 0xFC) == 0xF8)
      continuation = 4;
    else if ((lead & 0xFE) == 0xFC)
      continuation = 5;
    else if (lead == 0xFE)
      continuation = 6;
    else
      return false;
  }
  for (int i = 0; i < continuation; ++i) {
    if (pos >= size || (bytes[pos] & 0xC0) != 0x80) return false;
    ++pos;
  }

  std::uint32_t block = 0;
  if (blockCode == 1) {
    block = 192;
  } else if (blockCode <= 5) {
    block = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    if (pos >= size) return false;
    block = static_cast<std::uint32_t>(bytes[pos++]) + 1;
  } else if (blockCode == 7) {
    if (pos + 1 >= size) return false;
    block = ((static_cast<std::uint32_t>(bytes[pos]) << 8) | bytes[pos + 1]) + 1;
    pos += 2;
  } else {
    block = 256u << (blockCode - 8);
  }
  if (rateCode == 12)
    pos += 1;
  else if (rateCode == 13 || rateCode == 14)
    pos += 2;
  if (pos >= size) return false;
  if (bytes[pos] != FlacCrc8(h, pos - offset)) return false;
  blockSize = block;
  return true;
}

bool FlacFileScanner::Fail(std::string& error, const char* text) {
  error = text;
  return false;
}

bool FlacFileScanner::Load(const char* ansiPath, std::string& error) {
  SourceFile file;
  if (!file.Open(ansiPath)) return Fail(error, "Could not open FLAC file");
  const std::uint64_t size = file.Size();
  if (size < kMinFileBytes || size > kMaxFileBytes)
    return Fail(error, "FLAC file must be between 42 bytes and 1 GiB (experimental source limit)");
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return Fail(error, "Cannot read FLAC file");
  }
  if (!file.ReadAt(0, bytes.data(), bytes.size())) return Fail(error, "Cannot read FLAC file");
  return Scan(std::move(bytes), error);
}

bool FlacFileScanner::Scan(std::vector<std::uint8_t> bytes, std::string& error) {
  *this = FlacFileScanner();
  const std::size_t size = bytes.size();
  if (size < kMinFileBytes || bytes[0] != 'f' || bytes[1] != 'L' || bytes[2] != 'a' || bytes[3] != 'C')
    return Fail(error, "Not a native FLAC file");

  std::size_t pos = 4;
  bool first = true;
  std::vector<std::uint8_t> streamInfo;
  for (;;) {
    if (size - pos < 4) return Fail(error, "Truncated FLAC metadata");
    const bool last = (bytes[pos] & 0x80) != 0;
    const unsigned type = bytes[pos] & 0x7F;
    const std::size_t length = (static_cast<std::size_t>(bytes[pos + 1]) << 16) |
                               (static_cast<std::size_t>(bytes[pos + 2]) << 8) | bytes[pos + 3];
    pos += 4;
    if (length > size - pos) return Fail(error, "Invalid FLAC metadata length");
    if (first) {
      if (type != 0 || length != kStreamInfoBytes) return Fail(error, "FLAC STREAMINFO must be first");
      streamInfo.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + length));
      first = false;
    }
    pos += length;
    if (last) break;
  }
  if (pos >= size) return Fail(error, "FLAC has no audio frames");

  const std::uint32_t rate = (static_cast<std::uint32_t>(streamInfo[10]) << 12) |
                             (static_cast<std::uint32_t>(streamInfo[11]) << 4) | (streamInfo[12] >> 4);
  const unsigned channels = ((streamInfo[12] >> 1) & 0x07) + 1;
  const unsigned bits = (((streamInfo[12] & 0x01) << 4) | (streamInfo[13] >> 4)) + 1;
  if (rate == 0 || channels != 2 || (bits != 16 && bits != 24))
    return Fail(error, "Source supports only stereo FLAC PCM16/24");

  std::uint32_t block = 0;
  if (!ValidateFlacFrameHeader(bytes, pos, block)) return Fail(error, "No valid FLAC frame at audio start");

  std::vector<FlacFrameEntry> frames;
  std::uint64_t frameStart = pos;
  std::uint64_t sample = 0;
  // The CRC-16 of [frameStart, d) is carried along as d advances, so that a
  // file crowded with candidate headers still scans in linear time.
  std::uint16_t spanCrc = FlacCrc16(&bytes[pos], 2);
  for (std::size_t d = pos + 2; d + 8 <= size; spanCrc = FlacCrc16Update(spanCrc, bytes[d]), ++d) {
    if (!IsSyncCandidate(&bytes[d])) continue;
    const std::uint64_t span = d - frameStart;
    if (span < kMinFrameBytes || span > kMaxFrameBytes) continue;
    std::uint32_t nextBlock = 0;
    if (!ValidateFlacFrameHeader(bytes, d, nextBlock)) continue;
    if (spanCrc != 0) continue;
    frames.push_back({frameStart, span, sample, block});
    sample += block;
    block = nextBlock;
    frameStart = d;
    spanCrc = 0;
  }
  const std::uint64_t lastSpan = size - frameStart;
  if (lastSpan < kMinFrameBytes || lastSpan > kMaxFrameBytes || FlacCrc16(&bytes[frameStart], lastSpan) != 0)
    return Fail(error, "Invalid FLAC frame CRC or boundary");
  frames.push_back({frameStart, lastSpan, sample, block});

  m_bytes = std::move(bytes);
  m_streamInfo = std::move(streamInfo);
  m_frames = std::move(frames);
  m_sampleRate = rate;
  m_bitsPerSample = static_cast<std::uint16_t>(bits);
  m_channels = static_cast<std::uint16_t>(channels);
  m_totalSamples = sample + block;
  return true;
}

std::size_t FlacFileScanner::FindFrame(std::uint64_t sample) const {
  auto it = std::upper_bound(m_frames.begin(), m_frames.end(), sample,
                             [](std::uint64_t s, const FlacFrameEntry& f) { return s < f.firstSample; });
  const auto index = static_cast<std::size_t>(it - m_frames.begin());
  return index == 0 ? 0 : index - 1;
}

}  // namespace quormatrix
