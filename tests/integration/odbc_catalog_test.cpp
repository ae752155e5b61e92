// The catalog calls and the ODBC 3 road of the driver managers against
// rdapeer, on a schema of three tables with keys and indexes and a view:
// unixODBC treats the driver as an ODBC 3 driver (it exports
// SQLAllocHandle), isql's "help" asks for the tables and a table's columns,
// pyodbc reads the catalog and commits and rolls back with autocommit off,
// a program on libodbc asks SQLGetFunctions, and one on iODBC runs the
// wide catalog calls in 4-byte characters.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

namespace {

const std::string kLong = "a_column_name_longer_than_31_characters";

class DriverManagerCatalog : public PeerDatabaseTest {
 protected:
  DriverManagerCatalog() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void SetUp() override {
    PeerDatabaseTest::SetUp();
    sql("CREATE TABLE dept(id INTEGER PRIMARY KEY, name VARCHAR(30) NOT NULL);"
        "CREATE UNIQUE INDEX dept_name ON dept(name);"
        "CREATE TABLE emp(id INTEGER PRIMARY KEY, dept INTEGER REFERENCES dept(id), " + kLong + " VARCHAR(10));"
        "CREATE INDEX emp_dept ON emp(dept);"
        "CREATE TABLE proj(code VARCHAR(8), emp INTEGER REFERENCES emp(id), PRIMARY KEY(code, emp));"
        "CREATE VIEW staff AS SELECT e.id, d.name FROM emp e JOIN dept d ON e.dept = d.id;"
        "CREATE TABLE rdapeer_procedures(name TEXT, kind TEXT, seq INTEGER, body TEXT);"
        "INSERT INTO rdapeer_procedures VALUES ('headcount', 'IN', 1, 'd INTEGER'), "
        "('headcount', 'RESULT', 1, 'SELECT count(*) FROM emp WHERE dept = ?1');"
        "INSERT INTO dept VALUES (1, 'sales');");
    startPeer();
  }
  // Whether a text or value the peer received holds `part`.
  bool sent(const std::string& part) const {
    for (const std::string& t : sentTexts(true))
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(DriverManagerCatalog, IsqlHelpListsTablesAndColumns) {
  const ProgramRun r = box_->run({"isql", "-v", "rdatest", "u", "p"},
                                 "help\nhelp emp\nSELECT " + kLong + " FROM emp\nquit\n");
  expectCleanRun(r, "isql");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(sent("FROM QV_TABLES ")) << r.out;
  EXPECT_TRUE(sent("FROM QV_COLUMNS  WHERE (PSEUDO_COLUMN IS NULL OR PSEUDO_COLUMN != 2) AND TABLE_NAME LIKE N'emp' "))
      << r.out;
  // The column's label, longer than 31 characters, heads its column whole.
  EXPECT_NE(r.out.find("| " + kLong), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Driver not capable"), std::string::npos) << r.out;
  for (const char* shown : {"| proj", "| staff", "| VIEW", "| INTEGER"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}

// pyodbc with autocommit off commits and rolls back, and reads the catalog.
TEST_F(DriverManagerCatalog, PyodbcCommitsRollsBackAndReadsTheCatalog) {
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc, sys\n"
       "try:\n"
       "    c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=False)\n"
       "    cur = c.cursor()\n"
       "    cur.execute(\"INSERT INTO dept VALUES (2, 'it')\")\n"
       "    c.rollback()\n"
       "    cur.execute(\"INSERT INTO dept VALUES (3, 'hr')\")\n"
       "    c.commit()\n"
       "    own = lambda n: not n.lower().startswith(('rdapeer', 'sqlite', 'qv_'))\n"
       "    print('tables', sorted((r[2], r[3]) for r in cur.tables() if own(r[2])))\n"
       "    print('columns', [r[3] for r in cur.columns(table='emp')])\n"
       "    print('primarykeys', [(r[3], r[4]) for r in cur.primaryKeys('proj')])\n"
       "    print('foreignkeys', [(r[2], r[3], r[6], r[7], r.deferrability) for r in cur.foreignKeys(table='dept')])\n"
       "    print('statistics', sorted(set(r[5] for r in cur.statistics('dept') if r[5])))\n"
       "    print('procedures', [r[2] for r in cur.procedures()])\n"
       "    print('types', sorted(set(r[1] for r in cur.getTypeInfo(pyodbc.SQL_INTEGER))))\n"
       "    c.close()\n"
       "except pyodbc.Error as e:\n"
       "    print('error', e.args[0], e.args[1])\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
  EXPECT_EQ(query("SELECT id, name FROM dept ORDER BY id"), (std::vector<std::string>{"1|sales", "3|hr"}));
  for (const std::string& line : std::vector<std::string>{
           "tables [('dept', 'TABLE'), ('emp', 'TABLE'), ('proj', 'TABLE'), ('staff', 'VIEW')]\n",
        "columns ['id', 'dept', '" + kLong + "']\n", "primarykeys [('code', 1), ('emp', 2)]\n",
        "foreignkeys [('dept', 'id', 'emp', 'dept', 7)]\n", "statistics ['dept_name']\n", "procedures ['headcount']\n",
        "types [4]\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// pyodbc, an ODBC 3 application, reads the catalog results by ODBC 3's
// names (its rows' attributes are the column names in lower case), and the
// lists of catalogs, schemas and table types come with the five columns of
// SQLTables. An empty table name matches no table (none has an empty name).
TEST_F(DriverManagerCatalog, PyodbcReadsOdbc3NamesAndTheListsOfTables) {
  const ProgramRun r =
      box_->run({"/usr/bin/python3", "-c",
                 "import pyodbc\n"
                 "try:\n"
                 "    c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                 "    cur = c.cursor()\n"
                 "    t = cur.getTypeInfo(pyodbc.SQL_VARCHAR).fetchone()\n"
                 "    print('type', t.type_name, t.column_size, t.fixed_prec_scale, t.auto_unique_value)\n"
                 "    p = cur.procedureColumns(procedure='headcount').fetchone()\n"
                 "    print('procedure column', p.column_name, p.column_size, p.buffer_length, p.decimal_digits,\n"
                 "          p.num_prec_radix, len(p))\n"
                 "    types = dict(catalog='', schema='', table='', tableType='%')\n"
                 "    for what, args in (('catalogs', dict(catalog='%', schema='', table='')),\n"
                 "                       ('schemas', dict(catalog='', schema='%', table='')), ('types', types)):\n"
                 "        rows = cur.tables(**args).fetchall()\n"
                 "        print(what, [d[0] for d in cur.description], [tuple(r) for r in rows])\n"
                 "    print('types by name', [r.table_type for r in cur.tables(**types)])\n"
                 "    print('empty table name', cur.tables(table='').fetchall())\n"
                 "    c.close()\n"
                 "except pyodbc.Error as e:\n"
                 "    print('error', e.args[0], e.args[1])\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string columns = "['table_cat', 'table_schem', 'table_name', 'table_type', 'remarks']";
  for (const std::string& line : std::vector<std::string>{
           "type VARCHAR 255 0 None\n", "procedure column d 10 4 0 10 19\n",
           "catalogs " + columns + " [('main', None, None, None, None)]\n",
           "schemas " + columns + " [(None, '', None, None, None)]\n",
           "types " + columns + " [(None, None, None, 'TABLE', None), (None, None, None, 'VIEW', None)]\n",
           "types by name ['TABLE', 'VIEW']\n", "empty table name []\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// pyodbc, an ODBC 3 application, reads the type list as ODBC 3 has it: the
// date and time types once, under their ODBC 3 codes, the list in the
// order of the codes, SQL_DATA_TYPE never NULL (SQL_DATETIME for the date
// and time types, their subcode beside it), as SQLColumns gives them for a
// column; a date or time type asked by its code. A server that lists the
// date and time types under their ODBC 2 codes alone has them renumbered.
TEST_F(DriverManagerCatalog, PyodbcReadsTheTypeListAsOdbc3HasIt) {
  sql("CREATE TABLE stamps(at TIMESTAMP, d DATE, t TIME, n INTEGER)");
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "rows = cur.getTypeInfo().fetchall()\n"
       "print('codes', [r.data_type for r in rows])\n"
       "print('sorted', [r.data_type for r in rows] == sorted(r.data_type for r in rows))\n"
       "print('no sql_data_type', [r.type_name for r in rows if r.sql_data_type is None])\n"
       "for r in rows:\n"
       "    if r.data_type in (91, 92, 93, 4, 12):\n"
       "        print('type', r.type_name, r.data_type, r.sql_data_type, r.sql_datetime_sub)\n"
       "for code in (pyodbc.SQL_TYPE_TIMESTAMP, pyodbc.SQL_TYPE_DATE, pyodbc.SQL_TYPE_TIME):\n"
       "    print('asked', code, [(r.data_type, r.sql_data_type, r.sql_datetime_sub) for r in cur.getTypeInfo(code)])\n"
       "print('columns', [(r.column_name, r.data_type, r.sql_data_type, r.sql_datetime_sub)\n"
       "                  for r in cur.columns(table='stamps')])\n"
       "cur.execute('DELETE FROM temp.QV_TYPES WHERE DATA_TYPE > 90')\n"
       "print('listed under ODBC 2 codes alone', [r.data_type for r in cur.getTypeInfo()],\n"
       "      [r.data_type for r in cur.getTypeInfo(pyodbc.SQL_TYPE_TIME)])\n"
       "c.close()\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "codes [-10, -9, -4, -4, -3, -1, 2, 4, 8, 12, 91, 92, 93]\n"
            "sorted True\n"
            "no sql_data_type []\n"
            "type INTEGER 4 4 None\n"
            "type VARCHAR 12 12 None\n"
            "type DATE 91 9 1\n"
            "type TIME 92 9 2\n"
            "type TIMESTAMP 93 9 3\n"
            "asked 93 [(93, 9, 3)]\n"
            "asked 91 [(91, 9, 1)]\n"
            "asked 92 [(92, 9, 2)]\n"
            "columns [('at', 93, 9, 3), ('d', 91, 9, 1), ('t', 92, 9, 2), ('n', 4, 4, None)]\n"
            "listed under ODBC 2 codes alone [-10, -9, -4, -4, -3, -1, 2, 4, 8, 12, 91, 92, 93] [92]\n")
      << r.err;
}

// The type list gives each type's NUM_PREC_RADIX as SQLColumns gives it
// for a column of the type: 10 for the exact numbers, for the approximate
// ones 10 where their size counts digits and 2 where it counts bits, NULL
// for the types that are no numbers. ODBC 3 and ODBC 2 alike.
TEST_F(DriverManagerCatalog, TheTypeListGivesTheRadixOfTheColumns) {
  sql("CREATE TABLE radix(i INTEGER, n NUMERIC(10,2), x DOUBLE, v VARCHAR(5), d DATE)");
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "def types():\n"
       "    return sorted(set((r[1], r[17]) for r in cur.getTypeInfo().fetchall() if r[1] in (4, 2, 8, 12, 91)))\n"
       "print('types', types())\n"
       "print('columns', sorted((r.data_type, r.num_prec_radix) for r in cur.columns(table='radix')))\n"
       "cur.execute('UPDATE temp.QV_TYPES SET QV_PRECISION = 53 WHERE DATA_TYPE = 8')\n"
       "print('bits', types())\n"
       "c.close()\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "types [(2, 10), (4, 10), (8, 10), (12, None), (91, None)]\n"
            "columns [(2, 10), (4, 10), (8, 10), (12, None), (91, None)]\n"
            "bits [(2, 10), (4, 10), (8, 2), (12, None), (91, None)]\n")
      << r.err;
}

// SQLColumns gives what the server's catalog holds and ODBC 3 asks: the
// ordinal position, IS_NULLABLE "NO" or "YES", SQL_DATA_TYPE with the date
// and time subcodes, the octet length of character columns, and ODBC 3's
// codes of the date and time types. And the list of table types comes for
// a NULL schema (DBD::ODBC's table_info('', '', '', '%') passes none), the
// server having no schemas.
TEST_F(DriverManagerCatalog, PyodbcReadsTheColumnsAsOdbc3DescribesThem) {
  sql("CREATE TABLE dated(id INTEGER NOT NULL, d DATE, t TIME, s TIMESTAMP, name VARCHAR(10))");
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "try:\n"
       "    c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "    cur = c.cursor()\n"
       "    n = lambda v: v if v is None else int(v)\n"
       "    for r in cur.columns(table='dated').fetchall():\n"
       "        print('column', r.column_name, n(r.data_type), n(r.sql_data_type), n(r.sql_datetime_sub),\n"
       "              n(r.char_octet_length), n(r.ordinal_position), repr(r.is_nullable))\n"
       "    rows = cur.tables(catalog='', schema=None, table='', tableType='%').fetchall()\n"
       "    print('types', [r.table_type for r in rows])\n"
       "    c.close()\n"
       "except pyodbc.Error as e:\n"
       "    print('error', e.args[0], e.args[1])\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "column id 4 4 None None 1 'NO'\n"
            "column d 91 9 1 None 2 'YES'\n"
            "column t 92 9 2 None 3 'YES'\n"
            "column s 93 9 3 None 4 'YES'\n"
            "column name 12 12 None 10 5 'YES'\n"
            "types ['TABLE', 'VIEW']\n");
}

// The narrow SQLTables under unixODBC, as an application of 8-bit text
// calls it: an empty table name matches the tables with an empty name (there
// are none), as it does in SQLTablesW.
TEST_F(DriverManagerCatalog, NarrowTablesTakesAnEmptyNameAsEmpty) {
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "exec", "rdatest", "u", "p", "tables:", "tables:dept"});
  expectCleanRun(r, "odbc_client");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("exec 0 rc 0\nfetch 100\nexec 1 rc 0\nvalue 1 rc 0 main bytes 4\nvalue 2 rc 0  bytes 0\n"
                       "value 3 rc 0 dept bytes 4\nvalue 4 rc 0 TABLE bytes 5\nvalue 5 rc 0 NULL\nfetch 100\n"),
            std::string::npos)
      << r.out;
}

// The rows of odbc_client's catalogw in the order the calls come, each
// text with its length in bytes of `unit`-byte wide characters.
void expectCatalogRows(const std::string& out, size_t unit) {
  const auto value = [&](int column, const std::string& text) {
    return "value " + std::to_string(column) + " rc 0 " + text + " bytes " + std::to_string(text.size() * unit) + "\n";
  };
  size_t at = 0;
  for (const std::string& line :
       {value(3, "dept"), value(4, "TABLE"), value(3, "emp"), value(3, "proj"), value(3, "staff"), value(4, "VIEW"),
        std::string("fetch 100\n"),  // tables, by type and name
        value(4, "id"), value(6, "INTEGER"), value(4, "dept"), value(4, kLong), value(6, "VARCHAR"),
        std::string("fetch 100\n"),                                                  // columns
        value(3, "emp"), value(4, "id"), value(5, "1"), std::string("fetch 100\n"),  // primary key
        value(3, "emp"), value(4, "id"), value(7, "proj"), value(8, "emp"), std::string("fetch 100\n"),
        value(6, "emp_dept"), value(9, "dept"), std::string("fetch 100\n"),  // statistics
        value(3, "headcount"), std::string("fetch 100\n"),                   // procedures
        value(1, "INTEGER"), value(2, "4"), std::string("fetch 100\n"),      // types
        // The list of table types: all five columns of SQLTables.
        std::string("tabletypes rc 0\ncolumns 5\n"), value(4, "TABLE"), std::string("value 5 rc 0 NULL\n"),
        value(4, "VIEW"), std::string("fetch 100\n")}) {
    const size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " after byte " << at << " of\n" << out;
    if (found != std::string::npos) at = found + line.size();
  }
}

// A program of its own on unixODBC's library: the driver manager asked the
// driver which functions it has. The program allocates its environment by
// SQLAllocEnv, as ODBC 2 applications do: the columns carry ODBC 2's names.
TEST_F(DriverManagerCatalog, GetFunctionsThroughUnixOdbcAndWideCatalogCalls) {
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "catalogw", "rdatest", "u", "p", "emp"});
  expectCleanRun(r, "odbc_client");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("functions moreresults 0 execdirect 1\n"), std::string::npos) << r.out;
  for (const char* line : {"tables rc 0\n", "columns rc 0\n", "primarykeys rc 0\n", "foreignkeys rc 0\n",
                           "statistics rc 0\n", "procedures rc 0\n", "types rc 0\n",
                           "column 3 rc 0 TABLE_NAME length 10", "column 4 rc 0 COLUMN_NAME length 11",
                           "column 1 rc 0 TYPE_NAME length 9", "column 1 rc 0 TABLE_QUALIFIER length 15",
                           "column 7 rc 0 PRECISION length 9", "column 3 rc 0 PRECISION length 9"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // The rows come back as SQL_C_WCHAR in UTF-16.
  expectCatalogRows(r.out, 2);
}

// iODBC hands the driver 4-byte wide text: the same calls give the same
// names.
TEST_F(DriverManagerCatalog, IodbcWideCatalogCallsInFourByteCharacters) {
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const ProgramRun r =
      box_->run({ODBC_CLIENT_IODBC, "catalogw", "rdatest", "u", "p", "emp"}, "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC catalogw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"tables rc 0\n", "columns rc 0\n", "primarykeys rc 0\n", "foreignkeys rc 0\n",
                           "statistics rc 0\n", "procedures rc 0\n", "types rc 0\n",
                           "column 3 rc 0 TABLE_NAME length 10", "column 4 rc 0 COLUMN_NAME length 11"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  expectCatalogRows(r.out, 4);
  EXPECT_TRUE(
      sent("WHERE (TABLE_TYPE LIKE 'TABLE' OR TABLE_TYPE LIKE 'VIEW') ORDER BY TABLE_TYPE,TABLE_QUALIFIER,"
           "TABLE_OWNER"));
  EXPECT_TRUE(sent("WHERE PKTABLE_NAME = N'emp' AND FKTABLE_NAME is null "));
}

}  // namespace
