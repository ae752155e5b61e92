#include "common/qvthread.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/timer2.h"
#include "src/runtime/tm.h"

namespace {
constexpr const char* kSrc = "common/qvthread";
}

int32_t QvMultiThread = 1;
uint64_t glMainThreadId = 0;

QvMutexHandle hSerializeGutraceMutex = nullptr;
QvMutexHandle hSerializeGlobalMutex = nullptr;
QvMutexHandle hSerializeLmoMutex = nullptr;
QvMutexHandle hSerializeTmMutex = nullptr;
QvMutexHandle hSerializeXmMutex = nullptr;
QvMutexHandle hSerializeSystemMutex = nullptr;
QvMutexHandle hSerializeGutilMutex = nullptr;
QvMutexHandle hSerializeRdaCliMutex = nullptr;
QvMutexHandle hSerializeRdaAseMutex = nullptr;
QvMutexHandle hSerializeAcseAseMutex = nullptr;
QvMutexHandle hSerializeAlMutex = nullptr;
QvMutexHandle hSerializeRdaAeMutex = nullptr;
QvMutexHandle hSerializeRdaSacfMutex = nullptr;
QvMutexHandle hSerializeRdaSurMutex = nullptr;
QvMutexHandle hSerializeAcseMutex = nullptr;
QvMutexHandle hSerializeSessionMutex = nullptr;
QvSemHandle hSerializeConnectSem = nullptr;

// ---------------------------------------------------------------------------
// Thread identity and threads

// Both change what a thread's own id is: the records each thread remembers
// finding for its id are found again.
void QvSetMultiThread(int32_t value) {
  QvMultiThread = value;
  tlsCacheChanged();
}

void QvSetMainThreadId(uint64_t id) {
  glMainThreadId = id;
  tlsCacheChanged();
}
int32_t QvIsMultiThreaded() { return QvMultiThread != 0 ? 1 : 0; }

uint64_t QvGetThreadId() {
  return QvMultiThread != 0 ? static_cast<uint64_t>(pthread_self()) : glMainThreadId;
}

QvThreadHandle QvGetThreadHandle() { return static_cast<uint64_t>(pthread_self()); }

QvThreadHandle QvCreateThread(void* (*start)(void*), void* arg) {
  pthread_t t{};
  const int rc = pthread_create(&t, nullptr, start, arg);
  const QvThreadHandle h = rc == 0 ? static_cast<uint64_t>(t) : 0;
  TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Thread created with ID = %lX , return code = %d\n",
           static_cast<unsigned long>(h), rc);
  if (rc != 0) {
    TM_TRACE(QvThreadTraceHandle, 8, kSrc, "Thread creation error\n");
    return 0;
  }
  return h;
}

int32_t QvJoinThread(QvThreadHandle h) {
  TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Thread join called for ID = %lX", static_cast<unsigned long>(h));
  const int rc = pthread_join(static_cast<pthread_t>(h), nullptr);
  TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Thread join returned with code = %d\n", rc);
  return 0;
}

int32_t QvDetachThread(QvThreadHandle h) {
  TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Thread detach called for ID = %lX", static_cast<unsigned long>(h));
  const int rc = pthread_detach(static_cast<pthread_t>(h));
  TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Thread detached , return code = %d\n", rc);
  return rc;
}

void QvExitThread() { pthread_exit(nullptr); }
int32_t QvCloseThreadHandle(QvThreadHandle) { return 1; }
int32_t QvSuspendThread(QvThreadHandle) { return 0; }
int32_t QvResumeThread(QvThreadHandle) { return 0; }

// ---------------------------------------------------------------------------
// Mutexes

#if __has_include(<valgrind/helgrind.h>)
bool gQvUnderValgrind = false;

namespace {

// Run by helgrind or DRD, whose libraries valgrind preloads (its other
// tools, callgrind's instruction counts among them, need not be told).
bool underThreadChecker() {
  if (RUNNING_ON_VALGRIND == 0) return false;
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && (std::strstr(preload, "helgrind") != nullptr || std::strstr(preload, "drd") != nullptr);
}

}  // namespace
#endif

QvMutexHandle QvCreateMutex() {
  auto* h = new (std::nothrow) QvMutex;
  if (h == nullptr) return nullptr;
#if __has_include(<valgrind/helgrind.h>)
  // Set once, before any mutex is taken: every one is made here, the
  // first ones by the driver's start-up.
  if (!gQvUnderValgrind && underThreadChecker()) gQvUnderValgrind = true;
#endif
  QV_MUTEX_CREATED(h);
  return h;
}

int32_t QvDestroyMutex(QvMutexHandle h) {
  if (h == nullptr) return EINVAL;
  QV_MUTEX_DESTROYED(h);
  // As pthread_mutex_destroy answers: EBUSY for a held one (freed all the same).
  const int32_t rc = h->state.load(std::memory_order_acquire) != 0 ? EBUSY : 0;
  delete h;
  return rc;
}

// The word marked "held with a waiter" is slept on until it changes; the
// thread that finds it free again takes it in the same state, so that its
// release wakes whoever waits still.
void QvMutexWait(QvMutex* h) {
  uint32_t c = h->state.exchange(2, std::memory_order_acquire);
  while (c != 0) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->state), FUTEX_WAIT_PRIVATE, 2U, nullptr, nullptr, 0);
    c = h->state.exchange(2, std::memory_order_acquire);
  }
}

void QvMutexWake(QvMutex* h) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void QvFreeMutexInChild(QvMutexHandle h) {
  if (h != nullptr) h->state.store(0, std::memory_order_relaxed);
}

static int32_t lockAlways(QvMutexHandle h) { return QvWaitForThreadSafeObject(h); }
static int32_t unlockAlways(QvMutexHandle h) { return QvReleaseThreadSafeMutex(h); }

int32_t QvWaitForSingleObject(QvMutexHandle h) { return QvMultiThread != 0 ? lockAlways(h) : 0; }
int32_t QvReleaseMutex(QvMutexHandle h) { return QvMultiThread != 0 ? unlockAlways(h) : 0; }
int32_t QvTryWaitForThreadSafeObject(QvMutexHandle h) {
  if (h == nullptr) return EINVAL;
  uint32_t free = 0;
  if (!h->state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) return EBUSY;
  QV_MUTEX_TAKEN(h);
  return 0;
}

// Re-entrant lock: a thread holds the global mutex once however deeply its
// calls nest. The mutex belongs to the thread that took it, whichever record
// set it serves at the moment, so its holder and depth are kept beside it:
// only the holder writes them, while it holds the mutex, and a thread that
// reads the holder without the mutex finds its own id there only when it
// holds the mutex itself. (A per-thread count cost a thread_local access, a
// __tls_get_addr call in the shared library, at every take and release.)
// Other handles get a plain lock.
namespace {
std::atomic<uint64_t> gGlobalHolder{0};
int32_t gGlobalDepth = 0;  // written by the holder only

uint64_t selfId() { return static_cast<uint64_t>(pthread_self()); }
}  // namespace

namespace {
// The driver-wide mutex, which its holder may take again; Take takes it
// from another thread (0 when taken).
template <int32_t (*Take)(QvMutexHandle)>
int32_t enterGlobal(QvMutexHandle h) {
  const uint64_t self = selfId();
  if (gGlobalHolder.load(std::memory_order_relaxed) == self) {
    ++gGlobalDepth;
    return 0;
  }
  const int32_t rc = Take(h);
  if (rc != 0) return rc;
  gGlobalHolder.store(self, std::memory_order_relaxed);
  gGlobalDepth = 1;
  return 0;
}
}  // namespace

int32_t QvCheckAndWaitForSingleObject(QvMutexHandle h) {
  if (QvMultiThread == 0) return 0;
  return QvIsGlobalMutex(h) == 0 ? lockAlways(h) : enterGlobal<lockAlways>(h);
}

int32_t QvCheckAndTryWaitForSingleObject(QvMutexHandle h) {
  if (QvMultiThread == 0) return 0;
  return QvIsGlobalMutex(h) == 0 ? QvTryWaitForThreadSafeObject(h) : enterGlobal<QvTryWaitForThreadSafeObject>(h);
}

int32_t QvCheckAndReleaseMutex(QvMutexHandle h) {
  if (QvMultiThread == 0) return 0;
  if (QvIsGlobalMutex(h) != 0 && gGlobalHolder.load(std::memory_order_relaxed) == selfId()) {
    if (--gGlobalDepth > 0) return 0;
    gGlobalHolder.store(0, std::memory_order_relaxed);
  }
  return unlockAlways(h);
}

int32_t QvGetGlobalMutexLockCount() {
  return gGlobalHolder.load(std::memory_order_relaxed) == selfId() ? gGlobalDepth : 0;
}

// ---------------------------------------------------------------------------
// Semaphores

QvSemHandle QvCreateSem(int32_t initiallyTaken) {
  auto* h = static_cast<QvSem*>(std::calloc(1, sizeof(QvSem)));
  if (h == nullptr) return nullptr;
  if (sem_init(&h->s, 0, initiallyTaken == 0 ? 1 : 0) != 0) {
    TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Could not inititialize semaphore.\n");
    std::free(h);
    return nullptr;
  }
  return h;
}

int32_t QvDestroySem(QvSemHandle h) {
  if (h == nullptr) return EINVAL;
  const int rc = sem_destroy(&h->s);
  if (rc != 0) TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Could not destroy semaphore.\n");
  std::free(h);
  return rc;
}

int32_t QvWaitOnSem(QvSemHandle h) {
  if (QvMultiThread == 0) return 0;
  if (h == nullptr) return EINVAL;
  int rc;
  do {
    rc = sem_wait(&h->s);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Could not wait on semaphore.\n");
  return rc;
}

int32_t QvReleaseSem(QvSemHandle h) {
  if (QvMultiThread == 0) return 0;
  if (h == nullptr) return EINVAL;
  const int rc = sem_post(&h->s);
  if (rc != 0) TM_TRACE(QvThreadTraceHandle, 16, kSrc, "Could not signal semaphore.\n");
  return rc;
}

// ---------------------------------------------------------------------------
// Per-thread record cache

TLSCacheGeneration gTLSCacheGeneration;

TLSCache* addTLSIntoCache(TLSCache* cache, uint64_t threadId, void* record, int32_t* slot) {
  if (slot != nullptr) *slot = 0;
  if (cache == nullptr) {
    cache = new (std::nothrow) TLSCacheSlot[static_cast<size_t>(iTLSCacheSize)]();
    if (cache == nullptr) return nullptr;
  }
  for (int32_t i = 0; i < iTLSCacheSize; ++i) {
    if (cache[i].record.load(std::memory_order_acquire) == nullptr) {
      cache[i].threadId.store(threadId, std::memory_order_release);
      cache[i].record.store(record, std::memory_order_release);
      tlsCacheChanged();
      if (slot != nullptr) *slot = i + 1;
      break;
    }
  }
  return cache;
}

void* getTLSFromCache(const TLSCache* cache, uint64_t threadId, int32_t highestIndex) {
  if (cache == nullptr || highestIndex < 0) return nullptr;
  if (highestIndex >= iTLSCacheSize) highestIndex = iTLSCacheSize - 1;
  for (int32_t i = highestIndex; i >= 0; --i) {
    if (cache[i].threadId.load(std::memory_order_acquire) == threadId)
      return cache[i].record.load(std::memory_order_acquire);
  }
  return nullptr;
}

void removeTLSFromCache(TLSCache* cache, uint64_t threadId, int32_t highestIndex) {
  if (cache == nullptr || highestIndex < 0) return;
  if (highestIndex >= iTLSCacheSize) highestIndex = iTLSCacheSize - 1;
  for (int32_t i = highestIndex; i >= 0; --i) {
    if (cache[i].threadId.load(std::memory_order_acquire) == threadId) {
      cache[i].record.store(nullptr, std::memory_order_release);
      cache[i].threadId.store(0, std::memory_order_release);
      tlsCacheChanged();
      return;
    }
  }
}

void freeTLSCache(TLSCache* cache) { delete[] cache; }
