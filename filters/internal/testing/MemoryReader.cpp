/*
 * Serves a byte vector as the stream behind a pull reader, which sets a position and then reads on
 * from there.
 */
#include "filters/internal/testing/MemoryReader.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/uuids.h"

namespace qmvtest {

DEFINE_GUID(CLSID_TestMemoryAsyncReader, 0x5AB1E5A1, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51, 0x4C);

HRESULT CMemoryStream::SetPointer(LONGLONG pos) {
  // The end itself is a valid position; anything beyond it leaves the old position in place.
  if (pos < 0 || pos > static_cast<LONGLONG>(m_data.size())) return S_FALSE;
  m_pos = pos;
  return S_OK;
}

HRESULT CMemoryStream::Read(PBYTE buffer, DWORD count, BOOL, LPDWORD read) {
  LONGLONG end = std::min<LONGLONG>(m_pos + count, static_cast<LONGLONG>(m_data.size()));
  // With failFrom at 100, a read of bytes 90 to 99 succeeds and one byte more fails without moving
  // the position. A negative value turns this off.
  if (failFrom >= 0 && end > failFrom) {
    ++failedReads;
    if (read) *read = 0;
    return E_FAIL;
  }
  // A read past the end is shortened and still succeeds.
  DWORD n = static_cast<DWORD>(end - m_pos);
  std::memcpy(buffer, m_data.data() + m_pos, n);
  m_pos += n;
  if (read) *read = n;
  return S_OK;
}

LONGLONG CMemoryStream::Size(LONGLONG* available) {
  if (available) *available = static_cast<LONGLONG>(m_data.size());
  return static_cast<LONGLONG>(m_data.size());
}

// The holder base is built first, so m_stream is set when CAsyncReader receives the pointer.
CMemoryAsyncReader::CMemoryAsyncReader(std::vector<BYTE> data, const GUID& subtype)
    : CMemoryStreamHolder{std::make_unique<CMemoryStream>(std::move(data))},
      CAsyncReader(L"memory reader", nullptr, m_stream.get(), nullptr, CLSID_TestMemoryAsyncReader) {
  m_mt.majortype = MEDIATYPE_Stream;
  m_mt.subtype = subtype;
}

}  // namespace qmvtest
