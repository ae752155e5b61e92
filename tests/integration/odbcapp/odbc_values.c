/* An ODBC 3 application that reads and writes single values the ways
 * applications do, and prints what each call gave back, one line an
 * operation:
 *
 *   odbc_values DSN UID PWD OP...
 *
 * Each OP is one of (fields joined by ':', the SQL text last, whole):
 *
 *   get:CTYPE:BUFLEN:SQL      the first row of SQL, column 1 by SQLGetData
 *                             as C type CTYPE with buffer length BUFLEN
 *                             (bytes; "Nw": N SQLWCHARs), twice (the second
 *                             call's answer follows)
 *   bind:CTYPE:BUFLEN:SQL     the same through SQLBindCol and SQLFetch
 *   nget:CTYPE:BUFLEN:SQL     as get, with no length/indicator buffer
 *                             (IND stays -999)
 *   nbind:FETCH:CTYPE:BUFLEN:SQL
 *                             column 1 bound as CTYPE with no
 *                             length/indicator buffer, then the rows of
 *                             SQL fetched by FETCH ("fetch": SQLFetch,
 *                             "scroll": SQLFetchScroll, "extended":
 *                             SQLExtendedFetch) up to SQL_NO_DATA or an
 *                             error that fetched no row (8 at most), a line
 *                             each: IND is the rows fetched
 *                             (SQL_ATTR_ROWS_FETCHED_PTR, or the row count
 *                             of SQLExtendedFetch, which adds "status S",
 *                             its row status)
 *   params:HOW:N:SQL          SQL run with N SQL_C_SLONG parameters of the
 *                             values 1, 2, ..., N: by SQLPrepare,
 *                             SQLNumParams (its count is IND) and SQLExecute
 *                             (HOW "prep") or by SQLExecDirect ("exec");
 *                             then the first row's column 1 as SQL_C_SLONG
 *   wparam:SQLTYPE:DIGITS:CPS:SQL
 *                             SQL run with one parameter, a wide text of the
 *                             code points CPS (hex, joined by '.') as
 *                             SQL_C_WCHAR for SQLTYPE with DecimalDigits
 *                             DIGITS; a code point above U+FFFF is a pair
 *                             where SQLWCHAR has 2 bytes, a surrogate goes
 *                             as the unit it is
 *   dparam:SQLTYPE:DIGITS:CPS:SQL
 *                             the same bound as SQL_C_DEFAULT
 *   wpieces:SQLTYPE:CPS:SQL   the same text sent at execution, one
 *                             SQLWCHAR a piece
 *   cparam:SQLTYPE:DIGITS:TEXT:SQL
 *                             as wparam with the narrow text TEXT as
 *                             SQL_C_CHAR
 *   xparam:SQLTYPE:DIGITS:NUMBER:SQL
 *                             as wparam with the double NUMBER (decimal
 *                             or hexadecimal, as strtod reads it) as
 *                             SQL_C_DOUBLE
 *   lpieces:SQL               SQL run with one SQL_C_LONG parameter for an
 *                             INTEGER sent at execution in two pieces, 4
 *                             and then 2
 *   ndparam:SQLTYPE:DIGITS:TEXT:SQL
 *                             as cparam, the narrow text bound as
 *                             SQL_C_DEFAULT
 *   exec:SQL                  SQL by SQLExecDirect
 *   prep:SQL                  SQL by SQLPrepare and SQLExecute
 *   wexec:CP:SQL              SQL by SQLExecDirectW, each '@' in it
 *                             replaced by the code point CP (hex; a
 *                             surrogate as the unit it is, a code point
 *                             above U+FFFF a pair where SQLWCHAR has 2
 *                             bytes)
 *   wprep:CP:SQL              the same by SQLPrepareW and SQLExecute
 *   locale                    setlocale(LC_ALL, ""): the environment's
 *                             locale from here on (else the "C" one)
 *   execute                   SQLExecute of what the statement holds
 *
 * Every line starts with the operation's number (from 1). A read prints
 * "N rc RC STATE [status S] ind IND hex HEX", HEX being the buffer's bytes
 * up to the last one the call wrote (the buffer is filled with AB first); a
 * write
 * prints "N rc RC STATE" for each call that went (SQLPutData, SQLParamData
 * too). STATE is the first diagnostic record's, "-" for none.
 *
 * It is built against unixODBC's library (2-byte SQLWCHAR), iODBC's and
 * linked to the driver itself (DIRECT_LINK; both 4-byte). The exit status is
 * 0 when the program could connect, 1 when it could not, 2 for a wrong
 * command line. */
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#define BUFFER 512
#define GUARD 0xAB

static const char* state(SQLHSTMT stmt) {
  static SQLCHAR s[6];
  SQLINTEGER native = 0;
  SQLCHAR text[1024];
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, s, &native, text, sizeof text, &length))) return "-";
  return (const char*)s;
}

static void printRead(int n, SQLRETURN rc, SQLHSTMT stmt, SQLLEN ind, const unsigned char* buffer) {
  size_t last = BUFFER;
  while (last > 0 && buffer[last - 1] == GUARD) --last;
  printf("%d rc %d %s ind %ld hex ", n, (int)rc, state(stmt), (long)ind);
  for (size_t i = 0; i < last; ++i) printf("%02X", buffer[i]);
  printf("\n");
}

/* The next ':'-separated field of *at; *at moves past it. */
static char* field(char** at) {
  char* start = *at;
  char* colon = strchr(start, ':');
  if (colon == NULL) return NULL;
  *colon = '\0';
  *at = colon + 1;
  return start;
}

/* SQL text in the SQLWCHAR form, each '@' the code point cp; the units
   written. */
static SQLLEN wideSql(const char* sql, unsigned long cp, SQLWCHAR* out, SQLLEN max) {
  SQLLEN n = 0;
  for (const char* p = sql; *p != '\0' && n + 3 < max; ++p) {
    if (*p != '@') {
      out[n++] = (SQLWCHAR)(unsigned char)*p;
    } else if (sizeof(SQLWCHAR) == 2 && cp > 0xFFFF) {
      out[n++] = (SQLWCHAR)(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = (SQLWCHAR)(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[n++] = (SQLWCHAR)cp;
    }
  }
  out[n] = 0;
  return n;
}

/* Code points "61.D83D.1F600" in the SQLWCHAR form; the units written. */
static SQLLEN wideOf(const char* cps, SQLWCHAR* out, SQLLEN max) {
  SQLLEN n = 0;
  const char* p = cps;
  while (*p != '\0' && n + 2 < max) {
    char* end = NULL;
    const unsigned long c = strtoul(p, &end, 16);
    if (end == p) break;
    if (sizeof(SQLWCHAR) == 2 && c > 0xFFFF) {
      out[n++] = (SQLWCHAR)(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = (SQLWCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = (SQLWCHAR)c;
    }
    p = *end == '.' ? end + 1 : end;
  }
  out[n] = 0;
  return n;
}

/* With `noIndicator`, no length/indicator buffer is given. */
static void readValue(SQLHSTMT stmt, int n, int bound, int noIndicator, SQLSMALLINT cType, SQLLEN bufLen,
                      const char* sql) {
  unsigned char buffer[BUFFER];
  SQLLEN ind = -999;
  SQLLEN* indicator = noIndicator ? NULL : &ind;
  memset(buffer, GUARD, sizeof buffer);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLRETURN rc = SQL_SUCCESS;
  if (bound) rc = SQLBindCol(stmt, 1, cType, buffer, bufLen, indicator);
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
  if (!bound && SQL_SUCCEEDED(rc)) {
    rc = SQLGetData(stmt, 1, cType, buffer, bufLen, indicator);
    printRead(n, rc, stmt, ind, buffer);
    memset(buffer, GUARD, sizeof buffer);
    ind = -999;
    rc = SQLGetData(stmt, 1, cType, buffer, bufLen, indicator);
  }
  printRead(n, rc, stmt, ind, buffer);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
}

/* Every row into column 1 bound without a length/indicator buffer, fetched
   the way `how` names. */
static void fetchRows(SQLHSTMT stmt, int n, const char* how, SQLSMALLINT cType, SQLLEN bufLen, const char* sql) {
  unsigned char buffer[BUFFER];
  SQLULEN rows = 99;
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  if (how[0] != 'e') SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rows, 0);
  SQLRETURN rc = SQLBindCol(stmt, 1, cType, buffer, bufLen, NULL);
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) printf("%d rc %d %s\n", n, (int)rc, state(stmt));
  for (int i = 0; i < 8 && SQL_SUCCEEDED(rc); ++i) {
    memset(buffer, GUARD, sizeof buffer);
    rows = 99;
    SQLUSMALLINT status = 99;
    if (how[0] == 'e') rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &rows, &status);
    else if (how[0] == 's') rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
    else rc = SQLFetch(stmt);
    size_t last = BUFFER;
    while (last > 0 && buffer[last - 1] == GUARD) --last;
    printf("%d rc %d %s", n, (int)rc, state(stmt));
    if (how[0] == 'e') printf(" status %u", (unsigned)status);
    printf(" ind %ld hex ", (long)rows);
    for (size_t b = 0; b < last; ++b) printf("%02X", buffer[b]);
    printf("\n");
    /* An error of the row fetched: the next row follows. */
    if (rc == SQL_ERROR && rows == 1) rc = SQL_SUCCESS;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, NULL, 0);
}

/* SQL with `count` SQL_C_SLONG parameters 1, 2, ...; prepared (SQLNumParams
   printed as the indicator) or run directly, then the first row's first
   column. */
static void runParams(SQLHSTMT stmt, int n, int prepared, int count, const char* sql) {
  SQLINTEGER values[16];
  SQLLEN lengths[16];
  SQLSMALLINT markers = -999;
  SQLINTEGER first = 0;
  SQLLEN ind = -999;
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLRETURN rc = SQL_SUCCESS;
  for (int i = 0; i < count && i < 16 && SQL_SUCCEEDED(rc); ++i) {
    values[i] = i + 1;
    lengths[i] = sizeof values[i];
    rc = SQLBindParameter(stmt, (SQLUSMALLINT)(i + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &values[i],
                          sizeof values[i], &lengths[i]);
  }
  if (SQL_SUCCEEDED(rc) && prepared) {
    rc = SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS);
    if (SQL_SUCCEEDED(rc)) rc = SQLNumParams(stmt, &markers);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
  } else if (SQL_SUCCEEDED(rc)) {
    rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  }
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
  if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt, 1, SQL_C_SLONG, &first, sizeof first, &ind);
  printf("%d rc %d %s ind %ld hex ", n, (int)rc, state(stmt), (long)markers);
  if (SQL_SUCCEEDED(rc)) {
    const unsigned char* b = (const unsigned char*)&first;
    for (size_t i = 0; i < sizeof first; ++i) printf("%02X", b[i]);
  }
  printf("\n");
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

static void param(SQLHSTMT stmt, int n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLSMALLINT digits, void* value,
                  SQLLEN length, const char* sql) {
  SQLLEN ind = length;
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLRETURN rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, cType, sqlType, 100, digits, value, length, &ind);
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  printf("%d rc %d %s\n", n, (int)rc, state(stmt));
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

/* One value at execution in pieces of `unit` bytes. */
static void pieces(SQLHSTMT stmt, int n, SQLSMALLINT cType, SQLSMALLINT sqlType, const void* data, SQLLEN bytes,
                   SQLLEN unit, const char* sql) {
  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLRETURN rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, cType, sqlType, 100, 0, (SQLPOINTER)1, 0, &atExec);
  if (SQL_SUCCEEDED(rc)) rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  SQLPOINTER token = NULL;
  if (rc == SQL_NEED_DATA) rc = SQLParamData(stmt, &token);
  if (rc != SQL_NEED_DATA) {
    printf("%d rc %d %s\n", n, (int)rc, state(stmt));
    /* The parameter is bound to this frame's indicator: unbound before it
     * goes. */
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return;
  }
  for (SQLLEN at = 0; at < bytes; at += unit) {
    rc = SQLPutData(stmt, (SQLPOINTER)((const char*)data + at), unit);
    printf("%d putdata rc %d %s\n", n, (int)rc, state(stmt));
  }
  rc = SQLParamData(stmt, &token);
  printf("%d paramdata rc %d %s\n", n, (int)rc, state(stmt));
  if (rc == SQL_NEED_DATA) SQLCancel(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: odbc_values DSN UID PWD OP...\n");
    return 2;
  }
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS, (SQLCHAR*)argv[3],
                                SQL_NTS))) {
    printf("connect failed\n");
    return 1;
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  int status = 0;
  for (int i = 4; i < argc; ++i) {
    const int n = i - 3;
    char* op = strdup(argv[i]);
    char* at = op;
    const char* kind = field(&at);
    if (kind == NULL && strcmp(op, "locale") == 0) {
      setlocale(LC_ALL, "");
    } else if (kind == NULL && strcmp(op, "execute") == 0) {
      const SQLRETURN rc = SQLExecute(stmt);
      printf("%d rc %d %s\n", n, (int)rc, state(stmt));
      SQLFreeStmt(stmt, SQL_CLOSE);
    } else if (kind == NULL) {
      status = 2;
    } else if (strcmp(kind, "get") == 0 || strcmp(kind, "bind") == 0 || strcmp(kind, "nget") == 0 ||
               strcmp(kind, "nbind") == 0) {
      const int none = kind[0] == 'n';
      const char* how = strcmp(kind, "nbind") == 0 ? field(&at) : "";
      const char* c = field(&at);
      const char* len = field(&at);
      const SQLLEN unit = len != NULL && strchr(len, 'w') != NULL ? (SQLLEN)sizeof(SQLWCHAR) : 1;
      const SQLLEN bufLen = len == NULL ? 0 : (SQLLEN)atol(len) * unit;
      if (how == NULL || c == NULL || len == NULL) status = 2;
      else if (strcmp(kind, "nbind") == 0) fetchRows(stmt, n, how, (SQLSMALLINT)atoi(c), bufLen, at);
      else readValue(stmt, n, kind[none] == 'b', none, (SQLSMALLINT)atoi(c), bufLen, at);
    } else if (strcmp(kind, "params") == 0) {
      const char* how = field(&at);
      const char* count = field(&at);
      if (how == NULL || count == NULL) status = 2;
      else runParams(stmt, n, how[0] == 'p', atoi(count), at);
    } else if (strcmp(kind, "wparam") == 0 || strcmp(kind, "cparam") == 0 || strcmp(kind, "dparam") == 0 ||
               strcmp(kind, "xparam") == 0 || strcmp(kind, "ndparam") == 0) {
      const char* t = field(&at);
      const char* d = field(&at);
      const char* v = field(&at);
      if (t == NULL || d == NULL || v == NULL) {
        status = 2;
      } else if (kind[0] == 'x') {
        double number = strtod(v, NULL);
        param(stmt, n, SQL_C_DOUBLE, (SQLSMALLINT)atoi(t), (SQLSMALLINT)atoi(d), &number, (SQLLEN)sizeof number, at);
      } else if (kind[0] == 'w' || kind[0] == 'd') {
        SQLWCHAR w[256];
        const SQLLEN units = wideOf(v, w, 256);
        param(stmt, n, kind[0] == 'w' ? SQL_C_WCHAR : SQL_C_DEFAULT, (SQLSMALLINT)atoi(t), (SQLSMALLINT)atoi(d), w,
              units * (SQLLEN)sizeof(SQLWCHAR), at);
      } else {
        param(stmt, n, kind[0] == 'n' ? SQL_C_DEFAULT : SQL_C_CHAR, (SQLSMALLINT)atoi(t), (SQLSMALLINT)atoi(d),
              (void*)v, (SQLLEN)strlen(v), at);
      }
    } else if (strcmp(kind, "wpieces") == 0) {
      const char* t = field(&at);
      const char* v = field(&at);
      if (t == NULL || v == NULL) {
        status = 2;
      } else {
        SQLWCHAR w[256];
        const SQLLEN units = wideOf(v, w, 256);
        pieces(stmt, n, SQL_C_WCHAR, (SQLSMALLINT)atoi(t), w, units * (SQLLEN)sizeof(SQLWCHAR),
               (SQLLEN)sizeof(SQLWCHAR), at);
      }
    } else if (strcmp(kind, "lpieces") == 0) {
      const SQLINTEGER values[2] = {4, 2};
      pieces(stmt, n, SQL_C_LONG, SQL_INTEGER, values, (SQLLEN)sizeof values, (SQLLEN)sizeof values[0], at);
    } else if (strcmp(kind, "exec") == 0 || strcmp(kind, "prep") == 0) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLRETURN rc = SQL_SUCCESS;
      if (kind[0] == 'e') {
        rc = SQLExecDirect(stmt, (SQLCHAR*)at, SQL_NTS);
      } else {
        rc = SQLPrepare(stmt, (SQLCHAR*)at, SQL_NTS);
        if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
      }
      printf("%d rc %d %s\n", n, (int)rc, state(stmt));
      SQLFreeStmt(stmt, SQL_CLOSE);
    } else if (strcmp(kind, "wexec") == 0 || strcmp(kind, "wprep") == 0) {
      const char* cp = field(&at);
      if (cp == NULL) {
        status = 2;
      } else {
        SQLWCHAR w[512];
        const SQLLEN units = wideSql(at, strtoul(cp, NULL, 16), w, 512);
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLRETURN rc = SQL_SUCCESS;
        if (kind[1] == 'e') {
          rc = SQLExecDirectW(stmt, w, (SQLINTEGER)units);
        } else {
          rc = SQLPrepareW(stmt, w, (SQLINTEGER)units);
          if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
        }
        printf("%d rc %d %s\n", n, (int)rc, state(stmt));
        SQLFreeStmt(stmt, SQL_CLOSE);
      }
    } else {
      status = 2;
    }
    free(op);
    if (status != 0) {
      fprintf(stderr, "bad operation: %s\n", argv[i]);
      break;
    }
  }
  fflush(stdout);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return status;
}
