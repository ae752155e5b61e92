// A process forks while its threads run calls, through unixODBC and linked
// to the driver itself, on both roads of autocommit mode: each child uses
// the driver afresh, and the parent's connections answer the child an
// error at once (tests/integration/odbcapp/odbc_fork.c).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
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
  // fork in four, and one disconnected the parent's connection. A child
  // that waits for good is ended at once, any other after 30 seconds where
  // it needs well under one. The program tells apart the hangs that are
  // not the driver's (odbc_fork.c says how): a child that inherited a lock
  // of unixODBC's whose holder was at the fork in unixODBC's own code or
  // had entered, after the driver's fork handler, one of the calls unixODBC
  // makes under its locks, or one of the sanitizer runtime's, whose
  // allocator has no fork handlers. Every other hang fails; and most
  // children connect, so that the run still shows the driver in the
  // children.
  void expectEveryChildConnects(const char* program, bool throughUnixOdbc) {
    const ProgramRun r = box_->run({program, "rdatest", "u", "p", "20"}, "", std::chrono::seconds(240), false);
    expectCleanRun(r, program);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::smatch m;
    static const std::regex kSummary("children (\\d+) of 20 hung 0 unixODBC (\\d+) sanitizer (\\d+)\n");
    ASSERT_TRUE(std::regex_search(r.out, m, kSummary)) << r.out << r.err;
    const int children = std::stoi(m[1]), unixOdbc = std::stoi(m[2]), sanitizer = std::stoi(m[3]);
    EXPECT_EQ(children + unixOdbc + sanitizer, 20) << r.out;
    EXPECT_GE(children, 14) << r.out;
    if (!throughUnixOdbc) {
      EXPECT_EQ(unixOdbc, 0) << r.out;
    }
    EXPECT_NE(r.out.find(" wrong 0 shared connection answers\n"), std::string::npos) << r.out << r.err;
  }

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
};

// unixODBC takes locks of its own and has no fork handlers: a child may
// wait on one that a parent thread held in unixODBC's own code, or took
// and entered the driver with while the fork was under way, which no
// driver can prevent; the driver holds no thread of unixODBC's that was
// inside it with such a lock when the fork began (before, it did, and such
// hangs came in about a fork in ten under the address sanitizer). The tsan
// stage runs the program linked to the driver.
TEST_P(ForkedApplications, EveryChildOfAThreadedProcessConnectsAfreshThroughUnixOdbc) {
  expectEveryChildConnects(ODBC_FORK_UNIXODBC, true);
}

TEST_P(ForkedApplications, EveryChildOfAThreadedProcessConnectsAfreshLinkedToTheDriver) {
  expectEveryChildConnects(ODBC_FORK_DIRECT, false);
}

INSTANTIATE_TEST_SUITE_P(Roads, ForkedApplications, ::testing::ValuesIn(peerRoads()), PeerRoadName());

}  // namespace
