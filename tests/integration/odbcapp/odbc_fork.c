/* An ODBC application that forks while its threads run calls, as pre-forking
 * servers and Python's multiprocessing do.
 *
 *   odbc_fork DSN UID PWD FORKS
 *
 * Two threads run queries on statements of their own on one shared
 * connection, and two connect, query and disconnect connections of their
 * own, over and over (a thread stops at its first wrong answer); meanwhile the main thread forks FORKS times, a child
 * at a time. Each child first calls on the parent's shared connection (a
 * query on a statement of it, then a disconnect): each must answer an error
 * at once, never success (the connection and its server are the parent's),
 * and the child holds no socket (the parent's are closed in the child; the
 * program opens none of its own). Then it connects afresh on the parent's environment, runs a query whose
 * answer it checks, disconnects and ends. A child that has not ended after
 * the time limit is killed and counted as hung; after two, no more are
 * started. Last the threads stop, and the shared connection still answers.
 *
 * The child writes with write(2) only: a parent thread may hold a stream's
 * lock at the fork. Built against unixODBC's library and linked to the
 * driver itself (DIRECT_LINK).
 *
 * The exit status is 0 when every child ended well and every answer in the
 * parent was right, 1 otherwise, 2 for a wrong command line. */
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#define CHILD_LIMIT_SECONDS 30
#define WORKERS 4

static const char* gDsn;
static const char* gUid;
static const char* gPwd;
static int gStop = 0;

static int ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

static int connectTo(SQLHDBC dbc) {
  return ok(SQLConnect(dbc, (SQLCHAR*)gDsn, SQL_NTS, (SQLCHAR*)gUid, SQL_NTS, (SQLCHAR*)gPwd, SQL_NTS));
}

/* SELECT expected on the statement: 1 when it answered expected. */
static int query(SQLHSTMT stmt, long expected) {
  char sql[64];
  snprintf(sql, sizeof sql, "SELECT %ld", expected);
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  SQLINTEGER value = -1;
  SQLLEN ind = 0;
  if (ok(rc)) rc = SQLFetch(stmt);
  if (ok(rc)) rc = SQLGetData(stmt, 1, SQL_C_LONG, &value, 0, &ind);
  SQLFreeStmt(stmt, SQL_CLOSE);
  return ok(rc) && value == expected;
}

struct Worker {
  SQLHENV env;
  SQLHDBC shared;  // NULL: the worker connects connections of its own
  int index;
  long done;
  long wrong;
};

static int stopped(void) { return __atomic_load_n(&gStop, __ATOMIC_ACQUIRE); }

static void* work(void* p) {
  struct Worker* w = (struct Worker*)p;
  if (w->shared != SQL_NULL_HDBC) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, w->shared, &stmt))) {
      __atomic_add_fetch(&w->wrong, 1, __ATOMIC_RELEASE);
      return NULL;
    }
    for (long k = 0; !stopped(); ++k) {
      if (query(stmt, w->index * 1000000L + k % 1000000L)) {
        __atomic_add_fetch(&w->done, 1, __ATOMIC_RELEASE);
      } else {
        __atomic_add_fetch(&w->wrong, 1, __ATOMIC_RELEASE);
        break;
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return NULL;
  }
  for (long k = 0; !stopped(); ++k) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    int right = ok(SQLAllocHandle(SQL_HANDLE_DBC, w->env, &dbc)) && connectTo(dbc);
    if (right) right = ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    for (int q = 0; right && q < 3; ++q) right = query(stmt, w->index * 1000000L + k % 1000000L);
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (dbc != SQL_NULL_HDBC) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (right) {
      __atomic_add_fetch(&w->done, 1, __ATOMIC_RELEASE);
    } else {
      __atomic_add_fetch(&w->wrong, 1, __ATOMIC_RELEASE);
      break;
    }
  }
  return NULL;
}

static void say(const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    const ssize_t w = write(STDOUT_FILENO, text, n);
    if (w <= 0 && errno != EINTR) return;
    if (w > 0) {
      text += w;
      n -= (size_t)w;
    }
  }
}

/* How many sockets the process has open. */
static int openSockets(void) {
  DIR* d = opendir("/proc/self/fd");
  if (d == NULL) return -1;
  int n = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    struct stat st;
    if (e->d_name[0] != '.' && fstat(atoi(e->d_name), &st) == 0 && S_ISSOCK(st.st_mode)) ++n;
  }
  closedir(d);
  return n;
}

/* The child's part: its exit status (0 all well, 3 a parent's handle
 * answered success, 4 its own connection failed, 5 it holds sockets). */
static int child(SQLHENV env, SQLHDBC parentDbc, SQLHSTMT parentStmt, int n) {
  char line[160];
  const SQLRETURN onStmt = SQLExecDirect(parentStmt, (SQLCHAR*)"SELECT 1", SQL_NTS);
  const SQLRETURN onDbc = SQLDisconnect(parentDbc);
  const int sockets = openSockets();
  snprintf(line, sizeof line, "child %d parent statement rc %d parent disconnect rc %d sockets %d\n", n, (int)onStmt,
           (int)onDbc, sockets);
  say(line);
  if (ok(onStmt) || ok(onDbc)) return 3;
  if (sockets != 0) return 5;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  int right = ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)) && connectTo(dbc);
  if (right) right = ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)) && query(stmt, 7000 + n);
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  const int disconnected = dbc != SQL_NULL_HDBC && ok(SQLDisconnect(dbc));
  if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  snprintf(line, sizeof line, "child %d own connection %s\n", n, right && disconnected ? "ok" : "failed");
  say(line);
  return right && disconnected ? 0 : 4;
}

/* Waits for the child, at most the limit: 1 when it ended with status 0. */
static int reap(pid_t pid, int n, int* hung) {
  const time_t until = time(NULL) + CHILD_LIMIT_SECONDS;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return 0;
    if (time(NULL) > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      printf("fork %d hung\n", n);
      ++*hung;
      return 0;
    }
    const struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, NULL);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
  printf("fork %d ended with %s %d\n", n, WIFEXITED(status) ? "status" : "signal",
         WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: odbc_fork DSN UID PWD FORKS\n");
    return 2;
  }
  gDsn = argv[1];
  gUid = argv[2];
  gPwd = argv[3];
  const int forks = atoi(argv[4]);
  setvbuf(stdout, NULL, _IONBF, 0);
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC shared = SQL_NULL_HDBC;
  SQLHSTMT parentStmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) ||
      !ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)) ||
      !ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &shared)) || !connectTo(shared) ||
      !ok(SQLAllocHandle(SQL_HANDLE_STMT, shared, &parentStmt))) {
    printf("parent could not connect\n");
    return 1;
  }
  struct Worker workers[WORKERS];
  pthread_t threads[WORKERS];
  for (int i = 0; i < WORKERS; ++i) {
    workers[i] = (struct Worker){env, i < 2 ? shared : SQL_NULL_HDBC, i + 1, 0, 0};
    pthread_create(&threads[i], NULL, work, &workers[i]);
  }
  /* Every thread has run calls before the first fork. */
  for (int i = 0; i < WORKERS; ++i) {
    while (__atomic_load_n(&workers[i].done, __ATOMIC_ACQUIRE) == 0 &&
           __atomic_load_n(&workers[i].wrong, __ATOMIC_ACQUIRE) == 0) {
      const struct timespec tick = {0, 1000 * 1000};
      nanosleep(&tick, NULL);
    }
  }
  int children = 0;
  int hung = 0;
  srand((unsigned)getpid());
  for (int n = 1; n <= forks && hung < 2; ++n) {
    /* A moment of the threads' calls each time. */
    const struct timespec pause = {0, (long)(5 + rand() % 40) * 1000 * 1000};
    nanosleep(&pause, NULL);
    const pid_t pid = fork();
    if (pid == 0) _exit(child(env, shared, parentStmt, n));
    if (pid < 0) {
      printf("fork %d failed: %s\n", n, strerror(errno));
      continue;
    }
    children += reap(pid, n, &hung);
  }
  __atomic_store_n(&gStop, 1, __ATOMIC_RELEASE);
  long done = 0;
  long wrong = 0;
  for (int i = 0; i < WORKERS; ++i) {
    pthread_join(threads[i], NULL);
    done += workers[i].done;
    wrong += workers[i].wrong;
  }
  const int stillAnswers = query(parentStmt, 4242);
  SQLFreeHandle(SQL_HANDLE_STMT, parentStmt);
  const int disconnected = ok(SQLDisconnect(shared));
  SQLFreeHandle(SQL_HANDLE_DBC, shared);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  printf("children %d of %d hung %d\n", children, forks, hung);
  printf("parent calls %ld wrong %ld shared connection %s\n", done, wrong,
         stillAnswers && disconnected ? "answers" : "failed");
  return children == forks && wrong == 0 && stillAnswers && disconnected ? 0 : 1;
}
