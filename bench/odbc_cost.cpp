// What a query or a connect costs an ODBC application, for counting tools
// (callgrind, strace, perf) rather than timers: an ODBC application on
// unixODBC's library that starts rdapeer on a table of 1,000 rows, then
//   --queries=N   runs N queries by key on one connection (SQLExecDirect of a
//                 literal, a bound column, a fetch, a close; autocommit on),
//   --connects=N  connects and disconnects N times,
// with --others=M connections of the same driver open beside it the whole
// time, and prints this process's CPU time. --driver=LIB loads another
// build of the driver; --driver-commits runs rdapeer with the commits of
// autocommit mode left to the driver; --record=FILE has rdapeer write a line
// for each request it takes (its --record); --trace=calls writes the ODBC
// call trace (level 2), --trace=stack the stack's trace (INFO, every
// module), --trace=both both, into files under a cap they never reach. The work before the first unit (the
// peer, the files, the other connections, one unmetered unit) is the same
// for every N, so the difference between two runs divided by the
// difference of their N is the cost of one unit:
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null build/bench/odbc_cost --queries=1500
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null build/bench/odbc_cost --queries=500
//   strace -f -e trace=openat,open,stat,access build/bench/odbc_cost --connects=1
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "odbc_app.h"
#include "support/memory_dir.h"
#include "support/peer_process.h"

namespace {

constexpr int kRows = 1000;

double cpuMicros() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

bool fillTable(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
  std::string sql = "CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(20)); BEGIN;";
  for (int i = 1; i <= kRows; ++i) sql += "INSERT INTO bench VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "');";
  sql += "COMMIT;";
  const bool done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

SQLHDBC connect(SQLHENV env) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocConnect(env, &dbc);
  if (!ok(SQLConnect(dbc, text("cost"), SQL_NTS, text("u"), SQL_NTS, text("p"), SQL_NTS))) {
    std::fprintf(stderr, "odbc_cost: connect: %s\n", errorsOf(dbc, SQL_NULL_HSTMT).c_str());
    SQLFreeConnect(dbc);
    return SQL_NULL_HDBC;
  }
  return dbc;
}

void disconnect(SQLHDBC dbc) {
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
}

}  // namespace

int main(int argc, char** argv) {
  long queries = 0, connects = 0, others = 0;
  bool driverCommits = false;
  std::string driver = RDADRIVER_PATH;
  std::string record;
  std::string trace;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--queries=", 10) == 0) queries = std::atol(argv[i] + 10);
    else if (std::strncmp(argv[i], "--connects=", 11) == 0) connects = std::atol(argv[i] + 11);
    else if (std::strncmp(argv[i], "--others=", 9) == 0) others = std::atol(argv[i] + 9);
    else if (std::strncmp(argv[i], "--driver=", 9) == 0) driver = argv[i] + 9;
    else if (std::strcmp(argv[i], "--driver-commits") == 0) driverCommits = true;
    else if (std::strncmp(argv[i], "--record=", 9) == 0) record = argv[i] + 9;
    else if (std::strcmp(argv[i], "--trace=calls") == 0 || std::strcmp(argv[i], "--trace=stack") == 0 ||
             std::strcmp(argv[i], "--trace=both") == 0)
      trace = argv[i] + 8;
    else {
      std::fprintf(stderr,
                   "usage: odbc_cost (--queries=N | --connects=N) [--others=M] [--driver=LIB] [--driver-commits] "
                   "[--record=FILE] [--trace=calls|stack|both]\n");
      return 2;
    }
  }
  if ((queries > 0) == (connects > 0) || others < 0) {
    std::fprintf(stderr, "odbc_cost: give one of --queries=N and --connects=N\n");
    return 2;
  }
  MemoryDir dir;
  const std::string d = dir.path().string();
  if (!fillTable(d + "/peer.sqlite")) {
    std::fprintf(stderr, "odbc_cost: cannot make the table\n");
    return 1;
  }
  std::vector<std::string> options = {"--user", "u:p", "--db", d + "/peer.sqlite", "--idle", "3600"};
  if (driverCommits) options = joined(options, kPeerDriverCommits);
  if (!record.empty()) options = joined(options, {"--record", record});
  // One peer process serves twenty connections at most: a child for each.
  if (others > 0) options.push_back("--fork");
  PeerProcess peer(dir.path() / "peer", options);
  if (peer.port() <= 0) {
    std::fprintf(stderr, "odbc_cost: rdapeer did not start: %s\n", peer.errors().c_str());
    return 1;
  }
  std::filesystem::create_directories(dir.path() / "schema");
  {
    std::ofstream ini(d + "/mirodel.ini");
    ini << "[COMMON]\nqv_root=" << d << "\nSchemaPath=" << d << "/schema/\n";
    if (!trace.empty()) ini << "LogFileMaxSize=1048576\n";  // 1 GB: the cap is looked at, never reached
    ini << "[CLIENT]\nRESPONSE_TIME_OUT=60\n";
    if (trace == "stack" || trace == "both") ini << "TraceFile=" << d << "/stack.log\n[TraceClient]\nALL=INFO\n";
    if (trace == "calls" || trace == "both")
      ini << "[JDBC]\nTraceOptions=0\nCLITraceOptions=2\nTraceFile=" << d << "/calls.log\n";
  }
  std::ofstream(d + "/schema/qvdrd.ini") << "[cost]\nADDRESS=127.0.0.1\nPORT=" << peer.port() << "\n";
  std::ofstream(d + "/odbcinst.ini") << "[cost]\nDriver=" << driver << "\nThreading=0\n";
  std::ofstream(d + "/odbc.ini") << "[cost]\nDriver=cost\n";
  setenv("ODBCSYSINI", d.c_str(), 1);
  setenv("ODBCINI", (d + "/odbc.ini").c_str(), 1);
  unsetenv("ODBCINSTINI");
  setenv("MIRODEL_INI", (d + "/mirodel.ini").c_str(), 1);
  setenv("DEFAULT_TRACE_OUTPUT", (d + "/qvstart.log").c_str(), 1);

  SQLHENV env = SQL_NULL_HENV;
  if (!ok(SQLAllocEnv(&env))) {
    std::fprintf(stderr, "odbc_cost: no ODBC environment\n");
    return 1;
  }
  std::vector<SQLHDBC> crowd;
  for (long i = 0; i < others; ++i) {
    crowd.push_back(connect(env));
    if (crowd.back() == SQL_NULL_HDBC) return 1;
  }
  int status = 0;
  double cpu = 0;
  long faults = 0;
  long units = 0;
  if (queries > 0) {
    SQLHDBC dbc = connect(env);
    if (dbc == SQL_NULL_HDBC) return 1;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocStmt(dbc, &stmt);
    char name[24];
    SQLLEN ind = 0;
    SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind);
    auto query = [&](long i) {
      char sql[64];
      std::snprintf(sql, sizeof sql, "SELECT name FROM bench WHERE id = %ld", i * 7919 % kRows + 1);
      if (!ok(SQLExecDirect(stmt, text(sql), SQL_NTS)) || !ok(SQLFetch(stmt))) {
        std::fprintf(stderr, "odbc_cost: query: %s\n", errorsOf(SQL_NULL_HDBC, stmt).c_str());
        return false;
      }
      SQLFreeStmt(stmt, SQL_CLOSE);
      return true;
    };
    if (!query(0)) return 1;
    const double start = cpuMicros();
    const long faultsBefore = minorFaults();
    for (units = 0; units < queries && status == 0; ++units)
      if (!query(units + 1)) status = 1;
    cpu = cpuMicros() - start;
    faults = minorFaults() - faultsBefore;
    SQLFreeStmt(stmt, SQL_DROP);
    disconnect(dbc);
  } else {
    auto once = [&] {
      SQLHDBC dbc = connect(env);
      if (dbc == SQL_NULL_HDBC) return false;
      disconnect(dbc);
      return true;
    };
    if (!once()) return 1;
    const double start = cpuMicros();
    const long faultsBefore = minorFaults();
    for (units = 0; units < connects && status == 0; ++units)
      if (!once()) status = 1;
    cpu = cpuMicros() - start;
    faults = minorFaults() - faultsBefore;
  }
  for (SQLHDBC dbc : crowd) disconnect(dbc);
  SQLFreeEnv(env);
  const double n = units > 0 ? static_cast<double>(units) : 1.0;
  std::printf("%ld %s, %ld other connections open: %.1f us CPU, %.1f minor page faults each\n", units,
              queries > 0 ? "queries" : "connects", others, cpu / n, static_cast<double>(faults) / n);
  // What the traces hold, to compare two builds' runs by.
  for (const char* name : {"calls.log", "stack.log"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir.path() / name, ec);
    if (!ec) std::printf("%s: %ju bytes\n", name, static_cast<uintmax_t>(size));
  }
  return status;
}
