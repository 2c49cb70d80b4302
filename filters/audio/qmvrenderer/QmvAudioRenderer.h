// The QMV audio renderer: the player's own renderer of PCM (integer or float)
// and IEC 61937 bitstreams through WASAPI, shared or exclusive, driven by the
// device's event or by polling (push). The input is converted, remixed,
// resampled, played at another tempo and crossfed on the streaming thread
// into a queue of packets in the device's format; a render thread at the
// "Pro Audio" priority moves them into the device buffer. The renderer's
// clock follows the device's play position.
//
// Threads: the streaming thread (pin calls, conversion, queueing), the render
// thread (buffer fills), the graph's thread (state changes, settings), the
// timer thread (the idle release) and the endpoint-notification thread.
// Locks, in the order they are taken: the pin's receive lock, the interface
// lock, the renderer lock; the format lock, the device lock; the format lock,
// the start lock, the clock's lock. The buffer fill (the render thread's, or
// the streaming thread's at a full queue) takes the device lock and inside it
// the queue mutex and the clock's lock. A thread that pauses the render thread
// never holds the device lock while it waits. The need-data event changes
// under its own lock, the last one taken (nothing is taken inside it).
#pragma once

#include <bs2b/bs2b.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "filters/audio/PropertyPages2.h"
#include "filters/audio/tools/AudioFilterChain.h"
#include "filters/audio/tools/AudioTools.h"
#include "filters/audio/tools/ChannelMixer.h"
#include "filters/audio/tools/SampleConverters.h"
#include "platform/audio/audioclient.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/refclock.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/text/atlstr.h"

// A second in REFERENCE_TIME's 100-ns units, the unit of every time the
// renderer keeps.
inline constexpr REFERENCE_TIME kRendererUnits = 10000000;

// {601D2A2B-9CDE-40BD-8650-0485E3522727}
inline constexpr CLSID CLSID_QmvAudioRenderer = {
    0x601D2A2B, 0x9CDE, 0x40BD, {0x86, 0x50, 0x04, 0x85, 0xE3, 0x52, 0x27, 0x27}};
// {1E53BA32-3BCC-4DFF-9342-34E46BE3F5A5}
inline constexpr CLSID CLSID_QmvAudioRendererSettingsPage = {
    0x1E53BA32, 0x3BCC, 0x4DFF, {0x93, 0x42, 0x34, 0xE4, 0x6B, 0xE3, 0xF5, 0xA5}};
// {E3D0704B-1579-4E9E-8674-2674CB90D07A}
inline constexpr CLSID CLSID_QmvAudioRendererStatusPage = {
    0xE3D0704B, 0x1579, 0x4E9E, {0x86, 0x74, 0x26, 0x74, 0xCB, 0x90, 0xD0, 0x7A}};

DECLARE_INTERFACE_IID_(IQmvAudioRendererFilter, IUnknown, "495D2C66-D430-439B-9DEE-40F9B7929BBA") {
  STDMETHOD(SaveSettings)() PURE;
  STDMETHOD(SetWasapiMode)(int nValue) PURE;
  STDMETHOD_(int, GetWasapiMode)() PURE;
  STDMETHOD(SetWasapiMethod)(int nValue) PURE;
  STDMETHOD_(int, GetWasapiMethod)() PURE;
  STDMETHOD(SetBufferDuration)(int nValue) PURE;
  STDMETHOD_(int, GetBufferDuration)() PURE;
  STDMETHOD(SetDeviceId)(const CStringW& deviceId, const CStringW& deviceName) PURE;
  STDMETHOD(GetDeviceId)(CStringW & deviceId, CStringW & deviceName) PURE;
  STDMETHOD_(UINT, GetMode)() PURE;
  STDMETHOD(GetFormats)(WAVEFORMATEX * *ppWfxIn, WAVEFORMATEX * *ppWfxOut) PURE;
  STDMETHOD(SetBitExactOutput)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetBitExactOutput)() PURE;
  STDMETHOD(SetSystemLayoutChannels)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetSystemLayoutChannels)() PURE;
  STDMETHOD(SetAltCheckFormat)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetAltCheckFormat)() PURE;
  STDMETHOD(SetReleaseDeviceIdle)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetReleaseDeviceIdle)() PURE;
  STDMETHOD_(UINT, GetBitstreamType)() PURE;
  STDMETHOD_(CStringW, GetCurrentDeviceName)() PURE;
  STDMETHOD_(CStringW, GetCurrentDeviceId)() PURE;
  STDMETHOD(SetCrossFeed)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetCrossFeed)() PURE;
  STDMETHOD(SetDummyChannels)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetDummyChannels)() PURE;
  STDMETHOD(SetPauseKeepActive)(BOOL bValue) PURE;
  STDMETHOD_(BOOL, GetPauseKeepActive)() PURE;

 protected:
  ~IQmvAudioRendererFilter() = default;
};

// Values of GetMode and GetBitstreamType.
enum QmvRendererMode : UINT { QMV_MODE_SHARED = 0, QMV_MODE_EXCLUSIVE = 1, QMV_MODE_BITSTREAM = 2, QMV_MODE_NONE = 3 };
enum QmvBitstreamType : UINT {
  QMV_BITSTREAM_UNKNOWN = 0,
  QMV_BITSTREAM_AC3 = 1,
  QMV_BITSTREAM_DTS = 2,
  QMV_BITSTREAM_EAC3 = 3,
  QMV_BITSTREAM_TRUEHD = 4,
  QMV_BITSTREAM_DTSHD = 5,
};

// One entry of the output-device list: the default device has an empty id.
struct QmvAudioDevice {
  CStringW name;
  CStringW id;
};
// Fills `list` (when given) with the default device first when asked, then
// the active render endpoints; S_OK when the list is not empty.
HRESULT EnumerateAudioDevices(IMMDeviceEnumerator* enumerator, std::vector<QmvAudioDevice>* list, UINT* count,
                              bool includeDefault);
// The default render endpoint of the console role.
HRESULT GetDefaultAudioDevice(IMMDeviceEnumerator* enumerator, QmvAudioDevice* device);

class CQmvAudioRenderer;

// The renderer's clock: the device's play position while the device plays,
// the high-resolution timer from where it left otherwise.
class CAudioSyncClock : public CBaseReferenceClock {
 public:
  CAudioSyncClock(LPUNKNOWN owner, HRESULT* phr);
  REFERENCE_TIME GetPrivateTime() override;
  void Attach(IAudioClock* clock, REFERENCE_TIME base);
  void Detach();
  bool IsAttached();
  // A jump of the time stamps the device plays.
  void AddCorrection(REFERENCE_TIME delta);
  CCritSec* ClockLock() { return this; }
  // For the tests: the device clock it follows, if any.
  CComPtr<IAudioClock> DeviceClock();

 private:
  CComPtr<IAudioClock> m_audioClock;
  REFERENCE_TIME m_base = 0;
  REFERENCE_TIME m_correction = 0;
  REFERENCE_TIME m_lastOffset = 0;
  UINT64 m_startPosition = 0;
};

class CQmvAudioRendererInputPin : public CRendererInputPin {
 public:
  CQmvAudioRendererInputPin(CQmvAudioRenderer* renderer, HRESULT* phr);
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CQmvAudioRenderer* m_renderer;
  CCritSec m_receiveLock;
};

class CQmvAudioRenderer : public CBaseRenderer,
                          public IBasicAudio,
                          public IMediaSeeking,
                          public IMMNotificationClient,
                          public IAMStreamSelect,
                          public ISpecifyPropertyPages2,
                          public IQmvAudioRendererFilter {
 public:
  CQmvAudioRenderer(LPUNKNOWN punk, HRESULT* phr);
  ~CQmvAudioRenderer() override;
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN punk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndFlush() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IDispatch and IBasicAudio
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  STDMETHODIMP put_Volume(LONG lVolume) override;
  STDMETHODIMP get_Volume(LONG* plVolume) override;
  STDMETHODIMP put_Balance(LONG lBalance) override;
  STDMETHODIMP get_Balance(LONG* plBalance) override;

  // IMediaSeeking: everything goes upstream but the rate, kept for the tempo.
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IMMNotificationClient
  STDMETHODIMP OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD dwNewState) override;
  STDMETHODIMP OnDeviceAdded(LPCWSTR pwstrDeviceId) override;
  STDMETHODIMP OnDeviceRemoved(LPCWSTR pwstrDeviceId) override;
  STDMETHODIMP OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR pwstrDefaultDeviceId) override;
  STDMETHODIMP OnPropertyValueChanged(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) override;

  // IAMStreamSelect: the output devices, the default one first.
  STDMETHODIMP Count(DWORD* pcStreams) override;
  STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, LPWSTR* ppszName,
                    IUnknown** ppObject, IUnknown** ppUnk) override;
  STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

  // ISpecifyPropertyPages2
  STDMETHODIMP GetPages(CAUUID* pPages) override;
  STDMETHODIMP CreatePage(const GUID& guid, IPropertyPage** ppPage) override;

  // IQmvAudioRendererFilter
  STDMETHODIMP SaveSettings() override;
  STDMETHODIMP SetWasapiMode(int nValue) override;
  STDMETHODIMP_(int) GetWasapiMode() override;
  STDMETHODIMP SetWasapiMethod(int nValue) override;
  STDMETHODIMP_(int) GetWasapiMethod() override;
  STDMETHODIMP SetBufferDuration(int nValue) override;
  STDMETHODIMP_(int) GetBufferDuration() override;
  STDMETHODIMP SetDeviceId(const CStringW& deviceId, const CStringW& deviceName) override;
  STDMETHODIMP GetDeviceId(CStringW& deviceId, CStringW& deviceName) override;
  STDMETHODIMP_(UINT) GetMode() override;
  STDMETHODIMP GetFormats(WAVEFORMATEX** ppWfxIn, WAVEFORMATEX** ppWfxOut) override;
  STDMETHODIMP SetBitExactOutput(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetBitExactOutput() override;
  STDMETHODIMP SetSystemLayoutChannels(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetSystemLayoutChannels() override;
  STDMETHODIMP SetAltCheckFormat(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetAltCheckFormat() override;
  STDMETHODIMP SetReleaseDeviceIdle(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetReleaseDeviceIdle() override;
  STDMETHODIMP_(UINT) GetBitstreamType() override;
  STDMETHODIMP_(CStringW) GetCurrentDeviceName() override;
  STDMETHODIMP_(CStringW) GetCurrentDeviceId() override;
  STDMETHODIMP SetCrossFeed(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetCrossFeed() override;
  STDMETHODIMP SetDummyChannels(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetDummyChannels() override;
  STDMETHODIMP SetPauseKeepActive(BOOL bValue) override;
  STDMETHODIMP_(BOOL) GetPauseKeepActive() override;

  // For the tests: the delay of the idle release (5000 ms), the clock, and
  // the device's stream (none before the first sample and after the close).
  void SetIdleReleaseDelay(DWORD milliseconds) { m_idleDelayMs = milliseconds; }
  CAudioSyncClock* Clock() const { return m_clock; }
  CComPtr<IAudioClient> DeviceStream();

 private:
  friend class CQmvAudioRendererInputPin;

  // The sample-format description of one side of the conversion.
  struct SampleDescription {
    int code = SAMPLE_FMT_NONE;
    DWORD mask = 0;
    int channels = 0;
    int rate = 0;
  };
  struct Settings {
    int deviceMode = 0;
    int wasapiMethod = 0;
    int bufferDuration = 50;
    CStringW soundDeviceId;
    CStringW soundDeviceName;
    BOOL useBitExactOutput = TRUE;
    BOOL useSystemLayoutChannels = TRUE;
    BOOL altCheckFormat = FALSE;
    BOOL releaseDeviceIdle = FALSE;
    BOOL crossFeed = FALSE;
    BOOL dummyChannels = TRUE;
    BOOL pauseKeepActive = FALSE;
  };

  // Settings (QmvRendererFilter.cpp).
  template <class T>
  T Setting(T Settings::*field) {
    CAutoLock lock(&m_settingsLock);
    return m_settings.*field;
  }
  // Stores a flag that takes effect by itself, and its copy for the threads
  // that read it without the settings lock.
  HRESULT StoreFlag(BOOL Settings::*field, BOOL value, std::atomic<bool>* mirror = nullptr) {
    CAutoLock lock(&m_settingsLock);
    m_settings.*field = value;
    if (mirror) *mirror = value != FALSE;
    return S_OK;
  }
  void LoadSettings();
  void ReinitializeWhenRunning();
  bool InGraph() const { return m_pGraph != nullptr; }

  // Device selection and format negotiation (QmvRendererDevice.cpp).
  HRESULT OpenDevice(bool useDefault);
  HRESULT CreateAudioClient();
  HRESULT ReleaseAudioClient(bool releaseDevice);
  HRESULT ConfigureOutput(const WAVEFORMATEX* input);
  HRESULT InitializeAudioClient(const WAVEFORMATEX* format, bool check);
  bool ProbeDeviceFormats();
  HRESULT SelectBitExactFormat(const WAVEFORMATEX* input, WAVEFORMATEXTENSIBLE* out);
  HRESULT DeviceFormatOfStore(std::vector<BYTE>* candidate);
  HRESULT TrialByOpening(const WAVEFORMATEX* input, bool* done);
  bool IsSupportedExclusive(const WAVEFORMATEX* format);
  void BuildPcmFormat(WAVEFORMATEXTENSIBLE* f, WORD channels, DWORD mask, DWORD rate, WORD depth, WORD valid);
  void FillDescriptions();
  void ClearCapabilities();

  // Rendering, queue and render thread (QmvRendererStream.cpp).
  HRESULT ProcessSample(IMediaSample* sample);
  HRESULT QueuePacket(std::unique_ptr<AudioPacket> packet);
  void PushPacket(std::unique_ptr<AudioPacket> packet);
  uint64_t QueuedBytes();
  void FlushQueue();
  void ResetTimestamps();
  void DrainAtEndOfStream();
  // A timed sample that follows what was played, converted straight into a
  // running shared-mode device with room for it and nothing queued before
  // it; false when it must take the queue.
  bool WriteStraightToDevice(const BYTE* data, size_t length, REFERENCE_TIME start);
  void WriteFromStreamingThread();
  HRESULT RenderData();
  HRESULT FillDeviceBuffer(bool* again);
  std::unique_ptr<AudioPacket> NewPacket();
  HRESULT StartRenderThread();
  void PauseRenderThread();
  static DWORD WINAPI RenderThreadProc(LPVOID self);
  DWORD RenderThread();
  HRESULT StartAudioClient();
  HRESULT ReinitializeDevice(bool full);
  void ScheduleIdleRelease();
  void CancelIdleRelease();
  static VOID CALLBACK IdleReleaseTimer(PVOID self, BOOLEAN);
  void IdleReleaseCallback();
  void UpdateNeedData();
  bool QueueFull();
  void SignalNeedData(bool needed);
  void FillNoise(BYTE* data, UINT32 frames);
  REFERENCE_TIME OutputDuration(uint64_t bytes) const;
  void AttachClock(REFERENCE_TIME base);
  HRESULT PinEndOfStream();
  HRESULT PinBeginFlush();
  HRESULT PinNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // The DSP chain (QmvRendererDsp.cpp).
  // Whether input and output differ in the sample format alone (no remix, no
  // resampling); the bytes of `frames` frames converted so; the conversion
  // into `target`, which has room for them.
  bool FormatOnlyChanges() const;
  size_t FormatOnlyBytes(size_t frames) const;
  HRESULT ConvertFormatOnly(const BYTE* data, int frames, BYTE* target);
  HRESULT ConvertSample(const BYTE* data, size_t bytes, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                        std::vector<BYTE>* out);
  void ApplyCrossfeed(std::vector<BYTE>& data);
  void SetupCrossfeed(int rate);
  HRESULT SetupTempoFilter();
  void ResetTempoFilter();
  HRESULT PassTempo(std::unique_ptr<AudioPacket> packet);
  void PullTempo();
  void DrainResampler();
  void ResetResampler();
  void UpdateBalanceMask(DWORD outputMask);
  void ApplyVolumeAndBalance(BYTE* data, size_t bytes);

  // Identity and owned objects.
  CQmvAudioRendererInputPin* m_pin = nullptr;
  CAudioSyncClock* m_clock = nullptr;
  CComPtr<IMMDeviceEnumerator> m_enumerator;
  class CEndpointListener;
  CEndpointListener* m_listener = nullptr;
  bool m_notificationRegistered = false;
  HMODULE m_avrt = nullptr;
  HANDLE(WINAPI* m_avSetMmThreadCharacteristics)(LPCWSTR, LPDWORD) = nullptr;
  BOOL(WINAPI* m_avRevertMmThreadCharacteristics)(HANDLE) = nullptr;

  HANDLE m_pauseRequest = nullptr, m_resumeRequest = nullptr, m_pausedEvent = nullptr, m_resumedEvent = nullptr;
  HANDLE m_stopThread = nullptr, m_deviceEvent = nullptr, m_needData = nullptr, m_flushing = nullptr;
  // Set by PushPacket; the render thread waits for it as well while a
  // shared-mode device has run dry, since the engine then owes no event.
  HANDLE m_packetQueued = nullptr;
  // Set by the render thread when it has taken the last queued byte and the
  // drain at the end of the stream waits for it.
  HANDLE m_queueDrained = nullptr;
  std::atomic<bool> m_drainWaiting{false};
  // The need-data event's state, changed under its own lock.
  std::mutex m_needDataLock;
  bool m_needDataSet = false;
  // The flushing event's state, read on every sample and every fill.
  std::atomic<bool> m_flushingNow{false};

  CComPtr<IMMDevice> m_device;
  CComPtr<IAudioClient> m_client;
  CComPtr<IAudioRenderClient> m_renderClient;
  CComPtr<IAudioClock> m_audioClock;
  std::vector<BYTE> m_inputFormat;   // empty when none
  std::vector<BYTE> m_outputFormat;  // empty when none
  const WAVEFORMATEX* InputFormat() const {
    return m_inputFormat.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_inputFormat.data());
  }
  const WAVEFORMATEX* OutputFormat() const {
    return m_outputFormat.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_outputFormat.data());
  }

  // The queue: guarded by m_queueLock; the current packet is the render thread's.
  std::mutex m_queueLock;
  std::deque<std::unique_ptr<AudioPacket>> m_queue;
  // The bytes of the queue and the current packet's rest: changed under the
  // queue mutex, read without it.
  std::atomic<uint64_t> m_queuedTotal{0};
  std::unique_ptr<AudioPacket> m_currentPacket;
  size_t m_consumed = 0;
  // Played packets, their buffers reused for the next ones (queue mutex), and
  // the one the streaming thread fills next.
  static constexpr size_t kSparePackets = 8;
  std::vector<std::unique_ptr<AudioPacket>> m_sparePackets;
  std::unique_ptr<AudioPacket> m_nextPacket;
  // A starved render thread has been woken for a batch and has not yet looked.
  std::atomic<bool> m_wakeSent{false};

  // DSP state.
  CDitherS16 m_dither;
  FloatBuffer m_floatBuffer;
  CChannelMixer m_mixer;
  CAudioFilterChain m_tempo;
  CCritSec m_tempoLock;
  bool m_tempoHasExpected = false;
  REFERENCE_TIME m_tempoExpected = 0;
  REFERENCE_TIME m_tempoOffset = 0;
  t_bs2bd* m_bs2b = nullptr;
  bool m_crossfeedActive = false;
  SampleDescription m_in, m_out;

  // Device, capabilities and negotiation.
  CStringW m_currentDeviceId, m_currentDeviceName;
  bool m_defaultInUse = false;
  std::vector<int> m_depths;
  std::vector<std::pair<int, int>> m_pairs;  // (depth, rate)
  std::vector<int> m_layoutChannels;
  std::vector<DWORD> m_layoutMasks;
  bool m_probe32Done = false, m_int32Accepted = false;
  REFERENCE_TIME m_bufferDuration = 0;
  UINT32 m_bufferFrames = 0;
  uint64_t m_needDataThreshold = 0;
  // How much a starved render thread is woken for.
  std::atomic<uint64_t> m_wakeBatch{0};
  bool m_dvd = false;

  // State shared by the Parts.
  std::atomic<int> m_streamState{0};  // 0 stopped, 1 paused, 2 running
  int m_currentMode = 0;
  std::atomic<bool> m_bitstream{false};
  std::atomic<UINT> m_bitstreamType{0};
  std::atomic<bool> m_reinitRequested{false}, m_deviceLost{false};
  double m_rate = 1.0;
  std::atomic<LONG> m_volume{0}, m_balance{0};
  std::atomic<double> m_volumeGain{1.0}, m_balanceGain{1.0};
  std::atomic<bool> m_volumeChanged{true};
  std::atomic<DWORD> m_balanceMask{0};
  uint32_t m_noise = 12345;

  // Timing (100-ns units, stream time), shared by the streaming and render threads.
  std::atomic<REFERENCE_TIME> m_queuedEnd{0}, m_renderExpected{0}, m_receivedEnd{0}, m_pendingGap{0}, m_writtenTime{0};
  std::atomic<REFERENCE_TIME> m_streamStart{0};
  // How the client was initialised, for the render thread.
  std::atomic<bool> m_eventMode{true};
  std::atomic<REFERENCE_TIME> m_renderBufferDuration{0};
  // The last fill of a shared-mode device left nothing queued: the render
  // thread waits for packets, not for the device.
  std::atomic<bool> m_renderStarved{false};

  // Flags.
  std::atomic<bool> m_clientStarted{false};
  std::atomic<bool> m_outputBusy{false};
  std::atomic<bool> m_renderPaused{false};
  std::atomic<bool> m_keepTiming{false};
  std::atomic<bool> m_flushPending{false};

  HANDLE m_renderThread = nullptr;
  CCritSec m_idleLock;
  HANDLE m_idleTimer = nullptr;
  ULONGLONG m_idleScheduled = 0;
  DWORD m_idleDelayMs = 5000;

  Settings m_settings;
  // Copies of settings the render and streaming threads read without the
  // settings lock.
  std::atomic<bool> m_pauseKeepActiveNow{false}, m_releaseDeviceIdleNow{false}, m_dummyChannelsNow{true};
  // The device lock is a timed one: the render thread gives up waiting for it
  // when a pause is asked of it, so that whoever holds it may pause the thread.
  std::recursive_timed_mutex m_deviceLock;
  using DeviceGuard = std::unique_lock<std::recursive_timed_mutex>;
  std::atomic<bool> m_pauseWanted{false};
  CCritSec m_mixerLock, m_settingsLock, m_formatLock, m_startLock;
};
