// Video CD tracks: the RIFF "CDXA" header, the search for the first sector
// that carries a known stream, and the user data read back across sectors.
#include <cstdint>
#include <string>
#include <vector>

#include "filters/internal/readers/CDXAReader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("AVSEQ01.DAT", data, size);
  CCDXAStream stream;
  if (!stream.Load(qmv::fuzz::WidePath(path).c_str())) return 0;
  // Odd-sized reads cross every sector boundary; the stream never gives more
  // than it says it has.
  std::vector<BYTE> buffer(1000);
  LONGLONG total = 0;
  stream.SetPointer(0);
  for (;;) {
    DWORD read = 0;
    if (FAILED(stream.Read(buffer.data(), static_cast<DWORD>(buffer.size()), FALSE, &read)) || read == 0) break;
    total += read;
    if (read > buffer.size() || total > stream.Size()) __builtin_trap();
  }
  return 0;
}
