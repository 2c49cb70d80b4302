// A byte stream copied from a pull source to a file: the input pin pulls
// through the upstream IAsyncReader, the output pin writes into the
// downstream IStream (a file writer), block by block on a worker thread while
// the graph runs. IMediaSeeking reports the progress in bytes.
#pragma once

#include "common/MediaTimeSeeking.h"
#include <atomic>
#include <memory>

#include "platform/dshow/baseclasses/amfilter.h"

DEFINE_GUID(CLSID_StreamDriveThruFilter, 0x534FE6FD, 0xF1F0, 0x4AEC, 0x9F, 0x45, 0xFF, 0x39, 0x73, 0x20, 0xCE, 0x33);

class CStreamDriveThruInputPin : public CBasePin {
 public:
  CStreamDriveThruInputPin(const wchar_t* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CStreamDriveThruInputPin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pPin) override;

  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

  IAsyncReader* Reader() const { return m_pAsyncReader; }

 private:
  IAsyncReader* m_pAsyncReader = nullptr;
};

class CStreamDriveThruOutputPin : public CBaseOutputPin {
 public:
  CStreamDriveThruOutputPin(const wchar_t* name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CStreamDriveThruOutputPin() override;

  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pPin) override;

  IStream* Stream() const { return m_pStream; }

 private:
  IStream* m_pStream = nullptr;
};

class CStreamDriveThruFilter : public CBaseFilter, protected CAMThread, public CMediaTimeSeeking {
 public:
  enum DriveThruCommand { CMD_EXIT = 0, CMD_STOP = 1, CMD_PAUSE = 2, CMD_RUN = 3 };
  static constexpr LONGLONG CopyBlockSize = 65536;

  CStreamDriveThruFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CStreamDriveThruFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IMediaSeeking: positions in bytes.
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  DWORD ThreadProc() override;

 private:
  // Copies while the graph runs; a read or write failure is reported to the
  // graph (EC_ERRORABORT). True when an Exit taken while paused ends the
  // thread.
  bool Copy();

  CCritSec m_csLock;
  std::unique_ptr<CStreamDriveThruInputPin> m_pInput;
  std::unique_ptr<CStreamDriveThruOutputPin> m_pOutput;
  std::atomic<LONGLONG> m_position{0};
};
