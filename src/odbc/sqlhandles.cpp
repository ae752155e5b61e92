// Exports of the handle area: environments, connections and statements,
// their freeing, cancel and transactions.
#include <pthread.h>

#include "common/verinfo.h"
#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmoenv.h"
#include "src/odbc/lmofork.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwidebuf.h"
#include "src/odbc/qvprnt.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/sqlhandles";

// Held for the whole of SQLAllocEnv, start-up included.
pthread_mutex_t SerializeEntryMutex = PTHREAD_MUTEX_INITIALIZER;

class EntryLock {
 public:
  EntryLock() { pthread_mutex_lock(&SerializeEntryMutex); }
  ~EntryLock() { pthread_mutex_unlock(&SerializeEntryMutex); }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;
};

}  // namespace

void lmoHoldEntryForFork() { pthread_mutex_lock(&SerializeEntryMutex); }

bool lmoTryHoldEntryForFork() { return pthread_mutex_trylock(&SerializeEntryMutex) == 0; }

void lmoReleaseEntryAfterFork() { pthread_mutex_unlock(&SerializeEntryMutex); }

SQLRETURN lmoSQLAllocEnv(SQLHENV* env) {
  EntryLock entry;
  if (iQvOdbcInitFlag == 0) {
    initODBC();
    if (QvOdbcAttached()) {
      lmoWatchForks();
      QvCheckedLock global(hSerializeGlobalMutex);
      TR_TRACE(kSrc, htrODBC, 16, "***************************DRIVER INITIALIZATION***************************");
      if (gLmoShareVars == nullptr && lmoAllocEnv() != 0)
        TR_TRACE(kSrc, htrODBC, 2, "lmoAllocEnv() returned error. Driver initialization was not successful.");
    }
  }
  // Without a start-up that succeeded there is no driver-wide mutex to run
  // anything under.
  if (!QvOdbcAttached()) return SQL_ERROR;
  traceVersionInfo();
  if (ODBCTrace != 0) QVPrntSQLAllocEnv(1, SQL_SUCCESS, env);
  SQLRETURN rc;
  {
    QvDriverLock lock;
    rc = QVSQLAllocEnv(reinterpret_cast<LmoEnv**>(env));
  }
  if (ODBCTrace != 0) QVPrntSQLAllocEnv(2, rc, env);
  if (rc == SQL_SUCCESS && iQvOdbcInitFlag == 0) {
    if (QvIsMultiThreaded() != 0) QvChangeThreadIdInAllMainTLSInCache(0);
    iQvOdbcInitFlag = 1;
  }
  return rc;
}

SQLRETURN lmoSQLAllocConnect(SQLHENV env, SQLHDBC* dbc) {
  return qvTraced(QVPrntSQLAllocConnect, [&] {
    QvDriverLock lock;
    return QVSQLAllocConnect(static_cast<LmoEnv*>(env), reinterpret_cast<LmoDbc**>(dbc));
  }, env, dbc);
}

SQLRETURN lmoSQLFreeEnv(SQLHENV env) {
  return qvTraced(QVPrntSQLFreeEnv, [&] {
    QvDriverLock lock;
    return QVSQLFreeEnv(static_cast<LmoEnv*>(env));
  }, env);
}

namespace {

// Under the driver's lock in either mode: the environment's commit or
// rollback holds it throughout, so the connections it reaches are never
// half freed (their records, mutex and stack instance go here). It comes
// before the connection's own mutex, in the order the environment's call
// takes them.
SQLRETURN freeConnect(SQLHDBC hdbc) {
  QvDriverLock lock;
  if (QvIsMultiThreaded() == 0) return QVSQLFreeConnect(static_cast<LmoDbc*>(hdbc));
  SQLRETURN rc = SQL_ERROR;
  LmoTLS* ctx = qvDbcContext(hdbc, &rc);
  if (ctx == nullptr) return rc;
  rda_cliPurgeEnvQueue(static_cast<LmoDbc*>(hdbc)->rdaDbc);
  rc = qvDispatch(ctx, QV_FN_FREECONNECT, hdbc);
  // A connection the core kept keeps its mutex, stack instance and records
  // (keyed to the caller until it works on something else); a freed one's
  // are the caller's now.
  if (!qvOk(rc)) return rc;
  // Calls that found the connection before it went may wait on its mutex
  // still: they take it, find the connection gone and give it back, and it
  // goes once they have ended (the context too, with the records below).
  lmoRetire(ctx->connMutex, [](void* m) { QvDestroyMutex(static_cast<QvMutexHandle>(m)); });
  RDA_cliDuvikTerm(RDA_CLI_MODE_CONNECTION);
  QvRemoveAllTLS();
  return rc;
}

}  // namespace

SQLRETURN lmoSQLFreeConnect(SQLHDBC hdbc) {
  return qvTraced(QVPrntSQLFreeConnect, [&] { return freeConnect(hdbc); }, hdbc);
}

SQLRETURN lmoSQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) { return qvOnDbc(dbc, QV_FN_ALLOCSTMT, dbc, stmt); }

SQLRETURN lmoSQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  // The statement's end, with what its freeing does to its records, takes
  // the numbered road; a close, an unbinding and a reset the direct one.
  if (option == SQL_DROP) return qvOnStmt(stmt, QV_FN_FREESTMT, stmt, &option);
  return qvOnStmtDirect(
      nullptr, stmt, QV_FN_FREESTMT, [option](LmoStmt* s, RDA_CliHSTMT*) { return QVSQLFreeStmtOn(s, option); }, stmt,
      &option);
}

// No lock: a cancel may come while the statement's connection is busy in
// another thread. When no call holds the connection, nothing is under way
// on the statement, and the cancel closes its cursor (the driver managers
// take the statement as closed after a cancel; a cursor left open would
// keep its read and refuse the handle's next execution).
SQLRETURN lmoSQLCancel(SQLHSTMT stmt) {
  return qvTraced(QVPrntSQLCancel, [&] {
    QvParkOwnTLS();  // it runs on the caller's own records
    auto* s = static_cast<LmoStmt*>(stmt);
    // A disconnect of the statement's connection under way turns the
    // cancel away; one that comes after it waits for it.
    SQLRETURN found = SQL_ERROR;
    LmoTLS* ctx = stmt != nullptr ? qvStmtContext(stmt, &found) : nullptr;
    if (ctx == nullptr && found == SQL_INVALID_HANDLE && lmoLiveStmt(stmt) != nullptr)
      return SQLRETURN{SQL_INVALID_HANDLE};
    SQLRETURN r = QVSQLCancel(s);
    if (r != SQL_SUCCESS) ctx = nullptr;
    struct Close {
      LmoStmt* s;
      int16_t r;
    } close{s, 0};
    if (ctx != nullptr &&
        QvRunIfIdle(ctx, [](void* a) {
          auto* c = static_cast<Close*>(a);
          c->r = lmoCloseCursorOnCancel(c->s);
        }, &close))
      r = close.r;
    return r;
  }, stmt);
}

SQLRETURN lmoSQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  if (dbc != nullptr) return qvOnDbc(dbc, QV_FN_TRANSACT, env, dbc, &completion);
  return qvTraced(QVPrntSQLTransact, [&] {
    QvDriverLock lock;
    return QVSQLTransact(static_cast<LmoEnv*>(env), nullptr, completion);
  }, env, dbc, completion);
}

SQLRETURN lmoSQLStartTransaction(SQLHDBC dbc) {
  if (dbc != nullptr) return qvOnDbc(dbc, QV_FN_STARTTRANSACTION, dbc);
  return qvTraced(QVPrntSQLStartTransaction, [&] {
    QvDriverLock lock;
    return QVSQLStartTransaction(nullptr);
  }, dbc);
}

// The driver's own function beyond the ODBC set.
QV_EXPORT SQLRETURN SQL_API SQLStartTransaction(SQLHDBC dbc);

QV_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) {
  const LmoForkAwaitedCall awaited;
  const QvCallTraceScope traceScope;
  try {
    return lmoSQLAllocEnv(env);
  } catch (...) {
    return SQL_ERROR;
  }
}
QV_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) {
  const LmoForkAwaitedCall awaited;
  return qvExportOn(SQL_HANDLE_ENV, env, [&] { return lmoSQLAllocConnect(env, dbc); });
}
QV_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) {
  const LmoForkAwaitedCall awaited;
  return qvExportOn(SQL_HANDLE_ENV, env, [&] { return lmoSQLFreeEnv(env); });
}
QV_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
  const LmoForkAwaitedCall awaited;
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLFreeConnect(dbc); });
}
QV_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLAllocStmt(dbc, stmt); });
}
QV_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppFreeStmt(stmt, option); });
}
QV_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLCancel(stmt); });
}
QV_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  return qvExportOn(dbc != nullptr ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, dbc != nullptr ? dbc : env,
                    [&] { return lmoSQLTransact(env, dbc, completion); });
}
QV_EXPORT SQLRETURN SQL_API SQLStartTransaction(SQLHDBC dbc) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLStartTransaction(dbc); });
}
