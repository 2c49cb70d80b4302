// The PlacidAR renderer's link to the audio endpoints: a worker thread with a
// multithreaded COM apartment of its own runs every endpoint operation as a
// job while the caller waits. It chooses the render endpoint from the
// settings, negotiates the output format for exclusive or shared mode,
// initialises the WASAPI client into an AudioDeviceBackend and builds the
// output device from it; it counts default-device changes, answers whether a
// bitstream can be played, and brings back a released exclusive client.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/audio/placid/AudioDevice.h"
#include "filters/audio/placid/SampleChunk.h"
#include "filters/audio/placid/Settings.h"
#include "platform/audio/audioclient.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"

namespace PlacidAudioRenderer {

// A wave format held by a shared pointer (18 + cbSize bytes in an aligned
// block, or the block GetMixFormat returned).
using SharedWaveFormat = std::shared_ptr<const WAVEFORMATEX>;
// A copy of `format` (18 + cbSize bytes) in a 4-byte-aligned block.
SharedWaveFormat CopyWaveFormat(const WAVEFORMATEX& format);
// The format's dwChannelMask when it is extensible, else the usual mask of
// its channel count (0 for counts beyond 8).
uint32_t ChannelMaskOf(const WAVEFORMATEX& format);

// One initialised WASAPI client and what was learnt opening it.
struct AudioDeviceBackend {
  std::shared_ptr<std::wstring> id;  // empty: the default endpoint
  std::shared_ptr<std::wstring> adapterName;
  std::shared_ptr<std::wstring> endpointName;
  uint32_t formFactor = 0;
  bool formFactorRead = false;
  bool supportsEventDriven = false;
  CComPtr<IAudioClient> audioClient;
  CComPtr<IAudioRenderClient> audioRenderClient;
  CComPtr<IAudioClock> audioClock;
  SharedWaveFormat mixFormat;
  SharedWaveFormat waveFormat;  // the format the client was initialised with
  SampleFormat sampleFormat = SampleFormat::Unknown;
  uint32_t bufferDuration = 0;  // milliseconds
  REFERENCE_TIME latency = 0;
  uint32_t bufferSize = 0;  // frames
  bool exclusive = false;
  bool bitstream = false;
  bool eventMode = false;
  bool realtime = false;
  bool ignoredSystemChannelMixer = false;
};

class DeviceManager {
 public:
  // `result` receives the construction's outcome; a manager that failed is
  // inert (every job fails).
  explicit DeviceManager(HRESULT& result);
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // A device for `format`, or none when the endpoint could not be opened.
  std::unique_ptr<AudioDevice> CreateDevice(const SharedWaveFormat& format, bool realtime, ISettings* settings);
  // IsFormatSupported in exclusive mode on the configured endpoint; E_FAIL
  // without one.
  HRESULT CheckBitstreamFormat(const SharedWaveFormat& format, ISettings* settings);
  // The id of the default multimedia render endpoint (CoTaskMemAlloc).
  HRESULT GetDefaultDeviceId(LPWSTR* id);
  // Activates and initialises the backend's endpoint again.
  bool RenewBackend(AudioDeviceBackend& backend);
  // Counts the default multimedia render endpoint's changes.
  UINT32 GetDefaultDeviceSerial() const { return m_defaultDeviceSerial.load(); }

  // The exclusive-mode candidates in the order they are tried.
  static std::vector<WAVEFORMATEXTENSIBLE> ExclusiveCandidates(const WAVEFORMATEX& input, const WAVEFORMATEX& mix,
                                                               uint32_t formFactor);
  // Five extensible formats of one rate, channel count and mask: float 32,
  // PCM 32, PCM 24, PCM 24 in 32, PCM 16.
  static void AppendExclusiveCandidates(std::vector<WAVEFORMATEXTENSIBLE>& list, uint32_t rate, uint32_t channels,
                                        uint32_t mask);

 private:
  // Runs `job` on the worker thread and waits for its result.
  HRESULT Run(const std::function<HRESULT()>& job);
  void WorkerThread();
  void ActivateEndpoint(AudioDeviceBackend& backend);
  HRESULT CreateBackend(AudioDeviceBackend& backend, const SharedWaveFormat& format, bool realtime,
                        ISettings* settings);
  void InitializeClient(AudioDeviceBackend& backend, REFERENCE_TIME duration);

  std::thread m_thread;
  std::atomic<bool> m_exit{false};
  HANDLE m_wake = nullptr;
  HANDLE m_done = nullptr;
  std::mutex m_jobLock;  // one caller at a time
  std::function<HRESULT()> m_job;
  HRESULT m_result = S_OK;
  CComPtr<IMMDeviceEnumerator> m_enumerator;
  CComPtr<IMMNotificationClient> m_notificationClient;
  std::atomic<UINT32> m_defaultDeviceSerial{0};
};

}  // namespace PlacidAudioRenderer
