// Thread, mutex and semaphore wrappers with the process-wide multi-threading
// switch, and the per-thread record cache shared by every record family.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <pthread.h>
#include <semaphore.h>

// valgrind's thread checkers (helgrind, DRD) see pthread's mutexes, not
// this one: each take and release of it is told to them as a writer's hold
// of a lock of their own (client requests that helgrind and DRD both read).
// Built where valgrind's headers are; outside valgrind a take or release
// tests one flag, set as mutexes are made.
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
extern bool gQvUnderValgrind;
#define QV_MUTEX_CREATED(m) ANNOTATE_RWLOCK_CREATE(m)
#define QV_MUTEX_DESTROYED(m) ANNOTATE_RWLOCK_DESTROY(m)
#define QV_MUTEX_TAKEN(m)                                     \
  do {                                                        \
    if (gQvUnderValgrind) ANNOTATE_RWLOCK_ACQUIRED(m, 1);     \
  } while (0)
#define QV_MUTEX_GIVEN(m)                                     \
  do {                                                        \
    if (gQvUnderValgrind) ANNOTATE_RWLOCK_RELEASED(m, 1);     \
  } while (0)
#else
#define QV_MUTEX_CREATED(m) static_cast<void>(m)
#define QV_MUTEX_DESTROYED(m) static_cast<void>(m)
#define QV_MUTEX_TAKEN(m) static_cast<void>(m)
#define QV_MUTEX_GIVEN(m) static_cast<void>(m)
#endif

// ---------------------------------------------------------------------------
// Handles

// A plain (not re-entrant) lock of the process's threads: 0 free, 1 held,
// 2 held with a thread waiting (asleep on the word in the kernel). Taking a
// free one and giving back one nobody waits for are one atomic instruction
// each, inline; the rest is QvMutexWait and QvMutexWake.
struct QvMutex {
  std::atomic<uint32_t> state{0};
};
void QvMutexWait(QvMutex* h);
void QvMutexWake(QvMutex* h);
inline void QvMutexLock(QvMutex* h) {
  uint32_t free = 0;
  if (!h->state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) QvMutexWait(h);
  QV_MUTEX_TAKEN(h);
}
inline void QvMutexUnlock(QvMutex* h) {
  QV_MUTEX_GIVEN(h);
  if (h->state.exchange(0, std::memory_order_release) == 2) QvMutexWake(h);
}
struct QvSem {
  sem_t s;
};
using QvMutexHandle = QvMutex*;  // 0 = no mutex
using QvSemHandle = QvSem*;      // 0 = no semaphore
using QvThreadHandle = uint64_t; // pthread_t as an integer; 0 = no thread

// ---------------------------------------------------------------------------
// Multi-threading switch and thread identity

extern int32_t QvMultiThread;  // initial 1 (on)
extern uint64_t glMainThreadId;
// Sets glMainThreadId; the records a thread found for its own id are looked
// up again afterwards.
void QvSetMainThreadId(uint64_t id);

void QvSetMultiThread(int32_t value);
int32_t QvIsMultiThreaded();

uint64_t QvGetThreadId();
QvThreadHandle QvGetThreadHandle();
QvThreadHandle QvCreateThread(void* (*start)(void*), void* arg);
int32_t QvJoinThread(QvThreadHandle h);
int32_t QvDetachThread(QvThreadHandle h);
[[noreturn]] void QvExitThread();
int32_t QvCloseThreadHandle(QvThreadHandle h);
int32_t QvSuspendThread(QvThreadHandle h);
int32_t QvResumeThread(QvThreadHandle h);

// ---------------------------------------------------------------------------
// Mutexes and semaphores. Every call tolerates a 0 handle and then answers
// EINVAL without touching anything.

QvMutexHandle QvCreateMutex();
int32_t QvDestroyMutex(QvMutexHandle h);
int32_t QvWaitForSingleObject(QvMutexHandle h);
int32_t QvReleaseMutex(QvMutexHandle h);
// Lock and unlock whatever the switch (every call of the driver takes a
// connection's mutex with them: inline, no wrapper call).
inline int32_t QvWaitForThreadSafeObject(QvMutexHandle h) {
  if (h == nullptr) return EINVAL;
  QvMutexLock(h);
  return 0;
}
inline int32_t QvReleaseThreadSafeMutex(QvMutexHandle h) {
  if (h == nullptr) return EINVAL;
  QvMutexUnlock(h);
  return 0;
}
// In a child just forked: the mutex free, whoever held it in the parent
// (that thread is not in the child).
void QvFreeMutexInChild(QvMutexHandle h);
// Takes the mutex only when no thread holds it: 0 when taken, else EBUSY.
int32_t QvTryWaitForThreadSafeObject(QvMutexHandle h);
int32_t QvCheckAndWaitForSingleObject(QvMutexHandle h);
int32_t QvCheckAndReleaseMutex(QvMutexHandle h);

// Holds a mutex in its re-entrant (check-and-wait) form for a scope.
class QvCheckedLock {
 public:
  explicit QvCheckedLock(QvMutexHandle h) : h_(h) { QvCheckAndWaitForSingleObject(h_); }
  ~QvCheckedLock() { QvCheckAndReleaseMutex(h_); }
  QvCheckedLock(const QvCheckedLock&) = delete;
  QvCheckedLock& operator=(const QvCheckedLock&) = delete;

 private:
  QvMutexHandle h_;
};

QvSemHandle QvCreateSem(int32_t initiallyTaken);
int32_t QvDestroySem(QvSemHandle h);
int32_t QvWaitOnSem(QvSemHandle h);
int32_t QvReleaseSem(QvSemHandle h);

// The process mutexes, created by QvCreateMutexes in the order listed.
extern QvMutexHandle hSerializeGutraceMutex;
extern QvMutexHandle hSerializeGlobalMutex;
extern QvMutexHandle hSerializeLmoMutex;
extern QvMutexHandle hSerializeTmMutex;
extern QvMutexHandle hSerializeXmMutex;
extern QvMutexHandle hSerializeSystemMutex;
extern QvMutexHandle hSerializeGutilMutex;
extern QvMutexHandle hSerializeRdaCliMutex;
extern QvMutexHandle hSerializeRdaAseMutex;
extern QvMutexHandle hSerializeAcseAseMutex;
extern QvMutexHandle hSerializeAlMutex;
extern QvMutexHandle hSerializeRdaAeMutex;
extern QvMutexHandle hSerializeRdaSacfMutex;
extern QvMutexHandle hSerializeRdaSurMutex;
extern QvMutexHandle hSerializeAcseMutex;
extern QvMutexHandle hSerializeSessionMutex;
extern QvSemHandle hSerializeConnectSem;

// Whether `h` is the global mutex that the re-entrant lock counts. The
// process-mutex registry (qvmutexes.cpp) answers it; a program that links
// these wrappers without the registry defines its own.
int32_t QvIsGlobalMutex(QvMutexHandle h);

// Holds hSerializeGlobalMutex in its re-entrant form for a scope: a thread
// may nest guards, and the mutex is free again when the outermost one ends.
class QvGlobalLock : public QvCheckedLock {
 public:
  QvGlobalLock() : QvCheckedLock(hSerializeGlobalMutex) {}
};

// The address of a thread-local variable, looked up once for the uses that
// follow: in a shared library each look-up is a call (__tls_get_addr), and
// the compiler looks the address up again at every use, across calls too.
template <class T>
inline T* QvThreadLocal(T& variable) {
  T* p = &variable;
  asm("" : "+r"(p));
  return p;
}

// Trace handle of the thread wrappers and the wide-string conversions.
inline constexpr int32_t QvThreadTraceHandle = 1;

// ---------------------------------------------------------------------------
// Per-thread record cache.
//
// A slot is two words; a lookup reads them without a lock while another
// thread may be filling or clearing a different slot, so both are atomics.
// Writers store the id before the record (release) and clear the record
// first; a reader that sees its id with a 0 record treats it as a miss.

struct TLSCacheSlot {
  std::atomic<uint64_t> threadId;
  std::atomic<void*> record;
};
using TLSCache = TLSCacheSlot;

inline constexpr int32_t iTLSCacheSize = 100;  // slots per family cache

// Stores the pair in the lowest free slot; *slot gets index + 1, or 0 when the
// cache is full (or could not be allocated). Returns the cache, allocated when
// `cache` was NULL; NULL only when that allocation failed.
TLSCache* addTLSIntoCache(TLSCache* cache, uint64_t threadId, void* record, int32_t* slot);
void* getTLSFromCache(const TLSCache* cache, uint64_t threadId, int32_t highestIndex);
void removeTLSFromCache(TLSCache* cache, uint64_t threadId, int32_t highestIndex);
void freeTLSCache(TLSCache* cache);

// Counts every change of which thread id a slot of any family's cache
// holds (records added, removed or re-keyed, caches freed). A thread that
// remembers the record it found last trusts it only while the count is
// unchanged. Every lookup reads the count: it fills a cache line of its
// own, so that writes to neighbouring data do not take the line away.
struct alignas(64) TLSCacheGeneration {
  std::atomic<uint64_t> value{0};
};
extern TLSCacheGeneration gTLSCacheGeneration;
inline void tlsCacheChanged() { gTLSCacheGeneration.value.fetch_add(1, std::memory_order_acq_rel); }
