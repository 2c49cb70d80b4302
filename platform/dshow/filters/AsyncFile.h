// The file behind a File Source (Async): one handle opened for shared reading,
// read at any position from any thread.
#pragma once

#include <mutex>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qmv::platform::dshow {

class CAsyncFile {
 public:
  CAsyncFile() = default;
  ~CAsyncFile();
  CAsyncFile(const CAsyncFile&) = delete;
  CAsyncFile& operator=(const CAsyncFile&) = delete;

  // Opens an existing file with read access, letting others read it too (but
  // not write it, so what the reader has seen stays true). Failures are the
  // file system's error as an HRESULT; E_UNEXPECTED when a file is open.
  HRESULT Open(LPCWSTR pszFileName);
  bool IsOpen() const;

  // Reads up to `length` bytes at `position` into `buffer`; *pRead receives
  // the count. S_OK when all were read, S_FALSE when the file ended first.
  HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* pRead);
  // The file's size. Nobody can write the file while it is open here, so the
  // answer holds for as long as the file stays open.
  HRESULT Length(LONGLONG* pTotal) const;

 private:
  // Serialises the seek-and-read pairs on the one handle.
  mutable std::mutex m_lock;
  HANDLE m_hFile = nullptr;
};

}  // namespace qmv::platform::dshow
