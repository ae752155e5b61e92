#include "admin/drdfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/qvstring.h"
#include "src/runtime/inifile.h"

namespace {

constexpr size_t npos = static_cast<size_t>(-1);
// Longest line the ini reader takes whole.
constexpr size_t kMaxLine = 1023;

using Lines = std::vector<std::string>;  // each line with its line end, if it has one

// A line without its end: the line feed and a carriage return before it.
std::string text(const std::string& line) {
  size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') --n;
  if (n > 0 && line[n - 1] == '\r') --n;
  return line.substr(0, n);
}

// The end of a line as written ("" for a last line without one).
std::string ending(const std::string& line) { return line.substr(text(line).size()); }

// The line end of the file: that of its first line that has one.
std::string fileEnding(const Lines& lines) {
  for (const std::string& line : lines)
    if (!line.empty() && line.back() == '\n') return ending(line);
  return "\n";
}

bool isComment(const std::string& line) { return IsCommentLine(text(line).c_str()) != 0; }

bool isHeader(const std::string& line) {
  std::string name;
  return drdSectionName(text(line), &name);
}

// Ends a last line that has no line end.
void endLine(std::string& line, const std::string& eol) {
  if (line.empty() || line.back() == '\n') return;
  line += line.back() == '\r' ? "\n" : eol;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool validName(const std::string& name) {
  return name.size() <= static_cast<size_t>(iIniMaxSectionLen) && !hasLineBreak(name) &&
         name.find_first_of("[]") == std::string::npos;
}

bool sameName(const std::string& a, const std::string& b) { return plib_stricmp(a.c_str(), b.c_str()) == 0; }

// The header of the `ordinal`-th section named `name` (case aside).
size_t findSection(const Lines& lines, const std::string& name, size_t ordinal = 0) {
  if (!validName(name)) return npos;
  std::string found;
  for (size_t i = 0; i < lines.size(); ++i)
    if (drdSectionName(text(lines[i]), &found) && sameName(found, name) && ordinal-- == 0) return i;
  return npos;
}

size_t sectionEnd(const Lines& lines, size_t header) {
  size_t j = header + 1;
  while (j < lines.size() && !isHeader(lines[j])) ++j;
  return j;
}

bool isKeyLine(const std::string& line, const char* key) {
  if (isComment(line)) return false;
  std::string t = text(line);
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  t.resize(eq);
  return plib_stricmp(BlankStrip(t.data()), key) == 0;
}

// Drops the section at `header`: the header and every line of the section
// that is not a comment or empty.
void removeSection(Lines& lines, size_t header) {
  for (size_t j = sectionEnd(lines, header); j-- > header + 1;)
    if (!isComment(lines[j])) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header));
}

// The value of a key line, as the driver's reader answers it.
std::string valueOf(const std::string& line) {
  std::string t = text(line);
  return BlankStrip(t.data() + t.find('=') + 1);
}

// False when a value that is to be written could not be read back as it
// is: one with a line break. A key line that already holds the value is
// left as it stands, so a value read from the file is kept whatever it
// holds (the carriage return that a line ended with CR CR LF keeps in its
// value, as the driver reads it).
bool writeKeys(Lines& lines, size_t header, const std::vector<DrdKeyValue>& keys, const std::string& eol) {
  for (const DrdKeyValue& kv : keys) {
    const std::string keyText = std::string(kv.key) + "=" + kv.value;
    const size_t end = sectionEnd(lines, header);
    size_t insertAt = header + 1;
    bool found = false;
    for (size_t j = header + 1; j < end && !found; ++j) {
      if (isKeyLine(lines[j], kv.key)) {
        found = true;
        if (valueOf(lines[j]) == kv.value) break;
        if (hasLineBreak(kv.value)) return false;
        const std::string own = ending(lines[j]);
        lines[j] = keyText + (own.empty() || own == "\r" ? eol : own);
      } else if (!isComment(lines[j])) {
        insertAt = j + 1;
      }
    }
    if (found) continue;
    if (hasLineBreak(kv.value)) return false;
    endLine(lines[insertAt - 1], eol);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), keyText + eol);
  }
  return true;
}

// A UTF-8 byte-order mark, as editors may start a file with: the driver's
// reader passes over it.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// Reads the file into lines, a byte-order mark at its start into `mark`.
// A missing file reads as empty; false when it is there but cannot be read
// whole, or is not a regular file.
bool readLines(const std::string& path, Lines& lines, std::string& mark) {
  // As the driver's readers take it: a file of the working directory that
  // someone else may have put there is one that cannot be read.
  const int fd = qv_openConfigFile(path.c_str(), nullptr);
  if (fd < 0) return errno == ENOENT;
  std::string all;
  bool ok = true;
  char buf[4096];
  while (ok) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      all.append(buf, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) return false;
  size_t pos = 0;
  if (all.compare(0, std::strlen(kUtf8Mark), kUtf8Mark) == 0) {
    mark = kUtf8Mark;
    pos = mark.size();
  }
  while (pos < all.size()) {
    const size_t nl = all.find('\n', pos);
    const size_t next = nl == std::string::npos ? all.size() : nl + 1;
    lines.push_back(all.substr(pos, next - pos));
    pos = next;
  }
  return true;
}

// Reads the file, lets `edit` change its lines, and writes it back when the
// edit asks for it.
template <class Edit>
bool editFile(const std::string& path, Edit&& edit) {
  if (path.empty()) return false;
  Lines lines;
  std::string data;  // the mark, if the file starts with one: an edit keeps it
  if (!readLines(path, lines, data)) return false;
  if (!edit(lines)) return true;
  for (const std::string& line : lines) data += line;
  return qv_replaceFile(path.c_str(), data) != 0;
}

}  // namespace

bool drdSectionName(const std::string& line, std::string* name) {
  // A header as the ini reader tells one: '[' after blanks only, and a ']'
  // later on the line.
  if (IsNewSection(line.c_str()) == 0) return false;
  const size_t open = line.find('[');
  const size_t close = line.find(']', open + 1);
  const std::string inside = line.substr(open + 1, close - open - 1);
  const size_t first = inside.find_first_not_of(" \t");
  *name = first == std::string::npos ? std::string() : inside.substr(first, inside.find_last_not_of(" \t") + 1 - first);
  return true;
}

bool drdHeaderIsName(const DrdSection& s) { return sameName(s.header, "[" + s.name + "]"); }

DrdWrite drdWriteSection(const std::string& path, const DrdSectionRef* oldRef, const std::string& newName,
                         const std::vector<DrdKeyValue>& keys) {
  if (!validName(newName)) return DrdWrite::Failed;
  for (const DrdKeyValue& kv : keys)
    if (std::strlen(kv.key) + 1 + kv.value.size() > kMaxLine) return DrdWrite::Failed;

  bool exists = false;
  bool refused = false;
  const bool written = editFile(path, [&](Lines& lines) {
    const std::string eol = fileEnding(lines);
    const size_t old = oldRef != nullptr ? findSection(lines, oldRef->name, oldRef->ordinal) : npos;
    // Another resource of the new name is never written over, nor a second
    // one of a name made: a section keeps its name, case aside, or takes
    // one no other section has.
    const bool keepsName = old != npos && sameName(oldRef->name, newName);
    if (!keepsName && findSection(lines, newName) != npos) {
      exists = true;
      return false;
    }
    if (old != npos) {
      // The section keeps its place and its other lines; a new name
      // rewrites its header.
      std::string name;
      if (drdSectionName(text(lines[old]), &name) && name != newName) {
        const std::string own = ending(lines[old]);
        lines[old] = "[" + newName + "]" + (own == "\r" ? eol : own);
      }
      refused = !writeKeys(lines, old, keys, eol);
      return !refused;
    }
    for (const DrdKeyValue& kv : keys) refused = refused || hasLineBreak(kv.value);
    if (refused) return false;
    if (!lines.empty()) endLine(lines.back(), eol);
    lines.push_back("[" + newName + "]" + eol);
    for (const DrdKeyValue& kv : keys) lines.push_back(std::string(kv.key) + "=" + kv.value + eol);
    return true;
  });
  if (exists) return DrdWrite::Exists;
  return written && !refused ? DrdWrite::Written : DrdWrite::Failed;
}

bool drdRemoveSection(const std::string& path, const DrdSectionRef& ref) {
  return editFile(path, [&](Lines& lines) {
    const size_t header = findSection(lines, ref.name, ref.ordinal);
    if (header == npos) return false;
    removeSection(lines, header);
    return true;
  });
}

bool drdReadSections(const std::string& path, const std::vector<const char*>& keys,
                     std::vector<DrdSection>& sections) {
  sections.clear();
  Lines lines;
  std::string mark;
  if (path.empty() || !readLines(path, lines, mark)) return false;
  for (size_t header = 0; header < lines.size(); ++header) {
    DrdSection s;
    if (!drdSectionName(text(lines[header]), &s.name)) continue;
    s.header = text(lines[header]);
    s.values.assign(keys.size(), std::string());
    const size_t end = sectionEnd(lines, header);
    for (size_t k = 0; k < keys.size(); ++k) {
      for (size_t j = header + 1; j < end; ++j) {
        if (!isKeyLine(lines[j], keys[k])) continue;
        s.values[k] = valueOf(lines[j]);
        break;
      }
    }
    sections.push_back(std::move(s));
  }
  return true;
}
