// The catalog calls against rdapeer, through the exports: each result comes
// with the columns the call promises, named as its caller names them, the
// lists of catalogs, schemas and table types have all the columns of
// SQLTables, an empty name in SQLTables matches the empty names, quotes
// in names reach the server doubled, and a server of driver type 1 has no
// procedures and no keys. Each test's driver runs in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "src/odbc/lmocatalog.h"
#include "src/odbc/lmoinit.h"
#include "stmt_fixture.h"

namespace {

// The columns of the statement's result, by SQLDescribeCol.
std::vector<std::string> columns(SQLHSTMT stmt) {
  // The name buffer is 64 bytes and every describe is expected to return SQL_SUCCESS, so a name
  // that does not fit fails the test instead of coming back cut.
  std::vector<std::string> names;
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[64] = {0};
    EXPECT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    names.emplace_back(reinterpret_cast<char*>(name));
  }
  return names;
}

// Adapts a string literal to the non-const SQLCHAR* parameters of the narrow exports.
SQLCHAR* u(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// The schema gives every catalog call something to find: primary keys on both tables, a unique
// index on dept.name for statistics, a foreign key from emp to dept, and a view.
class Catalog : public Statements {
 protected:
  void schema(Session& s) {
    for (const char* text :
         {"CREATE TABLE dept(id INTEGER PRIMARY KEY, name VARCHAR(30) NOT NULL)",
          "CREATE UNIQUE INDEX dept_name ON dept(name)",
          "CREATE TABLE emp(id INTEGER PRIMARY KEY, dept INTEGER REFERENCES dept(id))",
          "CREATE VIEW staff AS SELECT e.id, d.name FROM emp e JOIN dept d ON e.dept = d.id"})
      ASSERT_EQ(s.exec(text), SQL_SUCCESS) << text;
  }
};

// Each result's columns carry the names of the application's ODBC version,
// or JDBC's for the JDBC natives.
TEST_F(Catalog, EveryCallAnswersWithItsColumnsInItsCallersNames) {
  start();
  inChild([&] {
    Session s;
    schema(s);
    SQLHSTMT stmt = s.newStatement();
    using Names = std::vector<std::string>;
    // The ODBC 2 lists differ from the ODBC 3 ones only in the catalog and schema column names
    // (QUALIFIER and OWNER for CAT and SCHEM).
    const Names tables3 = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
    const Names tables2 = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
    const Names keys3 = {"PKTABLE_CAT",  "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT",
                         "FKTABLE_SCHEM", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ",       "UPDATE_RULE",
                         "DELETE_RULE",  "FK_NAME",      "PK_NAME",      "DEFERRABILITY"};
    const Names keys2 = {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_QUALIFIER",
                         "FKTABLE_OWNER",     "FKTABLE_NAME",  "FKCOLUMN_NAME", "KEY_SEQ",      "UPDATE_RULE",
                         "DELETE_RULE",       "FK_NAME",       "PK_NAME",       "DEFERRABILITY"};
    // Each entry pairs a catalog call with the column names expected under ODBC 3, ODBC 2 and
    // JDBC. An empty jdbc list falls back to the ODBC 3 names, as chosen in the loop below.
    const struct {
      const char* what;
      std::function<SQLRETURN()> call;
      Names odbc3, odbc2, jdbc;  // jdbc empty: ODBC 3's
    } calls[] = {
        {"tables",
         [&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, u("'TABLE', 'VIEW'"), SQL_NTS); },
         tables3, tables2,
         {}},
        {"table types",
         [&] { return SQLTables(stmt, u(""), SQL_NTS, u(""), SQL_NTS, u(""), SQL_NTS, u("%"), SQL_NTS); },
         tables3, tables2,
         {"TABLE_TYPE"}},
        {"columns",
         [&] { return SQLColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
          "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
          "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"},
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION",
          "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
          "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"},
         {}},
        {"statistics",
         [&] { return SQLStatistics(stmt, nullptr, 0, nullptr, 0, u("dept"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"},
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "SEQ_IN_INDEX", "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES", "FILTER_CONDITION"},
         {}},
        {"special columns",
         [&] {
           // Asks for emp's best row identifier, which its INTEGER primary key provides.
           return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, u("emp"), SQL_NTS, SQL_SCOPE_CURROW,
                                    SQL_NULLABLE);
         },
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
          "PSEUDO_COLUMN"},
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "PSEUDO_COLUMN"},
         {}},
        {"primary keys",
         [&] { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, u("emp"), SQL_NTS); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"},
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"},
         {}},
        {"foreign keys",
         [&] {
           // With only the primary key table given, the result lists the foreign keys that refer
           // to dept, which is emp.dept here.
           return SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, u("dept"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
         },
         keys3, keys2,
         {}},
        {"every foreign key",
         [&] { return SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         keys3, keys2,
         {}},
        {"procedures",
         [&] { return SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
          "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"},
         {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
          "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"},
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "RESERVED_1", "RESERVED_2", "RESERVED_3", "REMARKS",
          "PROCEDURE_TYPE"}},
        {"procedure columns",
         [&] { return SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE", "TYPE_NAME",
          "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
          "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"},
         {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
          "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"},
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE", "TYPE_NAME",
          "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"}},
        {"types",
         [&] { return SQLGetTypeInfo(stmt, SQL_INTEGER); },
         {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE",
          "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
          "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX",
          "INTERVAL_PRECISION"},
         {"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE",
          "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "MONEY", "AUTO_INCREMENT", "LOCAL_TYPE_NAME",
          "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX"},
         {"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE",
          "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_INCREMENT", "LOCAL_TYPE_NAME",
          "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX"}},
    };
    // Runs the whole list once for each naming mode. The JDBC pass keeps ODBC 3 as the environment
    // version and differs only through the LmoJdbcCatalogScope created for that pass. The scope is
    // declared in the loop body, so it ends with its pass and does not affect the other modes.
    for (const LmoCatalogNames names : {LmoCatalogNames::Odbc3, LmoCatalogNames::Odbc2, LmoCatalogNames::Jdbc}) {
      const bool odbc2 = names == LmoCatalogNames::Odbc2, jdbc = names == LmoCatalogNames::Jdbc;
      const char* caller = odbc2 ? "ODBC 2" : jdbc ? "JDBC" : "ODBC 3";
      ASSERT_EQ(
          SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(odbc2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3)), 0),
          SQL_SUCCESS);
      std::optional<LmoJdbcCatalogScope> jdbcNames;
      if (jdbc) jdbcNames.emplace();
      for (const auto& c : calls) {
        // Every call runs on the server: an ORDER BY on a name the result
        // does not have would fail it.
        EXPECT_EQ(c.call(), SQL_SUCCESS) << caller << ", " << c.what << "\n" << allErrors(nullptr, nullptr, stmt);
        // The expected names are ODBC 2's for the ODBC 2 pass, JDBC's where the call has a JDBC
        // list, and ODBC 3's otherwise.
        const Names& expected = odbc2 ? c.odbc2 : jdbc && !c.jdbc.empty() ? c.jdbc : c.odbc3;
        EXPECT_EQ(columns(stmt), expected) << caller << ", " << c.what;
        // Closing the cursor lets the same statement run the next catalog call.
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
      }
    }
    // The statement is dropped only after all three passes have used it.
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// The rows of the statement's result, values by SQLGetData as text ("NULL"
// for NULL), columns separated by '|'.
std::vector<std::string> rows(SQLHSTMT stmt) {
  // Fetches until anything other than SQL_SUCCESS. A value longer than 127 bytes would come back
  // cut with SQL_SUCCESS_WITH_INFO and fail the check. The cursor is closed before returning so
  // the next call can run on the same statement.
  std::vector<std::string> out;
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    std::string row;
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR value[128] = {0};
      SQLLEN indicator = 0;
      EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS);
      row += (c > 1 ? "|" : "") + (indicator == SQL_NULL_DATA ? std::string("NULL") : reinterpret_cast<char*>(value));
    }
    out.push_back(row);
  }
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  return out;
}

// "%" beside empty names asks for the lists of catalogs, schemas and table
// types: rows of all five columns, NULL but in the listed one, in the
// narrow form as in the wide one. Elsewhere an empty name matches the empty
// names only, narrow as wide.
TEST_F(Catalog, ListsOfCatalogsSchemasAndTypes) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(s.exec("CREATE TABLE t1(a INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(s.exec("CREATE VIEW v1 AS SELECT a FROM t1"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    SQLWCHAR all[] = L"%", none[] = L"", t1[] = L"t1";
    // A catalog of "%" with empty schema and table names, narrow or wide, lists the catalogs: one
    // row, with "main" in the first column and NULL in the rest. Here the table name is empty
    // through a length of 0.
    EXPECT_EQ(SQLTables(stmt, u("%"), SQL_NTS, u(""), SQL_NTS, u(""), 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{"main|NULL|NULL|NULL|NULL"});
    EXPECT_EQ(SQLTablesW(stmt, all, SQL_NTS, none, SQL_NTS, none, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{"main|NULL|NULL|NULL|NULL"});
    // The schema "%" is cut to one character by its length, and the catalog is empty through a
    // length of 0. The list of schemas has a single empty schema, so the second column is empty
    // rather than NULL.
    EXPECT_EQ(SQLTables(stmt, u(""), 0, u("%"), 1, u(""), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{"NULL||NULL|NULL|NULL"});
    // A type of "%" with all names empty lists the table types that exist, TABLE from t1 and VIEW
    // from v1, one row each.
    EXPECT_EQ(SQLTablesW(stmt, none, SQL_NTS, none, SQL_NTS, none, SQL_NTS, all, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), (std::vector<std::string>{"NULL|NULL|NULL|TABLE|NULL", "NULL|NULL|NULL|VIEW|NULL"}));
    EXPECT_EQ(SQLTables(stmt, u(""), SQL_NTS, u(""), 0, u(""), SQL_NTS, u("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), (std::vector<std::string>{"NULL|NULL|NULL|TABLE|NULL", "NULL|NULL|NULL|VIEW|NULL"}));
    // An empty table name: no table has one.
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, u("t1"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{"main||t1|TABLE|NULL"});
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, u(""), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{});
    // The peer's tables have no schemas (SQL_OWNER_USAGE 0): a NULL schema
    // is the empty one the lists want.
    EXPECT_EQ(SQLTables(stmt, u("%"), SQL_NTS, nullptr, 0, u(""), 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{"main|NULL|NULL|NULL|NULL"});
    EXPECT_EQ(SQLTablesW(stmt, none, SQL_NTS, nullptr, 0, none, SQL_NTS, all, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), (std::vector<std::string>{"NULL|NULL|NULL|TABLE|NULL", "NULL|NULL|NULL|VIEW|NULL"}));
    // Only an empty catalog selects the type list. A NULL one makes the empty table name a plain
    // search, which finds nothing.
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, u(""), SQL_NTS, u("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{}) << "a NULL catalog is no empty one";
    EXPECT_EQ(SQLTablesW(stmt, nullptr, 0, nullptr, 0, none, SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{});
    // An empty catalog: the peer's tables all have one ("main").
    EXPECT_EQ(SQLTables(stmt, u(""), SQL_NTS, nullptr, 0, u("t1"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{});
    EXPECT_EQ(SQLTablesW(stmt, nullptr, 0, none, SQL_NTS, t1, SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(rows(stmt), std::vector<std::string>{"main||t1|TABLE|NULL"});
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// Unescaped, "O'Brien" would end its literal and break the statement.
TEST_F(Catalog, QuotesInNamesReachTheServerDoubled) {
  // The table name holds a quote and so does the column name, so both patterns in SQLColumns test
  // the doubling.
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE \"O'Brien\"(\"it's\" INTEGER)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    // The name with OR '1'='1' would match every table if it ended the literal. The lone quote
    // would leave the literal unterminated. Each must run as a plain name.
    for (const char* name : {"O'Brien", "x' OR '1'='1", "'"}) {
      EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, u(name), SQL_NTS, u("it's"), SQL_NTS), SQL_SUCCESS)
          << name << "\n" << allErrors(nullptr, nullptr, stmt);
      EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
      SQLWCHAR wide[32];
      // Widens the ASCII name byte by byte, including its terminator. Every name here is shorter
      // than 32.
      for (int i = 0;; ++i)
        if ((wide[i] = static_cast<unsigned char>(name[i])) == 0) break;
      // The same name is passed as catalog and table, so both wide arguments go through the
      // quoting.
      EXPECT_EQ(SQLPrimaryKeysW(stmt, wide, SQL_NTS, nullptr, 0, wide, SQL_NTS), SQL_SUCCESS) << name;
      EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// The diagnostics name the wide entry points even for the narrow calls. Each check reads the
// diagnostics right after its own call.
TEST_F(Catalog, DriverTypeOneHasNoProceduresAndNoKeys) {
  start();
  inChild([&] {
    Session s;
    // The driver type is set on the session's record before the statement is made, so every call
    // on it sees type 1.
    s.rec()->driverTypeNumber = 1;
    SQLHSTMT stmt = s.newStatement();
    EXPECT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, u("emp"), SQL_NTS), SQL_ERROR);
    // The expected texts are matched exactly, including their differing wording for
    // SQLProcedureColumnsW.
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt),
              "S1C00:" + narrowText(kMessagePrefix) +
                  "Driver not capable - SQLPrimaryKeysW: not supported by the current datasource.\n");
    EXPECT_EQ(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, u("emp"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt),
              "S1C00:" + narrowText(kMessagePrefix) +
                  "Driver not capable - SQLForeignKeysW: not supported by the current datasource.\n");
    EXPECT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt),
              "S1C00:" + narrowText(kMessagePrefix) +
                  "Driver not capable - SQLProceduresW: not supported by the current datasource.\n");
    EXPECT_EQ(SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt),
              "S1C00:" + narrowText(kMessagePrefix) +
                  "Driver not capable - SQLProcedureColumnsW is not supported by the current datasource.\n");
    // The others still answer.
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// The owner of the catalog tables and the escape clause come from the
// configuration, read at start-up.
TEST_F(Catalog, OwnerAndEscapeClauseFromTheConfiguration) {
  start();
  {
    // The settings are inserted into the configuration before inChild runs the driver, so the
    // child process reads them at start-up. The offset of 9 is the length of "[CLIENT]\n", which
    // puts them first in that section.
    const std::string ini = std::getenv("MIRODEL_INI");
    std::ifstream in(ini);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("[CLIENT]\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + 9, "SchemaOwner=SYS\nUseSchemaLikeEscapeClause=1\n");
    std::ofstream(ini) << text;
  }
  inChild([&] {
    Session s;
    // Checks the two settings as the driver parsed them, before any catalog call uses them.
    EXPECT_STREQ(gsSchemaOwner, "SYS");
    EXPECT_EQ(giUseSchemaLikeEscapeClause, 1);
    SQLHSTMT stmt = s.newStatement();
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, u("e%"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << allErrors(nullptr, nullptr, stmt);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  bool found = false;
  // Searches the peer's recorded executes for the statement text. The owner must prefix the
  // catalog table, and the LIKE must carry the ESCAPE clause with its N'' pattern.
  for (const PeerRecordLine& l : executes())
    for (const std::string& a : l.all("arg"))
      found = found || a.find("FROM SYS.QV_TABLES  WHERE TABLE_NAME LIKE N'e%'  ESCAPE '\\' ") != std::string::npos;
  EXPECT_TRUE(found);
}

// The refusals the test expects: string lengths other than SQL_NTS, 0 or a positive count are
// rejected with S1090, and a pointer that is no statement is rejected as an invalid handle. A null
// statement returns SQL_ERROR instead.
TEST_F(Catalog, RefusedHandlesAndLengths) {
  start();
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    SQLWCHAR name[] = L"emp";
    EXPECT_EQ(SQLColumnsW(stmt, nullptr, 0, nullptr, 0, name, -7, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt), "S1090:" + narrowText(kMessagePrefix) + "Invalid string or buffer length\n");
    EXPECT_EQ(SQLTablesW(stmt, name, -100, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt), "S1090:" + narrowText(kMessagePrefix) + "Invalid string or buffer length\n");
    int bogus = 0;
    EXPECT_EQ(SQLGetTypeInfo(&bogus, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLTables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
}

// A catalog call the server fails leaves its own line in the call trace:
// the prepare of a text on a catalog table that is gone, the execute of one
// whose rows cannot be made.
TEST_F(Catalog, FailuresAreTracedInTheCallsOwnWords) {
  start();
  // The trace file is kept in the sandbox, and its settings are appended as a [JDBC] section
  // before the child starts, so the driver traces from its first call.
  const std::string trace = (sandbox_.dir() / "calls.log").string();
  std::ofstream(std::getenv("MIRODEL_INI"), std::ios::app) << "[JDBC]\nCLITraceOptions=2\nTraceFile=" << trace << "\n";
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    auto special = [&] {
      const SQLRETURN rc = SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, u("emp"), SQL_NTS,
                                             SQL_SCOPE_CURROW, SQL_NULLABLE);
      SQLFreeStmt(stmt, SQL_CLOSE);
      return rc;
    };
    auto types = [&] {
      const SQLRETURN rc = SQLGetTypeInfo(stmt, SQL_ALL_TYPES);
      SQLFreeStmt(stmt, SQL_CLOSE);
      return rc;
    };
    // Rows whose scope overflows when the server computes them.
    const std::string overflow = "abs(-9223372036854775807 - 1)";
    // Without the temporary QV_COLUMNS view the special columns text fails to prepare. Recreating
    // it with the overflowing scope lets the prepare through and makes the execute fail.
    ASSERT_EQ(s.exec("DROP VIEW temp.QV_COLUMNS"), SQL_SUCCESS);
    EXPECT_EQ(special(), SQL_ERROR);
    ASSERT_EQ(s.exec("CREATE TEMP VIEW QV_COLUMNS AS SELECT " + overflow +
                     " AS QV_SCOPE, 'c' AS COLUMN_NAME, 4 AS DATA_TYPE, 'INTEGER' AS TYPE_NAME, 10 AS QV_PRECISION, "
                     "4 AS QV_LENGTH, 0 AS QV_SCALE, 1 AS PSEUDO_COLUMN, 0 AS QV_NULLABLE, 'emp' AS TABLE_NAME, "
                     "1 AS QV_COLUMNTYPE"),
              SQL_SUCCESS);
    EXPECT_EQ(special(), SQL_ERROR);
    // Without QV_TYPES the type information call fails at its prepare.
    ASSERT_EQ(s.exec("DROP TABLE temp.QV_TYPES"), SQL_SUCCESS);
    EXPECT_EQ(types(), SQL_ERROR);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  });
  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each failure must leave its own line naming the call and the step that failed.
  for (const char* line : {"SQLSpecialColumnsW:  SQL_cliPrepare failed\n", "SQLSpecialColumnsW: SQL_cliExecute failed\n",
                           "SQLGetTypeInfoW: rda_cliPrepare failed\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // The type information failure is traced under the narrow prepare's name only.
  EXPECT_EQ(text.find("rda_cliPrepareW failed"), std::string::npos);
}

}  // namespace
