/*
 * Holds a set of pixels as half-open rectangles sorted into bands: those in one band share top and
 * bottom and run left to right, and bands run downwards without overlapping. Lookups rely on this
 * order to search by bisection or stop early. Combine cuts both operands into horizontal strips,
 * merges the spans of each strip and passes the result to AppendBand, which also serves FromRows
 * and joins a strip to an identical one directly above.
 */
#include "platform/gdi/Region.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qmv::platform::gdi {

// Rectangles that merely touch don't intersect, and an empty result is zeroed. Each output field
// depends on the same field of the inputs, so out may be a or b itself.
bool IntersectRects(RECT& out, const RECT& a, const RECT& b) {
  out.left = std::max(a.left, b.left);
  out.top = std::max(a.top, b.top);
  out.right = std::min(a.right, b.right);
  out.bottom = std::min(a.bottom, b.bottom);
  if (RectEmpty(out)) {
    out = RECT{};
    return false;
  }
  return true;
}

Region::Region(const RECT& rect) {
  RECT r = rect;
  // Reversed corners are put in order first; a rectangle without area leaves the region empty.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  if (!RectEmpty(r)) m_rects.push_back(r);
}

RECT Region::Bounds() const {
  if (m_rects.empty()) return RECT{};
  // The band order gives top and bottom from the first and last rectangles, but left and right can
  // come from any band, so they need the scan.
  RECT b{INT_MAX, m_rects.front().top, INT_MIN, m_rects.back().bottom};
  for (const auto& r : m_rects) {
    b.left = std::min(b.left, r.left);
    b.right = std::max(b.right, r.right);
  }
  return b;
}

int Region::Complexity() const {
  if (m_rects.empty()) return NULLREGION;
  return m_rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Returns the index range [begin, end) of the band holding row y, or {0, 0} when y lies in a gap
// or outside. With bands 0-10 and 20-30, y = 10 finds the second band, whose top is past y, so the
// result is empty. Bisection works because bottoms never decrease along the list.
std::pair<std::size_t, std::size_t> Region::BandAt(int y) const {
  // First rectangle whose bottom is below y; bands are contiguous runs of equal top.
  auto it =
      std::upper_bound(m_rects.begin(), m_rects.end(), y, [](int value, const RECT& r) { return value < r.bottom; });
  if (it == m_rects.end() || it->top > y) return {0, 0};
  std::size_t begin = static_cast<std::size_t>(it - m_rects.begin());
  std::size_t end = begin;
  while (end < m_rects.size() && m_rects[end].top == it->top) ++end;
  return {begin, end};
}

bool Region::Contains(int x, int y) const {
  auto [begin, end] = BandAt(y);
  for (std::size_t i = begin; i < end; ++i) {
    if (x >= m_rects[i].left && x < m_rects[i].right) return true;
  }
  return false;
}

bool Region::Intersects(const RECT& rect) const {
  RECT ignored;
  for (const auto& r : m_rects) {
    // Tops never decrease, so no later rectangle can reach up into rect.
    if (r.top >= rect.bottom) break;
    if (IntersectRects(ignored, r, rect)) return true;
  }
  return false;
}

void Region::Offset(int dx, int dy) {
  for (auto& r : m_rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

bool Region::operator==(const Region& other) const {
  if (m_rects.size() != other.m_rects.size()) return false;
  // Compares the lists, not the covered pixels, so equal areas must be split into the same
  // rectangles. The joining in AppendBand and CombineSpans serves that.
  return std::memcmp(m_rects.data(), other.m_rects.data(), m_rects.size() * sizeof(RECT)) == 0;
}

// Bands must arrive from top to bottom, with spans sorted and disjoint, since nothing is reordered
// here. An empty band adds nothing and leaves a gap that prevents merging across it.
void Region::AppendBand(int top, int bottom, const std::vector<Span>& spans) {
  if (spans.empty() || top >= bottom) return;
  // Merge with the band above when it ends here and has the same spans.
  if (!m_rects.empty() && m_rects.back().bottom == top) {
    int prevTop = m_rects.back().top;
    std::size_t first = m_rects.size();
    while (first > 0 && m_rects[first - 1].top == prevTop) --first;
    if (m_rects.size() - first == spans.size()) {
      bool same = true;
      for (std::size_t i = 0; i < spans.size() && same; ++i) {
        same = m_rects[first + i].left == spans[i].left && m_rects[first + i].right == spans[i].right;
      }
      if (same) {
        // Rows 5 and 6 that both hold the span 2-8 thus become one rectangle from 5 to 7.
        for (std::size_t i = first; i < m_rects.size(); ++i) m_rects[i].bottom = bottom;
        return;
      }
    }
  }
  for (const auto& s : spans) m_rects.push_back(RECT{s.left, top, s.right, bottom});
}

Region Region::FromRows(int top, const std::vector<std::vector<Span>>& rows) {
  Region out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int y = top + static_cast<int>(i);
    // Each row enters as a band one pixel high; equal neighbours grow together in AppendBand.
    out.AppendBand(y, y + 1, rows[i]);
  }
  return out;
}

namespace {

// Spans of the band of `rects` that covers [y, ...), starting the search at `cursor`.
void SpansAt(const std::vector<RECT>& rects, std::size_t& cursor, int y, std::vector<Span>& out) {
  out.clear();
  while (cursor < rects.size() && rects[cursor].bottom <= y) ++cursor;
  for (std::size_t i = cursor; i < rects.size() && rects[i].top <= y; ++i) {
    if (rects[i].bottom > y) out.push_back(Span{rects[i].left, rects[i].right});
  }
}

bool Inside(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND:
      return a && b;
    case RGN_OR:
      return a || b;
    case RGN_XOR:
      return a != b;
    case RGN_DIFF:
      return a && !b;
    default:
      return a;
  }
}

// Membership in a and b can change only at an edge, so testing the left end of each interval
// settles all of it. For RGN_DIFF of 0-10 and 4-6 the edges 0, 4, 6, 10 give 0-4 and 6-10.
void CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode, std::vector<Span>& out) {
  out.clear();
  std::vector<int> edges;
  edges.reserve((a.size() + b.size()) * 2);
  for (const auto& s : a) edges.insert(edges.end(), {s.left, s.right});
  for (const auto& s : b) edges.insert(edges.end(), {s.left, s.right});
  std::sort(edges.begin(), edges.end());
  // Duplicate edges would produce intervals of zero width.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::size_t ia = 0, ib = 0;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    int x0 = edges[i], x1 = edges[i + 1];
    while (ia < a.size() && a[ia].right <= x0) ++ia;
    while (ib < b.size() && b[ib].right <= x0) ++ib;
    bool inA = ia < a.size() && a[ia].left <= x0;
    bool inB = ib < b.size() && b[ib].left <= x0;
    if (!Inside(mode, inA, inB)) continue;
    // Touching pieces are joined: RGN_OR of 0-5 and 3-8 makes three intervals but one span, 0-8.
    if (!out.empty() && out.back().right == x0) {
      out.back().right = x1;
    } else {
      out.push_back(Span{x0, x1});
    }
  }
}

}  // namespace

Region Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  // Clipping to a rectangle inside a rectangular clip is the common case of
  // every text and blit call: no bands to merge.
  if (mode == RGN_AND && a.m_rects.size() <= 1 && b.m_rects.size() <= 1) {
    Region out;
    RECT both;
    // If either operand is empty, the result stays empty.
    if (a.m_rects.size() == 1 && b.m_rects.size() == 1 && IntersectRects(both, a.m_rects[0], b.m_rects[0]))
      out.m_rects.push_back(both);
    return out;
  }
  std::vector<int> ys;
  ys.reserve((a.m_rects.size() + b.m_rects.size()) * 2);
  for (const auto& r : a.m_rects) ys.insert(ys.end(), {r.top, r.bottom});
  for (const auto& r : b.m_rects) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  // No rectangle starts or ends between neighbouring values, so the spans found at ys[i] hold down
  // to ys[i + 1].
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  std::vector<Span> sa, sb, combined;
  // One cursor per operand carries over from strip to strip, which works because ys ascends.
  std::size_t ca = 0, cb = 0;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    SpansAt(a.m_rects, ca, ys[i], sa);
    SpansAt(b.m_rects, cb, ys[i], sb);
    CombineSpans(sa, sb, mode, combined);
    // For RGN_OR of two equally wide rectangles at rows 0-10 and 5-15, the strips 0-5, 5-10 and
    // 10-15 merge back into one rectangle.
    out.AppendBand(ys[i], ys[i + 1], combined);
  }
  return out;
}

}  // namespace qmv::platform::gdi
