// Transactions of the RDA client: the operation ids of transaction
// requests, R-Commit and R-Rollback sent and waited for, and the
// application's end of a transaction on a connection or over the
// environment. When a transaction begins and when autocommit ends it is
// for the transaction's owner to say (rdacli_txn.h).
#pragma once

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
// Statements' operation ids (and so the numbers of their names, stmt_id_N
// and SQLCURN) stay below those: 1 ... 65535 (rdacli_handles.cpp).
inline constexpr uint32_t kRdaCliLastStmtOpId = kRdaCliFirstTransOpId - 1;
// The next transaction operation id.
uint32_t RDAutil_generateOpID();

// Commits the connection's transaction and waits for the confirm (with
// option 1001 set the connection's open cursors are closed then): 1, or 0
// with diagnostics on the connection (what the request added to them: a
// record an earlier call left is no failure of this one). A commit the
// server turned into a rollback leaves the cursors as a rollback does.
int32_t RDA_cliCommit(RDA_CliHDBC* hdbc);
// Rolls the connection's transaction back and waits for the confirm: 1, or
// 0 with diagnostics on the connection, as the commit. Where the server's
// rollbacks close its cursors the connection's are closed then; a rollback
// the server refused leaves the transaction as it was.
int32_t RDA_cliRollback(RDA_CliHDBC* hdbc);

// Completion types of rda_cliTransact.
inline constexpr int16_t RDA_CLI_COMMIT = 0;
inline constexpr int16_t RDA_CLI_ROLLBACK = 1;

// How the layer above runs one connection's part of an environment's
// commit or rollback: where the connection's own calls run, under its lock
// and with its per-thread records (its stack instance) as the caller's. The
// step's result is returned. NULL (the default): the step runs on the
// caller's records. `scope` is what the caller of rda_cliTransactScoped
// gave: the layer above passes over the connections it does not reach.
using RdaCliConnStep = int32_t (*)(RDA_CliHDBC* hdbc, void* arg);
using RdaCliOnConnectionFn = int32_t (*)(RDA_CliHDBC* hdbc, RdaCliConnStep step, void* arg, const void* scope);
extern RdaCliOnConnectionFn gRdaCliOnConnection;

// Ends the transaction of the connection, or with no connection those of
// every connection of the environment (each through gRdaCliOnConnection;
// the first connection that fails has its diagnostics copied to the
// environment): 0, -1 with diagnostics, -2 for a bad handle. Where the
// driver commits in autocommit mode, a transaction that a cursor holds is
// not ended (25000, rdacli_txn.h). An end the server made answers success
// whatever follows it: 1 with an HZ180 record when the next transaction's
// R-BeginTransaction, sent by this call (with the closing of the cursors
// the end closes), was refused; 1 with one too when the begin that went
// with the end of a transaction that held nothing was refused.
int32_t rda_cliTransact(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, int16_t type);
// The same, `scope` handed to gRdaCliOnConnection with each connection.
int32_t rda_cliTransactScoped(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, int16_t type, const void* scope);
// Counts an application's start of a transaction; nothing is sent (the
// client begins transactions itself). 0, or -2 for a bad handle.
int32_t rda_cliStartTransaction(RDA_CliHDBC* hdbc);
// R-BeginTransactions the server refused on the connection: a caller
// compares the counts before and after a request to tell a request refused
// with the begin that went with it (HZ180, nothing of it carried out). 0
// for a bad handle.
uint32_t rda_cliBeginsRefused(const RDA_CliHDBC* hdbc);
// A commit of the application's on the connection met the loss of its
// association before the commit's answer came (so whether the transaction
// was stored is unknown), since the connect; false for a bad handle.
bool rda_cliCommitOutcomeUnknown(const RDA_CliHDBC* hdbc);
