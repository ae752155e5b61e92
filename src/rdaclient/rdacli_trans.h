// Transactions of the RDA client. A connection keeps one transaction open
// while its statements run: R-BeginTransaction goes before the first
// execute (it has no positive confirm, so it is sent without waiting), and
// the confirm handlers begin the next one right after every commit and
// rollback. R-Commit and R-Rollback are sent and waited for.
#pragma once

#include <atomic>
#include <cstdint>

struct RDA_CliHENV;
struct RDA_CliHDBC;
struct RDA_CliHSTMT;

// The process-wide counter of the transaction requests' operation ids:
// they run 65536 ... 2147483646 and then start again. Under
// hSerializeRdaCliMutex.
extern uint32_t gdwRDAOpID;
inline constexpr uint32_t kRdaCliFirstTransOpId = 65536;
inline constexpr uint32_t kRdaCliTransOpIdEnd = 2147483647;
// The next transaction operation id.
uint32_t RDAutil_generateOpID();

// Begins a transaction for the statement's connection: the transaction
// counts as open at once, and R-BeginTransaction is owed: it leaves with
// the connection's next request, in the same write (RDA_cliSendOwedBegin).
// 1.
int32_t RDA_cliBgnTrans(RDA_CliHSTMT* hstmt);
// The same for a connection (after a commit or rollback).
int32_t RDA_cliBgnTransOnConnection(RDA_CliHDBC* hdbc);
// Sends the owed R-BeginTransaction, if there is one, to leave with the
// request about to go; one that cannot be built leaves S1001 on the
// connection and no transaction open. Called by the event engine.
void RDA_cliSendOwedBegin(RDA_CliHDBC* hdbc);
// Commits the connection's transaction without waiting for the answer
// (the transaction of reads in autocommit mode, which holds no write). As
// after any commit the next transaction counts as begun at once: its
// R-BeginTransaction leaves with the next request, which waits for this
// commit's answer first (it is usually in by then). What went wrong with
// the commit waits in the connection's lateErrors for the next call
// (rda_cliTakeLateErrors). A transaction not begun at the server yet is
// left as it is; a commit still in flight makes this one wait for both
// answers. 1, or 0 with new diagnostics on the connection when it could
// not be sent.
int32_t RDA_cliCommitLater(RDA_CliHDBC* hdbc);
// Commits the connection's transaction and waits for the confirm (with
// option 1001 set the connection's open cursors are closed then): 1, or 0
// with diagnostics on the connection.
int32_t RDA_cliCommit(RDA_CliHDBC* hdbc);
// Rolls the connection's transaction back and waits for the confirm: 1, or
// 0 with diagnostics on the connection.
int32_t RDA_cliRollback(RDA_CliHDBC* hdbc);

// The statement's cursor keeps its connection's transaction from being
// committed in autocommit mode: the cursor is still open at the server (a
// server at a non-zero level closes it itself once it has sent the end of
// its data), or, where a commit closes the connection's cursors (option
// 1001), open at all. Its end ends the transaction.
bool rda_cliCursorHoldsTransaction(const RDA_CliHSTMT* hstmt);
// One of the connection's statements does.
bool rda_cliTransactionHeld(const RDA_CliHDBC* hdbc);
// A commit now would cut what a cursor of the connection holds: one holds
// the transaction whose own transaction was not committed with its open (a
// cursor that was reads on past that commit and every later one).
bool rda_cliCommitHeldBack(const RDA_CliHDBC* hdbc);

// Completion types of rda_cliTransact.
inline constexpr int16_t RDA_CLI_COMMIT = 0;
inline constexpr int16_t RDA_CLI_ROLLBACK = 1;

// How the layer above runs one connection's part of an environment's
// commit or rollback: where the connection's own calls run, under its lock
// and with its per-thread records (its stack instance) as the caller's. The
// step's result is returned. NULL (the default): the step runs on the
// caller's records.
using RdaCliConnStep = int32_t (*)(RDA_CliHDBC* hdbc, void* arg);
using RdaCliOnConnectionFn = int32_t (*)(RDA_CliHDBC* hdbc, RdaCliConnStep step, void* arg);
extern RdaCliOnConnectionFn gRdaCliOnConnection;

// Ends the transaction of the connection, or with no connection those of
// every connection of the environment (each through gRdaCliOnConnection;
// the first connection that fails has its diagnostics copied to the
// environment): 0, -1 with diagnostics, -2 for a bad handle.
int32_t rda_cliTransact(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, int16_t type);
// Commits the connection's transaction of reads without waiting for the
// answer (RDA_cliCommitLater); a transaction that holds a statement not
// known to be a read is committed with a wait instead. 0, -1 with
// diagnostics on the connection (the commit's failure, or its rollback's
// 40000), -2 for a bad handle.
int32_t rda_cliCommitLater(RDA_CliHDBC* hdbc);
// The statement's next executions end their transaction (autocommit). The
// open of a plain query sends R-Commit right after it, in the same write,
// where the server's commits leave cursors open; the answer is taken in as
// RDA_cliCommitLater's. A write that returns no rows (RdaSqlKind::Write)
// sends R-Commit right after it too, while no cursor holds the
// transaction, and its execution takes the answer in: a commit that went
// wrong fails the execution (rda_cliCommittedWithExecution).
void rda_cliCommitWithQuery(RDA_CliHSTMT* hstmt, int32_t on);
// 1 when the statement's last execution sent its transaction's R-Commit
// with it and took its answer in, else 0.
int32_t rda_cliCommittedWithExecution(const RDA_CliHSTMT* hstmt);
// Records of commits sent without a wait that went wrong, of every
// connection, not yet handed to a call: the layer above asks for them
// (rda_cliTakeLateErrors) only while this is not 0.
extern std::atomic<uint32_t> gRdaCliLateErrors;
// Moves the connection's records of such commits to the statement's list
// (or, without a statement, the connection's), after what is there: the
// call that took in the commit's answer reports them. The number moved.
uint32_t rda_cliTakeLateErrors(RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt);
// Counts an application's start of a transaction; nothing is sent (the
// client begins transactions itself). 0, or -2 for a bad handle.
int32_t rda_cliStartTransaction(RDA_CliHDBC* hdbc);
