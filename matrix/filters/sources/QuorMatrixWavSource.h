// The matrix WAV source: 16- and 24-bit stereo PCM WAV files, read in packets
// of 4096 frames and delivered as 5.1 float PCM in the chosen matrix mode.
#pragma once

#include "matrix/filters/sources/MatrixSource.h"
#include "matrix/filters/sources/WavFileParser.h"

namespace quormatrix {

using QuorMatrixWavStream = QuorMatrixSourceStream;

class QuorMatrixWavSource : public QuorMatrixSource {
 public:
  static const MatrixSourceTraits kTraits;
  static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit QuorMatrixWavSource(HRESULT* phr);

 protected:
  HRESULT ParseFile(const std::wstring& wideName, const std::string& ansiName,
                    std::unique_ptr<MatrixSourceMedia>& media) override;
};

// The parser's chunks as packets on a time base of frames; the file stays open.
class WavSourceMedia : public MatrixSourceMedia {
 public:
  explicit WavSourceMedia(WavFileParser parser);
  std::uint32_t SampleRate() const override { return m_parser.SampleRate(); }
  std::uint16_t Channels() const override { return m_parser.Channels(); }
  std::uint16_t BitsPerSample() const override { return m_parser.BitsPerSample(); }
  std::uint32_t TimeBase() const override { return m_parser.SampleRate(); }
  std::uint64_t TotalTicks() const override { return m_parser.TotalFrames(); }
  std::size_t PacketCount() const override { return m_parser.Chunks().size(); }
  std::uint64_t PacketStart(std::size_t i) const override { return m_parser.Chunks()[i].firstFrame; }
  std::uint64_t PacketDuration(std::size_t i) const override { return m_parser.Chunks()[i].frameCount; }
  std::uint32_t PacketFrames(std::size_t i) const override { return m_parser.Chunks()[i].frameCount; }
  std::size_t FindPacket(std::uint64_t tick) const override { return m_parser.ChunkForFrame(tick); }
  std::uint64_t LargestPacketFrames() const override { return m_largest; }
  HRESULT ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                     std::size_t& size) override;

 private:
  WavFileParser m_parser;
  std::uint64_t m_largest = 0;
};

}  // namespace quormatrix
