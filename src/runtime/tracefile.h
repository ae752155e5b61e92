// What the two trace writers (the trace manager and the call-trace writer)
// share: how a trace file is opened, where the file name of a line comes
// from, the hex-dump rows and the truncation line.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr char kTraceTruncatedLine[] = "================ LOG FILE TRUNCATED ================\n";

// Opens a trace file with the stdio mode "w", "a" or "a+". A file it creates
// is readable by its owner only, and a symbolic link at the last component is
// not followed (the open fails). NULL on failure.
FILE* qvOpenTraceFile(const char* path, const char* mode);

// A stream that takes every write and keeps nothing: where a trace goes
// while its file cannot be opened. The application's standard error is not
// the driver's to write.
FILE* qvTraceSink();

// Whether the file behind `f` (opened "a+") already ends with the `n` bytes
// of `tail`: a full trace file another process has closed with its
// truncation line gets no second one. The stream is left at its end. False
// for standard output and standard error and for a stream that cannot be
// read.
bool qvTraceFileEndsWith(FILE* f, const char* tail, size_t n);

// The part of a source path after its last '/'.
const char* qvTraceFileName(const char* path);

// Position of a trace stream for the size cap: 0 for standard output,
// standard error and streams that cannot tell.
int64_t qvTracePosition(FILE* f);

// The dump rows: every 16 bytes the offset ("%5x: "), each byte "%02x ",
// then "  |  " and the row's printable characters ('.' for the others); a
// last partial row is padded with three blanks per missing byte. Returns
// false at the first failing write.
bool qvWriteHexRows(FILE* f, const uint8_t* buffer, int32_t length);

// A record of a trace file with a size cap (a line, a dump, the
// configuration header), put together in memory while its writer writes it,
// so that it goes to the file whole or not at all: a file stops at its cap,
// not after the record that passes it. A record may hold another (a line
// and the dump that follows it); the outermost end decides for both.
struct TraceRecord {
  FILE* stream = nullptr;  // the writer writes here while the record is open
  char* text = nullptr;
  size_t size = 0;
  int32_t depth = 0;
};

// Opens a record, or one more level of the record that is open. False when
// no memory can be had: nothing is open, and the writer writes to the file
// as it goes.
bool qvBeginTraceRecord(TraceRecord* r);

// Ends one level of the record. At the outermost level the record goes to
// `file` when the file, at its position, stays within `cap` bytes with it;
// kFitted, kDropped when it would not (nothing is written), kNested for an
// inner level. `cap` 0: no cap.
enum class TraceRecordEnd { kFitted, kDropped, kNested };
TraceRecordEnd qvEndTraceRecord(TraceRecord* r, FILE* file, int64_t cap);
