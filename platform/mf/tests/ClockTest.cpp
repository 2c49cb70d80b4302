// The presentation clock on the system time source: states, the sinks told
// of each change in order, frozen time while paused, rate control.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/mfapi.h"

namespace {

// Drives a presentation clock through its whole life and checks each answer: no time source,
// started, paused, restarted, rate changed, stopped, and started again with the sink removed. The
// sink turns every notification into a short string in one list, so the order of state changes can
// be compared as a whole. The steps build on each other: the clock needs its time source before
// Start, and each refused call is made in the state that refuses it.
class RecordingSink final : public qmv::platform::ComObject<IMFClockStateSink> {
 public:
  STDMETHODIMP OnClockStart(MFTIME, LONGLONG offset) override { return Note("start " + std::to_string(offset)); }
  STDMETHODIMP OnClockStop(MFTIME) override { return Note("stop"); }
  STDMETHODIMP OnClockPause(MFTIME) override { return Note("pause"); }
  STDMETHODIMP OnClockRestart(MFTIME) override { return Note("restart"); }
  STDMETHODIMP OnClockSetRate(MFTIME, float rate) override {
    // Tenths as a whole number keep the text exact: a rate of 2.0 is recorded as "rate 20".
    return Note("rate " + std::to_string(static_cast<int>(rate * 10)));
  }
  std::vector<std::string> calls;

 private:
  HRESULT Note(std::string call) {
    calls.push_back(std::move(call));
    return S_OK;
  }
};

TEST(PresentationClockTest, StatesReachTheSinksInOrderAndPausedTimeHolds) {
  IMFPresentationClock* clock = nullptr;
  ASSERT_EQ(S_OK, MFCreatePresentationClock(&clock));
  MFTIME time = 0;
  EXPECT_EQ(MF_E_CLOCK_NO_TIME_SOURCE, clock->GetTime(&time));
  EXPECT_EQ(MF_E_CLOCK_NO_TIME_SOURCE, clock->Start(0));
  IMFPresentationTimeSource* source = nullptr;
  ASSERT_EQ(S_OK, MFCreateSystemTimeSource(&source));
  IMFClock* underlying = nullptr;
  EXPECT_EQ(MF_E_NO_CLOCK, source->GetUnderlyingClock(&underlying));
  ASSERT_EQ(S_OK, clock->SetTimeSource(source));
  auto* sink = new RecordingSink();
  ASSERT_EQ(S_OK, clock->AddClockStateSink(sink));

  MFCLOCK_STATE state{};
  clock->GetState(0, &state);
  EXPECT_EQ(MFCLOCK_STATE_INVALID, state);
  EXPECT_EQ(MF_E_INVALIDREQUEST, clock->Pause());
  ASSERT_EQ(S_OK, clock->Start(10000000));
  ASSERT_EQ(S_OK, clock->GetTime(&time));
  EXPECT_GE(time, 10000000);
  EXPECT_EQ(MF_E_CLOCK_STATE_ALREADY_SET, clock->Start(PRESENTATION_CURRENT_POSITION));
  ASSERT_EQ(S_OK, clock->Pause());
  EXPECT_EQ(MF_E_CLOCK_STATE_ALREADY_SET, clock->Pause());
  MFTIME paused = 0, again = 0;
  ASSERT_EQ(S_OK, clock->GetTime(&paused));
  ASSERT_EQ(S_OK, clock->GetTime(&again));
  // Two reads in a row must match exactly, which a clock still running on system time could not
  // promise.
  EXPECT_EQ(paused, again);
  EXPECT_GE(paused, time);
  ASSERT_EQ(S_OK, clock->Start(PRESENTATION_CURRENT_POSITION));  // from the pause: a restart
  ASSERT_EQ(S_OK, clock->GetTime(&time));
  EXPECT_GE(time, paused);

  IMFRateControl* rate = nullptr;
  ASSERT_EQ(S_OK, MFGetService(clock, MF_RATE_CONTROL_SERVICE, IID_PPV_ARGS(&rate)));
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 2.0f));
  EXPECT_EQ(MF_E_THINNING_UNSUPPORTED, rate->SetRate(TRUE, 1.0f));
  EXPECT_EQ(MF_E_REVERSE_UNSUPPORTED, rate->SetRate(FALSE, -1.0f));
  float value = 0;
  BOOL thin = TRUE;
  // The two refused calls must leave the earlier setting alone, so the rate is still 2.0 and
  // thinning is off.
  ASSERT_EQ(S_OK, rate->GetRate(&thin, &value));
  EXPECT_EQ(2.0f, value);
  EXPECT_FALSE(thin);
  rate->Release();

  ASSERT_EQ(S_OK, clock->Stop());
  EXPECT_EQ(MF_E_CLOCK_STATE_ALREADY_SET, clock->Stop());
  ASSERT_EQ(S_OK, clock->GetTime(&time));
  EXPECT_EQ(0, time);
  // The refused Pause, Start, SetRate and Stop calls leave no entry here. The list is read without
  // waiting, so the sink must have been told before each clock call returns.
  EXPECT_EQ((std::vector<std::string>{"start 10000000", "pause", "restart", "rate 20", "stop"}), sink->calls);

  ASSERT_EQ(S_OK, clock->RemoveClockStateSink(sink));
  ASSERT_EQ(S_OK, clock->Start(0));
  EXPECT_EQ(5u, sink->calls.size());  // removed sinks hear nothing

  LONGLONG clockTime = 0;
  MFTIME system = 0;
  ASSERT_EQ(S_OK, clock->GetCorrelatedTime(0, &clockTime, &system));
  EXPECT_GT(system, 0);
  DWORD characteristics = 0;
  ASSERT_EQ(S_OK, clock->GetClockCharacteristics(&characteristics));
  EXPECT_TRUE(characteristics & MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ);
  MFCLOCK_PROPERTIES properties{};
  ASSERT_EQ(S_OK, clock->GetProperties(&properties));
  EXPECT_EQ(MFCLOCK_FREQUENCY_HNS, properties.qwClockFrequency);
  IMFClock* asClock = nullptr;
  ASSERT_EQ(S_OK, clock->QueryInterface(IID_PPV_ARGS(&asClock)));
  asClock->Release();

  // The test's own reference kept the sink alive after its removal, so its list could still be
  // read.
  sink->Release();
  source->Release();
  // Zero shows that the rate control and IMFClock references taken above were all given back.
  EXPECT_EQ(0u, clock->Release());
}

}  // namespace
