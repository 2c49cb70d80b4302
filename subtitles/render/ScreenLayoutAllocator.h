// Where the subtitles of one time go on the screen: each entry's block of
// lines keeps the rectangle it was given while neighbouring segments come
// and go, and a new block moves away from the blocks of its layer already
// placed, upwards when aligned to the bottom and downwards otherwise.
#pragma once

#include <list>
#include <vector>

#include "platform/atl/atltypes.h"

class ScreenLayoutAllocator {
 public:
  struct Placed {
    CRect rect;
    int segment, entry, layer;
  };

  // The rectangle for an entry's block. `rect` is the block as laid out,
  // `topBorder` and `bottomBorder` how far its outline reaches beyond it.
  CRect AllocateRect(const CRect& rect, int alignment, int topBorder, int bottomBorder, int segment, int entry,
                     int layer);
  // Moves on to `segment`: rectangles of neighbouring segments whose entries
  // still show stay (now of this segment); the others go.
  void Advance(int segment, const std::vector<int>& entries);
  void Empty() { m_placed.clear(); }
  const std::list<Placed>& PlacedRects() const { return m_placed; }

 private:
  std::list<Placed> m_placed;
};
