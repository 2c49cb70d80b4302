// Paths: while a path bracket is open, lines, figures and text are recorded as
// points with GDI point types instead of being drawn.
#pragma once

#include <functional>
#include <vector>

#include "platform/gdi/Objects.h"
#include "platform/gdi/Scan.h"

namespace qmv::platform::gdi {

struct PathState {
  bool open = false;          // inside BeginPath/EndPath
  bool closed = false;        // EndPath was called and the path is available
  bool newFigure = true;      // the next segment starts with a move-to
  std::vector<POINT> points;  // device coordinates
  std::vector<BYTE> types;

  void Clear() {
    points.clear();
    types.clear();
    newFigure = true;
  }
  void MoveTo(POINT p);
  void LineTo(POINT from, POINT to);
  void BezierTo(POINT from, POINT c1, POINT c2, POINT to);
  void CloseFigure();
};

// The path of a DC (created on first use).
PathState& DcPath(DcObject& dc);
void ForgetPath(const DcObject& dc);
// True when the DC records instead of drawing.
bool Recording(DcObject& dc);
// Records a polyline or polygon given in logical coordinates.
void RecordPolyline(DcObject& dc, const POINT* points, std::size_t count, bool startAtCurrent, bool close);
void RecordRectangle(DcObject& dc, int left, int top, int right, int bottom);
void RecordEllipse(DcObject& dc, int left, int top, int right, int bottom);
// A rectangle with corners rounded by ellipses `width` by `height` wide.
void RecordRoundRect(DcObject& dc, int left, int top, int right, int bottom, int width, int height);
// Draws the closed figure `record` puts into the DC's path (from logical
// coordinates, so through every transform) as a path filled with the brush
// and outlined with the pen; the DC's own path is left as it was. Shapes
// that a turning world transform takes out of the upright are drawn so.
void DrawRecordedFigure(DcObject& dc, const std::function<void()>& record);
// How recorded text is turned, counterclockwise on the screen, in radians:
// its baseline (and lines) about the pivot by the escapement, each glyph about
// its own origin on that baseline by the orientation.
struct TextTurn {
  POINT pivot{};
  double escapement = 0;
  double orientation = 0;
};
// Records glyph outlines of a laid-out run with its left edge at x and baseline
// at y (device coordinates), and the underline and strikeout its font asks for.
void RecordText(DcObject& dc, class SizedFace& face, const struct TextRun& run, int x, int y, bool underline,
                bool strikeOut, const TextTurn& turn = {});

// Strokes target-coordinate points with the DC's pen (Shapes.cpp).
void StrokeTargetPolyline(DcObject& dc, const std::vector<POINT>& points, bool closed);
// The polygons a pen's stroke covers along target points (Shapes.cpp).
std::vector<PointList> PenOutline(DcObject& dc, const std::vector<POINT>& points, bool closed);

}  // namespace qmv::platform::gdi
