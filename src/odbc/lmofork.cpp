#include "src/odbc/lmofork.h"

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

#include "common/qvmutexes.h"
#include "src/odbc/alltls.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmocalls.h"
#include "src/odbc/lmoinit.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/session/tp0tcp.h"

std::atomic<uint32_t> gLmoForkAwaitedCalls{0};

namespace {

// Multi-threading was off at the fork's start: the driver-wide mutex was
// taken (the switch is settled at start-up; what was taken is given back
// as it was taken).
bool gSerialFork = false;

// One fork at a time: two threads forking at once would each find locks
// the other took, give theirs back and start again.
std::mutex gForking;

// A lock the forking thread holds across the fork, or a run of them
// (`count` of them, numbered from 0): taken only when free, waited for,
// given back.
struct ForkLock {
  size_t (*count)();
  bool (*tryHold)(size_t);
  void (*hold)(size_t);
  void (*release)(size_t);
};

template <bool (*TryHold)(), void (*Hold)(), void (*Release)()>
constexpr ForkLock one() {
  return {[]() -> size_t { return 1; }, [](size_t) { return TryHold(); }, [](size_t) { Hold(); },
          [](size_t) { Release(); }};
}

bool tryHoldSerial() { return QvTryWaitForThreadSafeObject(hSerializeMutex) != EBUSY; }
void holdSerial() { QvWaitForThreadSafeObject(hSerializeMutex); }
void releaseSerial() { QvReleaseThreadSafeMutex(hSerializeMutex); }

// In the order the driver nests them.
constexpr ForkLock kForkLocks[] = {
    one<lmoTryHoldEntryForFork, lmoHoldEntryForFork, lmoReleaseEntryAfterFork>(),
    {[]() -> size_t { return gSerialFork ? 1 : 0; }, [](size_t) { return tryHoldSerial(); },
     [](size_t) { holdSerial(); }, [](size_t) { releaseSerial(); }},
    {QvForkMutexCount, QvTryHoldForkMutex, QvHoldForkMutex, QvReleaseForkMutex},
    one<QvTryHoldKeepersForFork, QvHoldKeepersForFork, QvReleaseKeepersAfterFork>(),
    one<lmoRegistryTryHoldForFork, lmoRegistryHoldForFork, lmoRegistryReleaseAfterFork>(),
    one<RDA_cliBlocksTryHoldForFork, RDA_cliBlocksHoldForFork, RDA_cliBlocksReleaseAfterFork>(),
    one<tp0tcp_tryHoldForFork, tp0tcp_holdForFork, tp0tcp_releaseAfterFork>(),
    one<lmoCallsTryHoldForFork, lmoCallsHoldForFork, lmoCallsReleaseAfterFork>(),
};
constexpr size_t kNoLock = std::size(kForkLocks);

// Gives back, in the reverse order, every lock before the `item`-th of
// kForkLocks[lock] (all of them for kNoLock).
void releaseBefore(size_t lock, size_t item) {
  for (size_t l = lock == kNoLock ? kNoLock : lock + 1; l-- > 0;) {
    for (size_t i = l == lock ? item : kForkLocks[l].count(); i-- > 0;) kForkLocks[l].release(i);
  }
}

// Takes every lock that is free, in order, up to the first that is not:
// kNoLock when all are held, else that one (`*item` of it), those taken
// before it given back.
size_t tryHoldAll(size_t* item) {
  for (size_t l = 0; l < kNoLock; ++l) {
    for (size_t i = 0, n = kForkLocks[l].count(); i < n; ++i) {
      if (!kForkLocks[l].tryHold(i)) {
        releaseBefore(l, i);
        *item = i;
        return l;
      }
    }
  }
  return kNoLock;
}

bool awaitedCallsRunning() { return gLmoForkAwaitedCalls.load(std::memory_order_seq_cst) != 0; }

// Until no thread is inside an awaited call; nothing held meanwhile.
void waitForAwaitedCalls() {
  for (unsigned round = 0; awaitedCallsRunning(); ++round) {
    if (round < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

// Ends holding every lock of kForkLocks at a moment when no thread is
// inside an awaited call, never having waited for a lock with another
// held: a lock found taken is waited for with none held (taken and given
// back), and the round starts again.
void prepare() {
  gForking.lock();
  gSerialFork = QvIsMultiThreaded() == 0;
  for (;;) {
    waitForAwaitedCalls();
    size_t item = 0;
    const size_t busy = tryHoldAll(&item);
    if (busy == kNoLock) {
      // A call that started meanwhile may wait for one of them.
      if (!awaitedCallsRunning()) return;
      releaseBefore(kNoLock, 0);
      continue;
    }
    kForkLocks[busy].hold(item);
    kForkLocks[busy].release(item);
  }
}

void releaseAll() {
  releaseBefore(kNoLock, 0);
  gForking.unlock();
}

void parent() { releaseAll(); }

void child() {
  releaseAll();
  // A thread of the parent may have held it in a call of its own.
  if (!gSerialFork) QvFreeMutexInChild(hSerializeMutex);
  // The parent's threads that were inside an awaited call are not here.
  gLmoForkAwaitedCalls.store(0, std::memory_order_relaxed);
  ++gLmoForks;
  lmoRegistryForgetAnswers();
  QvParkParentThreadsTLS();
  lmoCallSlotsAfterFork();
  tp0tcp_closeInheritedSockets();
}

bool gWatched = false;  // under the entry lock

}  // namespace

void lmoWatchForks() {
  if (!gWatched) gWatched = pthread_atfork(prepare, parent, child) == 0;
}
