/*
 * Turns an IAsyncReader into a positioned source of bytes and bit fields. ReadBytes moves m_pos
 * and serves small reads from one cached block; ReadBits pulls single bytes through it and keeps
 * the unread bits in m_bitbuff. Since m_pos runs ahead of those bits, Position subtracts the whole
 * bytes among them, and SeekTo drops them.
 */
#include "filters/internal/splitter/BaseSplitterFile.h"

#include <algorithm>
#include <cstring>

CBaseSplitterFile::CBaseSplitterFile(IAsyncReader* pReader, HRESULT& hr) : m_pAsyncReader(pReader) {
  if (!m_pAsyncReader) {
    hr = E_UNEXPECTED;
    return;
  }
  LONGLONG total = 0, available = 0;
  hr = m_pAsyncReader->Length(&total, &available);
  // A source that reports no total but has bytes available is still growing; the constructor
  // refuses it below.
  m_fStreaming = total == 0 && available > 0;
  m_fRandomAccess = total > 0 && total == available;
  m_len = total;
  if (FAILED(hr) || m_fStreaming || total < 0) {
    hr = E_FAIL;
    return;
  }
  try {
    m_pCache.resize(static_cast<size_t>(kCacheSize));
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
    return;
  }
  // Set only once the buffer exists: a value of 0 makes ReadBytes go past the cache.
  m_cachetotal = kCacheSize;
  hr = S_OK;
}

void CBaseSplitterFile::UpdateLength() {
  if (!m_fStreaming) return;
  LONGLONG total = 0, available = 0;
  if (SUCCEEDED(m_pAsyncReader->Length(&total, &available))) m_len = available;
}

LONGLONG CBaseSplitterFile::Length() {
  UpdateLength();
  return m_len;
}

LONGLONG CBaseSplitterFile::Remaining() { return std::max<LONGLONG>(0, Length() - Position()); }

void CBaseSplitterFile::SeekTo(LONGLONG pos) {
  UpdateLength();
  m_bitlen = 0;
  m_pos = std::clamp<LONGLONG>(pos, 0, m_len);
}

// Takes what the cached block holds, reads whole blocks straight into the caller's memory, and
// fetches the rest through the cache. If it stops early, the bytes copied so far stay and m_pos
// has moved past them.
HRESULT CBaseSplitterFile::ReadBytes(BYTE* pData, LONGLONG len) {
  if (!m_pAsyncReader) return E_NOINTERFACE;
  if (!m_fRandomAccess) {
    LONGLONG total = 0, available = 0;
    if (SUCCEEDED(m_pAsyncReader->Length(&total, &available)) && total == available) {
      m_fRandomAccess = true;
      OnComplete();
    }
  }
  if (m_cachetotal == 0) {
    HRESULT hr = m_pAsyncReader->SyncRead(m_pos, static_cast<LONG>(len), pData);
    m_pos += len;
    return hr;
  }
  if (m_cachepos <= m_pos && m_pos < m_cachepos + m_cachelen) {
    LONGLONG n = std::min(len, m_cachepos + m_cachelen - m_pos);
    std::memcpy(pData, &m_pCache[static_cast<size_t>(m_pos - m_cachepos)], static_cast<size_t>(n));
    m_pos += n;
    pData += n;
    len -= n;
  }
  while (len > m_cachetotal) {
    HRESULT hr = m_pAsyncReader->SyncRead(m_pos, static_cast<LONG>(m_cachetotal), pData);
    if (hr != S_OK) return hr;
    m_pos += m_cachetotal;
    pData += m_cachetotal;
    len -= m_cachetotal;
  }
  while (len > 0) {
    UpdateLength();
    // Fills the cache as far as possible without asking for bytes behind the end.
    LONGLONG chunk = std::min(m_len - m_pos, m_cachetotal);
    LONGLONG take = std::min(len, chunk);
    if (take <= 0) return S_FALSE;
    HRESULT hr = m_pAsyncReader->SyncRead(m_pos, static_cast<LONG>(chunk), m_pCache.data());
    if (hr != S_OK) return hr;
    m_cachepos = m_pos;
    m_cachelen = chunk;
    std::memcpy(pData, m_pCache.data(), static_cast<size_t>(take));
    m_pos += take;
    pData += take;
    len -= take;
  }
  return S_OK;
}

UINT64 CBaseSplitterFile::ReadBits(int nBits) {
  while (m_bitlen < nBits) {
    m_bitbuff <<= 8;
    BYTE b = 0;
    if (ReadBytes(&b, 1) != S_OK) return 0;
    m_bitbuff |= b;
    m_bitlen += 8;
  }
  // After byte 0xA5 (1010 0101), asking for 3 bits returns 101, which is 5, and keeps the other
  // five, 00101.
  int rest = m_bitlen - nBits;
  UINT64 ret = nBits == 64 ? m_bitbuff : (m_bitbuff >> rest) & ((1ULL << nBits) - 1);
  m_bitbuff = rest == 0 ? 0 : m_bitbuff & ((1ULL << rest) - 1);
  m_bitlen = rest;
  return ret;
}

HRESULT CBaseSplitterFile::ReadAlignedBytes(BYTE* pData, LONGLONG len) {
  // Steps back over whole bytes still in the bit buffer and drops the rest of a begun byte.
  SeekTo(Position());
  return ReadBytes(pData, len);
}
