// Clocks, calendar conversions, time zones and timers.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/threads/tests/TestHandles.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/timezoneapi.h"

using qmv::threads_test::Handle;

namespace {

// Checks the clocks, the conversions between calendar dates and 100 ns ticks since 1601, time
// zones and the timers. Conversion tests go from SYSTEMTIME to FILETIME and back, and compare
// joined 64-bit ticks or printed text. Tests that depend on the process's zone set TZ through
// ScopedTimeZone, which restores it afterwards. Timer tests use short due times with long wait
// limits, so a slow machine delays them without failing them. One test replaces the performance
// counter with a simulated one and steps a sleeping thread through it.
ULONGLONG Ticks(const FILETIME& time) { return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The first cast keeps the low 32 bits and the shift takes the high ones: 0x100000000 becomes low
// 0 and high 1.
FILETIME FromTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// wDayOfWeek stays 0. For a date that doesn't matter, since SystemTimeToFileTime ignores it. In a
// zone rule with year 0 it means Sunday, and day is then which Sunday of the month.
SYSTEMTIME Make(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0) {
  SYSTEMTIME time = {};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = ms;
  return time;
}

// Puts all eight fields in one string, so one comparison covers them and a failure shows the whole
// time.
std::string Text(const SYSTEMTIME& t) {
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied at once, because the pointer from getenv may no longer hold the old value after
    // setenv.
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again, here and after the old value is back.
    tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one are different settings, so the optional keeps them apart and
    // unsets the variable where it had been unset.
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> m_old;
};

TEST(TimeConversions, KnownInstantsConvertBothWays) {
  struct Case {
    SYSTEMTIME time;
    // Counted from Sunday as 0: the first of January 1601 was a Monday, so 1, and that of 1970 a
    // Thursday, so 4.
    WORD dayOfWeek;
    ULONGLONG ticks;
  };
  // From 1601 to 1970 there are 134774 days; times 86400 seconds and 10000000 ticks a second that
  // is 116444736000000000, the Unix epoch in ticks.
  const Case cases[] = {
      {Make(1601, 1, 1), 1, 0},
      {Make(1970, 1, 1), 4, 116444736000000000ull},
      {Make(2000, 2, 29, 12, 34, 56, 789), 2, 125963012967890000ull},
      {Make(9999, 12, 31, 23, 59, 59, 999), 5, 2650467743999990000ull},
  };
  for (const auto& c : cases) {
    FILETIME file = {};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &file)) << Text(c.time);
    EXPECT_EQ(Ticks(file), c.ticks) << Text(c.time);
    SYSTEMTIME back = {};
    ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
    SYSTEMTIME expected = c.time;
    // The input had no weekday; the conversion back works it out from the date.
    expected.wDayOfWeek = c.dayOfWeek;
    EXPECT_EQ(Text(back), Text(expected));
  }
}

TEST(TimeConversions, SystemTimeRoundTripsThroughFileTimeAcrossTheCalendar) {
  // Every 97 days and some odd seconds over four centuries, leap days included.
  for (ULONGLONG ticks = 0; ticks < 126000000000000000ull; ticks += 838383838383838ull) {
    // SYSTEMTIME holds no more than milliseconds, so a remainder would be lost on the way back.
    // For example 838383838383838 is cut to 838383838380000.
    FILETIME file = FromTicks(ticks - ticks % 10000);  // whole milliseconds
    SYSTEMTIME time = {};
    ASSERT_TRUE(FileTimeToSystemTime(&file, &time));
    FILETIME back = {};
    ASSERT_TRUE(SystemTimeToFileTime(&time, &back)) << Text(time);
    EXPECT_EQ(Ticks(back), Ticks(file)) << Text(time);
  }
}

TEST(TimeConversions, InvalidInputIsRefused) {
  // Mostly values one step past a limit: the last day before the 1601 epoch, month 0 and 13, hour
  // 24, second 60. The last year allowed is 30827. 1900 has no 29 February although it divides by
  // four; 2000, checked below, has one.
  const SYSTEMTIME invalid[] = {
      Make(1600, 12, 31), Make(2023, 13, 1),       Make(2023, 0, 1),         Make(2023, 2, 29),
      Make(1900, 2, 29),  Make(2023, 4, 31),       Make(2023, 1, 0),         Make(2023, 1, 1, 24),
      Make(2023, 1, 1, 0, 60), Make(2023, 1, 1, 0, 0, 60), Make(2023, 1, 1, 0, 0, 0, 1000), Make(30828, 1, 1),
  };
  for (const auto& time : invalid) {
    FILETIME file = {1, 1};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&time, &file)) << Text(time);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SYSTEMTIME leap = Make(2000, 2, 29);
  FILETIME file;
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &file));
  // The high half sets bit 63, which would make the time negative as a signed number.
  FILETIME tooLarge = {0, 0x80000000u};
  SYSTEMTIME time;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &time));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TimeConversions, CompareFileTimeOrdersByBothHalves) {
  struct Case {
    ULONGLONG a, b;
    LONG expected;
  };
  // In the fourth pair the low halves alone (0 against 0xFFFFFFFF) would give the wrong order. In
  // the last a signed comparison would, since the second value has its top bit set.
  const Case cases[] = {{0, 0, 0}, {1, 2, -1}, {2, 1, 1}, {0x100000000ull, 0xFFFFFFFFull, 1},
                        {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, -1}};
  for (const auto& c : cases) {
    FILETIME a = FromTicks(c.a), b = FromTicks(c.b);
    EXPECT_EQ(CompareFileTime(&a, &b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(Clocks, SystemTimeUsesThe1601EpochAndAgreesWithTheCLibrary) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Takes off the ticks from 1601 to 1970, then divides by the ticks in a second.
  const auto unixSeconds = static_cast<long long>((Ticks(now) - 116444736000000000ull) / 10000000ull);
  // Two seconds of slack cover the time between the two clock reads and a second that turns over
  // in between.
  EXPECT_LE(std::llabs(unixSeconds - static_cast<long long>(time(nullptr))), 2);
  GetSystemTimePreciseAsFileTime(&now);
  EXPECT_LE(std::llabs(static_cast<long long>((Ticks(now) - 116444736000000000ull) / 10000000ull) - time(nullptr)), 2);

  SYSTEMTIME utc;
  GetSystemTime(&utc);
  FILETIME fromSystem;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &fromSystem));
  EXPECT_LE(std::llabs(static_cast<long long>(Ticks(fromSystem) / 10000000ull) -
                       static_cast<long long>(Ticks(now) / 10000000ull)),
            2);
}

TEST(Clocks, PerformanceCounterRunsAtTenMegahertzAndNeverGoesBack) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // Ten million counts a second makes one count 100 ns, the same unit as a FILETIME tick.
  EXPECT_EQ(frequency.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&first));
  Sleep(2);
  ASSERT_TRUE(QueryPerformanceCounter(&second));
  EXPECT_GT(second.QuadPart, first.QuadPart);
  const DWORD tick = GetTickCount();
  EXPECT_LE(tick - static_cast<DWORD>(GetTickCount64()), 1u);
  // Unsigned subtraction gives the right distance even if the 32-bit millisecond count wraps
  // between the two reads.
  EXPECT_LE(timeGetTime() - tick, 1000u) << "the same millisecond clock";
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

// A test's own counter: the performance counter reads it, a sleeper wakes
// only when an advance reaches its time, and the advance returns only after
// the sleeper's step is done, however long the step takes; a stop wakes it.
TEST(Clocks, ASimulatedCounterPacesItsSleepersStepByStep) {
  // A plain vector shared by two threads. This thread looks at it after an Advance has returned,
  // when the sleeper is not in a step.
  std::vector<int64_t> steps;  // the counter at the end of each of the sleeper's steps
  std::atomic<bool> stop{false};
  std::atomic<bool> stopped{false};
  // Declared outside the block, as are the flags and steps, so that they outlive the thread, which
  // is joined inside it.
  qmv::platform::CounterSleeper sleeper;
  {
    qmv::platform::SimulatedPerformanceCounter counter;
    ASSERT_TRUE(qmv::platform::PerformanceCounterIsSimulated());
    LARGE_INTEGER now;
    ASSERT_TRUE(QueryPerformanceCounter(&now));
    const int64_t start = counter.Now();
    // The simulated counter moves when it is advanced, so two reads in a row agree exactly.
    EXPECT_EQ(now.QuadPart, start);
    std::thread thread([&] {
      int64_t deadline = start + 100000;  // every 10 ms of the counter
      while (!stop) {
        // Read before stop is checked. The stopping side sets stop and then interrupts, so an
        // interruption counted here comes with stop already visible, and a later one makes the
        // count differ from seen and ends the sleep.
        const uint64_t seen = sleeper.Interruptions();
        if (stop) break;
        // False means the sleep ended before its deadline was reached, so the loop looks at stop
        // again without taking a step.
        if (!sleeper.SleepUntil(deadline, seen)) continue;
        Sleep(30);  // a slow step: the advance waits for it
        LARGE_INTEGER at;
        QueryPerformanceCounter(&at);
        steps.push_back(at.QuadPart - start);
        // Counted on from the old deadline and not from the present counter, so a late step does
        // not shift the ones after it.
        deadline += 100000;
      }
      sleeper.Idle();
      stopped = true;
    });
    // Stopped and joined on every way out of the test.
    struct Joined {
      // References, so the destructor acts on the test's own thread, flag and sleeper.
      std::thread& thread;
      std::atomic<bool>& stop;
      qmv::platform::CounterSleeper& sleeper;
      ~Joined() {
        // The flag is set before the interrupt, so the woken loop finds it.
        stop = true;
        sleeper.Interrupt();
        // Already joined when the test runs to its end. After a failed assertion it is not, and
        // destroying a joinable std::thread would end the whole program.
        if (thread.joinable()) thread.join();
      }
    } paced{thread, stop, sleeper};
    // Until the thread is asleep on its first deadline, an advance would have no sleeper to hold
    // back for.
    ASSERT_TRUE(counter.WaitForSleepers(1, 20000));
    // Half a period: 50000 of the 100000 counts to the first deadline. The second half reaches it
    // exactly.
    counter.Advance(50000);
    EXPECT_TRUE(steps.empty()) << "woken before its time";
    counter.Advance(50000);
    EXPECT_EQ(steps, std::vector<int64_t>({100000}));
    // Three periods in one advance: each is played before it returns.
    counter.Advance(300000);
    // Going from 100000 to 400000 passes the deadlines 200000, 300000 and 400000. The counter
    // already stands at the end while the three steps run, so each of them records 400000.
    EXPECT_EQ(steps, std::vector<int64_t>({100000, 400000, 400000, 400000}));
    ASSERT_TRUE(QueryPerformanceCounter(&now));
    EXPECT_EQ(now.QuadPart - start, 400000);
    stop = true;
    sleeper.Interrupt();
    thread.join();
    EXPECT_TRUE(stopped);
  }
  // The simulation ends with the counter object's scope.
  EXPECT_FALSE(qmv::platform::PerformanceCounterIsSimulated());
}

// Whole seconds since 1601, signed so that two times can be subtracted in either order. The result
// of the conversion isn't checked, so the time has to be valid.
LONGLONG Seconds(const SYSTEMTIME& time) {
  FILETIME file;
  SystemTimeToFileTime(&time, &file);
  return static_cast<LONGLONG>(Ticks(file) / 10000000ull);
}

TEST(LocalTime, FollowsTheTzOfTheProcess) {
  // TZ counts hours west of UTC as positive, so -5 lies to the east.
  ScopedTimeZone zone("QMV-5");  // five hours east of UTC, no daylight time
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_LE(std::llabs(Seconds(local) - Seconds(utc) - 5 * 3600), 2) << Text(utc) << " / " << Text(local);

  FILETIME file = FromTicks(116444736000000000ull), shifted, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&file, &shifted));
  // 5 hours of 3600 seconds at 10000000 ticks make 180000000000 ticks.
  EXPECT_EQ(Ticks(shifted) - Ticks(file), 5ull * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&shifted, &back));
  EXPECT_EQ(Ticks(back), Ticks(file));

  TIME_ZONE_INFORMATION info;
  // UNKNOWN is the answer for a zone without daylight time; the zero month below says the same.
  EXPECT_EQ(GetTimeZoneInformation(&info), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
  // Bias is the number of minutes to add to local time to get UTC, so a zone five hours ahead has
  // -300.
  EXPECT_EQ(info.Bias, -300);
  EXPECT_EQ(info.DaylightDate.wMonth, 0);
  EXPECT_STREQ(info.StandardName, L"QMV");
}

TEST(LocalTime, TimeZoneInformationDescribesTheDaylightRules) {
  // Month, week and weekday: M3.5.0 is the last (fifth) Sunday of March, at 02:00 since no hour is
  // given. M10.5.0/3 is the last Sunday of October at 03:00.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  TIME_ZONE_INFORMATION info;
  DWORD id = GetTimeZoneInformation(&info);
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // The right answer depends on the day the test runs, so the C library is asked for it.
  EXPECT_EQ(id, static_cast<DWORD>(local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD));
  EXPECT_EQ(info.Bias, -60);
  EXPECT_EQ(info.StandardBias, 0);
  // Comes on top of Bias: -60 and -60 make -120, two hours ahead of UTC in summer.
  EXPECT_EQ(info.DaylightBias, -60);
  EXPECT_STREQ(info.StandardName, L"CET");
  EXPECT_STREQ(info.DaylightName, L"CEST");
  // Last Sunday of March at 02:00 standard time; last Sunday of October at 03:00 daylight time.
  EXPECT_EQ(Text(info.DaylightDate), "0000-03-05 02:00:00.000 dow0");
  // Year 0 marks a rule that repeats every year. Day 5 then means the last such weekday of the
  // month and not the fifth of October.
  EXPECT_EQ(Text(info.StandardDate), "0000-10-05 03:00:00.000 dow0");
}

TEST(LocalTime, UtcToZoneTimeAppliesTheRuleOfThatDate) {
  TIME_ZONE_INFORMATION eastern = {};
  // Five hours behind UTC; with daylight time 300 - 60 = 240 minutes, so 12:00 UTC in July is
  // 08:00 local.
  eastern.Bias = 300;
  eastern.DaylightBias = -60;
  eastern.DaylightDate = Make(0, 3, 2, 2);  // second Sunday of March, 02:00
  eastern.StandardDate = Make(0, 11, 1, 2);  // first Sunday of November, 02:00
  TIME_ZONE_INFORMATION sydney = {};
  // Ten hours ahead, eleven with daylight time. Daylight time starts in October and ends in April,
  // so it runs across the new year and the rule dates stand in the opposite order to the eastern
  // ones.
  sydney.Bias = -600;
  sydney.DaylightBias = -60;
  sydney.DaylightDate = Make(0, 10, 1, 2);  // first Sunday of October
  sydney.StandardDate = Make(0, 4, 1, 3);   // first Sunday of April
  struct Case {
    const char* what;
    const TIME_ZONE_INFORMATION* zone;
    SYSTEMTIME utc;
    SYSTEMTIME local;
  };
  // The change on 10 March 2024 is at 02:00 standard time, which is 07:00 UTC. One second earlier
  // it is still 01:59:59 local, and at 07:00 the clock jumps to 03:00.
  const Case cases[] = {
      {"eastern summer", &eastern, Make(2024, 7, 1, 12), Make(2024, 7, 1, 8)},
      {"eastern winter", &eastern, Make(2024, 12, 1, 12), Make(2024, 12, 1, 7)},
      {"eastern just before the spring change", &eastern, Make(2024, 3, 10, 6, 59, 59), Make(2024, 3, 10, 1, 59, 59)},
      {"eastern at the spring change", &eastern, Make(2024, 3, 10, 7), Make(2024, 3, 10, 3)},
      {"sydney january", &sydney, Make(2024, 1, 15, 0, 30), Make(2024, 1, 15, 11, 30)},
      {"sydney july", &sydney, Make(2024, 7, 15, 0, 30), Make(2024, 7, 15, 10, 30)},
      {"date change backwards", &eastern, Make(2024, 1, 1, 2, 0, 0, 250), Make(2023, 12, 31, 21, 0, 0, 250)},
  };
  for (const auto& c : cases) {
    SYSTEMTIME local = {};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(c.zone, &c.utc, &local)) << c.what;
    SYSTEMTIME expected = c.local;
    // The table gives no weekday, so the computed one is copied over and left out of the
    // comparison.
    expected.wDayOfWeek = local.wDayOfWeek;
    EXPECT_EQ(Text(local), Text(expected)) << c.what;
    SYSTEMTIME back = {};
    // This works for all the cases because none falls in the hour that an autumn change repeats,
    // where one local time stands for two instants.
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(c.zone, &local, &back)) << c.what;
    EXPECT_EQ(Seconds(back), Seconds(c.utc)) << c.what;
  }
}

TEST(LocalTime, NullZoneMeansTheProcessZoneWithItsHistory) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    SYSTEMTIME utc;
    WORD hour;
  };
  // The same UTC noon is 14:00 local in July and 13:00 in January, so the offset has to come from
  // the date asked about and not from today.
  for (const Case& c : {Case{Make(2024, 7, 1, 12), 14}, Case{Make(2024, 1, 15, 12), 13}}) {
    SYSTEMTIME local;
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
    EXPECT_EQ(local.wHour, c.hour) << Text(c.utc);
    SYSTEMTIME back;
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
    EXPECT_EQ(Seconds(back), Seconds(c.utc));
  }
  SYSTEMTIME bad = Make(2024, 2, 30), out;
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &bad, &out));
}

// ---- waitable timers ------------------------------------------------------------

LARGE_INTEGER RelativeMilliseconds(LONGLONG ms) {
  LARGE_INTEGER due;
  // A negative due time counts from now, in ticks of 100 ns: 5 ms becomes -50000.
  due.QuadPart = -ms * 10000;
  return due;
}

TEST(WaitableTimers, ManualTimerStaysSignalledAutoTimerResets) {
  for (BOOL manual : {TRUE, FALSE}) {
    Handle timer(CreateWaitableTimerW(nullptr, manual, nullptr));
    ASSERT_TRUE(timer);
    EXPECT_EQ(WaitForSingleObject(timer, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not set yet";
    LARGE_INTEGER due = RelativeMilliseconds(5);
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);
    // The first wait used up the auto-reset timer's signal. With no period there is no second
    // firing, so a manual timer is still signalled and an automatic one is not.
    EXPECT_EQ(WaitForSingleObject(timer, 20), manual ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
  }
}

TEST(WaitableTimers, PeriodicTimerFiresAgainAndCancelStopsIt) {
  // Flags of 0 create an auto-reset timer, so each of the three waits below needs a firing of its
  // own.
  Handle timer(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
  LARGE_INTEGER due = RelativeMilliseconds(1);
  // Due first after 1 ms, then every 5 ms.
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 5, nullptr, nullptr, FALSE));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0) << i;
  ASSERT_TRUE(CancelWaitableTimer(timer));
  WaitForSingleObject(timer, 0);  // a firing just before the cancel may be pending
  EXPECT_EQ(WaitForSingleObject(timer, 50), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WaitableTimers, AbsoluteDueTimeInThePastFiresAtOnce) {
  Handle timer(CreateWaitableTimerW(nullptr, TRUE, nullptr));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER due;
  // A positive due time is an absolute UTC FILETIME; this one lies one second in the past.
  due.QuadPart = static_cast<LONGLONG>(Ticks(now)) - 10000000;
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);
  // Setting it again resets it until the new due time.
  LARGE_INTEGER later = RelativeMilliseconds(60000);
  // Due in a minute, so the zero wait below shows that setting the timer took the old signal away.
  ASSERT_TRUE(SetWaitableTimer(timer, &later, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CancelWaitableTimer(timer);
}

std::atomic<int> g_completions{0};
std::atomic<LPVOID> g_completionArgument{nullptr};
std::atomic<ULONGLONG> g_completionTime{0};

// The two halves are the firing time as a FILETIME, joined in the same way as Ticks does it.
void CALLBACK OnTimer(LPVOID argument, DWORD low, DWORD high) {
  ++g_completions;
  g_completionArgument = argument;
  g_completionTime = (static_cast<ULONGLONG>(high) << 32) | low;
}

TEST(WaitableTimers, CompletionRoutineRunsAsAnApcOfTheSettingThread) {
  g_completions = 0;
  Handle timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
  int marker = 0;
  LARGE_INTEGER due = RelativeMilliseconds(5);
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, OnTimer, &marker, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0) << "a plain wait does not run it";
  EXPECT_EQ(g_completions.load(), 0);
  // The routine was queued to this thread when the timer fired and runs now, in the thread's first
  // alertable wait.
  EXPECT_EQ(SleepEx(5000, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
  EXPECT_EQ(g_completions.load(), 1);
  EXPECT_EQ(g_completionArgument.load(), &marker);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  EXPECT_LE(g_completionTime.load(), Ticks(now));
  // 600000000 ticks are 60 seconds, so this catches a time in another unit or epoch and not a
  // small delay.
  EXPECT_GT(g_completionTime.load(), Ticks(now) - 600000000ull) << "a UTC FILETIME of the firing";
}

TEST(WaitableTimers, NamedTimersAndBadArguments) {
  // The thread id keeps apart the names of test programs that run at the same time.
  std::wstring name = L"qmv-test-timer-" + std::to_wstring(GetCurrentThreadId());
  Handle timer(CreateWaitableTimerW(nullptr, TRUE, name.c_str()));
  Handle opened(OpenWaitableTimerW(TIMER_ALL_ACCESS, FALSE, name.c_str()));
  ASSERT_TRUE(opened);
  LARGE_INTEGER due = RelativeMilliseconds(1);
  // Set through one handle and waited for through the other: both stand for the same timer.
  ASSERT_TRUE(SetWaitableTimer(opened, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(SetWaitableTimer(timer, nullptr, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The period may be 0 for a single firing, but not negative.
  EXPECT_FALSE(SetWaitableTimer(timer, &due, -1, nullptr, nullptr, FALSE));
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SetLastError(0);
  EXPECT_FALSE(SetWaitableTimer(event, &due, 0, nullptr, nullptr, FALSE)) << "not a timer";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, TRUE));
  // The call succeeds and still sets a last error, so a caller has to look at the return value
  // first.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << "resume is not available but the timer is set";
  EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);
}

// ---- multimedia timers ------------------------------------------------------------

TEST(MultimediaTimers, OneShotEventTimerSetsTheEvent) {
  // Auto-reset, so the first wait clears it and the second would notice another firing.
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // With TIME_CALLBACK_EVENT_SET the callback argument carries an event handle, hence the cast.
  MMRESULT id = timeSetEvent(5, 1, reinterpret_cast<LPTIMECALLBACK>(event.get()), 0,
                             TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 30), static_cast<DWORD>(WAIT_TIMEOUT)) << "one shot only";
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM)) << "a fired one-shot timer is gone";
}

// The timer thread sleeps until the earliest timer is due; killing that timer
// while it sleeps must leave the thread, and the other timers, working.
TEST(MultimediaTimers, KillingTheTimerBeingWaitedForKeepsTheOthersRunning) {
  Handle fired(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Repeated because the kill has to meet the timer thread in its sleep, which one round may miss.
  for (int round = 0; round < 20; ++round) {
    // A million milliseconds is over 16 minutes, far longer than the test runs, so a signal on the
    // shared event comes from the near timer.
    MMRESULT distant = timeSetEvent(1000000, 1, reinterpret_cast<LPTIMECALLBACK>(fired.get()), 0,
                                    TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(distant, 0u);
    // Once the near timer has fired, the thread goes back to waiting for the distant one.
    MMRESULT near =
        timeSetEvent(1, 1, reinterpret_cast<LPTIMECALLBACK>(fired.get()), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(near, 0u);
    ASSERT_EQ(WaitForSingleObject(fired, 5000), WAIT_OBJECT_0) << "round " << round;
    // TIMERR_NOERROR shows that the distant timer was still there to be killed.
    EXPECT_EQ(timeKillEvent(distant), static_cast<MMRESULT>(TIMERR_NOERROR)) << "round " << round;
  }
  EXPECT_EQ(WaitForSingleObject(fired, 20), static_cast<DWORD>(WAIT_TIMEOUT)) << "no distant timer fired";
}

// Shared between the test and the timer's callback. The event handle is stored before the timer
// starts and afterwards only read, so it needs no atomic.
struct PeriodicState {
  std::atomic<int> calls{0};
  std::atomic<UINT> id{0};
  HANDLE thirdCall = nullptr;
};

void CALLBACK CountCalls(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* state = reinterpret_cast<PeriodicState*>(user);
  state->id = id;
  // The increment returns the new count, so exactly one call sees 3 and sets the event.
  if (++state->calls == 3) SetEvent(state->thirdCall);
}

TEST(MultimediaTimers, PeriodicCallbacksStopOnceKillReturns) {
  PeriodicState state;
  Handle third(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  state.thirdCall = third;
  // Without an event flag the argument is called as a function, and the user value carries the
  // address of state.
  MMRESULT id = timeSetEvent(2, 1, CountCalls, reinterpret_cast<DWORD_PTR>(&state), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(third, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  // No callback may run once timeKillEvent has returned: state is on this stack frame. The pause
  // below would give a 2 ms timer time for many more calls.
  const int afterKill = state.calls.load();
  Sleep(30);
  EXPECT_EQ(state.calls.load(), afterKill);
  EXPECT_EQ(state.id.load(), id) << "the callback receives its timer id";
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  // The user value of 0 is not followed, because no timer is created.
  EXPECT_EQ(timeSetEvent(0, 1, CountCalls, 0, TIME_PERIODIC), 0u) << "a zero delay is refused";
}

}  // namespace
