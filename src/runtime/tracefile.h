// What the two trace writers (the trace manager and the call-trace writer)
// share: how a trace file is opened, where the file name of a line comes
// from, the hex-dump rows and the truncation line.
#pragma once

#include <cstdint>
#include <cstdio>

#include <signal.h>

inline constexpr char kTraceTruncatedLine[] = "================ LOG FILE TRUNCATED ================\n";

// Opens a trace file for appending: "w" empties it first, "a" keeps what it
// holds. Whatever the mode, every write goes to the end of the file (where
// another process may have written meanwhile) and the file can be read. A
// file it creates is readable by its owner only, and a symbolic link at the
// last component is not followed (the open fails). A file that is there is
// taken only when it belongs to this user (the effective user) and neither
// its group nor others may write it, whatever kind of file it is. The
// descriptor never waits: a FIFO without a reader is not opened, and one
// whose reader does not keep up takes what fits (below). NULL on failure.
FILE* qvOpenTraceFile(const char* path, const char* mode);

// A stream that takes every write and keeps nothing: where a trace goes
// while its file cannot be opened. The application's standard error is not
// the driver's to write.
FILE* qvTraceSink();

// The part of a source path after its last '/'.
const char* qvTraceFileName(const char* path);

// The dump rows: every 16 bytes the offset ("%5x: "), each byte "%02x ",
// then "  |  " and the row's printable characters ('.' for the others); a
// last partial row is padded with three blanks per missing byte. Returns
// false at the first failing write.
bool qvWriteHexRows(FILE* f, const uint8_t* buffer, int32_t length);

// How a trace record reaches its file. Each write (a line, a dump, the
// configuration header) is put together in memory first, with nothing
// locked but the writer's own mutex, and then goes to the file in one
// append. A regular file under a size cap is locked against the other
// processes only around that append: its room is looked at, and the record
// (or the truncation line) is appended, while it is locked. The lock is
// never waited for long: when another process holds it past a short try
// (about a tenth of a second; a process stopped there, or one that locks the
// file itself), the record is appended all the same, after the same look at
// the file's room taken unlocked, and until the lock is free again each
// record tries it once without waiting. Its room is what the file holds now,
// whoever wrote it: once one process has closed the file with the truncation
// line (or one of the writer's other marks), no process writes after it. A
// write may hold another (a line and the dump that follows it); the
// outermost end decides for both.
//
// A pipe or a socket (a FIFO named as the trace file, standard error
// redirected to a pipe) is written with SIGPIPE blocked on the writing
// thread: a reader that has left never ends the application. The trace then
// stops: nothing more is written to it. A FIFO the writer opened is written
// without waiting: when it is full, the rest of the record is dropped (in
// pieces of whole lines where the lines are shorter than PIPE_BUF), and the
// next record tries again.
struct TraceCap {
  // The texts that end a file marked full; the first is the one written.
  const char* const* marks = nullptr;
  size_t markCount = 0;
  // The writer's "truncation line still to be written": 0 once the file
  // is full for this process, which then writes nothing more to it.
  int32_t* pending = nullptr;
  FILE* stream = nullptr;  // where records are put together, kept between them
  char* text = nullptr;
  size_t size = 0;
  int32_t depth = 0;        // writes open, the outermost included
  bool contended = false;   // the last try for the lock failed: one try a record
  bool stopped = false;     // the file's reader has left: nothing more is written
};

// At the start of a write to `file` under the cap `cap` (bytes; 0: none):
// true when nothing is to be written (the file is full for this process,
// or the trace has stopped; on standard error, which counts as empty, a cap
// below 0 writes the truncation line here). False opens one more level of
// the write: the writer writes to qvTraceCapOut and ends it with
// qvTraceCapEnd.
bool qvTraceCapReached(TraceCap* c, FILE* file, int64_t cap);
// Where the writer writes while a write is open: the record.
FILE* qvTraceCapOut(const TraceCap* c, FILE* file);
// Ends one level of the write. At the outermost level the record goes to
// the file when the file stays within the cap with it, else the truncation
// line goes in its place. False for an inner level, after which the writer
// does nothing more.
bool qvTraceCapEnd(TraceCap* c, FILE* file, int64_t cap);
// The file is another one now: it has its own room and its own reader.
void qvTraceCapNewFile(TraceCap* c);

// While one lives, SIGPIPE is blocked on the calling thread, so a write to
// a pipe whose reader has left fails with EPIPE instead of ending the
// application. At its end a SIGPIPE that became pending meanwhile is taken
// back (one that was pending before is left to the application), and the
// thread's signal mask is as it was.
class QvSigPipeBlock {
 public:
  QvSigPipeBlock();
  ~QvSigPipeBlock();
  QvSigPipeBlock(const QvSigPipeBlock&) = delete;
  QvSigPipeBlock& operator=(const QvSigPipeBlock&) = delete;

 private:
  sigset_t old_;
  bool blocked_ = false;
  bool wasPending_ = false;
};
