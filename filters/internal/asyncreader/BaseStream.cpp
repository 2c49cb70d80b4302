/*
 * Feeds numbered frames downstream on the streaming thread, using two clocks. m_rtPosition runs
 * through the media and picks the frame; m_rtSampleTime starts from zero with a new segment and
 * becomes the time stamp once divided by the rate. FillBuffer moves both on by one frame per
 * sample. A seek or rate change stores its values under m_cSharedState, then restarts a running
 * thread, which announces the new segment.
 */
#include "filters/internal/asyncreader/BaseStream.h"

#include <cmath>

CBaseStream::CBaseStream(LPCTSTR name, CSource* pParent, HRESULT* phr)
    : CSourceStream(name, phr, pParent, L"Output"),
      CSourceSeeking(name, static_cast<IPin*>(this), phr, &m_cSharedState) {
  CAutoLock lock(&m_cSharedState);
  // With a stop of zero, FillBuffer ends the stream at once until real limits are set.
  m_rtDuration = m_rtStop = 0;
}

CBaseStream::~CBaseStream() { CAutoLock lock(&m_cSharedState); }

STDMETHODIMP CBaseStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IMediaSeeking)) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

void CBaseStream::UpdateFromSeek() {
  if (!ThreadExists()) return;
  m_bFlushing = TRUE;
  // Flushing first frees a delivery blocked downstream, which Stop would otherwise wait for.
  // Callers have left m_cSharedState by now, because the thread may need it in FillBuffer before
  // it can stop.
  DeliverBeginFlush();
  Stop();
  DeliverEndFlush();
  m_bFlushing = FALSE;
  Run();
}

STDMETHODIMP CBaseStream::SetRate(double dRate) {
  if (dRate <= 0) return E_INVALIDARG;
  {
    CAutoLock lock(&m_cSharedState);
    m_dRateSeeking = dRate;
  }
  UpdateFromSeek();
  return S_OK;
}

HRESULT CBaseStream::OnThreadCreate() {
  CAutoLock lock(&m_cSharedState);
  m_rtSampleTime = 0;
  m_rtPosition = m_rtStart;
  return S_OK;
}

HRESULT CBaseStream::OnThreadStartPlay() {
  m_bDiscontinuity = TRUE;
  return DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
}

HRESULT CBaseStream::ChangeStart() {
  {
    CAutoLock lock(&m_cSharedState);
    m_rtSampleTime = 0;
    m_rtPosition = m_rtStart;
  }
  UpdateFromSeek();
  return S_OK;
}

HRESULT CBaseStream::ChangeStop() {
  {
    CAutoLock lock(&m_cSharedState);
    // The position is still short of the new stop, so the running thread will meet it without a
    // restart.
    if (m_rtPosition < m_rtStop) return S_OK;
  }
  UpdateFromSeek();
  return S_OK;
}

HRESULT CBaseStream::FillBuffer(IMediaSample* pSample) {
  REFERENCE_TIME start, stop;
  {
    CAutoLock lock(&m_cSharedState);
    if (m_rtPosition >= m_rtStop) return S_FALSE;
    BYTE* pOut = nullptr;
    if (FAILED(pSample->GetPointer(&pOut)) || !pOut) return S_FALSE;
    // No frame can be numbered without a frame length: the stream has ended.
    if (m_AvgTimePerFrame <= 0) return S_FALSE;
    // Rounds down: with 400000 units a frame, position 1000000 lies in frame 2.
    int nFrame = static_cast<int>(m_rtPosition / m_AvgTimePerFrame);
    long len = pSample->GetSize();
    HRESULT hr = FillFrame(pSample, nFrame, pOut, len);
    if (hr != S_OK) return hr;
    pSample->SetActualDataLength(len);
    // At rate 2 with 400000-unit frames, sample time 800000 is stamped 400000 to 600000.
    start = static_cast<REFERENCE_TIME>(static_cast<double>(m_rtSampleTime) / m_dRateSeeking);
    stop = start + static_cast<int>(static_cast<double>(m_AvgTimePerFrame) / m_dRateSeeking);
    pSample->SetTime(&start, &stop);
    m_rtSampleTime += m_AvgTimePerFrame;
    m_rtPosition += m_AvgTimePerFrame;
  }
  pSample->SetSyncPoint(TRUE);
  if (m_bDiscontinuity) {
    pSample->SetDiscontinuity(TRUE);
    m_bDiscontinuity = FALSE;
  }
  return S_OK;
}
