/*
 * Turns media samples into audio in the device's format and keeps it in step with the clock. Push
 * fits a sample to the stream's time line, runs it through the processing stages and hands it to
 * the device, creating the device when there is none. If the device fails it is dropped, the rest
 * of the sample is paced by the graph clock, and the next Push tries again. State, device and time
 * line are guarded by one lock, which Push and Finish release before they wait for room. Waits end
 * early when the flush event is set, and Flush resets it.
 */
#include "filters/audio/placid/RendererCore.h"

#include <algorithm>
#include <cstring>

#include "filters/audio/placid/MyClock.h"
#include "filters/audio/placid/PlacidCommon.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/timeapi.h"

namespace PlacidAudioRenderer {
namespace {

// `time` of stream time as frames at `rate`, at a segment rate.
int64_t FramesOf(REFERENCE_TIME time, uint32_t rate, double segmentRate) {
  // Normal speed takes the conversion without floating point. Otherwise the rate scales the count:
  // one second at 48000 Hz and segment rate 2 gives 96000 frames.
  if (segmentRate == 1.0) return TimeToFrames(time, rate);
  return static_cast<int64_t>(static_cast<double>(time) * rate * segmentRate / kOneSecond);
}

REFERENCE_TIME SegmentTime(int64_t frames, uint32_t rate, double segmentRate) {
  // The reverse of FramesOf: 96000 frames at 48000 Hz last two seconds, which at segment rate 2 is
  // one second of stream time.
  const REFERENCE_TIME time = FramesToTime(frames, rate);
  return segmentRate == 1.0 ? time : static_cast<REFERENCE_TIME>(static_cast<double>(time) / segmentRate);
}

// The timer at 1 ms for a scope.
class FineTimer {
 public:
  // A begun period must be ended with the same value. Copying is ruled out below because a copy
  // would end it twice.
  FineTimer() { timeBeginPeriod(1); }
  ~FineTimer() { timeEndPeriod(1); }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};

}  // namespace

// ------------------------------------------------------------ time stamps

SampleChunk TimestampTracker::ProcessSample(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props, bool correction) {
  // Wraps the sample in a chunk and fits its head to the end of what came before. Works on the
  // input format, ahead of any stage.
  const WAVEFORMATEX& f = *format;
  const SampleFormat sampleFormat = SampleFormatOf(f);
  const uint32_t bytesPerSample =
      sampleFormat == SampleFormat::Unknown ? f.wBitsPerSample / 8u : BytesPerSample(sampleFormat);
  const uint32_t sampleRate = f.nSamplesPerSec;
  SampleChunk chunk(sample, sampleFormat, bytesPerSample, f.nChannels, sampleRate,
                    props.lActual > 0 ? static_cast<uint64_t>(props.lActual) : 0);
  const DWORD flags = props.dwSampleFlags;
  const bool timeValid = (flags & AM_SAMPLE_TIMEVALID) != 0;
  REFERENCE_TIME start = props.tStart;
  if (bitstream) {
    // Compressed data can't be cut or padded. Until a first chunk has been kept, samples that
    // aren't splice points are dropped, so the device starts on a point where decoding can begin.
    if (firstSample && !(flags & AM_SAMPLE_SPLICEPOINT)) chunk = SampleChunk();
  } else if (!correction && (lastSampleEnd == 0 || (flags & AM_SAMPLE_TIMEDISCONTINUITY))) {
    // Reached for PCM at the start of the stream or at a marked discontinuity, and not in
    // correction mode, where timing is handled by ApplyClockCorrection. Elsewhere a mismatch in
    // time just goes into the divergence.
    if ((flags & AM_SAMPLE_STOPVALID) && props.tStop <= lastSampleEnd) {
      chunk = SampleChunk();  // wholly in the past
    } else if (timeValid && start < lastSampleEnd) {
      // Overlap is cut. If the last sample ended at 1.00 s and this one starts at 0.98 s, 960
      // frames go at 48000 Hz and the start moves to 1.00 s. The cut can't exceed the chunk.
      const int64_t cut =
          std::min<int64_t>(FramesOf(lastSampleEnd - start, sampleRate, rate), static_cast<int64_t>(chunk.Frames()));
      chunk.CutHead(static_cast<uint64_t>(cut));
      start += SegmentTime(cut, sampleRate, rate);
    } else if (timeValid && start > lastSampleEnd && start - lastSampleEnd < 10 * kOneSecond) {
      // A gap shorter than ten seconds is filled with silence, and the start moves back to where
      // the silence begins. A longer gap is left alone and shows up as divergence.
      const int64_t pad = FramesOf(start - lastSampleEnd, sampleRate, rate);
      chunk.PadHead(static_cast<uint64_t>(pad));
      start -= SegmentTime(pad, sampleRate, rate);
    }
  }
  if (!chunk.IsEmpty()) {
    // Must be taken before lastSampleEnd moves on. After a cut or a pad it is close to zero.
    if (timeValid) divergence = start - lastSampleEnd;
    frames += static_cast<int64_t>(chunk.Frames());
    // Worked out from the total frame count, not by adding up chunk lengths, so that rounding
    // errors don't pile up.
    lastSampleEnd = timeOffset + SegmentTime(frames, sampleRate, rate);
    firstSample = false;
  }
  return chunk;
}

void TimestampTracker::NewSegment(double segmentRate) {
  // The format and the first-sample flag stay, as a new segment does not by itself mean a new
  // device.
  timeOffset = 0;
  frames = 0;
  lastSampleEnd = 0;
  divergence = 0;
  rate = segmentRate;
}

// ------------------------------------------------------------ the core

RendererCore::RendererCore(ISettings* settings, MyClock* clock, HRESULT& result)
    : m_manager(result), m_clock(clock), m_volumeStage(&m_volume), m_balanceStage(&m_balance) {
  // The device manager has already written its result during member initialization. The caller has
  // to look at the result before using the object.
  if (FAILED(result)) return;
  m_flushEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_flushEvent) {
    result = E_OUTOFMEMORY;
    return;
  }
  if (!settings) {
    result = E_UNEXPECTED;
    return;
  }
  m_settings = settings;
}

RendererCore::~RendererCore() {
  {
    CAutoLock lock(&m_lock);
    // Done while the clock still exists, since a running device has to be detached from it.
    if (m_state != 0) ClearDevice();
  }
  m_settings.Release();
  if (m_flushEvent) CloseHandle(m_flushEvent);
  m_graphClock.Release();
  m_device.reset();
}

void RendererCore::SetClock(IReferenceClock* clock, bool dvd) {
  CAutoLock lock(&m_lock);
  m_graphClock = clock;
  m_dvd = dvd;
  bool external = false;
  if (clock) {
    CComPtr<IUnknown> given, own;
    // Two COM pointers belong to the same object only if their IUnknown pointers are equal, so
    // both are asked for it. Without a clock, the clock does not count as external.
    clock->QueryInterface(IID_PPV_ARGS(&given));
    static_cast<IReferenceClock*>(m_clock)->QueryInterface(IID_PPV_ARGS(&own));
    external = given != own;
  }
  // The device was set up and timed for the other kind of clock. The next Push creates a new one.
  if (external != m_externalClock) ClearDevice();
  m_externalClock = external;
  m_guidedActive = false;
}

bool RendererCore::CheckFormat(const SharedWaveFormat& format, bool live) {
  CAutoLock lock(&m_lock);
  const WAVEFORMATEX& f = *format;
  // The block size must match the channels exactly: 2 channels of 16 bits make 32 bits, so
  // nBlockAlign must be 4.
  if (f.nChannels < 1 || f.nChannels > 18 || f.nSamplesPerSec == 0 || f.wBitsPerSample == 0 ||
      static_cast<uint32_t>(f.nChannels) * f.wBitsPerSample != static_cast<uint32_t>(f.nBlockAlign) * 8)
    return false;
  if (SampleFormatOf(f) != SampleFormat::Unknown) return true;
  // A format that isn't PCM or float is passed on as a bitstream. That needs a source that isn't
  // live, a device that takes the format, and no external clock, because such data can't be
  // stretched or trimmed to follow one.
  if (live) return false;
  if (!m_settings) throw HResultException{E_POINTER};
  return SUCCEEDED(m_manager.CheckBitstreamFormat(format, m_settings)) && !m_externalClock;
}

void RendererCore::SetFormat(const SharedWaveFormat& format, bool live) {
  CAutoLock lock(&m_lock);
  m_inputFormat = format;
  m_live = live;
  if (m_tracker.format) {
    // Frames counted so far are turned into time at the old rate before the new format comes in.
    // After 48000 frames at 48000 Hz the offset grows by one second, and counting starts again at
    // zero in the new rate.
    m_tracker.timeOffset += SegmentTime(m_tracker.frames, m_tracker.format->nSamplesPerSec, m_tracker.rate);
    m_tracker.frames = 0;
  }
  m_tracker.format = format;
  m_tracker.bitstream = SampleFormatOf(*format) == SampleFormat::Unknown;
  ClearDevice();
  m_bitstreaming = m_tracker.bitstream;
}

bool RendererCore::Push(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props, HANDLE filled) {
  SampleChunk chunk;
  {
    CAutoLock lock(&m_lock);
    if (!m_settings) throw HResultException{E_POINTER};
    if (!m_tracker.format) return true;
    // Has to come before the test for a device: it may drop the present one, and the sample then
    // gets a new one right away.
    CheckDeviceSettings();
    if (!m_device) CreateDevice();
    chunk = m_tracker.ProcessSample(sample, props, CorrectionMode());
    // StartDevice leaves a number of frames to drop when it starts late. With 1000 to drop and
    // chunks of 480, two chunks go whole and the third loses 40.
    if (m_framesToDrop && !chunk.IsEmpty()) {
      if (static_cast<uint64_t>(m_framesToDrop) < chunk.Frames()) {
        chunk.CutHead(static_cast<uint64_t>(m_framesToDrop));
        m_droppedForLateStarts += m_framesToDrop;
        m_framesToDrop = 0;
      } else {
        m_framesToDrop -= static_cast<int64_t>(chunk.Frames());
        m_droppedForLateStarts += static_cast<int64_t>(chunk.Frames());
        chunk = SampleChunk();
      }
    }
    // The graph time follows the stream's time stamps.
    if (!m_live && m_device && m_state == 2) {
      // The amount already applied is subtracted, so a lasting divergence is corrected once. A
      // divergence of 5000 adds 5000 to the clock, and the next sample with the same value adds
      // nothing. Differences up to 100 units, or 10 microseconds, are ignored.
      const REFERENCE_TIME difference = m_tracker.divergence - m_appliedDivergence;
      if (difference > 100 || difference < -100) {
        CAutoLock clockLock(m_clock->ClockLock());
        m_clock->AddCorrection(difference);
        m_appliedDivergence += difference;
      }
    }
    if (m_device && !m_bitstreaming) {
      // The order matters: the matrix brings the chunk to the device's channels and the rate stage
      // to its sample rate, and the stages after them are set up for those.
      for (DspBase* stage : std::initializer_list<DspBase*>{&m_matrix, &m_rate, &m_tempo, &m_crossfeed, &m_volumeStage,
                                                            &m_balanceStage, &m_limiter, &m_dither})
        stage->Process(chunk);
      if (!chunk.IsEmpty()) ToDeviceFormat(chunk);
      if (m_state == 2) {
        if (CorrectionMode()) {
          try {
            ApplyClockCorrection(chunk);
          } catch (const HResultException&) {
            // The chunk isn't lost with the device: PushToDevice paces it by the graph clock
            // instead.
            ClearDevice();
          }
        } else if (const REFERENCE_TIME guided = m_guidedCorrection.exchange(0)) {
          // The exchange has taken the pending amount and zeroed it in one step, so it is applied
          // once even if another thread sets a new one meanwhile.
          if (m_rate.Mode() != 2) m_rate.SwitchToVariable();
          m_rate.AdjustPending(-guided);
          m_guidedActive = true;
        }
      }
    }
  }
  return PushToDevice(chunk, filled);
}

bool RendererCore::Finish(bool blockUntilEnd, HANDLE filled) {
  SampleChunk chunk;
  bool hadDevice = false;
  {
    CAutoLock lock(&m_lock);
    // Noted before the push, which may lose the device.
    hadDevice = m_device != nullptr;
    if (m_device && !m_bitstreaming) {
      // One chunk goes through the stages in their usual order, so what an early stage gives up
      // still passes through the later ones.
      for (DspBase* stage : std::initializer_list<DspBase*>{&m_matrix, &m_rate, &m_tempo, &m_crossfeed, &m_volumeStage,
                                                            &m_balanceStage, &m_limiter, &m_dither})
        stage->Finish(chunk);
      if (!chunk.IsEmpty()) ToDeviceFormat(chunk);
    }
  }
  if (!PushToDevice(chunk, filled)) return false;
  if (hadDevice && blockUntilEnd) return WaitForEnd(filled);
  return true;
}

// Asks the device again and again how much is left and sleeps that long on the flush event,
// without holding the lock. A device that fails counts as finished.
bool RendererCore::WaitForEnd(HANDLE filled) {
  FineTimer fine;
  for (;;) {
    REFERENCE_TIME remaining = 0;
    {
      CAutoLock lock(&m_lock);
      if (m_device) {
        try {
          remaining = m_device->Finish(filled);
        } catch (const HResultException&) {
          ClearDevice();
          remaining = 0;
        }
      }
    }
    if (remaining < 1) return true;
    // Converts 100 ns units to milliseconds: 250000 gives 25 ms. Less than a millisecond is
    // rounded up to one, so the loop doesn't spin.
    const DWORD ms = static_cast<DWORD>(std::max<REFERENCE_TIME>(1, remaining / 10000));
    if (WaitForSingleObject(m_flushEvent, ms) == WAIT_OBJECT_0) return false;
  }
}

// Loops until the chunk is used up, as the device may take just a part. The first try doesn't
// wait, and later ones wait without this method's lock. False means the flush event ended the
// wait.
bool RendererCore::PushToDevice(SampleChunk& chunk, HANDLE filled) {
  DWORD wait = 0;
  for (bool first = true; !chunk.IsEmpty(); first = false) {
    if (!first && WaitForSingleObject(m_flushEvent, wait) == WAIT_OBJECT_0) return false;
    CAutoLock lock(&m_lock);
    if (m_device) {
      try {
        m_device->Push(chunk, filled);
        // A quarter of the buffer, 50 ms for one of 200 ms, so that there is room again before it
        // runs dry.
        wait = std::max<DWORD>(1, m_device->Backend()->bufferDuration / 4);
      } catch (const HResultException&) {
        ClearDevice();
        // The rest of the chunk takes the path without a device at once.
        wait = 0;
      }
      continue;
    }
    // Without a device the stream is paced by the graph clock and dropped.
    if (filled) SetEvent(filled);
    REFERENCE_TIME now = 0;
    if (m_state == 2 && m_graphClock && SUCCEEDED(m_graphClock->GetTime(&now))) {
      // The graph time at which this chunk ends. With a start time of 10 s and an end at 2 s it is
      // 12 s, and the chunk is let go from 11.95 s on. While paused or without a clock the loop
      // keeps polling until a flush.
      const REFERENCE_TIME due = m_tracker.divergence + m_tracker.lastSampleEnd + m_startTime;
      if (due < now + 500000) {
        chunk = SampleChunk();
        return true;
      }
    }
    wait = 1;
  }
  return true;
}

// Empties the device and uses it again instead of making a new one. If running, it is started anew
// from the present end of the stream.
void RendererCore::Flush() {
  CAutoLock lock(&m_lock);
  if (m_device) {
    try {
      if (m_state == 2) {
        DetachDeviceClock();
        m_device->Stop();
      }
      m_device->Reset();
      m_framesToDrop = 0;
      m_tracker.firstSample = true;
      InitializeProcessors();
      if (m_state == 2) {
        // Set before the silence is pushed, because PushLeadSilence moves this origin back by what
        // it adds.
        m_deviceOrigin = m_tracker.lastSampleEnd;
        PushLeadSilence();
        StartDevice();
      }
    } catch (const HResultException&) {
      ClearDevice();
    }
  }
  // Done even without a device, and last: while the event is set, the silence pushed above gives
  // up instead of waiting for room.
  ResetEvent(m_flushEvent);
}

void RendererCore::CreateDevice() {
  // The serials are read before the device is made, so a change that comes during creation is
  // noticed at the next check.
  m_settingsSerial = m_settings->GetSerial();
  m_defaultDeviceSerial = m_manager.GetDefaultDeviceSerial();
  // The old device goes first, since an endpoint held in exclusive mode can't be opened a second
  // time.
  m_device.reset();
  m_device = m_manager.CreateDevice(m_inputFormat, CorrectionMode(), m_settings);
  if (!m_device) return;
  m_tracker.firstSample = true;
  InitializeProcessors();
  m_deviceOrigin = m_tracker.lastSampleEnd;
  // In pause the device is only filled. The pin's Run starts it later.
  if (m_state != 2) return;
  try {
    PushLeadSilence();
  } catch (const HResultException&) {
    ClearDevice();
    return;
  }
  StartDevice();
}

void RendererCore::ClearDevice() {
  CAutoLock lock(&m_lock);
  if (m_device) {
    if (m_state == 2) {
      DetachDeviceClock();
      try {
        m_device->Stop();
      } catch (const HResultException&) {
      }
    }
    m_device.reset();
  }
  // The debt belonged to the start of that device.
  m_framesToDrop = 0;
}

// Comparing two serials keeps this cheap enough to run for each sample. If one has changed, the
// settings are compared with the device in use, and it is dropped only if they no longer fit.
void RendererCore::CheckDeviceSettings() {
  CAutoLock lock(&m_lock);
  if (!m_device) return;
  const UINT32 serial = m_settings->GetSerial();
  const UINT32 defaultSerial = m_manager.GetDefaultDeviceSerial();
  if (serial == m_settingsSerial && defaultSerial == m_defaultDeviceSerial) return;
  LPWSTR id = nullptr;
  BOOL exclusive = FALSE;
  UINT32 bufferMs = 0;
  ThrowIfFailed(m_settings->GetOutputDevice(&id, &exclusive, &bufferMs));
  std::wstring endpoint = id ? id : L"";
  CoTaskMemFree(id);
  const AudioDeviceBackend& b = *m_device->Backend();
  bool recreate = false;
  // In shared mode the channel layout depends on the crossfeed and system mixer settings, so a
  // change there can call for a different output format.
  if (!b.exclusive) {
    const bool crossfeed = m_settings->GetCrossfeedEnabled() != FALSE;
    if (b.ignoredSystemChannelMixer && !m_settings->GetIgnoreSystemChannelMixer() && !crossfeed) recreate = true;
    const bool stereoMix = b.mixFormat->nChannels == 2 && ChannelMaskOf(*b.mixFormat) == 0x3;
    const bool stereoOut = b.waveFormat->nChannels == 2 && ChannelMaskOf(*b.waveFormat) == 0x3;
    if (crossfeed && stereoMix && !stereoOut) recreate = true;
  }
  if ((exclusive != FALSE) != b.exclusive || bufferMs != b.bufferDuration) recreate = true;
  m_settingsSerial = serial;
  // An empty name stands for the default device, so its actual id is looked up for the comparison.
  // With a named endpoint, a new default device alone changes nothing here.
  if (endpoint.empty()) {
    LPWSTR defaultId = nullptr;
    if (FAILED(m_manager.GetDefaultDeviceId(&defaultId))) return;
    endpoint = defaultId;
    CoTaskMemFree(defaultId);
  }
  m_defaultDeviceSerial = defaultSerial;
  if (!b.id || *b.id != endpoint) recreate = true;
  if (recreate) ClearDevice();
}

// Lines the device up with the clock before starting it. A positive lead means its sound would
// come too early and a negative one too late.
void RendererCore::StartDevice() {
  CAutoLock lock(&m_lock);
  if (!m_device) return;
  try {
    REFERENCE_TIME renewal = 0;
    if (!m_device->RenewInactive([this](AudioDeviceBackend& b) { return m_manager.RenewBackend(b); }, renewal)) {
      ClearDevice();
      return;
    }
    const AudioDeviceBackend& b = *m_device->Backend();
    const uint32_t rate = b.waveFormat->nSamplesPerSec;
    REFERENCE_TIME lead = GetDeviceLead();
    // From just over 1 ms to just under 200 ms the start is simply put off: 250000 units sleep for
    // 25 ms.
    if (lead >= 10001 && lead <= 1999999) {
      FineTimer fine;
      Sleep(static_cast<DWORD>(lead / 10000));
      lead = GetDeviceLead();
    } else {
      if (m_tracker.lastSampleEnd == 0 && !m_bitstreaming && !b.realtime) {
        // A fifth of the buffer ahead of the very first start.
        const uint64_t frames = static_cast<uint64_t>(b.bufferDuration) * rate / 5000;
        SampleChunk silence = Silence(frames);
        m_device->Push(silence, nullptr);
        m_deviceOrigin -= FramesToTime(static_cast<int64_t>(frames), rate);
        lead = GetDeviceLead();
      }
      if (!m_bitstreaming && lead < 0) {
        // A start that is 20 ms late leaves 960 frames at 48000 Hz for Push to drop, and the
        // origin moves forward by 20 ms because that part won't be heard.
        m_framesToDrop = TimeToFrames(-lead, rate);
        if (m_framesToDrop) m_deviceOrigin += FramesToTime(m_framesToDrop, rate);
      }
    }
    // A correction asked for before this start does not apply to the newly attached clock.
    m_guidedCorrection = 0;
    {
      CAutoLock clockLock(m_clock->ClockLock());
      // Attached before the device starts, at the graph time that matches device position zero.
      m_clock->AttachAudioClock(b.audioClock, m_startTime + m_deviceOrigin + renewal);
    }
    m_appliedDivergence = 0;
    m_device->Start();
  } catch (const HResultException&) {
    ClearDevice();
  }
}

REFERENCE_TIME RendererCore::GetDeviceLead() {
  // The lead is the stream time at the device's position less the stream time on the clock, with a
  // fixed allowance. For a shared device at position and origin zero with 10 ms latency, and a
  // clock at zero, it is 1 - 10 = -9 ms, so 9 ms late.
  const REFERENCE_TIME clockStreamTime = m_externalClock ? 0 : m_clock->GetPrivateTime() - m_startTime;
  REFERENCE_TIME lead = m_device->GetPosition() + m_deviceOrigin - clockStreamTime;
  const AudioDeviceBackend& b = *m_device->Backend();
  if (b.exclusive)
    lead -= 30000;
  else
    lead += 10000 - b.latency;
  return lead;
}

void RendererCore::PushLeadSilence() {
  if (m_bitstreaming || !m_device) return;
  REFERENCE_TIME lead = GetDeviceLead();
  if (lead <= 0) return;
  const AudioDeviceBackend& b = *m_device->Backend();
  const uint32_t rate = b.waveFormat->nSamplesPerSec;
  // Capped at one buffer length, which is given in milliseconds and needs the factor 10000.
  lead = std::min<REFERENCE_TIME>(lead, static_cast<REFERENCE_TIME>(b.bufferDuration) * 10000);
  const int64_t frames = TimeToFrames(lead, rate);
  SampleChunk silence = Silence(static_cast<uint64_t>(frames));
  PushToDevice(silence, nullptr);
  // Moves by the frames actually pushed, not by the lead, so rounding doesn't shift the stream.
  m_deviceOrigin -= FramesToTime(frames, rate);
}

void RendererCore::ApplyClockCorrection(SampleChunk& chunk) {
  const AudioDeviceBackend& b = *m_device->Backend();
  const uint32_t rate = b.waveFormat->nSamplesPerSec;
  const REFERENCE_TIME buffered = m_device->GetEnd() - m_device->GetPosition();
  const REFERENCE_TIME latency = b.latency;
  if (m_live) {
    // A live source is steered by the buffer level alone, towards one and a half latencies. At 10
    // ms latency and 48000 Hz, 25 ms buffered loses 480 frames and 5 ms buffered gains 480.
    // Between one and two latencies nothing is done.
    if (buffered > 2 * latency) {
      const int64_t cut =
          std::min<int64_t>(TimeToFrames(buffered - latency * 3 / 2, rate), static_cast<int64_t>(chunk.Frames()));
      chunk.CutHead(static_cast<uint64_t>(cut));
    } else if (buffered < latency) {
      chunk.PadHead(static_cast<uint64_t>(TimeToFrames(latency * 3 / 2 - buffered, rate)));
    }
    return;
  }
  REFERENCE_TIME audio = 0, graph = 0;
  // Until the audio clock has moved past its start there is nothing to compare.
  if (!m_clock->ReadAudioClock(&audio) || audio <= m_clock->StreamTimeAtStart()) return;
  if (!m_graphClock || FAILED(m_graphClock->GetTime(&graph))) return;
  audio -= m_device->GetSilence();
  // About 30 ms, or 1454 frames at 48000 Hz. Smaller differences go to the resampler alone, which
  // avoids an audible jump.
  const int64_t threshold = rate / 33;
  CAutoLock clockLock(m_clock->ClockLock());
  if (audio > graph) {
    // The device runs ahead: silence now, the rest through the resampler.
    REFERENCE_TIME ahead = audio - graph;
    // If 50 ms ahead at 48000 Hz, 2400 frames of silence go in and nothing is left over. If 20 ms
    // ahead, the 960 frames stay below the threshold and the resampler gets them. Either way the
    // clock is corrected by the same amount, so it isn't counted again next time.
    const int64_t frames = TimeToFrames(ahead, rate);
    if (frames > threshold) {
      chunk.PadHead(static_cast<uint64_t>(frames));
      const REFERENCE_TIME padded = FramesToTime(frames, rate);
      m_clock->AddCorrection(-padded);
      ahead -= padded;
    }
    if (m_rate.Mode() != 2) m_rate.SwitchToVariable();
    m_rate.AdjustPending(ahead);
    m_clock->AddCorrection(-ahead);
  } else if (buffered > 2 * latency) {
    // The device is behind and has enough buffered: cut now, the rest
    // through the resampler.
    REFERENCE_TIME behind = std::min(buffered - 2 * latency, graph - audio);
    // The amount is limited to what is buffered beyond two latencies, so catching up doesn't drain
    // the device. The signs are the reverse of the branch above.
    const int64_t frames = TimeToFrames(behind, rate);
    if (frames > threshold) {
      const int64_t cut = std::min<int64_t>(frames, static_cast<int64_t>(chunk.Frames()));
      chunk.CutHead(static_cast<uint64_t>(cut));
      const REFERENCE_TIME removed = FramesToTime(cut, rate);
      m_clock->AddCorrection(removed);
      behind -= removed;
    }
    if (m_rate.Mode() != 2) m_rate.SwitchToVariable();
    m_rate.AdjustPending(-behind);
    m_clock->AddCorrection(behind);
  }
}

void RendererCore::ToDeviceFormat(SampleChunk& chunk) {
  switch (m_device->Backend()->sampleFormat) {
    case SampleFormat::Pcm16:
      chunk.ToPcm16();
      break;
    case SampleFormat::Pcm24:
      chunk.ToPcm24();
      break;
    case SampleFormat::Pcm32:
      chunk.ToPcm32();
      break;
    case SampleFormat::Float:
      chunk.ToFloat();
      break;
    case SampleFormat::Double:
      chunk.ToDouble();
      break;
    case SampleFormat::Pcm24Padded:
      // Padded 24-bit samples lie in 32-bit containers, so the chunk is converted to 32 bits and
      // then just renamed. One that already has the format is left as it is.
      if (chunk.Format() != SampleFormat::Pcm24Padded) {
        chunk.ToPcm32();
        chunk.Relabel(SampleFormat::Pcm24Padded);
      }
      break;
    default:
      break;
  }
}

void RendererCore::InitializeProcessors() {
  CAutoLock lock(&m_lock);
  // A bitstream passes unprocessed, and without a device the output format isn't known.
  if (m_bitstreaming || !m_inputFormat || !m_device) return;
  const WAVEFORMATEX& in = *m_inputFormat;
  const AudioDeviceBackend& b = *m_device->Backend();
  const WAVEFORMATEX& out = *b.waveFormat;
  m_matrix.SetFormats(in.nChannels, ChannelMaskOf(in), out.nChannels, ChannelMaskOf(out));
  // Gets the output channel count, as the matrix stage has already changed the channels by then.
  m_rate.Initialize(in.nSamplesPerSec, out.nSamplesPerSec, out.nChannels, CorrectionMode());
  m_tempo.Initialize(out.nSamplesPerSec, out.nChannels, m_tempoRate);
  m_crossfeed.Initialize(m_settings, out.nSamplesPerSec, out.nChannels, ChannelMaskOf(out));
  m_limiter.Initialize(b.exclusive, out.nSamplesPerSec, out.nChannels);
  m_dither.Initialize(b.sampleFormat == SampleFormat::Pcm16);
}

std::vector<std::wstring> RendererCore::GetActiveProcessors() {
  CAutoLock lock(&m_lock);
  std::vector<std::wstring> names;
  // With a bitstream no stage runs, so the list is empty. Otherwise the names come in processing
  // order.
  if (!m_inputFormat || !m_device || m_bitstreaming) return names;
  for (const DspBase* stage : std::initializer_list<const DspBase*>{
           &m_matrix, &m_rate, &m_tempo, &m_crossfeed, &m_volumeStage, &m_balanceStage, &m_limiter, &m_dither})
    if (stage->Active()) names.push_back(stage->Name());
  return names;
}

void RendererCore::NewSegment(double rate) {
  CAutoLock lock(&m_lock);
  if (rate != m_tempoRate) {
    m_tempoRate = rate;
    if (m_device) {
      // A device that holds no data yet can keep going with newly set up stages. Otherwise it is
      // dropped, because its buffer holds sound at the old tempo.
      if (DeviceReceivedNothing())
        InitializeProcessors();
      else
        ClearDevice();
    }
  }
  const REFERENCE_TIME oldEnd = m_tracker.lastSampleEnd;
  m_tracker.NewSegment(rate);
  // Stream time starts again at zero, and this carries the jump over to the clock. If the old
  // segment ended at 5 s and the new one starts at 0, the divergence is 0, and with nothing
  // applied before, Push corrects the clock by -5 s.
  m_appliedDivergence += oldEnd;
  m_deviceOrigin = 0;
}

bool RendererCore::DeviceReceivedNothing() { return !m_device || m_device->GetEnd() == 0; }

void RendererCore::PauseDevice() {
  CAutoLock lock(&m_lock);
  if (m_device) {
    DetachDeviceClock();
    try {
      m_device->Stop();
    } catch (const HResultException&) {
      // Set before ClearDevice, which would otherwise detach the clock and stop the failed device
      // once more.
      m_state = 1;
      ClearDevice();
    }
  }
  m_state = 1;
}

void RendererCore::DetachDeviceClock() {
  CAutoLock clockLock(m_clock->ClockLock());
  m_clock->DetachAudioClock();
}

SampleChunk RendererCore::Silence(uint64_t frames) const {
  const AudioDeviceBackend& b = *m_device->Backend();
  // Made in the device's own format, so it can be pushed without passing the stages. Zero bytes
  // are silence in its PCM and float formats. There must be a device.
  SampleChunk silence(b.sampleFormat, b.waveFormat->nChannels, frames, b.waveFormat->nSamplesPerSec);
  if (silence.Size()) std::memset(silence.Data(), 0, static_cast<size_t>(silence.Size()));
  return silence;
}

}  // namespace PlacidAudioRenderer
