// Font objects and text layout shared by TextOut, DrawText, glyph outlines and paths.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/Objects.h"

namespace qmv::platform::gdi {

class FontObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_FONT; }
  int Describe(int size, void* buffer) const override;
  // The face this font draws with (matched and sized on first use).
  std::shared_ptr<SizedFace> Face();

  LOGFONTW log{};

 private:
  std::mutex m_lock;
  std::shared_ptr<SizedFace> m_face;
};

std::shared_ptr<FontObject> MakeFont(const LOGFONTW& log);
// The DC's selected font face (the stock system font when none is selected).
std::shared_ptr<SizedFace> DcFace(DcObject& dc);
std::shared_ptr<FontObject> DcFont(DcObject& dc);

// Glyphs of a run in visual order with their pen advances.
struct TextRun {
  std::vector<const GlyphImage*> glyphs;
  std::vector<int> advances;    // pixels, extra spacing and lpDx included
  std::vector<char32_t> chars;  // the characters in visual order (0 for glyph indices)
  // Each glyph's offset from its pen position (x right, y up) where a shaper
  // placed it (marks); empty when every glyph sits on its pen.
  std::vector<POINT> offsets;
  // For shaped text, the index of the first character of each glyph's cluster.
  std::vector<std::size_t> clusters;
  int width = 0;
};

// Lays a run out left to right in visual order (right-to-left runs reordered and
// mirrored); `dx` gives advances per character as ExtTextOutW's lpDx does.
TextRun LayoutText(SizedFace& face, const WCHAR* text, std::size_t count, int charExtra, const INT* dx,
                   bool glyphIndices, bool rtlBase);

// Each character's advance in logical order, as text output places it:
// shaped text gives a cluster's whole advance to its first character and 0
// to the others.
std::vector<int> CharAdvances(SizedFace& face, const WCHAR* text, std::size_t count, int charExtra, bool rtlBase);

// The angles a DC's font draws at (radians, counterclockwise on the screen):
// the baseline's (the escapement) and the glyphs' (the orientation in the
// advanced graphics mode, else the escapement); a mirrored DC turns the
// other way.
struct TextAngles {
  int escapement = 0;   // tenths of a degree, as the font gives it
  int orientation = 0;  // likewise
  double radians = 0;
  double glyphRadians = 0;
  bool Level() const { return escapement == 0 && orientation == 0; }
};
TextAngles FontAngles(const DcObject& dc, const LOGFONTW& log);
// Draws a run at those angles, turned about `pivot` (target coordinates),
// its cell first in `*background` when given.
void DrawRunAtAngles(PixelView& view, const Region& clip, const TextRun& run, SizedFace& face, const LOGFONTW& log,
                     int x, int y, POINT pivot, const TextAngles& angles, const COLORREF* background, COLORREF color);

// Draws a laid-out run with its left edge at x and baseline at y (target
// coordinates), clipped to `clip`, in `color`; underline and strike-out follow the font.
void DrawRun(PixelView& view, const Region& clip, const TextRun& run, SizedFace& face, const LOGFONTW& log, int x,
             int y, COLORREF color);

}  // namespace qmv::platform::gdi
