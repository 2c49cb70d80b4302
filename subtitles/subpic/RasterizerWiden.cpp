// Widening an outline by an ellipse: a sweep over the spans that keeps, for
// each group of nearby spans, the envelopes of their widened left and right
// ends, and emits one row at a time once no later span can reach it.
#include <algorithm>
#include <climits>
#include <cmath>

#include "subtitles/subpic/Rasterizer.h"

namespace {

struct Centre {
  int x;        // biased x of a span end
  int y;        // biased row
  int lastRow;  // last row on which this centre still defines the envelope
};

// The centres of one side of a group, oldest first, in [head, tail) of an
// array: the sweep drops them from the front as rows are emitted and from
// near the back as newer ones take over, so neither needs links.
class Envelope {
 public:
  bool Empty() const { return m_head == m_tail; }
  void Reset() { m_head = m_tail = 0; }
  Centre& Oldest() { return m_centres[m_head]; }
  const Centre& Newest() const { return m_centres[m_tail - 1]; }
  void DropOldest() { ++m_head; }
  void DropOldestIf(bool drop) { m_head += drop; }

  template <bool right>
  void Add(CEllipse& ellipse, int x, int y) {
    const int ry = ellipse.Ry();
    Centre* const c = m_centres.data();
    for (std::size_t i = m_tail; i-- > m_head;) {
      Centre& q = c[i];
      const int r = ellipse.CrossingRow(right ? q.x - x : x - q.x, y - q.y);
      if (r == INT_MAX) continue;
      const int k = r == INT_MIN ? y - ry - 1 : q.y + r;
      if (k >= q.lastRow) break;
      q.lastRow = k;
      if (i == m_head) break;
      if (k <= c[i - 1].lastRow) {  // it never defines the boundary again
        std::copy(c + i + 1, c + m_tail, c + i);
        --m_tail;
      }
    }
    if (m_tail == m_centres.size()) MakeRoom();
    m_centres[m_tail++] = Centre{x, y, y + ry};
  }

 private:
  // Slides the live centres to the front when at least half the array is
  // spent, and doubles it otherwise.
  void MakeRoom() {
    const std::size_t live = m_tail - m_head;
    if (m_head < m_centres.size() / 2 || live == m_centres.size())
      m_centres.resize(std::max<std::size_t>(16, 2 * m_centres.size()));
    std::copy(m_centres.begin() + static_cast<std::ptrdiff_t>(m_head),
              m_centres.begin() + static_cast<std::ptrdiff_t>(m_tail), m_centres.begin());
    m_head = 0;
    m_tail = live;
  }

  std::vector<Centre> m_centres;
  std::size_t m_head = 0, m_tail = 0;
};

// A group's extent on one row: its left envelope's edge to its right one's.
struct Run {
  int left, right;
};

// One side of a group: its envelope, and its newest span end, held back
// until the end after it shows whether the held one can ever define the
// boundary. An ellipse's rows shrink away from its centre, so a centre dy
// rows from the held end reaches at least as far out as the held end on every
// row beyond it and on the held end's own row when it lies at least
// HalfWidth(0) - HalfWidth(dy) further out. When the newest centre in the
// envelope does so on the held end's upper half, and the next end on its
// lower half, the held end never defines the boundary and is left out. (The
// next end may in turn be left out; the chain ends at an end that went into
// the envelope.) On a stem's straight edge most ends are such, and they cost
// two comparisons instead of a walk through the envelope.
class Side {
 public:
  bool Empty() const { return m_envelope.Empty() && m_heldRow == kNoneHeld; }
  Envelope& Committed() { return m_envelope; }

  template <bool right>
  void Add(CEllipse& ellipse, const int* shrink, int x, int y) {
    if (m_heldRow != kNoneHeld && !Covered<right>(ellipse.Ry(), shrink, x, y))
      m_envelope.Add<right>(ellipse, m_heldX, m_heldRow);
    m_heldX = x;
    m_heldRow = y;
  }
  // Puts the held end into the envelope when it was added above `row`.
  template <bool right>
  void CommitAbove(CEllipse& ellipse, int row) {
    if (m_heldRow >= row) return;  // also when none is held
    m_envelope.Add<right>(ellipse, m_heldX, m_heldRow);
    m_heldRow = kNoneHeld;
  }
  void Reset() {
    m_envelope.Reset();
    m_heldRow = kNoneHeld;
  }

 private:
  static constexpr int kNoneHeld = INT_MAX;

  // Whether the held end is covered by the newest centre above and the end
  // (x, y) after it.
  template <bool right>
  bool Covered(int ry, const int* shrink, int x, int y) const {
    if (m_envelope.Empty()) return false;
    const Centre& above = m_envelope.Newest();
    const int up = m_heldRow - above.y, down = y - m_heldRow;
    if (up > ry || down > ry) return false;
    if (right) return above.x >= m_heldX + shrink[up] && x >= m_heldX + shrink[down];
    return above.x <= m_heldX - shrink[up] && x <= m_heldX - shrink[down];
  }

  Envelope m_envelope;
  int m_heldX = 0;
  int m_heldRow = kNoneHeld;
};

struct EnvelopeGroup {
  Side left, right;
  int newestLeftX = 0, newestLeftRow = 0;  // what the search for a span's group compares with
};

class WideningSweep {
 public:
  WideningSweep(CEllipse& ellipse, std::vector<Span>& out)
      : m_ellipse(ellipse), m_out(out), m_reach(ellipse.HalfWidths().data() + ellipse.Ry()) {
    for (int d = 0; d <= ellipse.Ry(); ++d) m_shrink.push_back(ellipse.HalfWidth(0) - ellipse.HalfWidth(d));
  }

  // Spans of one row come left to right, and a group that was out of reach
  // to the left of one span is out of reach of every span right of it: the
  // search for the next span starts at the group the last one went to.
  void AddSpan(int row, int left, int right) {
    const int rx = m_ellipse.Rx();
    std::size_t at = row == m_cursorRow ? m_cursor : 0;
    for (;; ++at) {
      if (at == m_order.size()) {
        m_order.push_back(NewGroup());
        break;
      }
      const EnvelopeGroup& g = m_groups[static_cast<std::size_t>(m_order[at])];
      const int dx = left - g.newestLeftX;
      // Out of the ellipse's reach to the right: the crossing query answers
      // "never", so skip it without asking.
      if (dx >= rx && dx > 0) continue;
      const int r = m_ellipse.CrossingRow(dx, row - g.newestLeftRow);
      if (r != INT_MAX && r != INT_MIN) break;
      if (dx > 0) continue;
      const int group = NewGroup();
      m_order.insert(m_order.begin() + static_cast<std::ptrdiff_t>(at), group);
      break;
    }
    EnvelopeGroup& g = m_groups[static_cast<std::size_t>(m_order[at])];
    g.left.Add<false>(m_ellipse, m_shrink.data(), left, row);
    g.right.Add<true>(m_ellipse, m_shrink.data(), right, row);
    g.newestLeftX = left;
    g.newestLeftRow = row;
    m_cursorRow = row;
    m_cursor = at;
  }

  // Before rows are emitted: the ends held from rows above `row` get no
  // later end to judge them by, so they go into their envelopes.
  void CommitAbove(int row) {
    for (const int group : m_order) {
      EnvelopeGroup& g = m_groups[static_cast<std::size_t>(group)];
      g.left.CommitAbove<false>(m_ellipse, row);
      g.right.CommitAbove<true>(m_ellipse, row);
    }
  }

  void FlushRows(int from, int to) {
    m_cursorRow = INT_MIN;  // groups may go below
    // Room for a run per group, made once for the whole stretch of rows (no
    // group is added while it is flushed), so that emitting checks no
    // capacity.
    if (m_runs.size() < m_order.size() + 1) {
      m_runs.resize(m_order.size() + 1);
      m_merged.resize(m_order.size() + 1);
    }
    Run* const runs = m_runs.data();
    // Held in locals: the stores below could otherwise be taken to change them.
    const int ry = m_ellipse.Ry();
    const int* const reach = m_reach;
    EnvelopeGroup* const groups = m_groups.data();
    for (int a = from; a < to; ++a) {
      Run* end = runs;
      int* const order = m_order.data();
      const std::size_t live = m_order.size();
      std::size_t kept = 0;
      for (std::size_t i = 0; i < live; ++i) {
        const int group = order[i];
        EnvelopeGroup& g = groups[group];
        // Both sides reach the same rows: each span end has its partner.
        const bool left = Edge<false>(g.left.Committed(), a, ry, reach, end->left);
        const bool right = Edge<true>(g.right.Committed(), a, ry, reach, end->right);
        end += left && right;
        if (g.left.Empty())
          m_spare.push_back(group);
        else
          order[kept++] = group;
      }
      m_order.resize(kept);
      const std::size_t count = static_cast<std::size_t>(end - runs);
      if (count == 0) continue;
      // Groups are kept left to right, so their runs come nearly in order of
      // their left ends: an insertion sort costs little more than one pass.
      for (std::size_t i = 1; i < count; ++i) {
        const Run r = runs[i];
        std::size_t j = i;
        for (; j > 0 && r.left < runs[j - 1].left; --j) runs[j] = runs[j - 1];
        runs[j] = r;
      }
      // The union of the runs, touching ones merged. A run is written out
      // each time the next one starts beyond it, and kept when it is not
      // empty: no branch on the layout.
      Span* const merged = m_merged.data();
      Span* out = merged;
      const std::uint64_t rowWord = static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32;
      int start = runs[0].left, stop = runs[0].right;
      for (std::size_t i = 1; i < count; ++i) {
        const bool gap = runs[i].left > stop;
        *out = Span{rowWord | static_cast<std::uint32_t>(start), rowWord | static_cast<std::uint32_t>(stop)};
        out += gap && start < stop;
        start = gap ? runs[i].left : start;
        stop = gap ? runs[i].right : std::max(stop, runs[i].right);
      }
      *out = Span{rowWord | static_cast<std::uint32_t>(start), rowWord | static_cast<std::uint32_t>(stop)};
      out += start < stop;
      m_out.insert(m_out.end(), merged, out);
    }
  }

 private:
  // A group with empty envelopes, from those that died if there are any, so
  // that their arrays serve again.
  int NewGroup() {
    if (m_spare.empty()) {
      m_groups.emplace_back();
      return static_cast<int>(m_groups.size() - 1);
    }
    const int group = m_spare.back();
    m_spare.pop_back();
    m_groups[static_cast<std::size_t>(group)].left.Reset();
    m_groups[static_cast<std::size_t>(group)].right.Reset();
    return group;
  }

  // The envelope's edge on row a, if it reaches the row; centres that end
  // before the row are dropped first. Rows are emitted a row later than the
  // ends that reach them arrive, so a group begun on the newest row may hold
  // centres that do not reach down to the row yet. `halfWidths` is indexed
  // from -ry to ry.
  template <bool right>
  static bool Edge(Envelope& envelope, int a, int ry, const int* halfWidths, int& x) {
    while (!envelope.Empty() && envelope.Oldest().lastRow < a) envelope.DropOldest();
    if (envelope.Empty()) return false;
    const Centre& q = envelope.Oldest();
    if (q.y - a > ry) return false;
    const int reach = halfWidths[std::max(q.y - a, -ry)];
    x = right ? q.x + reach : q.x - reach;
    envelope.DropOldestIf(q.lastRow == a);
    return true;
  }

  CEllipse& m_ellipse;
  std::vector<Span>& m_out;
  const int* m_reach;                   // half widths, indexed from -ry to ry
  std::vector<int> m_shrink;            // HalfWidth(0) - HalfWidth(d), d = 0..ry
  std::vector<EnvelopeGroup> m_groups;  // every group made, live or spare
  std::vector<int> m_order;             // the live groups, left to right
  std::vector<int> m_spare;
  std::vector<Run> m_runs;
  std::vector<Span> m_merged;  // one row's union, before it joins the output
  int m_cursorRow = INT_MIN;
  std::size_t m_cursor = 0;
};

int Row(std::uint64_t word) { return static_cast<int>(word >> 32); }
int X(std::uint64_t word) { return static_cast<int>(word & 0xFFFFFFFFu); }

}  // namespace

CEllipse::CEllipse(int rx, int ry)
    : m_rx(rx),
      m_ry(ry),
      m_twoRx(2 * rx),
      m_twoRy(2 * ry),
      m_halfWidths(static_cast<std::size_t>(2 * ry + 1)),
      m_columns(rx >= 1 ? static_cast<std::size_t>(2 * rx - 1) : 0),
      m_dense(static_cast<std::size_t>(m_twoRy) * m_columns <= kDenseMemoEntries) {
  m_halfWidths[static_cast<std::size_t>(ry)] = rx;
  for (int i = 1; i <= ry; ++i) {
    const double ratio = static_cast<double>(i) * i / (static_cast<double>(ry) * ry);
    const int w = static_cast<int>(std::lround(rx * std::sqrt(1 - ratio)));
    m_halfWidths[static_cast<std::size_t>(ry + i)] = w;
    m_halfWidths[static_cast<std::size_t>(ry - i)] = w;
  }
  if (m_dense) {
    m_crossingCache.assign(static_cast<std::size_t>(m_twoRy) * m_columns, kCrossingNotComputed);
  } else {
    m_hashedKeys.assign(kHashedMemoEntries, 0);
    m_crossingCache.assign(kHashedMemoEntries, 0);
  }
}

// A pair inside the memo's bounds, worked out.
int CEllipse::ComputeCrossingRow(int dx, int dy) const {
  int result = dx > 0 ? INT_MAX : INT_MIN;
  const double f = static_cast<double>(dx) / m_twoRx, g = static_cast<double>(dy) / m_twoRy;
  const double q = 1 / (f * f + g * g) - 1;
  if (q >= 0) {
    const double h = std::sqrt(q);
    // The left crossing of the two normalised circles, when it lies left of
    // both centres.
    if (std::min(dx, 0) > (f - h * g) * m_rx) {
      const int m = static_cast<int>(std::floor(m_ry * (h * f + g)));
      auto width = [&](int index) { return m_halfWidths[static_cast<std::size_t>(std::clamp(index, 0, m_twoRy))]; };
      result = width(m + m_ry) < width(m + m_ry - dy) - dx ? m - 1 : m;
    }
  }
  return result;
}

// The pairs a sweep asks for come in runs along a row: a table indexed by a
// hash of the pair keeps the recent ones.
int CEllipse::HashedCrossingRow(int dx, int dy) {
  const std::uint64_t column = static_cast<std::uint32_t>(dx + m_rx - 1);
  const std::uint64_t key = ((static_cast<std::uint64_t>(dy) << 32) | column) + 1;
  const std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 48) & (kHashedMemoEntries - 1);
  if (m_hashedKeys[slot] != key) {
    m_hashedKeys[slot] = key;
    m_crossingCache[slot] = ComputeCrossingRow(dx, dy);
  }
  return m_crossingCache[slot];
}

void Rasterizer::WidenOutline(int ry) {
  COutlineData& data = *outlineData;
  data.wideOutline.clear();
  if (data.outline.empty() || !ellipse) return;
  data.wideOutline.reserve(data.outline.size() + data.outline.size() / 2);
  WideningSweep sweep(*ellipse, data.wideOutline);
  // A row is emitted once no end still to come or still held can reach it:
  // the ends of the row before the newest are all judged by then.
  int previousRow = Row(data.outline.front().left);
  int emitted = previousRow - ry;  // the first row not emitted yet
  for (const Span& span : data.outline) {
    const int row = Row(span.left);
    if (row != previousRow) {
      sweep.CommitAbove(previousRow);
      sweep.FlushRows(emitted, previousRow - ry);
      emitted = std::max(emitted, previousRow - ry);
      previousRow = row;
    }
    sweep.AddSpan(row, X(span.left), X(span.right));
  }
  sweep.CommitAbove(INT_MAX);
  sweep.FlushRows(emitted, previousRow + ry + 1);
}
