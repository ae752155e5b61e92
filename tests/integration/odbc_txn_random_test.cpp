// Seeded random programs of calls on the statements of one connection in
// autocommit mode, through unixODBC against rdapeer on both roads (the
// peer's commits and the driver's), with one fault a peer: none, the N-th
// R-Commit of each association rolled back, or each association aborted
// after N requests, over a sweep of N. Afterwards the database is weighed
// against what every call answered: the rows of a write whose calls all
// answered success are stored, those of a write that reported a failure
// are not, and those of a write whose outcome was reported unknown (the
// association went) are stored whole or not at all.
//
// The programs mix direct and prepared INSERTs, INSERT ... RETURNING read
// in part or whole, plain and locking queries, fetches, closes, frees,
// SQLEndTran and the disconnect, on two or three statement handles. A
// failure prints the program's seed, its calls and what they answered.
// RDA_TXN_SEED (the first seed) and RDA_TXN_PROGRAMS (programs per peer)
// run other and longer series.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_database.h"

namespace {

// Rows of table seq, more than one block of the fetch (100 rows).
constexpr int kSeqRows = 250;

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

// A write of a program: the ids it inserts; `rows` when it returns them
// (its outcome is known once its cursor has ended).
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

Program generate(uint64_t seed, const std::string& name) {
  Random r(seed);
  Program p;
  p.seed = seed;
  p.name = name;
  p.table = "t_" + name;
  const int handles = 2 + r.below(2);
  // What each handle has prepared: 0 nothing, 1 an INSERT, 2 an INSERT ...
  // RETURNING.
  std::vector<int> prepared(3, 0);
  const int count = 4 + r.below(12);
  auto add = [&](char code, int h, const std::string& rest, int write = -1) {
    Op o;
    o.code = code;
    o.handle = h;
    o.write = write;
    o.line = std::string(1, code) + (h >= 0 ? " " + std::to_string(h) : "") + (rest.empty() ? "" : " " + rest);
    p.ops.push_back(o);
  };
  auto newWrite = [&](bool rows, int n) {
    Write w;
    w.rows = rows;
    const int base = static_cast<int>(p.writes.size() + 1) * 1000;
    if (!rows) w.ids.push_back(base);
    for (int x = 1; rows && x <= n; ++x) w.ids.push_back(base + x);
    p.writes.push_back(w);
    return static_cast<int>(p.writes.size()) - 1;
  };
  // Handles whose cursor is (likely) open: mostly read or closed next, so
  // that few calls meet the driver manager's refusal (24000).
  std::vector<bool> open(3, false);
  for (int i = 0; i < count; ++i) {
    const int h = r.below(handles);
    int pick = r.below(100);
    if (open[h] && pick < 64) pick = pick < 10 ? pick : 64 + r.below(30);
    if (pick >= 32 && pick < 64) open[h] = true;
    if (pick >= 80 && pick < 94) open[h] = false;
    if (pick < 18) {
      const int w = newWrite(false, 1);
      add('X', h, "INSERT INTO " + p.table + " VALUES (" + std::to_string(p.writes[w].ids[0]) + ", 'x')", w);
      prepared[h] = 0;
    } else if (pick < 32) {
      if (prepared[h] != 1) {
        add('P', h, "INSERT INTO " + p.table + " VALUES (?, 'p')");
        prepared[h] = 1;
      }
      const int w = newWrite(false, 1);
      add('E', h, std::to_string(p.writes[w].ids[0]), w);
    } else if (pick < 41) {
      const int n = r.below(2) == 0 ? 1 : kSeqRows;
      const int w = newWrite(true, n);
      add('X', h,
          "INSERT INTO " + p.table + " SELECT " + std::to_string(p.writes[w].ids[0] - 1) + " + x, 'r' FROM seq WHERE x <= " +
              std::to_string(n) + " RETURNING id",
          w);
      prepared[h] = 0;
    } else if (pick < 46) {
      if (prepared[h] != 2) {
        add('P', h, "INSERT INTO " + p.table + " SELECT ? + x, 'q' FROM seq RETURNING id");
        prepared[h] = 2;
      }
      const int w = newWrite(true, kSeqRows);
      add('E', h, std::to_string(p.writes[w].ids[0] - 1), w);
    } else if (pick < 54) {
      add('X', h, "SELECT count(*) FROM " + p.table);
      prepared[h] = 0;
    } else if (pick < 59) {
      add('X', h, "SELECT x FROM seq");
      prepared[h] = 0;
    } else if (pick < 64) {
      add('X', h, "SELECT x FROM seq FOR UPDATE");
      prepared[h] = 0;
    } else if (pick < 80) {
      add('F', h, r.below(3) == 0 ? "0" : "1");
    } else if (pick < 89) {
      add(r.below(2) == 0 ? 'C' : 'c', h, "");
    } else if (pick < 94) {
      add('D', h, "");
      prepared[h] = 0;
    } else {
      add('T', -1, r.below(2) == 0 ? "0" : "1");
    }
  }
  add('Q', -1, "");
  return p;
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
  if (!rest.empty() && rest.size() >= 2 && a->op != "connect" && a->op != "Q" && a->op[0] != 'T')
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
  std::vector<int> cursor(3, -1);  // the write whose rows a handle's cursor holds
  auto settle = [&](int w, Fate f) {
    if (w >= 0 && (*fates)[w] == Fate::Pending) (*fates)[w] = f;
  };
  auto lost = [&] {
    for (Fate& f : *fates)
      if (f == Fate::Pending) f = Fate::Unknown;
  };
  // What a call that ended a cursor answered of the write it held.
  // A call that answered success has nothing to say (the records a driver
  // manager shows of the connection after a statement's free may be an
  // earlier call's).
  auto ended = [&](int h, const Answer& a) {
    const int w = cursor[h];
    cursor[h] = -1;
    if (a.rc == 0) settle(w, Fate::Stored);
    else if (a.has("08S01")) settle(w, Fate::Unknown);
    else if (a.ownRollback()) settle(w, Fate::NotStored);
    else settle(w, Fate::Stored);
  };
  if (answers.empty() || answers[0].op != "connect") return "no connect line";
  if (answers[0].rc != 0 && answers[0].rc != 1) {
    for (Fate& f : *fates) f = Fate::NotStored;
    return "";
  }
  size_t next = 1;
  for (const Op& o : p.ops) {
    if (next >= answers.size()) return "fewer answers than calls";
    const Answer& a = answers[next++];
    if (a.op != std::string(1, o.code) && !(o.code == 'T' && a.op[0] == 'T')) return "answers out of step at " + o.line;
    const bool ok = a.rc == 0 || a.rc == 1;
    const int h = o.handle;
    switch (o.code) {
      case 'X':
      case 'E':
        if (o.write < 0) break;
        if (!ok) settle(o.write, a.has("08S01") ? Fate::Unknown : Fate::NotStored);
        else if (!p.writes[o.write].rows) settle(o.write, Fate::Stored);
        else cursor[h] = o.write;
        break;
      case 'F':
        if (cursor[h] < 0) break;
        if (a.rc == 100) ended(h, a);
        else if (a.rc == -1 && (a.has("08S01") || a.ownRollback())) ended(h, a);
        break;
      case 'C':
      case 'c':
        if (cursor[h] >= 0 && (ok || a.has("08S01") || a.ownRollback())) ended(h, a);
        break;
      case 'D':
        if (cursor[h] >= 0) ended(h, a);
        break;
      case 'Q':
        // The disconnect commits what the cursors still hold; a write whose
        // rows came whole was committed with its execution already, which
        // the application cannot see: a failure here may be another's.
        for (int k = 0; k < 3; ++k)
          if (cursor[k] >= 0) {
            if (a.rc != 0) settle(cursor[k], Fate::Unknown);
            ended(k, a);
          }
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

  // Runs `count` programs from seed `seed` on against a peer started with
  // `fault`, and weighs each; false after the first program that fails.
  bool runSeries(const std::vector<std::string>& fault, const std::string& tag, uint64_t seed, int count) {
    StackConfig c;
    c.responseTimeOut = 20;
    startPeer(joined(GetParam().options, fault), c, false);
    std::vector<Program> programs;
    std::string tables = "CREATE TABLE IF NOT EXISTS seq(x INTEGER PRIMARY KEY);"
                         "INSERT OR IGNORE INTO seq WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                         "WHERE x < " + std::to_string(kSeqRows) + ") SELECT x FROM n;";
    std::string input;
    for (int i = 0; i < count; ++i) {
      programs.push_back(generate(seed + static_cast<uint64_t>(i), tag + "_" + std::to_string(i)));
      const Program& p = programs.back();
      tables += "CREATE TABLE " + p.table + "(id INTEGER PRIMARY KEY, v VARCHAR(4));";
      input += "BEGIN " + p.name + "\n";
      for (const Op& o : p.ops) input += o.line + "\n";
      input += "END\n";
    }
    sql(tables);
    const ProgramRun r = box_->run({ODBC_TXN_UNIXODBC, "rdatest", "u", "p"}, input, std::chrono::seconds(280));
    expectCleanRun(r, "odbc_txn");
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return false;
    std::map<std::string, std::vector<Answer>> answers;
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
    const int count = static_cast<int>(envNumber("RDA_TXN_PROGRAMS", 40));
    uint64_t seed = first;
    for (int n : ns) {
      std::vector<std::string> fault;
      if (option != nullptr) fault = {option, std::to_string(n)};
      const std::string tag = std::string(option != nullptr ? (option[2] == 'c' ? "cr" : "ab") : "ok") + std::to_string(n);
      if (!runSeries(fault, tag, seed, count)) return;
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

INSTANTIATE_TEST_SUITE_P(Roads, AutocommitPrograms, ::testing::ValuesIn(peerRoads()), PeerRoadName());

}  // namespace
