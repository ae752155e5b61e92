// rdapeer as the server a user runs the driver against, tried through
// python3-pyodbc as applications use it: ODBC escapes, the information an
// application asks on connecting, the long types, 64-bit integers and
// timestamps with fractions read back whole, and several connections on one
// database file at once, in one peer process and in forked ones.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/peer_process.h"
#include "support/stack.h"

namespace {

const std::string kPrefix = "[Quenlow][Varenta JDBC]";
const std::string kConnect = "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n";

// Python functions over the peer's record file: how often it holds `text`,
// and a wait (10 s at most) until it holds it `times` times, that is until
// the peer has received the statement (and runs it); True when it did.
const std::string kAwaitRecord =
    "def record_count(path, text):\n"
    "    with open(path, encoding='utf-8', errors='replace') as f:\n"
    "        return f.read().count(text)\n"
    "def await_record(path, text, times):\n"
    "    deadline = time.monotonic() + 10\n"
    "    while record_count(path, text) < times:\n"
    "        if time.monotonic() > deadline:\n"
    "            return False\n"
    "        time.sleep(0.005)\n"
    "    return True\n";

// `text` as a Python string literal.
std::string pythonText(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

class PeerAsServer : public PeerDatabaseTest {
 protected:
  PeerAsServer() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void SetUp() override {
    PeerDatabaseTest::SetUp();
    startPeer({}, {}, false);
  }
  ProgramRun python(const std::string& script) const {
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c", "import pyodbc, datetime, decimal, os, sys, time\n" + script},
                                   "", std::chrono::seconds(60));
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  static void expectLines(const ProgramRun& r, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
};

// The escapes an application writes reach SQLite translated, nested ones
// too; a procedure runs through {call} and {? = call}; an escape the peer
// cannot translate is refused with 42000 naming it.
TEST_F(PeerAsServer, PyodbcStatementsWithOdbcEscapes) {
  const ProgramRun r = python(
      kConnect +
      "cur = c.cursor()\n"
      "print('escapes', ascii(tuple(cur.execute(\"SELECT {fn UCASE('abc')}, {fn CONCAT('a', {fn LCASE('B')})}, "
      "{fn YEAR({d '2024-03-04'})}, {fn LOCATE('c', 'abc')}, {fn USER()}\").fetchone())))\n"
      "cur.execute('CREATE TABLE e (day DATE, at TIMESTAMP, name VARCHAR(20))')\n"
      "cur.execute(\"INSERT INTO e VALUES ({d '2024-01-02'}, {ts '2024-01-02 03:04:05.25'}, ?)\", 'a_b')\n"
      "print('literals', ascii(tuple(cur.execute(\"SELECT day, at FROM e WHERE name LIKE 'a!_b' {escape '!'}\")"
      ".fetchone())))\n"
      "cur.execute(\"INSERT INTO rdapeer_procedures VALUES ('twice', 'IN', 1, 'a INTEGER'), "
      "('twice', 'RESULT', 1, 'SELECT ?1 * 2 AS twice')\")\n"
      "print('call', ascii(cur.execute('{call twice(?)}', 21).fetchall()))\n"
      "print('call with return', ascii(cur.execute('{? = call twice(?)}', None, 4).fetchall()))\n"
      "try:\n"
      "    cur.execute(\"SELECT {fn SOUNDEX('x')}\")\n"
      "except pyodbc.Error as e:\n"
      "    print('refused', e.args[0], e.args[1])\n");
  expectLines(r, {"escapes ('ABC', 'ab', 2024, 3, 'u')",
                  "literals (datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 3, 4, 5, 250000))",
                  "call [(42, )]", "call with return [(8, )]",
                  "refused 42000 [42000] " + kPrefix +
                      "the ODBC escape {fn SOUNDEX} is not supported by rdapeer (0) (SQLExecDirectW)"});
}

// What applications ask on connecting is answered, with what the peer does:
// the functions of the escapes, the user of the connection, SQLite's
// keywords; the long types are offered and TEXT, NTEXT and BLOB columns
// described as such; 64-bit integers and timestamps with microseconds come
// back as they went.
TEST_F(PeerAsServer, PyodbcInformationTypesAndValuesReadBackWhole) {
  const ProgramRun r = python(
      kConnect +
      "for name in ('SQL_ACCESSIBLE_PROCEDURES', 'SQL_USER_NAME', 'SQL_NUMERIC_FUNCTIONS', 'SQL_STRING_FUNCTIONS',\n"
      "             'SQL_SYSTEM_FUNCTIONS', 'SQL_TIMEDATE_FUNCTIONS', 'SQL_INTEGRITY', 'SQL_SCHEMA_USAGE',\n"
      "             'SQL_SPECIAL_CHARACTERS', 'SQL_PARAM_ARRAY_ROW_COUNTS', 'SQL_CATALOG_NAME'):\n"
      "    try:\n"
      "        print('info', name, ascii(c.getinfo(getattr(pyodbc, name))))\n"
      "    except pyodbc.Error as e:\n"
      "        print('info', name, 'fails', e.args)\n"
      "print('keywords', 'PRAGMA' in c.getinfo(pyodbc.SQL_KEYWORDS).split(','))\n"
      "cur = c.cursor()\n"
      "print('long types', ascii([(t[0], t[1], t[2]) for k in (pyodbc.SQL_LONGVARCHAR,\n"
      "      pyodbc.SQL_WLONGVARCHAR, pyodbc.SQL_LONGVARBINARY) for t in cur.getTypeInfo(k).fetchall()]))\n"
      "cur.execute('CREATE TABLE tx (t TEXT, n NTEXT, b BLOB)')\n"
      "big = 'x' * 100000 + '\\u00e9'\n"
      // The long texts are made by SQL (texts sent in pieces are another
      // matter, of the driver's).
      "cur.execute(\"INSERT INTO tx SELECT t, t, ? FROM (SELECT replace(hex(zeroblob(50000)), '00', 'xx') || "
      "char(233) AS t)\", b'\\x01' * 70000)\n"
      "row = cur.execute('SELECT t, n, b FROM tx').fetchone()\n"
      "print('long same', row[0] == big, row[1] == big, row[2] == b'\\x01' * 70000)\n"
      "print('long described', ascii([(d[1].__name__, d[3]) for d in cur.description]))\n"
      "cur.execute('CREATE TABLE big (v BIGINT)')\n"
      "cur.execute('INSERT INTO big VALUES (1099511627776)')\n"
      "cur.execute('INSERT INTO big VALUES (?)', decimal.Decimal(2 ** 40 + 1))\n"
      "cur.execute('INSERT INTO big VALUES (-9223372036854775807)')\n"
      "values = [v for (v,) in cur.execute('SELECT v FROM big ORDER BY rowid').fetchall()]\n"
      "print('big same', values == [2 ** 40, 2 ** 40 + 1, -9223372036854775807])\n"
      "print('big sum', cur.execute('SELECT sum(v) FROM big WHERE v > 0').fetchone()[0] == 2 ** 41 + 1)\n"
      "cur.execute('CREATE TABLE stamps (t TIMESTAMP)')\n"
      "when = datetime.datetime(2020, 1, 2, 3, 4, 5, 123456)\n"
      "cur.execute('INSERT INTO stamps VALUES (?)', when)\n"
      "print('stamp', ascii(cur.execute('SELECT t FROM stamps').fetchone()[0]))\n");
  expectLines(r, {"info SQL_ACCESSIBLE_PROCEDURES True", "info SQL_USER_NAME 'u'",
                  "info SQL_NUMERIC_FUNCTIONS 5462561", "info SQL_STRING_FUNCTIONS 73597",
                  "info SQL_SYSTEM_FUNCTIONS 7", "info SQL_TIMEDATE_FUNCTIONS 7983", "info SQL_INTEGRITY False",
                  "info SQL_SCHEMA_USAGE 0", "info SQL_SPECIAL_CHARACTERS '$'",
                  "info SQL_PARAM_ARRAY_ROW_COUNTS 2", "info SQL_CATALOG_NAME True", "keywords True",
                  "long types [('LONG VARCHAR', -1, 2147483647), ('LONG NVARCHAR', -10, 2147483647), "
                  "('BLOB', -4, 2147483647), ('LONG VARBINARY', -4, 2147483647)]",
                  "long same True True True",
                  "long described [('str', 2147483647), ('str', 2147483647), ('bytearray', 2147483647)]",
                  "big same True", "big sum True", "stamp datetime.datetime(2020, 1, 2, 3, 4, 5, 123456)"});
}

// What an application writes is read back as it wrote it, or refused
// with a record and not stored: a NaN, a decimal number of more than 15
// significant digits (SQLite keeps a double) and one beyond BIGINT's range
// are refused; -0.0 stays where SQLite keeps it (a column of no declared
// type); a decimal of 20 fraction digits comes back without binary noise;
// wide texts keep their NULs.
TEST_F(PeerAsServer, PyodbcValuesReadBackAsWrittenOrAreRefused) {
  const ProgramRun r = python(
      kConnect +
      "cur = c.cursor()\n"
      "cur.execute('CREATE TABLE k (id INTEGER, x, d DOUBLE, n NUMERIC(38,20), b BIGINT, w NTEXT, c NCHAR(5))')\n"
      "D = decimal.Decimal\n"
      "cases = [('d', float('nan')), ('x', -0.0), ('n', D('0.1')), ('n', D('-123456789012345')),\n"
      "         ('n', D('123456789012345678.12345678901234567890')), ('n', D('12345678901234567890123456789')),\n"
      "         ('b', D(-2 ** 63)), ('b', D(-2 ** 63 - 1)), ('w', 'a\\x00b'), ('c', '\\x00x\\x00')]\n"
      "for i, (col, v) in enumerate(cases):\n"
      "    try:\n"
      "        cur.execute('INSERT INTO k (id, %s) VALUES (?, ?)' % col, i, v)\n"
      "        back = cur.execute('SELECT %s FROM k WHERE id = ?' % col, i).fetchone()[0]\n"
      "        print(col, ascii(v), 'kept', ascii(back), str(back) == str(v) or back == v)\n"
      "    except pyodbc.Error as e:\n"
      "        print(col, ascii(v), 'refused', e.args[0])\n"
      "print('stored', cur.execute('SELECT count(*) FROM k').fetchone()[0])\n");
  expectLines(r, {"d nan refused 22003", "x -0.0 kept -0.0 True",
                  "n Decimal('0.1') kept Decimal('0.10000000000000000000') True",
                  "n Decimal('-123456789012345') kept Decimal('-123456789012345.00000000000000000000') True",
                  "n Decimal('123456789012345678.12345678901234567890') refused 22003",
                  "n Decimal('12345678901234567890123456789') refused 22003",
                  "b Decimal('-9223372036854775808') kept Decimal('-9223372036854775808') True",
                  "b Decimal('-9223372036854775809') refused 22003", "w 'a\\x00b' kept 'a\\x00b' True",
                  "c '\\x00x\\x00' kept '\\x00x\\x00' True", "stored 6"});
}

// A text longer than its column declares is refused with 22001, inserted
// or updated: the column holds what its description says, so that an
// application that binds by the description never meets 01004.
TEST_F(PeerAsServer, PyodbcTextLongerThanItsColumnIsRefusedWith22001) {
  const ProgramRun r = python(
      kConnect +
      "cur = c.cursor()\n"
      "cur.execute('CREATE TABLE s (v VARCHAR(5), n NVARCHAR(3))')\n"
      "cur.execute('INSERT INTO s VALUES (?, ?)', 'abcde', '\\u00e9\\u00e9\\u00e9')\n"
      "for sql, args in (('INSERT INTO s VALUES (?, NULL)', ('abcdef',)), ('INSERT INTO s VALUES (NULL, ?)', ('abcd',)),\n"
      "                  (\"UPDATE s SET v = v || 'x'\", ())):\n"
      "    try:\n"
      "        cur.execute(sql, *args)\n"
      "        print('kept', sql)\n"
      "    except pyodbc.Error as e:\n"
      "        print('refused', e.args[0])\n"
      "rows = cur.execute('SELECT v, n FROM s').fetchall()\n"
      "print('rows', ascii(rows), [d[3] for d in cur.description])\n");
  expectLines(r, {"refused 22001", "rows [('abcde', '\\xe9\\xe9\\xe9')] [5, 3]"});
  EXPECT_EQ(r.out.find("kept"), std::string::npos) << r.out;
}

// Each value an application writes is in the database file as it was
// written, or refused with a record and not there: a number that a double
// would change, sent as text (pyodbc's str) or written in the statement,
// quoted or not, into DECIMAL, NUMERIC or BIGINT; a whole number beyond
// its column's type; a text longer than its column, NULs counted; a date
// or time that does not exist, as a literal, an escape or a parameter.
// SQLGetTypeInfo says the digits NUMERIC keeps.
TEST_F(PeerAsServer, PyodbcValuesAreInTheFileAsWrittenOrRefused) {
  sql("CREATE TABLE v (k INTEGER, d DECIMAL(38,0), n NUMERIC(20,5), b BIGINT, i INTEGER, y TINYINT, c VARCHAR(3),"
      " w NVARCHAR(3), dt DATE, tm TIME)");
  // Each case: its statement, its arguments (Python) and what comes of it
  // (the SQLSTATE, or "kept"). 22008 reaches an ODBC 3 application as 22007.
  const std::string big = "12345678901234567890123456789";
  const struct {
    std::string sql;
    std::string args;
    const char* result;
  } cases[] = {
      {"INSERT INTO v (k, d) VALUES (1, ?)", "'" + big + "'", "22003"},
      {"INSERT INTO v (k, d) VALUES (1, '" + big + "')", "", "22003"},
      {"INSERT INTO v (k, d) VALUES (1, " + big + ")", "", "22003"},
      {"INSERT INTO v (k, d) SELECT 1, ?", "'" + big + "'", "22003"},
      {"INSERT INTO v (k, b) VALUES (1, ?)", "'9223372036854775808'", "22003"},
      {"INSERT INTO v (k, n) VALUES (1, ?)", "'123456789012345.12345'", "22003"},
      {"INSERT INTO v (k, i) VALUES (1, ?)", "D(2 ** 31)", "22003"},
      {"INSERT INTO v (k, y) VALUES (1, ?)", "128", "22003"},
      {"INSERT INTO v (k, c) VALUES (1, ?)", "'a\\x00bcdefg'", "22001"},
      {"INSERT INTO v (k, w) VALUES (1, ?)", "'a\\x00bcdefg'", "22001"},
      {"INSERT INTO v (k, dt) VALUES (1, '2026-02-30')", "", "22007"},
      {"INSERT INTO v (k, dt) VALUES (1, {d '2026-02-30'})", "", "22007"},
      {"INSERT INTO v (k, dt) VALUES (1, ?)", "'2026-02-30'", "22007"},
      {"INSERT INTO v (k, tm) VALUES (1, ?)", "'25:61:61'", "22007"},
      {"INSERT INTO v (k, d, n, b) VALUES (2, ?, ?, ?)", "'123456789012345', D('1234567890.12345'), '-9223372036854775808'",
       "kept"},
      {"INSERT INTO v (k, i, y, c, w) VALUES (3, ?, ?, ?, ?)", "D(-2 ** 31), -128, 'a\\x00b', '\\x00\\x00\\x00'", "kept"},
      {"INSERT INTO v (k, dt, tm) VALUES (4, {d '2024-02-29'}, ?)", "'23:59:59'", "kept"},
      {"INSERT INTO v (k, d, b) VALUES (5, -9223372036854775808, - 9223372036854775808)", "", "kept"},
      {"INSERT INTO v (k, i) SELECT 6, 7 WHERE 9e999 > 0", "", "kept"},
  };
  std::string script = kConnect +
                       "cur = c.cursor()\n"
                       "D = decimal.Decimal\n"
                       "t = cur.getTypeInfo(pyodbc.SQL_NUMERIC).fetchone()\n"
                       "print('numeric type', t[0], t[2], t[14])\n"
                       "def run(n, sql, *args):\n"
                       "    try:\n"
                       "        cur.execute(sql, *args)\n"
                       "        print(n, 'kept')\n"
                       "    except pyodbc.Error as e:\n"
                       "        print(n, e.args[0])\n";
  std::vector<std::string> lines = {"numeric type NUMERIC 15 15"};
  for (size_t n = 0; n < std::size(cases); ++n) {
    std::string quoted;
    for (const char ch : cases[n].sql) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    script += "run(" + std::to_string(n) + ", \"" + quoted + "\"" + (cases[n].args.empty() ? "" : ", " + cases[n].args) +
              ")\n";
    lines.push_back(std::to_string(n) + " " + cases[n].result);
  }
  const ProgramRun r = python(script);
  expectLines(r, lines);
  EXPECT_EQ(query("SELECT k, typeof(d), d, n, b, i, y, hex(c), hex(w), dt, tm FROM v ORDER BY k"),
            (std::vector<std::string>{"2|integer|123456789012345|1234567890.12345|-9223372036854775808|NULL|NULL|||NULL|NULL",
                                      "3|null|NULL|NULL|NULL|-2147483648|-128|610062|000000|NULL|NULL",
                                      "4|null|NULL|NULL|NULL|NULL|NULL|||2024-02-29|23:59:59",
                                      "5|integer|-9223372036854775808|NULL|-9223372036854775808|NULL|NULL|||NULL|NULL",
                                      "6|null|NULL|NULL|NULL|7|NULL|||NULL|NULL"}));
}

// A column keeps what it declares, whatever a pyodbc application binds:
// a whole-number column no fraction (pyodbc's float and Decimal, and a
// literal, refused with 22003; 2.0 and Decimal('2.00') are 2, found by
// WHERE i = 2); a Decimal of more digits than a double keeps goes whole
// into a text column and as the nearest double into a DOUBLE one; a
// TIMESTAMP(3) no fourth fraction digit (datetime, text or literal,
// refused), and what it keeps reads back with three.
TEST_F(PeerAsServer, PyodbcColumnsKeepWhatTheyDeclare) {
  sql("CREATE TABLE dc (k INTEGER, i INTEGER, s SMALLINT, b BIGINT, v VARCHAR(40), t TEXT, d DOUBLE, "
      "ts TIMESTAMP(3))");
  const struct {
    std::string sql;
    std::string args;
    const char* result;
  } cases[] = {
      {"INSERT INTO dc (k, i) VALUES (1, ?)", "2.5", "22003"},
      {"INSERT INTO dc (k, b) VALUES (1, ?)", "D('99999999.99')", "22003"},
      {"INSERT INTO dc (k, s) VALUES (1, 2.5)", "", "22003"},
      {"INSERT INTO dc (k, i) VALUES (1, ?)", "'2.5'", "22003"},
      {"INSERT INTO dc (k, i, b, s) VALUES (2, ?, ?, 2.0)", "2.0, D('2.00')", "kept"},
      {"UPDATE dc SET i = i / 4.0 WHERE k = 2", "", "22003"},
      {"INSERT INTO dc (k, v, t, d) VALUES (3, ?, ?, ?)", "D(big), D(big), D(big)", "kept"},
      {"INSERT INTO dc (k, i) VALUES (1, ?)", "D(big)", "22003"},
      {"INSERT INTO dc (k, ts) VALUES (1, ?)", "datetime.datetime(2024, 2, 29, 23, 59, 59, 999500)", "22007"},
      {"INSERT INTO dc (k, ts) VALUES (1, ?)", "'2024-02-29 23:59:59.9995'", "22007"},
      {"INSERT INTO dc (k, ts) VALUES (1, {ts '2024-02-29 23:59:59.9995'})", "", "22007"},
      {"INSERT INTO dc (k, ts) VALUES (1, '2024-02-29 23:59:59.9995')", "", "22007"},
      {"INSERT INTO dc (k, ts) VALUES (4, ?)", "datetime.datetime(2024, 2, 29, 23, 59, 59, 999000)", "kept"},
  };
  std::string script = kConnect +
                       "cur = c.cursor()\n"
                       "D = decimal.Decimal\n"
                       "big = '12345678901234567890.123456789'\n"
                       "def run(n, sql, *args):\n"
                       "    try:\n"
                       "        cur.execute(sql, *args)\n"
                       "        print(n, 'kept')\n"
                       "    except pyodbc.Error as e:\n"
                       "        print(n, e.args[0])\n";
  std::vector<std::string> lines;
  for (size_t n = 0; n < std::size(cases); ++n) {
    script += "run(" + std::to_string(n) + ", \"" + cases[n].sql + "\"" + (cases[n].args.empty() ? "" : ", " + cases[n].args) +
              ")\n";
    lines.push_back(std::to_string(n) + " " + cases[n].result);
  }
  script +=
      "print('found', cur.execute('SELECT k, i, b, s FROM dc WHERE i = 2 AND b = 2 AND s = 2').fetchall())\n"
      "print('text', cur.execute('SELECT v, t, d FROM dc WHERE k = 3').fetchone())\n"
      "print('stamp', ascii(cur.execute('SELECT ts FROM dc WHERE k = 4').fetchone()[0]), cur.description[0][5])\n";
  lines.insert(lines.end(), {"found [(2, 2, Decimal('2'), 2)]",
                             "text ('12345678901234567890.123456789', '12345678901234567890.123456789', "
                             "1.2345678901234567e+19)",
                             "stamp datetime.datetime(2024, 2, 29, 23, 59, 59, 999000) 3"});
  const ProgramRun r = python(script);
  expectLines(r, lines);
  EXPECT_EQ(query("SELECT k, typeof(i), i, typeof(b), b, s, v, t, typeof(d), ts FROM dc ORDER BY k"),
            (std::vector<std::string>{"2|integer|2|integer|2|2|NULL|NULL|null|NULL",
                                      "3|null|NULL|null|NULL|NULL|12345678901234567890.123456789|"
                                      "12345678901234567890.123456789|real|NULL",
                                      "4|null|NULL|null|NULL|NULL|NULL|NULL|null|2024-02-29 23:59:59.999000000"}));
}

// The checks follow a table that another connection made again, in the
// peer's process or in another one (a forking peer): after B makes lc
// VARCHAR(10), A stores 8 characters; after A makes it VARCHAR(3) again,
// B's 4 are refused.
TEST_F(PeerAsServer, PyodbcChecksFollowATableAnotherConnectionMadeAgain) {
  for (const bool fork : {false, true}) {
    SCOPED_TRACE(fork ? "forking peer" : "one process");
    sql("DROP TABLE IF EXISTS lc; CREATE TABLE lc (v VARCHAR(3))");
    if (fork) startPeer({"--fork"}, {}, false);
    const ProgramRun r = python(
        "a = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True).cursor()\n"
        "b = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True).cursor()\n"
        "def run(cur, name, sql, *args):\n"
        "    try:\n"
        "        cur.execute(sql, *args)\n"
        "        print(name, 'kept', sql)\n"
        "    except pyodbc.Error as e:\n"
        "        print(name, 'refused', e.args[0], sql)\n"
        "run(a, 'a', 'INSERT INTO lc VALUES (?)', 'abc')\n"
        "run(b, 'b', 'INSERT INTO lc VALUES (?)', 'xyz')\n"
        "run(b, 'b', 'DROP TABLE lc')\n"
        "run(b, 'b', 'CREATE TABLE lc (v VARCHAR(10))')\n"
        "run(a, 'a', 'INSERT INTO lc VALUES (?)', 'abcdefgh')\n"
        "run(a, 'a', 'DROP TABLE lc')\n"
        "run(a, 'a', 'CREATE TABLE lc (v VARCHAR(3))')\n"
        "run(b, 'b', 'INSERT INTO lc VALUES (?)', 'abcd')\n"
        "run(b, 'b', 'INSERT INTO lc VALUES (?)', 'abc')\n");
    expectLines(r, {"a kept INSERT INTO lc VALUES (?)", "b refused 22001 INSERT INTO lc VALUES (?)"});
    EXPECT_EQ(r.out.find("a refused"), std::string::npos) << r.out;
    EXPECT_EQ(query("SELECT v FROM lc"), std::vector<std::string>{"abc"});
  }
}

// The foreign keys a table declares hold, as SQLForeignKeys and the
// information answers say: a parent's delete takes its children with it
// (ON DELETE CASCADE) or sets them NULL (ON DELETE SET NULL), a child
// without its parent is refused with 23000; in a forking peer too.
TEST_F(PeerAsServer, PyodbcForeignKeysHoldAsDeclared) {
  sql("CREATE TABLE p (id INTEGER PRIMARY KEY);"
      "CREATE TABLE c (id INTEGER, p INTEGER REFERENCES p (id) ON DELETE CASCADE);"
      "CREATE TABLE n (id INTEGER, p INTEGER REFERENCES p (id) ON DELETE SET NULL)");
  for (const bool fork : {false, true}) {
    SCOPED_TRACE(fork ? "forking peer" : "one process");
    sql("DELETE FROM c; DELETE FROM n; DELETE FROM p; INSERT INTO p VALUES (1), (2)");
    if (fork) startPeer({"--fork"}, {}, false);
    const ProgramRun r = python(
        kConnect +
        "cur = c.cursor()\n"
        "print('rules', [(k[7], k[10], k[9]) for k in cur.foreignKeys(table='p')])\n"
        "cur.execute('INSERT INTO c VALUES (10, 1), (11, 2)')\n"
        "cur.execute('INSERT INTO n VALUES (20, 1)')\n"
        "try:\n"
        "    cur.execute('INSERT INTO c VALUES (12, 3)')\n"
        "    print('orphan kept')\n"
        "except pyodbc.Error as e:\n"
        "    print('orphan refused', e.args[0])\n"
        "print('deleted', cur.execute('DELETE FROM p WHERE id = 1').rowcount)\n");
    expectLines(r, {"rules [('p', 0, 3), ('p', 2, 3)]", "orphan refused 23000", "deleted 1"});
    EXPECT_EQ(query("SELECT id, p FROM c ORDER BY id"), std::vector<std::string>{"11|2"});
    EXPECT_EQ(query("SELECT id, p FROM n"), std::vector<std::string>{"20|NULL"});
  }
}

// Two connections of one program on one database file: a commit goes
// through while the other connection has read in its open transaction; a
// write while the other holds the write lock is refused at once with
// 40001, and goes through once the other has committed.
TEST_F(PeerAsServer, PyodbcConnectionsShareADatabaseFile) {
  sql("CREATE TABLE c (x INTEGER)");
  const ProgramRun r = python(
      "a = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=False)\n"
      "b = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
      "ca, cb = a.cursor(), b.cursor()\n"
      "print('read', ca.execute('SELECT count(*) FROM c').fetchone()[0])\n"
      "cb.execute('INSERT INTO c VALUES (1)')\n"
      "print('committed beside a reader', cb.rowcount)\n"
      "a.commit()\n"
      "ca.execute('INSERT INTO c VALUES (2)')\n"
      "start = time.monotonic()\n"
      "try:\n"
      "    cb.execute('INSERT INTO c VALUES (3)')\n"
      "    print('not busy')\n"
      "except pyodbc.Error as e:\n"
      "    print('busy', e.args[0], 'the database is busy' in e.args[1], time.monotonic() - start < 2)\n"
      "a.commit()\n"
      "cb.execute('INSERT INTO c VALUES (3)')\n"
      "print('rows', cb.execute('SELECT count(*) FROM c').fetchone()[0])\n");
  expectLines(r, {"read 0", "committed beside a reader 1", "busy 40001 True True", "rows 3"});
}

// A write refused because the connection itself reads an older state of
// the database (another connection committed since) says so, and doing
// what it says lets the write through: with its own cursor open, 24000
// "close the cursor"; in a transaction that has read, 40001 "roll the
// transaction back". Trying again unchanged is refused again.
TEST_F(PeerAsServer, PyodbcWriteOnTheConnectionsOwnOlderSnapshotSaysWhatToDo) {
  sql("CREATE TABLE s (x INTEGER); INSERT INTO s VALUES (1)");
  const ProgramRun r = python(
      "def insert(cur, what):\n"
      "    try:\n"
      "        cur.execute('INSERT INTO s VALUES (5)')\n"
      "        print(what, 'inserted')\n"
      "    except pyodbc.Error as e:\n"
      "        hint = [w for w in ('close the cursor', 'roll the transaction back') if w in e.args[1]]\n"
      "        print(what, 'refused', e.args[0], hint)\n"
      "other = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True).cursor()\n"
      "for autocommit in (True, False):\n"
      "    a = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=autocommit)\n"
      "    reader, writer = a.cursor(), a.cursor()\n"
      "    reader.execute('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) '\n"
      "                   'SELECT i FROM n, s')\n"
      "    reader.fetchone()\n"
      "    other.execute('INSERT INTO s VALUES (2)')\n"
      "    insert(writer, 'cursor open')\n"
      "    insert(writer, 'again')\n"
      "    reader.close()\n"
      "    insert(writer, 'cursor closed')\n"
      "    if not autocommit:\n"
      "        a.rollback()\n"
      "        insert(writer, 'rolled back')\n"
      "        a.commit()\n"
      "    a.close()\n"
      "print('rows', other.execute('SELECT count(*) FROM s WHERE x = 5').fetchone()[0])\n");
  const std::string cursor = "refused 24000 ['close the cursor']";
  EXPECT_EQ(r.out, "cursor open " + cursor + "\nagain " + cursor + "\ncursor closed inserted\n" +
                       // In a transaction that read before the other's insert.
                       "cursor open " + cursor + "\nagain " + cursor +
                       "\ncursor closed refused 40001 ['roll the transaction back']\nrolled back inserted\nrows 2\n");
}

// What went wrong is told by its state, as ODBC 3 applications look for
// it: a missing table, view, column or index, one there already, an
// integer overflow in an expression.
TEST_F(PeerAsServer, PyodbcFailuresAnswerTheStatesOfTheirCause) {
  sql("CREATE TABLE t (a INTEGER); CREATE INDEX t_a ON t (a)");
  const ProgramRun r = python(
      kConnect +
      "for text in ('SELECT * FROM nowhere', 'DROP VIEW nowhere', 'SELECT b FROM t', 'CREATE TABLE t (b)',\n"
      "             'CREATE INDEX t_a ON t (a)', 'DROP INDEX nowhere', 'ALTER TABLE t ADD COLUMN a INTEGER',\n"
      "             'SELECT abs(-9223372036854775807 - 1)', 'SELEC 1'):\n"
      "    try:\n"
      "        c.cursor().execute(text).fetchall()\n"
      "        print(text, 'ran')\n"
      "    except pyodbc.Error as e:\n"
      "        print(text, e.args[0])\n");
  EXPECT_EQ(r.out,
            "SELECT * FROM nowhere 42S02\nDROP VIEW nowhere 42S02\nSELECT b FROM t 42S22\nCREATE TABLE t (b) 42S01\n"
            "CREATE INDEX t_a ON t (a) 42S11\nDROP INDEX nowhere 42S12\nALTER TABLE t ADD COLUMN a INTEGER 42S21\n"
            "SELECT abs(-9223372036854775807 - 1) 22003\nSELEC 1 42000\n");
}

// The catalog calls answer ODBC's types, rows or none, in ODBC's order:
// statistics() with integers (a unique index is NON_UNIQUE 0, not '0'),
// the table row first, then unique before non-unique indexes, each by name
// and position; tables() by type, then name; getTypeInfo() by DATA_TYPE
// with SMALLINT and VARCHAR(128) columns, not LONG VARCHAR; the special
// columns of a table that has none described by their types all the same;
// the columns the driver computes over the catalog (SQLColumns' ODBC 3
// ones) too, with rows or none, not by whatever their first value is.
TEST_F(PeerAsServer, PyodbcCatalogCallsAnswerOdbcTypesInOdbcOrder) {
  sql("CREATE TABLE zeta (k INTEGER PRIMARY KEY, a INTEGER, b VARCHAR(10)); CREATE TABLE alpha (x);"
      "CREATE VIEW beta AS SELECT 1 AS x; CREATE TABLE mid (y);"
      "CREATE INDEX y_a ON zeta (a); CREATE UNIQUE INDEX z_ba ON zeta (b, a); CREATE INDEX a_b ON zeta (b);"
      "CREATE TABLE dates (d DATE, v VARCHAR(4) NOT NULL)");
  const std::string computed =
      "[('column_def', 'str', 254), ('sql_data_type', 'int', 5), ('sql_datetime_sub', 'int', 5), "
      "('char_octet_length', 'int', 10), ('ordinal_position', 'int', 10), ('is_nullable', 'str', 3)]";
  const ProgramRun r = python(
      kConnect +
      "cur = c.cursor()\n"
      "def described():\n"
      "    return [(d[0], d[1].__name__, d[3]) for d in cur.description]\n"
      "print('statistics', [(r.non_unique, r.type, r.index_name, r.ordinal_position, r.column_name)\n"
      "                     for r in cur.statistics('zeta')])\n"
      "print('statistics columns', described()[3:8])\n"
      "print('tables', [(r.table_type, r.table_name) for r in cur.tables()])\n"
      "types = [(r.type_name, r.data_type) for r in cur.getTypeInfo()]\n"
      "print('type codes ascend', [t for (n, t) in types] == sorted(t for (n, t) in types), types[:4])\n"
      "print('type columns', described()[:9])\n"
      "print('special columns of none', cur.rowIdColumns('alpha').fetchall(), described())\n"
      // The driver's own expressions over the catalog too, rows or none.
      "for table in ('dates', 'nowhere'):\n"
      "    print('columns of', table, [tuple(r)[3:] for r in cur.columns(table=table)], described()[12:])\n");
  expectLines(r, {"statistics [(None, 0, None, None, None), (0, 3, 'z_ba', 1, 'b'), (0, 3, 'z_ba', 2, 'a'), "
                  "(1, 3, 'a_b', 1, 'b'), (1, 3, 'y_a', 1, 'a')]",
                  "statistics columns [('non_unique', 'int', 5), ('index_qualifier', 'str', 128), "
                  "('index_name', 'str', 128), ('type', 'int', 5), ('ordinal_position', 'int', 5)]",
                  "tables [('TABLE', 'alpha'), ('TABLE', 'dates'), ('TABLE', 'mid'), ('TABLE', 'zeta'), ('VIEW', 'beta')]",
                  "type codes ascend True [('LONG NVARCHAR', -10), ('NVARCHAR', -9), ('BLOB', -4), "
                  "('LONG VARBINARY', -4)]",
                  "type columns [('type_name', 'str', 128), ('data_type', 'int', 5), ('column_size', 'int', 10), "
                  "('literal_prefix', 'str', 128), ('literal_suffix', 'str', 128), ('create_params', 'str', 128), "
                  "('nullable', 'int', 5), ('case_sensitive', 'int', 5), ('searchable', 'int', 5)]",
                  "special columns of none [] [('scope', 'int', 5), ('column_name', 'str', 128), "
                  "('data_type', 'int', 5), ('type_name', 'str', 128), ('column_size', 'int', 10), "
                  "('buffer_length', 'int', 10), ('decimal_digits', 'int', 5), ('pseudo_column', 'int', 5)]",
                  "columns of dates [('d', 91, 'DATE', 10, 6, None, None, 1, None, None, 9, 1, None, 1, 'YES'), "
                  "('v', 12, 'VARCHAR', 4, 4, None, None, 0, None, None, 12, None, 4, 2, 'NO')] " + computed,
                  "columns of nowhere [] " + computed});
}

// A client killed (kill -9) while it holds a write and the peer runs its
// long statement: the answer finds the connection gone (its write fails),
// and the association ends with it, in one peer process and in a forking
// one, while another client stays connected: the other's insert goes
// through within seconds, and the killed client's row was rolled back.
TEST_F(PeerAsServer, PyodbcKilledClientsLockGoesWhileAnotherStaysConnected) {
  sql("CREATE TABLE w (x INTEGER)");
  for (const bool fork : {false, true}) {
    SCOPED_TRACE(fork ? "--fork" : "one process");
    // The peer's record tells when the long statement has reached it.
    startPeer(fork ? std::vector<std::string>{"--fork"} : std::vector<std::string>{}, {}, true);
    const ProgramRun r = python(
        "import signal, subprocess\n" + kAwaitRecord + "record = " + pythonText(recordFile().string()) + "\n"
        "b = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
        "cb = b.cursor()\n"
        "cb.execute('DELETE FROM w')\n"
        "holder = subprocess.Popen([sys.executable, '-c', '''\n"
        "import pyodbc\n"
        "a = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=False)\n"
        "c = a.cursor()\n"
        "c.execute('INSERT INTO w VALUES (1)')\n"
        "print('held', flush=True)\n"
        // About a second of work before a large answer.
        "c.execute('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) '\n"
        "          'SELECT zeroblob(1000000) FROM (SELECT count(*) FROM n)').fetchall()\n"
        "print('answered', flush=True)\n"
        "'''], stdout=subprocess.PIPE, text=True)\n"
        "print('holder', holder.stdout.readline().strip())\n"
        "print('long statement running', await_record(record, 'zeroblob(1000000)', 1))\n"
        "holder.send_signal(signal.SIGKILL)\n"
        "print('killed before its answer', holder.stdout.read() == '')\n"
        "holder.wait()\n"
        "start = time.monotonic()\n"
        "while True:\n"
        "    try:\n"
        "        cb.execute('INSERT INTO w VALUES (2)')\n"
        "        print('inserted within 10 s', time.monotonic() - start < 10)\n"
        "        break\n"
        "    except pyodbc.Error as e:\n"
        "        if e.args[0] != '40001' or time.monotonic() - start > 20:\n"
        "            print('still refused', e.args, time.monotonic() - start)\n"
        "            break\n"
        "        time.sleep(0.2)\n"
        "print('rows', cb.execute('SELECT x FROM w').fetchall())\n");
    expectLines(r, {"holder held", "long statement running True", "killed before its answer True",
                    "inserted within 10 s True", "rows [(2, )]"});
  }
}

// A statement whose client has gone is interrupted at once, its changes
// undone: a query time-out of 1 s ended it (HYT00, and the driver aborted
// the association) in a C program that then ends, and in one that goes on
// (unixODBC called through ctypes: pyodbc sets no query time-out here),
// or the client was killed. The next client is served within seconds,
// where the statement would hold one peer process for a minute (half a
// minute on a fast machine), and a forked one with its write lock. The
// bounds (10 s, and a login time-out of 20 s) leave a busy machine room
// and stay far below that minute.
TEST_F(PeerAsServer, PyodbcStatementOfAGoneClientIsInterrupted) {
  sql("CREATE TABLE g (x INTEGER)");
  const std::string slow =
      "INSERT INTO g WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 300000000) "
      "SELECT count(*) FROM r";
  for (const bool fork : {false, true}) {
    SCOPED_TRACE(fork ? "--fork" : "one process");
    startPeer(fork ? std::vector<std::string>{"--fork"} : std::vector<std::string>{}, {}, true);
    const ProgramRun r = python(
        "import subprocess\n" + kAwaitRecord + "record = " + pythonText(recordFile().string()) + "\n"
        "connect = \"pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True, timeout=20)\"\n"
        "slow = '" + slow + "'\n"
        "def next_client(what):\n"
        "    start = time.monotonic()\n"
        "    try:\n"
        "        eval(connect).cursor().execute('INSERT INTO g VALUES (2)')\n"
        "        print(what, 'served within 10 s', time.monotonic() - start < 10)\n"
        "    except pyodbc.Error as e:\n"
        "        print(what, 'not served', e.args, time.monotonic() - start)\n"
        "timed = subprocess.run(['" ODBC_CALLS_UNIXODBC "', 'querytimeout', 'rdatest', 'u', 'p', slow],\n"
        "                       stdout=subprocess.PIPE, text=True).stdout\n"
        "lines = timed.splitlines()\n"
        "print('timed out', 'HYT00' in lines[1], 1 <= float(lines[2].split()[1]) < 10)\n"
        "next_client('after the time-out')\n"
        "import ctypes\n"
        "odbc = ctypes.CDLL('libodbc.so.2')\n"
        "env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()\n"
        "odbc.SQLAllocHandle(1, None, ctypes.byref(env))\n"
        "odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)\n"
        "odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))\n"
        "odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3)\n"
        "odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt))\n"
        "odbc.SQLSetStmtAttr(stmt, 0, ctypes.c_void_p(1), -5)\n"  // SQL_ATTR_QUERY_TIMEOUT
        "rc = odbc.SQLExecDirect(stmt, slow.encode(), -3)\n"
        "state = ctypes.create_string_buffer(6)\n"
        "odbc.SQLGetDiagRec(3, stmt, 1, state, None, None, 0, None)\n"
        "print('goes on after', rc, state.value.decode())\n"
        "next_client('after the time-out of a client that goes on')\n"
        "sent = record_count(record, slow)\n"
        "holder = subprocess.Popen([sys.executable, '-c', 'import pyodbc\\nc = ' + connect +\n"
        "                           '\\nprint(1, flush=True)\\nc.cursor().execute(%r)' % slow],\n"
        "                          stdout=subprocess.PIPE, text=True)\n"
        "holder.stdout.readline()\n"
        "print('slow statement running', await_record(record, slow, sent + 1))\n"
        "holder.kill()\n"
        "holder.wait()\n"
        "next_client('after the kill')\n"
        "print('rows', eval(connect).cursor().execute('SELECT x FROM g').fetchall())\n");
    expectLines(r, {"timed out True True", "after the time-out served within 10 s True", "goes on after -1 HYT00",
                    "after the time-out of a client that goes on served within 10 s True",
                    "slow statement running True", "after the kill served within 10 s True",
                    "rows [(2, ), (2, ), (2, )]"});
    sql("DELETE FROM g");
  }
}

// Eight processes of a program write to one database file at once through
// a forking peer: each waits its turn for the lock, none fails; where the
// peer applies autocommit itself and where the driver commits each row.
TEST_F(PeerAsServer, PyodbcProcessesWriteAtOnceThroughAForkingPeer) {
  sql("CREATE TABLE f (k INTEGER, n INTEGER)");
  for (const PeerRoad& road : peerRoads()) {
    SCOPED_TRACE(road.name);
    sql("DELETE FROM f");
    startPeer(joined({"--fork"}, road.options), {}, false);
    const ProgramRun r = python(
        "kids = []\n"
        "for k in range(8):\n"
        "    pid = os.fork()\n"
        "    if pid == 0:\n"
        "        code = 1\n"
        "        try:\n"
        "            c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
        "            cur = c.cursor()\n"
        "            for n in range(25):\n"
        "                cur.execute('INSERT INTO f VALUES (?, ?)', k, n)\n"
        "            c.close()\n"
        "            code = 0\n"
        "        except pyodbc.Error as e:\n"
        "            print('child', k, e.args, flush=True)\n"
        "        os._exit(code)\n"
        "    kids.append(pid)\n"
        "print('failed', sum(1 for p in kids if os.waitpid(p, 0)[1] != 0))\n" +
        kConnect + "print('rows', c.cursor().execute('SELECT count(*), count(DISTINCT k) FROM f').fetchone())\n");
    expectLines(r, {"failed 0", "rows (200, 8)"});
  }
}

// A peer that serves for days stays flat: over 4,000 connects its memory
// does not grow beside what it was after the first 1,000 (by which the
// allocator has settled). The resident size moves by a few hundred kB
// between samples whatever the peer does, so the size is sampled every 250
// connects and a leak is what lifts the lowest of the last samples above
// the highest of the first: 384 kB over 2,500 connects is about 150 bytes
// a connect.
TEST_F(PeerAsServer, MemoryStaysFlatOverFourThousandConnects) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator holds freed memory back: the resident size says nothing here";
#endif
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "def rss():\n"
       "    for line in open('/proc/" +
           std::to_string(peer_->pid()) +
           "/status'):\n"
           "        if line.startswith('VmRSS:'):\n"
           "            return int(line.split()[1])\n"
           "for n in range(1, 4001):\n"
           "    pyodbc.connect('DSN=rdatest;UID=u;PWD=p').close()\n"
           "    if n >= 1000 and n % 250 == 0:\n"
           "        print('kB', rss())\n"},
      "", std::chrono::seconds(110));
  expectCleanRun(r, "pyodbc");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<long> kb;
  std::istringstream lines(r.out);
  std::string word;
  long v = 0;
  while (lines >> word >> v) kb.push_back(v);
  ASSERT_EQ(kb.size(), 13u) << r.out;
  const long firstHigh = *std::max_element(kb.begin(), kb.begin() + 3);
  const long lastLow = *std::min_element(kb.end() - 3, kb.end());
  EXPECT_LT(lastLow - firstHigh, 384) << "kB every 250 connects from 1,000 to 4,000:\n" << r.out;
}

}  // namespace
