// The README's road for a new user, followed as written: its example
// configuration files, the shell lines that put the library beside them and
// name them, its command line for rdapeer and its pyodbc snippet are taken
// from README.md itself (the example directory made a directory of the
// test's, the example port a free one), and the snippet must print what the
// README says it prints, on every run; isql reaches the same data source.
// The time-out text the README quotes is what a statement that times out
// says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/stack.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExampleDir = "/srv/rda";

struct Block {
  std::string lang;
  std::vector<std::string> lines;
};

std::vector<Block> fencedBlocks(const std::string& text) {
  std::vector<Block> blocks;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      if (!inside) blocks.push_back(Block{line.substr(3), {}});
      inside = !inside;
    } else if (inside) {
      blocks.back().lines.push_back(line);
    }
  }
  return blocks;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string readmeText() {
  std::ifstream in(README_PATH);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Readme, ANewUserReachesAPyodbcQueryAgainstRdapeer) {
  std::ifstream in(README_PATH);
  ASSERT_TRUE(in) << README_PATH;
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  OdbcAppSandbox box(RDADRIVER_PATH, "unused", "");
  const std::string dir = box.dir().string();
  auto local = [&](const std::string& s) { return replaceAll(s, kExampleDir, dir); };

  // The files: blocks whose first line names one in the example directory.
  std::map<std::string, std::string> files;
  std::vector<std::string> shell;
  for (const Block& b : fencedBlocks(readme)) {
    if (b.lines.empty()) continue;
    const std::vector<std::string> first = words(b.lines[0]);
    if ((b.lang == "ini" || b.lang == "python") && first.size() >= 2 && (first[0] == ";" || first[0] == "#") &&
        first[1].rfind(std::string(kExampleDir) + "/", 0) == 0) {
      std::string name = first[1];
      if (name.back() == ':') name.pop_back();
      std::string body;
      for (const std::string& l : b.lines) body += l + "\n";
      files[name] = body;
    } else if (b.lang == "sh") {
      shell.insert(shell.end(), b.lines.begin(), b.lines.end());
    }
  }
  for (const char* name : {"odbcinst.ini", "odbc.ini", "mirodel.ini", "schema/qvdrd.ini", "query.py"})
    ASSERT_EQ(files.count(std::string(kExampleDir) + "/" + name), 1u) << name << " is not in the README";

  // The shell lines: the environment they export, the directories and the
  // library they put in place, and the peer they start.
  std::vector<std::string> peerArgs;
  std::string setup;
  for (const std::string& line : shell) {
    const std::vector<std::string> w = words(local(line));
    if (w.empty()) continue;
    if (w[0] == "export") {
      for (size_t k = 1; k < w.size(); ++k) {
        const size_t eq = w[k].find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        box.setEnv(w[k].substr(0, eq), w[k].substr(eq + 1));
      }
    } else if (w[0] == "build/tests/rdapeer") {
      for (size_t k = 1; k < w.size(); ++k) {
        if (w[k] == "&") continue;
        const bool port = k > 1 && w[k - 1] == "--port";
        peerArgs.push_back(port ? "0" : w[k]);
      }
    } else {
      setup += replaceAll(local(line), "build/librdadriver.so", RDADRIVER_PATH) + "\n";
    }
  }
  ASSERT_FALSE(peerArgs.empty()) << "no rdapeer command line in the README";
  ASSERT_EQ(std::system(("set -e\n" + setup).c_str()), 0) << setup;
  for (const auto& [name, body] : files) {
    fs::create_directories(fs::path(local(name)).parent_path());
    std::ofstream(local(name)) << local(body);
  }

  // The peer, on a free port that the resource file then names.
  for (size_t k = 0; k + 1 < peerArgs.size(); ++k)
    if (peerArgs[k] == "--dir") fs::create_directories(peerArgs[k + 1]);
  PeerProcess peer(box.dir() / "peer", peerArgs);
  ASSERT_GT(peer.port(), 0) << peer.errors();
  const std::string resources = local(std::string(kExampleDir) + "/schema/qvdrd.ini");
  std::ifstream r(resources);
  std::string text((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
  r.close();
  const size_t at = text.find("PORT=");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, text.find('\n', at) - at, "PORT=" + std::to_string(peer.port()));
  std::ofstream(resources) << text;

  // The snippet prints what the README says it prints, run after run.
  const std::string said = "`/usr/bin/python3 " + std::string(kExampleDir) + "/query.py` prints `";
  const size_t claim = readme.find(said);
  ASSERT_NE(claim, std::string::npos) << "the README says what the snippet prints";
  const std::string expected = readme.substr(claim + said.size(), readme.find('`', claim + said.size()) - claim - said.size());
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE("run " + std::to_string(time));
    const ProgramRun run = box.run({"/usr/bin/python3", local(std::string(kExampleDir) + "/query.py")});
    expectCleanRun(run, "the README's snippet");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, expected + "\n") << run.err;
  }

  // isql on the same data source, as the README runs it, sees the row.
  const size_t isqlAt = readme.find("`isql -v ");
  ASSERT_NE(isqlAt, std::string::npos) << "the README shows isql";
  const std::vector<std::string> isqlLine = words(readme.substr(isqlAt + 1, readme.find('`', isqlAt + 1) - isqlAt - 1));
  const ProgramRun isql = box.run(isqlLine, "SELECT name, kilos FROM fruit\nquit\n");
  expectCleanRun(isql, "isql");
  EXPECT_NE(isql.out.find("| apple"), std::string::npos) << isql.out << isql.err;
}

// The README quotes the text of a statement whose answer does not come
// within the response time-out: a pyodbc statement on a connection whose
// server stops (SIGSTOP) after the connect fails with that text.
TEST(Readme, QuotesWhatAStatementThatTimesOutSays) {
  std::string readme;
  for (const std::string& w : words(readmeText())) readme += (readme.empty() ? "" : " ") + w;
  const std::string lead = "fails with 40001 and the text \"";
  const size_t at = readme.find(lead);
  ASSERT_NE(at, std::string::npos) << "the README quotes the time-out text";
  const std::string quoted = readme.substr(at + lead.size(), readme.find('"', at + lead.size()) - at - lead.size());

  OdbcAppSandbox box(RDADRIVER_PATH, "rdatest", "");
  PeerProcess peer(box.dir() / "peer", {"--user", "u:p"});
  ASSERT_GT(peer.port(), 0);
  StackConfig config;
  config.serverPort = peer.port();
  config.responseTimeOut = 3;  // room for the connect on a loaded machine
  writeStackConfig(box.dir(), config);
  const ProgramRun r = box.run({"/usr/bin/python3", "-c",
                                "import os, signal, sys, pyodbc\n"
                                "cur = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True).cursor()\n"
                                "os.kill(int(sys.argv[1]), signal.SIGSTOP)\n"
                                "try:\n"
                                "    cur.execute('SELECT 1')\n"
                                "    print('answered')\n"
                                "except pyodbc.Error as e:\n"
                                "    print(e.args[0], e.args[1])\n"
                                "finally:\n"
                                "    os.kill(int(sys.argv[1]), signal.SIGCONT)\n",
                                std::to_string(peer.pid())});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.out.substr(0, 6), "40001 ") << r.out << r.err;
  EXPECT_NE(r.out.find("]" + quoted + " ("), std::string::npos) << "quoted: " << quoted << "\nsaid: " << r.out << r.err;
}

}  // namespace
