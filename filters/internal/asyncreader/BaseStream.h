// The output pin of the player's internal push sources: a source pin with its
// own streaming thread joined with its IMediaSeeking. A derived stream fills
// frame n of its media (FillFrame); the base numbers the frames from the
// position, stamps the samples for the current rate and restarts the stream
// when a seek or a rate change arrives while it runs.
#pragma once

#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/baseclasses/source.h"

class CBaseStream : public CSourceStream, public CSourceSeeking {
 public:
  CBaseStream(LPCTSTR name, CSource* pParent, HRESULT* phr);
  ~CBaseStream() override;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetRate(double dRate) override;

 protected:
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;

  // Fills at most *pLength bytes of pOut with frame nFrame (counted from 0 at
  // the media start) and sets *pLength to the bytes filled. S_FALSE ends the
  // stream normally; a failure ends it with an error.
  virtual HRESULT FillFrame(IMediaSample* pSample, int nFrame, PBYTE pOut, long& len) = 0;

  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override { return S_OK; }

  CCritSec m_cSharedState;
  REFERENCE_TIME m_AvgTimePerFrame = 0;
  REFERENCE_TIME m_rtSampleTime = 0;
  REFERENCE_TIME m_rtPosition = 0;
  BOOL m_bDiscontinuity = FALSE;
  BOOL m_bFlushing = FALSE;

 private:
  // Ends the running segment and starts a new one at the new values.
  void UpdateFromSeek();
};
