// The dialogue-id suffix of R-Initialize: a process's dialogues differ by
// the time and a counter, and processes that connect at the same moment
// differ by their process ids.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "src/rdaclient/rdacli_connect.h"
#include "src/runtime/xm.h"
#include "support/clock.h"
#include "support/recordset.h"

namespace {

class DialogueId : public RecordSetTest {
 protected:
  // The suffix's octets (no client configuration: the eight octets alone).
  std::vector<uint8_t> suffix() {
    XmTree* tree = _xm_allocTree(nullptr);
    EXPECT_NE(tree, nullptr);
    const OctStgV s = rda_cliCreateDlgId(tree);
    std::vector<uint8_t> out(s.octets, s.octets + s.length);
    _xm_freeTree(tree);
    return out;
  }
  ClockSteer clock_;
};

uint32_t word(const std::vector<uint8_t>& o, size_t at) {
  return static_cast<uint32_t>(o[at]) | static_cast<uint32_t>(o[at + 1]) << 8 | static_cast<uint32_t>(o[at + 2]) << 16 |
         static_cast<uint32_t>(o[at + 3]) << 24;
}

TEST_F(DialogueId, TimeAndCounterBelowTheProcessIdLeastSignificantFirst) {
  clock_.set(1700000000, 0);
  const std::vector<uint8_t> first = suffix();
  const std::vector<uint8_t> second = suffix();
  ASSERT_EQ(first.size(), 8u);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(word(second, 0), word(first, 0) + 1) << "the counter moves on within the second";
  EXPECT_GE(word(first, 0), 1700000000u);
  EXPECT_EQ(word(first, 4), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(word(second, 4), static_cast<uint32_t>(getpid()));
}

// A child forked now has this process's counter and clock: only the process
// id tells the two dialogues apart.
TEST_F(DialogueId, ProcessesConnectingInTheSameSecondDiffer) {
  clock_.set(1700000000, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::vector<uint8_t> mine = suffix();
    const ssize_t n = write(pipeFds[1], mine.data(), mine.size());
    _exit(n == static_cast<ssize_t>(mine.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  const std::vector<uint8_t> mine = suffix();
  std::vector<uint8_t> theirs(8);
  EXPECT_EQ(read(pipeFds[0], theirs.data(), theirs.size()), 8);
  close(pipeFds[0]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(word(theirs, 0), word(mine, 0)) << "same time, same counter";
  EXPECT_EQ(word(theirs, 4), static_cast<uint32_t>(child));
  EXPECT_NE(theirs, mine);
}

}  // namespace
