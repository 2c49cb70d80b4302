// The virtual capture card's analogue side: crossbar, TV tuner and the
// microphone's mixer lines.
#include "platform/capture/VirtualInputs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/capture/AnalogDevices.h"
#include "platform/capture/CaptureSource.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A711}, {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A712}
constexpr GUID kVirtualCrossbarClsid = {0x6C1B9A52, 0x4E7D, 0x4F0B, {0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x11}};
constexpr GUID kVirtualTunerClsid = {0x6C1B9A52, 0x4E7D, 0x4F0B, {0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x12}};

// The crossbar: the described video inputs, then the sound of the tuner
// and of the line; output 0 goes to the camera's video decoder, output 1 to
// the audio decoder.
class CVirtualCrossbar final : public CAnalogCrossbar {
 public:
  CVirtualCrossbar(const CameraDescription& description, HRESULT* phr)
      : CAnalogCrossbar(L"Virtual Crossbar", kVirtualCrossbarClsid) {
    // These are pin numbers worked out ahead, and they must agree with the order in which the pins
    // are appended below. For tuner, composite and svideo there are 3 video pins, so the tuner's
    // sound is pin 3 and the line's is pin 4; for composite alone the line's sound is pin 1 and
    // tunerAudio stays -1.
    long tunerAudio = -1, lineAudio = -1;
    const long videos = static_cast<long>(description.inputs.size());
    const bool tuner = std::count(description.inputs.begin(), description.inputs.end(), PhysConn_Video_Tuner) > 0;
    if (tuner) tunerAudio = videos;
    if (std::any_of(description.inputs.begin(), description.inputs.end(),
                    [](long type) { return type != PhysConn_Video_Tuner; }))
      lineAudio = videos + (tuner ? 1 : 0);
    std::vector<Input> inputs;
    for (long type : description.inputs) {
      const bool isTuner = type == PhysConn_Video_Tuner;
      CAnalogInputPin::Maker maker;
      // The description is captured by copy, so the stored function does not depend on how long
      // the constructor's argument lives. Only a tuner input gets a maker; for the others it stays
      // empty.
      if (isTuner) maker = [description](IBaseFilter** filter) { return CreateVirtualTvTuner(description, filter); };
      // The second value is the pin that carries this picture's sound; composite and svideo share
      // the one line input.
      inputs.push_back({type, isTuner ? tunerAudio : lineAudio,
                        isTuner                            ? L"0: Video Tuner In"
                        : type == PhysConn_Video_Composite ? L"1: Video Composite In"
                                                           : L"2: Video SVideo In",
                        std::move(maker)});
    }
    if (tunerAudio >= 0) inputs.push_back({PhysConn_Audio_Tuner, 0, L"3: Audio Tuner In", {}});
    if (lineAudio >= 0) {
      // The line's sound can name only one related picture, so it takes the first input that is
      // not the tuner: pin 1 for tuner, composite, svideo. The search finds one, since lineAudio
      // is set only when such an input exists.
      long firstLine = 0;
      while (firstLine < videos && description.inputs[static_cast<std::size_t>(firstLine)] == PhysConn_Video_Tuner)
        ++firstLine;
      inputs.push_back({PhysConn_Audio_Line, firstLine, L"4: Audio Line In", {}});
    }
    // The first video input and its sound are routed at first.
    m_routed[0] = inputs.empty() ? -1 : 0;
    // Has to be read before the list is moved away below. With tuner and composite, output 1
    // starts on pin 2, the tuner's sound.
    m_routed[1] = inputs.empty() ? -1 : inputs[0].related;
    SetInputs(std::move(inputs), 2, true, description.name + L" TV Tuner", phr);
  }

 protected:
  // Only records the route, as there is no signal to switch. Neither number is checked here:
  // `output` must already be 0 or 1, the bounds of m_routed.
  HRESULT Connect(long output, long input) override {
    m_routed[output] = input;
    return S_OK;
  }
  HRESULT Connected(long output, long* input) override {
    *input = m_routed[output];
    return S_OK;
  }

 private:
  // The input routed to each output, picture first and then sound; -1 means none.
  long m_routed[2] = {-1, -1};
};

// The TV tuner: channels of the described range, the broadcast frequencies
// of NTSC M, a signal on every channel.
class CVirtualTvTuner final : public CAnalogTvTuner {
 public:
  // The tuner starts on the lowest channel of the described range.
  CVirtualTvTuner(const CameraDescription& description, HRESULT* phr)
      : CAnalogTvTuner(L"Virtual TV Tuner", kVirtualTunerClsid, phr),
        m_min(description.channelMin),
        m_max(description.channelMax),
        m_channel(description.channelMin) {}

 protected:
  // A channel outside the range is refused and the tuned one stays: with 2 to 69, asking for 70
  // changes nothing.
  HRESULT Tune(long channel) override {
    if (channel < m_min || channel > m_max) return E_INVALIDARG;
    m_channel = channel;
    return S_OK;
  }
  HRESULT TunedChannel(long* channel) override {
    *channel = m_channel;
    return S_OK;
  }
  HRESULT ChannelRange(long* low, long* high) override {
    *low = m_min;
    *high = m_max;
    return S_OK;
  }
  long Signal() override { return kTunerSignalPresent; }
  // Follows the tuned channel, and gives 0 hertz with S_OK for a channel that
  // BroadcastVideoFrequency has no band for.
  HRESULT VideoFrequency(long* hertz) override {
    *hertz = BroadcastVideoFrequency(m_channel);
    return S_OK;
  }
  long Standards() override { return kAnalogVideo_NTSC_M; }
  long Standard() override { return kAnalogVideo_NTSC_M; }

 private:
  long m_min, m_max;
  // Atomic because it is written and read here without a lock; the limits above are set once in
  // the constructor and then only read.
  std::atomic<long> m_channel;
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
    // The mixer interface belongs to the pin, so a caller reaches a line's switch by querying that
    // line's own pin.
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
  // A line has nothing but its switch; the getters below fail as well and leave the caller's
  // variable untouched.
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
  // Shared ownership keeps the number alive until the last pin of the microphone is gone, in
  // whatever order the pins are destroyed.
  std::shared_ptr<std::atomic<int>> m_on;
};

}  // namespace

// Channels lie 6 MHz apart within a band, but the bands do not adjoin, so each has its own base:
// channel 4 is at 67.25 MHz and channel 5 at 77.25 MHz. The highest, channel 69, is 471250000 + 55
// x 6000000 = 801250000, which still fits a 32-bit long.
long BroadcastVideoFrequency(long channel) {
  if (channel >= 2 && channel <= 4) return 55250000 + 6000000 * (channel - 2);
  if (channel >= 5 && channel <= 6) return 77250000 + 6000000 * (channel - 5);
  if (channel >= 7 && channel <= 13) return 175250000 + 6000000 * (channel - 7);
  if (channel >= 14 && channel <= 69) return 471250000 + 6000000 * (channel - 14);
  return 0;
}

HRESULT CreateVirtualCrossbar(const CameraDescription& camera, IBaseFilter** filter) {
  return MakeAnalogFilter<CVirtualCrossbar>(filter, camera);
}

HRESULT CreateVirtualTvTuner(const CameraDescription& camera, IBaseFilter** filter) {
  return MakeAnalogFilter<CVirtualTvTuner>(filter, camera);
}

std::unique_ptr<CBasePin> MakeAnalogVideoInput(CBaseFilter* owner, CCritSec* lock, const CameraDescription& description,
                                               HRESULT* phr) {
  // No crossbar is made here; the pin receives a function that makes one from its own copy of the
  // description. The chain is built step by step: this pin's function makes the crossbar, and the
  // crossbar's tuner pin holds the function for the TV tuner.
  return std::make_unique<CAnalogInputPin>(
      owner, lock, phr, L"Analog Video In", MEDIATYPE_AnalogVideo,
      [description](IBaseFilter** crossbar) { return CreateVirtualCrossbar(description, crossbar); },
      description.name + L" Crossbar");
}

std::vector<std::unique_ptr<CBasePin>> MakeMixerLines(CBaseFilter* owner, CCritSec* lock,
                                                      const std::vector<std::wstring>& lines, HRESULT* phr) {
  std::vector<std::unique_ptr<CBasePin>> pins;
  // One number for all the pins made by this call, so the lines of two microphones do not affect
  // each other. It starts at 0, the first line, or at -1 when there are no lines and the result is
  // empty.
  auto on = std::make_shared<std::atomic<int>>(lines.empty() ? -1 : 0);
  for (std::size_t i = 0; i < lines.size(); ++i)
    pins.push_back(std::make_unique<CMixerLinePin>(owner, lock, phr, lines[i].c_str(), static_cast<int>(i), on));
  return pins;
}

}  // namespace qmv::platform::capture
