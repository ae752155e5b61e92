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
 * for good, whatever the driver does. unixODBC calls the driver with such a
 * lock held as it makes and frees environments and connections and reads
 * an environment's attributes; the driver forks only at a moment when no
 * thread is inside those calls, and holds no thread of unixODBC's in any
 * other call across the fork. So a hung child is told apart by what it
 * waits on (its one thread blocked in futex(2) with no time limit waits for
 * good, and is ended at once):
 *  - a lock of unixODBC's own (a pthread mutex in its libraries) whose
 *    holder, a parent thread, was at the fork running unixODBC's own code,
 *    or inside one of the driver's calls named above, is unixODBC's hang:
 *    the thread took the lock and entered the call after the driver's fork
 *    handler had run, and the fork held it there, as any library's lock
 *    held across a fork would (the C library's allocator's). To know where
 *    each thread was, the program's own fork handler, which runs after the
 *    driver's (fork handlers run in the reverse order of their setting up,
 *    and this one is set up first), stops every worker with a signal and
 *    keeps its stack, and lets them go on after the fork;
 *  - a lock of the sanitizer runtime's (its allocator has no fork handlers
 *    in the compilers CI uses) is the sanitizer's hang;
 *  - anything else (a lock of the driver's, a unixODBC lock whose holder
 *    was in any other of the driver's calls, a child that just does not
 *    end) is a hang, and fails the run.
 * Each is written out with what the child waited on.
 *
 * fork() itself takes the C library's allocator locks after the fork
 * handlers have run: a worker stopped while inside malloc(), free() or
 * malloc_trim() would hold the fork up for good, and one stopped running
 * the C library's other code may hold another lock fork() takes. So the
 * program wraps the allocator, and a worker that the signal finds inside
 * it, or running the C library's code outside a system call, is signalled
 * again until it is found elsewhere. (Under the sanitizers, whose runtimes
 * bring their own allocator, it is not wrapped.) A worker never stays
 * stopped beyond PARK_LIMIT_SECONDS: one that a lock of the C library's
 * kept from its stop all the same is let go, and where it was is then not
 * known.
 *
 * The child writes with write(2) only: a parent thread may hold a stream's
 * lock at the fork. Built against unixODBC's library and linked to the
 * driver itself (DIRECT_LINK).
 *
 * The exit status is 0 when every child ended well and every answer in the
 * parent was right, 1 otherwise, 2 for a wrong command line. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#define CHILD_LIMIT_SECONDS 30
#define PARK_LIMIT_SECONDS 5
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
  unsigned stoppedFor; /* the fork it stopped for last */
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
/* The forks that stopped the workers, and those over: a worker stopped for
 * fork r goes on once gForksOver reaches r, even if the next fork stops
 * the workers before it has seen that (it then stops again at once). */
static unsigned gForksStopping = 0;
static unsigned gForksOver = 0;

/* The calling thread is stopped. */
static __thread volatile sig_atomic_t tParked = 0;

/* The calling worker's stop: keeps its stack and waits to be let go. */
static void park(void) {
  const int saved = errno;
  tParked = 1;
  const unsigned fork = __atomic_load_n(&gForksStopping, __ATOMIC_ACQUIRE);
  for (int i = 0; i < WORKERS; ++i) {
    if (pthread_equal(gWorkers[i].thread, pthread_self())) {
      struct Worker* w = &gWorkers[i];
      __atomic_store_n(&w->tid, (pid_t)syscall(SYS_gettid), __ATOMIC_RELAXED);
      w->frames = backtrace(w->stack, FRAMES);
      __atomic_store_n(&w->stoppedFor, fork, __ATOMIC_RELEASE);
      struct timespec start, now;
      clock_gettime(CLOCK_MONOTONIC, &start);
      while (__atomic_load_n(&gForksOver, __ATOMIC_ACQUIRE) < fork) {
        const struct timespec tick = {0, 100 * 1000};
        nanosleep(&tick, NULL);
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > PARK_LIMIT_SECONDS) {
          __atomic_store_n(&w->tid, 0, __ATOMIC_RELAXED);
          break;
        }
      }
    }
  }
  tParked = 0;
  errno = saved;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WRAPPED_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define WRAPPED_ALLOCATOR 0
#endif
#endif
#ifndef WRAPPED_ALLOCATOR
#define WRAPPED_ALLOCATOR 1
#endif

#if WRAPPED_ALLOCATOR
/* The C library's allocator, under the names it exports them by. */
extern void* __libc_malloc(size_t);
extern void __libc_free(void*);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

/* The calling thread is inside the allocator. */
static __thread volatile sig_atomic_t tInAllocator = 0;

/* Seen by the libraries (the build hides other names). */
#define VISIBLE __attribute__((visibility("default")))

static void enterAllocator(void) { ++tInAllocator; }
static void leaveAllocator(void) { --tInAllocator; }

/* The C library's malloc_trim(), found before the driver is loaded. */
static int (*gLibcTrim)(size_t) = NULL;

VISIBLE void* malloc(size_t n) {
  enterAllocator();
  void* p = __libc_malloc(n);
  leaveAllocator();
  return p;
}
VISIBLE void free(void* p) {
  enterAllocator();
  __libc_free(p);
  leaveAllocator();
}
VISIBLE void* calloc(size_t n, size_t size) {
  enterAllocator();
  void* p = __libc_calloc(n, size);
  leaveAllocator();
  return p;
}
VISIBLE void* realloc(void* old, size_t n) {
  enterAllocator();
  void* p = __libc_realloc(old, n);
  leaveAllocator();
  return p;
}
VISIBLE void* memalign(size_t alignment, size_t n) {
  enterAllocator();
  void* p = __libc_memalign(alignment, n);
  leaveAllocator();
  return p;
}
VISIBLE int malloc_trim(size_t pad) {
  enterAllocator();
  const int r = gLibcTrim != NULL ? gLibcTrim(pad) : 0;
  leaveAllocator();
  return r;
}
VISIBLE void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
VISIBLE int posix_memalign(void** out, size_t alignment, size_t n) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, n);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}
#endif

/* The C library's code, where a thread may hold one of the locks fork()
 * takes. */
static uintptr_t gLibcCode[2];

static int findLibcCode(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  if (strstr(info->dlpi_name, "/libc.so.") == NULL) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X) != 0) {
      gLibcCode[0] = info->dlpi_addr + ph->p_vaddr;
      gLibcCode[1] = gLibcCode[0] + ph->p_memsz;
    }
  }
  return 1;
}

static void onStop(int sig, siginfo_t* info, void* context) {
  (void)sig;
  (void)info;
  if (tParked) return;
#if WRAPPED_ALLOCATOR
  /* Inside the allocator, even in a system call, it may hold one of its
   * locks: it stops at a later signal. */
  if (tInAllocator) return;
#endif
  /* In a system call, the thread stands at its syscall instruction (0f 05)
   * or just past it. */
  const unsigned char* pc = (const unsigned char*)((ucontext_t*)context)->uc_mcontext.gregs[REG_RIP];
  const int inSystemCall = (pc[0] == 0x0f && pc[1] == 0x05) ||
                           (((uintptr_t)pc & 4095) >= 2 && pc[-2] == 0x0f && pc[-1] == 0x05);
  /* Running the C library's other code, likewise. */
  if (!inSystemCall && (uintptr_t)pc >= gLibcCode[0] && (uintptr_t)pc < gLibcCode[1]) return;
  park();
}

/* Every worker still running stopped (one that ends meanwhile is not
 * waited for). */
static void stopWorkers(void) {
  const unsigned fork = __atomic_add_fetch(&gForksStopping, 1, __ATOMIC_ACQ_REL);
  for (int i = 0; i < WORKERS; ++i) {
    __atomic_store_n(&gWorkers[i].tid, 0, __ATOMIC_RELAXED);
    if (!__atomic_load_n(&gWorkers[i].finished, __ATOMIC_ACQUIRE)) pthread_kill(gWorkers[i].thread, SIGUSR1);
  }
  for (int i = 0; i < WORKERS; ++i) {
    /* Not slept: the time the workers take to stop lies between the
     * driver's fork handler and the fork. One that the signal found in the
     * allocator or the C library's code is signalled again. */
    for (unsigned round = 1; __atomic_load_n(&gWorkers[i].stoppedFor, __ATOMIC_ACQUIRE) != fork &&
                             !__atomic_load_n(&gWorkers[i].finished, __ATOMIC_ACQUIRE);
         ++round) {
      if (round % 64 == 0) pthread_kill(gWorkers[i].thread, SIGUSR1);
      sched_yield();
    }
  }
}

static void letWorkersGo(void) {
  __atomic_store_n(&gForksOver, __atomic_load_n(&gForksStopping, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
}

static void watchWorkersAtForks(void) {
  void* warm[4];
  backtrace(warm, 4); /* loads the unwinder before any signal */
  dl_iterate_phdr(findLibcCode, NULL);
#if WRAPPED_ALLOCATOR
  *(void**)&gLibcTrim = dlsym(RTLD_NEXT, "malloc_trim");
#endif
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = onStop;
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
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
 * neither is on its stack. In the driver, `*call` is the driver's function
 * that unixODBC called (its outermost frame in the driver). */
static enum Where runningCode(const struct Worker* w, const char** call) {
  enum Where first = IN_OTHER;
  *call = "";
  for (int f = 0; f < w->frames; ++f) {
    const enum Where at = whereIs(w->stack[f]);
    if (first == IN_OTHER && (at == IN_UNIXODBC || at == IN_DRIVER)) first = at;
    Dl_info info;
    if (first == IN_DRIVER && at == IN_DRIVER && dladdr(w->stack[f], &info) != 0 && info.dli_sname != NULL)
      *call = info.dli_sname;
  }
  return first;
}

/* The driver's calls that unixODBC makes under a lock of its own, and that
 * the driver's fork handler waits out. */
static int awaitedByTheFork(const char* call) {
  static const char* const kCalls[] = {"SQLAllocHandle", "SQLFreeHandle", "SQLAllocEnv",   "SQLAllocConnect",
                                       "SQLFreeEnv",     "SQLFreeConnect", "SQLSetEnvAttr", "SQLGetEnvAttr"};
  for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i)
    if (strcmp(call, kCalls[i]) == 0) return 1;
  return 0;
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

/* How many network sockets the process has open, and in `*local` how
 * many others: the C library opens and closes a local socket of its own
 * as it looks a name up (unixODBC looks the user up as it reads the data
 * sources), which a fork may find open. */
static int openSockets(int* local) {
  *local = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == NULL) return -1;
  int n = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    struct stat st;
    const int fd = atoi(e->d_name);
    if (e->d_name[0] == '.' || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    memset(&address, 0, sizeof address);
    if (getsockname(fd, (struct sockaddr*)&address, &length) == 0 && address.ss_family == AF_UNIX) {
      ++*local;
    } else {
      ++n;
    }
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
  int local = 0;
  const int sockets = openSockets(&local);
  snprintf(line, sizeof line, "child %d parent statement rc %d parent disconnect rc %d sockets %d%s\n", n, (int)onStmt,
           (int)onDbc, sockets, local > 0 ? " and a local one" : "");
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
  const pid_t holder = lock == IN_UNIXODBC ? holderOf(pid, word) : 0;
  const struct Worker* w = NULL;
#ifndef DIRECT_LINK
  for (int i = 0; i < WORKERS; ++i) {
    if (holder != 0 && __atomic_load_n(&gWorkers[i].tid, __ATOMIC_RELAXED) == holder) w = &gWorkers[i];
  }
  const char* call = "";
  const enum Where holderRan = w != NULL ? runningCode(w, &call) : IN_OTHER;
  if (lock == IN_UNIXODBC && w != NULL && (holderRan == IN_UNIXODBC || (holderRan == IN_DRIVER && awaitedByTheFork(call)))) {
    printf("fork %d hung on a lock of unixODBC held at the fork by a thread in %s%s\n", n,
           holderRan == IN_UNIXODBC ? "unixODBC's code" : "the driver's ", call);
    ++gUnixOdbcHangs;
    return;
  }
#else
  const enum Where holderRan = IN_OTHER;
  const char* call = "";
#endif
  printf("fork %d hung on a lock in %s (waiting in %s), held by %s thread %d%s%s %s\n", n, kWhere[lock],
         kWhere[waiting], w != NULL ? "worker" : "unknown", (int)holder, w != NULL ? " running code of " : "",
         w != NULL ? kWhere[holderRan] : "", call);
  ++gHung;
  if (w != NULL) backtrace_symbols_fd(w->stack, w->frames, STDOUT_FILENO);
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
