// A performance counter a test moves by hand. While one is on,
// QueryPerformanceCounter reads it instead of the monotonic clock, and the
// threads that pace themselves by the counter (the real-time streams of the
// virtual audio endpoints) sleep on it: each Advance wakes those whose time
// came and returns once they have done what they woke for and sleep again.
// A test that measures a clock against such a device then reads the same
// figures on a loaded machine as on an idle one.
//
// Turn it on before the first stream that is to follow it starts, and off
// after the last one stopped: a stream started on one counter and measured on
// the other sees its time jump.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmv::platform {

class SimulatedPerformanceCounter {
 public:
  // On, starting from the real counter's present value, so that it never
  // runs backwards for whoever read the real one.
  SimulatedPerformanceCounter();
  // Off: the real counter again; sleepers wake and go back to real time.
  ~SimulatedPerformanceCounter();
  SimulatedPerformanceCounter(const SimulatedPerformanceCounter&) = delete;
  SimulatedPerformanceCounter& operator=(const SimulatedPerformanceCounter&) = delete;

  // Moves the counter `units` (100 ns) forward, and returns once every
  // sleeper whose wake-up time it reached has done that step's work.
  void Advance(int64_t units);
  // The counter, in 100-ns units.
  int64_t Now() const;
  // Waits until `count` threads sleep on the counter, at most `milliseconds`
  // of real time; false when fewer came. An advance made before a thread
  // sleeps does not wait for that thread's step.
  bool WaitForSleepers(size_t count, int milliseconds) const;
};

// Whether QueryPerformanceCounter reads a simulated counter now.
bool PerformanceCounterIsSimulated();
// The simulated counter's value when one is on (QueryPerformanceCounter's).
bool ReadSimulatedPerformanceCounter(int64_t* units);

// The sleeps of one thread that paces itself by the simulated counter.
// Its owner reads Interruptions() under the lock that guards the state a stop
// changes, lets that lock go and sleeps; whoever changes that state calls
// Interrupt() after it, so a stop between the two is not lost.
class CounterSleeper {
 public:
  CounterSleeper() = default;
  ~CounterSleeper();
  CounterSleeper(const CounterSleeper&) = delete;
  CounterSleeper& operator=(const CounterSleeper&) = delete;

  uint64_t Interruptions() const;
  // Sleeps until the counter reaches `deadline` (100 ns) or until an
  // Interrupt() after `seen`. True when the deadline came: the thread then
  // does the work of that step, and Advance waits for it until the thread
  // sleeps again or calls Idle(). False when interrupted or when the counter
  // was turned off.
  bool SleepUntil(int64_t deadline, uint64_t seen);
  // The step's work is done and the thread now waits for something else
  // than the counter (a start).
  void Idle();
  // Wakes the sleeper.
  void Interrupt();

 private:
  friend class SimulatedPerformanceCounter;
  friend struct SimulatedCounterState;
  void EndStepLocked();

  // All guarded by the simulated counter's own lock.
  int64_t m_deadline = 0;
  uint64_t m_interruptions = 0;
  bool m_woken = false;
  bool m_inStep = false;
};

}  // namespace qmv::platform
