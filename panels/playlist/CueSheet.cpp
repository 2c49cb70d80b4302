/*
 * Turns CUE sheet text into playlist entries or album track records. The playlist path opens a
 * local file or URL, collects files and track data line by line, and builds the labels after the
 * last line, since a label depends on how many tracks a file has. The album path takes text
 * already in memory: a pending track gathers what its lines say, and the next FILE, TRACK or end
 * of text commits or drops it. FindCueTrackAt then maps a file and position to such a record.
 */
#include "panels/playlist/CueSheet.h"

#include <climits>

#include "common/TextUtils.h"
#include "panels/playlist/PlaylistFiles.h"
#include "subtitles/text/TextFile.h"

namespace {

// Text, line length and line count refuse the whole sheet when exceeded; past kMaxTracks reading
// goes on and further tracks are dropped.
constexpr int kMaxTextLength = 1048576;
constexpr int kMaxLineLength = 8192;
constexpr int kMaxLines = 20000;
constexpr size_t kMaxTracks = 10000;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The C library's "%d" over the start of `text`: blanks, a sign, digits. False
// when no digit is there; `rest` is where reading stopped.
bool ScanInteger(const wchar_t* text, int& value, const wchar_t** rest = nullptr) {
  const wchar_t* s = text;
  while (*s == L' ' || *s == L'\t' || *s == L'\r' || *s == L'\n') ++s;
  bool negative = false;
  if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
  if (*s < L'0' || *s > L'9') return false;
  long long v = 0;
  // Once v passes INT_MAX it stops growing, but the digits are still consumed, so v cannot
  // overflow and `rest` lands behind the whole number. "99999999999" stops at 9999999999 and is
  // clamped to 2147483647.
  for (; *s >= L'0' && *s <= L'9'; ++s)
    if (v <= INT_MAX) v = v * 10 + (*s - L'0');
  if (v > INT_MAX) v = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
  value = static_cast<int>(negative ? -v : v);
  if (rest) *rest = s;
  return true;
}

// An integer, then a blank-separated word.
bool ScanIntegerAndWord(const CString& text, int& value, CString& word) {
  const wchar_t* rest = nullptr;
  if (!ScanInteger(text.GetString(), value, &rest)) return false;
  while (IsBlank(*rest)) ++rest;
  const wchar_t* end = rest;
  while (*end && !IsBlank(*end)) ++end;
  if (end == rest) return false;
  word = CString(rest, static_cast<int>(end - rest));
  return true;
}

// An unsigned decimal number of at most nine digits at `s`.
bool ScanUnsigned(const wchar_t*& s, long long& value) {
  if (*s < L'0' || *s > L'9') return false;
  value = 0;
  int digits = 0;
  for (; *s >= L'0' && *s <= L'9'; ++s) {
    // A tenth digit fails the scan, so no input, however long, can overflow the number before
    // ParseCueTime checks its range.
    if (++digits > 9) return false;
    value = value * 10 + (*s - L'0');
  }
  return true;
}

// What the lines since the last TRACK have said. A number of 0 means no valid audio track is open,
// and TITLE and INDEX are then ignored; a fileIndex of -1 means no FILE came before the track.
struct PendingTrack {
  int fileIndex = -1;
  int number = 0;
  bool startKnown = false;
  int64_t start = 0;
  CString title;
  CString performer;
};

// The FILE argument of the album grammar: name and upper-cased type.
bool SplitAlbumFileArgument(const CString& argument, CString& name, CString& type) {
  const int cut = std::max(argument.ReverseFind(L' '), argument.ReverseFind(L'\t'));
  if (!argument.IsEmpty() && argument[0] == L'"') {
    const int close = argument.Find(L'"', 1);
    if (close < 0) return false;
    name = argument.Mid(1, close - 1);
  } else {
    if (cut < 0) return false;
    name = TrimCueValue(argument.Left(cut));
  }
  if (cut < 0) return false;
  type = TrimCueValue(argument.Mid(cut + 1));
  type.MakeUpper();
  return !name.IsEmpty() && !type.IsEmpty();
}

CString WithoutQuotes(const CString& text) {
  CString out = text;
  out.Trim(L'"');
  return out;
}

// A URL cut at its query; the base is up to and including its last "/".
void UrlBase(const CString& url, CString& cut, CString& base) {
  cut = url;
  // Cutting the query first keeps a slash inside it from being taken for the end of the folder:
  // "a/b/c.cue?x=d/e" gives "a/b/c.cue" and "a/b/".
  const int query = cut.Find(L'?');
  if (query > 0) cut = cut.Left(query);
  const int slash = cut.ReverseFind(L'/');
  base = slash > 0 ? cut.Left(slash + 1) : CString();
}

}  // namespace

CString TrimCueValue(const CString& text) {
  CString out = text;
  out.Trim(L" \t\r\n\xFEFF");
  // Quotes go as a pair, one from each end; a lone quote stays, and so do blanks inside the pair.
  if (out.GetLength() > 1 && out[0] == L'"' && out[out.GetLength() - 1] == L'"')
    out = out.Mid(1, out.GetLength() - 2);
  return out;
}

bool ParseCueTime(const CString& text, int64_t& start) {
  const wchar_t* s = text.GetString();
  while (IsBlank(*s)) ++s;
  long long mm = 0, ss = 0, ff = 0;
  if (!ScanUnsigned(s, mm) || *s++ != L':') return false;
  if (!ScanUnsigned(s, ss) || *s++ != L':') return false;
  if (!ScanUnsigned(s, ff)) return false;
  while (IsBlank(*s)) ++s;
  if (*s) return false;
  if (mm > 100000 || ss > 59 || ff > 999) return false;
  // 01:02:37 is 62 s and 37 * 1000 / 75 = 493 ms, or 624,930,000 units, while 01:02:500 is 62 s
  // and 500 ms.
  const long long f = ff < 75 ? ff * 1000 / 75 : ff;
  start = ((mm * 60 + ss) * 1000 + f) * 10000;
  return true;
}

// Splits the text first and interprets the lines second, so a sheet over a size limit is refused
// before a keyword is looked at. A FILE line that cannot be split or names a data type also
// refuses it whole, discarding tracks already collected.
std::vector<CueAlbumTrack> ReadCueAlbumTracks(const CString& text) {
  std::vector<CueAlbumTrack> tracks;
  if (text.GetLength() > kMaxTextLength) return {};
  std::vector<CString> lines;
  // The bound is inclusive, so text ending in a line feed yields one more, empty line, which
  // counts towards kMaxLines.
  for (int begin = 0; begin <= text.GetLength();) {
    int end = text.Find(L'\n', begin);
    if (end < 0) end = text.GetLength();
    if (end - begin > kMaxLineLength) return {};
    lines.push_back(text.Mid(begin, end - begin));
    if (static_cast<int>(lines.size()) > kMaxLines) return {};
    begin = end + 1;
  }

  CString currentFile;
  int fileCounter = -1;
  CString albumPerformer;
  bool fileSeen = false;
  PendingTrack pending;
  // Commits the pending track if it is complete and resets it either way. A track without a
  // readable INDEX 01, or one that came before any FILE line, leaves no record.
  auto close = [&]() {
    if (pending.startKnown && pending.number > 0 && pending.fileIndex >= 0 && tracks.size() < kMaxTracks) {
      CueAlbumTrack track;
      track.fileIndex = pending.fileIndex;
      track.trackNumber = pending.number;
      track.start = pending.start;
      if (pending.title.IsEmpty())
        track.label.Format(L"Track %d", pending.number);
      else
        track.label = pending.title;
      const CString& performer = !pending.performer.IsEmpty() ? pending.performer : albumPerformer;
      if (!performer.IsEmpty()) track.label += L" - " + performer;
      tracks.push_back(track);
    }
    pending = PendingTrack();
  };

  for (const CString& raw : lines) {
    const CString line = TrimCueValue(raw);
    int space = 0;
    while (space < line.GetLength() && !IsBlank(line[space])) ++space;
    CString keyword = line.Left(space);
    keyword.MakeUpper();
    const CString argument = TrimCueValue(line.Mid(space));
    if (keyword == L"FILE") {
      close();
      CString name, type;
      if (!SplitAlbumFileArgument(argument, name, type)) return {};
      if (type == L"BINARY" || type == L"MOTOROLA") return {};
      fileSeen = true;
      // The same name twice in a row stays one file, but A, B, A counts as 0, 1, 2, since only the
      // last name is remembered.
      if (name != currentFile || fileCounter < 0) {
        currentFile = name;
        ++fileCounter;
      }
    } else if (keyword == L"TRACK") {
      close();
      int number = 0;
      CString word;
      if (ScanIntegerAndWord(argument, number, word) && word.MakeUpper() == L"AUDIO" && number >= 1 &&
          number <= 9999) {
        pending.number = number;
        pending.fileIndex = fileCounter;
      }
    } else if (keyword == L"TITLE") {
      if (pending.number > 0) pending.title = argument;
    } else if (keyword == L"PERFORMER") {
      // Before the first FILE a performer outside a track belongs to the album; after it, such a
      // line is ignored.
      if (pending.number > 0)
        pending.performer = argument;
      else if (!fileSeen)
        albumPerformer = argument;
    } else if (keyword == L"INDEX") {
      int index = 0;
      CString word;
      if (pending.number > 0 && ScanIntegerAndWord(argument, index, word) && index == 1) {
        int64_t start = 0;
        // A later INDEX 01 replaces an earlier one, and an unreadable time withdraws it, so that
        // close() drops the track.
        pending.startKnown = ParseCueTime(word, start);
        if (pending.startKnown) pending.start = start;
      }
    }
  }
  close();
  return tracks;
}

int ParseLeadingTrackNumber(const CString& text) {
  int number = 0;
  int i = 0;
  for (; i < text.GetLength() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Checked before the next digit is added, which caps the number at 99,999 and keeps a long run
    // of digits from overflowing.
    if (number > 9999) return 0;
    number = number * 10 + (text[i] - L'0');
  }
  if (i == 0 || i >= text.GetLength() || text[i] != L'.' || number == 0 || number > 9999) return 0;
  return number;
}

// Takes the type of a quoted name from behind the closing quote and compares the keyword as
// written. An empty name is still stored in `fileName` although the result is false; the earlier
// failures leave it untouched.
bool ParseCueFileLine(const CString& line, CString& fileName) {
  if (line.Left(4) != L"FILE") return false;
  CString rest = line.Mid(4);
  rest.Trim();
  CString name, type;
  if (rest.GetLength() >= 2 && rest[0] == L'"') {
    const int close = rest.Find(L'"', 1);
    if (close < 0) return false;
    name = rest.Mid(1, close - 1);
    type = rest.Mid(close + 1);
  } else {
    const int cut = std::max(rest.ReverseFind(L' '), rest.ReverseFind(L'\t'));
    if (cut < 0) return false;
    name = rest.Left(cut);
    name.Trim();
    type = rest.Mid(cut + 1);
  }
  type.Trim();
  type.MakeUpper();
  if (type.IsEmpty() || type == L"BINARY" || type == L"MOTOROLA") return false;
  fileName = name;
  return !name.IsEmpty();
}

// The length is checked after each line, so an oversized file is given up early. The empty result
// does not tell a failed read from an empty file.
CString ReadCueSheetText(const CString& path) {
  CWebTextFile file(CTextFile::UTF8, 67108864LL);
  file.SetFallbackEncoding(CTextFile::ANSI);
  if (!file.Open(path)) return CString();
  CString text, line;
  while (file.ReadString(line)) {
    text += line;
    text += L'\n';
    if (text.GetLength() > kMaxTextLength) return CString();
  }
  return text;
}

// Appends to `entries` and leaves them alone on failure: items are built in `made` and handed over
// once the sheet has been read to its end. A sheet without a usable FILE line also gives false.
bool ReadCueSheetEntries(const CString& path, std::vector<CPlaylistItem>& entries,
                         const std::function<CString(const CString&)>& coverFor) {
  CWebTextFile file(CTextFile::UTF8, 67108864LL);
  file.SetFallbackEncoding(CTextFile::ANSI);
  DWORD error = 0;
  if (!file.OpenPathOrUrl(path, error)) return false;
  CString line;
  if (!file.ReadString(line)) return false;

  const bool isUrl = IsUrl(path);
  CString sheetPath = path, base;
  if (isUrl) {
    UrlBase(path, sheetPath, base);
  } else {
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    base = slash >= 0 ? path.Left(slash + 1) : CString();
  }

  struct Meta {
    CString title, performer;
    int fileIndex = 0;
    int trackNumber = 0;
  };
  std::vector<Meta> metas;
  Meta meta;
  CString albumTitle, albumPerformer, lastFile;
  std::vector<CPlaylistItem> made;
  bool fileSeen = false;
  do {
    line.Trim();
    CString name;
    if (line.Left(4) == L"FILE") {
      // In a do-while, `continue` goes to the condition, which reads the next line, so a bad FILE
      // line is skipped without stalling the loop.
      if (!ParseCueFileLine(line, name)) continue;
      if (!fileSeen || name != lastFile) {
        CPlaylistItem item;
        item.fileNames.push_back(CombinePlaylistPath(base, name, isUrl));
        item.hasCue = true;
        item.cue_filename = sheetPath;
        // The entry's place in `made` is also the key its tracks carry in Meta::fileIndex.
        item.cue_index = static_cast<int>(made.size());
        made.push_back(item);
      }
      fileSeen = true;
      lastFile = name;
    } else if (!fileSeen) {
      if (line.Left(5) == L"TITLE")
        albumTitle = WithoutQuotes(line.Mid(6));
      else if (line.Left(9) == L"PERFORMER")
        albumPerformer = WithoutQuotes(line.Mid(10));
    } else if (line.Left(5) == L"TRACK" && line.Right(5) == L"AUDIO") {
      if (meta.trackNumber) {
        metas.push_back(meta);
        meta = Meta();
      }
      // The number stands between "TRACK " and " AUDIO"; a line too short to
      // hold one starts no track.
      const int length = line.GetLength() - 12;
      int number = 0;
      // In "TRACK 01 AUDIO", 14 characters, length is 2 and "01" is scanned. A track left with
      // number 0 is not stored in `metas`.
      meta.trackNumber = length > 0 && ScanInteger(line.Mid(6, length).GetString(), number) ? number : 0;
      meta.fileIndex = static_cast<int>(made.size()) - 1;
    } else if (line.Left(5) == L"TITLE") {
      meta.title = WithoutQuotes(line.Mid(6));
    } else if (line.Left(9) == L"PERFORMER") {
      meta.performer = WithoutQuotes(line.Mid(10));
    }
  } while (file.ReadString(line));
  if (meta.trackNumber) metas.push_back(meta);

  const CString cover = coverFor && !isUrl ? coverFor(path) : CString();
  const int n = static_cast<int>(made.size());
  for (int i = 0; i < n; ++i) {
    CPlaylistItem& item = made[static_cast<size_t>(i)];
    int matches = 0;
    const Meta* last = nullptr;
    for (const Meta& m : metas)
      if (m.fileIndex == item.cue_index) {
        ++matches;
        last = &m;
      }
    CString label;
    // A file with exactly one track, and that one titled, is named after it; otherwise the album's
    // title and performer are used. `last` is set whenever `matches` is 1, so it may be
    // dereferenced here.
    if (matches == 1 && !last->title.IsEmpty()) {
      label = last->title;
      const CString& performer = !last->performer.IsEmpty() ? last->performer : albumPerformer;
      if (!performer.IsEmpty()) label += L" - " + performer;
    } else if (!albumTitle.IsEmpty() && !albumPerformer.IsEmpty()) {
      label = albumTitle + L" - " + albumPerformer;
    } else {
      label = !albumTitle.IsEmpty() ? albumTitle : albumPerformer;
    }
    if (!label.IsEmpty() && n > 1) {
      CString counter;
      counter.Format(L" [%d/%d]", i + 1, n);
      label += counter;
    }
    item.label = label;
    if (!cover.IsEmpty()) item.cover = cover;
    entries.push_back(item);
  }
  return n > 0;
}

int FindCueTrackAt(const std::vector<CueAlbumTrack>& tracks, int fileIndex, int64_t position) {
  if (position < 0) position = 0;
  int found = 0;
  int64_t best = -1;
  for (const CueAlbumTrack& track : tracks) {
    if (track.fileIndex != fileIndex || track.trackNumber <= 0 || track.start > position) continue;
    // The records need not be sorted by start. With starts 0, 100 and 300, position 250 chooses
    // the second; `best` begins at -1 so that a start of 0 qualifies.
    if (track.start >= best) {
      best = track.start;
      found = track.trackNumber;
    }
  }
  return found;
}
