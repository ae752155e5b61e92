/*
 * Keeps one GutilTLS record per thread in gGutilTLS, with thin wrappers to set up, look up, remove
 * and cache those records. An OSI error number and a start/stop timer live in the calling thread's
 * record. Every accessor does nothing, or returns 0, when the thread has no record.
 */
#include "common/timer2.h"

#include "common/qvclock.h"

TLSFamily<GutilTLS> gGutilTLS(&hSerializeGutilMutex,
                              TLSMissTrace{nullptr, 0, 9, "src/timer2", "Could not found Gutil TLS for %lX thread\n"});

int32_t initGutilTLS() { return gGutilTLS.init(); }
GutilTLS* getSpecificGutilTLS(uint64_t threadId, int32_t remove) { return gGutilTLS.get(threadId, remove); }
GutilTLS* getGutilTLS(int32_t remove) { return gGutilTLS.getOwn(remove); }
void removeGutilTLS() { gGutilTLS.remove(); }
void destroyGutilTLSCache() { gGutilTLS.destroyCache(); }

void QvSetOsiError(int32_t err) {
  if (GutilTLS* g = getGutilTLS(0)) g->osiErrno = err;
}

int32_t QvGetOsiError() {
  const GutilTLS* g = getGutilTLS(0);
  return g != nullptr ? g->osiErrno : 0;
}

void timerStart() {
  GutilTLS* g = getGutilTLS(0);
  if (g == nullptr) return;
  timeval tv{};
  QvTimeOfDay(&tv);
  g->startSec = tv.tv_sec;
  g->startUsec = tv.tv_usec;
}

double timerStop() {
  GutilTLS* g = getGutilTLS(0);
  if (g == nullptr) return 0.0;
  timeval tv{};
  QvTimeOfDay(&tv);
  g->stopSec = tv.tv_sec;
  g->stopUsec = tv.tv_usec;
  // Seconds and microseconds are subtracted separately, then summed. Example: start 10 s 900000 us
  // and stop 12 s 100000 us give 2 - 0.8 = 1.2 seconds.
  return static_cast<double>(g->stopSec - g->startSec) + static_cast<double>(g->stopUsec - g->startUsec) * 0.000001;
}
