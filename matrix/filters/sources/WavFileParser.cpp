/*
 * Checks a WAV file's structure and cuts its sample data into a table of packets. Open walks the
 * RIFF chunks, takes the format from "fmt " and the place of the samples from "data", then fills
 * the table with offsets but reads no samples. ReadChunk later fetches one packet through the file
 * that stays open, and ChunkForFrame finds the packet for a frame. A failed Open leaves the parser
 * closed and empty.
 */
#include "matrix/filters/sources/WavFileParser.h"

#include <algorithm>
#include <cstring>

namespace quormatrix {

namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// KSDATAFORMAT_SUBTYPE_PCM as stored in a file: {00000001-0000-0010-8000-00AA00389B71}.
constexpr std::uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

bool WavFileParser::Fail(std::string& error, const char* text) {
  error = text;
  Close();
  return false;
}

void WavFileParser::Close() {
  m_file.Close();
  m_readBuffer.clear();
  m_chunks.clear();
  m_sampleRate = 0;
  m_bitsPerSample = 0;
  m_channels = 0;
  m_totalFrames = 0;
}

bool WavFileParser::Open(const char* ansiPath, std::string& error) {
  Close();
  if (!ansiPath) return Fail(error, "Missing filename");
  if (!m_file.Open(ansiPath)) return Fail(error, "Cannot open WAV");
  const std::uint64_t size = m_file.Size();
  std::uint8_t riff[12];
  // 44 bytes is the smallest usual file before any samples: 12 of RIFF header, 24 of fmt chunk and
  // 8 of data header.
  if (size < 44 || !m_file.ReadAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return Fail(error, "Expected RIFF/WAVE (RF64 unsupported)");
  // Writers that cannot go back to fill in the sizes (a stream into a pipe)
  // leave 0 or 0xFFFFFFFF there, and a recording cut short leaves sizes that
  // reach past the end of the file: such a RIFF size says nothing.
  const std::uint32_t riffSize = Le32(riff + 4);
  const bool riffSizeUnknown = riffSize == 0 || riffSize == 0xFFFFFFFFu || riffSize + 8ull > size;
  // The RIFF size leaves out its own 8 header bytes. The 64-bit literal keeps the sum from
  // wrapping near 4 GiB.
  const std::uint64_t limit = riffSizeUnknown ? size : riffSize + 8ull;
  if (limit < 20) return Fail(error, "Missing or unaligned WAV data");

  bool haveFormat = false, haveData = false, dataToEnd = false;
  std::uint16_t blockAlign = 0;
  std::uint64_t dataOffset = 0, dataSize = 0;
  std::uint64_t d = 12;
  while (d + 8 <= limit) {
    std::uint8_t header[8];
    if (!m_file.ReadAt(d, header, sizeof header)) return Fail(error, "Truncated chunk header");
    const std::uint64_t n = Le32(header + 4);
    const std::uint64_t payload = d + 8;
    // Such a writer's data chunk runs to the end of the file, as common
    // readers take it; the walk ends there.
    if (!haveData && std::memcmp(header, "data", 4) == 0 &&
        (n == 0xFFFFFFFFu || (riffSizeUnknown && (n == 0 || n > size - payload)))) {
      // An n of 0 counts as unknown only when the RIFF size is unknown too; otherwise it is a
      // truly empty chunk.
      dataOffset = payload;
      dataSize = size - payload;
      haveData = dataToEnd = true;
      break;
    }
    // The loop condition keeps payload within limit, so this subtraction cannot wrap.
    if (n > limit - payload) return Fail(error, "WAV chunk exceeds RIFF length");
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (n < 16 || n > 4096) return Fail(error, "Invalid fmt chunk");
      std::uint8_t fmt[40] = {};
      // Only the first 40 bytes matter. A plain 16-byte chunk leaves the rest zero, and a longer
      // one is stepped over by its full length below.
      if (!m_file.ReadAt(payload, fmt, static_cast<std::size_t>(std::min<std::uint64_t>(n, 40))))
        return Fail(error, "Truncated fmt chunk");
      const std::uint16_t tag = Le16(fmt);
      const std::uint16_t channels = Le16(fmt + 2);
      const std::uint32_t rate = Le32(fmt + 4);
      const std::uint32_t byteRate = Le32(fmt + 8);
      const std::uint16_t align = Le16(fmt + 12);
      const std::uint16_t bits = Le16(fmt + 14);
      // The extensible form must carry at least 22 extra bytes, use all bits of its sample
      // container and name the PCM subtype.
      if (tag == 0xFFFE) {
        if (n < 40 || Le16(fmt + 16) < 22 || Le16(fmt + 18) != bits || std::memcmp(fmt + 24, kPcmSubFormat, 16) != 0)
          return Fail(error, "Unsupported extensible WAV subtype or valid bits");
      } else if (tag != 1) {
        return Fail(error, "Only integer PCM WAV supported");
      }
      // For 24-bit stereo at 44100 Hz, align must be 6 and byteRate 264600. The product is taken
      // in 64 bits so it cannot wrap.
      if (channels != 2 || (bits != 16 && bits != 24) || rate < 8000 || rate > 384000 || align != bits / 8 * channels ||
          byteRate != static_cast<std::uint64_t>(rate) * align)
        return Fail(error, "WAV must be PCM16/PCM24 stereo with valid block alignment");
      m_sampleRate = rate;
      m_bitsPerSample = bits;
      m_channels = channels;
      blockAlign = align;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
      dataOffset = payload;
      dataSize = n;
      haveData = true;
    }
    // Chunks start on even offsets: a payload of 5 bytes is followed by a pad byte that n does not
    // count.
    d = payload + n + (n % 2);
  }
  // A recording cut off inside a frame loses that partial frame: 1003 bytes at 4 per frame become
  // 1000. A data chunk of stated size gets no such trimming and is refused below if uneven.
  if (dataToEnd && blockAlign != 0) dataSize -= dataSize % blockAlign;  // whole frames only
  if (!haveFormat || !haveData || blockAlign == 0 || dataSize % blockAlign != 0)
    return Fail(error, "Missing or unaligned WAV data");
  const std::uint64_t frames = dataSize / blockAlign;
  if (frames == 0) return Fail(error, "Empty WAV");

  // With 10000 frames of 4 bytes, the third entry starts at frame 8192, 32768 bytes into the data,
  // and holds 1808 frames or 7232 bytes.
  for (std::uint64_t m = 0; m < frames; m += kChunkFrames) {
    const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkFrames, frames - m));
    m_chunks.push_back(
        {dataOffset + static_cast<std::uint64_t>(blockAlign) * m, m, static_cast<std::uint64_t>(blockAlign) * k, k});
  }
  m_totalFrames = frames;
  return true;
}

const std::uint8_t* WavFileParser::ReadChunk(std::size_t index) {
  if (index >= m_chunks.size() || !m_file.IsOpen()) return nullptr;
  const WavChunkEntry& entry = m_chunks[index];
  try {
    m_readBuffer.resize(static_cast<std::size_t>(entry.byteCount));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!m_file.ReadAt(entry.offset, m_readBuffer.data(), m_readBuffer.size())) return nullptr;
  return m_readBuffer.data();
}

std::size_t WavFileParser::ChunkForFrame(std::uint64_t frame) const {
  // A frame past the end gives the chunk count, which is no valid index; ReadChunk answers it with
  // null.
  if (frame >= m_totalFrames) return m_chunks.size();
  // Plain division works because each chunk but the last holds exactly kChunkFrames.
  return static_cast<std::size_t>(frame / kChunkFrames);
}

}  // namespace quormatrix
