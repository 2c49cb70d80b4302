// SAMI: HTML-like captions between "<SYNC START=" marks; each caption lasts
// until the next mark.
#include <climits>

#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaText.h"

// `pattern` must be in lower case, because the search runs on a lowered copy. Both strings get the
// same edits so that positions found in one hold in the other, and the search resumes after the
// replacement, so inserted text is not matched again.
void ReplaceNoCase(CString& text, const CString& pattern, const CString& replacement) {
  CString lower = text;
  lower.MakeLower();
  for (int at = lower.Find(pattern); at >= 0; at = lower.Find(pattern, at + replacement.GetLength())) {
    text.Delete(at, pattern.GetLength());
    text.Insert(at, replacement);
    lower.Delete(at, pattern.GetLength());
    lower.Insert(at, replacement);
  }
}

// Turns simple tags and entities into SSA codes first, then removes every tag still left. Font
// colours survive as override blocks: <font color="#FF0000"> is reduced to the attribute
// color=FF0000 and handed to HtmlColorToSsaTag.
CString SamiTextToSsa(const CString& caption) {
  CString text = caption;
  static const wchar_t* const kReplacements[][2] = {{L"&nbsp;", L" "},   {L"&quot;", L"\""},  {L"<br>", L"\\N"},
                                                    {L"<i>", L"{\\i1}"}, {L"</i>", L"{\\i}"}, {L"<b>", L"{\\b1}"},
                                                    {L"</b>", L"{\\b}"}};
  for (const auto& r : kReplacements) ReplaceNoCase(text, r[0], r[1]);
  CString lower = text;
  lower.MakeLower();
  auto insert = [&](int at, const CString& s) {
    text.Insert(at, s);
    lower.Insert(at, s);
  };
  int p = 0;
  while (p < text.GetLength()) {
    const int open = lower.Find(L'<', p);
    if (open < 0) break;
    const int close = lower.Find(L'>', open);
    // A tag that is never closed runs to the end of the text and is removed with it.
    const int tagEnd = close >= 0 ? close + 1 : text.GetLength();
    const CString tag = lower.Mid(open, tagEnd - open);
    int inserted = 0;
    if (tag.Find(L"<font ") == 0) {
      CString attributes = text.Mid(open + 6, tagEnd - open - 6);
      attributes.Remove(L'"');
      attributes.Remove(L'#');
      int a = 0;
      for (;;) {
        while (a < attributes.GetLength() && (attributes[a] == L' ' || attributes[a] == L'\t')) ++a;
        int e = a;
        while (e < attributes.GetLength() && attributes[e] != L' ' && attributes[e] != L'\t' && attributes[e] != L'>')
          ++e;
        if (e == a) break;
        const CString attribute = attributes.Mid(a, e - a);
        a = e;
        CString name = attribute.Left(6);
        name.MakeLower();
        if (name == L"color=" && attribute.GetLength() > 6) {
          const CString block = HtmlColorToSsaTag(attribute.Mid(6), CString(L"c"));
          // Placed after the tag and after earlier blocks, so several colours keep their order.
          insert(tagEnd + inserted, block);
          inserted += block.GetLength();
        }
      }
    } else if (tag.Find(L"</font>") == 0) {
      insert(tagEnd, L"{\\c}");
      inserted = 4;
    }
    text.Delete(open, tagEnd - open);
    lower.Delete(open, tagEnd - open);
    // The tag is gone, so its replacement now starts at `open`; skipping it continues with the
    // caption text.
    p = open + inserted;
  }
  return text;
}

bool ReadSami(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  const ULONGLONG start = file->GetPosition();
  CString line;
  bool found = false;
  while (file->ReadString(line)) {
    line.MakeUpper();
    if (line.Find(L"<SAMI>") >= 0) {
      found = true;
      break;
    }
  }
  // Nothing has been added yet, so OpenTextFile treats this as a format mismatch rather than a
  // syntax error.
  if (!found) return false;
  file->Seek(static_cast<LONGLONG>(start), CFile::begin);
  const bool unicode = file->IsUnicode();
  CString caption;
  STSTime previous = 0;
  bool inComment = false;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    CString upper = line;
    upper.MakeUpper();
    // Tested before the closing marks below, so a title that opens and closes on one line is
    // skipped without affecting the next.
    if (upper.Find(L"<!--") >= 0 || upper.Find(L"<TITLE>") >= 0) {
      inComment = true;
    } else if (!inComment) {
      if (upper.Find(L"<SYNC START=") >= 0) {
        // A time beyond what the document holds is the latest it holds.
        constexpr STSTime kLatest = LLONG_MAX / 10000;
        STSTime ms = 0;
        // The text "<SYNC START=" is 12 characters long, so digits begin at index 12 and end at
        // ">" or the M of "ms".
        for (int i = 12; i < upper.GetLength(); ++i) {
          const WCHAR c = upper[i];
          if (c == L'>' || c == L'M') break;
          if (c >= L'0' && c <= L'9') ms = ms > (kLatest - (c - L'0')) / 10 ? kLatest : ms * 10 + (c - L'0');
        }
        // A mark closes the caption before it: with marks at 1000 and 3000, the second adds the
        // first one's text from 10,000,000 to 30,000,000 units.
        sts.Add(SamiTextToSsa(caption), unicode, previous * 10000, ms * 10000);
        previous = ms;
        caption.Empty();
      }
      // The mark's own line is kept too, since text may follow on it; SamiTextToSsa strips the tag
      // later.
      caption += line;
    }
    if (upper.Find(L"-->") >= 0 || upper.Find(L"</TITLE>") >= 0) inComment = false;
  }
  // No mark follows the last caption, so it stays until the latest possible time.
  sts.Add(SamiTextToSsa(caption), unicode, previous * 10000, LLONG_MAX);
  return true;
}
