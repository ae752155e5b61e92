// Tables that applications make on rdapeer read back what they hold,
// tried through python3-pyodbc: a table made from a query keeps the
// declared types of the columns it was made from (a column that an
// expression made is typed by the values it got), and a column's default
// that the column would not take is refused when it is declared. Each runs
// with the peer applying autocommit and with the driver committing for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/peer_process.h"

namespace {

const std::string kConnect = "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n";

// With the peer applying autocommit (false) or the driver committing for
// it (true).
class PeerTables : public PeerDatabaseTest, public ::testing::WithParamInterface<bool> {
 protected:
  PeerTables() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void SetUp() override {
    PeerDatabaseTest::SetUp();
    startPeer(GetParam() ? kPeerDriverCommits : std::vector<std::string>{}, {}, false);
  }
  // Runs `script` after a connection `c`, a cursor `cur` and run(name,
  // sql, *args), which prints the name and "kept" or the SQLSTATE.
  ProgramRun python(const std::string& script) const {
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                    "import pyodbc, datetime, decimal\n" + kConnect +
                                        "cur = c.cursor()\n"
                                        "def run(name, sql, *args):\n"
                                        "    try:\n"
                                        "        cur.execute(sql, *args)\n"
                                        "        print(name, 'kept')\n"
                                        "    except pyodbc.Error as e:\n"
                                        "        print(name, e.args[0])\n" +
                                        script},
                                   "", std::chrono::seconds(60));
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  static void expectLines(const ProgramRun& r, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  // The column types of a table in the database file, "name TYPE" each.
  std::vector<std::string> declared(const std::string& table) const {
    return query("SELECT name || ' ' || type FROM pragma_table_info('" + table + "') ORDER BY cid");
  }
};

// CREATE TABLE ... AS SELECT: the new table's columns are declared as the
// columns they came from (SQLite alone would declare a BIGINT INT, which
// reads as 32 bits, and a VARCHAR(5) TEXT), from one table, a join (two
// columns of one name) or a subquery; a column an expression made is
// declared by the values it got (BIGINT, DOUBLE, TEXT; none when there
// are none). Every table made reads back whole, and later
// rows are held to the declared types.
TEST_P(PeerTables, PyodbcTableMadeFromAQueryKeepsItsColumnsTypes) {
  sql("CREATE TABLE t (k INTEGER, b BIGINT, v VARCHAR(5), d DECIMAL(10,2), ts TIMESTAMP(3), ti TINYINT, "
      "n NVARCHAR(4), x);"
      "INSERT INTO t VALUES (1, 1, 'abc', 12.34, '2024-01-02 03:04:05.678', 7, 'é', 'free');"
      "INSERT INTO t VALUES (2, 1099511627776, 'abcde', -0.5, '2024-02-29 23:59:59.000', -128, 'ab', 5);"
      "CREATE TABLE u (k INTEGER, b BIGINT); INSERT INTO u VALUES (1, 5), (2, 6);");
  const ProgramRun r = python(
      "run('c2', 'CREATE TABLE c2 AS SELECT b FROM t')\n"
      "print('c2', cur.execute('SELECT b FROM c2 ORDER BY b').fetchall())\n"
      "run('all', 'CREATE TABLE a AS SELECT * FROM t ORDER BY k')\n"
      "print('all', ascii(cur.execute('SELECT * FROM a').fetchall()))\n"
      "print('all described', [(d[0], d[1].__name__, d[3]) for d in cur.description])\n"
      "run('join', 'CREATE TABLE j AS SELECT t.k, t.b, u.b FROM t JOIN u ON u.k = t.k')\n"
      "print('join', cur.execute('SELECT * FROM j ORDER BY k').fetchall())\n"
      "run('sub', 'CREATE TEMP TABLE s AS SELECT (SELECT max(b) FROM t) AS m, k FROM (SELECT k FROM t)')\n"
      "print('sub', cur.execute('SELECT m, k FROM s ORDER BY k').fetchall())\n"
      "run('expr', \"CREATE TABLE e AS SELECT b * 2 AS twice, k * 1.5 AS half, v || '!' AS s, \"\n"
      "           \"CASE k WHEN 1 THEN 1 ELSE 'x' END AS mixed, NULL AS empty, ? AS given FROM t ORDER BY k\", 7)\n"
      "print('expr', cur.execute('SELECT * FROM e').fetchall())\n"
      "run('again', 'CREATE TABLE c2 AS SELECT k FROM t')\n"
      "run('if not exists', 'CREATE TABLE IF NOT EXISTS c2 AS SELECT k FROM t')\n"
      "run('missing', 'CREATE TABLE m AS SELECT k FROM nowhere')\n"
      "run('tinyint', 'INSERT INTO a (ti) VALUES (300)')\n"
      "run('varchar', \"INSERT INTO a (v) VALUES ('abcdef')\")\n"
      "run('fraction', 'INSERT INTO e (twice) VALUES (2.5)')\n"
      "run('bigint', 'INSERT INTO c2 VALUES (4611686018427387904)')\n"
      "print('rows made', cur.execute('CREATE TEMP TABLE r AS SELECT k FROM t').rowcount)\n");
  expectLines(r, {"c2 kept", "c2 [(Decimal('1'), ), (Decimal('1099511627776'), )]", "all kept",
                  "all [(1, Decimal('1'), 'abc', Decimal('12.34'), datetime.datetime(2024, 1, 2, 3, 4, 5, 678000), 7, "
                  "'\\xe9', 'free'), (2, Decimal('1099511627776'), 'abcde', Decimal('-0.50'), "
                  "datetime.datetime(2024, 2, 29, 23, 59, 59), -128, 'ab', '5')]",
                  "all described [('k', 'int', 10), ('b', 'Decimal', 19), ('v', 'str', 5), ('d', 'Decimal', 10), "
                  "('ts', 'datetime', 23), ('ti', 'int', 10), ('n', 'str', 4), ('x', 'str', 255)]",
                  "join kept", "join [(1, Decimal('1'), Decimal('5')), (2, Decimal('1099511627776'), Decimal('6'))]",
                  "sub kept", "sub [(Decimal('1099511627776'), 1), (Decimal('1099511627776'), 2)]", "expr kept",
                  "expr [(Decimal('2'), 1.5, 'abc!', '1', None, Decimal('7')), "
                  "(Decimal('2199023255552'), 3.0, 'abcde!', 'x', None, Decimal('7'))]",
                  "again 42S01", "if not exists kept", "missing 42S02", "tinyint 22003", "varchar 22001",
                  "fraction 22003", "bigint kept", "rows made 2"});
  EXPECT_EQ(declared("c2"), std::vector<std::string>{"b BIGINT"});
  EXPECT_EQ(declared("a"), (std::vector<std::string>{"k INTEGER", "b BIGINT", "v VARCHAR(5)", "d DECIMAL(10,2)",
                                                     "ts TIMESTAMP(3)", "ti TINYINT", "n NVARCHAR(4)", "x "}));
  EXPECT_EQ(declared("j"), (std::vector<std::string>{"k INTEGER", "b BIGINT", "b:1 BIGINT"}));
  EXPECT_EQ(declared("e"), (std::vector<std::string>{"twice BIGINT", "half DOUBLE", "s TEXT", "mixed TEXT", "empty ",
                                                     "given BIGINT"}));
  EXPECT_EQ(query("SELECT b FROM c2 ORDER BY b"), (std::vector<std::string>{"1", "1099511627776", "4611686018427387904"}));
  // Nothing of the refused statements is left, nor of the making.
  EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'rdapeer_procedures' ORDER BY name"),
            (std::vector<std::string>{"a", "c2", "e", "j", "t", "u"}));
  EXPECT_EQ(query("SELECT count(*) FROM a"), std::vector<std::string>{"2"});
}

// A default that its column would not take is refused where it is
// declared, by CREATE TABLE or ALTER TABLE ... ADD COLUMN, with the state
// an insert that takes it would meet (22003 beyond the type, 22001 longer
// than the column, 22018 no number, 22007/22008 no date), and the table
// or column is not made; a default the column takes is kept and read back.
TEST_P(PeerTables, PyodbcDefaultTheColumnWouldNotTakeIsRefusedWhereDeclared) {
  sql("CREATE TABLE t (k INTEGER); INSERT INTO t VALUES (1);");
  const struct {
    const char* column;
    const char* state;
  } cases[] = {
      {"y TINYINT DEFAULT 300", "22003"},
      {"y TINYINT DEFAULT -129", "22003"},
      {"y TINYINT DEFAULT (200 + 100)", "22003"},
      {"y SMALLINT DEFAULT '40000'", "22003"},
      {"y INTEGER DEFAULT 2147483648", "22003"},
      {"y INTEGER DEFAULT 2.5", "22003"},
      {"y DECIMAL(4,2) DEFAULT 100", "22003"},
      {"y INTEGER DEFAULT 'abc'", "22018"},
      {"y VARCHAR(3) DEFAULT 'abcd'", "22001"},
      {"y NCHAR(2) DEFAULT '\\u00e9\\u00e9\\u00e9'", "22001"},
      {"y VARBINARY(1) DEFAULT x'0000'", "22001"},
      {"y DATE DEFAULT '2026-02-30'", "22007"},
      {"y TIME DEFAULT 'noon'", "22007"},
      {"y TIMESTAMP(0) DEFAULT '2024-01-01 00:00:00.5'", "22007"},
      {"y TINYINT DEFAULT -128", "kept"},
      {"y VARCHAR(3) DEFAULT 'abc'", "kept"},
      {"y TIMESTAMP DEFAULT CURRENT_TIMESTAMP", "kept"},
      {"y DATE DEFAULT NULL", "kept"},
  };
  std::string script;
  std::vector<std::string> lines;
  for (size_t n = 0; n < std::size(cases); ++n) {
    const std::string name = std::to_string(n);
    script += "run('create " + name + "', \"CREATE TABLE d" + name + " (k INTEGER, " + cases[n].column + ")\")\n";
    lines.push_back("create " + name + " " + cases[n].state);
    // ADD COLUMN takes a constant default alone (SQLite's rule).
    const std::string column = cases[n].column;
    if (column.find("CURRENT") != std::string::npos || column.find("DEFAULT (") != std::string::npos) continue;
    script += "run('add " + name + "', \"ALTER TABLE t ADD COLUMN c" + name + (cases[n].column + 1) + "\")\n";
    lines.push_back("add " + name + " " + cases[n].state);
  }
  script +=
      "cur.execute('INSERT INTO d14 (k) VALUES (1)')\n"
      "cur.execute('INSERT INTO d16 (k) VALUES (1)')\n"
      "print('defaults', cur.execute('SELECT y FROM d14').fetchone()[0], type(cur.execute('SELECT y FROM d16')"
      ".fetchone()[0]).__name__)\n"
      "print('added', cur.execute('SELECT * FROM t').fetchall())\n";
  lines.insert(lines.end(), {"defaults -128 datetime", "added [(1, -128, 'abc', None)]"});
  // In a transaction a refused column leaves the transaction going on.
  script +=
      "c.autocommit = False\n"
      "cur.execute('INSERT INTO t (k) VALUES (2)')\n"
      "run('in transaction', 'ALTER TABLE t ADD COLUMN z TINYINT DEFAULT 999')\n"
      "c.commit()\n"
      "print('transaction', cur.execute('SELECT * FROM t ORDER BY k').fetchall(), len(cur.description))\n";
  lines.insert(lines.end(), {"in transaction 22003", "transaction [(1, -128, 'abc', None), (2, -128, 'abc', None)] 4"});
  const ProgramRun r = python(script);
  expectLines(r, lines);
  EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'rdapeer_procedures' ORDER BY name"),
            (std::vector<std::string>{"d14", "d15", "d16", "d17", "t"}));
}

INSTANTIATE_TEST_SUITE_P(Roads, PeerTables, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DriverCommits" : "PeerCommits"; });

}  // namespace
