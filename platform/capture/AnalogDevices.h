// What the analogue side of every capture card has, virtual or real: its
// pins (nothing flows through them; they connect so that the graph shows the
// card as Windows does and the capture graph builder finds the crossbar and
// the tuner up the camera's stream) and the TV tuner's common part.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/VirtualInputs.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/captureif.h"

namespace qmv::platform::capture {

inline bool IsAudioConnector(long type) { return type >= PhysConn_Audio_Tuner; }

// The analogue video standards a tuner reports (AnalogVideoStandard).
enum : long {
  kAnalogVideo_NTSC_M = 0x1,
  kAnalogVideo_NTSC_M_J = 0x2,
  kAnalogVideo_NTSC_433 = 0x4,
  kAnalogVideo_PAL_B = 0x10,
  kAnalogVideo_PAL_D = 0x20,
  kAnalogVideo_PAL_G = 0x40,
  kAnalogVideo_PAL_H = 0x80,
  kAnalogVideo_PAL_I = 0x100,
  kAnalogVideo_PAL_M = 0x200,
  kAnalogVideo_PAL_N = 0x400,
  kAnalogVideo_PAL_60 = 0x800,
  kAnalogVideo_SECAM_B = 0x1000,
  kAnalogVideo_SECAM_D = 0x2000,
  kAnalogVideo_SECAM_G = 0x4000,
  kAnalogVideo_SECAM_H = 0x8000,
  kAnalogVideo_SECAM_K = 0x10000,
  kAnalogVideo_SECAM_K1 = 0x20000,
  kAnalogVideo_SECAM_L = 0x40000,
  kAnalogVideo_SECAM_L1 = 0x80000,
  kAnalogVideo_PAL_N_COMBO = 0x100000,
};

// SignalPresent's answers.
enum : long { kTunerHasNoSignalStrength = -1, kTunerNoSignal = 0, kTunerSignalPresent = 1 };

// An analogue output: it takes the analogue major type of its kind and
// nothing else.
class CAnalogOutputPin final : public CBaseOutputPin {
 public:
  CAnalogOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const GUID& major)
      : CBaseOutputPin(L"analogue output", filter, lock, phr, name), m_major(major) {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == m_major ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&m_major);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = std::max<long>(props->cBuffers, 1);
    props->cbBuffer = std::max<long>(props->cbBuffer, 1);
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

 private:
  GUID m_major;
};

// An analogue input; with a maker, the filter in front of it is the one the
// maker makes (IQmvUpstreamDevice), named `upstreamName` in the graph.
class CAnalogInputPin final : public CBaseInputPin, public IQmvUpstreamDevice {
 public:
  using Maker = std::function<HRESULT(IBaseFilter**)>;
  CAnalogInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const GUID& major, Maker maker,
                  std::wstring upstreamName)
      : CBaseInputPin(L"analogue input", filter, lock, phr, name),
        m_major(major),
        m_maker(std::move(maker)),
        m_upstreamName(std::move(upstreamName)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (m_maker && riid == __uuidof(IQmvUpstreamDevice))
      return GetInterface(static_cast<IQmvUpstreamDevice*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == m_major ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  STDMETHODIMP CreateUpstreamFilter(IBaseFilter** filter, std::wstring* name) override {
    CheckPointer(filter, E_POINTER);
    CheckPointer(name, E_POINTER);
    *name = m_upstreamName;
    return m_maker(filter);
  }

 private:
  GUID m_major;
  Maker m_maker;
  std::wstring m_upstreamName;
};

// A crossbar filter: its input connectors, output 0 to the card's video
// decoder and, where it has sound, output 1 to its audio decoder. Video goes
// only to output 0, sound only to output 1; how a route is made and read is
// the device's.
class CAnalogCrossbar : public CBaseFilter, public IAMCrossbar {
 public:
  struct Input {
    long type;
    long related;
    std::wstring name;
    CAnalogInputPin::Maker upstream;  // the tuner in front of a tuner input
  };

  CAnalogCrossbar(LPCTSTR name, REFCLSID clsid) : CBaseFilter(name, nullptr, &m_lock, clsid) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IAMCrossbar)) return GetInterface(static_cast<IAMCrossbar*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<std::size_t>(n)].get() : nullptr;
  }

  STDMETHODIMP get_PinCounts(long* outputs, long* inputs) override {
    CheckPointer(outputs, E_POINTER);
    CheckPointer(inputs, E_POINTER);
    *outputs = m_outputs;
    *inputs = InputCount();
    return S_OK;
  }
  STDMETHODIMP CanRoute(long output, long input) override {
    if (output < 0 || output >= m_outputs || input < -1 || input >= InputCount()) return E_INVALIDARG;
    if (input == -1) return m_mayGoWithout ? S_OK : S_FALSE;
    return IsAudioConnector(m_inputs[static_cast<std::size_t>(input)].type) == (output == 1) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Route(long output, long input) override {
    const HRESULT can = CanRoute(output, input);
    if (can != S_OK) return FAILED(can) ? can : E_FAIL;
    CAutoLock lock(&m_lock);
    return Connect(output, input);
  }
  STDMETHODIMP get_IsRoutedTo(long output, long* input) override {
    CheckPointer(input, E_POINTER);
    if (output < 0 || output >= m_outputs) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    *input = -1;
    const HRESULT hr = Connected(output, input);
    return FAILED(hr) ? hr : (*input >= 0 ? S_OK : S_FALSE);
  }
  STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* type) override {
    CheckPointer(related, E_POINTER);
    CheckPointer(type, E_POINTER);
    if (isInput) {
      if (index < 0 || index >= InputCount()) return E_INVALIDARG;
      *related = m_inputs[static_cast<std::size_t>(index)].related;
      *type = m_inputs[static_cast<std::size_t>(index)].type;
      return S_OK;
    }
    if (index < 0 || index >= m_outputs) return E_INVALIDARG;
    *related = m_outputs == 2 ? 1 - index : -1;
    *type = index == 0 ? PhysConn_Video_VideoDecoder : PhysConn_Audio_AudioDecoder;
    return S_OK;
  }

 protected:
  // Called once by the device's constructor: the inputs and their pins, the
  // outputs, and whether an output may be left without an input (-1).
  void SetInputs(std::vector<Input> inputs, long outputs, bool mayGoWithout, const std::wstring& tunerName,
                 HRESULT* phr) {
    m_inputs = std::move(inputs);
    m_outputs = outputs;
    m_mayGoWithout = mayGoWithout;
    for (Input& input : m_inputs)
      m_pins.push_back(std::make_unique<CAnalogInputPin>(
          this, &m_lock, phr, input.name.c_str(),
          IsAudioConnector(input.type) ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo, input.upstream, tunerName));
    m_pins.push_back(
        std::make_unique<CAnalogOutputPin>(this, &m_lock, phr, L"0: Video Decoder Out", MEDIATYPE_AnalogVideo));
    if (outputs == 2)
      m_pins.push_back(
          std::make_unique<CAnalogOutputPin>(this, &m_lock, phr, L"1: Audio Decoder Out", MEDIATYPE_AnalogAudio));
  }
  long InputCount() const { return static_cast<long>(m_inputs.size()); }
  const Input& InputAt(long index) const { return m_inputs[static_cast<std::size_t>(index)]; }
  // Routes a checked pair, under the lock.
  virtual HRESULT Connect(long output, long input) = 0;
  // The input routed to `output` (-1 for none), under the lock.
  virtual HRESULT Connected(long output, long* input) = 0;

  CCritSec m_lock;

 private:
  std::vector<Input> m_inputs;
  std::vector<std::unique_ptr<CBasePin>> m_pins;
  long m_outputs = 1;
  bool m_mayGoWithout = false;
};

// A TV tuner filter: its analogue video output, the country, tuning space
// and input type it keeps, its listeners and the TV mode. How it reaches a
// channel and what it hears there is the device's.
class CAnalogTvTuner : public CBaseFilter, public IAMTVTuner {
 public:
  CAnalogTvTuner(LPCTSTR name, REFCLSID clsid, HRESULT* phr)
      : CBaseFilter(name, nullptr, &m_lock, clsid),
        m_output(this, &m_lock, phr, L"Analog Video", MEDIATYPE_AnalogVideo) {}
  ~CAnalogTvTuner() override {
    for (auto& [listener, events] : m_listeners) listener->Release();
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IAMTVTuner) || riid == __uuidof(IAMTuner))
      return GetInterface(static_cast<IAMTVTuner*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_output : nullptr; }

  // IAMTuner
  STDMETHODIMP put_Channel(long channel, long, long) override {
    long before = 0;
    const bool had = SUCCEEDED(TunedChannel(&before));
    const HRESULT hr = Tune(channel);
    if (SUCCEEDED(hr) && (!had || before != channel)) Changed();
    return hr;
  }
  STDMETHODIMP get_Channel(long* channel, long* videoSub, long* audioSub) override {
    CheckPointer(channel, E_POINTER);
    const HRESULT hr = TunedChannel(channel);
    if (videoSub) *videoSub = -1;
    if (audioSub) *audioSub = -1;
    return hr;
  }
  STDMETHODIMP ChannelMinMax(long* low, long* high) override {
    CheckPointer(low, E_POINTER);
    CheckPointer(high, E_POINTER);
    return ChannelRange(low, high);
  }
  STDMETHODIMP put_CountryCode(long code) override { return Keep(m_country, code); }
  STDMETHODIMP get_CountryCode(long* code) override { return Read(m_country, code); }
  STDMETHODIMP put_TuningSpace(long space) override { return Keep(m_space, space); }
  STDMETHODIMP get_TuningSpace(long* space) override { return Read(m_space, space); }
  STDMETHODIMP Logon(HANDLE) override { return E_NOTIMPL; }
  STDMETHODIMP Logout() override { return E_NOTIMPL; }
  STDMETHODIMP SignalPresent(long* strength) override {
    CheckPointer(strength, E_POINTER);
    *strength = Signal();
    return S_OK;
  }
  STDMETHODIMP put_Mode(AMTunerModeType mode) override { return mode == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG; }
  STDMETHODIMP get_Mode(AMTunerModeType* mode) override {
    CheckPointer(mode, E_POINTER);
    *mode = AMTUNER_MODE_TV;
    return S_OK;
  }
  STDMETHODIMP GetAvailableModes(long* modes) override {
    CheckPointer(modes, E_POINTER);
    *modes = AMTUNER_MODE_TV;
    return S_OK;
  }
  // A listener hears AMTUNER_EVENT_CHANGED after each change of channel,
  // country, tuning space or input type, on the thread that made it.
  // Registering it again only changes the events it hears.
  STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification* listener, long events) override {
    CheckPointer(listener, E_POINTER);
    if (events == 0 || (events & ~long{AMTUNER_EVENT_CHANGED}) != 0) return E_INVALIDARG;
    std::lock_guard guard(m_listenersLock);
    for (auto& entry : m_listeners)
      if (entry.first == listener) {
        entry.second = events;
        return S_OK;
      }
    listener->AddRef();
    m_listeners.emplace_back(listener, events);
    return S_OK;
  }
  STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification* listener) override {
    CheckPointer(listener, E_POINTER);
    IAMTunerNotification* gone = nullptr;
    {
      std::lock_guard guard(m_listenersLock);
      const auto at = std::find_if(m_listeners.begin(), m_listeners.end(),
                                   [&](const auto& entry) { return entry.first == listener; });
      if (at == m_listeners.end()) return E_INVALIDARG;
      gone = at->first;
      m_listeners.erase(at);
    }
    gone->Release();
    return S_OK;
  }

  // IAMTVTuner
  STDMETHODIMP get_AvailableTVFormats(long* standards) override {
    CheckPointer(standards, E_POINTER);
    *standards = Standards();
    return S_OK;
  }
  STDMETHODIMP get_TVFormat(long* standard) override {
    CheckPointer(standard, E_POINTER);
    *standard = Standard();
    return S_OK;
  }
  // The channel is tuned whether or not a signal is found there.
  STDMETHODIMP AutoTune(long channel, long* found) override {
    CheckPointer(found, E_POINTER);
    const HRESULT hr = put_Channel(channel, -1, -1);
    *found = SUCCEEDED(hr) && Signal() == kTunerSignalPresent ? 1 : 0;
    return hr;
  }
  STDMETHODIMP StoreAutoTune() override { return E_NOTIMPL; }
  STDMETHODIMP get_NumInputConnections(long* count) override {
    CheckPointer(count, E_POINTER);
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP put_InputType(long index, TunerInputType type) override {
    if (index != 0) return E_INVALIDARG;
    if (m_inputType.exchange(type) != type) Changed();
    return S_OK;
  }
  STDMETHODIMP get_InputType(long index, TunerInputType* type) override {
    CheckPointer(type, E_POINTER);
    if (index != 0) return E_INVALIDARG;
    *type = m_inputType;
    return S_OK;
  }
  STDMETHODIMP put_ConnectInput(long index) override { return index == 0 ? S_OK : E_INVALIDARG; }
  STDMETHODIMP get_ConnectInput(long* index) override {
    CheckPointer(index, E_POINTER);
    *index = 0;
    return S_OK;
  }
  STDMETHODIMP get_VideoFrequency(long* frequency) override {
    CheckPointer(frequency, E_POINTER);
    return VideoFrequency(frequency);
  }
  // The sound carrier of the standards these tuners receive: 4.5 MHz above
  // the picture's.
  STDMETHODIMP get_AudioFrequency(long* frequency) override {
    CheckPointer(frequency, E_POINTER);
    const HRESULT hr = VideoFrequency(frequency);
    if (SUCCEEDED(hr) && *frequency > 0) *frequency += 4500000;
    return hr;
  }

 protected:
  // Tunes `channel`; E_INVALIDARG for one the tuner cannot reach, nothing
  // changed then.
  virtual HRESULT Tune(long channel) = 0;
  virtual HRESULT TunedChannel(long* channel) = 0;
  virtual HRESULT ChannelRange(long* low, long* high) = 0;
  virtual long Signal() = 0;  // kTuner*
  virtual HRESULT VideoFrequency(long* hertz) = 0;
  virtual long Standards() = 0;
  virtual long Standard() = 0;

  CCritSec m_lock;

 private:
  HRESULT Keep(std::atomic<long>& field, long value) {
    if (field.exchange(value) != value) Changed();
    return S_OK;
  }
  static HRESULT Read(const std::atomic<long>& field, long* value) {
    CheckPointer(value, E_POINTER);
    *value = field;
    return S_OK;
  }
  // Told outside the lock, so that a listener may ask the tuner what changed.
  void Changed() {
    std::vector<IAMTunerNotification*> told;
    {
      std::lock_guard guard(m_listenersLock);
      for (auto& [listener, events] : m_listeners)
        if (events & AMTUNER_EVENT_CHANGED) {
          listener->AddRef();
          told.push_back(listener);
        }
    }
    for (IAMTunerNotification* listener : told) {
      listener->OnEvent(AMTUNER_EVENT_CHANGED);
      listener->Release();
    }
  }

  std::atomic<long> m_country = 1, m_space = 0;
  std::atomic<TunerInputType> m_inputType = TunerInputCable;
  std::mutex m_listenersLock;
  std::vector<std::pair<IAMTunerNotification*, long>> m_listeners;
  CAnalogOutputPin m_output;
};

// Makes a filter of the analogue side, as `Filter(args..., &hr)`.
template <class Filter, class... Args>
HRESULT MakeAnalogFilter(IBaseFilter** filter, Args&&... args) {
  CheckPointer(filter, E_POINTER);
  *filter = nullptr;
  HRESULT hr = S_OK;
  auto* object = new (std::nothrow) Filter(std::forward<Args>(args)..., &hr);
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace qmv::platform::capture
