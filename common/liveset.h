// A process-wide set of live records that a call checks a caller's pointer
// against before it reads what the pointer points to.
//
// Records come and go with allocations, which are rare beside the checks
// (a few per call, from any thread). The set is an open-addressed table of
// atomic words that a check reads without a lock and without any per-thread
// state: writers change it under a mutex and count each change on a
// sequence word, odd while they change it; a check whose reading overlapped
// a change looks again under the mutex. A table that fills up is replaced by
// one twice its size, the old one kept (never freed) for checks that may
// still read it; a table that fills up with removed entries is rebuilt in
// place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "common/qvfence.h"

class LiveSet {
 public:
  static constexpr uint32_t kAnyKind = 0;

  LiveSet() : table_(new Table(kFirstCapacity)) {}
  ~LiveSet() {
    for (Table* t = table_.load(std::memory_order_relaxed); t != nullptr;) {
      Table* older = t->older;
      delete t;
      t = older;
    }
  }
  LiveSet(const LiveSet&) = delete;
  LiveSet& operator=(const LiveSet&) = delete;

  // Enters `record` with `kind` (not kAnyKind), replacing what an entry of
  // the same address said; false when memory is short.
  bool add(const void* record, uint32_t kind) {
    if (record == nullptr) return false;
    std::lock_guard guard(lock_);
    Table* t = table_.load(std::memory_order_relaxed);
    if (Entry* e = find(t, key(record))) {
      Writing w(seq_);
      e->kind.store(kind, std::memory_order_relaxed);
      return true;
    }
    if ((live_ + 1) * 2 > t->capacity) {
      t = grown(t);
      if (t == nullptr) return false;
    } else if ((used_ + 1) * 4 > t->capacity * 3) {
      if (!rebuild(t)) return false;
    }
    Writing w(seq_);
    Entry* slot = freeSlot(t, key(record));
    if (slot->word.load(std::memory_order_relaxed) == kEmpty) ++used_;
    slot->kind.store(kind, std::memory_order_relaxed);
    slot->word.store(key(record), std::memory_order_relaxed);
    ++live_;
    return true;
  }

  void remove(const void* record) {
    if (record == nullptr) return;
    std::lock_guard guard(lock_);
    Entry* e = find(table_.load(std::memory_order_relaxed), key(record));
    if (e == nullptr) return;
    Writing w(seq_);
    e->word.store(kRemoved, std::memory_order_relaxed);
    e->kind.store(kAnyKind, std::memory_order_relaxed);
    --live_;
  }

  // True when `record` is in the set with `kind` (any kind for kAnyKind).
  // `changes`, when given, gets the count of changes the answer holds at
  // (for unchangedSince). The count is read in the single total order of
  // sequentially consistent operations: a thread that made itself known
  // with such an operation before it looks a record up, and a thread that
  // takes the record out and then looks for the first with a sequentially
  // consistent fence, cannot both miss each other (the one finds the record
  // gone, or the other finds it known).
  bool has(const void* record, uint32_t kind, uint64_t* changes = nullptr) const {
    if (record == nullptr) return false;
    const uint64_t before = seq_.load(std::memory_order_seq_cst);
    if ((before & 1) == 0) {
      const bool found = holds(table_.load(std::memory_order_acquire), key(record), kind);
      if (seqAfterReading() == before) {
        if (changes != nullptr) *changes = before;
        return found;
      }
    }
    std::lock_guard guard(lock_);
    if (changes != nullptr) *changes = seq_.load(std::memory_order_relaxed);
    return holds(table_.load(std::memory_order_relaxed), key(record), kind);
  }

  // Nothing was entered or taken out since `changes` (from has): an answer
  // given then still holds.
  // The count is read as has() reads it.
  bool unchangedSince(uint64_t changes) const { return seq_.load(std::memory_order_seq_cst) == changes; }

  // Around a fork(): the forking thread holds the writers' lock across it,
  // so that no process finds it held by a thread it does not have, nor
  // the set half changed; both processes give it back. tryHoldForFork
  // takes it only when it is free (true then).
  void holdForFork() const { lock_.lock(); }
  bool tryHoldForFork() const { return lock_.try_lock(); }
  void releaseAfterFork() const { lock_.unlock(); }

  // How many records of `kind` (of any kind for kAnyKind) are live.
  size_t count(uint32_t kind) const {
    std::lock_guard guard(lock_);
    const Table* t = table_.load(std::memory_order_relaxed);
    size_t n = 0;
    for (size_t i = 0; i < t->capacity; ++i) {
      const uintptr_t w = t->entries[i].word.load(std::memory_order_relaxed);
      if (w != kEmpty && w != kRemoved && (kind == kAnyKind || t->entries[i].kind.load(std::memory_order_relaxed) == kind))
        ++n;
    }
    return n;
  }

 private:
  static constexpr uintptr_t kEmpty = 0;
  static constexpr uintptr_t kRemoved = 1;  // no record lies at address 1
  static constexpr size_t kFirstCapacity = 64;

  struct Entry {
    std::atomic<uintptr_t> word{kEmpty};
    std::atomic<uint32_t> kind{kAnyKind};
  };
  struct Table {
    explicit Table(size_t n) : capacity(n), entries(new Entry[n]) {}
    ~Table() { delete[] entries; }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    size_t capacity;  // a power of two
    Entry* entries;
    Table* older = nullptr;  // the table this one replaced, kept for checks still reading it
  };

  // The sequence word odd for the length of a change.
  class Writing {
   public:
    explicit Writing(std::atomic<uint64_t>& seq) : seq_(seq) {
      seq_.fetch_add(1, std::memory_order_relaxed);
      qvFence(std::memory_order_release);
    }
    ~Writing() { seq_.fetch_add(1, std::memory_order_release); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    std::atomic<uint64_t>& seq_;
  };

  // The sequence word once the table's words have been read: the fence
  // keeps those reads before this one. (Every build has the fences, the
  // ThreadSanitizer build too: a read-modify-write of the sequence word in
  // their place would order every two threads that look records up, and
  // the sanitizer would no longer see the races between them.)
  uint64_t seqAfterReading() const {
    qvFence(std::memory_order_acquire);
    return seq_.load(std::memory_order_relaxed);
  }

  static uintptr_t key(const void* record) { return reinterpret_cast<uintptr_t>(record); }

  static size_t home(const Table* t, uintptr_t k) {
    return static_cast<size_t>((static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> 32) & (t->capacity - 1);
  }

  static Table* newTable(size_t capacity) {
    try {
      return new Table(capacity);
    } catch (...) {
      return nullptr;
    }
  }

  // Reads without the lock: every word is atomic, and an entry of the record
  // lies before the first empty one of its probe sequence (a quarter of
  // every table is empty at all times, a table being rebuilt included).
  static bool holds(const Table* t, uintptr_t k, uint32_t kind) {
    for (size_t i = home(t, k);; i = (i + 1) & (t->capacity - 1)) {
      const uintptr_t w = t->entries[i].word.load(std::memory_order_relaxed);
      if (w == k) return kind == kAnyKind || t->entries[i].kind.load(std::memory_order_relaxed) == kind;
      if (w == kEmpty) return false;
    }
  }

  // Lock held.
  static Entry* find(Table* t, uintptr_t k) {
    for (size_t i = home(t, k), n = 0; n < t->capacity; i = (i + 1) & (t->capacity - 1), ++n) {
      const uintptr_t w = t->entries[i].word.load(std::memory_order_relaxed);
      if (w == k) return &t->entries[i];
      if (w == kEmpty) return nullptr;
    }
    return nullptr;
  }

  // Lock held; the table has a free entry.
  static Entry* freeSlot(Table* t, uintptr_t k) {
    for (size_t i = home(t, k);; i = (i + 1) & (t->capacity - 1)) {
      const uintptr_t w = t->entries[i].word.load(std::memory_order_relaxed);
      if (w == kEmpty || w == kRemoved) return &t->entries[i];
    }
  }

  // Lock held: the live entries of `from` into the empty table `to`.
  void copyLive(const Table* from, Table* to) {
    used_ = 0;
    for (size_t i = 0; i < from->capacity; ++i) {
      const uintptr_t w = from->entries[i].word.load(std::memory_order_relaxed);
      if (w == kEmpty || w == kRemoved) continue;
      Entry* e = freeSlot(to, w);
      e->kind.store(from->entries[i].kind.load(std::memory_order_relaxed), std::memory_order_relaxed);
      e->word.store(w, std::memory_order_relaxed);
      ++used_;
    }
  }

  // Lock held: a table twice the size holding the live entries, published;
  // NULL when memory is short.
  Table* grown(Table* t) {
    Table* bigger = newTable(t->capacity * 2);
    if (bigger == nullptr) return nullptr;
    copyLive(t, bigger);
    bigger->older = t;
    table_.store(bigger, std::memory_order_release);
    return bigger;
  }

  // Lock held: the removed entries of `t` dropped, in place.
  bool rebuild(Table* t) {
    std::vector<std::pair<uintptr_t, uint32_t>> live;
    try {
      live.reserve(live_);
    } catch (...) {
      return false;
    }
    for (size_t i = 0; i < t->capacity; ++i) {
      const uintptr_t w = t->entries[i].word.load(std::memory_order_relaxed);
      if (w != kEmpty && w != kRemoved) live.emplace_back(w, t->entries[i].kind.load(std::memory_order_relaxed));
    }
    Writing w(seq_);
    for (size_t i = 0; i < t->capacity; ++i) t->entries[i].word.store(kEmpty, std::memory_order_relaxed);
    for (const auto& [k, kind] : live) {
      Entry* e = freeSlot(t, k);
      e->kind.store(kind, std::memory_order_relaxed);
      e->word.store(k, std::memory_order_relaxed);
    }
    used_ = live.size();
    return true;
  }

  mutable std::mutex lock_;
  std::atomic<Table*> table_;
  std::atomic<uint64_t> seq_{0};
  size_t live_ = 0;  // entries of records
  size_t used_ = 0;  // entries of records and removed ones
};
