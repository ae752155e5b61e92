/*
 * Tests the trace manager through its public calls: the TraceFile fixture starts it with some
 * module slots and points its output at a file in a fresh temporary directory, and each test opens
 * modules, sets their class masks, traces lines, wide lines and hex dumps, then reads the file
 * back and compares it byte for byte. Reading closes the output and reopens it in append mode, so
 * later reads see a growing text. The size cap, truncation flag, header flag and thread settings
 * are process-wide, so they are saved before and restored after each test. ConfigHeader runs in
 * its own working directory with configuration files to check the configuration header and login
 * masking, and the TmLocking tests check threads and processes tracing together.
 */
#include "src/runtime/tm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qvthread.h"
#include "src/runtime/dbresource.h"
#include "src/runtime/qvinfo.h"
#include "support/call_trace.h"
#include "support/clock.h"
#include "support/processes.h"
#include "support/recordset.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, since
// nothing is inserted from the failed stream.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Counts non-overlapping matches: each search resumes at the end of the last match, so
  // count("aaaa", "aa") is 2, not 3.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Sets an environment variable for the lifetime of the object.
class EnvGuard {
 public:
  // The old value is copied before the change, so the destructor can tell a variable that was
  // unset from one set to an empty string.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    // A null value unsets the variable for the guard's lifetime instead of setting it.
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    // Puts back the saved value, or unsets the variable when it had none at construction.
    if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // Empty when the variable did not exist at construction.
  std::optional<std::string> saved_;
};

// The trace manager started with `slots` module slots and its output in a
// trace file of a fresh temporary directory; the process-wide trace state
// is put back afterwards.
class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureProcessMutexes();
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the new directory's name afterwards.
    char tmpl[] = "/tmp/tmtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "trace.log";
    // Saved here and restored in TearDown, because tests change these process-wide values.
    savedCap_ = giTmLogFileMaxSize;
    savedThreadId_ = glMainThreadId;
    savedSwitch_ = QvMultiThread;
    bConfigInfoTraced = 1;  // the header has its own tests
    // Each test starts with the truncation line still allowed; the cap tests show it drops to 0
    // once the line is in the file.
    giTmTraceTruncationMessage = 1;
  }
  void TearDown() override {
    // Shuts the manager down and closes the output (the empty name) before the directory is
    // removed, so no later line goes into a deleted file.
    tm_shutdown();
    tm_output("", 0, 0);
    // Cleared so a hook a test may have left set does not carry into the next test.
    tmOutFunc = nullptr;
    giTmLogFileMaxSize = savedCap_;
    giTmTraceTruncationMessage = 1;
    bConfigInfoTraced = 0;
    QvSetMainThreadId(savedThreadId_);
    QvSetMultiThread(savedSwitch_);
    fs::remove_all(dir_);
  }
  void start(int32_t slots) {
    // tm_init must succeed on each start; the tests that call start again shut the manager down
    // first.
    ASSERT_EQ(tm_init(slots), 1);
    // A cap of 0 is used by every test here that expects no truncation line; the cap tests set
    // their own cap after start.
    giTmLogFileMaxSize = 0;
    // Append is off, so the file is emptied when the first line opens it; tests that prefill the
    // file name it again with append on before tracing.
    tm_output(file_.c_str(), 0, 0);
  }
  // Every thread is seen as thread 7F2A.
  void pinThread() {
    // With the multithread switch off the line shows the main thread id, so the expected texts
    // need not know the real thread.
    QvSetMultiThread(0);
    QvSetMainThreadId(0x7F2A);
  }
  std::string trace() {
    tm_output("", 0, 0);  // closes the file, so that all of it is on disk
    std::string text = readFile(file_);
    // Reopened with append on, so the next read sees this text followed by later lines rather than
    // an emptied file.
    tm_output(file_.c_str(), 1, 0);
    return text;
  }

  fs::path dir_;
  fs::path file_;
  int32_t savedCap_ = 0;
  uint64_t savedThreadId_ = 0;
  int32_t savedSwitch_ = 1;
};

TEST_F(TraceFile, OpenTakesTheHighestFreeSlotAndRefusesDuplicatesAndOverflow) {
  start(3);
  // A second tm_init still returns 1 but keeps the slot count of the first, 3.
  EXPECT_EQ(tm_init(5), 1);  // once per process
  EXPECT_EQ(tmNumModules.load(), 3);
  // Slots are given from the top down: with three slots the opens get 2, then 1, then 0.
  EXPECT_EQ(tm_open("A: ", "a"), 2);
  EXPECT_EQ(tm_open("B: ", "b"), 1);
  EXPECT_EQ(tm_open("C: ", "c"), 0);
  // The duplicate name is reported before the fullness check, as the trace below shows the
  // duplicate message first.
  EXPECT_EQ(tm_open("B2: ", "b"), -1);
  EXPECT_EQ(tm_open("D: ", "d"), -1);
  EXPECT_EQ(trace(), "TM: Duplicate getoptName\nTM: All Modules in use\n");

  // Closing frees slot 1; a site on the closed handle is off whatever class bits are asked.
  tm_close(1);
  EXPECT_EQ(TM_validMod(1), 0);
  EXPECT_EQ(tm_siteOn(1, 0xFFFFFFFF), 0);
  // The freed slot 1 is the only free one, so the next open takes it.
  EXPECT_EQ(tm_open("D: ", "d"), 1);
  EXPECT_EQ(TM_validMod(1), 1);
  // Handles outside 0..slots-1 are invalid, on both sides of the range.
  EXPECT_EQ(TM_validMod(3), 0);
  EXPECT_EQ(TM_validMod(-1), 0);
}

TEST_F(TraceFile, ModuleMaskDecidesWhetherASiteWrites) {
  start(2);
  const TmHandle h = tm_open("SESS: ", "sess");
  // Written before any mask is set: a newly opened module has no class on, so this line is
  // dropped.
  TM_TRACE(h, 0x10, "src/sinit", "not yet\n");
  // 0x18 holds 0x10 and 0x8 but not 0x20, which the two queries below confirm.
  tm_setMask(h, 0x18);
  EXPECT_EQ(_tm_query(h, 0x10), 1);
  EXPECT_EQ(_tm_query(h, 0x20), 0);
  TM_TRACE(h, 0x20, "src/sinit", "minor\n");
  TM_TRACE(h, 0x10, "src/sinit", "major %d\n", 1);
  // Each trace() call reopens in append mode, so the three reads check the same text.
  EXPECT_EQ(count(trace(), "major 1\n"), 1u);
  EXPECT_EQ(count(trace(), "minor"), 0u);
  EXPECT_EQ(count(trace(), "not yet"), 0u);
}

// The sites' first test is one word holding every class some module has
// on; each change of a mask or of the table keeps it.
TEST_F(TraceFile, SiteBitsHoldTheClassesOfEveryModuleAndNoMore) {
  start(3);
  EXPECT_EQ(tmSiteBits.load(), 0u);
  const TmHandle a = tm_open("A: ", "a");
  const TmHandle b = tm_open("B: ", "b");
  EXPECT_EQ(tmSiteBits.load(), 0u) << "a module opens with no class on";
  tm_setMask(a, 0x18);
  tm_setMask(b, 0x3);
  // The site word is the union of both masks: 0x18 | 0x3 = 0x1B.
  EXPECT_EQ(tmSiteBits.load(), 0x1Bu);
  EXPECT_EQ(tm_siteOn(a, 0x10), 1);
  EXPECT_EQ(tm_siteOn(b, 0x10), 0) << "another module's class";
  EXPECT_EQ(tm_siteOn(a, 0x20), 0);
  // The value is hex: b's mask becomes 0x20, replacing 0x3, so the union with a's 0x18 is 0x38.
  EXPECT_EQ(tm_setAsciiLevel("b=20"), 1);
  EXPECT_EQ(tmSiteBits.load(), 0x38u);
  EXPECT_EQ(tm_siteOn(b, 0x20), 1);
  TM_TRACE(b, 0x20, "src/sinit", "minor\n");
  tm_close(a);
  // Closing a removes its 0x18, leaving only b's 0x20 in the word.
  EXPECT_EQ(tmSiteBits.load(), 0x20u);
  EXPECT_EQ(tm_siteOn(a, 0x10), 0);
  EXPECT_EQ(count(trace(), "minor\n"), 1u);
  tm_shutdown();
  // Shutdown clears the word, so even b's site is off afterwards.
  EXPECT_EQ(tmSiteBits.load(), 0u);
  EXPECT_EQ(tm_siteOn(b, 0x20), 0);
}

TEST_F(TraceFile, LineCarriesPrefixThreadAndShortSourceName) {
  start(1);
  pinThread();
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x10);
  // The source path is cut to its last component, "src/sinit" showing as "sinit"; the time bracket
  // stays empty because the line is neither an error nor time-stamped.
  tm_traceSite(h, 0x10, "src/sinit", 12, "connect %s\n", "ok");
  EXPECT_EQ(trace(), "SESS:  [TID: 7F2A]:[] sinit:12: connect ok\n");
}

TEST_F(TraceFile, ErrorLinesAndTimestampMaskCarryTheTime) {
  // TZ is fixed to UTC and tzset rereads it, so the steered clock formats to the same local time
  // on every machine.
  EnvGuard tz("TZ", "UTC");
  tzset();
  ClockSteer clock;
  // Seconds and microseconds; the 123456 microseconds appear as the .123 milliseconds of the
  // expected lines.
  clock.set(741476948, 123456);
  start(1);
  pinThread();
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x18);
  // Class 8 lines carry the time even without a timestamp bit, while the 0x10 line just after
  // shows an empty bracket.
  tm_traceSite(h, 8, "src/sinit", 12, "error\n");
  tm_traceSite(h, 0x10, "src/sinit", 13, "event\n");
  // Adding 0x200 to the mask makes the following 0x10 line time-stamped.
  tm_setMask(h, 0x210);
  tm_traceSite(h, 0x10, "src/sinit", 14, "stamped\n");
  EXPECT_EQ(trace(),
            "SESS:  [TID: 7F2A]:[Wed Jun 30 21:49:08.123 1993] sinit:12: error\n"
            "SESS:  [TID: 7F2A]:[] sinit:13: event\n"
            "SESS:  [TID: 7F2A]:[Wed Jun 30 21:49:08.123 1993] sinit:14: stamped\n");
  tzset();
}

TEST_F(TraceFile, FormatFlagsChooseTheColumns) {
  start(1);
  pinThread();
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x10);
  const struct {
    uint32_t flags;
    const char* line;
  } cases[] = {
      {3, "SESS:  [TID: 7F2A]:[] sinit:12: m\n"},
      {2, "SESS:  m\n"},
      {1, "[TID: 7F2A]:[] sinit:12: m\n"},
      {0, "m\n"},
  };
  for (const auto& c : cases) {
    // Flag value 2 keeps the prefix and value 1 keeps the thread, time and source columns: 3
    // writes both, 0 writes only the message; the directories "/a/b/" are also cut off.
    ASSERT_NE(_tm_setFlags(h, c.flags), nullptr);
    tm_traceSite(h, 0x10, "/a/b/src/sinit", 12, "m\n");
  }
  std::string expected;
  for (const auto& c : cases) expected += c.line;
  EXPECT_EQ(trace(), expected);
  // Handle 5 lies outside a one-slot manager, so setting its flags fails with null.
  EXPECT_EQ(_tm_setFlags(5, 3), nullptr);
}

TEST_F(TraceFile, WideLineIsWrittenInUtf8AndDumpedWhenAsked) {
  start(1);
  pinThread();
  const TmHandle h = tm_open("SESS: ", "sess");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  // The wide format is expanded and then written as UTF-8: the two wide characters become a
  // two-byte and a three-byte sequence.
  TM_TRACEW(h, 0x10, "src/sinit", L"name=%ls n=%d\n", L"\u00e4\u20ac", 7);
  EXPECT_EQ(trace(), "name=\xc3\xa4\xe2\x82\xac n=7\n");

  // The 0x400 bit asks for a hex dump of the wide text after the line.
  tm_setMask(h, 0x410);
  TM_TRACEW(h, 0x10, "src/sinit", L"%ls", L"A\u00e4");
  // The dump shows the wchar_t units, four bytes each, low byte first; with two characters the row
  // holds 8 bytes, so 8 missing bytes of three columns each keep the character column aligned, and
  // bytes that are not printable show as dots.
  EXPECT_EQ(trace(),
            "name=\xc3\xa4\xe2\x82\xac n=7\n"
            "A\xc3\xa4<Unicode Trace:Hex>\n"
            "    0: 41 00 00 00 e4 00 00 00 " +
                std::string(8 * 3, ' ') + "  |  A.......\n");
}

TEST_F(TraceFile, WideLineThatCannotBeConvertedWritesNothing) {
  start(1);
  const TmHandle h = tm_open("SESS: ", "sess");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  // 0x110000 is past the last Unicode code point, so the conversion to UTF-8 fails.
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0x110000), 0};
  TM_TRACEW(h, 0x10, "src/sinit", L"%ls", bad);
  TM_TRACEW(h, 0x10, "src/sinit", L"after\n");
  // The failed line writes nothing at all, not even its convertible part, and the next line is
  // still written.
  EXPECT_EQ(trace(), "after\n");
}

TEST_F(TraceFile, AsciiLevelSetsTheMaskOfTheModuleNamedExactly) {
  start(3);
  const TmHandle sess = tm_open("SESS: ", "sess");
  const TmHandle sessx = tm_open("SESX: ", "sessx");
  const struct {
    const char* text;
    int32_t result;
    uint32_t sessMask;
  } cases[] = {
      {"sess=ff", 1, 0xff},
      {"sess:1A", 1, 0x1a},
      {"sess,10", 1, 0x10},
      {"sess", 0, 0x10},
      {"session=ff", 0, 0x10},
      {"ses=ff", 0, 0x10},
      {"sess=zz", 1, 0},
      {"sess=123456789", 1, 0xFFFFFFFF},
      {"sess=", 1, 0},
  };
  for (const auto& c : cases) {
    // '=', ':' and ',' all separate name and value, which is read as hex; a name with no value
    // returns 0 and keeps the mask; "session" and "ses" do not match "sess"; "zz" and an empty
    // value give mask 0 with result 1; nine hex digits saturate at 0xFFFFFFFF.
    EXPECT_EQ(tm_setAsciiLevel(c.text), c.result) << c.text;
    EXPECT_EQ(tmModule[sess].load()->mask.load(), c.sessMask) << c.text;
  }
  // None of the "sess" cases touched sessx, so the match is on the whole name.
  EXPECT_EQ(tmModule[sessx].load()->mask.load(), 0u);
  EXPECT_EQ(tm_setAsciiLevel("sessx=3"), 1);
  EXPECT_EQ(tmModule[sessx].load()->mask.load(), 3u);
  EXPECT_EQ(tm_setAsciiLevel(nullptr), 0);
}

TEST_F(TraceFile, FullFileGetsOneTruncationLineThenNothing) {
  {
    // The prefilled 1024 bytes are exactly the cap set below, so any further record would pass it.
    std::ofstream(file_) << std::string(1024, 'x');
  }
  start(1);
  // Naming the file again with append on keeps the prefill that start would otherwise empty.
  tm_output(file_.c_str(), 1, 0);
  giTmLogFileMaxSize = 1024;
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x10);
  // This line would pass the cap, so the truncation line is written in its place.
  TM_TRACE(h, 0x10, "src/sinit", "first\n");
  const std::string expected = std::string(1024, 'x') + "================ LOG FILE TRUNCATED ================\n";
  EXPECT_EQ(trace(), expected);
  TM_TRACE(h, 0x10, "src/sinit", "second\n");
  // After the truncation line, lines and dumps alike are dropped.
  _tm_dumpHex(h, 0x10, "dump", "abc", 3, "src/sinit", 1, 1);
  EXPECT_EQ(trace(), expected);

  // The next process that traces into the full file finds the line there
  // and adds nothing: the file does not grow by a line per start.
  giTmTraceTruncationMessage = 1;
  TM_TRACE(h, 0x10, "src/sinit", "third\n");
  EXPECT_EQ(trace(), expected);
  // Finding the truncation line already at the end of the file clears the flag, so no second line
  // is written.
  EXPECT_EQ(giTmTraceTruncationMessage, 0);
  // A full file without the line gets it once.
  {
    // Appending "more" means the file no longer ends with the truncation line, so the next record
    // adds it once more, past the cap.
    std::ofstream(file_, std::ios::app) << "more";
  }
  giTmTraceTruncationMessage = 1;
  TM_TRACE(h, 0x10, "src/sinit", "fourth\n");
  EXPECT_EQ(trace(), expected + "more" + "================ LOG FILE TRUNCATED ================\n");
}

// The file stops at its cap: a line or a dump goes whole while the file
// stays within the cap with it; the first that would pass it is replaced by
// the truncation line, and nothing is written after that, however short.
TEST_F(TraceFile, TheFileStopsAtItsCap) {
  const std::string truncated = "================ LOG FILE TRUNCATED ================\n";
  struct Case {
    const char* what;
    std::function<void(TmHandle)> pass;  // the record that would pass the cap
  };
  const Case cases[] = {
      {"a line", [](TmHandle h) { TM_TRACE(h, 0x10, "src/sinit", "%s\n", std::string(30, 'z').c_str()); }},
      {"a dump", [](TmHandle h) { _tm_dumpHex(h, 0x10, "dump", "abc", 3, "src/sinit", 1, 1); }},
      {"a wide line and its dump",
       [](TmHandle h) {
         // "wide\n" is 5 bytes in UTF-8, making 1025, so the line and its dump are replaced by one
         // truncation line.
         tm_setMask(h, 0x10 | TM_UNICODE_HEX);
         TM_TRACEW(h, 0x10, "src/sinit", L"%ls\n", L"wide");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 1000 bytes of x plus the 20-byte line below make 1020, leaving 4 bytes under the cap.
    std::ofstream(file_) << std::string(1000, 'x');
    giTmTraceTruncationMessage = 1;
    start(1);
    // Append on keeps the 1000 prefilled bytes that start emptied.
    tm_output(file_.c_str(), 1, 0);
    giTmLogFileMaxSize = 1024;
    const TmHandle h = tm_open("SESS: ", "sess");
    _tm_setFlags(h, 0);
    tm_setMask(h, 0x10);
    TM_TRACE(h, 0x10, "src/sinit", "%s\n", std::string(19, 'y').c_str());  // 1020 bytes in all
    const std::string full = std::string(1000, 'x') + std::string(19, 'y') + "\n";
    EXPECT_EQ(trace(), full);
    c.pass(h);
    EXPECT_EQ(trace(), full + truncated);
    // Resets the mask because the wide case added the hex-dump bit.
    tm_setMask(h, 0x10);
    // A one-byte line would fit within the cap (1021 bytes), yet it is still dropped.
    TM_TRACE(h, 0x10, "src/sinit", "\n");
    EXPECT_EQ(trace(), full + truncated) << "nothing after the truncation line";
    // Shut down so the next case's start can initialise the manager again.
    tm_shutdown();
  }
  // A record larger than the whole cap is never written.
  std::ofstream(file_) << "";
  giTmTraceTruncationMessage = 1;
  start(1);
  tm_output(file_.c_str(), 1, 0);
  giTmLogFileMaxSize = 1024;
  const TmHandle h = tm_open("SESS: ", "sess");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  // A record of 1101 bytes cannot fit even in an empty file: the truncation line takes its place
  // and everything after it is dropped.
  TM_TRACE(h, 0x10, "src/sinit", "%s\n", std::string(1100, 'y').c_str());
  TM_TRACE(h, 0x10, "src/sinit", "dropped\n");
  EXPECT_EQ(trace(), truncated);
}

// Two processes trace into one file past its cap at the same time: each
// sees what the other wrote, so the file holds one truncation line, as its
// last, and stays within the cap before it.
TEST_F(TraceFile, TwoProcessesStopAtTheFirstTruncationLine) {
  for (const int32_t closeAfterTrace : {0, 1}) {
    SCOPED_TRACE(closeAfterTrace);
    std::ofstream(file_) << "";
    start(1);
    // Both cases run: the file kept open between lines (0) and closed after every line (1).
    tm_output(file_.c_str(), 1, closeAfterTrace);
    giTmLogFileMaxSize = 16384;
    const TmHandle h = tm_open("SESS: ", "sess");
    _tm_setFlags(h, 0);
    tm_setMask(h, 0x10);
    // Each child writes 2000 lines of 18 bytes, 72000 bytes between the two, well past the
    // 16384-byte cap, so both children reach the cap while the other is still writing.
    ASSERT_TRUE(runInProcesses(2, [h](int child) {
      for (int i = 0; i < 2000; ++i) TM_TRACE(h, 0x10, "src/sinit", "child %d line %04d\n", child, i);
    }));
    expectStopsAtTheFirstTruncationLine(trace(), 16384, 17);
    tm_shutdown();
  }
}

TEST_F(TraceFile, HexDumpRowsHaveOffsetBytesAndCharacters) {
  start(1);
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x210);
  const unsigned char data[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                  'K', 'L', 'M', 'N', 'O', 'P', 0x00, 0x7f, 'z', 0x80};
  // Class 0x200 on its own writes no dump, though the mask holds that bit.
  _tm_dumpHex(h, 0x200, "Only time", data, 20, "src/sess/sdump", 7, 1);
  EXPECT_EQ(trace(), "");

  // 20 bytes give two rows of 16 with hex offsets, so the second row starts at "10"; its 12
  // missing bytes are padded with three spaces each, 0x00, 0x7f and 0x80 show as dots, and the
  // title line keeps the full source path, not the short one.
  _tm_dumpHex(h, 0x10, "Title", data, 20, "src/sess/sdump", 7, 1);
  // A zero length writes just the title line with no rows.
  _tm_dumpHex(h, 0x10, "Empty", data, 0, "src/sess/sdump", 8, 1);
  _tm_setFlags(h, 0);
  // With flags 0 the title line keeps neither prefix nor source.
  _tm_dumpHex(h, 0x10, "Bare", data, 16, "src/sess/sdump", 9, 1);
  EXPECT_EQ(trace(),
            "SESS:  src/sess/sdump:7 Title\n"
            "    0: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   |  ABCDEFGHIJKLMNOP\n"
            "   10: 00 7f 7a 80 " +
                std::string(12 * 3, ' ') +
                "  |  ..z.\n"
                "SESS:  src/sess/sdump:8 Empty\n"
            "Bare\n"
            "    0: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   |  ABCDEFGHIJKLMNOP\n");
}

TEST_F(TraceFile, OverlongOutputNameKeepsThePreviousOutput) {
  start(1);
  const TmHandle h = tm_open("SESS: ", "sess");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  const std::string longName = (dir_ / std::string(600, 'n')).string();
  // A 600-character name returns 1 yet leaves the previous name in place, as the checks below
  // show.
  EXPECT_EQ(tm_output(longName.c_str(), 0, 0), 1);
  // A null name returns 1 too and leaves both the name and the close-after-trace setting
  // unchanged.
  EXPECT_EQ(tm_output(nullptr, 0, 1), 1);
  TM_TRACE(h, 0x10, "src/sinit", "still here\n");
  EXPECT_EQ(std::string(sTmFileName), file_.string());
  EXPECT_EQ(bTmFileCloseAfterTrace, 0);
  EXPECT_EQ(trace(), "still here\n");
}

TEST_F(TraceFile, NamingTheSameFileAgainDoesNotEmptyIt) {
  start(1);
  const TmHandle h = tm_open("SESS: ", "sess");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  // Close after every line, so readFile below sees the content without calling trace().
  tm_output(file_.c_str(), 0, 1);  // close after every line
  TM_TRACE(h, 0x10, "src/sinit", "one\n");
  // Naming the open file again with append off does not empty it: "one" is still there after
  // "two".
  tm_output(file_.c_str(), 0, 1);
  TM_TRACE(h, 0x10, "src/sinit", "two\n");
  EXPECT_EQ(readFile(file_), "one\ntwo\n");

  // A new name is opened by the next line, emptied when append is off.
  const fs::path other = dir_ / "other.log";
  std::ofstream(other) << "old\n";
  // A different name with append off replaces the "old" content when the next line opens it.
  tm_output(other.c_str(), 0, 0);
  TM_TRACE(h, 0x10, "src/sinit", "three\n");
  tm_output("", 0, 0);
  EXPECT_EQ(readFile(other), "three\n");
  EXPECT_EQ(readFile(file_), "one\ntwo\n");
}

TEST_F(TraceFile, TraceFileIsPrivateAndALinkIsNotFollowed) {
  // umask(0) removes the process mask, so the 0600 mode checked below comes from how the file is
  // created.
  const mode_t savedMask = umask(0);
  start(1);
  const TmHandle h = tm_open("SESS: ", "sess");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  TM_TRACE(h, 0x10, "src/sinit", "private\n");
  umask(savedMask);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const fs::path target = dir_ / "target.log";
  const fs::path link = dir_ / "link.log";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, link);
  // The output now names a symbolic link to a file that already holds content.
  tm_output(link.c_str(), 1, 0);
  // The line is dropped: the application's standard error is not the
  // driver's to write.
  testing::internal::CaptureStderr();
  TM_TRACE(h, 0x10, "src/sinit", "not through the link\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The target keeps its content, so the line did not reach it through the link.
  EXPECT_EQ(readFile(target), "kept\n");
}

TEST_F(TraceFile, PrintAddrAcceptsBufferNumbersZeroToNineOnly) {
  int x = 0;
  char expected[32];
  std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&x));
  // Each of the ten buffers formats the address like "%p".
  for (int32_t n = 0; n <= 9; ++n) EXPECT_STREQ(_tm_printAddr(&x, n), expected) << n;
  // Buffers 0 and 9 are distinct memory, so two results can be used together.
  EXPECT_NE(_tm_printAddr(&x, 0), _tm_printAddr(&x, 9));
  EXPECT_STREQ(_tm_printAddr(&x, 10), "TM: invalid buffer number");
  EXPECT_STREQ(_tm_printAddr(&x, -1), "TM: invalid buffer number");
  // Any number outside 0..9, down to INT32_MIN, returns the fixed message instead.
  EXPECT_STREQ(_tm_printAddr(&x, INT32_MIN), "TM: invalid buffer number");
}

std::vector<std::pair<uint32_t, std::string>> gHookLines;
// Stores each call's class bits and text in a global, since the hook gets no context argument.
void recordHook(uint32_t bits, const char* text) { gHookLines.emplace_back(bits, text); }

TEST_F(TraceFile, LineHookGetsTheComposedLineInsteadOfTheFile) {
  EnvGuard tz("TZ", "UTC");
  tzset();
  ClockSteer clock;
  clock.set(741476948, 123456);
  start(1);
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x210);
  // A null hook and a size of 0 are both refused with 0.
  EXPECT_EQ(tm_register(64, nullptr), 0);
  EXPECT_EQ(tm_register(0, recordHook), 0);
  ASSERT_EQ(tm_register(128, recordHook), 1);
  gHookLines.clear();
  tm_traceSite(h, 0x10, "src/sinit", 12, "n=%d", 4);
  tm_traceSite(h, 0x210, "src/sinit", 13, "stamped");
  _tm_setFlags(h, 1);
  tm_traceSite(h, 0x10, "src/sinit", 14, "%s", std::string(200, 'z').c_str());
  ASSERT_EQ(gHookLines.size(), 3u);
  // The hook gets the line with neither the thread column nor a trailing newline, and no colon
  // after the line number.
  EXPECT_EQ(gHookLines[0], std::make_pair(0x10u, std::string("SESS:  sinit:12 n=4")));
  EXPECT_EQ(gHookLines[1],
            std::make_pair(0x210u, std::string("SESS:  sinit:13 stamped\tTIMESTAMP=(123 ms) Wed Jun 30 21:49:08 1993\n")));
  // Flags 1 drop the prefix, and the text is cut to 127 characters, one less than the 128
  // registered: the 9 characters of "sinit:14 " plus 118 z.
  EXPECT_EQ(gHookLines[2].second, "sinit:14 " + std::string(127 - 9, 'z'));
  // With a hook registered nothing reaches the file.
  EXPECT_EQ(trace(), "");
  tzset();
}

// The configuration header, in a working directory of its own with a main
// configuration file and a schema folder.
class ConfigHeader : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    char tmpl[] = "/tmp/tmhdrXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedCwd_ = fs::current_path();
    // The working directory becomes the temporary one, so the header finds ./mirodel.ini; TearDown
    // restores it before deleting the directory.
    fs::current_path(dir_);
    fs::create_directories(dir_ / "schema");
    // Schemapath points at the schema folder, whose two files appear in the header after
    // mirodel.ini.
    std::ofstream("mirodel.ini") << "[COMMON]\nqv_root=/opt/q\nSchemapath=" << (dir_ / "schema").string()
                                 << "\n";
    std::ofstream(dir_ / "schema/qvdrd.ini") << "[DRD]\nsales=1\n";
    std::ofstream(dir_ / "schema/qvinfo.ini") << "[INFO]\nk=v\n";
    // Cleared so the configuration lookup runs again for this test.
    gMirodelConfig_Found = 0;
    savedCap_ = giTmLogFileMaxSize;
    // The header is still pending at the start of each test.
    bConfigInfoTraced = 0;
    giTmTraceTruncationMessage = 1;
  }
  void TearDown() override {
    tm_shutdown();
    tm_output("", 0, 0);
    giTmLogFileMaxSize = savedCap_;
    bConfigInfoTraced = 0;
    fs::current_path(savedCwd_);
    fs::remove_all(dir_);
    gMirodelConfig_Found = 0;
    RecordSetTest::TearDown();
  }
  fs::path dir_;
  fs::path savedCwd_;
  int32_t savedCap_ = 0;
};

TEST_F(ConfigHeader, WrittenOnceBeforeTheFirstQualifyingLine) {
  // With MIRODEL_INI unset, the header names the ./mirodel.ini found in the working directory.
  EnvGuard ini("MIRODEL_INI", nullptr);
  EnvGuard home("HOME", nullptr);
  EnvGuard shlib("SHLIB_PATH", nullptr);
  EnvGuard cls("CLASSPATH", "/j/a.jar");
  ASSERT_EQ(tm_init(2), 1);
  giTmLogFileMaxSize = 0;
  tm_output("trace.log", 0, 0);
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x9);

  EXPECT_EQ(tm_traceConfigInfo(0), 1);  // masks within 0xf, bits 0: not yet
  EXPECT_EQ(bConfigInfoTraced, 0);
  // Adding 0x10 puts a bit above 0xf in the mask, so the first qualifying line writes the header
  // ahead of itself.
  tm_setMask(h, 0x18);
  TM_TRACE(h, 0x8, "src/sinit", "first\n");
  TM_TRACE(h, 0x8, "src/sinit", "second\n");
  // A later call writes no second header, as the single counts below show.
  tm_traceConfigInfo(0xf);
  tm_output("", 0, 0);

  const std::string text = readFile(dir_ / "trace.log");
  const std::string schema = (dir_ / "schema").string() + "/";
  const std::string expectedHead =
      "Product Version: 1.0.0.0\n"
      "MIRODEL_INI Configuration file: <./mirodel.ini>\n"
      "Platform: ILINUX\n"
      "Architecture: 64-bit\n"
      "Build: Unicode\n"
      "\n**********Contents of file:<./mirodel.ini>*********\n"
      "[COMMON]\nqv_root=/opt/q\nSchemapath=" +
      (dir_ / "schema").string() + "\n" + std::string(56, '*') + "\n" +
      "\n**********Contents of file:<" + schema + "qvdrd.ini>*********\n[DRD]\nsales=1\n" + std::string(56, '*') +
      "\n" + "\n**********Contents of file:<" + schema + "qvinfo.ini>*********\n[INFO]\nk=v\n" +
      std::string(56, '*') + "\n" + "\n**********Environment Variables  *********\nMIRODEL_INI = <NOT_SET>\n";
  // The header starts with the version, configuration file, platform, architecture and build, then
  // each file's contents framed by lines of 56 stars, then the environment variables.
  EXPECT_EQ(text.substr(0, expectedHead.size()), expectedHead);
  // Unset variables show as <NOT_SET> and set ones in angle brackets.
  EXPECT_NE(text.find("\nSHLIB_PATH = <NOT_SET>\nCLASSPATH = </j/a.jar>\nODBCINI = <"), std::string::npos);
  EXPECT_EQ(count(text, "Product Version"), 1u);
  EXPECT_EQ(count(text, "**********Environment Variables  *********"), 1u);
  const size_t first = text.find("first\n");
  ASSERT_NE(first, std::string::npos);
  // The star line closing the environment section comes before the first traced line.
  EXPECT_LT(text.find(std::string(56, '*') + "\n", text.find("Environment Variables")), first);
  EXPECT_NE(text.find("second\n"), std::string::npos);
}

TEST_F(ConfigHeader, ModuleMaskBeyondTheLowClassesAlsoTriggersIt) {
  ASSERT_EQ(tm_init(1), 1);
  giTmLogFileMaxSize = 0;
  tm_output("trace.log", 0, 0);
  const TmHandle h = tm_open("SESS: ", "sess");
  tm_setMask(h, 0x10);
  // A mask holding only 0x10 is beyond the low classes, so even a call with 0 writes the header.
  tm_traceConfigInfo(0);
  tm_output("", 0, 0);
  EXPECT_EQ(bConfigInfoTraced, 1);
  EXPECT_EQ(readFile(dir_ / "trace.log").rfind("Product Version: 1.0.0.0\n", 0), 0u);
}

// A database resource's connection string, from qvdrd.ini or from the
// user's connection string, reaches the trace with its logins masked,
// however PWD, Password or UID is written, in the lines of the resource's
// lookup and in the start-up lines that show qvdrd.ini; the caller gets it
// whole.
TEST_F(ConfigHeader, AResourcesConnectStringIsTracedWithItsLoginsMasked) {
  // Logins written with spaces around '=', with braces holding a ';', with a tab, and in several
  // letter cases.
  const std::string fromFile = "DB=x;UID=scott;PWD=tiger1;password = tiger2; Pwd={tig;er3};\tPASSWORD\t=tiger4";
  std::ofstream(dir_ / "schema/qvdrd.ini") << "[DRD]\nsales=1\n[sales]\nCONNECT_STRING=" << fromFile << "\n";
  ASSERT_EQ(tm_init(1), 1);
  giTmLogFileMaxSize = 0;
  tm_output("trace.log", 0, 0);
  const TmHandle h = tm_open("QV: ", "qv");
  tm_setMask(h, 0x10);
  char cs[256];
  // The caller gets the whole string from qvdrd.ini, logins included.
  ASSERT_EQ(qv_getDbResourceInfo("sales", nullptr, 0, cs, sizeof cs, nullptr, 0, nullptr, 0, h, nullptr), 1);
  EXPECT_EQ(std::string(cs), fromFile);
  ASSERT_EQ(qv_getDbResourceInfo("elsewhere", nullptr, 0, cs, sizeof cs, nullptr, 0, nullptr, 0, h,
                                 "DSN=d;CONNECT_STRING={DB=y;User Id=scott;PWD=tiger5}"),
            1);
  // From the user's string the caller gets the CONNECT_STRING value with its braces.
  EXPECT_EQ(std::string(cs), "{DB=y;User Id=scott;PWD=tiger5}");
  tm_output("", 0, 0);
  const std::string text = readFile(dir_ / "trace.log");
  // Each masked value becomes as many stars as it has characters, a leading space and braces
  // included: "scott" gets 5 and "{tig;er3}" gets 9.
  EXPECT_EQ(count(text, "Connect String = <DB=x;UID=*****;PWD=******;password =*******; Pwd=*********;\tPASSWORD\t=******>"),
            1u)
      << text;
  EXPECT_EQ(count(text, "Connect String = <{DB=y;User Id=*****;PWD=*******>"), 1u) << text;
  // The qvdrd.ini contents shown in the header are masked the same way.
  EXPECT_EQ(count(text, "\nCONNECT_STRING=DB=x;UID=*****;PWD=******;password =*******; Pwd=*********;\tPASSWORD\t=******\n"),
            1u)
      << text;
  // No fragment of any password or user name is left anywhere in the trace.
  EXPECT_EQ(text.find("tig"), std::string::npos) << text;
  EXPECT_EQ(text.find("scott"), std::string::npos) << text;
}

// A thread without records traces the first line of a process whose modules
// 0 and 1 take every class, so the header runs its configuration lookups
// while the trace mutex is held: nothing on that road may trace again.
TEST(TmLocking, HeaderOnAThreadWithoutRecordsDoesNotTraceUnderTheLock) {
  ensureProcessMutexes();
  // The body runs in a child process; alarm(5) ends a hang under the lock with a signal, which
  // fails the exit-code check.
  EXPECT_EXIT(
      {
        alarm(5);
        char tmpl[] = "/tmp/tmlockXXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::_Exit(2);
        const std::string file = std::string(tmpl) + "/t.log";
        QvSetMultiThread(1);
        bConfigInfoTraced = 0;
        tm_init(2);
        giTmLogFileMaxSize = 0;
        tm_output(file.c_str(), 0, 0);
        for (const char* name : {"a", "b"}) tm_setMask(tm_open("X: ", name), 0xFFFFFFFF);
        std::thread t([] {
          // Handles 0 and 1 are the two slots that "a" and "b" took, both with every class on.
          TM_TRACE(0, 8, "src/x", "from a bare thread\n");
          TM_TRACEW(1, 8, "src/x", L"%ls\n", L"wide");
        });
        t.join();
        tm_output("", 0, 0);
        std::ifstream in(file);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove_all(tmpl);
        std::_Exit(all.find("from a bare thread\n") != std::string::npos &&
                           all.find("MIRODEL_INI Configuration file: <>\n") != std::string::npos
                       ? 0
                       : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TmLocking, ConcurrentLinesAreWrittenWhole) {
  ensureProcessMutexes();
  char tmpl[] = "/tmp/tmconcXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/t.log";
  const int32_t savedCap = giTmLogFileMaxSize;
  // Set directly, with no fixture here to do it, and put back at the end.
  bConfigInfoTraced = 1;
  ASSERT_EQ(tm_init(1), 1);
  giTmLogFileMaxSize = 0;
  tm_output(file.c_str(), 0, 0);
  const TmHandle h = tm_open("C: ", "c");
  _tm_setFlags(h, 0);
  tm_setMask(h, 0x10);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([h, t] {
      // Four threads write 200 lines each, every line the thread number, a colon and 100 copies of
      // its own letter.
      for (int i = 0; i < 200; ++i) TM_TRACE(h, 0x10, "src/c", "%d:%s\n", t, std::string(100, 'a' + t).c_str());
    });
  for (auto& t : threads) t.join();
  tm_shutdown();
  tm_output("", 0, 0);
  giTmLogFileMaxSize = savedCap;
  bConfigInfoTraced = 0;
  std::istringstream lines(readFile(fs::path(file)));
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    // A line mixed with another thread's line would have the wrong length or a foreign letter.
    ASSERT_EQ(line.size(), 102u) << line;
    // line[0] - '0' recovers the thread number t, and 'a' + t its letter.
    EXPECT_EQ(line.substr(2), std::string(100, static_cast<char>('a' + (line[0] - '0'))));
  }
  // 4 threads times 200 lines.
  EXPECT_EQ(n, 800);
  fs::remove_all(tmpl);
}

}  // namespace
