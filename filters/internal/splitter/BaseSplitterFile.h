// The reading layer under a container parser: bytes and most-significant-
// bit-first bit fields from an IAsyncReader, through a 64 KiB read cache.
// Not thread-safe: one thread (the demultiplexing thread) uses it at a time.
#pragma once

#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"

class CBaseSplitterFile {
 public:
  CBaseSplitterFile(IAsyncReader* pReader, HRESULT& hr);
  virtual ~CBaseSplitterFile() = default;
  CBaseSplitterFile(const CBaseSplitterFile&) = delete;
  CBaseSplitterFile& operator=(const CBaseSplitterFile&) = delete;

  // S_FALSE when the source ends before n bytes were copied.
  virtual HRESULT ReadBytes(BYTE* pData, LONGLONG len);
  // Called once, when the whole source becomes available.
  virtual void OnComplete() {}
  virtual void SeekTo(LONGLONG pos);

  // 0 <= n <= 64; bits come out most significant first and may span bytes.
  UINT64 ReadBits(int nBits);
  LONGLONG Length();
  // The offset of the first byte of which no bit has been read.
  LONGLONG Position() const { return m_pos - m_bitlen / 8; }
  LONGLONG Remaining();
  void AlignToByte() { m_bitlen &= ~7; }
  HRESULT ReadAlignedBytes(BYTE* pData, LONGLONG len);

 protected:
  static constexpr LONGLONG kCacheSize = 65536;

  CComPtr<IAsyncReader> m_pAsyncReader;
  std::vector<BYTE> m_pCache;
  LONGLONG m_cachepos = 0;
  LONGLONG m_cachelen = 0;
  LONGLONG m_cachetotal = 0;
  bool m_fStreaming = false;
  bool m_fRandomAccess = false;
  LONGLONG m_pos = 0;
  LONGLONG m_len = 0;
  UINT64 m_bitbuff = 0;
  int m_bitlen = 0;

 private:
  void UpdateLength();
};
