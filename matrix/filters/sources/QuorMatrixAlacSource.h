// The matrix ALAC source: Apple Lossless tracks in .m4a files, decoded packet
// by packet and delivered as 5.1 float PCM in the chosen matrix mode.
#pragma once

#include "matrix/codecs/Mp4AlacParser.h"
#include "matrix/filters/sources/MatrixSource.h"

namespace quormatrix {

using QuorMatrixAlacStream = QuorMatrixSourceStream;

class QuorMatrixAlacSource : public QuorMatrixSource {
 public:
  static const MatrixSourceTraits kTraits;
  static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit QuorMatrixAlacSource(HRESULT* phr);

 protected:
  HRESULT ParseFile(const std::wstring& wideName, const std::string& ansiName,
                    std::unique_ptr<MatrixSourceMedia>& media) override;
};

// The MP4 sample table as packets on the media timescale; each packet is
// read from the file when it is delivered.
class AlacSourceMedia : public MatrixSourceMedia {
 public:
  explicit AlacSourceMedia(Mp4AlacParser parser) : m_parser(std::move(parser)) {}
  std::uint32_t SampleRate() const override { return m_parser.SampleRate(); }
  std::uint16_t Channels() const override { return m_parser.Channels(); }
  std::uint16_t BitsPerSample() const override { return m_parser.BitsPerSample(); }
  std::uint32_t TimeBase() const override { return m_parser.Timescale(); }
  std::uint64_t TotalTicks() const override { return m_parser.TotalLength(); }
  std::size_t PacketCount() const override { return m_parser.Packets().size(); }
  std::uint64_t PacketStart(std::size_t i) const override { return m_parser.Packets()[i].startTick; }
  std::uint64_t PacketDuration(std::size_t i) const override { return m_parser.Packets()[i].duration; }
  std::uint32_t PacketFrames(std::size_t) const override { return 0; }
  std::size_t FindPacket(std::uint64_t tick) const override { return m_parser.FindPacket(tick); }
  std::uint64_t LargestPacketFrames() const override { return QuorMatrixSourceStream::kMaxPacketFrames; }
  int DecoderKind() const override { return 1; }
  const std::vector<std::uint8_t>* DecoderConfig() const override { return &m_parser.MagicCookie(); }
  HRESULT ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                     std::size_t& size) override;

 private:
  Mp4AlacParser m_parser;
};

}  // namespace quormatrix
