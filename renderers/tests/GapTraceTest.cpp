// The gap trace: its switch, its shared section, the ring and what another
// process sees of it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/handles.h"
#include "platform/process/processenv.h"
#include "platform/threads/memoryapi.h"
#include "renderers/GapTrace.h"

using namespace quor;

namespace {

// The process id is the whole key: a forked child gets a section of its own, and a reader that
// knows only the writer's pid can open the writer's section. The text has to match the name the
// trace itself builds, or the tests would look at nothing.
std::wstring SectionName(DWORD pid) { return L"Local\\QMVSENQGapTrace-v1-" + std::to_wstring(pid); }

// Runs `body` in a child process (the trace is made once per process) and
// answers its exit status.
int InChild(const std::function<int()>& body) {
  // The child leaves through _exit, so it runs none of the exit handlers it inherited from the
  // test program. An EXPECT inside `body` would not reach the parent; the returned number is all
  // that comes back, and only its low eight bits.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 stands for a child that ended by a signal. The bodies here return 0 to 3 or 10 to 18, so
  // it can't be mistaken for one of theirs.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Stops at the first zero or at `length`, so a field filled to its end is not overrun. The cast
// keeps one byte of each unit, which is enough for ASCII names.
std::string Text(const uint16_t* field, size_t length) {
  std::string text;
  for (size_t i = 0; i < length && field[i]; ++i) text += static_cast<char>(field[i]);
  return text;
}

// The ring starts right behind the header. Sequence numbers count from 1, so event n sits in slot
// (n - 1) % 2048: event 4 in slot 3.
const GapTraceRecord* Records(const uint8_t* view) {
  return reinterpret_cast<const GapTraceRecord*>(view + sizeof(GapTraceHeader));
}

TEST(GapTrace, OnlyExactlyOneTurnsItOn) {
  struct Case {
    const char* value;  // null: not set
    bool on;
  } cases[] = {{"1", true}, {"1 ", false}, {"11", false}, {"true", false}, {"0", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const int status = InChild([&] {
      if (c.value) {
        setenv("QMV_SENQ_GAP_TRACE", c.value, 1);
      } else {
        unsetenv("QMV_SENQ_GAP_TRACE");
      }
      // Asked before the section is looked for, because the section exists only once the trace has
      // been set up.
      const bool enabled = GapTraceEnabled();
      // With the trace off there is no section either.
      HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, SectionName(GetCurrentProcessId()).c_str());
      const bool exists = section != nullptr;
      if (section) CloseHandle(section);
      // Bit 0 is the switch and bit 1 the section. "1" must give 3 and the other values 0; a 1 or
      // a 2 would mean that the two disagree.
      return (enabled ? 1 : 0) | (exists ? 2 : 0);
    });
    EXPECT_EQ(status, c.on ? 3 : 0);
  }
}

TEST(GapTrace, JoinsTheSectionAnotherLibraryMadeAndWritesTheRing) {
  const int status = InChild([] {
    setenv("QMV_SENQ_GAP_TRACE", "1", 1);
    // The other renderer library of the process was first: it made the
    // section and has written three events.
    HANDLE other = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kGapTraceBytes,
                                      SectionName(GetCurrentProcessId()).c_str());
    auto* view = static_cast<uint8_t*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 10;
    // The creation time of 42 is a marker: if the trace filled the header again, it would be
    // replaced. The next sequence of 3 makes the following event number 4.
    auto* header = reinterpret_cast<GapTraceHeader*>(view);
    *header = GapTraceHeader{2, 1, GetCurrentProcessId(), kGapTraceCapacity, 1000000, 42, 3, 0};

    if (!GapTraceEnabled()) return 11;
    if (header->qpcCreated != 42) return 12;  // joined, not initialised again
    GapTraceEvent(L"Quor-Lossy", "input.format", 0x1234, 44100, 2);
    const GapTraceRecord& fourth = Records(view)[3];
    if (fourth.sequence != 4 || fourth.value1 != 0x1234 || fourth.value2 != 44100 || fourth.value3 != 2) return 13;
    if (Text(fourth.source, 24) != "Quor-Lossy" || Text(fourth.event, 48) != "input.format") return 14;

    // 60 characters keep their first 47 and zeros after them.
    const std::string longName(60, 'e');
    GapTraceEvent(L"Quor-Lossless", longName.c_str(), 1);
    const GapTraceRecord& fifth = Records(view)[4];
    if (Text(fifth.event, 48) != std::string(47, 'e') || fifth.event[47] != 0) return 15;

    // The ring: event 2049 lands in slot 0.
    while (header->nextSequence < 2048) GapTraceEvent(L"Quor-Lossless", "filler", 1);
    GapTraceEvent(L"Quor-Lossless", "wrapped", 7);
    if (Records(view)[0].sequence != 2049 || Text(Records(view)[0].event, 48) != "wrapped") return 16;
    if (Records(view)[2047].sequence != 2048) return 17;
    {
      // A span writes the elapsed microseconds on leaving.
      GapTraceSpan span(L"Quor-Lossless", "drain.end", 9);
    }
    // Slot 1 follows from (2050 - 1) % 2048. The braces above end the span first, since its record
    // is written by the destructor; value2 varies from run to run and is left out of the check.
    const GapTraceRecord& spanRecord = Records(view)[1];
    if (spanRecord.sequence != 2050 || spanRecord.value1 != 9 || spanRecord.value3 != 0) return 18;
    UnmapViewOfFile(view);
    CloseHandle(other);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(GapTrace, AnotherProcessReadsItByName) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    setenv("QMV_SENQ_GAP_TRACE", "1", 1);
    // Written before GapTraceEnabled is called, so the first event has to set up the trace by
    // itself.
    GapTraceEvent(L"Quor-Lossless", "renderer.run.begin", 77);
    char c = GapTraceEnabled() ? 'y' : 'n';
    ssize_t w = write(ready[1], &c, 1);
    (void)w;
    ssize_t r = read(done[0], &c, 1);  // stays until the reader is done
    (void)r;
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, SectionName(static_cast<DWORD>(writer)).c_str());
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  const auto* header = reinterpret_cast<const GapTraceHeader*>(view);
  EXPECT_EQ(header->state, 2u);
  EXPECT_EQ(header->version, 1u);
  EXPECT_EQ(header->processId, static_cast<uint32_t>(writer));
  EXPECT_EQ(header->capacity, kGapTraceCapacity);
  EXPECT_GE(header->qpcFrequency, 1);
  EXPECT_EQ(header->nextSequence, 1u);
  EXPECT_EQ(Records(view)[0].sequence, 1u);
  EXPECT_EQ(Records(view)[0].value1, 77u);
  EXPECT_EQ(Text(Records(view)[0].event, 48), "renderer.run.begin");
  UnmapViewOfFile(view);
  CloseHandle(section);
  // Lets the writer go. It must come before waitpid, or each process would wait for the other.
  ssize_t w = write(done[1], &c, 1);
  (void)w;
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
