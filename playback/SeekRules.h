// The rules of the main window's seeks that need no graph: finding key
// frames in the splitter's list, spacing seek requests out, and where a seek
// past the end lands. Times are in 100-ns units, clock readings in ms.
#pragma once

#include <cstdint>
#include <vector>

namespace playback {

// Searches the ascending key-frame list for `target`, within [low, high].
// With `nearest` and fastSeekMethod 1 the closer of the two key frames around
// the target wins (a tie goes to the later one); otherwise the first at or
// after it. Returns false, with *result = target, when no key frame in the
// bounds fits; an empty list always returns false.
bool FindKeyFrame(const std::vector<int64_t>& keyFrames, int64_t target, int64_t low, int64_t high, bool nearest,
                  int fastSeekMethod, int64_t* result);

// The key frame nearest `time` within 20 s either way; the time itself when
// none is, when the time lies past `duration`, and 0 for a negative time.
int64_t NearestKeyFrame(const std::vector<int64_t>& keyFrames, int64_t time, int64_t duration, int fastSeekMethod);

// Spaces interactive seeks: a request within 40 ms of the end of the last
// seek (100 ms when that seek took longer than 40 ms) is kept as the one
// pending request and performed by a timer 1.25 intervals after that end.
class SeekThrottle {
 public:
  struct Decision {
    bool seekNow = false;        // perform the seek now (and stop the timer)
    unsigned timerDelayMs = 0;   // else: (re)start the timer with this delay
  };
  Decision Request(int64_t target, bool osd, uint64_t now);
  // Bracket the seek performed after a seekNow decision.
  void SeekStarted(uint64_t now);
  void SeekEnded(uint64_t now) { m_lastEnd = now; }
  // The request the timer performs; false when none waits.
  bool TakePending(int64_t* target, bool* osd);
  bool HasPending() const { return m_pendingTime != 0; }

 private:
  int64_t m_pendingTarget = 0;
  uint64_t m_pendingTime = 0;  // 0: nothing pending
  bool m_pendingOsd = false;
  uint64_t m_lastStart = 0;
  uint64_t m_lastEnd = 0;
};

// Where a seek to `target` lands in media of `duration` playing at
// `position`: past the end it lands 1 s before the end, or on the end when
// playback is already within 5 s of it; `alreadyAtEnd` when it is there.
struct SeekLanding {
  int64_t target = 0;
  bool alreadyAtEnd = false;
};
SeekLanding LandSeek(int64_t target, int64_t duration, int64_t position);

}  // namespace playback
