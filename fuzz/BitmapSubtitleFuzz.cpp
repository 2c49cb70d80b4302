// The bitmap subtitle decoders (PGS and DVB; QMV_FUZZ_DVB picks the second):
// samples, each led by its length in two bytes (big-endian) and a second
// apart, then the picture at each sample's time drawn on a small canvas.
#include <cstdint>
#include <vector>

#ifdef QMV_FUZZ_DVB
#include "subtitles/bitmap/DVBSub.h"
using Decoder = CDVBSub;
#else
#include "subtitles/bitmap/PGSSub.h"
using Decoder = CPGSSub;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr REFERENCE_TIME kSecond = 10000000;
  CCritSec lock;
  Decoder decoder(&lock, L"", 0);
  std::vector<REFERENCE_TIME> times;
  std::size_t at = 0;
  for (REFERENCE_TIME t = 0; at + 2 <= size; t += kSecond) {
    std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    // An exact copy of the sample, so that a read past it is caught.
    std::vector<BYTE> sample(data + at, data + at + length);
    sample.shrink_to_fit();
    decoder.ParseSample(t, t + kSecond, sample.empty() ? nullptr : sample.data(), int(sample.size()));
    times.push_back(t);
    at += length;
  }
  constexpr int kWidth = 720, kHeight = 576;
  std::vector<BYTE> canvas(std::size_t(kWidth) * kHeight * 4);
  for (REFERENCE_TIME t : times) {
    SubPicDesc desc;
    desc.type = MSP_RGBA;
    desc.w = kWidth;
    desc.h = kHeight;
    desc.bpp = 32;
    desc.pitch = kWidth * 4;
    desc.bits = canvas.data();
    RECT box{};
    decoder.Render(desc, t + kSecond / 2, 25, box);
  }
  return 0;
}
