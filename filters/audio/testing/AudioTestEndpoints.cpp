/*
 * Prepares the process-wide surroundings of an audio test and builds or converts sample data for
 * it. The endpoint description and the player's settings live in files in test directories, and
 * each setup call replaces what the one before it installed. The conversions keep no state, so
 * they can be called in any order.
 */
#include "filters/audio/testing/AudioTestEndpoints.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/AppProfile.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::audiotest {

void UseAudioEndpoints(const std::string& text) {
  const auto path = qmv::testing::MakeTestDir("endpoints") / "endpoints.ini";
  // The stream is a temporary, so the file is closed at the end of this statement and complete
  // when the endpoints are reloaded.
  std::ofstream(path) << text;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  platform::audio::ReloadAudioEndpoints();
}

void UseFreshProfile() {
  // A new number for each call leads to a new directory, so the store does not find an earlier
  // test's settings.
  static int serial = 0;
  static std::unique_ptr<ProfileStore> store;
  const auto path = qmv::testing::MakeTestDir("profile" + std::to_string(++serial)) / "settings.ini";
  auto fresh = std::make_unique<ProfileStore>(CString(path.wstring().c_str()));
  // The new store is installed before the move destroys the old one, so the profile never points
  // to a deleted store.
  SetAppProfileStore(fresh.get());
  store = std::move(fresh);
}

platform::audio::VirtualRecording Recording(const std::wstring& id) {
  platform::audio::VirtualRecording recording;
  platform::audio::VirtualEndpointRecording(id, &recording);
  return recording;
}

// The last chunk may be shorter: 1000 frames in chunks of 480 give 480, 480 and 40.
std::vector<ScriptedSample> Chunks(const std::vector<BYTE>& data, const WAVEFORMATEX& format, int frames) {
  std::vector<ScriptedSample> samples;
  const size_t chunk = static_cast<size_t>(frames) * format.nBlockAlign;
  REFERENCE_TIME at = 0;
  for (size_t offset = 0; offset < data.size(); offset += chunk) {
    ScriptedSample s;
    const size_t n = std::min(chunk, data.size() - offset);
    s.data.assign(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + n));
    s.start = at;
    // 480 frames at 48000 Hz add 100000. Each start is the previous stop, so rounding leaves no
    // gap.
    at += static_cast<REFERENCE_TIME>(n / format.nBlockAlign) * 10000000 / format.nSamplesPerSec;
    s.stop = at;
    samples.push_back(std::move(s));
  }
  return samples;
}

std::vector<float> Sine(double hz, int rate, int channels, int frames, double amplitude) {
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(f) * channels + c] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * f / rate));
  return out;
}

std::vector<BYTE> AsBytes(const std::vector<float>& samples) {
  std::vector<BYTE> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// A rest of fewer than 4 bytes is dropped.
std::vector<float> AsFloats(const std::vector<BYTE>& bytes) {
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

}  // namespace qmv::audiotest
