#include "admin/restable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "admin/cfgtool.h"
#include "admin/drdfile.h"
#include "common/qvstring.h"
#include "src/runtime/inifile.h"

const std::array<ResourceField, kResourceFieldCount> gResourceFields = {{
    {"DATABASE", "", false},
    {"ADDRESS", "", false},
    {"PORT", "1706", false},
    {"CONNECT_STRING", "", true},
    {"TYPE", "", true},
    {"SCHEMA_PATH", "", true},
    {"REMARKS", "", true},
}};

namespace {

constexpr size_t kDatabase = 0;
// Values are read into buffers of this size.
constexpr int32_t kValueSize = 1024;
// Longest line the ini reader takes whole.
constexpr size_t kMaxLine = 1023;

int fieldWidth() {
  size_t width = 0;
  for (const ResourceField& f : gResourceFields) width = std::max(width, std::strlen(f.name));
  return static_cast<int>(width);
}

// A text of the file as shown: a carriage return it holds (a line ended
// with CR CR LF keeps one, as the driver reads it) as "\r".
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\r' ? std::string("\\r") : std::string(1, c);
  return out;
}

void printField(const ResourceField& f, const std::optional<std::string>& value) {
  std::printf("%*s", fieldWidth(), f.name);
  if (value) {
    std::printf(": [%s]\n", shown(*value).c_str());
  } else {
    std::printf(": NULL");
  }
}

// The value of `column` in row n.
const std::optional<std::string>& FindRowValue(const ResourceTable& table, size_t n, size_t column) {
  return table.rows[n][column];
}

void printRow(const ResourceTable& table, size_t n) {
  for (size_t i = 0; i < kResourceFieldCount; ++i) printField(gResourceFields[i], FindRowValue(table, n, i));
}

void addDefaultToResult(ResourceRow& row, size_t column) { row[column] = gResourceFields[column].defaultValue; }

// A new row holding the defaults.
ResourceRow createRecord() {
  ResourceRow row;
  for (size_t i = 0; i < kResourceFieldCount; ++i) addDefaultToResult(row, i);
  return row;
}

constexpr size_t kPort = 2;
// The longest resource name a connect takes: an ODBC data source name is
// cut to 128 bytes; the JNI natives take 32 characters.
constexpr size_t kConnectNameBytes = 128;
constexpr size_t kJdbcNameChars = 32;

// Characters of a UTF-8 text as Java counts them (UTF-16 units).
size_t javaChars(const std::string& text) {
  size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Why a value cannot be stored in `column` (an empty or blank entry where
// NULL is not allowed, a value the file would read back differently, a
// name longer than a connect takes, a PORT that is no port), or nullptr
// when it can.
const char* CheckFieldValue(size_t column, const std::string& value, bool toNull) {
  if (toNull || value.empty()) return gResourceFields[column].nullable ? nullptr : "ERROR: Field %s can't be NULL.\n";
  if (value.find_first_of("\r\n") != std::string::npos) return "ERROR: Field %s can't hold a line break.\n";
  if (column == kDatabase) {
    if (value.find_first_of("[]") != std::string::npos) return "ERROR: Field %s can't hold \"[\" or \"]\".\n";
    if (value.size() > kConnectNameBytes)
      return "ERROR: Field %s is longer than 128 bytes, more than a connect takes.\n";
  } else if (std::strlen(gResourceFields[column].name) + 1 + value.size() > kMaxLine) {
    return "ERROR: Field %s is too long.\n";
  }
  if (column == kPort && qv_portValue(value.c_str()) < 0) return "ERROR: Field %s must be a number from 1 to 65535.\n";
  return nullptr;
}

// A single blank makes the value NULL; an empty line keeps it; any other
// text replaces it.
void UpdateFieldValue(std::optional<std::string>& value, const std::string& line, bool toNull) {
  if (toNull) value.reset();
  else if (!line.empty()) value = line;
}

// Shows one field and asks for its value until one that the column takes
// is typed (or kept: a PORT that is no port is not kept). False when the
// input ends first.
bool CheckAndEditFieldValue(size_t column, std::optional<std::string>& value) {
  const ResourceField& f = gResourceFields[column];
  printField(f, value);
  for (;;) {
    std::printf("%*s> ", fieldWidth(), "");
    std::string line;
    if (!readInputLine(line)) return false;
    const bool keep = line.empty() && value && !value->empty();
    const bool toNull = line == " ";
    // A name is what the loader will find between the brackets.
    if (column == kDatabase && !toNull) removePadding(line);
    // A kept value stays as the file holds it; a kept PORT must be a port.
    const char* why = keep ? (column == kPort && qv_portValue(value->c_str()) < 0
                                  ? "ERROR: Field %s must be a number from 1 to 65535.\n"
                                  : nullptr)
                           : CheckFieldValue(column, line, toNull);
    if (why != nullptr) {
      std::printf(why, f.name);
      continue;
    }
    if (keep) return true;
    UpdateFieldValue(value, line, toNull);
    if (column == kDatabase && value && javaChars(*value) > kJdbcNameChars)
      std::puts("NOTE: A JDBC connect takes names of at most 32 characters.");
    return true;
  }
}

// Edits the row field by field. False when the input ends first (the row is
// then left as it was).
bool editRow(ResourceRow& row) {
  ResourceRow edited = row;
  for (size_t i = 0; i < kResourceFieldCount; ++i)
    if (!CheckAndEditFieldValue(i, edited[i])) return false;
  row = edited;
  return true;
}

std::vector<DrdKeyValue> rowKeys(const ResourceRow& row) {
  std::vector<DrdKeyValue> keys;
  for (size_t i = kDatabase + 1; i < kResourceFieldCount; ++i)
    keys.push_back({gResourceFields[i].name, row[i].value_or("")});
  return keys;
}

std::vector<const char*> keyNames() {
  std::vector<const char*> names;
  for (size_t i = kDatabase + 1; i < kResourceFieldCount; ++i) names.push_back(gResourceFields[i].name);
  return names;
}

// The section row n was loaded from, told from earlier ones of its name.
DrdSectionRef sectionOf(const ResourceTable& table, size_t n) {
  DrdSectionRef ref{table.sections[n].name, 0};
  for (size_t j = 0; j < n; ++j)
    if (plib_stricmp(table.sections[j].name.c_str(), ref.name.c_str()) == 0) ++ref.ordinal;
  return ref;
}

// Writes the row's keys into its section; `old` is the section it was
// loaded from, if any. A failure is reported here.
DrdWrite writeRecord(const ResourceTable& table, const ResourceRow& row, const DrdSectionRef* old) {
  const DrdWrite r = drdWriteSection(table.path, old, *row[kDatabase], rowKeys(row));
  if (r == DrdWrite::Exists) std::printf("\nERROR: Database %s already exists.\n", row[kDatabase]->c_str());
  else if (r == DrdWrite::Failed) printError(kErrResourceFileWrite, table.path);
  return r;
}

// Edits row n in place and writes it; the row is unchanged when the input
// ends or the file is not written. False when the input ended.
bool editRecord(ResourceTable& table, size_t n) {
  ResourceRow row = table.rows[n];
  if (!editRow(row)) return false;
  const DrdSectionRef old = sectionOf(table, n);
  if (writeRecord(table, row, &old) == DrdWrite::Written) {
    table.rows[n] = row;
    DrdSection& s = table.sections[n];
    if (s.name != *row[kDatabase]) {
      // A rename writes the header anew.
      s.name = *row[kDatabase];
      s.header = "[" + s.name + "]";
    }
  }
  return true;
}

void deleteRecordFromMemory(ResourceTable& table, size_t n) {
  table.rows.erase(table.rows.begin() + static_cast<std::ptrdiff_t>(n));
  table.sections.erase(table.sections.begin() + static_cast<std::ptrdiff_t>(n));
}

void deleteRecord(ResourceTable& table, size_t n) {
  if (!drdRemoveSection(table.path, sectionOf(table, n))) {
    printError(kErrResourceFileWrite, table.path);
    return;
  }
  deleteRecordFromMemory(table, n);
}

// Says so when the driver never reads row n: its header is not "[name]"
// itself, or the section of an earlier row is the one the driver finds
// for its name.
void noteUnread(const ResourceTable& table, size_t n) {
  const DrdSection& s = table.sections[n];
  if (!drdHeaderIsName(s)) {
    std::printf("\nNOTE: The driver never reads this entry as %s: its section line is %s, not [%s].\n",
                s.name.c_str(), shown(s.header).c_str(), s.name.c_str());
    return;
  }
  for (size_t j = 0; j < n; ++j) {
    const DrdSection& e = table.sections[j];
    if (drdHeaderIsName(e) && plib_stricmp(e.name.c_str(), s.name.c_str()) == 0) {
      std::printf("\nNOTE: The driver never reads this entry: for %s it reads row %zu, %s.\n", s.name.c_str(), j + 1,
                  shown(e.header).c_str());
      return;
    }
  }
}

enum class BrowseAnswer { Next, Edit, Delete, Quit };

// Asks what to do with the row shown. A read-only browse accepts only next
// and quit. An answer that is none of the choices is asked again. The end
// of the input quits.
BrowseAnswer askBrowse(bool readOnly) {
  const char* prompt = readOnly ? "\n(N)ext, (Q)uit [N]: " : "\n(N)ext, (E)dit, (D)elete, (Q)uit [N]: ";
  std::printf("%s", prompt);
  for (;;) {
    std::string line;
    if (!readInputLine(line)) return BrowseAnswer::Quit;
    switch (menuAnswer(line)) {
      case 'q':
      case 'Q':
        return BrowseAnswer::Quit;
      case 'n':
      case 'N':
        return BrowseAnswer::Next;
      case '\0':
        if (!readOnly) return BrowseAnswer::Next;
        break;
      case 'e':
      case 'E':
        if (!readOnly) return BrowseAnswer::Edit;
        break;
      case 'd':
      case 'D':
        if (!readOnly) return BrowseAnswer::Delete;
        break;
      default:
        break;
    }
    std::printf("\nNot a valid option!%s", prompt);
  }
}

}  // namespace

std::string resourceFileOf(const std::string& config, std::string* missing) {
  char value[kValueSize];
  missing->clear();
  GetPrivateProfileString("COMMON", "qv_root", "", value, sizeof value, config.c_str());
  if (value[0] == '\0') {
    *missing = "qv_root";
    return "qvdrd.ini";
  }
  GetPrivateProfileString("COMMON", "SchemaPath", "", value, sizeof value, config.c_str());
  if (value[0] == '\0') {
    *missing = "SchemaPath";
    return "qvdrd.ini";
  }
  std::string schema = value;
  std::replace(schema.begin(), schema.end(), '\\', '/');
  if (schema.back() != '/') schema += '/';
  return schema + "qvdrd.ini";
}

int32_t initResourceTable(ResourceTable& table) {
  cleanTable(table);
  std::string missing;
  const std::string path = resourceFileOf(gszMirodelINI, &missing);
  if (!isReadableFile(path)) {
    printConfigNotes();
    printError(kErrResourceFileNotFound, path);
    return -1;
  }
  table.path = path;
  return 1;
}

void cleanTable(ResourceTable& table) { table = ResourceTable(); }

int32_t readTable(ResourceTable& table) {
  std::vector<DrdSection> sections;
  if (!drdReadSections(table.path, keyNames(), sections)) {
    std::printf("Unable to open %s \n", table.path.c_str());
    std::exit(1);
  }
  if (sections.empty()) return -1;
  for (DrdSection& s : sections) {
    ResourceRow row;
    row[kDatabase] = s.name;
    for (size_t i = kDatabase + 1; i < kResourceFieldCount; ++i) {
      std::string& v = s.values[i - 1];
      if (v.size() >= static_cast<size_t>(kValueSize)) v.resize(kValueSize - 1);
      row[i] = v;
    }
    s.values.clear();
    table.rows.push_back(row);
    table.sections.push_back(std::move(s));
  }
  return static_cast<int32_t>(table.rows.size());
}

void insertRecord(ResourceTable& table) {
  if (CheckForFilePermission(table.path) == 0) {
    printError(kErrResourceFilePrivilege, table.path);
    return;
  }
  ResourceRow row = createRecord();
  for (;;) {
    if (!editRow(row)) return;
    if (writeRecord(table, row, nullptr) == DrdWrite::Written) {
      std::puts("\nRecord successfully added.");
      return;
    }
    std::printf("\n(R)etry, (A)bort [R]: ");
    for (;;) {
      std::string line;
      if (!readInputLine(line)) return;
      const char c = menuAnswer(line);
      if (c == 'a' || c == 'A') return;
      if (c == '\0' || c == 'r' || c == 'R') break;
      std::printf("\nNot a valid option!\n(R)etry, (A)bort [R]: ");
    }
  }
}

void viewTable(ResourceTable& table) {
  bool readOnly = false;
  if (CheckForFilePermission(table.path) == 0) {
    printError(kErrResourceFilePrivilege, table.path);
    readOnly = true;
  }
  if (readTable(table) <= 0) return;
  size_t n = 0;
  while (n < table.rows.size()) {
    std::printf("Row %zu of %zu\n\n", n + 1, table.rows.size());
    printRow(table, n);
    noteUnread(table, n);
    switch (askBrowse(readOnly)) {
      case BrowseAnswer::Next:
        ++n;
        break;
      case BrowseAnswer::Edit:
        if (!editRecord(table, n)) return;
        break;
      case BrowseAnswer::Delete:
        deleteRecord(table, n);
        break;
      case BrowseAnswer::Quit:
        return;
    }
  }
}
