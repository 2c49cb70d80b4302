/*
 * Turns one stream of a media file into timed DirectShow samples: bottom-up RGB32 pictures or
 * 16-bit stereo PCM. A context is prepared and sought by PrepareContext, put in place by
 * InstallContext, and then drained by FillBuffer, which drops frames before the segment, converts
 * the rest and stamps them relative to the segment start. When hardware decoding fails,
 * ResumeInSoftware swaps in a software context and FillBuffer skips what was already delivered.
 * The pending flags and last timestamps tie these steps together, and m_abortRequested breaks the
 * loop when the pin stops.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "ffmpegsource/ZUredaSource.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace qmv::zureda {

namespace {

constexpr LONGLONG kUnits = 10000000;
constexpr long long kFillDeadlineMs = 30000;
// Room for 1048576 stereo 16-bit frames; AudioPayload refuses a frame that might convert to more
// than the sample holds.
constexpr size_t kAudioSampleBytes = 0x400000;
constexpr size_t kMaxVideoSampleBytes = 268435456;
const AVRational kHundredNs{1, 10000000};

// Rounds up, so 7 over 3 gives 3. It needs a non-negative a and a positive b.
LONGLONG CeilDiv(LONGLONG a, LONGLONG b) { return (a + b - 1) / b; }

}  // namespace

// Opens the stream in software just to learn its size or sample rate, which then stay fixed for
// the life of the pin. Failures are reported through phr, and the constructor returns early with
// the remaining members unset by it.
Output::Output(HRESULT* phr, Universal* owner, const std::string& utf8Name, int streamIndex, bool isVideo)
    : CSourceStream(nullptr, phr, owner, isVideo ? L"Video" : L"Audio"),
      m_owner(owner),
      m_variant(owner->GetVariant()),
      m_fileName(utf8Name),
      m_streamIndex(streamIndex),
      m_isVideo(isVideo),
      m_lastVideoTimestamp(AV_NOPTS_VALUE) {
  m_profileEnabled = m_variant.profileVar && SwitchOn(m_variant.profileVar);
  if (phr && FAILED(*phr)) return;
  m_context = std::make_unique<DecodeContext>(m_variant);
  m_context->abortFlag = &m_abortRequested;
  int rc = m_context->Open(m_fileName.c_str(), m_streamIndex, false);
  if (rc < 0) {
    LogAvError(m_variant, "open decoder", rc);
    if (phr) *phr = E_FAIL;
    return;
  }
  AVFormatContext* format = m_context->format;
  // The container's start time goes from microseconds to 100 ns units and is later subtracted from
  // every timestamp, so a file starting at 1.4 s (14000000 units) still plays from 0.
  m_startOffset =
      format->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(format->start_time, AV_TIME_BASE_Q, kHundredNs);
  AVCodecContext* codec = m_context->codec;
  if (m_isVideo) {
    m_width = codec->width;
    m_height = codec->height;
    if (m_width < 1 || m_height < 1) {
      if (phr) *phr = E_INVALIDARG;
      return;
    }
    // The product is formed in size_t and capped below, so the later casts to LONG and DWORD
    // cannot overflow.
    m_sampleBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
    if (m_sampleBytes > kMaxVideoSampleBytes) {
      if (phr) *phr = E_INVALIDARG;
      return;
    }
    AVRational rate = av_guess_frame_rate(format, format->streams[m_streamIndex], nullptr);
    // The duration of one frame is the inverse rate: 25 frames per second gives 400000. With no
    // usable rate the member keeps its initial value.
    if (rate.num > 0 && rate.den > 0) m_frameDuration = av_rescale_q(1, av_inv_q(rate), kHundredNs);
  } else {
    m_sampleRate = codec->sample_rate;
    if (m_sampleRate < 1 || m_sampleRate > 384000) {
      if (phr) *phr = E_INVALIDARG;
      return;
    }
    m_sampleBytes = kAudioSampleBytes;
  }
}

Output::~Output() {
  ResetScaler();
  FreeResampler();
}

// A null m_resampler is what makes AudioPayload build a new one from the next frame, so this must
// run whenever the context changes.
void Output::FreeResampler() {
  swr_free(&m_resampler);
  av_channel_layout_uninit(&m_resamplerLayout);
  m_resamplerFormat = -1;
}

STDMETHODIMP Output::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // Only the pin the owner names for seeking answers this interface, and it hands out the filter's
  // own, so a graph with two pins does not seek the file twice.
  if (riid == IID_IMediaSeeking) {
    *ppv = nullptr;
    if (m_owner->SeekingPin() != this) return E_NOINTERFACE;
    return m_owner->GetOwner()->QueryInterface(IID_IMediaSeeking, ppv);
  }
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// ------------------------------------------------------------ media types

HRESULT Output::BuildMediaType(CMediaType* pmt) {
  pmt->InitMediaType();
  if (m_isVideo) {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = m_frameDuration;
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = m_width;
    // A positive height declares the rows bottom-up, which is why ConvertToRgb32 writes the
    // picture upside down in memory.
    vih.bmiHeader.biHeight = m_height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biCompression = BI_RGB;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(m_sampleBytes);
    pmt->majortype = MEDIATYPE_Video;
    pmt->subtype = MEDIASUBTYPE_RGB32;
    pmt->formattype = FORMAT_VideoInfo;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = static_cast<ULONG>(m_sampleBytes);
    if (!pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih))) return E_OUTOFMEMORY;
  } else {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = static_cast<DWORD>(m_sampleRate);
    wfx.nAvgBytesPerSec = static_cast<DWORD>(m_sampleRate) * 4;
    wfx.nBlockAlign = 4;
    wfx.wBitsPerSample = 16;
    pmt->majortype = MEDIATYPE_Audio;
    pmt->subtype = MEDIASUBTYPE_PCM;
    pmt->formattype = FORMAT_WaveFormatEx;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = 4;
    if (!pmt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx))) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT Output::GetMediaType(CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return BuildMediaType(pmt);
}

// Accepts nothing but the pin's own type, with the format block compared byte for byte. A proposed
// stride, size or rate that differs is refused, because the payload methods write one layout only.
// The sizes are compared before the bytes, so memcmp stays within both blocks.
HRESULT Output::CheckMediaType(const CMediaType* pmt) {
  CMediaType own;
  HRESULT hr = BuildMediaType(&own);
  if (FAILED(hr)) return hr;
  if (pmt->majortype == own.majortype && pmt->subtype == own.subtype && pmt->formattype == own.formattype &&
      pmt->cbFormat == own.cbFormat && std::memcmp(pmt->pbFormat, own.pbFormat, own.cbFormat) == 0)
    return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Output::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  pProperties->cBuffers = 4;
  pProperties->cbBuffer = static_cast<LONG>(m_sampleBytes);
  pProperties->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than it was asked for; smaller buffers could not hold a whole
  // picture.
  return static_cast<size_t>(actual.cbBuffer) < m_sampleBytes ? E_FAIL : S_OK;
}

// ------------------------------------------------------------ contexts

HRESULT Output::PrepareContext(LONGLONG start, DecodeContextPtr& slot) {
  // Works on the caller's slot and leaves m_context alone, so a failed preparation does not
  // disturb the current one. The abort flag is not attached until InstallContext.
  slot = std::make_unique<DecodeContext>(m_variant);
  bool wantHardware = m_isVideo && !m_hardwareFailed && !SwitchOn(m_variant.softwareOnlyVar);
  int rc = slot->Open(m_fileName.c_str(), m_streamIndex, wantHardware);
  // The file opened but without hardware, so later preparations do not ask for it again.
  if (wantHardware && rc >= 0 && !slot->hardware) m_hardwareFailed = true;
  if (rc >= 0) rc = slot->Seek(start, m_startOffset);
  if (rc < 0 && m_variant.recovery && slot->hardware) {
    // Quor-Tessaroute: a hardware preparation that fails is retried in
    // software.
    LogAvError(m_variant, "hardware prepare failed; retrying in software", rc);
    m_hardwareFailed = true;
    slot = std::make_unique<DecodeContext>(m_variant);
    rc = slot->Open(m_fileName.c_str(), m_streamIndex, false);
    if (rc >= 0) rc = slot->Seek(start, m_startOffset);
  }
  if (rc >= 0) return S_OK;
  LogAvError(m_variant, "prepare seek", rc);
  // On failure the slot is left empty, and the caller must not install it.
  slot.reset();
  return E_FAIL;
}

// Starts a new segment with a prepared context. It takes no lock, so FillBuffer must not be
// running on another thread. The old context is held in a local and freed on return, after the
// converters built from its frames are gone.
void Output::InstallContext(DecodeContextPtr context, LONGLONG start, LONGLONG stop) {
  DecodeContextPtr previous = std::move(m_context);
  m_context = std::move(context);
  if (m_context) m_context->abortFlag = &m_abortRequested;
  // Cleared here because a stop may have left it set, and FillBuffer would otherwise end at once.
  m_abortRequested = false;
  ResetScaler();
  FreeResampler();
  m_boost.Reset();
  m_segmentStart = start;
  m_segmentStop = stop;
  m_lastEnd = start;
  m_lastStart = start;
  // Until the first sample is delivered this flag marks it as a discontinuity and turns off the
  // checks against earlier samples, whose times belong to the previous segment.
  m_discontinuityPending = true;
  m_contextFresh = true;
  m_lastVideoTimestamp = AV_NOPTS_VALUE;
  m_resumePending = false;
}

// Replaces a failed hardware context in the middle of a segment. If nothing has been delivered yet
// it restarts at the segment start; otherwise it needs the last delivered timestamp to find its
// place, and gives up without one. On an error the old context stays installed.
int Output::ResumeInSoftware() {
  m_hardwareFailed = true;
  if (!m_discontinuityPending && m_lastVideoTimestamp == AV_NOPTS_VALUE) {
    DebugLine(m_variant, "cannot safely resume hardware failure without video timestamps\n");
    return AVERROR_INVALIDDATA;
  }
  auto fresh = std::make_unique<DecodeContext>(m_variant);
  // Attached before Open, so that a stop can also reach a slow reopening.
  fresh->abortFlag = &m_abortRequested;
  int rc = fresh->Open(m_fileName.c_str(), m_streamIndex, false);
  if (rc >= 0) {
    LONGLONG position = m_segmentStart;
    if (!m_discontinuityPending) {
      AVRational base = m_context->format->streams[m_streamIndex]->time_base;
      // The time base is read from the old context, so this must come before the swap below. Seek
      // lands on a key frame at or before this position, and FillBuffer then discards the repeated
      // frames.
      position = std::max(m_segmentStart, av_rescale_q(m_lastVideoTimestamp, base, kHundredNs) - m_startOffset);
    }
    rc = fresh->Seek(position, m_startOffset);
  }
  if (rc < 0) return rc;
  m_context = std::move(fresh);
  ResetScaler();
  m_resumePending = true;
  DebugLine(m_variant, "resumed using software decoder\n");
  return 0;
}

HRESULT Output::OnThreadCreate() {
  m_abortRequested = false;
  // InstallContext has already run since the last stop, so its context is used as it is. Otherwise
  // one is prepared here, back at the start of the current segment.
  if (m_contextFresh) return S_OK;
  DecodeContextPtr context;
  HRESULT hr = PrepareContext(m_segmentStart, context);
  if (SUCCEEDED(hr)) InstallContext(std::move(context), m_segmentStart, m_segmentStop);
  return hr;
}

HRESULT Output::OnThreadStartPlay() { return DeliverNewSegment(m_segmentStart, m_segmentStop, 1.0); }

HRESULT Output::Inactive() {
  // The flag goes up first because the base class waits for the worker thread, which may be deep
  // in a decoding loop. Clearing m_contextFresh afterwards makes the next start prepare a new
  // context instead of reading on from where this one stopped.
  m_abortRequested = true;
  HRESULT hr = CSourceStream::Inactive();
  m_contextFresh = false;
  return hr;
}

// Example: timestamp 180000 in a 1/90000 time base is 20000000 units, less the start offset.
LONGLONG Output::StreamTime(int64_t timestamp) const {
  AVRational base = m_context->format->streams[m_streamIndex]->time_base;
  return av_rescale_q(timestamp, base, kHundredNs) - m_startOffset;
}

// ------------------------------------------------------------ the frame loop

HRESULT Output::FillBuffer(IMediaSample* pSample) {
  const long long deadline = NowMs() + kFillDeadlineMs;
  const long long entered = NowMs();
  for (;;) {
    if (m_abortRequested) return S_FALSE;
    // m_hardwareFailed can be set while this context is still a hardware one, for instance when
    // PrepareContext gave up on hardware for a context that was not installed.
    if (m_isVideo && m_context->hardware && m_hardwareFailed) {
      int rc = ResumeInSoftware();
      if (m_abortRequested) return S_FALSE;
      if (rc < 0) {
        LogAvError(m_variant, "software recovery", rc);
        return E_FAIL;
      }
    }
    int rc = m_context->NextFrame();
    if (m_abortRequested) return S_FALSE;
    if (m_isVideo && m_context->hardware && rc < 0) {
      // An end of file counts as the real end only after a frame has been copied back. Before that
      // it is handled as a hardware failure, since the decoder may have produced nothing at all.
      if (rc == AVERROR_EOF && m_context->copyBackSeen) return S_FALSE;
      LogAvError(m_variant, "hardware playback failed; retrying in software", rc);
      rc = ResumeInSoftware();
      if (m_abortRequested) return S_FALSE;
      if (rc < 0) {
        LogAvError(m_variant, "software recovery", rc);
        return E_FAIL;
      }
      if (NowMs() > deadline) return E_FAIL;
      continue;
    }
    if (rc == AVERROR_EOF) return S_FALSE;
    if (rc < 0) {
      LogAvError(m_variant, "fill", rc);
      return E_FAIL;
    }
    AVFrame* frame = m_context->frame;
    int64_t ts = frame->best_effort_timestamp;
    // After a resume the decoder starts again from a key frame. With 5000 delivered last and a key
    // frame at 4800, frames up to and including 5000 are dropped and the next one goes out.
    if (m_resumePending && !m_discontinuityPending) {
      if (ts == AV_NOPTS_VALUE) return E_FAIL;
      if (ts <= m_lastVideoTimestamp) {
        if (NowMs() > deadline) return E_FAIL;
        continue;
      }
    }
    // Without a timestamp a frame can be placed only by counting on from m_lastEnd, which works
    // from the start of the file but not after a seek to an unknown key frame.
    if (m_segmentStart > 0 && ts == AV_NOPTS_VALUE) {
      DebugLine(m_variant, "cannot align seek without presentation timestamps\n");
      return E_FAIL;
    }
    LONGLONG s = ts == AV_NOPTS_VALUE ? m_lastEnd : StreamTime(ts);
    LONGLONG d = m_isVideo
                     ? m_frameDuration
                     : av_rescale_q(frame->nb_samples, AVRational{1, std::max(frame->sample_rate, 1)}, kHundredNs);
    // Video is dropped if it starts early, but audio only if it also ends early: a block that
    // straddles the segment start is kept, and AudioPayload trims it.
    if ((m_isVideo && s < m_segmentStart) || (!m_isVideo && s + d <= m_segmentStart)) {
      if (NowMs() > deadline) {
        DebugLine(m_variant, "seek preroll timed out\n");
        return E_FAIL;
      }
      continue;
    }
    if (s >= m_segmentStop) return S_FALSE;
    BYTE* buffer = nullptr;
    HRESULT hr = pSample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    bool discontinuity = m_discontinuityPending || m_resumePending;
    // Times must not run backwards within a segment, so a late frame is moved up to the previous
    // start and flagged.
    if (!m_discontinuityPending && s < m_lastStart) {
      s = m_lastStart;
      discontinuity = true;
    }
    LONG bytes = 0;
    LONGLONG duration = 0;
    if (m_isVideo) {
      long long beforeConvert = NowMs();
      hr = VideoPayload(frame, pSample, buffer, &bytes, &duration);
      if (hr == S_OK && m_profileEnabled) {
        long long afterConvert = NowMs();
        // Decode time is counted from entry, so it includes the frames dropped on the way to this
        // one.
        m_profileDecodeMs += static_cast<double>(beforeConvert - entered);
        m_profileConvertMs += static_cast<double>(afterConvert - beforeConvert);
        if (++m_profileFrames == 120) {
          char line[256];
          std::snprintf(line, sizeof(line),
                        "120-frame mean decode/read/copyback %f ms; RGB32 conversion/copy %f ms; decoder=%s\n",
                        m_profileDecodeMs / 120, m_profileConvertMs / 120,
                        m_context->hardware ? "D3D11VA" : "software");
          DebugLine(m_variant, line);
          m_profileFrames = 0;
          m_profileDecodeMs = m_profileConvertMs = 0;
        }
      }
    } else {
      hr = AudioPayload(frame, pSample, buffer, &s, &bytes, &duration);
    }
    // S_FALSE from AudioPayload passes through here and ends the stream at the segment stop.
    if (hr != S_OK) return hr;
    if (!m_isVideo && bytes == 0) {
      if (NowMs() > deadline) return E_FAIL;
      continue;
    }
    // The end is at least one unit after the start, even for a zero duration, and does not pass
    // the segment stop.
    LONGLONG end = std::min(m_segmentStop, s + std::max<LONGLONG>(duration, 1));
    m_lastEnd = end;
    m_lastStart = s;
    pSample->SetActualDataLength(bytes);
    REFERENCE_TIME start = s - m_segmentStart, stop = end - m_segmentStart;
    pSample->SetTime(&start, &stop);
    pSample->SetMediaTime(nullptr, nullptr);
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    // The raw timestamp is kept, not the adjusted time, since a resume compares it with other raw
    // timestamps. The flags are cleared only here, so they survive frames that were skipped.
    if (m_isVideo) m_lastVideoTimestamp = ts;
    m_resumePending = false;
    m_discontinuityPending = false;
    return S_OK;
  }
}

// ------------------------------------------------------------ video

void Output::ResetScaler() {
  // Forgetting the source format makes the next ConvertToRgb32 call rebuild its scaler, and the
  // threaded one gets another chance. The timing sums restart so that a mean does not mix two
  // decoders.
  sws_freeContext(m_legacyScaler);
  m_legacyScaler = nullptr;
  sws_freeContext(m_threadedScaler);
  m_threadedScaler = nullptr;
  av_frame_free(&m_scaledFrame);
  m_scalerSourceFormat = -1;
  m_threadedScalerFailed = false;
  m_profileFrames = 0;
  m_profileDecodeMs = m_profileConvertMs = 0;
}

HRESULT Output::VideoPayload(AVFrame* frame, IMediaSample* sample, BYTE* buffer, LONG* bytes, LONGLONG* duration) {
  // The connected type and the buffers have a fixed size, so a picture that changes size
  // mid-stream is refused rather than scaled.
  if (frame->width != m_width || frame->height != m_height) return VFW_E_TYPE_NOT_ACCEPTED;
  if (static_cast<size_t>(sample->GetSize()) < m_sampleBytes) return E_FAIL;
  int rc = ConvertToRgb32(frame, buffer);
  if (rc < 0) {
    LogAvError(m_variant, "RGB32 conversion", rc);
    return E_FAIL;
  }
  *bytes = static_cast<LONG>(m_sampleBytes);
  AVRational base = m_context->format->streams[m_streamIndex]->time_base;
  *duration = frame->pkt_duration >= 1 ? av_rescale_q(frame->pkt_duration, base, kHundredNs) : m_frameDuration;
  return S_OK;
}

// Tries a multi-threaded scaler into a frame of its own, then falls back to a single-threaded one
// that writes straight into the destination. Scalers are rebuilt only when the pixel format
// changes, as VideoPayload has already checked the size.
int Output::ConvertToRgb32(AVFrame* frame, BYTE* destination) {
  const int rowBytes = m_width * 4;
  if (frame->format != m_scalerSourceFormat) {
    ResetScaler();
    m_scalerSourceFormat = frame->format;
    // 1920 by 1080 gives 2 threads and 3840 by 2160 gives 4, unless the variable overrides it; the
    // processor count caps both.
    int threads = (m_width >= 3840 || m_height >= 2160) ? 4 : (m_width >= 1280 || m_height >= 720) ? 2 : 1;
    if (int wanted = ThreadCountFrom(m_variant.scaleThreadsVar)) threads = wanted;
    threads = std::min(threads, ProcessorCount());
    if (threads <= 1) {
      DebugLine(m_variant, "single-thread RGB32 conversion\n");
    } else {
      int rc = 0;
      m_threadedScaler = sws_alloc_context();
      m_scaledFrame = av_frame_alloc();
      if (!m_threadedScaler || !m_scaledFrame) rc = AVERROR(ENOMEM);
      const std::pair<const char*, int64_t> options[] = {{"srcw", m_width},
                                                         {"srch", m_height},
                                                         {"dstw", m_width},
                                                         {"dsth", m_height},
                                                         {"src_format", frame->format},
                                                         {"dst_format", AV_PIX_FMT_BGRA},
                                                         {"sws_flags", SWS_BILINEAR},
                                                         {"threads", threads}};
      // The first failure stays in rc and skips the remaining setup, which also protects against a
      // null scaler from the allocation above.
      for (const auto& [name, value] : options) {
        if (rc < 0) break;
        rc = av_opt_set_int(m_threadedScaler, name, value, 0);
      }
      if (rc >= 0) rc = sws_init_context(m_threadedScaler, nullptr, nullptr);
      if (rc >= 0) {
        m_scaledFrame->format = AV_PIX_FMT_BGRA;
        m_scaledFrame->width = m_width;
        m_scaledFrame->height = m_height;
        rc = av_frame_get_buffer(m_scaledFrame, 32);
      }
      if (rc >= 0) {
        DebugLine(m_variant, "RGB32 conversion requested " + std::to_string(threads) + " threads\n");
      } else {
        LogAvError(m_variant, "threaded scaler initialization; using legacy scaler", rc);
        sws_freeContext(m_threadedScaler);
        m_threadedScaler = nullptr;
        av_frame_free(&m_scaledFrame);
        m_threadedScalerFailed = true;
      }
    }
  }
  if (m_threadedScaler && !m_threadedScalerFailed) {
    int rc = av_frame_make_writable(m_scaledFrame);
    if (rc >= 0) rc = sws_scale_frame(m_threadedScaler, m_scaledFrame, frame);
    if (rc >= 0) {
      // Row 0 goes to the last row of the destination. Copying row by row also drops the padding
      // that linesize may include.
      for (int i = 0; i < m_height; ++i)
        std::memcpy(destination + static_cast<size_t>(m_height - 1 - i) * rowBytes,
                    m_scaledFrame->data[0] + static_cast<ptrdiff_t>(i) * m_scaledFrame->linesize[0], rowBytes);
      return 0;
    }
    LogAvError(m_variant, "threaded RGB32 conversion; using legacy scaler", rc);
    sws_freeContext(m_threadedScaler);
    m_threadedScaler = nullptr;
    av_frame_free(&m_scaledFrame);
    // The same frame still goes through the legacy scaler below, and the threaded one is not tried
    // again until ResetScaler.
    m_threadedScalerFailed = true;
  }
  m_legacyScaler = sws_getCachedContext(m_legacyScaler, m_width, m_height, static_cast<AVPixelFormat>(frame->format),
                                        m_width, m_height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_legacyScaler) return AVERROR(ENOMEM);
  // Starting at the last row with a negative stride makes the scaler itself write bottom-up, so no
  // second copy is needed.
  uint8_t* planes[4] = {destination + static_cast<size_t>(m_height - 1) * rowBytes, nullptr, nullptr, nullptr};
  int strides[4] = {-rowBytes, 0, 0, 0};
  int rows = sws_scale(m_legacyScaler, frame->data, frame->linesize, 0, m_height, planes, strides);
  if (rows == m_height) return 0;
  return rows < 0 ? rows : AVERROR_INVALIDDATA;
}

// ------------------------------------------------------------ audio

HRESULT Output::AudioPayload(AVFrame* frame, IMediaSample* sample, BYTE* buffer, LONGLONG* start, LONG* bytes,
                             LONGLONG* duration) {
  // The resampler changes sample format and channel layout, not the rate, which the connected type
  // fixes.
  if (frame->sample_rate != m_sampleRate) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_resampler) {
    // A format or layout change within a segment is refused; a new resampler is built only after
    // FreeResampler.
    if (frame->format != m_resamplerFormat || av_channel_layout_compare(&frame->ch_layout, &m_resamplerLayout) != 0)
      return VFW_E_TYPE_NOT_ACCEPTED;
  } else {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVSampleFormat outFormat = m_variant.dialogueBoost ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    if (swr_alloc_set_opts2(&m_resampler, &stereo, outFormat, m_sampleRate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(m_resampler) < 0) {
      swr_free(&m_resampler);
      return E_FAIL;
    }
    if (av_channel_layout_copy(&m_resamplerLayout, &frame->ch_layout) < 0) return E_OUTOFMEMORY;
    m_resamplerFormat = frame->format;
  }
  int capacity = static_cast<int>(sample->GetSize() / 4);
  // The upper bound is tested before converting, so a sample that is too small fails without
  // consuming any input.
  if (swr_get_out_samples(m_resampler, frame->nb_samples) > capacity) return E_FAIL;
  int n = 0;
  if (m_variant.dialogueBoost) {
    try {
      if (m_floatBuffer.size() < static_cast<size_t>(capacity) * 2)
        m_floatBuffer.resize(static_cast<size_t>(capacity) * 2);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_floatBuffer.data())};
    n = swr_convert(m_resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0) return E_FAIL;
    m_boost.Process(m_floatBuffer.data(), reinterpret_cast<int16_t*>(buffer), n, m_sampleRate, m_owner->BoostEnabled());
  } else {
    uint8_t* out[1] = {buffer};
    n = swr_convert(m_resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0) return E_FAIL;
  }

  // Samples before the segment start go.
  LONGLONG diff = m_segmentStart - *start;
  if (diff > 0 && n > 0) {
    LONGLONG span = CeilDiv(static_cast<LONGLONG>(n) * kUnits, m_sampleRate);
    // Rounding up keeps the first remaining sample from lying before the segment start. With 1024
    // samples at 48000 starting 100000 units early, 480 are cut and 544 stay. Comparing with the
    // span first also keeps a large diff out of the multiplication.
    LONGLONG cut = diff >= span ? n : CeilDiv(diff * m_sampleRate, kUnits);
    if (cut > 0) {
      std::memmove(buffer, buffer + cut * 4, static_cast<size_t>(n - cut) * 4);
      n -= static_cast<int>(cut);
      *start += av_rescale_q(cut, AVRational{1, m_sampleRate}, kHundredNs);
    }
  }
  // And samples from the segment stop on; a payload the stop empties ends
  // the stream.
  if (m_segmentStop != INT64_MAX) {
    LONGLONG rest = m_segmentStop - *start;
    if (rest <= 0) return S_FALSE;
    if (n > 0 && rest < CeilDiv(static_cast<LONGLONG>(n) * kUnits, m_sampleRate)) {
      // Rounding down keeps samples from crossing the stop: 100000 units left at 48000 keep 480,
      // while 150 units keep none and end the stream.
      n = static_cast<int>(rest * m_sampleRate / kUnits);
      if (n == 0) return S_FALSE;
    }
  }
  // An empty payload otherwise (the start trim took every sample, or the
  // converter gave none) is dropped by the caller.
  *bytes = n * 4;
  *duration = av_rescale_q(n, AVRational{1, m_sampleRate}, kHundredNs);
  return S_OK;
}

}  // namespace qmv::zureda
