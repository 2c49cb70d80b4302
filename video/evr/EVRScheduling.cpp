/*
 * Turns frame stamps, clock readings and scan-line timings into the numbers a present loop acts
 * on. The detector's lock, frame time and deviation have matching fields in PresentInputs, as do
 * the smoothed clock and the lock mode. DecidePresent answers with an action plus the offset,
 * margin and period that VSyncLock::Update takes. Detector, clock and lock keep history between
 * calls, so their readings must come in order; the other functions work on their arguments alone.
 */
#include "video/evr/EVRScheduling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace DSObjects::evr {

// The band is narrower than the 0.1 % between neighbours such as 60 and 59.94, so 59.95 can only
// become 59.94. Returning the table's own constant lets Queue compare rates with ==.
double SnapToStandardRate(double rate) {
  for (double standard : kStandardRates)
    if (std::fabs(1.0 - rate / standard) < 0.0003) return standard;
  return 0;
}

FrameRateDetector::Queued FrameRateDetector::Queue(LONGLONG time, LONGLONG frameTime, bool correct) {
  Queued out;
  out.time = time;
  const LONGLONG previous = m_lastUncorrected;
  m_lastUncorrected = time;
  m_corrected = false;
  const LONGLONG d = previous == -1 ? 0 : time - previous;
  const LONGLONG d2 = std::llabs(previous - static_cast<LONGLONG>(m_lastScheduledSeconds * 10000000.0));

  // Differences come from raw stamps, so corrections do not feed back into the rate. The d2 test
  // bounds drift: eight frames between raw and scheduled time restart the schedule from the raw
  // stamp.
  if (frameTime != 0 && std::llabs(d) < 8 * frameTime && d2 < 8 * frameTime) {
    m_differences[m_count % 60] = d;
    ++m_count;
    if (m_count >= 10) {
      const int n = std::min(m_count, 60);
      LONGLONG sum = 0;
      for (int i = 0; i < n; ++i) sum += m_differences[i];
      const double mean = static_cast<double>(sum) / n;
      double squares = 0;
      for (int i = 0; i < n; ++i) {
        const double deviation = static_cast<double>(m_differences[i]) - mean;
        squares += deviation * deviation;
      }
      m_stdDev = std::sqrt(squares / n);
      // Ten differences of 417083 sum to 4170830, which gives 23.97604 and snaps to 23.976.
      double rate = sum ? n * 10000000.0 / static_cast<double>(sum) : 0;
      if (const double standard = SnapToStandardRate(rate)) rate = standard;
      m_rates[m_count % 500] = m_measuredRate = rate;

      // The vote over the last 500 detections: a rate seen at least six
      // times wins; the first of equal counts in value order.
      std::map<double, int> counts;
      for (double r : m_rates)
        if (r != 0) ++counts[r];
      double winner = 0;
      int best = 0;
      for (const auto& [r, c] : counts)
        if (c > best) {
          best = c;
          winner = r;
        }
      // With a steady standard rate a new detector locks at the fifteenth difference: measuring
      // starts at the tenth, and six votes are needed.
      if (best <= 5) winner = 0;
      m_locked = winner != 0 && SnapToStandardRate(winner) == winner;
      if (winner != 0) {
        m_detectedRate = winner;
        m_detectedFrameTime = 1.0 / winner;
      }
    }
    if (m_detectedFrameTime != 0 && m_locked && correct) {
      // At 25 fps after a frame scheduled at 1.000 s, a stamp of 1.043 moves to 1.040, while 1.041
      // is within 1.5 ms and stays.
      const double predicted = m_lastScheduledSeconds + m_detectedFrameTime;
      if (std::fabs(predicted - static_cast<double>(time) / 10000000.0) > 0.0015) {
        out.time = static_cast<LONGLONG>(predicted * 10000000.0);
        out.duration = static_cast<LONGLONG>(m_detectedFrameTime * 10000000.0);
        out.corrected = m_corrected = true;
      }
      m_lastScheduledSeconds = out.corrected ? predicted : static_cast<double>(time) / 10000000.0;
    } else {
      m_lastScheduledSeconds = static_cast<double>(time) / 10000000.0;
    }
  } else {
    m_lastScheduledSeconds = static_cast<double>(time) / 10000000.0;
    if (std::llabs(d) > 8 * frameTime) {
      out.jumped = true;
      m_count = 0;
      m_locked = false;
    }
  }
  return out;
}

LONGLONG ModeratedClock::Time(LONGLONG clockTime, LONGLONG systemTime, int state, LONGLONG counterTime) {
  // Extrapolates with the speed earlier calls left; this reading only affects later answers.
  const LONGLONG answer =
      static_cast<LONGLONG>(static_cast<double>(clockTime) + static_cast<double>(counterTime - systemTime) * m_speed);
  LONGLONG previousCounter = m_lastCounter;
  if (m_lastCounter == -1 || m_lastClock == -1 || state != m_lastState) {
    m_speed = 1.0;
    m_derivative = 0;
    std::fill(std::begin(m_counterRing), std::end(m_counterRing), 0.0);
    std::fill(std::begin(m_clockRing), std::end(m_clockRing), 0.0);
    m_position = 0;
    // Makes the first reading after a restart fail the test below, so it is not recorded.
    previousCounter = counterTime;
  }
  m_lastState = state;
  m_lastCounter = counterTime;
  m_lastClock = clockTime;

  if (counterTime != previousCounter) {
    const int k = m_position++;
    const int h = std::min(k, 100);
    if (h > 50) {
      // Picks the oldest reading held: slot 0 until the ring is full, then the slot about to be
      // overwritten. For k = 150 that is slot 50, a hundred readings back.
      const int j = (((k % 100) - h) % 100 + 100) % 100;
      const double counterSpan = static_cast<double>(counterTime) - m_counterRing[j];
      if (counterSpan != 0) {
        const double target = (static_cast<double>(clockTime) - m_clockRing[j]) / counterSpan;
        const double larger = std::max(target, m_speed), smaller = std::min(target, m_speed);
        const double change = smaller != 0 && larger / smaller > 0.1 ? 0.1 : 0.01;
        // A critically damped spring towards the target: the 0.25 makes the speed settle without
        // swinging around it.
        m_derivative += -change * m_derivative - (m_speed - target) * change * change * 0.25;
        m_speed += m_derivative;
      }
    }
    m_counterRing[k % 100] = static_cast<double>(counterTime);
    m_clockRing[k % 100] = static_cast<double>(clockTime);
  }
  return answer;
}

void VSyncLock::Update(LONGLONG offset, LONGLONG margin, LONGLONG period) {
  const LONGLONG v = -offset;
  LONGLONG lowest = 30000000000000LL, highest = -30000000000000LL;
  for (LONGLONG entry : m_ring) {
    lowest = std::min(lowest, entry);
    highest = std::max(highest, entry);
  }
  m_ring[m_position] = v;
  m_position = (m_position + 1) % 5;
  switch (m_mode) {
    case VSyncLock_None:
      // The extremes cover the five earlier frames, not this one. A jump from one end of the
      // period to the other means frames straddle the v-blank; the mode holds until all five have
      // left that edge.
      if (v < margin && highest > period - margin)
        m_mode = VSyncLock_Late;
      else if (v > period - margin && lowest < margin)
        m_mode = VSyncLock_Early;
      break;
    case VSyncLock_Late:
      if (lowest > margin) m_mode = VSyncLock_None;
      break;
    case VSyncLock_Early:
      if (highest < period - margin) m_mode = VSyncLock_None;
      break;
  }
}

PresentDecision DecidePresent(const PresentInputs& in) {
  PresentDecision out;
  if (!in.timeValid) return out;  // shown at once, without timing

  LONGLONG frameTime = static_cast<LONGLONG>(
      10000000.0 * (in.locked ? in.detectedFrameTime : static_cast<double>(in.frameTime) / 10000000.0));
  LONGLONG period = in.vsync ? in.vsyncPeriod : 0;
  const LONGLONG offset = in.time - (in.clock + (in.vsync ? in.vsyncLead : 0));
  if (in.durationValid && !in.locked) frameTime = in.duration;

  const LONGLONG jitter = std::min(static_cast<LONGLONG>(in.frameTimeStdDev), LONGLONG{20000});
  // At 25 fps with a deviation of 5000 the terms are 8000, 20000 and 44000, so the margin is 2 ms.
  const LONGLONG margin = std::min(std::max(frameTime * 2 / 100, 15000 + jitter), frameTime * 11 / 100);
  const LONGLONG halfMargin = margin / 2;
  if (in.locked && frameTime < period) period = frameTime;
  const LONGLONG lockMargin = in.lockMode == VSyncLock_Early ? -margin : in.lockMode == VSyncLock_Late ? margin : 0;

  out.offset = offset;
  out.margin = margin;
  out.period = period;
  out.setsSleep = true;
  // With that margin and no lock, a frame shows from 41 ms late up to its time. Later ones drop
  // only if another is queued, so the last one still shows.
  if (offset < lockMargin - halfMargin - frameTime && in.samplesLeft > 0) {
    out.action = PresentAction::Drop;
    out.nextSleep = 0;
  } else if (offset >= lockMargin) {
    out.action = PresentAction::Hold;
    out.nextSleep = 1;
  } else {
    out.action = PresentAction::Show;
    out.nextSleep = 0;
  }
  return out;
}

int PausedSleep(LONGLONG duration) {
  if (duration >= 120000) return 10;
  if (duration < 40000) return 1;
  // Wakes about 2 ms before the duration ends: 100000 (10 ms) gives 8.
  return static_cast<int>(duration / 10000 - 2);
}

DWORD NextWait(int& next, bool accurateVSync) {
  if (!accurateVSync && next == 0) {
    next = 1;
    return 1;
  }
  // A next of 0 buys one pass without waiting, then -1 keeps the waits at 1 ms until the caller
  // sets a new value.
  const DWORD wait = next < 0 ? 1 : static_cast<DWORD>(next);
  if (next > 1)
    next = 0;
  else if (next == 0)
    next = -1;
  return wait;
}

bool MeasureDisplay(double t1, double t2, double t3, int l1, int l2, int l3, double detectedLineTime,
                    DisplayMeasurement& out) {
  if (!(t3 - t1 > 0.003) || !(t2 - t1 > 0)) return false;
  const double ratio = (t3 - t2) / (t2 - t1);
  if (!(ratio > 1.0 / 1.3 && ratio < 1.3)) return false;
  // A lower third line means the scan wrapped after t2, so only the first span counts lines
  // directly.
  if (l3 < l2) {
    if (l2 == l1) return false;
    out.lineTime = (t2 - t1) / (l2 - l1);
  } else {
    if (l3 == l2) return false;
    out.lineTime = (t3 - t2) / (l3 - l2);
  }
  out.refreshPeriod = t3 - t1;
  // Ending 10 lines past l1 at 15 µs a line takes 150 µs off the period.
  if (detectedLineTime != 0 && l3 != l1) out.refreshPeriod -= (l3 - l1) * detectedLineTime;
  return true;
}

void ModerateTowards(double& value, double& derivative, double average) {
  if (value == 0 || value / average > 1.01 || value / average < 0.99) {
    value = average;
    derivative = 0;
  }
  // A NaN left by an earlier call would pass the comparisons above and stay for good.
  if (std::isnan(value)) value = 0;
  if (std::isnan(derivative)) derivative = 0;
  derivative += -1.5 * derivative - (value - average) * 2.25 * 0.25;
  value += derivative;
}

}  // namespace DSObjects::evr
