// The genlock's averages and its control of the graph clock, with a clock of
// the test's that records every rate it is given: the band's hysteresis
// turns the clock slower above the band, faster below it and back to 1.0
// once the average crosses the target; the display timing path has no
// utility here and says so.
#include <gtest/gtest.h>

#include <vector>

#include "video/sync/DisplayGenlock.h"

using namespace PelkSync;

namespace {

class RecordingClock : public ISyncClock {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(ISyncClock)) {
      *ppv = static_cast<ISyncClock*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP AdjustClock(double adjustment) override {
    rates.push_back(adjustment);
    return S_OK;
  }
  STDMETHODIMP SetBias(double) override { return S_OK; }
  STDMETHODIMP GetBias(double* bias) override {
    *bias = 1.0;
    return S_OK;
  }
  STDMETHODIMP GetStartTime(REFERENCE_TIME* start) override {
    *start = 0;
    return S_OK;
  }
  ULONG refs = 1;
  std::vector<double> rates;
};

TEST(DisplayGenlockTest, TheSyncOffsetAverageCountsTheStartsZeros) {
  MovingAverage average(64);
  EXPECT_DOUBLE_EQ(average.Add(10), 10.0 / 64);
  for (int i = 1; i < 63; ++i) average.Add(10);
  EXPECT_DOUBLE_EQ(average.Add(10), 10.0);
  EXPECT_DOUBLE_EQ(average.Add(74), 11.0) << "the oldest value makes room";
  MovingAverage four(4);
  for (double v : {4.0, 8.0, 12.0, 16.0}) four.Add(v);
  EXPECT_DOUBLE_EQ(four.Add(20), 14.0);
}

// Offsets held at a level for 64 frames each (the average's length): target
// 12, limit 2, cycle delta 0.0012.
TEST(DisplayGenlockTest, TheClockIsTrimmedAgainstTheOffsetWithHysteresis) {
  RecordingClock clock;
  {
    CDisplayGenlock genlock(12.0, 2.0, 0, 0, 0.0012);
    EXPECT_EQ(genlock.ControlClock(12, 41.7), E_FAIL) << "no clock handed over";
    EXPECT_EQ(genlock.syncOffsetAvg, 12.0 / 64) << "the statistics still counted";
    genlock.SetSyncClock(&clock);
    struct Level {
      double offset;
      std::vector<double> rates;  // sent while the average moves to the level
      int state;
    } levels[] = {
        // From 0 up to 14.5: below the band first (faster), back over the
        // target (nominal), above the band (slower).
        {14.5, {1.0012, 1.0, 0.9988}, 1},
        {13.0, {}, 1},        // inside the band, above the target: kept
        {11.9, {1.0}, 0},     // back under the target: nominal
        {14.0, {}, 0},        // exactly the band's top is not above it
        {9.9, {1.0012}, -1},  // under the band: faster
        {10.5, {}, -1},       // inside the band, under the target: kept
        {12.5, {1.0}, 0},
    };
    for (const Level& level : levels) {
      SCOPED_TRACE(level.offset);
      clock.rates.clear();
      for (int i = 0; i < 64; ++i) ASSERT_EQ(genlock.ControlClock(level.offset, 41.7), S_OK);
      EXPECT_EQ(clock.rates, level.rates);
      EXPECT_EQ(genlock.adjustState, level.state);
      EXPECT_NEAR(genlock.syncOffsetAvg, level.offset, 1e-9);
    }
    EXPECT_EQ(genlock.clockAdjustments, 6u);
    EXPECT_DOUBLE_EQ(genlock.frameCycleAvg, 41.7);
    EXPECT_DOUBLE_EQ(genlock.minSyncOffset, 9.9);
    EXPECT_DOUBLE_EQ(genlock.maxSyncOffset, 14.5);
    genlock.ResetStats();
    EXPECT_EQ(genlock.minSyncOffset, DBL_MAX);
    EXPECT_EQ(genlock.maxSyncOffset, DBL_MIN);
  }
  EXPECT_EQ(clock.refs, 1u) << "the genlock let its clock go";
}

TEST(DisplayGenlockTest, WithoutTheTimingUtilityDisplaySyncIsUnavailable) {
  CDisplayGenlock genlock(12.0, 2.0, 1, 0, 0.0012);
  genlock.UseXDisplay(":65535");  // no X server either, whatever $DISPLAY says
  EXPECT_EQ(genlock.GetTiming(), E_FAIL);
  EXPECT_FALSE(genlock.timingRead);
  EXPECT_EQ(genlock.ControlDisplay(20, 41.7), E_FAIL);
  EXPECT_DOUBLE_EQ(genlock.syncOffsetAvg, 20.0 / 64) << "the statistics still counted";
  EXPECT_EQ(genlock.displayAdjustments, 0u);
  EXPECT_EQ(genlock.ResetTiming(), E_FAIL);
}

TEST(DisplayGenlockTest, ATimingTextGivesItsTotalsRatesAndTheThreeVariants) {
  const DisplayTimings t = ParseDisplayTiming(L"1920,88,44,148,1080,4,5,36,148500,0", 1, 0);
  EXPECT_EQ(t.totalColumns, 2200u);
  EXPECT_EQ(t.totalLines, 1125u);
  EXPECT_EQ(t.pixelClock, 148500000u);
  EXPECT_EQ(t.refreshRate, 60.0);
  EXPECT_EQ(t.lowRefreshRate, 148500000.0 / (2200 * 1126));
  EXPECT_EQ(t.highRefreshRate, 148500000.0 / (2200 * 1124));
  EXPECT_EQ(t.nominal, L"1920,88,44,148,1080,4,5,36,148500,0");
  EXPECT_EQ(t.faster, L"1920,88,44,148,1080,3,5,36,148500,0");
  EXPECT_EQ(t.slower, L"1920,88,44,148,1080,5,5,36,148500,0");
  const DisplayTimings wide = ParseDisplayTiming(L"1920,88,44,148,1080,4,5,36,148500,7", 0, 2);
  EXPECT_EQ(wide.faster, L"1920,86,44,148,1080,4,5,36,148500,7");
  EXPECT_EQ(wide.slower, L"1920,90,44,148,1080,4,5,36,148500,7");
  // Parts that are not numbers read as far as they are.
  const DisplayTimings odd = ParseDisplayTiming(L"12x,7", 0, 0);
  EXPECT_EQ(odd.timing[0], 12u);
  EXPECT_EQ(odd.timing[1], 7u);
  EXPECT_EQ(odd.timing[2], 0u);
  EXPECT_EQ(odd.refreshRate, 0.0);
}

}  // namespace
