// The question asked when the graph thread does not come back from a close
// or from giving up a graph being built, in both players.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playback/CloseWait.h"

namespace {

using namespace playback;

// The texts are spelled out here, so a change of wording in CloseWaitQuestion fails the test. The
// 15 seconds promised are the wait after No checked below.
constexpr wchar_t kChoice[] = L"Click YES to terminate player process. Click NO to wait longer (up to 15 seconds).";
// Goes last in a question, hence the blank line at its front; the advice below goes before the
// choice and carries its blank line at its end.
constexpr wchar_t kDetails[] =
    L"\n\nIf you can reproduce this problem with a specific file, then please share details with the developers.";
constexpr wchar_t kMadVrAdvice[] =
    L"If files load slowly with MadVR, you should change dithering in Madvr settings (Error Diffusion is broken on AMD "
    L"GPU).\n\n";

TEST(CloseWait, TheQuestionByWaitEditionAndRenderer) {
  const std::wstring abort = L"Timeout while aborting filter graph creation.\n\n";
  const std::wstring close = L"Timeout when closing filter graph.\n\n";
  struct Row {
    CloseWait wait;
    bool secondEdition;
    int renderer;
    std::wstring text;
  };
  const Row rows[] = {
      {CloseWait::Abort, false, 0, abort + kChoice + kDetails},
      {CloseWait::Abort, true, 0, abort + kChoice},
      // The madVR advice stands in for the request for details, in both players.
      {CloseWait::Abort, false, kMadVrRenderer, abort + kMadVrAdvice + kChoice},
      {CloseWait::Abort, true, kMadVrRenderer, abort + kMadVrAdvice + kChoice},
      {CloseWait::Close, false, 0, close + kChoice + kDetails},
      {CloseWait::Close, true, 0, close + kChoice},
      // A close has no renderer advice.
      {CloseWait::Close, false, kMadVrRenderer, close + kChoice + kDetails},
      {CloseWait::Close, true, kMadVrRenderer, close + kChoice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.wait == CloseWait::Abort ? "abort" : "close") << " second "
                                      << row.secondEdition << " renderer " << row.renderer);
    // The braces fill the edition and the renderer, in that order.
    EXPECT_EQ(row.text, CloseWaitQuestion(row.wait, {row.secondEdition, row.renderer}));
  }
  EXPECT_STREQ(L"CMainFrame::CloseMedia - Timeout when aborting filter graph creation\n",
               CloseWaitLogLine(CloseWait::Abort));
  EXPECT_STREQ(L"CMainFrame::CloseMedia - Timeout when closing filter graph\n", CloseWaitLogLine(CloseWait::Close));
}

// A clock moved only by the wait itself: each slice that times out adds its
// length (and a sleeping machine's extra time, once), so the whole wait runs
// at once whatever the machine's load.
class HandClock final : public CloseWaitClock {
 public:
  // Starts away from zero; the test compares only times relative to the start.
  ULONGLONG now = 100000;
  // The largest value stands for never: no slice reaches it.
  ULONGLONG eventAt = ~0ULL;     // when the graph thread comes back
  ULONGLONG sleepAfter = ~0ULL;  // the first slice that ends past this...
  ULONGLONG sleepFor = 0;        // ...wakes this much later
  std::vector<DWORD> slices;
  ULONGLONG Now() override { return now; }
  // Returns true when the event falls within the slice or exactly at its end, and then moves the
  // clock only as far as the event.
  bool WaitForEvent(DWORD milliseconds) override {
    slices.push_back(milliseconds);
    if (eventAt <= now + milliseconds) {
      // The host also moves the clock, so the event may already lie in the past; time must not run
      // backwards.
      now = std::max(now, eventAt);
      return true;
    }
    now += milliseconds;
    // Strictly past: a slice ending exactly at sleepAfter does not sleep yet.
    if (now > sleepAfter && sleepFor) {
      now += sleepFor;
      // Cleared so that later slices, which also end past sleepAfter, add nothing more.
      sleepFor = 0;
    }
    return false;
  }
};

class HostFake final : public CloseWaitHost {
 public:
  // Keeps a reference, so the clock must outlive the host.
  explicit HostFake(HandClock& clock) : m_clock(clock) {}
  bool visible = true;
  bool mayAsk = true;
  bool graphLeft = true;
  bool localFile = false;
  bool fileExists = false;
  ULONGLONG driveTakes = 0;
  bool answerYes = false;
  std::vector<ULONGLONG> askedAt;
  std::vector<ULONGLONG> wakeShownAt;
  // A hidden window may never ask, so a row that hides it need not clear mayAsk too.
  bool MayAsk() override { return mayAsk && visible; }
  bool WindowVisible() override { return visible; }
  bool GraphLeft() override { return graphLeft; }
  bool HasLocalFile() override { return localFile; }
  // Looking for the file takes driveTakes on the shared clock, which is how a drive slow to answer
  // appears to the wait.
  bool LocalFileExists() override {
    m_clock.now += driveTakes;
    return fileExists;
  }
  void ShowDriveWakeDelay() override { wakeShownAt.push_back(m_clock.now); }
  // Notes when it was asked; the answer itself takes no time on the clock.
  bool AskToTerminate() override {
    askedAt.push_back(m_clock.now);
    return answerYes;
  }

 private:
  HandClock& m_clock;
};

TEST(CloseWait, TheWaitAsksAfterSixSecondsAndEndsTheProcessOnlyWhenItMust) {
  // Same value as the clock's own defaults for never.
  constexpr ULONGLONG kNever = ~0ULL;
  // Unless a row says otherwise: a visible window that may ask, a graph to
  // close, no local file, a thread that never comes back, Yes not answered.
  struct Row {
    const char* name;
    CloseWait wait = CloseWait::Abort;
    ULONGLONG eventAfter = kNever;  // ms after the start
    bool visible = true, mayAsk = true, graphLeft = true, localFile = false, fileExists = false;
    ULONGLONG driveTakes = 0;
    ULONGLONG sleepAfter = kNever, sleepFor = 0;
    bool answerYes = false;
    // Rows that leave this out expect the process to be ended.
    CloseWaitEnd end = CloseWaitEnd::Terminate;
    ULONGLONG endAfter = 0;                  // ms after the start
    std::vector<ULONGLONG> askedAfter = {};  // ms after the start
    bool wakeShown = false;
  };
  // The times add up from the 6 s wait. An existing file adds 500 ms, and a slow drive its own
  // delay first: 6000 + 700 + 500 = 7200, or 6700 when the file is missing. With the sleep, the
  // slice ending at 4500 is the first past 4000 and wakes at 8500. That is already over 6 s, so an
  // abort asks there, while a close waits 4000 more and ends at 12500 unasked. Initializers must
  // follow the order of the fields in Row.
  const Row rows[] = {
      {.name = "comes back in time", .eventAfter = 5000, .end = CloseWaitEnd::Came, .endAfter = 5000},
      {.name = "asked at six seconds, Yes", .answerYes = true, .endAfter = 6000, .askedAfter = {6000}},
      {.name = "No waits 15 s more, then the end", .endAfter = 21000, .askedAfter = {6000}},
      {.name = "No, and the thread comes back",
       .wait = CloseWait::Close,
       .eventAfter = 12000,
       .end = CloseWaitEnd::Came,
       .endAfter = 12000,
       .askedAfter = {6000}},
      {.name = "hidden window: no question", .visible = false, .endAfter = 6000},
      {.name = "full screen or a remote client: no question",
       .wait = CloseWait::Close,
       .mayAsk = false,
       .endAfter = 6000},
      {.name = "the media file exists: half a second more",
       .localFile = true,
       .fileExists = true,
       .answerYes = true,
       .endAfter = 6500,
       .askedAfter = {6500}},
      {.name = "a waking drive is told and waited for",
       .wait = CloseWait::Close,
       .localFile = true,
       .fileExists = true,
       .driveTakes = 700,
       .answerYes = true,
       .endAfter = 7200,
       .askedAfter = {7200},
       .wakeShown = true},
      {.name = "a slow answer about a missing file",
       .wait = CloseWait::Close,
       .localFile = true,
       .driveTakes = 700,
       .answerYes = true,
       .endAfter = 6700,
       .askedAfter = {6700},
       .wakeShown = true},
      {.name = "a waking drive behind a hidden window is not told",
       .wait = CloseWait::Close,
       .visible = false,
       .localFile = true,
       .fileExists = true,
       .driveTakes = 700,
       .endAfter = 7200},
      {.name = "no graph left to close: half a second, no question",
       .wait = CloseWait::Close,
       .graphLeft = false,
       .answerYes = true,
       .endAfter = 6500},
      {.name = "the machine slept: four seconds more, then no question",
       .wait = CloseWait::Close,
       .sleepAfter = 4000,
       .sleepFor = 4000,
       .answerYes = true,
       .endAfter = 12500},
      {.name = "a building graph gets no sleep extension",
       .sleepAfter = 4000,
       .sleepFor = 4000,
       .answerYes = true,
       .endAfter = 8500,
       .askedAfter = {8500}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new clock for each row, since a wait moves the time and uses up the sleep.
    HandClock clock;
    const ULONGLONG start = clock.now;
    // Never must not be added to the start: the unsigned sum would wrap to 99999, just before the
    // start, and the event would seem to have come already.
    if (row.eventAfter != kNever) clock.eventAt = start + row.eventAfter;
    if (row.sleepAfter != kNever) clock.sleepAfter = start + row.sleepAfter;
    clock.sleepFor = row.sleepFor;
    HostFake host(clock);
    host.visible = row.visible;
    host.mayAsk = row.mayAsk;
    host.graphLeft = row.graphLeft;
    host.localFile = row.localFile;
    host.fileExists = row.fileExists;
    host.driveTakes = row.driveTakes;
    host.answerYes = row.answerYes;
    EXPECT_EQ(row.end, RunCloseWait(row.wait, clock, host));
    // Checks the moment the wait ended, so a right outcome reached too early or too late fails as
    // well.
    EXPECT_EQ(row.endAfter, clock.now - start);
    std::vector<ULONGLONG> asked;
    for (ULONGLONG at : host.askedAt) asked.push_back(at - start);
    EXPECT_EQ(row.askedAfter, asked);
    // Only whether the delay was shown is compared, not when.
    EXPECT_EQ(row.wakeShown, !host.wakeShownAt.empty());
    // However long the whole wait, no single slice may exceed 1.5 s.
    for (DWORD slice : clock.slices) EXPECT_LE(slice, 1500u);
  }
}

}  // namespace
