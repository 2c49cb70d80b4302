// Lyrics of the playing file: LRC (several time tags a line, an offset
// header, word tags), SubRip cues or plain text, from side files named after
// the media, from tags of the graph's filters, or from a file the user picks.
#pragma once

#include <limits>
#include <optional>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

struct TimedLyricLine {
  LONGLONG start = 0;  // ms, never negative
  LONGLONG end = std::numeric_limits<LONGLONG>::max();
  CStringW text;
};

struct LyricsDocument {
  std::vector<TimedLyricLine> timedLines;
  std::vector<CStringW> plainLines;
  bool Empty() const { return timedLines.empty() && plainLines.empty(); }
};

bool LoadLyricsForMedia(const CStringW& mediaPath, IFilterGraph* graph, LyricsDocument& document, CStringW& source);
bool LoadLyricsFile(const CStringW& path, LyricsDocument& document);
bool ParseLyricsText(const CStringW& text, LyricsDocument& document);
// "[h:]m:s[.fff]" (a comma counts as the period) in milliseconds.
std::optional<LONGLONG> ParseLyricsTimestamp(const CStringW& text);
CStringW StripWordTimeTags(const CStringW& text);
