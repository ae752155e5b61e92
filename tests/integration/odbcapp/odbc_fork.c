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
 * A driver manager has locks of its own and no fork handlers: a child can
 * inherit one that a parent thread held at the fork, and then waits on it
 * for good, whatever the driver does. The driver's part is never to hold a
 * thread of the driver manager's inside the driver, with such a lock held,
 * across the fork. So a hung child is told apart by what it waits on (its
 * one thread blocked in futex(2) with no time limit waits for good, and is
 * ended at once):
 *  - a lock of unixODBC's own (a pthread mutex in its libraries) whose
 *    holder, a parent thread, was at the fork running unixODBC's own code,
 *    not the driver's, is unixODBC's hang. To know where each thread was,
 *    the program's own fork handler, which runs after the driver's (fork
 *    handlers run in the reverse order of their setting up, and this one
 *    is set up first), stops every worker with a signal and keeps its
 *    stack, and lets them go on after the fork;
 *  - a lock of the sanitizer runtime's (its allocator has no fork handlers
 *    in the compilers CI uses) is the sanitizer's hang;
 *  - anything else (a lock of the driver's, a unixODBC lock whose holder
 *    was inside the driver, a child that just does not end) is a hang, and
 *    fails the run.
 * Each is written out with what the child waited on.
 *
 * The child writes with write(2) only: a parent thread may hold a stream's
 * lock at the fork. Built against unixODBC's library and linked to the
 * driver itself (DIRECT_LINK).
 *
 * The exit status is 0 when every child ended well and every answer in the
 * parent was right, 1 otherwise, 2 for a wrong command line. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#define CHILD_LIMIT_SECONDS 30
#define WORKERS 4
#define FRAMES 48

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
  pthread_t thread;
  /* Where it was at the last fork (the unixODBC build): its thread id, and
   * its stack from the signal handler that stopped it inward. */
  int finished;
  int stopped;
  pid_t tid;
  int frames;
  void* stack[FRAMES];
};

static struct Worker gWorkers[WORKERS];

static int stopped(void) { return __atomic_load_n(&gStop, __ATOMIC_ACQUIRE); }

static void workOn(struct Worker* w);

static void* work(void* p) {
  struct Worker* w = (struct Worker*)p;
  workOn(w);
  __atomic_store_n(&w->finished, 1, __ATOMIC_RELEASE);
  return NULL;
}

static void workOn(struct Worker* w) {
  if (w->shared != SQL_NULL_HDBC) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, w->shared, &stmt))) {
      __atomic_add_fetch(&w->wrong, 1, __ATOMIC_RELEASE);
      return;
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
    return;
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
  return;
}

#ifndef DIRECT_LINK
/* Workers stopped in the fork handler, and let go after the fork. */
static int gLetGo = 0;

static void onStop(int sig) {
  (void)sig;
  const int saved = errno;
  for (int i = 0; i < WORKERS; ++i) {
    if (pthread_equal(gWorkers[i].thread, pthread_self())) {
      gWorkers[i].tid = (pid_t)syscall(SYS_gettid);
      gWorkers[i].frames = backtrace(gWorkers[i].stack, FRAMES);
      __atomic_store_n(&gWorkers[i].stopped, 1, __ATOMIC_RELEASE);
    }
  }
  while (!__atomic_load_n(&gLetGo, __ATOMIC_ACQUIRE)) {
    const struct timespec tick = {0, 100 * 1000};
    nanosleep(&tick, NULL);
  }
  errno = saved;
}

/* Every worker still running stopped (one that ends meanwhile is not
 * waited for). */
static void stopWorkers(void) {
  __atomic_store_n(&gLetGo, 0, __ATOMIC_RELEASE);
  for (int i = 0; i < WORKERS; ++i) {
    gWorkers[i].frames = 0;
    gWorkers[i].tid = 0;
    __atomic_store_n(&gWorkers[i].stopped, 0, __ATOMIC_RELEASE);
    if (!__atomic_load_n(&gWorkers[i].finished, __ATOMIC_ACQUIRE)) pthread_kill(gWorkers[i].thread, SIGUSR1);
  }
  for (int i = 0; i < WORKERS; ++i) {
    /* Not slept: the time the workers take to stop lies between the
     * driver's fork handler and the fork. */
    while (!__atomic_load_n(&gWorkers[i].stopped, __ATOMIC_ACQUIRE) &&
           !__atomic_load_n(&gWorkers[i].finished, __ATOMIC_ACQUIRE))
      sched_yield();
  }
}

static void letWorkersGo(void) { __atomic_store_n(&gLetGo, 1, __ATOMIC_RELEASE); }

static void watchWorkersAtForks(void) {
  void* warm[4];
  backtrace(warm, 4); /* loads the unwinder before any signal */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onStop;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, NULL);
}

static int gStopping = 0; /* workers are running: forks stop them */

static void prepareFork(void) {
  if (gStopping) stopWorkers();
}
static void afterFork(void) {
  if (gStopping) letWorkersGo();
}
#endif

/* Which of the libraries a code address lies in. */
enum Where { IN_OTHER, IN_UNIXODBC, IN_DRIVER, IN_RUNTIME };

static enum Where whereIs(void* pc) {
  Dl_info info;
  if (dladdr(pc, &info) == 0 || info.dli_fname == NULL) return IN_OTHER;
  const char* base = strrchr(info.dli_fname, '/');
  base = base != NULL ? base + 1 : info.dli_fname;
  if (strncmp(base, "libodbc", 7) == 0) return IN_UNIXODBC;
  if (strncmp(base, "librdadriver", 12) == 0) return IN_DRIVER;
  if (strncmp(base, "libasan", 7) == 0 || strncmp(base, "libtsan", 7) == 0 || strncmp(base, "libubsan", 8) == 0)
    return IN_RUNTIME;
  return IN_OTHER;
}

#ifndef DIRECT_LINK
/* Whose code a stopped worker was running: the first of its frames, from
 * the innermost, in unixODBC or the driver (the handler's own frames, the
 * C library's and the sanitizer runtime's are passed over); IN_OTHER when
 * neither is on its stack. */
static enum Where runningCode(const struct Worker* w) {
  for (int f = 0; f < w->frames; ++f) {
    const enum Where at = whereIs(w->stack[f]);
    if (at == IN_UNIXODBC || at == IN_DRIVER) return at;
  }
  return IN_OTHER;
}
#endif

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

/* The hangs told apart (see the head of this file). */
static int gHung = 0;
static int gUnixOdbcHangs = 0;
static int gSanitizerHangs = 0;

/* A child of one thread blocked in futex(2) without a time limit (nothing
 * can wake it): 1, with the futex word's address and the program counter. */
static int waitsForGood(pid_t pid, uintptr_t* word, uintptr_t* pc) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* d = opendir(path);
  if (d == NULL) return 0;
  int threads = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) threads += e->d_name[0] != '.';
  closedir(d);
  if (threads != 1) return 0;
  snprintf(path, sizeof path, "/proc/%d/syscall", (int)pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  long nr = -1;
  unsigned long a[6] = {0}, sp = 0, at = 0;
  const int n = fscanf(f, "%ld %lx %lx %lx %lx %lx %lx %lx %lx", &nr, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &sp, &at);
  fclose(f);
  const unsigned long op = a[1] & 0x7f; /* less the private and clock flags */
  if (n != 9 || nr != SYS_futex || (op != 0 && op != 9) || a[3] != 0) return 0;
  *word = a[0];
  *pc = at;
  return 1;
}

/* The thread id of the holder of a pthread mutex in the child's memory. */
static pid_t holderOf(pid_t pid, uintptr_t mutex) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/mem", (int)pid);
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  int owner = 0;
  const ssize_t r = pread(fd, &owner, sizeof owner, (off_t)(mutex + 2 * sizeof(int)));
  close(fd);
  return r == (ssize_t)sizeof owner ? (pid_t)owner : 0;
}

static const char* const kWhere[] = {"elsewhere", "unixODBC", "the driver", "the sanitizer runtime"};

/* Counts a hung child, `forGood` when it waits on `word` at `pc`. */
static void countHang(pid_t pid, int n, int forGood, uintptr_t word, uintptr_t pc) {
  if (!forGood) {
    char path[64], line[256] = "";
    snprintf(path, sizeof path, "/proc/%d/syscall", (int)pid);
    FILE* f = fopen(path, "r");
    if (f != NULL) {
      if (fgets(line, sizeof line, f) == NULL) line[0] = '\0';
      fclose(f);
    }
    printf("fork %d hung (system call %s)\n", n, line);
    ++gHung;
    return;
  }
  const enum Where lock = whereIs((void*)word);
  const enum Where waiting = whereIs((void*)pc);
  if (waiting == IN_RUNTIME) {
    printf("fork %d hung on a lock of the sanitizer runtime\n", n);
    ++gSanitizerHangs;
    return;
  }
  enum Where holderRan = IN_OTHER;
  const pid_t holder = lock == IN_UNIXODBC ? holderOf(pid, word) : 0;
  int known = 0;
#ifndef DIRECT_LINK
  for (int i = 0; i < WORKERS; ++i) {
    if (holder != 0 && gWorkers[i].tid == holder) {
      holderRan = runningCode(&gWorkers[i]);
      known = 1;
    }
  }
#endif
  if (lock == IN_UNIXODBC && known && holderRan == IN_UNIXODBC) {
    printf("fork %d hung on a lock of unixODBC held at the fork by a thread in unixODBC's code\n", n);
    ++gUnixOdbcHangs;
    return;
  }
  printf("fork %d hung on a lock in %s (waiting in %s), held by %s thread %d%s%s\n", n, kWhere[lock], kWhere[waiting],
         known ? "worker" : "unknown", (int)holder, known ? " running code of " : "", known ? kWhere[holderRan] : "");
  ++gHung;
#ifndef DIRECT_LINK
  for (int i = 0; i < WORKERS; ++i) {
    if (known && gWorkers[i].tid == holder) backtrace_symbols_fd(gWorkers[i].stack, gWorkers[i].frames, STDOUT_FILENO);
  }
#endif
}

/* Waits for the child, at most the limit: 1 when it ended with status 0. */
static int reap(pid_t pid, int n) {
  const time_t until = time(NULL) + CHILD_LIMIT_SECONDS;
  int status = 0;
  for (int round = 1;; ++round) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return 0;
    uintptr_t word = 0, pc = 0;
    const int forGood = round % 50 == 0 && waitsForGood(pid, &word, &pc);
    if (forGood || time(NULL) > until) {
      countHang(pid, n, forGood, word, pc);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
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
#ifndef DIRECT_LINK
  /* Before the driver is loaded: this handler then runs after its. */
  watchWorkersAtForks();
  pthread_atfork(prepareFork, afterFork, NULL);
#endif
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
  struct Worker* workers = gWorkers;
  for (int i = 0; i < WORKERS; ++i) {
    workers[i] = (struct Worker){.env = env, .shared = i < 2 ? shared : SQL_NULL_HDBC, .index = i + 1};
    pthread_create(&workers[i].thread, NULL, work, &workers[i]);
  }
#ifndef DIRECT_LINK
  gStopping = 1;
#endif
  /* Every thread has run calls before the first fork. */
  for (int i = 0; i < WORKERS; ++i) {
    while (__atomic_load_n(&workers[i].done, __ATOMIC_ACQUIRE) == 0 &&
           __atomic_load_n(&workers[i].wrong, __ATOMIC_ACQUIRE) == 0) {
      const struct timespec tick = {0, 1000 * 1000};
      nanosleep(&tick, NULL);
    }
  }
  int children = 0;
  srand((unsigned)getpid());
  for (int n = 1; n <= forks && gHung < 2; ++n) {
    /* A moment of the threads' calls each time. */
    const struct timespec pause = {0, (long)(5 + rand() % 40) * 1000 * 1000};
    nanosleep(&pause, NULL);
    const pid_t pid = fork();
    if (pid == 0) _exit(child(env, shared, parentStmt, n));
    if (pid < 0) {
      printf("fork %d failed: %s\n", n, strerror(errno));
      continue;
    }
    children += reap(pid, n);
  }
#ifndef DIRECT_LINK
  gStopping = 0;
#endif
  __atomic_store_n(&gStop, 1, __ATOMIC_RELEASE);
  long done = 0;
  long wrong = 0;
  for (int i = 0; i < WORKERS; ++i) {
    pthread_join(workers[i].thread, NULL);
    done += workers[i].done;
    wrong += workers[i].wrong;
  }
  const int stillAnswers = query(parentStmt, 4242);
  SQLFreeHandle(SQL_HANDLE_STMT, parentStmt);
  const int disconnected = ok(SQLDisconnect(shared));
  SQLFreeHandle(SQL_HANDLE_DBC, shared);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  printf("children %d of %d hung %d unixODBC %d sanitizer %d\n", children, forks, gHung, gUnixOdbcHangs,
         gSanitizerHangs);
  printf("parent calls %ld wrong %ld shared connection %s\n", done, wrong,
         stillAnswers && disconnected ? "answers" : "failed");
  const int accounted = children + gUnixOdbcHangs + gSanitizerHangs;
  return accounted == forks && wrong == 0 && stillAnswers && disconnected ? 0 : 1;
}
