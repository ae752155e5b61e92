// The client's transactions against rdapeer: what rda_cliTransact sends and
// answers on a connection and on the whole environment, and the commit the
// server turns into a rollback.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "src/rda/rda_idubuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_trans.h"
#include "support/cli_diag.h"
#include "support/client_env.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"

namespace {

using namespace std::chrono_literals;
using ClientTrans = ClientEnvTest;

bool inTransaction(const RDA_CliHDBC* c) { return (c->state & RDA_CLI_ST_TRANSACTION) != 0; }

TEST_F(ClientTrans, TransactEndsTheOpenTransactionAndTheConfirmBeginsTheNext) {
  PeerProcess peer(dir("peer"), {});
  ASSERT_GT(peer.port(), 0);
  start(peer.port());
  RDA_CliHDBC* c = conn();
  ASSERT_EQ(connect(c, "rdatest"), 0) << lastDiag(c->errors).message;

  // Nothing to end: nothing is sent.
  uint32_t op = gdwRDAOpID;
  EXPECT_EQ(rda_cliTransact(nullptr, c, RDA_CLI_COMMIT), 0);
  EXPECT_EQ(rda_cliTransact(nullptr, c, RDA_CLI_ROLLBACK), 0);
  EXPECT_EQ(gdwRDAOpID, op) << "no request";

  EXPECT_EQ(rda_cliStartTransaction(c), 0);
  EXPECT_EQ(c->transStarts, 1u);
  ASSERT_EQ(RDA_cliBgnTransOnConnection(c), 1);
  ASSERT_TRUE(inTransaction(c));
  EXPECT_EQ(gdwRDAOpID, op) << "the R-BeginTransaction goes with the next request";
  EXPECT_EQ(rda_cliTransact(nullptr, c, RDA_CLI_COMMIT), 0) << lastDiag(c->errors).message;
  EXPECT_TRUE(inTransaction(c)) << "the commit's confirm began the next";
  EXPECT_EQ(gdwRDAOpID, op + 2) << "R-BeginTransaction and R-Commit; the next one is owed";
  EXPECT_EQ(c->txn.beginOwed, 1u);
  EXPECT_EQ(c->transStarts, 0u);
  EXPECT_EQ(rda_cliTransact(nullptr, c, RDA_CLI_ROLLBACK), 0) << lastDiag(c->errors).message;
  EXPECT_TRUE(inTransaction(c));
  EXPECT_EQ(c->state & RDA_CLI_ST_ROLLED_BACK, 0u) << "the rollback's mark is read and cleared";
  EXPECT_EQ(c->errors.count, 0u);

  EXPECT_EQ(rda_cliTransact(nullptr, c, 5), -1);
  EXPECT_EQ(lastDiag(c->errors).state, "S1012");
  EXPECT_EQ(lastDiag(c->errors).message, "CLI error: Invalid transaction operation code - Invalid transaction option 5");
  EXPECT_EQ(rda_cliTransact(env_, nullptr, 7), -1);
  EXPECT_EQ(lastDiag(env_->errors).message, "CLI error: Invalid transaction operation code - Invalid Transaction option 7");

  // Handles of the wrong kind.
  EXPECT_EQ(rda_cliTransact(nullptr, reinterpret_cast<RDA_CliHDBC*>(env_), RDA_CLI_COMMIT), -2);
  EXPECT_EQ(rda_cliTransact(reinterpret_cast<RDA_CliHENV*>(c), nullptr, RDA_CLI_COMMIT), -2);
  EXPECT_EQ(rda_cliTransact(nullptr, nullptr, RDA_CLI_COMMIT), -2);
  EXPECT_EQ(rda_cliStartTransaction(reinterpret_cast<RDA_CliHDBC*>(env_)), -2);
}

TEST_F(ClientTrans, CommitTurnedIntoRollbackIsReportedOnTheConnectionAndTheEnvironment) {
  // Each association's first R-Commit is rolled back (answer code 7).
  PeerProcess peer(dir("peer"), {"--commit-rollback", "1"});
  ASSERT_GT(peer.port(), 0);
  start(peer.port());
  RDA_CliHDBC* a = conn();
  RDA_CliHDBC* b = conn();
  for (RDA_CliHDBC* c : {a, b}) {
    ASSERT_EQ(connect(c, "rdatest"), 0) << lastDiag(c->errors).message;
    ASSERT_EQ(RDA_cliBgnTransOnConnection(c), 1);
  }

  EXPECT_EQ(rda_cliTransact(nullptr, a, RDA_CLI_COMMIT), -1);
  ASSERT_EQ(a->errors.count, 1u);
  EXPECT_EQ(lastDiag(a->errors).state, "40000");
  EXPECT_EQ(lastDiag(a->errors).native, 7);
  EXPECT_TRUE(inTransaction(a)) << "the next transaction is begun all the same";
  EXPECT_EQ(a->state & RDA_CLI_ST_ROLLED_BACK, 0u);

  // Over the environment: a's second commit goes through, b's first is
  // rolled back.
  EXPECT_EQ(rda_cliTransact(env_, nullptr, RDA_CLI_COMMIT), -1);
  ASSERT_EQ(env_->errors.count, 1u);
  EXPECT_EQ(lastDiag(env_->errors).state, "25S03");
  EXPECT_EQ(lastDiag(b->errors).state, "40000");
  EXPECT_EQ(cliDiags(b->errors).front().native, 7) << "the server's code and text come first";
  EXPECT_EQ(b->state & RDA_CLI_ST_ROLLED_BACK, 0u);
  EXPECT_EQ(a->errors.count, 0u) << "the committed one starts its diagnostics afresh";
  // The transaction a's second commit's confirm began is open.
  EXPECT_TRUE(inTransaction(a));
  EXPECT_TRUE(inTransaction(b));

  // Now both commit.
  EXPECT_EQ(rda_cliTransact(env_, nullptr, RDA_CLI_COMMIT), 0);
  EXPECT_EQ(env_->errors.count, 0u);
}

// A rollback the server refuses (an invalid-sequence error) fails with the
// server's record on the connection, and after it one under the same
// state that says what the refusal leaves; the transaction goes on, and
// the next rollback ends it. The environment's rollback reports the same
// two records.
TEST_F(ClientTrans, ARefusedRollbackFailsWithTheServersRecordAndTheTransactionGoesOn) {
  PeerProcess peer(dir("peer"), {"--fail-rollback", "1"});
  ASSERT_GT(peer.port(), 0);
  start(peer.port());
  RDA_CliHDBC* c = conn();
  ASSERT_EQ(connect(c, "rdatest"), 0) << lastDiag(c->errors).message;
  ASSERT_EQ(RDA_cliBgnTransOnConnection(c), 1);
  EXPECT_EQ(rda_cliTransact(nullptr, c, RDA_CLI_ROLLBACK), -1);
  const auto shown = [](const RDA_CliErrorList& list) {
    std::vector<std::string> v;
    for (const CliDiag& d : cliDiags(list)) v.push_back(d.state + " " + d.message);
    return v;
  };
  const std::vector<std::string> refused = {
      "HZ160 RDA error: Invalid sequence - RDA transaction terminating",
      "HZ160 RDA error: Invalid sequence - the server refused the rollback: nothing was rolled back, and the "
      "transaction goes on with what it held (its cursors stay open) until the next commit or rollback"};
  EXPECT_EQ(shown(c->errors), refused);
  EXPECT_TRUE(inTransaction(c));
  EXPECT_EQ(c->txn.beginOwed, 0u) << "the transaction goes on at the server";
  EXPECT_NE(c->state & RDA_CLI_ST_ASSOCIATED, 0u);
  EXPECT_EQ(rda_cliTransact(nullptr, c, RDA_CLI_ROLLBACK), 0) << lastDiag(c->errors).message;
  EXPECT_EQ(c->errors.count, 0u);
  EXPECT_TRUE(inTransaction(c)) << "the rollback's confirm began the next";
  EXPECT_EQ(c->txn.beginOwed, 1u);
  // The environment's rollback, the first of a second connection's
  // association, refused: the same two records.
  RDA_CliHDBC* d = conn();
  ASSERT_EQ(connect(d, "rdatest"), 0) << lastDiag(d->errors).message;
  ASSERT_EQ(RDA_cliBgnTransOnConnection(d), 1);
  EXPECT_EQ(rda_cliTransact(env_, nullptr, RDA_CLI_ROLLBACK), -1);
  EXPECT_EQ(shown(env_->errors), refused);
  EXPECT_TRUE(inTransaction(d));
  EXPECT_EQ(d->txn.beginOwed, 0u) << "the transaction goes on at the server";
}

// A connection whose commit fails fails the environment's commit, with its
// diagnostics; the others are committed all the same.
TEST_F(ClientTrans, EnvironmentCommitReportsTheFirstConnectionThatFails) {
  PeerProcess good(dir("good"), {});
  // R-Initialize, R-Open and R-BeginTransaction are taken; the R-Commit
  // ends the association.
  PeerProcess failing(dir("failing"), {"--abort-after", "3"});
  ASSERT_GT(good.port(), 0);
  ASSERT_GT(failing.port(), 0);
  start(good.port());
  RDA_CliHDBC* a = conn();
  RDA_CliHDBC* b = conn();
  RDA_CliHDBC* c = conn();
  const std::string there = "ADDRESS=127.0.0.1;PORT=" + std::to_string(failing.port());
  ASSERT_EQ(connect(a, "rdatest"), 0) << lastDiag(a->errors).message;
  ASSERT_EQ(connect(b, "elsewhere", there.c_str()), 0) << lastDiag(b->errors).message;
  ASSERT_EQ(connect(c, "rdatest"), 0) << lastDiag(c->errors).message;
  for (RDA_CliHDBC* x : {a, b, c}) ASSERT_EQ(RDA_cliBgnTransOnConnection(x), 1);

  EXPECT_EQ(rda_cliTransact(env_, nullptr, RDA_CLI_COMMIT), -1);
  ASSERT_GT(b->errors.count, 0u);
  ASSERT_EQ(env_->errors.count, b->errors.count) << "the failing connection's diagnostics";
  EXPECT_EQ(lastDiag(env_->errors).state, lastDiag(b->errors).state);
  EXPECT_EQ(lastDiag(env_->errors).message, lastDiag(b->errors).message);
  for (RDA_CliHDBC* x : {a, c}) {
    EXPECT_EQ(x->errors.count, 0u) << lastDiag(x->errors).message;
    EXPECT_TRUE(inTransaction(x)) << "committed, and the next transaction begun";
  }
}

TEST_F(ClientTrans, EnvironmentRollbackGoesToEveryAssociatedConnection) {
  PeerProcess peer(dir("peer"), {});
  ASSERT_GT(peer.port(), 0);
  start(peer.port(), 30);
  RDA_CliHDBC* open = conn();
  RDA_CliHDBC* idle = conn();
  RDA_CliHDBC* never = conn();
  ASSERT_EQ(connect(open, "rdatest"), 0);
  ASSERT_EQ(connect(idle, "rdatest"), 0);
  ASSERT_EQ(RDA_cliBgnTransOnConnection(open), 1);
  ASSERT_FALSE(inTransaction(idle));

  const uint32_t op = gdwRDAOpID;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(rda_cliTransact(env_, nullptr, RDA_CLI_ROLLBACK), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "no wait on the connection without association";
  // R-Rollback and the next R-BeginTransaction on the one with an open
  // transaction; nothing on the associated one without (the protocol
  // allows no R-Rollback there).
  EXPECT_EQ(gdwRDAOpID, op + 2);
  EXPECT_TRUE(inTransaction(open));
  EXPECT_EQ(open->errors.count, 0u) << lastDiag(open->errors).message;
  EXPECT_FALSE(inTransaction(idle));
  EXPECT_EQ(idle->errors.count, 0u) << lastDiag(idle->errors).message;
  EXPECT_EQ(never->errors.count, 0u);
  EXPECT_EQ(never->state, 0u);
  for (RDA_CliHDBC* c : {open, idle, never}) EXPECT_EQ(c->state & RDA_CLI_ST_ROLLED_BACK, 0u);
}

// Where the driver commits (rdapeer with --info 8196=3), a statement runs
// in the transaction the client began. When the server refuses that
// R-BeginTransaction, the R-ExecuteDBL that came with it arrives with no
// transaction begun: rdapeer refuses it as it refuses the commit of no
// transaction (HZ160, the transaction not open), and stores nothing. Run
// in SQLite's own autocommit it was stored, while the call failed.
TEST_F(ClientTrans, AStatementWithNoTransactionBegunIsRefusedWhereTheDriverCommits) {
  const std::filesystem::path db = dir("t.sqlite");
  // The second R-BeginTransaction (the INSERT's) is refused.
  PeerProcess peer(dir("peer"), joined(kPeerDriverCommits, {"--db", db.string(), "--fail-begin", "2"}));
  ASSERT_GT(peer.port(), 0);
  start(peer.port(), 3);
  RDA_CliHDBC* c = conn();
  ASSERT_EQ(connect(c, "rdatest"), 0) << lastDiag(c->errors).message;
  rda_cliSetConnectOption(c, RDA_CLI_CONN_OPT_AUTOCOMMIT, 1);
  RDA_CliHSTMT* s = nullptr;
  ASSERT_EQ(rda_cliAllocStmt(c, &s), 0);
  ASSERT_EQ(rda_cliExecDirectNew(s, L"CREATE TABLE t (a INTEGER)", RDA_CLI_NTS), 0) << lastDiag(s->errors).message;
  EXPECT_EQ(rda_cliExecDirectNew(s, L"INSERT INTO t VALUES (1)", RDA_CLI_NTS), RDA_CLI_ERROR);
  EXPECT_EQ(lastDiag(c->errors).message, "RDA error: Operation aborted - transaction refused");
  EXPECT_EQ(sqliteRows(db, "SELECT count(*) FROM t"), std::vector<std::string>{"0"}) << "nothing stored";
}

}  // namespace
