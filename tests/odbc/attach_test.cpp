// Driver start-up: what it reads from the configuration, the search for the
// configuration file, SQLAllocEnv's tries and a start-up tried again. Each
// start-up runs in a child process of its own.
#include "src/odbc/lmoinit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/qvmutexes.h"
#include "driver_fixture.h"
#include "src/odbc/connstr.h"
#include "src/odbc/lmoerr.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/qvinfo.h"
#include "support/recordset.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// Fixture for start-ups run in child processes. `writeConfig` writes the configuration file these
// start-ups read.
class Attach : public ::testing::Test {
 protected:
  // mirodel.ini in the sandbox with these [JDBC] lines (and others), named
  // by MIRODEL_INI; the trace file beside it.
  void writeConfig(const std::string& jdbc, const std::string& common = "") {
    // [COMMON] comes first with the given lines, then [JDBC] with TraceFile before the given
    // lines. `common` has to end in a newline.
    std::ofstream(sandbox_.dir() / "mirodel.ini") << "[COMMON]\n" << common << "[JDBC]\nTraceFile=" << traceFile()
                                                  << "\n" << jdbc;
    // Overwrites any earlier value, so each case of a loop gets its own file.
    setenv("MIRODEL_INI", (sandbox_.dir() / "mirodel.ini").c_str(), 1);
  }
  std::string traceFile() const { return (sandbox_.dir() / "calls.log").string(); }
  // Points the shared configuration directory into the sandbox. `gpcQvTmpConfigDir` holds
  // `tmpDir_`'s buffer, so the member must outlive the start-up.
  void useSandboxForSharedConfig() {
    tmpDir_ = (sandbox_.dir() / "shared").string();
    fs::create_directories(tmpDir_);
    gpcQvTmpConfigDir = tmpDir_.c_str();
  }

  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "OSID"};
  std::string tmpDir_;
};

TEST_F(Attach, WithoutConfigurationTheDefaultsHold) {
  useSandboxForSharedConfig();
  // Runs in a fresh child process, so the globals a start-up sets never reach the next test.
  inChild([] {
    ASSERT_EQ(initODBC(), 1);
    EXPECT_TRUE(QvOdbcAttached());
    EXPECT_EQ(gi8BitChar, 1);
    EXPECT_STREQ(gszSubProtocol, "Varenta");
    EXPECT_STREQ(gpcTraceFile, "qvjdbc.log");
    EXPECT_STREQ(gsJDBCErrorMessagePrefix, "[Quenlow][Varenta JDBC]");
    ASSERT_NE(htrJDBC, nullptr);
    ASSERT_NE(htrODBC, nullptr);
    // By default the JDBC trace mask is 1 and the ODBC mask 0, with both trace flags off.
    EXPECT_EQ(htrJDBC->mask, 1u);
    EXPECT_EQ(htrODBC->mask, 0u);
    EXPECT_EQ(JDBCTrace, 0);
    EXPECT_EQ(ODBCTrace, 0);
    EXPECT_EQ(QvFetchSize, 100);
    EXPECT_EQ(QvIsMultiThreaded(), 1);
    EXPECT_NE(hSerializeMutex, nullptr);
    EXPECT_NE(gSQLStateTable, nullptr);
    // The start-up's own set of records belongs to the thread that ran it.
    EXPECT_NE(MainTLS.lmo, nullptr);
    EXPECT_EQ(MainTLS.lmo->ownerThreadId, QvGetThreadId());
    EXPECT_EQ(glMainThreadId, QvGetThreadId());
  });
}

TEST_F(Attach, JdbcSectionSetsTraceLevelsAndSettings) {
  struct Case {
    std::string jdbc;
    std::string common;
    uint64_t jdbcMask, odbcMask;
    int32_t jdbcTrace, odbcTrace, eightBit, fetch;
    std::string subProtocol;
  };
  // 5 is no known level, so the masks keep their defaults while tracing turns on. Level 1 gives
  // 63, 2 gives 255, 3 gives 1023. FETCHBLOCK_SIZE 0 gives 20, 7 gives 7, and an absent one gives
  // 100.
  const Case cases[] = {
      {"TraceOptions=5\nCLITraceOptions=5\n", "", 1, 0, 1, 1, 1, 100, "Varenta"},
      {"TraceOptions=1\nCLITraceOptions=2\n8BitChar=0\n", "FETCHBLOCK_SIZE=0\n", 63, 255, 1, 1, 0, 20, "Varenta"},
      {"TraceOptions=3\nCLITraceOptions=3\nURLSubProtocol=  abc  \n", "FETCHBLOCK_SIZE=7\n", 1023, 1023, 1, 1, 1, 7,
       "abc"},
  };
  for (const Case& c : cases) {
    writeConfig(c.jdbc, c.common);
    inChild([&] {
      ASSERT_EQ(initODBC(), 1);
      EXPECT_EQ(htrJDBC->mask, c.jdbcMask) << c.jdbc;
      EXPECT_EQ(htrODBC->mask, c.odbcMask) << c.jdbc;
      EXPECT_EQ(JDBCTrace, c.jdbcTrace);
      EXPECT_EQ(ODBCTrace, c.odbcTrace);
      EXPECT_EQ(gi8BitChar, c.eightBit);
      EXPECT_EQ(QvFetchSize, c.fetch);
      // The sub-protocol is read with its surrounding blanks removed, "  abc  " becoming "abc".
      EXPECT_EQ(gszSubProtocol, c.subProtocol);
      // TraceFile from the [JDBC] section replaces the default "qvjdbc.log".
      EXPECT_EQ(gpcTraceFile, traceFile());
    });
  }
}

// Both forms strip in place and return a pointer into the given buffer. All blanks give "", and
// null gives null.
TEST(BlankStrip, CutsBothEndsInPlace) {
  char narrow[] = "  abc  ";
  EXPECT_STREQ(lmo_blank_stripA(narrow), "abc");
  wchar_t wide[] = L"   x y ";
  EXPECT_STREQ(lmo_blank_strip(wide), L"x y");
  char blanks[] = "   ";
  EXPECT_STREQ(lmo_blank_stripA(blanks), "");
  EXPECT_EQ(lmo_blank_stripA(nullptr), nullptr);
}

// The shared directory's file is tried last, and only when nobody else can
// have written it.
class ConfigSearch : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    shared_ = sandbox_.dir() / "shared";
    fs::create_directories(shared_);
    tmp_ = shared_.string();
    // `tmp_` owns the string the global points at, for as long as this fixture lives.
    gpcQvTmpConfigDir = tmp_.c_str();
  }
  void TearDown() override {
    // Points the global back at a path that outlives this fixture's sandbox.
    gpcQvTmpConfigDir = "/tmp";
    RecordSetTest::TearDown();
  }
  // Runs the search, then reads the chosen path back through qv_getInfo.
  std::string found() {
    QvCheckForMirodelConfig();
    char path[QV_PATH_SIZE] = "";
    qv_getInfo(QV_INFO_INIFILE, 0, path, sizeof path, -1);
    return path;
  }
  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "OSID"};
  fs::path shared_;
  std::string tmp_;
};

TEST_F(ConfigSearch, SharedDirectoryFileIsFoundLast) {
  const fs::path file = shared_ / "mirodel.ini";
  std::ofstream(file) << "[COMMON]\n";
  // Only the owner may write a 0644 file, so it is accepted.
  fs::permissions(file, fs::perms(0644));
  EXPECT_EQ(found(), file.string());

  const fs::path home = sandbox_.dir() / "home";
  fs::create_directories(home);
  std::ofstream(home / "mirodel.ini") << "[COMMON]\n";
  setenv("HOME", home.c_str(), 1);
  // The recorded path is set to a file that is not there, so the search has to run again and pick
  // the home directory's file.
  qv_setInfo(QV_INFO_INIFILE, 0, "nowhere/mirodel.ini");
  EXPECT_EQ(found(), (home / "mirodel.ini").string()) << "the home directory comes first";
}

TEST_F(ConfigSearch, SharedDirectoryFileOthersMayWriteIsRefused) {
  const fs::path file = shared_ / "mirodel.ini";
  std::ofstream(file) << "[COMMON]\n";
  // Both 0666 and 0620 give write access to someone besides the owner, so the file is skipped.
  fs::permissions(file, fs::perms(0666));
  EXPECT_NE(found(), file.string());
  fs::permissions(file, fs::perms(0620));
  EXPECT_NE(found(), file.string());

  fs::remove(file);
  const fs::path real = sandbox_.dir() / "real.ini";
  std::ofstream(real) << "[COMMON]\n";
  fs::permissions(real, fs::perms(0644));
  // The link is refused even though its target is 0644.
  fs::create_symlink(real, file);
  EXPECT_NE(found(), file.string()) << "a link anyone may have planted";
}

// A stack whose application entity cannot start.
int32_t failingAeInit() { return 0; }
// A copy of the real stack operations with only aeInit replaced, built once as a constant table.
const RdaCliStackOps kFailAeInit = [] {
  RdaCliStackOps ops = kRdaCliStackOps;
  ops.aeInit = failingAeInit;
  return ops;
}();

TEST_F(Attach, AllocEnvRunsStartUpUntilAnEnvironmentIsMade) {
  writeConfig("TraceOptions=2\nCLITraceOptions=2\n");
  useSandboxForSharedConfig();
  inChild([&] {
    SQLHENV env = nullptr;
    // Before any start-up, a statement call fails without crashing.
    EXPECT_EQ(SQLFetch(nullptr), SQL_ERROR) << "nothing before a start-up";
    gRdaCliStackOps = &kFailAeInit;
    EXPECT_EQ(SQLAllocEnv(&env), SQL_ERROR) << "no environment: its stack does not start";
    // Each failed SQLAllocEnv runs the whole start-up again: two tries, two attach lines, two
    // error lines.
    EXPECT_EQ(SQLAllocEnv(&env), SQL_ERROR);
    EXPECT_EQ(gLmoShareVars, nullptr);
    EXPECT_EQ(countLines(traceFile(), "DLL_PROCESS_ATTACH"), 2);
    EXPECT_EQ(countLines(traceFile(), "lmoAllocEnv() returned error. Driver initialization was not successful."), 2);
    // Failed tries leave the driver marked as not started.
    EXPECT_EQ(iQvOdbcInitFlag, 0);

    gRdaCliStackOps = &kRdaCliStackOps;
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_NE(gLmoShareVars, nullptr);
    ASSERT_NE(gLmoShareVars->rdaEnv, nullptr);
    EXPECT_EQ(iQvOdbcInitFlag, 1);
    // Each environment handle is a record of its own over the process's
    // client environment, in ODBC 3 until told otherwise.
    auto* first = static_cast<LmoEnv*>(env);
    EXPECT_NE(first, gLmoShareVars);
    EXPECT_EQ(first->rdaEnv, gLmoShareVars->rdaEnv);
    EXPECT_EQ(first->odbcVersion, 3);
    SQLHENV again = nullptr;
    EXPECT_EQ(SQLAllocEnv(&again), SQL_SUCCESS);
    EXPECT_NE(again, env);
    EXPECT_EQ(static_cast<LmoEnv*>(again)->rdaEnv, gLmoShareVars->rdaEnv) << "one stack for the process";
    // Two failed tries and one that succeeded. The second SQLAllocEnv of a started driver adds no
    // attach line.
    EXPECT_EQ(countLines(traceFile(), "DLL_PROCESS_ATTACH"), 3) << "no start-up once one made the environment";
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocConnect(again, &dbc), SQL_SUCCESS);
    // An environment with a live connection cannot be freed. Its sibling, with none, can.
    EXPECT_EQ(SQLFreeEnv(again), SQL_ERROR) << "not while its connection is there";
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS) << "the other has none";
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(again), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(again), SQL_INVALID_HANDLE) << "freed";
    // Freeing every handle keeps gLmoShareVars, so a later SQLAllocEnv needs no start-up and still
    // serves connections.
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS) << "the process's environment stays";
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS) << "and serves";
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocEnv(nullptr), SQL_INVALID_HANDLE);
    // The start-up set is found by its records' own id, its cache slots
    // carry 0.
    EXPECT_EQ(MainTLS.lmo->ownerThreadId, QvGetThreadId());
    // The start-up set's cache slot holds 0, while its record holds the starting thread's id.
    EXPECT_EQ(MainTLS.xm->cacheSlot->threadId.load(), 0u);
    EXPECT_EQ(countLines(traceFile(), "Wide characters at the ODBC interface: 4-byte wchar_t"), 1);
    // The start-up's steps in their order, then the environment's.
    std::ifstream in(traceFile());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t wide = text.find("Wide characters at the ODBC interface");
    const size_t attach = text.find("DLL_PROCESS_ATTACH");
    const size_t init = text.find("DRIVER INITIALIZATION");
    const size_t noEnv = text.find("lmoAllocEnv() returned error");
    // The wide-character line precedes the attach, then driver initialization, then the first
    // failed environment.
    EXPECT_LT(wide, attach);
    EXPECT_LT(attach, init);
    EXPECT_LT(init, noEnv);
    EXPECT_NE(noEnv, std::string::npos);
  });
}

TEST_F(Attach, NullStatementIsOneTracedError) {
  writeConfig("CLITraceOptions=1\n");
  useSandboxForSharedConfig();
  inChild([&] {
    ASSERT_EQ(initODBC(), 1);
    // Counts only the lines added by this call, whatever the start-up already wrote.
    const int before = countLines(traceFile(), "Could not find TLS");
    EXPECT_EQ(SQLFetch(nullptr), SQL_ERROR);
    EXPECT_EQ(countLines(traceFile(), "Could not find TLS for 0 stmt"), before + 1);
  });
}

// A start-up tried again after one that failed half-way makes only what is
// missing: what the first made may be in use already.
TEST_F(Attach, StartUpTriedAgainKeepsWhatExists) {
  useSandboxForSharedConfig();
  inChild([] {
    // Makes every mutex, then throws the session one away, leaving a half-made start-up.
    ASSERT_EQ(QvCreateMutexes(), 1);
    QvDestroyMutex(hSerializeSessionMutex);
    hSerializeSessionMutex = nullptr;
    const QvMutexHandle lmoMutex = hSerializeLmoMutex;
    // A record made for this thread before initODBC, which the start-up has to reuse.
    ASSERT_EQ(initXmTLS(), 1);
    XmTLS* xm = getXmTLS(0);
    ASSERT_EQ(initODBC(), 1);
    EXPECT_EQ(hSerializeLmoMutex, lmoMutex);
    EXPECT_NE(hSerializeSessionMutex, nullptr);
    EXPECT_EQ(MainTLS.xm, xm) << "the thread's record is kept, none is made beside it";
    const QvMutexHandle driverMutex = hSerializeMutex;
    const TrHandle odbc = htrODBC;
    LmoTLS* lmo = MainTLS.lmo;
    // A second start-up after a complete one changes none of the mutex, trace or record handles.
    ASSERT_EQ(initODBC(), 1);
    EXPECT_EQ(hSerializeMutex, driverMutex);
    EXPECT_EQ(htrODBC, odbc);
    EXPECT_EQ(MainTLS.lmo, lmo);
  });
}

TEST_F(Attach, ThreadReasonsOnlyTraceAndDetachUndoesTheStartUp) {
  writeConfig("TraceOptions=2\n");
  useSandboxForSharedConfig();
  inChild([&] {
    EXPECT_EQ(jdbcDllInit(nullptr, kQvThreadAttach), 1);
    // A thread attach and an unknown reason, 9, before any start-up both answer 1.
    EXPECT_EQ(jdbcDllInit(nullptr, 9), 1);
    ASSERT_EQ(initODBC(), 1);
    EXPECT_EQ(jdbcDllInit(nullptr, kQvThreadAttach), 1);
    EXPECT_EQ(jdbcDllInit(nullptr, kQvThreadDetach), 1);
    // Of the two thread attaches, only one leaves a line in the trace file, and the single thread
    // detach leaves one too.
    EXPECT_EQ(countLines(traceFile(), "***************************DLL_THREAD_ATTACH***************************"), 1);
    EXPECT_EQ(countLines(traceFile(), "***************************DLL_THREAD_DETACH***************************"), 1);
    // exitODBC reverses the start-up: no mutex, no SQLSTATE table and no record is left for this
    // thread.
    EXPECT_EQ(exitODBC(), 1);
    EXPECT_EQ(countLines(traceFile(), "DLL_PROCESS_DETACH"), 1);
    EXPECT_FALSE(QvOdbcAttached());
    EXPECT_EQ(hSerializeMutex, nullptr);
    EXPECT_EQ(gSQLStateTable, nullptr);
    EXPECT_EQ(gLmoTLS.getOwn(0, false), nullptr);
  });
}

}  // namespace
