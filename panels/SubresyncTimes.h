// The times of the subtitle resync panel: each row's loaded and new times,
// the anchors the user pins, and the correction spread between anchors by
// linear interpolation, segment by segment (past the last pair of anchors the
// line through them goes on). Kept apart from the panel's window so that the
// arithmetic is tested on its own.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/text/atlstr.h"

class CSubresyncTimes {
 public:
  enum Flags : uint32_t {
    kStartAnchored = 0x1,
    kEndAnchored = 0x2,
    kStartDiffers = 0x4,
    kEndDiffers = 0x8,
    kSegmentStart = 0x80000000u,
  };
  enum Mode { kEmpty = 0, kVobSub = 1, kText = 2 };

  struct Row {
    int64_t loadedStart = 0, newStart = 0, loadedEnd = 0, newEnd = 0;
    int64_t displayStart = 0, previewStart = 0, displayEnd = 0, previewEnd = 0;
    uint32_t flags = 0;
  };

  // Rows from the loaded times (start, end) of the entries in file order; a
  // row that starts before its predecessor begins a new segment.
  void Reset(int mode, const std::vector<std::pair<int64_t, int64_t>>& loaded);
  // Pins (or with `reset` frees) a row's start or end; true when the new time changed.
  bool ModStart(int row, int64_t time, bool reset);
  bool ModEnd(int row, int64_t time, bool reset);
  // Spreads the anchors over every row; the preview times are the result.
  void UpdatePreview();
  // A row begins a segment of its own, or no longer does.
  void ToggleSegmentStart(int row);
  // A copy of the row (its times and flags) right after it.
  void DuplicateRow(int row);
  void DeleteRow(int row);
  // The four times of every row from `row` on move by `delta` (100 ns).
  void ShiftRows(int row, int64_t delta);
  // The row whose new start is the next after (forward) or the last before
  // `time`, which receives that start; -1 none, -2 no rows.
  int FindNearestSub(int64_t& time, bool forward) const;

  const std::vector<Row>& Rows() const { return rows; }
  int Mode() const { return mode; }

 private:
  void SetRowFlags(int row, bool startAnchored, bool endAnchored);
  void Index(int row);

  int mode = kEmpty;
  std::vector<Row> rows;
  std::multimap<int64_t, int> startIndex;
  std::vector<std::multimap<int64_t, int>::iterator> indexOfRow;
};

// "hh:mm:ss.mmm", with a leading "-" for negative times (100-ns units in).
CString FormatSubresyncTime(int64_t time);
// [-]hh:mm:ss.ms; false for anything else (hours up to 23).
bool ParseSubresyncTime(const CString& text, int64_t& time);
