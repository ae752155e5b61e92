// Statements of the driver against rdapeer, through the exports: execution
// and the autocommit commit, driver commands, parameters bound to the
// client, data at execution, freeing, and the local refusals. Each test's
// driver runs in a child process with a start-up of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/odbc/lmoparam.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/session/tp0tcp.h"
#include "stmt_fixture.h"
#include "support/tpkt_capture.h"

namespace {

std::vector<std::string> texts(const std::vector<PeerRecordLine>& lines) {
  std::vector<std::string> out;
  for (const PeerRecordLine& l : lines) out.push_back(l.field("text").value_or(""));
  return out;
}

TEST_F(Statements, AutocommitCommitsAStatementWithoutResultAtOnce) {
  // The peer leaves autocommit to the driver and turns its tenth commit
  // into a rollback: the connect's own reads are committed too, so it
  // lands on one of the INSERTs below.
  start(joined(kPeerDriverCommits, {"--commit-rollback", "10"}));
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER, b VARCHAR(20))"), SQL_SUCCESS);
    int failures = 0;
    for (int i = 1; i <= 10; ++i) {
      EXPECT_EQ(s.exec("_qv_set_info SQL_AUTOCOMMIT '1'"), SQL_SUCCESS) << "a driver command: no commit";
      const std::string a = std::to_string(i);
      SQLHSTMT stmt = s.newStatement();
      const SQLRETURN rc = SQLExecDirect(stmt, sqlText("INSERT INTO t VALUES (" + a + ", 'x')"), SQL_NTS);
      if (rc == SQL_ERROR) {
        // The commit the server rolled back fails the statement, whose
        // diagnostics it becomes; nothing of it stays on the connection.
        ++failures;
        const Diag d = nextError(nullptr, nullptr, stmt);
        EXPECT_EQ(d.rc, SQL_SUCCESS);
        EXPECT_EQ(d.state, L"40000") << narrowText(d.message);
        EXPECT_EQ(nextError(nullptr, s.dbc, nullptr).rc, SQL_NO_DATA) << "the connection keeps nothing of it";
        EXPECT_TRUE(query("SELECT a FROM t WHERE a = " + a).empty());
      } else {
        // Committed before SQLExecDirect returns.
        EXPECT_EQ(rc, SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
        EXPECT_EQ(query("SELECT a FROM t WHERE a = " + a), std::vector<std::string>{a});
      }
      EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    }
    EXPECT_EQ(failures, 1);
  });
  const std::vector<std::string> sent = texts(executes());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "EXECUTE IMMEDIATE :H"), sent.end())
      << "the lower-case command went as a driver command";
}

// A procedure call in autocommit mode on a server whose commit closes the
// connection's cursors: its result set is read whole at its execution and
// its transaction committed, and the commit leaves its rows to the
// application (they are the driver's); SQLMoreResults passes the last
// result, and the next read sees what another connection wrote.
TEST_F(Statements, AutocommitReadOfACallEndsWithItsLastResult) {
  start(joined(kPeerDriverCommits, {"--info", "23=1"}));
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE x(i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO rdapeer_procedures VALUES ('p', 'RESULT', 1, 'SELECT count(*) FROM x')"),
              SQL_SUCCESS);
    SQLHDBC writer = nullptr;
    ASSERT_EQ(SQLAllocConnect(s.env, &writer), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(writer, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS),
              SQL_SUCCESS);
    SQLHSTMT call = s.newStatement();
    SQLHSTMT count = s.newStatement();
    SQLHSTMT insert = nullptr;
    ASSERT_EQ(SQLAllocStmt(writer, &insert), SQL_SUCCESS);
    SQLINTEGER n = -1;
    const auto counted = [&](SQLHSTMT stmt, const char* text) {
      n = -1;
      EXPECT_EQ(SQLExecDirect(stmt, sqlText(text), SQL_NTS), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
      EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
      return n;
    };
    EXPECT_EQ(counted(call, "CALL p()"), 0);
    EXPECT_EQ(SQLExecDirect(insert, sqlText("INSERT INTO x VALUES (1)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLMoreResults(call), SQL_NO_DATA) << allErrors(nullptr, nullptr, call);
    EXPECT_EQ(counted(count, "SELECT count(*) FROM x"), 1);
    EXPECT_EQ(SQLFreeStmt(count, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(call, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(insert, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(writer), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(writer), SQL_SUCCESS);
  });
}

// The calling process's writes and reads of data on its transport
// connections, for the life of the object.
struct WireWatch {
  static std::vector<std::string>& writes() {
    static std::vector<std::string> w;
    return w;
  }
  static int& reads() {
    static int r = 0;
    return r;
  }
  WireWatch() {
    saved_ = gTp0Sys;
    writes().clear();
    reads() = 0;
    gTp0Sys.sendmsg = [](int fd, const msghdr* m, int flags) {
      std::string o;
      for (size_t i = 0; i < m->msg_iovlen; ++i)
        o.append(static_cast<const char*>(m->msg_iov[i].iov_base), m->msg_iov[i].iov_len);
      const ssize_t n = ::sendmsg(fd, m, flags);
      if (n > 0) writes().push_back(o.substr(0, static_cast<size_t>(n)));
      return n;
    };
    gTp0Sys.recv = [](int fd, void* b, size_t n, int flags) {
      const ssize_t r = ::recv(fd, b, n, flags);
      if (r > 0) ++reads();
      return r;
    };
  }
  ~WireWatch() { gTp0Sys = saved_; }
  Tp0Sys saved_;
};

// RDA APDU tags: R-BeginTransaction-RI [5], R-Commit-RI [7],
// R-ExecuteDBL-RI [19], constructed.
constexpr int kBeginTag = 0xA5;
constexpr int kCommitTag = 0xA7;
constexpr int kExecTag = 0xB3;

// A query by key as applications make it (execute, fetch, read, close),
// on a server that applies autocommit, then on one of the same kind that
// leaves it to the driver (what the driver knew of the first must not
// hold for the second):
// in autocommit mode its transaction ends with it, and the whole exchange
// is one write and one read: on a server that leaves autocommit to the
// driver the write holds R-BeginTransaction, the R-ExecuteDBL and R-Commit,
// the read both answers; on one that applies it, the R-ExecuteDBL alone.
// With autocommit off, one write of the R-ExecuteDBL alone. The next query
// sees another connection's insert either way.
TEST_F(Statements, AnAutocommitQueryIsOneWriteAndOneRead) {
  for (const bool driverCommits : {false, true}) {
    start(driverCommits ? kPeerDriverCommits : std::vector<std::string>{});
    inChild([&] {
      Session s;
      ASSERT_EQ(s.exec("DROP TABLE IF EXISTS k"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("CREATE TABLE k(id INTEGER PRIMARY KEY, v VARCHAR(10))"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("INSERT INTO k VALUES (1, 'one')"), SQL_SUCCESS);
      SQLHSTMT q = s.newStatement();
      auto byKey = [&](int id) {
        char v[16] = "";
        SQLLEN ind = 0;
        const std::string text = "SELECT v FROM k WHERE id = " + std::to_string(id);
        EXPECT_EQ(SQLExecDirect(q, sqlText(text), SQL_NTS), SQL_SUCCESS) << allErrors(nullptr, nullptr, q);
        const SQLRETURN f = SQLFetch(q);
        if (f == SQL_SUCCESS) {
          EXPECT_EQ(SQLGetData(q, 1, SQL_C_CHAR, v, sizeof v, &ind), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeStmt(q, SQL_CLOSE), SQL_SUCCESS);
        return f == SQL_SUCCESS ? std::string(v) : std::string("none");
      };
      for (const bool autocommit : {true, false}) {
        ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                  SQL_SUCCESS);
        EXPECT_EQ(byKey(1), "one");
        const WireWatch watch;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(byKey(1), "one") << autocommit;
        const std::vector<int> expected = autocommit && driverCommits
                                              ? std::vector<int>{kBeginTag, kExecTag, kCommitTag}
                                              : std::vector<int>{kExecTag};
        ASSERT_EQ(WireWatch::writes().size(), 5u) << autocommit << driverCommits;
        for (const std::string& w : WireWatch::writes())
          EXPECT_EQ(rdaApduTags(w), expected) << autocommit << driverCommits;
        EXPECT_EQ(WireWatch::reads(), 5) << autocommit << driverCommits;
      }
      ASSERT_EQ(SQLTransact(nullptr, s.dbc, SQL_COMMIT), SQL_SUCCESS);
      ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
      EXPECT_EQ(byKey(2), "none");
      {
        Session other;
        ASSERT_EQ(other.exec("INSERT INTO k VALUES (2, 'two')"), SQL_SUCCESS);
      }
      EXPECT_EQ(byKey(2), "two") << "the last query's transaction ended with it";
      EXPECT_EQ(SQLFreeStmt(q, SQL_DROP), SQL_SUCCESS);
    });
  }
}

// A query's rows read with SQLFetch in autocommit mode, beyond the block
// that came with its open: on a server that leaves autocommit to the
// driver each further block is one write (R-BeginTransaction, the FETCH's
// R-ExecuteDBL and R-Commit) and one read, as many as on a server that
// applies autocommit (the FETCH alone). The 800 rows between a query of
// 1,000 and one of 200 cost the same writes and reads on both roads; every
// row arrives.
TEST_F(Statements, FurtherBlocksOfAnAutocommitQueryAreOneWriteAndOneReadEach) {
  // Each road's writes and reads of the 800 rows, handed out of the child
  // that counted them.
  const std::filesystem::path figures = sandbox_.dir() / "figures";
  for (const bool driverCommits : {false, true}) {
    start(driverCommits ? kPeerDriverCommits : std::vector<std::string>{});
    inChild([&] {
      Session s;
      ASSERT_EQ(s.exec("DROP TABLE IF EXISTS big"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("CREATE TABLE big(i INTEGER PRIMARY KEY)"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                       "SELECT i FROM n"),
                SQL_SUCCESS);
      SQLHSTMT q = s.newStatement();
      long writes[2] = {}, reads[2] = {};
      for (const int rows : {200, 1000}) {
        const WireWatch watch;
        const std::string text = "SELECT i FROM big WHERE i <= " + std::to_string(rows) + " ORDER BY i";
        ASSERT_EQ(SQLExecDirect(q, sqlText(text), SQL_NTS), SQL_SUCCESS) << allErrors(nullptr, nullptr, q);
        SQLINTEGER i = 0;
        int n = 0;
        long sum = 0;
        ASSERT_EQ(SQLBindCol(q, 1, SQL_C_SLONG, &i, 0, nullptr), SQL_SUCCESS);
        SQLRETURN rc;
        while ((rc = SQLFetch(q)) == SQL_SUCCESS) {
          ++n;
          sum += i;
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << allErrors(nullptr, nullptr, q);
        EXPECT_EQ(n, rows);
        EXPECT_EQ(sum, static_cast<long>(rows) * (rows + 1) / 2);
        EXPECT_EQ(SQLFreeStmt(q, SQL_CLOSE), SQL_SUCCESS);
        // The writes after the open's: each a FETCH, with the transaction
        // it begins and ends where the driver commits.
        const std::vector<int> block = driverCommits ? std::vector<int>{kBeginTag, kExecTag, kCommitTag}
                                                     : std::vector<int>{kExecTag};
        ASSERT_GT(WireWatch::writes().size(), 1u);
        for (size_t w = 1; w < WireWatch::writes().size(); ++w)
          EXPECT_EQ(rdaApduTags(WireWatch::writes()[w]), block) << rows << " rows, write " << w;
        writes[rows == 1000] = static_cast<long>(WireWatch::writes().size());
        reads[rows == 1000] = WireWatch::reads();
      }
      EXPECT_EQ(SQLFreeStmt(q, SQL_DROP), SQL_SUCCESS);
      std::ofstream(figures, std::ios::app) << driverCommits << ' ' << writes[1] - writes[0] << ' '
                                            << reads[1] - reads[0] << '\n';
    });
  }
  std::ifstream in(figures);
  long writes[2] = {-1, -1}, reads[2] = {-1, -1};
  for (int road = 0, w = 0, r = 0; in >> road >> w >> r;) {
    writes[road != 0] = w;
    reads[road != 0] = r;
  }
  EXPECT_GT(writes[0], 0) << "rdapeer's road";
  EXPECT_EQ(writes[1], writes[0]) << "the writes of 800 rows where the driver commits, against rdapeer's road";
  EXPECT_EQ(reads[1], reads[0]) << "the reads of 800 rows where the driver commits, against rdapeer's road";
}

// Where the driver commits and the server turns its N-th commit into a
// rollback (N sweeping the commits of one 250-row query: its open's and
// its two further blocks'): the failed commit of a query's transaction is
// told once, by a later call, as SQL_SUCCESS_WITH_INFO with 40000, and
// every query still reads all its rows.
TEST_F(Statements, AFailedCommitOfAQuerysBlockIsToldOnceAndNoRowIsLost) {
  for (const int n : {30, 31, 32}) {
    SCOPED_TRACE(n);
    start(joined(kPeerDriverCommits, {"--commit-rollback", std::to_string(n)}));
    inChild([&] {
      Session s;
      ASSERT_EQ(s.exec("DROP TABLE IF EXISTS big"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("CREATE TABLE big(i INTEGER)"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                       "SELECT i FROM n"),
                SQL_SUCCESS);
      SQLHSTMT q = s.newStatement();
      SQLINTEGER i = 0;
      ASSERT_EQ(SQLBindCol(q, 1, SQL_C_SLONG, &i, 0, nullptr), SQL_SUCCESS);
      int told = 0;
      // A call's answer: success, or success with the failed commit's 40000.
      auto answered = [&](SQLRETURN rc, const char* what) {
        if (rc == SQL_SUCCESS_WITH_INFO) {
          const Diag d = nextError(nullptr, nullptr, q);
          EXPECT_EQ(d.state, L"40000") << what << " " << narrowText(d.message);
          ++told;
          return true;
        }
        EXPECT_EQ(rc, SQL_SUCCESS) << what << allErrors(nullptr, nullptr, q);
        return rc == SQL_SUCCESS;
      };
      for (int round = 0; round < 20; ++round) {
        answered(SQLExecDirect(q, sqlText("SELECT i FROM big ORDER BY i"), SQL_NTS), "execute");
        int rows = 0;
        long sum = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(q)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
          answered(rc, "fetch");
          ++rows;
          sum += i;
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << allErrors(nullptr, nullptr, q);
        EXPECT_EQ(rows, 250) << round;
        EXPECT_EQ(sum, 250L * 251 / 2) << round;
        answered(SQLFreeStmt(q, SQL_CLOSE), "close");
      }
      EXPECT_EQ(told, 1);
      EXPECT_EQ(SQLFreeStmt(q, SQL_DROP), SQL_SUCCESS);
    });
  }
}

// An INSERT as applications make it (direct, and prepared with a
// parameter), on a server that applies autocommit and on one that leaves it
// to the driver: in autocommit mode its commit goes in the same write as
// the R-ExecuteDBL (with the R-BeginTransaction), and both answers come in
// one read, the commit waited for before the call returns; one that fails
// (a key already there) ends its transaction with the same write and read,
// nothing sent after it. With autocommit off, one write of the R-ExecuteDBL
// alone. Every row that answered success is stored.
TEST_F(Statements, AnAutocommitInsertIsOneWriteAndOneRead) {
  for (const bool driverCommits : {false, true}) {
    start(driverCommits ? kPeerDriverCommits : std::vector<std::string>{});
    inChild([&] {
      Session s;
      ASSERT_EQ(s.exec("DROP TABLE IF EXISTS k"), SQL_SUCCESS);
      ASSERT_EQ(s.exec("CREATE TABLE k(id INTEGER PRIMARY KEY)"), SQL_SUCCESS);
      SQLHSTMT direct = s.newStatement();
      SQLHSTMT prepared = s.newStatement();
      SQLINTEGER id = 0;
      ASSERT_EQ(SQLPrepare(prepared, sqlText("INSERT INTO k VALUES (?)"), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(prepared, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                SQL_SUCCESS);
      int next = 1;
      for (const bool autocommit : {true, false}) {
        ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                  SQL_SUCCESS);
        // The first statement of a transaction begins it.
        id = next++;
        ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS) << allErrors(nullptr, nullptr, prepared);
        const std::vector<int> expected = autocommit && driverCommits
                                              ? std::vector<int>{kBeginTag, kExecTag, kCommitTag}
                                              : std::vector<int>{kExecTag};
        for (int i = 0; i < 3; ++i) {
          SCOPED_TRACE(std::to_string(autocommit) + std::to_string(driverCommits) + std::to_string(i));
          const WireWatch watch;
          id = next++;
          EXPECT_EQ(SQLExecute(prepared), SQL_SUCCESS) << allErrors(nullptr, nullptr, prepared);
          const std::string text = "INSERT INTO k VALUES (" + std::to_string(next++) + ")";
          EXPECT_EQ(SQLExecDirect(direct, sqlText(text), SQL_NTS), SQL_SUCCESS) << allErrors(nullptr, nullptr, direct);
          ASSERT_EQ(WireWatch::writes().size(), 2u);
          for (const std::string& w : WireWatch::writes()) EXPECT_EQ(rdaApduTags(w), expected);
          EXPECT_EQ(WireWatch::reads(), 2);
        }
        if (autocommit) {
          const WireWatch watch;
          EXPECT_EQ(SQLExecDirect(direct, sqlText("INSERT INTO k VALUES (1)"), SQL_NTS), SQL_ERROR);
          EXPECT_EQ(nextError(nullptr, nullptr, direct).state, L"23000");
          ASSERT_EQ(WireWatch::writes().size(), 1u) << "nothing goes after the failed insert";
          EXPECT_EQ(rdaApduTags(WireWatch::writes().front()), expected);
          EXPECT_EQ(WireWatch::reads(), 1);
        }
      }
      ASSERT_EQ(SQLTransact(nullptr, s.dbc, SQL_COMMIT), SQL_SUCCESS);
      ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
      EXPECT_EQ(query("SELECT count(*) FROM k"), std::vector<std::string>{std::to_string(next - 1)});
      EXPECT_EQ(SQLFreeStmt(direct, SQL_DROP), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeStmt(prepared, SQL_DROP), SQL_SUCCESS);
    });
  }
}

// A write that returns more rows than its first block, in autocommit mode
// where the driver commits, left with its cursor open when the application
// disconnects: its execution committed it (its rows read whole first), and
// answered for it: when the server turns that commit into a rollback, the
// execution fails with 40000 and nothing is stored; otherwise all of it is
// stored, the cursor reads on, and the disconnect has nothing to commit.
// The server's N-th commit is rolled back, for N past the connect's
// commits up to the write's.
TEST_F(Statements, AWriteThatReturnsRowsIsCommittedByItsExecution) {
  int rolledBack = 0;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    start(joined(kPeerDriverCommits, {"--commit-rollback", std::to_string(n)}));
    inChild([&] {
      SQLHENV env = nullptr;
      SQLHDBC dbc = nullptr;
      SQLHSTMT w = nullptr;
      ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(
          SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS)));
      ASSERT_EQ(SQLAllocStmt(dbc, &w), SQL_SUCCESS);
      const SQLRETURN x =
          SQLExecDirect(w,
                        sqlText("INSERT INTO r WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < 250) SELECT i FROM n RETURNING i"),
                        SQL_NTS);
      if (x == SQL_ERROR) {
        const Diag e = nextError(nullptr, nullptr, w);
        EXPECT_EQ(e.state, L"40000") << narrowText(e.message);
        EXPECT_EQ(query("SELECT count(*) FROM r"), std::vector<std::string>{"0"});
        EXPECT_EQ(SQLFetch(w), SQL_ERROR) << "no cursor";
      } else {
        EXPECT_EQ(x, SQL_SUCCESS) << allErrors(nullptr, nullptr, w);
        EXPECT_EQ(query("SELECT count(*) FROM r"), std::vector<std::string>{"250"}) << "committed";
        SQLINTEGER i = 0;
        EXPECT_EQ(SQLBindCol(w, 1, SQL_C_SLONG, &i, 0, nullptr), SQL_SUCCESS);
        for (int k = 1; k <= 150; ++k) {
          ASSERT_EQ(SQLFetch(w), SQL_SUCCESS) << k;
          EXPECT_EQ(i, k);
        }
      }
      EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << allErrors(nullptr, dbc, nullptr);
      EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    });
    if (query("SELECT count(*) FROM r") == std::vector<std::string>{"0"}) ++rolledBack;
  }
  EXPECT_EQ(rolledBack, 1) << "the write's commit met the rollback once";
}

// The rows of a write read whole at its execution, where the driver
// commits, come in order whatever the server's level and its commit's
// behaviour: at level 0 (where the server keeps a cursor until it is
// closed, and the driver closes it once the rows are read) and where
// commits close cursors (a later statement's commit leaves them). The
// statement runs again, direct and prepared, each time closed half read.
TEST_F(Statements, RowsReadWholeComeInOrderAtEveryLevel) {
  for (const std::vector<std::string>& server :
       {std::vector<std::string>{}, std::vector<std::string>{"--init-data", "none"},
        std::vector<std::string>{"--info", "23=1"}}) {
    SCOPED_TRACE(server.empty() ? std::string("level 1") : server[0] + " " + server[1]);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER, v VARCHAR(8))", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    start(joined(kPeerDriverCommits, server));
    inChild([&] {
      Session s;
      SQLHSTMT w = s.newStatement();
      SQLHSTMT other = s.newStatement();
      SQLINTEGER i = 0;
      SQLCHAR v[16];
      SQLLEN vLength = 0;
      for (int run = 0; run < 3; ++run) {
        const std::string text = "INSERT INTO r WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i "
                                 "< 250) SELECT i + " + std::to_string(run * 1000) + ", 'v' || i FROM n RETURNING i, v";
        ASSERT_EQ(SQLExecDirect(w, sqlText(text), SQL_NTS), SQL_SUCCESS) << allErrors(nullptr, nullptr, w);
        EXPECT_EQ(query("SELECT count(*) FROM r"), std::vector<std::string>{std::to_string(250 * (run + 1))});
        // Another statement's write (and commit) beside the cursor.
        const SQLRETURN beside = SQLExecDirect(other, sqlText("UPDATE r SET v = 'u' WHERE i = -1"), SQL_NTS);
        EXPECT_TRUE(beside == SQL_SUCCESS || beside == SQL_NO_DATA) << beside << allErrors(nullptr, nullptr, other);
        EXPECT_EQ(SQLBindCol(w, 1, SQL_C_SLONG, &i, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(w, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
        for (int k = 1; k <= 200; ++k) {
          ASSERT_EQ(SQLFetch(w), SQL_SUCCESS) << k << " " << allErrors(nullptr, nullptr, w);
          EXPECT_EQ(i, run * 1000 + k);
          EXPECT_EQ(std::string(reinterpret_cast<char*>(v)), "v" + std::to_string(k));
        }
        EXPECT_EQ(SQLFreeStmt(w, SQL_CLOSE), SQL_SUCCESS) << allErrors(nullptr, nullptr, w);
      }
      EXPECT_EQ(SQLFreeStmt(w, SQL_UNBIND), SQL_SUCCESS);
      ASSERT_EQ(SQLPrepare(w, sqlText("UPDATE r SET v = 'p' WHERE i <= 250 RETURNING i"), SQL_NTS), SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(w), SQL_SUCCESS) << allErrors(nullptr, nullptr, w);
      EXPECT_EQ(query("SELECT count(*) FROM r WHERE v = 'p'"), std::vector<std::string>{"250"});
      int rows = 0;
      while (SQLFetch(w) == SQL_SUCCESS) ++rows;
      // At level 0 a prepared statement is described only when its text is
      // a query: its rows are not reachable there.
      if (server.empty() || server[0] != "--init-data") {
        EXPECT_EQ(rows, 250);
      }
      EXPECT_EQ(SQLFreeStmt(w, SQL_DROP), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeStmt(other, SQL_DROP), SQL_SUCCESS);
    });
  }
}

// Only a plain query takes its commit into the write of its open, as its
// tokens say (words in any case, blanks and comments between them, nothing
// inside a literal, a locking word as a column's name): one with a word of
// a query that locks or writes, or that dialects read differently (a
// backslash inside a literal), keeps its transaction past the open.
TEST_F(Statements, AnAutocommitQuerySendsItsCommitWithItOnlyWhenPlain) {
  start(kPeerDriverCommits);
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE k(id INTEGER PRIMARY KEY, v VARCHAR(10))"), SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO k VALUES (1, 'one')"), SQL_SUCCESS);
    SQLHSTMT q = s.newStatement();
    const struct {
      const char* text;
      bool commitWithOpen;
    } cases[] = {
        {"SELECT v FROM k WHERE id = 1", true},
        {"  select v from k where id = 1", true},
        {"\tsElEcT v FROM k WHERE id = 1", true},
        {"/* for update */ SELECT v FROM k WHERE id = 1", true},
        {"SELECT v FROM k WHERE v <> 'for update'", true},
        {"SELECT v FROM k -- for update\n WHERE id = 1", true},
        {"SELECT v AS lock FROM k WHERE id = 1", true},
        {"SELECT v FROM k WHERE v <> 'x\\'", false},
    };
    for (const auto& c : cases) {
      const WireWatch watch;
      EXPECT_EQ(SQLExecDirect(q, sqlText(c.text), SQL_NTS), SQL_SUCCESS) << c.text << allErrors(nullptr, nullptr, q);
      EXPECT_EQ(SQLFetch(q), SQL_SUCCESS) << c.text;
      EXPECT_EQ(SQLFreeStmt(q, SQL_CLOSE), SQL_SUCCESS) << c.text;
      ASSERT_FALSE(WireWatch::writes().empty()) << c.text;
      const std::vector<int> open = rdaApduTags(WireWatch::writes().front());
      ASSERT_FALSE(open.empty()) << c.text;
      EXPECT_EQ(open.back() == kCommitTag, c.commitWithOpen) << c.text;
    }
    EXPECT_EQ(SQLFreeStmt(q, SQL_DROP), SQL_SUCCESS);
  });
}

// A query in autocommit mode sends its commit with it, whose answer the
// next call takes in: whatever that call is (a commit of its own, a
// catalog call, another statement's query, a switch of autocommit off and
// a rolled-back insert, the disconnect), it answers as it would without,
// and the transactions stay in step with the server.
TEST_F(Statements, TheCallAfterAnAutocommitQueryFindsItsTransactionEnded) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
    SQLHSTMT a = s.newStatement();
    SQLHSTMT b = s.newStatement();
    // The rows of `text` on `h`, read to the end and closed.
    auto rows = [&](SQLHSTMT h, const char* text) {
      int n = 0;
      EXPECT_EQ(SQLExecDirect(h, sqlText(text), SQL_NTS), SQL_SUCCESS) << text << allErrors(nullptr, nullptr, h);
      SQLRETURN rc;
      while ((rc = SQLFetch(h)) == SQL_SUCCESS) ++n;
      EXPECT_EQ(rc, SQL_NO_DATA) << allErrors(nullptr, nullptr, h);
      EXPECT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
      return n;
    };
    EXPECT_EQ(rows(a, "SELECT i FROM t"), 1);
    EXPECT_EQ(SQLTransact(nullptr, s.dbc, SQL_COMMIT), SQL_SUCCESS) << allErrors(nullptr, s.dbc, nullptr);

    EXPECT_EQ(rows(a, "SELECT i FROM t"), 1);
    EXPECT_EQ(SQLTables(b, nullptr, 0, nullptr, 0, sqlText("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, b);
    EXPECT_EQ(SQLFetch(b), SQL_SUCCESS) << allErrors(nullptr, nullptr, b);
    EXPECT_EQ(SQLFreeStmt(b, SQL_CLOSE), SQL_SUCCESS);

    EXPECT_EQ(rows(a, "SELECT i FROM t"), 1);
    EXPECT_EQ(rows(b, "SELECT i FROM t"), 1);

    EXPECT_EQ(rows(a, "SELECT i FROM t"), 1);
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS)
        << allErrors(nullptr, s.dbc, nullptr);
    EXPECT_EQ(SQLExecDirect(b, sqlText("INSERT INTO t VALUES (2)"), SQL_NTS), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, b);
    EXPECT_EQ(rows(a, "SELECT i FROM t"), 2) << "the insert is seen in its own transaction";
    EXPECT_EQ(SQLTransact(nullptr, s.dbc, SQL_ROLLBACK), SQL_SUCCESS) << allErrors(nullptr, s.dbc, nullptr);
    EXPECT_EQ(rows(a, "SELECT i FROM t"), 1) << "and rolled back";
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS)
        << allErrors(nullptr, s.dbc, nullptr);

    // A result of several blocks is read on past the commit that went with
    // its query, while another statement runs.
    ASSERT_EQ(s.exec("CREATE TABLE big(i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                     "SELECT i FROM n"),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(a, sqlText("SELECT i FROM big ORDER BY i"), SQL_NTS), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, a);
    SQLINTEGER i = 0, last = 0;
    int n = 0;
    ASSERT_EQ(SQLBindCol(a, 1, SQL_C_SLONG, &i, 0, nullptr), SQL_SUCCESS);
    while (SQLFetch(a) == SQL_SUCCESS) {
      ++n;
      last = i;
      if (n == 120) {
        EXPECT_EQ(rows(b, "SELECT i FROM t"), 1);
      }
    }
    EXPECT_EQ(n, 250) << allErrors(nullptr, nullptr, a);
    EXPECT_EQ(last, 250);
    EXPECT_EQ(SQLFreeStmt(a, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(a, SQL_UNBIND), SQL_SUCCESS);

    EXPECT_EQ(rows(a, "SELECT i FROM t"), 1);
    EXPECT_EQ(SQLFreeStmt(a, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(b, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT i FROM t"), std::vector<std::string>{"1"});
  });
}

// The commit of a query in autocommit mode that the server turns into a
// rollback (a read's: nothing is lost): the call that takes in its answer
// answers SQL_SUCCESS_WITH_INFO with the commit's 40000 after its own
// records, its own work done; no other call reports it.
TEST_F(Statements, AFailedCommitOfAnAutocommitQueryIsReportedByTheNextCall) {
  // The connect's own reads are committed too: the 20th commit lands on
  // one of the queries below (the peer leaves autocommit to the driver).
  start(joined(kPeerDriverCommits, {"--commit-rollback", "20"}));
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(i INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO t VALUES (7)"), SQL_SUCCESS);
    SQLHSTMT q = s.newStatement();
    int reported = 0;
    for (int i = 0; i < 30; ++i) {
      const SQLRETURN rc = SQLExecDirect(q, sqlText("SELECT i FROM t"), SQL_NTS);
      if (rc == SQL_SUCCESS_WITH_INFO) {
        ++reported;
        const Diag d = nextError(nullptr, nullptr, q);
        EXPECT_EQ(d.state, L"40000") << narrowText(d.message);
        EXPECT_NE(narrowText(d.message).find("the commit was turned into a rollback"), std::string::npos)
            << narrowText(d.message);
        EXPECT_EQ(nextError(nullptr, nullptr, q).rc, SQL_NO_DATA);
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << allErrors(nullptr, nullptr, q);
      }
      SQLINTEGER v = 0;
      EXPECT_EQ(SQLFetch(q), SQL_SUCCESS);
      EXPECT_EQ(SQLGetData(q, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(v, 7);
      EXPECT_EQ(SQLFreeStmt(q, SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(SQLFreeStmt(q, SQL_DROP), SQL_SUCCESS);
  });
}

// The server gone while the commit of a query in autocommit mode is under
// way: the next call says 08S01 at once, and the statement can be freed.
TEST_F(Statements, TheCallAfterAnAutocommitQueryWhoseServerWentSays08S01) {
  start();
  inChild([&] {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS), SQL_SUCCESS);
    SQLHSTMT q = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc, &q), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(q, sqlText("SELECT 1"), SQL_NTS), SQL_SUCCESS) << allErrors(nullptr, nullptr, q);
    EXPECT_EQ(SQLFreeStmt(q, SQL_CLOSE), SQL_SUCCESS);
    peer_->stop();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(SQLExecDirect(q, sqlText("SELECT 1"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(nextError(nullptr, nullptr, q).state, L"08S01");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(SQLFreeStmt(q, SQL_DROP), SQL_SUCCESS);
    const SQLRETURN gone = SQLDisconnect(dbc);
    EXPECT_TRUE(gone == SQL_SUCCESS || gone == SQL_SUCCESS_WITH_INFO) << gone << allErrors(nullptr, dbc, nullptr);
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  });
}

// The arguments of the last request that carried any.
std::vector<std::string> lastArguments(const std::vector<PeerRecordLine>& lines) {
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (!l->all("arg").empty()) return l->all("arg");
  return {};
}

// A server whose statement options have bit 8 applies autocommit itself:
// the driver tells it the mode (at the connect and at each change) and
// sends no commit or begin for a statement in autocommit mode, and the
// server commits each statement, a failed one holding nothing; with
// autocommit off (switched after the connect or set before it) the
// application's commits and rollbacks hold, and switching it on commits.
TEST_F(Statements, AServerThatAppliesAutocommitIsToldTheModeAndSentNoCommits) {
  start();
  inChild([&] {
    Session s;
    EXPECT_NE(s.rec()->stmtOptionsSupport & 0x8, 0);
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER PRIMARY KEY)"), SQL_SUCCESS);
    {
      const WireWatch watch;
      EXPECT_EQ(s.exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
      EXPECT_EQ(query("SELECT a FROM t"), std::vector<std::string>{"1"}) << "committed by the server";
      std::string errors;
      EXPECT_EQ(s.exec("INSERT INTO t VALUES (1)", &errors), SQL_ERROR) << "a key already there";
      EXPECT_EQ(errors.substr(0, 5), "23000") << errors;
      ASSERT_FALSE(WireWatch::writes().empty());
      for (const std::string& w : WireWatch::writes()) EXPECT_EQ(rdaApduTags(w), std::vector<int>{kExecTag});
    }
    {
      Session other;
      EXPECT_EQ(other.exec("INSERT INTO t VALUES (2)"), SQL_SUCCESS) << "the failed insert holds nothing";
    }
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (3)"), SQL_SUCCESS);
    EXPECT_EQ(SQLTransact(nullptr, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (4)"), SQL_SUCCESS);
    EXPECT_EQ(SQLTransact(nullptr, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (5)"), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT a FROM t"), (std::vector<std::string>{"1", "2", "4"}));
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT a FROM t"), (std::vector<std::string>{"1", "2", "4", "5"})) << "committed by the switch";
    {
      const Session off(false);
      SQLHDBC d = off.dbc;
      EXPECT_EQ(off.exec("INSERT INTO t VALUES (6)"), SQL_SUCCESS);
      EXPECT_EQ(SQLTransact(nullptr, d, SQL_ROLLBACK), SQL_SUCCESS);
      EXPECT_EQ(off.exec("INSERT INTO t VALUES (7)"), SQL_SUCCESS);
      EXPECT_EQ(SQLTransact(nullptr, d, SQL_COMMIT), SQL_SUCCESS);
      SQLUINTEGER mode = 9;
      EXPECT_EQ(SQLGetConnectOption(d, SQL_AUTOCOMMIT, &mode), SQL_SUCCESS);
      EXPECT_EQ(mode, SQL_AUTOCOMMIT_OFF);
    }
    EXPECT_EQ(query("SELECT a FROM t"), (std::vector<std::string>{"1", "2", "4", "5", "7"}));
  });
}

// A server that applies autocommit and cannot set it off: autocommit set
// off before the connect is refused, which the connect says with 01S02,
// and the connection then reads autocommit on and commits each statement;
// set off after the connect, the refusal fails the call and changes
// nothing.
TEST_F(Statements, AServerThatKeepsAutocommitOnSaysSoAtTheConnect) {
  start({"--keep-autocommit"});
  inChild([&] {
    {
      const Session setUp;
      ASSERT_EQ(setUp.exec("CREATE TABLE t(a INTEGER)"), SQL_SUCCESS);
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS),
              SQL_SUCCESS_WITH_INFO);
    const Diag d = nextError(nullptr, dbc, nullptr);
    EXPECT_EQ(d.state, L"01S02") << narrowText(d.message);
    SQLUINTEGER mode = 9;
    EXPECT_EQ(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &mode), SQL_SUCCESS);
    EXPECT_EQ(mode, SQL_AUTOCOMMIT_ON);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, sqlText("INSERT INTO t VALUES (1)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT a FROM t"), std::vector<std::string>{"1"}) << "committed at once";
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_ERROR);
    EXPECT_EQ(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &mode), SQL_SUCCESS);
    EXPECT_EQ(mode, SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << allErrors(nullptr, dbc, nullptr);
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
  });
}

// SQLTransact on the environment (no connection), as an application calls
// the driver without a driver manager (which would end each connection
// itself): from a thread that never allocated a handle, then from the
// start-up thread. Each commits the connection's transaction where the
// connection's own calls run, and the connection works on.
TEST_F(Statements, EnvironmentCommitFromAnyThreadEndsTheConnectionsTransaction) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
    EXPECT_TRUE(query("SELECT a FROM t").empty()) << "not committed yet";
    SQLRETURN fromThread = -9;
    std::thread other([&] { fromThread = SQLTransact(s.env, nullptr, SQL_COMMIT); });
    other.join();
    EXPECT_EQ(fromThread, SQL_SUCCESS) << allErrors(s.env, nullptr, nullptr);
    EXPECT_EQ(query("SELECT a FROM t"), std::vector<std::string>{"1"});

    std::string errors;
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (2)", &errors), SQL_SUCCESS) << errors;
    EXPECT_EQ(SQLTransact(s.env, nullptr, SQL_COMMIT), SQL_SUCCESS) << allErrors(s.env, nullptr, nullptr);
    EXPECT_EQ(query("SELECT a FROM t ORDER BY a"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (3)", &errors), SQL_SUCCESS) << errors;
    EXPECT_EQ(SQLTransact(s.env, nullptr, SQL_ROLLBACK), SQL_SUCCESS) << allErrors(s.env, nullptr, nullptr);
    EXPECT_EQ(query("SELECT a FROM t ORDER BY a"), (std::vector<std::string>{"1", "2"}));
  });
}

// Every environment handle has its own records: those of an environment's
// commit that failed (its server gone) are read on that environment, and
// another environment of the process has none.
TEST_F(Statements, AFailedEnvironmentCommitLeavesItsRecordsOnItsOwnEnvironment) {
  start();
  inChild([&] {
    SQLHENV failing = nullptr;
    SQLHENV other = nullptr;
    ASSERT_EQ(SQLAllocEnv(&failing), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocEnv(&other), SQL_SUCCESS);
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocConnect(failing, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS), SQL_SUCCESS)
        << allErrors(nullptr, dbc, nullptr);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sqlText("CREATE TABLE t(a INTEGER)"), SQL_NTS), SQL_SUCCESS);
    // The server goes as a crash takes it.
    ::kill(peer_->pid(), SIGKILL);
    for (int i = 0; i < 5000 && ::kill(peer_->pid(), 0) == 0; ++i) {
      std::ifstream stat("/proc/" + std::to_string(peer_->pid()) + "/stat");
      std::string pid, name, state;
      if (stat >> pid >> name >> state && state == "Z") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SQLTransact(failing, nullptr, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(nextError(other, nullptr, nullptr).rc, SQL_NO_DATA) << "none of the other environment's";
    const Diag first = nextError(failing, nullptr, nullptr);
    EXPECT_EQ(first.rc, SQL_SUCCESS);
    EXPECT_EQ(first.state.size(), 5u) << narrowText(first.message);
  });
}

// SQLTransact on the environment while other threads connect, insert,
// commit, disconnect and free their connections in a loop: each connection
// the environment's commit reaches stays whole until it is done with it,
// nothing waits for ever, and every row of every thread is there.
TEST_F(Statements, EnvironmentCommitRacesConnectionsThatComeAndGo) {
  // A process for each association: a writer waits for another's commit.
  start({"--fork"});
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(w INTEGER, i INTEGER)"), SQL_SUCCESS);
    constexpr int kWorkers = 4;
    constexpr int kRounds = 6;
    std::atomic<int> working{kWorkers};
    std::atomic<int> failures{0};
    std::atomic<int> commits{0};
    const auto check = [&](SQLRETURN rc, const char* what, SQLHDBC dbc, SQLHSTMT stmt) {
      if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return true;
      ++failures;
      ADD_FAILURE() << what << " " << rc << " " << allErrors(nullptr, dbc, stmt);
      return false;
    };
    const auto work = [&](int w) {
      for (int i = 0; i < kRounds; ++i) {
        SQLHDBC dbc = nullptr;
        SQLHSTMT stmt = nullptr;
        if (!check(SQLAllocConnect(s.env, &dbc), "alloc", nullptr, nullptr)) break;
        if (check(SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS),
                  "connect", dbc, nullptr) &&
            check(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), "manual commit", dbc, nullptr) &&
            check(SQLAllocStmt(dbc, &stmt), "statement", dbc, nullptr)) {
          const std::string text = "INSERT INTO t VALUES (" + std::to_string(w) + ", " + std::to_string(i) + ")";
          check(SQLExecDirect(stmt, sqlText(text), SQL_NTS), "insert", nullptr, stmt);
          check(SQLTransact(nullptr, dbc, SQL_COMMIT), "commit", dbc, nullptr);
          check(SQLFreeStmt(stmt, SQL_DROP), "drop", nullptr, stmt);
          check(SQLDisconnect(dbc), "disconnect", dbc, nullptr);
        }
        check(SQLFreeConnect(dbc), "free", dbc, nullptr);
      }
      --working;
    };
    std::thread committer([&] {
      while (working.load() > 0) {
        const SQLRETURN rc = SQLTransact(s.env, nullptr, SQL_COMMIT);
        if (rc != SQL_SUCCESS) {
          ++failures;
          ADD_FAILURE() << "environment commit " << rc << " " << allErrors(s.env, nullptr, nullptr);
        }
        ++commits;
      }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) workers.emplace_back(work, w);
    for (std::thread& t : workers) t.join();
    committer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(commits.load(), 0);
    EXPECT_EQ(query("SELECT count(*), count(DISTINCT w * 100 + i) FROM t"),
              std::vector<std::string>{std::to_string(kWorkers * kRounds) + "|" + std::to_string(kWorkers * kRounds)});
  });
}

// Parameters go to the client numbered from 1 up to the first number that
// is not bound.
TEST_F(Statements, ParametersBoundAs1And3SendOnly1) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    // Bound before the text is known (a prepared text has its markers).
    SQLINTEGER one = 7, three = 9;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &one, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &three, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO t(a) VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    // The values are read at each execution.
    one = 8;
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT a FROM t ORDER BY a"), (std::vector<std::string>{"7", "8"}));
  });
  EXPECT_EQ(lastArguments(executes()), std::vector<std::string>{"INTEGER:8"});
}

TEST_F(Statements, DataAtExecutionRunsTheSavedTextOnceEveryValueIsThere) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE d(a INTEGER, b BLOB)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt),
              "S1DE0:" + narrowText(kMessagePrefix) +
                  "No data at execution values pending - LmParamData: No data at execution time for the parameter\n");
    SQLINTEGER a = 0;
    SQLLEN aInd = SQL_DATA_AT_EXEC;
    SQLLEN bInd = SQL_LEN_DATA_AT_EXEC(60000);
    auto* bToken = reinterpret_cast<SQLPOINTER>(uintptr_t{0x2});
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, bToken, 0, &bInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sqlText("INSERT INTO d VALUES (?, ?)"), SQL_NTS), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &a) << "the value pointer is the token";
    SQLINTEGER value = 41;
    EXPECT_EQ(SQLPutData(stmt, &value, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, &value, 0), SQL_ERROR) << "an integer takes one piece";
    // An error's state: S1000 to this ODBC 2 application (HY019 to an
    // ODBC 3 one).
    const Diag d = nextError(nullptr, nullptr, stmt);
    EXPECT_EQ(d.state, L"S1000");
    EXPECT_EQ(d.native, 99);
    EXPECT_EQ(d.message, kMessagePrefix + L"Non-character and non-binary data sent in pieces - LmPutData: a second "
                                          L"piece for SQLType=4");
    // The refused piece ended the sequence: nothing was sent, and the
    // statement runs again from its start.
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
    EXPECT_EQ(nextError(nullptr, nullptr, stmt).state, L"S1DE0");
    EXPECT_EQ(query("SELECT count(*) FROM d"), std::vector<std::string>{"0"});
    ASSERT_EQ(SQLExecDirect(stmt, sqlText("INSERT INTO d VALUES (?, ?)"), SQL_NTS), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(stmt, &value, 0), SQL_SUCCESS);

    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, bToken);
    std::vector<uint8_t> piece(20000);
    for (int i = 0; i < 3; ++i) {
      std::fill(piece.begin(), piece.end(), static_cast<uint8_t>('a' + i));
      EXPECT_EQ(SQLPutData(stmt, piece.data(), 20000), SQL_SUCCESS);
    }
    // Three pieces of 20,000 bytes fill one chunk and most of a second.
    LmoParam* p = lmoFindParam(static_cast<LmoStmt*>(stmt), 2);
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> chunks;
    for (RdaCliLink* l = p->chunks.next; l != &p->chunks; l = l->next)
      chunks.push_back(reinterpret_cast<RDA_CliChunk*>(l)->used);
    EXPECT_EQ(chunks, (std::vector<uint32_t>{32000, 28000}));
    EXPECT_EQ(lmoChunkBytes(&p->chunks), 60000);

    EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    EXPECT_TRUE(lmoRingEmpty(reinterpret_cast<LmoLink*>(&p->chunks)) || p->chunks.next == &p->chunks)
        << "nothing of an execution is kept";
    EXPECT_EQ(SQLPutData(stmt, &value, 0), SQL_ERROR);
    EXPECT_EQ(nextError(nullptr, nullptr, stmt).state, L"S1DE0");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT a, length(b), substr(b, 1, 1), substr(b, 20001, 1), substr(b, 60000, 1) FROM d"),
              std::vector<std::string>{"41|60000|a|b|c"});
  });
}

// A sequence given up half-way sends nothing of its pieces: it waits for
// its data until it is cancelled (or the statement closed), and the next
// execution starts afresh.
TEST_F(Statements, AnAbandonedDataAtExecutionSequenceSendsNothingOfIt) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE d(b BLOB)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, &ind, 0, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO d VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    for (const bool cancel : {true, false}) {
      ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
      EXPECT_EQ(SQLPutData(stmt, const_cast<char*>("stale"), 5), SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(stmt), SQL_ERROR) << "the sequence waits for its data";
      EXPECT_EQ(nextError(nullptr, nullptr, stmt).state, L"S1010");
      EXPECT_EQ(cancel ? SQLCancel(stmt) : SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(stmt, const_cast<char*>("fresh"), 5), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    // An empty long value given as one empty piece.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(stmt, &ind, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT quote(b) FROM d ORDER BY rowid"), (std::vector<std::string>{"X'6672657368'", "X''"}));
  });
}

TEST_F(Statements, FreeStmtOptionsAndRefusals) {
  start();
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    // The client refuses the option first: its diagnostic alone.
    EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
    const std::string errors = allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(errors.find("S1092"), std::string::npos) << errors;
    EXPECT_NE(errors.find("SQLFreeStmt fOption 4 is invalid"), std::string::npos) << errors;
    SQLINTEGER v = 1;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(lmoFindParam(static_cast<LmoStmt*>(stmt), 1), nullptr);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_INVALID_HANDLE);
  });
}

TEST_F(Statements, DescribeParamPastTheMarkers) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER, b VARCHAR(10))"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO t VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeParam(stmt, 2, &type, nullptr, nullptr, nullptr), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(SQLDescribeParam(stmt, 3, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt), "S1093:" + narrowText(kMessagePrefix) + "Invalid parameter number\n");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

}  // namespace

namespace {

// One bound value and what the peer receives of it.
struct Sent {
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  std::vector<uint8_t> value;  // empty: no value pointer
  SQLLEN indicator;
  std::string received;  // the argument as the peer records it
  std::string stored;    // the value in its database, quoted
};

template <class T>
std::vector<uint8_t> bytesOf(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
std::vector<uint8_t> textOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end() + 1); }
std::vector<uint8_t> wideOf(const std::wstring& s) {
  std::vector<uint8_t> b((s.size() + 1) * sizeof(wchar_t));
  std::memcpy(b.data(), s.c_str(), b.size());
  return b;
}

class Values : public Statements {
 protected:
  // The first argument of each execution of the prepared statement, and the
  // rows of table v.
  void expectSent(const std::vector<Sent>& cases) {
    std::vector<std::string> received;
    for (const PeerRecordLine& l : executes())
      if (l.field("text").value_or("").rfind("EXECUTE stmt_id", 0) == 0) received.push_back(l.all("arg").at(0));
    const std::vector<std::string> stored = query("SELECT quote(x) FROM v ORDER BY rowid");
    ASSERT_EQ(received.size(), cases.size());
    ASSERT_EQ(stored.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(received[i], cases[i].received) << i;
      EXPECT_EQ(stored[i], cases[i].stored) << i;
    }
  }
};

TEST_F(Values, BoundAtExecution) {
  // NULL(-2) is the wire's empty text.
  const std::vector<Sent> cases = {
      {SQL_C_CHAR, SQL_DATE, textOf("{d '2001-02-03'}"), SQL_NTS, "DATETIME:2001-02-03", "'2001-02-03'"},
      {SQL_C_CHAR, SQL_TIMESTAMP, textOf("2001-02-03 04:05:06"), SQL_NTS, "DATETIME:2001-02-03 04:05:06",
       "'2001-02-03 04:05:06'"},
      {SQL_C_WCHAR, SQL_TIME, wideOf(L"{t '10:11:12'}"), SQL_NTS, "DATETIME:10:11:12", "'10:11:12'"},
      {SQL_C_DATE, SQL_DATE, bytesOf(DATE_STRUCT{2001, 2, 3}), 0, "DATETIME:2001-02-03", "'2001-02-03'"},
      // Years in four digits, whatever their value.
      {SQL_C_DATE, SQL_DATE, bytesOf(DATE_STRUCT{999, 1, 2}), 0, "DATETIME:0999-01-02", "'0999-01-02'"},
      {SQL_C_DATE, SQL_DATE, bytesOf(DATE_STRUCT{2000, 2, 29}), 0, "DATETIME:2000-02-29", "'2000-02-29'"},
      {SQL_C_TIMESTAMP, SQL_TIMESTAMP, bytesOf(TIMESTAMP_STRUCT{1, 12, 31, 23, 59, 59, 999999999}), 0,
       "DATETIME:0001-12-31 23:59:59.999999999", "'0001-12-31 23:59:59.999999999'"},
      {SQL_C_TIME, SQL_TIME, bytesOf(TIME_STRUCT{10, 11, 12}), 0, "DATETIME:10:11:12", "'10:11:12'"},
      {SQL_C_TIMESTAMP, SQL_TIMESTAMP, bytesOf(TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, 7}), 0,
       "DATETIME:2001-02-03 04:05:06.000000007", "'2001-02-03 04:05:06.000000007'"},
      {SQL_C_CHAR, SQL_VARCHAR, textOf("abc"), 0, "NULL(-2)", "''"},
      {SQL_C_CHAR, SQL_VARCHAR, textOf("abc"), 2, "VARCHAR:ab", "'ab'"},
      {SQL_C_CHAR, SQL_VARCHAR, textOf("abc"), SQL_NULL_DATA, "NULL", "NULL"},
      {SQL_C_CHAR, SQL_VARCHAR, {}, 3, "NULL", "NULL"},
      {SQL_C_WCHAR, SQL_WVARCHAR, wideOf(L"w\u00e9"), SQL_NTS, "WVARCHAR:w\xC3\xA9", "'w\xC3\xA9'"},
      {SQL_C_WCHAR, SQL_WVARCHAR, wideOf(L"w\u00e9"), 0, "NULL(-2)", "''"},
      {SQL_C_LONG, SQL_INTEGER, bytesOf(SQLINTEGER{-5}), 0, "INTEGER:-5", "-5"},
      {SQL_C_DOUBLE, SQL_DOUBLE, bytesOf(2.5), 0, "DOUBLE:2.5", "2.5"},
      {SQL_C_BINARY, SQL_VARBINARY, textOf("ab"), 2, "BIT:6162", "X'6162'"},
      // An empty binary value is a value, not NULL.
      {SQL_C_BINARY, SQL_VARBINARY, textOf("ab"), 0, "BIT:", "X''"},
      {SQL_C_BINARY, SQL_VARBINARY, textOf("ab"), SQL_NULL_DATA, "NULL", "NULL"},
      // SQL_C_TINYINT is a signed byte.
      {SQL_C_TINYINT, SQL_TINYINT, bytesOf(int8_t{-5}), 0, "SMALLINT:-5", "-5"},
      {SQL_C_TINYINT, SQL_TINYINT, bytesOf(int8_t{127}), 0, "SMALLINT:127", "127"},
      // Floating numbers to text: the shortest text that reads back as the
      // same value.
      {SQL_C_DOUBLE, SQL_VARCHAR, bytesOf(1e-7), 0, "VARCHAR:1e-07", "'1e-07'"},
      {SQL_C_DOUBLE, SQL_VARCHAR, bytesOf(123456789.123456789), 0, "VARCHAR:123456789.12345679",
       "'123456789.12345679'"},
      {SQL_C_DOUBLE, SQL_VARCHAR, bytesOf(1e300), 0, "VARCHAR:1e+300", "'1e+300'"},
      {SQL_C_DOUBLE, SQL_VARCHAR, bytesOf(-0.5), 0, "VARCHAR:-0.5", "'-0.5'"},
      {SQL_C_FLOAT, SQL_VARCHAR, bytesOf(0.1f), 0, "VARCHAR:0.1", "'0.1'"},
      {SQL_C_FLOAT, SQL_WVARCHAR, bytesOf(16777216.0f), 0, "WVARCHAR:16777216", "'16777216'"},
      {SQL_C_DEFAULT, SQL_INTEGER, bytesOf(SQLINTEGER{12}), 0, "INTEGER:12", "12"},
  };
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE v(x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO v VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    for (const Sent& c : cases) {
      std::vector<uint8_t> value = c.value;
      SQLLEN indicator = c.indicator;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 30, 0,
                                 value.empty() ? nullptr : value.data(), 0, &indicator),
                SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << c.cType << "/" << c.sqlType << allErrors(nullptr, nullptr, stmt);
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  expectSent(cases);
}

// One binding, executed again and again: each execution sends what the
// buffer holds then, whether longer or shorter than before, NULL or empty.
TEST_F(Values, OneBindingSendsEachExecutionsOwnValue) {
  const std::vector<std::pair<std::string, SQLLEN>> values = {
      {"ab", SQL_NTS}, {std::string(40, 'x'), SQL_NTS}, {"cde", SQL_NTS}, {"", SQL_NULL_DATA}, {"", SQL_NTS},
      {std::string(50, 'y'), 50}, {"f", SQL_NTS}};
  std::vector<Sent> cases;
  for (const auto& [text, indicator] : values) {
    if (indicator == SQL_NULL_DATA) cases.push_back({SQL_C_CHAR, SQL_VARCHAR, {}, indicator, "NULL", "NULL"});
    else if (text.empty()) cases.push_back({SQL_C_CHAR, SQL_VARCHAR, {}, indicator, "NULL(-2)", "''"});
    else cases.push_back({SQL_C_CHAR, SQL_VARCHAR, {}, indicator, "VARCHAR:" + text, "'" + text + "'"});
  }
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE v(x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO v VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    char buffer[64];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, buffer, sizeof buffer,
                               &indicator),
              SQL_SUCCESS);
    for (const auto& [text, ind] : values) {
      std::memset(buffer, 'z', sizeof buffer);
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      indicator = ind;
      EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << text << allErrors(nullptr, nullptr, stmt);
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  expectSent(cases);
}

// The same through SQLPutData: date and time values become text of their
// own length (not of the room they were made in), NULL stays NULL.
TEST_F(Values, GivenBySQLPutData) {
  const std::vector<Sent> cases = {
      {SQL_C_DATE, SQL_DATE, bytesOf(DATE_STRUCT{2001, 2, 3}), 0, "CHAR:2001-02-03", "'2001-02-03'"},
      {SQL_C_TIMESTAMP, SQL_TIMESTAMP, bytesOf(TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, 7}), 0,
       "CHAR:2001-02-03 04:05:06.000000007", "'2001-02-03 04:05:06.000000007'"},
      {SQL_C_CHAR, SQL_DATE, textOf("{d '2001-02-03'}"), SQL_NTS, "DATETIME:2001-02-03", "'2001-02-03'"},
      {SQL_C_CHAR, SQL_CHAR, textOf("abc"), 2, "CHAR:ab", "'ab'"},
      {SQL_C_LONG, SQL_INTEGER, bytesOf(SQLINTEGER{-5}), 0, "INTEGER:-5", "-5"},
      {SQL_C_LONG, SQL_INTEGER, bytesOf(SQLINTEGER{-5}), SQL_NULL_DATA, "NULL", "NULL"},
      {SQL_C_CHAR, SQL_LONGVARCHAR, textOf("long"), SQL_NTS, "VARCHAR:long", "'long'"},
  };
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE v(x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO v VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    SQLLEN indicator = SQL_DATA_AT_EXEC;
    for (const Sent& c : cases) {
      std::vector<uint8_t> value = c.value;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 30, 0, &indicator, 0, &indicator),
                SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
      EXPECT_EQ(SQLPutData(stmt, value.data(), c.indicator), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
      EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << c.cType << "/" << c.sqlType
                                                         << allErrors(nullptr, nullptr, stmt);
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  expectSent(cases);
}

// A date, time or timestamp with a field outside its range is refused with
// 22008, bound or given by SQLPutData, and nothing is sent in its place.
TEST_F(Values, DateTimeFieldsOutsideTheirRangeAreRefused) {
  const struct {
    SQLSMALLINT cType;
    std::vector<uint8_t> value;
  } cases[] = {
      {SQL_C_DATE, bytesOf(DATE_STRUCT{0, 1, 5})},
      {SQL_C_DATE, bytesOf(DATE_STRUCT{2001, 0, 5})},
      {SQL_C_DATE, bytesOf(DATE_STRUCT{2001, 13, 5})},
      {SQL_C_DATE, bytesOf(DATE_STRUCT{2001, 2, 29})},
      {SQL_C_DATE, bytesOf(DATE_STRUCT{2001, 4, 0})},
      {SQL_C_DATE, bytesOf(DATE_STRUCT{10000, 1, 1})},
      {SQL_C_DATE, bytesOf(DATE_STRUCT{-1, 1, 1})},
      {SQL_C_TIME, bytesOf(TIME_STRUCT{24, 0, 0})},
      {SQL_C_TIME, bytesOf(TIME_STRUCT{0, 60, 0})},
      {SQL_C_TIME, bytesOf(TIME_STRUCT{0, 0, 62})},
      {SQL_C_TIMESTAMP, bytesOf(TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, 1000000000})},
      {SQL_C_TIMESTAMP, bytesOf(TIMESTAMP_STRUCT{1900, 2, 29, 0, 0, 0, 0})},
  };
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE v(x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO v VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    for (const auto& c : cases) {
      const SQLSMALLINT sqlType = c.cType == SQL_C_DATE ? SQL_DATE : c.cType == SQL_C_TIME ? SQL_TIME : SQL_TIMESTAMP;
      std::vector<uint8_t> value = c.value;
      SQLLEN indicator = 0;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, sqlType, 30, 0, value.data(), 0, &indicator),
                SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(stmt), SQL_ERROR) << c.cType;
      Diag d = nextError(nullptr, nullptr, stmt);
      EXPECT_EQ(d.state, L"22008") << c.cType << " " << narrowText(d.message);
      // The same value by SQLPutData.
      indicator = SQL_DATA_AT_EXEC;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, sqlType, 30, 0, &indicator, 0, &indicator),
                SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
      EXPECT_EQ(SQLPutData(stmt, value.data(), 0), SQL_ERROR) << c.cType;
      d = nextError(nullptr, nullptr, stmt);
      EXPECT_EQ(d.state, L"22008") << c.cType << " " << narrowText(d.message);
      EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  EXPECT_TRUE(query("SELECT x FROM v").empty());
}

// Numeric text for a NUMERIC parameter goes to the server as the text it
// is, wide as narrow: the same answer, the same value stored.
TEST_F(Values, WideNumericTextGoesAsTheNarrowTextDoes) {
  start();
  const char* const texts[] = {" 12.5 ", "0.005", "-7.125", "1.5e3", "9223372036854775807"};
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE n(x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO n VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    for (const char* t : texts) {
      std::string narrow = t;
      std::wstring wide(narrow.begin(), narrow.end());
      SQLLEN ind = SQL_NTS;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 10, 2, narrow.data(), 0, &ind),
                SQL_SUCCESS);
      const SQLRETURN n = SQLExecute(stmt);
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_NUMERIC, 10, 2, wide.data(), 0, &ind),
                SQL_SUCCESS);
      EXPECT_EQ(SQLExecute(stmt), n) << t;
      EXPECT_EQ(n, SQL_SUCCESS) << t;
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  const std::vector<std::string> stored = query("SELECT quote(x) FROM n ORDER BY rowid");
  ASSERT_EQ(stored.size(), 2 * std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(stored[2 * i + 1], stored[2 * i]) << texts[i];
}

// What SQLColAttributes answers itself, and what it asks of the client in
// another form.
TEST_F(Statements, ColumnAttributesAndDescriptions) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(i INTEGER, f DOUBLE, b BLOB, v VARCHAR(20), d DATE, vb VARBINARY(40), "
                     "fb BINARY(16))"),
              SQL_SUCCESS);
    ASSERT_EQ(s.exec("INSERT INTO t VALUES (1, 2.5, x'00', 'x', '2001-02-03', x'01', x'02')"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLExecDirect(stmt, sqlText("SELECT i, f, b, v AS label, d, vb, fb FROM t"), SQL_NTS), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, stmt);
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 7);
    // The peer has no fixed-length binary type: column 7, a VARBINARY(16)
    // to it, is described as BINARY(16) here.
    RDA_CliCol* fixed = getCol(static_cast<LmoStmt*>(stmt)->rdaStmt, 7);
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(fixed->sqlType, SQL_VARBINARY);
    fixed->sqlType = SQL_BINARY;
    auto number = [&](SQLUSMALLINT column, SQLUSMALLINT attribute) {
      SQLLEN n = -99;
      EXPECT_EQ(SQLColAttributes(stmt, column, attribute, nullptr, 0, nullptr, &n), SQL_SUCCESS)
          << column << "/" << attribute << allErrors(nullptr, nullptr, stmt);
      return n;
    };
    const struct {
      SQLUSMALLINT column;
      SQLUSMALLINT attribute;
      SQLLEN value;
    } cases[] = {
        {1, SQL_COLUMN_DISPLAY_SIZE, 11}, {2, SQL_COLUMN_DISPLAY_SIZE, 24}, {4, SQL_COLUMN_DISPLAY_SIZE, 20},
        {5, SQL_COLUMN_DISPLAY_SIZE, 10}, {3, SQL_COLUMN_SEARCHABLE, SQL_LIKE_ONLY},
        // Binary data shows as two hexadecimal digits a byte; a long
        // column's length is the largest a 32-bit length holds already.
        {6, SQL_COLUMN_DISPLAY_SIZE, 80}, {7, SQL_COLUMN_DISPLAY_SIZE, 32}, {3, SQL_COLUMN_DISPLAY_SIZE, INT32_MAX},
        {6, SQL_COLUMN_LENGTH, 40}, {6, SQL_COLUMN_PRECISION, 40},
        {4, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE}, {4, SQL_COLUMN_UNSIGNED, 1}, {1, SQL_COLUMN_UNSIGNED, 0},
        {1, SQL_COLUMN_UPDATABLE, 1}, {1, SQL_COLUMN_CASE_SENSITIVE, 1}, {1, SQL_COLUMN_MONEY, 0},
        {1, SQL_COLUMN_AUTO_INCREMENT, 0}, {1, SQL_COLUMN_TYPE, SQL_INTEGER},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.column, c.attribute), c.value) << c.column << "/" << c.attribute;

    SQLCHAR text[64];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttributes(stmt, 4, SQL_COLUMN_LABEL, text, sizeof text, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "label");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(SQLColAttributes(stmt, 1, SQL_COLUMN_TYPE_NAME, text, sizeof text, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "INTEGER") << "the description's own name";

    // Dates in the codes of the environment's ODBC version.
    SQLSMALLINT type = 0;
    SQLCHAR name[16];
    SQLSMALLINT nameLength = 0;
    ASSERT_EQ(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLDescribeCol(stmt, 5, name, sizeof name, &nameLength, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TYPE_DATE);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "d");
    EXPECT_EQ(nameLength, 1);
    EXPECT_EQ(number(5, SQL_COLUMN_TYPE), SQL_TYPE_DATE);
    s.rec()->env->odbcVersion = 2;
    EXPECT_EQ(SQLDescribeCol(stmt, 5, name, sizeof name, &nameLength, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DATE);
    EXPECT_EQ(number(5, SQL_COLUMN_TYPE), SQL_DATE);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// SQLError on a statement: the driver's own diagnostics first, then the
// client's.
TEST_F(Statements, ErrorReadsTheDriversListThenTheClients) {
  start();
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    EXPECT_EQ(SQLExecDirect(stmt, sqlText("SELEC nonsense"), SQL_NTS), SQL_ERROR);
    lmoAddSQLState(&static_cast<LmoStmt*>(stmt)->errors, "01S99", 5, "the driver's own");
    const Diag first = nextError(nullptr, nullptr, stmt);
    EXPECT_EQ(first.state, L"01S99");
    EXPECT_EQ(first.native, 5);
    EXPECT_EQ(first.message, kMessagePrefix + L"the driver's own");
    const Diag second = nextError(nullptr, nullptr, stmt);
    EXPECT_EQ(second.rc, SQL_SUCCESS);
    EXPECT_EQ(second.state, L"42000") << narrowText(second.message);
    EXPECT_NE(second.message.find(L"syntax error"), std::wstring::npos) << narrowText(second.message);
    EXPECT_EQ(nextError(nullptr, nullptr, stmt).rc, SQL_NO_DATA);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// A text that ends inside a comment is refused (42000) and never sent:
// executed directly (before any value is asked for at execution), prepared,
// narrow and wide. Each refusal before the client is the one record of its
// call: none of the call before stays beside it.
TEST_F(Statements, ATextEndingInsideACommentIsNeverSent) {
  start();
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    SQLINTEGER value = 1;
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    const std::wstring wide = L"DELETE FROM t /* open \u00e9";
    const struct {
      const char* what;
      std::function<SQLRETURN()> call;
      const char* state;
    } cases[] = {
        {"direct", [&] { return SQLExecDirect(stmt, sqlText("DELETE FROM t /* open"), SQL_NTS); }, "42000"},
        {"counted", [&] { return SQLExecDirect(stmt, sqlText("DELETE FROM t /* open */"), 21); }, "42000"},
        {"prepared", [&] { return SQLPrepare(stmt, sqlText("DELETE FROM t /* open"), SQL_NTS); }, "42000"},
        {"wide", [&] { return SQLExecDirectW(stmt, const_cast<wchar_t*>(wide.c_str()), SQL_NTS); }, "42000"},
        {"wide prepared", [&] { return SQLPrepareW(stmt, const_cast<wchar_t*>(wide.c_str()), SQL_NTS); }, "42000"},
        {"at execution",
         [&] {
           SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0, &atExecution);
           return SQLExecDirect(stmt, sqlText("UPDATE t SET v = ? /* open"), SQL_NTS);
         },
         "42000"},
        {"unbound marker", [&] { return SQLExecDirect(stmt, sqlText("DELETE FROM t WHERE v = ?"), SQL_NTS); },
         "07001"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // The server's failure first, left unread.
      EXPECT_EQ(SQLExecDirect(stmt, sqlText("SELECT v FROM nowhere"), SQL_NTS), SQL_ERROR);
      EXPECT_EQ(c.call(), SQL_ERROR);
      const std::string errors = allErrors(nullptr, nullptr, stmt);
      EXPECT_EQ(errors.substr(0, 6), std::string(c.state) + ":") << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    EXPECT_EQ(SQLExecDirect(stmt, sqlText("SELECT 1 /* closed */"), SQL_NTS), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  for (const std::string& text : texts(executes())) EXPECT_EQ(text.find("open"), std::string::npos) << text;
}

// Every call on a handle but the diagnostic functions begins by emptying
// the handle's records: a refusal the driver makes before it asks the
// client (or a success) answers with its own records only, never beside
// those of the call before, which the server's failure left with the
// client (a statement's) or a failed connect left (a connection's).
TEST_F(Statements, ARefusalIsTheOneRecordOfItsCall) {
  start();
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    SQLHDBC failed = nullptr;
    ASSERT_EQ(SQLAllocConnect(s.env, &failed), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLPOINTER token = nullptr;
    SQLCHAR text[64];
    SQLSMALLINT small = 0;
    SQLULEN size = 0;
    SQLLEN number = 0;
    SQLUSMALLINT supported = 0;
    struct Case {
      const char* what;
      std::function<SQLRETURN()> call;
      const char* state;  // the call's one record; "" for none
    };
    const Case onStatement[] = {
        {"SQLBindParameter",
         [&] { return SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, -25, SQL_INTEGER, 0, 0, &value, 0, nullptr); },
         "S1003"},
        {"SQLParamData", [&] { return SQLParamData(stmt, &token); }, "S1DE0"},
        {"SQLPutData", [&] { return SQLPutData(stmt, text, 1); }, "S1DE0"},
        {"SQLSetCursorName", [&] { return SQLSetCursorName(stmt, sqlText("c"), -5); }, "S1090"},
        {"SQLGetCursorName", [&] { return SQLGetCursorName(stmt, text, -1, &small); }, "S1090"},
        {"SQLExtendedFetch", [&] { return SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &size, nullptr); }, "S1106"},
        {"SQLDescribeCol",
         [&] { return SQLDescribeCol(stmt, 9, text, sizeof text, &small, &small, &size, &small, &small); }, "S1002"},
        {"SQLNumParams", [&] { return SQLNumParams(stmt, &small); }, "S1010"},
        {"SQLTablesW", [&] { return SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, -7, nullptr, 0); }, "S1090"},
        {"SQLPrepare", [&] { return SQLPrepare(stmt, nullptr, SQL_NTS); }, "S1009"},
        {"SQLColAttribute",
         [&] { return SQLColAttribute(stmt, 1, SQL_DESC_BASE_TABLE_NAME, text, sizeof text, &small, &number); },
         "S1091"},
    };
    for (const Case& c : onStatement) {
      SCOPED_TRACE(c.what);
      // The server's failure first, left unread.
      EXPECT_EQ(SQLExecDirect(stmt, sqlText("SELECT v FROM nowhere"), SQL_NTS), SQL_ERROR);
      EXPECT_EQ(c.call(), c.state[0] == '\0' ? SQL_SUCCESS : SQL_ERROR);
      const std::string errors = allErrors(nullptr, nullptr, stmt);
      EXPECT_EQ(errors.substr(0, 5), c.state) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.state[0] == '\0' ? 0 : 1) << errors;
    }
    const Case onConnection[] = {
        {"SQLGetInfo", [&] { return SQLGetInfo(failed, 9999, text, sizeof text, &small); }, "S1096"},
        {"SQLGetInfo of the driver", [&] { return SQLGetInfo(failed, SQL_DRIVER_NAME, text, sizeof text, &small); },
         ""},
        {"SQLSetConnectOption", [&] { return SQLSetConnectOption(failed, 9999, 0); }, "S1C00"},
        {"SQLSetConnectAttr", [&] { return SQLSetConnectAttr(failed, 9999, nullptr, 0); }, "S1C00"},
        {"SQLGetFunctions", [&] { return SQLGetFunctions(failed, SQL_API_SQLFETCH, &supported); }, ""},
        {"SQLConnect", [&] { return SQLConnect(failed, sqlText("rdatest"), -7, nullptr, 0, nullptr, 0); }, "S1090"},
        {"SQLDriverConnect",
         [&] { return SQLDriverConnect(failed, nullptr, sqlText("DSN=rdatest"), SQL_NTS, nullptr, 0, nullptr, 77); },
         "S1110"},
        {"SQLBrowseConnect",
         [&] { return SQLBrowseConnect(failed, sqlText("DSN=rdatest"), -7, nullptr, 0, nullptr); }, "S1090"},
    };
    for (const Case& c : onConnection) {
      SCOPED_TRACE(c.what);
      // A connect that failed first (its records are the client's), and a
      // refusal of the driver's before it, both left unread.
      EXPECT_EQ(SQLSetConnectOption(failed, 8888, 0), SQL_ERROR);
      EXPECT_EQ(SQLConnect(failed, sqlText("nosuchdsn"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS),
                SQL_ERROR);
      EXPECT_EQ(c.call(), c.state[0] == '\0' ? SQL_SUCCESS : SQL_ERROR);
      const std::string errors = allErrors(nullptr, failed, nullptr);
      EXPECT_EQ(errors.substr(0, 5), c.state) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.state[0] == '\0' ? 0 : 1) << errors;
    }
    EXPECT_EQ(SQLFreeConnect(failed), SQL_SUCCESS);

    // A success with information keeps its record for as long as only the
    // diagnostic functions read it; the next call takes it away.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
    SQLCHAR state[6] = {0};
    SQLCHAR message[512];
    SQLINTEGER native = 0;
    SQLINTEGER count = 0;
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(count, 1);
      ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &small),
                SQL_SUCCESS);
      EXPECT_STREQ(reinterpret_cast<char*>(state), "01S02");
    }
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt).substr(0, 6), "01S02:") << "SQLError reads it too";
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLGetStmtOption(stmt, SQL_ROWSET_SIZE, &size), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &small), SQL_NO_DATA);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

}  // namespace

namespace {

std::u16string utf16(const std::wstring& w) {
  std::u16string out;
  for (wchar_t c : w) {
    if (c > 0xFFFF) {
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      out += static_cast<char16_t>(0xD800 | (v >> 10));
      out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Under unixODBC an application's SQL_C_WCHAR parameters are UTF-16 with
// byte lengths; the peer stores UTF-8.
TEST_F(Statements, Utf16ParametersUnderUnixOdbc) {
  start();
  inChild([&] {
    QvSetWideUnitForTest(2);
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE w(x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO w VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    // Bound once with a small buffer; each execution reads the current text.
    std::u16string text = utf16(L"a\u00e9\U0001F600");
    text.reserve(64);
    SQLLEN bytes = static_cast<SQLLEN>(text.size() * 2);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, text.data(), bytes, &bytes),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    text = utf16(L"longer text \u00e9\u00e9\u00e9 \U0001F600\U0001F600");
    bytes = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, text.data(), 0, &bytes),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    bytes = SQL_NULL_DATA;
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    bytes = 0;
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);

    // Pieces of a long value split between the halves of a pair.
    bytes = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, &bytes, 0, &bytes),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &bytes) << "the application's token, not the driver's copy";
    const std::u16string whole = utf16(L"x\U0001F600y\U0001F601");
    EXPECT_EQ(SQLPutData(stmt, const_cast<char16_t*>(whole.data()), 4), SQL_SUCCESS);      // x and a high half
    EXPECT_EQ(SQLPutData(stmt, const_cast<char16_t*>(whole.data()) + 2, 6), SQL_SUCCESS);  // low half, y, high half
    EXPECT_EQ(SQLPutData(stmt, const_cast<char16_t*>(whole.data()) + 5, 2), SQL_SUCCESS);  // low half
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  EXPECT_EQ(query("SELECT quote(x) FROM w ORDER BY rowid"),
            (std::vector<std::string>{"'a\xC3\xA9\xF0\x9F\x98\x80'",
                                      "'longer text \xC3\xA9\xC3\xA9\xC3\xA9 \xF0\x9F\x98\x80\xF0\x9F\x98\x80'", "NULL",
                                      "''", "'x\xF0\x9F\x98\x80y\xF0\x9F\x98\x81'"}));
}

// SQLPutData pieces of any byte length (pyodbc sends pieces of 255 bytes):
// an odd byte waits for the next piece; a text that ends on one is refused,
// as is a bound text of an odd byte length (or, in 4-byte characters, of a
// length that ends inside a character).
TEST_F(Statements, Utf16PiecesOfAnyByteLength) {
  std::wstring text;
  for (int i = 0; i < 100; ++i) text += L"\u00e9\U0001F600x";
  const std::u16string units = utf16(text);
  std::string hex;
  for (int i = 0; i < 100; ++i) hex += "C3A9F09F988078";
  start();
  inChild([&] {
    QvSetWideUnitForTest(2);
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE w(n INTEGER, x)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO w VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER n = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &n, 0, nullptr), SQL_SUCCESS);
    std::vector<char> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, &ind, 0, &ind),
              SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    for (const SQLLEN piece : {1, 3, 255}) {
      n = static_cast<SQLINTEGER>(piece);
      ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
      ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
      for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(piece)) {
        const auto length = std::min<SQLLEN>(piece, static_cast<SQLLEN>(bytes.size() - at));
        ASSERT_EQ(SQLPutData(stmt, bytes.data() + at, length), SQL_SUCCESS) << piece << " at " << at;
      }
      EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << piece << allErrors(nullptr, nullptr, stmt);
    }
    // The last byte of a unit never comes.
    n = 7;
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(SQLPutData(stmt, bytes.data(), 4), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, bytes.data() + 4, 1), SQL_SUCCESS);
    // The wide calls speak UTF-16 here: the narrow SQLError reads the state.
    auto state = [](SQLHSTMT h) {
      SQLCHAR st[6] = "";
      SQLINTEGER native = 0;
      SQLCHAR text[512];
      SQLSMALLINT length = 0;
      SQLError(nullptr, nullptr, h, st, &native, text, sizeof text, &length);
      return std::string(reinterpret_cast<char*>(st));
    };
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
    EXPECT_EQ(state(stmt), "S1090");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    // Nor does it for a bound text.
    stmt = s.newStatement();
    ASSERT_EQ(SQLPrepare(stmt, sqlText("INSERT INTO w VALUES (8, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLLEN odd = 5;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, bytes.data(), 0, &odd),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(state(stmt), "S1090");
    odd = 6;
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << allErrors(nullptr, nullptr, stmt);
    // In 4-byte characters a length must hold whole ones too.
    QvSetWideUnitForTest(4);
    const std::wstring four = L"ab";
    SQLLEN partial = 6;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0,
                               const_cast<wchar_t*>(four.c_str()), 0, &partial),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(nextError(nullptr, nullptr, stmt).state, L"S1090");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  EXPECT_EQ(query("SELECT n, hex(x) FROM w ORDER BY rowid"),
            (std::vector<std::string>{"1|" + hex, "3|" + hex, "255|" + hex, "8|C3A9F09F9880"}));
}

}  // namespace
