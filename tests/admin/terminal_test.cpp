// cfgtool in a real terminal: a tmux server of the test's own (private
// socket) runs the program in a pane; the test types as an administrator
// would and reads the screen. Afterwards the files read back through the
// ini reader, and the driver's own lookup finds the edited resource.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/runtime/dbresource.h"
#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"
#include "support/recordset.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One tmux server on a socket below a directory of the test's own; killed,
// with every process it ran, when the object goes.
class Tmux {
 public:
  explicit Tmux(const fs::path& dir) : socketDir_(dir / "tmux"), name_("cfgtool" + std::to_string(::getpid())) {
    fs::create_directories(socketDir_);
  }
  ~Tmux() { stop(); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool available() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("tmux", "tmux", "-V", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Runs one tmux command against the server; its standard output in `out`.
  bool command(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"tmux", "-L", name_, "-f", "/dev/null"});
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const std::string tmpdir = "TMUX_TMPDIR=" + socketDir_.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeFds[1], 1);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::unsetenv("TMUX");
      ::putenv(const_cast<char*>(tmpdir.c_str()));
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("tmux", argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool start(const fs::path& cwd, const std::string& shellCommand) {
    if (!command({"new-session", "-d", "-s", "admin", "-x", "200", "-y", "50", "-c", cwd.string(), shellCommand}))
      return false;
    std::string out;
    if (command({"display-message", "-p", "-t", "admin", "#{pid} #{pane_pid}"}, &out))
      std::sscanf(out.c_str(), "%d %d", &serverPid_, &panePid_);
    return serverPid_ > 0;
  }

  // Types a line: the text as it stands, then Enter.
  void type(const std::string& text) {
    if (!text.empty()) command({"send-keys", "-t", "admin", "-l", "--", text});
    command({"send-keys", "-t", "admin", "Enter"});
  }

  // Waits until `needle` appears on the screen (history included) after
  // what the previous wait found.
  bool waitFor(const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
      std::string screen;
      command({"capture-pane", "-p", "-J", "-S", "-", "-t", "admin"}, &screen);
      const size_t at = screen.find(needle, seen_);
      if (at != std::string::npos) {
        seen_ = at + needle.size();
        return true;
      }
      last_ = screen;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  const std::string& lastScreen() const { return last_; }

 private:
  void stop() {
    command({"kill-server"});
    // The server and the pane's process are not our children: wait for
    // them to go, by their ids.
    for (int pid : {panePid_, serverPid_}) {
      if (pid <= 0) continue;
      for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
      if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
  }

  fs::path socketDir_;
  std::string name_;
  int serverPid_ = 0;
  int panePid_ = 0;
  size_t seen_ = 0;
  std::string last_;
};

class Terminal : public RecordSetTest {
 protected:
  std::string value(const fs::path& file, const char* section, const char* key) {
    char buf[256];
    GetPrivateProfileString(section, key, "(none)", buf, sizeof buf, file.c_str());
    return buf;
  }
  // Starts cfgtool with `args` in work/ of the scratch directory, HOME its
  // home/ and MIRODEL_INI unset; the pane stays when it ends, saying its
  // exit status.
  bool start(Tmux& tmux, const std::string& args) {
    const std::string cmd = "env -u MIRODEL_INI HOME='" + s_.home().string() + "' '" + CFGTOOL_PATH + "' " + args +
                            "; echo \"cfgtool ended with $?\"; exec sleep 600";
    return tmux.start(s_.work(), cmd);
  }
  // Answers the field editor, field by field.
  static bool fill(Tmux& tmux, const std::vector<std::string>& answers) {
    const char* labels[] = {"DATABASE:", "ADDRESS:", "PORT:", "CONNECT_STRING:", "TYPE:", "SCHEMA_PATH:", "REMARKS:"};
    for (size_t i = 0; i < answers.size(); ++i) {
      if (!tmux.waitFor(labels[i])) return false;
      tmux.type(answers[i]);
    }
    return true;
  }
  AdminScratch s_;
};

#define STEP(tmux, text) ASSERT_TRUE((tmux).waitFor(text)) << "waiting for: " << (text) << "\n" << (tmux).lastScreen()

TEST_F(Terminal, AdministratorSessionInTmux) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path schema = s_.work() / "schema", config = s_.work() / "conf" / "mirodel.ini";
  s_.put(config, "[Common]\nqv_root=/opt/qv\nSchemaPath=" + schema.string() +
                     "\nLogFileMaxSize=100\nLogFileClose=1\n[TraceClient]\nAll=FATAL|SNO\n[ODBC32]\nTraceOptions=0\n");
  s_.put(schema / "qvdrd.ini", "; database resources\n");

  Tmux tmux(s_.root());
  const std::string cmd = "env HOME='" + s_.home().string() + "' MIRODEL_INI='" + config.string() + "' '" +
                          CFGTOOL_PATH + "'; echo \"cfgtool ended with $?\"; exec sleep 600";
  ASSERT_TRUE(tmux.start(s_.work(), cmd));
  STEP(tmux, "Current Configuration file: <" + config.string() + ">");

  // Two new resources.
  const std::vector<std::vector<std::string>> resources = {
      {"sales", "10.0.0.1", "", "DSN=x", "ora", "", "first"},
      {"hr", "10.0.0.2", "1800", "", "db2", "", ""},
  };
  for (const auto& fields : resources) {
    STEP(tmux, "Choice:");
    tmux.type("1");
    ASSERT_TRUE(fill(tmux, fields)) << tmux.lastScreen();
    STEP(tmux, "Record successfully added.");
  }

  // Browse both.
  STEP(tmux, "Choice:");
  tmux.type("2");
  STEP(tmux, "Row 1 of 2");
  STEP(tmux, "DATABASE: [sales]");
  STEP(tmux, "[N]:");
  tmux.type("n");
  STEP(tmux, "Row 2 of 2");
  STEP(tmux, "DATABASE: [hr]");
  STEP(tmux, "[N]:");
  tmux.type("");

  // Edit the first one's ADDRESS, delete the second.
  STEP(tmux, "Choice:");
  tmux.type("2");
  STEP(tmux, "Row 1 of 2");
  STEP(tmux, "[N]:");
  tmux.type("e");
  ASSERT_TRUE(fill(tmux, {"", "10.0.0.9 10.0.0.10", "", "", "", "", ""})) << tmux.lastScreen();
  STEP(tmux, "ADDRESS: [10.0.0.9 10.0.0.10]");
  STEP(tmux, "[N]:");
  tmux.type("n");
  STEP(tmux, "DATABASE: [hr]");
  STEP(tmux, "[N]:");
  tmux.type("d");

  // Trace level 3, then back to 1.
  STEP(tmux, "Choice:");
  tmux.type("3");
  STEP(tmux, "Current tracing option: 1 (No Tracing)");
  STEP(tmux, "Choice:");
  tmux.type("3");
  STEP(tmux, "Choice:");
  tmux.type("3");
  STEP(tmux, "Current tracing option: 3 (Major Tracing)");
  STEP(tmux, "Choice:");
  tmux.type("1");
  STEP(tmux, "Choice:");
  tmux.type("E");
  STEP(tmux, "cfgtool ended with 0");

  const fs::path drd = schema / "qvdrd.ini";
  EXPECT_EQ(value(drd, "sales", "ADDRESS"), "10.0.0.9 10.0.0.10");
  EXPECT_EQ(value(drd, "sales", "PORT"), "1706");
  EXPECT_EQ(value(drd, "sales", "REMARKS"), "first");
  EXPECT_EQ(value(drd, "hr", "ADDRESS"), "(none)");
  EXPECT_EQ(s_.get(drd).rfind("; database resources\n", 0), 0u);
  EXPECT_EQ(value(config, "TraceClient", "All"), "FATAL|SNO");
  EXPECT_EQ(value(config, "ODBC32", "TraceOptions"), "0");
  EXPECT_EQ(value(config, "Common", "LogFileMaxSize"), "100");
  EXPECT_EQ(value(config, "Common", "LogFileClose"), "1");

  // The driver's lookup of a database resource.
  ASSERT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, config.c_str()), 1);
  char server[256], connect[256], type[64], schemaPath[512];
  ASSERT_EQ(qv_getDbResourceInfo("sales", server, sizeof server, connect, sizeof connect, type, sizeof type,
                                 schemaPath, sizeof schemaPath, -1, nullptr),
            1);
  EXPECT_STREQ(server, "sales");
  EXPECT_STREQ(connect, "DSN=x");
  EXPECT_STREQ(type, "ora");
  EXPECT_EQ(std::string(schemaPath), schema.string() + "/");
  EXPECT_EQ(qv_getDbResourceInfo("hr", server, sizeof server, nullptr, 0, type, sizeof type, nullptr, 0, -1, nullptr),
            0);
}

// Files written on Windows, with CR LF line ends: the resource file shows
// its values without the CR, an edit and a delete change it and keep its
// line ends, the trace level is read and written; the driver's reader then
// finds what was typed.
TEST_F(Terminal, FilesWithCrLfLineEndsAreShownAndEditedAsTheyStand) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path schema = s_.work() / "schema", config = s_.work() / "mirodel.ini";
  s_.put(config, "[COMMON]\r\nqv_root=/opt/qv\r\nSchemaPath=" + schema.string() +
                     "\r\n[TraceClient]\r\nAll=FATAL|SNO\r\n[JDBC]\r\nTraceOptions=0\r\n");
  s_.put(schema / "qvdrd.ini",
         "; resources\r\n[sales]\r\nADDRESS=127.0.0.1\r\nPORT=44419\r\n[hr]\r\nADDRESS=10.0.0.2\r\nPORT=1800\r\n");

  Tmux tmux(s_.root());
  ASSERT_TRUE(start(tmux, ""));
  STEP(tmux, "Choice:");
  tmux.type("2");
  STEP(tmux, "Row 1 of 2");
  STEP(tmux, "ADDRESS: [127.0.0.1]");
  STEP(tmux, "PORT: [44419]");
  STEP(tmux, "[N]:");
  tmux.type("e");
  ASSERT_TRUE(fill(tmux, {"", "127.0.0.2", "", "", "", "", ""})) << tmux.lastScreen();
  STEP(tmux, "ADDRESS: [127.0.0.2]");
  STEP(tmux, "[N]:");
  tmux.type("n");
  STEP(tmux, "DATABASE: [hr]");
  STEP(tmux, "[N]:");
  tmux.type("d");
  STEP(tmux, "Choice:");
  tmux.type("3");
  STEP(tmux, "Current tracing option: 1 (No Tracing)");
  STEP(tmux, "Choice:");
  tmux.type("3");
  STEP(tmux, "Choice:");
  tmux.type("E");
  STEP(tmux, "cfgtool ended with 0");

  EXPECT_EQ(s_.get(schema / "qvdrd.ini"),
            "; resources\r\n[sales]\r\nADDRESS=127.0.0.2\r\nPORT=44419\r\nCONNECT_STRING=\r\nTYPE=\r\n"
            "SCHEMA_PATH=\r\nREMARKS=\r\n");
  EXPECT_EQ(s_.get(config), "[COMMON]\r\nqv_root=/opt/qv\r\nSchemaPath=" + schema.string() +
                                "\r\n[TraceClient]\r\nAll=FATAL|SNO|PARM|ERRORS|MAJOR_EV|MINOR_EV|TIMESTAMP\r\n"
                                "[JDBC]\r\nTraceOptions=1\r\n");
  // The driver's lookup reads the files as they now stand.
  ASSERT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, config.c_str()), 1);
  char drd[512];
  ASSERT_EQ(qv_getInfo(QV_INFO_DRDINIFILE, 0, drd, sizeof drd, -1), QV_INFO_COPIED);
  EXPECT_EQ(std::string(drd), (schema / "qvdrd.ini").string());
  EXPECT_EQ(value(drd, "sales", "ADDRESS"), "127.0.0.2");
  EXPECT_EQ(value(drd, "hr", "ADDRESS"), "(none)");
}

// Two sections whose names differ in case: the driver reads the first. The
// second shows its own values and says that the driver never reads it; its
// edit and its delete change it, not the first; a section line with
// blanks inside its brackets says so too.
TEST_F(Terminal, ALaterSectionOfANameIsShownAndEditedAsItself) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path schema = s_.work() / "schema", drd = schema / "qvdrd.ini";
  s_.put("mirodel.ini", "[COMMON]\nqv_root=/opt/qv\nSchemaPath=" + schema.string() + "\n");
  s_.put(drd, "[dup]\nADDRESS=10.0.0.1\nPORT=1\n[DUP]\nADDRESS=10.0.0.2\nPORT=2\n[ db1 ]\nADDRESS=10.0.0.3\nPORT=3\n");

  Tmux tmux(s_.root());
  ASSERT_TRUE(start(tmux, ""));
  STEP(tmux, "Choice:");
  tmux.type("2");
  STEP(tmux, "Row 1 of 3");
  STEP(tmux, "ADDRESS: [10.0.0.1]");
  STEP(tmux, "[N]:");
  tmux.type("n");
  STEP(tmux, "Row 2 of 3");
  STEP(tmux, "DATABASE: [DUP]");
  STEP(tmux, "ADDRESS: [10.0.0.2]");
  STEP(tmux, "NOTE: The driver never reads this entry: for DUP it reads row 1, [dup].");
  STEP(tmux, "[N]:");
  tmux.type("e");
  ASSERT_TRUE(fill(tmux, {"", "10.0.0.9", "", "", "", "", ""})) << tmux.lastScreen();
  STEP(tmux, "ADDRESS: [10.0.0.9]");
  STEP(tmux, "[N]:");
  tmux.type("n");
  STEP(tmux, "Row 3 of 3");
  STEP(tmux, "NOTE: The driver never reads this entry as db1: its section line is [ db1 ], not [db1].");
  STEP(tmux, "[N]:");
  tmux.type("q");
  STEP(tmux, "Choice:");
  EXPECT_EQ(s_.get(drd),
            "[dup]\nADDRESS=10.0.0.1\nPORT=1\n[DUP]\nADDRESS=10.0.0.9\nPORT=2\nCONNECT_STRING=\nTYPE=\nSCHEMA_PATH=\n"
            "REMARKS=\n[ db1 ]\nADDRESS=10.0.0.3\nPORT=3\n");

  tmux.type("2");
  STEP(tmux, "Row 1 of 3");
  STEP(tmux, "[N]:");
  tmux.type("n");
  STEP(tmux, "ADDRESS: [10.0.0.9]");
  STEP(tmux, "[N]:");
  tmux.type("d");
  STEP(tmux, "Row 2 of 2");
  STEP(tmux, "[N]:");
  tmux.type("q");
  STEP(tmux, "Choice:");
  tmux.type("E");
  STEP(tmux, "cfgtool ended with 0");
  EXPECT_EQ(s_.get(drd), "[dup]\nADDRESS=10.0.0.1\nPORT=1\n[ db1 ]\nADDRESS=10.0.0.3\nPORT=3\n");
  // The driver's reader still finds the first for either spelling.
  EXPECT_EQ(value(drd, "DUP", "ADDRESS"), "10.0.0.1");
}

// Answers that are none of the choices are refused whole ("12" is not 1),
// in every menu; a PORT that is no number from 1 to 65535 is refused when
// typed and when kept; a name longer than a connect takes is refused, and
// one longer than a JDBC connect takes is taken with a word on it.
TEST_F(Terminal, AnswersAreTakenWholeAndPortsAndNamesAsAConnectTakesThem) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path schema = s_.work() / "schema", drd = schema / "qvdrd.ini", config = s_.work() / "mirodel.ini";
  s_.put(config, "[COMMON]\nqv_root=/opt/qv\nSchemaPath=" + schema.string() + "\n[TraceClient]\nAll=MAX\n");
  s_.put(drd, "[old]\nADDRESS=10.0.0.1\nPORT=44419abc\n");
  const std::string name128(128, 'n');

  Tmux tmux(s_.root());
  ASSERT_TRUE(start(tmux, ""));
  STEP(tmux, "Choice:");
  tmux.type("12");
  STEP(tmux, "Invalid choice.");
  STEP(tmux, "Choice:");
  tmux.type("1");
  STEP(tmux, "DATABASE:");
  tmux.type(std::string(129, 'n'));
  STEP(tmux, "ERROR: Field DATABASE is longer than 128 bytes, more than a connect takes.");
  tmux.type(name128);
  STEP(tmux, "NOTE: A JDBC connect takes names of at most 32 characters.");
  STEP(tmux, "ADDRESS:");
  tmux.type("10.0.0.2");
  STEP(tmux, "PORT:");
  for (const char* bad : {"abc", "44419abc", "0", "65536"}) {
    tmux.type(bad);
    STEP(tmux, "ERROR: Field PORT must be a number from 1 to 65535.");
  }
  tmux.type("0x1F90");
  for (int i = 0; i < 4; ++i) {
    STEP(tmux, "> ");
    tmux.type("");
  }
  STEP(tmux, "Record successfully added.");

  // A name the file has: the retry question takes R or A only.
  STEP(tmux, "Choice:");
  tmux.type("1");
  STEP(tmux, "DATABASE:");
  tmux.type("OLD");
  for (const char* answer : {"10.0.0.3", "", "", "", "", ""}) {
    STEP(tmux, "> ");
    tmux.type(answer);
  }
  STEP(tmux, "ERROR: Database OLD already exists.");
  STEP(tmux, "(R)etry, (A)bort [R]:");
  tmux.type("ab");
  STEP(tmux, "Not a valid option!");
  tmux.type("a");

  // The stored PORT that is no port is not kept by an edit.
  STEP(tmux, "Choice:");
  tmux.type("2");
  STEP(tmux, "DATABASE: [old]");
  STEP(tmux, "[N]:");
  tmux.type("dx");
  STEP(tmux, "Not a valid option!");
  tmux.type("e");
  STEP(tmux, "DATABASE:");
  tmux.type("");
  STEP(tmux, "ADDRESS:");
  tmux.type("");
  STEP(tmux, "PORT: [44419abc]");
  tmux.type("");
  STEP(tmux, "ERROR: Field PORT must be a number from 1 to 65535.");
  tmux.type("44419");
  for (int i = 0; i < 4; ++i) {
    STEP(tmux, "> ");
    tmux.type("");
  }
  STEP(tmux, "PORT: [44419]");
  STEP(tmux, "[N]:");
  tmux.type("q");

  // The trace menu.
  STEP(tmux, "Choice:");
  tmux.type("3");
  STEP(tmux, "Current tracing option: 4 (Full Tracing)");
  STEP(tmux, "Choice:");
  tmux.type("55");
  STEP(tmux, "Invalid choice.");
  STEP(tmux, "Choice:");
  tmux.type("q");
  STEP(tmux, "Choice:");
  tmux.type("E");
  STEP(tmux, "cfgtool ended with 0");

  EXPECT_EQ(s_.get(drd), "[old]\nADDRESS=10.0.0.1\nPORT=44419\nCONNECT_STRING=\nTYPE=\nSCHEMA_PATH=\nREMARKS=\n[" +
                             name128 + "]\nADDRESS=10.0.0.2\nPORT=0x1F90\nCONNECT_STRING=\nTYPE=\nSCHEMA_PATH=\nREMARKS=\n");
  EXPECT_EQ(value(config, "TraceClient", "All"), "MAX");
}

// A configuration without [COMMON] qv_root: the driver reads no schema
// path then, and takes qvdrd.ini from its working directory. cfgtool -i
// says so and edits that file, not the one SchemaPath names; found by the
// search, such a file is refused with what it lacks.
TEST_F(Terminal, AConfigurationWithoutQvRootEditsTheResourceFileTheDriverReads) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const fs::path schema = s_.work() / "schema", config = s_.work() / "conf" / "plain.ini";
  s_.put(config, "[COMMON]\nSchemaPath=" + schema.string() + "\n");
  s_.put(schema / "qvdrd.ini", "[unread]\nADDRESS=10.0.0.1\nPORT=1\n");
  s_.put("qvdrd.ini", "[read]\nADDRESS=10.0.0.2\nPORT=2\n");

  {
    Tmux tmux(s_.root());
    ASSERT_TRUE(start(tmux, "-i '" + config.string() + "'"));
    STEP(tmux, "Note: <" + config.string() + "> sets no [COMMON] qv_root: the driver then reads qvdrd.ini in the "
               "working directory of the application, and cfgtool the one in its own.");
    STEP(tmux, "Choice:");
    tmux.type("2");
    STEP(tmux, "Row 1 of 1");
    STEP(tmux, "DATABASE: [read]");
    STEP(tmux, "[N]:");
    tmux.type("");
    STEP(tmux, "Choice:");
    tmux.type("1");
    ASSERT_TRUE(fill(tmux, {"added", "10.0.0.3", "", "", "", "", ""})) << tmux.lastScreen();
    STEP(tmux, "Record successfully added.");
    STEP(tmux, "Choice:");
    tmux.type("E");
    STEP(tmux, "cfgtool ended with 0");
  }
  EXPECT_EQ(s_.get("qvdrd.ini"), "[read]\nADDRESS=10.0.0.2\nPORT=2\n[added]\nADDRESS=10.0.0.3\nPORT=1706\n"
                                 "CONNECT_STRING=\nTYPE=\nSCHEMA_PATH=\nREMARKS=\n");
  EXPECT_EQ(s_.get(schema / "qvdrd.ini"), "[unread]\nADDRESS=10.0.0.1\nPORT=1\n");

  s_.put("mirodel.ini", "[COMMON]\nSchemaPath=" + schema.string() + "\n");
  Tmux tmux(s_.root());
  ASSERT_TRUE(start(tmux, ""));
  STEP(tmux, "Error: Configuration file:<./mirodel.ini> sets no [COMMON] qv_root");
  STEP(tmux, "cfgtool ended with 255");
}

}  // namespace
