// SubStation Alpha 4.00, 4.00+ and 4.00++ scripts and ".style" files: a
// line-driven, tolerant reader that parses style and event lines by the field
// layout the script's headers choose.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "common/TextUtils.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaFields.h"

namespace {

// Each value stands for one order of style columns. The V4 kinds carry an alphalevel column, and
// the plus kinds keep alpha in the top byte of each colour instead. V4Short has no borderstyle
// column, and V4PlusPlus adds a bottom margin and relativeto. ScriptType, section titles and
// Format lines all set the layout, and the latest one read governs the style lines after it.
enum class StyleLayout { V4, V4Short, V4Underlined, V4Plus, V4PlusPlus };

bool IsV4Family(StyleLayout l) {
  return l == StyleLayout::V4 || l == StyleLayout::V4Short || l == StyleLayout::V4Underlined;
}

// Each separator ends one number, so a time such as 0:01:02.50, gives 0, 1, 2 and 50. The
// hundredths are multiplied by 10, and 500 is handed on as the last part.
bool ReadTime(SsaFieldReader& f, STSTime& out) {
  int h, m, s, cs;
  if (!f.Int(L':', h) || !f.Int(L':', m) || !f.Int(L'.', s) || !f.Int(L',', cs)) return false;
  return ClockTimeToSTSTime(h, m, s, static_cast<STSTime>(cs) * 10, out);
}

// Reads the fields strictly in sequence, since each call moves the reader on, and adds nothing to
// sts until the whole line has been read. A false result makes ReadSubStationAlpha give up the
// file, though events added before it stay in sts.
bool ParseEvent(const CString& value, CSimpleTextSubtitle& sts, bool unicode) {
  SsaFieldReader f(value);
  const int format = sts.eventFormat;
  int layer = 0, ignored;
  CString word;
  // This format opens with a word, an equals sign and a number where the others have a layer. Both
  // are read past and the layer stays 0.
  if (format == 3067) {
    if (!f.Text(L'=', word) || !f.Int(L',', ignored)) return false;
  } else if (!f.Int(L',', layer)) {
    return false;
  }
  STSTime start, end;
  CString style, actor, effect;
  if (!ReadTime(f, start) || !ReadTime(f, end) || !f.Text(L',', style)) return false;
  CRect margins(0, 0, 0, 0);
  // Format 1985 goes straight from the style to the text, so actor and effect stay empty and the
  // margins 0.
  if (format != 1985) {
    int l, r, v;
    if (!f.Text(L',', actor) || !f.Int(L',', l) || !f.Int(L',', r) || !f.Int(L',', v)) return false;
    // CRect takes left, top, right, bottom, so the one vertical margin serves as top and bottom.
    // Format 2047 then overrides the bottom with a field of its own.
    margins = CRect(l, v, r, v);
    if (format == 2047) {
      int b;
      if (!f.Int(L',', b)) return false;
      margins.bottom = b;
    }
    if (!f.Text(L',', effect)) return false;
  }
  // The text comes last and is taken as the remainder, because dialogue may itself contain commas.
  const CString text = f.Rest();
  // A line without an effect field reads its text as the effect.
  const int common = std::min(effect.GetLength(), text.GetLength());
  // Only the shorter length is compared: effect "Hello" against text "Hello, world" matches on 5
  // characters and the effect is cleared. If either is empty the length is 0, which also matches.
  if (effect.Left(common) == text.Left(common)) effect.Empty();
  // ParseStyle drops leading asterisks as well, so an event naming "*Default" still meets the
  // style stored as "Default".
  style.TrimLeft(L'*');
  if (style.CompareNoCase(L"Default") == 0) style = L"Default";
  sts.Add(text, unicode, start, end, style, actor, effect, margins, layer, -1);
  return true;
}

// The layout decides which optional columns are read, and a wrong one would shift every later
// field. The unique_ptr frees the half-filled style on an early return. The caller ignores the
// result, so a bad style line is skipped where a bad event line ends the reading.
bool ParseStyle(const CString& value, StyleLayout layout, CSimpleTextSubtitle& sts, bool unicode,
                const CString& filePath) {
  SsaFieldReader f(value);
  auto style = std::make_unique<STSStyle>();
  CString styleName;
  int c[4], bold, italic;
  if (!f.Text(L',', styleName) || !f.Text(L',', style->fontName) || !f.Real(style->fontSize)) return false;
  for (int& color : c) {
    if (!f.Int(L',', color)) return false;
  }
  if (!f.Int(L',', bold) || !f.Int(L',', italic)) return false;
  // Any nonzero value counts as bold, so 1 and -1 both give 700.
  style->fontWeight = bold ? 700 : 400;
  style->italic = italic;
  const bool plus = layout == StyleLayout::V4Plus || layout == StyleLayout::V4PlusPlus;
  if (plus || layout == StyleLayout::V4Underlined) {
    if (!f.Int(L',', style->underline)) return false;
  }
  if (plus) {
    if (!f.Int(L',', style->strikeOut) || !f.Real(style->fontScaleX) || !f.Real(style->fontScaleY) ||
        !f.Real(style->fontSpacing) || !f.Real(style->angleZ))
      return false;
  }
  // Stays 0 for V4Short, which has no such column, and so ends as borderStyle 0 below.
  int border = 0;
  if (layout != StyleLayout::V4Short && !f.Int(L',', border)) return false;
  double outline, shadow;
  int alignment, l, r, v, alphaLevel = 0, charset;
  if (!f.Real(outline) || !f.Real(shadow) || !f.Int(L',', alignment) || !f.Int(L',', l) || !f.Int(L',', r) ||
      !f.Int(L',', v))
    return false;
  style->marginRect = CRect(l, v, r, v);
  if (layout == StyleLayout::V4PlusPlus) {
    int b;
    if (!f.Int(L',', b)) return false;
    style->marginRect.bottom = b;
  }
  // In the V4 layouts this column sits between the margins and the charset, so it has to be read
  // here even though it is used only further down.
  if (IsV4Family(layout) && !f.Int(L',', alphaLevel)) return false;
  if (!f.Int(L',', charset)) return false;
  style->charSet = charset < 0 ? 1 : charset;
  if (layout == StyleLayout::V4PlusPlus && !f.Int(L',', style->relativeTo)) return false;

  style->outlineWidthX = style->outlineWidthY = std::max(outline, 0.0);
  style->shadowDepthX = style->shadowDepthY = std::max(shadow, 0.0);
  for (int i = 0; i < 4; ++i) style->colors[i] = static_cast<COLORREF>(c[i]);
  // V4 styles have one alpha level for the first three colours and a fixed 128 for the last. The
  // third colour read from the line is discarded in favour of the fourth.
  if (IsV4Family(layout)) {
    style->colors[2] = style->colors[3];
    const BYTE a = static_cast<BYTE>(std::clamp(alphaLevel, 0, 255));
    style->alpha[0] = style->alpha[1] = style->alpha[2] = a;
    style->alpha[3] = 128;
    // The low two bits give the horizontal position, 4 adds 6 and 8 adds 3, which turns the old
    // codes into keypad numbering: 2 stays 2, 10 (8+2) becomes 5 and 6 (4+2) becomes 8. If both
    // bits are set, 4 wins.
    style->alignment = (alignment & 3) + ((alignment & 4) ? 6 : (alignment & 8) ? 3 : 0);
  } else {
    for (int i = 0; i < 4; ++i) {
      // The top byte must be taken before the mask clears it: 0x80FFFFFF splits into alpha 0x80
      // and colour 0xFFFFFF. COLORREF is unsigned, so the shift brings in no sign bits.
      style->alpha[i] = static_cast<BYTE>(style->colors[i] >> 24);
      style->colors[i] &= 0x00FFFFFF;
    }
    style->fontScaleX = std::max(style->fontScaleX, 0.0);
    style->fontScaleY = std::max(style->fontScaleY, 0.0);
    style->alignment = alignment;
  }
  style->angleX = style->angleY = 0.0;
  style->borderStyle = border == 3 ? 1 : 0;
  style->isByteCodedStyle = !unicode;
  styleName.TrimLeft(L'*');
  // A ".srt.style" file may replace a Default style that is already there. The map holds raw
  // pointers, so the old style is deleted first, while the pair is still valid, and its key
  // removed after.
  if (styleName == L"Default" && filePath.GetLength() >= 10 && filePath.Right(10).CompareNoCase(L".srt.style") == 0) {
    if (auto* pair = sts.styles.Lookup(styleName)) {
      delete pair->m_value;
      sts.styles.RemoveKey(styleName);
    }
  }
  // Ownership leaves the unique_ptr here, the only exit on which the style is kept.
  sts.AddStyle(styleName, style.release());
  return true;
}

// Pairs a normalised Format line with the eventFormat number that ParseEvent branches on.
struct FormatCode {
  const wchar_t* fields;
  int code;
};

}  // namespace

// Takes over the caller's file just after a fontname line and reads until a blank line, a section
// title or the end. One call can load several fonts, as each further fontname line closes the font
// before it.
void LoadSsaFonts(CTextFile* file, const CString& firstName, CSimpleTextSubtitle& sts) {
  bool skip = firstName.Find(L"segoe") >= 0;
  CString data;
  auto flush = [&] {
    if (!skip && !data.IsEmpty()) sts.KeepEmbeddedFont(LoadEmbeddedFont(data));
  };
  CString line;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) break;
    static const wchar_t* const kSections[] = {L"[Script Info]", L"[V4+ Styles]", L"[V4 Styles]",
                                               L"[Events]",      L"[Fonts]",      L"[Graphics]"};
    if (std::any_of(std::begin(kSections), std::end(kSections), [&](const wchar_t* s) { return line.Find(s) == 0; }))
      break;
    if (line.Find(L"fontname:") == 0) {
      // Must come before the next two statements, because flush still needs the data and the skip
      // flag of the font just finished.
      flush();
      data.Empty();
      skip = line.Find(L"segoe") >= 0;
      continue;
    }
    // Lines are joined without a separator because the decoder works in groups of four characters,
    // and a group may run across a line break.
    data += line;
  }
  // The last font has no fontname line after it to trigger its flush.
  flush();
}

// Each character less 33 carries six bits, so four characters make three bytes. Character codes
// 34, 35, 36, 37 give the values 1, 2, 3, 4 and the bytes 4, 32, 196.
std::vector<BYTE> DecodeSsaAttachment(const CString& encoded) {
  std::vector<BYTE> out;
  const int n = encoded.GetLength();
  // A remainder of one character holds only six bits, less than a byte, so the whole attachment is
  // refused. This also means that value(i + 1) below stays inside the string. Remainders of two
  // and three give one and two bytes.
  if (n == 0 || n % 4 == 1) return out;
  out.reserve(static_cast<size_t>(n) * 3 / 4);
  auto value = [&](int i) { return static_cast<unsigned>((encoded[i] & 0xFF) - 33) & 0xFF; };
  for (int i = 0; i < n; i += 4) {
    const int left = std::min(4, n - i);
    const unsigned a = value(i), b = value(i + 1), c = left > 2 ? value(i + 2) : 0, d = left > 3 ? value(i + 3) : 0;
    out.push_back(static_cast<BYTE>((a << 2) | ((b >> 4) & 3)));
    if (left > 2) out.push_back(static_cast<BYTE>((b << 4) | ((c >> 2) & 15)));
    if (left > 3) out.push_back(static_cast<BYTE>((c << 6) | (d & 63)));
  }
  return out;
}

HANDLE LoadEmbeddedFont(const CString& encoded) {
  std::vector<BYTE> bytes = DecodeSsaAttachment(encoded);
  if (bytes.empty()) return nullptr;
  // Registered for this process only and removed with the document's text:
  // nothing is left on disk or in the system's font list.
  DWORD fonts = 0;
  // The system makes its own copy of the font data, so the vector may be destroyed on return.
  return AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &fonts);
}

// A single pass in which header lines set the state, layout and eventFormat, that later style and
// dialogue lines are parsed with. The result is true only if a known section title was met and no
// line forced an early exit.
bool ReadSubStationAlpha(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  StyleLayout layout = StyleLayout::V4Short;
  bool success = false;
  int unrecognised = 0;
  bool firstLine = true;
  const bool unicode = file->IsUnicode();
  sts.eventFormat = 3067;
  CString line;
  while (file->ReadString(line)) {
    // The flag stays set over blank and comment lines. A mark left in place would keep the first
    // section title from matching its key.
    if (firstLine) TrimLeadingByteOrderMarks(line);
    line.Trim();
    if (line.IsEmpty() || line[0] == L';') continue;
    if (firstLine) {
      firstLine = false;
      // A SubRip file starts with the number 1 and a WebVTT file with its own name, so both are
      // turned away at once.
      if (line == L"1" || line == L"WEBVTT") return false;
    }
    const int colon = line.Find(L':');
    // Without a colon the whole line is the key, which is how the section titles are matched in
    // the same chain as the named settings.
    CString key = colon >= 0 ? line.Left(colon) : line;
    key.MakeLower();
    const CString value = colon >= 0 ? line.Mid(colon + 1) : line;
    auto firstField = [&]() {
      CString field;
      SsaFieldReader(value).Text(L',', field);
      return field;
    };
    if (key == L"dialogue") {
      if (!ParseEvent(value, sts, unicode)) return false;
    } else if (key == L"style") {
      ParseStyle(value, layout, sts, unicode, file->GetFilePath());
    } else if (key == L"[script info]" || key == L"[events]") {
      success = true;
    } else if (key == L"playresx" || key == L"playresy" || key == L"layoutresx" || key == L"layoutresy" ||
               key == L"wrapstyle") {
      int v;
      if (!SsaFieldReader(value).Int(L',', v)) return false;
      // The other side of a 4:3 frame, computed wide and held to what an
      // int holds, as a huge resolution is.
      auto scaled = [](int side, int by, int per) {
        return static_cast<int>(std::clamp<int64_t>(int64_t{side} * by / per, INT_MIN, INT_MAX));
      };
      if (key == L"playresx") {
        sts.playRes.cx = v;
        // A missing height is worked out from the width, 640 giving 480, except that 1280 gives
        // 1024 rather than 960. A PlayResY line further on simply overwrites the guess.
        if (sts.playRes.cy < 1) sts.playRes.cy = v == 1280 ? 1024 : scaled(v, 3, 4);
      } else if (key == L"playresy") {
        sts.playRes.cy = v;
        if (sts.playRes.cx < 1) sts.playRes.cx = v == 1024 ? 1280 : scaled(v, 4, 3);
      } else if (key == L"layoutresx") {
        sts.layoutRes.cx = v;
      } else if (key == L"layoutresy") {
        sts.layoutRes.cy = v;
      } else {
        sts.wrapStyle = v;
      }
    } else if (key == L"scripttype") {
      CString lower = line;
      lower.MakeLower();
      // The three endings exclude each other: a line ending in "4.00+" does not end in "4.00", nor
      // one in "4.00++" in "4.00+".
      if (lower.Right(4) == L"4.00") {
        layout = StyleLayout::V4;
        sts.eventFormat = 3067;
      } else if (lower.Right(5) == L"4.00+") {
        layout = StyleLayout::V4Plus;
        sts.eventFormat = 2043;
      } else if (lower.Right(6) == L"4.00++") {
        layout = StyleLayout::V4PlusPlus;
        sts.eventFormat = 2047;
      }
    } else if (key == L"[v4 styles]" || key == L"[v4+ styles]" || key == L"[v4++ styles]") {
      // A title changes the style columns only. The event format is left to ScriptType and Format
      // lines.
      layout = key == L"[v4 styles]"    ? StyleLayout::V4
               : key == L"[v4+ styles]" ? StyleLayout::V4Plus
                                        : StyleLayout::V4PlusPlus;
      success = true;
    } else if (key == L"collisions" || key == L"scaledborderandshadow" || key == L"language" || key == L"fontname" ||
               key == L"ycbcr matrix") {
      CString field = firstField();
      if (field.IsEmpty()) continue;
      if (key == L"collisions") {
        field.MakeLower();
        sts.collisions = field.Find(L"reverse") >= 0 ? 1 : 0;
      } else if (key == L"scaledborderandshadow") {
        field.MakeLower();
        sts.scaledBorderAndShadow = sts.scriptScaledBorderAndShadow = field.Find(L"yes") >= 0 ? 1 : 0;
      } else if (key == L"language") {
        sts.languageCode = WideToByteString(field);
      } else if (key == L"fontname") {
        LoadSsaFonts(file, field, sts);
      } else {
        field.MakeUpper();
        sts.yCbCrMatrix = field;
      }
    } else if (key == L"format") {
      CString list = value;
      list.Trim();
      list.MakeLower();
      list.Remove(L' ');
      // Lower case without spaces makes the exact comparisons below possible. A list starting with
      // "name" describes styles and any other is tried as events. A list that matches nothing
      // leaves the current layout in force.
      if (list.Find(L"name") == 0) {
        static const std::pair<const wchar_t*, StyleLayout> kLayouts[] = {
            {L"name,fontname,fontsize,primarycolour,secondarycolour,tertiarycolour,backcolour,bold,italic,"
             L"borderstyle,outline,shadow,alignment,marginl,marginr,marginv,alphalevel,encoding",
             StyleLayout::V4},
            {L"name,fontname,fontsize,primarycolour,secondarycolour,tertiarycolour,backcolour,bold,italic,"
             L"outline,shadow,alignment,marginl,marginr,marginv,alphalevel,encoding",
             StyleLayout::V4Short},
            {L"name,fontname,fontsize,primarycolour,secondarycolour,outlinecolour,backcolour,bold,italic,"
             L"underline,borderstyle,outline,shadow,alignment,marginl,marginr,marginv,alphalevel,encoding",
             StyleLayout::V4Underlined},
            {L"name,fontname,fontsize,primarycolour,secondarycolour,outlinecolour,backcolour,bold,italic,"
             L"underline,strikeout,scalex,scaley,spacing,angle,borderstyle,outline,shadow,alignment,marginl,"
             L"marginr,marginv,encoding",
             StyleLayout::V4Plus},
            {L"name,fontname,fontsize,primarycolour,secondarycolour,outlinecolour,backcolour,bold,italic,"
             L"underline,strikeout,scalex,scaley,spacing,angle,borderstyle,outline,shadow,alignment,marginl,"
             L"marginr,marginv,marginb,encoding,relativeto",
             StyleLayout::V4PlusPlus},
        };
        for (const auto& [fields, l] : kLayouts) {
          if (list == fields) layout = l;
        }
      } else {
        static const FormatCode kEvents[] = {
            {L"layer,start,end,style,name,marginl,marginr,marginv,effect,text", 2043},
            {L"layer,start,end,style,actor,marginl,marginr,marginv,effect,text", 2043},
            {L"layer,start,end,style,name,marginl,marginr,marginv,marginb,effect,text", 2047},
            {L"marked,start,end,style,name,marginl,marginr,marginv,effect,text", 3067},
            {L"layer,start,end,style,text", 1985},
        };
        for (const FormatCode& e : kEvents) {
          if (list == e.fields) sts.eventFormat = e.code;
        }
      }
    } else if (!success && ++unrecognised >= 10) {
      return false;
    }
  }
  return success;
}
