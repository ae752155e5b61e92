/* Preloaded into an ODBC application by a test: every path the program
 * opens by name (open, openat, fopen and their 64-bit forms) is appended as
 * one line to the file OPEN_LOG names, so that the test can count how often
 * each file is opened. The process's own work is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static void note(const char* path) {
  const char* log = getenv("OPEN_LOG");
  if (log == NULL || path == NULL) return;
  char line[4097];
  size_t n = strlen(path);
  if (n > sizeof line - 1) n = sizeof line - 1;
  memcpy(line, path, n);
  line[n] = '\n';
  /* The log itself is opened by the system call, not through the hooks. */
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, line, n + 1) < 0) {
    /* Nothing to do: the count is the test's, the program goes on. */
  }
  close(fd);
}

static mode_t modeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

/* The hooks are the library's exports (the build hides symbols by default). */
#define HOOK __attribute__((visibility("default")))

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef FILE* (*FopenFn)(const char*, const char*);

/* The next definition of `name` (the C library's), found once. */
#define NEXT(name, type)        \
  static type next_##name;      \
  if (next_##name == NULL) next_##name = (type)dlsym(RTLD_NEXT, #name)

HOOK int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  NEXT(open, OpenFn);
  note(path);
  return next_open(path, flags, mode);
}

HOOK int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  NEXT(open64, OpenFn);
  note(path);
  return next_open64(path, flags, mode);
}

HOOK int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  NEXT(openat, OpenAtFn);
  note(path);
  return next_openat(dir, path, flags, mode);
}

HOOK int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  NEXT(openat64, OpenAtFn);
  note(path);
  return next_openat64(dir, path, flags, mode);
}

HOOK FILE* fopen(const char* path, const char* how) {
  NEXT(fopen, FopenFn);
  note(path);
  return next_fopen(path, how);
}

HOOK FILE* fopen64(const char* path, const char* how) {
  NEXT(fopen64, FopenFn);
  note(path);
  return next_fopen64(path, how);
}
