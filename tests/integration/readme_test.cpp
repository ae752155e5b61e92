// The README's road for a new user, followed as written: the example files
// of its Connect section, the shell lines that put the library beside them,
// name them, start rdapeer and build the C program, and every command it
// says prints something (Python, Perl and C) are taken from README.md
// itself (the example directory made a directory of the test's, the example
// port a free one), and each must print what the README says it prints;
// isql reaches the same data source. The time-out text the README quotes is what a statement that
// times out says. The README's table of settings names every key of
// mirodel.ini the driver reads, with its default, and no other. The
// connection strings it says SQLDriverConnect gives back are given back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/runtime/qvinfo.h"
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

// Words as a shell splits them, double quotes taken off.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) out.push_back(word);
  return out;
}

std::string readmeText() {
  std::ifstream in(README_PATH);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The part of the README under `heading` (a line of its own), up to the
// next heading of the same or a higher level; lines inside code blocks are
// no headings.
std::string part(const std::string& readme, const std::string& heading) {
  const size_t level = heading.find(' ');
  std::istringstream in(readme);
  std::string out;
  bool inside = false;
  bool code = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) code = !code;
    if (!code && !line.empty() && line[0] == '#') {
      const size_t marks = line.find_first_not_of('#');
      if (inside && marks <= level) break;
      if (line == heading) inside = true;
    }
    if (inside) out += line + "\n";
  }
  return out;
}

// "`command` prints `output`" in the order the README says them.
std::vector<std::pair<std::string, std::string>> claims(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::regex claim("`([^`]+)` prints `([^`]*)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), claim); it != std::sregex_iterator(); ++it)
    out.emplace_back((*it)[1], (*it)[2]);
  return out;
}

TEST(Readme, ANewUserReachesTheExampleFromPythonPerlCAndIsql) {
  const std::string readme = readmeText();
  const std::string connect = part(readme, "## Connect");
  ASSERT_FALSE(connect.empty()) << README_PATH << " has no Connect section";
  OdbcAppSandbox box(RDADRIVER_PATH, "unused", "");
  const std::string dir = box.dir().string();
  auto local = [&](const std::string& s) { return replaceAll(s, kExampleDir, dir); };

  // The files: blocks whose first line names one in the example directory.
  std::map<std::string, std::string> files;
  std::vector<std::string> shell;
  for (const Block& b : fencedBlocks(connect)) {
    if (b.lines.empty()) continue;
    const std::vector<std::string> first = words(b.lines[0]);
    if ((b.lang == "ini" || b.lang == "python" || b.lang == "perl" || b.lang == "c") && first.size() >= 2 &&
        (first[0] == ";" || first[0] == "#" || first[0] == "/*") && first[1].rfind(std::string(kExampleDir) + "/", 0) == 0) {
      std::string name = first[1];
      if (name.back() == ':') name.pop_back();
      std::string body;
      for (const std::string& l : b.lines) body += l + "\n";
      files[name] = body;
    } else if (b.lang == "sh") {
      shell.insert(shell.end(), b.lines.begin(), b.lines.end());
    }
  }
  for (const char* name :
       {"odbcinst.ini", "odbc.ini", "mirodel.ini", "schema/qvdrd.ini", "query.py", "query.pl", "query.c"})
    ASSERT_EQ(files.count(std::string(kExampleDir) + "/" + name), 1u) << name << " is not in the README";

  // The shell lines: the environment they export, the directories and the
  // library they put in place, the peer they start and the programs they
  // build.
  std::vector<std::string> peerArgs;
  std::string setup;
  std::string builds;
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
    } else if (w[0] == "cc") {
      builds += local(line) + "\n";
    } else {
      setup += replaceAll(local(line), "build/librdadriver.so", RDADRIVER_PATH) + "\n";
    }
  }
  ASSERT_FALSE(peerArgs.empty()) << "no rdapeer command line in the README";
  ASSERT_NE(builds.find("-lodbc"), std::string::npos) << "no build line for unixODBC in the README";
  ASSERT_NE(builds.find("libiodbc"), std::string::npos) << "no build line for iODBC in the README";
  ASSERT_EQ(std::system(("set -e\n" + setup).c_str()), 0) << setup;
  for (const auto& [name, body] : files) {
    fs::create_directories(fs::path(local(name)).parent_path());
    std::ofstream(local(name)) << local(body);
  }
  ASSERT_EQ(std::system(("set -e\n" + builds).c_str()), 0) << builds;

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

  // Each command prints what the README says it prints, in the README's
  // order (the Python snippet makes the table the C program reads); the
  // snippet does so run after run. Assignments before a command are its
  // own environment.
  const auto said = claims(connect);
  ASSERT_GE(said.size(), 3u) << "the README says what the snippet and the C programs print";
  for (const auto& [command, expected] : said) {
    std::vector<std::string> argv = words(local(command));
    if (!argv.empty() && argv[0].find('=') != std::string::npos) argv.insert(argv.begin(), "/usr/bin/env");
    const int times = command.find("python3") != std::string::npos ? 2 : 1;
    for (int time = 1; time <= times; ++time) {
      SCOPED_TRACE(command + ", run " + std::to_string(time));
      const ProgramRun run = box.run(argv);
      expectCleanRun(run, command);
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.out, expected + "\n") << run.err;
      // The Perl script finishes its statement: DBI warns of none.
      if (command.find("perl") != std::string::npos) {
        EXPECT_EQ(run.err, "");
      }
    }
  }

  // isql, with the data source and without, as the README runs it, sees the
  // row.
  int isqlLines = 0;
  for (size_t isqlAt = connect.find("`isql -v "); isqlAt != std::string::npos;
       isqlAt = connect.find("`isql -v ", isqlAt + 1)) {
    const std::string line = connect.substr(isqlAt + 1, connect.find('`', isqlAt + 1) - isqlAt - 1);
    SCOPED_TRACE(line);
    const ProgramRun isql = box.run(words(line), "SELECT name, kilos FROM fruit\nquit\n");
    expectCleanRun(isql, "isql");
    EXPECT_NE(isql.out.find("| apple"), std::string::npos) << isql.out << isql.err;
    ++isqlLines;
  }
  EXPECT_GE(isqlLines, 2) << "the README shows isql on the data source and without one";
}

// The README quotes the text of a statement whose answer does not come
// within the response time-out: a pyodbc statement on a connection whose
// server stops (SIGSTOP) after the connect fails with that text.
TEST(Readme, QuotesWhatAStatementThatTimesOutSays) {
  // The README's text with every run of white space one blank.
  std::string readme;
  for (char c : readmeText()) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!readme.empty() && readme.back() != ' ')) readme += blank ? ' ' : c;
  }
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

// The Install section's registration, followed as written where it needs
// no root (the commands with ODBCSYSINI, in a home directory of the
// test's): odbcinst adds the templates the section shows, and unixODBC then
// lists the driver and the data source.
TEST(Readme, TheRegistrationOfTheInstallSectionWorksAsWritten) {
  const std::string section = part(readmeText(), "### Register it with the driver manager");
  ASSERT_FALSE(section.empty()) << "the README has no registration section";
  std::map<std::string, std::string> templates;
  std::string commands;
  for (const Block& b : fencedBlocks(section)) {
    if (b.lines.empty()) continue;
    std::string body;
    for (const std::string& l : b.lines) body += l + "\n";
    const std::vector<std::string> first = words(b.lines[0]);
    if (b.lang == "ini" && first.size() >= 2 && first[0] == ";") {
      std::string name = first[1];
      if (name.back() == ':') name.pop_back();
      templates[name] = replaceAll(body, "/usr/local/lib/librdadriver.so", RDADRIVER_PATH);
    } else if (b.lang == "sh" && body.find("ODBCSYSINI") != std::string::npos) {
      commands = body;
    }
  }
  ASSERT_EQ(templates.count("rdadriver.ini"), 1u) << section;
  ASSERT_EQ(templates.count("sales.ini"), 1u) << "the data source's template is not shown";
  ASSERT_FALSE(commands.empty()) << "no commands with ODBCSYSINI";
  OdbcAppSandbox box(RDADRIVER_PATH, "unused", "");
  for (const auto& [name, body] : templates) std::ofstream(box.dir() / name) << body;
  const ProgramRun r = box.run({"bash", "-c", "set -e\n" + commands + "odbcinst -q -d\nodbcinst -q -s\n"});
  EXPECT_EQ(r.status, 0) << commands << r.out << r.err;
  EXPECT_NE(r.out.find("[rdadriver]\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("[sales]\n"), std::string::npos) << r.out << r.err;
  std::ifstream in(box.dir() / "odbc" / "odbcinst.ini");
  const std::string drivers((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(drivers.find(std::string("Driver=") + RDADRIVER_PATH), std::string::npos) << drivers;
}

// The README's text with every run of blanks and line ends one blank.
std::string flat(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
  }
  return out;
}

// The connection strings the README says SQLDriverConnect gives back
// ("`in` comes back as `out`"), a data source's and the driver's own among
// them, each connected through unixODBC to a peer at the example's
// resource (its port for the example's 7030): the driver's output string
// is what the README says, `Server` and all.
TEST(Readme, DriverConnectGivesBackTheStringsItSays) {
  const std::string section = flat(part(readmeText(), "### Connection-string keywords"));
  std::vector<std::pair<std::string, std::string>> said;
  const std::regex claim("`([^`]+)` comes back as `([^`]+)`");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), claim); it != std::sregex_iterator(); ++it)
    said.emplace_back((*it)[1], (*it)[2]);
  ASSERT_GE(said.size(), 2u) << "the README shows what SQLDriverConnect gives back";
  bool dsn = false, driver = false;
  for (const auto& [in, out] : said) {
    dsn = dsn || in.rfind("DSN=", 0) == 0;
    driver = driver || in.rfind("Driver=", 0) == 0;
    EXPECT_NE(in.find("Server="), std::string::npos) << in << ": what becomes of Server";
  }
  EXPECT_TRUE(dsn && driver) << "a string with a data source and one naming the driver";

  OdbcAppSandbox box(RDADRIVER_PATH, "sales", "");
  PeerProcess peer(box.dir() / "peer", {"--user", "scott:tiger"});
  ASSERT_GT(peer.port(), 0);
  const std::string dir = box.dir().string();
  std::ofstream(box.dir() / "mirodel.ini") << "[COMMON]\nqv_root=" << dir << "\nSchemaPath=" << dir
                                           << "/schema/\n[CLIENT]\nRESPONSE_TIME_OUT=60\n";
  fs::create_directories(box.dir() / "schema");
  const std::string port = std::to_string(peer.port());
  std::ofstream(box.dir() / "schema" / "qvdrd.ini") << "[sales]\nADDRESS=127.0.0.1\nPORT=" << port << "\n";
  for (const auto& [in, out] : said) {
    SCOPED_TRACE(in);
    const ProgramRun r = box.run({ODBC_CLIENT_UNIXODBC, "driverconnectw", replaceAll(in, "7030", port)});
    expectCleanRun(r, "driver connect");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nout " + replaceAll(out, "7030", port) + "\n"), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(peer.stop(), 0);
}

// The Troubleshooting entry of a state ("- **STATE** ..." to the next
// entry), flattened; empty when there is none.
std::string troubleshootingEntry(const std::string& state) {
  const std::string section = part(readmeText(), "## Troubleshooting");
  const std::string lead = "- **" + state + "**";
  const size_t at = section.find(lead);
  if (at == std::string::npos) return "";
  const size_t end = std::min(section.find("\n- ", at + 1), section.find("\n\n", at + 1));
  return flat(section.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

// A listening socket of 127.0.0.1 on a free port, and its port.
int listening(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Servers of what is no RDA at a port: one that takes connections and
// says nothing (never accepts them: the system takes them), and one that
// answers each with an HTTP error and closes it, until it goes.
struct OtherServers {
  int silentPort = 0, httpPort = 0, freePort = 0;
  int silent = -1, http = -1;
  std::thread answering;
  OtherServers() {
    silent = listening(&silentPort);
    http = listening(&httpPort);
    const int free = listening(&freePort);
    if (free >= 0) close(free);
    answering = std::thread([fd = http] {
      for (int c; (c = accept(fd, nullptr, nullptr)) >= 0; close(c)) {
        char in[512];
        (void)!recv(c, in, sizeof in, 0);
        static const char kReply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!send(c, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
      }
    });
  }
  ~OtherServers() {
    if (http >= 0) shutdown(http, SHUT_RDWR);
    if (answering.joinable()) answering.join();
    for (const int fd : {silent, http})
      if (fd >= 0) close(fd);
  }
};

// Situations a new user meets, made for a pyodbc application: the state the
// driver gives is one the README's Troubleshooting names, its quoted text
// (the example's resource name, sales, standing for the test's, and the
// text up to its first parenthesis) is what the driver says, and the entry,
// or the part of the README named, names the cause.
TEST(Readme, TroubleshootingSaysWhatTheDriverSays) {
  std::string longList;
  for (int k = 2; longList.size() <= 127; ++k) longList += "127.0.0." + std::to_string(k) + " ";
  longList += "127.0.0.1";
  struct Case {
    const char* what;
    std::vector<std::string> peerOptions;
    std::string common;       // lines of [COMMON]
    std::string client;       // lines of [CLIENT]
    std::string connect;      // the connection string; {PORT} the peer's port
    std::string statement;    // run after the connect, with a query time-out of 1 s
    std::string state;        // "" when the call succeeds
    const char* heading;      // the README part that names the cause; NULL: the state's entry
    std::string cause;
    std::string resource;     // the name the driver's text gives for the README's sales
    int responseTimeOut = 0;  // [CLIENT] RESPONSE_TIME_OUT, when not the default
  };
  OtherServers other;
  ASSERT_GE(other.silent, 0);
  ASSERT_GE(other.http, 0);
  const std::string at = "Driver=rdadriver;Database=sales;ADDRESS=127.0.0.1;UID=u;PWD=p;PORT=";
  const Case cases[] = {
      {"an unknown resource", {"--open-error", "11"}, "", "", "DSN=rdatest;UID=u;PWD=p", "", "HZ100", nullptr,
       "the server has no data resource of the name", "rdatest"},
      {"EncryptionPackage=2", {}, "EncryptionPackage=2\n", "", "DSN=rdatest;UID=u;PWD=p", "", "IM004", nullptr,
       "`[COMMON] EncryptionPackage` is neither `0` nor `1`", "rdatest"},
      {"an ADDRESS over 127 characters", {}, "", "",
       "Driver=rdadriver;Database=sales;ADDRESS=" + longList + ";PORT={PORT};UID=u;PWD=p", "", "08900", nullptr,
       "`ADDRESS` is longer than 127 characters", "sales"},
      {"a PORT that is no number", {}, "", "", "Driver=rdadriver;Database=sales;ADDRESS=127.0.0.1;PORT=abc;UID=u;PWD=p",
       "", "08900", nullptr, "`PORT` is no number from 1 to 65535", "sales"},
      {"a refused association", {"--refuse"}, "", "", "DSN=rdatest;UID=u;PWD=p", "", "HZ500", nullptr,
       "the server refused the association", "rdatest"},
      {"EncryptionPackage=1 against rdapeer", {}, "EncryptionPackage=1\n", "", "DSN=rdatest;UID=u;PWD=p", "", "08S01",
       "### Text and encryption", "rdapeer does not encipher: against it such a driver's connect fails with 08S01",
       "rdatest"},
      {"SupportQueryTimeout=1 against rdapeer", {}, "", "SupportQueryTimeout=1\n", "DSN=rdatest;UID=u;PWD=p",
       "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 10000000) SELECT count(*) FROM r",
       "", "### Time-outs", "rdapeer does not, so against rdapeer leave it `0`", "rdatest"},
      {"nothing listens at the port", {}, "", "", at + std::to_string(other.freePort), "", "HZ500", nullptr,
       "nothing accepted a connection at any address of `ADDRESS` at `PORT`", "sales"},
      {"a server at the port takes the connection and says nothing", {}, "", "", at + std::to_string(other.silentPort),
       "", "HYT00", nullptr, "a server at the port took the connection and said nothing", "sales", 2},
      {"a server at the port answers what is no RDA", {}, "", "", at + std::to_string(other.httpPort), "", "08S01",
       nullptr, "a server at the port answered with what is no RDA (an HTTP server's error", "sales"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OdbcAppSandbox box(RDADRIVER_PATH, "rdatest", "");
    PeerProcess peer(box.dir() / "peer", joined({"--user", "u:p"}, c.peerOptions));
    ASSERT_GT(peer.port(), 0);
    StackConfig config;
    config.serverPort = peer.port();
    config.extraCommon = c.common;
    // A statement that must run to its end (a query time-out the server
    // does not apply) may take long on a loaded machine, the more so in an
    // instrumented build: only a time-out of the driver's own would end it
    // sooner.
    const bool runsToItsEnd = !c.statement.empty() && c.state.empty();
    if (runsToItsEnd) config.responseTimeOut = 600;
    if (c.responseTimeOut != 0) config.responseTimeOut = c.responseTimeOut;
    const std::string ini = writeStackConfig(box.dir(), config);
    {
      std::ifstream in(ini);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      std::ofstream(ini) << replaceAll(text, "[CLIENT]\n", "[CLIENT]\n" + c.client);
    }
    const ProgramRun r = box.run({"/usr/bin/python3", "-c",
                                  "import pyodbc, sys\n"
                                  "try:\n"
                                  "    c = pyodbc.connect(sys.argv[1], autocommit=True)\n"
                                  "    c.timeout = 1\n"
                                  "    if sys.argv[2]:\n"
                                  "        c.cursor().execute(sys.argv[2]).fetchall()\n"
                                  "    print('ok')\n"
                                  "except pyodbc.Error as e:\n"
                                  "    print(e.args[0])\n"
                                  "    print(e.args[1])\n",
                                  replaceAll(c.connect, "{PORT}", std::to_string(peer.port())), c.statement},
                                 "", std::chrono::seconds(runsToItsEnd ? 600 : 60));
    expectCleanRun(r, c.what);
    if (c.state.empty()) {
      EXPECT_EQ(r.out, "ok\n") << r.err;
    } else {
      ASSERT_EQ(r.out.substr(0, c.state.size() + 1), c.state + "\n") << r.out << r.err;
    }
    if (c.heading != nullptr) {
      EXPECT_NE(flat(part(readmeText(), c.heading)).find(c.cause), std::string::npos) << c.heading;
      continue;
    }
    const std::string entry = troubleshootingEntry(c.state);
    ASSERT_FALSE(entry.empty()) << "Troubleshooting has no entry for " << c.state;
    const size_t open = entry.find('"');
    ASSERT_NE(open, std::string::npos) << entry;
    std::string quoted = entry.substr(open + 1, entry.find('"', open + 1) - open - 1);
    quoted = replaceAll(quoted.substr(0, quoted.find(" (")), "sales", c.resource);
    quoted = replaceAll(quoted, "within N seconds", "within " + std::to_string(config.responseTimeOut) + " seconds");
    EXPECT_NE(flat(r.out).find(quoted), std::string::npos) << "quoted: " << quoted << "\nsaid: " << r.out;
    EXPECT_NE(entry.find(c.cause), std::string::npos) << entry;
  }
}

// Under iODBC an SQL_ATTR_ROW_ARRAY_SIZE above 1 aborts the program inside
// libiodbc (From C); with [ODBC32] AppMask=1, as the README says, the size
// is changed without 01S02 and the program goes on.
TEST(Readme, AppMaskKeepsARowArraySizeFromAbortingUnderIodbc) {
  EXPECT_NE(flat(part(readmeText(), "### From C")).find("or set `[ODBC32] AppMask=1`"), std::string::npos);
  OdbcAppSandbox box(RDADRIVER_PATH, "rdatest", "");
  PeerProcess peer(box.dir() / "peer", {"--user", "u:p"});
  ASSERT_GT(peer.port(), 0);
  StackConfig config;
  config.serverPort = peer.port();
  writeStackConfig(box.dir(), config);
  std::ofstream(box.dir() / "mirodel.ini", std::ios::app) << "[ODBC32]\nAppMask=1\n";
  // iODBC finds the driver by its path in the data source.
  std::ofstream(box.dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const ProgramRun r = box.run({ODBC_CALLS_IODBC, "attributes", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("set rowarraysize 5 rc 0 -\nread rowarraysize 5 1\n"), std::string::npos) << r.out << r.err;
}

// ---------------------------------------------------------------------------
// The settings table

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sections and keys match without regard to case.
std::string keyId(const std::string& section, const std::string& key) { return lower(section) + "] " + lower(key); }

// The keys of mirodel.ini read outside the lookup table, with the defaults
// their readers give: the schema path, the transport's, the JDBC start-up's
// and the call traces', and the stack's trace masks ([TraceClient] ALL among
// them: its entry of the table has no reader).
struct ReadElsewhere {
  const char* section;
  const char* key;
  const char* def;
};
constexpr ReadElsewhere kReadElsewhere[] = {
    {"COMMON", "SchemaPath", ""},        {"COMMON", "tsapd", "-1"},         {"CLIENT", "tpduSize", "2048"},
    {"SERVER", "ForkOnConnect", "-1"},   {"JDBC", "8BitChar", "1"},         {"JDBC", "URLSubProtocol", "Varenta"},
    {"JDBC", "TraceFile", "qvjdbc.log"}, {"JDBC", "TraceOptions", "0"},     {"JDBC", "CLITraceOptions", "0"},
    {"TraceClient", "CLI", "FATAL|SNO"}, {"TraceClient", "XM", "FATAL|SNO"}, {"TraceClient", "RTP", "FATAL|SNO"},
    {"TraceClient", "PRES", "FATAL|SNO"}, {"TraceClient", "SESS", "FATAL|SNO"}, {"TraceClient", "AL", "FATAL|SNO"},
    {"TraceClient", "RDA", "FATAL|SNO"}, {"TraceClient", "SUR", "FATAL|SNO"}, {"TraceClient", "AE", "FATAL|SNO"},
    {"TraceClient", "SAO", "FATAL|SNO"}, {"TraceClient", "SACF", "FATAL|SNO"}, {"TraceClient", "RDAASE", "FATAL|SNO"},
    {"TraceClient", "ACSE", "FATAL|SNO"}, {"TraceClient", "ALL", "FATAL|SNO"},
};

// Every key of mirodel.ini the driver reads, with its default as text.
std::map<std::string, std::string> keysRead() {
  std::map<std::string, std::string> keys;
  for (const QvInfoEntry& e : qv_infoTable()) {
    if (e.kind == QvConfigKind::Builtin) continue;
    keys[keyId(e.section, e.key)] = e.kind == QvConfigKind::FileInt ? std::to_string(e.number) : e.text;
  }
  for (const ReadElsewhere& k : kReadElsewhere) keys[keyId(k.section, k.key)] = k.def;
  return keys;
}

// The cells of a table row, "\|" kept as a bar inside its cell.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return out;
}

std::vector<std::string> backticked(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find('`'); at != std::string::npos; at = text.find('`', at + 1)) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 1, end - at - 1));
    at = end;
  }
  return out;
}

TEST(Readme, SettingsTableNamesEveryKeyTheDriverReads) {
  const std::string settings = part(readmeText(), "### mirodel.ini");
  ASSERT_FALSE(settings.empty()) << "the README has no mirodel.ini settings";
  const std::map<std::string, std::string> read = keysRead();

  // The table's rows: section, keys, default ("none": empty); and the keys
  // the text beside it names as `[SECTION] key`.
  std::map<std::string, std::string> tabled;
  std::set<std::string> named;
  std::istringstream in(settings);
  const std::regex mention("`\\[([A-Za-z0-9]+)\\] ([A-Za-z0-9_]+)`");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `[", 0) == 0) {
      const std::vector<std::string> c = cells(line);
      ASSERT_GE(c.size(), 4u) << line;
      const std::vector<std::string> section = backticked(c[0]);
      ASSERT_EQ(section.size(), 1u) << line;
      const std::string name = section[0].substr(1, section[0].size() - 2);
      const std::vector<std::string> def = backticked(c[2]);
      const std::string value = c[2].find("none") != std::string::npos || def.empty() ? "" : def[0];
      for (const std::string& key : backticked(c[1])) {
        EXPECT_EQ(tabled.count(keyId(name, key)), 0u) << name << " " << key << " is in the table twice";
        tabled[keyId(name, key)] = value;
        named.insert(keyId(name, key));
      }
    } else {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), mention); it != std::sregex_iterator(); ++it)
        named.insert(keyId((*it)[1], (*it)[2]));
    }
  }
  ASSERT_FALSE(tabled.empty()) << "no table rows under mirodel.ini";

  for (const auto& [id, def] : read) EXPECT_EQ(named.count(id), 1u) << "[" << id << " is read but not in the README";
  for (const std::string& id : named) EXPECT_EQ(read.count(id), 1u) << "the README names [" << id << ", which nothing reads";
  for (const auto& [id, def] : tabled) {
    if (read.count(id) != 0) {
      EXPECT_EQ(def, read.at(id)) << "the default of [" << id;
    }
  }

  // qvdrd.ini: a resource's ADDRESS and PORT, read by the server lookup.
  const std::string resources = part(readmeText(), "### qvdrd.ini");
  std::set<std::string> resourceKeys;
  std::istringstream rin(resources);
  for (std::string line; std::getline(rin, line);)
    if (line.rfind("| `", 0) == 0) resourceKeys.insert(backticked(cells(line)[0])[0]);
  EXPECT_EQ(resourceKeys, (std::set<std::string>{"ADDRESS", "PORT"}));
}

// A key read outside the lookup table is one of those listed above: every
// read of a key the code spells out is checked against them.
TEST(Readme, KeysReadOutsideTheLookupTableAreListed) {
  const std::map<std::string, std::string> read = keysRead();
  const fs::path root = fs::path(README_PATH).parent_path();
  const std::regex call("GetPrivateProfile(?:String|Int)\\(\\s*\"([^\"]+)\"\\s*,\\s*\"([^\"]+)\"");
  int reads = 0;
  for (const char* folder : {"src", "common"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream f(entry.path());
      const std::string code((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
        ++reads;
        EXPECT_EQ(read.count(keyId((*it)[1], (*it)[2])), 1u)
            << entry.path().string() << " reads [" << (*it)[1] << "] " << (*it)[2];
      }
    }
  }
  EXPECT_GT(reads, 5) << "no reads found under " << root.string();
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The README's top, beside scripts/try.sh, names the command that builds
// and runs every test, as CI runs it (.ci/run calls it), with what it
// installs (the package groups scripts/check.sh asks for), as whom and
// where it runs, and how long it took on two cores: the figure of
// docs/development.md.
TEST(Readme, TheTopNamesTheCommandThatRunsEveryTest) {
  const std::string readme = readmeText();
  const std::string top = flat(readme.substr(0, readme.find("\n## ")));
  ASSERT_NE(top.find("`bash scripts/try.sh`"), std::string::npos) << top;
  const size_t at = top.find("`bash scripts/check.sh`");
  ASSERT_NE(at, std::string::npos) << "the README's top does not name scripts/check.sh";
  const std::string said = top.substr(at);
  for (const char* word : {"as root", "Debian 12", "`.ci/run`"}) EXPECT_NE(said.find(word), std::string::npos) << word;
  const fs::path root = fs::path(README_PATH).parent_path();
  EXPECT_NE(fileText(root / ".ci" / "run").find("bash scripts/check.sh"), std::string::npos);

  // The groups it names are those scripts/check.sh installs.
  std::set<std::string> groups;
  std::istringstream list(fileText(root / "scripts" / "packages.txt"));
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') groups.insert(line.substr(0, line.find(' ')));
  std::set<std::string> installed;
  std::smatch m;
  const std::string check = fileText(root / "scripts" / "check.sh");
  ASSERT_TRUE(std::regex_search(check, m, std::regex("\nneed_packages check\\.sh ([a-z ]+)\n"))) << "check.sh's groups";
  std::istringstream named(m[1].str());
  for (std::string g; named >> g;) installed.insert(g);
  std::set<std::string> readmeGroups;
  for (const std::string& word : backticked(said))
    if (groups.count(word) != 0) readmeGroups.insert(word);
  EXPECT_EQ(readmeGroups, installed) << said;

  // Its time on two cores, as docs/development.md measured it.
  std::smatch mine, measured;
  ASSERT_TRUE(std::regex_search(said, mine, std::regex("two cores it took ([0-9]+) minutes"))) << said;
  const std::string guide = flat(fileText(root / "docs" / "development.md"));
  ASSERT_TRUE(std::regex_search(guide, measured, std::regex("taskset -c 0,1 [^)]*\\) it took ([0-9]+) minutes")))
      << "docs/development.md gives no time on two cores";
  EXPECT_EQ(mine[1].str(), measured[1].str()) << "the README's time is not docs/development.md's";
}

}  // namespace
