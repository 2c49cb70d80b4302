// SubRip, PowerDivX, SubViewer and VPlayer: one entry per block or line with
// clock times and no styles.
#include <cwchar>
#include <vector>

#include "common/TextUtils.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaText.h"

namespace {

constexpr STSTime kSecond = 10000000;


// IsUnicode is asked for each entry, because the file's encoding may fall back while its lines are
// being read.
void AddPlain(CSimpleTextSubtitle& sts, CTextFile* file, const CString& text, STSTime start, STSTime end) {
  sts.Add(text, file->IsUnicode(), start, end);
}

// "|" separates the lines of one entry; byte-coded text is searched without
// looking at trail bytes.
void BarsToLineFeeds(CString& text, bool unicode, int charset) {
  // Each bar is replaced by a single character, so the search can go on from the next index.
  for (int i = FindSsaChar(text, L'|', 0, unicode, charset); i >= 0;
       i = FindSsaChar(text, L'|', i + 1, unicode, charset))
    text.SetAt(i, L'\n');
}

// "%d%c": 1 for a number alone, 2 for a number followed by more.
int ScanNumberAndChar(const CString& line) {
  // "12" gives 1 and "00:00:01,000" gives 2. A trailing blank would count as the second field, so
  // callers trim the line first.
  int n;
  wchar_t c;
  return std::swscanf(line.GetString(), L"%d%lc", &n, &c);
}

// "00:01:02,500" fills seven fields and "00:01:02" five, which means no milliseconds. Six, a
// separator with no digits behind it, is refused. The separators may be any characters.
bool ScanSubRipTime(const wchar_t* text, STSTime& out) {
  int h, m, s, ms;
  wchar_t c1, c2, c3;
  const int fields = std::swscanf(text, L"%d%lc%d%lc%d%lc%d", &h, &c1, &m, &c2, &s, &c3, &ms);
  if (fields == 5)
    ms = 0;
  else if (fields != 7)
    return false;
  return ClockTimeToSTSTime(h, m, s, ms, out);
}

// This counts what sts holds, so it speaks for the file only if sts was empty at the start.
// Entries added before a reader returns false stay in sts.
bool Accepted(const CSimpleTextSubtitle& sts) { return sts.GetCount() > 0; }

}  // namespace

// Index lines are skipped rather than required. Blank lines inside a text are kept, since a block
// ends only at a number-only line somewhere after a blank one, or at the end of the file.
bool ReadSubRip(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  CString line;
  bool first = true;
  while (file->ReadString(line)) {
    if (first) {
      TrimLeadingByteOrderMarks(line);
      first = false;
    }
    line.TrimRight();
    if (line.IsEmpty()) continue;
    const int kind = ScanNumberAndChar(line);
    if (kind == 1) continue;  // the index line
    if (kind != 2) return false;
    // %ls has no length limit here, but neither word can be longer than the line, so buffers of
    // its length plus the terminator suffice. Anything after the second time is ignored.
    std::vector<wchar_t> a(static_cast<size_t>(line.GetLength()) + 1), b(a.size());
    if (std::swscanf(line.GetString(), L"%ls --> %ls", a.data(), b.data()) != 2) return false;
    STSTime start, end;
    if (!ScanSubRipTime(a.data(), start) || !ScanSubRipTime(b.data(), end)) return false;
    CString text;
    bool emptySeen = false;
    while (file->ReadString(line)) {
      line.TrimRight();
      if (line.IsEmpty()) {
        emptySeen = true;
      } else if (emptySeen && ScanNumberAndChar(line) == 1) {
        // The index is consumed here, so the outer loop goes on with the time line. A number with
        // no blank line before it remains text.
        break;  // the next block's index
      }
      text += line + L"\n";
    }
    AddPlain(sts, file, HtmlTagsToSsa(text), start, end);
  }
  return Accepted(sts);
}

bool ReadPowerDivX(CTextFile* file, CSimpleTextSubtitle& sts, int charset) {
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    BarsToLineFeeds(line, file->IsUnicode(), charset);
    int h1, m1, s1, h2, m2, s2;
    if (std::swscanf(line.GetString(), L"{%d:%d:%d}{%d:%d:%d}", &h1, &m1, &s1, &h2, &m2, &s2) != 6) return false;
    STSTime start, end;
    if (!ClockTimeToSTSTime(h1, m1, s1, 0, start) || !ClockTimeToSTSTime(h2, m2, s2, 0, end)) return false;
    // The text starts behind the second closing brace: in "{0:0:1}{0:0:3}Hi" that brace is at 13
    // and the text begins at 14.
    const int close = line.Find(L'}', line.Find(L'}') + 1);
    const CString text = close >= 0 ? line.Mid(close + 1) : line;
    AddPlain(sts, file, text, start, end);
  }
  return Accepted(sts);
}

bool ReadSubViewer(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  STSStyle reference;
  reference.SetDefault();
  // These settings outlive the loop's turns: a bracket line changes them for all entries that
  // follow, until another one changes them again. An empty string means the default style applies
  // and no override is written.
  CString font, color, size;
  bool bold = false, italic = false, strikeOut = false, underline = false;
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    if (line[0] == L'[') {
      int pos = 0;
      while (pos < line.GetLength() && line[pos] == L'[') {
        const int close = line.Find(L']', pos);
        if (close < 0) break;
        CString key = line.Mid(pos + 1, close - pos - 1);
        key.Trim();
        key.MakeLower();
        int next = line.Find(L'[', close + 1);
        if (next < 0) next = line.GetLength();
        CString value = line.Mid(close + 1, next - close - 1);
        value.Trim(L" \t,");
        pos = next;
        if (key == L"font") {
          font = value.CompareNoCase(reference.fontName) == 0 ? CString() : value;
        } else if (key == L"colf") {
          const unsigned long v = value.GetLength() > 2 ? std::wcstoul(value.GetString() + 2, nullptr, 16) : 0;
          color = v == reference.colors[0] ? CString() : value;
        } else if (key == L"size") {
          // Both comparisons are needed: against a default of 18.5, a value of 18 equals the
          // truncated size but not the real one, so it is kept.
          size = std::wcstol(value.GetString(), nullptr, 10) == static_cast<long>(reference.fontSize) &&
                         static_cast<double>(std::wcstol(value.GetString(), nullptr, 10)) == reference.fontSize
                     ? CString()
                     : value;
        } else if (key == L"style") {
          // Flags only accumulate until "no" clears them: "bd" followed later by "it" gives bold
          // italic.
          if (value.Find(L"no") >= 0) {
            bold = italic = strikeOut = underline = false;
          } else {
            if (reference.fontWeight < 700 && value.Find(L"bd") >= 0) bold = true;
            if (!reference.italic && value.Find(L"it") >= 0) italic = true;
            if (!reference.strikeOut && value.Find(L"st") >= 0) strikeOut = true;
            if (!reference.underline && value.Find(L"ud") >= 0) underline = true;
          }
        }
      }
      continue;
    }
    int h1, m1, s1, c1, h2, m2, s2, c2;
    wchar_t d1, d2;
    if (std::swscanf(line.GetString(), L"%d:%d:%d%lc%d,%d:%d:%d%lc%d\n", &h1, &m1, &s1, &d1, &c1, &h2, &m2, &s2, &d2,
                     &c2) != 10)
      return false;
    // Hundredths of a second.
    STSTime start, end;
    // A field of 50 becomes 500 milliseconds; widening before the multiplication keeps a large
    // field from overflowing int.
    if (!ClockTimeToSTSTime(h1, m1, s1, static_cast<STSTime>(c1) * 10, start) ||
        !ClockTimeToSTSTime(h2, m2, s2, static_cast<STSTime>(c2) * 10, end))
      return false;
    CString text;
    // The text is exactly the next line. At the end of the file ReadString leaves it empty, and
    // the entry is still added.
    file->ReadString(text);
    text.Replace(L"[br]", L"\\N");
    CString block;
    if (!font.IsEmpty()) block += L"\\fn" + font;
    if (!color.IsEmpty()) block += L"\\c" + color;
    if (!size.IsEmpty()) block += L"\\fs" + size;
    if (bold) block += L"\\b1";
    if (italic) block += L"\\i1";
    if (strikeOut) block += L"\\s1";
    if (underline) block += L"\\u1";
    if (!block.IsEmpty()) text = L"{" + block + L"}" + text;
    AddPlain(sts, file, text, start, end);
  }
  return Accepted(sts);
}

bool ReadVPlayer(CTextFile* file, CSimpleTextSubtitle& sts, int charset) {
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    BarsToLineFeeds(line, file->IsUnicode(), charset);
    int h, m, s;
    if (std::swscanf(line.GetString(), L"%d:%d:%d:", &h, &m, &s) != 3) return false;
    // Finds the third colon, so "0:00:05:Hello" yields "Hello"; later colons belong to the text.
    // Without a third one the whole line is kept.
    int colon = -1;
    for (int k = 0; k < 3; ++k) {
      colon = line.Find(L':', colon + 1);
      if (colon < 0) break;
    }
    const CString text = colon >= 0 ? line.Mid(colon + 1) : line;
    STSTime start, end;
    // The format has no end time, so the entry lasts one second plus 50 ms per character: 20
    // characters stay for two seconds. An end beyond the range of STSTime refuses the file.
    if (!ClockTimeToSTSTime(h, m, s, 0, start) ||
        __builtin_add_overflow(start, kSecond + 500000LL * text.GetLength(), &end))
      return false;
    AddPlain(sts, file, text, start, end);
  }
  return Accepted(sts);
}
