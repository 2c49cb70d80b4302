// The big-endian fields of disc and broadcast subtitle streams (VobSub
// packets and control sequences, PGS segments).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

inline unsigned Be16(const BYTE* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
inline uint32_t Be32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
