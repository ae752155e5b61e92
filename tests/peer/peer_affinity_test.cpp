// What becomes of the values of a statement's markers, read from SQLite's
// program of the statement: those given TEXT affinity unchanged on every
// road a value takes into a row (VALUES of one row and of many, INSERT ...
// SELECT, through a sorter, UPDATE ... SET, an upsert, a STRICT table, a
// view's INSTEAD OF trigger, through a subquery, a compound or a recursive
// query's queue), with and without a trigger on the table, or compared with a text
// column; those stored into a number column; none of the markers that are
// computed with or converted on the way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "peer/peer_affinity.h"

namespace {

class StoredAsText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    run("CREATE TABLE t(k INTEGER PRIMARY KEY, txt TEXT, v VARCHAR(30), d DOUBLE, n NUMERIC, u, r REAL)");
  }
  void TearDown() override { sqlite3_close(db_); }
  void run(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  // What becomes of each marker, as a text of digits: 0 nothing of note,
  // 1 text, 2 a number column, 3 both.
  std::string uses(const std::string& sql) {
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    int markers = 0;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
      markers = sqlite3_bind_parameter_count(stmt);
    sqlite3_finalize(stmt);
    if (markers == 0) markers = static_cast<int>(std::count(sql.begin(), sql.end(), '?'));
    for (const uint8_t u : peer::markerUses(db_, sql, markers)) out += static_cast<char>('0' + u);
    return out;
  }
  sqlite3* db_ = nullptr;
};

TEST_F(StoredAsText, MarkersStoredIntoTextColumnsOrComparedWithThem) {
  run("CREATE TABLE s(k INTEGER, txt TEXT, d REAL) STRICT;"
      "CREATE VIEW tv AS SELECT k, txt, d FROM t;"
      "CREATE TRIGGER tvi INSTEAD OF INSERT ON tv BEGIN INSERT INTO t(k, txt, d) VALUES (NEW.k, NEW.txt, NEW.d); END");
  const struct {
    const char* sql;
    const char* uses;
  } cases[] = {
      {"INSERT INTO t(k, txt, v, d, n, u, r) VALUES (?, ?, ?, ?, ?, ?, ?)", "0112202"},
      {"INSERT INTO t(txt, d) VALUES (?, ?), (?, ?), (?, ?)", "121212"},
      {"INSERT INTO t(d, txt) SELECT ?, ? UNION ALL SELECT ?, ?", "2121"},
      // A sorter between the values and the row; registers used first for
      // one marker's value, then for another's.
      {"INSERT INTO t(k, txt, d) SELECT a, b, c FROM (SELECT 1 AS a, ? AS b, ? AS c UNION ALL SELECT 2, ?, ?) "
       "ORDER BY a",
       "1212"},
      {"INSERT INTO s(k, txt, d) VALUES (?, ?, ?)", "212"},
      {"INSERT INTO tv(k, txt, d) VALUES (?, ?, ?)", "012"},
      // One marker into a text and a number column.
      {"INSERT INTO t(txt, d) VALUES (?1, ?1)", "3"},
      {"INSERT INTO t(txt, d) VALUES (max(?, 0), ?)", "02"},
      {"INSERT INTO t(txt, u) VALUES (typeof(?), ?)", "00"},
      {"UPDATE t SET v = ?, d = ? WHERE k = ? AND d + 0 = ? AND txt = ?", "12001"},
      {"UPDATE t SET u = ?, txt = ? WHERE n = ?", "010"},
      {"INSERT INTO t(k, txt) VALUES (?, ?) ON CONFLICT(k) DO UPDATE SET v = ?, d = ?", "0112"},
      {"INSERT INTO t(txt) VALUES (CAST(? AS TEXT))", "0"},
      {"DELETE FROM t WHERE txt = ?", "1"},
      {"SELECT k FROM t WHERE txt = ? AND d = ?", "10"},
      // Through subqueries, whose code runs in line the first time.
      {"INSERT INTO t(k, txt) VALUES (?, (SELECT ?))", "01"},
      {"INSERT INTO t(k, txt, d) SELECT ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM t WHERE k = ?)", "0120"},
      {"UPDATE t SET txt = ? WHERE k = (SELECT ?)", "10"},
      {"DELETE FROM t WHERE txt = (SELECT ?)", "1"},
      {"UPDATE t SET (txt, d) = (SELECT ?, ?) WHERE k = 1", "12"},
      // Through a compound's table of distinct rows, whose reading comes
      // before its filling in the program's text: with constants or a
      // table in the other arm.
      {"INSERT INTO t(k, txt) SELECT 1, ? UNION SELECT 2, 1", "1"},
      {"INSERT INTO t(k, txt) SELECT 1, ? EXCEPT SELECT 1, 1", "1"},
      {"INSERT INTO t(k, txt) SELECT 1, ? UNION SELECT k, v FROM t", "1"},
      // Through a recursive query's queue.
      {"WITH RECURSIVE c(n, a, b) AS (SELECT 0, ?, ? UNION ALL SELECT n + 1, a, b FROM c WHERE n < 1) "
       "INSERT INTO t(k, txt, d) SELECT n, a, b FROM c",
       "12"},
  };
  for (const bool trigger : {false, true}) {
    if (trigger) run("CREATE TEMP TRIGGER g BEFORE INSERT ON t BEGIN SELECT NEW.txt; END");
    for (const auto& c : cases) EXPECT_EQ(uses(c.sql), c.uses) << c.sql << (trigger ? " (trigger)" : "");
  }
}

TEST_F(StoredAsText, AProgramThatCannotBeReadMarksNone) {
  EXPECT_EQ(uses("INSERT INTO nowhere VALUES (?, ?)"), "00");
}

}  // namespace
