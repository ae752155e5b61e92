// The statements that make tables and columns on the test peer: read from
// the head of their text; a table made from a query declared from the
// query's columns and values, whole or not made at all; a default that its
// column would not take refused where it is declared, and only there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer/peer_fixture.h"
#include "peer/peer_tables.h"
#include "support/memory_dir.h"
#include "support/sqlite_rows.h"

namespace {

using Kind = peer::TableStatement::Kind;
using peer::ExecAnswer;

TEST(PeerTableStatements, AreKnownByTheirHead) {
  const struct {
    const char* sql;
    Kind kind;
    bool temp = false;
    bool ifNotExists = false;
    const char* schema = "";
    const char* table = "";
    const char* target = "";
    const char* query = "";
  } cases[] = {
      {"CREATE TABLE t (a INT)", Kind::Table, false, false, "", "t", "t"},
      {" create\n/* c */ temporary table if not exists main.[x y](a)", Kind::Table, true, true, "main", "x y",
       "main.[x y]"},
      {"CREATE TEMP TABLE \"a\"\"b\" . `c` AS SELECT 1", Kind::TableAs, true, false, "a\"b", "c", "\"a\"\"b\" . `c`",
       "SELECT 1"},
      {"CREATE TABLE 'q' AS -- why\n  VALUES (1);", Kind::TableAs, false, false, "", "q", "'q'", "VALUES (1);"},
      {"ALTER TABLE s.t ADD COLUMN y TINYINT DEFAULT 1", Kind::AddColumn, false, false, "s", "t", "s.t"},
      {"alter table t add y", Kind::AddColumn, false, false, "", "t", "t"},
      {"ALTER TABLE t RENAME TO u", Kind::None},
      {"ALTER TABLE t ADDED", Kind::None},
      {"CREATE VIRTUAL TABLE v USING fts5(a)", Kind::None},
      {"CREATE TABLE IF EXISTS t (a)", Kind::None},
      {"CREATE TABLE t", Kind::None},
      {"CREATE TABLEt (a)", Kind::None},
      {"CREATE TABLE \"open (a)", Kind::None},
      {"CREATE INDEX i ON t (a)", Kind::None},
      {"SELECT 'CREATE TABLE t (a)'", Kind::None},
      {"", Kind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const peer::TableStatement t = peer::tableStatementOf(c.sql);
    EXPECT_EQ(t.kind, c.kind);
    if (c.kind == Kind::None) continue;
    EXPECT_EQ(t.temp, c.temp);
    EXPECT_EQ(t.ifNotExists, c.ifNotExists);
    EXPECT_EQ(t.schema, c.schema);
    EXPECT_EQ(t.table, c.table);
    EXPECT_EQ(t.target, c.target);
    EXPECT_EQ(t.query, c.query);
  }
}

class PeerTables : public PeerSql {
 protected:
  void SetUp() override {
    PeerSql::SetUp();
    sqlite3_close(session_.db);
    ASSERT_EQ(sqlite3_open(file().c_str(), &session_.db), SQLITE_OK);
    db_ = session_.db;
    peer::guardFiles(db_, &session_.guard);
  }
  std::string file() const { return (dir_.path() / "tables.sqlite").string(); }
  std::vector<std::string> stored(const std::string& query) const { return sqliteRows(file(), query); }
  // The connection's own objects of that name, temporary ones too.
  int objects(const char* name) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_,
                                 "SELECT (SELECT count(*) FROM temp.sqlite_master WHERE name = ?1) + "
                                 "(SELECT count(*) FROM main.sqlite_master WHERE name = ?1)",
                                 -1, &raw, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(raw, 1, name, -1, SQLITE_STATIC);
    const int n = sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int(raw, 0) : -1;
    sqlite3_finalize(raw);
    return n;
  }

  MemoryDir dir_;
};

// The declared text of the table made, worked out by hand: the query's
// names as SQLite gives them (quotes and all), a table column's type as it
// was declared, an expression's by its values. The query runs once, with
// the statement's arguments, and its rows are counted.
TEST_F(PeerTables, TableMadeFromAQueryIsDeclaredFromItsColumnsAndValues) {
  sql("CREATE TABLE t (k INTEGER, n NUMERIC(7, 2), u)");
  sql("INSERT INTO t VALUES (1, 2.5, 'x'), (2, NULL, 3)");
  const ExecAnswer made = exec(
      "CREATE TABLE m AS SELECT k, n, u, ? AS \"we\"\"ird\", ? AS v, k + 0.5 AS r, "
      "CASE k WHEN 1 THEN 'a' ELSE 2 END AS it, CASE k WHEN 1 THEN 9007199254740993 ELSE 0.5 END AS big, "
      "x'00' AS b, NULL AS z FROM t",
      {{i(5), v("x")}}, 1);
  EXPECT_EQ(states(made), std::vector<std::string>{});
  EXPECT_EQ(rowCount(made), 2);
  EXPECT_EQ(stored("SELECT sql FROM sqlite_master WHERE name = 'm'"),
            std::vector<std::string>{"CREATE TABLE m (\"k\" INTEGER, \"n\" NUMERIC(7, 2), \"u\", \"we\"\"ird\" BIGINT, "
                                     "\"v\" TEXT, \"r\" DOUBLE, \"it\" TEXT, \"big\", \"b\" BLOB, \"z\")"});
  EXPECT_EQ(stored("SELECT k, n, u, typeof(it), it, typeof(big) FROM m ORDER BY k"),
            (std::vector<std::string>{"1|2.5|x|text|a|integer", "2|NULL|3|text|2|real"}));
  // Two columns of one name, and a temporary table named with its schema.
  EXPECT_EQ(states(exec("CREATE TABLE temp.j AS SELECT a.k, b.k FROM t a JOIN t b ON a.k = b.k")),
            std::vector<std::string>{});
  EXPECT_EQ(cells(row(exec("SELECT sql FROM temp.sqlite_master WHERE name = 'j'"), 0)),
            Cells{"v:CREATE TABLE j (\"k\" INTEGER, \"k:1\" INTEGER)"});
  EXPECT_EQ(objects(peer::kMadeRows), 0);
}

// A table made from a query is made whole or not at all: a value of the
// query that its new column would not take (one another program wrote),
// too few arguments, a second statement. In a transaction, the
// transaction goes on with what it did before.
TEST_F(PeerTables, TableMadeFromAQueryIsWholeOrNotMade) {
  sql("CREATE TABLE t (k INTEGER, y TINYINT)");
  sql("INSERT INTO t VALUES (1, 1), (2, 300)");
  sql("CREATE TABLE log (k INTEGER)");
  sql("BEGIN");
  EXPECT_EQ(rowCount(exec("INSERT INTO log VALUES (1)")), 1);
  const struct {
    const char* sql;
    std::vector<Arg> args;
    const char* state;
  } cases[] = {
      {"CREATE TABLE c AS SELECT y FROM t", {}, "22003"},
      {"CREATE TABLE c AS SELECT k, ? FROM t", {}, "HY000"},
      {"CREATE TABLE c AS SELECT k FROM t; DROP TABLE log", {}, "42000"},
      {"CREATE TABLE c AS SELECT nothere FROM t", {}, "S0022"},
      {"CREATE TABLE log AS SELECT k FROM t", {}, "S0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(lastState(exec(c.sql, c.args.empty() ? std::vector<std::vector<Arg>>{} : std::vector<std::vector<Arg>>{c.args}, 1)),
              c.state);
    EXPECT_EQ(objects("c"), 0);
    EXPECT_EQ(objects(peer::kMadeRows), 0);
  }
  EXPECT_EQ(lastState(exec("CREATE TABLE IF NOT EXISTS log AS SELECT y FROM t")), "");
  EXPECT_EQ(rowCount(exec("CREATE TABLE c AS SELECT k FROM t WHERE y < 128")), 1);
  EXPECT_EQ(rowCount(exec("INSERT INTO log VALUES (2)")), 1);
  sql("COMMIT");
  EXPECT_EQ(stored("SELECT group_concat(k) FROM log"), std::vector<std::string>{"1,2"});
  EXPECT_EQ(stored("SELECT group_concat(k) FROM c"), std::vector<std::string>{"1"});
}

// Only the defaults a statement declares are held to their columns: not
// those of a table left as it was (IF NOT EXISTS), nor of the columns a
// table had before one was added to it.
TEST_F(PeerTables, DefaultsAreHeldWhereTheyAreDeclared) {
  sql("CREATE TABLE old (k INTEGER, y TINYINT DEFAULT 300)");
  EXPECT_EQ(lastState(exec("CREATE TABLE IF NOT EXISTS old (k INTEGER, y TINYINT DEFAULT 999)")), "");
  EXPECT_EQ(lastState(exec("ALTER TABLE old ADD COLUMN z VARCHAR(2) DEFAULT 'ab'")), "");
  EXPECT_EQ(lastState(exec("ALTER TABLE main.old ADD w VARCHAR(2) DEFAULT 'abc'")), "22001");
  EXPECT_EQ(lastState(exec("CREATE TEMP TABLE d (y TINYINT DEFAULT 128)")), "22003");
  EXPECT_EQ(lastState(exec("CREATE TABLE main.d (y DECIMAL(38,0) DEFAULT 12345678901234567890123)")), "22003");
  EXPECT_EQ(lastState(exec("CREATE TABLE d (y DECIMAL(38,0) DEFAULT '12345678901234567890123')")), "22003");
  EXPECT_EQ(lastState(exec("CREATE TABLE d (y DECIMAL(38,0) DEFAULT 123456789012345)")), "");
  EXPECT_EQ(stored("SELECT group_concat(name) FROM pragma_table_info('old')"), std::vector<std::string>{"k,y,z"});
  EXPECT_EQ(objects("d"), 1);
  EXPECT_EQ(objects("rdapeer_defaults"), 0);
}

}  // namespace
