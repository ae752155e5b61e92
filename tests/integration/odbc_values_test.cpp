// Values across the application boundary, tried as users meet them: texts
// and binary values of every size written by python3-pyodbc (long texts go
// in pieces of 255 bytes, which end inside UTF-16 units and between the
// halves of surrogate pairs) and read back through SQLGetData in pieces
// and through bound columns; narrow text of C programs in the "C" locale
// (most programs never call setlocale), in a UTF-8 and in a Latin-1
// locale, through unixODBC and iODBC. What the peer received and stored is
// read by the test too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/locale.h"
#include "support/memory_dir.h"
#include "support/odbc_apps.h"
#include "support/peer_database.h"
#include "support/peer_process.h"
#include "support/sqlite_rows.h"
#include "support/stack.h"

namespace {

using namespace std::chrono_literals;

class DriverManagerValues : public PeerDatabaseTest {
 protected:
  DriverManagerValues() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void SetUp() override {
    PeerDatabaseTest::SetUp();
    startPeer();
  }
  // iODBC finds the driver of a data source by its path in odbc.ini.
  void useIodbc() { std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n"; }
};

// One line of odbc_values: "N rc RC STATE [status S] [ind IND hex HEX]" or
// "N putdata rc RC STATE" (what is "putdata" or "paramdata").
struct ValueLine {
  int op = 0;
  std::string what;
  int rc = -99;
  std::string state;
  long ind = -999;
  std::string hex;
  long status = -999;
};

std::vector<ValueLine> valueLines(const std::string& out) {
  std::vector<ValueLine> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    ValueLine v;
    std::string word;
    if (!(words >> v.op >> word)) continue;
    if (word != "rc") {
      v.what = word;
      words >> word;
    }
    words >> v.rc >> v.state;
    if (words >> word && word == "status") words >> v.status >> word;
    if (word == "ind") words >> v.ind >> word >> v.hex;
    lines.push_back(v);
  }
  return lines;
}

// ---------------------------------------------------------------------------
// The round trip

// The characters of each script; a text of n characters repeats them.
struct Script {
  const char* name;
  std::vector<uint32_t> cycle;
};
const Script kScripts[] = {
    {"ascii", {'y'}}, {"latin1", {0xFC}}, {"bmp", {0x4E2D}}, {"astral", {0x1F600}}, {"mixed", {0xE9, 0x1F600, 'x'}},
};
const int kSizes[] = {0, 1, 255, 256, 4095, 4096, 1000000};

std::string utf8Of(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string textOf(const Script& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += utf8Of(s.cycle[static_cast<size_t>(i) % s.cycle.size()]);
  return out;
}

std::string binaryOf(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>((i * 7 + 3) % 256);
  return out;
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// pyodbc writes every value with parameters (texts beyond 255 characters
// in pieces through SQLPutData) and reads each back four ways: its own
// SQLGetData in pieces as narrow and as UTF-16 text, the text column as
// binary (a converter makes pyodbc ask for SQL_C_BINARY, whose pieces fill
// the whole buffer), and bound columns through unixODBC's own calls.
const char* const kRoundTrip = R"PY(
import ctypes, sys, pyodbc
SCRIPTS = [('ascii', 'y'), ('latin1', '\u00fc'), ('bmp', '\u4e2d'), ('astral', '\U0001F600'),
           ('mixed', '\u00e9\U0001F600x')]
SIZES = [0, 1, 255, 256, 4095, 4096, 1000000]
def text(cycle, n):
    return (cycle * n)[:n]
def binary(n):
    return bytes((i * 7 + 3) % 256 for i in range(n))
want = {}
k = 0
for n in SIZES:
    for name, cycle in SCRIPTS:
        want[k] = (text(cycle, n), text(cycle, n), None)
        k += 1
    want[k] = (None, None, binary(n))
    k += 1
want[k] = (None, None, None)

c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)
cur = c.cursor()
cur.execute('CREATE TABLE v(id INTEGER PRIMARY KEY, t TEXT, w NVARCHAR(1000000), b BLOB)')
for i in sorted(want):
    cur.execute('INSERT INTO v VALUES (?, ?, ?, ?)', i, *want[i])

def compare(how, rows):
    got = {r[0]: tuple(r[1:]) for r in rows}
    bad = [i for i in want if got.get(i) != want[i]]
    for i in bad[:5]:
        g = got.get(i)
        print('mismatch', how, i, 'got', None if g is None else [None if x is None else len(x) for x in g],
              'want', [None if x is None else len(x) for x in want[i]])
    print('checked', how, len(want) - len(bad), 'of', len(want))

SELECT = 'SELECT id, t, w, b FROM v ORDER BY id'
compare('pieces', cur.execute(SELECT).fetchall())
c.setdecoding(pyodbc.SQL_CHAR, encoding='utf-16le', ctype=pyodbc.SQL_WCHAR)
c.setdecoding(pyodbc.SQL_WCHAR, encoding='utf-8', ctype=pyodbc.SQL_CHAR)
compare('swapped', cur.execute(SELECT).fetchall())
c.setdecoding(pyodbc.SQL_CHAR, encoding='utf-8', ctype=pyodbc.SQL_CHAR)
c.setdecoding(pyodbc.SQL_WCHAR, encoding='utf-16le', ctype=pyodbc.SQL_WCHAR)
for sqltype in (pyodbc.SQL_VARCHAR, pyodbc.SQL_LONGVARCHAR):
    c.add_output_converter(sqltype, lambda b: None if b is None else b.decode('utf-8'))
compare('binary', cur.execute(SELECT).fetchall())
c.close()

# Bound columns, through unixODBC's library (the one pyodbc runs on).
odbc = ctypes.CDLL('libodbc.so.2')
H, LEN = ctypes.c_void_p, ctypes.c_int64
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, H, ctypes.POINTER(H)]
odbc.SQLSetEnvAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
odbc.SQLConnect.argtypes = [H, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p,
                            ctypes.c_short]
odbc.SQLExecDirect.argtypes = [H, ctypes.c_char_p, ctypes.c_int]
odbc.SQLBindCol.argtypes = [H, ctypes.c_ushort, ctypes.c_short, H, LEN, ctypes.POINTER(LEN)]
odbc.SQLFetch.argtypes = [H]
env, dbc, st = H(), H(), H()
assert odbc.SQLAllocHandle(1, None, ctypes.byref(env)) == 0
odbc.SQLSetEnvAttr(env, 200, H(3), 0)
assert odbc.SQLAllocHandle(2, env, ctypes.byref(dbc)) == 0
assert odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3) == 0
assert odbc.SQLAllocHandle(3, dbc, ctypes.byref(st)) == 0
assert odbc.SQLExecDirect(st, SELECT.encode(), -3) == 0
ident = ctypes.c_int32()
tb, wb, bb = (ctypes.create_string_buffer(n) for n in (4000001, 4000002, 1000000))
ind = [LEN() for _ in range(4)]
odbc.SQLBindCol(st, 1, 4, ctypes.cast(ctypes.byref(ident), H), 4, ctypes.byref(ind[0]))
odbc.SQLBindCol(st, 2, 1, ctypes.cast(tb, H), len(tb), ctypes.byref(ind[1]))
odbc.SQLBindCol(st, 3, -8, ctypes.cast(wb, H), len(wb), ctypes.byref(ind[2]))
odbc.SQLBindCol(st, 4, -2, ctypes.cast(bb, H), len(bb), ctypes.byref(ind[3]))
rows = []
while odbc.SQLFetch(st) in (0, 1):
    def value(buffer, i):
        return None if ind[i].value == -1 else ctypes.string_at(buffer, ind[i].value)
    t, w, b = value(tb, 1), value(wb, 2), value(bb, 3)
    rows.append((ident.value, None if t is None else t.decode('utf-8'),
                 None if w is None else w.decode('utf-16le'), b))
compare('bound', rows)
)PY";

// Texts sent in pieces, empty values, and texts read in pieces, as pyodbc
// users meet them: every value written comes back equal, each way it is
// read, and is stored whole.
TEST_F(DriverManagerValues, PyodbcRoundTripsTextsAndBinaryOfEverySize) {
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c", kRoundTrip}, "", 240s);
  expectCleanRun(r, "pyodbc round trip");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const int total = static_cast<int>(std::size(kSizes) * (std::size(kScripts) + 1) + 1);
  for (const char* how : {"pieces", "swapped", "binary", "bound"})
    EXPECT_NE(r.out.find("checked " + std::string(how) + " " + std::to_string(total) + " of " + std::to_string(total)),
              std::string::npos)
        << how << "\n"
        << r.out << r.err;
  // What SQLite holds: each text whole in both columns, empty texts and
  // binary values as such, not NULL.
  const std::vector<std::string> stored = query("SELECT t, w, typeof(t), hex(b), typeof(b) FROM v ORDER BY id");
  ASSERT_EQ(stored.size(), static_cast<size_t>(total));
  size_t row = 0;
  for (const int n : kSizes) {
    for (const Script& s : kScripts) {
      const std::string t = textOf(s, n);
      EXPECT_TRUE(stored[row] == t + "|" + t + "|text||null") << s.name << " " << n;
      ++row;
    }
    EXPECT_TRUE(stored[row] == "NULL|NULL|null|" + hexOf(binaryOf(n)) + "|blob") << "binary " << n;
    ++row;
  }
  EXPECT_EQ(stored[row], "NULL|NULL|null||null");
}

// ---------------------------------------------------------------------------
// Texts sent in pieces

// 'a' U+00E9 U+1F600 U+4E2D sent at execution in pieces that end
// everywhere: inside a UTF-8 sequence, inside a UTF-16 unit and between the
// halves of a surrogate pair; as SQL_C_CHAR and SQL_C_WCHAR, as every
// character SQL type, into a TEXT, an NVARCHAR and a VARCHAR column. Each
// is stored whole, as UTF-8, on unixODBC's UTF-16 road and on iODBC's
// 4-byte one.
TEST_F(DriverManagerValues, TextsSentInPiecesCutAnywhereAreStoredWhole) {
  for (const bool iodbc : {false, true}) {
    SCOPED_TRACE(iodbc ? "iODBC" : "unixODBC");
    sql("DROP TABLE IF EXISTS p; CREATE TABLE p(k INTEGER PRIMARY KEY, t TEXT, n NVARCHAR(100), v VARCHAR(100))");
    if (iodbc) useIodbc();
    const ProgramRun r = box_->run({iodbc ? ODBC_PIECES_IODBC : ODBC_PIECES_UNIXODBC, "rdatest", "u", "p"}, "", 120s);
    expectCleanRun(r, "pieces");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> stored = query("SELECT k, hex(coalesce(t, n, v)) FROM p ORDER BY k");
    std::istringstream lines(r.out);
    size_t rows = 0;
    int bad = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string k, cType, sqlType, column, cut, rc, states;
      ASSERT_TRUE(words >> k >> cType >> sqlType >> column >> cut >> rc >> states) << line;
      const std::string want = k + "|61C3A9F09F9880E4B8AD";
      const std::string got = rows < stored.size() ? stored[rows] : "none";
      if (rc == "0" && states == "-" && got == want) {
        ++rows;
        continue;
      }
      if (++bad <= 20) ADD_FAILURE() << line << " stored " << got;
      if (got.rfind(k + "|", 0) == 0) ++rows;
    }
    // Two C types, six SQL types, three columns, each cut and one-unit
    // pieces (iODBC's wide text has six octets more to cut).
    EXPECT_EQ(rows, 2u * 6 * 3 * 12 + (iodbc ? 6u * 3 * 6 : 0u)) << r.out;
    EXPECT_EQ(bad, 0);
  }
}

// ---------------------------------------------------------------------------
// Narrow text and the locale

const std::string kCafe = "caf\xC3\xA9 \xF0\x9F\x98\x80";

// One program on unixODBC, in the "C" locale (it never calls
// setlocale) and in a UTF-8 locale, through the narrow calls: SQL text, a
// parameter bound as SQL_C_CHAR, a wide column read as SQL_C_CHAR and a
// catalog pattern reach the server and come back as the same UTF-8 octets.
// (Both driver managers narrow the diagnostics of a driver with wide calls
// themselves, and iODBC widens an application's narrow text itself: the
// driver's own narrowing of diagnostics is shown by test_odbc.)
TEST_F(DriverManagerValues, NarrowTextIsUtf8InTheCLocaleAsInAUtf8One) {
  for (const bool cLocale : {true, false}) {
    const std::string table = std::string("caf\xC3\xA9_") + (cLocale ? "c" : "u");
    std::vector<std::string> argv = {ODBC_CLIENT_UNIXODBC};
    if (cLocale) argv.push_back("-C");
    for (const std::string& a :
         {std::string("exec"), std::string("rdatest"), std::string("u"), std::string("p"),
          "CREATE TABLE " + table + "(n NVARCHAR(20), v TEXT)", "param:" + kCafe,
          "INSERT INTO " + table + " VALUES ('" + kCafe + "', ?)", "SELECT n, v FROM " + table, "tables:" + table})
      argv.push_back(a);
    const std::string what = cLocale ? "C locale" : "UTF-8 locale";
    const ProgramRun r = box_->run(argv, "", 60s, false);
    expectCleanRun(r, what);
    EXPECT_EQ(r.status, 0) << what << r.out << r.err;
    for (const std::string& line : {"value 1 rc 0 " + kCafe + " bytes 10\nvalue 2 rc 0 " + kCafe + " bytes 10\n",
                                    "value 3 rc 0 " + table + " bytes 7\n"})
      EXPECT_NE(r.out.find(line), std::string::npos) << what << "\n" << line << "\n" << r.out;
    EXPECT_EQ(query("SELECT n, v FROM " + table), std::vector<std::string>{kCafe + "|" + kCafe}) << what;
  }
  // The SQL texts reached the server as UTF-8 both times.
  int seen = 0;
  for (const std::string& text : sentTexts()) seen += text.find("VALUES ('" + kCafe + "', ") != std::string::npos;
  EXPECT_EQ(seen, 2);
}

// A locale with a real code set keeps its conversion both ways: Latin-1
// texts go to the server as UTF-8 and come back in Latin-1, from an
// NVARCHAR, a TEXT and a VARCHAR column alike; a character Latin-1 lacks
// comes back as '?': SQLGetData delivers the value whole with SQL_SUCCESS,
// a fetch into bound columns tells it with 01000.
TEST_F(DriverManagerValues, NarrowTextGoesThroughALatin1Locale) {
  const std::string dir = compiledLocaleDir("de_DE.ISO-8859-1");
  if (dir.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef de_DE ISO-8859-1)";
  box_->setEnv("LOCPATH", dir);
  box_->setEnv("LC_ALL", "de_DE.ISO-8859-1");
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "exec", "rdatest", "u", "p",
                                  "CREATE TABLE caf\xE9(n NVARCHAR(20), v TEXT, c VARCHAR(20))", "param:caf\xE9",
                                  "INSERT INTO caf\xE9 VALUES ('caf\xE9', ?, 'caf\xE9')", "SELECT n, v, c FROM caf\xE9"},
                                 "", 60s, false);
  expectCleanRun(r, "Latin-1");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("value 1 rc 0 caf\xE9 bytes 4\nvalue 2 rc 0 caf\xE9 bytes 4\nvalue 3 rc 0 caf\xE9 bytes 4\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(query("SELECT n, v, c FROM \"caf\xC3\xA9\""),
            std::vector<std::string>{"caf\xC3\xA9|caf\xC3\xA9|caf\xC3\xA9"});

  sql("DELETE FROM \"caf\xC3\xA9\"; INSERT INTO \"caf\xC3\xA9\" VALUES ('x\xE2\x82\xAC', 'y\xE2\x82\xAC\xC3\xA9', 'z')");
  const ProgramRun lacking =
      box_->run({ODBC_CLIENT_UNIXODBC, "exec", "rdatest", "u", "p", "SELECT n, v, c FROM caf\xE9"}, "", 60s, false);
  expectCleanRun(lacking, "Latin-1, characters it lacks");
  EXPECT_NE(lacking.out.find("value 1 rc 0 x? bytes 2\nvalue 2 rc 0 y?\xE9 bytes 3\nvalue 3 rc 0 z bytes 1\n"),
            std::string::npos)
      << lacking.out;
  useIodbc();
  for (const char* program : {ODBC_VALUES_UNIXODBC, ODBC_VALUES_IODBC, ODBC_VALUES_DIRECT}) {
    const ProgramRun bound = box_->run({program, "rdatest", "u", "p", "locale", "bind:1:16:SELECT v FROM caf\xE9"},
                                       "", 60s, false);
    expectCleanRun(bound, program);
    const std::vector<ValueLine> lines = valueLines(bound.out);
    ASSERT_EQ(lines.size(), 1u) << program << "\n" << bound.out << bound.err;
    EXPECT_EQ(lines[0].rc, 1) << program;
    EXPECT_EQ(lines[0].state, "01000") << program;
    EXPECT_EQ(lines[0].hex, "793FE900") << program;
  }
}

// pyodbc takes SQL_SUCCESS_WITH_INFO from SQLGetData for a value cut to
// its buffer and asks again: in a Latin-1 locale it reads every value
// whole, a character the locale lacks as '?', short and long (in pieces)
// alike.
TEST_F(DriverManagerValues, PyodbcReadsEveryValueWholeInALatin1Locale) {
  const std::string dir = compiledLocaleDir("de_DE.ISO-8859-1");
  if (dir.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef de_DE ISO-8859-1)";
  box_->setEnv("LOCPATH", dir);
  box_->setEnv("LC_ALL", "de_DE.ISO-8859-1");
  sql("CREATE TABLE l(k INTEGER, v TEXT, c VARCHAR(6000));"
      "INSERT INTO l VALUES (1, 'a\xE2\x82\xAC" "bcd', 'a\xE2\x82\xAC" "bcd'), (2, '\xE2\x82\xAC', '\xE2\x82\xAC'),"
      "(3, 'caf\xC3\xA9 \xE2\x82\xAC', 'caf\xC3\xA9 \xE2\x82\xAC'), (4, 'plain', 'plain');"
      "INSERT INTO l SELECT 5, v, v FROM (SELECT printf('%.4999c', 'x') || '\xE2\x82\xAC' AS v)");
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                  "import pyodbc\n"
                                  "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                  "c.setdecoding(pyodbc.SQL_CHAR, encoding='latin-1')\n"
                                  "rows = c.cursor().execute('SELECT v, c FROM l ORDER BY k').fetchall()\n"
                                  "for v, w in rows[:4]:\n"
                                  "    print(ascii(v), ascii(w))\n"
                                  "print(rows[4][0] == 'x' * 4999 + '?', rows[4][1] == 'x' * 4999 + '?')\n"
                                  "c.close()\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "'a?bcd' 'a?bcd'\n'?' '?'\n'caf\\xe9 ?' 'caf\\xe9 ?'\n'plain' 'plain'\nTrue True\n")
      << r.err;
}

// DBD::ODBC reads the same values through the narrow road in a Latin-1
// locale: a character the locale lacks reads as '?', every value whole.
TEST_F(DriverManagerValues, DbdOdbcReadsEveryValueWholeInALatin1Locale) {
  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  const std::string dir = compiledLocaleDir("de_DE.ISO-8859-1");
  if (dir.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef de_DE ISO-8859-1)";
  box_->setEnv("LOCPATH", dir);
  box_->setEnv("LC_ALL", "de_DE.ISO-8859-1");
  sql("CREATE TABLE l(k INTEGER, v TEXT, c VARCHAR(6000));"
      "INSERT INTO l VALUES (1, 'a\xE2\x82\xAC" "bcd', 'a\xE2\x82\xAC" "bcd'), (2, '\xE2\x82\xAC', '\xE2\x82\xAC'),"
      "(3, 'caf\xC3\xA9 \xE2\x82\xAC', 'caf\xC3\xA9 \xE2\x82\xAC'), (4, 'plain', 'plain');"
      "INSERT INTO l SELECT 5, v, v FROM (SELECT printf('%.4999c', 'x') || '\xE2\x82\xAC' AS v)");
  const ProgramRun r = box_->run({"/usr/bin/perl", "-e",
                                  "use DBI;\n"
                                  "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p',\n"
                                  "  {RaiseError => 1, PrintError => 0, LongReadLen => 10000, odbc_utf8_on => 0});\n"
                                  "my $rows = $d->selectall_arrayref('SELECT v, c FROM l ORDER BY k');\n"
                                  "print join(' ', @$_), \"\\n\" for @$rows[0 .. 3];\n"
                                  "print join(' ', map { $_ eq ('x' x 4999) . '?' ? 'whole' : length($_) } @{$rows->[4]}), \"\\n\";\n"
                                  "$d->disconnect;\n"});
  expectCleanRun(r, "DBD::ODBC");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "a?bcd a?bcd\n? ?\ncaf\xE9 ? caf\xE9 ?\nplain plain\nwhole whole\n") << r.err;
}

// Wide reads on iODBC's 4-byte road, in the "C" locale: text the
// server returns as the client sent it comes back as UTF-8, and an empty
// text is terminated.
TEST_F(DriverManagerValues, IodbcReadsTheServersTextAsUtf8InTheCLocale) {
  useIodbc();
  const ProgramRun r = box_->run({ODBC_CLIENT_IODBC, "-C", "execw", "rdatest", "u", "p",
                                  "CREATE TABLE r(i INTEGER, v TEXT)",
                                  "INSERT INTO r VALUES (1, '\xC3\xA9\xF0\x9F\x98\x80'), (2, ''), (3, 'caf\xC3\xA9')",
                                  "SELECT v FROM r ORDER BY i"},
                                 "", 60s, false);
  expectCleanRun(r, "iODBC execw");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("value 1 rc 0 \xC3\xA9\xF0\x9F\x98\x80 bytes 8\n"
                       "value 1 rc 0  bytes 0\n"
                       "value 1 rc 0 caf\xC3\xA9 bytes 16\nfetch 100\n"),
            std::string::npos)
      << r.out;
}

// Doubles read as narrow and as wide text through unixODBC are the
// shortest texts that read back as the same doubles.
TEST_F(DriverManagerValues, DoublesReadAsTextReadBackAsTheSameDouble) {
  sql("CREATE TABLE d(k INTEGER, v DOUBLE);"
      "INSERT INTO d VALUES (1, 1.7976931348623157e308), (2, 2.2250738585072014e-308), (3, 1.0 / 3), (4, 0.1)");
  const struct {
    double v;
    const char* text;
  } values[] = {{DBL_MAX, "1.7976931348623157E+308"},
                {DBL_MIN, "2.2250738585072014E-308"},
                {1.0 / 3, "0.3333333333333333"},
                {0.1, "0.1"}};
  for (const char* how : {"exec", "execw"}) {
    SCOPED_TRACE(how);
    const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, how, "rdatest", "u", "p", "SELECT v FROM d ORDER BY k"});
    expectCleanRun(r, how);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> texts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string tag, column, rc, code, text;
      if (words >> tag >> column >> rc >> code >> text && tag == "value" && code == "0") texts.push_back(text);
    }
    ASSERT_EQ(texts.size(), std::size(values)) << r.out;
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i], values[i].text);
      EXPECT_EQ(std::strtod(texts[i].c_str(), nullptr), values[i].v) << texts[i];
    }
  }
}

// A double written into a text column is kept as the shortest text that
// reads back as the same double (SQLite's own 15 digits would make 0.1 +
// 0.2 "0.3"); a DOUBLE column keeps the double; both read back equal.
TEST_F(DriverManagerValues, DoublesWrittenIntoTextColumnsReadBackEqual) {
  sql("CREATE TABLE dt(k INTEGER, v VARCHAR(30), t TEXT, x DOUBLE)");
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "values = [0.1 + 0.2, 1 / 3, 2.5, 1e300 / 3]\n"
       "for k, d in enumerate(values):\n"
       "    cur.execute('INSERT INTO dt VALUES (?, ?, ?, ?)', k, d, d, d)\n"
       "rows = cur.execute('SELECT v, t, x FROM dt ORDER BY k').fetchall()\n"
       "print('equal', [float(r.v) == d and float(r.t) == d and r.x == d for r, d in zip(rows, values)])\n"
       "c.close()\n"});
  expectCleanRun(r, "pyodbc");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "equal [True, True, True, True]\n") << r.err;
  EXPECT_EQ(query("SELECT v, t, typeof(t), x FROM dt ORDER BY k"),
            (std::vector<std::string>{"0.30000000000000004|0.30000000000000004|text|0.3",
                                      "0.3333333333333333|0.3333333333333333|text|0.333333333333333", "2.5|2.5|text|2.5",
                                      "3.3333333333333335e+299|3.3333333333333335e+299|text|3.33333333333333e+299"}));
}

// The double of a random 17-digit decimal of exponent `e`, its digits
// drawn from `next`.
template <class Next>
double decimalOfExponent(Next& next, int e) {
  char text[40];
  std::snprintf(text, sizeof text, "%d.%016llue%d", static_cast<int>(1 + next() % 9),
                static_cast<unsigned long long>(next() % 10000000000000000ull), e);
  return std::strtod(text, nullptr);
}

// Doubles across their range: 17-digit decimals of every exponent from
// -323 to -301 (those SQLite's reading of decimal text gets wrong most
// often), random ones over every fourth binary exponent, the subnormals'
// edges and a few plain ones.
std::vector<double> doublesToKeep() {
  std::vector<double> v;
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (int e = -323; e <= -301; ++e)
    for (int k = 0; k < 6; ++k) v.push_back(decimalOfExponent(next, e));
  for (int b = -1074; b <= 1020; b += 4) v.push_back(std::ldexp(1.0 + static_cast<double>(next()) * 0x1p-53, b));
  for (const double d : {std::numeric_limits<double>::denorm_min(), 2 * std::numeric_limits<double>::denorm_min(),
                         DBL_MIN - std::numeric_limits<double>::denorm_min(), DBL_MIN / 3, DBL_MIN, DBL_MAX, 0.1 + 0.2,
                         1.0 / 3, -0.30000000000000004, 1e300 / 3, 123456.78901234567, 2.5, -1e-5 / 3})
    v.push_back(d);
  return v;
}

// The doubles in hexadecimal, a line each, as the pyodbc scripts read them.
std::string hexLines(const std::vector<double>& values) {
  std::string lines;
  for (const double d : values) {
    char hex[40];
    std::snprintf(hex, sizeof hex, "%a\n", d);
    lines += hex;
  }
  return lines;
}

// A double written is the same double in the database file wherever it is
// stored (DOUBLE, FLOAT, REAL, NUMERIC and a column without a type, which
// keeps it as REAL); a TEXT column keeps the shortest text that reads back
// as it. A statement that writes compares and computes with the double as
// its query does: the UPDATE changes the row its SELECT finds, max(?, 0)
// is a number's maximum, typeof(?) is 'real'. On both roads of autocommit.
TEST_F(DriverManagerValues, DoublesAreStoredAndComparedAsDoubles) {
  const std::vector<double> values = doublesToKeep();
  const std::string input = hexLines(values);
  const char* const script = R"PY(
import sys, pyodbc
values = [float.fromhex(line) for line in sys.stdin.read().split()]
c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)
cur = c.cursor()
for i, d in enumerate(values):
    cur.execute('INSERT INTO w VALUES (?, 0, ?, ?, ?, ?, ?, ?)', i, d, d, d, d if abs(d) < 1e15 else None, d, d)
differ = 0
for i, d in enumerate(values):
    found = cur.execute('SELECT count(*) FROM w WHERE id = ? AND d + 0 = ?', i, d).fetchone()[0]
    changed = cur.execute('UPDATE w SET k = 1 WHERE id = ? AND d + 0 = ?', i, d).rowcount
    differ += found != 1 or changed != 1
print('where', differ, 'of', len(values), 'differ')
cur.execute('INSERT INTO x VALUES (1, max(?, 0)), (2, typeof(?))', -0.30000000000000004, 0.1 + 0.2)
c.close()
)PY";
  for (const bool driverCommits : {false, true}) {
    SCOPED_TRACE(driverCommits ? "the driver commits" : "the peer commits");
    if (driverCommits) startPeer(kPeerDriverCommits);
    sql("DROP TABLE IF EXISTS w; DROP TABLE IF EXISTS x;"
        "CREATE TABLE w(id INTEGER, k INTEGER, d DOUBLE, f FLOAT, r REAL, n NUMERIC, u, t TEXT);"
        "CREATE TABLE x(id INTEGER, v)");
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c", script}, input, 300s);
    expectCleanRun(r, "pyodbc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "where 0 of " + std::to_string(values.size()) + " differ\n");
    EXPECT_EQ(query("SELECT id, v, typeof(v) FROM x ORDER BY id"), (std::vector<std::string>{"1|0|integer", "2|real|text"}));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id, k, d, f, r, n, u, typeof(u), t, typeof(t) FROM w ORDER BY id", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    size_t rows = 0, wrong = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto id = static_cast<size_t>(sqlite3_column_int64(stmt, 0));
      ASSERT_LT(id, values.size());
      const double d = values[id];
      ++rows;
      std::string bad;
      for (int col = 2; col <= 6; ++col) {
        if (col == 5 && std::fabs(d) >= 1e15) continue;
        if (sqlite3_column_type(stmt, col) == SQLITE_TEXT || sqlite3_column_double(stmt, col) != d)
          bad += " column " + std::to_string(col) + " " + reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      }
      if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 7))) != "real") bad += " untyped not real";
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 8));
      if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 9))) != "text" ||
          std::strtod(t, nullptr) != d)
        bad += std::string(" text ") + t;
      if (sqlite3_column_int(stmt, 1) != 1) bad += " not updated";
      if (!bad.empty() && ++wrong <= 10) ADD_FAILURE() << "value " << id << " " << values[id] << ":" << bad;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(rows, values.size());
    EXPECT_EQ(wrong, 0u);
  }
}

// 99 doubles: the edges, a 17-digit decimal of each exponent from -323 to
// -290 (those SQLite's reading of decimal text gets wrong most often), and
// random bits.
std::vector<double> doublesOfEveryShape() {
  std::vector<double> v = {std::numeric_limits<double>::denorm_min(), DBL_MIN, DBL_MAX, -DBL_MAX, 0.1 + 0.2,
                           1.0 / 3, -0.30000000000000004, 1e300 / 3, 123456.78901234567};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (int e = -323; e <= -290; ++e) v.push_back(decimalOfExponent(next, e));
  while (v.size() < 99) {
    uint64_t bits = next() << 11 ^ next();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d) && d != 0) v.push_back(d);
  }
  return v;
}

// What SQLite makes of a decimal text in a column of numeric affinity.
double sqliteReading(sqlite3* db, const std::string& text) {
  sqlite3_stmt* stmt = nullptr;
  double d = std::nan("");
  if (sqlite3_prepare_v2(db, "SELECT CAST(?1 AS REAL)", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_bind_text(stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    d = sqlite3_column_double(stmt, 0);
  sqlite3_finalize(stmt);
  return d;
}

// A text column keeps the shortest text that reads back as the double, a
// DOUBLE column the same bits, in every shape of statement: INSERT ...
// SELECT through a sorter (ORDER BY) from a UNION ALL of the values, a
// STRICT table, a view whose INSTEAD OF trigger writes the row. Where one
// marker feeds a text and a DOUBLE column, the text reads back as the
// double and the DOUBLE column keeps it, or, where SQLite reads no text of
// it as the double, what SQLite reads of that text. A double compared with a text
// column compares as that text: the DELETE finds the row written with the
// very double, not one that holds SQLite's 15 digits of it. Every value
// checked bit for bit in the file, on both roads of autocommit.
TEST_F(DriverManagerValues, DoublesAreKeptInEveryStatementShape) {
  const std::vector<double> values = doublesOfEveryShape();
  const std::string input = hexLines(values);
  const char* const script = R"PY(
import sys, pyodbc
values = [float.fromhex(line) for line in sys.stdin.read().split()]
c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)
cur = c.cursor()
for at in range(0, len(values), 33):
    part = list(enumerate(values))[at:at + 33]
    arms = ' UNION ALL '.join(['SELECT ? AS a, ? AS b, ? AS c'] * len(part))
    cur.execute('INSERT INTO sorted (id, v, d) SELECT a, b, c FROM (' + arms + ') ORDER BY a',
                *[x for i, d in part for x in (i, d, d)])
for i, d in enumerate(values):
    cur.execute('INSERT INTO strict VALUES (?, ?, ?)', i, d, d)
    cur.execute('INSERT INTO viewed VALUES (?, ?, ?)', i, d, d)
    cur.execute('INSERT INTO shared (id, v, d) SELECT a, b, b FROM (SELECT ? AS a, ? AS b)', i, d)
cur.execute("INSERT INTO compared VALUES (1, '0.3'), (2, ?)", 0.1 + 0.2)
print('deleted', cur.execute('DELETE FROM compared WHERE v = ?', 0.1 + 0.2).rowcount)
c.close()
)PY";
  for (const bool driverCommits : {false, true}) {
    SCOPED_TRACE(driverCommits ? "the driver commits" : "the peer commits");
    if (driverCommits) startPeer(kPeerDriverCommits);
    sql("DROP TABLE IF EXISTS sorted; DROP TABLE IF EXISTS strict; DROP VIEW IF EXISTS viewed;"
        "DROP TABLE IF EXISTS under; DROP TABLE IF EXISTS shared; DROP TABLE IF EXISTS compared;"
        "CREATE TABLE sorted(id INTEGER, v VARCHAR(40), d DOUBLE);"
        "CREATE TABLE strict(id INTEGER, v TEXT, d REAL) STRICT;"
        "CREATE TABLE under(id INTEGER, v VARCHAR(40), d DOUBLE);"
        "CREATE VIEW viewed AS SELECT id, v, d FROM under;"
        "CREATE TRIGGER viewed_in INSTEAD OF INSERT ON viewed BEGIN "
        "INSERT INTO under VALUES (NEW.id, NEW.v, NEW.d); END;"
        "CREATE TABLE shared(id INTEGER, v VARCHAR(40), d DOUBLE);"
        "CREATE TABLE compared(id INTEGER, v VARCHAR(40))");
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c", script}, input, 300s);
    expectCleanRun(r, "pyodbc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "deleted 1\n");
    EXPECT_EQ(query("SELECT id, v FROM compared"), std::vector<std::string>{"1|0.3"});

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    for (const char* table : {"sorted", "strict", "under", "shared"}) {
      SCOPED_TRACE(table);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("SELECT id, v, typeof(v), d, typeof(d) FROM ") + table).c_str(),
                                   -1, &stmt, nullptr),
                SQLITE_OK);
      size_t rows = 0, wrong = 0;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto id = static_cast<size_t>(sqlite3_column_int64(stmt, 0));
        ASSERT_LT(id, values.size());
        const double want = values[id];
        ++rows;
        const std::string v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        // The shortest text: one digit fewer does not read back as it.
        char shorter[40];
        std::string mantissa;
        for (const char ch : v.substr(0, v.find_first_of("eE")))
          if (std::isdigit(static_cast<unsigned char>(ch)) && !(mantissa.empty() && ch == '0')) mantissa += ch;
        const int significant = static_cast<int>(mantissa.size());
        std::snprintf(shorter, sizeof shorter, "%.*g", std::max(1, significant - 1), want);
        const double stored = sqlite3_column_double(stmt, 3);
        std::string bad;
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))) != "text" ||
            std::strtod(v.c_str(), nullptr) != want)
          bad += " text " + v;
        else if (std::string(table) != "shared" && significant > 1 && std::strtod(shorter, nullptr) == want)
          bad += " text " + v + " not the shortest";
        // One marker into both columns is one text to SQLite: where SQLite
        // reads no text of the double as it, the DOUBLE column holds what
        // SQLite reads of the shortest, one unit in the last place off.
        const bool readBySqlite = std::string(table) == "shared" && bad.empty() && stored == sqliteReading(db, v);
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4))) != "real" ||
            (std::memcmp(&stored, &want, sizeof want) != 0 && !readBySqlite))
          bad += " double " + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
        if (!bad.empty() && ++wrong <= 10) {
          char hex[40];
          std::snprintf(hex, sizeof hex, "%a", want);
          ADD_FAILURE() << "value " << id << " " << hex << ":" << bad;
        }
      }
      sqlite3_finalize(stmt);
      EXPECT_EQ(rows, values.size());
      EXPECT_EQ(wrong, 0u);
    }
    sqlite3_close(db);
  }
}

// A seeded generator of statements that take doubles through subqueries on
// their way into a row (a scalar subquery, nested, over a table, under
// EXISTS or IN, over a derived table, a named query, a CASE), written by
// INSERT ... VALUES, INSERT ... SELECT with and without a WHERE of
// subqueries ("insert if absent" among them), a derived table, a named
// query, a recursive one, UPDATE (a column at a time, a row from a
// subquery, UPDATE ... FROM) with a subquery in its WHERE, an upsert, and
// a DELETE that finds its row by comparing a text and a DOUBLE column
// with them. Each statement puts one double into a TEXT column and another
// into a DOUBLE column of the row it writes; every double goes into both.
struct ShapedStatement {
  std::string sql;
  std::vector<std::string> args;  // "i5" an integer, else a double's hex
};
struct ShapedRow {
  int id = 0;
  size_t statement = 0;  // the statement that writes or deletes it
  double text = 0, number = 0;
  bool deleted = false;
};

void shapedStatements(const std::vector<double>& values, size_t count, std::vector<ShapedStatement>* out,
                      std::vector<ShapedRow>* rows) {
  uint64_t seed = 0xD1B54A32D192ED03ull;
  auto next = [&](size_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((seed >> 33) % n);
  };
  const char* const kExpr[] = {"?",
                               "(SELECT ?)",
                               "(SELECT (SELECT ?))",
                               "(SELECT ? FROM one)",
                               "(SELECT ? WHERE EXISTS (SELECT 1 FROM one))",
                               "(SELECT ? WHERE 1 IN (SELECT k FROM one))",
                               "(SELECT x FROM (SELECT ? AS x))",
                               "(SELECT x FROM one, (SELECT ? AS x) WHERE k = 1)",
                               "(SELECT x FROM (SELECT ? AS x UNION ALL SELECT NULL) WHERE x IS NOT NULL)",
                               "(WITH c(x) AS (SELECT ?) SELECT x FROM c)",
                               "CASE WHEN EXISTS (SELECT 1 FROM one) THEN ? END"};
  auto hexOf = [](double d) {
    char hex[40];
    std::snprintf(hex, sizeof hex, "%a", d);
    return std::string(hex);
  };
  for (size_t i = 0; i < count; ++i) {
    ShapedRow row;
    row.id = static_cast<int>(i) + 1;
    row.text = values[i % values.size()];
    row.number = values[(3 * i + 1) % values.size()];
    const std::string n = std::to_string(row.id);
    ShapedStatement s;
    // The row's key, written out or a marker bound as an integer.
    const bool keyMarker = next(2) == 0;
    auto key = [&] {
      if (!keyMarker) return n;
      s.args.push_back("i" + n);
      return std::string("?");
    };
    auto text = [&] {
      s.args.push_back(hexOf(row.text));
      return std::string(kExpr[next(std::size(kExpr))]);
    };
    auto number = [&] {
      s.args.push_back(hexOf(row.number));
      return std::string(kExpr[next(std::size(kExpr))]);
    };
    auto before = [&](const std::string& sql, std::vector<std::string> args = {}) {
      out->push_back({sql, std::move(args)});
    };
    switch (next(7)) {
      case 0: {
        const std::string k = key(), t = text(), d = number();
        s.sql = "INSERT INTO g(id, t, d) VALUES (" + k + ", " + t + ", " + d + ")";
        break;
      }
      case 1: {
        const std::string k = key(), t = text(), d = number();
        const char* const kTails[] = {"", " FROM one", " WHERE EXISTS (SELECT 1 FROM one)",
                                      " WHERE 1 IN (SELECT k FROM one)", " WHERE NOT EXISTS (SELECT 1 FROM g WHERE id = "};
        const size_t tail = next(std::size(kTails));
        s.sql = "INSERT INTO g(id, t, d) SELECT " + k + ", " + t + ", " + d + kTails[tail];
        if (tail == std::size(kTails) - 1) s.sql += key() + ")";
        break;
      }
      case 2: {
        const std::string k = key(), t = text(), d = number();
        s.sql = "INSERT INTO g(id, t, d) SELECT " + k + ", a, b FROM (SELECT " + t + " AS a, " + d + " AS b)";
        break;
      }
      case 3: {
        // A named query, or a recursive one (its rows through a queue).
        const bool recursive = next(2) == 0;
        const std::string t = text(), d = number(), k = key();
        s.sql = recursive ? "WITH RECURSIVE c(n, a, b) AS (SELECT 0, " + t + ", " + d +
                                " UNION ALL SELECT n + 1, a, b FROM c WHERE n < 0) INSERT INTO g(id, t, d) SELECT " +
                                k + " + n, a, b FROM c"
                          : "WITH c(a, b) AS (SELECT " + t + ", " + d + ") INSERT INTO g(id, t, d) SELECT " + k +
                                ", a, b FROM c";
        break;
      }
      case 4: {
        before("INSERT INTO g(id, t, d) VALUES (" + n + ", 'x', 0)");
        const std::string t = text(), d = number();
        const char* const kWhere[] = {"id = %", "id = (SELECT %)", "id IN (SELECT %)", "id = (SELECT k + % - 1 FROM one)",
                                      "EXISTS (SELECT 1 FROM one) AND id = %"};
        std::string where = kWhere[next(std::size(kWhere))];
        where.replace(where.find('%'), 1, key());
        // Columns set one by one, as a row from a subquery, or from a
        // derived table (UPDATE ... FROM).
        switch (next(3)) {
          case 0: s.sql = "UPDATE g SET t = " + t + ", d = " + d + " WHERE " + where; break;
          case 1: s.sql = "UPDATE g SET (t, d) = (SELECT " + t + ", " + d + ") WHERE " + where; break;
          default:
            s.sql = "UPDATE g SET t = x.a, d = x.b FROM (SELECT " + t + " AS a, " + d + " AS b) AS x WHERE " + where;
            break;
        }
        break;
      }
      case 5: {
        before("INSERT INTO g(id, t, d) VALUES (" + n + ", 'x', 0)");
        const std::string k = key(), t = text(), d = number();
        s.sql = "INSERT INTO g(id, t, d) VALUES (" + k + ", 'y', 1) ON CONFLICT(id) DO UPDATE SET t = " + t +
                ", d = " + d;
        break;
      }
      default: {
        // Written by plain markers, found again through subqueries: the
        // text column compared as text, the DOUBLE column as a number.
        before("INSERT INTO g(id, t, d) VALUES (" + n + ", ?, ?)", {hexOf(row.text), hexOf(row.number)});
        const std::string k = key(), t = text(), d = number();
        s.sql = "DELETE FROM g WHERE id = " + k + " AND " + (next(2) == 0 ? "t = " + t : "t IN (SELECT " + t + ")") +
                " AND d = " + d;
        row.deleted = true;
        break;
      }
    }
    row.statement = out->size();
    out->push_back(std::move(s));
    rows->push_back(row);
  }
}

// A double bound into a text column is stored as its shortest exact text,
// and one into a DOUBLE column as itself, in statements of every shape the
// generator above makes; negative zero keeps its sign in the text. Every
// row checked in the database file.
TEST_F(DriverManagerValues, DoublesAreKeptThroughSubqueriesOfGeneratedStatements) {
  std::vector<double> values = doublesOfEveryShape();
  for (const double d : {-0.0, 0.0, 0.1, -DBL_MIN, std::numeric_limits<double>::denorm_min() * 3, 1e23, 5e-324 * 7e15})
    values.push_back(d);
  std::vector<ShapedStatement> statements;
  std::vector<ShapedRow> rows;
  shapedStatements(values, 260, &statements, &rows);
  std::string input;
  for (const ShapedStatement& s : statements) {
    input += s.sql + "\t";
    for (const std::string& a : s.args) input += a + " ";
    input += "\n";
  }
  sql("CREATE TABLE g(id INTEGER PRIMARY KEY, t TEXT, d DOUBLE); CREATE TABLE one(k INTEGER); INSERT INTO one VALUES (1)");
  const char* const script = R"PY(
import sys, pyodbc
c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)
cur = c.cursor()
for line in sys.stdin.read().splitlines():
    text, args = line.split('\t')
    values = [int(a[1:]) if a.startswith('i') else float.fromhex(a) for a in args.split()]
    try:
        cur.execute(text, *values)
    except pyodbc.Error as e:
        print('error', text, e)
c.close()
)PY";
  const ProgramRun r = box_->run({"/usr/bin/python3", "-c", script}, input, 300s);
  expectCleanRun(r, "pyodbc");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT t, typeof(t), d, typeof(d) FROM g WHERE id = ?", -1, &stmt, nullptr),
            SQLITE_OK);
  size_t wrong = 0;
  for (const ShapedRow& row : rows) {
    sqlite3_reset(stmt);
    sqlite3_bind_int(stmt, 1, row.id);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    std::string bad;
    if (found == row.deleted) {
      bad = row.deleted ? " not deleted" : " missing";
    } else if (found) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const double read = t != nullptr ? std::strtod(t, nullptr) : std::nan("");
      if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) != "text" ||
          std::memcmp(&read, &row.text, sizeof read) != 0)
        bad += std::string(" text ") + (t != nullptr ? t : "NULL");
      // SQLite keeps no sign of a zero in a REAL column.
      const double d = sqlite3_column_double(stmt, 2);
      if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) != "real" ||
          (std::memcmp(&d, &row.number, sizeof d) != 0 && !(d == 0 && row.number == 0)))
        bad += " double " + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    }
    if (!bad.empty() && ++wrong <= 10) {
      char hex[80];
      std::snprintf(hex, sizeof hex, "%a %a", row.text, row.number);
      ADD_FAILURE() << "row " << row.id << " (" << hex << "):" << bad << "\n  " << statements[row.statement].sql;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  EXPECT_EQ(wrong, 0u);
}

// ---------------------------------------------------------------------------
// Single values, as odbc_values reads and writes them

// The three roads of a C program: unixODBC (2-byte SQLWCHAR), iODBC and
// linked to the driver (4-byte).
struct Road {
  const char* name;
  const char* program;
  size_t unit;  // bytes of an SQLWCHAR
};
const Road kRoads[] = {{"unixODBC", ODBC_VALUES_UNIXODBC, 2},
                       {"iODBC", ODBC_VALUES_IODBC, 4},
                       {"linked directly", ODBC_VALUES_DIRECT, 4}};

// The text of a buffer's bytes (hex) whose characters are `unit` bytes
// each, up to its terminator.
std::string textOfHex(const std::string& hex, size_t unit) {
  std::string out;
  for (size_t at = 0; at + 2 * unit <= hex.size(); at += 2 * unit) {
    uint32_t c = 0;
    for (size_t b = unit; b-- > 0;) c = c * 256 + static_cast<uint32_t>(std::stoul(hex.substr(at + 2 * b, 2), nullptr, 16));
    if (c == 0) break;
    out += utf8Of(c);
  }
  return out;
}

class SingleValues : public DriverManagerValues {
 protected:
  void SetUp() override {
    DriverManagerValues::SetUp();
    useIodbc();
  }
  // odbc_values on `road` with the operations `ops`; its lines.
  std::vector<ValueLine> run(const Road& road, const std::vector<std::string>& ops) {
    std::vector<std::string> argv = {road.program, "rdatest", "u", "p"};
    argv.insert(argv.end(), ops.begin(), ops.end());
    const ProgramRun r = box_->run(argv, "", 60s, false);
    expectCleanRun(r, road.name);
    EXPECT_EQ(r.status, 0) << road.name << "\n" << r.out << r.err;
    return valueLines(r.out);
  }
};

// SQL_C_DEFAULT of a wide column is SQL_C_WCHAR in the application's own
// width, bound and by SQLGetData (UTF-16 through unixODBC, 4-byte
// characters on the others), and so is that of a wide parameter;
// fixed-size C types ignore the buffer length (an INTEGER read with length
// 2 is still 4 bytes, not two of them over what the buffer held).
TEST_F(SingleValues, DefaultAndFixedSizeCTypesTakeTheApplicationsForm) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS f; CREATE TABLE f(w NVARCHAR(10), i INTEGER); INSERT INTO f VALUES ('abc', 5)");
    const std::vector<ValueLine> lines =
        run(road, {"get:99:64:SELECT w FROM f", "bind:99:64:SELECT w FROM f", "get:-16:2:SELECT i FROM f",
                   "get:4:2:SELECT i FROM f", "bind:-16:2:SELECT i FROM f", "bind:4:0:SELECT i FROM f",
                   "dparam:-9:0:78.E9.4E2D.1F600:INSERT INTO f VALUES (?, 6)",
                   "dparam:-10:0:79:INSERT INTO f VALUES (?, 7)", "dparam:-8:0:7A:INSERT INTO f VALUES (?, 8)"});
    ASSERT_EQ(lines.size(), 12u);
    for (size_t i = 9; i < 12; ++i) EXPECT_EQ(lines[i].rc, 0) << lines[i].state;
    EXPECT_EQ(query("SELECT w FROM f WHERE i > 5 ORDER BY i"),
              (std::vector<std::string>{"x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "y", "z"}));
    const std::string abc = road.unit == 2 ? "6100620063000000" : "61000000620000006300000000000000";
    const long abcLength = 3 * static_cast<long>(road.unit);
    for (const size_t i : {0, 2}) {
      EXPECT_EQ(lines[i].rc, 0) << lines[i].state;
      EXPECT_EQ(lines[i].ind, abcLength);
      EXPECT_EQ(lines[i].hex, abc);
    }
    EXPECT_EQ(lines[1].rc, 100);
    for (const size_t i : {3, 5, 7, 8}) {
      EXPECT_EQ(lines[i].rc, 0) << i << " " << lines[i].state;
      EXPECT_EQ(lines[i].ind, 4) << i;
      EXPECT_EQ(lines[i].hex, "05000000") << i;
    }
  }
}

// A number, date or time read as text into a buffer too short for its whole
// digits (or its whole date and time) is 22003 and writes nothing; only
// fraction digits may be cut, with 01004. Narrow and wide alike.
TEST_F(SingleValues, NumbersAndDatesTooLongForTheBufferAreOutOfRange) {
  sql("CREATE TABLE n(d DECIMAL(12,4), m NUMERIC(12,4), b BIGINT, ts TIMESTAMP, dt DATE, tm TIME, x DOUBLE);"
      "INSERT INTO n VALUES (-12345678.1234, -12345678.1234, -9223372036854775808, '2024-05-06 07:08:09.123', "
      "'2024-05-06', '07:08:09', 1234.5)");
  struct Case {
    const char* column;
    int chars;           // room of the buffer, its terminator's included
    const char* text;    // what it receives; NULL: refused with 22003
    int rc;
  };
  const Case cases[] = {
      {"d", 6, nullptr, -1},
      {"d", 12, "-12345678.1", 1},
      {"d", 10, "-12345678", 1},
      {"d", 15, "-12345678.1234", 0},
      {"m", 9, nullptr, -1},
      {"b", 10, nullptr, -1},
      {"b", 21, "-9223372036854775808", 0},
      {"ts", 10, nullptr, -1},
      {"ts", 19, nullptr, -1},
      {"ts", 21, "2024-05-06 07:08:09", 1},
      {"ts", 22, "2024-05-06 07:08:09.1", 1},
      {"dt", 10, nullptr, -1},
      {"dt", 11, "2024-05-06", 0},
      {"tm", 8, nullptr, -1},
      {"x", 4, nullptr, -1},
      {"x", 6, "1234", 1},
  };
  std::vector<std::string> ops;
  for (const Case& c : cases)
    for (const char* form : {"1", "-8"})
      ops.push_back(std::string("get:") + form + ":" + std::to_string(c.chars) + (form[0] == '-' ? "w" : "") +
                    ":SELECT " + c.column + " FROM n");
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::vector<ValueLine> lines = run(road, ops);
    ASSERT_EQ(lines.size(), 2 * ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      const Case& c = cases[i / 2];
      const bool wide = i % 2 == 1;
      const ValueLine& v = lines[2 * i];
      SCOPED_TRACE(ops[i]);
      EXPECT_EQ(v.rc, c.rc) << v.state;
      if (c.text == nullptr) {
        EXPECT_EQ(v.state, "22003");
        EXPECT_EQ(v.hex, "");
        continue;
      }
      EXPECT_EQ(textOfHex(v.hex, wide ? road.unit : 1), c.text);
      if (c.rc == 1) {
        EXPECT_EQ(v.state, "01004");
      }
    }
  }
}

// A wide text holding a surrogate without its partner (at its end or
// inside, a high or a low one, whole or sent in pieces), for every
// character SQL type, is refused (22018): nothing is stored. A pair is a
// character like another.
TEST_F(SingleValues, LoneSurrogatesInWideTextAreRefused) {
  const char* const sqlTypes[] = {"1", "12", "-1", "-8", "-9", "-10"};
  const char* const texts[] = {"61.D83D", "61.D83D.62", "DE00.62", "D83D"};
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS s; CREATE TABLE s(k INTEGER, t TEXT)");
    std::vector<std::string> ops;
    int k = 0;
    for (const char* type : sqlTypes) {
      for (const char* text : texts) {
        ops.push_back(std::string("wparam:") + type + ":0:" + text + ":INSERT INTO s VALUES (" + std::to_string(k++) +
                      ", ?)");
        ops.push_back(std::string("wpieces:") + type + ":" + text + ":INSERT INTO s VALUES (" + std::to_string(k++) +
                      ", ?)");
      }
      ops.push_back(std::string("wparam:") + type + ":0:61.1F600:INSERT INTO s VALUES (100, ?)");
    }
    const std::vector<ValueLine> lines = run(road, ops);
    for (const ValueLine& v : lines) {
      const std::string& op = ops.at(static_cast<size_t>(v.op - 1));
      if (op.find("1F600") != std::string::npos) {
        EXPECT_EQ(v.rc, 0) << op << " " << v.state;
      } else if (v.what != "putdata") {
        EXPECT_EQ(v.rc, -1) << op;
        EXPECT_EQ(v.state, "22018") << op;
      }
    }
    EXPECT_EQ(query("SELECT k, hex(t) FROM s"),
              std::vector<std::string>(std::size(sqlTypes), "100|61F09F9880"));
  }
}

// A lone surrogate in the SQL text itself (SQLExecDirectW, SQLPrepareW) is
// no character either: refused (22018) as the same text in a parameter is,
// nothing stored. A pair is a character like another.
TEST_F(SingleValues, LoneSurrogatesInWideSqlTextAreRefused) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS s; CREATE TABLE s(k INTEGER, t TEXT)");
    const std::vector<std::string> ops = {
        "wexec:D83D:INSERT INTO s VALUES (1, 'a@b')", "wprep:D83D:INSERT INTO s VALUES (2, 'a@b')",
        "wexec:DE00:INSERT INTO s VALUES (3, '@')",   "wprep:DC80:INSERT INTO s VALUES (4, '@')",
        "wexec:1F600:INSERT INTO s VALUES (100, 'a@b')", "wprep:1F600:INSERT INTO s VALUES (101, 'a@b')"};
    const std::vector<ValueLine> lines = run(road, ops);
    ASSERT_EQ(lines.size(), ops.size());
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(lines[i].rc, -1) << ops[i];
      EXPECT_EQ(lines[i].state, "22018") << ops[i];
    }
    for (size_t i = 4; i < ops.size(); ++i) EXPECT_EQ(lines[i].rc, 0) << ops[i] << " " << lines[i].state;
    EXPECT_EQ(query("SELECT k, hex(t) FROM s ORDER BY k"),
              (std::vector<std::string>{"100|61F09F988062", "101|61F09F988062"}));
  }
}

// Narrow bytes a UTF-8 locale does not read (a surrogate's three bytes, a
// sequence beyond U+10FFFF) are no characters: the SQL text (by
// SQLExecDirect and SQLPrepare) and a parameter (for a narrow and a wide
// SQL type) holding them are refused (22018) as the same text in wide form
// is; nothing is stored. Valid UTF-8 goes on.
TEST_F(SingleValues, BytesTheLocaleDoesNotReadAreRefused) {
  box_->setEnv("LC_ALL", "C.UTF-8");
  const std::string surrogate = "a\xED\xA0\x80" "b";
  const std::string beyond = "\xF4\x90\x80\x80";
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS s; CREATE TABLE s(k INTEGER, t TEXT)");
    const std::vector<std::string> ops = {
        "locale",
        "exec:INSERT INTO s VALUES (1, '" + surrogate + "')",
        "prep:INSERT INTO s VALUES (2, '" + surrogate + "')",
        "exec:INSERT INTO s VALUES (3, '" + beyond + "')",
        "cparam:12:0:" + surrogate + ":INSERT INTO s VALUES (4, ?)",
        "cparam:12:0:" + beyond + ":INSERT INTO s VALUES (5, ?)",
        "cparam:-9:0:" + surrogate + ":INSERT INTO s VALUES (6, ?)",
        "cparam:-1:0:" + beyond + ":INSERT INTO s VALUES (7, ?)",
        "exec:INSERT INTO s VALUES (100, 'caf\xC3\xA9')",
        "cparam:12:0:caf\xC3\xA9:INSERT INTO s VALUES (101, ?)",
    };
    const std::vector<ValueLine> lines = run(road, ops);
    ASSERT_EQ(lines.size(), ops.size() - 1);
    for (const ValueLine& v : lines) {
      const std::string& op = ops.at(static_cast<size_t>(v.op - 1));
      if (op.find("caf") != std::string::npos) {
        EXPECT_EQ(v.rc, 0) << op << " " << v.state;
        continue;
      }
      EXPECT_EQ(v.rc, -1) << op;
      // iODBC widens narrow SQL text itself before the driver sees it, and
      // cuts it where its conversion fails: the rest is refused as it reads.
      if (road.program != std::string(ODBC_VALUES_IODBC) || op.rfind("cparam", 0) == 0) {
        EXPECT_EQ(v.state, "22018") << op;
      }
    }
    EXPECT_EQ(query("SELECT k, hex(t) FROM s ORDER BY k"),
              (std::vector<std::string>{"100|636166C3A9", "101|636166C3A9"}));
  }
}

// SQL_C_DEFAULT of a long text type is its text C type: SQL_C_CHAR for
// SQL_LONGVARCHAR, SQL_C_WCHAR (in the application's form) for
// SQL_WLONGVARCHAR.
TEST_F(SingleValues, DefaultCTypesOfLongTextTypes) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS d; CREATE TABLE d(k INTEGER, t TEXT)");
    const std::vector<ValueLine> lines =
        run(road, {"ndparam:-1:0:abc:INSERT INTO d VALUES (1, ?)", "ndparam:12:0:de:INSERT INTO d VALUES (2, ?)",
                   "dparam:-10:0:66.E9:INSERT INTO d VALUES (3, ?)"});
    ASSERT_EQ(lines.size(), 3u);
    for (const ValueLine& v : lines) EXPECT_EQ(v.rc, 0) << v.op << " " << v.state;
    EXPECT_EQ(query("SELECT k, t FROM d ORDER BY k"), (std::vector<std::string>{"1|abc", "2|de", "3|f\xC3\xA9"}));
  }
}

// A number cut to its fraction (01004) is read whole, narrow and wide
// alike: the next SQLGetData has nothing more (SQL_NO_DATA). A bound
// column cut so gives its length, in the application's units.
TEST_F(SingleValues, AFractionCutIsOneBehaviourForBothWidths) {
  sql("CREATE TABLE n(x DOUBLE); INSERT INTO n VALUES (1234.5)");
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::vector<ValueLine> lines = run(road, {"get:1:6:SELECT x FROM n", "get:-8:6w:SELECT x FROM n",
                                                    "bind:1:6:SELECT x FROM n", "bind:-8:6w:SELECT x FROM n"});
    ASSERT_EQ(lines.size(), 6u);
    for (const size_t i : {0, 2, 4, 5}) {
      const bool wide = i == 2 || i == 5;
      EXPECT_EQ(lines[i].rc, 1) << i;
      EXPECT_EQ(lines[i].state, "01004") << i;
      EXPECT_EQ(textOfHex(lines[i].hex, wide ? road.unit : 1), "1234") << i;
      EXPECT_EQ(lines[i].ind, wide ? 6 * static_cast<long>(road.unit) : 6) << i;
    }
    for (const size_t i : {1, 3}) EXPECT_EQ(lines[i].rc, 100) << i << " " << lines[i].hex;
  }
}

// iODBC widens a program's narrow SQL text itself, through the program's
// locale: in the "C" locale (no setlocale) non-ASCII text reaches the
// driver garbled; after setlocale(LC_ALL, "") in a UTF-8 locale it comes
// through as written (the README's remedy).
TEST_F(SingleValues, IodbcTakesNarrowSqlTextThroughTheProgramsLocale) {
  box_->setEnv("LC_ALL", "C.UTF-8");
  sql("CREATE TABLE s(k INTEGER, t TEXT); INSERT INTO s VALUES (1, 'y')");
  const std::string cafe = "caf\xC3\xA9";
  const std::vector<ValueLine> lines =
      run(kRoads[1], {"exec:UPDATE s SET t = '" + cafe + "' WHERE k = 1", "locale",
                      "exec:INSERT INTO s VALUES (2, '" + cafe + "')", "exec:UPDATE s SET t = '" + cafe + "x' WHERE k = 1"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rc, 0) << lines[1].state;
  EXPECT_EQ(lines[2].rc, 0) << lines[2].state;
  EXPECT_EQ(query("SELECT k, t FROM s ORDER BY k"), (std::vector<std::string>{"1|" + cafe + "x", "2|" + cafe}));
}

// A text that ends inside a bracketed comment is refused (42000) before
// anything is sent, on every road and by every call that takes a text: it
// is what is left of a text cut short. iODBC cuts a narrow text at a byte
// the locale does not read (a Latin-1 \xE9 in a UTF-8 locale) and hands the
// driver what came before, with the tail of an earlier text after it:
// the UPDATE and the DELETE below would run without their WHERE (every
// row changed, every row gone). What follows the cut is whatever that
// memory held: where it is no text (the address sanitizer fills fresh
// memory with 0xBE), the text is refused with 22018 instead. unixODBC and
// direct linking hand over the byte, refused with 22018; the wide calls
// carry the whole text. The statement takes the next text after each
// refusal.
TEST_F(SingleValues, ATextEndingInsideACommentIsRefused) {
  box_->setEnv("LC_ALL", "C.UTF-8");
  const std::vector<std::string> original = {"1|a", "2|b", "3|c", "4|d", "5|e", "6|f"};
  for (const bool driverCommits : {false, true}) {
    if (driverCommits) startPeer(kPeerDriverCommits);
    for (const Road& road : kRoads) {
      SCOPED_TRACE(road.name + std::string(driverCommits ? ", the driver commits" : ", the peer commits"));
      sql("DROP TABLE IF EXISTS cut10; CREATE TABLE cut10(id INTEGER, v TEXT);"
          "INSERT INTO cut10 VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f')");
      const std::vector<ValueLine> lines =
          run(road, {"locale", "exec:SELECT 'an earlier text, longer than the ones after it' FROM cut10",
                     "exec:UPDATE cut10 SET v = 'gone' /* caf\xE9 */ WHERE id = 2",
                     "prep:DELETE FROM cut10 /* caf\xE9 */ WHERE id = 2", "exec:DELETE FROM cut10 /* open",
                     "prep:DELETE FROM cut10 /* open", "wexec:E9:DELETE FROM cut10 /* caf@",
                     "wprep:E9:DELETE FROM cut10 /* caf@", "wpieces:-9:41:UPDATE cut10 SET v = ? /* open",
                     "wexec:E9:UPDATE cut10 SET v = 'caf@' /* caf@ */ WHERE id = 2",
                     "exec:UPDATE cut10 SET v = 'next' /* closed */ WHERE id = 5 /**/"});
      ASSERT_EQ(lines.size(), 10u);
      const bool iodbc = road.program == std::string(ODBC_VALUES_IODBC);
      for (const size_t i : {1, 2}) {
        EXPECT_EQ(lines[i].rc, -1) << i;
        if (iodbc)
          EXPECT_TRUE(lines[i].state == "42000" || lines[i].state == "22018") << i << " " << lines[i].state;
        else
          EXPECT_EQ(lines[i].state, "22018") << i;
      }
      for (size_t i = 3; i < 8; ++i) {
        EXPECT_EQ(lines[i].rc, -1) << i;
        EXPECT_EQ(lines[i].state, "42000") << i;
      }
      EXPECT_EQ(lines[8].rc, 0) << lines[8].state;
      EXPECT_EQ(lines[9].rc, 0) << lines[9].state;
      std::vector<std::string> now = original;
      now[1] = "2|caf\xC3\xA9";
      now[4] = "5|next";
      EXPECT_EQ(query("SELECT id, v FROM cut10 ORDER BY id"), now);
    }
  }
}

// A bracketed name holding "/*" right after a word, a ")" or a literal is
// a subscript to some servers and a quoted name to the peer: the text is
// sent, and the peer runs it, narrow and wide, executed directly and
// prepared. A text that surely ends inside a comment is still refused, and
// the statement takes the next text after it.
TEST_F(SingleValues, ABracketedNameHoldingACommentMarkIsSent) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS br; CREATE TABLE br(k INTEGER, v TEXT, [q/*] TEXT);"
        "INSERT INTO br VALUES (1, 'a', 'k1'), (2, 'b', 'k2'), (3, 'c', 'k3'), (4, 'd', 'k4')");
    const std::vector<ValueLine> lines =
        run(road, {"get:1:20:SELECT v AS[x/*] FROM br WHERE k = 1", "get:1:20:SELECT (v)[x/*] FROM br WHERE k = 2",
                   "exec:UPDATE br SET v = 'n' WHERE[q/*] = 'k1'", "prep:UPDATE br SET v = 'p' WHERE[q/*] = 'k2'",
                   "wexec:41:UPDATE br SET v = '@' WHERE[q/*] = 'k3'", "exec:DELETE FROM br /* open",
                   "exec:UPDATE br SET v = 'e' WHERE k = 4"});
    // Each read is two lines (the value, then SQL_NO_DATA).
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].rc, 0) << lines[0].state;
    EXPECT_EQ(lines[0].hex, "6100");
    EXPECT_EQ(lines[2].rc, 0) << lines[2].state;
    EXPECT_EQ(lines[2].hex, "6200");
    for (const size_t i : {4, 5, 6, 8}) EXPECT_EQ(lines[i].rc, 0) << i << " " << lines[i].state;
    EXPECT_EQ(lines[7].rc, -1);
    EXPECT_EQ(lines[7].state, "42000");
    EXPECT_EQ(query("SELECT k, v FROM br ORDER BY k"), (std::vector<std::string>{"1|n", "2|p", "3|A", "4|e"}));
  }
}

// A NULL read without a length/indicator buffer, which alone could say it
// is NULL, is refused with 22002 and leaves the buffer as it was: through
// SQLGetData (narrow, wide of a text column and of a number, again on the
// same value) and into a bound column by SQLFetch, narrow and wide, and by
// SQLFetchScroll and SQLExtendedFetch where the driver manager passes them
// on (unixODBC does not: the driver does not claim them). The row is
// fetched all the same (counted, its status SQL_ROW_ERROR), and the next
// row follows. A value that is no NULL needs no indicator. pyodbc, which
// always gives one, reads None. Both roads of autocommit mode.
TEST_F(SingleValues, ANullReadWithoutAnIndicatorIsRefused) {
  for (const bool driverCommits : {false, true}) {
    if (driverCommits) startPeer(kPeerDriverCommits);
    sql("DROP TABLE IF EXISTS nn; CREATE TABLE nn(k INTEGER, v INTEGER, w NVARCHAR(10));"
        "INSERT INTO nn VALUES (1, 7, 'x'), (2, NULL, NULL), (3, 9, 'z')");
    for (const Road& road : kRoads) {
      SCOPED_TRACE(road.name + std::string(driverCommits ? ", the driver commits" : ", the peer commits"));
      const bool unixOdbc = road.program == std::string(ODBC_VALUES_UNIXODBC);
      const std::vector<ValueLine> lines =
          run(road, {"nget:-16:4:SELECT v FROM nn WHERE k = 2", "nget:1:16:SELECT v FROM nn WHERE k = 2",
                     "nget:-8:8w:SELECT w FROM nn WHERE k = 2", "nget:-8:8w:SELECT v FROM nn WHERE k = 2",
                     "nget:-16:4:SELECT v FROM nn WHERE k = 1", "nbind:fetch:-16:4:SELECT v FROM nn ORDER BY k",
                     "nbind:fetch:-8:8w:SELECT w FROM nn ORDER BY k",
                     "nbind:scroll:1:16:SELECT v FROM nn ORDER BY k",
                     "nbind:extended:-16:4:SELECT v FROM nn ORDER BY k"});
      ASSERT_EQ(lines.size(), unixOdbc ? 20u : 26u);
      // SQLGetData twice of each NULL: refused both times, nothing written.
      for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(lines[i].rc, -1) << i;
        EXPECT_EQ(lines[i].state, "22002") << i;
        EXPECT_EQ(lines[i].hex, "") << i;
      }
      EXPECT_EQ(lines[8].rc, 0) << lines[8].state;
      EXPECT_EQ(lines[8].hex, "07000000");
      EXPECT_EQ(lines[9].rc, 100);
      // The three rows and the end of each fetch: the NULL row refused,
      // counted as fetched, its buffer as it was.
      // A wide character and the terminator after it, in the road's width.
      const auto wide = [&](const std::string& c) { return c + std::string(4 * road.unit - 2, '0'); };
      const std::vector<std::vector<std::string>> fetched = {{"07000000", "", "09000000"},
                                                             {wide("78"), "", wide("7A")},
                                                             {"3700", "", "3900"},
                                                             {"07000000", "", "09000000"}};
      for (size_t f = 0; f < 4; ++f) {
        SCOPED_TRACE("fetch " + std::to_string(f));
        if (unixOdbc && f >= 2) {
          EXPECT_EQ(lines[18 + f - 2].state, "IM001");
          continue;
        }
        for (size_t row = 0; row < 3; ++row) {
          const ValueLine& l = lines[10 + 4 * f + row];
          SCOPED_TRACE("row " + std::to_string(row + 1));
          EXPECT_EQ(l.rc, row == 1 ? -1 : 0) << l.state;
          EXPECT_EQ(l.state, row == 1 ? "22002" : "-");
          EXPECT_EQ(l.hex, fetched[f][row]);
          EXPECT_EQ(l.ind, 1);
          if (f == 3) {
            EXPECT_EQ(l.status, row == 1 ? 5 : 0) << "SQL_ROW_ERROR, SQL_ROW_SUCCESS";
          }
        }
        EXPECT_EQ(lines[13 + 4 * f].rc, 100);
      }
    }
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                    "import pyodbc\n"
                                    "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                    "print(c.cursor().execute('SELECT v, w FROM nn ORDER BY k').fetchall())\n"});
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.out, "[(7, 'x'), (None, None), (9, 'z')]\n") << r.err;
  }
}

// Markers after bracketed names that hold comment marks: a bracket after
// AS is a quoted name wherever the text runs, so the driver counts both
// markers, sends both values, and SQLNumParams answers the same count,
// prepared or run directly, on both roads of autocommit mode; through
// pyodbc too. A prepared text's count is the server's where it describes
// parameters (the peer does): a marker numbered twice (?1) is one value.
TEST_F(SingleValues, MarkersAfterBracketedNamesAreCountedAsTheServerReadsThem) {
  const std::string text = "SELECT v AS[a/*], ? AS[b*/] FROM br2 WHERE id = ?";
  for (const bool driverCommits : {false, true}) {
    if (driverCommits) startPeer(kPeerDriverCommits);
    sql("DROP TABLE IF EXISTS br2; CREATE TABLE br2(id INTEGER, v INTEGER); INSERT INTO br2 VALUES (1, 10), (2, 20)");
    for (const Road& road : kRoads) {
      SCOPED_TRACE(road.name + std::string(driverCommits ? ", the driver commits" : ", the peer commits"));
      const std::vector<ValueLine> lines = run(
          road, {"params:prep:2:" + text, "params:exec:2:" + text, "params:prep:1:SELECT v + ?1 + ?1 FROM br2 WHERE id = 2"});
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[2].rc, 0) << lines[2].state;
      EXPECT_EQ(lines[2].ind, 1) << "SQLNumParams";
      EXPECT_EQ(lines[2].hex, "16000000");
      EXPECT_EQ(lines[0].rc, 0) << lines[0].state;
      EXPECT_EQ(lines[0].ind, 2) << "SQLNumParams";
      EXPECT_EQ(lines[0].hex, "14000000");
      EXPECT_EQ(lines[1].rc, 0) << lines[1].state;
      EXPECT_EQ(lines[1].hex, "14000000");
    }
    const ProgramRun r = box_->run({"/usr/bin/python3", "-c",
                                    "import pyodbc\n"
                                    "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
                                    "print(c.cursor().execute('" + text + "', 7, 1).fetchall())\n"});
    expectCleanRun(r, "pyodbc");
    EXPECT_EQ(r.out, "[(10, 7)]\n") << r.err;
  }
}

// A prepare or a direct execution whose text the driver refuses leaves no
// statement for SQLExecute, as one the server refuses does: the one
// prepared before does not run again. The driver managers say so
// themselves; linked directly the driver does.
TEST_F(SingleValues, ARefusedTextLeavesNoStatementToExecute) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS p; CREATE TABLE p(id INTEGER)");
    const std::vector<ValueLine> lines =
        run(road, {"prep:INSERT INTO p VALUES (1)", "exec:DELETE FROM p /* open", "execute",
                   "prep:INSERT INTO p VALUES (2)", "prep:DELETE FROM p /* open", "execute",
                   "prep:INSERT INTO p VALUES (3)", "exec:DELETE FROM p WHERE id = ?", "execute",
                   "prep:INSERT INTO p VALUES (4)", "wprep:D800:DELETE FROM p WHERE id <> '@'", "execute",
                   "prep:SELECT 1 FROM nowhere", "execute"});
    ASSERT_EQ(lines.size(), 14u);
    const std::string sequence = road.program == std::string(ODBC_VALUES_IODBC) ? "S1010" : "HY010";
    const std::vector<std::string> states = {"-",     "42000",  sequence, "-",     "42000",  sequence, "-",
                                             "07002", sequence, "-",      "22018", sequence, "42S02",  sequence};
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rc, states[i] == "-" ? 0 : -1) << i;
      EXPECT_EQ(lines[i].state, states[i]) << i;
    }
    EXPECT_EQ(query("SELECT id FROM p ORDER BY id"), (std::vector<std::string>{"1", "2", "3", "4"}));
  }
}

// A piece SQLPutData refuses (a second piece of an INTEGER) ends the
// data-at-execution sequence: the statement does not run with what came
// before it.
TEST_F(SingleValues, ARefusedPieceSendsNothing) {
  sql("CREATE TABLE l(v INTEGER)");
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::vector<ValueLine> lines = run(road, {"lpieces:INSERT INTO l VALUES (?)", "exec:SELECT 1"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].what, "putdata");
    EXPECT_EQ(lines[0].rc, 0);
    EXPECT_EQ(lines[1].rc, -1);
    EXPECT_EQ(lines[1].state, "HY019");
    // No data is pending: the driver managers say so in their own words
    // (iODBC with ODBC 2's state), the driver in an ODBC 3 application's.
    EXPECT_EQ(lines[2].what, "paramdata");
    EXPECT_EQ(lines[2].rc, -1);
    EXPECT_EQ(lines[2].state, road.program == std::string(ODBC_VALUES_IODBC) ? "S1010" : "HY010");
    EXPECT_EQ(lines[3].rc, 0) << "the statement takes the next text";
  }
  EXPECT_EQ(query("SELECT count(*) FROM l"), std::vector<std::string>{"0"});
}

// A C program's SQL_C_DOUBLE is the same double in the database file, for
// each SQL type it is bound as (DOUBLE, FLOAT, REAL, NUMERIC) and each
// column type it lands in; a TEXT column keeps its shortest text.
TEST_F(SingleValues, DoublesOfEverySqlTypeAreStoredExactly) {
  const char* const numbers[] = {"0x1.a74fe1c1e8908p-997", "0x1.3c8eeb77b8d05p-1016", "0x0.0000000000001p-1022",
                                 "-0x1.3333333333334p-2"};
  const char* const sqlTypes[] = {"8", "6", "7", "2"};
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS c; CREATE TABLE c(k INTEGER, d DOUBLE, f FLOAT, r REAL, n NUMERIC, u, t TEXT)");
    std::vector<std::string> ops;
    int k = 0;
    for (const char* number : numbers)
      for (const char* type : sqlTypes) {
        std::string op = std::string("xparam:") + type + ":0:" + number + ":INSERT INTO c VALUES (" + std::to_string(k++);
        for (int col = 0; col < 6; ++col) op += col == 0 ? ", ?" : ", NULL";
        ops.push_back(op + ")");
        for (const char* column : {"f", "r", "n", "u", "t"})
          ops.push_back(std::string("xparam:") + type + ":0:" + number + ":UPDATE c SET " + column +
                        " = ? WHERE k = " + std::to_string(k - 1));
      }
    const std::vector<ValueLine> lines = run(road, ops);
    ASSERT_EQ(lines.size(), ops.size());
    for (const ValueLine& v : lines) EXPECT_EQ(v.rc, 0) << ops.at(static_cast<size_t>(v.op - 1)) << " " << v.state;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT k, d, f, r, n, u, t, typeof(u), typeof(t) FROM c ORDER BY k", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const int at = sqlite3_column_int(stmt, 0);
      const double want = std::strtod(numbers[at / std::size(sqlTypes)], nullptr);
      SCOPED_TRACE(std::string(numbers[at / std::size(sqlTypes)]) + " as SQL type " + sqlTypes[at % std::size(sqlTypes)]);
      for (int col = 1; col <= 5; ++col) {
        EXPECT_NE(sqlite3_column_type(stmt, col), SQLITE_TEXT) << col;
        EXPECT_EQ(sqlite3_column_double(stmt, col), want) << col;
      }
      EXPECT_EQ(std::strtod(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 6)), nullptr), want);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 7)), "real");
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 8)), "text");
      ++rows;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(rows, static_cast<int>(std::size(numbers) * std::size(sqlTypes)));
  }
}

// A NUMERIC or DECIMAL parameter given as wide text goes as the same text
// given narrow does: the same answer, the same value stored.
TEST_F(SingleValues, WideAndNarrowNumericTextsAreOneConversion) {
  struct Case {
    const char* type;
    const char* digits;
    const char* text;
    const char* codes;
  };
  const Case cases[] = {
      {"3", "2", "12.345", "31.32.2E.33.34.35"},
      {"2", "2", "12.345", "31.32.2E.33.34.35"},
      {"2", "0", "9223372036854775807", "39.32.32.33.33.37.32.30.33.36.38.35.34.37.37.35.38.30.37"},
      {"2", "0", "1e18", "31.65.31.38"},
      {"3", "0", "-0.5", "2D.30.2E.35"},
  };
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    sql("DROP TABLE IF EXISTS m; CREATE TABLE m(k INTEGER, v)");
    std::vector<std::string> ops;
    int k = 0;
    for (const Case& c : cases) {
      ops.push_back(std::string("cparam:") + c.type + ":" + c.digits + ":" + c.text + ":INSERT INTO m VALUES (" +
                    std::to_string(k++) + ", ?)");
      ops.push_back(std::string("wparam:") + c.type + ":" + c.digits + ":" + c.codes + ":INSERT INTO m VALUES (" +
                    std::to_string(k++) + ", ?)");
    }
    const std::vector<ValueLine> lines = run(road, ops);
    ASSERT_EQ(lines.size(), ops.size());
    const std::vector<std::string> stored = query("SELECT k, v, typeof(v) FROM m ORDER BY k");
    ASSERT_EQ(stored.size(), ops.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].text);
      EXPECT_EQ(lines[2 * i].rc, 0) << lines[2 * i].state;
      EXPECT_EQ(lines[2 * i + 1].rc, lines[2 * i].rc);
      EXPECT_EQ(lines[2 * i + 1].state, lines[2 * i].state);
      EXPECT_EQ(stored[2 * i].substr(0, stored[2 * i].rfind('|')), std::to_string(2 * i) + "|" + cases[i].text);
      EXPECT_EQ(stored[2 * i + 1].substr(stored[2 * i + 1].find('|')), stored[2 * i].substr(stored[2 * i].find('|')));
    }
  }
}

}  // namespace
