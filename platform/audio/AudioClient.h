// IAudioClient over an endpoint: the stream buffer, its draining thread and
// the services (render client, clock, session volume) handed out by GetService.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/ComObject.h"
#include "platform/audio/Endpoint.h"
#include "platform/threads/SimulatedCounter.h"

namespace qmv::platform::audio {

class AudioClient final : public ComObject<IAudioClient> {
 public:
  explicit AudioClient(std::shared_ptr<Endpoint> endpoint);
  ~AudioClient() override;

  STDMETHODIMP Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags, REFERENCE_TIME hnsBufferDuration,
                          REFERENCE_TIME hnsPeriodicity, const WAVEFORMATEX* pFormat,
                          LPCGUID AudioSessionGuid) override;
  STDMETHODIMP GetBufferSize(UINT32* pNumBufferFrames) override;
  STDMETHODIMP GetStreamLatency(REFERENCE_TIME* phnsLatency) override;
  STDMETHODIMP GetCurrentPadding(UINT32* pNumPaddingFrames) override;
  STDMETHODIMP IsFormatSupported(AUDCLNT_SHAREMODE ShareMode, const WAVEFORMATEX* pFormat,
                                 WAVEFORMATEX** ppClosestMatch) override;
  STDMETHODIMP GetMixFormat(WAVEFORMATEX** ppDeviceFormat) override;
  STDMETHODIMP GetDevicePeriod(REFERENCE_TIME* phnsDefaultDevicePeriod,
                               REFERENCE_TIME* phnsMinimumDevicePeriod) override;
  STDMETHODIMP Start() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP SetEventHandle(HANDLE eventHandle) override;
  STDMETHODIMP GetService(REFIID riid, void** ppv) override;

  // For the services.
  HRESULT GetBuffer(UINT32 frames, BYTE** data);
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags);
  HRESULT GetFrequency(UINT64* frequency);
  HRESULT GetPosition(UINT64* position, UINT64* qpcPosition);

 private:
  HRESULT CheckUsableLocked() const;
  UINT32 PaddingLocked() const { return static_cast<UINT32>(m_written - m_read); }
  // Plays up to `limit` queued frames and signals the event when asked to.
  // `reachedAt`: the performance-counter time (100 ns) at which a paced
  // device plays these frames; 0: now.
  void DrainStep(UINT32 limit, bool signal, UINT64 reachedAt = 0);
  void ThreadMain();

  std::shared_ptr<Endpoint> m_endpoint;

  // m_outputLock orders the plays of the stream (taken before m_lock).
  std::mutex m_outputLock;
  std::mutex m_lock;
  std::condition_variable m_wake;

  bool m_initialized = false;
  bool m_acquired = false;
  bool m_exclusive = false;
  bool m_eventDriven = false;
  bool m_running = false;
  bool m_quit = false;
  bool m_invalidated = false;
  UINT32 m_alignedFrames = 0;  // set by an Initialize refused as not aligned
  FormatInfo m_format;
  REFERENCE_TIME m_period = 0;
  UINT32 m_periodFrames = 0;
  UINT32 m_bufferFrames = 0;
  std::vector<BYTE> m_ring;
  UINT64 m_written = 0;       // frames released since the last Reset
  UINT64 m_read = 0;          // frames played since the last Reset
  UINT64 m_readTime = 0;      // performance-counter time (100 ns) m_read last moved; 0: none
  UINT64 m_streamFrames = 0;  // frames played since Initialize
  bool m_clean = true;        // nothing released since Initialize or the last Reset
  bool m_pending = false;
  UINT32 m_pendingFrames = 0;
  bool m_pendingStaged = false;
  std::vector<BYTE> m_staging;
  HANDLE m_event = nullptr;
  // When a clocked stream plays its next period: nanoseconds of the
  // performance counter's time line.
  int64_t m_deadline = 0;
  // Its sleeps while a test moves the performance counter by hand.
  CounterSleeper m_sleeper;

  std::unique_ptr<StreamOutput> m_output;
  std::vector<BYTE> m_drain;
  std::thread m_thread;
};

}  // namespace qmv::platform::audio
