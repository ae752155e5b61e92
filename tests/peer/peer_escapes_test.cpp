// ODBC escape sequences as the test peer translates them: each case runs
// on SQLite through the peer's plain road, and the value that comes back
// is the one ODBC defines; escapes it cannot translate are refused with
// 42000 and a text that names them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer/peer_escapes.h"
#include "peer/peer_fixture.h"

namespace {

using peer::ExecAnswer;

class PeerEscapes : public PeerSql {
 protected:
  void SetUp() override {
    PeerSql::SetUp();
    catalog();
  }
};

TEST_F(PeerEscapes, EveryEscapeGivesTheValueOdbcDefines) {
  ASSERT_TRUE(peer::setInfoText(db_, 47, "scott"));
  const struct {
    std::string select;
    std::string value;
  } cases[] = {
      // Literals, in any case and spacing.
      {"{d '2024-01-02'}", "v:2024-01-02"},
      {"{D'2024-01-02'}", "v:2024-01-02"},
      {"{t '03:04:05'}", "v:03:04:05"},
      {"{ ts '2024-01-02 03:04:05.123456' }", "v:2024-01-02 03:04:05.123456"},
      // String functions.
      {"{fn CONCAT('ab', 'cd')}", "v:abcd"},
      {"{fn LCASE('AbC')}", "v:abc"},
      {"{fn ucase('AbC')}", "v:ABC"},
      {"{fn LENGTH('ab  ')}", "i:2"},
      {"{fn LEFT('abcdef', 2)}", "v:ab"},
      {"{fn RIGHT('abcdef', 2)}", "v:ef"},
      {"{fn RIGHT('x\xC3\xA9\xE2\x82\xAC', 2)}", "v:\xC3\xA9\xE2\x82\xAC"},
      {"{fn RIGHT('ab', 5)}", "v:ab"},
      {"{fn RIGHT('ab', 0)}", "v:"},
      {"{fn SUBSTRING('abcdef', 2, 3)}", "v:bcd"},
      {"{fn LTRIM('  a ')}", "v:a "},
      {"{fn RTRIM('  a ')}", "v:  a"},
      {"{fn REPLACE('aXbX', 'X', '-')}", "v:a-b-"},
      {"{fn LOCATE('b', 'abcb')}", "i:2"},
      {"{fn LOCATE('b', 'abcb', 3)}", "i:4"},
      {"{fn LOCATE('z', 'abc')}", "i:0"},
      {"{fn LOCATE('c', '\xE2\x82\xAC\xE2\x82\xAC" "c')}", "i:3"},
      // Numeric functions.
      {"{fn ABS(-3)}", "i:3"},
      {"{fn CEILING(1.2)}", "d:2"},
      {"{fn CEILING(3)}", "i:3"},
      {"{fn FLOOR(-1.5)}", "d:-2"},
      {"{fn MOD(7, 3)}", "i:1"},
      {"{fn MOD(-7, 3)}", "i:-1"},
      {"{fn MOD(7, 0)}", "NULL"},
      {"{fn ROUND(1234.567, 1)}", "d:1234.6"},
      {"{fn ROUND(1250, -2)}", "i:1300"},
      {"{fn ROUND(-1250, -2)}", "i:-1300"},
      {"{fn SIGN(-4.5)}", "i:-1"},
      {"{fn SQRT(16)}", "d:4"},
      {"{fn SQRT(-1)}", "NULL"},
      {"{fn POWER(2, 10)}", "d:1024"},
      {"{fn PI()}", "d:3.14159"},
      {"{fn RAND(7)} = {fn RAND(7)}", "i:1"},
      {"{fn RAND()} >= 0 AND {fn RAND()} < 1", "i:1"},
      // Time and date functions, with escapes inside their arguments.
      {"{fn YEAR({d '2024-03-04'})}", "i:2024"},
      {"{fn MONTH({d '2024-03-04'})}", "i:3"},
      {"{fn DAYOFMONTH({d '2024-03-04'})}", "i:4"},
      {"{fn DAYOFWEEK({d '2024-03-03'})}", "i:1"},
      {"{fn DAYOFWEEK({ts '2024-03-09 10:00:00'})}", "i:7"},
      {"{fn HOUR({t '03:04:05'})}", "i:3"},
      {"{fn MINUTE({ts '2024-03-04 03:04:05'})}", "i:4"},
      {"{fn SECOND({t '03:04:05'})}", "i:5"},
      {"length({fn NOW()})", "i:19"},
      {"{fn CURDATE()} = date('now', 'localtime')", "i:1"},
      {"{fn CURTIME()} = time('now', 'localtime')", "i:1"},
      // System functions.
      {"{fn DATABASE()}", "v:main"},
      {"{fn USER()}", "v:scott"},
      {"{fn IFNULL(NULL, 'x')}", "v:x"},
      {"{fn CONVERT('42', SQL_INTEGER)}", "i:42"},
      {"{fn CONVERT(42, SQL_VARCHAR)}", "v:42"},
      {"{fn CONVERT('2.5', SQL_DOUBLE)}", "d:2.5"},
      {"{fn CONVERT('x', SQL_VARBINARY)}", "b:78"},
      // LIKE's escape character; an outer join.
      {"'a_b' LIKE 'a\\_b' {escape '\\'}", "i:1"},
      {"'axb' LIKE 'a\\_b' {escape '\\'}", "i:0"},
      {"(SELECT count(*) FROM {oj (SELECT 1 AS k) a LEFT OUTER JOIN (SELECT 2 AS k) b ON a.k = b.k})", "i:1"},
      // Not escapes: inside literals, quoted names and comments.
      {"'{fn NOSUCH()}' /* {d 'x'} */ -- {t 'y'}\n", "v:{fn NOSUCH()}"},
      {"\"{d 'x'}\" FROM (SELECT 5 AS \"{d 'x'}\")", "i:5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    const ExecAnswer a = exec("SELECT " + c.select);
    ASSERT_EQ(valueRows(a), 1u) << lastState(a) << " "
                                << (a.rows.empty() || row(a, 0)->exception == nullptr ||
                                            row(a, 0)->exception->errText == nullptr
                                        ? ""
                                        : row(a, 0)->exception->errText);
    const Cells got = cells(row(a, 0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.value);
  }
}

// LIKE without an ESCAPE clause takes '\' as its escape; with one, the
// character it names. Otherwise it is SQLite's: ASCII letters in either
// case, '_' one character of UTF-8.
TEST_F(PeerEscapes, LikeTakesTheBackslashAsItsEscape) {
  const struct {
    std::string test;
    std::string value;
  } cases[] = {
      {"'a_b' LIKE 'a\\_b'", "i:1"},
      {"'axb' LIKE 'a\\_b'", "i:0"},
      {"'a%b' LIKE 'a\\%b'", "i:1"},
      {"'ayyb' LIKE 'a\\%b'", "i:0"},
      {"'a\\b' LIKE 'a\\\\b'", "i:1"},
      {"'a\\' LIKE 'a\\'", "i:0"},  // an escape at the end matches nothing
      {"'axb' NOT LIKE 'a\\_b'", "i:1"},
      {"'a\\b' LIKE 'a\\_' ESCAPE '!'", "i:1"},
      {"'a_b' LIKE 'a!_b' {escape '!'}", "i:1"},
      {"'ABC' LIKE 'a%c'", "i:1"},
      {"'\xC3\x89' LIKE '\xC3\xA9'", "i:0"},
      {"'\xE2\x82\xACx' LIKE '_x'", "i:1"},
      {"12 LIKE '1_'", "i:1"},
      {"'' LIKE '%'", "i:1"},
      {"'' LIKE '_'", "i:0"},
      {"NULL LIKE 'a'", "NULL"},
      {"'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab' LIKE '%a%a%a%a%a%a%a%a%a%a%a%a%c'", "i:0"},
      {"'xaybz' LIKE '%a%b_'", "i:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    const ExecAnswer a = exec("SELECT " + c.test);
    ASSERT_EQ(valueRows(a), 1u) << lastState(a);
    EXPECT_EQ(cells(row(a, 0)), Cells{c.value});
  }
}

// {fn CONVERT} to a numeric type gives what the type holds (an integer
// type drops a fraction) and refuses what it cannot hold: 22018 for text
// that is no number, 22003 beyond the type's range.
TEST_F(PeerEscapes, ConvertRefusesWhatTheTypeCannotHold) {
  const struct {
    std::string convert;
    std::string value;  // or the SQLSTATE
  } cases[] = {
      {"'42', SQL_INTEGER", "i:42"},
      {"' +42 ', SQL_BIGINT", "i:42"},
      {"'-9223372036854775808', SQL_BIGINT", "n:-9223372036854775808"},
      {"'9223372036854775808', SQL_BIGINT", "22003"},
      {"9.2233720368547758e18, SQL_BIGINT", "22003"},
      // A text is compared as written, not as the double it is near.
      {"'-9223372036854775809', SQL_BIGINT", "22003"},
      {"'-9223372036854775808.9', SQL_BIGINT", "n:-9223372036854775808"},
      {"'9223372036854775807.5', SQL_BIGINT", "n:9223372036854775807"},
      {"'0.9223372036854775807e19', SQL_BIGINT", "n:9223372036854775807"},
      {"'1e19', SQL_BIGINT", "22003"},
      {"'12345678901234567890123456789', SQL_DECIMAL", "22003"},
      {"'0.12345678901234567', SQL_NUMERIC", "22003"},
      {"'123456789012345', SQL_NUMERIC", "n:123456789012345"},
      {"-32768, SQL_SMALLINT", "i:-32768"},
      {"70000, SQL_SMALLINT", "22003"},
      {"'-32769', SQL_SMALLINT", "22003"},
      {"2147483647.9, SQL_INTEGER", "i:2147483647"},
      {"2147483648, SQL_INTEGER", "22003"},
      {"'1e3', SQL_INTEGER", "i:1000"},
      {"-128, SQL_TINYINT", "i:-128"},
      {"128, SQL_TINYINT", "22003"},
      {"'abc', SQL_INTEGER", "22018"},
      {"'12abc', SQL_INTEGER", "22018"},
      {"'', SQL_INTEGER", "22018"},
      {"'0x10', SQL_INTEGER", "22018"},
      {"'1e', SQL_DOUBLE", "22018"},
      {"'inf', SQL_DOUBLE", "22018"},
      {"'.5', SQL_DOUBLE", "d:0.5"},
      {"'1e400', SQL_DOUBLE", "22003"},
      {"'-0.001e400', SQL_FLOAT", "22003"},
      {"'1e-400', SQL_DOUBLE", "d:0"},
      {"1e308 * 10, SQL_DOUBLE", "22003"},
      {"'1e39', SQL_REAL", "22003"},
      {"'3.4e38', SQL_REAL", "d:3.4e+38"},
      {"'2.50', SQL_NUMERIC", "d:2.5"},
      {"'1e2', SQL_DECIMAL", "i:100"},
      {"'x', SQL_NUMERIC", "22018"},
      {"X'3132', SQL_INTEGER", "i:12"},
      {"NULL, SQL_SMALLINT", "NULL"},
      {"'abc', SQL_VARCHAR", "v:abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.convert);
    const ExecAnswer a = exec("SELECT {fn CONVERT(" + c.convert + ")}");
    if (c.value.find(':') == std::string::npos && c.value != "NULL") {
      EXPECT_EQ(valueRows(a), 0u);
      EXPECT_EQ(lastState(a), c.value);
      continue;
    }
    ASSERT_EQ(valueRows(a), 1u) << lastState(a);
    EXPECT_EQ(cells(row(a, 0)), Cells{c.value});
  }
  // A refusal names the value and the type.
  const ExecAnswer a = exec("SELECT {fn CONVERT(70000, SQL_SMALLINT)}");
  ASSERT_FALSE(a.rows.empty());
  ASSERT_NE(row(a, a.rows.size() - 1)->exception, nullptr);
  EXPECT_STREQ(row(a, a.rows.size() - 1)->exception->errText, "{fn CONVERT}: 70000 is out of the range of SQL_SMALLINT");
}

// A date, time or timestamp literal that does not exist is refused
// (22008 for a field beyond its range, 22007 for another layout) in any
// statement, and nothing of its statement is kept.
TEST_F(PeerEscapes, DateAndTimeLiteralsThatDoNotExistAreRefused) {
  sql("CREATE TABLE d (day DATE)");
  const struct {
    const char* literal;
    const char* state;  // "" when it is taken
  } cases[] = {
      {"{d '2024-02-29'}", ""},
      {"{d '2026-02-30'}", "22008"},
      {"{d '2026-13-01'}", "22008"},
      {"{d '0000-01-01'}", "22008"},
      {"{d '2024-2-3'}", "22007"},
      {"{d '2024-02-03 00:00:00'}", "22007"},
      {"{t '23:59:59'}", ""},
      {"{t '25:61:61'}", "22008"},
      {"{t '12:00'}", "22007"},
      {"{ts '2024-01-02 03:04:05.123456789'}", ""},
      {"{ts '2026-02-29 00:00:00'}", "22008"},
      {"{ts '2024-01-02 24:00:00'}", "22008"},
      {"{ts '2024-01-02 03:04:05.1234567890'}", "22007"},
      {"{ts '2024-01-02'}", "22007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const ExecAnswer a = exec(std::string("SELECT ") + c.literal);
    EXPECT_EQ(lastState(a), *c.state == '\0' ? "02000" : c.state);
    if (*c.state == '\0') continue;
    ASSERT_NE(row(a, 0)->exception->errText, nullptr);
    EXPECT_NE(std::string(row(a, 0)->exception->errText).find(c.literal), std::string::npos)
        << row(a, 0)->exception->errText;
  }
  EXPECT_EQ(lastState(exec("INSERT INTO d VALUES ({d '2024-01-01'}), ({d '2026-02-30'})")), "22008");
  EXPECT_EQ(cells(row(exec("SELECT count(*) FROM d"), 0)), Cells{"i:0"});
}

// Each argument keeps its place, so parameter markers bind in order; the
// escapes of a prepared text are translated for its description too.
TEST_F(PeerEscapes, MarkersKeepTheirOrder) {
  ExecAnswer a = exec("SELECT {fn CONCAT(?, {fn UCASE(?)})}, {fn LEFT(?, ?)}, {fn LOCATE(?, 'abc')}",
                      {{v("a"), v("b"), v("xyz"), i(2), v("c")}}, 1);
  ASSERT_EQ(valueRows(a), 1u) << lastState(a);
  EXPECT_EQ(cells(row(a, 0)), (Cells{"v:aB", "v:xy", "i:3"}));
  sql("CREATE TABLE d (day DATE)");
  a = exec("INSERT INTO d VALUES ({d '2024-05-06'})");
  EXPECT_EQ(rowCount(a), 1);
  session_.level = 1;
  a = exec(std::string("PREPARE stmt_id_4 FROM :H") + '\0', {{w("SELECT {fn MONTH(day)} AS m FROM d")}}, 1);
  EXPECT_EQ(columnNames(a), std::vector<std::string>{"m"});
  a = exec("DECLARE SQLCUR4  CURSOR FOR stmt_id_4", {{}}, 10);
  EXPECT_EQ(cells(row(a, 0)), Cells{"i:5"});
}

TEST_F(PeerEscapes, EscapesItCannotTranslateAreRefusedByName) {
  const struct {
    std::string text;
    const char* named;
  } cases[] = {
      {"SELECT {fn SOUNDEX('x')}", "{fn SOUNDEX}"},
      {"SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {d '2024-01-01'})}", "{fn TIMESTAMPADD}"},
      {"SELECT {fn CONVERT('2024-01-01', SQL_DATE)}", "{fn CONVERT} to SQL_DATE"},
      {"SELECT {fn LEFT('a')}", "{fn LEFT} takes 2 arguments, not 1"},
      {"SELECT {fn LOCATE('a')}", "{fn LOCATE} takes 2 or 3 arguments, not 1"},
      {"SELECT {fn PI(1)}", "{fn PI} takes 0 arguments, not 1"},
      {"SELECT {guid '12345678-1234-1234-1234-123456789012'}", "{guid}"},
      {"SELECT {interval '1' day}", "{interval}"},
      {"SELECT {d 2024}", "{D} takes one quoted literal"},
      {"SELECT 'a' LIKE 'a' {escape}", "{escape} takes one quoted character"},
      {"SELECT {fn UCASE('x')", "without its closing brace"},
      {"SELECT {fn}", "{fn} takes a function"},
      {"SELECT {}", "{}"},
      {"SELECT 1 FROM {call p}", "{call} is a statement of its own"},
      {"SELECT {? = call p}", "{? = call} is a statement of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ExecAnswer a = exec(c.text);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(state(row(a, 0)), "42000");
    ASSERT_NE(row(a, 0)->exception->errText, nullptr);
    EXPECT_NE(std::string(row(a, 0)->exception->errText).find(c.named), std::string::npos)
        << row(a, 0)->exception->errText;
  }
}

// SQLGetInfo's masks of scalar functions say what the escapes translate.
TEST(PeerEscapeMasks, TheInformationTypesNameTheTranslatedFunctions) {
  // CONCAT 1, LEFT 4, LTRIM 8, LENGTH 0x10, LOCATE 0x20, LCASE 0x40,
  // REPLACE 0x100, RIGHT 0x200, RTRIM 0x400, SUBSTRING 0x800, UCASE 0x1000,
  // LOCATE_2 0x10000.
  EXPECT_EQ(peer::escapeFunctionMask(50), 0x00011F7Du);
  // ABS 1, CEILING 0x20, FLOOR 0x200, MOD 0x800, SIGN 0x1000, SQRT 0x4000,
  // PI 0x10000, RAND 0x20000, POWER 0x100000, ROUND 0x400000.
  EXPECT_EQ(peer::escapeFunctionMask(49), 0x00535A21u);
  // USERNAME 1, DBNAME 2, IFNULL 4.
  EXPECT_EQ(peer::escapeFunctionMask(51), 0x7u);
  // NOW 1, CURDATE 2, DAYOFMONTH 4, DAYOFWEEK 8, MONTH 0x20, YEAR 0x100,
  // CURTIME 0x200, HOUR 0x400, MINUTE 0x800, SECOND 0x1000.
  EXPECT_EQ(peer::escapeFunctionMask(52), 0x00001F2Fu);
  EXPECT_EQ(peer::escapeFunctionMask(48), 0u);
}

}  // namespace
