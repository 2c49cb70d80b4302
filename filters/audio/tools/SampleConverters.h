// Conversions between the sample formats of the QMV audio renderer when only
// the format changes (same layout, same rate), and the 16-bit dither.
//
// The four entry points take any source code of 0-9 and 12, packed or planar
// (planar: channel k's samples start at element k x frames), and write
// interleaved samples. Float sources are in full scale +-1.0. Eight (16-bit)
// and four (32-bit) float samples at a time are converted with packed
// single-precision arithmetic, whose rounding (to nearest even) and clamping
// differ from the scalar rule (half away from zero) used for the rest.
#pragma once

#include <cstdint>
#include <memory>

#include "filters/audio/tools/AudioTools.h"

HRESULT SamplesToS16(int sourceCode, int channels, int frames, const void* source, int16_t* destination);
HRESULT SamplesToS24(int sourceCode, int channels, int frames, const void* source, uint8_t* destination);
HRESULT SamplesToS32(int sourceCode, int channels, int frames, const void* source, int32_t* destination);
HRESULT SamplesToFloat(int sourceCode, int channels, int frames, const void* source, float* destination);

// Leaf converters over `count` samples.
void DoubleToS16(int16_t* destination, const double* source, size_t count);
void DoubleToS32(int32_t* destination, const double* source, size_t count);
void FloatToS16(int16_t* destination, const float* source, size_t count);
void FloatToS32(int32_t* destination, const float* source, size_t count);
void U8ToFloat(float* destination, const uint8_t* source, size_t count);
void S16ToFloat(float* destination, const int16_t* source, size_t count);
void S24ToFloat(float* destination, const uint8_t* source, size_t count);
void S32ToFloat(float* destination, const int32_t* source, size_t count);
void DoubleToFloat(float* destination, const double* source, size_t count);

// A uniform value in [low, high) from the minimal-standard generator
// (state x 48271 modulo 2^31 - 1), 24 bits of resolution. Shared by both
// internal renderers' dithers.
float DitherUniformDraw(float low, float high, uint32_t* state);

// Float to signed 16-bit with triangular high-passed noise, per channel.
class CDitherS16 {
 public:
  static constexpr int kSlots = 18;

  CDitherS16() { Reset(SAMPLE_FMT_NONE, 0); }
  // Prepares for a source format and channel count: every previous value 0,
  // slot k's generator 12345 + k.
  void Reset(int sourceCode, int channels);
  int SourceCode() const { return m_sourceCode; }
  int Channels() const { return m_channels; }
  // Interleaved float (of the prepared channel count) to 16-bit. More
  // channels than there are slots are converted without dither.
  void Apply(int16_t* destination, const float* source, int frames);

 private:
  struct Slot {
    float previous;
    uint32_t state;
    float low, high;
  };
  int m_sourceCode = SAMPLE_FMT_NONE;
  int m_channels = 0;
  Slot m_slots[kSlots];
};

// A float work buffer that only grows (in steps of 64 floats), dropping its
// contents when it does.
class FloatBuffer {
 public:
  void Reserve(size_t count);
  float* Data() { return m_data.get(); }
  size_t Capacity() const { return m_capacity; }

 private:
  std::unique_ptr<float[]> m_data;
  size_t m_capacity = 0;
};
