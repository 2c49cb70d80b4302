// Regions as Windows keeps them: rectangles sorted top to bottom in bands, each
// band a row of rectangles sharing top and bottom, sorted left to right and never
// touching; vertically adjacent bands with the same rectangles are merged.
#pragma once

#include <utility>
#include <vector>

#include "platform/gdi/GdiObjects.h"

namespace qmv::platform::gdi {

struct Span {
  int left;
  int right;  // exclusive
};

class Region {
 public:
  Region() = default;
  explicit Region(const RECT& rect);
  // From per-row spans: rows[i] holds the sorted, disjoint spans of row top + i.
  static Region FromRows(int top, const std::vector<std::vector<Span>>& rows);
  static Region Combine(const Region& a, const Region& b, int mode);
  // Appends the spans of row y, which must lie below every row added so far.
  void AppendRow(int y, const std::vector<Span>& spans) { AppendBand(y, y + 1, spans); }

  const std::vector<RECT>& Rects() const { return m_rects; }
  bool Empty() const { return m_rects.empty(); }
  RECT Bounds() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Complexity() const;
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& rect) const;
  void Offset(int dx, int dy);
  bool operator==(const Region& other) const;

  // Calls f(left, right) for each span of row y, left to right.
  template <class F>
  void ForEachSpanInRow(int y, F&& f) const {
    auto [begin, end] = BandAt(y);
    for (std::size_t i = begin; i < end; ++i) f(m_rects[i].left, m_rects[i].right);
  }

 private:
  // Index range of the band holding row y (empty when none).
  std::pair<std::size_t, std::size_t> BandAt(int y) const;
  void AppendBand(int top, int bottom, const std::vector<Span>& spans);

  std::vector<RECT> m_rects;
};

class RegionObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_REGION; }
  Region region;
};

// Normalised intersection of two rectangles; false when empty.
bool IntersectRects(RECT& out, const RECT& a, const RECT& b);
inline bool RectEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace qmv::platform::gdi
