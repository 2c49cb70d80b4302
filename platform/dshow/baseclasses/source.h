// CSource and CSourceStream: a push source whose output pins each run a
// worker thread that fills samples (FillBuffer) and delivers them while the
// filter is paused or running.
//
// The worker's commands: Init (OnThreadCreate), Pause/Run (push samples until
// a command arrives or downstream refuses one), Stop (stop pushing) and Exit.
// Going inactive decommits the allocator first, so a worker waiting for a
// free buffer wakes and can take the Stop.
#pragma once

#include "platform/dshow/baseclasses/amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  CCritSec* pStateLock() { return &m_cStateLock; }

  HRESULT AddPin(CSourceStream* pStream);
  HRESULT RemovePin(CSourceStream* pStream);
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  int FindPinNumber(IPin* iPin);

 protected:
  int m_iPins = 0;
  CSourceStream** m_paStreams = nullptr;
  CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
  ~CSourceStream() override;

 protected:
  CSource* m_pFilter;

  // Fills one sample; S_FALSE ends the stream (end of stream is delivered),
  // an error aborts it (EC_ERRORABORT).
  virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

 public:
  HRESULT Active() override;
  HRESULT Inactive() override;

  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
  using CBaseOutputPin::Run;
  // Stops and joins the worker of a stream still active. The filter calls it
  // for every stream before deleting any: the worker calls the stream's
  // virtual functions, which must not run while the stream is destroyed.
  void EndWorker();

 protected:
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* pCom) {
    DWORD param = 0;
    BOOL has = CAMThread::CheckRequest(&param);
    if (has && pCom) *pCom = static_cast<Command>(param);
    return has;
  }

  DWORD ThreadProc() override;
  virtual HRESULT DoBufferProcessingLoop();
  // Asked before each sample is taken: false when there is nothing to fill
  // yet (a live source waiting for its next capture); the loop then looks
  // for a command and asks again. The wait, if any, is the stream's.
  virtual bool ReadyToFill() { return true; }

  // One media type by default; override the indexed form to offer more.
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  virtual HRESULT GetMediaType(CMediaType*) { return E_UNEXPECTED; }

  STDMETHODIMP QueryId(LPWSTR* Id) override;
};
