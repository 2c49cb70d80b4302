#include "platform/lav/LavDither.h"

#include <algorithm>
#include <cstring>
#include <set>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qmv::lav {
namespace {

// The depth shared by every component of a planar little-endian format of
// 16-bit samples, or 0.
int PlanarDeepDepth(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (!d || d->nb_components == 0 ||
      (d->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                   AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_RGB)))
    return 0;
  std::set<int> planes;
  for (int c = 0; c < d->nb_components; ++c) {
    const AVComponentDescriptor& comp = d->comp[c];
    if (comp.step != 2 || comp.shift != 0 || comp.offset != 0 || comp.depth != d->comp[0].depth) return 0;
    planes.insert(comp.plane);
  }
  if (static_cast<int>(planes.size()) != d->nb_components) return 0;
  return d->comp[0].depth > 8 && d->comp[0].depth < 16 ? d->comp[0].depth : 0;
}

// floor((s + r) / 2^shift) with r uniform in [0, 2^shift) is s / 2^shift on
// average. Eight samples at a time, so that the compiler makes vector code
// of the fixed inner loop.
void RoundRow(const std::uint16_t* in, std::uint16_t* out, const std::uint8_t* noise, int width, std::uint16_t mask,
              std::uint16_t top) {
  // In 16 bits: a sample of at most 15 bits plus its noise does not overflow.
  // Eight samples at a time in a vector, which the compiler does not make of
  // the plain loop at this optimisation level.
  using Samples = std::uint16_t __attribute__((vector_size(16)));
  using Noise = std::uint8_t __attribute__((vector_size(8)));
  using Flags = std::int16_t __attribute__((vector_size(16)));
  const auto keep = static_cast<std::uint16_t>(~mask);
  const Samples masks = Samples{} + mask, keeps = Samples{} + keep, tops = Samples{} + top;
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    Samples s;
    Noise n;
    std::memcpy(&s, in + x, sizeof s);
    std::memcpy(&n, noise + x, sizeof n);
    const Samples rounded = (s + (__builtin_convertvector(n, Samples) & masks)) & keeps;
    const auto below = reinterpret_cast<Samples>(static_cast<Flags>(rounded < tops));
    const Samples kept = (rounded & below) | (tops & ~below);
    std::memcpy(out + x, &kept, sizeof kept);
  }
  for (; x < width; ++x) {
    const auto rounded = static_cast<std::uint16_t>((in[x] + (noise[x] & mask)) & keep);
    out[x] = rounded < top ? rounded : top;
  }
}

}  // namespace

bool CanRandomDither(AVPixelFormat source, AVPixelFormat output) {
  const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(output);
  return PlanarDeepDepth(source) > 0 && out && out->nb_components > 0 && out->comp[0].depth == 8;
}

RandomDither::~RandomDither() { av_frame_free(&m_copy); }

std::uint64_t RandomDither::NextRandom() {
  // xorshift64*: cheap, and far more than random enough for noise.
  m_state ^= m_state >> 12;
  m_state ^= m_state << 25;
  m_state ^= m_state >> 27;
  return m_state * 0x2545F4914F6CDD1Dull;
}

const AVFrame* RandomDither::Apply(const AVFrame* frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int depth = PlanarDeepDepth(format);
  if (depth == 0 || frame->width <= 0 || frame->width > static_cast<int>(kWidestRow)) return nullptr;
  if (!m_copy || m_copy->width != frame->width || m_copy->height != frame->height || m_copy->format != frame->format) {
    av_frame_free(&m_copy);
    m_copy = av_frame_alloc();
    if (!m_copy) return nullptr;
    m_copy->width = frame->width;
    m_copy->height = frame->height;
    m_copy->format = frame->format;
    if (av_frame_get_buffer(m_copy, 0) < 0) {
      av_frame_free(&m_copy);
      return nullptr;
    }
  }
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const int shift = depth - 8;
  const unsigned mask = (1u << shift) - 1;
  // The largest value the 8-bit output holds exactly.
  const unsigned top = ((1u << depth) - 1) & ~mask;
  if (m_noise.empty()) {
    // Noise bytes read from a random place for every row: as random to the
    // eye as noise drawn for each sample, at a fraction of the cost, and a
    // row of any width reads within the table.
    m_noise.resize(kNoisePlaces + kWidestRow);
    for (std::size_t i = 0; i < m_noise.size(); i += 8) {
      const std::uint64_t r = NextRandom();
      for (std::size_t k = 0; k < 8 && i + k < m_noise.size(); ++k)
        m_noise[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
  }
  for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int width = chroma ? AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w) : frame->width;
    const int height = chroma ? AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h) : frame->height;
    for (int y = 0; y < height; ++y) {
      const auto* in =
          reinterpret_cast<const std::uint16_t*>(frame->data[plane] + std::ptrdiff_t{y} * frame->linesize[plane]);
      auto* out = reinterpret_cast<std::uint16_t*>(m_copy->data[plane] + std::ptrdiff_t{y} * m_copy->linesize[plane]);
      const std::uint8_t* noise = m_noise.data() + (NextRandom() >> 40) % kNoisePlaces;
      RoundRow(in, out, noise, width, static_cast<std::uint16_t>(mask), static_cast<std::uint16_t>(top));
    }
  }
  return m_copy;
}

}  // namespace qmv::lav
