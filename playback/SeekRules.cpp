/*
 * Works out where a seek goes and when it may run, from values the caller passes in.
 * NearestKeyFrame applies FindKeyFrame to a window around the time. SeekThrottle keeps state
 * between calls: Request allows a seek or stores it, SeekStarted and SeekEnded time it, and
 * TakePending hands over the stored one.
 */
#include "playback/SeekRules.h"

#include <algorithm>

namespace playback {

namespace {
constexpr int64_t kSecond = 10000000;
constexpr int64_t kPreviewReach = 20 * kSecond;
}  // namespace

bool FindKeyFrame(const std::vector<int64_t>& keyFrames, int64_t target, int64_t low, int64_t high, bool nearest,
                  int fastSeekMethod, int64_t* result) {
  *result = target;
  if (keyFrames.empty()) return false;
  const auto q = std::lower_bound(keyFrames.begin(), keyFrames.end(), target);
  if (q == keyFrames.begin()) {
    if (low <= *q && *q <= high) {
      *result = *q;
      return true;
    }
    return false;
  }
  if (q != keyFrames.end()) {
    if (*q == target) return true;
    if (*q <= high) {
      // With key frames at 0 and 50 and a target of 20, 0 wins under the nearest rule, otherwise
      // 50.
      const int64_t before = *(q - 1);
      if (nearest && fastSeekMethod == 1 && before >= low && target - before < *q - target)
        *result = before;
      else
        *result = *q;
      return true;
    }
  }
  // Nothing at or after the target fits, so the earlier key frame serves even without `nearest`.
  const int64_t before = *(q - 1);
  if (before >= low) {
    *result = before;
    return true;
  }
  return false;
}

int64_t NearestKeyFrame(const std::vector<int64_t>& keyFrames, int64_t time, int64_t duration, int fastSeekMethod) {
  if (time < 0) return 0;
  if (time > duration) return time;
  int64_t found = time;
  FindKeyFrame(keyFrames, time, std::max<int64_t>(0, time - kPreviewReach), time + kPreviewReach, true,
               fastSeekMethod, &found);
  return found;
}

SeekThrottle::Decision SeekThrottle::Request(int64_t target, bool osd, uint64_t now) {
  const uint64_t interval = m_lastEnd - m_lastStart <= 40 ? 40 : 100;
  const uint64_t sinceEnd = now - m_lastEnd;
  Decision decision;
  // A clock reading before the last end would wrap `sinceEnd`; such a request is performed at
  // once.
  if (now >= m_lastEnd && sinceEnd < interval) {
    m_pendingTarget = target;
    // Zero means nothing pending, so a reading of 0 is stored as 1.
    m_pendingTime = now ? now : 1;
    m_pendingOsd = osd;
    // After a 60 ms seek, a request 30 ms past its end waits 125 - 30 = 95 ms.
    decision.timerDelayMs = static_cast<unsigned>(interval * 5 / 4 - sinceEnd);
    return decision;
  }
  m_pendingTime = 0;
  decision.seekNow = true;
  return decision;
}

void SeekThrottle::SeekStarted(uint64_t now) {
  m_lastStart = now;
  // Moved along with the start so that the unsigned difference in Request cannot wrap before
  // SeekEnded.
  m_lastEnd = now;
  m_pendingTime = 0;
}

bool SeekThrottle::TakePending(int64_t* target, bool* osd) {
  if (m_pendingTime == 0) return false;
  *target = m_pendingTarget;
  *osd = m_pendingOsd;
  m_pendingTime = 0;
  return true;
}

SeekLanding LandSeek(int64_t target, int64_t duration, int64_t position) {
  SeekLanding landing{std::max<int64_t>(target, 0), false};
  if (landing.target <= duration) return landing;
  // In seconds, with duration 100 and target 120: position 50 lands on 99, position 96 on 100.
  if (position + 5 * kSecond < duration) {
    landing.target = duration - kSecond;
  } else {
    landing.target = duration;
    landing.alreadyAtEnd = position == duration;
  }
  return landing;
}

}  // namespace playback
