/*
 * A gtest fixture that points the call-trace writer at a file in a fresh temporary directory, with
 * multi-threading off and a fixed main thread id. TearDown restores the saved cap, thread id and
 * switch. Helpers read the file and check how a capped file ends.
 */
#include "support/call_trace.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "common/qvthread.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/tm.h"
#include "support/recordset.h"

namespace fs = std::filesystem;

std::string readWholeFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void expectStopsAtTheFirstTruncationLine(const std::string& text, size_t cap, size_t lineLength) {
  const std::string truncated = "================ LOG FILE TRUNCATED ================\n";
  const size_t at = text.find(truncated);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at + truncated.size(), text.size()) << "written after it: " << text.substr(at, 200);
  EXPECT_LE(at, cap);
  std::istringstream lines(text.substr(0, at));
  size_t count = 0;
  for (std::string l; std::getline(lines, l); ++count) EXPECT_EQ(l.size(), lineLength) << l;
  // Each line takes lineLength + 1 octets with its newline. With cap 1000 and lineLength 99, ten
  // lines fit, so at least eight must be there.
  EXPECT_GE(count + 2, cap / (lineLength + 1));
}

void CallTrace::SetUp() {
  ensureProcessMutexes();
  char tmpl[] = "/tmp/trtestXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  file_ = dir_ / "calls.log";
  savedCap_ = giTmLogFileMaxSize;
  savedThreadId_ = glMainThreadId;
  savedSwitch_ = QvMultiThread;
  QvSetMultiThread(0);
  QvSetMainThreadId(0x7F2A);
  reset();
}

void CallTrace::TearDown() {
  reset();
  giTmLogFileMaxSize = savedCap_;
  QvSetMainThreadId(savedThreadId_);
  QvSetMultiThread(savedSwitch_);
  fs::remove_all(dir_);
}

void CallTrace::reset() {
  tr_shutdown();
  gTraceCB = TraceCB{};
  giTrTraceTruncationMessage = 1;
}

void CallTrace::start(uint64_t formatFlags, int32_t closeAfterLine) {
  ASSERT_EQ(tr_init("prog", file_.c_str(), 0, formatFlags, closeAfterLine), 1);
  // The cap goes to 0 only after tr_init has run.
  giTmLogFileMaxSize = 0;
}

std::string CallTrace::trace() {
  // Closing the writer first makes the file complete before it is read.
  tr_shutdown();
  return readWholeFile(file_);
}
