// The unit of audio that moves through the PlacidAR renderer: interleaved
// frames in one sample format, borrowed from a media sample (no copy on the
// way in) or held in an owned 16-byte-aligned buffer. The conversions here
// are the only place where the renderer changes sample representation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/atlbase.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/strmif.h"

namespace PlacidAudioRenderer {

enum class SampleFormat : int32_t {
  Unknown = 0,  // not PCM (bitstreams are carried as Unknown), or not recognised
  Pcm8 = 1,
  Pcm16 = 2,
  Pcm24 = 3,        // 3 bytes, little-endian
  Pcm24Padded = 4,  // 24 significant bits in the high bytes of 32
  Pcm32 = 5,
  Float = 6,
  Double = 7,
};

uint32_t BytesPerSample(SampleFormat format);
SampleFormat SampleFormatOf(const WAVEFORMATEX& format);
// "PCM-8" ... "Double" (empty for Unknown).
const wchar_t* SampleFormatText(SampleFormat format);

class SampleChunk {
 public:
  SampleChunk() = default;
  // An owned chunk of `frames` frames (contents undefined); out of memory is
  // thrown as std::bad_alloc.
  SampleChunk(SampleFormat format, uint32_t channels, uint64_t frames, uint32_t rate);
  // A chunk borrowing a media sample's buffer: `bytes` rounded down to whole
  // frames. `bytesPerSample` for Unknown (bitstreams) is bits / 8.
  SampleChunk(IMediaSample* sample, SampleFormat format, uint32_t bytesPerSample, uint32_t channels, uint32_t rate,
              uint64_t bytes);
  ~SampleChunk();
  SampleChunk(SampleChunk&& other) noexcept;
  SampleChunk& operator=(SampleChunk&& other) noexcept;
  SampleChunk(const SampleChunk&) = delete;
  SampleChunk& operator=(const SampleChunk&) = delete;

  SampleFormat Format() const { return m_format; }
  uint32_t Channels() const { return m_channels; }
  uint32_t Rate() const { return m_rate; }
  uint32_t SampleBytes() const { return m_bytesPerSample; }
  uint32_t FrameBytes() const { return m_bytesPerSample * m_channels; }
  uint64_t Size() const { return m_size; }
  uint64_t Frames() const { return FrameBytes() ? m_size / FrameBytes() : 0; }
  bool IsEmpty() const { return m_size == 0; }
  bool BorrowsSample() const { return m_sample != nullptr; }
  BYTE* Data() { return (m_sample ? m_borrowed : m_buffer) + m_offset; }
  const BYTE* Data() const { return (m_sample ? m_borrowed : m_buffer) + m_offset; }
  // Labels the chunk with another format of the same layout (Pcm32 as
  // Pcm24Padded for a device that asks for it).
  void Relabel(SampleFormat format) { m_format = format; }

  // A fresh aligned buffer of size + offset bytes, the sample let go.
  void Allocate();
  // Drops `frames` frames from the head (at most all of them).
  void CutHead(uint64_t frames);
  // Puts `frames` silent frames before the data, in the bytes freed by an
  // earlier cut when they suffice.
  void PadHead(uint64_t frames);
  // Appends `other` (converted to this chunk's format); `other` ends empty.
  void Append(SampleChunk& other);
  // Fades the head of this chunk in from `other` over `frames` frames.
  void CrossfadeFrom(SampleChunk& other, uint64_t frames);
  // Replaces the chunk with one converted to a format.
  void ToPcm16();
  void ToPcm24();
  void ToPcm32();
  void ToFloat();
  void ToDouble();
  void ConvertTo(SampleFormat format);
  // An owned copy of the data (the sample let go), for chunks kept past the
  // media sample's life.
  void MakeOwned();

 private:
  void Free();

  CComPtr<IMediaSample> m_sample;
  SampleFormat m_format = SampleFormat::Unknown;
  uint32_t m_bytesPerSample = 0;
  uint32_t m_channels = 0;
  uint32_t m_rate = 0;
  uint64_t m_size = 0;
  BYTE* m_borrowed = nullptr;
  BYTE* m_buffer = nullptr;
  uint64_t m_offset = 0;
};

}  // namespace PlacidAudioRenderer
