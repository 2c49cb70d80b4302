// The gap trace: an opt-in diagnostic (QMV_SENQ_GAP_TRACE=1) that records,
// with performance-counter time stamps, where time goes between tracks in a
// ring of events in a shared-memory section an outside tool can read:
// "Local\QMVSENQGapTrace-v1-<process id>", one per process, shared by both
// renderer libraries. Nothing in the suite reads it; with the switch off an
// event costs a null test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

namespace quor {

// The section's layout, little-endian.
struct GapTraceHeader {
  uint32_t state;  // 0 empty, 1 being initialised, 2 ready
  uint32_t version;
  uint32_t processId;
  uint32_t capacity;
  int64_t qpcFrequency;
  int64_t qpcCreated;
  uint32_t nextSequence;  // events claimed so far
  uint32_t reserved;
};
static_assert(sizeof(GapTraceHeader) == 40);

struct GapTraceRecord {
  uint32_t sequence;  // 0 while being written, then the event's number
  uint32_t threadId;
  int64_t qpc;
  uint64_t value1;  // the renderer's address
  uint64_t value2;
  uint64_t value3;
  uint16_t source[24];  // UTF-16, zero-filled
  uint16_t event[48];
};
static_assert(sizeof(GapTraceRecord) == 184);

inline constexpr uint32_t kGapTraceCapacity = 2048;
inline constexpr size_t kGapTraceBytes = sizeof(GapTraceHeader) + kGapTraceCapacity * sizeof(GapTraceRecord);
static_assert(kGapTraceBytes == 376872);

struct GapTraceSection {
  HANDLE mapping = nullptr;
  uint8_t* view = nullptr;  // null while the trace is off
};

// The library's section, made (or joined) on the first call.
const GapTraceSection& GapTraceState();
bool GapTraceEnabled();
// Appends one record when enabled.
void GapTraceWrite(const GapTraceSection& state, int64_t qpc, const wchar_t* source, const char* event, uint64_t value1,
                   uint64_t value2, uint64_t value3);
// The same, stamped now.
void GapTraceEvent(const wchar_t* source, const char* event, uint64_t value1, uint64_t value2 = 0, uint64_t value3 = 0);

// Writes its event when it goes out of scope, with the microseconds since it
// was opened as the second value; nothing when the trace was off.
class GapTraceSpan {
 public:
  GapTraceSpan(const wchar_t* source, const char* event, uint64_t value1);
  ~GapTraceSpan();
  GapTraceSpan(const GapTraceSpan&) = delete;
  GapTraceSpan& operator=(const GapTraceSpan&) = delete;

 private:
  const wchar_t* m_source;
  const char* m_event;
  uint64_t m_value1;
  int64_t m_start = 0;
  bool m_on;
};

}  // namespace quor
