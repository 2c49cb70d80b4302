/*
 * Collects bits in m_bitbuff, highest first, and passes each full byte to the stream at once. At
 * most 7 bits stay pending between calls, counted by m_bitlen. Byte writes, text and seeks flush
 * them first, filled up with zero bits, so bytes start on a byte boundary.
 */
#include "filters/internal/muxer/BitStream.h"

#include <string>

CBitStream::CBitStream(IStream* pStream, bool throwOnError)
    : CUnknown(L"CBitStream", nullptr), m_pStream(pStream), m_fThrowError(throwOnError) {}

CBitStream::~CBitStream() {
  // Pending bits reach the stream; a failure can no longer be raised here.
  if (m_bitlen > 0 && m_pStream) {
    BYTE b = static_cast<BYTE>(m_bitbuff << (8 - m_bitlen));
    ULONG written = 0;
    m_pStream->Write(&b, 1, &written);
  }
}

STDMETHODIMP CBitStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IBitStream)) return GetInterface(static_cast<IBitStream*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Asks the stream itself, so pending bits are not included; call FlushBits first when the exact
// end matters.
STDMETHODIMP_(UINT64) CBitStream::GetPosition() {
  ULARGE_INTEGER pos{};
  LARGE_INTEGER zero{};
  HRESULT hr = m_pStream->Seek(zero, STREAM_SEEK_CUR, &pos);
  if (FAILED(hr) && m_fThrowError) throw hr;
  return pos.QuadPart;
}

STDMETHODIMP_(UINT64) CBitStream::SeekTo(UINT64 pos) {
  // Pending bits belong to the old position and must be written before the move.
  FlushBits();
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<LONGLONG>(pos);
  ULARGE_INTEGER newPos{};
  HRESULT hr = m_pStream->Seek(move, STREAM_SEEK_SET, &newPos);
  if (FAILED(hr)) {
    if (m_fThrowError) throw hr;
    return ~0ULL;
  }
  return newPos.QuadPart;
}

STDMETHODIMP CBitStream::WriteBytes(const void* pData, int len) {
  FlushBits();
  if (len <= 0) return S_OK;
  ULONG written = 0;
  HRESULT hr = m_pStream->Write(pData, static_cast<ULONG>(len), &written);
  // A stream may report success for a short write, which is turned into an error here.
  if (SUCCEEDED(hr) && written != static_cast<ULONG>(len)) hr = STG_E_MEDIUMFULL;
  if (FAILED(hr) && m_fThrowError) throw hr;
  return hr;
}

HRESULT CBitStream::WriteByte(BYTE b) {
  ULONG written = 0;
  HRESULT hr = m_pStream->Write(&b, 1, &written);
  if ((FAILED(hr) || written != 1) && m_fThrowError) throw E_FAIL;
  return hr;
}

STDMETHODIMP CBitStream::WriteBits(UINT64 value, int count) {
  if (count <= 0) return S_OK;
  // Up to 7 bits may be pending, and 7 + 56 still fits into the 64-bit buffer. Larger counts write
  // their upper bits first.
  if (count > 56) {
    WriteBits(value >> 56, count - 56);
    count = 56;
    value &= (1ULL << 56) - 1;
  }
  m_bitbuff = (m_bitbuff << count) | (value & ((1ULL << count) - 1));
  m_bitlen += count;
  // With 101 pending, adding the six bits 000011 sends out 10100001 and keeps the final 1.
  while (m_bitlen >= 8) {
    m_bitlen -= 8;
    HRESULT hr = WriteByte(static_cast<BYTE>(m_bitbuff >> m_bitlen));
    if (FAILED(hr)) return hr;
  }
  m_bitbuff &= (1ULL << m_bitlen) - 1;
  return S_OK;
}

STDMETHODIMP_(void) CBitStream::FlushBits() {
  if (m_bitlen == 0) return;
  BYTE b = static_cast<BYTE>(m_bitbuff << (8 - m_bitlen));
  // Cleared before the write, which may throw; otherwise the destructor would write the same bits
  // again.
  m_bitbuff = 0;
  m_bitlen = 0;
  WriteByte(b);
}

STDMETHODIMP_(void) CBitStream::WriteText(LPCSTR text, bool fixLineEnds) {
  std::string s(text ? text : "");
  if (fixLineEnds) {
    std::string fixed;
    fixed.reserve(s.size() + s.size() / 8);
    for (char c : s) {
      // Dropping each CR and then adding one before each LF keeps existing CR LF pairs from being
      // doubled.
      if (c == '\r') continue;
      if (c == '\n') fixed += '\r';
      fixed += c;
    }
    s.swap(fixed);
  }
  WriteBytes(s.data(), static_cast<int>(s.size()));
}
