// The WAV source's reader: checks the RIFF/WAVE structure of a 16- or 24-bit
// stereo PCM file, keeps the file open and cuts its data into packets of
// 4096 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/filters/sources/SourceFileIo.h"

namespace quormatrix {

struct WavChunkEntry {
  std::uint64_t offset = 0;
  std::uint64_t firstFrame = 0;
  std::uint64_t byteCount = 0;
  std::uint32_t frameCount = 0;
};

class WavFileParser {
 public:
  static constexpr std::uint32_t kChunkFrames = 4096;

  bool Open(const char* ansiPath, std::string& error);
  // The packet's bytes in the reused read buffer; null when they cannot be read.
  const std::uint8_t* ReadChunk(std::size_t index);
  std::size_t ChunkForFrame(std::uint64_t frame) const;
  void Close();

  const std::vector<WavChunkEntry>& Chunks() const { return m_chunks; }
  std::uint32_t SampleRate() const { return m_sampleRate; }
  std::uint16_t BitsPerSample() const { return m_bitsPerSample; }
  std::uint16_t Channels() const { return m_channels; }
  std::uint64_t TotalFrames() const { return m_totalFrames; }

 private:
  bool Fail(std::string& error, const char* text);

  SourceFile m_file;
  std::vector<std::uint8_t> m_readBuffer;
  std::vector<WavChunkEntry> m_chunks;
  std::uint32_t m_sampleRate = 0;
  std::uint16_t m_bitsPerSample = 0;
  std::uint16_t m_channels = 0;
  std::uint64_t m_totalFrames = 0;
};

}  // namespace quormatrix
