// A connection disconnected, and freed, while other threads of the
// application call on it (tests/integration/odbcapp/odbc_disconnect.c),
// through unixODBC and linked to the driver, on both roads of autocommit
// mode: every call returns with an answer the phase of the disconnect
// allows, and the program ends in every round. Under ThreadSanitizer the
// same program shows that a race the driver's handle look-ups stand beside
// is reported: the sanitizer checks the synchronisation that ships.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/stack.h"

namespace {

class DisconnectBesideCalls : public ::testing::TestWithParam<PeerRoad> {
 protected:
  void SetUp() override {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    // unixODBC serialises nothing itself: the driver's own locks are used.
    std::ofstream(box_->dir() / "odbcinst.ini", std::ios::app) << "Threading=0\n";
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", joined({"--user", "u:p"}, GetParam().options));
    ASSERT_GT(peer_->port(), 0);
    StackConfig c;
    c.serverPort = peer_->port();
    writeStackConfig(box_->dir(), c);
  }

  // The program's rounds: it ends by itself well within the limit, or it
  // hangs. A run makes a connection a round, 60 at most: beyond 65 in one
  // process the statements' operation ids reach those of the transaction
  // requests (65536 on), and the server may refuse one that an outstanding
  // other has (HZ150), a matter apart from these tests.
  void expectRounds(const char* program, const std::string& rounds, const std::string& threads,
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = {program, "rounds", rounds, threads, "rdatest", "u", "p"};
    argv.insert(argv.end(), more.begin(), more.end());
    const ProgramRun r = box_->run(argv, "", std::chrono::seconds(240), false);
    expectCleanRun(r, std::string(program) + " rounds");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("rounds " + rounds + " calls "), std::string::npos) << r.out << r.err;
  }

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
};

// Through unixODBC, whose disconnect frees the driver's connection: calls
// under way on the connection's statements, and calls that meet the
// disconnect or the free, each return.
TEST_P(DisconnectBesideCalls, ThroughUnixOdbcEveryCallReturns) {
  for (int run = 0; run < 2; ++run) expectRounds(ODBC_DISCONNECT_UNIXODBC, "60", "4");
}

// Linked to the driver: the disconnect (and the free of the connection after
// it) before the threads' first call, as they begin and while they call, on
// the direct road of the cheap calls and the numbered road; each thread's
// calls after the disconnect answer invalid handle for a statement and 08003
// or success for the connection (invalid handle once it is freed).
TEST_P(DisconnectBesideCalls, LinkedDirectlyEveryCallReturns) {
  expectRounds(ODBC_DISCONNECT_DIRECT, "60", "4");
  expectRounds(ODBC_DISCONNECT_DIRECT, "60", "4", {"free"});
}

INSTANTIATE_TEST_SUITE_P(Roads, DisconnectBesideCalls, ::testing::ValuesIn(peerRoads()), PeerRoadName());

#if defined(__SANITIZE_THREAD__)
// A write and a read of one variable by two threads, with nothing between
// them but calls of the driver on connections of their own: the driver's
// handle look-ups order no two threads, and ThreadSanitizer reports the
// race as the first thing it reports (a race of the driver's own would come
// first and name something else).
TEST(DriverUnderThreadSanitizer, ARaceBesideTheDriversCallsIsReported) {
  OdbcAppSandbox box(RDADRIVER_PATH, "rdatest", "");
  PeerProcess peer(box.dir() / "peer", {"--user", "u:p"});
  ASSERT_GT(peer.port(), 0);
  StackConfig c;
  c.serverPort = peer.port();
  writeStackConfig(box.dir(), c);
  box.setEnv("TSAN_OPTIONS", "halt_on_error=1 exitcode=66");
  const ProgramRun r =
      box.run({ODBC_DISCONNECT_DIRECT, "planted", "rdatest", "u", "p"}, "", std::chrono::seconds(60), false);
  EXPECT_EQ(r.status, 66) << r.out << r.err;
  EXPECT_NE(r.err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("gPlanted"), std::string::npos) << r.err;
}
#endif

}  // namespace
