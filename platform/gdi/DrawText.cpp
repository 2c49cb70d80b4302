// DrawTextW/DrawTextExW: prefixes, tabs, line breaks and word wrapping, the three
// ellipsis styles, alignment, clipping and DT_CALCRECT.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/gdi/Scan.h"
#include "platform/gdi/Text.h"
#include "platform/gdi/userdraw.h"

using namespace qmv::platform::gdi;

namespace {

// Holds a paragraph before wrapping and an output line after it, so `underline` has to be rebased
// whenever `text` is cut. `ellipsized` gates the write back for DT_MODIFYSTRING.
struct Line {
  std::wstring text;
  int underline = -1;  // index of the prefixed character in `text`
  bool ellipsized = false;
};

// Keeps a reference to the face, so it must not outlive the shared pointer it was made from.
struct Measure {
  SizedFace& face;
  int charExtra;
  int tabWidth;  // 0: tabs are not expanded

  int Advance(wchar_t c, int x) const {
    // Distance to the next tab stop, so it depends on where the tab starts: with stops every 64
    // pixels a tab at x = 70 takes 58, and one exactly on a stop takes a full 64.
    if (c == L'\t' && tabWidth > 0) return tabWidth - (x % tabWidth);
    if (c < 0x20) return 0;
    return face.Glyph(static_cast<char32_t>(c)).advance + charExtra;
  }
  // Advances of a whole line: shaped as text output shapes it, tabs and
  // control characters as Advance gives them.
  std::vector<INT> Advances(const std::wstring& s, bool rtl) const {
    std::vector<int> shaped = CharAdvances(face, s.data(), s.size(), charExtra, rtl);
    std::vector<INT> out(s.size());
    int x = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // The running `x` has to include the shaped advances before a tab, or the tab would stop at
      // the wrong place.
      out[i] = s[i] < 0x20 ? Advance(s[i], x) : shaped[i];
      x += out[i];
    }
    return out;
  }
  int Width(const std::wstring& s) const {
    int x = 0;
    for (INT a : Advances(s, false)) x += a;
    return x;
  }
};

// Removes the prefix marks: "&&" is a literal ampersand, "&x" underlines x.
std::wstring StripPrefixes(const std::wstring& in, int& underline) {
  std::wstring out;
  underline = -1;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == L'&' && i + 1 < in.size()) {
      ++i;
      // The index is taken from `out`, not `in`: "a&&b&c" becomes "a&bc" with underline 3. A later
      // mark replaces an earlier one, and a lone ampersand at the end is kept as text.
      if (in[i] != L'&') underline = static_cast<int>(out.size());
    }
    out += in[i];
  }
  return out;
}

// With characters 10 wide, dots 30 wide and a width of 75, four characters stay (40 + 30) and a
// fifth would need 80. If not even the dots fit, the result is the dots alone. `used` tells the
// caller which indexes still point at the same characters.
std::wstring Fit(const Measure& m, const std::wstring& text, int width, std::size_t& used) {
  // The longest prefix whose width with "..." fits.
  const std::wstring dots = L"...";
  int dotsWidth = m.Width(dots);
  std::size_t n = 0;
  int x = 0;
  while (n < text.size()) {
    int advance = m.Advance(text[n], x);
    if (x + advance + dotsWidth > width) break;
    x += advance;
    ++n;
  }
  used = n;
  return text.substr(0, n) + dots;
}

// A line that fits is left untouched. Otherwise the path style is tried first, and text without a
// usable separator falls through to the word or end style.
void Ellipsize(const Measure& m, Line& line, int width, UINT format) {
  if (m.Width(line.text) <= width) return;
  std::size_t used = 0;
  // `t` refers to `line.text` itself, so the pieces must be copied out before `line.text` is
  // assigned.
  const std::wstring& t = line.text;
  if (format & DT_PATH_ELLIPSIS) {
    std::size_t slash = t.find_last_of(L"\\/");
    // A separator at index 0 leaves no directory part to shorten.
    if (slash != std::wstring::npos && slash > 0) {
      // The tail keeps its separator and is not shortened: "C:\dir\file.txt" can become
      // "C:\...\file.txt". If the tail alone is wider than the line, the head shrinks to just the
      // dots.
      std::wstring tail = t.substr(slash);
      int tailWidth = m.Width(tail);
      std::wstring head = Fit(m, t.substr(0, slash), std::max(0, width - tailWidth), used);
      line.text = head + tail;
      // Characters past the kept head have moved, so an underline index there would mark the wrong
      // one.
      if (line.underline >= static_cast<int>(used)) line.underline = -1;
      line.ellipsized = true;
      return;
    }
  }
  std::wstring fitted = Fit(m, t, width, used);
  if (format & DT_WORD_ELLIPSIS) {
    // Cut back to the end of the last whole word.
    std::size_t cut = used;
    while (cut > 0 && cut < t.size() && t[cut] != L' ' && t[cut - 1] != L' ') --cut;
    while (cut > 0 && t[cut - 1] == L' ') --cut;
    // For "one two three" with nine characters fitting, the cut goes back from "one two t" to "one
    // two". If no whole word fits, `cut` reaches 0 and the cut between characters stays.
    if (cut > 0) fitted = t.substr(0, cut) + L"...";
    used = cut;
  }
  line.text = fitted;
  if (line.underline >= static_cast<int>(used)) line.underline = -1;
  line.ellipsized = true;
}

// Breaks one paragraph into lines no wider than `width` at spaces; a word wider
// than the line is broken between characters only for DT_EDITCONTROL.
void Wrap(const Measure& m, const Line& paragraph, int width, bool breakWords, std::vector<Line>& out) {
  const std::wstring& t = paragraph.text;
  std::size_t start = 0;
  if (t.empty()) {
    // An empty paragraph still gives one line, so blank lines keep their height.
    out.push_back(paragraph);
    return;
  }
  while (start < t.size()) {
    std::size_t end = start, lastBreak = std::wstring::npos;
    int x = 0;
    while (end < t.size()) {
      int advance = m.Advance(t[end], x);
      if (t[end] == L' ') lastBreak = end;
      // A space may hang past the edge because it is trimmed later. Requiring `end > start` puts
      // at least one character on a line, so the loop advances even when the width is zero or
      // negative.
      if (x + advance > width && t[end] != L' ' && end > start) break;
      x += advance;
      ++end;
    }
    std::size_t lineEnd = end, next = end;
    if (end < t.size()) {
      if (lastBreak != std::wstring::npos && lastBreak > start) {
        // With characters 10 wide and a width of 60, "aa bb cc" overflows at index 6 with the last
        // space at 5, giving "aa bb"; the spaces are then skipped and the next line starts at 6.
        lineEnd = lastBreak;
        next = lastBreak;
      } else if (!breakWords) {
        // Keep the whole word on its own line.
        while (lineEnd < t.size() && t[lineEnd] != L' ') ++lineEnd;
        next = lineEnd;
      }
    }
    Line line;
    line.text = t.substr(start, lineEnd - start);
    while (!line.text.empty() && line.text.back() == L' ') line.text.pop_back();
    // Only the line that contains the prefixed character gets the underline, with the index
    // counted from that line's start.
    if (paragraph.underline >= static_cast<int>(start) && paragraph.underline < static_cast<int>(lineEnd)) {
      line.underline = paragraph.underline - static_cast<int>(start);
    }
    out.push_back(std::move(line));
    while (next < t.size() && t[next] == L' ') ++next;
    start = next;
  }
}

}  // namespace

// Splits the text into paragraphs, strips prefixes, wraps, adds ellipses, then either measures or
// draws; each step works on the text the one before produced. Returns a height in logical units,
// or 0 when the DC, rectangle, text or font is unusable.
int DrawTextExW(HDC hdc, LPWSTR text, int count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  auto dc = LookupDc(hdc);
  if (!dc || !rect || (!text && count != 0)) return 0;
  auto font = DcFont(*dc);
  auto face = font ? font->Face() : nullptr;
  if (!face) return 0;
  std::size_t length = count < 0 ? std::wcslen(text) : static_cast<std::size_t>(count);
  const FaceMetrics& metrics = face->Metrics();
  int lineHeight = metrics.ascent + metrics.descent + ((format & DT_EXTERNALLEADING) ? metrics.externalLeading : 0);
  // A positive length in `params` wins, then bits 8 to 15 of `format`, then eight characters.
  int tabLength = (params && params->iTabLength > 0) ? params->iTabLength
                  : (format & DT_TABSTOP)            ? static_cast<int>((format >> 8) & 0xFF)
                                                     : 8;
  // Left in place, a tab length of 4 would be read as DT_CALCRECT, which shares its bit.
  if (format & DT_TABSTOP) format &= 0xFFFF00FFu | DT_TABSTOP;  // the high byte held the tab length
  Measure m{*face, dc->state.charExtra, (format & DT_EXPANDTABS) ? tabLength * std::max(1, metrics.aveCharWidth) : 0};
  RECT area = *rect;
  if (params) {
    area.left += params->iLeftMargin;
    area.right -= params->iRightMargin;
  }
  int width = area.right - area.left;

  std::wstring source(text ? text : L"", length);
  std::vector<Line> paragraphs;
  if (format & DT_SINGLELINE) {
    Line line;
    for (wchar_t c : source) {
      if (c != L'\r' && c != L'\n') line.text += c;
    }
    paragraphs.push_back(std::move(line));
  } else {
    std::size_t start = 0;
    // `i` runs one past the end so that the last piece, which has no break after it, is added too.
    for (std::size_t i = 0; i <= source.size(); ++i) {
      if (i == source.size() || source[i] == L'\r' || source[i] == L'\n') {
        paragraphs.push_back(Line{source.substr(start, i - start)});
        // Skipping the line feed makes a CR LF pair one break; otherwise it would add an empty
        // line.
        if (i + 1 < source.size() && source[i] == L'\r' && source[i + 1] == L'\n') ++i;
        start = i + 1;
      }
    }
    // A break at the very end does not open another line: "a\n" is one line. An empty source still
    // gives one empty paragraph.
    if (!source.empty() && (source.back() == L'\n' || source.back() == L'\r')) paragraphs.pop_back();
  }
  if (!(format & DT_NOPREFIX)) {
    // Done before wrapping so that the marks take no width and `underline` indexes the visible
    // text.
    for (auto& p : paragraphs) p.text = StripPrefixes(p.text, p.underline);
  }
  std::vector<Line> lines;
  for (const auto& p : paragraphs) {
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      Wrap(m, p, width, (format & DT_EDITCONTROL) != 0, lines);
    } else {
      lines.push_back(p);
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    for (auto& line : lines) Ellipsize(m, line, width, format);
    // The text written back has its prefix marks removed and a terminator added, and can be longer
    // than the source, so the caller's buffer needs room for it.
    if ((format & DT_MODIFYSTRING) && text && lines.size() == 1 && lines[0].ellipsized) {
      std::wmemcpy(text, lines[0].text.c_str(), lines[0].text.size() + 1);
    }
  }
  if (params) params->uiLengthDrawn = static_cast<UINT>(length);

  int total = lineHeight * static_cast<int>(lines.size());
  int y = area.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      // A 20 high line in a 100 high area starts 40 down; a line taller than the area starts above
      // its top.
      y = area.top + (area.bottom - area.top - lineHeight) / 2;
    } else if (format & DT_BOTTOM) {
      y = area.bottom - lineHeight;
    }
  }
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, m.Width(line.text));
    // The margins were taken off `area`, so they are added back here; the top left corner stays
    // where the caller put it.
    rect->right = rect->left + widest + (params ? params->iLeftMargin + params->iRightMargin : 0);
    rect->bottom = rect->top + total;
    return total;
  }

  PixelView view = dc->Target();
  if (view.Valid()) {
    Region clip = dc->EffectiveClip();
    // Clips to the caller's whole rectangle, margins included, not to the narrower `area`.
    if (!(format & DT_NOCLIP)) clip = Region::Combine(clip, Region(dc->ToTargetRect(*rect)), RGN_AND);
    bool rtl = (format & DT_RTLREADING) != 0;
    const TextAngles angles = FontAngles(*dc, font->log);
    int lineY = y;
    for (const auto& line : lines) {
      int lineWidth = m.Width(line.text);
      int x = area.left;
      if (format & DT_CENTER) {
        x = area.left + (width - lineWidth) / 2;
      } else if (format & DT_RIGHT) {
        x = area.right - lineWidth;
      }
      // Tabs and control characters take their advances but draw nothing.
      std::wstring shown = line.text;
      // Taken before control characters become spaces, since a tab's advance is found from the tab
      // itself.
      std::vector<INT> dx = m.Advances(shown, rtl);
      for (wchar_t& c : shown) {
        if (c < 0x20) c = L' ';
      }
      TextRun run = LayoutText(*face, shown.data(), shown.size(), 0, dx.data(), false, rtl);
      POINT ref = dc->ToTarget(x, lineY);
      // On a mirrored DC the reference point is the run's right end: at x = 100 a run 30 wide
      // covers 71 to 100.
      int left = (dc->state.layout & LAYOUT_RTL) ? ref.x - run.width + 1 : ref.x;
      int baseline = ref.y + metrics.ascent;
      // A turned font turns each line about its top left, as text drawn
      // there with the font would, the prefix's underline with it.
      if (!angles.Level()) {
        const COLORREF back = dc->state.bkColor;
        if (!(format & DT_PREFIXONLY))
          DrawRunAtAngles(view, clip, run, *face, font->log, left, baseline, ref, angles,
                          dc->state.bkMode == OPAQUE ? &back : nullptr, dc->state.textColor);
        // Adding advances from the left finds the character only in left to right text, so right
        // to left lines get no underline.
        if (line.underline >= 0 && !(format & DT_HIDEPREFIX) && !rtl) {
          int ux = left;
          for (int i = 0; i < line.underline; ++i) ux += dx[static_cast<std::size_t>(i)];
          const int uy = baseline + metrics.underlinePosition;
          const RECT level{ux, uy, ux + dx[static_cast<std::size_t>(line.underline)], uy + metrics.underlineThickness};
          // Counterclockwise on the screen about the line's top left.
          const double c = std::cos(angles.radians), sn = std::sin(angles.radians);
          PointList corners;
          for (auto [cx, cy] : {std::pair{level.left, level.top},
                                {level.right, level.top},
                                {level.right, level.bottom},
                                {level.left, level.bottom}}) {
            const double ddx = cx - ref.x, ddy = cy - ref.y;
            // At 90 degrees a corner 10 to the right of the reference point lands 10 above it,
            // since y grows downwards.
            corners.push_back(PointF{ref.x + ddx * c + ddy * sn, ref.y - ddx * sn + ddy * c});
          }
          Paint ink;
          ink.color = ColorToPixel(dc->state.textColor);
          FillRegion(view, clip, ScanPolygons({corners}, WINDING, RECT{0, 0, view.width, view.height}), ink, 0xF0);
        }
        lineY += lineHeight;
        continue;
      }
      if (dc->state.bkMode == OPAQUE && !(format & DT_PREFIXONLY)) {
        Paint back;
        back.color = ColorToPixel(dc->state.bkColor);
        FillRectangle(view, clip, RECT{left, ref.y, left + run.width, ref.y + lineHeight}, back, 0xF0);
      }
      if (!(format & DT_PREFIXONLY)) DrawRun(view, clip, run, *face, font->log, left, baseline, dc->state.textColor);
      if (line.underline >= 0 && !(format & DT_HIDEPREFIX) && !rtl) {
        int ux = left;
        for (int i = 0; i < line.underline; ++i) ux += dx[static_cast<std::size_t>(i)];
        Paint ink;
        ink.color = ColorToPixel(dc->state.textColor);
        int uy = baseline + metrics.underlinePosition;
        FillRectangle(view, clip,
                      RECT{ux, uy, ux + dx[static_cast<std::size_t>(line.underline)], uy + metrics.underlineThickness},
                      ink, 0xF0);
      }
      lineY += lineHeight;
    }
  }
  // For these two alignments the result reaches from the rectangle's top to the line's bottom: 40
  // + 20 = 60 in the centred case above.
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top + lineHeight;
  return total;
}

// The constness cast away matters only with DT_MODIFYSTRING, the one case in which the text is
// written to; such a caller must pass a writable buffer.
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  return DrawTextExW(hdc, const_cast<LPWSTR>(text), count, rect, format, nullptr);
}
