// The renderer's ASIO host: the driver chosen by the settings, opened in PCM
// or native DSD mode at the stream's rate on the configured output channels,
// and the lock-free queue between the streaming thread (Submit) and the
// driver's buffer-switch callback, which converts queued frames into each
// channel's driver sample type and fills any shortfall with silence.
//
// ASIO callbacks carry no context: they find the host through one active-host
// pointer per renderer library, so one host of a library is open at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/asio.h"
#include "platform/dshow/mmreg.h"

namespace quor {

// Frames between one producer and one consumer. Each side writes only its own
// position, with a release store after the data; the other reads it with an
// acquire load before the data.
template <class T>
struct SampleQueue {
  SampleQueue(uint32_t width, uint64_t capacity) : width(width), capacity(capacity), storage(capacity * width) {}
  uint64_t Queued() const {
    return writePosition.load(std::memory_order_acquire) - readPosition.load(std::memory_order_acquire);
  }

  const uint32_t width;     // elements per frame: the channel count
  const uint64_t capacity;  // frames
  std::vector<T> storage;   // capacity * width elements, zero-filled
  std::atomic<uint64_t> readPosition{0};
  std::atomic<uint64_t> writePosition{0};
};

// How a channel's driver samples are laid out.
struct AsioChannelFormat {
  uint32_t kind = 0;  // 0 16-bit, 1 24-bit, 2 32-bit integer, 3 32-bit float, 4 64-bit float
  bool bigEndian = false;
  uint32_t justifyBits = 0;  // 16, 18, 20 or 24 for the justified 32-bit types
};

class AsioHost;
// Creates the driver of `clsid` for `host` and calls its init.
using AsioDriverFactory = std::function<HRESULT(const std::wstring& clsid, AsioHost* host)>;
HRESULT CreateAsioDriver(const std::wstring& clsid, AsioHost* host);

class AsioHost {
 public:
  AsioHost() = default;
  ~AsioHost();
  AsioHost(const AsioHost&) = delete;
  AsioHost& operator=(const AsioHost&) = delete;

  // Opens the driver for `format` (PCM: its rate and container; native DSD:
  // the byte rate times 8 as the driver rate) on the outputs `channelList`
  // names ("0,1"), one per input channel.
  HRESULT Open(const WAVEFORMATEXTENSIBLE& format, const std::wstring& clsid, const std::wstring& channelList,
               const AsioDriverFactory& factory, bool nativeDsd);
  void Close();
  // Appends whole frames of input samples, waiting (1 ms polls, 2000 ms
  // without progress) for space; S_FALSE as soon as `held` is set, the error
  // a callback reported, VFW_E_INVALIDMEDIATYPE for a partial frame.
  HRESULT Submit(const uint8_t* data, size_t bytes, const std::atomic<bool>& held);
  HRESULT Start();
  // Stops the driver and discards the queue; E_FAIL when the driver refuses.
  HRESULT Stop();
  // Waits until everything queued has been played (starting the driver if it
  // never started); S_FALSE when `held` is set.
  HRESULT WaitDrained(const std::atomic<bool>& held);
  // Frames for a pause to keep: the unqueued rest of an interrupted Submit.
  uint64_t QueuedFrames() const;
  // Forgets the frames a paused Submit kept back (Stop and flushing do).
  void DiscardHeldBack() { m_heldBack.clear(); }
  bool Started() const { return m_started; }
  void SetStarted(bool started) { m_started = started; }
  // Stops the driver without discarding the queue (a pause); false when it refuses.
  bool StopDriver();
  void SilenceBuffers();

  const std::wstring& Description() const { return m_description; }
  uint64_t UnderrunCount() const { return m_underrunCount.load(); }
  uint64_t SwitchCount() const { return m_switchCount.load(); }
  IASIO* Driver() const { return m_driver; }
  void SetDriver(IASIO* driver);

  // The callbacks, reached through the active host.
  static void BufferSwitch(LONG index, ASIOBool directProcess);
  static ASIOTime* BufferSwitchTimeInfo(ASIOTime* params, LONG index, ASIOBool directProcess);
  static void SampleRateDidChange(ASIOSampleRate rate);
  static LONG AsioMessage(LONG selector, LONG value, void* message, double* opt);

 private:
  void Fill(LONG index);
  uint64_t CopyQueueToDriver();
  HRESULT QueueFrames(const uint8_t* data, uint64_t frames, uint64_t* queued);

  IASIO* m_driver = nullptr;
  std::unique_ptr<SampleQueue<int32_t>> m_pcmQueue;
  std::unique_ptr<SampleQueue<uint8_t>> m_dsdQueue;
  bool m_msbFirst[8] = {};
  bool m_nativeDsd = false;
  uint64_t m_framesPerBuffer = 0;
  std::vector<ASIOBufferInfo> m_bufferInfos;
  std::vector<AsioChannelFormat> m_channelFormats;
  uint8_t* m_currentBuffers[8] = {};
  ASIOCallbacks m_callbacks{};
  std::wstring m_description;
  uint32_t m_channels = 0;
  uint32_t m_inputBytesPerSample = 0;
  uint32_t m_driverRate = 0;
  LONG m_preferredBufferSize = 0;
  LONG m_outputLatency = 0;
  bool m_buffersCreated = false;
  bool m_started = false;
  bool m_postOutput = false;
  std::atomic<bool> m_ready{false};
  std::atomic<HRESULT> m_status{0};
  std::atomic<uint64_t> m_switchCount{0};
  std::atomic<uint64_t> m_underrunCount{0};
  // Frames of a Submit that a pause interrupted: queued first next time.
  std::vector<uint8_t> m_heldBack;
};

}  // namespace quor
