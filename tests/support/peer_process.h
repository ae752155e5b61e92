// rdapeer (tests/peer) as a process of a test: started with its options in
// a directory of the test, its port read from the first line it writes,
// stopped with SIGTERM (killed if it does not go) and never left behind.
// Test programs that use it depend on the rdapeer target.
//
//   PeerProcess peer(sandbox.dir() / "peer", {"--user", "scott:tiger"});
//   ASSERT_GT(peer.port(), 0);
//   ... clients connect to 127.0.0.1:peer.port() ...
//   EXPECT_EQ(peer.stop(), 0);
//
// readPeerRecord reads the file of its --record option.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class PeerProcess {
 public:
  // rdapeer --dir `dir` --idle 60 --end-with-parent and `options` (a later
  // --idle wins); `dir` is made when it is missing. Waits up to 5 s for the
  // port.
  PeerProcess(const std::filesystem::path& dir, const std::vector<std::string>& options);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The port it listens on; 0 when it did not start.
  int port() const { return port_; }
  // Its process id (a test may end it as a crash would, with SIGKILL).
  pid_t pid() const { return pid_; }
  // The exit status once it has ended by itself within `limit`; -1 when it
  // has not (it goes on running) or is gone.
  int wait(std::chrono::milliseconds limit);
  // The processes the peer has forked and that still run.
  size_t children() const;
  // SIGTERM, then the exit status (-1: it had to be killed or was gone).
  int stop();
  // What it has written on standard error so far (shown on the test's
  // standard error when the object goes).
  std::string errors() const;

 private:
  // The read end of its standard output, kept open until it has ended: a
  // peer that writes after its first line (--help's text comes in more
  // than one write) would otherwise die of SIGPIPE.
  void closeOutput();
  pid_t pid_ = -1;
  int port_ = 0;
  int out_ = -1;
  std::filesystem::path errFile_;
};

// rdapeer's statement options without bit 8: it leaves the commits of
// autocommit mode to the driver and holds every transaction whole (by
// default it applies autocommit itself).
inline const std::vector<std::string> kPeerDriverCommits = {"--info", "8196=3"};
// The two roads of autocommit mode, as a parameter of a test that runs on
// both: the peer applies autocommit itself (its default), or leaves the
// commits to the driver.
struct PeerRoad {
  const char* name;  // the test's name suffix
  std::vector<std::string> options;
};
inline std::vector<PeerRoad> peerRoads() { return {{"PeerCommits", {}}, {"DriverCommits", kPeerDriverCommits}}; }
// How GoogleTest shows the parameter (in the test lists of CTest too).
inline void PrintTo(const PeerRoad& road, std::ostream* os) { *os << road.name; }
// INSTANTIATE_TEST_SUITE_P(Roads, Suite, ::testing::ValuesIn(peerRoads()), PeerRoadName());
struct PeerRoadName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};
// `a` followed by `b`.
inline std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The path of the rdapeer program, for tests that start it in other ways.
std::string rdapeerProgram();

// One line of the peer's record: its kind ("R-Initialize", "R-ExecuteDBL")
// and its fields in order, values unescaped ("row" fields have none).
struct PeerRecordLine {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
  // The first field of that name.
  std::optional<std::string> field(const std::string& name) const;
  // The values of every field of that name, in order.
  std::vector<std::string> all(const std::string& name) const;
};
std::vector<PeerRecordLine> readPeerRecord(const std::filesystem::path& file);
