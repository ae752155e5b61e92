#include "src/odbc/alltls.h"

#include <atomic>
#include <iterator>
#include <mutex>

#include "src/runtime/gutrace.h"
#include "src/session/tp0tcp.h"

namespace {

constexpr const char* kSrc = "src/alltls";

struct FamilyOps {
  const char* initName;
  int32_t (*init)();
  bool (*has)();  // the calling thread has a record of the family
};

template <auto& Family>
bool hasOwn() {
  return Family.getOwn(0, false) != nullptr;
}

constexpr FamilyOps kCreateOrder[] = {
    {"initLmoTLS", initLmoTLS, hasOwn<gLmoTLS>},
    {"initXmTLS", initXmTLS, hasOwn<gXmTLS>},
    {"initGutilTLS", initGutilTLS, hasOwn<gGutilTLS>},
    {"initRdaCliTLS", initRdaCliTLS, hasOwn<gRdaCliTLS>},
    {"initAlTLS", initAlTLS, hasOwn<gAlTLS>},
    {"initSystemTLS", initSystemTLS, hasOwn<gSystemTLS>},
    {"initRdaAseTLS", initRdaAseTLS, hasOwn<gRdaAseTLS>},
    {"initAcseAseTLS", initAcseAseTLS, hasOwn<gAcseAseTLS>},
    {"initRdaAeTLS", initRdaAeTLS, hasOwn<gRdaAeTLS>},
    {"initRdaSacfTLS", initRdaSacfTLS, hasOwn<gRdaSacfTLS>},
    {"initRdaSurTLS", initRdaSurTLS, hasOwn<gRdaSurTLS>},
    {"initAcseTLS", initAcseTLS, hasOwn<gAcseTLS>},
    {"initSessionTLS", initSessionTLS, hasOwn<gSessionTLS>},
};

int32_t create(bool onlyMissing) {
  for (const FamilyOps& f : kCreateOrder) {
    if (onlyMissing && f.has()) continue;
    if (f.init() == 0) {
      TR_TRACE(kSrc, htrODBC, 2, "%s() returned error. Driver initialization has failed.", f.initName);
      return 0;
    }
  }
  return 1;
}

// Applies `op` to each record of a set, in set order.
template <class Op>
void eachRecord(AllTLS* set, Op op) {
  op(set->lmo);
  op(set->xm);
  op(set->gutil);
  op(set->rdaCli);
  op(set->al);
  op(set->system);
  op(set->rdaAse);
  op(set->acseAse);
  op(set->rdaAe);
  op(set->rdaSacf);
  op(set->rdaSur);
  op(set->acse);
  op(set->session);
}

// Parks the family's records of every thread but `self` and the start-up's.
template <auto& Family>
void parkOthers(uint64_t self) {
  for (auto* rec = Family.first; rec != nullptr; rec = rec->next) {
    const uint64_t owner = tlsOwner(rec);
    if (owner != 0 && owner != self && owner != glMainThreadId) tlsRekeyUncounted(rec, 0);
  }
}

constexpr void (*kParkOthers[])(uint64_t) = {
    parkOthers<gLmoTLS>,     parkOthers<gXmTLS>,      parkOthers<gGutilTLS>,   parkOthers<gRdaCliTLS>,
    parkOthers<gAlTLS>,      parkOthers<gSystemTLS>,  parkOthers<gRdaAseTLS>,  parkOthers<gAcseAseTLS>,
    parkOthers<gRdaAeTLS>,   parkOthers<gRdaSacfTLS>, parkOthers<gRdaSurTLS>,  parkOthers<gAcseTLS>,
    parkOthers<gSessionTLS>,
};

constexpr void (*kRemoveRecord[])() = {
    removeLmoTLS,     removeGutilTLS,  removeRdaCliTLS, removeAlTLS,  removeSystemTLS,
    removeRdaAseTLS,  removeAcseAseTLS, removeRdaAeTLS, removeRdaSacfTLS, removeRdaSurTLS,
    removeAcseTLS,    removeSessionTLS, removeXmTLS,
};

constexpr void (*kDestroyCache[])() = {
    destroyLmoTLSCache,     destroyGutilTLSCache,   destroyRdaCliTLSCache, destroyAlTLSCache,
    destroySystemTLSCache,  destroyRdaAseTLSCache,  destroyAcseAseTLSCache, destroyRdaAeTLSCache,
    destroyRdaSacfTLSCache, destroyRdaSurTLSCache,  destroyAcseTLSCache,   destroySessionTLSCache,
    destroyXmTLSCache,
};

}  // namespace

int32_t QvIsMainThread() { return 1; }

int32_t QvCreateThreadOrAcceptConnection() { return tp0tcp_procSocketConInd(); }

AllTLS MainTLS{};

int32_t QvCreateAllTLS() { return create(false); }

int32_t QvCreateMissingTLS() { return create(true); }

void QvRemoveAllTLS() {
  for (auto remove : kRemoveRecord) remove();
}

void QvRemoveAllTLSFromCache() {
  for (auto destroy : kDestroyCache) destroy();
}

void QvGetAllTLS(AllTLS* set) {
  if (set == nullptr) return;
  set->keeper = nullptr;
  set->lmo = getLmoTLS(0);
  set->xm = getXmTLS(0);
  set->gutil = getGutilTLS(0);
  set->rdaCli = getRdaCliTLS(0);
  set->al = getAlTLS(0);
  set->system = getSystemTLS(0);
  set->rdaAse = getRdaAseTLS(0);
  set->acseAse = getAcseAseTLS(0);
  set->rdaAe = getRdaAeTLS(0);
  set->rdaSacf = getRdaSacfTLS(0);
  set->rdaSur = getRdaSurTLS(0);
  set->acse = getAcseTLS(0);
  set->session = getSessionTLS(0);
}

namespace {

// Writes the id into every record of the set and its slot; the caller counts
// the change once.
void rekeyUncounted(AllTLS* set, uint64_t threadId) {
  eachRecord(set, [threadId](auto* rec) { tlsRekeyUncounted(rec, threadId); });
}

}  // namespace

uint64_t QvChangeThreadIdInAllTLS(AllTLS* set, uint64_t threadId) {
  if (set == nullptr) return 0;
  const uint64_t previous = set->lmo != nullptr ? tlsOwner(set->lmo) : 0;
  rekeyUncounted(set, threadId);
  tlsCacheChanged();
  return previous;
}

// A thread's keeper (TlsKeeper, changed under gKeepLock) has nothing to set
// up or tear down, so that a call finds it with one look-up: what the
// thread's end does with it is TlsKeeperExit's.

namespace {

// Made the first time the thread keeps a set, and ended with the thread.
struct TlsKeeperExit {
  ~TlsKeeperExit();
};

std::mutex gKeepLock;
constinit thread_local TlsKeeper tKeeper;
thread_local TlsKeeperExit tKeeperExit;

// Parks what `k` keeps; gKeepLock held. Whether anything changed.
bool parkLocked(TlsKeeper& k) {
  AllTLS* kept = k.set.load(std::memory_order_relaxed);
  if (kept == nullptr) return false;
  rekeyUncounted(kept, 0);
  kept->keeper = nullptr;
  k.set.store(nullptr, std::memory_order_relaxed);
  return true;
}

}  // namespace

// The thread ends: an id the system may give to a new thread must not find
// the set.
TlsKeeperExit::~TlsKeeperExit() {
  TlsKeeper& k = tKeeper;
  if (k.set.load(std::memory_order_relaxed) == nullptr) return;
  std::lock_guard<std::mutex> lock(gKeepLock);
  if (parkLocked(k)) tlsCacheChanged();
}

void QvEnterTLS(AllTLS* set) {
  if (set == nullptr) return QvParkOwnTLS();
  TlsKeeper& me = *QvThreadLocal(tKeeper);
  const uint64_t id = QvGetThreadId();
  if (me.set.load(std::memory_order_relaxed) == set && set->lmo != nullptr && tlsOwner(set->lmo) == id) return;
  std::lock_guard<std::mutex> lock(gKeepLock);
  if (me.set.load(std::memory_order_relaxed) != set) parkLocked(me);
  // Taken over from the thread that kept it, which is not in a call on it
  // (the caller holds the connection's mutex).
  if (set->keeper != nullptr && set->keeper != &me) set->keeper->set.store(nullptr, std::memory_order_relaxed);
  rekeyUncounted(set, id);
  set->keeper = &me;
  me.set.store(set, std::memory_order_relaxed);
  tlsCacheChanged();
  // The thread's end parks what it keeps.
  static_cast<void>(&tKeeperExit);
}

TlsKeeper* QvOwnKeeper() { return QvThreadLocal(tKeeper); }

void QvParkOwnTLS() {
  TlsKeeper& me = tKeeper;
  if (me.set.load(std::memory_order_relaxed) == nullptr) return;
  std::lock_guard<std::mutex> lock(gKeepLock);
  if (parkLocked(me)) tlsCacheChanged();
}

void QvForgetOwnTLS() {
  TlsKeeper& me = tKeeper;
  if (me.set.load(std::memory_order_relaxed) == nullptr) return;
  std::lock_guard<std::mutex> lock(gKeepLock);
  me.set.store(nullptr, std::memory_order_relaxed);
}

AllTLS* QvOwnTLS() { return tKeeper.set.load(std::memory_order_relaxed); }

void QvHoldKeepersForFork() { gKeepLock.lock(); }

void QvReleaseKeepersAfterFork() { gKeepLock.unlock(); }

void QvParkParentThreadsTLS() {
  // Single-threaded every thread is the start-up's, and its records are
  // the process's.
  if (QvIsMultiThreaded() == 0) return;
  const uint64_t self = QvGetThreadId();
  for (auto park : kParkOthers) park(self);
  tlsCacheChanged();
}

void QvGetAllMainTLS() { QvGetAllTLS(&MainTLS); }

uint64_t QvChangeThreadIdInAllMainTLS(uint64_t threadId) { return QvChangeThreadIdInAllTLS(&MainTLS, threadId); }

uint64_t QvChangeThreadIdInAllMainTLSInCache(uint64_t threadId) {
  eachRecord(&MainTLS, [threadId](auto* rec) { tlsRekeySlot(rec, threadId); });
  return MainTLS.lmo != nullptr ? MainTLS.lmo->ownerThreadId : 0;
}
