// The owner of each connection's transaction. Every part of the client and
// of the ODBC layer that begins, commits, rolls back or takes in the answer
// of a commit asks it: execute, fetch to the end, close, free, SQLEndTran,
// the disconnect and the receive entry. Its rules are written at the top of
// rdacli_txn.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "src/rdaclient/rdacli_error.h"

struct GIDU;
struct RDA_CliHDBC;
struct RDA_CliHSTMT;

// What became of the R-Commit that went with a statement's request.
enum class RdaCliCommitFate : uint8_t {
  None,       // no commit went with the request
  Pending,    // it went; its answer has not come
  Committed,  // its answer says committed
  Failed,     // its answer says rolled back or refused
};

// A connection's transaction, as its owner keeps it (RDA_CliHDBC::txn).
struct RdaCliTxn {
  // The transaction counts as open (state bit RDA_CLI_ST_TRANSACTION), but
  // its R-BeginTransaction has not gone yet: it leaves with the next
  // request, in the same write.
  uint32_t beginOwed;
  // The transaction holds a statement not known to be a read (one that
  // returns rows and writes, a procedure call, a locking query): its
  // commit is waited for, and never sent with a query's open.
  uint32_t holdsWrite;
  // Such a statement is being executed: the transaction holds it once its
  // request goes (one that is never sent, its arguments refused as it was
  // built, leaves nothing).
  uint32_t writeAhead;
  // The R-Commit sent whose answer has not come (its operation id; 0:
  // none), and the statement whose running call takes that answer in (NULL:
  // no call waits for it; what went wrong with it is told to the next call
  // of the connection, once).
  int32_t commitOpId;
  RDA_CliHSTMT* commitFor;
  // A wait for that answer alone runs: the pass that brings it ends there.
  uint32_t commitAwaited;
  // Of the commit that went with the last statement request sent.
  RdaCliCommitFate fate;
  // A commit no call waited for went wrong: the records the next call of
  // the connection is told (rda_cliTakeLateErrors).
  RDA_CliErrorList late;
  // The server has rolled the transaction back (an answer said so) since
  // the connection's cursors were last looked at (RDA_cliTxnAfterRollback).
  uint32_t rolledBack;
  // R-BeginTransactions the server refused on the association, counted
  // from the connect (rda_cliBeginsRefused).
  uint32_t beginsRefused;
  // A statement's answer said that the server rolled the transaction back
  // on its own (error 23): the dialogue takes no statement until its
  // R-Rollback goes, which the call that met it sends (an execution or a
  // fetch), or else the next request of the connection before its own
  // (RDA_cliTxnSettleServersRollback).
  uint32_t rollbackOwed;
};

// ---------------------------------------------------------------------------
// The road of the connection

// The driver commits each statement for the server: autocommit is on, and
// the server does not apply it itself (its statement options lack bit 8).
bool rda_cliDriverCommits(const RDA_CliHDBC* hdbc);

// ---------------------------------------------------------------------------
// Beginning

// Begins a transaction for the statement's connection: the transaction
// counts as open at once, and R-BeginTransaction is owed: it leaves with
// the connection's next request, in the same write (RDA_cliSendOwedBegin).
// 1.
int32_t RDA_cliBgnTrans(RDA_CliHSTMT* hstmt);
// The same for a connection (after a commit or rollback).
int32_t RDA_cliBgnTransOnConnection(RDA_CliHDBC* hdbc);
// A request of the connection that has an answer is about to go: a
// statement being executed that may write now holds the transaction, and
// the owed R-BeginTransaction, if there is one, is sent to leave with the
// request; one that cannot be built leaves S1001 on the connection and no
// transaction open. Called by the event engine.
void RDA_cliSendOwedBegin(RDA_CliHDBC* hdbc);
// The association was made, or has ended: nothing is owed or in flight.
void RDA_cliTxnReset(RDA_CliHDBC* hdbc);
// The transaction was committed or rolled back (the answer of an R-Commit
// or R-Rollback): a cursor it left open holds it no more.
void RDA_cliTxnEnded(RDA_CliHDBC* hdbc);
// R-Commit or R-Rollback of the transaction goes, waited for: it holds
// nothing more. What it held (for RDA_cliTxnGoesOn).
uint32_t RDA_cliTxnEnds(RDA_CliHDBC* hdbc);
// After that request's answer: a transaction the server refused to end
// goes on, holding what it held.
void RDA_cliTxnGoesOn(RDA_CliHDBC* hdbc, uint32_t held);
// An answer of the server says it rolled the connection's transaction
// back (a rollback's, a commit's that became one, an error's).
void RDA_cliTxnRolledBack(RDA_CliHDBC* hdbc);
// A statement's answer says that the server rolled the transaction back on
// its own, in the middle of it: its R-Rollback is owed (rollbackOwed).
void RDA_cliTxnRolledBackByServer(RDA_CliHDBC* hdbc);
// Sends the R-Rollback owed for such a rollback, if one is (the call that
// met it, or the next request of the connection, whatever it is); its
// records go to `hstmt` (NULL: they stay on the connection). A refused
// rollback ends the association.
void RDA_cliTxnSettleServersRollback(RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt);
// After a wait of the connection (the call of `except`, NULL for the
// connection's own): where the server's rollbacks close its cursors and an
// answer said it rolled the transaction back, the connection's cursors are
// closed as a commit that closes them closes them (but the cursor of
// `except`, whose rows of the block just received are still its to give).
// A rollback of the server's own has its R-Rollback sent first (its
// records go to `except`): the dialogue takes no CLOSE before it.
void RDA_cliTxnAfterRollback(RDA_CliHDBC* hdbc, RDA_CliHSTMT* except);

// ---------------------------------------------------------------------------
// A statement's execution

// Where the driver commits, a statement that may change data (any but a
// plain query) while a cursor of the connection holds its transaction is
// refused before anything is sent (25000): its commit would have to wait
// for that cursor's end, and a failure there would lose what its call
// answered success for. True when the execution may go.
bool RDA_cliTxnAdmit(RDA_CliHSTMT* hstmt);
// The statement is about to be executed in its connection's transaction,
// and its execution has ended (whether its request went or not).
void RDA_cliTxnExecuting(RDA_CliHSTMT* hstmt);
void RDA_cliTxnExecuted(RDA_CliHSTMT* hstmt);
// How the statement's request is sent (an RDA_cliSendEvent mode): with the
// transaction's R-Commit in the same write where the execution ends the
// transaction (`open`: the request opens the statement's cursor).
int32_t RDA_cliTxnSendMode(RDA_CliHSTMT* hstmt, bool open);
// Where the driver commits, a statement that may write and has opened a
// cursor (a write that returns rows, a procedure call with rows; not a
// query, plain or not, whose cursor reads on at the server) has its rows
// read whole into the client's memory (RDA_cliFetchRest) and its
// transaction committed, waited for, before its call answers: its cursor
// then holds no transaction. True when the statement goes on (nothing to
// do, or its rows read and committed); false when it fails (its
// diagnostics say why: the read's failure, the commit's 40000, or 08S01
// with its outcome unknown), its cursor closed and what it did rolled
// back.
bool RDA_cliTxnReadWhole(RDA_CliHSTMT* hstmt);
// How the request of a further block of the statement's rows is sent (an
// RDA_cliSendEvent mode): a plain query's cursor reads on past a commit
// where the server's commits leave cursors open, and the transaction that
// request begins ends with it, its R-Commit in the same write. Then
// RDA_cliTxnFetched.
int32_t RDA_cliTxnFetchMode(RDA_CliHSTMT* hstmt);
// After that request was waited for: the answer of a commit that went with
// it is taken in with the next request's, as a query's open has it; a
// failure is told to the next call of the connection.
void RDA_cliTxnFetched(RDA_CliHSTMT* hstmt);
// After the request sent in `mode` was waited for: what became of the
// commit that went with it is the statement's. False when the statement
// fails for it (its diagnostics say why: the commit's 40000, or 08S01 when
// the association went before its answer came, so that nobody knows
// whether the statement's changes were stored). `changesNothing`: a
// request that changes no data whatever its statement is (a description,
// the release of a prepared statement), whose lost answer leaves nothing
// unknown.
bool RDA_cliTxnSent(RDA_CliHSTMT* hstmt, int32_t mode, bool changesNothing = false);
// The connection's transaction is open at the server: begun, its
// R-BeginTransaction gone and not refused.
bool RDA_cliTxnBegunAtServer(const RDA_CliHDBC* hdbc);

// ---------------------------------------------------------------------------
// The event engine's side

// Sends the connection's R-Commit right after the request just handed to
// the stack, in the same write; its answer is `waiter`'s call's to take in
// (RDA_cliTxnAwaitCommit), or with NULL the next request's. Nothing when a
// commit is in flight already (its answer did not come: the transaction
// is left to a later commit).
void RDA_cliTxnCommitAlong(RDA_CliHDBC* hdbc, RDA_CliHSTMT* waiter);
// An R-Commit is in flight; `opId`, when given, is its operation id.
bool RDA_cliTxnCommitInFlight(const RDA_CliHDBC* hdbc);
bool RDA_cliTxnIsCommitAnswer(const RDA_CliHDBC* hdbc, int32_t opId);
// The R-Commit in flight went with an R-BeginTransaction that the server
// refused: it is in flight no more (no request waits for its answer), and
// the call that waits for it fails. Its operation id; 0 when none was in
// flight.
int32_t RDA_cliTxnCommitMoot(RDA_CliHDBC* hdbc);
// The answer of the R-Commit in flight has come (`gidu`: its confirm, or
// error confirm): the transaction ended or goes on, and what went wrong is
// the waiting call's, else told to the next call. True when a wait for
// this answer alone may end.
bool RDA_cliTxnCommitAnswered(RDA_CliHDBC* hdbc, GIDU* gidu);
// The statement of the running call whose request's commit answer is
// awaited: while it waits, `on`.
void RDA_cliTxnAwaiting(RDA_CliHDBC* hdbc, bool on);
bool RDA_cliTxnAwaited(const RDA_CliHDBC* hdbc);

// ---------------------------------------------------------------------------
// The ODBC layer's side (autocommit where the driver commits)

// After an execution (not a driver command) that answered `result`: the
// transaction ends as autocommit asks. A failed statement is rolled back
// unless a cursor holds the transaction; one that succeeded is committed
// unless its execution ended its transaction itself, or a cursor holds the
// transaction (the cursor's end commits it). A statement whose transaction
// holds only reads has its commit's answer taken in later; any other
// commit is waited for, and its failure is the statement's, whose cursor
// it then closes (a failed execution leaves none). The result to answer.
int32_t rda_cliAutocommit(RDA_CliHSTMT* hstmt, int32_t result);
// The statement's cursor holds its connection's transaction: the cursor is
// still open at the server (a server at a non-zero level closes it itself
// once it has sent the end of its data), or, where a commit closes the
// connection's cursors (option 1001), open at all; and its transaction was
// not committed with its open.
bool rda_cliCursorHoldsTransaction(const RDA_CliHSTMT* hstmt);
// The statement's cursor is open at the server as above, whatever
// transaction it began in: its end ends a transaction its reads since
// began (those of a cursor committed with its open).
bool rda_cliCursorAtServer(const RDA_CliHSTMT* hstmt);
// A cursor of the connection holds its transaction.
bool rda_cliTransactionHeld(const RDA_CliHDBC* hdbc);
// After a call that may have ended a cursor open at the server (`held`: it
// was before the call, rda_cliCursorAtServer; `hstmt` NULL when the call
// freed it): the transaction is committed once no cursor holds it. 0, or -1 when the
// commit failed (its diagnostics on the statement, or on the connection
// for a statement freed).
int32_t rda_cliCursorEnded(RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, bool held);
// Before a disconnect: a transaction that holds a write that a cursor left
// open still holds is committed, its cursors closed first. 1, or 0 when
// that commit failed (its records on the connection).
int32_t rda_cliCommitBeforeDisconnect(RDA_CliHDBC* hdbc);
// Where the driver commits, the application's commit or rollback cannot
// end a transaction that a cursor holds (25000 on the connection). True
// when it may.
bool RDA_cliTxnMayEnd(RDA_CliHDBC* hdbc);

// Records of commits no call waited for that went wrong, of every
// connection, not yet told: the layer above asks for them
// (rda_cliTakeLateErrors) only while this is not 0.
extern std::atomic<uint32_t> gRdaCliLateErrors;
// The connection's such records, once: the number there is (0 when none),
// each handed to `put` and then dropped.
using RdaCliPutRecord = void (*)(void* arg, const RDA_CliError* record);
uint32_t rda_cliTakeLateErrors(RDA_CliHDBC* hdbc, RdaCliPutRecord put, void* arg);
// How many such records the connection has.
uint32_t rda_cliLateErrorCount(const RDA_CliHDBC* hdbc);
// Drops the connection's late records (the connection goes).
void RDA_cliTxnDropLate(RDA_CliHDBC* hdbc);
