/* An ODBC 3 application on unixODBC's library that makes the calls where a
 * driver could answer success for a failure or fail without a word, and
 * prints one line a call: its result and the first diagnostic record's
 * SQLSTATE ("-" when there is none), then what the call gave back.
 *
 *   odbc_calls attributes DSN UID PWD  statement attributes read into
 *                                      8-byte variables full of 0xAB, set
 *                                      and refused, the rows of each fetch
 *   odbc_calls numbers DSN UID PWD     parameters kept bound from one text
 *                                      to the next, parameter and column
 *                                      numbers beyond the text's
 *   odbc_calls texts DSN UID PWD       a column name of 200 characters, a
 *                                      text length beyond the text, a
 *                                      driver command's number beyond 32 bits
 *   odbc_calls connect DSN UID PWD     a connect, what the connection says
 *                                      of itself afterwards, and its free
 *   odbc_calls rows DSN UID PWD        SQLGetData before the first row, on
 *                                      the row and after the last one (of
 *                                      columns left unread on the row too)
 *   odbc_calls arguments DSN UID PWD   an information type no ODBC version
 *                                      has, a driver connect with a negative
 *                                      output buffer length
 *   odbc_calls gone DSN UID PWD PID [free]
 *                                      the server (process PID) killed while
 *                                      a cursor is open at it: the cursor's
 *                                      close (SQLCloseCursor, or with "free"
 *                                      SQLFreeStmt (SQL_CLOSE)), then the
 *                                      next statement on the handle
 *   odbc_calls querytimeout DSN UID PWD [SQL]
 *                                      with a query time-out of 1 s, the
 *                                      query SELECT 'slow' and then SELECT 1
 *                                      (or the text SQL alone), each with
 *                                      the seconds it took
 *   odbc_calls conntimeout DSN UID PWD the connection time-out set to 0 and
 *                                      to 1, each read back
 *   odbc_calls diagnostics DSN UID PWD three diagnostic records read as
 *                                      applications read them (the length
 *                                      first, by number, again, past the
 *                                      last, narrow and wide, through
 *                                      SQLError), and the states of an
 *                                      invalid column and parameter number
 *   odbc_calls diagnostics2 ...        the same in an ODBC 2 environment
 *   odbc_calls ends DSN UID PWD        in autocommit mode, statements that
 *                                      answer SQL_NO_DATA, a catalog call
 *                                      that fails, and the ends of a cursor
 *                                      left before its last row (on table y
 *                                      of more rows than one block), each
 *                                      followed by a second connection's
 *                                      INSERT INTO x and this one's count
 *                                      of x
 *   odbc_calls commitfailure DSN UID PWD
 *                                      in autocommit mode, 40 rows into
 *                                      table cfK on connection K (0, 1, 2,
 *                                      each a connection of its own), one
 *                                      statement a row: a text on the
 *                                      first, a prepared INSERT with a
 *                                      bound parameter on the second, an
 *                                      INSERT ... RETURNING read to its end
 *                                      and closed on the third; each row
 *                                      said "ROW DONE K id" or "ROW FAILED
 *                                      K id SQLSTATE"
 *   odbc_calls diagfields DSN UID PWD  every field of the diagnostics area
 *                                      of a call with three records, narrow
 *                                      and wide, whole and in buffers too
 *                                      small (0 bytes among them), of a
 *                                      statement, its connection and
 *                                      environment; the row count of an
 *                                      UPDATE; the texts of SQLGetDiagRec,
 *                                      SQLError and their wide forms in 0
 *                                      bytes and without a buffer
 *   odbc_calls latecommit DSN UID PWD  a commit that went wrong, whose
 *                                      answer a fetch, a close or a free took
 *                                      in: SQLGetFunctions,
 *                                      SQLSetCursorName, SQLPrepare,
 *                                      SQLNumParams, SQLFreeStmt and
 *                                      SQLGetInfo after it
 *   odbc_calls leftovers DSN UID PWD   refusals the driver makes itself,
 *                                      each right after a call that failed
 *                                      at the server or at a fetch's
 *                                      conversion, with every record of the
 *                                      statement after each; a success with
 *                                      information read twice, then the
 *                                      next call's records
 *   odbc_calls markers DSN UID PWD     texts with '?' and ':' in comments,
 *                                      literals and names, and some with a
 *                                      marker too (one after a bracketed
 *                                      name holding a comment mark among
 *                                      them): each executed direct
 *                                      (narrow and wide) and prepared with
 *                                      nothing bound but the marker's 7,
 *                                      and its SQLNumParams count
 *   odbc_calls versions DSN UID PWD    an ODBC 3 and an ODBC 2 environment
 *                                      in one process, a connection on
 *                                      each: the states each one answers
 *                                      (a table that is not there, texts
 *                                      read as a number and as dates, a C
 *                                      type out of range), the type codes of
 *                                      a date column and of the type list;
 *                                      searched UPDATEs and DELETEs that
 *                                      change the one row of dates or none
 *                                      (direct, prepared, with data at
 *                                      execution) and their row counts;
 *                                      each environment's
 *                                      commit and rollback (on table ends),
 *                                      its version read back, and its free
 *
 * It is built against unixODBC's library and against iODBC's, and linked to
 * the driver itself (DIRECT_LINK: no driver manager).
 * The exit status is 0 when the program could run its calls (whatever they
 * answered), 1 when it could not connect where it had to, 2 for a wrong
 * command line. */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>
#include <time.h>

#include <sql.h>
#include <sqlext.h>

static SQLHENV env = SQL_NULL_HENV;
static const char* dsn = "";
static const char* uid = "";
static const char* pwd = "";

/* The build against iODBC's library (wide characters of 4 bytes, a driver
 * manager). */
#if defined(SQL_WCHART_CONVERT) && !defined(DIRECT_LINK)
#define IODBC_BUILD 1
#else
#define IODBC_BUILD 0
#endif

/* An ODBC 2 application: it reads diagnostics with SQLError. */
static int odbc2 = 0;

/* The first diagnostic record of a handle, or "-". */
static const char* state(SQLSMALLINT type, SQLHANDLE h) {
  static SQLCHAR s[6];
  SQLINTEGER native = 0;
  SQLCHAR text[1024];
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      odbc2 ? SQLError(type == SQL_HANDLE_ENV ? h : SQL_NULL_HENV, type == SQL_HANDLE_DBC ? h : SQL_NULL_HDBC,
                       type == SQL_HANDLE_STMT ? h : SQL_NULL_HSTMT, s, &native, text, sizeof text, &length)
            : SQLGetDiagRec(type, h, 1, s, &native, text, sizeof text, &length);
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? (const char*)s : "-";
}

static SQLRETURN show(const char* what, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
  printf("%s rc %d %s\n", what, (int)rc, rc == SQL_SUCCESS ? "-" : state(type, h));
  return rc;
}

static SQLRETURN exec(SQLHSTMT stmt, const char* text) {
  SQLFreeStmt(stmt, SQL_CLOSE);
  return SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS);
}

/* The rows left in the statement's result. */
static int rows(SQLHSTMT stmt) {
  int n = 0;
  while (SQLFetch(stmt) == SQL_SUCCESS) ++n;
  return n;
}

static int attributes(SQLHSTMT stmt) {
  static const struct {
    SQLINTEGER attribute;
    const char* name;
  } words[] = {{SQL_ATTR_QUERY_TIMEOUT, "querytimeout"}, {SQL_ATTR_MAX_ROWS, "maxrows"},
               {SQL_ATTR_MAX_LENGTH, "maxlength"},       {SQL_ATTR_ASYNC_ENABLE, "async"},
               {SQL_ATTR_CURSOR_TYPE, "cursortype"},     {SQL_ATTR_ROW_ARRAY_SIZE, "rowarraysize"},
               {SQL_ATTR_PARAMSET_SIZE, "paramsetsize"}, {SQL_ATTR_NOSCAN, "noscan"},
               {SQL_ATTR_CONCURRENCY, "concurrency"},    {SQL_ATTR_RETRIEVE_DATA, "retrievedata"}};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) {
    SQLULEN v;
    memset(&v, 0xAB, sizeof v);
    const SQLRETURN rc = SQLGetStmtAttr(stmt, words[i].attribute, &v, 0, NULL);
    printf("get %s rc %d value %016llx\n", words[i].name, (int)rc, (unsigned long long)v);
  }
  /* Refused or changed, and read back. */
  static const struct {
    SQLINTEGER attribute;
    SQLULEN value;
    const char* name;
  } sets[] = {{SQL_ATTR_PARAMSET_SIZE, 3, "paramsetsize 3"},
              {SQL_ATTR_PARAMSET_SIZE, 1, "paramsetsize 1"},
              {SQL_ATTR_ROW_ARRAY_SIZE, 5, "rowarraysize 5"},
              {SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, "parambindtype 0"},
              {SQL_ATTR_PARAM_BIND_TYPE, 16, "parambindtype 16"},
              {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, "cursorscrollable 0"},
              {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, "cursorscrollable 1"},
              {SQL_ATTR_QUERY_TIMEOUT, 2, "querytimeout 2"},
              {SQL_ATTR_QUERY_TIMEOUT, 0, "querytimeout 0"},
              {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, "noscan 1"},
              {SQL_ATTR_MAX_LENGTH, 100, "maxlength 100"},
              {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, "concurrency 2"},
              {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, "retrievedata 0"},
              {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON, "retrievedata 1"}};
  for (size_t i = 0; i < sizeof sets / sizeof sets[0]; ++i) {
    char what[64];
    snprintf(what, sizeof what, "set %s", sets[i].name);
    show(what, SQLSetStmtAttr(stmt, sets[i].attribute, (SQLPOINTER)sets[i].value, SQL_IS_UINTEGER), SQL_HANDLE_STMT,
         stmt);
    SQLULEN v = 0;
    if (SQLGetStmtAttr(stmt, sets[i].attribute, &v, 0, NULL) == SQL_SUCCESS)
      printf("read %s %llu\n", sets[i].name, (unsigned long long)v);
  }
  exec(stmt, "CREATE TABLE a(v INTEGER)");
  exec(stmt, "INSERT INTO a VALUES (1), (2)");
  /* A refusal after a failure whose records nobody read: its own record. */
  printf("exec nowhere rc %d\n", (int)exec(stmt, "SELECT v FROM nowhere"));
  show("set parambindtype 16 after a failure",
       SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)16, SQL_IS_UINTEGER), SQL_HANDLE_STMT, stmt);
  printf("exec nowhere rc %d\n", (int)exec(stmt, "SELECT v FROM nowhere"));
  show("get scrollable after a failure", SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, NULL, 0, NULL),
       SQL_HANDLE_STMT, stmt);

  /* The rows each fetch brought. */
  SQLULEN fetched = 99;
  show("set rowsfetched", SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, stmt);
  exec(stmt, "SELECT v FROM a ORDER BY v");
  for (int i = 0; i < 3; ++i) {
    const SQLRETURN rc = SQLFetch(stmt);
    printf("fetch rc %d rows %llu\n", (int)rc, (unsigned long long)fetched);
  }
  return 0;
}

static int numbers(SQLHSTMT stmt) {
  exec(stmt, "CREATE TABLE g(v INTEGER)");
  exec(stmt, "INSERT INTO g VALUES (1), (2), (3)");
  SQLINTEGER one = 1;
  SQLPrepare(stmt, (SQLCHAR*)"SELECT v FROM g WHERE v > ?", SQL_NTS);
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &one, 0, NULL);
  show("execute with a marker", SQLExecute(stmt), SQL_HANDLE_STMT, stmt);
  printf("rows %d\n", rows(stmt));
  SQLFreeStmt(stmt, SQL_CLOSE);
  /* The parameter stays bound: a text without markers goes without it. */
  show("execdirect without markers", SQLExecDirect(stmt, (SQLCHAR*)"SELECT v FROM g", SQL_NTS), SQL_HANDLE_STMT,
       stmt);
  printf("rows %d\n", rows(stmt));
  SQLFreeStmt(stmt, SQL_CLOSE);
  /* A text with more markers than bound parameters keeps its error. */
  show("execdirect with two markers",
       SQLExecDirect(stmt, (SQLCHAR*)"SELECT v FROM g WHERE v > ? AND v < ?", SQL_NTS), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);

  /* A number beyond the prepared text's markers raises the count; the
     execution sends what the text's markers ask for. */
  SQLINTEGER four = 4;
  SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO g VALUES (?)", SQL_NTS);
  show("bindparameter 3", SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &one, 0, NULL),
       SQL_HANDLE_STMT, stmt);
  show("bindparameter 1", SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &four, 0, NULL),
       SQL_HANDLE_STMT, stmt);
  show("execute with 3 bound", SQLExecute(stmt), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  /* After a text without markers, the next text's marker takes what is
     bound. */
  SQLPrepare(stmt, (SQLCHAR*)"SELECT v FROM g", SQL_NTS);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  show("bindparameter 1 after a text without markers",
       SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &one, 0, NULL), SQL_HANDLE_STMT, stmt);
  show("execdirect with its marker", SQLExecDirect(stmt, (SQLCHAR*)"SELECT v FROM g WHERE v > ?", SQL_NTS),
       SQL_HANDLE_STMT, stmt);
  printf("rows %d\n", rows(stmt));
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);

  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  show("bindcol 1000", SQLBindCol(stmt, 1000, SQL_C_LONG, &v, 0, &ind), SQL_HANDLE_STMT, stmt);
  show("execdirect", exec(stmt, "SELECT v FROM g"), SQL_HANDLE_STMT, stmt);
  show("fetch with column 1000 bound", SQLFetch(stmt), SQL_HANDLE_STMT, stmt);
  show("bindcol 2 of 1", SQLBindCol(stmt, 2, SQL_C_LONG, &v, 0, &ind), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_UNBIND);
  show("bindcol 1", SQLBindCol(stmt, 1, SQL_C_LONG, &v, 0, &ind), SQL_HANDLE_STMT, stmt);
  show("fetch", SQLFetch(stmt), SQL_HANDLE_STMT, stmt);
  printf("value %d\n", (int)v);
  return 0;
}

static int texts(SQLHSTMT stmt) {
  char name[201];
  memset(name, 'n', 200);
  name[200] = '\0';
  char text[300];
  snprintf(text, sizeof text, "SELECT 1 AS %s", name);
  show("execdirect", exec(stmt, text), SQL_HANDLE_STMT, stmt);
  static const SQLSMALLINT sizes[] = {256, 201, 200, 100};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    SQLCHAR got[256];
    memset(got, '#', sizeof got);
    SQLSMALLINT length = 0;
    char what[64];
    snprintf(what, sizeof what, "describecol buffer %d", (int)sizes[i]);
    show(what, SQLDescribeCol(stmt, 1, got, sizes[i], &length, NULL, NULL, NULL, NULL), SQL_HANDLE_STMT, stmt);
    const size_t kept = strnlen((const char*)got, sizeof got);
    printf("length %d kept %zu same %s\n", (int)length, kept,
           kept < sizeof got && strncmp((const char*)got, name, kept) == 0 ? "yes" : "no");
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  show("execdirect length 0x7fffffff", SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", 0x7fffffff), SQL_HANDLE_STMT, stmt);
  show("execdirect length 9 with its terminator", SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", 9), SQL_HANDLE_STMT,
       stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  show("set_info 99999999999999999999", exec(stmt, "_QV_SET_INFO 99999999999999999999 x"), SQL_HANDLE_STMT, stmt);
  show("set_info 2147483647", exec(stmt, "_QV_SET_INFO 2147483647 x"), SQL_HANDLE_STMT, stmt);
  return 0;
}

/* Columns 1 to `last` as text, after the result and record of each. */
static void getData(SQLHSTMT stmt, const char* when, SQLUSMALLINT last) {
  for (SQLUSMALLINT column = 1; column <= last; ++column) {
    SQLCHAR value[32] = "";
    SQLLEN indicator = 0;
    char what[64];
    snprintf(what, sizeof what, "getdata %s column %u", when, (unsigned)column);
    if (show(what, SQLGetData(stmt, column, SQL_C_CHAR, value, sizeof value, &indicator), SQL_HANDLE_STMT, stmt) ==
        SQL_SUCCESS)
      printf("value %s\n", (const char*)value);
  }
}

static int rowsRead(SQLHSTMT stmt) {
  show("execdirect", exec(stmt, "SELECT 7, 'seven', 2.5"), SQL_HANDLE_STMT, stmt);
  getData(stmt, "before the first fetch", 3);
  show("fetch", SQLFetch(stmt), SQL_HANDLE_STMT, stmt);
  /* Columns 2 and 3 stay unread on the row. */
  getData(stmt, "on the row", 1);
  show("fetch", SQLFetch(stmt), SQL_HANDLE_STMT, stmt);
  getData(stmt, "after the last row", 3);
  return 0;
}

static int arguments(SQLHDBC dbc) {
  SQLCHAR text[64];
  SQLSMALLINT length = 0;
  show("getinfo 65535", SQLGetInfo(dbc, 65535, text, sizeof text, &length), SQL_HANDLE_DBC, dbc);
  SQLHDBC other = SQL_NULL_HDBC;
  if (SQLAllocHandle(SQL_HANDLE_DBC, env, &other) != SQL_SUCCESS) return 1;
  char in[256];
  snprintf(in, sizeof in, "DSN=%s;UID=%s;PWD=%s", dsn, uid, pwd);
  SQLCHAR out[256];
  const SQLRETURN rc =
      SQLDriverConnect(other, NULL, (SQLCHAR*)in, SQL_NTS, out, -1, &length, SQL_DRIVER_NOPROMPT);
  show("driverconnect output length -1", rc, SQL_HANDLE_DBC, other);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
  return 0;
}

/* Kills process `pid` and waits (5 s at most) until it has ended, its
 * sockets closed with it. */
static void killServer(pid_t pid) {
  kill(pid, SIGKILL);
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", (long)pid);
  for (int i = 0; i < 5000; ++i) {
    FILE* f = fopen(path, "r");
    char state = 'Z';
    if (f != NULL) {
      if (fscanf(f, "%*d (%*[^)]) %c", &state) != 1) state = 'Z';
      fclose(f);
    }
    if (state == 'Z' || state == 'X') return;
    usleep(1000);
  }
}

static int gone(SQLHSTMT stmt, pid_t server, int free) {
  show("select", exec(stmt, "SELECT i FROM y"), SQL_HANDLE_STMT, stmt);
  show("fetch", SQLFetch(stmt), SQL_HANDLE_STMT, stmt);
  killServer(server);
  if (free) show("freestmt close", SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt);
  else show("closecursor", SQLCloseCursor(stmt), SQL_HANDLE_STMT, stmt);
  show("select again", SQLExecDirect(stmt, (SQLCHAR*)"SELECT i FROM y", SQL_NTS), SQL_HANDLE_STMT, stmt);
  return 0;
}

static int queryTimeout(SQLHSTMT stmt, const char* only) {
  show("set querytimeout 1", SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, SQL_IS_UINTEGER),
       SQL_HANDLE_STMT, stmt);
  const char* texts[] = {"SELECT 'slow'", "SELECT 1"};
  const size_t count = only != NULL ? 1 : sizeof texts / sizeof texts[0];
  if (only != NULL) texts[0] = only;
  for (size_t i = 0; i < count; ++i) {
    struct timespec begin, end;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    const SQLRETURN rc = exec(stmt, texts[i]);
    clock_gettime(CLOCK_MONOTONIC, &end);
    char what[64];
    snprintf(what, sizeof what, "exec %s", texts[i]);
    show(what, rc, SQL_HANDLE_STMT, stmt);
    printf("took %.3f\n", (double)(end.tv_sec - begin.tv_sec) + (double)(end.tv_nsec - begin.tv_nsec) / 1e9);
  }
  return 0;
}

/* ---- Where autocommit ends a transaction ---- */

static SQLHDBC other = SQL_NULL_HDBC;

/* After each step: the other connection inserts a row into x (it fails
 * with 40001 while this one holds a write lock), and this one counts x on
 * a fresh statement (a count short of the rows inserted is a snapshot kept
 * from before). */
static void afterStep(SQLHDBC dbc, const char* step) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  char what[96];
  SQLAllocHandle(SQL_HANDLE_STMT, other, &s);
  snprintf(what, sizeof what, "%s: insert", step);
  show(what, SQLExecDirect(s, (SQLCHAR*)"INSERT INTO x VALUES (1)", SQL_NTS), SQL_HANDLE_STMT, s);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLINTEGER n = -1;
  if (SQLExecDirect(s, (SQLCHAR*)"SELECT count(*) FROM x", SQL_NTS) == SQL_SUCCESS && SQLFetch(s) == SQL_SUCCESS)
    SQLGetData(s, 1, SQL_C_SLONG, &n, 0, NULL);
  printf("%s: count %d\n", step, (int)n);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

/* A statement executed on a statement handle of its own; with `output`,
 * its one marker bound as an output parameter. */
static void noData(SQLHDBC dbc, const char* step, const char* text, int output) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  if (output) SQLBindParameter(s, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0, &indicator);
  show(step, SQLExecDirect(s, (SQLCHAR*)text, SQL_NTS), SQL_HANDLE_STMT, s);
  /* The statement goes on after the answer, and is freed. */
  char what[96];
  snprintf(what, sizeof what, "%s: close", step);
  show(what, SQLFreeStmt(s, SQL_CLOSE), SQL_HANDLE_STMT, s);
  printf("%s: free rc %d\n", step, (int)SQLFreeHandle(SQL_HANDLE_STMT, s));
  afterStep(dbc, step);
}

/* A cursor over y read to its first row, then ended by `how`. */
static void cursorEnd(SQLHDBC dbc, const char* how) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
  SQLExecDirect(s, (SQLCHAR*)"SELECT i FROM y ORDER BY i", SQL_NTS);
  SQLFetch(s);
  SQLHSTMT after = s;
  if (strcmp(how, "closecursor") == 0) {
    show(how, SQLCloseCursor(s), SQL_HANDLE_STMT, s);
  } else if (strcmp(how, "freestmt close") == 0) {
    show(how, SQLFreeStmt(s, SQL_CLOSE), SQL_HANDLE_STMT, s);
  } else if (strcmp(how, "moreresults") == 0) {
    show(how, SQLMoreResults(s), SQL_HANDLE_STMT, s);
  } else if (strcmp(how, "cancel") == 0) {
    /* Nothing is under way on the statement: the cancel closes its cursor
     * (the driver managers take it as closed), and the handle executes
     * again. */
    show(how, SQLCancel(s), SQL_HANDLE_STMT, s);
    afterStep(dbc, how);
    show("cancel: again", SQLExecDirect(s, (SQLCHAR*)"SELECT i FROM y ORDER BY i", SQL_NTS), SQL_HANDLE_STMT, s);
    show("cancel: fetch", SQLFetch(s), SQL_HANDLE_STMT, s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return;
  } else {
    show(how, SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_HANDLE_DBC, dbc);
    after = SQL_NULL_HSTMT;
  }
  if (after != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, after);
  afterStep(dbc, how);
}

static int ends(SQLHDBC dbc, SQLHSTMT stmt) {
  SQLAllocHandle(SQL_HANDLE_DBC, env, &other);
  if (!SQL_SUCCEEDED(SQLConnect(other, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS))) {
    show("connect other", SQL_ERROR, SQL_HANDLE_DBC, other);
    return 1;
  }
  noData(dbc, "update none", "UPDATE x SET i = 2 WHERE 1 = 0", 0);
  noData(dbc, "delete none", "DELETE FROM x WHERE i = 99", 0);
  /* A procedure that gives no output value for its output parameter. */
  noData(dbc, "call output", "{CALL outonly(?)}", 1);
  /* The columns of view "broken", whose table is gone. */
  show("columns", SQLColumns(stmt, NULL, 0, NULL, 0, (SQLCHAR*)"broken", SQL_NTS, NULL, 0), SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  afterStep(dbc, "columns");
  static const char* const hows[] = {"closecursor", "freestmt close", "moreresults", "cancel", "freehandle"};
  for (size_t i = 0; i < sizeof hows / sizeof hows[0]; ++i) cursorEnd(dbc, hows[i]);
  SQLDisconnect(other);
  SQLFreeHandle(SQL_HANDLE_DBC, other);
  return 0;
}

/* The rows of mode commitfailure. */
static int commitFailure(void) {
  for (int k = 0; k < 3; ++k) {
    SQLHDBC c = SQL_NULL_HDBC;
    SQLHSTMT s = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &c);
    if (!SQL_SUCCEEDED(SQLConnect(c, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS))) {
      show("connect", SQL_ERROR, SQL_HANDLE_DBC, c);
      return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, c, &s);
    char text[100];
    SQLINTEGER value = 0;
    if (k == 1) {
      SQLPrepare(s, (SQLCHAR*)"INSERT INTO cf1 VALUES (?)", SQL_NTS);
      SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0, NULL);
    }
    for (int id = 1; id <= 40; ++id) {
      SQLRETURN rc = SQL_SUCCESS;
      if (k == 0) {
        snprintf(text, sizeof text, "INSERT INTO cf0 VALUES (%d)", id);
        rc = SQLExecDirect(s, (SQLCHAR*)text, SQL_NTS);
      } else if (k == 1) {
        value = id;
        rc = SQLExecute(s);
      } else {
        /* Each call from the execute to the close may answer the commit's
         * failure: the first one that fails is the row's. */
        snprintf(text, sizeof text, "INSERT INTO cf2 VALUES (%d) RETURNING id", id);
        rc = SQLExecDirect(s, (SQLCHAR*)text, SQL_NTS);
        SQLINTEGER got = 0;
        if (SQL_SUCCEEDED(rc)) rc = SQLFetch(s);
        if (SQL_SUCCEEDED(rc)) rc = SQLGetData(s, 1, SQL_C_SLONG, &got, 0, NULL);
        if (SQL_SUCCEEDED(rc) && got != id) printf("ROW %d %d came back as %d\n", k, id, (int)got);
        if (SQL_SUCCEEDED(rc)) {
          rc = SQLFetch(s);
          if (rc == SQL_NO_DATA) rc = SQL_SUCCESS;
          else if (SQL_SUCCEEDED(rc)) printf("ROW %d %d has a second row\n", k, id);
        }
        if (SQL_SUCCEEDED(rc)) rc = SQLCloseCursor(s);
      }
      if (SQL_SUCCEEDED(rc)) printf("ROW DONE %d %d\n", k, id);
      else printf("ROW FAILED %d %d %s\n", k, id, state(SQL_HANDLE_STMT, s));
      /* After the state is read: the call clears the diagnostics. */
      if (k == 2 && !SQL_SUCCEEDED(rc)) SQLFreeStmt(s, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(c);
    SQLFreeHandle(SQL_HANDLE_DBC, c);
  }
  return 0;
}

/* What follows the last ']' of a message (the driver's prefix goes). */
static const char* tail(const char* text) {
  const char* end = strrchr(text, ']');
  return end != NULL ? end + 1 : text;
}

/* Record n read as applications read it: its length asked first without a
 * buffer, then the record with room for it. */
static void record(SQLHSTMT stmt, SQLSMALLINT n) {
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, n, NULL, NULL, NULL, 0, &length);
  /* Without a buffer nothing is cut: either success will do. */
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) printf("rec %d length ok", (int)n);
  else printf("rec %d length rc %d", (int)n, (int)rc);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    printf("\n");
    return;
  }
  SQLCHAR state[6] = "";
  SQLINTEGER native = -1;
  SQLCHAR text[1024];
  SQLSMALLINT again = -1;
  rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, n, state, &native, text, (SQLSMALLINT)(length + 1), &again);
  printf(" then rc %d %s native %d %s%s\n", (int)rc, (const char*)state, (int)native, tail((const char*)text),
         again == length && strlen((const char*)text) == (size_t)length ? " whole" : " cut");
}

/* The same through the wide form: the SQLSTATE and the message's end. */
static void recordW(SQLHSTMT stmt, SQLSMALLINT n) {
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, n, NULL, NULL, NULL, 0, &length);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) printf("wide rec %d length ok", (int)n);
  else printf("wide rec %d length rc %d", (int)n, (int)rc);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    printf("\n");
    return;
  }
  SQLWCHAR state[6];
  SQLWCHAR text[1024];
  SQLSMALLINT again = -1;
  rc = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, n, state, NULL, text, (SQLSMALLINT)(length + 1), &again);
  char narrowState[6];
  char narrowText[1024];
  size_t i = 0;
  for (; i < 5; ++i) narrowState[i] = (char)state[i];
  narrowState[5] = '\0';
  for (i = 0; i + 1 < sizeof narrowText && text[i] != 0; ++i) narrowText[i] = (char)text[i];
  narrowText[i] = '\0';
  printf(" then rc %d %s %s%s\n", (int)rc, narrowState, tail(narrowText),
         again == length && i == (size_t)length ? " whole" : " cut");
}

static void readRecords(SQLHSTMT stmt);

static int diagnostics(SQLHDBC dbc, SQLHSTMT stmt) {
  const SQLRETURN called =
      exec(stmt, "CALL rdapeer_diagnostics('42000', 7, 'first', '42S02', 0, 'second', 'HY000', 0, 'third')");
  printf("call rc %d\n", (int)called);
  SQLCHAR state[6] = "";
  SQLCHAR text[1024];
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQL_SUCCESS;
  if (!odbc2) readRecords(stmt);
  /* SQLError takes the records away, in their order. */
  for (;;) {
    SQLINTEGER native = 0;
    rc = SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    printf("sqlerror %s native %d %s\n", (const char*)state, (int)native, tail((const char*)text));
  }
  printf("sqlerror rc %d\n", (int)rc);
  if (!odbc2) record(stmt, 1);

  /* An invalid column number and an invalid parameter number. */
  show("execdirect", exec(stmt, "SELECT 1"), SQL_HANDLE_STMT, stmt);
  show("fetch", SQLFetch(stmt), SQL_HANDLE_STMT, stmt);
  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  show("getdata column 5 of 1", SQLGetData(stmt, 5, SQL_C_LONG, &v, 0, &ind), SQL_HANDLE_STMT, stmt);
  SQLCHAR name[32];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
  show("describecol 0", SQLDescribeCol(stmt, 0, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
       SQL_HANDLE_STMT, stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  show("prepare", SQLPrepare(stmt, (SQLCHAR*)"SELECT ?, ?", SQL_NTS), SQL_HANDLE_STMT, stmt);
  show("describeparam 3 of 2", SQLDescribeParam(stmt, 3, &type, &size, &digits, &nullable), SQL_HANDLE_STMT, stmt);
  return 0;
}

/* The records by number, as an ODBC 3 application reads them. */
static void readRecords(SQLHSTMT stmt) {
  for (SQLSMALLINT n = 1; n <= 4; ++n) record(stmt, n);
  /* Read again, in another order. */
  record(stmt, 3);
  record(stmt, 1);
  recordW(stmt, 2);
  recordW(stmt, 4);
  SQLCHAR state[6] = "";
  SQLCHAR text[1024];
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 2, state, NULL, text, 5, &length);
  printf("rec 2 in 5 bytes rc %d %s kept %d length %s\n", (int)rc, (const char*)state, (int)strlen((const char*)text),
         length > 5 ? "whole" : "cut");
  printf("rec 0 rc %d\n", (int)SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 0, state, NULL, text, sizeof text, &length));
  printf("rec 1 in -1 bytes rc %d\n", (int)SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, NULL, text, -1, &length));
  SQLINTEGER count = -1;
  rc = SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, NULL);
  printf("diagfield number rc %d count %d\n", (int)rc, (int)count);
  SQLCHAR fieldState[6] = "";
  rc = SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, fieldState, sizeof fieldState, &length);
  printf("diagfield 2 sqlstate rc %d %s\n", (int)rc, (const char*)fieldState);
}

/* ---- The fields of the diagnostics area ---- */

/* A narrow text field of record `n` into `size` bytes (a buffer of 80 whose
 * bytes beyond `size` are checked untouched; no buffer for -1): its result,
 * length and text. */
static void textField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT n, SQLSMALLINT id, const char* name, int size) {
  SQLCHAR buffer[80];
  memset(buffer, '#', sizeof buffer);
  SQLSMALLINT length = -7;
  const SQLRETURN rc =
      SQLGetDiagField(type, h, n, id, size < 0 ? NULL : buffer, (SQLSMALLINT)(size < 0 ? 0 : size), &length);
  int guarded = 1;
  for (int i = size < 0 ? 0 : size; i < (int)sizeof buffer; ++i) guarded &= buffer[i] == '#';
  printf("%s %d in %d rc %d length %d", name, (int)n, size, (int)rc, (int)length);
  if (size > 0 && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) printf(" '%s'", tail((const char*)buffer));
  printf("%s\n", guarded ? "" : " OVERRUN");
}

/* The same through the wide form; `size` in bytes, the text narrowed for
 * printing. */
static void textFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT n, SQLSMALLINT id, const char* name, int size) {
  SQLWCHAR buffer[80];
  memset(buffer, 0x23, sizeof buffer);
  SQLSMALLINT length = -7;
  const SQLRETURN rc =
      SQLGetDiagFieldW(type, h, n, id, size < 0 ? NULL : buffer, (SQLSMALLINT)(size < 0 ? 0 : size), &length);
  int guarded = 1;
  for (int i = size < 0 ? 0 : size; i < (int)sizeof buffer; ++i) guarded &= ((unsigned char*)buffer)[i] == 0x23;
  printf("wide %s %d in %d rc %d length %d", name, (int)n, size, (int)rc, (int)length);
  if (size > 0 && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) {
    char narrow[80];
    size_t i = 0;
    for (; i + 1 < sizeof narrow && i < (size_t)size / sizeof(SQLWCHAR) && buffer[i] != 0; ++i)
      narrow[i] = (char)buffer[i];
    narrow[i] = '\0';
    printf(" '%s'", tail(narrow));
  }
  printf("%s\n", guarded ? "" : " OVERRUN");
}

/* A field whose value is a number of `bytes` bytes. */
static void numberField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT n, SQLSMALLINT id, const char* name, int bytes) {
  unsigned char value[16];
  memset(value, 0xAB, sizeof value);
  const SQLRETURN rc = SQLGetDiagField(type, h, n, id, value, 0, NULL);
  long long v = 0;
  if (bytes == 2) v = *(SQLSMALLINT*)value;
  else if (bytes == 4) v = *(SQLINTEGER*)value;
  else v = *(SQLLEN*)value;
  int guarded = 1;
  for (int i = bytes; i < (int)sizeof value; ++i) guarded &= value[i] == 0xAB;
  printf("%s %d rc %d", name, (int)n, (int)rc);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) printf(" value %lld", v);
  printf("%s\n", guarded ? "" : " OVERRUN");
}

/* Every field of a handle's diagnostics area. */
static void allFields(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT records) {
  numberField(type, h, 0, SQL_DIAG_NUMBER, "number", 4);
  numberField(type, h, 0, SQL_DIAG_RETURNCODE, "returncode", 2);
  for (SQLSMALLINT n = 1; n <= records + 1; ++n) {
    textField(type, h, n, SQL_DIAG_SQLSTATE, "sqlstate", 64);
    numberField(type, h, n, SQL_DIAG_NATIVE, "native", 4);
    textField(type, h, n, SQL_DIAG_MESSAGE_TEXT, "message", 64);
    textField(type, h, n, SQL_DIAG_CLASS_ORIGIN, "class origin", 64);
    textField(type, h, n, SQL_DIAG_SUBCLASS_ORIGIN, "subclass origin", 64);
    textField(type, h, n, SQL_DIAG_CONNECTION_NAME, "connection name", 64);
    textField(type, h, n, SQL_DIAG_SERVER_NAME, "server name", 64);
  }
}

static int diagFields(SQLHDBC dbc, SQLHSTMT stmt) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  exec(stmt, "DROP TABLE IF EXISTS u");
  exec(stmt, "CREATE TABLE u(i INTEGER)");
  exec(stmt, "INSERT INTO u VALUES (1), (2), (3)");
  printf("update rc %d\n", (int)exec(stmt, "UPDATE u SET i = i + 1 WHERE i < 3"));
  numberField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, "row count", 8);
  numberField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, "returncode", 2);
  numberField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, "number", 4);
  numberField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, "sqlstate past the last", 4);

  printf("call rc %d\n", (int)exec(stmt, "CALL rdapeer_diagnostics('42000', 7, 'first', '42S02', 0, 'second', "
                                         "'HY000', 0, 'third')"));
  allFields(SQL_HANDLE_STMT, stmt, 3);
  numberField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, "row count", 8);
  numberField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, "row number", 8);
  numberField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_COLUMN_NUMBER, "column number", 4);
  numberField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, "dynamic function code", 4);
  textField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, "dynamic function", 64);
  /* Short buffers: none, 0 bytes, the SQLSTATE without its terminator.
   * (iODBC reads the terminator of its own wide copy of a 0-byte buffer,
   * which the driver may not write: the build against iODBC leaves that
   * call out.) */
  textField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, "message", -1);
#if !IODBC_BUILD
  textField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, "message", 0);
#endif
  textField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, "message", 10);
  textField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, "sqlstate", 5);
  textField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, "sqlstate", 6);
  textFieldW(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, "sqlstate", 64 * sizeof(SQLWCHAR));
  textFieldW(SQL_HANDLE_STMT, stmt, 3, SQL_DIAG_MESSAGE_TEXT, "message", 64 * sizeof(SQLWCHAR));
  textFieldW(SQL_HANDLE_STMT, stmt, 3, SQL_DIAG_MESSAGE_TEXT, "message", 0);
  textFieldW(SQL_HANDLE_STMT, stmt, 3, SQL_DIAG_MESSAGE_TEXT, "message", -1);
  textFieldW(SQL_HANDLE_STMT, stmt, 3, SQL_DIAG_MESSAGE_TEXT, "message", 10 * sizeof(SQLWCHAR));
  textFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, "class origin", 64 * sizeof(SQLWCHAR));
  textFieldW(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SUBCLASS_ORIGIN, "subclass origin", 64 * sizeof(SQLWCHAR));
  /* Arguments out of range. */
  numberField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NATIVE, "native of record 0", 4);
  numberField(SQL_HANDLE_STMT, stmt, 1, 999, "field 999", 4);
  /* (iODBC asks malloc for a negative length's wide copy.) */
#if !IODBC_BUILD
  {
    SQLCHAR buffer[16];
    SQLSMALLINT length = -7;
    printf("message in -2 rc %d\n",
           (int)SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, buffer, -2, &length));
  }
#endif

  /* SQLGetDiagRec, SQLError and their wide forms: a text cut (into 0 bytes,
   * or without a buffer) is told by the result. */
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR text[64];
  SQLWCHAR wide[64];
  SQLWCHAR wideState[6];
  SQLSMALLINT length = -7;
  /* Under iODBC a narrow text goes through a wide copy of the buffer, whose
   * terminator iODBC reads: one character of room there. */
  const SQLSMALLINT least = IODBC_BUILD ? 1 : 0;
  SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, least, &length);
  printf("diagrec in %d rc %d length %d\n", (int)least, (int)rc, (int)length);
  rc = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, NULL, 0, &length);
  printf("diagrec without a buffer rc %d length %d\n", (int)rc, (int)length);
  rc = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, wideState, &native, wide, 0, &length);
  printf("wide diagrec in 0 rc %d length %d\n", (int)rc, (int)length);
  rc = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, wideState, &native, NULL, 0, &length);
  printf("wide diagrec without a buffer rc %d length %d\n", (int)rc, (int)length);
  rc = SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, least, &length);
  printf("sqlerror in %d rc %d length %d\n", (int)least, (int)rc, (int)length);
  rc = SQLErrorW(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, wideState, &native, wide, 0, &length);
  printf("wide sqlerror in 0 rc %d length %d\n", (int)rc, (int)length);
  rc = SQLErrorW(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, wideState, &native, wide, 5, &length);
  printf("wide sqlerror in 5 rc %d length %d\n", (int)rc, (int)length);

  /* A connection's and an environment's own records. */
  printf("set 999 rc %d\n", (int)SQLSetConnectAttr(dbc, 999, (SQLPOINTER)1, 0));
  allFields(SQL_HANDLE_DBC, dbc, 1);
  printf("set env 999 rc %d\n", (int)SQLSetEnvAttr(env, 999, (SQLPOINTER)1, 0));
  allFields(SQL_HANDLE_ENV, env, 1);
  numberField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_ROW_COUNT, "connection row count", 8);
  return 0;
}

/* ---- Two environments of two ODBC versions ---- */

/* The first record of a handle, read as an application of `version` reads
 * it (SQLError for ODBC 2), or "-". */
static const char* stateIn(int version, SQLHENV e, SQLHDBC d, SQLHSTMT s) {
  static SQLCHAR st[6];
  SQLINTEGER native = 0;
  SQLCHAR text[1024];
  SQLSMALLINT length = 0;
  SQLRETURN rc;
  if (version == 2) rc = SQLError(e, d, s, st, &native, text, sizeof text, &length);
  else if (s != SQL_NULL_HSTMT) rc = SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, st, &native, text, sizeof text, &length);
  else if (d != SQL_NULL_HDBC) rc = SQLGetDiagRec(SQL_HANDLE_DBC, d, 1, st, &native, text, sizeof text, &length);
  else rc = SQLGetDiagRec(SQL_HANDLE_ENV, e, 1, st, &native, text, sizeof text, &length);
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? (const char*)st : "-";
}

/* The states and type codes one connection answers, each line led by
 * "odbcN". */
static void versionChecks(int version, SQLHENV e, SQLHDBC d) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (SQLAllocHandle(SQL_HANDLE_STMT, d, &s) != SQL_SUCCESS) {
    printf("odbc%d allocstmt failed\n", version);
    return;
  }
  SQLRETURN rc = SQLExecDirect(s, (SQLCHAR*)"SELECT v FROM nowhere", SQL_NTS);
  printf("odbc%d missing table rc %d %s\n", version, (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  SQLFreeStmt(s, SQL_CLOSE);

  rc = SQLExecDirect(s, (SQLCHAR*)"SELECT 'abc', 'notadate', '2024-02-30'", SQL_NTS);
  if (rc == SQL_SUCCESS) rc = SQLFetch(s);
  SQLINTEGER n = 0;
  SQLLEN indicator = 0;
  rc = SQLGetData(s, 1, SQL_C_SLONG, &n, 0, &indicator);
  printf("odbc%d text as number rc %d %s\n", version, (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  char date[16];
  rc = SQLGetData(s, 2, version == 2 ? SQL_C_DATE : SQL_C_TYPE_DATE, date, sizeof date, &indicator);
  printf("odbc%d text as date rc %d %s\n", version, (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  rc = SQLGetData(s, 3, version == 2 ? SQL_C_DATE : SQL_C_TYPE_DATE, date, sizeof date, &indicator);
  printf("odbc%d february 30 as date rc %d %s\n", version, (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  rc = SQLGetData(s, 1, 12345, date, sizeof date, &indicator);
  printf("odbc%d c type 12345 rc %d %s\n", version, (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  SQLFreeStmt(s, SQL_CLOSE);

  SQLSMALLINT type = 0;
  rc = SQLExecDirect(s, (SQLCHAR*)"SELECT d FROM dates", SQL_NTS);
  if (rc == SQL_SUCCESS) rc = SQLDescribeCol(s, 1, NULL, 0, NULL, &type, NULL, NULL, NULL);
  SQLLEN concise = 0;
  if (rc == SQL_SUCCESS) rc = SQLColAttribute(s, 1, SQL_DESC_CONCISE_TYPE, NULL, 0, NULL, &concise);
  printf("odbc%d date column rc %d type %d concise %d\n", version, (int)rc, (int)type, (int)concise);
  SQLFreeStmt(s, SQL_CLOSE);

  /* The type list's codes, and the date type asked by its code. */
  printf("odbc%d types", version);
  rc = SQLGetTypeInfo(s, SQL_ALL_TYPES);
  while (rc == SQL_SUCCESS && (rc = SQLFetch(s)) == SQL_SUCCESS) {
    SQLSMALLINT code = 0;
    SQLGetData(s, 2, SQL_C_SSHORT, &code, 0, NULL);
    printf(" %d", (int)code);
  }
  printf(" rc %d\n", (int)rc);
  SQLFreeStmt(s, SQL_CLOSE);
  rc = SQLGetTypeInfo(s, version == 2 ? SQL_DATE : SQL_TYPE_DATE);
  printf("odbc%d date type", version);
  while (rc == SQL_SUCCESS && (rc = SQLFetch(s)) == SQL_SUCCESS) {
    SQLSMALLINT code = 0, verbose = 0, sub = 0;
    SQLLEN subIndicator = 0;
    SQLGetData(s, 2, SQL_C_SSHORT, &code, 0, NULL);
    SQLGetData(s, 16, SQL_C_SSHORT, &verbose, 0, NULL);
    SQLGetData(s, 17, SQL_C_SSHORT, &sub, 0, &subIndicator);
    printf(" %d %d %d", (int)code, (int)verbose, subIndicator == SQL_NULL_DATA ? -1 : (int)sub);
  }
  printf(" rc %d\n", (int)rc);
  SQLFreeStmt(s, SQL_CLOSE);

  /* Searched UPDATEs and DELETEs of the one row of dates that change it or
   * none, run directly, prepared with a parameter (0: none, 1: the row), and
   * with that parameter given at execution; each with its row count. */
  static const char* const direct[] = {"UPDATE dates SET d = d WHERE 1 = 0", "DELETE FROM dates WHERE d IS NULL",
                                       "UPDATE dates SET d = d"};
  for (size_t i = 0; i < sizeof direct / sizeof direct[0]; ++i) {
    SQLLEN count = -7;
    rc = SQLExecDirect(s, (SQLCHAR*)direct[i], SQL_NTS);
    const SQLRETURN counted = SQLRowCount(s, &count);
    printf("odbc%d %s rc %d count %ld", version, direct[i], (int)rc, (long)count);
    printf(counted == SQL_SUCCESS ? "\n" : " rc %d %s\n", (int)counted, stateIn(version, e, SQL_NULL_HDBC, s));
  }
  SQLINTEGER row = 0;
  SQLPrepare(s, (SQLCHAR*)"UPDATE dates SET d = d WHERE ? = 1", SQL_NTS);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &row, 0, NULL);
  for (row = 0; row <= 1; ++row) {
    SQLLEN count = -7;
    rc = SQLExecute(s);
    const SQLRETURN counted = SQLRowCount(s, &count);
    printf("odbc%d prepared update of %d rc %d count %ld", version, (int)row, (int)rc, (long)count);
    printf(counted == SQL_SUCCESS ? "\n" : " rc %d %s\n", (int)counted, stateIn(version, e, SQL_NULL_HDBC, s));
  }
  SQLFreeStmt(s, SQL_RESET_PARAMS);
  SQLLEN atExecution = SQL_DATA_AT_EXEC;
  SQLPrepare(s, (SQLCHAR*)"DELETE FROM dates WHERE ? = 1", SQL_NTS);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, (SQLPOINTER)1, 0, &atExecution);
  rc = SQLExecute(s);
  SQLPOINTER token = NULL;
  if (rc == SQL_NEED_DATA) rc = SQLParamData(s, &token);
  row = 0;
  if (rc == SQL_NEED_DATA) rc = SQLPutData(s, &row, sizeof row);
  if (rc == SQL_SUCCESS) rc = SQLParamData(s, &token);
  printf("odbc%d delete at execution rc %d\n", version, (int)rc);
  /* The statement goes on after it: its row count, its close, the reset of
   * its parameters, the next text; and it can be freed. */
  SQLLEN count = -7;
  rc = SQLRowCount(s, &count);
  printf("odbc%d then count rc %d %ld %s", version, (int)rc, (long)count, stateIn(version, e, SQL_NULL_HDBC, s));
  rc = SQLFreeStmt(s, SQL_CLOSE);
  printf(" close rc %d %s", (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  rc = SQLFreeStmt(s, SQL_RESET_PARAMS);
  printf(" reset rc %d %s", (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  rc = SQLExecDirect(s, (SQLCHAR*)"UPDATE dates SET d = d", SQL_NTS);
  printf(" next rc %d %s", (int)rc, stateIn(version, e, SQL_NULL_HDBC, s));
  rc = SQLFreeHandle(SQL_HANDLE_STMT, s);
  printf(" free rc %d\n", (int)rc);
}

static int versions(void) {
  /* Each line out before anything can go wrong after it. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  SQLHENV e3 = SQL_NULL_HENV, e2 = SQL_NULL_HENV;
  SQLHDBC d3 = SQL_NULL_HDBC, d2 = SQL_NULL_HDBC;
  /* The ODBC 3 environment is set up first, the ODBC 2 one after it: each
   * keeps its own version, whichever came last. */
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e3);
  SQLSetEnvAttr(e3, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e2);
  SQLSetEnvAttr(e2, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, e3, &d3);
  SQLAllocHandle(SQL_HANDLE_DBC, e2, &d2);
  if (!SQL_SUCCEEDED(SQLConnect(d3, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS)) ||
      !SQL_SUCCEEDED(SQLConnect(d2, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS))) {
    printf("connect failed\n");
    return 1;
  }
  SQLSetConnectAttr(d3, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  SQLSetConnectAttr(d2, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  /* Each connection in turn, the ODBC 3 one again after the ODBC 2 one. */
  versionChecks(3, e3, d3);
  versionChecks(2, e2, d2);
  versionChecks(3, e3, d3);
  /* An environment's commit or rollback ends its own connections'
   * transactions, not the other environment's. */
  SQLSetConnectAttr(d3, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  SQLSetConnectAttr(d2, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  SQLHSTMT s3 = SQL_NULL_HSTMT, s2 = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, d3, &s3);
  SQLAllocHandle(SQL_HANDLE_STMT, d2, &s2);
  printf("odbc3 insert rc %d\n", (int)SQLExecDirect(s3, (SQLCHAR*)"INSERT INTO ends VALUES (3)", SQL_NTS));
  printf("odbc2 rollback rc %d\n", (int)SQLEndTran(SQL_HANDLE_ENV, e2, SQL_ROLLBACK));
  printf("odbc3 commit rc %d\n", (int)SQLEndTran(SQL_HANDLE_ENV, e3, SQL_COMMIT));
  printf("odbc2 insert rc %d\n", (int)SQLExecDirect(s2, (SQLCHAR*)"INSERT INTO ends VALUES (2)", SQL_NTS));
  printf("odbc3 rollback rc %d\n", (int)SQLEndTran(SQL_HANDLE_ENV, e3, SQL_ROLLBACK));
  printf("odbc2 commit rc %d\n", (int)SQLEndTran(SQL_HANDLE_ENV, e2, SQL_COMMIT));
  SQLFreeHandle(SQL_HANDLE_STMT, s3);
  SQLFreeHandle(SQL_HANDLE_STMT, s2);
  SQLINTEGER v3 = 0, v2 = 0;
  SQLGetEnvAttr(e3, SQL_ATTR_ODBC_VERSION, &v3, 0, NULL);
  SQLGetEnvAttr(e2, SQL_ATTR_ODBC_VERSION, &v2, 0, NULL);
  printf("versions %d %d\n", (int)v3, (int)v2);
  /* An environment with a connection is not freed (the driver managers
   * answer that themselves, iODBC freeing its own record all the same);
   * one without is, and the other goes on. */
#ifdef DIRECT_LINK
  SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_ENV, e3);
  printf("free odbc3 environment with its connection rc %d %s\n", (int)rc,
         rc == SQL_SUCCESS ? "-" : stateIn(3, e3, SQL_NULL_HDBC, SQL_NULL_HSTMT));
#endif
  SQLDisconnect(d2);
  SQLFreeHandle(SQL_HANDLE_DBC, d2);
  printf("free odbc2 environment rc %d\n", (int)SQLFreeHandle(SQL_HANDLE_ENV, e2));
  versionChecks(3, e3, d3);
  SQLDisconnect(d3);
  SQLFreeHandle(SQL_HANDLE_DBC, d3);
  printf("free odbc3 environment rc %d\n", (int)SQLFreeHandle(SQL_HANDLE_ENV, e3));
  return 0;
}

static int connTimeout(SQLHDBC dbc) {
  static const SQLULEN values[] = {0, 1};
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    char what[64];
    snprintf(what, sizeof what, "set conntimeout %lu", (unsigned long)values[i]);
    show(what, SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)values[i], SQL_IS_UINTEGER),
         SQL_HANDLE_DBC, dbc);
    SQLUINTEGER got = 99;
    const SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &got, sizeof got, NULL);
    printf("get conntimeout rc %d value %u\n", (int)rc, (unsigned)got);
  }
  return 0;
}

/* The first row's first value as text after an execution, or "-". */
static const char* firstValue(SQLHSTMT stmt, SQLRETURN rc) {
  static char value[64];
  SQLLEN ind = 0;
  if ((rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) || SQLFetch(stmt) != SQL_SUCCESS ||
      SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind) != SQL_SUCCESS)
    return "-";
  return value;
}

/* Each text executed with no parameter bound (narrow and wide, direct and
 * prepared), or, for a text with a marker, with 7 bound to it: the result,
 * the first value, and the markers SQLNumParams counts. */
/* A commit no call waited for that went wrong, its answer taken in by a
 * free whose handle is gone (the second of two queries on table seq, the
 * first read to its 101st row and closed): the calls after it that may
 * answer only success or an error, then one that may answer with
 * information. */
static int lateCommit(SQLHDBC dbc, SQLHSTMT stmt) {
  SQLHSTMT second = SQL_NULL_HSTMT;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second) != SQL_SUCCESS) return 1;
  show("second", exec(second, "SELECT x FROM seq"), SQL_HANDLE_STMT, second);
  show("first", exec(stmt, "SELECT x FROM seq"), SQL_HANDLE_STMT, stmt);
  /* A fetch answers only where it says more than success: a commit that
   * went with a block's request may be told to the fetch after it. */
  for (int i = 0; i < 101; ++i) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc != SQL_SUCCESS) show("fetch", rc, SQL_HANDLE_STMT, stmt);
  }
  show("close", SQLCloseCursor(stmt), SQL_HANDLE_STMT, stmt);
  show("free", SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_HANDLE_DBC, dbc);
  SQLUSMALLINT exists = 0;
  show("getfunctions", SQLGetFunctions(dbc, SQL_API_SQLFETCH, &exists), SQL_HANDLE_DBC, dbc);
  show("setcursorname", SQLSetCursorName(stmt, (SQLCHAR*)"late", SQL_NTS), SQL_HANDLE_STMT, stmt);
  show("prepare", SQLPrepare(stmt, (SQLCHAR*)"SELECT x FROM seq WHERE x = ?", SQL_NTS), SQL_HANDLE_STMT, stmt);
  SQLSMALLINT count = 0;
  show("numparams", SQLNumParams(stmt, &count), SQL_HANDLE_STMT, stmt);
  show("freestmt", SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_HANDLE_STMT, stmt);
  SQLCHAR name[64];
  show("getinfo", SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, NULL), SQL_HANDLE_DBC, dbc);
  return 0;
}

/* A call's result and the SQLSTATE of every record of the statement, read
 * by number and left in place. */
static void allStates(const char* what, SQLRETURN rc, SQLHSTMT stmt) {
  printf("%s rc %d", what, (int)rc);
  SQLCHAR s[6];
  SQLCHAR text[1024];
  SQLSMALLINT length = 0;
  SQLINTEGER native = 0;
  for (SQLSMALLINT n = 1; n <= 8; ++n) {
    const SQLRETURN r = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, n, s, &native, text, sizeof text, &length);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) break;
    printf(" %s", (const char*)s);
  }
  printf("\n");
}

static int leftovers(SQLHSTMT stmt) {
  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  SQLCHAR text[64];
  SQLSMALLINT small = 0;
  SQLULEN size = 0;
  SQLLEN number = 0;
  /* A value a fetch cannot convert, its cursor left open. */
  for (int i = 0; i < 2; ++i) {
    exec(stmt, "SELECT 'abc'");
    SQLBindCol(stmt, 1, SQL_C_SLONG, &v, 0, &ind);
    allStates("fetch", SQLFetch(stmt), stmt);
    if (i == 0)
      allStates("colattribute",
                SQLColAttribute(stmt, 1, SQL_DESC_BASE_TABLE_NAME, text, sizeof text, &small, &number), stmt);
    else
      allStates("describecol", SQLDescribeCol(stmt, 9, text, sizeof text, &small, &small, &size, &small, &small),
                stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
  }
  /* A query the server refuses, then a C type the driver lacks. */
  allStates("nowhere", exec(stmt, "SELECT v FROM nowhere"), stmt);
  SQLBIGINT big = 1;
  allStates("bindparameter", SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, NULL),
            stmt);
  /* A success with information keeps its record through the diagnostic
   * functions, until the next call. */
  exec(stmt, "SELECT 'abcdef'");
  SQLFetch(stmt);
  allStates("getdata cut", SQLGetData(stmt, 1, SQL_C_CHAR, text, 4, &ind), stmt);
  SQLINTEGER count = -1;
  SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, NULL);
  printf("number %d\n", (int)count);
  allStates("again", SQL_SUCCESS_WITH_INFO, stmt);
  allStates("getdata rest", SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), stmt);
  printf("rest %s\n", (const char*)text);
  return 0;
}

static int markers(SQLHSTMT stmt) {
  /* The text with a marker first: a parameter beyond a prepared text's
   * markers could not be bound. */
  static const char* const texts[] = {
      "SELECT ? -- why? :a",
      "SELECT 1 -- is it?",
      "SELECT 1 /* why? */",
      "SELECT 1 -- note: a colon",
      "SELECT 1 /* :name and ? */ -- 'quoted?",
      "SELECT '?:', \"a:b\" FROM (SELECT 2 AS \"a:b\")",
      /* A bracket holding a comment mark right after a word, a ")" or a
       * literal: a quoted name to the server, its marker after it. */
      "SELECT 7 AS[x/*] WHERE 7 = ?",
      "SELECT (7)[x/*] WHERE ? = 7",
      "SELECT '7'[x/*] WHERE 7 = ? -- ?",
  };
  SQLINTEGER seven = 7;
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    const int bound = strchr(texts[i], '?') == texts[i] + 7 || i >= 6;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (bound) SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &seven, 0, NULL);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)texts[i], SQL_NTS);
    printf("markers %zu direct rc %d %s", i, (int)rc, rc == SQL_SUCCESS ? "-" : state(SQL_HANDLE_STMT, stmt));
    printf(" value %s\n", firstValue(stmt, rc));
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLWCHAR wide[128];
    size_t n = 0;
    for (; texts[i][n] != '\0' && n + 1 < sizeof wide / sizeof wide[0]; ++n) wide[n] = (SQLWCHAR)texts[i][n];
    wide[n] = 0;
    rc = SQLExecDirectW(stmt, wide, SQL_NTS);
    printf("markers %zu directw rc %d %s", i, (int)rc, rc == SQL_SUCCESS ? "-" : state(SQL_HANDLE_STMT, stmt));
    printf(" value %s\n", firstValue(stmt, rc));
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLSMALLINT count = -1;
    rc = SQLPrepare(stmt, (SQLCHAR*)texts[i], SQL_NTS);
    if (rc == SQL_SUCCESS) rc = SQLNumParams(stmt, &count);
    printf("markers %zu numparams rc %d count %d\n", i, (int)rc, (int)count);
    rc = SQLExecute(stmt);
    printf("markers %zu execute rc %d %s", i, (int)rc, rc == SQL_SUCCESS ? "-" : state(SQL_HANDLE_STMT, stmt));
    printf(" value %s\n", firstValue(stmt, rc));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7 || (argc > 5 && strcmp(argv[1], "gone") != 0 && strcmp(argv[1], "querytimeout") != 0) ||
      (argc > 6 && strcmp(argv[1], "gone") != 0))
    return 2;
  const char* mode = argv[1];
  dsn = argv[2];
  uid = argv[3];
  pwd = argv[4];
  if (strcmp(mode, "versions") == 0) {
    const int status = versions();
    fflush(stdout);
    return status;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  odbc2 = strcmp(mode, "diagnostics2") == 0;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)(odbc2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const SQLRETURN rc =
      SQLConnect(dbc, (SQLCHAR*)argv[2], SQL_NTS, (SQLCHAR*)argv[3], SQL_NTS, (SQLCHAR*)argv[4], SQL_NTS);
  int status = 0;
  if (strcmp(mode, "connect") == 0) {
    show("connect", rc, SQL_HANDLE_DBC, dbc);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      SQLUINTEGER dead = 7;
      SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, NULL);
      printf("dead %u\n", (unsigned)dead);
      show("allocstmt", SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc);
      show("disconnect", SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc);
    }
    /* Nothing of a failed connect keeps the connection from going. */
    const SQLRETURN freed = SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    printf("free rc %d\n", (int)freed);
    dbc = SQL_NULL_HDBC;
  } else if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    show("connect", rc, SQL_HANDLE_DBC, dbc);
    status = 1;
  } else if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
    status = 1;
  } else {
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    if (strcmp(mode, "attributes") == 0) status = attributes(stmt);
    else if (strcmp(mode, "numbers") == 0) status = numbers(stmt);
    else if (strcmp(mode, "texts") == 0) status = texts(stmt);
    else if (strcmp(mode, "rows") == 0) status = rowsRead(stmt);
    else if (strcmp(mode, "arguments") == 0) status = arguments(dbc);
    else if (strcmp(mode, "gone") == 0 && argc > 5)
      status = gone(stmt, (pid_t)atol(argv[5]), argc > 6 && strcmp(argv[6], "free") == 0);
    else if (strcmp(mode, "querytimeout") == 0) status = queryTimeout(stmt, argc > 5 ? argv[5] : NULL);
    else if (strcmp(mode, "conntimeout") == 0) status = connTimeout(dbc);
    else if (strcmp(mode, "diagnostics") == 0 || odbc2) status = diagnostics(dbc, stmt);
    else if (strcmp(mode, "ends") == 0) status = ends(dbc, stmt);
    else if (strcmp(mode, "diagfields") == 0) status = diagFields(dbc, stmt);
    else if (strcmp(mode, "commitfailure") == 0) status = commitFailure();
    else if (strcmp(mode, "markers") == 0) status = markers(stmt);
    else if (strcmp(mode, "latecommit") == 0) status = lateCommit(dbc, stmt);
    else if (strcmp(mode, "leftovers") == 0) status = leftovers(stmt);
    else status = 2;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  fflush(stdout);
  return status;
}
