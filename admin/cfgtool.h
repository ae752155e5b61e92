// cfgtool: the administrator's console program for the database-resource
// file qvdrd.ini and the trace levels of the main configuration file.
//
// It reads standard input line by line and writes to standard output; it
// shares no state with the driver and links only the ini reader and writer
// and the string helpers of the runtime base.
#pragma once

#include <cstddef>
#include <string>

// The main configuration file in use.
extern std::string gszMirodelINI;

// Error texts, each taking the file name as its one argument.
enum CfgToolError {
  kErrResourceFileNotFound = 0,
  kErrResourceFilePrivilege = 1,
  kErrConfigNotFound = 2,
  kErrConfigPrivilege = 3,
  kErrResourceFileWrite = 4,
  kErrConfigWrite = 5,
  kErrConfigNoRoot = 6,
};
const char* GetErrorMsg(int n);
void printError(int n, const std::string& path);

const char* getVersionString();
const char* getBuildDateString();

// Whole program: the start, the configuration search and the main menu.
int cfgtoolMain(int argc, char** argv);

// Finds the main configuration file: the first of ./mirodel.ini,
// $MIRODEL_INI, $HOME/mirodel.ini and /tmp/mirodel.ini that can be read,
// else the bare name mirodel.ini. A file of the working directory and the
// one in /tmp are taken only when nobody else can have put them there or
// changed them (qv_openConfigFile); the others are passed over, with a note
// (qv_configNotes). `path` gets the file tried last; 1 when that file holds
// a non-empty [Common] qv_root, else 0.
int rdaCheckForMirodelConfig(std::string& path);

// True when `path` names a regular file that can be opened for reading (a
// pipe or a device could block or never end), and by a relative path one
// that nobody else can have put there (qv_openConfigFile).
bool isReadableFile(const std::string& path);

// Prints the notes of the ini readers not printed yet, each as
// "Note: <note>.": the files they passed over and why.
void printConfigNotes();

// 1 when the file does not exist or can be opened for reading and writing;
// 0 when it exists but cannot be opened so.
int CheckForFilePermission(const std::string& path);

// ---- console ----------------------------------------------------------------

// Size of the input line buffer; a longer line is cut to size - 1 bytes and
// the rest of it is dropped.
inline constexpr size_t kInputLineSize = 1024;

// Flushes standard output, then reads one line of standard input into
// `line` without its line feed. False at the end of the input.
bool readInputLine(std::string& line);

// Removes leading and trailing blanks and tabs in place.
void removePadding(std::string& text);

// A menu answer: the one character typed, blanks and tabs around it left
// out; '\0' for an empty answer, and kNoChoice for an answer of more than
// one character, which is none of the choices ("12" is not "1").
inline constexpr char kNoChoice = '\x7f';
char menuAnswer(const std::string& line);
