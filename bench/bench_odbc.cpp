// The driver's own CPU as an ODBC application sees it: every driver is
// loaded through unixODBC's library, the driver of this build against
// rdapeer on 127.0.0.1, beside
//   - the same driver of an earlier build (--base=LIB), against the same peer
//     process (its connects too),
//   - a copy of this build's library elsewhere (--control=LIB): the same
//     bytes in another file, whose ratio to this build is what the file's
//     place alone makes of the figures,
//   - SQLite's own ODBC driver (its engine in this process) on a copy of the
//     peer's database,
//   - plain SQLite in this process on another copy (the floor: the same work
//     without driver manager, driver, protocol or peer).
// Each benchmark measures this process's CPU (getrusage, user + system) per
// row, and wall time; the peer's CPU is its own. The runs of all drivers
// are interleaved (Google Benchmark's random interleaving, 7 repetitions
// unless told otherwise: each round runs every benchmark once, in an order
// of its own), and a table ends the output: each figure's median with its
// minimum and maximum over the rounds, and the ratios of this build to the
// others, taken round by round, with their median, best and worst; a
// target counts as met only when the worst round meets it.
//
//   bench_odbc [--base=LIB] [--control=LIB] [--sqliteodbc=LIB] [--fetchblock=N]
//              [--driver-commits | --both-roads]
//              [Google Benchmark flags]
//
// rdapeer applies autocommit itself, as it says to the driver; with
// --driver-commits it leaves the commits of autocommit mode to the driver.
// --both-roads runs both: a second rdapeer leaves the commits to the
// driver, and each RDA driver runs against it too, in columns of their own
// ("after-dc", "before-dc", "control-dc").
//
// Each run of a query or an insert first warms its connection with
// kWarmUp runs of the same work, unmetered: a new connection's first
// thousand queries cost up to twice the next thousand (caches, the
// allocator's pools), which would skew the ratios of the rounds.
//
// The databases lie in memory (/dev/shm), so that commits measure the road
// and not a disk. [COMMON] FETCHBLOCK_SIZE (rows per FETCH request, 100
// unless --fetchblock says otherwise) is read once per process by the
// driver. The fetches fold every value they read into a checksum: drivers
// that deliver the same values show the same checksum.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

constexpr int kFetchRows = 100000;  // rows of the fetched table
constexpr int kInsertRows = 10000;  // rows per insert transaction
constexpr int kKeyQueries = 2000;   // one-row queries per run
constexpr int kAutocommitInserts = 2000;  // rows per run inserted in autocommit mode
constexpr int kWarmUp = 1000;       // unmetered queries or inserts before a run
constexpr int kConnects = 40;       // connects per run
constexpr int kCrowd = 63;          // connections open beside the one that queries, in key_query_crowd
// Most a query may cost with kCrowd other connections open, and a connect
// with one other open, as a multiple of the same work alone (by the median
// of the rounds).
constexpr double kCrowdTarget = 1.10;
constexpr int kRepetitions = 7;
// Most a query by key or an insert may cost in autocommit mode, as a
// multiple of the same work with autocommit off: by the median of the
// rounds, and by the worst round.
constexpr double kAutocommitTarget = 1.10;
constexpr double kAutocommitWorstTarget = 1.25;

int gFetchBlock = 100;
bool gDriverCommits = false;                                                     // --driver-commits
bool gBothRoads = false;                                                         // --both-roads
std::string gBaseLib;                                                            // --base
std::string gControlLib;                                                         // --control
std::string gSqliteOdbcLib = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";  // --sqliteodbc

// This process's CPU time so far, in microseconds.
double cpuMicros() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// CPU and wall time of one benchmark's loop, per unit of work.
class Meter {
 public:
  Meter() : cpu_(cpuMicros()), wall_(std::chrono::steady_clock::now()) {}
  void report(benchmark::State& state, double units) const {
    const double wall =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall_).count();
    const double cpu = cpuMicros() - cpu_;
    if (units <= 0) return;
    state.counters["cpu_us"] = cpu / units;
    state.counters["wall_us"] = wall / units;
  }

 private:
  double cpu_;
  std::chrono::steady_clock::time_point wall_;
};

// 64-bit FNV-1a over the values a fetch reads.
struct Checksum {
  uint64_t h = 1469598103934665603ull;
  void add(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
};

// ---------------------------------------------------------------------------
// The table

// Row i of the benchmark table: id i, score i * 0.25, name "row i", a
// timestamp with milliseconds that moves by 61 s and 7 ms a row, note
// "note i" or NULL in every third row.
struct RowValues {
  int id;
  double score;
  char name[21];
  TIMESTAMP_STRUCT born;
  char bornText[64];
  bool noteNull;
  char note[21];
};

RowValues rowValues(int i) {
  RowValues r{};
  r.id = i;
  r.score = i * 0.25;
  std::snprintf(r.name, sizeof r.name, "row %d", i);
  const time_t t = 978307200 + static_cast<time_t>(i) * 61;  // from 2001-01-01
  tm parts{};
  gmtime_r(&t, &parts);
  r.born = TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(parts.tm_year + 1900),
                            static_cast<SQLUSMALLINT>(parts.tm_mon + 1),
                            static_cast<SQLUSMALLINT>(parts.tm_mday),
                            static_cast<SQLUSMALLINT>(parts.tm_hour),
                            static_cast<SQLUSMALLINT>(parts.tm_min),
                            static_cast<SQLUSMALLINT>(parts.tm_sec),
                            static_cast<SQLUINTEGER>((i * 7) % 1000) * 1000000u};
  std::snprintf(r.bornText, sizeof r.bornText, "%04d-%02d-%02d %02d:%02d:%02d.%03u", r.born.year, r.born.month,
                r.born.day, r.born.hour, r.born.minute, r.born.second, r.born.fraction / 1000000u);
  r.noteNull = i % 3 == 0;
  if (!r.noteNull) std::snprintf(r.note, sizeof r.note, "note %d", i);
  return r;
}

constexpr const char* kColumns = "(id INTEGER PRIMARY KEY, score DOUBLE, name VARCHAR(20), born TIMESTAMP(3), note VARCHAR(20))";
constexpr const char* kTargetColumns = "(id INTEGER, score DOUBLE, name VARCHAR(20), born TIMESTAMP(3), note VARCHAR(20))";
constexpr const char* kSelectAll = "SELECT id, score, name, born, note FROM bench";

void fillTable(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, (std::string("CREATE TABLE bench") + kColumns + "; CREATE TABLE target" + kTargetColumns + "; BEGIN;").c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr);
  for (int i = 1; i <= kFetchRows; ++i) {
    const RowValues r = rowValues(i);
    sqlite3_bind_int(s, 1, r.id);
    sqlite3_bind_double(s, 2, r.score);
    sqlite3_bind_text(s, 3, r.name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, r.bornText, -1, SQLITE_TRANSIENT);
    if (r.noteNull) sqlite3_bind_null(s, 5);
    else sqlite3_bind_text(s, 5, r.note, -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// ---------------------------------------------------------------------------
// The drivers and their world

struct Driver {
  std::string name;  // column of the table
  std::string dsn;
  std::string lib;
  bool rda;  // runs against rdapeer (else SQLite's own driver)
  bool driverCommits = false;  // against the second rdapeer, which leaves the commits to the driver
};

std::vector<Driver>& drivers() {
  static std::vector<Driver> d;
  return d;
}

// rdapeer on one copy of the table, SQLite's ODBC driver on another, the
// floor on a third; the configuration that names them for the drivers and
// unixODBC; one driver-manager environment. Made once.
struct World {
  MemoryDir dir;
  std::unique_ptr<PeerProcess> peer;
  std::unique_ptr<PeerProcess> peerDc;  // --both-roads: the one that leaves the commits to the driver
  // key_query_crowd: a peer with a child process for each connection (one
  // process serves twenty at most), on the same database; data sources
  // "<dsn>_crowd".
  std::unique_ptr<PeerProcess> peerCrowd;
  SQLHENV env = SQL_NULL_HENV;
  std::string failure;

  World() {
    const std::string d = dir.path().string();
    fillTable(d + "/peer.sqlite");
    std::filesystem::copy_file(d + "/peer.sqlite", d + "/odbc.sqlite");
    std::filesystem::copy_file(d + "/peer.sqlite", d + "/floor.sqlite");
    std::vector<std::string> options = {"--user", "u:p", "--db", d + "/peer.sqlite", "--idle", "3600"};
    if (gDriverCommits) options = joined(options, kPeerDriverCommits);
    peer = std::make_unique<PeerProcess>(dir.path() / "peer", options);
    if (peer->port() <= 0) {
      failure = "rdapeer did not start: " + peer->errors();
      return;
    }
    if (gBothRoads) {
      // The same database: each road's runs see the other's rows.
      peerDc = std::make_unique<PeerProcess>(dir.path() / "peer-dc", joined(options, kPeerDriverCommits));
      if (peerDc->port() <= 0) {
        failure = "the second rdapeer did not start: " + peerDc->errors();
        return;
      }
    }
    peerCrowd = std::make_unique<PeerProcess>(dir.path() / "peer-crowd", joined(options, {"--fork"}));
    if (peerCrowd->port() <= 0) {
      failure = "the forking rdapeer did not start: " + peerCrowd->errors();
      return;
    }
    std::filesystem::create_directories(dir.path() / "schema");
    std::ofstream(d + "/mirodel.ini") << "[COMMON]\nqv_root=" << d << "\nSchemaPath=" << d
                                      << "/schema/\nFETCHBLOCK_SIZE=" << gFetchBlock
                                      << "\n[CLIENT]\nRESPONSE_TIME_OUT=60\n";
    std::ofstream drd(d + "/schema/qvdrd.ini");
    std::ofstream inst(d + "/odbcinst.ini");
    std::ofstream dsns(d + "/odbc.ini");
    for (const Driver& v : drivers()) {
      inst << "[" << v.name << "]\nDriver=" << v.lib << "\nThreading=0\n";
      dsns << "[" << v.dsn << "]\nDriver=" << v.name << "\n";
      if (v.rda) {
        drd << "[" << v.dsn << "]\nADDRESS=127.0.0.1\nPORT=" << (v.driverCommits ? peerDc : peer)->port() << "\n";
        if (!v.driverCommits) {
          drd << "[" << v.dsn << "_crowd]\nADDRESS=127.0.0.1\nPORT=" << peerCrowd->port() << "\n";
          dsns << "[" << v.dsn << "_crowd]\nDriver=" << v.name << "\n";
        }
      } else {
        dsns << "Database=" << d << "/odbc.sqlite\n";
      }
    }
    drd.close();
    inst.close();
    dsns.close();
    setenv("ODBCSYSINI", d.c_str(), 1);
    setenv("ODBCINI", (d + "/odbc.ini").c_str(), 1);
    unsetenv("ODBCINSTINI");
    setenv("MIRODEL_INI", (d + "/mirodel.ini").c_str(), 1);
    setenv("DEFAULT_TRACE_OUTPUT", (d + "/qvstart.log").c_str(), 1);
    if (!ok(SQLAllocEnv(&env))) failure = "no ODBC environment";
  }
  ~World() {
    if (env != SQL_NULL_HENV) SQLFreeEnv(env);
  }
};

World& world() {
  static World w;
  return w;
}

// A connected ODBC connection for the length of one benchmark run.
struct Connection {
  SQLHDBC dbc = SQL_NULL_HDBC;
  std::string failure;
  // With `crowd`, to the forking peer (rdapeer's drivers only).
  explicit Connection(const Driver& d, bool crowd = false) {
    World& w = world();
    if (!w.failure.empty()) {
      failure = w.failure;
      return;
    }
    SQLAllocConnect(w.env, &dbc);
    const std::string dsn = crowd && d.rda ? d.dsn + "_crowd" : d.dsn;
    if (!ok(SQLConnect(dbc, text(dsn.c_str()), SQL_NTS, text("u"), SQL_NTS, text("p"), SQL_NTS)))
      failure = d.name + " connect: " + errorsOf(dbc, SQL_NULL_HSTMT);
  }
  ~Connection() {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
  }
};

// The checksums of the fetches, by benchmark name; written by the runs,
// read by the table.
std::map<std::string, uint64_t>& checksums() {
  static std::map<std::string, uint64_t> c;
  return c;
}


// ---------------------------------------------------------------------------
// Through ODBC

// The whole table once per iteration: bound columns, or SQLGetData per
// column.
void odbcFetch(benchmark::State& state, const Driver& d, bool bound) {
  Connection c(d);
  if (!c.failure.empty()) {
    state.SkipWithError(c.failure.c_str());
    return;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocStmt(c.dbc, &stmt);
  SQLINTEGER id = 0;
  double score = 0;
  char name[24], note[24];
  TIMESTAMP_STRUCT born{};
  SQLLEN ind[5] = {};
  if (bound) {
    SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &ind[0]);
    SQLBindCol(stmt, 2, SQL_C_DOUBLE, &score, 0, &ind[1]);
    SQLBindCol(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind[2]);
    SQLBindCol(stmt, 4, SQL_C_TIMESTAMP, &born, sizeof born, &ind[3]);
    SQLBindCol(stmt, 5, SQL_C_CHAR, note, sizeof note, &ind[4]);
  }
  Checksum sum;
  int64_t rows = 0;
  const Meter meter;
  for (auto _ : state) {
    if (!ok(SQLExecDirect(stmt, text(kSelectAll), SQL_NTS))) {
      state.SkipWithError(errorsOf(SQL_NULL_HDBC, stmt).c_str());
      break;
    }
    SQLRETURN rc;
    while (ok(rc = SQLFetch(stmt))) {
      if (!bound) {
        SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind[0]);
        SQLGetData(stmt, 2, SQL_C_DOUBLE, &score, 0, &ind[1]);
        SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind[2]);
        SQLGetData(stmt, 4, SQL_C_TIMESTAMP, &born, sizeof born, &ind[3]);
        SQLGetData(stmt, 5, SQL_C_CHAR, note, sizeof note, &ind[4]);
      }
      sum.add(id);
      sum.add(score);
      sum.add(name, ind[2] >= 0 ? std::strlen(name) : 0);
      sum.add(born);
      sum.add(ind[4] == SQL_NULL_DATA);
      if (ind[4] != SQL_NULL_DATA) sum.add(note, std::strlen(note));
      ++rows;
    }
    if (rc != SQL_NO_DATA) {
      state.SkipWithError(errorsOf(SQL_NULL_HDBC, stmt).c_str());
      break;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  meter.report(state, static_cast<double>(rows));
  SQLFreeStmt(stmt, SQL_DROP);
  if (rows != static_cast<int64_t>(state.iterations()) * kFetchRows)
    state.SkipWithError(("fetched " + std::to_string(rows) + " rows").c_str());
  checksums()[(bound ? "fetch_bound/" : "fetch_getdata/") + d.name] = sum.h;
}

// Rows through one prepared INSERT with five bound parameters: with
// autocommit off kInsertRows per run, committed once; in autocommit mode
// (ODBC's default) kAutocommitInserts, each committed by itself.
void odbcInsert(benchmark::State& state, const Driver& d, bool autocommit) {
  Connection c(d);
  if (!c.failure.empty()) {
    state.SkipWithError(c.failure.c_str());
    return;
  }
  if (!autocommit) SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocStmt(c.dbc, &stmt);
  RowValues r{};
  SQLLEN nameInd = SQL_NTS, noteInd = SQL_NTS, bornInd = sizeof r.born;
  if (!ok(SQLPrepare(stmt, text("INSERT INTO target VALUES (?, ?, ?, ?, ?)"), SQL_NTS))) {
    state.SkipWithError(errorsOf(SQL_NULL_HDBC, stmt).c_str());
    return;
  }
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &r.id, 0, nullptr);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &r.score, 0, nullptr);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, r.name, sizeof r.name, &nameInd);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 23, 3, &r.born, sizeof r.born, &bornInd);
  SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, r.note, sizeof r.note, &noteInd);
  // The values are made before the meter starts.
  std::vector<RowValues> values;
  for (int i = 1; i <= (autocommit ? kAutocommitInserts : kInsertRows); ++i) values.push_back(rowValues(i));
  // One pass over the values (or the first `limit` of them): false after
  // a failure, which the run reports.
  auto insertAll = [&](size_t limit) {
    for (size_t i = 0; i < values.size() && i < limit; ++i) {
      r = values[i];
      noteInd = r.noteNull ? SQL_NULL_DATA : SQL_NTS;
      if (!ok(SQLExecute(stmt))) {
        state.SkipWithError(errorsOf(SQL_NULL_HDBC, stmt).c_str());
        return false;
      }
    }
    if (!autocommit && !ok(SQLTransact(SQL_NULL_HENV, c.dbc, SQL_COMMIT))) {
      state.SkipWithError(errorsOf(c.dbc, SQL_NULL_HSTMT).c_str());
      return false;
    }
    return true;
  };
  int64_t rows = 0;
  if (insertAll(kWarmUp)) {
    const Meter meter;
    for (auto _ : state) {
      if (!insertAll(values.size())) break;
      rows += static_cast<int64_t>(values.size());
    }
    meter.report(state, static_cast<double>(rows));
  }
  SQLFreeStmt(stmt, SQL_DROP);
  if (!autocommit) SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
}

// One row by its key: execute, fetch, read one column, close; in
// autocommit mode (the default of ODBC) or in one transaction, committed
// at the end of the run.
// With `others`, that many more connections of the same driver stay open
// (and idle) for the length of the run, all of them to the forking peer.
void odbcKeyQuery(benchmark::State& state, const Driver& d, bool autocommit, int others = 0) {
  std::vector<std::unique_ptr<Connection>> crowd;
  for (int i = 0; i < others; ++i) {
    crowd.push_back(std::make_unique<Connection>(d, true));
    if (!crowd.back()->failure.empty()) {
      state.SkipWithError(crowd.back()->failure.c_str());
      return;
    }
  }
  Connection c(d, others > 0);
  if (!c.failure.empty()) {
    state.SkipWithError(c.failure.c_str());
    return;
  }
  if (!autocommit) SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocStmt(c.dbc, &stmt);
  int64_t row = 0;
  auto query = [&] {
    char sql[64];
    std::snprintf(sql, sizeof sql, "SELECT name FROM bench WHERE id = %d", static_cast<int>(row++ * 7919 % kFetchRows + 1));
    char name[24];
    SQLLEN ind = 0;
    if (!ok(SQLExecDirect(stmt, text(sql), SQL_NTS)) || !ok(SQLFetch(stmt)) ||
        !ok(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind))) {
      state.SkipWithError(errorsOf(SQL_NULL_HDBC, stmt).c_str());
      return false;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return true;
  };
  bool warm = true;
  for (int i = 0; i < kWarmUp && warm; ++i) warm = query();
  if (!autocommit) SQLTransact(SQL_NULL_HENV, c.dbc, SQL_COMMIT);
  row = 0;
  if (warm) {
    const Meter meter;
    for (auto _ : state)
      if (!query()) break;
    meter.report(state, static_cast<double>(row));
  }
  SQLFreeStmt(stmt, SQL_DROP);
  if (!autocommit) {
    SQLTransact(SQL_NULL_HENV, c.dbc, SQL_COMMIT);
    SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
  }
}

// Connects of a process that has no other connection open, or, with
// `beside`, while one other connection of the same driver stays open.
void odbcConnect(benchmark::State& state, const Driver& d, bool beside = false) {
  World& w = world();
  if (!w.failure.empty()) {
    state.SkipWithError(w.failure.c_str());
    return;
  }
  std::unique_ptr<Connection> other;
  if (beside) {
    other = std::make_unique<Connection>(d);
    if (!other->failure.empty()) {
      state.SkipWithError(other->failure.c_str());
      return;
    }
  }
  const Meter meter;
  for (auto _ : state) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocConnect(w.env, &dbc);
    if (!ok(SQLConnect(dbc, text(d.dsn.c_str()), SQL_NTS, text("u"), SQL_NTS, text("p"), SQL_NTS))) {
      state.SkipWithError(("connect: " + errorsOf(dbc, SQL_NULL_HSTMT)).c_str());
      SQLFreeConnect(dbc);
      break;
    }
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
  }
  meter.report(state, static_cast<double>(state.iterations()));
}

// ---------------------------------------------------------------------------
// Plain SQLite in this process

struct Floor {
  sqlite3* db = nullptr;
  Floor() { sqlite3_open((world().dir.path() / "floor.sqlite").c_str(), &db); }
  ~Floor() { sqlite3_close(db); }
};

void floorFetch(benchmark::State& state) {
  Floor f;
  int64_t rows = 0;
  const Meter meter;
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(f.db, kSelectAll, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      char name[24], born[32], note[24];
      benchmark::DoNotOptimize(sqlite3_column_int(s, 0));
      benchmark::DoNotOptimize(sqlite3_column_double(s, 1));
      std::snprintf(name, sizeof name, "%s", reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
      std::snprintf(born, sizeof born, "%s", reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
      const unsigned char* n = sqlite3_column_text(s, 4);
      std::snprintf(note, sizeof note, "%s", n != nullptr ? reinterpret_cast<const char*>(n) : "");
      benchmark::DoNotOptimize(name);
      benchmark::DoNotOptimize(born);
      benchmark::DoNotOptimize(note);
      ++rows;
    }
    sqlite3_finalize(s);
  }
  meter.report(state, static_cast<double>(rows));
}

void floorInsert(benchmark::State& state) {
  Floor f;
  std::vector<RowValues> values;
  for (int i = 1; i <= kInsertRows; ++i) values.push_back(rowValues(i));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(f.db, "INSERT INTO target VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr);
  int64_t rows = 0;
  const Meter meter;
  for (auto _ : state) {
    sqlite3_exec(f.db, "BEGIN", nullptr, nullptr, nullptr);
    for (const RowValues& r : values) {
      sqlite3_bind_int(s, 1, r.id);
      sqlite3_bind_double(s, 2, r.score);
      sqlite3_bind_text(s, 3, r.name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 4, r.bornText, -1, SQLITE_TRANSIENT);
      if (r.noteNull) sqlite3_bind_null(s, 5);
      else sqlite3_bind_text(s, 5, r.note, -1, SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_reset(s);
      ++rows;
    }
    sqlite3_exec(f.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  meter.report(state, static_cast<double>(rows));
  sqlite3_finalize(s);
}

void floorKeyQuery(benchmark::State& state) {
  Floor f;
  int64_t row = 0;
  const Meter meter;
  for (auto _ : state) {
    char sql[64];
    std::snprintf(sql, sizeof sql, "SELECT name FROM bench WHERE id = %d", static_cast<int>(row++ * 7919 % kFetchRows + 1));
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(f.db, sql, -1, &s, nullptr);
    sqlite3_step(s);
    char name[24];
    std::snprintf(name, sizeof name, "%s", reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    benchmark::DoNotOptimize(name);
    sqlite3_finalize(s);
  }
  meter.report(state, static_cast<double>(row));
}

void floorConnect(benchmark::State& state) {
  const std::string file = (world().dir.path() / "floor.sqlite").string();
  const Meter meter;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The schema is read at the first statement.
    sqlite3_exec(db, "SELECT 1", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  meter.report(state, static_cast<double>(state.iterations()));
}

// ---------------------------------------------------------------------------
// The benchmarks and the closing table

struct Scenario {
  const char* name;   // benchmark name prefix
  const char* title;  // row of the table
  int64_t iterations;
  bool wall;          // compared by wall time (else by CPU)
  double maxToBefore;  // target ratio to the earlier build (0: none)
  double maxToSqlite;  // target ratio to SQLite's ODBC driver (0: none)
};

constexpr Scenario kScenarios[] = {
    {"fetch_bound", "fetch, bound columns (us CPU/row)", 1, false, 0.6, 0.65},
    {"fetch_getdata", "fetch, SQLGetData (us CPU/row)", 1, false, 0.5, 1.0},
    {"insert", "insert, 10,000 in one transaction (us CPU/row)", 1, false, 0.6, 0},
    {"insert_autocommit", "insert, autocommit (us CPU/row)", 1, false, 0, 0},
    {"key_query", "query by primary key (us CPU/query)", kKeyQueries, false, 0.85, 0},
    {"key_query_manual", "query by primary key, autocommit off (us CPU/query)", kKeyQueries, false, 0, 0},
    // Both drivers connect to the one peer process, whose own work is the
    // same for each: the ratio is the driver's and its round trips'. A
    // connect may cost no more than the earlier build's.
    {"connect", "connect + disconnect (us wall/connect)", kConnects, true, 1.1, 0},
    // The same work beside other connections of the process: a query with
    // kCrowd others open, a connect while one other is open.
    {"key_query_crowd", "query by primary key, 63 other connections open (us CPU/query)", kKeyQueries, false, 0, 0},
    {"connect_beside", "connect + disconnect, another connection open (us CPU/connect)", kConnects, false, 0, 0},
};

void registerAll() {
  for (const Scenario& s : kScenarios) {
    const std::string prefix = s.name;
    auto add = [&](const std::string& column, auto fn) {
      benchmark::RegisterBenchmark((prefix + "/" + column).c_str(), fn)
          ->Iterations(s.iterations)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    };
    for (const Driver& d : drivers()) {
      const Driver* dp = &d;
      if (prefix == "fetch_bound") add(d.name, [dp](benchmark::State& st) { odbcFetch(st, *dp, true); });
      else if (prefix == "fetch_getdata") add(d.name, [dp](benchmark::State& st) { odbcFetch(st, *dp, false); });
      else if (prefix == "insert") add(d.name, [dp](benchmark::State& st) { odbcInsert(st, *dp, false); });
      else if (prefix == "insert_autocommit") add(d.name, [dp](benchmark::State& st) { odbcInsert(st, *dp, true); });
      else if (prefix == "key_query") add(d.name, [dp](benchmark::State& st) { odbcKeyQuery(st, *dp, true); });
      else if (prefix == "key_query_manual") add(d.name, [dp](benchmark::State& st) { odbcKeyQuery(st, *dp, false); });
      else if (prefix == "key_query_crowd") {
        // The forking peer applies autocommit itself: the crowd runs on that road.
        if (!d.driverCommits) add(d.name, [dp](benchmark::State& st) { odbcKeyQuery(st, *dp, true, kCrowd); });
      }
      else if (prefix == "connect_beside") add(d.name, [dp](benchmark::State& st) { odbcConnect(st, *dp, true); });
      else add(d.name, [dp](benchmark::State& st) { odbcConnect(st, *dp); });
    }
    // The floor reads its timestamps as text: it has no fetch by SQLGetData.
    if (prefix == "fetch_bound") add("sqlite", floorFetch);
    else if (prefix == "insert") add("sqlite", floorInsert);
    else if (prefix == "key_query") add("sqlite", floorKeyQuery);
    else if (prefix == "connect") add("sqlite", floorConnect);
  }
}

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Median, minimum and maximum of a set of figures (NaN when it is empty).
struct Spread {
  double median = NAN, min = NAN, max = NAN;
};

Spread spreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// Passes the aggregates (or, without repetitions, the runs) to the console
// and keeps every run's counters; at the end, the table of medians.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  explicit TableReporter(std::string loadBefore) : loadBefore_(std::move(loadBefore)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) {
        if (r.error_occurred) errors_[r.run_name.function_name] = r.error_message;
        const auto cpu = r.counters.find("cpu_us");
        const auto wall = r.counters.find("wall_us");
        if (!r.error_occurred && cpu != r.counters.end() && wall != r.counters.end()) {
          cpu_[r.run_name.function_name].push_back(cpu->second.value);
          wall_[r.run_name.function_name].push_back(wall->second.value);
        }
        if (r.repetitions <= 1) shown.push_back(r);
      } else {
        shown.push_back(r);
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    size_t runs = 0;
    for (const auto& [name, v] : cpu_) runs = std::max(runs, v.size());
    std::vector<std::string> columns = {"sqlite"};
    for (const Driver& d : drivers())
      if (d.name != "after") columns.push_back(d.name);
    columns.push_back("after");
    out << "\nThe driver's own cost: medians of " << runs << " interleaved rounds, (minimum-maximum) over them ("
        << sysconf(_SC_NPROCESSORS_ONLN) << " cores; load average " << loadBefore_ << " before, " << loadAverage()
        << " after). Ratios are taken round by round; a target is met only when the worst round meets it.\n\n";
    out << "| scenario |";
    for (const std::string& c : columns) out << " " << c << " |";
    out << " after/before | after/sqliteodbc |";
    const bool dc = gBothRoads;
    if (!gControlLib.empty()) out << " after/control |";
    if (dc) out << " after-dc/before-dc |";
    if (dc && !gControlLib.empty()) out << " after-dc/control-dc |";
    out << "\n|---|";
    for (size_t i = 0; i < columns.size() + 2 + (gControlLib.empty() ? 0 : 1) + (dc ? 1 : 0) +
                               (dc && !gControlLib.empty() ? 1 : 0);
         ++i)
      out << "---:|";
    out << "\n";
    for (const Scenario& s : kScenarios) {
      auto runsOf = [&](const std::string& column) -> std::vector<double> {
        const auto& table = s.wall ? wall_ : cpu_;
        const auto it = table.find(std::string(s.name) + "/" + column);
        return it == table.end() ? std::vector<double>{} : it->second;
      };
      out << "| " << s.title << " |";
      for (const std::string& c : columns) out << " " << cell(spreadOf(runsOf(c))) << " |";
      out << " " << ratio(runsOf("after"), runsOf("before"), s.maxToBefore) << " |";
      out << " " << ratio(runsOf("after"), runsOf("sqliteodbc"), s.maxToSqlite) << " |";
      if (!gControlLib.empty()) out << " " << ratio(runsOf("after"), runsOf("control"), 0) << " |";
      if (dc) out << " " << ratio(runsOf("after-dc"), runsOf("before-dc"), 0) << " |";
      if (dc && !gControlLib.empty()) out << " " << ratio(runsOf("after-dc"), runsOf("control-dc"), 0) << " |";
      out << "\n";
    }
    // What autocommit costs a query and an insert: each in autocommit mode
    // against the same work with autocommit off, round by round.
    out << "\nAutocommit mode against autocommit off, round by round (target <= " << number(kAutocommitTarget)
        << " by the median, <= " << number(kAutocommitWorstTarget)
        << " by the worst round):\n\n| driver | query by key, CPU | query by key, wall | insert, CPU | insert, wall "
           "|\n|---|---:|---:|---:|---:|\n";
    for (const std::string& c : columns) {
      if (c == "sqlite" || c == "sqliteodbc") continue;
      auto runsOf = [&](const std::map<std::string, std::vector<double>>& table, const std::string& scenario) {
        const auto it = table.find(scenario + "/" + c);
        return it == table.end() ? std::vector<double>{} : it->second;
      };
      out << "| " << c;
      for (const auto& [on, off] : {std::pair<const char*, const char*>{"key_query", "key_query_manual"},
                                    std::pair<const char*, const char*>{"insert_autocommit", "insert"}})
        for (const auto* table : {&cpu_, &wall_})
          out << " | " << ratio(runsOf(*table, on), runsOf(*table, off), kAutocommitTarget, kAutocommitWorstTarget);
      out << " |\n";
    }
    // What other connections of the process cost a query and a connect:
    // each against the same work alone, round by round, by CPU.
    out << "\nBeside other connections against alone, round by round, CPU (target <= " << number(kCrowdTarget)
        << " by the median):\n\n| driver | query by key, 63 others open | connect, one other open |\n|---|---:|---:|\n";
    for (const std::string& c : columns) {
      if (c == "sqlite") continue;
      auto runsOf = [&](const std::string& scenario) {
        const auto it = cpu_.find(scenario + "/" + c);
        return it == cpu_.end() ? std::vector<double>{} : it->second;
      };
      out << "| " << c << " | " << ratio(runsOf("key_query_crowd"), runsOf("key_query"), kCrowdTarget, 1e9) << " | "
          << ratio(runsOf("connect_beside"), runsOf("connect"), kCrowdTarget, 1e9) << " |\n";
    }
    out << "\nChecksums of the fetched rows:";
    bool same = true;
    uint64_t first = 0;
    bool any = false;
    for (const auto& [name, sum] : checksums()) {
      out << " " << name << " " << std::hex << sum << std::dec << ";";
      if (any && sum != first) same = false;
      first = any ? first : sum;
      any = true;
    }
    out << (same ? " all equal\n" : " NOT ALL EQUAL\n");
    for (const auto& [name, message] : errors_) out << "error in " << name << ": " << message << "\n";
  }

 private:
  static std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
  }
  // "2.09 (2.01-2.30)".
  static std::string cell(const Spread& s) {
    if (std::isnan(s.median)) return "-";
    return number(s.median) + " (" + number(s.min) + "-" + number(s.max) + ")";
  }
  // The ratios of the rounds that both columns ran: "0.73 (0.70-0.79),
  // target <= 0.60 MISSED", met only when the worst round is within it;
  // with `worst`, "met" when the median is within `target` and the worst
  // round within `worst`.
  static std::string ratio(const std::vector<double>& a, const std::vector<double>& b, double target,
                           double worst = 0) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (b[i] > 0) r.push_back(a[i] / b[i]);
    const Spread s = spreadOf(r);
    if (std::isnan(s.median)) return "-";
    std::string text = cell(s);
    if (target > 0 && worst > 0)
      text += (s.median <= target && s.max <= worst) ? " met" : " MISSED";
    else if (target > 0)
      text += ", target <= " + number(target) + (s.max <= target ? " met" : " MISSED");
    return text;
  }

  std::string loadBefore_;
  std::map<std::string, std::vector<double>> cpu_, wall_;
  std::map<std::string, std::string> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  // Our own flags first; the rest is Google Benchmark's, after defaults of
  // ours that a flag given later replaces.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--fetchblock=", 13) == 0) gFetchBlock = std::atoi(argv[i] + 13);
    else if (std::strncmp(argv[i], "--base=", 7) == 0) gBaseLib = argv[i] + 7;
    else if (std::strncmp(argv[i], "--control=", 10) == 0) gControlLib = argv[i] + 10;
    else if (std::strncmp(argv[i], "--sqliteodbc=", 13) == 0) gSqliteOdbcLib = argv[i] + 13;
    else if (std::strcmp(argv[i], "--driver-commits") == 0) gDriverCommits = true;
    else if (std::strcmp(argv[i], "--both-roads") == 0) gBothRoads = true;
    else args.push_back(argv[i]);
  }
  if (!gBaseLib.empty()) {
    if (access(gBaseLib.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "bench_odbc: %s cannot be read\n", gBaseLib.c_str());
      return 1;
    }
    drivers().push_back({"before", "bench_before", gBaseLib, true});
  }
  if (!gControlLib.empty()) {
    if (access(gControlLib.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "bench_odbc: %s cannot be read\n", gControlLib.c_str());
      return 1;
    }
    drivers().push_back({"control", "bench_control", gControlLib, true});
  }
  drivers().push_back({"after", "bench_after", RDADRIVER_PATH, true});
  if (gBothRoads) {
    if (gDriverCommits) {
      std::fprintf(stderr, "bench_odbc: --both-roads and --driver-commits exclude each other\n");
      return 1;
    }
    for (size_t i = 0, n = drivers().size(); i < n; ++i) {
      Driver dc = drivers()[i];
      dc.name += "-dc";
      dc.dsn += "_dc";
      dc.driverCommits = true;
      drivers().push_back(dc);
    }
  }
  if (!gSqliteOdbcLib.empty() && access(gSqliteOdbcLib.c_str(), R_OK) == 0)
    drivers().push_back({"sqliteodbc", "bench_sqlite", gSqliteOdbcLib, false});
  else
    std::fprintf(stderr, "bench_odbc: no SQLite ODBC driver (%s): its column stays empty\n", gSqliteOdbcLib.c_str());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  registerAll();
  // The databases and the peer before the first run.
  if (const std::string& failure = world().failure; !failure.empty()) std::fprintf(stderr, "bench_odbc: %s\n", failure.c_str());
  TableReporter reporter(loadAverage());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
