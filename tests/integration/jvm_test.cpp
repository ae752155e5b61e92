// The JNI natives in a real JVM: the check programs of tests/integration/java
// (standing in for the driver's Java half) run under java -Xcheck:jni with
// the library as built, in a private directory with its own mirodel.ini,
// against rdapeer where they need a server. A run fails on a non-zero exit,
// a failed check, or any warning line of the JVM (its JNI checks: an
// exception left pending, local references over capacity; its checks of
// the signal handlers it installed). In the sanitizer build the sanitizer
// runtimes are preloaded into the JVM, which handles SIGSEGV itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/row_outcomes.h"
#include "support/sqlite_rows.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::set<std::string> exportedNatives() {
  std::set<std::string> names;
  FILE* p = popen(("nm -D --defined-only " + std::string(RDADRIVER_PATH)).c_str(), "r");
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::istringstream in(line);
    std::string address, kind, name;
    if (in >> address >> kind >> name && name.rfind("Java_", 0) == 0) names.insert(name);
  }
  pclose(p);
  return names;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A line the JVM writes about something wrong: its JNI checks ("WARNING in
// native method: ..."), its signal checks ("Warning: SIGPIPE handler
// modified!"), its own "VM warning: ..." lines. The checks' own PASS lines
// may speak of SQL warnings and are not the JVM's.
bool isJvmWarning(const std::string& line) {
  static const std::regex warning(R"(\bwarning\b)", std::regex::icase);
  return line.rfind("PASS ", 0) != 0 && std::regex_search(line, warning);
}

// A JVM run of the checks in a private directory: its mirodel.ini is the
// peer's (when there is one) with the test's [JDBC] keys.
class Jvm {
 public:
  // The JDBC call trace at level 2, the ODBC call trace at `cliTraceOptions`.
  // With `measuresGrowth`, freed memory is given out again before the
  // process has grown by much under AddressSanitizer (whose quarantine
  // holds 256 MB of it otherwise): checks that measure the process's size
  // see what stays taken. The other runs keep the whole quarantine, and
  // with it the sanitizer's view of late uses of freed memory.
  explicit Jvm(const std::string& peerIni = "", int cliTraceOptions = 2, bool measuresGrowth = false)
      : box_(RDADRIVER_PATH, "rdatest", "") {
    std::ofstream(box_.dir() / "mirodel.ini") << peerIni << "\n[JDBC]\nTraceOptions=2\nCLITraceOptions="
                                               << cliTraceOptions << "\nTraceFile=" << box_.traceFile().string()
                                               << "\n";
    // The JVM catches SIGSEGV itself (for its own null checks).
    box_.setEnv("ASAN_OPTIONS",
                std::string("handle_segv=0:detect_leaks=0") + (measuresGrowth ? ":quarantine_size_mb=8" : ""));
  }
  const OdbcAppSandbox& box() const { return box_; }
  // The locale the JVM starts in (LC_ALL).
  void setLocale(const std::string& name) { box_.setEnv("LC_ALL", name); }

  ProgramRun run(const std::string& jar, const std::string& mainClass, std::vector<std::string> args,
                 std::vector<std::string> properties = {}, std::chrono::milliseconds limit = 120s) const {
    std::vector<std::string> argv = {JAVA_PATH, "-Xcheck:jni", "-XX:-CreateCoredumpOnCrash", "-cp", jar,
                                     "-Drdadriver.library=" + std::string(RDADRIVER_PATH)};
    for (std::string& p : properties) argv.push_back("-D" + p);
    argv.push_back(mainClass);
    argv.insert(argv.end(), args.begin(), args.end());
    return box_.run(argv, "", limit);
  }

  // A check group of JdbcChecks, held to the failure rules; every check
  // runs but those named in `skipped`, which say why they cannot.
  ProgramRun checks(const std::string& group, std::vector<std::string> properties = {},
                    const std::set<std::string>& skipped = {}) const {
    ProgramRun r = run(JDBC_CHECKS_JAR, "jdbc.sql.cli.JdbcChecks", {group}, std::move(properties));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string end = skipped.empty() ? " passed, 0 failed\n"
                                            : " passed, 0 failed, " + std::to_string(skipped.size()) + " skipped\n";
    EXPECT_NE(r.out.find(end), std::string::npos) << r.out << r.err;
    std::set<std::string> skips;
    for (const std::string& line : lines(r.out))
      if (line.rfind("SKIP ", 0) == 0) skips.insert(line.substr(5, line.find(": ") - 5));
    EXPECT_EQ(skips, skipped) << r.out;
    for (const std::string& line : lines(r.out + "\n" + r.err)) EXPECT_FALSE(isJvmWarning(line)) << line;
    return r;
  }

 private:
  OdbcAppSandbox box_;
};

TEST(Jvm, JniNamesByReflectionAreTheLibrarysNatives) {
  Jvm jvm;
  const ProgramRun r = jvm.run(JDBC_CHECKS_JAR, "jdbc.sql.cli.JdbcChecks", {"names"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::set<std::string> declared;
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    std::string tag, method, symbol;
    if (in >> tag >> method >> symbol && tag == "JNI") declared.insert(symbol);
  }
  EXPECT_EQ(declared.size(), 138u + 88u) << "every native of both classes is declared";
  EXPECT_TRUE(declared.count("Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2"));
  EXPECT_TRUE(declared.count("Java_jdbc_sql_cli_qvclistmt_Execute__"));
  EXPECT_EQ(exportedNatives(), declared) << "the library exports exactly the declared natives";
}

TEST(Jvm, AStatementClassWithoutItsHandleFieldEndsTheVm) {
  Jvm jvm;
  const ProgramRun r = jvm.run(JDBC_BROKEN_JAR, "jdbc.sql.cli.qvclistmt", {});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FATAL ERROR in native method: Undefined Field '_sql_hstmt' "), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.out.find("static initialiser passed"), std::string::npos);
}

std::vector<std::string> traceProperties(const Jvm& jvm) {
  return {"expect.traceLevel=2", "expect.traceFile=" + jvm.box().traceFile().string()};
}

TEST(Jvm, FrameChecks) {
  Jvm jvm;
  jvm.checks("frame", traceProperties(jvm));
  const std::string trace = jvm.box().trace();
  EXPECT_GE(count(trace, "QVCLIImpl: nativeSql"), 1u) << trace;
  EXPECT_GE(count(trace, "QVCLIStmtImpl: Execute"), 1u) << trace;
  EXPECT_NE(trace.find("    SQLRETURN  indicates: FATAL ERROR"), std::string::npos);
}

// unixODBC's libodbc in the process makes the exports speak UTF-16; the
// natives call the library's own 4-byte bodies and see no difference.
TEST(Jvm, FrameChecksWithUnixOdbcsLibraryLoadedFirst) {
  Jvm jvm;
  std::vector<std::string> properties = traceProperties(jvm);
  properties.push_back("preload.library=" + std::string(ODBC_RUNTIME_LIBRARY));
  jvm.checks("frame", properties);
  EXPECT_NE(jvm.box().trace().find("Wide characters at the ODBC interface: UTF-16"), std::string::npos)
      << jvm.box().trace();
}

// The frame group run by hand as docs/development.md shows the command, with
// the README example's configuration (no [JDBC] keys) and no properties of
// the tests': every check passes, and the configuration file the group edits
// for a moment holds what it held before.
TEST(Jvm, FrameChecksRunByHandAsTheDevelopmentGuideShows) {
  const fs::path guide = fs::path(README_PATH).parent_path() / "docs" / "development.md";
  // The command's lines, a backslash ending each but the last.
  std::string command;
  bool inside = false;
  for (const std::string& line : lines(readFile(guide))) {
    if (!inside && line.find("java -Xcheck:jni") == std::string::npos) continue;
    inside = true;
    command += line;
    if (command.back() != '\\') break;
    command.pop_back();
  }
  ASSERT_NE(command.find("jdbc.sql.cli.JdbcChecks"), std::string::npos) << guide << " shows no java command";
  std::vector<std::string> argv;
  std::istringstream words(command);
  for (std::string w; words >> w;) {
    if (w == "java") w = JAVA_PATH;
    else if (w == "build/tests/java/jdbc_checks.jar") w = JDBC_CHECKS_JAR;
    else if (w.rfind("-Drdadriver.library=", 0) == 0) w = "-Drdadriver.library=" + std::string(RDADRIVER_PATH);
    argv.push_back(w);
  }
  ASSERT_GE(argv.size(), 2u);
  argv.back() = "frame";
  OdbcAppSandbox box(RDADRIVER_PATH, "sales", "");
  const std::string ini = "[COMMON]\nqv_root=" + box.dir().string() + "\nSchemaPath=" + box.dir().string() +
                          "/schema/\n[CLIENT]\nRESPONSE_TIME_OUT=60\n";
  std::ofstream(box.dir() / "mirodel.ini") << ini;
  box.setEnv("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0");
  const ProgramRun r = box.run(argv, "", 120s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" passed, 0 failed\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(readFile(box.dir() / "mirodel.ini"), ini) << "the configuration is as it was";
}

TEST(Jvm, FourThreadsMakeTwoHundredThousandNativeCalls) {
  Jvm jvm;
  const ProgramRun r = jvm.checks("threads");
  EXPECT_NE(r.out.find("PASS native calls made"), std::string::npos) << r.out;
}

// The roads that need a server.
class JvmPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "rdajvmXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    peer_ = std::make_unique<PeerProcess>(
        dir_ / "peer",
        joined(std::vector<std::string>{"--user", "u:" + kPassword, "--record", record().string()}, roadOptions()));
    ASSERT_GT(peer_->port(), 0);
    // A resource whose name is 32 characters long, and one whose PORT is
    // no number.
    std::ofstream(dir_ / "peer" / "schema" / "qvdrd.ini", std::ios::app)
        << "[" << kDsn32 << "]\nPORT=" << peer_->port() << "\nADDRESS=127.0.0.1\n[" << kBadPort
        << "]\nPORT=" << peer_->port() << "abc\nADDRESS=127.0.0.1\n";
  }
  void TearDown() override {
    if (peer_) {
      EXPECT_EQ(peer_->stop(), 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The peer's options of the road of autocommit mode taken (none: the
  // peer applies autocommit itself).
  virtual std::vector<std::string> roadOptions() const { return {}; }
  fs::path record() const { return dir_ / "record"; }
  // The peer's configuration, with the server's support of query
  // time-outs.
  std::string peerIni() const {
    std::string ini = readFile(dir_ / "peer" / "mirodel.ini");
    const size_t client = ini.find("[CLIENT]\n");
    if (client != std::string::npos) ini.insert(client + 9, "SupportQueryTimeout=1\n");
    return ini;
  }
  std::vector<std::string> peerProperties() const {
    return {"dsn=rdatest", "user=u", "password=" + kPassword, std::string("dsn32=") + kDsn32,
            std::string("badport=") + kBadPort,
            "badport.text=Database:" + std::string(kBadPort) + ": PORT " + std::to_string(peer_->port()) +
                "abc is not a number from 1 to 65535 (configuration file "};
  }
  static constexpr const char* kDsn32 = "rdatest_resource_of_32_character";
  static constexpr const char* kBadPort = "rdatest_badport";
  // A password that no trace line would show by chance.
  inline static const std::string kPassword = "Pw0rd7Xq";
  fs::path dir_;
  std::unique_ptr<PeerProcess> peer_;
};

// Connections in a JVM; the JVM's check of the signal handlers it installed
// finds them as it left them (a connect touches no signal disposition).
// The configuration files as written on Windows, with CR LF line ends and
// a UTF-8 byte-order mark before their first section, read as any others.
TEST_F(JvmPeer, ConnectChecks) {
  static_assert(std::char_traits<char>::length(kDsn32) == 32);
  auto crlf = [](const std::string& text) {
    // The mark goes right before the first section: the peer's comment
    // line that heads each file is left out.
    std::string out = "\xEF\xBB\xBF";
    for (const char c : text.substr(text.rfind(';', 0) == 0 ? text.find('\n') + 1 : 0))
      out += c == '\n' ? "\r\n" : std::string(1, c);
    return out;
  };
  const fs::path drd = dir_ / "peer" / "schema" / "qvdrd.ini";
  const std::string resources = crlf(readFile(drd));
  std::ofstream(drd, std::ios::binary | std::ios::trunc) << resources;
  Jvm jvm(crlf(peerIni()));
  jvm.checks("connect", peerProperties());
  // What the peer was sent: the connection string only when one was given,
  // then the options suffix with the values given (the defaults otherwise).
  std::vector<std::string> data;
  for (const PeerRecordLine& l : readPeerRecord(record()))
    if (l.kind == "R-Initialize") data.push_back(l.field("user-data").value_or(""));
  // A refused password, the connection with options, the one without.
  ASSERT_GE(data.size(), 3u);
  EXPECT_NE(data[1].find(",QVAPP=checks\xF0\x9F\x98\x80;;SQL_ACCESS_MODE=1;SQL_LOGIN_TIMEOUT=17;SQL_TXN_ISOLATION=2;"
                         "SQL_AUTOCOMMIT=1;"),
            std::string::npos)
      << data[1];
  EXPECT_NE(data[2].find(",;;SQL_ACCESS_MODE=0;SQL_LOGIN_TIMEOUT=3200;SQL_TXN_ISOLATION=1;SQL_AUTOCOMMIT=1;"),
            std::string::npos)
      << data[2];
}

// The connect native's connection string is read by its attributes alone:
// values holding ADDRESS send nothing to 127.0.0.2 (a peer there, at the
// same port, records every logon it gets), one holding PORT changes no
// port, and ones holding the trace levels switch no call trace on (the
// ODBC call trace is off in the configuration), also where they follow a
// "}}" inside braces. Keywords after tabs, CR and LF count (ADDRESS and
// PORT reach 127.0.0.1), and the user names and passwords the strings give
// show in neither the JDBC call trace nor the stack's trace (at its
// fullest) nor the user data the server gets.
TEST_F(JvmPeer, ConnectStringKeywordsComeFromAttributesAlone) {
  const fs::path elsewhere = dir_ / "elsewhere";
  PeerProcess second(dir_ / "second", {"--address", "127.0.0.2", "--port", std::to_string(peer_->port()), "--record",
                                       elsewhere.string()});
  ASSERT_EQ(second.port(), peer_->port());
  Jvm jvm(peerIni() + "\n[TraceClient]\nALL=MAX\n", 0);
  jvm.checks("connectstring", {"user=u", "password=" + kPassword, "port=" + std::to_string(peer_->port())});
  EXPECT_TRUE(readPeerRecord(elsewhere).empty()) << "a logon reached 127.0.0.2";
  std::vector<std::string> userData;
  for (const PeerRecordLine& l : readPeerRecord(record()))
    if (l.kind == "R-Initialize") userData.push_back(l.field("user-data").value_or(""));
  EXPECT_EQ(userData.size(), 6u) << "every connect reached 127.0.0.1";
  const std::string t = jvm.box().trace();
  EXPECT_NE(t.find("openConnectionWithProperties"), std::string::npos) << t;
  EXPECT_EQ(t.find("SQLDisconnect"), std::string::npos) << "no ODBC call traced:\n" << t;
  const std::string stack = readFile(jvm.box().dir() / "qvstart.log");
  EXPECT_NE(stack.find("UserData:"), std::string::npos) << "the stack's trace shows the user data";
  for (const std::string& text : joined({t, stack}, userData))
    for (const char* secret : {"Crlf4User", "Tab7Secret", "Crlf7Secret", "secretTail9"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// A resource whose PORT [CLIENT] AddressSelection's bit 1 takes past 65535
// for its second address, and one whose PORT is empty: the open throws
// 08900 naming the settings, and the object connects afterwards.
TEST_F(JvmPeer, AnEmptyPortAndAPortSteppedPast65535AreRefused) {
  std::ofstream(dir_ / "peer" / "schema" / "qvdrd.ini", std::ios::app)
      << "[pastport]\nADDRESS=127.0.0.1 127.0.0.2\nPORT=65535\n[emptyport]\nADDRESS=127.0.0.1\nPORT=\n";
  std::string ini = peerIni();
  ini.insert(ini.find("[CLIENT]\n") + 9, "AddressSelection=2\n");
  const Jvm jvm(ini);
  const std::pair<std::string, std::string> refused[] = {
      {"pastport", "PORT 65535 with AddressSelection 2 takes the last of 2 addresses to port 65536, past 65535"},
      {"emptyport", "PORT is empty"}};
  for (const auto& [dsn, text] : refused) {
    jvm.checks("connect",
               {"dsn=rdatest", "user=u", "password=" + kPassword, "badport=" + dsn,
                "badport.text=Database:" + dsn + ": " + text + " (configuration file "},
               {"a 32-character data source name"});
  }
}

// 1,000 opens that fail, for want of a data source or refused by the
// server, leave the process less than 20 MB larger.
TEST_F(JvmPeer, OpensThatFailLeaveLittleBehind) {
  Jvm jvm(peerIni(), 2, true);
  const ProgramRun r = jvm.checks("growth", peerProperties());
  EXPECT_NE(r.out.find("PASS 1,000 failed opens grow"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS 1,000 refused opens grow"), std::string::npos) << r.out;
}

// The checks that run transactions (autocommit on and off, commit and
// rollback), on both roads: the peer applies autocommit itself, or leaves
// the commits to the driver.
class JvmPeerRoads : public JvmPeer, public ::testing::WithParamInterface<PeerRoad> {
 protected:
  std::vector<std::string> roadOptions() const override { return GetParam().options; }
};

TEST_P(JvmPeerRoads, StatementChecksOnFourConnectionsFromFourThreads) {
  Jvm jvm(peerIni());
  jvm.checks("statements", peerProperties());
}

// The same in a JVM started in the "C" locale: the texts the server
// returns in UTF-8, as the client sent them, come back whole through
// getString (U+1F600 as its surrogate pair), not one character per byte.
TEST_F(JvmPeer, StatementChecksInTheCLocale) {
  Jvm jvm(peerIni());
  jvm.setLocale("C");
  jvm.checks("statements", peerProperties());
}

// The same with unixODBC's library in the process: its exports speak
// UTF-16, the natives' strings do not change.
TEST_F(JvmPeer, StatementChecksWithUnixOdbcsLibraryLoadedFirst) {
  Jvm jvm(peerIni());
  std::vector<std::string> properties = peerProperties();
  properties.push_back("preload.library=" + std::string(ODBC_RUNTIME_LIBRARY));
  jvm.checks("statements", properties);
  EXPECT_NE(jvm.box().trace().find("Wide characters at the ODBC interface: UTF-16"), std::string::npos);
}

// Prepared statements end to end: every setter and setNull over 1,000
// executions, '?' and ':' in comments and literals that are no markers, a
// procedure's output parameters, 1,000 re-prepares. What
// the peer received: the NULL, the whole fraction of a timestamp, each
// earlier prepared statement released, and a direct text after a prepared
// execution on the same object without arguments.
TEST_P(JvmPeerRoads, PreparedStatementChecks) {
  Jvm jvm(peerIni());
  jvm.checks("prepared", peerProperties());
  size_t prepares = 0;
  size_t releases = 0;
  bool null = false;
  bool fraction = false;
  bool bareSelect = false;
  for (const PeerRecordLine& l : readPeerRecord(record())) {
    if (l.kind != "R-ExecuteDBL") continue;
    const std::string text = l.field("text").value_or("");
    if (text.rfind("PREPARE stmt_id_", 0) == 0) ++prepares;
    if (text.rfind("RELEASE stmt_id_", 0) == 0) ++releases;
    const std::vector<std::string> args = l.all("arg");
    for (const std::string& a : args) {
      null = null || a.rfind("NULL", 0) == 0;
      fraction = fraction || a.find(".123456789") != std::string::npos;
    }
    bareSelect = bareSelect || (text.find("SELECT 1") != std::string::npos && args.empty());
  }
  EXPECT_GE(prepares, 1002u);
  EXPECT_GE(releases, 999u) << "every statement prepared before another on the object is released";
  EXPECT_TRUE(null) << "setNull reaches the peer as NULL";
  EXPECT_TRUE(fraction) << "123,456,789 ns reach the peer whole";
  EXPECT_TRUE(bareSelect) << "SELECT 1 after a prepared execution goes without arguments";
}

INSTANTIATE_TEST_SUITE_P(Roads, JvmPeerRoads, ::testing::ValuesIn(peerRoads()), PeerRoadName());

// The catalog result sets over three related tables, against the server's
// own lists; the texts the peer received carry the criteria asked for.
TEST_F(JvmPeer, CatalogChecks) {
  Jvm jvm(peerIni());
  jvm.checks("catalog", peerProperties());
  std::string texts;
  size_t tables = 0;
  size_t qualified = 0;
  for (const PeerRecordLine& l : readPeerRecord(record())) {
    if (l.kind != "R-ExecuteDBL") continue;
    // A catalog query travels as the argument of its PREPARE.
    std::string text = l.field("text").value_or("");
    for (const std::string& a : l.all("arg")) text += " " + a;
    texts += text + "\n";
    if (text.find("QV_TABLES") == std::string::npos || text.find("'jdbc_checks_cust'") == std::string::npos) continue;
    ++tables;
    // The qualifier as a criterion (it is always among the columns).
    if (text.find("TABLE_QUALIFIER LIKE") != std::string::npos || text.find("TABLE_QUALIFIER =") != std::string::npos)
      ++qualified;
  }
  // A null catalog asks no qualifier, an empty one asks for it.
  EXPECT_EQ(tables, 2u) << texts;
  EXPECT_EQ(qualified, 1u) << texts;
  EXPECT_NE(texts.find("(NON_UNIQUE = 0 OR QV_TYPE = 0)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("QV_SCOPE >= 2)"), std::string::npos) << texts;
  EXPECT_NE(texts.find("(QV_NULLABLE = 0 OR QV_NULLABLE = 1)"), std::string::npos) << texts;
}

// Each of the 118 database metadata natives once, without an exception.
// The JDBC trace says getUserName returned, not the user name it returned.
TEST_F(JvmPeer, MetadataChecks) {
  Jvm jvm(peerIni());
  jvm.checks("metadata", peerProperties());
  const std::string t = jvm.box().trace();
  EXPECT_NE(t.find("]:getUserName returns (a user name, not shown)\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("]:getUserName returns u\n"), std::string::npos) << t;
}

// The server's diagnostic records in a real JVM: the last of three thrown,
// all three traced at TraceOptions 2; 40001 marks the connection bad once.
TEST_F(JvmPeer, DiagnosticsChecks) {
  Jvm jvm(peerIni());
  jvm.checks("diagnostics", peerProperties());
  const std::string trace = jvm.box().trace();
  EXPECT_EQ(count(trace, "Message:[Quenlow][Varenta JDBC]second SQLCode:42S02"), 1u) << trace;
  EXPECT_GE(count(trace, " SQLCode:"), 5u) << trace;
}

// Two connections of a JVM in autocommit mode on one database file: a
// statement of one that fails (a key already there, a table that does not
// exist, a value longer than its column) ends its transaction, and the
// other's insert goes in; nothing of the failed statements is stored. The
// peer applies autocommit itself, or leaves it to the driver. Where each
// connection has a database of its own (a peer without --db), the group
// says it cannot run.
TEST_F(JvmPeer, AFailedAutocommitStatementEndsItsTransaction) {
  Jvm(peerIni()).checks("failedautocommit", peerProperties(), {"failedautocommit"});
  for (const bool driverCommits : {false, true}) {
    const fs::path db = dir_ / (driverCommits ? "driver.sqlite" : "server.sqlite");
    peer_.reset();
    std::vector<std::string> options = {"--user", "u:" + kPassword, "--db", db.string()};
    if (driverCommits) options = joined(options, kPeerDriverCommits);
    peer_ = std::make_unique<PeerProcess>(dir_ / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    Jvm jvm(peerIni());
    jvm.checks("failedautocommit", peerProperties());
    EXPECT_EQ(sqliteRows(db.string(), "SELECT id, v FROM jdbc_checks_fl ORDER BY id"),
              (std::vector<std::string>{"1|a", "10|b", "11|b", "12|b"}))
        << driverCommits;
  }
}

// A server that leaves the commits of autocommit mode to the driver and
// turns one commit of each association into a rollback: every write that
// answered success is in the file, every one that threw (40000) is not,
// whether it was a text, a prepared statement or an INSERT ... RETURNING
// read to its end (each of the three connections writes with one of them).
TEST_F(JvmPeer, AWriteWhoseCommitIsRolledBackThrowsAndOnlyThatRowIsMissing) {
  const fs::path db = dir_ / "commits.sqlite";
  peer_.reset();
  peer_ = std::make_unique<PeerProcess>(
      dir_ / "peer", joined({"--user", "u:" + kPassword, "--db", db.string(), "--commit-rollback", "30"},
                            kPeerDriverCommits));
  ASSERT_GT(peer_->port(), 0);
  Jvm jvm(peerIni());
  const ProgramRun r = jvm.checks("commitfailure", peerProperties());
  const RowOutcomes said = rowOutcomes(r.out, 3);
  for (int conn = 0; conn < 3; ++conn) {
    const auto k = static_cast<size_t>(conn);
    ASSERT_EQ(said.failed[k].size(), 1u) << "connection " << conn << "\n" << r.out;
    EXPECT_EQ(said.failed[k][0].state, "40000") << "row " << said.failed[k][0].id;
    std::cout << "connection " << conn << ": row " << said.failed[k][0].id << " failed\n";
    EXPECT_EQ(sqliteRows(db.string(), "SELECT id FROM jdbc_checks_cf" + std::to_string(conn) + " ORDER BY id"),
              said.done[k])
        << "connection " << conn;
  }
}

// A server that rolls a transaction back on its own: the natives throw
// HZ210 for the statement, or the ResultSet.next(), that met it, the
// connection goes on, and the commit stores what came after it, on both
// roads of autocommit.
TEST_F(JvmPeer, AServersOwnRollbackThrowsHZ210AndTheConnectionGoesOn) {
  for (const bool driverCommits : {false, true}) {
    SCOPED_TRACE(driverCommits ? "the driver commits" : "the peer commits");
    const fs::path db = dir_ / (std::string("rolled") + (driverCommits ? "d" : "p") + ".sqlite");
    peer_.reset();
    peer_ = std::make_unique<PeerProcess>(
        dir_ / "peer", joined({"--user", "u:" + kPassword, "--db", db.string(), "--exec-rolled-back", "VALUES (2)",
                               "--fetch-rolled-back", "fetched(i)"},
                              driverCommits ? kPeerDriverCommits : std::vector<std::string>{}));
    ASSERT_GT(peer_->port(), 0);
    Jvm jvm(peerIni());
    jvm.checks("serverrollback", peerProperties());
    EXPECT_EQ(sqliteRows(db.string(), "SELECT id FROM jdbc_checks_sr ORDER BY id"),
              (std::vector<std::string>{"3", "5"}));
  }
}

// An INSERT ... RETURNING read in part holds no transaction of its
// connection: its rows were stored with its execution, and a write on
// another statement of the connection goes in beside its cursor, on both
// roads of autocommit.
TEST_F(JvmPeer, AWriteBesideACursorThatHoldsTheTransaction) {
  for (const bool driverCommits : {false, true}) {
    const fs::path db = dir_ / (driverCommits ? "held-driver.sqlite" : "held-server.sqlite");
    peer_.reset();
    std::vector<std::string> options = {"--user", "u:" + kPassword, "--db", db.string()};
    if (driverCommits) options = joined(options, kPeerDriverCommits);
    peer_ = std::make_unique<PeerProcess>(dir_ / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    Jvm jvm(peerIni());
    const ProgramRun r = jvm.checks("heldcursor", peerProperties());
    EXPECT_NE(r.out.find("HELD write ok\n"), std::string::npos) << r.out;
    EXPECT_EQ(sqliteRows(db.string(), "SELECT count(*), min(id), max(id) FROM jdbc_checks_held WHERE id <= 250"),
              std::vector<std::string>{"250|1|250"})
        << driverCommits;
    EXPECT_EQ(sqliteRows(db.string(), "SELECT count(*) FROM jdbc_checks_held WHERE id = 5000"),
              std::vector<std::string>{"1"});
  }
}

// INSERT ... RETURNING of 250 rows read to their first row and closed, on
// one statement, where the driver commits and the server turns the N-th
// commit of the association into a rollback: the execution whose commit
// it is throws 40000 and stores nothing, the next one on the statement
// runs, and every execution that answered is stored whole. Where the
// server commits, all are stored.
TEST_F(JvmPeer, AWriteThatReturnsRowsReadInPartIsStoredWhenItsExecutionAnswers) {
  for (const bool driverCommits : {false, true}) {
    for (const int n : {5, 8}) {
      SCOPED_TRACE(std::string(driverCommits ? "the driver commits" : "the server commits") + ", commit " +
                   std::to_string(n));
      const fs::path db = dir_ / ("rp-" + std::to_string(driverCommits) + "-" + std::to_string(n) + ".sqlite");
      peer_.reset();
      std::vector<std::string> options = {"--user", "u:" + kPassword, "--db", db.string(), "--commit-rollback",
                                          std::to_string(n)};
      if (driverCommits) options = joined(options, kPeerDriverCommits);
      peer_ = std::make_unique<PeerProcess>(dir_ / "peer", options);
      ASSERT_GT(peer_->port(), 0);
      Jvm jvm(peerIni());
      const ProgramRun r = jvm.checks("returningpart", peerProperties());
      const RowOutcomes said = rowOutcomes(r.out, 1);
      EXPECT_EQ(said.done[0].size() + said.failed[0].size(), 6u) << r.out;
      EXPECT_EQ(said.failed[0].size(), driverCommits ? 1u : 0u) << r.out;
      for (const RowFailure& f : said.failed[0]) {
        EXPECT_EQ(f.state, "40000") << "write " << f.id;
        EXPECT_EQ(sqliteRows(db.string(), "SELECT count(*) FROM jdbc_checks_rp WHERE (id - 1) / 1000 = " + f.id),
                  std::vector<std::string>{"0"})
            << "write " << f.id << " failed, but is stored";
      }
      for (const std::string& id : said.done[0])
        EXPECT_EQ(sqliteRows(db.string(), "SELECT count(*) FROM jdbc_checks_rp WHERE (id - 1) / 1000 = " + id),
                  std::vector<std::string>{"250"})
            << "write " << id << " answered success";
    }
  }
}

// The server ends as in a crash under an open connection: each native that
// allocates a statement (createStmt, doPrepareQuery, Execute, a catalog
// native) throws the connection's 08S01 and marks the connection bad;
// autocommit switched on over a transaction of another connection's throws
// 08S01, its outcome unknown. On both roads.
TEST_P(JvmPeerRoads, NativesThatAllocateAStatementReportTheLostServer) {
  Jvm jvm(peerIni());
  std::vector<std::string> properties = peerProperties();
  properties.push_back("peer.pid=" + std::to_string(peer_->pid()));
  properties.push_back("peer.port=" + std::to_string(peer_->port()));
  jvm.checks("gone", properties);
  // The checks ended it.
  peer_.reset();
}

// The server ends as in a crash while a query's rows are read, on both
// roads: next, getMoreResults and closeStmt throw (or, for a close, warn)
// with the method's name and an empty state, as the bridge's contract
// gives them, and chain on the statement, before that, the records that
// say what failed: the lost link (08S01), which marks the connection bad.
TEST_P(JvmPeerRoads, StepsAfterTheServerWentChainTheirRecords) {
  Jvm jvm(peerIni());
  std::vector<std::string> properties = peerProperties();
  properties.push_back("peer.pid=" + std::to_string(peer_->pid()));
  properties.push_back("peer.port=" + std::to_string(peer_->port()));
  jvm.checks("stepgone", properties);
  peer_.reset();
}

// Where the driver commits and the server turns one commit into a
// rollback: a locking query read to its end commits as next finds its
// end, and the next whose commit was rolled back throws "next" with an
// empty state, the commit's 40000 (and its text) chained on the statement.
TEST_F(JvmPeer, ANextWhoseCommitIsRolledBackChainsTheCommitsRecord) {
  peer_.reset();
  peer_ = std::make_unique<PeerProcess>(
      dir_ / "peer", joined({"--user", "u:" + kPassword, "--db", (dir_ / "locked.sqlite").string(),
                             "--commit-rollback", "30"},
                            kPeerDriverCommits));
  ASSERT_GT(peer_->port(), 0);
  Jvm jvm(peerIni());
  const ProgramRun r = jvm.checks("lockedreads", peerProperties());
  EXPECT_EQ(count(r.out, "STEP DONE "), 39u) << r.out;
  EXPECT_EQ(count(r.out, " 250\n"), 39u) << r.out;
  ASSERT_EQ(count(r.out, "STEP FAILED "), 1u) << r.out;
  const std::string failed = r.out.substr(r.out.find("STEP FAILED "));
  EXPECT_NE(failed.find(" [next||0] chained: 40000 [Quenlow][Varenta JDBC]"), std::string::npos) << failed;
  EXPECT_NE(failed.find("rollback"), std::string::npos) << failed;
}

// What docs/development.md's table of check groups says a group needs
// beyond the command it shows: rdapeer's options (a backticked text that
// starts with "--", split as a shell splits it) and the JVM's properties
// (one that starts with "-D"). Nothing for a group it does not list.
struct GuideNeeds {
  std::vector<std::string> peerOptions;
  std::vector<std::string> properties;
};
GuideNeeds guideNeeds(const std::string& group) {
  const fs::path guide = fs::path(README_PATH).parent_path() / "docs" / "development.md";
  GuideNeeds needs;
  const std::string lead = "| `" + group + "` |";
  for (const std::string& line : lines(readFile(guide))) {
    if (line.rfind(lead, 0) != 0) continue;
    for (size_t open = line.find('`', lead.size()); open != std::string::npos; open = line.find('`', open + 1)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string text = line.substr(open + 1, close - open - 1);
      open = close;
      if (text.rfind("-D", 0) == 0) needs.properties.push_back(text.substr(2));
      if (text.rfind("--", 0) != 0) continue;
      std::string word;
      bool quoted = false, any = false;
      for (const char c : text + " ") {
        if (c == '\'') {
          quoted = !quoted;
          any = true;
        } else if (c == ' ' && !quoted) {
          if (any) needs.peerOptions.push_back(word);
          word.clear();
          any = false;
        } else {
          word += c;
          any = true;
        }
      }
    }
  }
  return needs;
}

// The check groups run by hand, as docs/development.md shows, against
// rdapeer started as the README shows (one database file, a user, a
// resource of the user's own configuration, at the port the guide's
// examples name 7030), with what the guide says a group needs besides;
// those that make tables or procedures run again, on what the first run
// left. What needs the tests' own set-up says so and is skipped: the
// 32-character resource name, the resource whose PORT is no number, and
// ending the server. The peer makes no file for the resource.
struct ReadmeGroup {
  const char* name;
  int runs;
  std::set<std::string> skipped;  // the checks skipped
};
void PrintTo(const ReadmeGroup& g, std::ostream* os) { *os << g.name; }
class JvmReadmeServer : public JvmPeer, public ::testing::WithParamInterface<ReadmeGroup> {};

TEST_P(JvmReadmeServer, CheckGroupRunsAgainstAServerStartedTheReadmesWay) {
  const ReadmeGroup& g = GetParam();
  const GuideNeeds needs = guideNeeds(g.name);
  peer_.reset();
  const MemoryDir memory;
  const fs::path db = memory.path() / "sales.sqlite";
  peer_ = std::make_unique<PeerProcess>(
      dir_ / "peer", joined({"--db", db.string(), "--user", "scott:tiger"}, needs.peerOptions));
  ASSERT_GT(peer_->port(), 0);
  const fs::path schema = dir_ / "schema";
  fs::create_directories(schema);
  std::ofstream(schema / "qvdrd.ini") << "[sales]\nADDRESS=127.0.0.1\nPORT=" << peer_->port() << "\n";
  Jvm jvm("[COMMON]\nqv_root=" + dir_.string() + "\nSchemaPath=" + schema.string() +
          "/\n[CLIENT]\nRESPONSE_TIME_OUT=60\n");
  std::vector<std::string> properties = {"dsn=sales", "user=scott", "password=tiger"};
  for (const std::string& p : needs.properties) {
    const size_t example = p.find("7030");
    properties.push_back(example == std::string::npos ? p : p.substr(0, example) + std::to_string(peer_->port()) +
                                                                p.substr(example + 4));
  }
  for (int run = 1; run <= g.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    jvm.checks(g.name, properties, g.skipped);
  }
  EXPECT_FALSE(fs::exists(dir_ / "peer" / "sales.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(Groups, JvmReadmeServer,
                         ::testing::Values(ReadmeGroup{"connect", 1, {"a 32-character data source name",
                                                                      "a PORT that is no number"}},
                                           ReadmeGroup{"connectstring", 2, {}}, ReadmeGroup{"growth", 1, {}},
                                           ReadmeGroup{"statements", 2, {}}, ReadmeGroup{"prepared", 2, {}},
                                           ReadmeGroup{"catalog", 2, {}}, ReadmeGroup{"metadata", 1, {}},
                                           ReadmeGroup{"diagnostics", 1, {}}, ReadmeGroup{"traced", 2, {}},
                                           ReadmeGroup{"failedautocommit", 2, {}}, ReadmeGroup{"commitfailure", 2, {}},
                                           ReadmeGroup{"heldcursor", 2, {}}, ReadmeGroup{"returningpart", 2, {}},
                                           ReadmeGroup{"lockedreads", 2, {}}, ReadmeGroup{"serverrollback", 2, {}},
                                           ReadmeGroup{"gone", 1, {"gone"}}, ReadmeGroup{"stepgone", 1, {"stepgone"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The headers of a trace in order, an entry as "name(" and an exit as
// "name)", for the records of both call traces.
std::vector<std::string> headerTokens(const std::string& trace) {
  static const std::regex header(R"(^ \[TID = [0-9A-F]+\]:(\w+)(?: ([Cc]alled)|:? ?returns))");
  std::vector<std::string> out;
  for (const std::string& l : lines(trace)) {
    std::smatch m;
    if (std::regex_search(l, m, header)) out.push_back(std::string(m[1]) + (m[2].matched ? "(" : ")"));
  }
  return out;
}

std::string joined(const std::vector<std::string>& tokens) {
  std::string s;
  for (const std::string& t : tokens) s += (s.empty() ? "" : " ") + t;
  return s;
}

// Another process holds a lock on the call-trace file while a JVM's
// natives trace into it: none of them waits for it, and their records are
// in the file all the same.
TEST_F(JvmPeer, ALockedTraceFileHoldsNoNativeUp) {
  Jvm jvm(peerIni(), 1);
  const int fd = open(jvm.box().traceFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  jvm.checks("traced", peerProperties());
  close(fd);
  EXPECT_NE(jvm.box().trace().find("openConnectionWithProperties"), std::string::npos);
}

// One connection's life in a JVM at TraceOptions 2 and CLITraceOptions 1:
// each JDBC record holds the ODBC records of the calls its native made, the
// first initCLI of the process writes only its exit line (the trace starts
// with the driver), a failing Execute has no exit line, no wide line is
// dumped, and the password shows in neither trace.
TEST_F(JvmPeer, EachJdbcRecordHoldsTheOdbcRecordsOfItsCalls) {
  Jvm jvm(peerIni(), 1);
  jvm.checks("traced", peerProperties());
  const std::string t = jvm.box().trace();
  EXPECT_EQ(t.find(kPassword), std::string::npos) << t;
  EXPECT_EQ(t.find("<Unicode Trace:Hex>"), std::string::npos) << t;

  const std::string execute = "SQLFreeStmt( SQLFreeStmt) getAutoCommit( SQLGetConnectOption( SQLGetConnectOption) "
                              "getAutoCommit) SQLFreeStmt( SQLFreeStmt) SQLExecDirectW( SQLExecDirectW)";
  const std::vector<std::string> want = {
      "SQLAllocEnv( SQLAllocEnv) initCLI)",
      "openConnectionWithProperties( SQLAllocConnect( SQLAllocConnect) SQLSetConnectOption( SQLSetConnectOption) "
      "SQLConnectW( SQLConnectW) openConnectionWithProperties)",
      "createStmt( SQLAllocStmt( SQLAllocStmt) createStmt)",
      "setEscapeProcessing( SQLSetStmtOption( SQLSetStmtOption) setEscapeProcessing)",
      "Execute( " + execute + " SQLNumResultCols( SQLNumResultCols) Execute)",
      "Execute( " + execute + " SQLNumResultCols( SQLNumResultCols) Execute)",
      "Execute( " + execute + " SQLNumResultCols( SQLNumResultCols) Execute)",
      "next( SQLFetch( SQLFetch) next)",
      "getString( SQLGetData( SQLGetData) getString)",
      "next( SQLFetch( SQLFetch) next)",
      "Execute( " + execute + " SQLErrorW( SQLErrorW) SQLErrorW( SQLErrorW)",
      "closeStmt( SQLFreeStmt( SQLFreeStmt) SQLFreeStmt( SQLFreeStmt) closeStmt)",
      "closeConnection( SQLDisconnect( SQLDisconnect) SQLFreeConnect( SQLFreeConnect) closeConnection)",
      "freeCLI( SQLFreeEnv( SQLFreeEnv) freeCLI)"};
  EXPECT_EQ(joined(headerTokens(t)), joined(want)) << t;

  // The options a connection without properties sets, and escape
  // processing switched on; user and password as "***" in both traces.
  const std::regex tid("TID = [0-9A-F]+");
  const std::regex address("0x[0-9a-f]+");
  const std::string plain = std::regex_replace(std::regex_replace(t, tid, "TID"), address, "0x?");
  for (const char* record : {
           " [TID]:openConnectionWithProperties called\n\twuid = ***\n\twpwd = ***\n\twdbs = rdatest\n",
           " [TID]:SQLSetConnectOption called:\n    hdbc=0x?\n    fOption=SQL_AUTOCOMMIT\n    vParam=1\n"
           " [TID]:SQLSetConnectOption: returns SQL_SUCCESS\n [TID]:SQLConnectW called:\n",
           "    wszUID=\n ***\n    cbUID=SQL_NTS\n    wszAuthStr=\n ***\n",
           " [TID]:setEscapeProcessing called\n \tenable = 1\n [TID]:SQLSetStmtOption called:\n    hstmt=0x?\n"
           "    fOption=SQL_NOSCAN\n    vParam=0\n",
           " [TID]:Execute called\n\twsqlstr = SELEC wrong\n"})
    EXPECT_NE(plain.find(record), std::string::npos) << record << "\n" << plain;
}

}  // namespace
