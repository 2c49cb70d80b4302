// Fonts and text output: CreateFont*, text metrics and extents, TextOutW and
// ExtTextOutW.
#include "platform/gdi/Text.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/Path.h"

namespace qmv::platform::gdi {

int FontObject::Describe(int size, void* buffer) const {
  if (!buffer) return sizeof(LOGFONTW);
  if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  std::memcpy(buffer, &log, sizeof log);
  return sizeof(LOGFONTW);
}

std::shared_ptr<SizedFace> FontObject::Face() {
  std::lock_guard guard(m_lock);
  if (m_face) return m_face;
  bool italic = log.lfItalic != 0;
  int weight = log.lfWeight == FW_DONTCARE ? FW_NORMAL : log.lfWeight;
  bool fixedPitch = (log.lfPitchAndFamily & 0x03) == FIXED_PITCH || (log.lfPitchAndFamily & 0xF0) == FF_MODERN;
  FaceSource source = MatchFace(log.lfFaceName, weight, italic, fixedPitch);
  bool antialiased = log.lfQuality != NONANTIALIASED_QUALITY;
  bool embolden = weight >= FW_SEMIBOLD && !source.bold;
  bool oblique = italic && !source.italic;
  // A positive height is the cell (ascent + descent), a negative one the em.
  int ppem = 0;
  LONG height = log.lfHeight == 0 ? 16 : log.lfHeight;
  if (height < 0) {
    ppem = -height;
  } else {
    auto probe = OpenSizedFace(source, 2048, 2048, false, false, true);
    if (!probe) return nullptr;
    const auto& m = probe->Metrics();
    double cellPerEm = static_cast<double>(m.ascent + m.descent) / 2048.0;
    ppem = std::max(1, static_cast<int>(std::lround(height / cellPerEm)));
  }
  int xppem = ppem;
  if (log.lfWidth > 0) {
    auto probe = OpenSizedFace(source, ppem, ppem, false, false, true);
    if (probe && probe->Metrics().aveCharWidth > 0) {
      xppem = std::max(
          1, static_cast<int>(std::lround(static_cast<double>(ppem) * log.lfWidth / probe->Metrics().aveCharWidth)));
    }
  }
  m_face = OpenSizedFace(source, ppem, xppem, embolden, oblique, antialiased);
  return m_face;
}

std::shared_ptr<FontObject> MakeFont(const LOGFONTW& log) {
  auto font = std::make_shared<FontObject>();
  font->log = log;
  font->log.lfFaceName[LF_FACESIZE - 1] = 0;
  return font;
}

std::shared_ptr<FontObject> DcFont(DcObject& dc) {
  auto font = std::dynamic_pointer_cast<FontObject>(dc.state.fontObject);
  if (!font) font = LookupAs<FontObject>(StockObject(SYSTEM_FONT));
  return font;
}

std::shared_ptr<SizedFace> DcFace(DcObject& dc) {
  auto font = DcFont(dc);
  return font ? font->Face() : nullptr;
}

HGDIOBJ MakeStockFont(int index) {
  LOGFONTW log{};
  const wchar_t* face = L"System";
  switch (index) {
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      log.lfHeight = 16;
      log.lfWeight = FW_BOLD;
      break;
    case DEFAULT_GUI_FONT:
      log.lfHeight = -11;
      log.lfWeight = FW_NORMAL;
      face = L"MS Shell Dlg";
      break;
    case ANSI_VAR_FONT:
      log.lfHeight = 12;
      log.lfWeight = FW_NORMAL;
      face = L"MS Sans Serif";
      break;
    default:  // the fixed fonts
      log.lfHeight = index == SYSTEM_FIXED_FONT ? 16 : 12;
      log.lfWeight = FW_NORMAL;
      log.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
      face = L"Courier New";
      break;
  }
  std::wcsncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  auto font = MakeFont(log);
  font->stock = true;
  return InsertObject(font);
}

namespace {

bool IsRtlChar(char32_t c) {
  FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
  return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL;
}

// Characters whose glyphs depend on their neighbours: combining marks, the
// right-to-left and Indic, Thai and other South-East Asian scripts, joiners
// and presentation forms. Text without any is laid out glyph by glyph.
bool NeedsShaping(char32_t c) {
  if (c < 0x0300) return false;
  return (c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0590 && c <= 0x0FFF) ||
         (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200C && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE20 && c <= 0xFE2F) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

bool IsMark(char32_t c) {
  FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
  return type == FRIBIDI_TYPE_NSM;
}

// The embedding level of each character (all at the base level when the
// text has no right-to-left character and the base is left to right).
std::vector<FriBidiLevel> BidiLevels(const std::vector<char32_t>& chars, bool rtlBase, bool anyRtl) {
  std::size_t count = chars.size();
  std::vector<FriBidiLevel> levels(count, rtlBase ? 1 : 0);
  if (!anyRtl || count == 0) return levels;
  std::vector<FriBidiChar> logical(chars.begin(), chars.end());
  std::vector<FriBidiCharType> types(count);
  std::vector<FriBidiBracketType> brackets(count);
  fribidi_get_bidi_types(logical.data(), static_cast<FriBidiStrIndex>(count), types.data());
  fribidi_get_bracket_types(logical.data(), static_cast<FriBidiStrIndex>(count), types.data(), brackets.data());
  FriBidiParType direction = rtlBase ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(count),
                                           &direction, levels.data())) {
    std::fill(levels.begin(), levels.end(), rtlBase ? 1 : 0);
    return levels;
  }
  // The line's own rules: trailing white space takes the paragraph's level.
  FriBidiLevel reordered =
      fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), static_cast<FriBidiStrIndex>(count), 0, direction,
                           levels.data(), nullptr, nullptr);
  (void)reordered;  // the levels stand as computed when it fails
  return levels;
}

// Shaped layout: the text split into runs of one embedding level and one
// face, each shaped on its own (with its neighbours as context), the runs in
// visual order. Advances per character (`dx`, the character extra) apply to
// whole clusters: a cluster's glyphs take the advance of its characters.
TextRun LayoutShaped(SizedFace& face, const WCHAR* text, std::size_t count, int charExtra, const INT* dx, bool rtlBase,
                     bool anyRtl) {
  std::vector<char32_t> chars(text, text + count);
  std::vector<FriBidiLevel> levels = BidiLevels(chars, rtlBase, anyRtl);
  std::vector<SizedFace*> faces(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A mark stays with its base's face, so the two are shaped together.
    faces[i] = (i > 0 && IsMark(chars[i]) && faces[i - 1]->HasChar(chars[i])) ? faces[i - 1] : face.FaceFor(chars[i]);
  }
  struct Piece {
    std::size_t start, length;
    FriBidiLevel level;
    SizedFace* face;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i + 1;
    while (j < count && levels[j] == levels[i] && faces[j] == faces[i]) ++j;
    pieces.push_back({i, j - i, levels[i], faces[i]});
    i = j;
  }
  // Visual order of the pieces: from the highest level down to the lowest
  // odd one, every sequence at or above that level is reversed.
  int highest = 0, lowestOdd = 1000;
  for (const Piece& p : pieces) {
    highest = std::max<int>(highest, p.level);
    if (p.level & 1) lowestOdd = std::min<int>(lowestOdd, p.level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (std::size_t i = 0; i < pieces.size();) {
      if (pieces[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < pieces.size() && pieces[j].level >= level) ++j;
      std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }

  TextRun run;
  run.glyphs.reserve(count);
  for (const Piece& p : pieces) {
    std::vector<ShapedGlyph> shaped = p.face->Shape(chars.data(), count, p.start, p.length, (p.level & 1) != 0);
    // The first character of each cluster in this piece, ascending: a
    // cluster's characters run up to the next one.
    std::vector<std::size_t> starts;
    for (const ShapedGlyph& g : shaped) starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (std::size_t i = 0; i < shaped.size();) {
      std::size_t j = i;
      int shapedWidth = 0;
      while (j < shaped.size() && shaped[j].cluster == shaped[i].cluster) shapedWidth += shaped[j++].advance;
      auto next = std::upper_bound(starts.begin(), starts.end(), shaped[i].cluster);
      std::size_t end = next == starts.end() ? p.start + p.length : *next;
      int wanted = shapedWidth;
      if (dx) {
        wanted = 0;
        for (std::size_t k = shaped[i].cluster; k < end; ++k) wanted += dx[k];
      } else {
        wanted += charExtra * static_cast<int>(end - shaped[i].cluster);
      }
      for (std::size_t k = i; k < j; ++k) {
        int advance = shaped[k].advance + (k + 1 == j ? wanted - shapedWidth : 0);
        run.glyphs.push_back(shaped[k].glyph);
        run.advances.push_back(advance);
        run.offsets.push_back(POINT{shaped[k].xOffset, shaped[k].yOffset});
        run.chars.push_back(chars[shaped[k].cluster]);
        run.clusters.push_back(shaped[k].cluster);
        run.width += advance;
      }
      i = j;
    }
  }
  return run;
}

}  // namespace

TextRun LayoutText(SizedFace& face, const WCHAR* text, std::size_t count, int charExtra, const INT* dx,
                   bool glyphIndices, bool rtlBase) {
  TextRun run;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::vector<char32_t> chars(text, text + count);
  bool anyRtl = rtlBase;
  bool complex = false;
  if (!glyphIndices) {
    for (char32_t c : chars) {
      anyRtl = anyRtl || IsRtlChar(c);
      complex = complex || NeedsShaping(c);
    }
  }
  if (complex) return LayoutShaped(face, text, count, charExtra, dx, rtlBase, anyRtl);
  if (anyRtl && count > 0) {
    // Visual order for a line with right-to-left text, with mirrored brackets.
    std::vector<FriBidiChar> logical(chars.begin(), chars.end());
    std::vector<FriBidiCharType> types(count);
    std::vector<FriBidiBracketType> brackets(count);
    std::vector<FriBidiLevel> levels(count);
    std::vector<FriBidiStrIndex> map(count);
    fribidi_get_bidi_types(logical.data(), static_cast<FriBidiStrIndex>(count), types.data());
    fribidi_get_bracket_types(logical.data(), static_cast<FriBidiStrIndex>(count), types.data(), brackets.data());
    FriBidiParType direction = rtlBase ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(count),
                                            &direction, levels.data())) {
      for (std::size_t i = 0; i < count; ++i) map[i] = static_cast<FriBidiStrIndex>(i);
      std::vector<FriBidiLevel> lineLevels = levels;
      if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), static_cast<FriBidiStrIndex>(count), 0, direction,
                               lineLevels.data(), logical.data(), map.data())) {
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::size_t>(map[i]);
      }
      for (std::size_t i = 0; i < count; ++i) {
        FriBidiChar mirrored;
        if ((levels[i] & 1) && fribidi_get_mirror_char(chars[i], &mirrored)) chars[i] = mirrored;
      }
    }
  }
  run.glyphs.reserve(count);
  run.advances.reserve(count);
  run.chars.reserve(count);
  for (std::size_t v = 0; v < count; ++v) {
    std::size_t i = order[v];
    const GlyphImage& g = glyphIndices ? face.GlyphByIndex(static_cast<unsigned>(text[i])) : face.Glyph(chars[i]);
    int advance = dx ? dx[i] : g.advance + charExtra;
    run.glyphs.push_back(&g);
    run.advances.push_back(advance);
    run.chars.push_back(glyphIndices ? 0 : chars[i]);
    run.width += advance;
  }
  return run;
}

std::vector<int> CharAdvances(SizedFace& face, const WCHAR* text, std::size_t count, int charExtra, bool rtlBase) {
  std::vector<int> advances(count, 0);
  bool complex = false;
  for (std::size_t i = 0; i < count && !complex; ++i) complex = NeedsShaping(static_cast<char32_t>(text[i]));
  if (!complex) {
    for (std::size_t i = 0; i < count; ++i)
      advances[i] = face.Glyph(static_cast<char32_t>(text[i])).advance + charExtra;
    return advances;
  }
  TextRun run = LayoutText(face, text, count, charExtra, nullptr, false, rtlBase);
  for (std::size_t g = 0; g < run.glyphs.size() && g < run.clusters.size(); ++g) {
    if (run.clusters[g] < count) advances[run.clusters[g]] += run.advances[g];
  }
  return advances;
}

namespace {

// color * alpha + d * (255 - alpha), each channel rounded to (v + 127) / 255,
// two channels at a time in 16-bit lanes (no lane can overflow: v + 127 +
// (v + 127) / 256 + 1 stays under 65536); the alpha byte is cleared.
inline std::uint32_t BlendPixel(std::uint32_t d, std::uint32_t color, std::uint32_t alpha) {
  constexpr std::uint32_t kLanes = 0x00FF00FFu;
  auto lanes = [alpha](std::uint32_t c, std::uint32_t b) {
    std::uint32_t t = c * alpha + b * (255 - alpha) + 0x007F007Fu;
    return ((t + 0x00010001u + ((t >> 8) & kLanes)) >> 8) & kLanes;
  };
  return lanes(color & kLanes, d & kLanes) | (lanes((color >> 8) & 0xFFu, (d >> 8) & 0xFFu) << 8);
}

// One glyph row over 32-bit pixels: four pixels at a time where SSE2 is
// there, with exactly the rounding of BlendPixel.
void BlendSpan32(std::uint32_t* dst, const std::uint8_t* cov, int n, std::uint32_t color) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color & 0xFFFFFFu)), zero);
  const __m128i c127 = _mm_set1_epi16(127), one = _mm_set1_epi16(1), c255 = _mm_set1_epi16(255);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  auto blend = [&](__m128i d, __m128i a) {
    __m128i t =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(colour, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), c127);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
  };
  for (; x + 4 <= n; x += 4) {
    std::uint32_t four;
    std::memcpy(&four, cov + x, 4);
    if (four == 0) continue;
    auto* at = reinterpret_cast<__m128i*>(dst + x);
    if (four == 0xFFFFFFFFu) {
      _mm_storeu_si128(at, _mm_set1_epi32(static_cast<int>(color & 0xFFFFFFu)));
      continue;
    }
    __m128i d = _mm_loadu_si128(at);
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(four));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);  // each pixel's coverage in its four bytes
    __m128i out = _mm_packus_epi16(blend(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero)),
                                   blend(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero)));
    out = _mm_and_si128(out, rgb);
    __m128i untouched = _mm_cmpeq_epi32(a, zero);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(untouched, d), _mm_andnot_si128(untouched, out)));
  }
#endif
  for (; x < n; ++x) {
    std::uint32_t alpha = cov[x];
    if (alpha) dst[x] = BlendPixel(dst[x], color, alpha);
  }
}

void BlendGlyph(PixelView& view, const Region& clip, const GlyphBitmap& g, int penX, int baseline,
                std::uint32_t color) {
  int x0 = penX + g.left, y0 = baseline - g.top;
  if (view.bpp == 32 && clip.Rects().size() == 1) {
    // A rectangular clip (nearly every call): the glyph's visible box once.
    const RECT& c = clip.Rects()[0];
    int left = std::max({x0, static_cast<int>(c.left), 0});
    int right = std::min({x0 + g.width, static_cast<int>(c.right), view.width});
    int top = std::max({y0, static_cast<int>(c.top), 0});
    int bottom = std::min({y0 + g.height, static_cast<int>(c.bottom), view.height});
    for (int y = top; y < bottom && left < right; ++y)
      BlendSpan32(reinterpret_cast<std::uint32_t*>(view.Row(y)) + left,
                  g.coverage.data() + static_cast<std::size_t>(y - y0) * g.width + (left - x0), right - left, color);
    return;
  }
  for (int gy = 0; gy < g.height; ++gy) {
    int y = y0 + gy;
    if (y < 0 || y >= view.height) continue;
    const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(gy) * g.width;
    clip.ForEachSpanInRow(y, [&](int left, int right) {
      int a = std::max({x0, left, 0}), b = std::min({x0 + g.width, right, view.width});
      if (view.bpp == 32) {
        if (b > a) BlendSpan32(reinterpret_cast<std::uint32_t*>(view.Row(y)) + a, cov + (a - x0), b - a, color);
        return;
      }
      for (int x = a; x < b; ++x) {
        std::uint32_t alpha = cov[x - x0];
        if (alpha == 0) continue;
        if (view.bpp == 1) {
          if (alpha >= 128) view.Put(x, y, view.Realize(color));
        } else {
          view.Put(x, y, view.Realize(BlendPixel(view.ToRgb(view.Get(x, y)), color, alpha)));
        }
      }
    });
  }
}

// One pixel of text blended in: 32 bpp and 24 bpp by coverage, 1 bpp where
// the coverage passes half.
void BlendTextPixel(PixelView& view, int x, int y, std::uint32_t color, std::uint32_t alpha) {
  if (alpha == 0) return;
  if (view.bpp == 1) {
    if (alpha >= 128) view.Put(x, y, view.Realize(color));
    return;
  }
  view.Put(x, y, BlendPixel(view.Get(x, y), color, alpha));
}

// A level drawing's coverage, in target pixels from (x0, y0).
struct CoverageMap {
  int x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<std::uint8_t> a;
  void Fill(int left, int top, int right, int bottom) {
    for (int y = std::max(top, y0); y < std::min(bottom, y0 + height); ++y)
      for (int x = std::max(left, x0); x < std::min(right, x0 + width); ++x)
        a[static_cast<std::size_t>(y - y0) * width + (x - x0)] = 255;
  }
  // Bilinear coverage at a point between pixel centres.
  int Sample(double x, double y) const {
    const double fx = x - x0 - 0.5, fy = y - y0 - 0.5;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const double wx = fx - ix, wy = fy - iy;
    auto at = [&](int px, int py) -> double {
      return px < 0 || py < 0 || px >= width || py >= height ? 0.0 : a[static_cast<std::size_t>(py) * width + px];
    };
    const double top = at(ix, iy) * (1 - wx) + at(ix + 1, iy) * wx;
    const double bottom = at(ix, iy + 1) * (1 - wx) + at(ix + 1, iy + 1) * wx;
    return static_cast<int>(top * (1 - wy) + bottom * wy + 0.5);
  }
};

// A run drawn at an angle: drawn level into coverage maps (its ink, and its
// cell when the background is opaque), then turned `radians` about the pivot
// pixel by pixel, each target pixel sampling the level drawing.
void DrawTurnedRun(PixelView& view, const Region& clip, const TextRun& run, SizedFace& face, const LOGFONTW& log, int x,
                   int y, POINT pivot, double radians, const COLORREF* background, COLORREF color) {
  const FaceMetrics& m = face.Metrics();
  // The level drawing's box: the cell and every glyph's ink.
  int left = x, right = x + run.width, top = y - m.ascent, bottom = y + m.descent;
  int pen = x;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const POINT offset = i < run.offsets.size() ? run.offsets[i] : POINT{0, 0};
    const GlyphBitmap& g = SizedFace::Bitmap(*run.glyphs[i]);
    left = std::min(left, pen + offset.x + g.left);
    right = std::max(right, pen + offset.x + g.left + g.width);
    top = std::min(top, y - offset.y - g.top);
    bottom = std::max(bottom, y - offset.y - g.top + g.height);
    pen += run.advances[i];
  }
  CoverageMap ink{left, top, right - left, bottom - top, {}};
  ink.a.assign(static_cast<std::size_t>(ink.width) * ink.height, 0);
  CoverageMap cell = ink;
  if (background) cell.Fill(x, y - m.ascent, x + run.width, y + m.descent);
  pen = x;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const POINT offset = i < run.offsets.size() ? run.offsets[i] : POINT{0, 0};
    const GlyphBitmap& g = SizedFace::Bitmap(*run.glyphs[i]);
    const int gx = pen + offset.x + g.left - ink.x0, gy = y - offset.y - g.top - ink.y0;
    for (int row = 0; row < g.height; ++row)
      for (int col = 0; col < g.width; ++col) {
        std::uint8_t& d = ink.a[static_cast<std::size_t>(gy + row) * ink.width + gx + col];
        d = std::max(d, g.coverage[static_cast<std::size_t>(row) * g.width + col]);
      }
    pen += run.advances[i];
  }
  if (log.lfUnderline)
    ink.Fill(x, y + m.underlinePosition, x + run.width, y + m.underlinePosition + m.underlineThickness);
  if (log.lfStrikeOut)
    ink.Fill(x, y - m.strikeoutPosition, x + run.width, y - m.strikeoutPosition + m.strikeoutThickness);
  // Counterclockwise on the screen (y grows downwards), about the pivot.
  const double c = std::cos(radians), s = std::sin(radians);
  auto turn = [&](double px, double py) {
    return std::pair<double, double>{pivot.x + (px - pivot.x) * c + (py - pivot.y) * s,
                                     pivot.y - (px - pivot.x) * s + (py - pivot.y) * c};
  };
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (auto [cx, cy] : {turn(left, top), turn(right, top), turn(left, bottom), turn(right, bottom)}) {
    minX = std::min(minX, cx), maxX = std::max(maxX, cx), minY = std::min(minY, cy), maxY = std::max(maxY, cy);
  }
  const std::uint32_t inkColor = ColorToPixel(color);
  const std::uint32_t cellColor = background ? ColorToPixel(*background) : 0;
  const int rowFirst = std::max(0, static_cast<int>(std::floor(minY)) - 1);
  const int rowLast = std::min(view.height, static_cast<int>(std::ceil(maxY)) + 1);
  for (int ty = rowFirst; ty < rowLast; ++ty) {
    clip.ForEachSpanInRow(ty, [&](int spanLeft, int spanRight) {
      const int a = std::max({spanLeft, 0, static_cast<int>(std::floor(minX)) - 1});
      const int b = std::min({spanRight, view.width, static_cast<int>(std::ceil(maxX)) + 1});
      for (int tx = a; tx < b; ++tx) {
        // The target pixel's centre turned back onto the level drawing.
        const double dx = tx + 0.5 - pivot.x, dy = ty + 0.5 - pivot.y;
        const double lx = pivot.x + dx * c - dy * s, ly = pivot.y + dx * s + dy * c;
        if (background) BlendTextPixel(view, tx, ty, cellColor, static_cast<std::uint32_t>(cell.Sample(lx, ly)));
        BlendTextPixel(view, tx, ty, inkColor, static_cast<std::uint32_t>(ink.Sample(lx, ly)));
      }
    });
  }
}

// A run whose glyphs turn apart from its baseline: the cell and the lines go
// round the pivot with the baseline, each glyph round its own origin on that
// baseline by `glyphRadians`.
void DrawOrientedRun(PixelView& view, const Region& clip, const TextRun& run, SizedFace& face, const LOGFONTW& log,
                     int x, int y, POINT pivot, double radians, double glyphRadians, const COLORREF* background,
                     COLORREF color) {
  TextRun cell;
  cell.width = run.width;
  DrawTurnedRun(view, clip, cell, face, log, x, y, pivot, radians, background, color);
  LOGFONTW glyphLog = log;
  glyphLog.lfUnderline = glyphLog.lfStrikeOut = 0;
  const double c = std::cos(radians), s = std::sin(radians);
  int pen = x;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const POINT offset = i < run.offsets.size() ? run.offsets[i] : POINT{0, 0};
    // The glyph's origin where the turned baseline takes it.
    const double dx = pen + offset.x - pivot.x, dy = y - offset.y - pivot.y;
    const POINT origin{static_cast<LONG>(std::lround(pivot.x + dx * c + dy * s)),
                       static_cast<LONG>(std::lround(pivot.y - dx * s + dy * c))};
    TextRun one;
    one.glyphs = {run.glyphs[i]};
    one.advances = {run.advances[i]};
    DrawTurnedRun(view, clip, one, face, glyphLog, origin.x, origin.y, origin, glyphRadians, nullptr, color);
    pen += run.advances[i];
  }
}

}  // namespace

TextAngles FontAngles(const DcObject& dc, const LOGFONTW& log) {
  TextAngles a;
  a.escapement = log.lfEscapement % 3600;
  // The glyphs turn with the baseline in the compatible graphics mode.
  a.orientation = dc.state.graphicsMode == GM_ADVANCED ? log.lfOrientation % 3600 : a.escapement;
  const bool mirrored = (dc.state.layout & LAYOUT_RTL) != 0;
  constexpr double kTenth = 3.14159265358979323846 / 1800.0;
  a.radians = (mirrored ? -a.escapement : a.escapement) * kTenth;
  a.glyphRadians = (mirrored ? -a.orientation : a.orientation) * kTenth;
  if (!dc.state.WorldKeepsAxes()) {
    // A turning world transform turns the text with the x axis it takes
    // along: counterclockwise on the screen, where y grows downwards.
    const XFORM& w = dc.state.world;
    double turn = std::atan2(-static_cast<double>(w.eM12), static_cast<double>(w.eM11));
    if (mirrored) turn = -turn;
    const int tenths = static_cast<int>(std::lround(turn / kTenth));
    a.escapement = ((a.escapement + tenths) % 3600 + 3600) % 3600;
    a.orientation = ((a.orientation + tenths) % 3600 + 3600) % 3600;
    a.radians += turn;
    a.glyphRadians += turn;
  }
  return a;
}

namespace {

double WorldTextScale(const DcObject& dc) {
  const XFORM& w = dc.state.world;
  return std::sqrt(std::fabs(static_cast<double>(w.eM11) * w.eM22 - static_cast<double>(w.eM12) * w.eM21));
}

}  // namespace

void DrawRunAtAngles(PixelView& view, const Region& clip, const TextRun& run, SizedFace& face, const LOGFONTW& log,
                     int x, int y, POINT pivot, const TextAngles& angles, const COLORREF* background, COLORREF color) {
  if (angles.orientation != angles.escapement) {
    DrawOrientedRun(view, clip, run, face, log, x, y, pivot, angles.radians, angles.glyphRadians, background, color);
  } else {
    DrawTurnedRun(view, clip, run, face, log, x, y, pivot, angles.radians, background, color);
  }
}

void DrawRun(PixelView& view, const Region& clip, const TextRun& run, SizedFace& face, const LOGFONTW& log, int x,
             int y, COLORREF color) {
  std::uint32_t pixel = ColorToPixel(color);
  int pen = x;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    POINT offset = i < run.offsets.size() ? run.offsets[i] : POINT{0, 0};
    BlendGlyph(view, clip, SizedFace::Bitmap(*run.glyphs[i]), pen + offset.x, y - offset.y, pixel);
    pen += run.advances[i];
  }
  const FaceMetrics& m = face.Metrics();
  Paint line;
  line.color = pixel;
  if (log.lfUnderline) {
    FillRectangle(view, clip,
                  RECT{x, y + m.underlinePosition, x + run.width, y + m.underlinePosition + m.underlineThickness}, line,
                  0xF0);
  }
  if (log.lfStrikeOut) {
    int top = y - m.strikeoutPosition;
    FillRectangle(view, clip, RECT{x, top, x + run.width, top + m.strikeoutThickness}, line, 0xF0);
  }
}

}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* log) {
  if (!log) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HFONT>(InsertObject(MakeFont(*log)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW log{};
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfEscapement = escapement;
  log.lfOrientation = orientation;
  log.lfWeight = weight;
  log.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  log.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  log.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
  log.lfCharSet = static_cast<BYTE>(charSet);
  log.lfOutPrecision = static_cast<BYTE>(outPrecision);
  log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  log.lfQuality = static_cast<BYTE>(quality);
  log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::wcsncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&log);
}

namespace {

void FillTextMetrics(SizedFace& face, const LOGFONTW& log, TEXTMETRICW& tm) {
  const FaceMetrics& m = face.Metrics();
  tm = TEXTMETRICW{};
  tm.tmAscent = m.ascent;
  tm.tmDescent = m.descent;
  tm.tmHeight = m.ascent + m.descent;
  tm.tmInternalLeading = m.internalLeading;
  tm.tmExternalLeading = m.externalLeading;
  tm.tmAveCharWidth = m.aveCharWidth;
  tm.tmMaxCharWidth = m.maxCharWidth;
  tm.tmWeight = log.lfWeight == FW_DONTCARE ? FW_NORMAL : log.lfWeight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = m.firstChar;
  tm.tmLastChar = m.lastChar;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = log.lfItalic ? 255 : 0;
  tm.tmUnderlined = log.lfUnderline ? 255 : 0;
  tm.tmStruckOut = log.lfStrikeOut ? 255 : 0;
  // The "fixed pitch" bit is set for variable-pitch fonts, as Windows has it.
  tm.tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                          (log.lfPitchAndFamily & 0xF0));
  tm.tmCharSet = log.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : log.lfCharSet;
}

}  // namespace

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW metrics) {
  auto dc = LookupDc(hdc);
  if (!dc || !metrics) return FALSE;
  auto font = DcFont(*dc);
  auto face = font ? font->Face() : nullptr;
  if (!face) return FALSE;
  FillTextMetrics(*face, font->log, *metrics);
  return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT extents, LPSIZE size) {
  auto dc = LookupDc(hdc);
  if (!dc || !size || count < 0 || (count > 0 && !text)) {
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto face = DcFace(*dc);
  if (!face) return FALSE;
  int total = 0, fitted = 0;
  std::vector<int> advances = CharAdvances(*face, text, static_cast<std::size_t>(count), dc->state.charExtra,
                                           (dc->state.textAlign & TA_RTLREADING) != 0);
  for (int i = 0; i < count; ++i) {
    total += advances[static_cast<std::size_t>(i)];
    if (extents) extents[i] = total;
    if (maxExtent < 0 || total <= maxExtent) fitted = i + 1;
  }
  if (fit) *fit = maxExtent < 0 ? count : fitted;
  size->cx = total;
  size->cy = face->Metrics().ascent + face->Metrics().descent;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  return GetTextExtentExPointW(hdc, text, count, -1, nullptr, nullptr, size);
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths) {
  auto dc = LookupDc(hdc);
  if (!dc || !widths || last < first) return FALSE;
  auto face = DcFace(*dc);
  if (!face) return FALSE;
  for (UINT c = first; c <= last; ++c) widths[c - first] = face->Glyph(c).advance;
  return TRUE;
}

BOOL GetCharABCWidthsW(HDC hdc, UINT first, UINT last, LPABC widths) {
  auto dc = LookupDc(hdc);
  if (!dc || !widths || last < first) return FALSE;
  auto face = DcFace(*dc);
  if (!face) return FALSE;
  for (UINT c = first; c <= last; ++c) {
    const GlyphImage& glyph = face->Glyph(c);
    int left = glyph.boxLeft, width = glyph.boxWidth;
    if (!glyph.boxKnown) {
      const GlyphBitmap& g = SizedFace::Bitmap(glyph);
      left = g.left;
      width = g.width;
    }
    ABC& abc = widths[c - first];
    abc.abcA = width ? left : 0;
    abc.abcB = static_cast<UINT>(width);
    abc.abcC = glyph.advance - abc.abcA - width;
  }
  return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  auto sized = DcFace(*dc);
  if (!sized) return 0;
  const std::wstring& name = sized->Source().family;
  int needed = static_cast<int>(name.size()) + 1;
  if (!face) return needed;
  if (count <= 0) return 0;
  int copy = std::min(count - 1, static_cast<int>(name.size()));
  std::wmemcpy(face, name.data(), static_cast<std::size_t>(copy));
  face[copy] = 0;
  return copy + 1;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  auto dc = LookupDc(hdc);
  if (!dc) return GDI_ERROR;
  return std::exchange(dc->state.textAlign, align & TA_MASK);
}

UINT GetTextAlign(HDC hdc) {
  auto dc = LookupDc(hdc);
  return dc ? dc->state.textAlign : GDI_ERROR;
}

int SetTextCharacterExtra(HDC hdc, int extra) {
  auto dc = LookupDc(hdc);
  if (!dc) return static_cast<int>(0x80000000);
  return std::exchange(dc->state.charExtra, extra);
}

int GetTextCharacterExtra(HDC hdc) {
  auto dc = LookupDc(hdc);
  return dc ? dc->state.charExtra : static_cast<int>(0x80000000);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  auto dc = LookupDc(hdc);
  if (!dc || (count > 0 && !text)) return FALSE;
  auto font = DcFont(*dc);
  if (font && !dc->state.WorldIsIdentity()) {
    // A world transform that grows or shrinks the page grows the glyphs with
    // it (by its mean scale when it stretches one way more than the other).
    const double scale = WorldTextScale(*dc);
    if (std::fabs(scale - 1) > 1e-6) {
      LOGFONTW sized = font->log;
      sized.lfHeight = static_cast<LONG>(std::lround(sized.lfHeight * scale));
      sized.lfWidth = static_cast<LONG>(std::lround(sized.lfWidth * scale));
      if (sized.lfHeight == 0) sized.lfHeight = font->log.lfHeight < 0 ? -1 : 1;
      font = MakeFont(sized);
    }
  }
  auto face = font ? font->Face() : nullptr;
  if (!face) return FALSE;
  PixelView view = dc->Target();
  const FaceMetrics& m = face->Metrics();
  UINT align = dc->state.textAlign;
  if (align & TA_UPDATECP) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  std::vector<INT> advances;
  if (dx && (options & ETO_PDY)) {
    for (UINT i = 0; i < count; ++i) advances.push_back(dx[i * 2]);
    dx = advances.data();
  }
  TextRun run = LayoutText(*face, text, count, dc->state.charExtra, dx, (options & ETO_GLYPH_INDEX) != 0,
                           (options & ETO_RTLREADING) || (align & TA_RTLREADING));
  // The reference point to the run's left edge and baseline, in target pixels.
  POINT ref = dc->ToTarget(x, y);
  bool mirrored = (dc->state.layout & LAYOUT_RTL) != 0;
  int left = ref.x;
  UINT horizontal = align & TA_CENTER;
  if (mirrored) horizontal = horizontal == TA_LEFT ? TA_RIGHT : horizontal == TA_RIGHT ? TA_LEFT : horizontal;
  if (horizontal == TA_RIGHT) left = ref.x - run.width + (mirrored ? 1 : 0);
  if (horizontal == TA_CENTER) left = ref.x - run.width / 2;
  int baseline = ref.y + m.ascent;
  if ((align & TA_BASELINE) == TA_BASELINE) {
    baseline = ref.y;
  } else if (align & TA_BOTTOM) {
    baseline = ref.y - m.descent;
  }
  const TextAngles angles = FontAngles(*dc, font->log);
  // The current position is logical: it moves along the font's own
  // escapement, by the run's logical width, whatever the world transform.
  const int escapement = font->log.lfEscapement % 3600;
  if (align & TA_UPDATECP) {
    const int width = dc->state.WorldIsIdentity()
                          ? run.width
                          : static_cast<int>(std::lround(run.width / std::max(WorldTextScale(*dc), 1e-9)));
    int advance = (align & TA_CENTER) == TA_RIGHT ? -width : (align & TA_CENTER) == TA_CENTER ? 0 : width;
    const double angle = escapement * 3.14159265358979323846 / 1800.0;
    dc->state.position.x += static_cast<LONG>(std::lround(advance * std::cos(angle)));
    dc->state.position.y -= static_cast<LONG>(std::lround(advance * std::sin(angle)));
  }
  if (Recording(*dc)) {
    const TextTurn turn{POINT{ref.x - dc->origin.x, ref.y - dc->origin.y}, angles.radians, angles.glyphRadians};
    RecordText(*dc, *face, run, left - dc->origin.x, baseline - dc->origin.y, font->log.lfUnderline != 0,
               font->log.lfStrikeOut != 0, turn);
    return TRUE;
  }
  if (!view.Valid()) return TRUE;
  Region clip = dc->EffectiveClip();
  std::uint8_t copy = 0xF0;
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    Paint back;
    back.color = ColorToPixel(dc->state.bkColor);
    if (dc->state.WorldKeepsAxes()) {
      // The common case (every FillSolidRect comes here) as a plain rectangle.
      const RECT r = dc->ToTargetRect(*rect);
      if (options & ETO_OPAQUE) FillRectangle(view, clip, r, back, copy);
      if (options & ETO_CLIPPED) clip = Region::Combine(clip, Region(r), RGN_AND);
    } else {
      // Under a turning world transform the rectangle turns with the text.
      const Region cover = dc->TargetCoverage(*rect);
      if (options & ETO_OPAQUE) FillRegion(view, clip, cover, back, copy);
      if (options & ETO_CLIPPED) clip = Region::Combine(clip, cover, RGN_AND);
    }
  }
  if (!angles.Level()) {
    const COLORREF back = dc->state.bkColor;
    DrawRunAtAngles(view, clip, run, *face, font->log, left, baseline, ref, angles,
                    dc->state.bkMode == OPAQUE && count > 0 ? &back : nullptr, dc->state.textColor);
    return TRUE;
  }
  if (dc->state.bkMode == OPAQUE && count > 0) {
    Paint back;
    back.color = ColorToPixel(dc->state.bkColor);
    FillRectangle(view, clip, RECT{left, baseline - m.ascent, left + run.width, baseline + m.descent}, back, copy);
  }
  DrawRun(view, clip, run, *face, font->log, left, baseline, dc->state.textColor);
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  if (count < 0) return FALSE;
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}
