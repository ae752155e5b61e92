// Ini-file reader and writer: the one reader and writer of the system's
// configuration files (sections in square brackets, key=value lines).
//
// Every call opens the file, scans it from the top and closes it again;
// nothing is cached, except inside a read scope (QvIniReadScope). Lines end
// at a line feed; a carriage return before it belongs to the line's end, so
// a file written with CR LF line ends reads as one with LF, and the writer
// ends the lines it adds as the file's first line ends. A UTF-8 byte-order
// mark at the start of the file is passed over by the readers and kept by
// the writer. Lines are taken in
// pieces of at most 1023 bytes. A blank is the space character only. Sections and keys are matched case-insensitively
// with plib_stricmp; the first matching section and key win.
//
// Linked into both the driver and cfgtool: depends on common/qvstring only.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// Longest section name and key the readers and the writer accept; a longer
// one is treated as not found.
inline constexpr int32_t iIniMaxSectionLen = 509;
inline constexpr int32_t iIniMaxKeyLen = 511;

// While one lives on a thread, the readers of that thread read each file
// once: the first read takes the file's whole text (or finds it missing or
// unreadable), later reads of the same path are answered from it, and a
// file the thread writes (WritePrivateProfileString, qv_replaceFile) is read
// again. One operation that asks for many settings (a connect) opens a
// scope around them; scopes nest, and the copies go with the outermost one.
//
// What a scope has read can be kept for a later scope of the same operation
// made by another call (a connection's allocation and then its connect):
// that scope starts with the kept files that are unchanged since they were
// read (the same file, size and times) and reads the others again.
struct QvIniKeptFiles;
void qv_iniFreeKept(QvIniKeptFiles* kept);
struct QvIniKeptFree {
  void operator()(QvIniKeptFiles* kept) const { qv_iniFreeKept(kept); }
};

class QvIniReadScope {
 public:
  QvIniReadScope();
  // As the outermost scope, starts with what `kept` holds (and empties it).
  explicit QvIniReadScope(QvIniKeptFiles* kept);
  ~QvIniReadScope();
  QvIniReadScope(const QvIniReadScope&) = delete;
  QvIniReadScope& operator=(const QvIniReadScope&) = delete;
  // A copy of what the calling thread's scopes have read so far; NULL when
  // no scope is open or memory is short.
  static QvIniKeptFiles* keep();
};

// Whether `path` is a regular file the readers can read. Inside a read scope
// the answer is the scope's one read of the file, which the readers that
// follow take; outside, the file is opened and closed again.
bool qv_iniFileReadable(const char* path);

// ---- files from places others may write ------------------------------------
//
// The working directory may be one that others can write to (/tmp, a shared
// folder): a file named by a relative path (one the searches find there, or
// one a setting names relative to it) is read only when nobody but this
// user and root can have put it there or changed it: a regular file, not a
// symbolic link, owned by the effective user or root, that neither its
// group nor others may write. A file that fails is read as one that cannot
// be read (errno EACCES), nor is it written over, and the readers note it
// (below). Files named by an absolute path are taken as they are, except
// where a search asks for the check (qv_sharedFileReadable).

// Opens `path` for reading as the readers do: a regular file only (never a
// FIFO or a device, which could hold the caller up or never end), opened
// without waiting, and by a relative path only when the file passes the
// check above. The descriptor, with the file's status in `st` when given;
// -1 with errno set otherwise.
int qv_openConfigFile(const char* path, struct stat* st);

// Whether the file at `path`, whatever its path, passes the check above and
// can be read: a search's candidate in a directory every user may write to.
bool qv_sharedFileReadable(const char* path);

// What the configuration was read without, for the start-up record: each
// file the check passed over ("Configuration file <./mirodel.ini> is passed
// over: it belongs to user 65534, not to this user (0) or root") and each
// setting refused, one line each (without a line end), in the order first
// met, each once; at most 32 of them.
void qv_noteConfig(const std::string& line);
std::vector<std::string> qv_configNotes();
// How many there are: cheap, for a writer that looks for new ones often.
size_t qv_configNoteCount();
// Forgets them: a test's fresh start.
void qv_forgetConfigNotes();

// Reads one line from `fd`, one byte per read, into `buffer`: stops after a
// line feed (kept), at end of file or after size - 1 bytes, and always
// terminates. Returns the number of bytes stored; 0 at end of file. A read
// error ends the line as end of file would.
int qv_gets(char* buffer, int size, int fd);

// 1 when the line, after any leading blanks, is empty or begins with ';'.
int IsCommentLine(const char* line);

// 1 when the first non-blank character is '[' and a ']' follows on the line.
int IsNewSection(const char* line);

// Overwrites the trailing blanks of `text` with terminators and returns a
// pointer to its first non-blank character.
char* BlankStrip(char* text);

// With a key: copies the blank-stripped value of [section] key, or `def`
// when there is none, into `buffer`. With a null key: lists the non-comment
// lines of the section, each followed by a terminator, the list ended by a
// second one (an unreadable file copies `def`, a missing section gives an
// empty list and 1).
//
// At most size - 1 bytes are copied and the text is always terminated. The
// result is the length of the copied text, or `size` when the text had to be
// cut (or the listing filled the buffer). Nothing is written when size <= 0.
int32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                int32_t size, const char* path);

// The value of [section] key as a decimal number (strtol rules, truncated to
// 32 bits). The key text of the line is compared as written, without
// stripping blanks. A missing file, section or key, or an empty value, gives
// `def`.
int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* path);

// The text of the value GetPrivateProfileInt reads (the key found as it
// finds it), for a number to be read whole: false, and `value` empty, where
// it answers its default.
bool qv_iniNumberText(const char* section, const char* key, std::string& value, const char* path);

// Sets [section] key=value: replaces the first line of the key in the
// section in place (its key matched as GetPrivateProfileString matches it,
// blanks around it left out), or adds the key at the end of the section
// (after its trailing comments, before the next header), or adds the section
// and the key at the end of the file, creating the file when it is missing.
//
// The new text goes to a temporary file in the same directory that is then
// renamed over the file (its mode kept), so the file is either replaced whole
// or left as it was. Returns 1 on success, 0 on failure.
int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

// Replaces the file at `path` with `text`, or creates it: a symbolic link at
// `path` is followed (the file it leads to is replaced and the link stays).
// The text goes to a temporary file in the same directory that is then
// renamed over the file, so the file is either replaced whole or left as it
// was; an existing file's mode (and owner, where we may give it) is kept, a
// new file gets mode 0666 less the umask. Returns 1 on success, 0 on failure
// (also for a link that leads nowhere).
int32_t qv_replaceFile(const char* path, const std::string& text);

// The TCP port a configuration value names (key PORT of a database
// resource): a decimal number, or a hexadecimal one after 0x or 0X, from 1
// to 65535, blanks and tabs around it allowed. -1 for any other text, NULL
// included.
int32_t qv_portValue(const char* text);
