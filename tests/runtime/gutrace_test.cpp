#include "src/runtime/gutrace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qvthread.h"
#include "src/runtime/tm.h"
#include "src/runtime/tracefile.h"
#include "support/call_trace.h"
#include "support/processes.h"
#include "support/recordset.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) { return readWholeFile(p); }

// What ended a full file before the truncation line stood last in it.
const std::string kMarker(5, '\x0c');
const std::string kTruncated = "================ LOG FILE TRUNCATED ================\n";

TEST_F(CallTrace, OpenBeforeInitIsRefusedWithAMessage) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(tr_open("ODBC", 1), nullptr);
  EXPECT_EQ(tr_def_open("JDBC"), nullptr);
  tr_trace("src/x", 1, nullptr, 0xFF, "nothing");
  tr_options(nullptr, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tr_open():Error: Trace Module was not initialized\n"
            "tr_def_open():Error: Trace Module was not initialized\n");
}

TEST_F(CallTrace, TwentyFiveHandlesWithDefaultAndAClosedSlotIsReused) {
  ASSERT_EQ(tr_init("prog", file_.c_str(), 7, 0, 0), 1);
  EXPECT_EQ(tr_init("other", nullptr, 0, 0, 0), 1);  // once per process
  EXPECT_STREQ(gTraceCB.fileName, file_.c_str());
  ASSERT_EQ(gTraceCB.defaultHandle, &gTraceCB.handles[0]);
  EXPECT_STREQ(gTraceCB.defaultHandle->name, "DEFAULT");
  EXPECT_EQ(gTraceCB.defaultHandle->mask, 7u);
  EXPECT_EQ(gTraceCB.count, 1);

  std::vector<TrHandle> opened;
  for (int i = 1; i < TR_MAX_HANDLES; ++i) opened.push_back(tr_open(("H" + std::to_string(i)).c_str(), 1));
  EXPECT_EQ(std::set<TrHandle>(opened.begin(), opened.end()).size(), 24u);
  EXPECT_EQ(opened.front(), &gTraceCB.handles[1]);
  EXPECT_EQ(gTraceCB.count, 25);
  EXPECT_EQ(tr_open("full", 1), nullptr);
  EXPECT_EQ(tr_def_open("full"), nullptr);

  tr_close(opened[5]);
  tr_close(opened[5]);  // twice: counted once
  EXPECT_EQ(gTraceCB.count, 24);
  const TrHandle again = tr_def_open("a name longer than twenty-seven characters");
  EXPECT_EQ(again, opened[5]);
  EXPECT_STREQ(again->name, "a name longer than twenty-s");
  EXPECT_EQ(again->mask, 7u);
}

TEST_F(CallTrace, LevelMaskAndFormatFlagsShapeTheLine) {
  start();
  const TrHandle h = tr_open("ODBC", 63);
  const struct {
    uint64_t flags;
    uint64_t level;
    const char* line;  // NULL: nothing written
  } cases[] = {
      {0, 64, nullptr},
      {0, 2, " [TID: 7F2A], lmocomm:120: SQLFetch 1\n"},
      {0, 32 | 2, " SQLFetch 1\n"},
      {4, 8, "ERR: [TID: 7F2A], lmocomm:120: SQLFetch 1\n"},
      {4, 16, "INFO: [TID: 7F2A], lmocomm:120: SQLFetch 1\n"},
      {1 | 4, 32 | 1, "ODBC: ERR: SQLFetch 1\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    gTraceCB.formatFlags = c.flags;
    tr_trace("src/lmocomm", 120, h, c.level, "SQLFetch %d", 1);
    if (c.line != nullptr) expected += c.line;
  }
  EXPECT_EQ(trace(), expected);
}

TEST_F(CallTrace, DefaultAndForeignHandles) {
  start();
  tr_options(nullptr, 4);
  tr_trace("src/a", 1, nullptr, 4, "through default");
  TrHandleSlot foreign{1, "X", ~uint64_t{0}};
  tr_trace("src/a", 2, &foreign, 4, "foreign");
  tr_options(&foreign, 0);
  EXPECT_EQ(foreign.mask, ~uint64_t{0});
  const TrHandle h = tr_open("H", 4);
  tr_close(h);
  tr_trace("src/a", 3, h, 4, "closed");
  EXPECT_EQ(trace(), " [TID: 7F2A], a:1: through default\n");
}

TEST_F(CallTrace, WithoutAFileNarrowLinesGoToStdoutAndWideLinesToStderr) {
  ASSERT_EQ(tr_init("prog", nullptr, 0, 0, 0), 1);
  giTmLogFileMaxSize = 0;
  const TrHandle h = tr_open("ODBC", 63);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  tr_trace("src/lmocomm", 7, h, 2, "narrow");
  tr_tracew("src/lmocomm", 8, h, 2, L" wide %ls\n", L"\u00e9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "<UNICODE>[TID: 7F2A], src/lmocomm:8:  wide \xc3\xa9\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " [TID: 7F2A], lmocomm:7: narrow\n");
}

TEST_F(CallTrace, WideLineColumnsDumpAndConversionFailure) {
  start(1 | 4);
  const TrHandle h = tr_open("ODBC", 63 | TR_MASK_HEX_DUMP);
  tr_tracew("src/lmocomm", 9, h, 8, L"%ls", L"Hi");
  const wchar_t bad[] = {static_cast<wchar_t>(-5), 0};
  tr_tracew("src/lmocomm", 10, h, 32 | 16, L"%ls", bad);
  EXPECT_EQ(trace(),
            "ODBC:<UNICODE>ERR: :<UNICODE>[TID: 7F2A], src/lmocomm:9: Hi"
            "ODBC:<UNICODE>ERR: :<UNICODE>[TID: 7F2A]:<Unicode Trace:Hex>\n"
            "    0: 48 00 00 00 69 00 00 00 " +
                std::string(8 * 3, ' ') +
                "  |  H...i...\n"
                "ODBC:<UNICODE>INFO: :Error converting the trace message to UTF8\n"
                "ODBC:<UNICODE>INFO: :<Unicode Trace:Hex>\n"
                "    0: fb ff ff ff " +
                std::string(12 * 3, ' ') + "  |  ....\n");
}

TEST_F(CallTrace, HexDumpRows) {
  start();
  const TrHandle h = tr_open("ODBC", 2);
  const unsigned char data[18] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',
                                  0x0a, '~'};
  tr_dumpHex(h, 4, "masked", data, sizeof data);
  tr_dumpHex(h, 2, "Buffer", data, sizeof data);
  EXPECT_EQ(trace(),
            "<UNICODE>[TID: 7F2A]:Buffer\n"
            "    0: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   |  0123456789abcdef\n"
            "   10: 0a 7e " +
                std::string(14 * 3, ' ') + "  |  .~\n");
}

TEST_F(CallTrace, FullFileIsMarkedOnceThenDropsEverything) {
  std::ofstream(file_, std::ios::binary) << std::string(1024, 'x');
  start();
  giTmLogFileMaxSize = 1024;
  const TrHandle h = tr_open("ODBC", 63);
  tr_trace("src/a", 1, h, 2, "first");
  const std::string expected = std::string(1024, 'x') + kTruncated;
  EXPECT_EQ(trace(), expected);
  tr_trace("src/a", 2, h, 2, "second");
  tr_tracew("src/a", 3, h, 2, L"wide\n");
  tr_dumpHex(h, 2, "dump", "ab", 2);
  EXPECT_EQ(trace(), expected);
}

// The file stops at its cap: a line or a dump goes whole while the file
// stays within the cap with it; the first that would pass it is replaced by
// the truncation line, which ends the file, and nothing is written after
// that.
TEST_F(CallTrace, TheFileStopsAtItsCap) {
  struct Case {
    const char* what;
    std::function<void(TrHandle)> pass;  // the record that would pass the cap
  };
  const Case cases[] = {
      {"a line", [](TrHandle h) { tr_trace("src/a", 1, h, 2 | 32, "%s", std::string(30, 'z').c_str()); }},
      {"a wide line", [](TrHandle h) { tr_tracew("src/a", 2, h, 2 | 32, L"%ls", std::wstring(30, L'z').c_str()); }},
      {"a dump", [](TrHandle h) { tr_dumpHex(h, 2 | 32, "dump", "ab", 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file_, std::ios::binary) << std::string(1000, 'x');
    giTrTraceTruncationMessage = 1;
    start();
    giTmLogFileMaxSize = 1024;
    const TrHandle h = tr_open("ODBC", 63);
    tr_trace("src/a", 3, h, 2 | 32, "%s", std::string(18, 'y').c_str());  // a blank, 18 bytes, a newline: 1020
    const std::string full = std::string(1000, 'x') + " " + std::string(18, 'y') + "\n";
    EXPECT_EQ(trace(), full);
    c.pass(h);
    EXPECT_EQ(trace(), full + kTruncated);
    tr_trace("src/a", 4, h, 2 | 32, "%s", "");
    EXPECT_EQ(trace(), full + kTruncated) << "nothing after the truncation line";
    reset();
  }
}

// A later process finds the file full and marked (by the truncation line,
// or by the marker of older runs): it writes nothing, not even a second
// truncation line, also where the file ends below the cap (the record that
// would have passed it was left out).
TEST_F(CallTrace, FileAlreadyMarkedIsNotMarkedAgain) {
  const struct {
    std::string end;
    size_t size;
  } cases[] = {{kTruncated, 2000}, {kMarker, 2000}, {kTruncated, 900}};
  for (const auto& [end, size] : cases) {
    SCOPED_TRACE(size);
    const std::string before = std::string(size - end.size(), 'x') + end;
    std::ofstream(file_, std::ios::binary) << before;
    giTrTraceTruncationMessage = 1;
    start();
    giTmLogFileMaxSize = 1024;
    const TrHandle h = tr_open("ODBC", 63);
    tr_trace("src/a", 1, h, 2, "first");
    tr_trace("src/a", 2, h, 2, "second");
    EXPECT_EQ(trace(), before);
    EXPECT_EQ(giTrTraceTruncationMessage, 0);
    reset();
  }
}

// Two processes write the call trace into one file past its cap at the
// same time: the first truncation line either writes is the file's last.
TEST_F(CallTrace, TwoProcessesStopAtTheFirstTruncationLine) {
  for (const int32_t closeAfterLine : {0, 1}) {
    SCOPED_TRACE(closeAfterLine);
    std::ofstream(file_) << "";
    start(0, closeAfterLine);
    giTmLogFileMaxSize = 16384;
    const TrHandle h = tr_open("ODBC", 63);
    ASSERT_TRUE(runInProcesses(2, [h](int child) {
      for (int i = 0; i < 2000; ++i) {
        tr_trace("src/a", 1, h, 2 | 32, "child %d line %04d", child, i);
        tr_tracew("src/a", 2, h, 2 | 32, L" child %d wide %04d\n", child, i);
      }
    }));
    expectStopsAtTheFirstTruncationLine(trace(), 16384, 18);
    reset();
  }
}

// A FIFO named as the trace file, with nobody reading it, takes nothing and
// never holds the caller up (the driver is no reader of its own trace
// file): the child that writes far more than a pipe holds ends well within
// its alarm.
TEST_F(CallTrace, AFifoWithoutAReaderTakesNothingAndNeverBlocks) {
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  const std::string fifo = file_.string();
  EXPECT_TRUE(runInProcesses(1, [&fifo](int) {
    alarm(30);
    tr_init("prog", fifo.c_str(), 0, 0, 0);
    giTmLogFileMaxSize = 16384;
    const TrHandle h = tr_open("ODBC", 63);
    for (int i = 0; i < 200; ++i) tr_trace("src/a", 1, h, 2, "%s", std::string(1000, 'x').c_str());
  }));
}

// A write to a pipe whose reader has left, made while QvSigPipeBlock lives,
// fails with EPIPE and never ends the process, whose SIGPIPE keeps its
// default action; the SIGPIPE it raised is taken back. One the program had
// pending before stays pending for the program. In a child process, whose
// signal mask the test changes.
TEST(TraceSigPipe, TheWritesSigPipeIsTakenBackAndTheProgramsStays) {
  EXPECT_TRUE(runInProcesses(1, [](int) {
    std::signal(SIGPIPE, SIG_DFL);
    auto pipePending = [] {
      sigset_t pending;
      sigpending(&pending);
      return sigismember(&pending, SIGPIPE) == 1;
    };
    auto writeToALeftPipe = [] {
      int ends[2];
      if (pipe(ends) != 0) throw std::runtime_error("pipe");
      close(ends[0]);
      QvSigPipeBlock block;
      const bool failed = write(ends[1], "x", 1) < 0 && errno == EPIPE;
      close(ends[1]);
      return failed;
    };
    if (!writeToALeftPipe() || pipePending()) throw std::runtime_error("the write's SIGPIPE");
    // The program's own, pending while it blocks SIGPIPE.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    raise(SIGPIPE);
    if (!writeToALeftPipe() || !pipePending()) throw std::runtime_error("the program's SIGPIPE");
    int taken = 0;
    sigwait(&set, &taken);
  }));
}

TEST_F(CallTrace, CloseAfterEachLineAppendsEveryLine) {
  std::ofstream(file_) << "earlier run\n";
  start(0, 1);
  const TrHandle h = tr_open("ODBC", 63);
  tr_trace("src/a", 1, h, 32, "one");
  EXPECT_EQ(gTraceCB.out, nullptr);
  tr_trace("src/a", 2, h, 32, "two");
  EXPECT_EQ(readFile(file_), "earlier run\n one\n two\n");
}

TEST_F(CallTrace, LongLineIsCutToTheBuffer) {
  start();
  const TrHandle h = tr_open("ODBC", 63);
  tr_trace("src/a", 1, h, 32, "%s", std::string(70000, 'q').c_str());
  EXPECT_EQ(trace(), " " + std::string(65534, 'q') + "\n");
}

TEST_F(CallTrace, TraceFileIsPrivateAndALinkIsNotFollowed) {
  const mode_t savedMask = umask(0);
  start();
  const TrHandle h = tr_open("ODBC", 63);
  tr_trace("src/a", 1, h, 32, "private");
  umask(savedMask);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  reset();
  const fs::path target = dir_ / "target.log";
  const fs::path link = dir_ / "link.log";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, link);
  ASSERT_EQ(tr_init("prog", link.c_str(), 0, 0, 0), 1);
  giTmLogFileMaxSize = 0;
  const TrHandle h2 = tr_open("ODBC", 63);
  // The line is dropped: the application's standard error is not the
  // driver's to write.
  testing::internal::CaptureStderr();
  tr_trace("src/a", 2, h2, 32, "not through the link");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFile(target), "kept\n");
}

// A name too long to keep is a file that cannot be opened: its lines are
// dropped, narrow and wide, never written to a shorter name or to the
// application's standard streams.
TEST_F(CallTrace, OverlongFileNameDropsTheLinesNotWritingAShorterName) {
  const std::string longName = (dir_ / std::string(300, 'n')).string();
  ASSERT_EQ(tr_init("prog", longName.c_str(), 0, 0, 0), 1);
  giTmLogFileMaxSize = 0;
  EXPECT_EQ(gTraceCB.noFile, 0);
  EXPECT_STREQ(gTraceCB.fileName, "");
  const TrHandle h = tr_open("ODBC", 63);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  tr_trace("src/a", 1, h, 32, "dropped");
  tr_tracew("src/a", 2, h, 32, L"dropped");
  tr_dumpHex(h, 32, "dropped", "ab", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CallTrace, ConcurrentLinesAreWrittenWhole) {
  QvSetMultiThread(1);
  start();
  const TrHandle h = tr_open("ODBC", 63);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([h, t] {
      for (int i = 0; i < 200; ++i) {
        tr_trace("src/a", 1, h, 32, "%d:%s", t, std::string(100, static_cast<char>('a' + t)).c_str());
        tr_tracew("src/a", 1, h, 32, L"%d:%ls\n", t, std::wstring(100, static_cast<wchar_t>(L'a' + t)).c_str());
      }
    });
  for (auto& t : threads) t.join();
  std::istringstream lines(trace());
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    const size_t at = line[0] == ' ' ? 1 : 0;
    ASSERT_EQ(line.size(), at + 102) << line;
    EXPECT_EQ(line.substr(at + 2), std::string(100, static_cast<char>('a' + (line[at] - '0'))));
  }
  EXPECT_EQ(n, 1600);
}

}  // namespace
