/*
 * Turns a parsed stereo file into a DirectShow stream of six-channel float audio, with seeking and
 * mode selection. Loading parses the file, points the stream at the result and fixes the settings
 * for that file. The streaming thread then takes one packet per buffer through decoding, float
 * conversion, the matrix engine and the music stage, and stamps its times relative to the segment
 * start. Seeks flush and stop that thread, recompute the packet range and start it again. The seek
 * lock is taken before the stream lock wherever both are held, and that order must be kept to
 * avoid deadlock.
 */
#include "matrix/filters/sources/MatrixSource.h"

#include <cmath>
#include <cstring>
#include <new>

#include "matrix/filters/common/MatrixMediaType.h"
#include "matrix/filters/common/MatrixSettings.h"
#include "matrix/filters/common/SourceLogs.h"
#include "matrix/filters/sources/SourceFileIo.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"

namespace quormatrix {

namespace {

// Reference-time units in one second: DirectShow counts in steps of 100 ns.
constexpr LONGLONG kUnits = 10000000;
// One output frame: six channels of 4-byte floats. Buffer sizes and the capacity check in
// FillBuffer both depend on it.
constexpr std::uint32_t kFrameBytes = 24;

// Indexed by mode number, so the order must follow the mode constants. GetMode hands these names
// to the host.
const wchar_t* const kModeNames[kMatrixModeCount] = {L"bypass", L"pl1", L"pl2", L"sq", L"qs", L"surround"};

// Folds A to Z only, so the result does not depend on the process locale.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualsIgnoringAsciiCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  // The loop stops at the end of the shorter word, so this holds only when both ended together:
  // "pl" against "pl1" compares a terminator with '1' and fails.
  return *a == *b;
}

// Reads a stored DWORD as two's complement, so 0xFFFFFFFD comes out as -3.
int SignedDword(DWORD value) { return static_cast<int>(static_cast<std::int32_t>(value)); }

}  // namespace

// ------------------------------------------------------------------ seeking

QuorMatrixSourceSeeking::QuorMatrixSourceSeeking(const wchar_t* name, IPin* owner, CCritSec* lock,
                                                 QuorMatrixSourceStream* stream)
    : CSourceSeeking(name, owner, nullptr, lock), m_stream(stream) {
  // The base class reports these to callers. Reading the current position is not among them.
  m_dwSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

// Only normal speed is accepted, because FillBuffer stamps each packet with its own unscaled
// duration and OnThreadStartPlay announces a rate of 1.0.
STDMETHODIMP QuorMatrixSourceSeeking::SetRate(double rate) {
  if (rate != 1.0) return E_INVALIDARG;
  return CSourceSeeking::SetRate(rate);
}

// Writes the base class's fields directly, so ChangeStart and ChangeStop are not called and no
// flush or restart follows. PrepareStream calls it with the seek lock held.
void QuorMatrixSourceSeeking::SetPositions(REFERENCE_TIME duration) {
  m_rtStart = 0;
  m_rtDuration = duration;
  m_rtStop = duration;
  m_durationPending = false;
}

// Used while the length is still unknown. MAX_TIME stands for "to the end", which RecomputeEnd
// recognises, and the pending flag makes later questions about the length wait for the real one.
void QuorMatrixSourceSeeking::SetPositionsUntilIndexed() {
  m_rtStart = 0;
  m_rtDuration = MAX_TIME;
  m_rtStop = MAX_TIME;
  m_durationPending = true;
}

void QuorMatrixSourceSeeking::SettleDuration(REFERENCE_TIME duration) {
  if (!m_durationPending) return;
  m_rtDuration = duration;
  // A stop that a caller set in the meantime is kept; only the placeholder is replaced by the real
  // duration.
  if (m_rtStop == MAX_TIME) m_rtStop = duration;
  m_durationPending = false;
}

// Blocks until the whole file is indexed if the duration is still pending. The stream does the
// waiting, since it holds the media and the lock.
STDMETHODIMP QuorMatrixSourceSeeking::GetDuration(LONGLONG* duration) {
  m_stream->SettleDuration();
  return CSourceSeeking::GetDuration(duration);
}

STDMETHODIMP QuorMatrixSourceSeeking::GetStopPosition(LONGLONG* stop) {
  m_stream->SettleDuration();
  return CSourceSeeking::GetStopPosition(stop);
}

STDMETHODIMP QuorMatrixSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  // The current position alone does not depend on the file's length, so a caller that passes no
  // stop pointer is not made to wait for the index.
  if (stop) m_stream->SettleDuration();
  return CSourceSeeking::GetPositions(current, stop);
}

STDMETHODIMP QuorMatrixSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (latest) m_stream->SettleDuration();
  return CSourceSeeking::GetAvailable(earliest, latest);
}

STDMETHODIMP QuorMatrixSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                   DWORD stopFlags) {
  // A stop relative to the present one, or one handed back, needs the
  // present one.
  const DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
  if (stopBits == AM_SEEKING_RelativePositioning || stopBits == AM_SEEKING_IncrementalPositioning ||
      (stopFlags & AM_SEEKING_ReturnTime))
    m_stream->SettleDuration();
  return CSourceSeeking::SetPositions(current, currentFlags, stop, stopFlags);
}

// The base class calls these hooks after it has stored new values. A new start moves the packet
// position, while a new stop only moves the end and leaves the next packet where it was.
HRESULT QuorMatrixSourceSeeking::ChangeStart() { return m_stream->ApplySeekChange(true); }
HRESULT QuorMatrixSourceSeeking::ChangeStop() { return m_stream->ApplySeekChange(false); }
HRESULT QuorMatrixSourceSeeking::ChangeRate() { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }

// ------------------------------------------------------------------ stream

QuorMatrixSourceStream::QuorMatrixSourceStream(HRESULT* phr, QuorMatrixSource* filter, const MatrixSourceTraits& traits)
    : CSourceStream(traits.streamObjectName, phr, filter, L"5.1 Float PCM"),
      m_traits(traits),
      m_seeking(traits.seekingObjectName, static_cast<IPin*>(this), &m_seekLock, this) {}

QuorMatrixSourceStream::~QuorMatrixSourceStream() = default;

// The seeking object was built with this pin as its owner, so an interface obtained here shares
// the pin's reference count and identity.
STDMETHODIMP QuorMatrixSourceStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, __uuidof(IMediaSeeking))) {
    if (!ppv) return E_POINTER;
    return m_seeking.NonDelegatingQueryInterface(riid, ppv);
  }
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// Inverse of TicksToReferenceTime. At 44100 ticks a second, tick 1 is reported as 226 units; here
// 44100 * 226 + 5000000 = 14966600, which divided by 10000000 gives 1 again, where plain
// truncation would give 0. Times at or before zero give tick 0.
std::uint64_t QuorMatrixSourceStream::ReferenceTimeToTicks(REFERENCE_TIME t, std::uint32_t ts) {
  if (t <= 0) return 0;
  // To the nearest tick: sample times and the duration are truncated to
  // 100-ns units, and a position read back from them must name the same tick
  // (a seek to the reported duration ends the stream, a seek to a sample's
  // reported start begins with that sample).
  const auto u = static_cast<std::uint64_t>(t);
  const auto units = static_cast<std::uint64_t>(kUnits);
  // Whole seconds and the remainder are scaled separately so that the product stays within 64 bits
  // for long times.
  return ts * (u / units) + (ts * (u % units) + units / 2) / units;
}

// Truncates to 100 ns units. Splitting off whole seconds keeps the multiplication from
// overflowing: 66150 ticks at 44100 give 22050 * 10000000 / 44100 = 5000000, plus 10000000 for the
// full second, so 15000000.
REFERENCE_TIME QuorMatrixSourceStream::TicksToReferenceTime(std::uint64_t ticks, std::uint32_t ts) {
  if (ts == 0) return 0;
  return static_cast<REFERENCE_TIME>((ticks % ts) * kUnits / ts + (ticks / ts) * kUnits);
}

// Tells whether a type and buffer size can be offered to a downstream pin. A negative decoder kind
// means the packets are already PCM, so no decoder has to be open. Callers hold the stream lock.
bool QuorMatrixSourceStream::Ready() const {
  if (!m_media || m_media->PacketCount() == 0) return false;
  if (m_media->DecoderKind() < 0) return m_configured;
  return m_decoder.IsOpen() && m_media->TimeBase() != 0;
}

// Points the stream at a new file, whose media object stays owned by the filter. The old
// configuration is dropped first, so after a failure m_configured stays false unless ReadSettings
// had succeeded, and FillBuffer refuses to run. A null media detaches the stream and returns
// E_UNEXPECTED.
HRESULT QuorMatrixSourceStream::PrepareStream(MatrixSourceMedia* media, std::uint8_t mode) {
  CAutoLock seekLock(&m_seekLock);
  CAutoLock streamLock(&m_streamLock);
  m_media = media;
  m_configured = false;
  m_decoder.Close();
  if (!media) return E_UNEXPECTED;
  const std::uint16_t bits = media->BitsPerSample();
  // The rest of the chain relies on these checks: the time conversions divide by the time base,
  // and the float conversion handles stereo at 16 or 24 bits only.
  if (media->SampleRate() == 0 || media->TimeBase() == 0 || media->PacketCount() == 0 || media->Channels() != 2 ||
      (bits != 16 && bits != 24))
    return VFW_E_INVALID_FILE_FORMAT;
  if (media->DecoderKind() >= 0) {
    const std::vector<std::uint8_t>* config = media->DecoderConfig();
    std::string error;
    if (!config || !m_decoder.Open(media->DecoderKind(), config->data(), config->size(), error))
      return VFW_E_INVALIDMEDIATYPE;
    const IngressStreamInfo& info = m_decoder.Info();
    // The decoder's own description must agree with the file's, because ConvertToFloat steps
    // through the decoded bytes by the file's bit depth while FillBuffer checks their size by the
    // decoder's.
    if (info.sampleRate != media->SampleRate() || info.channels != media->Channels() || info.bitsPerSample != bits)
      return VFW_E_INVALIDMEDIATYPE;
  }
  // A file still being indexed is bounded by its reader's limits.
  const bool indexed = media->IndexComplete();
  if (indexed && media->TotalTicks() / media->TimeBase() >= kMaxDurationSeconds) return VFW_E_INVALID_FILE_FORMAT;
  if (!ReadSettings(mode)) return E_FAIL;
  // With a complete index the real duration is set at once. Otherwise playback may start before
  // the length is known.
  if (indexed)
    m_seeking.SetPositions(TicksToReferenceTime(media->TotalTicks(), media->TimeBase()));
  else
    m_seeking.SetPositionsUntilIndexed();
  m_nextPacket = 0;
  m_endPacket = kToTheEnd;
  m_segmentStart = 0;
  m_discontinuity = true;
  return S_OK;
}

// Takes one snapshot of the settings for the loaded file, so changes made during playback wait for
// the next Load. It also clears the counters and comparison records, which therefore run on across
// seeks within one file.
bool QuorMatrixSourceStream::ReadSettings(std::uint8_t mode) {
  const std::uint32_t rate = m_media->SampleRate();
  const std::uint16_t bits = m_media->BitsPerSample();
  if (rate == 0 || m_media->Channels() != 2 || (bits != 16 && bits != 24)) return false;

  const qmv::contract::matrix::StreamSettings settings = qmv::contract::matrix::ReadStreamSettings();
  BassManagementConfig bass;
  bass.enabled = settings.subwoofer;
  bass.crossover = static_cast<std::uint16_t>(settings.crossoverHz);
  bass.redirectFronts = bass.redirectCentre = bass.redirectSurrounds = bass.subwooferPresent = true;
  bass.lfeMixGain = 0.5f;
  bass.trimDb = static_cast<float>(settings.subwooferTrimDb);
  if (!m_engine.SetSampleRate(rate, bass)) return false;

  // HDCD is looked for only in 16-bit audio at 44.1 kHz. For other formats ConvertToFloat bypasses
  // the detector.
  m_hdcdEligible = settings.hdcd && rate == 44100 && bits == 16;

  m_musicOn = settings.musicOutput;
  m_rearGainDb = settings.rearGainDb;
  m_headroomOn = settings.headroom;
  m_music.Initialise(rate, m_musicOn, m_rearGainDb, m_headroomOn);

  m_mode = mode;
  m_engine.SetPl1Steering(true);
  m_engine.SetRequestedMode(mode);
  // A loaded stream keeps its mode: SetMode reaches only the next Load.
  m_engine.SetModeFixed(true);

  // A null path word switches off the per-stage logs here, in FillBuffer and in WriteStopLogs.
  if (m_traits.pathWord) {
    StageSettingsRecord record;
    record.rate = rate;
    record.bits = bits;
    record.mode = mode;
    record.bass = settings.rawSubwoofer;
    record.crossover = settings.rawCrossover;
    record.subTrimDb = SignedDword(settings.rawTrim);
    record.hdcd = settings.rawHdcd;
    record.musicOn = m_musicOn;
    record.rearGainDb = m_rearGainDb;
    record.headroomOn = m_headroomOn;
    WriteStageSettingsLog(m_traits.pathWord, record);
  }

  m_hdcd.Initialise(44100);
  m_hdcdActive = false;
  const bool compare = ReadPcmCompareEnabled();
  m_pcmCompare.Reset(rate, 0, compare);
  m_inputCompare.Reset(rate, bits, compare);
  m_hdcdCompare.Reset(rate, 0, compare);
  m_matrixCompare.Reset(rate, 0, compare);
  m_finalCompare.Reset(rate, 0, compare);

  m_counters = Counters();
  m_configured = true;
  return true;
}

// Clears what the stages carry from earlier audio so that nothing from before a seek sounds after
// it. The requested mode is given again after the engine's reset, and the music settings come from
// the values saved by ReadSettings.
void QuorMatrixSourceStream::ResetProcessing() {
  if (!m_configured) return;
  m_engine.Reset();
  m_engine.SetRequestedMode(m_mode);
  m_hdcd.Initialise(44100);
  m_music.Initialise(m_media->SampleRate() ? m_media->SampleRate() : 48000, m_musicOn, m_rearGainDb, m_headroomOn);
}

// Turns the stop time into the first packet not to be delivered. With 4096-tick packets, a stop at
// tick 5000 lies in packet 1, which starts at 4096, so the end becomes 2; a stop at exactly 4096
// gives 1. Callers hold both locks.
void QuorMatrixSourceStream::RecomputeEnd() {
  const REFERENCE_TIME stopTime = m_seeking.Stop();
  if (stopTime == MAX_TIME) {
    m_endPacket = kToTheEnd;
    return;
  }
  const std::uint64_t stop = ReferenceTimeToTicks(stopTime, m_media->TimeBase());
  // Waiting first makes the comparison below meaningful: while the index is growing, TotalTicks
  // covers only the packets found so far.
  m_media->WaitForTick(stop);
  if (stop >= m_media->TotalTicks()) {
    // No packet number is fixed here; FillBuffer finds the end when the media has no further
    // packet.
    m_endPacket = kToTheEnd;
    return;
  }
  // The packet that holds the stop is delivered whole; a stop exactly on a
  // packet's start ends before that packet.
  m_endPacket = m_media->FindPacket(stop);
  if (m_media->PacketStart(m_endPacket) < stop) ++m_endPacket;
}

// Waits with the seek lock held but not the stream lock, so FillBuffer can go on delivering
// packets meanwhile. It returns at once when the duration is already known.
void QuorMatrixSourceStream::SettleDuration() {
  CAutoLock seekLock(&m_seekLock);
  if (!m_seeking.DurationPending() || !m_media) return;
  // The reader needs none of these locks to finish its index.
  m_media->WaitForIndex();
  m_seeking.SettleDuration(TicksToReferenceTime(m_media->TotalTicks(), m_media->TimeBase()));
}

// Moves to the packet that holds the start time. The segment begins at that packet's start, not at
// the requested time: with 4096-tick packets at 44100, a seek to tick 5000 selects packet 1 and
// sets the segment start to 928798 units. A start past the end selects the packet count, so
// nothing is delivered.
HRESULT QuorMatrixSourceStream::Reposition() {
  CAutoLock seekLock(&m_seekLock);
  CAutoLock streamLock(&m_streamLock);
  if (!m_media || m_media->PacketCount() == 0 || m_media->TimeBase() == 0) return VFW_E_NOT_CONNECTED;
  const std::uint32_t ts = m_media->TimeBase();
  const std::uint64_t start = ReferenceTimeToTicks(m_seeking.Start(), ts);
  // A start beyond the packets known so far waits for them.
  m_media->WaitForTick(start);
  const std::uint64_t known = m_media->TotalTicks();
  const std::size_t count = m_media->PacketCount();
  m_nextPacket = start < known ? m_media->FindPacket(start) : count;
  RecomputeEnd();
  m_segmentStart = TicksToReferenceTime(m_nextPacket < count ? m_media->PacketStart(m_nextPacket) : known, ts);
  if (m_decoder.IsOpen()) m_decoder.Reset();
  ResetProcessing();
  m_discontinuity = true;
  return S_OK;
}

// Applies a seek whether or not the streaming thread exists. Without a thread only the positions
// change.
HRESULT QuorMatrixSourceStream::ApplySeekChange(bool startChanged) {
  const bool running = ThreadExists();
  HRESULT hr = S_OK;
  if (running) {
    // The flush comes before the stop because the thread may be blocked in a downstream call, and
    // the flush releases it. No lock is held across these two calls: the thread needs the stream
    // lock to finish FillBuffer, so waiting for it with that lock would deadlock.
    hr = DeliverBeginFlush();
    if (FAILED(hr)) return hr;
    hr = Stop();
    if (FAILED(hr)) {
      DeliverEndFlush();
      return hr;
    }
  }
  if (startChanged) {
    hr = Reposition();
  } else {
    CAutoLock seekLock(&m_seekLock);
    CAutoLock streamLock(&m_streamLock);
    if (!m_media || m_media->PacketCount() == 0 || m_media->TimeBase() == 0) {
      hr = VFW_E_NOT_CONNECTED;
    } else {
      RecomputeEnd();
    }
  }
  if (!running) return hr;
  // The flush is ended even when repositioning failed, since downstream would otherwise go on
  // rejecting data. The repositioning error is then reported before any flush error.
  const HRESULT flushed = DeliverEndFlush();
  if (FAILED(hr)) return hr;
  if (FAILED(flushed)) return flushed;
  // Re-enters the buffer loop, which calls OnThreadStartPlay and so announces the new segment.
  // OnThreadCreate does not run again for an existing thread, which is why Reposition is called
  // above.
  return Run();
}

// Each new streaming thread starts from the stored start position, so playing again after a stop
// does not continue from the last packet.
HRESULT QuorMatrixSourceStream::OnThreadCreate() { return Reposition(); }

HRESULT QuorMatrixSourceStream::OnThreadStartPlay() {
  REFERENCE_TIME segmentStart = 0, stop = 0;
  {
    CAutoLock seekLock(&m_seekLock);
    CAutoLock streamLock(&m_streamLock);
    if (m_decoder.IsOpen()) m_decoder.Reset();
    ResetProcessing();
    m_discontinuity = true;
    segmentStart = m_segmentStart;
    stop = m_seeking.Stop();
  }
  // Sent after the locks are released, because it calls into the downstream filter. Times in
  // FillBuffer count from this start.
  return DeliverNewSegment(segmentStart, stop, 1.0);
}

HRESULT QuorMatrixSourceStream::OnThreadDestroy() {
  CAutoLock streamLock(&m_streamLock);
  WriteStopLogs();
  return S_OK;
}

// Runs as the streaming thread ends, under the stream lock, and writes nothing unless a file was
// configured. Which logs appear depends on the traits.
void QuorMatrixSourceStream::WriteStopLogs() {
  if (!m_configured) return;
  m_pcmCompare.WritePcmLog(m_traits.pcmPathWord);
  if (m_traits.pathWord) {
    m_inputCompare.WriteInputLog(m_traits.pathWord);
    m_hdcdCompare.WriteHdcdLog(m_traits.pathWord);
    m_matrixCompare.WriteStageLog(m_traits.pathWord, "matrix");
    m_finalCompare.WriteStageLog(m_traits.pathWord, "final");
  }
  if (m_traits.timingLog) {
    AlacTimingRecord timing;
    timing.mismatches = m_counters.timingMismatches;
    timing.firstPacket = m_counters.firstMismatchPacket;
    timing.firstDecodedFrames = m_counters.firstMismatchFrames;
    timing.firstSttsTicks = m_counters.firstMismatchDuration;
    timing.rate = m_media->SampleRate();
    timing.timescale = m_media->TimeBase();
    WriteAlacTimingLog(timing);
  }
  const HdcdSummary summary = m_hdcd.Summary();
  SegmentRecord segment;
  segment.frames = m_counters.framesDelivered;
  segment.nonFinite = m_counters.nonFiniteSamples;
  segment.hdcdEligible = m_hdcdEligible;
  segment.hdcdDetected = m_hdcdActive;
  segment.packets = summary.packets;
  segment.errors = summary.errors;
  segment.peakSamples = m_hdcd.PeakExtendedSamples();
  WriteSegmentLog(m_traits.segmentLogFile, segment);
}

HRESULT QuorMatrixSourceStream::GetMediaType(CMediaType* type) {
  if (!type) return E_POINTER;
  CAutoLock streamLock(&m_streamLock);
  if (!Ready()) return VFW_E_NOT_CONNECTED;
  return BuildMatrixOutputType(type, m_media->SampleRate());
}

HRESULT QuorMatrixSourceStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  std::uint64_t bytes = 0;
  {
    CAutoLock streamLock(&m_streamLock);
    if (!Ready()) return VFW_E_NOT_CONNECTED;
    // Sized for the largest packet, since each packet fills one buffer: 4096 frames need 98304
    // bytes. The check below keeps the size within the signed LONG that the allocator takes.
    bytes = m_media->LargestPacketFrames() * kFrameBytes;
  }
  if (bytes == 0 || bytes > 0x7FFFFFFF) return E_OUTOFMEMORY;
  ALLOCATOR_PROPERTIES wanted{};
  wanted.cBuffers = 4;
  wanted.cbBuffer = static_cast<LONG>(bytes);
  wanted.cbAlign = 1;
  wanted.cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may settle on other values than those asked for; a buffer smaller than the
  // largest packet is refused here, before streaming starts.
  return static_cast<std::uint64_t>(actual.cbBuffer) < bytes ? E_FAIL : S_OK;
}

// Writes interleaved stereo floats into m_stereo, which FillBuffer has already made large enough.
// Full scale maps to the range from -1 up to just below 1.
HRESULT QuorMatrixSourceStream::ConvertToFloat(const std::uint8_t* pcm, std::uint32_t frames) {
  const std::uint16_t bits = m_media->BitsPerSample();
  float* out = m_stereo.data();
  if (bits == 24) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i, pcm += 3) {
      std::int32_t v =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(pcm[0]) | (static_cast<std::uint32_t>(pcm[1]) << 8) |
                                    (static_cast<std::uint32_t>(pcm[2]) << 16));
      // Extends the sign of the 24-bit value: bytes FF FF FF form 16777215, and subtracting
      // 16777216 gives -1.
      if (v & 0x800000) v -= 0x1000000;
      out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    return S_OK;
  }
  if (bits != 16) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!m_hdcdEligible) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i, pcm += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[0] | (pcm[1] << 8)));
      out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    return S_OK;
  }
  // The detector carries state from packet to packet, so it starts afresh where the audio does not
  // continue from the previous packet.
  if (m_discontinuity) m_hdcd.Initialise(44100);
  // Until its first packet the detector gives every sample x as x * 2^15,
  // which the 2^-30 scale turns into x * 2^-15 exactly, the plain conversion:
  // so the decoded values serve for every frame, before the first packet as
  // after it, and the detector takes the whole packet at once.
  std::int32_t* pairs = m_hdcdPair.data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i, pcm += 2)
    pairs[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[0] | (pcm[1] << 8)));
  m_hdcd.Process(pairs, frames);
  if (m_hdcd.PacketsSeen()) m_hdcdActive = true;
  // A sample of 16384 that the detector passes as 536870912 becomes 0.5 here, the same as 16384 /
  // 32768.
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i)
    out[i] = static_cast<float>(pairs[i]) * kHdcdToFloat;
  return S_OK;
}

// Produces one packet per call, with the stream lock held throughout. S_FALSE makes the base class
// send end of stream. The position advances only at the very end, so a call that fails leaves the
// same packet and the discontinuity mark in place.
HRESULT QuorMatrixSourceStream::FillBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock streamLock(&m_streamLock);
  if (!m_media || !m_configured) return VFW_E_NOT_CONNECTED;
  if (m_nextPacket >= m_endPacket) return S_FALSE;
  // May block while the reader is still indexing. When no such packet exists, a failed index is
  // reported as an error, so that a read failure is not taken for the normal end of the file.
  if (!m_media->WaitForPacket(m_nextPacket)) {
    const HRESULT ended = m_media->IndexResult();
    return FAILED(ended) ? ended : S_FALSE;
  }

  const bool decoded = m_media->DecoderKind() >= 0;
  if (m_discontinuity && decoded) m_decoder.Reset();
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  HRESULT hr = m_media->ReadPacket(m_nextPacket, m_packet, data, size);
  if (FAILED(hr)) return hr;

  const std::uint16_t bits = m_media->BitsPerSample();
  std::uint32_t frames = 0;
  const std::uint8_t* pcm = nullptr;
  try {
    if (decoded) {
      std::string error;
      if (!m_decoder.DecodePacket(data, size, m_pcm, frames, error)) return VFW_E_INVALIDMEDIATYPE;
      // An expected count of zero means the media does not know the packet's length, so the
      // decoder's count is accepted within the general limit.
      const std::uint32_t expected = m_media->PacketFrames(m_nextPacket);
      if (frames == 0 || frames > kMaxPacketFrames || (expected && frames != expected)) return VFW_E_INVALIDMEDIATYPE;
      const IngressStreamInfo& info = m_decoder.Info();
      if (info.channels != 2 || (info.bitsPerSample != 16 && info.bitsPerSample != 24) ||
          m_pcm.size() != static_cast<std::size_t>(frames) * 2 * (info.bitsPerSample / 8))
        return VFW_E_INVALIDMEDIATYPE;
    } else {
      frames = m_media->PacketFrames(m_nextPacket);
      // Raw PCM must match its frame count exactly: 4096 stereo frames at 24 bits take 4096 * 2 *
      // 3 = 24576 bytes.
      if (frames == 0 || size != static_cast<std::size_t>(frames) * 2 * (bits / 8u)) return VFW_E_INVALIDMEDIATYPE;
      m_pcm.assign(data, data + size);
    }
    pcm = m_pcm.data();
    // The work buffers only grow, so once the largest packet has been seen no further allocation
    // is needed for them.
    if (m_stereo.size() < static_cast<std::size_t>(frames) * 2) m_stereo.resize(static_cast<std::size_t>(frames) * 2);
    if (m_hdcdEligible && m_hdcdPair.size() < static_cast<std::size_t>(frames) * 2)
      m_hdcdPair.resize(static_cast<std::size_t>(frames) * 2);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  const std::uint64_t packetStart = m_media->PacketStart(m_nextPacket);
  const std::uint64_t duration = m_media->PacketDuration(m_nextPacket);
  // Compares duration / time base with frames / rate by cross-multiplying, which avoids rounding.
  // A duration of 20 at time base 1000 matches 960 frames at 48000, as both products are 960000. A
  // mismatch is only recorded, with details kept for the first one; the packet still plays.
  if (m_traits.timingLog &&
      duration * m_media->SampleRate() != static_cast<std::uint64_t>(frames) * m_media->TimeBase()) {
    if (m_counters.timingMismatches++ == 0) {
      m_counters.firstMismatchPacket = m_nextPacket;
      m_counters.firstMismatchFrames = frames;
      m_counters.firstMismatchDuration = static_cast<std::uint32_t>(duration);
    }
  }
  if (m_traits.pathWord && (bits == 16 || bits == 24)) m_inputCompare.AddFrames(pcm, 2u * (bits / 8u), frames);

  // Dividing the capacity rather than multiplying the frame count keeps the check free of
  // overflow. It must come before the engine writes into the buffer.
  if (static_cast<std::uint64_t>(sample->GetSize()) / kFrameBytes < frames) return VFW_E_BUFFER_OVERFLOW;
  BYTE* out = nullptr;
  hr = sample->GetPointer(&out);
  if (FAILED(hr)) return hr;

  hr = ConvertToFloat(pcm, frames);
  if (FAILED(hr)) return hr;
  if (m_traits.pathWord) m_hdcdCompare.AddFloatFrames(m_stereo.data(), 2, frames);

  auto* outFrames = reinterpret_cast<float*>(out);
  if (!m_engine.Process(m_stereo.data(), frames, outFrames)) return E_FAIL;
  if (m_traits.pathWord) m_matrixCompare.AddFloatFrames(outFrames, kMatrixOutputChannels, frames);
  // The stage runs after every block, whatever the music setting: with music
  // off or in bypass only its limiter acts, which keeps HDCD peak extension
  // (up to twice full scale) from reaching the renderer unbounded.
  m_music.Apply(outFrames, frames, m_engine.CurrentMode());
  if (m_traits.pathWord) m_finalCompare.AddFloatFrames(outFrames, kMatrixOutputChannels, frames);
  m_pcmCompare.AddFloatFrames(outFrames, kMatrixOutputChannels, frames);

  m_counters.framesDelivered += frames;
  std::uint64_t nonFinite = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * kMatrixOutputChannels; ++i) {
    std::uint32_t pattern;
    std::memcpy(&pattern, &outFrames[i], sizeof pattern);
    // An exponent of all ones marks an infinity or a NaN, so one test on the bit pattern counts
    // both. The samples themselves are left unchanged.
    nonFinite += (pattern & 0x7F800000u) == 0x7F800000u;
  }
  m_counters.nonFiniteSamples += nonFinite;

  const std::uint32_t ts = m_media->TimeBase();
  sample->SetActualDataLength(static_cast<LONG>(frames * kFrameBytes));
  // Both times are converted from absolute ticks before the segment start is subtracted, so
  // rounding does not build up and each packet's stop equals the next one's start when their ticks
  // meet.
  REFERENCE_TIME start = TicksToReferenceTime(packetStart, ts) - m_segmentStart;
  REFERENCE_TIME stop = TicksToReferenceTime(packetStart + duration, ts) - m_segmentStart;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
  sample->SetPreroll(FALSE);
  m_discontinuity = false;
  ++m_nextPacket;
  return S_OK;
}

// Copies the counters under the stream lock, so the values belong to the same moment between
// packets. The last four fields come from the stream's live state.
QuorMatrixSourceStream::Counters QuorMatrixSourceStream::GetCounters() {
  CAutoLock streamLock(&m_streamLock);
  Counters c = m_counters;
  c.hdcdEligible = m_hdcdEligible;
  c.hdcdActive = m_hdcdActive;
  c.musicOn = m_musicOn;
  c.mode = m_mode;
  return c;
}

// ------------------------------------------------------------------ filter

QuorMatrixSource::QuorMatrixSource(const MatrixSourceTraits& traits, HRESULT* phr)
    : CSource(traits.objectName, nullptr, *traits.clsid, phr), m_traits(traits) {}

QuorMatrixSource::~QuorMatrixSource() = default;

// The stream's base constructor adds the pin to this filter, and CSource deletes its pins when it
// is destroyed, so m_stream is a pointer without ownership.
bool QuorMatrixSource::CreateStream() {
  HRESULT hr = S_OK;
  m_stream = new (std::nothrow) QuorMatrixSourceStream(&hr, this, m_traits);
  return m_stream != nullptr;
}

STDMETHODIMP QuorMatrixSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, __uuidof(IFileSourceFilter))) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (IsEqualIID(riid, __uuidof(IQuorMatrixModeControl)))
    return GetInterface(static_cast<IQuorMatrixModeControl*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// Several words may name one mode, such as "stereo" and "bypass", and case does not matter. Null
// or an unknown word gives no value, which SetMode reports as an invalid argument.
std::optional<std::uint8_t> QuorMatrixSource::ModeFromHostWord(const wchar_t* word) {
  if (!word) return std::nullopt;
  struct Entry {
    const wchar_t* word;
    std::uint8_t mode;
  };
  static const Entry kWords[] = {{L"bypass", MatrixModeBypass},
                                 {L"stereo", MatrixModeBypass},
                                 {L"sq", MatrixModeSq},
                                 {L"qs", MatrixModeQs},
                                 {L"surround", MatrixModeSurround},
                                 {L"ds", MatrixModeSurround},
                                 {L"pl1", MatrixModePl1},
                                 {L"pl2", MatrixModePl2}};
  for (const Entry& e : kWords)
    if (EqualsIgnoringAsciiCase(word, e.word)) return e.mode;
  return std::nullopt;
}

// A mode set by the host wins over the registry for the life of the filter. GetMode and Load call
// this with the state lock already held, which works because the critical section is re-entrant.
std::uint8_t QuorMatrixSource::CurrentMode() {
  CAutoLock lock(pStateLock());
  return m_hostModeSet ? m_hostMode : ReadRegistryMatrixMode();
}

STDMETHODIMP QuorMatrixSource::SetMode(LPCWSTR mode) {
  const std::optional<std::uint8_t> value = ModeFromHostWord(mode);
  if (!value) return E_INVALIDARG;
  CAutoLock lock(pStateLock());
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  m_hostMode = *value;
  m_hostModeSet = true;
  return S_OK;
}

STDMETHODIMP QuorMatrixSource::GetMode(LPWSTR buffer, UINT bufferLength) {
  if (!buffer || bufferLength == 0) return E_POINTER;
  CAutoLock lock(pStateLock());
  const std::uint8_t mode = CurrentMode();
  const wchar_t* name = kModeNames[mode < kMatrixModeCount ? mode : 0];
  const std::size_t length = std::wcslen(name);
  // The length counts characters including the terminator, so "surround" needs 9. Nothing is
  // written when the buffer is too short.
  if (bufferLength < length + 1) return STRSAFE_E_INSUFFICIENT_BUFFER;
  std::wmemcpy(buffer, name, length + 1);
  return S_OK;
}

// Accepts a file only while the filter is stopped. The name is copied and the file parsed before
// the stream is touched, so a failure in those steps leaves the previous file loaded.
STDMETHODIMP QuorMatrixSource::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) {
  if (!fileName || !*fileName) return E_INVALIDARG;
  if (type && (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !IsEqualGUID(type->subtype, MEDIASUBTYPE_IEEE_FLOAT)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(pStateLock());
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  std::wstring wide;
  std::string ansi;
  try {
    wide = fileName;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Readers that take the wide name skip this conversion; for the others, a name that cannot be
  // converted is refused.
  if (!m_traits.wideNameToReader && !WideNameToAnsi(wide, ansi))
    return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  std::unique_ptr<MatrixSourceMedia> media;
  HRESULT hr = ParseFile(wide, ansi, media);
  if (FAILED(hr)) return hr;
  if (!m_stream) return E_UNEXPECTED;
  // The stream's pointer moves to the new file before the old one is freed.
  MatrixSourceMedia* fresh = media.get();
  hr = m_stream->PrepareStream(fresh, CurrentMode());
  // The new media is kept even when PrepareStream fails, because the stream already points at it
  // and freeing it would leave that pointer dangling.
  m_media = std::move(media);
  m_fileName = std::move(wide);
  return hr;
}

// Returns a copy that the caller must release with CoTaskMemFree. The optional type carries only
// its identifiers, with no format block attached.
STDMETHODIMP QuorMatrixSource::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(pStateLock());
  *fileName = nullptr;
  const std::size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, m_fileName.c_str(), bytes);
  *fileName = copy;
  if (type) {
    std::memset(type, 0, sizeof(*type));
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_IEEE_FLOAT;
    type->formattype = FORMAT_WaveFormatEx;
  }
  return S_OK;
}

}  // namespace quormatrix
