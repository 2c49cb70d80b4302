// The framework's file in memory: a buffer that grows in steps as it is
// written, read and positioned like any CFile.
#pragma once

#include "platform/fs/afxfile.h"

class CMemFile : public CFile {
  DECLARE_DYNAMIC(CMemFile)

 public:
  // An empty file whose buffer grows in steps of nGrowBytes.
  explicit CMemFile(UINT nGrowBytes = 1024);
  // Over a caller's buffer (see Attach).
  CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  ~CMemFile() override;

  // With nGrowBytes 0 the file is the whole buffer, of fixed size, and stays
  // the caller's; otherwise it starts empty, grows by reallocating the buffer
  // (which must come from malloc) and frees it when closed.
  void Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  // Hands the buffer back to the caller and empties the file.
  BYTE* Detach();

  UINT Read(void* lpBuf, UINT nCount) override;
  // Throws CMemoryException* when the file cannot grow.
  void Write(const void* lpBuf, UINT nCount) override;
  // Throws CFileException* (badSeek) before the start; past the end is allowed.
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetLength() const override { return m_nFileSize; }
  void SetLength(ULONGLONG dwNewLen) override;
  ULONGLONG GetPosition() const override { return m_nPosition; }
  void Flush() override {}
  void Close() override;
  void Abort() override { Close(); }

 protected:
  virtual BYTE* Alloc(SIZE_T nBytes);
  virtual BYTE* Realloc(BYTE* lpMem, SIZE_T nBytes);
  virtual void Free(BYTE* lpMem);
  // Makes the buffer hold at least dwNewLen bytes, in whole grow steps.
  virtual void GrowFile(SIZE_T dwNewLen);

  UINT m_nGrowBytes;
  SIZE_T m_nPosition = 0;
  SIZE_T m_nBufferSize = 0;
  SIZE_T m_nFileSize = 0;
  BYTE* m_lpBuffer = nullptr;
  BOOL m_bAutoDelete = TRUE;
};
