// The 511-tap Hilbert transformer that gives every matrix decoder its 90-degree
// quadrature pair and the matching 255-frame delay of the direct signal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quormatrix {

// The loops that form the filter sums, by instruction set. All of them add
// the same products in the same order and give identical results.
enum class HilbertKernel { Scalar, Sse2, Avx2, Avx512 };

class HilbertFir {
 public:
  static constexpr int kTaps = 511;
  static constexpr int kDelay = 255;
  // Only the odd-distance taps are non-zero: 256 of them, at every even index.
  static constexpr int kNonZeroTaps = 256;
  static constexpr std::size_t kMaxBlock = 512;

  HilbertFir() { Init(); }

  // Builds the taps and clears the histories.
  void Init();
  void Reset();

  // One stereo frame in; the frame of 255 frames ago and the quadrature of both
  // channels out.
  void Step(float left, float right, float& leftDelayed, float& rightDelayed, float& leftQuadrature,
            float& rightQuadrature);

  // The same as `frames` calls of Step, written to four planar arrays.
  // At most kMaxBlock frames per call.
  void ProcessBlock(const float* left, const float* right, std::size_t frames, float* leftDelayed,
                    float* rightDelayed, float* leftQuadrature, float* rightQuadrature);
  // ProcessBlock without the quadrature outputs: the delay line alone.
  void DelayBlock(const float* left, const float* right, std::size_t frames, float* leftDelayed, float* rightDelayed);

  // The best kernel the processor offers is used unless another is selected
  // (process-wide); false when the processor lacks the one asked for.
  static bool SelectKernel(HilbertKernel kernel);
  static HilbertKernel ActiveKernel();
  static HilbertKernel BestAvailableKernel();

  // The tap at index i (0..510) as the filter uses it.
  float Tap(int i) const { return (i & 1) ? 0.0f : m_taps[i / 2]; }

 private:
  // Keeps room for a whole block after the 510 frames of history, so that the
  // filter always reads one contiguous window.
  static constexpr std::size_t kHistory = kTaps - 1;
  static constexpr std::size_t kCapacity = kHistory + kMaxBlock;

  void MakeRoom(std::size_t frames);

  alignas(64) float m_taps[kNonZeroTaps] = {};  // h[0], h[2], ..., h[510]
  alignas(64) float m_left[kCapacity] = {};
  alignas(64) float m_right[kCapacity] = {};
  std::size_t m_fill = kHistory;  // index where the next frame is written
};

}  // namespace quormatrix
