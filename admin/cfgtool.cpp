/*
 * Runs the console administration program: cfgtoolMain picks the main configuration file, either
 * the one named after -i or the first readable one rdaCheckForMirodelConfig finds, stores it in
 * gszMirodelINI and then loops in the main menu. Each Add or Browse choice starts from a reset
 * ResourceTable and clears it afterwards; trace editing needs no table. Notes the ini readers
 * gather are printed at most once each, tracked by gNotesPrinted. Error texts come from a table
 * indexed by CfgToolError.
 */
#include "admin/cfgtool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "admin/restable.h"
#include "admin/traceopt.h"
#include "src/runtime/inifile.h"

#ifndef CFGTOOL_VERSION
#define CFGTOOL_VERSION "1.0.0"
#endif

// Set by cfgtoolMain before the menu starts; initResourceTable derives the resource file path from
// it.
std::string gszMirodelINI;

namespace {

// Indexed by CfgToolError, so the entry order must match the enum values 0 to 6, and each text
// takes exactly one %s for the file name.
constexpr const char* cfgToolErrorMsg[] = {
    "\nError: Database Resource Directory file not found:<%s>\n",
    "\nError: Insufficient privilege on Database Resource Directory file:<%s>\n",
    "\nError: Configuration file:<%s> not found\n",
    "\nError: Insufficient privilege on Configuration file:<%s>\n",
    "\nError: Unable to write Database Resource Directory file:<%s>\n",
    "\nError: Unable to write Configuration file:<%s>\n",
    "\nError: Configuration file:<%s> sets no [COMMON] qv_root\n",
};
constexpr int kErrorCount = static_cast<int>(sizeof cfgToolErrorMsg / sizeof cfgToolErrorMsg[0]);

// The notes of the ini readers printed so far.
size_t gNotesPrinted = 0;

enum class MenuChoice { Add, Browse, Trace, Exit };

MenuChoice menuGetChoice() {
  for (;;) {
    std::puts("\n    Main Menu");
    std::puts("    ==== ====\n");
    std::puts("    1. Add database entry");
    std::puts("    2. View/Edit/Delete database entries");
    std::puts("    3. Edit Trace Options");
    std::puts("    E. Exit\n");
    std::printf("Choice: ");
    std::string line;
    // The end of input counts as Exit, so a closed standard input ends the menu instead of looping
    // on it.
    if (!readInputLine(line)) return MenuChoice::Exit;
    // menuAnswer yields a single character, so "12" falls to the default and the menu is shown
    // again.
    switch (menuAnswer(line)) {
      case '1':
        return MenuChoice::Add;
      case '2':
        return MenuChoice::Browse;
      case '3':
        return MenuChoice::Trace;
      case 'e':
      case 'E':
        return MenuChoice::Exit;
      default:
        std::puts("Invalid choice.");
    }
  }
}

void menuRun() {
  ResourceTable table;
  for (;;) {
    switch (menuGetChoice()) {
      case MenuChoice::Add:
        // When the resource file cannot be read, the error is printed and the menu returns, which
        // ends the program.
        if (initResourceTable(table) != 1) return;
        insertRecord(table);
        cleanTable(table);
        break;
      case MenuChoice::Browse:
        if (initResourceTable(table) != 1) return;
        viewTable(table);
        cleanTable(table);
        break;
      case MenuChoice::Trace:
        editTraceOptions();
        break;
      case MenuChoice::Exit:
        return;
    }
  }
}

}  // namespace

bool isReadableFile(const std::string& path) {
  // A negative descriptor means the file is missing or was refused by the open check.
  const int fd = qv_openConfigFile(path.c_str(), nullptr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void printConfigNotes() {
  const std::vector<std::string> notes = qv_configNotes();
  // Starts from the count already printed, so a later call prints only newer notes: with 2 printed
  // and 3 gathered, only notes[2] is printed.
  for (; gNotesPrinted < notes.size(); ++gNotesPrinted) std::printf("Note: %s.\n", notes[gNotesPrinted].c_str());
}

// An out-of-range number gives an empty format, so printError prints nothing for it.
const char* GetErrorMsg(int n) { return (n >= 0 && n < kErrorCount) ? cfgToolErrorMsg[n] : ""; }

void printError(int n, const std::string& path) { std::printf(GetErrorMsg(n), path.c_str()); }

const char* getVersionString() { return CFGTOOL_VERSION; }
const char* getBuildDateString() { return CFGTOOL_VERSION; }

int CheckForFilePermission(const std::string& path) {
  struct stat st;
  // A file that does not exist yet counts as permitted, since it can be created; any other stat
  // failure goes on to the open test.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return 1;
  FILE* f = std::fopen(path.c_str(), "r+");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

int rdaCheckForMirodelConfig(std::string& path) {
  path.clear();
  auto tryFile = [&path](const std::string& candidate, bool shared = false) {
    if (candidate.empty() || !(shared ? qv_sharedFileReadable(candidate.c_str()) : isReadableFile(candidate)))
      return false;
    path = candidate;
    return true;
  };
  const char* env = std::getenv("MIRODEL_INI");
  const char* home = std::getenv("HOME");
  // Candidates are tried in order and the search stops at the first readable one; only the /tmp
  // file uses the shared-file check. If none is readable, path falls back to the bare name
  // mirodel.ini.
  if (!tryFile("./mirodel.ini") && !(env != nullptr && tryFile(env)) &&
      !(home != nullptr && *home != '\0' && tryFile(std::string(home) + "/mirodel.ini")) &&
      !tryFile("/tmp/mirodel.ini", true))
    path = "mirodel.ini";

  char root[512];
  GetPrivateProfileString("Common", "qv_root", "", root, sizeof root, path.c_str());
  // The key decides the result: a readable file without a qv_root value still gives 0.
  return root[0] != '\0' ? 1 : 0;
}

int cfgtoolMain(int argc, char** argv) {
  // With -c or -s and a further argument, the program returns 0 before printing anything.
  if (argc > 2 && (std::strcmp(argv[1], "-c") == 0 || std::strcmp(argv[1], "-s") == 0)) return 0;
  std::printf("Quenlow Varenta Administration Tool v%s (%s)\n\n", getVersionString(), getBuildDateString());

  // -i skips the search: the named file only has to be readable, and qv_root is not checked.
  if (argc > 2 && std::strcmp(argv[1], "-i") == 0) {
    if (!isReadableFile(argv[2])) {
      printConfigNotes();
      printError(kErrConfigNotFound, argv[2]);
      return -1;
    }
    gszMirodelINI = argv[2];
  } else {
    std::string path;
    const int found = rdaCheckForMirodelConfig(path);
    printConfigNotes();
    if (found == 0) {
      // A file that is there but lacks the key is no missing file.
      printError(isReadableFile(path) ? kErrConfigNoRoot : kErrConfigNotFound, path);
      return -1;
    }
    gszMirodelINI = path;
  }

  std::printf("Current Configuration file: <%s>\n", gszMirodelINI.c_str());
  std::string missing;
  (void)resourceFileOf(gszMirodelINI, &missing);
  if (!missing.empty())
    std::printf(
        "Note: <%s> sets no [COMMON] %s: the driver then reads qvdrd.ini in the working directory of the application, "
        "and cfgtool the one in its own.\n",
        gszMirodelINI.c_str(), missing.c_str());
  menuRun();
  return 0;
}
