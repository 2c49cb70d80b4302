// File Writer, CLSID_FileWriter: the system's sink that writes what it
// receives to the file named by IFileSinkFilter. Each sample is written at
// the byte position its start time gives (untimed samples follow the last
// write). Its input pin also offers IStream, through which a multiplexer
// writes the file itself (seeking back to patch headers). Writes go through
// a buffer: a failure is reported by the call that writes the buffer out
// (a write past it, Commit, SetSize, a read, or the end of the stream, which
// then aborts the stream instead of completing it).
//
// The file is opened when the filter pauses. Stopping writes the buffer out
// but keeps the file open for a multiplexer upstream that finishes its file
// after the graph stopped this filter; that multiplexer's end of stream, the
// next start, a new file name or the filter's end closes it. With AM_FILE_OVERWRITE an existing file is
// truncated when it opens; otherwise its bytes beyond what is written stay.
// The end of the stream completes the filter (EC_COMPLETE), as a renderer's
// does.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

HRESULT CreateFileWriter(IUnknown* pUnkOuter, REFIID riid, void** ppv);

class CFileWriter;

class CFileWriterInputPin : public CBaseInputPin, public IStream {
 public:
  CFileWriterInputPin(CFileWriter* filter, CCritSec* lock, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"in", Id); }

  // ISequentialStream / IStream over the open file.
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD grfCommitFlags) override;
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  CFileWriter* m_writer;
};

class CFileWriter : public CBaseFilter, public IFileSinkFilter2, public IAMFilterMiscFlags {
 public:
  CFileWriter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CFileWriter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IFileSinkFilter2
  STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP SetMode(DWORD dwFlags) override;
  STDMETHODIMP GetMode(DWORD* pdwFlags) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

 private:
  friend class CFileWriterInputPin;

  HRESULT OpenFile();
  HRESULT CloseFile();
  // The write buffer holds one run of bytes starting at m_bufferPos.
  HRESULT FlushBuffer();
  HRESULT WriteAt(ULONGLONG position, const BYTE* data, ULONG size);
  HRESULT ReadAt(ULONGLONG position, BYTE* data, ULONG size, ULONG* read);
  ULONGLONG FileEnd();
  void CompleteStream();

  CCritSec m_lock;
  CCritSec m_fileLock;  // the file, the buffer and the stream position
  CFileWriterInputPin m_pin;
  std::wstring m_fileName;
  CMediaType m_mt;
  DWORD m_mode = 0;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  ULONGLONG m_position = 0;       // of the IStream and of untimed samples
  ULONGLONG m_fileSize = 0;       // on disk, without the buffer
  std::vector<BYTE> m_buffer;
  ULONGLONG m_bufferPos = 0;
  bool m_eos = false;
};

}  // namespace qmv::platform::dshow
