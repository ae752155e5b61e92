// What the two trace writers (the trace manager and the call-trace writer)
// share: how a trace file is opened, where the file name of a line comes
// from, the hex-dump rows and the truncation line.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr char kTraceTruncatedLine[] = "================ LOG FILE TRUNCATED ================\n";

// Opens a trace file for appending: "w" empties it first, "a" keeps what it
// holds. Whatever the mode, every write goes to the end of the file (where
// another process may have written meanwhile) and the file can be read. A
// file it creates is readable by its owner only, and a symbolic link at the
// last component is not followed (the open fails). NULL on failure.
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

// The size cap of a trace file that several processes may write at once.
// Each write (a line, a dump, the configuration header) is put together in
// memory while its writer writes it, so that it goes to the file whole or
// not at all: a file stops at its cap, not after the write that passes it.
// The file is locked against the other processes from the moment its room
// is looked at until the write is in it, and its room is what the file
// holds now, whoever wrote it: once one process has closed the file with
// the truncation line (or one of the writer's other marks), no process
// writes after it. A write may hold another (a line and the dump that
// follows it); the outermost end decides for both.
struct TraceCap {
  // The texts that end a file marked full; the first is the one written.
  const char* const* marks = nullptr;
  size_t markCount = 0;
  // The writer's "truncation line still to be written": 0 once the file
  // is full for this process, which then writes nothing more to it.
  int32_t* pending = nullptr;
  FILE* stream = nullptr;  // the record being written, when there is one
  char* text = nullptr;
  size_t size = 0;
  int32_t depth = 0;     // writes open, the outermost included
  int lockedFd = -1;     // the file, while it is locked
};

// At the start of a write to `file` under the cap `cap` (bytes; 0: none):
// true when nothing is to be written (the file is full, or marked; the
// truncation line is written here when it is still due). False opens one
// more level of the write: the writer writes to qvTraceCapOut and ends it
// with qvTraceCapEnd. Standard output and standard error count as empty.
bool qvTraceCapReached(TraceCap* c, FILE* file, int64_t cap);
// Where the writer writes while a write is open: the record, or `file`.
FILE* qvTraceCapOut(const TraceCap* c, FILE* file);
// Ends one level of the write. At the outermost level the record goes to
// the file when the file stays within the cap with it, else the truncation
// line goes in its place; the file is flushed and unlocked. False for an
// inner level, after which the writer does nothing more.
bool qvTraceCapEnd(TraceCap* c, FILE* file, int64_t cap);
