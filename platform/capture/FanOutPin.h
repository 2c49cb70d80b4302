// The input pin of a filter that sends what it receives on to several
// output pins on the upstream's own thread (the Smart Tee, the DV Splitter):
// the end of the stream, flushes and new segments go on to every connected
// output, the end of the stream in order with the samples.
#pragma once

#include <functional>

#include "platform/dshow/baseclasses/amfilter.h"

namespace qmv::platform::capture {

class CFanOutInputPin : public CBaseInputPin {
 public:
  // `receiveLock` is held while a sample or the end of the stream is passed on.
  CFanOutInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, CCritSec* receiveLock, HRESULT* phr,
                  LPCWSTR name)
      : CBaseInputPin(objectName, filter, lock, phr, name), m_receiveLock(receiveLock) {}

  STDMETHODIMP EndOfStream() override {
    CAutoLock lock(m_receiveLock);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    ForEachConnectedOutput([](CBaseOutputPin& out) { out.DeliverEndOfStream(); });
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override {
    CAutoLock lock(m_pLock);
    HRESULT hr = CBaseInputPin::BeginFlush();
    ForEachConnectedOutput([](CBaseOutputPin& out) { out.DeliverBeginFlush(); });
    return hr;
  }
  STDMETHODIMP EndFlush() override {
    CAutoLock lock(m_pLock);
    ForEachConnectedOutput([](CBaseOutputPin& out) { out.DeliverEndFlush(); });
    return CBaseInputPin::EndFlush();
  }
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    CBaseInputPin::NewSegment(start, stop, rate);
    ForEachConnectedOutput([&](CBaseOutputPin& out) { out.DeliverNewSegment(start, stop, rate); });
    return S_OK;
  }
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

 protected:
  // Calls `call` with each output pin that is connected.
  virtual void ForEachConnectedOutput(const std::function<void(CBaseOutputPin&)>& call) = 0;

  CCritSec* m_receiveLock;
};

}  // namespace qmv::platform::capture
