// The README's road for a new user, followed as written: its example
// configuration files, the shell lines that put the library beside them and
// name them, its command line for rdapeer and its pyodbc snippet are taken
// from README.md itself (the example directory made a directory of the
// test's, the example port a free one), and the snippet must print what the
// README says it prints; isql reaches the same data source.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"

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

  // The snippet prints what the README says it prints.
  const std::string said = "`/usr/bin/python3 " + std::string(kExampleDir) + "/query.py` prints `";
  const size_t claim = readme.find(said);
  ASSERT_NE(claim, std::string::npos) << "the README says what the snippet prints";
  const std::string expected = readme.substr(claim + said.size(), readme.find('`', claim + said.size()) - claim - said.size());
  const ProgramRun run = box.run({"/usr/bin/python3", local(std::string(kExampleDir) + "/query.py")});
  expectCleanRun(run, "the README's snippet");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, expected + "\n") << run.err;

  // isql on the same data source, as the README runs it, sees the row.
  const size_t isqlAt = readme.find("`isql -v ");
  ASSERT_NE(isqlAt, std::string::npos) << "the README shows isql";
  const std::vector<std::string> isqlLine = words(readme.substr(isqlAt + 1, readme.find('`', isqlAt + 1) - isqlAt - 1));
  const ProgramRun isql = box.run(isqlLine, "SELECT name, kilos FROM fruit\nquit\n");
  expectCleanRun(isql, "isql");
  EXPECT_NE(isql.out.find("| apple"), std::string::npos) << isql.out << isql.err;
}

}  // namespace
