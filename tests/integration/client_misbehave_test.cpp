// The client against a server that misbehaves: the server's TPKTs pass a
// steering relay that repeats an answer, puts an answer where none was
// asked for, or sends data after the server's abort. Each call ends with
// its own answer or a clear error, never a hang, and nothing is left.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/rda/rda_idubuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_fetch.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/session/tp0tcp.h"
#include "support/ber_edit.h"
#include "support/cli_diag.h"
#include "support/peer_process.h"
#include "support/sandbox.h"
#include "support/side_thread.h"
#include "support/stack.h"
#include "support/tpkt_capture.h"
#include "support/xm_count.h"

namespace {

using namespace std::chrono_literals;

// The session SPDU a TPKT carries: its SPDU identifier after the TPKT
// header and the transport header (the first SPDU of a data TPDU is a
// Give Tokens of its own, then the Data Transfer).
int spduOf(const std::string& tpkt) {
  if (tpkt.size() < 7) return -1;
  const size_t at = 4 + 1 + static_cast<uint8_t>(tpkt[4]);
  return at < tpkt.size() ? static_cast<uint8_t>(tpkt[at]) : -1;
}
constexpr int kSpduAbort = 25;

class ClientMisbehave : public XmCountTest {
 protected:
  void SetUp() override {
    XmCountTest::SetUp();
    savedQuiet_ = giQuietMode;
    giQuietMode = 1;
  }
  void TearDown() override {
    if (conn_ != nullptr) {
      if ((conn_->state & RDA_CLI_ST_ASSOCIATED) != 0) rda_cliDisconnect(conn_);
      EXPECT_EQ(rda_cliFreeConnect(conn_), 0);
    }
    if (env_ != nullptr) {
      EXPECT_EQ(rda_cliFreeEnv(env_), 0);
    }
    relay_.reset();
    giQuietMode = savedQuiet_;
    ASSERT_NE(xm_init(), nullptr);
    XmCountTest::TearDown();
  }
  // The peer with `options` behind a relay steered by `steer`, and the
  // client's environment and connection naming the relay.
  void start(const std::vector<std::string>& options, RecordingRelay::Steer steer, int responseTimeOut = 10) {
    peer_ = std::make_unique<PeerProcess>(sandbox_.dir() / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    relay_ = std::make_unique<RecordingRelay>();
    ASSERT_TRUE(relay_->ok());
    relay_->steerFromServer(std::move(steer));
    relay_->start(peer_->port());
    StackConfig c;
    c.serverPort = relay_->port();
    c.responseTimeOut = responseTimeOut;
    c.extraCommon = "SessPollWaitTime=1\n";
    setenv("MIRODEL_INI", writeStackConfig(sandbox_.dir(), c).c_str(), 1);
    ASSERT_EQ(rda_cliAllocEnv(&env_), 0);
    ASSERT_EQ(rda_cliAllocConnect(env_, &conn_), 0);
  }
  int32_t connect() {
    return rda_cliConnect(conn_, "rdatest", RDA_CLI_NTS, "scott", RDA_CLI_NTS, "tiger", RDA_CLI_NTS, nullptr);
  }
  static int32_t run(RDA_CliHSTMT* s, const wchar_t* sql) { return rda_cliExecDirectNew(s, sql, RDA_CLI_NTS); }
  // Connected to the peer with `options` on the road of autocommit that
  // `driverCommits` names, behind a relay steered by `steer`: a statement,
  // and a table t of the integers 1 to `rows` in its column a; NULL when the
  // set-up failed.
  RDA_CliHSTMT* startWithTable(std::vector<std::string> options, bool driverCommits, int rows,
                               RecordingRelay::Steer steer) {
    if (driverCommits) options.insert(options.end(), kPeerDriverCommits.begin(), kPeerDriverCommits.end());
    start(options, std::move(steer));
    RDA_CliHSTMT* s = nullptr;
    if (conn_ == nullptr || connect() != 0) return nullptr;
    if (driverCommits) rda_cliSetConnectOption(conn_, RDA_CLI_CONN_OPT_AUTOCOMMIT, 1);
    if (rda_cliAllocStmt(conn_, &s) != 0 || run(s, L"CREATE TABLE t (a INTEGER)") != RDA_CLI_SUCCESS) return nullptr;
    const std::wstring fill =
        L"INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_wstring(rows) + L") SELECT i FROM n";
    return run(s, fill.c_str()) == RDA_CLI_SUCCESS ? s : nullptr;
  }
  // Ends the test's peer, relay and handles (a table's next case starts
  // afresh).
  void endCase() {
    rda_cliDisconnect(conn_);  // with the statements left
    EXPECT_EQ(rda_cliFreeConnect(conn_), 0);
    conn_ = nullptr;
    EXPECT_EQ(rda_cliFreeEnv(env_), 0);
    env_ = nullptr;
    relay_.reset();
    peer_.reset();
  }

  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "OSID", "DEFAULT_TRACE_OUTPUT"};
  std::unique_ptr<PeerProcess> peer_;
  std::unique_ptr<RecordingRelay> relay_;
  RDA_CliHENV* env_ = nullptr;
  RDA_CliHDBC* conn_ = nullptr;
  int32_t savedQuiet_ = 0;
};

// The server's TPKTs of a dialogue: 0 the transport's connect confirm, 1 the
// session accept with the association's answer, then one data TPDU per
// answer: 2 R-Initialize's, 3 R-Open's, 4 R-Close's, 5 R-Terminate's.
constexpr size_t kInitAnswer = 2;
constexpr size_t kCloseAnswer = 4;
// The answer to the first request after the connect.
constexpr size_t kFirstAnswer = 4;

// The protocol error that ended the association is the call's first record
// (applications and pools that drop a connection look at the first).
bool isProtocolError(const RDA_CliErrorList& errors) {
  const std::vector<CliDiag> diags = cliDiags(errors);
  return !diags.empty() && diags.front().state == "08S01" &&
         diags.front().message.find("Protocol error") != std::string::npos;
}
// The first record, for a failure's message.
std::string firstDiag(const RDA_CliErrorList& errors) {
  const std::vector<CliDiag> diags = cliDiags(errors);
  return diags.empty() ? "none" : diags.front().state + " " + diags.front().message;
}

TEST_F(ClientMisbehave, RepeatedAnswerLeavesTheNextRequestItsOwn) {
  start({}, [](size_t i, const std::string& t) { return i == kInitAnswer ? t + t : t; });
  EXPECT_EQ(connect(), 0) << lastDiag(conn_->errors).state << " " << lastDiag(conn_->errors).message;
  EXPECT_EQ(conn_->errors.count, 0u) << "the second answer is no error of the connect";
  EXPECT_EQ(conn_->state, RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_DIALOGUE | RDA_CLI_ST_RESOURCE_OPEN);
  EXPECT_EQ(rda_cliDisconnect(conn_), 0);
}

// A copy of the R-Initialize answer ahead of the R-Close answer, while the
// disconnect waits for it, or after it: the state check refuses it, and it
// answers no request; it is dropped without a word, and the wait goes on
// for its own answer.
TEST_F(ClientMisbehave, AnswerToNoRequestIsIgnoredBeforeAndAfterTheAnswer) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "before the R-Close answer" : "after the R-Close answer");
    auto init = std::make_shared<std::string>();
    start({}, [init, before](size_t i, const std::string& t) {
      if (i == kInitAnswer) *init = t;
      if (i != kCloseAnswer) return t;
      return before ? *init + t : t + *init;
    });
    ASSERT_EQ(connect(), 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(rda_cliDisconnect(conn_), RDA_CLI_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    for (const CliDiag& d : cliDiags(conn_->errors)) ADD_FAILURE() << d.state << " " << d.message;
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u);
    endCase();
  }
}

TEST_F(ClientMisbehave, DataAfterTheServersAbortEndsNothingElse) {
  auto init = std::make_shared<std::string>();
  start({"--abort-after", "2"}, [init](size_t i, const std::string& t) {
    if (i == kInitAnswer) *init = t;
    return spduOf(t) == kSpduAbort ? t + *init + *init : t;
  });
  ASSERT_EQ(connect(), 0);
  ASSERT_EQ(RDA_cliBgnTransOnConnection(conn_), 1);
  const OctStgV text{8, reinterpret_cast<uint8_t*>(const_cast<char*>("SELECT 1"))};
  const auto begin = std::chrono::steady_clock::now();
  RDA_cliSendEvent(rda_createSQLExecDBLReq(conn_->tmpl, static_cast<int32_t>(++conn_->opId), nullptr, nullptr, &text,
                                           0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
                   RDA_CLI_SEND_WAIT);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(conn_->state, 0u);
  EXPECT_EQ(lastDiag(conn_->errors).state, "08S01");
  EXPECT_EQ(rda_cliDisconnect(conn_), 1);
  EXPECT_EQ(lastDiag(conn_->errors).state, "08S01");
  // The stack takes in whatever is still on its way, and nothing changes.
  RDA_cliSendEvent(rda_createSQLExecDBLReq(conn_->tmpl, static_cast<int32_t>(++conn_->opId), nullptr, nullptr, &text,
                                           0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
                   RDA_CLI_SEND_WAIT);
  EXPECT_EQ(conn_->state, 0u);
}

// Where the operation id `opId` lies in an answer: the first INTEGER of that
// value that opens a constructed context-specific element (every RDA
// response begins with its operation id); npos when there is none.
size_t opIdAt(const std::string& t, uint32_t opId) {
  std::string value;
  for (uint32_t v = opId;; v >>= 8) {
    value.insert(value.begin(), static_cast<char>(v & 0xFF));
    if (v < 0x80) break;
  }
  const std::string integer = std::string{2, static_cast<char>(value.size())} + value;
  for (size_t p = t.find(integer); p != std::string::npos; p = t.find(integer, p + 1)) {
    for (size_t lengthOctets = 1; lengthOctets <= 3 && lengthOctets + 1 <= p; ++lengthOctets) {
      const auto tag = static_cast<uint8_t>(t[p - lengthOctets - 1]);
      const auto first = static_cast<uint8_t>(t[p - lengthOctets]);
      const bool lengthForm = lengthOctets == 1 ? first < 0x80 : first == 0x80 + lengthOctets - 1;
      if (tag >= 0xA0 && tag <= 0xBE && lengthForm) return p;
    }
  }
  return std::string::npos;
}

// An answer that names another operation than the one outstanding is no
// answer to it: the connect fails with a protocol error, and the
// association is aborted.
TEST_F(ClientMisbehave, AnswerNamingAnotherOperationFailsTheConnect) {
  struct Case {
    const char* what;
    size_t answer;
  };
  for (const Case& k : {Case{"R-Initialize", kInitAnswer}, Case{"R-Open", kInitAnswer + 1}}) {
    SCOPED_TRACE(k.what);
    auto opId = std::make_shared<uint32_t>(0);
    auto changed = std::make_shared<bool>(false);
    start({}, [opId, changed, k](size_t i, const std::string& t) {
      if (i != k.answer) return t;
      std::string out = t;
      const size_t at = opIdAt(out, *opId);
      if (at == std::string::npos) return out;
      out[at + 1 + static_cast<uint8_t>(out[at + 1])] ^= 1;  // the last octet of the value
      *changed = true;
      return out;
    });
    *opId = conn_->opId;
    EXPECT_EQ(connect(), -1);
    EXPECT_TRUE(*changed) << "the operation id was found in the answer";
    EXPECT_EQ(lastDiag(conn_->errors).state, "08S01");
    EXPECT_NE(lastDiag(conn_->errors).message.find("Protocol error"), std::string::npos)
        << lastDiag(conn_->errors).message;
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
    endCase();
  }
}

// A malformed answer: the connect fails, the association goes, and the
// diagnostic says that the server broke the protocol (not that the network
// went), whichever layer cannot read it, the transport's packets too, and
// what the decode of a message that could not be read ran into; a server
// that goes away is still only a lost connection.
TEST_F(ClientMisbehave, MalformedAnswerIsReportedAsAProtocolError) {
  struct Case {
    const char* what;
    std::function<void(std::string*, size_t opIdAt)> spoil;
    const char* text;
  };
  const size_t spdu = 4 + 3;  // the TPKT and data TPDU headers
  const Case cases[] = {
      {"the RDA answer's BER", [](std::string* t, size_t at) { (*t)[at] = 0x1F; },
       "Protocol error: a message from the server could not be read (error 53014: a mandatory element missing)"},
      {"the PPDU's tag", [spdu](std::string* t, size_t) { (*t)[spdu + 4] = 0x6F; },
       "Protocol error: a message from the server could not be read (error 53014: an alternative its type does "
       "not have)"},
      {"an SPDU identifier", [spdu](std::string* t, size_t) { (*t)[spdu + 2] = static_cast<char>(0xEE); },
       "Protocol error: the server's messages broke the session protocol"},
      {"a TPKT length of 65,535",
       [](std::string* t, size_t) {
         (*t)[2] = static_cast<char>(0xFF);
         (*t)[3] = static_cast<char>(0xFF);
       },
       "Protocol error: a transport packet from the server could not be read"},
      {"a TPKT length of 3",
       [](std::string* t, size_t) {
         (*t)[2] = 0;
         (*t)[3] = 3;
       },
       "Protocol error: a transport packet from the server could not be read"},
      {"a TPKT version of 7", [](std::string* t, size_t) { (*t)[0] = 7; },
       "Protocol error: a transport packet from the server could not be read"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto opId = std::make_shared<uint32_t>(0);
    start({}, [opId, &k](size_t i, const std::string& t) {
      if (i != kInitAnswer) return t;
      std::string out = t;
      const size_t at = opIdAt(out, *opId);
      if (at != std::string::npos) k.spoil(&out, at);
      return out;
    });
    *opId = conn_->opId;
    EXPECT_EQ(connect(), -1);
    EXPECT_EQ(lastDiag(conn_->errors).state, "08S01");
    EXPECT_EQ(lastDiag(conn_->errors).message, std::string("RDA error: Connection failure - ") + k.text);
    EXPECT_EQ(conn_->state, 0u);
    endCase();
  }
}

// An answer of the statement's operation that came again: the copy cannot
// be told from an answer to the statement's next request (the operation id
// is the statement's, the same for each of its requests), nor the answer
// before it from a stale one. The client never takes it for an answer and
// never reads it into the statement: the association ends as a protocol
// error, with the call that meets the copy. The peer answers one
// R-ExecuteDBL only, so that an INSERT taken as answered by the copy would
// be reported a success the server never gave.
TEST_F(ClientMisbehave, AnAnswerThatComesAgainEndsTheAssociation) {
  struct Case {
    const char* what;
    bool withTheAnswer;  // else between the two requests
  };
  for (const Case& k : {Case{"with the answer", true}, Case{"between two requests", false}}) {
    SCOPED_TRACE(k.what);
    auto answer = std::make_shared<std::string>();
    start({"--mute-after", "1"},
          [answer, k](size_t i, const std::string& t) {
            if (i != kFirstAnswer) return t;
            *answer = t;
            return k.withTheAnswer ? t + t : t;
          },
          6);
    ASSERT_EQ(connect(), 0);
    RDA_CliHSTMT* s = nullptr;
    ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
    const int32_t create = run(s, L"CREATE TABLE t (a INTEGER)");
    int32_t insert = -9;
    if (k.withTheAnswer) {
      EXPECT_EQ(create, RDA_CLI_ERROR);
    } else {
      EXPECT_EQ(create, RDA_CLI_SUCCESS) << lastDiag(s->errors).message << lastDiag(conn_->errors).message;
      relay_->sendToClient(*answer);
      ASSERT_TRUE(waitFor([this] { return relay_->sentToClient(); })) << "the copy is on the client's side";
      const auto begin = std::chrono::steady_clock::now();
      insert = run(s, L"INSERT INTO t VALUES (1)");
      EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s) << "the request is not sent: no wait of 6 s";
      EXPECT_EQ(insert, RDA_CLI_ERROR);
    }
    EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
    // Whatever else comes is not read, and changes nothing.
    EXPECT_EQ(run(s, L"INSERT INTO t VALUES (2)"), RDA_CLI_ERROR);
    endCase();
  }
}

// A late copy of the statement's previous answer comes in place of an
// answer, and each later answer of the statement one behind (as when the
// calls follow one another without a pause): each request of the statement
// would take the answer of the one before. An answer whose kind does not fit
// its request gives the shift away: rows to an INSERT, a row count to a
// query. One of the same kind cannot be told apart: the second INSERT takes
// the first one's answer, and the shift shows at the query after it.
TEST_F(ClientMisbehave, AnAnswerOfAnotherKindThanItsRequestEndsTheAssociation) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> statements;  // after the CREATE TABLE
    size_t shifted;                          // the first whose answer is the copy
    size_t refused;                          // the one that meets a misfit
  };
  const Case cases[] = {
      {"rows to an INSERT", {L"SELECT 1", L"INSERT INTO t VALUES (1)"}, 1, 1},
      {"a row count to a query", {L"INSERT INTO t VALUES (1)", L"SELECT a FROM t"}, 1, 1},
      {"a row count to an INSERT, then to a query",
       {L"INSERT INTO t VALUES (1)", L"INSERT INTO t VALUES (2)", L"SELECT a FROM t"}, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The server's answers from the first statement's on: the copy of the
    // one before the shifted one, then each held until the next comes.
    const size_t first = kFirstAnswer + 1 + k.shifted;
    auto before = std::make_shared<std::string>();
    auto held = std::make_shared<std::string>();
    start({}, [first, before, held](size_t i, const std::string& t) {
      if (i < first) {
        *before = t;
        return t;
      }
      std::string out = i == first ? *before : *held;
      *held = t;
      return out;
    });
    ASSERT_EQ(connect(), 0);
    RDA_CliHSTMT* s = nullptr;
    ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
    ASSERT_EQ(run(s, L"CREATE TABLE t (a INTEGER)"), RDA_CLI_SUCCESS);
    for (size_t i = 0; i < k.refused; ++i) {
      EXPECT_EQ(run(s, k.statements[i]), RDA_CLI_SUCCESS) << i;
      ASSERT_EQ(rda_cliFreeStmt(s, 0), RDA_CLI_SUCCESS);
    }
    EXPECT_EQ(run(s, k.statements[k.refused]), RDA_CLI_ERROR);
    EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
    EXPECT_NE(firstDiag(conn_->errors).find("does not fit its request"), std::string::npos) << firstDiag(conn_->errors);
    EXPECT_EQ(s->errors.count, 0u) << "nothing of the answer is kept: " << lastDiag(s->errors).message;
    EXPECT_EQ(s->cols.count, 0u);
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
    endCase();
  }
  // A prepared INSERT whose execution meets the copy of the statement's
  // query's answer: the answers of the query, the PREPARE, then the copy in
  // place of the EXECUTE's.
  const size_t query = kFirstAnswer + 1;
  auto rows = std::make_shared<std::string>();
  start({}, [query, rows](size_t i, const std::string& t) {
    if (i == query) *rows = t;
    return i == query + 2 ? *rows : t;
  });
  ASSERT_EQ(connect(), 0);
  RDA_CliHSTMT* s = nullptr;
  ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
  ASSERT_EQ(run(s, L"CREATE TABLE t (a INTEGER)"), RDA_CLI_SUCCESS);
  ASSERT_EQ(run(s, L"SELECT 1"), RDA_CLI_SUCCESS);
  ASSERT_EQ(rda_cliFreeStmt(s, 0), RDA_CLI_SUCCESS);
  ASSERT_EQ(rda_cliPrepareW(s, L"INSERT INTO t VALUES (1)", RDA_CLI_NTS), RDA_CLI_SUCCESS) << lastDiag(s->errors).message;
  EXPECT_EQ(rda_cliExecute(s), RDA_CLI_ERROR);
  EXPECT_NE(firstDiag(conn_->errors).find("does not fit its request"), std::string::npos) << firstDiag(conn_->errors);
  EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
  endCase();
}

// The answer to the R-Commit that a query sends with it in autocommit mode,
// which the next request waits for before it goes: withheld, the next
// call ends at the response time-out with the association (a late answer
// could pass for another); repeated, the copy (which the RDA state machine
// refuses, no commit being under way) changes nothing, and the next call
// gets its own answer.
TEST_F(ClientMisbehave, TheAnswerOfACommitSentWithAQueryWithheldOrRepeated) {
  constexpr int kCommitAnswerTag = 0xA8;
  for (const bool repeated : {false, true}) {
    SCOPED_TRACE(repeated ? "repeated" : "withheld");
    // The relay's count of the server's TPKTs once it has the commit's
    // answer.
    auto commitAnswer = std::make_shared<std::atomic<size_t>>(0);
    start({},
          [repeated, commitAnswer](size_t i, const std::string& t) {
            if (rdaApduTags(t) != std::vector<int>{kCommitAnswerTag}) return t;
            *commitAnswer = i + 1;
            return repeated ? t + t : std::string();
          },
          2);
    ASSERT_EQ(connect(), 0);
    RDA_CliHSTMT* s = nullptr;
    ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
    rda_cliSetConnectOption(conn_, RDA_CLI_CONN_OPT_AUTOCOMMIT, 1);
    ASSERT_EQ(run(s, L"SELECT 1"), RDA_CLI_SUCCESS) << lastDiag(s->errors).message;
    EXPECT_NE(conn_->txn.commitOpId, 0) << "the commit went with the query";
    ASSERT_EQ(rda_cliFreeStmt(s, 0), RDA_CLI_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return *commitAnswer != 0 && relay_->passedOn() >= *commitAnswer; }))
        << "what the relay passes on of the commit's answer is on the client's side";
    const auto begin = std::chrono::steady_clock::now();
    const int32_t next = run(s, L"SELECT 2");
    const auto took = std::chrono::steady_clock::now() - begin;
    if (repeated) {
      EXPECT_EQ(next, RDA_CLI_SUCCESS) << lastDiag(s->errors).message << lastDiag(conn_->errors).message;
      EXPECT_EQ(conn_->errors.count, 0u);
      EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, RDA_CLI_ST_ASSOCIATED);
    } else {
      EXPECT_EQ(next, RDA_CLI_ERROR);
      EXPECT_EQ(conn_->timedOut, 2);
      EXPECT_GE(took, 1900ms);
      EXPECT_LT(took, 8s);
      EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
    }
    endCase();
  }
}

// A server that sends without pause what no request asked for: the next
// call ends within its limits, having read a bounded amount, and the
// client does not grow. Copies of an R-ExecuteDBL answer end the
// association at the first; copies of the R-Initialize answer, which the
// RDA state machine refuses one by one, end it once the client has taken
// in more of them than any request could explain.
TEST_F(ClientMisbehave, AServerThatKeepsSendingHoldsNoCallAndGrowsNothing) {
  struct Case {
    const char* what;
    size_t copied;
    size_t flood;  // octets at most, so that a client that reads them all still ends
  };
  for (const Case& k : {Case{"R-ExecuteDBL answers with rows", kFirstAnswer + 2, 16u << 20},
                        Case{"R-Initialize answers", kInitAnswer, 1024u << 20}}) {
    SCOPED_TRACE(k.what);
    auto answer = std::make_shared<std::string>();
    start({}, [answer, k](size_t i, const std::string& t) {
      if (i == k.copied) *answer = t;
      return t;
    }, 30);
    ASSERT_EQ(connect(), 0);
    RDA_CliHSTMT* s = nullptr;
    ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
    ASSERT_EQ(run(s, L"CREATE TABLE t (a INTEGER)"), RDA_CLI_SUCCESS);
    ASSERT_EQ(run(s, L"INSERT INTO t VALUES (1), (2), (3)"), RDA_CLI_SUCCESS);
    ASSERT_EQ(run(s, L"SELECT a, a, a FROM t"), RDA_CLI_SUCCESS);
    ASSERT_FALSE(answer->empty());
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const long blocksBefore = xmLive();
    relay_->floodClient(*answer, k.flood);
    ASSERT_TRUE(waitFor([this] { return relay_->flooded() >= (1u << 20); }));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(rda_cliTransact(env_, conn_, 0), RDA_CLI_ERROR) << "commit";
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(spent, 10s) << "the response time-out is 30 s";
    EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u);
    EXPECT_LT(xmLive() - blocksBefore, 1000);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L << 10) << "kilobytes of peak growth";
    endCase();
  }
}

// Copies of the R-Initialize answer ahead of the commit's answer, while the
// commit waits: the stack refuses each, which answers no request and says
// nothing, and the flood ends the association as a protocol error, the
// call's first and only record.
TEST_F(ClientMisbehave, AFloodWhileACallWaitsPutsTheProtocolErrorFirst) {
  constexpr int kCommitAnswerTag = 0xA8;
  auto init = std::make_shared<std::string>();
  start({}, [init](size_t i, const std::string& t) {
    if (i == kInitAnswer) *init = t;
    if (rdaApduTags(t) != std::vector<int>{kCommitAnswerTag}) return t;
    std::string out;
    for (int k = 0; k < 100; ++k) out += *init;
    return out + t;
  });
  ASSERT_EQ(connect(), 0);
  RDA_CliHSTMT* s = nullptr;
  ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
  ASSERT_EQ(run(s, L"CREATE TABLE t (a INTEGER)"), RDA_CLI_SUCCESS);
  EXPECT_EQ(rda_cliTransact(env_, conn_, 0), RDA_CLI_ERROR);
  EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
  EXPECT_EQ(conn_->errors.count, 1u) << "the copies the stack refused say nothing";
  EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u);
  endCase();
}

// Copies of the rollback's answer by the thousand ahead of the R-Close's
// answer, while the disconnect waits for it: the waits of a
// disconnect are bounded as the drain before a request is, and the
// connection keeps a bounded number of records.
TEST_F(ClientMisbehave, AFloodDuringTheDisconnectKeepsFewRecords) {
  constexpr size_t kRollbackAnswer = kFirstAnswer + 1;
  auto rollback = std::make_shared<std::string>();
  start({}, [rollback](size_t i, const std::string& t) {
    if (i == kRollbackAnswer) *rollback = t;
    if (i != kRollbackAnswer + 1) return t;
    std::string out;
    for (int k = 0; k < 3000; ++k) out += *rollback;
    return out + t;
  });
  ASSERT_EQ(connect(), 0);
  RDA_CliHSTMT* s = nullptr;
  ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
  ASSERT_EQ(run(s, L"CREATE TABLE t (a INTEGER)"), RDA_CLI_SUCCESS);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(rda_cliDisconnect(conn_), 1) << "ended with an abort";
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  // The protocol error alone: the copies the stack refused add nothing.
  EXPECT_EQ(conn_->errors.count, 1u);
  EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
  EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u);
}


// Every record the client keeps says something: none has an empty text.
void expectTexts(const RDA_CliErrorList& errors, const char* whose) {
  for (const CliDiag& d : cliDiags(errors)) EXPECT_FALSE(d.message.empty()) << whose << ": " << d.state;
}

// The elements of an R-ExecuteDBL answer that carries rows: its result's
// first row ([2] of the result, a SEQUENCE), that row's values ([1] around
// [1]) and its first value (a SEQUENCE); and the first description of the
// result's columns ([1], then the list [0]).
BerNode* firstRow(BerNode& result) { return berAt(result.inside, {0xA2, 0x30}); }
BerNode* rowValues(BerNode& row) { return berAt(row.inside, {0xA1, 0xA1}); }
BerNode* firstDescription(BerNode& result) { return berAt(result.inside, {0xA1, 0xA0, 0x30}); }

// An exception of the SQLSTATE `state` alone, as a row's [0] holds it.
BerNode exceptionOf(const std::string& state) { return BerNode::made(0xA0, {BerNode::primitive(0x80, state)}); }
// A row of one INTEGER value `v` ([3] in a SEQUENCE, in [1] around [1]).
BerNode rowOf(uint8_t v) {
  return BerNode::made(0x30, {BerNode::made(0xA1, {BerNode::made(0xA1, {BerNode::made(
                                                  0x30, {BerNode::primitive(0x83, std::string(1, static_cast<char>(v)))})})})});
}

// Answers that are malformed in their values, rows or descriptions, played
// in place of the server's answer to a query (its rows 1, 2 and 3), or of
// its preparation: each is a protocol error that says what was wrong, the
// association ends, and nothing of the answer is kept. An answer that is
// well formed but unexpected, a warning beside a row's values, is told as
// such a record with a text, and the rows are read. No record of the
// client has an empty text. On both roads of autocommit. The octets
// written in place are worked out from X.690: a value of [3] INTEGER with
// no contents is 83 00; a row of nothing, 30 00; an exception of SQLSTATE
// 01000 alone, A0 07 80 05 30 31 30 30 30.
TEST_F(ClientMisbehave, MalformedValuesRowsAndDescriptionsAreProtocolErrors) {
  struct Case {
    const char* what;
    std::function<bool(BerNode& result)> edit;
    const char* text;  // the protocol error's, NULL: a record of 01000 and the rows read
    bool prepared = false;
  };
  const Case cases[] = {
      {"an INTEGER of no content octets",
       [](BerNode& r) {
         BerNode* row = firstRow(r);
         BerNode* v = row != nullptr ? berAt(rowValues(*row)->inside, {0x30, 0x83}) : nullptr;
         if (v == nullptr || v->octets != std::string(1, '\1')) return false;
         v->octets.clear();
         return berWrite(*row).find(std::string("\x30\x02\x83\x00", 4)) != std::string::npos;
       },
       "could not be read (error 53014: a length its element does not allow (past what holds it, or none))"},
      {"a row of neither values nor an exception",
       [](BerNode& r) {
         BerNode* row = firstRow(r);
         if (row == nullptr) return false;
         *row = BerNode::made(0x30, {});
         return berWrite(*row) == std::string("\x30\x00", 2);
       },
       "a row of the server's answer has neither values nor an exception"},
      {"a value's SEQUENCE in primitive form",
       [](BerNode& r) {
         BerNode* row = firstRow(r);
         BerNode* v = row != nullptr ? berAt(rowValues(*row)->inside, {0x30}) : nullptr;
         if (v == nullptr) return false;
         v->id = 0x10;
         return true;
       },
       "could not be read (error 53014: an element that holds elements in primitive form)"},
      {"the [1] around a row's values in primitive form",
       [](BerNode& r) {
         BerNode* row = firstRow(r);
         BerNode* values = row != nullptr ? berAt(row->inside, {0xA1}) : nullptr;
         if (values == nullptr) return false;
         values->id = 0x81;
         return true;
       },
       "could not be read (error 53014: an element that holds elements in primitive form)"},
      {"a description's type in primitive form",
       [](BerNode& r) {
         BerNode* d = firstDescription(r);
         if (d == nullptr || d->inside.empty() || d->inside.back().id < 0xA5) return false;
         d->inside.back().id &= static_cast<uint8_t>(~0x20);
         return true;
       },
       "could not be read (error 53014: an element that holds elements in primitive form)"},
      {"an exception 01000 beside a row's values",
       [](BerNode& r) {
         BerNode* row = firstRow(r);
         if (row == nullptr || rowValues(*row) == nullptr) return false;
         row->inside.insert(row->inside.begin(), exceptionOf("01000"));
         return berWrite(row->inside.front()) == std::string("\xA0\x07\x80\x05" "01000", 9);
       },
       nullptr},
      {"a prepared query's answer with a row and the end of the data",
       [](BerNode& r) {
         if (berAt(r.inside, {0xA2}) != nullptr) return false;
         r.inside.push_back(BerNode::made(0xA2, {rowOf(7), BerNode::made(0x30, {exceptionOf("02000")})}));
         return true;
       },
       "does not fit its request", true},
  };
  for (const Case& k : cases) {
    for (const bool driverCommits : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (driverCommits ? ", the driver commits" : ", the server commits"));
      auto armed = std::make_shared<std::atomic<bool>>(false);
      auto edited = std::make_shared<std::atomic<bool>>(false);
      RDA_CliHSTMT* s = startWithTable({}, driverCommits, 3, [armed, edited, &k](size_t, const std::string& t) {
        if (!*armed || *edited) return t;
        std::string out = editExecuteAnswer(t, k.edit);
        if (out != t) *edited = true;
        return out;
      });
      ASSERT_NE(s, nullptr);
      *armed = true;
      const int32_t r = k.prepared ? rda_cliPrepareW(s, L"SELECT a FROM t", RDA_CLI_NTS) : run(s, L"SELECT a FROM t");
      EXPECT_TRUE(*edited) << "the answer was changed";
      expectTexts(s->errors, "statement");
      expectTexts(conn_->errors, "connection");
      if (k.text != nullptr) {
        EXPECT_EQ(r, RDA_CLI_ERROR);
        EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
        EXPECT_NE(firstDiag(conn_->errors).find(k.text), std::string::npos) << firstDiag(conn_->errors);
        EXPECT_EQ(s->cols.count, 0u);
        EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
      } else {
        EXPECT_EQ(r, RDA_CLI_SUCCESS_WITH_INFO) << firstDiag(s->errors);
        const std::vector<CliDiag> diags = cliDiags(s->errors);
        EXPECT_EQ(diags.size(), 1u);
        EXPECT_EQ(diags.empty() ? "" : diags[0].state, "01000");
        int32_t v = 0;
        int64_t ind = 0;
        ASSERT_EQ(rda_cliBindCol(s, 1, RDA_CLI_C_SLONG, &v, sizeof v, &ind), 0);
        for (int32_t row = 1; row <= 3; ++row) {
          EXPECT_EQ(rda_cliFetch(s), 0) << row << " " << firstDiag(s->errors);
          EXPECT_EQ(v, row);
        }
        EXPECT_EQ(rda_cliFetch(s), 100);
        EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, RDA_CLI_ST_ASSOCIATED);
      }
      endCase();
    }
  }
}
}  // namespace

namespace {

// An answer of R-Initialize, R-Commit, R-Rollback or R-Terminate that comes
// twice, the copy right after it or ahead of the next answer (while the
// next request waits): the RDA state check refuses the copy, which answers
// no request, and it is dropped without a word; the calls after it go on.
// A second R-Close answer passes the state check and ends the association:
// after its own answer as a protocol error (it answers no request), as any
// other such answer does; ahead of the next answer by the association's own
// check of the order of its services.
TEST_F(ClientMisbehave, RepeatedAnswersOfTheDialogueAndItsTransactions) {
  // After the connect (its R-Initialize and R-Open answers) and the CREATE:
  // the commit's answer, the INSERT's, then the disconnect's rollback,
  // close and terminate answers.
  constexpr size_t kCommit = kFirstAnswer + 1;
  struct Case {
    const char* what;
    size_t answer;
    bool quiet;
  };
  for (const bool late : {false, true}) {
    for (const Case& k : {Case{"R-Initialize", kInitAnswer, true}, Case{"R-Commit", kCommit, true},
                          Case{"R-Rollback", kCommit + 2, true}, Case{"R-Close", kCommit + 3, false},
                          Case{"R-Terminate", kCommit + 4, true}}) {
      SCOPED_TRACE(std::string(k.what) + (late ? ", the copy ahead of the next answer" : ", the copy after it"));
      auto copy = std::make_shared<std::string>();
      start({}, [k, late, copy](size_t i, const std::string& t) {
        if (i == k.answer) {
          *copy = t;
          return late ? t : t + t;
        }
        return late && i == k.answer + 1 ? *copy + t : t;
      });
      ASSERT_EQ(connect(), 0) << firstDiag(conn_->errors);
      EXPECT_EQ(conn_->errors.count, 0u) << firstDiag(conn_->errors);
      RDA_CliHSTMT* s = nullptr;
      ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
      ASSERT_EQ(run(s, L"CREATE TABLE t (a INTEGER)"), RDA_CLI_SUCCESS);
      EXPECT_EQ(rda_cliTransact(nullptr, conn_, 0), RDA_CLI_SUCCESS) << firstDiag(conn_->errors);
      EXPECT_EQ(run(s, L"INSERT INTO t VALUES (1)"), RDA_CLI_SUCCESS)
          << lastDiag(s->errors).message << firstDiag(conn_->errors);
      if (k.quiet) {
        EXPECT_EQ(rda_cliDisconnect(conn_), RDA_CLI_SUCCESS);
        for (const CliDiag& d : cliDiags(conn_->errors)) ADD_FAILURE() << d.state << " " << d.message;
      } else {
        EXPECT_EQ(rda_cliDisconnect(conn_), RDA_CLI_SUCCESS_WITH_INFO) << "ended with an abort";
        // After its own answer it answers no request; ahead of the
        // R-Terminate answer the association's sequence check refuses it.
        if (late) {
          EXPECT_EQ(firstDiag(conn_->errors).substr(0, 6), "08S01 ") << firstDiag(conn_->errors);
        } else {
          EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
        }
      }
      endCase();
    }
  }
}

// Every write of the client's connection fails, as after a reset by the
// other side that no read has noticed yet.
ssize_t resetWrite(int, const msghdr*, int) {
  errno = ECONNRESET;
  return -1;
}

// A request whose write fails: the call fails at once with the lost
// connection's 08S01, not with a stack error nor after the response
// time-out, and the connection is gone on both sides. The request goes
// alone, or held and written with the R-Commit that a query sends with it.
TEST_F(ClientMisbehave, ARequestWhoseWriteFailsEndsTheConnectionAtOnce) {
  for (const bool withCommit : {false, true}) {
    SCOPED_TRACE(withCommit ? "written with its commit" : "written alone");
    start({}, [](size_t, const std::string& t) { return t; }, 20);
    ASSERT_EQ(connect(), 0);
    RDA_CliHSTMT* s = nullptr;
    ASSERT_EQ(rda_cliAllocStmt(conn_, &s), 0);
    rda_cliSetConnectOption(conn_, RDA_CLI_CONN_OPT_AUTOCOMMIT, withCommit ? 1 : 0);
    const Tp0Sys saved = gTp0Sys;
    gTp0Sys.sendmsg = resetWrite;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(run(s, L"SELECT 1"), RDA_CLI_ERROR);
    const auto took = std::chrono::steady_clock::now() - begin;
    gTp0Sys = saved;
    EXPECT_LT(took, 6s) << "the response time-out is 20 s";
    const std::vector<CliDiag> diags = cliDiags(conn_->errors);
    ASSERT_FALSE(diags.empty());
    EXPECT_EQ(diags.front().state, "08S01") << diags.front().message;
    EXPECT_EQ(diags.front().message, "RDA error: Connection failure");
    EXPECT_EQ(s->errors.count, 0u) << lastDiag(s->errors).state << " " << lastDiag(s->errors).message;
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u);
    EXPECT_TRUE(relay_->finish(5)) << "the server's side of the connection ended too";
    endCase();
  }
}

// A server that sends more than was asked, or rows that do not fit their
// description: more rows than the open of a query asked for (100, the
// fetch block), a value more or a value less in each row than the result
// has columns, or a value with neither data nor the indicator of NULL
// (the server's fault, not an application's). The answer is refused as a
// protocol error before any of its rows is kept: the call fails with the
// protocol error's 08S01 first, the statement keeps no column nor value,
// and the association ends. On both roads of autocommit.
TEST_F(ClientMisbehave, AnAnswerBeyondWhatWasAskedIsAProtocolError) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* text;
  };
  const Case cases[] = {
      {"more rows", {"--answer-rows", "150"}, "brings more rows than the 100 asked for"},
      {"more values", {"--extra-value"}, "a row of the server's answer has more values than the result has columns"},
      {"fewer values", {"--missing-value"}, "a row of the server's answer has no value for column 2 of 2"},
      {"a value of neither data nor NULL", {"--bare-value"},
       "a value of column 2 of the server's answer has neither data nor the indicator of NULL"},
  };
  for (const Case& k : cases) {
    for (const bool driverCommits : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (driverCommits ? ", the driver commits" : ", the server commits"));
      RDA_CliHSTMT* s = startWithTable(k.options, driverCommits, 300, [](size_t, const std::string& t) { return t; });
      ASSERT_NE(s, nullptr);
      const long blocksBefore = xmLive();
      EXPECT_EQ(run(s, L"SELECT a, a FROM t"), RDA_CLI_ERROR);
      EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
      EXPECT_NE(firstDiag(conn_->errors).find(k.text), std::string::npos) << firstDiag(conn_->errors);
      EXPECT_EQ(s->errors.count, 0u) << lastDiag(s->errors).message;
      EXPECT_EQ(s->cols.count, 0u);
      EXPECT_LT(xmLive() - blocksBefore, 50) << "nothing of the answer is kept";
      EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
      endCase();
    }
  }
}

// A row of far more values than the result has columns costs little before
// it is refused: its values are decoded up to the first one past the
// columns its answer describes, and the rest is passed over unread. The
// call's memory stays within three times the answer's octets (decoding
// each value took over twenty times them). On both roads of autocommit.
TEST_F(ClientMisbehave, ARowOfManyValuesIsRefusedWithoutDecodingThem) {
  constexpr int kValues = 200000;
  for (const bool driverCommits : {false, true}) {
    SCOPED_TRACE(driverCommits ? "the driver commits" : "the server commits");
    auto received = std::make_shared<std::atomic<size_t>>(0);
    RDA_CliHSTMT* s = startWithTable({"--extra-values", std::to_string(kValues)}, driverCommits, 1,
                                     [received](size_t, const std::string& t) {
                                       *received += t.size();
                                       return t;
                                     });
    ASSERT_NE(s, nullptr);
    const size_t receivedBefore = received->load();
    const uint64_t allocatedBefore = allocatedBytes.load();
    EXPECT_EQ(run(s, L"SELECT a FROM t"), RDA_CLI_ERROR);
    const size_t answer = received->load() - receivedBefore;
    const uint64_t allocated = allocatedBytes.load() - allocatedBefore;
    EXPECT_GT(answer, static_cast<size_t>(kValues) * 3) << "the server sent every value";
    EXPECT_LT(allocated, answer * 3) << "the call allocated " << allocated << " octets for an answer of " << answer;
    EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
    EXPECT_NE(firstDiag(conn_->errors).find("has more values than the result has columns"), std::string::npos)
        << firstDiag(conn_->errors);
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
    endCase();
  }
}

// An answer of far more rows than its request asked for costs little before
// it is refused: its rows are decoded up to the first one past the block
// asked for (100), and the rest is passed over unread. The call's memory
// (everything it allocates, the received answer held whole until its end
// included) stays within three times the answer's octets; decoding each
// row took over ten times them. The call fails with the protocol error of
// a smaller such answer, the association ends, and the statement's next
// call says the connection is gone. On both roads of autocommit.
TEST_F(ClientMisbehave, AnAnswerOfManyRowsIsRefusedWithoutDecodingThem) {
  constexpr int kRows = 20000;
  for (const bool driverCommits : {false, true}) {
    SCOPED_TRACE(driverCommits ? "the driver commits" : "the server commits");
    auto received = std::make_shared<std::atomic<size_t>>(0);
    RDA_CliHSTMT* s = startWithTable({"--answer-rows", std::to_string(kRows)}, driverCommits, kRows,
                                     [received](size_t, const std::string& t) {
                                       *received += t.size();
                                       return t;
                                     });
    ASSERT_NE(s, nullptr);
    const size_t receivedBefore = received->load();
    const uint64_t allocatedBefore = allocatedBytes.load();
    EXPECT_EQ(run(s, L"SELECT a FROM t"), RDA_CLI_ERROR);
    const size_t answer = received->load() - receivedBefore;
    const uint64_t allocated = allocatedBytes.load() - allocatedBefore;
    EXPECT_GT(answer, static_cast<size_t>(kRows) * 10) << "the server sent every row";
    EXPECT_LT(allocated, answer * 3) << "the call allocated " << allocated << " octets for an answer of " << answer;
    EXPECT_TRUE(isProtocolError(conn_->errors)) << firstDiag(conn_->errors);
    EXPECT_NE(firstDiag(conn_->errors).find("brings more rows than the 100 asked for"), std::string::npos)
        << firstDiag(conn_->errors);
    EXPECT_EQ(s->cols.count, 0u);
    EXPECT_EQ(conn_->state & RDA_CLI_ST_ASSOCIATED, 0u) << "aborted";
    EXPECT_EQ(run(s, L"SELECT 1"), RDA_CLI_ERROR);
    EXPECT_EQ(firstDiag(conn_->errors).substr(0, 6), "08S01 ") << firstDiag(conn_->errors);
    endCase();
  }
}

}  // namespace
