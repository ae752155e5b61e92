// The ODBC call trace: the value formatters and the printers, called
// directly with fixed handle values, against the records written out by
// hand (the writer's blank before each 8-bit line, none before a wide one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "driver_fixture.h"
#include "src/odbc/connstr.h"
#include "src/odbc/exports.h"
#include "src/odbc/exports3.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/qvprnt.h"
#include "src/odbc/qvprntval.h"
#include "src/runtime/gutrace.h"
#include "support/call_trace.h"
#include "support/recordset.h"

namespace {

// The writer on the test's file with htrODBC open at `mask` and the trace
// switched on; the driver's own handle and switch come back afterwards.
class OdbcTrace : public CallTrace {
 protected:
  void SetUp() override {
    // The start-up comes before the writer is the test's (it opens its
    // handles), and after the process mutexes the writer's test support
    // makes, which it then keeps.
    ensureProcessMutexes();
    attachDriverOnce();
    CallTrace::SetUp();
    savedOdbc_ = htrODBC;
    savedJdbc_ = htrJDBC;
    savedFlag_ = ODBCTrace;
    start();
    // A fresh handle on the test's file receives the ODBC records. The driver's own handles were
    // saved just above, so TearDown puts them back.
    htrODBC = tr_open("qvsql", 63);
    htrJDBC = nullptr;
    // The printers check this switch. Tests that expect silence set it to 0 themselves.
    ODBCTrace = 1;
  }
  // Restores the driver's handles and switch before the base tear-down runs.
  void TearDown() override {
    htrODBC = savedOdbc_;
    htrJDBC = savedJdbc_;
    ODBCTrace = savedFlag_;
    CallTrace::TearDown();
  }

  TrHandle savedOdbc_ = nullptr;
  TrHandle savedJdbc_ = nullptr;
  int32_t savedFlag_ = 0;
};

// Turns a fixed integer into a typed pointer, so records show known handle values such as
// hstmt=0x10.
template <class T>
T* at(uintptr_t address) {
  return reinterpret_cast<T*>(address);
}

const auto kEnv = at<void>(0x20);
const auto kDbc = at<void>(0x30);
const auto kStmt = at<void>(0x10);

// Formats with %p, the way the records print caller buffer addresses, so expected text can name
// real stack addresses.
std::string ptr(const void* p) {
  char s[32];
  std::snprintf(s, sizeof s, "%p", p);
  return s;
}

// ---- Value formatters ----

TEST_F(OdbcTrace, LengthLinesByModeAndSpecialValue) {
  // Above 32 bits, so the pointer mode must print the full SQLLEN, and 5000000000 comes out
  // unchanged.
  const SQLLEN big = 5000000000;
  const SQLSMALLINT neg = -4;
  const SQLINTEGER thirty = 30;
  // kQvLenValue prints the length argument itself. The pointer modes read through the pointer at
  // full, 16- or 32-bit width and print <NULL> for a null pointer.
  QVGetpcbValue("cbSqlStr", nullptr, SQL_NTS, kQvLenValue);
  // -7 has no special name, so it prints as a number.
  QVGetpcbValue("cbValue", nullptr, -7, kQvLenValue);
  QVGetpcbValue("pcbValue", &big, 0, kQvLenPtr);
  QVGetpcbValue("pcbValue", nullptr, 0, kQvLenPtr);
  // Read as 16 bits, -4 is still named SQL_NO_TOTAL.
  QVGetpcbValue("pcbDesc", &neg, 0, kQvLenPtr16);
  QVGetpcbValue("StringLength", &thirty, 0, kQvLenPtr32);
  QVGetpcbValue("x", &thirty, 0, 9);  // an unknown mode writes nothing
  // The special negative lengths print by name: -1, -2 and -5 become SQL_NULL_DATA,
  // SQL_DATA_AT_EXEC and SQL_DEFAULT_PARAM.
  for (SQLLEN n : {-1, -2, -5}) QVGetpcbValue("v", nullptr, n, kQvLenValue);
  EXPECT_EQ(trace(),
            "    cbSqlStr=SQL_NTS\n"
            "    cbValue=-7\n"
            "    pcbValue=5000000000\n"
            "    pcbValue=<NULL>\n"
            "    pcbDesc=SQL_NO_TOTAL\n"
            "    StringLength=30\n"
            "    v=SQL_NULL_DATA\n"
            "    v=SQL_DATA_AT_EXEC\n"
            "    v=SQL_DEFAULT_PARAM\n");
}

TEST_F(OdbcTrace, TextValuesAreCutAtTheirLengthTheirZeroAnd1023Bytes) {
  // A text of more than 1023 bytes gives two lines: a <TRUNCATED for printing> marker, then its
  // first 1023 bytes.
  const std::string longText(5000, 'x');
  const char withZero[] = "ab\0cd";
  const SQLSMALLINT three = 3;
  QVGetStrValue("szSqlStr", longText.c_str(), nullptr, SQL_NTS, kQvLenValue);
  // With SQL_NO_TOTAL the text is read up to its first zero, so "ab\0cd" prints as ab.
  QVGetStrValue("a", withZero, nullptr, SQL_NO_TOTAL, kQvLenValue);
  QVGetStrValue("b", "abcdef", nullptr, 3, kQvLenValue);
  // In kQvLenPtr16 mode the length comes through the pointer, 3 here, and the length argument is
  // ignored.
  QVGetStrValue("c", "abcdef", &three, 0, kQvLenPtr16);
  QVGetStrValue("d", nullptr, nullptr, 3, kQvLenValue);
  // A pointer mode with a null length pointer, or an unknown mode such as 7, prints <Invalid
  // pcbValue> instead of text.
  QVGetStrValue("e", "x", nullptr, 0, kQvLenPtr16);
  QVGetStrValue("f", "x", nullptr, 0, 7);
  // Negative lengths follow the special names. Any other negative, such as -9, prints <-ve
  // pcbValue>.
  QVGetStrValue("g", "x", nullptr, -1, kQvLenValue);
  QVGetStrValue("h", "x", nullptr, -2, kQvLenValue);
  QVGetStrValue("i", "x", nullptr, -5, kQvLenValue);
  QVGetStrValue("j", "x", nullptr, -9, kQvLenValue);
  // The trailing buffer size bounds the read: SQL_NTS over "abcdef" stops after 4 bytes.
  QVGetStrValue("k", "abcdef", nullptr, SQL_NTS, kQvLenValue, 4);  // an output buffer of 4 bytes
  EXPECT_EQ(trace(),
            "    szSqlStr=<TRUNCATED for printing>\n"
            "    szSqlStr=" + std::string(1023, 'x') + "\n"
            "    a=ab\n"
            "    b=abc\n"
            "    c=abc\n"
            "    d=<NULL>\n"
            "    e=<Invalid pcbValue>\n"
            "    f=<Invalid pcbValue>\n"
            "    g=<NULL DATA>\n"
            "    h=<DATA AT EXEC>\n"
            "    i=<SQL_DEFAULT_PARAM>\n"
            "    j=<-ve pcbValue>\n"
            "    k=abcd\n");
}

TEST_F(OdbcTrace, BoundValuesByTheirCType) {
  SQLLEN n = 4;
  // Timestamps print without zero padding or fraction, so 2024-02-29 13:05:09.5 shows as 2024-2-29
  // 13:5:9.
  TIMESTAMP_STRUCT ts{2024, 2, 29, 13, 5, 9, 500000000};
  const int32_t sl = -5;
  const uint32_t ul = 4000000000u;
  const int16_t ss = -3;
  const uint16_t us = 65535;
  const unsigned char byte = 200;
  const float f = 1.5f;
  const double d = 2.25;
  const wchar_t wide[] = L"wide";
  QVGetrgbValue("rgbValue", &ts, &n, 0, kQvLenPtr, SQL_C_TIMESTAMP);
  QVGetrgbValue("rgbValue", &ts, &n, 0, kQvLenPtr, SQL_C_TYPE_TIMESTAMP);
  // SQL_C_WCHAR and SQL_C_NUMERIC write no line, which is why the expected text has none for them.
  QVGetrgbValue("rgbValue", wide, &n, 0, kQvLenPtr, SQL_C_WCHAR);  // nothing
  QVGetrgbValue("rgbValue", &sl, &n, 0, kQvLenPtr, SQL_C_LONG);
  QVGetrgbValue("rgbValue", &ul, &n, 0, kQvLenPtr, SQL_C_ULONG);
  QVGetrgbValue("rgbValue", &ss, &n, 0, kQvLenPtr, SQL_C_SHORT);
  QVGetrgbValue("rgbValue", &us, &n, 0, kQvLenPtr, SQL_C_USHORT);
  QVGetrgbValue("rgbValue", &byte, &n, 0, kQvLenPtr, SQL_C_BIT);
  // SQL_C_TINYINT reads the byte as signed, so 200 becomes 200 - 256 = -56. SQL_C_BIT prints the
  // same byte as 200.
  QVGetrgbValue("rgbValue", &byte, &n, 0, kQvLenPtr, SQL_C_TINYINT);
  // Floating values print with six decimals as %f does: 1.5 gives 1.500000.
  QVGetrgbValue("rgbValue", &f, &n, 0, kQvLenPtr, SQL_C_FLOAT);
  QVGetrgbValue("rgbValue", &d, &n, 0, kQvLenPtr, SQL_C_DOUBLE);
  // For SQL_C_DATE the record shows the buffer's address, not its contents, hence ptr(&d) below.
  QVGetrgbValue("rgbValue", &d, &n, 0, kQvLenPtr, SQL_C_DATE);
  QVGetrgbValue("rgbValue", &d, &n, 0, kQvLenPtr, SQL_C_NUMERIC);  // nothing
  QVGetrgbValue("rgbValue", "text", &n, 0, kQvLenPtr, SQL_C_CHAR);
  QVGetrgbValue("rgbValue", nullptr, &n, 0, kQvLenPtr, SQL_C_CHAR);
  // A null indicator pointer gives <Invalid pcbValue>, and an unknown length mode such as 8 gives
  // Unknown pcbValue type=8, before any value is read.
  QVGetrgbValue("rgbValue", &d, nullptr, 0, kQvLenPtr, SQL_C_DOUBLE);
  QVGetrgbValue("rgbValue", &d, &n, 0, 8, SQL_C_DOUBLE);
  // An indicator of SQL_NULL_DATA replaces the value with <NULL DATA>.
  n = SQL_NULL_DATA;
  QVGetrgbValue("rgbValue", &d, &n, 0, kQvLenPtr, SQL_C_DOUBLE);
  EXPECT_EQ(trace(),
            "    rgbValue=2024-2-29 13:5:9\n"
            "    rgbValue=2024-2-29 13:5:9\n"
            "    rgbValue=-5\n"
            "    rgbValue=4000000000\n"
            "    rgbValue=-3\n"
            "    rgbValue=65535\n"
            "    rgbValue=200\n"
            "    rgbValue=-56\n"
            "    rgbValue=1.500000\n"
            "    rgbValue=2.250000\n"
            "    rgbValue=" + ptr(&d) + "\n"
            "    rgbValue=text\n"
            "    rgbValue=<NULL>\n"
            "    rgbValue=<Invalid pcbValue>\n"
            "    rgbValue=Unknown pcbValue type=8\n"
            "    rgbValue=<NULL DATA>\n");
}

// ---- Levels ----

TEST_F(OdbcTrace, LevelThreeDumpsEveryWideLineAndAnUnknownLevelWritesNothing) {
  // For each level: whether the call's records appear, and whether the wide text is also dumped in
  // hex.
  const struct {
    int32_t level;
    bool lines;
    bool dump;
  } levels[] = {{1, true, false}, {2, true, false}, {3, true, true}, {7, false, false}};
  for (const auto& l : levels) {
    // QvInitTrace accepts every level listed, 7 included. Its options take effect only when a call
    // begins, which QvTakeTraceOptions does here.
    ASSERT_EQ(QvInitTrace(0, -1, l.level), 1);
    QvTakeTraceOptions();  // as the next call begins
    // The switch is on for every level, yet level 7 still writes nothing, so the level alone
    // decides what reaches the file.
    EXPECT_EQ(ODBCTrace, 1);
    // The file is removed before each level, so trace() holds only that level's records.
    std::remove(file_.c_str());
    QVPrntSQLExecDirectW(1, SQL_SUCCESS, kStmt, const_cast<SQLWCHAR*>(L"SELECT 1"), SQL_NTS);
    const std::string t = trace();
    // Wide text goes on its own line after a break, with a leading blank, as in szSqlStr=\n SELECT
    // 1.
    EXPECT_EQ(t.find(" [TID = 7F2A]:SQLExecDirectW called: \n    hstmt=0x10\n    szSqlStr=\n SELECT 1\n") !=
                  std::string::npos,
              l.lines)
        << l.level << t;
    EXPECT_EQ(t.find("<Unicode Trace:Hex>") != std::string::npos, l.dump) << l.level << t;
    EXPECT_EQ(t.empty(), !l.lines) << l.level;
  }
  // Level 0 turns the switch off again, as the next test relies on.
  ASSERT_EQ(QvInitTrace(0, -1, 0), 1);
}

// Options a connect gives while another thread's call runs: that call, and
// a call nested in it, end with the switches and the masks it began with;
// the thread's next call takes the new ones.
TEST_F(OdbcTrace, OptionsGivenDuringAnotherThreadsCallApplyFromItsNextCall) {
  // Level 0 first, so the other thread's call begins with ODBCTrace at 0.
  ASSERT_EQ(QvInitTrace(0, -1, 0), 1);
  std::promise<void> begun;
  std::promise<void> given;
  std::future<void> begunSeen = begun.get_future();
  std::future<void> givenSeen = given.get_future();
  int32_t during = -1;
  int32_t nested = -1;
  int32_t next = -1;
  // The braced block is one call with a scope nested in it. The scope after the block is the
  // thread's next call.
  std::thread other([&] {
    {
      const QvCallTraceScope call;
      // The promises order the threads: the call has begun before the options change, and it reads
      // the switch only after they are given.
      begun.set_value();
      givenSeen.wait();
      during = ODBCTrace;
      TR_TRACE("src/test", htrODBC, 16, "during the call");
      const QvCallTraceScope inner;
      nested = ODBCTrace;
    }
    const QvCallTraceScope call;
    next = ODBCTrace;
    TR_TRACE("src/test", htrODBC, 16, "the next call");
  });
  begunSeen.wait();
  // Level 2, which turns the switch on, is given while the other thread is inside its call.
  ASSERT_EQ(QvInitTrace(0, -1, 2), 1);
  given.set_value();
  other.join();
  // The running call and its nested scope still see 0, so their line is dropped. Only the next
  // call sees 1 and writes its line.
  EXPECT_EQ(during, 0);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(next, 1);
  const std::string t = trace();
  EXPECT_EQ(t.find("during the call"), std::string::npos) << t;
  EXPECT_NE(t.find("the next call"), std::string::npos) << t;
  ASSERT_EQ(QvInitTrace(0, -1, 0), 1);
}

// ---- Records of one call per family ----

TEST_F(OdbcTrace, EnvironmentAndConnectionRecords) {
  SQLHENV env = kEnv;
  SQLHDBC dbc = kDbc;
  // Phase 1 writes the entry record and phase 2 the exit record.
  QVPrntSQLAllocEnv(1, SQL_SUCCESS, &env);
  // The entry prints the address of env, and the exit prints what env holds, 0x20.
  QVPrntSQLAllocEnv(2, SQL_SUCCESS, &env);
  QVPrntSQLAllocConnect(1, SQL_SUCCESS, kEnv, &dbc);
  // A null output pointer prints as <NULL> on the exit record.
  QVPrntSQLAllocConnect(2, SQL_ERROR, kEnv, nullptr);
  QVPrntSQLFreeConnect(1, SQL_SUCCESS, kDbc);
  QVPrntSQLFreeConnect(2, SQL_SUCCESS, kDbc);
  // A phase other than 1 or 2 writes nothing.
  QVPrntSQLFreeConnect(3, SQL_SUCCESS, kDbc);  // no such phase
  const std::string t = trace();
  // A regex because the file starts with a line of 70 asterisks carrying a qvprnt line number the
  // test does not fix.
  const std::regex expected(
      "^ \\[TID: 7F2A\\], qvprnt:[0-9]+: \\*{70}\n"
      " \\[TID = 7F2A\\]:SQLAllocEnv called:\n"
      "    phenv=" + ptr(&env) + "\n"
      " \\[TID = 7F2A\\]:SQLAllocEnv: returns SQL_SUCCESS\n"
      "    \\*phenv=0x20\n"
      " \\[TID = 7F2A\\]:SQLAllocConnect called:\n"
      "    henv=0x20\n"
      "    phdbc=" + ptr(&dbc) + "\n"
      " \\[TID = 7F2A\\]:SQLAllocConnect: returns SQL_ERROR\n"
      "    \\*phdbc=<NULL>\n"
      " \\[TID = 7F2A\\]:SQLFreeConnect called: \n"
      "    hdbc=0x30\n"
      " \\[TID = 7F2A\\]:SQLFreeConnect: returns SQL_SUCCESS\n$");
  EXPECT_TRUE(std::regex_match(t, expected)) << t;
}

TEST_F(OdbcTrace, ConnectRecordsHideUsersAndPasswords) {
  // User and password print as *** whatever their length: "bob" with length 3 and "secret" with
  // SQL_NTS both become ***.
  QVPrntSQLConnectW(1, SQL_SUCCESS, kDbc, const_cast<SQLWCHAR*>(L"rdatest"), SQL_NTS, const_cast<SQLWCHAR*>(L"bob"),
                    3, const_cast<SQLWCHAR*>(L"secret"), SQL_NTS);
  QVPrntSQLConnectW(1, SQL_SUCCESS, kDbc, nullptr, 0, nullptr, 0, nullptr, SQL_NTS);
  // Phase 2 of SQLConnectW prints only the result, without a blank before "returns".
  QVPrntSQLConnectW(2, SQL_ERROR, kDbc, nullptr, 0, nullptr, 0, nullptr, 0);
  // Every qualifying keyword is masked, also one inside another's value.
  wchar_t in[] = L"DSN=a;X=PWD=s1;PWD=s2;pwd = s3;User Id=ann;Password=pw;UID=u";
  wchar_t out[100];
  std::wcscpy(out, in);
  // Set as if the driver had written the output string. The exit record prints it as
  // pcbConnStrOut.
  SQLSMALLINT outLength = static_cast<SQLSMALLINT>(std::wcslen(out));
  QVPrntSQLDriverConnectW(1, SQL_SUCCESS, kDbc, nullptr, in, SQL_NTS, out, 100, &outLength, SQL_DRIVER_NOPROMPT);
  QVPrntSQLDriverConnectW(2, SQL_SUCCESS, kDbc, nullptr, in, SQL_NTS, out, 100, &outLength, SQL_DRIVER_NOPROMPT);
  // With a null input string and an unknown completion value, the record ends after
  // cbConnStrOutMax, with no fDriverCompletion line.
  QVPrntSQLDriverConnectW(1, SQL_SUCCESS, kDbc, nullptr, nullptr, 0, nullptr, 0, nullptr, 9);
  // Each masked value becomes one asterisk per character, a blank after '=' included: " s3" gives
  // *** and "u" gives *. Inside X's value only the PWD part is masked.
  const std::string masked = "DSN=a;X=PWD=**;PWD=**;pwd =***;User Id=***;Password=**;UID=*";
  // The printer masks a copy, so the caller's buffer keeps the real values.
  EXPECT_EQ(std::wstring(in), L"DSN=a;X=PWD=s1;PWD=s2;pwd = s3;User Id=ann;Password=pw;UID=u");  // untouched
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLConnectW called:\n"
            "    hdbc=0x30\n"
            "    wszDSN=\n rdatest\n"
            "    cbDSN=SQL_NTS\n"
            "    wszUID=\n ***\n"
            "    cbUID=3\n"
            "    wszAuthStr=\n ***\n"
            "    cbAuthStr=SQL_NTS\n"
            " [TID = 7F2A]:SQLConnectW called:\n"
            "    hdbc=0x30\n"
            "    wszDSN=<NULL>\n"
            "    cbDSN=0\n"
            "    wszUID=<NULL>\n"
            "    cbUID=0\n"
            "    wszAuthStr=<NULL>\n"
            "    cbAuthStr=SQL_NTS\n"
            " [TID = 7F2A]:SQLConnectW:returns SQL_ERROR\n"
            " [TID = 7F2A]:SQLDriverConnectW called:\n"
            "    hdbc=0x30\n"
            "    cbConnStrIn=SQL_NTS\n"
            "    wszConnStrIn=\n " + masked + "\n"
            "    cbConnStrOutMax=100\n"
            "    fDriverCompletion=SQL_DRIVER_NOPROMPT\n"
            " [TID = 7F2A]:SQLDriverConnectW: returns SQL_SUCCESS\n"
            "    pcbConnStrOut=" + std::to_string(outLength) + "\n"
            "    wszConnStrOut=\n " + masked + "\n"
            " [TID = 7F2A]:SQLDriverConnectW called:\n"
            "    hdbc=0x30\n"
            "    cbConnStrIn=0\n"
            "    wszConnStrIn=<NULL>\n"
            "    cbConnStrOutMax=0\n");
}

// The browse check traces a string it cannot use, and a complete one, with
// the user name and the password masked; also a password the driver reads
// after a blank.
TEST_F(OdbcTrace, BrowseCheckLinesHideUsersAndPasswords) {
  // This test uses its own handle name and mask; TearDown restores the saved handle either way.
  htrODBC = tr_open("qvbrowse", 127);
  wchar_t out[64];
  int16_t length = 0;
  // Without a DSN or driver keyword the check returns -1 and traces the unusable string. With DSN
  // it returns 0 and traces the complete string.
  EXPECT_EQ(QvCheckBrowseConnectStr(L"UID=bob;PWD=secret", out, 64, &length, 1), -1);
  // Here PWD is followed by a blank, not '=', and its value is still masked, one asterisk for each
  // of the six characters.
  EXPECT_EQ(QvCheckBrowseConnectStr(L"DSN=a;UID=bob;PWD secret", out, 64, &length, 2), 0);
  const std::string t = trace();
  EXPECT_NE(t.find("Driver or DSN keyword not found in input string UID=***;PWD=******"), std::string::npos) << t;
  EXPECT_NE(t.find("Complete browse connect string DSN=a;UID=***;PWD ******"), std::string::npos) << t;
  // Neither the user name nor the password appears anywhere in the file.
  EXPECT_EQ(t.find("secret"), std::string::npos) << t;
  EXPECT_EQ(t.find("bob"), std::string::npos) << t;
}

TEST_F(OdbcTrace, StatementRecords) {
  QVPrntSQLFetch(1, SQL_SUCCESS, kStmt);
  QVPrntSQLFetch(2, SQL_SUCCESS, kStmt);
  const std::string fetch = trace();
  EXPECT_EQ(fetch,
            " [TID = 7F2A]:SQLFetch Called: \n"
            "    hstmt=0x10\n"
            " [TID = 7F2A]:SQLFetch: returns SQL_SUCCESS\n");
  // Removing the file clears the fetch records, so the next expected text starts empty.
  std::remove(file_.c_str());
  const std::string sql(5000, 's');
  QVPrntSQLExecDirect(1, SQL_SUCCESS, kStmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // An ExecDirect exit record shows only the result, here SQL_STILL_EXECUTING.
  QVPrntSQLExecDirect(2, SQL_STILL_EXECUTING, kStmt, nullptr, 0);
  // A return code with no name, 5 here, leaves nothing after "returns".
  QVPrntSQLExecute(2, 5, kStmt);
  QVPrntSQLFetch(2, SQL_NO_DATA, kStmt);
  QVPrntSQLMoreResults(2, SQL_NO_DATA, kStmt);
  QVPrntSQLFreeStmt(1, SQL_SUCCESS, kStmt, SQL_DROP);
  // An unknown fOption drops the fOption line, leaving only the handle.
  QVPrntSQLFreeStmt(1, SQL_SUCCESS, kStmt, 9);
  SQLULEN rows = 0;
  // ExtendedFetch and FetchScroll records start with a blank, not the [TID = ...] prefix.
  QVPrntSQLExtendedFetch(1, SQL_SUCCESS, kStmt, SQL_FETCH_NEXT, 1, &rows, nullptr);
  // ExtendedFetch prints its fetch type as a number. FetchScroll names SQL_FETCH_NEXT but prints
  // SQL_FETCH_ABSOLUTE as 5.
  QVPrntSQLExtendedFetch(2, SQL_SUCCESS, kStmt, SQL_FETCH_NEXT, 1, &rows, nullptr);
  QVPrntSQLFetchScroll(1, SQL_SUCCESS, kStmt, SQL_FETCH_NEXT, 0);
  QVPrntSQLFetchScroll(1, SQL_SUCCESS, kStmt, SQL_FETCH_ABSOLUTE, -3);
  QVPrntSQLFetchScroll(2, SQL_SUCCESS, kStmt, SQL_FETCH_ABSOLUTE, -3);
  // A row count beyond 32 bits prints in full.
  SQLLEN count = 12345678901;
  QVPrntSQLRowCount(2, SQL_SUCCESS, kStmt, &count);
  QVPrntSQLRowCount(2, SQL_SUCCESS, kStmt, nullptr);
  SQLSMALLINT cols = 3;
  QVPrntSQLNumResultCols(2, SQL_SUCCESS, kStmt, &cols);
  SQLSMALLINT nameLength = 4;
  char name[5] = "CUR1";
  // The entry prints the cursor buffer's address. The exit prints its text, CUR1, and the stored
  // length 4.
  QVPrntSQLGetCursorName(1, SQL_SUCCESS, kStmt, reinterpret_cast<SQLCHAR*>(name), 5, &nameLength);
  QVPrntSQLGetCursorName(2, SQL_SUCCESS, kStmt, reinterpret_cast<SQLCHAR*>(name), 5, &nameLength);
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLExecDirect called: \n"
            "    hstmt=0x10\n"
            "    szSqlStr=<TRUNCATED for printing>\n"
            "    szSqlStr=" + std::string(1023, 's') + "\n"
            "    cbSqlStr=SQL_NTS\n"
            " [TID = 7F2A]:SQLExecDirect: returns SQL_STILL_EXECUTING\n"
            " [TID = 7F2A]:SQLExecute: returns \n"
            " [TID = 7F2A]:SQLFetch: returns SQL_NO_DATA\n"
            " [TID = 7F2A]:SQLMoreResults: returns SQL_NO_DATA\n"
            " [TID = 7F2A]:SQLFreeStmt called: \n"
            "    hstmt=0x10\n"
            "    fOption=SQL_DROP\n"
            " [TID = 7F2A]:SQLFreeStmt called: \n"
            "    hstmt=0x10\n"
            " SQLExtendedFetch Called: \n"
            "    hstmt=0x10\n"
            "    fFetchType=1\n"
            "    irow=1\n"
            "    pcrow=" + ptr(&rows) + "\n"
            "    rgfRowStatus=<NULL>\n"
            " SQLExtendedFetch: returns SQL_SUCCESS\n"
            " SQLFetchScroll Called: \n"
            "    hstmt=0x10\n"
            "    FetchOrientation=SQL_FETCH_NEXT\n"
            "    FetchOffset=0\n"
            " SQLFetchScroll Called: \n"
            "    hstmt=0x10\n"
            "    FetchOrientation=5\n"
            "    FetchOffset=-3\n"
            " SQLFetchScroll: returns SQL_SUCCESS\n"
            " [TID = 7F2A]:SQLRowCount: returns SQL_SUCCESS\n"
            "    pcrow=12345678901\n"
            " [TID = 7F2A]:SQLRowCount: returns SQL_SUCCESS\n"
            "    pcrow=<NULL>\n"
            " [TID = 7F2A]:SQLNumResultCols: returns SQL_SUCCESS\n"
            "    pccol=3\n"
            " [TID = 7F2A]:SQLGetCursorName called: \n"
            "    hstmt=0x10\n"
            "    szCursor=" + ptr(name) + "\n"
            "    cbCursorMax=5\n"
            "    pcbCursor=" + ptr(&nameLength) + "\n"
            " [TID = 7F2A]:SQLGetCursorName: returns SQL_SUCCESS\n"
            "    szCursor=CUR1\n"
            "    pcbCursor=4\n");
}

TEST_F(OdbcTrace, ColumnAndDataRecords) {
  TIMESTAMP_STRUCT ts{2024, 2, 29, 13, 5, 9, 500000000};
  // sizeof ts shows as 16, both as cbValueMax and as the exit's pcbValue.
  SQLLEN indicator = sizeof ts;
  QVPrntSQLGetData(1, SQL_SUCCESS, kStmt, 2, SQL_C_TIMESTAMP, &ts, sizeof ts, &indicator);
  QVPrntSQLGetData(2, SQL_SUCCESS, kStmt, 2, SQL_C_TIMESTAMP, &ts, sizeof ts, &indicator);
  wchar_t text[8] = L"abc";
  indicator = 12;
  // For a wide buffer the exit prints only the indicator, 12, with no rgbValue line.
  QVPrntSQLGetData(2, SQL_SUCCESS, kStmt, 1, SQL_C_WCHAR, text, sizeof text, &indicator);
  // An SQL_ERROR exit prints no outputs.
  QVPrntSQLGetData(2, SQL_ERROR, kStmt, 1, SQL_C_WCHAR, text, sizeof text, &indicator);
  // C type 93 is labelled <Invalid Type>, and the BindCol entry record has no rgbValue line.
  QVPrntSQLBindCol(1, SQL_SUCCESS, kStmt, 3, 93, text, 32, nullptr);
  QVPrntSQLBindCol(2, SQL_SUCCESS, kStmt, 3, 93, text, 32, nullptr);
  SQLSMALLINT nameLength = 3, type = SQL_VARCHAR, scale = 0, nullable = SQL_NULLABLE;
  SQLULEN size = 5000000000;
  // The name holds a character outside the basic plane. It is written in UTF-8 after a line break,
  // like other wide text.
  wchar_t name[4] = L"n\U0001F600m";
  QVPrntSQLDescribeColW(2, SQL_SUCCESS, kStmt, 1, name, 4, &nameLength, &type, &size, &scale, &nullable);
  // With null output pointers each output prints <NULL>, and the name, having no length pointer,
  // prints <Invalid pcbValue>.
  QVPrntSQLDescribeColW(2, SQL_SUCCESS, kStmt, 1, name, 4, nullptr, nullptr, nullptr, nullptr, nullptr);
  SQLLEN number = 7;
  QVPrntSQLColAttributes(1, SQL_SUCCESS, kStmt, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &number);
  QVPrntSQLColAttributes(2, SQL_SUCCESS, kStmt, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &number);
  // An unknown descriptor type with a null pfDesc prints "pfDesc = <NULL>", with blanks around
  // '='.
  QVPrntSQLColAttributes(2, SQL_SUCCESS, kStmt, 1, 99, nullptr, 0, nullptr, nullptr);
  // SQLColAttribute's entry record uses the ODBC 3 argument names. Only its phase-1 record is
  // written.
  QVPrntSQLColAttribute(1, SQL_SUCCESS, kStmt, 1, 1, nullptr, 0, nullptr, nullptr);
  const std::string t = trace();
  EXPECT_EQ(t,
            " [TID = 7F2A]:SQLGetData called:\n"
            "    hstmt=0x10\n"
            "    icol=2\n"
            "    fCType=SQL_C_TIMESTAMP\n"
            "    rgbValue=" + ptr(&ts) + "\n"
            "    cbValueMax=16\n"
            "    pcbValue=" + ptr(&indicator) + "\n"
            " [TID = 7F2A]:SQLGetData: returns SQL_SUCCESS\n"
            "    rgbValue=2024-2-29 13:5:9\n"
            "    pcbValue=16\n"
            " [TID = 7F2A]:SQLGetData: returns SQL_SUCCESS\n"
            "    pcbValue=12\n"
            " [TID = 7F2A]:SQLGetData: returns SQL_ERROR\n"
            " [TID = 7F2A]:SQLBindCol called:\n"
            "    hstmt=0x10\n"
            "    icol=3\n"
            "    fCType=93 <Invalid Type>\n"
            "    cbValueMax=32\n"
            "    pcbValue=<NULL>\n"
            " [TID = 7F2A]:SQLBindCol: returns SQL_SUCCESS\n"
            "    pcbValue=<NULL>\n"
            " [TID = 7F2A]:SQLDescribeColW: returns SQL_SUCCESS\n"
            "    szColName=\n n\xF0\x9F\x98\x80m\n"
            "    pcbColName=3\n"
            "    fSqlType=SQL_VARCHAR\n"
            "    pcbColDef=5000000000\n"
            "    pibScale=0\n"
            "    pfNullable=SQL_NULLABLE\n"
            " [TID = 7F2A]:SQLDescribeColW: returns SQL_SUCCESS\n"
            "    szColName=<Invalid pcbValue>\n"
            "    pcbColName=<NULL>\n"
            "    pfSqlType=<NULL>\n"
            "    pcbColDef=<NULL>\n"
            "    pibScale=<NULL>\n"
            "    pfNullable=<NULL>\n"
            " [TID = 7F2A]:SQLColAttributes called:\n"
            "    hstmt=0x10\n"
            "    icol=1\n"
            "    fDescType=SQL_COLUMN_LENGTH\n"
            "    rgbDesc=<NULL>\n"
            "    cbDescMax=0\n"
            "    pcbDesc=<NULL>\n"
            "    pfDesc=" + ptr(&number) + "\n"
            " [TID = 7F2A]:SQLColAttributes: returns SQL_SUCCESS\n"
            "    pfDesc=7\n"
            " [TID = 7F2A]:SQLColAttributes: returns SQL_SUCCESS\n"
            "    pfDesc = <NULL>\n"
            " [TID = 7F2A]:SQLColAttribute called:\n"
            "    StatementHandle=0x10\n"
            "    ColumnNumber=1\n"
            "    CharacterAttribute=<NULL>\n"
            "    BufferLength=0\n"
            "    StringLength=<NULL>\n"
            "    NumericAttribute=<NULL>\n");
}

// A value longer than the buffer it was asked into is read no further than
// the buffer: the call was given 8 bytes.
TEST_F(OdbcTrace, OutputValuesAreReadWithinTheBufferTheCallWasGiven) {
  // Heap buffers of exactly the size passed, so reading past the stated size would leave the
  // allocation.
  auto buffer = std::make_unique<char[]>(8);
  std::memset(buffer.get(), 'b', 8);
  // An indicator of 100 claims more than the 8-byte buffer holds. Binary and char values alike
  // print just the 8 bytes, though the buffer has no terminating zero.
  SQLLEN indicator = 100;
  QVPrntSQLGetData(2, SQL_SUCCESS_WITH_INFO, kStmt, 1, SQL_C_BINARY, buffer.get(), 8, &indicator);
  QVPrntSQLGetData(2, SQL_SUCCESS_WITH_INFO, kStmt, 1, SQL_C_CHAR, buffer.get(), 8, &indicator);
  // SQL_NO_TOTAL also reads only the 8 bytes, and the length prints by name.
  indicator = SQL_NO_TOTAL;
  QVPrntSQLGetData(2, SQL_SUCCESS_WITH_INFO, kStmt, 1, SQL_C_BINARY, buffer.get(), 8, &indicator);
  // A name length of 50 against an 8-byte buffer: the name stops at 8 bytes, while pcbColName
  // still shows 50.
  SQLSMALLINT nameLength = 50;
  QVPrntSQLDescribeCol(2, SQL_SUCCESS_WITH_INFO, kStmt, 1, reinterpret_cast<SQLCHAR*>(buffer.get()), 8, &nameLength,
                       nullptr, nullptr, nullptr, nullptr);
  auto wide = std::make_unique<wchar_t[]>(2);
  wide[0] = L'w';
  wide[1] = L'v';
  // Two wide characters with no terminator print as wv.
  QVPrntSQLGetCursorNameW(2, SQL_SUCCESS_WITH_INFO, kStmt, wide.get(), 2, &nameLength);
  const std::string eight(8, 'b');
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLGetData: returns SQL_SUCCESS_WITH_INFO\n"
            "    rgbValue=" + eight + "\n"
            "    pcbValue=100\n"
            " [TID = 7F2A]:SQLGetData: returns SQL_SUCCESS_WITH_INFO\n"
            "    rgbValue=" + eight + "\n"
            "    pcbValue=100\n"
            " [TID = 7F2A]:SQLGetData: returns SQL_SUCCESS_WITH_INFO\n"
            "    rgbValue=" + eight + "\n"
            "    pcbValue=SQL_NO_TOTAL\n"
            " [TID = 7F2A]:SQLDescribeCol: returns SQL_SUCCESS_WITH_INFO\n"
            "    szColName=" + eight + "\n"
            "    pcbColName=50\n"
            "    pfSqlType=<NULL>\n"
            "    pcbColDef=<NULL>\n"
            "    pibScale=<NULL>\n"
            "    pfNullable=<NULL>\n"
            " [TID = 7F2A]:SQLGetCursorNameW: returns SQL_SUCCESS_WITH_INFO\n"
            "    szCursor=\n wv\n"
            "    pcbCursor=50\n");
}

TEST_F(OdbcTrace, ParameterRecords) {
  // SQL_NTS prints by name in the records.
  SQLLEN indicator = SQL_NTS;
  // The entry prints the indicator's address and then its value. A null rgbValue prints <NULL>.
  QVPrntSQLBindParameter(1, SQL_SUCCESS, kStmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, nullptr, 21,
                         &indicator);
  QVPrntSQLBindParameter(2, SQL_SUCCESS, kStmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, nullptr, 21,
                         &indicator);
  char value[] = "abc";
  // An SQL_ERROR exit prints only the result line, whatever buffers are given.
  QVPrntSQLBindParameter(2, SQL_ERROR, kStmt, 2, 3, SQL_C_CHAR, SQL_VARCHAR, 20, 0, value, 4, &indicator);
  // ParamData prints the value the token holds, 0x40, not the token's address.
  SQLPOINTER token = at<void>(0x40);
  QVPrntSQLParamData(1, SQL_SUCCESS, kStmt, &token);
  // PutData prints exactly cbValue bytes: 2 of "abc" gives ab.
  QVPrntSQLPutData(1, SQL_SUCCESS, kStmt, value, 2);
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLBindParameter called:\n"
            "    hstmt=0x10\n"
            "    ipar=1\n"
            "    fParamType=SQL_PARAM_INPUT\n"
            "    fCType=SQL_C_CHAR\n"
            "    fSqlType=SQL_VARCHAR\n"
            "    cbColDef=20\n"
            "    ibScale=0\n"
            "    cbValueMax=21\n"
            "    pcbValue=" + ptr(&indicator) + "\n"
            "    rgbValue=<NULL>\n"
            "    pcbValue=SQL_NTS\n"
            " [TID = 7F2A]:SQLBindParameter: returns SQL_SUCCESS\n"
            "    rgbValue=abc\n"
            "    pcbValue=SQL_NTS\n"
            " [TID = 7F2A]:SQLBindParameter: returns SQL_ERROR\n"
            " [TID = 7F2A]:SQLParamData called:\n"
            "    hstmt=0x10\n"
            "    prgbValue=0x40\n"
            " [TID = 7F2A]:SQLPutData called:\n"
            "    hstmt=0x10\n"
            "    rgbValue=ab\n"
            "    cbValue=2\n");
}

TEST_F(OdbcTrace, CatalogRecords) {
  // Null names print <NULL> next to their lengths. Phase 2 of SQLTables prints only the result.
  QVPrntSQLTables(1, SQL_SUCCESS, kStmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>("T%")),
                  SQL_NTS, nullptr, 0);
  QVPrntSQLTables(2, SQL_SUCCESS, kStmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  // The wide table name is cut at its length, 2, and written in UTF-8 after a line break.
  QVPrntSQLStatisticsW(1, SQL_SUCCESS, kStmt, nullptr, 0, nullptr, 0, const_cast<SQLWCHAR*>(L"t\u00e9"), 2,
                       SQL_INDEX_ALL, SQL_ENSURE);
  // A scope of 2 prints as SCOPE_SESSION. The last argument, 7, gets no line.
  QVPrntSQLSpecialColumns(1, SQL_SUCCESS, kStmt, SQL_ROWVER, nullptr, 0, nullptr, 0, nullptr, 0, 2, 7);
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLTables called:\n"
            "    hstmt=0x10\n"
            "    szTableQualifier=<NULL>\n"
            "    cbTableQualifier=0\n"
            "    szTableOwner=<NULL>\n"
            "    cbTableOwner=0\n"
            "    szTableName=T%\n"
            "    cbTableName=SQL_NTS\n"
            "    szTableType=<NULL>\n"
            "    cbTableType=0\n"
            " [TID = 7F2A]:SQLTables: returns SQL_SUCCESS\n"
            " [TID = 7F2A]:SQLStatisticsW called:\n"
            "    hstmt=0x10\n"
            "    szTableQualifier=<NULL>\n"
            "    cbTableQualifier=0\n"
            "    szTableOwner=<NULL>\n"
            "    cbTableOwner=0\n"
            "    szTableName=\n t\xC3\xA9\n"
            "    cbTableName=2\n"
            "    fUnique=SQL_INDEX_ALL\n"
            "    fAccuracy=SQL_ENSURE\n"
            " [TID = 7F2A]:SQLSpecialColumns called:\n"
            "    hstmt=0x10\n"
            "    fColType=SQL_ROWVER\n"
            "    szTableQualifier=<NULL>\n"
            "    cbTableQualifier=0\n"
            "    szTableOwner=<NULL>\n"
            "    cbTableOwner=0\n"
            "    szTableName=<NULL>\n"
            "    cbTableName=0\n"
            "    fScope=SCOPE_SESSION\n");
}

TEST_F(OdbcTrace, InformationAndOptionRecords) {
  char qualifier[] = "sales";
  // A text option prints the buffer's address on entry and its text on exit, with the option
  // repeated.
  QVPrntSQLGetConnectOption(1, SQL_SUCCESS, kDbc, SQL_CURRENT_QUALIFIER, qualifier);
  QVPrntSQLGetConnectOption(2, SQL_SUCCESS, kDbc, SQL_CURRENT_QUALIFIER, qualifier);
  uint32_t number = 4000000000u;
  // An unknown option with SQL_ERROR prints only the option number.
  QVPrntSQLGetConnectOption(2, SQL_ERROR, kDbc, 999, &number);
  QVPrntSQLSetConnectOption(1, SQL_SUCCESS, kDbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(qualifier));
  // For an unknown option vParam prints only its low 32 bits: 0x1'0000'0007 gives 7.
  QVPrntSQLSetConnectOption(1, SQL_SUCCESS, kDbc, 999, 0x1'0000'0007);
  // The wide form's text option is wide text, written as such.
  QVPrntSQLSetConnectOptionW(1, SQL_SUCCESS, kDbc, SQL_CURRENT_QUALIFIER,
                             reinterpret_cast<SQLULEN>(L"caf\u00e9\U0001F600"));
  // A numeric option in the wide form prints as a number, not as wide text.
  QVPrntSQLSetConnectOptionW(1, SQL_SUCCESS, kDbc, SQL_AUTOCOMMIT, 1);
  // Statement option 12 prints as SQL_USE_BOOKMARKS, and its unsigned value prints in full,
  // 4000000000.
  QVPrntSQLGetStmtOption(2, SQL_SUCCESS, kStmt, 12, &number);
  SQLSMALLINT length = 6;
  QVPrntSQLGetInfo(1, SQL_SUCCESS, kDbc, 28, nullptr, 0, nullptr);
  // Exit records of info and attribute getters print the stored length even on SQL_ERROR, here 6,
  // and <NULL> when no length pointer is given.
  QVPrntSQLGetInfoW(2, SQL_ERROR, kDbc, 92, nullptr, 0, &length);
  SQLUSMALLINT exists = 1;
  QVPrntSQLGetFunctions(1, SQL_SUCCESS, kDbc, 40, &exists);
  QVPrntSQLGetFunctions(2, SQL_SUCCESS, kDbc, 40, &exists);
  QVPrntSQLGetStmtAttr(2, SQL_ERROR, kStmt, 9, nullptr, 0, nullptr);
  SQLINTEGER stringLength = 4;
  QVPrntSQLGetConnectAttr(2, SQL_ERROR, kDbc, -2, nullptr, 0, &stringLength);
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLGetConnectOption called:\n"
            "    hdbc=0x30\n"
            "    fOption=SQL_CURRENT_QUALIFIER\n"
            "    pvParam=" + ptr(qualifier) + "\n"
            " [TID = 7F2A]:SQLGetConnectOption: returns SQL_SUCCESS\n"
            "    fOption=SQL_CURRENT_QUALIFIER\n"
            "    pvParam=sales\n"
            " [TID = 7F2A]:SQLGetConnectOption: returns SQL_ERROR\n"
            "    fOption=999\n"
            " [TID = 7F2A]:SQLSetConnectOption called:\n"
            "    hdbc=0x30\n"
            "    fOption=SQL_CURRENT_QUALIFIER\n"
            "    vParam=sales\n"
            " [TID = 7F2A]:SQLSetConnectOption called:\n"
            "    hdbc=0x30\n"
            "    fOption=999\n"
            "    vParam=7\n"
            " [TID = 7F2A]:SQLSetConnectOptionW called:\n"
            "    hdbc=0x30\n"
            "    fOption=SQL_CURRENT_QUALIFIER\n"
            "    vParam=\n caf\xC3\xA9\xF0\x9F\x98\x80\n"
            " [TID = 7F2A]:SQLSetConnectOptionW called:\n"
            "    hdbc=0x30\n"
            "    fOption=SQL_AUTOCOMMIT\n"
            "    vParam=1\n"
            " [TID = 7F2A]:SQLGetStmtOption: returns SQL_SUCCESS\n"
            "    fOption= SQL_USE_BOOKMARKS\n"
            "    pvParam=4000000000\n"
            " [TID = 7F2A]:SQLGetInfo called:\n"
            "    hdbc=0x30\n"
            "    fInfoType=QL_IDENTIFIER_CASE \n"
            "    rgbInfoValue=<NULL>\n"
            "    cbInfoValueMax=0\n"
            "    pcbInfoValue=<NULL>\n"
            " [TID = 7F2A]:SQLGetInfoW: returns SQL_ERROR\n"
            "    pcbInfoValue=6\n"
            " [TID = 7F2A]:SQLGetFunctions called:\n"
            "    hdbc=0x30\n"
            "     fFunction=40\n"
            "    pfExists=" + ptr(&exists) + "\n"
            " [TID = 7F2A]:SQLGetFunctions: returns SQL_SUCCESS\n"
            "    pfExists=1\n"
            " [TID = 7F2A]:SQLGetStmtAttr: returns SQL_ERROR\n"
            "    StringLength=<NULL>\n"
            " [TID = 7F2A]:SQLGetConnectAttr: returns SQL_ERROR\n"
            "    StringLength=4\n");
}

TEST_F(OdbcTrace, DiagnosticRecordsShowTheBuffersAlsoForNoData) {
  // The entry record prints only the addresses of the output buffers.
  char state[6] = "00000";
  SQLINTEGER native = 0;
  char message[16] = "";
  SQLSMALLINT length = 0;
  QVPrntSQLGetDiagRec(1, SQL_SUCCESS, SQL_HANDLE_STMT, kStmt, 1, reinterpret_cast<SQLCHAR*>(state), &native,
                      reinterpret_cast<SQLCHAR*>(message), 16, &length);
  // Unlike other exits, SQL_NO_DATA still prints the buffers: state 00000, native 0, an empty
  // message and length 0.
  QVPrntSQLGetDiagRec(2, SQL_NO_DATA, SQL_HANDLE_STMT, kStmt, 1, reinterpret_cast<SQLCHAR*>(state), &native,
                      reinterpret_cast<SQLCHAR*>(message), 16, &length);
  wchar_t wstate[6] = L"42000";
  native = -7;
  wchar_t wmessage[8] = L"bad \u00e9";
  length = 5;
  // Wide message text is written in UTF-8 after a line break, and the native error prints signed.
  QVPrntSQLErrorW(2, SQL_SUCCESS, nullptr, nullptr, kStmt, wstate, &native, wmessage, 8, &length);
  // An unknown handle type with SQL_ERROR gives only the result line.
  QVPrntSQLGetDiagRecW(2, SQL_ERROR, 9, kStmt, 1, nullptr, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLGetDiagRec called: \n"
            " \tHandleType=3\n"
            "    Handle=0x10\n"
            " \tRecNumber=1\n"
            "    szSqlState=" + ptr(state) + "\n"
            "    pfNativeError=" + ptr(&native) + "\n"
            "    szErrorMsg=" + ptr(message) + "\n"
            "    cbErrorMsgMax=16\n"
            "    pcbErrorMsg=" + ptr(&length) + "\n"
            " [TID = 7F2A]:SQLGetDiagRec: returns SQL_NO_DATA\n"
            "    szSqlState=00000\n"
            "    pfNativeError=0\n"
            "    szErrorMsg=\n"
            "    pcbErrorMsg=0\n"
            " [TID = 7F2A]:SQLErrorW: returns SQL_SUCCESS\n"
            "   szSqlState=42000\n"
            "    pfNativeError=-7\n"
            "    szErrorMsg=\n bad \xC3\xA9\n"
            "    pcbErrorMsg=5\n"
            " [TID = 7F2A]:SQLGetDiagRecW: returns SQL_ERROR\n");
}

// A narrow SQLExecDirect writes its records around those of the wide call
// it makes, which the dispatch writes on the connection's records.
TEST_F(OdbcTrace, NarrowExecDirectNestsTheWideRecords) {
  TestConnection c;
  TestStatement s(c);
  FuncTable table;
  // The ExecDirect entry of the function table returns 0, so the narrow call runs through
  // lmoSQLExecDirect and the wide dispatch to a result of SQL_SUCCESS.
  table[QV_FN_EXECDIRECT] = [](uint64_t*) -> int16_t { return 0; };
  EXPECT_EQ(lmoSQLExecDirect(s.handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS),
            SQL_SUCCESS);
  // The test statement has a real address, so expected text uses ptr rather than a fixed value.
  const std::string h = ptr(s.handle());
  // The narrow record prints its text inline. The nested wide record puts it after a line break,
  // and the wide exit comes before the narrow exit.
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLExecDirect called: \n"
            "    hstmt=" + h + "\n"
            "    szSqlStr=SELECT 1\n"
            "    cbSqlStr=SQL_NTS\n"
            " [TID = 7F2A]:SQLExecDirectW called: \n"
            "    hstmt=" + h + "\n"
            "    szSqlStr=\n SELECT 1\n"
            "    cbSqlStr=SQL_NTS\n"
            " [TID = 7F2A]:SQLExecDirectW: returns SQL_SUCCESS\n"
            " [TID = 7F2A]:SQLExecDirect: returns SQL_SUCCESS\n");
}

// With the call trace off the narrow call writes nothing (and takes no
// trace lock), even while the writer's handle would let its lines through.
TEST_F(OdbcTrace, NarrowExecDirectWritesNothingWithTheTraceOff) {
  TestConnection c;
  TestStatement s(c);
  FuncTable table;
  table[QV_FN_EXECDIRECT] = [](uint64_t*) -> int16_t { return 0; };
  // Only the switch goes off while htrODBC stays open, so an empty file shows the switch alone
  // decides.
  ODBCTrace = 0;
  EXPECT_EQ(lmoSQLExecDirect(s.handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(trace(), "");
}

// The ODBC 3.51 functions write their records around those of the ODBC 2
// call they make.
TEST_F(OdbcTrace, EndTranNestsTheTransactRecords) {
  TestConnection c;
  FuncTable table;
  // With a connection handle, SQLEndTran is traced around an SQLTransact whose environment handle
  // is null.
  table[QV_FN_TRANSACT] = [](uint64_t*) -> int16_t { return 0; };
  EXPECT_EQ(lmoSQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_ROLLBACK), SQL_SUCCESS);
  const std::string h = ptr(c.handle());
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLEndTran called:\n"
            "    HandleType=SQL_HANDLE_DBC\n"
            "    Handle=" + h + "\n"
            "    CompletionType=SQL_ROLLBACK\n"
            " [TID = 7F2A]:SQLTransact called:\n"
            "    henv=<NULL>\n"
            "    hdbc=" + h + "\n"
            "    fType=SQL_ROLLBACK\n"
            " [TID = 7F2A]:SQLTransact: returns SQL_SUCCESS\n"
            " [TID = 7F2A]:SQLEndTran: returns SQL_SUCCESS\n");
}

// An attribute getter shows the length it stored; the descriptor handle
// itself is not shown.
TEST_F(OdbcTrace, StatementAttributeRecords) {
  TestConnection c;
  TestStatement s(c);
  SQLHANDLE desc = nullptr;
  SQLINTEGER length = -9;
  // The call stores a length of 4, replacing the -9 set above, and the exit record prints it.
  EXPECT_EQ(lmoSQLGetStmtAttr(s.handle(), SQL_ATTR_APP_ROW_DESC, &desc, 8, &length), SQL_SUCCESS);
  // This attribute is refused with SQL_ERROR. The refusal line names it as -2, and with no length
  // pointer the exit prints <NULL>.
  EXPECT_EQ(lmoSQLGetStmtAttr(s.handle(), SQL_ATTR_CURSOR_SENSITIVITY, &desc, 8, nullptr), SQL_ERROR);
  const std::string t = trace();
  const std::string h = ptr(s.handle());
  // Compares only the first call's records: the search from position 1 finds the second call's
  // entry record.
  EXPECT_EQ(t.substr(0, t.find(" [TID = 7F2A]:SQLGetStmtAttr called:", 1)),
            " [TID = 7F2A]:SQLGetStmtAttr called:\n"
            "    StatementHandle=" + h + "\n"
            "    Attribute=SQL_ATTR_APP_ROW_DESC\n"
            "    Value=" + ptr(&desc) + "\n"
            "    BufferLength=8\n"
            "    StringLength=" + ptr(&length) + "\n"
            " [TID = 7F2A]:SQLGetStmtAttr: returns SQL_SUCCESS\n"
            "    StringLength=4\n");
  // A refusal: its own trace line between the records, the exit record
  // with the length pointer that was not given and no diagnostics.
  EXPECT_NE(t.find("    Attribute=SQL_ATTR_CURSOR_SENSITIVITY\n"), std::string::npos) << t;
  EXPECT_NE(t.find("SQLGetStmtAttr: Invalid attribute: -2\n"
                   " [TID = 7F2A]:SQLGetStmtAttr: returns SQL_ERROR\n"
                   "    StringLength=<NULL>\n"),
            std::string::npos)
      << t;
}

// The parameter attribute call's words: the descriptor type, the buffer
// size, the character buffer and the numeric value out.
TEST_F(OdbcTrace, ParamAttributesRecords) {
  TestConnection c;
  TestStatement s(c);
  FuncTable table;
  // The stub gets the call's arguments as 64-bit words. Word 7 is the eighth argument, &direction,
  // and SQL_PARAM_OUTPUT is written through it.
  table[QV_FN_PARAMATTRIBUTES] = [](uint64_t* w) -> int16_t {
    *reinterpret_cast<SQLLEN*>(static_cast<uintptr_t>(w[7])) = SQL_PARAM_OUTPUT;
    return 0;
  };
  char text[8] = "";
  SQLLEN direction = 0;
  // Descriptor type 1000 prints as QV_SQL_PARAM_DIRECTION. The exit prints the direction written
  // back, 4, and pcbDesc is <NULL> since none was passed.
  EXPECT_EQ(lmoSQLParamAttributes(s.handle(), 2, 1000, 8, 0, 0, text, &direction), SQL_SUCCESS);
  EXPECT_EQ(direction, SQL_PARAM_OUTPUT);
  EXPECT_EQ(trace(),
            " [TID = 7F2A]:SQLParamAttributes called:\n"
            "    hstmt=" + ptr(s.handle()) + "\n"
            "    param=2\n"
            "    cbDescMax=8\n"
            "    fDescType=QV_SQL_PARAM_DIRECTION\n"
            "    pcbDesc=<NULL>\n"
            "    pfDesc=" + ptr(&direction) + "\n"
            " [TID = 7F2A]:SQLParamAttributes: returns SQL_SUCCESS\n"
            "    pfDesc=4\n");
}

}  // namespace
