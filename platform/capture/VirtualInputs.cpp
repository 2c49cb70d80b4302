// The virtual capture card's analogue side: crossbar, TV tuner and the
// microphone's mixer lines. Nothing flows through the analogue pins; they
// connect so that the graph shows the card as Windows does and the capture
// graph builder finds the crossbar and the tuner up the camera's stream.
#include "platform/capture/VirtualInputs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/capture/CaptureSource.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A711}, {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A712}
constexpr GUID kVirtualCrossbarClsid = {0x6C1B9A52, 0x4E7D, 0x4F0B, {0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x11}};
constexpr GUID kVirtualTunerClsid = {0x6C1B9A52, 0x4E7D, 0x4F0B, {0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x12}};

bool IsAudioConnector(long type) { return type >= PhysConn_Audio_Tuner; }

// An analogue pin of either direction: it takes the analogue major type of
// its kind and nothing else.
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
// maker makes (IQmvUpstreamDevice).
class CAnalogInputPin final : public CBaseInputPin, public IQmvUpstreamDevice {
 public:
  using Maker = HRESULT (*)(const CameraDescription&, IBaseFilter**);
  CAnalogInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const GUID& major,
                  const CameraDescription& description, Maker maker, std::wstring upstreamName)
      : CBaseInputPin(L"analogue input", filter, lock, phr, name),
        m_major(major),
        m_description(description),
        m_maker(maker),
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
    return m_maker(m_description, filter);
  }

 private:
  GUID m_major;
  CameraDescription m_description;
  Maker m_maker;
  std::wstring m_upstreamName;
};

struct CrossbarInput {
  long type;
  long related;
  const wchar_t* name;
};

// The crossbar: the described video inputs, then the sound of the tuner
// and of the line; output 0 goes to the camera's video decoder, output 1 to
// the audio decoder.
class CVirtualCrossbar final : public CBaseFilter, public IAMCrossbar {
 public:
  CVirtualCrossbar(const CameraDescription& description, HRESULT* phr)
      : CBaseFilter(L"Virtual Crossbar", nullptr, &m_lock, kVirtualCrossbarClsid) {
    long tunerAudio = -1, lineAudio = -1;
    const long videos = static_cast<long>(description.inputs.size());
    const bool tuner = std::count(description.inputs.begin(), description.inputs.end(), PhysConn_Video_Tuner) > 0;
    if (tuner) tunerAudio = videos;
    if (std::any_of(description.inputs.begin(), description.inputs.end(),
                    [](long type) { return type != PhysConn_Video_Tuner; }))
      lineAudio = videos + (tuner ? 1 : 0);
    for (long type : description.inputs) {
      const bool isTuner = type == PhysConn_Video_Tuner;
      m_inputs.push_back({type, isTuner ? tunerAudio : lineAudio,
                          isTuner                            ? L"0: Video Tuner In"
                          : type == PhysConn_Video_Composite ? L"1: Video Composite In"
                                                             : L"2: Video SVideo In"});
    }
    if (tunerAudio >= 0) m_inputs.push_back({PhysConn_Audio_Tuner, 0, L"3: Audio Tuner In"});
    if (lineAudio >= 0) {
      long firstLine = 0;
      while (firstLine < videos && description.inputs[static_cast<std::size_t>(firstLine)] == PhysConn_Video_Tuner)
        ++firstLine;
      m_inputs.push_back({PhysConn_Audio_Line, firstLine, L"4: Audio Line In"});
    }
    for (const CrossbarInput& input : m_inputs) {
      const bool video = !IsAudioConnector(input.type);
      const bool fromTuner = input.type == PhysConn_Video_Tuner;
      m_pins.push_back(std::make_unique<CAnalogInputPin>(
          this, &m_lock, phr, input.name, video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio, description,
          fromTuner ? &CreateVirtualTvTuner : nullptr, description.name + L" TV Tuner"));
    }
    m_pins.push_back(
        std::make_unique<CAnalogOutputPin>(this, &m_lock, phr, L"0: Video Decoder Out", MEDIATYPE_AnalogVideo));
    m_pins.push_back(
        std::make_unique<CAnalogOutputPin>(this, &m_lock, phr, L"1: Audio Decoder Out", MEDIATYPE_AnalogAudio));
    // The first video input and its sound are routed at first.
    m_routed[0] = m_inputs.empty() ? -1 : 0;
    m_routed[1] = m_inputs.empty() ? -1 : m_inputs[0].related;
  }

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
    *outputs = 2;
    *inputs = static_cast<long>(m_inputs.size());
    return S_OK;
  }
  STDMETHODIMP CanRoute(long output, long input) override {
    if (output < 0 || output > 1 || input < -1 || input >= static_cast<long>(m_inputs.size())) return E_INVALIDARG;
    if (input == -1) return S_OK;  // an output may be left without an input
    return IsAudioConnector(m_inputs[static_cast<std::size_t>(input)].type) == (output == 1) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Route(long output, long input) override {
    const HRESULT can = CanRoute(output, input);
    if (can != S_OK) return FAILED(can) ? can : E_FAIL;
    CAutoLock lock(&m_lock);
    m_routed[output] = input;
    return S_OK;
  }
  STDMETHODIMP get_IsRoutedTo(long output, long* input) override {
    CheckPointer(input, E_POINTER);
    if (output < 0 || output > 1) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    *input = m_routed[output];
    return *input >= 0 ? S_OK : S_FALSE;
  }
  STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* type) override {
    CheckPointer(related, E_POINTER);
    CheckPointer(type, E_POINTER);
    if (isInput) {
      if (index < 0 || index >= static_cast<long>(m_inputs.size())) return E_INVALIDARG;
      *related = m_inputs[static_cast<std::size_t>(index)].related;
      *type = m_inputs[static_cast<std::size_t>(index)].type;
      return S_OK;
    }
    if (index < 0 || index > 1) return E_INVALIDARG;
    *related = index == 0 ? 1 : 0;
    *type = index == 0 ? PhysConn_Video_VideoDecoder : PhysConn_Audio_AudioDecoder;
    return S_OK;
  }

 private:
  CCritSec m_lock;
  std::vector<CrossbarInput> m_inputs;
  std::vector<std::unique_ptr<CBasePin>> m_pins;
  long m_routed[2] = {-1, -1};
};

// The TV tuner: channels of the described range, the broadcast frequencies
// of NTSC M, a signal on every channel.
class CVirtualTvTuner final : public CBaseFilter, public IAMTVTuner {
 public:
  CVirtualTvTuner(const CameraDescription& description, HRESULT* phr)
      : CBaseFilter(L"Virtual TV Tuner", nullptr, &m_lock, kVirtualTunerClsid),
        m_min(description.channelMin),
        m_max(description.channelMax),
        m_channel(description.channelMin),
        m_output(this, &m_lock, phr, L"Analog Video", MEDIATYPE_AnalogVideo) {}
  ~CVirtualTvTuner() override {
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
    if (channel < m_min || channel > m_max) return E_INVALIDARG;
    if (m_channel.exchange(channel) != channel) Changed();
    return S_OK;
  }
  STDMETHODIMP get_Channel(long* channel, long* videoSub, long* audioSub) override {
    CheckPointer(channel, E_POINTER);
    *channel = m_channel;
    if (videoSub) *videoSub = -1;
    if (audioSub) *audioSub = -1;
    return S_OK;
  }
  STDMETHODIMP ChannelMinMax(long* low, long* high) override {
    CheckPointer(low, E_POINTER);
    CheckPointer(high, E_POINTER);
    *low = m_min;
    *high = m_max;
    return S_OK;
  }
  STDMETHODIMP put_CountryCode(long code) override {
    if (m_country.exchange(code) != code) Changed();
    return S_OK;
  }
  STDMETHODIMP get_CountryCode(long* code) override {
    CheckPointer(code, E_POINTER);
    *code = m_country;
    return S_OK;
  }
  STDMETHODIMP put_TuningSpace(long space) override {
    if (m_space.exchange(space) != space) Changed();
    return S_OK;
  }
  STDMETHODIMP get_TuningSpace(long* space) override {
    CheckPointer(space, E_POINTER);
    *space = m_space;
    return S_OK;
  }
  STDMETHODIMP Logon(HANDLE) override { return E_NOTIMPL; }
  STDMETHODIMP Logout() override { return E_NOTIMPL; }
  STDMETHODIMP SignalPresent(long* strength) override {
    CheckPointer(strength, E_POINTER);
    *strength = 1;  // AMTUNER_SIGNALPRESENT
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
    *standards = 0x1;  // AnalogVideo_NTSC_M
    return S_OK;
  }
  STDMETHODIMP get_TVFormat(long* standard) override { return get_AvailableTVFormats(standard); }
  STDMETHODIMP AutoTune(long channel, long* found) override {
    CheckPointer(found, E_POINTER);
    const HRESULT hr = put_Channel(channel, -1, -1);
    *found = SUCCEEDED(hr) ? 1 : 0;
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
    *frequency = BroadcastVideoFrequency(m_channel);
    return S_OK;
  }
  STDMETHODIMP get_AudioFrequency(long* frequency) override {
    CheckPointer(frequency, E_POINTER);
    *frequency = BroadcastVideoFrequency(m_channel) + 4500000;
    return S_OK;
  }

 private:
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

  CCritSec m_lock;
  long m_min, m_max;
  std::atomic<long> m_channel;
  std::atomic<long> m_country = 1, m_space = 0;
  std::atomic<TunerInputType> m_inputType = TunerInputCable;
  std::mutex m_listenersLock;
  std::vector<std::pair<IAMTunerNotification*, long>> m_listeners;
  CAnalogOutputPin m_output;
};

// A line of the microphone's mixer. The lines of one microphone share the
// number of the line that is on: switching one on switches the others off.
class CMixerLinePin final : public CBaseInputPin, public IAMAudioInputMixer {
 public:
  CMixerLinePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int index,
                std::shared_ptr<std::atomic<int>> on)
      : CBaseInputPin(L"mixer line", filter, lock, phr, name), m_index(index), m_on(std::move(on)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IAMAudioInputMixer)) return GetInterface(static_cast<IAMAudioInputMixer*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  // Nothing connects to a mixer line.
  HRESULT CheckMediaType(const CMediaType*) override { return VFW_E_TYPE_NOT_ACCEPTED; }

  STDMETHODIMP put_Enable(BOOL enable) override {
    if (enable)
      m_on->store(m_index);
    else if (m_on->load() == m_index)
      m_on->store(-1);
    return S_OK;
  }
  STDMETHODIMP get_Enable(BOOL* enabled) override {
    CheckPointer(enabled, E_POINTER);
    *enabled = m_on->load() == m_index ? TRUE : FALSE;
    return S_OK;
  }
  STDMETHODIMP put_Mono(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Mono(BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MixLevel(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_MixLevel(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Pan(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_Pan(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Loudness(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_Loudness(BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Treble(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_Treble(double*) override { return E_NOTIMPL; }
  STDMETHODIMP get_TrebleRange(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Bass(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_Bass(double*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BassRange(double*) override { return E_NOTIMPL; }

 private:
  int m_index;
  std::shared_ptr<std::atomic<int>> m_on;
};

template <class Filter>
HRESULT MakeAnalogFilter(const CameraDescription& description, IBaseFilter** filter) {
  CheckPointer(filter, E_POINTER);
  *filter = nullptr;
  HRESULT hr = S_OK;
  auto* object = new (std::nothrow) Filter(description, &hr);
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace

long BroadcastVideoFrequency(long channel) {
  if (channel >= 2 && channel <= 4) return 55250000 + 6000000 * (channel - 2);
  if (channel >= 5 && channel <= 6) return 77250000 + 6000000 * (channel - 5);
  if (channel >= 7 && channel <= 13) return 175250000 + 6000000 * (channel - 7);
  if (channel >= 14 && channel <= 69) return 471250000 + 6000000 * (channel - 14);
  return 0;
}

HRESULT CreateVirtualCrossbar(const CameraDescription& camera, IBaseFilter** filter) {
  return MakeAnalogFilter<CVirtualCrossbar>(camera, filter);
}

HRESULT CreateVirtualTvTuner(const CameraDescription& camera, IBaseFilter** filter) {
  return MakeAnalogFilter<CVirtualTvTuner>(camera, filter);
}

std::unique_ptr<CBasePin> MakeAnalogVideoInput(CBaseFilter* owner, CCritSec* lock, const CameraDescription& description,
                                               HRESULT* phr) {
  return std::make_unique<CAnalogInputPin>(owner, lock, phr, L"Analog Video In", MEDIATYPE_AnalogVideo, description,
                                           &CreateVirtualCrossbar, description.name + L" Crossbar");
}

std::vector<std::unique_ptr<CBasePin>> MakeMixerLines(CBaseFilter* owner, CCritSec* lock,
                                                      const std::vector<std::wstring>& lines, HRESULT* phr) {
  std::vector<std::unique_ptr<CBasePin>> pins;
  auto on = std::make_shared<std::atomic<int>>(lines.empty() ? -1 : 0);
  for (std::size_t i = 0; i < lines.size(); ++i)
    pins.push_back(std::make_unique<CMixerLinePin>(owner, lock, phr, lines[i].c_str(), static_cast<int>(i), on));
  return pins;
}

}  // namespace qmv::platform::capture
