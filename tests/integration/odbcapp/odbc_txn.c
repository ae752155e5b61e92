/* An ODBC 3 application on a driver manager's library that runs programs of
 * calls read from its standard input, each on one or two connections of its
 * own with autocommit on (the default), and prints one line a call: what it
 * answered and its diagnostic records, so that a test can tell from the
 * lines what each statement's changes should have become.
 *
 *   odbc_txn [--last] DSN UID PWD < programs
 *
 * A program:
 *
 *   BEGIN name [n]    connects n connections (1, the default, or 2);
 *                     connection c has the statement handles 3c, 3c+1 and
 *                     3c+2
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
 *   T k [c]           SQLEndTran (k 0: SQL_COMMIT, 1: SQL_ROLLBACK) of
 *                     connection c (0 when not given)
 *   A k [c]           SQLSetConnectAttr (SQL_ATTR_AUTOCOMMIT, k: 0 off,
 *                     1 on) of connection c
 *   Q [c]             SQLDisconnect of connection c (its line says how
 *                     long it took: "ms=N"); Q of connection 0 ends the
 *                     program's calls
 *   K us              sends SIGKILL to the process $RDA_PEER_PID (the
 *                     server) us microseconds later, while the calls go
 *                     on (0: before the next call)
 *   W path            writes the file path.ready, then waits until the file
 *                     path is there (a test acts on the idle connection)
 *   END               disconnects what Q did not, frees the handles
 *
 * Each call's line: "name index op [target] rc": the statement handle of
 * a statement's call, the connection of a call on the second one (connect,
 * T, A, Q); then for F "rows=N" (with --last also "last=V", V the first
 * column of the last row read: its text, "null", or "none" when no row
 * came), for Q "ms=N", then each diagnostic record of the call as
 * " [STATE message]" (for D, the connection's records, where a freed
 * statement leaves them). When a connect fails the program's other calls
 * are skipped. The exit status is 0 when the input could be read, 2 for a
 * wrong command line or a line it does not know. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#define CONNECTIONS 2
#define PER_CONNECTION 3
#define HANDLES (CONNECTIONS * PER_CONNECTION)

static SQLHENV env = SQL_NULL_HENV;
static SQLHDBC dbcs[CONNECTIONS];
static SQLHSTMT stmts[HANDLES];
static SQLINTEGER params[HANDLES];
static char texts[HANDLES][64];
static char name[128];
static int step;
static int showLast;

static void records(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR message[1024];
  SQLSMALLINT length = 0;
  if (h == SQL_NULL_HANDLE) return;
  for (SQLSMALLINT i = 1; i < 20; ++i) {
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, message, sizeof message, &length))) break;
    for (char* p = (char*)message; *p != '\0'; ++p)
      if (*p == '\n' || *p == '\r' || *p == ']' || *p == '[') *p = ' ';
    printf(" [%s %s]", (char*)state, (char*)message);
  }
}

/* A connection's call names the connection when it is not the first. */
static void line(const char* op, int target, SQLRETURN rc) {
  printf("%s %d %s", name, step++, op);
  if (target >= 0) printf(" %d", target);
  printf(" %d", (int)rc);
}

static int onConnection(int c) { return c == 0 ? -1 : c; }

static void end(SQLSMALLINT type, SQLHANDLE h) {
  records(type, h);
  printf("\n");
  fflush(stdout);
}

static void allocate(int h) {
  stmts[h] = SQL_NULL_HSTMT;
  SQLHDBC dbc = dbcs[h / PER_CONNECTION];
  if (dbc != SQL_NULL_HDBC) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmts[h]);
}

static long long nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void disconnect(int c, int quiet) {
  SQLHDBC dbc = dbcs[c];
  if (dbc == SQL_NULL_HDBC) return;
  const long long start = nowMs();
  const SQLRETURN rc = SQLDisconnect(dbc);
  if (!quiet) {
    line("Q", onConnection(c), rc);
    printf(" ms=%lld", nowMs() - start);
    end(SQL_HANDLE_DBC, dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  dbcs[c] = SQL_NULL_HDBC;
  for (int h = c * PER_CONNECTION; h < (c + 1) * PER_CONNECTION; ++h) stmts[h] = SQL_NULL_HSTMT;
}

static int handle(const char* word) {
  const int h = word[0] - '0';
  return word[1] == '\0' && h >= 0 && h < HANDLES ? h : -1;
}

/* The connection a command names after its first word ("T 1 c"): 0 when
 * none is given, -1 when it names none there is. */
static int connectionOf(const char* rest, int* value) {
  int c = 0;
  const int n = sscanf(rest, "%d %d", value, &c);
  if (n < 1) return -1;
  return c >= 0 && c < CONNECTIONS ? c : -1;
}

/* The kill of the server: its process and when. */
struct Kill {
  pid_t pid;
  useconds_t after;
};

static void* killLater(void* arg) {
  struct Kill k = *(struct Kill*)arg;
  free(arg);
  usleep(k.after);
  kill(k.pid, SIGKILL);
  return NULL;
}

static void killServer(long us) {
  const char* pid = getenv("RDA_PEER_PID");
  if (pid == NULL || atol(pid) <= 0) return;
  if (us <= 0) {
    kill((pid_t)atol(pid), SIGKILL);
    /* Gone before the next call. */
    usleep(20000);
    return;
  }
  struct Kill* k = malloc(sizeof *k);
  if (k == NULL) return;
  k->pid = (pid_t)atol(pid);
  k->after = (useconds_t)us;
  pthread_t t;
  if (pthread_create(&t, NULL, killLater, k) != 0) {
    free(k);
    return;
  }
  pthread_detach(t);
}

/* Fetches until `want` rows came (0: to the end) and prints the line. */
static void fetch(int h, long want) {
  SQLHSTMT s = stmts[h];
  long rows = 0;
  char last[64] = "none";
  SQLRETURN rc = SQL_SUCCESS;
  for (;;) {
    rc = SQLFetch(s);
    if (!SQL_SUCCEEDED(rc)) break;
    ++rows;
    SQLCHAR value[48];
    SQLLEN indicator = 0;
    const SQLRETURN got = SQLGetData(s, 1, SQL_C_CHAR, value, sizeof value, &indicator);
    if (!SQL_SUCCEEDED(got)) snprintf(last, sizeof last, "unread");
    else if (indicator == SQL_NULL_DATA) snprintf(last, sizeof last, "null");
    else snprintf(last, sizeof last, "%s", (char*)value);
    if (want > 0 && rows >= want) break;
  }
  line("F", h, rc);
  printf(" rows=%ld", rows);
  if (showLast) printf(" last=%s", last);
  end(SQL_HANDLE_STMT, s);
}

int main(int argc, char** argv) {
  showLast = argc == 5 && strcmp(argv[1], "--last") == 0;
  if (showLast) ++argv;
  if (argc != 4 + showLast) {
    fprintf(stderr, "usage: odbc_txn [--last] DSN UID PWD < programs\n");
    return 2;
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 1;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  for (int c = 0; c < CONNECTIONS; ++c) dbcs[c] = SQL_NULL_HDBC;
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
      char first[128] = "";
      int count = 1;
      if (sscanf(rest, "%127s %d", first, &count) < 1 || count < 1 || count > CONNECTIONS) {
        fprintf(stderr, "odbc_txn: cannot read \"%s\"\n", input);
        return 2;
      }
      snprintf(name, sizeof name, "%s", first);
      step = 0;
      skipping = 0;
      for (int c = 0; c < count && !skipping; ++c) {
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbcs[c]);
        const SQLRETURN rc = SQLConnect(dbcs[c], (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                                        (SQLCHAR*)argv[3], SQL_NTS);
        line("connect", onConnection(c), rc);
        end(SQL_HANDLE_DBC, dbcs[c]);
        if (!SQL_SUCCEEDED(rc)) {
          SQLFreeHandle(SQL_HANDLE_DBC, dbcs[c]);
          dbcs[c] = SQL_NULL_HDBC;
          for (int d = 0; d < c; ++d) disconnect(d, 1);
          skipping = 1;
        }
      }
      if (skipping) continue;
      for (int h = 0; h < HANDLES; ++h) allocate(h);
      continue;
    }
    if (strcmp(op, "END") == 0) {
      if (!skipping)
        for (int c = 0; c < CONNECTIONS; ++c) disconnect(c, 0);
      continue;
    }
    if (skipping) continue;
    if (strcmp(op, "Q") == 0) {
      int c = 0;
      if (sscanf(rest, "%d", &c) == 1 && (c < 0 || c >= CONNECTIONS)) {
        fprintf(stderr, "odbc_txn: cannot read \"%s\"\n", input);
        return 2;
      }
      disconnect(c, 0);
      if (c == 0) {
        for (int d = 1; d < CONNECTIONS; ++d) disconnect(d, 0);
        skipping = 1;
      }
      continue;
    }
    if (strcmp(op, "K") == 0) {
      const long us = atol(rest);
      killServer(us);
      line("K", -1, 0);
      end(SQL_HANDLE_DBC, SQL_NULL_HANDLE);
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
    if (strcmp(op, "T") == 0 || strcmp(op, "A") == 0) {
      int value = 0;
      const int c = connectionOf(rest, &value);
      if (c < 0 || (value != 0 && value != 1)) {
        fprintf(stderr, "odbc_txn: cannot read \"%s\"\n", input);
        return 2;
      }
      SQLHDBC dbc = dbcs[c];
      if (op[0] == 'T') {
        const SQLSMALLINT type = value == 1 ? SQL_ROLLBACK : SQL_COMMIT;
        line(type == SQL_ROLLBACK ? "T1" : "T0", onConnection(c), SQLEndTran(SQL_HANDLE_DBC, dbc, type));
      } else {
        const SQLULEN on = value == 1 ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        const SQLRETURN rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)on, 0);
        line(value == 1 ? "A1" : "A0", onConnection(c), rc);
      }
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
      case 'S': {
        snprintf(texts[h], sizeof texts[h], "%s", arg);
        SQLRETURN rc =
            SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, texts[h], sizeof texts[h], NULL);
        if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s);
        line("S", h, rc);
        end(SQL_HANDLE_STMT, s);
        break;
      }
      case 'F':
        fetch(h, atol(arg));
        break;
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
        end(SQL_HANDLE_DBC, dbcs[h / PER_CONNECTION]);
        allocate(h);
        break;
      default:
        fprintf(stderr, "odbc_txn: cannot read \"%s\"\n", input);
        return 2;
    }
  }
  for (int c = 0; c < CONNECTIONS; ++c) disconnect(c, 0);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
