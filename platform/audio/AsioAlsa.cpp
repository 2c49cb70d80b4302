// The ASIO driver of an ALSA playback hardware device: hw:CARD,DEV opened
// directly, so that the samples reach the converter as the host wrote them.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/audio/AsioDriver.h"
#include "platform/base/utf.h"

namespace qmv::platform::audio {

CLSID AsioClsidFromName(const std::string& identity);

namespace {

// Installed through snd_lib_error_set_handler in place of ALSA's own handler, which prints to
// stderr. Failures reach callers through return codes alone.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::string DeviceName(int card, int device) { return "hw:" + std::to_string(card) + "," + std::to_string(device); }

// The card's id where its control device answers (stable across reboots and
// slots), else its number.
std::string CardIdentity(int card, std::string* cardName) {
  // Both the id and the name are copied into std::string while info is still alive. If either
  // control call fails, the id stays the card number in decimal and cardName is left as it was.
  snd_ctl_t* ctl = nullptr;
  std::string id = std::to_string(card);
  if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) >= 0) {
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) >= 0) {
      id = snd_ctl_card_info_get_id(info);
      if (cardName) *cardName = snd_ctl_card_info_get_name(info);
    }
    snd_ctl_close(ctl);
  }
  return id;
}

// The name carries the card number of the moment, which AlsaAsioDevice parses back, while the
// class id is built from the card's id and so survives renumbering. Card 1 with id "DAC" and
// device 0 gives the name "ALSA hw:1,0" and a class id from "qmv-alsa-asio:DAC,0". Changing that
// text would change the class id of the drivers listed here.
void FillIdentity(int card, int device, AsioDriverSpec* spec) {
  std::string cardName;
  const std::string id = CardIdentity(card, &cardName);
  spec->name = Utf8ToWide("ALSA " + DeviceName(card, device));
  spec->clsid = AsioClsidFromName("qmv-alsa-asio:" + id + "," + std::to_string(device));
  spec->description =
      Utf8ToWide(cardName.empty() ? DeviceName(card, device) : cardName + " (" + DeviceName(card, device) + ")");
  spec->realtime = false;  // the device's own clock paces it
  spec->record = false;
}

// One ALSA sample format and the ASIO type with the same byte layout, so Play can copy samples
// unconverted.
struct TypeMapping {
  snd_pcm_format_t format;
  ASIOSampleType type;
};

// In order of preference: the widest container the device takes.
constexpr TypeMapping kPcmTypes[] = {
    {SND_PCM_FORMAT_S32_LE, ASIOSTInt32LSB},     {SND_PCM_FORMAT_S24_3LE, ASIOSTInt24LSB},
    {SND_PCM_FORMAT_S24_LE, ASIOSTInt32LSB24},   {SND_PCM_FORMAT_S16_LE, ASIOSTInt16LSB},
    {SND_PCM_FORMAT_FLOAT_LE, ASIOSTFloat32LSB}, {SND_PCM_FORMAT_S32_BE, ASIOSTInt32MSB},
    {SND_PCM_FORMAT_S24_3BE, ASIOSTInt24MSB},    {SND_PCM_FORMAT_S24_BE, ASIOSTInt32MSB24},
    {SND_PCM_FORMAT_S16_BE, ASIOSTInt16MSB},     {SND_PCM_FORMAT_FLOAT_BE, ASIOSTFloat32MSB},
};

// Probe tests these in ascending order and keeps the order, so rates[0] is the lowest rate the
// device takes; AsioDriver::init starts there when the spec sets no startRate.
constexpr unsigned kPcmRates[] = {8000,  11025, 16000,  22050,  32000,  44100,  48000,  64000,
                                  88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
// Bits per second for one channel: 64, 128, 256 and 512 times 44100.
constexpr unsigned kDsdRates[] = {2822400, 5644800, 11289600, 22579200};

// In DSD mode the type is ignored, as there is one ALSA format for it. For PCM this is the reverse
// lookup of kPcmTypes, and a type outside the table, such as a 64-bit float, gives false.
bool FormatOf(ASIOSampleType type, bool dsd, snd_pcm_format_t* format) {
  if (dsd) {
    *format = SND_PCM_FORMAT_DSD_U8;
    return true;
  }
  for (const TypeMapping& m : kPcmTypes) {
    if (m.type == type) {
      *format = m.format;
      return true;
    }
  }
  return false;
}

int OpenDevice(int card, int device, snd_pcm_t** pcm) {
  // Without blocking, so that a device another program holds answers at once.
  int err = snd_pcm_open(pcm, DeviceName(card, device).c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  // Back to blocking mode, so that snd_pcm_writei in Play waits for room in the device buffer.
  // That wait paces the driver thread, since the spec is not realtime.
  if (err >= 0) snd_pcm_nonblock(*pcm, 0);
  return err;
}

// Opens the device briefly and replaces the spec's outputs, types, rates and sizes with what the
// hardware takes. At least one PCM format with one listed rate is required, so a device offering
// DSD alone is refused. On failure the spec may already be partly changed.
bool Probe(int card, int device, AsioDriverSpec* spec, std::string* error) {
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t* pcm = nullptr;
  int err = OpenDevice(card, device, &pcm);
  if (err < 0) {
    *error = err == -EBUSY ? "The device is in use by another program." : "The device cannot be opened.";
    return false;
  }
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  snd_pcm_hw_params_any(pcm, params);
  // With resampling off, the rate tests below answer for the rates of the hardware itself.
  snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
  snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
  unsigned channels = 2;
  snd_pcm_hw_params_get_channels_max(params, &channels);
  // Open later requests exactly this many channels, however few of them the host uses.
  spec->outputs = static_cast<LONG>(std::clamp(channels, 1u, 32u));
  bool found = false;
  snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
  for (const TypeMapping& m : kPcmTypes) {
    if (snd_pcm_hw_params_test_format(pcm, params, m.format) == 0) {
      // An interleaved stream has a single format, so all outputs share one type; Open relies on
      // this when it looks at types[0] alone.
      spec->types.assign(spec->outputs, m.type);
      format = m.format;
      found = true;
      break;
    }
  }
  spec->rates.clear();
  if (found) {
    // Setting a format narrows the parameter space, so it is done on a copy; params must stay open
    // for the DSD test further down.
    snd_pcm_hw_params_t* pcmParams = nullptr;
    snd_pcm_hw_params_alloca(&pcmParams);
    snd_pcm_hw_params_copy(pcmParams, params);
    snd_pcm_hw_params_set_format(pcm, pcmParams, format);
    for (unsigned rate : kPcmRates) {
      if (snd_pcm_hw_params_test_rate(pcm, pcmParams, rate, 0) == 0) spec->rates.push_back(rate);
    }
  }
  spec->dsdRates.clear();
  // A negative type means no DSD, and AsioDriver::future then refuses the DSD format.
  spec->dsdType = -1;
  if (snd_pcm_hw_params_test_format(pcm, params, SND_PCM_FORMAT_DSD_U8) == 0) {
    snd_pcm_hw_params_t* dsdParams = nullptr;
    snd_pcm_hw_params_alloca(&dsdParams);
    snd_pcm_hw_params_copy(dsdParams, params);
    snd_pcm_hw_params_set_format(pcm, dsdParams, SND_PCM_FORMAT_DSD_U8);
    for (unsigned rate : kDsdRates) {
      // A DSD_U8 frame holds eight one-bit samples per channel, so ALSA counts an eighth of the
      // bit rate: 2822400 is tested as 352800. The list keeps the bit rate, which is what the host
      // sees.
      if (snd_pcm_hw_params_test_rate(pcm, dsdParams, rate / 8, 0) == 0) spec->dsdRates.push_back(rate);
    }
    // ALSA's DSD bytes carry their first bit in the most significant place.
    if (!spec->dsdRates.empty()) spec->dsdType = ASIOSTDSDInt8MSB1;
  }
  snd_pcm_close(pcm);
  if (!found || spec->rates.empty()) {
    *error = "The device takes no sample format of the driver.";
    return false;
  }
  spec->minSize = 32;
  spec->maxSize = 8192;
  spec->preferredSize = 1024;
  // For createBuffers -1 means powers of two, so the sizes on offer are 32, 64, 128 and so on up
  // to 8192.
  spec->granularity = -1;
  return true;
}

// Holds the opened device from Open to Close and turns the host's separate channel buffers into
// one interleaved stream. It takes frames and rates in ASIO samples and converts them to ALSA
// frames, which for DSD are eight samples long.
class AlsaOutput final : public AsioOutput {
 public:
  AlsaOutput(int card, int device, LONG outputs) : m_card(card), m_device(device), m_outputs(outputs) {}
  ~AlsaOutput() override { Close(); }

  ASIOError Open(double rate, bool dsd, const std::vector<LONG>& channels, const std::vector<ASIOSampleType>& types,
                 LONG frames) override {
    snd_pcm_format_t format;
    // Checked before the device is opened, so this return leaves nothing to close.
    if (types.empty() || !FormatOf(types[0], dsd, &format)) return ASE_InvalidMode;
    if (OpenDevice(m_card, m_device, &m_pcm) < 0) return ASE_NotPresent;
    // 1024 DSD samples become 128 ALSA frames of one byte per channel; createBuffers has already
    // refused sizes that do not divide by 8.
    m_frames = dsd ? frames / 8 : frames;
    m_sampleBytes = dsd ? 1 : AsioSampleBytes(types[0]);
    m_idle = dsd ? DsdIdleByte(types[0]) : 0;
    m_channels = channels;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    // Asks for four periods of buffering: 1024 PCM frames make a wish of 4096.
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(m_frames), buffer = 4 * period;
    const unsigned deviceRate = static_cast<unsigned>(dsd ? rate / 8 : rate);
    int err = snd_pcm_hw_params_any(m_pcm, params);
    if (err >= 0) err = snd_pcm_hw_params_set_rate_resample(m_pcm, params, 0);
    if (err >= 0) err = snd_pcm_hw_params_set_access(m_pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(m_pcm, params, format);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(m_pcm, params, static_cast<unsigned>(m_outputs));
    if (err >= 0) err = snd_pcm_hw_params_set_rate(m_pcm, params, deviceRate, 0);
    // Period and buffer size are wishes, so their results are not kept in err. Both variables
    // receive what the device chose, and Play copes with other sizes because it loops until
    // everything is written.
    if (err >= 0) snd_pcm_hw_params_set_period_size_near(m_pcm, params, &period, nullptr);
    if (err >= 0) snd_pcm_hw_params_set_buffer_size_near(m_pcm, params, &buffer);
    if (err >= 0) err = snd_pcm_hw_params(m_pcm, params);
    if (err < 0) {
      Close();
      return ASE_InvalidMode;
    }
    // Uses the granted buffer size, converted back to ASIO samples: 512 DSD frames count as 4096.
    m_extra = static_cast<LONG>(buffer) * (dsd ? 8 : 1);
    // Outputs the host did not select keep this idle value for the whole run, because Play
    // overwrites the selected channels alone.
    m_interleaved.assign(static_cast<size_t>(m_frames) * m_outputs * m_sampleBytes, m_idle);
    return ASE_OK;
  }

  // Expects halves in the order of the channels given to Open, each with m_frames samples. Returns
  // once ALSA has taken the whole half, or false when the device cannot continue.
  bool Play(const std::vector<const BYTE*>& halves) override {
    if (!m_pcm) return false;
    const size_t frameBytes = static_cast<size_t>(m_outputs) * m_sampleBytes;
    for (size_t i = 0; i < m_channels.size(); ++i) {
      // With two outputs of 4-byte samples a frame is 8 bytes, so output 1 is written at offsets
      // 4, 12, 20 and so on.
      BYTE* to = m_interleaved.data() + static_cast<size_t>(m_channels[i]) * m_sampleBytes;
      const BYTE* from = halves[i];
      for (LONG f = 0; f < m_frames; ++f, to += frameBytes, from += m_sampleBytes) {
        std::memcpy(to, from, m_sampleBytes);
      }
    }
    const BYTE* data = m_interleaved.data();
    snd_pcm_uframes_t left = static_cast<snd_pcm_uframes_t>(m_frames);
    while (left > 0) {
      snd_pcm_sframes_t done = snd_pcm_writei(m_pcm, data, left);
      // An underrun, a suspend or an interrupted call is recoverable. data and left are unchanged,
      // so the loop writes the same remainder again.
      if (done == -EPIPE || done == -ESTRPIPE || done == -EINTR) {
        if (snd_pcm_recover(m_pcm, static_cast<int>(done), 1) < 0) return false;
        continue;
      }
      if (done < 0) return false;
      // A write may take fewer frames than asked; the rest goes out on the next pass.
      data += static_cast<size_t>(done) * frameBytes;
      left -= static_cast<snd_pcm_uframes_t>(done);
    }
    return true;
  }

  void Close() override {
    if (!m_pcm) return;
    // Drop discards what is still queued instead of playing it out, so stopping does not wait for
    // the buffer to drain. Clearing m_pcm afterwards makes the destructor's second Close do
    // nothing.
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }

  LONG ExtraLatency() const override { return m_extra; }

 private:
  int m_card, m_device;
  LONG m_outputs;
  snd_pcm_t* m_pcm = nullptr;
  LONG m_frames = 0;
  UINT32 m_sampleBytes = 0;
  BYTE m_idle = 0;
  LONG m_extra = 0;
  std::vector<LONG> m_channels;
  std::vector<BYTE> m_interleaved;
};

}  // namespace

// Lists devices through the control interface without opening their PCM, so one held by another
// program still appears. Formats and rates are left for the probe in init.
void AppendAlsaAsioDrivers(std::vector<AsioDriverSpec>* specs) {
  snd_lib_error_set_handler(QuietAlsa);
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
      // Fails for a device without a playback stream, such as one that only captures.
      if (snd_ctl_pcm_info(ctl, info) < 0) continue;
      AsioDriverSpec spec;
      FillIdentity(card, device, &spec);
      specs->push_back(std::move(spec));
    }
    snd_ctl_close(ctl);
  }
}

// Does not check that the device exists; a wrong number shows up when the driver is probed.
bool AlsaAsioDriverSpec(int card, int device, AsioDriverSpec* spec) {
  snd_lib_error_set_handler(QuietAlsa);
  FillIdentity(card, device, spec);
  return true;
}

// Reads back the numbers FillIdentity put into the name. On false, card may already have been
// written.
bool AlsaAsioDevice(const AsioDriverSpec& spec, int* card, int* device) {
  const std::string name = WideToUtf8(spec.name);
  return std::sscanf(name.c_str(), "ALSA hw:%d,%d", card, device) == 2;
}

AsioDriver::Probe AlsaAsioProbe(int card, int device) {
  return [card, device](AsioDriverSpec* spec, std::string* error) { return Probe(card, device, spec, error); };
}

AsioDriver::OutputFactory AlsaAsioOutput(int card, int device) {
  // spec arrives at start(), after the probe, so outputs is the channel count found on the device.
  return [card, device](const AsioDriverSpec& spec) -> std::unique_ptr<AsioOutput> {
    return std::make_unique<AlsaOutput>(card, device, spec.outputs);
  };
}

}  // namespace qmv::platform::audio
