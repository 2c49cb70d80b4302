// The PlacidAR renderer's output devices over one initialised WASAPI client:
// AudioDeviceEvent (event-driven clients: real-time sources, and exclusive
// mode where the endpoint supports events) with a render thread and a queue
// of chunks of its own; AudioDevicePush (timer clients), written straight
// from the streaming thread. Both report the endpoint's play position.
//
// Every operation is called with the core lock held. Push, Finish and
// GetPosition throw HResultException: E_FAIL once the device's thread has
// failed, or the failing WASAPI result.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "filters/audio/placid/SampleChunk.h"
#include "platform/audio/audioclient.h"

namespace PlacidAudioRenderer {

struct AudioDeviceBackend;

class AudioDevice {
 public:
  // Re-initialises a released client (the device manager's job).
  using RenewFunction = std::function<bool(AudioDeviceBackend&)>;

  virtual ~AudioDevice() = default;
  // Takes all or part of the chunk (removed from its head).
  virtual void Push(SampleChunk& chunk, HANDLE filled) = 0;
  // Marks the end of the stream; the time still to play.
  virtual REFERENCE_TIME Finish(HANDLE filled) = 0;
  virtual REFERENCE_TIME GetPosition() = 0;
  // All frames handed to the endpoint or queued, as time.
  virtual REFERENCE_TIME GetEnd() = 0;
  // Silence the device wrote on its own.
  virtual REFERENCE_TIME GetSilence() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  // Brings back a client released while stopped; false when that failed.
  virtual bool RenewInactive(const RenewFunction& renew, REFERENCE_TIME& position) = 0;

  const std::shared_ptr<AudioDeviceBackend>& Backend() const { return m_backend; }

 protected:
  explicit AudioDevice(std::shared_ptr<AudioDeviceBackend> backend) : m_backend(std::move(backend)) {}
  std::shared_ptr<AudioDeviceBackend> m_backend;
};

class AudioDeviceEvent final : public AudioDevice {
 public:
  explicit AudioDeviceEvent(std::shared_ptr<AudioDeviceBackend> backend);
  ~AudioDeviceEvent() override;
  void Push(SampleChunk& chunk, HANDLE filled) override;
  REFERENCE_TIME Finish(HANDLE filled) override;
  REFERENCE_TIME GetPosition() override;
  REFERENCE_TIME GetEnd() override;
  REFERENCE_TIME GetSilence() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  bool RenewInactive(const RenewFunction& renew, REFERENCE_TIME& position) override;
  // Whether the client was given back while stopped.
  bool IsReleased();

 private:
  void RenderThread();
  void FillBuffer();
  REFERENCE_TIME PositionLocked();

  std::atomic<bool> m_end{false};
  REFERENCE_TIME m_endTime = 0;
  std::thread m_thread;
  std::recursive_mutex m_deviceLock;
  HANDLE m_wake = nullptr;
  HANDLE m_releaseEvent = nullptr;
  std::atomic<bool> m_exit{false}, m_error{false};
  uint64_t m_written = 0;
  std::atomic<uint64_t> m_pushed{0}, m_silence{0};
  std::mutex m_queueLock;
  std::deque<SampleChunk> m_queue;
  uint64_t m_queued = 0;
  bool m_startPending = false;
  bool m_releaseArmed = false;
  int64_t m_stopTime = 0;  // performance-counter ticks
  std::mutex m_positionLock;
  bool m_released = false;
  REFERENCE_TIME m_positionOffset = 0;
  uint64_t m_silenceToReinsert = 0;
};

class AudioDevicePush final : public AudioDevice {
 public:
  explicit AudioDevicePush(std::shared_ptr<AudioDeviceBackend> backend);
  ~AudioDevicePush() override;
  void Push(SampleChunk& chunk, HANDLE filled) override;
  REFERENCE_TIME Finish(HANDLE filled) override;
  REFERENCE_TIME GetPosition() override;
  REFERENCE_TIME GetEnd() override;
  REFERENCE_TIME GetSilence() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  bool RenewInactive(const RenewFunction& renew, REFERENCE_TIME& position) override;

 private:
  void SilenceThread();
  void StopSilence();

  std::atomic<bool> m_end{false};
  REFERENCE_TIME m_endTime = 0;
  std::atomic<uint64_t> m_pushed{0}, m_silence{0};
  std::thread m_silenceThread;
  HANDLE m_wake = nullptr;
  std::atomic<bool> m_exit{false}, m_error{false};
};

}  // namespace PlacidAudioRenderer
