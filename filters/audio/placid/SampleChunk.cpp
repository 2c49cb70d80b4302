/*
 * Carries interleaved audio frames either in a media sample's own buffer or in an owned aligned
 * block, and converts them between sample formats. Data() picks the borrowed buffer while a sample
 * is held, so methods that switch to an owned block let the sample go through Free or a move.
 * Trimming moves an offset and leaves the bytes in place, which later padding can reuse. Growing
 * and converting build a second chunk and move it into this one, so an allocation that throws
 * leaves the old data intact. The integer conversions pass through a 32-bit value with the sample
 * in its top bits.
 */
#include "filters/audio/placid/SampleChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/base/crt_malloc.h"
#include "platform/dshow/ksmedia.h"

namespace PlacidAudioRenderer {
namespace {

// A request for zero bytes still allocates one, so a null result can only mean failure. The block
// must go back through _aligned_free, as Free does.
BYTE* AlignedBlock(uint64_t bytes) {
  void* block = _aligned_malloc(static_cast<size_t>(bytes ? bytes : 1), 16);
  if (!block) throw std::bad_alloc();
  return static_cast<BYTE*>(block);
}

// Reads one sample of any format as the value of the conversion table: an
// integer in the top bits of 32, or a float value.
int32_t ReadTop32(const BYTE* p, SampleFormat format) {
  // Eight-bit samples are unsigned around 128: 128 becomes 0 and 0 becomes -2147483648. The signed
  // cases multiply instead of shifting, since a left shift of a negative value is not portable.
  switch (format) {
    case SampleFormat::Pcm8:
      return (static_cast<int32_t>(p[0]) - 128) * (1 << 24);
    case SampleFormat::Pcm16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<int32_t>(v) * 65536;
    }
    case SampleFormat::Pcm24:
      // The three bytes land in bits 8 to 31, so the top byte supplies the sign: FF FF FF becomes
      // 0xFFFFFF00, which is -256.
      return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                  (static_cast<uint32_t>(p[2]) << 24));
    default: {  // Pcm24Padded, Pcm32
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

double ReadFloat(const BYTE* p, SampleFormat format) {
  if (format == SampleFormat::Float) {
    // Copied with memcpy because a cut or a borrowed buffer gives no promise of alignment for the
    // type.
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

bool IsFloat(SampleFormat format) { return format == SampleFormat::Float || format == SampleFormat::Double; }

int32_t ToInt32(double value) {
  // Outside full scale the product would not fit: clipped.
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

void Convert(const BYTE* in, SampleFormat from, BYTE* out, SampleFormat to, uint64_t samples) {
  const uint32_t inBytes = BytesPerSample(from), outBytes = BytesPerSample(to);
  for (uint64_t i = 0; i < samples; ++i, in += inBytes, out += outBytes) {
    if (from == to) {
      std::memcpy(out, in, inBytes);
      continue;
    }
    if (IsFloat(from)) {
      const double x = ReadFloat(in, from);
      switch (to) {
        case SampleFormat::Pcm16: {
          // The product in single precision for float sources.
          const double product =
              from == SampleFormat::Float ? static_cast<double>(static_cast<float>(x) * 32767.0f) : x * 32767.0;
          // The product is truncated toward zero, so 0.5 gives 16383.5 and is stored as 16383.
          // Values beyond full scale are clipped instead of wrapping.
          const int16_t v = static_cast<int16_t>(std::clamp(std::trunc(product), -32768.0, 32767.0));
          std::memcpy(out, &v, 2);
          break;
        }
        case SampleFormat::Pcm24: {
          // Scaled to 32 bits first, then the lowest byte is dropped: 0.5 becomes 0x3FFFFFFF and
          // is stored as FF FF 3F.
          const int32_t v = ToInt32(x * 2147483647.0);
          out[0] = static_cast<BYTE>(v >> 8);
          out[1] = static_cast<BYTE>(v >> 16);
          out[2] = static_cast<BYTE>(v >> 24);
          break;
        }
        case SampleFormat::Float: {
          const float v = static_cast<float>(x);
          std::memcpy(out, &v, 4);
          break;
        }
        case SampleFormat::Double:
          std::memcpy(out, &x, 8);
          break;
        default: {  // Pcm32, Pcm24Padded
          const int32_t v = ToInt32(x * 2147483647.0);
          std::memcpy(out, &v, 4);
          break;
        }
      }
      continue;
    }
    const int32_t top = ReadTop32(in, from);
    switch (to) {
      case SampleFormat::Pcm16: {
        // The low 16 bits are cut off without rounding or dither. The shift keeps the sign and
        // rounds downward, so a 24-bit -1 (top value -256) becomes a 16-bit -1, not 0.
        const int16_t v = static_cast<int16_t>(top >> 16);
        std::memcpy(out, &v, 2);
        break;
      }
      case SampleFormat::Pcm24:
        out[0] = static_cast<BYTE>(top >> 8);
        out[1] = static_cast<BYTE>(top >> 16);
        out[2] = static_cast<BYTE>(top >> 24);
        break;
      // The division is done in double and rounded to float once at the end. A 32-bit value can
      // have more digits than a float holds, so 2147483647 comes out as 1.0.
      case SampleFormat::Float: {
        // Exact powers of two: 8-bit / 128, 16-bit / 32768, 24-bit and 32-bit / 2^31.
        const float v = from == SampleFormat::Pcm8    ? static_cast<float>((top >> 24) / 128.0)
                        : from == SampleFormat::Pcm16 ? static_cast<float>((top >> 16) / 32768.0)
                                                      : static_cast<float>(top / 2147483648.0);
        std::memcpy(out, &v, 4);
        break;
      }
      case SampleFormat::Double: {
        const double v = from == SampleFormat::Pcm8    ? (top >> 24) / 128.0
                         : from == SampleFormat::Pcm16 ? (top >> 16) / 32768.0
                                                       : top / 2147483648.0;
        std::memcpy(out, &v, 8);
        break;
      }
      default:  // Pcm32, Pcm24Padded
        std::memcpy(out, &top, 4);
        break;
    }
  }
}

}  // namespace

// The zero for Unknown matters to callers: a chunk built from it has no frame size and counts zero
// frames. The default covers the three formats stored in four bytes.
uint32_t BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::Unknown:
      return 0;
    case SampleFormat::Pcm8:
      return 1;
    case SampleFormat::Pcm16:
      return 2;
    case SampleFormat::Pcm24:
      return 3;
    case SampleFormat::Double:
      return 8;
    default:
      return 4;
  }
}

// Unknown is the answer for whatever cannot be handled as PCM or float, including a sample rate of
// zero.
SampleFormat SampleFormatOf(const WAVEFORMATEX& f) {
  if (f.nSamplesPerSec == 0) return SampleFormat::Unknown;
  auto floats = [&] {
    return f.wBitsPerSample == 32   ? SampleFormat::Float
           : f.wBitsPerSample == 64 ? SampleFormat::Double
                                    : SampleFormat::Unknown;
  };
  auto pcm = [&](bool padded) {
    switch (f.wBitsPerSample) {
      case 8:
        return SampleFormat::Pcm8;
      case 16:
        return SampleFormat::Pcm16;
      case 24:
        return SampleFormat::Pcm24;
      case 32:
        return padded ? SampleFormat::Pcm24Padded : SampleFormat::Pcm32;
      default:
        return SampleFormat::Unknown;
    }
  };
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return floats();
  if (f.wFormatTag == WAVE_FORMAT_PCM) return pcm(false);
  // The extension fields may be read only if the header says they are there: 22 is the size of
  // what WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX. This check must come before the cast.
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) return floats();
    // The valid-bits value matters only in a 32-bit container: 24 valid bits there give
    // Pcm24Padded, while a 24-bit container gives Pcm24 either way.
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return pcm(ext.Samples.wValidBitsPerSample == 24);
  }
  return SampleFormat::Unknown;
}

const wchar_t* SampleFormatText(SampleFormat format) {
  switch (format) {
    case SampleFormat::Pcm8:
      return L"PCM-8";
    case SampleFormat::Pcm16:
      return L"PCM-16";
    case SampleFormat::Pcm24:
      return L"PCM-24";
    case SampleFormat::Pcm24Padded:
      return L"PCM-24 (Padded)";
    case SampleFormat::Pcm32:
      return L"PCM-32";
    case SampleFormat::Float:
      return L"Float";
    case SampleFormat::Double:
      return L"Double";
    default:
      return L"";
  }
}

SampleChunk::SampleChunk(SampleFormat format, uint32_t channels, uint64_t frames, uint32_t rate)
    : m_format(format), m_bytesPerSample(BytesPerSample(format)), m_channels(channels), m_rate(rate) {
  // Needs m_bytesPerSample from the initialiser list. When the size is zero no block is allocated
  // and the buffer stays null.
  m_size = frames * channels * m_bytesPerSample;
  if (m_size) m_buffer = AlignedBlock(m_size);
}

// The smart pointer holds a reference to the sample, which keeps the borrowed buffer valid. The
// sample size is passed in because BytesPerSample gives 0 for a bitstream.
SampleChunk::SampleChunk(IMediaSample* sample, SampleFormat format, uint32_t bytesPerSample, uint32_t channels,
                         uint32_t rate, uint64_t bytes)
    : m_sample(sample), m_format(format), m_bytesPerSample(bytesPerSample), m_channels(channels), m_rate(rate) {
  sample->GetPointer(&m_borrowed);
  const uint64_t frame = static_cast<uint64_t>(bytesPerSample) * channels;
  // A partial frame at the end is left out: 1023 bytes of 4-byte frames give 1020. A zero frame
  // size gives an empty chunk instead of a division by zero.
  m_size = frame ? bytes / frame * frame : 0;
}

SampleChunk::~SampleChunk() { Free(); }

// Lets go of the storage but leaves size, offset and format alone. Allocate depends on that, and
// other callers must set them again themselves.
void SampleChunk::Free() {
  if (m_buffer) _aligned_free(m_buffer);
  m_buffer = nullptr;
  m_sample.Release();
  m_borrowed = nullptr;
}

// The member defaults describe an empty chunk, so the Free inside the assignment finds nothing to
// release.
SampleChunk::SampleChunk(SampleChunk&& other) noexcept { *this = std::move(other); }

SampleChunk& SampleChunk::operator=(SampleChunk&& other) noexcept {
  if (this == &other) return *this;
  Free();
  // Detach and Attach hand the reference over without changing the count.
  m_sample.Attach(other.m_sample.Detach());
  m_format = other.m_format;
  m_bytesPerSample = other.m_bytesPerSample;
  m_channels = other.m_channels;
  m_rate = other.m_rate;
  m_size = other.m_size;
  m_borrowed = other.m_borrowed;
  m_buffer = other.m_buffer;
  m_offset = other.m_offset;
  // The source must forget its block, or its destructor would free it a second time. It ends empty
  // but keeps its format, channels and rate.
  other.m_buffer = nullptr;
  other.m_borrowed = nullptr;
  other.m_size = 0;
  other.m_offset = 0;
  return *this;
}

void SampleChunk::Allocate() {
  // Allocated before the old storage is freed, so a throw leaves the chunk as it was. The offset
  // is counted in because Data() still adds it afterwards.
  BYTE* block = AlignedBlock(m_size + m_offset);
  Free();
  m_buffer = block;
}

void SampleChunk::MakeOwned() {
  if (!m_sample) return;
  // The copy has to be made before Free, which may release the sample that Data() points into.
  // Bytes before the offset are not copied, hence the offset reset below.
  BYTE* block = AlignedBlock(m_size);
  if (m_size) std::memcpy(block, Data(), static_cast<size_t>(m_size));
  Free();
  m_buffer = block;
  m_offset = 0;
}

// With 100 frames of 4 bytes, cutting 30 gives offset 120 and size 280. PadHead(20) can then step
// back to offset 40 and size 360 without allocating.
void SampleChunk::CutHead(uint64_t frames) {
  const uint64_t bytes = std::min(frames, Frames()) * FrameBytes();
  m_offset += bytes;
  m_size -= bytes;
}

void SampleChunk::PadHead(uint64_t frames) {
  const uint64_t pad = frames * FrameBytes();
  // On a borrowed chunk this path writes the silence into the media sample's own buffer.
  if (m_offset >= pad) {
    m_offset -= pad;
    m_size += pad;
  } else {
    SampleChunk bigger(m_format, m_channels, Frames() + frames, m_rate);
    if (m_size) std::memcpy(bigger.Data() + pad, Data(), static_cast<size_t>(m_size));
    *this = std::move(bigger);
  }
  // Unsigned 8-bit audio is silent at 0x80, the other PCM and float formats at zero. Data() is
  // read again here because the branch above may have replaced the buffer.
  std::memset(Data(), m_format == SampleFormat::Pcm8 ? 0x80 : 0, static_cast<size_t>(pad));
}

void SampleChunk::Append(SampleChunk& other) {
  // An empty chunk takes over the other one whole, with its format and rate, so nothing is
  // converted.
  if (IsEmpty()) {
    *this = std::move(other);
    return;
  }
  if (!other.IsEmpty()) {
    other.ConvertTo(m_format);
    // Channel count and rate are not compared, so both chunks must already agree on them.
    SampleChunk joined(m_format, m_channels, Frames() + other.Frames(), m_rate);
    std::memcpy(joined.Data(), Data(), static_cast<size_t>(m_size));
    std::memcpy(joined.Data() + m_size, other.Data(), static_cast<size_t>(other.m_size));
    *this = std::move(joined);
  }
  other = SampleChunk();
}

void SampleChunk::CrossfadeFrom(SampleChunk& other, uint64_t frames) {
  // Both buffers are read as float below, so both chunks are converted, and `other` stays float
  // afterwards.
  if (!IsEmpty()) ToFloat();
  if (!other.IsEmpty()) other.ToFloat();
  // Limited to the shorter chunk. If either is empty this gives 0 and the loop does not run.
  frames = std::min({frames, Frames(), other.Frames()});
  auto* target = reinterpret_cast<float*>(Data());
  const auto* from = reinterpret_cast<const float*>(other.Data());
  for (uint64_t i = 0; i < frames; ++i) {
    // The weight of this chunk starts at 0, so the first frame is entirely from `other`. Over 3
    // frames the weights are 0, 1/4 and 1/2.
    const float l = static_cast<float>(i) / static_cast<float>(frames + 1);
    for (uint32_t c = 0; c < m_channels; ++c) {
      const uint64_t k = i * m_channels + c;
      target[k] = (1 - l) * from[k] + l * target[k];
    }
  }
}

void SampleChunk::ConvertTo(SampleFormat format) {
  // Bitstreams are carried as Unknown and must pass through bit for bit. A chunk already in the
  // wanted format also stays as it is, still borrowed if it was.
  if (m_format == format || m_format == SampleFormat::Unknown) return;
  SampleChunk converted(format, m_channels, Frames(), m_rate);
  Convert(Data(), m_format, converted.Data(), format, Frames() * m_channels);
  *this = std::move(converted);
}

void SampleChunk::ToPcm16() { ConvertTo(SampleFormat::Pcm16); }
void SampleChunk::ToPcm24() { ConvertTo(SampleFormat::Pcm24); }
void SampleChunk::ToPcm32() {
  if (m_format == SampleFormat::Pcm24Padded) return;  // already 32-bit integers
  ConvertTo(SampleFormat::Pcm32);
}
void SampleChunk::ToFloat() { ConvertTo(SampleFormat::Float); }
void SampleChunk::ToDouble() { ConvertTo(SampleFormat::Double); }

}  // namespace PlacidAudioRenderer
