#include "src/runtime/tracefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// A trace file takes what this user's application does and holds: it is
// written only when it is this user's (the effective user's) and nobody else
// may write it, whatever kind of file it is. Another user's file, or one
// others may write (an empty world-writable file someone left in a shared
// working directory, a FIFO someone else reads), would hand the lines to
// them.
bool ownTraceFile(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

FILE* qvOpenTraceFile(const char* path, const char* mode) {
  if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
  // Always appending: every write lands at the end of what any process
  // wrote. Never waiting: the open of a FIFO without a reader fails instead
  // of hanging the caller, and a FIFO or socket whose reader does not keep
  // up takes what fits (below). Emptying ("w") waits until the file is
  // known to be ours.
  const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_APPEND;
  const bool empty = std::strcmp(mode, "w") == 0;
  if (!empty && std::strcmp(mode, "a") != 0) return nullptr;
  // A regular file is opened for reading too, so that the size cap can read
  // its end; anything else for writing alone (holding a FIFO's read end,
  // the driver would never see its reader leave), and so is a file that may
  // be written but not read.
  int fd = open(path, flags | O_RDWR, S_IRUSR | S_IWUSR);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    fd = open(path, flags | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd >= 0 && fstat(fd, &st) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return nullptr;
  if (!ownTraceFile(st)) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  if (empty && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    // what it held stays; the lines follow it
  }
  FILE* f = fdopen(fd, (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR ? "a+" : "a");
  if (f == nullptr) close(fd);
  return f;
}

FILE* qvTraceSink() {
  static FILE* const sink = [] {
    cookie_io_functions_t io{};
    io.write = +[](void*, const char*, size_t n) -> ssize_t { return static_cast<ssize_t>(n); };
    FILE* f = fopencookie(nullptr, "w", io);
    return f != nullptr ? f : std::fopen("/dev/null", "we");
  }();
  return sink != nullptr ? sink : stderr;
}

const char* qvTraceFileName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

QvSigPipeBlock::QvSigPipeBlock() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
  sigset_t pending;
  wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

QvSigPipeBlock::~QvSigPipeBlock() {
  if (!blocked_) return;
  sigset_t pending;
  if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

namespace {

// Records up to this size keep their buffer for the next one.
constexpr size_t kKeptRecordBuffer = 65536;

// The pauses between tries for the lock of a file another process holds:
// about a tenth of a second in all.
constexpr long kLockPausesMicros[] = {50, 100, 200, 500, 1000, 2000, 4000, 8000, 16000, 32000, 40000};

bool endsWith(int fd, int64_t size, const char* mark) {
  const size_t n = std::strlen(mark);
  char last[256];
  if (n == 0 || n > sizeof last || size < static_cast<int64_t>(n)) return false;
  return pread(fd, last, n, size - static_cast<int64_t>(n)) == static_cast<ssize_t>(n) &&
         std::memcmp(last, mark, n) == 0;
}

// The file's lock, tried for a short while only (above). False when the
// file stays unlocked: another process holds the lock, or the file system
// has none.
bool tryLock(TraceCap* c, int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    c->contended = false;
    return true;
  }
  if (errno != EWOULDBLOCK || c->contended) return false;
  for (const long micros : kLockPausesMicros) {
    timespec pause{0, micros * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
  }
  c->contended = true;
  return false;
}

// Appends the bytes. A pipe or a socket is written with SIGPIPE blocked;
// its reader having left stops the trace. Other failures (a full disk, a
// FIFO that is full: the trace file's descriptor never waits) lose the rest
// of this record only.
void append(TraceCap* c, int fd, bool pipeLike, const char* p, size_t n) {
  std::optional<QvSigPipeBlock> block;
  if (pipeLike) block.emplace();
  while (n > 0) {
    // A pipe takes up to PIPE_BUF bytes at once whole or not at all: pieces
    // end at a line end where one is, so that what a full pipe leaves out
    // is whole lines.
    size_t piece = n;
    if (pipeLike && n > PIPE_BUF) {
      piece = PIPE_BUF;
      for (size_t k = PIPE_BUF; k > 0; --k) {
        if (p[k - 1] == '\n') {
          piece = k;
          break;
        }
      }
    }
    const ssize_t put = write(fd, p, piece);
    if (put > 0) {
      p += put;
      n -= static_cast<size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      if (put < 0 && errno == EPIPE) c->stopped = true;
      return;
    }
  }
}

// The truncation line, once per process and file.
void appendMark(TraceCap* c, int fd, bool pipeLike) {
  if (*c->pending == 0) return;
  append(c, fd, pipeLike, c->marks[0], std::strlen(c->marks[0]));
  *c->pending = 0;
}

bool isPipeLike(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// The record (text, n) to the file: the file's room and end looked at and
// the record appended, all under the file's lock where there is a cap.
void commit(TraceCap* c, FILE* file, int64_t cap, const char* text, size_t n) {
  if (file == stdout || file == stderr) std::fflush(file);  // what the application left in the buffer first
  const int fd = file != nullptr ? fileno(file) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return;  // the stream that keeps nothing
  if (!S_ISREG(st.st_mode) || cap == 0) {
    if (n > 0) append(c, fd, isPipeLike(st), text, n);
    return;
  }
  const bool locked = tryLock(c, fd);
  if (locked) fstat(fd, &st);  // what the file holds now, the other processes' records included
  const int64_t size = static_cast<int64_t>(st.st_size);
  bool marked = false;
  for (size_t i = 0; i < c->markCount && !marked; ++i) marked = endsWith(fd, size, c->marks[i]);
  if (marked) {
    // Another process, or an earlier run, closed the file.
    *c->pending = 0;
  } else if (size < cap && size + static_cast<int64_t>(n) <= cap) {
    if (n > 0) append(c, fd, false, text, n);
  } else {
    appendMark(c, fd, false);
  }
  if (locked) flock(fd, LOCK_UN);
}

}  // namespace

bool qvTraceCapReached(TraceCap* c, FILE* file, int64_t cap) {
  if (c->depth > 0) {
    ++c->depth;
    return false;
  }
  if (c->stopped || (cap != 0 && *c->pending == 0)) return true;
  if (cap < 0) {
    // Nothing fits: a regular file gets its truncation line at the end of
    // the write; standard error, which counts as empty, gets it now.
    struct stat st {};
    const int fd = file != nullptr ? fileno(file) : -1;
    if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      if (file == stdout || file == stderr) std::fflush(file);
      appendMark(c, fd, isPipeLike(st));
      return true;
    }
  }
  if (c->stream == nullptr) {
    c->text = nullptr;
    c->size = 0;
    c->stream = open_memstream(&c->text, &c->size);
    // Without memory for a record nothing is written.
    if (c->stream == nullptr) return true;
  }
  c->depth = 1;
  return false;
}

FILE* qvTraceCapOut(const TraceCap* c, FILE* file) {
  if (c->depth == 0) return file;
  return c->stream != nullptr ? c->stream : qvTraceSink();
}

bool qvTraceCapEnd(TraceCap* c, FILE* file, int64_t cap) {
  if (c->depth == 0) return true;
  if (--c->depth > 0) return false;
  if (c->stream == nullptr) return true;
  const bool whole = std::fflush(c->stream) == 0 && std::ferror(c->stream) == 0;
  if (whole) commit(c, file, cap, c->text, c->size);
  if (!whole || c->size > kKeptRecordBuffer) {
    // A failed record, or a large one: the buffer goes with it.
    std::fclose(c->stream);
    std::free(c->text);
    c->stream = nullptr;
    c->text = nullptr;
    c->size = 0;
  } else {
    std::rewind(c->stream);
  }
  return true;
}

void qvTraceCapNewFile(TraceCap* c) {
  *c->pending = 1;
  c->stopped = false;
  c->contended = false;
}

namespace {

bool writeChars(FILE* f, const uint8_t* row, int32_t n) {
  char text[17];
  for (int32_t i = 0; i < n; ++i) text[i] = row[i] >= 0x20 && row[i] < 0x7f ? static_cast<char>(row[i]) : '.';
  text[n] = '\0';
  return std::fprintf(f, "  |  %s\n", text) >= 0;
}

}  // namespace

bool qvWriteHexRows(FILE* f, const uint8_t* buffer, int32_t length) {
  if (f == nullptr || buffer == nullptr || length <= 0) return true;
  for (int32_t i = 0; i < length; ++i) {
    if (i % 16 == 0 && std::fprintf(f, "%5x: ", static_cast<unsigned>(i)) < 0) return false;
    if (std::fprintf(f, "%02x ", buffer[i]) < 0) return false;
    if (i % 16 == 15 && !writeChars(f, buffer + (i - 15), 16)) return false;
  }
  const int32_t rest = length % 16;
  if (rest != 0) {
    for (int32_t k = rest; k < 16; ++k)
      if (std::fputs("   ", f) < 0) return false;
    if (!writeChars(f, buffer + (length - rest), rest)) return false;
  }
  return true;
}
