// The Enhanced Video Renderer (CLSID_EnhancedVideoRenderer), input pin
// "EVR Input0", with its own mixer and an application's presenter.
//
// The presenter is given with IMFVideoRenderer::InitializeRenderer (no
// mixer: the renderer keeps its own). The renderer calls the presenter's
// IMFTopologyServiceLookupClient::InitServicePointers at once, and its
// lookup hands out, through MF_SERVICE_LOOKUP_GLOBAL:
//   MR_VIDEO_MIXER_SERVICE   the mixer (IMFTransform, see EvrMixer.h);
//   MR_VIDEO_RENDER_SERVICE  IMediaEventSink (events go to the graph as the
//                            renderer's own: the presenter's EC_COMPLETE
//                            ends the run) and IMFClock (the graph's clock
//                            in stream time: it runs, holds and stops with
//                            the renderer).
// ReleaseServicePointers comes when the presenter is replaced and when the
// renderer goes.
//
// What the presenter is told (IMFVideoPresenter::ProcessMessage and its
// IMFClockStateSink), in order:
//   connection, a new type         MFVP_MESSAGE_INVALIDATEMEDIATYPE
//   pause from stopped             MFVP_MESSAGE_BEGINSTREAMING, OnClockPause
//   run                            OnClockStart (the first run after a stop)
//                                  or OnClockRestart
//   pause from running             OnClockPause
//   stop                           OnClockStop, MFVP_MESSAGE_ENDSTREAMING
//   each picture at the mixer      MFVP_MESSAGE_PROCESSINPUTNOTIFY
//   a flush (seeking)              MFVP_MESSAGE_FLUSH
//   the end of the stream          MFVP_MESSAGE_ENDOFSTREAM, once the mixer
//                                  has given out its last picture
//   a frame step (IVideoFrameStep) MFVP_MESSAGE_STEP with the frames,
//                                  MFVP_MESSAGE_CANCELSTEP
// None of these is made with the renderer's locks held, so the presenter's
// threads may ask the pin and the filter meanwhile. The pin waits while the
// mixer holds a picture; a pause is complete once a picture is at the mixer.
//
// Without a presenter from the application (InitializeRenderer with none, or
// a connection before one was given) the renderer's own shows the pictures
// in the application's video window (EvrPresenter.h); its
// IMFVideoDisplayControl is the render service's. The pin takes interposers
// (IRendererPinInterposition), as VMR-9's does.
//
// SetNumberOfStreams (before the reference pin connects) adds the pins of
// the mixer's substreams, "EVR Input1" and on: each takes what the mixer
// takes, its pictures are mixed over the reference stream's (EvrMixer.h),
// and its end of stream ends nothing; only the reference stream's pictures
// reach the presenter.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/filters/EvrMixer.h"
#include "platform/dshow/filters/InterposingInputPin.h"
#include "platform/mf/evr.h"

namespace qmv::platform::dshow {

// Writes the renderer's entry in the filter mapper.
void RegisterEnhancedVideoRendererEntries();

class CEnhancedVideoRenderer;
class CEvrSubstreamPin;
class CEvrClock;
class CEvrEventSink;
class CEvrServiceLookup;

class CEvrInputPin final : public CInterposingInputPin {
 public:
  CEvrInputPin(CEnhancedVideoRenderer* renderer, HRESULT* phr);

  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 private:
  CEnhancedVideoRenderer* m_evr;
};

class CEnhancedVideoRenderer : public CBaseRenderer,
                               public IMFVideoRenderer,
                               public IEVRFilterConfig,
                               public IMFGetService,
                               public IAMFilterMiscFlags,
                               public IKsPropertySet {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CEnhancedVideoRenderer(LPUNKNOWN unk, HRESULT* phr);
  ~CEnhancedVideoRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseFilter / CBaseRenderer
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT DoRenderSample(IMediaSample*) override { return E_UNEXPECTED; }  // the presenter shows pictures

  // IMFVideoRenderer
  STDMETHODIMP InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) override;
  // IEVRFilterConfig
  STDMETHODIMP SetNumberOfStreams(DWORD streams) override;
  STDMETHODIMP GetNumberOfStreams(DWORD* streams) override;
  // IMFGetService
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override;
  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  // IKsPropertySet: frame stepping (AM_KSPROPSETID_FrameStep) goes to the
  // presenter as MFVP_MESSAGE_STEP and MFVP_MESSAGE_CANCELSTEP; the presenter
  // sends EC_STEP_COMPLETE.
  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data, DWORD bytes) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data, DWORD bytes,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // For the pin and the service objects.
  void ConnectionMade();
  HRESULT OnEndOfStream();
  void OnBeginFlush();
  void OnEndFlush();
  HRESULT LookupService(REFGUID service, REFIID riid, void** ppv);
  HRESULT NotifyFromPresenter(LONG code, LONG_PTR param1, LONG_PTR param2);
  // Taken before the filter lock, never while it is held.
  std::recursive_mutex& StateLock() { return m_stateLock; }

 private:
  // The presenter with a reference the caller releases (null without one).
  IMFVideoPresenter* Presenter();
  void Tell(MFVP_MESSAGE_TYPE message, ULONG_PTR param = 0);
  // A flush or a stop ends the stream's segment: an end of stream of that
  // segment still on its way to the presenter is dropped.
  void EndSegment();

  CEvrInputPin* m_pin = nullptr;
  std::vector<CEvrSubstreamPin*> m_substreamPins;  // streams 1 and on, under the creation lock
  CEvrMixer* m_mixer = nullptr;
  CEvrClock* m_clock = nullptr;
  CEvrEventSink* m_sink = nullptr;
  CEvrServiceLookup* m_lookup = nullptr;

  std::mutex m_presenterLock;
  IMFVideoPresenter* m_presenter = nullptr;
  DWORD m_streams = 1;

  // State changes, connections and presenter changes in order, without the
  // filter lock while the presenter hears of them (Run pauses first, and a
  // connection may make the renderer's own presenter, hence recursive). The
  // one order is this lock, then the filter lock.
  std::recursive_mutex m_stateLock;
  bool m_runSinceStop = false;

  // The segment an end of stream belongs to (under the renderer lock), and
  // the lock that keeps telling an end apart from ending its segment, so
  // that the presenter never hears of an end after the flush that dropped
  // it. Never taken with the filter lock held.
  std::mutex m_endLock;
  std::uint64_t m_segment = 0;
};

}  // namespace qmv::platform::dshow
