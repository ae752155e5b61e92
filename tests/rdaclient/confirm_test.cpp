// The confirm handlers: what R-Initialize's answer negotiates, what the
// transaction confirms leave, and how the exception part of an R-ExecuteDBL
// result becomes the statement's diagnostics and row count.
#include "src/rdaclient/rdacli_confirm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/acse/gidu_queue.h"
#include "src/asn1/rda_idu.h"
#include "src/rda/rda_event.h"
#include "src/rda/rda_gidu.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_trans.h"
#include "support/cli_blocks.h"
#include "support/cli_diag.h"
#include "support/trace_capture.h"

namespace {

// The blocks made by hand, with the client's optimisation level put back
// after each test.
class ClientConfirms : public CliBlocksTest {
 protected:
  // The optimisation level is a global that the initialize-answer test overwrites for each case.
  void SetUp() override {
    CliBlocksTest::SetUp();
    savedLevel_ = giRdaStmtOptimizeLevel;
  }
  void TearDown() override {
    giRdaStmtOptimizeLevel = savedLevel_;
    CliBlocksTest::TearDown();
  }
  // A confirm of `event` for the connection, whose request is outstanding;
  // `body` its result record.
  GIDU* confirm(uint32_t event, int32_t opId, void** body) {
    // Every confirm except the begin-transaction error counts as an answer to an outstanding
    // request, so the handler finds one waiting.
    if (event != RDA_BGNTRANS_ECNF) ++conn.unanswered;
    GIDU* g = rda_createGiduWithRdaIdu(conn.tmpl, event, opId, body);
    EXPECT_NE(g, nullptr);
    return g;
  }

  int32_t savedLevel_ = 73;
};

TEST_F(ClientConfirms, InitializeAnswerNegotiatesTheLevelAndTheNumericFormat) {
  struct Case {
    int32_t clientLevel;
    const char* answer;  // NULL: no user data
    uint32_t level;
    uint32_t format;
  };
  const Case cases[] = {
      {1, "KVO_RDA_SERVER,65,0,0,V1", 1, 1}, {1, "KVO_RDA_SERVER,1,0,0,V1", 1, 0},
      {1, "KVO_RDA_SERVER,3,0,0,V1", 0, 0},  {1, "KVO_RDA_SERVER,64,0,0,V1", 0, 1},
      {1, nullptr, 0, 1},                    {1, "KVO_RDA_SERVER", 0, 1},
      {1, "KVO_RDA_SERVER,", 0, 1},          {1, "KVO_RDA_SERVE,65,0,0,V1", 0, 1},
      {73, "KVO_RDA_SERVER,65", 1, 1},       {72, "KVO_RDA_SERVER,1,0,0,V1", 0, 1},
      {3, "KVO_RDA_SERVER,2,0,0,V1", 2, 0},
  };
  for (const Case& c : cases) {
    giRdaStmtOptimizeLevel = c.clientLevel;
    // State, level and format are reset for each case, and the level and format are set to 9, so
    // every expected value must have been written by the handler.
    conn.state = RDA_CLI_ST_ASSOCIATED;
    conn.optLevel = 9;
    conn.numericFormat = 9;
    void* body = nullptr;
    GIDU* g = confirm(RDA_INIT_CNF, 1, &body);
    auto* r = static_cast<RDAInit_Result*>(body);
    if (c.answer != nullptr) {
      // Setting mask bit 2 together with sql.mask marks the user data as present. The bytes point
      // into the string literal without being copied.
      r->mask |= 1u << 2;
      r->sql.mask = 1;
      r->sql.userData = OctStgV{static_cast<uint32_t>(std::strlen(c.answer)),
                                reinterpret_cast<uint8_t*>(const_cast<char*>(c.answer))};
    }
    cliRcv(g);
    const std::string what = c.answer != nullptr ? c.answer : "none";
    // Every case, even one with a misspelled, truncated or missing answer, opens the dialogue.
    // Those three kinds of case all give level 0 and format 1.
    EXPECT_EQ(conn.state, RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_DIALOGUE) << what;
    EXPECT_EQ(conn.optLevel, c.level) << what;
    EXPECT_EQ(conn.numericFormat, c.format) << what;
  }
}

TEST_F(ClientConfirms, TransactionConfirmsCloseTheTransactionAndBeginTheNext) {
  // A commit the server turned into a rollback.
  conn.state = RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_DIALOGUE | RDA_CLI_ST_TRANSACTION;
  // The operation id is captured so the test can show that the handler sent nothing.
  const uint32_t op = gdwRDAOpID;
  void* body = nullptr;
  GIDU* g = confirm(RDA_COMMIT_CNF, 1, &body);
  auto* r = static_cast<RDAXOPENCommit_Result*>(body);
  // The value and the text (mask 1) become one diagnostic in state 40000 with native code 7, and
  // the text is prefixed "Transaction rollback - ".
  r->value = 7;
  r->mask = 1;
  r->text = const_cast<char*>("deadlock, rolled back");
  cliRcv(g);
  ASSERT_EQ(conn.errors.count, 1u);
  EXPECT_EQ(lastDiag(conn.errors).state, "40000");
  EXPECT_EQ(lastDiag(conn.errors).native, 7);
  EXPECT_EQ(lastDiag(conn.errors).message, "Transaction rollback - deadlock, rolled back");
  EXPECT_EQ(conn.txn.beginOwed, 1u) << "the next R-BeginTransaction is owed, to go with the next request";
  EXPECT_EQ(gdwRDAOpID, op) << "nothing is sent from the handler";
  EXPECT_EQ(conn.state & RDA_CLI_ST_TRANSACTION, RDA_CLI_ST_TRANSACTION) << "and is the open transaction";
  EXPECT_EQ(conn.state & RDA_CLI_ST_ROLLED_BACK, RDA_CLI_ST_ROLLED_BACK) << "marked as rolled back";

  // A plain commit: no diagnostic.
  RDA_cliClearErrorList(&conn.errors);
  // beginOwed is cleared so that the next check proves this commit set it again.
  conn.txn.beginOwed = 0;
  g = confirm(RDA_COMMIT_CNF, 1, &body);
  cliRcv(g);
  EXPECT_EQ(conn.errors.count, 0u);
  EXPECT_EQ(conn.txn.beginOwed, 1u);

  // A rollback outside a disconnect begins the next transaction, one during
  // a disconnect does not.
  conn.state &= ~RDA_CLI_ST_ROLLED_BACK;
  conn.txn.beginOwed = 0;
  cliRcv(confirm(RDA_ROLLBACK_CNF, 1, nullptr));
  EXPECT_EQ(conn.state & RDA_CLI_ST_ROLLED_BACK, RDA_CLI_ST_ROLLED_BACK);
  EXPECT_EQ(conn.txn.beginOwed, 1u);
  conn.txn.beginOwed = 0;
  // During a disconnect, a rollback closes the transaction and leaves nothing owed.
  conn.state |= RDA_CLI_ST_DISCONNECTING;
  cliRcv(confirm(RDA_ROLLBACK_CNF, 1, nullptr));
  EXPECT_EQ(conn.txn.beginOwed, 0u) << "nothing begun";
  EXPECT_EQ(conn.state & RDA_CLI_ST_TRANSACTION, 0u);

  // The error of R-BeginTransaction closes the transaction it tried, and
  // the next request begins another, whatever it is (a prepare or a
  // release as well as an execution); one owed already (the commit that
  // went with the refused begin made it owed) stands; during a disconnect
  // nothing is begun.
  for (const uint32_t owed : {0u, 1u}) {
    conn.state = RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_TRANSACTION;
    conn.txn.beginOwed = owed;
    RDA_cliClearErrorList(&conn.errors);
    g = confirm(RDA_BGNTRANS_ECNF, 1, &body);
    // Any RDA error code serves here; the test only checks that one diagnostic is recorded.
    static_cast<RDAErr*>(body)->code = RDA_ERR_BASE + 15;
    cliRcv(g);
    EXPECT_EQ(conn.state & RDA_CLI_ST_TRANSACTION, RDA_CLI_ST_TRANSACTION) << owed;
    EXPECT_EQ(conn.txn.beginOwed, 1u) << owed;
    EXPECT_EQ(conn.errors.count, 1u) << owed;
  }
  conn.state = RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_TRANSACTION | RDA_CLI_ST_DISCONNECTING;
  conn.txn.beginOwed = 0;
  g = confirm(RDA_BGNTRANS_ECNF, 1, &body);
  static_cast<RDAErr*>(body)->code = RDA_ERR_BASE + 15;
  cliRcv(g);
  EXPECT_EQ(conn.state & RDA_CLI_ST_TRANSACTION, 0u);
  EXPECT_EQ(conn.txn.beginOwed, 0u);

  // Open, close and terminate move their bits.
  conn.state = RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_DIALOGUE;
  // The open and close confirms toggle only RESOURCE_OPEN, and terminate drops everything but
  // ASSOCIATED.
  cliRcv(confirm(RDA_OPEN_CNF, 1, nullptr));
  EXPECT_EQ(conn.state & RDA_CLI_ST_RESOURCE_OPEN, RDA_CLI_ST_RESOURCE_OPEN);
  cliRcv(confirm(RDA_CLOSE_CNF, 1, nullptr));
  EXPECT_EQ(conn.state & RDA_CLI_ST_RESOURCE_OPEN, 0u);
  cliRcv(confirm(RDA_TERM_CNF, 1, nullptr));
  EXPECT_EQ(conn.state, RDA_CLI_ST_ASSOCIATED);
}

// The exception part of one result element, built by hand.
struct Exceptions {
  RDAXOPENSQLDBLExcp main{};
  std::vector<RDAExcpNode> nodes;
  RDAXOPENResultVals row{};

  Exceptions(const char* state, const std::vector<std::pair<const char*, const char*>>& more, int32_t count = -1)
      : nodes(more.size()) {
    if (state != nullptr) {
      main.mask = 1;
      main.sqlState = const_cast<char*>(state);
    }
    UL_Ring& list = main.diag.exceptions;
    // The ring starts empty, with its sentinel pointing at itself. Each node is then linked in
    // before the sentinel, which keeps the order of `more`.
    list.links.next = list.links.prev = &list.links;
    for (size_t i = 0; i < more.size(); ++i) {
      RDAXOPENExcpInfo& x = nodes[i].info;
      x.returnedSQLState = const_cast<char*>(more[i].first);
      // Mask bit 3 on an entry marks its message text as present. An entry without text makes the
      // handler fill in the state's standard text.
      if (more[i].second != nullptr) {
        x.mask |= 1u << 3;
        x.messageText = const_cast<char*>(more[i].second);
      }
      nodes[i].links.next = &list.links;
      nodes[i].links.prev = list.links.prev;
      list.links.prev->next = &nodes[i].links;
      list.links.prev = &nodes[i].links;
      ++list.count;
    }
    // Mask bit 8 marks the diagnostics part as present. diag.mask bit 1 marks the row count inside
    // that part.
    if (!more.empty() || count >= 0) main.mask |= 8;
    if (count >= 0) {
      main.diag.mask |= 1;
      main.diag.number = count;
    }
    row.exception = &main;
  }
};

TEST_F(ClientConfirms, ExceptionsBecomeTheStatementsDiagnosticsAndRowCount) {
  Exceptions none(nullptr, {});
  // With no exception part present, the result counts as one row.
  EXPECT_EQ(copyDBLExcp(&none.row, &stmt), 1);
  EXPECT_EQ(stmt.resultKind, RDA_CLI_RESULT_ROWCOUNT);
  EXPECT_EQ(stmt.rowCount, 1u);
  EXPECT_EQ(stmt.errors.count, 0u);

  Exceptions counted("00000", {{"00000", nullptr}}, 42);
  EXPECT_EQ(copyDBLExcp(&counted.row, &stmt), 1);
  EXPECT_EQ(stmt.rowCount, 42u);
  // The state 00000 is not recorded as a diagnostic, while the count (42) becomes the statement's
  // row count.
  EXPECT_EQ(stmt.errors.count, 0u) << "00000 is no diagnostic";

  Exceptions failed("23000", {{"44000", "with check option VIOLATION"}, {"01004", "cut"}, {"22001", nullptr}});
  failed.main.mask |= 2 | 4;
  failed.main.code = 19;
  failed.main.errText = const_cast<char*>("UNIQUE constraint failed");
  stmt.rowCount = 0;
  EXPECT_EQ(copyDBLExcp(&failed.row, &stmt), 1);
  const std::vector<CliDiag> d = cliDiags(stmt.errors);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].state, "23000");
  EXPECT_EQ(d[0].native, 19);
  EXPECT_EQ(d[0].message, "UNIQUE constraint failed");
  // A returned state of 44000 is recorded as 42000 with a fixed message about client and server
  // compatibility.
  EXPECT_EQ(d[1].state, "42000");
  EXPECT_EQ(d[1].message, "Syntax error or access violation. Client is not compatible with Server");
  EXPECT_EQ(d[2].state, "01004");
  EXPECT_EQ(d[2].message, "cut");
  EXPECT_EQ(d[3].state, "22001");
  EXPECT_EQ(d[3].message, "Data exception - String data, right truncation") << "the state's text, given none";
  // rowCount was zeroed before the call, and it stays 0 because the main state reports a failure.
  EXPECT_EQ(stmt.rowCount, 0u) << "a failed statement counts no row";

  RDA_cliClearErrorList(&stmt.errors);
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 8}});
  Exceptions malformed(nullptr, {{"01004", "first"}, {"4400", "short"}, {"01004", "never read"}});
  // A state that is not five characters long stops the walk and returns 0. The diagnostics keep
  // the earlier entry plus one with native code RDA_CLI_ERR_BAD_SQLSTATE, and the third entry is
  // never read.
  EXPECT_EQ(copyDBLExcp(&malformed.row, &stmt), 0);
  const std::vector<CliDiag> m = cliDiags(stmt.errors);
  ASSERT_EQ(m.size(), 2u) << "the walk stops at the bad one";
  EXPECT_EQ(m[1].native, RDA_CLI_ERR_BAD_SQLSTATE);
  EXPECT_TRUE(trace.contains("*** copyDBLExcp: length of returnedSQLState is not 5"));
}

TEST_F(ClientConfirms, ExecuteResultReachesItsStatementOnly) {
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 8}});
  Exceptions e("00000", {{"01000", "warned"}}, 3);
  RDAXOPENResultNode node{};
  // The node's row is a copy whose exception pointer still refers to e.main, so e must outlive the
  // call to cliRcv.
  node.row = e.row;
  void* body = nullptr;
  // Operation id 6 matches no outstanding request, so the confirm is only traced and the statement
  // stays untouched.
  GIDU* g = confirm(RDA_EXECDBL_CNF, 6, &body);
  cliRcv(g);
  EXPECT_TRUE(trace.contains("*** procExecDBLCnf: there is no outstanding request for the R-ExecuteDBL confirm"));
  EXPECT_EQ(stmt.state, 0u);

  g = confirm(RDA_EXECDBL_CNF, 5, &body);
  auto* r = static_cast<RDAExecDBL_Result*>(body);
  // Mask 2 marks the rows list as present. The list is made a one-node ring by hand, with a count
  // of 1.
  r->mask = 2;
  r->rows.links.next = r->rows.links.prev = &node.links;
  node.links.next = node.links.prev = &r->rows.links;
  r->rows.count = 1;
  cliRcv(g);
  EXPECT_EQ(stmt.state & RDA_CLI_STMT_CONFIRMED, RDA_CLI_STMT_CONFIRMED);
  // The row count of 3 and the 01000 warning both come from e's exception part, copied onto the
  // statement whose request has id 5.
  EXPECT_EQ(stmt.rowCount, 3u);
  EXPECT_EQ(lastDiag(stmt.errors).state, "01000");
}

}  // namespace
