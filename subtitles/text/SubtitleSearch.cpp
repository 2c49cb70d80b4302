// The name patterns are matched by hand: std::regex recurses per character
// and a long file name must not be able to overflow the stack.
#include "subtitles/text/SubtitleSearch.h"

#include <algorithm>
#include <cwctype>

#include "common/LanguageCodes.h"
#include "common/PathTextHelpers.h"
#include "common/PathUtils.h"
#include "platform/fs/fileapi.h"
#include "platform/text/nls.h"
#include "subtitles/text/STS.h"

namespace {

bool IsNameSeparator(wchar_t c) { return c == L'.' || c == L'-' || c == L'_' || c == L' '; }

CString Lower(CString s) {
  s.MakeLower();
  return s;
}

// Whether `text` ends in "." and one of `extensions`, ignoring case; `stem`
// gets what comes before that dot.
bool EndsInExtension(const CString& text, const std::vector<const wchar_t*>& extensions, CString& stem) {
  for (const wchar_t* ext : extensions) {
    // Counts the dot as well: for "srt" it is 4, so "movie.srt" is checked for a dot at index 5
    // and leaves the stem "movie". Without a match the stem is untouched.
    const int n = static_cast<int>(std::wcslen(ext)) + 1;
    if (text.GetLength() >= n && text[text.GetLength() - n] == L'.' && text.Right(n - 1).CompareNoCase(ext) == 0) {
      stem = text.Left(text.GetLength() - n);
      return true;
    }
  }
  return false;
}

std::vector<const wchar_t*> SubtitleExtensionList() {
  std::vector<const wchar_t*> list;
  for (const SubtitleExtension& e : SubtitleExtensions) list.push_back(e.extension);
  return list;
}

// "([.\-_]+.+)?\.(subtitle extensions)$", the whole text, ignoring case.
bool IsSubtitleSuffix(const CString& rest) {
  CString stem;
  if (!EndsInExtension(rest, SubtitleExtensionList(), stem)) return false;
  // After the title "Movie", ".srt" and ".en.srt" are accepted. "2.srt" is refused because its
  // stem "2" has no separator and so belongs to another title, and "..srt" because nothing follows
  // the separator.
  return stem.IsEmpty() || (stem.GetLength() >= 2 && (stem[0] == L'.' || stem[0] == L'-' || stem[0] == L'_'));
}

// ".+\.(video extensions)$", the whole text, ignoring case.
bool IsVideoSuffix(const CString& rest) {
  static const std::vector<const wchar_t*> kVideo = {L"avi", L"mkv", L"mp4", L"mov", L"webm",
                                                     L"wmv", L"flv", L"ts",  L"m2ts"};
  CString stem;
  // An empty stem means the video being searched for, such as ".mkv" after its own title, and must
  // not count as another video.
  return EndsInExtension(rest, kVideo, stem) && !stem.IsEmpty();
}

// The names in a folder, "." and ".." left out.
std::vector<CString> ListFolder(const CString& folder) {
  std::vector<CString> names;
  WIN32_FIND_DATAW data;
  // The pattern is appended directly, so the folder has to end in a backslash. A folder that
  // cannot be listed yields no names.
  HANDLE find = FindFirstFileW(folder + L"*", &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const CString name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Words and the separator runs before them.
struct Word {
  int start, end;  // the word
  int sepStart;    // where the separators before it begin (== start when none)
};
// The text ".en-US" gives "en" at 1 to 3 with separators from 0, and "US" at 4 to 6 with
// separators from 3. Trailing separators form no word, so the last word then ends before the text
// does, which DetectLanguageFromName tests for.
std::vector<Word> SplitWords(const CString& text) {
  std::vector<Word> words;
  int i = 0;
  while (i < text.GetLength()) {
    const int sepStart = i;
    while (i < text.GetLength() && IsNameSeparator(text[i])) ++i;
    if (i >= text.GetLength()) break;
    const int start = i;
    while (i < text.GetLength() && !IsNameSeparator(text[i])) ++i;
    words.push_back({start, i, sepStart});
  }
  return words;
}

}  // namespace

bool HasSubtitleExtension(const CString& name) {
  const int slash = std::max(name.ReverseFind(L'\\'), name.ReverseFind(L'/'));
  const int dot = name.ReverseFind(L'.');
  // A dot before the last slash belongs to a folder name. The test also covers a name with
  // neither, where both are -1.
  if (dot <= slash) return false;
  CString ext = name.Mid(dot);
  ext.TrimLeft(L'.');
  return std::any_of(std::begin(SubtitleExtensions), std::end(SubtitleExtensions),
                     [&](const SubtitleExtension& e) { return ext == e.extension; });
}

// Gathers the subtitles that share the video's title from each directory, and tries a "Subs"
// folder only when that finds nothing.
void FindSubtitleFiles(CString path, const std::vector<CString>& directories, std::vector<CString>& results) {
  results.clear();
  if (path.Find(L"://") > 1) return;
  path.Replace(L'/', L'\\');
  PrepareLongPath(path);
  const int slash = path.ReverseFind(L'\\');
  const CString folder = path.Left(slash + 1);
  const CString title = RemoveFileExtension(path.Mid(slash + 1));
  for (CString dir : directories) {
    dir.Replace(L'/', L'\\');
    if (!dir.IsEmpty() && dir[dir.GetLength() - 1] != L'\\') dir += L'\\';
    if (dir.Find(L':') < 0 && dir.Left(2) != L"\\\\") {
      dir = folder + dir;
      dir.Replace(L"\\.\\", L"\\");
      PrepareLongPath(dir);
    }
    // Collected first and compared afterwards, since a video may be listed later than the subtitle
    // that belongs to it.
    std::vector<CString> candidates, otherVideos;
    for (const CString& name : ListFolder(dir)) {
      // The title prefix is compared ignoring case, as the system's own
      // listing would match it.
      if (name.GetLength() < title.GetLength() || name.Left(title.GetLength()).CompareNoCase(title) != 0) continue;
      const CString rest = name.Mid(title.GetLength());
      if (IsSubtitleSuffix(rest)) {
        candidates.push_back(dir + name);
      } else if (IsVideoSuffix(rest)) {
        const int dot = name.ReverseFind(L'.');
        otherVideos.push_back(Lower(dir + name.Left(dot)));
      }
    }
    for (CString candidate : candidates) {
      const CString lower = Lower(candidate);
      // Drops subtitles of a longer-titled neighbour: when searching for Movie.mkv with
      // Movie.Part2.mkv beside it, Movie.Part2.en.srt starts with the other video's path and is
      // left out.
      if (std::any_of(otherVideos.begin(), otherVideos.end(),
                      [&](const CString& video) { return lower.Left(video.GetLength()) == video; }))
        continue;
      PrepareLongPath(candidate);
      results.push_back(candidate);
    }
  }
  if (results.empty()) {
    CString subs = folder + L"Subs\\" + title + L"\\";
    PrepareLongPath(subs);
    // The folder already bears the title, so the files in it need not repeat it and are chosen by
    // extension alone.
    for (const CString& name : ListFolder(subs)) {
      const int dot = name.ReverseFind(L'.');
      const CString ext = dot >= 0 ? name.Mid(dot) : CString();
      if (ext == L".srt" || ext == L".ass" || ext == L".ssa" || ext == L".webvtt" || ext == L".vtt") {
        CString found = subs + name;
        PrepareLongPath(found);
        results.push_back(found);
      }
    }
  }
  // Gives a stable order whatever order the folders were listed in.
  std::sort(results.begin(), results.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
}

// Picks one or two words from the text and tries them as a locale name, then as a language code or
// an English name. The output arguments are written only on a match, so callers can set defaults
// beforehand.
void DetectLanguageFromName(const CString& text, LCID& lcid, CString& languageName, int& hearingImpaired,
                            LanguageNamePattern pattern) {
  const std::vector<Word> words = SplitWords(text);
  const Word* first = nullptr;
  const Word* second = nullptr;
  if (pattern == LanguageNamePattern::AfterTitle) {
    // "^[.\-_ ]+(word)(?:[.\-_ ]+(word))?"
    if (words.empty() || words[0].sepStart != 0 || words[0].start == 0) return;
    first = &words[0];
    if (words.size() > 1) second = &words[1];
  } else {
    // ".*?[.\-_ ]+(word)(?:[.\-_ ]+(word))?$": the last one or two words,
    // each after separators, with nothing after them.
    if (words.empty() || words.back().end != text.GetLength()) return;
    const size_t n = words.size();
    // The last two words are used if the first of them also follows a separator. In "Movie.en" the
    // word "Movie" opens the text, so only "en" is taken.
    if (n >= 2 && words[n - 2].start > words[n - 2].sepStart) {
      first = &words[n - 2];
      second = &words[n - 1];
    } else if (words[n - 1].start > words[n - 1].sepStart) {
      first = &words[n - 1];
    } else {
      return;
    }
  }
  // Spans both words with the separators between them, so ".en-US" gives "en-US" here and "en" in
  // group2.
  const CString group1 = text.Mid(first->start, (second ? second->end : first->end) - first->start);
  const CString group2 = text.Mid(first->start, first->end - first->start);
  bool found = false;
  if (group1.Find(L'-') >= 0) {
    // A result of 0 means that the locale is unknown, and the first word alone is then tried
    // below.
    if (LCID fromLocale = LocaleNameToLCID(group1, 0)) {
      lcid = fromLocale;
      languageName = group1;
      found = true;
    }
  }
  if (!found) {
    CStringA code;
    for (int i = 0; i < group2.GetLength(); ++i) code.AppendChar(static_cast<char>(group2[i]));
    const int length = group2.GetLength();
    if (length == 2 || length == 3) {
      languageName = LanguageNameFromCode(code);
      if (!languageName.IsEmpty()) {
        lcid = length == 2 ? LcidFromIso6391(code) : LcidFromIso6392(code);
        found = true;
      }
    } else if (length > 3) {
      CStringA name = code;
      name.MakeLower();
      // The comparison with the table is exact, so "GERMAN" is first brought to the form "German".
      // The name reported keeps the spelling of the file.
      name.SetAt(0, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
      for (const LanguageCodeRow& row : Iso639LanguageTable) {
        if (name == row.name) {
          lcid = row.lcid;
          languageName = group2;
          found = true;
          break;
        }
      }
    }
  }
  // "hi" after the title marks a file for the hearing impaired.
  if (found && group2.CompareNoCase(L"hi") == 0) hearingImpaired = 1;
}

// Returns the file name for display and reports the language through the reference arguments.
// languageName should be empty on entry, because the second attempt runs only while it is.
CString GuessSubtitleTrackName(const CString& subtitlePath, const CString& mediaPath, LCID& lcid, CString& languageName,
                               int& hearingImpaired) {
  const int subSlash = subtitlePath.ReverseFind(L'\\');
  const int subDot = subtitlePath.ReverseFind(L'.');
  const CString subTitle =
      (subDot > subSlash ? subtitlePath.Left(subDot) : subtitlePath).Mid(std::max(subSlash + 1, 0));
  CString rest = subTitle;
  if (!mediaPath.IsEmpty()) {
    const int mediaSlash = mediaPath.ReverseFind(L'\\');
    const int mediaDot = mediaPath.ReverseFind(L'.');
    const CString mediaExt = Lower(mediaDot >= 0 ? mediaPath.Mid(mediaDot + 1) : CString());
    const CString mediaTitle = Lower(mediaDot > mediaSlash ? mediaPath.Mid(mediaSlash + 1, mediaDot - mediaSlash - 1)
                                                           : mediaPath.Mid(mediaSlash + 1));
    const CString lowerSub = Lower(subTitle);
    if (lowerSub.Left(mediaTitle.GetLength()) == mediaTitle) {
      int e = mediaTitle.GetLength();
      // Some subtitles keep the video's extension: for film.mkv and film.mkv.en.srt, e moves from
      // 4 to 8 and leaves ".en".
      if (!mediaExt.IsEmpty() && lowerSub.Find(mediaExt, e) == e + 1) e += mediaExt.GetLength() + 1;
      rest = subTitle.Mid(e);
      DetectLanguageFromName(rest, lcid, languageName, hearingImpaired, LanguageNamePattern::AfterTitle);
    }
  }
  // The fallback looks at the end of the name. If the media title did not match, rest is still the
  // whole subtitle title.
  if (languageName.IsEmpty())
    DetectLanguageFromName(rest, lcid, languageName, hearingImpaired, LanguageNamePattern::LastWords);
  CString name = subtitlePath.Mid(subSlash + 1);
  // Long names keep 50 characters from each end, less the separators at the cut, so the result is
  // at most 103 characters. The language has already been read from the full name.
  if (name.GetLength() > 100) {
    CString head = name.Left(50), tail = name.Right(50);
    head.TrimRight(L".-_ ");
    tail.TrimLeft(L".-_ ");
    name.Format(L"%s...%s", head.GetString(), tail.GetString());
  }
  return name;
}
