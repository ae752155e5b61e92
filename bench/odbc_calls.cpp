// What an ODBC application pays in instructions for its cheapest calls and
// for a row, this driver beside SQLite's own ODBC driver (its database
// engine in this process) on the same data, counted by callgrind in one run:
//
//   build/bench/odbc_calls [--base=LIB] [--sqliteodbc=LIB] [--valgrind=PROGRAM] [--dumps=DIR]
//
// The program runs itself again under `valgrind --tool=callgrind` with
// counting off; the child marks each measured stretch with callgrind's client
// requests (counts zeroed before, dumped under the stretch's name after), and
// the parent reads the dumps and prints a table: instructions a unit for
// every driver and the ratios of this build to SQLite's ODBC driver (and to
// --base, an earlier build of this driver, when given). --dumps keeps the
// dumps in DIR, one a unit and driver, for callgrind_annotate (what a unit's
// instructions are spent on). Every driver is
// loaded through unixODBC's library (Threading=0). This build and --base run
// against rdapeer on both roads of autocommit mode: the peer commits
// ("after", "before") and the driver commits (`--info 8196=3`: "after-dc",
// "before-dc").
//
// The units, each measured after unmetered runs of the same work:
//   numresultcols  SQLNumResultCols on an open cursor (one row fetched)
//   rowcount       SQLRowCount on the same cursor
//   describecol    SQLDescribeCol of its second column
//   getinfo        SQLGetInfo (SQL_DBMS_NAME) on the connection
//   getdata_row    a row of a 50,000-row result read with SQLFetch and
//                  4 x SQLGetData, the execution and the close included
//   prepared_key   a query by key: SQLPrepare, SQLExecute with one bound
//                  parameter, SQLFetch, 4 x SQLGetData, SQLFreeStmt(SQL_CLOSE)
//   literal_key    odbc_cost's query by key: SQLExecDirect of a literal, one
//                  bound column, SQLFetch, SQLFreeStmt(SQL_CLOSE)
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "odbc_app.h"
#include "support/memory_dir.h"
#include "support/peer_process.h"

namespace {

constexpr int kRows = 50000;          // rows of the table, all read by getdata_row
constexpr int kCheapCalls = 20000;    // calls of a cheap unit
constexpr int kKeyQueries = 2000;     // queries of a query unit
constexpr int kWarmUp = 500;          // unmetered units first

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "odbc_calls: %s\n", what.c_str());
  std::exit(1);
}

void fillTable(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) fail("cannot open " + file);
  sqlite3_exec(db,
               "CREATE TABLE bench (id INTEGER PRIMARY KEY, score DOUBLE, name VARCHAR(20), note VARCHAR(20));"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?, ?)", -1, &s, nullptr);
  for (int i = 1; i <= kRows; ++i) {
    const std::string name = "row " + std::to_string(i), note = "note " + std::to_string(i);
    sqlite3_bind_int(s, 1, i);
    sqlite3_bind_double(s, 2, i * 0.25);
    sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    if (i % 3 == 0) sqlite3_bind_null(s, 4);
    else sqlite3_bind_text(s, 4, note.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot fill the table");
  sqlite3_close(db);
}

struct Driver {
  std::string name;  // column of the table
  std::string lib;
  bool rda;                    // against rdapeer (else SQLite's own driver)
  bool driverCommits = false;  // against the peer that leaves the commits to the driver
};

// One measured stretch: counts zeroed, `body` run, counts dumped under
// "unit driver count".
template <class Body>
void measure(const char* unit, const Driver& d, long count, Body body) {
  const std::string label = std::string(unit) + " " + d.name + " " + std::to_string(count);
  CALLGRIND_ZERO_STATS;
  body();
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

// The values a row's 4 x SQLGetData read; their sum ends the output, equal
// for every driver.
struct Row {
  SQLINTEGER id = 0;
  double score = 0;
  char name[24] = {};
  char note[24] = {};
  SQLLEN ind[4] = {};
};

bool getRow(SQLHSTMT stmt, Row& r) {
  return ok(SQLGetData(stmt, 1, SQL_C_LONG, &r.id, 0, &r.ind[0])) &&
         ok(SQLGetData(stmt, 2, SQL_C_DOUBLE, &r.score, 0, &r.ind[1])) &&
         ok(SQLGetData(stmt, 3, SQL_C_CHAR, r.name, sizeof r.name, &r.ind[2])) &&
         ok(SQLGetData(stmt, 4, SQL_C_CHAR, r.note, sizeof r.note, &r.ind[3]));
}

// The data source of a driver: its name, of the characters rdapeer takes.
std::string dsnOf(const Driver& d) {
  std::string dsn = d.name;
  for (char& c : dsn)
    if (c == '-') c = '_';
  return dsn;
}

long runDriver(SQLHENV env, const Driver& d) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocConnect(env, &dbc);
  if (!ok(SQLConnect(dbc, text(dsnOf(d).c_str()), SQL_NTS, text("u"), SQL_NTS, text("p"), SQL_NTS)))
    fail(d.name + " connect: " + errorsOf(dbc, SQL_NULL_HSTMT));
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocStmt(dbc, &stmt);
  long sum = 0;
  Row r;
  auto check = [&](SQLRETURN rc, const char* what) {
    if (!ok(rc)) fail(d.name + " " + what + ": " + errorsOf(dbc, stmt));
  };

  // The cheap calls, on an open cursor whose first row was fetched.
  check(SQLExecDirect(stmt, text("SELECT id, score, name, note FROM bench"), SQL_NTS), "open");
  check(SQLFetch(stmt), "fetch");
  SQLSMALLINT columns = 0;
  SQLLEN rows = 0;
  SQLCHAR colName[64];
  SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  char info[64];
  SQLSMALLINT infoLength = 0;
  auto numResultCols = [&] {
    for (int i = 0; i < kCheapCalls; ++i) SQLNumResultCols(stmt, &columns);
  };
  auto rowCount = [&] {
    for (int i = 0; i < kCheapCalls; ++i) SQLRowCount(stmt, &rows);
  };
  auto describeCol = [&] {
    for (int i = 0; i < kCheapCalls; ++i)
      SQLDescribeCol(stmt, 2, colName, sizeof colName, &nameLength, &sqlType, &size, &digits, &nullable);
  };
  auto getInfo = [&] {
    for (int i = 0; i < kCheapCalls; ++i) SQLGetInfo(dbc, SQL_DBMS_NAME, info, sizeof info, &infoLength);
  };
  numResultCols();
  rowCount();
  describeCol();
  getInfo();
  measure("numresultcols", d, kCheapCalls, numResultCols);
  measure("rowcount", d, kCheapCalls, rowCount);
  measure("describecol", d, kCheapCalls, describeCol);
  measure("getinfo", d, kCheapCalls, getInfo);
  if (columns != 4 || sqlType == 0) fail(d.name + ": the cursor's description is wrong");
  check(SQLFreeStmt(stmt, SQL_CLOSE), "close");

  // The whole result, read by SQLGetData.
  long read = 0;
  measure("getdata_row", d, kRows, [&] {
    check(SQLExecDirect(stmt, text("SELECT id, score, name, note FROM bench"), SQL_NTS), "open");
    while (ok(SQLFetch(stmt))) {
      if (!getRow(stmt, r)) break;
      sum += r.id + static_cast<long>(r.score * 4) + static_cast<long>(std::strlen(r.name)) +
             (r.ind[3] == SQL_NULL_DATA ? 0 : static_cast<long>(std::strlen(r.note)));
      ++read;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  });
  if (read != kRows) fail(d.name + ": read " + std::to_string(read) + " rows: " + errorsOf(dbc, stmt));

  // Prepared queries by key.
  SQLINTEGER key = 0;
  check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, nullptr), "bind");
  long n = 0;
  auto preparedKey = [&](int count) {
    for (int i = 0; i < count; ++i) {
      key = static_cast<SQLINTEGER>(n++ * 7919 % kRows + 1);
      check(SQLPrepare(stmt, text("SELECT id, score, name, note FROM bench WHERE id = ?"), SQL_NTS), "prepare");
      check(SQLExecute(stmt), "execute");
      check(SQLFetch(stmt), "fetch by key");
      if (!getRow(stmt, r) || r.id != key) fail(d.name + ": wrong row by key");
      sum += r.id;
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
  };
  preparedKey(kWarmUp);
  measure("prepared_key", d, kKeyQueries, [&] { preparedKey(kKeyQueries); });
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);

  // odbc_cost's query by key.
  char name[24];
  SQLLEN ind = 0;
  SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind);
  auto literalKey = [&](int count) {
    for (int i = 0; i < count; ++i) {
      char sql[64];
      std::snprintf(sql, sizeof sql, "SELECT name FROM bench WHERE id = %ld", n++ * 7919 % kRows + 1);
      check(SQLExecDirect(stmt, text(sql), SQL_NTS), "query");
      check(SQLFetch(stmt), "fetch");
      sum += static_cast<long>(std::strlen(name));
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
  };
  literalKey(kWarmUp);
  measure("literal_key", d, kKeyQueries, [&] { literalKey(kKeyQueries); });

  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  return sum;
}

// The child: under callgrind, every driver's units.
int child(const std::vector<Driver>& drivers) {
  MemoryDir dir;
  const std::string d = dir.path().string();
  fillTable(d + "/peer.sqlite");
  std::filesystem::copy_file(d + "/peer.sqlite", d + "/odbc.sqlite");
  const std::vector<std::string> options = {"--user", "u:p", "--db", d + "/peer.sqlite", "--idle", "3600"};
  PeerProcess peer(dir.path() / "peer", options);
  PeerProcess peerDc(dir.path() / "peer-dc", joined(options, kPeerDriverCommits));
  if (peer.port() <= 0 || peerDc.port() <= 0) fail("rdapeer did not start: " + peer.errors() + peerDc.errors());
  std::filesystem::create_directories(dir.path() / "schema");
  std::ofstream(d + "/mirodel.ini") << "[COMMON]\nqv_root=" << d << "\nSchemaPath=" << d
                                    << "/schema/\n[CLIENT]\nRESPONSE_TIME_OUT=600\n";
  {
    std::ofstream drd(d + "/schema/qvdrd.ini");
    std::ofstream inst(d + "/odbcinst.ini");
    std::ofstream dsns(d + "/odbc.ini");
    for (const Driver& v : drivers) {
      inst << "[" << v.name << "]\nDriver=" << v.lib << "\nThreading=0\n";
      dsns << "[" << dsnOf(v) << "]\nDriver=" << v.name << "\n";
      if (v.rda)
        drd << "[" << dsnOf(v) << "]\nADDRESS=127.0.0.1\nPORT=" << (v.driverCommits ? peerDc : peer).port() << "\n";
      else
        dsns << "Database=" << d << "/odbc.sqlite\n";
    }
  }
  setenv("ODBCSYSINI", d.c_str(), 1);
  setenv("ODBCINI", (d + "/odbc.ini").c_str(), 1);
  unsetenv("ODBCINSTINI");
  setenv("MIRODEL_INI", (d + "/mirodel.ini").c_str(), 1);
  setenv("DEFAULT_TRACE_OUTPUT", (d + "/qvstart.log").c_str(), 1);
  SQLHENV env = SQL_NULL_HENV;
  if (!ok(SQLAllocEnv(&env))) fail("no ODBC environment");
  std::map<std::string, long> sums;
  for (const Driver& v : drivers) sums[v.name] = runDriver(env, v);
  SQLFreeEnv(env);
  for (const auto& [name, sum] : sums) std::printf("checksum %s %ld\n", name.c_str(), sum);
  return 0;
}

// A dump's label and its instructions.
bool readDump(const std::filesystem::path& file, std::string* label, double* instructions) {
  std::ifstream in(file);
  std::string line;
  bool haveLabel = false, haveCount = false;
  while (std::getline(in, line)) {
    constexpr const char* kDesc = "desc: Trigger: Client Request: ";
    if (line.rfind(kDesc, 0) == 0) {
      *label = line.substr(std::strlen(kDesc));
      haveLabel = true;
    } else if (line.rfind("summary: ", 0) == 0 || line.rfind("totals: ", 0) == 0) {
      *instructions = std::atof(line.substr(line.find(' ') + 1).c_str());
      haveCount = true;
    }
  }
  return haveLabel && haveCount;
}

std::string fixed(double v, int decimals) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base, sqliteOdbc = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", valgrind = "valgrind", keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--base=", 7) == 0) base = argv[i] + 7;
    else if (std::strncmp(argv[i], "--sqliteodbc=", 13) == 0) sqliteOdbc = argv[i] + 13;
    else if (std::strncmp(argv[i], "--valgrind=", 11) == 0) valgrind = argv[i] + 11;
    else if (std::strncmp(argv[i], "--dumps=", 8) == 0) keep = argv[i] + 8;
    else {
      std::fprintf(stderr, "usage: odbc_calls [--base=LIB] [--sqliteodbc=LIB] [--valgrind=PROGRAM] [--dumps=DIR]\n");
      return 2;
    }
  }
  std::vector<Driver> drivers = {{"after", RDADRIVER_PATH, true}, {"after-dc", RDADRIVER_PATH, true, true}};
  if (!base.empty()) {
    drivers.push_back({"before", base, true});
    drivers.push_back({"before-dc", base, true, true});
  }
  drivers.push_back({"sqliteodbc", sqliteOdbc, false});
  if (RUNNING_ON_VALGRIND) return child(drivers);

  MemoryDir scratch;
  const std::filesystem::path dumps = keep.empty() ? scratch.path() : std::filesystem::path(keep);
  std::filesystem::create_directories(dumps);
  for (const auto& entry : std::filesystem::directory_iterator(dumps))
    if (entry.path().filename().string().rfind("calls.out", 0) == 0) std::filesystem::remove(entry.path());
  const std::filesystem::path out = dumps / "calls.out";
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) fail("cannot find this program");
  std::vector<std::string> args = {valgrind, "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                                   self.string()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) fail("cannot fork");
  if (pid == 0) {
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    execvp(a[0], a.data());
    std::perror("odbc_calls: valgrind");
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the run under callgrind failed");

  // unit -> driver -> instructions a unit
  std::map<std::string, std::map<std::string, double>> perUnit;
  std::vector<std::string> units;
  for (const auto& entry : std::filesystem::directory_iterator(dumps)) {
    if (entry.path().filename().string().rfind("calls.out", 0) != 0) continue;
    std::string label;
    double instructions = 0;
    if (!readDump(entry.path(), &label, &instructions)) continue;
    std::istringstream fields(label);
    std::string unit, driver;
    double count = 0;
    if (!(fields >> unit >> driver >> count) || count <= 0) continue;
    perUnit[unit][driver] = instructions / count;
  }
  const char* order[] = {"numresultcols", "rowcount", "describecol", "getinfo", "getdata_row", "prepared_key",
                         "literal_key"};
  std::string header = "| unit |", rule = "|---|";
  for (const Driver& d : drivers) {
    header += " " + d.name + " |";
    rule += "---:|";
  }
  header += " after / sqliteodbc | after-dc / sqliteodbc |";
  rule += "---:|---:|";
  if (!base.empty()) {
    header += " after / before | after-dc / before-dc |";
    rule += "---:|---:|";
  }
  std::printf("Instructions a unit (callgrind):\n\n%s\n%s\n", header.c_str(), rule.c_str());
  for (const char* unit : order) {
    auto& row = perUnit[unit];
    std::string line = std::string("| ") + unit + " |";
    for (const Driver& d : drivers) line += " " + fixed(row[d.name], 0) + " |";
    auto ratio = [&](const char* a, const char* b) { return row[b] > 0 ? fixed(row[a] / row[b], 2) : "-"; };
    line += " " + ratio("after", "sqliteodbc") + " | " + ratio("after-dc", "sqliteodbc") + " |";
    if (!base.empty()) line += " " + ratio("after", "before") + " | " + ratio("after-dc", "before-dc") + " |";
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
