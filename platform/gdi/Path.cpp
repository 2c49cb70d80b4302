/*
 * Records drawing calls into a path for each DC and turns finished paths into fills, strokes,
 * regions and new outlines. Points are stored in device units relative to the DC origin, so later
 * mapping changes don't move them, and painting adds the origin. BeginPath opens a path and
 * EndPath finishes it; the calls that use one go through DcWithPath, which demands a finished
 * path. Curves stay Beziers until they are flattened into polygons. A mutex guards the map of
 * paths, while the contents of each path rely on the DC's own lock.
 */
#include "platform/gdi/Path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/gdi/Text.h"

namespace qmv::platform::gdi {

// Stores no point. The next segment pushes its own start, so several moves in a row leave nothing
// behind.
void PathState::MoveTo(POINT p) {
  (void)p;
  newFigure = true;
}

// `from` counts only when a figure begins. After a move, A to B stores A as PT_MOVETO and B as
// PT_LINETO; B to C then adds C alone.
void PathState::LineTo(POINT from, POINT to) {
  if (newFigure) {
    points.push_back(from);
    types.push_back(PT_MOVETO);
    newFigure = false;
  }
  points.push_back(to);
  types.push_back(PT_LINETO);
}

void PathState::BezierTo(POINT from, POINT c1, POINT c2, POINT to) {
  if (newFigure) {
    points.push_back(from);
    types.push_back(PT_MOVETO);
    newFigure = false;
  }
  // Each curve adds exactly three PT_BEZIERTO entries, and Figures depends on reading them in
  // threes.
  for (POINT p : {c1, c2, to}) {
    points.push_back(p);
    types.push_back(PT_BEZIERTO);
  }
}

// The flag goes on the last point, and the next segment then starts a new figure. A second call in
// a row does nothing, as newFigure is already set.
void PathState::CloseFigure() {
  if (!types.empty() && !newFigure) {
    types.back() |= PT_CLOSEFIGURE;
    newFigure = true;
  }
}

namespace {

// Paths are per DC and rarely used; they live beside the DC objects.
std::mutex& PathsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<const DcObject*, PathState>& Paths() {
  static auto* paths = new std::map<const DcObject*, PathState>;
  return *paths;
}

POINT Device(const DcObject& dc, int x, int y) { return dc.ToDevice(x, y); }

}  // namespace

// Creates an empty path on first use. The reference outlives the guard because std::map doesn't
// move its entries when others come or go; only ForgetPath for this DC ends it.
PathState& DcPath(DcObject& dc) {
  std::lock_guard guard(PathsLock());
  return Paths()[&dc];
}

// Paths are keyed by address, so a DC that goes away must be forgotten, or a new one at the same
// address would inherit its path.
void ForgetPath(const DcObject& dc) {
  std::lock_guard guard(PathsLock());
  Paths().erase(&dc);
}

// Uses find rather than DcPath, so asking doesn't create an entry.
bool Recording(DcObject& dc) {
  std::lock_guard guard(PathsLock());
  auto it = Paths().find(&dc);
  return it != Paths().end() && it->second.open;
}

// With startAtCurrent each point is the end of a line from the current position; otherwise
// points[0] is the start. The DC's position is read but not moved, which is left to the caller.
void RecordPolyline(DcObject& dc, const POINT* points, std::size_t count, bool startAtCurrent, bool close) {
  PathState& path = DcPath(dc);
  if (count == 0) return;
  std::size_t first = 0;
  POINT from =
      startAtCurrent ? Device(dc, dc.state.position.x, dc.state.position.y) : Device(dc, points[0].x, points[0].y);
  if (!startAtCurrent) {
    // Makes the first LineTo store points[0] as the start of a new figure. A single point
    // therefore records nothing.
    path.newFigure = true;
    first = 1;
  }
  for (std::size_t i = first; i < count; ++i) {
    POINT to = Device(dc, points[i].x, points[i].y);
    path.LineTo(from, to);
    from = to;
  }
  if (close) path.CloseFigure();
}

void RecordRectangle(DcObject& dc, int left, int top, int right, int bottom) {
  // Counter-clockwise from the top-right corner; the right and bottom edges are
  // inside, as in a drawn rectangle.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // For 0, 0, 10, 5 the corners are (9, 0), (0, 0), (0, 4) and (9, 4). CloseFigure supplies the
  // fourth edge.
  POINT corners[] = {{right - 1, top}, {left, top}, {left, bottom - 1}, {right - 1, bottom - 1}};
  RecordPolyline(dc, corners, 4, false, true);
}

void RecordEllipse(DcObject& dc, int left, int top, int right, int bottom) {
  // Four Bezier quarters, counter-clockwise from the rightmost point.
  PathState& path = DcPath(dc);
  // The last pixel is inside the box, hence the -1. From left 0 to right 11, cx and rx are both 5,
  // so the curve spans 0 to 10.
  double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0;
  double rx = (right - left - 1) / 2.0, ry = (bottom - top - 1) / 2.0;
  // The length of a control arm, as a share of the radius, at which a cubic closely follows a
  // quarter circle.
  const double k = 0.5522847498;
  auto pt = [&](double x, double y) {
    // Rounds to whole logical units first and maps to the device after.
    return Device(dc, static_cast<int>(std::lround(cx + x)), static_cast<int>(std::lround(cy + y)));
  };
  path.newFigure = true;
  POINT start = pt(rx, 0);
  // `start` matters as the first argument only here, where the figure begins; the later curves go
  // on from the last stored point. The last one ends on `start` itself, so closing adds no edge.
  path.BezierTo(start, pt(rx, -ry * k), pt(rx * k, -ry), pt(0, -ry));
  path.BezierTo(start, pt(-rx * k, -ry), pt(-rx, -ry * k), pt(-rx, 0));
  path.BezierTo(start, pt(-rx, ry * k), pt(-rx * k, ry), pt(0, ry));
  path.BezierTo(start, pt(rx * k, ry), pt(rx, ry * k), start);
  path.CloseFigure();
}

void RecordRoundRect(DcObject& dc, int left, int top, int right, int bottom, int width, int height) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // The right and bottom edges are inside, as in a drawn figure.
  const double r = right - 1, b = bottom - 1;
  // Corners larger than the box meet in its middle.
  const double rx = std::min(std::abs(width) / 2.0, (r - left) / 2.0);
  // With left 0, right 21 and width 30, r is 20 and rx is the smaller of 15 and 10. The straight
  // top edge then runs from 10 to 10 and has no length.
  const double ry = std::min(std::abs(height) / 2.0, (b - top) / 2.0);
  PathState& path = DcPath(dc);
  const double k = 0.5522847498;
  auto pt = [&](double x, double y) {
    return Device(dc, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  };
  // Counter-clockwise from the top end of the right edge: each corner a
  // quarter ellipse, the edges straight between them.
  path.newFigure = true;
  // The current end point, shared by both lambdas below, so each piece starts exactly where the
  // last one stopped.
  POINT at = pt(r, top + ry);
  auto quarter = [&](double c1x, double c1y, double c2x, double c2y, double x1, double y1) {
    const POINT end = pt(x1, y1);
    path.BezierTo(at, pt(c1x, c1y), pt(c2x, c2y), end);
    at = end;
  };
  auto line = [&](double x, double y) {
    const POINT end = pt(x, y);
    path.LineTo(at, end);
    at = end;
  };
  quarter(r, top + ry - ry * k, r - rx + rx * k, top, r - rx, top);
  line(left + rx, top);
  quarter(left + rx - rx * k, top, left, top + ry - ry * k, left, top + ry);
  line(left, b - ry);
  quarter(left, b - ry + ry * k, left + rx - rx * k, b, left + rx, b);
  line(r - rx, b);
  // Ends at the bottom of the right edge. CloseFigure draws that edge back up to the start.
  quarter(r - rx + rx * k, b, r, b - ry + ry * k, r, b - ry);
  path.CloseFigure();
}

namespace {

// A turn counterclockwise on the screen (y grows downwards) about a point.
struct Turner {
  double px = 0, py = 0, c = 1, s = 0;
  Turner(double x, double y, double radians) : px(x), py(y), c(std::cos(radians)), s(std::sin(radians)) {}
  std::pair<double, double> operator()(double x, double y) const {
    const double dx = x - px, dy = y - py;
    // With a quarter turn c is 0 and s is 1, so a point 10 to the right of the pivot lands 10
    // above it.
    return {px + dx * c + dy * s, py - dx * s + dy * c};
  }
  POINT Rounded(double x, double y) const {
    const auto [tx, ty] = (*this)(x, y);
    return POINT{static_cast<LONG>(std::lround(tx)), static_cast<LONG>(std::lround(ty))};
  }
};

// Receives an outline from FreeType, whose units are 1/64 pixel with y upwards. `last` keeps the
// current point in those units, unrounded, since the conic conversion needs it.
struct OutlineRecorder {
  PathState* path;
  Turner glyph;  // about the glyph's origin, by the orientation
  FT_Vector last{};
  POINT Map(const FT_Vector* v) const {
    // Level glyphs round their outline alone, onto the whole-pixel origin.
    if (glyph.s == 0 && glyph.c == 1)
      return POINT{static_cast<LONG>(std::lround(glyph.px)) + static_cast<LONG>(std::lround(v->x / 64.0)),
                   static_cast<LONG>(std::lround(glyph.py)) - static_cast<LONG>(std::lround(v->y / 64.0))};
    // Subtracts y to turn it downwards. With no turn and origin (100, 50), the outline point (64,
    // 128) becomes (101, 48).
    return glyph.Rounded(glyph.px + v->x / 64.0, glyph.py - v->y / 64.0);
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    auto* r = static_cast<OutlineRecorder*>(user);
    // FreeType reports no end of a contour, so the start of the next one closes the one before.
    r->path->CloseFigure();
    r->path->newFigure = true;
    r->path->points.push_back(r->Map(to));
    r->path->types.push_back(PT_MOVETO);
    r->path->newFigure = false;
    r->last = *to;
    // Zero tells FreeType to carry on; another value would stop the decomposition.
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    auto* r = static_cast<OutlineRecorder*>(user);
    r->path->LineTo(r->Map(&r->last), r->Map(to));
    r->last = *to;
    return 0;
  }
  static int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* r = static_cast<OutlineRecorder*>(user);
    FT_Vector p0 = r->last;
    // Raises a quadratic to the same curve as a cubic: each control lies two thirds of the way
    // from an end to the conic control. For x of 0, 30 and 60 the controls are 20 and 40.
    FT_Vector c1{p0.x + 2 * (c->x - p0.x) / 3, p0.y + 2 * (c->y - p0.y) / 3};
    FT_Vector c2{to->x + 2 * (c->x - to->x) / 3, to->y + 2 * (c->y - to->y) / 3};
    return CubicTo(&c1, &c2, to, user);
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* r = static_cast<OutlineRecorder*>(user);
    // `last` is read as the start before the line below replaces it.
    r->path->BezierTo(r->Map(&r->last), r->Map(c1), r->Map(c2), r->Map(to));
    r->last = *to;
    return 0;
  }
};

}  // namespace

// Nothing here goes through ToDevice, so x, y and the pivot must already be in device units.
// Escapement turns the baseline about the pivot, and orientation turns each glyph about its own
// origin.
void RecordText(DcObject& dc, SizedFace& face, const TextRun& run, int x, int y, bool underline, bool strikeOut,
                const TextTurn& turn) {
  const Turner baseline(turn.pivot.x, turn.pivot.y, turn.escapement);
  PathState& path = DcPath(dc);
  // Held for the whole run because every FT_Load_Glyph overwrites the face's single glyph slot.
  std::lock_guard guard(face.Lock());
  auto ft = static_cast<FT_Face>(face.FreeTypeFace());
  // The lines turn the way the glyphs' outer contours do, so that a line
  // crossing a glyph joins it under the non-zero rule instead of cutting it.
  bool clockwise = true;
  int pen = x;
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const GlyphImage& g = *run.glyphs[i];
    POINT offset = i < run.offsets.size() ? run.offsets[i] : POINT{0, 0};
    // A glyph index means something only in its own face. Glyphs from other faces add no outline
    // here, but the pen still moves past them.
    bool own = !g.fallback && (!g.face || g.face == &face);
    if (own && FT_Load_Glyph(ft, g.index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Glyphs without contours, such as spaces, leave the direction found earlier as it is.
      if (ft->glyph->outline.n_contours > 0)
        clockwise = FT_Outline_Get_Orientation(&ft->glyph->outline) != FT_ORIENTATION_POSTSCRIPT;
      // The glyph's origin where the turned baseline takes it.
      const auto [ox, oy] = baseline(pen + static_cast<double>(offset.x), y - static_cast<double>(offset.y));
      OutlineRecorder recorder{&path, Turner(ox, oy, turn.orientation)};
      FT_Outline_Funcs funcs{&OutlineRecorder::MoveTo,
                             &OutlineRecorder::LineTo,
                             &OutlineRecorder::ConicTo,
                             &OutlineRecorder::CubicTo,
                             0,
                             0};
      FT_Outline_Decompose(&ft->glyph->outline, &funcs, &recorder);
      // Closes the last contour, which no later MoveTo would do.
      path.CloseFigure();
    }
    // `advances` needs an entry for each glyph, while missing offsets count as zero.
    pen += run.advances[i];
  }
  if (run.width <= 0) return;
  const FaceMetrics& m = face.Metrics();
  auto line = [&](int top, int thickness) {
    const int left = x, right = x + run.width, bottom = top + thickness;
    // The corners run clockwise on the screen before they are turned.
    POINT corners[4] = {baseline.Rounded(left, top), baseline.Rounded(right, top), baseline.Rounded(right, bottom),
                        baseline.Rounded(left, bottom)};
    // Swapping the second and fourth corners reverses the direction while keeping the first.
    if (!clockwise) std::swap(corners[1], corners[3]);
    path.CloseFigure();
    path.newFigure = true;
    path.MoveTo(corners[0]);
    for (int k = 1; k < 4; ++k) path.LineTo(corners[k - 1], corners[k]);
    path.CloseFigure();
  };
  // The font's underline position is the middle of the stroke, as FreeType
  // and the subtitle renderers read it.
  if (underline) line(y + m.underlinePosition - m.underlineThickness / 2, m.underlineThickness);
  // The strikeout position is measured up from the baseline, so it is subtracted; the underline
  // position above is measured down and added.
  if (strikeOut) line(y - m.strikeoutPosition, m.strikeoutThickness);
}

namespace {

// Figures of a path as flattened polygons in target coordinates, each with
// whether it was closed.
struct Figure {
  std::vector<POINT> points;
  bool closed = false;
};

// Appends the curve without p0, which the caller must already have in `out`. The points come by
// value because callers pass out.back(), and push_back may move that storage.
void Flatten(POINT p0, POINT p1, POINT p2, POINT p3, std::vector<POINT>& out) {
  double length = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                  std::hypot(p3.x - p2.x, p3.y - p2.y);
  // About one step for every two units of the control polygon: a length of 100 gives 50 steps. At
  // least two keep a short curve from becoming a single line.
  int steps = std::clamp(static_cast<int>(length / 2), 2, 256);
  for (int i = 1; i <= steps; ++i) {
    double t = static_cast<double>(i) / steps, u = 1 - t;
    double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
    double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
    POINT p{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
    // Steps that round to the same pixel as the last point are dropped.
    if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
  }
}

// `offset` is the DC origin when painting, and zero when the result stays in device units.
std::vector<Figure> Figures(const PathState& path, POINT offset) {
  std::vector<Figure> figures;
  for (std::size_t i = 0; i < path.points.size(); ++i) {
    POINT p{path.points[i].x + offset.x, path.points[i].y + offset.y};
    BYTE type = path.types[i] & ~PT_CLOSEFIGURE;
    // The first entry starts a figure whatever its type, so figures.back() below has something to
    // refer to.
    if (type == PT_MOVETO || figures.empty()) {
      figures.emplace_back();
      figures.back().points.push_back(p);
    } else if (type == PT_LINETO) {
      figures.back().points.push_back(p);
    } else if (type == PT_BEZIERTO && i + 2 < path.points.size()) {
      POINT c2{path.points[i + 1].x + offset.x, path.points[i + 1].y + offset.y};
      POINT end{path.points[i + 2].x + offset.x, path.points[i + 2].y + offset.y};
      Flatten(figures.back().points.back(), p, c2, end, figures.back().points);
      // Moves to the curve's end point, the entry that carries the close flag tested below.
      i += 2;
    }
    if (path.types[i] & PT_CLOSEFIGURE) figures.back().closed = true;
  }
  return figures;
}

// Treats every figure as a polygon whether or not it was closed. Fewer than three points enclose
// no area and are left out.
Region PathRegion(const PathState& path, POINT offset, int fillMode, const RECT& limit) {
  std::vector<PointList> polygons;
  for (const Figure& f : Figures(path, offset)) {
    PointList poly;
    for (POINT p : f.points) poly.push_back(PointF{static_cast<double>(p.x), static_cast<double>(p.y)});
    if (poly.size() >= 3) polygons.push_back(std::move(poly));
  }
  return ScanPolygons(polygons, fillMode, limit);
}

}  // namespace
}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

namespace {

// The DC and its finished path, or null (with the documented error) when the
// DC has none.
DcRef DcWithPath(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return DcRef();
  PathState& path = DcPath(*dc);
  if (!path.closed || path.open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return DcRef();
  }
  // The returned DcRef keeps the DC locked, so callers can fetch the path again and find it still
  // finished.
  return dc;
}

// Fills before stroking, so the outline lies on top of the inside.
void PaintPath(DcObject& dc, const PathState& path, bool fill, bool stroke, int fillMode) {
  PixelView view = dc.Target();
  if (!view.Valid()) return;
  if (fill) {
    // Limits the scan to the target, so a huge path costs no work outside it.
    RECT limit{0, 0, view.width, view.height};
    Region region = PathRegion(path, dc.origin, fillMode, limit);
    FillRegion(view, dc.EffectiveClip(), region, dc.BrushPaint(), Rop2ToRop3(dc.state.rop2));
  }
  if (stroke) {
    for (const Figure& f : Figures(path, dc.origin)) StrokeTargetPolyline(dc, f.points, f.closed);
  }
}

BOOL FillOrStroke(HDC hdc, bool fill, bool stroke) {
  auto dc = DcWithPath(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  PaintPath(*dc, path, fill, stroke, dc->state.polyFillMode);
  // Painting uses the path up. A second FillPath fails in DcWithPath until a new path has been
  // recorded.
  path.Clear();
  path.closed = false;
  return TRUE;
}

}  // namespace

void qmv::platform::gdi::DrawRecordedFigure(DcObject& dc, const std::function<void()>& record) {
  PathState own;
  // Puts the application's path aside, so a figure drawn while one exists neither joins nor loses
  // it.
  std::swap(own, DcPath(dc));
  // Recording now answers true, so drawing calls inside `record` that ask it add to the path
  // instead of painting.
  DcPath(dc).open = true;
  record();
  PathState figure;
  std::swap(figure, DcPath(dc));
  // The application's path returns with its open and closed flags before anything is painted.
  std::swap(own, DcPath(dc));
  // One closed figure: either fill rule gives its inside.
  PaintPath(dc, figure, true, true, WINDING);
}

// Throws away an earlier path, finished or still open, and starts again.
BOOL BeginPath(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  path.Clear();
  path.open = true;
  path.closed = false;
  return TRUE;
}

BOOL EndPath(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  if (!path.open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  path.open = false;
  path.closed = true;
  return TRUE;
}

// Drops the path in either state, and succeeds even when there is none.
BOOL AbortPath(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  path.Clear();
  path.open = false;
  path.closed = false;
  return TRUE;
}

BOOL CloseFigure(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  if (!path.open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  path.CloseFigure();
  return TRUE;
}

int GetPath(HDC hdc, LPPOINT points, LPBYTE types, int count) {
  auto dc = DcWithPath(hdc);
  if (!dc) return -1;
  PathState& path = DcPath(*dc);
  int n = static_cast<int>(path.points.size());
  // A count of zero asks only for the number of points. A buffer that is too small gets -1 and
  // nothing is written.
  if (count == 0) return n;
  if (count < n || !points || !types) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    // Points come back in logical units under the mapping of this moment, which may differ from
    // the one they were recorded with. The path itself stays.
    points[i] =
        dc->DeviceToLogical(path.points[static_cast<std::size_t>(i)].x, path.points[static_cast<std::size_t>(i)].y);
    types[i] = path.types[static_cast<std::size_t>(i)];
  }
  return n;
}

BOOL FillPath(HDC hdc) { return FillOrStroke(hdc, true, false); }
BOOL StrokePath(HDC hdc) { return FillOrStroke(hdc, false, true); }
BOOL StrokeAndFillPath(HDC hdc) { return FillOrStroke(hdc, true, true); }

BOOL FlattenPath(HDC hdc) {
  auto dc = DcWithPath(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  PathState flat;
  // No origin is added, because the result goes back into the path.
  for (const Figure& f : Figures(path, POINT{0, 0})) {
    for (std::size_t i = 0; i < f.points.size(); ++i) {
      flat.points.push_back(f.points[i]);
      flat.types.push_back(i == 0 ? PT_MOVETO : PT_LINETO);
    }
    if (f.closed && !flat.types.empty()) flat.types.back() |= PT_CLOSEFIGURE;
  }
  // Only points and types are replaced. The path stays finished, so it can be filled or stroked
  // next.
  path.points = std::move(flat.points);
  path.types = std::move(flat.types);
  return TRUE;
}

BOOL WidenPath(HDC hdc) {
  auto dc = DcWithPath(hdc);
  if (!dc) return FALSE;
  PathState& path = DcPath(*dc);
  // The area the pen covers, as closed figures whose union it is.
  std::vector<PointList> polygons;
  for (const Figure& f : Figures(path, POINT{0, 0})) {
    auto outline = PenOutline(*dc, f.points, f.closed);
    polygons.insert(polygons.end(), outline.begin(), outline.end());
  }
  // Reaches 2 to the power 27 each way, since the path isn't tied to the size of a target.
  constexpr RECT limit{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};
  Region covered = ScanPolygons(polygons, WINDING, limit);
  // Cleared only now, as the figures above were read from it.
  path.Clear();
  for (const RECT& r : covered.Rects()) {
    // Each rectangle becomes a closed figure of its own. Right and bottom are used without the -1
    // of drawn rectangles, because these corners bound an area.
    POINT corners[] = {{r.right, r.top}, {r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
    for (int i = 0; i < 4; ++i) {
      path.points.push_back(corners[i]);
      path.types.push_back(i == 0 ? PT_MOVETO : PT_LINETO);
    }
    path.types.back() |= PT_CLOSEFIGURE;
  }
  return TRUE;
}

// The region is in device units relative to the DC origin, as the DC's clip is. The path is used
// up.
HRGN PathToRegion(HDC hdc) {
  auto dc = DcWithPath(hdc);
  if (!dc) return nullptr;
  PathState& path = DcPath(*dc);
  constexpr RECT limit{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};
  HRGN region = NewRegion(PathRegion(path, POINT{0, 0}, dc->state.polyFillMode, limit));
  path.Clear();
  path.closed = false;
  return region;
}

BOOL SelectClipPath(HDC hdc, int mode) {
  HRGN region = PathToRegion(hdc);
  if (!region) return FALSE;
  int result = ExtSelectClipRgn(hdc, region, mode);
  // The region served only to pass the shape on, so it is deleted whether or not the selection
  // worked.
  DeleteObject(region);
  return result != ERROR;
}

BOOL PolyBezierTo(HDC hdc, const POINT* points, DWORD count) {
  auto dc = LookupDc(hdc);
  // Each curve takes two control points and an end point, so the count must be a multiple of 3.
  if (!dc || !points || count % 3 != 0) return FALSE;
  POINT from = dc->state.position;
  if (Recording(*dc)) {
    PathState& path = DcPath(*dc);
    for (DWORD i = 0; i < count; i += 3) {
      path.BezierTo(dc->ToDevice(from.x, from.y), dc->ToDevice(points[i].x, points[i].y),
                    dc->ToDevice(points[i + 1].x, points[i + 1].y), dc->ToDevice(points[i + 2].x, points[i + 2].y));
      from = points[i + 2];
    }
  } else {
    // Drawing works in target coordinates, unlike recording. Each curve starts at flat.back(), the
    // end of the one before.
    std::vector<POINT> flat{dc->ToTarget(from.x, from.y)};
    for (DWORD i = 0; i < count; i += 3) {
      Flatten(flat.back(), dc->ToTarget(points[i].x, points[i].y), dc->ToTarget(points[i + 1].x, points[i + 1].y),
              dc->ToTarget(points[i + 2].x, points[i + 2].y), flat);
    }
    if (dc->Target().Valid()) StrokeTargetPolyline(*dc, flat, false);
  }
  // The position moves even if nothing could be drawn. The test guards count - 1, which would wrap
  // at zero.
  if (count) dc->state.position = points[count - 1];
  return TRUE;
}

// Needs a start point and then three for each curve: 4, 7, 10 and so on.
BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count) {
  auto dc = LookupDc(hdc);
  if (!dc || !points || count < 4 || (count - 1) % 3 != 0) return FALSE;
  POINT saved = dc->state.position;
  dc->state.position = points[0];
  // Without this the curve would join on to the figure recorded before it.
  if (Recording(*dc)) DcPath(*dc).newFigure = true;
  // Looks up and locks the same DC again, which works because its mutex is recursive.
  BOOL ok = PolyBezierTo(hdc, points + 1, count - 1);
  // PolyBezierTo moved the position, and this call must leave it where it was.
  dc->state.position = saved;
  return ok;
}
