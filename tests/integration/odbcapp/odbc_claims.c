/* An ODBC 3 application on unixODBC's library that reads what the data
 * source says of itself (SQLGetInfo, SQLGetFunctions) and makes the calls
 * each answer promises or denies, so that a test can hold the two side by
 * side.
 *
 *   odbc_claims claims DSN UID PWD    the answers and the calls
 *   odbc_claims convert DSN UID PWD   {fn CONVERT} of values their target
 *                                     type can and cannot hold
 *
 * One line an answer or a call, "NAME: VALUE": an answer as it came, a
 * call as its result and the first diagnostic record's SQLSTATE ("-" when
 * there is none), then what it gave back (a conversion that failed: the
 * record's text). The exit status is 0 when the
 * program could run its calls (whatever they answered), 1 when it could
 * not connect, 2 for a wrong command line. */
#include <stdio.h>
#include <string.h>

#include <sql.h>
#include <sqlext.h>

static const char* state(SQLSMALLINT type, SQLHANDLE h) {
  static SQLCHAR s[6];
  SQLINTEGER native = 0;
  SQLCHAR text[1024];
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetDiagRec(type, h, 1, s, &native, text, sizeof text, &length);
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? (const char*)s : "-";
}

static SQLRETURN show(const char* what, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
  printf("%s: %d %s\n", what, (int)rc, rc == SQL_SUCCESS || rc == SQL_NO_DATA ? "-" : state(type, h));
  return rc;
}

static int ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

static SQLRETURN exec(SQLHSTMT stmt, const char* text) {
  SQLFreeStmt(stmt, SQL_CLOSE);
  return SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS);
}

static void infoText(SQLHDBC dbc, SQLUSMALLINT type, const char* name) {
  char value[512] = "";
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetInfo(dbc, type, value, sizeof value, &length);
  if (ok(rc)) printf("%s: %s\n", name, value);
  else show(name, rc, SQL_HANDLE_DBC, dbc);
}

static SQLUINTEGER infoNumber(SQLHDBC dbc, SQLUSMALLINT type, const char* name) {
  SQLUINTEGER value = 0;
  const SQLRETURN rc = SQLGetInfo(dbc, type, &value, sizeof value, NULL);
  if (ok(rc)) printf("%s: %lu\n", name, (unsigned long)value);
  else show(name, rc, SQL_HANDLE_DBC, dbc);
  return value;
}

/* The functions ODBC's Core interface conformance level requires that the
 * driver manager does not offer: their names, or "-". */
static void coreMissing(SQLHDBC dbc) {
  static const struct {
    SQLUSMALLINT id;
    const char* name;
  } core[] = {
      {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle"},       {SQL_API_SQLBINDCOL, "SQLBindCol"},
      {SQL_API_SQLBINDPARAMETER, "SQLBindParameter"},   {SQL_API_SQLCANCEL, "SQLCancel"},
      {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor"},       {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute"},
      {SQL_API_SQLCOLUMNS, "SQLColumns"},               {SQL_API_SQLCONNECT, "SQLConnect"},
      {SQL_API_SQLCOPYDESC, "SQLCopyDesc"},             {SQL_API_SQLDATASOURCES, "SQLDataSources"},
      {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol"},       {SQL_API_SQLDISCONNECT, "SQLDisconnect"},
      {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect"},   {SQL_API_SQLDRIVERS, "SQLDrivers"},
      {SQL_API_SQLENDTRAN, "SQLEndTran"},               {SQL_API_SQLEXECDIRECT, "SQLExecDirect"},
      {SQL_API_SQLEXECUTE, "SQLExecute"},               {SQL_API_SQLFETCH, "SQLFetch"},
      {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll"},       {SQL_API_SQLFREEHANDLE, "SQLFreeHandle"},
      {SQL_API_SQLFREESTMT, "SQLFreeStmt"},             {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr"},
      {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName"},   {SQL_API_SQLGETDATA, "SQLGetData"},
      {SQL_API_SQLGETDESCFIELD, "SQLGetDescField"},     {SQL_API_SQLGETDESCREC, "SQLGetDescRec"},
      {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField"},     {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec"},
      {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr"},         {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions"},
      {SQL_API_SQLGETINFO, "SQLGetInfo"},               {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr"},
      {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo"},       {SQL_API_SQLNATIVESQL, "SQLNativeSql"},
      {SQL_API_SQLNUMPARAMS, "SQLNumParams"},           {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols"},
      {SQL_API_SQLPARAMDATA, "SQLParamData"},           {SQL_API_SQLPREPARE, "SQLPrepare"},
      {SQL_API_SQLPUTDATA, "SQLPutData"},               {SQL_API_SQLROWCOUNT, "SQLRowCount"},
      {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr"}, {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName"},
      {SQL_API_SQLSETDESCFIELD, "SQLSetDescField"},     {SQL_API_SQLSETDESCREC, "SQLSetDescRec"},
      {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr"},         {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr"},
      {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns"}, {SQL_API_SQLSTATISTICS, "SQLStatistics"},
      {SQL_API_SQLTABLES, "SQLTables"},
  };
  SQLUSMALLINT all[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  memset(all, 0, sizeof all);
  SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, all);
  printf("core functions missing:");
  int missing = 0;
  for (size_t i = 0; i < sizeof core / sizeof core[0]; ++i)
    if (!SQL_FUNC_EXISTS(all, core[i].id)) {
      printf(" %s", core[i].name);
      ++missing;
    }
  printf("%s\n", missing == 0 ? " -" : "");
}

/* The names of a catalog result's column 3 (TABLE_NAME), joined by
 * commas. */
static void names(const char* what, SQLRETURN rc, SQLHSTMT stmt) {
  if (!ok(rc)) {
    show(what, rc, SQL_HANDLE_STMT, stmt);
    return;
  }
  printf("%s: %d -", what, (int)rc);
  char name[130];
  SQLLEN ind = 0;
  const char* sep = " ";
  while (ok(SQLFetch(stmt))) {
    if (ok(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind))) printf("%s%s", sep, name);
    sep = ",";
  }
  printf("\n");
  SQLFreeStmt(stmt, SQL_CLOSE);
}

/* Each isolation level set and what the connection then reports. */
static void isolation(const char* when, SQLHDBC dbc) {
  static const SQLUINTEGER levels[] = {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                                       SQL_TXN_SERIALIZABLE};
  for (size_t i = 0; i < sizeof levels / sizeof levels[0]; ++i) {
    char what[96];
    snprintf(what, sizeof what, "isolation %s set %lu", when, (unsigned long)levels[i]);
    show(what, SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(SQLULEN)levels[i], SQL_IS_UINTEGER),
         SQL_HANDLE_DBC, dbc);
    SQLUINTEGER now = 0;
    const SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &now, sizeof now, NULL);
    printf("%s then: %d %lu\n", what, (int)rc, (unsigned long)now);
  }
}

static int claims(SQLHDBC dbc, SQLHSTMT stmt) {
  infoText(dbc, SQL_DBMS_VER, "dbms version");
  infoText(dbc, SQL_MULT_RESULT_SETS, "multiple result sets");
  infoText(dbc, SQL_DESCRIBE_PARAMETER, "describe parameter");
  infoNumber(dbc, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, "forward-only cursor attributes 1");
  infoNumber(dbc, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, "forward-only cursor attributes 2");
  infoNumber(dbc, SQL_FETCH_DIRECTION, "fetch direction");
  infoNumber(dbc, SQL_LOCK_TYPES, "lock types");
  infoNumber(dbc, SQL_GETDATA_EXTENSIONS, "getdata extensions");
  infoNumber(dbc, SQL_ODBC_INTERFACE_CONFORMANCE, "interface conformance");
  infoText(dbc, SQL_SEARCH_PATTERN_ESCAPE, "search pattern escape");
  infoNumber(dbc, SQL_TXN_ISOLATION_OPTION, "isolation options");
  infoNumber(dbc, SQL_DEFAULT_TXN_ISOLATION, "default isolation");
  coreMissing(dbc);

  exec(stmt, "CREATE TABLE c(v INTEGER)");
  exec(stmt, "INSERT INTO c VALUES (1)");
  exec(stmt, "INSERT INTO c VALUES (2)");
  exec(stmt, "INSERT INTO c VALUES (3)");

  /* Multiple result sets: two statements in one text, and the next result
   * of one. */
  show("two statements", exec(stmt, "SELECT 1; SELECT 2"), SQL_HANDLE_STMT, stmt);
  if (ok(exec(stmt, "SELECT v FROM c"))) show("more results", SQLMoreResults(stmt), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);

  /* Parameter description. */
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  SQLPrepare(stmt, (SQLCHAR*)"SELECT v FROM c WHERE v = ?", SQL_NTS);
  show("describe param", SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);

  /* The fetch calls a forward-only cursor's attributes and the fetch
   * directions name, and positioning. */
  if (ok(exec(stmt, "SELECT v FROM c ORDER BY v"))) show("fetchscroll next", SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, stmt);
  SQLULEN rows = 0;
  SQLUSMALLINT status[1];
  if (ok(exec(stmt, "SELECT v FROM c ORDER BY v")))
    show("extendedfetch next", SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &rows, status), SQL_HANDLE_STMT, stmt);
  if (ok(exec(stmt, "SELECT v FROM c ORDER BY v")) && ok(SQLFetch(stmt)))
    show("setpos position", SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);

  /* SQLGetData on a column before a bound one, after a later one. */
  SQLINTEGER bound = 0, got = 0;
  SQLLEN ind = 0;
  SQLBindCol(stmt, 2, SQL_C_LONG, &bound, 0, &ind);
  if (ok(exec(stmt, "SELECT 1, 2, 3")) && ok(SQLFetch(stmt))) {
    show("getdata 3", SQLGetData(stmt, 3, SQL_C_LONG, &got, 0, &ind), SQL_HANDLE_STMT, stmt);
    got = 0;
    if (ok(show("getdata 1 after 3", SQLGetData(stmt, 1, SQL_C_LONG, &got, 0, &ind), SQL_HANDLE_STMT, stmt)))
      printf("getdata 1 after 3 gave: %d\n", (int)got);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);

  /* A row limit on a SELECT. */
  SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)1, SQL_IS_UINTEGER);
  int fetched = 0;
  if (ok(exec(stmt, "SELECT v FROM c")))
    while (ok(SQLFetch(stmt))) ++fetched;
  printf("rows under max rows 1: %d\n", fetched);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)0, SQL_IS_UINTEGER);

  /* The functions Core conformance requires that the driver does not
   * offer. */
  SQLCHAR native[64];
  SQLINTEGER nativeLength = 0;
  show("nativesql", SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", SQL_NTS, native, sizeof native, &nativeLength),
       SQL_HANDLE_DBC, dbc);
  SQLHDESC desc = SQL_NULL_HDESC;
  SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &desc, 0, NULL);
  SQLSMALLINT count = 0;
  show("getdescfield", SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, NULL), SQL_HANDLE_DESC, desc);

  /* Catalog patterns with the escape character: a literal underscore and
   * a literal percent sign. */
  exec(stmt, "CREATE TABLE a_b(x INTEGER)");
  exec(stmt, "CREATE TABLE axb(x INTEGER)");
  exec(stmt, "CREATE TABLE \"a%b\"(x INTEGER)");
  exec(stmt, "CREATE TABLE ayyb(x INTEGER)");
  SQLFreeStmt(stmt, SQL_CLOSE);
  char escape[8] = "";
  SQLGetInfo(dbc, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, NULL);
  /* '!' stands for the escape character. */
  const char* patterns[] = {"a!_b", "a!%b", "a_b"};
  for (size_t i = 0; i < sizeof patterns / sizeof patterns[0]; ++i) {
    char pattern[32] = "";
    size_t n = 0;
    for (const char* p = patterns[i]; *p != '\0' && n + sizeof escape < sizeof pattern; ++p)
      n += (size_t)snprintf(pattern + n, sizeof pattern - n, "%s", *p == '!' ? escape : (char[]){*p, '\0'});
    char what[64];
    snprintf(what, sizeof what, "tables %s", patterns[i]);
    names(what, SQLTables(stmt, NULL, 0, NULL, 0, (SQLCHAR*)pattern, SQL_NTS, NULL, 0), stmt);
    snprintf(what, sizeof what, "columns %s", patterns[i]);
    names(what, SQLColumns(stmt, NULL, 0, NULL, 0, (SQLCHAR*)pattern, SQL_NTS, NULL, 0), stmt);
  }

  /* Isolation levels, outside a transaction and inside an open one. */
  isolation("outside", dbc);
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  show("insert in a transaction", exec(stmt, "INSERT INTO c VALUES (4)"), SQL_HANDLE_STMT, stmt);
  isolation("inside", dbc);
  show("rollback", SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc);
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  return 0;
}

static int convert(SQLHSTMT stmt) {
  static const char* values[] = {
      "'42', SQL_INTEGER", "' -7 ', SQL_SMALLINT", "'abc', SQL_INTEGER", "'12abc', SQL_BIGINT",
      "70000, SQL_SMALLINT", "-32768, SQL_SMALLINT", "2147483648, SQL_INTEGER", "3.9e9, SQL_INTEGER",
      "'1e400', SQL_DOUBLE", "'2.5', SQL_DOUBLE", "'1e39', SQL_REAL", "'', SQL_DOUBLE",
      "'x', SQL_NUMERIC", "NULL, SQL_INTEGER", "'abc', SQL_VARCHAR", "'-9223372036854775809', SQL_BIGINT",
      "'9223372036854775807.5', SQL_BIGINT",
  };
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    char text[128];
    snprintf(text, sizeof text, "SELECT {fn CONVERT(%s)}", values[i]);
    char what[128];
    snprintf(what, sizeof what, "convert %s", values[i]);
    SQLRETURN rc = exec(stmt, text);
    if (ok(rc)) rc = SQLFetch(stmt);
    if (!ok(rc)) {
      /* The refusal's record: its SQLSTATE and its text. */
      SQLCHAR s[6] = "-";
      SQLINTEGER native = 0;
      SQLCHAR message[512] = "";
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, s, &native, message, sizeof message, &length);
      printf("%s: %d %s %s\n", what, (int)rc, (const char*)s, (const char*)message);
      continue;
    }
    char value[64] = "";
    SQLLEN ind = 0;
    rc = SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind);
    printf("%s: %d %s %s\n", what, (int)rc, rc == SQL_SUCCESS ? "-" : state(SQL_HANDLE_STMT, stmt),
           ind == SQL_NULL_DATA ? "NULL" : value);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const char* mode = argv[1];
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const SQLRETURN rc =
      SQLConnect(dbc, (SQLCHAR*)argv[2], SQL_NTS, (SQLCHAR*)argv[3], SQL_NTS, (SQLCHAR*)argv[4], SQL_NTS);
  int status = 0;
  if (!ok(rc)) {
    show("connect", rc, SQL_HANDLE_DBC, dbc);
    status = 1;
  } else if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
    status = 1;
  } else {
    if (strcmp(mode, "claims") == 0) status = claims(dbc, stmt);
    else if (strcmp(mode, "convert") == 0) status = convert(stmt);
    else status = 2;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  fflush(stdout);
  return status;
}
