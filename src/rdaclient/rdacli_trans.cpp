#include "src/rdaclient/rdacli_trans.h"

#include <cstdio>
#include <new>
#include <vector>

#include "common/qvthread.h"
#include "src/rda/rda_idubuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_sql.h"

namespace {

constexpr const char* kSrc = "src/rdacli_trans";

template <class Block>
Block* blockOf(RdaCliLink* l) {
  return reinterpret_cast<Block*>(l);
}

// R-BeginTransaction of the connection, sent without waiting, and with the
// request that needs the transaction, in the same write: the server
// answers it only when it fails, and that answer is taken in while a later
// request waits. NULL when it cannot be built.
//
// The transaction counts as open once the request has gone without a new
// diagnostic: one left from an earlier call says nothing of this request,
// and a transaction the server has begun must not be begun again.
GIDU* beginRequest(RDA_CliHDBC* conn) {
  if (conn->tmpl == nullptr) return nullptr;
  return rda_createSQLBgnTransReq(conn->tmpl, static_cast<int32_t>(RDAutil_generateOpID()));
}

// Sends R-Commit or R-Rollback and waits. The confirm's handler closes the
// transaction (and begins the next); a wait that ends without any answer
// from the server is a failure too, never a transaction taken as ended.
int32_t endTransaction(RDA_CliHDBC* conn, GIDU* req, const char* name, const char* what) {
  RDA_cliSendEvent(req, RDA_CLI_SEND_WAIT);
  if (conn->errors.count == 0 && conn->answered == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: no confirmation of the %s\n", name, what);
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_COMPLETION_UNKNOWN, 0, "No confirmation received", conn->tree);
  }
  if (conn->errors.count > 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: can't execute %s\n", name, what);
    return 0;
  }
  return 1;
}

void closeAllCursors(RDA_CliHDBC* conn) {
  if (conn->stmts.head.next == nullptr) return;
  for (RdaCliLink* l = conn->stmts.head.next; l != &conn->stmts.head;) {
    RdaCliLink* next = l->next;
    auto* stmt = blockOf<RDA_CliHSTMT>(l);
    if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) (void)RDA_cliCloseCursor(stmt);
    l = next;
  }
}

void invalidOption(RDA_CliErrorList* list, XmTree* tree, const char* format, int16_t type) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(type));
  RDA_cliAddError(list, RDA_CLI_ROW_TRANSACTION_OPTION, 0, text, tree);
}

// The connection's transaction ended: one application start less.
void countEnd(RDA_CliHDBC* conn) {
  if (conn->transStarts > 0) --conn->transStarts;
}

// One connection's part of an environment's commit or rollback.
struct EnvironmentEnd {
  int16_t type;
  bool rolledBack;  // a commit turned into a rollback
};

// 1 ended (or nothing to end), 0 failed with diagnostics on the connection.
// A commit the server turned into a rollback counts as ended: the
// environment reports it by its own state.
int32_t endOnConnection(RDA_CliHDBC* conn, void* arg) {
  auto* e = static_cast<EnvironmentEnd*>(arg);
  int32_t ended = 1;
  if (e->type == RDA_CLI_COMMIT) {
    if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0) return 1;
    RDA_cliClearErrorList(&conn->errors);
    ended = RDA_cliCommit(conn);
    if ((conn->state & RDA_CLI_ST_ROLLED_BACK) != 0) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: SQL_COMMIT caused a rollback\n");
      RDA_cliAddError(&conn->errors, RDA_CLI_ROW_ROLLBACK, 0, nullptr, conn->tree);
      conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
      e->rolledBack = true;
      ended = 1;
    }
  } else {
    // A connection without association has no dialogue to roll back:
    // the stack would refuse the request only on the environment's
    // queue, and the wait on the connection's would last the whole
    // response time-out. One without a transaction is refused by the
    // stack at once, which is no failure of the rollback.
    if ((conn->state & RDA_CLI_ST_ASSOCIATED) == 0 || conn->tmpl == nullptr) return 1;
    const bool open = (conn->state & RDA_CLI_ST_TRANSACTION) != 0;
    RDA_cliClearErrorList(&conn->errors);
    ended = RDA_cliRollback(conn);
    conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
    if (!open) ended = 1;
  }
  countEnd(conn);
  return ended;
}

// The diagnostics of the connection that failed first, for the caller of
// the environment's commit or rollback.
void copyDiagnostics(const RDA_CliHDBC* conn, RDA_CliHENV* env) {
  for (const RDA_CliErrLink* l = conn->errors.ring.next; l != nullptr && l != &conn->errors.ring; l = l->next) {
    const auto* d = static_cast<const RDA_CliError*>(l);
    RDA_cliAddSQLStateW(&env->errors, d->sqlState, d->nativeError, d->message, env->tree);
  }
}

int32_t transactEnvironment(RDA_CliHENV* env, int16_t type) {
  RDA_cliClearErrorList(&env->errors);
  if (type != RDA_CLI_COMMIT && type != RDA_CLI_ROLLBACK) {
    invalidOption(&env->errors, env->tree, "Invalid Transaction option %d", type);
    return RDA_CLI_ERROR;
  }
  // The connections as they stand now; each is then ended where its own
  // calls run, which may take as long as a request to its server.
  std::vector<RDA_CliHDBC*> conns;
  try {
    QvCheckedLock lock(hSerializeRdaCliMutex);
    if (env->conns.head.next != nullptr)
      for (RdaCliLink* l = env->conns.head.next; l != &env->conns.head; l = l->next)
        conns.push_back(blockOf<RDA_CliHDBC>(l));
  } catch (const std::bad_alloc&) {
    RDA_cliAddError(&env->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, env->tree);
    return RDA_CLI_ERROR;
  }
  EnvironmentEnd e{type, false};
  bool failed = false;
  for (RDA_CliHDBC* conn : conns) {
    const int32_t ended =
        gRdaCliOnConnection != nullptr ? gRdaCliOnConnection(conn, endOnConnection, &e) : endOnConnection(conn, &e);
    if (ended != 0 || failed) continue;
    failed = true;
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: the %s of a connection failed\n",
             type == RDA_CLI_COMMIT ? "commit" : "rollback");
    copyDiagnostics(conn, env);
  }
  if (e.rolledBack) RDA_cliAddError(&env->errors, RDA_CLI_ROW_TRANS_ROLLED_BACK, 0, nullptr, env->tree);
  return failed || env->errors.count > 0 ? RDA_CLI_ERROR : RDA_CLI_SUCCESS;
}

}  // namespace

uint32_t gdwRDAOpID = kRdaCliFirstTransOpId;
RdaCliOnConnectionFn gRdaCliOnConnection = nullptr;

uint32_t RDAutil_generateOpID() {
  QvCheckedLock lock(hSerializeRdaCliMutex);
  if (gdwRDAOpID >= kRdaCliTransOpIdEnd || gdwRDAOpID < kRdaCliFirstTransOpId) gdwRDAOpID = kRdaCliFirstTransOpId;
  return gdwRDAOpID++;
}

int32_t RDA_cliBgnTrans(RDA_CliHSTMT* stmt) { return RDA_cliBgnTransOnConnection(stmt->conn); }

int32_t RDA_cliBgnTransOnConnection(RDA_CliHDBC* conn) {
  // The request leaves with the connection's next one (RDA_cliSendOwedBegin),
  // once the answer of a commit before it has come.
  conn->beginOwed = 1;
  conn->state |= RDA_CLI_ST_TRANSACTION;
  return 1;
}

void RDA_cliSendOwedBegin(RDA_CliHDBC* conn) {
  if (conn->beginOwed == 0) return;
  conn->beginOwed = 0;
  GIDU* req = beginRequest(conn);
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliBgnTrans: can't build R-BeginTransaction request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    conn->state &= ~RDA_CLI_ST_TRANSACTION;
    return;
  }
  RDA_cliSendEvent(req, RDA_CLI_SEND_LATER);
}

int32_t RDA_cliCommitLater(RDA_CliHDBC* conn) {
  // Not begun at the server yet (the begin is still owed): nothing to end.
  if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0 || conn->beginOwed != 0) return 1;
  if (conn->commitInFlight != 0) return RDA_cliCommit(conn);
  const auto opId = static_cast<int32_t>(RDAutil_generateOpID());
  GIDU* req = conn->tmpl != nullptr ? rda_createSQLCommitReq(conn->tmpl, opId) : nullptr;
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: can't build R-Commit request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    return 0;
  }
  conn->commitInFlight = opId;
  conn->writeHeld = 0;
  const uint32_t before = conn->errors.count;
  RDA_cliSendEvent(req, RDA_CLI_SEND_ONLY);
  if (conn->errors.count != before) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: can't execute R-Commit\n");
    conn->commitInFlight = 0;
    return 0;
  }
  // As after any commit, the next transaction begins at once: its request
  // leaves with the next one, once this commit's answer has come.
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "Commit sent, its answer taken in later\n");
  conn->beginOwed = 1;
  countEnd(conn);
  return 1;
}

int32_t RDA_cliCommit(RDA_CliHDBC* conn) {
  GIDU* req = conn->tmpl != nullptr
                  ? rda_createSQLCommitReq(conn->tmpl, static_cast<int32_t>(RDAutil_generateOpID()))
                  : nullptr;
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: can't build R-Commit request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    return 0;
  }
  // A commit the server refused leaves the transaction, and what it holds,
  // as it was.
  const uint32_t writeHeld = conn->writeHeld;
  conn->writeHeld = 0;
  const int32_t ended = endTransaction(conn, req, "RDA_cliCommit", "R-Commit");
  if (conn->beginOwed == 0 && (conn->state & RDA_CLI_ST_TRANSACTION) != 0) conn->writeHeld = writeHeld;
  if (ended == 0) return 0;
  if ((conn->optionFlags & RDA_CLI_CONN_OPT1001) != 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: Closing all open cursors\n");
    closeAllCursors(conn);
  }
  return 1;
}

int32_t RDA_cliRollback(RDA_CliHDBC* conn) {
  GIDU* req = conn->tmpl != nullptr
                  ? rda_createSQLRollbackReq(conn->tmpl, static_cast<int32_t>(RDAutil_generateOpID()))
                  : nullptr;
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliRollback: can't build R-Rollback request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    return 0;
  }
  conn->writeHeld = 0;
  return endTransaction(conn, req, "RDA_cliRollback", "R-Rollback");
}

bool rda_cliCursorHoldsTransaction(const RDA_CliHSTMT* stmt) {
  if (stmt == nullptr || (stmt->state & RDA_CLI_STMT_CURSOR_OPEN) == 0) return false;
  const RDA_CliHDBC* conn = stmt->conn;
  return (conn->optionFlags & RDA_CLI_CONN_OPT1001) != 0 || conn->optLevel == 0 || stmt->endOfData == 0;
}

bool rda_cliTransactionHeld(const RDA_CliHDBC* conn) {
  if (conn == nullptr || conn->stmts.head.next == nullptr) return false;
  for (const RdaCliLink* l = conn->stmts.head.next; l != &conn->stmts.head; l = l->next)
    if (rda_cliCursorHoldsTransaction(reinterpret_cast<const RDA_CliHSTMT*>(l))) return true;
  return false;
}

bool rda_cliCommitHeldBack(const RDA_CliHDBC* conn) {
  if (conn == nullptr || conn->stmts.head.next == nullptr) return false;
  for (const RdaCliLink* l = conn->stmts.head.next; l != &conn->stmts.head; l = l->next) {
    const auto* stmt = reinterpret_cast<const RDA_CliHSTMT*>(l);
    if (stmt->committedWithOpen == 0 && rda_cliCursorHoldsTransaction(stmt)) return true;
  }
  return false;
}

int32_t rda_cliTransact(RDA_CliHENV* env, RDA_CliHDBC* conn, int16_t type) {
  if (conn == nullptr) {
    if (!RDA_cliIsLiveBlock(env, RDA_CLI_TAG_HENV)) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: invalid environment handle\n");
      return RDA_CLI_INVALID_HANDLE;
    }
    return transactEnvironment(env, type);
  }
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: invalid connection handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorList(&conn->errors);
  if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0) return RDA_CLI_SUCCESS;
  int32_t ended = 0;
  switch (type) {
    case RDA_CLI_COMMIT:
      ended = RDA_cliCommit(conn);
      break;
    case RDA_CLI_ROLLBACK:
      ended = RDA_cliRollback(conn);
      break;
    default:
      invalidOption(&conn->errors, conn->tree, "Invalid transaction option %d", type);
      return RDA_CLI_ERROR;
  }
  // A commit the server turned into a rollback reports it here; the mark
  // must not outlive the call.
  conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
  if (ended == 0) return RDA_CLI_ERROR;
  countEnd(conn);
  return (conn->state & RDA_CLI_ST_TRANSACTION) != 0 ? RDA_CLI_SUCCESS : RDA_CLI_ERROR;
}

int32_t rda_cliCommitLater(RDA_CliHDBC* conn) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliCommitLater: invalid connection handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorList(&conn->errors);
  // A transaction that holds a write (or what may be one) is committed
  // with a wait: the commit's failure is the caller's error.
  if (conn->writeHeld != 0 && (conn->state & RDA_CLI_ST_TRANSACTION) != 0 && conn->beginOwed == 0) {
    TM_TRACE(rda_cliTMHandle, 16, kSrc, "The transaction holds a write: its commit is waited for\n");
    const int32_t ended = RDA_cliCommit(conn);
    conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
    if (ended == 0) return RDA_CLI_ERROR;
    countEnd(conn);
    return RDA_CLI_SUCCESS;
  }
  return RDA_cliCommitLater(conn) != 0 ? RDA_CLI_SUCCESS : RDA_CLI_ERROR;
}

int32_t rda_cliCommittedWithExecution(const RDA_CliHSTMT* stmt) {
  return RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT) && stmt->committedWithExecution != 0 ? 1 : 0;
}

std::atomic<uint32_t> gRdaCliLateErrors{0};

uint32_t rda_cliTakeLateErrors(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) || conn->lateErrors.count == 0) return 0;
  if (stmt != nullptr && (!RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT) || stmt->conn != conn)) return 0;
  RDA_CliErrorList* list = stmt != nullptr ? &stmt->errors : &conn->errors;
  XmTree* tree = stmt != nullptr ? stmt->tree : conn->tree;
  const uint32_t n = conn->lateErrors.count;
  for (const RDA_CliErrLink* l = conn->lateErrors.ring.next; l != &conn->lateErrors.ring; l = l->next) {
    const auto* e = static_cast<const RDA_CliError*>(l);
    RDA_cliAddSQLStateW(list, e->sqlState, e->nativeError, e->message, tree);
  }
  RDA_cliClearErrorList(&conn->lateErrors);
  gRdaCliLateErrors.fetch_sub(n, std::memory_order_relaxed);
  return n;
}

void rda_cliCommitWithQuery(RDA_CliHSTMT* stmt, int32_t on) {
  if (RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT)) stmt->commitWithQuery = on != 0 ? 1 : 0;
}

int32_t rda_cliStartTransaction(RDA_CliHDBC* conn) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliStartTransaction: invalid connection handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  ++conn->transStarts;
  return RDA_CLI_SUCCESS;
}
