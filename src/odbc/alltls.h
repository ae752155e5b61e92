// The set of thirteen per-thread records that a thread (with multi-threading
// on: a connection) runs the stack on, and the transport's two hooks. The
// process mutexes come with it from their registry in common/. Each ODBC
// connection record holds one and passes its address to these calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/qvmutexes.h"
#include "common/qvthread.h"
#include "common/timer2.h"
#include "src/acse/acsetls.h"
#include "src/acse/altls.h"
#include "src/odbc/lmotls.h"
#include "src/rda/rdatls.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/xm.h"
#include "src/session/sessiontls.h"
#include "src/session/systemtls.h"

struct TlsKeeper;

// The thirteen records of one set, in set order.
struct AllTLS {
  LmoTLS* lmo;
  XmTLS* xm;
  GutilTLS* gutil;
  RdaCliTLS* rdaCli;
  AlTLS* al;
  SystemTLS* system;
  RdaAseTLS* rdaAse;
  AcseAseTLS* acseAse;
  RdaAeTLS* rdaAe;
  RdaSacfTLS* rdaSacf;
  RdaSurTLS* rdaSur;
  AcseTLS* acse;
  SessionTLS* session;
  // The thread the set stays keyed to between its calls (QvEnterTLS), or
  // NULL while it is parked under id 0.
  TlsKeeper* keeper;
};

// The transport's two hooks; start-up hands them to the transport with
// tp0tcp_setThreadHooks (src/session/tp0tcp.h).
int32_t QvIsMainThread();
// The transport's poll loop found its listening socket readable: hands the
// connection to the listening side (no thread is made). Its answer.
int32_t QvCreateThreadOrAcceptConnection();

// The set of the thread that ran the driver's start-up.
extern AllTLS MainTLS;

int32_t QvCreateAllTLS();
// As QvCreateAllTLS, for the families the calling thread has no record of
// yet (a start-up tried again after one that failed half-way).
int32_t QvCreateMissingTLS();
void QvRemoveAllTLS();
void QvRemoveAllTLSFromCache();
void QvGetAllTLS(AllTLS* set);
// Writes the id into each record of the set and its cache slot; the
// LmoTLS's previous owner id.
uint64_t QvChangeThreadIdInAllTLS(AllTLS* set, uint64_t threadId);

// A connection's set serves whichever thread calls into the connection. It
// is keyed to the calling thread when a call begins and stays keyed to it
// after the call: the next call from the same thread (the common case, one
// thread per connection) finds it keyed already and changes nothing, and
// what the thread's lookups remember stays valid. The set is parked (id 0)
// only when its thread goes on to something else: a call on another
// connection, anything run on the thread's own records (QvParkOwnTLS), or
// the end of the thread. A thread keeps at most one set, and a set is kept
// by at most one thread: a call from another thread takes it over.
//
// At the start of a call on `set`, with the connection's mutex held: the set
// keyed to the calling thread. NULL parks what the thread keeps.
void QvEnterTLS(AllTLS* set);

// The set a thread keeps. `set` is read by its own thread without the lock;
// every change of it, and of a set's keeper, is made under a lock, by its
// thread or by one that holds the set's connection mutex.
struct TlsKeeper {
  std::atomic<AllTLS*> set{nullptr};
};
// The calling thread's keeper: its address holds for the thread's life.
TlsKeeper* QvOwnKeeper();
// QvEnterTLS from the thread whose keeper is `me` and whose id is `id`
// (QvGetThreadId): nothing to do, and nothing looked up, when the set is
// keyed to that thread already.
inline void QvEnterTLSAs(AllTLS* set, const TlsKeeper* me, uint64_t id) {
  if (set != nullptr && set->lmo != nullptr && me->set.load(std::memory_order_relaxed) == set &&
      tlsOwner(set->lmo) == id)
    return;
  QvEnterTLS(set);
}
// Parks the set the calling thread keeps, if any: for work that runs on the
// thread's own records (environment-level calls, a connection's creation, a
// cancel), which must not find a connection's records under the thread's id.
void QvParkOwnTLS();
// The set the calling thread keeps is about to go (its connection was freed
// and its records are removed under the thread's id): forgotten, untouched.
void QvForgetOwnTLS();
// The set the calling thread keeps, or NULL.
AllTLS* QvOwnTLS();
// Around a fork: the lock of the keepers held across it by the forking
// thread, and given back in both processes.
void QvHoldKeepersForFork();
void QvReleaseKeepersAfterFork();
// In a child just forked (one thread, every family's mutex free): the
// records keyed to threads of the parent are parked, so that no thread
// the child starts, which may get the id of one of those, finds them. The
// calling thread's own stay, and those of the driver's start-up.
void QvParkParentThreadsTLS();

// The calling thread's records into MainTLS.
void QvGetAllMainTLS();
uint64_t QvChangeThreadIdInAllMainTLS(uint64_t threadId);
// Writes the id into MainTLS's cache slots only (the records keep their
// owner id); the LmoTLS's owner id.
uint64_t QvChangeThreadIdInAllMainTLSInCache(uint64_t threadId);
