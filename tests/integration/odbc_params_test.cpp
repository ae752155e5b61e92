// Parameters and values as an application binds and reads them through
// unixODBC's library, in the "C" locale (most programs never call
// setlocale): the value that reaches the server, what is stored, the return
// code and the state of every record, and the count of parameter sets the
// execution processed. Each case is a line for one small program on
// unixODBC's library (python3 with ctypes, as pyodbc runs on it); what the
// peer stored is read by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/locale.h"
#include "support/odbc_apps.h"
#include "support/peer_database.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// One statement handle on an ODBC 3 connection (ODBC 2 with the argument
// "2", reading the states by SQLError; through iODBC's library with the
// argument "iodbc") with SQL_ATTR_PARAMS_PROCESSED_PTR set; a case a line
// of tab-separated fields:
//   param CTYPE SQLTYPE HEX LENGTH SQL  parameter 1 bound from the octets
//                                       HEX (HEX*N: repeated N times) with the
//                                       length/indicator LENGTH ("nts":
//                                       SQL_NTS), then SQLExecDirect
//   putdata CTYPE SQLTYPE HEX PIECE SQL the same value sent at execution
//                                       through SQLPutData in pieces of
//                                       PIECE octets
//   get CTYPE - - - SQL                 SQLExecDirect, SQLFetch and SQLGetData
//                                       of column 1 as CTYPE
//   bind CTYPE - - - SQL                the same with column 1 bound by
//                                       SQLBindCol before SQLFetch
//   exec - - - - SQL                    SQLExecDirect
// Each prints "RC STATES" (every record's state, joined by ","; "-" for
// none; with the argument "messages" each state followed by ":" and its
// message, the driver's prefixes in brackets left out), then for param and putdata the count of sets processed (the
// variable holds 99 before the call), for get and bind the value read (a
// number, or the octets in hex). A piece SQLPutData refuses ends the case
// with its own RC and STATES.
const char* const kHarness = R"PY(
import ctypes, struct, sys
odbc = ctypes.CDLL('libiodbc.so.2' if 'iodbc' in sys.argv[1:] else 'libodbc.so.2')
H, LEN = ctypes.c_void_p, ctypes.c_int64
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, H, ctypes.POINTER(H)]
odbc.SQLSetEnvAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
odbc.SQLSetStmtAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
odbc.SQLConnect.argtypes = [H, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short,
                            ctypes.c_char_p, ctypes.c_short]
odbc.SQLExecDirect.argtypes = [H, ctypes.c_char_p, ctypes.c_int]
odbc.SQLBindParameter.argtypes = [H, ctypes.c_ushort, ctypes.c_short, ctypes.c_short, ctypes.c_short,
                                  ctypes.c_uint64, ctypes.c_short, H, LEN, ctypes.POINTER(LEN)]
odbc.SQLParamData.argtypes = [H, ctypes.POINTER(H)]
odbc.SQLPutData.argtypes = [H, H, LEN]
odbc.SQLFetch.argtypes = [H]
odbc.SQLGetData.argtypes = [H, ctypes.c_ushort, ctypes.c_short, H, LEN, ctypes.POINTER(LEN)]
odbc.SQLBindCol.argtypes = [H, ctypes.c_ushort, ctypes.c_short, H, LEN, ctypes.POINTER(LEN)]
odbc.SQLFreeStmt.argtypes = [H, ctypes.c_ushort]
odbc.SQLGetDiagRec.argtypes = [ctypes.c_short, H, ctypes.c_short, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                               ctypes.c_char_p, ctypes.c_short, ctypes.POINTER(ctypes.c_short)]
odbc.SQLError.argtypes = [H, H, H, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_short,
                         ctypes.POINTER(ctypes.c_short)]
V2 = '2' in sys.argv[1:]
MESSAGES = 'messages' in sys.argv[1:]
FORMATS = {-16: 'i', 4: 'i', -18: 'I', -15: 'h', 5: 'h', -17: 'H', -26: 'b', -6: 'b', -28: 'B', -7: 'B',
           8: 'd', 7: 'f'}

def states(st):
    out = []
    while True:
        s, n, m, l = ctypes.create_string_buffer(6), ctypes.c_int(), ctypes.create_string_buffer(1024), ctypes.c_short()
        rc = odbc.SQLError(None, None, st, s, ctypes.byref(n), m, 1024, ctypes.byref(l)) if V2 else \
            odbc.SQLGetDiagRec(3, st, len(out) + 1, s, ctypes.byref(n), m, 1024, ctypes.byref(l))
        if rc not in (0, 1):
            return ','.join(out) or '-'
        out.append(s.value.decode() + (':' + m.value.decode().rpartition(']')[2] if MESSAGES else ''))

env, dbc, st = H(), H(), H()
assert odbc.SQLAllocHandle(1, None, ctypes.byref(env)) == 0
odbc.SQLSetEnvAttr(env, 200, H(2 if V2 else 3), 0)
assert odbc.SQLAllocHandle(2, env, ctypes.byref(dbc)) == 0
assert odbc.SQLConnect(dbc, b'rdatest', -3, b'u', -3, b'p', -3) in (0, 1)
assert odbc.SQLAllocHandle(3, dbc, ctypes.byref(st)) == 0
processed = ctypes.c_uint64()
assert odbc.SQLSetStmtAttr(st, 21, ctypes.cast(ctypes.byref(processed), H), 0) == 0
for line in sys.stdin.read().splitlines():
    op, ctype, sqltype, value, length, sql = line.split('\t')
    odbc.SQLFreeStmt(st, 0)
    odbc.SQLFreeStmt(st, 3)
    if op in ('param', 'putdata'):
        unit, _, times = value.partition('*')
        data = bytes.fromhex(unit) * int(times or 1)
        buf = ctypes.create_string_buffer(data, max(len(data), 1))
        ind = LEN(-100 if op == 'putdata' else -3 if length == 'nts' else int(length))
        odbc.SQLBindParameter(st, 1, 1, int(ctype), int(sqltype), 0 if op == 'putdata' else 20, 0,
                              ctypes.cast(buf, H), len(data), ctypes.byref(ind))
        processed.value = 99
        rc = odbc.SQLExecDirect(st, sql.encode(), -3)
        if op == 'putdata' and rc == 99:
            token = H()
            rc = odbc.SQLParamData(st, ctypes.byref(token))
            piece = int(length)
            for at in range(0, len(data), piece):
                part = ctypes.create_string_buffer(data[at:at + piece], len(data[at:at + piece]))
                rc = odbc.SQLPutData(st, ctypes.cast(part, H), len(data[at:at + piece]))
                if rc not in (0, 1):
                    break
            if rc in (0, 1, 99):
                rc = odbc.SQLParamData(st, ctypes.byref(token))
        print(rc, states(st), processed.value)
    elif op in ('get', 'bind'):
        buf, ind = ctypes.create_string_buffer(64), LEN()
        if op == 'bind':
            odbc.SQLFreeStmt(st, 2)
            odbc.SQLBindCol(st, 1, int(ctype), ctypes.cast(buf, H), 64, ctypes.byref(ind))
        rc = odbc.SQLExecDirect(st, sql.encode(), -3)
        if rc in (0, 1):
            rc = odbc.SQLFetch(st)
        if op == 'get' and rc in (0, 1):
            rc = odbc.SQLGetData(st, 1, int(ctype), ctypes.cast(buf, H), 64, ctypes.byref(ind))
        if rc not in (0, 1):
            print(rc, states(st))
            odbc.SQLFreeStmt(st, 2)
            continue
        fmt = FORMATS.get(int(ctype))
        shown = '' if rc not in (0, 1) else str(struct.unpack_from(fmt, buf.raw)[0]) if fmt else \
            buf.raw[:ind.value].hex().upper()
        print(rc, states(st), shown) if shown else print(rc, states(st))
        odbc.SQLFreeStmt(st, 2)
    else:
        print(odbc.SQLExecDirect(st, sql.encode(), -3), states(st))
    sys.stdout.flush()
)PY";

struct Case {
  const char* op;
  int16_t cType;
  int16_t sqlType;
  std::string value;   // octets
  std::string length;  // length/indicator, "nts", or the piece size of putdata
  std::string sql;     // "?" alone: INSERT INTO t VALUES (<case number>, ?)
  std::string want;    // what the program prints
  int repeat = 1;      // the value is `value` so many times over
};

class DriverManagerParameters : public PeerDatabaseTest {
 protected:
  DriverManagerParameters() : PeerDatabaseTest(RDADRIVER_PATH) {}
  void SetUp() override {
    PeerDatabaseTest::SetUp();
    startPeer();
    sql("CREATE TABLE t(k INTEGER PRIMARY KEY, v)");
    // The program never calls setlocale for its own: the "C" locale.
    box_->setEnv("LC_ALL", "C");
  }

  // Runs the cases in one program; each line is checked against its case.
  // Case i inserts under key i. With `odbc2` the program is an ODBC 2
  // application.
  void run(const std::vector<Case>& cases, bool odbc2 = false, bool messages = false, bool iodbc = false) {
    std::string input;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const std::string text = c.sql == "?" ? "INSERT INTO t VALUES (" + std::to_string(i) + ", ?)" : c.sql;
      std::string hex;
      for (const unsigned char octet : c.value) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", octet);
        hex += two;
      }
      input += std::string(c.op) + "\t" + std::to_string(c.cType) + "\t" + std::to_string(c.sqlType) + "\t" + hex + (c.repeat > 1 ? "*" + std::to_string(c.repeat) : "") + "\t" +
               (c.length.empty() ? "-" : c.length) + "\t" + text + "\n";
    }
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kHarness};
    if (odbc2) argv.push_back("2");
    if (messages) argv.push_back("messages");
    if (iodbc) argv.push_back("iodbc");
    const ProgramRun r = box_->run(argv, input, 120s);
    expectCleanRun(r, "parameter cases");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(r.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), cases.size()) << r.out << r.err;
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(lines[i], cases[i].want) << "case " << i << ": " << cases[i].op << " C " << cases[i].cType
                                         << " SQL " << cases[i].sqlType << " " << cases[i].sql;
  }

  // What key k holds: "type:value", a text as its octets in hex.
  std::string stored(size_t k) {
    const std::vector<std::string> rows = query(
        "SELECT typeof(v) || ':' || CASE WHEN typeof(v) = 'text' THEN hex(v) ELSE v END FROM t WHERE k = " +
        std::to_string(k));
    return rows.empty() ? "none" : rows[0];
  }
};

template <class T>
std::string bytesOf(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string utf16(const std::u16string& s) {
  std::string out;
  for (const char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// A length the application gives is the value's length, NULs included,
// whatever the two types; only SQL_NTS ends a text at its NUL. Narrow text
// in the "C" locale is UTF-8 where its bytes form it and each other byte
// the character of its value, whichever SQL type it is bound as, as the
// same text in the SQL statement is.
TEST_F(DriverManagerParameters, TextsArriveWholeAndNarrowTextAsUtf8) {
  const std::string nul("ab\0cd", 5);
  const std::string cafe = "caf\xE9!";
  // Long texts at execution, in pieces that end inside UTF-8 sequences:
  // more than one part of the wire's size once converted; and a converted
  // text of exactly two parts, whose last part is full.
  const std::string unit = "caf\xC3\xA9 \xE9";
  const std::vector<Case> cases = {
      {"param", 1, -9, nul, "5", "?", "0 - 1"},
      {"param", 1, -10, nul, "5", "?", "0 - 1"},
      {"param", 1, 12, nul, "5", "?", "0 - 1"},
      {"param", -8, 12, utf16(u"ab\0cd"s), "10", "?", "0 - 1"},
      {"param", -8, -9, utf16(u"ab\0cd"s), "10", "?", "0 - 1"},
      {"param", -8, 1, utf16(u"ab\0cd"s), "10", "?", "0 - 1"},
      {"param", 1, -9, nul, "nts", "?", "0 - 1"},
      {"param", 1, 12, cafe, "nts", "?", "0 - 1"},
      {"param", 1, -1, cafe, "nts", "?", "0 - 1"},
      {"param", 1, 1, cafe, "nts", "?", "0 - 1"},
      {"param", 1, -9, cafe, "nts", "?", "0 - 1"},
      {"putdata", 1, -1, unit, "7777", "?", "0 - 1", 8000},
      {"putdata", 1, 12, "xxx\xE9", "32000", "?", "0 - 1", 12800},
  };
  run(cases);
  for (size_t k : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(stored(k), "text:6162006364") << k;
  EXPECT_EQ(stored(6), "text:6162");
  for (size_t k : {7, 8, 9, 10}) EXPECT_EQ(stored(k), "text:636166C3A921") << k;
  std::string whole;
  for (int i = 0; i < 8000; ++i) whole += "caf\xC3\xA9 \xC3\xA9";
  EXPECT_TRUE(query("SELECT v FROM t WHERE k = 11") == std::vector<std::string>{whole}) << "64,000 octets, 72,000 sent";
  std::string twoParts;
  for (int i = 0; i < 12800; ++i) twoParts += "787878C3A9";
  EXPECT_TRUE(stored(12) == "text:" + twoParts) << "51,200 octets, 64,000 sent";
}

// A locale with a real code set reads narrow parameter text by it, whatever
// SQL type the text is bound as; wide text goes to the server as UTF-8
// there too.
TEST_F(DriverManagerParameters, NarrowParametersGoThroughALatin1Locale) {
  const std::string dir = compiledLocaleDir("de_DE.ISO-8859-1");
  if (dir.empty()) GTEST_SKIP() << "no Latin-1 locale can be made here (localedef de_DE ISO-8859-1)";
  box_->setEnv("LOCPATH", dir);
  box_->setEnv("LC_ALL", "de_DE.ISO-8859-1");
  const std::vector<Case> cases = {
      {"param", 1, 12, "caf\xE9", "nts", "?", "0 - 1"},
      {"param", 1, -9, "caf\xE9", "nts", "?", "0 - 1"},
      // Two Latin-1 characters, though the octets would be UTF-8.
      {"param", 1, 12, "\xC3\xA9", "nts", "?", "0 - 1"},
      {"param", -8, 12, utf16(u"caf\u00e9"), "8", "?", "0 - 1"},
  };
  run(cases);
  for (size_t k : {0, 1, 3}) EXPECT_EQ(stored(k), "text:636166C3A9") << k;
  EXPECT_EQ(stored(2), "text:C383C2A9");
}

// A value the conversion refuses answers the conversion's own state alone:
// nothing went to the server, so nothing was rolled back (no 40001).
TEST_F(DriverManagerParameters, ARefusedValueAnswersItsOwnStateAlone) {
  const std::vector<Case> cases = {
      {"param", 1, 4, "12x", "nts", "?", "-1 22018 0"},
      {"param", 1, 9, "", "0", "?", "-1 22018 0"},
      {"param", 1, 4, std::string(43, '1'), "nts", "?", "-1 22003 0"},
  };
  run(cases);
  EXPECT_EQ(query("SELECT count(*) FROM t"), std::vector<std::string>{"0"});
}

// A value refused as no value of its parameter's SQL type, or beyond what
// the type holds, says, after the state's own text, which parameter it is
// and why: text that is no number, wide text holding a value that is no
// character, narrow bytes the locale's code set does not read (a UTF-8
// locale here); text that is no date, time or timestamp, or one with a
// field out of range; a number beyond SMALLINT, INTEGER, TINYINT or BIT,
// as text, as a binary integer and as a double; more digits than a number
// has. The statement handle executes again after each.
TEST_F(DriverManagerParameters, ARefusedValueNamesItsParameterAndWhy) {
  box_->setEnv("LC_ALL", "C.UTF-8");
  const std::string refused = "-1 22018:Data exception - Error in assignment - parameter 1: ";
  const std::string noCharacter =
      "its text holds a value that is no character (a surrogate without its partner, or a value beyond U+10FFFF) 0";
  const std::string noDate = "-1 22018:Data value is not a valid ODBC-date-literal or ODBC-timestamp-literal - parameter 1: ";
  const std::string noTime = "-1 22018:Data value is not a valid ODBC-time-literal or ODBC-timestamp-literal - parameter 1: ";
  const std::string noStamp =
      "-1 22018:Data value is not a valid ODBC-date-literal, ODBC-time-literal or ODBC-timestamp-literal - parameter 1: ";
  const std::string overflow = "-1 22007:Datetime field overflow - parameter 1: ";
  const std::string range = "-1 22003:Data exception - Numeric value out of range - parameter 1: ";
  const std::string smallint = range + "its value is outside SMALLINT's range, -32768 to 32767 0";
  const std::vector<Case> cases = {
      {"param", 1, 4, "12x", "nts", "?", refused + "its text is no number 0"},
      {"param", -8, 8, utf16(u"1e"), "4", "?", refused + "its text is no number 0"},
      {"param", -8, 12, utf16(u"a") + "\x00\xD8"s + utf16(u"b"), "6", "?", refused + noCharacter},
      {"param", 1, 12, "caf\xE9", "nts", "?", refused + "its bytes are no text of the locale's code set 0"},
      {"param", 1, 4, "12", "nts", "?", "0 - 1"},
      {"param", 1, 9, "notadate", "nts", "?", noDate + "its text is no date, time or timestamp literal 0"},
      {"param", 1, 9, "12:34:56", "nts", "?", noDate + "its text is a time, which a DATE does not take 0"},
      {"param", -8, 10, utf16(u"2026-02-03"), "20", "?", noTime + "its text is a date, which a TIME does not take 0"},
      {"param", 1, 11, "", "0", "?", noStamp + "its text is empty 0"},
      {"param", 1, 11, std::string(70, '1'), "nts", "?",
       noStamp + "its text is longer than any date, time or timestamp literal 0"},
      {"param", 1, 9, "2026-02-30", "nts", "?", overflow + "a field of its value is out of range 0"},
      {"param", 1, 10, "2026-02-03 12:34:56.5", "nts", "?", overflow + "its value has a part the parameter's type drops 0"},
      {"param", 1, 5, "40000", "nts", "?", smallint},
      {"param", -16, 5, bytesOf<int32_t>(-32769), "4", "?", smallint},
      {"param", 8, 5, bytesOf(32768.0), "8", "?", smallint},
      {"param", 1, 4, "2147483648", "nts", "?", range + "its value is outside INTEGER's range, -2147483648 to 2147483647 0"},
      {"param", -16, -6, bytesOf<int32_t>(128), "4", "?", range + "its value is outside TINYINT's range, -128 to 127 0"},
      {"param", 1, -7, "2", "nts", "?", range + "its value is outside BIT's range, 0 to 1 0"},
      {"param", 1, 8, "1e999", "nts", "?", range + "its value is beyond the largest double 0"},
      {"param", 1, 4, std::string(43, '1'), "nts", "?",
       range + "its text is longer than the 42 characters a number may have 0"},
      {"param", 1, 5, "32767", "nts", "?", "0 - 1"},
  };
  run(cases, false, true);
  EXPECT_EQ(query("SELECT k, v FROM t ORDER BY k"), (std::vector<std::string>{"4|12", "20|32767"}));

  // The narrow ones through iODBC, which finds the driver by its path.
  sql("DELETE FROM t");
  std::ofstream(box_->dir() / "odbc.ini") << "[rdatest]\nDriver=" << RDADRIVER_PATH << "\n";
  std::vector<Case> narrow;
  for (const Case& c : cases)
    if (c.cType != -8) narrow.push_back(c);
  run(narrow, false, true, true);
}

// A fraction an integer parameter drops is told by a record that names
// the parameter and says why, as the refusals above do: text, a double, and
// a value of each for an INTEGER and a SMALLINT; a value without a fraction
// says nothing.
TEST_F(DriverManagerParameters, ADroppedFractionNamesItsParameter) {
  const std::string dropped =
      "1 01S07:Fractional truncation - parameter 1: its value has a fraction, which the parameter's integer type "
      "drops 1";
  const std::vector<Case> cases = {
      {"param", 1, 4, "2.5", "nts", "?", dropped},
      {"param", 8, 5, bytesOf(-2.75), "8", "?", dropped},
      {"param", 1, 5, "7.0", "nts", "?", "0 - 1"},
  };
  run(cases, false, true);
  EXPECT_EQ(query("SELECT k, v FROM t ORDER BY k"), (std::vector<std::string>{"0|2", "1|-2", "2|7"}));
}

// The same records through pyodbc (a text and an integer bound for DATE
// and SMALLINT by setinputsizes) and DBD::ODBC (bind_param with the SQL
// type), each statement executed again after the refusal.
TEST_F(DriverManagerParameters, PyodbcAndDbdOdbcSeeTheRefusedParameterNamed) {
  // What the two refusals say of parameter n, and that the next value ran.
  const auto told = [](int n) {
    const std::string p = " - parameter " + std::to_string(n) + ": ";
    return "22018 Data value is not a valid ODBC-date-literal or ODBC-timestamp-literal" + p +
           "its text is no date, time or timestamp literal\nstored\n22003 Data exception - Numeric value out of range" +
           p + "its value is outside SMALLINT's range, -32768 to 32767\nstored\n";
  };
  const ProgramRun py = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=True)\n"
       "cur = c.cursor()\n"
       "for k, (kind, value) in enumerate(((pyodbc.SQL_TYPE_DATE, 'notadate'), (pyodbc.SQL_TYPE_DATE, '2026-02-03'),\n"
       "                                   (pyodbc.SQL_SMALLINT, 40000), (pyodbc.SQL_SMALLINT, 7))):\n"
       "    cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (kind, 10, 0)])\n"
       "    try:\n"
       "        cur.execute('INSERT INTO t VALUES (?, ?)', k, value)\n"
       "        print('stored')\n"
       "    except pyodbc.Error as e:\n"
       "        print(e.args[0], e.args[1].split(']')[-1].rsplit(' (', 2)[0])\n"
       "c.close()\n"});
  expectCleanRun(py, "pyodbc");
  EXPECT_EQ(py.status, 0) << py.out << py.err;
  EXPECT_EQ(py.out, told(2)) << py.err;

  if (std::system("/usr/bin/perl -MDBD::ODBC -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "DBD::ODBC is not installed (libdbd-odbc-perl)";
  const ProgramRun pl = box_->run({"/usr/bin/perl", "-e",
                                   "use DBI qw(:sql_types);\n"
                                   "my $d = DBI->connect('dbi:ODBC:DSN=rdatest', 'u', 'p',\n"
                                   "  {RaiseError => 0, PrintError => 0, AutoCommit => 1});\n"
                                   "my $s = $d->prepare('INSERT INTO t VALUES (?, ?)');\n"
                                   "my $k = 10;\n"
                                   "for my $case ([SQL_TYPE_DATE, 'notadate'], [SQL_TYPE_DATE, '2026-02-03'],\n"
                                   "              [SQL_SMALLINT, 40000], [SQL_SMALLINT, 7]) {\n"
                                   "  $s->bind_param(1, $k++, SQL_INTEGER);\n"
                                   "  $s->bind_param(2, $case->[1], $case->[0]);\n"
                                   "  my $n = $s->execute;\n"
                                   "  my ($text) = ($s->errstr // '') =~ /\\](?!.*\\])(.*?) \\(SQL-/s;\n"
                                   "  print defined $n ? \"stored\\n\" : $s->state . ' ' . $text . \"\\n\";\n"
                                   "}\n"
                                   "$d->disconnect;\n"});
  expectCleanRun(pl, "DBD::ODBC");
  EXPECT_EQ(pl.status, 0) << pl.out << pl.err;
  EXPECT_EQ(pl.out, told(2)) << pl.err;
  EXPECT_EQ(query("SELECT k, v FROM t ORDER BY k, v"),
            (std::vector<std::string>{"1|2026-02-03", "3|7", "11|2026-02-03", "13|7"}));
}

// Integer SQL types take the values of their range, whichever integer C
// type carries them (SQL_C_LONG is SQL_C_SLONG's older name); a fraction an
// integer drops, on the way in or out, is told with 01S07; 22003 is 22003
// to an ODBC 3 application.
TEST_F(DriverManagerParameters, IntegersKeepTheirRangeAndADroppedFractionIsTold) {
  const std::vector<Case> cases = {
      {"param", 8, 4, bytesOf(1.5), "8", "?", "1 01S07 1"},
      {"param", 8, 5, bytesOf(-2.0), "8", "?", "0 - 1"},
      {"param", -16, -6, bytesOf<int32_t>(127), "4", "?", "0 - 1"},
      {"param", 4, -6, bytesOf<int32_t>(5), "4", "?", "0 - 1"},
      {"param", 4, 5, bytesOf<int32_t>(-32768), "4", "?", "0 - 1"},
      {"param", 5, -6, bytesOf<int16_t>(-128), "2", "?", "0 - 1"},
      {"param", -16, -6, bytesOf<int32_t>(128), "4", "?", "-1 22003 0"},
      {"param", -16, -6, bytesOf<int32_t>(-129), "4", "?", "-1 22003 0"},
      {"param", -16, 5, bytesOf<int32_t>(32768), "4", "?", "-1 22003 0"},
      {"param", 8, 5, bytesOf(40000.0), "8", "?", "-1 22003 0"},
      {"get", -16, 0, "", "", "SELECT 2.5", "1 01S07 2"},
      {"get", -16, 0, "", "", "SELECT -2.0", "0 - -2"},
      {"get", -15, 0, "", "", "SELECT '7.25'", "1 01S07 7"},
      {"get", -15, 0, "", "", "SELECT 99999", "-1 22003"},
  };
  run(cases);
  const std::vector<std::string> want = {"integer:1", "integer:-2", "integer:127", "integer:5", "integer:-32768",
                                         "integer:-128"};
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(stored(k), want[k]) << k;
  EXPECT_EQ(query("SELECT count(*) FROM t"), std::vector<std::string>{std::to_string(want.size())});
}

// A statement takes the parameters of the markers it has: one still bound
// from an earlier statement, waiting for data at execution or with a
// length no buffer has, plays no part in a statement without markers.
TEST_F(DriverManagerParameters, AStatementUsesTheParametersOfItsMarkersOnly) {
  const std::vector<Case> cases = {
      {"param", 1, 12, "a", "-2", "SELECT 1", "0 - 1"},
      {"param", 1, 12, "a", "1000000000000", "SELECT 1", "0 - 1"},
      {"param", 1, 12, "a", "-2", "INSERT INTO t VALUES (1, 'no marker')", "0 - 1"},
  };
  run(cases);
  EXPECT_EQ(stored(1), "text:6E6F206D61726B6572");
}

// Character data comes in pieces for every character SQL type, narrow or
// wide, fixed or varying; a second piece of a value that has none is an
// error with an error's state.
TEST_F(DriverManagerParameters, CharacterValuesComeInPiecesForEveryCharacterType) {
  const std::vector<Case> cases = {
      {"putdata", 1, 1, "abcdef", "2", "?", "0 - 1"},
      {"putdata", 1, -8, "abcdef", "4", "?", "0 - 1"},
      {"putdata", -8, -8, utf16(u"abcdef"), "4", "?", "0 - 1"},
      {"putdata", -8, 1, utf16(u"caf\u00e9!"), "2", "?", "0 - 1"},
      {"putdata", 1, 1, "caf\xC3\xA9!", "1", "?", "0 - 1"},
      {"putdata", 4, 4, bytesOf<int32_t>(7), "4", "?", "-1 HY019 0", 2},
  };
  run(cases);
  for (size_t k : {0, 1, 2}) EXPECT_EQ(stored(k), "text:616263646566") << k;
  for (size_t k : {3, 4}) EXPECT_EQ(stored(k), "text:636166C3A921") << k;
  EXPECT_EQ(stored(5), "none");
}

// A NULL has no value to convert: it is sent whatever C type it was bound
// with; a value of that C type is still refused.
TEST_F(DriverManagerParameters, ANullGoesWhateverItsCTypeConvertsTo) {
  const std::vector<Case> cases = {
      {"param", 1, -3, "", "-1", "?", "0 - 1"},
      {"param", 1, -4, "ab", "-1", "?", "0 - 1"},
      {"param", 4, -2, bytesOf<int32_t>(1), "-1", "?", "0 - 1"},
      {"param", 1, -3, "ab", "2", "?", "-1 07006 0"},
  };
  run(cases);
  for (size_t k : {0, 1, 2}) EXPECT_EQ(query("SELECT typeof(v) FROM t WHERE k = " + std::to_string(k)),
                                       std::vector<std::string>{"null"}) << k;
  EXPECT_EQ(stored(3), "none");
}

// DECIMAL columns (the peer's BIGINT is DECIMAL(19,0)) read as every
// numeric C type as NUMERIC columns do, bound or through SQLGetData: the
// values that fit, 22003 for those that do not. Parameters alike: a double
// into TINYINT and DECIMAL, a text with a fraction into INTEGER (its whole
// part, 01S07).
TEST_F(DriverManagerParameters, DecimalColumnsAndParametersConvertAsNumbers) {
  sql("CREATE TABLE b(k INTEGER PRIMARY KEY, v BIGINT);"
      "INSERT INTO b VALUES (1, 5), (2, 3000000000), (3, -70000), (4, 100), (5, 1)");
  const std::vector<Case> cases = {
      {"bind", -16, 0, "", "", "SELECT v FROM b WHERE k = 1", "0 - 5"},
      {"get", -16, 0, "", "", "SELECT v FROM b WHERE k = 1", "0 - 5"},
      {"bind", 4, 0, "", "", "SELECT v FROM b WHERE k = 3", "0 - -70000"},
      {"bind", -16, 0, "", "", "SELECT v FROM b WHERE k = 2", "-1 22003"},
      {"get", -18, 0, "", "", "SELECT v FROM b WHERE k = 2", "0 - 3000000000"},
      {"get", -15, 0, "", "", "SELECT v FROM b WHERE k = 3", "-1 22003"},
      {"bind", -15, 0, "", "", "SELECT v FROM b WHERE k = 4", "0 - 100"},
      {"get", -6, 0, "", "", "SELECT v FROM b WHERE k = 4", "0 - 100"},
      {"get", -7, 0, "", "", "SELECT v FROM b WHERE k = 5", "0 - 1"},
      {"get", -7, 0, "", "", "SELECT v FROM b WHERE k = 4", "-1 22003"},
      {"bind", 8, 0, "", "", "SELECT v FROM b WHERE k = 2", "0 - 3000000000.0"},
      {"get", 7, 0, "", "", "SELECT v FROM b WHERE k = 3", "0 - -70000.0"},
      {"param", 8, -6, bytesOf(5.0), "8", "?", "0 - 1"},
      {"param", 8, -6, bytesOf(-1.5), "8", "?", "1 01S07 1"},
      {"param", 8, -6, bytesOf(300.0), "8", "?", "-1 22003 0"},
      {"param", 8, 3, bytesOf(2.0), "8", "?", "0 - 1"},
      {"param", 1, 4, "1.5", "nts", "?", "1 01S07 1"},
      {"param", 1, 5, "-2.75", "nts", "?", "1 01S07 1"},
      {"param", 1, 4, "1.5x", "nts", "?", "-1 22018 0"},
  };
  run(cases);
  const std::vector<std::pair<size_t, std::string>> want = {
      {12, "integer:5"}, {13, "integer:-1"}, {14, "none"}, {15, "real:2.0"},
      {16, "integer:1"}, {17, "integer:-2"}, {18, "none"}};
  for (const auto& [k, v] : want) EXPECT_EQ(stored(k), v) << k;
}

// A date or time whose fields are out of range is none: read as a date,
// time or timestamp structure it gives 22007, as such a parameter does.
TEST_F(DriverManagerParameters, ImpossibleDatesAndTimesAreRefusedWhenRead) {
  const std::vector<Case> cases = {
      {"get", 11, 0, "", "", "SELECT '2026-02-30 25:61:61'", "-1 22007"},
      {"get", 11, 0, "", "", "SELECT '2026-02-30 12:00:00'", "-1 22007"},
      {"get", 9, 0, "", "", "SELECT '2026-13-01'", "-1 22007"},
      {"bind", 10, 0, "", "", "SELECT '24:00:00'", "-1 22007"},
      {"get", 11, 0, "", "", "SELECT '2024-02-29 23:59:59'", "0 - E80702001D0017003B003B0000000000"},
      {"get", 1, 0, "", "", "SELECT '2026-02-30'", "0 - 323032362D30322D3330"},
  };
  run(cases);
}

// A text bound as a date, time or timestamp must hold one, narrow or wide,
// as it stands or in its escape clause, blanks around it aside: anything
// else is 22018 (22005 to an ODBC 2 application) and an impossible date or
// time 22007 (22008), and nothing reaches the server. What a DATE keeps of
// a timestamp is its date when the time is midnight (else 22008, 22007 to
// ODBC 3), what a TIME keeps its time when there is no fraction; a
// TIMESTAMP takes a date at midnight and a time on the current date;
// date, time and timestamp structures alike. The same values in the
// statement's text answer the same states.
TEST_F(DriverManagerParameters, DateAndTimeTextsAreCheckedBeforeTheyAreSent) {
  const struct {
    int16_t sqlType;
    const char* text;
    const char* sent;   // what the server stores; "" for a refused value
    const char* state;  // ODBC 3 state of a refused value
  } rows[] = {
      {9, "2026-02-03", "2026-02-03", ""},
      {91, "{d '2026-02-03'}", "2026-02-03", ""},
      {9, "  {D'2026-02-03'}  ", "2026-02-03", ""},
      {9, " 2024-02-29 ", "2024-02-29", ""},
      {9, "2026-02-03 00:00:00", "2026-02-03", ""},
      {9, "{ts '2026-02-03 00:00:00.000'}", "2026-02-03", ""},
      {10, "12:34:56", "12:34:56", ""},
      {92, "{t '23:59:59'}", "23:59:59", ""},
      {10, "2026-02-03 12:34:56", "12:34:56", ""},
      {10, "2026-02-03 12:34:56.000", "12:34:56", ""},
      {11, "2026-02-03 12:34:56.123456789", "2026-02-03 12:34:56.123456789", ""},
      {93, "{ts '2026-02-03 12:34:56.25'}", "2026-02-03 12:34:56.25", ""},
      {11, "2026-02-03 12:34:56", "2026-02-03 12:34:56", ""},
      {11, "2026-02-03 12:34:56.1234567890", "2026-02-03 12:34:56.123456789", ""},
      {11, "{d '2026-02-03'}", "2026-02-03 00:00:00", ""},
      {11, "12:34:56", "today 12:34:56", ""},
      {9, "notadate", "", "22018"},
      {9, "2026-02-30", "", "22007"},
      {9, "2026-13-01", "", "22007"},
      {9, "2026-02-03x", "", "22018"},
      {9, "12:34:56", "", "22018"},
      {9, "2026-02-03 12:00:00", "", "22007"},
      {9, "{t '12:34:56'}", "", "22018"},
      {9, "{d '2026-02-03 00:00:00'}", "", "22018"},
      {9, "{d '2026-02-03'", "", "22018"},
      {9, "x'2026-02-03'", "", "22018"},
      {9, "'2026-02-03'", "", "22018"},
      {9, "{d '2026-02-30'}", "", "22007"},
      {10, "25:00:00", "", "22007"},
      {10, "2026-02-03", "", "22018"},
      {10, "2026-02-03 12:34:56.5", "", "22007"},
      {11, "2026-02-03 24:00:00", "", "22007"},
      {11, "2026-02-03T12:34:56", "", "22018"},
      {11, "2026-02-03 12:34:56.1234567891", "", "22007"},
      {11, "{ts '2026-02-03 12:34:56'} x", "", "22018"},
  };
  const auto shown = [](const std::string& sent, const std::string& today) {
    return sent.rfind("today ", 0) == 0 ? today + sent.substr(5) : sent;
  };
  const auto todayText = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text);
  };
  struct Date {
    int16_t year, month, day;
  };
  struct Time {
    int16_t hour, minute, second;
  };
  struct Stamp {
    int16_t year, month, day, hour, minute, second;
    uint32_t fraction;
  };
  const struct {
    int16_t cType;
    int16_t sqlType;
    std::string value;
    const char* sent;
    const char* state;
  } structures[] = {
      {11, 9, bytesOf(Stamp{2026, 2, 3, 0, 0, 0, 0}), "2026-02-03", ""},
      {11, 9, bytesOf(Stamp{2026, 2, 3, 12, 0, 0, 0}), "", "22007"},
      {11, 10, bytesOf(Stamp{2026, 2, 3, 12, 34, 56, 0}), "12:34:56", ""},
      {11, 10, bytesOf(Stamp{2026, 2, 3, 12, 34, 56, 500000000}), "", "22007"},
      {9, 11, bytesOf(Date{2026, 2, 3}), "2026-02-03 00:00:00", ""},
      {10, 11, bytesOf(Time{12, 34, 56}), "today 12:34:56", ""},
  };
  for (const bool odbc2 : {false, true}) {
    SCOPED_TRACE(odbc2 ? "ODBC 2" : "ODBC 3");
    sql("DELETE FROM t");
    std::vector<Case> cases;
    std::vector<std::string> sent;  // what each case stores
    const auto add = [&](Case c, const std::string& state, const std::string& stored) {
      const std::string s = odbc2 ? (state == "22018" ? "22005" : state == "22007" ? "22008" : state) : state;
      c.want = s.empty() ? "0 - 1" : "-1 " + s + " 0";
      if (odbc2 && c.sqlType > 90) c.sqlType = static_cast<int16_t>(c.sqlType - 82);
      cases.push_back(c);
      sent.push_back(stored);
    };
    for (const auto& r : rows) {
      const std::string text = r.text;
      add({"param", 1, r.sqlType, text, "nts", "?", ""}, r.state, r.sent);
      add({"param", 1, r.sqlType, text, std::to_string(text.size()), "?", ""}, r.state, r.sent);
      const std::u16string wide(text.begin(), text.end());
      add({"param", -8, r.sqlType, utf16(wide), std::to_string(2 * wide.size()), "?", ""}, r.state, r.sent);
    }
    for (const auto& r : structures)
      add({"param", r.cType, r.sqlType, r.value, std::to_string(r.value.size()), "?", ""}, r.state, r.sent);
    // Wide characters that are no digits, and an empty text.
    add({"param", -8, 9, utf16(u"\uFF12026-02-03"), "22", "?", ""}, "22018", "");
    add({"param", 1, 9, "", "0", "?", ""}, "22018", "");
    const std::string before = todayText();
    run(cases, odbc2);
    const std::string after = todayText();
    for (size_t k = 0; k < cases.size(); ++k) {
      const std::vector<std::string> v = query("SELECT v FROM t WHERE k = " + std::to_string(k));
      const std::string got = v.empty() ? "" : v[0];
      if (got != shown(sent[k], before)) {
        EXPECT_EQ(got, shown(sent[k], after)) << "case " << k;
      }
    }
  }
  // The literal road: the same values in the statement's text, which the
  // server reads. A literal that is no date is its invalid datetime format
  // (22007), where a parameter's text is a character value that converts to
  // none (22018).
  run({{"exec", 0, 0, "", "", "SELECT {d '2026-02-30'}", "-1 22007"},
       {"exec", 0, 0, "", "", "SELECT {d 'notadate'}", "-1 22007"},
       {"exec", 0, 0, "", "", "SELECT {t '25:00:00'}", "-1 22007"},
       {"exec", 0, 0, "", "", "SELECT {ts '2026-02-03 24:00:00'}", "-1 22007"}});
}

// On both roads of autocommit mode, as pyodbc binds a text it is told is a
// date, time or timestamp (SQL_C_WCHAR): a value that holds none is
// refused before anything is sent, and the transaction it came in goes on
// as it was, committed or not.
class DriverManagerParameterRoads : public DriverManagerParameters, public ::testing::WithParamInterface<PeerRoad> {};

TEST_P(DriverManagerParameterRoads, PyodbcDateTextsAreCheckedAndARefusalLeavesTheTransaction) {
  startPeer(GetParam().options);
  sql("CREATE TABLE d(k INTEGER, v)");
  const ProgramRun r = box_->run(
      {"/usr/bin/python3", "-c",
       "import pyodbc\n"
       "cases = [(pyodbc.SQL_TYPE_DATE, '2026-02-03'), (pyodbc.SQL_TYPE_DATE, 'notadate'),\n"
       "         (pyodbc.SQL_TYPE_DATE, '2026-02-30'), (pyodbc.SQL_TYPE_TIME, '{t \\'12:34:56\\'}'),\n"
       "         (pyodbc.SQL_TYPE_TIMESTAMP, '2026-02-03 12:34:56.5'), (pyodbc.SQL_TYPE_TIME, '24:00:00')]\n"
       "for auto in (True, False):\n"
       "    c = pyodbc.connect('DSN=rdatest;UID=u;PWD=p', autocommit=auto)\n"
       "    cur = c.cursor()\n"
       "    for k, (kind, text) in enumerate(cases):\n"
       "        cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (kind, 0, 0)])\n"
       "        try:\n"
       "            cur.execute('INSERT INTO d VALUES (?, ?)', (100 if auto else 200) + k, text)\n"
       "            print('ok')\n"
       "        except pyodbc.Error as e:\n"
       "            print('error', e.args[0])\n"
       "    cur.setinputsizes([(pyodbc.SQL_TYPE_DATE, 0, 0)])\n"
       "    try:\n"
       "        print('select', cur.execute('SELECT ?', 'notadate').fetchone()[0])\n"
       "    except pyodbc.Error as e:\n"
       "        print('select error', e.args[0])\n"
       "    if not auto:\n"
       "        c.commit()\n"
       "    c.close()\n"});
  expectCleanRun(r, "pyodbc");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string each = "ok\nerror 22018\nerror 22007\nok\nok\nerror 22007\nselect error 22018\n";
  EXPECT_EQ(r.out, each + each);
  EXPECT_EQ(query("SELECT k, v FROM d ORDER BY k"),
            (std::vector<std::string>{"100|2026-02-03", "103|12:34:56", "104|2026-02-03 12:34:56.5", "200|2026-02-03",
                                      "203|12:34:56", "204|2026-02-03 12:34:56.5"}));
}

INSTANTIATE_TEST_SUITE_P(Roads, DriverManagerParameterRoads, ::testing::ValuesIn(peerRoads()), PeerRoadName());

// Each tiny-integer C type takes its own range, bound or through
// SQLGetData, from every kind of number: SQL_C_TINYINT and SQL_C_STINYINT
// -128..127, SQL_C_UTINYINT 0..255; beyond it 22003, never another value.
// The unsigned types refuse a negative number alike.
TEST_F(DriverManagerParameters, TinyIntegersTakeTheRangeOfTheirOwnCType) {
  sql("CREATE TABLE n(k INTEGER PRIMARY KEY, i INTEGER, b BIGINT, v VARCHAR(20));"
      "INSERT INTO n VALUES (1, 200, 200, '200'), (2, -1, -1, '-1'), (3, 127, 127, '127'), (4, -128, -128, '-128'),"
      "(5, 255, 255, '255'), (6, 256, 256, '256'), (7, 128, 128, '128'), (8, -129, -129, '-129')");
  std::vector<Case> cases;
  const struct {
    int k;
    const char* tiny;    // SQL_C_TINYINT and SQL_C_STINYINT
    const char* utiny;   // SQL_C_UTINYINT
  } rows[] = {{1, "-1 22003", "0 - 200"}, {2, "0 - -1", "-1 22003"},   {3, "0 - 127", "0 - 127"},
              {4, "0 - -128", "-1 22003"}, {5, "-1 22003", "0 - 255"}, {6, "-1 22003", "-1 22003"},
              {7, "-1 22003", "0 - 128"}, {8, "-1 22003", "-1 22003"}};
  for (const char* column : {"i", "b", "v"}) {
    for (const auto& r : rows) {
      const std::string q = "SELECT "s + column + " FROM n WHERE k = " + std::to_string(r.k);
      cases.push_back({"get", -6, 0, "", "", q, r.tiny});
      cases.push_back({"bind", -26, 0, "", "", q, r.tiny});
      cases.push_back({"get", -28, 0, "", "", q, r.utiny});
      cases.push_back({"bind", -28, 0, "", "", q, r.utiny});
    }
  }
  // The other unsigned types refuse a negative number too.
  for (const int16_t c : {-17, -18}) {
    cases.push_back({"get", c, 0, "", "", "SELECT i FROM n WHERE k = 2", "-1 22003"});
    cases.push_back({"bind", c, 0, "", "", "SELECT v FROM n WHERE k = 2", "-1 22003"});
  }
  run(cases);
}

// A text holding a timestamp reads as a timestamp, a date or a time
// structure, from a TEXT column as from a VARCHAR one: a date drops the
// time with 01S07 where it is not midnight, a time drops a fraction with
// 01S07; a date text reads as a timestamp at midnight. A text that holds
// no value of the kind asked for is 22018.
TEST_F(DriverManagerParameters, DateAndTimeTextsReadAsTheStructuresTheyHold) {
  sql("CREATE TABLE d(k INTEGER PRIMARY KEY, x TEXT, v VARCHAR(40));"
      "INSERT INTO d VALUES (1, '2024-02-29 12:34:56', '2024-02-29 12:34:56'),"
      "(2, '2024-02-29 00:00:00', '2024-02-29 00:00:00'), (3, '2024-02-29 12:34:56.25', '2024-02-29 12:34:56.25'),"
      "(4, '2024-02-29', '2024-02-29'), (5, '12:34:56', '12:34:56'), (6, 'soon', 'soon'),"
      "(7, '2024-02-29 12:34:56x', '2024-02-29x')");
  const std::string date = "E80702001D00";
  const std::string time = "0C0022003800";
  const struct {
    int k;
    const char* ts;
    std::string asDate;
    std::string asTime;
  } rows[] = {
      {1, "0 - E80702001D000C002200380000000000", "1 01S07 " + date, "0 - " + time},
      {2, "0 - E80702001D0000000000000000000000", "0 - " + date, "0 - 000000000000"},
      {3, "0 - E80702001D000C002200380080B2E60E", "1 01S07 " + date, "1 01S07 " + time},
      {4, "0 - E80702001D0000000000000000000000", "0 - " + date, "-1 22018"},
      {5, nullptr, "-1 22018", "0 - " + time},
      {6, "-1 22018", "-1 22018", "-1 22018"},
      {7, "-1 22018", "-1 22018", "-1 22018"},
  };
  std::vector<Case> cases;
  for (const char* column : {"x", "v"}) {
    for (const auto& r : rows) {
      const std::string q = "SELECT "s + column + " FROM d WHERE k = " + std::to_string(r.k);
      if (r.ts != nullptr) cases.push_back({"get", 11, 0, "", "", q, r.ts});
      cases.push_back({"get", 9, 0, "", "", q, r.asDate});
      cases.push_back({"bind", 10, 0, "", "", q, r.asTime});
    }
  }
  run(cases);
}

// A DOUBLE reads as every integer C type and as a bit: the whole part,
// 01S07 where a fraction is dropped, 22003 where the whole part does not
// fit; a bit takes 0 and 1, a fraction between 0 and 2 with 01S07.
TEST_F(DriverManagerParameters, DoublesReadAsTinyIntegersAndBits) {
  sql("CREATE TABLE f(k INTEGER PRIMARY KEY, d DOUBLE);"
      "INSERT INTO f VALUES (1, 5.0), (2, -128.9), (3, 255.5), (4, 300.0), (5, -1.5), (6, -0.5), (7, 0.5), (8, 1.5),"
      "(9, 2.0), (10, 1.0), (11, 0.0)");
  const struct {
    int k;
    const char* tiny;
    const char* utiny;
    const char* bit;
  } rows[] = {
      {1, "0 - 5", "0 - 5", "-1 22003"},
      {2, "1 01S07 -128", "-1 22003", "-1 22003"},
      {3, "-1 22003", "1 01S07 255", "-1 22003"},
      {4, "-1 22003", "-1 22003", "-1 22003"},
      {5, "1 01S07 -1", "-1 22003", "-1 22003"},
      {6, "1 01S07 0", "1 01S07 0", "-1 22003"},
      {7, "1 01S07 0", "1 01S07 0", "1 01S07 0"},
      {8, "1 01S07 1", "1 01S07 1", "1 01S07 1"},
      {9, "0 - 2", "0 - 2", "-1 22003"},
      {10, "0 - 1", "0 - 1", "0 - 1"},
      {11, "0 - 0", "0 - 0", "0 - 0"},
  };
  std::vector<Case> cases;
  for (const auto& r : rows) {
    const std::string q = "SELECT d FROM f WHERE k = " + std::to_string(r.k);
    cases.push_back({"get", -6, 0, "", "", q, r.tiny});
    cases.push_back({"bind", -26, 0, "", "", q, r.tiny});
    cases.push_back({"get", -28, 0, "", "", q, r.utiny});
    cases.push_back({"get", -7, 0, "", "", q, r.bit});
    cases.push_back({"bind", -7, 0, "", "", q, r.bit});
  }
  run(cases);
}

// Every numeric C type the driver takes goes to every numeric SQL type:
// the value where the SQL type holds it, 22003 where it does not. A text
// that is a number too large for its SQL type is 22003; one that is no
// number (infinity, hexadecimal) 22018.
TEST_F(DriverManagerParameters, NumbersGoFromEveryNumericCTypeToEveryNumericSqlType) {
  const std::vector<Case> cases = {
      {"param", -6, 5, bytesOf<int8_t>(-5), "1", "?", "0 - 1"},
      {"param", -6, 4, bytesOf<int8_t>(100), "1", "?", "0 - 1"},
      {"param", -6, 8, bytesOf<int8_t>(-7), "1", "?", "0 - 1"},
      {"param", -6, 2, bytesOf<int8_t>(42), "1", "?", "0 - 1"},
      {"param", -7, 4, bytesOf<uint8_t>(1), "1", "?", "0 - 1"},
      {"param", -7, 3, bytesOf<uint8_t>(1), "1", "?", "0 - 1"},
      {"param", -18, 5, bytesOf<uint32_t>(7), "4", "?", "0 - 1"},
      {"param", -17, 4, bytesOf<uint16_t>(65535), "2", "?", "0 - 1"},
      {"param", 4, 8, bytesOf<int32_t>(123), "4", "?", "0 - 1"},
      {"param", 5, 7, bytesOf<int16_t>(-3), "2", "?", "0 - 1"},
      {"param", -18, -6, bytesOf<uint32_t>(100), "4", "?", "0 - 1"},
      {"param", -18, -7, bytesOf<uint32_t>(1), "4", "?", "0 - 1"},
      {"param", -16, 6, bytesOf<int32_t>(-2147483647 - 1), "4", "?", "0 - 1"},
      {"param", -17, 4, bytesOf<uint16_t>(1), "2", "?", "0 - 1"},
      {"param", 1, 4, "1e5", "nts", "?", "0 - 1"},
      // Refused: nothing is stored under these keys.
      {"param", -18, 5, bytesOf<uint32_t>(70000), "4", "?", "-1 22003 0"},
      {"param", -18, -6, bytesOf<uint32_t>(200), "4", "?", "-1 22003 0"},
      {"param", -6, -7, bytesOf<int8_t>(2), "1", "?", "-1 22003 0"},
      {"param", 1, 4, "1e400", "nts", "?", "-1 22003 0"},
      {"param", -8, 5, utf16(u"-1e400"), "12", "?", "-1 22003 0"},
      {"param", 1, 8, "1e400", "nts", "?", "-1 22003 0"},
      {"param", 1, 8, "inf", "nts", "?", "-1 22018 0"},
      {"param", 1, 4, "0x10", "nts", "?", "-1 22018 0"},
      {"param", 1, 8, "0x10", "nts", "?", "-1 22018 0"},
  };
  run(cases);
  const std::vector<std::string> want = {"integer:-5", "integer:100", "real:-7.0",      "integer:42",
                                         "integer:1",  "integer:1",   "integer:7",      "integer:65535",
                                         "real:123.0", "real:-3.0",   "integer:100",    "integer:1",
                                         "real:-2147483648.0", "integer:1", "integer:100000"};
  for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(stored(k), k < want.size() ? want[k] : "none") << k;
}

// Texts read as numbers are numbers whole: an exponent counts, a text with
// more after the number is none (22018), one too large for the C type is
// 22003, infinity and hexadecimal are no numbers.
TEST_F(DriverManagerParameters, TextsReadAsNumbersAreReadWhole) {
  sql("CREATE TABLE s(k INTEGER PRIMARY KEY, v VARCHAR(20));"
      "INSERT INTO s VALUES (1, '1e5'), (2, '12abc'), (3, '1e400'), (4, 'inf'), (5, '0x10'), (6, ' -2.5E1 ')");
  const std::vector<Case> cases = {
      {"get", -16, 0, "", "", "SELECT v FROM s WHERE k = 1", "0 - 100000"},
      {"bind", 8, 0, "", "", "SELECT v FROM s WHERE k = 1", "0 - 100000.0"},
      {"get", -16, 0, "", "", "SELECT v FROM s WHERE k = 2", "-1 22018"},
      {"get", 8, 0, "", "", "SELECT v FROM s WHERE k = 2", "-1 22018"},
      {"get", -16, 0, "", "", "SELECT v FROM s WHERE k = 3", "-1 22003"},
      {"get", 8, 0, "", "", "SELECT v FROM s WHERE k = 3", "-1 22003"},
      {"get", 8, 0, "", "", "SELECT v FROM s WHERE k = 4", "-1 22018"},
      {"get", -16, 0, "", "", "SELECT v FROM s WHERE k = 5", "-1 22018"},
      {"get", 8, 0, "", "", "SELECT v FROM s WHERE k = 5", "-1 22018"},
      {"get", -15, 0, "", "", "SELECT v FROM s WHERE k = 6", "0 - -25"},
  };
  run(cases);
}

// A marker no parameter is bound to: 07002 (07001 to an ODBC 2
// application), and nothing reaches the server; the same with one of two
// markers bound.
TEST_F(DriverManagerParameters, AMarkerWithoutParameterIsRefused) {
  for (const bool odbc2 : {false, true}) {
    SCOPED_TRACE(odbc2 ? "ODBC 2" : "ODBC 3");
    const std::string state = odbc2 ? "07001" : "07002";
    run({{"exec", 0, 0, "", "", "INSERT INTO t VALUES (1, ?)", "-1 " + state},
         {"param", 1, 12, "a", "nts", "INSERT INTO t VALUES (2, ?), (3, ?)", "-1 " + state + " 0"}},
        odbc2);
    EXPECT_EQ(query("SELECT count(*) FROM t"), std::vector<std::string>{"0"});
  }
}

// The count of parameter sets an execution processed: 1 once the set went
// to the server, whatever it answered; 0 when the execution failed before
// (above: a value refused).
TEST_F(DriverManagerParameters, EachExecutionWritesTheSetsItProcessed) {
  const std::vector<Case> cases = {
      {"param", 1, 12, "a", "nts", "SELECT ?", "0 - 1"},
      {"param", 1, 12, "a", "nts", "INSERT INTO nosuch VALUES (?)", "-1 42S02 1"},
      {"exec", 0, 0, "", "", "INSERT INTO t VALUES (100, 'x')", "0 -"},
      {"param", 4, 4, bytesOf<int32_t>(100), "4", "INSERT INTO t VALUES (?, 'y')", "-1 23000 1"},
      {"param", 4, 4, bytesOf<int32_t>(101), "4", "INSERT INTO t VALUES (?, 'y')", "0 - 1"},
  };
  run(cases);
}

}  // namespace
