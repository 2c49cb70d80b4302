// Endpoints on the ALSA hardware devices. Exclusive mode opens the hardware
// device itself (hw:CARD,DEV) with only the formats it takes, so nothing
// converts the samples; shared mode plays through "default", whose plugins
// convert to what the card takes; IEC 61937 bursts (AC-3, E-AC-3, DTS-HD and
// MLP) go to the card's digital output at the burst's rate and channels with
// the non-audio bit set in the channel status.
#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/audio/Endpoint.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/devices/DeviceTree.h"

namespace qmv::platform::audio {
namespace {

// Swallows the messages that alsa-lib would otherwise print to stderr, for instance when a probed
// device cannot be opened.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The handler is global to the process. Both public functions below call this first, and call_once
// keeps concurrent or repeated calls from installing it again.
void SilenceAlsaMessages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

// Takes a negative errno value as alsa-lib returns it. Busy stays apart from the rest so that a
// caller can tell a held device from a lost one; an error not listed here counts as a lost device.
HRESULT FromAlsaError(int error) {
  if (error == -EBUSY || error == -EAGAIN) return AUDCLNT_E_DEVICE_IN_USE;
  if (error == -ENOENT || error == -ENODEV || error == -ENXIO) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (error == -EINVAL) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  return AUDCLNT_E_DEVICE_INVALIDATED;
}

// On false, *out is left unwritten, so callers must check the result before using it.
bool AlsaFormatOf(const FormatInfo& format, snd_pcm_format_t* out) {
  switch (format.type) {
    case SampleType::Float:
      if (format.bits != 32) return false;
      *out = SND_PCM_FORMAT_FLOAT_LE;
      return true;
    // IEC 61937 packs compressed bursts into 16-bit words, so to ALSA they look like ordinary
    // 16-bit samples.
    case SampleType::Ac3Spdif:
    case SampleType::Eac3:
    case SampleType::DtsHd:
    case SampleType::Mlp:
      *out = SND_PCM_FORMAT_S16_LE;
      return true;
    case SampleType::Pcm:
      switch (format.bits) {
        case 8:
          *out = SND_PCM_FORMAT_U8;
          return true;
        case 16:
          *out = SND_PCM_FORMAT_S16_LE;
          return true;
        // Packed samples of three bytes without padding; 24 bits in a four-byte container come in
        // as 32 instead.
        case 24:
          *out = SND_PCM_FORMAT_S24_3LE;
          return true;
        // Windows puts the significant bits of 24-in-32 at the top: a 32-bit
        // sample to ALSA.
        case 32:
          *out = SND_PCM_FORMAT_S32_LE;
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Sets up an opened PCM for the stream; a negative ALSA error on refusal.
int Configure(snd_pcm_t* pcm, const FormatInfo& format, UINT32 bufferFrames, UINT32 periodFrames, bool exactRate) {
  snd_pcm_format_t alsaFormat;
  if (!AlsaFormatOf(format, &alsaFormat)) return -EINVAL;
  snd_pcm_hw_params_t* params = nullptr;
  // Allocated on this function's stack, so it needs no free and must not outlive the call.
  snd_pcm_hw_params_alloca(&params);
  // Starts from everything the device can do, and the calls below narrow that down. The first
  // error sticks, skips the remaining steps and is returned.
  int err = snd_pcm_hw_params_any(pcm, params);
  // Must come before the rate is set: with resampling off, a rate the hardware lacks is refused
  // instead of being converted.
  if (err >= 0 && exactRate) err = snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, params, alsaFormat);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, params, format.channels);
  // The last argument, 0, asks for exactly this rate and not one near it.
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, params, format.rate, 0);
  if (err < 0) return err;
  // A zero buffer size marks a probe, as from CheckExclusiveFormat: the parameters are tested but
  // not installed on the device.
  if (bufferFrames == 0) return snd_pcm_hw_params_test_rate(pcm, params, format.rate, 0);
  // Room for at least two periods, so that one can be filled while the other plays: a request of
  // 480 frames with a period of 480 becomes a buffer of 960.
  snd_pcm_uframes_t period = periodFrames, buffer = std::max(bufferFrames, 2 * periodFrames);
  // The near calls choose the closest sizes the device takes and write them back to the locals, so
  // the installed sizes can differ from the requested ones.
  snd_pcm_hw_params_set_period_size_near(pcm, params, &period, nullptr);
  snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer);
  // Installing the parameters also prepares the PCM, so the first write can follow directly.
  return snd_pcm_hw_params(pcm, params);
}

// Owns the opened and configured PCM handle, and closes it on destruction.
class AlsaStream final : public StreamOutput {
 public:
  AlsaStream(snd_pcm_t* pcm, UINT32 blockAlign) : m_pcm(pcm), m_blockAlign(blockAlign) {}
  ~AlsaStream() override {
    // Discards what is still queued; draining would hold up the destructor until the buffer had
    // played out.
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
  }
  // Writes block while the device buffer is full, so the device's own clock sets the pace.
  Pacing GetPacing() const override { return Pacing::Device; }
  HRESULT Write(const BYTE* data, UINT32 frames) override {
    // A write may take fewer frames than offered. With 4-byte frames, if 300 of 480 are taken,
    // data moves on by 1200 bytes and 180 frames go round again.
    while (frames > 0) {
      snd_pcm_sframes_t done = snd_pcm_writei(m_pcm, data, frames);
      // Underrun, suspend and an interrupting signal are the three errors snd_pcm_recover handles.
      // Neither data nor frames has moved, so the same frames are offered again after the
      // recovery.
      if (done == -EPIPE || done == -ESTRPIPE || done == -EINTR) {
        if (snd_pcm_recover(m_pcm, static_cast<int>(done), 1) < 0) return AUDCLNT_E_DEVICE_INVALIDATED;
        continue;
      }
      if (done < 0) return FromAlsaError(static_cast<int>(done));
      data += static_cast<size_t>(done) * m_blockAlign;
      frames -= static_cast<UINT32>(done);
    }
    return S_OK;
  }
  // In frames, counting from the write position to what is being heard. A failed query or a
  // negative delay, possible after an underrun, becomes 0, since the result is unsigned.
  UINT64 Delay() override {
    snd_pcm_sframes_t delay = 0;
    return snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0 ? static_cast<UINT64>(delay) : 0;
  }
  void Drop() override {
    snd_pcm_drop(m_pcm);
    // Dropping stops the PCM, and it takes no more writes until it is prepared again.
    snd_pcm_prepare(m_pcm);
  }

 private:
  snd_pcm_t* m_pcm;
  UINT32 m_blockAlign;
};

// Describes one playback device of a card by numbers and names. It holds no open handle: format
// checks and streams open the device when they need it, so a listed endpoint does not block other
// programs.
class AlsaEndpoint final : public Endpoint {
 public:
  AlsaEndpoint(int card, int device, std::string cardId, std::wstring name, std::wstring adapter, DWORD formFactor,
               WORD channels, int digitalIndex)
      : Endpoint(L"{0.0.0.00000000}.{alsa}.hw:" + std::to_wstring(card) + L"," + std::to_wstring(device), eRender),
        m_card(card),
        m_device(device),
        m_cardId(std::move(cardId)),
        m_name(std::move(name)),
        m_adapter(std::move(adapter)),
        m_formFactor(formFactor),
        m_channels(channels),
        m_digitalIndex(digitalIndex) {}

  std::wstring FriendlyName() const override { return m_name; }
  std::wstring Description() const override {
    return m_formFactor == DigitalAudioDisplayDevice ? L"Digital Audio (HDMI)"
           : m_formFactor == SPDIF                   ? L"Digital Audio (S/PDIF)"
                                                     : L"Speakers";
  }
  std::wstring AdapterName() const override { return m_adapter; }
  std::wstring AdapterNode() const override { return qmv::platform::devices::SoundCardNode(m_card); }
  DWORD FormFactor() const override { return m_formFactor; }
  DWORD SpeakerMask() const override { return DefaultChannelMask(m_channels); }
  WAVEFORMATEXTENSIBLE MixFormat() const override {
    FormatInfo mix;
    mix.type = SampleType::Float;
    mix.channels = m_channels;
    mix.rate = 48000;
    mix.bits = mix.validBits = 32;
    mix.mask = DefaultChannelMask(m_channels);
    return MakeFormat(mix);
  }
  // In units of 100 ns: 10 ms by default and 3 ms at the least.
  void DevicePeriods(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) const override {
    *defaultPeriod = 100000;
    *minimumPeriod = 30000;
  }
  // Failing to open and failing to configure are told apart: a device in use keeps its own error,
  // while a refusal after opening means the format is unsupported. The PCM is closed either way,
  // leaving the device free for OpenStream.
  HRESULT CheckExclusiveFormat(const FormatInfo& format) override {
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, DeviceName(format).c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return err == -EINVAL ? AUDCLNT_E_UNSUPPORTED_FORMAT : FromAlsaError(err);
    err = Configure(pcm, format, 0, 0, true);
    snd_pcm_close(pcm);
    return err < 0 ? AUDCLNT_E_UNSUPPORTED_FORMAT : S_OK;
  }
  // Refuses nothing and leaves the output argument alone; buffer and period sizes are settled when
  // the stream is opened.
  HRESULT CheckInitialize(bool, UINT32, UINT32*) override { return S_OK; }
  HRESULT OpenStream(const StreamRequest& request, std::unique_ptr<StreamOutput>* output) override {
    const std::string name = request.exclusive ? DeviceName(request.format) : std::string("default");
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking, so that a device another program holds answers
    // "in use" at once instead of waiting for it; writes then block as usual.
    int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return FromAlsaError(err);
    // Write relies on blocking mode: without it a full buffer would answer -EAGAIN, which
    // FromAlsaError reports as a device in use.
    snd_pcm_nonblock(pcm, 0);
    err = Configure(pcm, request.format, request.bufferFrames, request.periodFrames, request.exclusive);
    // The handle belongs to this function until AlsaStream takes it over, so a refusal has to
    // close it here.
    if (err < 0) {
      snd_pcm_close(pcm);
      return err == -EINVAL ? AUDCLNT_E_UNSUPPORTED_FORMAT : FromAlsaError(err);
    }
    *output = std::make_unique<AlsaStream>(pcm, request.format.blockAlign);
    return S_OK;
  }

 private:
  // PCM uses the plain hardware name. A burst on an HDMI output with card id Main, index 1 and 192
  // kHz gives "hdmi:CARD=Main,DEV=1,AES0=0x06,AES1=0x82,AES2=0x00,AES3=0x0e".
  std::string DeviceName(const FormatInfo& format) const {
    if (!IsBitstream(format.type)) return "hw:" + std::to_string(m_card) + "," + std::to_string(m_device);
    // Channel status: non-audio, no copyright assertion, original PCM coder,
    // and the rate of the burst (E-AC-3 and the HD formats come at 4 x 48 kHz
    // or more).
    unsigned rateBits = IEC958_AES3_CON_FS_NOTID;
    // A rate outside this list keeps the "not indicated" code set above, and the name is still
    // built.
    switch (format.rate) {
      case 32000:
        rateBits = IEC958_AES3_CON_FS_32000;
        break;
      case 44100:
        rateBits = IEC958_AES3_CON_FS_44100;
        break;
      case 48000:
        rateBits = IEC958_AES3_CON_FS_48000;
        break;
      case 88200:
        rateBits = IEC958_AES3_CON_FS_88200;
        break;
      case 96000:
        rateBits = IEC958_AES3_CON_FS_96000;
        break;
      case 176400:
        rateBits = IEC958_AES3_CON_FS_176400;
        break;
      case 192000:
        rateBits = IEC958_AES3_CON_FS_192000;
        break;
      default:
        break;
    }
    char status[96];
    std::snprintf(status, sizeof(status), "AES0=0x%02x,AES1=0x%02x,AES2=0x00,AES3=0x%02x",
                  IEC958_AES0_NONAUDIO | IEC958_AES0_CON_NOT_COPYRIGHT,
                  IEC958_AES1_CON_ORIGINAL | IEC958_AES1_CON_PCM_CODER, rateBits);
    if (m_formFactor == DigitalAudioDisplayDevice) {
      return "hdmi:CARD=" + m_cardId + ",DEV=" + std::to_string(m_digitalIndex) + "," + status;
    }
    return "iec958:CARD=" + m_cardId + "," + status;
  }

  int m_card;
  int m_device;
  // Used for the CARD argument of the digital names, while the hw name and the device node use the
  // card number.
  std::string m_cardId;
  std::wstring m_name;
  std::wstring m_adapter;
  DWORD m_formFactor;
  WORD m_channels;
  // Position among the card's HDMI and DisplayPort outputs; 0 for other devices, where DeviceName
  // does not use it.
  int m_digitalIndex;
};

// Asks the hardware for its largest channel count. A device that cannot be opened, perhaps because
// it is in use, is taken as stereo. The clamp to 1 to 8 keeps very large driver answers out of the
// mix format and within a WORD.
WORD ProbeChannels(int card, int device) {
  snd_pcm_t* pcm = nullptr;
  const std::string name = "hw:" + std::to_string(card) + "," + std::to_string(device);
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 2;
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  unsigned int channels = 2;
  if (snd_pcm_hw_params_any(pcm, params) >= 0) snd_pcm_hw_params_get_channels_max(params, &channels);
  snd_pcm_close(pcm);
  return static_cast<WORD>(std::clamp(channels, 1u, 8u));
}

// Lists a card's playback devices through its control interface. If that cannot be opened, the
// list stays as it was.
void AppendCardEndpoints(int card, std::vector<std::shared_ptr<Endpoint>>* endpoints) {
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) return;
  snd_ctl_card_info_t* info = nullptr;
  snd_ctl_card_info_alloca(&info);
  // Stand in when the card information cannot be read; ALSA accepts the number in place of the id.
  std::string cardId = std::to_string(card), cardName = "Sound card " + cardId;
  if (snd_ctl_card_info(ctl, info) >= 0) {
    cardId = snd_ctl_card_info_get_id(info);
    cardName = snd_ctl_card_info_get_name(info);
  }
  snd_pcm_info_t* pcmInfo = nullptr;
  snd_pcm_info_alloca(&pcmInfo);
  int device = -1, hdmiIndex = 0;
  // The search starts from -1, and ALSA sets device back to -1 after the last one.
  while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
    snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(pcmInfo, 0);
    snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_PLAYBACK);
    // A device without a playback stream, such as a capture-only one, fails here and is skipped.
    if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
    const std::string pcmName = snd_pcm_info_get_name(pcmInfo);
    DWORD formFactor = Speakers;
    int digitalIndex = 0;
    // The kind of output is judged from the driver's PCM name. HDMI is tested first, so a name
    // with both "HDMI" and "Digital" counts as a display output.
    if (pcmName.find("HDMI") != std::string::npos || pcmName.find("DisplayPort") != std::string::npos) {
      formFactor = DigitalAudioDisplayDevice;
      // ALSA's hdmi names count display outputs from zero, apart from the PCM device numbers:
      // devices 3, 7 and 8 would get 0, 1 and 2.
      digitalIndex = hdmiIndex++;
    } else if (pcmName.find("IEC958") != std::string::npos || pcmName.find("S/PDIF") != std::string::npos ||
               pcmName.find("Digital") != std::string::npos) {
      formFactor = SPDIF;
    }
    endpoints->push_back(std::make_shared<AlsaEndpoint>(
        card, device, cardId, qmv::platform::Utf8ToWide(pcmName + " (" + cardName + ")"),
        qmv::platform::Utf8ToWide(cardName), formFactor, ProbeChannels(card, device), digitalIndex));
  }
  snd_ctl_close(ctl);
}

}  // namespace

void AppendAlsaEndpoints(std::vector<std::shared_ptr<Endpoint>>* endpoints) {
  SilenceAlsaMessages();
  // As with devices, -1 asks for the first card and comes back after the last.
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) AppendCardEndpoints(card, endpoints);
}

// Adds an endpoint by number without touching the hardware, so a card that does not exist shows up
// only when the device is opened. With nothing probed, it is listed as two-channel speakers and
// the number serves as the card id.
HRESULT AddAlsaEndpoint(int card, int device) {
  SilenceAlsaMessages();
  if (card < 0 || device < 0) return E_INVALIDARG;
  std::vector<std::shared_ptr<Endpoint>> endpoints;
  const std::string id = std::to_string(card);
  endpoints.push_back(std::make_shared<AlsaEndpoint>(card, device, id,
                                                     L"hw:" + std::to_wstring(card) + L"," + std::to_wstring(device),
                                                     L"Sound card " + std::to_wstring(card), Speakers, 2, 0));
  return EndpointList::Instance().Add(std::move(endpoints), {});
}

}  // namespace qmv::platform::audio
