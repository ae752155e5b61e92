// Start of cfgtool: arguments, the search for the main configuration file
// and the main menu, as whole transcripts.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/other_user.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRooted = "[Common]\nqv_root=/opt/qv\nSchemaPath=/opt/qv/schema\n";

// "@" in a text stands for the scratch directory.
std::string at(std::string text, const fs::path& root) {
  for (size_t p; (p = text.find('@')) != std::string::npos;) text.replace(p, 1, root.string());
  return text;
}

struct StartCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // relative to work/, or "@/..."
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  std::string expected;  // after the banner; "" = nothing at all, banner included
  int status;
};

class Start : public CfgToolTest {
 protected:
  void check(const StartCase& c) {
    AdminScratch s;
    for (const auto& [path, text] : c.files) s.put(at(path, s.root()), text);
    RunOptions o;
    o.args = c.args;
    for (const auto& [k, v] : c.env) o.env[k] = at(v, s.root());
    const ToolRun r = s.run("E\n", o);
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out, c.expected.empty() ? "" : banner() + at(c.expected, s.root())) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
};

TEST_F(Start, ArgumentsAndTheConfigurationSearch) {
  auto error = [&](const std::string& path) { return "\nError: Configuration file:<" + path + "> not found\n"; };
  auto noRoot = [&](const std::string& path) {
    return "\nError: Configuration file:<" + path + "> sets no [COMMON] qv_root\n";
  };
  // Where the driver reads no schema path, cfgtool says so and takes the
  // qvdrd.ini the driver takes: the one in the working directory.
  auto lacks = [&](const std::string& path, const char* key) {
    return "Note: <" + path + "> sets no [COMMON] " + key +
           ": the driver then reads qvdrd.ini in the working directory of the application, and cfgtool the one in "
           "its own.\n";
  };
  const StartCase cases[] = {
      {"-c ends at once", {{"mirodel.ini", kRooted}}, {}, {"-c", "x"}, "", 0},
      {"-s ends at once", {}, {}, {"-s", "a", "b"}, "", 0},
      {"-c alone is no option", {{"mirodel.ini", kRooted}}, {}, {"-c"}, currentConfig("./mirodel.ini") + kMainMenu, 0},
      {"-i names a missing file", {{"mirodel.ini", kRooted}}, {}, {"-i", "missing/x.ini"}, error("missing/x.ini"), 255},
      {"-i takes a file without qv_root", {{"given.ini", "[Common]\nSchemaPath=/x\n"}}, {}, {"-i", "given.ini"},
       currentConfig("given.ini") + lacks("given.ini", "qv_root") + kMainMenu, 0},
      {"a file without SchemaPath", {{"mirodel.ini", "[COMMON]\r\nqv_root=/q\r\n"}}, {}, {},
       currentConfig("./mirodel.ini") + lacks("./mirodel.ini", "SchemaPath") + kMainMenu, 0},
      {"-i does not take a directory", {{"d/x", ""}}, {}, {"-i", "d"},
       "Note: Configuration file <d> is passed over: it is not a regular file.\n" + error("d"), 255},
      {"working directory beats MIRODEL_INI and HOME",
       {{"mirodel.ini", kRooted}, {"@/conf/m.ini", kRooted}, {"@/home/mirodel.ini", kRooted}},
       {{"MIRODEL_INI", "@/conf/m.ini"}},
       {},
       currentConfig("./mirodel.ini") + kMainMenu,
       0},
      {"MIRODEL_INI beats HOME",
       {{"@/conf/m.ini", kRooted}, {"@/home/mirodel.ini", kRooted}},
       {{"MIRODEL_INI", "@/conf/m.ini"}},
       {},
       currentConfig("@/conf/m.ini") + kMainMenu,
       0},
      {"HOME after a MIRODEL_INI that is not there",
       {{"@/home/mirodel.ini", kRooted}},
       {{"MIRODEL_INI", "@/conf/none.ini"}},
       {},
       currentConfig("@/home/mirodel.ini") + kMainMenu,
       0},
      {"the first file found must hold qv_root",
       {{"mirodel.ini", "[Common]\nSchemaPath=/x\n"}, {"@/conf/m.ini", kRooted}},
       {{"MIRODEL_INI", "@/conf/m.ini"}},
       {},
       noRoot("./mirodel.ini"),
       255},
      {"an empty qv_root is refused", {{"mirodel.ini", "[Common]\nqv_root=\n"}}, {}, {}, noRoot("./mirodel.ini"), 255},
      {"a file with CR LF line ends is read", {{"mirodel.ini", "[Common]\r\nqv_root=/q\r\nSchemaPath=/s\r\n"}}, {},
       {}, currentConfig("./mirodel.ini") + kMainMenu, 0},
  };
  for (const StartCase& c : cases) check(c);
}

// A /tmp/mirodel.ini is taken only from its owner (or root), and only when
// nobody else may change it; otherwise the search ends on the bare name,
// after a note that says why the file was passed over.
TEST_F(Start, SharedTemporaryDirectoryFileOnlyWhenTrusted) {
  if (!canIsolate()) GTEST_SKIP() << "no private /tmp for the program";
  auto error = [](const std::string& why) {
    return banner() + "Note: Configuration file </tmp/mirodel.ini> is passed over: " + why +
           ".\n\nError: Configuration file:<mirodel.ini> not found\n";
  };
  const std::string found = banner() + currentConfig("/tmp/mirodel.ini") + kMainMenu;
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
    bool symlink;
    std::string expected;
  } cases[] = {
      {"ours, 0644", 0644, false, false, found},
      {"group may write", 0664, false, false, error("its mode 0664 lets others write it")},
      {"anyone may write", 0646, false, false, error("its mode 0646 lets others write it")},
      {"another owner", 0644, true, false,
       error("it belongs to user 4242, not to this user (" + std::to_string(::geteuid()) + ") or root")},
      {"a symbolic link", 0644, false, true, error("it is a symbolic link")},
  };
  for (const Case& c : cases) {
    if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a file away
    AdminScratch s;
    const fs::path file = s.tmp() / (c.symlink ? "target.ini" : "mirodel.ini");
    s.put(file, kRooted);
    fs::permissions(file, static_cast<fs::perms>(c.mode));
    if (c.otherOwner) {
      ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
    }
    if (c.symlink) fs::create_symlink("/tmp/target.ini", s.tmp() / "mirodel.ini");
    RunOptions o;
    o.env["MIRODEL_INI"] = (s.root() / "none.ini").string();
    const ToolRun r = s.run("E\n", o);
    EXPECT_EQ(r.out, c.expected) << c.what;
    EXPECT_EQ(r.status, c.expected == found ? 0 : 255) << c.what;
  }
}

// A working directory every user may write to: another user's
// ./mirodel.ini there is passed over for the file MIRODEL_INI names, and
// another user's ./qvdrd.ini (where no schema path is set) is not edited;
// each with a note that says why.
TEST_F(Start, WorkingDirectoryFilesOfAnotherUserArePassedOver) {
  if (!canActAsOtherUser()) GTEST_SKIP() << kNeedsRoot;
  const std::string why =
      "is passed over: it belongs to user 65534, not to this user (" + std::to_string(::geteuid()) + ") or root.\n";
  {
    AdminScratch s;
    makeSharedDirectory(s.work());
    ASSERT_TRUE(makeFileAsOtherUser(s.work() / "mirodel.ini", "[Common]\nqv_root=/theirs\nSchemaPath=/theirs\n", 0666));
    s.put(s.root() / "conf/m.ini", kRooted);
    RunOptions o;
    o.env["MIRODEL_INI"] = (s.root() / "conf/m.ini").string();
    const ToolRun r = s.run("E\n", o);
    EXPECT_EQ(r.out, banner() + "Note: Configuration file <./mirodel.ini> " + why +
                         currentConfig((s.root() / "conf/m.ini").string()) + kMainMenu);
    EXPECT_EQ(r.status, 0);
  }
  {
    AdminScratch s;
    makeSharedDirectory(s.work());
    ASSERT_TRUE(makeFileAsOtherUser(s.work() / "qvdrd.ini", "[db1]\nADDRESS=h\nPORT=1\n", 0666));
    const std::string config = (s.root() / "conf/m.ini").string();
    s.put(config, "[Common]\nqv_root=/opt/qv\n");
    RunOptions o;
    o.env["MIRODEL_INI"] = config;
    const ToolRun r = s.run("2\n", o);
    EXPECT_EQ(r.out, banner() + currentConfig(config) + "Note: <" + config +
                         "> sets no [COMMON] SchemaPath: the driver then reads qvdrd.ini in the working directory of "
                         "the application, and cfgtool the one in its own.\n" +
                         kMainMenu + "Note: Configuration file <qvdrd.ini> " + why +
                         "\nError: Database Resource Directory file not found:<qvdrd.ini>\n");
    EXPECT_EQ(s.get("qvdrd.ini"), "[db1]\nADDRESS=h\nPORT=1\n");
  }
}

// "  2" picks item 2, anything unknown is refused, a line too long for the
// buffer is one cut answer (its tail is no second answer), and the end of
// the input ends the tool like E.
TEST_F(Start, MainMenuChoices) {
  install("[db1]\nADDRESS=h\nPORT=1\n");
  const std::string longLine = std::string(1100, ' ') + "2";
  const ToolRun r = run("  2\nq\nx\n" + longLine + "\n");
  const Row db1{"db1", "h", "1", "", "", "", ""};
  EXPECT_EQ(r.out, started() + rowScreen(1, 1, db1) + kBrowsePrompt + kMainMenu + "Invalid choice.\n" + kMainMenu +
                       "Invalid choice.\n" + kMainMenu);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
