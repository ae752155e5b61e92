// Values across the application boundary, tried as users meet them: texts
// and binary values of every size written by python3-pyodbc (long texts go
// in pieces of 255 bytes, which end inside UTF-16 units and between the
// halves of surrogate pairs) and read back through SQLGetData in pieces
// and through bound columns; narrow text of C programs in the "C" locale
// (most programs never call setlocale), in a UTF-8 and in a Latin-1
// locale, through unixODBC and iODBC. What the peer received and stored is
// read by the test too.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

// A locale with a real code set keeps its conversion: Latin-1 texts go to
// the server as UTF-8 and come back in Latin-1.
TEST_F(DriverManagerValues, NarrowTextGoesThroughALatin1Locale) {
  const std::string dir = compiledLocaleDir("de_DE.ISO-8859-1");
  if (dir.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef de_DE ISO-8859-1)";
  box_->setEnv("LOCPATH", dir);
  box_->setEnv("LC_ALL", "de_DE.ISO-8859-1");
  const ProgramRun r = box_->run({ODBC_CLIENT_UNIXODBC, "exec", "rdatest", "u", "p",
                                  "CREATE TABLE caf\xE9(n NVARCHAR(20), v TEXT)", "param:caf\xE9",
                                  "INSERT INTO caf\xE9 VALUES ('caf\xE9', ?)", "SELECT n FROM caf\xE9"},
                                 "", 60s, false);
  expectCleanRun(r, "Latin-1");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("value 1 rc 0 caf\xE9 bytes 4\n"), std::string::npos) << r.out;
  EXPECT_EQ(query("SELECT n, v FROM \"caf\xC3\xA9\""), std::vector<std::string>{"caf\xC3\xA9|caf\xC3\xA9"});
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

}  // namespace
