/*
 * Loads a FLAC file into a FlacFileScanner and serves its frames, one per packet, to the shared
 * source. ParseFile gives the loaded scanner to a FlacSourceMedia, whose ReadPacket later copies
 * out single frames by index.
 */
#include "matrix/filters/sources/QuorMatrixFlacSource.h"

#include <memory>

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

HRESULT FlacSourceMedia::ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                                    std::size_t& size) {
  if (!m_scanner->ReadFrame(index, scratch)) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  // The bytes lie in the caller's scratch buffer, so data is good only until that buffer is
  // refilled or resized.
  data = scratch.data();
  size = scratch.size();
  return S_OK;
}

QuorMatrixFlacSource::QuorMatrixFlacSource(HRESULT* phr) : QuorMatrixSource(kTraits, phr) {
  if (!CreateStream() && phr) *phr = E_OUTOFMEMORY;
}

CUnknown* CALLBACK QuorMatrixFlacSource::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // A filter whose constructor failed is still returned, with the failure in phr, so the pointer
  // alone does not show success.
  return CreateMatrixSource<QuorMatrixFlacSource>(outer, phr);
}

HRESULT QuorMatrixFlacSource::ParseFile(const std::wstring&, const std::string& ansiName,
                                        std::unique_ptr<MatrixSourceMedia>& media) {
  auto scanner = std::make_unique<FlacFileScanner>();
  std::string error;
  // On a failed load the scanner is destroyed on return and media keeps what it held before.
  if (!scanner->Load(ansiName.c_str(), error)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  media.reset(new (std::nothrow) FlacSourceMedia(std::move(scanner)));
  return media ? S_OK : E_OUTOFMEMORY;
}

}  // namespace quormatrix
