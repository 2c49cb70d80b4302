// Broadcast texts as a multiplex sends them: any selector, any bytes, and the
// compressed programme-guide form decoded with a table made from the input.
#include <cstdlib>
#include <string>

#include "capture/DvbText.h"
#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = ConvertDvbText(data, size);
  if (!text.empty() && text.back() == L'\0') abort();
  // The input's first bytes shape a small code table: a table may leave codes
  // out, so walks reach missing branches.
  FreeviewTable table;
  for (std::size_t i = 0; i < size && i < 48; ++i) {
    std::string bits;
    for (int b = 0; b <= data[i] % 6; ++b) bits += ((data[i] >> b) & 1) ? '1' : '0';
    table[data[i] % 128].push_back({bits, static_cast<unsigned char>(data[(i + 1) % size])});
  }
  const std::wstring expanded = DecodeFreeviewEPG(data, size, table);
  // Every code is at least one bit, a raw byte eight.
  if (size >= 2 && expanded.size() > (size - 2) * 8) abort();
  DecodeFreeviewEPG(data, size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      qmv::fuzz::LiteralBytes("\x05\xDD\xFE Haber"),
      qmv::fuzz::LiteralBytes("Caf\xC2"
                              "e \xA4 5"),
      std::string("\x10\x00\x02\xB1\xE6", 5),
      qmv::fuzz::LiteralBytes("\x15"
                              "caf\xC3\xA9"),
      qmv::fuzz::LiteralBytes("\x1F\x01\x57\xB7\x4B"),
      std::string("BBC\0\0", 5),
  };
}
