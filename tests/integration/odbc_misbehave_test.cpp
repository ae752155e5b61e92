// A misbehaving server as python3-pyodbc meets it through unixODBC: rdapeer
// behind a relay that floods the client with copies of an answer, or gives
// a statement a late copy of its previous answer (each later answer then
// one behind), from the answer of a marked query on. The failing call's
// first record, the one pyodbc raises and pools look at, is the protocol
// error's 08S01, on both roads of autocommit.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <sstream>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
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

class DriverManagerMisbehave : public ::testing::Test {
 protected:
  // rdapeer on `road` behind a relay that passes the server's TPKTs up to
  // the marked query's answer (counted from 0 there) and hands the rest to
  // `after`.
  using After = std::function<std::string(size_t fromMarker, const std::string& tpkt)>;
  void start(const std::vector<std::string>& road, After after) {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", road);
    ASSERT_GT(peer_->port(), 0);
    relay_ = std::make_unique<RecordingRelay>();
    ASSERT_TRUE(relay_->ok());
    auto marker = std::make_shared<size_t>(0);  // the marked answer's index + 1
    relay_->steerFromServer([marker, after = std::move(after), this](size_t i, const std::string& t) {
      if (i == kInitAnswer) initAnswer_ = t;
      if (*marker == 0 && t.find(kMarker) != std::string::npos) *marker = i + 1;
      return *marker == 0 ? t : after(i + 1 - *marker, t);
    });
    relay_->start(peer_->port());
    StackConfig c;
    c.serverPort = relay_->port();
    c.responseTimeOut = 5;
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

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
  std::unique_ptr<RecordingRelay> relay_;
  std::string initAnswer_;  // written on the relay's thread before it is read there
};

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

// What a C program's SQLDisconnect answered, after a CREATE, an INSERT and
// the marked query on one connection: its line of odbc_txn (result, how
// long it took, its records). With `reset`, the relay ends the connection
// with a reset while the program is idle before the disconnect.
std::string disconnectLine(OdbcAppSandbox& box, RecordingRelay& relay, bool reset) {
  const std::filesystem::path go = box.dir() / "go";
  std::string input = "BEGIN d\nX 0 CREATE TABLE t (a INTEGER)\nX 1 INSERT INTO t VALUES (1)\nX 0 SELECT '" + kMarker +
                      "'\nF 0 0\nC 0\n";
  if (reset) input += "W " + go.string() + "\n";
  input += "Q\nEND\n";
  std::thread resetter;
  if (reset)
    resetter = std::thread([&] {
      std::filesystem::path ready = go;
      ready += ".ready";
      for (int i = 0; i < 6000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      relay.resetClient();
      // The reset reaches the client's socket before the disconnect starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::ofstream(go.string()) << "go\n";
    });
  const ProgramRun r = box.run({ODBC_TXN_UNIXODBC, "rdatest", "u", "p"}, input, std::chrono::seconds(60));
  if (resetter.joinable()) resetter.join();
  expectCleanRun(r, "odbc_txn");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("d ", 0) == 0 && l.find(" Q ") != std::string::npos) return l;
  ADD_FAILURE() << "no disconnect line: " << r.out;
  return "";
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

}  // namespace
