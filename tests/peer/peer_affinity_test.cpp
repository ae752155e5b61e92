// The markers whose values a statement stores as they are into a column of
// TEXT affinity, read from SQLite's program of the statement: every road a
// value takes into a row (VALUES of one row and of many, INSERT ... SELECT,
// UPDATE ... SET, an upsert), with and without a trigger on the table, and
// none of the markers that are compared, computed with or stored into a
// column of another affinity.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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
  // The markers flagged, as a text of 0 and 1.
  std::string flagged(const std::string& sql) {
    std::string out;
    const int markers = static_cast<int>(std::count(sql.begin(), sql.end(), '?'));
    for (const bool b : peer::markersStoredAsText(db_, sql, markers)) out += b ? '1' : '0';
    return out;
  }
  sqlite3* db_ = nullptr;
};

TEST_F(StoredAsText, OnlyMarkersStoredIntoTextColumns) {
  const struct {
    const char* sql;
    const char* flagged;
  } cases[] = {
      {"INSERT INTO t(k, txt, v, d, n, u, r) VALUES (?, ?, ?, ?, ?, ?, ?)", "0110000"},
      {"INSERT INTO t(txt, d) VALUES (?, ?), (?, ?), (?, ?)", "101010"},
      {"INSERT INTO t(d, txt) SELECT ?, ? UNION ALL SELECT ?, ?", "0101"},
      {"INSERT INTO t(txt, d) VALUES (max(?, 0), ?)", "00"},
      {"INSERT INTO t(txt, u) VALUES (typeof(?), ?)", "00"},
      {"UPDATE t SET v = ?, d = ? WHERE k = ? AND d + 0 = ? AND txt = ?", "10000"},
      {"UPDATE t SET u = ?, txt = ? WHERE n = ?", "010"},
      {"INSERT INTO t(k, txt) VALUES (?, ?) ON CONFLICT(k) DO UPDATE SET v = ?, d = ?", "0110"},
      {"INSERT INTO t(txt) VALUES (CAST(? AS TEXT))", "0"},
      {"DELETE FROM t WHERE txt = ?", "0"},
  };
  for (const bool trigger : {false, true}) {
    if (trigger) run("CREATE TEMP TRIGGER g BEFORE INSERT ON t BEGIN SELECT NEW.txt; END");
    for (const auto& c : cases) EXPECT_EQ(flagged(c.sql), c.flagged) << c.sql << (trigger ? " (trigger)" : "");
  }
}

TEST_F(StoredAsText, AProgramThatCannotBeReadFlagsNone) {
  EXPECT_EQ(flagged("INSERT INTO nowhere VALUES (?, ?)"), "00");
}

}  // namespace
