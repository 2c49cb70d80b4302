// Saving the document in six text formats, with a time shift and a companion
// style file for formats without styles of their own.
#include <cmath>
#include <cwchar>

#include "subtitles/text/STS.h"
#include "subtitles/text/TextFile.h"

namespace {

// The columns must stay in step with the format string in V4StyleLine, as those of the next header
// must with V4PlusStyleLine.
const wchar_t kV4StylesHeader[] =
    L"[V4 Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, "
    L"Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\n";
const wchar_t kV4PlusStylesHeader[] =
    L"[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    L"Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    L"MarginL, MarginR, MarginV, Encoding\n";

int BorderStyleField(const STSStyle& s) { return s.borderStyle == 0 ? 1 : s.borderStyle == 1 ? 3 : 0; }
// These scripts write true as -1.
int Flag(int value) { return value ? -1 : 0; }
// Puts alpha in the top byte above the 24-bit colour: alpha 0x80 with colour 0 is written as
// &H80000000.
DWORD WithAlpha(const STSStyle& s, int i) { return (static_cast<DWORD>(s.alpha[i]) << 24) | (s.colors[i] & 0xFFFFFF); }

// The format has one vertical margin, so the mean of top and bottom is written: 10 and 30 give 20.
// Outline and shadow likewise have one value each, taken from the Y members. A weight above 400
// counts as bold.
CString V4PlusStyleLine(const CString& name, const STSStyle& s) {
  CString line;
  line.Format(
      L"Style: %s,%s,%d,&H%08x,&H%08x,&H%08x,&H%08x,%d,%d,%d,%d,%.2f,%.2f,%.2f,%.2f,%d,%.2f,%.2f,%d,%d,%d,%d,%d\n",
      name.GetString(), s.fontName.GetString(), static_cast<int>(s.fontSize), WithAlpha(s, 0), WithAlpha(s, 1),
      WithAlpha(s, 2), WithAlpha(s, 3), s.fontWeight > 400 ? -1 : 0, Flag(s.italic), Flag(s.underline),
      Flag(s.strikeOut), s.fontScaleX, s.fontScaleY, s.fontSpacing, s.angleZ, BorderStyleField(s), s.outlineWidthY,
      s.shadowDepthY, s.alignment, static_cast<int>(s.marginRect.left), static_cast<int>(s.marginRect.right),
      static_cast<int>((s.marginRect.top + s.marginRect.bottom) / 2), s.charSet);
  return line;
}

// The numbering of 4.00 scripts: 1-3 bottom, 5-7 top, 9-11 middle.
int OldAlignment(int a) {
  // Middle 4-6 become 9-11, so 5 turns into 10; the next line takes top 7-9 to 5-7, so 8 turns
  // into 6. Bottom values pass unchanged.
  if (a >= 4 && a <= 6) return a + 5;
  if (a >= 7 && a <= 9) return a - 2;
  if (a > 9) return 2;
  return a;
}

// Colours here are six digits without alpha, so the alpha of the first colour goes into the
// separate AlphaLevel column and the other three are not written.
CString V4StyleLine(const CString& name, const STSStyle& s) {
  CString line;
  line.Format(L"Style: %s,%s,%d,&H%06x,&H%06x,&H%06x,&H%06x,%d,%d,%d,%.2f,%.2f,%d,%d,%d,%d,%d,%d\n", name.GetString(),
              s.fontName.GetString(), static_cast<int>(s.fontSize), s.colors[0] & 0xFFFFFF, s.colors[1] & 0xFFFFFF,
              s.colors[2] & 0xFFFFFF, s.colors[3] & 0xFFFFFF, s.fontWeight > 400 ? -1 : 0, Flag(s.italic),
              BorderStyleField(s), s.outlineWidthY, s.shadowDepthY, OldAlignment(s.alignment),
              static_cast<int>(s.marginRect.left), static_cast<int>(s.marginRect.right),
              static_cast<int>((s.marginRect.top + s.marginRect.bottom) / 2), static_cast<int>(s.alpha[0]), s.charSet);
  return line;
}

}  // namespace

// Gives an entry's times in milliseconds with the delay added. Stored times are in units of 100
// ns, or frame numbers when timingMode is 1, where fps must not be zero. Frame 50 at 25 fps
// becomes 20,000,000 units, or 2000 ms. The result is false if the shifted start is negative, as
// with a delay of -2500; callers then drop the whole entry, even if it would end after zero.
bool CSimpleTextSubtitle::EntryTimesMs(size_t i, double fps, int delay, long long& startMs, long long& endMs) const {
  const STSEntry& e = GetAt(i);
  STSTime start = e.start, end = e.end;
  if (timingMode == 1) {
    start = static_cast<STSTime>(std::llround(static_cast<double>(start) * 10000000.0 / fps));
    end = static_cast<STSTime>(std::llround(static_cast<double>(end) * 10000000.0 / fps));
  }
  startMs = start / 10000 + delay;
  endMs = end / 10000 + delay;
  return startMs >= 0;
}

// Formats one numbered block; 3725004 ms reads 01:02:05,004. The closing blank line is what
// separates it from the next block.
CString CSimpleTextSubtitle::SrtBlock(int number, long long startMs, long long endMs, const CString& text) {
  CString block;
  block.Format(L"%d\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\n%s\n\n", number, static_cast<int>(startMs / 3600000),
               static_cast<int>(startMs / 60000 % 60), static_cast<int>(startMs / 1000 % 60),
               static_cast<int>(startMs % 1000), static_cast<int>(endMs / 3600000),
               static_cast<int>(endMs / 60000 % 60), static_cast<int>(endMs / 1000 % 60),
               static_cast<int>(endMs % 1000), text.GetString());
  return block;
}

CString CSimpleTextSubtitle::ToSrtText(double fps, int delay) {
  CString all;
  int number = 0;
  for (size_t i = 0; i < GetCount(); ++i) {
    long long start = 0, end = 0;
    if (!EntryTimesMs(i, fps, delay, start, end)) continue;
    // The number advances for written entries only, so dropped ones leave no gap.
    all += SrtBlock(++number, start, end, GetEntryText(static_cast<int>(i)));
  }
  return all;
}

// Writes the header, the entries and any closing lines, then perhaps a style file beside them. The
// document takes on the new path only when all of that has succeeded. fileName is a copy, since
// the extension may be added to it.
bool CSimpleTextSubtitle::SaveAs(CString fileName, int type, double fps, int delay, int fileEncoding,
                                 bool writeStyleFile) {
  // Only these formats have a writer; anything else would be an empty file
  // that claims to hold the subtitles.
  if (type < TYPE_SRT || type > TYPE_ASS) return false;
  const CString extension = SubtitleExtensions[type].extension;
  const int dot = fileName.ReverseFind(L'.');
  const CString current = dot >= 0 ? fileName.Mid(dot + 1) : fileName;
  // Case is ignored, so "film.SRT" stays as it is. For SRT, "film.en" becomes "film.en.srt" and
  // "film." becomes "film.srt", without a second dot.
  if (current.CompareNoCase(extension) != 0) {
    if (fileName.IsEmpty() || fileName[fileName.GetLength() - 1] != L'.') fileName += L".";
    fileName += extension;
  }
  CTextFile out;
  if (!out.Save(fileName, fileEncoding)) return false;

  // The class UNKNOWNCC declared here is the one each caption paragraph below refers to, so the
  // two must match.
  if (type == TYPE_SMI) {
    out.WriteString(
        L"<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\n"
        L"P {margin-left: 16pt; margin-right: 16pt; margin-bottom: 16pt; margin-top: 16pt;\n"
        L"   text-align: center; font-size: 18pt; font-family: calibri; font-weight: bold; color: #f0f0f0;}\n"
        L".UNKNOWNCC {Name:Unknown; lang:en-US; SAMIType:CC;}\n-->\n</STYLE>\n</HEAD>\n\n<BODY>\n");
  } else if (type == TYPE_SSA || type == TYPE_ASS) {
    CString header = L"[Script Info]\n; Note: This file was saved by QMV-KX.\n";
    header += type == TYPE_SSA ? L"ScriptType: v4.00\n" : L"ScriptType: v4.00+\n";
    header += collisions ? L"Collisions: Reverse\n" : L"Collisions: Normal\n";
    // A negative value means the setting is unspecified, and the line is left out.
    if (type == TYPE_ASS && scaledBorderAndShadow >= 0)
      header += scaledBorderAndShadow == 1 ? L"ScaledBorderAndShadow: yes\n" : L"ScaledBorderAndShadow: no\n";
    header += yCbCrMatrix.IsEmpty() ? CString(L"YCbCr Matrix: None\n") : L"YCbCr Matrix: " + yCbCrMatrix + L"\n";
    CString line;
    line.Format(L"PlayResX: %d\nPlayResY: %d\n", static_cast<int>(playRes.cx), static_cast<int>(playRes.cy));
    header += line;
    // Written only when both sides are known, since LoadStyleFile's caller gives a layout size
    // priority over the other sizes on reading.
    if (layoutRes.cx > 0 && layoutRes.cy > 0) {
      line.Format(L"LayoutResX: %d\nLayoutResY: %d\n", static_cast<int>(layoutRes.cx), static_cast<int>(layoutRes.cy));
      header += line;
    }
    header += L"Timer: 100.0000\n\n";
    header += type == TYPE_SSA ? kV4StylesHeader : kV4PlusStylesHeader;
    out.WriteString(header);
    POSITION pos = styles.GetStartPosition();
    while (pos) {
      const auto* pair = styles.GetNext(pos);
      out.WriteString(type == TYPE_SSA ? V4StyleLine(pair->m_key, *pair->m_value)
                                       : V4PlusStyleLine(pair->m_key, *pair->m_value));
    }
    // The column order here must match the Dialogue lines built below. Text comes last because it
    // may contain commas itself.
    if (!IsEmpty()) {
      out.WriteString(type == TYPE_SSA
                          ? L"\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                            L"Effect, Text\n"
                          : L"\n[Events]\nFormat: Layer, Start, End, Style, Actor, MarginL, MarginR, MarginV, "
                            L"Effect, Text\n");
    }
  }

  const bool unicodeFile = out.IsUnicode();
  const bool keepTags = type == TYPE_SSA || type == TYPE_ASS;
  int skipped = 0;
  for (size_t i = 0; i < GetCount(); ++i) {
    const STSEntry& e = GetAt(i);
    long long t1 = 0, t2 = 0;
    if (!EntryTimesMs(i, fps, delay, t1, t2)) {
      ++skipped;
      continue;
    }
    const int h1 = static_cast<int>(t1 / 3600000), m1 = static_cast<int>(t1 / 60000 % 60),
              s1 = static_cast<int>(t1 / 1000 % 60), ms1 = static_cast<int>(t1 % 1000);
    const int h2 = static_cast<int>(t2 / 3600000), m2 = static_cast<int>(t2 / 60000 % 60),
              s2 = static_cast<int>(t2 / 1000 % 60), ms2 = static_cast<int>(t2 % 1000);
    CString text =
        unicodeFile ? GetEntryText(static_cast<int>(i), keepTags) : GetEntryTextBytes(static_cast<int>(i), keepTags);
    CString line;
    switch (type) {
      case TYPE_SRT:
        // Subtracting the skipped entries keeps numbers consecutive: if entry 0 was dropped, entry
        // 1 is numbered 1.
        line = SrtBlock(static_cast<int>(i) - skipped + 1, t1, t2, text);
        break;
      case TYPE_SUB:
        // An entry takes a single line in this format, so line breaks inside the text become "|".
        text.Replace(L"\n", L"|");
        // Times go out as frame numbers, cut to whole frames: 2000 ms at 25 fps is 50.
        line.Format(L"{%d}{%d}%s\n", static_cast<int>(static_cast<double>(t1) * fps / 1000),
                    static_cast<int>(static_cast<double>(t2) * fps / 1000), text.GetString());
        break;
      case TYPE_SMI:
        text.Replace(L"\n", L"<br>");
        // A SAMI caption lasts until the next mark, so a second mark with a blank caption is what
        // ends this one at its proper time.
        line.Format(L"<SYNC Start=%d><P Class=UNKNOWNCC>\n%s\n<SYNC Start=%d><P Class=UNKNOWNCC>&nbsp;\n",
                    static_cast<int>(t1), text.GetString(), static_cast<int>(t2));
        break;
      case TYPE_PSB:
        text.Replace(L"\n", L"|");
        // This format has whole seconds only, so the milliseconds are dropped.
        line.Format(L"{%d:%02d:%02d}{%d:%02d:%02d}%s\n", h1, m1, s1, h2, m2, s2, text.GetString());
        break;
      default: {
        // SSA and ASS arrive here. A raw line break would end the Dialogue line, so it is written
        // as the \N code.
        text.Replace(L"\n", L"\\N");
        const int marginV = static_cast<int>((e.marginRect.top + e.marginRect.bottom) / 2);
        CString times;
        // Script times have hundredths of a second, so 789 ms is written as 78.
        times.Format(L"%d:%02d:%02d.%02d,%d:%02d:%02d.%02d", h1, m1, s1, ms1 / 10, h2, m2, s2, ms2 / 10);
        CString rest;
        rest.Format(L",%s,%s,%04d,%04d,%04d,%s,%s\n", e.style.GetString(), e.actor.GetString(),
                    static_cast<int>(e.marginRect.left), static_cast<int>(e.marginRect.right), marginV,
                    e.effect.GetString(), text.GetString());
        if (type == TYPE_SSA)
          line = L"Dialogue: Marked=0," + times + rest;
        else
          line.Format(L"Dialogue: %d,%s%s", e.layer, times.GetString(), rest.GetString());
        break;
      }
    }
    out.WriteString(line);
  }
  if (type == TYPE_SMI) out.WriteString(L"</BODY>\n</SAMI>\n");
  out.Close();

  const auto* defaultPair = styles.Lookup(CString(L"Default"));
  // The style file is for formats that cannot carry styles, and only when the Default style exists
  // and was not generated by the program itself.
  if (writeStyleFile && !defaultStyleGenerated && defaultPair && type != TYPE_SSA && type != TYPE_ASS) {
    CTextFile styleFile;
    // Uses the name that LoadStyleFile looks for, such as "film.srt.style". If this fails the
    // subtitle file is already on disk, but provider and path keep their old values.
    if (!styleFile.Save(fileName + L".style", fileEncoding)) return false;
    CString header;
    header.Format(L"ScriptType: v4.00+\nPlayResX: %d\nPlayResY: %d\n\n", static_cast<int>(storageRes.cx),
                  static_cast<int>(storageRes.cy));
    styleFile.WriteString(header + kV4PlusStylesHeader + V4PlusStyleLine(L"Default", *defaultPair->m_value));
    styleFile.Close();
  }
  provider = L"Local";
  path = fileName;
  return true;
}
