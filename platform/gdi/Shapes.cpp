// Lines, polygons, rectangles, rounded rectangles and ellipses with pens and
// brushes, following Windows' pixel rules: a line leaves out its end point, a
// filled figure leaves out its right and bottom edges, a one-pixel outline lies
// on the figure's first and last rows and columns.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/Objects.h"
#include "platform/gdi/Path.h"
#include "platform/gdi/Scan.h"

namespace qmv::platform::gdi {
namespace {

// Dash patterns of styled cosmetic pens, in pixels, starting with a dash.
const std::vector<int>& DashPattern(const PenObject& pen) {
  // Even entries are dashes and odd ones gaps. An empty pattern means a solid line, which is what
  // the remaining styles get here. The vectors are static because a reference to them is returned.
  static const std::vector<int> kDash{18, 6}, kDot{3, 3}, kDashDot{9, 6, 3, 6}, kDashDotDot{9, 3, 3, 3, 3, 3},
      kAlternate{1, 1}, kNone{};
  switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH:
      return kDash;
    case PS_DOT:
      return kDot;
    case PS_DASHDOT:
      return kDashDot;
    case PS_DASHDOTDOT:
      return kDashDotDot;
    case PS_ALTERNATE:
      return kAlternate;
    default:
      return kNone;
  }
}

// Gathers what the DC's pen needs for drawing once, then strokes any number of figures with it.
// The dash position lives in the object, so figures stroked by one drawer continue the pattern,
// while a new drawer starts it afresh. It holds references to the DC and its effective clip, so
// neither may go away or be changed while it is in use.
struct PenDrawer {
  DcObject& dc;
  PixelView view;
  const Region& clip;
  Paint paint;
  Paint gap;  // dash gaps in opaque mode
  std::uint8_t rop;
  std::vector<int> dashes;
  // An even index is a dash and an odd one a gap; dashLeft counts the pixels still to go in that
  // entry.
  int dashIndex = 0;
  int dashLeft = 0;
  int width = 1;
  UINT endcap = PS_ENDCAP_ROUND;
  UINT join = PS_JOIN_ROUND;

  explicit PenDrawer(DcObject& d) : dc(d), view(d.Target()), clip(d.EffectiveClip()) {
    paint = dc.PenPaint();
    rop = Rop2ToRop3(dc.state.rop2);
    const PenObject* pen = dc.state.penObject.get();
    // Without a pen object the defaults stand: one pixel wide and solid.
    if (!pen) return;
    bool geometric = pen->extended && (pen->style & PS_TYPE_MASK) == PS_GEOMETRIC;
    if (pen->extended && (pen->style & PS_STYLE_MASK) == PS_USERSTYLE) {
      for (DWORD v : pen->userStyle) dashes.push_back(static_cast<int>(v));
    } else {
      dashes = DashPattern(*pen);
    }
    // Extended cosmetic pens stay one pixel wide; the others scale with the DC, so width 3 at a
    // scale of 2 gives 6, and width 0 still gives 1.
    if (geometric || !pen->extended) {
      width = std::max(1, static_cast<int>(std::lround(pen->width * dc.ScaleX())));
    }
    if (geometric) {
      endcap = pen->style & PS_ENDCAP_MASK;
      join = pen->style & PS_JOIN_MASK;
    }
    if (width > 1) dashes.clear();  // wide pens draw solid
    // Gaps are painted, in the background colour, only for a dashed pen in opaque mode; otherwise
    // they are skipped. This has to follow the clearing of dashes for wide pens.
    gap.none = dashes.empty() || dc.state.bkMode != OPAQUE;
    gap.color = ColorToPixel(dc.state.bkColor);
    if (!dashes.empty()) dashLeft = dashes[0];
  }

  bool None() const { return paint.none; }

  // Paints one pixel and moves the dash pattern on by one. The paint is chosen before the count
  // goes down, so the pixel that ends a dash still belongs to it: with {3, 3}, three pixels get
  // the pen and the next three the gap. Pixels outside the clip count as well, so clipping does
  // not shift the pattern. A zero-length entry takes up one pixel.
  void Plot(int x, int y) {
    const Paint* p = &paint;
    if (!dashes.empty()) {
      if (dashIndex % 2 == 1) p = &gap;
      if (--dashLeft <= 0) {
        dashIndex = (dashIndex + 1) % static_cast<int>(dashes.size());
        dashLeft = std::max(1, dashes[static_cast<std::size_t>(dashIndex)]);
      }
    }
    if (!p->none) FillSpan(view, clip, y, x, x + 1, *p, rop);
  }

  // A one-pixel line from a to b, leaving out b.
  void ThinLine(POINT a, POINT b) {
    // Steps along the longer axis and moves on the other when the error drops below zero. From
    // (0,0) to (5,2) err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1) and (4,2). A
    // line whose ends coincide plots nothing.
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int x = a.x, y = a.y;
    if (dx >= dy) {
      int err = dx / 2;
      for (int i = 0; i < dx; ++i) {
        Plot(x, y);
        x += sx;
        err -= dy;
        if (err < 0) {
          y += sy;
          err += dx;
        }
      }
    } else {
      int err = dy / 2;
      for (int i = 0; i < dy; ++i) {
        Plot(x, y);
        y += sy;
        err -= dx;
        if (err < 0) {
          x += sx;
          err += dy;
        }
      }
    }
  }

  // Reverses a polygon whose signed area is negative, so that all pieces of a stroke turn the same
  // way. Under nonzero winding, overlapping pieces of opposite direction would add up to 0 and
  // leave a hole.
  static void Orient(PointList& poly) {
    double area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[i];
      const auto& b = poly[(i + 1) % poly.size()];
      area += a.x * b.y - b.x * a.y;
    }
    if (area < 0) std::reverse(poly.begin(), poly.end());
  }

  // The outline of a wide pen along the points (pixel centres), as polygons whose
  // union (nonzero winding) is the stroke.
  std::vector<PointList> WideStroke(const std::vector<POINT>& points, bool closed) const {
    std::vector<PointList> out;
    double h = width / 2.0;
    auto centre = [](POINT p) { return PointF{p.x + 0.5, p.y + 0.5}; };
    auto disc = [&](PointF c) { return EllipsePolygon(c.x - h, c.y - h, c.x + h, c.y + h); };
    std::size_t n = points.size();
    // An open line needs at least one point here, or n - 1 would wrap round; the callers see to
    // that.
    std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      PointF a = centre(points[i]), b = centre(points[(i + 1) % n]);
      double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
      // Repeated points have no direction and would divide by zero. The caps and joins below still
      // run for them, so a single point with round caps becomes a disc.
      if (len == 0) continue;
      // (ux, uy) runs along the segment and (nx, ny) is half the pen width across it. For width 4
      // from (0,0) to (10,0) the quad spans x 0.5 to 10.5 and y -1.5 to 2.5.
      double ux = dx / len, uy = dy / len, nx = -uy * h, ny = ux * h;
      bool firstEnd = !closed && i == 0, lastEnd = !closed && i + 1 == segments;
      // Square caps lengthen the line by half the width, at the two open ends only; inner vertices
      // are left to the joins.
      double ea = (firstEnd && endcap == PS_ENDCAP_SQUARE) ? h : 0,
             eb = (lastEnd && endcap == PS_ENDCAP_SQUARE) ? h : 0;
      PointF a2{a.x - ux * ea, a.y - uy * ea}, b2{b.x + ux * eb, b.y + uy * eb};
      out.push_back(
          PointList{{a2.x + nx, a2.y + ny}, {b2.x + nx, b2.y + ny}, {b2.x - nx, b2.y - ny}, {a2.x - nx, a2.y - ny}});
    }
    // Joins and round caps.
    for (std::size_t i = 0; i < n; ++i) {
      bool end = !closed && (i == 0 || i + 1 == n);
      PointF c = centre(points[i]);
      if (end) {
        if (endcap == PS_ENDCAP_ROUND) out.push_back(disc(c));
        continue;
      }
      if (join == PS_JOIN_ROUND) {
        out.push_back(disc(c));
        continue;
      }
      // The vertices before and after this one, wrapping round for closed figures.
      PointF p = centre(points[(i + n - 1) % n]), q = centre(points[(i + 1) % n]);
      double d1x = c.x - p.x, d1y = c.y - p.y, d2x = q.x - c.x, d2y = q.y - c.y;
      double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
      if (l1 == 0 || l2 == 0) continue;
      d1x /= l1, d1y /= l1, d2x /= l2, d2y /= l2;
      double cross = d1x * d2y - d1y * d2x;
      double side = cross > 0 ? -1 : 1;  // the outer side of the turn
      // The outer corners of the incoming and outgoing segments. Going right and then down, cross
      // is 1 and side is -1, so o1 lies h above the vertex and o2 lies h to its right. Together
      // with the vertex they form the bevel, which is also the fallback for a mitre.
      PointF o1{c.x - d1y * h * side, c.y + d1x * h * side}, o2{c.x - d2y * h * side, c.y + d2x * h * side};
      PointList wedge{c, o1, o2};
      if (join == PS_JOIN_MITER) {
        // Cosine of half the turning angle, by the half-angle formula; max guards the root against
        // a tiny negative from rounding. A right-angle turn gives 0.707 and a reach of 1.414 h,
        // which puts the tip at h right of and h above the vertex. Turns sharper than the limit
        // keep the bevel.
        double cosHalf = std::sqrt(std::max(0.0, (1 + d1x * d2x + d1y * d2y) / 2));
        if (cosHalf > 0.1) {  // miter limit 10
          double mx = o1.x + o2.x - 2 * c.x, my = o1.y + o2.y - 2 * c.y, ml = std::hypot(mx, my);
          if (ml > 0) {
            double reach = h / cosHalf;
            wedge = PointList{c, o1, {c.x + mx / ml * reach, c.y + my / ml * reach}, o2};
          }
        }
      }
      out.push_back(wedge);
    }
    for (auto& poly : out) Orient(poly);
    return out;
  }

  // Strokes target points; `closed` adds the closing segment.
  void Stroke(const std::vector<POINT>& points, bool closed) {
    if (None() || points.empty()) return;
    if (width <= 1) {
      // Each segment leaves out its end point, so a vertex shared with the next segment is plotted
      // once. With a raster operation such as XOR, plotting it twice would undo it.
      for (std::size_t i = 0; i + 1 < points.size(); ++i) ThinLine(points[i], points[i + 1]);
      if (closed && points.size() > 1) ThinLine(points.back(), points.front());
      return;
    }
    RECT limit{0, 0, view.width, view.height};
    // All pieces are scanned into one region before filling, so places where segments, joins and
    // caps overlap are painted once.
    FillRegion(view, clip, ScanPolygons(WideStroke(points, closed), WINDING, limit), paint, rop);
  }
};

std::vector<POINT> ToTargetPoints(const DcObject& dc, const POINT* points, std::size_t count) {
  std::vector<POINT> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = dc.ToTarget(points[i].x, points[i].y);
  return out;
}

// The pixels within one step (4-neighbourhood) of the region's edge.
Region Erode(const Region& r) {
  // Intersecting the region with itself moved by one pixel in each direction keeps the pixels
  // whose four neighbours are also inside. A 10 x 10 square becomes 8 x 8, and anything one or two
  // pixels thin disappears.
  Region out = r;
  for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
    Region moved = r;
    moved.Offset(dx, dy);
    out = Region::Combine(out, moved, RGN_AND);
  }
  return out;
}

// Takes one layer off per step and stops early once nothing is left. A 100 x 100 square shrunk by
// 3 is 94 x 94.
Region ShrinkBy(const Region& r, int steps) {
  Region out = r;
  for (int i = 0; i < steps && !out.Empty(); ++i) out = Erode(out);
  return out;
}

Region RoundRectRegion(int left, int top, int right, int bottom, int w, int h, const RECT& limit) {
  // w and h are the full size of the corner ellipse, not its radii. Their sign is ignored and they
  // are held to the box; at 1 or less there is no curve to draw.
  w = std::min(std::abs(w), right - left);
  h = std::min(std::abs(h), bottom - top);
  if (w <= 1 || h <= 1) return Region(RECT{left, top, right, bottom});
  // The figure is an upright strip, a level strip and four corner ellipses. A 100 x 60 box with 20
  // x 20 corners gets columns 10 to 90 at full height, rows 10 to 50 at full width and a 20 x 20
  // ellipse in each corner.
  Region out(RECT{left + w / 2, top, right - w / 2, bottom});
  out = Region::Combine(out, Region(RECT{left, top + h / 2, right, bottom - h / 2}), RGN_OR);
  Region corners[] = {EllipseRegion(left, top, left + w, top + h, limit),
                      EllipseRegion(right - w, top, right, top + h, limit),
                      EllipseRegion(left, bottom - h, left + w, bottom, limit),
                      EllipseRegion(right - w, bottom - h, right, bottom, limit)};
  for (const auto& c : corners) out = Region::Combine(out, c, RGN_OR);
  return out;
}

// Draws a closed figure given as the region its one-pixel outline encloses
// (`shape(inset)` gives the figure's region grown or shrunk by whole pixels of a
// pen band, `inset` positive inwards).
template <class Shape>
void DrawFigure(DcObject& dc, Shape&& shape) {
  // The value -1000 passed to shape is a marker, not an inset: the callers' lambdas answer it with
  // the figure less its last row and column. Each new shape has to handle it too.
  PixelView view = dc.Target();
  if (!view.Valid()) return;
  const Region& clip = dc.EffectiveClip();
  std::uint8_t rop = Rop2ToRop3(dc.state.rop2);
  Paint brush = dc.BrushPaint();
  Paint pen = dc.PenPaint();
  const PenObject* penObject = dc.state.penObject.get();
  if (pen.none) {
    // Without a pen the figure is one pixel smaller in width and height.
    FillRegion(view, clip, shape(-1000), brush, rop);
    return;
  }
  int width = 1;
  // Extended pens other than geometric ones stay one pixel wide here, as in PenDrawer.
  if (penObject && (!penObject->extended || (penObject->style & PS_TYPE_MASK) == PS_GEOMETRIC)) {
    width = std::max(1, static_cast<int>(std::lround(penObject->width * dc.ScaleX())));
  }
  bool insideFrame = penObject && (penObject->style & PS_STYLE_MASK) == PS_INSIDEFRAME;
  // A wide pen is centred on the outline, so the figure first grows by half the width. For width 4
  // it grows by 2 and then shrinks by 4, leaving a band from 2 outside to 2 inside. An
  // inside-frame pen starts at the figure itself and goes inwards only.
  Region outer = insideFrame || width == 1 ? shape(0) : shape(-(width / 2));
  Region inner = ShrinkBy(outer, width);
  // The brush goes first, reaching to one pixel inside the figure, and a wide pen then paints over
  // its rim. If the figure is thinner than the pen, inner is empty and the band is all of outer.
  FillRegion(view, clip, Erode(shape(0)), brush, rop);
  FillRegion(view, clip, Region::Combine(outer, inner, RGN_DIFF), pen, rop);
}

}  // namespace

// The points must already be in target coordinates.
void StrokeTargetPolyline(DcObject& dc, const std::vector<POINT>& points, bool closed) {
  PenDrawer pen(dc);
  pen.Stroke(points, closed);
}

std::vector<PointList> PenOutline(DcObject& dc, const std::vector<POINT>& points, bool closed) {
  PenDrawer pen(dc);
  if (pen.None() || points.size() < 2) return {};
  if (pen.width <= 1) {
    // A one-pixel pen covers the pixels of its line: one square per pixel centre.
    std::vector<PointList> out;
    // Runs once per segment: three points give two rounds when open and three when closed, the
    // last one wrapping back to the first point.
    for (std::size_t i = 0; i + 1 < points.size() + (closed ? 1 : 0); ++i) {
      POINT a = points[i], b = points[(i + 1) % points.size()];
      out.push_back(PointList{{double(std::min(a.x, b.x)), double(std::min(a.y, b.y))},
                              {double(std::max(a.x, b.x) + 1), double(std::min(a.y, b.y))},
                              {double(std::max(a.x, b.x) + 1), double(std::max(a.y, b.y) + 1)},
                              {double(std::min(a.x, b.x)), double(std::max(a.y, b.y) + 1)}});
    }
    return out;
  }
  return pen.WideStroke(points, closed);
}

}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  // The position is kept in logical coordinates, as the caller gave it.
  if (previous) *previous = dc->state.position;
  dc->state.position = POINT{x, y};
  if (Recording(*dc)) DcPath(*dc).newFigure = true;
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT point) {
  auto dc = LookupDc(hdc);
  if (!dc || !point) return FALSE;
  *point = dc->state.position;
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  POINT from = dc->state.position;
  if (Recording(*dc)) {
    POINT to{x, y};
    RecordPolyline(*dc, &to, 1, true, false);
    dc->state.position = to;
    return TRUE;
  }
  // The position moves before the target is tested, so a DC with nothing to draw on still keeps
  // track of it.
  dc->state.position = POINT{x, y};
  if (!dc->Target().Valid()) return TRUE;
  PenDrawer pen(*dc);
  // The end pixel is left out, so a following LineTo that starts there does not paint it twice.
  pen.Stroke({dc->ToTarget(from.x, from.y), dc->ToTarget(x, y)}, false);
  return TRUE;
}

// Neither reads nor moves the current position, unlike PolylineTo.
BOOL Polyline(HDC hdc, const POINT* points, int count) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Recording(*dc)) {
    RecordPolyline(*dc, points, static_cast<std::size_t>(count), false, false);
    return TRUE;
  }
  if (!dc->Target().Valid()) return TRUE;
  PenDrawer pen(*dc);
  pen.Stroke(ToTargetPoints(*dc, points, static_cast<std::size_t>(count)), false);
  return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count) {
  auto dc = LookupDc(hdc);
  if (!dc || (!points && count)) return FALSE;
  if (count == 0) return TRUE;
  if (Recording(*dc)) {
    RecordPolyline(*dc, points, count, true, false);
    dc->state.position = points[count - 1];
    return TRUE;
  }
  // The line starts at the current position, which must be read before the next statement but one
  // overwrites it.
  std::vector<POINT> all{dc->state.position};
  all.insert(all.end(), points, points + count);
  dc->state.position = points[count - 1];
  if (!dc->Target().Valid()) return TRUE;
  PenDrawer pen(*dc);
  pen.Stroke(ToTargetPoints(*dc, all.data(), all.size()), false);
  return TRUE;
}

// Stops at the first polyline that fails; those before it have already been drawn. Each goes
// through Polyline with its own pen, so dash patterns restart.
BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines) {
  if (!points || !counts) return FALSE;
  for (DWORD i = 0; i < polylines; ++i) {
    if (!Polyline(hdc, points, static_cast<int>(counts[i]))) return FALSE;
    points += counts[i];
  }
  return TRUE;
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  if (!points || !counts || polygons <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Recording(*dc)) {
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
      RecordPolyline(*dc, p, static_cast<std::size_t>(counts[i]), false, true);
      p += counts[i];
    }
    return TRUE;
  }
  PixelView view = dc->Target();
  if (!view.Valid()) return TRUE;
  std::vector<PointList> polys;
  std::vector<std::vector<POINT>> outlines;
  const POINT* p = points;
  for (int i = 0; i < polygons; ++i) {
    // Counts are checked while the outlines are being built, and painting starts after the loop,
    // so a bad count leaves the target untouched.
    if (counts[i] < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    outlines.push_back(ToTargetPoints(*dc, p, static_cast<std::size_t>(counts[i])));
    PointList poly;
    for (const POINT& t : outlines.back()) poly.push_back(PointF{static_cast<double>(t.x), static_cast<double>(t.y)});
    polys.push_back(std::move(poly));
    p += counts[i];
  }
  RECT limit{0, 0, view.width, view.height};
  // All polygons are scanned together so that the fill mode applies across them: under ALTERNATE,
  // a polygon inside another cuts a hole. The fill takes the vertices as pixel edges, while the
  // pen takes them as pixels: a square from 0 to 10 fills columns 0 to 9 and has its right outline
  // on column 10.
  FillRegion(view, dc->EffectiveClip(), ScanPolygons(polys, dc->state.polyFillMode, limit), dc->BrushPaint(),
             Rop2ToRop3(dc->state.rop2));
  // Drawn after the fill so that the outline lies on top. One drawer serves all outlines, so a
  // dash pattern runs on from one to the next.
  PenDrawer pen(*dc);
  for (const auto& outline : outlines) pen.Stroke(outline, true);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) { return PolyPolygon(hdc, points, &count, 1); }

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  // The advanced graphics mode takes in the right and bottom edges.
  if (dc->state.graphicsMode == GM_ADVANCED) {
    (right >= left ? right : left) += 1;
    (bottom >= top ? bottom : top) += 1;
  }
  if (Recording(*dc)) {
    RecordRectangle(*dc, left, top, right, bottom);
    return TRUE;
  }
  // Such a transform can turn the rectangle into a shape that r cannot describe, so the figure is
  // drawn from its recorded outline.
  if (!dc->state.WorldKeepsAxes()) {
    DrawRecordedFigure(*dc, [&] { RecordRectangle(*dc, left, top, right, bottom); });
    return TRUE;
  }
  RECT r = dc->ToTargetRect(RECT{left, top, right, bottom});
  DrawFigure(*dc, [&](int grow) {
    if (grow == -1000) return Region(RECT{r.left, r.top, r.right - 1, r.bottom - 1});
    // DrawFigure's insets are positive inwards, so the sign is turned: -2 moves each edge out by
    // 2.
    int g = -grow;
    return Region(RECT{r.left - g, r.top - g, r.right + g, r.bottom + g});
  });
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  if (dc->state.graphicsMode == GM_ADVANCED) {
    (right >= left ? right : left) += 1;
    (bottom >= top ? bottom : top) += 1;
  }
  if (Recording(*dc)) {
    RecordRoundRect(*dc, left, top, right, bottom, width, height);
    return TRUE;
  }
  if (!dc->state.WorldKeepsAxes()) {
    DrawRecordedFigure(*dc, [&] { RecordRoundRect(*dc, left, top, right, bottom, width, height); });
    return TRUE;
  }
  RECT r = dc->ToTargetRect(RECT{left, top, right, bottom});
  PixelView view = dc->Target();
  RECT limit{0, 0, view.width, view.height};
  DrawFigure(*dc, [&](int grow) {
    if (grow == -1000) return RoundRectRegion(r.left, r.top, r.right - 1, r.bottom - 1, width, height, limit);
    int g = -grow;
    // The corner ellipse grows by g on each side too, which keeps its centre in place: with g = 2,
    // a 20-wide corner becomes 24 wide and its centre stays at left - 2 + 12 = left + 10.
    return RoundRectRegion(r.left - g, r.top - g, r.right + g, r.bottom + g, width + 2 * g, height + 2 * g, limit);
  });
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  if (Recording(*dc)) {
    RecordEllipse(*dc, left, top, right, bottom);
    return TRUE;
  }
  if (!dc->state.WorldKeepsAxes()) {
    DrawRecordedFigure(*dc, [&] { RecordEllipse(*dc, left, top, right, bottom); });
    return TRUE;
  }
  RECT r = dc->ToTargetRect(RECT{left, top, right, bottom});
  PixelView view = dc->Target();
  RECT limit{0, 0, view.width, view.height};
  DrawFigure(*dc, [&](int grow) {
    if (grow == -1000) return EllipseRegion(r.left, r.top, r.right - 1, r.bottom - 1, limit);
    int g = -grow;
    // Widening the box by g on each side keeps the centre and adds g to both radii.
    return EllipseRegion(r.left - g, r.top - g, r.right + g, r.bottom + g, limit);
  });
  return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN handle, HBRUSH brushHandle, int width, int height) {
  auto dc = LookupDc(hdc);
  auto region = LookupRegion(handle);
  auto brush = LookupAs<BrushObject>(brushHandle);
  if (!dc || !region || !brush) return FALSE;
  PixelView view = dc->Target();
  if (!view.Valid()) return TRUE;
  // The frame is the region less itself moved inwards by the width and height.
  Region inner = region->region;
  // Works like Erode, but moves by the whole frame size at once. A 100 x 100 square with width 3
  // and height 2 leaves an inner part of 94 x 96.
  for (auto [dx, dy] : {std::pair{width, 0}, {-width, 0}, {0, height}, {0, -height}}) {
    Region moved = region->region;
    moved.Offset(dx, dy);
    inner = Region::Combine(inner, moved, RGN_AND);
  }
  const Region frame = Region::Combine(region->region, inner, RGN_DIFF);
  // The frame is worked out in the region's own coordinates and only then taken to the target. It
  // uses the brush passed in and a fixed raster operation, so the DC's selected brush and rop2
  // play no part.
  FillRegion(view, dc->EffectiveClip(), dc->TargetRegion(frame), dc->BrushPaint(*brush), 0xF0);
  return TRUE;
}

// ---- Shaped regions ----

namespace {
// Region handles are made without a DC, so there is no surface to limit the scan. This bound
// stands in for it and leaves room for sums of coordinates in 32 bits.
constexpr RECT kRegionLimit{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return NewRegion(EllipseRegion(left, top, right, bottom, kRegionLimit));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  // RoundRectRegion measures right - left and bottom - top; swapped edges would make these
  // negative and lose the rounding.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return NewRegion(RoundRectRegion(left, top, right, bottom, width, height, kRegionLimit));
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
  if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<PointList> polys;
  for (int i = 0; i < polygons; ++i) {
    // A count of zero is allowed and adds a polygon without edges, which the scan passes over.
    if (counts[i] < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    PointList poly;
    for (int k = 0; k < counts[i]; ++k)
      poly.push_back(PointF{static_cast<double>(points[k].x), static_cast<double>(points[k].y)});
    // Moves on to the next polygon's points, which follow directly in the same array.
    points += counts[i];
    polys.push_back(std::move(poly));
  }
  return NewRegion(ScanPolygons(polys, fillMode, kRegionLimit));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}
