/*
 * Opens an MP4 file through Mp4AlacParser and hands its packets, still compressed, to the shared
 * source for decoding. ParseFile has to succeed first: it moves the filled parser into an
 * AlacSourceMedia, and ReadPacket then fetches one packet per call from that parser.
 */
#include "matrix/filters/sources/QuorMatrixAlacSource.h"

#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixLog.h"

namespace quormatrix {

const MatrixSourceTraits QuorMatrixAlacSource::kTraits = {L"Quor-Matrix ALAC",
                                                          L"Quor-Matrix ALAC Stream",
                                                          L"Quor-Matrix ALAC seeking",
                                                          &CLSID_QuorMatrixAlac,
                                                          "alac",
                                                          "integrated",
                                                          kAlacSegmentLogFile,
                                                          true,
                                                          true};

HRESULT AlacSourceMedia::ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                                    std::size_t& size) {
  // Running out of memory while the packet is read comes back as its own HRESULT, distinct from a
  // read fault; data and size are set only on success.
  try {
    if (!m_parser.ReadPacket(index, scratch)) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  data = scratch.data();
  size = scratch.size();
  return S_OK;
}

QuorMatrixAlacSource::QuorMatrixAlacSource(HRESULT* phr) : QuorMatrixSource(kTraits, phr) {
  if (!CreateStream() && phr) *phr = E_OUTOFMEMORY;
}

CUnknown* CALLBACK QuorMatrixAlacSource::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return CreateMatrixSource<QuorMatrixAlacSource>(outer, phr);
}

HRESULT QuorMatrixAlacSource::ParseFile(const std::wstring& wideName, const std::string&,
                                        std::unique_ptr<MatrixSourceMedia>& media) {
  Mp4AlacParser parser;
  std::string error;
  if (!parser.Parse(wideName.c_str(), error)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  // The parser's state moves into the media and so outlives this call. A failed allocation leaves
  // media null, which the return line turns into E_OUTOFMEMORY.
  media.reset(new (std::nothrow) AlacSourceMedia(std::move(parser)));
  return media ? S_OK : E_OUTOFMEMORY;
}

}  // namespace quormatrix
