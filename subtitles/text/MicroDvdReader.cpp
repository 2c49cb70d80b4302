// MicroDVD (frame numbers) and MPL2 (tenths of a second). Their brace codes
// become override blocks; an upper-case code letter reaches the whole entry,
// a lower-case one only its own line.
#include <cwchar>
#include <cwctype>

#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaText.h"

namespace {

// Compares without lowering the caller's text, which lets a font face keep its case.
bool StartsNoCase(const CString& text, const wchar_t* prefix) {
  const int n = static_cast<int>(std::wcslen(prefix));
  return text.GetLength() >= n && text.Left(n).CompareNoCase(prefix) == 0;
}

// The body of a block after its code ("{c:$" is four characters, the others
// three), without the closing brace.
CString Body(const CString& block, int codeLength) {
  CString body = block.Mid(codeLength);
  // A block that was never closed has no brace at its end, so the last character is tested before
  // it is cut.
  if (!body.IsEmpty() && body[body.GetLength() - 1] == L'}') body.Truncate(body.GetLength() - 1);
  return body;
}

}  // namespace

// Splits the entry at each bar and rewrites the brace codes part by part, noting which lower-case
// codes the part used so they can be switched off before the line break. "{y:i}Hello|World"
// becomes "{\i1}Hello{\i}\NWorld", while "{Y:i}Hello|World" has no closing tag and both lines are
// italic.
CString MicroDvdToSsa(const CString& text, bool isUnicode, int charset) {
  CString out;
  int partStart = 0;
  for (;;) {
    const int bar = FindSsaChar(text, L'|', partStart, isUnicode, charset);
    const CString part = bar >= 0 ? text.Mid(partStart, bar - partStart) : text.Mid(partStart);
    bool local[8] = {};  // colour, face, size, charset, bold, italic, underline, strike-out
    int pos = 0;
    for (;;) {
      const int open = FindSsaChar(part, L'{', pos, isUnicode, charset);
      if (open < 0) {
        out += part.Mid(pos);
        break;
      }
      out += part.Mid(pos, open - pos);
      const int close = FindSsaChar(part, L'}', open, isUnicode, charset);
      // An unclosed block takes the rest of its part, but does not reach over the bar into the
      // next line.
      const CString block = close >= 0 ? part.Mid(open, close - open + 1) : part.Mid(open);
      pos = close >= 0 ? close + 1 : part.GetLength();
      // The case must be read from the original block, since the copy used for matching is lowered
      // next.
      const bool lineLocal = block.GetLength() > 1 && std::iswlower(block[1]);
      CString lower = block;
      lower.MakeLower();
      CString converted;
      if (lower.Find(L"{c:$") == 0) {
        converted.Format(L"{\\c&H%lx&}", std::wcstoul(Body(lower, 4).GetString(), nullptr, 16));
        local[0] |= lineLocal;
      } else if (StartsNoCase(block, L"{f:")) {
        // The face name is taken from the original block rather than the lowered copy, so its case
        // survives.
        converted = L"{\\fn" + Body(block, 3) + L"}";
        local[1] |= lineLocal;
      } else if (lower.Find(L"{s:") == 0) {
        converted.Format(L"{\\fs%f}", std::wcstod(Body(lower, 3).GetString(), nullptr));
        local[2] |= lineLocal;
      } else if (lower.Find(L"{h:") == 0) {
        converted.Format(L"{\\fe%d}", static_cast<int>(std::wcstol(Body(lower, 3).GetString(), nullptr, 10)));
        local[3] |= lineLocal;
      } else if (lower.Find(L"{y:") == 0) {
        const CString letters = Body(lower, 3);
        static const wchar_t kLetters[] = {L'b', L'i', L'u', L's'};
        static const wchar_t* const kTags[] = {L"\\b1", L"\\i1", L"\\u1", L"\\s1"};
        converted = L"{";
        for (int k = 0; k < 4; ++k) {
          if (letters.Find(kLetters[k]) < 0) continue;
          converted += kTags[k];
          local[4 + k] |= lineLocal;
        }
        converted += L"}";
      } else if (lower.Find(L"{o:") == 0) {
        int x = 0, y = 0;
        std::swscanf(Body(lower, 3).GetString(), L"%d,%d", &x, &y);
        converted.Format(L"{\\move(%d,%d,0,0,0,0)}", x, y);
      } else {
        converted = block;  // not a code of ours, "p:" included
      }
      out += converted;
    }
    // The last part needs no closing tags, because the entry ends with it.
    if (bar < 0) break;
    // Tags without a value return to the style's own setting. The order must match the slots of
    // the local flags.
    static const wchar_t* const kClose[] = {L"{\\c}", L"{\\fn}", L"{\\fs}", L"{\\fe}",
                                            L"{\\b}", L"{\\i}",  L"{\\u}",  L"{\\s}"};
    for (int k = 0; k < 8; ++k) {
      if (local[k]) out += kClose[k];
    }
    out += L"\\N";
    partStart = bar + 1;
  }
  return out;
}

// Reads the codes from left to right into a style with default values, so a later code overrides
// an earlier one and fields without a code keep their defaults.
STSStyle* MicroDvdStyleFromCodes(const CString& codes) {
  auto* style = new STSStyle;
  int pos = 0;
  for (;;) {
    const int open = codes.Find(L'{', pos);
    if (open < 0) break;
    const int close = codes.Find(L'}', open);
    CString block = close >= 0 ? codes.Mid(open, close - open + 1) : codes.Mid(open);
    pos = close >= 0 ? close + 1 : codes.GetLength();
    // Only the code letter is lowered, so that upper-case and lower-case codes match alike and a
    // font face after it keeps its case.
    if (block.GetLength() > 2) block.SetAt(1, static_cast<WCHAR>(std::towlower(block[1])));
    if (block.Find(L"{c:$") == 0) {
      style->colors[0] = static_cast<COLORREF>(std::wcstoul(Body(block, 4).GetString(), nullptr, 16));
    } else if (block.Find(L"{f:") == 0) {
      style->fontName = Body(block, 3);
    } else if (block.Find(L"{s:") == 0) {
      double size;
      // Text that is no number leaves the default size in place.
      if (std::swscanf(Body(block, 3).GetString(), L"%lf", &size) == 1) style->fontSize = size;
    } else if (block.Find(L"{h:") == 0) {
      style->charSet = static_cast<int>(std::wcstol(Body(block, 3).GetString(), nullptr, 10));
    } else if (block.Find(L"{p:") == 0) {
      // Position 0 is the top centre, 8 in the keypad numbering of alignments; other numbers give
      // the bottom centre, 2.
      style->alignment = std::wcstol(Body(block, 3).GetString(), nullptr, 10) == 0 ? 8 : 2;
    } else if (block.Find(L"{y:") == 0) {
      block.MakeLower();
      // The search starts at 3, behind "{y:", so the code itself is not taken for a style letter.
      if (block.Find(L'b', 3) >= 0) style->fontWeight = 700;
      if (block.Find(L'i', 3) >= 0) style->italic = 1;
      if (block.Find(L'u', 3) >= 0) style->underline = 1;
      if (block.Find(L's', 3) >= 0) style->strikeOut = 1;
    }
  }
  return style;
}

// Rewrites the slashes as MicroDVD codes and leaves the rest to MicroDvdToSsa. The lower-case y
// keeps italics to their own line: "/One|Two" becomes "{y:i}One|Two" and then "{\i1}One{\i}\NTwo".
// A slash elsewhere in a line stays text.
CString Mpl2ToSsa(const CString& source, bool isUnicode, int charset) {
  CString text = source;
  if (!text.IsEmpty() && text[0] == L'/') text = L"{y:i}" + text.Mid(1);
  text.Replace(L"|/", L"|{y:i}");
  return MicroDvdToSsa(text, isUnicode, charset);
}

// Accepts cue lines with two frame numbers, cue lines with an empty end, and style lines such as
// "{DEFAULT}{s:20}", which apply to the cues after them. Times are stored as frame numbers,
// without conversion. Another kind of line ends the reading with false, though entries added
// before it remain in the document.
bool ReadMicroDvd(CTextFile* file, CSimpleTextSubtitle& sts, int charset) {
  CString styleName = L"Default";
  int currentCharset = charset;
  bool openEnded = false;
  const bool unicode = file->IsUnicode();
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    long long start, end;
    const int fields = std::swscanf(line.GetString(), L"{%lld}{%lld}", &start, &end);
    bool thisOpenEnded = false;
    if (fields != 2) {
      if (std::swscanf(line.GetString(), L"{%lld}{}", &start) == 1) {
        // A cue without an end frame gets 60 frames for now, and the next cue may shorten that.
        // The checked addition rejects a start so large that the sum would not fit.
        if (__builtin_add_overflow(start, 60, &end)) return false;  // no frame after the last one
        thisOpenEnded = true;
      } else if (line[0] == L'{' && line.Find(L'}') >= 2) {
        const int close = line.Find(L'}');
        CString name = line.Mid(1, close - 1);
        // Names are brought to one form, first letter upper and the rest lower, so "{DEFAULT}"
        // redefines the "Default" style that cues use from the start.
        name.MakeLower();
        if (!name.IsEmpty()) name.SetAt(0, static_cast<WCHAR>(std::towupper(name[0])));
        STSStyle* style = MicroDvdStyleFromCodes(line.Mid(close + 1));
        // The character set is read before the style is handed to the document, and is used to
        // scan the cues that follow.
        currentCharset = style->charSet;
        sts.AddStyle(name, style);
        styleName = name;
        continue;
      } else {
        return false;
      }
    }
    // An open end is cut at the start of the next cue. After {100}{} the end is 160; a cue
    // starting at 130 cuts it to 130, one starting at 300 leaves it. Style lines in between do not
    // reach this step, so the flag survives them.
    if (openEnded && sts.GetCount() > 0) {
      STSEntry& last = sts[sts.GetCount() - 1];
      last.end = std::min<STSTime>(last.end, start);
    }
    // The text starts behind the second brace, which closes the end frame; braces after it belong
    // to codes.
    const int first = line.Find(L'}');
    const int second = first >= 0 ? line.Find(L'}', first + 1) : -1;
    const CString text = second >= 0 ? line.Mid(second + 1) : line;
    sts.Add(MicroDvdToSsa(text, unicode, currentCharset), unicode, start, end, styleName);
    openEnded = thisOpenEnded;
  }
  // A file without cues, even one with style lines, counts as not being in this format.
  return sts.GetCount() > 0;
}

// Each line that is not empty must begin with two bracketed times; the first that does not ends
// the reading with false, and entries added before it remain.
bool ReadMpl2(CTextFile* file, CSimpleTextSubtitle& sts, int charset) {
  const bool unicode = file->IsUnicode();
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    int start, end;
    if (std::swscanf(line.GetString(), L"[%d][%d]", &start, &end) != 2) return false;
    const int first = line.Find(L']');
    const int second = line.Find(L']', first + 1);
    const CString text = second >= 0 ? line.Mid(second + 1) : line;
    // One tenth of a second is 1000000 units of 100 ns, so [15] becomes 15000000, or 1.5 seconds.
    // The cast comes before the multiplication because the product would overflow a 32-bit int
    // from 2148 tenths on, under four minutes.
    sts.Add(Mpl2ToSsa(text, unicode, charset), unicode, static_cast<STSTime>(start) * 1000000,
            static_cast<STSTime>(end) * 1000000);
  }
  return sts.GetCount() > 0;
}
