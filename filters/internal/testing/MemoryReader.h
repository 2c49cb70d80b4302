// A pull source over bytes in memory (CAsyncReader), whose reads can be made
// to fail from a given byte position on, as a vanished file does.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "filters/internal/asyncreader/AsyncReader.h"

namespace qmvtest {

class CMemoryStream : public CAsyncStream {
 public:
  explicit CMemoryStream(std::vector<BYTE> data) : m_data(std::move(data)) {}
  HRESULT SetPointer(LONGLONG pos) override;
  HRESULT Read(PBYTE buffer, DWORD count, BOOL, LPDWORD read) override;
  LONGLONG Size(LONGLONG* available) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }

  // Reads that reach this position fail from now on.
  std::atomic<LONGLONG> failFrom{-1};
  std::atomic<int> failedReads{0};

 private:
  std::vector<BYTE> m_data;
  LONGLONG m_pos = 0;
  CCritSec m_lock;
};

// The stream is a base ahead of the reader, so that it outlives the reader's
// request engine.
struct CMemoryStreamHolder {
  std::unique_ptr<CMemoryStream> m_stream;
};

class CMemoryAsyncReader : private CMemoryStreamHolder, public CAsyncReader {
 public:
  CMemoryAsyncReader(std::vector<BYTE> data, const GUID& subtype);
  CMemoryStream& Stream() { return *m_stream; }
};

}  // namespace qmvtest
