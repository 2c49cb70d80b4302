/*
 * Presents a parsed WAV file to the shared matrix source as packets. ParseFile opens the file with
 * a WavFileParser and moves the open parser into a WavSourceMedia, whose ReadPacket then returns
 * one chunk's bytes per call.
 */
#include "matrix/filters/sources/QuorMatrixWavSource.h"

#include <algorithm>

#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixLog.h"

namespace quormatrix {

const MatrixSourceTraits QuorMatrixWavSource::kTraits = {L"Quor-Matrix WAV",
                                                         L"Quor-Matrix WAV Stream",
                                                         L"Quor-Matrix WAV seeking",
                                                         &CLSID_QuorMatrixWav,
                                                         "wav",
                                                         "wav",
                                                         kWavSegmentLogFile,
                                                         false,
                                                         false};

WavSourceMedia::WavSourceMedia(WavFileParser parser) : m_parser(std::move(parser)) {
  // A file of 10000 frames has chunks of 4096, 4096 and 1808, so m_largest becomes 4096; a file of
  // 500 frames gives 500.
  for (const WavChunkEntry& c : m_parser.Chunks()) m_largest = std::max<std::uint64_t>(m_largest, c.frameCount);
}

HRESULT WavSourceMedia::ReadPacket(std::size_t index, std::vector<std::uint8_t>&, const std::uint8_t*& data,
                                   std::size_t& size) {
  // The pointer leads into the parser's one read buffer, so the next ReadPacket overwrites these
  // bytes; the caller's scratch vector stays unused.
  data = m_parser.ReadChunk(index);
  if (!data) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  size = static_cast<std::size_t>(m_parser.Chunks()[index].byteCount);
  return S_OK;
}

QuorMatrixWavSource::QuorMatrixWavSource(HRESULT* phr) : QuorMatrixSource(kTraits, phr) {
  if (!CreateStream() && phr) *phr = E_OUTOFMEMORY;
}

CUnknown* CALLBACK QuorMatrixWavSource::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return CreateMatrixSource<QuorMatrixWavSource>(outer, phr);
}

HRESULT QuorMatrixWavSource::ParseFile(const std::wstring&, const std::string& ansiName,
                                       std::unique_ptr<MatrixSourceMedia>& media) {
  WavFileParser parser;
  std::string error;
  // Each refusal, a file that cannot be opened included, becomes ERROR_INVALID_DATA; the message
  // goes no further.
  if (!parser.Open(ansiName.c_str(), error)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  // The nothrow form turns a failed allocation into null, reported below as E_OUTOFMEMORY.
  media.reset(new (std::nothrow) WavSourceMedia(std::move(parser)));
  return media ? S_OK : E_OUTOFMEMORY;
}

}  // namespace quormatrix
