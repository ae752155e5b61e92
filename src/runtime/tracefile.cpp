#include "src/runtime/tracefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE* qvOpenTraceFile(const char* path, const char* mode) {
  if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
  // Always appending: every write lands at the end of what any process
  // wrote.
  int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_APPEND;
  if (std::strcmp(mode, "w") == 0) flags |= O_TRUNC;
  else if (std::strcmp(mode, "a") != 0) return nullptr;
  // Non-blocking only for the open itself, so that a FIFO without a reader
  // fails instead of hanging the caller. A regular file is opened for
  // reading too, so that the size cap can read its end; anything else for
  // writing alone (as a FIFO's only reader the driver would block once it
  // is full), and so is a file that may be written but not read.
  int fd = open(path, flags | O_RDWR, S_IRUSR | S_IWUSR);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) fd = open(path, flags | O_WRONLY, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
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

namespace {

// A stream whose file has a size: a regular file. Standard output and
// standard error, a stream that drops what it is given and a pipe or a
// device are none.
int regularFd(FILE* f) {
  if (f == nullptr || f == stdout || f == stderr) return -1;
  const int fd = fileno(f);
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fd : -1;
}

// What the file holds now, this process's buffered writes included.
int64_t sizeOf(FILE* f, int fd) {
  std::fflush(f);
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool endsWith(int fd, int64_t size, const char* mark) {
  const size_t n = std::strlen(mark);
  char last[256];
  if (n == 0 || n > sizeof last || size < static_cast<int64_t>(n)) return false;
  return pread(fd, last, n, size - static_cast<int64_t>(n)) == static_cast<ssize_t>(n) &&
         std::memcmp(last, mark, n) == 0;
}

void lock(TraceCap* c, int fd) {
  // A file system without locks leaves the file unlocked: the cap then
  // holds for this process's writes only.
  int r;
  do r = flock(fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  c->lockedFd = r == 0 ? fd : -1;
}

void unlock(TraceCap* c) {
  if (c->lockedFd >= 0) flock(c->lockedFd, LOCK_UN);
  c->lockedFd = -1;
}

// The truncation line, once per process.
void writeMark(TraceCap* c, FILE* file) {
  if (*c->pending == 0) return;
  std::fputs(c->marks[0], file);
  std::fflush(file);
  *c->pending = 0;
}

}  // namespace

bool qvTraceCapReached(TraceCap* c, FILE* file, int64_t cap) {
  if (c->depth > 0) {
    ++c->depth;
    return false;
  }
  if (cap != 0 && *c->pending == 0) return true;
  const int fd = cap != 0 ? regularFd(file) : -1;
  if (fd >= 0) {
    lock(c, fd);
    const int64_t size = sizeOf(file, fd);
    for (size_t i = 0; i < c->markCount; ++i) {
      if (!endsWith(fd, size, c->marks[i])) continue;
      // Another process, or an earlier run, closed the file.
      *c->pending = 0;
      unlock(c);
      return true;
    }
    if (size >= cap) {
      writeMark(c, file);
      unlock(c);
      return true;
    }
    // Without memory for the record the writer writes to the file as it
    // goes, the file still locked.
    c->text = nullptr;
    c->size = 0;
    c->stream = open_memstream(&c->text, &c->size);
  } else if (cap < 0) {
    writeMark(c, file);
    return true;
  }
  c->depth = 1;
  return false;
}

FILE* qvTraceCapOut(const TraceCap* c, FILE* file) { return c->stream != nullptr ? c->stream : file; }

bool qvTraceCapEnd(TraceCap* c, FILE* file, int64_t cap) {
  if (c->depth == 0) return true;
  if (--c->depth > 0) return false;
  if (c->stream != nullptr) {
    const bool whole = std::fclose(c->stream) == 0;
    c->stream = nullptr;
    const int fd = regularFd(file);
    const int64_t size = fd >= 0 ? sizeOf(file, fd) : 0;
    if (whole && (cap <= 0 || size + static_cast<int64_t>(c->size) <= cap)) {
      if (c->size > 0) std::fwrite(c->text, 1, c->size, file);
    } else {
      writeMark(c, file);
    }
    std::free(c->text);
    c->text = nullptr;
    c->size = 0;
  }
  std::fflush(file);
  unlock(c);
  return true;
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
