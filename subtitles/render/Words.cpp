/*
 * Turns styled text and vector drawings into pixels blended into the subpicture. A CSubtitle hands
 * its word metrics to the line layout and fills each CLine with copies of its words; the line then
 * walks them left to right in separate shadow, outline and body passes. Each pass calls
 * CWord::Paint before Draw, because Paint brings the overlay up to date. Paint runs from path
 * through transform, outline and widening to rasterizing, and skips the stages whose results the
 * shared RenderCaches already hold. Measuring and path capture use one shared device context and
 * hold its recursive mutex. Clip drawings take the same route but end as alpha masks.
 */
#include "subtitles/render/Words.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <new>

#include "platform/gdi/wingdi.h"
#include "subtitles/render/GlyphFontCache.h"
#include "subtitles/render/LineLayout.h"
#include "subtitles/render/MaskFade.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

// The pixels a draw may touch: the clip inside the picture.
RECT Visible(const SubPicDesc& spd, const CRect& clip) {
  // A clip wholly outside the picture gives a rectangle with right below left or bottom below top,
  // so users of the result must cope with negative sizes.
  return RECT{std::max<LONG>(0, clip.left), std::max<LONG>(0, clip.top), std::min<LONG>(spd.w, clip.right),
              std::min<LONG>(spd.h, clip.bottom)};
}

// In path units, so 36000 / 64 = 562.5 output pixels.
constexpr double kMaxFontSize = 36000;

// Selects a font into the shared device context for as long as it lives.
class SelectedFont {
 public:
  // With a null context or font nothing is selected and the destructor has nothing to restore.
  // Declare it after the CMyFont it selects: it is then destroyed first, and GDI cannot delete a
  // font that is still selected.
  SelectedFont(HDC dc, HFONT font) : m_dc(dc), m_old(dc && font ? SelectObject(dc, font) : nullptr) {}
  ~SelectedFont() {
    if (m_old) SelectObject(m_dc, m_old);
  }

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

// Zero characters count as success with a zero size, without asking GDI. The size is cleared
// first, so it never holds an old value.
bool Extent(HDC dc, const wchar_t* text, int count, SIZE& size) {
  size = SIZE{0, 0};
  return count == 0 || GetTextExtentPoint32W(dc, text, count, &size);
}

// Nearest integer, ties to even, as the vector conversions give; held
// within 2^29 path units (8 million pixels) so that a wild shear or scale
// cannot leave the int range the rasterizer works in. NaN counts as 0.
LONG RoundEven(float v) {
  // A power of two is exact in float, so the bound itself is not rounded upwards.
  constexpr float kLimit = 536870912.0f;
  // Only NaN differs from itself, and it must be caught before the cast, which is undefined for
  // it. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return v == v ? static_cast<LONG>(std::nearbyint(std::clamp(v, -kLimit, kLimit))) : 0;
}

}  // namespace

// The style's alpha is transparency, so it is inverted, and a COLORREF keeps red in its low byte,
// so red and blue change places. Colour 0x0000FF with alpha 0 becomes 0xFFFF0000 before the
// conversion for the video.
DWORD SubtitleArgb(COLORREF color, int alpha) {
  const DWORD a = static_cast<DWORD>(255 - std::clamp(alpha, 0, 255));
  return ConvertSubtitleColor((a << 24) | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
}

// ---------------------------------------------------------------- CMyFont

CMyFont::CMyFont(const STSStyle& style) {
  LOGFONTW lf{};
  StyleToLogFont(lf, style);
  // A positive height asks GDI for the cell height, not the character height.
  lf.lfHeight = static_cast<LONG>(style.fontSize + 0.5);
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = 0;
  // Zero is ANSI_CHARSET, which would tie the font choice to that character set.
  if (lf.lfCharSet == 0) lf.lfCharSet = DEFAULT_CHARSET;
  // The mutex has to be recursive: CText already holds it when it creates a CMyFont.
  std::lock_guard<std::recursive_mutex> use(CRenderedTextSubtitle::SharedDCUse());
  m_font = CreateFontIndirectW(&lf);
  // One more try with a fixed face. If that fails too, the handle stays null and both metrics stay
  // 0.
  if (!m_font) {
    wcsncpy(lf.lfFaceName, L"Calibri", LF_FACESIZE - 1);
    m_font = CreateFontIndirectW(&lf);
  }
  HDC dc = CRenderedTextSubtitle::SharedDC();
  if (!m_font || !dc) return;
  SelectedFont selected(dc, m_font);
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm)) {
    // Path units to layout units, rounded: 1003 gives 1007 >> 3 = 125.
    ascent = (tm.tmAscent + 4) >> 3;
    descent = (tm.tmDescent + 4) >> 3;
  }
}

CMyFont::~CMyFont() {
  if (m_font) DeleteObject(m_font);
}

// ---------------------------------------------------------------- CWord

CWord::CWord(const STSStyle& s, const CString& t, int kind, int from, int to, double sx, double sy,
             RenderCaches& c)
    : caches(c), scaleX(sx), scaleY(sy), text(t), style(s), karaokeKind(kind), karaokeFrom(from), karaokeTo(to) {
  // Empty text is how a forced line break is represented. CLineBG::FromLine also starts from empty
  // text and has to clear both flags again.
  if (text.IsEmpty()) isWhiteSpace = isLineBreak = true;
  if (style.fontSize > kMaxFontSize) {
    // Drawn as large as asked: the font is made smaller and stretched back.
    const double factor = style.fontSize / kMaxFontSize;
    // Size times scale stays the same: 72000 at 100% becomes 36000 at 200%. A copy receives the
    // reduced style, which no longer exceeds the limit, so the stretch is not applied twice.
    style.fontSize = kMaxFontSize;
    style.fontScaleX *= factor;
    style.fontScaleY *= factor;
  }
}

CWord::~CWord() = default;

// Carries over what the constructor does not receive or would measure anew. The opaque box has a
// single owner and stays with the source.
void CWord::CopyStateTo(CWord& copy) const {
  copy.isWhiteSpace = isWhiteSpace;
  copy.isLineBreak = isLineBreak;
  copy.width = width;
  copy.ascent = ascent;
  copy.descent = descent;
  copy.outlineData = outlineData;
  copy.overlayData = overlayData;
  copy.ellipse = ellipse;
  copy.drawn = drawn;
}

// Joins the next word to this one if both can be drawn as one shape, and returns false with
// nothing changed otherwise. The caller then keeps the next word separate.
bool CWord::Append(const CWord& next) {
  // A merged word has only one karaoke span, this word's own. A next word running from 500 to 900
  // must therefore stay separate, while one whose start equals its end may join.
  if (!(style == next.style) || isLineBreak || next.isLineBreak || next.karaokeFrom != next.karaokeTo ||
      karaokeKind != next.karaokeKind)
    return false;
  text += next.text;
  width += next.width;
  isWhiteSpace = isWhiteSpace && next.isWhiteSpace;
  // The outline and overlay belong to the shorter text. Clearing these makes the next Paint look
  // up or build the shape of the joined text.
  lastPosition = kNoPosition;
  drawn = false;
  return true;
}

// The cheaper route for words without rotation or shear. It scales about the word's own zero
// point, so no transform origin is needed.
void CWord::ScaleOnly() {
  const float sx = static_cast<float>(style.fontScaleX / 100), sy = static_cast<float>(style.fontScaleY / 100);
  for (POINT& p : pathPoints) {
    p.x = RoundEven(static_cast<float>(p.x) * sx);
    p.y = RoundEven(static_cast<float>(p.y) * sy);
  }
}

// Applies shear and scale, then moves the origin to zero, rotates about Z, X and Y, projects with
// perspective and moves back. The origin is in path units relative to the word's position, and the
// points are changed in place.
void CWord::Transform(POINT origin) {
  const double rad = 3.14159265358979323846 / 180;
  const float sx = static_cast<float>(style.fontScaleX / 100), sy = static_cast<float>(style.fontScaleY / 100);
  const float hx = static_cast<float>(style.shiftX), hy = static_cast<float>(style.shiftY);
  const float cz = static_cast<float>(std::cos(rad * style.angleZ)), sz = static_cast<float>(std::sin(rad * style.angleZ));
  const float cx = static_cast<float>(std::cos(rad * style.angleX)), snx = static_cast<float>(std::sin(rad * style.angleX));
  const float cy = static_cast<float>(std::cos(rad * style.angleY)), sny = static_cast<float>(std::sin(rad * style.angleY));
  // The viewing distance for the perspective. A point at depth 0 keeps its place; with a distance
  // of 20000, one at depth 20000 ends half as far from the origin.
  const float dx = static_cast<float>(20000 * scaleX), dy = static_cast<float>(20000 * scaleY);
  const float ox = static_cast<float>(origin.x), oy = static_cast<float>(origin.y);
  for (POINT& p : pathPoints) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    // Both shears read the unsheared x and y, so the horizontal shear does not feed into the
    // vertical one.
    const float x1 = sx * (x + hx * y) - ox;
    const float y1 = sy * (y + hy * x) - oy;
    const float x2 = x1 * cz + y1 * sz;
    const float y2 = y1 * cz - x1 * sz;
    const float y3 = y2 * cx;
    const float z3 = y2 * snx;
    const float x4 = x2 * cy + z3 * sny;
    const float z4 = x2 * sny - z3 * cy;
    // The floor keeps points level with or behind the viewer from dividing by zero or flipping
    // over: depth -25000 at distance 20000 would give -5000 and is held at 1000.
    const float X = x4 * dx / std::max(z4 + dx, 1000.0f) + ox;
    const float Y = y3 * dy / std::max(z4 + dy, 1000.0f) + oy;
    p.x = RoundEven(X);
    p.y = RoundEven(Y);
  }
}

// Takes the cheapest route that fits: adopt a cached overlay, rasterize a cached outline, build
// everything from the path, or rasterize a kept outline again for a new sub-pixel position. An
// early return leaves lastPosition unchanged and the opaque box unpainted.
void CWord::Paint(POINT p, POINT o, const RECT* picture) {
  if (isLineBreak) return;
  const WordOverlayCacheKey overlayKey(*this, p, o);
  // Border style 1 shows a filled box in place of a widened outline, and only if there is a border
  // or a shadow to show.
  const bool boxWanted = style.borderStyle == 1 && (style.outlineWidthX > 0 || style.outlineWidthY > 0 ||
                                                    style.shadowDepthX > 0 || style.shadowDepthY > 0);
  std::shared_ptr<COverlayData> overlay;
  bool clipped = false;
  if (caches.overlays.Lookup(overlayKey, overlay)) {
    overlayData = overlay;
    std::shared_ptr<COutlineData> outline;
    // The overlay may be cached while its outline is not. The word then counts as not drawn, so a
    // later paint at another sub-pixel position fetches or builds the right outline and does not
    // rasterize an old one.
    drawn = caches.outlines.Lookup(overlayKey.shape, outline);
    if (drawn) outlineData = outline;
    if (boxWanted) BuildOpaqueBox();
  } else if (!drawn) {
    std::shared_ptr<COutlineData> outline;
    if (caches.outlines.Lookup(overlayKey.shape, outline)) {
      outlineData = outline;
      if (boxWanted) BuildOpaqueBox();
    } else {
      // Nothing to draw, such as a drawing that did not parse or text of zero width.
      if (!CreatePath()) return;
      // The path starts at the word's own zero point, so the origin is made relative and taken
      // from layout to path units: origin 800 and position 640 give 1280, which is 20 pixels.
      const POINT origin{(o.x - p.x) * 8, (o.y - p.y) * 8};
      const auto moved = [](double v) { return std::fabs(v) > 1e-6; };
      if (moved(style.angleX) || moved(style.angleY) || moved(style.angleZ) || moved(style.shiftX) ||
          moved(style.shiftY))
        Transform(origin);
      else if (moved(style.fontScaleX - 100) || moved(style.fontScaleY - 100))
        ScaleOnly();
      const bool widened = style.borderStyle == 0 && style.outlineWidthX + style.outlineWidthY > 0;
      // A border wider than the picture's width and height together covers
      // the whole picture from any part of the text inside it; more reaches
      // in only from text far outside, and would cost memory and time by its
      // size (a script's huge or mistyped outline). Without a picture, a
      // border as wide as the largest picture.
      const double limit =
          picture ? 8.0 * (static_cast<double>(picture->right) - picture->left + picture->bottom - picture->top) + 64
                  : 8.0 * 2 * 16384;
      // The upper bound is at least 64 because an empty visible rectangle can make the limit
      // negative, and std::clamp needs its bounds in order. A 1920 by 1080 picture gives 8 * 3000
      // + 64 = 24064 layout units.
      const auto radius = [&](double width) {
        return static_cast<int>(std::lround(std::clamp(width, 0.0, std::max(limit, 64.0))));
      };
      const int rx = widened ? radius(style.outlineWidthX) : 0;
      const int ry = widened ? radius(style.outlineWidthY) : 0;
      // A pixel to spare around the picture for the rounding of the position.
      RECT visible{}, reached{};
      bool bounded = false;
      if (picture) {
        // Converts a picture edge to layout units relative to the word: edge 0 at position 100
        // with spare -16 gives -116. The sum is done in 64 bits and held to half the int range,
        // which leaves room for later additions.
        const auto unit = [](std::int64_t pixels, LONG position, int spare) {
          return static_cast<LONG>(std::clamp<std::int64_t>(pixels * 8 - position + spare, INT_MIN / 2, INT_MAX / 2));
        };
        visible = RECT{unit(picture->left, p.x, -16), unit(picture->top, p.y, -16), unit(picture->right, p.x, 16),
                       unit(picture->bottom, p.y, 16)};
        bounded = ReachedArea(visible, rx, ry, style.blur, style.gaussianBlur, reached);
      }
      // A null area builds the whole outline; otherwise only the part that can still reach the
      // picture after widening and blurring is wanted.
      if (!BuildOutline(bounded ? &reached : nullptr)) return;
      if (bounded) clipped = ClipOutline(visible, rx, ry, style.blur, style.gaussianBlur);
      if (widened) {
        // The ellipse depends only on the two radii, so words with equal borders share one through
        // the cache.
        if (!ellipse || ellipse->Rx() != rx || ellipse->Ry() != ry) {
          const EllipseCacheKey key(rx, ry);
          std::shared_ptr<CEllipse> cached;
          if (!caches.ellipses.Lookup(key, cached)) {
            cached = std::make_shared<CEllipse>(rx, ry);
            caches.ellipses.SetAt(key, cached);
          }
          ellipse = cached;
        }
        // An empty outline has no edge to widen, but rasterizing still follows.
        if (!outlineData->outline.empty()) {
          outlineData->wideBorder = std::max(rx, ry);
          WidenOutline(ry);
        }
      } else if (style.borderStyle == 1 && boxWanted) {
        BuildOpaqueBox();
      }
      // A cut outline holds only what shows at this position: it is kept
      // by no cache, and the next paint starts again.
      if (!clipped) caches.outlines.SetAt(overlayKey.shape, outlineData);
    }
    drawn = !clipped;
    // Only the position within a pixel goes into the overlay; Draw gets the full position. 803 is
    // pixel 100 plus 3/8, and the mask also gives 0 to 7 for negative positions.
    if (!Rasterize(p.x & 7, p.y & 7, style.blur, style.gaussianBlur)) return;
    if (!clipped) caches.overlays.SetAt(overlayKey, overlayData);
  } else if ((p.x & 7) != (lastPosition.x & 7) || (p.y & 7) != (lastPosition.y & 7)) {
    // The outline is kept and only its rasterizing is repeated. A word that moves by whole pixels
    // does not get here and reuses its overlay.
    Rasterize(p.x & 7, p.y & 7, style.blur, style.gaussianBlur);
    caches.overlays.SetAt(overlayKey, overlayData);
  }
  lastPosition = p;
  // The box is a word of its own and needs its overlay brought to the same position before the
  // painters draw it.
  if (opaqueBox) opaqueBox->Paint(p, o, picture);
}

// Builds the box once and keeps it; later calls return at once. It is sized from the word's width,
// ascent and descent, so these must be final by then.
bool CWord::BuildOpaqueBox() {
  if (opaqueBox) return true;
  STSStyle box = style;
  // Without this the box would be a boxed word itself and ask for another box.
  box.borderStyle = 0;
  box.outlineWidthX = box.outlineWidthY = 0;
  box.colors[0] = style.colors[2];
  box.alpha[0] = style.alpha[2];
  if (text.GetLength() > 2) box.fontScaleX = box.fontScaleY = 100;
  const int w = static_cast<int>(std::lround(style.outlineWidthX)), h = static_cast<int>(std::lround(style.outlineWidthY));
  // From layout units to whole pixels, grown by the border on each side. Width 400 and border 16
  // give x0 = -20 / 8 = -2 and x1 = 420 / 8 = 52.
  const int x0 = -(w + 4) / 8, y0 = -(h + 4) / 8, x1 = (width + w + 4) / 8, y1 = (ascent + descent + h + 4) / 8;
  CString drawing;
  drawing.Format(L"m %d %d l %d %d %d %d %d %d", x0, y0, x1, y0, x1, y1, x0, y1);
  try {
    opaqueBox = std::make_unique<CPolygon>(box, drawing, 0, 0, 0, 1.0, 1.0, 0, caches);
  } catch (const std::bad_alloc&) {
    // Painters test the pointer before drawing, so running out of memory costs the box and not the
    // subtitle.
    opaqueBox.reset();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- CText

CText::CText(const STSStyle& s, const CString& t, int kind, int from, int to, double sx, double sy, RenderCaches& c)
    : CWord(s, t, kind, from, to, sx, sy, c) {
  if (text == L" ") isWhiteSpace = true;
  // The cached width is in path units and the ascent and descent in layout units, all before the
  // style's font scale, which is applied below for hits and misses alike.
  const TextDimsCacheKey key(text, style);
  TextDims dims;
  if (!caches.textDims.Lookup(key, dims)) {
    // Held until the measurements are done, as another thread could otherwise select its own font
    // into the shared context in between.
    std::lock_guard<std::recursive_mutex> use(CRenderedTextSubtitle::SharedDCUse());
    CMyFont font(style);
    dims.ascent = font.ascent;
    dims.descent = font.descent;
    HDC dc = CRenderedTextSubtitle::SharedDC();
    SelectedFont selected(dc, font.Handle());
    bool measured = dc != nullptr;
    if (measured && style.fontSpacing == 0) {
      SIZE size;
      measured = Extent(dc, text.GetString(), text.GetLength(), size);
      if (measured) dims.width = size.cx;
    } else if (measured) {
      for (int i = 0; i < text.GetLength(); ++i) {
        SIZE size;
        if (!Extent(dc, text.GetString() + i, 1, size)) {
          measured = false;
          break;
        }
        // Spacing follows each character, the last one included: two characters of 640 with
        // spacing 64 measure 1408. CreateFontPath advances by the same amounts.
        dims.width += size.cx + static_cast<int>(style.fontSpacing);
      }
    }
    if (!measured) {
      // What was measured so far, unscaled and not kept.
      ascent = dims.ascent;
      descent = dims.descent;
      width = dims.width;
      // Returning before the cache is filled lets a later word with the same text and style
      // measure again.
      return;
    }
    caches.textDims.SetAt(key, dims);
  }
  ascent = static_cast<int>(dims.ascent * style.fontScaleY / 100);
  descent = static_cast<int>(dims.descent * style.fontScaleY / 100);
  // Scaled first, then rounded from path to layout units: 1000 at 50% is 500, and 504 >> 3 = 63.
  // The ascent and descent are in layout units already and need only the scale.
  width = (static_cast<int>(style.fontScaleX / 100 * dims.width) + 4) >> 3;
}

// The caller owns the result. The renderer is set by hand because the constructor does not take
// it, and without it CreateFontPath has no glyph route.
CWord* CText::Copy() const {
  auto* copy = new CText(style, text, karaokeKind, karaokeFrom, karaokeTo, scaleX, scaleY, caches);
  CopyStateTo(*copy);
  copy->renderer = renderer;
  return copy;
}

bool CText::Append(const CWord& next) { return next.IsText() && CWord::Append(next); }

bool CText::CreatePath() {
  if (text.IsEmpty()) return false;
  const TextDimsCacheKey key(text, style);
  std::shared_ptr<const TextPath> cached;
  if (caches.textPaths.Lookup(key, cached)) {
    // Copied, not shared: scaling and transforming change the points in place and would spoil the
    // cached path for other words.
    pathTypes = cached->types;
    pathPoints = cached->points;
    pathPointCount = static_cast<int>(pathPoints.size());
    return true;
  }
  if (!CreateFontPath()) return false;
  auto made = std::make_shared<TextPath>();
  made->types = pathTypes;
  made->points = pathPoints;
  caches.textPaths.SetAt(key, std::move(made));
  return true;
}

// Captures the text with GDI's path functions, or through GlyphPath if the renderer asks for that
// or GDI yields no outline. Points are unscaled; Paint applies the font scale afterwards.
bool CText::CreateFontPath() {
  std::lock_guard<std::recursive_mutex> use(CRenderedTextSubtitle::SharedDCUse());
  CMyFont font(style);
  HDC dc = CRenderedTextSubtitle::SharedDC();
  if (!dc) return false;
  SelectedFont selected(dc, font.Handle());
  const bool glyphs = renderer && renderer->useFreetype;
  const wchar_t* chars = text.GetString();
  const int count = text.GetLength();
  if (style.fontSpacing == 0) {
    SIZE size;
    if (!Extent(dc, chars, count, size) || size.cx == 0) return false;
    if (glyphs) return GlyphPath(dc, 0);
    ResetPath();
    BeginPath(dc);
    TextOutW(dc, 0, 0, chars, count);
    if (!EndPath(dc, 0)) return false;
    // Some text measures a width but leaves no points in the GDI path. The glyph route is then
    // tried if there is a renderer; otherwise the empty path is accepted.
    if (pathPoints.empty() && renderer) return GlyphPath(dc, 0);
    return true;
  }
  if (glyphs) return GlyphPath(dc, style.fontSpacing);
  int x = 0;
  bool first = true;
  for (int i = 0; i < count; ++i) {
    SIZE size;
    if (!Extent(dc, chars + i, 1, size)) return false;
    if (size.cx == 0) continue;
    // Cleared once, before the first character with a width, so that the later ones add to the
    // same path.
    if (first) ResetPath();
    first = false;
    // The count shows whether this character added any outline. If a visible one did not, the
    // whole word switches to GlyphPath, which clears the path first, so no half of it remains from
    // here.
    const size_t before = pathPoints.size();
    BeginPath(dc);
    TextOutW(dc, 0, 0, chars + i, 1);
    if (!EndPath(dc, x)) return false;
    if (pathPoints.size() == before && !std::iswspace(chars[i]) && renderer)
      return GlyphPath(dc, style.fontSpacing);
    x += size.cx + static_cast<int>(style.fontSpacing);
  }
  return true;
}

// Needs a renderer, and the style's font selected into the context, since the widths come from
// there. Using GDI widths for the advance keeps the glyphs in step with the width measured for
// layout.
bool CText::GlyphPath(HDC dc, double spacing) {
  GlyphFontCache& fonts = renderer->GlyphFonts();
  CString key;
  key.Format(L"%s%f", style.fontName.GetString(), style.fontSize);
  const std::wstring fontKey(key.GetString(), static_cast<size_t>(key.GetLength()));
  fonts.LoadFont(dc, fontKey);
  if (!renderer->languageCode.IsEmpty())
    fonts.ShapeText(text, fontKey, std::string(renderer->languageCode.GetString()));
  ResetPath();
  int x = 0;
  bool first = true;
  for (int i = 0; i < text.GetLength(); ++i) {
    SIZE size;
    if (!Extent(dc, text.GetString() + i, 1, size)) return false;
    // With spacing, a zero-width character is dropped and adds no gap. Without spacing it is still
    // added, at the current x.
    if (spacing != 0 && size.cx == 0) continue;
    // The first glyph that cannot be added ends the word, but the glyphs before it are kept and
    // count as success.
    if (!AddGlyphOutline(first, fontKey, static_cast<std::uint16_t>(text[i]), x, fonts.Map())) return true;
    first = false;
    x += size.cx + (spacing != 0 ? static_cast<int>(spacing) : 0);
  }
  return true;
}

// ---------------------------------------------------------------- CPolygon

CPolygon::CPolygon(const STSStyle& s, const CString& drawing, int kind, int from, int to, double sx, double sy,
                   int baseline, RenderCaches& c)
    : CWord(s, drawing, kind, from, to, sx, sy, c), baselineOffset(baseline) {
  // The style is not part of the key: the parsed path does not depend on it, so differently styled
  // uses of a drawing share one path.
  const PolygonPathCacheKey key(drawing, sx, sy);
  if (!caches.polygons.Lookup(key, path)) {
    path = ParsePolygonPath(drawing, sx, sy);
    // The path stays null and all metrics stay 0. CreatePath then fails and Paint draws nothing.
    if (!path) return;
    caches.polygons.SetAt(key, path);
  }
  SetMetrics();
}

// Splits the height at the baseline, which is given in drawing units. Height 6400 with baseline
// offset 20 at scale 1 and 100% gives ascent (5120 + 4) >> 3 = 640 and descent (1280 + 4) >> 3 =
// 160, together 800 layout units or 100 pixels.
void CPolygon::SetMetrics() {
  if (!path) return;
  const long base = std::lround(baselineOffset * scaleY);
  width = (static_cast<int>(style.fontScaleX / 100 * path->width) + 4) >> 3;
  ascent = (static_cast<int>((path->height - base * 64) * style.fontScaleY / 100) + 4) >> 3;
  descent = (static_cast<int>(base * 64 * style.fontScaleY / 100) + 4) >> 3;
}

bool CPolygon::CreatePath() {
  if (!path || path->points.empty()) return false;
  const size_t n = path->points.size();
  pathTypes.assign(path->types.begin(), path->types.end());
  pathPoints.resize(n);
  // A fresh copy, because the parsed path is shared with the cache and Transform writes into the
  // points.
  for (size_t i = 0; i < n; ++i) pathPoints[i] = POINT{path->points[i].first, path->points[i].second};
  pathPointCount = static_cast<int>(n);
  return true;
}

CWord* CPolygon::Copy() const {
  auto* copy = new CPolygon(style, text, karaokeKind, karaokeFrom, karaokeTo, scaleX, scaleY, baselineOffset, caches);
  CopyStateTo(*copy);
  copy->path = path;
  return copy;
}

// ---------------------------------------------------------------- CClipper

CClipper::CClipper(const CString& drawing, CSize sz, double sx, double sy, bool inv, POINT off, RenderCaches& c)
    : CPolygon(STSStyle(), drawing, 0, 0, 0, sx, sy, 0, c), size(sz), inverse(inv), offset(off) {}

CWord* CClipper::Copy() const { return new CClipper(text, size, scaleX, scaleY, inverse, offset, caches); }

// Paints the drawing once and copies its body coverage into a mask of the full clip size. The
// result is kept in alphaMask and returned unchanged from then on, so the effect and its kind have
// to be set before the first call.
AlphaMaskPtr CClipper::BuildAlphaMask(const std::shared_ptr<CClipper>& self) {
  CClipper& c = *self;
  if (c.alphaMask) return c.alphaMask;
  if (c.size.cx < 1 || c.size.cy < 1) return nullptr;
  const AlphaMaskCacheKey key(self);
  AlphaMaskPtr mask;
  if (c.caches.masks.Lookup(key, mask)) return c.alphaMask = mask;
  // Painted at zero and without a picture, so the outline is not cut and can be cached; the offset
  // is added when the overlay is placed.
  c.Paint(POINT{0, 0}, POINT{0, 0});
  if (!c.overlayData || !c.overlayData->bodyPlane) return nullptr;
  const COverlayData& overlay = *c.overlayData;
  // Layout units to the nearest pixel. An offset sum of -20 gives -16 >> 3 = -2, so the first two
  // overlay columns are skipped and the width shrinks by 2.
  int x = (overlay.offsetX + c.offset.x + 4) >> 3, y = (overlay.offsetY + c.offset.y + 4) >> 3;
  int xo = 0, yo = 0, w = overlay.overlayWidth, h = overlay.overlayHeight;
  if (x < 0) {
    xo = -x;
    w -= xo;
    x = 0;
  }
  if (y < 0) {
    yo = -y;
    h -= yo;
    y = 0;
  }
  w = std::min(w, static_cast<int>(c.size.cx) - x);
  h = std::min(h, static_cast<int>(c.size.cy) - y);
  if (w <= 0 || h <= 0) return nullptr;
  // Widened before multiplying, so a large clip size does not overflow int.
  const size_t bytes = static_cast<size_t>(c.size.cx) * static_cast<size_t>(c.size.cy);
  try {
    mask = c.caches.maskPool->Take(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  BYTE* out = mask->buffer;
  // Fills the area the drawing does not cover: hidden normally, fully shown for an inverse clip.
  std::memset(out, c.inverse ? 64 : 0, bytes);
  for (int row = 0; row < h; ++row) {
    const BYTE* src = overlay.bodyPlane + static_cast<ptrdiff_t>(yo + row) * overlay.overlayPitch + xo;
    BYTE* dst = out + static_cast<ptrdiff_t>(y + row) * c.size.cx + x;
    // Coverage runs from 0 to 64, so 16 becomes 48 when inverted and soft edges stay soft.
    for (int i = 0; i < w; ++i) dst[i] = c.inverse ? static_cast<BYTE>(64 - src[i]) : src[i];
  }
  // The fades work on the finished mask and must come before it is cached, as the cached mask is
  // used without another fade.
  if (c.effectKind == 4)
    ApplyScrollFade(out, c.size.cx, c.size.cy, c.effect.params[0], c.effect.params[1], c.effect.params[4]);
  else if (c.effectKind == 3)
    ApplyBannerFade(out, c.size.cx, c.size.cy, c.effect.params[2]);
  c.caches.masks.SetAt(key, mask);
  return c.alphaMask = mask;
}

// ---------------------------------------------------------------- CLineBG

std::shared_ptr<CLineBG> CLineBG::FromLine(const CLine& line, RenderCaches& caches) {
  // A single word already gets one box of its own.
  if (line.words.size() < 2) return nullptr;
  const CWord& first = *line.words.front();
  if (first.style.borderStyle == 0) return nullptr;
  // Created with empty text and filled in afterwards from the first word's finished metrics and
  // its already adjusted style.
  auto bg = std::make_shared<CLineBG>(STSStyle(), CString(), 0, 0, 0, 0.0, 0.0, caches);
  bg->scaleX = first.scaleX;
  bg->scaleY = first.scaleY;
  bg->text = first.text;
  bg->style = first.style;
  bg->karaokeKind = first.karaokeKind;
  bg->karaokeFrom = first.karaokeFrom;
  bg->karaokeTo = first.karaokeTo;
  bg->width = first.width;
  bg->ascent = first.ascent;
  bg->descent = first.descent;
  // Empty text had set both flags, and Paint does nothing for a line break.
  bg->isLineBreak = bg->isWhiteSpace = false;
  for (size_t i = 1; i < line.words.size(); ++i) {
    const CWord& w = *line.words[i];
    // Weight, italic, underline and strike-out are made equal before comparing, so a bold word
    // inside a line still shares the box. Any other difference in style, scale, karaoke or height
    // means the line cannot have a single box.
    STSStyle compared = w.style;
    compared.fontWeight = bg->style.fontWeight;
    compared.italic = bg->style.italic;
    compared.underline = bg->style.underline;
    compared.strikeOut = bg->style.strikeOut;
    if (w.scaleX != bg->scaleX || w.scaleY != bg->scaleY || w.karaokeKind != bg->karaokeKind ||
        w.karaokeFrom != bg->karaokeFrom || w.karaokeTo != bg->karaokeTo || w.ascent != bg->ascent ||
        w.descent != bg->descent || !(compared == bg->style))
      return nullptr;
    // Only the width covers the whole line, while the text is still the first word's. That is
    // enough, as the box is built from the metrics and PaintBox draws nothing but the box.
    bg->width += w.width;
  }
  return bg;
}

CRect CLineBG::PaintBox(const SubPicDesc& spd, const CRect& clip, const BYTE* alphaMask, POINT position,
                        POINT origin, long long time, int fadeAlpha) {
  const bool outlined = style.outlineWidthX + style.outlineWidthY > 0;
  if (!(outlined || style.borderStyle == 1) || (karaokeKind == 2 && time < karaokeFrom)) return CRect(0, 0, 0, 0);
  int a = style.alpha[2];
  // Moves the transparency towards 255 in proportion to the fade: 55 with fade 128 gives 55 + 200
  // * 128 / 255 = 155.
  if (fadeAlpha > 0) a = a + (255 - a) * fadeAlpha / 255;
  const DWORD colour = SubtitleArgb(outlined ? style.colors[2] : style.colors[3], a);
  const RECT visible = Visible(spd, clip);
  // Must come before the test below, since Paint is what creates the box.
  Paint(position, origin, &visible);
  if (style.borderStyle == 1 && opaqueBox) {
    const DWORD sw[6] = {colour, 0xFFFFFFFFu, 0, 0, 0, 0};
    return CRect(opaqueBox->Draw(spd, clip, alphaMask, position.x, position.y, sw, true, false));
  }
  return CRect(0, 0, 0, 0);
}

// ---------------------------------------------------------------- CLine

CLine::~CLine() {
  for (CWord* w : words) delete w;
}

namespace {

// Karaoke kind 2 keeps its border hidden until the word's start time; kinds 0 and 1 are not held
// back.
bool BeforeKaraoke(const CWord& w, long long time) { return w.karaokeKind == 2 && time < w.karaokeFrom; }

template <typename PaintWord>
CRect WalkLine(const CLine& line, POINT position, PaintWord paint) {
  // Calls the painter for each word up to a line break and returns the union of the areas drawn.
  CRect box(0, 0, 0, 0);
  int x = position.x;
  for (CWord* w : line.words) {
    if (w->isLineBreak) break;
    // Words of different heights share a baseline: with line ascent 100, a word of ascent 80
    // starts 20 units lower.
    const POINT p{x, position.y + line.ascent - w->ascent};
    CRect r = paint(*w, p);
    if (!r.IsRectEmpty()) box.IsRectEmpty() ? (void)(box = r) : (void)box.UnionRect(box, r);
    // Advances even if the word drew nothing, so a hidden word keeps its place.
    x += w->width;
  }
  return box;
}

}  // namespace

CRect CLine::PaintShadow(const SubPicDesc& spd, const CRect& clip, const BYTE* mask, POINT position, POINT origin,
                         long long time, int fade) {
  const RECT visible = Visible(spd, clip);
  return WalkLine(*this, position, [&](CWord& w, POINT p) {
    const STSStyle& s = w.style;
    if (s.shadowDepthX == 0 && s.shadowDepthY == 0) return CRect(0, 0, 0, 0);
    int opacity = 255 - s.alpha[3];
    // The same fade expressed as opacity: alpha 55 with fade 51 gives 204 * 200 / 255 = 160.
    if (fade > 0) opacity = (255 - fade) * (255 - s.alpha[3]) / 255;
    const DWORD colour = SubtitleArgb(s.colors[3], 255 - opacity);
    const DWORD sw[6] = {colour, 0xFFFFFFFFu, 0, 0, 0, 0};
    // The shadow is the same word at a shifted position. The shift can change the position within
    // the pixel, so Paint is called for it separately from the other passes.
    const POINT q{p.x + static_cast<int>(s.shadowDepthX + 0.5), p.y + static_cast<int>(s.shadowDepthY + 0.5)};
    w.Paint(q, origin, &visible);
    if (s.borderStyle == 0) {
      // A fully transparent fill casts no shadow of its own, except in karaoke words; the border
      // can still cast one.
      const bool body = w.karaokeKind > 0 || s.alpha[0] < 255;
      const bool border = s.outlineWidthX + s.outlineWidthY > 0 && !BeforeKaraoke(w, time);
      return CRect(w.Draw(spd, clip, mask, q.x, q.y, sw, body, border));
    }
    if (s.borderStyle == 1 && w.opaqueBox) return CRect(w.opaqueBox->Draw(spd, clip, mask, q.x, q.y, sw, true, false));
    return CRect(0, 0, 0, 0);
  });
}

CRect CLine::PaintOutline(const SubPicDesc& spd, const CRect& clip, const BYTE* mask, POINT position, POINT origin,
                          long long time, int fade) {
  const RECT visible = Visible(spd, clip);
  return WalkLine(*this, position, [&](CWord& w, POINT p) {
    const STSStyle& s = w.style;
    const bool outlined = s.outlineWidthX + s.outlineWidthY > 0;
    if (!(outlined || s.borderStyle == 1) || BeforeKaraoke(w, time)) return CRect(0, 0, 0, 0);
    int a = s.alpha[2];
    if (fade > 0) a = a + (255 - a) * fade / 255;
    const DWORD colour = SubtitleArgb(outlined ? s.colors[2] : s.colors[3], a);
    const DWORD sw[6] = {colour, 0xFFFFFFFFu, 0, 0, 0, 0};
    w.Paint(p, origin, &visible);
    // The area under the text is filled with the border colour only if both fills are opaque and
    // nothing fades. Otherwise that colour would show through the body.
    if (s.borderStyle == 0)
      return CRect(w.Draw(spd, clip, mask, p.x, p.y, sw, s.alpha[0] == 0 && s.alpha[1] == 0 && fade == 0, true));
    if (s.borderStyle == 1 && w.opaqueBox) return CRect(w.opaqueBox->Draw(spd, clip, mask, p.x, p.y, sw, true, false));
    return CRect(0, 0, 0, 0);
  });
}

CRect CLine::PaintBody(const SubPicDesc& spd, const CRect& clip, const BYTE* mask, POINT position, POINT origin,
                       long long time, int fade) {
  const RECT visible = Visible(spd, clip);
  return WalkLine(*this, position, [&](CWord& w, POINT p) {
    const STSStyle& s = w.style;
    int a0 = s.alpha[0], a1 = s.alpha[1];
    if (fade > 0) {
      a0 = a0 + (255 - a0) * fade / 255;
      a1 = a1 + (255 - a1) * fade / 255;
    }
    DWORD c0 = SubtitleArgb(s.colors[0], a0), c1 = SubtitleArgb(s.colors[1], a1);
    // The share of the word already sung. The first colour covers the part up to the sweep column
    // and the second the rest.
    double t = 0;
    bool whole = false;
    if (w.karaokeKind == 0 || w.karaokeKind == 2) {
      if (time >= w.karaokeFrom) {
        t = 1;
        whole = true;
      }
    } else if (w.karaokeKind == 1) {
      if (time >= w.karaokeTo) {
        t = 1;
        whole = true;
      } else if (time >= w.karaokeFrom) {
        // Start 1000, end 3000 and time 1500 give 0.25. The two tests above ensure that the end
        // lies after the start, so the divisor is not 0.
        t = static_cast<double>(time - w.karaokeFrom) / (w.karaokeTo - w.karaokeFrom);
        const double z = std::fmod(s.angleZ, 360.0);
        // Text turned upside down begins at the right of its overlay, while the column counts from
        // the left. Swapping the colours and using 1 - t makes the sweep run from the right: 0.25
        // becomes 0.75.
        if (z > 90 && z < 270) {
          std::swap(c0, c1);
          t = 1 - t;
        }
        // After the swap t is exactly 1 at the start time, when the whole word still has the
        // unsung colour.
        if (t >= 1) whole = true;
      }
    }
    // Blur makes the overlay wider, so the sweep has further to go. A Gaussian blur of 2 adds 48 |
    // 1 = 49 layout units.
    int e = s.gaussianBlur > 0 ? (static_cast<int>(s.gaussianBlur * 3 * 8 + 0.5) | 1) : 0;
    if (s.blur != 0) e += 8;
    w.Paint(p, origin, &visible);
    // Read after Paint, which may replace the overlay and with it the sweep width.
    const double ow = w.overlayData ? w.overlayData->sweepWidth * 8.0 : 0.0;
    // From layout units to whole pixels. Sweep width 100, t 0.25, border 16 and no blur give (200
    // + 16) >> 3 = 27.
    const DWORD column = static_cast<DWORD>(static_cast<int>(ow * t + s.outlineWidthX + e * t) >> 3);
    const DWORD sw[6] = {c0, whole ? 0xFFFFFFFFu : 0u, c1, column, c1, 16777215u};
    return CRect(w.Draw(spd, clip, mask, p.x, p.y, sw, true, false));
  });
}

// ---------------------------------------------------------------- CSubtitle

CSubtitle::~CSubtitle() { CSubtitle::Empty(); }

// Drops the content only; alignment, scales, rectangles and wrap style keep their values.
void CSubtitle::Empty() {
  lines.clear();
  words.clear();
  for (auto& effect : effects) effect.reset();
  clipper.reset();
}

void CSubtitle::LayOutLines(CSize size, const CRect& margins) {
  std::vector<LayoutWord> metrics;
  metrics.reserve(words.size());
  for (const auto& w : words) {
    LayoutWord m;
    m.width = w->width;
    m.ascent = w->ascent;
    m.descent = w->descent;
    m.outlineWidthX = w->style.outlineWidthX;
    m.outlineWidthY = w->style.outlineWidthY;
    m.borderStyle = w->style.borderStyle;
    m.whiteSpace = w->isWhiteSpace;
    m.lineBreak = w->isLineBreak;
    // One entry for each word in the same order, so the indices in the laid-out lines lead
    // straight back to the words.
    metrics.push_back(m);
  }
  const LaidOutBlock block = ::LayOutLines(metrics, size, margins, alignment, wrapStyle, separateBoxLines);
  lines.clear();
  for (const LayoutLine& laid : block.lines) {
    auto line = std::make_unique<CLine>();
    line->width = laid.width;
    line->ascent = laid.ascent;
    line->descent = laid.descent;
    line->borderX = laid.borderX;
    line->borderY = laid.borderY;
    line->topOffset = laid.topOffset;
    for (size_t i : laid.words) {
      // A word that fits the one before it is merged into that copy, otherwise it is copied. The
      // originals stay unchanged, so the subtitle can be laid out again.
      if (!line->words.empty() && line->words.back()->Append(*words[i])) continue;
      if (CWord* copy = words[i]->Copy()) line->words.push_back(copy);
    }
    lines.push_back(std::move(line));
  }
  rect = block.rect;
  topBorder = block.topBorder;
  bottomBorder = block.bottomBorder;
}

// Makes a clip that shows the whole area, as a base for the banner or scroll fade that
// BuildAlphaMask applies.
bool CSubtitle::CreateEffectClipper(CSize size) {
  CString drawing;
  drawing.Format(L"m %d %d l %d %d %d %d %d %d", 0, 0, size.cx, 0, size.cx, size.cy, 0, size.cy);
  try {
    clipper = std::make_shared<CClipper>(drawing, size, 1.0, 1.0, false, POINT{0, 0}, caches);
  } catch (const std::bad_alloc&) {
    // An earlier clipper is still in place here, because the assignment did not happen.
    return false;
  }
  return clipper != nullptr;
}
