#include "peer/peer_catalog.h"

#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "peer/peer_escapes.h"
#include "peer/peer_sql.h"

namespace peer {

namespace {

// rdapeer_type(declared type, field): DATA_TYPE, TYPE_NAME, PRECISION,
// LENGTH, SCALE, RADIX, SQL_DATA_TYPE, DATETIME_SUB or OCTET_LENGTH (of
// character and binary types) of the type the peer describes such a column
// with.
void typeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* decl = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* field = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const ColumnType t = columnTypeOf(decl, SQLITE_NULL);
  const std::string_view f = field != nullptr ? field : "";
  const bool numeric = t.type == ColType::Integer || t.type == ColType::Numeric || t.type == ColType::Decimal ||
                       t.type == ColType::Double;
  if (f == "DATA_TYPE") {
    sqlite3_result_int(ctx, odbcTypeOf(t));
  } else if (f == "TYPE_NAME") {
    sqlite3_result_text(ctx, typeNameOf(t), -1, SQLITE_STATIC);
  } else if (f == "PRECISION") {
    sqlite3_result_int(ctx, columnSizeOf(t));
  } else if (f == "LENGTH") {
    sqlite3_result_int(ctx, octetLengthOf(t));
  } else if (f == "SCALE" && t.type == ColType::Timestamp) {
    sqlite3_result_int(ctx, t.precision);  // its fraction digits
  } else if (f == "SCALE" && (t.type == ColType::Integer || t.type == ColType::Numeric ||
                              t.type == ColType::Decimal || t.type == ColType::Time)) {
    sqlite3_result_int(ctx, t.scale);
  } else if (f == "RADIX" && numeric) {
    sqlite3_result_int(ctx, 10);
  } else if (f == "SQL_DATA_TYPE") {
    // ODBC's verbose type: SQL_DATETIME for the date and time types.
    const bool dated = t.type == ColType::Date || t.type == ColType::Time || t.type == ColType::Timestamp;
    sqlite3_result_int(ctx, dated ? SQL_DATETIME : odbcTypeOf(t));
  } else if (f == "DATETIME_SUB" && t.type == ColType::Date) {
    sqlite3_result_int(ctx, SQL_CODE_DATE);
  } else if (f == "DATETIME_SUB" && t.type == ColType::Time) {
    sqlite3_result_int(ctx, SQL_CODE_TIME);
  } else if (f == "DATETIME_SUB" && t.type == ColType::Timestamp) {
    sqlite3_result_int(ctx, SQL_CODE_TIMESTAMP);
  } else if (f == "OCTET_LENGTH" &&
             (t.type == ColType::VarChar || t.type == ColType::WVarChar || t.type == ColType::VarBinary)) {
    sqlite3_result_int(ctx, octetLengthOf(t));
  } else {
    sqlite3_result_null(ctx);
  }
}

// The schema the process's catalog database is attached as.
constexpr const char* kCatalogSchema = "rdapeer_catalog";

// The tables of the main and the attached databases a client sees: not
// SQLite's own, not the peer's, not the catalog's.
constexpr const char* kUserTables =
    "pragma_table_list t WHERE t.schema NOT IN ('temp', 'rdapeer_catalog') AND t.type IN ('table', 'view') "
    "AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND t.name NOT LIKE 'rdapeer\\_%' ESCAPE '\\'";

// One column of a catalog view: its name and the type ODBC gives it, as
// a declared type (kCatalogSmallInt for ODBC's SMALLINT; NOT NULL where
// ODBC says the column is never NULL).
struct CatalogColumn {
  const char* name;
  const char* type;
};

// A view's columns are described by these types whatever its rows hold:
// SQLite describes a compound SELECT's columns by its last SELECT, and
// each view ends with one that reads its template, an empty table that
// declares them, under "WHERE 0" so that a row written into it never
// shows. The view's ORDER BY gives its rows in ODBC's order; its LIMIT
// keeps SQLite from leaving that ORDER BY out where a query of the view
// sorts on fewer columns (the driver's SQLTables sorts by type, catalog
// and schema alone), whose ties then keep the view's order.
//
// `results` adds the columns of the catalog calls' results whose names
// differ from the view's (ODBC 3's and ODBC 2's): where the driver writes
// one as an expression over the view (a literal NULL, a CASE) rather than
// a column of it, the result column is described by the type ODBC gives it
// all the same (catalogResultType).
struct CatalogView {
  const char* name;
  const char* order;  // the ORDER BY of its rows
  std::initializer_list<CatalogColumn> columns;
  std::initializer_list<CatalogColumn> results = {};
};

#define PEER_SMALLINT "RDAPEER SMALLINT"
#define PEER_NAME "VARCHAR(128)"
#define PEER_NAME_NN "VARCHAR(128) NOT NULL"
#define PEER_SMALL_NN PEER_SMALLINT " NOT NULL"
#define PEER_REMARKS "VARCHAR(254)"
static_assert(std::string_view(PEER_SMALLINT) == kCatalogSmallInt);

const CatalogView kTables{"QV_TABLES",
                          "TABLE_TYPE, TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME",
                          {{"TABLE_QUALIFIER", PEER_NAME},
                           {"TABLE_OWNER", PEER_NAME},
                           {"TABLE_NAME", PEER_NAME},
                           {"TABLE_TYPE", PEER_NAME},
                           {"REMARKS", PEER_REMARKS}},
                          {{"TABLE_CAT", PEER_NAME}, {"TABLE_SCHEM", PEER_NAME}}};
const CatalogView kColumns{"QV_COLUMNS",
                           "TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, ORDINAL_POSITION",
                           {{"TABLE_QUALIFIER", PEER_NAME},
                            {"TABLE_OWNER", PEER_NAME},
                            {"TABLE_NAME", PEER_NAME_NN},
                            {"COLUMN_NAME", PEER_NAME_NN},
                            {"DATA_TYPE", PEER_SMALL_NN},
                            {"TYPE_NAME", PEER_NAME_NN},
                            {"QV_PRECISION", "INTEGER"},
                            {"QV_LENGTH", "INTEGER"},
                            {"QV_SCALE", PEER_SMALLINT},
                            {"QV_RADIX", PEER_SMALLINT},
                            {"QV_NULLABLE", PEER_SMALL_NN},
                            {"REMARKS", PEER_REMARKS},
                            {"PSEUDO_COLUMN", PEER_SMALLINT},
                            {"QV_SCOPE", PEER_SMALLINT},
                            {"QV_COLUMNTYPE", PEER_SMALLINT},
                            {"ORDINAL_POSITION", "INTEGER NOT NULL"},
                            {"COLUMN_DEF", PEER_REMARKS},
                            {"SQL_DATA_TYPE", PEER_SMALL_NN},
                            {"SQL_DATETIME_SUB", PEER_SMALLINT},
                            {"CHAR_OCTET_LENGTH", "INTEGER"},
                            {"IS_NULLABLE", "VARCHAR(3)"}},
                           {{"TABLE_CAT", PEER_NAME},
                            {"TABLE_SCHEM", PEER_NAME},
                            {"COLUMN_SIZE", "INTEGER"},
                            {"BUFFER_LENGTH", "INTEGER"},
                            {"DECIMAL_DIGITS", PEER_SMALLINT},
                            {"NUM_PREC_RADIX", PEER_SMALLINT},
                            {"NULLABLE", PEER_SMALLINT},
                            {"SCOPE", PEER_SMALLINT},
                            {"PRECISION", "INTEGER"},
                            {"LENGTH", "INTEGER"},
                            {"SCALE", PEER_SMALLINT},
                            {"RADIX", PEER_SMALLINT}}};
const CatalogView kStatistics{"QV_STATISTICS",
                              "NON_UNIQUE, QV_TYPE, INDEX_QUALIFIER, INDEX_NAME, SEQ_IN_INDEX",
                              {{"TABLE_QUALIFIER", PEER_NAME},
                               {"TABLE_OWNER", PEER_NAME},
                               {"TABLE_NAME", PEER_NAME_NN},
                               {"NON_UNIQUE", PEER_SMALLINT},
                               {"INDEX_QUALIFIER", PEER_NAME},
                               {"INDEX_NAME", PEER_NAME},
                               {"QV_TYPE", PEER_SMALL_NN},
                               {"SEQ_IN_INDEX", PEER_SMALLINT},
                               {"COLUMN_NAME", PEER_NAME},
                               {"QV_COLLATION", "CHAR(1)"},
                               {"QV_CARDINALITY", "INTEGER"},
                               {"QV_PAGES", "INTEGER"},
                               {"FILTER_CONDITIONS", PEER_REMARKS}},
                              {{"TABLE_CAT", PEER_NAME},
                               {"TABLE_SCHEM", PEER_NAME},
                               {"TYPE", PEER_SMALLINT},
                               {"ORDINAL_POSITION", PEER_SMALLINT},
                               {"ASC_OR_DESC", "CHAR(1)"},
                               {"CARDINALITY", "INTEGER"},
                               {"PAGES", "INTEGER"},
                               {"FILTER_CONDITION", PEER_REMARKS}}};
const CatalogView kForeignKeys{
    "QV_FKEYS",
    "PKTABLE_QUALIFIER, PKTABLE_OWNER, PKTABLE_NAME, FKTABLE_QUALIFIER, FKTABLE_OWNER, FKTABLE_NAME, KEY_SEQ",
    {{"PKTABLE_QUALIFIER", PEER_NAME},
     {"PKTABLE_OWNER", PEER_NAME},
     {"PKTABLE_NAME", PEER_NAME_NN},
     {"PKCOLUMN_NAME", PEER_NAME},
     {"FKTABLE_QUALIFIER", PEER_NAME},
     {"FKTABLE_OWNER", PEER_NAME},
     {"FKTABLE_NAME", PEER_NAME},
     {"FKCOLUMN_NAME", PEER_NAME},
     {"KEY_SEQ", PEER_SMALL_NN},
     {"UPDATE_RULE", PEER_SMALLINT},
     {"DELETE_RULE", PEER_SMALLINT},
     {"FK_NAME", PEER_NAME},
     {"PK_NAME", PEER_NAME},
     {"DEFERRABILITY", PEER_SMALLINT}},
    {{"PKTABLE_CAT", PEER_NAME},
     {"PKTABLE_SCHEM", PEER_NAME},
     {"FKTABLE_CAT", PEER_NAME},
     {"FKTABLE_SCHEM", PEER_NAME},
     {"TABLE_CAT", PEER_NAME},
     {"TABLE_SCHEM", PEER_NAME},
     {"TABLE_NAME", PEER_NAME},
     {"COLUMN_NAME", PEER_NAME},
     {"DEFFERABILITY", PEER_SMALLINT}}};
const CatalogView kProcedures{"QV_PROC",
                              "QV_QUALIFIER, QV_OWNER, QV_NAME",
                              {{"QV_QUALIFIER", PEER_NAME},
                               {"QV_OWNER", PEER_NAME},
                               {"QV_NAME", PEER_NAME_NN},
                               {"NUM_INPUT_PARAMS", "INTEGER"},
                               {"NUM_OUTPUT_PARAMS", "INTEGER"},
                               {"NUM_RESULT_SETS", "INTEGER"},
                               {"REMARKS", PEER_REMARKS},
                               {"PROCEDURE_TYPE", PEER_SMALLINT}},
                              {{"PROCEDURE_CAT", PEER_NAME},
                               {"PROCEDURE_SCHEM", PEER_NAME},
                               {"PROCEDURE_NAME", PEER_NAME}}};
// Parameters in the order of the call.
const CatalogView kProcedureColumns{"QV_PROCCOLUMNS",
                                    "QV_QUALIFIER, QV_OWNER, QV_NAME, ORDINAL_POSITION",
                                    {{"QV_QUALIFIER", PEER_NAME},
                                     {"QV_OWNER", PEER_NAME},
                                     {"QV_NAME", PEER_NAME_NN},
                                     {"COLUMN_NAME", PEER_NAME_NN},
                                     {"QV_COLUMNTYPE", PEER_SMALL_NN},
                                     {"DATA_TYPE", PEER_SMALL_NN},
                                     {"TYPE_NAME", PEER_NAME_NN},
                                     {"QV_PRECISION", "INTEGER"},
                                     {"QV_LENGTH", "INTEGER"},
                                     {"QV_SCALE", PEER_SMALLINT},
                                     {"QV_RADIX", PEER_SMALLINT},
                                     {"QV_NULLABLE", PEER_SMALL_NN},
                                     {"REMARKS", PEER_REMARKS},
                                     {"ORDINAL_POSITION", "INTEGER NOT NULL"},
                                     {"COLUMN_DEF", PEER_REMARKS},
                                     {"SQL_DATA_TYPE", PEER_SMALL_NN},
                                     {"SQL_DATETIME_SUB", PEER_SMALLINT},
                                     {"CHAR_OCTET_LENGTH", "INTEGER"},
                                     {"IS_NULLABLE", "VARCHAR(3)"}},
                                    {{"PROCEDURE_CAT", PEER_NAME},
                                     {"PROCEDURE_SCHEM", PEER_NAME},
                                     {"PROCEDURE_NAME", PEER_NAME},
                                     {"COLUMN_TYPE", PEER_SMALLINT},
                                     {"COLUMN_SIZE", "INTEGER"},
                                     {"BUFFER_LENGTH", "INTEGER"},
                                     {"DECIMAL_DIGITS", PEER_SMALLINT},
                                     {"NUM_PREC_RADIX", PEER_SMALLINT},
                                     {"NULLABLE", PEER_SMALLINT},
                                     {"PRECISION", "INTEGER"},
                                     {"LENGTH", "INTEGER"},
                                     {"SCALE", PEER_SMALLINT},
                                     {"RADIX", PEER_SMALLINT}}};
// A table, whose rows are in DATA_TYPE's order (where two types share a
// code, the one that describes columns first).
const CatalogView kTypes{"QV_TYPES",
                         "",
                         {{"TYPE_NAME", PEER_NAME_NN},
                          {"DATA_TYPE", PEER_SMALL_NN},
                          {"QV_PRECISION", "INTEGER"},
                          {"LITERAL_PREFIX", PEER_NAME},
                          {"LITERAL_SUFFIX", PEER_NAME},
                          {"CREATE_PARAMS", PEER_NAME},
                          {"QV_NULLABLE", PEER_SMALL_NN},
                          {"CASE_SENSITIVE", PEER_SMALL_NN},
                          {"QV_SEARCHABLE", PEER_SMALL_NN},
                          {"UNSIGNED_ATTRIB", PEER_SMALLINT},
                          {"QV_MONEY", PEER_SMALL_NN},
                          {"AUTO_INCREMENT", PEER_SMALLINT},
                          {"LOCAL_TYPE_NAME", PEER_NAME},
                          {"MINIMUM_SCALE", PEER_SMALLINT},
                          {"MAXIMUM_SCALE", PEER_SMALLINT},
                          {"SQL_DATA_TYPE", PEER_SMALL_NN},
                          {"SQL_DATETIME_SUB", PEER_SMALLINT},
                          {"NUM_PREC_RADIX", "INTEGER"},
                          {"INTERVAL_PRECISION", PEER_SMALLINT}},
                         {{"COLUMN_SIZE", "INTEGER"},
                          {"PRECISION", "INTEGER"},
                          {"NULLABLE", PEER_SMALLINT},
                          {"SEARCHABLE", PEER_SMALLINT},
                          {"UNSIGNED_ATTRIBUTE", PEER_SMALLINT},
                          {"FIXED_PREC_SCALE", PEER_SMALLINT},
                          {"MONEY", PEER_SMALLINT},
                          {"AUTO_UNIQUE_VALUE", PEER_SMALLINT}}};

#undef PEER_SMALLINT
#undef PEER_NAME
#undef PEER_NAME_NN
#undef PEER_SMALL_NN
#undef PEER_REMARKS

const CatalogView* const kCatalogViews[] = {&kTables,      &kColumns,          &kStatistics, &kForeignKeys,
                                            &kProcedures,  &kProcedureColumns, &kTypes};

// The name of `v`'s template: rdapeer_ and its name in lower case.
std::string templateName(const CatalogView& v) {
  std::string lower = v.name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "rdapeer_" + lower;
}

// The column list of a CREATE TABLE for `v`'s columns.
std::string declaredColumns(const CatalogView& v) {
  std::string cols;
  for (const CatalogColumn& c : v.columns) cols += std::string(cols.empty() ? "" : ", ") + c.name + " " + c.type;
  return "(" + cols + ")";
}

// `v` as a view of `select`: its template (an empty table named after it)
// and the view, both `temp` ("TEMP " or "").
std::string typedView(const std::string& temp, const CatalogView& v, const std::string& select) {
  const std::string tmpl = templateName(v);
  return "CREATE " + temp + "TABLE " + tmpl + " " + declaredColumns(v) + ";\nCREATE " + temp + "VIEW " + v.name +
         " AS " + select + " UNION ALL SELECT * FROM " + tmpl + " WHERE 0 ORDER BY " + v.order + " LIMIT -1;\n";
}

std::string typeOf(const std::string& decl, const char* field) {
  return "rdapeer_type(" + decl + ", '" + field + "')";
}

// The columns of QV_COLUMNS and QV_PROCCOLUMNS that ODBC 3 adds, for a
// column or parameter of declared type `decl`: `notNull` is an expression
// true for a column declared NOT NULL, `defaultText` the text of its
// default value (NULL: none).
std::string odbc3Columns(const std::string& decl, const std::string& notNull, const std::string& defaultText) {
  // A default longer than the column's 254 characters reads "TRUNCATED",
  // as ODBC has it.
  return "CASE WHEN length(" + defaultText + ") > 254 THEN 'TRUNCATED' ELSE " + defaultText + " END AS COLUMN_DEF, " +
         typeOf(decl, "SQL_DATA_TYPE") + " AS SQL_DATA_TYPE, " + typeOf(decl, "DATETIME_SUB") +
         " AS SQL_DATETIME_SUB, " + typeOf(decl, "OCTET_LENGTH") + " AS CHAR_OCTET_LENGTH, CASE WHEN " + notNull +
         " THEN 'NO' ELSE 'YES' END AS IS_NULLABLE";
}

// The catalog's views over SQLite's lists and QV_TYPES, created in the
// catalog database (`temp` ""), or as TEMP objects of one connection
// (`temp` "TEMP "); the procedure views (procedureScript) read the main
// database, which only TEMP views of the connection may.
std::string catalogScript(const std::string& temp) {
  const std::string from = kUserTables;
  const std::string where = from.substr(from.find("WHERE ") + 6);
  const std::string rule =
      " WHEN 'CASCADE' THEN 0 WHEN 'RESTRICT' THEN 1 WHEN 'SET NULL' THEN 2 WHEN 'SET DEFAULT' THEN 4 ELSE 3 END";
  std::string sql;
  sql += typedView(temp, kTables,
                   "SELECT t.schema AS TABLE_QUALIFIER, '' AS TABLE_OWNER, t.name AS TABLE_NAME, "
                   "CASE t.type WHEN 'view' THEN 'VIEW' ELSE 'TABLE' END AS TABLE_TYPE, NULL AS REMARKS FROM " +
                       from);
  sql += typedView(
      temp, kColumns,
      "SELECT t.schema AS TABLE_QUALIFIER, '' AS TABLE_OWNER, t.name AS TABLE_NAME, c.name AS COLUMN_NAME, " +
          typeOf("c.type", "DATA_TYPE") + " AS DATA_TYPE, " + typeOf("c.type", "TYPE_NAME") + " AS TYPE_NAME, " +
          typeOf("c.type", "PRECISION") + " AS QV_PRECISION, " + typeOf("c.type", "LENGTH") + " AS QV_LENGTH, " +
          typeOf("c.type", "SCALE") + " AS QV_SCALE, " + typeOf("c.type", "RADIX") +
          " AS QV_RADIX, CASE WHEN c.\"notnull\" THEN 0 ELSE 1 END AS QV_NULLABLE, NULL AS REMARKS, "
          "1 AS PSEUDO_COLUMN, CASE WHEN c.pk > 0 THEN 2 END AS QV_SCOPE, "
          "CASE WHEN c.pk > 0 THEN 1 END AS QV_COLUMNTYPE, c.cid + 1 AS ORDINAL_POSITION, " +
          odbc3Columns("c.type", "c.\"notnull\"", "c.dflt_value") +
          " FROM pragma_table_list t JOIN pragma_table_info(t.name, t.schema) c WHERE " + where);
  sql += typedView(temp, kStatistics,
                   "SELECT t.schema AS TABLE_QUALIFIER, '' AS TABLE_OWNER, t.name AS TABLE_NAME, NULL AS NON_UNIQUE, "
                   "NULL AS INDEX_QUALIFIER, NULL AS INDEX_NAME, 0 AS QV_TYPE, NULL AS SEQ_IN_INDEX, "
                   "NULL AS COLUMN_NAME, NULL AS QV_COLLATION, NULL AS QV_CARDINALITY, NULL AS QV_PAGES, "
                   "NULL AS FILTER_CONDITIONS FROM " +
                       from +
                       " AND t.type = 'table' UNION ALL SELECT t.schema, '', t.name, 1 - il.\"unique\", t.schema, "
                       "il.name, 3, ii.seqno + 1, ii.name, 'A', NULL, NULL, NULL FROM pragma_table_list t, "
                       "pragma_index_list(t.name, t.schema) il, pragma_index_info(il.name) ii WHERE " +
                       where);
  sql += typedView(temp, kForeignKeys,
                   "SELECT t.schema AS PKTABLE_QUALIFIER, '' AS PKTABLE_OWNER, t.name AS PKTABLE_NAME, "
                   "c.name AS PKCOLUMN_NAME, NULL AS FKTABLE_QUALIFIER, NULL AS FKTABLE_OWNER, NULL AS FKTABLE_NAME, "
                   "NULL AS FKCOLUMN_NAME, c.pk AS KEY_SEQ, NULL AS UPDATE_RULE, NULL AS DELETE_RULE, "
                   "NULL AS FK_NAME, NULL AS PK_NAME, NULL AS DEFERRABILITY FROM pragma_table_list t "
                   "JOIN pragma_table_info(t.name, t.schema) c WHERE c.pk > 0 AND " +
                       where +
                       " UNION ALL SELECT t.schema, '', f.\"table\", coalesce(f.\"to\", (SELECT p.name FROM "
                       "pragma_table_info(f.\"table\", t.schema) p WHERE p.pk = f.seq + 1)), t.schema, '', t.name, "
                       "f.\"from\", f.seq + 1, CASE f.on_update" +
                       rule + ", CASE f.on_delete" + rule +
                       ", NULL, NULL, NULL FROM pragma_table_list t JOIN pragma_foreign_key_list(t.name, t.schema) f "
                       "WHERE " +
                       where);
  // The types, each described by the function the columns use; the date
  // and time types also under their ODBC 3 codes; the long types under
  // the names a table may be declared with (columns declared TEXT, NTEXT
  // or BLOB are of these types too), whose values are searched with LIKE
  // only, binary ones not at all. Listed in a table of their own first,
  // then copied in DATA_TYPE's order. NUMERIC's precision is the digits
  // the peer keeps of any of its values, a double's 15 (whole numbers of
  // 64 bits it keeps whole as well).
  sql += "CREATE " + temp + "TABLE QV_TYPES " + declaredColumns(kTypes) + ";\n";
  sql += "CREATE " + temp +
         "TABLE rdapeer_types_listed (decl TEXT, code INTEGER, prefix TEXT, suffix TEXT, params TEXT, cased INTEGER, "
         "searchable INTEGER, unsigned INTEGER, automatic INTEGER, least INTEGER, most INTEGER);\n";
  sql += "INSERT INTO rdapeer_types_listed VALUES "
         "('INTEGER', NULL, NULL, NULL, NULL, 0, 3, 0, 0, 0, 0), "
         "('DOUBLE', NULL, NULL, NULL, NULL, 0, 3, 0, 0, NULL, NULL), "
         "('NUMERIC(15,0)', NULL, NULL, NULL, 'precision,scale', 0, 3, 0, 0, 0, 15), "
         "('VARCHAR(255)', NULL, '''', '''', 'max length', 1, 3, NULL, NULL, NULL, NULL), "
         "('NVARCHAR(255)', NULL, 'N''', '''', 'max length', 1, 3, NULL, NULL, NULL, NULL), "
         "('VARBINARY(255)', NULL, 'X''', '''', 'max length', 0, 2, NULL, NULL, NULL, NULL), "
         "('BLOB', NULL, 'X''', '''', NULL, 0, 0, NULL, NULL, NULL, NULL), "
         "('DATE', NULL, '''', '''', NULL, 0, 2, NULL, NULL, NULL, NULL), "
         "('TIME', NULL, '''', '''', NULL, 0, 2, NULL, NULL, 0, 0), "
         "('TIMESTAMP', NULL, '''', '''', NULL, 0, 2, NULL, NULL, 0, 9), "
         "('DATE', 91, '''', '''', NULL, 0, 2, NULL, NULL, NULL, NULL), "
         "('TIME', 92, '''', '''', NULL, 0, 2, NULL, NULL, 0, 0), "
         "('TIMESTAMP', 93, '''', '''', NULL, 0, 2, NULL, NULL, 0, 9), "
         "('LONG VARCHAR', NULL, '''', '''', NULL, 1, 1, NULL, NULL, NULL, NULL), "
         "('LONG NVARCHAR', NULL, 'N''', '''', NULL, 1, 1, NULL, NULL, NULL, NULL), "
         "('LONG VARBINARY', NULL, 'X''', '''', NULL, 0, 0, NULL, NULL, NULL, NULL);\n";
  // A long type goes by the name it is declared with, the others by the
  // name their columns are described with.
  const std::string name = "CASE WHEN decl LIKE 'LONG %' THEN decl ELSE " + typeOf("decl", "TYPE_NAME") + " END";
  const std::string code = "coalesce(code, " + typeOf("decl", "DATA_TYPE") + ")";
  sql += "INSERT INTO QV_TYPES SELECT " + name + ", " + code + ", " + typeOf("decl", "PRECISION") +
         ", prefix, suffix, params, 1, cased, searchable, unsigned, 0, automatic, " + name +
         ", least, most, CASE WHEN " + code + " IN (9, 10, 11, 91, 92, 93) THEN 9 ELSE " + code + " END, CASE WHEN " +
         code + " IN (9, 91) THEN 1 WHEN " + code + " IN (10, 92) THEN 2 WHEN " + code + " IN (11, 93) THEN 3 END, " +
         typeOf("decl", "RADIX") + ", NULL FROM rdapeer_types_listed ORDER BY " + code + ", rowid;\n";
  sql += "DROP TABLE rdapeer_types_listed;\n";
  return sql;
}

std::string procedureScript() {
  // A parameter's name and declared type, from the procedure table's body.
  const std::string param = "trim(body)";
  const std::string paramName = "CASE WHEN instr(" + param + ", ' ') > 0 THEN substr(" + param + ", 1, instr(" + param +
                                ", ' ') - 1) ELSE " + param + " END";
  const std::string paramType =
      "CASE WHEN instr(" + param + ", ' ') > 0 THEN trim(substr(" + param + ", instr(" + param + ", ' ') + 1)) END";
  std::string sql;
  sql += typedView("TEMP ", kProcedures,
                   "SELECT 'main' AS QV_QUALIFIER, '' AS QV_OWNER, name AS QV_NAME, "
                   "sum(upper(kind) = 'IN') AS NUM_INPUT_PARAMS, sum(upper(kind) = 'OUT') AS NUM_OUTPUT_PARAMS, "
                   "sum(upper(kind) = 'RESULT') AS NUM_RESULT_SETS, NULL AS REMARKS, 1 AS PROCEDURE_TYPE "
                   "FROM main.rdapeer_procedures GROUP BY lower(name)");
  sql += typedView("TEMP ", kProcedureColumns,
                   "SELECT 'main' AS QV_QUALIFIER, '' AS QV_OWNER, name AS QV_NAME, " + paramName +
                       " AS COLUMN_NAME, CASE upper(kind) WHEN 'IN' THEN 1 ELSE 4 END AS QV_COLUMNTYPE, " +
                       typeOf(paramType, "DATA_TYPE") + " AS DATA_TYPE, " + typeOf(paramType, "TYPE_NAME") +
                       " AS TYPE_NAME, " + typeOf(paramType, "PRECISION") + " AS QV_PRECISION, " +
                       typeOf(paramType, "LENGTH") + " AS QV_LENGTH, " + typeOf(paramType, "SCALE") +
                       " AS QV_SCALE, " + typeOf(paramType, "RADIX") +
                       " AS QV_RADIX, 1 AS QV_NULLABLE, NULL AS REMARKS, seq AS ORDINAL_POSITION, " +
                       odbc3Columns(paramType, "0", "NULL") +
                       " FROM main.rdapeer_procedures WHERE upper(kind) IN ('IN', 'OUT')");
  return sql;
}

// SQLite's version in ODBC's form ##.##.####: 3.40.1 is "03.40.0001".
std::string dbmsVersion() {
  const int v = sqlite3_libversion_number();
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", v / 1000000 % 100, v / 1000 % 1000, v % 1000);
  return text;
}

}  // namespace

bool appliesAutocommit(const InfoValues& info) {
  const auto v = info.find(8196);
  return v != info.end() && v->second && (std::strtol(v->second->c_str(), nullptr, 10) & 8) != 0;
}

InfoValues defaultInfo() {
  auto n = [](unsigned long v) { return std::optional<std::string>(std::to_string(v)); };
  // Every type that CONVERT converts to, and the character ones alone (for
  // values that only text takes whole: dates, times).
  const unsigned long convertible = SQL_CVT_CHAR | SQL_CVT_NUMERIC | SQL_CVT_DECIMAL | SQL_CVT_INTEGER |
                                    SQL_CVT_SMALLINT | SQL_CVT_FLOAT | SQL_CVT_REAL | SQL_CVT_DOUBLE |
                                    SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_BINARY | SQL_CVT_VARBINARY |
                                    SQL_CVT_TINYINT | SQL_CVT_BIGINT | SQL_CVT_LONGVARBINARY | SQL_CVT_WCHAR |
                                    SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
  const unsigned long toText = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR |
                               SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
  // RIGHT and FULL OUTER JOIN came with SQLite 3.39.
  const bool allJoins = sqlite3_libversion_number() >= 3039000;
  // What the driver offers an application decides what may be claimed:
  // it has no SQLMoreResults, SQLDescribeParam, SQLFetchScroll,
  // SQLExtendedFetch or SQLSetPos for this server, nor the descriptor
  // functions and SQLNativeSql, so the answers that promise them are "N"
  // or 0 (0 for the interface conformance: below Core).
  InfoValues info = {
      {SQL_ACTIVE_STATEMENTS, "0"},  // no limit
      {SQL_FETCH_DIRECTION, "0"},  // of SQLExtendedFetch
      {SQL_ROW_UPDATES, "N"},
      {SQL_SEARCH_PATTERN_ESCAPE, "\\"},
      {SQL_DATABASE_NAME, "main"},
      {SQL_DBMS_NAME, "SQLite"},
      {SQL_DBMS_VER, dbmsVersion()},
      {SQL_ACCESSIBLE_TABLES, "Y"},
      {SQL_ACCESSIBLE_PROCEDURES, "Y"},
      {SQL_PROCEDURES, "Y"},
      {SQL_CONCAT_NULL_BEHAVIOR, n(SQL_CB_NULL)},
      {SQL_CURSOR_COMMIT_BEHAVIOR, "2"},    // preserve
      // Preserve: a rollback leaves every cursor open; one over what it
      // undid gives no row more (closeUndoneCursors).
      {SQL_CURSOR_ROLLBACK_BEHAVIOR, "2"},
      {SQL_DATA_SOURCE_READ_ONLY, "N"},
      {SQL_DEFAULT_TXN_ISOLATION, n(kIsolationLevel)},
      {SQL_EXPRESSIONS_IN_ORDERBY, "Y"},
      {SQL_IDENTIFIER_CASE, n(SQL_IC_MIXED)},
      {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
      {SQL_MAX_COLUMN_NAME_LEN, "128"},
      {SQL_MAX_CURSOR_NAME_LEN, "128"},
      {SQL_MAX_OWNER_NAME_LEN, "128"},
      {SQL_MAX_PROCEDURE_NAME_LEN, "128"},
      {SQL_MAX_QUALIFIER_NAME_LEN, "128"},
      {SQL_MAX_TABLE_NAME_LEN, "128"},
      {SQL_MULT_RESULT_SETS, "N"},  // one statement a text
      {SQL_MULTIPLE_ACTIVE_TXN, "Y"},
      {SQL_OUTER_JOINS, "Y"},
      {SQL_OWNER_TERM, "owner"},
      {SQL_PROCEDURE_TERM, "procedure"},
      {SQL_QUALIFIER_NAME_SEPARATOR, "."},
      {SQL_QUALIFIER_TERM, "database"},
      {SQL_SCROLL_CONCURRENCY, n(SQL_SCCO_READ_ONLY)},
      {SQL_SCROLL_OPTIONS, n(SQL_SO_FORWARD_ONLY)},
      {SQL_TABLE_TERM, "table"},
      {SQL_TXN_CAPABLE, n(SQL_TC_ALL)},
      {SQL_USER_NAME, ""},  // the association's user, set by R-Initialize
      {SQL_CONVERT_FUNCTIONS, n(SQL_FN_CVT_CONVERT | SQL_FN_CVT_CAST)},
      {SQL_NUMERIC_FUNCTIONS, n(escapeFunctionMask(SQL_NUMERIC_FUNCTIONS))},
      {SQL_STRING_FUNCTIONS, n(escapeFunctionMask(SQL_STRING_FUNCTIONS))},
      {SQL_SYSTEM_FUNCTIONS, n(escapeFunctionMask(SQL_SYSTEM_FUNCTIONS))},
      {SQL_TIMEDATE_FUNCTIONS, n(escapeFunctionMask(SQL_TIMEDATE_FUNCTIONS))},
      {SQL_TXN_ISOLATION_OPTION, n(kIsolationLevel)},
      {SQL_INTEGRITY, "N"},
      {SQL_CORRELATION_NAME, n(SQL_CN_ANY)},
      {SQL_NON_NULLABLE_COLUMNS, n(SQL_NNC_NON_NULL)},
      {SQL_LOCK_TYPES, "0"},  // of SQLSetPos
      {SQL_POS_OPERATIONS, "0"},
      {SQL_POSITIONED_STATEMENTS, "0"},
      {SQL_GETDATA_EXTENSIONS, n(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER)},
      {SQL_BOOKMARK_PERSISTENCE, "0"},
      {SQL_STATIC_SENSITIVITY, "0"},
      {SQL_FILE_USAGE, n(SQL_FILE_NOT_SUPPORTED)},
      {SQL_NULL_COLLATION, n(SQL_NC_LOW)},
      {SQL_ALTER_TABLE, n(SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN)},
      {SQL_COLUMN_ALIAS, "Y"},
      {SQL_GROUP_BY, n(SQL_GB_NO_RELATION)},
      {SQL_KEYWORDS,
       "ABORT,ANALYZE,ATTACH,AUTOINCREMENT,CONFLICT,DATABASE,DETACH,EXCLUSIVE,EXPLAIN,FAIL,GLOB,IF,IGNORE,INDEXED,"
       "INSTEAD,ISNULL,LIMIT,NOTNULL,OFFSET,PLAN,PRAGMA,QUERY,RAISE,RECURSIVE,REGEXP,REINDEX,RELEASE,RENAME,REPLACE,"
       "ROW,SAVEPOINT,TEMP,TEMPORARY,VACUUM,VIRTUAL,WITHOUT"},
      {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},
      {SQL_OWNER_USAGE, "0"},  // tables have no owner
      {SQL_QUALIFIER_USAGE, n(SQL_CU_DML_STATEMENTS | SQL_CU_TABLE_DEFINITION | SQL_CU_INDEX_DEFINITION)},
      {SQL_QUOTED_IDENTIFIER_CASE, n(SQL_IC_MIXED)},
      {SQL_SPECIAL_CHARACTERS, "$"},
      {SQL_SUBQUERIES, n(SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_CORRELATED_SUBQUERIES)},
      {SQL_UNION, n(SQL_U_UNION | SQL_U_UNION_ALL)},
      {SQL_MAX_COLUMNS_IN_GROUP_BY, "2000"},  // SQLite's column limit
      {SQL_MAX_COLUMNS_IN_INDEX, "2000"},
      {SQL_MAX_COLUMNS_IN_ORDER_BY, "2000"},
      {SQL_MAX_COLUMNS_IN_SELECT, "2000"},
      {SQL_MAX_COLUMNS_IN_TABLE, "2000"},
      {SQL_MAX_INDEX_SIZE, "0"},
      {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"},
      {SQL_MAX_ROW_SIZE, "1000000000"},  // SQLite's length limit
      {SQL_MAX_STATEMENT_LEN, "1000000000"},
      {SQL_MAX_TABLES_IN_SELECT, "64"},
      {SQL_MAX_USER_NAME_LEN, "0"},
      {SQL_MAX_CHAR_LITERAL_LEN, "1000000000"},
      {SQL_TIMEDATE_ADD_INTERVALS, "0"},
      {SQL_TIMEDATE_DIFF_INTERVALS, "0"},
      {SQL_NEED_LONG_DATA_LEN, "N"},
      {SQL_MAX_BINARY_LITERAL_LEN, "1000000000"},
      {SQL_LIKE_ESCAPE_CLAUSE, "Y"},
      {SQL_QUALIFIER_LOCATION, n(SQL_CL_START)},
      {SQL_OJ_CAPABILITIES, n(SQL_OJ_LEFT | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER |
                              SQL_OJ_ALL_COMPARISON_OPS | (allJoins ? SQL_OJ_RIGHT | SQL_OJ_FULL : 0))},
      {SQL_ACTIVE_ENVIRONMENTS, "0"},
      {SQL_ALTER_DOMAIN, "0"},
      {SQL_SQL_CONFORMANCE, n(SQL_SC_SQL92_ENTRY)},
      {SQL_DATETIME_LITERALS, "0"},  // only through the ODBC escapes
      {SQL_BATCH_ROW_COUNT, "0"},
      {SQL_BATCH_SUPPORT, "0"},  // one statement at a time
      {SQL_CONVERT_INTERVAL_DAY_TIME, "0"},
      {SQL_CONVERT_INTERVAL_YEAR_MONTH, "0"},
      {SQL_CREATE_ASSERTION, "0"},
      {SQL_CREATE_CHARACTER_SET, "0"},
      {SQL_CREATE_COLLATION, "0"},
      {SQL_CREATE_DOMAIN, "0"},
      {SQL_CREATE_SCHEMA, "0"},
      {SQL_CREATE_TABLE, n(SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_COLUMN_DEFAULT |
                           SQL_CT_COLUMN_COLLATION | SQL_CT_TABLE_CONSTRAINT | SQL_CT_CONSTRAINT_NAME_DEFINITION)},
      {SQL_CREATE_TRANSLATION, "0"},
      {SQL_CREATE_VIEW, n(SQL_CV_CREATE_VIEW)},
      {SQL_DRIVER_HDESC, "0"},
      {SQL_DROP_ASSERTION, "0"},
      {SQL_DROP_CHARACTER_SET, "0"},
      {SQL_DROP_COLLATION, "0"},
      {SQL_DROP_DOMAIN, "0"},
      {SQL_DROP_SCHEMA, "0"},
      {SQL_DROP_TABLE, n(SQL_DT_DROP_TABLE)},
      {SQL_DROP_TRANSLATION, "0"},
      {SQL_DROP_VIEW, n(SQL_DV_DROP_VIEW)},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, "0"},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, "0"},
      {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, "0"},  // of SQLFetchScroll and SQLSetPos
      {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, n(SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT)},
      {SQL_INDEX_KEYWORDS, n(SQL_IK_ASC | SQL_IK_DESC)},
      {SQL_INFO_SCHEMA_VIEWS, "0"},
      {SQL_KEYSET_CURSOR_ATTRIBUTES1, "0"},
      {SQL_KEYSET_CURSOR_ATTRIBUTES2, "0"},
      {SQL_ODBC_INTERFACE_CONFORMANCE, "0"},
      {SQL_PARAM_ARRAY_ROW_COUNTS, n(SQL_PARC_NO_BATCH)},
      {SQL_PARAM_ARRAY_SELECTS, n(SQL_PAS_NO_SELECT)},
      {SQL_SQL92_DATETIME_FUNCTIONS, n(SQL_SDF_CURRENT_DATE | SQL_SDF_CURRENT_TIME | SQL_SDF_CURRENT_TIMESTAMP)},
      {SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
       n(SQL_SFKD_CASCADE | SQL_SFKD_NO_ACTION | SQL_SFKD_SET_DEFAULT | SQL_SFKD_SET_NULL)},
      {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
       n(SQL_SFKU_CASCADE | SQL_SFKU_NO_ACTION | SQL_SFKU_SET_DEFAULT | SQL_SFKU_SET_NULL)},
      {SQL_SQL92_GRANT, "0"},
      {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, "0"},
      {SQL_SQL92_PREDICATES, n(SQL_SP_EXISTS | SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE | SQL_SP_IN |
                               SQL_SP_BETWEEN | SQL_SP_COMPARISON)},
      {SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
       n(SQL_SRJO_CROSS_JOIN | SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_NATURAL_JOIN |
         (allJoins ? SQL_SRJO_RIGHT_OUTER_JOIN | SQL_SRJO_FULL_OUTER_JOIN : 0))},
      {SQL_SQL92_REVOKE, "0"},
      {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, n(SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_NULL | SQL_SRVC_ROW_SUBQUERY)},
      {SQL_SQL92_STRING_FUNCTIONS, n(SQL_SSF_LOWER | SQL_SSF_UPPER)},
      {SQL_SQL92_VALUE_EXPRESSIONS, n(SQL_SVE_CASE | SQL_SVE_CAST | SQL_SVE_COALESCE | SQL_SVE_NULLIF)},
      {SQL_STANDARD_CLI_CONFORMANCE, "0"},
      {SQL_STATIC_CURSOR_ATTRIBUTES1, "0"},
      {SQL_STATIC_CURSOR_ATTRIBUTES2, "0"},
      {SQL_AGGREGATE_FUNCTIONS,
       n(SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM)},
      {SQL_DDL_INDEX, n(SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX)},
      {SQL_DM_VER, ""},  // the driver manager's own
      {SQL_INSERT_STATEMENT, n(SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED)},
      {8192, "2"},  // driver type number
      {8193, "0"},  // cursor option
      {8194, "."},  // decimal point
      {8195, "1"},  // max rows support
      {8196, "11"},  // statement options support; 2: parameters described, 8: autocommit applied here
      {8197, "0"},  // always use cursor
      {8198, ""},
      {SQL_XOPEN_CLI_YEAR, "1995"},
      {SQL_CURSOR_SENSITIVITY, "0"},  // unspecified
      {SQL_DESCRIBE_PARAMETER, "N"},
      {SQL_CATALOG_NAME, "Y"},
      {SQL_COLLATION_SEQ, "BINARY"},
      {SQL_MAX_IDENTIFIER_LEN, "128"},
      {SQL_ASYNC_MODE, n(SQL_AM_NONE)},
      {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, "0"},
  };
  // Every source type converts to what CONVERT takes, dates and times to
  // text only.
  for (const int32_t source : {SQL_CONVERT_BIGINT, SQL_CONVERT_BINARY, SQL_CONVERT_BIT, SQL_CONVERT_CHAR,
                               SQL_CONVERT_DECIMAL, SQL_CONVERT_DOUBLE, SQL_CONVERT_FLOAT, SQL_CONVERT_INTEGER,
                               SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_NUMERIC, SQL_CONVERT_REAL, SQL_CONVERT_SMALLINT,
                               SQL_CONVERT_TINYINT, SQL_CONVERT_VARBINARY, SQL_CONVERT_VARCHAR,
                               SQL_CONVERT_LONGVARBINARY, SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR,
                               SQL_CONVERT_WVARCHAR})
    info[source] = n(convertible);
  for (const int32_t source : {SQL_CONVERT_DATE, SQL_CONVERT_TIME, SQL_CONVERT_TIMESTAMP}) info[source] = n(toText);
  return info;
}

namespace {

std::atomic<int> gCatalogBuilds{0};

// What every connection needs, with or without the catalog database: the
// functions the views call and the procedure table they read.
std::string prepareConnection(sqlite3* db) {
  if (sqlite3_create_function(db, "rdapeer_type", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, typeFunction,
                              nullptr, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db);
  if (std::string failed = addEscapeFunctions(db); !failed.empty()) return failed;
  // The procedure table goes into the main database, where clients may
  // fill it; a database that cannot take it (read-only) has no procedures.
  (void)runPlain(db,
                 "CREATE TABLE IF NOT EXISTS main.rdapeer_procedures (name TEXT NOT NULL, kind TEXT NOT NULL, "
                 "seq INTEGER NOT NULL, body TEXT NOT NULL)");
  return "";
}

// The process's catalog database: an in-memory database in SQLite's shared
// cache, made once and kept open by the process, so that every connection
// that attaches it finds its objects made and their schema read.
constexpr const char* kCatalogUri = "file:rdapeer_catalog?mode=memory&cache=shared";

// The process's connection to it, open for the life of the process.
sqlite3* gCatalogDb = nullptr;

bool catalogDatabase() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kCatalogUri, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) ==
            SQLITE_OK &&
        prepareConnection(db).empty() && runPlain(db, catalogScript("").c_str()).empty()) {
      gCatalogDb = db;
      gCatalogBuilds.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    sqlite3_close(db);
  });
  return gCatalogDb != nullptr;
}

// Attaches the catalog database to `db`; false when it cannot be (URI
// names off, an authorizer that refuses, no memory).
bool attachCatalog(sqlite3* db) {
  if (!catalogDatabase()) return false;
  char* sql = sqlite3_mprintf("ATTACH DATABASE %Q AS \"%w\"", kCatalogUri, kCatalogSchema);
  const bool ok = runPlain(db, sql).empty();
  sqlite3_free(sql);
  return ok;
}

// QV_INFO, a TEMP table of the connection: its values are the process's
// (--info) and the association's (its user).
std::string setUpInfo(sqlite3* db, const InfoValues& info) {
  // INFO_TEXT is described as long as its longest value (the user's
  // name, set later, within that too).
  size_t longest = kInfoTextLength;
  for (const auto& [number, value] : info)
    if (value.has_value()) longest = std::max(longest, value->size());
  const std::string create = "CREATE TEMP TABLE QV_INFO (INFO_NUM INTEGER, INFO_NAME VARCHAR(128), INFO_INT INTEGER, "
                             "INFO_BITMASK INTEGER, INFO_TEXT VARCHAR(" +
                             std::to_string(longest) +
                             "));\n"
                             "INSERT INTO temp.QV_INFO VALUES (NULL, 'LMO_DRIVER_TYPE', NULL, NULL, 'SQLITE');\n";
  if (std::string failed = runPlain(db, create.c_str()); !failed.empty()) return failed;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO temp.QV_INFO VALUES (?, NULL, ?, ?, ?)", -1, &raw, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db);
  Stmt insert(raw);
  for (const auto& [number, value] : info) {
    sqlite3_reset(insert.get());
    sqlite3_clear_bindings(insert.get());
    sqlite3_bind_int(insert.get(), 1, number);
    if (value.has_value()) {
      char* end = nullptr;
      errno = 0;
      const long long n = std::strtoll(value->c_str(), &end, 10);
      if (!value->empty() && *end == '\0' && errno == 0) {
        sqlite3_bind_int64(insert.get(), 2, n);
        sqlite3_bind_int64(insert.get(), 3, n);
      }
      sqlite3_bind_text(insert.get(), 4, value->c_str(), -1, SQLITE_TRANSIENT);
    }
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return sqlite3_errmsg(db);
  }
  return "";
}

}  // namespace

std::string setUpCatalog(sqlite3* db, const InfoValues& info) {
  if (std::string failed = prepareConnection(db); !failed.empty()) return failed;
  // Without the catalog database the connection gets the catalog as TEMP
  // objects of its own.
  if (!attachCatalog(db))
    if (std::string failed = runPlain(db, catalogScript("TEMP ").c_str()); !failed.empty()) return failed;
  // The rest in one transaction of its own where the connection is in none.
  const bool own = sqlite3_get_autocommit(db) != 0 && runPlain(db, "SAVEPOINT rdapeer_catalog").empty();
  std::string failed = runPlain(db, procedureScript().c_str());
  if (failed.empty()) failed = setUpInfo(db, info);
  if (own) {
    if (!failed.empty()) (void)runPlain(db, "ROLLBACK TO rdapeer_catalog");
    (void)runPlain(db, "RELEASE rdapeer_catalog");
  }
  return failed;
}

int catalogBuilds() { return gCatalogBuilds.load(std::memory_order_relaxed); }

std::optional<std::string> catalogResultType(sqlite3_stmt* s, int col) {
  const char* name = sqlite3_column_name(s, col);
  if (name == nullptr) return std::nullopt;
  // The catalog table the statement reads: that of one of its columns.
  const CatalogView* view = nullptr;
  for (int c = 0; c < sqlite3_column_count(s) && view == nullptr; ++c) {
    const char* schema = sqlite3_column_database_name(s, c);
    const char* table = sqlite3_column_table_name(s, c);
    if (schema == nullptr || table == nullptr ||
        (std::strcmp(schema, kCatalogSchema) != 0 && std::strcmp(schema, "temp") != 0))
      continue;
    for (const CatalogView* v : kCatalogViews)
      if (templateName(*v) == table || (v == &kTypes && std::strcmp(table, v->name) == 0)) view = v;
  }
  if (view == nullptr) return std::nullopt;
  for (const auto* list : {&view->results, &view->columns})
    for (const CatalogColumn& c : *list)
      if (strcasecmp(c.name, name) == 0) {
        // The type without its constraint.
        const std::string_view type = c.type;
        return std::string(type.substr(0, type.find(" NOT NULL")));
      }
  return std::nullopt;
}

std::optional<std::string> infoText(sqlite3* db, int32_t number) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT INFO_TEXT FROM QV_INFO WHERE INFO_NUM = ?", -1, &raw, nullptr) != SQLITE_OK)
    return std::nullopt;
  Stmt s(raw);
  sqlite3_bind_int(s.get(), 1, number);
  if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
}

bool setInfoText(sqlite3* db, int32_t number, const std::string& text) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "DELETE FROM QV_INFO WHERE INFO_NUM = ?1; ", -1, &raw, nullptr) != SQLITE_OK) return false;
  Stmt remove(raw);
  sqlite3_bind_int(remove.get(), 1, number);
  if (sqlite3_step(remove.get()) != SQLITE_DONE) return false;
  if (sqlite3_prepare_v2(db, "INSERT INTO QV_INFO VALUES (?1, NULL, NULL, NULL, ?2)", -1, &raw, nullptr) != SQLITE_OK)
    return false;
  Stmt insert(raw);
  sqlite3_bind_int(insert.get(), 1, number);
  sqlite3_bind_text(insert.get(), 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return sqlite3_step(insert.get()) == SQLITE_DONE;
}

}  // namespace peer
