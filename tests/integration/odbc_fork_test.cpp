// A process forks while its threads run calls, through unixODBC and linked
// to the driver itself, on both roads of autocommit mode: each child uses
// the driver afresh, and the parent's connections answer the child an
// error at once (tests/integration/odbcapp/odbc_fork.c).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/stack.h"

namespace {

class ForkedApplications : public ::testing::TestWithParam<PeerRoad> {
 protected:
  void SetUp() override {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    std::vector<std::string> options = {"--user", "u:p"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    StackConfig c;
    c.serverPort = peer_->port();
    writeStackConfig(box_->dir(), c);
    // unixODBC serialises nothing itself: the driver's own locks are used.
    std::ofstream(box_->dir() / "odbcinst.ini", std::ios::app) << "Threading=0\n";
  }

  // Twenty forks while two threads query a shared connection and two
  // connect connections of their own: before, a child hung (a lock a
  // parent thread held at the fork stayed held in the child) in about a
  // fork in four, and one disconnected the parent's connection. Each child
  // is given 30 seconds, where it needs well under one.
  void expectEveryChildConnects(const char* program) {
    const ProgramRun r = box_->run({program, "rdatest", "u", "p", "20"}, "", std::chrono::seconds(240), false);
    expectCleanRun(r, program);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("children 20 of 20 hung 0\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(" wrong 0 shared connection answers\n"), std::string::npos) << r.out << r.err;
  }

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
};

// unixODBC takes locks of its own in every call and has no fork handlers:
// a child may wait on one of them that a parent thread held (under
// ThreadSanitizer's slower calls 2 forks in 40 did, in its SQLDisconnect),
// which no driver can prevent. The tsan stage runs the program linked to
// the driver.
TEST_P(ForkedApplications, EveryChildOfAThreadedProcessConnectsAfreshThroughUnixOdbc) {
  expectEveryChildConnects(ODBC_FORK_UNIXODBC);
}

TEST_P(ForkedApplications, EveryChildOfAThreadedProcessConnectsAfreshLinkedToTheDriver) {
  expectEveryChildConnects(ODBC_FORK_DIRECT);
}

INSTANTIATE_TEST_SUITE_P(Roads, ForkedApplications, ::testing::ValuesIn(peerRoads()), PeerRoadName());

}  // namespace
