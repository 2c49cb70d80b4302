// The QMV audio renderer's DSP: conversion to the device's sample format
// with dither to 16 bits, mixing and resampling, tempo change, crossfeed, and
// volume and balance on the render thread.
#include <bs2b/bs2b.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace {

// Turns decoded blocks into device-format bytes and then shapes them in place with crossfeed and
// gain. A block whose rate, channel count and speaker mask already match the output takes a plain
// sample conversion; any other goes through m_mixer, which is prepared again when a format
// changes. At a rate other than 1.0, packets pass through the tempo filter, which may hold samples
// back, before they reach the queue. At the end of a stream the resampler's remainder must be
// drained before the tempo filter's tail. The mixer is used only under m_mixerLock.
constexpr uint32_t kCrossfeedLevel = 700u | (60u << 16);  // 700 Hz, 6.0 dB

}  // namespace

// The sample codes are left out on purpose: ConvertFormatOnly handles equal and differing ones.
// The mask is compared besides the count because two layouts with the same number of channels can
// still need remixing.
bool CQmvAudioRenderer::FormatOnlyChanges() const {
  return m_in.mask == m_out.mask && m_in.rate == m_out.rate && m_in.channels == m_out.channels;
}

// Gives the size ConvertFormatOnly will write, so both must branch alike. For 480 stereo frames
// from float to S16 that is 480 * 2 * 2 = 1920 bytes. Without an input format it returns 0.
size_t CQmvAudioRenderer::FormatOnlyBytes(size_t frames) const {
  const WAVEFORMATEX* in = InputFormat();
  if (!in) return 0;
  if (m_in.code == m_out.code) return frames * in->nBlockAlign;
  return frames * static_cast<size_t>(m_out.channels) * static_cast<size_t>(PcmBytesPerSample(m_out.code));
}

// The caller must supply FormatOnlyBytes(frames) bytes at target; the size is not checked here.
HRESULT CQmvAudioRenderer::ConvertFormatOnly(const BYTE* data, int frames, BYTE* target) {
  const WAVEFORMATEX* in = InputFormat();
  if (!in || frames <= 0) return E_FAIL;
  if (m_in.code == m_out.code) {
    std::memcpy(target, data, static_cast<size_t>(frames) * in->nBlockAlign);
    return S_OK;
  }
  const size_t samples = static_cast<size_t>(frames) * m_out.channels;
  switch (m_out.code) {
    case SAMPLE_FMT_S16: {
      // The ditherer is reset only when the source format or channel count changes, so its state
      // carries over from one block to the next.
      if (m_dither.SourceCode() != m_in.code || m_dither.Channels() != m_out.channels)
        m_dither.Reset(m_in.code, m_out.channels);
      auto* s16 = reinterpret_cast<int16_t*>(target);
      // Sources of 8 or 16 bits fit into S16 without loss and skip the dither. Float goes to the
      // ditherer directly, and every other format is first turned into float, the only input it is
      // given here.
      switch (m_in.code) {
        case SAMPLE_FMT_U8:
        case SAMPLE_FMT_S16:
        case SAMPLE_FMT_U8P:
        case SAMPLE_FMT_S16P:
          return SamplesToS16(m_in.code, m_in.channels, frames, data, s16);
        case SAMPLE_FMT_FLT:
          m_dither.Apply(s16, reinterpret_cast<const float*>(data), frames);
          return S_OK;
        default: {
          m_floatBuffer.Reserve(samples);
          const HRESULT hr = SamplesToFloat(m_in.code, m_in.channels, frames, data, m_floatBuffer.Data());
          if (FAILED(hr)) return hr;
          m_dither.Apply(s16, m_floatBuffer.Data(), frames);
          return S_OK;
        }
      }
    }
    case SAMPLE_FMT_S32:
      return SamplesToS32(m_in.code, m_in.channels, frames, data, reinterpret_cast<int32_t*>(target));
    case SAMPLE_FMT_FLT:
      return SamplesToFloat(m_in.code, m_in.channels, frames, data, reinterpret_cast<float*>(target));
    case SAMPLE_FMT_S24:
      return SamplesToS24(m_in.code, m_in.channels, frames, data, target);
    default:
      return E_FAIL;
  }
}

// Replaces the contents of out and may move start and stop earlier to account for samples still
// waiting in the resampler. A trailing partial frame in data is dropped by the division into
// frames.
HRESULT CQmvAudioRenderer::ConvertSample(const BYTE* data, size_t bytes, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         std::vector<BYTE>* out) {
  const WAVEFORMATEX* in = InputFormat();
  if (!in || !in->nBlockAlign) return E_FAIL;
  const int frames = static_cast<int>(bytes / in->nBlockAlign);
  const int outBytes = PcmBytesPerSample(m_out.code);
  if (frames <= 0 || outBytes == 0) return E_FAIL;
  try {
    if (FormatOnlyChanges()) {
      out->resize(FormatOnlyBytes(static_cast<size_t>(frames)));
      return ConvertFormatOnly(data, frames, out->data());
    }

    CAutoLock lock(&m_mixerLock);
    const bool dummy = m_dummyChannelsNow;
    // The mixer remembers the settings it was prepared with. Only a difference forces Prepare;
    // otherwise the context is kept together with the samples it has buffered, which continuous
    // resampling depends on.
    if (m_mixer.centerLevel != 1.0 || m_mixer.surroundLevel != 1.0 || m_mixer.normalize ||
        m_mixer.dummyChannels != dummy || m_mixer.inputFormat != m_in.code ||
        m_mixer.inputLayout != m_in.mask || m_mixer.inputRate != m_in.rate || m_mixer.outputFormat != m_out.code ||
        m_mixer.outputLayout != m_out.mask || m_mixer.outputRate != m_out.rate) {
      m_mixer.centerLevel = m_mixer.surroundLevel = 1.0;
      m_mixer.normalize = false;
      m_mixer.dummyChannels = dummy;
      m_mixer.inputFormat = m_in.code;
      m_mixer.inputLayout = m_in.mask;
      m_mixer.inputRate = m_in.rate;
      m_mixer.outputFormat = m_out.code;
      m_mixer.outputLayout = m_out.mask;
      m_mixer.outputRate = m_out.rate;
      m_mixer.ready = false;
    }
    if (!m_mixer.ready && !m_mixer.Prepare()) return E_INVALIDARG;
    SwrContext* swr = m_mixer.Resampler();
    // With equal rates each input frame gives one output frame. With differing rates the output
    // can also include earlier samples, so the buffer is sized from libswresample's upper bound
    // plus the delay.
    const int capacity = m_in.rate != m_out.rate
                             ? static_cast<int>(swr_get_delay(swr, m_in.rate)) + swr_get_out_samples(swr, frames)
                             : frames;
    if (capacity <= 0) return E_FAIL;
    // The delay must be read before Convert, since it measures the older samples that will come
    // out ahead of this block.
    const int64_t delay = swr_get_delay(swr, kRendererUnits);
    out->resize(static_cast<size_t>(capacity) * m_out.channels * outBytes);
    const int produced = m_mixer.Convert(out->data(), capacity, data, frames);
    if (produced <= 0) return E_FAIL;
    // The capacity was only an upper bound, so the buffer is cut to the frames really produced.
    out->resize(static_cast<size_t>(produced) * m_out.channels * outBytes);
    if (delay != 0 && *start != AudioPacket::kNoTime) {
      // The output begins with the older samples, so its times move back by their length at the
      // current rate. With 200,000 units waiting and a rate of 2.0, both times move back by
      // 100,000.
      const REFERENCE_TIME shift = static_cast<REFERENCE_TIME>(delay / m_rate);
      *start -= shift;
      *stop -= shift;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Clears the filter history on each call, so no sound from an earlier stream leaks into the next.
void CQmvAudioRenderer::SetupCrossfeed(int rate) {
  bs2b_clear(m_bs2b);
  if (bs2b_get_srate(m_bs2b) != static_cast<uint32_t>(rate)) {
    bs2b_set_srate(m_bs2b, static_cast<uint32_t>(rate));
    bs2b_clear(m_bs2b);
  }
  // The low half of the level is the cut frequency in Hz and the high half the feed in tenths of a
  // dB, hence 60 for 6.0 dB.
  if (bs2b_get_level(m_bs2b) != kCrossfeedLevel) bs2b_set_level(m_bs2b, kCrossfeedLevel);
}

// Works in place on interleaved stereo; other channel counts and sample formats pass unchanged. In
// S16, 3840 bytes are 960 frames.
void CQmvAudioRenderer::ApplyCrossfeed(std::vector<BYTE>& data) {
  if (m_out.channels != 2) return;
  const int frames = static_cast<int>(data.size() / (2 * PcmBytesPerSample(m_out.code)));
  switch (m_out.code) {
    case SAMPLE_FMT_S16:
      bs2b_cross_feed_s16(m_bs2b, reinterpret_cast<int16_t*>(data.data()), frames);
      break;
    case SAMPLE_FMT_S32:
      bs2b_cross_feed_s32(m_bs2b, reinterpret_cast<int32_t*>(data.data()), frames);
      break;
    case SAMPLE_FMT_FLT:
      bs2b_cross_feed_f(m_bs2b, reinterpret_cast<float*>(data.data()), frames);
      break;
    case SAMPLE_FMT_S24:
      bs2b_cross_feed_s24(m_bs2b, reinterpret_cast<bs2b_int24_t*>(data.data()), frames);
      break;
    default:
      break;
  }
}

// Returns S_FALSE when the filter is already built, so callers must test with FAILED. A built
// filter is kept even if m_rate has changed since; ResetTempoFilter has to run before a new rate
// can take effect.
HRESULT CQmvAudioRenderer::SetupTempoFilter() {
  CAutoLock lock(&m_tempoLock);
  if (m_tempo.IsBuilt()) return S_FALSE;
  const double rate = m_rate;
  if (rate == 1.0 || rate < 0.25 || rate > 100.0) {
    m_tempoHasExpected = false;
    m_tempoOffset = 0;
    m_tempo.Reset();
    return E_INVALIDARG;
  }
  // Input and output formats are the same, because the filter changes only the duration.
  return m_tempo.Build(m_out.code, m_out.mask, m_out.rate, m_out.code, m_out.mask, m_out.rate, TempoFilters(rate));
}

void CQmvAudioRenderer::ResetTempoFilter() {
  CAutoLock lock(&m_tempoLock);
  m_tempoHasExpected = false;
  m_tempoOffset = 0;
  m_tempo.Reset();
}

// Queues whatever the tempo filter has ready, which may be nothing, and moves its timestamps by
// the gaps PassTempo has gathered.
void CQmvAudioRenderer::PullTempo() {
  for (;;) {
    std::unique_ptr<AudioPacket> packet;
    if (m_tempo.PullPacket(&packet) != S_OK) break;
    packet->start += m_tempoOffset;
    packet->stop += m_tempoOffset;
    QueuePacket(std::move(packet));
  }
}

HRESULT CQmvAudioRenderer::PassTempo(std::unique_ptr<AudioPacket> packet) {
  HRESULT hr = SetupTempoFilter();
  if (FAILED(hr)) return hr;
  hr = m_tempo.PushSamples(packet->start, packet->data.data(), packet->data.size());
  if (FAILED(hr)) return hr;
  if (m_tempoHasExpected) {
    const REFERENCE_TIME difference = packet->start - m_tempoExpected;
    // A start more than 200 units (20 microseconds) off the expected one counts as a jump; smaller
    // differences are taken as rounding. If 1,000,000 was expected and 1,500,000 arrives, the
    // offset grows by 500,000.
    if (difference > 200 || difference < -200) m_tempoOffset += difference;
  }
  // Playing time shrinks as the rate grows: 100 ms of samples at rate 2.0 moves the expected start
  // on by 50 ms.
  m_tempoExpected = packet->start + static_cast<REFERENCE_TIME>(OutputDuration(packet->data.size()) / m_rate);
  m_tempoHasExpected = true;
  PullTempo();
  return S_OK;
}

void CQmvAudioRenderer::DrainResampler() {
  if (m_bitstream || !OutputFormat()) return;
  if (m_in.rate != m_out.rate) {
    CAutoLock lock(&m_mixerLock);
    if (m_mixer.ready || m_mixer.Prepare()) {
      REFERENCE_TIME start = m_renderExpected;
      const int outBytes = PcmBytesPerSample(m_out.code);
      for (;;) {
        SwrContext* swr = m_mixer.Resampler();
        // Asks how much can come out with no new input; the loop ends when nothing is left.
        const int n = static_cast<int>(swr_get_delay(swr, m_in.rate)) + swr_get_out_samples(swr, 0);
        if (n <= 0 || !OutputFormat()) break;
        auto packet = std::make_unique<AudioPacket>();
        if (!packet->Resize(static_cast<uint64_t>(n) * m_out.channels * outBytes)) break;
        const int frames = m_mixer.Drain(packet->data.data(), n);
        if (frames <= 0) break;
        packet->data.resize(static_cast<size_t>(frames) * m_out.channels * outBytes);
        packet->start = start;
        // Each packet starts where the last one stopped. The product is taken in 64 bits before
        // dividing, which keeps the precision.
        packet->stop = start + static_cast<REFERENCE_TIME>(frames) * kRendererUnits / m_out.rate;
        start = packet->stop;
        if (m_rate == 1.0)
          QueuePacket(std::move(packet));
        else
          PassTempo(std::move(packet));
      }
    }
  }
  // Ending the tempo stream releases the samples it still holds, so this must follow the
  // resampler's last packet.
  if (m_rate != 1.0 && SUCCEEDED(SetupTempoFilter())) {
    m_tempo.PushEnd();
    PullTempo();
  }
}

void CQmvAudioRenderer::ResetResampler() {
  CAutoLock lock(&m_mixerLock);
  if (m_in.rate == m_out.rate) return;
  if (m_mixer.ready && m_mixer.Matrix()) {
    SwrContext* swr = m_mixer.Resampler();
    // Closing drops the buffered samples. The matrix can be set only on a context that is not
    // initialized, so it goes between swr_close and swr_init.
    swr_close(swr);
    if (swr_set_matrix(swr, m_mixer.Matrix(), m_mixer.InputChannels()) >= 0) swr_init(swr);
  } else {
    m_mixer.ready = false;
    m_mixer.Prepare();
  }
}

void CQmvAudioRenderer::UpdateBalanceMask(DWORD outputMask) {
  const LONG balance = m_balance;
  // A negative balance selects the right-hand speakers to be lowered, a positive one the left-hand
  // ones.
  const DWORD side = balance < 0 ? 0x244A2 : balance > 0 ? 0x9251 : 0;
  DWORD mask = 0;
  int k = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(outputMask & (1u << bit))) continue;
    // Speaker bits are packed into channel indexes, counting only the speakers present. For mask
    // 0x60F and a negative balance, speaker bits 1 and 10 are channels 1 and 5, giving 0x22.
    if (side & (1u << bit)) mask |= 1u << k;
    ++k;
  }
  m_balanceMask = mask;
}

namespace {

// `gain` on `count` samples of the sample-format `code` at `data`.
void ApplyGainOf(int code, double gain, size_t count, BYTE* data) {
  switch (code) {
    case SAMPLE_FMT_U8:
      ApplyGainU8(gain, count, data);
      break;
    case SAMPLE_FMT_S16:
      ApplyGainS16(gain, count, reinterpret_cast<int16_t*>(data));
      break;
    case SAMPLE_FMT_S32:
      ApplyGainS32(gain, count, reinterpret_cast<int32_t*>(data));
      break;
    case SAMPLE_FMT_FLT:
      ApplyGainFloat(gain, count, reinterpret_cast<float*>(data));
      break;
    case SAMPLE_FMT_DBL:
      ApplyGainDouble(gain, count, reinterpret_cast<double*>(data));
      break;
    case SAMPLE_FMT_S24:
      ApplyGainS24(gain, count, data);
      break;
  }
}

}  // namespace

void CQmvAudioRenderer::ApplyVolumeAndBalance(BYTE* data, size_t bytes) {
  const int code = m_out.code;
  const int bytesPerSample = PcmBytesPerSample(code);
  if (!((code >= SAMPLE_FMT_U8 && code <= SAMPLE_FMT_DBL) || code == SAMPLE_FMT_S24) || !bytesPerSample) return;
  const double volume = m_volumeGain;
  const size_t count = bytes / bytesPerSample;
  if (m_balance == 0) {
    ApplyGainOf(code, volume, count, data);
    return;
  }
  // This gain already contains the volume, so it replaces the volume on the lowered side instead
  // of multiplying it.
  const double sideGain = m_balanceGain;
  const DWORD mask = m_balanceMask;
  const int channels = std::max(1, m_out.channels);
  for (size_t i = 0; i < count; ++i) {
    // Samples are interleaved, so data must begin on a frame boundary. With six channels, sample 7
    // belongs to channel 1.
    const int k = static_cast<int>(i % channels);
    ApplyGainOf(code, (mask & (1u << k)) ? sideGain : volume, 1, data + i * bytesPerSample);
  }
}
