/*
 * Places subtitle blocks so that those of one layer do not overlap, and keeps a block where it was
 * while its entry still shows. Stored rectangles include the outline borders; returned ones have
 * them taken off again. Call Advance before allocating for a new segment, because the lookup
 * matches the segment number exactly.
 */
#include "subtitles/render/ScreenLayoutAllocator.h"

#include <algorithm>
#include <cstdlib>

CRect ScreenLayoutAllocator::AllocateRect(const CRect& rect, int alignment, int topBorder, int bottomBorder,
                                          int segment, int entry, int layer) {
  auto inner = [&](CRect r) {
    r.top += topBorder;
    r.bottom -= bottomBorder;
    return r;
  };
  for (const Placed& placed : m_placed) {
    if (placed.segment == segment && placed.entry == entry) return inner(placed.rect);
  }
  CRect candidate(rect.left, rect.top - topBorder, rect.right, rect.bottom + bottomBorder);
  const bool upwards = alignment >= 1 && alignment <= 3;
  // Each move may run into a rectangle already passed, so passes repeat until one makes no move.
  // Aligned to the bottom, a block at 420 to 460 that meets one at 400 to 440 goes to 360 to 400.
  for (bool moved = true; moved;) {
    moved = false;
    for (const Placed& placed : m_placed) {
      CRect overlap;
      if (placed.layer != layer || !overlap.IntersectRect(candidate, placed.rect)) continue;
      // Every move goes the same way, so the passes come to an end.
      const int height = candidate.Height();
      if (upwards) {
        candidate.bottom = placed.rect.top;
        candidate.top = candidate.bottom - height;
      } else {
        candidate.top = placed.rect.bottom;
        candidate.bottom = candidate.top + height;
      }
      moved = true;
    }
  }
  m_placed.push_back({candidate, segment, entry, layer});
  return inner(candidate);
}

void ScreenLayoutAllocator::Advance(int segment, const std::vector<int>& entries) {
  for (auto it = m_placed.begin(); it != m_placed.end();) {
    // A jump of more than one segment, either way, drops every rectangle, even for entries still
    // showing.
    const bool near = std::abs(it->segment - segment) <= 1;
    const bool shows = std::find(entries.begin(), entries.end(), it->entry) != entries.end();
    if (near && shows) {
      it->segment = segment;
      ++it;
    } else {
      it = m_placed.erase(it);
    }
  }
}
