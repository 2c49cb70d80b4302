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

namespace playback {

// The chapter playing at `time` in a list sorted by start: its index, or -1
// before the first chapter (and for an empty list).
int ChapterAt(const std::vector<Chapter>& chapters, int64_t time);

// The info panel's "Chapter" line: "i/n", or "name (i/n)" for a named
// chapter, i counted from 1 (0 before the first chapter); empty without chapters.
std::wstring ChapterLineText(const std::vector<Chapter>& chapters, int64_t time);

}  // namespace playback
