// An application (the test's C client on unixODBC) started in a working
// directory every user may write to (mode 1777, as /tmp), where another user
// has left files: their ./mirodel.ini and ./qvdrd.ini are passed over and
// the start-up record says why; their qvstart.log (a file or a FIFO)
// receives nothing, and a FIFO that is kept full holds no start-up up. And
// [COMMON] LogFileMaxSize is read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/other_user.h"
#include "support/peer_process.h"
#include "support/stack.h"

namespace {

namespace fs = std::filesystem;

const std::string kDirPassword = "Pw0rd7Xq";
// What the client prints for SELECT 1 answered.
const std::string kQueried = "exec 0 rc 0\nvalue 1 rc 0 1 bytes 1\n";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// rdapeer with user u, and the application's directory, its working
// directory, made one every user may write to. The application's own
// configuration lies in conf/ (MIRODEL_INI names it): the working
// directory holds only what a test puts there.
class SharedWorkingDirectory {
 public:
  explicit SharedWorkingDirectory(const std::string& extraCommon = "", bool schemaPath = true) {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, kStackResource, "");
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", std::vector<std::string>{"--user", "u:" + kDirPassword});
    fs::remove(box_->dir() / "mirodel.ini");
    makeSharedDirectory(box_->dir());
    StackConfig c;
    c.serverPort = peer_->port();
    c.extraCommon = extraCommon;
    config_ = writeStackConfig(box_->dir() / "conf", c);
    if (!schemaPath) {
      std::ofstream(config_, std::ios::trunc) << "[COMMON]\n" << extraCommon << "[CLIENT]\nRESPONSE_TIME_OUT=30\n";
    }
    box_->setEnv("MIRODEL_INI", config_);
  }
  bool ready() const { return peer_->port() > 0; }
  int port() const { return peer_->port(); }
  fs::path path(const std::string& name) const { return box_->dir() / name; }
  const std::string& config() const { return config_; }
  ProgramRun run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return box_->run(argv, "", limit);
  }
  ProgramRun query(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return run({ODBC_CLIENT_UNIXODBC, "exec", kStackResource, "u", kDirPassword, "SELECT 1"}, limit);
  }

 private:
  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
  std::string config_;
};

std::string passedOver(const std::string& path) {
  return "Configuration file <" + path + "> is passed over: it belongs to user 65534, not to this user (" +
         std::to_string(::geteuid()) + ") or root\n";
}

// Another user's ./mirodel.ini, which names a server where nobody listens,
// does not win over MIRODEL_INI; nor, where the configuration names no
// schema path, does their ./qvdrd.ini over the connection string's ADDRESS
// and PORT. The start-up record names each file passed over and why.
TEST(OdbcSharedDirectory, AnotherUsersConfigurationFilesArePassedOver) {
  if (!canActAsOtherUser()) GTEST_SKIP() << kNeedsRoot;
  const int nobody = freeLoopbackPort();
  {
    SharedWorkingDirectory app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(makeFileAsOtherUser(app.path("mirodel.ini"),
                                    "[COMMON]\ntsapd=" + std::to_string(nobody) + "\n[CLIENT]\nRESPONSE_TIME_OUT=5\n",
                                    0666));
    const ProgramRun r = app.query();
    expectCleanRun(r, "exec");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kQueried), std::string::npos) << r.out << r.err;
    const std::string startup = slurp(app.path("qvstart.log"));
    EXPECT_NE(startup.find("MIRODEL_INI Configuration file: <" + app.config() + ">\n" + passedOver("./mirodel.ini")),
              std::string::npos)
        << startup.substr(0, 800);
  }
  {
    SharedWorkingDirectory app("", false);
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(makeFileAsOtherUser(app.path("qvdrd.ini"),
                                    std::string("[") + kStackResource + "]\nADDRESS=127.0.0.1\nPORT=" +
                                        std::to_string(nobody) + "\n",
                                    0666));
    const std::string text = std::string("DSN=") + kStackResource + ";UID=u;PWD=" + kDirPassword +
                             ";ADDRESS=127.0.0.1;PORT=" + std::to_string(app.port());
    const ProgramRun r = app.run({ODBC_CLIENT_UNIXODBC, "driverconnectw", text});
    expectCleanRun(r, "driverconnectw");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("rc 0\n", 0), 0u) << r.out << r.err;
    const std::string startup = slurp(app.path("qvstart.log"));
    EXPECT_NE(startup.find(passedOver("qvdrd.ini")), std::string::npos) << startup.substr(0, 800);
    EXPECT_EQ(startup.find("Contents of file:<qvdrd.ini>"), std::string::npos) << "nor is it copied";
  }
}

// The start-up file another user left, or one that others may write, gets
// nothing: a regular file, and a FIFO that user reads; a symbolic link is
// not followed; a new file is the user's alone (0600).
TEST(OdbcSharedDirectory, AStartupFileOfAnotherUserReceivesNothing) {
  if (!canActAsOtherUser()) GTEST_SKIP() << kNeedsRoot;
  enum class Shape { OtherEmpty, OtherFifo, OursOthersMayWrite, OtherLink, None };
  const struct {
    const char* what;
    Shape shape;
  } cases[] = {
      {"another user's empty file, 0666", Shape::OtherEmpty},
      {"another user's FIFO, 0666, which that user reads", Shape::OtherFifo},
      {"a file of ours others may write, 0646", Shape::OursOthersMayWrite},
      {"another user's link to a file of ours", Shape::OtherLink},
      {"none", Shape::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SharedWorkingDirectory app;
    ASSERT_TRUE(app.ready());
    const fs::path log = app.path("qvstart.log");
    int reader = -1;
    switch (c.shape) {
      case Shape::OtherEmpty:
        ASSERT_TRUE(makeFileAsOtherUser(log, "", 0666));
        break;
      case Shape::OtherFifo:
        ASSERT_TRUE(makeFifoAsOtherUser(log, 0666));
        reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        break;
      case Shape::OursOthersMayWrite:
        std::ofstream(log).flush();
        fs::permissions(log, static_cast<fs::perms>(0646));
        break;
      case Shape::OtherLink:
        std::ofstream(app.path("mine.log")) << "mine\n";
        ASSERT_EQ(::symlink(app.path("mine.log").c_str(), log.c_str()), 0);
        ASSERT_EQ(::lchown(log.c_str(), kOtherUser, kOtherUser), 0);
        break;
      case Shape::None:
        break;
    }
    const ProgramRun r = app.query();
    expectCleanRun(r, "exec");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kQueried), std::string::npos) << r.out << r.err;
    switch (c.shape) {
      case Shape::OtherEmpty:
      case Shape::OursOthersMayWrite:
        EXPECT_EQ(slurp(log), "");
        break;
      case Shape::OtherFifo: {
        char buf[64];
        EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "the FIFO got lines";
        ::close(reader);
        break;
      }
      case Shape::OtherLink:
        EXPECT_TRUE(fs::is_symlink(log));
        EXPECT_EQ(slurp(app.path("mine.log")), "mine\n");
        break;
      case Shape::None: {
        struct stat st {};
        ASSERT_EQ(::stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(slurp(log).find("MIRODEL_INI Configuration file: <" + app.config() + ">"), std::string::npos);
        break;
      }
    }
  }
}

// A qvstart.log FIFO of the user's own that another process keeps full (it
// holds the reading end and never reads) holds no application up: the
// start-up lines that do not fit are dropped. Without that, the start-up
// waits for the pipe for ever: the bound here is far from a run's second.
TEST(OdbcSharedDirectory, AStartupFifoKeptFullHoldsNoStartUp) {
  SharedWorkingDirectory app;
  ASSERT_TRUE(app.ready());
  const fs::path log = app.path("qvstart.log");
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int filler = ::open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun r = app.query(std::chrono::seconds(90));
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(reader);
  expectCleanRun(r, "exec");
  EXPECT_NE(r.status, -1) << "still held after " << std::chrono::duration_cast<std::chrono::seconds>(took).count()
                          << " s";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(kQueried), std::string::npos) << r.out << r.err;
}

// [COMMON] LogFileMaxSize is read whole: a number of 2^31 kilobytes or
// more, up to the 64-bit maximum and beyond, is a cap far out of reach
// (the stack's trace is written whole), not a negative one that silenced the
// trace; a value that is no number of kilobytes (-1) is refused for the
// default. The start-up record says what was not taken as written.
TEST(OdbcStartupFile, LogFileMaxSizeIsReadWhole) {
  const struct {
    const char* value;
    const char* note;  // after "[Common] LogFileMaxSize=<value>"
  } cases[] = {
      {"2147483648", nullptr},
      {"9223372036854775807", " is more than 9007199254740991 kilobytes; 9007199254740991 holds\n"},
      {"-1", " is refused: it is no whole number of kilobytes from 0 to 9007199254740991; 8192 holds\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SharedWorkingDirectory app(std::string("LogFileMaxSize=") + c.value + "\n");
    ASSERT_TRUE(app.ready());
    std::ofstream(app.config(), std::ios::app) << "[TraceClient]\nALL=MAJOR_EV\n";
    const ProgramRun r = app.query();
    expectCleanRun(r, "exec");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string startup = slurp(app.path("qvstart.log"));
    EXPECT_EQ(startup.find("LOG FILE TRUNCATED"), std::string::npos) << startup.substr(0, 300);
    EXPECT_NE(startup.find("SESS: "), std::string::npos) << startup.size() << " bytes";
    if (c.note != nullptr) {
      EXPECT_NE(startup.find(std::string("[Common] LogFileMaxSize=<") + c.value + ">" + c.note), std::string::npos)
          << startup.substr(0, 800);
    }
  }
}

}  // namespace
