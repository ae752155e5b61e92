/*
 * Each of the five readers consults gQvClockHook first, so a test that sets it steers wall and
 * monotonic time together, whole seconds and microseconds alike; with no hook, wall time comes
 * from gettimeofday or time() and monotonic time from CLOCK_MONOTONIC.
 */
#include "common/qvclock.h"

#include <ctime>
#include <limits>

QvClockFn gQvClockHook = nullptr;

void QvTimeOfDay(struct timeval* tv) {
  if (gQvClockHook != nullptr) {
    gQvClockHook(tv);
    return;
  }
  gettimeofday(tv, nullptr);
}

int64_t QvTime() {
  if (gQvClockHook != nullptr) {
    struct timeval tv {};
    gQvClockHook(&tv);
    return static_cast<int64_t>(tv.tv_sec);
  }
  return static_cast<int64_t>(std::time(nullptr));
}

int64_t QvMonoTime() {
  if (gQvClockHook != nullptr) {
    struct timeval tv {};
    gQvClockHook(&tv);
    return static_cast<int64_t>(tv.tv_sec);
  }
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

void QvMonoTimeOfDay(struct timeval* tv) {
  if (gQvClockHook != nullptr) {
    gQvClockHook(tv);
    return;
  }
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  tv->tv_sec = ts.tv_sec;
  // Nanoseconds are truncated, not rounded: 1,999,999 ns becomes 1999 us.
  tv->tv_usec = ts.tv_nsec / 1000;
}

int64_t QvMonoMicros() {
  struct timeval tv {};
  QvMonoTimeOfDay(&tv);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t QvDeadline(int64_t start, int64_t seconds) {
  int64_t sum = 0;
  // When the sum overflows, the sign of `seconds` picks the limit: INT64_MAX - 5 plus 10 gives
  // INT64_MAX, and INT64_MIN + 5 minus 10 gives INT64_MIN.
  if (!__builtin_add_overflow(start, seconds, &sum)) return sum;
  return seconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
