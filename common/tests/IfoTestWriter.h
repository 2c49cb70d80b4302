// Writes DVD-Video title-set IFO files byte by byte, for the title-set
// reader's tests and the fuzzing seeds.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/types.h"

namespace qmv::testing::ifo {

inline void Put16(std::vector<BYTE>& b, size_t at, unsigned v) {
  b[at] = static_cast<BYTE>(v >> 8);
  b[at + 1] = static_cast<BYTE>(v);
}
inline void Put32(std::vector<BYTE>& b, size_t at, unsigned v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

struct Cell {
  BYTE blockMode;  // 0..3
  BYTE time[4];    // BCD h, m, s and the frame byte
};

// A title set IFO: audio streams (coding mode, language), subpicture
// languages, and program chains of programs (first cells) over cells.
struct Chain {
  std::vector<BYTE> programs;
  std::vector<Cell> cells;
};

inline std::vector<BYTE> MakeIfo(const std::vector<std::pair<int, const char*>>& audio,
                          const std::vector<const char*>& subpictures, const std::vector<Chain>& chains) {
  std::vector<BYTE> b(2048 * 2, 0);
  std::memcpy(b.data(), "DVDVIDEO-VTS", 12);
  Put32(b, 0xCC, 1);  // the PGCI table in sector 1
  Put16(b, 0x202, static_cast<unsigned>(audio.size()));
  for (size_t n = 0; n < audio.size(); ++n) {
    b[0x204 + 8 * n] = static_cast<BYTE>(audio[n].first << 5);
    std::memcpy(&b[0x204 + 8 * n + 2], audio[n].second, 2);
  }
  Put16(b, 0x254, static_cast<unsigned>(subpictures.size()));
  for (size_t n = 0; n < subpictures.size(); ++n) std::memcpy(&b[0x256 + 6 * n + 2], subpictures[n], 2);
  size_t pgci = 2048;
  Put16(b, pgci, static_cast<unsigned>(chains.size()));
  size_t chainAt = 8 + 8 * chains.size();
  for (size_t c = 0; c < chains.size(); ++c) {
    const Chain& chain = chains[c];
    Put32(b, pgci + 8 + 8 * c + 4, static_cast<unsigned>(chainAt));
    size_t at = pgci + chainAt;
    b[at + 2] = static_cast<BYTE>(chain.programs.size());
    b[at + 3] = static_cast<BYTE>(chain.cells.size());
    Put16(b, at + 0xE6, 0xEC);
    size_t cellTable = 0xEC + chain.programs.size();
    Put16(b, at + 0xE8, static_cast<unsigned>(cellTable));
    std::memcpy(&b[at + 0xEC], chain.programs.data(), chain.programs.size());
    for (size_t i = 0; i < chain.cells.size(); ++i) {
      b[at + cellTable + 24 * i] = static_cast<BYTE>(chain.cells[i].blockMode << 6);
      std::memcpy(&b[at + cellTable + 24 * i + 4], chain.cells[i].time, 4);
    }
    chainAt += cellTable + 24 * chain.cells.size();
  }
  return b;
}

}  // namespace qmv::testing::ifo
