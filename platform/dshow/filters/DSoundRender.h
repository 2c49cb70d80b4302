// The system's audio renderer (CLSID_DSoundRender): PCM and float audio to
// an endpoint in shared mode, as the audio renderer category lists them
// ("Default DirectSound Device", and "DirectSound: <endpoint>" per render
// endpoint, which the renderer learns through IPersistPropertyBag).
//
// A stream in the endpoint's own rate and channel count is converted to the
// shared mix format (integer samples scaled to [-1, 1) floats, as the engine
// does it); any other goes to the engine as it is, which converts it itself.
// Samples are written as they arrive, waiting for room in the endpoint's
// buffer, so the renderer keeps pace with the endpoint, and its reference
// clock follows what the endpoint has played.
#pragma once

#include <atomic>
#include <string>

#include "platform/audio/audioclient.h"
#include "platform/dshow/amaudio.h"
#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/baseclasses/refclock.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/mapper/monikers.h"

namespace qmv::platform::dshow {

class CDSoundRender;

// The renderer's clock: the endpoint's played position while it plays, the
// system clock otherwise, never going back. An endpoint that has played all
// it was given stands still, but the stream's time does not: from there the
// clock runs on the system clock, so that a last sample stamped a little
// past its sound ends, and a video that outlasts the sound plays on.
class CDSoundClock : public CBaseReferenceClock {
 public:
  CDSoundClock(CDSoundRender* renderer, LPUNKNOWN outer, HRESULT* phr);
  REFERENCE_TIME GetPrivateTime() override;
  // The renderer starts and stops the endpoint: the clock follows. `client`
  // tells whether anything is left to play.
  void Started(IAudioClock* clock, IAudioClient* client);
  void Stopped();

 private:
  // The clock's time at `system`, under the lock; never before m_last.
  REFERENCE_TIME TimeLocked(REFERENCE_TIME system);

  CCritSec m_lock;
  IAudioClock* m_audioClock = nullptr;
  IAudioClient* m_client = nullptr;
  UINT64 m_frequency = 0;
  REFERENCE_TIME m_startPrivate = 0;  // private time at position 0 of this run
  REFERENCE_TIME m_offset = 0;        // added to the system clock when not playing
  REFERENCE_TIME m_last = 0;
  bool m_dry = false;              // the endpoint has played everything
  UINT64 m_dryPosition = 0;        // at this position,
  REFERENCE_TIME m_dryOffset = 0;  // from which the system clock plus this counts
};

class CDSoundRender : public CBaseRenderer,
                      public IBasicAudio,
                      public IAMAudioRendererStats,
                      public IPersistPropertyBag {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CDSoundRender(LPUNKNOWN unk, HRESULT* phr);
  ~CDSoundRender() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;
  HRESULT BeginFlush() override;
  HRESULT SendEndOfStream() override;
  STDMETHODIMP Stop() override;

  // IBasicAudio: volume in hundredths of a decibel (-10000..0), balance
  // likewise (negative: right channel attenuated).
  STDMETHODIMP put_Volume(LONG volume) override;
  STDMETHODIMP get_Volume(LONG* volume) override;
  STDMETHODIMP put_Balance(LONG balance) override;
  STDMETHODIMP get_Balance(LONG* balance) override;
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // IAMAudioRendererStats
  STDMETHODIMP GetStatParam(DWORD param, DWORD* value1, DWORD* value2) override;

  // IPersistPropertyBag: "DSGuid" names the device (the null GUID: default).
  STDMETHODIMP GetClassID(CLSID* clsid) override { return CBaseFilter::GetClassID(clsid); }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  // The endpoint this renderer plays to (empty: the default one).
  const std::wstring& EndpointId() const { return m_endpointId; }

 private:
  HRESULT OpenEndpoint();
  void CloseEndpoint();
  HRESULT Write(const BYTE* data, UINT32 frames);
  void ApplyVolume();

  CDSoundClock* m_clock = nullptr;
  std::wstring m_endpointId;
  CMediaType m_type;

  IAudioClient* m_client = nullptr;
  IAudioRenderClient* m_render = nullptr;
  IAudioClock* m_audioClock = nullptr;
  ISimpleAudioVolume* m_volume = nullptr;
  HANDLE m_bufferEvent = nullptr;  // the endpoint wants data
  HANDLE m_wake = nullptr;         // stop or flush: leave a wait for room
  UINT32 m_bufferFrames = 0;
  WORD m_inBlock = 0, m_outBlock = 0;
  bool m_convert = false;  // integer samples to the float mix format
  WORD m_inBits = 0, m_channels = 0;
  bool m_inFloat = false;
  bool m_started = false;
  std::vector<BYTE> m_converted;

  std::atomic<LONG> m_volumeDb{0}, m_balance{0};
  std::atomic<DWORD> m_discontinuities{0}, m_lastBufferMs{0}, m_breaks{0};
};

// Writes the audio renderer category's class-manager devices for the
// current render endpoints (and removes those of endpoints gone).
void RegisterAudioRendererDevices();

}  // namespace qmv::platform::dshow
