// Path capture and scan conversion.
#include "subtitles/subpic/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "platform/base/intrin.h"

namespace {

constexpr BYTE kMoveTo = 6, kLineTo = 2, kBezierTo = 4, kSplineTo = 0xFC, kSplinePatch = 0xFA;

// Outlines larger than this many outline units (1/8 pixel) in either
// direction, or needing more edge records, are refused as out of memory: no
// subtitle needs them, and their buffers would be unbounded.
constexpr std::int64_t kMaxOutlineUnits = std::int64_t{1} << 21;
constexpr std::size_t kMaxEdges = std::size_t{1} << 24;

struct Coefficients {
  double c0x, c0y, c1x, c1y, c2x, c2y, c3x, c3y;
  double step;
};

Coefficients CurveCoefficients(const POINT* p, bool spline) {
  const double x0 = p[0].x, y0 = p[0].y, x1 = p[1].x, y1 = p[1].y, x2 = p[2].x, y2 = p[2].y, x3 = p[3].x, y3 = p[3].y;
  Coefficients c;
  if (spline) {
    const double sixth = 1.0 / 6;
    c.c0x = (x0 + 4 * x1 + x2) * sixth;
    c.c0y = (y0 + 4 * y1 + y2) * sixth;
    c.c1x = (3 * x2 - 3 * x0) * sixth;
    c.c1y = (3 * y2 - 3 * y0) * sixth;
    c.c2x = (3 * x0 - 6 * x1 + 3 * x2) * sixth;
    c.c2y = (3 * y0 - 6 * y1 + 3 * y2) * sixth;
    c.c3x = (-x0 + 3 * x1 - 3 * x2 + x3) * sixth;
    c.c3y = (-y0 + 3 * y1 - 3 * y2 + y3) * sixth;
  } else {
    c.c0x = x0;
    c.c0y = y0;
    c.c1x = 3 * x1 - 3 * x0;
    c.c1y = 3 * y1 - 3 * y0;
    c.c2x = 3 * x0 - 6 * x1 + 3 * x2;
    c.c2y = 3 * y0 - 6 * y1 + 3 * y2;
    c.c3x = -x0 + 3 * x1 - 3 * x2 + x3;
    c.c3y = -y0 + 3 * y1 - 3 * y2 + y3;
  }
  // The second derivative bounds the chord error: keep it below one path unit.
  const double v = std::max(std::fabs(2 * c.c2x) + std::fabs(6 * c.c3x), std::fabs(2 * c.c2y) + std::fabs(6 * c.c3y));
  c.step = v <= 8 ? 1.0 : std::sqrt(8 / v);
  return c;
}

POINT CurvePoint(const Coefficients& c, double t) {
  return POINT{static_cast<LONG>(((c.c3x * t + c.c2x) * t + c.c1x) * t + c.c0x),
               static_cast<LONG>(((c.c3y * t + c.c2y) * t + c.c1y) * t + c.c0y)};
}

POINT CurveEnd(const Coefficients& c) {
  return POINT{static_cast<LONG>(c.c3x + c.c2x + c.c1x + c.c0x), static_cast<LONG>(c.c3y + c.c2y + c.c1y + c.c0y)};
}

bool SamePoint(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

// A row's crossings come in the order the path made them: those of a path
// drawn left to right, as a line of text is, are nearly in order, and an
// insertion sort costs little more than one pass; a row far out of order goes
// to std::sort once the moves pass a bound.
void SortCrossings(int* c, std::size_t count) {
  std::size_t budget = 4 * count + 64;
  for (std::size_t i = 1; i < count; ++i) {
    const int value = c[i];
    std::size_t j = i;
    for (; j > 0 && value < c[j - 1]; --j) c[j] = c[j - 1];
    c[j] = value;
    if (i - j > budget) {
      std::sort(c, c + count);
      return;
    }
    budget -= i - j;
  }
}

}  // namespace

bool Rasterizer::ChooseAvx2(std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx, std::uint64_t xcr0) {
  const std::uint32_t needed = (1u << 28) | (1u << 27) | (1u << 26);  // AVX, OSXSAVE, XSAVE
  return (leaf1Ecx & needed) == needed && (leaf7Ebx & (1u << 5)) != 0 && (xcr0 & 6) == 6;
}

Rasterizer::Rasterizer() {
  // Asked once: every word drawn makes a rasterizer, and CPUID is slow
  // (in a virtual machine it leaves the guest).
  static const bool avx2 = [] {
    int leaf0[4], leaf1[4], leaf7[4] = {};
    __cpuid(leaf0, 0);
    __cpuid(leaf1, 1);
    if (leaf0[0] >= 7) __cpuidex(leaf7, 7, 0);
    const std::uint32_t ecx = static_cast<std::uint32_t>(leaf1[2]);
    // XGETBV may only run when the system says it is enabled.
    const std::uint64_t xcr0 = (ecx & (1u << 27)) ? _xgetbv(0) : 0;
    return ChooseAvx2(ecx, static_cast<std::uint32_t>(leaf7[1]), xcr0);
  }();
  m_useAVX2 = avx2;
}

Rasterizer::~Rasterizer() = default;

void Rasterizer::ResetPath() {
  pathTypes.clear();
  pathPoints.clear();
  pathTypes.shrink_to_fit();
  pathPoints.shrink_to_fit();
  pathPointCount = 0;
}

void Rasterizer::AppendPathPoint(BYTE type, LONG x, LONG y) {
  pathTypes.push_back(type);
  pathPoints.push_back(POINT{x, y});
  pathPointCount = static_cast<int>(pathPoints.size());
}

bool Rasterizer::EndPath(HDC hdc, int xOffset) {
  ::CloseFigure(hdc);
  if (!::EndPath(hdc)) {
    ::AbortPath(hdc);
    return false;
  }
  const int n = ::GetPath(hdc, nullptr, nullptr, 0);
  if (n <= 0) return true;
  std::vector<POINT> points;
  std::vector<BYTE> types;
  try {
    points.resize(static_cast<std::size_t>(n));
    types.resize(static_cast<std::size_t>(n));
    pathPoints.reserve(pathPoints.size() + n);
    pathTypes.reserve(pathTypes.size() + n);
  } catch (const std::bad_alloc&) {
    ::AbortPath(hdc);
    return false;
  }
  if (::GetPath(hdc, points.data(), types.data(), n) != n) {
    ::AbortPath(hdc);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    pathPoints.push_back(POINT{points[i].x + xOffset, points[i].y});
    pathTypes.push_back(types[i]);
  }
  pathPointCount = static_cast<int>(pathPoints.size());
  return true;
}

void Rasterizer::ExtendCurveBounds(int i, bool spline, LONG& minX, LONG& minY, LONG& maxX, LONG& maxY) const {
  const Coefficients c = CurveCoefficients(&pathPoints[static_cast<std::size_t>(i)], spline);
  auto extend = [&](const POINT& p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  };
  for (double t = 0; t < 1.0; t += c.step) extend(CurvePoint(c, t));
  extend(CurveEnd(c));
}

void Rasterizer::AddLineEdges(LONG x0, LONG y0, LONG x1, LONG y1) {
  if (lastPoint.x != x0 || lastPoint.y != y0) AddLineEdges(lastPoint.x, lastPoint.y, x0, y0);
  if (!firstSet) {
    firstPoint = POINT{x0, y0};
    firstSet = true;
  }
  lastPoint = POINT{x1, y1};
  if (y0 == y1) return;

  std::int64_t xa, ya, xb, yb;
  int d;
  if (y1 > y0) {
    xa = x0, ya = y0, xb = x1, yb = y1, d = 1;
  } else {
    xa = x1, ya = y1, xb = x0, yb = y0, d = 0;
  }
  // Row r samples the path at y = 8r + 4.
  const std::int64_t first = (ya + 3) >> 3, last = (yb - 5) >> 3;
  if (first > last) return;
  const std::size_t count = static_cast<std::size_t>(last - first + 1);
  if (m_edgeBuffer.size() + count > kMaxEdges) throw std::bad_alloc();
  if (m_edgeBuffer.size() + count > m_edgeBuffer.capacity()) {
    std::size_t capacity = m_edgeBuffer.capacity();
    while (m_edgeBuffer.size() + count > capacity) capacity *= 2;
    m_edgeBuffer.reserve(capacity);
  }
  const std::int64_t step = ((xb - xa) << 16) / (yb - ya);
  const std::int64_t firstSample = ((ya + 3) & ~std::int64_t{7}) | 4;
  std::int64_t x = xa * 8192 + ((step * (firstSample - ya)) >> 3) + 0x8000;
  // Only rows of the outline take crossings; the loop runs over those alone,
  // writing through pointers (room was made above).
  const std::int64_t top = std::max<std::int64_t>(first, m_rowFrom);
  const std::int64_t bottom = std::min<std::int64_t>(last, m_rowTo - 1);
  if (top > bottom) return;
  x += step * (top - first);
  const std::size_t base = m_edgeBuffer.size();
  m_edgeBuffer.resize(base + static_cast<std::size_t>(bottom - top + 1));
  Edge* edge = m_edgeBuffer.data() + base;
  std::uint32_t* const counts = m_scanBuffer.data();
  for (std::int64_t row = top; row <= bottom; ++row, x += step, ++edge) {
    *edge = Edge{static_cast<int>(row), static_cast<int>((x >> 16) * 2 + d)};
    ++counts[row];
  }
}

void Rasterizer::AddCurveEdges(int i, bool spline) {
  const Coefficients c = CurveCoefficients(&pathPoints[static_cast<std::size_t>(i)], spline);
  if (!firstSet) {
    firstPoint = POINT{static_cast<LONG>(c.c0x), static_cast<LONG>(c.c0y)};
    firstSet = true;
    lastPoint = firstPoint;
  }
  for (double t = 0; t < 1.0; t += c.step) {
    const POINT p = CurvePoint(c, t);
    AddLineEdges(lastPoint.x, lastPoint.y, p.x, p.y);
  }
  const POINT end = CurveEnd(c);
  AddLineEdges(lastPoint.x, lastPoint.y, end.x, end.y);
}

void Rasterizer::CloseFigure() {
  if (!SamePoint(lastPoint, firstPoint)) AddLineEdges(lastPoint.x, lastPoint.y, firstPoint.x, firstPoint.y);
}

bool Rasterizer::BuildOutline(const RECT* rows) {
  outlineData = std::make_shared<COutlineData>();
  const int count = static_cast<int>(pathPoints.size());
  pathPointCount = count;
  if (count == 0) return false;

  LONG minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  int curvePoints = 0;
  for (int i = 0; i < count; ++i) {
    const BYTE type = pathTypes[static_cast<std::size_t>(i)] & ~PT_CLOSEFIGURE;
    if (type == kBezierTo || type == kSplineTo) {
      if (curvePoints == 0 && i > 0 && count - (i - 1) >= 4)
        ExtendCurveBounds(i - 1, type == kSplineTo, minX, minY, maxX, maxY);
      curvePoints = (curvePoints + 1) % 3;
    } else {
      const POINT& p = pathPoints[static_cast<std::size_t>(i)];
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
      curvePoints = 0;
    }
  }

  COutlineData& data = *outlineData;
  const std::int64_t originX = (static_cast<std::int64_t>(minX) >> 3) & ~std::int64_t{7};
  const std::int64_t originY = (static_cast<std::int64_t>(minY) >> 3) & ~std::int64_t{7};
  const std::int64_t right = (static_cast<std::int64_t>(maxX) + 7) >> 3;
  const std::int64_t bottom = (static_cast<std::int64_t>(maxY) + 7) >> 3;
  if (right < originX || bottom < originY) {
    ResetPath();
    return true;
  }
  if (right - originX + 1 > kMaxOutlineUnits || bottom - originY + 1 > kMaxOutlineUnits) return false;
  const LONG shiftX = minX & ~63, shiftY = minY & ~63;
  for (POINT& p : pathPoints) {
    p.x -= shiftX;
    p.y -= shiftY;
  }
  data.originX = static_cast<int>(originX);
  data.originY = static_cast<int>(originY);
  data.width = static_cast<int>(right - originX + 1);
  data.height = static_cast<int>(bottom - originY + 1);

  try {
    m_edgeBuffer.clear();
    m_edgeBuffer.reserve(2048);
    m_scanBuffer.assign(static_cast<std::size_t>(data.height) + 1, 0);
    m_outlineHeight = data.height;
    // Rows outside the asked ones get no crossings, and so no spans.
    m_rowFrom = rows ? std::clamp<std::int64_t>(std::int64_t{rows->top} - originY, 0, data.height) : 0;
    m_rowTo = rows ? std::clamp<std::int64_t>(std::int64_t{rows->bottom} - originY, 0, data.height) : data.height;
    firstSet = false;
    firstPoint = lastPoint = POINT{0, 0};

    int lastMoveTo = -1;
    for (int i = 0; i < count;) {
      const BYTE type = pathTypes[static_cast<std::size_t>(i)] & ~PT_CLOSEFIGURE;
      const POINT* p = pathPoints.data();
      if (type == kLineTo && i > 0) {
        AddLineEdges(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
        ++i;
      } else if ((type == kBezierTo || type == kSplineTo) && i > 0) {
        if (count - i >= 3) AddCurveEdges(i - 1, type == kSplineTo);
        i += 3;
      } else if (type == kSplinePatch && i >= 3) {
        AddCurveEdges(i - 3, true);
        ++i;
      } else if (type == kMoveTo) {
        if (lastMoveTo >= 0) CloseFigure();
        firstSet = false;
        lastPoint = p[i];
        lastMoveTo = i;
        ++i;
      } else {
        ++i;
      }
    }
    if (lastMoveTo >= 0 || firstSet) CloseFigure();
  } catch (const std::bad_alloc&) {
    // The path is restored as it was captured, so that the caller keeps it.
    for (POINT& p : pathPoints) {
      p.x += shiftX;
      p.y += shiftY;
    }
    m_edgeBuffer = std::vector<Edge>();
    m_scanBuffer = std::vector<std::uint32_t>();
    return false;
  }
  ResetPath();

  // The crossings of each row, sorted, give its spans by the non-zero rule.
  try {
    data.outline.reserve(m_edgeBuffer.size() / 2);
    // The rows' crossings side by side, each row's in the order they were
    // made: the counts become where each row starts, and then, as the
    // crossings are placed, where it ends.
    const auto crossings = std::make_unique_for_overwrite<int[]>(m_edgeBuffer.size());
    std::uint32_t* const ends = m_scanBuffer.data();
    std::uint32_t total = 0;
    for (std::size_t row = 0; row < m_scanBuffer.size(); ++row) {
      const std::uint32_t count = ends[row];
      ends[row] = total;
      total += count;
    }
    for (const Edge& edge : m_edgeBuffer) crossings[ends[edge.row]++] = edge.posAndDir;
    for (int row = 0; row < data.height; ++row) {
      int* const first = crossings.get() + (row == 0 ? 0 : ends[row - 1]);
      int* const last = crossings.get() + ends[row];
      SortCrossings(first, static_cast<std::size_t>(last - first));
      int winding = 0, start = 0;
      for (const int* c = first; c != last; ++c) {
        const int value = *c;
        const int x = value >> 1;
        if (winding == 0) start = x;
        winding += (value & 1) ? 1 : -1;
        if (winding == 0 && start < x) data.outline.push_back(Span{SpanWord(row, start), SpanWord(row, x)});
      }
    }
  } catch (const std::bad_alloc&) {
    data.outline.clear();
    m_edgeBuffer = std::vector<Edge>();
    m_scanBuffer = std::vector<std::uint32_t>();
    return false;
  }
  m_edgeBuffer = std::vector<Edge>();
  m_scanBuffer = std::vector<std::uint32_t>();
  return true;
}

bool Rasterizer::ReachedArea(const RECT& visible, int rx, int ry, int boxBlurPasses, double gaussianSigma,
                             RECT& reached) {
  // How far blurring carries a pixel, with a pixel to spare for coverage cut
  // mid-pixel at the edge; a blur so wide that it reaches anywhere keeps all.
  if (boxBlurPasses < 0 || boxBlurPasses > 4096 || !(gaussianSigma < 4096)) return false;
  const std::int64_t taps = gaussianSigma > 0 ? std::max(3, static_cast<int>(gaussianSigma * 3 + 0.5) | 1) : 0;
  const std::int64_t reach = 8 * (boxBlurPasses + taps / 2 + 2);
  // The widening reaches no further than its larger radius, rounded up as
  // the planes round it, and a pixel more.
  const std::int64_t border = ((static_cast<std::int64_t>(std::max({rx, ry, 0})) + 7) & ~std::int64_t{7}) + 8;
  const std::int64_t grow = reach + border;
  const auto bound = [](std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
  };
  reached = RECT{bound(visible.left - grow), bound(visible.top - grow), bound(visible.right + grow),
                 bound(visible.bottom + grow)};
  return true;
}

bool Rasterizer::ClipOutline(const RECT& visible, int rx, int ry, int boxBlurPasses, double gaussianSigma) {
  if (!outlineData) return false;
  COutlineData& d = *outlineData;
  // Spans may all lie in rows BuildOutline was told to skip: the box decides.
  if (d.clipped || d.width <= 0 || d.height <= 0) return false;
  RECT reached;
  if (!ReachedArea(visible, rx, ry, boxBlurPasses, gaussianSigma, reached)) return false;
  const std::int64_t l = reached.left, t = reached.top, r = reached.right, b = reached.bottom;
  const std::int64_t left = d.originX, top = d.originY, right = left + d.width, bottom = top + d.height;
  if (left >= l && top >= t && right <= r && bottom <= b) return false;

  // The kept box starts on a whole pixel, as the outline's origin does.
  const std::int64_t newLeft = std::max(left, l & ~std::int64_t{7});
  const std::int64_t newTop = std::max(top, t & ~std::int64_t{7});
  const std::int64_t newRight = std::min(right, r), newBottom = std::min(bottom, b);
  d.clipped = true;
  d.fullWidth = d.width;
  if (newRight <= newLeft || newBottom <= newTop) {
    d.outline.clear();
    d.clipLeft = 0;
    d.width = d.height = 0;
    return true;
  }
  const std::int64_t dx = newLeft - left, dy = newTop - top;
  const std::int64_t keepLeft = newLeft - left, keepRight = newRight - left;
  const std::int64_t keepTop = newTop - top, keepBottom = newBottom - top;
  std::size_t kept = 0;
  for (const Span& span : d.outline) {
    const std::int64_t row = static_cast<std::int64_t>(span.left >> 32) - kSpanBias;
    if (row < keepTop || row >= keepBottom) continue;
    const std::int64_t x1 = std::max(static_cast<std::int64_t>(span.left & 0xFFFFFFFFu) - kSpanBias, keepLeft);
    const std::int64_t x2 = std::min(static_cast<std::int64_t>(span.right & 0xFFFFFFFFu) - kSpanBias, keepRight);
    if (x1 >= x2) continue;
    d.outline[kept++] = Span{SpanWord(row - dy, x1 - dx), SpanWord(row - dy, x2 - dx)};
  }
  d.outline.resize(kept);
  d.clipLeft = static_cast<int>(dx);
  d.originX = static_cast<int>(newLeft);
  d.originY = static_cast<int>(newTop);
  d.width = static_cast<int>(newRight - newLeft);
  d.height = static_cast<int>(newBottom - newTop);
  return true;
}
