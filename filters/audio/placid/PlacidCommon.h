// What the parts of the PlacidAR renderer share: the exception that carries
// an HRESULT through the core (turned back into the HRESULT at every COM
// boundary), and frame and time conversions with a 128-bit intermediate.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace PlacidAudioRenderer {

struct HResultException {
  HRESULT hr;
};

inline void ThrowIfFailed(HRESULT hr) {
  if (FAILED(hr)) throw HResultException{hr};
}

constexpr REFERENCE_TIME kOneSecond = 10000000;

// Frames as 100-ns time and back, truncated toward zero.
inline REFERENCE_TIME FramesToTime(int64_t frames, uint32_t rate) {
  return rate ? static_cast<REFERENCE_TIME>(static_cast<__int128>(frames) * kOneSecond / rate) : 0;
}
inline int64_t TimeToFrames(REFERENCE_TIME time, uint32_t rate) {
  return static_cast<int64_t>(static_cast<__int128>(time) * rate / kOneSecond);
}

}  // namespace PlacidAudioRenderer
