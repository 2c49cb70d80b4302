// The file reader the splitter framework creates when it loads a local file
// itself: a plain COM object (not a filter) that reads one file, or a list of
// clip files back to back as one stream, through synchronous IAsyncReader
// calls.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

DECLARE_INTERFACE_IID_(ISyncReader, IUnknown, "6DDB4EE7-45A0-4459-A508-BD77B32C91B2") {
  STDMETHOD_(void, SetCancelEvent)(HANDLE hEvent) PURE;
  STDMETHOD_(bool, HasErrors)() PURE;
  STDMETHOD_(void, ClearErrors)() PURE;
  STDMETHOD_(void, SetPTSOffset)(REFERENCE_TIME * rtPTSOffset) PURE;

 protected:
  ~ISyncReader() = default;
};

DECLARE_INTERFACE_IID_(IFileHandle, IUnknown, "7D55F67A-826E-40B9-8A7D-3DF0CBBD272D") {
  STDMETHOD_(HANDLE, GetFileHandle)() PURE;
  STDMETHOD_(LPCWSTR, GetFileName)() PURE;

 protected:
  ~IFileHandle() = default;
};

// One clip of a playlist: a file and the part of the time line it covers.
struct CMultiFilesClip {
  CStringW fileName;
  REFERENCE_TIME in = 0;
  REFERENCE_TIME out = 0;
};

// A run of part files read as one stream. Failures are reported through the
// results only: a part that cannot be opened ends a read with what was read.
class CMultiFiles {
 public:
  enum SeekOrigin { begin = 0, current = 1, end = 2 };
  static constexpr ULONGLONG kSeekFailed = ~0ULL;

  CMultiFiles() = default;
  virtual ~CMultiFiles();
  CMultiFiles(const CMultiFiles&) = delete;
  CMultiFiles& operator=(const CMultiFiles&) = delete;

  virtual bool Open(LPCWSTR fileName, UINT openFlags = 0);
  virtual bool OpenFiles(const std::vector<CMultiFilesClip>& clips);
  virtual ULONGLONG Seek(LONGLONG offset, UINT origin);
  virtual ULONGLONG GetLength();
  virtual UINT Read(void* buffer, UINT count);
  virtual void Close();

 protected:
  bool OpenPart(int part);
  void ClosePart();
  void Reset();

  REFERENCE_TIME* m_pCurrentPTSOffset = nullptr;
  std::vector<CStringW> m_strFiles;
  std::vector<ULONGLONG> m_FilesSize;
  std::vector<REFERENCE_TIME> m_rtPtsOffsets;
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  int m_nCurPart = -1;
  ULONGLONG m_llTotalLength = 0;
};

class CAsyncFileReader : public CUnknown,
                         public CMultiFiles,
                         public IAsyncReader,
                         public ISyncReader,
                         public IFileHandle {
 public:
  CAsyncFileReader(LPCWSTR fileName, HRESULT& hr);
  CAsyncFileReader(const std::vector<CMultiFilesClip>& clips, HRESULT& hr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAsyncReader: synchronous reads and the length only.
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

  // ISyncReader
  STDMETHODIMP_(void) SetCancelEvent(HANDLE hEvent) override { m_hBreakEvent = hEvent; }
  STDMETHODIMP_(bool) HasErrors() override { return m_lOsError != 0; }
  STDMETHODIMP_(void) ClearErrors() override { m_lOsError = 0; }
  STDMETHODIMP_(void) SetPTSOffset(REFERENCE_TIME* rtPTSOffset) override { m_pCurrentPTSOffset = rtPTSOffset; }

  // IFileHandle
  STDMETHODIMP_(HANDLE) GetFileHandle() override { return m_hFile; }
  STDMETHODIMP_(LPCWSTR) GetFileName() override;

 private:
  LONGLONG m_len = -1;
  HANDLE m_hBreakEvent = nullptr;
  LONG m_lOsError = 0;
};
