// A 32-bit word appended as the compiler's messages, its disk cache and its
// shader binaries store it: least significant byte first.
#pragma once

#include <cstdint>

namespace qmv::platform::shader {

template <typename Bytes>
void PutWord(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<typename Bytes::value_type>(value >> (8 * i)));
}

}  // namespace qmv::platform::shader
