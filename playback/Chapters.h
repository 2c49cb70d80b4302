// Chapters read from the texts beside the media: a chapter file (".xchp",
// one "hh:mm:ss,mmm name" line per chapter) and a CUE sheet's tracks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace playback {

struct Chapter {
  int64_t start = 0;  // 100-ns units
  std::wstring name;
  bool operator==(const Chapter& other) const { return start == other.start && name == other.name; }
};

// The chapters of a chapter file's lines, sorted by start; the first short
// or malformed line ends the list.
std::vector<Chapter> ParseChapterFile(const std::vector<std::wstring>& lines);

// The tracks of a CUE sheet as chapters: every track when the sheet has one
// FILE section, else the tracks of section `fileIndex`; none when fewer
// than two tracks count.
std::vector<Chapter> ParseCueSheetChapters(const std::vector<std::wstring>& lines, int fileIndex);

}  // namespace playback
