// Statements through driver managers against rdapeer, tried as a new user
// would: isql (plain and -e) and iusql through unixODBC create a table,
// insert, select, and provoke a duplicate key, a syntax error and an error
// whose text is longer than 256 characters; python3-pyodbc inserts values
// of every Python type with parameters and many rows at once and reads
// them back. What the peer's SQLite file holds is read by the test too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

namespace {

const std::string kPrefix = "[Quenlow][Varenta JDBC]";

class DriverManagerStatements : public PeerDatabaseTest {
 protected:
  DriverManagerStatements() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void SetUp() override {
    PeerDatabaseTest::SetUp();
    startPeer();
  }
};

// A table name long enough to give an error text beyond 256 characters.
const std::string kLongName = "t" + std::string(300, 'x');

std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(DriverManagerStatements, IsqlAndIusqlRunStatementsAndShowEveryErrorWhole) {
  // iusql widens what is typed byte by byte: its text is plain ASCII.
  const struct {
    std::vector<std::string> argv;
    const char* table;
    std::string name;
    const char* hex;
  } apps[] = {
      {{"isql", "-v", "rdatest", "u", "p"}, "a", "\xC3\xA9t\xC3\xA9", "C3A974C3A9"},
      {{"isql", "-v", "-e", "rdatest", "u", "p"}, "b", "\xC3\xA9t\xC3\xA9", "C3A974C3A9"},
      {{"iusql", "-v", "rdatest", "u", "p"}, "c", "ete", "657465"},
  };
  for (const auto& app : apps) {
    const std::string t = app.table;
    const std::string input = "CREATE TABLE " + t + "(id INTEGER PRIMARY KEY, name VARCHAR(20), f DOUBLE)\n" +
                              "INSERT INTO " + t + " VALUES (1, '" + app.name + "', 2.5)\n" + "INSERT INTO " + t +
                              " VALUES (1, 'again', NULL)\n" + "INSERT INTO " + t + " VALUES (2, NULL, NULL)\n" +
                              "SELECT id, name AS label, f FROM " + t + " ORDER BY id\n" +
                              "SELECT char(233, 128512) AS e\n" + "SELEC wrong\n" +
                              "DELETE FROM " + kLongName + "\nquit\n";
    const ProgramRun r = box_->run(app.argv, input);
    const std::string what = app.argv[0] + " " + t;
    expectCleanRun(r, what);
    EXPECT_EQ(r.status, 0) << what << r.out << r.err;
    const std::string& out = r.out;
    EXPECT_NE(out.find("SQLRowCount returns 1"), std::string::npos) << what << out;
    // isql shows the SQLSTATE before the text, iusql the text alone.
    const std::string state = app.argv[0] == "isql" ? "[23000]" : "";
    EXPECT_NE(out.find(state + kPrefix + "UNIQUE constraint failed: " + t + ".id"), std::string::npos) << what << out;
    EXPECT_NE(out.find(kPrefix + "near \"SELEC\": syntax error"), std::string::npos) << what << out;
    // A character above U+FFFF comes back whole. iusql reads SQL_C_WCHAR
    // and shows each UTF-16 unit's low byte up to a zero one: U+00E9, then
    // the high surrogate D83D, then the low surrogate DE00 ends it.
    const std::string wide = app.argv[0] == "isql" ? "\xC3\xA9\xF0\x9F\x98\x80 " : "\xE9= ";
    EXPECT_NE(out.find("| " + wide), std::string::npos) << what << out;
    // A missing table: S0002, the state of ODBC 2 applications such as
    // isql (ODBC 3 ones get 42S02).
    const std::string missing = state.empty() ? "" : "[S0002]";
    EXPECT_NE(out.find(missing + kPrefix + "no such table: " + kLongName + "\n"), std::string::npos) << what << out;
    // The rows read back through the driver: labels, values and NULLs as
    // the programs show them (padded by bytes, not characters).
    for (const std::string& line :
         {std::string("| id         | label               | f                       |\n"),
          "| 1          | " + app.name + std::string(20 - app.name.size(), ' ') + "| 2.5                     |\n",
          std::string("| 2          |                     |                         |\n"),
          std::string("SQLRowCount returns -1\n2 rows fetched\n")})
      EXPECT_NE(out.find(line), std::string::npos) << what << "\n" << line << out;
    EXPECT_EQ(query("SELECT id, name, hex(name) FROM " + t),
              (std::vector<std::string>{"1|" + app.name + "|" + app.hex, "2|NULL|"}))
        << what;
  }
  // What was typed reached the peer as UTF-8.
  bool seen = false;
  for (const std::string& text : sentTexts()) seen = seen || text.find("VALUES (1, '\xC3\xA9t\xC3\xA9', 2.5)") != std::string::npos;
  EXPECT_TRUE(seen);
}

// isql sizes a column by its display size: a BIGINT, described as
// DECIMAL(19,0), shows its least and greatest values whole, sign and all,
// as a NUMERIC column does its own.
TEST_F(DriverManagerStatements, IsqlShowsDecimalValuesWithTheirSigns) {
  sql("CREATE TABLE big (b BIGINT, n NUMERIC(5,2))");
  sql("INSERT INTO big VALUES (-9223372036854775808, -999.99), (9223372036854775807, 999.99)");
  const ProgramRun r = box_->run({"isql", "-v", "rdatest", "u", "p"}, "SELECT b, n FROM big ORDER BY b\nquit\n");
  expectCleanRun(r, "isql");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"| -9223372036854775808 | -999.99|\n", "| 9223372036854775807  | 999.99 |\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// isql sizes a column by its display size, and reads binary data as text
// (two hexadecimal digits a byte) into a buffer of that size: a
// VARBINARY(4) shows its four bytes whole.
TEST_F(DriverManagerStatements, IsqlShowsBinaryValuesWhole) {
  sql("CREATE TABLE bin (b VARBINARY(4))");
  sql("INSERT INTO bin VALUES (x'00ff10ab')");
  const ProgramRun r = box_->run({"isql", "-v", "rdatest", "u", "p"}, "SELECT b FROM bin\nquit\n");
  expectCleanRun(r, "isql");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("| 00ff10ab|\n"), std::string::npos) << r.out;
}

// The text comes back through SQLGetData as SQL_C_WCHAR: unixODBC hands
// the wide request to the driver, which gives U+1F600 as its surrogate pair.
// UPDATEs and DELETEs that change no row count 0 rows.
TEST_F(DriverManagerStatements, PyodbcInsertsEveryKindOfParameterAndReadsItBack) {
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc, datetime\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "cur.execute('CREATE TABLE t(s VARCHAR(40), i INTEGER, f DOUBLE, b BLOB, n VARCHAR(5), d TIMESTAMP)')\n"
       "cur.execute('INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)', '\\u00e9\\U0001F600', 42, 2.5, b'\\x00\\x01\\xff', None,\n"
       "            datetime.datetime(2001, 2, 3, 4, 5, 6))\n"
       "cur.execute('CREATE TABLE m(i INTEGER, s VARCHAR(10))')\n"
       "cur.executemany('INSERT INTO m VALUES (?, ?)', [(i, 'r%d' % i) for i in range(1000)])\n"
       "c.setdecoding(pyodbc.SQL_CHAR, encoding='utf-16le', ctype=pyodbc.SQL_WCHAR)\n"
       "row = cur.execute('SELECT s, i, f, b, n, d FROM t').fetchone()\n"
       "print('row', ascii(tuple(row)))\n"
       "want = ('\\u00e9\\U0001F600', 42, 2.5, b'\\x00\\x01\\xff', None, datetime.datetime(2001, 2, 3, 4, 5, 6))\n"
       "print('row same' if tuple(row) == want else 'row differs')\n"

       "rows = cur.execute('SELECT i, s FROM m ORDER BY i').fetchall()\n"
       "print('many', len(rows), 'same' if [tuple(r) for r in rows] == [(i, 'r%d' % i) for i in range(1000)] else "
       "'differ')\n"
       "for text in ('UPDATE m SET s = s WHERE i = -1', 'DELETE FROM m WHERE i = -1', 'UPDATE m SET s = s WHERE i = 1'):\n"
       "    print('changed', cur.execute(text).rowcount)\n"
       "print('changed', cur.execute('DELETE FROM m WHERE i = ?', -1).rowcount)\n"
       "for text in ('INSERT INTO nowhere VALUES (?)', 'DELETE FROM " + kLongName + " WHERE 1 = ?'):\n"
       "    try:\n"
       "        cur.execute(text, 1)\n"
       "    except pyodbc.Error as e:\n"
       "        print('error', e.args[0], e.args[1])\n"
       "c.close()\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(query("SELECT s, hex(s), i, f, hex(b), quote(n), d FROM t"),
            std::vector<std::string>{"\xC3\xA9\xF0\x9F\x98\x80|C3A9F09F9880|42|2.5|0001FF|NULL|2001-02-03 04:05:06.000000000"});
  EXPECT_EQ(query("SELECT count(*), sum(i), min(s), max(s) FROM m"), std::vector<std::string>{"1000|499500|r0|r999"});
  EXPECT_NE(r.out.find("row same\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("many 1000 same\n"), std::string::npos) << r.out;
  // An UPDATE or DELETE that changed no row (SQL_NO_DATA to this ODBC 3
  // application) is a row count of 0, no error.
  EXPECT_NE(r.out.find("changed 0\nchanged 0\nchanged 1\nchanged 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("error 42S02 [42S02] " + kPrefix + "no such table: nowhere"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("error 42S02 [42S02] " + kPrefix + "no such table: " + kLongName + " "), std::string::npos)
      << r.out;
}

// On both roads of autocommit mode.
class DriverManagerStatementsRoads : public DriverManagerStatements, public ::testing::WithParamInterface<PeerRoad> {};

// A program of its own on unixODBC's library: eight threads on eight
// connections (each association with a database of its own at the peer)
// bind every C type the driver takes, execute 10,000 times in all, and send
// 1 MB texts through SQLPutData as SQL_C_CHAR and as UTF-16 SQL_C_WCHAR in
// pieces that split surrogate pairs; then read every row back through bound
// columns and the long texts through SQLGetData in pieces, comparing every
// value.
TEST_P(DriverManagerStatementsRoads, EightThreadsBindEveryCTypeAndSendLongTexts) {
  PeerProcess own(box_->dir() / "own", joined({"--user", "u:p"}, GetParam().options));
  ASSERT_GT(own.port(), 0);
  StackConfig c;
  c.serverPort = own.port();
  writeStackConfig(box_->dir(), c);
  std::ofstream(box_->dir() / "odbcinst.ini", std::ios::app) << "Threading=0\n";
  const ProgramRun r = box_->run({ODBC_STMT_UNIXODBC, "rdatest", "u", "p", "8", "1250", "read"}, "",
                                 std::chrono::seconds(120), false);
  expectCleanRun(r, "odbc_stmt");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (int t = 0; t < 8; ++t)
    EXPECT_NE(r.out.find("thread " + std::to_string(t) + " read 1250\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("done 8 of 8"), std::string::npos) << r.out << r.err;
}

// Through pyodbc and DBD::ODBC (unixODBC): a text that ends inside a
// comment is refused with 42000 and the driver's text, executed directly,
// with a parameter, and prepared; nothing of it runs, and the same cursor
// or handle runs the next text. An UPDATE or DELETE that changes no row is
// a count of 0 rows (SQL_NO_DATA to these ODBC 3 applications), no error.
TEST_P(DriverManagerStatementsRoads, PyodbcAndDbdOdbcRefuseATextEndingInsideAComment) {
  startPeer(GetParam().options);
  sql("CREATE TABLE m(i INTEGER); INSERT INTO m VALUES (1), (2), (3)");
  const std::string refused =
      "[42000] " + kPrefix + "Syntax error or access violation - the SQL text ends inside a comment (a /* without its */)";
  const ProgramRun py = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "for text, args in (('DELETE FROM m /* open', ()), ('DELETE FROM m WHERE i = ? /* open', (1,))):\n"
       "    try:\n"
       "        cur.execute(text, *args)\n"
       "        print('ran', text)\n"
       "    except pyodbc.Error as e:\n"
       "        print('error', e.args[0], e.args[1])\n"
       "    print('changed', cur.execute('UPDATE m SET i = i WHERE i = -1').rowcount)\n"
       "print('changed', cur.execute('DELETE FROM m WHERE i = 3 /* closed */').rowcount)\n"
       "c.close()\n"});
  expectCleanRun(py, "pyodbc");
  EXPECT_EQ(py.status, 0) << py.out << py.err;
  const std::vector<std::string> lines = outputLines(py.out);
  ASSERT_EQ(lines.size(), 5u) << py.out;
  for (const size_t i : {0, 2}) EXPECT_EQ(lines[i].rfind("error 42000 " + refused, 0), 0u) << lines[i];
  for (const size_t i : {1, 3}) EXPECT_EQ(lines[i], "changed 0");
  EXPECT_EQ(lines[4], "changed 1");
  EXPECT_EQ(query("SELECT i FROM m ORDER BY i"), (std::vector<std::string>{"1", "2"}));

  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  const ProgramRun pl = box_->run({"/usr/bin/perl", "-e",
                                   "use DBI;\n"
                                   "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p',\n"
                                   "  {RaiseError => 0, PrintError => 0, AutoCommit => 1});\n"
                                   "my $n = $d->do('DELETE FROM m /* open');\n"
                                   "print 'do ', defined $n ? $n : 'undef', ' ', $d->state, \"\\n\";\n"
                                   "my $s = $d->prepare('DELETE FROM m WHERE i = ? /* open');\n"
                                   "print 'prepare ', $s ? 'made' : 'undef', ' ', $d->state, ' ', $d->errstr =~ "
                                   "/ends inside a comment/ ? 'told' : $d->errstr, \"\\n\";\n"
                                   "print 'do ', $d->do('UPDATE m SET i = i WHERE i = -1'), \"\\n\";\n"
                                   "print 'do ', $d->do('DELETE FROM m WHERE i = 2'), \"\\n\";\n"
                                   "$d->disconnect;\n"});
  expectCleanRun(pl, "DBD::ODBC");
  EXPECT_EQ(pl.status, 0) << pl.out << pl.err;
  EXPECT_EQ(pl.out, "do undef 42000\nprepare undef 42000 told\ndo 0E0\ndo 1\n") << pl.err;
  EXPECT_EQ(query("SELECT i FROM m ORDER BY i"), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Roads, DriverManagerStatementsRoads, ::testing::ValuesIn(peerRoads()), PeerRoadName());

// Through pyodbc and DBD::ODBC: a bracketed name holding "/*" right after a
// word, a ")" or a literal is sent, and the peer runs the text, with its
// parameters before the bracket and after it (where a subscript's comment
// would have hidden them; DBD::ODBC counts markers itself, reads a comment
// there and takes none after it); a text that surely ends inside a comment
// is still refused, and the cursor or handle runs the next text.
TEST_F(DriverManagerStatements, PyodbcAndDbdOdbcSendABracketedNameHoldingACommentMark) {
  const char* const table =
      "DROP TABLE IF EXISTS br; CREATE TABLE br(k INTEGER, v TEXT, [q/*] TEXT);"
      "INSERT INTO br VALUES (1, 'a', 'k1'), (2, 'b', 'k2'), (3, 'c', 'k3')";
  sql(table);
  const ProgramRun py = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "print('read', cur.execute('SELECT v AS[x/*] FROM br WHERE k = 1').fetchone()[0])\n"
       "print('read', cur.execute('SELECT (v)[x/*] FROM br WHERE k = 2').fetchone()[0])\n"
       "print('read', cur.execute('SELECT v AS[x/*] FROM br WHERE k = ?', 2).fetchone()[0])\n"
       "print('changed', cur.execute(\"UPDATE br SET v = 'n' WHERE[q/*] = 'k3'\").rowcount)\n"
       "try:\n"
       "    cur.execute('DELETE FROM br /* open')\n"
       "except pyodbc.Error as e:\n"
       "    print('error', e.args[0])\n"
       "print('changed', cur.execute(\"UPDATE br SET v = ? WHERE[q/*] = ?\", 'm', 'k1').rowcount)\n"
       "c.close()\n"});
  expectCleanRun(py, "pyodbc");
  EXPECT_EQ(py.status, 0) << py.out << py.err;
  EXPECT_EQ(py.out, "read a\nread b\nread b\nchanged 1\nerror 42000\nchanged 1\n") << py.err;
  EXPECT_EQ(query("SELECT k, v FROM br ORDER BY k"), (std::vector<std::string>{"1|m", "2|b", "3|n"}));

  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  sql(table);
  const ProgramRun pl = box_->run({"/usr/bin/perl", "-e",
                                   "use DBI;\n"
                                   "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p',\n"
                                   "  {RaiseError => 0, PrintError => 0, AutoCommit => 1});\n"
                                   "print 'read ', $d->selectrow_array('SELECT v AS[x/*] FROM br WHERE k = 1'), \"\\n\";\n"
                                   "print 'read ', $d->selectrow_array('SELECT (v)[x/*] FROM br WHERE k = 2'), \"\\n\";\n"
                                   "print 'do ', $d->do(\"UPDATE br SET v = 'n' WHERE[q/*] = 'k3'\"), \"\\n\";\n"
                                   "my $n = $d->do('DELETE FROM br /* open');\n"
                                   "print 'do ', defined $n ? $n : 'undef', ' ', $d->state, \"\\n\";\n"
                                   "print 'do ', $d->do(\"UPDATE br SET v = ? WHERE[q/*] = 'k1'\", undef, 'm'), \"\\n\";\n"
                                   "$d->disconnect;\n"});
  expectCleanRun(pl, "DBD::ODBC");
  EXPECT_EQ(pl.status, 0) << pl.out << pl.err;
  EXPECT_EQ(pl.out, "read a\nread b\ndo 1\ndo undef 42000\ndo 1\n") << pl.err;
  EXPECT_EQ(query("SELECT k, v FROM br ORDER BY k"), (std::vector<std::string>{"1|m", "2|b", "3|n"}));
}

// iODBC hands the driver 4-byte wide text: texts in three scripts and
// above U+FFFF reach the server as UTF-8, column names come back through
// SQLDescribeColW, and an error's text through SQLErrorW.
TEST_F(DriverManagerStatements, IodbcRunsWideStatementsInFourByteCharacters) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const ProgramRun r = box_->run({ODBC_CLIENT_IODBC, "execw", "rdatest", "u", "p",
                                  "CREATE TABLE x(\"n\xC3\xA9v\" VARCHAR(20), \"\xD0\xB8\xD0\xBC\xD1\x8F\" VARCHAR(20), "
                                  "\"\xE5\x90\x8D\xE5\x89\x8D\" VARCHAR(20))",
                                  "INSERT INTO x VALUES ('\xC3\xA9\xF0\x9F\x98\x80', '\xD0\x9F\xD1\x80\xD0\xB8', "
                                  "'\xE6\x97\xA5\xE6\x9C\xAC')",
                                  "SELECT * FROM x", "DELETE FROM \xC3\xA9t\xC3\xA9"},
                                 "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC execw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"exec 0 rc 0\n", "exec 1 rc 0\n", "exec 2 rc 0\ncolumns 3\n",
                           "column 1 rc 0 n\xC3\xA9v length 3 type 12\n",
                           "column 2 rc 0 \xD0\xB8\xD0\xBC\xD1\x8F length 3 type 12\n",
                           "column 3 rc 0 \xE5\x90\x8D\xE5\x89\x8D length 2 type 12\n",
                           // Read back by SQLGetData SQL_C_WCHAR, lengths in bytes of 4-byte characters.
                           "value 1 rc 0 \xC3\xA9\xF0\x9F\x98\x80 bytes 8\n",
                           "value 2 rc 0 \xD0\x9F\xD1\x80\xD0\xB8 bytes 12\n",
                           "value 3 rc 0 \xE6\x97\xA5\xE6\x9C\xAC bytes 8\nfetch 100\n", "exec 3 rc -1\n",
                           "]no such table: \xC3\xA9t\xC3\xA9\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(query("SELECT hex(\"n\xC3\xA9v\"), \"\xD0\xB8\xD0\xBC\xD1\x8F\", \"\xE5\x90\x8D\xE5\x89\x8D\" FROM x"),
            std::vector<std::string>{"C3A9F09F9880|\xD0\x9F\xD1\x80\xD0\xB8|\xE6\x97\xA5\xE6\x9C\xAC"});
}

// Through iODBC: a procedure of the peer with two result sets and output
// values, walked by SQLFetch, SQLGetData SQL_C_WCHAR and SQLMoreResults; the
// output values are there once the last set has ended.
TEST_F(DriverManagerStatements, IodbcWalksAProceduresResultSetsAndOutputValues) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const ProgramRun r = box_->run(
      {ODBC_CLIENT_IODBC, "callw", "rdatest", "u", "p", "5",
       "INSERT INTO rdapeer_procedures VALUES ('p', 'IN', 1, 'a INTEGER'), ('p', 'OUT', 2, 'b INTEGER'), "
       "('p', 'OUT', 3, 'c VARCHAR(10)'), ('p', 'RESULT', 1, 'SELECT ?1 + 1 AS n UNION ALL SELECT ?1 + 2'), "
       "('p', 'RESULT', 2, 'SELECT ''s\xC3\xA9" "cond'' AS w, ?1 AS a'), "
       "('p', 'OUTPUT', 1, 'SELECT ?1 * 2, ''o\xC3\xBCt\xF0\x9F\x98\x80''')",
       "CALL p(?, ?, ?)"},
      "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC callw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string want =
      "exec 1 rc 0\ncolumns 1\ncolumn 1 rc 0 n length 1 type 4\n"
      "value 1 rc 0 6 bytes 4\nvalue 1 rc 0 7 bytes 4\nfetch 100\nmore 0\n"
      "columns 2\ncolumn 1 rc 0 w length 1 type 12\ncolumn 2 rc 0 a length 1 type 4\n"
      "value 1 rc 0 s\xC3\xA9" "cond bytes 24\nvalue 2 rc 0 5 bytes 4\nfetch 100\nmore 100\n"
      "out 10 bytes 4 o\xC3\xBCt\xF0\x9F\x98\x80 bytes 16\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

// One large answer (100,000 rows of five small values in one block), read
// by python3-pyodbc on a worker thread in batches of 1,000 rows, costs the
// process about 90 MiB while it is read. Once the cursor is closed, and
// again after the connection is, what it took is back with the system:
// the resident memory is within a quarter of that growth of what it was
// before the query. The heap kept over two thirds of it before: pyodbc's
// own blocks, made while the rows were read, sit between the driver's in
// the thread's arena, and the heap gives back only what lies past the last
// block in use.
TEST_F(DriverManagerStatements, MemoryOfALargeAnswerIsGivenBackOnceTheCursorIsClosed) {
  constexpr int kRows = 100000;
  StackConfig config;
  config.extraCommon = "FETCHBLOCK_SIZE=" + std::to_string(kRows) + "\n";
  startPeer({}, config, false);
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc, threading\n"
       "def resident():\n"
       "    for line in open('/proc/self/status'):\n"
       "        if line.startswith('VmRSS:'):\n"
       "            return int(line.split()[1])\n"
       "def work():\n"
       "    c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "    k = c.cursor()\n"
       "    before = resident()\n"
       "    k.execute('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kRows) + ") SELECT i, i * 7, \\'x\\' || (i % 1000), i % 13, -i FROM n')\n"
       "    rows = 0\n"
       "    while True:\n"
       "        batch = k.fetchmany(1000)\n"
       "        if not batch:\n"
       "            break\n"
       "        rows += len(batch)\n"
       "    read = resident()\n"
       "    k.close()\n"
       "    closed = resident()\n"
       "    c.close()\n"
       "    print('rows', rows)\n"
       "    print('memory', before, read, closed, resident())\n"
       "t = threading.Thread(target=work)\n"
       "t.start()\n"
       "t.join()\n"},
      // Under the sanitizers, with other tests beside it, the read takes
      // tens of seconds: the bound is against a hang only.
      "", std::chrono::seconds(240));
  expectCleanRun(r, "pyodbc");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("rows " + std::to_string(kRows) + "\n"), std::string::npos) << r.out;
  long before = 0, read = 0, closed = 0, disconnected = 0;
  const size_t at = r.out.find("memory ");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::istringstream(r.out.substr(at + 7)) >> before >> read >> closed >> disconnected;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator holds freed blocks back (a quarantine) and
  // returns memory by rules of its own: resident memory tells nothing of
  // the driver there.
  GTEST_SKIP() << "resident memory is the sanitizer allocator's";
#endif
  const long grown = read - before;  // KiB
  ASSERT_GT(grown, 40 * 1024) << r.out << "the answer took too little to tell";
  EXPECT_LT(closed - before, grown / 4) << r.out << "kept after the cursor was closed";
  EXPECT_LT(disconnected - before, grown / 4) << r.out << "kept after the connection was closed";
}

}  // namespace
