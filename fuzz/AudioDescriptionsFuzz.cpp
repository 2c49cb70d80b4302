// The description files of the virtual audio endpoints (QMV_AUDIO_ENDPOINTS)
// and of the virtual ASIO drivers (QMV_ASIO_DRIVERS): every input is read as
// both. Whatever the text, what is read describes devices a program can
// use: formats the layer reads back as it hands them out, periods and buffer
// sizes in order, a type for every output.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/Endpoint.h"

namespace audio = qmv::platform::audio;

namespace {

// Goes from the structure to a description, back to a structure and to a description again. The
// two descriptions are compared, not the raw bytes, so fields that the description does not hold
// may differ.
void CheckFormat(const WAVEFORMATEXTENSIBLE& format) {
  audio::FormatInfo info;
  if (!audio::DescribeFormat(&format.Format, &info)) std::abort();
  if (info.channels == 0 || info.rate == 0 || info.blockAlign == 0) std::abort();
  const WAVEFORMATEXTENSIBLE again = audio::MakeFormat(info);
  audio::FormatInfo same;
  if (!audio::DescribeFormat(&again.Format, &same) || !audio::SameFormat(info, same)) std::abort();
}

// Holds the parser to its contract. A refusal must come with a message and leave no endpoints
// behind, even if some sections were read before the bad one. A success must give one entry in
// `defaults` for each endpoint.
void CheckEndpoints(const std::string& text) {
  std::vector<std::shared_ptr<audio::Endpoint>> endpoints;
  std::vector<bool> defaults;
  std::string error;
  if (!audio::ParseVirtualEndpoints(text, "/nonexistent", &endpoints, &defaults, &error)) {
    if (error.empty() || !endpoints.empty()) std::abort();
    return;
  }
  if (endpoints.size() != defaults.size()) std::abort();
  for (const auto& endpoint : endpoints) {
    if (endpoint->Id().empty()) std::abort();
    CheckFormat(endpoint->MixFormat());
    CheckFormat(endpoint->DeviceFormat());
    REFERENCE_TIME period = 0, minimum = 0;
    endpoint->DevicePeriods(&period, &minimum);
    // Equal periods pass, but the shorter one must be above 0. A pair of 100000 and 30000 is fine,
    // the reverse is not.
    if (minimum <= 0 || minimum > period) std::abort();
    audio::FormatInfo mix;
    const WAVEFORMATEXTENSIBLE format = endpoint->MixFormat();
    audio::DescribeFormat(&format.Format, &mix);
    // The result is dropped because either answer is allowed. The call is there to run the check
    // on whatever mix format the text led to.
    endpoint->CheckExclusiveFormat(mix);
  }
}

// The same contract for the drivers: a refusal gives a message and an empty list, and each driver
// that is read must be complete enough to be used.
void CheckDrivers(const std::string& text) {
  std::vector<audio::AsioDriverSpec> specs;
  std::string error;
  if (!audio::ParseAsioDriverDescription(text, &specs, &error)) {
    if (error.empty() || !specs.empty()) std::abort();
    return;
  }
  for (const audio::AsioDriverSpec& s : specs) {
    if (s.name.empty() || s.name.size() > 31 || s.description.empty()) std::abort();
    // A driver may have no inputs but needs at least one output, with exactly one sample type for
    // each output.
    if (s.outputs < 1 || s.inputs < 0 || s.types.size() != static_cast<size_t>(s.outputs)) std::abort();
    // The limits may coincide, so a driver with a single fixed buffer size passes.
    if (s.minSize < 1 || s.minSize > s.preferredSize || s.preferredSize > s.maxSize) std::abort();
    if (s.rates.empty() || s.dsdRates.empty()) std::abort();
    // A start rate of 0 passes without a look at the list. Any other value must be one of the
    // rates the driver offers.
    if (s.startRate != 0 && std::find(s.rates.begin(), s.rates.end(), s.startRate) == s.rates.end()) std::abort();
    for (ASIOSampleType type : s.types) {
      // Asked at the largest buffer size, where a product that overflowed to 0 would be most
      // likely to show.
      if (audio::AsioSampleBytes(type) == 0 || audio::HalfBufferBytes(type, s.maxSize) == 0) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built with its length, so zero bytes inside the input reach both parsers and do not end the
  // text early.
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckEndpoints(text);
  CheckDrivers(text);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // Descriptions of both kinds, since each input goes through both parsers. They mix full sections
  // with odd ones: a byte order mark in front, section names in other case, comments, hexadecimal
  // numbers and extreme values such as a period of 1. This gives the fuzzer the key names to start
  // from.
  return {
      "[endpoint]\nid = {0.0.0.00000000}.{speakers}\nname = Speakers (Virtual)\ndefault = 1\n"
      "mix = float32 48000\nexclusive = pcm16, pcm24, pcm24in32, float32\nrates = 44100 48000 96000\n"
      "period = 100000\nmin_period = 30000\nclock = fast\nrecord = 0\n\n"
      "[endpoint]\nid = {0.0.0.00000000}.{hdmi}\nchannels = 8\nmask = 0x63F\nmasks = 0x60F, 0x3F\n"
      "exclusive = ac3spdif eac3 dtshd mlp pcm16\nrates = 48000, 192000\ndefault = multimedia, console\n"
      "form_factor = 9\nstate = unplugged\nmix_report = zero_channels\n",
      "\xEF\xBB\xBF# a capture device and a broken driver\n[Endpoint]\nid = mic\nflow = capture\nchannels = 1\n"
      "mix = pcm16 16000\nomit = name, form_factor, id\nin_use = all\nexclusive_allowed = 0\n"
      "invalidate_after = 4800\ninvalidate_error = resources\nremove_after = 0x10000\nspeed = 1.01\n"
      "align_frames = 128\nevent_driven = 0\nadapter_node = HDAUDIO\\FUNC_01&VEN_10EC\nwav = out.wav\n",
      "[driver]\nname = Virtual ASIO\nclsid = {8A5C3E10-7B2D-4E6F-9A1B-2C3D4E5F6A7B}\noutputs = 4\ninputs = 2\n"
      "types = int32lsb, int24lsb, float32lsb, int16msb\nrates = 44100, 48000, 96000\ndsd = msb\n"
      "dsd_rates = 2822400 5644800\nbuffer = 64 4096 512 -1\nlatency = 32 544\nclock = fast\nrate = 48000\n\n"
      "; the second one refuses things\n[DRIVER]\nname = Picky\nrefuse = init, can_rate, half_buffer, dsd\n"
      "rate_change_after = 10 96000\nreset_after = 40\noutput_ready = 0\nrecord = 0\ndescription = Picky one\n",
      "[driver]\nname = Mono\noutputs = 1\ntypes = int32lsb24\nbuffer = 1 1 1 0\n",
      "[endpoint]\nid = x\nmix = eac3 192000\n",
      "[endpoint]\nid = y\nchannels = 32\nmix = pcm32 1000000\nperiod = 50000000\nmin_period = 1\n",
  };
}
