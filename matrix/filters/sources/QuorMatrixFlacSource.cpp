#include "matrix/filters/sources/QuorMatrixFlacSource.h"

#include <algorithm>

#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixLog.h"

namespace quormatrix {

const MatrixSourceTraits QuorMatrixFlacSource::kTraits = {L"Quor-Matrix FLAC",
                                                          L"Quor-Matrix FLAC Stream",
                                                          L"Quor-Matrix integrated FLAC seeking",
                                                          &CLSID_QuorMatrixFlac,
                                                          nullptr,
                                                          "integrated",
                                                          kFlacSegmentLogFile,
                                                          false,
                                                          false};

FlacSourceMedia::FlacSourceMedia(FlacFileScanner scanner) : m_scanner(std::move(scanner)) {
  for (const FlacFrameEntry& f : m_scanner.Frames()) m_largest = std::max<std::uint64_t>(m_largest, f.blockSize);
}

HRESULT FlacSourceMedia::ReadPacket(std::size_t index, std::vector<std::uint8_t>&, const std::uint8_t*& data,
                                    std::size_t& size) {
  const FlacFrameEntry& f = m_scanner.Frames()[index];
  data = m_scanner.Bytes().data() + f.offset;
  size = static_cast<std::size_t>(f.size);
  return S_OK;
}

QuorMatrixFlacSource::QuorMatrixFlacSource(HRESULT* phr) : QuorMatrixSource(kTraits, phr) {
  if (!CreateStream() && phr) *phr = E_OUTOFMEMORY;
}

CUnknown* CALLBACK QuorMatrixFlacSource::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return CreateMatrixSource<QuorMatrixFlacSource>(outer, phr);
}

HRESULT QuorMatrixFlacSource::ParseFile(const std::wstring&, const std::string& ansiName,
                                        std::unique_ptr<MatrixSourceMedia>& media) {
  FlacFileScanner scanner;
  std::string error;
  if (!scanner.Load(ansiName.c_str(), error)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  media.reset(new (std::nothrow) FlacSourceMedia(std::move(scanner)));
  return media ? S_OK : E_OUTOFMEMORY;
}

}  // namespace quormatrix
