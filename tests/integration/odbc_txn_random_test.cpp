// Seeded random programs of calls on the statements of one connection in
// autocommit mode, through unixODBC against rdapeer on both roads (the
// peer's commits and the driver's), with one fault a peer: none, the N-th
// R-Commit of each association rolled back, or each association aborted
// after N requests, over a sweep of N. Afterwards the database is weighed
// against what every call answered: the rows of a write whose execution
// answered success are stored (also those of an INSERT ... RETURNING whose
// cursor is still open), those of a write that reported a failure are not,
// and those of a write whose outcome was reported unknown (the association
// went) are stored whole or not at all. A write of a manual transaction
// (autocommit switched off) goes with the transaction's end.
//
// The programs mix direct and prepared INSERTs, INSERT ... RETURNING read
// in part or whole, plain and locking queries, fetches, closes, frees,
// SQLEndTran and the disconnect, on two or three statement handles. A
// failure prints the program's seed, its calls and what they answered.
// RDA_TXN_SEED (the first seed) and RDA_TXN_PROGRAMS (programs per peer)
// run other and longer series.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_database.h"

namespace {

// Rows of table seq, more than one block of the fetch (100 rows).
constexpr int kSeqRows = 250;

// Programs a peer: fewer in the instrumented build, whose driver and peer
// run several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kProgramsPerPeer = 15;
#else
constexpr int kProgramsPerPeer = 40;
#endif

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// splitmix64: the same programs from a seed everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t s_;
};

// A write of a program: the ids it inserts; `rows` when it returns them.
struct Write {
  std::vector<int> ids;
  bool rows = false;
};

struct Op {
  std::string line;  // the line of odbc_txn's input
  char code = 0;
  int handle = -1;
  int write = -1;    // the write it runs (X, E)
};

struct Program {
  uint64_t seed = 0;
  std::string name;
  std::string table;
  std::vector<Op> ops;
  std::vector<Write> writes;
};

// The text of a program's calls, for a failure's message.
std::string listing(const Program& p) {
  std::string s = "seed " + std::to_string(p.seed) + ", program " + p.name + ":\n";
  for (const Op& o : p.ops) s += "  " + o.line + "\n";
  return s;
}

// Writes a program's calls, each write with ids of its own.
class Builder {
 public:
  Builder(uint64_t seed, const std::string& name) {
    p_.seed = seed;
    p_.name = name;
    p_.table = "t_" + name;
  }
  // INSERT ... VALUES, direct or prepared (once, then executed).
  void insert(int h) {
    const int w = write(false, 1);
    add('X', h, "INSERT INTO " + p_.table + " VALUES (" + std::to_string(p_.writes[w].ids[0]) + ", 'x')", w);
    prepared_[h] = 0;
  }
  void preparedInsert(int h) {
    if (prepared_[h] != 1) add('P', h, "INSERT INTO " + p_.table + " VALUES (?, 'p')");
    prepared_[h] = 1;
    const int w = write(false, 1);
    add('E', h, std::to_string(p_.writes[w].ids[0]), w);
  }
  // INSERT ... RETURNING of n rows, direct; or of kSeqRows, prepared.
  void returning(int h, int n) {
    const int w = write(true, n);
    add('X', h,
        "INSERT INTO " + p_.table + " SELECT " + std::to_string(p_.writes[w].ids[0] - 1) +
            " + x, 'r' FROM seq WHERE x <= " + std::to_string(n) + " RETURNING id",
        w);
    prepared_[h] = 0;
  }
  void preparedReturning(int h) {
    if (prepared_[h] != 2) add('P', h, "INSERT INTO " + p_.table + " SELECT ? + x, 'q' FROM seq RETURNING id");
    prepared_[h] = 2;
    const int w = write(true, kSeqRows);
    add('E', h, std::to_string(p_.writes[w].ids[0] - 1), w);
  }
  // Any other text on the handle (a query).
  void text(int h, const std::string& sql) {
    add('X', h, sql);
    prepared_[h] = 0;
  }
  void count(int h) { text(h, "SELECT count(*) FROM " + p_.table); }
  void fetch(int h, int rows) { add('F', h, std::to_string(rows)); }
  void close(int h, bool freeStmt = false) { add(freeStmt ? 'c' : 'C', h, ""); }
  void free(int h) {
    add('D', h, "");
    prepared_[h] = 0;
  }
  void endTran(bool rollback) { add('T', -1, rollback ? "1" : "0"); }
  void autocommit(bool on) { add('A', -1, on ? "1" : "0"); }
  // The program waits, its connection idle, until the test has created
  // `path` (it creates path.ready first).
  void wait(const std::string& path) { add('W', -1, path); }
  Program done() {
    add('Q', -1, "");
    return p_;
  }
  const std::string& table() const { return p_.table; }

 private:
  void add(char code, int h, const std::string& rest, int w = -1) {
    Op o;
    o.code = code;
    o.handle = h;
    o.write = w;
    o.line = std::string(1, code) + (h >= 0 ? " " + std::to_string(h) : "") + (rest.empty() ? "" : " " + rest);
    p_.ops.push_back(o);
  }
  int write(bool rows, int n) {
    Write w;
    w.rows = rows;
    const int base = static_cast<int>(p_.writes.size() + 1) * 1000;
    if (!rows) w.ids.push_back(base);
    for (int x = 1; rows && x <= n; ++x) w.ids.push_back(base + x);
    p_.writes.push_back(w);
    return static_cast<int>(p_.writes.size()) - 1;
  }

  Program p_;
  // What each handle has prepared: 0 nothing, 1 an INSERT, 2 an INSERT ...
  // RETURNING.
  int prepared_[3] = {0, 0, 0};
};

Program generate(uint64_t seed, const std::string& name) {
  Random r(seed);
  Builder b(seed, name);
  const int handles = 2 + r.below(2);
  const int count = 4 + r.below(12);
  // Handles whose cursor is (likely) open: mostly read or closed next, so
  // that few calls meet the driver manager's refusal (24000).
  std::vector<bool> open(3, false);
  for (int i = 0; i < count; ++i) {
    const int h = r.below(handles);
    int pick = r.below(100);
    if (open[h] && pick < 64) pick = pick < 10 ? pick : 64 + r.below(30);
    if (pick >= 32 && pick < 64) open[h] = true;
    if (pick >= 80 && pick < 94) open[h] = false;
    if (pick < 18) b.insert(h);
    else if (pick < 32) b.preparedInsert(h);
    else if (pick < 41) b.returning(h, r.below(2) == 0 ? 1 : kSeqRows);
    else if (pick < 46) b.preparedReturning(h);
    else if (pick < 54) b.count(h);
    else if (pick < 59) b.text(h, "SELECT x FROM seq");
    else if (pick < 64) b.text(h, "SELECT x FROM seq FOR UPDATE");
    else if (pick < 80) b.fetch(h, r.below(3) == 0 ? 0 : 1);
    else if (pick < 89) b.close(h, r.below(2) != 0);
    else if (pick < 94) b.free(h);
    else b.endTran(r.below(2) != 0);
  }
  return b.done();
}

// One line of odbc_txn's output.
struct Answer {
  std::string op;
  int handle = -1;
  int rc = 0;
  std::vector<std::pair<std::string, std::string>> records;  // state, message
  bool has(const char* state) const {
    for (const auto& r : records)
      if (r.first == state) return true;
    return false;
  }
  // A failure of the call's own transaction (not the notice of an
  // earlier query's commit that went wrong).
  bool ownRollback() const {
    for (const auto& r : records)
      if ((r.first == "40000" || r.first == "40001" || r.first == "25S03") &&
          r.second.find("earlier query") == std::string::npos)
        return true;
    return false;
  }
};

bool parse(const std::string& line, const std::string& name, Answer* a) {
  std::istringstream in(line.substr(0, line.find(" [")));
  std::string who, index;
  if (!(in >> who >> index >> a->op) || who != name) return false;
  std::vector<std::string> rest;
  for (std::string w; in >> w;) rest.push_back(w);
  size_t i = 0;
  if (!rest.empty() && rest.size() >= 2 && a->op != "connect" && a->op != "Q" && a->op[0] != 'T' && a->op[0] != 'A')
    a->handle = std::stoi(rest[i++]);
  if (i >= rest.size()) return false;
  a->rc = std::stoi(rest[i]);
  static const std::regex kRecord(R"(\[(\w{5}) ([^\]]*)\])");
  for (std::sregex_iterator m(line.begin(), line.end(), kRecord), e; m != e; ++m)
    a->records.emplace_back((*m)[1].str(), (*m)[2].str());
  return true;
}

enum class Fate { Pending, Stored, NotStored, Unknown };

const char* fateName(Fate f) {
  switch (f) {
    case Fate::Pending: return "pending";
    case Fate::Stored: return "stored";
    case Fate::NotStored: return "not stored";
    case Fate::Unknown: return "unknown";
  }
  return "?";
}

// What each write of the program should have become, from the answers.
// Empty when the answers could be read; else why not.
std::string weigh(const Program& p, const std::vector<Answer>& answers, std::vector<Fate>* fates) {
  fates->assign(p.writes.size(), Fate::Pending);
  // Writes that succeeded in the manual transaction under way (autocommit
  // switched off): they go with its end.
  bool manual = false;
  std::vector<int> held;
  auto settle = [&](int w, Fate f) {
    if (w >= 0 && (*fates)[w] == Fate::Pending) (*fates)[w] = f;
  };
  auto endHeld = [&](Fate f) {
    for (int w : held) settle(w, f);
    held.clear();
  };
  auto lost = [&] {
    for (Fate& f : *fates)
      if (f == Fate::Pending) f = Fate::Unknown;
  };
  if (answers.empty() || answers[0].op != "connect") return "no connect line";
  if (answers[0].rc != 0 && answers[0].rc != 1) {
    for (Fate& f : *fates) f = Fate::NotStored;
    return "";
  }
  size_t next = 1;
  for (const Op& o : p.ops) {
    if (o.code == 'W') continue;  // no line of its own
    if (next >= answers.size()) return "fewer answers than calls";
    const Answer& a = answers[next++];
    const bool sameOp = a.op == std::string(1, o.code) || ((o.code == 'T' || o.code == 'A') && a.op[0] == o.code);
    if (!sameOp) return "answers out of step at " + o.line;
    const bool ok = a.rc == 0 || a.rc == 1;
    switch (o.code) {
      case 'X':
      case 'E':
        // A write that returns rows is stored when its execution answers
        // success, however its cursor ends.
        if (o.write < 0) break;
        if (!ok) settle(o.write, a.has("08S01") ? Fate::Unknown : Fate::NotStored);
        else if (manual) held.push_back(o.write);
        else settle(o.write, Fate::Stored);
        break;
      case 'T':
        if (!manual) break;
        if (o.line == "T 0") endHeld(ok ? Fate::Stored : a.has("08S01") ? Fate::Unknown : Fate::NotStored);
        else endHeld(ok ? Fate::NotStored : Fate::Unknown);
        break;
      case 'A':
        if (o.line == "A 0") {
          manual = manual || ok;
        } else if (manual) {
          // Switched on, the transaction under way is committed.
          endHeld(ok ? Fate::Stored : Fate::Unknown);
          manual = !ok;
        }
        break;
      case 'Q':
        // What a manual transaction held at the disconnect is not known.
        endHeld(Fate::Unknown);
        break;
      default:
        break;
    }
    if (a.has("08S01")) lost();
  }
  return "";
}

class AutocommitPrograms : public PeerDatabaseTest, public ::testing::WithParamInterface<PeerRoad> {
 protected:
  AutocommitPrograms() : PeerDatabaseTest(RDADRIVER_PATH) {}
  bool driverCommits() const { return !GetParam().options.empty(); }

  using Answers = std::map<std::string, std::vector<Answer>>;

  // Where a program's wait (Builder::wait) waits.
  std::string waitPath() const { return (box_->dir() / "go").string(); }

  // Runs the programs against a peer started with `fault` (and `more`
  // options), each on a table of its own, and weighs each; false after the
  // first program that fails. `out` (when given) gets every program's
  // answers; `atWait` (when given) runs while a program waits at
  // waitPath(), which it then ends.
  bool run(const std::vector<std::string>& fault, const std::vector<Program>& programs, Answers* out = nullptr,
           const std::vector<std::string>& more = {}, const std::function<void()>& atWait = {}) {
    StackConfig c;
    c.responseTimeOut = 20;
    startPeer(joined(joined(GetParam().options, fault), more), c, false);
    std::string tables = "CREATE TABLE IF NOT EXISTS seq(x INTEGER PRIMARY KEY);"
                         "INSERT OR IGNORE INTO seq WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                         "WHERE x < " + std::to_string(kSeqRows) + ") SELECT x FROM n;";
    std::string input;
    for (const Program& p : programs) {
      tables += "DROP TABLE IF EXISTS " + p.table + "; CREATE TABLE " + p.table + "(id INTEGER PRIMARY KEY, v VARCHAR(4));";
      input += "BEGIN " + p.name + "\n";
      for (const Op& o : p.ops) input += o.line + "\n";
      input += "END\n";
    }
    sql(tables);
    std::thread waiter;
    if (atWait)
      waiter = std::thread([this, &atWait] {
        const std::filesystem::path go = waitPath();
        for (int i = 0; i < 6000 && !std::filesystem::exists(go.string() + ".ready"); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        atWait();
        std::ofstream(go.string()) << "go\n";
      });
    const ProgramRun r = box_->run({ODBC_TXN_UNIXODBC, "rdatest", "u", "p"}, input, std::chrono::seconds(280));
    if (waiter.joinable()) waiter.join();
    expectCleanRun(r, "odbc_txn");
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return false;
    Answers answers;
    std::map<std::string, std::string> said;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
      const std::string who = l.substr(0, l.find(' '));
      Answer a;
      if (!parse(l, who, &a)) {
        ADD_FAILURE() << "unreadable line: " << l;
        return false;
      }
      answers[who].push_back(a);
      said[who] += "  " + l + "\n";
    }
    if (out != nullptr) *out = answers;
    for (const Program& p : programs) {
      std::vector<Fate> fates;
      const std::string why = weigh(p, answers[p.name], &fates);
      const std::string context = std::string("peer ") + GetParam().name + (fault.empty() ? "" : " " + fault[0] + " " + fault[1]) +
                                  "\n" + listing(p) + "answers:\n" + said[p.name];
      if (!why.empty()) {
        ADD_FAILURE() << why << "\n" << context;
        return false;
      }
      std::set<int> stored;
      for (const std::string& id : query("SELECT id FROM " + p.table)) stored.insert(std::stoi(id));
      std::set<int> known;
      std::string wrong;
      for (size_t w = 0; w < p.writes.size(); ++w) {
        size_t there = 0;
        for (int id : p.writes[w].ids) {
          known.insert(id);
          there += stored.count(id);
        }
        const size_t all = p.writes[w].ids.size();
        const Fate f = fates[w] == Fate::Pending ? Fate::Unknown : fates[w];
        const bool right = f == Fate::Stored      ? there == all
                           : f == Fate::NotStored ? there == 0
                                                  : there == 0 || there == all;
        if (!right)
          wrong += "write " + std::to_string(w + 1) + " (ids from " + std::to_string(p.writes[w].ids[0]) + "): " +
                   fateName(f) + " by the answers, " + std::to_string(there) + " of " + std::to_string(all) +
                   " rows stored\n";
      }
      for (int id : stored)
        if (known.count(id) == 0) wrong += "row " + std::to_string(id) + " stored, written by no statement\n";
      if (!wrong.empty()) {
        ADD_FAILURE() << wrong << context;
        return false;
      }
    }
    return true;
  }

  // Series of programs against one peer for each fault of the sweep.
  void sweep(const char* option, const std::vector<int>& ns) {
    const uint64_t first = envNumber("RDA_TXN_SEED", 1);
    const int count = static_cast<int>(envNumber("RDA_TXN_PROGRAMS", kProgramsPerPeer));
    uint64_t seed = first;
    for (int n : ns) {
      std::vector<std::string> fault;
      if (option != nullptr) fault = {option, std::to_string(n)};
      const std::string tag = std::string(option != nullptr ? (option[2] == 'c' ? "cr" : "ab") : "ok") + std::to_string(n);
      std::vector<Program> programs;
      for (int i = 0; i < count; ++i)
        programs.push_back(generate(seed + static_cast<uint64_t>(i), tag + "_" + std::to_string(i)));
      if (!run(fault, programs)) return;
      seed += static_cast<uint64_t>(count);
    }
  }
};

TEST_P(AutocommitPrograms, WithoutFaults) { sweep(nullptr, {0, 1, 2}); }

TEST_P(AutocommitPrograms, WithACommitRolledBack) { sweep("--commit-rollback", {1, 2, 3, 4, 5, 6, 7, 8}); }

// The association aborted after N requests: early, within the connect and
// the first statements, and late.
TEST_P(AutocommitPrograms, WithTheAssociationAbortedEarly) { sweep("--abort-after", {4, 6, 8, 10, 12, 14, 16, 18, 20}); }

TEST_P(AutocommitPrograms, WithTheAssociationAbortedLate) {
  sweep("--abort-after", {22, 24, 26, 28, 30, 32, 34, 36, 38, 40});
}

// Cases beside the random programs, each with its own checks of what the
// calls answered.

bool anyRecord(const std::vector<Answer>& answers, const std::string& text) {
  for (const Answer& a : answers)
    for (const auto& r : a.records)
      if (r.second.find(text) != std::string::npos) return true;
  return false;
}

// A write on another statement beside an open cursor. An INSERT ...
// RETURNING read in part holds no transaction: its write was stored with
// its execution, and the write beside it goes in. A locking query's cursor
// holds its transaction where the driver commits: the write is refused
// before it is sent (25000), and goes in where the server commits. The
// peer serving its connections in one process and in a child each.
TEST_P(AutocommitPrograms, AWriteBesideACursorThatHoldsTheTransaction) {
  for (const bool fork : {false, true}) {
    std::vector<Program> programs;
    for (int i = 0; i < 5; ++i) {
      Builder b(0, "held" + std::to_string(i) + (fork ? "f" : ""));
      if (i < 3) b.returning(0, kSeqRows);
      else if (i == 3) b.preparedReturning(0);
      else b.text(0, "SELECT x FROM seq FOR UPDATE");
      b.fetch(0, 1);
      if (i == 0 || i == 4) b.insert(1);
      else if (i == 1) b.text(1, "UPDATE " + b.table() + " SET v = 'u' WHERE id = 1001");
      else if (i == 2) b.text(1, "DELETE FROM " + b.table() + " WHERE id = 5000");
      else b.returning(1, 1);
      b.fetch(0, 0);
      b.close(0);
      programs.push_back(b.done());
    }
    Answers answers;
    ASSERT_TRUE(run({}, programs, &answers, fork ? std::vector<std::string>{"--fork"} : std::vector<std::string>{}));
    for (const Program& p : programs) {
      const std::vector<Answer>& a = answers[p.name];
      const size_t beside = p.ops[1].code == 'P' ? 4 : 3;
      ASSERT_GT(a.size(), beside + 1) << p.name;
      if (!driverCommits() || p.name.rfind("held4", 0) != 0) {
        // The DELETE finds no row: SQL_NO_DATA to this ODBC 3 application.
        const int none = p.name.rfind("held2", 0) == 0 ? 100 : 0;
        EXPECT_EQ(a[beside].rc, none) << p.name << " " << (a[beside].records.empty() ? "" : a[beside].records[0].second);
      } else {
        EXPECT_EQ(a[beside].rc, -1) << p.name;
        EXPECT_TRUE(a[beside].has("25000")) << p.name;
      }
      EXPECT_EQ(a.back().rc, 0) << p.name << ": the close";
    }
  }
}

// INSERT ... RETURNING of 250 rows, direct and prepared, read to their
// first row and closed, while the peer turns the N-th commit into a
// rollback: each is stored whole when its execution answered success, and
// the one whose commit was rolled back fails at its execution (40000) and
// leaves nothing. Its close has nothing to commit: it answers success. At
// optimisation level 0 (the server keeps a cursor until it is closed;
// direct executions only: a prepared statement is described there only
// when its text is a query) and at a server whose commits close cursors
// too.
TEST_P(AutocommitPrograms, AWriteThatReturnsRowsIsStoredWhenItsExecutionAnswersSuccess) {
  int refused = 0;
  const std::vector<std::vector<std::string>> servers = {{}, {"--init-data", "none"}, {"--info", "23=1"}};
  for (int n = 1; n <= 8; ++n) {
    const std::vector<std::string>& server = servers[static_cast<size_t>(n) % servers.size()];
    const bool level0 = !server.empty() && server[0] == "--init-data";
    Builder b(0, "ret" + std::to_string(n));
    for (int i = 0; i < 6; ++i) {
      if (i % 2 == 0 || level0) b.returning(i % 3, kSeqRows);
      else b.preparedReturning(i % 3);
      b.fetch(i % 3, 1);
      b.close(i % 3, i >= 3);
    }
    const std::vector<Program> programs = {b.done()};
    Answers answers;
    ASSERT_TRUE(run({"--commit-rollback", std::to_string(n)}, programs, &answers, server)) << n;
    const std::vector<Answer>& a = answers[programs[0].name];
    bool opened[3] = {false, false, false};
    for (size_t k = 1; k < a.size() && k <= programs[0].ops.size(); ++k) {
      const Op& o = programs[0].ops[k - 1];
      if (o.code == 'X' || o.code == 'E') opened[o.handle] = a[k].rc == 0;
      // (SQLCloseCursor without a cursor is the driver manager's 24000.)
      if ((o.code == 'C' || o.code == 'c') && opened[o.handle]) {
        EXPECT_EQ(a[k].rc, 0) << o.line << " at commit " << n;
      }
      if (o.write >= 0 && a[k].rc == -1) {
        ++refused;
        EXPECT_TRUE(a[k].has("40000")) << o.line << " at commit " << n;
      }
    }
  }
  if (driverCommits()) {
    EXPECT_GE(refused, 1) << "no write met the commit rolled back";
  }
}

// A write answered success beside an INSERT ... RETURNING read in part is
// stored, and so are the RETURNING's rows, whatever comes before that
// cursor ends: the server killed (kill -9) while the connection is idle,
// then the disconnect; autocommit switched off and the transaction rolled
// back; the association aborted at any later request.
TEST_P(AutocommitPrograms, WritesBesideAReturningCursorAreStoredBeforeItEnds) {
  {
    Builder b(0, "killed");
    b.returning(0, kSeqRows);
    b.fetch(0, 1);
    b.insert(1);
    b.wait(waitPath());
    const std::vector<Program> programs = {b.done()};
    Answers answers;
    ASSERT_TRUE(run({}, programs, &answers, {}, [this] { ASSERT_EQ(kill(peer_->pid(), SIGKILL), 0); }));
    EXPECT_EQ(query("SELECT count(*) FROM t_killed"), std::vector<std::string>{std::to_string(kSeqRows + 1)});
  }
  {
    Builder b(0, "manual");
    b.returning(0, kSeqRows);
    b.fetch(0, 1);
    b.insert(1);
    b.autocommit(false);
    b.endTran(true);
    b.autocommit(true);
    b.fetch(0, 0);
    b.close(0);
    const std::vector<Program> programs = {b.done()};
    Answers answers;
    ASSERT_TRUE(run({}, programs, &answers));
    EXPECT_EQ(query("SELECT count(*) FROM t_manual"), std::vector<std::string>{std::to_string(kSeqRows + 1)});
  }
  for (int n = 10; n <= 30; n += 2) {
    Builder b(0, "aborted" + std::to_string(n));
    b.returning(0, kSeqRows);
    b.fetch(0, 1);
    b.insert(1);
    b.preparedReturning(2);
    b.fetch(2, 1);
    b.insert(1);
    b.count(1);
    b.fetch(1, 0);
    ASSERT_TRUE(run({"--abort-after", std::to_string(n)}, {b.done()})) << n;
  }
}

// A write that returns rows whose commit is refused fails at its execution
// (40000) and leaves no cursor: the next execution on the handle, direct or
// prepared, runs without a close first. Rows that came whole with the open
// and rows read at the execution.
TEST_P(AutocommitPrograms, AFailedExecutionLeavesNoCursor) {
  int failed = 0;
  for (int n = 1; n <= 8; ++n) {
    Builder b(0, "nocursor" + std::to_string(n));
    for (int i = 0; i < 2; ++i) {
      b.returning(0, i == 0 ? 1 : kSeqRows);
      b.count(0);
      b.fetch(0, 0);
      b.close(0);
    }
    for (int i = 0; i < 2; ++i) {
      b.preparedReturning(1);
      b.preparedReturning(1);
      b.close(1);
    }
    const std::vector<Program> programs = {b.done()};
    Answers answers;
    ASSERT_TRUE(run({"--commit-rollback", std::to_string(n)}, programs, &answers)) << n;
    const std::vector<Answer>& a = answers[programs[0].name];
    const std::vector<Op>& ops = programs[0].ops;
    for (size_t k = 0; k + 2 < a.size() && k + 1 < ops.size(); ++k) {
      const Op& o = ops[k];
      if (o.write < 0 || a[k + 1].rc != -1 || !a[k + 1].has("40000")) continue;
      ++failed;
      const Op& after = ops[k + 1];
      if (after.code != 'X' && after.code != 'E') continue;
      EXPECT_FALSE(a[k + 2].has("24000")) << after.line << " after the failed " << o.line << " at commit " << n;
      EXPECT_NE(a[k + 2].rc, -1) << after.line << " after the failed " << o.line << " at commit " << n;
    }
  }
  if (driverCommits()) {
    EXPECT_GE(failed, 3) << "too few executions met the commit rolled back";
  }
}

// In a manual transaction (autocommit off), two INSERT ... RETURNING left
// open beside each other and a write between them, then statements that
// fail: the commit stores every write that answered success.
TEST_P(AutocommitPrograms, OverlappingWriteCursorsOfAManualTransaction) {
  Builder b(0, "overlap");
  b.autocommit(false);
  b.returning(0, kSeqRows);
  b.fetch(0, 1);
  b.preparedReturning(1);
  b.fetch(1, 1);
  b.insert(2);
  b.text(2, "INSERT INTO t_overlap VALUES (1001, 'dup')");
  b.text(2, "INSERT INTO t_overlap SELECT 1250 - x, 'dup' FROM seq RETURNING id");
  b.close(1);
  b.close(0);
  b.endTran(false);
  b.autocommit(true);
  const std::vector<Program> programs = {b.done()};
  Answers answers;
  ASSERT_TRUE(run({}, programs, &answers));
  EXPECT_EQ(query("SELECT count(*) FROM t_overlap"), std::vector<std::string>{std::to_string(2 * kSeqRows + 1)});
}

// The association lost between the answer of a write and that of its
// commit, sent together: the write fails with 08S01 and a text saying that
// its outcome is unknown, never with success (the program's checks), direct
// and prepared, at every point of the exchange.
TEST_P(AutocommitPrograms, AWriteWhoseCommitIsNeverAnsweredHasAnUnknownOutcome) {
  bool unknown = false;
  for (int n = 1; n <= 14; ++n) {
    Builder direct(0, "lostd" + std::to_string(n));
    direct.insert(0);
    direct.insert(0);
    Builder prepared(0, "lostp" + std::to_string(n));
    prepared.preparedInsert(1);
    prepared.preparedInsert(1);
    const std::vector<Program> programs = {direct.done(), prepared.done()};
    Answers answers;
    ASSERT_TRUE(run({"--abort-after", std::to_string(n)}, programs, &answers)) << n;
    for (const Program& p : programs) unknown = unknown || anyRecord(answers[p.name], "outcome of the statement is unknown");
  }
  if (driverCommits()) {
    EXPECT_TRUE(unknown) << "no abort fell between a write's answer and its commit's";
  }
}

// A commit of a query's transaction that went wrong, whose answer no call
// waited for, is told once, to the first call that can carry it, and fails
// none of the statements after it. Here the close of the first query sends
// the commit of the reads its FETCH began, and the free of the second
// takes its answer in as it closes that cursor: the free's handle is gone,
// so the driver manager's SQLAllocHandle that follows is told.
TEST_P(AutocommitPrograms, ALateCommitFailureIsToldOnce) {
  int told = 0;
  for (int n = 1; n <= 7; ++n) {
    Builder b(0, "late" + std::to_string(n));
    b.text(1, "SELECT x FROM seq");
    b.text(0, "SELECT x FROM seq");
    b.fetch(0, 101);
    b.close(0);
    b.free(1);
    b.preparedInsert(1);
    b.preparedInsert(1);
    b.insert(2);
    b.count(0);
    const std::vector<Program> programs = {b.done()};
    Answers answers;
    ASSERT_TRUE(run({"--commit-rollback", std::to_string(n)}, programs, &answers)) << n;
    int here = 0;
    for (const Answer& a : answers[programs[0].name])
      if (anyRecord({a}, "earlier query")) {
        ++here;
        EXPECT_EQ(a.rc, 1) << "told beside the call's own success";
      }
    EXPECT_LE(here, 1) << n;
    told += here;
    // Nothing fails but a write whose own commit is the one rolled back.
    int failures = 0;
    for (const Answer& a : answers[programs[0].name]) failures += a.rc == -1 ? 1 : 0;
    EXPECT_LE(failures, 1) << n;
  }
  if (driverCommits()) {
    EXPECT_GE(told, 1) << "no query's commit was rolled back";
  }
}

// A close (SQLCloseCursor, SQLFreeStmt with SQL_CLOSE) whose commit fails
// (a locking query's, whose cursor held the transaction) closes all the
// same: it answers SQL_SUCCESS_WITH_INFO with the 40000, and the statement
// runs again, also under a driver manager that keeps the state of its
// statements.
TEST_P(AutocommitPrograms, ACloseWhoseCommitFailsClosesAllTheSame) {
  bool failed = false;
  for (const bool freeStmt : {false, true}) {
    for (int n = 1; n <= 4; ++n) {
      Builder b(0, std::string(freeStmt ? "fclose" : "close") + std::to_string(n));
      b.text(0, "SELECT x FROM seq FOR UPDATE");
      b.fetch(0, 1);
      b.close(0, freeStmt);
      b.count(0);
      const std::vector<Program> programs = {b.done()};
      Answers answers;
      ASSERT_TRUE(run({"--commit-rollback", std::to_string(n)}, programs, &answers)) << n;
      const std::vector<Answer>& a = answers[programs[0].name];
      ASSERT_GE(a.size(), 5u);
      EXPECT_NE(a[3].rc, -1) << "the close, at commit " << n;
      EXPECT_FALSE(a[4].has("24000")) << "the statement after the close, at commit " << n;
      failed = failed || (a[3].rc == 1 && a[3].has("40000"));
    }
  }
  if (driverCommits()) {
    EXPECT_TRUE(failed) << "no close met a commit rolled back";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, AutocommitPrograms, ::testing::ValuesIn(peerRoads()), PeerRoadName());

// A long run's programs are one input of over 64 KiB, more than a pipe
// holds written before its program starts: the program is handed all of it.
// (Run on a thread so that a feed that blocks fails the test, not the run.)
TEST(OdbcAppInput, AnInputLongerThanAPipeHoldsReachesTheProgramWhole) {
  auto box = std::make_shared<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
  std::string input;
  for (int i = 0; input.size() < 300000; ++i) input += "line " + std::to_string(i) + "\n";
  auto fed = std::make_shared<std::promise<ProgramRun>>();
  std::future<ProgramRun> done = fed->get_future();
  std::thread([box, input, fed] { fed->set_value(box->run({"cat"}, input, std::chrono::seconds(60), false)); })
      .detach();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the feed blocked";
  const ProgramRun r = done.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(r.out == input);
}

}  // namespace
