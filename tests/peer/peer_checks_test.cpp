// What the test peer lets into a column: each value reads back from the
// database file as it was given, or its statement is refused with a
// record and leaves nothing, whatever road the value takes (an argument
// of any kind, a literal, INSERT ... SELECT, UPDATE ... SET); and the
// checks follow a table that another connection made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer/peer_checks.h"
#include "peer/peer_fixture.h"
#include "support/memory_dir.h"
#include "support/sqlite_rows.h"

namespace {

using peer::ExecAnswer;

TEST(PeerNumbers, InexactAreThoseSQLiteWouldKeepAsOthers) {
  const struct {
    const char* text;
    bool inexact;
  } cases[] = {
      {"123456789012345", false},
      {" -123456789012345.0 ", false},
      {"9223372036854775807", false},
      {"-9223372036854775808", false},
      {"000000000000000000000000001", false},
      {"1e22", false},
      {"0.000000000000000000001", false},
      {"1234567890123456", false},  // 64-bit, no point
      {"1234567890123456.0", true},
      {"9223372036854775808", true},
      {"-9223372036854775809", true},
      {"12345678901234567890123456789", true},
      {"0.12345678901234567", true},
      {"1.23456789012345678e17", true},
      {"1e400", true},
      {"-1e-400", true},
      {"1e-310", true},
      {"abc", false},
      {"12345678901234567890x", false},
      {"", false},
      {".", false},
      {"1e", false},
  };
  for (const auto& c : cases) EXPECT_EQ(peer::inexactNumber(c.text), c.inexact) << c.text;
}

class PeerChecks : public PeerSql {
 protected:
  void SetUp() override {
    PeerSql::SetUp();
    sqlite3_close(session_.db);
    ASSERT_EQ(sqlite3_open(file().c_str(), &session_.db), SQLITE_OK);
    db_ = session_.db;
    peer::guardFiles(db_, &session_.guard);
  }
  std::string file() const { return (dir_.path() / "checks.sqlite").string(); }
  // A second association on the same file.
  void openOther(peer::Session* other) {
    ASSERT_EQ(sqlite3_open(file().c_str(), &other->db), SQLITE_OK);
    peer::guardFiles(other->db, &other->guard);
  }
  // What the file holds, read beside the peer.
  std::vector<std::string> stored(const std::string& query) const { return sqliteRows(file(), query); }

  MemoryDir dir_;
};

Arg num(const char* digits) { return Arg{RDA_SQLVAL_NUMERIC, digits}; }
Arg dbl(const char* value) { return Arg{RDA_SQLVAL_DOUBLE, value}; }

// Each case inserts (or updates) one value; what was kept is read from the
// file afterwards: exactly the kept values, each as it was given.
TEST_F(PeerChecks, EveryValueIsKeptAsGivenOrRefused) {
  sql("CREATE TABLE t (k INTEGER, d DECIMAL(38,0), f NUMERIC(38,20), m NUMERIC(5,2), b BIGINT, i INTEGER,"
      " y TINYINT, s SMALLINT, v VARCHAR(3), n NVARCHAR(3), x VARBINARY(2), r DOUBLE, dt DATE, tm TIME,"
      " ts TIMESTAMP, a VARCHAR(40), u, t3 TIMESTAMP(3))");
  sql("CREATE TABLE src (v VARCHAR(40))");
  sql("INSERT INTO src VALUES ('12345678901234567890123456789')");
  const std::string big = "12345678901234567890123456789";
  const struct {
    std::string text;
    std::vector<Arg> args;
    const char* state;  // "" when it is kept
  } cases[] = {
      // A number that a double would change, as text on every road.
      {"INSERT INTO t (k, d) VALUES (1, ?)", {v(big)}, "22003"},
      {"INSERT INTO t (k, d) VALUES (1, '" + big + "')", {}, "22003"},
      {"INSERT INTO t (k, d) VALUES (1, " + big + ")", {}, "22003"},
      {"INSERT INTO t (k, d) SELECT 1, ?", {v(big)}, "22003"},
      {"INSERT INTO t (k, d) VALUES (1, {fn CONVERT(" + big + ", SQL_VARCHAR)})", {}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, ?)", {v("9223372036854775808")}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, 9223372036854775808)", {}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, ?)", {v("12345678901234567.5")}, "22003"},
      {"INSERT INTO t (k, f) VALUES (1, ?)", {w("0.12345678901234567890")}, "22003"},
      {"INSERT INTO t (k, f) VALUES (1, ?)", {v(" 1234567890123456.0 ")}, "22003"},
      // ... and what it keeps whole.
      {"INSERT INTO t (k, d) VALUES (2, ?)", {v("123456789012345")}, ""},
      {"INSERT INTO t (k, d) VALUES (3, '-9223372036854775808')", {}, ""},
      {"INSERT INTO t (k, b) VALUES (4, ?)", {num("9223372036854775807")}, ""},
      {"INSERT INTO t (k, f) VALUES (5, ?)", {v("0.1")}, ""},
      {"INSERT INTO t (k, a, u, r) VALUES (6, ?1, ?1, ?1)", {v(big)}, ""},
      {"INSERT INTO t (k, a) VALUES (1, " + big + ")", {}, "22003"},
      // Whole numbers within their declared type.
      {"INSERT INTO t (k, i) VALUES (1, 2147483648)", {}, "22003"},
      {"INSERT INTO t (k, i) VALUES (1, ?)", {num("-2147483649")}, "22003"},
      {"INSERT INTO t (k, i) VALUES (1, ?)", {dbl("3e9")}, "22003"},
      {"INSERT INTO t (k, y) VALUES (1, 128)", {}, "22003"},
      {"INSERT INTO t (k, s) VALUES (1, ?)", {i(32768)}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, ?)", {dbl("-9223372036854775808")}, "22003"},
      {"INSERT INTO t (k, m) VALUES (1, 1000)", {}, "22003"},
      {"INSERT INTO t (k, m) VALUES (1, ?)", {dbl("999.996")}, "22003"},
      {"INSERT INTO t (k, i) VALUES (1, 'abc')", {}, "22018"},
      {"INSERT INTO t (k, r) VALUES (1, '')", {}, "22018"},
      {"INSERT INTO t (k, r) VALUES (1, 1e308 * 10)", {}, "22003"},
      {"INSERT INTO t (k, i, y, s, m) VALUES (7, -2147483648, -128, 32767, ?)", {dbl("-999.99")}, ""},
      {"INSERT INTO t (k, b, d) VALUES (12, -9223372036854775808, - 9223372036854775808)", {}, ""},
      // A number no column gets plays no part.
      {"INSERT INTO t (k, i) SELECT 13, 1 WHERE 1e999 > 0", {}, ""},
      // Lengths counted to the value's end.
      {"INSERT INTO t (k, v) VALUES (1, ?)", {v(std::string("a\0bcdefg", 8))}, "22001"},
      {"INSERT INTO t (k, n) VALUES (1, ?)", {w(std::string("a\0bcdefg", 8))}, "22001"},
      {"INSERT INTO t (k, v, n) VALUES (8, ?, ?)", {v(std::string("a\0b", 3)), w(std::string("\0\0\0", 3))}, ""},
      {"INSERT INTO t (k, x) VALUES (1, x'000000')", {}, "22001"},
      // Dates and times that exist.
      {"INSERT INTO t (k, dt) VALUES (1, '2026-02-30')", {}, "22008"},
      {"INSERT INTO t (k, dt) VALUES (1, ?)", {v("2026-02-30")}, "22008"},
      {"INSERT INTO t (k, tm) VALUES (1, ?)", {v("25:61:61")}, "22008"},
      {"INSERT INTO t (k, ts) VALUES (1, '2024-01-02')", {}, "22007"},
      {"INSERT INTO t (k, dt) VALUES (1, 20240102)", {}, "22007"},
      {"INSERT INTO t (k, dt, tm, ts) VALUES (9, '2024-02-29', '23:59:59', '2024-01-02 03:04:05.123456')", {}, ""},
      {"INSERT INTO t (k, dt, tm) VALUES (11, ?, '12:00:00.5')", {v("2024-01-02 03:04:05")}, ""},
      {"INSERT INTO t (k, dt) VALUES (1, '2024-01-02T03:04:05')", {}, "22007"},
      // Updates and copies go through the same checks.
      {"UPDATE t SET d = ? WHERE k = 2", {v(big)}, "22003"},
      {"UPDATE t SET d = (SELECT v FROM src) || '' WHERE k = 2", {}, "22003"},
      {"INSERT INTO t (k, d) SELECT 1, v FROM src", {}, "22003"},
      {"INSERT INTO t (k, f) VALUES (1, 0.1 + 0.2)", {}, "22003"},
      {"INSERT INTO t (k, m) VALUES (10, 0.1 + 0.2)", {}, ""},
      {"UPDATE t SET y = y - 1 WHERE k = 7", {}, "22003"},
      {"UPDATE t SET dt = '2024-02-30' WHERE k = 9", {}, "22008"},
      {"INSERT INTO t (k, y) SELECT 1, 1000", {}, "22003"},
      // A fraction in a whole-number column, on every road: the column
      // would read it back without, and compare and sum it with.
      {"INSERT INTO t (k, i) VALUES (1, ?)", {dbl("2.5")}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, ?)", {num("99999999.99")}, "22003"},
      {"INSERT INTO t (k, s) VALUES (1, 2.5)", {}, "22003"},
      {"INSERT INTO t (k, y) VALUES (1, '2.5')", {}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, ?)", {v("1.5")}, "22003"},
      {"INSERT INTO t (k, i) SELECT 1, 5 / 2.0", {}, "22003"},
      {"UPDATE t SET i = i + 0.5 WHERE k = 7", {}, "22003"},
      // ... and a whole number written with one is that number.
      {"INSERT INTO t (k, i, b, s, y) VALUES (14, ?, ?, 2.0, '-3.00')", {dbl("2.0"), num("2.00")}, ""},
      // A decimal argument of more digits than a double keeps: as given in
      // a text column, the nearest double in a DOUBLE one, refused by a
      // column that would keep it as another number.
      {"INSERT INTO t (k, a, u, r) VALUES (15, ?1, ?1, ?1)", {num("12345678901234567890.123456789")}, ""},
      {"INSERT INTO t (k, f) VALUES (1, ?)", {num("0.12345678901234567890")}, "22003"},
      {"INSERT INTO t (k, b) VALUES (1, ?)", {num("12345678901234567890")}, "22003"},
      // A timestamp of more fraction digits than its column declares, on
      // every road; more zeros are the same timestamp.
      {"INSERT INTO t (k, t3) VALUES (1, '2024-02-29 23:59:59.9995')", {}, "22008"},
      {"INSERT INTO t (k, t3) VALUES (1, {ts '2024-02-29 23:59:59.9995'})", {}, "22008"},
      {"INSERT INTO t (k, t3) VALUES (1, ?)", {v("2024-02-29 23:59:59.9995")}, "22008"},
      {"INSERT INTO t (k, t3) VALUES (1, ?)", {Arg{RDA_SQLVAL_DATETIME, "2024-02-29 23:59:59.999500000"}}, "22008"},
      {"INSERT INTO t (k, ts) VALUES (1, '2024-01-02 03:04:05.1234567')", {}, "22008"},
      {"INSERT INTO t (k, t3, ts) VALUES (16, ?, '2024-01-02 03:04:05.123456000')",
       {Arg{RDA_SQLVAL_DATETIME, "2024-02-29 23:59:59.999000000"}}, ""},
      {"UPDATE t SET t3 = '2024-02-29 23:59:59.0001' WHERE k = 16", {}, "22008"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ExecAnswer a =
        exec(c.text, c.args.empty() ? std::vector<std::vector<Arg>>{} : std::vector<std::vector<Arg>>{c.args}, 1);
    EXPECT_EQ(lastState(a), c.state);
    if (*c.state != '\0' && !a.rows.empty() && row(a, 0)->exception != nullptr) {
      ASSERT_NE(row(a, 0)->exception->errText, nullptr);
      // The refusal names the column.
      EXPECT_NE(std::string(row(a, 0)->exception->errText).find(" of t is "), std::string::npos)
          << row(a, 0)->exception->errText;
    }
  }
  // Column by column, the values kept.
  const struct {
    const char* column;
    const char* select;
    std::vector<std::string> kept;
  } columns[] = {
      {"d", "typeof(d), d",
       {"2|integer|123456789012345", "3|integer|-9223372036854775808", "12|integer|-9223372036854775808"}},
      {"b", "b", {"4|9223372036854775807", "12|-9223372036854775808", "14|2"}},
      {"f", "f", {"5|0.1"}},
      {"a", "a, u, typeof(r), r",
       {"6|" + big + "|" + big + "|real|1.23456789012346e+28",
        "15|12345678901234567890.123456789|12345678901234567890.123456789|real|1.23456789012346e+19"}},
      {"i", "typeof(i), i, y, s", {"7|integer|-2147483648|-128|32767", "13|integer|1|NULL|NULL", "14|integer|2|-3|2"}},
      {"t3", "t3, ts", {"16|2024-02-29 23:59:59.999000000|2024-01-02 03:04:05.123456000"}},
      {"m", "m", {"7|-999.99", "10|0.3"}},
      {"v", "hex(v), hex(n)", {"8|610062|000000"}},
      {"dt", "dt, tm, ts", {"9|2024-02-29|23:59:59|2024-01-02 03:04:05.123456", "11|2024-01-02 03:04:05|12:00:00.5|NULL"}},
  };
  for (const auto& c : columns)
    EXPECT_EQ(stored(std::string("SELECT k, ") + c.select + " FROM t WHERE " + c.column + " IS NOT NULL ORDER BY k"),
              c.kept)
        << c.column;
  EXPECT_EQ(stored("SELECT count(*) FROM t"), std::vector<std::string>{"15"});
  // A timestamp reads back with the fraction digits its column declares.
  const ExecAnswer stamps = exec("SELECT t3, ts FROM t WHERE k = 16");
  ASSERT_EQ(valueRows(stamps), 1u);
  EXPECT_EQ(cells(row(stamps, 0)), (Cells{"t:2024-02-29 23:59:59.999", "t:2024-01-02 03:04:05.123456"}));
}

// A refused statement leaves nothing, in a transaction too: the rows it
// changed before the refused one are back as they were, and the
// transaction goes on.
TEST_F(PeerChecks, ARefusedStatementLeavesNothing) {
  sql("CREATE TABLE t (k INTEGER, y TINYINT)");
  sql("INSERT INTO t VALUES (1, 100), (2, 0), (3, 10)");
  sql("BEGIN");
  EXPECT_EQ(lastState(exec("UPDATE t SET y = y + 28")), "22003");
  EXPECT_EQ(lastState(exec("INSERT INTO t VALUES (4, 1), (5, 200)")), "22003");
  EXPECT_EQ(rowCount(exec("INSERT INTO t VALUES (6, 127)")), 1);
  sql("COMMIT");
  EXPECT_EQ(stored("SELECT k, y FROM t ORDER BY k"), (std::vector<std::string>{"1|100", "2|0", "3|10", "6|127"}));
}

// A table of more columns than one SQL function takes arguments has each
// of them checked.
TEST_F(PeerChecks, EveryColumnOfAWideTableIsChecked) {
  std::string columns;
  for (int k = 0; k < 130; ++k) columns += (k > 0 ? ", c" : "c") + std::to_string(k) + " TINYINT";
  sql(("CREATE TABLE wide (" + columns + ")").c_str());
  for (const int k : {0, 99, 100, 129}) {
    const std::string column = "c" + std::to_string(k);
    EXPECT_EQ(lastState(exec("INSERT INTO wide (" + column + ") VALUES (128)")), "22003") << column;
    EXPECT_EQ(lastState(exec("INSERT INTO wide (" + column + ") VALUES (127)")), "") << column;
  }
  EXPECT_EQ(stored("SELECT count(*) FROM wide"), std::vector<std::string>{"4"});
}

// Checks made in a transaction that is rolled back are made again, also
// when other checks made since leave the temporary schema at the version
// it had with them.
TEST_F(PeerChecks, ChecksARollbackTookAreMadeAgain) {
  sql("CREATE TABLE t (y TINYINT); CREATE TABLE u (y TINYINT)");
  for (const char* rollback : {"ROLLBACK", "ROLLBACK TO s"}) {
    SCOPED_TRACE(rollback);
    EXPECT_EQ(lastState(exec("BEGIN")), "");
    EXPECT_EQ(lastState(exec("SAVEPOINT s")), "");
    EXPECT_EQ(lastState(exec("SELECT count(*) FROM t")), "02000");
    EXPECT_EQ(lastState(exec("INSERT INTO t VALUES (1)")), "");
    EXPECT_EQ(lastState(exec(rollback)), "");
    EXPECT_EQ(lastState(exec("INSERT INTO u VALUES (1)")), "");
    EXPECT_EQ(lastState(exec("INSERT INTO t VALUES (128)")), "22003");
    EXPECT_EQ(lastState(exec("INSERT INTO t VALUES (127)")), "");
    (void)exec("COMMIT");
  }
  EXPECT_EQ(stored("SELECT (SELECT group_concat(y) FROM t), (SELECT group_concat(y) FROM u)"),
            std::vector<std::string>{"127,127|1,1"});
}

// The checks follow each table as it is now, when another association
// made it again with other lengths and types since this one last wrote
// to it.
TEST_F(PeerChecks, ChecksFollowTheTableAnotherConnectionMadeAgain) {
  peer::Session other;
  openOther(&other);
  sql("CREATE TABLE lc (v VARCHAR(3))");
  EXPECT_EQ(lastState(exec("INSERT INTO lc VALUES ('abc')")), "");
  EXPECT_EQ(lastState(execOn(other, "DROP TABLE lc")), "");
  EXPECT_EQ(lastState(execOn(other, "CREATE TABLE lc (v VARCHAR(10))")), "");
  EXPECT_EQ(lastState(execOn(other, "INSERT INTO lc VALUES ('abcdefghij')")), "");
  EXPECT_EQ(lastState(exec("INSERT INTO lc VALUES ('abcdefgh')")), "");
  EXPECT_EQ(lastState(exec("DROP TABLE lc")), "");
  EXPECT_EQ(lastState(exec("CREATE TABLE lc (v VARCHAR(3))")), "");
  EXPECT_EQ(lastState(execOn(other, "INSERT INTO lc VALUES ('abcd')")), "22001");
  EXPECT_EQ(lastState(execOn(other, "UPDATE lc SET v = 'abcd'")), "");
  // Another type in place of a length.
  sql("DROP TABLE lc");
  sql("CREATE TABLE lc (v TINYINT)");
  EXPECT_EQ(lastState(execOn(other, "INSERT INTO lc VALUES (128)")), "22003");
  EXPECT_EQ(lastState(execOn(other, "INSERT INTO lc VALUES ('abcd')")), "22018");
  EXPECT_EQ(stored("SELECT count(*) FROM lc"), std::vector<std::string>{"0"});
}

}  // namespace
