// The matrix FLAC source: native FLAC files, held whole in memory and decoded
// frame by frame, delivered as 5.1 float PCM in the chosen matrix mode.
#pragma once

#include "matrix/filters/sources/FlacFileScanner.h"
#include "matrix/filters/sources/MatrixSource.h"

namespace quormatrix {

using QuorMatrixFlacStream = QuorMatrixSourceStream;

class QuorMatrixFlacSource : public QuorMatrixSource {
 public:
  static const MatrixSourceTraits kTraits;
  static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit QuorMatrixFlacSource(HRESULT* phr);

 protected:
  HRESULT ParseFile(const std::wstring& wideName, const std::string& ansiName,
                    std::unique_ptr<MatrixSourceMedia>& media) override;
};

// The scanner's frames as packets on a time base of samples.
class FlacSourceMedia : public MatrixSourceMedia {
 public:
  explicit FlacSourceMedia(FlacFileScanner scanner);
  std::uint32_t SampleRate() const override { return m_scanner.SampleRate(); }
  std::uint16_t Channels() const override { return m_scanner.Channels(); }
  std::uint16_t BitsPerSample() const override { return m_scanner.BitsPerSample(); }
  std::uint32_t TimeBase() const override { return m_scanner.SampleRate(); }
  std::uint64_t TotalTicks() const override { return m_scanner.TotalSamples(); }
  std::size_t PacketCount() const override { return m_scanner.Frames().size(); }
  std::uint64_t PacketStart(std::size_t i) const override { return m_scanner.Frames()[i].firstSample; }
  std::uint64_t PacketDuration(std::size_t i) const override { return m_scanner.Frames()[i].blockSize; }
  std::uint32_t PacketFrames(std::size_t i) const override { return m_scanner.Frames()[i].blockSize; }
  std::size_t FindPacket(std::uint64_t tick) const override { return m_scanner.FindFrame(tick); }
  std::uint64_t LargestPacketFrames() const override { return m_largest; }
  int DecoderKind() const override { return 0; }
  const std::vector<std::uint8_t>* DecoderConfig() const override { return &m_scanner.StreamInfo(); }
  HRESULT ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                     std::size_t& size) override;

 private:
  FlacFileScanner m_scanner;
  std::uint64_t m_largest = 0;
};

}  // namespace quormatrix
