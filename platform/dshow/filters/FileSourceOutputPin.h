// The output pin "Output" of File Source (Async). It serves IAsyncReader to the
// downstream pin, which pulls the bytes it wants; nothing is pushed, so the
// pin has no IMemInputPin side and refuses a downstream pin that does not ask
// for IAsyncReader while connecting (VFW_E_NO_TRANSPORT).
//
// Byte ranges travel in samples as times: the start time is the first byte's
// position times UNITS, the stop time the end position times UNITS.
//
// Alignment: RequestAllocator settles an alignment (the larger of the
// caller's wish and the reader's own need, 1). Request and SyncReadAligned
// then want the position, the length and the buffer address on it; a
// length that runs to or past the end of the file may be ragged. SyncRead
// takes any range.
#pragma once

#include <atomic>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/filters/AsyncFile.h"
#include "platform/dshow/filters/AsyncRequestQueue.h"

namespace qmv::platform::dshow {

class CFileSourceOutputPin : public CBasePin, public IAsyncReader {
 public:
  CFileSourceOutputPin(CBaseFilter* pFilter, CCritSec* pLock, CAsyncFile* pFile, CAsyncRequestQueue* pQueue,
                       HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The one type the pin offers (set when the filter loads its file).
  void SetOfferedType(const CMediaType& mt);

  // CBasePin
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;

  // IPin: an output pin receives no stream.
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }

  // IAsyncReader (BeginFlush and EndFlush serve IPin as well).
  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // What the reader itself needs of buffers and positions.
  static constexpr LONG kRequiredAlignment = 1;

 private:
  struct AlignedRange {
    LONGLONG position;
    LONG length;
    BYTE* buffer;
  };
  // Reads the range out of the sample's times and checks it against the
  // settled alignment, the sample's buffer and the file.
  HRESULT CheckAlignedRange(IMediaSample* pSample, AlignedRange* pRange);

  CAsyncFile* const m_pFile;
  CAsyncRequestQueue* const m_pQueue;
  CMediaType m_offered;
  // Set when the pin being connected asks for IAsyncReader.
  std::atomic<bool> m_bQueriedForReader{false};
  std::atomic<LONG> m_lAlignment{kRequiredAlignment};
};

}  // namespace qmv::platform::dshow
