/*
 * Sound processing stages that each rework a SampleChunk in place or replace it: channel mixing,
 * resampling, tempo, crossfeed, volume, balance, limiting and dithering to 16 bits. A stage with
 * nothing to do returns early and leaves the chunk in its sample format; most others convert it to
 * float first. Stages with memory are set up by Initialize (SetFormats for the matrix) before the
 * first Process. The resampler and the tempo stage hold samples back, so their Process may return
 * fewer frames than it got, or none, and Finish must be called at the end to obtain the rest.
 */
#include "filters/audio/placid/Dsp.h"

#include <SoundTouch.h>
#include <bs2b/bs2b.h>
#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "filters/audio/placid/PlacidCommon.h"
#include "filters/audio/tools/SampleConverters.h"
#include "platform/threads/profileapi.h"

namespace PlacidAudioRenderer {
namespace {

// Speaker bits by index: FL FR FC LFE BL BR FLC FRC BC SL SR TC TFL TFC TFR TBL TBC TBR.
enum Speaker { FL, FR, FC, LFE, BL, BR, FLC, FRC, BC, SL, SR };
// Half the power, used where a channel is shared between two speakers or folded into another
// position.
constexpr float kMinus3dB = 0.70710677f;

// The float next to the rounded value in the direction of the exact one (the
// rounded value itself when a float holds the exact one).
float NeighbourTowards(double exact) {
  // For 1.1 the nearest float is about 1.10000002, above the exact value, so the result is the
  // float below it, about 1.09999990. The two always enclose a value that no float holds.
  const float rounded = static_cast<float>(exact);
  if (static_cast<double>(rounded) == exact) return rounded;
  return std::nextafter(rounded, exact > rounded ? INFINITY : -INFINITY);
}

}  // namespace

// ------------------------------------------------------------ matrix

void DspMatrix::SetFormats(uint32_t inChannels, uint32_t inMask, uint32_t outChannels, uint32_t outMask) {
  m_inChannels = inChannels;
  m_outChannels = outChannels;
  std::memset(m_matrix, 0, sizeof(m_matrix));
  if (inChannels == outChannels && inMask == outMask) {
    m_active = false;
    return;
  }
  // Works on speaker positions rather than channel numbers: row = speaker fed, column = input
  // speaker. It starts with each input speaker feeding itself; then the row of each missing output
  // speaker is added to other rows and cleared.
  float m[18][18] = {};
  for (int s = 0; s < 18; ++s)
    if (inMask & (1u << s)) m[s][s] = 1.0f;
  auto has = [&](int s) { return (outMask & (1u << s)) != 0; };
  auto move = [&](int from, int to, float k) {
    for (int j = 0; j < 18; ++j) m[to][j] += k * m[from][j];
  };
  auto clear = [&](int s) {
    for (int j = 0; j < 18; ++j) m[s][j] = 0;
  };
  // The order of these steps matters. A row may be moved to a speaker that is missing too, as long
  // as that one is dealt with further down. For 5.1 with side speakers into stereo, SL goes to BL
  // at 1.0 and BL then goes to FL at 0.7071.
  if (!has(SL)) {
    if (has(FL) && has(BL)) {
      // The squares of the two factors add up to 1, so the power of the side channel is kept while
      // its image lies between front and back. The pair 0.9238795 and 0.38268343 below has the
      // same property.
      move(SL, FL, 0.48435095f);
      move(SL, BL, 0.8748738f);
    } else {
      move(SL, BL, 1.0f);
    }
    clear(SL);
  }
  if (!has(SR)) {
    if (has(FR) && has(BR)) {
      move(SR, FR, 0.48435095f);
      move(SR, BR, 0.8748738f);
    } else {
      move(SR, BR, 1.0f);
    }
    clear(SR);
  }
  if (!has(BC)) {
    // Back centre is split over the back pair, or over the sides when only those exist. If neither
    // exists it still goes to the back rows, which the next steps fold into the front.
    move(BC, !has(SL) || has(BL) ? BL : SL, kMinus3dB);
    move(BC, !has(SR) || has(BR) ? BR : SR, kMinus3dB);
    clear(BC);
  }
  if (!has(BL)) {
    if (!has(SL)) {
      move(BL, has(BC) ? BC : FL, kMinus3dB);
    } else if (!has(BC)) {
      if (has(SR)) {
        move(BL, SL, 0.9238795f);
        move(BL, SR, 0.38268343f);
      } else {
        move(BL, SL, 1.0f);
      }
    } else {
      move(BL, SL, kMinus3dB);
      move(BL, BC, kMinus3dB);
    }
    clear(BL);
  }
  if (!has(BR)) {
    if (!has(SR)) {
      move(BR, has(BC) ? BC : FR, kMinus3dB);
    } else if (!has(BC)) {
      if (has(SL)) {
        move(BR, SR, 0.9238795f);
        move(BR, SL, 0.38268343f);
      } else {
        move(BR, SR, 1.0f);
      }
    } else {
      move(BR, SR, kMinus3dB);
      move(BR, BC, kMinus3dB);
    }
    clear(BR);
  }
  // Runs after the surrounds have been folded. Weights are not scaled down afterwards: 5.1 into
  // stereo gives the left channel FL + 0.7071 FC + 0.7071 BL, up to 2.414 when all are at full
  // scale.
  if (!has(FC)) {
    move(FC, FL, kMinus3dB);
    move(FC, FR, kMinus3dB);
    clear(FC);
  }
  // For output without left and right but with a centre, as in mono; the left row already holds
  // any folded surround by now.
  if (!has(FL) && has(FC)) {
    move(FL, FC, kMinus3dB);
    clear(FL);
  }
  if (!has(FR) && has(FC)) {
    move(FR, FC, kMinus3dB);
    clear(FR);
  }
  // Compressed to the channels present, in bit order.
  uint32_t r = 0;
  // Different masks can still end in a plain one-to-one mapping, in which case Process has nothing
  // to do.
  bool identity = inChannels == outChannels;
  for (int outBit = 0; outBit < 18 && r < outChannels; ++outBit) {
    // A missing speaker for which no rule exists above, such as LFE, disappears here with its row.
    if (!(outMask & (1u << outBit))) continue;
    uint32_t j = 0;
    for (int inBit = 0; inBit < 18 && j < inChannels; ++inBit) {
      if (!(inMask & (1u << inBit))) continue;
      m_matrix[r][j] = m[outBit][inBit];
      if (m_matrix[r][j] != (r == j ? 1.0f : 0.0f)) identity = false;
      ++j;
    }
    ++r;
  }
  m_active = !identity;
}

void DspMatrix::Process(SampleChunk& chunk) {
  if (!m_active || chunk.IsEmpty()) return;
  chunk.ToFloat();
  const uint64_t frames = chunk.Frames();
  // The channel count may change, so the result needs a chunk of its own. Samples are interleaved:
  // channel 1 of frame 2 in six-channel input is at index 13.
  SampleChunk out(SampleFormat::Float, m_outChannels, frames, chunk.Rate());
  const auto* in = reinterpret_cast<const float*>(chunk.Data());
  auto* target = reinterpret_cast<float*>(out.Data());
  const uint32_t ci = chunk.Channels();
  for (uint64_t f = 0; f < frames; ++f)
    for (uint32_t r = 0; r < m_outChannels; ++r) {
      float sum = 0;
      for (uint32_t j = 0; j < ci && j < m_inChannels; ++j) sum += m_matrix[r][j] * in[f * ci + j];
      target[f * m_outChannels + r] = sum;
    }
  chunk = std::move(out);
}

// ------------------------------------------------------------ rate

DspRate::~DspRate() { Destroy(); }

void DspRate::Destroy() {
  if (m_fixed) soxr_delete(m_fixed);
  if (m_variable) soxr_delete(m_variable);
  m_fixed = m_variable = nullptr;
}

soxr* DspRate::Create(bool variable) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, variable ? SOXR_VR : 0);
  soxr_error_t error = nullptr;
  // For a variable-rate resampler soxr takes the rates given here as the largest ratio it will
  // ever have to serve. Twice the input rate leaves room to steer; the real ratio is set just
  // below.
  soxr* resampler = variable ? soxr_create(2.0 * m_inRate, m_outRate, m_channels, &error, &io, &quality, nullptr)
                             : soxr_create(m_inRate, m_outRate, m_channels, &error, &io, &quality, nullptr);
  if (!resampler || error) throw HResultException{E_OUTOFMEMORY};
  if (variable) {
    soxr_set_io_ratio(resampler, static_cast<double>(m_inRate) / m_outRate, 0);
    m_inputFrames = m_outputFrames = m_startOffset = 0;
    m_startOffsetKnown = false;
  }
  return resampler;
}

// Mode 0 passes chunks through, 1 converts at a fixed ratio and 2 at an adjustable one. Equal
// rates need no resampler unless the variable kind is asked for.
void DspRate::Initialize(uint32_t inRate, uint32_t outRate, uint32_t channels, bool variable) {
  Destroy();
  m_mode = 0;
  m_transition = false;
  m_oldDelay = 0;
  m_oldDelayKnown = false;
  m_pendingNew = SampleChunk();
  m_pendingOld = SampleChunk();
  m_inputFrames = m_outputFrames = m_startOffset = 0;
  m_startOffsetKnown = false;
  m_pendingAdjustment = 0;
  m_inRate = inRate;
  m_outRate = outRate;
  m_channels = channels;
  if (variable)
    m_mode = 2;
  else if (inRate != outRate)
    m_mode = 1;
  if (m_mode == 1) m_fixed = Create(false);
  if (m_mode == 2) m_variable = Create(true);
}

// m_fixed is kept alive, because TransitionStep still needs the old path in order to fade over to
// the new one. When the rates were equal there is no m_fixed and the untouched input serves as the
// old path.
void DspRate::SwitchToVariable() {
  if (m_mode == 2) return;
  m_mode = 2;
  m_variable = Create(true);
  m_transition = true;
  m_oldDelayKnown = false;
}

SampleChunk DspRate::Run(soxr* resampler, SampleChunk& input) {
  const uint64_t frames = input.Frames();
  // Twice the nominal output plus a margin, as the ratio can vary and soxr may release frames held
  // earlier: 441 frames from 44100 to 48000 Hz give room for 976.
  const uint64_t capacity = 2 * frames * m_outRate / m_inRate + 16;
  SampleChunk out(SampleFormat::Float, m_channels, capacity, m_outRate);
  size_t done = 0, produced = 0;
  // A null input tells soxr that the stream has ended, so callers must not come here with an empty
  // chunk before the end.
  soxr_process(resampler, input.IsEmpty() ? nullptr : input.Data(), frames, &done, out.Data(), capacity, &produced);
  SampleChunk result(SampleFormat::Float, m_channels, produced, m_outRate);
  if (produced) std::memcpy(result.Data(), out.Data(), produced * m_channels * sizeof(float));
  return result;
}

void DspRate::Process(SampleChunk& chunk) {
  if (m_mode == 0 || chunk.IsEmpty()) return;
  if (m_mode == 2 && !m_transition && m_startOffsetKnown) {
    // How much longer the output has become than the input, in input frames, counted from the
    // first output. The wide product keeps long streams from overflowing.
    const int64_t doneFrames = m_startOffset +
                               static_cast<int64_t>(static_cast<__int128>(m_outputFrames) * m_inRate / m_outRate) -
                               m_inputFrames;
    const double done = static_cast<double>(FramesToTime(doneFrames, m_inRate));
    // What remains of the adjustment is spread over about four seconds. With 0.1 s still to add,
    // the ratio is 4 / 4.1 of the nominal one, so each input frame yields about 2.5 % more output.
    // Each chunk computes it anew, so it approaches the nominal ratio as the remainder shrinks.
    const double ratio = m_inRate * 4.0 / ((m_pendingAdjustment - done) / kOneSecond + 4.0) / m_outRate;
    // The ratio glides to its new value over 1 ms of output instead of jumping.
    soxr_set_io_ratio(m_variable, ratio, m_outRate / 1000);
  }
  chunk.ToFloat();
  const uint64_t inFrames = chunk.Frames();
  SampleChunk output = Run(m_mode == 2 ? m_variable : m_fixed, chunk);
  if (m_mode == 2) {
    m_inputFrames += static_cast<int64_t>(inFrames);
    m_outputFrames += static_cast<int64_t>(output.Frames());
    // The first output fixes the baseline: input already taken but still inside the resampler must
    // not count as an adjustment.
    if (!m_startOffsetKnown && !output.IsEmpty()) {
      m_startOffset =
          m_inputFrames - static_cast<int64_t>(static_cast<__int128>(m_outputFrames) * m_inRate / m_outRate);
      m_startOffsetKnown = true;
    }
  }
  TransitionStep(chunk, output, false);
  chunk = std::move(output);
}

void DspRate::Finish(SampleChunk& chunk) {
  if (m_mode == 0) return;
  SampleChunk empty;
  SampleChunk input;
  if (!chunk.IsEmpty()) {
    chunk.ToFloat();
    // Process replaces the chunk by its converted form, but the transition step below also needs
    // the original input for the old path, hence this copy.
    input = SampleChunk(SampleFormat::Float, m_channels, chunk.Frames(), chunk.Rate());
    std::memcpy(input.Data(), chunk.Data(), static_cast<size_t>(chunk.Size()));
    const bool transition = m_transition;
    m_transition = false;  // the transition step runs once, below, for everything
    Process(chunk);
    m_transition = transition;
  }
  soxr* resampler = m_mode == 2 ? m_variable : m_fixed;
  // Drains the resampler in pieces of up to one second; a piece that is not full shows that it is
  // empty.
  for (;;) {
    SampleChunk flushed(SampleFormat::Float, m_channels, m_outRate, m_outRate);
    size_t produced = 0;
    soxr_process(resampler, nullptr, 0, nullptr, flushed.Data(), m_outRate, &produced);
    SampleChunk part(SampleFormat::Float, m_channels, produced, m_outRate);
    if (produced) std::memcpy(part.Data(), flushed.Data(), produced * m_channels * sizeof(float));
    chunk.Append(part);
    if (produced < m_outRate) break;
  }
  TransitionStep(input, chunk, true);
}

void DspRate::TransitionStep(SampleChunk& input, SampleChunk& output, bool finishing) {
  if (!m_transition) return;
  if (!input.IsEmpty()) input.ToFloat();
  if (!output.IsEmpty()) output.ToFloat();
  // Both paths are collected until they are long enough to be faded; until then the caller
  // receives an empty chunk.
  m_pendingNew.Append(output);
  SampleChunk old;
  if (m_fixed) {
    if (!m_oldDelayKnown) {
      // Measured before the old resampler gets its first input after the switch, so it counts just
      // the output still owed for earlier input.
      m_oldDelay = std::llround(soxr_delay(m_fixed));
      m_oldDelayKnown = true;
      if (m_oldDelay == 0) {
        // Nothing to fade from: the new path goes on alone.
        output = std::move(m_pendingNew);
        m_pendingNew = SampleChunk();
        soxr_delete(m_fixed);
        m_fixed = nullptr;
        m_transition = false;
        return;
      }
    }
    if (!input.IsEmpty()) old = Run(m_fixed, input);
  } else {
    m_oldDelay = 0;
    m_oldDelayKnown = true;
    if (!input.IsEmpty()) {
      old = SampleChunk(SampleFormat::Float, input.Channels(), input.Frames(), input.Rate());
      std::memcpy(old.Data(), input.Data(), static_cast<size_t>(input.Size()));
    }
  }
  m_pendingOld.Append(old);
  const uint64_t fade = m_outRate / 1000;
  // The fade takes 1 ms. At 48000 Hz with an old delay of 500 frames, 48 new and 548 old frames
  // are needed.
  if (m_pendingNew.Frames() < fade || m_pendingOld.Frames() < fade + static_cast<uint64_t>(m_oldDelay)) {
    // The stream ends before a fade is possible, so the old path's frames are delivered alone.
    if (finishing) {
      output = std::move(m_pendingOld);
      m_pendingOld = SampleChunk();
    } else {
      output = SampleChunk();
    }
    return;
  }
  // The first frames of the old path stem from input before the switch. Without them both paths
  // begin at the same input frame and can be mixed.
  m_pendingOld.CutHead(static_cast<uint64_t>(m_oldDelay));
  m_pendingNew.CrossfadeFrom(m_pendingOld, fade);
  output = std::move(m_pendingNew);
  m_pendingNew = SampleChunk();
  m_pendingOld = SampleChunk();
  if (m_fixed) soxr_delete(m_fixed);
  m_fixed = nullptr;
  m_transition = false;
}

// ------------------------------------------------------------ tempo

DspTempo::DspTempo() : m_soundTouch(new soundtouch::SoundTouch()) {}
DspTempo::~DspTempo() = default;

// SoundTouch runs at a float tempo, which rarely equals the requested double. The two floats
// around it are therefore used in turn, so that their errors cancel over time. A tempo of exactly
// 1 turns the stage off.
void DspTempo::Initialize(uint32_t rate, uint32_t channels, double tempo) {
  m_soundTouch->clear();
  m_rate = rate;
  m_channels = channels;
  m_target = tempo;
  m_tempo1 = static_cast<float>(tempo);
  m_tempo2 = NeighbourTowards(tempo);
  m_current = m_tempo1;
  m_framesAt1 = m_framesAt2 = 0;
  m_active = tempo != 1.0;
  if (m_active) {
    m_soundTouch->setSampleRate(rate);
    m_soundTouch->setChannels(channels);
    m_soundTouch->setTempo(m_current);
  }
}

void DspTempo::Process(SampleChunk& chunk) {
  if (!m_active || chunk.IsEmpty()) return;
  // Equal values mean that a float holds the tempo exactly, as with 1.5; the division below would
  // then be 0 / 0.
  if (m_tempo1 != m_tempo2) {
    // The ratio of the two errors. For 1.1 it is about 0.25: four frames at m_tempo1 are balanced
    // by one at m_tempo2.
    const double e = std::fabs((m_target - m_tempo1) / (m_target - m_tempo2));
    // A minute's worth of frames as tolerance keeps changes rare. At 48000 Hz and a ratio of 0.25
    // the first change comes after more than 11520000 frames, which is four minutes.
    const double limit = static_cast<double>(m_rate) * 60;
    if (m_current != m_tempo2 && m_framesAt1 * e - m_framesAt2 > limit) {
      m_current = m_tempo2;
      m_soundTouch->setTempo(m_current);
    } else if (m_current != m_tempo1 && m_framesAt2 - m_framesAt1 * e > limit) {
      m_current = m_tempo1;
      m_soundTouch->setTempo(m_current);
    }
  }
  chunk.ToFloat();
  m_soundTouch->putSamples(reinterpret_cast<const float*>(chunk.Data()), static_cast<uint>(chunk.Frames()));
  // SoundTouch works on longer stretches than a chunk, so nothing may be ready yet and the chunk
  // comes back empty.
  SampleChunk out(SampleFormat::Float, m_channels, m_soundTouch->numSamples(), m_rate);
  const uint received =
      out.Frames() ? m_soundTouch->receiveSamples(reinterpret_cast<float*>(out.Data()), static_cast<uint>(out.Frames()))
                   : 0;
  SampleChunk result(SampleFormat::Float, m_channels, received, m_rate);
  if (received) std::memcpy(result.Data(), out.Data(), static_cast<size_t>(received) * m_channels * sizeof(float));
  (m_current == m_tempo1 ? m_framesAt1 : m_framesAt2) += received;
  chunk = std::move(result);
}

void DspTempo::Finish(SampleChunk& chunk) {
  if (!m_active) return;
  Process(chunk);
  // Pushes out what SoundTouch still holds; without it the last moments of the stream would be
  // lost.
  m_soundTouch->flush();
  const uint rest = m_soundTouch->numSamples();
  SampleChunk tail(SampleFormat::Float, m_channels, rest, m_rate);
  const uint received = rest ? m_soundTouch->receiveSamples(reinterpret_cast<float*>(tail.Data()), rest) : 0;
  SampleChunk part(SampleFormat::Float, m_channels, received, m_rate);
  if (received) std::memcpy(part.Data(), tail.Data(), static_cast<size_t>(received) * m_channels * sizeof(float));
  chunk.Append(part);
}

// ------------------------------------------------------------ crossfeed

DspCrossfeed::DspCrossfeed() : m_bs2b(bs2b_open()) {
  if (!m_bs2b) throw HResultException{E_OUTOFMEMORY};
}
DspCrossfeed::~DspCrossfeed() { bs2b_close(m_bs2b); }

void DspCrossfeed::Initialize(ISettings* settings, uint32_t rate, uint32_t channels, uint32_t mask) {
  m_settings = settings;
  m_serialRead = false;
  // The filter is meant for a plain left and right pair and works only within the library's range
  // of rates. Anything else keeps the stage off, whatever the settings say.
  m_suitable = channels == 2 && mask == 0x3 && rate >= BS2B_MINSRATE && rate <= BS2B_MAXSRATE;
  if (m_suitable) {
    bs2b_clear(m_bs2b);
    if (bs2b_get_srate(m_bs2b) != rate) bs2b_set_srate(m_bs2b, rate);
  }
  ReadSettings();
}

void DspCrossfeed::ReadSettings() {
  if (!m_settings) {
    m_active = false;
    return;
  }
  // The serial is read before the values. A change made in between then shows as a new serial at
  // the next chunk and is read again.
  m_serial = m_settings->GetSerial();
  m_serialRead = true;
  UINT32 cutoff = 0, level = 0;
  m_settings->GetCrossfeedSettings(&cutoff, &level);
  const bool wasActive = m_active;
  m_active = m_suitable && m_settings->GetCrossfeedEnabled();
  // Empties the filter's memory, so that switching back on later does not replay a remnant of old
  // sound.
  if (wasActive && !m_active) bs2b_clear(m_bs2b);
  if (m_active) {
    if (static_cast<int>(cutoff) != m_cutoff) bs2b_set_level_fcut(m_bs2b, static_cast<int>(cutoff));
    if (static_cast<int>(level) != m_level) bs2b_set_level_feed(m_bs2b, static_cast<int>(level));
    m_cutoff = static_cast<int>(cutoff);
    m_level = static_cast<int>(level);
  }
}

void DspCrossfeed::Process(SampleChunk& chunk) {
  // Checked even while the stage is inactive, so crossfeed can be switched on in the middle of a
  // stream.
  if (m_settings && (!m_serialRead || m_settings->GetSerial() != m_serial)) ReadSettings();
  if (!m_active || chunk.IsEmpty()) return;
  chunk.ToFloat();
  bs2b_cross_feed_f(m_bs2b, reinterpret_cast<float*>(chunk.Data()), static_cast<int>(chunk.Frames()));
}

// ------------------------------------------------------------ volume, balance

void DspVolume::Process(SampleChunk& chunk) {
  // Loaded once, so a whole chunk gets the same gain even if the volume is changed meanwhile. At
  // exactly 1 the chunk also keeps its sample format.
  const float v = m_volume->load();
  if (v == 1.0f || chunk.IsEmpty()) return;
  chunk.ToFloat();
  auto* samples = reinterpret_cast<float*>(chunk.Data());
  const uint64_t count = chunk.Frames() * chunk.Channels();
  for (uint64_t i = 0; i < count; ++i) samples[i] *= v;
}

void DspBalance::Process(SampleChunk& chunk) {
  const float b = m_balance->load();
  // The loop addresses samples in pairs, so chunks with other channel counts pass unchanged.
  if (b == 0.0f || chunk.Channels() != 2 || chunk.IsEmpty()) return;
  chunk.ToFloat();
  auto* samples = reinterpret_cast<float*>(chunk.Data());
  const uint64_t frames = chunk.Frames();
  const size_t side = b < 0 ? 1 : 0;  // a negative balance lowers the right channel
  const float factor = std::fabs(b);
  for (uint64_t f = 0; f < frames; ++f) samples[2 * f + side] *= factor;
}

// ------------------------------------------------------------ limiter

void DspLimiter::Initialize(bool exclusive, uint32_t rate, uint32_t channels) {
  // Meant for exclusive mode only; elsewhere chunks pass through untouched.
  m_enabled = exclusive;
  m_rate = rate;
  m_channels = channels;
  m_active = false;
  m_hold = 0;
  m_peak = m_threshold = 0;
}

void DspLimiter::Process(SampleChunk& chunk) {
  const bool isDouble = chunk.Format() == SampleFormat::Double;
  if (!m_enabled || (chunk.Format() != SampleFormat::Float && !isDouble)) {
    m_active = false;
    return;
  }
  m_active = true;
  // The entire chunk is measured before any sample is changed, so the chunk in which an overshoot
  // first occurs is already limited.
  const uint64_t count = chunk.Frames() * chunk.Channels();
  float p = 0;
  if (isDouble) {
    const auto* s = reinterpret_cast<const double*>(chunk.Data());
    double peak = 0;
    for (uint64_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(s[i]));
    p = NeighbourTowards(peak);
  } else {
    const auto* s = reinterpret_cast<const float*>(chunk.Data());
    for (uint64_t i = 0; i < count; ++i) p = std::max(p, std::fabs(s[i]));
  }
  // Chosen to match the power 0.95 below. A sample x above the threshold T becomes T^0.95 *
  // x^0.05, and with T = peak^-exponent the peak itself lands on 1.
  const float exponent = 1.0f / 0.95f - 1.0f;
  if (p > 1.0f) {
    if (m_hold <= 0) {
      // Starting at no less than 1.4 spares small later overshoots a new threshold. For 1.4 the
      // threshold is about 0.9823: a sample of 1.4 comes out near 0.9999 and one of 1.0 near
      // 0.983. During the hold the peak can only rise.
      m_peak = std::max(1.4f, p);
      m_threshold = std::pow(1.0f / m_peak, exponent) - 0.0001f;
    } else if (p > m_peak) {
      m_peak = p;
      m_threshold = std::pow(1.0f / m_peak, exponent) - 0.0001f;
    }
    // Counted in samples over all channels, hence the product: ten seconds of stereo at 48000 Hz
    // are 960000. Each chunk with an overshoot starts the count again, which keeps the gain curve
    // from switching on and off.
    m_hold = static_cast<int64_t>(m_rate) * m_channels * 10;
  }
  if (m_hold > 0) {
    if (isDouble) {
      auto* s = reinterpret_cast<double*>(chunk.Data());
      for (uint64_t i = 0; i < count; ++i) {
        const double x = std::fabs(s[i]);
        if (x > m_threshold) s[i] *= std::pow(m_threshold / x, 0.95);
      }
    } else {
      auto* s = reinterpret_cast<float*>(chunk.Data());
      for (uint64_t i = 0; i < count; ++i) {
        const float x = std::fabs(s[i]);
        if (x > m_threshold) s[i] *= std::pow(m_threshold / x, 0.95f);
      }
    }
    m_hold -= static_cast<int64_t>(count);
  }
}

// ------------------------------------------------------------ dither

void DspDither::Initialize(bool enabled) {
  m_enabled = m_active = enabled;
  for (uint32_t k = 0; k < 18; ++k) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // Adding the channel index gives the channels different seeds even if the counter has not
    // moved between two reads. A result of 0 is replaced by 1, so no state starts at zero.
    uint32_t seed =
        static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(counter.QuadPart)) + k) % 2147483647u);
    m_state[k] = seed ? seed : 1;
    m_previous[k] = 0;
  }
}

void DspDither::Process(SampleChunk& chunk) {
  // Samples of 16 bits or fewer need no reduction and pass unchanged.
  if (!m_enabled || chunk.IsEmpty() || chunk.SampleBytes() <= 2) {
    m_active = false;
    return;
  }
  m_active = true;
  chunk.ToFloat();
  const uint32_t channels = chunk.Channels();
  if (channels > 18) {
    // Noise states exist for 18 channels: wider layouts are converted plainly.
    chunk.ToPcm16();
    return;
  }
  const uint64_t frames = chunk.Frames();
  SampleChunk out(SampleFormat::Pcm16, channels, frames, chunk.Rate());
  const auto* in = reinterpret_cast<const float*>(chunk.Data());
  auto* target = reinterpret_cast<int16_t*>(out.Data());
  for (uint64_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) {
      const uint64_t i = f * channels + c;
      const float r = DitherUniformDraw(0.0f, 1.0f, &m_state[c]);
      // The noise is the difference between this draw and the channel's previous one, so it stays
      // within one step either way and lies mostly in the high frequencies. Scaling by 32766
      // leaves room for it: 1.0 plus noise still rounds to 32767 at most. With 0.5, a draw of 0.9
      // and a previous 0.2, y is 16383.7 and becomes 16384.
      const float y = in[i] * 32766.0f + (r - m_previous[c]);
      const float rounded = y > 0 ? std::trunc(y + 0.5f) : std::trunc(y - 0.5f);
      // Input beyond full scale would overflow the 16-bit conversion, so it is held at the limits.
      target[i] = static_cast<int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
      m_previous[c] = r;
    }
  chunk = std::move(out);
}

}  // namespace PlacidAudioRenderer
