// The muxer framework: a growing row of input pins "Input %u", one output pin
// "Output" that writes the multiplexed file through the downstream pin's
// IStream, and for every input a raw output pin "~Output %u" that writes that
// input's stream as a file of its own. The muxer thread takes the queued
// packets, always the one with the earliest start, and hands them to the
// derived muxer's write operations.
//
// Locks: the filter lock, then an input pin's receive lock, then its queue
// lock. The muxer thread takes one queue lock at a time and never the filter
// lock, so Stop, which holds the filter lock while the thread finishes, does
// not deadlock with it.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "common/DsmBags.h"
#include "common/MediaTimeSeeking.h"
#include "filters/internal/muxer/BitStream.h"
#include "filters/internal/muxer/StreamOutputPin.h"
#include "platform/dshow/baseclasses/amfilter.h"

struct MuxInputPacket;
class CBaseMuxerInputPin;
class CBaseMuxerFilter;

DECLARE_INTERFACE_IID_(IBaseMuxerRelatedPin, IUnknown, "EE6F2741-7DB4-4AAD-A3CB-545208EE4C0A") {
  STDMETHOD(SetRelated)(CBasePin * pPin) PURE;
  STDMETHOD_(CBasePin*, GetRelated)() PURE;

 protected:
  ~IBaseMuxerRelatedPin() = default;
};

class CBaseMuxerRelatedPin : public IBaseMuxerRelatedPin {
 public:
  virtual ~CBaseMuxerRelatedPin() = default;
  STDMETHODIMP SetRelated(CBasePin* pPin) override {
    m_pRelatedPin = pPin;
    return S_OK;
  }
  STDMETHODIMP_(CBasePin*) GetRelated() override { return m_pRelatedPin; }

 private:
  CBasePin* m_pRelatedPin = nullptr;
};

enum MuxPacketFlags : DWORD {
  MuxTimeValid = 1,
  MuxSyncPoint = 2,
  MuxDiscontinuity = 4,
  MuxEndOfStream = 8,
  MuxDemotedSyncPoint = 16,
};

// "Not set" for the times of a packet.
inline constexpr REFERENCE_TIME MuxNoTime = static_cast<REFERENCE_TIME>(-9223372036854775807LL - 1);

struct MuxInputPacket {
  explicit MuxInputPacket(CBaseMuxerInputPin* pin) : sourcePin(pin) {}
  bool IsTimeValid() const { return packetFlags & MuxTimeValid; }
  bool IsSyncPoint() const { return packetFlags & MuxSyncPoint; }
  bool IsDiscontinuity() const { return packetFlags & MuxDiscontinuity; }
  bool IsEndOfStream() const { return packetFlags & MuxEndOfStream; }

  CBaseMuxerInputPin* sourcePin;
  REFERENCE_TIME startTime = MuxNoTime;
  REFERENCE_TIME stopTime = MuxNoTime;
  std::vector<BYTE> payload;
  DWORD packetFlags = 0;
  int packetIndex = -1;
};

class CBaseMuxerInputPin : public CBaseInputPin, public CBaseMuxerRelatedPin, public IDSMPropertyBagImpl {
 public:
  static constexpr int MaxQueuedMuxPackets = 100;

  CBaseMuxerInputPin(LPCWSTR pName, CBaseMuxerFilter* pFilter, CCritSec* pLock, HRESULT* phr);
  ~CBaseMuxerInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  REFERENCE_TIME GetDuration() const { return m_rtDuration; }
  int GetID() const { return m_iID; }
  // Text and subtitle inputs deliver far apart; they never hold back the
  // others.
  bool IsSubtitleStream();
  bool IsEndOfStreamReceived() const { return m_fEOS; }

  // The queue, for the muxer thread.
  bool QueueEmpty();
  const MuxInputPacket* QueueHead();  // under the queue lock held by the caller
  std::unique_ptr<MuxInputPacket> PopPacket();
  CCritSec& QueueLock() { return m_csQueue; }
  void ClearQueue();
  void SignalAccept() { m_evAcceptPacket.Set(); }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;

 private:
  void PushPacket(std::unique_ptr<MuxInputPacket> packet);

  CBaseMuxerFilter* m_pMuxer;
  int m_iID;
  CCritSec m_csReceive;
  REFERENCE_TIME m_rtMaxStart = MuxNoTime;
  REFERENCE_TIME m_rtDuration = 0;
  bool m_fEOS = false;
  int m_iPacketIndex = 0;
  CCritSec m_csQueue;
  std::list<std::unique_ptr<MuxInputPacket>> m_queue;
  CAMEvent m_evAcceptPacket{TRUE};
};

class CBaseMuxerOutputPin : public CStreamOutputPin {
 public:
  CBaseMuxerOutputPin(LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr);

  // The bit writer over the downstream pin's IStream, made (and the stream
  // emptied) on first use; none without an IStream downstream.
  IBitStream* GetBitStream();

  HRESULT BreakConnect() override;
  HRESULT DeliverEndOfStream() override;

 private:
  CComPtr<IBitStream> m_pBitStream;
};

class CBaseMuxerRawOutputPin;

class CBaseMuxerFilter : public CBaseFilter,
                         public CCritSec,
                         protected CAMThread,
                         public CMediaTimeSeeking,
                         public IDSMPropertyBagImpl,
                         public IDSMResourceBagImpl,
                         public IDSMChapterBagImpl {
 public:
  CBaseMuxerFilter(LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid);
  ~CBaseMuxerFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  void AddInputPin();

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
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  // The state the streaming side sees: read without the filter lock.
  FILTER_STATE StreamingState() const { return m_streamingState; }
  // Wakes the muxer thread: a packet (or an end of stream) was queued.
  void PacketQueued() { m_evPacket.Set(); }

 protected:
  enum { CMD_EXIT = 0, CMD_RUN = 1 };

  virtual void InitMuxing() = 0;
  virtual void WriteHeader(IBitStream*) {}
  virtual void WriteHeader() {}
  virtual void WritePacket(IBitStream*, MuxInputPacket*) {}
  virtual void WritePacket(MuxInputPacket*) {}
  virtual void WriteFooter(IBitStream*) {}
  virtual void WriteFooter() {}
  virtual HRESULT CreateInputPin(LPCWSTR name, std::unique_ptr<CBaseMuxerInputPin>& pin);
  virtual HRESULT CreateRawOutputPin(LPCWSTR name, std::unique_ptr<CBaseMuxerRawOutputPin>& pin);

  // The inputs connected when the current run started, in pin order.
  const std::list<CBaseMuxerInputPin*>& RunPins() const { return m_pRunPins; }

  std::vector<std::unique_ptr<CBaseMuxerInputPin>> m_pInputs;
  std::unique_ptr<CBaseMuxerOutputPin> m_pOutput;
  std::vector<std::unique_ptr<CBaseMuxerRawOutputPin>> m_pRawOutputs;
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};

 private:
  DWORD ThreadProc() override;
  void MuxRun();
  // The queued packet to write next, by start time; null while an input that
  // may still send has nothing queued, unless `draining` (the run is ending
  // and what is queued is all there will be).
  std::unique_ptr<MuxInputPacket> NextPacket(bool draining = false);

  std::list<CBaseMuxerInputPin*> m_pActivePins;
  std::list<CBaseMuxerInputPin*> m_pRunPins;
  std::atomic<FILTER_STATE> m_streamingState{State_Stopped};
  CAMEvent m_evPacket{FALSE};
};
