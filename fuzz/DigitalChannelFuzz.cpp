// Stored digital TV channel lines, as a hand-edited or imported profile may
// hold them: a line that reads must write a line that reads again. Numbers
// are read in the signed range and written unsigned, so a negative value
// settles after one more round; from then on the line stays the same.
#include <cstdlib>
#include <string>

#include "capture/DigitalChannel.h"
#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring line = qmv::platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  DigitalChannel channel;
  if (!channel.FromString(line.c_str(), {8, 0})) return 0;
  DigitalChannel again;
  if (!again.FromString(channel.ToString(), {8, 0})) abort();
  const CString settled = again.ToString();
  DigitalChannel third;
  if (!third.FromString(settled, {8, 0}) || third.ToString() != settled) abort();
  if (again.audioCount > DigitalChannel::kMaxStreams || again.subtitleCount > DigitalChannel::kMaxStreams) abort();
  channel.ToJson();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      qmv::fuzz::LiteralBytes(
          "7|Das Erste|506000|8000|0|1|1|0|1|8468|257|28106|100|101|101|0|1|0|0|-1|102|2|3|deu|3|1|720|576|2|0|0"),
      qmv::fuzz::LiteralBytes("0|Old|474000|5|7|1|2|3|4|5|6|1|1|0|200|3|0|eng"),
      qmv::fuzz::LiteralBytes("7|100%25 Hits %7C Pop|1|8000|0|1|0|0|0|1|1|1|1|1|1|0|0|0|1|0|300|254|6| |3|1|0|0|0|0|0"),
  };
}
