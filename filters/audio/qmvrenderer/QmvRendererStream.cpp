// The QMV audio renderer's sample path: samples taken on the streaming thread
// and queued as packets in the device's format, the render thread that moves
// them into the device buffer, state changes, flushes, segments, the end of
// the stream, device loss and the idle release.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/qmvrenderer/QmvRendererFormats.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/threads/threadpoollegacyapiset.h"

namespace {

constexpr REFERENCE_TIME kNoTime = AudioPacket::kNoTime;

}  // namespace

// ------------------------------------------------------------ input pin

CQmvAudioRendererInputPin::CQmvAudioRendererInputPin(CQmvAudioRenderer* renderer, HRESULT* phr)
    : CRendererInputPin(renderer, phr, L"In"), m_renderer(renderer) {}

STDMETHODIMP CQmvAudioRendererInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_receiveLock);
  const HRESULT hr = m_renderer->Receive(pSample);
  if (FAILED(hr) && !m_bRunTimeError) {
    // The stream cannot go on: said once, and the end of it passed on.
    m_bRunTimeError = true;
    m_renderer->NotifyEvent(EC_ERRORABORT, hr, 0);
    m_renderer->CBaseRenderer::EndOfStream();
  }
  return hr;
}

STDMETHODIMP CQmvAudioRendererInputPin::EndOfStream() {
  CAutoLock lock(&m_receiveLock);
  return m_renderer->PinEndOfStream();
}

STDMETHODIMP CQmvAudioRendererInputPin::BeginFlush() {
  // The streaming thread may wait inside Receive: it is released first.
  m_renderer->PinBeginFlush();
  CAutoLock lock(&m_receiveLock);
  HRESULT hr = CRendererInputPin::BeginFlush();
  m_renderer->ResetEndOfStream();
  return hr;
}

STDMETHODIMP CQmvAudioRendererInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock lock(&m_receiveLock);
  m_renderer->ResetTimestamps();
  return CRendererInputPin::NewSegment(tStart, tStop, dRate);
}

HRESULT CQmvAudioRenderer::PinBeginFlush() {
  if (m_dvd) m_clock->Detach();
  m_flushingNow = true;
  SetEvent(m_flushing);
  m_flushPending = true;
  return S_OK;
}

HRESULT CQmvAudioRenderer::PinEndOfStream() {
  DrainAtEndOfStream();
  ScheduleIdleRelease();
  EndFlush();
  CAutoLock lock(&m_InterfaceLock);
  CAutoLock renderer(&m_RendererLock);
  HRESULT hr = m_pin->CheckStreaming();
  if (hr != S_OK) return hr;
  return CBaseRenderer::EndOfStream();
}

// ------------------------------------------------------------ state changes

STDMETHODIMP CQmvAudioRenderer::Run(REFERENCE_TIME tStart) {
  if (m_streamState == 2) return S_OK;
  CancelIdleRelease();
  m_streamState = 2;
  m_streamStart = tStart;
  SignalNeedData(true);
  SetEvent(m_packetQueued);  // what was queued while paused plays now
  if (m_flushPending) ResetTimestamps();
  {
    CAutoLock format(&m_formatLock);
    if (m_audioClock && !m_clock->IsAttached()) {
      CAutoLock start(&m_startLock);
      AttachClock(m_writtenTime + m_streamStart);
    }
  }
  return CBaseRenderer::Run(tStart);
}

STDMETHODIMP CQmvAudioRenderer::Pause() {
  m_clock->Detach();
  const int previous = m_streamState.exchange(1);
  SignalNeedData(true);
  if (previous == 2) ScheduleIdleRelease();
  return CBaseRenderer::Pause();
}

STDMETHODIMP CQmvAudioRenderer::Stop() {
  m_clock->Detach();
  const int previous = m_streamState.exchange(0);
  SignalNeedData(true);
  if (previous == 2) ScheduleIdleRelease();
  return CBaseRenderer::Stop();
}

// ------------------------------------------------------------ receiving

HRESULT CQmvAudioRenderer::Receive(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  if (m_flushingNow) return S_OK;
  if (m_flushPending && m_dvd && m_audioClock && !m_clock->IsAttached() && m_pClock) {
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(m_pClock->GetTime(&now))) {
      const REFERENCE_TIME t = now - m_streamStart;
      m_receivedEnd = t;
      m_writtenTime = t;
      m_renderExpected = t;
      m_queuedEnd = t;
      CAutoLock format(&m_formatLock);
      CAutoLock start(&m_startLock);
      CAutoLock clock(m_clock->ClockLock());
      AttachClock(t + m_streamStart);
    }
  }
  m_flushPending = false;
  HRESULT hr = PrepareReceive(pSample);
  if (hr == VFW_E_SAMPLE_REJECTED) return S_OK;
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return S_FALSE;
  // Out of "receiving" whenever the interface lock is taken: a state change
  // holds it while it waits for a receive to end.
  auto leave = [&] {
    m_bInReceive = FALSE;
    m_ReceiveIdle.Set();
  };
  if (m_State == State_Paused) {
    leave();
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) {
      ClearPendingSample();  // the stop has passed: its own clearing is over
      return S_OK;
    }
    m_bInReceive = TRUE;
    m_ReceiveIdle.Reset();
    Ready();
  }
  ProcessSample(pSample);
  leave();
  {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State != State_Stopped) {
      CAutoLock renderer(&m_RendererLock);
      SafeRelease(m_pMediaSample);
      CancelNotification();
      SendEndOfStream();
    } else {
      ClearPendingSample();
    }
  }
  return S_OK;
}

void CQmvAudioRenderer::UpdateNeedData() {
  if (!OutputFormat()) return;
  SignalNeedData(!QueueFull());
}

bool CQmvAudioRenderer::QueueFull() {
  return m_renderClient && m_clientStarted && QueuedBytes() >= m_needDataThreshold;
}

void CQmvAudioRenderer::SignalNeedData(bool needed) {
  // The event is changed only when its state does: both threads ask on every
  // pass, and each change is a trip through the kernel objects' locks.
  std::lock_guard lock(m_needDataLock);
  // A stopped renderer keeps the event set: nothing drains the queue any
  // more, and Stop waits for the streaming thread to leave. Stop changes the
  // state before it sets the event under this lock, so a streaming thread
  // that found the queue full just before the stop cannot clear the event
  // after it and sleep for ever.
  if (m_streamState == 0) needed = true;
  if (m_needDataSet == needed) return;
  m_needDataSet = needed;
  if (needed)
    SetEvent(m_needData);
  else
    ResetEvent(m_needData);
}

REFERENCE_TIME CQmvAudioRenderer::OutputDuration(uint64_t bytes) const {
  const WAVEFORMATEX* out = OutputFormat();
  if (!out || !out->nBlockAlign || !out->nSamplesPerSec) return 0;
  const uint64_t frames = bytes / out->nBlockAlign;
  // 64 bits hold the product for any packet; 128 bits only for what could overflow them.
  if (frames < (uint64_t{1} << 36)) return static_cast<REFERENCE_TIME>(frames * kRendererUnits / out->nSamplesPerSec);
  return static_cast<REFERENCE_TIME>(static_cast<__int128>(frames) * kRendererUnits / out->nSamplesPerSec);
}

HRESULT CQmvAudioRenderer::ProcessSample(IMediaSample* sample) {
  if (m_streamState == 0 || !m_renderThread) return S_FALSE;
  if (m_deviceLost) ReinitializeDevice(true);
  if (m_reinitRequested) ReinitializeDevice(false);
  if (m_flushingNow) return S_FALSE;
  if (QueueFull()) WriteFromStreamingThread();
  if (!OutputFormat() || QueueFull()) {
    // Only a full queue makes the streaming thread wait for the render thread.
    UpdateNeedData();
    const HANDLE waits[3] = {m_stopThread, m_flushing, m_needData};
    const DWORD woken = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) {
      SetEvent(m_stopThread);  // the render thread's event, given back
      return S_FALSE;
    }
    if (woken != WAIT_OBJECT_0 + 2) return S_FALSE;
  }

  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0 || FAILED(sample->GetPointer(&data)) || !data) return S_FALSE;
  REFERENCE_TIME start = kNoTime, stop = kNoTime;
  if (FAILED(sample->GetTime(&start, &stop))) start = stop = kNoTime;
  if (start != kNoTime && start < 0) return S_FALSE;
  const WAVEFORMATEX* in = InputFormat();
  if (!in) return S_FALSE;
  const double rate = m_rate;
  const REFERENCE_TIME frames = length / in->nBlockAlign;
  const REFERENCE_TIME inputDuration = frames * kRendererUnits / in->nSamplesPerSec;
  if (start != kNoTime) m_receivedEnd = start + static_cast<REFERENCE_TIME>(inputDuration / rate);

  if (!m_renderClient) {
    DeviceGuard device(m_deviceLock);
    if (!m_client && m_device) CreateAudioClient();
    if (m_client) {
      device.unlock();
      std::vector<BYTE> kept = m_inputFormat;
      ConfigureOutput(reinterpret_cast<const WAVEFORMATEX*>(kept.data()));
    }
  }
  if (!m_renderClient) {
    // Without a device the stream is paced in real time and dropped.
    m_keepTiming = false;
    m_renderExpected = m_receivedEnd.load();
    if (start != kNoTime) {
      const REFERENCE_TIME wait = start + m_streamStart - m_renderBufferDuration - m_clock->GetPrivateTime();
      if (wait >= 10000) {
        const HANDLE stopWaits[2] = {m_stopThread, m_flushing};
        if (WaitForMultipleObjects(2, stopWaits, FALSE, static_cast<DWORD>(wait / 10000)) == WAIT_OBJECT_0)
          SetEvent(m_stopThread);
      }
    }
    return S_FALSE;
  }
  const WAVEFORMATEX* out = OutputFormat();
  if (!out || m_in.code == SAMPLE_FMT_NONE || m_out.code == SAMPLE_FMT_NONE) return S_FALSE;

  if (m_pendingGap > 0 && start != kNoTime) {
    const REFERENCE_TIME gap = static_cast<REFERENCE_TIME>(m_pendingGap / rate);
    auto silence = std::make_unique<AudioPacket>();
    const uint64_t gapFrames = static_cast<uint64_t>(static_cast<__int128>(gap) * out->nSamplesPerSec / kRendererUnits);
    // A gap shorter than a frame needs no silence: an empty packet would
    // reach the render thread with no data to copy.
    if (gapFrames > 0 && silence->Resize(gapFrames * out->nBlockAlign)) {
      silence->start = start - gap;
      silence->stop = start;
      m_renderExpected = silence->start;
      PushPacket(std::move(silence));
      StartAudioClient();
    }
    m_pendingGap = 0;
  }
  if (m_volumeChanged.exchange(false)) UpdateBalanceMask(m_out.mask);

  const bool discontinuity = sample->IsDiscontinuity() == S_OK;
  if (rate == 1.0 && !m_bitstream && !m_crossfeedActive && start != kNoTime && !discontinuity &&
      WriteStraightToDevice(data, static_cast<size_t>(length), start))
    return S_OK;

  auto packet = NewPacket();
  if (m_bitstream) {
    if (FAILED(packet->SetData(data, static_cast<uint64_t>(length)))) return S_FALSE;
  } else {
    if (FAILED(ConvertSample(data, static_cast<size_t>(length), &start, &stop, &packet->data))) return S_FALSE;
    if (m_crossfeedActive) ApplyCrossfeed(packet->data);
  }
  if (packet->data.empty()) return S_FALSE;
  packet->start = start;
  packet->stop = stop;
  packet->discontinuity = discontinuity;
  if (packet->start == kNoTime) {
    // Untimed audio follows what was queued before it.
    packet->start = m_queuedEnd;
    packet->stop = packet->start + OutputDuration(packet->data.size());
  }

  if (m_bitstream && m_bitstreamType == QMV_BITSTREAM_UNKNOWN) {
    UINT type = QMV_BITSTREAM_UNKNOWN;
    if (out->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF) {
      type = packet->data.size() > 8 && packet->data[4] == 1 ? QMV_BITSTREAM_AC3 : QMV_BITSTREAM_DTS;
    } else if (const auto* ext = ExtensibleFormat(out, m_outputFormat.size())) {
      if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS) type = QMV_BITSTREAM_EAC3;
      if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD) type = QMV_BITSTREAM_DTSHD;
      if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP) type = QMV_BITSTREAM_TRUEHD;
    }
    m_bitstreamType = type;
  }

  if (rate == 1.0 || m_bitstream)
    QueuePacket(std::move(packet));
  else
    PassTempo(std::move(packet));
  if (!m_clientStarted) {
    StartRenderThread();
    StartAudioClient();
  } else {
    WriteFromStreamingThread();
  }
  return S_OK;
}

bool CQmvAudioRenderer::WriteStraightToDevice(const BYTE* data, size_t length, REFERENCE_TIME start) {
  // The packet it would have been, pushed and taken at once, without the copy
  // into the packet: the common case of a running shared-mode device that
  // keeps up with its source.
  if (m_currentMode != 0 || m_streamState != 2 || !m_clientStarted || m_outputBusy || m_flushingNow) return false;
  const WAVEFORMATEX* in = InputFormat();
  const WAVEFORMATEX* out = OutputFormat();
  if (!in || !out || !in->nBlockAlign || !out->nBlockAlign || !FormatOnlyChanges()) return false;
  const size_t frames = length / in->nBlockAlign;
  const size_t bytes = FormatOnlyBytes(frames);
  if (frames == 0 || frames > INT32_MAX || bytes == 0 || bytes % out->nBlockAlign) return false;
  const uint64_t deviceFrames = bytes / out->nBlockAlign;
  // A render thread at work keeps the order: the sample queues behind what it
  // is writing.
  DeviceGuard device(m_deviceLock, std::try_to_lock);
  if (!device.owns_lock() || !m_client || !m_renderClient || m_outputBusy) return false;
  // Only this thread queues, so nothing comes before the sample while the lock
  // is held; a stream that has not yet been placed in time goes through the
  // queue, which places it.
  if (QueuedBytes() != 0 || m_queuedEnd == 0) return false;
  UINT32 padding = 0;
  if (FAILED(m_client->GetCurrentPadding(&padding)) || padding > m_bufferFrames ||
      m_bufferFrames - padding < deviceFrames)
    return false;
  BYTE* buffer = nullptr;
  if (FAILED(m_renderClient->GetBuffer(static_cast<UINT32>(deviceFrames), &buffer))) return false;
  if (FAILED(ConvertFormatOnly(data, static_cast<int>(frames), buffer))) {
    m_renderClient->ReleaseBuffer(0, 0);
    return false;
  }
  const REFERENCE_TIME duration = OutputDuration(bytes);
  m_queuedEnd = start + duration;
  const REFERENCE_TIME difference = start - m_renderExpected;
  if (difference > 200 || difference < -200) m_clock->AddCorrection(difference);
  m_renderExpected = start + duration;
  m_writtenTime = start + duration;
  {
    // Nothing is left for the render thread, as after a fill that drained the queue.
    std::lock_guard queue(m_queueLock);
    m_wakeSent = false;
    m_renderStarved = true;
  }
  DWORD flags = 0;
  if (m_volume <= -10000)
    flags = AUDCLNT_BUFFERFLAGS_SILENT;
  else if (m_volume < 0 || m_balance != 0)
    ApplyVolumeAndBalance(buffer, bytes);
  if (m_renderClient->ReleaseBuffer(static_cast<UINT32>(deviceFrames), flags) == AUDCLNT_E_DEVICE_INVALIDATED) {
    m_deviceLost = true;
    SignalNeedData(true);
  }
  return true;
}

void CQmvAudioRenderer::WriteFromStreamingThread() {
  // A running shared-mode device with room takes what is queued from this
  // thread at once: handing it to the render thread costs a thread switch,
  // more than the copy.
  if (m_currentMode != 0 || m_bitstream || m_streamState != 2 || !m_clientStarted) return;
  if (RenderData() == AUDCLNT_E_DEVICE_INVALIDATED) {
    m_deviceLost = true;
    SignalNeedData(true);
    return;
  }
  // What the device had no room for is the render thread's: one that waits
  // for packets rather than for the device is told so.
  if (QueuedBytes() > 0 && !m_wakeSent.exchange(true)) SetEvent(m_packetQueued);
}

HRESULT CQmvAudioRenderer::QueuePacket(std::unique_ptr<AudioPacket> packet) {
  if (!OutputFormat()) return E_FAIL;
  const REFERENCE_TIME queuedEnd = m_queuedEnd;
  if (queuedEnd != 0) {
    if (!packet->discontinuity) {
      PushPacket(std::move(packet));
      return S_OK;
    }
    if (packet->stop <= queuedEnd) return S_OK;
  } else if (packet->discontinuity && packet->stop <= 0) {
    return S_OK;
  }
  if (queuedEnd < packet->start) {
    REFERENCE_TIME reference = std::max(queuedEnd, m_renderExpected.load());
    if (reference == 0 && m_clock->IsAttached()) reference = m_clock->GetPrivateTime() - m_streamStart;
    const REFERENCE_TIME gap = packet->start - reference;
    if (gap >= 1 && gap <= 600000000) {
      const WAVEFORMATEX* out = OutputFormat();
      auto silence = std::make_unique<AudioPacket>();
      const uint64_t frames = static_cast<uint64_t>(static_cast<__int128>(gap) * out->nSamplesPerSec / kRendererUnits);
      // A gap shorter than a frame needs no silence (an empty packet would hold none).
      if (frames > 0 && silence->Resize(frames * out->nBlockAlign)) {
        silence->start = packet->start - gap;
        silence->stop = packet->start;
        PushPacket(std::move(silence));
      }
    }
  }
  PushPacket(std::move(packet));
  return S_OK;
}

void CQmvAudioRenderer::PushPacket(std::unique_ptr<AudioPacket> packet) {
  m_queuedEnd = packet->start + OutputDuration(packet->data.size());
  bool batchReady;
  {
    std::lock_guard lock(m_queueLock);
    m_queuedTotal += packet->data.size();
    m_queue.push_back(std::move(packet));
    batchReady = m_queuedTotal >= m_wakeBatch;
    if (!m_nextPacket && !m_sparePackets.empty()) {
      m_nextPacket = std::move(m_sparePackets.back());
      m_sparePackets.pop_back();
    }
  }
  // A render thread that found the queue empty is woken once a batch is
  // there rather than for every packet: each wake-up costs more than the
  // copy it makes. Read after the push: a thread that marks itself starved
  // and then looks at the queue either sees this packet or is seen here.
  if (batchReady && m_renderStarved && !m_wakeSent.exchange(true)) SetEvent(m_packetQueued);
}

std::unique_ptr<AudioPacket> CQmvAudioRenderer::NewPacket() {
  if (!m_nextPacket) return std::make_unique<AudioPacket>();
  std::unique_ptr<AudioPacket> packet = std::move(m_nextPacket);
  packet->discontinuity = false;
  packet->start = packet->stop = kNoTime;
  packet->mediaType.reset();
  return packet;
}

uint64_t CQmvAudioRenderer::QueuedBytes() { return m_queuedTotal; }

void CQmvAudioRenderer::FlushQueue() {
  {
    std::lock_guard lock(m_queueLock);
    m_queuedTotal = 0;
    m_queue.clear();
    m_currentPacket.reset();
    m_consumed = 0;
  }
  m_queuedEnd = 0;
  ResetResampler();
}

void CQmvAudioRenderer::ResetTimestamps() {
  m_renderExpected = 0;
  m_receivedEnd = 0;
  m_pendingGap = 0;
  m_writtenTime = 0;
  if (m_streamState != 2) ScheduleIdleRelease();
  m_flushPending = false;
}

HRESULT CQmvAudioRenderer::EndFlush() {
  {
    DeviceGuard device(m_deviceLock);
    FlushQueue();
  }
  ResetTempoFilter();
  if (m_pPosition) m_pPosition->ResetMediaTime();
  SourceThreadCanWait(TRUE);
  ResetEvent(m_flushing);
  m_flushingNow = false;
  return S_OK;
}

void CQmvAudioRenderer::DrainAtEndOfStream() {
  DrainResampler();
  m_drainWaiting = true;
  SetEvent(m_packetQueued);  // the last packets need not make up a batch
  while (!m_reinitRequested && !m_deviceLost && m_streamState != 0 && m_renderThread && !m_flushPending &&
         QueuedBytes() > 0) {
    // Woken early when the render thread takes the last byte.
    const DWORD step = static_cast<DWORD>(std::max<REFERENCE_TIME>(1, m_renderBufferDuration / 10000));
    const HANDLE waits[2] = {m_flushing, m_queueDrained};
    if (WaitForMultipleObjects(2, waits, FALSE, step) == WAIT_OBJECT_0) break;
  }
  m_drainWaiting = false;
}

// ------------------------------------------------------------ the render thread

void CQmvAudioRenderer::PauseRenderThread() {
  if (!m_renderThread || m_renderPaused) return;
  m_pauseWanted = true;
  SetEvent(m_pauseRequest);
  WaitForSingleObject(m_pausedEvent, INFINITE);
}

HRESULT CQmvAudioRenderer::StartRenderThread() {
  if (!m_renderThread) {
    DWORD id = 0;
    m_renderThread = CreateThread(nullptr, 0, RenderThreadProc, this, 0, &id);
    if (!m_renderThread) return E_FAIL;
    SetThreadDescription(m_renderThread, L"QMV audio render");
    return S_OK;
  }
  if (m_renderPaused) {
    m_pauseWanted = false;
    SetEvent(m_resumeRequest);
    WaitForSingleObject(m_resumedEvent, INFINITE);
  }
  return S_OK;
}

DWORD WINAPI CQmvAudioRenderer::RenderThreadProc(LPVOID self) {
  return static_cast<CQmvAudioRenderer*>(self)->RenderThread();
}

DWORD CQmvAudioRenderer::RenderThread() {
  HANDLE task = nullptr;
  DWORD taskIndex = 0;
  if (m_avSetMmThreadCharacteristics && m_avRevertMmThreadCharacteristics)
    task = m_avSetMmThreadCharacteristics(L"Pro Audio", &taskIndex);
  if (!task) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  auto lost = [&] {
    m_deviceLost = true;
    if (m_streamState == 2) SignalNeedData(true);
  };
  for (;;) {
    UpdateNeedData();
    DWORD woken;
    bool starved = false;
    const bool eventMode = m_eventMode;
    if (!eventMode) {
      if (!m_outputBusy && RenderData() == AUDCLNT_E_DEVICE_INVALIDATED) lost();
      const HANDLE waits[2] = {m_stopThread, m_pauseRequest};
      const DWORD halfBuffer = static_cast<DWORD>(std::max<REFERENCE_TIME>(1, m_renderBufferDuration / 20000));
      woken = WaitForMultipleObjects(2, waits, FALSE, halfBuffer);
    } else {
      starved = m_renderStarved;
      // Starved, the thread waits for packets, not for the device: a device
      // with room is owed nothing while nothing is queued, and one that
      // consumes as fast as it is fed would wake the thread for every write
      // the streaming thread makes. It is woken for a whole batch or for what
      // the streaming thread could not write; what is less waits at most a
      // buffer's duration, so a source that stalls is still heard.
      const HANDLE waits[3] = {m_stopThread, m_pauseRequest, starved ? m_packetQueued : m_deviceEvent};
      const DWORD timeout =
          starved ? static_cast<DWORD>(std::clamp<REFERENCE_TIME>(m_renderBufferDuration / 10000, 1, 1000)) : 1000;
      woken = WaitForMultipleObjects(3, waits, FALSE, timeout);
    }
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_OBJECT_0 + 1) {
      m_renderPaused = true;
      ResetEvent(m_resumeRequest);
      SetEvent(m_pausedEvent);
      bool stop = false;
      for (;;) {
        DWORD timeout = INFINITE;
        if (m_pauseKeepActiveNow && !m_outputBusy && m_clientStarted && !m_bitstream && !m_releaseDeviceIdleNow &&
            m_renderClient) {
          RenderData();
          const WAVEFORMATEX* out = OutputFormat();
          timeout = out && m_bufferFrames ? std::max<DWORD>(10, m_bufferFrames * 500 / out->nSamplesPerSec) : 20;
        }
        const HANDLE waits[2] = {m_stopThread, m_resumeRequest};
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, timeout);
        if (r == WAIT_OBJECT_0) {
          stop = true;
          break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
          m_renderPaused = false;
          SetEvent(m_resumedEvent);
          break;
        }
      }
      if (stop) break;
      continue;
    }
    if (woken == WAIT_OBJECT_0 + 2) {
      if (!m_outputBusy && RenderData() == AUDCLNT_E_DEVICE_INVALIDATED) lost();
      continue;
    }
    if (woken == WAIT_TIMEOUT && eventMode && m_renderClient && m_clientStarted) {
      // A device that was given nothing owes no event; asking it again tells
      // a lost one from a quiet one.
      if (!starved || RenderData() == AUDCLNT_E_DEVICE_INVALIDATED) lost();
    }
  }
  if (task) m_avRevertMmThreadCharacteristics(task);
  return 0;
}

HRESULT CQmvAudioRenderer::RenderData() {
  // A free lock is taken without reading the time a timed wait would start with.
  DeviceGuard device(m_deviceLock, std::try_to_lock);
  while (!device.owns_lock() && !device.try_lock_for(std::chrono::milliseconds(2)))
    if (m_pauseWanted && !m_renderPaused) return S_FALSE;
  // A device that took all it had room for at once (one that plays as fast
  // as it is fed) is filled again from the same wake-up while packets wait.
  bool again = false;
  HRESULT hr;
  do {
    hr = FillDeviceBuffer(&again);
  } while (SUCCEEDED(hr) && again);
  return hr;
}

HRESULT CQmvAudioRenderer::FillDeviceBuffer(bool* again) {
  *again = false;
  const WAVEFORMATEX* out = OutputFormat();
  if (!m_client || !m_renderClient || !out) return S_OK;
  if (m_outputBusy) return E_FAIL;
  UINT32 padding = 0;
  HRESULT hr;
  const bool pcmOutput = !m_bitstream;
  if ((m_currentMode == 0 && pcmOutput) || !m_eventMode) {
    if (FAILED(hr = m_client->GetCurrentPadding(&padding))) return hr;
  }
  UINT32 frames = m_bufferFrames > padding ? m_bufferFrames - padding : 0;
  // Only the holder of the device lock takes from the queue: what is queued
  // now is there to the end of this fill.
  const uint64_t available = QueuedBytes();
  const bool flushing = m_flushingNow;
  const bool running = m_streamState == 2;
  // In shared mode the engine plays silence by itself when the client's data
  // runs out, so the buffer is not topped up with zeros there: that silence
  // would delay the next packet, and a device that consumes at once would
  // keep the thread writing it while it waits for the source. Nor is more of
  // the buffer asked for than is queued: a span that wraps round the end of
  // the engine's ring is handed out as a copy.
  const bool sharedPcm = m_currentMode == 0 && pcmOutput;
  if (sharedPcm && available > 0 && running && !flushing)
    frames = static_cast<UINT32>(std::min<uint64_t>(frames, (available + out->nBlockAlign - 1) / out->nBlockAlign));
  const size_t bytes = static_cast<size_t>(frames) * out->nBlockAlign;
  BYTE* buffer = nullptr;
  if (FAILED(hr = m_renderClient->GetBuffer(frames, &buffer))) return hr;
  // Cleared before a full device is answered too: what stays queued behind a
  // full buffer is written when the device asks, so the render thread waits
  // for the device, not for packets.
  m_renderStarved = false;
  if (frames == 0) return m_renderClient->ReleaseBuffer(0, 0);
  UINT32 released = frames;
  DWORD flags = 0;
  if (available > 0 && running && !flushing) {
    size_t copied = 0;
    std::unique_lock queue(m_queueLock);
    while (copied < bytes) {
      if (m_currentPacket && m_consumed >= m_currentPacket->data.size()) {
        // Played: kept for the streaming thread to fill again.
        if (m_sparePackets.size() < kSparePackets) m_sparePackets.push_back(std::move(m_currentPacket));
        m_currentPacket.reset();
      }
      if (!m_currentPacket) {
        if (m_queue.empty()) break;
        m_currentPacket = std::move(m_queue.front());
        m_queue.pop_front();
        m_consumed = 0;
        AudioPacket& p = *m_currentPacket;
        if (p.start != kNoTime) {
          const REFERENCE_TIME difference = p.start - m_renderExpected;
          if (difference > 200 || difference < -200) m_clock->AddCorrection(difference);
          m_renderExpected = p.start + OutputDuration(p.data.size());
          m_writtenTime = p.start;
        }
      }
      const size_t n = std::min(bytes - copied, m_currentPacket->data.size() - m_consumed);
      if (n > 0) std::memcpy(buffer + copied, m_currentPacket->data.data() + m_consumed, n);
      m_consumed += n;
      copied += n;
      m_queuedTotal -= n;
      m_writtenTime += OutputDuration(n);
    }
    const bool drained = m_queuedTotal == 0;
    if (drained && sharedPcm) {
      // Nothing is left for the render thread: it waits for packets. Marked
      // under the queue mutex, so a push after it sees the mark.
      m_wakeSent = false;
      m_renderStarved = true;
    }
    queue.unlock();
    *again = sharedPcm && copied == bytes && !drained;
    // Told only to a waiting drain, which looks at the queue after it said so.
    if (drained && m_drainWaiting) SetEvent(m_queueDrained);
    size_t filled = bytes;
    if (sharedPcm && copied < bytes) {
      released = static_cast<UINT32>((copied + out->nBlockAlign - 1) / out->nBlockAlign);
      filled = static_cast<size_t>(released) * out->nBlockAlign;
    }
    if (copied < filled) std::memset(buffer + copied, 0, filled - copied);
    flags = copied ? 0 : AUDCLNT_BUFFERFLAGS_SILENT;
    if (m_volume <= -10000)
      flags = AUDCLNT_BUFFERFLAGS_SILENT;
    else if (pcmOutput && (m_volume < 0 || m_balance != 0))
      ApplyVolumeAndBalance(buffer, filled);
  } else {
    flags = AUDCLNT_BUFFERFLAGS_SILENT;
    if (m_pauseKeepActiveNow && pcmOutput && !m_releaseDeviceIdleNow && m_streamState == 1 && m_volume > -10000) {
      FillNoise(buffer, frames);
      flags = 0;
    } else if (sharedPcm) {
      // Nothing to play: nothing is written, and the thread waits for a
      // packet as well as for the device.
      released = 0;
      m_wakeSent = false;
      m_renderStarved = true;
      // A batch queued while this fill looked saw no starved thread to wake.
      if (running && !flushing && QueuedBytes() >= m_wakeBatch) SetEvent(m_packetQueued);
    }
    if (m_clientStarted && available == 0 && running && !flushing) {
      // The next packet plays after what the device still holds.
      const UINT32 ahead = released ? frames : padding;
      const REFERENCE_TIME o =
          static_cast<REFERENCE_TIME>(ahead) * kRendererUnits / out->nSamplesPerSec + m_clock->GetPrivateTime() - m_streamStart;
      m_renderExpected = std::max(m_renderExpected.load(), o);
      m_receivedEnd = std::max(m_receivedEnd.load(), o);
    }
  }
  return m_renderClient->ReleaseBuffer(released, released ? flags : 0);
}

void CQmvAudioRenderer::FillNoise(BYTE* data, UINT32 frames) {
  const WAVEFORMATEX* out = OutputFormat();
  const size_t samples = static_cast<size_t>(frames) * out->nChannels;
  const bool isFloat = m_out.code == SAMPLE_FMT_FLT;
  for (size_t i = 0; i < samples; ++i) {
    m_noise = m_noise * 1664525u + 1013904223u;
    const int32_t x = static_cast<int32_t>(m_noise);
    switch (out->wBitsPerSample) {
      case 32:
        if (isFloat) {
          const float v = static_cast<float>(x * (1.0 / 2147483648.0) * 1e-4);
          std::memcpy(data + 4 * i, &v, 4);
        } else {
          const int32_t v = x < 0 ? 1 : -1;
          std::memcpy(data + 4 * i, &v, 4);
        }
        break;
      case 64: {
        const double v = x * (1.0 / 2147483648.0) * 1e-4;
        std::memcpy(data + 8 * i, &v, 8);
        break;
      }
      case 8:
        data[i] = x < 0 ? 129 : 127;
        break;
      case 16: {
        const int16_t v = x < 0 ? 1 : -1;
        std::memcpy(data + 2 * i, &v, 2);
        break;
      }
      case 24:
        if (x < 0) {
          data[3 * i] = 1, data[3 * i + 1] = 0, data[3 * i + 2] = 0;
        } else {
          data[3 * i] = 0xFF, data[3 * i + 1] = 0xFF, data[3 * i + 2] = 0xFF;
        }
        break;
      default:
        std::memset(data, 0, samples * (out->wBitsPerSample / 8));
        return;
    }
  }
}

HRESULT CQmvAudioRenderer::StartAudioClient() {
  if (!m_client) return E_FAIL;
  if (m_clientStarted) return S_OK;
  RenderData();
  CAutoLock start(&m_startLock);
  DeviceGuard device(m_deviceLock);
  if (!m_client) return E_FAIL;
  const HRESULT hr = m_client->Start();
  if (SUCCEEDED(hr)) m_clientStarted = true;
  return hr;
}

HRESULT CQmvAudioRenderer::ReinitializeDevice(bool full) {
  m_outputBusy = true;
  PauseRenderThread();
  // The format lock before the device lock, as the media-type checks take them.
  CAutoLock format(&m_formatLock);
  DeviceGuard device(m_deviceLock);
  if (m_client && m_clientStarted) m_client->Stop();
  m_clientStarted = false;
  m_keepTiming = false;
  if (full) {
    m_clock->Detach();
    m_renderClient.Release();
    m_audioClock.Release();
    m_client.Release();
    m_device.Release();
    ClearCapabilities();
    m_probe32Done = false;
    m_int32Accepted = false;
  }
  m_outputFormat.clear();
  HRESULT hr = S_OK;
  std::vector<BYTE> kept = m_inputFormat;
  const WAVEFORMATEX* input = kept.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(kept.data());
  if (full) {
    if (!m_device) hr = OpenDevice(false);
    if (SUCCEEDED(hr) && m_device && !m_client) hr = CreateAudioClient();
    if (SUCCEEDED(hr) && m_client) hr = ConfigureOutput(input);
  } else {
    hr = ConfigureOutput(input);
  }
  m_reinitRequested = false;
  m_deviceLost = false;
  return hr;
}

// ------------------------------------------------------------ idle release

void CQmvAudioRenderer::ScheduleIdleRelease() {
  if (!m_releaseDeviceIdleNow || m_pauseKeepActiveNow) return;
  HANDLE previous = nullptr;
  {
    CAutoLock lock(&m_idleLock);
    const ULONGLONG now = GetTickCount64();
    if (m_idleTimer && now - m_idleScheduled < 200) return;
    previous = m_idleTimer;
    m_idleTimer = nullptr;
    m_idleScheduled = now;
  }
  if (previous) DeleteTimerQueueTimer(nullptr, previous, INVALID_HANDLE_VALUE);
  CAutoLock lock(&m_idleLock);
  CreateTimerQueueTimer(&m_idleTimer, nullptr, IdleReleaseTimer, this, m_idleDelayMs, 0, WT_EXECUTEINTIMERTHREAD);
}

void CQmvAudioRenderer::CancelIdleRelease() {
  HANDLE timer;
  {
    CAutoLock lock(&m_idleLock);
    timer = m_idleTimer;
    m_idleTimer = nullptr;
  }
  // Waited for without the device lock: a running callback takes it.
  if (timer) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

VOID CALLBACK CQmvAudioRenderer::IdleReleaseTimer(PVOID self, BOOLEAN) {
  static_cast<CQmvAudioRenderer*>(self)->IdleReleaseCallback();
}

void CQmvAudioRenderer::IdleReleaseCallback() {
  // The settings lock is not taken here: the render thread, which this pauses,
  // may wait for the device lock that the settings' users take after it.
  if (m_streamState != 2) {
    m_keepTiming = true;
    m_outputBusy = true;
    PauseRenderThread();
    DeviceGuard device(m_deviceLock);
    m_clientStarted = false;
    m_clock->Detach();
    if (m_currentMode == 1 || m_bitstream) {
      m_renderClient.Release();
      m_audioClock.Release();
      m_client.Release();
    } else {
      m_outputBusy = false;
      if (m_client) m_client->Stop();
    }
  }
  HANDLE timer;
  {
    CAutoLock lock(&m_idleLock);
    timer = m_idleTimer;
    m_idleTimer = nullptr;
  }
  if (timer) DeleteTimerQueueTimer(nullptr, timer, nullptr);
}

void CQmvAudioRenderer::AttachClock(REFERENCE_TIME base) {
  if (m_audioClock) m_clock->Attach(m_audioClock, base);
}
