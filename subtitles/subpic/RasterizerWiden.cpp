// Widening an outline by an ellipse: a sweep over the spans that keeps, for
// each group of nearby spans, the envelopes of their widened left and right
// ends, and emits one row at a time once no later span can reach it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <list>

#include "subtitles/subpic/Rasterizer.h"

namespace {

struct Centre {
  int x;        // biased x of a span end
  int y;        // biased row
  int lastRow;  // last row on which this centre still defines the envelope
};

// The centres of every envelope of one sweep live in one pool; an envelope is
// a doubly linked list through it, oldest first.
class CentrePool {
 public:
  struct Node {
    Centre c;
    int prev, next;
  };
  int New(const Centre& c) {
    int i;
    if (m_free >= 0) {
      i = m_free;
      m_free = m_nodes[static_cast<std::size_t>(i)].next;
    } else {
      i = static_cast<int>(m_nodes.size());
      m_nodes.push_back(Node{});
    }
    m_nodes[static_cast<std::size_t>(i)] = Node{c, -1, -1};
    return i;
  }
  void Free(int i) {
    m_nodes[static_cast<std::size_t>(i)].next = m_free;
    m_free = i;
  }
  Node& operator[](int i) { return m_nodes[static_cast<std::size_t>(i)]; }
  const Node& operator[](int i) const { return m_nodes[static_cast<std::size_t>(i)]; }

 private:
  std::vector<Node> m_nodes;
  int m_free = -1;
};

class Envelope {
 public:
  bool Empty() const { return m_head < 0; }
  int Head() const { return m_head; }
  int Tail() const { return m_tail; }
  void PushBack(CentrePool& pool, const Centre& c) {
    const int i = pool.New(c);
    pool[i].prev = m_tail;
    if (m_tail >= 0)
      pool[m_tail].next = i;
    else
      m_head = i;
    m_tail = i;
  }
  // Removes node i; returns the node after it (-1 at the end).
  int Erase(CentrePool& pool, int i) {
    const int prev = pool[i].prev, next = pool[i].next;
    if (prev >= 0)
      pool[prev].next = next;
    else
      m_head = next;
    if (next >= 0)
      pool[next].prev = prev;
    else
      m_tail = prev;
    pool.Free(i);
    return next;
  }
  void Clear(CentrePool& pool) {
    while (m_head >= 0) Erase(pool, m_head);
  }

 private:
  int m_head = -1, m_tail = -1;
};

struct Event {
  int x;
  bool close;
};

bool Before(const Event& p, const Event& q) { return p.x != q.x ? p.x < q.x : (!p.close && q.close); }

class EnvelopeGroup {
 public:
  EnvelopeGroup(CEllipse& ellipse, CentrePool& pool) : m_ellipse(ellipse), m_pool(pool) {}
  ~EnvelopeGroup() {
    m_left.Clear(m_pool);
    m_right.Clear(m_pool);
  }
  EnvelopeGroup(const EnvelopeGroup&) = delete;
  EnvelopeGroup& operator=(const EnvelopeGroup&) = delete;

  bool LeftEmpty() const { return m_left.Empty(); }
  const Centre& NewestLeft() const { return m_pool[m_left.Tail()].c; }

  void AddLeftPoint(int x, int y) { AddPoint<false>(m_left, x, y); }
  void AddRightPoint(int x, int y) { AddPoint<true>(m_right, x, y); }

  // Writes at most two events at `out`; returns the end of what it wrote.
  Event* EmitRow(int a, Event* out) {
    out = Emit(m_left, a, out, false);
    return Emit(m_right, a, out, true);
  }

 private:
  template <bool right>
  void AddPoint(Envelope& envelope, int x, int y) {
    const int ry = m_ellipse.Ry();
    for (int i = envelope.Tail(); i >= 0;) {
      Centre& q = m_pool[i].c;
      const int r = m_ellipse.CrossingRow(right ? q.x - x : x - q.x, y - q.y);
      const int older = m_pool[i].prev;
      if (r == INT_MAX) {
        i = older;
        continue;
      }
      const int k = r == INT_MIN ? y - ry - 1 : q.y + r;
      if (k >= q.lastRow) break;
      q.lastRow = k;
      if (older < 0) break;
      if (k <= m_pool[older].c.lastRow) envelope.Erase(m_pool, i);  // it never defines the boundary again
      i = older;
    }
    envelope.PushBack(m_pool, Centre{x, y, y + ry});
  }

  Event* Emit(Envelope& envelope, int a, Event* out, bool right) {
    while (!envelope.Empty() && m_pool[envelope.Head()].c.lastRow < a) envelope.Erase(m_pool, envelope.Head());
    if (envelope.Empty()) return out;
    const Centre q = m_pool[envelope.Head()].c;
    const int reach =
        m_ellipse.HalfWidths()[static_cast<std::size_t>(std::clamp(m_ellipse.Ry() + q.y - a, 0, 2 * m_ellipse.Ry()))];
    *out = Event{right ? q.x + reach : q.x - reach, right};
    if (q.lastRow == a) envelope.Erase(m_pool, envelope.Head());
    return out + 1;
  }

  CEllipse& m_ellipse;
  CentrePool& m_pool;
  Envelope m_left;
  Envelope m_right;
};

class WideningSweep {
 public:
  WideningSweep(CEllipse& ellipse, std::vector<Span>& out) : m_ellipse(ellipse), m_out(out) {}

  // Spans of one row come left to right, and a group that was out of reach
  // to the left of one span is out of reach of every span right of it: the
  // search for the next span starts at the group the last one went to.
  void AddSpan(int row, int left, int right) {
    const int rx = m_ellipse.Rx();
    auto it = row == m_cursorRow ? m_cursor : m_groups.begin();
    for (;; ++it) {
      if (it == m_groups.end()) {
        it = m_groups.emplace(m_groups.end(), m_ellipse, m_pool);
        break;
      }
      if (it->LeftEmpty()) break;
      const Centre& q = it->NewestLeft();
      const int dx = left - q.x;
      // Out of the ellipse's reach to the right: the crossing query answers
      // "never", so skip it without asking.
      if (dx >= rx && dx > 0) continue;
      const int r = m_ellipse.CrossingRow(dx, row - q.y);
      if (r != INT_MAX && r != INT_MIN) break;
      if (dx > 0) continue;
      it = m_groups.emplace(it, m_ellipse, m_pool);
      break;
    }
    it->AddLeftPoint(left, row);
    it->AddRightPoint(right, row);
    m_cursorRow = row;
    m_cursor = it;
  }

  void FlushRows(int from, int to) {
    m_cursorRow = INT_MIN;  // groups may go below
    // Room for two events per group, made once for the whole stretch of
    // rows (no group is added while it is flushed), so that emitting
    // checks no capacity.
    if (m_events.size() < 2 * m_groups.size()) m_events.resize(2 * m_groups.size());
    Event* const events = m_events.data();
    for (int a = from; a < to; ++a) {
      Event* end = events;
      for (auto it = m_groups.begin(); it != m_groups.end();) {
        end = it->EmitRow(a, end);
        it = it->LeftEmpty() ? m_groups.erase(it) : std::next(it);
      }
      const std::size_t count = static_cast<std::size_t>(end - events);
      if (count == 0) continue;
      // Opening events first at equal x (Before), so that touching spans merge.
      // Groups are kept left to right, so the events come nearly in order:
      // an insertion sort costs little more than one pass.
      for (std::size_t i = 1; i < count; ++i) {
        const Event e = events[i];
        std::size_t j = i;
        for (; j > 0 && Before(e, events[j - 1]); --j) events[j] = events[j - 1];
        events[j] = e;
      }
      for (std::size_t i = 0; i < count;) {
        const int start = events[i].x;
        int open = 1;
        std::size_t j = i + 1;
        for (; j < count; ++j) {
          open += events[j].close ? -1 : 1;
          if (open == 0) break;
        }
        if (j == count) break;  // unbalanced: nothing closes this run
        const int stop = events[j].x;
        if (start < stop) {
          m_out.push_back(
              Span{static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(start),
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(stop)});
        }
        i = j + 1;
      }
    }
  }

 private:
  CEllipse& m_ellipse;
  std::vector<Span>& m_out;
  CentrePool m_pool;  // before the groups, which give their centres back to it
  std::list<EnvelopeGroup> m_groups;
  std::vector<Event> m_events;
  int m_cursorRow = INT_MIN;
  std::list<EnvelopeGroup>::iterator m_cursor;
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
      m_cacheWidth(rx >= 1 ? static_cast<std::size_t>(2 * rx - 1) : 0) {
  m_halfWidths[static_cast<std::size_t>(ry)] = rx;
  for (int i = 1; i <= ry; ++i) {
    const double ratio = static_cast<double>(i) * i / (static_cast<double>(ry) * ry);
    const int w = static_cast<int>(std::lround(rx * std::sqrt(1 - ratio)));
    m_halfWidths[static_cast<std::size_t>(ry + i)] = w;
    m_halfWidths[static_cast<std::size_t>(ry - i)] = w;
  }
  m_crossingCache.assign(static_cast<std::size_t>(m_twoRy) * m_cacheWidth, kCrossingNotComputed);
}

// A pair inside the memo's bounds that has not been asked before.
int CEllipse::ComputeCrossingRow(int dx, int dy) {
  int& entry = m_crossingCache[static_cast<std::size_t>(dy) * m_cacheWidth + static_cast<std::size_t>(m_rx + dx - 1)];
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
  entry = result;
  return result;
}

void Rasterizer::WidenOutline(int ry) {
  COutlineData& data = *outlineData;
  data.wideOutline.clear();
  if (data.outline.empty() || !ellipse) return;
  data.wideOutline.reserve(data.outline.size() + data.outline.size() / 2);
  WideningSweep sweep(*ellipse, data.wideOutline);
  int previousRow = Row(data.outline.front().left);
  for (const Span& span : data.outline) {
    const int row = Row(span.left);
    if (row != previousRow) {
      sweep.FlushRows(previousRow - ry, row - ry);
      previousRow = row;
    }
    sweep.AddSpan(row, X(span.left), X(span.right));
  }
  sweep.FlushRows(previousRow - ry, previousRow + ry + 1);
}
