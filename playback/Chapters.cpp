/*
 * Turns lines of text into chapter lists and finds the chapter that covers a given time. Both
 * parsers give starts in 100-ns units; the chapter file's list is sorted, while the CUE list keeps
 * the order of the sheet. ChapterAt stops at the first start beyond the time, so it relies on
 * ascending starts, and ChapterLineText builds its label on that index.
 */
#include "playback/Chapters.h"

#include <algorithm>
#include <cwchar>

#include "platform/text/SmallText.h"

namespace playback {

namespace {

using qmv::text::Trimmed;

// Searching backwards from position 0 can match only at the very start, so the rest of the line is
// not scanned.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const size_t length = std::wcslen(suffix);
  // The size check comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The text after "KEYWORD ", without surrounding double quotes.
std::wstring ValueAfter(const std::wstring& line, size_t keywordLength) {
  std::wstring value = line.size() > keywordLength ? Trimmed(line.substr(keywordLength)) : std::wstring();
  // At least two characters are needed, or a lone quote would count as both the opening and the
  // closing one.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  return value;
}

// The file name of a FILE line: quoted, or up to the type word.
std::wstring CueFileName(const std::wstring& line) {
  std::wstring rest = line.size() > 4 ? Trimmed(line.substr(4)) : std::wstring();
  if (!rest.empty() && rest.front() == L'"') {
    const size_t close = rest.find(L'"', 1);
    return close == std::wstring::npos ? rest.substr(1) : rest.substr(1, close - 1);
  }
  // Cutting at the last space keeps spaces inside the name: FILE my disc.wav WAVE gives "my
  // disc.wav".
  const size_t space = rest.rfind(L' ');
  return space == std::wstring::npos ? rest : Trimmed(rest.substr(0, space));
}

struct CueTrack {
  std::wstring title, performer;
  int section = -1;
  int number = 0;
  int64_t start = 0;
};

}  // namespace

std::vector<Chapter> ParseChapterFile(const std::vector<std::wstring>& lines) {
  std::vector<Chapter> chapters;
  for (const std::wstring& line : lines) {
    if (line.size() < 12) break;
    int h = 0, m = 0, s = 0, ms = 0;
    const std::wstring time = line.substr(0, 12);
    if (std::swscanf(time.c_str(), L"%02d:%02d:%02d,%03d", &h, &m, &s, &ms) != 4) break;
    // 00:01:02,500 gives 62500 ms, stored as 625000000 units. Hours are widened first so that the
    // product is computed in 64 bits.
    const int64_t milliseconds = ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 1000 + ms;
    chapters.push_back({milliseconds * 10000, Trimmed(line.substr(12))});
  }
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
  return chapters;
}

std::vector<Chapter> ParseCueSheetChapters(const std::vector<std::wstring>& rawLines, int fileIndex) {
  std::wstring discPerformer;
  std::wstring currentFile;
  int section = -1;
  bool fileSeen = false;
  std::vector<CueTrack> tracks;
  bool pending = false;
  CueTrack track;
  for (const std::wstring& raw : rawLines) {
    const std::wstring line = Trimmed(raw);
    if (StartsWith(line, L"FILE")) {
      const std::wstring name = CueFileName(line);
      // Repeated FILE lines with one name stay in one section: names A, A, B give sections 0, 0,
      // 1.
      if (!fileSeen || name != currentFile) {
        ++section;
        currentFile = name;
      }
      fileSeen = true;
      continue;
    }
    if (!fileSeen) {
      if (StartsWith(line, L"PERFORMER")) discPerformer = ValueAfter(line, 9);
      continue;  // the disc title names no chapter
    }
    if (StartsWith(line, L"TRACK") && EndsWith(line, L"AUDIO")) {
      // A track is complete only when the next one begins or the sheet ends, since its title,
      // performer and index lines follow the TRACK line.
      if (pending) tracks.push_back(track);
      track = CueTrack{};
      track.section = section;
      std::swscanf(line.c_str() + 5, L"%d", &track.number);
      pending = true;
    } else if (!pending) {
      continue;
    } else if (StartsWith(line, L"TITLE")) {
      track.title = ValueAfter(line, 5);
    } else if (StartsWith(line, L"PERFORMER")) {
      track.performer = ValueAfter(line, 9);
    } else if (StartsWith(line, L"INDEX")) {
      int index = 0, minutes = 0, seconds = 0, frames = 0;
      if (std::swscanf(line.c_str() + 5, L"%d %d:%d:%d", &index, &minutes, &seconds, &frames) == 4 && index != 0) {
        // A CUE second has 75 frames: INDEX 01 03:20:37 is 200 s plus 37 * 1000 / 75 = 493 ms.
        // INDEX 00, the gap before the track, is skipped by the test above.
        const int64_t f = frames < 75 ? frames * 1000 / 75 : frames;
        track.start = ((static_cast<int64_t>(minutes) * 60 + seconds) * 1000 + f) * 10000;
      }
    }
  }
  if (pending) tracks.push_back(track);

  const bool single = section == 0;
  std::vector<Chapter> chapters;
  for (const CueTrack& t : tracks) {
    if (!single && t.section != fileIndex) continue;
    std::wstring name = t.title;
    // The track's own performer goes before the disc's.
    if (!t.performer.empty())
      name += L" - " + t.performer;
    else if (!discPerformer.empty())
      name += L" - " + discPerformer;
    chapters.push_back({t.start, name});
  }
  if (chapters.size() < 2) chapters.clear();
  return chapters;
}

}  // namespace playback

namespace playback {

int ChapterAt(const std::vector<Chapter>& chapters, int64_t time) {
  int found = -1;
  for (size_t i = 0; i < chapters.size() && chapters[i].start <= time; ++i) found = static_cast<int>(i);
  return found;
}

std::wstring ChapterLineText(const std::vector<Chapter>& chapters, int64_t time) {
  if (chapters.empty()) return {};
  const int index = ChapterAt(chapters, time);
  const std::wstring number = std::to_wstring(index + 1) + L"/" + std::to_wstring(chapters.size());
  // Before the first chapter the index is -1, so the label reads "0/n".
  if (index < 0 || chapters[static_cast<size_t>(index)].name.empty()) return number;
  return chapters[static_cast<size_t>(index)].name + L" (" + number + L")";
}

}  // namespace playback
