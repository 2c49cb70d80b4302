// The pull source frame of the player's readers: a derived reader supplies a
// random-access byte stream (CAsyncStream), and CAsyncReader offers it on one
// output pin through the whole IAsyncReader interface, queued asynchronous
// requests included. The CD, CD-XA and DVD title-set readers stand on it.
//
// Byte ranges travel in media samples as times: start = position × 10^7,
// stop = end × 10^7.
#pragma once

#include <list>
#include <memory>

#include "platform/dshow/baseclasses/amfilter.h"

// The byte stream a reader serves. The request engine always calls Lock,
// SetPointer, Read and Unlock as one unit.
class CAsyncStream {
 public:
  virtual ~CAsyncStream() = default;
  // S_OK when the position is taken; S_FALSE when it lies outside the stream.
  virtual HRESULT SetPointer(LONGLONG llPos) = 0;
  // Copies up to dwBytesToRead bytes from the read position. OLE_S_FIRST marks
  // the data as following a discontinuity.
  virtual HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) = 0;
  virtual LONGLONG Size(LONGLONG* pSizeAvailable = nullptr) = 0;
  virtual DWORD Alignment() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class CAsyncIoEngine;

// One read: the stream range, where the bytes go and, for queued requests,
// the sample to hand back.
class CAsyncIoRequest {
 public:
  CAsyncIoRequest(CAsyncIoEngine* engine, CAsyncStream* stream, LONGLONG pos, LONG length, BOOL aligned, BYTE* buffer,
                  IMediaSample* context, DWORD_PTR user)
      : m_engine(engine),
        m_stream(stream),
        m_pos(pos),
        m_length(length),
        m_aligned(aligned),
        m_buffer(buffer),
        m_context(context),
        m_user(user) {}

  // Reads the range under the stream's lock and records the result.
  HRESULT Complete();

  LONGLONG Position() const { return m_pos; }
  LONG Length() const { return m_length; }
  IMediaSample* Context() const { return m_context; }
  DWORD_PTR User() const { return m_user; }
  HRESULT Result() const { return m_hr; }

 private:
  CAsyncIoEngine* m_engine;
  CAsyncStream* m_stream;
  LONGLONG m_pos;
  LONG m_length;
  BOOL m_aligned;
  BYTE* m_buffer;
  IMediaSample* m_context;
  DWORD_PTR m_user;
  HRESULT m_hr = VFW_E_TIMEOUT;
};

// The request queue of a reader: one worker, started by the first queued
// request, completes requests in the order they came.
class CAsyncIoEngine {
 public:
  explicit CAsyncIoEngine(CAsyncStream* stream);
  // Cancels what waits, lets the running request finish and ends the worker.
  ~CAsyncIoEngine();
  CAsyncIoEngine(const CAsyncIoEngine&) = delete;
  CAsyncIoEngine& operator=(const CAsyncIoEngine&) = delete;

  HRESULT Request(LONGLONG pos, LONG length, BOOL aligned, BYTE* buffer, IMediaSample* context, DWORD_PTR user);
  HRESULT WaitForNext(DWORD timeout, IMediaSample** ppSample, DWORD_PTR* pUser, LONG* pActual);
  HRESULT SyncReadAligned(LONGLONG pos, LONG length, BYTE* buffer, LONG* pActual, IMediaSample* context);
  HRESULT SyncRead(LONGLONG pos, LONG length, BYTE* buffer);
  HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable);
  HRESULT BeginFlush();
  HRESULT EndFlush();

  DWORD Alignment() { return m_stream->Alignment(); }
  bool IsAligned(LONG value) const;
  bool IsAligned(LONGLONG value) const;
  bool IsAligned(const void* address) const;

 private:
  static DWORD WINAPI InitialThreadProc(LPVOID pv);
  void ThreadProc();
  std::unique_ptr<CAsyncIoRequest> TakeWork();
  void PutDone(std::unique_ptr<CAsyncIoRequest> request);

  CAsyncStream* m_stream;
  CCritSec m_listLock;
  bool m_flushing = false;
  std::list<std::unique_ptr<CAsyncIoRequest>> m_work;
  std::list<std::unique_ptr<CAsyncIoRequest>> m_done;
  CAMEvent m_workEvent{TRUE};
  CAMEvent m_doneEvent{TRUE};
  LONG m_outstanding = 0;
  bool m_waiting = false;
  CAMEvent m_allDoneEvent{FALSE};
  CAMEvent m_stopEvent{TRUE};
  HANDLE m_thread = nullptr;
};

class CAsyncReader;

class CAsyncOutputPin : public IAsyncReader, public CBasePin {
 public:
  CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIoEngine* engine, CCritSec* lock);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pType) override;

  // The pin's own connection procedure, for a reader that takes over
  // connecting (CAsyncReader::Connect).
  HRESULT ConnectAsBasePin(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) { return CBasePin::Connect(pReceivePin, pmt); }

  // IAsyncReader (and IPin's flush, which is the same operation)
  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 private:
  HRESULT InitAllocator(IMemAllocator** ppAlloc);
  // The byte range a sample asks for (its stop time cut to the stream's end
  // when it reaches past it), and its buffer.
  HRESULT ConvertSample(IMediaSample* pSample, LONGLONG* pPos, LONG* pLength, BYTE** ppBuffer);

  CAsyncReader* m_reader;
  CAsyncIoEngine* m_engine;
  bool m_queriedForAsyncReader = false;
};

class CAsyncReader : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  CAsyncReader(LPCTSTR pName, LPUNKNOWN pUnk, CAsyncStream* pStream, HRESULT* phr, const CLSID& clsid);
  ~CAsyncReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  // Runs the output pin's connection procedure; a derived reader can take
  // over connecting here.
  virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt);

  const CMediaType* LoadType() const { return &m_mt; }

 protected:
  CCritSec m_csFilter;
  CAsyncIoEngine m_Io;
  CAsyncOutputPin m_OutputPin;
  // Set by the derived reader's Load.
  CMediaType m_mt;
};
