#include "src/odbc/lmo.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

LmoEnv* gLmoShareVars = nullptr;

namespace {

// Handles are looked up on every call from any thread; records come and go
// with allocations, which are rare beside them.
struct Registry {
  std::shared_mutex lock;
  std::unordered_map<const void*, LmoKind> live;
  // Counts every change of the registry. A thread remembers, per kind, the
  // last handle it found live and the count it found it at; while the count
  // is unchanged the handle is still live, and the check costs no lock.
  std::atomic<uint64_t> changes{1};
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every static destructor that may still free a handle
  return *r;
}

struct Checked {
  const void* record = nullptr;
  uint64_t changes = 0;  // 0: nothing remembered
};
thread_local Checked tChecked[4];  // by LmoKind

}  // namespace

int32_t lmoRegister(LmoKind kind, const void* record) {
  if (record == nullptr) return 0;
  Registry& r = registry();
  try {
    std::unique_lock guard(r.lock);
    r.live[record] = kind;
    r.changes.fetch_add(1, std::memory_order_acq_rel);
  } catch (...) {
    return 0;
  }
  return 1;
}

void lmoUnregister(const void* record) {
  Registry& r = registry();
  std::unique_lock guard(r.lock);
  r.live.erase(record);
  r.changes.fetch_add(1, std::memory_order_acq_rel);
}

bool lmoIsLive(LmoKind kind, const void* record) {
  if (record == nullptr) return false;
  Registry& r = registry();
  Checked& last = tChecked[static_cast<size_t>(kind) & 3];
  const uint64_t changes = r.changes.load(std::memory_order_acquire);
  if (last.record == record && last.changes == changes) return true;
  std::shared_lock guard(r.lock);
  const auto it = r.live.find(record);
  if (it == r.live.end() || it->second != kind) return false;
  // The count read under the lock is the one the answer holds for.
  last = Checked{record, r.changes.load(std::memory_order_relaxed)};
  return true;
}

size_t lmoLiveCount(LmoKind kind) {
  Registry& r = registry();
  std::shared_lock guard(r.lock);
  size_t n = 0;
  for (const auto& entry : r.live) n += entry.second == kind ? 1 : 0;
  return n;
}

LmoEnv* lmoLiveEnv(const void* handle) {
  return lmoIsLive(LmoKind::Env, handle) ? static_cast<LmoEnv*>(const_cast<void*>(handle)) : nullptr;
}

LmoDbc* lmoLiveDbc(const void* handle) {
  return lmoIsLive(LmoKind::Dbc, handle) ? static_cast<LmoDbc*>(const_cast<void*>(handle)) : nullptr;
}

LmoStmt* lmoLiveStmt(const void* handle) {
  return lmoIsLive(LmoKind::Stmt, handle) ? static_cast<LmoStmt*>(const_cast<void*>(handle)) : nullptr;
}
