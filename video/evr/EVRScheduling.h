// The timing decisions of the EVR custom presenter, apart from its threads
// and devices so that they run on any clock: the frame-rate detector that
// recognises the common video rates and straightens jittery time stamps, the
// smoothed view of the presentation clock, the present decision (show, hold
// or drop) with its v-sync lock mode, the present thread's sleeps, the
// display measurement of the v-sync thread, and the starvation episodes.
// All times are in 100 ns unless a name says seconds.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace DSObjects::evr {

// The ten rates a detected rate snaps to, in the order they are tried.
inline constexpr double kStandardRates[10] = {60.0, 59.94, 50.0, 48.0, 47.952, 30.0, 29.97, 25.0, 24.0, 23.976};
// The nearest standard rate within 0.03 %; 0 when none is that near.
double SnapToStandardRate(double rate);

// Watches the times of the frames the mixer hands over, in order.
class FrameRateDetector {
 public:
  struct Queued {
    LONGLONG time = 0;      // the frame's time, corrected when `corrected`
    LONGLONG duration = 0;  // set only when corrected
    bool corrected = false;
    bool jumped = false;  // a seek or jump: the caller clears its starvation
  };
  // One new frame of time `time`; `frameTime` is the media type's (0 when
  // unknown); `correct` is whether locked rates may re-stamp frames.
  Queued Queue(LONGLONG time, LONGLONG frameTime, bool correct);
  // The pool was rebuilt: the next frame starts a series.
  void ForgetLastTime() { m_lastUncorrected = -1; }

  // The rate of the last measurement (once ten differences are in), snapped.
  double LastMeasuredRate() const { return m_measuredRate; }
  double DetectedFrameRate() const { return m_detectedRate; }
  double DetectedFrameTime() const { return m_detectedFrameTime; }  // seconds
  double FrameTimeStdDev() const { return m_stdDev; }
  bool Locked() const { return m_locked; }
  bool LastCorrected() const { return m_corrected; }
  int Count() const { return m_count; }
  double LastScheduledSeconds() const { return m_lastScheduledSeconds; }

 private:
  LONGLONG m_differences[60] = {};
  int m_count = 0;
  double m_rates[500] = {};
  double m_measuredRate = 0;
  double m_detectedRate = 0;
  double m_detectedFrameTime = 0;
  double m_stdDev = 0;
  bool m_locked = false;
  bool m_corrected = false;
  double m_lastScheduledSeconds = -1.0;
  LONGLONG m_lastUncorrected = -1;
};

// The presentation clock smoothed against the performance counter.
class ModeratedClock {
 public:
  // The clock time matching `counterTime`, from a correlated reading
  // (clock time, system time) of a clock in `state`.
  LONGLONG Time(LONGLONG clockTime, LONGLONG systemTime, int state, LONGLONG counterTime);
  // The clock changed state or the presenter restarted it.
  void Reset() { m_lastCounter = m_lastClock = -1; }
  double Speed() const { return m_speed; }
  double SpeedDerivative() const { return m_derivative; }

 private:
  double m_speed = 1.0;
  double m_derivative = 0;
  double m_counterRing[100] = {};
  double m_clockRing[100] = {};
  int m_position = 0;
  LONGLONG m_lastCounter = -1;
  LONGLONG m_lastClock = -1;
  int m_lastState = 0;
};

// Where a running presenter's frames stand against the display's v-blank:
// none, early (frames come in just before it) or late (just after).
enum VSyncLockMode { VSyncLock_None = 0, VSyncLock_Early = 1, VSyncLock_Late = 2 };

class VSyncLock {
 public:
  // After a frame was shown with offset `offset`, margin `margin` and
  // v-sync period `period`.
  void Update(LONGLONG offset, LONGLONG margin, LONGLONG period);
  int Mode() const { return m_mode; }

 private:
  LONGLONG m_ring[5] = {};
  int m_position = 0;
  int m_mode = VSyncLock_None;
};

// What the present thread does with the head of the queue while running.
enum class PresentAction { PaintUntimed, Drop, Hold, Show };

struct PresentInputs {
  bool timeValid = false;
  LONGLONG time = 0;
  bool durationValid = false;
  LONGLONG duration = 0;
  LONGLONG clock = 0;            // the moderated clock now
  LONGLONG frameTime = 0;        // of the media type
  double detectedFrameTime = 0;  // seconds
  bool locked = false;
  double frameTimeStdDev = 0;
  // With v-sync correction: the period, and how far ahead of the clock the
  // target line comes (lines until it x line time x clock speed).
  bool vsync = false;
  LONGLONG vsyncPeriod = 0;
  LONGLONG vsyncLead = 0;
  int lockMode = VSyncLock_None;
  int samplesLeft = 0;  // queued behind this one
};

struct PresentDecision {
  PresentAction action = PresentAction::PaintUntimed;
  LONGLONG offset = 0;  // sample time - when it would be shown; set unless untimed
  LONGLONG margin = 0;
  LONGLONG period = 0;  // the v-sync period the lock mode is measured against
  int nextSleep = 0;    // ms; unchanged for untimed frames
  bool setsSleep = false;
};
PresentDecision DecidePresent(const PresentInputs& in);

// The sleep before the next poll while paused, from the held frame's
// duration as it was read.
int PausedSleep(LONGLONG duration);

// The present thread's wait (ms) for its next pass; `next` is the value the
// last pass left, and is moved on.
DWORD NextWait(int& next, bool accurateVSync);

// One measurement of the v-sync thread: three waits for lines l1, l2, l3
// ended at t1, t2, t3 (seconds). False when it is not to be counted.
struct DisplayMeasurement {
  double lineTime = 0;       // seconds per line
  double refreshPeriod = 0;  // seconds
};
bool MeasureDisplay(double t1, double t2, double t3, int l1, int l2, int l3, double detectedLineTime,
                    DisplayMeasurement& out);
// Moves `value` (with its derivative) towards `average`, restarting it when
// it is 0 or more than 1 % away.
void ModerateTowards(double& value, double& derivative, double average);

// EC_STARVATION goes once per episode: the queue ran dry while the last
// frame shown was more than a second late. The episode ends when frames
// come back, with a flush or with a seek.
class StarvationEpisode {
 public:
  // An idle pass; true when the event is to be sent now.
  bool Starving() {
    if (m_signalled) return false;
    m_signalled = true;
    return true;
  }
  void End() { m_signalled = false; }
  bool Signalled() const { return m_signalled; }

 private:
  bool m_signalled = false;
};

}  // namespace DSObjects::evr
