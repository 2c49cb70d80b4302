// The "PlacidAR Audio Renderer": a thin DirectShow shell (MyFilter, its input
// pin MyPin and its clock MyClock) around the renderer core. The shell turns
// state changes, connection, media types, samples, end of stream, flushing,
// new segments and clock selection into core operations, and core results
// back into HRESULTs and graph events.
//
// Lock order: the pin's receive lock, the pin lock, the core lock, the
// clock's lock; the filter lock is taken by state changes and clock selection
// only. BeginFlush and Stop set the core's flush event before they take the
// receive lock, so a streaming thread waiting in the core lets go at once.
#pragma once

// The page base first: its user headers name the page interface's
// TranslateAccelerator.
#include "platform/dshow/baseclasses/cprop.h"
// (after the page base)
#include <memory>

#include "filters/audio/PropertyPages2.h"
#include "filters/audio/placid/MyClock.h"
#include "filters/audio/placid/RendererCore.h"
#include "filters/audio/placid/Settings.h"
#include "filters/audio/placid/StatusPage.h"
#include "platform/dshow/baseclasses/amfilter.h"

namespace PlacidAudioRenderer {

// {2AE00773-819A-40FB-A554-54827E116359}
inline constexpr CLSID CLSID_PlacidAudioRenderer = {
    0x2AE00773, 0x819A, 0x40FB, {0xA5, 0x54, 0x54, 0x82, 0x7E, 0x11, 0x63, 0x59}};

class MyFilter;

class MyPin final : public CCritSec, public CBaseInputPin {
 public:
  MyPin(MyFilter* filter, RendererCore* core, HRESULT* phr);
  ~MyPin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Inactive() override;

  // Ready unless connected, paused and the device buffer not yet full.
  bool WaitReady(DWORD milliseconds);
  // Whether the stream's end has come since the last flush or stop.
  bool EndOfStreamReceived() {
    CAutoLock pin(this);
    return m_eosReceived;
  }

 private:
  // Whether the source upstream of `pin` is live (IAMPushSource).
  bool IsLiveSource(IPin* pin);
  HRESULT Complete();

  MyFilter* m_filter;
  RendererCore* m_core;
  CCritSec m_receiveLock;
  int m_state = 0;
  bool m_eosReceived = false;
  bool m_eosDelivered = false;
  bool m_live = false;
  DWORD m_lastThread = 0;
  HANDLE m_filled = nullptr;
};

class MyFilter final : public CCritSec, public CBaseFilter, public ISpecifyPropertyPages2, public IStatusPageData {
 public:
  explicit MyFilter(const CLSID& clsid);
  ~MyFilter() override;
  // Makes the parts; the filter must hold a reference (the seeking
  // pass-through is aggregated into it).
  HRESULT Initialize(ISettings* settings);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;

  STDMETHODIMP GetPages(CAUUID* pPages) override;
  STDMETHODIMP CreatePage(const GUID& guid, IPropertyPage** ppPage) override;
  STDMETHODIMP GetPageData(BOOL fitText, std::vector<BYTE>* data) override;

  RendererCore* Core() const { return m_core.get(); }
  MyClock* Clock() const { return m_clock; }

 private:
  MyClock* m_clock = nullptr;
  std::unique_ptr<RendererCore> m_core;
  MyBasicAudio* m_basicAudio = nullptr;
  MyPin* m_pin = nullptr;
  CComPtr<IUnknown> m_seeking;
};

// A new PlacidAR filter for the process's settings object, as `IUnknown`
// with one reference.
HRESULT NewFilter(const CLSID& clsid, ISettings* settings, IUnknown** ppOut);

}  // namespace PlacidAudioRenderer
