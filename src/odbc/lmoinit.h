// Driver start-up and shut-down. The library has no load-time
// initialisation: the first SQLAllocEnv (which the JNI start-up native also
// calls) runs the attach once it has not succeeded yet.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/qvthread.h"
#include "src/odbc/lmocalls.h"
#include "src/odbc/odbcapi.h"
#include "src/runtime/gutrace.h"

inline constexpr int32_t kQvPathSize = 260;
inline constexpr int32_t kQvSubProtocolSize = 128;
inline constexpr int32_t kQvMessagePrefixSize = 128;
inline constexpr int32_t kQvSchemaOwnerSize = 129;

// jdbcDllInit reasons.
inline constexpr int32_t kQvProcessAttach = 0;
inline constexpr int32_t kQvProcessDetach = 1;
inline constexpr int32_t kQvThreadAttach = 2;
inline constexpr int32_t kQvThreadDetach = 3;

extern void* ghInstance;
extern char gpcIniFile[kQvPathSize];
extern char gpcTraceFile[kQvPathSize];
extern int32_t gi8BitChar;
extern int32_t QvFetchSize;
extern char gszSubProtocol[kQvSubProtocolSize];
extern char gsJDBCErrorMessagePrefix[kQvMessagePrefixSize];
// The owner the driver puts before the names of the server's catalog
// tables; empty: the names stand alone.
extern char gsSchemaOwner[kQvSchemaOwnerSize];
// The call-trace switches and the JDBC level of the call this thread runs:
// those in force when its outermost call began (QvCallTraceScope), so that a
// connect that sets other levels never switches a running call's trace on
// or off.
extern thread_local constinit int32_t JDBCTrace;
extern thread_local constinit int32_t JDBCTraceLevel;
extern thread_local constinit int32_t ODBCTrace;
// 0 until the first SQLAllocEnv succeeded.
extern int32_t iQvOdbcInitFlag;
// The directory whose mirodel.ini the start-up search tries last; a test
// names its own.
extern const char* gpcQvTmpConfigDir;

// True once a start-up succeeded; until then every export but SQLAllocEnv
// answers -1. Read inline by every export.
extern std::atomic<bool> gQvAttached;
inline bool QvOdbcAttached() { return gQvAttached.load(std::memory_order_acquire); }

// The product type the ODBC layer branches on: 3.
int32_t QvGetProductType();

// 1, or 0 when the attach fails.
int32_t jdbcDllInit(void* instance, int32_t reason);
int32_t initODBC();
int32_t exitODBC();

// Around a fork (lmofork.h): SQLAllocEnv's entry lock held across it by
// the forking thread, and given back in both processes; the try form takes
// it only when free (true then).
void lmoHoldEntryForFork();
bool lmoTryHoldEntryForFork();
void lmoReleaseEntryAfterFork();

// Reads the call-trace settings and opens (first) or adjusts the two trace
// handles; a level of -1 is read from the configuration. The start-up
// (first) reads the trace file's name and switches the calling thread's
// trace at once; a connect's levels reach each thread's switches, its own
// included, when that thread's next call begins. 1.
int32_t QvInitTrace(int32_t first, int32_t traceLevel, int32_t cliTraceLevel);

// Takes the call-trace switches in force into the calling thread's.
void QvTakeTraceOptions();

// The calling thread's record of the calls it runs (found once a call).
struct TrHeldMasks;
struct TlsKeeper;
struct QvCallState {
  int32_t depth = 0;  // calls of the thread under way, nested ones included
  TrHeldMasks* masks = nullptr;  // the thread's record of its masks, once its first call held them
  uint64_t takenTraceOptions = 0;  // the word of the trace options the switches were last taken from
  // What the direct road of the hot statement calls needs of the thread,
  // found at its first call there: its call-trace switch (ODBCTrace), the
  // keeper of the record set it runs on, and its id (QvGetThreadId while
  // multi-threading is on).
  const int32_t* trace = nullptr;
  const TlsKeeper* keeper = nullptr;
  uint64_t id = 0;
  // The statement handle the thread's last direct call found live, and the
  // handle registry's count of changes then: while the count is unchanged
  // the same handle is live still, and is not looked up again.
  const void* stmtSeen = nullptr;
  uint64_t stmtSeenAt = 0;
  // The thread's slot among the calls under way (lmocalls.h), taken at its
  // first call; NULL while it has none.
  LmoCallSlot* slot = nullptr;
};
// The calling thread's record (QvThreadLocal finds it with one look-up).
extern thread_local constinit QvCallState tQvCall;
// The call-trace switches in force, in one word (the JDBC level in the low
// 32 bits, then the JDBC and ODBC switches): a thread takes them again only
// when the word differs from the one it took last.
extern std::atomic<uint64_t> gQvTraceOptions;
// The outermost call of a thread begins and the switches or masks it holds
// are not those in force (or it holds none yet): it takes them.
void QvBeginOutermostCall(QvCallState* call);
// A call begins: the outermost takes the switches and masks in force. The
// usual case (nothing changed since the thread's last call) runs inline.
inline QvCallState* QvBeginCall() {
  QvCallState* c = QvThreadLocal(tQvCall);
  if (c->depth++ == 0) {
    if (c->slot == nullptr) c->slot = lmoTakeCallSlot();
    lmoCallBegins(c->slot);
    if (c->masks != nullptr && gQvTraceOptions.load(std::memory_order_acquire) == c->takenTraceOptions)
      c->masks = tr_holdMasksOf(c->masks);
    else
      QvBeginOutermostCall(c);
  }
  return c;
}
// The call that QvBeginCall began ends (on the same thread).
inline void QvEndCall(QvCallState* call) {
  if (--call->depth == 0) {
    tr_releaseMasks(call->masks);
    lmoCallEnds(call->slot);
  }
}

// Held by every export and native for its whole run: the outermost takes
// the switches in force, which then hold until it ends, and is the call
// under way that keeps what it may reach (lmocalls.h).
class QvCallTraceScope {
 public:
  QvCallTraceScope() : call_(QvBeginCall()) {}
  ~QvCallTraceScope() { QvEndCall(call_); }
  QvCallState* call() const { return call_; }
  QvCallTraceScope(const QvCallTraceScope&) = delete;
  QvCallTraceScope& operator=(const QvCallTraceScope&) = delete;

 private:
  QvCallState* call_;
};
// Finds the main configuration file and makes it the thread's.
void QvCheckForMirodelConfig();
