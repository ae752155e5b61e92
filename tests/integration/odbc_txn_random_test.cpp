// Seeded random programs of calls on the statements of one or two
// connections, through unixODBC (odbc_txn), pyodbc (odbc_txn.py) and the
// JNI natives (TxnPrograms) against rdapeer on both roads (the peer's
// commits and the driver's), with one fault a peer: none, the N-th R-Commit
// of each association rolled back, its N-th FETCH refused, its N-th
// R-BeginTransaction or R-Rollback refused, the server's own rollback of a
// transaction at a statement or a FETCH, each association aborted after N
// requests, or the server killed (SIGKILL) at a random moment; the peer answers each of SQL_CURSOR_COMMIT_BEHAVIOR 0,
// 1 and 2, and SQL_CURSOR_ROLLBACK_BEHAVIOR 1 and 0 (besides its own 2),
// offers level 0
// (no R-Initialize user data), or serves each connection in a child
// process of its own. Afterwards the database is weighed against
// what every call answered: the rows of a write whose execution answered
// success are stored (also those of an INSERT ... RETURNING whose cursor is
// still open), those of a write that reported a failure are not, and those
// of a write whose outcome was reported unknown (08S01) are stored whole or
// not at all; a write of a manual transaction (autocommit switched off)
// goes with the transaction's end; a fetch gives no row that the query does
// not hold, and none after a commit or a rollback that closes cursors.
// SQL_SUCCESS_WITH_INFO with a 40000 or 08S01 record of the
// call's own is a failure.
//
// The programs mix direct and prepared INSERTs, INSERT ... RETURNING read
// in part or whole, plain and locking queries, fetches, closes, frees,
// SQLEndTran, autocommit switched off and on (the commit of a manual
// transaction by SQLEndTran or by switching autocommit on) and the
// disconnect, on two or three statement handles of each connection. A
// failure prints the program's seed, its calls, what they answered and the
// command that runs it again. RDA_TXN_SEED (the first seed) and
// RDA_TXN_PROGRAMS (programs per peer) run other and longer series.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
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

// Programs a peer, and programs each on a peer of its own that is killed:
// fewer in the instrumented build, whose driver and peer run several times
// slower.
// The instrumented build runs no program through the natives: a JVM with
// the instrumented library takes seconds to start and connect, and
// test_integration's Jvm tests run the natives under the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kProgramsPerPeer = 10;
constexpr int kKilledPrograms = 6;
constexpr bool kThroughTheNatives = false;
#else
constexpr int kProgramsPerPeer = 40;
constexpr int kKilledPrograms = 24;
constexpr bool kThroughTheNatives = true;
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

// The application that runs a program (the random ones: all but iODBC's).
enum class Client { C, Pyodbc, Jni, Iodbc };

const char* clientName(Client c) {
  switch (c) {
    case Client::C: return "C over unixODBC";
    case Client::Pyodbc: return "pyodbc";
    case Client::Jni: return "JNI";
    case Client::Iodbc: return "C over iODBC";
  }
  return "?";
}

// What the peer answers or offers beyond its road and its fault.
struct PeerVariant {
  const char* name;
  std::vector<std::string> options;
  int cursorCommitBehaviour;  // SQL_CURSOR_COMMIT_BEHAVIOR it answers
};

const std::vector<PeerVariant>& peerVariants() {
  static const std::vector<PeerVariant> v = {
      {"cursors kept by commits (2)", {}, 2},
      {"cursors deleted by commits (0)", {"--info", "23=0"}, 0},
      {"cursors closed by commits (1)", {"--info", "23=1"}, 1},
      {"cursors closed by rollbacks (1)", {"--info", "24=1"}, 2},
      {"cursors deleted by commits and rollbacks (0)", {"--info", "23=0", "--info", "24=0"}, 0},
      {"level 0", {"--init-data", "none"}, 2},
      {"a child a connection", {"--fork"}, 2},
  };
  return v;
}

// A write of a program: the ids it inserts; `rows` when it returns them.
struct Write {
  std::vector<int> ids;
  bool rows = false;
};

// What a statement's cursor gives: no rows, seq's x in order, one count,
// the ids of a write in order.
enum class Rows { None, Seq, Count, Ids };

struct Op {
  std::string line;  // the line of odbc_txn's input
  char code = 0;
  int target = -1;   // the statement handle, or the connection (T, A, Q)
  int write = -1;    // the write it runs (X, E)
  Rows rows = Rows::None;
  std::string prepared;  // E: the text it executes
};

struct Program {
  uint64_t seed = 0;
  std::string name;
  std::string table;
  int connections = 1;
  Client client = Client::C;
  std::vector<Op> ops;
  std::vector<Write> writes;
};

// The text of a program's calls, for a failure's message.
std::string listing(const Program& p) {
  std::string s = "seed " + std::to_string(p.seed) + ", program " + p.name + " (" + clientName(p.client) + ", " +
                  std::to_string(p.connections) + (p.connections == 1 ? " connection" : " connections") + "):\n";
  s += "  BEGIN " + p.name + " " + std::to_string(p.connections) + "\n";
  for (const Op& o : p.ops) s += "  " + o.line + "\n";
  return s;
}

// Writes a program's calls, each write with ids of its own. Statement
// handles 0-2 are the first connection's, 3-5 the second's.
class Builder {
 public:
  Builder(uint64_t seed, const std::string& name, int connections = 1, Client client = Client::C) {
    p_.seed = seed;
    p_.name = name;
    p_.table = "t_" + name;
    p_.connections = connections;
    p_.client = client;
  }
  // INSERT ... VALUES, direct or prepared (once, then executed).
  void insert(int h) {
    const int w = write(false, 1);
    add('X', h, "INSERT INTO " + p_.table + " VALUES (" + std::to_string(p_.writes[w].ids[0]) + ", 'x')", w);
    prepared_[h] = 0;
  }
  void preparedInsert(int h) {
    const std::string text = "INSERT INTO " + p_.table + " VALUES (?, 'p')";
    if (prepared_[h] != 1) add('P', h, text);
    prepared_[h] = 1;
    const int w = write(false, 1);
    add('E', h, std::to_string(p_.writes[w].ids[0]), w);
    p_.ops.back().prepared = text;
  }
  // INSERT ... RETURNING of n rows, direct; or of kSeqRows, prepared.
  // With `badRow`, a second column whose value in that row is a text where
  // the rows before it gave integers: the server cannot send it as its
  // column's type, and refuses the FETCH that reaches it.
  void returning(int h, int n, int badRow = 0) {
    const int w = write(true, n);
    const std::string base = std::to_string(p_.writes[w].ids[0] - 1);
    add('X', h,
        "INSERT INTO " + p_.table + " SELECT " + base + " + x, 'r' FROM seq WHERE x <= " + std::to_string(n) +
            " RETURNING id" +
            (badRow > 0 ? ", CASE WHEN id = " + base + " + " + std::to_string(badRow) + " THEN 'bad' ELSE id END" : ""),
        w, Rows::Ids);
    prepared_[h] = 0;
  }
  void preparedReturning(int h) {
    const std::string text = "INSERT INTO " + p_.table + " SELECT ? + x, 'q' FROM seq RETURNING id";
    if (prepared_[h] != 2) add('P', h, text);
    prepared_[h] = 2;
    const int w = write(true, kSeqRows);
    add('E', h, std::to_string(p_.writes[w].ids[0] - 1), w, Rows::Ids);
    p_.ops.back().prepared = text;
  }
  // Any other text on the handle (a query, whose rows are `rows`).
  void text(int h, const std::string& sql, Rows rows = Rows::None) {
    add('X', h, sql, -1, rows);
    prepared_[h] = 0;
  }
  void count(int h) { text(h, "SELECT count(*) FROM " + p_.table, Rows::Count); }
  void seq(int h, bool locking) {
    text(h, std::string("SELECT x FROM seq") + (locking ? " FOR UPDATE" : ""), Rows::Seq);
  }
  void fetch(int h, int rows) { add('F', h, std::to_string(rows)); }
  void close(int h, bool freeStmt = false) { add(freeStmt ? 'c' : 'C', h, ""); }
  void free(int h) {
    add('D', h, "");
    prepared_[h] = 0;
  }
  void endTran(bool rollback, int c = 0) { add('T', c, std::string(rollback ? "1" : "0") + " " + std::to_string(c)); }
  void autocommit(bool on, int c = 0) { add('A', c, std::string(on ? "1" : "0") + " " + std::to_string(c)); }
  void kill(int us) { add('K', -1, std::to_string(us)); }
  // The program waits, its connections idle, until the test has created
  // `path` (it creates path.ready first).
  void wait(const std::string& path) { add('W', -1, path); }
  Program done() {
    for (int c = p_.connections - 1; c >= 0; --c) add('Q', c, std::to_string(c));
    return p_;
  }
  const std::string& table() const { return p_.table; }

 private:
  void add(char code, int target, const std::string& rest, int w = -1, Rows rows = Rows::None) {
    Op o;
    o.code = code;
    o.target = target;
    o.write = w;
    o.rows = rows;
    // Statement commands name their handle; the others carry theirs in
    // `rest`.
    const bool statement = code != 'T' && code != 'A' && code != 'Q' && code != 'K' && code != 'W';
    o.line = std::string(1, code) + (statement ? " " + std::to_string(target) : "") + (rest.empty() ? "" : " " + rest);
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
  int prepared_[6] = {0, 0, 0, 0, 0, 0};
};

// What the programs of a run may hold beyond one connection of C calls in
// autocommit mode.
struct Features {
  bool clients = true;      // a share through pyodbc and the JNI natives
  bool connections = true;  // two connections on one database
  bool switching = true;    // autocommit switched off and on
  bool kill = false;        // the server killed at a random moment
  // Once, a transaction of its own (autocommit off) in which a query's
  // cursor is read in part beside a query over seq WHERE x > 0 on another
  // handle, which the server's own rollback may meet (--exec-rolled-back,
  // --fetch-rolled-back "x > 0").
  bool besideACursor = false;
};

Program generate(uint64_t seed, const std::string& name, const Features& f) {
  Random r(seed);
  const int clientPick = r.below(100);
  const Client client = !f.clients || clientPick < 70 ? Client::C
                        : clientPick < 85                ? Client::Pyodbc
                        : kThroughTheNatives             ? Client::Jni
                                                         : Client::C;
  const int connections = f.connections && r.below(4) == 0 ? 2 : 1;
  Builder b(seed, name, connections, client);
  const int handles = 2 + r.below(2);
  const int count = 4 + r.below(12) + (connections - 1) * 4;
  const bool switching = f.switching && r.below(3) == 0;
  // The kill: before a call, at once or within 30 ms (while later calls
  // run).
  const int killAt = f.kill ? r.below(count + 1) : -1;
  const int killAfter = r.below(3) == 0 ? 0 : 200 + r.below(30000);
  // Handles whose cursor is (likely) open: mostly read or closed next, so
  // that few calls meet the driver manager's refusal (24000).
  std::vector<bool> open(6, false);
  std::vector<bool> manual(2, false);
  // Calls on a connection (SQLEndTran, autocommit switched), more of them
  // in a program that switches autocommit.
  const int connectionCalls = switching ? 16 : 6;
  const int besideAt = f.besideACursor ? r.below(count + 1) : -1;
  for (int i = 0; i <= count; ++i) {
    if (i == besideAt) {
      const int c = r.below(connections);
      const int h = c * 3 + r.below(handles);
      const int other = c * 3 + (h - c * 3 + 1 + r.below(handles - 1)) % handles;
      if (!manual[c]) {
        manual[c] = true;
        b.autocommit(false, c);
      }
      b.seq(h, false);
      b.fetch(h, 1);
      if (r.below(2) == 0) b.insert(other);
      if (r.below(2) == 0) {
        b.text(other, "SELECT count(*) FROM seq WHERE x > 0", Rows::Count);
        b.fetch(other, 0);
      } else {
        b.text(other, "SELECT x FROM seq WHERE x > 0", Rows::Seq);
        b.fetch(other, 0);
      }
      b.fetch(h, 1);
      open[h] = true;
      open[other] = true;
    }
    if (i == count) break;
    if (i == killAt) b.kill(killAfter);
    const int c = r.below(connections);
    const int h = c * 3 + r.below(handles);
    if (r.below(100) < connectionCalls) {
      if (switching && r.below(5) < 3) {
        manual[c] = !manual[c];
        b.autocommit(!manual[c], c);
      } else {
        b.endTran(r.below(manual[c] ? 3 : 2) == 1, c);
      }
      continue;
    }
    int pick = r.below(94);
    if (open[h] && pick < 64) pick = pick < 10 ? pick : 64 + r.below(30);
    if (pick >= 32 && pick < 64) open[h] = true;
    if (pick >= 80 && pick < 94) open[h] = false;
    if (pick < 18) b.insert(h);
    else if (pick < 32) b.preparedInsert(h);
    else if (pick < 41) b.returning(h, r.below(2) == 0 ? 1 : kSeqRows);
    else if (pick < 46) b.preparedReturning(h);
    else if (pick < 54) b.count(h);
    else if (pick < 59) b.seq(h, false);
    else if (pick < 64) b.seq(h, true);
    else if (pick < 80) b.fetch(h, r.below(3) == 0 ? 0 : 1);
    else if (pick < 89) b.close(h, r.below(2) != 0);
    else b.free(h);
  }
  if (killAt == count) b.kill(killAfter);
  return b.done();
}

// One line of the programs' output.
struct Answer {
  std::string op;
  int target = -1;
  int rc = 0;
  int rows = 0;           // F: rows read
  std::string last;       // F: the first column of the last row read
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

// "name index op [target] rc ...": a call on the first connection (or
// the kill) names none.
bool parse(const std::string& line, const std::string& name, Answer* a) {
  std::istringstream in(line.substr(0, line.find(" [")));
  std::string who, index;
  if (!(in >> who >> index >> a->op) || who != name) return false;
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  static const std::regex kNumber("-?[0-9]+");
  size_t numbers = 0;
  while (numbers < words.size() && numbers < 2 && std::regex_match(words[numbers], kNumber)) ++numbers;
  if (numbers == 0) return false;
  a->target = numbers == 2 ? std::stoi(words[0]) : 0;
  a->rc = std::stoi(words[numbers - 1]);
  for (size_t i = numbers; i < words.size(); ++i) {
    if (words[i].rfind("rows=", 0) == 0) a->rows = std::stoi(words[i].substr(5));
    if (words[i].rfind("last=", 0) == 0) a->last = words[i].substr(5);
  }
  static const std::regex kRecord(R"(\[(\S{5}) ([^\]]*)\])");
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

// A record of the call from `source` (a driver manager's own refusal).
bool anyRecordFrom(const Answer& a, const char* source) {
  for (const auto& r : a.records)
    if (r.second.find(source) != std::string::npos) return true;
  return false;
}

// What a call said of the changes it ended: success (SQL_SUCCESS, or
// SQL_SUCCESS_WITH_INFO without a record of its own failure), failure, or
// unknown (08S01).
enum class Said { Success, Failure, Unknown };

Said said(const Answer& a) {
  if (a.has("08S01")) return Said::Unknown;
  if (a.rc == 0 || a.rc == 100) return Said::Success;
  if (a.rc == 1) return a.ownRollback() ? Said::Failure : Said::Success;
  return Said::Failure;
}

// A state of the client stack's own (S1900, S1901, S2xxx to S8xxx), not one
// of ODBC's or the HZ states of RDA's errors.
bool internalState(const std::string& state) {
  return state.size() == 5 && state[0] == 'S' &&
         ((state[1] >= '2' && state[1] <= '8') || state == "S1900" || state == "S1901");
}

// What a statement's cursor has given so far.
struct Cursor {
  Rows rows = Rows::None;
  bool known = false;   // its rows are checked
  int write = -1;       // Rows::Ids: the write whose ids it gives
  int read = 0;
  bool ended = false;   // it answered SQL_NO_DATA
  // A commit ('c') or a rollback ('r') of the connection closed it, where
  // the server says such an end closes cursors; 0: neither.
  char closedBy = 0;
  // Its rows were read whole at its execution, and are the client's alone:
  // no commit closes it.
  bool client = false;
};

// What the driver knows of the peer: the SQL_CURSOR_COMMIT_BEHAVIOR and
// SQL_CURSOR_ROLLBACK_BEHAVIOR it answered, and whether the driver commits
// for it (where it reads the rows of a write in autocommit mode whole at
// its execution).
struct PeerView {
  int cursorCommitBehaviour = 2;
  int cursorRollbackBehaviour = 2;
  bool driverCommits = false;
};

// What each write of the program should have become, from the answers,
// what the fetches gave that the database does not hold (`wrong`), and the
// ids that an execution of another text than its own may have stored
// (`also`: an E after its P failed runs the handle's earlier statement).
// Empty when the answers could be read; else why not.
std::string weigh(const Program& p, const std::vector<Answer>& answers, const PeerView& peer,
                  std::vector<Fate>* fates, std::string* wrong, std::set<int>* also) {
  const int cursorCommitBehaviour = peer.cursorCommitBehaviour;
  const int cursorRollbackBehaviour = peer.cursorRollbackBehaviour;
  fates->assign(p.writes.size(), Fate::Pending);
  std::vector<Cursor> cursors(6);
  std::vector<bool> mayBeOpen(6, false);  // a cursor of the handle may be open
  // The text each handle has prepared, as far as the answers tell ("?":
  // not known).
  std::vector<std::string> prepared(6);
  std::vector<bool> autocommit(2, true);
  std::vector<std::vector<int>> txn(2);  // writes of a connection's manual transaction
  auto settle = [&](int w, Fate f) {
    if (w >= 0 && (*fates)[w] == Fate::Pending) (*fates)[w] = f;
  };
  auto settleTxn = [&](int c, Fate f) {
    for (int w : txn[c]) settle(w, f);
    txn[c].clear();
  };
  // A commit of connection c answered success, or a rollback of it: where
  // such an end closes cursors, its statements' cursors are closed (but
  // those whose rows the client holds).
  auto ended = [&](int c, bool rollback) {
    if ((rollback ? cursorRollbackBehaviour : cursorCommitBehaviour) == 2) return;
    for (int h = c * 3; h < c * 3 + 3; ++h)
      if (!cursors[h].client && cursors[h].closedBy == 0) cursors[h].closedBy = rollback ? 'r' : 'c';
  };
  auto committed = [&](int c) { ended(c, false); };
  // The call's commit was turned into a rollback (its own 40000).
  auto rolledBack = [](const Answer& a) {
    for (const auto& r : a.records)
      if (r.first == "40000" && r.second.find("earlier query") == std::string::npos) return true;
    return false;
  };
  const size_t connects = static_cast<size_t>(p.connections);
  if (answers.size() < 1 || answers[0].op != "connect") return "no connect line";
  for (size_t c = 0; c < connects && c < answers.size(); ++c) {
    if (answers[c].op != "connect") return "no connect line for connection " + std::to_string(c);
    if (answers[c].rc != 0 && answers[c].rc != 1) {
      for (Fate& f : *fates) f = Fate::NotStored;
      return answers.size() == c + 1 ? "" : "calls after a failed connect";
    }
  }
  size_t next = connects;
  for (const Op& o : p.ops) {
    if (o.code == 'W') continue;  // no line of its own
    if (next >= answers.size()) return "fewer answers than calls";
    const Answer& a = answers[next++];
    if (a.op != std::string(1, o.code) && !((o.code == 'T' || o.code == 'A') && a.op[0] == o.code))
      return "answers out of step at " + o.line;
    const int h = o.target;
    const int c = h / 3;
    const Said s = said(a);
    if (o.code == 'C' || o.code == 'c' || o.code == 'D') mayBeOpen[h] = false;
    if (o.code == 'P' && (a.rc == 0 || a.rc == 1)) prepared[h] = o.line.substr(o.line.find(' ', 2) + 1);
    // A call the driver manager refused leaves the statement as it was.
    if ((o.code == 'X' || o.code == 'D') && !anyRecordFrom(a, "Driver Manager")) prepared[h] = o.code == 'X' ? "?" : "";
    if (o.code == 'E' && prepared[h] != o.prepared) {
      // Its P failed: it ran what the handle held before, if anything.
      const int n = std::stoi(o.line.substr(o.line.rfind(' ') + 1));
      if (prepared[h] != "" && prepared[h].find("RETURNING") == std::string::npos) also->insert(n);
      if (prepared[h] != "" && prepared[h].find("RETURNING") != std::string::npos)
        for (int x = 1; x <= kSeqRows; ++x) also->insert(n + x);
      cursors[h] = Cursor{};
      mayBeOpen[h] = true;
      if (o.write >= 0) settle(o.write, a.rc == -1 && !a.has("08S01") ? Fate::NotStored : Fate::Unknown);
      continue;
    }
    switch (o.code) {
      case 'X':
      case 'E': {
        // pyodbc and the natives close the handle's cursor first, and this
        // call tells that close's end: pyodbc not at all (it drops what the
        // close answered), the natives as a warning (the statement's own
        // failure would be an exception). Under the driver manager a cursor
        // still open fails the call (24000).
        Said own = said(a);
        if (p.client == Client::Jni && mayBeOpen[h] && a.rc == 1 && !a.has("08S01")) own = Said::Success;
        mayBeOpen[h] = own != Said::Success || o.rows != Rows::None;
        Cursor& k = cursors[h];
        k = Cursor{};
        if (own == Said::Success) {
          k.rows = o.rows;
          k.known = true;
          k.write = o.write;
          k.client = peer.driverCommits && o.rows == Rows::Ids && autocommit[c];
        }
        // A write that returns rows is stored when its execution answers
        // success, however its cursor ends.
        if (o.write < 0) break;
        if (own == Said::Unknown) settle(o.write, Fate::Unknown);
        else if (own == Said::Failure) settle(o.write, Fate::NotStored);
        else if (!autocommit[c]) txn[c].push_back(o.write);
        else settle(o.write, Fate::Stored);
        break;
      }
      case 'F': {
        Cursor& k = cursors[h];
        if (k.known && a.rows > 0 && (a.rc == 0 || a.rc == 1 || a.rc == 100 || a.rc == -1)) {
          const int read = k.read + a.rows;
          std::string why;
          if (k.ended) why = "rows after the end of the query's rows";
          else if (k.closedBy == 'c')
            why = "rows of a cursor that a commit closed (SQL_CURSOR_COMMIT_BEHAVIOR " +
                  std::to_string(cursorCommitBehaviour) + ")";
          else if (k.closedBy == 'r')
            why = "rows of a cursor that a rollback closed (SQL_CURSOR_ROLLBACK_BEHAVIOR " +
                  std::to_string(cursorRollbackBehaviour) + ")";
          else if (k.rows == Rows::None) why = "rows from a statement without a result";
          else if (k.rows == Rows::Seq && (read > kSeqRows || a.last != std::to_string(read)))
            why = "row " + std::to_string(read) + " of seq read as " + a.last;
          else if (k.rows == Rows::Count && (read > 1 || a.last == "null")) why = "a count read as " + a.last;
          else if (k.rows == Rows::Ids) {
            const std::vector<int>& ids = p.writes[k.write].ids;
            if (read > static_cast<int>(ids.size()) || a.last != std::to_string(ids[read - 1]))
              why = "row " + std::to_string(read) + " of write " + std::to_string(k.write + 1) + " read as " + a.last;
          }
          if (!why.empty()) {
            *wrong += "call " + std::to_string(next - 1) + " (" + o.line + "): " + why + "\n";
            k.known = false;
          }
          k.read = read;
        }
        if (a.rc == 100) k.ended = true;
        break;
      }
      case 'C':
      case 'c':
      case 'D':
        cursors[h] = Cursor{};
        break;
      case 'T':
        // A rollback answered success rolled back, whatever the mode; so
        // did a commit the server turned into one.
        if (a.op == "T1" ? s == Said::Success : rolledBack(a)) ended(h, true);
        if (autocommit[h]) break;
        if (a.op == "T0") {
          if (s == Said::Success) {
            settleTxn(h, Fate::Stored);
            committed(h);
          } else if (s == Said::Unknown) {
            settleTxn(h, Fate::Unknown);
          } else if (a.ownRollback()) {
            settleTxn(h, Fate::NotStored);
          }
        } else if (s != Said::Failure) {
          // A rollback, or the association gone: nothing was committed.
          settleTxn(h, Fate::NotStored);
        }
        break;
      case 'A':
        if (a.op == "A0") {
          if (s == Said::Success) autocommit[h] = false;
          break;
        }
        if (autocommit[h]) break;
        if (rolledBack(a)) ended(h, true);
        // Switched on, autocommit commits the manual transaction.
        if (s == Said::Success) {
          settleTxn(h, Fate::Stored);
          committed(h);
          autocommit[h] = true;
        } else if (s == Said::Unknown) {
          settleTxn(h, Fate::Unknown);
        } else if (a.ownRollback()) {
          settleTxn(h, Fate::NotStored);
        }
        break;
      case 'Q':
        // The disconnect rolls a manual transaction back.
        settleTxn(h, Fate::NotStored);
        break;
      default:
        break;
    }
    // The server rolled the transaction back on its own (a statement's or a
    // fetch's HZ210): nothing of the manual transaction is stored, and
    // where rollbacks close cursors the connection's cursors are closed.
    if (a.has("HZ210")) {
      const int conn = o.code == 'T' || o.code == 'A' || o.code == 'Q' ? h : c;
      settleTxn(conn, Fate::NotStored);
      ended(conn, true);
    }
  }
  if (next != answers.size()) return "more answers than calls";
  // Whatever a manual transaction held at the end was rolled back with its
  // connection.
  for (int c = 0; c < 2; ++c) settleTxn(c, Fate::NotStored);
  return "";
}

class AutocommitPrograms : public PeerDatabaseTest, public ::testing::WithParamInterface<PeerRoad> {
 protected:
  AutocommitPrograms() : PeerDatabaseTest(RDADRIVER_PATH) {}
  bool driverCommits() const { return !GetParam().options.empty(); }

  using Answers = std::map<std::string, std::vector<Answer>>;

  // The command that runs the programs of `client`.
  std::vector<std::string> command(Client client) const {
    switch (client) {
      case Client::C:
        return {ODBC_TXN_UNIXODBC, "--last", "rdatest", "u", "p"};
      case Client::Iodbc:
        return {ODBC_TXN_IODBC, "--last", "rdatest", "u", "p"};
      case Client::Pyodbc:
        return {"/usr/bin/python3", ODBC_TXN_PYODBC, "rdatest", "u", "p"};
      case Client::Jni:
        return {JAVA_PATH,          "-Xcheck:jni", "-XX:-CreateCoredumpOnCrash",
                "-cp",              JDBC_CHECKS_JAR, "-Drdadriver.library=" + std::string(RDADRIVER_PATH),
                "jdbc.sql.cli.TxnPrograms", "rdatest", "u", "p"};
    }
    return {};
  }

  // Where a program's wait (Builder::wait) waits.
  std::string waitPath() const { return (box_->dir() / "go").string(); }

  // Runs the programs against a peer started with `options` (beside the
  // road's), each on a table of its own, and weighs each; false after the
  // first program that fails. `out` (when given) gets every program's
  // answers; `rerun` gives the command line that runs a failing program
  // (of its seed) again; `atWait` (when given) runs while a program waits
  // at waitPath(), which it then ends.
  bool run(const std::vector<std::string>& options, const std::vector<Program>& programs, Answers* out = nullptr,
           const std::function<std::string(uint64_t)>& rerun = nullptr, const std::function<void()>& atWait = {}) {
    StackConfig c;
    c.responseTimeOut = 20;
    // The answers the driver keeps of a server are those of an earlier
    // peer of other options.
    std::filesystem::remove(box_->dir() / "schema" / "qvinfo.ini");
    // A program makes one call at a time: a statement that meets a lock
    // another connection of its program holds waits for a call that cannot
    // come before it fails. It waits a second (against the peer's five), far
    // from the milliseconds an ended connection's process takes to let go.
    startPeer(joined(joined(GetParam().options, {"--busy-wait", "1000"}), options), c, false);
    box_->setEnv("RDA_PEER_PID", std::to_string(peer_->pid()));
    // A connect that finds no answers kept asks the server more, and the
    // faults count its requests: every program's connect finds them kept,
    // alone or in a series.
    const ProgramRun warm = box_->run(command(Client::C), "BEGIN warm 1\nEND\n", std::chrono::seconds(60));
    EXPECT_EQ(warm.status, 0) << warm.err;
    PeerView view;
    view.driverCommits = driverCommits();
    for (size_t i = 0; i + 1 < options.size(); ++i)
      if (options[i] == "--info" && options[i + 1].rfind("23=", 0) == 0)
        view.cursorCommitBehaviour = std::stoi(options[i + 1].substr(3));
      else if (options[i] == "--info" && options[i + 1].rfind("24=", 0) == 0)
        view.cursorRollbackBehaviour = std::stoi(options[i + 1].substr(3));
    std::string tables = "CREATE TABLE IF NOT EXISTS seq(x INTEGER PRIMARY KEY);"
                         "INSERT OR IGNORE INTO seq WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                         "WHERE x < " + std::to_string(kSeqRows) + ") SELECT x FROM n;";
    std::map<Client, std::string> inputs;
    for (const Program& p : programs) {
      tables += "DROP TABLE IF EXISTS " + p.table + "; CREATE TABLE " + p.table + "(id INTEGER PRIMARY KEY, v VARCHAR(4));";
      std::string& input = inputs[p.client];
      input += "BEGIN " + p.name + " " + std::to_string(p.connections) + "\n";
      for (const Op& o : p.ops) input += o.line + "\n";
      input += "END\n";
    }
    sql(tables);
    // iODBC finds the driver by its path; unixODBC takes that too.
    if (inputs.count(Client::Iodbc) != 0)
      std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
    Answers answers;
    std::map<std::string, std::string> shown;
    for (const auto& [client, input] : inputs) {
      if (client == Client::Jni) box_->setEnv("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0");
      std::thread waiter;
      if (atWait)
        waiter = std::thread([this, &atWait] {
          const std::filesystem::path go = waitPath();
          for (int i = 0; i < 6000 && !std::filesystem::exists(go.string() + ".ready"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          atWait();
          std::ofstream(go.string()) << "go\n";
        });
      const ProgramRun r = box_->run(command(client), input, std::chrono::seconds(280));
      if (waiter.joinable()) waiter.join();
      if (client == Client::Jni) box_->setEnv("ASAN_OPTIONS", "detect_leaks=0");
      expectCleanRun(r, clientName(client));
      EXPECT_EQ(r.status, 0) << clientName(client) << "\n" << r.err;
      if (r.status != 0) return false;
      std::istringstream lines(r.out);
      for (std::string l; std::getline(lines, l);) {
        const std::string who = l.substr(0, l.find(' '));
        Answer a;
        if (!parse(l, who, &a)) {
          ADD_FAILURE() << clientName(client) << ": unreadable line: " << l << "\n" << r.err;
          return false;
        }
        answers[who].push_back(a);
        shown[who] += "  " + l + "\n";
      }
      // The JVM's checks of the natives write their warnings there.
      std::istringstream errors(r.err);
      for (std::string l; std::getline(errors, l);)
        if (std::regex_search(l, std::regex(R"(\bwarning\b)", std::regex::icase)))
          ADD_FAILURE() << clientName(client) << ": " << l;
    }
    if (out != nullptr) *out = answers;
    bool right = true;
    std::string peerOptions;
    for (const std::string& o : joined(GetParam().options, options)) peerOptions += " " + o;
    for (const Program& p : programs) {
      std::vector<Fate> fates;
      std::string wrong;
      std::set<int> also;
      const std::string why = weigh(p, answers[p.name], view, &fates, &wrong, &also);
      const std::string context = std::string("peer ") + GetParam().name + ", options" + peerOptions + "\n" +
                                  listing(p) + "answers:\n" + shown[p.name] +
                                  (rerun ? "again alone: " + rerun(p.seed) + "\n" : "");
      // RDA_TXN_SHOW=1: every program and its answers on standard output.
      if (envNumber("RDA_TXN_SHOW", 0) != 0) std::cout << context;
      if (!why.empty()) {
        mismatch(p, why + "\n", context);
        if (!keepGoing() && collect_ == nullptr) return false;
        right = false;
        continue;
      }
      // No record of the client stack's own states (S1901, S4xxx ...)
      // reaches an application: an ODBC state or an HZ one.
      for (size_t i = 0; i < answers[p.name].size(); ++i)
        for (const auto& r : answers[p.name][i].records)
          if (internalState(r.first))
            wrong += "call " + std::to_string(i) + " (" + answers[p.name][i].op + "): internal state " + r.first +
                     " " + r.second + "\n";
          else if (noLoss_ && r.first == "08S01")
            wrong += "call " + std::to_string(i) + " (" + answers[p.name][i].op + "): a lost association (08S01) where " +
                     "nothing ends one: " + r.second + "\n";
      std::set<int> stored;
      for (const std::string& id : query("SELECT id FROM " + p.table)) stored.insert(std::stoi(id));
      std::set<int> known = also;
      for (size_t w = 0; w < p.writes.size(); ++w) {
        size_t there = 0;
        for (int id : p.writes[w].ids) {
          known.insert(id);
          there += stored.count(id);
        }
        const size_t all = p.writes[w].ids.size();
        const Fate f = fates[w] == Fate::Pending ? Fate::Unknown : fates[w];
        const bool as = f == Fate::Stored      ? there == all
                        : f == Fate::NotStored ? there == 0
                                               : there == 0 || there == all;
        if (!as)
          wrong += "write " + std::to_string(w + 1) + " (ids from " + std::to_string(p.writes[w].ids[0]) + "): " +
                   fateName(f) + " by the answers, " + std::to_string(there) + " of " + std::to_string(all) +
                   " rows stored\n";
      }
      for (int id : stored)
        if (known.count(id) == 0) wrong += "row " + std::to_string(id) + " stored, written by no statement\n";
      if (!wrong.empty()) {
        mismatch(p, wrong, context);
        if (!keepGoing() && collect_ == nullptr) return false;
        right = false;
      }
    }
    return right;
  }

  // A program whose answers and database disagree: a failure of the test,
  // or kept in `collect_` while a failing program is cut down.
  struct Mismatch {
    Program program;
    std::string wrong;
    std::string context;
  };
  std::vector<Mismatch>* collect_ = nullptr;
  std::vector<Mismatch> failed_;
  // No fault of the run ends an association: an 08S01 is wrong.
  bool noLoss_ = false;

  void mismatch(const Program& p, const std::string& wrong, const std::string& context) {
    if (collect_ != nullptr) {
      collect_->push_back({p, wrong, context});
      return;
    }
    ADD_FAILURE() << wrong << context;
    failed_.push_back({p, wrong, context});
  }

  // The kind of a mismatch, from its first line.
  static std::string kindOf(const std::string& wrong) {
    const std::string first = wrong.substr(0, wrong.find('\n'));
    for (const char* k : {": stored by the answers", ": not stored by the answers", ": unknown by the answers",
                          "written by no statement", "internal state", "a lost association", "commit closed", "rollback closed", "read as", "rows after the end",
                          "without a result"})
      if (first.find(k) != std::string::npos) return k;
    return first;
  }

  // Each E of the program executes the text its write was made for: the
  // last P of its handle, with no X or D between.
  static bool executesWhatItPrepared(const Program& p) {
    std::vector<std::string> prepared(6);
    for (const Op& o : p.ops) {
      if (o.code == 'P') prepared[o.target] = o.line.substr(o.line.find(' ', 2) + 1);
      else if (o.code == 'X' || o.code == 'D') prepared[o.target].clear();
      else if (o.code == 'E' && prepared[o.target] != o.prepared) return false;
    }
    return true;
  }

  // RDA_TXN_SHRINK=1: each program that failed (the first five) is cut
  // down, a call at a time, to calls that still fail in the same way, and
  // shown.
  void shrinkFailures(const std::vector<std::string>& options) {
    if (envNumber("RDA_TXN_SHRINK", 0) == 0) return;
    std::vector<Mismatch> failed;
    failed.swap(failed_);
    if (failed.size() > 5) failed.resize(5);
    for (const Mismatch& m : failed) {
      const std::string kind = kindOf(m.wrong);
      Mismatch best = m;
      auto fails = [&](const Program& q) {
        std::vector<Mismatch> got;
        collect_ = &got;
        run(options, {q});
        collect_ = nullptr;
        for (const Mismatch& g : got)
          if (kindOf(g.wrong) == kind) {
            best = g;
            return true;
          }
        return false;
      };
      Program p = m.program;
      for (bool cut = true; cut;) {
        cut = false;
        for (size_t i = p.ops.size(); i-- > 0;) {
          if (p.ops[i].code == 'Q') continue;
          Program q = p;
          q.ops.erase(q.ops.begin() + static_cast<std::ptrdiff_t>(i));
          if (!executesWhatItPrepared(q)) continue;
          if (fails(q)) {
            p = q;
            cut = true;
          }
        }
      }
      // One connection where the second has nothing left to do.
      if (p.connections == 2) {
        Program q = p;
        q.connections = 1;
        q.ops.clear();
        bool second = false;
        for (const Op& o : p.ops) {
          const bool onSecond = (o.code == 'T' || o.code == 'A' || o.code == 'Q') ? o.target == 1 : o.target >= 3;
          if (onSecond && o.code != 'Q') second = true;
          if (!onSecond) q.ops.push_back(o);
        }
        if (!second) fails(q);
      }
      std::cout << "SHRUNK " << kind << "\n" << best.wrong << best.context << "END SHRUNK\n";
    }
  }

  // RDA_TXN_KEEP_GOING=1: a long run weighs every program, past failures.
  static bool keepGoing() { return envNumber("RDA_TXN_KEEP_GOING", 0) != 0; }

  // The command line that runs the program of `seed` alone, at the N of
  // its sweep (`n` >= 0), on the peer variant it met.
  static std::function<std::string(uint64_t)> rerunLine(int n, size_t variant) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(t->test_suite_name()) + "." + t->name();
    return [=](uint64_t seed) {
      return "RDA_TXN_SEED=" + std::to_string(seed) + " RDA_TXN_PROGRAMS=1" +
             (n >= 0 ? " RDA_TXN_ONLY=" + std::to_string(n) : "") + " RDA_TXN_PEER=" + std::to_string(variant) +
             " build/tests/test_integration --gtest_filter='" + test + "'";
    };
  }

  // The peer variant of a series: RDA_TXN_PEER, else one from its seed.
  static size_t variantOf(uint64_t seed) {
    const uint64_t given = envNumber("RDA_TXN_PEER", peerVariants().size());
    if (given < peerVariants().size()) return static_cast<size_t>(given);
    return static_cast<size_t>(Random(seed ^ 0x5DEECE66Dull).below(static_cast<int>(peerVariants().size())));
  }

  // The short name of a fault in its programs' names.
  static std::string tagOf(const char* option) {
    if (option == nullptr) return "ok";
    const std::string o = option;
    return o == "--commit-rollback" ? "cr"
           : o == "--fail-fetch"    ? "ff"
           : o == "--fail-begin"    ? "fb"
           : o == "--fail-rollback" ? "fr"
                                    : "ab";
  }

  // One series of a sweep: its number N (RDA_TXN_ONLY), the peer's
  // options for its fault, and its peer variant (-1: one from its seed).
  struct Series {
    int n = 0;
    std::vector<std::string> fault;
    int variant = -1;
  };

  // Series of programs against one peer for each fault of the sweep (only
  // the N of RDA_TXN_ONLY when it is given).
  void sweep(const char* option, const std::vector<int>& ns, const Features& features = {}) {
    std::vector<Series> series;
    for (int n : ns)
      series.push_back({n, option != nullptr ? std::vector<std::string>{option, std::to_string(n)}
                                             : std::vector<std::string>{}});
    sweep(tagOf(option), series, features);
  }
  void sweep(const std::string& tagPrefix, const std::vector<Series>& series, const Features& features = {}) {
    const uint64_t first = envNumber("RDA_TXN_SEED", 1);
    const int count = static_cast<int>(envNumber("RDA_TXN_PROGRAMS", kProgramsPerPeer));
    const char* only = std::getenv("RDA_TXN_ONLY");
    uint64_t seed = first;
    for (const Series& k : series) {
      if (only != nullptr && *only != '\0' && std::to_string(k.n) != only) continue;
      const size_t variant = k.variant >= 0 && envNumber("RDA_TXN_PEER", peerVariants().size()) >= peerVariants().size()
                                 ? static_cast<size_t>(k.variant)
                                 : variantOf(seed);
      const std::string tag = tagPrefix + std::to_string(k.n);
      std::vector<Program> programs;
      for (int i = 0; i < count; ++i)
        programs.push_back(generate(seed + static_cast<uint64_t>(i), tag + "_" + std::to_string(i), features));
      if (!run(joined(k.fault, peerVariants()[variant].options), programs, nullptr, rerunLine(k.n, variant))) {
        shrinkFailures(joined(k.fault, peerVariants()[variant].options));
        if (!keepGoing()) return;
      }
      seed += static_cast<uint64_t>(count);
    }
  }
};

TEST_P(AutocommitPrograms, WithoutFaults) { sweep(nullptr, {0, 1, 2}); }

TEST_P(AutocommitPrograms, WithACommitRolledBack) { sweep("--commit-rollback", {1, 2, 3, 4, 5, 6, 7, 8}); }

// The N-th FETCH of each association refused, its cursor left where it
// was: a query's fetch, or the read of a write's rows at its execution.
TEST_P(AutocommitPrograms, WithAFetchRefused) { sweep("--fail-fetch", {1, 2, 3, 4}); }

// The N-th R-BeginTransaction of each association refused: one of the
// connect's own (the connect fails), or one that goes with a statement, a
// driver command or a commit's next transaction. The connect sends 2 on the
// peer's road and 3 where the driver commits, with the server's answers
// kept.
TEST_P(AutocommitPrograms, WithABeginRefused) { sweep("--fail-begin", {2, 3, 4, 5, 6, 8}); }

// The N-th R-Rollback of each association refused (the application's, or
// the one the driver sends after a failed statement): the transaction goes
// on as it was.
TEST_P(AutocommitPrograms, WithARollbackRefused) { sweep("--fail-rollback", {1, 2, 3}); }

// The server rolls the transaction back on its own (a deadlock's victim)
// inside a transaction the client began, once an association: at its
// first direct INSERT (N 0), its first count (1), or the first FETCH past
// the first block of a query over seq (2), on a peer whose rollbacks close
// cursors (SQL_CURSOR_ROLLBACK_BEHAVIOR 1, and 0) beside whatever cursors
// the program has open. The call fails with HZ210, the manual
// transaction's writes are not stored, the connection's cursors are closed
// and the connection goes on.
TEST_P(AutocommitPrograms, WithTheServersOwnRollback) {
  const std::vector<std::vector<std::string>> triggers = {
      {"--exec-rolled-back", "x > 0"}, {"--fetch-rolled-back", "x > 0"}, {"--exec-rolled-back", "INSERT"}};
  std::vector<Series> series;
  for (size_t t = 0; t < triggers.size(); ++t)
    for (const int variant : {3, 4}) series.push_back({static_cast<int>(t * 2) + (variant - 3), triggers[t], variant});
  Features f;
  f.besideACursor = true;
  // Nothing ends an association: no call may tell a loss.
  noLoss_ = true;
  sweep("sr", series, f);
}

// The association aborted after N requests: early, within the connect and
// the first statements, and late.
TEST_P(AutocommitPrograms, WithTheAssociationAbortedEarly) { sweep("--abort-after", {4, 6, 8, 10, 12, 14, 16, 18, 20}); }

TEST_P(AutocommitPrograms, WithTheAssociationAbortedLate) {
  sweep("--abort-after", {22, 24, 26, 28, 30, 32, 34, 36, 38, 40});
}

// The server killed (SIGKILL) before a call or while the calls run: each
// program on a peer of its own, of a variant from its seed.
TEST_P(AutocommitPrograms, WithTheServerKilled) {
  const uint64_t first = envNumber("RDA_TXN_SEED", 1);
  const int count = static_cast<int>(envNumber("RDA_TXN_PROGRAMS", kKilledPrograms));
  Features f;
  f.kill = true;
  for (int i = 0; i < count; ++i) {
    const uint64_t seed = first + static_cast<uint64_t>(i);
    const size_t variant = variantOf(seed);
    const Program p = generate(seed, "kill" + std::to_string(i), f);
    if (!run(peerVariants()[variant].options, {p}, nullptr, rerunLine(-1, variant))) {
      shrinkFailures(peerVariants()[variant].options);
      if (!keepGoing()) return;
    }
  }
}

// RDA_TXN_REPLAY=file runs the program the file writes (skipped without
// it), weighed as the random ones are, and shows its answers: a program
// cut down by hand, or changed to see what a fault needs. The file's
// lines:
//   client C|iODBC|pyodbc|JNI         connections 1|2      peer OPTION...
//   insert h   prepared-insert h   returning h n   prepared-returning h
//   count h   seq h   seq-locking h   fetch h k   close h   free-close h
//   free h   commit c   rollback c   autocommit c 0|1   kill us
TEST_P(AutocommitPrograms, Replay) {
  const char* file = std::getenv("RDA_TXN_REPLAY");
  if (file == nullptr || *file == '\0') GTEST_SKIP() << "RDA_TXN_REPLAY names no program";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  Client client = Client::C;
  int connections = 1;
  std::vector<std::string> options;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    std::istringstream words(l);
    std::string w;
    if (!(words >> w)) continue;
    if (w == "client") {
      words >> w;
      client = w == "pyodbc" ? Client::Pyodbc : w == "JNI" ? Client::Jni : w == "iODBC" ? Client::Iodbc : Client::C;
    } else if (w == "connections") {
      words >> connections;
    } else if (w == "peer") {
      while (words >> w) options.push_back(w);
    } else {
      lines.push_back(l);
    }
  }
  Builder b(0, "replay", connections, client);
  for (const std::string& l : lines) {
    std::istringstream words(l);
    std::string w;
    int x = 0, y = 0;
    words >> w >> x >> y;
    if (w == "insert") b.insert(x);
    else if (w == "prepared-insert") b.preparedInsert(x);
    else if (w == "returning") b.returning(x, y);
    else if (w == "prepared-returning") b.preparedReturning(x);
    else if (w == "count") b.count(x);
    else if (w == "seq") b.seq(x, false);
    else if (w == "seq-locking") b.seq(x, true);
    else if (w == "fetch") b.fetch(x, y);
    else if (w == "close") b.close(x);
    else if (w == "free-close") b.close(x, true);
    else if (w == "free") b.free(x);
    else if (w == "commit") b.endTran(false, x);
    else if (w == "rollback") b.endTran(true, x);
    else if (w == "autocommit") b.autocommit(y != 0, x);
    else if (w == "kill") b.kill(x);
    else FAIL() << "unknown line: " << l;
  }
  Answers answers;
  const Program p = b.done();
  run(options, {p}, &answers);
  std::string shown;
  for (const Answer& a : answers[p.name]) {
    shown += "  " + a.op + " " + std::to_string(a.target) + " " + std::to_string(a.rc);
    if (a.op == "F") shown += " rows=" + std::to_string(a.rows) + " last=" + a.last;
    for (const auto& r : a.records) shown += " [" + r.first + " " + r.second + "]";
    shown += "\n";
  }
  std::cout << listing(p) << "answers:\n" << shown;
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
      else b.seq(0, true);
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
    ASSERT_TRUE(run(fork ? std::vector<std::string>{"--fork"} : std::vector<std::string>{}, programs, &answers));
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
    ASSERT_TRUE(run(joined({"--commit-rollback", std::to_string(n)}, server), programs, &answers)) << n;
    const std::vector<Answer>& a = answers[programs[0].name];
    bool opened[3] = {false, false, false};
    for (size_t k = 1; k < a.size() && k <= programs[0].ops.size(); ++k) {
      const Op& o = programs[0].ops[k - 1];
      if (o.code == 'X' || o.code == 'E') opened[o.target] = a[k].rc == 0;
      // (SQLCloseCursor without a cursor is the driver manager's 24000.)
      if ((o.code == 'C' || o.code == 'c') && opened[o.target]) {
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

// The server refuses the N-th R-BeginTransaction of each association, N
// swept over the calls of one program through each client: the begin of a
// statement's transaction, or the one that follows a commit (SQLEndTran,
// autocommit switched on). A call whose commit was made answers success
// (switching autocommit on tells the server again with a new begin); the
// statement that went with a refused begin fails with HZ180 and stores
// nothing, and the statements after it (a prepared one among them) run in
// a transaction begun again. Every answer is as the database holds, and no
// record carries a state of the client stack's own.
TEST_P(AutocommitPrograms, WhatFollowsARefusedBeginIsAsTheAnswersSay) {
  std::vector<Client> clients = {Client::C, Client::Iodbc, Client::Pyodbc};
  if (kThroughTheNatives) clients.push_back(Client::Jni);
  int refusals = 0;
  for (int n = 3; n <= 8; ++n) {
    std::vector<Program> programs;
    for (const Client client : clients) {
      Builder b(0, "nb" + std::to_string(n) + "_" + std::to_string(static_cast<int>(client)), 1, client);
      b.insert(0);
      b.insert(1);
      b.free(0);
      b.preparedInsert(0);
      b.preparedInsert(0);
      b.autocommit(false);
      b.insert(1);
      b.autocommit(true);
      b.insert(1);
      b.autocommit(false);
      b.insert(2);
      b.endTran(false);
      b.insert(2);
      b.endTran(false);
      b.autocommit(true);
      b.preparedInsert(0);
      programs.push_back(b.done());
    }
    Answers answers;
    ASSERT_TRUE(run({"--fail-begin", std::to_string(n)}, programs, &answers)) << n;
    for (const Program& p : programs) {
      const std::vector<Answer>& a = answers[p.name];
      for (size_t k = 1; k < a.size() && k <= p.ops.size(); ++k) {
        const Op& o = p.ops[k - 1];
        refusals += a[k].has("HZ180") ? 1 : 0;
        // A call that commits answers success.
        if (o.code == 'T' || (o.code == 'A' && o.line[2] == '1')) {
          EXPECT_NE(a[k].rc, -1) << p.name << " " << o.line;
        }
      }
    }
  }
  EXPECT_GE(refusals, 1) << "no call met the refused begin";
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
    ASSERT_TRUE(run({}, programs, &answers, nullptr, [this] { ASSERT_EQ(kill(peer_->pid(), SIGKILL), 0); }));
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

// No call answers SQL_SUCCESS with a record to read (iODBC hands every
// record on; unixODBC reads none after SQL_SUCCESS). The association
// aborted by the server at each request in turn, a child a connection:
// where the driver commits, the commit of a write whose rows were read
// whole at its execution is answered with the next request, a query's, and
// the abort may come with it. The query answers success, and the loss is
// told once, by the next call. The abort falls on every request from the
// connect's to past the program's last, so the sweep holds however many
// requests the connect and the program take.
TEST_P(AutocommitPrograms, NoCallAnswersSuccessWithARecord) {
  size_t aborted = 0;
  for (int n = 2; n <= 40; ++n) {
    Builder b(0, "told" + std::to_string(n), 1, Client::Iodbc);
    b.count(0);
    b.free(0);
    b.returning(1, kSeqRows);
    b.count(0);
    b.fetch(0, 0);
    b.close(1, true);
    b.insert(1);
    const Program p = b.done();
    Answers answers;
    ASSERT_TRUE(run({"--abort-after", std::to_string(n), "--fork"}, {p}, &answers)) << n;
    for (const Answer& a : answers[p.name]) {
      if (a.has("08S01")) ++aborted;
      if (a.rc != 0 || a.op == "Q" || a.op == "D") continue;
      for (const auto& [state, message] : a.records)
        ADD_FAILURE() << "--abort-after " << n << ": " << a.op << " " << a.target << " answered SQL_SUCCESS with "
                      << state << " " << message;
    }
  }
  EXPECT_GT(aborted, 0u) << "no call met the abort";
}

// Where the driver commits, the rows of a write that returns them are read
// whole at its execution. However that read fails (a FETCH refused, a
// value the server cannot send as its column's type, its commit rolled
// back, the association aborted), the execution fails, stores nothing and
// leaves no cursor, at the server either: the next execution on the handle
// (a plain INSERT, a query, the same prepared statement), at once or after
// SQLFreeStmt (SQL_CLOSE), runs, and so does the close. Where the server
// commits, the failure meets the application's fetch, and the handle runs
// again once its cursor is closed. Through unixODBC, iODBC, pyodbc and the
// natives (pyodbc's executions and the natives' direct ones close the
// handle's cursor first; pyodbc's close frees its statement).
TEST_P(AutocommitPrograms, AFailedReadOfAWritesRowsLeavesTheHandleUsable) {
  struct Fault {
    const char* name;
    std::vector<int> ns;  // the N of `option`, one run each
    const char* option;
    int badRow;  // the row whose value the server cannot send (0: none)
    bool level0;  // at level 0, where the server keeps a cursor until it is closed
  };
  const std::vector<Fault> faults = {
      {"fetch refused", {1}, "--fail-fetch", 0, false},
      {"fetch refused at level 0", {1}, "--fail-fetch", 0, true},
      {"value refused", {0}, nullptr, 150, false},
      {"commit rolled back", {2, 3, 4, 5}, "--commit-rollback", 0, false},
      {"association aborted", {10, 12, 14, 16, 18, 20, 22}, "--abort-after", 0, false},
  };
  for (const Fault& f : faults) {
    int failed = 0;
    for (const int n : f.ns) {
      std::vector<Program> programs;
      for (const Client client : {Client::C, Client::Iodbc, Client::Pyodbc, Client::Jni}) {
        if (client == Client::Jni && !kThroughTheNatives) continue;
        const std::string tag =
            std::to_string(static_cast<int>(client)) + "_" + std::to_string(n) + (f.level0 ? "z" : "");
        // The next execution at once; after a fetch and SQLFreeStmt
        // (SQL_CLOSE); the same prepared statement again.
        Builder at(0, "again" + tag, 1, client);
        at.returning(0, kSeqRows, f.badRow);
        at.insert(0);
        at.count(0);
        at.fetch(0, 0);
        at.close(0, true);
        programs.push_back(at.done());
        Builder closed(0, "closed" + tag, 1, client);
        closed.returning(0, kSeqRows, f.badRow);
        closed.fetch(0, 0);
        closed.close(0, true);
        closed.insert(0);
        closed.seq(0, false);
        closed.fetch(0, 0);
        programs.push_back(closed.done());
        // (A prepared statement is described at level 0 only when its text
        // is a query: its cursor would not be one.)
        if (f.badRow == 0 && !f.level0) {
          Builder prepared(0, "prepared" + tag, 1, client);
          prepared.preparedReturning(1);
          prepared.preparedReturning(1);
          prepared.fetch(1, 0);
          prepared.close(1, true);
          programs.push_back(prepared.done());
        }
      }
      Answers answers;
      std::vector<std::string> options;
      if (f.option != nullptr) options = {f.option, std::to_string(n)};
      if (f.level0) options = joined(options, {"--init-data", "none"});
      ASSERT_TRUE(run(options, programs, &answers)) << f.name << " " << n;
      for (const Program& p : programs) {
        const std::vector<Answer>& a = answers[p.name];
        if (a.size() == 1 && a[0].rc == -1) continue;  // aborted within the connect
        ASSERT_EQ(a.size(), p.ops.size() + 1) << f.name << " " << p.name;
        // Each execution after a failed read of a write's rows on its
        // handle, with a close between or none, runs (once the association
        // is gone, it fails, but never for a cursor left open), and each
        // close succeeds.
        std::vector<bool> failedRead(6, false), closedSince(6, false);
        // The association is gone, or went before the program had its
        // statement (what a driver manager asks of a new connection may
        // meet the abort first).
        bool gone = a[0].has("08S01");
        for (size_t k = 0; k < p.ops.size(); ++k) {
          const Op& o = p.ops[k];
          const Answer& r = a[k + 1];
          const std::string where = std::string(f.name) + " " + std::to_string(n) + ", " + p.name + ": " + o.line;
          gone = gone || r.rc == -2 || anyRecordFrom(r, "no cursor");
          if (o.code == 'c') {
            if (!gone) {
              EXPECT_TRUE(r.rc == 0 || r.rc == 1) << where << " answered " << r.rc;
            }
            closedSince[o.target] = true;
          }
          if (o.code != 'X' && o.code != 'E') {
            gone = gone || r.has("08S01");
            continue;
          }
          // Where the server commits, an execution beside the cursor left
          // open meets its 24000, but for pyodbc's and the natives' direct
          // one, which close the cursor first.
          const bool closesFirst = p.client == Client::Pyodbc || (p.client == Client::Jni && o.code == 'X');
          if (failedRead[o.target] && (driverCommits() || closedSince[o.target] || closesFirst)) {
            EXPECT_FALSE(r.has("24000")) << where;
            if (!gone) {
              EXPECT_TRUE(r.rc == 0 || r.rc == 100 || r.has("08S01")) << where << " answered " << r.rc;
            }
          }
          gone = gone || r.has("08S01");
          const bool readFailed = o.rows == Rows::Ids && r.rc == -1;
          failedRead[o.target] = readFailed || (!driverCommits() && o.rows == Rows::Ids);
          closedSince[o.target] = false;
          failed += readFailed ? 1 : 0;
        }
      }
    }
    if (driverCommits()) {
      EXPECT_GE(failed, 1) << f.name << ": no execution met the fault";
    }
  }
}

// A cursor left open by a transaction that ended holds no transaction: an
// INSERT ... RETURNING (direct and prepared) or a locking query read in
// part in a manual transaction, which then ends by switching autocommit on
// or by SQLEndTran (commit or rollback) before that. Afterwards a write
// beside the cursor and SQLEndTran run (no 25000), and the cursor reads on
// to its last row and closes; the writes that answered success are
// stored. The cursor of a write that the rollback undid gives none of its
// rows but those of the block the driver holds, then fails (the server
// closed it: its rows were never stored). Through unixODBC, iODBC, pyodbc
// and the natives, at a server whose commits keep cursors open, at level 0
// too.
TEST_P(AutocommitPrograms, ACursorWhoseTransactionEndedHoldsNone) {
  for (const std::vector<std::string>& server : {std::vector<std::string>{}, {"--init-data", "none"}}) {
    const bool level0 = !server.empty();
    std::vector<Program> programs;
    // The programs whose INSERT ... RETURNING a rollback undid.
    std::set<std::string> undone;
    for (const Client client : {Client::C, Client::Iodbc, Client::Pyodbc, Client::Jni}) {
      if (client == Client::Jni && !kThroughTheNatives) continue;
      // How the cursor opens, and how its transaction ends: 0 as
      // autocommit is switched on, 1 by a commit before, 2 by a rollback
      // before.
      for (int open = 0; open < 3; ++open) {
        // (A prepared statement is described at level 0 only when its text
        // is a query: its cursor would not be one.)
        if (open == 1 && level0) continue;
        for (int end = 0; end < 3; ++end) {
          Builder b(0, "ended" + std::to_string(static_cast<int>(client)) + std::to_string(open) + std::to_string(end),
                    1, client);
          b.autocommit(false);
          if (open == 0) b.returning(0, kSeqRows);
          else if (open == 1) b.preparedReturning(0);
          else b.seq(0, true);
          b.fetch(0, 1);
          if (end > 0) b.endTran(end == 2);
          b.autocommit(true);
          b.insert(1);
          b.endTran(false);
          b.preparedInsert(2);
          b.endTran(true);
          b.fetch(0, 0);
          b.close(0);
          programs.push_back(b.done());
          if (end == 2 && open < 2) undone.insert(programs.back().name);
        }
      }
    }
    Answers answers;
    ASSERT_TRUE(run(server, programs, &answers));
    for (const Program& p : programs) {
      const std::vector<Answer>& a = answers[p.name];
      ASSERT_EQ(a.size(), p.ops.size() + 1) << p.name;
      bool switched = false;
      for (size_t k = 0; k < p.ops.size(); ++k) {
        const Op& o = p.ops[k];
        const Answer& r = a[k + 1];
        const std::string where = p.name + (level0 ? " at level 0" : "") + ": " + o.line;
        EXPECT_FALSE(r.has("25000")) << where;
        if (o.code == 'A' && o.line[2] == '1') switched = true;
        if (!switched) continue;
        // The fetch reads to the end of the cursor's rows.
        if (o.code == 'F' && undone.count(p.name) != 0) {
          EXPECT_EQ(r.rc, -1) << where;
          EXPECT_TRUE(r.has("HY000")) << where;
          EXPECT_LT(r.rows, kSeqRows - 1) << where;
        } else if (o.code == 'F') {
          EXPECT_EQ(r.rc, 100) << where;
          EXPECT_EQ(r.rows, kSeqRows - 1) << where;
        } else {
          EXPECT_EQ(r.rc, 0) << where;
        }
      }
    }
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
    b.seq(1, false);
    b.seq(0, false);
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
      b.seq(0, true);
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

// A fetch that reaches the end of a cursor that holds the transaction (a
// locking query) commits it; where the commit is rolled back, that fetch
// fails, and no later fetch gives a row (none is skipped): 24000 until the
// cursor is closed, and the statement runs again. Through unixODBC, pyodbc
// and the natives.
TEST_P(AutocommitPrograms, AFetchWhoseCommitFailsGivesNoFurtherRow) {
  int failed = 0;
  for (const Client client : {Client::C, Client::Pyodbc, Client::Jni}) {
    // The commit of the fetch is the N-th of the association: the
    // connect's lookups (which differ by client) come before it.
    // Where the peer commits, the driver sends no commit: one run shows the
    // rows whole.
    for (int n = 1; n <= (driverCommits() ? 12 : 1); ++n) {
      Builder b(0, "fcq" + std::to_string(static_cast<int>(client)) + "_" + std::to_string(n), 1, client);
      b.seq(0, true);
      b.fetch(0, 0);
      b.fetch(0, 0);
      b.close(0);
      b.count(0);
      b.fetch(0, 0);
      const Program p = b.done();
      Answers answers;
      ASSERT_TRUE(run({"--commit-rollback", std::to_string(n)}, {p}, &answers)) << n;
      const std::vector<Answer>& a = answers[p.name];
      ASSERT_GE(a.size(), 8u) << p.name;
      if (a[2].rc != -1 || !a[2].has("40000")) continue;
      ++failed;
      EXPECT_EQ(a[3].rows, 0) << p.name << ": the fetch after the failed one";
      EXPECT_EQ(a[3].rc, -1) << p.name;
      EXPECT_TRUE(a[3].has("24000")) << p.name;
      EXPECT_EQ(a[6].rc, 100) << p.name << ": the statement runs again";
      break;
    }
  }
  if (driverCommits()) {
    EXPECT_EQ(failed, 3) << "a fetch met its commit rolled back for each client";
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
