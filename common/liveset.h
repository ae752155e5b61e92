// A process-wide set of live records that a call checks a caller's pointer
// against before it reads what the pointer points to.
//
// Records come and go with allocations, which are rare beside the checks
// (several per call, from any thread). A thread remembers, per slot, the last
// record it found live and the count of changes of the set it found it at;
// while the count is unchanged the record is still live, and the check costs
// no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

template <size_t Slots>
class LiveSet {
 public:
  static constexpr uint32_t kAnyKind = 0;

  // Enters `record` with `kind` (not kAnyKind), replacing what an entry of
  // the same address said; false when memory is short.
  bool add(const void* record, uint32_t kind) {
    if (record == nullptr) return false;
    try {
      std::unique_lock guard(lock_);
      live_[record] = kind;
      changes_.fetch_add(1, std::memory_order_acq_rel);
    } catch (...) {
      return false;
    }
    return true;
  }

  void remove(const void* record) {
    std::unique_lock guard(lock_);
    live_.erase(record);
    changes_.fetch_add(1, std::memory_order_acq_rel);
  }

  // True when `record` is in the set with `kind` (any kind for kAnyKind).
  // `slot` (below Slots) picks what the calling thread remembers: callers
  // that check different records in turn give each its own slot.
  bool has(const void* record, uint32_t kind, size_t slot) {
    if (record == nullptr) return false;
    Memo& last = memo_[slot % Slots];
    const uint64_t changes = changes_.load(std::memory_order_acquire);
    if (last.set == this && last.record == record && last.kind == kind && last.changes == changes) return true;
    std::shared_lock guard(lock_);
    const auto it = live_.find(record);
    if (it == live_.end() || (kind != kAnyKind && it->second != kind)) return false;
    // The count read under the lock is the one the answer holds for.
    last = Memo{this, record, kind, changes_.load(std::memory_order_relaxed)};
    return true;
  }

  // How many records of `kind` (of any kind for kAnyKind) are live.
  size_t count(uint32_t kind) {
    std::shared_lock guard(lock_);
    size_t n = 0;
    for (const auto& entry : live_) n += kind == kAnyKind || entry.second == kind ? 1 : 0;
    return n;
  }

 private:
  struct Memo {
    const LiveSet* set = nullptr;
    const void* record = nullptr;
    uint32_t kind = kAnyKind;
    uint64_t changes = 0;  // 0: nothing remembered (the count starts at 1)
  };

  std::shared_mutex lock_;
  std::unordered_map<const void*, uint32_t> live_;
  std::atomic<uint64_t> changes_{1};
  static inline thread_local Memo memo_[Slots];
};
