// What the driver answers through unixODBC where it could report success
// for a failure or fail without a word: statement attributes read into
// 8-byte variables, refused or changed; the rows of each fetch; parameters
// kept bound from one text to the next; numbers beyond the text's
// parameters and the result's columns; whole column names; text lengths
// past the text's end; parameter arrays under pyodbc's fast_executemany;
// autocommit switched on; commits and connects on a connection whose
// server has gone; diagnostic records by number through iODBC and linked
// directly, and the ODBC 3 states of ODBC 2 ones; a refusal the one record
// of its call.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

namespace {

class DriverManagerAnswers : public PeerDatabaseTest {
 protected:
  DriverManagerAnswers() : PeerDatabaseTest(RDADRIVER_PATH) {}
  // rdapeer on the test's database with `options` more, its answers awaited
  // at most 5 s.
  void startPeer(const std::vector<std::string>& options = {}) {
    StackConfig c;
    c.responseTimeOut = 5;
    PeerDatabaseTest::startPeer(options, c);
  }
  // odbc_calls MODE on the data source; its output.
  std::string calls(const std::string& mode, const char* program = ODBC_CALLS_UNIXODBC) {
    const ProgramRun r = box_->run({program, mode, "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
    expectCleanRun(r, "odbc_calls " + mode);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  }
  ProgramRun python(const std::string& script) {
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c", "import pyodbc\n" + script});
    expectCleanRun(r, "pyodbc");
    return r;
  }
};

void expectLines(const std::string& out, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = out.find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
    if (found != std::string::npos) at = found + line.size();
  }
}

}  // namespace

namespace {

TEST_F(DriverManagerAnswers, StatementAttributesAnswerWholeAndEveryRefusalLeavesARecord) {
  startPeer();
  const std::string out = calls("attributes");
  expectLines(out, {
                       // 8 bytes written into each SQLULEN variable.
                       "get querytimeout rc 0 value 0000000000000000",
                       "get maxrows rc 0 value 0000000000000000",
                       "get maxlength rc 0 value 0000000000000000",
                       "get async rc 0 value 0000000000000000",
                       "get cursortype rc 0 value 0000000000000000",
                       "get rowarraysize rc 0 value 0000000000000001",
                       "get paramsetsize rc 0 value 0000000000000001",
                       "get noscan rc 0 value 0000000000000000",
                       "get concurrency rc 0 value 0000000000000001",
                       "get retrievedata rc 0 value 0000000000000001",
                       // Parameter arrays are refused, the row array changed.
                       "set paramsetsize 3 rc -1 HYC00",
                       "read paramsetsize 3 1",
                       "set paramsetsize 1 rc 0 -",
                       "read paramsetsize 1 1",
                       "set rowarraysize 5 rc 1 01S02",
                       "read rowarraysize 5 1",
                       // The value every statement has is no refusal.
                       "set parambindtype 0 rc 0 -",
                       "set parambindtype 16 rc -1 HYC00",
                       "set cursorscrollable 0 rc 0 -",
                       "set cursorscrollable 1 rc -1 HYC00",
                       // A query time-out is applied, and reads back; an
                       // attribute the driver does not apply answers 01S02
                       // and reads back the value in force.
                       "set querytimeout 2 rc 0 -",
                       "read querytimeout 2 2",
                       "set querytimeout 0 rc 0 -",
                       "set noscan 1 rc 1 01S02",
                       "read noscan 1 0",
                       "set maxlength 100 rc 1 01S02",
                       "read maxlength 100 0",
                       "set concurrency 2 rc 1 01S02",
                       "read concurrency 2 1",
                       "set retrievedata 0 rc 1 01S02",
                       "read retrievedata 0 1",
                       "set retrievedata 1 rc 0 -",
                       // A refusal's record is its own, not an earlier call's.
                       "exec nowhere rc -1",
                       "set parambindtype 16 after a failure rc -1 HYC00",
                       "exec nowhere rc -1",
                       "get scrollable after a failure rc -1 HYC00",
                       // The rows of every fetch.
                       "set rowsfetched rc 0 -",
                       "fetch rc 0 rows 1",
                       "fetch rc 0 rows 1",
                       "fetch rc 100 rows 0",
                   });
}

// A parameter number beyond the markers of the text prepared last raises
// the count (ODBC: beyond SQL_DESC_COUNT), through unixODBC, iODBC and
// linked directly.
TEST_F(DriverManagerAnswers, ParametersGoAsTheTextHasMarkersAndNumbersBeyondRaiseTheCount) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    SCOPED_TRACE(program);
    sql("DROP TABLE IF EXISTS g");
    startPeer();
    const std::string out = calls("numbers", program);
    expectLines(out, {
                         "execute with a marker rc 0 -",
                         "rows 2",
                         // The parameter bound for the earlier text stays unsent.
                         "execdirect without markers rc 0 -",
                         "rows 3",
                         "bindparameter 3 rc 0 -",
                         "bindparameter 1 rc 0 -",
                         "execute with 3 bound rc 0 -",
                         "bindparameter 1 after a text without markers rc 0 -",
                         "execdirect with its marker rc 0 -",
                         "rows 3",
                         "bindcol 1000 rc 0 -",
                         "execdirect rc 0 -",
                         "fetch with column 1000 bound rc -1 07009",
                         "bindcol 2 of 1 rc -1 07009",
                         "bindcol 1 rc 0 -",
                         "fetch rc 0 -",
                         "value 1",
                     });
    // A text with more markers than bound parameters fails as the server
    // says.
    EXPECT_NE(out.find("execdirect with two markers rc -1 "), std::string::npos) << out;
    // The text without markers went without arguments.
    int seen = 0;
    for (const PeerRecordLine& l : readPeerRecord(box_->dir() / "record")) {
      const std::string text = l.field("text").value_or("");
      if (text.size() < 19 || text.compare(text.size() - 19, 19, "FOR SELECT v FROM g") != 0) continue;
      ++seen;
      EXPECT_TRUE(l.all("arg").empty()) << text;
    }
    EXPECT_EQ(seen, 2) << "the text went twice";
    EXPECT_EQ(query("SELECT v FROM g ORDER BY v"), (std::vector<std::string>{"1", "2", "3", "4"}));
  }
}

// A '?' or ':' in a comment, a literal or a quoted name is no marker: with
// no parameter bound such a text runs and SQLNumParams counts 0; a text
// with one marker and such characters besides takes its one parameter, one
// after a bracketed name that holds a comment mark right after a word, a
// ")" or a literal too.
// Direct (narrow and wide) and prepared, through unixODBC, iODBC and
// linked directly, on both roads of autocommit.
TEST_F(DriverManagerAnswers, MarkersAreCountedOutsideCommentsLiteralsAndNames) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const PeerRoad& road : peerRoads()) {
    startPeer(road.options);
    for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
      SCOPED_TRACE(std::string(program) + " " + road.name);
      const ProgramRun r = box_->run({program, "markers", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
      expectCleanRun(r, std::string(program) + " markers");
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const char* const values[] = {"7", "1", "1", "1", "1", "?:", "7", "7", "7"};
      std::vector<std::string> lines;
      for (size_t i = 0; i < std::size(values); ++i) {
        const std::string n = "markers " + std::to_string(i);
        const std::string v = values[i];
        const bool marker = i == 0 || i >= 6;
        lines.insert(lines.end(), {n + " direct rc 0 - value " + v, n + " directw rc 0 - value " + v,
                                   n + " numparams rc 0 count " + (marker ? "1" : "0"),
                                   n + " execute rc 0 - value " + v});
      }
      expectLines(r.out, lines);
    }
  }
}

TEST_F(DriverManagerAnswers, NamesComeWholeAndLengthsPastTheTextAreRefused) {
  startPeer();
  const std::string out = calls("texts");
  expectLines(out, {
                       "execdirect rc 0 -",
                       "describecol buffer 256 rc 0 -",
                       "length 200 kept 200 same yes",
                       "describecol buffer 201 rc 0 -",
                       "length 200 kept 200 same yes",
                       "describecol buffer 200 rc 1 01004",
                       "length 200 kept 199 same yes",
                       "describecol buffer 100 rc 1 01004",
                       "length 200 kept 99 same yes",
                       "execdirect length 0x7fffffff rc -1 HY090",
                       "execdirect length 9 with its terminator rc 0 -",
                       // 22003 for an ODBC 3 application too.
                       "set_info 99999999999999999999 rc -1 22003",
                       "set_info 2147483647 rc 0 -",
                   });
}

// A statement attribute refused or changed: the record's text names the
// function the application called, SQLSetStmtAttr (ODBC 3) or
// SQLSetStmtOption (ODBC 2), whichever the driver runs underneath.
TEST_F(DriverManagerAnswers, ARefusedAttributeNamesTheFunctionTheApplicationCalled) {
  startPeer();
  const ProgramRun r = python(
      "import ctypes\n"
      "odbc = ctypes.CDLL('libodbc.so.2')\n"
      "env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()\n"
      "odbc.SQLAllocHandle(1, None, ctypes.byref(env))\n"
      "odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)\n"
      "odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))\n"
      "print('connect', odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3))\n"
      "odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt))\n"
      "def said(what, rc):\n"
      "    state, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)\n"
      "    odbc.SQLGetDiagRec(3, stmt, 1, state, None, text, 512, None)\n"
      "    print(what, rc, state.value.decode(), text.value.decode().split(']')[-1])\n"
      "said('paramset attr', odbc.SQLSetStmtAttr(stmt, 22, ctypes.c_void_p(3), -5))\n"
      "said('rowarray attr', odbc.SQLSetStmtAttr(stmt, 27, ctypes.c_void_p(5), -5))\n"
      "said('rowset option', odbc.SQLSetStmtOption(stmt, 9, ctypes.c_ulong(5)))\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "connect 0\n"
            "paramset attr -1 HYC00 Driver not capable - SQLSetStmtAttr: Parameter array size 3 requested: parameter arrays are not "
            "supported\n"
            "rowarray attr 1 01S02 Option value changed - SQLSetStmtAttr:RowSet Size 5 requested, changed to 1\n"
            "rowset option 1 01S02 Option value changed - SQLSetStmtOption:RowSet Size 5 requested, changed to 1\n")
      << r.err;
}

// pyodbc's fast_executemany binds parameter arrays: the driver says at once
// that it has none, and nothing is stored as though it had.
TEST_F(DriverManagerAnswers, PyodbcFastExecutemanyIsRefusedWithARecord) {
  startPeer();
  const ProgramRun r = python(
      "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
      "cur = c.cursor()\n"
      "cur.execute('CREATE TABLE m(s VARCHAR(10))')\n"
      "cur.fast_executemany = True\n"
      "for rows in range(10):\n"
      "    try:\n"
      "        cur.executemany('INSERT INTO m VALUES (?)', [('r%d' % i,) for i in range(1000)])\n"
      "        print('stored')\n"
      "    except pyodbc.Error as e:\n"
      "        print('refused', e.args[0], e.args[1])\n"
      "cur.fast_executemany = False\n"
      "cur.executemany('INSERT INTO m VALUES (?)', [('r%d' % i,) for i in range(3)])\n"
      "c.close()\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("refused HYC00 "), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("stored"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(query("SELECT count(*), min(s), max(s) FROM m"), std::vector<std::string>{"3|r0|r2"});
}

// Switched on, autocommit commits what the transaction holds.
TEST_F(DriverManagerAnswers, PyodbcSwitchingAutocommitOnCommits) {
  startPeer();
  const ProgramRun r = python(
      "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
      "c.cursor().execute('CREATE TABLE t(i INTEGER)')\n"
      "c.autocommit = False\n"
      "c.cursor().execute('INSERT INTO t VALUES (1)')\n"
      "c.autocommit = True\n"
      "c.autocommit = False\n"
      "c.cursor().execute('INSERT INTO t VALUES (2)')\n"
      "c.rollback()\n"
      "c.close()\n"
      "print('closed')\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(query("SELECT i FROM t"), std::vector<std::string>{"1"});
}

// The server goes during a transaction, before its commit: the commit says
// that the transaction is not stored (the server kept nothing no commit
// reached), and every later call, a new cursor's too, says the connection
// failed.
TEST_F(DriverManagerAnswers, PyodbcCommitAfterTheServerWentFails) {
  startPeer();
  const ProgramRun r = python(
      "import os, signal\n"
      "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=False)\n"
      "cur = c.cursor()\n"
      "cur.execute('CREATE TABLE t(i INTEGER)')\n"
      "c.commit()\n"
      "cur.execute('INSERT INTO t VALUES (1)')\n"
      "os.kill(" + std::to_string(peer_->pid()) + ", signal.SIGKILL)\n"
      "for what, call in (('insert', lambda: cur.execute('INSERT INTO t VALUES (2)')),\n"
      "                   ('commit', c.commit), ('rollback', c.rollback),\n"
      "                   ('select', lambda: cur.execute('SELECT i FROM t')),\n"
      "                   ('cursor', lambda: c.cursor().execute('SELECT 1'))):\n"
      "    try:\n"
      "        call()\n"
      "        print(what, 'success')\n"
      "    except pyodbc.Error as e:\n"
      "        print(what, e.args[0], e.args[1])\n"
      "c.close()\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("insert 08S01"), std::string::npos) << r.out << r.err;
  for (const char* what : {"commit", "rollback", "select", "cursor"})
    EXPECT_NE(r.out.find(std::string(what) + " 08S01"), std::string::npos) << what << "\n" << r.out << r.err;
  // No commit reached the server before it went: its transaction is not
  // stored, and the commit says so.
  EXPECT_NE(r.out.find("commit 08S01 [08S01] [Quenlow][Varenta JDBC]RDA error: Connection failure - the association "
                       "ended before the transaction was committed: its changes are not stored"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("S1901"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("40001"), std::string::npos) << r.out;
}

// Arguments out of range through unixODBC, which hands them on: an
// information type no ODBC version has, a negative output buffer length.
TEST_F(DriverManagerAnswers, ArgumentsOutOfRangeAreRefusedAsSuch) {
  startPeer();
  expectLines(calls("arguments"), {
                                      "getinfo 65535 rc -1 HY096",
                                      "driverconnect output length -1 rc -1 HY090",
                                  });
}

// Through iODBC, which leaves the state of the cursor to the driver:
// SQLGetData reads the current row only, not the values a column keeps
// before the first fetch or after the last row (read on the row or not).
TEST_F(DriverManagerAnswers, IodbcGetDataWithoutACurrentRowIsRefused) {
  startPeer();
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const ProgramRun r = box_->run({ODBC_CALLS_IODBC, "rows", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC odbc_calls rows");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "execdirect rc 0 -\n"
            "getdata before the first fetch column 1 rc -1 24000\n"
            "getdata before the first fetch column 2 rc -1 24000\n"
            "getdata before the first fetch column 3 rc -1 24000\n"
            "fetch rc 0 -\n"
            "getdata on the row column 1 rc 0 -\nvalue 7\n"
            "fetch rc 100 -\n"
            "getdata after the last row column 1 rc -1 24000\n"
            "getdata after the last row column 2 rc -1 24000\n"
            "getdata after the last row column 3 rc -1 24000\n")
      << r.err;
}

// The server killed while a cursor is open at it: the first close of the
// cursor (SQLCloseCursor, SQLFreeStmt (SQL_CLOSE)) says 08S01 and closes
// it on the client all the same, with success and information, so that
// unixODBC takes the statement as closed: the next statement on the handle
// reaches the driver and says 08S01 too, not unixODBC's 24000.
TEST_F(DriverManagerAnswers, TheCloseOfACursorWhoseServerHasGoneClosesIt) {
  for (const char* call : {"closecursor", "freestmt close"}) {
    startPeer();
    sql("DROP TABLE IF EXISTS y; CREATE TABLE y(i INTEGER);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO y SELECT i FROM n;");
    std::vector<std::string> args = {ODBC_CALLS_UNIXODBC, "gone", "rdatest", "u", "p", std::to_string(peer_->pid())};
    if (std::string(call) != "closecursor") args.push_back("free");
    const ProgramRun r = box_->run(args, "", std::chrono::seconds(30), false);
    expectCleanRun(r, "odbc_calls gone");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "select rc 0 -\nfetch rc 0 -\n" + std::string(call) + " rc 1 08S01\nselect again rc -1 08S01\n")
        << r.err;
  }
}

// Where no driver manager keeps a copy of the diagnostics (iODBC, and a
// program linked to the driver itself), SQLGetDiagRec reads the record of
// its number and leaves it there: the length first and then the text, any
// record again in any order, none past the last, a short buffer cut, the
// wide form. SQLError takes them in the same order; linked directly it
// takes them away (iODBC answers it from its own count of them).
TEST_F(DriverManagerAnswers, DiagnosticRecordsAreReadByNumberAndStayThere) {
  startPeer();
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const char* program : {ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    const ProgramRun r = box_->run({program, "diagnostics", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
    expectCleanRun(r, std::string(program) + " diagnostics");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expectLines(r.out, {
                           "call rc -1",
                           "rec 1 length ok then rc 0 42000 native 7 first whole",
                           "rec 2 length ok then rc 0 42S02 native 0 second whole",
                           "rec 3 length ok then rc 0 HY000 native 0 third whole",
                           "rec 4 length rc 100",
                           "rec 3 length ok then rc 0 HY000 native 0 third whole",
                           "rec 1 length ok then rc 0 42000 native 7 first whole",
                           "wide rec 2 length ok then rc 0 42S02 second whole",
                           "wide rec 4 length rc 100",
                           "rec 2 in 5 bytes rc 1 42S02 kept 4 length whole",
                           "rec 0 rc -1",
                           "rec 1 in -1 bytes rc -1",
                           "sqlerror 42000 native 7 first",
                           "sqlerror 42S02 native 0 second",
                           "sqlerror HY000 native 0 third",
                           "sqlerror rc 100",
                       });
    if (std::string(program) == ODBC_CALLS_DIRECT) {
      EXPECT_NE(r.out.find("sqlerror rc 100\nrec 1 length rc 100\n"), std::string::npos) << r.out;
    }
  }
}

// The connection time-out is taken and reads back through each road (pyodbc
// sets it for its `timeout`).
TEST_F(DriverManagerAnswers, TheConnectionTimeOutIsTakenAndReadsBack) {
  startPeer();
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    const ProgramRun r = box_->run({program, "conntimeout", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
    expectCleanRun(r, std::string(program) + " conntimeout");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expectLines(r.out, {"set conntimeout 0 rc 0 -", "get conntimeout rc 0 value 0", "set conntimeout 1 rc 0 -",
                        "get conntimeout rc 0 value 1"});
  }
}

// An invalid column number and an invalid parameter number are S1002 and
// S1093 to an ODBC 2 application, and 07009 (invalid descriptor index) to
// an ODBC 3 one, where the driver's states reach it unchanged. (iODBC
// answers SQLDescribeCol of column 0 itself.)
TEST_F(DriverManagerAnswers, InvalidColumnAndParameterNumbersInEachOdbcVersion) {
  startPeer();
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const char* program : {ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    for (const bool odbc3 : {true, false}) {
      const std::string mode = odbc3 ? "diagnostics" : "diagnostics2";
      const ProgramRun r = box_->run({program, mode, "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
      expectCleanRun(r, std::string(program) + " " + mode);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const std::string column = odbc3 ? "07009" : "S1002";
      const std::string parameter = odbc3 ? "07009" : "S1093";
      expectLines(r.out, {"getdata column 5 of 1 rc -1 " + column, "describeparam 3 of 2 rc -1 " + parameter});
      if (std::string(program) == ODBC_CALLS_DIRECT) expectLines(r.out, {"describecol 0 rc -1 " + column});
    }
  }
}

// The association ends during the driver's own requests after the
// connect (its information queries): the connect fails, and leaves no
// association or statement behind (the connection can be freed at once).
TEST_F(DriverManagerAnswers, AConnectThatEndsDeadFails) {
  // The peer aborts at its N+1-th request: each N up to the connect's last
  // request ends the connect, the first beyond it lets it succeed.
  int n = 2;
  for (; n <= 24; ++n) {
    startPeer({"--abort-after", std::to_string(n)});
    const ProgramRun r =
        box_->run({ODBC_CALLS_UNIXODBC, "connect", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
    expectCleanRun(r, "odbc_calls connect");
    // The first abort beyond the connect meets the disconnect's requests
    // (the rollback of the transaction its set-up began, where the peer
    // applies autocommit), which the disconnect reports with the lost
    // association's 08S01.
    if (r.out == "connect rc 0 -\ndead 0\nallocstmt rc 0 -\ndisconnect rc 0 -\nfree rc 0\n" ||
        r.out == "connect rc 0 -\ndead 0\nallocstmt rc 0 -\ndisconnect rc 1 08S01\nfree rc 0\n")
      break;
    EXPECT_EQ(r.out, "connect rc -1 08S01\nfree rc 0\n") << "--abort-after " << n << "\n" << r.err;
  }
  EXPECT_GT(n, 4) << "the aborts met the requests after the association's own";
  EXPECT_LE(n, 24) << "no connect succeeded";
}

}  // namespace

namespace {

// A library and its host application open environments of two ODBC
// versions in one process: each connection answers in its own
// environment's version (its states, the type codes of dates in results
// and in the type list), whichever
// environment was set last, through either driver manager and linked
// directly; a searched UPDATE or DELETE that changes no row answers
// SQL_NO_DATA in the ODBC 3 environment (executed directly, prepared, with
// data at execution) and SQL_SUCCESS in the ODBC 2 one, on both roads;
// under iODBC, which takes SQL_NO_DATA from no execution, SQL_SUCCESS in
// both. Either way the statement goes on after it (its row count, close,
// reset, next text) and is freed.
// Linked directly, the environments are handles of their own: an
// environment with a connection is not freed, the other is.
TEST_F(DriverManagerAnswers, EachEnvironmentKeepsItsOwnOdbcVersion) {
  sql("CREATE TABLE dates(d DATE); INSERT INTO dates VALUES ('2024-01-02'); CREATE TABLE ends(i INTEGER);");
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  // What an execution that changed no row answers, and its row count.
  auto none = [](bool three, bool iodbc) -> std::string { return three && !iodbc ? "100 count 0\n" : "0 count 0\n"; };
  // iODBC answers an unknown C type itself, with its ODBC 2 state.
  auto checks = [&none](int version, bool iodbc) {
    const std::string v = "odbc" + std::to_string(version) + " ";
    const bool three = version == 3;
    return v + "missing table rc -1 " + (three ? "42S02" : "S0002") + "\n" +  //
           v + "text as number rc -1 " + (three ? "22018" : "22005") + "\n" +  //
           v + "text as date rc -1 " + (three ? "22018" : "22005") + "\n" +    //
           v + "february 30 as date rc -1 " + (three ? "22007" : "22008") + "\n" +
           v + "c type 12345 rc -1 " + (three && !iodbc ? "HY003" : "S1003") + "\n" +
           v + "date column rc 0 type " + (three ? "91 concise 91" : "9 concise 9") + "\n" +  //
           v + "types -10 -9 -4 -4 -3 -1 2 4 8 " + (three ? "12 91 92 93" : "9 10 11 12") + " rc 100\n" +
           v + "date type " + (three ? "91" : "9") + " 9 1 rc 100\n" +
           // A searched UPDATE or DELETE that changed no row: SQL_NO_DATA
           // to an ODBC 3 application, SQL_SUCCESS to an ODBC 2 one and to
           // any under iODBC. The row count is 0.
           v + "UPDATE dates SET d = d WHERE 1 = 0 rc " + none(three, iodbc) +  //
           v + "DELETE FROM dates WHERE d IS NULL rc " + none(three, iodbc) +   //
           v + "UPDATE dates SET d = d rc 0 count 1\n" +                        //
           v + "prepared update of 0 rc " + none(three, iodbc) +                //
           v + "prepared update of 1 rc 0 count 1\n" +                          //
           v + "delete at execution rc " + (three && !iodbc ? "100" : "0") + "\n" +
           v + "then count rc 0 0 - close rc 0 - reset rc 0 - next rc 0 - free rc 0\n";
  };
  for (const auto& road : {std::vector<std::string>{}, kPeerDriverCommits})
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    startPeer(road);
    sql("DELETE FROM ends");
    const ProgramRun r = box_->run({program, "versions", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
    expectCleanRun(r, std::string(program) + " versions");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const bool iodbc = std::string(program) == ODBC_CALLS_IODBC;
    const bool direct = std::string(program) == ODBC_CALLS_DIRECT;
    EXPECT_EQ(r.out, checks(3, iodbc) + checks(2, iodbc) + checks(3, iodbc) +
                         "odbc3 insert rc 0\nodbc2 rollback rc 0\nodbc3 commit rc 0\n"
                         "odbc2 insert rc 0\nodbc3 rollback rc 0\nodbc2 commit rc 0\n"
                         "versions 3 2\n" +
                         (direct ? "free odbc3 environment with its connection rc -1 HY010\n" : "") +
                         "free odbc2 environment rc 0\n" + checks(3, iodbc) + "free odbc3 environment rc 0\n")
        << program << "\n" << r.err;
    EXPECT_EQ(query("SELECT i FROM ends ORDER BY i"), (std::vector<std::string>{"2", "3"})) << program;
  }
}

}  // namespace

namespace {

// The diagnostics area field by field, as SQLGetDiagField gives it linked
// directly and through both driver managers (which hand the call on to the
// driver): the header (the count of records, the result of the last call,
// the rows an UPDATE touched) and each record's fields by number, records
// left in place; texts whole, or cut into short buffers (none, 0 bytes)
// with SQL_SUCCESS_WITH_INFO and the whole length, never past the buffer;
// SQLGetDiagRec, SQLError and their wide forms tell a cut alike.
// unixODBC answers the header's result and an environment's records
// itself, and gives a wide text field other than the SQLSTATE unwritten
// (it reads the driver's narrow field and converts the SQLSTATE alone);
// iODBC hands a narrow application's byte count to the driver's wide
// function, so a narrow text comes cut to a quarter of its buffer (and it
// reads past its own copy of a 0-byte one, and allocates a copy for a
// negative length: both are left out there).
TEST_F(DriverManagerAnswers, DiagnosticFieldsAreReadByNumberOnEveryRoad) {
  startPeer();
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  std::vector<std::string> records;
  const char* const states[] = {"42000", "42S02", "HY000"};
  for (int n = 1; n <= 3; ++n) {
    const std::string r = std::to_string(n);
    records.push_back("sqlstate " + r + " in 64 rc 0 length 5 '" + states[n - 1] + "'");
    records.push_back("native " + r + " rc 0 value " + (n == 1 ? "7" : "0"));
    records.push_back("class origin " + r + " in 64 rc 0 length 8 'ISO 9075'");
    records.push_back("subclass origin " + r + " in 64 rc 0 length 8 '" + (n == 2 ? "ODBC 3.0" : "ISO 9075") + "'");
    records.push_back("connection name " + r + " in 64 rc 0 length 7 'rdatest'");
    records.push_back("server name " + r + " in 64 rc 0 length 7 'rdatest'");
  }
  for (const char* field : {"sqlstate 4 in 64", "native 4", "message 4 in 64", "class origin 4 in 64"})
    records.push_back(std::string(field) + " rc 100" + (std::string(field) == "native 4" ? "" : " length -7"));
  // (Under iODBC the narrow ones have one character of room.)
  auto cuts = [](bool iodbc) {
    const std::string least = iodbc ? "1" : "0";
    return std::vector<std::string>{"diagrec in " + least + " rc 1 length 28",
                                    "diagrec without a buffer rc 1 length 28",
                                    "wide diagrec in 0 rc 1 length 28",
                                    "wide diagrec without a buffer rc 1 length 28",
                                    "sqlerror in " + least + " rc 1 length 28",
                                    "wide sqlerror in 0 rc 1 length 29",
                                    "wide sqlerror in 5 rc 1 length 28"};
  };
  // An unknown field and a negative buffer length are refused.
  const std::vector<std::string> refused = {"field 999 1 rc -1", "message in -2 rc -1"};
  const std::vector<std::string> narrow = {
      "message 1 in 64 rc 0 length 28 'first'", "message 1 in -1 rc 1 length 28", "message 1 in 0 rc 1 length 28",
      "message 1 in 10 rc 1 length 28 ''", "sqlstate 2 in 5 rc 1 length 5 '42S0'", "sqlstate 2 in 6 rc 0 length 5 '42S02'"};
  const std::vector<std::string> wide = {
      "wide sqlstate 2 in 256 rc 0 length 20 '42S02'",   "wide message 3 in 256 rc 0 length 112 'third'",
      "wide message 3 in 0 rc 1 length 112",             "wide message 3 in -1 rc 1 length 112",
      "wide message 3 in 40 rc 1 length 112 ''",         "wide class origin 1 in 256 rc 0 length 32 'ISO 9075'",
      "wide subclass origin 2 in 256 rc 0 length 32 'ODBC 3.0'"};
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    SCOPED_TRACE(program);
    const ProgramRun r = box_->run({program, "diagfields", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
    expectCleanRun(r, std::string(program) + " diagfields");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("OVERRUN"), std::string::npos) << r.out;
    expectLines(r.out, {"update rc 0", "row count 0 rc 0 value 2", "number 0 rc 0 value 0",
                        "sqlstate past the last 1 rc 100", "call rc -1", "number 0 rc 0 value 3"});
    expectLines(r.out, records);
    expectLines(r.out, cuts(std::string(program) == ODBC_CALLS_IODBC));
    if (std::string(program) != ODBC_CALLS_IODBC) expectLines(r.out, narrow);
    if (std::string(program) != ODBC_CALLS_IODBC) expectLines(r.out, refused);
    if (std::string(program) != ODBC_CALLS_UNIXODBC) expectLines(r.out, wide);
    expectLines(r.out, {"set 999 rc -1", "number 0 rc 0 value 1", "sqlstate 1 in 64 rc 0 length 5 'HYC00'",
                        "connection name 1 in 64 rc 0 length 7 'rdatest'", "sqlstate 2 in 64 rc 100 length -7"});
    if (std::string(program) != ODBC_CALLS_DIRECT) continue;
    // Linked directly the driver answers the header and the environment too.
    expectLines(r.out, {"update rc 0", "row count 0 rc 0 value 2", "returncode 0 rc 0 value 0", "call rc -1",
                        "number 0 rc 0 value 3", "returncode 0 rc 0 value -1"});
    expectLines(r.out, {"row count 0 rc 0 value -1", "row number 1 rc 0 value -2", "column number 1 rc 0 value -2",
                        "dynamic function code 0 rc 0 value 0", "dynamic function 0 in 64 rc 0 length 0 ''",
                        "native of record 0 0 rc -1", "field 999 1 rc -1"});
    expectLines(r.out, {"set env 999 rc -1", "number 0 rc 0 value 1", "returncode 0 rc 0 value -1",
                        "sqlstate 1 in 64 rc 0 length 5 'HYC00'", "connection name 1 in 64 rc 0 length 0 ''",
                        "connection row count 0 rc -1"});
  }
}

}  // namespace

namespace {

// Each call on a statement answers with its own records only: a refusal
// the driver makes itself (a descriptor field it lacks, a column the
// result has not, a C type it does not take) right after a fetch whose
// value did not convert, or a query the server refused, comes without
// their records; a success with information keeps its record while the
// diagnostic functions read it, and the next call takes it away. Through
// unixODBC, iODBC and linked directly.
TEST_F(DriverManagerAnswers, ARefusalIsTheOneRecordOfItsCall) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  startPeer();
  for (const char* program : {ODBC_CALLS_UNIXODBC, ODBC_CALLS_IODBC, ODBC_CALLS_DIRECT}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(calls("leftovers", program),
              "fetch rc -1 22018\n"
              "colattribute rc -1 HY091\n"
              "fetch rc -1 22018\n"
              "describecol rc -1 07009\n"
              "nowhere rc -1 42S02\n"
              "bindparameter rc -1 HY003\n"
              "getdata cut rc 1 01004\n"
              "number 1\n"
              "again rc 1 01004\n"
              "getdata rest rc 0\n"
              "rest def\n");
  }
}

}  // namespace
