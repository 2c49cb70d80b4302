/*
 * Runs a render stream as a ring buffer between a client that writes frames and an endpoint's
 * StreamOutput that plays them. Initialize settles format, period and size with the endpoint,
 * claims it and opens the output; after that GetBuffer and ReleaseBuffer advance m_written, while
 * DrainStep copies queued frames out and advances m_read. DrainStep runs on the stream's own
 * thread, or, when the pacing is Immediate, inside the caller's Start or ReleaseBuffer. The
 * counters and the run state belong to m_lock; m_outputLock serialises plays against Pause, Drop
 * and Delay and comes first wherever both are held.
 */
#include "platform/audio/AudioClient.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/milestones.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform::audio {
namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// The performance counter in 100-ns units, as IAudioClock reports it.
UINT64 PerformanceTime100ns() {
  LARGE_INTEGER counter{}, frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // The product is formed in long double because it would outgrow 64 bits: a 1 GHz counter times
  // 10,000,000 passes the signed limit after about 922 seconds. A zero frequency is replaced by 1
  // to avoid dividing by zero.
  return static_cast<UINT64>(static_cast<long double>(counter.QuadPart) * kUnitsPerSecond /
                             (frequency.QuadPart ? frequency.QuadPart : 1));
}

// The performance counter in nanoseconds: the time line clocked streams keep
// their deadlines on (the monotonic clock, or the counter a test moves).
int64_t CounterNanoseconds() {
  LARGE_INTEGER counter{}, frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<int64_t>(static_cast<long double>(counter.QuadPart) * 1000000000 /
                              (frequency.QuadPart ? frequency.QuadPart : 1));
}

// Push-mode exclusive buffers may hold up to two seconds.
constexpr REFERENCE_TIME kMaxExclusiveDuration = 2 * kUnitsPerSecond;

// The shared engine takes float at its own rate in any layout and mixes it
// into the device's (ALSA's plugins do it on a card; a virtual endpoint
// records the stream as it is given).
bool MixableInShared(const FormatInfo& format, const FormatInfo& mix) {
  // Only the rate has to equal the mix's. The channel count may differ, so a mono float stream
  // passes against a stereo mix of the same rate.
  return format.type == SampleType::Float && format.bits == 32 && format.validBits == 32 && format.rate == mix.rate &&
         format.channels >= 1 && format.channels <= 32;
}

// Rounds to the nearest frame, so a duration derived from a frame count converts back to that
// count: 448 frames at 44100 Hz are about 101587 units, which give 447.999 and come back as 448,
// where truncation would lose a frame.
UINT32 FramesOf(REFERENCE_TIME duration, DWORD rate) {
  return static_cast<UINT32>((static_cast<long double>(duration) * rate + kUnitsPerSecond / 2) / kUnitsPerSecond);
}

// Session volume as the shared engine applies it.
void ApplyVolume(BYTE* data, UINT32 frames, const FormatInfo& format, float volume) {
  // Samples are counted across all channels, since one gain applies to each of them. The loops go
  // through memcpy because a BYTE buffer promises no alignment for wider types.
  const size_t samples = static_cast<size_t>(frames) * format.channels;
  if (format.type == SampleType::Float && format.bits == 32) {
    for (size_t i = 0; i < samples; ++i) {
      float v;
      std::memcpy(&v, data + i * 4, 4);
      v *= volume;
      std::memcpy(data + i * 4, &v, 4);
    }
  } else if (format.type == SampleType::Pcm && format.bits == 16) {
    for (size_t i = 0; i < samples; ++i) {
      int16_t v;
      std::memcpy(&v, data + i * 2, 2);
      // lround rounds halves away from zero, so -3 at volume 0.5 becomes -2 and positive and
      // negative samples are treated alike.
      v = static_cast<int16_t>(std::lround(v * volume));
      std::memcpy(data + i * 2, &v, 2);
    }
  } else if (format.type == SampleType::Pcm && format.bits == 32) {
    for (size_t i = 0; i < samples; ++i) {
      int32_t v;
      std::memcpy(&v, data + i * 4, 4);
      // Scaled in double: a float holds only 24 significant bits and would drop the low bits of a
      // 32-bit sample.
      v = static_cast<int32_t>(std::llround(static_cast<double>(v) * volume));
      std::memcpy(data + i * 4, &v, 4);
    }
  } else if (format.type == SampleType::Pcm && format.bits == 24) {
    for (size_t i = 0; i < samples; ++i) {
      BYTE* p = data + i * 3;
      // The three little-endian bytes go into the top of a 32-bit word, and the signed shift back
      // by 8 extends the sign. Bytes 00 00 80 become -8388608; at volume 0.5 that is -4194304,
      // stored as 00 00 C0.
      int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                       (static_cast<uint32_t>(p[2]) << 24)) >>
                  8;
      v = static_cast<int32_t>(std::lround(v * static_cast<double>(volume)));
      p[0] = static_cast<BYTE>(v);
      p[1] = static_cast<BYTE>(v >> 8);
      p[2] = static_cast<BYTE>(v >> 16);
    }
  }
}

// Forwards to the AudioClient, which holds all the buffer state, so several of these objects share
// one GetBuffer/ReleaseBuffer sequence. The reference taken here keeps the stream alive after the
// application has let go of its own IAudioClient.
class RenderClient final : public ComObject<IAudioRenderClient> {
 public:
  explicit RenderClient(AudioClient* client) : m_client(client) { m_client->AddRef(); }
  ~RenderClient() override { m_client->Release(); }
  STDMETHODIMP GetBuffer(UINT32 NumFramesRequested, BYTE** ppData) override {
    return m_client->GetBuffer(NumFramesRequested, ppData);
  }
  STDMETHODIMP ReleaseBuffer(UINT32 NumFramesWritten, DWORD dwFlags) override {
    return m_client->ReleaseBuffer(NumFramesWritten, dwFlags);
  }

 private:
  AudioClient* m_client;
};

// Holds a reference on the stream for its whole life, as RenderClient does, and keeps no state of
// its own.
class AudioClock final : public ComObject<IAudioClock> {
 public:
  explicit AudioClock(AudioClient* client) : m_client(client) { m_client->AddRef(); }
  ~AudioClock() override { m_client->Release(); }
  STDMETHODIMP GetFrequency(UINT64* pu64Frequency) override { return m_client->GetFrequency(pu64Frequency); }
  STDMETHODIMP GetPosition(UINT64* pu64Position, UINT64* pu64QPCPosition) override {
    return m_client->GetPosition(pu64Position, pu64QPCPosition);
  }
  STDMETHODIMP GetCharacteristics(DWORD* pdwCharacteristics) override {
    // The frequency can be called fixed because GetFrequency derives it from m_format, which
    // Initialize sets once.
    if (!pdwCharacteristics) return E_POINTER;
    *pdwCharacteristics = AUDIOCLOCK_CHARACTERISTIC_FIXED_FREQ;
    return S_OK;
  }

 private:
  AudioClient* m_client;
};

}  // namespace

AudioClient::AudioClient(std::shared_ptr<Endpoint> endpoint) : m_endpoint(std::move(endpoint)) {}

// The order matters: the flags change under m_lock so the thread cannot miss them between its
// check and its wait, then both kinds of wait are woken, because the thread may be in m_wake or in
// m_sleeper. The join has to precede the reset of m_output, which the thread uses without m_lock,
// and the endpoint is given back only after its output is closed.
AudioClient::~AudioClient() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
    m_running = false;
  }
  m_wake.notify_all();
  m_sleeper.Interrupt();
  // There is no thread to join if Initialize never succeeded or if the output's pacing is
  // Immediate.
  if (m_thread.joinable()) m_thread.join();
  m_output.reset();
  if (m_acquired) m_endpoint->Release(m_exclusive);
}

// The caller holds m_lock. The order decides which error wins: an uninitialized client reports
// that even when its device is gone, and a dead endpoint takes precedence over the endpoint's own
// invalidation error.
HRESULT AudioClient::CheckUsableLocked() const {
  if (!m_initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (m_invalidated) return m_endpoint->InvalidationError();
  return S_OK;
}

// Works on locals and stores them in the members only after the endpoint has been acquired and the
// stream opened. A failed call therefore leaves the client uninitialized, with at most
// m_alignedFrames changed.
STDMETHODIMP AudioClient::Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags, REFERENCE_TIME hnsBufferDuration,
                                     REFERENCE_TIME hnsPeriodicity, const WAVEFORMATEX* pFormat, LPCGUID) {
  constexpr DWORD kKnownFlags = AUDCLNT_STREAMFLAGS_CROSSPROCESS | AUDCLNT_STREAMFLAGS_LOOPBACK |
                                AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST |
                                AUDCLNT_STREAMFLAGS_RATEADJUST | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
                                AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_SESSIONFLAGS_EXPIREWHENUNOWNED |
                                AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE | AUDCLNT_SESSIONFLAGS_DISPLAY_HIDEWHENEXPIRED;
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_initialized) return AUDCLNT_E_ALREADY_INITIALIZED;
  if (ShareMode != AUDCLNT_SHAREMODE_SHARED && ShareMode != AUDCLNT_SHAREMODE_EXCLUSIVE) return E_INVALIDARG;
  if (StreamFlags & ~kKnownFlags) return E_INVALIDARG;
  if (hnsBufferDuration < 0 || hnsPeriodicity < 0) return E_INVALIDARG;
  const bool exclusive = ShareMode == AUDCLNT_SHAREMODE_EXCLUSIVE;
  // Loopback capture, rate adjustment and capture streams are not provided.
  if (StreamFlags & (AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_RATEADJUST)) return E_NOTIMPL;
  if (m_endpoint->Flow() != eRender) return E_NOTIMPL;
  if (m_invalidated || !m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;

  FormatInfo format;
  if (!DescribeFormat(pFormat, &format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  // A plain WAVEFORMATEX carries no speaker mask, so one is derived from the channel count: six
  // channels get the 5.1 mask, while three have no default and stay at 0.
  if (format.mask == 0) format.mask = DefaultChannelMask(format.channels);
  const bool eventDriven = (StreamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  m_endpoint->DevicePeriods(&defaultPeriod, &minimumPeriod);

  REFERENCE_TIME period = 0, duration = 0;
  if (exclusive) {
    HRESULT accepted = m_endpoint->CheckExclusiveFormat(format);
    if (FAILED(accepted)) return accepted;
    // A periodicity of 0 selects the device's default period; an explicit one may not fall below
    // the device's minimum.
    period = hnsPeriodicity ? hnsPeriodicity : defaultPeriod;
    if (period < minimumPeriod) return AUDCLNT_E_INVALID_DEVICE_PERIOD;
    if (eventDriven) {
      // The raw arguments are compared, so 0 for both is accepted and gives a buffer of one
      // default period.
      if (hnsBufferDuration != hnsPeriodicity) return AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL;
      duration = period;
    } else {
      // A push-mode buffer never holds less than one period: a request of 50000 units with a
      // period of 100000 yields 100000.
      duration = std::max(hnsBufferDuration, period);
    }
    if (duration > kMaxExclusiveDuration) return AUDCLNT_E_BUFFER_SIZE_ERROR;
  } else {
    const FormatInfo mix = [&] {
      FormatInfo info;
      WAVEFORMATEXTENSIBLE block = m_endpoint->MixFormat();
      DescribeFormat(&block.Format, &info);
      return info;
    }();
    // Tested ahead of the conversion flag, so AUTOCONVERTPCM cannot let a bitstream into the
    // shared mix.
    if (IsBitstream(format.type)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // With the conversion flag the format is not compared with the mix at all and goes to
    // OpenStream as the caller gave it.
    if (!(StreamFlags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM) && !SameFormat(format, mix) &&
        !MixableInShared(format, mix)) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // Shared streams run at the endpoint's default period; the caller's periodicity has no effect
    // here.
    period = defaultPeriod;
    duration = std::max(hnsBufferDuration, defaultPeriod);
  }
  // At least one frame, because ring positions are taken modulo m_bufferFrames and zero would
  // divide by zero.
  UINT32 bufferFrames = std::max<UINT32>(1, FramesOf(duration, format.rate));
  UINT32 aligned = 0;
  HRESULT hr = m_endpoint->CheckInitialize(exclusive, bufferFrames, &aligned);
  // Nothing has been acquired yet, so this exit needs no cleanup. Only the suggested size is kept,
  // for GetBufferSize to report.
  if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
    m_alignedFrames = aligned;
    return hr;
  }
  if (FAILED(hr)) return hr;
  hr = m_endpoint->Acquire(exclusive);
  if (FAILED(hr)) return hr;

  StreamRequest request;
  request.format = format;
  request.exclusive = exclusive;
  request.bufferFrames = bufferFrames;
  request.periodFrames = std::max<UINT32>(1, FramesOf(period, format.rate));
  std::unique_ptr<StreamOutput> output;
  hr = m_endpoint->OpenStream(request, &output);
  if (FAILED(hr)) {
    // Undoes the Acquire above. m_acquired is still false, so the destructor will not release the
    // endpoint a second time.
    m_endpoint->Release(exclusive);
    return hr;
  }
  m_acquired = true;
  m_initialized = true;
  m_exclusive = exclusive;
  m_eventDriven = eventDriven;
  m_format = format;
  m_period = period;
  m_periodFrames = request.periodFrames;
  m_bufferFrames = bufferFrames;
  m_ring.assign(static_cast<size_t>(bufferFrames) * format.blockAlign, 0);
  m_output = std::move(output);
  // Started last because ThreadMain reads m_output and m_period before it takes m_lock. Immediate
  // outputs get no thread; Start and ReleaseBuffer drain them.
  if (m_output->GetPacing() != StreamOutput::Pacing::Immediate) m_thread = std::thread([this] { ThreadMain(); });
  return S_OK;
}

STDMETHODIMP AudioClient::GetBufferSize(UINT32* pNumBufferFrames) {
  if (!pNumBufferFrames) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_initialized) {
    // After a refusal for alignment the aligned size is what the caller asks for.
    if (m_alignedFrames) {
      *pNumBufferFrames = m_alignedFrames;
      return S_OK;
    }
    return AUDCLNT_E_NOT_INITIALIZED;
  }
  *pNumBufferFrames = m_bufferFrames;
  return S_OK;
}

// The latency is given as one period of the stream; the output's actual delay does not enter into
// it.
STDMETHODIMP AudioClient::GetStreamLatency(REFERENCE_TIME* phnsLatency) {
  if (!phnsLatency) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  HRESULT hr = CheckUsableLocked();
  if (FAILED(hr)) return hr;
  *phnsLatency = m_period;
  return S_OK;
}

// Frames being handed to the output still count as queued here, because DrainStep moves m_read
// only after Write returns.
STDMETHODIMP AudioClient::GetCurrentPadding(UINT32* pNumPaddingFrames) {
  if (!pNumPaddingFrames) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  HRESULT hr = CheckUsableLocked();
  if (FAILED(hr)) return hr;
  *pNumPaddingFrames = PaddingLocked();
  return S_OK;
}

STDMETHODIMP AudioClient::IsFormatSupported(AUDCLNT_SHAREMODE ShareMode, const WAVEFORMATEX* pFormat,
                                            WAVEFORMATEX** ppClosestMatch) {
  // Cleared before any check, so a caller never finds a stale pointer after a failure.
  if (ppClosestMatch) *ppClosestMatch = nullptr;
  if (!pFormat) return E_POINTER;
  if (ShareMode == AUDCLNT_SHAREMODE_SHARED && !ppClosestMatch) return E_POINTER;
  if (ShareMode != AUDCLNT_SHAREMODE_SHARED && ShareMode != AUDCLNT_SHAREMODE_EXCLUSIVE) return E_INVALIDARG;
  if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
  FormatInfo format;
  if (!DescribeFormat(pFormat, &format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  if (format.mask == 0) format.mask = DefaultChannelMask(format.channels);
  if (ShareMode == AUDCLNT_SHAREMODE_EXCLUSIVE) return m_endpoint->CheckExclusiveFormat(format);

  // Shared: the engine plays the mix format; PCM and float in another layout
  // are answered with the mix format as the closest match.
  WAVEFORMATEXTENSIBLE mixBlock = m_endpoint->MixFormat();
  FormatInfo mix;
  DescribeFormat(&mixBlock.Format, &mix);
  // A bitstream gets a plain refusal with no closest match, unlike PCM or float in another layout.
  if (IsBitstream(format.type)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  if (SameFormat(format, mix) || MixableInShared(format, mix)) return S_OK;
  *ppClosestMatch = CopyToTaskMemory(mixBlock);
  // S_FALSE passes SUCCEEDED, so a caller has to compare with S_OK to learn that its own format
  // was not taken. The returned block comes from CoTaskMemAlloc and is the caller's to free.
  return *ppClosestMatch ? S_FALSE : E_OUTOFMEMORY;
}

// Returns the endpoint's ReportedMixFormat, whereas Initialize and IsFormatSupported compare
// against MixFormat; they are separate endpoint calls. The caller frees the block with
// CoTaskMemFree.
STDMETHODIMP AudioClient::GetMixFormat(WAVEFORMATEX** ppDeviceFormat) {
  if (!ppDeviceFormat) return E_POINTER;
  *ppDeviceFormat = nullptr;
  if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
  *ppDeviceFormat = CopyToTaskMemory(m_endpoint->ReportedMixFormat());
  return *ppDeviceFormat ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP AudioClient::GetDevicePeriod(REFERENCE_TIME* phnsDefaultDevicePeriod,
                                          REFERENCE_TIME* phnsMinimumDevicePeriod) {
  if (!phnsDefaultDevicePeriod && !phnsMinimumDevicePeriod) return E_POINTER;
  if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  m_endpoint->DevicePeriods(&defaultPeriod, &minimumPeriod);
  if (phnsDefaultDevicePeriod) *phnsDefaultDevicePeriod = defaultPeriod;
  if (phnsMinimumDevicePeriod) *phnsMinimumDevicePeriod = minimumPeriod;
  return S_OK;
}

STDMETHODIMP AudioClient::Start() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    HRESULT hr = CheckUsableLocked();
    if (FAILED(hr)) return hr;
    if (m_running) return AUDCLNT_E_NOT_STOPPED;
    if (m_eventDriven && !m_event) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    m_running = true;
    // The first clocked period falls due one period after Start, not at once. The factor 100 turns
    // 100-ns units into nanoseconds: a period of 100000 at speed 2 is due 5,000,000 ns from now.
    m_deadline = CounterNanoseconds() + static_cast<int64_t>(m_period * 100 / m_output->ClockSpeed());
  }
  m_wake.notify_all();
  // No thread serves an Immediate output, so what was queued before Start is played here. m_lock
  // is already released, since DrainStep takes m_outputLock first and then m_lock itself.
  if (m_output->GetPacing() == StreamOutput::Pacing::Immediate) DrainStep(UINT32(-1), true);
  return S_OK;
}

// Queued frames and both counters stay as they are, so a later Start goes on where the stream
// stopped. Device loss is not checked, which lets a client stop a stream whose endpoint has gone.
STDMETHODIMP AudioClient::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (!m_running) return S_FALSE;
    m_running = false;
  }
  m_wake.notify_all();
  m_sleeper.Interrupt();
  // Waits for a Write in progress to finish before pausing. A DrainStep that gets the lock later
  // sees m_running false and returns without playing.
  std::lock_guard<std::mutex> output(m_outputLock);
  m_output->Pause();
  return S_OK;
}

STDMETHODIMP AudioClient::Reset() {
  // Held so that no DrainStep is between its Write and its update of m_read. If one added 480 to
  // m_read after the counters were zeroed, the padding would wrap to 4294966816 frames.
  std::lock_guard<std::mutex> output(m_outputLock);
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (m_running) return AUDCLNT_E_NOT_STOPPED;
  if (m_pending) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
  if (m_clean) return S_FALSE;
  // m_streamFrames is deliberately not part of this: it counts from Initialize, and the endpoint's
  // InvalidateAfter and RemoveAfter limits are measured against it.
  m_clean = true;
  m_written = 0;
  m_read = 0;
  m_readTime = 0;
  m_output->Drop();
  return S_OK;
}

STDMETHODIMP AudioClient::SetEventHandle(HANDLE eventHandle) {
  if (!eventHandle || eventHandle == INVALID_HANDLE_VALUE) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_initialized) return AUDCLNT_E_NOT_INITIALIZED;
  if (!m_eventDriven) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
  // The handle is stored, not duplicated, so it must stay valid for as long as the stream may
  // signal it.
  m_event = eventHandle;
  return S_OK;
}

STDMETHODIMP AudioClient::GetService(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    HRESULT hr = CheckUsableLocked();
    if (FAILED(hr)) return hr;
  }
  // Each request creates a new wrapper around this client. The session volume is built from the
  // endpoint instead, so it is not tied to this one stream.
  if (riid == __uuidof(IAudioRenderClient)) return HandOut(new RenderClient(this), riid, ppv);
  if (riid == __uuidof(IAudioClock)) return HandOut(new AudioClock(this), riid, ppv);
  if (riid == __uuidof(ISimpleAudioVolume)) return CreateSessionVolume(m_endpoint, riid, ppv);
  return E_NOINTERFACE;
}

// Opens a write that ReleaseBuffer has to close; a second call in between is out of order. The
// client fills the memory without m_lock, which works because the region lies beyond m_written,
// where DrainStep does not read.
HRESULT AudioClient::GetBuffer(UINT32 frames, BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  HRESULT hr = CheckUsableLocked();
  if (FAILED(hr)) return hr;
  if (m_pending) return AUDCLNT_E_OUT_OF_ORDER;
  // An exclusive event-driven client exchanges the whole buffer at a time, so a partial request is
  // refused; zero frames remain allowed.
  if (m_exclusive && m_eventDriven && frames != 0 && frames != m_bufferFrames) return AUDCLNT_E_BUFFER_SIZE_ERROR;
  // Only free space can be handed out: with 960 frames in the buffer and 480 queued, 480 are
  // granted and 481 are refused.
  if (frames > m_bufferFrames - PaddingLocked()) return AUDCLNT_E_BUFFER_TOO_LARGE;
  m_pending = true;
  m_pendingFrames = frames;
  // An empty request still leaves m_pending set, so it too needs a ReleaseBuffer before the next
  // GetBuffer.
  if (frames == 0) return S_OK;
  const UINT32 at = static_cast<UINT32>(m_written % m_bufferFrames);
  // The client needs one contiguous block, which the ring cannot give across its end. With 960
  // frames and position 720, a request for 480 reaches 1200 and goes to m_staging; one for 240
  // ends exactly at 960 and is written in place.
  m_pendingStaged = at + frames > m_bufferFrames;
  if (m_pendingStaged) {
    m_staging.resize(static_cast<size_t>(frames) * m_format.blockAlign);
    *data = m_staging.data();
  } else {
    *data = m_ring.data() + static_cast<size_t>(at) * m_format.blockAlign;
  }
  return S_OK;
}

HRESULT AudioClient::ReleaseBuffer(UINT32 frames, DWORD flags) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (flags & ~static_cast<DWORD>(AUDCLNT_BUFFERFLAGS_SILENT)) return E_INVALIDARG;
    if (!m_pending) return AUDCLNT_E_OUT_OF_ORDER;
    // Returns with the write still open, so the client can release again with a smaller count.
    if (frames > m_pendingFrames) return AUDCLNT_E_INVALID_SIZE;
    // Closed before the device check, so a lost device does not leave a write pending that would
    // make Reset refuse.
    m_pending = false;
    HRESULT usable = CheckUsableLocked();
    if (FAILED(usable)) return usable;
    if (frames == 0) return S_OK;
    // The same position GetBuffer computed: m_written changes only below and in Reset, and Reset
    // refuses while a write is pending.
    const UINT32 at = static_cast<UINT32>(m_written % m_bufferFrames);
    const size_t block = m_format.blockAlign;
    if (m_pendingStaged) {
      if (flags & AUDCLNT_BUFFERFLAGS_SILENT) FillSilence(m_staging.data(), frames, m_format);
      // Splits the staged block at the ring's end: 480 frames at position 720 of 960 put 240 at
      // the end and 240 at the start. If fewer are released and they fit, the second copy is
      // empty.
      const UINT32 first = std::min(frames, m_bufferFrames - at);
      std::memcpy(m_ring.data() + at * block, m_staging.data(), first * block);
      std::memcpy(m_ring.data(), m_staging.data() + first * block, (frames - first) * block);
    } else if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
      FillSilence(m_ring.data() + at * block, frames, m_format);
    }
    // Advanced only once the data is in the ring, because this is what makes the frames visible to
    // DrainStep.
    m_written += frames;
    m_clean = false;
    if (!m_running || m_output->GetPacing() != StreamOutput::Pacing::Immediate) return S_OK;
  }
  DrainStep(UINT32(-1), true);
  return S_OK;
}

// Dividing a GetPosition result by this gives seconds: at 48000 Hz with 8-byte frames the
// frequency is 384000, and 48000 played frames are position 384000.
HRESULT AudioClient::GetFrequency(UINT64* frequency) {
  if (!frequency) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  HRESULT hr = CheckUsableLocked();
  if (FAILED(hr)) return hr;
  // Positions are counted in bytes of the stream format.
  *frequency = static_cast<UINT64>(m_format.rate) * m_format.blockAlign;
  return S_OK;
}

HRESULT AudioClient::GetPosition(UINT64* position, UINT64* qpcPosition) {
  if (!position) return E_POINTER;
  UINT64 delay = 0;
  {
    std::lock_guard<std::mutex> output(m_outputLock);
    // The output may not exist before Initialize; the usability check further down then reports
    // the error.
    if (m_output) delay = m_output->Delay();
  }
  std::lock_guard<std::mutex> lock(m_lock);
  HRESULT hr = CheckUsableLocked();
  if (FAILED(hr)) return hr;
  // Frames the output still holds have not been heard, so they are subtracted. The comparison
  // stops the unsigned result from wrapping: 480 read with a delay of 960 gives 0.
  const UINT64 played = m_read > delay ? m_read - delay : 0;
  *position = played * m_format.blockAlign;
  // The counter at the moment the position was reached: a device whose
  // position comes from its current delay is read now; one that plays a
  // period at a time reached it at its last step.
  if (qpcPosition) *qpcPosition = delay || !m_readTime ? PerformanceTime100ns() : m_readTime;
  return S_OK;
}

// One play runs entirely under m_outputLock, but m_lock is held only while state is read or
// updated, so the client can keep queuing while Write blocks. With an empty queue nothing is
// written, yet the event is still signalled.
void AudioClient::DrainStep(UINT32 limit, bool signal, UINT64 reachedAt) {
  std::unique_lock<std::mutex> output(m_outputLock);
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_running) return;
  if (m_invalidated || !m_endpoint->Alive()) {
    // A waiting client wakes and learns from its next call that the device is gone.
    HANDLE event = signal ? m_event : nullptr;
    lock.unlock();
    if (event) SetEvent(event);
    return;
  }
  UINT32 frames = std::min(limit, PaddingLocked());
  const UINT64 invalidateAfter = m_endpoint->InvalidateAfter();
  const UINT64 removeAfter = m_endpoint->RemoveAfter();
  // Cuts the step so the stream ends exactly at the limit: with a limit of 1000 and 800 frames
  // played, a step of 480 shrinks to 200. The inner min keeps the subtraction from wrapping once
  // the limit is passed; a limit of 0 means none.
  if (invalidateAfter)
    frames = static_cast<UINT32>(std::min<UINT64>(frames, invalidateAfter - std::min(invalidateAfter, m_streamFrames)));
  if (removeAfter)
    frames = static_cast<UINT32>(std::min<UINT64>(frames, removeAfter - std::min(removeAfter, m_streamFrames)));
  const size_t block = m_format.blockAlign;
  m_drain.resize(static_cast<size_t>(frames) * block);
  const UINT32 at = static_cast<UINT32>(m_read % m_bufferFrames);
  // The queued frames may wrap around the ring's end, so they are gathered from two pieces into
  // the contiguous block that Write receives.
  const UINT32 first = std::min(frames, m_bufferFrames - at);
  if (frames > 0) {  // an empty m_drain may have no storage at all
    std::memcpy(m_drain.data(), m_ring.data() + at * block, first * block);
    std::memcpy(m_drain.data() + first * block, m_ring.data(), (frames - first) * block);
  }
  // The session volume applies to shared streams; exclusive streams play as
  // they are written.
  const float volume = m_endpoint->SessionVolume();
  // Mute and volume change the m_drain copy, not the ring, so a new setting takes effect from the
  // next step, even for frames queued earlier.
  if (!m_exclusive && m_endpoint->SessionMute())
    FillSilence(m_drain.data(), frames, m_format);
  else if (!m_exclusive && volume != 1.0f)
    ApplyVolume(m_drain.data(), frames, m_format, volume);
  lock.unlock();
  HRESULT hr = frames ? m_output->Write(m_drain.data(), frames) : S_OK;
  if (frames && SUCCEEDED(hr)) MarkMilestone("first-audio");
  // Frames count as played only once the device has them: a client that
  // reads the padding as empty may stop at once and lose nothing. Reset waits
  // for the output lock, so nothing moved the read position meanwhile.
  lock.lock();
  m_read += frames;
  // A step without frames leaves the time alone, so it keeps marking when m_read last moved.
  if (frames) m_readTime = reachedAt ? reachedAt : PerformanceTime100ns();
  m_streamFrames += frames;
  if (invalidateAfter && m_streamFrames >= invalidateAfter) m_invalidated = true;
  if (FAILED(hr)) m_invalidated = true;
  const bool remove = removeAfter && m_streamFrames >= removeAfter;
  HANDLE event = signal ? m_event : nullptr;
  // Both locks are dropped before the state change and the signal, so a client woken by the event
  // can call GetBuffer at once. The handle was copied under m_lock because SetEventHandle may
  // replace it.
  lock.unlock();
  output.unlock();
  if (remove) EndpointList::Instance().SetState(m_endpoint->Id(), DEVICE_STATE_NOTPRESENT);
  if (event) SetEvent(event);
}

void AudioClient::ThreadMain() {
  // Linux allows 15 characters in a thread name; this one has 14.
  pthread_setname_np(pthread_self(), "qmv-audio-strm");
  const bool clocked = m_output->GetPacing() == StreamOutput::Pacing::Clock;
  // A device clock faster or slower than the system's plays a period in
  // period / speed of the system's time.
  const int64_t period = static_cast<int64_t>(m_period * 100 / m_output->ClockSpeed());
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_quit) {
    // m_invalidated is never cleared, so a stream that loses its device stays parked here until
    // the destructor sets m_quit.
    if (!m_running || m_invalidated) {
      m_sleeper.Idle();
      m_wake.wait(lock);
      continue;
    }
    UINT64 reachedAt = 0;
    if (clocked) {
      if (PerformanceCounterIsSimulated()) {
        // The test's counter: the period falls due when the test moves it
        // there, and the test waits until it has been played.
        const uint64_t seen = m_sleeper.Interruptions();
        // Rounded up to whole 100-ns units so the sleep cannot end before the deadline: 1,000,001
        // ns becomes 10001 units.
        const int64_t deadline = (m_deadline + 99) / 100;
        lock.unlock();
        const bool due = m_sleeper.SleepUntil(deadline, seen);
        lock.lock();
        if (!due || m_quit || !m_running) continue;
      } else {
        const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(m_deadline)};
        // True means the stream was stopped or is being destroyed, and the loop checks its state
        // again; false means the deadline passed and a period is due.
        if (m_wake.wait_until(lock, until, [&] { return m_quit || !m_running; })) continue;
      }
      // Counted from the old deadline, not from now, so late wake-ups do not add up: a period due
      // at 10 ms and woken at 13 ms is followed by one at 20 ms.
      m_deadline += period;
      // A device plays on while this thread waits for the processor, so a late
      // wake-up catches up with the periods it missed. Only a real stall (a
      // stopped process, a suspended machine) starts the count again instead
      // of rushing through seconds of audio at once.
      const int64_t now = CounterNanoseconds();
      // With 10 ms periods the limit is 500 ms; from 125 ms upwards four periods are the larger
      // value.
      if (now - m_deadline > std::max<int64_t>(4 * period, 500000000)) m_deadline = now + period;
      // The period was played when it fell due, however late this thread
      // woke: the clock's time stamp of the position is that moment, as a
      // device's own clock would give it. Both clocks count the same
      // monotonic time.
      reachedAt = static_cast<UINT64>((m_deadline - period) / 100);
    } else if (PaddingLocked() == 0) {
      HANDLE event = m_event;
      if (event) SetEvent(event);
      m_wake.wait_for(lock, std::chrono::nanoseconds(period));
      continue;
    }
    lock.unlock();
    // m_lock is released first because DrainStep takes m_outputLock before it. One period at most
    // is played per round, and afterwards the loop tests the state again.
    DrainStep(m_periodFrames, true, reachedAt);
    lock.lock();
  }
  m_sleeper.Idle();
}

}  // namespace qmv::platform::audio
