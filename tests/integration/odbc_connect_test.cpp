// Applications connecting to rdapeer through driver managers: isql, iusql
// and python3-pyodbc through unixODBC, and the test's own client on
// unixODBC's and on iODBC's library. Each gets a private odbcinst.ini,
// odbc.ini and mirodel.ini; the data source name is the resource name of
// qvdrd.ini (the driver reads no odbc.ini).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/odbc_apps.h"
#include "support/peer_process.h"
#include "support/stack.h"
#include "support/tpkt_capture.h"

namespace fs = std::filesystem;

namespace {

// iODBC itself keeps a copy of a string of a connection handle whose connect
// failed (a byte, from its own strdup) when the handle connects again: the
// sanitizer build's leak check of `box`'s programs is not to count it.
void ignoreIodbcsOwnLeak(OdbcAppSandbox& box) {
  const fs::path leaks = box.dir() / "iodbc.supp";
  std::ofstream(leaks) << "leak:libiodbc.so\n";
  box.setEnv("LSAN_OPTIONS", "suppressions=" + leaks.string());
}

const std::string kPrefix = "[Quenlow][Varenta JDBC]";
const std::string kBadLogon = "invalid user name or password";

class DriverManagerConnect : public ::testing::Test {
 protected:
  // rdapeer with u:p as its one user, recording what it is sent, and an
  // application directory whose configuration names it.
  void SetUp() override {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer",
                                          joined({"--user", "u:p", "--record", record()}, road()));
    ASSERT_GT(peer_->port(), 0);
    StackConfig c;
    c.serverPort = peer_->port();
    writeStackConfig(box_->dir(), c);
  }
  // The peer's options of the road of autocommit mode it takes.
  virtual std::vector<std::string> road() const { return {}; }
  std::string record() const { return (box_->dir() / "record").string(); }
  std::vector<std::string> userData() const {
    std::vector<std::string> data;
    for (const PeerRecordLine& l : readPeerRecord(record()))
      if (l.kind == "R-Initialize") data.push_back(l.field("user-data").value_or(""));
    return data;
  }

  // Connects to each data source in turn through pyodbc and DBD::ODBC, as
  // narrow applications do, with SELECT 1 on each connection made. Each
  // pair names a data source and the text its refusal (08900) says, or ""
  // where it connects.
  void expectPyodbcAndDbdOdbcConnect(const std::vector<std::pair<std::string, std::string>>& expected) {
    std::string dsns;
    for (const auto& [dsn, refusal] : expected) dsns += dsn + " ";
    const ProgramRun py = box_->run({"/usr/bin/python3", "-c",
                                     "import pyodbc, sys\n"
                                     "for dsn in sys.argv[1].split():\n"
                                     "    try:\n"
                                     "        c = pyodbc.connect('DSN=%s;UID=u;PWD=p' % dsn, autocommit=True)\n"
                                     "        print(dsn, 'ok', c.cursor().execute('SELECT 1').fetchone()[0])\n"
                                     "        c.close()\n"
                                     "    except pyodbc.Error as e:\n"
                                     "        print(dsn, e.args[0], e.args[1])\n",
                                     dsns});
    expectCleanRun(py, "pyodbc");
    for (const auto& [dsn, refusal] : expected) {
      const std::string line = dsn + (refusal.empty() ? " ok 1\n" : " 08900 [08900] " + refusal);
      EXPECT_NE(py.out.find(line), std::string::npos) << line << "\n" << py.out << py.err;
    }

    if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0) {
      GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
    }
    const ProgramRun pl = box_->run({"/usr/bin/perl", "-e",
                                     "use DBI;\n"
                                     "for my $dsn (split ' ', $ARGV[0]) {\n"
                                     "  my $d = DBI->connect(\"dbi:ODBC:DSN=$dsn\", 'u', 'p', {PrintError => 0});\n"
                                     "  if ($d) { print \"$dsn ok \", $d->selectrow_array('SELECT 1'), \"\\n\"; "
                                     "$d->disconnect; }\n"
                                     "  else { print \"$dsn $DBI::state $DBI::errstr\\n\"; }\n"
                                     "}\n",
                                     dsns});
    expectCleanRun(pl, "DBD::ODBC");
    for (const auto& [dsn, refusal] : expected) {
      const std::string line = dsn + (refusal.empty() ? " ok 1\n" : " 08900 " + refusal);
      EXPECT_NE(pl.out.find(line), std::string::npos) << line << "\n" << pl.out << pl.err;
    }
  }

  // A connection string, and whether it connects (else it is refused as a
  // wrong password).
  struct ConnectCase {
    std::string text;
    bool connects;
  };
  // Connects with each string in turn, and after each refused one with a
  // good string at once, on one handle (a failure leaves nothing behind
  // that the next connect meets): SQLDriverConnectW on unixODBC's and
  // iODBC's library, pyodbc and DBD::ODBC (where it is installed), each
  // connection running SELECT 1.
  void expectConnectsAsCases(const std::vector<ConnectCase>& cases) {
    struct App {
      const char* name;
      std::vector<std::string> argv;  // the strings follow
      std::string connected;          // printed for each connect
    };
    const std::string pyodbc =
        "import pyodbc, sys\n"
        "for s in sys.argv[1:]:\n"
        "    try:\n"
        "        c = pyodbc.connect(s, autocommit=True)\n"
        "        print('connected', c.cursor().execute('SELECT 1').fetchone()[0])\n"
        "        c.close()\n"
        "    except pyodbc.Error as e:\n"
        "        print(e.args[1])\n";
    std::vector<App> apps = {
        {"unixODBC", {ODBC_CLIENT_UNIXODBC, "driverconnectw"}, "disconnect 0"},
        {"iODBC", {ODBC_CLIENT_IODBC, "driverconnectw"}, "disconnect 0"},
        {"pyodbc", {"/usr/bin/python3", "-c", pyodbc}, "connected 1"},
    };
    const bool perl = std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") == 0;
    if (perl)
      apps.push_back({"DBD::ODBC",
                      {"/usr/bin/perl", "-e",
                       "use DBI;\n"
                       "for my $s (@ARGV) {\n"
                       "  my $d = DBI->connect('dbi:ODBC:' . $s, undef, undef, {PrintError => 0});\n"
                       "  if ($d) { print 'connected ', $d->selectrow_array('SELECT 1'), \"\\n\"; $d->disconnect; }\n"
                       "  else { print \"$DBI::errstr\\n\"; }\n"
                       "}\n"},
                      "connected 1"});
    std::vector<std::string> texts;
    std::string expected;  // "+" connected, "-" refused as a wrong password
    for (const ConnectCase& c : cases) {
      texts.push_back(c.text);
      if (!c.connects) texts.push_back("DSN=rdatest;UID=u;PWD=p");
      expected += c.connects ? "+" : "-+";
    }
    for (const App& app : apps) {
      std::vector<std::string> argv = app.argv;
      argv.insert(argv.end(), texts.begin(), texts.end());
      const ProgramRun r = box_->run(argv, "", std::chrono::seconds(60), std::string(app.name) != "iODBC");
      expectCleanRun(r, app.name);
      // A refusal may name the wrong logon on more than one line.
      std::string said;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        if (line == app.connected) said += '+';
        else if (line.find(kBadLogon) != std::string::npos && (said.empty() || said.back() != '-')) said += '-';
      }
      EXPECT_EQ(said, expected) << app.name << ":\n" << r.out << r.err;
    }
  }

  // A second peer on 127.0.0.2, at the port of the first, that lets anyone
  // log on and records every logon it gets in elsewhere_; the data source
  // names the driver by its path (iODBC finds it so). driver_ begins a
  // string that names the driver and no section of its own, here_ ends one
  // with the first peer's address and port.
  void startSecondPeer() {
    const std::string port = std::to_string(peer_->port());
    elsewhere_ = box_->dir() / "elsewhere";
    second_ = std::make_unique<PeerProcess>(
        box_->dir() / "second",
        std::vector<std::string>{"--address", "127.0.0.2", "--port", port, "--record", elsewhere_.string()});
    ASSERT_EQ(second_->port(), peer_->port());
    std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
    ignoreIodbcsOwnLeak(*box_);
    driver_ = "Driver=" + std::string(RDADRIVER_PATH) + ";Database=nosect;";
    here_ = ";ADDRESS=127.0.0.1;PORT=" + port;
  }

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
  std::unique_ptr<PeerProcess> second_;
  fs::path elsewhere_;
  std::string driver_;
  std::string here_;
};

TEST_F(DriverManagerConnect, IsqlConnectsWithTheDataSourceAndWithoutOne) {
  ProgramRun r = box_->run({"isql", "-v", "rdatest", "u", "p"}, "quit\n");
  expectCleanRun(r, "isql DSN");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Connected!"), std::string::npos) << r.out << r.err;

  r = box_->run({"isql", "-v", "-k", "Driver=rdadriver;Database=rdatest;UID=u;PWD=p"}, "quit\n");
  expectCleanRun(r, "isql -k");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Connected!"), std::string::npos) << r.out << r.err;

  const std::vector<std::string> data = userData();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_NE(data[0].find(",;;SQL_ACCESS_MODE=0;"), std::string::npos) << "SQLConnect: the options alone: " << data[0];
  EXPECT_NE(data[1].find(",Driver=rdadriver;Database=rdatest;UID=*;PWD=*;;SQL_ACCESS_MODE=0;"), std::string::npos)
      << "the string as given, with the options: " << data[1];
}

// A data source that the resource file does not name: the connect's
// diagnostic names the configuration file read and the resource file
// looked in. Run from rdapeer's own directory, the driver reads the
// mirodel.ini the peer wrote there, not the one MIRODEL_INI names.
TEST_F(DriverManagerConnect, AnUnknownDataSourceNamesTheFilesItWasLookedUpIn) {
  std::ofstream(box_->dir() / "odbc.ini", std::ios::app) << "[sales]\nDriver=rdadriver\n";
  const fs::path box = fs::canonical(box_->dir());
  struct Place {
    const char* cd;
    fs::path config;
  };
  for (const Place& p : {Place{".", box}, Place{"peer", box / "peer"}}) {
    const ProgramRun r = box_->run({"sh", "-c", std::string("cd ") + p.cd + " && exec isql -v sales u p"}, "quit\n");
    expectCleanRun(r, p.cd);
    EXPECT_NE(r.status, 0);
    const std::string said = "Connection exception - Server lookup Failed - Database:sales (configuration file " +
                             (p.config / "mirodel.ini").string() + "; resource file " +
                             (p.config / "schema/qvdrd.ini").string() + ")";
    EXPECT_NE(r.out.find(said), std::string::npos) << p.cd << ": " << r.out << r.err;
  }
}

// A wrong password: the server's text, whole and behind the prefix, through
// the narrow SQLError (isql) and through SQLErrorW's UTF-16 boundary
// (iusql, pyodbc).
TEST_F(DriverManagerConnect, WrongPasswordShowsTheServersText) {
  struct App {
    std::vector<std::string> argv;
    const char* name;
  };
  const App apps[] = {
      {{"isql", "-v", "rdatest", "u", "wrong"}, "isql"},
      {{"iusql", "-v", "rdatest", "u", "wrong"}, "iusql"},
      {{"/usr/bin/python3", "-c",
        "import pyodbc\n"
        "try:\n"
        "    pyodbc.connect('DSN=rdatest;UID=u;PWD=wrong', autocommit=True)\n"
        "except pyodbc.Error as e:\n"
        "    print(e.args[1])\n"},
       "python3-pyodbc"},
  };
  for (const App& app : apps) {
    const ProgramRun r = box_->run(app.argv, "quit\n");
    expectCleanRun(r, app.name);
    const std::string shown = r.out + r.err;
    const size_t at = shown.find(kPrefix);
    ASSERT_NE(at, std::string::npos) << app.name << ": " << shown;
    const size_t text = shown.find(kBadLogon, at);
    EXPECT_NE(text, std::string::npos) << app.name << ": " << shown;
    // Nothing between the prefix and the server's text is lost or garbled.
    EXPECT_EQ(shown.substr(at, text - at).find('\xef'), std::string::npos) << app.name << ": " << shown;
  }
}

TEST_F(DriverManagerConnect, PyodbcConnectsAndCloses) {
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                  "import pyodbc\n"
                                  "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                  "c.close()\n"
                                  "print('closed')\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("closed"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(userData().size(), 1u);
}

// Configuration files written on Windows (CR LF line ends, and a UTF-8
// byte-order mark before their first section) are read as any others. A
// resource whose PORT is no number from 1 to 65535 is refused
// with a text that names the setting (where "44419abc" once reached port
// 44419, and "abc" port 0); a hexadecimal PORT still reaches its port. The
// same connection handle connects afterwards. Through unixODBC and iODBC
// (the test's client, wide), pyodbc and DBD::ODBC (narrow).
TEST_F(DriverManagerConnect, WindowsFilesAreReadAndAPortThatIsNoNumberIsNamed) {
  const int port = peer_->port();
  std::ostringstream hex;
  hex << "0x" << std::hex << port;
  const fs::path drd = box_->dir() / "schema" / "qvdrd.ini";
  std::ofstream(drd, std::ios::app) << "[badport]\nADDRESS=127.0.0.1\nPORT=abc\n[trailing]\nADDRESS=127.0.0.1\nPORT="
                                    << port << "abc\n[hexport]\nADDRESS=127.0.0.1\nPORT=" << hex.str() << "\n";
  for (const fs::path& f : {box_->dir() / "mirodel.ini", drd}) {
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string crlf = "\xEF\xBB\xBF";
    for (const char c : text) crlf += c == '\n' ? "\r\n" : std::string(1, c);
    in.close();
    std::ofstream(f, std::ios::binary | std::ios::trunc) << crlf;
  }
  // Both driver managers find the driver by its path.
  std::ofstream odbcIni(box_->dir() / "odbc.ini");
  for (const char* dsn : {"rdatest", "badport", "trailing", "hexport"})
    odbcIni << "[" << dsn << "]\nDriver=" << RDADRIVER_PATH << "\n";
  odbcIni.close();
  ignoreIodbcsOwnLeak(*box_);

  const fs::path box = fs::canonical(box_->dir());
  const std::string files = " (configuration file " + (box / "mirodel.ini").string() + "; resource file " +
                            (box / "schema/qvdrd.ini").string() + ")";
  auto said = [&](const std::string& dsn, const std::string& value) {
    return kPrefix + "Connection exception - Server lookup Failed - Database:" + dsn + ": PORT " + value +
           " is not a number from 1 to 65535" + files;
  };
  const std::string trailing = std::to_string(port) + "abc";

  for (const char* client : {ODBC_CLIENT_UNIXODBC, ODBC_CLIENT_IODBC}) {
    SCOPED_TRACE(client);
    const ProgramRun r =
        box_->run({client, "retry", "u", "p", "badport", "trailing", "hexport", "rdatest"}, "", std::chrono::seconds(60), false);
    expectCleanRun(r, "odbc_client retry");
    for (const std::string& line :
         {std::string("connect badport rc -1 took "), said("badport", "abc") + "\n",
          std::string("connect trailing rc -1 took "), said("trailing", trailing) + "\n",
          std::string("connect hexport rc 0 took "), std::string("connect rdatest rc 0 took ")})
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;
    size_t diags = 0;
    for (size_t at = 0; (at = r.out.find("\ndiag 08900 0 [", at)) != std::string::npos; ++at) ++diags;
    EXPECT_EQ(diags, 2u) << r.out;
    EXPECT_EQ(r.out.find("\nselect 1\n"), r.out.rfind("\nselect 1\n", r.out.find("connect rdatest")))
        << "two connects ran their SELECT: " << r.out;
  }

  expectPyodbcAndDbdOdbcConnect(
      {{"badport", said("badport", "abc")}, {"trailing", said("trailing", trailing)}, {"hexport", ""}, {"rdatest", ""}});
}

// With [CLIENT] AddressSelection's bit 1 each address of a resource is
// connected at PORT plus its place in the list: a PORT that this takes past
// 65535 is refused with 08900 naming PORT and AddressSelection (the second
// address was once connected at port 0). An empty PORT, of the resource or
// of a connection string, is refused with a text naming PORT. The same
// handle connects afterwards. Through unixODBC and iODBC (the test's
// client, wide), pyodbc and DBD::ODBC (narrow).
TEST_F(DriverManagerConnect, AnEmptyPortAndAPortSteppedPast65535AreRefused) {
  std::ofstream(box_->dir() / "mirodel.ini", std::ios::app) << "AddressSelection=2\n";
  std::ofstream(box_->dir() / "schema" / "qvdrd.ini", std::ios::app)
      << "[pastport]\nADDRESS=127.0.0.1 127.0.0.2\nPORT=65535\n[emptyport]\nADDRESS=127.0.0.1\nPORT=\n";
  std::ofstream odbcIni(box_->dir() / "odbc.ini");
  for (const char* dsn : {"rdatest", "pastport", "emptyport"})
    odbcIni << "[" << dsn << "]\nDriver=" << RDADRIVER_PATH << "\n";
  odbcIni.close();
  ignoreIodbcsOwnLeak(*box_);

  const fs::path box = fs::canonical(box_->dir());
  const std::string files = " (configuration file " + (box / "mirodel.ini").string() + "; resource file " +
                            (box / "schema/qvdrd.ini").string() + ")";
  const std::string past = kPrefix +
                           "Connection exception - Server lookup Failed - Database:pastport: PORT 65535 with "
                           "AddressSelection 2 takes the last of 2 addresses to port 65536, past 65535" +
                           files;
  auto empty = [&](const std::string& dsn) {
    return kPrefix + "Connection exception - Server lookup Failed - Database:" + dsn + ": PORT is empty" + files;
  };
  for (const char* client : {ODBC_CLIENT_UNIXODBC, ODBC_CLIENT_IODBC}) {
    SCOPED_TRACE(client);
    const ProgramRun r =
        box_->run({client, "retry", "u", "p", "pastport", "emptyport", "rdatest"}, "", std::chrono::seconds(60), false);
    expectCleanRun(r, "odbc_client retry");
    // unixODBC puts its own prefix before the driver's.
    for (const std::string& line : {std::string("connect pastport rc -1 took "), past + "\n",
                                    std::string("connect emptyport rc -1 took "), empty("emptyport") + "\n",
                                    std::string("connect rdatest rc 0 took ")})
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;
    size_t diags = 0;
    for (size_t at = 0; (at = r.out.find("\ndiag 08900 0 [", at)) != std::string::npos; ++at) ++diags;
    EXPECT_EQ(diags, 2u) << r.out;
  }
  const std::string port = std::to_string(peer_->port());
  const ProgramRun dsnless = box_->run(
      {ODBC_CLIENT_UNIXODBC, "driverconnectw", "Driver=rdadriver;Database=nosect;ADDRESS=127.0.0.1;PORT=;UID=u;PWD=p",
       "Driver=rdadriver;Database=nosect;ADDRESS=127.0.0.1;PORT=" + port + ";UID=u;PWD=p"});
  expectCleanRun(dsnless, "DSN-less");
  EXPECT_NE(dsnless.out.find(empty("nosect") + "\n"), std::string::npos) << dsnless.out;
  EXPECT_EQ(dsnless.status, 0) << "the handle connects afterwards: " << dsnless.out;

  expectPyodbcAndDbdOdbcConnect({{"pastport", past}, {"emptyport", empty("emptyport")}, {"rdatest", ""}});
}

// [COMMON] tsapd (the port of every outgoing connection) is read once per
// process: a second connection after the file changed still goes where the
// first went.
TEST_F(DriverManagerConnect, TsapdIsReadOncePerProcess) {
  const int nobody = freeLoopbackPort();
  ASSERT_GT(nobody, 0);
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                  "import pyodbc, sys\n"
                                  "a = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                  "ini = sys.argv[1]\n"
                                  "text = open(ini).read().replace('[COMMON]\\n', '[COMMON]\\ntsapd=' + sys.argv[2] + '\\n', 1)\n"
                                  "open(ini, 'w').write(text)\n"
                                  "try:\n"
                                  "    b = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                  "    print(b.cursor().execute('SELECT 1').fetchone()[0])\n"
                                  "    b.close()\n"
                                  "except pyodbc.Error as e:\n"
                                  "    print(e)\n"
                                  "a.close()\n",
                                  (box_->dir() / "mirodel.ini").string(), std::to_string(nobody)});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.out, "1\n") << r.err;
  std::ifstream ini(box_->dir() / "mirodel.ini");
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("tsapd=" + std::to_string(nobody)), std::string::npos) << "the file changed: " << text;
}

// A resource whose server answers at the last of twelve addresses (the
// others refuse at once: nothing listens there), named by the resource
// file and by a connection string: every address is tried, in order, to
// the last.
TEST_F(DriverManagerConnect, EveryAddressOfTheResourceIsTriedToTheLast) {
  std::string addresses;
  for (int k = 2; k <= 12; ++k) addresses += "127.0.0." + std::to_string(k) + " ";
  addresses += "127.0.0.1";
  ASSERT_LE(addresses.size(), 127u) << "an ADDRESS list holds 127 characters at most";
  const std::string port = std::to_string(peer_->port());
  std::ofstream(box_->dir() / "schema" / "qvdrd.ini", std::ios::app)
      << "[twelve]\nADDRESS=" << addresses << "\nPORT=" << port << "\n";
  std::ofstream(box_->dir() / "odbc.ini", std::ios::app) << "[twelve]\nDriver=rdadriver\n";
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                  "import pyodbc, sys\n"
                                  "for s in sys.argv[1:]:\n"
                                  "    try:\n"
                                  "        c = pyodbc.connect(s, autocommit=True)\n"
                                  "        print(c.cursor().execute('SELECT 1').fetchone()[0])\n"
                                  "        c.close()\n"
                                  "    except pyodbc.Error as e:\n"
                                  "        print(e.args)\n",
                                  "DSN=twelve;UID=u;PWD=p",
                                  "Driver=rdadriver;Database=elsewhere;ADDRESS=" + addresses + ";PORT=" + port +
                                      ";UID=u;PWD=p"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.out, "1\n1\n") << r.err;
  EXPECT_EQ(userData().size(), 2u) << "one association each";
}

// A process that connects again and again (each connect the only one open,
// so each starts and stops the connection's stack instance) opens each
// configuration file once a connect at most, and writes its start-up lines
// into qvstart.log once: the file is as long after twelve connects as
// after two. The opens are counted by a library preloaded into the client
// that logs every path opened.
TEST_F(DriverManagerConnect, EachConnectOpensItsFilesOnceAndTheStartupFileOnceAProcess) {
  const fs::path startup = box_->dir() / "qvstart.log";
  const fs::path log = box_->dir() / "opens.log";
  box_->setEnv("DEFAULT_TRACE_OUTPUT", startup.string());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  box_->setEnv("LD_PRELOAD", OPEN_LOG_PATH);
  box_->setEnv("OPEN_LOG", log.string());
  const bool counted = true;
#else
  const bool counted = false;  // the sanitizer's runtime must come first
#endif
  auto connects = [&](int n) {
    fs::remove(startup);
    fs::remove(log);
    const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "connects", std::to_string(n), "rdatest", "u", "p"});
    expectCleanRun(r, "connects");
    EXPECT_NE(r.out.find("connected " + std::to_string(n) + " of " + std::to_string(n)), std::string::npos)
        << r.out << r.err;
    std::map<std::string, int> opens;
    std::ifstream lines(log);
    for (std::string path; std::getline(lines, path);) ++opens[fs::path(path).filename().string()];
    return std::make_pair(fs::exists(startup) ? fs::file_size(startup) : 0, opens);
  };
  connects(1);  // the information file filled, as for every later process
  const auto [twoSize, two] = connects(2);
  const auto [twelveSize, twelve] = connects(12);
  EXPECT_GT(twoSize, 0u);
  EXPECT_EQ(twelveSize, twoSize) << "qvstart.log grew with the connects";
  if (!counted) return;
  EXPECT_GT(two.count("mirodel.ini"), 0u) << "the log counts the opens";
  for (const char* file : {"mirodel.ini", "qvdrd.ini", "qvinfo.ini", "osid.cfg"}) {
    const int more = (twelve.count(file) ? twelve.at(file) : 0) - (two.count(file) ? two.at(file) : 0);
    EXPECT_LE(more, 10) << file << " opened " << more << " times by ten more connects";
  }
}

// SQLGetInfo answers a server's value from what its connection holds: the
// information file is read once a connection for a value, not at every
// call (pyodbc's getinfo, a value the first connect kept in the file).
TEST_F(DriverManagerConnect, GetInfoReadsTheInformationFileOnceAConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's runtime must come first";
#endif
  const fs::path log = box_->dir() / "opens.log";
  auto opensOf = [&](int asks) {
    fs::remove(log);
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                    "import pyodbc, sys\n"
                                    "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                    "names = {c.getinfo(pyodbc.SQL_DBMS_NAME) for _ in range(int(sys.argv[1]))}\n"
                                    "c.close()\n"
                                    "print('names', len(names))\n",
                                    std::to_string(asks)});
    expectCleanRun(r, "pyodbc");
    EXPECT_NE(r.out.find("names 1"), std::string::npos) << r.out << r.err;
    int opens = 0;
    std::ifstream lines(log);
    for (std::string path; std::getline(lines, path);) opens += fs::path(path).filename() == "qvinfo.ini" ? 1 : 0;
    return opens;
  };
  opensOf(1);  // the first connect of the server's type fills the file
  box_->setEnv("LD_PRELOAD", OPEN_LOG_PATH);
  box_->setEnv("OPEN_LOG", log.string());
  const int once = opensOf(1);
  const int often = opensOf(40);
  EXPECT_GT(once, 0) << "the log counts the opens";
  EXPECT_LE(often - once, 1) << "39 more asks opened qvinfo.ini " << often - once << " more times";
}

// A connection handle connected again, to a server that answers
// otherwise, after the information file was emptied (as an administrator
// does to have it read again): SQLGetInfo answers what the new server says,
// a text and a number alike; the values the handle held of its earlier
// connect count for nothing. Through unixODBC's library.
TEST_F(DriverManagerConnect, GetInfoAfterAReconnectAnswersTheNewServer) {
  PeerProcess alpha(box_->dir() / "alpha", {"--user", "u:p", "--info", "17=AlphaDB", "--info", "30=31"});
  PeerProcess beta(box_->dir() / "beta", {"--user", "u:p", "--info", "17=BetaDB", "--info", "30=47"});
  ASSERT_GT(alpha.port(), 0);
  ASSERT_GT(beta.port(), 0);
  const std::string driver = "Driver=" + std::string(RDADRIVER_PATH) + ";Database=nosect;UID=u;PWD=p;ADDRESS=127.0.0.1;";
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import ctypes, glob, os, sys\n"
       "odbc = ctypes.CDLL('libodbc.so.2')\n"
       "env, dbc = ctypes.c_void_p(), ctypes.c_void_p()\n"
       "odbc.SQLAllocHandle(1, None, ctypes.byref(env))\n"
       "odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)\n"
       "odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))\n"
       "def info():\n"
       "    name, n = ctypes.create_string_buffer(64), ctypes.c_uint16()\n"
       "    odbc.SQLGetInfo(dbc, 17, name, 64, None)\n"
       "    odbc.SQLGetInfo(dbc, 30, ctypes.byref(n), 2, None)\n"
       "    return '%s %d' % (name.value.decode(), n.value)\n"
       "for port in sys.argv[2:]:\n"
       "    s = sys.argv[1] + 'PORT=' + port\n"
       "    rc = odbc.SQLDriverConnect(dbc, None, s.encode(), -3, None, 0, None, 0)\n"
       "    print('connect', rc, info(), info())\n"
       "    odbc.SQLDisconnect(dbc)\n"
       "    files = glob.glob('**/qvinfo.ini', recursive=True)\n"
       "    for f in files:\n"
       "        os.remove(f)\n"
       "    print('emptied', len(files))\n",
       driver, std::to_string(alpha.port()), std::to_string(beta.port())});
  expectCleanRun(r, "ctypes");
  EXPECT_EQ(r.out, "connect 0 AlphaDB 31 AlphaDB 31\nemptied 1\nconnect 0 BetaDB 47 BetaDB 47\nemptied 1\n") << r.err;
}

// The start-up lines go to qvstart.log, or the file DEFAULT_TRACE_OUTPUT
// names; when that cannot be written (its folder is missing) they are
// dropped: an application's standard error is not the driver's to write.
TEST_F(DriverManagerConnect, AStartupLogThatCannotBeWrittenIsDroppedNotPrinted) {
  box_->setEnv("DEFAULT_TRACE_OUTPUT", (box_->dir() / "missing" / "qvstart.log").string());
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "connectw", "rdatest", "u", "p"});
  expectCleanRun(r, "connectw");
  EXPECT_NE(r.out.find("disconnect 0\n"), std::string::npos) << r.out << r.err;
  for (const char* line : {"Product Version", "Environment Variables", "Contents of file"}) {
    EXPECT_EQ(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(box_->dir() / "missing"));
}

// [CLIENT] BUFFER_SIZE below the least that works (a few dozen bytes) is
// raised to it: the connect and a query whose answer spans many buffers go
// through, where every connect failed with a protocol error blaming the
// server.
TEST_F(DriverManagerConnect, ATinyBufferSizeIsRaisedToTheLeastThatWorks) {
  std::ofstream(box_->dir() / "mirodel.ini", std::ios::app) << "BUFFER_SIZE=64\n";
  const ProgramRun r = box_->run({"isql", "-v", "-b", "rdatest", "u", "p"}, "SELECT length(hex(zeroblob(5000)))\n");
  expectCleanRun(r, "isql");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("| 10000"), std::string::npos) << r.out << r.err;
}

// SQLGetInfo through unixODBC: the driver's own answers.
TEST_F(DriverManagerConnect, PyodbcReadsTheDriversInformation) {
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                  "import pyodbc\n"
                                  "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                  "print('odbc', c.getinfo(pyodbc.SQL_DRIVER_ODBC_VER))\n"
                                  "print('dsn', c.getinfo(pyodbc.SQL_DATA_SOURCE_NAME))\n"
                                  "print('server', c.getinfo(pyodbc.SQL_SERVER_NAME))\n"
                                  "c.close()\n"});
  expectCleanRun(r, "pyodbc getinfo");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"odbc 03.51\n", "dsn rdatest\n", "server rdatest\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out << r.err;
}

// Sixteen processes on one host connect at once to one forking server:
// every one succeeds, and no two dialogues share an identifier.
TEST(DriverManagerProcesses, SixteenProcessesConnectAtOnce) {
  OdbcAppSandbox box(RDADRIVER_PATH, "rdatest", "");
  const std::string record = (box.dir() / "record").string();
  PeerProcess peer(box.dir() / "peer", {"--fork", "--user", "u:p", "--record", record});
  ASSERT_GT(peer.port(), 0);
  StackConfig c;
  c.serverPort = peer.port();
  writeStackConfig(box.dir(), c);
  const ProgramRun r = box.run({"/bin/sh", "-c",
                                "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do\n"
                                "  \"$0\" connectw rdatest u p > out.$i 2>&1 &\n"
                                "done\n"
                                "wait\n"
                                "cat out.*\n",
                                ODBC_CLIENT_UNIXODBC},
                               "", std::chrono::seconds(60), false);
  expectCleanRun(r, "sixteen clients");
  size_t connected = 0;
  for (size_t at = r.out.find("disconnect 0\n"); at != std::string::npos; at = r.out.find("disconnect 0\n", at + 1))
    ++connected;
  EXPECT_EQ(connected, 16u) << r.out;
  std::set<std::string> suffixes;
  for (const PeerRecordLine& l : readPeerRecord(record))
    if (l.kind == "R-Initialize") suffixes.insert(l.field("suffix").value_or(""));
  EXPECT_EQ(suffixes.size(), 16u);
}

// With AddressSelection=1 each process draws its own first address: twelve
// processes started at once, each connecting once (as most applications
// do), do not all go to the same one of three servers. Seeded with the
// time in seconds, every process of the same minutes drew the same one.
TEST(DriverManagerProcesses, ARandomFirstAddressDiffersFromProcessToProcess) {
  OdbcAppSandbox box(RDADRIVER_PATH, "rdatest", "");
  std::vector<std::string> records;
  std::vector<std::unique_ptr<PeerProcess>> peers;
  int port = 0;
  for (int k = 1; k <= 3; ++k) {
    records.push_back((box.dir() / ("record" + std::to_string(k))).string());
    std::vector<std::string> options = {"--address", "127.0.0." + std::to_string(k), "--record", records.back()};
    if (port != 0) options.insert(options.end(), {"--port", std::to_string(port)});
    peers.push_back(std::make_unique<PeerProcess>(box.dir() / ("peer" + std::to_string(k)), options));
    ASSERT_GT(peers.back()->port(), 0);
    port = peers.back()->port();
  }
  StackConfig c;
  c.serverPort = port;
  writeStackConfig(box.dir(), c);
  std::ofstream(box.dir() / "mirodel.ini", std::ios::app) << "AddressSelection=1\n";
  std::ofstream(box.dir() / "schema" / "qvdrd.ini")
      << "[rdatest]\nPORT=" << port << "\nADDRESS=127.0.0.1 127.0.0.2 127.0.0.3\n";
  const ProgramRun r = box.run({"/bin/sh", "-c",
                                "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do\n"
                                "  \"$0\" connectw rdatest u p > out.$i 2>&1 &\n"
                                "done\n"
                                "wait\n"
                                "cat out.*\n",
                                ODBC_CLIENT_UNIXODBC},
                               "", std::chrono::seconds(60), false);
  expectCleanRun(r, "twelve clients");
  std::vector<size_t> served;
  size_t all = 0;
  for (const std::string& record : records) {
    size_t n = 0;
    for (const PeerRecordLine& l : readPeerRecord(record)) n += l.kind == "R-Initialize" ? 1 : 0;
    served.push_back(n);
    all += n;
  }
  EXPECT_EQ(all, 12u) << r.out;
  EXPECT_LT(*std::max_element(served.begin(), served.end()), 12u) << "every process chose the same first server";
}

// The tests below run on both roads of autocommit mode.
class DriverManagerConnectRoads : public DriverManagerConnect, public ::testing::WithParamInterface<PeerRoad> {
 protected:
  std::vector<std::string> road() const override { return GetParam().options; }
};

// Eight threads of one program, each with its own connection, connect and
// disconnect at once: the peer sees eight associations.
TEST_P(DriverManagerConnectRoads, EightThreadsConnectAtOnce) {
  // unixODBC serialises nothing itself: the driver's own locks are used.
  std::ofstream(box_->dir() / "odbcinst.ini", std::ios::app) << "Threading=0\n";
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "threads", "8", "rdatest", "u", "p"}, "",
                                 std::chrono::seconds(60), false);
  expectCleanRun(r, "threads");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("connected 8 of 8"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(userData().size(), 8u);
}

// Eight threads share one connection, each with statements of its own:
// the connection's calls run one at a time, and each gets its own answers.
TEST_P(DriverManagerConnectRoads, EightThreadsShareOneConnection) {
  std::ofstream(box_->dir() / "odbcinst.ini", std::ios::app) << "Threading=0\n";
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "shared", "8", "rdatest", "u", "p"}, "",
                                 std::chrono::seconds(60), false);
  expectCleanRun(r, "shared");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("answered 160 of 160\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("disconnect 0\n"), std::string::npos) << r.out << r.err;
}

// A connect and disconnect once the information file holds what the
// server told an earlier connect, counted at a relay in round trips (what
// the client sends before the server's answer comes): the transport
// connection, the association, R-Initialize, R-Open, the two lookups asked
// at every connect (the statement options with the cursor behaviours of
// commits and rollbacks in one, and the default isolation, each a query
// whose open brings its rows), the release of the statement they share;
// then the rollback of the transaction they began, R-Close, R-Terminate
// and the association's release. Eleven, as many as before the statement
// options were asked at every connect.
TEST_P(DriverManagerConnectRoads, AConnectAndDisconnectTakeElevenRoundTrips) {
  const std::vector<std::string> connect = {ODBC_CLIENT_UNIXODBC, "connectw", "rdatest", "u", "p"};
  ProgramRun r = box_->run(connect, "", std::chrono::seconds(30), false);
  expectCleanRun(r, "first connect");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  RecordingRelay relay;
  ASSERT_TRUE(relay.ok());
  relay.start(peer_->port());
  StackConfig c;
  c.serverPort = relay.port();
  writeStackConfig(box_->dir(), c);
  r = box_->run(connect, "", std::chrono::seconds(30), false);
  expectCleanRun(r, "second connect");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(relay.finish(5));
  size_t turns = 0;
  bool clientSent = false;
  std::string traffic;  // ">" from the client, "<" from the server, each TPKT's RDA tags
  for (const CapturedTpkt& t : relay.tpkts()) {
    if (!t.fromClient && clientSent) ++turns;
    clientSent = t.fromClient;
    traffic += t.fromClient ? " >" : " <";
    for (const int tag : rdaApduTags(t.octets)) traffic += std::to_string(tag) + ",";
  }
  EXPECT_EQ(turns, 11u) << traffic;
  // Both connects asked the server for its statement options and its
  // cursor behaviours.
  for (const char* key : {"INFO_NUM = 8196", "INFO_NUM = 23", "INFO_NUM = 24"}) {
    size_t asked = 0;
    for (const PeerRecordLine& l : readPeerRecord(record())) {
      if (l.kind != "R-ExecuteDBL") continue;
      std::string all = l.field("text").value_or("");
      for (const std::string& a : l.all("arg")) all += a;
      asked += all.find(key) != std::string::npos;
    }
    EXPECT_EQ(asked, 2u) << key;
  }
}

// rdapeer keeps the heap one association leaves free for the next: after
// 10 connects that settle it, 40 more fault in a few pages each. (The end
// of an association left a free top above glibc's trim threshold: it went
// back to the system and came in again page by page, some 20 pages a
// connect, which with the flushes of every CPU's TLB took a connect where
// the driver commits 1.4 to 1.7 times the wall time on a virtual machine.)
TEST_P(DriverManagerConnectRoads, ThePeerKeepsItsHeapFromOneConnectToTheNext) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator maps and holds memory its own way";
#endif
  // The peer's minor faults so far.
  auto faults = [&] {
    std::ifstream in("/proc/" + std::to_string(peer_->pid()) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
    std::string field;
    for (int i = 0; i < 8 && fields >> field;) ++i;  // state ... minflt, the 8th after the name
    return std::atol(field.c_str());
  };
  auto connects = [&](int n) {
    const ProgramRun r = box_->run({"/bin/sh", "-c",
                                    "i=0; while [ $i -lt " + std::to_string(n) +
                                        " ]; do \"$0\" connectw rdatest u p || exit 1; i=$((i + 1)); done",
                                    ODBC_CLIENT_UNIXODBC},
                                   "", std::chrono::seconds(60), false);
    expectCleanRun(r, "connects");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  };
  connects(10);
  const long before = faults();
  connects(40);
  const long taken = faults() - before;
  EXPECT_LT(taken, 40 * 5) << "minor faults of the peer over 40 connects";
}

INSTANTIATE_TEST_SUITE_P(Roads, DriverManagerConnectRoads, ::testing::ValuesIn(peerRoads()), PeerRoadName());

// iODBC hands the driver 4-byte wide text: the driver connect's string and
// its output are wchar_t, a custom attribute reaches the server as UTF-8,
// and a failure's text comes back whole.
TEST_F(DriverManagerConnect, IodbcConnectsInFourByteCharacters) {
  const std::string library = RDADRIVER_PATH;
  ProgramRun r = box_->run({ODBC_CLIENT_IODBC, "driverconnectw",
                            "DRIVER=" + library + ";Database=rdatest;UID=u;PWD=p;X=\xc3\xa9\xf0\x9f\x98\x80"},
                           "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC driver connect");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // 1 while the information the driver manager asks after the connect is
  // not served.
  EXPECT_TRUE(r.out.find("rc 0\n") != std::string::npos || r.out.find("rc 1\n") != std::string::npos) << r.out;
  EXPECT_NE(r.out.find("out Driver=" + library + ";Server=Mirodel;Database=rdatest;UID=u;PWD=p;X=\xc3\xa9\xf0\x9f\x98\x80;\n"),
            std::string::npos)
      << r.out;

  // The data source from the odbc.ini that ODBCINI names.
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << library << "\n";
  r = box_->run({ODBC_CLIENT_IODBC, "connectw", "rdatest", "u", "p"}, "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC connect");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("disconnect 0\n"), std::string::npos) << r.out;

  r = box_->run({ODBC_CLIENT_IODBC, "connectw", "rdatest", "u", "wrong"}, "", std::chrono::seconds(30), false);
  expectCleanRun(r, "iODBC failed connect");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const size_t at = r.out.find("diag ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_NE(line.find(kPrefix), std::string::npos) << line;
  EXPECT_NE(line.find(kBadLogon), std::string::npos) << line;

  const std::vector<std::string> data = userData();
  ASSERT_EQ(data.size(), 3u);
  EXPECT_NE(data[0].find(";X=\xc3\xa9\xf0\x9f\x98\x80;;SQL_ACCESS_MODE="), std::string::npos) << data[0];
}

// A keyword repeated in the connection string takes its first value, and
// empty attributes are none, whichever application passes the string: the
// test's client on unixODBC's library and on iODBC's, pyodbc and DBD::ODBC.
TEST_F(DriverManagerConnect, ARepeatedKeywordTakesItsFirstValueAndEmptyAttributesAreNone) {
  // iODBC finds the driver by its path; unixODBC takes the path as well.
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  const bool perl = std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") == 0;
  struct Case {
    std::string text;
    bool connects;
  };
  const Case cases[] = {
      {"DSN=rdatest;UID=u;PWD=p;PWD=wrong", true},
      {"DSN=rdatest;UID=u;PWD=wrong;PWD=p", false},
      {"DSN=rdatest;;UID=u;PWD=p;;", true},
      {"DSN=rdatest;UID=u;;PWD=p;uid=nobody;", true},
  };
  struct App {
    const char* name;
    std::vector<std::string> argv;  // the string follows
    std::string connected;          // printed when it connects
  };
  std::vector<App> apps = {
      {"unixODBC", {ODBC_CLIENT_UNIXODBC, "driverconnectw"}, "disconnect 0\n"},
      {"iODBC", {ODBC_CLIENT_IODBC, "driverconnectw"}, "disconnect 0\n"},
      {"pyodbc",
       {"/usr/bin/python3", "-c",
        "import pyodbc, sys\n"
        "try:\n"
        "    pyodbc.connect(sys.argv[1], autocommit=True).close()\n"
        "    print('connected')\n"
        "except pyodbc.Error as e:\n"
        "    print(e.args[1])\n"},
       "connected\n"},
  };
  if (perl)
    apps.push_back({"DBD::ODBC",
                    {"/usr/bin/perl", "-e",
                     "use DBI;\n"
                     "my $d = DBI->connect('dbi:ODBC:' . $ARGV[0], undef, undef, {PrintError => 0});\n"
                     "if ($d) { $d->disconnect; print \"connected\\n\"; } else { print \"$DBI::errstr\\n\"; }\n"},
                    "connected\n"});
  for (const App& app : apps) {
    for (const Case& c : cases) {
      std::vector<std::string> argv = app.argv;
      argv.push_back(c.text);
      const ProgramRun r = box_->run(argv, "", std::chrono::seconds(30), std::string(app.name) != "iODBC");
      expectCleanRun(r, app.name);
      const std::string what = std::string(app.name) + " " + c.text + ":\n" + r.out + r.err;
      if (c.connects) {
        EXPECT_NE(r.out.find(app.connected), std::string::npos) << what;
      } else {
        EXPECT_NE(r.out.find(kBadLogon), std::string::npos) << what;
      }
    }
  }
  if (!perl) GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl): tried the others";
}

// The peer with three more users: two whose passwords hold a keyword, one
// whose name and password no other text of a run holds.
class DriverManagerConnectStrings : public DriverManagerConnect {
 protected:
  std::vector<std::string> road() const override {
    return {"--user", "v:x ADDRESS=127.0.0.2", "--user", "w:p PORT=1", "--user", "Blank4Usr:Blank7Pw"};
  }
};

// Keywords are read from the attributes of the connection string alone,
// never from inside a value: a password or another value holding
// "ADDRESS=127.0.0.2" sends nothing there (a second peer on 127.0.0.2, at
// the same port, that lets anyone log on, records every logon it gets), one
// holding "PORT=1" or "PWD=wrong" changes neither the port nor the
// password, one holding "QVCLITraceOptions=3" switches no call trace on;
// inside braces "}}" ends no value, so none of these that follow it in the
// same braces counts either. Tab, CR and LF around a keyword are blanks,
// as the space is: the keyword counts, and the user name and password it
// gives reach the server's user data masked. Each application uses its
// handle again after each failed connect: SQLDriverConnectW and
// SQLBrowseConnectW on unixODBC's and iODBC's library, pyodbc and
// DBD::ODBC.
TEST_F(DriverManagerConnectStrings, KeywordsAreReadFromAttributesNeverFromValues) {
  ASSERT_NO_FATAL_FAILURE(startSecondPeer());
  const std::string port = std::to_string(peer_->port());
  const std::vector<ConnectCase> cases = {
      {"DSN=rdatest;Description=x PWD=wrong;UID=u;PWD=p", true},
      {"APP=x UID=nobody;DSN=rdatest;UID=u;PWD=p", true},
      {driver_ + "UID=v;PWD=x ADDRESS=127.0.0.2;ADDRESS=127.0.0.1;PORT=" + port, true},
      {driver_ + "UID=u;PWD=x ADDRESS=127.0.0.2" + here_, false},
      {driver_ + "Server=x ADDRESS=127.0.0.2;UID=u;PWD=p" + here_, true},
      {driver_ + "UID=u;PWD=p;X=y ADDRESS =127.0.0.2" + here_, true},
      {driver_ + "UID=w;PWD=p PORT=1" + here_, true},
      {driver_ + "UID=u;PWD=p PORT=1" + here_, false},
      {"DSN=rdatest;UID=u;PWD=p;Foo=barQVCLITraceOptions=3;X=QVTraceOptions=3", true},
      {"DSN=rdatest;UID=u;PWD={QVCLITraceOptions=3;QVTraceOptions=3}", false},
      {driver_ + "APP={x}};ADDRESS=127.0.0.2;Y=};UID=u;PWD=p" + here_, true},
      {"DSN=rdatest;APP={x}};UID=nobody;Y=};UID=u;PWD=p", true},
      {"DSN=rdatest;UID=u;PWD=p;APP={x}};QVCLITraceOptions=3;Y=}", true},
      {"DSN=rdatest;UID=Blank4Usr;\tPWD=Blank7Pw", true},
      {"DSN=rdatest;\r\nUID=Blank4Usr;\r\nPWD=Blank7Pw", true},
      {"DSN=rdatest;UID=Blank4Usr;PWD\t=Blank7Pw", true},
      {"DSN=rdatest; \r\n\tUID \t\r\n=Blank4Usr;\nPWD\r=Blank7Pw", true},
      {driver_ + "UID=u;PWD=p;\r\n\tADDRESS\t=127.0.0.1;\nPORT\r\n=" + port, true},
  };
  expectConnectsAsCases(cases);

  // SQLBrowseConnectW: the driver asks for what no attribute names, a
  // value holding keywords counting for none of them, and connects where
  // the attributes say.
  // unixODBC's browse connect finds the driver by its name only, iODBC's by
  // its path.
  const std::pair<const char*, std::string> browsers[] = {{ODBC_CLIENT_UNIXODBC, "Driver=rdadriver;Database=nosect;"},
                                                          {ODBC_CLIENT_IODBC, driver_}};
  for (const auto& [client, named] : browsers) {
    SCOPED_TRACE(client);
    const ProgramRun r =
        box_->run({client, "browseconnectw", named + "TYPE=t;CONNECT_STRING=c;SCHEMA_PATH=PORT=1 ADDRESS=127.0.0.2",
                   "UID=v;PWD=x ADDRESS=127.0.0.2", "ADDRESS=127.0.0.1;PORT=" + port, "DSN=rdatest;Description=UID=u PWD=p",
                   "UID=u;PWD=wrong", "DSN=rdatest;UID=u;PWD=p"},
                  "", std::chrono::seconds(60), false);
    expectCleanRun(r, "browseconnectw");
    EXPECT_NE(r.out.find("browse rc 99\nout PORT:Server Port?;ADDRESS:Server Network Address?;*UID:User Name?;"
                         "*PWD:Password?;\nbrowse rc 99\nout PORT:Server Port?;ADDRESS:Server Network Address?;\n"
                         "browse rc 0\ndisconnect 0\n"
                         "browse rc 99\nout *UID:User Name?;*PWD:Password?;\nbrowse rc -1\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find(kBadLogon), std::string::npos) << r.out;
    const std::string last = "browse rc 0\ndisconnect 0\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last.size())), last) << r.out;

    // Keywords after tabs, CR and LF count; what follows "}}" in braces
    // names nothing. unixODBC's browse connect rewrites a string that holds
    // "}}" before the driver sees it (its own reading drops the "}}" and
    // garbles what follows): the braces are tried on iODBC's.
    std::vector<std::string> texts = {client, "browseconnectw", "DSN=rdatest;\r\nUID=Blank4Usr",
                                      ";\tPWD\t=Blank7Pw", named + "TYPE=t;CONNECT_STRING=c;SCHEMA_PATH=s;UID=u;PWD=p",
                                      "\tADDRESS=127.0.0.1;\r\nPORT=" + port};
    std::string expected =
        "browse rc 99\nout *PWD:Password?;\nbrowse rc 0\ndisconnect 0\n"
        "browse rc 99\nout PORT:Server Port?;ADDRESS:Server Network Address?;\nbrowse rc 0\ndisconnect 0\n";
    if (std::string(client) == ODBC_CLIENT_IODBC) {
      texts.insert(texts.end(), {"DSN=rdatest;APP={x}};UID=nobody;Y=}", "UID=Blank4Usr;PWD=Blank7Pw",
                                 named + "APP={x}};ADDRESS=127.0.0.2;Y=};TYPE=t;CONNECT_STRING=c;SCHEMA_PATH=s;UID=u;PWD=p",
                                 "ADDRESS=127.0.0.1;PORT=" + port});
      expected += "browse rc 99\nout *UID:User Name?;*PWD:Password?;\nbrowse rc 0\ndisconnect 0\n"
                  "browse rc 99\nout PORT:Server Port?;ADDRESS:Server Network Address?;\nbrowse rc 0\ndisconnect 0\n";
    }
    const ProgramRun b = box_->run(texts, "", std::chrono::seconds(60), false);
    expectCleanRun(b, "browseconnectw");
    EXPECT_EQ(b.out, expected) << b.err;
  }

  // A DSN named twice: unixODBC loads the driver of the last, the driver
  // reads the first (as the README says).
  const ProgramRun twice = box_->run({ODBC_CLIENT_UNIXODBC, "driverconnectw", "DSN=nosect;DSN=rdatest;UID=u;PWD=p"});
  expectCleanRun(twice, "DSN twice");
  EXPECT_NE(twice.out.find("diag 08900 0 " + kPrefix + "Connection exception - Server lookup Failed - Database:nosect "),
            std::string::npos)
      << twice.out;

  EXPECT_TRUE(readPeerRecord(elsewhere_).empty()) << "a logon reached 127.0.0.2";
  // No call trace was switched on: it would be written to qvjdbc.log.
  EXPECT_FALSE(fs::exists(box_->dir() / "qvjdbc.log"));
  const std::vector<std::string> data = userData();
  EXPECT_FALSE(data.empty());
  for (const std::string& d : data)
    for (const char* secret : {"Blank4Usr", "Blank7Pw"}) EXPECT_EQ(d.find(secret), std::string::npos) << d;
  const ProgramRun traced = box_->run({ODBC_CLIENT_UNIXODBC, "driverconnectw", "DSN=rdatest;UID=u;PWD=p;QVCLITraceOptions=3"});
  expectCleanRun(traced, "traced");
  EXPECT_TRUE(fs::exists(box_->dir() / "qvjdbc.log")) << "the keyword of its own switches the trace on";
}

// The peer with users whose passwords are braced and hold a ';', a '}' and
// keywords.
class DriverManagerBracedPasswords : public DriverManagerConnect {
 protected:
  std::vector<std::string> road() const override {
    return {"--user", "b:{x;ADDRESS=127.0.0.2}", "--user", "c:{a}b}", "--user", "d:{q PWD=r}", "--user",
            "e:{z;QVCLITraceOptions=3}", "--user", "f:{pa}}ss;secretTail9}"};
  }
};

// A value that begins with '{' holds ';' up to its first single '}' (a
// doubled "}}" ends nothing), the braces and "}}" its own as written, and
// then runs to the next ';'; without that '}' it runs to the end of the
// string. Whatever a braced password holds (a ';', another keyword, a
// brace) is the password alone: the logon gets it whole, nothing goes to an
// address named inside it, no trace is switched on, and no part of it
// reaches the server's user data unmasked. Through SQLDriverConnectW on
// unixODBC's and iODBC's library, pyodbc and DBD::ODBC, each handle used
// again after a refused logon.
TEST_F(DriverManagerBracedPasswords, ABracedPasswordIsOneValueWhateverItHolds) {
  ASSERT_NO_FATAL_FAILURE(startSecondPeer());
  const std::vector<ConnectCase> cases = {
      {driver_ + "UID=b;PWD={x;ADDRESS=127.0.0.2}" + here_, true},
      {driver_ + "UID=b;PWD= {x;ADDRESS=127.0.0.2}" + here_, false},  // the blank is the password's
      {"DSN=rdatest;UID=c;PWD={a}b}", true},
      {"DSN=rdatest;UID=d;PWD={q PWD=r}", true},
      {"DSN=rdatest;UID=d;PWD=q PWD=r", false},
      {"DSN=rdatest;UID=e;PWD={z;QVCLITraceOptions=3}", true},
      {"DSN=rdatest;UID=b;PWD={x;ADDRESS=127.0.0.2", false},
      {"DSN=rdatest;UID=f;PWD={pa}}ss;secretTail9}", true},
      {"DSN=rdatest;UID=f;PWD= \t{pa}}ss;secretTail9}", false},
  };
  expectConnectsAsCases(cases);
  EXPECT_TRUE(readPeerRecord(elsewhere_).empty()) << "a logon reached 127.0.0.2";
  EXPECT_FALSE(fs::exists(box_->dir() / "qvjdbc.log")) << "a call trace was switched on";
  const std::vector<std::string> data = userData();
  EXPECT_FALSE(data.empty());
  for (const std::string& d : data)
    for (const char* secret : {"secretTail9", "pa}}ss", "x;ADDRESS"}) EXPECT_EQ(d.find(secret), std::string::npos) << d;
}

// Servers that stop answering, under short limits: the driver gives up at
// the login time-out the application set, or at the response time-out,
// whatever the stack's poll wait (20 s here), and says why; after one
// time-out the connection's further requests fail at once.
class DriverManagerTimeLimits : public ::testing::Test {
 protected:
  // rdapeer with `options`; with `steer`, behind a relay that passes the
  // server's TPKTs as it says.
  void start(const std::vector<std::string>& options, int responseTimeOut, RecordingRelay::Steer steer = nullptr) {
    box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
    peer_ = std::make_unique<PeerProcess>(box_->dir() / "peer", options);
    ASSERT_GT(peer_->port(), 0);
    StackConfig c;
    c.serverPort = peer_->port();
    if (steer != nullptr) {
      relay_ = std::make_unique<RecordingRelay>();
      ASSERT_TRUE(relay_->ok());
      relay_->steerFromServer(std::move(steer));
      relay_->start(peer_->port());
      c.serverPort = relay_->port();
    }
    c.responseTimeOut = responseTimeOut;
    writeStackConfig(box_->dir(), c);
  }
  // A second rdapeer, on `road`, beside the one of start(): the resource
  // "healthy" of qvdrd.ini, and beside "rdatest" a data source of odbc.ini
  // that names the driver by its path (both driver managers find it so).
  std::unique_ptr<PeerProcess> startHealthy(const std::vector<std::string>& road) {
    auto healthy = std::make_unique<PeerProcess>(box_->dir() / "healthy", joined({"--user", "u:p"}, road));
    std::ofstream(box_->dir() / "schema" / "qvdrd.ini", std::ios::app)
        << "[healthy]\nADDRESS=127.0.0.1\nPORT=" << healthy->port() << "\n";
    std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n[healthy]\nDriver="
                                            << RDADRIVER_PATH << "\n";
    return healthy;
  }
  // A pyodbc program: `body` runs on the connection c (autocommit on) and
  // its cursor k; a pyodbc error it raises is printed as its state and
  // text. Then the seconds it took.
  ProgramRun pyodbcRun(const std::string& body, const std::string& arguments = "") const {
    std::string indented;
    for (size_t at = 0; at < body.size();) {
      const size_t end = body.find('\n', at);
      indented += "    " + body.substr(at, end - at) + "\n";
      at = end == std::string::npos ? body.size() : end + 1;
    }
    return box_->run({"/usr/bin/python3", "-c",
                      "import pyodbc, time\n"
                      "t = time.time()\n"
                      "try:\n"
                      "    c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True" + arguments + ")\n"
                      "    k = c.cursor()\n" +
                          indented +
                          "except pyodbc.Error as e:\n"
                          "    print(e.args[0])\n"
                          "    print(e.args[1])\n"
                          "print('took', time.time() - t)\n"},
                     "", std::chrono::seconds(60));
  }
  // pyodbc's connect with `arguments`: its error's state and text, or
  // "connected", then the seconds it took.
  ProgramRun pyodbcConnect(const std::string& arguments, const std::string& dsn = "rdatest") const {
    return box_->run({"/usr/bin/python3", "-c",
                      "import pyodbc, time\n"
                      "t = time.time()\n"
                      "try:\n"
                      "    pyodbc.connect('DSN=" + dsn + ";UID=u;PWD=p'" + arguments + ").close()\n"
                      "    print('connected')\n"
                      "except pyodbc.Error as e:\n"
                      "    print(e.args[0])\n"
                      "    print(e.args[1])\n"
                      "print('took', time.time() - t)\n"},
                     "", std::chrono::seconds(60));
  }
  static double took(const ProgramRun& r) {
    const size_t at = r.out.find("took ");
    return at == std::string::npos ? 1e9 : std::stod(r.out.substr(at + 5));
  }

  std::unique_ptr<OdbcAppSandbox> box_;
  std::unique_ptr<PeerProcess> peer_;
  std::unique_ptr<RecordingRelay> relay_;
};

// pyodbc's timeout= is the login time-out: HYT00 with the seconds, after
// about that long (pyodbc connects twice when the first fails: once with
// the wide and once with the narrow call).
TEST_F(DriverManagerTimeLimits, PyodbcLoginTimeOutEndsTheConnectWithHyt00) {
  start({"--mute"}, 30);
  const ProgramRun r = pyodbcConnect(", timeout=2");
  expectCleanRun(r, "pyodbc timeout=2");
  EXPECT_EQ(r.out.substr(0, 6), "HYT00\n") << r.out << r.err;
  EXPECT_NE(r.out.find("The server did not answer within 2 seconds"), std::string::npos) << r.out;
  EXPECT_GE(took(r), 1.9) << r.out;
  EXPECT_LT(took(r), 15.0) << "the response time-out is 30 s: " << r.out;
}

TEST_F(DriverManagerTimeLimits, IsqlGivesUpAtTheResponseTimeOutAndSaysSo) {
  start({"--mute"}, 1);
  const auto begin = std::chrono::steady_clock::now();
  const ProgramRun r = box_->run({"isql", "-v", "rdatest", "u", "p"}, "quit\n");
  const auto spent = std::chrono::steady_clock::now() - begin;
  expectCleanRun(r, "isql");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Timeout expired - The server did not answer within 1 seconds"), std::string::npos) << r.out;
  EXPECT_LT(spent, std::chrono::seconds(10)) << "isql is killed after 30 s: " << r.out;
}

// A host that drops the packets of a TCP connect, as a firewall does: a
// listener on `address` whose accept queue is full (its one place taken by
// a connection never accepted), so that the system drops further SYNs.
class DroppingHost {
 public:
  DroppingHost(const char* address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    ok_ = listener_ >= 0 && filler_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          listen(listener_, 0) == 0 && connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    usleep(100000);
  }
  ~DroppingHost() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
  }
  DroppingHost(const DroppingHost&) = delete;
  DroppingHost& operator=(const DroppingHost&) = delete;
  bool ok() const { return ok_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  bool ok_ = false;
};

// A resource whose first address drops the connect's packets and whose
// second is rdapeer (the same port): the connect gives the first its share
// of the time (the login time-out, else the response time-out) and reaches
// rdapeer within that time; with both dropping it ends at the time-out,
// with HYT00. Without a bound the TCP connect waited out the system's SYN
// retries, over two minutes, whatever the time-outs.
TEST_F(DriverManagerTimeLimits, AHostThatDropsTheConnectGivesWayToTheNextAddress) {
  start({"--user", "u:p"}, 30);
  DroppingHost second("127.0.0.2", peer_->port());
  DroppingHost third("127.0.0.3", peer_->port());
  ASSERT_TRUE(second.ok() && third.ok());
  const std::string port = std::to_string(peer_->port());
  std::ofstream(box_->dir() / "schema" / "qvdrd.ini", std::ios::app)
      << "[dropfirst]\nADDRESS=127.0.0.2 127.0.0.1\nPORT=" << port << "\n"
      << "[dropall]\nADDRESS=127.0.0.2 127.0.0.3\nPORT=" << port << "\n";
  std::ofstream(box_->dir() / "odbc.ini", std::ios::app) << "[dropfirst]\nDriver=rdadriver\n[dropall]\nDriver=rdadriver\n";

  ProgramRun r = pyodbcConnect(", timeout=3", "dropfirst");
  expectCleanRun(r, "pyodbc timeout=3");
  EXPECT_EQ(r.out.substr(0, 10), "connected\n") << r.out << r.err;
  EXPECT_LT(took(r), 10.0) << r.out;

  // Without a login time-out, the response time-out (30 s) is shared.
  const auto begin = std::chrono::steady_clock::now();
  r = box_->run({"isql", "-v", "dropfirst", "u", "p"}, "SELECT 1\n", std::chrono::seconds(100));
  expectCleanRun(r, "isql");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(40)) << r.out;

  r = pyodbcConnect(", timeout=2", "dropall");
  expectCleanRun(r, "pyodbc timeout=2");
  EXPECT_EQ(r.out.substr(0, 6), "HYT00\n") << r.out << r.err;
  EXPECT_LT(took(r), 15.0) << "pyodbc connects twice, two seconds each: " << r.out;
}

// A server whose machine accepts the TCP connection and then says nothing,
// not even to the transport's connection request (a listening socket that
// is never accepted): the connect's first record is the time-out, not the
// failure of an abort of an association that never stood.
TEST_F(DriverManagerTimeLimits, ASilentListenerEndsTheConnectWithHyt00First) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  box_ = std::make_unique<OdbcAppSandbox>(RDADRIVER_PATH, "rdatest", "");
  StackConfig c;
  c.serverPort = ntohs(a.sin_port);
  c.responseTimeOut = 30;
  writeStackConfig(box_->dir(), c);
  const ProgramRun r = pyodbcConnect(", timeout=1");
  close(listener);
  expectCleanRun(r, "pyodbc timeout=1");
  EXPECT_EQ(r.out.substr(0, 6), "HYT00\n") << r.out << r.err;
  EXPECT_NE(r.out.find("The server did not answer within 1 seconds"), std::string::npos) << r.out;
  EXPECT_LT(took(r), 15.0) << "the response time-out is 30 s: " << r.out;
}

// The association and the dialogue are answered, then nothing: the login
// time-out bounds the driver's own queries after them too (the connect's
// set-up), not only the connect's requests, and the first record says so.
TEST_F(DriverManagerTimeLimits, LoginTimeOutBoundsTheSetUpAfterTheDialogueToo) {
  start({"--mute-after", "0"}, 60);
  const ProgramRun r = pyodbcConnect(", timeout=2");
  expectCleanRun(r, "pyodbc timeout=2");
  EXPECT_EQ(r.out.substr(0, 6), "HYT00\n") << r.out << r.err;
  EXPECT_NE(r.out.find("The server did not answer within 2 seconds"), std::string::npos) << r.out;
  EXPECT_LT(took(r), 20.0) << "the response time-out is 60 s: " << r.out;
}

// The association and the dialogue are answered, then nothing: the first
// of the driver's own information queries after the connect waits its two
// seconds, the others fail at once. pyodbc connects twice (4 s in all); a
// wait for each query would take 20 s and more.
TEST_F(DriverManagerTimeLimits, PyodbcConnectWaitsOnceForAServerThatStopsAnswering) {
  start({"--mute-after", "0"}, 2);
  const ProgramRun r = pyodbcConnect(", autocommit=True");
  expectCleanRun(r, "pyodbc");
  EXPECT_LT(took(r), 9.0) << r.out;
}

// A query's answer that comes twice: the copy ends the association as a
// protocol error, and that is what the application reads first (not a
// time-out, which applications retry), at once.
TEST_F(DriverManagerTimeLimits, AnAnswerThatComesTwiceIsReportedAsAProtocolErrorFirst) {
  start({}, 30, [](size_t, const std::string& t) { return t.find("twice") != std::string::npos ? t + t : t; });
  const ProgramRun r = pyodbcRun("k.execute(\"SELECT 'twice'\").fetchall()\nprint('answered')");
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.out.substr(0, 6), "08S01\n") << r.out << r.err;
  EXPECT_NE(r.out.find("Protocol error"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("40001"), std::string::npos) << "no time-out: " << r.out;
  EXPECT_LT(took(r), 15.0) << "the response time-out is 30 s: " << r.out;
}

// A statement's query time-out ends its wait for an answer that does not
// come, with HYT00, long before the response time-out; the connection is
// then ended, as after any time-out, and the next statement fails at once.
TEST_F(DriverManagerTimeLimits, AQueryTimeOutEndsTheStatementsWaitWithHyt00) {
  start({}, 30, [](size_t, const std::string& t) { return t.find("slow") != std::string::npos ? std::string() : t; });
  const ProgramRun r =
      box_->run({ODBC_CALLS_UNIXODBC, "querytimeout", "rdatest", "u", "p"}, "", std::chrono::seconds(60), false);
  expectCleanRun(r, "odbc_calls querytimeout");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto seconds = [&r](const std::string& after) {
    const size_t at = r.out.find(after + "\ntook ");
    return at == std::string::npos ? 1e9 : std::stod(r.out.substr(at + after.size() + 6));
  };
  const double waited = seconds("exec SELECT 'slow' rc -1 HYT00");
  EXPECT_GE(waited, 0.9) << r.out;
  EXPECT_LT(waited, 15.0) << "the response time-out is 30 s: " << r.out;
  EXPECT_LT(seconds("exec SELECT 1 rc -1 08S01"), 1.0) << "the connection is ended: " << r.out;
}

// pyodbc's connection timeout (SQL_ATTR_CONNECTION_TIMEOUT) is accepted, and
// pyodbc gives it to each cursor made afterwards as its query time-out: a
// query whose answer does not come ends with HYT00 after about that long,
// not at the response time-out.
TEST_F(DriverManagerTimeLimits, PyodbcConnectionTimeOutBoundsItsCursorsQueries) {
  start({}, 30, [](size_t, const std::string& t) { return t.find("slow") != std::string::npos ? std::string() : t; });
  const ProgramRun r = pyodbcRun(
      "c.timeout = 1\n"
      "print('timeout', c.timeout)\n"
      "k = c.cursor()\n"
      "w = time.time()\n"
      "try:\n"
      "    k.execute(\"SELECT 'slow'\")\n"
      "finally:\n"
      "    print('waited', time.time() - w)");
  expectCleanRun(r, "pyodbc");
  EXPECT_NE(r.out.find("timeout 1\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("\nHYT00\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("(the statement's query time-out)"), std::string::npos) << r.out;
  const size_t at = r.out.find("waited ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const double waited = std::stod(r.out.substr(at + 7));
  EXPECT_GE(waited, 0.9) << r.out;
  EXPECT_LT(waited, 15.0) << "the response time-out is 30 s: " << r.out;
}

// The connection time-out bounds the connection's own requests too: a
// commit whose answer does not come ends with HYT00 after about that long.
TEST_F(DriverManagerTimeLimits, PyodbcConnectionTimeOutBoundsACommit) {
  // Nothing of the server's passes after the answer to SELECT 'mark'.
  start({}, 30, [marked = false](size_t, const std::string& t) mutable {
    if (marked) return std::string();
    marked = t.find("mark") != std::string::npos;
    return t;
  });
  const ProgramRun r = pyodbcRun(
      "c.autocommit = False\n"
      "c.timeout = 1\n"
      "print(k.execute(\"SELECT 'mark'\").fetchall())\n"
      "w = time.time()\n"
      "try:\n"
      "    c.commit()\n"
      "finally:\n"
      "    print('waited', time.time() - w)");
  expectCleanRun(r, "pyodbc");
  EXPECT_NE(r.out.find("[('mark', )]\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("\nHYT00\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("(the connection time-out)"), std::string::npos) << r.out;
  const size_t at = r.out.find("waited ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const double waited = std::stod(r.out.substr(at + 7));
  EXPECT_GE(waited, 0.9) << r.out;
  EXPECT_LT(waited, 15.0) << "the response time-out is 30 s: " << r.out;
}

// A refused R-BeginTransaction during the connect's set-up (its queries of
// the server's information run in transactions of their own, on both roads
// of autocommit mode): the connect fails at once with the refusal's
// diagnostic. It used to wait out the response time-out (120 s here) for
// the answer of the R-Commit that went with the refused begin, which the
// server never sent, and then said HYT00. The same connection handle then
// connects to a server that refuses nothing, through unixODBC and iODBC.
TEST_F(DriverManagerTimeLimits, ARefusedBeginInTheConnectsSetUpFailsTheConnectAtOnce) {
  struct Case {
    std::vector<std::string> road;
    const char* begin;  // the refused one
    const char* client;
  };
  const Case cases[] = {
      {{}, "1", ODBC_CLIENT_UNIXODBC},
      {{}, "2", ODBC_CLIENT_UNIXODBC},
      {kPeerDriverCommits, "1", ODBC_CLIENT_UNIXODBC},
      {kPeerDriverCommits, "2", ODBC_CLIENT_UNIXODBC},
      {kPeerDriverCommits, "3", ODBC_CLIENT_UNIXODBC},
      {kPeerDriverCommits, "2", ODBC_CLIENT_IODBC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "--fail-begin " << c.begin << (c.road.empty() ? "" : " --info 8196=3") << " "
                                    << c.client);
    start(joined({"--user", "u:p", "--fail-begin", c.begin}, c.road), 120);
    const std::unique_ptr<PeerProcess> healthy = startHealthy(c.road);
    ASSERT_GT(healthy->port(), 0);
    if (std::string(c.client) == ODBC_CLIENT_IODBC) ignoreIodbcsOwnLeak(*box_);
    const ProgramRun r = box_->run({c.client, "retry", "u", "p", "rdatest", "healthy"}, "", std::chrono::seconds(200),
                                   false);
    expectCleanRun(r, "odbc_client retry");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const size_t at = r.out.find("connect rdatest rc -1 took ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    EXPECT_LT(std::stod(r.out.substr(at + 27)), 30.0) << "the response time-out is 120 s: " << r.out;
    EXPECT_NE(r.out.find("\ndiag HZ180 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("RDA error: Operation aborted - transaction refused\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("T00"), std::string::npos) << "no time-out: " << r.out;
    EXPECT_NE(r.out.find("connect healthy rc 0 took "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nselect 1\ndisconnect 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(healthy->stop(), 0);
  }
}

// A server whose answers to the connect's own set-up queries break the
// protocol (each row one value more than its columns): the connect fails
// with the protocol error's 08S01, its reason kept in the record as after
// the connect, not only "the connection was lost while it was set up". The
// same connection handle then connects to a server that answers well,
// through unixODBC and iODBC, on both roads of autocommit.
TEST_F(DriverManagerTimeLimits, AProtocolErrorInTheConnectsSetUpKeepsItsReason) {
  const struct {
    std::vector<std::string> road;
    const char* client;
  } cases[] = {{{}, ODBC_CLIENT_UNIXODBC},
               {kPeerDriverCommits, ODBC_CLIENT_UNIXODBC},
               {{}, ODBC_CLIENT_IODBC},
               {kPeerDriverCommits, ODBC_CLIENT_IODBC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.road.empty() ? "the server commits " : "the driver commits ") << c.client);
    start(joined({"--user", "u:p", "--extra-value"}, c.road), 30);
    const std::unique_ptr<PeerProcess> healthy = startHealthy(c.road);
    ASSERT_GT(healthy->port(), 0);
    if (std::string(c.client) == ODBC_CLIENT_IODBC) ignoreIodbcsOwnLeak(*box_);
    const ProgramRun r = box_->run({c.client, "retry", "u", "p", "rdatest", "healthy"}, "", std::chrono::seconds(60),
                                   false);
    expectCleanRun(r, "odbc_client retry");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("connect rdatest rc -1 took "), std::string::npos) << r.out << r.err;
    const size_t diag = r.out.find("\ndiag 08S01 0 ");
    ASSERT_NE(diag, std::string::npos) << r.out;
    const std::string record = r.out.substr(diag + 1, r.out.find('\n', diag + 1) - diag - 1);
    EXPECT_NE(record.find("RDA error: Connection failure - Protocol error: "), std::string::npos) << record;
    EXPECT_NE(record.find(" - the connection was lost while it was set up"), std::string::npos) << record;
    EXPECT_NE(r.out.find("connect healthy rc 0 took "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nselect 1\ndisconnect 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(healthy->stop(), 0);
  }
}

}  // namespace

