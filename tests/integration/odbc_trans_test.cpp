// Transactions as python3-pyodbc meets them through unixODBC against
// rdapeer: autocommit reads that end their transaction when their cursor
// closes, and connections whose server has gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/row_outcomes.h"

namespace {

class DriverManagerTransactions : public PeerDatabaseTest {
 protected:
  DriverManagerTransactions() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void startPeer(const std::vector<std::string>& options = {}) {
    StackConfig c;
    c.responseTimeOut = 10;
    PeerDatabaseTest::startPeer(options, c);
  }
  ProgramRun python(const std::string& script) {
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c", "import pyodbc\n" + script});
    expectCleanRun(r, "pyodbc");
    return r;
  }
};

const std::string kConnect = "pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)";

// The two roads of autocommit mode: the peer applies it itself (its
// default), or leaves the commits to the driver (statement options
// without bit 8).
const std::vector<std::vector<std::string>> kRoads = {{}, kPeerDriverCommits};

// A Python function of a script that calls a driver manager's library
// through ctypes (as `odbc`): the SQLSTATEs of every record of a handle,
// joined by commas, "-" for none.
const std::string kStates =
    "def states(kind, h):\n"
    "    out, n = [], 1\n"
    "    state, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(1024)\n"
    "    while odbc.SQLGetDiagRec(kind, h, n, state, None, text, 1024, None) in (0, 1):\n"
    "        out.append(state.value.decode())\n"
    "        n += 1\n"
    "    return ','.join(out) or '-'\n";

// Two connections in autocommit mode on one database: A counts, B inserts,
// and A's next count sees B's row however A's cursor ended (read to the
// end and kept, closed, dropped for a new cursor, or executed again); A's
// own insert goes in.
TEST_F(DriverManagerTransactions, AutocommitReadEndsItsTransactionWithItsCursor) {
  for (const auto& road : kRoads) {
    startPeer(road);
    sql("DROP TABLE IF EXISTS x; CREATE TABLE x(i INTEGER)");
    const ProgramRun r = python(
        "a = " + kConnect + "\n"
        "b = " + kConnect + "\n"
        "kept = []\n"
        "def fetched_all():\n"
        "    kept.append(a.cursor())\n"
        "    return kept[-1].execute('SELECT count(*) FROM x').fetchall()[0][0]\n"
        "def closed():\n"
        "    cur = a.cursor()\n"
        "    n = cur.execute('SELECT count(*) FROM x').fetchone()[0]\n"
        "    cur.close()\n"
        "    return n\n"
        "def new_cursor():\n"
        "    return a.cursor().execute('SELECT count(*) FROM x').fetchone()[0]\n"
        "def same_cursor(cur=a.cursor()):\n"
        "    return cur.execute('SELECT count(*) FROM x').fetchone()[0]\n"
        "for how in (fetched_all, closed, new_cursor, same_cursor):\n"
        "    before = how()\n"
        "    b.cursor().execute('INSERT INTO x VALUES (1)')\n"
        "    print(how.__name__, before, how())\n"
        "try:\n"
        "    a.cursor().execute('INSERT INTO x VALUES (2)')\n"
        "    print('insert done')\n"
        "except pyodbc.Error as e:\n"
        "    print('insert', e.args[0], e.args[1])\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "fetched_all 0 1\nclosed 1 2\nnew_cursor 2 3\nsame_cursor 3 4\ninsert done\n") << r.err;
    EXPECT_EQ(query("SELECT i, count(*) FROM x GROUP BY i"), (std::vector<std::string>{"1|4", "2|1"}));
  }
}

// A server whose commit closes every cursor of the connection: the commit
// of a read waits for the last cursor (a second cursor's close leaves the
// first one open and readable), and comes when that one closes.
TEST_F(DriverManagerTransactions, AutocommitReadWaitsForTheLastOpenCursor) {
  sql("CREATE TABLE x(i INTEGER); CREATE TABLE y(i INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO y SELECT i FROM n;");
  startPeer(joined(kPeerDriverCommits, {"--info", "23=1"}));
  const ProgramRun r = python(
      "a = " + kConnect + "\n"
      "b = " + kConnect + "\n"
      "def count():\n"
      "    return a.cursor().execute('SELECT count(*) FROM x').fetchone()[0]\n"
      "c1 = a.cursor()\n"
      "c1.execute('SELECT i FROM y ORDER BY i')\n"
      "first = c1.fetchone()[0]\n"
      "print('counted', count())\n"
      "b.cursor().execute('INSERT INTO x VALUES (1)')\n"
      "print('rest', first, len(c1.fetchall()))\n"
      "c1.close()\n"
      "print('closed', count())\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "counted 0\nrest 1 299\nclosed 1\n") << r.err;
}

// The scripts of the two tests below: connections A and B with cursors ca
// and cb, table fl holding row 1; and, in a loop over `failing`, A runs it
// and B inserts row n, each outcome printed.
const std::string kTwoConnectionsOnTableFl =
    "a = " + kConnect + "\n"
    "b = " + kConnect + "\n"
    "ca = a.cursor()\n"
    "cb = b.cursor()\n"
    "ca.execute('CREATE TABLE fl (id INTEGER PRIMARY KEY, v VARCHAR(3))')\n"
    "ca.execute(\"INSERT INTO fl VALUES (1, 'a')\")\n"
    "n = 10\n";
const std::string kFailingThenB =
    "    try:\n"
    "        ca.execute(failing)\n"
    "        state = 'no failure'\n"
    "    except pyodbc.Error as e:\n"
    "        state = e.args[0]\n"
    "    try:\n"
    "        cb.execute('INSERT INTO fl VALUES (?, ?)', n, 'b')\n"
    "        print(state, 'then B in')\n"
    "    except pyodbc.Error as e:\n"
    "        print(state, 'then B', e.args[0], e.args[1])\n"
    "    n += 1\n";

// Two connections in autocommit mode on one database, the peer serving
// them in one process and in a child each: a statement of A that fails (a
// key already there, a table that does not exist, a value longer than its
// column, in an INSERT and in an UPDATE) ends its transaction, so that B's
// insert goes in at once (without that B gets 40001 for as long as A stays
// idle), and nothing of A's failed statements is stored.
TEST_F(DriverManagerTransactions, AFailedAutocommitStatementEndsItsTransaction) {
  for (const auto& road : kRoads) {
    for (const bool fork : {false, true}) {
      std::vector<std::string> options = road;
      if (fork) options.push_back("--fork");
      startPeer(options);
      sql("DROP TABLE IF EXISTS fl");
      const ProgramRun r = python(
          kTwoConnectionsOnTableFl +
          "for failing in (\"INSERT INTO fl VALUES (1, 'b')\", 'INSERT INTO missing VALUES (1)',\n"
          "                \"INSERT INTO fl VALUES (2, 'long')\", \"UPDATE fl SET v = 'long' WHERE id = 1\"):\n" +
          kFailingThenB);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, "23000 then B in\n42S02 then B in\n22001 then B in\n22001 then B in\n")
          << fork << road.size() << r.err;
      EXPECT_EQ(query("SELECT id, v FROM fl ORDER BY id"),
                (std::vector<std::string>{"1|a", "10|b", "11|b", "12|b", "13|b"}))
          << fork << road.size();
    }
  }
}

// The same while A has a cursor open at the server (a query read to its
// first row, whose rows fill more than one block): a failed write of A
// ends its transaction when it fails, so that B's insert goes in at once
// (without that A keeps its write lock until the cursor ends: B gets 40001,
// at once or after the peer's 5 s wait for the lock with --fork), and A's
// cursor reads on to its last row.
TEST_F(DriverManagerTransactions, AFailedAutocommitWriteEndsItsTransactionWhileACursorReads) {
  for (const auto& road : kRoads) {
    for (const bool fork : {false, true}) {
      std::vector<std::string> options = road;
      if (fork) options.push_back("--fork");
      startPeer(options);
      sql("DROP TABLE IF EXISTS fl; DROP TABLE IF EXISTS y; CREATE TABLE y(i INTEGER);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO y SELECT i FROM n;");
      const ProgramRun r = python(
          kTwoConnectionsOnTableFl +
          "for failing in (\"INSERT INTO fl VALUES (1, 'b')\", \"UPDATE fl SET v = 'long' WHERE id = 1\",\n"
          "                \"DELETE FROM missing\"):\n"
          "    reader = a.cursor()\n"
          "    reader.execute('SELECT i FROM y ORDER BY i')\n"
          "    first = reader.fetchone()[0]\n" +
          kFailingThenB +
          "    print('read', first, len(reader.fetchall()))\n");
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out,
                "23000 then B in\nread 1 299\n22001 then B in\nread 1 299\n42S02 then B in\nread 1 299\n")
          << fork << road.size() << r.err;
      EXPECT_EQ(query("SELECT id, v FROM fl ORDER BY id"), (std::vector<std::string>{"1|a", "10|b", "11|b", "12|b"}))
          << fork << road.size();
    }
  }
}

// Autocommit where the driver commits, with the server turning its N-th
// commit into a rollback, for every N from the connect's own commits past
// the script's last statement: each write (a plain INSERT, INSERT ...
// RETURNING, a procedure that inserts and returns the row, a write behind a
// comment or a WITH, prepared and direct) that answered success is in the
// database, and the one whose commit was rolled back failed with 40000 and
// left nothing. Reads between them lose nothing either way.
TEST_F(DriverManagerTransactions, AWriteWhoseCommitIsRolledBackFailsWith40000) {
  // name, value it writes (0: a read).
  const std::vector<std::pair<std::string, int>> statements = {
      {"plain", 1}, {"returning", 2}, {"read", 0},  {"call", 3},      {"comment", 4},
      {"with", 5},  {"prepared", 6},  {"read2", 0}, {"plainprep", 7}, {"update", 8},
  };
  const std::string script =
      "c = " + kConnect + "\n"
      "cur = c.cursor()\n"
      "def run(name, text, *args):\n"
      "    try:\n"
      "        cur.execute(text, *args)\n"
      "        if cur.description is not None:\n"
      "            cur.fetchall()\n"
      "        print(name, 'ok')\n"
      "    except pyodbc.Error as e:\n"
      "        print(name, 'fail', e.args[0])\n"
      "run('plain', 'INSERT INTO r VALUES (1)')\n"
      "run('returning', 'INSERT INTO r VALUES (2) RETURNING i')\n"
      "run('read', 'SELECT count(*) FROM r')\n"
      "run('call', '{call pw(3)}')\n"
      "run('comment', '/* FOR UPDATE */ INSERT INTO r VALUES (4) RETURNING i')\n"
      "run('with', 'WITH v(i) AS (SELECT 5) INSERT INTO r SELECT i FROM v RETURNING i')\n"
      "run('prepared', 'INSERT INTO r VALUES (?) RETURNING i', 6)\n"
      "run('read2', 'select i from r')\n"
      "run('plainprep', 'INSERT INTO r VALUES (?)', 7)\n"
      "run('update', 'UPDATE u SET i = 8 RETURNING i')\n";
  std::map<std::string, int> failed;  // by statement: how many runs it failed in
  for (int n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    sql("DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER); DROP TABLE IF EXISTS u; CREATE TABLE u(i INTEGER);"
        "INSERT INTO u VALUES (0);"
        "CREATE TABLE IF NOT EXISTS rdapeer_procedures (name TEXT NOT NULL, kind TEXT NOT NULL, "
        "seq INTEGER NOT NULL, body TEXT NOT NULL); DELETE FROM rdapeer_procedures;"
        "INSERT INTO rdapeer_procedures VALUES ('pw', 'IN', 1, 'a INTEGER'),"
        "  ('pw', 'RESULT', 1, 'INSERT INTO r VALUES (?1) RETURNING i');");
    startPeer(joined(kPeerDriverCommits, {"--commit-rollback", std::to_string(n)}));
    const ProgramRun r = python(script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string name, outcome, state;
    size_t seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
      std::istringstream words(line);
      state.clear();
      words >> name >> outcome >> state;
      ASSERT_LT(seen, statements.size()) << r.out;
      ASSERT_EQ(name, statements[seen].first) << r.out;
      const int value = statements[seen].second;
      if (value == 0) {
        EXPECT_EQ(outcome, "ok") << line;
        continue;
      }
      const std::string where =
          value == 8 ? "SELECT count(*) FROM u WHERE i = 8" : "SELECT count(*) FROM r WHERE i = " + std::to_string(value);
      if (outcome == "ok") {
        EXPECT_EQ(query(where), std::vector<std::string>{"1"}) << line << " answered success, but is not stored";
      } else {
        ++failed[name];
        EXPECT_EQ(state, "40000") << line;
        EXPECT_EQ(query(where), std::vector<std::string>{"0"}) << line << " failed, but is stored";
      }
    }
    EXPECT_EQ(seen, statements.size()) << r.out << r.err;
  }
  // Each write met the rolled-back commit in one run.
  for (const auto& [name, value] : statements)
    if (value != 0) {
      EXPECT_EQ(failed[name], 1) << name;
    }
}

// A transaction that SQLite rolls back itself as one of its statements
// fails (INSERT OR ROLLBACK, RAISE(ROLLBACK) in a trigger), autocommit off:
// what the application writes after it goes with the transaction's end.
// Its rollback stores nothing; its commit, and switching autocommit on,
// fail with 40000 and store nothing. The next transaction is stored by its
// commit. On both roads of autocommit.
TEST_F(DriverManagerTransactions, WhatFollowsARollbackOfSQLiteIsStoredByNoEnd) {
  const std::string script = "c = " + kConnect + R"PY(
c.autocommit = False
cur = c.cursor()
for failing in ["INSERT OR ROLLBACK INTO t VALUES (1, 'again')", "INSERT INTO t VALUES (-1, 'below')"]:
    for how in ('rollback', 'commit', 'autocommit'):
        cur.execute("INSERT INTO t VALUES (2, 'before')")
        try:
            cur.execute(failing)
        except pyodbc.Error as e:
            print('failed', e.args[0])
        cur.execute("INSERT INTO t VALUES (3, 'after')")
        try:
            if how == 'rollback':
                c.rollback()
            elif how == 'commit':
                c.commit()
            else:
                c.autocommit = True
            print(how, 'ok')
        except pyodbc.Error as e:
            print(how, e.args[0])
        c.autocommit = False
        c.rollback()
cur.execute("INSERT INTO t VALUES (4, 'kept')")
c.commit()
)PY";
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the peer commits" : "the driver commits");
    sql("DROP TABLE IF EXISTS t; CREATE TABLE t(k INTEGER PRIMARY KEY, v VARCHAR(10));"
        "INSERT INTO t VALUES (1, 'first');"
        "CREATE TRIGGER t_keys BEFORE INSERT ON t WHEN NEW.k < 0 BEGIN SELECT RAISE(ROLLBACK, 'no key below 0'); END");
    startPeer(road);
    const ProgramRun r = python(script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string once = "failed 23000\nrollback ok\nfailed 23000\ncommit 40000\nfailed 23000\nautocommit 40000\n";
    EXPECT_EQ(r.out, once + once) << r.err;
    EXPECT_EQ(query("SELECT group_concat(k) FROM t"), std::vector<std::string>{"1,4"});
  }
}

// Six INSERT ... RETURNING of 250 rows, each read to its first row and its
// cursor closed, while the peer turns the N-th commit of the association
// into a rollback. pyodbc does not look at what a close answers: the
// execution tells it. Each execution that answered success is stored
// whole, the one that failed (40000, where the driver commits) stored
// nothing, and the next execution on the cursor runs. Where the server
// commits, all six are stored.
TEST_F(DriverManagerTransactions, AWriteThatReturnsRowsReadInPartIsStoredWhenItsExecutionSucceeds) {
  const std::string script =
      "c = " + kConnect + "\n"
      "cur = c.cursor()\n"
      "for n in range(1, 7):\n"
      "    try:\n"
      "        cur.execute('INSERT INTO rp SELECT ? + x FROM seq RETURNING id', n * 1000)\n"
      "        cur.fetchone()\n"
      "        cur.close()\n"
      "        print(n, 'ok')\n"
      "    except pyodbc.Error as e:\n"
      "        print(n, 'fail', e.args[0])\n"
      "    cur = c.cursor()\n";
  for (const auto& road : kRoads) {
    int failures = 0;
    for (int n = 1; n <= 8; ++n) {
      SCOPED_TRACE(std::string(road.empty() ? "the server commits" : "the driver commits") + ", commit " +
                   std::to_string(n));
      sql("DROP TABLE IF EXISTS rp; CREATE TABLE rp(id INTEGER PRIMARY KEY); DROP TABLE IF EXISTS seq;"
          "CREATE TABLE seq(x INTEGER PRIMARY KEY); WITH RECURSIVE q(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM q "
          "WHERE x < 250) INSERT INTO seq SELECT x FROM q;");
      startPeer(joined(road, {"--commit-rollback", std::to_string(n)}));
      const ProgramRun r = python(script);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      std::istringstream lines(r.out);
      size_t seen = 0;
      for (std::string line; std::getline(lines, line); ++seen) {
        std::istringstream words(line);
        std::string write, outcome, state;
        words >> write >> outcome >> state;
        const std::vector<std::string> stored = query("SELECT count(*) FROM rp WHERE (id - 1) / 1000 = " + write);
        if (outcome == "ok") {
          EXPECT_EQ(stored, std::vector<std::string>{"250"}) << line << " answered success";
          continue;
        }
        ++failures;
        EXPECT_EQ(state, "40000") << line;
        EXPECT_EQ(stored, std::vector<std::string>{"0"}) << line << " failed, but is stored";
      }
      EXPECT_EQ(seen, 6u) << r.out << r.err;
    }
    EXPECT_EQ(failures > 0, !road.empty()) << failures << " executions failed";
  }
}

// A commit whose answer no call waited for (a query's, a freed
// statement's) and that the server turned into a rollback is told once,
// to the first call that can carry it, and fails no statement after it:
// for whichever of the connect's and the program's commits is rolled back,
// each parameterised INSERT on a new cursor succeeds, except one whose own
// commit it is, and what succeeded is stored.
TEST_F(DriverManagerTransactions, ALateCommitFailureFailsNoLaterStatement) {
  const std::string script =
      "c = " + kConnect + "\n"
      "reader = c.cursor()\n"
      "reader.execute('SELECT i FROM hundred').fetchall()\n"
      "cur = c.cursor()\n"
      "for i in (1, 2, 3):\n"
      "    try:\n"
      "        cur.execute('INSERT INTO li VALUES (?)', i)\n"
      "        print(i, 'ok')\n"
      "    except pyodbc.Error as e:\n"
      "        print(i, 'fail', e.args[0], 'earlier query' in e.args[1])\n";
  for (int n = 6; n <= 16; ++n) {
    SCOPED_TRACE(n);
    sql("DROP TABLE IF EXISTS li; CREATE TABLE li(i INTEGER); DROP TABLE IF EXISTS hundred; CREATE TABLE hundred(i);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) INSERT INTO hundred SELECT i FROM n");
    startPeer(joined(kPeerDriverCommits, {"--commit-rollback", std::to_string(n)}));
    const ProgramRun r = python(script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    int failures = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string i, outcome, state, late;
      words >> i >> outcome >> state >> late;
      const std::vector<std::string> stored = query("SELECT count(*) FROM li WHERE i = " + i);
      if (outcome == "ok") {
        EXPECT_EQ(stored, std::vector<std::string>{"1"}) << line;
        continue;
      }
      ++failures;
      EXPECT_EQ(state + " " + late, "40000 False") << line;
      EXPECT_EQ(stored, std::vector<std::string>{"0"}) << line;
    }
    EXPECT_LE(failures, 1) << r.out;
  }
}

// The same in C programs through unixODBC, through iODBC and linked to the
// driver, on three connections each, as the server turns the 30th commit
// of each association into a rollback: a text, a prepared INSERT with a
// bound parameter, an INSERT ... RETURNING read to its end and closed.
// Every row said done is stored, the one said failed (40000) is not.
TEST_F(DriverManagerTransactions, AWriteWhoseCommitIsRolledBackFailsWith40000InCPrograms) {
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    SCOPED_TRACE(program);
    sql("DROP TABLE IF EXISTS cf0; DROP TABLE IF EXISTS cf1; DROP TABLE IF EXISTS cf2;"
        "CREATE TABLE cf0(id INTEGER PRIMARY KEY); CREATE TABLE cf1(id INTEGER PRIMARY KEY);"
        "CREATE TABLE cf2(id INTEGER PRIMARY KEY);");
    startPeer(joined(kPeerDriverCommits, {"--commit-rollback", "30"}));
    std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
    const ProgramRun r = box_->run({program, "commitfailure", "rdatest", "u", "p"}, "", std::chrono::seconds(60), false);
    expectCleanRun(r, program);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const RowOutcomes said = rowOutcomes(r.out, 3);
    EXPECT_TRUE(said.other.empty()) << r.out;
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(said.failed[k].size(), 1u) << "connection " << k << "\n" << r.out;
      EXPECT_EQ(said.failed[k][0].state, "40000") << "row " << said.failed[k][0].id;
      EXPECT_EQ(query("SELECT id FROM cf" + std::to_string(k) + " ORDER BY id"), said.done[k]) << "connection " << k;
    }
  }
}

// A cursor of a connection whose server has gone, freed before the driver
// noticed: one with an open result, one whose result was closed, and one
// left for the interpreter's exit each free their statement without an
// error.
TEST_F(DriverManagerTransactions, CursorsOfAGoneServerAreFreed) {
  const struct {
    const char* name;
    const char* read;   // after the execution
    const char* freed;  // once the server has gone
  } cases[] = {
      {"open result", "", "cur.close()\n"},
      {"closed result", "cur.fetchall()\n", "cur.close()\n"},
      {"left for the exit", "", ""},
  };
  for (const auto& k : cases) {
    startPeer();
    sql("CREATE TABLE IF NOT EXISTS y(i INTEGER); DELETE FROM y; INSERT INTO y VALUES (1), (2), (3);");
    const ProgramRun r = python(
        "import os, signal\n"
        "c = " + kConnect + "\n"
        "cur = c.cursor()\n"
        "cur.execute('SELECT i FROM y WHERE i > ?', 0).fetchone()\n" +
        k.read + "os.kill(" + std::to_string(peer_->pid()) + ", signal.SIGKILL)\n" + "try:\n    " + k.freed +
        "    print('freed')\n"
        "except pyodbc.Error as e:\n"
        "    print(e.args[0], e.args[1])\n");
    EXPECT_EQ(r.status, 0) << k.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "freed\n") << k.name << "\n" << r.err;
    EXPECT_EQ(r.err, "") << k.name;
  }
}

// The first call that finds the association lost says 08S01, as every
// later call does: after the server was killed, and after it aborted the
// association.
TEST_F(DriverManagerTransactions, TheFirstReportOfALostAssociationIs08S01) {
  for (const bool killed : {true, false}) {
    startPeer(killed ? std::vector<std::string>{} : std::vector<std::string>{"--abort-after", "40"});
    const ProgramRun r = python(
        "import os, signal\n"
        "c = " + kConnect + "\n"
        "cur = c.cursor()\n"
        "cur.execute('CREATE TABLE IF NOT EXISTS t(i INTEGER)')\n" +
        (killed ? "os.kill(" + std::to_string(peer_->pid()) + ", signal.SIGKILL)\n" : "") +
        "failed = []\n"
        "for i in range(100):\n"
        "    try:\n"
        "        cur.execute('INSERT INTO t VALUES (?)', i)\n"
        "    except pyodbc.Error as e:\n"
        "        failed.append(e.args[0])\n"
        "        print(e.args[1])\n"
        "    if len(failed) == 2:\n"
        "        break\n"
        "print(failed)\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("['08S01', '08S01']\n"), std::string::npos) << killed << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("[08S01] [Quenlow][Varenta JDBC]RDA error: Connection failure"), std::string::npos) << r.out;
  }
}



// Autocommit switched on (pyodbc's `autocommit = True`) with a transaction
// of the application's open, after a statement met the loss of the
// association (the server was killed): the commit it asks for cannot go,
// and it raises 08S01 saying that the transaction's changes are not
// stored, as commit() does; the row is not in the file. On both roads.
TEST_F(DriverManagerTransactions, AutocommitSwitchedOnAfterTheServerDiedRaises08S01) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    startPeer(road);
    sql("DROP TABLE IF EXISTS ac; CREATE TABLE ac(i INTEGER)");
    const ProgramRun r = python(
        "import os, signal, socket, time\n"
        "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=False)\n"
        "cur = c.cursor()\n"
        "cur.execute('INSERT INTO ac VALUES (1)')\n"
        "os.kill(" + std::to_string(peer_->pid()) + ", signal.SIGKILL)\n"
        "for _ in range(500):\n"
        "    try:\n"
        "        socket.create_connection(('127.0.0.1', " + std::to_string(peer_->port()) + ")).close()\n"
        "        time.sleep(0.02)\n"
        "    except OSError:\n"
        "        break\n"
        "for what, call in (('select', lambda: cur.execute('SELECT 1')),\n"
        "                   ('autocommit', lambda: setattr(c, 'autocommit', True)),\n"
        "                   ('commit', c.commit)):\n"
        "    try:\n"
        "        call()\n"
        "        print(what, 'done')\n"
        "    except pyodbc.Error as e:\n"
        "        print(what, e.args[0], 'its changes are not stored' in e.args[1], 'unknown' in e.args[1])\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "select 08S01 False False\nautocommit 08S01 True False\ncommit 08S01 True False\n") << r.err;
    EXPECT_EQ(query("SELECT count(*) FROM ac"), std::vector<std::string>{"0"});
    peer_.reset();
  }
}

// DBD::ODBC executing a prepared INSERT ... RETURNING of 250 rows twice,
// its first FETCH refused: where the driver commits, the first execution
// fails as its rows are read and stores nothing, and the second runs on
// the same statement (its cursor was closed at the server too); where the
// server commits, the first execution's fetch meets the refusal, and the
// second runs after DBD::ODBC's close. On both roads.
TEST_F(DriverManagerTransactions, DbdOdbcExecutesAgainAfterAFailedReadOfAWritesRows) {
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    startPeer(joined(road, {"--fail-fetch", "1"}));
    sql("DROP TABLE IF EXISTS rp; CREATE TABLE rp(id INTEGER PRIMARY KEY); DROP TABLE IF EXISTS seq;"
        "CREATE TABLE seq(x INTEGER PRIMARY KEY); WITH RECURSIVE q(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM q "
        "WHERE x < 250) INSERT INTO seq SELECT x FROM q;");
    const ProgramRun r = box_->run({"/usr/bin/perl", "-e",
                                    "use DBI;\n"
                                    "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p',\n"
                                    "  {RaiseError => 1, PrintError => 0, AutoCommit => 1});\n"
                                    "my $s = $d->prepare('INSERT INTO rp SELECT ? + x FROM seq RETURNING id');\n"
                                    "for my $base (1000, 2000) {\n"
                                    "  my $n = 0;\n"
                                    "  eval { $s->execute($base); $n++ while $s->fetchrow_array; print \"$base read $n\\n\"; 1 }\n"
                                    "    or print \"$base \", $s->state, \" after $n\\n\";\n"
                                    "}\n"
                                    "$d->disconnect;\n"});
    expectCleanRun(r, "DBD::ODBC");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (road.empty()) {
      EXPECT_EQ(r.out, "1000 HY000 after 100\n2000 read 250\n") << r.err;
      EXPECT_EQ(query("SELECT count(*) FROM rp"), std::vector<std::string>{"500"});
    } else {
      EXPECT_EQ(r.out, "1000 HY000 after 0\n2000 read 250\n") << r.err;
      EXPECT_EQ(query("SELECT count(*), min(id) FROM rp"), std::vector<std::string>{"250|2001"});
    }
  }
}

// DBD::ODBC switching autocommit on (`AutoCommit = 1`) while the cursor of
// an INSERT ... RETURNING of its manual transaction is open, read to its
// first row: the switch commits that transaction, and the cursor left open
// holds none, so a write beside it runs (no 25000), and the cursor reads on
// to its last row. On both roads.
TEST_F(DriverManagerTransactions, DbdOdbcWritesBesideACursorWhoseTransactionEnded) {
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    startPeer(road);
    sql("DROP TABLE IF EXISTS rp; CREATE TABLE rp(id INTEGER PRIMARY KEY); DROP TABLE IF EXISTS seq;"
        "CREATE TABLE seq(x INTEGER PRIMARY KEY); WITH RECURSIVE q(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM q "
        "WHERE x < 250) INSERT INTO seq SELECT x FROM q;");
    const ProgramRun r = box_->run({"/usr/bin/perl", "-e",
                                    "use DBI;\n"
                                    "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p',\n"
                                    "  {RaiseError => 1, PrintError => 0, AutoCommit => 0});\n"
                                    "my $c = $d->prepare('INSERT INTO rp SELECT 1000 + x FROM seq RETURNING id');\n"
                                    "$c->execute;\n"
                                    "my $n = () = $c->fetchrow_array;\n"
                                    "$d->{AutoCommit} = 1;\n"
                                    "eval { $d->do('INSERT INTO rp VALUES (1)'); print \"beside done\\n\"; 1 }\n"
                                    "  or print \"beside \", $d->state, \"\\n\";\n"
                                    "$n++ while $c->fetchrow_array;\n"
                                    "$c->finish;\n"
                                    "print \"read $n\\n\";\n"
                                    "$d->disconnect;\n"});
    expectCleanRun(r, "DBD::ODBC");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "beside done\nread 250\n") << r.err;
    EXPECT_EQ(query("SELECT count(*) FROM rp"), std::vector<std::string>{"251"});
  }
}

// DBD::ODBC (over unixODBC), AutoCommit off: an INSERT, AutoCommit switched
// on (the commit, then the server told, with the next transaction's
// R-BeginTransaction), another INSERT, while the server refuses the N-th
// R-BeginTransaction of the association, N swept over the connect and the
// calls. The switch never fails after its commit stored the first row, and
// each INSERT is stored exactly when it answered success. On both roads.
TEST_F(DriverManagerTransactions, DbdOdbcSwitchingAutocommitOnMeetsARefusedBegin) {
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  for (const auto& road : kRoads) {
    for (int n = 2; n <= 9; ++n) {
      SCOPED_TRACE(std::string(road.empty() ? "the server commits" : "the driver commits") + ", begin " +
                   std::to_string(n) + " refused");
      startPeer(joined(road, {"--fail-begin", std::to_string(n)}));
      sql("DROP TABLE IF EXISTS ac; CREATE TABLE ac(id INTEGER PRIMARY KEY)");
      const ProgramRun r =
          box_->run({"/usr/bin/perl", "-e",
                     "use DBI;\n"
                     "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p', {PrintError => 0, AutoCommit => 0})\n"
                     "  or do { print \"connect\\n\"; exit 0 };\n"
                     "my $a = $d->do('INSERT INTO ac VALUES (1)') ? 'ok' : $d->state;\n"
                     "my $s = eval { $d->{AutoCommit} = 1; 1 } && !$d->err ? 'ok' : $d->state;\n"
                     "my $b = $d->do('INSERT INTO ac VALUES (2)') ? 'ok' : $d->state;\n"
                     "print \"$a $s $b\\n\";\n"
                     "$d->disconnect;\n"});
      expectCleanRun(r, "DBD::ODBC");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      if (r.out == "connect\n") continue;
      std::istringstream words(r.out);
      std::string a, s, b;
      words >> a >> s >> b;
      EXPECT_EQ(s, "ok") << r.out << r.err;
      std::string stored;
      if (a == "ok" && s == "ok") stored += "1";
      if (b == "ok" && s == "ok") stored += std::string(stored.empty() ? "" : ",") + "2";
      EXPECT_EQ(query("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM ac ORDER BY id)"),
                std::vector<std::string>{stored})
          << r.out;
    }
  }
}

// In autocommit mode every statement ends its transaction, and with it its
// locks and its snapshot: those that answer SQL_NO_DATA (an UPDATE and a
// DELETE that change no row, a call whose output value does not come), a
// catalog call that fails (the columns of a
// view whose table is gone), and a cursor left before its last row and
// ended by SQLCloseCursor, SQLFreeStmt (SQL_CLOSE), SQLMoreResults,
// SQLCancel (nothing under way: the driver managers take the cursor as
// closed, and the handle executes again) or SQLFreeHandle. After each, a
// second connection's insert goes in and this connection's count sees it
// (a count one short is a snapshot kept from before). An ODBC 3
// application through unixODBC, through iODBC (where an UPDATE or DELETE
// that changes no row answers SQL_SUCCESS) and linked to the driver, with
// the peer's commits leaving cursors open and closing them.
TEST_F(DriverManagerTransactions, EveryAutocommitStatementEndsItsTransaction) {
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"update none", "rc 100 -"}, {"delete none", "rc 100 -"},  {"call output", "rc 100 -"},
      {"columns", "rc -1 42S02"}, {"closecursor", "rc 0 -"},   {"freestmt close", "rc 0 -"},
      {"moreresults", ""},       {"cancel", "rc 0 -"},         {"freehandle", "rc 0 -"},
  };
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    // Commits that close cursors or keep them, with the driver committing;
    // the peer applying autocommit sends none.
    for (const int road : {0, 1, 2}) {
      sql("DROP TABLE IF EXISTS x; DROP TABLE IF EXISTS y; DROP VIEW IF EXISTS broken;"
          "CREATE TABLE x(i INTEGER); CREATE TABLE y(i INTEGER);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO y SELECT i FROM n;"
          "CREATE TABLE gone(i INTEGER); CREATE VIEW broken AS SELECT i FROM gone; DROP TABLE gone;"
          "CREATE TABLE IF NOT EXISTS rdapeer_procedures (name TEXT NOT NULL, kind TEXT NOT NULL, "
          "seq INTEGER NOT NULL, body TEXT NOT NULL);"
          "DELETE FROM rdapeer_procedures; INSERT INTO rdapeer_procedures VALUES ('outonly', 'OUT', 1, 'b INTEGER');");
      startPeer(road == 0   ? kPeerDriverCommits
                : road == 1 ? joined(kPeerDriverCommits, {"--info", "23=1"})
                            : std::vector<std::string>{});
      std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
      const ProgramRun r = box_->run({program, "ends", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
      expectCleanRun(r, std::string(program) + " ends");
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      std::string expected;
      int count = 0;
      const bool iodbc = program == std::string(ODBC_CALLS_IODBC);
      for (const auto& [step, answer] : steps) {
        // unixODBC answers SQLMoreResults itself: the driver does not
        // claim it. Under iODBC an UPDATE or DELETE that changes no row
        // answers SQL_SUCCESS.
        const bool unchanged = step == "update none" || step == "delete none";
        const std::string a = !answer.empty()          ? (iodbc && unchanged ? "rc 0 -" : answer)
                              : program == std::string(ODBC_CALLS_UNIXODBC) ? "rc -1 IM001"
                                                                            : "rc 100 -";
        expected += step + " " + a + "\n";
        // The statement that answered SQL_NO_DATA is closed and freed.
        if (unchanged || step == "call output") expected += step + ": close rc 0 -\n" + step + ": free rc 0\n";
        expected += step + ": insert rc 0 -\n" + step + ": count " + std::to_string(++count) + "\n";
        if (step == "cancel") expected += "cancel: again rc 0 -\ncancel: fetch rc 0 -\n";
      }
      EXPECT_EQ(r.out, expected) << program << " " << road << "\n" << r.err;
    }
  }
}

}  // namespace

namespace {

// The start of a Python program on unixODBC's library through ctypes: an
// ODBC 3 environment and a connection handle (env, dbc; stmt unallocated).
constexpr const char* kOdbc3Handles =
    "import ctypes, sys\n"
    "odbc = ctypes.CDLL('libodbc.so.2')\n"
    "env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()\n"
    "odbc.SQLAllocHandle(1, None, ctypes.byref(env))\n"
    "odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)\n"
    "odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))\n";

// A server that rolls a transaction back on its own in the middle of it
// (a deadlock's victim: rdapeer --exec-rolled-back) answers the statement
// that met it with HZ210, which tells the application that the whole
// transaction is gone. The connection goes on: the next statement runs in a
// new transaction, and the commit stores what came after the rollback and
// nothing before it. With autocommit off on both roads, and with it on
// where the driver commits; a prepared INSERT and a query meet it too, and
// a FETCH past a query's first block (rdapeer --fetch-rolled-back), after
// which the fetch's own call has sent the rollback the server awaits:
// a rollback, a commit (of nothing), autocommit switched on, a disconnect,
// or the next statement on the same handle each answer success.
TEST_F(DriverManagerTransactions, AServersOwnRollbackIsToldOnceAndTheConnectionGoesOn) {
  const std::string run =
      "cur = c.cursor()\n"
      "def run(name, text, *args):\n"
      "    try:\n"
      "        cur.execute(text, *args)\n"
      "        print(name, 'ok', cur.fetchall() if cur.description is not None else '')\n"
      "    except pyodbc.Error as e:\n"
      "        print(name, 'fail', e.args[0])\n"
      "def end(name, f):\n"
      "    try:\n"
      "        f()\n"
      "        print(name, 'ok')\n"
      "    except pyodbc.Error as e:\n"
      "        print(name, 'fail', e.args[0])\n";
  struct Case {
    bool driverRoad;
    bool autocommit;
    std::string trigger;
    std::string expected;
    std::vector<std::string> stored;
  };
  const std::string steps =
      "run('i1', 'INSERT INTO r VALUES (1)')\n"
      "run('i2', 'INSERT INTO r VALUES (?)', 2)\n"
      "run('i3', 'INSERT INTO r VALUES (3)')\n"
      "run('q', 'SELECT count(*) FROM r WHERE 4 = 4')\n"
      "run('i5', 'INSERT INTO r VALUES (?)', 5)\n"
      "end('commit', c.commit)\n"
      "run('i6', 'INSERT INTO r VALUES (6)')\n"
      "end('commit', c.commit)\n";
  const std::vector<Case> cases = {
      // A prepared INSERT meets it: the write before it goes too.
      {false, false, "EXECUTE stmt_id", "i1 ok \ni2 fail HZ210\ni3 ok \nq ok [(1, )]\ni5 ok \ncommit ok\ni6 ok \ncommit ok\n",
       {"3", "5", "6"}},
      {true, false, "EXECUTE stmt_id", "i1 ok \ni2 fail HZ210\ni3 ok \nq ok [(1, )]\ni5 ok \ncommit ok\ni6 ok \ncommit ok\n",
       {"3", "5", "6"}},
      // A query meets it.
      {false, false, "4 = 4", "i1 ok \ni2 ok \ni3 ok \nq fail HZ210\ni5 ok \ncommit ok\ni6 ok \ncommit ok\n",
       {"5", "6"}},
      {true, false, "4 = 4", "i1 ok \ni2 ok \ni3 ok \nq fail HZ210\ni5 ok \ncommit ok\ni6 ok \ncommit ok\n",
       {"5", "6"}},
      // Autocommit on where the driver commits: only the statement that
      // met it is lost.
      {true, true, "VALUES (3)", "i1 ok \ni2 ok \ni3 fail HZ210\nq ok [(2, )]\ni5 ok \ncommit ok\ni6 ok \ncommit ok\n",
       {"1", "2", "5", "6"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.driverRoad ? "driver commits, " : "peer commits, ") +
                 (k.autocommit ? "autocommit on, " : "autocommit off, ") + k.trigger);
    sql("DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER)");
    startPeer(joined(k.driverRoad ? kPeerDriverCommits : std::vector<std::string>{}, {"--exec-rolled-back", k.trigger}));
    const ProgramRun r = python(std::string("c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=") +
                                (k.autocommit ? "True" : "False") + ")\n" + run + steps);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, k.expected) << r.err;
    EXPECT_EQ(query("SELECT i FROM r ORDER BY i"), k.stored);
  }

  // A FETCH meets it: after each kind of call that follows, on a connection
  // of its own (the peer rolls back the first FETCH of each), the same
  // handle reads another query and the commit stores the write after it.
  const std::string fetchSteps =
      "def fetch(name, cur, text):\n"
      "    try:\n"
      "        cur.execute(text)\n"
      "        print(name, 'ok', len(cur.fetchall()))\n"
      "    except pyodbc.Error as e:\n"
      "        print(name, 'fail', e.args[0])\n"
      "def rows(name):\n"
      "    return 'WITH RECURSIVE %s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM %s WHERE i < 300) SELECT i FROM %s' % ((name,) * 3)\n"
      "for n, after in enumerate(('rollback', 'commit', 'autocommit', 'disconnect', 'statement')):\n"
      "    c = connect()\n"
      "    cur = c.cursor()\n"
      "    run(after, 'INSERT INTO r VALUES (?)', 10 * n + 1)\n"
      "    fetch(after, cur, rows('fetched'))\n"
      "    if after == 'rollback': end(after, c.rollback)\n"
      "    if after == 'commit': end(after, c.commit)\n"
      "    if after == 'autocommit': end(after, lambda: setattr(c, 'autocommit', True))\n"
      "    if after == 'disconnect':\n"
      "        end(after, c.close)\n"
      "        c = connect()\n"
      "        cur = c.cursor()\n"
      "    run(after, 'INSERT INTO r VALUES (?)', 10 * n + 2)\n"
      "    fetch(after, cur, rows('again'))\n"
      "    end(after, c.commit)\n"
      "    c.close()\n";
  for (const bool driverRoad : {false, true}) {
    for (const bool autocommit : {false, true}) {
      // Where the peer commits, autocommit on begins no transaction of the
      // client's for the server to roll back.
      if (autocommit && !driverRoad) continue;
      SCOPED_TRACE(std::string(driverRoad ? "driver commits, " : "peer commits, ") +
                   (autocommit ? "autocommit on, " : "autocommit off, ") + "a FETCH");
      sql("DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER)");
      startPeer(joined(driverRoad ? kPeerDriverCommits : std::vector<std::string>{}, {"--fetch-rolled-back", "fetched(i)"}));
      const ProgramRun r = python(std::string("def connect():\n    return pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=") +
                                  (autocommit ? "True" : "False") + ")\n" +
                                  "c = connect()\n" + run + fetchSteps);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      std::string expected;
      std::vector<std::string> stored;
      int n = 0;
      for (const std::string after : {"rollback", "commit", "autocommit", "disconnect", "statement"}) {
        expected += after + " ok \n" + after + " fail HZ210\n" + (after != "statement" ? after + " ok\n" : "") +
                    after + " ok \n" + after + " ok 300\n" + after + " ok\n";
        // With autocommit on the write before the FETCH was committed with
        // its own execution.
        if (autocommit) stored.push_back(std::to_string(10 * n + 1));
        stored.push_back(std::to_string(10 * n + 2));
        ++n;
      }
      EXPECT_EQ(r.out, expected) << r.err;
      EXPECT_EQ(query("SELECT i FROM r ORDER BY i"), stored);
    }
  }

  // The same through unixODBC's and iODBC's libraries called directly
  // (every record of each call) and DBD::ODBC, autocommit off.
  const std::string direct =
      "import ctypes, sys\n"
      "odbc = ctypes.CDLL(sys.argv[1])\n"
      "H = ctypes.c_void_p\n"
      "for f, a in (('SQLAllocHandle', [ctypes.c_short, H, ctypes.POINTER(H)]), ('SQLSetEnvAttr', [H, ctypes.c_int, H, ctypes.c_int]),\n"
      "             ('SQLSetConnectAttr', [H, ctypes.c_int, H, ctypes.c_int]), ('SQLExecDirect', [H, ctypes.c_char_p, ctypes.c_int]),\n"
      "             ('SQLConnect', [H, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short]),\n"
      "             ('SQLGetDiagRec', [ctypes.c_short, H, ctypes.c_short, ctypes.c_char_p, H, ctypes.c_char_p, ctypes.c_short, H]),\n"
      "             ('SQLEndTran', [ctypes.c_short, H, ctypes.c_short]), ('SQLDisconnect', [H]), ('SQLFetch', [H]),\n"
      "             ('SQLFreeStmt', [H, ctypes.c_ushort])):\n"
      "    getattr(odbc, f).argtypes, getattr(odbc, f).restype = a, ctypes.c_short\n"
      "env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()\n" +
      kStates +
      "odbc.SQLAllocHandle(1, None, ctypes.byref(env))\n"
      "odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)\n"
      "odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))\n"
      "print('connect', odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3), states(2, dbc))\n"
      "odbc.SQLSetConnectAttr(dbc, 102, None, -5)\n"
      "odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt))\n"
      "for i in (1, 2, 3):\n"
      "    rc = odbc.SQLExecDirect(stmt, b'INSERT INTO r VALUES (%d)' % i, -3)\n"
      "    print('i%d' % i, rc, states(3, stmt))\n"
      "print('commit', odbc.SQLEndTran(2, dbc, 0), states(2, dbc))\n"
      "odbc.SQLExecDirect(stmt, b'WITH RECURSIVE fetched(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM fetched WHERE i < 300) SELECT i FROM fetched', -3)\n"
      "rc = 0\n"
      "while rc == 0:\n"
      "    rc = odbc.SQLFetch(stmt)\n"
      "print('fetch', rc, states(3, stmt))\n"
      "print('commit', odbc.SQLEndTran(2, dbc, 0), states(2, dbc))\n"
      "print('close', odbc.SQLFreeStmt(stmt, 0), states(3, stmt))\n"
      "print('i4', odbc.SQLExecDirect(stmt, b'INSERT INTO r VALUES (4)', -3), states(3, stmt))\n"
      "print('commit', odbc.SQLEndTran(2, dbc, 0), states(2, dbc))\n"
      "print('disconnect', odbc.SQLDisconnect(dbc))\n";
  const bool perl = std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") == 0;
  // iODBC finds the driver by its path.
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const auto& road : kRoads) {
    const struct {
      const char* name;
      std::vector<std::string> argv;
      const char* expected;
    } apps[] = {
        {"unixODBC", {"/usr/bin/python3", "-c", direct, "libodbc.so.2"},
         "connect 0 -\ni1 0 -\ni2 -1 HZ210\ni3 0 -\ncommit 0 -\nfetch -1 HZ210\ncommit 0 -\nclose 0 -\ni4 0 -\n"
         "commit 0 -\ndisconnect 0\n"},
        {"iODBC", {"/usr/bin/python3", "-c", direct, "libiodbc.so.2"},
         "connect 0 -\ni1 0 -\ni2 -1 HZ210\ni3 0 -\ncommit 0 -\nfetch -1 HZ210\ncommit 0 -\nclose 0 -\ni4 0 -\n"
         "commit 0 -\ndisconnect 0\n"},
        {"DBD::ODBC",
         {"/usr/bin/perl", "-e",
          "use DBI;\n"
          "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p', {PrintError => 0, AutoCommit => 0});\n"
          "for my $i (1, 2, 3) { print \"i$i \", ($d->do(\"INSERT INTO r VALUES ($i)\") ? 'ok' : $d->state), \"\\n\"; }\n"
          "print 'commit ', ($d->commit ? 'ok' : $d->state), \"\\n\";\n"
          "my $s = $d->prepare('WITH RECURSIVE fetched(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM fetched '\n"
          "                    . 'WHERE i < 300) SELECT i FROM fetched');\n"
          "$s->execute;\n"
          "1 while $s->fetchrow_arrayref;\n"
          "print 'fetch ', $s->state, \"\\n\";\n"
          "print 'commit ', ($d->commit ? 'ok' : $d->state), \"\\n\";\n"
          "print 'i4 ', ($d->do('INSERT INTO r VALUES (4)') ? 'ok' : $d->state), \"\\n\";\n"
          "print 'commit ', ($d->commit ? 'ok' : $d->state), \"\\n\";\n"
          "$d->disconnect;\n"},
         "i1 ok\ni2 HZ210\ni3 ok\ncommit ok\nfetch HZ210\ncommit ok\ni4 ok\ncommit ok\n"},
    };
    for (const auto& app : apps) {
      if (!perl && std::string(app.name) == "DBD::ODBC") continue;
      SCOPED_TRACE(std::string(app.name) + (road.empty() ? ", peer commits" : ", driver commits"));
      sql("DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER)");
      startPeer(joined(road, {"--exec-rolled-back", "VALUES (2)", "--fetch-rolled-back", "fetched(i)"}));
      const ProgramRun r = box_->run(app.argv);
      expectCleanRun(r, app.name);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, app.expected) << r.err;
      EXPECT_EQ(query("SELECT i FROM r ORDER BY i"), (std::vector<std::string>{"3", "4"}));
    }
  }
}

// Autocommit switched on while the server refuses two R-BeginTransactions
// in a row, N and N + 1, N swept over the connect and the calls (an
// SQLEndTran commit before the switch, so that a begin follows a commit on
// the peer's own road too): where the switch's commit was made and the
// begin that goes with telling the server, and the one that tells it
// again, are refused, the switch answers SQL_SUCCESS_WITH_INFO with HZ180
// and 01000 and autocommit stays off (SQLGetConnectAttr says so); the
// INSERT after it runs in a transaction begun anew, and switching
// autocommit on again commits it. Each row is stored exactly when the
// calls said so, checked against the database file. On both roads, an
// ODBC 3 program on unixODBC's library.
TEST_F(DriverManagerTransactions, AutocommitSwitchedOnWhoseNextBeginIsRefusedTwice) {
  const std::string script = std::string(kOdbc3Handles) +
      "if odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3) not in (0, 1):\n"
      "    print('connect')\n"
      "    sys.exit(0)\n" +
      kStates +
      "def switch(name, on):\n"
      "    rc = odbc.SQLSetConnectAttr(dbc, 102, ctypes.c_void_p(on), -5)\n"
      "    said = states(2, dbc)\n"
      "    v = ctypes.c_uint32(9)\n"
      "    odbc.SQLGetConnectAttr(dbc, 102, ctypes.byref(v), 0, None)\n"
      "    print(name, rc, said, v.value)\n"
      "switch('off', 0)\n"
      "odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt))\n"
      "def insert(name, i):\n"
      "    rc = odbc.SQLExecDirect(stmt, b'INSERT INTO ac VALUES (%d)' % i, -3)\n"
      "    print(name, rc, states(3, stmt))\n"
      "insert('i1', 1)\n"
      "print('c1', odbc.SQLEndTran(2, dbc, 0), states(2, dbc))\n"
      "insert('i2', 2)\n"
      "switch('on', 1)\n"
      "insert('i3', 3)\n"
      "switch('on2', 1)\n"
      "insert('i4', 4)\n"
      "print('disconnect', odbc.SQLDisconnect(dbc), states(2, dbc))\n";
  for (const auto& road : kRoads) {
    int twice = 0;  // runs where the switch met both refusals
    for (int n = 1; n <= 14; ++n) {
      const std::string refused = std::to_string(n) + "," + std::to_string(n + 1);
      SCOPED_TRACE(std::string(road.empty() ? "the server commits" : "the driver commits") + ", begins " + refused +
                   " refused");
      sql("DROP TABLE IF EXISTS ac; CREATE TABLE ac(id INTEGER PRIMARY KEY)");
      startPeer(joined(road, {"--fail-begin", refused}));
      const ProgramRun r = box_->run({"/usr/bin/python3", "-c", script});
      expectCleanRun(r, "ctypes");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      if (r.out == "connect\n") continue;
      std::map<std::string, std::vector<std::string>> said;  // by step: rc, states[, autocommit]
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        for (std::string w; words >> w;) said[name].push_back(w);
      }
      for (const char* step : {"off", "i1", "c1", "i2", "on", "i3", "on2", "i4", "disconnect"})
        ASSERT_GE(said[step].size(), 2u) << step << "\n" << r.out << r.err;
      const auto ok = [&](const char* step) { return said[step][0] == "0" || said[step][0] == "1"; };
      const auto autocommit = [&](const char* step) { return said[step].size() > 2 && said[step][2] == "1"; };
      // A switch whose commit was made never fails; one that could not tell
      // the server says so, and autocommit reads off.
      if (ok("i1")) {
        EXPECT_TRUE(ok("c1")) << r.out;
      }
      for (const char* step : {"on", "on2"}) {
        if (ok(step) && !autocommit(step)) {
          EXPECT_EQ(said[step][0], "1") << r.out;
          EXPECT_NE(said[step][1].find("01000"), std::string::npos) << r.out;
        }
        for (const char* internal : {"S1", "S4"})
          EXPECT_EQ(said[step][1].find(internal), std::string::npos) << r.out;
      }
      if (ok("on") && !autocommit("on")) ++twice;
      if (ok("on2") && !autocommit("on2")) ++twice;
      // What each call said is what the file holds.
      std::string stored;
      const auto add = [&](const char* id) { stored += std::string(stored.empty() ? "" : ",") + id; };
      if (ok("i1") && ok("c1")) add("1");
      if (ok("i2") && (ok("on") || ok("on2"))) add("2");
      if (ok("i3") && (autocommit("on") || ok("on2"))) add("3");
      if (ok("i4") && autocommit("on2")) add("4");
      EXPECT_EQ(query("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM ac ORDER BY id)"),
                std::vector<std::string>{stored})
          << r.out;
    }
    EXPECT_GE(twice, 1) << "no switch met both refusals";
  }
}

// Where the driver commits, with autocommit on, a plain query's open and
// the FETCH of its next block each carry the commit of the transaction
// they run in. When a FETCH meets the server's own rollback (rdapeer
// --fetch-rolled-back), its commit fails with it: the fetch answers HZ210
// and a 40000 that names the transaction as this query's own, not an
// earlier query's. A commit that the end of an earlier query's cursor sent
// (where commits close cursors, --info 23=1) and that the server turned
// into a rollback is told to the next call as an earlier query's. Every
// record of each call, through unixODBC's library.
TEST_F(DriverManagerTransactions, AFailedCommitsRecordSaysWhoseTransactionItWas) {
  const std::string script = std::string(kOdbc3Handles) +
      "def recs(h):\n"
      "    out, n = [], 1\n"
      "    state, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(1024)\n"
      "    while odbc.SQLGetDiagRec(3, h, n, state, None, text, 1024, None) in (0, 1):\n"
      "        t = text.value.decode()\n"
      "        own, earlier = \"The commit of this query's transaction failed: \" in t, \"The commit of an earlier query's transaction failed: \" in t\n"
      "        out.append(state.value.decode() + ('/own' if own else '/earlier' if earlier else ''))\n"
      "        n += 1\n"
      "    return ','.join(out) or '-'\n"
      "if odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3) not in (0, 1):\n"
      "    print('connect')\n"
      "odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt))\n"
      "print('open', odbc.SQLExecDirect(stmt, sys.argv[1].encode(), -3), recs(stmt))\n"
      "rc, n = 0, 0\n"
      "while rc == 0:\n"
      "    rc = odbc.SQLFetch(stmt)\n"
      "    n += 1\n"
      "print('fetch', n, rc, recs(stmt))\n"
      "print('close', odbc.SQLFreeStmt(stmt, 0), recs(stmt))\n"
      "print('insert', odbc.SQLExecDirect(stmt, b'INSERT INTO r VALUES (1)', -3), recs(stmt))\n"
      "odbc.SQLDisconnect(dbc)\n";
  sql("DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER)");
  startPeer(joined(kPeerDriverCommits, {"--fetch-rolled-back", "fetched(i)"}));
  ProgramRun r = box_->run({"/usr/bin/python3", "-c", script,
                            "WITH RECURSIVE fetched(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM fetched WHERE i < 300) "
                            "SELECT i FROM fetched"});
  expectCleanRun(r, "ctypes");
  EXPECT_EQ(r.out, "open 0 -\nfetch 101 -1 HZ210,40000/own\nclose 0 -\ninsert 0 -\n") << r.err;

  // The connect's own commits come first: the sweep meets the query's.
  int told = 0;
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    sql("DROP TABLE IF EXISTS r; CREATE TABLE r(i INTEGER)");
    startPeer(joined(kPeerDriverCommits, {"--info", "23=1", "--commit-rollback", std::to_string(n)}));
    r = box_->run({"/usr/bin/python3", "-c", script, "SELECT 1 UNION ALL SELECT 2"});
    expectCleanRun(r, "ctypes");
    EXPECT_EQ(r.out.find("/own"), std::string::npos) << r.out << r.err;
    if (r.out.find("insert 1 40000/earlier\n") != std::string::npos) ++told;
  }
  EXPECT_EQ(told, 1);
}

}  // namespace
