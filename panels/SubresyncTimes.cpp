/*
 * Turns the times a user sets on single subtitle rows into corrected times for whole segments.
 * ModStart and ModEnd change a row's new times and flags; UpdatePreview then reads the flags to
 * pick anchors and writes the preview times, so it must run after edits for previews to follow. A
 * multimap from new start to row number, with one stored iterator per row, serves FindNearestSub
 * and has to be kept in step when a new start or a row number changes. Two free functions convert
 * 100-ns times to text and back.
 */
#include "panels/SubresyncTimes.h"

#include <cstdlib>
#include <cwchar>

void CSubresyncTimes::Reset(int newMode, const std::vector<std::pair<int64_t, int64_t>>& loaded) {
  mode = newMode;
  rows.clear();
  startIndex.clear();
  indexOfRow.clear();
  if (mode != kVobSub && mode != kText) return;
  rows.resize(loaded.size());
  indexOfRow.resize(loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    Row& row = rows[i];
    row.loadedStart = row.newStart = row.displayStart = row.previewStart = loaded[i].first;
    row.loadedEnd = row.newEnd = row.displayEnd = row.previewEnd = loaded[i].second;
    row.flags = i > 0 && loaded[i].first < loaded[i - 1].first ? static_cast<uint32_t>(kSegmentStart) : 0u;
    indexOfRow[i] = startIndex.emplace(row.newStart, static_cast<int>(i));
  }
}

// Has to follow a change of newStart: a multimap key cannot be edited in place, so the entry is
// erased through its stored iterator and added again. Other rows' iterators stay valid.
void CSubresyncTimes::Index(int row) {
  startIndex.erase(indexOfRow[static_cast<size_t>(row)]);
  indexOfRow[static_cast<size_t>(row)] = startIndex.emplace(rows[static_cast<size_t>(row)].newStart, row);
}

void CSubresyncTimes::SetRowFlags(int index, bool startAnchored, bool endAnchored) {
  Row& row = rows[static_cast<size_t>(index)];
  // Only the segment mark survives; the other four bits are worked out afresh from the current
  // times, so newStart and newEnd must be final before the call.
  uint32_t flags = row.flags & kSegmentStart;
  if (startAnchored)
    flags |= kStartAnchored;
  else if (row.newStart != row.loadedStart)
    flags |= kStartDiffers;
  if (endAnchored)
    flags |= kEndAnchored;
  else if (row.newEnd != row.loadedEnd)
    flags |= kEndDiffers;
  row.flags = flags;
  row.displayStart = startAnchored ? row.newStart : row.loadedStart;
  row.displayEnd = endAnchored ? row.newEnd : row.loadedEnd;
}

bool CSubresyncTimes::ModStart(int index, int64_t time, bool reset) {
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return false;
  Row& row = rows[static_cast<size_t>(index)];
  const bool endAnchored = row.flags & kEndAnchored;
  const bool changed = row.newStart != time;
  row.newStart = time;
  // A free end keeps the loaded length: loaded 100 to 140 with time 120 gives a new end of 160.
  // When the end is pinned, freeing the start counts back from it instead, so an end at 200 gives
  // start 160.
  if (!endAnchored)
    row.newEnd = row.loadedEnd - row.loadedStart + time;
  else if (reset)
    row.newStart = row.newEnd - (row.loadedEnd - row.loadedStart);
  Index(index);
  SetRowFlags(index, !reset, endAnchored);
  return changed;
}

bool CSubresyncTimes::ModEnd(int index, int64_t time, bool reset) {
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return false;
  Row& row = rows[static_cast<size_t>(index)];
  const bool startAnchored = row.flags & kStartAnchored;
  const bool changed = row.newEnd != time;
  row.newEnd = time;
  if (!startAnchored) {
    // Loaded 100 to 140 with time 170 gives start 130. SetRowFlags then sets kStartDiffers, and
    // through that flag a row with just its end pinned becomes an anchor in UpdatePreview.
    row.newStart = row.loadedStart + time - row.loadedEnd;
    Index(index);
  } else if (reset) {
    row.newEnd = row.newStart + (row.loadedEnd - row.loadedStart);
  }
  SetRowFlags(index, startAnchored, !reset);
  return changed;
}

void CSubresyncTimes::ToggleSegmentStart(int row) {
  if (row >= 0 && static_cast<size_t>(row) < rows.size()) rows[static_cast<size_t>(row)].flags ^= kSegmentStart;
}

void CSubresyncTimes::DuplicateRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
  // Renumbering comes before the insertion; otherwise the copy's own entry, numbered row + 1,
  // would be raised too.
  for (auto& [start, index] : startIndex)
    if (index > row) ++index;
  const Row copy = rows[static_cast<size_t>(row)];
  const size_t at = static_cast<size_t>(row) + 1;
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), copy);
  indexOfRow.insert(indexOfRow.begin() + static_cast<std::ptrdiff_t>(at),
                    startIndex.emplace(copy.newStart, static_cast<int>(at)));
}

void CSubresyncTimes::DeleteRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
  startIndex.erase(indexOfRow[static_cast<size_t>(row)]);
  for (auto& [start, index] : startIndex)
    if (index > row) --index;
  rows.erase(rows.begin() + row);
  indexOfRow.erase(indexOfRow.begin() + row);
}

void CSubresyncTimes::ShiftRows(int from, int64_t delta) {
  if (from < 0) return;
  for (size_t r = static_cast<size_t>(from); r < rows.size(); ++r) {
    Row& row = rows[r];
    // Loaded and new times move together, so the row's correction and its flags come out
    // unchanged. Preview times wait for the next UpdatePreview.
    row.loadedStart += delta;
    row.newStart += delta;
    row.loadedEnd += delta;
    row.newEnd += delta;
    Index(static_cast<int>(r));
    SetRowFlags(static_cast<int>(r), row.flags & kStartAnchored, row.flags & kEndAnchored);
  }
}

void CSubresyncTimes::UpdatePreview() {
  if (mode != kVobSub && mode != kText) return;
  const int count = static_cast<int>(rows.size());
  // One row's times from a line through an anchor: start = (loaded - t0) * m
  // + anchor's new start, or t0 itself when the anchors share a loaded start.
  auto place = [&](int r, int64_t t0, bool flat, double m, int64_t anchorStart) {
    Row& row = rows[static_cast<size_t>(r)];
    const bool endAnchored = row.flags & kEndAnchored;
    const int64_t length = row.loadedEnd - row.loadedStart;
    if (flat) {
      row.previewStart = t0;
      row.previewEnd = endAnchored ? row.newEnd : length + t0;
      return;
    }
    // With anchors moved from 100 to 110 and from 200 to 260, m is 1.5, and a row loaded at 150
    // gets 50 * 1.5 + 110 = 185.
    row.previewStart = static_cast<int64_t>(static_cast<double>(row.loadedStart - t0) * m) + anchorStart;
    row.previewEnd = endAnchored       ? row.newEnd
                     : mode == kVobSub ? row.previewStart + length
                                       : row.previewStart + static_cast<int64_t>(static_cast<double>(length) * m);
  };
  for (int first = 0; first < count;) {
    // The search starts one past first, so a segment has at least one row, and row 0 opens one
    // with or without kSegmentStart.
    int end = first + 1;
    while (end < count && !(rows[static_cast<size_t>(end)].flags & kSegmentStart)) ++end;
    std::vector<int> anchors;
    for (int r = first; r < end; ++r)
      if (rows[static_cast<size_t>(r)].flags & (kStartAnchored | kStartDiffers)) anchors.push_back(r);
    if (anchors.empty()) {
      for (int r = first; r < end; ++r) {
        Row& row = rows[static_cast<size_t>(r)];
        row.previewStart = row.loadedStart;
        row.previewEnd = row.loadedEnd;
      }
    } else if (anchors.size() == 1) {
      const Row& a = rows[static_cast<size_t>(anchors[0])];
      const int64_t d = a.newStart - a.loadedStart;
      for (int r = first; r < end; ++r) {
        Row& row = rows[static_cast<size_t>(r)];
        row.previewStart = row.loadedStart + d;
        row.previewEnd = (row.flags & kEndAnchored) ? row.newEnd : row.loadedEnd + d;
      }
    } else {
      // Runs on across the pairs, so rows ahead of the first anchor use the first pair's line: in
      // the example above, loaded 60 gives -40 * 1.5 + 110 = 50.
      int current = first;
      int64_t t0 = 0, anchorStart = 0;
      double m = 0;
      bool flat = false;
      for (size_t k = 0; k + 1 < anchors.size(); ++k) {
        const Row& a = rows[static_cast<size_t>(anchors[k])];
        const Row& b = rows[static_cast<size_t>(anchors[k + 1])];
        t0 = a.loadedStart;
        anchorStart = a.newStart;
        const int64_t dt = b.loadedStart - t0;
        flat = dt == 0;
        m = flat ? 0 : static_cast<double>(b.newStart - a.newStart) / static_cast<double>(dt);
        for (; current < anchors[k + 1]; ++current) place(current, t0, flat, m, anchorStart);
      }
      // The variables still hold the last pair, whose line places the last anchor itself and the
      // rows after it.
      for (; current < end; ++current) place(current, t0, flat, m, anchorStart);
    }
    first = end;
  }
}

int CSubresyncTimes::FindNearestSub(int64_t& time, bool forward) const {
  if (startIndex.empty()) return -2;
  // One unit off leaves out a row starting exactly at time, so repeated calls move on: with starts
  // 100 and 200, forward from 100 gives 200.
  const int64_t probe = forward ? time + 1 : time - 1;
  const auto firstEntry = startIndex.begin();
  const auto lastEntry = std::prev(startIndex.end());
  if (probe < firstEntry->first) {
    time = firstEntry->first;
    return forward ? firstEntry->second : -1;
  }
  if (probe > lastEntry->first) {
    time = lastEntry->first;
    return forward ? -1 : lastEntry->second;
  }
  for (auto it = startIndex.begin(); std::next(it) != startIndex.end(); ++it) {
    const auto next = std::next(it);
    if (it->first <= probe && probe < next->first) {
      time = forward ? next->first : it->first;
      return forward ? next->second : it->second;
    }
  }
  return -1;
}

CString FormatSubresyncTime(int64_t time) {
  // 10000 units make a millisecond: 37230050000 becomes 3723005 ms, printed as 01:02:03.005.
  const int64_t ms = (time < 0 ? -time : time) / 10000;
  const int64_t hours = ms / 3600000;
  const int64_t minutes = ms / 60000 - hours * 60;
  const int64_t seconds = ms / 1000 - (ms / 60000) * 60;
  CString text;
  text.Format(time < 0 ? L"-%02d:%02d:%02d.%03d" : L"%02d:%02d:%02d.%03d", static_cast<int>(hours),
              static_cast<int>(minutes), static_cast<int>(seconds), static_cast<int>(ms % 1000));
  return text;
}

bool ParseSubresyncTime(const CString& input, int64_t& time) {
  CString text = input;
  text.Trim();
  // Taken from the text because %d reads -00 as plain 0; this way -00:00:01.500 gives -15000000.
  const int sign = !text.IsEmpty() && text[0] == L'-' ? -1 : 1;
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  wchar_t c1 = 0, c2 = 0, c3 = 0;
  if (swscanf(text.GetString(), L"%d%lc%d%lc%d%lc%d", &hours, &c1, &minutes, &c2, &seconds, &c3, &milliseconds) != 7)
    return false;
  hours = std::abs(hours);
  if (hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || milliseconds < 0 ||
      milliseconds > 999)
    return false;
  time = sign * ((((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 + milliseconds) * 10000);
  return true;
}
