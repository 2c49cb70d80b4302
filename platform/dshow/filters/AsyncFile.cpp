/*
 * Reads a file by absolute position through one Win32 handle. Open sets the handle once and it
 * stays until the destructor; Read and Length return E_UNEXPECTED before that. These methods hold
 * m_lock, since the handle has a single file pointer and another thread must not move it between a
 * seek and its reads.
 */
#include "platform/dshow/filters/AsyncFile.h"

#include "platform/fs/fileapi.h"

namespace qmv::platform::dshow {

namespace {

// Has to run before another API call changes the last error. An error of 0 would map to S_OK, so
// E_FAIL is returned for it.
HRESULT LastErrorAsHresult() {
  DWORD err = GetLastError();
  return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
}

}  // namespace

CAsyncFile::~CAsyncFile() {
  if (m_hFile) CloseHandle(m_hFile);
}

HRESULT CAsyncFile::Open(LPCWSTR pszFileName) {
  if (!pszFileName) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (m_hFile) return E_UNEXPECTED;
  HANDLE h =
      CreateFileW(pszFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorAsHresult();
  m_hFile = h;
  return S_OK;
}

bool CAsyncFile::IsOpen() const {
  std::lock_guard guard(m_lock);
  return m_hFile != nullptr;
}

// Reading 20 bytes at position 90 of a 100-byte file gives 10 and S_FALSE. A failure part way
// still reports the bytes read before it.
HRESULT CAsyncFile::Read(LONGLONG position, LONG length, BYTE* buffer, LONG* pRead) {
  if (!pRead) return E_POINTER;
  *pRead = 0;
  if (position < 0 || length < 0) return E_INVALIDARG;
  if (length > 0 && !buffer) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!m_hFile) return E_UNEXPECTED;
  if (length == 0) return S_OK;
  LARGE_INTEGER to{};
  to.QuadPart = position;
  if (!SetFilePointerEx(m_hFile, to, nullptr, FILE_BEGIN)) return LastErrorAsHresult();
  LONG total = 0;
  while (total < length) {
    DWORD got = 0;
    if (!ReadFile(m_hFile, buffer + total, static_cast<DWORD>(length - total), &got, nullptr)) {
      *pRead = total;
      return LastErrorAsHresult();
    }
    if (got == 0) break;  // end of file
    total += static_cast<LONG>(got);
  }
  *pRead = total;
  return total == length ? S_OK : S_FALSE;
}

HRESULT CAsyncFile::Length(LONGLONG* pTotal) const {
  if (!pTotal) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!m_hFile) return E_UNEXPECTED;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_hFile, &size)) return LastErrorAsHresult();
  *pTotal = size.QuadPart;
  return S_OK;
}

}  // namespace qmv::platform::dshow
