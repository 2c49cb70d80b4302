// The DST decoder: a frame's mappings and tables, its prediction filters as
// partial sums of eight taps at a time, and the arithmetic decoder that turns
// each prediction's residual back into the DSD bit. Failures inside are
// exceptions carrying their message; the exports turn them into -1 and text.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "renderers/dst/quor_dst.h"

namespace {

constexpr unsigned kMaxChannels = 6;
constexpr unsigned kMaxElements = 12;
constexpr unsigned kMaxTaps = 128;
constexpr uint32_t kFrameSamples = 37632;  // 1/75 s of DSD64
constexpr uint32_t kChannelBytes = kFrameSamples / 8;

const char kStageHeader[] = "header";
const char kStagePrediction[] = "prediction table";
const char kStageProbability[] = "probability table";
const char kStageArithmetic[] = "arithmetic data";

// A failure with its message; the exports add where it happened.
struct DstError {
  const char* message;
};

[[noreturn]] void Fail(const char* message) { throw DstError{message}; }

}  // namespace

struct DstDecoderContext {
  // Bit reader.
  const uint8_t* data;
  uint64_t totalBits;
  uint64_t position;
  bool zeroFill;
  uint64_t zeroFillBudget;
  // Arithmetic decoder.
  uint32_t range;
  uint32_t code;
  // Filter and probability sets.
  unsigned filterCount;
  unsigned filterLength[kMaxElements];
  int32_t filterCoefficient[kMaxElements][kMaxTaps];
  unsigned probabilityCount;
  unsigned probabilityLength[kMaxElements];
  int32_t probabilityCoefficient[kMaxElements][kMaxTaps];
  // The last 128 bits of each channel, bit 0 of the first word the newest.
  uint64_t status[kMaxChannels][2];
  // For each filter, each group of eight taps and each pattern of their eight
  // history bits, the partial sum of the prediction.
  int16_t lookup[kMaxElements][16][256];
  // Each probability table spread over every |prediction| >> 3 there can be.
  uint8_t probabilityByMagnitude[kMaxElements][4097];
  unsigned channels;
  // Diagnostics of the last call.
  uint32_t sample;
  const char* stage;
};

namespace {

using Context = DstDecoderContext;

uint32_t ReadBitSlow(Context& c) {
  // Past the end: zeros while the budget allows, then the frame is short.
  if (c.zeroFill && c.position - c.totalBits < c.zeroFillBudget) {
    ++c.position;
    return 0;
  }
  Fail("Truncated DST frame");
}

inline uint32_t ReadBit(Context& c) {
  if (c.position < c.totalBits) {
    const uint32_t bit = (c.data[c.position >> 3] >> (7 - (c.position & 7))) & 1;
    ++c.position;
    return bit;
  }
  return ReadBitSlow(c);
}

inline uint32_t ReadBits(Context& c, unsigned n) {
  if (n > 24) Fail("Invalid DST bit count");
  if (n == 0) return 0;
  if (c.position + n <= c.totalBits) {
    // The bytes the field spans, most significant first.
    uint64_t first = c.position >> 3, last = (c.position + n - 1) >> 3;
    uint32_t window = 0;
    for (uint64_t b = first; b <= last; ++b) window = (window << 8) | c.data[b];
    const unsigned spare = static_cast<unsigned>((last + 1) * 8 - (c.position + n));
    c.position += n;
    return (window >> spare) & ((1u << n) - 1);
  }
  uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = (value << 1) | ReadBit(c);
  return value;
}

// One binary decision with probability `p` (1 to 128) of the less likely
// symbol, 0.
inline uint32_t Decode(Context& c, uint32_t p) {
  const uint32_t k = (c.range >> 8) | ((c.range >> 7) & 1);
  const uint32_t q = k * p;
  const uint32_t split = c.range - q;
  uint32_t bit;
  if (c.code < split) {
    bit = 1;
    c.range = split;
  } else {
    bit = 0;
    c.code -= split;
    c.range = q;
  }
  if (c.range < 2048) {
    if (c.range == 0) Fail("Invalid DST arithmetic range");
    const unsigned n = 11 - (31 - static_cast<unsigned>(__builtin_clz(c.range)));
    c.range <<= n;
    c.code = (c.code << n) | ReadBits(c, n);
  }
  return bit;
}

unsigned FloorLog2(unsigned v) { return 31 - static_cast<unsigned>(__builtin_clz(v)); }

// Which element each channel uses; false for a bad map.
bool ReadMap(Context& c, unsigned* map, unsigned* count) {
  *count = 1;
  map[0] = 0;
  if (ReadBit(c)) {
    for (unsigned ch = 1; ch < c.channels; ++ch) map[ch] = 0;
    return true;
  }
  for (unsigned ch = 1; ch < c.channels; ++ch) {
    const unsigned v = ReadBits(c, FloorLog2(*count) + 1);
    if (v == *count) {
      if (++*count >= kMaxElements) return false;
    } else if (v > *count) {
      return false;
    }
    map[ch] = v;
  }
  return true;
}

struct TableShape {
  unsigned lengthBits;
  unsigned coefficientBits;
  bool isSigned;
  int offset;
  int prediction[3][3];
  bool isFilter;
};

constexpr TableShape kFilterShape = {7, 9, true, 0, {{-8}, {-16, 8}, {-9, -5, 6}}, true};
constexpr TableShape kProbabilityShape = {6, 7, false, 1, {{-8}, {-16, 8}, {-24, 24, -8}}, false};

int32_t PlainCoefficient(Context& c, const TableShape& shape) {
  uint32_t raw = ReadBits(c, shape.coefficientBits);
  int32_t value = static_cast<int32_t>(raw);
  if (shape.isSigned && (raw >> (shape.coefficientBits - 1))) value -= 1 << shape.coefficientBits;
  return value + shape.offset;
}

// Reads `count` sets into lengths and coefficients; false for a fault of the table.
bool ReadTable(Context& c, const TableShape& shape, unsigned count, unsigned* lengths,
               int32_t (*coefficients)[kMaxTaps]) {
  for (unsigned e = 0; e < count; ++e) {
    const unsigned length = ReadBits(c, shape.lengthBits) + 1;
    lengths[e] = length;
    int32_t* coefficient = coefficients[e];
    if (!ReadBit(c)) {
      for (unsigned j = 0; j < length; ++j) coefficient[j] = PlainCoefficient(c, shape);
    } else {
      const unsigned method = ReadBits(c, 2);
      if (method == 3) return false;
      const unsigned order = method + 1;
      if (length < order) return false;
      for (unsigned j = 0; j < order; ++j) coefficient[j] = PlainCoefficient(c, shape);
      const unsigned size = ReadBits(c, 3);
      for (unsigned j = order; j < length; ++j) {
        int32_t x = 0;
        for (unsigned k = 0; k < order; ++k) x += shape.prediction[method][k] * coefficient[j - k - 1];
        uint32_t zeros = 0;
        while (!ReadBit(c)) {
          if (++zeros > 65535) Fail("Oversized DST coefficient code");
        }
        int32_t value = static_cast<int32_t>((zeros << size) | ReadBits(c, size));
        if (value != 0 && ReadBit(c)) value = -value;
        const int32_t result = x >= 0 ? value - (x + 4) / 8 : value + (3 - x) / 8;
        coefficient[j] = result;
      }
    }
    for (unsigned j = 0; j < length; ++j) {
      const int32_t v = coefficient[j];
      if (shape.isFilter ? (v < -32768 || v > 32767)
                         : (v < shape.offset || v >= shape.offset + (1 << shape.coefficientBits))) {
        return false;
      }
    }
  }
  return true;
}

void BuildLookup(Context& c) {
  for (unsigned e = 0; e < c.filterCount; ++e) {
    const int length = static_cast<int>(c.filterLength[e]);
    for (int k = 0; k < 16; ++k) {
      const int taps = length - 8 * k < 0 ? 0 : length - 8 * k > 8 ? 8 : length - 8 * k;
      const int32_t* coefficient = c.filterCoefficient[e] + 8 * k;
      for (int p = 0; p < 256; ++p) {
        int32_t sum = 0;
        for (int m = 0; m < taps; ++m) sum += ((p >> m) & 1) ? coefficient[m] : -coefficient[m];
        if (sum < -32768 || sum > 32767) Fail("Invalid DST prediction filter");
        c.lookup[e][k][p] = static_cast<int16_t>(sum);
      }
    }
  }
}

unsigned ReverseBits7(unsigned v) {
  unsigned r = 0;
  for (int i = 0; i < 7; ++i) r |= ((v >> i) & 1) << (6 - i);
  return r;
}

// One channel's part of the sample loop.
struct ChannelState {
  const int16_t* table;        // its filter's lookup
  const uint8_t* probability;  // its probability by |prediction| >> 3, clamped to the table
  uint32_t halfUntil;          // samples decoded at even odds
  alignas(16) uint64_t low;    // the status, bit 0 of low the newest (so its
  uint64_t high;               // low byte is an output byte every 8 samples)
};

// The bits of the arithmetic data, most significant first, through a 64-bit
// cache; zeros past the end of the frame.
struct CodeBits {
  const uint8_t* data;
  uint64_t totalBytes;
  uint64_t nextByte;
  uint64_t cache = 0;
  int cached = 0;
  void Refill() {
    while (cached <= 56) {
      const uint64_t value = nextByte < totalBytes ? data[nextByte] : 0;
      ++nextByte;
      cache |= value << (56 - cached);
      cached += 8;
    }
  }
};

// The arithmetic decoder's step (range >> 8, rounded up at its half) for a
// range of 2048 to 4095, by range >> 7.
constexpr auto kStep = [] {
  std::array<uint8_t, 32> t{};
  for (unsigned r = 16; r < 32; ++r) t[r] = static_cast<uint8_t>((r >> 1) | (r & 1));
  return t;
}();

// One sample of every channel. `Half` decides whether the even-odds warm-up
// may apply; after the longest warm-up the loop runs without that test.
template <unsigned Channels, bool Half>
[[gnu::always_inline]] inline void DecodeSample(uint32_t i, ChannelState* state, uint32_t& range, uint32_t& code,
                                                CodeBits& bits) {
  for (unsigned ch = 0; ch < Channels; ++ch) {
    ChannelState& s = state[ch];
    const uint64_t l = s.low, h = s.high;
    const int16_t* t = s.table;
    // The status bytes in memory (little-endian words): each indexes its group.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&s.low);
    // Four partial sums: a shorter chain of additions than one running sum.
    int32_t part[4] = {0, 0, 0, 0};
    for (int k = 0; k < 16; ++k) part[k & 3] += t[k * 256 + b[k]];
    const int32_t sum = (part[0] + part[1]) + (part[2] + part[3]);
    const int16_t prediction = static_cast<int16_t>(sum);
    const int32_t sign = prediction >> 15;  // 0 or -1
    uint32_t p = s.probability[static_cast<uint32_t>((prediction ^ sign) - sign) >> 3];
    if (Half && i < s.halfUntil) p = 128;
    // The arithmetic decision, as Decode makes it, renormalised without a
    // branch (the range never reaches 0 here: probabilities are 1 to 128).
    const uint32_t k = kStep[range >> 7];
    const uint32_t q = k * p;
    const uint32_t split = range - q;
    // Masks rather than choices: the compiler would branch on `code < split`,
    // and the less likely symbol is not rare enough for a branch to pay.
    const uint32_t residual = code < split ? 1 : 0;
    const uint32_t taken = 0u - residual;  // all ones for the likely symbol
    code -= split & ~taken;
    range = q + ((split - q) & taken);
    const int clz = __builtin_clz(range) - 20;
    const int n = clz > 0 ? clz : 0;  // 11 - floor(log2 range)
    range <<= n;
    code = (code << n) | static_cast<uint32_t>((bits.cache >> (63 - n)) >> 1);
    bits.cache <<= n;
    bits.cached -= n;
    if (bits.cached < 11) bits.Refill();
    const uint32_t bit = static_cast<uint32_t>(sign & 1) ^ residual;
    s.high = (h << 1) | (l >> 63);
    s.low = (l << 1) | bit;
  }
}

template <unsigned Channels>
[[gnu::always_inline]] inline void DecodeSamplesOf(ChannelState* state, uint32_t halfUntil, uint32_t& range,
                                                   uint32_t& code, CodeBits& bits, uint8_t* out) {
  for (uint32_t i = 0; i < kFrameSamples; ++i) {
    if (i < halfUntil) {
      DecodeSample<Channels, true>(i, state, range, code, bits);
    } else {
      DecodeSample<Channels, false>(i, state, range, code, bits);
    }
    if ((i & 7) == 7) {
      uint8_t* at = out + static_cast<size_t>(i / 8) * Channels;
      for (unsigned ch = 0; ch < Channels; ++ch) at[ch] = static_cast<uint8_t>(state[ch].low);
    }
  }
}

// The samples of a frame. The decoder's state lives in locals here, where the
// output bytes cannot alias it. A processor with AVX2 and BMI2 runs a copy
// built for it: its shifts by a register and its leading-zero count shorten
// the arithmetic decoder's chain of dependent steps.
[[gnu::target_clones("arch=x86-64-v3", "default")]] void DecodeSamples(Context& c, const unsigned* filterMap,
                                                                       const unsigned* probabilityMap,
                                                                       const bool* halfProbability, uint8_t* out) {
  for (unsigned e = 0; e < c.probabilityCount; ++e) {
    const unsigned last = c.probabilityLength[e] - 1;
    for (unsigned m = 0; m <= 4096; ++m) {
      c.probabilityByMagnitude[e][m] = static_cast<uint8_t>(c.probabilityCoefficient[e][m < last ? m : last]);
    }
  }
  ChannelState state[kMaxChannels];
  uint32_t halfUntil = 0;
  for (unsigned ch = 0; ch < c.channels; ++ch) {
    state[ch].table = &c.lookup[filterMap[ch]][0][0];
    state[ch].probability = c.probabilityByMagnitude[probabilityMap[ch]];
    // The first samples of a flagged channel, as many as its filter has taps, go at even odds.
    state[ch].halfUntil = halfProbability[ch] ? c.filterLength[filterMap[ch]] : 0;
    halfUntil = std::max(halfUntil, state[ch].halfUntil);
    state[ch].low = state[ch].high = 0xAAAAAAAAAAAAAAAAull;
  }
  CodeBits bits{c.data, c.totalBits / 8, c.position / 8};
  // Skip the bits of the first byte already read.
  bits.Refill();
  const int used = static_cast<int>(c.position % 8);
  bits.cache <<= used;
  bits.cached -= used;
  uint32_t range = c.range, code = c.code;
  switch (c.channels) {
    case 1:
      DecodeSamplesOf<1>(state, halfUntil, range, code, bits, out);
      break;
    case 2:
      DecodeSamplesOf<2>(state, halfUntil, range, code, bits, out);
      break;
    case 3:
      DecodeSamplesOf<3>(state, halfUntil, range, code, bits, out);
      break;
    case 4:
      DecodeSamplesOf<4>(state, halfUntil, range, code, bits, out);
      break;
    case 5:
      DecodeSamplesOf<5>(state, halfUntil, range, code, bits, out);
      break;
    default:
      DecodeSamplesOf<6>(state, halfUntil, range, code, bits, out);
      break;
  }
  c.sample = kFrameSamples - 1;
  c.position = bits.nextByte * 8 - static_cast<uint64_t>(bits.cached);
  c.range = range;
  c.code = code;
  // Never reached in practice: eleven bits at most per decision stay within
  // the budget of twelve.
  if (c.position > c.totalBits && c.position - c.totalBits > c.zeroFillBudget) Fail("Truncated DST frame");
}

void DecodeFrame(Context& c, const uint8_t* frame, size_t frameBytes, uint8_t* out, size_t outBytes) {
  const size_t channelBytes = static_cast<size_t>(c.channels) * kChannelBytes;
  if (!frame || !out || frameBytes < 2 || frameBytes > 65536 || outBytes < channelBytes) {
    Fail("Invalid DST packet/output size");
  }
  c.data = frame;
  c.totalBits = static_cast<uint64_t>(frameBytes) * 8;
  c.position = 0;
  c.zeroFill = false;
  c.zeroFillBudget = static_cast<uint64_t>(c.channels) * 451584 + 32;
  c.stage = kStageHeader;
  c.sample = 0;

  if (!ReadBit(c)) {
    // A plain frame: the DSD bytes as they are, behind one byte of flags.
    ReadBit(c);
    if (ReadBits(c, 6) != 0 || frameBytes != channelBytes + 1) Fail("Invalid uncoded DST frame");
    std::memcpy(out, frame + 1, channelBytes);
    return;
  }
  // One segment spanning the frame for every channel is all this decoder takes.
  if (!ReadBit(c) || !ReadBit(c) || !ReadBit(c)) Fail("DST segmentation mode is unsupported by this backend");
  const bool sameMapping = ReadBit(c);
  unsigned filterMap[kMaxChannels], probabilityMap[kMaxChannels];
  if (!ReadMap(c, filterMap, &c.filterCount)) Fail("Invalid DST filter mapping");
  if (sameMapping) {
    std::memcpy(probabilityMap, filterMap, sizeof filterMap);
    c.probabilityCount = c.filterCount;
  } else if (!ReadMap(c, probabilityMap, &c.probabilityCount)) {
    Fail("Invalid DST probability mapping");
  }
  bool halfProbability[kMaxChannels];
  for (unsigned ch = 0; ch < c.channels; ++ch) halfProbability[ch] = ReadBit(c);

  c.stage = kStagePrediction;
  if (!ReadTable(c, kFilterShape, c.filterCount, c.filterLength, c.filterCoefficient)) {
    Fail("Invalid DST prediction table");
  }
  c.stage = kStageProbability;
  if (!ReadTable(c, kProbabilityShape, c.probabilityCount, c.probabilityLength, c.probabilityCoefficient)) {
    Fail("Invalid DST probability table");
  }
  if (ReadBit(c)) Fail("Invalid DST arithmetic header");

  c.stage = kStageArithmetic;
  c.zeroFill = true;
  c.range = 4095;
  c.code = ReadBits(c, 12);
  BuildLookup(c);
  std::memset(out, 0, channelBytes);
  Decode(c, ReverseBits7(static_cast<uint32_t>(c.filterCoefficient[0][0]) & 0x7F) + 1);
  DecodeSamples(c, filterMap, probabilityMap, halfProbability, out);
}

void WriteError(const Context* c, const char* message, char* error, size_t errorSize) {
  if (!error || errorSize == 0) return;
  if (!c) {
    std::snprintf(error, errorSize, "%s [stage=unknown, bit=0/0, sample=0/37632]", message);
    return;
  }
  std::snprintf(error, errorSize, "%s [stage=%s, bit=%zu/%zu, sample=%u/37632]", message, c->stage,
                static_cast<size_t>(c->position), static_cast<size_t>(c->totalBits), c->sample);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int quor_dst_abi(void) { return 1; }

__attribute__((visibility("default"))) DstDecoderContext* quor_dst_create(unsigned channels) {
  if (channels < 1 || channels > kMaxChannels) return nullptr;
  try {
    auto* context = static_cast<Context*>(std::calloc(1, sizeof(Context)));
    if (!context) return nullptr;
    context->channels = channels;
    context->stage = kStageHeader;
    return context;
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) int quor_dst_decode(DstDecoderContext* context, const uint8_t* frame,
                                                           size_t frameBytes, uint8_t* out, size_t outBytes,
                                                           char* error, size_t errorSize) {
  try {
    if (!context) Fail("Missing DST decoder context");
    DecodeFrame(*context, frame, frameBytes, out, outBytes);
    if (error && errorSize) error[0] = '\0';
    return 0;
  } catch (const DstError& e) {
    WriteError(context, e.message, error, errorSize);
  } catch (...) {
    if (error && errorSize) std::snprintf(error, errorSize, "%s", "DST decoder failed");
  }
  return -1;
}

__attribute__((visibility("default"))) void quor_dst_destroy(DstDecoderContext* context) { std::free(context); }

}  // extern "C"
