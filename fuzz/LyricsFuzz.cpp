// Lyrics files beside the media or picked by the user (LRC with time, offset
// and word tags, SubRip, plain text, in UTF-8, UTF-16 or the ANSI code page),
// read as a file and as text.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/utf.h"
#include "routing/LyricsLoader.h"

namespace {

// What the display relies on: lines in time order, never before zero, each
// ending after it starts, and timed or plain lines only when something was read.
void Check(bool read, const LyricsDocument& document) {
  if (read == document.Empty()) abort();
  LONGLONG last = 0;
  for (const TimedLyricLine& line : document.timedLines) {
    if (line.start < last || line.end <= line.start) abort();
    last = line.start;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = "Z:" + qmv::fuzz::WriteInputFile("in.lrc", data, size);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  LyricsDocument document;
  Check(LoadLyricsFile(CStringW(qmv::fuzz::WidePath(path).c_str()), document), document);

  const std::wstring text = qmv::platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const CStringW wide(text.c_str(), static_cast<int>(text.size()));
  Check(ParseLyricsText(wide, document), document);
  if (const auto stamp = ParseLyricsTimestamp(wide); stamp && *stamp < 0) abort();
  StripWordTimeTags(wide);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      // As ffmpeg writes a SubRip file out as LRC (-f lrc).
      "[re:Lavf59.27.100]\n[ve:59.27.100]\n\n[00:01.00]Hello there\n[00:03.00]Second line\n",
      "[ar:Band]\n[ti:Song]\n[offset:+250]\n[00:01.50][01:10.00]First "
      "<00:01.80>word\n[00:05.2]Second\n[1:02:03.004]Late\n",
      "[offset:-1000]\r\n[00:00.10]Early\r\n[00:00,5]Comma\r\nplain words\r\n[la:en]\r\n",
      "1\n00:00:01,000 --> 00:00:02,500\nOne\ntwo\n\n2\n00:00:03,000 --> 00:00:04,000 X1:0\nThree\n",
      "Just some words\nwithout any time\n",
      qmv::fuzz::LiteralBytes("\xFF\xFE[\x00"
                              "0\x00"
                              "0\x00:\x00"
                              "0\x00"
                              "1\x00]\x00H\x00i\x00\n\x00"),
      qmv::fuzz::LiteralBytes("\xFE\xFF\x00[\x00"
                              "0\x00"
                              "0\x00:\x00"
                              "0\x00"
                              "2\x00]\x00Y\x00"
                              "o"),
      "\xEF\xBB\xBF[00:03.00]Caf\xC3\xA9\n[00:02.00]\xE9t\xE9\n",
  };
}
