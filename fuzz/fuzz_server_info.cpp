// The server's answers that the driver reads as text and keeps: the set-up
// after a connect (the server's driver type, which names the section of the
// information file, and the values of information types 8192-8197, 23 and
// 26), SQLGetInfo answers asked by query on QV_INFO or by the special
// command _QV_GET_INFO and kept in qvinfo.ini, and the type names of the
// server's type table kept in its QV_TYPES section. The server is a script
// of R-ExecuteDBL answers (fuzz_driver.h). A value read back from the file
// must be the value the server gave, and what the file held before stays.
//
// Input: octet 0 picks the size of the buffers an answer is decoded from
// (1-64); octet 1 holds switches: bit 0 the special command, bit 1 caching
// off, bit 2 the driver type asked of the server, bit 3 a silent server once
// the script has run out; octet 2 the buffer length of text answers
// (0-255); octet 3 picks the information types asked and octet 4 the SQL
// type named; the rest is the script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_driver.h"
#include "src/odbc/cores.h"
#include "src/odbc/lmoconn.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoresult.h"
#include "common/qvstring.h"
#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"

namespace {

std::string gDir;
std::string gInfoFile;
// Configurations: bit 0 special command, bit 1 caching off, bit 2 driver
// type from the server.
std::string gConfig[8];

constexpr const char* kKeptSection = "Kept";
constexpr const char* kKeptValue = "a value stored before";

// Information types the server answers: 16-bit, 32-bit and text ones.
constexpr uint16_t kTypes[] = {1,  22, 23,  28,   30,   46,   8,    26,   43,    44,    48,    78,    10001,
                               11, 14, 16,  17,   25,   27,   29,   39,   40,    41,    45,    47,    73,
                               87, 89, 103, 8192, 8193, 8194, 8196, 8198, 10000, 10004, 10021, 10005, 171};

void removeSandbox() {
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
}

void writeFile(const std::string& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
}

std::string readKey(const char* section, const char* key) {
  char value[2048];
  GetPrivateProfileString(section, key, "\x01", value, sizeof value, gInfoFile.c_str());
  return value;
}

// One type asked twice: the second answer comes from the file when the
// first was kept there, and is then the first one.
void askTwice(uint16_t type, int16_t bufferLength) {
  std::vector<char> first(static_cast<size_t>(bufferLength) + 8, '\x5A');
  std::vector<char> second(first.size(), '\x5A');
  int16_t firstLength = -7;
  int16_t secondLength = -7;
  const int16_t r1 = QVSQLGetInfo(gFuzzDbc.get(), type, first.data(), bufferLength, &firstLength);
  const uint32_t asked = gFuzzServer.asked;
  const int16_t r2 = QVSQLGetInfo(gFuzzDbc.get(), type, second.data(), bufferLength, &secondLength);
  lmoClearErrorList(&gFuzzDbc->errors);
  // Nothing beyond the buffer (or the number's size).
  const size_t used = bufferLength > 4 ? static_cast<size_t>(bufferLength) : 4;
  for (size_t i = used; i < first.size(); ++i)
    if (first[i] != '\x5A' || second[i] != '\x5A') __builtin_trap();
  if (gFuzzServer.asked != asked || r1 != 0 || r2 != 0) return;
  // Answered from the file: the same value.
  const QvInfoKind kind = QvInfoKindOf(type);
  if (kind == QvInfoKind::Short && std::memcmp(first.data(), second.data(), 2) != 0) __builtin_trap();
  if (kind == QvInfoKind::Long && std::memcmp(first.data(), second.data(), 4) != 0) __builtin_trap();
  if (kind == QvInfoKind::Text && bufferLength > 0) {
    // A NULL answer is kept as "NULL" and read back as an empty text (a
    // blank for the quote character).
    const bool nullQuote = type == 29 && first[0] == '\0' && std::strcmp(second.data(), " ") == 0;
    if (!nullQuote && std::strcmp(first.data(), second.data()) != 0) __builtin_trap();
  }
}

void typeName(int16_t sqlType) {
  LmoStmt* stmt = nullptr;
  if (QVSQLAllocStmt(gFuzzDbc.get(), &stmt) != 0 || stmt == nullptr) return;
  wchar_t first[40];
  wchar_t second[40];
  int16_t firstLength = 0;
  int16_t secondLength = 0;
  mapTypeToName(stmt, sqlType, first, sizeof first, &firstLength);
  const uint32_t asked = gFuzzServer.asked;
  mapTypeToName(stmt, sqlType, second, sizeof second, &secondLength);
  if (wmemchr(first, L'\0', 40) == nullptr || wmemchr(second, L'\0', 40) == nullptr) __builtin_trap();
  if (gFuzzServer.asked == asked && (std::wcscmp(first, second) != 0 || firstLength != secondLength)) __builtin_trap();
  QVSQLFreeStmt(stmt, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The writer syncs every file it writes: in memory when the machine has
  // a place for it, so that a run is not held up by the disk.
  // The folder is the one mkdtemp answered: the name's last character
  // tells nothing (it may be an X of its own).
  char dir[] = "/dev/shm/fuzz_server_info_XXXXXX";
  char fallback[] = "/tmp/fuzz_server_info_XXXXXX";
  const char* made = mkdtemp(dir);
  if (made == nullptr) made = mkdtemp(fallback);
  if (made == nullptr) std::abort();
  gDir = made;
  std::atexit(removeSandbox);
  setenv("HOME", gDir.c_str(), 1);
  unsetenv("MIRODEL_INI");
  for (int i = 0; i < 8; ++i) {
    gConfig[i] = gDir + "/mirodel" + std::to_string(i) + ".ini";
    writeFile(gConfig[i], "[COMMON]\nqv_root=" + gDir + "\nSchemapath=" + gDir + "\n[CLIENT]\nGetInfoMethod=" +
                              std::to_string(i & 1) + "\nDisableQvInfoCaching=" + std::to_string((i >> 1) & 1) +
                              "\n[ODBC32]\nLookUpFromDB=" + std::to_string((i >> 2) & 1) + "\n");
  }
  fuzzStartDriverConnection();
  if (qv_setInfo(QV_INFO_INIFILE, 0, gConfig[0].c_str()) != 1) std::abort();
  char path[QV_PATH_SIZE] = "";
  qv_getInfo(QV_INFO_INFOINIFILE, 0, path, sizeof path, -1);
  gInfoFile = path;
  // The information file is the sandbox's, never one of the directory the
  // target runs in.
  if (gInfoFile.rfind(gDir, 0) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t piece = 1 + data[0] % 64;
  const uint8_t flags = data[1];
  const auto bufferLength = static_cast<int16_t>(data[2]);
  const size_t pick = data[3];
  const auto sqlType = static_cast<int16_t>(static_cast<int8_t>(data[4]));
  if (qv_setInfo(QV_INFO_INIFILE, 0, gConfig[flags & 7].c_str()) != 1) std::abort();
  writeFile(gInfoFile, std::string("[") + kKeptSection + "]\n1=" + kKeptValue + "\n[QV_TYPES]\n4=INTEGER\n");
  fuzzServerScript(data + 5, size - 5, piece, (flags & 8) != 0);
  fuzzResetDriverConnection();

  (void)QVSQLInitConnInfo(gFuzzDbc.get());
  for (size_t i = 0; i < 3; ++i) askTwice(kTypes[(pick + i * 7) % std::size(kTypes)], bufferLength);
  typeName(sqlType);

  // What the file held before is still there (unless the server named its
  // section as its own driver type: servers of one type share a section).
  if (qv_stricmp(gFuzzDbc->driverType, kKeptSection) != 0 && readKey(kKeptSection, "1") != kKeptValue)
    __builtin_trap();
  if (sqlType != 4 && readKey("QV_TYPES", "4") != "INTEGER") __builtin_trap();
  fuzzEndDriverInput();
  return 0;
}
