// The catalog and information queries of the driver, as the driver writes
// them, run against the peer's catalog through the client's own road
// (PREPARE, then the optimised cursor open): each answers rows under the
// column names the driver reads, with and without the LIKE escape clause,
// with plain and N'' literals and with an owner in front of the table.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "peer/peer_fixture.h"
#include "support/memory_dir.h"

namespace {

using peer::ExecAnswer;

// Fixture whose SetUp gives each test the same objects: two tables joined by one foreign key, a
// unique and a plain index, a view and one procedure. The first test expects rows from every
// driver text, and these objects supply them.
class PeerCatalog : public PeerSql {
 protected:
  void SetUp() override {
    PeerSql::SetUp();
    catalog();
    session_.level = 1;
    // T1 holds one column of each kind the descriptions test reads back. The default of 300 'x'
    // characters is longer than the 254 that COLUMN_DEF holds, so QV_COLUMNS answers TRUNCATED for
    // it.
    sql(("CREATE TABLE T1 (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, amount NUMERIC(10,2) DEFAULT 0, "
        "wide NVARCHAR(8), at TIMESTAMP DEFAULT '" + std::string(300, 'x') + "')")
            .c_str());
    // The REFERENCES clause gives QV_FKEYS its one row with a foreign-key table. ON DELETE CASCADE
    // is read back as DELETE_RULE 0.
    sql("CREATE TABLE T2 (k INTEGER PRIMARY KEY, t1 INTEGER REFERENCES T1 (id) ON DELETE CASCADE, b BLOB)");
    sql("CREATE INDEX T2_t1 ON T2 (t1)");
    // A unique index, so that the SQLStatistics text, which keeps only rows with NON_UNIQUE = 0 or
    // QV_TYPE = 0, has rows to answer.
    sql("CREATE UNIQUE INDEX T1_name ON T1 (name)");
    // The view makes the SQLTables text's TABLE_TYPE 'VIEW' criterion match something, and brings
    // QV_TABLES to three rows.
    sql("CREATE VIEW V1 AS SELECT id, name FROM T1");
    // One IN, one OUT and one RESULT row of 'twosets'. QV_PROC counts them as 1, 1 and 1, and the
    // SQLProcedureColumns text's 'two%' finds its parameters.
    sql("INSERT INTO rdapeer_procedures VALUES ('twosets', 'IN', 1, 'a INTEGER'), ('twosets', 'OUT', 2, 'b INTEGER'), "
        "('twosets', 'RESULT', 1, 'SELECT 1')");
  }

  // The answer of `text` as the client runs a catalog query: prepared, then
  // opened with the first block of rows.
  ExecAnswer query(const std::string& text) {
    // The PREPARE text is sent with a trailing NUL of its own, and the catalog text goes as the
    // value of :H.
    const ExecAnswer prepared = exec(std::string("PREPARE stmt_id_4 FROM :H") + '\0', {{w(text)}}, 1);
    // A prepare that reports any state is returned as it is, so the test sees that failure instead
    // of a cursor declared on no statement.
    if (!states(prepared).empty()) return prepared;
    // Declaring the cursor on the prepared statement is the open that also brings the first rows,
    // and its answer is what the tests check.
    const ExecAnswer a = exec("DECLARE SQLCUR4  CURSOR FOR stmt_id_4", {{}}, 100);
    // Closing lets the next query declare SQLCUR4 again in the same session. The close's own
    // answer is not looked at.
    exec("CLOSE SQLCUR4");
    return a;
  }
};

// The criteria of the driver's catalog texts: literal form, escape clause
// and owner of the catalog tables.
struct Form {
  // True writes each compared literal as N'...'.
  bool national;
  // True puts ESCAPE '\' after each LIKE that like() writes.
  bool escape;
  // Empty for no owner; otherwise table() writes it with a dot before every catalog table name.
  std::string owner;
};
// A text built piece by piece, in order: the driver's criteria open with
// " WHERE " the first time and " AND " after.
class Text {
 public:
  // whereWritten is true when the head already holds its WHERE, so that the first criterion opens
  // with AND.
  Text(const Form& f, std::string head, bool whereWritten = false) : f_(f), text_(std::move(head)), where_(whereWritten) {}
  Text& like(const std::string& column, const std::string& value) {
    // Example: national false and escape true, like("TABLE_NAME", "T%") on a fresh text appends "
    // WHERE TABLE_NAME LIKE 'T%'  ESCAPE '\' ". The trailing spaces keep the next piece apart.
    text_ += next() + column + (f_.national ? " LIKE N'" : " LIKE '") + value + "' " + (f_.escape ? " ESCAPE '\\' " : "");
    return *this;
  }
  Text& equal(const std::string& column, const std::string& value) {
    text_ += next() + column + (f_.national ? " = N'" : " = '") + value + "'";
    return *this;
  }
  // A fixed criterion.
  Text& criterion(const std::string& text) {
    // Unlike add, a criterion takes its WHERE or AND from next(), so it can stand anywhere in the
    // chain.
    text_ += next() + text;
    return *this;
  }
  Text& add(const std::string& text) {
    // Appended word for word, for ORDER BY clauses and for conditions whose AND is already written
    // in them.
    text_ += text;
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  // The first call answers WHERE and marks the clause written, and every later call answers AND.
  // The order of the chained calls is therefore the order of the criteria in the text.
  std::string next() {
    const bool first = !where_;
    where_ = true;
    return first ? " WHERE " : " AND ";
  }
  Form f_;
  std::string text_;
  bool where_;
};
// The trailing space lets callers append a clause directly; the SQLGetInfo texts write "WHERE"
// right after it.
std::string table(const Form& f, const char* name) { return (f.owner.empty() ? "" : f.owner + ".") + name + " "; }

// One query of the driver: a label for the failure trace, the full text, and the result column
// names expected in order.
struct CatalogText {
  const char* what;
  std::string text;
  std::vector<std::string> columns;
};

// The three SQLTables enumeration texts are written out whole when there is no owner and built
// with Text when there is one, so both spellings run. Every other text is built with Text in each
// form.
std::vector<CatalogText> catalogTexts(const Form& f) {
  std::vector<CatalogText> out;
  const bool owner = !f.owner.empty();
  out.push_back({"SQLTables catalogs",
                 owner ? Text(f, "SELECT DISTINCT TABLE_QUALIFIER as TABLE_CAT FROM " + table(f, "QV_TABLES"))
                             .like("TABLE_QUALIFIER", "%")
                             .add(" ORDER BY TABLE_CAT")
                             .str()
                       : "SELECT DISTINCT TABLE_QUALIFIER as TABLE_CAT FROM QV_TABLES WHERE TABLE_QUALIFIER LIKE '%' "
                         "ORDER BY TABLE_CAT",
                 {"TABLE_CAT"}});
  out.push_back({"SQLTables schemas",
                 owner ? Text(f, "SELECT  DISTINCT TABLE_OWNER as TABLE_SCHEM FROM " + table(f, "QV_TABLES"))
                             .like("TABLE_OWNER", "%")
                             .add(" ORDER BY TABLE_SCHEM")
                             .str()
                       : "SELECT DISTINCT TABLE_OWNER as TABLE_SCHEM FROM QV_TABLES WHERE TABLE_OWNER LIKE '%' ORDER "
                         "BY TABLE_SCHEM",
                 {"TABLE_SCHEM"}});
  out.push_back({"SQLTables types",
                 owner ? Text(f, "SELECT  TABLE_TYPE FROM " + table(f, "QV_TABLES"))
                             .like("TABLE_TYPE", "%")
                             .add(" ORDER BY TABLE_TYPE")
                             .str()
                       : "SELECT DISTINCT TABLE_TYPE FROM QV_TABLES WHERE TABLE_TYPE LIKE '%' ORDER BY TABLE_TYPE",
                 {"TABLE_TYPE"}});
  // The ESCAPE clause also goes into the fixed OR criterion on TABLE_TYPE, which like() does not
  // write.
  const std::string escape = f.escape ? " ESCAPE '\\' " : "";
  out.push_back({"SQLTables",
                 Text(f,
                      "SELECT TABLE_QUALIFIER as TABLE_CAT , TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, "
                      "REMARKS FROM " +
                          table(f, "QV_TABLES"))
                     .like("TABLE_NAME", "T%")
                     .like("TABLE_OWNER", "%")
                     .like("TABLE_QUALIFIER", "%")
                     .criterion("(TABLE_TYPE LIKE 'TABLE'" + escape + " OR TABLE_TYPE LIKE 'VIEW'" + escape + ")")
                     .add(" ORDER BY TABLE_TYPE,TABLE_CAT,TABLE_SCHEM")
                     .str(),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}});
  // The head already ends in a WHERE on PSEUDO_COLUMN, so true is passed and the LIKE criteria
  // follow with AND. The NULL and '' columns are expressions under catalog result names, and
  // catalogResultType gives them ODBC's types.
  out.push_back(
      {"SQLColumns",
       Text(f,
            "SELECT TABLE_QUALIFIER as TABLE_CAT, TABLE_OWNER as TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, DATA_TYPE, "
            "TYPE_NAME, QV_PRECISION as COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, QV_RADIX "
            "as NUM_PREC_RADIX, QV_NULLABLE as NULLABLE, REMARKS , NULL as COLUMN_DEF, NULL as SQL_DATA_TYPE, NULL as "
            "SQL_DATETIME_SUB,NULL as CHAR_OCTET_LENGTH, NULL as ORDINAL_POSITION, '' as IS_NULLABLE  FROM " +
                table(f, "QV_COLUMNS") + " WHERE (PSEUDO_COLUMN IS NULL OR PSEUDO_COLUMN != 2)",
            true)
           .like("TABLE_NAME", "T1")
           .like("COLUMN_NAME", "%")
           .like("TABLE_OWNER", "%")
           .equal("TABLE_QUALIFIER", "main")
           .str(),
       {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
        "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
        "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}});
  // The owner is compared with =, and the catalog's owner is empty, so TABLE_OWNER = '' matches
  // every row of T1.
  out.push_back({"SQLStatistics",
                 Text(f,
                      "SELECT TABLE_QUALIFIER as TABLE_CAT,TABLE_OWNER as TABLE_SCHEM,TABLE_NAME,NON_UNIQUE,"
                      "INDEX_QUALIFIER,INDEX_NAME,QV_TYPE as TYPE,SEQ_IN_INDEX as ORDINAL_POSITION,COLUMN_NAME,"
                      "QV_COLLATION as ASC_OR_DESC,QV_CARDINALITY as CARDINALITY,QV_PAGES as PAGES, FILTER_CONDITIONS "
                      "as FILTER_CONDITION FROM " +
                          table(f, "QV_STATISTICS"))
                     .equal("TABLE_NAME", "T1")
                     .equal("TABLE_OWNER", "")
                     .equal("TABLE_QUALIFIER", "main")
                     .criterion("(NON_UNIQUE = 0 OR QV_TYPE = 0)")
                     .str(),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
                  "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"}});
  // Two SQLSpecialColumns texts. The one for driver type 0 selects QV_NULLABLE as PSEUDO_COLUMN
  // and drops the QV_COLUMNTYPE criterion.
  for (const bool typeZero : {false, true}) {
    Text t(f, std::string("SELECT QV_SCOPE as SCOPE , COLUMN_NAME,  DATA_TYPE, TYPE_NAME, QV_PRECISION as "
                          "COLUMN_SIZE, QV_LENGTH as BUFFER_LENGTH, QV_SCALE as DECIMAL_DIGITS, ") +
                  (typeZero ? "QV_NULLABLE as PSEUDO_COLUMN FROM " : "PSEUDO_COLUMN FROM ") + table(f, "QV_COLUMNS"));
    t.equal("TABLE_NAME", "T1").equal("TABLE_OWNER", "").equal("TABLE_QUALIFIER", "main");
    if (!typeZero) t.criterion("(QV_COLUMNTYPE = 1 OR QV_COLUMNTYPE = 3)");
    t.criterion("(QV_SCOPE is null OR QV_SCOPE >= 0)");
    // The criteria above have already written the WHERE, so the nullable condition is added with
    // its own AND through add.
    t.add(typeZero ? " AND QV_NULLABLE = 0" : " AND (QV_NULLABLE = 0 OR QV_NULLABLE = 1)").add(" ORDER BY SCOPE");
    out.push_back({typeZero ? "SQLSpecialColumns, driver type 0" : "SQLSpecialColumns", t.str(),
                   {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                    "PSEUDO_COLUMN"}});
  }
  out.push_back({"SQLProcedureColumns",
                 Text(f,
                      "SELECT QV_QUALIFIER as PROCEDURE_CAT, QV_OWNER as PROCEDURE_SCHEM,            QV_NAME as "
                      "PROCEDURE_NAME, COLUMN_NAME, QV_COLUMNTYPE as COLUMN_TYPE,DATA_TYPE,            TYPE_NAME,"
                      "QV_PRECISION as PRECISION, QV_LENGTH as LENGTH, QV_SCALE as SCALE,            QV_RADIX as "
                      "RADIX, QV_NULLABLE as NULLABLE, REMARKS FROM " +
                          table(f, "QV_PROCCOLUMNS"))
                     .like("QV_NAME", "two%")
                     .like("COLUMN_NAME", "%")
                     .like("QV_OWNER", "%")
                     .equal("QV_QUALIFIER", "main")
                     .str(),
                 {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
                  "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"}});
  out.push_back({"SQLProcedures",
                 Text(f,
                      "SELECT QV_QUALIFIER as PROCEDURE_CAT,QV_OWNER as PROCEDURE_SCHEM,             QV_NAME as "
                      "PROCEDURE_NAME, NUM_INPUT_PARAMS as RESERVED_1, NUM_OUTPUT_PARAMS as RESERVED_2, "
                      "NUM_RESULT_SETS as RESERVED_3,REMARKS, PROCEDURE_TYPE FROM " +
                          table(f, "QV_PROC"))
                     .like("QV_NAME", "%")
                     .like("QV_OWNER", "%")
                     .equal("QV_QUALIFIER", "main")
                     .add(" ORDER BY PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME")
                     .str(),
                 {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "RESERVED_1", "RESERVED_2", "RESERVED_3",
                  "REMARKS", "PROCEDURE_TYPE"}});
  // The driver's alias DEFFERABILITY is kept as it is spelled here, and fkColumns expects that
  // same name back.
  const std::string fkHead =
      "select PKTABLE_QUALIFIER as PKTABLE_CAT, PKTABLE_OWNER as PKTABLE_SCHEM, PKTABLE_NAME, PKCOLUMN_NAME,        "
      "                 FKTABLE_QUALIFIER as FKTABLE_CAT, FKTABLE_OWNER as FKTABLE_SCHEM, FKTABLE_NAME, "
      "FKCOLUMN_NAME,                         KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME, NULL as "
      "DEFFERABILITY FROM " +
      table(f, "QV_FKEYS");
  const std::vector<std::string> fkColumns = {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME",
                                              "FKTABLE_CAT", "FKTABLE_SCHEM", "FKTABLE_NAME", "FKCOLUMN_NAME",
                                              "KEY_SEQ",     "UPDATE_RULE",   "DELETE_RULE",  "FK_NAME",
                                              "PK_NAME",     "DEFFERABILITY"};
  // QV_FKEYS also holds primary keys as rows without a foreign-key table, so this criterion keeps
  // only the rows of references, here T2.t1 to T1.id.
  out.push_back({"SQLForeignKeys of a primary-key table",
                 Text(f, fkHead)
                     .equal("PKTABLE_NAME", "T1")
                     .equal("PKTABLE_OWNER", "")
                     .equal("PKTABLE_QUALIFIER", "main")
                     .criterion("FKTABLE_NAME is not null")
                     .add(" ORDER BY FKTABLE_CAT, FKTABLE_SCHEM, FKTABLE_NAME, KEY_SEQ")
                     .str(),
                 fkColumns});
  out.push_back({"SQLForeignKeys of a foreign-key table",
                 Text(f, fkHead)
                     .equal("FKTABLE_NAME", "T2")
                     .equal("FKTABLE_OWNER", "")
                     .equal("FKTABLE_QUALIFIER", "main")
                     .add(" ORDER BY PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, KEY_SEQ")
                     .str(),
                 fkColumns});
  // The opposite criterion: rows without a foreign-key table are the primary-key rows, here T1's
  // id.
  out.push_back({"SQLPrimaryKeys",
                 Text(f,
                      "select PKTABLE_QUALIFIER as TABLE_CAT, PKTABLE_OWNER as TABLE_SCHEM,          PKTABLE_NAME as "
                      "TABLE_NAME, PKCOLUMN_NAME as COLUMN_NAME, KEY_SEQ,PK_NAME FROM " +
                          table(f, "QV_FKEYS"))
                     .equal("PKTABLE_NAME", "T1")
                     .equal("PKTABLE_OWNER", "")
                     .equal("PKTABLE_QUALIFIER", "main")
                     .criterion("FKTABLE_NAME is null ")
                     .add(" ORDER BY TABLE_CAT, TABLE_SCHEM, TABLE_NAME, KEY_SEQ")
                     .str(),
                 {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}});
  // NUM_PREC_RADIX is computed in the text. It is 10 for DATA_TYPE 2, 3, 4, 5, -5 and -6. For 6, 7
  // and 8 it is 2 when QV_PRECISION is 24 or more and 10 below that; for example, a type 7 row
  // with precision 24 gives 2 and one with 15 gives 10. Any other type matches no branch and gets
  // NULL.
  const std::string typeInfo =
      "SELECT TYPE_NAME, DATA_TYPE, QV_PRECISION as PRECISION, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, "
      "QV_NULLABLE as NULLABLE, CASE_SENSITIVE, QV_SEARCHABLE as SEARCHABLE, UNSIGNED_ATTRIB as UNSIGNED_ATTRIBUTE, "
      "QV_MONEY as FIXED_PREC_SCALE, AUTO_INCREMENT, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE , NULL as "
      "SQL_DATA_TYPE, NULL as SQL_DATETIME_SUB, CASE WHEN DATA_TYPE IN (2, 3, 4, 5, -5, -6) THEN 10 WHEN DATA_TYPE "
      "IN (6, 7, 8) THEN CASE WHEN QV_PRECISION >= 24 THEN 2 ELSE 10 END END as NUM_PREC_RADIX  FROM " +
      table(f, "QV_TYPES");
  const std::vector<std::string> typeColumns = {
      "TYPE_NAME",      "DATA_TYPE",       "PRECISION",     "LITERAL_PREFIX",     "LITERAL_SUFFIX",
      "CREATE_PARAMS",  "NULLABLE",        "CASE_SENSITIVE", "SEARCHABLE",        "UNSIGNED_ATTRIBUTE",
      "FIXED_PREC_SCALE", "AUTO_INCREMENT", "LOCAL_TYPE_NAME", "MINIMUM_SCALE",    "MAXIMUM_SCALE",
      "SQL_DATA_TYPE",  "SQL_DATETIME_SUB", "NUM_PREC_RADIX"};
  // One type picked by its code, then the whole table, both under the same columns.
  out.push_back({"SQLGetTypeInfo", typeInfo + " WHERE DATA_TYPE = 4", typeColumns});
  out.push_back({"SQLGetTypeInfo of every type", typeInfo, typeColumns});
  // The information queries.
  out.push_back({"SQLRequestType", "SELECT TYPE_NAME FROM " + table(f, "QV_TYPES") + " WHERE DATA_TYPE = 93", {"TYPE_NAME"}});
  // Information number 23 is read through each value column in turn. The row exists whatever its
  // value, so each query has a row even where an integer column is NULL.
  for (const char* column : {"INFO_INT", "INFO_BITMASK", "INFO_TEXT"})
    out.push_back({"SQLGetInfo", std::string("SELECT ") + column + " FROM " + table(f, "QV_INFO") + "WHERE INFO_NUM = 23",
                   {column}});
  // Written without table(), so this text is the same in every form, owner or not.
  out.push_back({"driver type", "SELECT INFO_TEXT FROM QV_INFO WHERE INFO_NAME like 'LMO_DRIVER_TYPE'", {"INFO_TEXT"}});
  return out;
}

// Every text of catalogTexts runs in each of the five forms. The trace names the form and the full
// text, so a failure shows which query it was.
TEST_F(PeerCatalog, EveryCatalogAndInformationTextAnswersRowsUnderItsColumnNames) {
  // The forms cover plain literals, N'' literals, ESCAPE alone, N'' with ESCAPE and an owner, and
  // an owner alone.
  const Form forms[] = {{false, false, ""}, {true, false, ""}, {false, true, ""}, {true, true, "SYS"}, {false, false, "SYS"}};
  for (const Form& f : forms) {
    for (const CatalogText& t : catalogTexts(f)) {
      SCOPED_TRACE(std::string(t.what) + (f.national ? ", N''" : "") + (f.escape ? ", ESCAPE" : "") +
                   (f.owner.empty() ? "" : ", owner") + ": " + t.text);
      const ExecAnswer a = query(t.text);
      EXPECT_EQ(columnNames(a), t.columns);
      EXPECT_GT(valueRows(a), 0u);
      // The only state is 02000 (no data): the open brought every row and reached the end without
      // an error.
      EXPECT_EQ(states(a), std::vector<std::string>{"02000"});
    }
  }
}

// What the catalog says of the tables: the values the driver reads.
TEST_F(PeerCatalog, CatalogAgreesWithTheDescriptions) {
  // ORDER BY ORDINAL_POSITION fixes the rows to T1's declared order: id, name, amount, wide, at.
  ExecAnswer a = query("SELECT COLUMN_NAME, DATA_TYPE, TYPE_NAME, QV_PRECISION, QV_SCALE, QV_NULLABLE, COLUMN_DEF, "
                       "SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, IS_NULLABLE FROM QV_COLUMNS "
                       "WHERE TABLE_NAME = 'T1' ORDER BY ORDINAL_POSITION");
  ASSERT_EQ(valueRows(a), 5u);
  // The prefixes follow the types the third test checks: s: for SMALLINT columns, i: for INTEGER
  // and v: for VARCHAR. id has no default, so COLUMN_DEF is NULL.
  EXPECT_EQ(cells(row(a, 0)),
            (Cells{"v:id", "s:4", "v:INTEGER", "i:10", "s:0", "s:1", "NULL", "s:4", "NULL", "NULL", "v:YES"}));
  // name is NOT NULL, so QV_NULLABLE is 0 and IS_NULLABLE is NO. VARCHAR(20) gives
  // CHAR_OCTET_LENGTH 20.
  EXPECT_EQ(cells(row(a, 1)),
            (Cells{"v:name", "s:12", "v:VARCHAR", "i:20", "NULL", "s:0", "NULL", "s:12", "NULL", "i:20", "v:NO"}));
  // NUMERIC(10,2) gives precision 10 and scale 2, and its DEFAULT 0 comes back as the text 0.
  EXPECT_EQ(cells(row(a, 2)),
            (Cells{"v:amount", "s:2", "v:NUMERIC", "i:10", "s:2", "s:1", "v:0", "s:2", "NULL", "NULL", "v:YES"}));
  // NVARCHAR(8) has COLUMN_SIZE 8 and CHAR_OCTET_LENGTH 32, four bytes per character. In the
  // TIMESTAMP row below, DATA_TYPE 11 is ODBC 2's code, while SQL_DATA_TYPE 9 with
  // SQL_DATETIME_SUB 3 is ODBC 3's datetime type and subcode; precision 26 comes with 6 fraction
  // digits.
  EXPECT_EQ(cells(row(a, 3)),
            (Cells{"v:wide", "s:-9", "v:NVARCHAR", "i:8", "NULL", "s:1", "NULL", "s:-9", "NULL", "i:32", "v:YES"}));
  // A default longer than COLUMN_DEF's 254 characters, as ODBC has it.
  EXPECT_EQ(cells(row(a, 4)),
            (Cells{"v:at", "s:11", "v:TIMESTAMP", "i:26", "s:6", "s:1", "v:TRUNCATED", "s:9", "s:3", "NULL", "v:YES"}));
  // The descriptions of the same columns carry the same type names.
  a = exec("SELECT id, name, amount, wide FROM T1");
  // The type names the descriptions must give for T1's first four columns, equal to the TYPE_NAME
  // values above.
  const char* names[] = {"INTEGER", "VARCHAR", "NUMERIC", "NVARCHAR"};
  for (size_t c = 0; c < 4; ++c) {
    const std::string attributes = spec(a, c)->name;
    // The type name is the last '|'-separated part of the column's name attribute. With no '|',
    // rfind gives npos, npos + 1 wraps to 0, and the whole attribute is compared.
    EXPECT_EQ(attributes.substr(attributes.rfind('|') + 1), names[c]);
  }
  a = query("SELECT PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_NAME, FKCOLUMN_NAME, KEY_SEQ, DELETE_RULE FROM QV_FKEYS "
            "WHERE FKTABLE_NAME IS NOT NULL");
  ASSERT_EQ(valueRows(a), 1u);
  // DELETE_RULE 0 is ODBC's code for CASCADE, from T2's ON DELETE CASCADE; KEY_SEQ is 1 because
  // the key has a single column.
  EXPECT_EQ(cells(row(a, 0)), (Cells{"v:T1", "v:id", "v:T2", "v:t1", "s:1", "s:0"}));
  a = query("SELECT INFO_TEXT FROM QV_INFO WHERE INFO_NAME like 'LMO_DRIVER_TYPE'");
  ASSERT_EQ(valueRows(a), 1u);
  EXPECT_EQ(cells(row(a, 0)), (Cells{"v:SQLITE"}));
  a = query("SELECT TYPE_NAME FROM QV_TYPES WHERE DATA_TYPE = 93");
  EXPECT_EQ(cells(row(a, 0)), (Cells{"v:TIMESTAMP"}));
  a = query("SELECT NUM_INPUT_PARAMS, NUM_OUTPUT_PARAMS, NUM_RESULT_SETS FROM QV_PROC WHERE QV_NAME = 'twosets'");
  EXPECT_EQ(cells(row(a, 0)), (Cells{"i:1", "i:1", "i:1"}));
  EXPECT_EQ(valueRows(query("SELECT TABLE_NAME FROM QV_TABLES")), 3u) << "T1, T2 and V1; the peer's own tables left out";
}

// Every catalog column is described by the type ODBC gives it, whatever
// its rows hold and with no row at all: SMALLINT, INTEGER, or a VARCHAR of
// a length (never long), nullable only where ODBC allows NULL.
TEST_F(PeerCatalog, EveryCatalogColumnIsDescribedByItsOdbcTypeWithOrWithoutRows) {
  // These are the views' own column names, as SELECT * gives them, not the aliases of the driver
  // texts.
  const std::set<std::string> smallints = {
      "DATA_TYPE",     "QV_SCALE",       "QV_RADIX",         "QV_NULLABLE",      "PSEUDO_COLUMN",  "QV_SCOPE",
      "QV_COLUMNTYPE", "SQL_DATA_TYPE",  "SQL_DATETIME_SUB", "NON_UNIQUE",       "QV_TYPE",        "SEQ_IN_INDEX",
      "KEY_SEQ",       "UPDATE_RULE",    "DELETE_RULE",      "DEFERRABILITY",    "PROCEDURE_TYPE", "CASE_SENSITIVE",
      "QV_SEARCHABLE", "UNSIGNED_ATTRIB", "QV_MONEY",        "AUTO_INCREMENT",   "MINIMUM_SCALE",  "MAXIMUM_SCALE",
      "INTERVAL_PRECISION"};
  const std::set<std::string> integers = {"QV_PRECISION",     "QV_LENGTH",     "ORDINAL_POSITION",  "CHAR_OCTET_LENGTH",
                                          "QV_CARDINALITY",   "QV_PAGES",      "NUM_INPUT_PARAMS",  "NUM_OUTPUT_PARAMS",
                                          "NUM_RESULT_SETS",  "NUM_PREC_RADIX", "INFO_NUM",          "INFO_INT",
                                          "INFO_BITMASK"};
  // Never NULL, ODBC says; every other column may be.
  const std::set<std::string> notNull = {
      "QV_COLUMNS.TABLE_NAME",      "QV_COLUMNS.COLUMN_NAME",      "QV_COLUMNS.DATA_TYPE",
      "QV_COLUMNS.TYPE_NAME",       "QV_COLUMNS.QV_NULLABLE",      "QV_COLUMNS.ORDINAL_POSITION",
      "QV_COLUMNS.SQL_DATA_TYPE",   "QV_STATISTICS.TABLE_NAME",    "QV_STATISTICS.QV_TYPE",
      "QV_FKEYS.PKTABLE_NAME",      "QV_FKEYS.KEY_SEQ",            "QV_PROC.QV_NAME",
      "QV_PROCCOLUMNS.QV_NAME",     "QV_PROCCOLUMNS.COLUMN_NAME",  "QV_PROCCOLUMNS.QV_COLUMNTYPE",
      "QV_PROCCOLUMNS.DATA_TYPE",   "QV_PROCCOLUMNS.TYPE_NAME",    "QV_PROCCOLUMNS.QV_NULLABLE",
      "QV_PROCCOLUMNS.ORDINAL_POSITION", "QV_PROCCOLUMNS.SQL_DATA_TYPE", "QV_TYPES.TYPE_NAME",
      "QV_TYPES.DATA_TYPE",         "QV_TYPES.QV_NULLABLE",        "QV_TYPES.CASE_SENSITIVE",
      "QV_TYPES.QV_SEARCHABLE",     "QV_TYPES.QV_MONEY",           "QV_TYPES.SQL_DATA_TYPE"};
  // QV_INFO is checked along with the catalog views under the same rules.
  for (const char* view : {"QV_TABLES", "QV_COLUMNS", "QV_STATISTICS", "QV_FKEYS", "QV_PROC", "QV_PROCCOLUMNS",
                           "QV_TYPES", "QV_INFO"}) {
    // " WHERE 0" answers no rows, so the types seen then must come from the view's definition and
    // not from a first row.
    for (const char* where : {"", " WHERE 0"}) {
      SCOPED_TRACE(std::string(view) + where);
      const ExecAnswer a = query(std::string("SELECT * FROM ") + view + where);
      // Every view must answer rows in this fixture unless WHERE 0 is given; *where is '\0' only
      // for the empty filter.
      EXPECT_EQ(valueRows(a) > 0, *where == '\0');
      ASSERT_FALSE(a.specs.empty());
      for (size_t c = 0; c < a.specs.size(); ++c) {
        const RDAXOPENSQLDataDescr* d = spec(a, c);
        const std::string name = d->colName;
        SCOPED_TRACE(name);
        // Any name outside both sets must be a VARCHAR, so a new SMALLINT or INTEGER column has to
        // be added to its set here.
        if (smallints.count(name) != 0) {
          EXPECT_EQ(d->type.code, RDA_SQLTYPE_SMALLINT);
        } else if (integers.count(name) != 0) {
          EXPECT_EQ(d->type.code, RDA_SQLTYPE_INTEGER);
        } else {
          EXPECT_EQ(d->type.code, RDA_SQLTYPE_VARCHAR);
          EXPECT_EQ(d->number & (1 << 2), 0) << "not long";
          // 1024 is kInfoTextLength, the least length QV_INFO gives INFO_TEXT. The check holds
          // while no catalog text is described longer than that.
          EXPECT_LE(d->type.varChar.maxLength, 1024);
        }
        // A column counts as NOT NULL only when bit 0 of mask is set and nullable is 0. It is
        // looked up as "view.column".
        const bool described = (d->mask & 1u) != 0 && d->nullable == 0;
        EXPECT_EQ(described, notNull.count(view + ("." + name)) != 0) << "NOT NULL";
      }
    }
  }
}

// --info values replace or add QV_INFO rows, NULL among them.
TEST(PeerInfo, InformationValuesCanBeSetAndAreNullWhenSaidSo) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  peer::InfoValues info = peer::defaultInfo();
  // 8196 is replaced by "1", 29 is set to NULL and 10002 is added, while 8192 keeps its default
  // "2".
  info[8196] = "1";
  info[29] = std::nullopt;
  info[10002] = "text";
  // This connection is opened without SQLITE_OPEN_URI. Whether it attaches the shared catalog or
  // gets TEMP objects, setUpCatalog must answer "" and QV_INFO must hold these values.
  ASSERT_EQ(peer::setUpCatalog(db, info), "");
  EXPECT_EQ(peer::infoText(db, 8196), "1");
  EXPECT_EQ(peer::infoText(db, 29), std::nullopt);
  EXPECT_EQ(peer::infoText(db, 10002), "text");
  EXPECT_EQ(peer::infoText(db, 8192), "2");
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT INFO_INT, INFO_BITMASK FROM QV_INFO WHERE INFO_NUM = 8196", -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // Both integer columns read 1, because each value is given in all three value columns and "1" is
  // a whole number.
  EXPECT_EQ(sqlite3_column_int(s, 0), 1);
  EXPECT_EQ(sqlite3_column_int(s, 1), 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// The rows of `sql` on `db`, each row's values as text joined by '|'.
std::vector<std::string> rowsOf(sqlite3* db, const char* sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  // A failed prepare records a failure and leaves s null. The loop then does not run,
  // sqlite3_finalize on null does nothing, and the result is empty.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
      // SQL NULL is written as the word NULL, so it cannot be told apart from a text value 'NULL'.
      row += (c > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  return rows;
}

// A connection as the peer opens it (URI names allowed), with the catalog.
sqlite3* openWithCatalog(const std::string& file) {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_URI lets the connection attach the catalog's shared-cache in-memory database by
  // its URI name, as the peer's own connections do.
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  EXPECT_EQ(peer::setUpCatalog(db, peer::defaultInfo()), "");
  return db;
}

// The catalog is made once per process: a second connection (the second
// association) finds it made, and every connection sees the tables of its
// database as they are now. Nothing of the catalog goes into the database
// file, and the information of each connection stays its own.
TEST(PeerCatalogOnce, ASecondConnectionFindsTheCatalogAndSeesTheTablesAsTheyAreNow) {
  MemoryDir dir;
  const std::string file = (dir.path() / "shared.sqlite").string();
  sqlite3* a = openWithCatalog(file);
  // catalogBuilds counts over the whole process, so 1 holds whether this connection or an earlier
  // test in the process made the catalog.
  EXPECT_EQ(peer::catalogBuilds(), 1);
  sqlite3* b = openWithCatalog(file);
  EXPECT_EQ(peer::catalogBuilds(), 1);

  // In a fresh file, neither the procedure table nor the attached catalog schema is listed.
  EXPECT_EQ(rowsOf(b, "SELECT TABLE_NAME FROM QV_TABLES"), std::vector<std::string>{}) << "the catalog lists not itself";
  // b sees a's table at once, because the views read SQLite's lists when they are queried.
  ASSERT_EQ(peer::runPlain(a, "CREATE TABLE NEWT (k INTEGER PRIMARY KEY, v VARCHAR(5))"), "");
  EXPECT_EQ(rowsOf(b, "SELECT TABLE_QUALIFIER, TABLE_NAME FROM QV_TABLES"), std::vector<std::string>{"main|NEWT"});
  EXPECT_EQ(rowsOf(b, "SELECT COLUMN_NAME, TYPE_NAME FROM QV_COLUMNS WHERE TABLE_NAME = 'NEWT'"),
            (std::vector<std::string>{"k|INTEGER", "v|VARCHAR"}));
  // The file holds only the user table and the procedure table; the views live in the catalog
  // database or in TEMP.
  EXPECT_EQ(rowsOf(b, "SELECT name FROM main.sqlite_schema ORDER BY name"),
            (std::vector<std::string>{"NEWT", "rdapeer_procedures"}));
  ASSERT_EQ(peer::runPlain(a, "DROP TABLE NEWT"), "");
  EXPECT_EQ(rowsOf(b, "SELECT TABLE_NAME FROM QV_TABLES"), std::vector<std::string>{});
  // QV_PROC is a TEMP object of b that reads b's main database, so a row inserted through a counts
  // at b's next read.
  ASSERT_EQ(peer::runPlain(a, "INSERT INTO rdapeer_procedures VALUES ('p', 'IN', 1, 'x INTEGER')"), "");
  EXPECT_EQ(rowsOf(b, "SELECT QV_NAME, NUM_INPUT_PARAMS FROM QV_PROC"), std::vector<std::string>{"p|1"});

  // QV_INFO is a TEMP table of each connection, so the two user names stay apart.
  ASSERT_TRUE(peer::setInfoText(a, 47, "alice"));
  ASSERT_TRUE(peer::setInfoText(b, 47, "bob"));
  EXPECT_EQ(peer::infoText(a, 47), "alice");
  EXPECT_EQ(peer::infoText(b, 47), "bob");
  sqlite3_close(b);
  sqlite3_close(a);

  // New in-memory databases (one per association) are databases of their
  // own with the same catalog.
  sqlite3* m1 = openWithCatalog(":memory:");
  sqlite3* m2 = openWithCatalog(":memory:");
  EXPECT_EQ(peer::catalogBuilds(), 1);
  ASSERT_EQ(peer::runPlain(m1, "CREATE TABLE ONLYHERE (x INTEGER)"), "");
  EXPECT_EQ(rowsOf(m1, "SELECT TABLE_NAME FROM QV_TABLES"), std::vector<std::string>{"ONLYHERE"});
  EXPECT_EQ(rowsOf(m2, "SELECT TABLE_NAME FROM QV_TABLES"), std::vector<std::string>{});
  EXPECT_EQ(rowsOf(m2, "SELECT TYPE_NAME FROM QV_TYPES WHERE DATA_TYPE = 91"), std::vector<std::string>{"DATE"});
  sqlite3_close(m2);
  sqlite3_close(m1);

  // A connection that may not attach it gets its own.
  sqlite3* plain = nullptr;
  // Opened without SQLITE_OPEN_URI and passed through guardFiles. setUpCatalog must still answer
  // "", with the catalog as this connection's own objects.
  ASSERT_EQ(sqlite3_open(file.c_str(), &plain), SQLITE_OK);
  peer::FileGuard guard;
  peer::guardFiles(plain, &guard);
  ASSERT_EQ(peer::setUpCatalog(plain, peer::defaultInfo()), "");
  // The catalog schema is not among this connection's databases, yet QV_TABLES and QV_TYPES below
  // still answer.
  EXPECT_EQ(rowsOf(plain, "SELECT count(*) FROM pragma_database_list WHERE name = 'rdapeer_catalog'"),
            std::vector<std::string>{"0"});
  ASSERT_EQ(peer::runPlain(plain, "CREATE TABLE T (x INTEGER)"), "");
  EXPECT_EQ(rowsOf(plain, "SELECT TABLE_NAME FROM QV_TABLES"), std::vector<std::string>{"T"});
  EXPECT_EQ(rowsOf(plain, "SELECT TYPE_NAME FROM QV_TYPES WHERE DATA_TYPE = 93"), std::vector<std::string>{"TIMESTAMP"});
  sqlite3_close(plain);
}

// The children of a forking peer find the catalog its process made.
TEST(PeerCatalogOnce, ChildProcessesFindTheCatalogMade) {
  // The parent's connection is closed at once. The catalog stays, because the process keeps its
  // own connection to it.
  sqlite3_close(openWithCatalog(":memory:"));
  // The parent's build count before the fork, which the child inherits along with the catalog.
  const int made = peer::catalogBuilds();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* db = nullptr;
    // The status stays 2 when opening, setup or the query fails; it becomes 1 when the child's
    // count differs from made, and 0 otherwise.
    int status = 2;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        peer::setUpCatalog(db, peer::defaultInfo()).empty() &&
        rowsOf(db, "SELECT count(*) FROM QV_TYPES WHERE DATA_TYPE = 4") == std::vector<std::string>{"1"})
      status = peer::catalogBuilds() == made ? 0 : 1;
    sqlite3_close(db);
    // _exit skips atexit handlers and the flushing of stdio buffers inherited from the parent, so
    // the child's exit does not run the parent's test reporting a second time.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has meaning only after a normal exit, so a child that died from a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child made the catalog again; 2: it had none";
}

}  // namespace
