#include "src/runtime/tracefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

FILE* qvOpenTraceFile(const char* path, const char* mode) {
  if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
  int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (std::strcmp(mode, "w") == 0) flags |= O_WRONLY | O_TRUNC;
  else if (std::strcmp(mode, "a") == 0) flags |= O_WRONLY | O_APPEND;
  else if (std::strcmp(mode, "a+") == 0) flags |= O_RDWR | O_APPEND;
  else return nullptr;
  // Non-blocking only for the open itself, so that a FIFO without a reader
  // fails instead of hanging the caller.
  const int fd = open(path, flags, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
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

bool qvTraceFileEndsWith(FILE* f, const char* tail, size_t n) {
  if (f == nullptr || f == stdout || f == stderr || n == 0 || n > 256) return false;
  char last[256];
  const bool ends = std::fseek(f, -static_cast<long>(n), SEEK_END) == 0 && std::fread(last, 1, n, f) == n &&
                    std::memcmp(last, tail, n) == 0;
  std::fseek(f, 0, SEEK_END);
  return ends;
}

const char* qvTraceFileName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

int64_t qvTracePosition(FILE* f) {
  if (f == nullptr || f == stdout || f == stderr) return 0;
  const long pos = std::ftell(f);
  return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

bool qvBeginTraceRecord(TraceRecord* r) {
  if (r->stream != nullptr) {
    ++r->depth;
    return true;
  }
  r->text = nullptr;
  r->size = 0;
  r->stream = open_memstream(&r->text, &r->size);
  if (r->stream == nullptr) return false;
  r->depth = 1;
  return true;
}

TraceRecordEnd qvEndTraceRecord(TraceRecord* r, FILE* file, int64_t cap) {
  if (r->stream == nullptr) return TraceRecordEnd::kFitted;
  if (--r->depth > 0) return TraceRecordEnd::kNested;
  const bool whole = std::fclose(r->stream) == 0;
  r->stream = nullptr;
  const bool fits = whole && (cap == 0 || qvTracePosition(file) + static_cast<int64_t>(r->size) <= cap);
  if (fits && r->size > 0) std::fwrite(r->text, 1, r->size, file);
  std::free(r->text);
  r->text = nullptr;
  r->size = 0;
  return fits ? TraceRecordEnd::kFitted : TraceRecordEnd::kDropped;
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
