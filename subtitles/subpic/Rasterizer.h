// The outline rasterizer behind every glyph, drawing and clip mask painted
// into a subpicture. Four stages, each leaving its result for the next:
//   1. path capture: GDI-style points and point types in `pathPoints` and
//      `pathTypes` (EndPath, AddGlyphOutline, or appended directly);
//   2. scan conversion (BuildOutline): horizontal spans on a 1/8-pixel grid;
//   3. widening (WidenOutline) and coverage (Rasterize): body and border
//      planes of 0..64 per pixel, blurred as asked;
//   4. blending (Draw): the planes with a colour into a 32-bit subpicture.
//
// Units: path points are 1/64 pixel when scan conversion starts; outline
// coordinates are 1/8 pixel; coverage planes are pixels. The outline and
// overlay are shared so that render caches can keep them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"
#include "subtitles/subpic/SubPicInterfaces.h"

// One horizontal run of an outline row: two words (row + 2^30) << 32 |
// (x + 2^30), the left end inclusive, the right end exclusive.
struct Span {
  std::uint64_t left;
  std::uint64_t right;
};

constexpr std::uint32_t kSpanBias = 0x40000000u;
inline std::uint64_t SpanWord(std::int64_t row, std::int64_t x) {
  return (static_cast<std::uint64_t>(row + kSpanBias) << 32) | static_cast<std::uint32_t>(x + kSpanBias);
}

struct COutlineData {
  int width = 0;    // outline units
  int height = 0;   // outline rows
  int originX = 0;  // outline units, a multiple of 8
  int originY = 0;
  int wideBorder = 0;  // set by whoever widens the outline
  // Set by ClipOutline: the outline units cut away on the left (a multiple
  // of 8) and the width before the cut, so that a karaoke sweep still spans
  // the whole shape.
  int clipLeft = 0;
  int fullWidth = 0;
  bool clipped = false;
  std::vector<Span> outline;
  std::vector<Span> wideOutline;
};

struct COverlayData {
  COverlayData() = default;
  ~COverlayData();
  COverlayData(const COverlayData&) = delete;
  COverlayData& operator=(const COverlayData&) = delete;

  int offsetX = 0;  // outline units, relative to the drawing position
  int offsetY = 0;
  int overlayWidth = 0;  // pixels
  int overlayHeight = 0;
  int overlayPitch = 0;         // a multiple of 16
  BYTE* bodyPlane = nullptr;    // 16-byte aligned, 0..64 per pixel
  BYTE* borderPlane = nullptr;  // the widened shape, body included
  // Where a karaoke sweep's column is counted from: the pixels the planes
  // start right of the uncut shape's, and that shape's plane width.
  int sweepShift = 0;
  int sweepWidth = 0;
};

// The ellipse of a border's radii, in outline units, with a memo of where
// the arcs of two of its copies cross. The memo holds every pair while that
// takes at most kDenseMemoEntries; a larger border keeps the pairs asked
// last in a table of fixed size instead, so that a huge border costs time
// but not memory by the square of its size.
class CEllipse {
 public:
  CEllipse(int rx, int ry);

  static constexpr std::size_t kDenseMemoEntries = std::size_t{1} << 22;
  static constexpr std::size_t kHashedMemoEntries = std::size_t{1} << 16;

  int Rx() const { return m_rx; }
  int Ry() const { return m_ry; }
  // Half width of the ellipse on the row `d` rows from its centre.
  int HalfWidth(int d) const { return m_halfWidths[static_cast<std::size_t>(m_ry + d)]; }
  const std::vector<int>& HalfWidths() const { return m_halfWidths; }

  // For an older centre at (0, 0) and a newer one at (dx, dy), dy >= 0: the
  // last row, counted from the older, on which the older's left arc reaches
  // at least as far left as the newer's; INT_MAX when the older never yields,
  // INT_MIN when the newer is outermost from its first row.
  // The sweep asks this for nearly every span end, almost always for a pair
  // it has asked before: the memo lookup stays inline, with one unsigned
  // comparison per bound.
  int CrossingRow(int dx, int dy) {
    const std::uint32_t column = static_cast<std::uint32_t>(dx) + static_cast<std::uint32_t>(m_rx - 1);
    if (column >= m_columns || static_cast<std::uint32_t>(dy) >= static_cast<std::uint32_t>(m_twoRy))
      return dx > 0 ? INT32_MAX : INT32_MIN;
    if (!m_dense) return HashedCrossingRow(dx, dy);
    int& entry = m_crossingCache[static_cast<std::size_t>(dy) * m_columns + column];
    if (entry == kCrossingNotComputed) entry = ComputeCrossingRow(dx, dy);
    return entry;
  }

 private:
  static constexpr int kCrossingNotComputed = static_cast<int>(0x80000001u);
  int ComputeCrossingRow(int dx, int dy) const;
  int HashedCrossingRow(int dx, int dy);

  int m_rx, m_ry, m_twoRx, m_twoRy;
  std::vector<int> m_halfWidths;
  std::size_t m_columns;
  bool m_dense;
  std::vector<int> m_crossingCache;
  std::vector<std::uint64_t> m_hashedKeys;  // (dy << 32 | column) + 1; 0: empty
};

// FreeType's handles, as its own headers declare them.
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_LibraryRec_* FT_Library;

// 64-bit FNV-1a over the UTF-16 code units of a name (low byte first), and
// over a character code's low and high byte.
struct GlyphNameHash {
  std::size_t operator()(const std::wstring& name) const;
};
struct GlyphCodeHash {
  std::size_t operator()(std::uint16_t code) const;
};

// What AddGlyphOutline needs of the text renderer's font cache: FreeType
// faces by face name (compared exactly), each sized so that its outline units
// divided by 64 are the units of a GDI path of the same font.
class CGlyphFontMap {
 public:
  struct Face {
    FT_Face face = nullptr;
    std::unordered_map<std::uint16_t, unsigned, GlyphCodeHash> charMap;  // code to glyph index
    int ascent = 0;                                                      // tmAscent of the GDI font, in path units
  };

  CGlyphFontMap() = default;
  ~CGlyphFontMap();
  CGlyphFontMap(const CGlyphFontMap&) = delete;
  CGlyphFontMap& operator=(const CGlyphFontMap&) = delete;

  // The FreeType library, initialised on first use; null when that fails
  // (it is tried again on the next call).
  FT_Library Library();
  // Takes over `face` (opened with this map's library) under `name`.
  Face& AddFace(const std::wstring& name, FT_Face face, int ascent);
  Face* Find(const std::wstring& name);

 private:
  FT_Library m_library = nullptr;
  std::unordered_map<std::wstring, Face, GlyphNameHash> m_faces;
};

class Rasterizer {
 public:
  Rasterizer();
  virtual ~Rasterizer();

  // Appends the GDI path just drawn into `hdc` (closing its figure and ending
  // it), each point moved right by xOffset. True with nothing appended for an
  // empty path; false when GDI fails (the path is aborted).
  bool EndPath(HDC hdc, int xOffset);
  // Appends the outline of `ch` from the face `faceName` of `fontMap`.
  bool AddGlyphOutline(bool resetPath, const std::wstring& faceName, std::uint16_t ch, int xOffset,
                       CGlyphFontMap& fontMap);
  // Scan-converts the captured path (1/64 pixel) into a new outline and
  // empties the path. False for an empty path or when memory runs out. With
  // `rows` (outline units), only the rows from its top to its bottom get
  // spans; the outline's box stays that of the whole path.
  bool BuildOutline(const RECT* rows = nullptr);
  // Keeps of a just-built outline only what can show inside `visible`
  // (outline units, in the path's coordinates) once widened by radii rx, ry
  // and blurred, so that a shape far larger than the picture is not widened,
  // covered and blurred whole. Pixels inside `visible` come out as they would
  // without the cut. True when something was cut (the outline then belongs
  // to this drawing position only).
  bool ClipOutline(const RECT& visible, int rx, int ry, int boxBlurPasses, double gaussianSigma);
  // The area whose outline can show inside `visible` after that widening
  // and blur; false when the blur is too wide to bound.
  static bool ReachedArea(const RECT& visible, int rx, int ry, int boxBlurPasses, double gaussianSigma,
                          RECT& reached);
  // Widens the outline by `ellipse` (whose radii the caller set, with
  // wideBorder = max(rx, ry)).
  void WidenOutline(int ry);
  // Replaces the overlay by the coverage of the outline drawn at the
  // sub-pixel position (xsub & 7, ysub & 7), blurred. False when the planes
  // cannot be had.
  bool Rasterize(int xsub, int ysub, int boxBlurPasses, double gaussianSigma);
  // Blends the overlay into `spd` inside `clipRect`; returns what it touched.
  RECT Draw(const SubPicDesc& spd, RECT clipRect, const BYTE* alphaMask, int xsub, int ysub, const DWORD* switchPoints,
            bool body, bool border) const;
  // Blends `color` (ARGB, opacity on top) over `width` pixels of row y.
  void FillSolidRect(const SubPicDesc& spd, int x, int y, int width, DWORD color) const;

  // Whether the processor and system offer AVX2, from CPUID leaf 1 (ECX),
  // leaf 7 sub-leaf 0 (EBX) and XCR0.
  static bool ChooseAvx2(std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx, std::uint64_t xcr0);
  bool UsesAvx2() const { return m_useAVX2; }
  // For tests and benchmarks: pick the kernels.
  void SetUseAvx2(bool use) { m_useAVX2 = use; }

  void ResetPath();
  void AppendPathPoint(BYTE type, LONG x, LONG y);

  bool firstSet = false;
  POINT firstPoint{};
  POINT lastPoint{};
  std::vector<BYTE> pathTypes;
  std::vector<POINT> pathPoints;
  int pathPointCount = 0;

  std::shared_ptr<CEllipse> ellipse;
  std::shared_ptr<COutlineData> outlineData;
  std::shared_ptr<COverlayData> overlayData;

 private:
  // A crossing of a path's line with an outline row.
  struct Edge {
    // Left unset when made: the scan conversion sizes its array and then
    // writes every record it made room for.
    Edge() {}
    Edge(int crossedRow, int position) : row(crossedRow), posAndDir(position) {}
    int row;
    int posAndDir;  // x * 2, plus 1 for a line going down
  };
  void AddLineEdges(LONG x0, LONG y0, LONG x1, LONG y1);
  void AddCurveEdges(int i, bool spline);
  void ExtendCurveBounds(int i, bool spline, LONG& minX, LONG& minY, LONG& maxX, LONG& maxY) const;
  void CloseFigure();

  bool m_useAVX2;
  std::vector<Edge> m_edgeBuffer;           // in the order the path makes them
  std::vector<std::uint32_t> m_scanBuffer;  // per row: its crossing count, then where they go
  int m_outlineHeight = 0;
  std::int64_t m_rowFrom = 0, m_rowTo = 0;  // the rows that get crossings
};
