// The owner of each connection's transaction.
//
// A connection keeps one transaction open while its statements run: the
// first execution begins it, and so does the next request after every
// commit and rollback (R-BeginTransaction has no answer unless it fails,
// so it is owed and leaves with that request, in the same write). Where the
// driver commits for the server (autocommit on, at a server that does not
// apply it itself), this file decides when each transaction ends, and
// every part of the client and of the ODBC layer that ends one asks it.
// Its rules:
//
// 1. A cursor holds the transaction while it is open at the server (a
//    server at a non-zero level closes it itself once it has sent the end
//    of its data), unless its transaction was committed with its open, or
//    ended since (a commit or rollback that left it open: the
//    application's, in a manual transaction or as autocommit is switched
//    on), or its rows were read whole at its execution (rule 4), and
//    unless it is a plain query's where commits leave cursors open (it
//    reads on past a commit). Where a commit closes the connection's
//    cursors (option 1001), or at level 0, every other open cursor holds
//    it. No commit goes while a cursor holds the transaction: the end of
//    the last one (read to its end, closed, freed, the disconnect) commits
//    it.
// 2. While a cursor holds the transaction, a statement that may change
//    data (any but a plain query) is refused before anything is sent
//    (25000): its changes would ride on a commit that fails after its call
//    had answered success. Plain queries run in the held transaction,
//    except where commits end cursors while it holds a write: a query's
//    cursor there would keep the write's end from committing it.
// 3. A transaction of plain queries holds no write: its commit goes with a
//    query's open, or with the request of a further block of its rows,
//    where the server's commits leave cursors open (the cursor reads on
//    past it), else when no cursor holds it; its answer is
//    taken in with the next request's, and a failure is told once, to the
//    next call of the connection, after that call's own records. It fails
//    no later statement.
// 4. Any other statement makes the transaction hold a write, once its
//    request goes (one that is never sent leaves nothing). Its commit is
//    waited for, and its failure is the failure of the call that ends the
//    transaction: the statement's own execution, or the call that ends a
//    locking query's cursor. A write that returns no rows sends its
//    R-Commit in the same write as its request, and its call waits for
//    both answers. One that opens a cursor (a write that returns rows, a
//    procedure call with rows; not a query, which reads on at the server,
//    a locking one keeping its locks while it is read) has its rows read
//    whole into the client's memory at its execution, and its commit
//    follows before its call answers: what its execution answered success
//    for is stored, whenever and however its cursor ends. Its rows cost
//    the client their memory.
// 5. A write answered success is stored: success comes only from a commit
//    whose answer says committed. A commit whose answer never came (the
//    association went) leaves the statement's fate unknown, and its call
//    fails with 08S01 saying so.
// 6. A failed statement leaves nothing: its transaction is rolled back,
//    unless a cursor holds it (then the statement is a plain query, which
//    changed nothing) or its commit went with it; and it leaves no cursor.
//    A commit the server refuses, which leaves the transaction open, is
//    followed by a rollback. A rollback the server refuses leaves the
//    transaction holding what the call failed for, which no later commit
//    may store: the association is ended (its server keeps nothing of the
//    transaction then), and the call says so (08S01).
// 7. The application's commit or rollback does not end a transaction that
//    a cursor holds (25000).
// 8. The answer of a commit belongs to the call that waits for it; with
//    none waiting, a failure is the next call's to be told, once.
#include "src/rdaclient/rdacli_txn.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "src/acse/gidu.h"
#include "src/asn1/rda_requests.h"
#include "src/rda/rda_idubuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_confirm.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_trans.h"

namespace {

constexpr const char* kSrc = "src/rdacli_txn";

// Statement options bit 8: the server applies autocommit itself.
constexpr uint32_t kServerCommits = 0x8;

constexpr const char* kHeldText =
    "Invalid transaction state - the cursor of another statement of the connection holds its transaction "
    "(autocommit): read that cursor to its end or close it first";
constexpr const char* kEndHeldText =
    "Invalid transaction state - a cursor of the connection holds its transaction (autocommit): read it to its "
    "end or close it, and its end commits the transaction";
// Where every open cursor holds the transaction, reading one to its end
// ends nothing: only its close does.
constexpr const char* kHeldUntilClosedText =
    "Invalid transaction state - the cursor of another statement of the connection holds its transaction "
    "(autocommit) until it is closed: close that cursor first";
constexpr const char* kEndHeldUntilClosedText =
    "Invalid transaction state - a cursor of the connection holds its transaction (autocommit) until it is "
    "closed: close it, and its close commits the transaction";
constexpr const char* kUnknownText = "the outcome of the statement is unknown";
constexpr const char* kNotCommittedText =
    "the association ended before the transaction that a cursor held was committed: its changes are not stored";
constexpr const char* kNotSentText =
    "the association ended before the statement's transaction was committed: its changes are not stored";
constexpr const char* kLatePrefix = "The commit of an earlier query's transaction failed: ";
// The same of a commit of the queries with which a connect read the
// server's information (it ends before any statement of the application).
constexpr const char* kSetUpPrefix = "The commit of the connect's own queries of the server's information failed: ";
constexpr const char* kRollbackRefusedText =
    "the server refused to roll back the transaction of a call that failed: the association was ended, so that "
    "nothing of that transaction is stored";

bool associated(const RDA_CliHDBC* conn) { return (conn->state & RDA_CLI_ST_ASSOCIATED) != 0; }

// A commit ends the connection's open cursors (option 1001), or the client
// cannot tell when the server has closed one (level 0): every open cursor
// holds the transaction.
bool commitEndsCursors(const RDA_CliHDBC* conn) {
  return (conn->optionFlags & RDA_CLI_CONN_OPT1001) != 0 || conn->optLevel == 0;
}

// A transaction is open at the server: begun, its R-BeginTransaction gone.
bool begunAtServer(const RDA_CliHDBC* conn) {
  return (conn->state & RDA_CLI_ST_TRANSACTION) != 0 && conn->txn.beginOwed == 0;
}

// The connection's transaction ended: one application start less.
void countEnd(RDA_CliHDBC* conn) {
  if (conn->transStarts > 0) --conn->transStarts;
}

// The statement's diagnostics hold a failure of its own (not only warnings
// or "no data").
bool failedItself(const RDA_CliHSTMT* stmt) {
  for (const RDA_CliErrLink* l = stmt->errors.ring.next; l != nullptr && l != &stmt->errors.ring; l = l->next) {
    const auto* e = static_cast<const RDA_CliError*>(l);
    if (!RDA_cliIsWarning(e) && std::wcsncmp(e->sqlState, L"02", 2) != 0) return true;
  }
  return false;
}

// Where the connection's records stood before a request: the records
// added since are those ahead of the first (a lost association's record
// goes first) and those after the last.
struct RecordsMark {
  const RDA_CliErrLink* first = nullptr;
  const RDA_CliErrLink* last = nullptr;
};

RecordsMark markOf(const RDA_CliHDBC* conn) {
  const RDA_CliErrorList& l = conn->errors;
  if (l.ring.next == nullptr || l.ring.next == &l.ring) return {};
  return {l.ring.next, l.ring.prev};
}

// The connection's records added since `mark` move to the statement's
// list, after its own, in their order.
void moveNewRecords(RDA_CliHDBC* conn, const RecordsMark& mark, RDA_CliHSTMT* stmt) {
  RDA_CliErrorList& list = conn->errors;
  bool old = false;
  for (RDA_CliErrLink* l = list.ring.next; l != nullptr && l != &list.ring;) {
    RDA_CliErrLink* next = l->next;
    if (l == mark.first) old = true;
    if (!old) {
      const auto* e = static_cast<const RDA_CliError*>(l);
      RDA_cliAddSQLStateW(&stmt->errors, e->sqlState, e->nativeError, e->message, stmt->tree);
      RDA_cliRemoveError(&list, static_cast<RDA_CliError*>(l));
    }
    if (l == mark.last) old = false;
    l = next;
  }
}

// The association went before the answer of the commit that ends the
// statement's transaction came: the call fails with what ended it (the
// connection's first record, when it says so) and a record that says the
// statement's outcome is unknown. On the connection's list when the
// statement is gone.
//
// On the connection's list the loss's own record says it (one record: a
// disconnect tells the loss alone).
void lostOutcome(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt, const char* text) {
  if (stmt == nullptr) {
    if (RDA_CliError* loss = RDA_cliLossRecord(&conn->errors)) RDA_cliExtendMessage(loss, text);
    else RDA_cliAddErrorFirst(&conn->errors, RDA_CLI_ROW_CONNECTION_LOST, 0, text, conn->tree);
    return;
  }
  const RDA_CliError* lost = RDA_cliFirstError(&conn->errors);
  if (lost != nullptr && std::wcsncmp(lost->sqlState, L"08S01", 5) == 0)
    RDA_cliAddSQLStateW(&stmt->errors, lost->sqlState, lost->nativeError, lost->message, stmt->tree);
  RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_CONNECTION_LOST, 0, text, stmt->tree);
}

void unknownOutcome(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt) { lostOutcome(conn, stmt, kUnknownText); }

// The cursor of a statement whose execution failed goes, at the server too
// where it is open there still: the next execution declares one of the
// same name. The call fails for what it has said already; what the close
// met adds nothing to that.
void closeFailedCursor(RDA_CliHSTMT* stmt) {
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0 && associated(stmt->conn)) (void)RDA_cliCloseCursorQuietly(stmt);
  RDA_cliDropCursor(stmt);
}

// Rolls back the transaction of a call that fails, so that nothing of it
// is stored; the rollback's records become `stmt`'s (NULL: they stay on the
// connection), with those the connection got since `since` (when given).
// A rollback the server refuses (rule 6) ends the association.
void rollBackFailed(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt, const RecordsMark* since = nullptr) {
  const RecordsMark mark = since != nullptr ? *since : markOf(conn);
  const uint32_t before = conn->errors.added;
  const int32_t rolledBack = RDA_cliRollback(conn);
  conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
  if (rolledBack == 0 && associated(conn) && conn->errors.added != before) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the rollback of a failed call was refused: the association is ended\n");
    if (conn->lossReason[0] == '\0') std::snprintf(conn->lossReason, sizeof conn->lossReason, "%s", kRollbackRefusedText);
    abortConnection(conn);
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_CONNECTION_LOST, 0, kRollbackRefusedText, conn->tree);
  }
  if (stmt != nullptr) moveNewRecords(conn, mark, stmt);
}

// Autocommit is on and the server applies it: each statement commits at
// the server by itself.
bool serverCommitsEach(const RDA_CliHDBC* conn) {
  return (conn->optionFlags & RDA_CLI_CONN_AUTOCOMMIT) != 0 && (conn->stmtOptionsSupport & kServerCommits) != 0;
}

// The request of a statement that may write went, and no answer came: the
// association was lost meanwhile (not ended by the client's time-out,
// which says so itself).
bool writeAnswerLost(const RDA_CliHSTMT* stmt) {
  const RDA_CliHDBC* conn = stmt->conn;
  return (stmt->state & RDA_CLI_STMT_CONFIRMED) == 0 && conn->notSent == 0 && !associated(conn) &&
         conn->timedOut == 0 && RDA_cliStmtSqlKind(stmt) != RdaSqlKind::Read && !failedItself(stmt);
}

// The statement whose call takes in the commit's answer, while it is
// still one of the connection's.
RDA_CliHSTMT* commitWaiter(RDA_CliHDBC* conn) {
  RDA_CliHSTMT* s = conn->txn.commitFor;
  return s != nullptr && RDA_cliIsLiveBlock(s, RDA_CLI_TAG_HSTMT) && s->conn == conn ? s : nullptr;
}

// A commit no call waits for went wrong: the next call is told, once.
void addLate(RDA_CliHDBC* conn, const char* state, int32_t native, const wchar_t* text) {
  std::wstring message;
  for (const char* p = conn->loggingIn != 0 ? kSetUpPrefix : kLatePrefix; *p != '\0'; ++p)
    message += static_cast<wchar_t>(*p);
  message += text != nullptr ? text : L"";
  wchar_t wstate[6] = {};
  for (int i = 0; i < 5 && state[i] != '\0'; ++i) wstate[i] = static_cast<wchar_t>(state[i]);
  const uint32_t before = conn->txn.late.count;
  RDA_cliAddSQLStateW(&conn->txn.late, wstate, native, message.c_str(), conn->tree);
  gRdaCliLateErrors.fetch_add(conn->txn.late.count - before, std::memory_order_relaxed);
}

// Sends R-Commit of the begun transaction without a wait; its answer
// belongs to `waiter`'s call (NULL: none). False when it could not go
// (S1001 or the stack's diagnostics on the connection).
bool sendCommit(RDA_CliHDBC* conn, RDA_CliHSTMT* waiter) {
  const auto opId = static_cast<int32_t>(RDAutil_generateOpID());
  GIDU* req = conn->tmpl != nullptr ? rda_createSQLCommitReq(conn->tmpl, opId) : nullptr;
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: can't build R-Commit request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    return false;
  }
  RdaCliTxn& t = conn->txn;
  t.commitOpId = opId;
  t.commitFor = waiter;
  const uint32_t holds = t.holdsWrite;
  t.holdsWrite = 0;
  const uint32_t before = conn->errors.added;
  RDA_cliSendEvent(req, RDA_CLI_SEND_ONLY);
  if (conn->errors.added != before) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCommit: can't execute R-Commit\n");
    t.commitOpId = 0;
    t.commitFor = nullptr;
    t.holdsWrite = holds;
    return false;
  }
  // As after any commit, the next transaction begins at once: its request
  // leaves with the next one, once this commit's answer has come.
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "Commit sent, its answer taken in %s\n", waiter != nullptr ? "by this call" : "later");
  t.beginOwed = 1;
  conn->state |= RDA_CLI_ST_TRANSACTION;
  countEnd(conn);
  return true;
}

// The connection's transaction ends now, as autocommit asks, for the call
// of `stmt` (NULL: a call whose statement is gone; the records stay on the
// connection). One of plain queries has its commit's answer taken in
// later; any other is committed with a wait, its failure the call's, and
// a refused commit is followed by a rollback. False when the call fails
// for it.
bool commitNow(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt) {
  if (!begunAtServer(conn)) return true;
  const RecordsMark mark = markOf(conn);
  const uint32_t before = conn->errors.added;
  auto failed = [&] {
    if (stmt != nullptr) moveNewRecords(conn, mark, stmt);
    return false;
  };
  if (conn->txn.holdsWrite == 0 && conn->txn.commitOpId == 0) return sendCommit(conn, nullptr) || failed();
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "The transaction holds a write: its commit is waited for\n");
  const int32_t ended = RDA_cliCommit(conn);
  conn->state &= ~RDA_CLI_ST_ROLLED_BACK;
  if (ended != 0) {
    countEnd(conn);
    return true;
  }
  if (!associated(conn)) {
    // The association went before the commit's answer came; or before the
    // commit could go, when nothing was committed.
    if (conn->notSent != 0) lostOutcome(conn, stmt, kNotSentText);
    else unknownOutcome(conn, stmt);
    return false;
  }
  // Refused: the transaction goes on, holding what the call fails for.
  if (begunAtServer(conn) && conn->errors.added != before) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the refused commit's transaction is rolled back\n");
    rollBackFailed(conn, nullptr);
  }
  return failed();
}

}  // namespace

// ---------------------------------------------------------------------------
// The road

bool rda_cliDriverCommits(const RDA_CliHDBC* conn) {
  return conn != nullptr && (conn->optionFlags & RDA_CLI_CONN_AUTOCOMMIT) != 0 &&
         (conn->stmtOptionsSupport & kServerCommits) == 0;
}

// ---------------------------------------------------------------------------
// Beginning

int32_t RDA_cliBgnTrans(RDA_CliHSTMT* stmt) { return RDA_cliBgnTransOnConnection(stmt->conn); }

int32_t RDA_cliBgnTransOnConnection(RDA_CliHDBC* conn) {
  // The request leaves with the connection's next one (RDA_cliSendOwedBegin),
  // once the answer of a commit before it has come.
  conn->txn.beginOwed = 1;
  conn->state |= RDA_CLI_ST_TRANSACTION;
  return 1;
}

void RDA_cliSendOwedBegin(RDA_CliHDBC* conn) {
  if (conn->txn.writeAhead != 0) {
    conn->txn.writeAhead = 0;
    conn->txn.holdsWrite = 1;
  }
  if (conn->txn.beginOwed == 0) return;
  conn->txn.beginOwed = 0;
  // Once it goes the transaction is open at the server, whatever ended one
  // before it.
  conn->state |= RDA_CLI_ST_TRANSACTION;
  GIDU* req = conn->tmpl != nullptr ? rda_createSQLBgnTransReq(conn->tmpl, static_cast<int32_t>(RDAutil_generateOpID()))
                                    : nullptr;
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliBgnTrans: can't build R-BeginTransaction request\n");
    RDA_cliAddError(&conn->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, conn->tree);
    conn->state &= ~RDA_CLI_ST_TRANSACTION;
    return;
  }
  RDA_cliSendEvent(req, RDA_CLI_SEND_LATER);
}

void RDA_cliTxnReset(RDA_CliHDBC* conn) {
  // Nothing of an association that ended answers anything.
  conn->mootCount = 0;
  RdaCliTxn& t = conn->txn;
  t.beginOwed = 0;
  t.holdsWrite = 0;
  t.writeAhead = 0;
  t.commitOpId = 0;
  t.commitFor = nullptr;
  t.rolledBack = 0;
  t.rollbackOwed = 0;
}

uint32_t RDA_cliTxnEnds(RDA_CliHDBC* conn) {
  const uint32_t held = conn->txn.holdsWrite;
  conn->txn.holdsWrite = 0;
  return held;
}

void RDA_cliTxnGoesOn(RDA_CliHDBC* conn, uint32_t held) {
  if (begunAtServer(conn)) conn->txn.holdsWrite = held;
}

void RDA_cliTxnRolledBack(RDA_CliHDBC* conn) { conn->txn.rolledBack = 1; }

void RDA_cliTxnRolledBackByServer(RDA_CliHDBC* conn) {
  if ((conn->state & RDA_CLI_ST_TRANSACTION) != 0) conn->txn.rollbackOwed = 1;
}

void RDA_cliTxnAfterRollback(RDA_CliHDBC* conn, RDA_CliHSTMT* except) {
  if (conn->txn.rolledBack == 0) return;
  if ((conn->optionFlags & RDA_CLI_CONN_ROLLBACK_CLOSES) != 0 && conn->txn.rollbackOwed != 0) {
    // The server rolled back on its own, which closed its cursors: until
    // the R-Rollback that acknowledges it goes, the dialogue takes no other
    // request (the protocol's state check refuses a CLOSE). It goes now,
    // and its answer closes the connection's cursors (RDA_cliRollback),
    // that of `except` among them: the request that met the rollback
    // brought no rows.
    RDA_cliTxnSettleServersRollback(conn, except);
    if (conn->txn.rolledBack == 0) return;
  }
  conn->txn.rolledBack = 0;
  if ((conn->optionFlags & RDA_CLI_CONN_ROLLBACK_CLOSES) == 0) return;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the server's rollback closed its cursors: the connection's are closed\n");
  RDA_cliCloseConnCursors(conn, except);
}

// ---------------------------------------------------------------------------
// A statement's execution

bool RDA_cliTxnAdmit(RDA_CliHSTMT* stmt) {
  RDA_CliHDBC* conn = stmt->conn;
  if (!rda_cliDriverCommits(conn) || !rda_cliTransactionHeld(conn)) return true;
  // A plain query runs in the held transaction; where commits end cursors
  // not while that transaction holds a write, whose cursor's end must be
  // free to commit it.
  if (RDA_cliStmtSqlKind(stmt) == RdaSqlKind::Read && (!commitEndsCursors(conn) || conn->txn.holdsWrite == 0))
    return true;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** a cursor holds the transaction: a statement that may write is refused\n");
  RDA_cliAddSQLState(&stmt->errors, "25000", 0, commitEndsCursors(conn) ? kHeldUntilClosedText : kHeldText,
                     stmt->tree);
  return false;
}

// The server rolled the transaction back on its own: the dialogue awaits
// the R-Rollback that acknowledges it (the protocol takes no statement
// before it), and the next request begins a transaction anew. The
// application has been told "Transaction rolled back" with the statement
// that met it; what it runs afterwards runs in that new transaction. A
// refused rollback ends the association (rollBackFailed).
void RDA_cliTxnSettleServersRollback(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt) {
  if (conn->txn.rollbackOwed == 0) return;
  conn->txn.rollbackOwed = 0;
  if (!associated(conn) || (conn->state & RDA_CLI_ST_TRANSACTION) == 0 || conn->txn.beginOwed != 0) return;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the server rolled the transaction back: its R-Rollback goes\n");
  rollBackFailed(conn, stmt);
}

void RDA_cliTxnExecuting(RDA_CliHSTMT* stmt) {
  stmt->transactionEnded = 0;
  stmt->committedWithExecution = 0;
  stmt->closedBehind = 0;
  RDA_CliHDBC* conn = stmt->conn;
  RDA_cliTxnSettleServersRollback(conn, stmt);
  // It holds the transaction once its request goes (RDA_cliSendOwedBegin).
  conn->txn.writeAhead = rda_cliDriverCommits(conn) && RDA_cliStmtSqlKind(stmt) != RdaSqlKind::Read ? 1 : 0;
}

void RDA_cliTxnExecuted(RDA_CliHSTMT* stmt) {
  stmt->conn->txn.writeAhead = 0;
  RDA_cliTxnSettleServersRollback(stmt->conn, stmt);
}

int32_t RDA_cliTxnSendMode(RDA_CliHSTMT* stmt, bool open) {
  const RDA_CliHDBC* conn = stmt->conn;
  if (!rda_cliDriverCommits(conn) || (conn->state & RDA_CLI_ST_TRANSACTION) == 0 || rda_cliTransactionHeld(conn))
    return RDA_CLI_SEND_WAIT;
  const RdaSqlKind kind = RDA_cliStmtSqlKind(stmt);
  // A plain query's open ends its transaction of reads, where the cursor
  // reads on past a commit and the server closes it at the end of its data.
  if (open && kind == RdaSqlKind::Read && !commitEndsCursors(conn) && conn->txn.holdsWrite == 0)
    return RDA_CLI_SEND_WAIT_COMMIT;
  return kind == RdaSqlKind::Write ? RDA_CLI_SEND_WAIT_AND_COMMIT : RDA_CLI_SEND_WAIT;
}

bool RDA_cliTxnReadWhole(RDA_CliHSTMT* stmt) {
  RDA_CliHDBC* conn = stmt->conn;
  if (!rda_cliDriverCommits(conn) || (stmt->state & RDA_CLI_STMT_CURSOR_OPEN) == 0 ||
      RDA_cliStmtSqlKind(stmt) == RdaSqlKind::Read || stmt->sqlReading.query)
    return true;
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "The rows of a statement that may write are read whole, then committed\n");
  // The call ends the transaction itself, whatever comes of it.
  stmt->committedWithExecution = 1;
  conn->txn.holdsWrite = 1;
  const RecordsMark mark = markOf(conn);
  if (RDA_cliFetchRest(stmt) == 0) {
    // Not all of its rows came: the statement fails and leaves nothing,
    // no cursor either.
    closeFailedCursor(stmt);
    if (associated(conn) && begunAtServer(conn)) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the statement whose rows could not be read is rolled back\n");
      rollBackFailed(conn, stmt, &mark);
    }
    return false;
  }
  if (commitNow(conn, stmt)) return true;
  RDA_cliDropCursor(stmt);
  return false;
}

int32_t RDA_cliTxnFetchMode(RDA_CliHSTMT* stmt) {
  return RDA_cliStmtSqlKind(stmt) == RdaSqlKind::Read ? RDA_cliTxnSendMode(stmt, true) : RDA_CLI_SEND_WAIT;
}

void RDA_cliTxnFetched(RDA_CliHSTMT* stmt) {
  stmt->conn->txn.fate = RdaCliCommitFate::None;
  RDA_cliTxnAfterRollback(stmt->conn, stmt);
  // A fetch that met the server's own rollback sends its R-Rollback itself,
  // as an execution does: the next call of the connection, whatever it
  // sends, then finds the dialogue open to it.
  RDA_cliTxnSettleServersRollback(stmt->conn, stmt);
}

bool RDA_cliTxnSent(RDA_CliHSTMT* stmt, int32_t mode, bool changesNothing) {
  RDA_CliHDBC* conn = stmt->conn;
  const RdaCliCommitFate fate = conn->txn.fate;
  conn->txn.fate = RdaCliCommitFate::None;
  RDA_cliTxnAfterRollback(conn, stmt);
  if (!changesNothing && serverCommitsEach(conn) && writeAnswerLost(stmt)) {
    // The server commits each statement itself: one that may write, whose
    // request went and whose answer the loss of the association kept away,
    // may be stored. Its call says so, as where the driver commits.
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the association went before the answer of a statement that may write\n");
    unknownOutcome(conn, stmt);
    return true;
  }
  if (mode == RDA_CLI_SEND_WAIT_COMMIT) {
    stmt->transactionEnded = fate != RdaCliCommitFate::None ? 1 : 0;
    return true;
  }
  if (mode != RDA_CLI_SEND_WAIT_AND_COMMIT || fate == RdaCliCommitFate::None) return true;
  stmt->committedWithExecution = 1;
  switch (fate) {
    case RdaCliCommitFate::Committed:
      // The commit's answer came, the statement's did not: whether the
      // statement did what it was asked nobody can tell.
      if (writeAnswerLost(stmt)) {
        unknownOutcome(conn, stmt);
        return false;
      }
      return true;
    case RdaCliCommitFate::Failed:
      // A refused commit leaves the transaction open, holding what failed.
      if (associated(conn) && begunAtServer(conn) && conn->txn.commitOpId == 0) rollBackFailed(conn, stmt);
      return false;
    default:
      // No answer: the association went (or the wait ended) before it came.
      // The waiting call is over: an answer that comes later is no one's.
      // A statement that failed itself stored nothing; any other may have.
      conn->txn.commitFor = nullptr;
      if (!failedItself(stmt)) {
        TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the commit that went with the statement got no answer\n");
        unknownOutcome(conn, stmt);
      }
      return false;
  }
}

// ---------------------------------------------------------------------------
// The event engine's side

void RDA_cliTxnCommitAlong(RDA_CliHDBC* conn, RDA_CliHSTMT* waiter) {
  RdaCliTxn& t = conn->txn;
  t.fate = RdaCliCommitFate::None;
  // Not while another is in flight (its answer did not come: the
  // transaction is left to a later commit), nor for a transaction not
  // begun at the server.
  if (t.commitOpId != 0 || !begunAtServer(conn)) return;
  if (sendCommit(conn, waiter)) t.fate = RdaCliCommitFate::Pending;
}

bool RDA_cliTxnCommitInFlight(const RDA_CliHDBC* conn) { return conn->txn.commitOpId != 0; }

bool RDA_cliTxnBegunAtServer(const RDA_CliHDBC* conn) { return begunAtServer(conn); }

int32_t RDA_cliTxnCommitMoot(RDA_CliHDBC* conn) {
  RdaCliTxn& t = conn->txn;
  const int32_t opId = t.commitOpId;
  if (opId == 0) return 0;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the commit sent with a refused R-BeginTransaction commits nothing\n");
  // Its statement fails: the server carried out nothing of a transaction it
  // did not begin.
  if (commitWaiter(conn) != nullptr) t.fate = RdaCliCommitFate::Failed;
  t.commitOpId = 0;
  t.commitFor = nullptr;
  return opId;
}

bool RDA_cliTxnIsCommitAnswer(const RDA_CliHDBC* conn, int32_t opId) {
  return conn->txn.commitOpId != 0 && conn->txn.commitOpId == opId;
}

bool RDA_cliTxnCommitAnswered(RDA_CliHDBC* conn, GIDU* gidu) {
  RdaCliTxn& t = conn->txn;
  RDA_CliHSTMT* waiter = commitWaiter(conn);
  t.commitOpId = 0;
  t.commitFor = nullptr;
  const bool awaited = t.commitAwaited != 0;
  uint32_t slot = 0;
  void* member = nullptr;
  if (!rda_cliConfirmSlot(gidu, &slot, &member) || slot >= kRdaConfirmSlots) return awaited;
  if (rdaConfirm[slot] == procCommitCnf) {
    const auto* rc = static_cast<const RDAXOPENCommit_RC*>(member);
    if (rc->result.value == 0) {
      if (waiter != nullptr) t.fate = RdaCliCommitFate::Committed;
      return awaited;
    }
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: the commit sent without a wait caused a rollback. Error = %d\n",
             static_cast<int>(rc->result.value));
    RDA_cliTxnRolledBack(conn);
    const char* text = (rc->result.mask & 1u) != 0 ? rc->result.text : nullptr;
    if (waiter != nullptr) {
      t.fate = RdaCliCommitFate::Failed;
      if (!failedItself(waiter)) RDA_cliAddErrorUtf8(&waiter->errors, RDA_CLI_ROW_ROLLBACK, rc->result.value, text, waiter->tree);
      return awaited;
    }
    RDA_CliErrorList one{};
    RDA_cliAddErrorUtf8(&one, RDA_CLI_ROW_ROLLBACK, rc->result.value, text, conn->tree);
    if (const RDA_CliError* e = RDA_cliFirstError(&one)) addLate(conn, "40000", e->nativeError, e->message);
    RDA_cliClearErrorList(&one);
    return awaited;
  }
  if (rdaConfirm[slot] == procEcnf) {
    // Refused: the transaction goes on, and no other is begun.
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: the commit sent without a wait was refused\n");
    t.beginOwed = 0;
    if (waiter != nullptr) {
      t.holdsWrite = 1;
      t.fate = RdaCliCommitFate::Failed;
      if (!failedItself(waiter)) RDA_cliEcnfInto(conn, &waiter->errors, waiter->tree, gidu);
      return awaited;
    }
    RDA_CliErrorList one{};
    RDA_cliEcnfInto(conn, &one, conn->tree, gidu);
    for (const RDA_CliErrLink* l = one.ring.next; l != nullptr && l != &one.ring; l = l->next) {
      const auto* e = static_cast<const RDA_CliError*>(l);
      char state[6] = {};
      for (int i = 0; i < 5; ++i) state[i] = static_cast<char>(e->sqlState[i]);
      addLate(conn, state, e->nativeError, e->message);
    }
    RDA_cliClearErrorList(&one);
  }
  return awaited;
}

void RDA_cliTxnAwaiting(RDA_CliHDBC* conn, bool on) { conn->txn.commitAwaited = on ? 1 : 0; }

bool RDA_cliTxnAwaited(const RDA_CliHDBC* conn) { return conn->txn.commitAwaited != 0; }

// ---------------------------------------------------------------------------
// The ODBC layer's side

bool rda_cliCursorAtServer(const RDA_CliHSTMT* stmt) {
  if (stmt == nullptr || (stmt->state & RDA_CLI_STMT_CURSOR_OPEN) == 0 || stmt->rowsHeld != 0) return false;
  const RDA_CliHDBC* conn = stmt->conn;
  return (conn->optionFlags & RDA_CLI_CONN_OPT1001) != 0 || conn->optLevel == 0 || stmt->endOfData == 0;
}

void RDA_cliTxnEnded(RDA_CliHDBC* conn) {
  RDA_cliWalkStmts(conn, [](RDA_CliHSTMT* stmt) {
    if (rda_cliCursorAtServer(stmt)) stmt->transactionEnded = 1;
    return false;
  });
}

bool rda_cliCursorHoldsTransaction(const RDA_CliHSTMT* stmt) {
  if (!rda_cliCursorAtServer(stmt) || stmt->transactionEnded != 0) return false;
  // A plain query's cursor reads on past a commit where commits leave
  // cursors open; any other holds its locks or its rows' write.
  return commitEndsCursors(stmt->conn) || RDA_cliStmtSqlKind(stmt) != RdaSqlKind::Read;
}

bool rda_cliTransactionHeld(const RDA_CliHDBC* conn) {
  return RDA_cliWalkStmts(conn, [](const RDA_CliHSTMT* stmt) { return rda_cliCursorHoldsTransaction(stmt); }) !=
         nullptr;
}

int32_t rda_cliAutocommit(RDA_CliHSTMT* stmt, int32_t result) {
  if (!RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT)) return result;
  RDA_CliHDBC* conn = stmt->conn;
  if (!rda_cliDriverCommits(conn) || !associated(conn)) return result;
  if (result == RDA_CLI_ERROR) {
    // The failed statement leaves nothing: rolled back, unless its commit
    // went with it or a cursor holds the transaction.
    if (!begunAtServer(conn) || stmt->committedWithExecution != 0 || rda_cliTransactionHeld(conn)) return result;
    TM_TRACE(rda_cliTMHandle, 16, kSrc, "Autocommit: the failed statement is rolled back\n");
    rollBackFailed(conn, stmt);
    return result;
  }
  if (result != RDA_CLI_SUCCESS && result != RDA_CLI_SUCCESS_WITH_INFO && result != RDA_CLI_NO_DATA) return result;
  if (stmt->committedWithExecution != 0 || rda_cliTransactionHeld(conn)) return result;
  if (commitNow(conn, stmt)) return result;
  // Its changes are not stored: no cursor of it stays open either.
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the cursor of the statement whose commit failed is closed\n");
    closeFailedCursor(stmt);
  }
  return RDA_CLI_ERROR;
}

int32_t rda_cliCursorEnded(RDA_CliHDBC* conn, RDA_CliHSTMT* stmt, bool held) {
  if (!held || !RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) || !rda_cliDriverCommits(conn) || !associated(conn) ||
      rda_cliTransactionHeld(conn))
    return RDA_CLI_SUCCESS;
  if (stmt != nullptr && !RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT)) stmt = nullptr;
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "Autocommit: no cursor holds the transaction, it is committed\n");
  return commitNow(conn, stmt) ? RDA_CLI_SUCCESS : RDA_CLI_ERROR;
}

int32_t rda_cliCommitBeforeDisconnect(RDA_CliHDBC* conn) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) || !rda_cliDriverCommits(conn) || !associated(conn) ||
      conn->txn.holdsWrite == 0 || !begunAtServer(conn))
    return 1;
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "Autocommit: the open cursors' write is committed before the disconnect\n");
  // The cursors close first, as the application's closes would: some
  // servers commit no statement that still runs.
  RDA_cliWalkStmts(conn, [](RDA_CliHSTMT* stmt) {
    if (rda_cliCursorHoldsTransaction(stmt)) (void)rda_cliFreeStmt(stmt, 0);
    return false;
  });
  if (!associated(conn)) {
    // Gone before its commit could go: the server keeps nothing of it.
    lostOutcome(conn, nullptr, kNotCommittedText);
    return 0;
  }
  return commitNow(conn, nullptr) ? 1 : 0;
}

bool RDA_cliTxnMayEnd(RDA_CliHDBC* conn) {
  if (!rda_cliDriverCommits(conn) || !rda_cliTransactionHeld(conn)) return true;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** a cursor holds the transaction: the application's end of it is refused\n");
  RDA_cliAddSQLState(&conn->errors, "25000", 0, commitEndsCursors(conn) ? kEndHeldUntilClosedText : kEndHeldText,
                     conn->tree);
  return false;
}

std::atomic<uint32_t> gRdaCliLateErrors{0};

uint32_t rda_cliTakeLateErrors(RDA_CliHDBC* conn, RdaCliPutRecord put, void* arg) {
  if (!RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) || conn->txn.late.count == 0) return 0;
  const uint32_t n = conn->txn.late.count;
  for (const RDA_CliErrLink* l = conn->txn.late.ring.next; l != &conn->txn.late.ring; l = l->next)
    put(arg, static_cast<const RDA_CliError*>(l));
  RDA_cliClearErrorList(&conn->txn.late);
  gRdaCliLateErrors.fetch_sub(n, std::memory_order_relaxed);
  return n;
}

uint32_t rda_cliLateErrorCount(const RDA_CliHDBC* conn) {
  return RDA_cliIsLiveBlock(conn, RDA_CLI_TAG_HDBC) ? conn->txn.late.count : 0;
}

void RDA_cliTxnDropLate(RDA_CliHDBC* conn) {
  gRdaCliLateErrors.fetch_sub(conn->txn.late.count, std::memory_order_relaxed);
  RDA_cliClearErrorList(&conn->txn.late);
}
