/*
 * Presents a block of memory as a CFile that can grow. Write and SetLength call GrowFile when they
 * need more than the buffer holds, and Read stops at the file size. The file size stays within the
 * buffer size, but Seek may put the position past both. Attach takes a grow step of zero to mean a
 * fixed buffer the caller keeps, and any other step to mean a block this object may reallocate and
 * free.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/mfc/afxmemfile.h"

IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {
  Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
  if (!lpBuffer && nBufferSize) AfxThrowInvalidArgException();
  Close();
  m_nGrowBytes = nGrowBytes;
  m_nPosition = 0;
  m_nBufferSize = nBufferSize;
  // A fixed buffer of 100 bytes is a file of 100 readable bytes. With a grow step it is an empty
  // file with room for 100.
  m_nFileSize = nGrowBytes == 0 ? nBufferSize : 0;
  m_lpBuffer = lpBuffer;
  m_bAutoDelete = nGrowBytes != 0;
}

// The caller must free the result; Close then finds no buffer to free.
BYTE* CMemFile::Detach() {
  BYTE* buffer = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_nFileSize = m_nBufferSize = m_nPosition = 0;
  return buffer;
}

BYTE* CMemFile::Alloc(SIZE_T nBytes) { return static_cast<BYTE*>(std::malloc(nBytes)); }
BYTE* CMemFile::Realloc(BYTE* lpMem, SIZE_T nBytes) { return static_cast<BYTE*>(std::realloc(lpMem, nBytes)); }
void CMemFile::Free(BYTE* lpMem) { std::free(lpMem); }

void CMemFile::GrowFile(SIZE_T dwNewLen) {
  if (dwNewLen <= m_nBufferSize) return;
  if (m_nGrowBytes == 0) AfxThrowMemoryException();
  SIZE_T newSize = m_nBufferSize;
  // Rounds up to whole steps: from 1000 bytes to at least 2500 in steps of 1024 gives 2523 / 1024
  // = 2 steps, so 3048.
  const SIZE_T steps = (dwNewLen - newSize + m_nGrowBytes - 1) / m_nGrowBytes;
  if (steps > (std::numeric_limits<SIZE_T>::max() - newSize) / m_nGrowBytes) AfxThrowMemoryException();
  newSize += steps * m_nGrowBytes;
  BYTE* buffer = m_lpBuffer ? Realloc(m_lpBuffer, newSize) : Alloc(newSize);
  if (!buffer) AfxThrowMemoryException();
  // Bytes between the old end and a position written past it read as zeros.
  std::memset(buffer + m_nBufferSize, 0, newSize - m_nBufferSize);
  m_lpBuffer = buffer;
  m_nBufferSize = newSize;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0 || m_nPosition >= m_nFileSize) return 0;
  if (!lpBuf) AfxThrowInvalidArgException();
  const SIZE_T n = std::min<SIZE_T>(nCount, m_nFileSize - m_nPosition);
  std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (!lpBuf) AfxThrowInvalidArgException();
  if (m_nPosition > std::numeric_limits<SIZE_T>::max() - nCount) AfxThrowFileException(CFileException::diskFull);
  const SIZE_T end = m_nPosition + nCount;
  if (end > m_nBufferSize) GrowFile(end);
  // The gap may hold old bytes from before a SetLength that shortened the file, so it is cleared
  // again.
  if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
  std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
  m_nPosition = end;
  if (end > m_nFileSize) m_nFileSize = end;
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
  LONGLONG base = 0;
  switch (nFrom) {
    case begin:
      base = 0;
      break;
    case current:
      base = static_cast<LONGLONG>(m_nPosition);
      break;
    case end:
      base = static_cast<LONGLONG>(m_nFileSize);
      break;
    default:
      AfxThrowInvalidArgException();
  }
  LONGLONG position = 0;
  // A position past the end is allowed and changes no size until something is written there.
  if (__builtin_add_overflow(base, lOff, &position) || position < 0) AfxThrowFileException(CFileException::badSeek);
  m_nPosition = static_cast<SIZE_T>(position);
  return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG dwNewLen) {
  if (dwNewLen > std::numeric_limits<SIZE_T>::max()) AfxThrowMemoryException();
  if (dwNewLen > m_nBufferSize) GrowFile(static_cast<SIZE_T>(dwNewLen));
  if (dwNewLen > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, dwNewLen - m_nFileSize);
  if (dwNewLen < m_nPosition) m_nPosition = static_cast<SIZE_T>(dwNewLen);
  m_nFileSize = static_cast<SIZE_T>(dwNewLen);
}

void CMemFile::Close() {
  if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nFileSize = m_nBufferSize = m_nPosition = 0;
}
