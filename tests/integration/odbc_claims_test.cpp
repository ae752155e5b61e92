// What the driver and rdapeer say of themselves through unixODBC
// (SQLGetInfo, SQLGetFunctions) held against what the calls do: every
// answer an application decides by is one it can rely on.
#include <gtest/gtest.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_database.h"

namespace {

class Claims : public PeerDatabaseTest {
 protected:
  Claims() : PeerDatabaseTest(RDADRIVER_PATH) {}

  // odbc_claims MODE on the data source: each "NAME: VALUE" line.
  std::map<std::string, std::string> run(const std::string& mode) {
    const ProgramRun r =
        box_->run({ODBC_CLAIMS_UNIXODBC, mode, "rdatest", "u", "p"}, "", std::chrono::seconds(60), false);
    expectCleanRun(r, "odbc_claims " + mode);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    output_ = r.out;
    std::map<std::string, std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      if (const size_t colon = line.find(": "); colon != std::string::npos)
        lines[line.substr(0, colon)] = line.substr(colon + 2);
    return lines;
  }

  std::string output_;
};

// A call's line: its result, then its SQLSTATE.
bool succeeded(const std::string& call) { return call.rfind("0 ", 0) == 0 || call.rfind("1 ", 0) == 0; }
unsigned long number(const std::string& answer) { return std::stoul(answer); }

// The names a catalog call found, in order of name.
std::vector<std::string> namesOf(const std::string& call) {
  std::vector<std::string> names;
  const size_t at = call.find(" - ");
  if (at == std::string::npos) return names;
  std::istringstream in(call.substr(at + 3));
  for (std::string name; std::getline(in, name, ',');) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Claims, EachInformationAnswerIsWhatTheCallsDo) {
  startPeer();
  std::map<std::string, std::string> c = run("claims");
  SCOPED_TRACE(output_);

  // Multiple result sets: a text of two statements, and SQLMoreResults.
  const bool moreResults = succeeded(c["two statements"]) && c["more results"] == "100 -";
  EXPECT_EQ(c["multiple result sets"], moreResults ? "Y" : "N");
  // Parameter description.
  EXPECT_EQ(c["describe parameter"], succeeded(c["describe param"]) ? "Y" : "N");

  // A forward-only cursor's attributes and the fetch directions promise
  // SQLFetchScroll, SQLExtendedFetch and SQLSetPos.
  const unsigned long ca1 = number(c["forward-only cursor attributes 1"]);
  EXPECT_EQ((ca1 & SQL_CA1_NEXT) != 0, succeeded(c["fetchscroll next"]));
  constexpr unsigned long kFetches = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK;
  if (!succeeded(c["fetchscroll next"])) {
    EXPECT_EQ(ca1 & kFetches, 0u);
  }
  if (!succeeded(c["setpos position"])) {
    EXPECT_EQ(ca1 & ~kFetches, 0u);
    EXPECT_EQ(number(c["lock types"]), 0u);
  }
  if (!succeeded(c["extendedfetch next"])) {
    EXPECT_EQ(number(c["fetch direction"]), 0u);
  }
  if ((number(c["forward-only cursor attributes 2"]) & SQL_CA2_MAX_ROWS_SELECT) != 0) {
    EXPECT_EQ(c["rows under max rows 1"], "1");
  }
  // SQLGetData on a column before a bound one, after a later one.
  if (number(c["getdata extensions"]) == (SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER)) {
    EXPECT_EQ(c["getdata 1 after 3 gave"], "1");
  }

  // Core conformance promises every Core function.
  EXPECT_EQ(number(c["interface conformance"]) >= SQL_OIC_CORE, c["core functions missing"] == "-")
      << c["core functions missing"];

  // The search-pattern escape makes '_' and '%' literal in the catalog
  // functions' patterns (where '!' stands for it).
  EXPECT_NE(c["search pattern escape"], "");
  const struct {
    std::string call;
    std::vector<std::string> names;
  } patterns[] = {
      {"a!_b", {"a_b"}},
      {"a!%b", {"a%b"}},
      {"a_b", {"a%b", "a_b", "axb"}},
  };
  for (const auto& p : patterns)
    for (const std::string call : {"tables ", "columns "}) {
      EXPECT_TRUE(succeeded(c[call + p.call])) << call << p.call << ": " << c[call + p.call];
      EXPECT_EQ(namesOf(c[call + p.call]), p.names) << call << p.call;
    }

  // Isolation levels: each one offered is taken, any other refused with a
  // record, and the connection reports the level it has, outside a
  // transaction and inside an open one.
  const unsigned long offered = number(c["isolation options"]);
  EXPECT_EQ(offered & number(c["default isolation"]), number(c["default isolation"]));
  EXPECT_EQ(c["insert in a transaction"], "0 -");
  for (const std::string when : {"outside", "inside"}) {
    std::string has = c["default isolation"];
    for (const unsigned long level : {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                                       SQL_TXN_SERIALIZABLE}) {
      const std::string set = "isolation " + when + " set " + std::to_string(level);
      EXPECT_EQ(succeeded(c[set]), (offered & level) != 0) << set;
      if (succeeded(c[set])) has = std::to_string(level);
      else EXPECT_NE(c[set], "-1 -") << set << ": a refusal without a record";
      EXPECT_EQ(c[set + " then"], "0 " + has) << set;
    }
  }

  // The DBMS version in ODBC's form ##.##.####: SQLite's.
  const int v = sqlite3_libversion_number();
  char version[16];
  std::snprintf(version, sizeof version, "%02d.%02d.%04d", v / 1000000 % 100, v / 1000 % 1000, v % 1000);
  EXPECT_EQ(c["dbms version"], version);
}

// {fn CONVERT} to a numeric type refuses what the type cannot hold, with a
// record that says why: 22018 for text that is no number, 22003 for a
// value beyond the type.
TEST_F(Claims, ConvertRefusesWhatTheTargetTypeCannotHold) {
  startPeer();
  std::map<std::string, std::string> c = run("convert");
  SCOPED_TRACE(output_);
  const std::map<std::string, std::string> held = {
      {"'42', SQL_INTEGER", "0 - 42"},       {"' -7 ', SQL_SMALLINT", "0 - -7"}, {"-32768, SQL_SMALLINT", "0 - -32768"},
      {"'2.5', SQL_DOUBLE", "0 - 2.5"},      {"NULL, SQL_INTEGER", "0 - NULL"},  {"'abc', SQL_VARCHAR", "0 - abc"},
      // Text is compared as written, not as the double nearest to it.
      {"'9223372036854775807.5', SQL_BIGINT", "0 - 9223372036854775807"},
  };
  for (const auto& [convert, answer] : held) EXPECT_EQ(c["convert " + convert], answer) << convert;
  for (const char* convert : {"'abc', SQL_INTEGER", "'12abc', SQL_BIGINT", "'', SQL_DOUBLE", "'x', SQL_NUMERIC"}) {
    EXPECT_EQ(c[std::string("convert ") + convert].rfind("-1 22018 ", 0), 0u) << convert;
    EXPECT_NE(c[std::string("convert ") + convert].find("is not a number"), std::string::npos) << convert;
  }
  const struct {
    const char* convert;
    const char* type;
  } beyond[] = {{"70000, SQL_SMALLINT", "SQL_SMALLINT"},
                {"2147483648, SQL_INTEGER", "SQL_INTEGER"},
                {"3.9e9, SQL_INTEGER", "SQL_INTEGER"},
                {"'1e400', SQL_DOUBLE", "SQL_DOUBLE"},
                {"'1e39', SQL_REAL", "SQL_REAL"},
                {"'-9223372036854775809', SQL_BIGINT", "SQL_BIGINT"}};
  for (const auto& b : beyond) {
    const std::string& answer = c[std::string("convert ") + b.convert];
    EXPECT_EQ(answer.rfind("-1 22003 ", 0), 0u) << b.convert;
    EXPECT_NE(answer.find(std::string("is out of the range of ") + b.type), std::string::npos) << b.convert;
  }
}

}  // namespace
