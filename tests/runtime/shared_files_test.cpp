// What the configuration readers and the trace files take from a working
// directory every user may write to (mode 1777, as /tmp): a configuration
// file another user made there, or one others may write, is passed over with
// a note saying why; a trace file of another user, or one others may write,
// is never written. And [Common] LogFileMaxSize is read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"
#include "src/runtime/tracefile.h"
#include "support/other_user.h"
#include "support/recordset.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool noted(const std::string& text) {
  const std::vector<std::string> notes = qv_configNotes();
  return std::find(notes.begin(), notes.end(), text) != notes.end();
}

std::string allNotes() {
  std::string all;
  for (const std::string& n : qv_configNotes()) all += n + "\n";
  return all;
}

// The sandbox, the working directory, made a directory every user may write
// to; runs only as root, which alone can make files as another user.
class SharedDir : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    if (!canActAsOtherUser()) GTEST_SKIP() << kNeedsRoot;
    makeSharedDirectory(dir_);
  }
  // A file of ours in the directory, with `mode`.
  void ours(const std::string& name, const std::string& text, mode_t mode) {
    std::ofstream(dir_ / name) << text;
    fs::permissions(dir_ / name, static_cast<fs::perms>(mode));
  }
  std::string get(const std::string& path) {
    char buf[64];
    GetPrivateProfileString("A", "k", "default", buf, sizeof buf, path.c_str());
    return buf;
  }
  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "ODBCINI"};
  const fs::path& dir_ = sandbox_.dir();
  const std::string me_ = std::to_string(::geteuid());
};

// By a relative path (the working directory), only a plain file of this
// user or root that nobody else may write is read, or written over; by an
// absolute path, which someone named, every file is read as it is.
TEST_F(SharedDir, ReadersPassOverWorkingDirectoryFilesOthersMayHavePutThere) {
  const std::string text = "[A]\nk=1\n";
  const std::string otherOwner = "it belongs to user 65534, not to this user (" + me_ + ") or root";
  const struct Case {
    const char* name;
    bool other;   // made by user 65534
    mode_t mode;
    bool link;    // a symbolic link of ours to a file of ours
    std::string why;  // empty: taken
  } cases[] = {
      {"other0644.ini", true, 0644, false, otherOwner},
      {"other0666.ini", true, 0666, false, otherOwner},
      {"ours0646.ini", false, 0646, false, "its mode 0646 lets others write it"},
      {"ours0664.ini", false, 0664, false, "its mode 0664 lets others write it"},
      {"ours0644.ini", false, 0644, false, ""},
      {"link.ini", false, 0644, true, "it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link) {
      ours("target.ini", text, c.mode);
      fs::create_symlink("target.ini", dir_ / c.name);
    } else if (c.other) {
      ASSERT_TRUE(makeFileAsOtherUser(dir_ / c.name, text, c.mode));
    } else {
      ours(c.name, text, c.mode);
    }
    const bool taken = c.why.empty();
    for (const std::string& path : {std::string(c.name), "./" + std::string(c.name)}) {
      EXPECT_EQ(get(path), taken ? "1" : "default") << path;
      EXPECT_EQ(GetPrivateProfileInt("A", "k", 7, path.c_str()), taken ? 1 : 7) << path;
      EXPECT_EQ(qv_iniFileReadable(path.c_str()), taken) << path;
    }
    EXPECT_EQ(get((dir_ / c.name).string()), "1") << "an absolute path is read as it is";
    if (!taken) {
      EXPECT_TRUE(noted(std::string("Configuration file <") + c.name + "> is passed over: " + c.why)) << allNotes();
      EXPECT_EQ(WritePrivateProfileString("A", "k", "2", c.name), 0);
      EXPECT_EQ(slurp(dir_ / c.name), text) << "left as it was";
    }
  }
  EXPECT_EQ(qv_configNotes().size(), 5u) << allNotes() << "one note a file, however often it is read";
}

// The search for mirodel.ini passes over another user's ./mirodel.ini for
// the file MIRODEL_INI names; without a schema path, another user's
// ./qvdrd.ini is passed over for the connection string's ADDRESS.
TEST_F(SharedDir, SearchTakesNoOtherUsersFileFromTheWorkingDirectory) {
  ASSERT_TRUE(makeFileAsOtherUser(dir_ / "mirodel.ini", "[COMMON]\nqv_root=/theirs\n", 0666));
  ASSERT_TRUE(makeFileAsOtherUser(dir_ / "qvdrd.ini", "[db]\nADDRESS=10.6.6.6\nPORT=6666\n", 0666));
  fs::create_directories(dir_ / "conf");
  std::ofstream(dir_ / "conf/m.ini") << "[COMMON]\nqv_root=/ours\n";
  setenv("MIRODEL_INI", (dir_ / "conf/m.ini").c_str(), 1);

  char buf[QV_PATH_SIZE] = "";
  ASSERT_EQ(qv_getInfo(QV_INFO_INIFILE, 0, buf, sizeof buf, -1), QV_INFO_COPIED);
  EXPECT_EQ(std::string(buf), (dir_ / "conf/m.ini").string());
  qv_getInfo(QV_INFO_ROOT, 0, buf, sizeof buf, -1);
  EXPECT_STREQ(buf, "/ours");
  ASSERT_EQ(qv_getInfo(QV_INFO_DRDINIFILE, 0, buf, sizeof buf, -1), QV_INFO_COPIED);
  EXPECT_STREQ(buf, "qvdrd.ini") << "no schema path: the working directory's";
  qv_getInfoExt(QV_INFO_DBINIFILE, "db", "ADDRESS", buf, sizeof buf, "DSN=db;ADDRESS=127.0.0.1");
  EXPECT_STREQ(buf, "127.0.0.1");
  const std::string why = "> is passed over: it belongs to user 65534, not to this user (" + me_ + ") or root";
  EXPECT_TRUE(noted("Configuration file <./mirodel.ini" + why)) << allNotes();
  EXPECT_TRUE(noted("Configuration file <qvdrd.ini" + why)) << allNotes();
}

// A trace file is written only when it is ours and nobody else may write it,
// whatever kind of file it is; what it held stays, even when it was to be
// emptied; a new one is readable by its owner alone.
TEST_F(SharedDir, TraceFilesOfOthersOrThatOthersMayWriteAreLeftAlone) {
  struct Case {
    const char* name;
    bool other;
    mode_t mode;
    const char* held;
    bool written;
  } cases[] = {
      {"other-empty-0666.log", true, 0666, "", false},
      {"other-0644.log", true, 0644, "theirs\n", false},
      {"ours-0666.log", false, 0666, "", false},
      {"ours-0620.log", false, 0620, "", false},
      {"ours-0600.log", false, 0600, "mine\n", true},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"a", "w"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const fs::path p = dir_ / c.name;
      fs::remove(p);
      if (c.other) ASSERT_TRUE(makeFileAsOtherUser(p, c.held, c.mode));
      else ours(c.name, c.held, c.mode);
      FILE* f = qvOpenTraceFile(p.c_str(), mode);
      EXPECT_EQ(f != nullptr, c.written);
      if (f != nullptr) {
        std::fputs("line\n", f);
        std::fclose(f);
      }
      const std::string expected = !c.written ? c.held : std::strcmp(mode, "w") == 0 ? "line\n" : std::string(c.held) + "line\n";
      EXPECT_EQ(slurp(p), expected);
    }
  }

  // Another user's FIFO, which that user reads.
  const fs::path fifo = dir_ / "fifo.log";
  ASSERT_TRUE(makeFifoAsOtherUser(fifo, 0666));
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(qvOpenTraceFile(fifo.c_str(), "a"), nullptr);
  ::close(reader);

  const fs::path fresh = dir_ / "fresh.log";
  FILE* f = qvOpenTraceFile(fresh.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// [Common] LogFileMaxSize, kilobytes, read whole: 0 to 9007199254740991
// (the bytes of the largest fit in 64 bits), a larger number counts as that;
// anything else is refused for the default 8192. Each value not taken as
// written leaves a note for the start-up record.
class LogFileMaxSize : public RecordSetTest {
 protected:
  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "ODBCINI"};
};

TEST_F(LogFileMaxSize, IsReadWholeAndCappedOrRefused) {
  const int64_t top = INT64_MAX / 1024;
  const std::string capped = " is more than 9007199254740991 kilobytes; 9007199254740991 holds";
  const std::string refused = " is refused: it is no whole number of kilobytes from 0 to 9007199254740991; 8192 holds";
  const struct {
    const char* value;
    int64_t bytes;
    std::string note;  // after "[Common] LogFileMaxSize=<value>"; empty: none
  } cases[] = {
      {"16", 16 * 1024, ""},
      {"0", 0, ""},
      {" 64 ", 64 * 1024, ""},
      {"+5", 5 * 1024, ""},
      {"2147483647", int64_t{2147483647} * 1024, ""},
      {"2147483648", int64_t{1} << 41, ""},
      {"4294967296", int64_t{1} << 42, ""},
      {"9007199254740991", top * 1024, ""},
      {"9007199254740992", top * 1024, capped},
      {"9223372036854775807", top * 1024, capped},
      {"99999999999999999999999999", top * 1024, capped},
      {"-1", 8192 * 1024, refused},
      {"-9223372036854775808", 8192 * 1024, refused},
      {"10MB", 8192 * 1024, refused},
      {"abc", 8192 * 1024, refused},
      {"", 8192 * 1024, ""},
  };
  const int64_t saved = giTmLogFileMaxSize;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("<") + c.value + ">");
    std::ofstream("mirodel.ini", std::ios::trunc) << "[Common]\nLogFileMaxSize=" << c.value << "\n";
    qv_forgetConfigNotes();
    QvReadLogFileTruncationOption();
    EXPECT_EQ(giTmLogFileMaxSize, c.bytes);
    if (c.note.empty()) EXPECT_EQ(allNotes(), "");
    else EXPECT_TRUE(noted(std::string("[Common] LogFileMaxSize=<") + c.value + ">" + c.note)) << allNotes();
  }
  giTmLogFileMaxSize = saved;
}

}  // namespace
