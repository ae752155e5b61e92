/* Threads that call on one connection while the main thread disconnects it:
 * every call returns, whatever order the threads meet in. The disconnect
 * waits for the calls under way and frees the connection's statements; a
 * call on a statement that comes after it answers SQL_INVALID_HANDLE, one
 * on the connection success (what the driver still knows) or 08003, and
 * SQL_INVALID_HANDLE once the connection is freed.
 *
 *   odbc_disconnect rounds R N DSN UID PWD [free]
 *       R rounds, each on a connection of its own with N threads that have
 *       a statement each and call on it while the main thread disconnects
 *       the connection, every answer checked.
 *       Linked to the driver (DIRECT_LINK) each statement has an open cursor
 *       (SELECT 1 AS a, 'x' AS b) and its thread calls over and over, by its
 *       number modulo 4, SQLNumResultCols, SQLRowCount, SQLDescribeCol, or
 *       SQLCloseCursor, SQLExecDirect and SQLFetch in turn (calls that wait
 *       on the server); one more thread calls SQLGetInfo and
 *       SQLGetConnectAttr on the connection. The main thread disconnects
 *       (with "free", and then frees the connection at once) before the
 *       threads' first call, as they begin, or a while after each was
 *       answered, by the round's number; each thread makes three calls
 *       begun once its handle went.
 *       Through a driver manager each thread makes one call, SQLExecDirect
 *       of that query (every other thread) or SQLNumResultCols on the open
 *       cursor, and the main thread disconnects as they begin: the calls
 *       meet the driver's disconnect and the free of the driver's connection
 *       that the driver manager's disconnect makes. (The driver manager
 *       frees its own statement records at the end of its disconnect, and
 *       checks a handle by reading its record, without a lock: a thread that
 *       began a call on one of them as the disconnect ended, or went on
 *       calling after a failure, would be in the driver manager on freed
 *       memory, whatever the driver does.)
 *   odbc_disconnect planted DSN UID PWD
 *       two threads, each with a connection and a statement of its own,
 *       call SQLNumResultCols a while (the driver keys each connection's
 *       records to its thread) and meet at a barrier; then the first writes
 *       a variable and calls SQLNumResultCols, and the second calls it once
 *       the first has (as a relaxed atomic flag tells, which orders nothing)
 *       and then reads the variable. Nothing orders the write before the
 *       read: ThreadSanitizer reports the race unless the driver's cheap
 *       calls order every two threads that make them.
 *
 * One line for each answer that is none of those, then "rounds R calls C
 * unexpected U"; the exit status is 0 when every round connected,
 * disconnected and freed and every answer was one of those, else 1 (2 for
 * a wrong command line). */
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sql.h>
#include <sqlext.h>

#define MAX_THREADS 32
#define CALLS_AFTER 3 /* calls begun once the handle went */

#ifdef DIRECT_LINK
static const int direct = 1;
#else
static const int direct = 0;
#endif

static SQLHENV env;
static pthread_mutex_t gOut = PTHREAD_MUTEX_INITIALIZER;
static atomic_long gUnexpected;

/* Where the main thread is: what a call may answer depends on it. */
enum Phase { OPEN, DISCONNECTING, DISCONNECTED, FREEING, FREED };

struct Round {
  int number;
  SQLHDBC dbc;
  atomic_int go;        /* the threads may call */
  atomic_int started;   /* threads that began their first call */
  atomic_int answered;  /* threads answered at least once */
  atomic_int phase;     /* enum Phase */
  int last;             /* the phase the round ends in */
};

struct Worker {
  struct Round* round;
  int index;
  SQLHSTMT stmt; /* SQL_NULL_HSTMT: the thread calls on the connection */
  long calls;
};

static void unexpected(const struct Worker* w, const char* call, SQLRETURN rc, const char* what) {
  atomic_fetch_add(&gUnexpected, 1);
  pthread_mutex_lock(&gOut);
  printf("round %d thread %d %s rc %d: %s\n", w->round->number, w->index, call, (int)rc, what);
  pthread_mutex_unlock(&gOut);
}

/* The first diagnostic record's state of a handle, or "-". */
static const char* stateOf(SQLSMALLINT type, SQLHANDLE h, char* state) {
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLCHAR text[256];
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, (SQLCHAR*)state, &native, text, sizeof text, &length)))
    strcpy(state, "-");
  return state;
}

/* One call of the thread's kind: its name and result. */
static SQLRETURN callOnce(struct Worker* w, int step, const char** name) {
  SQLRETURN rc = SQL_ERROR;
  if (w->stmt == SQL_NULL_HSTMT) {
    if (step % 2 == 0) {
      SQLCHAR dbms[64];
      SQLSMALLINT length = 0;
      *name = "SQLGetInfo";
      rc = SQLGetInfo(w->round->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &length);
    } else {
      SQLUINTEGER autocommit = 7;
      *name = "SQLGetConnectAttr";
      rc = SQLGetConnectAttr(w->round->dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, NULL);
    }
    return rc;
  }
  switch (direct ? w->index % 4 : 3 * (w->index % 2)) {
    case 0: {
      SQLSMALLINT columns = 0;
      *name = "SQLNumResultCols";
      rc = SQLNumResultCols(w->stmt, &columns);
      if (rc == SQL_SUCCESS && columns != 2) unexpected(w, *name, rc, "not 2 columns");
      break;
    }
    case 1: {
      SQLLEN rows = -7;
      *name = "SQLRowCount";
      rc = SQLRowCount(w->stmt, &rows);
      break;
    }
    case 2: {
      SQLCHAR column[32] = {0};
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      *name = "SQLDescribeCol";
      rc = SQLDescribeCol(w->stmt, 2, column, sizeof column, &length, &type, &size, &digits, &nullable);
      if (rc == SQL_SUCCESS && strcmp((const char*)column, "b") != 0) unexpected(w, *name, rc, "not column b");
      break;
    }
    default:
      /* The cursor is open at the thread's first call: it closes it first
       * (through a driver manager the statement has none). */
      if (!direct || step % 3 == 1) {
        *name = "SQLExecDirect";
        rc = SQLExecDirect(w->stmt, (SQLCHAR*)"SELECT 1 AS a, 'x' AS b", SQL_NTS);
      } else if (step % 3 == 0) {
        *name = "SQLCloseCursor";
        rc = SQLCloseCursor(w->stmt);
      } else {
        *name = "SQLFetch";
        rc = SQLFetch(w->stmt);
      }
      break;
  }
  return rc;
}

/* NULL when a call's answer is one it may give, begun and answered in the
 * phases given; else why not. */
static const char* judge(const struct Worker* w, SQLRETURN rc, int before, int after, char* why) {
  const int onStatement = w->stmt != SQL_NULL_HSTMT;
  if (rc == SQL_SUCCESS) {
    /* A statement goes with the disconnect. The driver answers the
     * connection's calls from what it knows until the connection is freed;
     * a driver manager answers them itself once it has disconnected. */
    if (before < (onStatement || !direct ? DISCONNECTED : FREED)) return NULL;
    return "success after the handle went";
  }
  if (rc == SQL_INVALID_HANDLE) {
    /* A driver manager frees the driver's connection in its disconnect. */
    if (after >= (onStatement || !direct ? DISCONNECTING : FREEING)) return NULL;
    return "invalid handle before it went";
  }
  char state[6] = "?";
  if (rc == SQL_ERROR && !onStatement) {
    stateOf(SQL_HANDLE_DBC, w->round->dbc, state);
    if (after >= DISCONNECTING && strcmp(state, "08003") == 0) return NULL;
  } else if (rc == SQL_ERROR && direct) {
    stateOf(SQL_HANDLE_STMT, w->stmt, state);
  }
  snprintf(why, 32, "state %s", state);
  return why;
}

static void* work(void* p) {
  struct Worker* w = (struct Worker*)p;
  struct Round* r = w->round;
  while (!atomic_load(&r->go)) sched_yield();
  int failed = 0;
  int gone = 0; /* calls begun once the handle had gone */
  for (int step = 0;; ++step) {
    const int before = atomic_load(&r->phase);
    const char* name = "";
    if (step == 0) atomic_fetch_add(&r->started, 1);
    const SQLRETURN rc = callOnce(w, step, &name);
    ++w->calls;
    if (step == 0) atomic_fetch_add(&r->answered, 1);
    char why[32];
    const int after = atomic_load(&r->phase);
    const char* odd = judge(w, rc, before, after, why);
    if (odd != NULL) {
      char what[96];
      snprintf(what, sizeof what, "%s (begun in phase %d, answered in %d)", odd, before, after);
      unexpected(w, name, rc, what);
    }
    if (rc != SQL_SUCCESS) failed = 1;
    else if (failed && w->stmt != SQL_NULL_HSTMT) unexpected(w, name, rc, "success after a failure");
    if (!direct) break;
    if (before >= (w->stmt != SQL_NULL_HSTMT ? DISCONNECTED : r->last) && ++gone >= CALLS_AFTER) break;
  }
  return NULL;
}

static int connectTo(SQLHDBC* dbc, const char* dsn, const char* uid, const char* pwd) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, dbc))) return 0;
  const SQLRETURN rc = SQLConnect(*dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS);
  if (SQL_SUCCEEDED(rc)) return 1;
  char state[6];
  printf("connect rc %d state %s\n", (int)rc, stateOf(SQL_HANDLE_DBC, *dbc, state));
  return 0;
}

static int rounds(int count, int n, const char* dsn, const char* uid, const char* pwd, int freeToo) {
  long calls = 0;
  int failed = 0;
  srand(7);
  for (int k = 0; k < count && !failed; ++k) {
    struct Round r;
    memset(&r, 0, sizeof r);
    r.number = k;
    r.last = freeToo ? FREED : DISCONNECTED;
    if (!connectTo(&r.dbc, dsn, uid, pwd)) return 1;
    /* Linked directly, one more thread calls on the connection. */
    const int threads = direct ? n + 1 : n;
    struct Worker w[MAX_THREADS + 1];
    pthread_t t[MAX_THREADS + 1];
    for (int i = 0; i < threads; ++i) {
      w[i] = (struct Worker){&r, i, SQL_NULL_HSTMT, 0};
      if (i == n) continue;
      const int cursor = direct || i % 2 == 0;
      if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, r.dbc, &w[i].stmt)) ||
          (cursor && !SQL_SUCCEEDED(SQLExecDirect(w[i].stmt, (SQLCHAR*)"SELECT 1 AS a, 'x' AS b", SQL_NTS)))) {
        printf("round %d thread %d could not open its cursor\n", k, i);
        return 1;
      }
    }
    for (int i = 0; i < threads; ++i) pthread_create(&t[i], NULL, work, &w[i]);
    /* The order the threads meet in: before the first call, as the
     * threads begin (through a driver manager, once each has begun its
     * call), or a while after each was answered. */
    const int order = direct ? k % 3 : 1;
    if (order >= 1) atomic_store(&r.go, 1);
    if (order == 1 && !direct) {
      while (atomic_load(&r.started) < threads) sched_yield();
      const struct timespec pause = {0, (rand() % 200) * 1000L};
      nanosleep(&pause, NULL);
    } else if (order == 2) {
      while (atomic_load(&r.answered) < threads) sched_yield();
      const struct timespec pause = {0, (rand() % 2000) * 1000L};
      nanosleep(&pause, NULL);
    }
    atomic_store(&r.phase, DISCONNECTING);
    const SQLRETURN disconnected = SQLDisconnect(r.dbc);
    atomic_store(&r.phase, DISCONNECTED);
    SQLRETURN freed = SQL_SUCCESS;
    if (freeToo) {
      atomic_store(&r.phase, FREEING);
      freed = SQLFreeHandle(SQL_HANDLE_DBC, r.dbc);
      atomic_store(&r.phase, FREED);
    }
    atomic_store(&r.go, 1);
    for (int i = 0; i < threads; ++i) {
      pthread_join(t[i], NULL);
      calls += w[i].calls;
    }
    if (!SQL_SUCCEEDED(disconnected) || freed != SQL_SUCCESS) {
      char state[6] = "-";
      if (!SQL_SUCCEEDED(disconnected)) stateOf(SQL_HANDLE_DBC, r.dbc, state);
      printf("round %d disconnect rc %d state %s free rc %d\n", k, (int)disconnected, state, (int)freed);
      failed = 1;
    }
    if (!freeToo) SQLFreeHandle(SQL_HANDLE_DBC, r.dbc);
  }
  const long odd = atomic_load(&gUnexpected);
  printf("rounds %d calls %ld unexpected %ld\n", count, calls, odd);
  return failed || odd != 0 ? 1 : 0;
}

/* ---- A race the driver's look-ups must not hide ---- */

static int gPlanted;
static atomic_int gWritten;
static pthread_barrier_t gWarm;

struct Planted {
  SQLHSTMT stmt;
  int first;
};

static void* plant(void* p) {
  struct Planted* a = (struct Planted*)p;
  SQLSMALLINT columns = 0;
  for (int i = 0; i < 100; ++i) SQLNumResultCols(a->stmt, &columns);
  pthread_barrier_wait(&gWarm);
  if (a->first) {
    gPlanted = 1;
    for (int i = 0; i < 100; ++i) SQLNumResultCols(a->stmt, &columns);
    atomic_store_explicit(&gWritten, 1, memory_order_relaxed);
  } else {
    while (!atomic_load_explicit(&gWritten, memory_order_relaxed)) sched_yield();
    for (int i = 0; i < 100; ++i) SQLNumResultCols(a->stmt, &columns);
    printf("read %d\n", gPlanted);
  }
  return NULL;
}

static int planted(const char* dsn, const char* uid, const char* pwd) {
  SQLHDBC dbc[2];
  struct Planted a[2];
  pthread_t t[2];
  for (int i = 0; i < 2; ++i) {
    if (!connectTo(&dbc[i], dsn, uid, pwd)) return 1;
    a[i].first = i == 0;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc[i], &a[i].stmt)) ||
        !SQL_SUCCEEDED(SQLExecDirect(a[i].stmt, (SQLCHAR*)"SELECT 1", SQL_NTS)))
      return 1;
  }
  pthread_barrier_init(&gWarm, NULL, 2);
  for (int i = 0; i < 2; ++i) pthread_create(&t[i], NULL, plant, &a[i]);
  for (int i = 0; i < 2; ++i) pthread_join(t[i], NULL);
  pthread_barrier_destroy(&gWarm);
  for (int i = 0; i < 2; ++i) {
    SQLFreeHandle(SQL_HANDLE_STMT, a[i].stmt);
    SQLDisconnect(dbc[i]);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc[i]);
  }
  return 0;
}

int main(int argc, char** argv) {
  const int isRounds = argc >= 7 && argc <= 8 && strcmp(argv[1], "rounds") == 0;
  const int isPlanted = argc == 5 && strcmp(argv[1], "planted") == 0;
  if (!isRounds && !isPlanted) return 2;
  const int count = isRounds ? atoi(argv[2]) : 0;
  const int n = isRounds ? atoi(argv[3]) : 0;
  const int freeToo = argc == 8 && strcmp(argv[7], "free") == 0;
  if (isRounds && (count < 1 || n < 1 || n > MAX_THREADS || (argc == 8 && !freeToo))) return 2;
  setvbuf(stdout, NULL, _IOLBF, 0);
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  const int status =
      isPlanted ? planted(argv[2], argv[3], argv[4]) : rounds(count, n, argv[4], argv[5], argv[6], freeToo);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return status;
}
