// Random dithering of deep pictures (9 to 16 bits a sample) on their way to
// an output of 8 bits: each sample is rounded up or down to a value the
// 8-bit output holds exactly, at random in proportion to where it lies
// between the two, so that a smooth gradient shows as fine noise that
// changes with every picture rather than as bands or a fixed pattern.
// libswscale then converts the rounded picture without changing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace qmv::lav {

// True when pictures of `source` (planar, little-endian, deeper than 8 bits,
// every component in a plane of its own) can be dithered for an `output` of
// 8 bits a component.
bool CanRandomDither(AVPixelFormat source, AVPixelFormat output);

class RandomDither {
 public:
  RandomDither() = default;
  RandomDither(const RandomDither&) = delete;
  RandomDither& operator=(const RandomDither&) = delete;
  ~RandomDither();
  // A copy of `frame` rounded as above, kept until the next call; null when
  // the frame's format cannot be dithered or no memory was left (the caller
  // then converts the frame itself). The decoder's own frame is never
  // written: it may be a reference picture for the next ones.
  const AVFrame* Apply(const AVFrame* frame);

 private:
  std::uint64_t NextRandom();
  static constexpr std::size_t kNoisePlaces = 1 << 16, kWidestRow = 16384;
  AVFrame* m_copy = nullptr;
  std::vector<std::uint8_t> m_noise;
  std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

}  // namespace qmv::lav
