// The ODBC call trace of applications on driver managers against rdapeer:
// isql through unixODBC leaves the nested records of every call and no
// password; the test's wide client writes the same records of its calls on
// iODBC's road (4-byte text) as on unixODBC's (UTF-16 text), a character
// above U+FFFF and a failing statement included; eight threads of one
// program leave lines that each keep their form, every entry record paired
// with its exit record on its thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/stack.h"
#include "support/trace_capture.h"

namespace {

const std::string kPassword = "Pw0rd7Xq";

// rdapeer with one user, and an application directory whose configuration
// names it and asks for the ODBC call trace at `level`.
class TracedApp {
 public:
  // `road`: more options of the peer (its road of autocommit mode); `user`
  // the name of its one user, whose password is kPassword.
  explicit TracedApp(int level, const std::string& extraCommon = "", const std::vector<std::string>& road = {},
                     const std::string& user = "u") {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", joined({"--user", user + ":" + kPassword}, road));
    StackConfig c;
    c.serverPort = peer_->port();
    c.extraCommon = extraCommon;
    writeStackConfig(box_->dir(), c);
    std::ofstream(box_->dir() / "mirodel.ini", std::ios::app)
        << "[JDBC]\nTraceOptions=0\nCLITraceOptions=" << level << "\nTraceFile=" << box_->traceFile().string()
        << "\n";
  }
  bool ready() const { return peer_->port() > 0; }
  // Lines appended to the application's mirodel.ini.
  void configure(const std::string& lines) const { std::ofstream(box_->dir() / "mirodel.ini", std::ios::app) << lines; }
  // A line put first in the [CLIENT] section of mirodel.ini (a second
  // section of the name would not be read).
  void configureClient(const std::string& line) const {
    std::string text = file("mirodel.ini");
    const size_t at = text.find("[CLIENT]\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 9, line + "\n");
    std::ofstream(box_->dir() / "mirodel.ini", std::ios::trunc) << text;
  }
  std::filesystem::path path(const std::string& name) const { return box_->dir() / name; }
  std::string file(const std::string& name) const {
    std::ifstream in(box_->dir() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ProgramRun run(const std::vector<std::string>& argv, const std::string& input = "",
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return box_->run(argv, input, limit);
  }
  std::string trace() const { return box_->trace(); }
  // unixODBC serializes no calls: the driver sees the threads as they come.
  void noDriverManagerThreading() const { std::ofstream(box_->dir() / "odbcinst.ini", std::ios::app) << "Threading=0\n"; }
  // iODBC finds the driver by its path in the data source.
  void iodbcDataSource() const {
    std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  }

 private:
  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

const std::regex kHeader(R"(^ \[TID = [0-9A-F]+\]:(\w+)(?: [Cc]alled|: ?returns))");

// Entry and exit headers by function.
std::map<std::string, std::pair<int, int>> headerCounts(const std::string& trace) {
  std::map<std::string, std::pair<int, int>> counts;
  for (const std::string& l : lines(trace)) {
    std::smatch m;
    if (!std::regex_search(l, m, kHeader)) continue;
    auto& c = counts[m[1]];
    (l.find("alled") != std::string::npos ? c.first : c.second) += 1;
  }
  return counts;
}

TEST(OdbcCallTrace, IsqlLeavesEveryCallsNestedRecordsAndNoPassword) {
  TracedApp app(2);
  ASSERT_TRUE(app.ready());
  const ProgramRun r = app.run({"isql", "-v", "-e", "rdatest", "u", kPassword},
                               "CREATE TABLE t(id INTEGER, s VARCHAR(10))\n"
                               "INSERT INTO t VALUES (1, 'one')\n"
                               "SELECT id, s FROM t\n"
                               "SELEC wrong\n"
                               "quit\n");
  expectCleanRun(r, "isql");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string t = app.trace();
  EXPECT_EQ(t.find(kPassword), std::string::npos) << t;

  const auto counts = headerCounts(t);
  for (const char* f : {"SQLAllocEnv", "SQLAllocConnect", "SQLConnectW", "SQLAllocStmt", "SQLExecDirect",
                        "SQLExecDirectW", "SQLNumResultCols", "SQLFetch", "SQLFreeStmt", "SQLDisconnect",
                        "SQLFreeConnect", "SQLFreeEnv"}) {
    const auto it = counts.find(f);
    ASSERT_NE(it, counts.end()) << f << "\n" << t;
    EXPECT_GT(it->second.first, 0) << f;
    EXPECT_EQ(it->second.first, it->second.second) << f << ": every entry record has its exit record";
  }
  EXPECT_EQ(counts.at("SQLExecDirect").first, 4);
  EXPECT_EQ(counts.at("SQLExecDirectW").first, 4);
  EXPECT_TRUE(std::regex_search(t, std::regex(R"( \[TID: [0-9A-F]+\], \w+:\d+: \*{70}\n \[TID = [0-9A-F]+\]:SQLAllocEnv called:)")))
      << t;

  // Each narrow SQLExecDirect holds the records of its SQLExecDirectW (isql
  // -e executes directly).
  const std::vector<std::string> ls = lines(t);
  std::vector<std::string> headers;
  for (const std::string& l : ls) {
    std::smatch m;
    if (std::regex_search(l, m, kHeader) && (m[1] == "SQLExecDirect" || m[1] == "SQLExecDirectW"))
      headers.push_back(std::string(m[1]) + (l.find("called") != std::string::npos ? " in" : " out"));
  }
  std::vector<std::string> nested;
  for (int i = 0; i < 4; ++i)
    nested.insert(nested.end(), {"SQLExecDirect in", "SQLExecDirectW in", "SQLExecDirectW out", "SQLExecDirect out"});
  EXPECT_EQ(headers, nested);

  // The failing statement: its text, its error and the diagnostic queued.
  const size_t text = t.find("    szSqlStr=\n SELEC wrong\n");
  ASSERT_NE(text, std::string::npos) << t;
  const size_t failed = t.find("SQLExecDirectW: returns SQL_ERROR\n", text);
  ASSERT_NE(failed, std::string::npos) << t;
  EXPECT_NE(t.find("SQLState=", failed), std::string::npos) << t.substr(failed);
}

// The records of the application's own calls: headers and argument lines,
// wide values and the diagnostics, with addresses left out.
std::vector<std::string> records(const std::string& trace, const std::set<std::string>& functions) {
  std::vector<std::string> out;
  bool keep = false;
  bool wideValue = false;
  const std::regex argument(R"(^ {3,4}[A-Za-z*]+ ?=)");
  const std::regex address("0x[0-9a-f]+");
  const std::regex capacity("(cbColNameMax|cbValueMax|cbErrorMsgMax)=[0-9]+");
  for (const std::string& l : lines(trace)) {
    std::smatch m;
    if (std::regex_search(l, m, kHeader)) {
      keep = functions.count(m[1]) != 0;
      wideValue = false;
      if (keep) out.push_back(std::regex_replace(l, std::regex(R"(TID = [0-9A-F]+)"), "TID"));
      continue;
    }
    if (!keep) continue;
    if (wideValue) {
      out.push_back(l);
      wideValue = false;
    } else if (std::regex_search(l, argument)) {
      // The UTF-16 boundary gives the bodies buffers of its own for whole
      // texts: their sizes are not the application's.
      out.push_back(std::regex_replace(std::regex_replace(l, address, "0x?"), capacity, "$1=?"));
      wideValue = l.back() == '=';
    } else if (const size_t s = l.find("SQLState="); s != std::string::npos) {
      out.push_back(l.substr(s));
    } else if (l.find("<Unicode Trace:Hex>") != std::string::npos) {
      out.push_back("<dump>");
    }
  }
  return out;
}

// [COMMON] LogFileMaxSize=16: both trace files stop at 16 KB, each with the
// truncation line as its last line; neither holds a record that passes the
// cap (the configuration header of the start-up alone is larger than 16 KB
// here). A later process writes nothing more to either.
TEST(OdbcCallTrace, BothTraceFilesStopAtLogFileMaxSize) {
  TracedApp app(3, "LogFileMaxSize=16\n");
  ASSERT_TRUE(app.ready());
  app.configure("[TraceClient]\nALL=MAX\n");
  const std::vector<std::string> program = {"/usr/bin/python3", "-c",
                                            "import pyodbc\n"
                                            "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=" + kPassword +
                                                "', autocommit=True)\n"
                                                "k = c.cursor()\n"
                                                "for n in range(20):\n"
                                                "    k.execute('SELECT ?, ?', n, 'x' * 500).fetchall()\n"
                                                "print('done')\n"};
  ProgramRun r = app.run(program);
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.out, "done\n") << r.err;
  const std::string truncated = "================ LOG FILE TRUNCATED ================\n";
  const std::string files[] = {app.file("qvstart.log"), app.trace()};
  for (const std::string& text : files) {
    ASSERT_GE(text.size(), truncated.size());
    EXPECT_LE(text.size() - truncated.size(), 16384u);
    EXPECT_EQ(text.find(truncated), text.size() - truncated.size()) << "one truncation line, at the end";
  }
  r = app.run(program);
  expectCleanRun(r, "pyodbc again");
  EXPECT_EQ(r.out, "done\n") << r.err;
  EXPECT_EQ(app.file("qvstart.log"), files[0]) << "a later process writes no more";
  EXPECT_EQ(app.trace(), files[1]) << "a later process writes no more";
}

// Another process holds a lock on both trace files (the call trace's and the
// stack's start-up file) the whole time traced programs connect and run a
// statement: the test's client on unixODBC's and on iODBC's library,
// pyodbc and DBD::ODBC. None waits for the lock, and their records are in
// the files all the same.
TEST(OdbcCallTrace, ATraceFileLockedByAnotherProcessHoldsNoCallUp) {
  TracedApp app(2);
  ASSERT_TRUE(app.ready());
  app.iodbcDataSource();
  std::vector<int> held;
  for (const std::string& name : {std::string("calls.log"), std::string("qvstart.log")}) {
    const int fd = open(app.path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(flock(fd, LOCK_EX), 0) << name;
    held.push_back(fd);
  }
  struct Program {
    std::vector<std::string> argv;
    std::string done;  // what it prints once it has run its statement and disconnected
  };
  std::vector<Program> programs = {
      {{ODBC_CLIENT_UNIXODBC, "exec", "rdatest", "u", kPassword, "SELECT 1"}, "exec 0 rc 0\n"},
      {{ODBC_CLIENT_IODBC, "exec", "rdatest", "u", kPassword, "SELECT 1"}, "exec 0 rc 0\n"},
      {{"/usr/bin/python3", "-c",
        "import pyodbc\n"
        "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=" + kPassword + "', autocommit=True)\n"
        "print('selected', c.cursor().execute('SELECT 1').fetchone()[0])\n"
        "c.close()\n"},
       "selected 1\n"}};
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") == 0)
    programs.push_back({{"/usr/bin/perl", "-e",
                         "use DBI;\n"
                         "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', '" + kPassword + "', {RaiseError => 1});\n"
                         "print 'selected ', $d->selectrow_array('SELECT 1'), \"\\n\";\n"
                         "$d->disconnect;\n"},
                        "selected 1\n"});
  for (const Program& p : programs) {
    SCOPED_TRACE(p.argv[0]);
    // Without the fault a run takes a second or two; with it, it waits for
    // the lock until it is killed.
    const ProgramRun r = app.run(p.argv, "", std::chrono::seconds(30));
    expectCleanRun(r, p.argv[0]);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(p.done), std::string::npos) << r.out << r.err;
  }
  for (const int fd : held) close(fd);
  EXPECT_NE(app.trace().find("SQLExecDirect"), std::string::npos);
  EXPECT_NE(app.file("qvstart.log").find("RDA_cliDuvikInit"), std::string::npos);
}

// A FIFO as a trace file whose reader leaves while the program traces: the
// program (SIGPIPE at its default action) neither ends with SIGPIPE nor
// stops, whether the FIFO takes the ODBC call trace (level 3, whose dump of
// the statement alone is far more than a pipe holds) or the stack's trace
// at MAX; the test's client, which never calls setlocale, and isql. The
// reader leaves after its first read: the program is then held on the full
// pipe until it is gone.
TEST(OdbcCallTrace, AFifoWhoseReaderLeavesEndsTheTraceNotTheProgram) {
  const std::string query = "SELECT '" + std::string(20000, 'q') + "'";
  const struct {
    const char* what;
    bool stack;
    std::vector<std::string> argv;
    std::string input;
    std::string done;  // what it prints after its last statement
  } cases[] = {
      {"client, call trace", false,
       {ODBC_CLIENT_UNIXODBC, "-C", "exec", "rdatest", "u", kPassword, query, "SELECT 2"}, "", "exec 1 rc 0\n"},
      {"client, stack trace", true,
       {ODBC_CLIENT_UNIXODBC, "-C", "exec", "rdatest", "u", kPassword, query, "SELECT 2"}, "", "exec 1 rc 0\n"},
      {"isql, call trace", false, {"isql", "-v", "-b", "rdatest", "u", kPassword}, query + "\nSELECT 'end'\n",
       "| end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TracedApp app(c.stack ? 0 : 3);
    ASSERT_TRUE(app.ready());
    if (c.stack) app.configure("[TraceClient]\nALL=MAX\n");
    const std::filesystem::path fifo = app.path(c.stack ? "qvstart.log" : "calls.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open before the program starts, which opens its end without waiting.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // It leaves once it has read something, or after half a minute. The
    // driver's first look at the file (an open and a close) leaves an end
    // of file behind, which is not its trace.
    std::thread leaves([reader] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      pollfd p{reader, POLLIN, 0};
      char buf[512];
      while (std::chrono::steady_clock::now() < until) {
        if (poll(&p, 1, 100) <= 0) continue;
        if (read(reader, buf, sizeof buf) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      close(reader);
    });
    const ProgramRun r = app.run(c.argv, c.input, std::chrono::seconds(60));
    leaves.join();
    expectCleanRun(r, c.what);
    EXPECT_EQ(r.status, 0) << "141 is SIGPIPE\n" << r.out.substr(0, 300) << r.err;
    EXPECT_NE(r.out.find(c.done), std::string::npos) << r.out.substr(0, 300) << r.err;
  }
}

// A start-up file that an earlier run filled (it ends with its truncation
// line) stays as it is, and the stack's trace goes whole into the trace
// file [CLIENT] names: a full file is full for itself alone.
TEST(OdbcCallTrace, AFullStartupFileLeavesAnotherTraceFileItsOwnRoom) {
  TracedApp app(0);
  ASSERT_TRUE(app.ready());
  const std::string full = std::string(2000, 'x') + "\n================ LOG FILE TRUNCATED ================\n";
  std::ofstream(app.path("qvstart.log"), std::ios::binary) << full;
  app.configureClient("TraceFile=" + app.path("stack.log").string());
  app.configure("[TraceClient]\nALL=MAJOR_EV\n");
  const ProgramRun r = app.run({ODBC_CLIENT_UNIXODBC, "exec", "rdatest", "u", kPassword, "SELECT 1"});
  expectCleanRun(r, "exec");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(app.file("qvstart.log"), full);
  const std::string stack = app.file("stack.log");
  EXPECT_NE(stack.find("SESS: "), std::string::npos) << stack.size() << " bytes";
  EXPECT_EQ(stack.find("LOG FILE TRUNCATED"), std::string::npos);
}

// The forms in which a credential could stand in a trace: as given,
// scrambled (each octet raised by 1, 2, ... 9, 1, ...), as wide text of two
// and of four bytes a character, and as hexadecimal text.
std::vector<std::string> credentialForms(const std::string& text) {
  std::string scrambled = text;
  for (size_t i = 0; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(scrambled[i] + 1 + i % 9);
  std::string wide2, wide4, hexLower, hexUpper;
  for (const char c : text) {
    wide2 += std::string(1, c) + std::string(1, '\0');
    wide4 += std::string(1, c) + std::string(3, '\0');
    char h[3];
    std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(c));
    hexLower += h;
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
    hexUpper += h;
  }
  return {text, scrambled, wide2, wide4, hexLower, hexUpper};
}

// No trace shows a login: the stack's trace at its fullest levels, with its
// packet dumps, and the ODBC call trace at level 3 (with the dumps of wide
// text) show neither the user name nor the password, nor the other value of
// a repeated PWD, in any form; whether the login travels scrambled
// (RdaStmtOptimizeLevel 73) or not (65). The packets that carry it are not
// dumped: a line says how many octets were left out. Nor does the answer
// to SQLGetInfo(SQL_USER_NAME) show the user name on its way up. The same
// for connection strings whose keywords stand after a tab, CR or LF or
// before a tab, and for a braced password that holds "}}" and ';', through
// SQLDriverConnectW and SQLBrowseConnectW on both driver managers, at
// MAX_PLUS.
TEST(OdbcCallTrace, NoTraceShowsTheLoginAtAnyLevel) {
  const std::string user = "Scott4Kw";
  const std::string other = "Oth3rPw9";
  for (const char* level : {"65", "73"}) {
    for (const char* mask : {"MAX", "MAX_PLUS"}) {
      SCOPED_TRACE(std::string(level) + " " + mask);
      TracedApp app(3, std::string("RdaStmtOptimizeLevel=") + level + "\n", {}, user);
      ASSERT_TRUE(app.ready());
      app.configure(std::string("[TraceClient]\nALL=") + mask + "\n");
      ProgramRun r = app.run({"/usr/bin/python3", "-c",
                              "import pyodbc\n"
                              "c = pyodbc.connect('DSN=rdatest;UID=" + user + ";PWD=" + kPassword + ";PWD=" + other +
                                  "', autocommit=True)\n"
                                  "print(c.cursor().execute('SELECT 1').fetchone()[0])\n"
                                  "print(c.getinfo(pyodbc.SQL_USER_NAME))\n"});
      expectCleanRun(r, "pyodbc");
      EXPECT_EQ(r.out, "1\n" + user + "\n") << r.err;
      r = app.run({ODBC_CLIENT_UNIXODBC, "connectw", "rdatest", user, kPassword});
      expectCleanRun(r, "SQLConnectW");
      EXPECT_NE(r.out.find("disconnect 0\n"), std::string::npos) << r.out << r.err;
      const std::vector<std::string> strings = {
          "DSN=rdatest;UID=" + user + ";\tPWD=" + kPassword,
          "DSN=rdatest;\r\nUID=" + user + ";\r\nPWD=" + kPassword,
          "DSN=rdatest;UID=" + user + ";PWD\t=" + kPassword,
          "DSN=rdatest;UID=" + user + ";PWD={" + other + "}};" + kPassword + "}",  // refused: the braces are its own
      };
      app.iodbcDataSource();
      // The strings' masking is the same at each trace level: they go at
      // the fullest one.
      for (const char* client : {ODBC_CLIENT_UNIXODBC, ODBC_CLIENT_IODBC}) {
        if (std::string(mask) != "MAX_PLUS") break;
        std::vector<std::string> argv = {client, "driverconnectw"};
        argv.insert(argv.end(), strings.begin(), strings.end());
        r = app.run(argv);
        expectCleanRun(r, client);
        EXPECT_NE(r.out.find("rc 0\nout DSN=rdatest;UID=" + user + ";PWD=" + kPassword + ";\ndisconnect 0\n"
                             "rc 0\nout DSN=rdatest;UID=" + user + ";PWD=" + kPassword + ";\ndisconnect 0\n"
                             "rc 0\nout DSN=rdatest;UID=" + user + ";PWD=" + kPassword + ";\ndisconnect 0\nrc -1\n"),
                  std::string::npos)
            << client << "\n" << r.out << r.err;
        // unixODBC's browse connect rewrites a string holding "}}" itself:
        // the braced password goes through iODBC's alone.
        const bool iodbc = std::string(client) == ODBC_CLIENT_IODBC;
        argv = {client, "browseconnectw", "DSN=rdatest", "\r\nUID=" + user + ";\tPWD\t=" + kPassword};
        if (iodbc) argv.push_back(strings[3]);
        r = app.run(argv);
        expectCleanRun(r, client);
        EXPECT_NE(r.out.find("browse rc 99\nout *UID:User Name?;*PWD:Password?;\nbrowse rc 0\ndisconnect 0\n" +
                             std::string(iodbc ? "browse rc -1\n" : "")),
                  std::string::npos)
            << client << "\n" << r.out << r.err;
      }

      const std::string stack = app.file("qvstart.log");
      EXPECT_NE(stack.find("TP0 sent"), std::string::npos) << "the packets are dumped";
      EXPECT_NE(stack.find("octets not dumped: they hold a login"), std::string::npos);
      EXPECT_NE(stack.find("octets not dumped: they may hold a user name"), std::string::npos);
      for (const std::string& text : {stack, app.trace()}) {
        const std::string octets = dumpedOctets(text);
        ASSERT_FALSE(octets.empty());
        for (const std::string& secret : {user, std::string(kPassword), other}) {
          for (const std::string& form : credentialForms(secret)) {
            EXPECT_EQ(text.find(form), std::string::npos) << secret << " as \"" << form << "\"";
            EXPECT_EQ(octets.find(form), std::string::npos) << secret << " dumped as \"" << form << "\"";
          }
        }
      }
    }
  }
}

TEST(OdbcCallTrace, TheWideClientWritesTheSameRecordsOnBothDriverManagers) {
  const std::vector<std::string> statements = {"CREATE TABLE w(s VARCHAR(20))", "INSERT INTO w VALUES ('a\xF0\x9F\x98\x80z')",
                                               "SELECT s FROM w", "SELEC wrong"};
  std::map<std::string, std::vector<std::string>> seen;
  for (const char* client : {ODBC_CLIENT_IODBC, ODBC_CLIENT_UNIXODBC}) {
    TracedApp app(3);
    ASSERT_TRUE(app.ready());
    if (std::string(client) == ODBC_CLIENT_IODBC) app.iodbcDataSource();
    std::vector<std::string> argv = {client, "execw", "rdatest", "u", kPassword};
    argv.insert(argv.end(), statements.begin(), statements.end());
    const ProgramRun r = app.run(argv);
    expectCleanRun(r, client);
    EXPECT_EQ(r.status, 0) << client << r.out << r.err;
    EXPECT_NE(r.out.find("exec 1 rc 0"), std::string::npos) << client << r.out;
    const std::string t = app.trace();
    EXPECT_EQ(t.find(kPassword), std::string::npos) << client;
    seen[client] = records(t, {"SQLConnectW", "SQLExecDirectW", "SQLDescribeColW", "SQLFetch", "SQLGetData"});
    const std::string joined = [&] {
      std::string s;
      for (const std::string& l : seen[client]) s += l + "\n";
      return s;
    }();
    EXPECT_NE(joined.find("    szSqlStr=\n INSERT INTO w VALUES ('a\xF0\x9F\x98\x80z')\n<dump>\n"), std::string::npos)
        << client << "\n" << joined;
    EXPECT_NE(joined.find("    szSqlStr=\n SELEC wrong\n<dump>\n    cbSqlStr=SQL_NTS\n [TID]:SQLExecDirectW: returns SQL_ERROR\nSQLState="),
              std::string::npos)
        << client << "\n" << joined;
  }
  const auto& a = seen[ODBC_CLIENT_IODBC];
  const auto& b = seen[ODBC_CLIENT_UNIXODBC];
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  std::string where;
  for (size_t i = same > 3 ? same - 3 : 0; i < same + 3; ++i)
    where += (i < a.size() ? a[i] : "<end>") + "   |   " + (i < b.size() ? b[i] : "<end>") + "\n";
  EXPECT_TRUE(same == a.size() && same == b.size()) << "iODBC | unixODBC from record line " << same << ":\n" << where;
}

// The eight-thread program of the statements tests, traced at level 2. The
// threads' lines interleave, each written whole: every line is a record's
// header, an argument line, a line of the layers below with the writer's
// prefix (a text of theirs that ends in a newline leaves an empty line right
// after it), or a value line (one blank, then the text) that an argument
// line ending in "=" announced. Per thread every entry header has its exit
// header, nested calls inside their caller's record; only the allocation
// that starts the driver (and with it the trace) writes its exit alone. On
// both roads of autocommit mode.
class OdbcCallTraceRoads : public ::testing::TestWithParam<PeerRoad> {};

TEST_P(OdbcCallTraceRoads, EightThreadsLeaveEveryLineInARecordsFormAndEveryEntryWithItsExit) {
  TracedApp app(2, "LogFileMaxSize=262144\n", GetParam().options);  // 256 MB: the texts of 1 MB make a large trace
  ASSERT_TRUE(app.ready());
  app.noDriverManagerThreading();
  // Under ThreadSanitizer on a busy machine the traced run takes more than
  // half a minute.
  const ProgramRun r =
      app.run({ODBC_STMT_UNIXODBC, "rdatest", "u", kPassword, "8", "20", "read"}, "", std::chrono::seconds(120));
  expectCleanRun(r, "odbc_stmt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string t = app.trace();
  EXPECT_EQ(t.find(kPassword), std::string::npos);
  EXPECT_EQ(t.find("LOG FILE TRUNCATED"), std::string::npos);

  const std::regex header(R"(^ \[TID = ([0-9A-F]+)\]:(\w+)(?: ([Cc]alled)|:? ?returns))");
  const std::regex prefixed(R"(^ \[TID: [0-9A-F]+\], \w+:\d+: )");
  const std::regex argument(R"(^ {3,5}[\w*]+ ?=)");
  std::map<std::string, std::vector<std::string>> open;  // entered and not left, by thread
  size_t announced = 0;
  size_t values = 0;
  size_t unpaired = 0;
  bool afterPrefixed = false;
  bool started = false;
  const std::vector<std::string> ls = lines(t);
  for (size_t i = 0; i < ls.size(); ++i) {
    const std::string& l = ls[i];
    // No line runs on into another's header or prefix.
    EXPECT_EQ(l.find("[TID", 2), std::string::npos) << "line " << i + 1 << ": " << l;
    std::smatch m;
    const bool wasAfterPrefixed = afterPrefixed;
    afterPrefixed = false;
    if (std::regex_search(l, m, header)) {
      std::vector<std::string>& stack = open[m[1]];
      if (m[3].matched) {
        stack.push_back(m[2]);
      } else if (!stack.empty() && stack.back() == m[2]) {
        stack.pop_back();
      } else if (!started && m[2] == "SQLAllocHandle") {
        started = true;
      } else if (++unpaired <= 5) {
        ADD_FAILURE() << "line " << i + 1 << ": exit without its entry: " << l;
      }
    } else if (std::regex_search(l, prefixed)) {
      afterPrefixed = true;
    } else if (std::regex_search(l, argument)) {
      announced += l.back() == '=';
    } else if (l.size() >= 2 && l[0] == ' ' && l[1] != ' ') {
      ++values;
    } else {
      EXPECT_TRUE(l.empty() && wasAfterPrefixed) << "line " << i + 1 << " has no record's form: " << l;
    }
  }
  EXPECT_EQ(unpaired, 0u);
  EXPECT_LE(values, announced);
  EXPECT_TRUE(started);
  // The eight workers (the driver manager allocates the driver's
  // environment on the first that connects).
  EXPECT_EQ(open.size(), 8u);
  for (const auto& [thread, stack] : open)
    EXPECT_TRUE(stack.empty()) << thread << " left " << stack.size() << " records open, the last " << stack.back();
}

INSTANTIATE_TEST_SUITE_P(Roads, OdbcCallTraceRoads, ::testing::ValuesIn(peerRoads()), PeerRoadName());

}  // namespace
