/*
 * Turns PCM of one sample format into interleaved 16-bit, packed 24-bit, 32-bit or float samples,
 * with an optional noise-shaped path from float to 16-bit. Each SamplesTo function rejects unknown
 * codes, returns early on empty input, then sends whole packed buffers to a leaf converter or loop
 * where one exists and leaves the other formats to Walk, which picks source elements one at a
 * time. Integers pass between widths by way of their top bits, without rounding. The converters
 * keep no state; only the dither does, in per-channel slots that Reset must seed before a new
 * stream and that carry over from one Apply call to the next.
 */
#include "filters/audio/tools/SampleConverters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kS16TopF = 32767.0f / 32768.0f;  // 0.999969482421875
constexpr double kS16Top = 32767.0 / 32768.0;
constexpr double kS32Top = 2147483647.0 / 2147483648.0;  // (2^31 - 1) / 2^31
// 2^31 - 1 has no float representation and would round up to 2^31, which overflows int32_t. This
// value times 2^31 is 2147483392, which still fits.
constexpr float kS32TopGroupF = 0.99999988f;             // bits 0x3F7FFFFE

int16_t S16ScalarFloat(float x) {
  if (x < -1.0f) return -32768;
  if (x > kS16TopF) return 32767;
  const float scaled = x * 32768.0f;
  return static_cast<int16_t>(scaled > 0 ? scaled + 0.5f : scaled - 0.5f);
}

int16_t S16ScalarDouble(double x) {
  if (x < -1.0) return -32768;
  if (x > kS16Top) return 32767;
  const double scaled = x * 32768.0;
  return static_cast<int16_t>(scaled > 0 ? scaled + 0.5 : scaled - 0.5);
}

int32_t S32ScalarDouble(double x) {
  if (x < -1.0) return INT32_MIN;
  if (x > kS32Top) return INT32_MAX;
  const double scaled = x * 2147483648.0;
  return static_cast<int32_t>(scaled > 0 ? scaled + 0.5 : scaled - 0.5);
}

// Packed 24-bit from a full-scale value: the top three bytes of the 32-bit rule.
void S24FullScale(double x, uint8_t* out) {
  // The upper limit is just below 1.0, so 1.0 becomes 0x7FFFFFFF and is stored as FF FF 7F instead
  // of overflowing the cast.
  x = std::clamp(x, -1.0, kS32Top);
  const double scaled = x * 2147483648.0;
  const int32_t v = static_cast<int32_t>(scaled > 0 ? scaled + 0.5 : scaled - 0.5);
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 24);
}

// Assembled unsigned so that no shift runs into a sign bit; the final cast makes the top bit of
// the third byte the sign. FF FF FF becomes 0xFFFFFF00, which is -256.
int32_t S24Value(const uint8_t* p) {  // the three bytes in bits 8-31
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 24));
}

void PutS24(uint8_t* out, int32_t top) {  // bits 8-31 of `top`
  out[0] = static_cast<uint8_t>(top >> 8);
  out[1] = static_cast<uint8_t>(top >> 16);
  out[2] = static_cast<uint8_t>(top >> 24);
}

// Rounds to nearest, ties to even, as packed conversions do (the default
// rounding mode is never changed in this process).
float RoundEven(float x) { return std::nearbyint(x); }

// The source seen as each element type.
struct TypedSource {
  const uint8_t* u8;
  const int16_t* s16;
  const int32_t* s32;
  const float* f32;
  const double* f64;
};
// Only casts the pointer; the caller must read just the member that matches the sample code.
// Packed 24-bit is read through u8, three bytes per sample.
TypedSource Typed(const void* source) {
  return {static_cast<const uint8_t*>(source), static_cast<const int16_t*>(source), static_cast<const int32_t*>(source),
          static_cast<const float*>(source), static_cast<const double*>(source)};
}

bool KnownSource(int code) { return (code >= SAMPLE_FMT_U8 && code <= SAMPLE_FMT_DBLP) || code == SAMPLE_FMT_S24; }

// Walks the samples of a source in interleaved order, calling `put(index,
// element)` with the destination index and the source element index.
template <class Put>
void Walk(int code, int channels, int frames, Put put) {
  // Planes must lie back to back without padding. With 2 channels and 3 frames, a planar source is
  // read in the order 0, 3, 1, 4, 2, 5 while the destination index runs 0 to 5. Packed 24-bit
  // never gets here, as each caller handles it beforehand.
  const bool planar = PcmIsPlanar(code);
  size_t index = 0;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c, ++index) put(index, planar ? static_cast<size_t>(c) * frames + f : index);
}

}  // namespace

void DoubleToS16(int16_t* destination, const double* source, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = S16ScalarDouble(source[i]);
}

void DoubleToS32(int32_t* destination, const double* source, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = S32ScalarDouble(source[i]);
}

void FloatToS16(int16_t* destination, const float* source, size_t count) {
  // With 20 samples, 16 take the grouped rule and the last 4 the scalar one. A scaled value of 2.5
  // gives 2 in a group but 3 in the tail, so splitting a buffer differently can change single
  // samples by one step.
  const size_t grouped = count / 8 * 8;
  for (size_t i = 0; i < grouped; ++i) {
    const float x = std::clamp(source[i], -1.0f, kS16TopF) * 32768.0f;
    destination[i] = static_cast<int16_t>(std::clamp(RoundEven(x), -32768.0f, 32767.0f));
  }
  for (size_t i = grouped; i < count; ++i) destination[i] = S16ScalarFloat(source[i]);
}

void FloatToS32(int32_t* destination, const float* source, size_t count) {
  // The two rules also differ at full scale: of five samples of 1.0, the first four become
  // 2147483392 and the fifth, computed in double, 2147483647.
  const size_t grouped = count / 4 * 4;
  for (size_t i = 0; i < grouped; ++i) {
    const float x = std::clamp(source[i], -1.0f, kS32TopGroupF) * 2147483648.0f;
    destination[i] = static_cast<int32_t>(RoundEven(x));
  }
  for (size_t i = grouped; i < count; ++i) destination[i] = S32ScalarDouble(source[i]);
}

void U8ToFloat(float* destination, const uint8_t* source, size_t count) {
  // 128 is the zero level, so 0 gives -1.0 and 255 gives 0.9921875.
  for (size_t i = 0; i < count; ++i) destination[i] = (source[i] - 128) / 128.0f;
}

void S16ToFloat(float* destination, const int16_t* source, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = source[i] / 32768.0f;
}

void S24ToFloat(float* destination, const uint8_t* source, size_t count) {
  for (size_t i = 0; i < count; ++i)
    destination[i] = static_cast<float>(S24Value(source + 3 * i) * (1.0 / 2147483648.0));
}

void S32ToFloat(float* destination, const int32_t* source, size_t count) {
  // The product is exact in double and is rounded once, on narrowing to float. 2147483647
  // therefore comes out as 1.0.
  for (size_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i] * (1.0 / 2147483648.0));
}

void DoubleToFloat(float* destination, const double* source, size_t count) {
  // Nothing is clamped, so values beyond full scale survive in the float output.
  for (size_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]);
}

HRESULT SamplesToS16(int code, int channels, int frames, const void* source, int16_t* out) {
  // The code is checked before the counts, so an unknown format fails even when there are no
  // frames.
  if (!KnownSource(code)) return E_INVALIDARG;
  if (channels <= 0 || frames <= 0) return S_OK;
  const size_t count = static_cast<size_t>(channels) * frames;
  const TypedSource in = Typed(source);
  switch (code) {
    case SAMPLE_FMT_FLT:
      FloatToS16(out, in.f32, count);
      break;
    case SAMPLE_FMT_DBL:
      DoubleToS16(out, in.f64, count);
      break;
    case SAMPLE_FMT_S24:
      // The arithmetic shift drops the low byte and so rounds down: a 24-bit 255 becomes 0, and -1
      // stays -1.
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(S24Value(in.u8 + 3 * i) >> 16);
      break;
    default:
      Walk(code, channels, frames, [&](size_t i, size_t e) {
        switch (code) {
          case SAMPLE_FMT_U8:
          case SAMPLE_FMT_U8P:
            out[i] = static_cast<int16_t>((in.u8[e] - 128) * 256);
            break;
          case SAMPLE_FMT_S16:
          case SAMPLE_FMT_S16P:
            out[i] = in.s16[e];
            break;
          case SAMPLE_FMT_S32:
          case SAMPLE_FMT_S32P:
            out[i] = static_cast<int16_t>(in.s32[e] >> 16);
            break;
          // Planar float uses the scalar rule for each sample, so ties may come out one step away
          // from the same audio in packed form.
          case SAMPLE_FMT_FLTP:
            out[i] = S16ScalarFloat(in.f32[e]);
            break;
          default:  // DBLP
            out[i] = S16ScalarDouble(in.f64[e]);
            break;
        }
      });
  }
  return S_OK;
}

HRESULT SamplesToS24(int code, int channels, int frames, const void* source, uint8_t* out) {
  if (!KnownSource(code)) return E_INVALIDARG;
  if (channels <= 0 || frames <= 0) return S_OK;
  const TypedSource in = Typed(source);
  if (code == SAMPLE_FMT_S24) {
    std::memcpy(out, source, static_cast<size_t>(channels) * frames * 3);
    return S_OK;
  }
  Walk(code, channels, frames, [&](size_t i, size_t e) {
    uint8_t* p = out + 3 * i;
    switch (code) {
      case SAMPLE_FMT_U8:
      case SAMPLE_FMT_U8P:
        // Multiplying avoids shifting a negative number. The extremes fit in 32 bits: 0 gives -128
        // * 2^24 = -2^31, and 255 gives 127 * 2^24.
        PutS24(p, (in.u8[e] - 128) * (1 << 24));
        break;
      case SAMPLE_FMT_S16:
      case SAMPLE_FMT_S16P:
        PutS24(p, in.s16[e] * 65536);
        break;
      case SAMPLE_FMT_S32:
      case SAMPLE_FMT_S32P:
        PutS24(p, in.s32[e]);
        break;
      case SAMPLE_FMT_FLT:
      case SAMPLE_FMT_FLTP:
        S24FullScale(in.f32[e], p);
        break;
      default:  // DBL, DBLP
        S24FullScale(in.f64[e], p);
        break;
    }
  });
  return S_OK;
}

HRESULT SamplesToS32(int code, int channels, int frames, const void* source, int32_t* out) {
  if (!KnownSource(code)) return E_INVALIDARG;
  if (channels <= 0 || frames <= 0) return S_OK;
  const size_t count = static_cast<size_t>(channels) * frames;
  const TypedSource in = Typed(source);
  switch (code) {
    // Packed float goes through the grouped rule, while planar float below is converted in double
    // for each sample, so 1.0 can give 2147483392 here and 2147483647 there.
    case SAMPLE_FMT_FLT:
      FloatToS32(out, in.f32, count);
      return S_OK;
    case SAMPLE_FMT_DBL:
      DoubleToS32(out, in.f64, count);
      return S_OK;
    case SAMPLE_FMT_S24:
      for (size_t i = 0; i < count; ++i) out[i] = S24Value(in.u8 + 3 * i);
      return S_OK;
    default:
      break;
  }
  Walk(code, channels, frames, [&](size_t i, size_t e) {
    switch (code) {
      case SAMPLE_FMT_U8:
      case SAMPLE_FMT_U8P:
        out[i] = (in.u8[e] - 128) * (1 << 24);
        break;
      case SAMPLE_FMT_S16:
      case SAMPLE_FMT_S16P:
        out[i] = in.s16[e] * 65536;
        break;
      case SAMPLE_FMT_S32:
      case SAMPLE_FMT_S32P:
        out[i] = in.s32[e];
        break;
      case SAMPLE_FMT_FLTP:
        out[i] = S32ScalarDouble(in.f32[e]);
        break;
      default:  // DBLP
        out[i] = S32ScalarDouble(in.f64[e]);
        break;
    }
  });
  return S_OK;
}

HRESULT SamplesToFloat(int code, int channels, int frames, const void* source, float* out) {
  if (!KnownSource(code)) return E_INVALIDARG;
  if (channels <= 0 || frames <= 0) return S_OK;
  const size_t count = static_cast<size_t>(channels) * frames;
  const TypedSource in = Typed(source);
  switch (code) {
    case SAMPLE_FMT_U8:
      U8ToFloat(out, in.u8, count);
      return S_OK;
    case SAMPLE_FMT_S16:
      S16ToFloat(out, in.s16, count);
      return S_OK;
    case SAMPLE_FMT_S32:
      S32ToFloat(out, in.s32, count);
      return S_OK;
    case SAMPLE_FMT_FLT:
      std::memcpy(out, in.f32, count * sizeof(float));
      return S_OK;
    case SAMPLE_FMT_DBL:
      DoubleToFloat(out, in.f64, count);
      return S_OK;
    case SAMPLE_FMT_S24:
      S24ToFloat(out, in.u8, count);
      return S_OK;
    default:
      break;
  }
  // Planar integers call the packed converters with a count of 1, so both arrangements share one
  // formula and give identical values.
  Walk(code, channels, frames, [&](size_t i, size_t e) {
    switch (code) {
      case SAMPLE_FMT_U8P:
        U8ToFloat(out + i, in.u8 + e, 1);
        break;
      case SAMPLE_FMT_S16P:
        S16ToFloat(out + i, in.s16 + e, 1);
        break;
      case SAMPLE_FMT_S32P:
        S32ToFloat(out + i, in.s32 + e, 1);
        break;
      case SAMPLE_FMT_FLTP:
        out[i] = in.f32[e];
        break;
      default:  // DBLP
        out[i] = static_cast<float>(in.f64[e]);
        break;
    }
  });
  return S_OK;
}

float DitherUniformDraw(float low, float high, uint32_t* state) {
  // States above 127 * 2^24 are drawn again, so that each of the 2^24 quotients below comes from
  // exactly 127 states and none is favoured. The state must not be 0: it would stay 0 and the loop
  // would never end.
  do {
    *state = static_cast<uint32_t>(static_cast<uint64_t>(*state) * 48271u % 2147483647u);
  } while (*state - 1u > 0x7EFFFFFFu);
  // From state 12345 the next state is 595905495; (595905495 - 1) / 127 = 4692169, and divided by
  // 2^24 that is about 0.2797.
  const float u = static_cast<float>((*state - 1u) / 127u) * (1.0f / 16777216.0f);
  return low + u * (high - low);
}

void CDitherS16::Reset(int sourceCode, int channels) {
  m_sourceCode = sourceCode;
  m_channels = channels;
  // All slots are seeded, whatever the channel count. The seeds differ so that channels get
  // different noise, and they are fixed, so the same input after a reset gives the same output.
  for (int k = 0; k < kSlots; ++k) m_slots[k] = Slot{0.0f, static_cast<uint32_t>(12345 + k), 0.0f, 1.0f};
}

void CDitherS16::Apply(int16_t* destination, const float* source, int frames) {
  if (frames <= 0 || m_channels <= 0) return;
  if (m_channels > kSlots) {
    // There are noise states for 18 channels only; wider layouts are
    // converted plainly rather than read past the states.
    FloatToS16(destination, source, static_cast<size_t>(frames) * m_channels);
    return;
  }
  size_t i = 0;
  for (int f = 0; f < frames; ++f) {
    for (int k = 0; k < m_channels; ++k, ++i) {
      Slot& slot = m_slots[k];
      const float r = DitherUniformDraw(slot.low, slot.high, &slot.state);
      // Subtracting the channel's previous draw gives noise between -1 and 1 and pushes it towards
      // high frequencies. The factor 32766 leaves one step of headroom, so a source of 1.0 plus
      // noise still rounds to at most 32767.
      const float y = source[i] * 32766.0f + (r - slot.previous);
      float rounded = y > 0 ? std::trunc(y + 0.5f) : std::trunc(y - 0.5f);
      // Only sources beyond full scale reach these limits.
      rounded = std::clamp(rounded, -32768.0f, 32767.0f);
      destination[i] = static_cast<int16_t>(rounded);
      // Kept for the channel's next frame, including the first frame of the next call, so a stream
      // may be passed in blocks of any size.
      slot.previous = r;
    }
  }
}

void FloatBuffer::Reserve(size_t count) {
  if (m_capacity >= count) return;
  // A request for 100 floats allocates 128, so a later one for 120 keeps the buffer. Growing
  // invalidates pointers taken from Data() earlier.
  const size_t capacity = (count + 63) / 64 * 64;
  // The old block is released before the new one is allocated, so the two never exist at once.
  m_data.reset();
  m_data.reset(new float[capacity]);
  m_capacity = capacity;
}
