/*
 * Finds lyrics for a media file and turns them into timed or plain lines. LoadLyricsForMedia tries
 * side files with time codes, then tags exposed by the graph's filters, then plain text side
 * files, and stops at the first that yields a line. Files pass through LoadLyricsFile, which
 * checks the size and decodes the bytes; file text and tag text both end in ParseLyricsText, which
 * recognises SubRip first and otherwise reads LRC or plain lines. Each loader empties the document
 * before it starts, so earlier content never survives a call.
 */
#include "routing/LyricsLoader.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "common/TextUtils.h"
#include "platform/com/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/fs/pathmap.h"
#include "platform/text/nls.h"

namespace {

// This limit and the next refuse the whole input. A UTF-16 file of the full size holds 1048575
// units after its mark and passes both, while a plain ASCII file of that size decodes to 2097152
// units and is refused by the second.
constexpr size_t kMaxFileBytes = 2097152;
constexpr int kMaxTextUnits = 1048576;
// This limit and the next cut instead of refusing: a longer line loses its tail, and lines past
// the last allowed one are ignored.
constexpr int kMaxLineChars = 4096;
constexpr size_t kMaxLines = 20000;
constexpr size_t kMaxTimedLines = 20000;

// 1 to 9 ASCII digits.
std::optional<LONGLONG> Digits(const CStringW& text) {
  // The cap keeps the value at 999999999 or less, so the sums built on it stay far inside
  // LONGLONG. A sign or a blank is refused too, which is why the offset header strips its sign
  // first.
  if (text.IsEmpty() || text.GetLength() > 9) return std::nullopt;
  LONGLONG value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

CStringW TrimLine(const CStringW& text) {
  CStringW trimmed = text;
  trimmed.Trim(L" \t\r\n");
  return trimmed;
}

std::optional<CStringW> Decode(const std::string& bytes, UINT codePage, DWORD flags) {
  if (bytes.empty()) return std::nullopt;
  // The first call only measures, the second converts. With MB_ERR_INVALID_CHARS a malformed
  // sequence makes the measuring call return 0, and the empty result tells LoadLyricsFile to try
  // the ANSI code page.
  const int length = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(size_t(length), L'\0');
  if (MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), wide.data(), length) != length)
    return std::nullopt;
  return CStringW(wide.c_str(), length);
}

// Joins lines that start at the same moment, such as a lyric and its translation: "Hello" and
// "Hola" at 10000 ms become "Hello / Hola". It compares neighbours only, so the list must be
// sorted by start. An empty line adds no separator but keeps its entry if it comes first.
void Merge(std::vector<TimedLyricLine>& lines) {
  std::vector<TimedLyricLine> merged;
  for (TimedLyricLine& line : lines) {
    if (!merged.empty() && merged.back().start == line.start) {
      if (!line.text.IsEmpty()) {
        if (!merged.back().text.IsEmpty()) merged.back().text += L" / ";
        merged.back().text += line.text;
      }
      continue;
    }
    merged.push_back(std::move(line));
  }
  lines = std::move(merged);
}

CStringW Stem(const CStringW& path) {
  const int dot = path.ReverseFind(L'.');
  const int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  // A dot inside a folder name is no extension: "C:\a.b\song" stays whole.
  return dot > slash ? path.Left(dot) : path;
}

}  // namespace

std::optional<LONGLONG> ParseLyricsTimestamp(const CStringW& input) {
  // Example: "01:02:03,5" becomes "01:02:03.5", giving 1 hour, 2 minutes, 3 seconds and a fraction
  // of 500, so 3723500 ms. A third colon ends up in the seconds, where Digits refuses it.
  CStringW text = input;
  text.Replace(L',', L'.');
  const int colon = text.Find(L':');
  if (colon < 0) return std::nullopt;
  const auto a = Digits(text.Left(colon));
  if (!a) return std::nullopt;
  CStringW rest = text.Mid(colon + 1);
  // With a single colon the first number is minutes and may pass 59, so "75:00" is 4500000 ms;
  // with two colons it is hours and the minutes must stay below 60.
  LONGLONG hours = 0, minutes = *a;
  if (const int second = rest.Find(L':'); second >= 0) {
    const auto b = Digits(rest.Left(second));
    if (!b || *b >= 60) return std::nullopt;
    hours = *a;
    minutes = *b;
    rest = rest.Mid(second + 1);
  }
  const int dot = rest.Find(L'.');
  const auto seconds = Digits(dot < 0 ? rest : rest.Left(dot));
  if (!seconds || *seconds >= 60 || hours > 99999 || minutes > 99999) return std::nullopt;
  LONGLONG fraction = 0;
  if (dot >= 0) {
    const CStringW digits = rest.Mid(dot + 1);
    if (digits.IsEmpty() || digits.GetLength() > 3) return std::nullopt;
    const auto value = Digits(digits);
    if (!value) return std::nullopt;
    // The digits are decimal places, not a count of milliseconds: ".5" is 500, ".25" is 250 and
    // ".125" is 125.
    fraction = *value * (digits.GetLength() == 1 ? 100 : digits.GetLength() == 2 ? 10 : 1);
  }
  return ((hours * 60 + minutes) * 60 + *seconds) * 1000 + fraction;
}

CStringW StripWordTimeTags(const CStringW& text) {
  CStringW out;
  for (int i = 0; i < text.GetLength();) {
    if (text[i] == L'<') {
      const int close = text.Find(L'>', i + 1);
      // Only a bracket pair holding a valid time is removed, so "<00:12.50>Hel<00:12.80>lo"
      // becomes "Hello" while "<i>" or a lone "<" is copied as text.
      if (close > i && ParseLyricsTimestamp(text.Mid(i + 1, close - i - 1))) {
        i = close + 1;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return TrimLine(out);
}

bool ParseLyricsText(const CStringW& text, LyricsDocument& document) {
  document = {};
  if (text.GetLength() > kMaxTextUnits) return false;

  std::vector<CStringW> lines;
  // Blank lines are kept, as they end SubRip cues. The "<=" also admits the empty line after a
  // final line feed.
  for (int start = 0; start <= text.GetLength() && lines.size() < kMaxLines;) {
    int end = text.Find(L'\n', start);
    const bool last = end < 0;
    if (last) end = text.GetLength();
    CStringW line = text.Mid(start, end - start).Left(kMaxLineChars);
    // A byte order mark would hide a leading "[" from the tag tests below.
    if (lines.empty() && !line.IsEmpty() && line[0] == 0xFEFF) line = line.Mid(1);
    lines.push_back(TrimLine(line));
    if (last) break;
    start = end + 1;
  }

  // SubRip: any cue makes the whole text SubRip.
  std::vector<TimedLyricLine> cues;
  for (size_t i = 0; i < lines.size(); ++i) {
    const CStringW& line = lines[i];
    const int arrow = line.Find(L"-->");
    if (line.GetLength() < 3 || arrow < 0) continue;
    CStringW after = TrimLine(line.Mid(arrow + 3));
    // Drops whatever follows the end time on the line, such as display coordinates.
    if (const int space = after.Find(L' '); space >= 0) after = after.Left(space);
    const auto from = ParseLyricsTimestamp(TrimLine(line.Left(arrow)));
    const auto to = ParseLyricsTimestamp(after);
    // Skips just this line; the cue's text lines hold no arrow and are then passed over too.
    if (!from || !to || *from >= *to) continue;
    TimedLyricLine cue;
    cue.start = *from;
    cue.end = *to;
    size_t j = i + 1;
    for (; j < lines.size() && !lines[j].IsEmpty(); ++j) {
      if (!cue.text.IsEmpty()) cue.text += L" / ";
      cue.text += lines[j];
    }
    cues.push_back(cue);
    // j is on the blank line that ended the cue, or past the last line; the loop's increment steps
    // over it.
    i = j;
  }
  if (!cues.empty()) {
    std::stable_sort(cues.begin(), cues.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    document.timedLines = std::move(cues);
    return true;
  }

  LONGLONG offset = 0;
  for (const CStringW& line : lines) {
    // A pass of its own, so the header counts wherever it stands; the last valid one wins.
    // "[offset:+250]" has 13 characters, and taking 13 - 9 = 4 from position 8 leaves "+250".
    if (line.Left(8) != L"[offset:" || line.Right(1) != L"]") continue;
    CStringW value = line.Mid(8, line.GetLength() - 9);
    bool negative = false;
    if (!value.IsEmpty() && (value[0] == L'+' || value[0] == L'-')) {
      negative = value[0] == L'-';
      value = value.Mid(1);
    }
    if (const auto digits = Digits(value)) offset = negative ? -*digits : *digits;
  }

  for (const CStringW& line : lines) {
    if (line.IsEmpty()) continue;
    std::vector<LONGLONG> stamps;
    int at = 0;
    while (at < line.GetLength() && line[at] == L'[') {
      const int close = line.Find(L']', at);
      if (close < 0) break;
      const auto time = ParseLyricsTimestamp(line.Mid(at + 1, close - at - 1));
      if (!time) break;
      // A positive offset shows lines earlier: with 250, 10000 becomes 9750, and 100 is held at 0.
      stamps.push_back(std::max<LONGLONG>(0, *time - offset));
      at = close + 1;
    }
    if (stamps.empty()) {
      const int colon = line.Find(L':');
      const int close = line.Find(L']');
      // "[ar:Name]" is a header and is dropped, while "[Chorus]" and "[Chorus] Anna: la" are kept
      // as plain lines, since their colon is absent or comes after the bracket.
      const bool headerTag = line[0] == L'[' && colon >= 0 && (close < 0 || colon < close);
      if (!headerTag) document.plainLines.push_back(line);
      continue;
    }
    const CStringW words = StripWordTimeTags(line.Mid(at));
    // One entry for each leading tag, so a chorus tagged twice appears at both times. The end
    // keeps its default maximum, as LRC gives none.
    for (LONGLONG stamp : stamps) {
      if (document.timedLines.size() >= kMaxTimedLines) break;
      TimedLyricLine timed;
      timed.start = stamp;
      timed.text = words;
      document.timedLines.push_back(timed);
    }
  }
  // Must precede Merge, and must be stable so that joined texts keep their order in the file.
  std::stable_sort(document.timedLines.begin(), document.timedLines.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  Merge(document.timedLines);
  return !document.Empty();
}

bool LoadLyricsFile(const CStringW& path, LyricsDocument& document) {
  document = {};
  try {
    std::string posix;
    if (!qmv::platform::WindowsPathToPosix(std::wstring_view(path, size_t(path.GetLength())), posix)) return false;
    std::ifstream in(posix, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // Opened at its end, the stream's position is the file's size; a failed tellg gives -1 and is
    // refused here as well.
    if (size < 1 || size_t(size) > kMaxFileBytes) return false;
    std::string bytes(size_t(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return false;

    CStringW text;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
    if (bytes.size() >= 2 && ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF))) {
      // UTF-16 needs whole pairs of bytes after the two-byte mark.
      if (bytes.size() % 2) return false;
      const bool little = b0 == 0xFF;
      for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        text += wchar_t(lo | hi << 8);
      }
    } else {
      if (bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
      auto decoded = Decode(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
      if (!decoded) decoded = Decode(bytes, CP_ACP, 0);
      if (!decoded) return false;
      text = *decoded;
    }
    return ParseLyricsText(text, document);
  } catch (const std::exception&) {
    // A failure such as running out of memory may leave the document half filled.
    document = {};
    return false;
  }
}

bool LoadLyricsForMedia(const CStringW& mediaPath, IFilterGraph* graph, LyricsDocument& document, CStringW& source) {
  document = {};
  source.Empty();
  const bool local = !mediaPath.IsEmpty() && !IsUrl(mediaPath);
  const CStringW stem = Stem(mediaPath);
  auto tryFiles = [&](std::initializer_list<LPCWSTR> suffixes) {
    for (LPCWSTR suffix : suffixes) {
      if (LoadLyricsFile(stem + suffix, document)) {
        source = stem + suffix;
        return true;
      }
    }
    return false;
  };
  if (local && tryFiles({L".lrc", L".srt"})) return true;

  ATL::CComPtr<IEnumFilters> filters;
  if (graph && SUCCEEDED(graph->EnumFilters(&filters)) && filters) {
    // Releasing in the loop header covers every "continue" as well; the pointer must be empty
    // before Next writes the following filter into it.
    for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      ATL::CComQIPtr<IPropertyBag> bag = filter.p;
      if (!bag) continue;
      for (LPCWSTR name :
           {L"LYRICS", L"UNSYNCEDLYRICS", L"UNSYNCED LYRICS", L"SYNCEDLYRICS", L"LYRICS-eng", L"lyrics-eng"}) {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
            SysStringLen(value.bstrVal) <= UINT(kMaxTextUnits)) {
          // The text is copied before VariantClear frees the string it came from.
          const CStringW text(value.bstrVal, int(SysStringLen(value.bstrVal)));
          VariantClear(&value);
          if (ParseLyricsText(text, document)) {
            source = L"Embedded lyrics";
            return true;
          }
          continue;
        }
        VariantClear(&value);
      }
    }
  }

  // These come last because almost any text parses as plain lines, so a stray ".txt" would
  // otherwise win over embedded lyrics.
  if (local && tryFiles({L".lyrics.txt", L".txt"})) return true;
  document = {};
  return false;
}
