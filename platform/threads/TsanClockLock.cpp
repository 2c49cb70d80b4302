// Built only with ThreadSanitizer (scripts/tsan.sh). The C++ library's timed
// mutexes wait through pthread_mutex_clocklock, which GCC 12's
// ThreadSanitizer does not intercept: it would miss the acquisition and then
// report the release as the unlock of an unlocked mutex, and every access the
// mutex guards as a race. This definition, found before the C library's,
// waits through pthread_mutex_timedlock instead, which it does intercept,
// with the same deadline.
#include <pthread.h>
#include <time.h>

#include <cerrno>

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_mutex_timedlock(mutex, deadline);
  if (clock != CLOCK_MONOTONIC) return EINVAL;
  timespec now{}, real{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_REALTIME, &real);
  long long nanos = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * 1000000000LL +
                    (deadline->tv_nsec - now.tv_nsec) + real.tv_nsec;
  timespec target{};
  target.tv_sec = real.tv_sec + static_cast<time_t>(nanos / 1000000000LL);
  nanos %= 1000000000LL;
  if (nanos < 0) {
    nanos += 1000000000LL;
    --target.tv_sec;
  }
  target.tv_nsec = static_cast<long>(nanos);
  return pthread_mutex_timedlock(mutex, &target);
}
