/* An ODBC 3 application on a driver manager's library that runs programs of
 * calls read from its standard input, each on a connection of its own with
 * autocommit on (the default), and prints one line a call: what it
 * answered and its diagnostic records, so that a test can tell from the
 * lines what each statement's changes should have become.
 *
 *   odbc_txn DSN UID PWD < programs
 *
 * A program:
 *
 *   BEGIN name        connects; three statement handles, 0 1 2
 *   X h text          SQLExecDirect
 *   P h text          SQLPrepare
 *   E h n             SQLBindParameter (1: n as an INTEGER), SQLExecute
 *   S h text          SQLBindParameter (1: text as characters for a DATE),
 *                     SQLExecute
 *   F h k             SQLFetch until k rows came, or until it answers
 *                     anything but a row (k = 0: to the end)
 *   C h               SQLCloseCursor
 *   c h               SQLFreeStmt (SQL_CLOSE)
 *   D h               SQLFreeHandle, then a new handle h
 *   T 0|1             SQLEndTran (SQL_COMMIT, SQL_ROLLBACK) of the connection
 *   A 0|1             SQLSetConnectAttr: autocommit off or on
 *   Q                 SQLDisconnect (its line says how long it took: "ms=N")
 *   W path            writes the file path.ready, then waits until the file
 *                     path is there (a test acts on the idle connection)
 *   END               disconnects if Q did not, frees the handles
 *
 * Each call's line: "name index op rc" and, for F, "rows=N", then each
 * diagnostic record of the call as " [STATE message]" (for D, the
 * connection's records, where a freed statement leaves them); a connect
 * that fails prints its line and the program's other calls are skipped.
 * The exit status is 0 when the input could be read, 2 for a wrong command
 * line or a line it does not know. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#define HANDLES 3

static SQLHENV env = SQL_NULL_HENV;
static SQLHDBC dbc = SQL_NULL_HDBC;
static SQLHSTMT stmts[HANDLES];
static SQLINTEGER params[HANDLES];
static char texts[HANDLES][64];
static char name[128];
static int step;

static void records(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR message[1024];
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; i < 20; ++i) {
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, message, sizeof message, &length))) break;
    for (char* p = (char*)message; *p != '\0'; ++p)
      if (*p == '\n' || *p == '\r' || *p == ']' || *p == '[') *p = ' ';
    printf(" [%s %s]", (char*)state, (char*)message);
  }
}

static void line(const char* op, int h, SQLRETURN rc) {
  printf("%s %d %s", name, step++, op);
  if (h >= 0) printf(" %d", h);
  printf(" %d", (int)rc);
}

static void end(SQLSMALLINT type, SQLHANDLE h) {
  records(type, h);
  printf("\n");
  fflush(stdout);
}

static void allocate(int h) {
  stmts[h] = SQL_NULL_HSTMT;
  if (dbc != SQL_NULL_HDBC) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmts[h]);
}

static long long nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void disconnect(void) {
  if (dbc == SQL_NULL_HDBC) return;
  const long long start = nowMs();
  const SQLRETURN rc = SQLDisconnect(dbc);
  line("Q", -1, rc);
  printf(" ms=%lld", nowMs() - start);
  end(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  dbc = SQL_NULL_HDBC;
  for (int h = 0; h < HANDLES; ++h) stmts[h] = SQL_NULL_HSTMT;
}

static int handle(const char* word) {
  const int h = word[0] - '0';
  return word[1] == '\0' && h >= 0 && h < HANDLES ? h : -1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: odbc_txn DSN UID PWD < programs\n");
    return 2;
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 1;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  char input[8192];
  int skipping = 0;
  while (fgets(input, sizeof input, stdin) != NULL) {
    input[strcspn(input, "\n")] = '\0';
    char op[16] = "";
    char word[16] = "";
    int used = 0;
    if (sscanf(input, "%15s%n", op, &used) != 1) continue;
    const char* rest = input + used;
    if (strcmp(op, "BEGIN") == 0) {
      snprintf(name, sizeof name, "%s", rest[0] == ' ' ? rest + 1 : rest);
      step = 0;
      skipping = 0;
      SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
      const SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                                      (SQLCHAR*)argv[3], SQL_NTS);
      line("connect", -1, rc);
      end(SQL_HANDLE_DBC, dbc);
      if (!SQL_SUCCEEDED(rc)) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        dbc = SQL_NULL_HDBC;
        skipping = 1;
        continue;
      }
      for (int h = 0; h < HANDLES; ++h) allocate(h);
      continue;
    }
    if (strcmp(op, "END") == 0) {
      if (!skipping) disconnect();
      continue;
    }
    if (skipping) continue;
    if (strcmp(op, "Q") == 0) {
      disconnect();
      skipping = 1;
      continue;
    }
    if (strcmp(op, "W") == 0) {
      const char* path = rest[0] == ' ' ? rest + 1 : rest;
      char ready[4200];
      snprintf(ready, sizeof ready, "%s.ready", path);
      FILE* f = fopen(ready, "w");
      if (f != NULL) fclose(f);
      for (int i = 0; i < 60000 && access(path, F_OK) != 0; i += 10) usleep(10000);
      continue;
    }
    if (strcmp(op, "A") == 0) {
      const int on = rest[0] == ' ' && rest[1] == '1';
      line(on ? "A1" : "A0", -1,
           SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0));
      end(SQL_HANDLE_DBC, dbc);
      continue;
    }
    if (strcmp(op, "T") == 0) {
      const SQLSMALLINT type = rest[0] == ' ' && rest[1] == '1' ? SQL_ROLLBACK : SQL_COMMIT;
      line(type == SQL_ROLLBACK ? "T1" : "T0", -1, SQLEndTran(SQL_HANDLE_DBC, dbc, type));
      end(SQL_HANDLE_DBC, dbc);
      continue;
    }
    int more = 0;
    if (sscanf(rest, "%15s%n", word, &more) != 1 || handle(word) < 0) {
      fprintf(stderr, "odbc_txn: cannot read \"%s\"\n", input);
      return 2;
    }
    const int h = handle(word);
    const char* arg = rest + more + (rest[more] == ' ' ? 1 : 0);
    SQLHSTMT s = stmts[h];
    switch (op[0]) {
      case 'X':
        line("X", h, SQLExecDirect(s, (SQLCHAR*)arg, SQL_NTS));
        end(SQL_HANDLE_STMT, s);
        break;
      case 'P':
        line("P", h, SQLPrepare(s, (SQLCHAR*)arg, SQL_NTS));
        end(SQL_HANDLE_STMT, s);
        break;
      case 'E': {
        params[h] = (SQLINTEGER)atol(arg);
        SQLRETURN rc = SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &params[h], 0, NULL);
        if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s);
        line("E", h, rc);
        end(SQL_HANDLE_STMT, s);
        break;
      }
      case 'F': {
        const long want = atol(arg);
        long rows = 0;
        SQLRETURN rc = SQL_SUCCESS;
        for (;;) {
          rc = SQLFetch(s);
          if (!SQL_SUCCEEDED(rc)) break;
          ++rows;
          if (want > 0 && rows >= want) break;
        }
        line("F", h, rc);
        printf(" rows=%ld", rows);
        end(SQL_HANDLE_STMT, s);
        break;
      }
      case 'S': {
        snprintf(texts[h], sizeof texts[h], "%s", arg);
        SQLRETURN rc =
            SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, texts[h], sizeof texts[h], NULL);
        if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s);
        line("S", h, rc);
        end(SQL_HANDLE_STMT, s);
        break;
      }
      case 'C':
        line("C", h, SQLCloseCursor(s));
        end(SQL_HANDLE_STMT, s);
        break;
      case 'c':
        line("c", h, SQLFreeStmt(s, SQL_CLOSE));
        end(SQL_HANDLE_STMT, s);
        break;
      case 'D':
        line("D", h, SQLFreeHandle(SQL_HANDLE_STMT, s));
        end(SQL_HANDLE_DBC, dbc);
        allocate(h);
        break;
      default:
        fprintf(stderr, "odbc_txn: cannot read \"%s\"\n", input);
        return 2;
    }
  }
  disconnect();
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
