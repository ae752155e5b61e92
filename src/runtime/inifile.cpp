#include "src/runtime/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/qvstring.h"

namespace {

// A line is read in pieces of at most this many bytes, terminator included.
constexpr int kLineSize = 1024;
// Holds the bracketed section name, and then the key.
constexpr int kNameSize = 512;
static_assert(iIniMaxSectionLen + 3 == kNameSize && iIniMaxKeyLen + 1 == kNameSize);

// Stores bytes from `nextByte` (0..255, or -1 at the end) up to and including
// a line feed, at most size - 1 of them, and terminates the buffer.
template <class NextByte>
int readPiece(char* out, int size, NextByte&& nextByte) {
  if (out == nullptr || size <= 0) return 0;
  int n = 0;
  while (n < size - 1) {
    const int c = nextByte();
    if (c < 0) break;
    out[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  out[n] = '\0';
  return n;
}

// Buffered line reader over an open file, or over a file's text read
// before. Reads the same pieces as qv_gets without one system call per byte,
// and tells a read error from the end of the file (the writer must not
// mistake one for the other).
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  explicit LineReader(const std::string& text) : fd_(-1), text_(&text) {}

  // One piece of at most kLineSize - 1 bytes; 0 at the end or on an error.
  // A UTF-8 byte-order mark that starts the file is no part of its first
  // line: editors put one there, and the file reads as it would without.
  int next(char* out) {
    if (atStart_) {
      atStart_ = false;
      if (pos_ < len_ || fill()) {
        if (len_ - pos_ >= sizeof kUtf8Mark && std::memcmp(buf_ + pos_, kUtf8Mark, sizeof kUtf8Mark) == 0)
          pos_ += sizeof kUtf8Mark;
      }
    }
    return readPiece(out, kLineSize, [this] { return byte(); });
  }

  // Appends everything not read yet to `out`; false on a read error.
  bool rest(std::string& out) {
    for (;;) {
      out.append(buf_ + pos_, len_ - pos_);
      pos_ = len_;
      if (!fill()) return !failed_;
    }
  }

  bool failed() const { return failed_; }

  static constexpr char kUtf8Mark[3] = {'\xEF', '\xBB', '\xBF'};

 private:
  int byte() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  bool fill() {
    pos_ = len_ = 0;
    if (failed_ || eof_) return false;
    if (text_ != nullptr) {
      len_ = std::min(sizeof buf_, text_->size() - textAt_);
      std::memcpy(buf_, text_->data() + textAt_, len_);
      textAt_ += len_;
      eof_ = len_ == 0;
      return !eof_;
    }
    for (;;) {
      const ssize_t got = ::read(fd_, buf_, sizeof buf_);
      if (got > 0) {
        len_ = static_cast<size_t>(got);
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      (got == 0 ? eof_ : failed_) = true;
      return false;
    }
  }

  int fd_;
  const std::string* text_ = nullptr;
  size_t textAt_ = 0;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool atStart_ = true;  // nothing taken yet: next() looks for the mark
};

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  explicit FdGuard(int f) : fd(f) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// ---- files from places others may write ------------------------------------

constexpr size_t kMaxNotes = 32;

struct ConfigNotes {
  std::mutex mutex;
  std::vector<std::string> keys;  // what makes a note the same as another
  std::vector<std::string> lines;
  std::atomic<size_t> count{0};
};

// Lives as long as the process: a trace written while it ends may still
// look at it.
ConfigNotes& configNotes() {
  static ConfigNotes* const notes = new ConfigNotes;
  return *notes;
}

// Notes are kept where memory allows: without it, the note is lost, never
// the read.
void note(const std::string& key, const std::string& line) {
  ConfigNotes& n = configNotes();
  const std::lock_guard<std::mutex> lock(n.mutex);
  if (n.lines.size() >= kMaxNotes || std::find(n.keys.begin(), n.keys.end(), key) != n.keys.end()) return;
  try {
    n.keys.push_back(key);
    n.lines.push_back(line);
  } catch (const std::bad_alloc&) {
    n.keys.resize(n.lines.size());
  }
  n.count.store(n.lines.size(), std::memory_order_release);
}

using Why = char[96];

// Why a file where others may write is not taken, into `why`; false when it
// is taken.
bool untrusted(const struct stat& st, Why& why) {
  const uid_t me = ::geteuid();
  if (S_ISLNK(st.st_mode)) std::snprintf(why, sizeof why, "it is a symbolic link");
  else if (!S_ISREG(st.st_mode)) std::snprintf(why, sizeof why, "it is not a regular file");
  else if (st.st_uid != me && st.st_uid != 0)
    std::snprintf(why, sizeof why, "it belongs to user %u, not to this user (%u) or root",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(me));
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    std::snprintf(why, sizeof why, "its mode %04o lets others write it", static_cast<unsigned>(st.st_mode & 07777));
  else
    return false;
  return true;
}

void notePassedOver(const char* path, const Why& why) {
  // "./x" and "x" are one file.
  const char* key = path;
  while (key[0] == '.' && key[1] == '/') key += 2;
  try {
    note(std::string(key) + '\n' + why, std::string("Configuration file <") + path + "> is passed over: " + why);
  } catch (const std::bad_alloc&) {
  }
}

// Opens `path` for reading when it is a regular file; -1 otherwise (with
// errno set). A pipe or a device could block or never end, so it counts as a
// file that cannot be read. A relative path, or any with `shared`, is taken
// only when the file passes the check of a place others may write (EACCES
// and a note otherwise).
int openRegular(const char* path, struct stat* st, bool shared = false) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const bool checked = shared || path[0] != '/';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (checked ? O_NOFOLLOW : 0));
  if (fd < 0) {
    struct stat link;
    Why why;
    if (checked && errno == ELOOP && ::lstat(path, &link) == 0 && untrusted(link, why)) {
      notePassedOver(path, why);
      errno = EACCES;
    }
    return -1;
  }
  struct stat local;
  if (st == nullptr) st = &local;
  if (::fstat(fd, st) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (checked) {
    Why why;
    if (untrusted(*st, why)) {
      ::close(fd);
      notePassedOver(path, why);
      errno = EACCES;
      return -1;
    }
  } else if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// ---- reads inside a read scope ----------------------------------------------

// A file as the readers of one read scope see it: its text read once (up to
// a read error, which ends it as the end of the file would), or missing.
struct ScopedFile {
  std::string path;
  bool readable = false;
  std::string text;
  struct stat seen {};  // the file as it was read (readable files)
};

// Whether the file at `f.path` is still the one `f` read: the same file,
// size and modification and change times; a file that was missing is
// still missing.
bool unchanged(const ScopedFile& f) {
  struct stat now {};
  if (::stat(f.path.c_str(), &now) != 0) return !f.readable && errno == ENOENT;
  return f.readable && S_ISREG(now.st_mode) && now.st_dev == f.seen.st_dev && now.st_ino == f.seen.st_ino &&
         now.st_size == f.seen.st_size && now.st_mtim.tv_sec == f.seen.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == f.seen.st_mtim.tv_nsec && now.st_ctim.tv_sec == f.seen.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == f.seen.st_ctim.tv_nsec;
}

struct ReadScope {
  int32_t depth = 0;
  std::vector<ScopedFile> files;
};

thread_local ReadScope tReadScope;

// The scope's copy of `path`; NULL outside a scope.
const ScopedFile* scopedFile(const char* path) {
  ReadScope& scope = tReadScope;
  if (scope.depth == 0 || path == nullptr) return nullptr;
  for (const ScopedFile& f : scope.files)
    if (f.path == path) return &f;
  ScopedFile f;
  f.path = path;
  const int fd = openRegular(path, &f.seen);
  if (fd >= 0) {
    f.readable = true;
    LineReader reader(fd);
    (void)reader.rest(f.text);
    ::close(fd);
  }
  scope.files.push_back(std::move(f));
  return &scope.files.back();
}

// A file written: the scopes of this thread read it again.
void forgetScopedFile(const std::string& path) {
  std::vector<ScopedFile>& files = tReadScope.files;
  for (auto it = files.begin(); it != files.end();) {
    if (it->path == path) it = files.erase(it);
    else ++it;
  }
}

// What a reader reads `path` through: the scope's copy, or the file opened
// now (`file` then holds the descriptor). False when it cannot be read.
struct Source {
  FdGuard file;
  std::optional<LineReader> reader;
  bool open(const char* path) {
    if (const ScopedFile* f = scopedFile(path)) {
      if (!f->readable) return false;
      reader.emplace(f->text);
      return true;
    }
    file.fd = openRegular(path, nullptr);
    if (file.fd < 0) return false;
    reader.emplace(file.fd);
    return true;
  }
};

// Cuts the line's end off: its line feed, and a carriage return before it
// (or at the end of the file), so that a file written with CR LF line ends
// reads as one with LF.
void removeLineEnd(char* line, int n) {
  if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  if (n > 0 && line[n - 1] == '\r') line[n - 1] = '\0';
}

// The line end a file uses: that of its first line, CR LF or LF (LF for a
// file without one).
const char* lineEndOf(const std::string& text) {
  const size_t nl = text.find('\n');
  return nl != std::string::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// The end of one raw line as read: its own CR LF or LF, else `fallback`.
const char* lineEndOf(const std::string& raw, const char* fallback) {
  if (raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0) return "\r\n";
  if (!raw.empty() && raw.back() == '\n') return "\n";
  return fallback;
}

bool isBlank(char c) { return c == ' '; }

// "[section]" into `out`; false when the name is missing or too long.
bool bracketSection(const char* section, char (&out)[kNameSize]) {
  if (section == nullptr || std::strlen(section) > static_cast<size_t>(iIniMaxSectionLen)) return false;
  std::snprintf(out, sizeof out, "[%s]", section);
  return true;
}

bool keyFits(const char* key) { return std::strlen(key) <= static_cast<size_t>(iIniMaxKeyLen); }

// Copies `text` into the caller's buffer: at most size - 1 bytes, always
// terminated. Returns the length copied, or size when the text was cut.
int32_t copyOut(char* buffer, int32_t size, const char* text) {
  const size_t len = std::strlen(text);
  if (len < static_cast<size_t>(size)) {
    std::memcpy(buffer, text, len + 1);
    return static_cast<int32_t>(len);
  }
  std::memcpy(buffer, text, static_cast<size_t>(size) - 1);
  buffer[size - 1] = '\0';
  return size;
}

// Reads pieces until a non-comment line equals `bracketed` (without regard
// to case). True when found; the reader then stands on the next line.
bool findSection(LineReader& reader, const char* bracketed) {
  char line[kLineSize];
  int n;
  while ((n = reader.next(line)) > 0) {
    removeLineEnd(line, n);
    if (!IsCommentLine(line) && plib_stricmp(line, bracketed) == 0) return true;
  }
  return false;
}

// Lists the non-comment lines of the section the reader stands in.
int32_t listSection(LineReader& reader, char* buffer, int32_t size) {
  char line[kLineSize];
  int32_t left = size - 1;
  int n;
  while ((n = reader.next(line)) > 0) {
    removeLineEnd(line, n);
    if (IsCommentLine(line)) continue;
    if (IsNewSection(line)) break;
    const size_t len = std::strlen(line);
    const int32_t pos = size - 1 - left;
    if (len + 1 > static_cast<size_t>(left)) {
      // The line and the closing terminator do not both fit: keep what
      // does, then the two terminators in the last two bytes.
      if (size < 2) {
        buffer[0] = '\0';
        return size;
      }
      const size_t room = static_cast<size_t>(size - 2 - pos);
      std::memcpy(buffer + pos, line, len < room ? len : room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size;
    }
    std::memcpy(buffer + pos, line, len + 1);
    left -= static_cast<int32_t>(len) + 1;
    buffer[pos + static_cast<int32_t>(len) + 1] = '\0';
    if (left <= 1) {
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size;
    }
  }
  return size - left;
}

// ---- writer ----------------------------------------------------------------

// Reads the existing file and builds its new text. False when the file
// cannot be read whole. Lines the writer adds end as the file's lines do
// (CR LF or LF); a replaced line keeps its own end.
bool buildText(int fd, const char* bracketed, const char* key, const char* value, std::string& text) {
  std::string old;
  if (!LineReader(fd).rest(old)) return false;
  const char* eol = lineEndOf(old);
  LineReader reader(old);
  char line[kLineSize];
  int n;

  // A byte-order mark the readers pass over stays where it is.
  if (old.compare(0, sizeof LineReader::kUtf8Mark, LineReader::kUtf8Mark, sizeof LineReader::kUtf8Mark) == 0)
    text.assign(LineReader::kUtf8Mark, sizeof LineReader::kUtf8Mark);
  const size_t start = text.size();

  // Everything up to and including the section header is kept as it is.
  bool found = false;
  while ((n = reader.next(line)) > 0) {
    text.append(line, static_cast<size_t>(n));
    removeLineEnd(line, n);
    if (!IsCommentLine(line) && plib_stricmp(line, bracketed) == 0) {
      found = true;
      break;
    }
  }

  // Appended text starts on a line of its own, also after a last line that
  // has no line end.
  auto endLine = [&text, eol, start] {
    if (text.size() == start || text.back() == '\n') return;
    text += text.back() == '\r' ? "\n" : eol;
  };
  const std::string keyText = std::string(key) + "=" + value;

  if (!found) {
    endLine();
    text += bracketed;
    text += eol;
    text += keyText + eol;
    return true;
  }

  // In the section: the first line of the key is dropped and the key line
  // takes its place; otherwise the key line goes before the next header.
  std::string heldHeader;
  const char* keyEnd = eol;
  while ((n = reader.next(line)) > 0) {
    const std::string raw(line, static_cast<size_t>(n));
    removeLineEnd(line, n);
    if (IsCommentLine(line)) {
      text += raw;
      continue;
    }
    if (IsNewSection(line)) {
      heldHeader = raw;
      break;
    }
    // The key is matched as the string reader matches it, blanks around it
    // left out: a line the readers answer for the key is the one replaced.
    if (char* eq = std::strchr(line, '=')) *eq = '\0';
    if (plib_stricmp(BlankStrip(line), key) == 0) {
      keyEnd = lineEndOf(raw, eol);
      break;
    }
    text += raw;
  }
  endLine();
  text += keyText + keyEnd;
  text += heldHeader;
  return reader.rest(text);
}

// The file the writer replaces: `path` itself, or the file a symbolic link
// at `path` leads to (renaming over the link would cut it off from the file
// it names). False for a link that leads nowhere.
bool writeTarget(const char* path, std::string& target) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = path;
    return true;
  }
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return false;
  target = resolved;
  std::free(resolved);
  return true;
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    left -= static_cast<size_t>(put);
  }
  return true;
}

// Creates a file of our own beside `target`. An existing file's copy starts
// private and takes the file's mode once it is ours; a new file gets the
// mode any newly created file would (0666 less the umask).
int createTemp(const std::string& target, bool replacing, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes `text` to a temporary file and renames it over `target`; on any
// failure the temporary file is removed and `target` is left as it was.
bool replaceFile(const std::string& target, const std::string& text, const struct stat* old) {
  std::string tempPath;
  const int fd = createTemp(target, old != nullptr, tempPath);
  if (fd < 0) return false;
  bool ok = true;
  if (old != nullptr) {
    // Ownership can only be kept where we may give it; the mode always is.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      // the copy stays ours
    }
    ok = ::fchmod(fd, old->st_mode & 07777) == 0;
  }
  ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

}  // namespace

int32_t qv_replaceFile(const char* path, const std::string& text) {
  std::string target;
  if (path == nullptr || *path == '\0' || !writeTarget(path, target)) return 0;
  forgetScopedFile(path);
  forgetScopedFile(target);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return 0;
    return replaceFile(target, text, nullptr) ? 1 : 0;
  }
  return replaceFile(target, text, &st) ? 1 : 0;
}

int qv_gets(char* buffer, int size, int fd) {
  return readPiece(buffer, size, [fd]() -> int {
    unsigned char c;
    for (;;) {
      const ssize_t got = ::read(fd, &c, 1);
      if (got == 1) return c;
      if (got < 0 && errno == EINTR) continue;
      return -1;
    }
  });
}

int IsCommentLine(const char* line) {
  if (line == nullptr) return 0;
  while (isBlank(*line)) ++line;
  return (*line == '\0' || *line == ';') ? 1 : 0;
}

int IsNewSection(const char* line) {
  if (line == nullptr) return 0;
  while (isBlank(*line)) ++line;
  if (*line != '[') return 0;
  return std::strchr(line + 1, ']') != nullptr ? 1 : 0;
}

char* BlankStrip(char* text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  while (len > 0 && isBlank(text[len - 1])) text[--len] = '\0';
  while (isBlank(*text)) ++text;
  return text;
}

int32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                int32_t size, const char* path) {
  if (buffer == nullptr || size <= 0) return 0;
  if (def == nullptr) def = "";
  if (section == nullptr) return copyOut(buffer, size, def);

  Source source;
  if (!source.open(path)) return copyOut(buffer, size, def);
  buffer[0] = '\0';
  // A name too long to hold is a name no section or key can have.
  char bracketed[kNameSize];
  const bool named = bracketSection(section, bracketed) && (key == nullptr || keyFits(key));
  LineReader& reader = *source.reader;
  if (!named || !findSection(reader, bracketed)) return key == nullptr ? 1 : copyOut(buffer, size, def);
  if (key == nullptr) return listSection(reader, buffer, size);

  char line[kLineSize];
  int n;
  while ((n = reader.next(line)) > 0) {
    removeLineEnd(line, n);
    if (IsCommentLine(line)) continue;
    if (IsNewSection(line)) break;
    char* eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    if (plib_stricmp(BlankStrip(line), key) == 0) return copyOut(buffer, size, BlankStrip(eq + 1));
  }
  return copyOut(buffer, size, def);
}

namespace {

// The text after the '=' of the key's line, as GetPrivateProfileInt finds
// it, into `value`; false where that answers its default.
bool numberText(const char* section, const char* key, const char* path, char (&value)[kLineSize]) {
  char bracketed[kNameSize];
  if (!bracketSection(section, bracketed) || key == nullptr || !keyFits(key)) return false;
  Source source;
  if (!source.open(path)) return false;
  LineReader& reader = *source.reader;
  if (!findSection(reader, bracketed)) return false;

  char line[kLineSize];
  int n;
  while ((n = reader.next(line)) > 0) {
    removeLineEnd(line, n);
    if (IsCommentLine(line)) continue;
    if (IsNewSection(line)) break;
    char* eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    if (plib_stricmp(line, key) != 0) continue;
    std::memcpy(value, eq + 1, std::strlen(eq + 1) + 1);
    return value[0] != '\0';
  }
  return false;
}

}  // namespace

bool qv_iniNumberText(const char* section, const char* key, std::string& value, const char* path) {
  char text[kLineSize];
  const bool found = numberText(section, key, path, text);
  value = found ? text : "";
  return found;
}

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* path) {
  char value[kLineSize];
  if (!numberText(section, key, path, value)) return def;
  // Out-of-range numbers come back as strtol's limits; either way the low
  // 32 bits are the answer.
  const long v = std::strtol(value, nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
}

bool qv_iniFileReadable(const char* path) {
  if (const ScopedFile* f = scopedFile(path)) return f->readable;
  FdGuard file(openRegular(path, nullptr));
  return file.fd >= 0;
}

int qv_openConfigFile(const char* path, struct stat* st) { return openRegular(path, st); }

bool qv_sharedFileReadable(const char* path) {
  FdGuard file(openRegular(path, nullptr, true));
  return file.fd >= 0;
}

void qv_noteConfig(const std::string& line) { note(line, line); }

std::vector<std::string> qv_configNotes() {
  ConfigNotes& n = configNotes();
  const std::lock_guard<std::mutex> lock(n.mutex);
  return n.lines;
}

size_t qv_configNoteCount() { return configNotes().count.load(std::memory_order_acquire); }

void qv_forgetConfigNotes() {
  ConfigNotes& n = configNotes();
  const std::lock_guard<std::mutex> lock(n.mutex);
  n.keys.clear();
  n.lines.clear();
  n.count.store(0, std::memory_order_release);
}

struct QvIniKeptFiles {
  std::vector<ScopedFile> files;
};

void qv_iniFreeKept(QvIniKeptFiles* kept) { delete kept; }

QvIniReadScope::QvIniReadScope() { ++tReadScope.depth; }

QvIniReadScope::QvIniReadScope(QvIniKeptFiles* kept) {
  ReadScope& scope = tReadScope;
  if (scope.depth++ != 0 || kept == nullptr) return;
  for (ScopedFile& f : kept->files)
    if (unchanged(f)) scope.files.push_back(std::move(f));
  kept->files.clear();
}

QvIniKeptFiles* QvIniReadScope::keep() {
  const ReadScope& scope = tReadScope;
  if (scope.depth == 0 || scope.files.empty()) return nullptr;
  try {
    auto* kept = new QvIniKeptFiles;
    kept->files = scope.files;
    return kept;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

QvIniReadScope::~QvIniReadScope() {
  ReadScope& scope = tReadScope;
  if (--scope.depth == 0) scope.files.clear();
}

int32_t WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
  char bracketed[kNameSize];
  if (!bracketSection(section, bracketed) || key == nullptr || !keyFits(key) || value == nullptr ||
      path == nullptr || *path == '\0')
    return 0;
  // A line feed in any of them would write lines of its own into the file.
  if (std::strchr(section, '\n') || std::strchr(key, '\n') || std::strchr(value, '\n')) return 0;

  std::string text;
  FdGuard file(openRegular(path, nullptr));
  if (file.fd < 0) {
    // Only a missing file is created; one that is there but cannot be read
    // is left alone.
    if (errno != ENOENT) return 0;
    text = std::string(bracketed) + "\n" + key + "=" + value + "\n";
  } else if (!buildText(file.fd, bracketed, key, value, text)) {
    return 0;
  }
  return qv_replaceFile(path, text);
}

int32_t qv_portValue(const char* text) {
  if (text == nullptr) return -1;
  auto pad = [](char c) { return c == ' ' || c == '\t'; };
  while (pad(*text)) ++text;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  int32_t port = 0;
  int digits = 0;
  for (;; ++text, ++digits) {
    const char c = *text;
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    port = port * base + d;
    if (port > 65535) return -1;
  }
  while (pad(*text)) ++text;
  return digits > 0 && *text == '\0' && port >= 1 ? port : -1;
}
