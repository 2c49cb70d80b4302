// The argument blocks another program sends the player's remote-control API:
// the input is the block itself, read by every check the commands use. What
// a check takes must hold what it promises; an accepted status text goes back
// to the bytes the client wrote.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "playback/RemoteApiArguments.h"

namespace {

// A wide text this build can hold: characters of Unicode, no NUL.
void CheckText(const std::wstring& text, size_t maxLength) {
  if (text.size() > maxLength) abort();
  for (const wchar_t c : text)
    if (c == 0 || static_cast<unsigned long>(c) > 0x10FFFF) abort();
  const std::vector<uint8_t> back = playback::ToUtf16Bytes(text);
  if (back.size() < 2 || back.size() % 2 != 0 || back[back.size() - 1] != 0 || back[back.size() - 2] != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckText(playback::ApiArgumentText(data, size), size / 2);

  std::vector<uint16_t> units;
  if (playback::StrictUnits(data, size, 0, size, &units)) {
    if (units.size() != size / 2 || units.back() != 0) abort();
    for (size_t i = 0; i + 1 < units.size(); ++i)
      if (units[i] == 0) abort();
    const std::wstring text = playback::FromUtf16Units(units);
    CheckText(text, units.size() - 1);
    if (playback::AcceptableStatusText(units)) {
      for (const wchar_t c : text) {
        const auto u = static_cast<unsigned long>(c);
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029 || (u >= 0xD800 && u <= 0xDFFF)) abort();
      }
      if (playback::ToUtf16Bytes(text) != std::vector<uint8_t>(data, data + size)) abort();
    }
  }

  unsigned long number = 0;
  if (playback::StrictNumber(data, size, &number) && (number > 999 || size < 4 || size > 8)) abort();

  playback::ApiOsdMessage message;
  const bool osd = playback::ParseApiOsdMessage(data, size, &message);
  if (osd != (size >= playback::kApiOsdMessageBytes)) abort();
  if (osd) CheckText(message.text, 128);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  using qmv::fuzz::LiteralBytes;
  std::string osd = LiteralBytes("\x02\0\0\0\xB8\x0B\0\0H\0i\0 \0<\xD8\xB5\xDF\0\0");
  osd.resize(playback::kApiOsdMessageBytes + 4, 'x');
  return {LiteralBytes("4\0"
                       "0\0\0\0"),
          LiteralBytes("1\0"
                       "0\0"
                       "0\0\0\0"),
          LiteralBytes("0\0"
                       "0\0"
                       "3\0"
                       "7\0\0\0"),
          LiteralBytes("3\0 \0\0\0"),
          LiteralBytes("C\0:\0\\\0f\0i\0l\0m\0.\0m\0k\0v\0\0\0"),
          LiteralBytes("P\0l\0a\0y\0i\0n\0g\0 \0\xE9\0<\xD8\xB5\xDF\0\0"),
          LiteralBytes("l\0o\0n\0e\0<\xD8 \0\n\0) \0\0"),
          osd};
}
