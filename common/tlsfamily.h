// The per-thread record pattern shared by every record family: a list of
// records keyed by thread id under the family mutex, and a cache of
// {thread id, record} slots that finds the caller's record without the lock.
//
// A record type used here begins with
//     uint64_t ownerThreadId;
//     TLSCacheSlot* cacheSlot;
// and carries a `next` link to the following record of its family.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "common/qvthread.h"
#include "src/runtime/tm.h"

// How a family reports a lookup miss.
struct TLSMissTrace {
  const int32_t* handleVar;  // trace handle global of the layer, or NULL
  int32_t fixedHandle;       // handle used when handleVar is NULL
  uint32_t mask;
  const char* srcFile;
  const char* message;  // printf format taking the thread id (%lX)
};

// What the calling thread found of its own records through the caches, one
// entry per family: every layer looks its own record up several times per
// unit, and a lookup of one's own record is the common case. An entry holds
// while no slot of any cache has changed since and the thread's own id is
// made the same way (QvSetMultiThread and QvSetMainThreadId count as a
// change): then it is what a scan of the cache would give, without
// computing the id or scanning. Families beyond the first kTLSOwnFamilies
// made (test families) go without.
inline constexpr int32_t kTLSOwnFamilies = 16;

struct TLSOwnMemo {
  uint64_t generation;
  void* record[kTLSOwnFamilies];
};

inline constinit thread_local TLSOwnMemo tTLSOwnMemo{};
inline constinit std::atomic<int32_t> gTLSFamiliesMade{0};

template <class Rec>
struct TLSFamily {
  Rec* first = nullptr;                     // newest first
  std::atomic<TLSCache*> cache{nullptr};    // NULL until the first add
  std::atomic<int32_t> maxIndex{0};         // highest slot index ever used
  QvMutexHandle* mutex;                     // the family's serialising mutex
  TLSMissTrace miss;
  const int32_t ownEntry;                   // entry of tTLSOwnMemo; kTLSOwnFamilies and above: none

  TLSFamily(QvMutexHandle* m, TLSMissTrace t)
      : mutex(m), miss(t), ownEntry(gTLSFamiliesMade.fetch_add(1, std::memory_order_relaxed)) {}
  TLSFamily(const TLSFamily&) = delete;
  TLSFamily& operator=(const TLSFamily&) = delete;

  // Creates the calling thread's record, zero-filled; `prepare` may fill
  // further fields and refuse the record (false). 1 on success, else 0 with
  // nothing linked.
  int32_t init(bool (*prepare)(Rec*) = nullptr) {
    Rec* rec = new (std::nothrow) Rec{};
    if (rec == nullptr) return 0;
    rec->ownerThreadId = QvGetThreadId();
    if (prepare != nullptr && !prepare(rec)) {
      delete rec;
      return 0;
    }
    QvWaitForSingleObject(*mutex);
    rec->next = first;
    first = rec;
    int32_t slot = 0;
    TLSCache* c = addTLSIntoCache(cache.load(std::memory_order_acquire), rec->ownerThreadId, rec, &slot);
    if (c != nullptr) cache.store(c, std::memory_order_release);
    if (slot > 0) {
      rec->cacheSlot = &c[slot - 1];
      if (slot - 1 > maxIndex.load(std::memory_order_relaxed)) maxIndex.store(slot - 1, std::memory_order_release);
    }
    QvReleaseMutex(*mutex);
    return 1;
  }

  // The record of `threadId`; with `remove` set it is also unlinked from the
  // list and the cache. A miss is traced unless `traceMiss` is false (lookups
  // made while the trace mutex is held must not trace). The common case,
  // the record the calling thread found last, is tested inline; every other
  // case goes to the out-of-line rest.
  Rec* get(uint64_t threadId, int32_t remove, bool traceMiss = true) {
    if (remove == 0) {
      const TLSCache* c = cache.load(std::memory_order_acquire);
      if (c != nullptr) {
        Found& last = lastFound();
        if (last.family == this && last.cache == c && last.threadId == threadId &&
            last.generation == gTLSCacheGeneration.value.load(std::memory_order_acquire))
          return static_cast<Rec*>(last.record);
      }
    }
    return getUncached(threadId, remove, traceMiss);
  }

  // The record of the thread's own id, as QvGetThreadId gives it.
  Rec* getOwn(int32_t remove, bool traceMiss = true) {
    if (remove == 0 && ownEntry < kTLSOwnFamilies) {
      const TLSOwnMemo& m = tTLSOwnMemo;
      if (m.generation == gTLSCacheGeneration.value.load(std::memory_order_acquire)) {
        if (void* r = m.record[ownEntry]) return static_cast<Rec*>(r);
      }
    }
    return getOwnUncached(remove, traceMiss);
  }

  void remove() { delete get(QvGetThreadId(), 1); }

  // Frees the cache array; records stay on the list and lose their slot.
  void destroyCache() {
    QvWaitForSingleObject(*mutex);
    for (Rec* r = first; r != nullptr; r = r->next) r->cacheSlot = nullptr;
    TLSCache* c = cache.exchange(nullptr, std::memory_order_acq_rel);
    tlsCacheChanged();
    QvReleaseMutex(*mutex);
    freeTLSCache(c);
  }

 private:
  // What the calling thread last found in this family's cache. Every layer
  // looks its record up many times per unit of data, and a scan of the
  // cache reads a slot per thread ever started (slots other threads keep
  // writing to when they come and go); the record found last is given again
  // while no slot of any cache has changed since, which is what the scan
  // would give.
  struct Found {
    const TLSFamily* family;
    const TLSCache* cache;
    uint64_t threadId;
    uint64_t generation;
    void* record;
  };

  static Found& lastFound() {
    static thread_local Found last{};
    return last;
  }

  // A lookup of the thread's own record that its memo could not answer: a
  // record found in the cache is remembered under the generation read
  // before the scan, so that a change made meanwhile leaves it untrusted.
  [[gnu::noinline]] Rec* getOwnUncached(int32_t remove, bool traceMiss) {
    // The generation is read before the id is made: a change of how it is
    // made, or of any slot, meanwhile leaves what is found untrusted.
    const uint64_t generation = gTLSCacheGeneration.value.load(std::memory_order_acquire);
    const uint64_t threadId = QvMultiThread != 0 ? static_cast<uint64_t>(pthread_self()) : glMainThreadId;
    if (remove == 0 && ownEntry < kTLSOwnFamilies) {
      const TLSCache* c = cache.load(std::memory_order_acquire);
      if (c != nullptr) {
        void* r = getTLSFromCache(c, threadId, maxIndex.load(std::memory_order_acquire));
        if (r != nullptr) {
          TLSOwnMemo& m = tTLSOwnMemo;
          if (m.generation != generation) m = TLSOwnMemo{generation, {}};
          m.record[ownEntry] = r;
          return static_cast<Rec*>(r);
        }
      }
    }
    return getUncached(threadId, remove, traceMiss);
  }

  [[gnu::noinline]] Rec* getUncached(uint64_t threadId, int32_t remove, bool traceMiss) {
    if (remove == 0) {
      const TLSCache* c = cache.load(std::memory_order_acquire);
      if (c != nullptr) {
        void* r = lookup(c, threadId);
        if (r != nullptr) return static_cast<Rec*>(r);
      }
    }
    QvWaitForSingleObject(*mutex);
    Rec* prev = nullptr;
    Rec* rec = first;
    // Owner ids are re-keyed without the family mutex (tlsRekey): read
    // them as the atomics they are written as.
    while (rec != nullptr && std::atomic_ref<uint64_t>(rec->ownerThreadId).load(std::memory_order_acquire) != threadId) {
      prev = rec;
      rec = rec->next;
    }
    if (rec != nullptr && remove != 0) {
      if (prev != nullptr) prev->next = rec->next;
      else first = rec->next;
      rec->next = nullptr;
      if (rec->cacheSlot != nullptr) {
        // Clear the record's own slot: another record may carry the same id.
        rec->cacheSlot->record.store(nullptr, std::memory_order_release);
        rec->cacheSlot->threadId.store(0, std::memory_order_release);
        rec->cacheSlot = nullptr;
        tlsCacheChanged();
      }
    }
    QvReleaseMutex(*mutex);
    if (rec == nullptr && traceMiss) {
      const int32_t h = miss.handleVar != nullptr ? *miss.handleVar : miss.fixedHandle;
      TM_TRACE(h, miss.mask, miss.srcFile, miss.message, static_cast<unsigned long>(threadId));
    }
    return rec;
  }

  void* lookup(const TLSCache* c, uint64_t threadId) {
    Found& last = lastFound();
    const uint64_t generation = gTLSCacheGeneration.value.load(std::memory_order_acquire);
    if (last.family == this && last.cache == c && last.threadId == threadId && last.generation == generation)
      return last.record;
    void* r = getTLSFromCache(c, threadId, maxIndex.load(std::memory_order_acquire));
    if (r != nullptr) last = Found{this, c, threadId, generation, r};
    return r;
  }
};

// Writes a new owner id into a record and into its cache slot, and tells
// nobody: the caller counts the change (tlsCacheChanged) once it has re-keyed
// everything it re-keys together. Other threads may be walking the family's
// list under its mutex at the same moment (their own lookups), so the id is
// written atomically.
template <class Rec>
void tlsRekeyUncounted(Rec* rec, uint64_t threadId) {
  if (rec == nullptr) return;
  std::atomic_ref<uint64_t>(rec->ownerThreadId).store(threadId, std::memory_order_release);
  if (rec->cacheSlot != nullptr) rec->cacheSlot->threadId.store(threadId, std::memory_order_release);
}

// Writes a new owner id into a record and into its cache slot.
template <class Rec>
void tlsRekey(Rec* rec, uint64_t threadId) {
  if (rec == nullptr) return;
  tlsRekeyUncounted(rec, threadId);
  if (rec->cacheSlot != nullptr) tlsCacheChanged();
}

// The record's owner id, as it is written by a re-key.
template <class Rec>
uint64_t tlsOwner(const Rec* rec) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(rec->ownerThreadId)).load(std::memory_order_acquire);
}

// Writes a new owner id into a record's cache slot only: lookups through the
// cache then find it under that id, lookups through the list under its own.
template <class Rec>
void tlsRekeySlot(Rec* rec, uint64_t threadId) {
  if (rec == nullptr || rec->cacheSlot == nullptr) return;
  rec->cacheSlot->threadId.store(threadId, std::memory_order_release);
  tlsCacheChanged();
}

// Declares a family made only of the fields every record has. Layers that are
// not built yet keep their record in this minimal form until they add fields.
#define QV_DECLARE_MINIMAL_TLS(X)       \
  struct X##TLS {                       \
    uint64_t ownerThreadId;             \
    TLSCacheSlot* cacheSlot;            \
    X##TLS* next;                       \
  };                                    \
  extern TLSFamily<X##TLS> g##X##TLS;   \
  int32_t init##X##TLS();               \
  X##TLS* get##X##TLS(int32_t remove);  \
  void remove##X##TLS();                \
  void destroy##X##TLSCache();

// Defines a family's global and its named operations as thin wrappers.
#define QV_DEFINE_TLS_FAMILY(X, mutexVar, handleVarPtr, fixedHandle, mask, src, msg) \
  TLSFamily<X##TLS> g##X##TLS(&mutexVar, TLSMissTrace{handleVarPtr, fixedHandle, mask, src, msg}); \
  int32_t init##X##TLS() { return g##X##TLS.init(); }                                              \
  X##TLS* get##X##TLS(int32_t remove) { return g##X##TLS.getOwn(remove); }                        \
  void remove##X##TLS() { g##X##TLS.remove(); }                                                   \
  void destroy##X##TLSCache() { g##X##TLS.destroyCache(); }
