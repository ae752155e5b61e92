// A misbehaving server as python3-pyodbc meets it through unixODBC: rdapeer
// behind a relay that floods the client with copies of an answer, or gives
// a statement a late copy of its previous answer (each later answer then
// one behind), from the answer of a marked query on. The failing call's
// first record, the one pyodbc raises and pools look at, is the protocol
// error's 08S01, on both roads of autocommit.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <sstream>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"
#include "support/tpkt_capture.h"

namespace {

// The server's TPKTs: 0 the transport's connect confirm, 1 the session
// accept with the association's answer, 2 the R-Initialize answer.
constexpr size_t kInitAnswer = 2;
// The RDA APDU tag of an R-ExecuteDBL answer.
constexpr int kExecuteAnswerTag = 0xB4;
// What the marked query returns, and so carries in its answer.
const std::string kMarker = "answer-marker";

const std::vector<std::vector<std::string>> kRoads = {{}, kPeerDriverCommits};

// A filter of the client's messages for the relay that drops the first
// R-BeginTransaction after the marked query, and says so in `dropped`.
RecordingRelay::Steer droppingTheFirstBegin(std::shared_ptr<bool> dropped) {
  auto marked = std::make_shared<bool>(false);
  return [marked, dropped](size_t, const std::string& t) {
    if (t.find(kMarker) != std::string::npos) *marked = true;
    if (!*marked || *dropped || rdaApduTags(t) != std::vector<int>{0xA5}) return t;
    *dropped = true;
    return std::string();
  };
}

class DriverManagerMisbehave : public ::testing::Test {
 protected:
  // rdapeer on `road` behind a relay that passes the server's TPKTs up to
  // the marked query's answer (counted from 0 there) and hands the rest to
  // `after`.
  using After = std::function<std::string(size_t fromMarker, const std::string& tpkt)>;
  // With `database`, the peer keeps its tables in the file database().
  void start(const std::vector<std::string>& road, After after, int responseTimeOut = 5, bool database = false) {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    std::vector<std::string> options = road;
    if (database) options.insert(options.end(), {"--db", this->database().string()});
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    relay_ = std::make_unique<RecordingRelay>();
    ASSERT_TRUE(relay_->ok());
    auto marker = std::make_shared<size_t>(0);  // the marked answer's index + 1
    relay_->steerFromServer([marker, after = std::move(after), this](size_t i, const std::string& t) {
      if (i == kInitAnswer) initAnswer_ = t;
      if (*marker == 0 && t.find(kMarker) != std::string::npos) *marker = i + 1;
      return *marker == 0 ? t : after(i + 1 - *marker, t);
    });
    if (fromClient_) relay_->steerFromClient(fromClient_);
    relay_->start(peer_->port());
    StackConfig c;
    c.serverPort = relay_->port();
    c.responseTimeOut = responseTimeOut;
    writeStackConfig(box_->dir(), c);
  }
  // A pyodbc program: the table t, then the marked query and each of
  // `statements` on cursor k until one fails: "ok", or "refused" with the
  // state of its first record and whether it is a protocol error, and the
  // records' text.
  ProgramRun run(const std::vector<std::string>& statements) const {
    std::string list;
    for (const std::string& s : statements) list += "'" + s + "', ";
    const ProgramRun r = box_->run(
        {"/usr/bin/python3", "-c",
         "import pyodbc\n"
         "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
         "k = c.cursor()\n"
         "k.execute('CREATE TABLE t (a INTEGER PRIMARY KEY)')\n"
         "for s in [\"SELECT '" + kMarker + "'\", " + list + "]:\n"
         "    try:\n"
         "        k.execute(s)\n"
         "        if k.description is not None:\n"
         "            k.fetchall()\n"
         "        print('ok')\n"
         "    except pyodbc.Error as e:\n"
         "        print('refused', e.args[0], 'Protocol error' in e.args[1])\n"
         "        print(e.args[1])\n"
         "        break\n"},
        "", std::chrono::seconds(60));
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }

  std::filesystem::path database() const { return box_->dir() / "t.sqlite"; }

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
  std::unique_ptr<RecordingRelay> relay_;
  RecordingRelay::Steer fromClient_;  // the client's TPKTs on their way, when set
  std::string initAnswer_;  // written on the relay's thread before it is read there
};

// A write whose R-BeginTransaction was lost on the way (the relay drops
// the first one after the marked query), autocommit off: its R-ExecuteDBL
// comes with no transaction begun. rdapeer refuses it as having no
// transaction open, on its own road as where the driver commits, which
// ends the association as a protocol error: the write fails with 08S01,
// and so do the commit and the rollback after it. Nothing of it is
// stored, however the application ends the transaction.
TEST_F(DriverManagerMisbehave, AWriteWhoseBeginWasLostStoresNothing) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    auto dropped = std::make_shared<bool>(false);
    fromClient_ = droppingTheFirstBegin(dropped);
    start(road, [](size_t, const std::string& t) { return t; }, 5, true);
    const ProgramRun r = box_->run(
        {"/usr/bin/python3", "-c",
         "import pyodbc\n"
         "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
         "k = c.cursor()\n"
         "k.execute('CREATE TABLE t (a INTEGER PRIMARY KEY)')\n"
         "c.autocommit = False\n"
         "k.execute(\"SELECT '" + kMarker + "'\").fetchall()\n"
         "c.commit()\n"
         "def run(what, f):\n"
         "    try:\n"
         "        f()\n"
         "        print(what, 'ok')\n"
         "    except pyodbc.Error as e:\n"
         "        print(what, 'refused', e.args[0])\n"
         "run('insert', lambda: k.execute('INSERT INTO t VALUES (1)'))\n"
         "run('commit', c.commit)\n"
         "run('rollback', c.rollback)\n"},
        "", std::chrono::seconds(60));
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(*dropped) << "no R-BeginTransaction came after the marked query";
    EXPECT_EQ(r.out, "insert refused 08S01\ncommit refused 08S01\nrollback refused 08S01\n") << r.err;
    EXPECT_EQ(sqliteRows(database(), "SELECT count(*) FROM t"), std::vector<std::string>{"0"}) << r.out;
    fromClient_ = nullptr;
    relay_.reset();
    peer_.reset();
  }
}

// Copies of the R-Initialize answer by the thousand ahead of the next
// answer after the marked query's: the stack refuses each, and the flood
// ends the association; the call's first record is the protocol error's
// 08S01.
TEST_F(DriverManagerMisbehave, PyodbcMeetsTheProtocolErrorFirstAfterAFlood) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    start(road, [this](size_t fromMarker, const std::string& t) {
      if (fromMarker != 1) return t;
      std::string out;
      for (int k = 0; k < 1000; ++k) out += initAnswer_;
      return out + t;
    });
    const ProgramRun r = run({"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"});
    EXPECT_NE(r.out.find("refused 08S01 True\n"), std::string::npos) << r.out << r.err;
  }
}

// A late copy of the statement's previous answer in place of the next
// answer, each later one behind: a request that meets an answer of another
// kind than it asks for (rows to an INSERT, a row count to a query) fails
// with the protocol error, the association ends, and the shift goes no
// further, where the server commits as where the driver does (the
// commits' answers come as they are).
TEST_F(DriverManagerMisbehave, PyodbcRefusesAnAnswerOfAnotherKind) {
  struct Case {
    const char* what;
    size_t shifted;  // the first answer after the marked query's that is replaced
    std::vector<std::string> statements;
    std::string refused;  // what the program prints
  };
  const Case cases[] = {
      {"rows to an INSERT", 1, {"INSERT INTO t VALUES (1)", "SELECT a FROM t"}, "ok\nrefused 08S01 True\n"},
      {"a row count to a query", 2, {"INSERT INTO t VALUES (1)", "SELECT a FROM t", "SELECT a FROM t"},
       "ok\nok\nrefused 08S01 True\n"},
  };
  for (const Case& k : cases) {
    for (const auto& road : kRoads) {
      SCOPED_TRACE(std::string(k.what) + (road.empty() ? ", the server commits" : ", the driver commits"));
      // Counted among the R-ExecuteDBL answers from the marked query's
      // on; the others (a commit's) pass as they come.
      auto answers = std::make_shared<size_t>(0);
      auto before = std::make_shared<std::string>();
      auto held = std::make_shared<std::string>();
      const size_t shifted = k.shifted;
      start(road, [shifted, answers, before, held](size_t, const std::string& t) {
        if (rdaApduTags(t) != std::vector<int>{kExecuteAnswerTag}) return t;
        const size_t n = (*answers)++;
        if (n < shifted) {
          *before = t;
          return t;
        }
        std::string out = n == shifted ? *before : *held;
        *held = t;
        return out;
      });
      const ProgramRun r = run(k.statements);
      EXPECT_EQ(r.out.substr(0, k.refused.size()), k.refused) << r.out << r.err;
      EXPECT_NE(r.out.find("does not fit its request"), std::string::npos) << r.out;
    }
  }
}

// SELECT ... INTO writes, and returns no result: a server answers it with
// a row count (here the relay gives it the INSERT's answer before it, as
// rdapeer's SQLite has no SELECT INTO), and the driver takes that answer
// where it would refuse it to a query; the connection goes on. On both
// roads of autocommit.
TEST_F(DriverManagerMisbehave, PyodbcTakesARowCountAsTheAnswerOfSelectInto) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    auto answers = std::make_shared<size_t>(0);
    auto inserted = std::make_shared<std::string>();
    start(road, [answers, inserted](size_t, const std::string& t) {
      if (rdaApduTags(t) != std::vector<int>{kExecuteAnswerTag}) return t;
      const size_t n = (*answers)++;
      if (n == 1) *inserted = t;
      return n == 2 ? *inserted : t;
    });
    const ProgramRun r = run({"INSERT INTO t VALUES (1)", "SELECT a INTO u FROM t", "SELECT a FROM t"});
    EXPECT_EQ(r.out, "ok\nok\nok\nok\n") << r.err;
  }
}

// The lines of a C program of odbc_txn calls (its program `input`, named
// "d") on a connection to the relay, from its connect on. At its "W" step
// (written "W\n" in `input`) `idle` runs while the program waits, before
// the program goes on. Through unixODBC, or through iODBC (`iodbc`), which
// finds the driver by its path (unixODBC takes that too).
std::vector<std::string> runTxn(OdbcAppSandbox& box, std::string input, const std::function<void()>& idle = {},
                                bool iodbc = false) {
  const std::filesystem::path go = box.dir() / "go";
  for (size_t at = input.find("W\n"); at != std::string::npos; at = input.find("W\n", at + 1))
    if (at == 0 || input[at - 1] == '\n') input.replace(at, 2, "W " + go.string() + "\n");
  std::thread waiter;
  if (idle)
    waiter = std::thread([&] {
      std::filesystem::path ready = go;
      ready += ".ready";
      for (int i = 0; i < 6000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      idle();
      std::ofstream(go.string()) << "go\n";
    });
  if (iodbc) std::ofstream(box.dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const ProgramRun r =
      box.run({iodbc ? ODBC_TXN_IODBC : ODBC_TXN_UNIXODBC, "rdatest", "u", "p"}, input, std::chrono::seconds(60));
  if (waiter.joinable()) waiter.join();
  expectCleanRun(r, "odbc_txn");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("d ", 0) == 0) lines.push_back(l);
  return lines;
}

// The line of the call `op` (" X 1 ", " Q ", ...) that comes `nth` among
// those of `lines` (from 0); "" when there is none.
std::string lineOf(const std::vector<std::string>& lines, const std::string& op, size_t nth = 0) {
  for (const std::string& l : lines)
    if (l.find(op) != std::string::npos && nth-- == 0) return l;
  return "";
}

// The records of a line of odbc_txn: "STATE message" each, without the
// driver's message prefix.
std::vector<std::string> recordsOf(const std::string& line) {
  std::vector<std::string> out;
  for (size_t open = line.find(" ["); open != std::string::npos; open = line.find(" [", open + 1)) {
    const size_t close = line.find(']', open);
    if (close == std::string::npos) break;
    const std::string r = line.substr(open + 2, close - open - 2);
    std::string message = r.size() > 5 ? r.substr(5) : "";
    message.erase(0, message.find_first_not_of(' '));
    const std::string prefix = "Quenlow  Varenta JDBC ";
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    out.push_back(r.substr(0, 5) + " " + message);
  }
  return out;
}

// The call's result in its line.
int resultOf(const std::string& line) {
  std::istringstream in(line);
  std::string name, step, op, handle;
  int rc = 99;
  in >> name >> step >> op;
  if (op == "X" || op == "F" || op == "C" || op == "D" || op == "E" || op == "P" || op == "c") in >> handle;
  in >> rc;
  return rc;
}

// What a C program's SQLDisconnect answered, after a CREATE, an INSERT and
// the marked query on one connection: its line of odbc_txn (result, how
// long it took, its records). With `reset`, the relay ends the connection
// with a reset while the program is idle before the disconnect.
std::string disconnectLine(OdbcAppSandbox& box, RecordingRelay& relay, bool reset) {
  std::string input = "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 1 INSERT INTO t VALUES (1)\nX 0 SELECT '" + kMarker +
                      "'\nF 0 0\nC 0\n";
  if (reset) input += "W\n";
  input += "Q\nEND\n";
  std::function<void()> idle;
  if (reset)
    idle = [&] {
      relay.resetClient();
      // The reset reaches the client's socket before the disconnect starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
  const std::vector<std::string> lines = runTxn(box, input, idle);
  const std::string l = lineOf(lines, " Q ");
  if (l.empty()) ADD_FAILURE() << "no disconnect line";
  return l;
}

// The first record of a disconnect line ("" when there is none).
std::string firstState(const std::string& line) {
  const size_t open = line.find(" [");
  return open == std::string::npos ? "" : line.substr(open + 2, 5);
}

// Misbehaviour that falls in the disconnect: the answers of R-Rollback,
// R-Close or R-Terminate sent twice or flooded, the connection reset while
// it is idle. The disconnect ends the connection in every case; when it
// reports anything, its first record is the lost association's 08S01, as
// inside statements (never the stack's errors before it), and it does not
// wait on an association it knows is gone.
TEST_F(DriverManagerMisbehave, MisbehaviourInTheDisconnectIsReportedAs08S01First) {
  constexpr int kRollbackTag = 0xAA, kCloseTag = 0xB2, kTerminateTag = 0xA4;
  for (const auto& road : kRoads) {
    for (const int tag : {kRollbackTag, kCloseTag, kTerminateTag}) {
      for (const int copies : {2, 200}) {
        SCOPED_TRACE(std::string(road.empty() ? "the server commits" : "the driver commits") + ", answer tag " +
                     std::to_string(tag) + " times " + std::to_string(copies));
        start(road, [tag, copies](size_t, const std::string& t) {
          if (rdaApduTags(t) != std::vector<int>{tag}) return t;
          std::string out;
          for (int k = 0; k < copies; ++k) out += t;
          return out;
        });
        const std::string line = disconnectLine(*box_, *relay_, false);
        const std::string first = firstState(line);
        EXPECT_TRUE(first.empty() || first == "08S01") << line;
      }
    }
    SCOPED_TRACE(std::string(road.empty() ? "the server commits" : "the driver commits") + ", reset while idle");
    start(road, [](size_t, const std::string& t) { return t; });
    const std::string line = disconnectLine(*box_, *relay_, true);
    EXPECT_EQ(firstState(line), "08S01") << line;
    const size_t ms = line.find(" ms=");
    ASSERT_NE(ms, std::string::npos) << line;
    EXPECT_LT(std::stol(line.substr(ms + 4)), 900) << line;
  }
}

// Whether every record of `records` is a lost association's 08S01, with
// none of the stack's internal states among them.
std::string statesOf(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) out += r.substr(0, 5) + " ";
  return out;
}

constexpr int kCommitAnswerTag = 0xA8;
// The record of a lost association, as a call after the one that told why
// gives it.
const std::string kLost = "08S01 RDA error: Connection failure";

// Each road through each driver manager the C programs run through.
struct DmRoad {
  bool iodbc;  // iODBC, else unixODBC
  std::vector<std::string> road;
};
const std::vector<DmRoad> kDmRoads = {{false, {}}, {false, kPeerDriverCommits}, {true, {}}, {true, kPeerDriverCommits}};
std::string nameOf(const DmRoad& r) {
  return std::string(r.iodbc ? "iODBC, " : "unixODBC, ") + (r.road.empty() ? "the server commits" : "the driver commits");
}

// A commit's answer flooded (the server sends it 100 times): the copies
// come after the answer, and the association ends as a protocol error. The
// call that waited for the answer tells it (the copies came in with its
// answer), or, when it had its answer first and answered success, the next
// call of the connection does: as the protocol error's 08S01, alone (no
// request went, no answer is missing, no time-out ran: no 40001). Each
// later call carries one 08S01, the disconnect too, never 08003 (the
// connection did exist). When the flooded answer is the last call's, the
// disconnect is the next call and tells the protocol error. Where the
// driver commits (autocommit, and the application's commits) and where the
// server does (the application's commits).
TEST_F(DriverManagerMisbehave, ALossAfterACallsAnswerIsToldOnceByTheNextCall) {
  struct Case {
    const char* what;
    const std::vector<std::string>* road;
    bool manual;      // the application commits (SQLEndTran), else autocommit
    bool callsAfter;  // statements run after the flooded answer, else the disconnect comes next
  };
  const std::vector<std::string> serverCommits;
  const Case cases[] = {
      {"the driver commits an INSERT", &kPeerDriverCommits, false, true},
      {"the driver commits an INSERT, the disconnect next", &kPeerDriverCommits, false, false},
      {"SQLEndTran where the driver commits", &kPeerDriverCommits, true, true},
      {"SQLEndTran where the server commits", &serverCommits, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The first commit answer after an R-ExecuteDBL answer that follows
    // the marked query's (the INSERT's, or the SET of autocommit's).
    auto executed = std::make_shared<bool>(false);
    auto flooded = std::make_shared<bool>(false);
    start(*k.road, [executed, flooded](size_t fromMarker, const std::string& t) {
      if (fromMarker == 0) return t;
      const std::vector<int> tags = rdaApduTags(t);
      if (tags == std::vector<int>{kExecuteAnswerTag}) *executed = true;
      if (!*executed || *flooded || tags != std::vector<int>{kCommitAnswerTag}) return t;
      *flooded = true;
      std::string out;
      for (int n = 0; n < 100; ++n) out += t;
      return out;
    });
    std::string input = "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 0 SELECT '" + kMarker + "'\nF 0 0\n";
    if (k.manual) input += "A 0\n";
    input += "X 1 INSERT INTO t VALUES (1)\n";
    if (k.manual) input += "T 0\n";
    if (k.callsAfter) input += "X 1 INSERT INTO t VALUES (2)\nX 1 INSERT INTO t VALUES (3)\n";
    input += "Q\nEND\n";
    const std::vector<std::string> lines = runTxn(*box_, input);
    ASSERT_TRUE(*flooded);
    // From the call whose answer was flooded on: the first that fails
    // tells the protocol error (the one whose wait took in the copies, or
    // the next), alone; each after it one 08S01.
    size_t at = 0;
    while (at < lines.size() && lines[at].find(k.manual ? " T0 " : " X 1 ") == std::string::npos) ++at;
    ASSERT_LT(at, lines.size());
    while (at < lines.size() && resultOf(lines[at]) == 0) ++at;
    ASSERT_LT(at, lines.size());
    const std::vector<std::string> told = recordsOf(lines[at]);
    ASSERT_EQ(told.size(), 1u) << lines[at];
    EXPECT_EQ(told[0].rfind("08S01 RDA error: Connection failure - Protocol error", 0), 0u) << lines[at];
    if (!k.callsAfter) {
      EXPECT_NE(lines[at].find(" Q "), std::string::npos) << "the disconnect tells it: " << lines[at];
    }
    for (++at; at < lines.size(); ++at) EXPECT_EQ(recordsOf(lines[at]), std::vector<std::string>{kLost}) << lines[at];
  }
}

// The same flood where the driver commits an INSERT in autocommit mode,
// followed by a call that tells no loss of its own before the next
// statement, on another handle: that handle freed (it has sent nothing)
// and allocated again (SQLFreeHandle, SQLAllocHandle), SQLEndTran,
// SQLSetConnectAttr. The loss keeps its reason until the first call that
// tells it: never a bare 08S01. Through unixODBC and iODBC (C), pyodbc and
// the JNI natives (the odbc_txn programs of each).
TEST_F(DriverManagerMisbehave, ALossNotYetToldKeepsItsReasonPastTheCallsBeforeIt) {
  enum class App { C, Iodbc, Pyodbc, Jni };
  std::vector<App> apps = {App::C, App::Iodbc, App::Pyodbc};
#if !defined(__SANITIZE_ADDRESS__)
  apps.push_back(App::Jni);
#endif
  for (const App app : apps) {
    for (const char* between : {"D 2", "T 0", "A 1", "A 0"}) {
      const char* names[] = {"unixODBC", "iODBC", "pyodbc", "the natives"};
      SCOPED_TRACE(std::string(names[static_cast<int>(app)]) + ", " + between);
      auto executed = std::make_shared<bool>(false);
      auto flooded = std::make_shared<bool>(false);
      start(kPeerDriverCommits, [executed, flooded](size_t fromMarker, const std::string& t) {
        if (fromMarker == 0) return t;
        const std::vector<int> tags = rdaApduTags(t);
        if (tags == std::vector<int>{kExecuteAnswerTag}) *executed = true;
        if (!*executed || *flooded || tags != std::vector<int>{kCommitAnswerTag}) return t;
        *flooded = true;
        std::string out;
        for (int n = 0; n < 100; ++n) out += t;
        return out;
      });
      const std::string input = "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 0 SELECT '" + kMarker +
                                "'\nF 0 0\nX 1 INSERT INTO t VALUES (1)\n" + between +
                                "\nX 2 INSERT INTO t VALUES (2)\nQ\nEND\n";
      std::vector<std::string> lines;
      if (app == App::C || app == App::Iodbc) {
        lines = runTxn(*box_, input, {}, app == App::Iodbc);
      } else {
        const std::vector<std::string> command =
            app == App::Pyodbc
                ? std::vector<std::string>{"/usr/bin/python3", ODBC_TXN_PYODBC}
                : std::vector<std::string>{JAVA_PATH, "-Xcheck:jni", "-XX:-CreateCoredumpOnCrash", "-cp",
                                           JDBC_CHECKS_JAR, "-Drdadriver.library=" + std::string(RDADRIVER_PATH),
                                           "jdbc.sql.cli.TxnPrograms"};
        const ProgramRun r = box_->run(joined(command, {"rdatest", "u", "p"}), input, std::chrono::seconds(60));
        expectCleanRun(r, names[static_cast<int>(app)]);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);)
          if (l.rfind("d ", 0) == 0) lines.push_back(l);
      }
      ASSERT_TRUE(*flooded);
      size_t at = 0;
      while (at < lines.size() && lines[at].find(" X 1 ") == std::string::npos) ++at;
      while (at < lines.size() && resultOf(lines[at]) == 0) ++at;
      ASSERT_LT(at, lines.size());
      const std::vector<std::string> told = recordsOf(lines[at]);
      ASSERT_FALSE(told.empty()) << lines[at];
      EXPECT_EQ(told[0].rfind("08S01 RDA error: Connection failure - Protocol error", 0), 0u) << lines[at];
    }
  }
}

// SQLDisconnect closes the cursor left open (a query read to its first of
// 300 rows), and the answer to that close misbehaves: copied, flooded,
// held back, left out or cut short. The disconnect ends the connection,
// and says so in one record, the lost association's 08S01 (why, in its
// text): no record of the stack's own (S1901, S4xxx), no 40001 of an
// answer the disconnect no longer waited for. On both roads.
TEST_F(DriverManagerMisbehave, ADisconnectWhoseCursorCloseMisbehavesSaysOne08S01) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& answer, std::string* held)> spoil;
    const char* why;  // in the record's text
  };
  const Case cases[] = {
      {"copied", [](const std::string& t, std::string*) { return t + t; }, "Protocol error"},
      {"flooded",
       [](const std::string& t, std::string*) {
         std::string out;
         for (int n = 0; n < 200; ++n) out += t;
         return out;
       },
       "Protocol error"},
      {"held",
       [](const std::string& t, std::string* held) {
         *held = t;
         return std::string();
       },
       "did not answer"},
      {"left out", [](const std::string&, std::string*) { return std::string(); }, "did not answer"},
      {"cut short", [](const std::string& t, std::string*) { return t.substr(0, t.size() / 2); }, "did not answer"},
  };
  for (const Case& k : cases) {
    for (const auto& road : kRoads) {
      SCOPED_TRACE(std::string(k.what) + (road.empty() ? ", the server commits" : ", the driver commits"));
      auto seen = std::make_shared<bool>(false);
      auto held = std::make_shared<std::string>();
      start(
          road,
          [&k, seen, held](size_t fromMarker, const std::string& t) {
            if (!held->empty()) return std::exchange(*held, std::string()) + t;
            if (fromMarker == 0 || *seen || rdaApduTags(t) != std::vector<int>{kExecuteAnswerTag}) return t;
            *seen = true;
            return k.spoil(t, held.get());
          },
          2);
      const std::vector<std::string> lines = runTxn(
          *box_, "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\n"
                 "X 1 INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "SELECT i FROM n\nX 0 SELECT '" + kMarker + "', a FROM t\nF 0 1\nQ\nEND\n");
      EXPECT_TRUE(*seen) << "the close's answer";
      const std::string q = lineOf(lines, " Q ");
      EXPECT_EQ(resultOf(q), 1) << q;
      const std::vector<std::string> told = recordsOf(q);
      ASSERT_EQ(told.size(), 1u) << q;
      EXPECT_EQ(told[0].rfind("08S01 RDA error: Connection failure - ", 0), 0u) << q;
      EXPECT_NE(told[0].find(k.why), std::string::npos) << q;
    }
  }
}

// A write whose answer the loss of the association keeps away (the relay
// drops it and resets the connection): the server may have stored it, on
// either road, and the call says that its outcome is unknown, after the
// loss's own 08S01. The next call carries the loss once.
TEST_F(DriverManagerMisbehave, AWriteWhoseAnswerIsLostSaysItsOutcomeIsUnknown) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.empty() ? "the server commits" : "the driver commits");
    auto dropped = std::make_shared<bool>(false);
    start(road, [this, dropped](size_t fromMarker, const std::string& t) {
      if (fromMarker == 0 || *dropped || rdaApduTags(t) != std::vector<int>{kExecuteAnswerTag}) return t;
      *dropped = true;
      relay_->resetClient();
      return std::string();
    });
    const std::vector<std::string> lines =
        runTxn(*box_, "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 0 SELECT '" + kMarker +
                          "'\nF 0 0\nX 1 INSERT INTO t VALUES (1)\nX 1 SELECT 1\nQ\nEND\n");
    ASSERT_TRUE(*dropped);
    const std::string write = lineOf(lines, " X 1 ");
    EXPECT_EQ(resultOf(write), -1) << write;
    const std::vector<std::string> told = recordsOf(write);
    ASSERT_EQ(told.size(), 2u) << write;
    EXPECT_EQ(told[0].rfind("08S01", 0), 0u) << write;
    EXPECT_EQ(told[1], "08S01 RDA error: Connection failure - the outcome of the statement is unknown") << write;
    const std::string next = lineOf(lines, " X 1 ", 1);
    EXPECT_EQ(statesOf(recordsOf(next)), "08S01 ") << next;
  }
}

// How a write goes: its calls in an odbc_txn program on handle 1 (and
// any before the marked query), which of the R-ExecuteDBL answers from its
// first call on is its own, and the call whose answer says whether it is
// stored (its execution; in a transaction of the application's, the
// commit).
struct WriteKind {
  const char* name;
  const char* before;  // calls before the marked query
  const char* calls;
  int answer;  // from 1
  const char* decisive;
};

void PrintTo(const WriteKind& k, std::ostream* os) { *os << k.name; }

class SpoiledWrite : public DriverManagerMisbehave, public ::testing::WithParamInterface<WriteKind> {};

// The answer of a write spoiled by the relay in each way a failing network
// or server spoils it: the write's answer (or, where the driver commits,
// its commit's; in a transaction of the application's, the commit's on
// that road) copied, flooded, left out, cut short, dropped with the
// connection reset, or passed on with the connection reset behind it. A
// direct INSERT, a prepared one, INSERT ... RETURNING, and an INSERT that
// the application commits.
// What each call answered is true of the database: a write that answered
// success is stored; one that failed is not, unless its call said that
// its outcome is unknown (the server may have stored it, on either road).
// The call that meets the loss tells it first; each call after it carries
// the loss once, and no call carries a record twice. On both roads.
TEST_P(SpoiledWrite, WhatItsCallsAnswerIsTrue) {
  using Spoil = std::function<std::string(const std::string& answer, RecordingRelay& relay)>;
  const std::pair<const char*, Spoil> spoils[] = {
      {"copied", [](const std::string& t, RecordingRelay&) { return t + t; }},
      {"flooded",
       [](const std::string& t, RecordingRelay&) {
         std::string out;
         for (int n = 0; n < 100; ++n) out += t;
         return out;
       }},
      {"left out", [](const std::string&, RecordingRelay&) { return std::string(); }},
      {"cut short", [](const std::string& t, RecordingRelay&) { return t.substr(0, t.size() / 2); }},
      {"dropped, the connection reset",
       [](const std::string&, RecordingRelay& relay) {
         relay.resetClient();
         return std::string();
       }},
      {"passed on, the connection reset behind it",
       [](const std::string& t, RecordingRelay& relay) {
         relay.resetClient();
         return t;
       }},
  };
  struct Target {
    const char* what;
    const std::vector<std::string>* road;
    bool commit;  // the commit's answer after the write's, else the write's
  };
  const std::vector<std::string> serverCommits;
  const Target targets[] = {
      {"the server commits, the write's answer", &serverCommits, false},
      {"the driver commits, the write's answer", &kPeerDriverCommits, false},
      {"the driver commits, its commit's answer", &kPeerDriverCommits, true},
  };
  const WriteKind& kind = GetParam();
  for (const Target& target : targets) {
    for (const auto& [what, spoil] : spoils) {
      SCOPED_TRACE(std::string(target.what) + " " + what);
      auto answers = std::make_shared<int>(0);  // R-ExecuteDBL answers after the marked query's
      auto spoiled = std::make_shared<bool>(false);
      start(
          *target.road,
          [this, &target, &kind, spoil = spoil, answers, spoiled](size_t fromMarker, const std::string& t) {
            if (fromMarker == 0 || *spoiled) return t;
            const std::vector<int> tags = rdaApduTags(t);
            if (tags == std::vector<int>{kExecuteAnswerTag} && ++*answers == kind.answer && !target.commit) {
              *spoiled = true;
              return spoil(t, *relay_);
            }
            if (*answers < kind.answer || tags != std::vector<int>{kCommitAnswerTag}) return t;
            *spoiled = true;
            return spoil(t, *relay_);
          },
          2, true);
      const std::vector<std::string> lines =
          runTxn(*box_, "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\n" + std::string(kind.before) + "X 0 SELECT '" +
                            kMarker + "'\nF 0 0\nC 0\n" + kind.calls +
                            "\nX 2 INSERT INTO t VALUES (2)\nX 0 SELECT count(*) FROM t\nQ\nEND\n");
      ASSERT_TRUE(*spoiled);
      relay_.reset();
      peer_.reset();
      std::string program;
      for (const std::string& l : lines) program += l + "\n";
      SCOPED_TRACE(program);
      // The write's decisive call, and the INSERT after it on handle 2.
      for (const auto& [value, line] :
           {std::pair{1, lineOf(lines, kind.decisive)}, std::pair{2, lineOf(lines, " X 2 ")}}) {
        // (A time-out says so in its own record, 40001.)
        bool unknown = false;
        for (const std::string& r : recordsOf(line))
          unknown = unknown || r.find("the outcome of the statement is unknown") != std::string::npos ||
                    r.find("the outcome of the transaction is unknown") != std::string::npos ||
                    r.find("Statement completion unknown") != std::string::npos;
        const std::vector<std::string> stored =
            sqliteRows(database(), "SELECT count(*) FROM t WHERE a = " + std::to_string(value));
        const int rc = resultOf(line);
        if (rc == 0 || rc == 1) {
          EXPECT_EQ(stored, std::vector<std::string>{"1"}) << line << ": answered success, not stored";
        } else if (!unknown) {
          EXPECT_EQ(stored, std::vector<std::string>{"0"}) << line << ": failed, yet stored";
        }
      }
      for (const std::string& l : lines) {
        std::vector<std::string> told = recordsOf(l);
        std::sort(told.begin(), told.end());
        EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end()) << l << ": a record told twice";
      }
      // The first call that fails tells the loss first (or its time-out),
      // and each call after it that fails carries the loss once.
      size_t at = 0;
      while (at < lines.size() && lines[at].find(" C 0 ") == std::string::npos) ++at;
      ++at;
      while (at < lines.size() && (resultOf(lines[at]) == 0 || resultOf(lines[at]) == 1)) ++at;
      if (at == lines.size()) continue;
      const std::string first = statesOf(recordsOf(lines[at]));
      EXPECT_TRUE(first.rfind("08S01", 0) == 0 || first.rfind("40001", 0) == 0) << lines[at];
      for (++at; at < lines.size(); ++at)
        if (resultOf(lines[at]) != 0) {
          EXPECT_EQ(statesOf(recordsOf(lines[at])), "08S01 ") << lines[at];
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpoiledWrite,
    ::testing::Values(WriteKind{"Direct", "", "X 1 INSERT INTO t VALUES (1)", 1, " X 1 "},
                      WriteKind{"Prepared", "", "P 1 INSERT INTO t VALUES (?)\nE 1 1", 2, " E 1 "},
                      WriteKind{"Returning", "", "X 1 INSERT INTO t VALUES (1) RETURNING a", 1, " X 1 "},
                      WriteKind{"Manual", "A 0\n", "X 1 INSERT INTO t VALUES (1)\nT 0\nA 1", 1, " T0 "}),
                         [](const ::testing::TestParamInfo<WriteKind>& i) { return std::string(i.param.name); });

// Autocommit switched on, with a transaction of the application's open,
// after an earlier call met the loss of the association (the relay reset
// it while the program was idle): the commit it asks for cannot go, and
// the call fails with 08S01 as SQLEndTran does, in one record that says
// what is known: the server kept nothing of a transaction no commit
// reached. The disconnect then says 08S01 alone. On both roads.
TEST_F(DriverManagerMisbehave, AutocommitSwitchedOnAfterALossFails) {
  for (const DmRoad& dm : kDmRoads) {
    SCOPED_TRACE(nameOf(dm));
    start(dm.road, [](size_t, const std::string& t) { return t; });
    const std::vector<std::string> lines =
        runTxn(*box_,
               "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nA 0\nX 1 INSERT INTO t VALUES (1)\nW\n"
               "X 1 SELECT 1\nA 1\nT 0\nQ\nEND\n",
               [this] {
                 relay_->resetClient();
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
               },
               dm.iodbc);
    const std::string on = lineOf(lines, " A1 ");
    EXPECT_EQ(resultOf(on), -1) << on;
    EXPECT_EQ(statesOf(recordsOf(on)), "08S01 ") << on;
    EXPECT_EQ(recordsOf(on), std::vector<std::string>{kLost + " - the association ended before the transaction was "
                                                              "committed: its changes are not stored"})
        << on;
    const std::string commit = lineOf(lines, " T0 ");
    EXPECT_EQ(resultOf(commit), -1) << commit;
    EXPECT_EQ(statesOf(recordsOf(commit)), "08S01 ") << commit;
    const std::string q = lineOf(lines, " Q ");
    EXPECT_EQ(statesOf(recordsOf(q)), "08S01 ") << q;
  }
}

// SQLDisconnect after the server died (killed while the program was idle):
// with a cursor left open or none, first or after a statement met the
// loss, it answers with information and one record, the lost
// association's 08S01: no record of the stack's own, no 08003 beside it.
// On both roads.
TEST_F(DriverManagerMisbehave, TheDisconnectAfterTheServerDiedSaysOne08S01) {
  for (const bool cursor : {false, true}) {
    for (const bool statementFirst : {false, true}) {
      for (const auto& road : kRoads) {
        SCOPED_TRACE(std::string(cursor ? "a cursor open" : "no cursor") +
                     (statementFirst ? ", a statement first" : ", the disconnect first") +
                     (road.empty() ? ", the server commits" : ", the driver commits"));
        start(road, [](size_t, const std::string& t) { return t; });
        std::string input =
            "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\n"
            "X 1 INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "SELECT i FROM n\n";
        if (cursor) input += "X 0 SELECT a FROM t\nF 0 1\n";
        input += "W\n";
        if (statementFirst) input += "X 1 SELECT 1\n";
        input += "Q\nEND\n";
        const std::vector<std::string> lines = runTxn(*box_, input, [this] {
          kill(peer_->pid(), SIGKILL);
          (void)peer_->wait(std::chrono::seconds(5));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        const std::string q = lineOf(lines, " Q ");
        EXPECT_EQ(resultOf(q), 1) << q;
        const std::vector<std::string> told = recordsOf(q);
        ASSERT_EQ(told.size(), 1u) << q;
        EXPECT_EQ(told[0].rfind("08S01 RDA error: Connection failure", 0), 0u) << q;
        peer_.reset();
      }
    }
  }
}

// Where the driver commits, a locking query read to its first row holds
// its transaction (an INSERT ... RETURNING no longer does: it is committed
// with its execution): the server died before the cursor's end could
// commit it. The disconnect says so in its one record: the loss, and that
// the changes are not stored.
TEST_F(DriverManagerMisbehave, TheDisconnectAfterTheServerDiedSaysAHeldWriteIsNotStored) {
  start(kPeerDriverCommits, [](size_t, const std::string& t) { return t; });
  const std::vector<std::string> lines =
      runTxn(*box_,
             "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\n"
             "X 1 INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
             "SELECT i FROM n\nX 1 SELECT a FROM t FOR UPDATE\nF 1 1\nW\nQ\nEND\n",
             [this] {
               kill(peer_->pid(), SIGKILL);
               (void)peer_->wait(std::chrono::seconds(5));
               std::this_thread::sleep_for(std::chrono::milliseconds(200));
             });
  const std::string q = lineOf(lines, " Q ");
  EXPECT_EQ(resultOf(q), 1) << q;
  EXPECT_EQ(recordsOf(q), std::vector<std::string>{kLost + " - the association ended before the transaction that a "
                                                           "cursor held was committed: its changes are not stored"})
      << q;
}

// The association aborted by the server in the write that brings the
// answer of a fetch's FETCH (where the driver commits, the R-Commit that
// goes with it is answered by the abort): the fetch fails with the loss's
// 08S01, and not with the end of the data (an empty 02000) that the answer
// said before it. The same statement handle then tells the loss once. A
// sweep over the request at which the server aborts, on both roads.
TEST_F(DriverManagerMisbehave, AFetchEndedByAnAbortTellsTheLossAlone) {
  size_t failedFetches = 0;
  for (const auto& road : kRoads) {
    for (int n = 18; n <= 36; ++n) {
      SCOPED_TRACE(std::string(road.empty() ? "the server commits" : "the driver commits") + ", --abort-after " +
                   std::to_string(n));
      start(joined(road, {"--abort-after", std::to_string(n)}), [](size_t, const std::string& t) { return t; });
      const std::vector<std::string> lines = runTxn(
          *box_, "BEGIN d\nX 0 WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                 "SELECT i FROM n\nF 0 0\nC 0\nX 0 SELECT 1\nQ\nEND\n");
      const std::string fetch = lineOf(lines, " F 0 ");
      if (fetch.empty() || resultOf(fetch) != -1) continue;
      const std::vector<std::string> told = recordsOf(fetch);
      if (told.empty() || told[0].rfind("08S01", 0) != 0) continue;  // a refusal of the driver manager's
      ++failedFetches;
      EXPECT_EQ(statesOf(told), "08S01 ") << fetch;
      const std::string next = lineOf(lines, " X 0 ", 1);
      EXPECT_EQ(resultOf(next), -1) << next;
      EXPECT_EQ(recordsOf(next), std::vector<std::string>{kLost}) << next;
    }
  }
  EXPECT_GT(failedFetches, 0u) << "no fetch met the abort";
}

// A prepared INSERT freed (SQLFreeHandle) while the answer of its release
// is lost (the relay drops it and resets the connection): the free frees
// it, and says the loss once; a release changes no data, and nothing is
// unknown about it. The statement's execution, answered success, is
// stored. The next statement of the connection tells the loss once. On
// both roads.
TEST_F(DriverManagerMisbehave, AFreeWhoseReleaseAnswerIsLostTellsTheLossOnce) {
  for (const DmRoad& dm : kDmRoads) {
    SCOPED_TRACE(nameOf(dm));
    const std::vector<std::string>& road = dm.road;
    // The marked query's text, then the RELEASE after it, from the client.
    auto marked = std::make_shared<bool>(false);
    auto released = std::make_shared<bool>(false);
    auto dropped = std::make_shared<bool>(false);
    fromClient_ = [marked, released](size_t, const std::string& t) {
      if (t.find(kMarker) != std::string::npos) *marked = true;
      if (*marked && t.find("RELEASE") != std::string::npos) *released = true;
      return t;
    };
    start(
        road,
        [this, released, dropped](size_t, const std::string& t) {
          if (!*released || *dropped || rdaApduTags(t) != std::vector<int>{kExecuteAnswerTag}) return t;
          *dropped = true;
          relay_->resetClient();
          return std::string();
        },
        5, true);
    const std::vector<std::string> lines =
        runTxn(*box_,
               "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 0 SELECT '" + kMarker +
                   "'\nF 0 0\nP 1 INSERT INTO t VALUES (?)\nE 1 7\nD 1\nX 2 SELECT 1\nQ\nEND\n",
               {}, dm.iodbc);
    ASSERT_TRUE(*dropped);
    EXPECT_EQ(resultOf(lineOf(lines, " E 1 ")), 0) << lineOf(lines, " E 1 ");
    const std::string freed = lineOf(lines, " D 1 ");
    EXPECT_EQ(resultOf(freed), 1) << freed;
    EXPECT_EQ(recordsOf(freed), std::vector<std::string>{kLost}) << freed;
    const std::string next = lineOf(lines, " X 2 ");
    EXPECT_EQ(resultOf(next), -1) << next;
    EXPECT_EQ(recordsOf(next), std::vector<std::string>{kLost}) << next;
    relay_.reset();
    peer_.reset();
    EXPECT_EQ(sqliteRows(database(), "SELECT a FROM t"), std::vector<std::string>{"7"});
  }
}

// An R-BeginTransaction that never reaches the server (the relay drops it):
// where the driver commits, the server answers the transaction's requests
// as one that has no transaction open. That is no internal refusal of the
// client's protocol stack, nor an invalid sequence for every later
// statement until the disconnect: the call that meets it fails with the
// protocol error's 08S01, which says what happened, and the association
// ends; each later call on the connection, the same handle's first, says
// the loss once. Where the server applies autocommit the begin changes
// nothing and every call succeeds. On both roads, through unixODBC and
// iODBC; a prepared statement
// first, a transaction of the application's, and a query and a write in
// autocommit mode, whose begin, statement and commit go in one write where
// the driver commits (the answers come while the commit is in flight).
// What is stored is what the calls answered.
TEST_F(DriverManagerMisbehave, ABeginThatNeverReachedTheServerEndsTheAssociation) {
  const struct {
    const char* what;
    const char* calls;
    std::vector<std::string> stored[2];  // where the server commits, where the driver does
  } programs[] = {
      {"a prepared statement", "P 1 INSERT INTO t VALUES (?)\nP 1 INSERT INTO t VALUES (?)\nX 2 SELECT 1\n", {}},
      {"the application's transaction",
       "A 0\nX 1 INSERT INTO t VALUES (1)\nX 1 INSERT INTO t VALUES (2)\nT 0\n",
       {{"1", "2"}, {}}},
      {"a query in autocommit mode", "X 2 SELECT 1\nX 1 SELECT 2\n", {}},
      {"a write in autocommit mode", "X 2 INSERT INTO t VALUES (1)\nX 2 SELECT 2\n", {{"1"}, {}}},
  };
  for (const auto& program : programs) {
    for (const DmRoad& dm : kDmRoads) {
      SCOPED_TRACE(nameOf(dm) + ", " + program.what);
      const std::vector<std::string>& road = dm.road;
      auto dropped = std::make_shared<bool>(false);
      fromClient_ = droppingTheFirstBegin(dropped);
      start(road, [](size_t, const std::string& t) { return t; }, 5, true);
      const std::vector<std::string> lines =
          runTxn(*box_,
                 "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 0 SELECT '" + kMarker + "'\nF 0 0\n" + program.calls +
                     "Q\nEND\n",
                 {}, dm.iodbc);
      // Where the server applies autocommit, its statements go without one.
      EXPECT_TRUE(*dropped || road.empty());
      std::string all;
      for (const std::string& l : lines) all += l + "\n";
      SCOPED_TRACE(all);
      bool met = false;
      for (const std::string& l : lines) {
        const std::vector<std::string> told = recordsOf(l);
        for (const std::string& r : told) {
          EXPECT_EQ(r.rfind("HZ160", 0), std::string::npos) << l;
          EXPECT_NE(r[0], 'S') << "a record of the stack's own: " << l;
        }
        if (told.empty()) {
          EXPECT_FALSE(met) << "a call after the loss that says nothing: " << l;
          continue;
        }
        if (!met) {
          met = true;
          EXPECT_EQ(told[0].rfind(kLost + " - Protocol error: the server has no transaction open, where one was begun",
                                  0),
                    0u)
              << l;
          continue;
        }
        EXPECT_EQ(told.size(), 1u) << l;
        EXPECT_EQ(told[0].rfind(kLost, 0), 0u) << l;
      }
      EXPECT_TRUE(met || !*dropped) << "the lost transaction went untold";
      relay_.reset();
      peer_.reset();
      EXPECT_EQ(sqliteRows(database(), "SELECT a FROM t ORDER BY a"), program.stored[road.empty() ? 0 : 1]);
    }
  }
}

// The answer of the disconnect's R-Rollback turned by the relay into an
// invalid-sequence error ("RDA transaction open"): the server refused the
// rollback, so the disconnect aborts the association (which leaves the
// server nothing of the transaction). It still disconnects and answers
// SQL_SUCCESS_WITH_INFO, with the server's refusal as its record (never
// without one, nor with the stack's own refusal). On both roads, in a
// transaction of the application's. iODBC hands a disconnect's
// SQL_SUCCESS_WITH_INFO on as SQL_SUCCESS, the record still there to read.
TEST_F(DriverManagerMisbehave, ADisconnectThatAbortsSaysWhy) {
  constexpr int kRollbackTag = 0xAA;
  for (const DmRoad& dm : kDmRoads) {
    SCOPED_TRACE(nameOf(dm));
    const std::vector<std::string>& road = dm.road;
    auto turned = std::make_shared<bool>(false);
    start(road, [turned](size_t fromMarker, const std::string& t) {
      if (fromMarker == 0 || *turned || rdaApduTags(t) != std::vector<int>{kRollbackTag}) return t;
      // The answer's operation id, after the tag and its length:
      // INTEGER, its length, its octets.
      size_t at = 7;
      while (at + 1 < t.size() && !(static_cast<uint8_t>(t[at]) == 0xA0 && static_cast<uint8_t>(t[at + 2]) == 0xAA))
        ++at;
      if (at + 5 >= t.size()) return t;
      const std::string opId = t.substr(at + 4, 2 + static_cast<uint8_t>(t[at + 5]));
      // The error alternative [1] with the invalid-sequence error
      // [APPLICATION 16] naming state 5.
      const std::string error = std::string("\xA1\x05\x70\x03\x80\x01\x05", 7);
      const std::string rc = "\xAA" + std::string(1, static_cast<char>(opId.size() + error.size())) + opId + error;
      const std::string single = "\xA0" + std::string(1, static_cast<char>(rc.size())) + rc;
      const std::string pdv = "\x30" + std::string(1, static_cast<char>(3 + single.size())) + t.substr(at - 3, 3) + single;
      const std::string user = "\x61" + std::string(1, static_cast<char>(pdv.size())) + pdv;
      const std::string spdus = t.substr(7, 4) + user;
      std::string tpkt = std::string("\x03\x00\x00\x00", 4) + t.substr(4, 3) + spdus;
      tpkt[2] = static_cast<char>(tpkt.size() >> 8);
      tpkt[3] = static_cast<char>(tpkt.size() & 0xFF);
      *turned = true;
      return tpkt;
    });
    const std::vector<std::string> lines =
        runTxn(*box_,
               "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 0 SELECT '" + kMarker +
                   "'\nF 0 0\nA 0\nX 1 INSERT INTO t VALUES (1)\nQ\nEND\n",
               {}, dm.iodbc);
    ASSERT_TRUE(*turned);
    const std::string q = lineOf(lines, " Q ");
    EXPECT_EQ(resultOf(q), dm.iodbc ? 0 : 1) << q;
    EXPECT_EQ(recordsOf(q), std::vector<std::string>{"HZ160 RDA error: Invalid sequence - RDA transaction open"})
        << q;
  }
}

}  // namespace
