// The test peer's SQLite side, in memory: R-ExecuteDBL requests built with
// the stack's own builders are run on an in-memory database, and the
// descriptors, rows and exceptions of the answer are read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "peer/peer_auth.h"
#include "peer/peer_fixture.h"
#include "peer/peer_sql.h"
#include "support/credentials.h"
#include "support/memory_dir.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

namespace {

using peer::ColType;
using peer::ExecAnswer;

// Named markers become positional, N'x' literals plain ones, the owner of a
// catalog table and a closing FOR UPDATE or FOR SHARE go, all outside
// literals, quoted names and comments.
TEST(PeerMarkers, TextsAreMadeWhatSQLiteReads) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"INSERT INTO t VALUES (:H, :H, ?)", "INSERT INTO t VALUES (?, ?, ?)"},
      {"SELECT ':x', \"a:b\", [c:d], `e:f` FROM t WHERE a = :a_1", "SELECT ':x', \"a:b\", [c:d], `e:f` FROM t WHERE a = ?"},
      {"SELECT 'it''s :x' || :y", "SELECT 'it''s :x' || ?"},
      {"SELECT 1 -- :x\n, :y /* :z */", "SELECT 1 -- :x\n, ? /* :z */"},
      {"SELECT :1, 'open :x", "SELECT :1, 'open :x"},
      {"SELECT * FROM SYS.QV_TABLES  WHERE TABLE_NAME LIKE N'T%' ", "SELECT * FROM QV_TABLES  WHERE TABLE_NAME LIKE 'T%' "},
      {"SELECT main.t.a, IN'x', 'N''y', N'z',n'' FROM main.t", "SELECT main.t.a, IN'x', 'N''y', 'z','' FROM main.t"},
      {"SELECT 1 FROM \"SYS\".QV_INFO, owner.qv_types, a.b.QV_FKEYS", "SELECT 1 FROM \"SYS\".QV_INFO, qv_types, a.QV_FKEYS"},
      {"SELECT x FROM seq FOR UPDATE", "SELECT x FROM seq "},
      {"SELECT 'for update' FROM t for\n share ; ", "SELECT 'for update' FROM t "},
      {"SELECT x FROM t FOR UPDATE OF x", "SELECT x FROM t FOR UPDATE OF x"},
      {"SELECT x AS for_update FROM t", "SELECT x AS for_update FROM t"},
  };
  for (const auto& c : cases) EXPECT_EQ(peer::sqliteText(c.in), c.out) << c.in;
}

// Long text and binary columns are described as long types, BIGINT as
// DECIMAL(19,0) (64-bit values), and a TIMESTAMP without its fraction
// digits with microseconds.
TEST(PeerTypes, DeclaredTypeChoosesTheDescription) {
  constexpr int32_t kLong = peer::kLongLength;
  const struct {
    const char* decl;
    int storage;
    ColType type;
    int32_t precision;
    int32_t scale;
    bool isLong;
    bool bigFirst = false;
  } cases[] = {
      {"INTEGER", SQLITE_TEXT, ColType::Integer, 10, 0, false},
      {"int", SQLITE_NULL, ColType::Integer, 10, 0, false},
      {"bigint", SQLITE_NULL, ColType::Decimal, 19, 0, false},
      {"INT8", SQLITE_INTEGER, ColType::Decimal, 19, 0, false},
      {"UNSIGNED BIG INT", SQLITE_NULL, ColType::Decimal, 19, 0, false},
      {"NUMERIC(10,2)", SQLITE_NULL, ColType::Numeric, 10, 2, false},
      {"decimal(7)", SQLITE_NULL, ColType::Numeric, 7, 0, false},
      {"NUMERIC", SQLITE_NULL, ColType::Numeric, 38, 0, false},
      {"VARCHAR(20)", SQLITE_INTEGER, ColType::VarChar, 20, 0, false},
      {"CHAR", SQLITE_NULL, ColType::VarChar, 255, 0, false},
      {"TEXT", SQLITE_NULL, ColType::VarChar, kLong, 0, true},
      {"CLOB", SQLITE_NULL, ColType::VarChar, kLong, 0, true},
      {"long varchar", SQLITE_NULL, ColType::VarChar, kLong, 0, true},
      {"VARBINARY(16)", SQLITE_NULL, ColType::VarBinary, 16, 0, false},
      {"BLOB", SQLITE_NULL, ColType::VarBinary, 0, 0, true},
      {"LONG VARBINARY", SQLITE_NULL, ColType::VarBinary, 0, 0, true},
      {"NVARCHAR(8)", SQLITE_NULL, ColType::WVarChar, 8, 0, false},
      {"NCHAR", SQLITE_TEXT, ColType::WVarChar, 255, 0, false},
      {"NTEXT", SQLITE_NULL, ColType::WVarChar, kLong, 0, true},
      {"LONG NVARCHAR", SQLITE_NULL, ColType::WVarChar, kLong, 0, true},
      {"DOUBLE PRECISION", SQLITE_NULL, ColType::Double, 15, 0, false},
      {"DATE", SQLITE_NULL, ColType::Date, 0, 0, false},
      {"TIME", SQLITE_NULL, ColType::Time, 0, 0, false},
      {"TIMESTAMP", SQLITE_NULL, ColType::Timestamp, 6, 0, false},
      {"DATETIME", SQLITE_NULL, ColType::Timestamp, 6, 0, false},
      {"TIMESTAMP(9)", SQLITE_NULL, ColType::Timestamp, 9, 0, false},
      {"TIMESTAMP(0)", SQLITE_NULL, ColType::Timestamp, 0, 0, false},
      {"timestamp(12)", SQLITE_NULL, ColType::Timestamp, 9, 0, false},
      // Without a telling declaration: the first value's storage class, and
      // for an integer whether it needs more than 32 bits.
      {nullptr, SQLITE_INTEGER, ColType::Integer, 10, 0, false},
      {nullptr, SQLITE_INTEGER, ColType::Decimal, 19, 0, false, true},
      {nullptr, SQLITE_FLOAT, ColType::Double, 15, 0, false},
      {nullptr, SQLITE_BLOB, ColType::VarBinary, 0, 0, true},
      {"BOOLEAN", SQLITE_NULL, ColType::VarChar, 255, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decl != nullptr ? c.decl : "(none)");
    const peer::ColumnType t = peer::columnTypeOf(c.decl, c.storage, c.bigFirst);
    EXPECT_EQ(t.isLong, c.isLong);
    EXPECT_EQ(t.type, c.type);
    EXPECT_EQ(t.precision, c.precision);
    EXPECT_EQ(t.scale, c.scale);
  }
  // What clients are told of them: ODBC type, size and octet length.
  const struct {
    const char* decl;
    int32_t odbcType;
    const char* name;
    int32_t size;
    int32_t octets;
  } told[] = {
      {"BIGINT", 3, "DECIMAL", 19, 21},          {"TEXT", -1, "LONG VARCHAR", kLong, kLong},
      {"NTEXT", -10, "LONG NVARCHAR", kLong, kLong}, {"BLOB", -4, "BLOB", kLong, kLong},
      {"TIMESTAMP", 11, "TIMESTAMP", 26, 16},    {"TIMESTAMP(9)", 11, "TIMESTAMP", 29, 16},
      {"TIMESTAMP(0)", 11, "TIMESTAMP", 19, 16},
  };
  for (const auto& c : told) {
    SCOPED_TRACE(c.decl);
    const peer::ColumnType t = peer::columnTypeOf(c.decl, SQLITE_NULL);
    EXPECT_EQ(peer::odbcTypeOf(t), c.odbcType);
    EXPECT_STREQ(peer::typeNameOf(t), c.name);
    EXPECT_EQ(peer::columnSizeOf(t), c.size);
    EXPECT_EQ(peer::octetLengthOf(t), c.octets);
  }
}

TEST_F(PeerSql, QueryDescribesItsColumnsAndCoercesEveryValue) {
  sql("CREATE TABLE t (id INTEGER NOT NULL, d DOUBLE, s VARCHAR(20), b BLOB, n NUMERIC(10,2), dt DATE, tm TIME, "
      "ts TIMESTAMP)");
  sql("INSERT INTO t VALUES (1, 2.5, 'abc', x'00FF', 12.5, '2024-02-29', '23:59:01', '2024-02-29 23:59:01.5')");
  sql("INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  // Values of another storage class than the declared type.
  sql("INSERT INTO t VALUES (3, '7', 42, 'xy', '-0012.3', '2024-01-01', '10:00:00', '2024-01-01 10:00:00')");
  const ExecAnswer a = exec("SELECT * FROM t ORDER BY id");
  ASSERT_EQ(a.specs.size(), 8u);
  const uint32_t codes[] = {RDA_SQLTYPE_INTEGER,    RDA_SQLTYPE_DOUBLE,  RDA_SQLTYPE_VARCHAR,  RDA_SQLTYPE_BITVARYING,
                            RDA_SQLTYPE_NUMERIC,    RDA_SQLTYPE_DATETIME, RDA_SQLTYPE_DATETIME, RDA_SQLTYPE_DATETIME};
  for (size_t c = 0; c < 8; ++c) EXPECT_EQ(spec(a, c)->type.code, codes[c]) << c;
  EXPECT_STREQ(spec(a, 0)->colName, "id");
  EXPECT_EQ(spec(a, 0)->mask & 1u, 1u) << "NOT NULL: sent";
  EXPECT_EQ(spec(a, 0)->nullable, 0u);
  EXPECT_EQ(spec(a, 1)->mask & 1u, 0u) << "nullable: left to the default";
  EXPECT_EQ(spec(a, 0)->type.number.second, 1) << "decimal radix";
  EXPECT_EQ(spec(a, 2)->type.varChar.maxLength, 20);
  EXPECT_EQ(spec(a, 4)->type.number.first, 10);
  EXPECT_EQ(spec(a, 4)->type.number.second, 2);
  EXPECT_EQ(spec(a, 5)->type.dateTime.kind, 1);
  EXPECT_EQ(spec(a, 6)->type.dateTime.kind, 2);
  EXPECT_EQ(spec(a, 7)->type.dateTime.kind, 3);

  ASSERT_EQ(a.rows.size(), 4u) << "three rows and the end";
  EXPECT_EQ(cells(row(a, 0)), (Cells{"i:1", "d:2.5", "v:abc", "b:00FF", "n:12.50", "t:2024-02-29", "t:23:59:01",
                                     "t:2024-02-29 23:59:01.5"}));
  EXPECT_EQ(cells(row(a, 1)), (Cells{"i:2", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}));
  EXPECT_EQ(cells(row(a, 2)), (Cells{"i:3", "d:7", "v:42", "b:7879", "n:-12.30", "t:2024-01-01", "t:10:00:00",
                                     "t:2024-01-01 10:00:00"}));
  EXPECT_EQ(state(row(a, 2)), "");
  EXPECT_EQ(state(row(a, 3)), "02000");
  EXPECT_TRUE(cells(row(a, 3)).empty());
}

TEST_F(PeerSql, RowsComeUpToTheRepetitionCountAndTheEndIsMarked) {
  sql("CREATE TABLE t (id INTEGER)");
  sql("INSERT INTO t VALUES (1), (2), (3), (4), (5)");
  const struct {
    const char* what;
    const char* text;
    int32_t repetition;
    size_t rows;
    bool end;
  } cases[] = {
      {"fewer than there are", "SELECT id FROM t ORDER BY id", 2, 2, false},
      {"exactly as many", "SELECT id FROM t ORDER BY id", 5, 5, true},
      {"more than there are", "SELECT id FROM t WHERE id > 3 ORDER BY id", 100, 2, true},
      {"none", "SELECT id FROM t WHERE id > 9", 10, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ExecAnswer a = exec(c.text, {{}}, c.repetition);
    ASSERT_EQ(a.specs.size(), 1u) << "described also without rows";
    EXPECT_EQ(spec(a, 0)->type.code, RDA_SQLTYPE_INTEGER);
    ASSERT_EQ(a.rows.size(), c.rows + (c.end ? 1 : 0));
    for (size_t r = 0; r < c.rows; ++r) EXPECT_EQ(state(row(a, r)), "");
    EXPECT_EQ(c.end ? lastState(a) : "", c.end ? "02000" : state(row(a, a.rows.size() - 1)));
  }
  // Without an argument part the peer's own block size holds.
  sql("WITH RECURSIVE n(x) AS (SELECT 6 UNION ALL SELECT x + 1 FROM n WHERE x < 150) INSERT INTO t SELECT x FROM n");
  EXPECT_EQ(exec("SELECT id FROM t").rows.size(), static_cast<size_t>(peer::kDefaultRowsPerResponse));
}

TEST_F(PeerSql, ArgumentsAreBoundInOrderAndChangesAreCounted) {
  sql("CREATE TABLE t (id INTEGER PRIMARY KEY, s VARCHAR(10), r DOUBLE)");
  // One row; the same name twice is two parameters.
  ExecAnswer a = exec("INSERT INTO t VALUES (?, :s, :s)", {{i(1), v("one"), {RDA_SQLVAL_DOUBLE, "1.5"}}});
  ASSERT_EQ(a.rows.size(), 1u);
  const RDAXOPENResultVals* r = row(a, 0);
  ASSERT_NE(r->exception, nullptr);
  EXPECT_EQ(r->exception->mask, 1u << 3) << "no SQLSTATE, the diagnostics number";
  EXPECT_EQ(r->exception->diag.number, 1);
  ASSERT_EQ(r->exception->diag.exceptions.count, 1u);
  EXPECT_STREQ(reinterpret_cast<const RDAExcpNode*>(r->exception->diag.exceptions.links.next)->info.returnedSQLState,
               "00000");
  // Many rows in the multi-row form, a NULL among them.
  a = exec("INSERT INTO t VALUES (?, ?, NULL)", {{i(2), v("two")}, {i(3), null()}, {i(4), v("four")}});
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(row(a, 0)->exception->diag.number, 3);
  a = exec("UPDATE t SET r = ? WHERE id > ?", {{{RDA_SQLVAL_DOUBLE, "0.25"}, i(2)}}, 1);
  EXPECT_EQ(row(a, 0)->exception->diag.number, 2);
  a = exec("CREATE INDEX ix ON t (s)");
  EXPECT_EQ(row(a, 0)->exception->diag.number, 0);

  a = exec("SELECT id, s, r FROM t WHERE id >= :low ORDER BY id", {{i(1)}}, 10);
  ASSERT_EQ(a.rows.size(), 5u);
  EXPECT_EQ(cells(row(a, 0)), (Cells{"i:1", "v:one", "d:1.5"}));
  EXPECT_EQ(cells(row(a, 1)), (Cells{"i:2", "v:two", "NULL"}));
  EXPECT_EQ(cells(row(a, 2)), (Cells{"i:3", "NULL", "d:0.25"}));
  EXPECT_EQ(cells(row(a, 3)), (Cells{"i:4", "v:four", "d:0.25"}));
  // A NUMERIC argument arrives as a digit string.
  a = exec("SELECT ? + 1", {{{RDA_SQLVAL_NUMERIC, "41"}}}, 1);
  EXPECT_EQ(cells(row(a, 0)), (Cells{"i:42"}));
}

// Values as a client reads them whole: 64-bit integers of BIGINT columns
// (and of expressions whose first value needs more than 32 bits) in the
// numeric form, digit text or the 8-byte form, under a DECIMAL(19,0)
// description; TEXT and NTEXT as long text; TIMESTAMP with its fraction
// digits described.
TEST_F(PeerSql, WideIntegersLongTextsAndTimestampFractionsAreDescribedWhole) {
  sql("CREATE TABLE w (b BIGINT, t TEXT, n NTEXT, ts TIMESTAMP, ts0 TIMESTAMP(0))");
  sql("INSERT INTO w VALUES (1099511627776, 'text', 'wide', '2020-01-02 03:04:05.123456', '2020-01-02 03:04:05')");
  sql("INSERT INTO w VALUES (-9223372036854775807, NULL, NULL, NULL, NULL)");
  sql("INSERT INTO w VALUES (9223372036854775807, NULL, NULL, NULL, NULL)");
  for (const bool eight : {false, true}) {
    SCOPED_TRACE(eight ? "8-byte form" : "digit text");
    session_.eightByteNumerics = eight;
    const ExecAnswer a = exec("SELECT b, t, n, ts, ts0 FROM w ORDER BY rowid");
    ASSERT_EQ(a.specs.size(), 5u);
    EXPECT_EQ(spec(a, 0)->type.code, RDA_SQLTYPE_DECIMAL);
    EXPECT_EQ(spec(a, 0)->type.number.first, 19);
    EXPECT_EQ(spec(a, 0)->type.number.second, 0);
    EXPECT_EQ(spec(a, 1)->type.code, RDA_SQLTYPE_VARCHAR);
    EXPECT_EQ(spec(a, 1)->type.varChar.maxLength, peer::kLongLength);
    EXPECT_EQ(spec(a, 1)->number & 4, 4) << "long";
    EXPECT_EQ(spec(a, 2)->number & 4, 4) << "long";
    EXPECT_EQ(spec(a, 3)->type.dateTime.precision, 6);
    EXPECT_EQ(spec(a, 4)->type.dateTime.mask & 2u, 0u) << "no fraction digits";
    ASSERT_EQ(valueRows(a), 3u);
    const std::vector<std::string> wide = {"1099511627776", "-9223372036854775807", "9223372036854775807"};
    for (size_t r = 0; r < 3; ++r) {
      const RDAXOPENSQLVal* first = static_cast<const RDAXOPENSQLVal*>(
          reinterpret_cast<const RDAValNode*>(row(a, r)->values.values.links.next)->val);
      ASSERT_EQ(first->value.code, RDA_SQLVAL_NUMERIC);
      const std::string digits(reinterpret_cast<const char*>(first->value.numeric.octets), first->value.numeric.length);
      EXPECT_EQ(eight ? peer::decodeNumeric8(first->value.numeric.octets, 0) : digits, wide[r]);
    }
    EXPECT_EQ(cells(row(a, 0)).at(3), "t:2020-01-02 03:04:05.123456");
  }
  // An expression's integer beyond 32 bits; an INTEGER column says what to
  // declare instead.
  EXPECT_EQ(spec(exec("SELECT 1 << 40"), 0)->type.code, RDA_SQLTYPE_DECIMAL);
  EXPECT_EQ(spec(exec("SELECT 1 << 20"), 0)->type.code, RDA_SQLTYPE_INTEGER);
  sql("CREATE TABLE i (i INTEGER)");
  sql("INSERT INTO i VALUES (1099511627776)");
  const ExecAnswer a = exec("SELECT i FROM i");
  EXPECT_EQ(lastState(a), "22003");
  EXPECT_NE(std::string(row(a, 0)->exception->errText).find("BIGINT"), std::string::npos);
}

// Every value the peer accepts reads back as it was given; one it cannot
// keep is refused with a record, and nothing is stored: a NaN (SQLite
// would keep a NULL), and a decimal number of more than 15 significant
// digits that is no 64-bit integer in a number column (SQLite would keep
// a double), where a column of no declared type keeps its text and a
// DOUBLE the nearest double. A double read as a decimal of many fraction
// digits has no binary digits added, and a wide text holds its NULs.
TEST_F(PeerSql, ValuesReadBackAsGivenOrAreRefused) {
  peer::guardFiles(db_, &session_.guard);
  sql("CREATE TABLE k (id INTEGER, x, d DOUBLE, n NUMERIC(38,20), b BIGINT, w NTEXT, c NCHAR(5))");
  const Arg nan{RDA_SQLVAL_DOUBLE, "nan"};
  const Arg minusZero{RDA_SQLVAL_DOUBLE, "-0.0"};
  auto num = [](const char* digits) { return Arg{RDA_SQLVAL_NUMERIC, digits}; };
  const struct {
    const char* column;
    Arg value;
    const char* state;      // "" when it is kept
    std::string readBack;   // the cell, or a piece of the refusal's text
  } cases[] = {
      {"d", nan, "22003", "NaN"},
      {"x", nan, "22003", "NaN"},
      {"x", minusZero, "", "d:-0"},
      {"n", num("0.10000000000000000000"), "", "n:0.10000000000000000000"},
      {"n", num("-123456789012345.00000000000000000000"), "", "n:-123456789012345.00000000000000000000"},
      {"n", num("0.00000000000000012345"), "", "n:0.00000000000000012345"},
      {"n", num("100000000000000000000.00000000000000000000"), "22003", "lies beyond it"},
      {"n", num("123456789012345678.12345678901234567890"), "22003", "would be kept as"},
      {"n", num("0.12345678901234567890"), "22003", "would be kept as"},
      {"n", num("12345678901234567890123456789"), "22003", "would be kept as"},
      {"x", num("0.12345678901234567890"), "", "v:0.12345678901234567890"},
      {"d", num("0.12345678901234567890"), "", "d:0.123457"},
      {"b", num("-9223372036854775808"), "", "n:-9223372036854775808"},
      {"b", num("-9223372036854775809"), "22003", "lies beyond it"},
      {"b", num("9223372036854775808"), "22003", "lies beyond it"},
      {"w", w(std::string("a\0b", 3)), "", std::string("w:a\0b", 5)},
      {"c", w(std::string("\0x\0", 3)), "", std::string("w:\0x\0", 5)},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.value.text);
    ++id;
    const ExecAnswer in = exec(std::string("INSERT INTO k (id, ") + c.column + ") VALUES (?, ?)", {{i(id), c.value}}, 1);
    const ExecAnswer out = exec(std::string("SELECT ") + c.column + " FROM k WHERE id = ?", {{i(id)}}, 1);
    EXPECT_EQ(lastState(in), c.state);
    if (*c.state == '\0') {
      EXPECT_EQ(valueRows(out) == 1 ? cells(row(out, 0)) : Cells{}, Cells{c.readBack});
      continue;
    }
    EXPECT_EQ(valueRows(out), 0u) << "nothing stored";
    const char* text = in.rows.size() == 1 ? row(in, 0)->exception->errText : nullptr;
    EXPECT_NE(std::string(text != nullptr ? text : "").find(c.readBack), std::string::npos) << text;
  }
}

// A value longer than its column declares is refused with 22001 (inserted
// or updated, in a parameter or in the text), and nothing of its
// statement is kept; the transaction goes on. The checks follow the
// table: a column added, a table another connection made again.
TEST_F(PeerSql, LongerThanTheDeclaredLengthIsRefusedWith22001) {
  MemoryDir dir;
  const std::string file = (dir.path() / "lengths.sqlite").string();
  sqlite3_close(session_.db);
  ASSERT_EQ(sqlite3_open(file.c_str(), &session_.db), SQLITE_OK);
  db_ = session_.db;
  peer::guardFiles(db_, &session_.guard);
  sql("CREATE TABLE s (v VARCHAR(5), c CHAR(2), n NVARCHAR(3), b VARBINARY(2), t TEXT, u VARCHAR)");
  const std::string sixty(60, 'x');
  const struct {
    std::string text;
    std::vector<Arg> args;
    const char* state;  // "" when it is kept
  } cases[] = {
      {"INSERT INTO s (v, c, n, b) VALUES ('abcde', 'ab', ?, x'0102')", {w("xyz")}, ""},
      {"INSERT INTO s (v) VALUES (?)", {v("abcdef")}, "22001"},
      {"INSERT INTO s (c) VALUES ('abc')", {}, "22001"},
      {"INSERT INTO s (n) VALUES (?)", {w("abcd")}, "22001"},
      {"INSERT INTO s (b) VALUES (x'010203')", {}, "22001"},
      {"INSERT INTO s (v, t, u) VALUES ('v', '" + sixty + "', '" + sixty + "')", {}, ""},
      {"INSERT INTO s (v) VALUES ('1'), ('123456')", {}, "22001"},
      {"UPDATE s SET v = v || 'x'", {}, "22001"},
      {"UPDATE s SET t = t || 'x'", {}, ""},
  };
  sql("BEGIN");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ExecAnswer a =
        exec(c.text, c.args.empty() ? std::vector<std::vector<Arg>>{} : std::vector<std::vector<Arg>>{c.args}, 1);
    EXPECT_EQ(lastState(a), c.state);
    if (*c.state != '\0') {
      ASSERT_NE(row(a, 0)->exception->errText, nullptr);
      EXPECT_EQ(std::string(row(a, 0)->exception->errText).rfind(peer::kTooLong, 0), 0u) << row(a, 0)->exception->errText;
    }
  }
  sql("COMMIT");
  EXPECT_EQ(cells(row(exec("SELECT count(*), max(length(v)), max(length(t)) FROM s"), 0)),
            (Cells{"i:2", "i:5", "i:61"}));
  // Checks made in a transaction that is rolled back are made again.
  sql("CREATE TABLE r (x VARCHAR(1))");
  sql("BEGIN");
  EXPECT_EQ(lastState(exec("INSERT INTO r VALUES ('a')")), "");
  sql("ROLLBACK");
  EXPECT_EQ(lastState(exec("INSERT INTO r VALUES ('ab')")), "22001");
  // A column added has its length checked too.
  sql("ALTER TABLE s ADD COLUMN a VARCHAR(1)");
  EXPECT_EQ(lastState(exec("INSERT INTO s (a) VALUES ('ab')")), "22001");
  // Another connection makes the table again with other columns.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(peer::runPlain(other, "DROP TABLE s; CREATE TABLE s (z VARCHAR(3))"), "");
  sqlite3_close(other);
  EXPECT_EQ(lastState(exec("INSERT INTO s (z) VALUES ('abc')")), "");
  EXPECT_EQ(lastState(exec("INSERT INTO s (z) VALUES ('abcd')")), "22001");
  EXPECT_EQ(cells(row(exec("SELECT group_concat(z) FROM s"), 0)), Cells{"v:abc"});
}

// A database file several associations share: in WAL mode a reader's open
// transaction does not hold up another's commit; a write lock that another
// process holds is waited for; one that another association of this
// process holds fails at once (this process cannot serve that association
// while it waits) with 40001, which applications retry, and a text that
// says the database is busy.
TEST_F(PeerSql, SharedDatabaseFileWaitsForOtherProcessesAndAnswersBusyWith40001) {
  MemoryDir dir;
  const std::string file = (dir.path() / "shared.sqlite").string();
  sqlite3_close(session_.db);
  ASSERT_EQ(sqlite3_open(file.c_str(), &session_.db), SQLITE_OK);
  db_ = session_.db;
  peer::shareDatabase(session_);
  peer::Session other;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other.db), SQLITE_OK);
  peer::shareDatabase(other);
  sql("CREATE TABLE t (x INTEGER)");
  EXPECT_EQ(cells(row(exec("PRAGMA journal_mode"), 0)), Cells{"v:wal"});

  // A reader's transaction stays open while this association writes.
  ASSERT_EQ(peer::runPlain(other.db, "BEGIN"), "");
  ASSERT_EQ(peer::runPlain(other.db, "SELECT count(*) FROM t"), "");
  sql("BEGIN");
  EXPECT_EQ(rowCount(exec("INSERT INTO t VALUES (1)")), 1);
  sql("COMMIT");
  ASSERT_EQ(peer::runPlain(other.db, "COMMIT"), "");

  // The other association writes: busy at once.
  ASSERT_EQ(peer::runPlain(other.db, "BEGIN"), "");
  ASSERT_EQ(peer::runPlain(other.db, "INSERT INTO t VALUES (2)"), "");
  const auto start = std::chrono::steady_clock::now();
  ExecAnswer a = exec("INSERT INTO t VALUES (3)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "not the busy wait of 5 s";
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(state(row(a, 0)), "40001");
  EXPECT_EQ(row(a, 0)->exception->code & 0xFF, SQLITE_BUSY);
  EXPECT_NE(std::string(row(a, 0)->exception->errText).find("the database is busy: another connection holds it"),
            std::string::npos)
      << row(a, 0)->exception->errText;
  ASSERT_EQ(peer::runPlain(other.db, "ROLLBACK"), "");

  // Another process holds the lock for a while: the statement waits.
  ChildProcess holder([&](ChildProcess& self) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 1;
    if (!peer::runPlain(db, "BEGIN IMMEDIATE").empty()) return 2;
    self.ready(1);
    usleep(300000);
    const bool done = peer::runPlain(db, "INSERT INTO t VALUES (4)").empty() && peer::runPlain(db, "COMMIT").empty();
    sqlite3_close(db);
    return done ? 0 : 3;
  });
  int32_t word = 0;
  ASSERT_TRUE(holder.awaitReady(std::chrono::seconds(5), &word));
  a = exec("INSERT INTO t VALUES (5)");
  EXPECT_EQ(rowCount(a), 1) << lastState(a);
  EXPECT_EQ(holder.wait(std::chrono::seconds(5)), 0);
  EXPECT_EQ(cells(row(exec("SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY x)"), 0)), Cells{"v:1,4,5"});
}

// A statement that writes and returns rows has run to its end when its
// open is answered, however few of its rows the client has read: in
// autocommit mode its rows are committed (another connection sees them at
// once) and no statement of the connection stays active; its rows come in
// blocks as a query's do, the end marked. In a transaction, a statement
// that fails beside such a cursor takes back nothing that another
// statement did.
TEST_F(PeerSql, AWriteThatReturnsRowsRunsToItsEndAtItsOpen) {
  MemoryDir dir;
  const std::string file = (dir.path() / "returning.sqlite").string();
  sqlite3_close(session_.db);
  ASSERT_EQ(sqlite3_open(file.c_str(), &session_.db), SQLITE_OK);
  db_ = session_.db;
  peer::shareDatabase(session_);
  sql("CREATE TABLE seq (x INTEGER PRIMARY KEY)");
  sql("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 250) INSERT INTO seq SELECT x FROM n");
  sql("CREATE TABLE r (id INTEGER PRIMARY KEY)");
  sql("CREATE TABLE u (id INTEGER PRIMARY KEY, v VARCHAR(3))");
  sql("INSERT INTO u VALUES (1, 'a')");
  auto seen = [&file](const char* query) {
    const std::vector<std::string> rows = sqliteRows(file, query);
    return rows.empty() ? std::string("(none)") : rows.front();
  };

  ExecAnswer a = exec("DECLARE C1  CURSOR FOR INSERT INTO r SELECT x FROM seq ORDER BY x RETURNING id", {{}}, 2);
  ASSERT_EQ(valueRows(a), 2u) << lastState(a);
  EXPECT_EQ(cells(row(a, 1)), Cells{"i:2"});
  EXPECT_EQ(seen("SELECT count(*) FROM r"), "250") << "the rows are not committed while the cursor is open";
  for (sqlite3_stmt* p = sqlite3_next_stmt(db_, nullptr); p != nullptr; p = sqlite3_next_stmt(db_, p))
    EXPECT_EQ(sqlite3_stmt_busy(p), 0) << sqlite3_sql(p);
  a = exec("FETCH C1 INTO :H", {{}}, 200);
  EXPECT_EQ(valueRows(a), 200u);
  EXPECT_EQ(cells(row(a, 0)), Cells{"i:3"});
  a = exec("FETCH C1 INTO :H", {{}}, 100);
  EXPECT_EQ(valueRows(a), 48u);
  EXPECT_EQ(cells(row(a, 47)), Cells{"i:250"});
  EXPECT_EQ(lastState(a), "02000");
  exec("CLOSE C1");

  // Two such cursors of one transaction left open, a write between them,
  // statements that fail: the commit keeps every write that was done.
  sql("BEGIN");
  a = exec("DECLARE C2  CURSOR FOR INSERT INTO r SELECT x + 1000 FROM seq RETURNING id", {{}}, 1);
  EXPECT_EQ(valueRows(a), 1u) << lastState(a);
  a = exec("DECLARE C3  CURSOR FOR UPDATE u SET v = 'b' RETURNING v", {{}}, 1);
  EXPECT_EQ(valueRows(a), 1u) << lastState(a);
  EXPECT_EQ(rowCount(exec("INSERT INTO r VALUES (5000)")), 1);
  EXPECT_EQ(lastState(exec("INSERT INTO u VALUES (1, 'dup')")), "23000");
  EXPECT_EQ(lastState(exec("INSERT INTO r SELECT 1251 - x FROM seq RETURNING id")), "23000");
  exec("CLOSE C2");
  exec("CLOSE C3");
  sql("COMMIT");
  EXPECT_EQ(seen("SELECT count(*) FROM r"), "501");
  EXPECT_EQ(seen("SELECT v FROM u"), "b");
}

// The busy text says what holds the database: a statement of this
// connection itself (its open cursor on a table that a DROP needs, or a
// statement still writing when a commit comes), which trying again does not
// get past; or another connection (above).
TEST_F(PeerSql, TheBusyTextSaysWhatHoldsTheDatabase) {
  sql("CREATE TABLE t (x INTEGER)");
  sql("INSERT INTO t VALUES (1), (2), (3)");
  ExecAnswer a = exec("DECLARE C1  CURSOR FOR SELECT x FROM t", {{}}, 1);
  ASSERT_EQ(valueRows(a), 1u);
  a = exec("DROP TABLE t");
  ASSERT_EQ(states(a), std::vector<std::string>{"40001"});
  const std::string text = row(a, 0)->exception->errText;
  EXPECT_NE(text.find("a statement of this connection still holds it"), std::string::npos) << text;
  EXPECT_EQ(text.find("another connection"), std::string::npos) << text;
  exec("CLOSE C1");
  EXPECT_TRUE(states(exec("DROP TABLE t")).empty());

  sql("CREATE TABLE w (x INTEGER)");
  sql("BEGIN");
  sqlite3_stmt* writing = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO w VALUES (1), (2) RETURNING x", -1, &writing, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(writing), SQLITE_ROW);
  const std::string failed = peer::runPlain(db_, "COMMIT");
  const int code = sqlite3_extended_errcode(db_);
  EXPECT_FALSE(failed.empty());
  EXPECT_TRUE(peer::busyCode(code)) << failed;
  EXPECT_TRUE(peer::heldByOwnStatement(db_, code)) << failed;
  EXPECT_NE(peer::busyText(failed.c_str(), peer::heldByOwnStatement(db_, code)).find("this connection"),
            std::string::npos);
  sqlite3_finalize(writing);
  EXPECT_FALSE(peer::heldByOwnStatement(db_, code));
  sql("ROLLBACK");
}

TEST_F(PeerSql, FailuresAnswerWithTheirSqlStateAndMessage) {
  sql("CREATE TABLE t (id INTEGER PRIMARY KEY, s VARCHAR(10))");
  sql("INSERT INTO t VALUES (1, 'a')");
  sql("CREATE TABLE strict (x INTEGER NOT NULL)");
  sql("CREATE TABLE loose (i INTEGER, n NUMERIC(5,1), d DATE)");
  sql("INSERT INTO loose VALUES ('abc', 'x', 5)");
  sql("INSERT INTO loose VALUES (3000000000, 1, '2024-01-01')");
  sql("CREATE TABLE ix (a); CREATE INDEX ix_a ON ix (a)");
  const struct {
    const char* what;
    std::string text;
    std::vector<std::vector<Arg>> args;
    const char* state;
    const char* inMessage;
  } cases[] = {
      {"duplicate key", "INSERT INTO t VALUES (1, 'b')", {}, "23000", "UNIQUE"},
      {"NOT NULL", "INSERT INTO strict VALUES (NULL)", {}, "23000", "NOT NULL"},
      {"two statements", "DELETE FROM t; DELETE FROM loose", {}, "42000", "one statement"},
      {"syntax", "SELEC * FROM t", {}, "42000", "syntax error"},
      // Names missing or there already: their ODBC 2 states, which the
      // driver gives ODBC 3 applications as 42S02, 42S22, 42S01 ...
      {"unknown table", "SELECT * FROM missing", {}, "S0002", "no such table"},
      {"unknown view", "DROP VIEW missing", {}, "S0002", "no such view"},
      {"unknown column", "SELECT nope FROM t", {}, "S0022", "no such column"},
      {"existing table", "CREATE TABLE loose (a)", {}, "S0001", "already exists"},
      {"existing index", "CREATE INDEX ix_a ON ix (a)", {}, "S0011", "already exists"},
      {"unknown index", "DROP INDEX missing", {}, "S0012", "no such index"},
      {"existing column", "ALTER TABLE t ADD COLUMN s INTEGER", {}, "S0021", "duplicate column"},
      {"integer from text", "SELECT i FROM loose", {}, "22018", "column 1"},
      {"decimal from text", "SELECT n FROM loose", {}, "22018", "column 1"},
      {"date from a number", "SELECT d FROM loose", {}, "22018", "column 1"},
      {"integer out of range", "SELECT i FROM loose WHERE rowid = 2", {}, "22003", "out of range"},
      {"datatype mismatch", "INSERT INTO t VALUES ('x', 'y')", {}, "22018", "mismatch"},
      {"too few values", "SELECT * FROM t WHERE id = ?", {{}}, "HY000", "1 parameter markers, 0 values"},
      {"integer overflow", "SELECT abs(-9223372036854775807 - 1)", {}, "22003", "integer overflow"},
      {"integer overflow of a sum", "SELECT sum(v) FROM (SELECT 9223372036854775807 AS v UNION ALL SELECT 1)", {},
       "22003", "integer overflow"},
      {"run-time error", "SELECT json('{')", {}, "HY000", "malformed JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ExecAnswer a = exec(c.text, c.args, c.args.empty() ? 0 : 1);
    EXPECT_TRUE(a.specs.empty());
    ASSERT_EQ(a.rows.size(), 1u);
    const RDAXOPENResultVals* r = row(a, 0);
    EXPECT_EQ(state(r), c.state);
    ASSERT_NE(r->exception->errText, nullptr);
    EXPECT_NE(std::string(r->exception->errText).find(c.inMessage), std::string::npos) << r->exception->errText;
  }
  // The failed statements changed nothing.
  EXPECT_EQ(cells(row(exec("SELECT count(*) FROM t"), 0)), (Cells{"i:1"}));
}

// A client cannot make the peer write a database file of its choosing:
// ATTACH, VACUUM INTO and DETACH are refused with 42000; the peer's own
// attach goes through, and so does a plain VACUUM.
// Doubles bound where SQLite would make 15-digit text of them go as the
// shortest text that reads back as them: into a text column through a
// sorter and into a STRICT table's, a subnormal's too. One marker into a
// text and a DOUBLE column leaves the DOUBLE column the same double; a
// comparison with a text column finds the row written with that double,
// not the one holding SQLite's 15 digits of it.
TEST_F(PeerSql, DoublesGoAsTheirShortestTextWhereSqliteMakesTextOfThem) {
  sql("CREATE TABLE t(k INTEGER, txt TEXT, d DOUBLE); CREATE TABLE s(k INTEGER, txt TEXT, d REAL) STRICT");
  const Arg third{RDA_SQLVAL_DOUBLE, "0x1.5555555555555p-2"};
  const Arg tiny{RDA_SQLVAL_DOUBLE, "0x0.0000000000001p-1022"};
  const Arg sum{RDA_SQLVAL_DOUBLE, "0x1.3333333333334p-2"};
  EXPECT_EQ(rowCount(exec("INSERT INTO t SELECT a, b, c FROM (SELECT 1 AS a, ? AS b, ? AS c UNION ALL "
                          "SELECT 2, ?, ?) ORDER BY a",
                          {{third, third, tiny, tiny}}, 1)),
            2);
  EXPECT_EQ(rowCount(exec("INSERT INTO s VALUES (3, ?, ?)", {{sum, sum}}, 1)), 1);
  EXPECT_EQ(rowCount(exec("INSERT INTO t SELECT 4, b, b FROM (SELECT ? AS b)", {{sum}}, 1)), 1);
  EXPECT_EQ(rowCount(exec("INSERT INTO t VALUES (5, '0.3', 0)")), 1);
  EXPECT_EQ(rowCount(exec("DELETE FROM t WHERE txt = ?", {{sum}}, 1)), 1);
  const double d13 = 1.0 / 3, dmin = std::strtod("0x0.0000000000001p-1022", nullptr), d03 = 0.1 + 0.2;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT k, txt, d FROM t UNION ALL SELECT k, txt, d FROM s ORDER BY k", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  std::vector<std::string> texts;
  std::vector<double> doubles;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    texts.push_back(std::to_string(sqlite3_column_int(stmt, 0)) + "|" +
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    doubles.push_back(sqlite3_column_double(stmt, 2));
  }
  sqlite3_finalize(stmt);
  EXPECT_EQ(texts, (std::vector<std::string>{"1|0.3333333333333333", "2|5e-324", "3|0.30000000000000004", "5|0.3"}));
  EXPECT_EQ(doubles, (std::vector<double>{d13, dmin, d03, 0}));

  // A double SQLite reads no text of as itself, into both columns: the
  // text column keeps its shortest text, the DOUBLE column what SQLite
  // reads of it.
  const Arg misread{RDA_SQLVAL_DOUBLE, "0x1.fcce0471d0713p-981"};
  EXPECT_EQ(rowCount(exec("INSERT INTO t SELECT 6, b, b FROM (SELECT ? AS b)", {{misread}}, 1)), 1);
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT txt, d = CAST(txt AS REAL) FROM t WHERE k = 6", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "9.724906845402456e-296");
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
  sqlite3_finalize(stmt);
}

TEST_F(PeerSql, FileStatementsAreRefusedWith42000) {
  peer::FileGuard& guard = session_.guard;
  peer::guardFiles(db_, &guard);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("peer-guard-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string attached = (dir / "attached.db").string();
  const std::string vacuumed = (dir / "vacuumed.db").string();
  sql("CREATE TABLE t (a)");
  for (const std::string& text : {"ATTACH DATABASE '" + attached + "' AS x", "VACUUM INTO '" + vacuumed + "'",
                                  std::string("DETACH DATABASE temp"), "ATTACH 'file:" + attached + "?mode=rwc' AS y"}) {
    SCOPED_TRACE(text);
    const ExecAnswer a = exec(text);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(state(row(a, 0)), "42000");
    ASSERT_NE(row(a, 0)->exception->errText, nullptr);
    EXPECT_STREQ(row(a, 0)->exception->errText, peer::kFileStatementsRefused);
  }
  EXPECT_FALSE(std::filesystem::exists(attached));
  EXPECT_FALSE(std::filesystem::exists(vacuumed));
  EXPECT_EQ(lastState(exec("VACUUM")), "") << "a plain VACUUM writes no file of the client's";
  guard.own = true;
  sql(("ATTACH DATABASE '" + attached + "' AS own").c_str());
  sql("DETACH DATABASE own");
  guard.own = false;
  EXPECT_TRUE(std::filesystem::exists(attached));
  std::filesystem::remove_all(dir);
}

TEST(PeerAuth, ScrambledCredentialsComeBackInClear) {
  // Octet i plus k, k = 1, 2, ..., 9, 1, ... modulo 256, worked by hand.
  const struct {
    std::string clear;
    std::string scrambled;
  } cases[] = {
      {"secret", "tgfvjz"},
      {"aaaaaaaaaaa", "bcdefghijbc"},
      {"\xFF\xFE", std::string("\x00\x00", 2)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scrambleCredential(c.clear), c.scrambled) << c.clear;
    EXPECT_EQ(unscrambleCredential(c.scrambled), c.clear) << c.clear;
  }
  const struct {
    const char* data;
    int level;  // -1: not of the client's form
    bool scrambled;
  } levels[] = {
      {"KVO_RDA_CLIENT,73,10.0.0.1,DSN=x;PWD=***,V1", 73, true},
      {"KVO_RDA_CLIENT,65,0.0.0.0,,V1", 65, false},
      {"KVO_RDA_CLIENT,8", 8, true},
      {"KVO_RDA_CLIENT,x,", -1, false},
      {"KVO_RDA_SERVER,73,0,0,V1", -1, false},
      {"", -1, false},
  };
  for (const auto& l : levels) {
    const auto word = peer::clientLevelWord(l.data);
    EXPECT_EQ(word.value_or(-1), l.level) << l.data;
    EXPECT_EQ(word.has_value() && credentialsScrambled(*word), l.scrambled) << l.data;
  }
}

TEST(PeerAuth, LevelAndNumericFormAreNegotiatedAsTheClientReadsThem) {
  const struct {
    const char* client;  // nullptr: no user data
    const char* server;
    int level;
    bool eightBytes;
  } cases[] = {
      {"KVO_RDA_CLIENT,1,0.0.0.0,,V1", "KVO_RDA_SERVER,65,0,0,V1", 1, false},
      {"KVO_RDA_CLIENT,1,0.0.0.0,,V1", "KVO_RDA_SERVER,1,0,0,V1", 1, true},
      {"KVO_RDA_CLIENT,1,0.0.0.0,,V1", "KVO_RDA_SERVER,3,0,0,V1", 0, true},
      {"KVO_RDA_CLIENT,1,0.0.0.0,,V1", "KVO_RDA_SERVER,64,0,0,V1", 0, false},
      {"KVO_RDA_CLIENT,1,0.0.0.0,,V1", nullptr, 0, false},
      {"KVO_RDA_CLIENT,1,0.0.0.0,,V1", "KVO_RDA_SERVER", 0, false},
      {"KVO_RDA_CLIENT,73,0.0.0.0,,V1", "KVO_RDA_SERVER,1", 1, true},
      {"KVO_RDA_CLIENT,0,0.0.0.0,,V1", "KVO_RDA_SERVER,1,0,0,V1", 0, false},
      {nullptr, "KVO_RDA_SERVER,1,0,0,V1", 0, false},
  };
  for (const auto& c : cases) {
    const auto n = peer::negotiate(c.client != nullptr ? std::optional<std::string_view>(c.client) : std::nullopt,
                                   c.server != nullptr ? std::optional<std::string_view>(c.server) : std::nullopt);
    EXPECT_EQ(n.level, c.level) << (c.client ? c.client : "-") << " / " << (c.server ? c.server : "-");
    EXPECT_EQ(n.eightByteNumerics, c.eightBytes) << (c.client ? c.client : "-") << " / " << (c.server ? c.server : "-");
  }
}

}  // namespace

namespace {

// Every kind of answer goes onto the wire and reads back.
TEST_F(PeerSql, AnswersEncodeAndDecode) {
  sql("CREATE TABLE t (id INTEGER, s VARCHAR(5), n NUMERIC(4,1), b BLOB, d DATE)");
  sql("INSERT INTO t VALUES (1, 'a', 2.5, x'01', '2024-01-01'), (2, NULL, NULL, NULL, NULL)");
  const char* texts[] = {"SELECT * FROM t", "SELECT * FROM t WHERE id > 5", "UPDATE t SET id = id", "SELEC"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const OctStgV stmt{static_cast<uint32_t>(std::strlen(text)), reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
    GIDU* ind = rda_createSQLExecDBLReq(tmpl_, 3, nullptr, nullptr, &stmt, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                        nullptr);
    ASSERT_NE(ind, nullptr);
    requests_.push_back(ind);
    GIDU* rsp = peer::answerExecDBL(session_, ind);
    ASSERT_NE(rsp, nullptr);
    requests_.push_back(rsp);
    const Bytes wire = wireOf(rsp);
    ASSERT_FALSE(wire.empty()) << "encodes";
    EXPECT_NE(decoded(wire), nullptr) << "decodes";
  }
}

}  // namespace
