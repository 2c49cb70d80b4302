// The sync renderer's trimmable graph clock on a counter of the test's: it
// runs at adjustment x bias times the counter, a new adjustment changes only
// what follows, and the pinless filter that carries it answers
// IReferenceClock with the clock, counted on the filter.
#include <gtest/gtest.h>

#include <memory>

#include "video/sync/SyncClock.h"

using namespace PelkSync;

namespace {

// One count is 10/3 of a 100 ns unit, so the conversion can't be a whole-number factor.
constexpr LONGLONG kFrequency = 3000000;  // counts a second

class SyncClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockCounter counter;
    counter.frequency = kFrequency;
    // Reads the member on each call, so Advance moves the clock's time without any real waiting.
    counter.read = [this] { return m_counts; };
    HRESULT hr = S_OK;
    m_filter = new CSyncClockFilter(nullptr, &hr, counter);
    // The base class starts an object with a count of zero, so this takes the fixture's own
    // reference. It comes before the assertions so that TearDown can release it even if they fail.
    m_filter->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(m_filter->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&m_clock)), S_OK);
  }
  // The clock's reference is counted on the filter, so it goes first. The null checks cover a
  // SetUp that stopped early.
  void TearDown() override {
    if (m_clock) m_clock->Release();
    if (m_filter) m_filter->NonDelegatingRelease();
  }
  REFERENCE_TIME Now() {
    REFERENCE_TIME time = 0;
    EXPECT_TRUE(SUCCEEDED(m_clock->GetTime(&time)));
    return time;
  }
  void Advance(double seconds) { m_counts += static_cast<LONGLONG>(seconds * kFrequency); }

  LONGLONG m_counts = 7 * kFrequency;  // the counter does not start at 0
  CSyncClockFilter* m_filter = nullptr;
  IReferenceClock* m_clock = nullptr;
};

TEST_F(SyncClockTest, TheClockRunsAtAdjustmentTimesBiasAndANewRateChangesOnlyWhatFollows) {
  // The advance is adjustment x bias x seconds in 100 ns units: 1.0 x 1.25 x 2 s is 2.5 s, or
  // 25000000. In the fifth step 2.0 and 0.5 cancel out.
  struct Step {
    double adjustment, bias, seconds;
    REFERENCE_TIME advance;
  } steps[] = {
      {1.0, 1.0, 1.0, 10000000},   {1.0012, 1.0, 1.0, 10012000}, {0.9988, 1.0, 1.0, 9988000},
      {0.9988, 1.0, 0.5, 4994000}, {2.0, 0.5, 1.0, 10000000},    {1.0, 1.25, 2.0, 25000000},
  };
  REFERENCE_TIME last = Now();
  for (const Step& step : steps) {
    ASSERT_EQ(m_filter->AdjustClock(step.adjustment), S_OK);
    ASSERT_EQ(m_filter->SetBias(step.bias), S_OK);
    // Checked before the counter moves, so a clock that applied the new rate to time already past
    // would jump here.
    EXPECT_EQ(Now(), last) << "a new rate does not move the time";
    Advance(step.seconds);
    const REFERENCE_TIME now = Now();
    EXPECT_EQ(now - last, step.advance) << step.adjustment << " x " << step.bias << " for " << step.seconds << " s";
    last = now;
  }
  double bias = 0;
  ASSERT_EQ(m_filter->GetBias(&bias), S_OK);
  EXPECT_EQ(bias, 1.25);
  EXPECT_EQ(m_filter->GetBias(nullptr), E_POINTER);
}

TEST_F(SyncClockTest, TheCounterIsReadIn100nsUnitsRounded) {
  ClockCounter counter;
  counter.frequency = 3;
  LONGLONG counts = 1;
  counter.read = [&] { return counts; };
  HRESULT hr = S_OK;
  CSyncClock clock(nullptr, &hr, counter);
  EXPECT_EQ(clock.GetTicks100ns(), 3333333);  // 3333333.33 + 0.5, truncated
  counts = 2;
  EXPECT_EQ(clock.GetTicks100ns(), 6666667);  // 6666666.67 + 0.5
  // With no rate set, the clock's time agrees with its counter.
  EXPECT_EQ(clock.GetPrivateTime(), 6666667);
  // A counter left at its defaults reads as 0.
  ClockCounter none;
  CSyncClock stopped(nullptr, &hr, none);
  EXPECT_EQ(stopped.GetTicks100ns(), 0);
}

TEST_F(SyncClockTest, TheFilterHasNoPinsAndCountsItsClocksReferences) {
  EXPECT_EQ(m_filter->GetPinCount(), 0);
  IEnumPins* pins = nullptr;
  // Enumerating succeeds even without pins; it is the first Next that reports the end.
  ASSERT_EQ(m_filter->EnumPins(&pins), S_OK);
  IPin* pin = nullptr;
  EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);
  pins->Release();
  // The clock's references are the filter's.
  const ULONG filterCount = m_filter->AddRef();
  // Both pointers raise one shared count, so this second AddRef returns one more than the
  // filter's.
  EXPECT_EQ(m_clock->AddRef(), filterCount + 1);
  m_clock->Release();
  m_filter->Release();
  ISyncClock* sync = nullptr;
  ASSERT_EQ(m_clock->QueryInterface(__uuidof(ISyncClock), reinterpret_cast<void**>(&sync)), S_OK);
  EXPECT_EQ(static_cast<ISyncClock*>(m_filter), sync);
  sync->Release();
  // Starts as a non-null dummy, so the check below proves that a refused query clears the pointer.
  IUnknown* other = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(m_filter->NonDelegatingQueryInterface(IID_IPin, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  CLSID clsid{};
  ASSERT_EQ(m_filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, GUID_NULL);

  // The start time is the one the last Run was given.
  REFERENCE_TIME start = -1;
  ASSERT_EQ(m_filter->GetStartTime(&start), S_OK);
  EXPECT_EQ(start, 0);
  ASSERT_EQ(m_filter->Run(123456789), S_OK);
  ASSERT_EQ(m_filter->GetStartTime(&start), S_OK);
  EXPECT_EQ(start, 123456789);
  EXPECT_EQ(m_filter->GetStartTime(nullptr), E_POINTER);
  m_filter->Stop();
}

}  // namespace
