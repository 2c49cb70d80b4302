// The RAR source's block reader: the archive header of a RAR 4 or RAR 5
// volume, then every block header after it.
#include <cstdint>
#include <string>

#include "filters/internal/rar/RarArchive.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("input.rar", data, size);
  qmv::rar::RarVolume volume;
  if (volume.Open(qmv::fuzz::WidePath(path)) != qmv::rar::OpenResult::Ok) return 0;
  qmv::rar::FileHeader file;
  // Each block moves the position on; a block count beyond the file's size
  // would mean the reader went in circles, which a crash makes visible.
  for (std::size_t blocks = 0;; ++blocks) {
    if (blocks > size) __builtin_trap();
    const auto header = volume.Next(file);
    if (header == qmv::rar::RarVolume::Header::None || header == qmv::rar::RarVolume::Header::End) break;
  }
  return 0;
}
