/*
 * Turns one compressed packet into interleaved little-endian samples. Init parses the cookie and
 * sizes the work buffers, and must succeed before Decode, which loops over 3-bit element tags and
 * hands audio elements to DecodeMono or DecodePair. Those read a header and predictor settings,
 * entropy-decode residuals into m_predictor, run the adaptive predictor into m_mixU or m_mixV,
 * then write the samples at their channel's offset. The work buffers are shared, so each element
 * overwrites the last one's data. The reader's overrun flag is never cleared, which lets a group
 * of reads be checked once at its end.
 */
#include "matrix/codecs/AlacDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quormatrix {
namespace {

// Values are the 3-bit tags as they stand in the bit stream, so they must not be renumbered.
enum ElementType : unsigned {
  kSingleChannel = 0,
  kChannelPair = 1,
  kCoupling = 2,
  kLfe = 3,
  kDataStream = 4,
  kProgramConfig = 5,
  kFill = 6,
  kEnd = 7,
};

// The caller guarantees four readable bytes. The casts come before the shifts so that a high first
// byte cannot overflow a signed int.
std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline std::int32_t SignExtend(std::int32_t value, unsigned bits) {
  // Widths of 0 and 32 or more return early because the shift count below would be 32 or wrap
  // round, which is undefined.
  if (bits >= 32 || bits == 0) return value;
  const unsigned shift = 32 - bits;
  // Moves the field's top bit into bit 31, then lets the arithmetic right shift copy it down:
  // 0xFFFF with 16 bits gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift) >> shift;
}

// Two's-complement wrapping arithmetic, as the bitstream's reference arithmetic is 32-bit.
inline std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t Mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

inline int Sign(std::int32_t v) { return (v > 0) - (v < 0); }

// The builtin is undefined for 0, and DecodeResiduals does pass 0 when its mean has just been
// reset, so that case answers 32.
inline unsigned LeadingZeros(std::uint32_t v) { return v == 0 ? 32 : static_cast<unsigned>(__builtin_clz(v)); }

// One adaptive-Golomb value: a unary prefix of at most nine 1 bits, then either
// an escape of `escapeBits` bits or a k-bit suffix.
inline bool ReadGolomb(AlacBitReader& reader, unsigned k, std::uint32_t multiplier, unsigned escapeBits,
                       std::uint32_t& value) {
  const std::uint64_t window = reader.Peek64();
  // Inverting turns leading ones into leading zeros. Bit 54 has nine bits above it, so forcing it
  // on stops the count at 9 and keeps the builtin's argument nonzero.
  unsigned prefix = static_cast<unsigned>(__builtin_clzll(~window | (1ull << 54)));  // capped below 10
  if (prefix >= 9) {
    reader.Skip(9);
    // A 32-bit channel pair has 33-bit residuals. The top bit is dropped, since Read takes at most
    // 32 bits and later arithmetic wraps at 32 anyway.
    if (escapeBits > 32) {
      reader.Skip(escapeBits - 32);
      escapeBits = 32;
    }
    value = reader.Read(escapeBits);
    return !reader.Overrun();
  }
  // With k of 1 the code is just the prefix and its closing 0. Returning here also keeps k = 0
  // away from the shift by 64 below, which would be undefined.
  if (k <= 1) {
    value = prefix;
    reader.Skip(prefix + 1);
    return !reader.Overrun();
  }
  // Shifts out the prefix and its closing 0, then keeps the next k bits.
  const std::uint32_t suffix = static_cast<std::uint32_t>((window << (prefix + 1)) >> (64 - k));
  // Suffixes 0 and 1 share a code one bit shorter, so the last bit peeked belongs to the next
  // value. With k = 3 and multiplier 7, bits 10101 give 7 + 5 - 1 = 11 and use five bits, while
  // 1000 gives 7 and uses four.
  if (suffix > 1) {
    value = prefix * multiplier + suffix - 1;
    reader.Skip(prefix + 1 + k);
  } else {
    value = prefix * multiplier;
    reader.Skip(prefix + k);
  }
  return !reader.Overrun();
}

// Entropy-decodes `count` residuals with the adaptive Golomb coder.
bool DecodeResiduals(AlacBitReader& reader, std::int32_t* out, std::uint32_t count, unsigned chanBits,
                     std::uint32_t initialMean, std::uint32_t rate, unsigned kb) {
  const std::uint32_t wb = kb >= 32 ? 0xFFFFFFFFu : (1u << kb) - 1;
  std::uint32_t mean = initialMean;
  std::uint32_t zeroFlag = 0;
  std::uint32_t c = 0;
  while (c < count) {
    // This is the floor of log2 of (mean >> 9) + 3, so k grows with the recent residual size. A
    // mean of 5120 gives 10 + 3 = 13 and k = 3. Adding 3 keeps k at 1 or more before the kb limit
    // applies.
    unsigned k = 31 - LeadingZeros((mean >> 9) + 3);
    if (k > kb) k = kb;
    const std::uint32_t multiplier = k >= 32 ? 0xFFFFFFFFu : (1u << k) - 1;
    std::uint32_t value;
    if (!ReadGolomb(reader, k, multiplier, chanBits, value)) return false;
    // After a zero run the next value is known to be nonzero, so it was coded one lower and
    // zeroFlag adds the one back.
    const std::uint32_t cv = value + zeroFlag;
    // Odd values are negative; the largest, -(2^31), is negated in 64 bits.
    const std::int64_t magnitude = static_cast<std::int64_t>((static_cast<std::uint64_t>(cv) + 1) >> 1);
    // The codes 0, 1, 2, 3, 4 unfold to 0, -1, 1, -2, 2.
    out[c++] = static_cast<std::int32_t>((cv & 1) ? -magnitude : magnitude);
    // A running average held at 512 times the typical cv, with rate setting how fast it follows.
    // With rate 40, mean 10 and cv 20 it becomes 800 + 10 - 0 = 810. The arithmetic is unsigned
    // and wraps at 32 bits.
    mean = rate * cv + mean - ((rate * mean) >> 9);
    if (value > 65535) mean = 65535;
    zeroFlag = 0;

    // A mean below 128 means the signal is nearly silent, and a count of zero residuals follows in
    // the stream. None follows the last sample, hence the check on c.
    if (mean * 4 < 512 && c < count) {
      // The smaller the mean, the longer the expected run and the wider the code: a mean of 0
      // gives 32 - 24 + 0 = 8, and 127 gives 25 - 24 + 2 = 3.
      const unsigned runK = LeadingZeros(mean) - 24 + ((mean + 16) >> 6);
      const std::uint32_t mask = (runK >= 32 ? 0xFFFFFFFFu : (1u << runK) - 1) & wb;
      std::uint32_t run;
      if (!ReadGolomb(reader, runK, mask, 16, run)) return false;
      // Must come before the memset, as the run length is read from the packet and could pass the
      // end of out.
      if (run > count - c) return false;
      std::memset(out + c, 0, sizeof(std::int32_t) * run);
      c += run;
      // A run of 65535 is the most the 16-bit escape can hold, so zeros may continue after it and
      // the next value gets no added one.
      zeroFlag = run >= 65535 ? 0 : 1;
      mean = 0;
    }
  }
  return true;
}

// The adaptive FIR predictor, run from residuals `in` to samples `out` (which may
// be the same buffer for the first-order case). `coefs` adapt as samples pass.
void Unpredict(const std::int32_t* in, std::int32_t* out, std::uint32_t count, std::int16_t* coefs, unsigned numCoefs,
               unsigned chanBits, unsigned denShift) {
  if (count == 0) return;
  // With no coefficients the residuals already are the samples.
  if (numCoefs == 0) {
    if (out != in) std::memcpy(out, in, count * sizeof(std::int32_t));
    return;
  }
  out[0] = SignExtend(in[0], chanBits);
  // A count of 31 is a mode, not a filter length: each sample is the previous one plus its
  // residual. It reads in[j] before writing out[j], so it works in place, and coefs may be null.
  if (numCoefs == 31) {
    for (std::uint32_t j = 1; j < count; ++j) out[j] = SignExtend(Add(in[j], out[j - 1]), chanBits);
    return;
  }
  // The first numCoefs samples after the first lack enough history for the filter, so they use
  // plain deltas. The minimum keeps short frames within the buffer.
  const std::uint32_t warmup = std::min<std::uint32_t>(numCoefs, count - 1);
  for (std::uint32_t j = 1; j <= warmup; ++j) out[j] = SignExtend(Add(in[j], out[j - 1]), chanBits);

  // Half of the divisor, so the shift rounds to nearest. It is 0 when denShift is 0, where
  // shifting by -1 would be undefined.
  const std::int32_t round = denShift ? (1 << (denShift - 1)) : 0;
  const int n = static_cast<int>(numCoefs);
  for (std::uint32_t j = numCoefs + 1; j < count; ++j) {
    // The sample just older than the filter window serves as a base: the filter works on
    // differences from it, and it is added back afterwards.
    const std::int32_t top = out[j - numCoefs - 1];
    const std::int32_t* history = out + j - 1;  // history[-k] is out[j - 1 - k]
    std::int32_t sum = 0;
    for (int k = 0; k < n; ++k) sum = Add(sum, Mul(coefs[k], Sub(history[-k], top)));
    std::int32_t residual = in[j];
    // With one coefficient of 16, denShift 4, top 100, previous sample 110 and residual 2, sum is
    // 160, (160 + 8) >> 4 is 10, and the sample is 2 + 100 + 10 = 112.
    out[j] = SignExtend(Add(Add(residual, top), Add(sum, round) >> denShift), chanBits);

    // Adaptation is driven by the residual alone, so no coefficient updates are sent. It goes from
    // the oldest sample to the newest, moving each coefficient by at most one, until the error is
    // used up or changes sign.
    if (residual > 0) {
      for (int k = n - 1; k >= 0; --k) {
        const std::int32_t dd = Sub(top, history[-k]);
        const int s = Sign(dd);
        coefs[k] = static_cast<std::int16_t>(coefs[k] - s);
        // For n = 4, k = 3, denShift 3, top 100, history 120 and residual 5, dd is -20, so the
        // coefficient rises by one and the residual drops by 1 * (20 >> 3) = 2 to 3. Newer samples
        // weigh more through n - k.
        residual = Sub(residual, Mul(n - k, Mul(s, dd) >> denShift));
        if (residual <= 0) break;
      }
    } else if (residual < 0) {
      for (int k = n - 1; k >= 0; --k) {
        const std::int32_t dd = Sub(top, history[-k]);
        const int s = Sign(dd);
        coefs[k] = static_cast<std::int16_t>(coefs[k] + s);
        // The negation must happen before the shift, because an arithmetic shift rounds down: -5
        // >> 2 is -2, while -(5 >> 2) is -1. Swapping them would make the coefficients drift from
        // the encoder's.
        residual = Sub(residual, Mul(n - k, Mul(-s, dd) >> denShift));
        if (residual >= 0) break;
      }
    }
  }
}

// A sample stored raw: wider ones as 16 bits and then the rest.
std::int32_t ReadRawSample(AlacBitReader& reader, unsigned bits) {
  std::uint32_t value;
  if (bits > 16) {
    value = reader.Read(16) << (bits - 16);
    value |= reader.Read(bits - 16);
  } else {
    value = reader.Read(bits);
  }
  return SignExtend(static_cast<std::int32_t>(value), bits);
}

// The Put helpers write byte by byte, so the output is little-endian and dst needs no alignment.
inline void Put16(std::uint8_t* p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put24(std::uint8_t* p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void Put32(std::uint8_t* p, std::int32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

bool ParseAlacSpecificConfig(const std::uint8_t* bytes, std::size_t size, AlacSpecificConfig& config) {
  if (!bytes) return false;
  // Captures by reference, so the second check looks at the bytes after a skipped "frma" header.
  auto hasType = [&](const char* type) { return size >= 8 && std::memcmp(bytes + 4, type, 4) == 0; };
  if (hasType("frma")) {
    // hasType vouches for just 8 bytes. Without this check the unsigned size would wrap on
    // subtraction and pass the 24-byte test below.
    if (size < 12) return false;
    bytes += 12, size -= 12;
  }
  if (hasType("alac")) {
    if (size < 12) return false;
    bytes += 12, size -= 12;
  }
  // config is untouched on failure, and bytes after the first 24 are ignored.
  if (size < 24) return false;
  config.frameLength = ReadBe32(bytes);
  config.compatibleVersion = bytes[4];
  config.bitDepth = bytes[5];
  config.pb = bytes[6];
  config.mb = bytes[7];
  config.kb = bytes[8];
  config.numChannels = bytes[9];
  config.maxRun = static_cast<std::uint16_t>((bytes[10] << 8) | bytes[11]);
  config.maxFrameBytes = ReadBe32(bytes + 12);
  config.avgBitRate = ReadBe32(bytes + 16);
  config.sampleRate = ReadBe32(bytes + 20);
  return true;
}

std::uint64_t AlacBitReader::Peek64() const {
  const std::uint64_t byte = m_position >> 3;
  const unsigned bit = static_cast<unsigned>(m_position & 7);
  std::uint64_t window = 0;
  // Whole-word load for the common case; the byte swap puts the first stream byte on top on a
  // little-endian host. Near the end, the loop below supplies zeros for bytes past it.
  if (byte + 8 <= m_size) {
    std::memcpy(&window, m_data + byte, 8);
    window = __builtin_bswap64(window);
  } else {
    for (unsigned i = 0; i < 8; ++i) window = (window << 8) | (byte + i < m_size ? m_data[byte + i] : 0);
  }
  // Dropping up to 7 bits already consumed leaves at least 57 real ones, enough for a 32-bit Read
  // or a Golomb prefix with its suffix.
  return window << bit;
}

std::uint32_t AlacBitReader::Read(unsigned bits) {
  // Reading nothing must not reach the shift by 64 - bits, which would be undefined for 0.
  if (bits == 0) return 0;
  if (m_position + bits > m_totalBits) {
    m_overrun = true;
    m_position = m_totalBits;
    return 0;
  }
  const std::uint32_t value = static_cast<std::uint32_t>(Peek64() >> (64 - bits));
  m_position += bits;
  return value;
}

void AlacBitReader::Skip(std::uint64_t bits) {
  // Compares with what is left instead of adding, so a huge count cannot wrap. This relies on
  // m_position never exceeding m_totalBits, which callers of SetBitPosition must also respect.
  if (bits > m_totalBits - m_position) {
    m_overrun = true;
    m_position = m_totalBits;
    return;
  }
  m_position += bits;
}

void AlacBitReader::ByteAlign() {
  // Rounds up to a multiple of 8: 5 becomes 8, and 16 stays 16.
  const std::uint64_t aligned = (m_position + 7) & ~std::uint64_t(7);
  if (aligned > m_totalBits) {
    m_overrun = true;
    m_position = m_totalBits;
    return;
  }
  m_position = aligned;
}

int AlacDecoder::Init(const std::uint8_t* cookie, std::size_t size) {
  AlacSpecificConfig config;
  if (!ParseAlacSpecificConfig(cookie, size, config) || config.compatibleVersion != 0) return kParamError;
  // Stored after validation, so a rejected cookie leaves the earlier configuration and buffers in
  // place.
  m_config = config;
  m_activeElements = 0;
  try {
    m_mixU.assign(config.frameLength, 0);
    m_mixV.assign(config.frameLength, 0);
    m_predictor.assign(config.frameLength, 0);
    m_shift.assign(static_cast<std::size_t>(config.frameLength) * 2, 0);
  } catch (const std::bad_alloc&) {
    // Empty buffers make Decode refuse to run after a failed allocation.
    m_mixU.clear(), m_mixV.clear(), m_predictor.clear(), m_shift.clear();
    return kMemFullError;
  }
  return kOk;
}

// Gives the sample width that the channel offsets, strides and silence filling are built on.
// 20-bit samples occupy three bytes.
unsigned AlacDecoder::BytesPerSample() const {
  switch (m_config.bitDepth) {
    case 16: return 2;
    case 32: return 4;
    default: return 3;
  }
}

// numSamples is both input and output: it keeps the caller's value unless the element carries its
// own count.
int AlacDecoder::ReadElementHeader(AlacBitReader& reader, std::uint32_t& numSamples, unsigned& shift, bool& escape) {
  const unsigned tag = reader.Read(4);
  m_activeElements |= 1u << tag;
  if (reader.Read(12) != 0) return kParamError;
  // From the top: one bit for an explicit count, two for the number of low bytes stored apart, one
  // for raw samples. 1010 means an explicit count, shift 8 and compressed data.
  const unsigned header = reader.Read(4);
  const bool partialFrame = (header >> 3) & 1;
  const unsigned bytesShifted = (header >> 1) & 3;
  escape = header & 1;
  if (bytesShifted == 3) return kParamError;
  shift = bytesShifted * 8;
  // Keeps bitDepth - shift at 1 or more; as an unsigned difference it would otherwise wrap.
  if (shift >= m_config.bitDepth) return kParamError;
  if (partialFrame) {
    std::uint32_t count = reader.Read(16) << 16;
    count |= reader.Read(16);
    // The work buffers hold frameLength entries, so a larger count would write past them.
    if (count < 1 || count > m_config.frameLength) return kParamError;
    numSamples = count;
  }
  // Reads past the end yield 0, so the fields above may be made up until this check passes.
  return reader.Overrun() ? kParamError : kOk;
}

int AlacDecoder::ReadChannelParams(AlacBitReader& reader, std::uint32_t numSamples, ChannelParams& params) {
  const unsigned modeAndShift = reader.Read(8);
  params.mode = modeAndShift >> 4;
  params.denShift = modeAndShift & 15;
  const unsigned factorAndCount = reader.Read(8);
  params.pbFactor = factorAndCount >> 5;
  params.numCoefs = factorAndCount & 31;
  // The filter needs more samples than coefficients; 31 is exempt because Unpredict treats it as
  // the delta mode.
  if (params.numCoefs >= numSamples && params.numCoefs != 31) return kParamError;
  // In the delta mode the 31 words are still read, to keep the position right, though the
  // predictor ignores them.
  for (unsigned i = 0; i < params.numCoefs; ++i) params.coefs[i] = static_cast<std::int16_t>(reader.Read(16));
  return reader.Overrun() ? kParamError : kOk;
}

int AlacDecoder::DecodeChannel(AlacBitReader& reader, const ChannelParams& params, std::uint32_t numSamples,
                               unsigned chanBits, std::int32_t* out) {
  // pbFactor scales the rate in quarters: with pb 40, a factor of 4 gives 40 and 3 gives 30.
  const std::uint32_t rate = static_cast<std::uint32_t>(m_config.pb) * params.pbFactor / 4;
  if (!DecodeResiduals(reader, m_predictor.data(), numSamples, chanBits, m_config.mb, rate, m_config.kb))
    return kParamError;
  // Unpredict changes coefficients as it runs, so it works on a copy and params stays as read.
  std::int16_t coefs[32];
  std::memcpy(coefs, params.coefs, sizeof(coefs));
  // A nonzero mode means the residuals were differenced once more, so a delta pass undoes that in
  // place before the real filter.
  if (params.mode != 0) Unpredict(m_predictor.data(), m_predictor.data(), numSamples, nullptr, 31, chanBits, 0);
  Unpredict(m_predictor.data(), out, numSamples, coefs, params.numCoefs, chanBits, params.denShift);
  return kOk;
}

int AlacDecoder::DecodeMono(AlacBitReader& reader, std::uint8_t* output, std::uint32_t& numSamples,
                            std::uint32_t channelIndex, std::uint32_t outputChannels) {
  unsigned shift = 0;
  bool escape = false;
  if (int status = ReadElementHeader(reader, numSamples, shift, escape); status != kOk) return status;
  const unsigned chanBits = m_config.bitDepth - shift;
  bool haveShiftValues = false;

  if (!escape) {
    reader.Read(8);  // mix bits and resolution mean nothing for one channel
    reader.Read(8);
    ChannelParams params;
    if (int status = ReadChannelParams(reader, numSamples, params); status != kOk) return status;
    std::uint64_t shiftPosition = 0;
    if (shift) {
      // The low bits of all samples sit ahead of the residuals. They are skipped now and read
      // after decoding, and the overrun check below proves they lie inside the packet.
      shiftPosition = reader.BitPosition();
      reader.Skip(static_cast<std::uint64_t>(numSamples) * shift);
    }
    if (reader.Overrun()) return kParamError;
    if (int status = DecodeChannel(reader, params, numSamples, chanBits, m_mixU.data()); status != kOk) return status;
    if (shift) {
      const std::uint64_t resume = reader.BitPosition();
      reader.SetBitPosition(shiftPosition);
      for (std::uint32_t i = 0; i < numSamples; ++i) m_shift[i] = static_cast<std::uint16_t>(reader.Read(shift));
      // Returns to the end of the residuals, where the next element starts.
      reader.SetBitPosition(resume);
      haveShiftValues = true;
    }
  } else {
    for (std::uint32_t i = 0; i < numSamples; ++i) m_mixU[i] = ReadRawSample(reader, chanBits);
  }
  if (reader.Overrun()) return kParamError;

  const unsigned bytes = BytesPerSample();
  const std::size_t stride = static_cast<std::size_t>(outputChannels) * bytes;
  std::uint8_t* dst = output + static_cast<std::size_t>(channelIndex) * bytes;
  for (std::uint32_t i = 0; i < numSamples; ++i, dst += stride) {
    std::int32_t v = m_mixU[i];
    switch (m_config.bitDepth) {
      case 16: Put16(dst, v); break;
      // 20-bit samples are left-justified in three bytes: 0x12345 is written as 0x123450.
      case 20: Put24(dst, static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 4)); break;
      case 24:
        // Puts the separately stored low bits back: with shift 8, 0x1234 and 0x56 make 0x123456.
        if (haveShiftValues) v = static_cast<std::int32_t>((static_cast<std::uint32_t>(v) << shift) | m_shift[i]);
        Put24(dst, v);
        break;
      default:
        if (haveShiftValues) v = static_cast<std::int32_t>((static_cast<std::uint32_t>(v) << shift) | m_shift[i]);
        Put32(dst, v);
        break;
    }
  }
  return kOk;
}

int AlacDecoder::DecodePair(AlacBitReader& reader, std::uint8_t* output, std::uint32_t& numSamples,
                            std::uint32_t channelIndex, std::uint32_t outputChannels) {
  unsigned shift = 0;
  bool escape = false;
  if (int status = ReadElementHeader(reader, numSamples, shift, escape); status != kOk) return status;
  int mixBits = 0;
  int mixRes = 0;
  bool haveShiftValues = false;

  if (!escape) {
    // One extra bit, because the difference of two channels can need it: 16-bit samples differ by
    // up to 65535, which takes 17 signed bits.
    const unsigned chanBits = m_config.bitDepth - shift + 1;
    mixBits = static_cast<std::int8_t>(reader.Read(8));
    mixRes = static_cast<std::int8_t>(reader.Read(8));
    // The unmixing shifts by mixBits; a count outside a 32-bit word is no stream's.
    if (mixRes != 0 && (mixBits < 0 || mixBits >= 32)) return kParamError;
    ChannelParams paramsU, paramsV;
    if (int status = ReadChannelParams(reader, numSamples, paramsU); status != kOk) return status;
    if (int status = ReadChannelParams(reader, numSamples, paramsV); status != kOk) return status;
    std::uint64_t shiftPosition = 0;
    if (shift) {
      shiftPosition = reader.BitPosition();
      reader.Skip(static_cast<std::uint64_t>(numSamples) * shift * 2);
    }
    if (reader.Overrun()) return kParamError;
    // Both channels pass through m_predictor, so the first must be finished before the second
    // starts, which is also their order in the stream.
    if (int status = DecodeChannel(reader, paramsU, numSamples, chanBits, m_mixU.data()); status != kOk) return status;
    if (int status = DecodeChannel(reader, paramsV, numSamples, chanBits, m_mixV.data()); status != kOk) return status;
    if (shift) {
      const std::uint64_t resume = reader.BitPosition();
      reader.SetBitPosition(shiftPosition);
      for (std::uint32_t i = 0; i < numSamples * 2; ++i) m_shift[i] = static_cast<std::uint16_t>(reader.Read(shift));
      reader.SetBitPosition(resume);
      haveShiftValues = true;
    }
  } else {
    for (std::uint32_t i = 0; i < numSamples; ++i) {
      // Raw pairs alternate sample by sample at full depth. mixRes stays 0 on this path, so they
      // are taken as left and right directly.
      m_mixU[i] = ReadRawSample(reader, m_config.bitDepth);
      m_mixV[i] = ReadRawSample(reader, m_config.bitDepth);
    }
  }
  if (reader.Overrun()) return kParamError;

  const unsigned bytes = BytesPerSample();
  const std::size_t stride = static_cast<std::size_t>(outputChannels) * bytes;
  std::uint8_t* dst = output + static_cast<std::size_t>(channelIndex) * bytes;
  const bool unmix = mixRes != 0;
  for (std::uint32_t i = 0; i < numSamples; ++i, dst += stride) {
    std::int32_t left, right;
    const std::int32_t u = m_mixU[i];
    const std::int32_t v = m_mixV[i];
    if (unmix) {
      // v is left minus right, and u is a weighted blend. With mixBits 2, mixRes 1, u = 7 and v =
      // 4, right is 7 - (4 >> 2) = 6 and left is 6 + 4 = 10. Right must come first, since left is
      // built from it.
      right = Sub(u, Mul(mixRes, v) >> mixBits);
      left = Add(right, v);
    } else {
      left = u;
      right = v;
    }
    switch (m_config.bitDepth) {
      case 16:
        Put16(dst, left);
        Put16(dst + 2, right);
        break;
      case 20:
        Put24(dst, static_cast<std::int32_t>(static_cast<std::uint32_t>(left) << 4));
        Put24(dst + 3, static_cast<std::int32_t>(static_cast<std::uint32_t>(right) << 4));
        break;
      case 24:
      default: {
        if (haveShiftValues) {
          // Low bits belong to left and right rather than to u and v, so they are joined after
          // unmixing. They alternate, left at 2 * i and right after it.
          left = static_cast<std::int32_t>((static_cast<std::uint32_t>(left) << shift) | m_shift[2 * i]);
          right = static_cast<std::int32_t>((static_cast<std::uint32_t>(right) << shift) | m_shift[2 * i + 1]);
        }
        if (m_config.bitDepth == 24) {
          Put24(dst, left);
          Put24(dst + 3, right);
        } else {
          Put32(dst, left);
          Put32(dst + 4, right);
        }
        break;
      }
    }
  }
  return kOk;
}

int AlacDecoder::Decode(AlacBitReader& reader, std::uint8_t* output, std::uint32_t frameLength,
                        std::uint32_t outputChannels, std::uint32_t* outSamples) {
  // m_mixU is empty before a successful Init and also when the cookie gave a frame length of 0.
  if (!output || !outSamples || outputChannels == 0 || m_mixU.empty()) return kParamError;
  // Work buffers hold one configured frame; a caller's smaller buffer limits it further.
  std::uint32_t numSamples = std::min(frameLength, m_config.frameLength);
  const std::uint32_t capacity = numSamples;
  *outSamples = numSamples;
  std::uint32_t channelIndex = 0;
  m_activeElements = 0;

  for (;;) {
    // The packet must finish with an end tag or fill the output channels; running out of bits
    // first is an error. Each pass uses at least the 3 tag bits, so the loop ends.
    if (reader.Overrun() || reader.AtEnd()) return kParamError;
    const unsigned type = reader.Read(3);
    switch (type) {
      case kSingleChannel:
      case kLfe: {
        if (channelIndex >= outputChannels) return kParamError;
        const int status = DecodeMono(reader, output, numSamples, channelIndex, outputChannels);
        if (status != kOk) return status;
        if (numSamples > capacity) return kParamError;
        channelIndex += 1;
        break;
      }
      case kChannelPair: {
        // A pair that does not fit is not decoded. The remaining channels are silenced and the
        // frame still succeeds: with 3 output channels and channelIndex 2, one sample per frame is
        // zeroed. The subtraction cannot wrap, as the loop returns once channelIndex reaches
        // outputChannels.
        if (channelIndex + 2 > outputChannels) {
          const unsigned bytes = BytesPerSample();
          for (std::uint32_t i = 0; i < numSamples; ++i) {
            std::uint8_t* frame = output + (static_cast<std::size_t>(i) * outputChannels + channelIndex) * bytes;
            std::memset(frame, 0, static_cast<std::size_t>(outputChannels - channelIndex) * bytes);
          }
          *outSamples = numSamples;
          return kOk;
        }
        const int status = DecodePair(reader, output, numSamples, channelIndex, outputChannels);
        if (status != kOk) return status;
        if (numSamples > capacity) return kParamError;
        channelIndex += 2;
        break;
      }
      case kCoupling:
      case kProgramConfig:
        return kParamError;
      case kDataStream: {
        reader.Read(4);
        const bool align = reader.Read(1) != 0;
        std::uint32_t count = reader.Read(8);
        // A count byte of 255 means another byte is added, so up to 510 bytes can be skipped.
        if (count == 255) count += reader.Read(8);
        if (align) reader.ByteAlign();
        reader.Skip(static_cast<std::uint64_t>(count) * 8);
        if (reader.Overrun()) return kParamError;
        break;
      }
      case kFill: {
        std::uint32_t count = reader.Read(4);
        // The value 15 marks an extended count of 14 plus the next byte, 14 to 269 in all.
        if (count == 15) count = 14 + reader.Read(8);
        reader.Skip(static_cast<std::uint64_t>(count) * 8);
        if (reader.Overrun()) return kParamError;
        break;
      }
      case kEnd:
      default:
        reader.ByteAlign();
        *outSamples = numSamples;
        return kOk;
    }
    *outSamples = numSamples;
    // Returns as soon as the output is full, without looking for an end tag, so the reader may
    // stop short of the packet's end and off a byte boundary.
    if (channelIndex >= outputChannels) return kOk;
  }
}

}  // namespace quormatrix
