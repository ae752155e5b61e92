/*
 * Converts between five tracing levels and the per-component trace keys of the main configuration
 * file, gszMirodelINI. ReadTraceOptions turns each component's stored value back into a level and
 * notes whether the log-file keys exist. WriteTraceOptions rewrites only the keys that reading
 * found, so it needs options filled by ReadTraceOptions first. editTraceOptions runs that read,
 * shows the highest level found and writes the level the user picks.
 */
#include "admin/traceopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/cfgtool.h"
#include "src/runtime/inifile.h"

namespace {

constexpr int32_t kValueSize = 1024;
constexpr int kLevels = 5;

struct ComponentKey {
  const char* section;
  const char* key;
  // The values written for levels 1 to 5.
  const char* const* values;
};

constexpr const char* kClientValues[kLevels] = {
    "FATAL|SNO", "FATAL|SNO|PARM|ERRORS", "FATAL|SNO|PARM|ERRORS|MAJOR_EV|MINOR_EV|TIMESTAMP", "MAX", "MAX_PLUS"};
// The index is the level minus one: level 3 writes "1" and level 5 writes "3".
constexpr const char* kCallTraceValues[kLevels] = {"0", "0", "1", "2", "3"};
constexpr const char* kServerValues[kLevels] = {"all:3", "all:f", "all:23f", "all:2ff", "all:7ff"};

constexpr ComponentKey kComponents[kTraceComponents] = {
    {"TraceClient", "All", kClientValues},        {"ODBC32", "TraceOptions", kCallTraceValues},
    {"OLEDB", "TraceOptions", kCallTraceValues},  {"JDBC", "TraceOptions", kCallTraceValues},
    {".NET", "TraceOptions", kCallTraceValues},   {"Server", "TraceOptions", kServerValues},
};

constexpr const char* kLogFileClose[kLevels] = {"1", "1", "0", "0", "0"};

constexpr const char* kLevelText[kLevels] = {"1 (No Tracing)", "2 (Error Tracing)", "3 (Major Tracing)",
                                             "4 (Full Tracing) ", "5 (Verbose Tracing) "};

// An absent key reads as the empty default, and values are cut to 1023 characters.
std::string readValue(const char* section, const char* key) {
  char value[kValueSize];
  GetPrivateProfileString(section, key, "", value, sizeof value, gszMirodelINI.c_str());
  return value;
}

bool write(const char* section, const char* key, const char* value) {
  return WritePrivateProfileString(section, key, value, gszMirodelINI.c_str()) == 1;
}

}  // namespace

ToolTraceLevel traceLevelOfValue(TraceComponent component, const char* value) {
  // Empty means the key is absent; level 0 tells WriteTraceOptions to leave the key alone.
  if (*value == '\0') return 0;
  if (component == kTraceOdbc || component == kTraceOledb || component == kTraceJdbc || component == kTraceDotNet) {
    // Levels 1 and 2 store the same "0"; it reads as 1.
    constexpr const char* kRead[] = {"0", "1", "2", "3"};
    constexpr ToolTraceLevel kLevel[] = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i)
      if (std::strcmp(value, kRead[i]) == 0) return kLevel[i];
    // -1 marks a value that no level writes, such as "7".
    return -1;
  }
  // Other components use their position in the level table: Server "all:23f" is at index 2, so it
  // is level 3.
  for (int i = 0; i < kLevels; ++i)
    if (std::strcmp(value, kComponents[component].values[i]) == 0) return i + 1;
  return -1;
}

ToolTraceLevel ReadTraceOptions(TraceOptions& options) {
  options.highest = -1;
  for (int c = 0; c < kTraceComponents; ++c) {
    const std::string value = readValue(kComponents[c].section, kComponents[c].key);
    options.level[c] = traceLevelOfValue(static_cast<TraceComponent>(c), value.c_str());
    // Starting from component 0, highest is the largest level of all six, so it can be 0 or -1.
    if (c == 0 || options.level[c] > options.highest) options.highest = options.level[c];
  }
  const std::string size = readValue("Common", "LogFileMaxSize");
  // Text that is not a number gives 0 here, not -1.
  options.logFileMaxSize = size.empty() ? -1 : static_cast<int32_t>(std::strtol(size.c_str(), nullptr, 10));
  // Only whether the key exists is kept, not its value.
  options.logFileClose = !readValue("Common", "LogFileClose").empty();
  return options.highest;
}

int32_t WriteTraceOptions(ToolTraceLevel level, const TraceOptions& options) {
  if (level < 1 || level > kLevels) return 0;
  bool ok = true;
  // Components at level 0 or -1 (absent or unrecognised) are not written. Because write comes
  // before && ok, each key is still tried after an earlier failure.
  for (int c = 0; c < kTraceComponents; ++c)
    if (options.level[c] > 0) ok = write(kComponents[c].section, kComponents[c].key, kComponents[c].values[level - 1]) && ok;
  // Full and verbose tracing lift the size limit; the lower levels keep it.
  if (level >= 4 && options.logFileMaxSize != -1) ok = write("Common", "LogFileMaxSize", "0") && ok;
  // Levels 1 and 2 write "1"; levels 3 to 5 write "0".
  if (options.logFileClose) ok = write("Common", "LogFileClose", kLogFileClose[level - 1]) && ok;
  return ok ? 1 : 0;
}

void editTraceOptions() {
  if (CheckForFilePermission(gszMirodelINI) == 0) {
    printError(kErrConfigPrivilege, gszMirodelINI);
    return;
  }
  TraceOptions options;
  const ToolTraceLevel highest = ReadTraceOptions(options);
  // Outside 1..5 (no trace key set, or an unrecognised value) the level shows as Unknown.
  std::printf("\nCurrent tracing option: %s", highest >= 1 && highest <= kLevels ? kLevelText[highest - 1] : "Unknown");
  for (;;) {
    std::printf("\nPlease select one of the following options:\n");
    std::puts("    1. No Tracing");
    std::puts("    2. Error Tracing");
    std::puts("    3. Major Tracing");
    std::puts("    4. Full Tracing");
    std::puts("    5. Verbose Tracing");
    std::puts("");
    std::puts("    Q. Quit to Main Menu\n");
    std::printf("Choice: ");
    std::string line;
    // At the end of input, nothing is written.
    if (!readInputLine(line)) return;
    const char c = menuAnswer(line);
    if (c >= '1' && c <= '5') {
      // c - '0' turns the choice into level 1..5. One write returns to the main menu whether it
      // succeeded or not.
      if (WriteTraceOptions(c - '0', options) != 1) printError(kErrConfigWrite, gszMirodelINI);
      return;
    }
    if (c == 'q' || c == 'Q') return;
    std::puts("Invalid choice.");
  }
}
