// Virtual endpoints: their description file, their behaviour and what they
// record.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/audio/DescriptionText.h"
#include "platform/audio/Endpoint.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"

namespace qmv::platform::audio {
namespace {

// One sample layout taken in exclusive mode. validBits can be below bits, as with 24 valid bits in
// a 32-bit container, and both must match.
struct ExclusiveType {
  SampleType type;
  WORD bits;
  WORD validBits;
};

// The settings of one endpoint section, preset to what holds when a key is left out. ApplyKey
// fills them line by line, FinishConfig derives the dependent ones, and the VirtualEndpoint then
// keeps them unchanged.
struct VirtualConfig {
  std::wstring id;
  std::wstring name = L"Virtual Speakers";
  std::wstring description = L"Speakers";
  std::wstring adapter = L"Quor Virtual Audio";
  std::wstring adapterNode;
  EDataFlow flow = eRender;
  // Default of the whole flow, from a numeric default key; role names in that key go to
  // defaultRoles instead.
  bool isDefault = false;
  DWORD defaultRoles = 0;  // roles named by `default`
  double speed = 1.0;
  DWORD state = DEVICE_STATE_ACTIVE;
  DWORD formFactor = Speakers;
  WORD channels = 2;
  // Zero means not given; FinishConfig then puts in the default mask for the channel count.
  DWORD mask = 0;
  std::vector<DWORD> masks;
  FormatInfo mix;
  std::vector<ExclusiveType> exclusive;
  std::vector<DWORD> rates;
  // Counted in units of 100 ns: 100000 is 10 ms, and the minimum of 30000 is 3 ms.
  REFERENCE_TIME period = 100000;
  REFERENCE_TIME minPeriod = 30000;
  bool fast = false;
  std::string wavPath;
  bool record = true;
  // Zero accepts any exclusive buffer size; otherwise the size must be a multiple of this.
  UINT32 alignFrames = 0;
  int inUse = 0;  // 1 exclusive, 2 all
  bool exclusiveAllowed = true;
  bool eventDriven = true;
  UINT64 invalidateAfter = 0;
  HRESULT invalidationError = AUDCLNT_E_DEVICE_INVALIDATED;
  UINT64 removeAfter = 0;
  bool hasName = true;
  bool hasFormFactor = true;
  std::string mixReport = "extensible";
  bool idReadable = true;
};

// Writes what a stream plays to a WAV file, keeping the header's sizes
// current after every write so that the file is whole at any moment.
class WavWriter {
 public:
  ~WavWriter() { Close(); }
  // Truncates an existing file. The header goes out at once, so a stream that never writes still
  // leaves a WAV file with a data size of zero.
  bool Open(const std::string& path, const WAVEFORMATEXTENSIBLE& format) {
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    m_format = format;
    m_dataBytes = 0;
    m_failed = false;
    WriteHeader();
    return true;
  }
  bool IsOpen() const { return m_file != nullptr; }
  const WAVEFORMATEXTENSIBLE& Format() const { return m_format; }
  void Append(const BYTE* data, size_t bytes) {
    if (!m_file) return;
    // WriteHeader leaves the position right behind the header, so without this seek each new block
    // would overwrite the first samples.
    std::fseek(m_file, 0, SEEK_END);
    if (std::fwrite(data, 1, bytes, m_file) != bytes && !m_failed) {
      // The recording is incomplete from here on: say so once rather than
      // leave a short file unnoticed.
      m_failed = true;
      std::fprintf(stderr, "qmv audio: writing the endpoint's WAV file failed\n");
    }
    m_dataBytes += bytes;
    WriteHeader();
  }
  void Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
  }

 private:
  // WAV sizes are little-endian whatever the host: 0x12345678 becomes the bytes 78 56 34 12.
  void Put32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
  }
  void WriteHeader() {
    BYTE header[68];
    // The size fields have 32 bits, so the data size is capped where 60 + data still fits. The 60
    // is the 68-byte header without the 8 bytes of the RIFF tag and its size: 1000 data bytes give
    // a RIFF size of 1060.
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(m_dataBytes, 0xFFFFFFFFu - 60));
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 60 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, sizeof(WAVEFORMATEXTENSIBLE));
    // The format structure has 40 bytes, so it fills offsets 20 to 59 and the data tag follows at
    // 60.
    std::memcpy(header + 20, &m_format, sizeof(WAVEFORMATEXTENSIBLE));
    std::memcpy(header + 60, "data", 4);
    Put32(header + 64, data);
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof(header), m_file);
    // Without the flush, header and samples could stay in the C library's buffer and the file on
    // disk would lag behind.
    std::fflush(m_file);
  }

  std::FILE* m_file = nullptr;
  bool m_failed = false;
  WAVEFORMATEXTENSIBLE m_format{};
  uint64_t m_dataBytes = 0;
};

class VirtualEndpoint;

// Carries one stream's frames to its endpoint, which does the recording. The pointer does not own
// the endpoint, so whoever holds the stream must keep the endpoint alive as long.
class VirtualStream final : public StreamOutput {
 public:
  VirtualStream(VirtualEndpoint* endpoint, bool fast, UINT32 blockAlign)
      : m_endpoint(endpoint), m_fast(fast), m_blockAlign(blockAlign) {}
  // A fast clock plays everything at once on the caller's thread; a realtime one lets the stream's
  // thread drain period by period.
  Pacing GetPacing() const override { return m_fast ? Pacing::Immediate : Pacing::Clock; }
  HRESULT Write(const BYTE* data, UINT32 frames) override;
  double ClockSpeed() const override;

 private:
  VirtualEndpoint* m_endpoint;
  bool m_fast;
  UINT32 m_blockAlign;
};

// An endpoint that acts as its configuration says and records what is played on it. The
// configuration is const and read without a lock; the recording and the WAV file are shared by the
// streams and guarded by m_recordLock.
class VirtualEndpoint final : public Endpoint, public std::enable_shared_from_this<VirtualEndpoint> {
 public:
  // The base class is initialised before the members, so the id and the flow are copied out before
  // config is moved.
  explicit VirtualEndpoint(VirtualConfig config) : Endpoint(config.id, config.flow), m_config(std::move(config)) {
    SetState(m_config.state);
  }

  std::wstring FriendlyName() const override { return m_config.name; }
  std::wstring Description() const override { return m_config.description; }
  std::wstring AdapterName() const override { return m_config.adapter; }
  std::wstring AdapterNode() const override { return m_config.adapterNode; }
  DWORD FormFactor() const override { return m_config.formFactor; }
  bool HasFriendlyName() const override { return m_config.hasName; }
  bool HasFormFactor() const override { return m_config.hasFormFactor; }
  bool IdReadable() const override { return m_config.idReadable; }
  DWORD SpeakerMask() const override { return m_config.mask; }
  WAVEFORMATEXTENSIBLE MixFormat() const override { return MakeFormat(m_config.mix); }
  WAVEFORMATEXTENSIBLE ReportedMixFormat() const override {
    // Only this copy is reshaped. MixFormat keeps the true format, so the odd answer does not
    // reach callers that use that one.
    WAVEFORMATEXTENSIBLE format = MixFormat();
    if (m_config.mixReport == "plain") {
      // The bare WAVEFORMATEX of the same samples.
      format.Format.wFormatTag = format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? WAVE_FORMAT_IEEE_FLOAT
                                                                                      : WAVE_FORMAT_PCM;
      format.Format.cbSize = 0;
    } else if (m_config.mixReport == "zero_channels") {
      format.Format.nChannels = 0;
    }
    return format;
  }
  WAVEFORMATEXTENSIBLE DeviceFormat() const override {
    // The first exclusive type listed sets the sample type of the device; rate, channels and mask
    // stay those of the mix. A bitstream type in first place, or an empty list, leaves the mix
    // format.
    if (m_config.exclusive.empty() || IsBitstream(m_config.exclusive[0].type)) return MixFormat();
    FormatInfo info = m_config.mix;
    info.type = m_config.exclusive[0].type;
    info.bits = m_config.exclusive[0].bits;
    info.validBits = m_config.exclusive[0].validBits;
    return MakeFormat(info);
  }
  void DevicePeriods(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) const override {
    *defaultPeriod = m_config.period;
    *minimumPeriod = m_config.minPeriod;
  }
  bool SupportsEventDriven() const override { return m_config.eventDriven; }
  HRESULT CheckExclusiveFormat(const FormatInfo& format) override {
    if (!m_config.exclusiveAllowed) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
    // Worked out up front but applied only after the burst formats below, which have fixed rates
    // of their own.
    const bool rateOk = std::find(m_config.rates.begin(), m_config.rates.end(), format.rate) != m_config.rates.end();
    for (const ExclusiveType& type : m_config.exclusive) {
      // Type, container bits and valid bits must all agree: an endpoint listing 24 valid bits in
      // 32 does not thereby take full 32-bit samples.
      if (type.type != format.type || type.bits != format.bits || type.validBits != format.validBits) continue;
      // IEC 61937 bursts of the high-rate formats come at the rate and
      // channels of their burst, whatever rates the endpoint lists for PCM.
      if (type.type == SampleType::Eac3)
        return format.channels == 2 && (format.rate == 192000 || format.rate == 176400 || format.rate == 128000)
                   ? S_OK
                   : AUDCLNT_E_UNSUPPORTED_FORMAT;
      if (type.type == SampleType::DtsHd)
        return (format.channels == 2 || format.channels == 8) && format.rate == 192000 ? S_OK
                                                                                          : AUDCLNT_E_UNSUPPORTED_FORMAT;
      if (type.type == SampleType::Mlp)
        return format.channels == 8 && format.rate == 192000 ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
      if (!rateOk) break;
      // AC-3 bursts always travel as a stereo 16-bit stream.
      if (type.type == SampleType::Ac3Spdif) return format.channels == 2 ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
      // Leaving the loop here, as for a wrong rate, ends in the unsupported answer at the bottom.
      if (format.channels != m_config.channels) break;
      // The endpoint's own mask is accepted as well as any listed under masks, so one channel
      // count can have several speaker layouts.
      const bool maskOk = format.mask == m_config.mask ||
                          std::find(m_config.masks.begin(), m_config.masks.end(), format.mask) != m_config.masks.end();
      return maskOk ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  HRESULT CheckInitialize(bool exclusive, UINT32 bufferFrames, UINT32* alignedFrames) override {
    // A value of 2 refuses every stream, 1 only exclusive ones, as if another program owned the
    // device.
    if (m_config.inUse == 2 || (exclusive && m_config.inUse == 1)) return AUDCLNT_E_DEVICE_IN_USE;
    // Alignment concerns exclusive streams only. The size offered is the next multiple up: 1000
    // frames with an alignment of 128 give (7 + 1) * 128 = 1024, while 1024 itself passes.
    if (exclusive && m_config.alignFrames && bufferFrames % m_config.alignFrames != 0) {
      *alignedFrames = (bufferFrames / m_config.alignFrames + 1) * m_config.alignFrames;
      return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
    }
    return S_OK;
  }
  HRESULT OpenStream(const StreamRequest& request, std::unique_ptr<StreamOutput>* output) override {
    WAVEFORMATEXTENSIBLE block = MakeFormat(request.format);
    {
      std::lock_guard<std::mutex> lock(m_recordLock);
      FormatInfo recorded;
      // A stream in the same format as the last continues its recording; another format starts a
      // new one, since bytes of two formats cannot share a buffer. The stream count is tested
      // first because no format is recorded before the first stream.
      const bool same = m_recording.streams > 0 && DescribeFormat(&m_recording.format.Format, &recorded) &&
                        SameFormat(recorded, request.format);
      if (!same) {
        m_recording = VirtualRecording{};
        m_recording.format = block;
      }
      ++m_recording.streams;
      // Opening truncates the file, so it is done only for a new format or when no file is open;
      // otherwise the samples are appended.
      if (!m_config.wavPath.empty() && (!same || !m_wav.IsOpen())) m_wav.Open(m_config.wavPath, block);
    }
    *output = std::make_unique<VirtualStream>(this, m_config.fast, request.format.blockAlign);
    return S_OK;
  }
  UINT64 InvalidateAfter() const override { return m_config.invalidateAfter; }
  UINT64 RemoveAfter() const override { return m_config.removeAfter; }
  HRESULT InvalidationError() const override { return m_config.invalidationError; }
  DWORD DefaultRoles() const override { return m_config.defaultRoles; }
  double Speed() const { return m_config.speed; }

  void Record(const BYTE* data, UINT32 frames, UINT32 blockAlign) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    const size_t bytes = static_cast<size_t>(frames) * blockAlign;
    // The stored bytes grow for as long as something plays, so keeping them can be turned off. The
    // frame count and the WAV file go on regardless.
    if (m_config.record) m_recording.data.insert(m_recording.data.end(), data, data + bytes);
    m_recording.frames += frames;
    m_wav.Append(data, bytes);
  }
  bool CopyRecording(VirtualRecording* out) {
    // The copy is made under the lock, so its data and its frame count belong together even while
    // a stream plays.
    std::lock_guard<std::mutex> lock(m_recordLock);
    *out = m_recording;
    return true;
  }
  void ClearRecording() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    // The format and the stream count stay, so a running stream goes on recording in the same
    // format. The WAV file is not touched.
    m_recording.data.clear();
    m_recording.frames = 0;
  }

 private:
  const VirtualConfig m_config;
  std::mutex m_recordLock;
  VirtualRecording m_recording;
  WavWriter m_wav;
};

HRESULT VirtualStream::Write(const BYTE* data, UINT32 frames) {
  m_endpoint->Record(data, frames, m_blockAlign);
  // Recording reports no failure, so a virtual stream never signals a lost device from here.
  return S_OK;
}

double VirtualStream::ClockSpeed() const { return m_endpoint->Speed(); }

// Applies one `key = value` line; false with a reason when it is wrong.
bool ApplyKey(VirtualConfig& c, const std::string& key, const std::string& value, bool* mixGiven, std::string* error) {
  unsigned long long n = 0;
  // Parses the value into n and accepts 0 up to max. On failure the error text is already set, so
  // callers can simply return false.
  auto number = [&](unsigned long long max) {
    if (!ParseNumber(value, &n) || n > max) {
      *error = "bad number for " + key + ": " + value;
      return false;
    }
    return true;
  };
  if (key == "id")
    c.id = qmv::platform::Utf8ToWide(value);
  else if (key == "name")
    c.name = qmv::platform::Utf8ToWide(value);
  else if (key == "description")
    c.description = qmv::platform::Utf8ToWide(value);
  else if (key == "adapter")
    c.adapter = qmv::platform::Utf8ToWide(value);
  else if (key == "adapter_node")
    c.adapterNode = qmv::platform::Utf8ToWide(value);
  else if (key == "wav")
    c.wavPath = value;
  else if (key == "flow") {
    // In the returns below, the assignment to the error runs first and the comma then makes the
    // result false.
    const std::string v = Lower(value);
    if (v == "render")
      c.flow = eRender;
    else if (v == "capture")
      c.flow = eCapture;
    else
      return *error = "bad flow: " + value, false;
  } else if (key == "state") {
    static const std::map<std::string, DWORD> kStates = {{"active", DEVICE_STATE_ACTIVE},
                                                         {"disabled", DEVICE_STATE_DISABLED},
                                                         {"notpresent", DEVICE_STATE_NOTPRESENT},
                                                         {"unplugged", DEVICE_STATE_UNPLUGGED}};
    auto it = kStates.find(Lower(value));
    if (it == kStates.end()) return *error = "bad state: " + value, false;
    c.state = it->second;
  } else if (key == "clock") {
    const std::string v = Lower(value);
    if (v == "fast")
      c.fast = true;
    else if (v == "realtime")
      c.fast = false;
    else
      return *error = "bad clock: " + value, false;
  } else if (key == "invalidate_error") {
    const std::string v = Lower(value);
    if (v == "device")
      c.invalidationError = AUDCLNT_E_DEVICE_INVALIDATED;
    else if (v == "resources")
      c.invalidationError = AUDCLNT_E_RESOURCES_INVALIDATED;
    else
      return *error = "bad invalidate_error: " + value, false;
  } else if (key == "in_use") {
    const std::string v = Lower(value);
    if (v == "exclusive")
      c.inUse = 1;
    else if (v == "all")
      c.inUse = 2;
    else if (v == "no" || v == "0")
      c.inUse = 0;
    else
      return *error = "bad in_use: " + value, false;
  } else if (key == "default" && !ParseNumber(value, &n)) {
    // Reached only when the value is not a number; 0 and 1 go to the flag branch further down.
    // Each name adds its bit, so multimedia and communications together give 2 | 4 = 6.
    for (const std::string& item : SplitList(Lower(value))) {
      if (item == "console")
        c.defaultRoles |= 1u << eConsole;
      else if (item == "multimedia")
        c.defaultRoles |= 1u << eMultimedia;
      else if (item == "communications")
        c.defaultRoles |= 1u << eCommunications;
      else
        return *error = "bad role: " + item, false;
    }
  } else if (key == "omit") {
    for (const std::string& item : SplitList(Lower(value))) {
      if (item == "name")
        c.hasName = false;
      else if (item == "form_factor")
        c.hasFormFactor = false;
      else if (item == "id")
        c.idReadable = false;
      else
        return *error = "bad omit item: " + item, false;
    }
  } else if (key == "speed") {
    char* end = nullptr;
    const double speed = std::strtod(value.c_str(), &end);
    // The whole value must be consumed, so 1.5x is refused. The negated range also refuses NaN,
    // and an empty value, which reads as 0.
    if (!end || *end != '\0' || !(speed >= 0.1 && speed <= 10.0)) return *error = "bad speed: " + value, false;
    c.speed = speed;
  } else if (key == "default" || key == "record" || key == "exclusive_allowed" || key == "event_driven") {
    if (!number(1)) return false;
    bool& flag = key == "default"             ? c.isDefault
                 : key == "record"            ? c.record
                 : key == "exclusive_allowed" ? c.exclusiveAllowed
                                              : c.eventDriven;
    // number(1) has let only 0 and 1 through, so this maps them to false and true.
    flag = n != 0;
  } else if (key == "form_factor") {
    if (!number(EndpointFormFactor_enum_count - 1)) return false;
    c.formFactor = static_cast<DWORD>(n);
  } else if (key == "channels") {
    // Zero passes number() and is refused here. The more specific message replaces the one
    // number() may have set.
    if (!number(32) || n == 0) return *error = "bad channels: " + value, false;
    c.channels = static_cast<WORD>(n);
  } else if (key == "mask") {
    if (!number(0xFFFFFFFFull)) return false;
    c.mask = static_cast<DWORD>(n);
  } else if (key == "masks" || key == "rates") {
    // Items are appended, so a key given twice adds to the list instead of replacing it.
    for (const std::string& item : SplitList(value)) {
      if (!ParseNumber(item, &n) || n > 0xFFFFFFFFull) return *error = "bad list item: " + item, false;
      (key == "masks" ? c.masks : c.rates).push_back(static_cast<DWORD>(n));
    }
  } else if (key == "mix_report") {
    const std::string v = Lower(value);
    if (v != "extensible" && v != "plain" && v != "zero_channels") return *error = "bad mix_report: " + value, false;
    c.mixReport = v;
  } else if (key == "mix") {
    std::vector<std::string> parts = SplitList(value);
    WORD bits = 0, valid = 0;
    // Exactly two parts are needed, a sample type and a rate from 1 to 1000000. AC-3 is a
    // bitstream and cannot be mixed, so it is refused here though the exclusive key takes it.
    if (parts.size() != 2 || !ParseSampleType(Lower(parts[0]), &c.mix.type, &bits, &valid) ||
        c.mix.type == SampleType::Ac3Spdif || !ParseNumber(parts[1], &n) || n == 0 || n > 1000000) {
      return *error = "bad mix format: " + value, false;
    }
    c.mix.bits = bits;
    c.mix.validBits = valid;
    c.mix.rate = static_cast<DWORD>(n);
    *mixGiven = true;
  } else if (key == "exclusive") {
    // The order matters: DeviceFormat uses the first type listed.
    for (const std::string& item : SplitList(value)) {
      ExclusiveType type{};
      if (!ParseSampleType(Lower(item), &type.type, &type.bits, &type.validBits)) {
        return *error = "bad sample type: " + item, false;
      }
      c.exclusive.push_back(type);
    }
  } else if (key == "period" || key == "min_period") {
    // The limit of 50000000 units of 100 ns is 5 seconds. Zero is refused for both periods.
    if (!number(50000000) || n == 0) return *error = "bad period: " + value, false;
    (key == "period" ? c.period : c.minPeriod) = static_cast<REFERENCE_TIME>(n);
  } else if (key == "align_frames") {
    if (!number(1u << 20)) return false;
    c.alignFrames = static_cast<UINT32>(n);
  } else if (key == "invalidate_after" || key == "remove_after") {
    // The limit is the largest 64-bit value, so only text that is not a number fails. Zero stands
    // for never.
    if (!number(~0ull)) return false;
    (key == "invalidate_after" ? c.invalidateAfter : c.removeAfter) = n;
  } else {
    *error = "unknown key: " + key;
    return false;
  }
  return true;
}

// Checks and completes a section once all its keys are read, so that the keys may come in any
// order. An id is the only key that must be given.
bool FinishConfig(VirtualConfig& c, bool mixGiven, std::string* error) {
  if (c.id.empty()) return *error = "an endpoint without id", false;
  // Must come before the mask is copied into the mix format below.
  if (c.mask == 0) c.mask = DefaultChannelMask(c.channels);
  if (!mixGiven) {
    c.mix.type = SampleType::Float;
    c.mix.bits = c.mix.validBits = 32;
    c.mix.rate = 48000;
  }
  // The mix key names only sample type and rate; the layout comes from the endpoint. Two channels
  // of 32 bits give a block of 2 * 32 / 8 = 8 bytes.
  c.mix.channels = c.channels;
  c.mix.mask = c.mask;
  c.mix.blockAlign = static_cast<WORD>(c.channels * c.mix.bits / 8);
  // Without a rates key, exclusive mode takes the mix rate alone.
  if (c.rates.empty()) c.rates.push_back(c.mix.rate);
  // Keeps the minimum from exceeding the default: a period of 20000 with the preset minimum of
  // 30000 lowers the minimum to 20000.
  if (c.minPeriod > c.period) c.minPeriod = c.period;
  return true;
}

std::shared_ptr<VirtualEndpoint> FindVirtual(const std::wstring& id) {
  // The cast gives null for an unknown id and also for an endpoint of another kind, so the
  // functions below leave ALSA endpoints alone.
  return std::dynamic_pointer_cast<VirtualEndpoint>(EndpointList::Instance().Find(id));
}

}  // namespace

bool ParseVirtualEndpoints(const std::string& text, const std::string& folder,
                           std::vector<std::shared_ptr<Endpoint>>* endpoints, std::vector<bool>* isDefault,
                           std::string* error) {
  // Results are gathered here and handed over only after the last section is complete, so a
  // failure leaves the caller's lists unchanged.
  std::vector<std::shared_ptr<Endpoint>> parsed;
  std::vector<bool> defaults;
  bool open = false, mixGiven = false;
  VirtualConfig config;
  // Closes the section being read. It runs when the next section starts and once more at the end
  // of the text; before the first section nothing is open and it does nothing.
  auto finish = [&] {
    if (!open) return true;
    if (!FinishConfig(config, mixGiven, error)) return false;
    // An empty folder leaves the path as it is, which makes it relative to the current folder.
    if (!config.wavPath.empty() && !folder.empty() && std::filesystem::path(config.wavPath).is_relative()) {
      config.wavPath = (std::filesystem::path(folder) / config.wavPath).string();
    }
    defaults.push_back(config.isDefault);
    parsed.push_back(std::make_shared<VirtualEndpoint>(config));
    return true;
  };
  const bool read = ForEachDescriptionLine(
      text, "[endpoint]",
      [&] {
        if (!finish()) return false;
        // Each section starts from the presets; without the reset, keys of the previous endpoint
        // would carry over.
        config = VirtualConfig{};
        open = true;
        mixGiven = false;
        return true;
      },
      [&](const std::string& key, const std::string& value) { return ApplyKey(config, key, value, &mixGiven, error); },
      error);
  if (!read) return false;
  // No section header follows the last endpoint, so it has to be closed here.
  if (!finish()) return false;
  endpoints->insert(endpoints->end(), parsed.begin(), parsed.end());
  isDefault->insert(isDefault->end(), defaults.begin(), defaults.end());
  return true;
}

// Builds a stereo float endpoint at 48000 Hz with a realtime clock that also takes common PCM
// layouts and rates in exclusive mode.
std::shared_ptr<Endpoint> MakeFallbackEndpoint() {
  VirtualConfig config;
  config.id = L"{0.0.0.00000000}.{qmv-virtual-speakers}";
  // Nothing is kept of what is played; otherwise memory would grow for as long as the player runs.
  config.record = false;
  config.exclusive = {{SampleType::Float, 32, 32}, {SampleType::Pcm, 32, 24}, {SampleType::Pcm, 16, 16}};
  config.rates = {44100, 48000, 88200, 96000, 176400, 192000};
  std::string ignored;
  // Can only fail on an empty id, and one is set above, so the result is not looked at.
  FinishConfig(config, false, &ignored);
  return std::make_shared<VirtualEndpoint>(config);
}

bool VirtualEndpointRecording(const std::wstring& id, VirtualRecording* recording) {
  auto endpoint = FindVirtual(id);
  // False for an endpoint that is not virtual or a null target; the target is then left alone.
  return endpoint && recording && endpoint->CopyRecording(recording);
}

bool ClearVirtualEndpointRecording(const std::wstring& id) {
  auto endpoint = FindVirtual(id);
  if (!endpoint) return false;
  endpoint->ClearRecording();
  return true;
}

HRESULT AddVirtualEndpoints(const std::string& description) {
  std::vector<std::shared_ptr<Endpoint>> endpoints;
  std::vector<bool> defaults;
  std::string error;
  // No folder is passed, so relative WAV paths are taken from the current folder. The reason for a
  // parse failure is dropped and only E_INVALIDARG returned.
  if (!ParseVirtualEndpoints(description, std::string(), &endpoints, &defaults, &error)) return E_INVALIDARG;
  return EndpointList::Instance().Add(std::move(endpoints), defaults);
}

HRESULT RemoveVirtualEndpoint(const std::wstring& id) {
  // The list would remove any endpoint, so this test limits the call to virtual ones.
  if (!FindVirtual(id)) return E_NOTFOUND;
  return EndpointList::Instance().Remove(id);
}

HRESULT SetVirtualEndpointState(const std::wstring& id, DWORD state) {
  if (!FindVirtual(id)) return E_NOTFOUND;
  return EndpointList::Instance().SetState(id, state);
}

// Not limited to virtual endpoints: the id goes straight to the list, so an ALSA endpoint can be
// made the default too.
HRESULT SetDefaultAudioEndpoint(const std::wstring& id) { return EndpointList::Instance().SetDefault(id); }

HRESULT SetDefaultAudioEndpoint(const std::wstring& id, ERole role) {
  return EndpointList::Instance().SetDefault(id, role);
}

// Endpoints added at run time are dropped with the rest, along with their place in the list, since
// loading starts again from the description and the hardware.
void ReloadAudioEndpoints() { EndpointList::Instance().Reload(); }

}  // namespace qmv::platform::audio
