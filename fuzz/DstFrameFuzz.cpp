// DST frames as a Super Audio CD image or a DSDIFF file carries them, through
// the decoder library: the first byte picks the channel count (1 to 6), the
// rest is the frame. Every frame decodes on its own, so the same frame gives
// the same answer and the same bytes on a context that has just decoded
// another one; a failure always says why.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DstEncoder.h"
#include "fuzz/Fuzz.h"
#include "renderers/dst/quor_dst.h"

namespace {

struct OwnedDecoder {
  explicit OwnedDecoder(unsigned channels) : handle(quor_dst_create(channels)) {
    if (!handle) std::abort();
  }
  ~OwnedDecoder() { quor_dst_destroy(handle); }
  OwnedDecoder(const OwnedDecoder&) = delete;
  OwnedDecoder& operator=(const OwnedDecoder&) = delete;
  DstDecoderContext* handle;
};

int Decode(DstDecoderContext* context, const uint8_t* frame, size_t size, std::vector<uint8_t>* out) {
  char error[256];
  std::memset(error, 'x', sizeof error);
  const int result = quor_dst_decode(context, frame, size, out->data(), out->size(), error, sizeof error);
  if (result != 0 && result != -1) std::abort();
  if (std::memchr(error, '\0', sizeof error) == nullptr) std::abort();
  if (result == -1 && error[0] == '\0') std::abort();
  if (result == 0 && error[0] != '\0') std::abort();
  return result;
}

std::string Seed(unsigned channels, const std::vector<uint8_t>& frame) {
  std::string seed(1, static_cast<char>(channels - 1));
  seed.append(frame.begin(), frame.end());
  return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned channels = data[0] % 6 + 1;
  const uint8_t* frame = data + 1;
  const size_t frameBytes = size - 1;
  OwnedDecoder context(channels);
  std::vector<uint8_t> first(static_cast<size_t>(channels) * dsttest::kChannelBytes, 0xAA);
  const int result = Decode(context.handle, frame, frameBytes, &first);

  // A plain frame of other samples in between must leave nothing behind.
  std::vector<uint8_t> other(first.size(), 0x69);
  std::vector<uint8_t> scratch(first.size());
  const std::vector<uint8_t> plain = dsttest::PlainFrame(other.data(), channels);
  if (Decode(context.handle, plain.data(), plain.size(), &scratch) != 0 || scratch != other) std::abort();

  std::vector<uint8_t> again(first.size(), 0x55);
  if (Decode(context.handle, frame, frameBytes, &again) != result) std::abort();
  if (result == 0 && again != first) std::abort();

  // Too small an output is refused, never written past.
  std::vector<uint8_t> small(first.size() - 1);
  if (Decode(context.handle, frame, frameBytes, &small) != -1) std::abort();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  using namespace dsttest;
  std::vector<std::string> seeds;
  struct Case {
    unsigned channels;
    std::vector<unsigned> filterMap, probabilityMap;
    std::vector<bool> half;
    TableCoding filters, probabilities;
    unsigned order;
  } cases[] = {
      {1, {}, {}, {}, {}, {}, 32},
      {2, {0, 0}, {}, {}, {0, -1}, {1, -1}, 16},
      {2, {0, 1}, {0, 0}, {true, false}, {2, -1}, {}, 8},
      {3, {0, 1, 1}, {0, 1, 2}, {false, true, true}, {1, 3}, {0, 0}, 12},
      {6, {0, 1, 0, 2, 1, 3}, {0, 0, 1, 1, 2, 2}, {}, {1, -1}, {1, 4}, 4},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> dsd = SigmaDeltaDsd(c.channels, kChannelBytes, c.channels * 7 + c.order);
    FrameSpec spec;
    spec.filterMap = c.filterMap;
    spec.probabilityMap = c.probabilityMap;
    spec.halfProbability = c.half;
    FitFrame(dsd.data(), c.channels, c.order, &spec);
    spec.filterCoding = c.filters;
    spec.probabilityCoding = c.probabilities;
    seeds.push_back(Seed(c.channels, WriteFrame(dsd.data(), c.channels, spec)));
  }
  const std::vector<uint8_t> dsd = SigmaDeltaDsd(2, kChannelBytes, 3);
  seeds.push_back(Seed(2, PlainFrame(dsd.data(), 2)));
  return seeds;
}
