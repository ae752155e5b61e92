// Open cursors beside what can end them, as an ODBC 3 application on
// unixODBC meets them against rdapeer on both roads of autocommit mode: a
// fetch that fails, a commit or a rollback of the connection while a
// cursor is open, and the commit behaviour the server tells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_database.h"

namespace {

class OpenCursors : public PeerDatabaseTest, public ::testing::WithParamInterface<PeerRoad> {
 protected:
  OpenCursors() : PeerDatabaseTest(RDADRIVER_PATH) {}

  void SetUp() override {
    PeerDatabaseTest::SetUp();
    // 250 rows: the open brings the first block of 100, FETCHes the rest.
    sql("CREATE TABLE y(i INTEGER);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) INSERT INTO y SELECT i FROM n;");
  }

  // Runs the calls of odbc_txn (its program lines, without BEGIN and END;
  // or of the program `client`, which reads the same) against a peer of
  // the test's road with `options` more, and answers each call's line in
  // short: its operation, its return code, for a fetch "rows=N", and the
  // SQLSTATE of each of its records.
  // With `keepAnswers` the driver finds what it kept of the last peer.
  std::vector<std::string> calls(const std::vector<std::string>& options, const std::vector<std::string>& lines,
                                 const std::vector<std::string>& client = {ODBC_TXN_UNIXODBC},
                                 bool keepAnswers = false) {
    StackConfig c;
    c.responseTimeOut = 20;
    startPeer(joined(GetParam().options, options), c, false);
    if (!keepAnswers) forgetServerAnswers();
    std::string input = "BEGIN p\n";
    for (const std::string& l : lines) input += l + "\n";
    input += "END\n";
    const ProgramRun r = box_->run(joined(client, {"rdatest", "u", "p"}), input, std::chrono::seconds(60));
    expectCleanRun(r, client.back().c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    static const std::regex kRecord(R"(\[(\w{5}) [^\]]*\])");
    std::istringstream text(r.out);
    for (std::string l; std::getline(text, l);) {
      std::istringstream words(l.substr(0, l.find(" [")));
      std::string who, index, op, word, shown;
      words >> who >> index >> op;
      shown = op;
      while (words >> word)
        if (word.rfind("ms=", 0) != 0 && word.rfind("last=", 0) != 0) shown += " " + word;
      for (std::sregex_iterator m(l.begin(), l.end(), kRecord), e; m != e; ++m) shown += " " + (*m)[1].str();
      out.push_back(shown);
    }
    return out;
  }

  // Runs a pyodbc script (pyodbc imported, `c` a connection in autocommit
  // mode) against a peer of the test's road with `options` more.
  ProgramRun python(const std::vector<std::string>& options, const std::string& script) {
    startPeer(joined(GetParam().options, options));
    forgetServerAnswers();
    const ProgramRun r = box_->run(
        {"/usr/bin/python3", "-c",
         "import pyodbc\nc = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n" + script});
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  bool driverCommits() const { return !GetParam().options.empty(); }
  // Whether a program runs through the JNI natives too (true) beside
  // unixODBC (false). A JVM with the instrumented library is slow to
  // start: the instrumented build runs unixODBC alone (test_integration's
  // Jvm tests run the natives under the sanitizers).
  static std::vector<bool> clients() {
#if defined(__SANITIZE_ADDRESS__)
    return {false};
#else
    return {false, true};
#endif
  }
  // The command of the programs run through the JNI natives (TxnPrograms).
  static std::vector<std::string> natives() {
    return {JAVA_PATH, "-Xcheck:jni", "-XX:-CreateCoredumpOnCrash", "-cp", JDBC_CHECKS_JAR,
            "-Drdadriver.library=" + std::string(RDADRIVER_PATH), "jdbc.sql.cli.TxnPrograms"};
  }

  // The answers of the last peer kept by the driver (qvinfo.ini) would
  // stand for those of the next one, whose information differs.
  void forgetServerAnswers() {
    std::error_code ec;
    std::filesystem::remove(box_->dir() / "schema" / "qvinfo.ini", ec);
  }
};

// A fetch whose block fails: the query's own failure at its 150th row
// (SQLite cannot take the absolute value of the smallest integer), or a
// server that refuses a FETCH and would let the next one go on where the
// cursor was. The failed fetch gives the rows that came before it; every
// later fetch fails (no row of the cursor comes twice, none from nowhere)
// until the cursor is closed, and the statement then runs again.
TEST_P(OpenCursors, AFailedFetchGivesNoFurtherRow) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string query;
    std::string failure;  // the failed fetch's line
  } cases[] = {
      {"the query fails",
       {},
       "SELECT CASE WHEN i = 150 THEN abs(i - 150 - 9223372036854775807 - 1) ELSE i END FROM y",
       "F 0 -1 rows=100 22003"},
      {"the server refuses a fetch", {"--fail-fetch", "1"}, "SELECT i FROM y ORDER BY i", "F 0 -1 rows=100 HY000"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(calls(k.options, {"X 0 " + k.query, "F 0 0", "F 0 0", "F 0 0", "C 0", "X 0 SELECT count(*) FROM y",
                                "F 0 0"}),
              (std::vector<std::string>{"connect 0", "X 0 0", k.failure, "F 0 -1 rows=0 24000", "F 0 -1 rows=0 24000",
                                        "C 0 0", "X 0 0", "F 0 100 rows=1", "Q 0"}));
  }
}

// A rollback beside a query's open cursor over what it did not change
// keeps the cursor, also where SQLite would abort it: the rolled-back
// transaction changed a schema (its first write on a table makes the
// peer's checks of that table). The application's rollback (autocommit
// off), and that of a write that fails in autocommit mode: the cursor
// reads on to its last row, each row once, and nothing of the
// rolled-back write is stored.
TEST_P(OpenCursors, ARollbackKeepsTheConnectionsCursors) {
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "autocommit off" : "autocommit");
    sql("DROP TABLE IF EXISTS w; CREATE TABLE w(v VARCHAR(2))");
    const std::vector<std::string> program =
        manual ? std::vector<std::string>{"A 0", "X 0 SELECT i FROM y", "F 0 1", "X 1 INSERT INTO w VALUES ('a')",
                                          "T 1", "F 0 0", "C 0"}
               : std::vector<std::string>{"X 0 SELECT i FROM y", "F 0 1", "X 1 INSERT INTO w VALUES ('long')", "F 0 0",
                                          "C 0"};
    const std::vector<std::string> expected =
        manual ? std::vector<std::string>{"connect 0", "A0 0", "X 0 0", "F 0 0 rows=1", "X 1 0", "T1 0",
                                          "F 0 100 rows=249", "C 0 0", "Q 0"}
               : std::vector<std::string>{"connect 0", "X 0 0", "F 0 0 rows=1", "X 1 -1 22001", "F 0 100 rows=249",
                                          "C 0 0", "Q 0"};
    EXPECT_EQ(calls({}, program), expected);
    EXPECT_EQ(query("SELECT count(*) FROM w"), std::vector<std::string>{"0"});
  }
}

// A cursor gives no value that a rollback undid and no row it removed. A
// cursor over 1000 committed rows, read in part, beside an UPDATE of them
// after its open or before it, or an INSERT before it; then the
// application's rollback (SQLEndTran), a ROLLBACK TO a savepoint, or a
// rollback SQLite makes itself as a statement fails (INSERT OR ROLLBACK,
// RAISE(ROLLBACK) in a trigger). The rows of the open's block, which the
// driver holds, come; the next FETCH fails (HY000); the cursor is closed
// and the statement runs again on its handle. Beside them a cursor
// over a table the transaction did not change reads on (after ROLLBACK
// TO), or, where SQLite's own rollback aborted it, fails alike. The query
// run again, and the file, hold none of what was undone.
class RolledBackCursors : public OpenCursors {
 protected:
  void SetUp() override {
    OpenCursors::SetUp();
    sql("CREATE TABLE w(v VARCHAR(2));"
        "CREATE TABLE big(k INTEGER PRIMARY KEY, v VARCHAR(20), d DOUBLE);"
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1000) "
        "INSERT INTO big SELECT k, 'orig-' || k, k / 4.0 FROM n;"
        "CREATE TRIGGER big_keys BEFORE INSERT ON big WHEN NEW.k < 0 BEGIN SELECT RAISE(ROLLBACK, 'no key below 0'); "
        "END;");
  }
  void expectFileUntouched() {
    EXPECT_EQ(query("SELECT count(*), sum(v = 'orig-' || k AND d = k / 4.0) FROM big"),
              std::vector<std::string>{"1000|1000"});
    EXPECT_EQ(query("SELECT count(*) FROM w"), std::vector<std::string>{"0"});
  }
};

// Through unixODBC (odbc_txn) and the JNI natives (TxnPrograms).
TEST_P(RolledBackCursors, ThroughCAndTheNatives) {
  const std::string update = "X 1 UPDATE big SET v = 'dirty-' || k, d = -d";
  const std::string open = "X 0 SELECT v FROM big ORDER BY k";
  const struct {
    const char* name;
    std::vector<std::string> program;  // after "A 0"
    std::vector<std::string> answers;  // after "A0 0"
  } cases[] = {
      {"an update after the open", {open, "F 0 10", update, "T 1", "F 0 0"},
       {"X 0 0", "F 0 0 rows=10", "X 1 0", "T1 0", "F 0 -1 rows=90 HY000"}},
      {"an update before the open", {update, open, "F 0 10", "T 1", "F 0 0"},
       {"X 1 0", "X 0 0", "F 0 0 rows=10", "T1 0", "F 0 -1 rows=90 HY000"}},
      {"an insert before the open",
       {"X 1 INSERT INTO big SELECT k + 1000, 'new', 0 FROM big", open, "F 0 10", "T 1", "F 0 0"},
       {"X 1 0", "X 0 0", "F 0 0 rows=10", "T1 0", "F 0 -1 rows=90 HY000"}},
      {"ROLLBACK TO a savepoint",
       {"X 2 SAVEPOINT s", open, "F 0 10", "X 1 SELECT i FROM y", "F 1 1", "X 2" + update.substr(3),
        "X 2 INSERT INTO w VALUES ('a')", "X 2 ROLLBACK TO s", "F 0 0", "F 1 0", "C 0",
        "X 0 SELECT v FROM big WHERE v NOT LIKE 'orig-%'", "F 0 0", "T 1"},
       {"X 2 0", "X 0 0", "F 0 0 rows=10", "X 1 0", "F 1 0 rows=1", "X 2 0", "X 2 0", "X 2 0",
        "F 0 -1 rows=90 HY000", "F 1 100 rows=249", "C 0 0", "X 0 0", "F 0 100 rows=0", "T1 0"}},
      {"INSERT OR ROLLBACK",
       {open, "F 0 10", "X 2 SELECT i FROM y", "F 2 1", update,
        "X 1 INSERT OR ROLLBACK INTO big VALUES (1, 'again', 0)", "F 0 0", "F 2 0"},
       {"X 0 0", "F 0 0 rows=10", "X 2 0", "F 2 0 rows=1", "X 1 0", "X 1 -1 23000", "F 0 -1 rows=90 HY000",
        "F 2 -1 rows=99 HY000"}},
      {"RAISE(ROLLBACK) in a trigger",
       {open, "F 0 10", update, "X 1 INSERT INTO big VALUES (-1, 'below', 0)", "F 0 0"},
       {"X 0 0", "F 0 0 rows=10", "X 1 0", "X 1 -1 23000", "F 0 -1 rows=90 HY000"}},
  };
  for (const bool jni : clients()) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(jni ? "the natives: " : "unixODBC: ") + k.name);
      std::vector<std::string> program = {"A 0"};
      program.insert(program.end(), k.program.begin(), k.program.end());
      // The query again, in a new transaction: the rows as they were.
      program.insert(program.end(), {"C 0", "T 1", open, "F 0 0", "C 0"});
      std::vector<std::string> answers = {"connect 0", "A0 0"};
      answers.insert(answers.end(), k.answers.begin(), k.answers.end());
      answers.insert(answers.end(), {"C 0 0", "T1 0", "X 0 0", "F 0 100 rows=1000", "C 0 0", "Q 0"});
      std::vector<std::string> got = calls({}, program, jni ? natives() : std::vector<std::string>{ODBC_TXN_UNIXODBC});
      // The cursor the rollback closed: SQLCloseCursor, whatever it says.
      for (std::string& line : got)
        if (line.rfind("C 0 ", 0) == 0) line = "C 0 0";
      EXPECT_EQ(got, answers);
      expectFileUntouched();
    }
  }
}

// The same through pyodbc, each value read checked: the first block's
// rows (read at the open) are what the transaction saw then, and those of
// them the driver serves after the rollback are as they were read (a
// cursor opened after an UPDATE, ten rows read: the other 90 of its block
// come with the values the rollback undid, then HY000); no row the server
// sends after the rollback holds a value it undid.
TEST_P(RolledBackCursors, ThroughPyodbc) {
  const ProgramRun r = python({}, R"PY(
c.autocommit = False
cur, other = c.cursor(), c.cursor()
update = "UPDATE big SET v = 'dirty-' || k, d = -d"
cases = [
    ('an update after the open', [], [update], True),
    ('an update before the open', [update], [], True),
    ('an insert before the open', ["INSERT INTO big SELECT k + 1000, 'dirty-' || k, -d FROM big"], [], True),
    ('ROLLBACK TO a savepoint', ['SAVEPOINT s'], [update, 'ROLLBACK TO s'], False),
    ('INSERT OR ROLLBACK', [], [update, "INSERT OR ROLLBACK INTO big VALUES (1, 'again', 0)"], False),
    ('RAISE(ROLLBACK)', [], [update, "INSERT INTO big VALUES (-1, 'below', 0)"], False),
]
def run(texts):
    for t in texts:
        try:
            other.execute(t)
        except pyodbc.Error as e:
            print('  ', e.args[0])
for name, before, after, rollback in cases:
    run(before)
    cur.execute('SELECT k, v, d FROM big ORDER BY k')
    rows = cur.fetchmany(10)
    run(after)
    if rollback:
        c.rollback()
    state = 'none'
    try:
        for r in iter(cur.fetchone, None):
            rows.append(r)
    except pyodbc.Error as e:
        state = e.args[0]
    undone = [r for r in rows[100:] if r.v != 'orig-%d' % r.k or r.d != r.k / 4]
    # Rows of the block read before the rollback, served after it as they
    # were read: values it undid among them.
    held = [r for r in rows[10:100] if r.v != 'orig-%d' % r.k or r.d != r.k / 4]
    seen = other.execute("SELECT count(*) FROM big WHERE v <> 'orig-' || k").fetchone()[0]
    print(name, len(rows), len(undone), len(held), state, seen)
    c.rollback()
    again = cur.execute('SELECT k, v, d FROM big ORDER BY k').fetchall()
    print('  again', len(again), sum(r.v == 'orig-%d' % r.k and r.d == r.k / 4 for r in again))
    c.rollback()
)PY");
  EXPECT_EQ(r.out,
            "an update after the open 100 0 0 HY000 0\n  again 1000 1000\n"
            "an update before the open 100 0 90 HY000 0\n  again 1000 1000\n"
            "an insert before the open 100 0 0 HY000 0\n  again 1000 1000\n"
            "ROLLBACK TO a savepoint 100 0 0 HY000 0\n  again 1000 1000\n"
            "   23000\nINSERT OR ROLLBACK 100 0 0 HY000 0\n  again 1000 1000\n"
            "   23000\nRAISE(ROLLBACK) 100 0 0 HY000 0\n  again 1000 1000\n")
      << r.err;
  expectFileUntouched();
}

INSTANTIATE_TEST_SUITE_P(Roads, RolledBackCursors, ::testing::ValuesIn(peerRoads()), PeerRoadName());

// A commit of the application (autocommit off) closes the connection's
// cursors when the server says its commits close them (SQL_CB_CLOSE) or
// delete them (SQL_CB_DELETE): a fetch is out of sequence (HY010) and a
// close finds no cursor (24000); it leaves them readable when the server
// keeps them (SQL_CB_PRESERVE). In autocommit mode, where the driver commits, a
// write beside a query's cursor that a commit would close is refused
// (25000): the commit of the write would end the cursor.
TEST_P(OpenCursors, ACommitClosesCursorsUnlessTheServerKeepsThem) {
  const bool driverCommits = !GetParam().options.empty();
  sql("CREATE TABLE x(i INTEGER)");
  for (const int behaviour : {0, 1, 2}) {
    SCOPED_TRACE(behaviour);
    const bool closes = behaviour != 2;
    EXPECT_EQ(calls({"--info", "23=" + std::to_string(behaviour)},
                    {"A 0", "X 0 SELECT i FROM y", "F 0 1", "T 0", "F 0 1", "C 0", "A 1", "X 0 SELECT i FROM y",
                     "F 0 1", "X 1 INSERT INTO x VALUES (1)", "C 0"}),
              (std::vector<std::string>{"connect 0", "A0 0", "X 0 0", "F 0 0 rows=1", "T0 0",
                                        closes ? "F 0 -1 rows=0 HY010" : "F 0 0 rows=1",
                                        closes ? "C 0 -1 24000" : "C 0 0", "A1 0", "X 0 0",
                                        "F 0 0 rows=1", closes && driverCommits ? "X 1 -1 25000" : "X 1 0", "C 0 0",
                                        "Q 0"}));
  }
}

// A server whose rollbacks close its cursors (SQL_CURSOR_ROLLBACK_BEHAVIOR
// SQL_CB_DELETE 0 or SQL_CB_CLOSE 1): every rollback closes the
// connection's cursors in the driver as well, as a commit that closes them
// does, and the statement then runs again on its handle. The application's
// rollback (SQLEndTran, autocommit off: unixODBC then takes the cursor as
// closed, a fetch is out of sequence and a close finds none, HY010 and
// 24000); a commit the server turned into a rollback (SQLite rolled the
// transaction back as an INSERT OR ROLLBACK failed: the application still
// takes the cursor for open, the driver's fetch finds none, 24000, and
// its close succeeds); and where the driver commits, its rollback of a
// write that fails in autocommit mode. A server that keeps its cursors
// (SQL_CB_PRESERVE 2) keeps them readable. Through unixODBC and the JNI
// natives.
TEST_P(OpenCursors, ARollbackClosesCursorsWhereTheServerSaysSo) {
  sql("CREATE TABLE z(k INTEGER PRIMARY KEY); INSERT INTO z VALUES (1)");
  const std::string open = "X 0 SELECT i FROM y";
  const std::vector<std::string> program = {
      "A 0", open, "F 0 1", "T 1", "F 0 1", "C 0", open, "F 0 1",
      "X 1 INSERT OR ROLLBACK INTO z VALUES (1)", "T 0", "F 0 1", "C 0", open, "F 0 1", "C 0",
      "A 1", open, "F 0 1", "X 1 INSERT INTO z VALUES (1) RETURNING k", "F 0 1", "C 0", open, "F 0 1", "C 0"};
  for (const bool jni : clients()) {
    for (const int behaviour : {0, 1, 2}) {
      SCOPED_TRACE(std::string(jni ? "the natives, " : "unixODBC, ") + "SQL_CURSOR_ROLLBACK_BEHAVIOR " +
                   std::to_string(behaviour));
      const bool closes = behaviour != 2;
      const std::string readable = "F 0 0 rows=1";
      const std::string gone = "F 0 -1 rows=0 24000";
      std::vector<std::string> expected = {"connect 0", "A0 0", "X 0 0", readable, "T1 0"};
      if (!closes) expected.insert(expected.end(), {readable, "C 0 0"});
      else if (jni) expected.insert(expected.end(), {gone, "C 0 0"});
      else expected.insert(expected.end(), {"F 0 -1 rows=0 HY010", "C 0 -1 24000"});
      expected.insert(expected.end(), {"X 0 0", readable, "X 1 -1 23000", "T0 -1 40000", closes ? gone : readable,
                                       "C 0 0", "X 0 0", readable, "C 0 0", "A1 0", "X 0 0", readable,
                                       "X 1 -1 23000", closes && driverCommits() ? gone : readable, "C 0 0", "X 0 0",
                                       readable, "C 0 0", "Q 0"});
      EXPECT_EQ(calls({"--info", "24=" + std::to_string(behaviour)}, program,
                      jni ? natives() : std::vector<std::string>{ODBC_TXN_UNIXODBC}),
                expected);
    }
  }
}

// Whether a rollback closes the connection's cursors is what the server
// connected to says (SQL_CURSOR_ROLLBACK_BEHAVIOR), not what an earlier
// server of the same type said: peers that answer 2, 1 and 2 in turn, the
// driver's information file kept from one to the next. A cursor read in
// part stays readable after a rollback where the server keeps cursors, and
// is closed where it closes them. SQLGetInfo answers as the server did.
// Through unixODBC, iODBC, pyodbc, the JNI natives and DBD::ODBC.
TEST_P(OpenCursors, TheCursorBehavioursComeFromTheServerConnectedTo) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const std::string open = "X 0 SELECT i FROM y";
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> closed;  // a fetch and a close after the rollback
    std::string refused;              // the refused rollback's line: pyodbc and
                                      // the natives show a call's first record
  } apps[] = {
      {"unixODBC", {ODBC_TXN_UNIXODBC}, {"F 0 -1 rows=0 HY010", "C 0 -1 24000"}, "T1 -1 HZ160 HZ160"},
      {"iODBC", {ODBC_TXN_IODBC}, {"F 0 -1 rows=0 S1010", "C 0 -1 24000"}, "T1 -1 HZ160 HZ160"},
      {"pyodbc", {"/usr/bin/python3", ODBC_TXN_PYODBC}, {"F 0 -1 rows=0 HY010", "C 0 0"}, "T1 -1 HZ160"},
      {"the natives", natives(), {"F 0 -1 rows=0 24000", "C 0 0"}, "T1 -1 HZ160"},
  };
  for (const auto& k : apps) {
    if (k.command == natives() && clients().size() == 1) continue;
    forgetServerAnswers();
    for (const int behaviour : {2, 1, 2}) {
      SCOPED_TRACE(std::string(k.name) + ", SQL_CURSOR_ROLLBACK_BEHAVIOR " + std::to_string(behaviour));
      std::vector<std::string> expected = {"connect 0", "A0 0", "X 0 0", "F 0 0 rows=1", "T1 0"};
      if (behaviour == 2) expected.insert(expected.end(), {"F 0 0 rows=1", "C 0 0"});
      else expected.insert(expected.end(), k.closed.begin(), k.closed.end());
      expected.push_back("Q 0");
      EXPECT_EQ(calls({"--info", "24=" + std::to_string(behaviour)}, {"A 0", open, "F 0 1", "T 1", "F 0 1", "C 0"},
                      k.command, true),
                expected);
    }
  }
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0) return;
  for (const int behaviour : {0, 1, 2}) {
    startPeer(joined(GetParam().options, {"--info", "23=" + std::to_string(2 - behaviour), "--info",
                                          "24=" + std::to_string(behaviour)}));
    const ProgramRun r = box_->run(
        {"/usr/bin/perl", "-e",
         "use DBI;\n"
         "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p', {PrintError => 0});\n"
         "print $d->get_info(23), ' ', $d->get_info(24), \"\\n\";\n"
         "$d->disconnect;\n"});
    expectCleanRun(r, "DBD::ODBC");
    EXPECT_EQ(r.out, std::to_string(2 - behaviour) + " " + std::to_string(behaviour) + "\n") << r.err;
  }
}

// Driver managers ask SQLGetInfo inside calls of their own, after the
// driver answered the call and before the application reads its records:
// unixODBC the cursor behaviours in a connection's first SQLEndTran, iODBC
// the same in SQLConnect (ARolledBackCommitOfTheConnectsOwnQueriesSaysSo).
// The driver answers them from what the connect learnt and leaves the
// call's records to the application: a first SQLEndTran that answers
// SQL_SUCCESS_WITH_INFO (its commit made, the next transaction's begin,
// which went with the close of the cursor the commit ends, refused) has
// both its records to read. Through unixODBC and iODBC, the refused begin
// each of those that the connect lives through.
TEST_P(OpenCursors, AFirstEndTransRecordsOutliveTheDriverManagersQuestions) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const char* client : {ODBC_TXN_UNIXODBC, ODBC_TXN_IODBC}) {
    bool told = false;
    for (int n = 1; n <= 9; ++n) {
      SCOPED_TRACE(std::string(client) + ", begin " + std::to_string(n) + " refused");
      const std::vector<std::string> got = calls({"--info", "23=1", "--fail-begin", std::to_string(n)},
                                                 {"A 0", "X 0 SELECT i FROM y", "F 0 3", "T 0"}, {client});
      if (got.size() == 1) continue;  // the connect's own begin refused
      ASSERT_EQ(got.size(), 6u);
      if (got[4] == "T0 0") continue;
      EXPECT_EQ(got[4], "T0 1 HZ180 HZ180");
      told = true;
    }
    EXPECT_TRUE(told) << client << ": one refused begin went with the commit's close of the cursor";
  }
}

// A connect whose own commit the server rolls back (rdapeer's first R-Commit
// of the association: a commit of the queries with which the connect reads
// the server's information) says so, not that an earlier query's commit
// failed: it answers SQL_SUCCESS_WITH_INFO with that 40000, nothing of the
// application's is lost, and its statements run. Through unixODBC and
// iODBC (pyodbc and the natives hand on no warning of a connect): iODBC
// asks SQLGetInfoW of the cursor behaviours inside SQLConnect, which
// leaves the connect's records to read.
TEST_P(OpenCursors, ARolledBackCommitOfTheConnectsOwnQueriesSaysSo) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  for (const char* client : {ODBC_TXN_UNIXODBC, ODBC_TXN_IODBC}) {
    SCOPED_TRACE(client);
    startPeer(joined(GetParam().options, {"--commit-rollback", "1"}));
    forgetServerAnswers();
    const ProgramRun r = box_->run({client, "rdatest", "u", "p"}, "BEGIN p\nX 0 SELECT 1\nF 0 0\nEND\n");
    expectCleanRun(r, client);
    const std::string connect = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(connect.rfind("p 0 connect 1", 0), 0u) << r.out;
    EXPECT_EQ(connect.find("earlier query"), std::string::npos) << r.out;
    EXPECT_EQ(connect.rfind("p 0 connect 1 [40000 ", 0), 0u) << r.out;
    EXPECT_NE(connect.find("The commit of the connect's own queries of the server's information failed"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("p 1 X 0 0\np 2 F 0 100 rows=1"), std::string::npos) << r.out;
  }
}

// A row that does not fit its description (a value fewer than the columns,
// or a value with neither data nor the indicator of NULL) is the server's
// fault: the query fails with 08S01, the association ends, and each later
// call says the connection is gone. Through unixODBC, iODBC, pyodbc, the
// JNI natives and DBD::ODBC.
TEST_P(OpenCursors, ARowThatMisfitsItsDescriptionIsTheServersFault) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const struct {
    const char* name;
    std::vector<std::string> command;
    // The fetch, the query and the disconnect after the failed query (iODBC
    // hands the disconnect's SQL_SUCCESS_WITH_INFO on as SQL_SUCCESS,
    // pyodbc's close tells nothing).
    std::vector<std::string> after;
  } apps[] = {
      {"unixODBC", {ODBC_TXN_UNIXODBC}, {"F 0 -1 rows=0 HY010", "X 1 -1 08S01", "Q 1 08S01"}},
      {"iODBC", {ODBC_TXN_IODBC}, {"F 0 -1 rows=0 S1010 08S01", "X 1 -1 08S01", "Q 0 08S01"}},
      {"pyodbc", {"/usr/bin/python3", ODBC_TXN_PYODBC}, {"F 0 -1 rows=0 HY000", "X 1 -1 08S01", "Q 0"}},
      {"the natives", natives(), {"F 0 -1 rows=0 08S01", "X 1 -1 08S01", "Q 1 08S01"}},
  };
  for (const char* misfit : {"--missing-value", "--bare-value"}) {
    for (const auto& k : apps) {
      if (k.command == natives() && clients().size() == 1) continue;
      SCOPED_TRACE(std::string(k.name) + ", " + misfit);
      std::vector<std::string> expected = {"connect 0", "X 0 -1 08S01"};
      expected.insert(expected.end(), k.after.begin(), k.after.end());
      EXPECT_EQ(calls({misfit}, {"X 0 SELECT i, i FROM y", "F 0 1", "X 1 SELECT 1"}, k.command), expected);
    }
    if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0) continue;
    startPeer(joined(GetParam().options, {misfit}));
    const ProgramRun r = box_->run(
        {"/usr/bin/perl", "-e",
         "use DBI;\n"
         "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p', {PrintError => 0});\n"
         "my $s = $d->prepare('SELECT i, i FROM y');\n"
         "print 'execute ', ($s->execute ? 'ok' : $s->state), ' ', ($s->errstr =~ /Protocol error/ ? 'protocol' : ''), "
         "\"\\n\";\n"});
    expectCleanRun(r, "DBD::ODBC");
    EXPECT_EQ(r.out, "execute 08S01 protocol\n") << misfit << " " << r.err;
  }
}

// A rollback the server refuses (rdapeer's first R-Rollback, answered with
// an invalid-sequence error) fails with the server's record, and a second
// one under its state that says the rollback was refused, and ends
// nothing: the transaction goes on with what it held, and a cursor stays
// open, also where rollbacks close cursors. The next rollback on the
// connection ends it (its cursor closed), and what follows is stored by
// its commit. Through unixODBC, iODBC, pyodbc and the JNI natives.
// Where the driver commits, the refused rollback is its own, of a write
// that failed in autocommit mode (INSERT ... RETURNING refused at its
// open): the transaction may hold what the call failed for, which no
// later commit may store, so the association is ended, and the call and
// every later one say so (08S01). Where the server commits, the driver
// rolls back no failed write: the disconnect's rollback meets the refusal,
// and the disconnect still ends the connection.
TEST_P(OpenCursors, ARefusedRollbackFailsWithTheServersRecord) {
  sql("CREATE TABLE x(i INTEGER); CREATE TABLE z(k INTEGER PRIMARY KEY); INSERT INTO z VALUES (1)");
  // iODBC finds the driver by its path.
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const std::string open = "X 0 SELECT i FROM y";
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> closed;  // a fetch and a close after the rollback
    std::string refused;              // the refused rollback's line: pyodbc and
                                      // the natives show a call's first record
  } apps[] = {
      {"unixODBC", {ODBC_TXN_UNIXODBC}, {"F 0 -1 rows=0 HY010", "C 0 -1 24000"}, "T1 -1 HZ160 HZ160"},
      {"iODBC", {ODBC_TXN_IODBC}, {"F 0 -1 rows=0 S1010", "C 0 -1 24000"}, "T1 -1 HZ160 HZ160"},
      {"pyodbc", {"/usr/bin/python3", ODBC_TXN_PYODBC}, {"F 0 -1 rows=0 HY010", "C 0 0"}, "T1 -1 HZ160"},
      {"the natives", natives(), {"F 0 -1 rows=0 24000", "C 0 0"}, "T1 -1 HZ160"},
  };
  for (const auto& k : apps) {
    if (k.command == natives() && clients().size() == 1) continue;
    SCOPED_TRACE(k.name);
    sql("DELETE FROM x");
    std::vector<std::string> expected = {"connect 0", "A0 0", "X 1 0", "X 0 0", "F 0 0 rows=1", k.refused,
                                         "F 0 0 rows=1", "T1 0"};
    expected.insert(expected.end(), k.closed.begin(), k.closed.end());
    expected.insert(expected.end(), {"X 0 0", "F 0 0 rows=1", "X 1 0", "T0 0", "Q 0"});
    EXPECT_EQ(calls({"--fail-rollback", "1", "--info", "24=1"},
                    {"A 0", "X 1 INSERT INTO x VALUES (1)", open, "F 0 1", "T 1", "F 0 1", "T 1", "F 0 1", "C 0",
                     open, "F 0 1", "X 1 INSERT INTO x VALUES (2)", "T 0"},
                    k.command),
              expected);
    EXPECT_EQ(query("SELECT group_concat(i) FROM x"), std::vector<std::string>{"2"});
    // The transaction goes on at the server too: a write after the
    // refused rollback runs in it (no "transaction rolled back"), and the
    // commit stores both.
    sql("DELETE FROM x");
    EXPECT_EQ(calls({"--fail-rollback", "1"},
                    {"A 0", "X 1 INSERT INTO x VALUES (1)", "T 1", "X 1 INSERT INTO x VALUES (2)", "T 0"}, k.command),
              (std::vector<std::string>{"connect 0", "A0 0", "X 1 0", k.refused, "X 1 0", "T0 0", "Q 0"}));
    EXPECT_EQ(query("SELECT group_concat(i) FROM x"), std::vector<std::string>{"1,2"});
  }
  sql("DELETE FROM x");
  const std::vector<std::string> ended = {"connect 0",    "X 1 0",           "X 1 -1 23000 HZ160 08S01",
                                          "X 0 -1 08S01", "F 0 -1 rows=0 HY010", "C 0 -1 24000",
                                          "Q 1 08S01"};
  const std::vector<std::string> goesOn = {"connect 0", "X 1 0", "X 1 -1 23000", "X 0 0", "F 0 0 rows=1", "C 0 0",
                                           "Q 1 HZ160"};
  EXPECT_EQ(calls({"--fail-rollback", "1"},
                  {"X 1 INSERT INTO x VALUES (3)", "X 1 INSERT INTO z VALUES (1) RETURNING k", open, "F 0 1", "C 0"}),
            driverCommits() ? ended : goesOn);
  EXPECT_EQ(query("SELECT group_concat(i) FROM x"), std::vector<std::string>{"3"});
  EXPECT_EQ(query("SELECT group_concat(k) FROM z"), std::vector<std::string>{"1"});
}

// The applications of the tests below: C programs on unixODBC's and
// iODBC's libraries and linked to the driver itself, and pyodbc.
struct App {
  const char* name;
  std::vector<std::string> command;
};
const std::vector<App>& apps() {
  static const std::vector<App> a = {{"unixODBC", {ODBC_TXN_UNIXODBC}},
                                     {"iODBC", {ODBC_TXN_IODBC}},
                                     {"linked directly", {ODBC_TXN_DIRECT}},
                                     {"pyodbc", {"/usr/bin/python3", ODBC_TXN_PYODBC}}};
  return a;
}

// A server whose rollbacks close its cursors (SQL_CURSOR_ROLLBACK_BEHAVIOR
// 0 or 1) rolls a transaction back on its own (a deadlock's victim) while a
// query's cursor of 1,000 rows is open on another statement, 3 of its rows
// read: an INSERT meets it, or the FETCH of another query's second block.
// That call fails with HZ210; its R-Rollback goes before any other request
// (the dialogue takes none before it), the connection's cursors are
// closed, the next fetch of the open one answers 24000 and its close
// succeeds, and the statements after it run in a new transaction, which
// the commit stores. Autocommit off, through each application.
TEST_P(OpenCursors, AServersOwnRollbackClosesTheCursorsBesideIt) {
  sql("CREATE TABLE x(i INTEGER); CREATE TABLE k(i INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO k SELECT i FROM n;");
  // iODBC finds the driver by its path.
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    const char* stored;
  } cases[] = {
      {"an INSERT",
       {"--exec-rolled-back", "VALUES (2)"},
       {"A 0", "X 0 SELECT i FROM k", "F 0 3", "X 1 INSERT INTO x VALUES (1)", "X 1 INSERT INTO x VALUES (2)", "F 0 1",
        "C 0", "X 1 INSERT INTO x VALUES (3)", "X 0 SELECT i FROM k", "F 0 0", "T 0"},
       {"connect 0", "A0 0", "X 0 0", "F 0 0 rows=3", "X 1 0", "X 1 -1 HZ210", "F 0 -1 rows=0 24000", "C 0 0", "X 1 0",
        "X 0 0", "F 0 100 rows=1000", "T0 0", "Q 0"},
       "3"},
      {"a FETCH",
       {"--fetch-rolled-back", "WHERE i > 0"},
       {"A 0", "X 2 INSERT INTO x VALUES (1)", "X 0 SELECT i FROM k", "F 0 3", "X 1 SELECT i FROM k WHERE i > 0",
        "F 1 0", "F 0 1", "C 0", "C 1", "X 2 INSERT INTO x VALUES (2)", "X 0 SELECT count(*) FROM k", "F 0 0", "T 0"},
       {"connect 0", "A0 0", "X 2 0", "X 0 0", "F 0 0 rows=3", "X 1 0", "F 1 -1 rows=100 HZ210",
        "F 0 -1 rows=0 24000", "C 0 0", "C 1 0", "X 2 0", "X 0 0", "F 0 100 rows=1", "T0 0", "Q 0"},
       "2"},
  };
  for (const App& app : apps()) {
    for (const char* behaviour : {"24=0", "24=1"}) {
      for (const auto& k : cases) {
        SCOPED_TRACE(std::string(app.name) + ", " + behaviour + ", " + k.name);
        sql("DELETE FROM x");
        EXPECT_EQ(calls(joined(k.options, {"--info", behaviour}), k.lines, app.command), k.expected);
        EXPECT_EQ(query("SELECT group_concat(i) FROM x"), std::vector<std::string>{k.stored});
      }
    }
  }
}

// A process past 65,535 statements and connects: each connection names
// its statements (stmt_id_N, SQLCURN) and their requests by numbers that
// once ran into those of the transaction requests (65536 on), which the
// server then refused as duplicates (HZ150), or took for the wrong request
// (a connect that the server refused answered success). First 140
// connects in one process, the server refusing each one's last
// R-BeginTransaction (its second on the peer's road, its third where the
// driver commits): each fails with HZ180. Then one connection past 65,600
// statements that runs 300 transactions of an INSERT and a commit, the
// server refusing its 100th and 250th R-BeginTransaction: only the two
// INSERTs that went with them fail (HZ180), and the file holds every other.
TEST_P(OpenCursors, StatementNumbersPastSixteenBitsKeepEveryAnswer) {
  sql("CREATE TABLE x(i INTEGER)");
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const std::string connectsLastBegin = driverCommits() ? "3" : "2";
  std::vector<std::string> connects;
  for (int i = 1; i < 140; ++i) connects.insert(connects.end(), {"END", "BEGIN p" + std::to_string(i)});
  std::vector<std::string> statements = {"A 0"};
  statements.insert(statements.end(), 65600, "D 0");
  for (int i = 1; i <= 300; ++i)
    statements.insert(statements.end(), {"X 1 INSERT INTO x VALUES (" + std::to_string(i) + ")", "D 1", "T 0"});
  for (const App& app : apps()) {
    SCOPED_TRACE(app.name);
    EXPECT_EQ(calls({"--fail-begin", connectsLastBegin}, connects, app.command),
              std::vector<std::string>(140, "connect -1 HZ180"));

    sql("DELETE FROM x");
    const std::vector<std::string> said = calls({"--fail-begin", "100,250"}, statements, app.command);
    ASSERT_EQ(said.size(), statements.size() + 2);
    EXPECT_EQ(said.front(), "connect 0");
    EXPECT_EQ(said.back(), "Q 0");
    std::string stored;
    int refused = 0;
    for (size_t n = 0; n < statements.size(); ++n) {
      const std::string& line = statements[n];
      const std::string& answer = said[n + 1];
      const std::string op = line[0] == 'X' || line[0] == 'D' ? line.substr(0, 3) : line[0] == 'T' ? "T0" : "A0";
      if (line[0] == 'X' && answer == "X 1 -1 HZ180") {
        ++refused;
        continue;
      }
      EXPECT_EQ(answer, op + " 0") << "call " << n + 1 << ": " << line;
      if (line[0] == 'X' && answer == "X 1 0")
        stored += (stored.empty() ? "" : ",") + line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1);
    }
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(query("SELECT group_concat(i) FROM (SELECT i FROM x ORDER BY i)"), std::vector<std::string>{stored});
  }
}

// The same two answers through DBD::ODBC (over unixODBC), autocommit
// off: the first rollback refused (HZ160) leaves the cursor readable and
// the transaction open for a further write, and stores nothing; the second ends the transaction and, where rollbacks
// close cursors, the cursor (its next fetch fails), and the statement runs
// again.
TEST_P(OpenCursors, RollbacksThroughDbdOdbc) {
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  sql("CREATE TABLE x(i INTEGER)");
  startPeer(joined(GetParam().options, {"--fail-rollback", "1", "--info", "24=1"}));
  forgetServerAnswers();
  const ProgramRun r = box_->run(
      {"/usr/bin/perl", "-e",
       "use DBI;\n"
       "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p', {PrintError => 0, AutoCommit => 0});\n"
       "$d->do('INSERT INTO x VALUES (1)');\n"
       "my $s = $d->prepare('SELECT i FROM y'); $s->execute;\n"
       "print 'first ', ($s->fetchrow_array)[0], \"\\n\";\n"
       "print 'rollback ', ($d->rollback ? 'ok' : $d->state), \"\\n\";\n"
       "print 'insert ', ($d->do('INSERT INTO x VALUES (2)') ? 'ok' : $d->state), \"\\n\";\n"
       "print 'next ', ($s->fetchrow_array)[0], \"\\n\";\n"
       "print 'rollback ', ($d->rollback ? 'ok' : $d->state), \"\\n\";\n"
       "my @row = $s->fetchrow_array; print 'after ', (@row ? $row[0] : $s->state), \"\\n\";\n"
       "$s->finish; $s->execute; print 'again ', ($s->fetchrow_array)[0], \"\\n\";\n"
       "$s->finish; $d->disconnect;\n"});
  expectCleanRun(r, "DBD::ODBC");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "first 1\nrollback HZ160\ninsert ok\nnext 2\nrollback ok\nafter HY010\nagain 1\n") << r.err;
  EXPECT_EQ(query("SELECT count(*) FROM x"), std::vector<std::string>{"0"});
}

// Beside a cursor that holds the transaction where the driver commits (a
// locking query read in part), what cannot write runs: the driver's own
// catalog queries, also with a search pattern whose wildcard is escaped
// (the escape is a backslash), a query after named queries (WITH), a
// column named LOCK, VALUES. A write is refused (25000) until the cursor
// is closed.
TEST_P(OpenCursors, WhatCannotWriteRunsBesideACursorThatHoldsTheTransaction) {
  sql("CREATE TABLE x(i INTEGER); CREATE TABLE my_t(i INTEGER)");
  const ProgramRun r = python(
      {}, "held = c.cursor()\n"
          "held.execute('SELECT i FROM y FOR UPDATE').fetchone()\n"
          "cur = c.cursor()\n"
          "def run(name, f):\n"
          "    try:\n"
          "        print(name, len(f()))\n"
          "    except pyodbc.Error as e:\n"
          "        print(name, e.args[0])\n"
          "run('tables', lambda: cur.tables(table='my\\\\_t').fetchall())\n"
          "run('columns', lambda: cur.columns(table='my\\\\_t', column='%').fetchall())\n"
          "run('with', lambda: cur.execute('WITH q(x) AS (SELECT i FROM y WHERE i < ?) SELECT x FROM q', 4).fetchall())\n"
          "run('alias', lambda: cur.execute('SELECT i AS lock FROM y WHERE i < 3').fetchall())\n"
          "run('values', lambda: cur.execute('VALUES (1), (2)').fetchall())\n"
          "run('insert', lambda: [cur.execute('INSERT INTO x VALUES (1)')])\n"
          "held.close()\n"
          "run('insert after the close', lambda: [cur.execute('INSERT INTO x VALUES (2)')])\n");
  EXPECT_EQ(r.out, std::string("tables 1\ncolumns 1\nwith 3\nalias 2\nvalues 2\n") +
                       (driverCommits() ? "insert 25000\n" : "insert 1\n") + "insert after the close 1\n")
      << r.err;
}

// Where a commit closes the connection's cursors, a plain query's cursor
// holds the transaction until it is closed, however far it is read: the
// refusal beside it says to close it, not to read it to its end.
TEST_P(OpenCursors, WhereCommitsCloseCursorsTheRefusalSaysToCloseTheCursor) {
  if (!driverCommits()) GTEST_SKIP() << "the peer commits: nothing is refused";
  sql("CREATE TABLE x(i INTEGER)");
  const ProgramRun r = python({"--info", "23=1"},
                              "held = c.cursor()\n"
                              "held.execute('SELECT i FROM y WHERE i < 3').fetchall()\n"
                              "try:\n"
                              "    c.cursor().execute('INSERT INTO x VALUES (1)')\n"
                              "    print('inserted')\n"
                              "except pyodbc.Error as e:\n"
                              "    print(e.args[0], 'close that cursor first' in e.args[1], 'to its end' in e.args[1])\n");
  EXPECT_EQ(r.out, "25000 True False\n") << r.err;
}

// A write whose execution never went (its argument, no date, refused as
// the request was built: 22018), the first statement of its transaction,
// leaves the transaction holding nothing: where commits close cursors (and
// so a query's cursor cannot run beside a write's transaction), a query
// beside a query's cursor runs afterwards.
TEST_P(OpenCursors, AWriteThatNeverWentHoldsNothing) {
  sql("CREATE TABLE x(i INTEGER)");
  EXPECT_EQ(calls({"--info", "23=1"}, {"P 1 INSERT INTO x VALUES (?)", "T 0", "S 1 notadate", "X 0 SELECT i FROM y",
                                      "F 0 1", "X 2 SELECT count(*) FROM x", "F 2 0", "C 0"}),
            (std::vector<std::string>{"connect 0", "P 1 0", "T0 0", "S 1 -1 22018", "X 0 0", "F 0 0 rows=1", "X 2 0",
                                      "F 2 100 rows=1", "C 0 0", "Q 0"}));
}

// Where the driver commits, a query's commit that the server turned into a
// rollback (its open's, or that of a further block's FETCH), whose answer
// a fetch, a close or a free took in (its handle gone), is told once, to
// a later call of the connection that may answer with information: never
// to SQLGetFunctions, SQLSetCursorName, SQLNumParams or SQLFreeStmt, which
// may answer only success or an error (a driver manager need not expect
// more). For each commit of the program rolled back in turn, linked to the
// driver and through unixODBC.
TEST_P(OpenCursors, ACommitFailureIsToldOnlyWhereInformationMayBeAnswered) {
  if (!driverCommits()) GTEST_SKIP() << "the peer commits: the driver sends no commit";
  sql("CREATE TABLE seq(x INTEGER PRIMARY KEY);"
      "INSERT INTO seq WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 250) SELECT x FROM n;");
  for (const char* program : {ODBC_CALLS_DIRECT, ODBC_CALLS_UNIXODBC}) {
    // The connect's own set-up commits 5 times (the statement options and
    // the cursor behaviours come in one query).
    for (int n = 6; n <= 11; ++n) {
      SCOPED_TRACE(std::string(program) + " commit " + std::to_string(n));
      startPeer(joined(GetParam().options, {"--commit-rollback", std::to_string(n)}));
      forgetServerAnswers();
      const ProgramRun r = box_->run({program, "latecommit", "rdatest", "u", "p"});
      expectCleanRun(r, program);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      std::istringstream lines(r.out);
      int told = 0;
      for (std::string l; std::getline(lines, l);) {
        const std::string call = l.substr(0, l.find(' '));
        if (call == "getfunctions" || call == "setcursorname" || call == "numparams" || call == "freestmt") {
          EXPECT_EQ(l, call + " rc 0 -");
        }
        if (l.find(" rc 1 40000") != std::string::npos) ++told;
      }
      EXPECT_EQ(told, 1) << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, OpenCursors, ::testing::ValuesIn(peerRoads()), PeerRoadName());

}  // namespace
