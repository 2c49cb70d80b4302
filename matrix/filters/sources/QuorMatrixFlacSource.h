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

// The scanner's frames as packets on a time base of samples. The scanner
// indexes the file on a worker after Load: the questions about frames not yet
// indexed wait for them.
class FlacSourceMedia : public MatrixSourceMedia {
 public:
  explicit FlacSourceMedia(std::unique_ptr<FlacFileScanner> scanner) : m_scanner(std::move(scanner)) {}
  std::uint32_t SampleRate() const override { return m_scanner->SampleRate(); }
  std::uint16_t Channels() const override { return m_scanner->Channels(); }
  std::uint16_t BitsPerSample() const override { return m_scanner->BitsPerSample(); }
  std::uint32_t TimeBase() const override { return m_scanner->SampleRate(); }
  std::uint64_t TotalTicks() const override { return m_scanner->IndexedSamples(); }
  std::size_t PacketCount() const override { return m_scanner->FrameCount(); }
  std::uint64_t PacketStart(std::size_t i) const override { return m_scanner->Frame(i).firstSample; }
  std::uint64_t PacketDuration(std::size_t i) const override { return m_scanner->Frame(i).blockSize; }
  std::uint32_t PacketFrames(std::size_t i) const override { return m_scanner->Frame(i).blockSize; }
  std::size_t FindPacket(std::uint64_t tick) const override { return m_scanner->FindFrame(tick); }
  // No frame longer than STREAMINFO's largest block decodes, so samples of
  // that size hold any frame, whether indexed yet or not.
  std::uint64_t LargestPacketFrames() const override { return m_scanner->MaxBlockSize(); }
  int DecoderKind() const override { return 0; }
  const std::vector<std::uint8_t>* DecoderConfig() const override { return &m_scanner->StreamInfo(); }
  bool IndexComplete() const override { return m_scanner->IndexComplete(); }
  bool WaitForPacket(std::size_t index) override { return m_scanner->WaitForFrame(index); }
  void WaitForTick(std::uint64_t tick) override { m_scanner->WaitForSample(tick); }
  void WaitForIndex() override { m_scanner->WaitForIndex(); }
  HRESULT IndexResult() const override { return m_scanner->ReadFailed() ? HRESULT_FROM_WIN32(ERROR_READ_FAULT) : S_OK; }
  HRESULT ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                     std::size_t& size) override;

 private:
  std::unique_ptr<FlacFileScanner> m_scanner;
};

}  // namespace quormatrix
