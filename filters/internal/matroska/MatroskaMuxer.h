// The Matroska muxer: a DirectShow filter with a growing row of input pins
// "Track %u" and one output pin "Output" whose downstream IStream receives the
// whole file, written by the filter's own thread: EBML header, a Segment of
// unknown size holding the seek index (in a reserved space), Info, Tracks,
// one-second Clusters, Cues and Tags, with the seek index and the duration
// patched in at the end.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "common/MediaTimeSeeking.h"
#include "filters/internal/matroska/MatroskaWriter.h"
#include "filters/internal/muxer/StreamOutputPin.h"
#include "platform/dshow/baseclasses/amfilter.h"

DEFINE_GUID(CLSID_MatroskaMuxer, 0x1E1299A2, 0x9D42, 0x4F12, 0x87, 0x91, 0xD7, 0x9E, 0x37, 0x6F, 0x41, 0x43);
DEFINE_GUID(MEDIASUBTYPE_Matroska, 0x1AC0BEBD, 0x4D2B, 0x45AD, 0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88);

DECLARE_INTERFACE_IID_(IMatroskaMuxer, IUnknown, "38E2D43D-915D-493C-B373-888DB16EE3DC") {
  STDMETHOD(SetTimeOffsetCorrection)(bool fNegative, bool fPositive) PURE;

 protected:
  ~IMatroskaMuxer() = default;
};

class CMatroskaMuxerFilter;

class CMatroskaMuxerInputPin : public CBaseInputPin {
 public:
  static constexpr size_t MaxQueuedBlocks = 50;

  CMatroskaMuxerInputPin(LPCWSTR pName, CMatroskaMuxerFilter* pFilter, CCritSec* pLock, HRESULT* phr);
  ~CMatroskaMuxerInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  MatroskaWriter::TrackEntry* GetTrackEntry() { return m_pTE.get(); }
  REFERENCE_TIME GetDuration() const { return m_rtDur; }
  UINT64 TrackUid() const { return m_pTE ? m_pTE->TrackUID.Value() : 0; }

  // The queue, for the muxing thread.
  CCritSec& QueueLock() { return m_csQueue; }
  bool QueueEmptyLocked() const { return m_blocks.empty(); }
  const MatroskaWriter::BlockGroup* HeadLocked() const { return m_blocks.empty() ? nullptr : m_blocks.front().get(); }
  // Empties the queue (the filter does once its muxing thread has ended).
  void ClearQueue();
  std::unique_ptr<MatroskaWriter::BlockGroup> PopBlock();
  bool EndOfStreamLocked() const { return m_fEndOfStreamReceived; }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;

 private:
  HRESULT BuildTrackEntry(const CMediaType& mt);

  CMatroskaMuxerFilter* m_pMuxer;
  std::unique_ptr<MatroskaWriter::TrackEntry> m_pTE;
  std::vector<std::vector<BYTE>> m_rgbVorbisHdr;
  std::atomic<bool> m_fActive{false};
  CCritSec m_csReceive;
  REFERENCE_TIME m_rtLastStart = -1, m_rtLastStop = -1;
  REFERENCE_TIME m_rtDur = 0;
  CCritSec m_csQueue;
  std::list<std::unique_ptr<MatroskaWriter::BlockGroup>> m_blocks;
  bool m_fEndOfStreamReceived = false;
};

class CMatroskaMuxerOutputPin : public CStreamOutputPin {
 public:
  CMatroskaMuxerOutputPin(LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr);
};

class CMatroskaMuxerFilter : public CBaseFilter,
                             public CCritSec,
                             protected CAMThread,
                             public CMediaTimeSeeking,
                             public IMatroskaMuxer {
 public:
  CMatroskaMuxerFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CMatroskaMuxerFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  void EnsureFreeInputPin();
  // The 1-based position of the pin in the row of inputs (0 when not found).
  DWORD TrackNumberOf(const CMatroskaMuxerInputPin* pin);
  // A random, non-zero TrackUID that no other input uses.
  UINT64 NewTrackUid(const CMatroskaMuxerInputPin* forPin);

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  // IMatroskaMuxer
  STDMETHODIMP SetTimeOffsetCorrection(bool fNegative, bool fPositive) override;

  FILTER_STATE StreamingState() const { return m_streamingState; }
  void BlockQueued() { m_evBlock.Set(); }

 private:
  enum { CMD_EXIT = 0, CMD_RUN = 1 };
  DWORD ThreadProc() override;
  // Writes one file; a failed write of the stream aborts it with the
  // failure's HRESULT.
  void MuxFile(IStream* pStream, UINT64 reservePosition, UINT64 segmentDataStart, UINT64 reserveTotal,
               UINT64 infoPosition, MatroskaWriter::Info& info);

  std::vector<std::unique_ptr<CMatroskaMuxerInputPin>> m_pInputs;
  std::unique_ptr<CMatroskaMuxerOutputPin> m_pOutput;
  bool m_correctNegativeStart = true;
  bool m_correctPositiveStart = false;
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};
  std::atomic<FILTER_STATE> m_streamingState{State_Stopped};
  CAMEvent m_evBlock{FALSE};
};
