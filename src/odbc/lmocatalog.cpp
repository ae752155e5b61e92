#include "src/odbc/lmocatalog.h"

#include <cstdio>
#include <new>

#include "src/odbc/cores.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcapi.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_sqlkind.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/qvinfo.h"

int32_t giUseSchemaLikeEscapeClause = 0;
wchar_t gcLikeEscapeChar = L'\\';

namespace {

constexpr const char* kSrc = "src/lmocatalog";
constexpr int32_t kNts = -3;

void setOwner(const char* owner) {
  size_t n = 0;
  while (owner[n] != '\0' && n + 1 < sizeof gsSchemaOwner) ++n;
  for (size_t i = 0; i < n; ++i) gsSchemaOwner[i] = owner[i];
  gsSchemaOwner[n] = '\0';
}

// The characters of an argument: up to its length, or its terminator when
// it is terminated, and never past a NUL inside it.
std::wstring_view chars(LmoCatArg a) {
  if (a.text == nullptr) return {};
  size_t n = 0;
  if (a.length < 0) {
    while (a.text[n] != L'\0') ++n;
  } else {
    while (n < static_cast<size_t>(a.length) && a.text[n] != L'\0') ++n;
  }
  return {a.text, n};
}

bool given(LmoCatArg a) { return a.text != nullptr; }
bool givenEmpty(LmoCatArg a) { return given(a) && chars(a).empty(); }
bool empty(LmoCatArg a) { return chars(a).empty(); }

// "%" alone: every catalog, schema or table type.
bool all(LmoCatArg a) {
  if (a.text == nullptr) return false;
  if (a.length == kNts) return a.text[0] == L'%' && a.text[1] == L'\0';
  return a.length == 1 && a.text[0] == L'%';
}

// A catalog table's name as the texts use it: owner, dot, name and a blank.
std::wstring table(const wchar_t* name) {
  std::wstring t;
  if (gsSchemaOwner[0] != '\0') {
    wchar_t owner[kQvSchemaOwnerSize];
    QvWidenText(gsSchemaOwner, -3, owner, kQvSchemaOwnerSize);
    t += owner;
    t += L'.';
  }
  t += name;
  t += L' ';
  return t;
}

// A value inside quotes: each quote doubled.
void quoted(std::wstring& out, std::wstring_view v) {
  for (wchar_t c : v) {
    out += c;
    if (c == L'\'') out += L'\'';
  }
}

const wchar_t* open() { return gCharacterMode == 1 ? L"'" : L"N'"; }

void escapeClause(std::wstring& out) {
  if (giUseSchemaLikeEscapeClause == 0) return;
  out += L" ESCAPE '";
  quoted(out, std::wstring_view(&gcLikeEscapeChar, 1));
  out += L"' ";
}

// The statement text with its criteria: the first opens with " WHERE ",
// later ones with " AND ".
class Text {
 public:
  explicit Text(std::wstring head, bool whereWritten = false) : text_(std::move(head)), where_(whereWritten) {}

  Text& add(const std::wstring& s) {
    text_ += s;
    return *this;
  }
  Text& add(const wchar_t* s) {
    text_ += s;
    return *this;
  }
  // " WHERE " or " AND ", then the text.
  Text& criterion(const wchar_t* s) {
    next();
    text_ += s;
    return *this;
  }
  // Opens a criterion with the other word than usual: `first` when none came
  // before, else `later`.
  Text& criterion(const wchar_t* first, const wchar_t* later) {
    text_ += where_ ? later : first;
    where_ = true;
    return *this;
  }
  Text& like(const wchar_t* column, LmoCatArg v) {
    if (!given(v)) return *this;
    next();
    text_ += column;
    text_ += L" LIKE ";
    text_ += open();
    quoted(text_, chars(v));
    text_ += L"' ";
    escapeClause(text_);
    return *this;
  }
  Text& equal(const wchar_t* column, LmoCatArg v) {
    if (!given(v)) return *this;
    next();
    text_ += column;
    text_ += L" = ";
    text_ += open();
    quoted(text_, chars(v));
    text_ += L"'";
    return *this;
  }
  bool whereWritten() const { return where_; }
  std::wstring& str() { return text_; }

 private:
  void next() {
    text_ += where_ ? L" AND " : L" WHERE ";
    where_ = true;
  }
  std::wstring text_;
  bool where_;
};

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The group of table types: each element of the comma-separated list with
// its blanks and one pair of quotes around it taken off; empty elements add
// nothing.
void tableTypes(Text& t, std::wstring_view list) {
  bool opened = false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L',', start);
    if (end == std::wstring_view::npos) end = list.size();
    std::wstring_view e = list.substr(start, end - start);
    while (!e.empty() && blank(e.front())) e.remove_prefix(1);
    while (!e.empty() && blank(e.back())) e.remove_suffix(1);
    if (!e.empty() && e.front() == L'\'') e.remove_prefix(1);
    if (!e.empty() && e.back() == L'\'') e.remove_suffix(1);
    if (!e.empty()) {
      if (!opened) t.criterion(L" WHERE (", L" AND (");
      else t.add(L" OR ");
      opened = true;
      t.add(L"TABLE_TYPE LIKE '");
      quoted(t.str(), e);
      t.add(L"'");
      escapeClause(t.str());
    }
    start = end + 1;
  }
  if (opened) t.add(L")");
}

}  // namespace

void lmoReadCatalogSettings() {
  char owner[kQvSchemaOwnerSize] = "";
  qv_getInfo(QV_INFO_SCHEMAOWNER, 0, owner, sizeof owner, -1);
  owner[sizeof owner - 1] = '\0';
  setOwner(owner);
  giUseSchemaLikeEscapeClause = qv_getInfo(QV_INFO_USESCHEMALIKEESCAPECLAUSE, 0, nullptr, 0, -1) != 0 ? 1 : 0;
}

namespace {

// One text in the namings of the columns: `jdbc` only where JDBC names them
// otherwise than ODBC 3.
const wchar_t* named(LmoCatalogNames names, const wchar_t* odbc3, const wchar_t* odbc2, const wchar_t* jdbc = nullptr) {
  switch (names) {
    case LmoCatalogNames::Odbc2:
      return odbc2;
    case LmoCatalogNames::Jdbc:
      return jdbc != nullptr ? jdbc : odbc3;
    case LmoCatalogNames::Odbc3:
      break;
  }
  return odbc3;
}

// The lists SQLTables gives for "%" beside empty names, by the column they
// list.
enum class TablesList { Catalogs, Schemas, Types };

// A list's text: DISTINCT values of the listed column of the catalog table.
// For ODBC all five columns of a table's row, the others NULL; for JDBC the
// listed column alone.
std::wstring tablesListText(LmoCatalogNames names, TablesList list) {
  const bool owner = gsSchemaOwner[0] != '\0';
  struct Column {
    const wchar_t* source;  // NULL: not a column of the catalog table
    const wchar_t* odbc3;
    const wchar_t* odbc2;
  };
  static constexpr Column kColumns[] = {{L"TABLE_QUALIFIER", L"TABLE_CAT", L"TABLE_QUALIFIER"},
                                        {L"TABLE_OWNER", L"TABLE_SCHEM", L"TABLE_OWNER"},
                                        {nullptr, L"TABLE_NAME", L"TABLE_NAME"},
                                        {L"TABLE_TYPE", L"TABLE_TYPE", L"TABLE_TYPE"},
                                        {nullptr, L"REMARKS", L"REMARKS"}};
  const Column& listed = kColumns[list == TablesList::Catalogs ? 0 : list == TablesList::Schemas ? 1 : 3];
  std::wstring head;
  if (names == LmoCatalogNames::Jdbc) {
    // The blanks as they have always been sent.
    head = list == TablesList::Catalogs ? L"SELECT DISTINCT TABLE_QUALIFIER as TABLE_CAT FROM "
           : list == TablesList::Schemas
               ? (owner ? L"SELECT  DISTINCT TABLE_OWNER as TABLE_SCHEM FROM "
                        : L"SELECT DISTINCT TABLE_OWNER as TABLE_SCHEM FROM ")
               : (owner ? L"SELECT  DISTINCT TABLE_TYPE FROM " : L"SELECT DISTINCT TABLE_TYPE FROM ");
  } else {
    head = L"SELECT DISTINCT ";
    for (const Column& c : kColumns) {
      const wchar_t* name = names == LmoCatalogNames::Odbc2 ? c.odbc2 : c.odbc3;
      if (&c != kColumns) head += L", ";
      if (&c != &listed) {
        head += L"NULL as ";
      } else if (std::wcscmp(c.source, name) != 0) {
        head += c.source;
        head += L" as ";
      }
      head += name;
    }
    head += L" FROM ";
  }
  const wchar_t* order = names == LmoCatalogNames::Odbc2 ? listed.odbc2 : listed.odbc3;
  if (!owner) return head + L"QV_TABLES WHERE " + listed.source + L" LIKE '%' ORDER BY " + order;
  Text t(head + table(L"QV_TABLES"));
  return t.like(listed.source, LmoCatArg{L"%", kNts}).add(L" ORDER BY ").add(order).str();
}

}  // namespace

std::wstring lmoTablesText(LmoCatalogNames names, LmoCatArg catalog, LmoCatArg schema, LmoCatArg tableName,
                           LmoCatArg types) {
  if (all(catalog) && givenEmpty(schema) && givenEmpty(tableName)) return tablesListText(names, TablesList::Catalogs);
  if (all(schema) && givenEmpty(catalog) && givenEmpty(tableName)) return tablesListText(names, TablesList::Schemas);
  if (all(types) && givenEmpty(catalog) && givenEmpty(schema) && givenEmpty(tableName))
    return tablesListText(names, TablesList::Types);
  Text t(
      named(names,
            L"SELECT TABLE_QUALIFIER as TABLE_CAT , TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS FROM ",
            L"SELECT TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, TABLE_TYPE, REMARKS FROM ") +
      table(L"QV_TABLES"));
  t.like(L"TABLE_NAME", tableName).like(L"TABLE_OWNER", schema).like(L"TABLE_QUALIFIER", catalog);
  if (!empty(types)) tableTypes(t, chars(types));
  return t
      .add(named(names, L" ORDER BY TABLE_TYPE,TABLE_CAT,TABLE_SCHEM",
                 L" ORDER BY TABLE_TYPE,TABLE_QUALIFIER,TABLE_OWNER"))
      .str();
}

namespace {

// The DATA_TYPE of a column list: the ODBC 3 codes of the date and time
// types (91, 92, 93) where the application's names are ODBC 3's or JDBC's
// (whose type codes are the same), the catalog table's own otherwise.
std::wstring dataType(LmoCatalogNames names) {
  if (names == LmoCatalogNames::Odbc2) return L"DATA_TYPE";
  return L"CASE DATA_TYPE WHEN 9 THEN 91 WHEN 10 THEN 92 WHEN 11 THEN 93 ELSE DATA_TYPE END as DATA_TYPE";
}

// The columns of a column list that ODBC 3 adds after REMARKS and
// COLUMN_DEF, made from the catalog table's own: SQL_DATA_TYPE (9 for the
// date and time types, with their code in SQL_DATETIME_SUB), the octet
// length of character and binary columns, the position the table gives,
// and IS_NULLABLE "NO", "YES" or "" (not known).
constexpr const wchar_t* kOdbc3Tail =
    L"CASE WHEN DATA_TYPE IN (9, 10, 11, 91, 92, 93) THEN 9 ELSE DATA_TYPE END as SQL_DATA_TYPE, "
    L"CASE WHEN DATA_TYPE IN (9, 91) THEN 1 WHEN DATA_TYPE IN (10, 92) THEN 2 WHEN DATA_TYPE IN (11, 93) THEN 3 "
    L"END as SQL_DATETIME_SUB, CASE WHEN DATA_TYPE IN (1, 12, -1, -8, -9, -10, -2, -3, -4) THEN QV_LENGTH END as "
    L"CHAR_OCTET_LENGTH, ORDINAL_POSITION, CASE QV_NULLABLE WHEN 0 THEN 'NO' WHEN 1 THEN 'YES' ELSE '' END as "
    L"IS_NULLABLE ";

}  // namespace

std::wstring lmoColumnsText(LmoCatalogNames names, LmoCatArg catalog, LmoCatArg schema, LmoCatArg tableName,
                            LmoCatArg column) {
  Text t(
      std::wstring(named(names,
                         L"SELECT TABLE_QUALIFIER as TABLE_CAT, TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, ",
                         L"SELECT TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, COLUMN_NAME, ")) +
          dataType(names) +
          named(names,
                L", TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, "
                L"QV_RADIX as NUM_PREC_RADIX, ",
                L", TYPE_NAME, QV_PRECISION as PRECISION, QV_LENGTH as LENGTH, QV_SCALE as SCALE, QV_RADIX as RADIX, ") +
          L"QV_NULLABLE as NULLABLE, REMARKS , NULL as COLUMN_DEF, " + kOdbc3Tail + L" FROM " + table(L"QV_COLUMNS") +
          L" WHERE (PSEUDO_COLUMN IS NULL OR PSEUDO_COLUMN != 2)",
      true);
  t.like(L"TABLE_NAME", tableName).like(L"COLUMN_NAME", column).like(L"TABLE_OWNER", schema);
  t.equal(L"TABLE_QUALIFIER", catalog);
  if (empty(tableName))
    t.add(named(names, L" ORDER BY TABLE_CAT,TABLE_SCHEM,TABLE_NAME",
                L" ORDER BY TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME"));
  return t.str();
}

std::wstring lmoStatisticsText(LmoCatalogNames names, LmoCatArg catalog, LmoCatArg schema, LmoCatArg tableName,
                               uint16_t unique) {
  Text t(std::wstring(named(names,
                            L"SELECT TABLE_QUALIFIER as TABLE_CAT,TABLE_OWNER as TABLE_SCHEM,TABLE_NAME,NON_UNIQUE,"
                            L"INDEX_QUALIFIER,INDEX_NAME,QV_TYPE as TYPE,SEQ_IN_INDEX as ORDINAL_POSITION,"
                            L"COLUMN_NAME,QV_COLLATION as ASC_OR_DESC,",
                            L"SELECT TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,NON_UNIQUE,INDEX_QUALIFIER,INDEX_NAME,"
                            L"QV_TYPE as TYPE,SEQ_IN_INDEX,COLUMN_NAME,QV_COLLATION as COLLATION,")) +
         L"QV_CARDINALITY as CARDINALITY,QV_PAGES as PAGES, FILTER_CONDITIONS as FILTER_CONDITION FROM " +
         table(L"QV_STATISTICS"));
  t.equal(L"TABLE_NAME", tableName).equal(L"TABLE_OWNER", schema).equal(L"TABLE_QUALIFIER", catalog);
  if (unique == SQL_INDEX_UNIQUE) t.criterion(L"(NON_UNIQUE = 0 OR QV_TYPE = 0)");
  return t.str();
}

std::wstring lmoSpecialColumnsText(LmoCatalogNames names, int64_t driverTypeNumber, uint16_t identifierType,
                                   LmoCatArg catalog, LmoCatArg schema, LmoCatArg tableName, uint16_t scope,
                                   uint16_t nullable) {
  Text t(std::wstring(L"SELECT QV_SCOPE as SCOPE , COLUMN_NAME,  DATA_TYPE, TYPE_NAME, ") +
         named(names, L"QV_PRECISION as COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, ",
               L"QV_PRECISION as PRECISION, QV_LENGTH as LENGTH, QV_SCALE as SCALE, ") +
         (driverTypeNumber != 0 ? L"PSEUDO_COLUMN FROM " : L"QV_NULLABLE as PSEUDO_COLUMN FROM ") +
         table(L"QV_COLUMNS"));
  t.equal(L"TABLE_NAME", tableName).equal(L"TABLE_OWNER", schema).equal(L"TABLE_QUALIFIER", catalog);
  if (driverTypeNumber != 0) {
    if (identifierType == SQL_BEST_ROWID) t.criterion(L"(QV_COLUMNTYPE = 1 OR QV_COLUMNTYPE = 3)");
    else if (identifierType == SQL_ROWVER) t.criterion(L"(QV_COLUMNTYPE = 2 OR QV_COLUMNTYPE = 3)");
  }
  wchar_t number[16];
  std::swprintf(number, 16, L"%i)", static_cast<int>(scope));
  t.criterion(L"(QV_SCOPE is null OR QV_SCOPE >= ").add(number);
  if (nullable == SQL_NO_NULLS) t.criterion(L"QV_NULLABLE = 0");
  else if (nullable == SQL_NULLABLE) t.criterion(L"(QV_NULLABLE = 0 OR QV_NULLABLE = 1)");
  return t.add(L" ORDER BY SCOPE").str();
}

std::wstring lmoProcedureColumnsText(LmoCatalogNames names, LmoCatArg catalog, LmoCatArg schema, LmoCatArg procedure,
                                     LmoCatArg column) {
  const std::wstring odbc3 =
      L"SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM, QV_NAME as PROCEDURE_NAME, "
      L"COLUMN_NAME, QV_COLUMNTYPE as COLUMN_TYPE, " +
      dataType(LmoCatalogNames::Odbc3) +
      L", TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, QV_RADIX as "
      L"NUM_PREC_RADIX, QV_NULLABLE as NULLABLE, REMARKS, NULL as COLUMN_DEF, " +
      kOdbc3Tail + L"FROM ";
  Text t(std::wstring(named(
             names, odbc3.c_str(),
             L"SELECT QV_QUALIFIER as PROCEDURE_QUALIFIER, QV_OWNER as PROCEDURE_OWNER, QV_NAME as PROCEDURE_NAME, "
             L"COLUMN_NAME, QV_COLUMNTYPE as COLUMN_TYPE, DATA_TYPE, TYPE_NAME, QV_PRECISION as PRECISION, QV_LENGTH "
             L"as LENGTH, QV_SCALE as SCALE, QV_RADIX as RADIX, QV_NULLABLE as NULLABLE, REMARKS FROM ",
             L"SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM,            QV_NAME as "
             L"PROCEDURE_NAME, COLUMN_NAME, QV_COLUMNTYPE as COLUMN_TYPE,DATA_TYPE,            TYPE_NAME,"
             L"QV_PRECISION as PRECISION, QV_LENGTH as LENGTH, QV_SCALE as SCALE,            QV_RADIX as "
             L"RADIX, QV_NULLABLE as NULLABLE, REMARKS FROM ")) +
         table(L"QV_PROCCOLUMNS"));
  t.like(L"QV_NAME", procedure).like(L"COLUMN_NAME", column).like(L"QV_OWNER", schema);
  return t.equal(L"QV_QUALIFIER", catalog).str();
}

std::wstring lmoProceduresText(LmoCatalogNames names, LmoCatArg catalog, LmoCatArg schema, LmoCatArg procedure) {
  Text t(std::wstring(named(names,
                            L"SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM, QV_NAME as "
                            L"PROCEDURE_NAME, NUM_INPUT_PARAMS, NUM_OUTPUT_PARAMS, NUM_RESULT_SETS, REMARKS, "
                            L"PROCEDURE_TYPE FROM ",
                            L"SELECT QV_QUALIFIER as PROCEDURE_QUALIFIER, QV_OWNER as PROCEDURE_OWNER, QV_NAME as "
                            L"PROCEDURE_NAME, NUM_INPUT_PARAMS, NUM_OUTPUT_PARAMS, NUM_RESULT_SETS, REMARKS, "
                            L"PROCEDURE_TYPE FROM ",
                            L"SELECT QV_QUALIFIER as PROCEDURE_CAT,QV_OWNER as PROCEDURE_SCHEM,             QV_NAME "
                            L"as PROCEDURE_NAME, NUM_INPUT_PARAMS as RESERVED_1, NUM_OUTPUT_PARAMS as RESERVED_2, "
                            L"NUM_RESULT_SETS as RESERVED_3,REMARKS, PROCEDURE_TYPE FROM ")) +
         table(L"QV_PROC"));
  t.like(L"QV_NAME", procedure).like(L"QV_OWNER", schema).equal(L"QV_QUALIFIER", catalog);
  return t
      .add(named(names, L" ORDER BY PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME",
                 L" ORDER BY PROCEDURE_QUALIFIER, PROCEDURE_OWNER, PROCEDURE_NAME"))
      .str();
}

// The catalog table says nothing of deferrability: every key is
// SQL_NOT_DEFERRABLE (7).
std::wstring lmoForeignKeysText(LmoCatalogNames names, LmoCatArg pkCatalog, LmoCatArg pkSchema, LmoCatArg pkTable,
                                LmoCatArg fkCatalog, LmoCatArg fkSchema, LmoCatArg fkTable) {
  Text t(std::wstring(named(names,
                            L"select PKTABLE_QUALIFIER as PKTABLE_CAT, PKTABLE_OWNER as PKTABLE_SCHEM, PKTABLE_NAME, "
                            L"PKCOLUMN_NAME,                         FKTABLE_QUALIFIER as FKTABLE_CAT, FKTABLE_OWNER "
                            L"as FKTABLE_SCHEM, FKTABLE_NAME, FKCOLUMN_NAME,                         KEY_SEQ, "
                            L"UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME, 7 as DEFERRABILITY FROM ",
                            L"select PKTABLE_QUALIFIER, PKTABLE_OWNER, PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_QUALIFIER, "
                            L"FKTABLE_OWNER, FKTABLE_NAME, FKCOLUMN_NAME, KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, "
                            L"PK_NAME, 7 as DEFERRABILITY FROM ")) +
         table(L"QV_FKEYS"));
  if (given(pkTable))
    t.equal(L"PKTABLE_NAME", pkTable).equal(L"PKTABLE_OWNER", pkSchema).equal(L"PKTABLE_QUALIFIER", pkCatalog);
  if (given(fkTable))
    t.equal(L"FKTABLE_NAME", fkTable).equal(L"FKTABLE_OWNER", fkSchema).equal(L"FKTABLE_QUALIFIER", fkCatalog);
  else t.criterion(L"FKTABLE_NAME is not null");
  if (!given(pkTable))
    t.add(named(names, L" ORDER BY PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, KEY_SEQ",
                L" ORDER BY PKTABLE_QUALIFIER, PKTABLE_OWNER, PKTABLE_NAME, KEY_SEQ"));
  else if (!given(fkTable))
    t.add(named(names, L" ORDER BY FKTABLE_CAT, FKTABLE_SCHEM, FKTABLE_NAME, KEY_SEQ",
                L" ORDER BY FKTABLE_QUALIFIER, FKTABLE_OWNER, FKTABLE_NAME, KEY_SEQ"));
  return t.str();
}

std::wstring lmoPrimaryKeysText(LmoCatalogNames names, LmoCatArg catalog, LmoCatArg schema, LmoCatArg tableName) {
  Text t(std::wstring(named(names,
                            L"select PKTABLE_QUALIFIER as TABLE_CAT, PKTABLE_OWNER as TABLE_SCHEM,          "
                            L"PKTABLE_NAME as TABLE_NAME, PKCOLUMN_NAME as COLUMN_NAME, KEY_SEQ,PK_NAME FROM ",
                            L"select PKTABLE_QUALIFIER as TABLE_QUALIFIER, PKTABLE_OWNER as TABLE_OWNER, PKTABLE_NAME "
                            L"as TABLE_NAME, PKCOLUMN_NAME as COLUMN_NAME, KEY_SEQ, PK_NAME FROM ")) +
         table(L"QV_FKEYS"));
  t.equal(L"PKTABLE_NAME", tableName).equal(L"PKTABLE_OWNER", schema).equal(L"PKTABLE_QUALIFIER", catalog);
  t.criterion(L" WHERE FKTABLE_NAME is null ", L" AND FKTABLE_NAME is null ");
  return t
      .add(named(names, L" ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, KEY_SEQ",
                 L" ORDER BY TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME, KEY_SEQ"))
      .str();
}

// A type's radix, made from its code as the columns of the type have it:
// 10 for the exact numbers (their sizes count digits), for the approximate
// ones 2 when the size counts bits (24 and more: a REAL's or DOUBLE's
// mantissa), else 10; NULL for the types that are no numbers.
constexpr const wchar_t* kTypeRadix =
    L"CASE WHEN DATA_TYPE IN (2, 3, 4, 5, -5, -6) THEN 10 WHEN DATA_TYPE IN (6, 7, 8) THEN CASE WHEN QV_PRECISION >= "
    L"24 THEN 2 ELSE 10 END END as NUM_PREC_RADIX";

std::wstring lmoTypeInfoText(LmoCatalogNames names, int16_t sqlType) {
  wchar_t number[48];
  // The JDBC natives' text: the catalog table's rows as they stand.
  if (names == LmoCatalogNames::Jdbc) {
    std::wstring s = L"SELECT TYPE_NAME, DATA_TYPE, QV_PRECISION as PRECISION, LITERAL_PREFIX, LITERAL_SUFFIX, "
                     L"CREATE_PARAMS, QV_NULLABLE as NULLABLE, CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, "
                     L"UNSIGNED_ATTRIB as UNSIGNED_ATTRIBUTE, QV_MONEY as FIXED_PREC_SCALE, AUTO_INCREMENT, "
                     L"LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE , NULL as SQL_DATA_TYPE, NULL as "
                     L"SQL_DATETIME_SUB, " +
                     std::wstring(kTypeRadix) + L"  FROM " + table(L"QV_TYPES");
    if (sqlType != SQL_ALL_TYPES) {
      std::swprintf(number, 48, L" WHERE DATA_TYPE = %i", static_cast<int>(sqlType));
      s += number;
    }
    return s;
  }
  // An ODBC application reads the date and time types under the codes of
  // its version, whichever the server lists them under, and a type listed
  // under both once. SQL_DATA_TYPE and SQL_DATETIME_SUB are made from the
  // code, as SQLColumns makes them.
  const bool odbc2 = names == LmoCatalogNames::Odbc2;
  std::wstring s =
      std::wstring(L"SELECT TYPE_NAME, ") +
      (odbc2 ? L"CASE DATA_TYPE WHEN 91 THEN 9 WHEN 92 THEN 10 WHEN 93 THEN 11 ELSE DATA_TYPE END as DATA_TYPE"
             : dataType(names)) +
      (odbc2 ? L", QV_PRECISION as PRECISION, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, QV_NULLABLE as NULLABLE, "
               L"CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, UNSIGNED_ATTRIB as UNSIGNED_ATTRIBUTE, QV_MONEY as "
               L"MONEY, AUTO_INCREMENT, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE, "
             : L", QV_PRECISION as COLUMN_SIZE, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, QV_NULLABLE as "
               L"NULLABLE, CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, UNSIGNED_ATTRIB as UNSIGNED_ATTRIBUTE, "
               L"QV_MONEY as FIXED_PREC_SCALE, AUTO_INCREMENT as AUTO_UNIQUE_VALUE, LOCAL_TYPE_NAME, MINIMUM_SCALE, "
               L"MAXIMUM_SCALE, ") +
      L"CASE WHEN DATA_TYPE IN (9, 10, 11, 91, 92, 93) THEN 9 ELSE DATA_TYPE END as SQL_DATA_TYPE, "
      L"CASE WHEN DATA_TYPE IN (9, 91) THEN 1 WHEN DATA_TYPE IN (10, 92) THEN 2 WHEN DATA_TYPE IN (11, 93) THEN 3 "
      L"END as SQL_DATETIME_SUB, " + kTypeRadix +
      (odbc2 ? L" FROM " : L", NULL as INTERVAL_PRECISION FROM ") + table(L"QV_TYPES");
  // The other version's date and time codes only where the server lists
  // the type under them alone.
  s += odbc2 ? L"WHERE (DATA_TYPE NOT IN (91, 92, 93) OR DATA_TYPE - 82 NOT IN (SELECT DATA_TYPE FROM "
             : L"WHERE (DATA_TYPE NOT IN (9, 10, 11) OR DATA_TYPE + 82 NOT IN (SELECT DATA_TYPE FROM ";
  s += table(L"QV_TYPES");
  s += L"))";
  if (sqlType != SQL_ALL_TYPES) {
    // A date or time type asked by either version's code.
    const int odbc2Code = sqlType >= 91 && sqlType <= 93 ? sqlType - 82 : sqlType;
    if (odbc2Code >= 9 && odbc2Code <= 11)
      std::swprintf(number, 48, L" AND DATA_TYPE IN (%i, %i)", odbc2Code, odbc2Code + 82);
    else
      std::swprintf(number, 48, L" AND DATA_TYPE = %i", static_cast<int>(sqlType));
    s += number;
  }
  // By DATA_TYPE as the application reads it.
  s += L" ORDER BY DATA_TYPE";
  return s;
}

// ---------------------------------------------------------------------------
// The cores

namespace {

bool badLength(int16_t length) { return length < 0 && length != kNts; }

// The statement of a catalog call with its diagnostics cleared; NULL (after
// the trace line) when the handle is no live statement.
LmoStmt* begin(LmoStmt* stmt, const char* invalid) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "%s", invalid);
    return nullptr;
  }
  lmoClearErrorList(&s->errors);
  return s;
}

// A length that is neither a count nor -3 is refused with S1090.
bool refusedLengths(LmoStmt* s, std::initializer_list<int16_t> lengths, const char* name) {
  for (int16_t l : lengths) {
    if (!badLength(l)) continue;
    lmoAddError(&s->errors, kLmoErrBadLength, 0, nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "%s: Invalid string length <%d>", name, static_cast<int>(l));
    return true;
  }
  return false;
}

// The driver type numbers below 2 have no procedures and no keys.
bool refusedByDriverType(LmoStmt* s, const char* message) {
  if (s->dbc == nullptr || s->dbc->driverTypeNumber >= 2) return false;
  lmoAddError(&s->errors, kLmoErrNotCapable, 0, message);
  TR_TRACE(kSrc, htrODBC, 2, "%s", message);
  return true;
}

// The trace lines of a failed prepare and a failed execute: the function's
// name with ": rda_cliPrepareW failed" and ": rda_cliExecute failed" unless
// the call has lines of its own.
struct FailureLines {
  const char* prepare = nullptr;
  const char* execute = nullptr;
};

// Builds the text, traces it, prepares it on the statement and executes it.
// `counted`: the prepare is given the text's length in characters, else -3.
template <class Build>
int16_t run(LmoStmt* s, const char* name, const wchar_t* traceFormat, bool counted, Build build,
            FailureLines failed = {}) {
  std::wstring text;
  try {
    text = build();
  } catch (const std::bad_alloc&) {
    lmoAddError(&s->errors, kLmoErrMemory, 0, nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "%s: Out of memory for the statement text", name);
    return -1;
  }
  TR_TRACEW(kSrc, htrODBC, 16, traceFormat, text.c_str());
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    lmoAddError(&s->errors, kLmoErrBadLength, 0, nullptr);
    return -1;
  }
  const auto length = static_cast<int32_t>(text.size());
  if (counted) TR_TRACE(kSrc, htrODBC, 16, "    %s: Sql stmt len= %d\n", name, length);
  // What the application's boundary kept of an earlier result is stale.
  ++s->rowSerial;
  if (lmoRefuseOnLostConnection(s)) return -1;
  // The text is the driver's own query of the catalog: a plain query,
  // whatever its values hold (an escape character before a pattern's
  // wildcard is no doubt about what it does).
  RdaSqlReading reading = RDA_cliReadSql(text.c_str(), length);
  reading.kind = RdaSqlKind::Read;
  reading.returns = RdaCliReturns::Rows;
  // A failure ends the call's transaction in autocommit mode, as a failed
  // statement's.
  int32_t r = rda_cliPrepareW(s->rdaStmt, text.c_str(), counted ? length : kNts, &reading);
  if (r < 0) {
    if (r == -1) {
      if (failed.prepare != nullptr) TR_TRACE(kSrc, htrODBC, 2, "%s", failed.prepare);
      else TR_TRACE(kSrc, htrODBC, 2, "%s: rda_cliPrepareW failed", name);
      lmoEndFailedStatement(s, name);
    }
    return static_cast<int16_t>(r);
  }
  r = rda_cliExecute(s->rdaStmt);
  if (r < 0) {
    if (r == -1) {
      if (failed.execute != nullptr) TR_TRACE(kSrc, htrODBC, 2, "%s", failed.execute);
      else TR_TRACE(kSrc, htrODBC, 2, "%s: rda_cliExecute failed", name);
      lmoEndFailedStatement(s, name);
    }
    return static_cast<int16_t>(r);
  }
  return lmoCommitAfterCursor(s, true, name);
}

LmoCatArg arg(const wchar_t* text, int16_t length) { return LmoCatArg{text, length}; }

// SQLTables asks for the list of catalogs or of table types, all but the
// empty schema name that the list wants (an application of a server
// without schemas may give none).
bool enumerationButSchema(LmoCatArg catalog, LmoCatArg tableName, LmoCatArg types) {
  if (!givenEmpty(tableName)) return false;
  return all(catalog) || (all(types) && givenEmpty(catalog));
}

// The server's tables have schemas (SQL_OWNER_USAGE, 91, not 0); what the
// server does not say counts as schemas used.
bool schemasUsed(LmoStmt* s) {
  if (s->dbc == nullptr) return true;
  uint32_t usage = 0;
  const int16_t r = QVSQLGetInfo(s->dbc, 91, &usage, sizeof usage, nullptr);
  if (r == 0 || r == 1) return usage != 0;
  lmoClearErrorList(&s->dbc->errors);
  return true;
}

// Set while a JDBC native's catalog call runs on this thread.
thread_local bool tJdbcNames = false;

// The names of the statement's catalog results: JDBC's for a JDBC native,
// else those of the application's ODBC version.
LmoCatalogNames namesOf(const LmoStmt* s) {
  if (tJdbcNames) return LmoCatalogNames::Jdbc;
  const LmoEnv* env = s->dbc != nullptr ? s->dbc->env : nullptr;
  return env != nullptr && env->odbcVersion == 2 ? LmoCatalogNames::Odbc2 : LmoCatalogNames::Odbc3;
}

}  // namespace

LmoJdbcCatalogScope::LmoJdbcCatalogScope() : previous_(tJdbcNames) { tJdbcNames = true; }
LmoJdbcCatalogScope::~LmoJdbcCatalogScope() { tJdbcNames = previous_; }

int16_t QVSQLTablesW(LmoStmt* stmt, wchar_t* catalog, int16_t catalogLength, wchar_t* schema, int16_t schemaLength,
                     wchar_t* tableName, int16_t tableLength, wchar_t* tableType, int16_t tableTypeLength) {
  LmoStmt* s = begin(stmt, "SQLTables: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedLengths(s, {catalogLength, schemaLength, tableLength, tableTypeLength}, "SQLTablesW")) return -1;
  LmoCatArg schemaArg = arg(schema, schemaLength);
  if (schema == nullptr && enumerationButSchema(arg(catalog, catalogLength), arg(tableName, tableLength),
                                                arg(tableType, tableTypeLength)) &&
      !schemasUsed(s))
    schemaArg = LmoCatArg{L"", 0};
  return run(s, "SQLTablesW", L"SQLTablesW Sql statement : <%ls>\n", true, [&] {
    return lmoTablesText(namesOf(s), arg(catalog, catalogLength), schemaArg, arg(tableName, tableLength),
                         arg(tableType, tableTypeLength));
  });
}

int16_t QVSQLColumnsW(LmoStmt* stmt, wchar_t* catalog, int16_t catalogLength, wchar_t* schema, int16_t schemaLength,
                      wchar_t* tableName, int16_t tableLength, wchar_t* column, int16_t columnLength) {
  LmoStmt* s = begin(stmt, "SQLColumnsW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedLengths(s, {catalogLength, schemaLength, tableLength, columnLength}, "SQLColumnsW")) return -1;
  return run(s, "SQLColumnsW", L"SQLColumns Sql statement : <%ls>\n", false, [&] {
    return lmoColumnsText(namesOf(s), arg(catalog, catalogLength), arg(schema, schemaLength),
                          arg(tableName, tableLength), arg(column, columnLength));
  });
}

int16_t QVSQLStatisticsW(LmoStmt* stmt, wchar_t* catalog, int16_t catalogLength, wchar_t* schema, int16_t schemaLength,
                         wchar_t* tableName, int16_t tableLength, uint16_t unique, uint16_t /*accuracy*/) {
  LmoStmt* s = begin(stmt, "SQLStatisticsW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedLengths(s, {catalogLength, schemaLength, tableLength}, "SQLStatisticsW")) return -1;
  return run(s, "SQLStatisticsW", L"SQLStatisticsW Sql statement: <%ls>\n", false, [&] {
    return lmoStatisticsText(namesOf(s), arg(catalog, catalogLength), arg(schema, schemaLength),
                             arg(tableName, tableLength), unique);
  });
}

int16_t QVSQLSpecialColumnsW(LmoStmt* stmt, uint16_t identifierType, wchar_t* catalog, int16_t catalogLength,
                             wchar_t* schema, int16_t schemaLength, wchar_t* tableName, int16_t tableLength,
                             uint16_t scope, uint16_t nullable) {
  LmoStmt* s = begin(stmt, "SQLSpecialColumnsW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedLengths(s, {catalogLength, schemaLength, tableLength}, "SQLSpecialColumnsW")) return -1;
  const int64_t driverType = s->dbc != nullptr ? s->dbc->driverTypeNumber : 2;
  return run(
      s, "SQLSpecialColumnsW", L"SQLSpecialColumns Sql Statement: <%ls>\n", false,
      [&] {
        return lmoSpecialColumnsText(namesOf(s), driverType, identifierType, arg(catalog, catalogLength),
                                     arg(schema, schemaLength), arg(tableName, tableLength), scope, nullable);
      },
      FailureLines{"SQLSpecialColumnsW:  SQL_cliPrepare failed", "SQLSpecialColumnsW: SQL_cliExecute failed"});
}

int16_t QVSQLProcedureColumnsW(LmoStmt* stmt, wchar_t* catalog, int16_t catalogLength, wchar_t* schema,
                               int16_t schemaLength, wchar_t* procedure, int16_t procedureLength, wchar_t* column,
                               int16_t columnLength) {
  LmoStmt* s = begin(stmt, "SQLProcedureColumnsW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedByDriverType(s, "SQLProcedureColumnsW is not supported by the current datasource.")) return -1;
  if (refusedLengths(s, {catalogLength, schemaLength, procedureLength, columnLength}, "SQLProcedureColumnsW"))
    return -1;
  return run(s, "SQLProcedureColumnsW", L"SQLProcedureColumnsW Sql statement : <%ls>\n", false, [&] {
    return lmoProcedureColumnsText(namesOf(s), arg(catalog, catalogLength), arg(schema, schemaLength),
                                   arg(procedure, procedureLength), arg(column, columnLength));
  });
}

int16_t QVSQLProceduresW(LmoStmt* stmt, wchar_t* catalog, int16_t catalogLength, wchar_t* schema, int16_t schemaLength,
                         wchar_t* procedure, int16_t procedureLength) {
  LmoStmt* s = begin(stmt, "SQLProceduresW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedByDriverType(s, "SQLProceduresW: not supported by the current datasource.")) return -1;
  if (refusedLengths(s, {catalogLength, schemaLength, procedureLength}, "SQLProceduresW")) return -1;
  return run(s, "SQLProcedures", L"SQLProcedures Sql statement : <%ls>\n", true, [&] {
    return lmoProceduresText(namesOf(s), arg(catalog, catalogLength), arg(schema, schemaLength),
                             arg(procedure, procedureLength));
  });
}

int16_t QVSQLForeignKeysW(LmoStmt* stmt, wchar_t* pkCatalog, int16_t pkCatalogLength, wchar_t* pkSchema,
                          int16_t pkSchemaLength, wchar_t* pkTable, int16_t pkTableLength, wchar_t* fkCatalog,
                          int16_t fkCatalogLength, wchar_t* fkSchema, int16_t fkSchemaLength, wchar_t* fkTable,
                          int16_t fkTableLength) {
  LmoStmt* s = begin(stmt, "SQLForeignKeysW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (s->dbc != nullptr && s->dbc->driverTypeNumber < 2) {
    lmoAddErrorW(&s->errors, kLmoErrNotCapable, 0, L"SQLForeignKeysW: not supported by the current datasource.");
    TR_TRACE(kSrc, htrODBC, 2, "SQLForeignKeysW: not supported by the current datasource.");
    return -1;
  }
  if (refusedLengths(s,
                     {pkCatalogLength, pkSchemaLength, pkTableLength, fkCatalogLength, fkSchemaLength, fkTableLength},
                     "SQLForeignKeysW"))
    return -1;
  return run(s, "SQLForeignKeys", L"SQLForeignKeys Sql statement : <%ls>\n", true, [&] {
    return lmoForeignKeysText(namesOf(s), arg(pkCatalog, pkCatalogLength), arg(pkSchema, pkSchemaLength),
                              arg(pkTable, pkTableLength), arg(fkCatalog, fkCatalogLength),
                              arg(fkSchema, fkSchemaLength), arg(fkTable, fkTableLength));
  });
}

int16_t QVSQLPrimaryKeysW(LmoStmt* stmt, wchar_t* catalog, int16_t catalogLength, wchar_t* schema, int16_t schemaLength,
                          wchar_t* tableName, int16_t tableLength) {
  LmoStmt* s = begin(stmt, "SQLPrimaryKeysW: Invalid statement handle");
  if (s == nullptr) return -2;
  if (refusedByDriverType(s, "SQLPrimaryKeysW: not supported by the current datasource.")) return -1;
  if (refusedLengths(s, {catalogLength, schemaLength, tableLength}, "SQLPrimaryKeysW")) return -1;
  return run(s, "SQLPrimaryKeysW", L"SQLPrimaryKeysW Sql statement : <%ls>\n", true, [&] {
    return lmoPrimaryKeysText(namesOf(s), arg(catalog, catalogLength), arg(schema, schemaLength),
                              arg(tableName, tableLength));
  });
}

int16_t QVSQLGetTypeInfoW(LmoStmt* stmt, int16_t sqlType) {
  LmoStmt* s = begin(stmt, "SQLGetTypeInfoW: Invalid stmt handle");
  if (s == nullptr) return -2;
  return run(
      s, "SQLGetTypeInfoW", L"SQLGetTypeInfo: Sql Statement =%ls\n", false,
      [&] { return lmoTypeInfoText(namesOf(s), sqlType); },
      FailureLines{"SQLGetTypeInfoW: rda_cliPrepare failed", nullptr});
}
