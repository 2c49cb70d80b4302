/*
 * Presents the analog inputs and tuner of a V4L2 card as DirectShow crossbar and TV tuner filters.
 * ReadV4l2Inputs lists the video and sound inputs, and HasCrossbar tells from them whether a
 * crossbar is worth showing. The filters form a chain: the analog video pin carries a maker for
 * the crossbar, and the crossbar's tuner input a maker for the tuner. Each filter opens and closes
 * its own descriptor on the card's path. The crossbar asks the driver for the current inputs,
 * whereas the tuner remembers the last channel it set.
 */
#include "platform/capture/V4l2Card.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>

#include "platform/base/utf.h"
#include "platform/capture/AnalogDevices.h"
#include "platform/capture/V4l2Nodes.h"
#include "platform/capture/VirtualInputs.h"

namespace qmv::platform::capture {

namespace {

constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;

// The driver's name field has a fixed size, and strnlen keeps the read inside it even without a
// terminating zero. Lower case lets VideoConnector match any spelling.
std::wstring Lowered(const __u8* text, std::size_t size) {
  const char* chars = reinterpret_cast<const char*>(text);
  std::wstring name = Utf8ToWide(std::string(chars, strnlen(chars, size)));
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return name;
}

// The connector of a video input: a tuner is a tuner; the others say what
// they are only by their names ("Composite1", "S-Video", "Component").
long VideoConnector(const v4l2_input& input) {
  if (input.type == V4L2_INPUT_TYPE_TUNER) return PhysConn_Video_Tuner;
  const std::wstring name = Lowered(input.name, sizeof input.name);
  if (name.find(L"s-video") != std::wstring::npos || name.find(L"svideo") != std::wstring::npos)
    return PhysConn_Video_SVideo;
  if (name.find(L"component") != std::wstring::npos) return PhysConn_Video_YRYBY;
  // The fallback for any name not recognised above, so an unusual input still gets a pin.
  return PhysConn_Video_Composite;
}

const wchar_t* ConnectorName(long type) {
  switch (type) {
    case PhysConn_Video_Tuner:
      return L"Video Tuner In";
    case PhysConn_Video_SVideo:
      return L"Video SVideo In";
    case PhysConn_Video_YRYBY:
      return L"Video YRYBY In";
    case PhysConn_Audio_Tuner:
      return L"Audio Tuner In";
    case PhysConn_Audio_Line:
      return L"Audio Line In";
    default:
      return L"Video Composite In";
  }
}

// `audioset` is a mask with one bit per sound input: 0x5 means sounds 0 and 2. The test for 32
// comes first, as a shift by the full width is undefined.
bool InAudioSet(const v4l2_input& input, const v4l2_audio& audio) {
  return audio.index < 32 && (input.audioset & (1u << audio.index)) != 0;
}

// The card's crossbar. Its inputs are the card's video inputs, then its
// sound inputs (a sound only tuner inputs have is the tuner's); output 0 is
// the card's video decoder, output 1 (with sound inputs) its audio decoder.
// A card always shows one of its inputs: no output goes without.
class CV4l2Crossbar final : public CAnalogCrossbar {
 public:
  // Builds the pin list from the card's own lists. Pins count through video and then sound, while
  // the card numbers each kind from 0, so m_cardIndex is filled in step with `inputs` to translate
  // between them.
  CV4l2Crossbar(const std::wstring& path, const std::wstring& cardName, HRESULT* phr)
      : CAnalogCrossbar(L"V4L2 Crossbar", CLSID_QmvV4l2Crossbar), m_nodes(CurrentV4l2Nodes()) {
    m_fd = m_nodes.Open(WideToUtf8(path), kOpenFlags);
    if (m_fd < 0) {
      if (phr) *phr = VFW_E_NO_CAPTURE_HARDWARE;
      return;
    }
    const V4l2CardInputs card = ReadV4l2Inputs(m_fd);
    const long videos = static_cast<long>(card.video.size());
    std::vector<Input> inputs;
    for (const v4l2_input& input : card.video) {
      long related = -1;
      // Relates a video input to the first sound it can carry, as a pin number: with three video
      // inputs, sound 1 is pin 3 + 1 = 4.
      for (std::size_t a = 0; a < card.audio.size() && related < 0; ++a)
        if (InAudioSet(input, card.audio[a])) related = videos + static_cast<long>(a);
      const long type = VideoConnector(input);
      CAnalogInputPin::Maker maker;
      if (type == PhysConn_Video_Tuner) {
        const uint32_t tuner = input.tuner;
        // Captures copies, because the tuner filter is made later, when the loop's variables are
        // gone.
        maker = [path, tuner](IBaseFilter** filter) { return CreateV4l2TvTuner(path, tuner, filter); };
      }
      inputs.push_back({type, related, PinName(inputs.size(), type), std::move(maker)});
      m_cardIndex.push_back(input.index);
    }
    for (const v4l2_audio& audio : card.audio) {
      long related = -1;
      // `tunerOnly` is set by any tuner input that has this sound; it means what it says only
      // while `other` stays false.
      bool tunerOnly = false, other = false;
      for (std::size_t v = 0; v < card.video.size(); ++v) {
        if (!InAudioSet(card.video[v], audio)) continue;
        if (related < 0) related = static_cast<long>(v);
        (card.video[v].type == V4L2_INPUT_TYPE_TUNER ? tunerOnly : other) = true;
      }
      // A sound that no video input has ends up as a line input, with no related pin.
      const long type = tunerOnly && !other ? PhysConn_Audio_Tuner : PhysConn_Audio_Line;
      inputs.push_back({type, related, PinName(inputs.size(), type), {}});
      m_cardIndex.push_back(audio.index);
    }
    // The second output, for sound, exists only when the card lists sound inputs.
    SetInputs(std::move(inputs), card.audio.empty() ? 1 : 2, false, cardName + L" TV Tuner", phr);
  }
  ~CV4l2Crossbar() override {
    if (m_fd >= 0) m_nodes.Close(m_fd);
  }

 protected:
  // Takes a pin number, which must lie within the list, and passes the card's own number on.
  // VIDIOC_S_INPUT wants a plain int, VIDIOC_S_AUDIO a struct.
  HRESULT Connect(long output, long input) override {
    const uint32_t index = m_cardIndex[static_cast<std::size_t>(input)];
    if (output == 0) {
      int wanted = static_cast<int>(index);
      return m_nodes.Ioctl(m_fd, VIDIOC_S_INPUT, &wanted) == 0 ? S_OK : E_FAIL;
    }
    v4l2_audio audio{};
    audio.index = index;
    return m_nodes.Ioctl(m_fd, VIDIOC_S_AUDIO, &audio) == 0 ? S_OK : E_FAIL;
  }
  // What the card shows now, as it says.
  HRESULT Connected(long output, long* input) override {
    uint32_t index = 0;
    if (output == 0) {
      int current = 0;
      if (m_nodes.Ioctl(m_fd, VIDIOC_G_INPUT, &current) != 0) return E_FAIL;
      index = static_cast<uint32_t>(current);
    } else {
      v4l2_audio audio{};
      if (m_nodes.Ioctl(m_fd, VIDIOC_G_AUDIO, &audio) != 0) return E_FAIL;
      index = audio.index;
    }
    // A video and a sound input can have the same number on the card, so the connector's kind must
    // fit the output as well: card number 0 is the first video pin for output 0 and the first
    // sound pin for output 1.
    for (long i = 0; i < InputCount(); ++i)
      if (IsAudioConnector(InputAt(i).type) == (output == 1) && m_cardIndex[static_cast<std::size_t>(i)] == index)
        *input = i;
    return S_OK;
  }

 private:
  static std::wstring PinName(std::size_t index, long type) {
    return std::to_wstring(index) + L": " + ConnectorName(type);
  }

  V4l2Nodes& m_nodes;
  int m_fd = -1;
  std::vector<uint32_t> m_cardIndex;  // the card's number of each input
};

constexpr long kFirstChannel = 2, kLastChannel = 69;

// The card's tuner. Channels are the broadcast channels of NTSC M, as the
// virtual tuner's, within the range the tuner covers; frequencies go to the
// card in its units (62.5 kHz, or 62.5 Hz for a tuner with V4L2_TUNER_CAP_LOW).
class CV4l2TvTuner final : public CAnalogTvTuner {
 public:
  // Reads the tuner's type, unit and range once. Units depends on m_lowUnits, so the search for
  // the current channel has to come after it is set.
  CV4l2TvTuner(const std::wstring& path, uint32_t tuner, HRESULT* phr)
      : CAnalogTvTuner(L"V4L2 TV Tuner", CLSID_QmvV4l2TvTuner, phr), m_nodes(CurrentV4l2Nodes()), m_tuner(tuner) {
    m_fd = m_nodes.Open(WideToUtf8(path), kOpenFlags);
    v4l2_tuner t{};
    t.index = tuner;
    if (m_fd < 0 || m_nodes.Ioctl(m_fd, VIDIOC_G_TUNER, &t) != 0) {
      if (phr) *phr = VFW_E_NO_CAPTURE_HARDWARE;
      return;
    }
    m_type = t.type;
    m_lowUnits = (t.capability & V4L2_TUNER_CAP_LOW) != 0;
    m_rangeLow = t.rangelow;
    m_rangeHigh = t.rangehigh;
    // Tuned already to a channel of the table: that channel.
    v4l2_frequency f{};
    f.tuner = tuner;
    // Compared in the card's units, so that both sides carry the same rounding. A frequency that
    // belongs to no channel leaves m_channel at -1.
    if (m_nodes.Ioctl(m_fd, VIDIOC_G_FREQUENCY, &f) == 0)
      for (long channel = kFirstChannel; channel <= kLastChannel; ++channel)
        if (Units(BroadcastVideoFrequency(channel)) == f.frequency) m_channel = channel;
  }
  ~CV4l2TvTuner() override {
    if (m_fd >= 0) m_nodes.Close(m_fd);
  }

 protected:
  HRESULT Tune(long channel) override {
    // Refused here, since a driver may move a frequency outside its range to the nearest limit and
    // still report success.
    if (!Reachable(channel)) return E_INVALIDARG;
    v4l2_frequency f{};
    f.tuner = m_tuner;
    f.type = m_type;
    f.frequency = Units(BroadcastVideoFrequency(channel));
    CAutoLock lock(&m_lock);
    if (m_nodes.Ioctl(m_fd, VIDIOC_S_FREQUENCY, &f) != 0) return E_FAIL;
    // Set only after the driver agreed, so a failed call keeps the previous channel.
    m_channel = channel;
    return S_OK;
  }
  // Before anything was tuned to a channel of the table: -1.
  HRESULT TunedChannel(long* channel) override {
    *channel = m_channel;
    return S_OK;
  }
  // The first and last channel of the table within the tuner's range. With none, both stay -1 and
  // the call fails.
  HRESULT ChannelRange(long* low, long* high) override {
    *low = *high = -1;
    for (long channel = kFirstChannel; channel <= kLastChannel; ++channel)
      if (Reachable(channel)) {
        if (*low < 0) *low = channel;
        *high = channel;
      }
    return *low < 0 ? E_FAIL : S_OK;
  }
  // Reduces the driver's signal level to present or absent. A tuner that cannot be queried is
  // reported as having no signal strength, which differs from having no signal.
  long Signal() override {
    v4l2_tuner t{};
    t.index = m_tuner;
    CAutoLock lock(&m_lock);
    if (m_nodes.Ioctl(m_fd, VIDIOC_G_TUNER, &t) != 0) return kTunerHasNoSignalStrength;
    return t.signal > 0 ? kTunerSignalPresent : kTunerNoSignal;
  }
  // Asks the card and does not compute from m_channel, so a frequency set by another program shows
  // too. In low units 884000 * 125 / 2 is 55250000 Hz; in the others 884 * 62500 is the same.
  HRESULT VideoFrequency(long* hertz) override {
    v4l2_frequency f{};
    f.tuner = m_tuner;
    CAutoLock lock(&m_lock);
    if (m_nodes.Ioctl(m_fd, VIDIOC_G_FREQUENCY, &f) != 0) return E_FAIL;
    *hertz = static_cast<long>(m_lowUnits ? f.frequency * 125ULL / 2 : f.frequency * 62500ULL);
    return S_OK;
  }
  // Merges the standards the driver lists into one mask, stopping at the first index it refuses; 0
  // when it lists none.
  long Standards() override {
    v4l2_std_id all = 0;
    CAutoLock lock(&m_lock);
    for (uint32_t i = 0; i < 64; ++i) {
      v4l2_standard standard{};
      standard.index = i;
      if (m_nodes.Ioctl(m_fd, VIDIOC_ENUMSTD, &standard) != 0) break;
      all |= standard.id;
    }
    return AnalogVideoStandards(all);
  }
  // 0 when the driver cannot tell, so no standard is claimed.
  long Standard() override {
    v4l2_std_id current = 0;
    CAutoLock lock(&m_lock);
    if (m_nodes.Ioctl(m_fd, VIDIOC_G_STD, &current) != 0) return 0;
    return AnalogVideoStandards(current);
  }

 private:
  // Rounds to the nearest unit: 55250000 Hz is 884 units of 62.5 kHz or 884000 of 62.5 Hz. One
  // unit of 62.5 Hz is 125/2, hence the doubling. The arithmetic is in 64 bits, as twice the
  // frequency can exceed a 32-bit long.
  uint32_t Units(long hertz) const {
    if (hertz <= 0) return 0;
    return static_cast<uint32_t>(m_lowUnits ? (hertz * 2LL + 62) / 125 : (hertz + 31250LL) / 62500);
  }
  // A channel without a frequency is out of reach. The limits are compared in the card's units,
  // the same value Tune would send.
  bool Reachable(long channel) const {
    const long hertz = BroadcastVideoFrequency(channel);
    if (hertz <= 0) return false;
    const uint32_t units = Units(hertz);
    return units >= m_rangeLow && units <= m_rangeHigh;
  }

  V4l2Nodes& m_nodes;
  int m_fd = -1;
  uint32_t m_tuner;
  uint32_t m_type = V4L2_TUNER_ANALOG_TV;
  bool m_lowUnits = false;
  uint32_t m_rangeLow = 0, m_rangeHigh = 0;
  // Atomic because TunedChannel reads it without taking m_lock.
  std::atomic<long> m_channel{-1};
};

}  // namespace

// A single tuner input is enough, because the crossbar is the way to the tuner filter; a lone
// camera input leaves nothing to choose.
bool V4l2CardInputs::HasCrossbar() const {
  return video.size() > 1 ||
         std::any_of(video.begin(), video.end(), [](const v4l2_input& i) { return i.type == V4L2_INPUT_TYPE_TUNER; });
}

V4l2CardInputs ReadV4l2Inputs(int fd) {
  V4l2Nodes& nodes = CurrentV4l2Nodes();
  V4l2CardInputs card;
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_input input{};
    input.index = i;
    if (nodes.Ioctl(fd, VIDIOC_ENUMINPUT, &input) != 0) break;
    // Inputs of other types are skipped, so a position in `video` can differ from the card's
    // number: with input 1 left out, position 1 holds input 2. Callers must use `index` when
    // talking to the card.
    if (input.type == V4L2_INPUT_TYPE_TUNER || input.type == V4L2_INPUT_TYPE_CAMERA) card.video.push_back(input);
  }
  // The bound matches the 32 bits of `audioset`; a sound beyond them could not be tied to a video
  // input.
  for (uint32_t i = 0; i < 32; ++i) {
    v4l2_audio audio{};
    audio.index = i;
    if (nodes.Ioctl(fd, VIDIOC_ENUMAUDIO, &audio) != 0) break;
    card.audio.push_back(audio);
  }
  return card;
}

std::unique_ptr<CBasePin> MakeV4l2AnalogVideoInput(CBaseFilter* owner, CCritSec* lock, const std::wstring& path,
                                                   const std::wstring& cardName, HRESULT* phr) {
  // The maker holds copies of the path and name, since the crossbar may be built after the
  // caller's strings are gone.
  return std::make_unique<CAnalogInputPin>(
      owner, lock, phr, L"Analog Video In", MEDIATYPE_AnalogVideo,
      [path, cardName](IBaseFilter** crossbar) { return CreateV4l2Crossbar(path, cardName, crossbar); },
      cardName + L" Crossbar");
}

HRESULT CreateV4l2Crossbar(const std::wstring& path, const std::wstring& cardName, IBaseFilter** filter) {
  return MakeAnalogFilter<CV4l2Crossbar>(filter, path, cardName);
}

HRESULT CreateV4l2TvTuner(const std::wstring& path, uint32_t tuner, IBaseFilter** filter) {
  return MakeAnalogFilter<CV4l2TvTuner>(filter, path, tuner);
}

// Translates standard by standard, since both sides are masks but with different bits.
// V4L2_STD_PAL_BG yields PAL_B and PAL_G; its PAL_B1 bit has no entry here and is dropped. An
// empty mask gives 0.
long AnalogVideoStandards(v4l2_std_id standards) {
  struct Pair {
    v4l2_std_id v4l2;
    long analog;
  };
  constexpr Pair kPairs[] = {
      {V4L2_STD_NTSC_M, kAnalogVideo_NTSC_M},     {V4L2_STD_NTSC_M_JP, kAnalogVideo_NTSC_M_J},
      {V4L2_STD_NTSC_443, kAnalogVideo_NTSC_433}, {V4L2_STD_PAL_B, kAnalogVideo_PAL_B},
      {V4L2_STD_PAL_D, kAnalogVideo_PAL_D},       {V4L2_STD_PAL_G, kAnalogVideo_PAL_G},
      {V4L2_STD_PAL_H, kAnalogVideo_PAL_H},       {V4L2_STD_PAL_I, kAnalogVideo_PAL_I},
      {V4L2_STD_PAL_M, kAnalogVideo_PAL_M},       {V4L2_STD_PAL_N, kAnalogVideo_PAL_N},
      {V4L2_STD_PAL_60, kAnalogVideo_PAL_60},     {V4L2_STD_PAL_Nc, kAnalogVideo_PAL_N_COMBO},
      {V4L2_STD_SECAM_B, kAnalogVideo_SECAM_B},   {V4L2_STD_SECAM_D, kAnalogVideo_SECAM_D},
      {V4L2_STD_SECAM_G, kAnalogVideo_SECAM_G},   {V4L2_STD_SECAM_H, kAnalogVideo_SECAM_H},
      {V4L2_STD_SECAM_K, kAnalogVideo_SECAM_K},   {V4L2_STD_SECAM_K1, kAnalogVideo_SECAM_K1},
      {V4L2_STD_SECAM_L, kAnalogVideo_SECAM_L},   {V4L2_STD_SECAM_LC, kAnalogVideo_SECAM_L1},
  };
  long analog = 0;
  for (const Pair& p : kPairs)
    if (standards & p.v4l2) analog |= p.analog;
  return analog;
}

}  // namespace qmv::platform::capture
