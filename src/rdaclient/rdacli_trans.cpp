#include "src/rdaclient/rdacli_trans.h"

#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

#include "common/qvthread.h"
#include "src/rda/rda_idubuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_txn.h"

namespace {

constexpr const char* kSrc = "src/rdacli_trans";
constexpr const char* kCommitUnknown = "the outcome of the transaction is unknown";
constexpr const char* kNextRefusedAfterCommit =
    "the commit was made; the server refused to begin the next transaction, which the next statement begins";
constexpr const char* kEmptyRefused =
    "the transaction held nothing, and the server refused to begin it: nothing was ended, and the next statement "
    "begins a transaction";
constexpr const char* kNextRefusedAfterRollback =
    "the rollback was made; the server refused to begin the next transaction, which the next statement begins";

constexpr const char* kRollbackRefused =
    "the server refused the rollback: nothing was rolled back, and the transaction goes on with what it held (its "
    "cursors stay open) until the next commit or rollback";

template <class Block>
Block* blockOf(RdaCliLink* l) {
  return reinterpret_cast<Block*>(l);
}

// The connection's records that do not tell a lost association (the list
// holds only what the call added: each call clears it first).
uint32_t recordsBesideTheLoss(const RDA_CliHDBC* conn) {
  const RDA_CliErrorList& list = conn->errors;
  uint32_t n = 0;
  for (const RDA_CliErrLink* l = list.ring.next; l != nullptr && l != &list.ring; l = l->next)
    if (std::wcsncmp(static_cast<const RDA_CliError*>(l)->sqlState, L"08S01", 5) != 0) ++n;
  return n;
}

// Sends R-Commit or R-Rollback and waits. The confirm's handler closes the
// transaction (and begins the next); a wait that ends without any answer
// from the server is a failure too, never a transaction taken as ended.
//
// Only what this request added to the connection's diagnostics counts:
// records an earlier call left there are no failure of it.
int32_t endTransaction(RDA_CliHDBC* conn, GIDU* req, const char* name, const char* what) {
  const uint32_t before = conn->errors.added;
  RDA_cliSendEvent(req, RDA_CLI_SEND_WAIT);
  if (conn->errors.added == before && conn->answered == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: no confirmation of the %s\n", name, what);
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_COMPLETION_UNKNOWN, 0, "No confirmation received", conn->tree);
  }
  if (conn->errors.added != before) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: can't execute %s\n", name, what);
    return 0;
  }
  return 1;
}

// The server refused the application's rollback of the connection, which
// goes on: after the server's record, under its state, one that says what
// the refusal leaves (the server's text names only the state it was in).
void rollbackRefused(RDA_CliHDBC* conn) {
  if ((conn->state & RDA_CLI_ST_ASSOCIATED) == 0 || (conn->state & RDA_CLI_ST_TRANSACTION) == 0 ||
      conn->timedOut != 0)
    return;
  const RDA_CliErrLink* newest = conn->errors.ring.prev;
  if (newest == nullptr || newest == &conn->errors.ring) return;
  const wchar_t* state = static_cast<const RDA_CliError*>(newest)->sqlState;
  if (std::wcsncmp(state, L"08S01", 5) == 0) return;
  for (uint32_t row = 0; row < kRdaCliErrorRows; ++row) {
    const wchar_t* s = rda_cliRowState(row);
    if (s != nullptr && std::wcsncmp(s, state, 5) == 0) {
      RDA_cliAddError(&conn->errors, row, 0, kRollbackRefused, conn->tree);
      return;
    }
  }
  char narrow[6] = {};
  for (int i = 0; i < 5 && state[i] != L'\0'; ++i) narrow[i] = static_cast<char>(state[i]);
  RDA_cliAddSQLState(&conn->errors, narrow, 0, kRollbackRefused, conn->tree);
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

// The application's commit or rollback of the connection succeeded: where
// such an end closes the cursors, the application (and its driver manager)
// takes every cursor of the connection as closed now, also those the
// server closed behind its back before.
void endSeen(RDA_CliHDBC* conn, int16_t type) {
  const uint32_t closes = type == RDA_CLI_COMMIT ? RDA_CLI_CONN_OPT1001 : RDA_CLI_CONN_ROLLBACK_CLOSES;
  if ((conn->optionFlags & closes) == 0) return;
  RDA_cliWalkStmts(conn, [](RDA_CliHSTMT* stmt) {
    stmt->closedBehind = 0;
    return false;
  });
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
  bool rolledBack = false;
  if (e->type == RDA_CLI_COMMIT) {
    if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0) return 1;
    RDA_cliClearErrorsButLoss(&conn->errors);
    if (!RDA_cliTxnMayEnd(conn)) return 0;
    ended = RDA_cliCommit(conn);
    if ((conn->state & RDA_CLI_ST_ROLLED_BACK) != 0) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: SQL_COMMIT caused a rollback\n");
      RDA_cliAddError(&conn->errors, RDA_CLI_ROW_ROLLBACK, 0, nullptr, conn->tree);
      conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
      e->rolledBack = true;
      rolledBack = true;
      ended = 1;
    }
  } else {
    // A connection without association has no dialogue to roll back:
    // the stack would refuse the request only on the environment's
    // queue, and the wait on the connection's would last the whole
    // response time-out. One without a transaction has nothing to roll
    // back: the protocol allows no R-Rollback outside a transaction, and
    // nothing is sent.
    if ((conn->state & RDA_CLI_ST_ASSOCIATED) == 0 || conn->tmpl == nullptr) return 1;
    if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0) return 1;
    RDA_cliClearErrorsButLoss(&conn->errors);
    if (!RDA_cliTxnMayEnd(conn)) return 0;
    ended = RDA_cliRollback(conn);
    conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
    if (ended == 0) rollbackRefused(conn);
  }
  countEnd(conn);
  if (ended != 0 && !rolledBack) endSeen(conn, e->type);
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

int32_t transactEnvironment(RDA_CliHENV* env, int16_t type, const void* scope) {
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
    const int32_t ended = gRdaCliOnConnection != nullptr ? gRdaCliOnConnection(conn, endOnConnection, &e, scope)
                                                         : endOnConnection(conn, &e);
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

int32_t RDA_cliCommit(RDA_CliHDBC* conn) {
  // The server rolled the transaction back on its own, which the call that
  // met it told: its R-Rollback goes first, and the commit ends the
  // transaction begun after it.
  RDA_cliTxnSettleServersRollback(conn, nullptr);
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
  const uint32_t held = RDA_cliTxnEnds(conn);
  const int32_t ended = endTransaction(conn, req, "RDA_cliCommit", "R-Commit");
  RDA_cliTxnGoesOn(conn, held);
  // A commit the server turned into a rollback leaves the cursors as a
  // rollback does.
  RDA_cliTxnAfterRollback(conn, nullptr);
  if (ended == 0) return 0;
  if ((conn->optionFlags & RDA_CLI_CONN_OPT1001) != 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: Closing all open cursors\n");
    // A cursor whose rows were read whole at its execution is the client's
    // alone: no commit of the server's touches it.
    RDA_cliCloseConnCursors(conn, nullptr);
  }
  return 1;
}

int32_t RDA_cliRollback(RDA_CliHDBC* conn) {
  // This is the R-Rollback a rollback of the server's own asks for.
  conn->txn.rollbackOwed = 0;
  GIDU* req = conn->tmpl != nullptr
                  ? rda_createSQLRollbackReq(conn->tmpl, static_cast<int32_t>(RDAutil_generateOpID()))
                  : nullptr;
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliRollback: can't build R-Rollback request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    return 0;
  }
  // A rollback the server refused leaves the transaction, and what it
  // holds, as it was; one it made closes the cursors where its rollbacks
  // close them.
  const uint32_t held = RDA_cliTxnEnds(conn);
  const int32_t ended = endTransaction(conn, req, "RDA_cliRollback", "R-Rollback");
  if (ended == 0) RDA_cliTxnGoesOn(conn, held);
  RDA_cliTxnAfterRollback(conn, nullptr);
  return ended;
}

int32_t rda_cliTransact(RDA_CliHENV* env, RDA_CliHDBC* conn, int16_t type) {
  return rda_cliTransactScoped(env, conn, type, nullptr);
}

int32_t rda_cliTransactScoped(RDA_CliHENV* env, RDA_CliHDBC* conn, int16_t type, const void* scope) {
  if (conn == nullptr) {
    if (!RDA_cliIsLiveBlock(env, RDA_CLI_TAG_HENV)) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: invalid environment handle\n");
      return RDA_CLI_INVALID_HANDLE;
    }
    return transactEnvironment(env, type, scope);
  }
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: invalid connection handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  RDA_cliClearErrorsButLoss(&conn->errors);
  if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0) return RDA_CLI_SUCCESS;
  if (type == RDA_CLI_COMMIT || type == RDA_CLI_ROLLBACK) {
    if (!RDA_cliTxnMayEnd(conn)) return RDA_CLI_ERROR;
  }
  int32_t ended = 0;
  const uint32_t refused = conn->txn.beginsRefused;
  // A transaction whose R-BeginTransaction has not gone holds nothing at
  // the server: its begin leaves with the commit or rollback.
  const bool empty = conn->txn.beginOwed != 0 && !RDA_cliTxnCommitInFlight(conn);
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
  if (ended == 0 && empty && conn->txn.beginsRefused != refused && (conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
    // The server refused the begin that went with the end: it began
    // nothing, and the transaction held nothing, so there was nothing to
    // end. The call succeeds and says so; the next request begins again.
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: the begin of an empty transaction was refused\n");
    countEnd(conn);
    endSeen(conn, type);
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_OPERATION_ABORTED, 0, kEmptyRefused, conn->tree);
    return RDA_CLI_SUCCESS_WITH_INFO;
  }
  if (ended == 0 && type == RDA_CLI_ROLLBACK) rollbackRefused(conn);
  if (ended == 0) {
    // The commit went and the association was lost in its wait (its answer
    // kept away, or copies of it flooding in behind it): the server may
    // have committed, and the loss's record says so. (A time-out says so
    // itself; a refusal is no loss.)
    if (type == RDA_CLI_COMMIT && conn->notSent == 0 && conn->timedOut == 0 && recordsBesideTheLoss(conn) == 0) {
      RDA_cliExtendMessage(RDA_cliLossRecord(&conn->errors), kCommitUnknown);
      conn->commitUnknown = 1;
    }
    return RDA_CLI_ERROR;
  }
  countEnd(conn);
  endSeen(conn, type);
  if ((conn->state & RDA_CLI_ST_TRANSACTION) == 0 || conn->txn.beginsRefused != refused) {
    // The end was made. The next transaction's R-BeginTransaction went with
    // a request of this call (the closing of the cursors the end closes)
    // and the server refused it: the call says so beside its success, and
    // the connection's next request begins a transaction again.
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliTransact: the transaction after the %s could not begin\n",
             type == RDA_CLI_COMMIT ? "commit" : "rollback");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_OPERATION_ABORTED, 0,
                    type == RDA_CLI_COMMIT ? kNextRefusedAfterCommit : kNextRefusedAfterRollback, conn->tree);
    return RDA_CLI_SUCCESS_WITH_INFO;
  }
  return RDA_CLI_SUCCESS;
}

uint32_t rda_cliBeginsRefused(const RDA_CliHDBC* conn) {
  return RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) ? conn->txn.beginsRefused : 0;
}

bool rda_cliCommitOutcomeUnknown(const RDA_CliHDBC* conn) {
  return RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) && conn->commitUnknown != 0;
}

int32_t rda_cliStartTransaction(RDA_CliHDBC* conn) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliStartTransaction: invalid connection handle\n");
    return RDA_CLI_INVALID_HANDLE;
  }
  ++conn->transStarts;
  return RDA_CLI_SUCCESS;
}
