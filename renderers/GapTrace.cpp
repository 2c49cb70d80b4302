/*
 * Appends timed events to a ring in shared memory without taking a lock. The first GapTraceState
 * call builds a static SectionOwner, which maps the section and, if it wins the header's state
 * word, fills in the header and publishes it. GapTraceWrite claims a sequence number, derives the
 * slot from it and completes the record last; GapTraceEvent and GapTraceSpan supply the time
 * stamps and go through it. When the setup fails at some step, the later checks turn every write
 * into a no-op.
 */
#include "renderers/GapTrace.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/base/handles.h"
#include "platform/process/processenv.h"
#include "platform/threads/memoryapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/profileapi.h"

namespace quor {
namespace {

bool SwitchIsOn() {
  // Exactly "1": a longer value does not fit the buffer and leaves it off.
  WCHAR value[2] = {};
  return GetEnvironmentVariableW(L"QMV_SENQ_GAP_TRACE", value, 2) == 1 && value[0] == L'1';
}

GapTraceHeader* Header(const GapTraceSection& state) { return reinterpret_cast<GapTraceHeader*>(state.view); }

// Gives atomic access to a plain word of the mapped section, so the shared structs keep their
// fixed layout.
std::atomic_ref<uint32_t> Word(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

// Unmaps and closes the section when the library goes.
struct SectionOwner {
  GapTraceSection section;
  SectionOwner() {
    if (!SwitchIsOn()) return;
    wchar_t name[96];
    std::swprintf(name, 96, L"Local\\QMVSENQGapTrace-v1-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    // The other renderer library of the process may have made it already.
    section.mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(kGapTraceBytes), name);
    if (!section.mapping) return;
    section.view = static_cast<uint8_t*>(MapViewOfFile(section.mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (!section.view) return;
    GapTraceHeader* header = Header(section);
    uint32_t empty = 0;
    // Windows zero-fills a new section, so the state starts at 0 and the exchange lets a single
    // library go on to initialise it. The loser keeps its view and can record once the state
    // reaches 2.
    if (!Word(header->state).compare_exchange_strong(empty, 1)) return;  // another library initialises it
    LARGE_INTEGER frequency{}, counter{};
    // A failed query leaves the state at 1: nothing is ever recorded.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart < 1 || !QueryPerformanceCounter(&counter)) return;
    header->version = 1;
    header->processId = GetCurrentProcessId();
    header->capacity = kGapTraceCapacity;
    header->qpcFrequency = frequency.QuadPart;
    header->qpcCreated = counter.QuadPart;
    Word(header->nextSequence).store(0);
    header->reserved = 0;
    // Comes last: whoever reads 2 must find the other header fields already written.
    Word(header->state).exchange(2);
  }
  ~SectionOwner() {
    if (section.view) UnmapViewOfFile(section.view);
    if (section.mapping) CloseHandle(section.mapping);
  }
};

// Cuts the text to length - 1 units and zeroes the rest, which also wipes what an older event left
// in a reused slot. A null text gives an empty field.
void CopyText(uint16_t* field, size_t length, const wchar_t* text) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < length; ++i) field[i] = static_cast<uint16_t>(text[i]);
  for (; i < length; ++i) field[i] = 0;
}

void CopyText(uint16_t* field, size_t length, const char* text) {
  size_t i = 0;
  // Widened as unsigned, so a byte above 0x7F is not sign-extended.
  for (; text && text[i] && i + 1 < length; ++i) field[i] = static_cast<uint8_t>(text[i]);
  for (; i < length; ++i) field[i] = 0;
}

int64_t Now() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

}  // namespace

const GapTraceSection& GapTraceState() {
  // Built once, even with several threads calling, so the environment switch is read once per
  // library and later changes to it have no effect.
  static SectionOwner owner;
  return owner.section;
}

bool GapTraceEnabled() {
  const GapTraceSection& state = GapTraceState();
  if (!state.view) return false;
  GapTraceHeader* header = Header(state);
  // Checked on each call, because the other library may still be initialising the section. The
  // capacity must match, since the slot mask is built from it.
  return Word(header->state).load() == 2 && header->version == 1 && header->capacity == kGapTraceCapacity &&
         header->qpcFrequency >= 1;
}

void GapTraceWrite(const GapTraceSection& state, int64_t qpc, const wchar_t* source, const char* event, uint64_t value1,
                   uint64_t value2, uint64_t value3) {
  if (!state.view) return;
  GapTraceHeader* header = Header(state);
  if (Word(header->state).load() != 2 || header->version != 1 || header->capacity != kGapTraceCapacity ||
      header->qpcFrequency < 1) {
    return;
  }
  // Numbers start at 1 because 0 marks a record being written. A counter that wraps round yields
  // 0, which the next test rejects.
  const uint32_t sequence = Word(header->nextSequence).fetch_add(1) + 1;
  // The ring keeps its order for 2^31 events; later ones are dropped.
  if (sequence < 1 || sequence > 0x80000000u) return;
  auto* records = reinterpret_cast<GapTraceRecord*>(state.view + sizeof(GapTraceHeader));
  // The mask works because the capacity is a power of two: event 2049 goes to slot 0 and
  // overwrites event 1.
  GapTraceRecord& record = records[(sequence - 1) & (kGapTraceCapacity - 1)];
  // Cleared before the fields change and set after them, so a record that reads 0 is unfinished.
  Word(record.sequence).store(0);
  record.threadId = GetCurrentThreadId();
  record.qpc = qpc;
  record.value1 = value1;
  record.value2 = value2;
  record.value3 = value3;
  CopyText(record.source, 24, source);
  CopyText(record.event, 48, event);
  Word(record.sequence).store(sequence);
}

void GapTraceEvent(const wchar_t* source, const char* event, uint64_t value1, uint64_t value2, uint64_t value3) {
  if (!GapTraceEnabled()) return;
  GapTraceWrite(GapTraceState(), Now(), source, event, value1, value2, value3);
}

// Keeps the text pointers without copying, so both strings must outlive the span. The on/off
// decision is also made here: a trace that becomes ready later does not make the destructor use an
// unset start time.
GapTraceSpan::GapTraceSpan(const wchar_t* source, const char* event, uint64_t value1)
    : m_source(source), m_event(event), m_value1(value1), m_on(GapTraceEnabled()) {
  if (m_on) m_start = Now();
}

GapTraceSpan::~GapTraceSpan() {
  if (!m_on) return;
  const int64_t end = Now();
  const double frequency = static_cast<double>(Header(GapTraceState())->qpcFrequency);
  // At 10,000,000 ticks per second, 25,000 ticks give 2500 microseconds.
  const auto micros = static_cast<uint64_t>(static_cast<double>(end - m_start) * (1000000.0 / frequency));
  GapTraceWrite(GapTraceState(), end, m_source, m_event, m_value1, micros, 0);
}

}  // namespace quor
