// The SQL texts of the catalog calls, written out by hand: arguments given,
// absent and empty, patterns, counted lengths, the owner of the catalog
// tables, both literal forms, the LIKE escape clause, quotes inside values
// and values longer than any fixed buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/odbc/lmocatalog.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcapi.h"
#include "src/runtime/qvinfo.h"

namespace {

// The heads of the texts, up to the catalog table.
const std::wstring kTables =
    L"SELECT TABLE_QUALIFIER as TABLE_CAT , TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS FROM ";
// The catalog list carries a fixed plain '%' rather than a {'} opening, so the same text is
// expected in both literal forms. With no owner set it has one space before WHERE, while the owner
// test expects two spaces before WHERE once SYS. is prefixed.
const std::wstring kCatalogs =
    L"SELECT DISTINCT TABLE_QUALIFIER as TABLE_CAT, NULL as TABLE_SCHEM, NULL as TABLE_NAME, NULL as TABLE_TYPE, NULL "
    L"as REMARKS FROM QV_TABLES WHERE TABLE_QUALIFIER LIKE '%' ORDER BY TABLE_CAT";
// Starts with a space because the cases append it directly after a closing parenthesis or a
// trailing space of the last criterion.
const std::wstring kTablesOrder = L" ORDER BY TABLE_TYPE,TABLE_CAT,TABLE_SCHEM";
// The columns ODBC 3 adds, made from the catalog table's own; the date and
// time types under ODBC 3's codes.
const std::wstring kOdbc3Tail =
    L"CASE WHEN DATA_TYPE IN (9, 10, 11, 91, 92, 93) THEN 9 ELSE DATA_TYPE END as SQL_DATA_TYPE, CASE WHEN "
    L"DATA_TYPE IN (9, 91) THEN 1 WHEN DATA_TYPE IN (10, 92) THEN 2 WHEN DATA_TYPE IN (11, 93) THEN 3 END as "
    L"SQL_DATETIME_SUB, CASE WHEN DATA_TYPE IN (1, 12, -1, -8, -9, -10, -2, -3, -4) THEN QV_LENGTH END as "
    L"CHAR_OCTET_LENGTH, ORDINAL_POSITION, CASE QV_NULLABLE WHEN 0 THEN 'NO' WHEN 1 THEN 'YES' ELSE '' END as "
    L"IS_NULLABLE ";
// Renumbers the ODBC 2 date and time codes 9, 10 and 11 to 91, 92 and 93 and passes every other
// code through, so a column stored under code 10 is reported as 92.
const std::wstring kDataType3 =
    L"CASE DATA_TYPE WHEN 9 THEN 91 WHEN 10 THEN 92 WHEN 11 THEN 93 ELSE DATA_TYPE END as DATA_TYPE";
// Ends on the pseudo-column filter, which keeps rows whose PSEUDO_COLUMN is NULL or anything but
// 2. Every criterion built from an argument is therefore joined with " AND ", and never opens a
// WHERE.
const std::wstring kColumns =
    L"SELECT TABLE_QUALIFIER as TABLE_CAT, TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, " + kDataType3 +
    L", TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, QV_RADIX as "
    L"NUM_PREC_RADIX, QV_NULLABLE as NULLABLE, REMARKS , NULL as COLUMN_DEF, " + kOdbc3Tail + L" FROM QV_COLUMNS  "
    L"WHERE (PSEUDO_COLUMN IS NULL OR PSEUDO_COLUMN != 2)";
// Ends after the table name with one space and no WHERE, so each case supplies its own " WHERE",
// which yields two spaces in the final text.
const std::wstring kStatistics =
    L"SELECT TABLE_QUALIFIER as TABLE_CAT,TABLE_OWNER as TABLE_SCHEM,TABLE_NAME,NON_UNIQUE,INDEX_QUALIFIER,"
    L"INDEX_NAME,QV_TYPE as TYPE,SEQ_IN_INDEX as ORDINAL_POSITION,COLUMN_NAME,QV_COLLATION as ASC_OR_DESC,"
    L"QV_CARDINALITY as CARDINALITY,QV_PAGES as PAGES, FILTER_CONDITIONS as FILTER_CONDITION FROM QV_STATISTICS ";
// Used for driver type 2 and above in these cases; the last column is the catalog table's
// PSEUDO_COLUMN.
const std::wstring kSpecial =
    L"SELECT QV_SCOPE as SCOPE , COLUMN_NAME,  DATA_TYPE, TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as "
    L"BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, PSEUDO_COLUMN FROM QV_COLUMNS ";
// Differs from kSpecial only in its last column: for driver type 0 the text reads QV_NULLABLE and
// names it PSEUDO_COLUMN.
const std::wstring kSpecial0 =
    L"SELECT QV_SCOPE as SCOPE , COLUMN_NAME,  DATA_TYPE, TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as "
    L"BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, QV_NULLABLE as PSEUDO_COLUMN FROM QV_COLUMNS ";
// kOdbc3Tail ends in a space, so "FROM" follows it with no space of its own; the comparison is
// exact and counts every space.
const std::wstring kProcColumns =
    L"SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM, QV_NAME as PROCEDURE_NAME, COLUMN_NAME, "
    L"QV_COLUMNTYPE as COLUMN_TYPE, " + kDataType3 +
    L", TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, QV_RADIX as "
    L"NUM_PREC_RADIX, QV_NULLABLE as NULLABLE, REMARKS, NULL as COLUMN_DEF, " + kOdbc3Tail + L"FROM QV_PROCCOLUMNS ";
// Procedure texts use LIKE for name and owner and = for the qualifier, as the procedure column
// cases show.
const std::wstring kProcs =
    L"SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM, QV_NAME as PROCEDURE_NAME, NUM_INPUT_PARAMS, "
    L"NUM_OUTPUT_PARAMS, NUM_RESULT_SETS, REMARKS, PROCEDURE_TYPE FROM QV_PROC ";
// Appended to every procedure text, with or without criteria.
const std::wstring kProcsOrder = L" ORDER BY PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME";
// The long runs of spaces belong to the text the function produces; since comparison is exact,
// they must be kept as written.
const std::wstring kFkeys =
    L"select PKTABLE_QUALIFIER as PKTABLE_CAT, PKTABLE_OWNER as PKTABLE_SCHEM, PKTABLE_NAME, PKCOLUMN_NAME,       "
    L"                  FKTABLE_QUALIFIER as FKTABLE_CAT, FKTABLE_OWNER as FKTABLE_SCHEM, FKTABLE_NAME, "
    L"FKCOLUMN_NAME,                         KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME, 7 as "
    L"DEFERRABILITY FROM QV_FKEYS ";
// Primary keys are read from the foreign key table; the rows without a referencing table stand for
// the key itself, hence the "FKTABLE_NAME is null" criterion every primary key case ends with.
const std::wstring kPkeys =
    L"select PKTABLE_QUALIFIER as TABLE_CAT, PKTABLE_OWNER as TABLE_SCHEM,          PKTABLE_NAME as TABLE_NAME, "
    L"PKCOLUMN_NAME as COLUMN_NAME, KEY_SEQ,PK_NAME FROM QV_FKEYS ";
// Always last, after "FKTABLE_NAME is null ", which supplies the trailing space.
const std::wstring kPkeysOrder = L" ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, KEY_SEQ";
// ODBC 3's type list: the date and time types under their ODBC 3 codes
// (those the server lists under ODBC 2's alone renumbered, and those it
// lists under both once), SQL_DATA_TYPE and SQL_DATETIME_SUB made from the
// code, in the order of the codes.
const std::wstring kTypeSub =
    L"CASE WHEN DATA_TYPE IN (9, 10, 11, 91, 92, 93) THEN 9 ELSE DATA_TYPE END as SQL_DATA_TYPE, CASE WHEN DATA_TYPE "
    L"IN (9, 91) THEN 1 WHEN DATA_TYPE IN (10, 92) THEN 2 WHEN DATA_TYPE IN (11, 93) THEN 3 END as SQL_DATETIME_SUB, "
    L"CASE WHEN DATA_TYPE IN (2, 3, 4, 5, -5, -6) THEN 10 WHEN DATA_TYPE IN (6, 7, 8) THEN CASE WHEN QV_PRECISION >= "
    L"24 THEN 2 ELSE 10 END END as NUM_PREC_RADIX";
// Ends with "QV_TYPES " so that the owner test can cut those nine characters off and splice in
// "SYS.QV_TYPES".
const std::wstring kTypes =
    L"SELECT TYPE_NAME, CASE DATA_TYPE WHEN 9 THEN 91 WHEN 10 THEN 92 WHEN 11 THEN 93 ELSE DATA_TYPE END as "
    L"DATA_TYPE, QV_PRECISION as COLUMN_SIZE, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, QV_NULLABLE as NULLABLE, "
    L"CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, UNSIGNED_ATTRIB as UNSIGNED_ATTRIBUTE, QV_MONEY as "
    L"FIXED_PREC_SCALE, AUTO_INCREMENT as AUTO_UNIQUE_VALUE, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE, " +
    kTypeSub + L", NULL as INTERVAL_PRECISION FROM QV_TYPES ";
// A row under ODBC 2's codes 9 to 11 survives only if its code plus 82 is absent from the table.
// For example, a 9 row is dropped when a 91 row exists (9 + 82 = 91), so a type listed under both
// codes appears once.
const std::wstring kTypesOnce =
    L"WHERE (DATA_TYPE NOT IN (9, 10, 11) OR DATA_TYPE + 82 NOT IN (SELECT DATA_TYPE FROM QV_TYPES ))";
// Follows any type criterion, which is appended after kTypesOnce with a leading " AND ".
const std::wstring kTypesOrder = L" ORDER BY DATA_TYPE";

// Short name for the ODBC 3 column naming that most cases use.
constexpr LmoCatalogNames k3 = LmoCatalogNames::Odbc3;
// A default-built argument stands for an absent one, which adds no criterion. It differs from
// t(L""), which is given but empty and adds LIKE '' or = ''. In the tables call, a NULL schema
// instead of an empty one turns the catalog list into an ordinary table query.
const LmoCatArg kNone{};
// The default length -3 is ODBC's SQL_NTS, so the value runs to its NUL. A count takes only that
// many characters: t(L"T1xyz", 2) yields 'T1', and t(L"x", 0) yields an empty but given value.
LmoCatArg t(const wchar_t* s, int32_t length = -3) { return LmoCatArg{s, length}; }

// The settings the texts depend on, restored afterwards.
class CatalogText : public ::testing::Test {
 protected:
  // Saves the two global switches the texts read, so a test can change them freely.
  void SetUp() override {
    mode_ = gCharacterMode;
    escape_ = giUseSchemaLikeEscapeClause;
    // Writing NUL into the first character empties the owner string, so every test starts with
    // unprefixed catalog tables.
    gsSchemaOwner[0] = '\0';
  }
  // The owner is not saved, only emptied again, so no test may rely on a previous owner.
  void TearDown() override {
    gCharacterMode = mode_;
    giUseSchemaLikeEscapeClause = escape_;
    gsSchemaOwner[0] = '\0';
  }
  // Saved value of gCharacterMode, restored in TearDown.
  int32_t mode_ = 0;
  // Saved value of giUseSchemaLikeEscapeClause, restored in TearDown.
  int32_t escape_ = 0;
};

// "{'}" in an expected text is the opening of a literal: ' with 8-bit
// characters, N' otherwise.
std::wstring literals(std::wstring text, bool national) {
  // The search resumes at the position just replaced. The replacement never contains "{'}", so
  // each marker is replaced once and the loop ends: "LIKE {'}T1'" becomes "LIKE N'T1'" when
  // national is true.
  for (size_t at = text.find(L"{'}"); at != std::wstring::npos; at = text.find(L"{'}", at))
    text.replace(at, 3, national ? L"N'" : L"'");
  return text;
}

// One expected text. The builder is a lambda so that it runs only after the loop has set
// gCharacterMode.
struct Case {
  // Label printed with a failure, to tell which case and which literal form broke.
  const char* what;
  // Calls the function under test and returns the SQL text it builds.
  std::function<std::wstring()> build;
  // Expected text, where {'} marks each literal opening made from an argument.
  std::wstring expected;
};

// Runs every case under both character modes, so each argument literal is checked once as ' and
// once as N'.
TEST_F(CatalogText, EveryCallsTextInBothLiteralForms) {
  // The cases show the criteria order: name, column, owner, then qualifier. Columns and procedure
  // columns compare the qualifier with =, not LIKE, and statistics, keys and special columns use =
  // throughout. Type lists are split at commas, with spaces and surrounding quotes trimmed and
  // empty items dropped, so "TABLE,VIEW ," gives two LIKEs and an empty list gives no criterion.
  // Foreign keys are ordered by the side not given, and are not ordered when both tables are
  // given.
  const Case cases[] = {
      // SQLTables: the three lists, then tables.
      {"catalogs", [] { return lmoTablesText(k3, t(L"%"), t(L""), t(L""), kNone); }, kCatalogs},
      {"catalogs, counted", [] { return lmoTablesText(k3, t(L"%x", 1), t(L"x", 0), t(L"", 0), kNone); }, kCatalogs},
      {"schemas", [] { return lmoTablesText(k3, t(L""), t(L"%"), t(L""), kNone); },
       L"SELECT DISTINCT NULL as TABLE_CAT, TABLE_OWNER as TABLE_SCHEM, NULL as TABLE_NAME, NULL as TABLE_TYPE, NULL "
       L"as REMARKS FROM QV_TABLES WHERE TABLE_OWNER LIKE '%' ORDER BY TABLE_SCHEM"},
      {"table types", [] { return lmoTablesText(k3, t(L""), t(L""), t(L""), t(L"%")); },
       L"SELECT DISTINCT NULL as TABLE_CAT, NULL as TABLE_SCHEM, NULL as TABLE_NAME, TABLE_TYPE, NULL as REMARKS FROM "
       L"QV_TABLES WHERE TABLE_TYPE LIKE '%' ORDER BY TABLE_TYPE"},
      {"catalog % with NULL schema is no list", [] { return lmoTablesText(k3, t(L"%"), kNone, t(L""), kNone); },
       kTables + L"QV_TABLES  WHERE TABLE_NAME LIKE {'}'  AND TABLE_QUALIFIER LIKE {'}%' " + kTablesOrder},
      {"every table", [] { return lmoTablesText(k3, kNone, kNone, kNone, kNone); },
       kTables + L"QV_TABLES " + kTablesOrder},
      {"type list", [] { return lmoTablesText(k3, kNone, kNone, kNone, t(L"'TABLE', 'VIEW'")); },
       kTables + L"QV_TABLES  WHERE (TABLE_TYPE LIKE 'TABLE' OR TABLE_TYPE LIKE 'VIEW')" + kTablesOrder},
      {"type list without quotes", [] { return lmoTablesText(k3, kNone, kNone, t(L"T%"), t(L"TABLE,VIEW ,")); },
       kTables + L"QV_TABLES  WHERE TABLE_NAME LIKE {'}T%'  AND (TABLE_TYPE LIKE 'TABLE' OR TABLE_TYPE LIKE 'VIEW')" +
           kTablesOrder},
      {"all arguments", [] { return lmoTablesText(k3, t(L"main"), t(L""), t(L"T1xyz", 2), t(L"TABLE")); },
       kTables +
           L"QV_TABLES  WHERE TABLE_NAME LIKE {'}T1'  AND TABLE_OWNER LIKE {'}'  AND TABLE_QUALIFIER LIKE "
           L"{'}main'  AND (TABLE_TYPE LIKE 'TABLE')" +
           kTablesOrder},
      {"empty type list", [] { return lmoTablesText(k3, kNone, kNone, kNone, t(L"")); },
       kTables + L"QV_TABLES " + kTablesOrder},
      // SQLColumns: ORDER BY only without a table name.
      {"columns of a table", [] { return lmoColumnsText(k3, kNone, kNone, t(L"T1"), kNone); },
       kColumns + L" AND TABLE_NAME LIKE {'}T1' "},
      {"every column", [] { return lmoColumnsText(k3, kNone, kNone, kNone, kNone); },
       kColumns + L" ORDER BY TABLE_CAT,TABLE_SCHEM,TABLE_NAME"},
      {"columns, empty table", [] { return lmoColumnsText(k3, t(L"main"), t(L""), t(L""), t(L"n%")); },
       kColumns + L" AND TABLE_NAME LIKE {'}'  AND COLUMN_NAME LIKE {'}n%'  AND TABLE_OWNER LIKE {'}'  AND "
                  L"TABLE_QUALIFIER = {'}main' ORDER BY TABLE_CAT,TABLE_SCHEM,TABLE_NAME"},
      // SQLStatistics.
      {"unique indexes", [] { return lmoStatisticsText(k3, kNone, t(L""), t(L"T1"), SQL_INDEX_UNIQUE); },
       kStatistics + L" WHERE TABLE_NAME = {'}T1' AND TABLE_OWNER = {'}' AND (NON_UNIQUE = 0 OR QV_TYPE = 0)"},
      {"every index", [] { return lmoStatisticsText(k3, t(L"main"), kNone, t(L"T1"), SQL_INDEX_ALL); },
       kStatistics + L" WHERE TABLE_NAME = {'}T1' AND TABLE_QUALIFIER = {'}main'"},
      {"unique indexes of every table", [] { return lmoStatisticsText(k3, kNone, kNone, kNone, SQL_INDEX_UNIQUE); },
       kStatistics + L" WHERE (NON_UNIQUE = 0 OR QV_TYPE = 0)"},
      // SQLSpecialColumns.
      {"best row id",
       [] {
         // Driver type 2 with SQL_BEST_ROWID selects QV_COLUMNTYPE 1 or 3. SQL_SCOPE_CURROW gives
         // QV_SCOPE >= 0, and SQL_NULLABLE allows QV_NULLABLE 0 or 1. The next two cases show
         // SQL_ROWVER selecting 2 or 3, SESSION giving >= 2, SQL_NO_NULLS giving = 0, and a
         // nullable value of 7 adding no criterion.
         return lmoSpecialColumnsText(k3, 2, SQL_BEST_ROWID, kNone, kNone, t(L"T1"), SQL_SCOPE_CURROW, SQL_NULLABLE);
       },
       kSpecial + L" WHERE TABLE_NAME = {'}T1' AND (QV_COLUMNTYPE = 1 OR QV_COLUMNTYPE = 3) AND (QV_SCOPE is null OR "
                  L"QV_SCOPE >= 0) AND (QV_NULLABLE = 0 OR QV_NULLABLE = 1) ORDER BY SCOPE"},
      {"row version, no table",
       [] { return lmoSpecialColumnsText(k3, 1, SQL_ROWVER, kNone, kNone, kNone, SQL_SCOPE_SESSION, SQL_NO_NULLS); },
       kSpecial + L" WHERE (QV_COLUMNTYPE = 2 OR QV_COLUMNTYPE = 3) AND (QV_SCOPE is null OR QV_SCOPE >= 2) AND "
                  L"QV_NULLABLE = 0 ORDER BY SCOPE"},
      {"driver type 0",
       [] { return lmoSpecialColumnsText(k3, 0, SQL_ROWVER, t(L"c"), t(L"s"), kNone, SQL_SCOPE_TRANSACTION, 7); },
       kSpecial0 + L" WHERE TABLE_OWNER = {'}s' AND TABLE_QUALIFIER = {'}c' AND (QV_SCOPE is null OR QV_SCOPE >= 1) "
                   L"ORDER BY SCOPE"},
      // SQLProcedureColumns and SQLProcedures.
      {"procedure columns", [] { return lmoProcedureColumnsText(k3, t(L"main"), t(L""), t(L"p%"), t(L"%")); },
       kProcColumns + L" WHERE QV_NAME LIKE {'}p%'  AND COLUMN_NAME LIKE {'}%'  AND QV_OWNER LIKE {'}'  AND "
                      L"QV_QUALIFIER = {'}main'"},
      {"every procedure column", [] { return lmoProcedureColumnsText(k3, kNone, kNone, kNone, kNone); }, kProcColumns},
      {"procedures", [] { return lmoProceduresText(k3, kNone, t(L"s"), t(L"two%")); },
       kProcs + L" WHERE QV_NAME LIKE {'}two%'  AND QV_OWNER LIKE {'}s' " + kProcsOrder},
      {"every procedure", [] { return lmoProceduresText(k3, kNone, kNone, kNone); }, kProcs + kProcsOrder},
      // SQLForeignKeys: the order follows which tables are given.
      {"keys referring to a table", [] { return lmoForeignKeysText(k3, kNone, kNone, t(L"T1"), kNone, kNone, kNone); },
       kFkeys + L" WHERE PKTABLE_NAME = {'}T1' AND FKTABLE_NAME is not null ORDER BY FKTABLE_CAT, FKTABLE_SCHEM, "
                L"FKTABLE_NAME, KEY_SEQ"},
      {"keys of a table", [] { return lmoForeignKeysText(k3, t(L"x"), kNone, kNone, t(L"main"), kNone, t(L"T2")); },
       kFkeys + L" WHERE FKTABLE_NAME = {'}T2' AND FKTABLE_QUALIFIER = {'}main' ORDER BY PKTABLE_CAT, PKTABLE_SCHEM, "
                L"PKTABLE_NAME, KEY_SEQ"},
      {"keys between two tables",
       [] { return lmoForeignKeysText(k3, kNone, t(L""), t(L"T1"), kNone, kNone, t(L"T2")); },
       kFkeys + L" WHERE PKTABLE_NAME = {'}T1' AND PKTABLE_OWNER = {'}' AND FKTABLE_NAME = {'}T2'"},
      {"every key", [] { return lmoForeignKeysText(k3, kNone, kNone, kNone, kNone, kNone, kNone); },
       kFkeys + L" WHERE FKTABLE_NAME is not null ORDER BY PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, KEY_SEQ"},
      // SQLPrimaryKeys and SQLGetTypeInfo.
      {"primary key", [] { return lmoPrimaryKeysText(k3, t(L"main"), kNone, t(L"T1")); },
       kPkeys + L" WHERE PKTABLE_NAME = {'}T1' AND PKTABLE_QUALIFIER = {'}main' AND FKTABLE_NAME is null " +
           kPkeysOrder},
      {"every primary key", [] { return lmoPrimaryKeysText(k3, kNone, kNone, kNone); },
       kPkeys + L" WHERE FKTABLE_NAME is null " + kPkeysOrder},
      {"every type", [] { return lmoTypeInfoText(k3, SQL_ALL_TYPES); }, kTypes + kTypesOnce + kTypesOrder},
      {"one type", [] { return lmoTypeInfoText(k3, SQL_INTEGER); },
       kTypes + kTypesOnce + L" AND DATA_TYPE = 4" + kTypesOrder},
      {"a date type by either code", [] { return lmoTypeInfoText(k3, SQL_TYPE_DATE); },
       kTypes + kTypesOnce + L" AND DATA_TYPE IN (9, 91)" + kTypesOrder},
      {"a timestamp by its ODBC 2 code", [] { return lmoTypeInfoText(k3, SQL_TIMESTAMP); },
       kTypes + kTypesOnce + L" AND DATA_TYPE IN (11, 93)" + kTypesOrder},
      {"negative type", [] { return lmoTypeInfoText(k3, SQL_WVARCHAR); },
       kTypes + kTypesOnce + L" AND DATA_TYPE = -9" + kTypesOrder},
  };
  // Mode 1 expects a plain quote and mode 0 expects N'. Fixed literals, such as the lists' '%' and
  // the quoted type-list items, stay plain in both modes because they are written without {'}.
  for (const int32_t mode : {1, 0}) {
    // Set before the inner loop because every builder reads the global when it runs.
    gCharacterMode = mode;
    for (const Case& c : cases)
      EXPECT_EQ(c.build(), literals(c.expected, mode != 1)) << c.what << (mode != 1 ? ", N''" : "");
  }
}

// Sets an owner and checks that it prefixes every catalog table, including the one inside the
// types subquery.
TEST_F(CatalogText, AnOwnerGoesBeforeEveryCatalogTable) {
  // Bounded by the owner buffer's size, so the copy cannot run past the global array.
  std::snprintf(gsSchemaOwner, kQvSchemaOwnerSize, "SYS");
  gCharacterMode = 1;
  // Cutting nine characters removes "QV_TYPES " from kTypes; both the outer table and the
  // subquery's table must carry "SYS.".
  EXPECT_EQ(lmoTypeInfoText(k3, SQL_INTEGER),
            kTypes.substr(0, kTypes.size() - 9) +
                L"SYS.QV_TYPES WHERE (DATA_TYPE NOT IN (9, 10, 11) OR DATA_TYPE + 82 NOT IN (SELECT DATA_TYPE FROM "
                L"SYS.QV_TYPES )) AND DATA_TYPE = 4 ORDER BY DATA_TYPE");
  // The lists, in JDBC's one column and in ODBC's five: each table type
  // once.
  constexpr LmoCatalogNames jdbc = LmoCatalogNames::Jdbc;
  // JDBC's catalog list has only the one column. Unlike kCatalogs, it has two spaces before WHERE
  // and before ORDER once the owner is present.
  EXPECT_EQ(lmoTablesText(jdbc, t(L"%"), t(L""), t(L""), kNone),
            L"SELECT DISTINCT TABLE_QUALIFIER as TABLE_CAT FROM SYS.QV_TABLES  WHERE TABLE_QUALIFIER LIKE '%'  ORDER "
            L"BY TABLE_CAT");
  // The JDBC schema list opens with two spaces after SELECT; the comparison is exact, so that
  // space is part of the expected text.
  EXPECT_EQ(lmoTablesText(jdbc, t(L""), t(L"%"), t(L""), kNone),
            L"SELECT  DISTINCT TABLE_OWNER as TABLE_SCHEM FROM SYS.QV_TABLES  WHERE TABLE_OWNER LIKE '%'  ORDER BY "
            L"TABLE_SCHEM");
  // The ODBC 3 schema list keeps its five columns with the owner prefixed.
  EXPECT_EQ(lmoTablesText(k3, t(L""), t(L"%"), t(L""), kNone),
            L"SELECT DISTINCT NULL as TABLE_CAT, TABLE_OWNER as TABLE_SCHEM, NULL as TABLE_NAME, NULL as TABLE_TYPE, "
            L"NULL as REMARKS FROM SYS.QV_TABLES  WHERE TABLE_OWNER LIKE '%'  ORDER BY TABLE_SCHEM");
  // From here the lists' '%' is expected as N'%', unlike the fixed '%' the unprefixed lists
  // carried in both modes in the first test.
  gCharacterMode = 0;
  EXPECT_EQ(lmoTablesText(jdbc, t(L""), t(L""), t(L""), t(L"%")),
            L"SELECT  DISTINCT TABLE_TYPE FROM SYS.QV_TABLES  WHERE TABLE_TYPE LIKE N'%'  ORDER BY TABLE_TYPE");
  // ODBC 2 names the first two columns TABLE_QUALIFIER and TABLE_OWNER where ODBC 3 says TABLE_CAT
  // and TABLE_SCHEM.
  EXPECT_EQ(lmoTablesText(LmoCatalogNames::Odbc2, t(L""), t(L""), t(L""), t(L"%")),
            L"SELECT DISTINCT NULL as TABLE_QUALIFIER, NULL as TABLE_OWNER, NULL as TABLE_NAME, TABLE_TYPE, NULL as "
            L"REMARKS FROM SYS.QV_TABLES  WHERE TABLE_TYPE LIKE N'%'  ORDER BY TABLE_TYPE");
  // One call per remaining catalog function with every argument absent; each text must name a
  // SYS.QV_ table after FROM. The wide text is narrowed character by character only to print it on
  // failure.
  for (const std::wstring& text :
       {lmoTablesText(k3, kNone, kNone, kNone, kNone), lmoColumnsText(k3, kNone, kNone, kNone, kNone),
        lmoStatisticsText(k3, kNone, kNone, kNone, 1), lmoSpecialColumnsText(k3, 2, 1, kNone, kNone, kNone, 0, 2),
        lmoProcedureColumnsText(k3, kNone, kNone, kNone, kNone), lmoProceduresText(k3, kNone, kNone, kNone),
        lmoForeignKeysText(k3, kNone, kNone, kNone, kNone, kNone, kNone), lmoPrimaryKeysText(k3, kNone, kNone, kNone)})
    EXPECT_NE(text.find(L" FROM SYS.QV_"), std::wstring::npos) << std::string(text.begin(), text.end());
}

// The texts the JDBC natives have always sent where ODBC 3 names the
// columns otherwise; ODBC 2's names, the order by them too.
TEST_F(CatalogText, JdbcAndOdbc2Names) {
  // Plain literals throughout, so the expected texts are written with ' and no {'} markers.
  gCharacterMode = 1;
  // Both naming forms are constexpr, so the captureless lambdas below can use them without
  // capturing.
  constexpr LmoCatalogNames jdbc = LmoCatalogNames::Jdbc, two = LmoCatalogNames::Odbc2;
  // The ODBC 2 type case asks for SQL_TYPE_TIME and gets DATA_TYPE IN (10, 92). Its once-only
  // filter runs the other way: 91 to 93 rows are dropped when their code minus 82 exists.
  const Case cases[] = {
      {"JDBC procedure columns", [] { return lmoProcedureColumnsText(jdbc, kNone, kNone, kNone, kNone); },
       L"SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM,            QV_NAME as PROCEDURE_NAME, "
       L"COLUMN_NAME, QV_COLUMNTYPE as COLUMN_TYPE,DATA_TYPE,            TYPE_NAME,QV_PRECISION as PRECISION, "
       L"QV_LENGTH as LENGTH, QV_SCALE as SCALE,            QV_RADIX as RADIX, QV_NULLABLE as NULLABLE, REMARKS FROM "
       L"QV_PROCCOLUMNS "},
      {"JDBC types", [] { return lmoTypeInfoText(jdbc, SQL_ALL_TYPES); },
       L"SELECT TYPE_NAME, DATA_TYPE, QV_PRECISION as PRECISION, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, "
       L"QV_NULLABLE as NULLABLE, CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, UNSIGNED_ATTRIB as "
       L"UNSIGNED_ATTRIBUTE, QV_MONEY as FIXED_PREC_SCALE, AUTO_INCREMENT, LOCAL_TYPE_NAME, MINIMUM_SCALE, "
       L"MAXIMUM_SCALE , NULL as SQL_DATA_TYPE, NULL as SQL_DATETIME_SUB, CASE WHEN DATA_TYPE IN (2, 3, 4, 5, -5, "
       L"-6) THEN 10 WHEN DATA_TYPE IN (6, 7, 8) THEN CASE WHEN QV_PRECISION >= 24 THEN 2 ELSE 10 END END as "
       L"NUM_PREC_RADIX  FROM QV_TYPES "},
      {"JDBC catalogs", [] { return lmoTablesText(jdbc, t(L"%"), t(L""), t(L""), kNone); },
       L"SELECT DISTINCT TABLE_QUALIFIER as TABLE_CAT FROM QV_TABLES WHERE TABLE_QUALIFIER LIKE '%' ORDER BY "
       L"TABLE_CAT"},
      {"ODBC 2 columns: the catalog table's own type codes",
       [] { return lmoColumnsText(two, kNone, kNone, t(L"T1"), kNone); },
       L"SELECT TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, QV_PRECISION as "
       L"PRECISION, QV_LENGTH as LENGTH, QV_SCALE as SCALE, QV_RADIX as RADIX, QV_NULLABLE as NULLABLE, REMARKS , "
       L"NULL as COLUMN_DEF, " + kOdbc3Tail + L" FROM QV_COLUMNS  WHERE (PSEUDO_COLUMN IS NULL OR PSEUDO_COLUMN != 2) "
       L"AND TABLE_NAME LIKE 'T1' "},
      {"ODBC 2 tables", [] { return lmoTablesText(two, kNone, kNone, t(L"T%"), kNone); },
       L"SELECT TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, TABLE_TYPE, REMARKS FROM QV_TABLES  WHERE TABLE_NAME LIKE "
       L"'T%'  ORDER BY TABLE_TYPE,TABLE_QUALIFIER,TABLE_OWNER"},
      {"ODBC 2 types: the date and time types under ODBC 2's codes",
       [] { return lmoTypeInfoText(two, SQL_TYPE_TIME); },
       L"SELECT TYPE_NAME, CASE DATA_TYPE WHEN 91 THEN 9 WHEN 92 THEN 10 WHEN 93 THEN 11 ELSE DATA_TYPE END as "
       L"DATA_TYPE, QV_PRECISION as PRECISION, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, QV_NULLABLE as "
       L"NULLABLE, CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, UNSIGNED_ATTRIB as UNSIGNED_ATTRIBUTE, QV_MONEY as "
       L"MONEY, AUTO_INCREMENT, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE, " + kTypeSub +
       L" FROM QV_TYPES WHERE (DATA_TYPE NOT IN (91, 92, 93) OR DATA_TYPE - 82 NOT IN (SELECT DATA_TYPE FROM QV_TYPES "
       L")) AND DATA_TYPE IN (10, 92) ORDER BY DATA_TYPE"},
      {"ODBC 2 keys referring to a table",
       [] { return lmoForeignKeysText(two, kNone, kNone, t(L"T1"), kNone, kNone, kNone); },
       L"select PKTABLE_QUALIFIER, PKTABLE_OWNER, PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_QUALIFIER, FKTABLE_OWNER, "
       L"FKTABLE_NAME, FKCOLUMN_NAME, KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME, 7 as DEFERRABILITY FROM "
       L"QV_FKEYS  WHERE PKTABLE_NAME = 'T1' AND FKTABLE_NAME is not null ORDER BY FKTABLE_QUALIFIER, FKTABLE_OWNER, "
       L"FKTABLE_NAME, KEY_SEQ"},
  };
  // No mode loop here; each text is checked as written.
  for (const Case& c : cases) EXPECT_EQ(c.build(), c.expected) << c.what;
}

// With the switch on, each LIKE, including each type-list item, is followed by an ESCAPE clause.
TEST_F(CatalogText, TheEscapeClauseFollowsEveryLike) {
  gCharacterMode = 1;
  // Read by the text builders on each call, so it takes effect for the calls that follow.
  giUseSchemaLikeEscapeClause = 1;
  // "\\" in the C++ source is one backslash, so the SQL reads ESCAPE '\'. The value's own
  // backslash in T\_1 is passed through unchanged.
  EXPECT_EQ(lmoTablesText(k3, kNone, t(L"s"), t(L"T\\_1"), t(L"TABLE,VIEW")),
            kTables +
                L"QV_TABLES  WHERE TABLE_NAME LIKE 'T\\_1'  ESCAPE '\\'  AND TABLE_OWNER LIKE 's'  ESCAPE '\\' "
                L" AND (TABLE_TYPE LIKE 'TABLE' ESCAPE '\\'  OR TABLE_TYPE LIKE 'VIEW' ESCAPE '\\' )" +
                kTablesOrder);
  // The primary key criterion uses =, so the underscore is literal and no escape clause is added
  // even with the switch on.
  EXPECT_EQ(lmoPrimaryKeysText(k3, kNone, kNone, t(L"T_1")),
            kPkeys + L" WHERE PKTABLE_NAME = 'T_1' AND FKTABLE_NAME is null " + kPkeysOrder)
      << "no escape after an equal criterion";
}

// A value cannot end its literal: every quote in it is doubled.
TEST_F(CatalogText, QuotesInsideValuesAreDoubled) {
  // Quote doubling is checked in both literal forms; only the opening differs.
  for (const int32_t mode : {1, 0}) {
    gCharacterMode = mode;
    const std::wstring q = mode == 1 ? L"'" : L"N'";
    // O'Brien becomes O''Brien, so the value stays one literal.
    EXPECT_EQ(lmoColumnsText(k3, kNone, kNone, t(L"O'Brien"), kNone),
              kColumns + L" AND TABLE_NAME LIKE " + q + L"O''Brien' ");
    // Each of the value's five quotes is doubled, so the whole string, OR included, remains inside
    // the qualifier literal.
    EXPECT_EQ(
        lmoPrimaryKeysText(k3, t(L"x' OR '1'='1"), kNone, kNone),
        kPkeys + L" WHERE PKTABLE_QUALIFIER = " + q + L"x'' OR ''1''=''1' AND FKTABLE_NAME is null " + kPkeysOrder);
  }
  // In a type list, the item's leading quote is trimmed and the inner quote doubled. With no comma
  // it stays one item, so the parenthesis and OR stay inside the LIKE literal.
  EXPECT_EQ(lmoTablesText(k3, kNone, kNone, kNone, t(L"'TABLE') OR (1=1")),
            kTables + L"QV_TABLES  WHERE (TABLE_TYPE LIKE 'TABLE'') OR (1=1')" + kTablesOrder);
  // Three quotes lose their outer pair as item quotes, and the one left is doubled, giving ''''.
  EXPECT_EQ(lmoTablesText(k3, kNone, kNone, kNone, t(L"'''")),
            kTables + L"QV_TABLES  WHERE (TABLE_TYPE LIKE '''')" + kTablesOrder);
}

// Far beyond 8,000 characters, and a NUL inside a counted value ends it.
TEST_F(CatalogText, LongValuesAreWrittenWhole) {
  // Plain literals here, so the expected text can use ' directly.
  gCharacterMode = 1;
  // Six values of 20,000 characters each, so the text must grow well past any fixed-size buffer.
  const std::wstring name(20000, L'n');
  // Both tables are given in full, so all six criteria appear and no ORDER BY follows.
  const std::wstring text = lmoForeignKeysText(k3, t(name.c_str()), t(name.c_str()), t(name.c_str()), t(name.c_str()),
                                               t(name.c_str()), t(name.c_str()));
  // Order of criteria: key table name, owner and qualifier, then the referencing table's in the
  // same order.
  EXPECT_EQ(text, kFkeys + L" WHERE PKTABLE_NAME = '" + name + L"' AND PKTABLE_OWNER = '" + name +
                      L"' AND PKTABLE_QUALIFIER = '" + name + L"' AND FKTABLE_NAME = '" + name +
                      L"' AND FKTABLE_OWNER = '" + name + L"' AND FKTABLE_QUALIFIER = '" + name + L"'");
  // The array has no terminator, so the count is what bounds it; reading stops at the NUL within
  // the four counted characters.
  const wchar_t withNul[] = {L'a', L'b', L'\0', L'c'};
  // Of the four counted characters only 'ab' reaches the text, because the NUL at index 2 ends the
  // value.
  EXPECT_EQ(lmoPrimaryKeysText(k3, kNone, kNone, t(withNul, 4)),
            kPkeys + L" WHERE PKTABLE_NAME = 'ab' AND FKTABLE_NAME is null " + kPkeysOrder);
}

}  // namespace
