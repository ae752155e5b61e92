#include "src/odbc/lmo.h"

#include "common/liveset.h"

LmoEnv* gLmoShareVars = nullptr;
uint32_t gLmoForks = 0;

std::atomic<const LiveSet*> gLmoRegistry{nullptr};

namespace {

// Handles are looked up on every call from any thread; records come and go
// with allocations, which are rare beside them.
using Registry = LiveSet;

Registry& registry() {
  // Outlives every static destructor that may still free a handle.
  static Registry* r = [] {
    auto* made = new Registry;
    gLmoRegistry.store(made, std::memory_order_release);
    return made;
  }();
  return *r;
}

uint32_t kindOf(LmoKind kind) { return static_cast<uint32_t>(kind); }

}  // namespace

int32_t lmoRegister(LmoKind kind, const void* record) {
  if (record == nullptr) return 0;
  return registry().add(record, kindOf(kind)) ? 1 : 0;
}

void lmoUnregister(const void* record) { registry().remove(record); }

bool lmoIsLive(LmoKind kind, const void* record) {
  return registry().has(record, kindOf(kind));
}

size_t lmoLiveCount(LmoKind kind) { return registry().count(kindOf(kind)); }

LmoEnv* lmoLiveEnv(const void* handle) {
  return lmoIsLive(LmoKind::Env, handle) ? static_cast<LmoEnv*>(const_cast<void*>(handle)) : nullptr;
}

namespace {

// A live connection of this process; a parent's is none.
LmoDbc* ownDbc(bool live, const void* handle) {
  auto* d = static_cast<LmoDbc*>(const_cast<void*>(handle));
  return live && d->madeAtFork == gLmoForks ? d : nullptr;
}

}  // namespace

LmoDbc* lmoLiveDbc(const void* handle) { return ownDbc(lmoIsLive(LmoKind::Dbc, handle), handle); }

LmoStmt* lmoLiveStmt(const void* handle) {
  return lmoIsLive(LmoKind::Stmt, handle) ? static_cast<LmoStmt*>(const_cast<void*>(handle)) : nullptr;
}

LmoDbc* lmoLiveDbcAt(const void* handle, uint64_t* changes) {
  return ownDbc(registry().has(handle, kindOf(LmoKind::Dbc), changes), handle);
}

LmoStmt* lmoLiveStmtAtSlow(const void* handle, uint64_t* changes) {
  return registry().has(handle, kindOf(LmoKind::Stmt), changes) ? static_cast<LmoStmt*>(const_cast<void*>(handle))
                                                                 : nullptr;
}

LmoDbc* lmoLiveDbcOfSlow(LmoStmt* live) {
  LmoDbc* d = live->dbc;
  uint64_t at = kLmoNotSeen;
  if (lmoLiveDbcAt(d, &at) == nullptr) return nullptr;
  live->dbcLiveAt.store(at, std::memory_order_relaxed);
  return d;
}

void lmoRegistryHoldForFork() { registry().holdForFork(); }

void lmoRegistryReleaseAfterFork() { registry().releaseAfterFork(); }

void lmoRegistryForgetAnswers() {
  // A change of the registry: what a statement remembers of its connection
  // (lmoLiveDbcOf), and a thread of the statement it called last, holds no
  // longer.
  static const char mark = 0;
  if (lmoRegister(LmoKind::Env, &mark) != 0) lmoUnregister(&mark);
}
