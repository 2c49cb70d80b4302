/*
 * Makes one-bit test audio and codes it into frames that a decoder under test can be given.
 * SigmaDeltaDsd supplies the audio, FitFrame derives filters and probability tables from it into a
 * FrameSpec, and WriteFrame writes that spec and then the audio. The header fields and the
 * arithmetic code go through one BitWriter, so the samples follow the tables with no gap.
 * WriteFrame needs filterMap, filters and probabilities filled first, by FitFrame or by the
 * caller. Fitting and coding run the same Predictor from the same starting history, so the error
 * rates measured in the one hold for the residuals of the other.
 */
#include "DstEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace dsttest {
namespace {

// Holds one bit per byte, so that Carry can still change bits already written; they are packed
// only in Bytes.
class BitWriter {
 public:
  void Bit(unsigned b) { m_bits.push_back(static_cast<uint8_t>(b & 1)); }
  void Bits(uint32_t value, unsigned n) {
    // Most significant bit first: Bits(5, 3) appends 1, 0, 1. Bits of value above the lowest n are
    // dropped.
    for (unsigned i = n; i-- > 0;) Bit(value >> i);
  }
  // Adds one at the last bit written, carrying into the bits before it.
  void Carry() {
    // Trailing ones turn to zeros until a zero takes the carry: 0 1 1 becomes 1 0 0.
    for (size_t i = m_bits.size(); i-- > 0;) {
      if (m_bits[i] == 0) {
        m_bits[i] = 1;
        return;
      }
      m_bits[i] = 0;
    }
    // The encoder's interval stays inside the 12-bit range it started with, so a carry ends in a
    // bit the encoder itself wrote and the header before it keeps its value.
    throw std::logic_error("carry out of the stream");
  }
  size_t Size() const { return m_bits.size(); }
  std::vector<uint8_t> Bytes() const {
    // Rounds up to whole bytes, the unused low bits of the last one staying 0: 9 bits give 2
    // bytes.
    std::vector<uint8_t> out((m_bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < m_bits.size(); ++i) out[i / 8] |= static_cast<uint8_t>(m_bits[i] << (7 - i % 8));
    return out;
  }

 private:
  std::vector<uint8_t> m_bits;
};

// The inverse of the decoder's arithmetic decoder: the same interval
// arithmetic on the low end of the interval, with carries into what has
// been written.
class ArithmeticEncoder {
 public:
  explicit ArithmeticEncoder(BitWriter& out) : m_out(out) {}
  // A 1 takes the lower part of the interval and a 0 the upper part of width q, so p is roughly
  // the chance of a 0 in 256ths. From the start, with p = 128: k is 15, q 1920 and split 2175. A 1
  // leaves the range at 2175 and writes nothing; a 0 sets low to 2175 and range to 1920, then
  // shifts out one bit, a 1, leaving low 254 and range 3840.
  void Encode(uint32_t bit, uint32_t p) {
    // A table the decoder refuses may still hold 0: code the frame anyway.
    p = std::clamp(p, 1u, 128u);
    // The top four bits of the range, with the next bit ORed in rather than added, so k is 8 to
    // 15. With p at most 128, q stays at or below 1920, under the least range of 2048, and neither
    // part of the interval is empty.
    const uint32_t k = (m_range >> 8) | ((m_range >> 7) & 1);
    const uint32_t q = k * p;
    const uint32_t split = m_range - q;
    if (bit) {
      m_range = split;
    } else {
      m_low += split;
      m_range = q;
    }
    // Both terms of the sum were below 4096, so one carry is enough.
    if (m_low >= 4096) {
      m_out.Carry();
      m_low -= 4096;
    }
    if (m_range < 2048) {
      // The shift that brings the top bit of the range back to bit 11. A range of 8 gives n = 11 -
      // 3 = 8 and becomes 2048. The range is not 0 here, which __builtin_clz requires.
      const unsigned n = 11 - (31 - static_cast<unsigned>(__builtin_clz(m_range)));
      for (unsigned i = 0; i < n; ++i) {
        m_out.Bit(m_low >> 11);
        m_low = (m_low << 1) & 4095;
      }
      m_range <<= n;
    }
  }
  // Writes out the whole low end, a value inside the final interval. It has to be the last call,
  // as later symbols would need the bits still held in m_low.
  void Finish() { m_out.Bits(m_low, 12); }

 private:
  BitWriter& m_out;
  // The low 12 bits of the interval's low end; the higher ones are already in m_out.
  uint32_t m_low = 0;
  // Width of the interval, from 2048 to 4095 between calls.
  uint32_t m_range = 4095;
};

// v must not be 0, for which __builtin_clz has no defined result.
unsigned FloorLog2(unsigned v) { return 31 - static_cast<unsigned>(__builtin_clz(v)); }

void WriteMap(BitWriter& w, const std::vector<unsigned>& map, unsigned channels) {
  bool allZero = true;
  // When every channel uses element 0, a single 1 bit stands for the map.
  for (unsigned ch = 0; ch < channels; ++ch) allZero &= map[ch] == 0;
  if (allZero) {
    w.Bit(1);
    return;
  }
  w.Bit(0);
  // Channel 0 gets no field: numbering by first use makes it element 0. count is the number of
  // elements seen so far.
  unsigned count = 1;
  for (unsigned ch = 1; ch < channels; ++ch) {
    if (map[ch] > count) throw std::invalid_argument("elements must be numbered in order of first use");
    // The field must hold 0 to count, where count itself means a new element, so it widens as
    // elements appear. The map 0, 1, 2 is written as the flag 0, then 1 in one bit, then 10 in
    // two.
    w.Bits(map[ch], FloorLog2(count) + 1);
    if (map[ch] == count) ++count;
  }
}

// What differs between the two kinds of table. The stored value is the coefficient less offset,
// and prediction[method][k] weighs, in eighths, the coefficient k + 1 places back.
struct Shape {
  unsigned lengthBits, coefficientBits;
  bool isSigned;
  int offset;
  int prediction[3][3];
};
constexpr Shape kFilterShape = {7, 9, true, 0, {{-8}, {-16, 8}, {-9, -5, 6}}};
constexpr Shape kProbabilityShape = {6, 7, false, 1, {{-8}, {-16, 8}, {-24, 24, -8}}};

void WritePlain(BitWriter& w, const Shape& shape, int value) {
  // With the offset of 1, a probability of 128 is stored as 127 and fits seven bits, while 0 would
  // become -1 and throws.
  const int stored = value - shape.offset;
  const int low = shape.isSigned ? -(1 << (shape.coefficientBits - 1)) : 0;
  const int high = shape.isSigned ? (1 << (shape.coefficientBits - 1)) - 1 : (1 << shape.coefficientBits) - 1;
  if (stored < low || stored > high) throw std::invalid_argument("a plain coefficient out of its field");
  w.Bits(static_cast<uint32_t>(stored) & ((1u << shape.coefficientBits) - 1), shape.coefficientBits);
}

// The residuals of predicted coding: what the decoder adds its prediction to.
std::vector<int> Residuals(const Shape& shape, int method, const std::vector<int>& c) {
  std::vector<int> values;
  const int order = method + 1;
  // The first method + 1 coefficients are sent plain and have no residual, since the prediction
  // needs that many before it.
  for (size_t j = static_cast<size_t>(order); j < c.size(); ++j) {
    int x = 0;
    for (int k = 0; k < order; ++k) x += shape.prediction[method][k] * c[j - static_cast<size_t>(k) - 1];
    // Adds x / 8 rounded to nearest with ties upward, splitting by sign because integer division
    // truncates toward zero: 12 gives 2, -12 gives -1. With method 0 and 10 as the previous
    // coefficient, x is -80 and the residual is c[j] - 10.
    values.push_back(x >= 0 ? c[j] + (x + 4) / 8 : c[j] - (3 - x) / 8);
  }
  return values;
}

size_t ResidualBits(const std::vector<int>& values, int size) {
  size_t bits = 0;
  // Must match what WriteTable emits: the zeros, the closing 1, the low bits, and a sign unless
  // the value is 0. For -5 with size 1 that is 2 + 1 + 1 + 1 = 5 bits.
  for (int v : values) bits += (static_cast<unsigned>(std::abs(v)) >> size) + 1 + size + (v != 0);
  return bits;
}

void WriteTable(BitWriter& w, const Shape& shape, const std::vector<std::vector<int>>& sets,
                const TableCoding& coding) {
  for (const auto& c : sets) {
    if (c.empty() || c.size() > (1u << shape.lengthBits)) throw std::invalid_argument("a table of bad length");
    w.Bits(static_cast<uint32_t>(c.size() - 1), shape.lengthBits);
    // A table shorter than the plain start of its method falls back to plain fields: method 2
    // needs three coefficients.
    if (coding.method < 0 || static_cast<size_t>(coding.method) + 1 > c.size()) {
      w.Bit(0);
      for (int v : c) WritePlain(w, shape, v);
      continue;
    }
    w.Bit(1);
    w.Bits(static_cast<uint32_t>(coding.method), 2);
    for (int j = 0; j <= coding.method; ++j) WritePlain(w, shape, c[static_cast<size_t>(j)]);
    const auto values = Residuals(shape, coding.method, c);
    int size = coding.size;
    if (size < 0) {
      size = 0;
      for (int s = 1; s < 8; ++s) {
        // The strict comparison keeps the smallest size among equals, and 0 when there are no
        // residuals.
        if (ResidualBits(values, s) < ResidualBits(values, size)) size = s;
      }
    }
    w.Bits(static_cast<uint32_t>(size), 3);
    for (int v : values) {
      const unsigned magnitude = static_cast<unsigned>(std::abs(v));
      // For -5 with size 1: two zeros for 5 >> 1, the closing 1, the low bit 1, then the sign 1.
      for (unsigned z = magnitude >> size; z > 0; --z) w.Bit(0);
      w.Bit(1);
      w.Bits(magnitude & ((1u << size) - 1), static_cast<unsigned>(size));
      if (v != 0) w.Bit(v < 0);
    }
  }
}

unsigned ReverseBits7(unsigned v) {
  unsigned r = 0;
  // Bit 0 trades places with bit 6, so 1 becomes 64.
  for (int i = 0; i < 7; ++i) r |= ((v >> i) & 1) << (6 - i);
  return r;
}

// The decoder's prediction, computed the way it does it.
class Predictor {
 public:
  explicit Predictor(const std::vector<int>& filter) : m_length(static_cast<unsigned>(filter.size())) {
    for (unsigned k = 0; k < 16; ++k) {
      // Coefficients are handled in groups of eight. A filter of 20 gives groups of 8, 8 and 4,
      // and the other tables hold zeros.
      const int taps = std::clamp(static_cast<int>(m_length) - 8 * static_cast<int>(k), 0, 8);
      for (int p = 0; p < 256; ++p) {
        int sum = 0;
        // A set history bit counts as +1 and a clear one as -1. Summing this in advance for each
        // byte value makes a prediction sixteen lookups.
        for (int m = 0; m < taps; ++m) sum += ((p >> m) & 1) ? filter[8 * k + m] : -filter[8 * k + m];
        m_table[k][p] = static_cast<int16_t>(sum);
      }
    }
  }
  int16_t Predict() const {
    int sum = 0;
    for (unsigned k = 0; k < 16; ++k)
      sum += m_table[k][k < 8 ? (m_low >> (8 * k)) & 0xFF : (m_high >> (8 * (k - 8))) & 0xFF];
    return static_cast<int16_t>(sum);
  }
  void Push(unsigned bit) {
    // m_high goes first, because it takes the top bit of m_low before the shift below drops it.
    m_high = (m_high << 1) | (m_low >> 63);
    m_low = (m_low << 1) | bit;
  }
  unsigned Length() const { return m_length; }

 private:
  unsigned m_length;
  int16_t m_table[16][256];
  // The history before the first sample alternates 1 and 0, the newest bit (bit 0 of m_low) being
  // 0.
  uint64_t m_low = 0xAAAAAAAAAAAAAAAAull, m_high = 0xAAAAAAAAAAAAAAAAull;
};

unsigned BitAt(const uint8_t* dsd, unsigned channels, unsigned ch, uint32_t i) {
  // Sample 10 of channel 1 in stereo is in byte 1 * 2 + 1 = 3, shifted down by 5.
  return (dsd[static_cast<size_t>(i / 8) * channels + ch] >> (7 - i % 8)) & 1;
}

unsigned Probability(const std::vector<int>& table, int16_t prediction) {
  // One entry covers eight magnitudes and the last one serves everything larger: -20 looks up
  // entry 2. The table must not be empty.
  const unsigned magnitude = static_cast<unsigned>(std::abs(static_cast<int>(prediction))) >> 3;
  return static_cast<unsigned>(table[std::min<size_t>(magnitude, table.size() - 1)]);
}

}  // namespace

std::vector<uint8_t> PlainFrame(const uint8_t* dsd, unsigned channels) {
  // The leading zero byte starts the frame with a 0 bit where WriteFrame puts a 1 for a coded one.
  std::vector<uint8_t> frame(1 + static_cast<size_t>(channels) * kChannelBytes, 0);
  std::memcpy(frame.data() + 1, dsd, frame.size() - 1);
  return frame;
}

std::vector<uint8_t> WriteFrame(const uint8_t* dsd, unsigned channels, const FrameSpec& spec) {
  const auto& probabilityMap = spec.probabilityMap.empty() ? spec.filterMap : spec.probabilityMap;
  // A probability map that is given but equal to the filter map is not written a second time.
  const bool same = spec.probabilityMap.empty() || spec.probabilityMap == spec.filterMap;
  BitWriter w;
  w.Bit(1);      // coded
  w.Bits(7, 3);  // one segment for the frame, the same for every channel
  w.Bit(same);
  WriteMap(w, spec.filterMap, channels);
  if (!same) WriteMap(w, spec.probabilityMap, channels);
  // Channels past the end of halfProbability count as not set.
  for (unsigned ch = 0; ch < channels; ++ch) w.Bit(ch < spec.halfProbability.size() && spec.halfProbability[ch]);
  WriteTable(w, kFilterShape, spec.filters, spec.filterCoding);
  WriteTable(w, kProbabilityShape, spec.probabilities, spec.probabilityCoding);
  w.Bit(0);

  ArithmeticEncoder coder(w);
  // One extra symbol goes ahead of the samples. Its probability is the low seven bits of the first
  // filter's first coefficient, mirrored, plus one, so 1 to 128: a coefficient of 1 gives 65.
  coder.Encode(1, ReverseBits7(static_cast<unsigned>(spec.filters[0][0]) & 0x7F) + 1);
  std::vector<Predictor> predictors;
  predictors.reserve(channels);
  // Channels may share a filter but not a history, so each has its own Predictor.
  for (unsigned ch = 0; ch < channels; ++ch) predictors.emplace_back(spec.filters[spec.filterMap[ch]]);
  for (uint32_t i = 0; i < kFrameSamples; ++i) {
    for (unsigned ch = 0; ch < channels; ++ch) {
      Predictor& predictor = predictors[ch];
      const int16_t prediction = predictor.Predict();
      // The flag replaces the table only while the history still holds bits from before the frame,
      // that is for as many samples as the filter has taps.
      const bool half = ch < spec.halfProbability.size() && spec.halfProbability[ch] && i < predictor.Length();
      const unsigned p = half ? 128 : Probability(spec.probabilities[probabilityMap[ch]], prediction);
      const unsigned bit = BitAt(dsd, channels, ch, i);
      // The guess is 1 for a prediction of 0 or more, so the coded bit is 1 when the guess was
      // right, and p is the chance that it was wrong.
      coder.Encode(bit ^ (prediction < 0 ? 1u : 0u), p);
      predictor.Push(bit);
    }
  }
  coder.Finish();
  return w.Bytes();
}

void FitFrame(const uint8_t* dsd, unsigned channels, unsigned order, FrameSpec* spec) {
  if (spec->filterMap.empty()) {
    for (unsigned ch = 0; ch < channels; ++ch) spec->filterMap.push_back(ch);
  }
  const auto& probabilityMap = spec->probabilityMap.empty() ? spec->filterMap : spec->probabilityMap;
  // Needs the default map filled in above, since max_element of an empty map gives nothing to
  // dereference.
  const unsigned filterCount = *std::max_element(spec->filterMap.begin(), spec->filterMap.end()) + 1;
  const unsigned probabilityCount = *std::max_element(probabilityMap.begin(), probabilityMap.end()) + 1;

  // Each filter: the least-squares predictor of the +-1 bits of its channels
  // (Levinson-Durbin on their autocorrelation), scaled to 9-bit values.
  spec->filters.assign(filterCount, {});
  for (unsigned e = 0; e < filterCount; ++e) {
    std::vector<double> r(order + 1, 0.0);
    for (unsigned ch = 0; ch < channels; ++ch) {
      if (spec->filterMap[ch] != e) continue;
      std::vector<double> x(kFrameSamples);
      for (uint32_t i = 0; i < kFrameSamples; ++i) x[i] = BitAt(dsd, channels, ch, i) ? 1.0 : -1.0;
      for (unsigned k = 0; k <= order; ++k) {
        double sum = 0;
        for (uint32_t i = k; i < kFrameSamples; ++i) sum += x[i] * x[i - k];
        // Channels that share an element add up here and so get one common filter. Each of them
        // adds 37632 to r[0].
        r[k] += sum;
      }
    }
    std::vector<double> a(order + 1, 0.0), previous(order + 1, 0.0);
    double error = r[0];
    // Stops when the prediction error reaches 0, which would otherwise be a divisor; the remaining
    // coefficients stay 0.
    for (unsigned m = 1; m <= order && error > 0; ++m) {
      double acc = r[m];
      for (unsigned j = 1; j < m; ++j) acc -= a[j] * r[m - j];
      const double reflection = acc / error;
      // The update reads a[j] and a[m - j] of the last round, so it works from a copy.
      previous = a;
      a[m] = reflection;
      for (unsigned j = 1; j < m; ++j) a[j] = previous[j] - reflection * previous[m - j];
      error *= 1 - reflection * reflection;
    }
    double peak = 1e-9;
    for (unsigned j = 1; j <= order; ++j) peak = std::max(peak, std::fabs(a[j]));
    std::vector<int> filter(order);
    // The largest coefficient becomes 255 or -255, which fits the 9-bit field. The common positive
    // scale keeps the sign of a prediction apart from rounding. Tap t weighs the bit t + 1 samples
    // back.
    for (unsigned t = 0; t < order; ++t) filter[t] = static_cast<int>(std::lround(a[t + 1] * 255 / peak));
    spec->filters[e] = filter;
  }

  // Each probability table: the error rate of the predictions by their size.
  constexpr unsigned kBins = 64;
  std::vector<std::vector<double>> errors(probabilityCount, std::vector<double>(kBins, 0.0));
  std::vector<std::vector<double>> totals(probabilityCount, std::vector<double>(kBins, 0.0));
  for (unsigned ch = 0; ch < channels; ++ch) {
    Predictor predictor(spec->filters[spec->filterMap[ch]]);
    const unsigned e = probabilityMap[ch];
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
      const int16_t prediction = predictor.Predict();
      const unsigned bit = BitAt(dsd, channels, ch, i);
      // Must be the same binning as in Probability, or the rates would land in entries that the
      // coder does not look up.
      const unsigned bin =
          std::min<unsigned>(static_cast<unsigned>(std::abs(static_cast<int>(prediction))) >> 3, kBins - 1);
      totals[e][bin] += 1;
      errors[e][bin] += (prediction < 0 ? 1u : 0u) != bit ? 0 : 1;  // the residual 0: a wrong guess
      predictor.Push(bit);
    }
  }
  spec->probabilities.assign(probabilityCount, std::vector<int>(kBins));
  for (unsigned e = 0; e < probabilityCount; ++e) {
    for (unsigned b = 0; b < kBins; ++b) {
      // The added half keeps an empty bin at a rate of 0.5, which becomes 128. With 10 errors in
      // 1000 samples the entry is 256 * 10.5 / 1001, rounded to 3.
      const double rate = (errors[e][b] + 0.5) / (totals[e][b] + 1.0);
      spec->probabilities[e][b] = static_cast<int>(std::clamp(std::lround(256 * rate), 1L, 128L));
    }
  }
}

std::vector<uint8_t> SigmaDeltaDsd(unsigned channels, size_t bytesPerChannel, unsigned seed) {
  std::vector<uint8_t> out(bytesPerChannel * channels, 0);
  const double rate = 2822400;
  // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. The state runs on from
  // channel to channel, giving each its own noise.
  uint32_t noise = seed * 2654435761u + 12345;
  for (unsigned ch = 0; ch < channels; ++ch) {
    double i1 = 0, i2 = 0, y = 1;
    const double f1 = 440.0 * (ch + 1) + seed, f2 = 3000.0 + 700.0 * ch;
    for (size_t n = 0; n < bytesPerChannel * 8; ++n) {
      noise = noise * 1664525u + 1013904223u;
      const double t = static_cast<double>(n) / rate;
      // The amplitudes add up to at most 0.422, well inside the +-1 that the output bit stands
      // for.
      const double x = 0.3 * std::sin(2 * std::numbers::pi * f1 * t) + 0.12 * std::sin(2 * std::numbers::pi * f2 * t) +
                       0.002 * (static_cast<int32_t>(noise) / 2147483648.0);
      // Second-order modulator: two integrators of the error, one bit out.
      i1 += x - y;
      // i2 takes the i1 just updated, while y is still the last output. At n = 0 the input is
      // almost 0, so i1 is about -1 and i2 about -2, and the first bit is 0.
      i2 += i1 - y;
      y = i2 >= 0 ? 1.0 : -1.0;
      if (y > 0) out[(n / 8) * channels + ch] |= static_cast<uint8_t>(1u << (7 - n % 8));
    }
  }
  return out;
}

}  // namespace dsttest
