/*
 * Feeds audio chunks to a WASAPI client in two ways. The event device queues chunks in Push, and
 * its render thread copies them out whenever the client signals; the push device writes into the
 * client's buffer on the caller's thread and starts a thread only in Finish, to pad with silence.
 * Both derive position from the client's clock and end time from the frames pushed. The event
 * device takes its locks in the order device, position, queue. After a stop it may give up an
 * exclusive client, and RenewInactive must then succeed before Start.
 */
#include "filters/audio/placid/AudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/audio/placid/DeviceManager.h"
#include "filters/audio/placid/PlacidCommon.h"
#include "platform/audio/avrt.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/synchapi.h"

namespace PlacidAudioRenderer {
namespace {

int64_t PerformanceCounter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Returns 1 instead of 0 because the result is used as a divisor.
int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart ? frequency.QuadPart : 1;
}

uint32_t OutputRate(const AudioDeviceBackend& backend) { return backend.waveFormat->nSamplesPerSec; }

// Bytes for one sample of every channel: 24-bit stereo gives 24 / 8 * 2 = 6.
uint32_t FrameBytes(const AudioDeviceBackend& backend) {
  return backend.waveFormat->wBitsPerSample / 8u * backend.waveFormat->nChannels;
}

// The device position in 100-ns units from the client's IAudioClock.
REFERENCE_TIME ClockPosition(IAudioClock* clock) {
  if (!clock) throw HResultException{E_FAIL};
  UINT64 frequency = 0, position = 0;
  ThrowIfFailed(clock->GetFrequency(&frequency));
  ThrowIfFailed(clock->GetPosition(&position, nullptr));
  if (!frequency) throw HResultException{E_FAIL};
  // The 128-bit product keeps long sessions exact: at a 10 MHz clock frequency, 64 bits would
  // overflow after about 51 hours. Position 24000 at frequency 48000 gives 5,000,000, half a
  // second.
  return static_cast<REFERENCE_TIME>(static_cast<unsigned __int128>(position) * kOneSecond / frequency);
}

// Runs the calling thread as an MMCSS "Pro Audio" task when avrt.dll offers
// it, at time-critical priority otherwise; reverts at the end of its scope.
class ProAudioTask {
 public:
  ProAudioTask() {
    m_avrt = LoadLibraryW(L"avrt.dll");
    using Set = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
    auto set = m_avrt ? reinterpret_cast<Set>(GetProcAddress(m_avrt, "AvSetMmThreadCharacteristicsW")) : nullptr;
    DWORD index = 0;
    if (set) m_task = set(L"Pro Audio", &index);
    if (!m_task) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  }
  ~ProAudioTask() {
    using Revert = BOOL(WINAPI*)(HANDLE);
    // The revert function lives in avrt.dll, so the module is freed only after this call.
    if (m_task) {
      auto revert = reinterpret_cast<Revert>(GetProcAddress(m_avrt, "AvRevertMmThreadCharacteristics"));
      if (revert) revert(m_task);
    }
    if (m_avrt) FreeLibrary(m_avrt);
  }
  // A copy would revert the task and free the module twice.
  ProAudioTask(const ProAudioTask&) = delete;
  ProAudioTask& operator=(const ProAudioTask&) = delete;

 private:
  HMODULE m_avrt = nullptr;
  // Stays null when the MMCSS call is not available or fails, which selects the plain priority
  // instead.
  HANDLE m_task = nullptr;
};

}  // namespace

// ------------------------------------------------------------ event device

AudioDeviceEvent::AudioDeviceEvent(std::shared_ptr<AudioDeviceBackend> backend) : AudioDevice(std::move(backend)) {
  m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_releaseEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The destructor does not run when a constructor throws, so whichever event was created is
  // closed here.
  if (!m_wake || !m_releaseEvent) {
    if (m_wake) CloseHandle(m_wake);
    if (m_releaseEvent) CloseHandle(m_releaseEvent);
    throw HResultException{E_OUTOFMEMORY};
  }
  m_backend->audioClient->SetEventHandle(m_wake);
  // Started last, because the thread uses both events and the backend at once.
  m_thread = std::thread([this] { RenderThread(); });
}

// The flag is set before the wake-up so that the thread sees it on waking. The join comes before
// the backend and the events go, since the thread uses them until it ends.
AudioDeviceEvent::~AudioDeviceEvent() {
  m_exit = true;
  SetEvent(m_wake);
  if (m_thread.joinable()) m_thread.join();
  m_backend.reset();
  CloseHandle(m_wake);
  CloseHandle(m_releaseEvent);
}

void AudioDeviceEvent::Push(SampleChunk& chunk, HANDLE filled) {
  if (m_error) throw HResultException{E_FAIL};
  // The chunk stays in the queue after this call returns, so it must hold its own data by then.
  if (chunk.BorrowsSample()) {
    try {
      chunk.MakeOwned();
    } catch (const std::bad_alloc&) {
      m_error = true;
      throw HResultException{E_OUTOFMEMORY};
    }
  }
  // The limit in frames, from a duration in milliseconds: 200 ms at 48000 Hz is 9600.
  const uint64_t capacity = static_cast<uint64_t>(m_backend->bufferDuration) * OutputRate(*m_backend) / 1000;
  {
    std::lock_guard<std::mutex> queue(m_queueLock);
    // Tests the level before adding, so the queue can exceed the limit by one chunk but a large
    // chunk is still accepted whole. Above the limit the chunk stays with the caller, who has to
    // offer it again.
    if (m_queued <= capacity) {
      const uint64_t frames = chunk.Frames();
      m_queue.push_back(std::move(chunk));
      m_queued += frames;
      m_pushed += frames;
    }
  }
  if (filled && !chunk.IsEmpty()) SetEvent(filled);
}

// Serves two events: m_wake asks for data, m_releaseEvent starts the countdown to giving up the
// client. Any failure while filling or starting sets m_error, which ends the loop and makes later
// Push, Finish and GetPosition calls throw.
void AudioDeviceEvent::RenderThread() {
  pthread_setname_np(pthread_self(), "PlacidAR render");
  ProAudioTask task;
  DWORD timeout = INFINITE;
  const HANDLE events[2] = {m_wake, m_releaseEvent};
  while (!m_exit && !m_error) {
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout);
    if (m_exit) break;
    // Held for the whole pass, so Start, Stop, Reset and RenewInactive cannot change the client in
    // the middle of a fill.
    std::lock_guard<std::recursive_mutex> device(m_deviceLock);
    if (woken == WAIT_OBJECT_0) {
      // After a release the client pointers are null until RenewInactive succeeds.
      if (m_released) continue;
      try {
        FillBuffer();
        // The start comes after the fill, so that available frames are in the buffer before the
        // clock runs.
        if (m_startPending) {
          ThrowIfFailed(m_backend->audioClient->Start());
          m_startPending = false;
        }
      } catch (const HResultException&) {
        m_error = true;
      }
      continue;
    }
    // The release event or the time-out.
    timeout = INFINITE;
    // Start or RenewInactive cancelled the release in the meantime.
    if (!m_releaseArmed) continue;
    // A fifth of the counter frequency is 200 ms. Reset may have moved m_stopTime forward, so the
    // deadline is computed anew on each pass.
    const int64_t deadline = m_stopTime + PerformanceFrequency() / 5;
    const int64_t now = PerformanceCounter();
    if (now < deadline) {
      // The added millisecond makes up for the division rounding down, so the wait does not end
      // just short of the deadline: 123.4 ms left becomes 124.
      timeout = static_cast<DWORD>((deadline - now) * 1000 / PerformanceFrequency()) + 1;
      continue;
    }
    std::lock_guard<std::mutex> position(m_positionLock);
    REFERENCE_TIME played = 0;
    bool known = true;
    try {
      played = PositionLocked();
    } catch (const HResultException&) {
      known = false;
    }
    uint64_t queued = 0;
    {
      std::lock_guard<std::mutex> queue(m_queueLock);
      queued = m_queued;
    }
    // Frames handed to the client count as the new base position; those not yet played are made up
    // with silence later. With 48000 pushed, 9600 queued and 0.75 s played at 48000 Hz, the offset
    // is 0.8 s and the silence 0.05 s, or 2400 frames.
    m_positionOffset = FramesToTime(static_cast<int64_t>(m_pushed - queued), OutputRate(*m_backend));
    m_silenceToReinsert = known && m_positionOffset > played
                              ? static_cast<uint64_t>(TimeToFrames(m_positionOffset - played, OutputRate(*m_backend)))
                              : 0;
    m_backend->audioClock.Release();
    m_backend->audioRenderClient.Release();
    m_backend->audioClient.Release();
    // Zero makes the next Start go through the render thread, which fills the new client's buffer
    // first.
    m_written = 0;
    m_released = true;
    m_releaseArmed = false;
  }
}

// Runs on the render thread with m_deviceLock held. Returning without writing is normal and leaves
// the work to the next wake-up.
void AudioDeviceEvent::FillBuffer() {
  AudioDeviceBackend& b = *m_backend;
  UINT32 requested = b.bufferSize;
  UINT32 padding = 0;
  ThrowIfFailed(b.audioClient->GetCurrentPadding(&padding));
  if (b.exclusive) {
    // An exclusive buffer is written whole. A wake-up that finds it still
    // full (the device signalled twice before this thread ran) waits for
    // the next one instead of failing the device.
    if (padding) return;
  } else {
    // A shared buffer is only topped up: 960 frames with 480 still waiting leaves 480 to write.
    requested = padding < requested ? requested - padding : 0;
  }
  if (!requested) return;
  std::lock_guard<std::mutex> queue(m_queueLock);
  // A short queue waits for more data, except after Finish or in realtime mode, where the rest is
  // padded with silence.
  if (m_queued < requested && !m_end && !b.realtime) return;
  BYTE* data = nullptr;
  ThrowIfFailed(b.audioRenderClient->GetBuffer(requested, &data));
  const uint32_t frameBytes = FrameBytes(b);
  uint64_t copied = 0;
  while (copied < requested && !m_queue.empty()) {
    SampleChunk& front = m_queue.front();
    const uint64_t n = std::min<uint64_t>(requested - copied, front.Frames());
    std::memcpy(data + copied * frameBytes, front.Data(), n * frameBytes);
    front.CutHead(n);
    copied += n;
    m_queued -= n;
    if (front.IsEmpty()) m_queue.pop_front();
  }
  DWORD flags = 0;
  if (copied < requested) {
    std::memset(data + copied * frameBytes, 0, (requested - copied) * frameBytes);
    // The flag makes the client ignore the buffer's contents, so it must not be set once real
    // frames were copied.
    if (!copied) flags = AUDCLNT_BUFFERFLAGS_SILENT;
    m_silence += requested - copied;
  }
  ThrowIfFailed(b.audioRenderClient->ReleaseBuffer(requested, flags));
  m_written += requested;
}

REFERENCE_TIME AudioDeviceEvent::Finish(HANDLE filled) {
  if (m_error) throw HResultException{E_FAIL};
  // Only the first call fixes the end time; repeated calls just measure what remains. Setting
  // m_end also lets FillBuffer write out a last partial buffer.
  if (!m_end.exchange(true)) m_endTime = FramesToTime(static_cast<int64_t>(m_pushed.load()), OutputRate(*m_backend));
  if (filled) SetEvent(filled);
  return m_endTime - GetPosition();
}

// The caller holds m_positionLock. A renewed client's clock restarts at zero, hence the offset;
// while released there is no clock to ask and the offset alone counts.
REFERENCE_TIME AudioDeviceEvent::PositionLocked() {
  if (m_released) return m_positionOffset;
  return ClockPosition(m_backend->audioClock) + m_positionOffset;
}

REFERENCE_TIME AudioDeviceEvent::GetPosition() {
  if (m_error) throw HResultException{E_FAIL};
  std::lock_guard<std::mutex> position(m_positionLock);
  return PositionLocked();
}

REFERENCE_TIME AudioDeviceEvent::GetEnd() {
  return FramesToTime(static_cast<int64_t>(m_pushed.load()), OutputRate(*m_backend));
}

REFERENCE_TIME AudioDeviceEvent::GetSilence() {
  return FramesToTime(static_cast<int64_t>(m_silence.load()), OutputRate(*m_backend));
}

void AudioDeviceEvent::Start() {
  std::lock_guard<std::recursive_mutex> device(m_deviceLock);
  m_releaseArmed = false;
  // Frames already written can play at once. Otherwise the render thread is woken to fill the
  // buffer and start the client itself.
  if (m_written > 0) {
    ThrowIfFailed(m_backend->audioClient->Start());
  } else {
    m_startPending = true;
    SetEvent(m_wake);
  }
}

void AudioDeviceEvent::Stop() {
  std::lock_guard<std::recursive_mutex> device(m_deviceLock);
  std::lock_guard<std::mutex> position(m_positionLock);
  m_startPending = false;
  if (!m_released) m_backend->audioClient->Stop();
  if (m_backend->exclusive && !m_backend->bitstream) {
    // An exclusive endpoint goes back to the system 200 ms after a stop.
    m_releaseArmed = true;
    m_stopTime = PerformanceCounter();
    // The render thread may be waiting without a time-out, so it must be woken to work out the
    // deadline.
    SetEvent(m_releaseEvent);
  }
}

void AudioDeviceEvent::Reset() {
  std::lock_guard<std::recursive_mutex> device(m_deviceLock);
  std::lock_guard<std::mutex> position(m_positionLock);
  if (!m_released) m_backend->audioClient->Reset();
  m_positionOffset = 0;
  m_silenceToReinsert = 0;
  m_end = false;
  m_endTime = 0;
  m_pushed = 0;
  m_written = 0;
  m_silence = 0;
  {
    std::lock_guard<std::mutex> queue(m_queueLock);
    m_queue.clear();
    m_queued = 0;
  }
  // A reset while the release is pending restarts the 200 ms.
  if (m_releaseArmed) m_stopTime = PerformanceCounter();
}

// Returns true without touching position if the client was never given up, and false after an
// error or a failed renewal, which leaves the device released.
bool AudioDeviceEvent::RenewInactive(const RenewFunction& renew, REFERENCE_TIME& position) {
  std::lock_guard<std::recursive_mutex> device(m_deviceLock);
  m_releaseArmed = false;
  if (m_error) return false;
  std::lock_guard<std::mutex> positionLock(m_positionLock);
  if (!m_released) return true;
  if (!renew(*m_backend)) return false;
  // The event handle belongs to the client, so the renewed one needs it set again.
  m_backend->audioClient->SetEventHandle(m_wake);
  m_released = false;
  if (m_silenceToReinsert) {
    const AudioDeviceBackend& b = *m_backend;
    SampleChunk silence(b.sampleFormat, b.waveFormat->nChannels, m_silenceToReinsert, OutputRate(b));
    std::memset(silence.Data(), 0, silence.Size());
    std::lock_guard<std::mutex> queue(m_queueLock);
    // Goes ahead of the chunks still queued, standing in for the frames lost with the old client.
    // Taking its length off the offset keeps the position continuous: 0.8 s less 0.05 s resumes at
    // 0.75 s.
    m_queue.push_front(std::move(silence));
    m_queued += m_silenceToReinsert;
    m_positionOffset -= FramesToTime(static_cast<int64_t>(m_silenceToReinsert), OutputRate(b));
    m_silenceToReinsert = 0;
  }
  position = m_positionOffset;
  return true;
}

bool AudioDeviceEvent::IsReleased() {
  std::lock_guard<std::mutex> position(m_positionLock);
  return m_released;
}

// ------------------------------------------------------------ push device

AudioDevicePush::AudioDevicePush(std::shared_ptr<AudioDeviceBackend> backend) : AudioDevice(std::move(backend)) {
  m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_wake) throw HResultException{E_OUTOFMEMORY};
}

AudioDevicePush::~AudioDevicePush() {
  StopSilence();
  m_backend.reset();
  CloseHandle(m_wake);
}

// Writes only what fits and cuts it from the chunk; the rest stays with the caller. With a
// 4800-frame buffer, 4000 waiting and a chunk of 1000, 800 are written, 200 remain, and filled is
// signalled because the buffer is now full.
void AudioDevicePush::Push(SampleChunk& chunk, HANDLE filled) {
  if (m_error) throw HResultException{E_FAIL};
  AudioDeviceBackend& b = *m_backend;
  UINT32 padding = 0;
  ThrowIfFailed(b.audioClient->GetCurrentPadding(&padding));
  const uint64_t room = b.bufferSize > padding ? b.bufferSize - padding : 0;
  const UINT32 n = static_cast<UINT32>(std::min<uint64_t>(chunk.Frames(), room));
  if (!n) return;
  BYTE* data = nullptr;
  ThrowIfFailed(b.audioRenderClient->GetBuffer(n, &data));
  std::memcpy(data, chunk.Data(), static_cast<size_t>(n) * FrameBytes(b));
  ThrowIfFailed(b.audioRenderClient->ReleaseBuffer(n, 0));
  if (filled && n + padding == b.bufferSize) SetEvent(filled);
  chunk.CutHead(n);
  m_pushed += n;
}

REFERENCE_TIME AudioDevicePush::Finish(HANDLE filled) {
  if (m_error) throw HResultException{E_FAIL};
  if (!m_end.exchange(true)) {
    // Taken before the silence thread starts, because that thread adds its padding to m_pushed.
    m_endTime = FramesToTime(static_cast<int64_t>(m_pushed.load()), OutputRate(*m_backend));
    m_silenceThread = std::thread([this] { SilenceThread(); });
  }
  if (filled) SetEvent(filled);
  return m_endTime - GetPosition();
}

void AudioDevicePush::SilenceThread() {
  pthread_setname_np(pthread_self(), "PlacidAR pad");
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  AudioDeviceBackend& b = *m_backend;
  // Refilling four times per buffer length keeps it from running dry: 200 ms gives a 50 ms wait.
  // The minimum of 1 avoids a zero wait for very short buffers.
  const DWORD quarter = std::max<DWORD>(1, b.bufferDuration / 4);
  try {
    while (!m_exit && !m_error) {
      UINT32 padding = 0;
      ThrowIfFailed(b.audioClient->GetCurrentPadding(&padding));
      const UINT32 n = std::min(b.bufferSize, b.bufferSize > padding ? b.bufferSize - padding : 0);
      if (n > 0) {
        BYTE* data = nullptr;
        ThrowIfFailed(b.audioRenderClient->GetBuffer(n, &data));
        ThrowIfFailed(b.audioRenderClient->ReleaseBuffer(n, AUDCLNT_BUFFERFLAGS_SILENT));
        // Padding counts as pushed and as silence, so GetEnd moves on while m_endTime keeps the
        // end of the real audio.
        m_pushed += n;
        m_silence += n;
      }
      WaitForSingleObject(m_wake, quarter);
    }
  } catch (const HResultException&) {
    m_error = true;
  }
}

// Does nothing unless Finish started the thread. The flag is cleared after the join so that a
// later Finish can start a new one.
void AudioDevicePush::StopSilence() {
  if (!m_silenceThread.joinable()) return;
  m_exit = true;
  SetEvent(m_wake);
  m_silenceThread.join();
  m_exit = false;
}

REFERENCE_TIME AudioDevicePush::GetPosition() {
  if (m_error) throw HResultException{E_FAIL};
  return ClockPosition(m_backend->audioClock);
}

REFERENCE_TIME AudioDevicePush::GetEnd() {
  return FramesToTime(static_cast<int64_t>(m_pushed.load()), OutputRate(*m_backend));
}

REFERENCE_TIME AudioDevicePush::GetSilence() {
  return FramesToTime(static_cast<int64_t>(m_silence.load()), OutputRate(*m_backend));
}

void AudioDevicePush::Start() { ThrowIfFailed(m_backend->audioClient->Start()); }

void AudioDevicePush::Stop() { ThrowIfFailed(m_backend->audioClient->Stop()); }

void AudioDevicePush::Reset() {
  // Must come first: the thread would otherwise go on writing to the client and raising the
  // counters cleared below.
  StopSilence();
  m_backend->audioClient->Reset();
  m_pushed = 0;
  m_silence = 0;
  m_end = false;
  m_endTime = 0;
}

// This device does not give up its client after a stop, so there is nothing to renew.
bool AudioDevicePush::RenewInactive(const RenewFunction&, REFERENCE_TIME& position) {
  position = 0;
  return true;
}

}  // namespace PlacidAudioRenderer
