// What the statement and result cores refuse themselves, before the client
// is asked: bad types, lengths, column and parameter numbers, options and
// call sequences, each with its SQLSTATE and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver_fixture.h"
#include "src/odbc/cores.h"
#include "src/odbc/lmoparam.h"
#include "src/odbc/odbcapi.h"

namespace {

// Each test builds its own connection and a statement on it; the diagnostics the statement refuses
// with are read back through errors(), so every check sees only what the call before it left.
class Refusals : public ::testing::Test {
 protected:
  void SetUp() override { attachDriverOnce(); }
  // Every pending diagnostic of the statement, "STATE:message" with the
  // prefix left out.
  std::string errors() {
    std::string out;
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    // The loop runs until SQLError stops returning SQL_SUCCESS; the tests compare errors() right
    // after each refused call, so they rely on each returned record being consumed and no older
    // record being left over.
    while (SQLError(nullptr, nullptr, stmt_.handle(), state, &native, message, sizeof message, &length) ==
           SQL_SUCCESS) {
      const std::string m = reinterpret_cast<char*>(message);
      // The message loses everything up to its second ']': for "[A][B]text" the first ']' is at 2,
      // the search from 3 finds ']' at 5, and substr(6) keeps "text".
      out += std::string(reinterpret_cast<char*>(state)) + ":" + m.substr(m.find(']', m.find(']') + 1) + 1) + "\n";
    }
    return out;
  }
  // conn_ is declared before stmt_ because stmt_ is built from it; members are constructed in
  // declaration order, so swapping the two would hand the statement an unbuilt connection.
  TestConnection conn_;
  TestStatement stmt_{conn_};
};

TEST_F(Refusals, BindParameterTypes) {
  SQLINTEGER v = 0;
  const struct {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    const char* error;
  } cases[] = {
      {-25, SQL_INTEGER, "S1003:Program type out of range - SQLBindParam: Buffer data type <-25> not supported\n"},
      {SQL_C_LONG, -5, "S1004:SQL data type out of range - SQLBindParam: SQL data type <-5> not supported\n"},
      {SQL_C_LONG, 0, "S1004:SQL data type out of range - SQLBindParam: SQL data type <0> not supported\n"},
  };
  // Each bad C or SQL type code returns SQL_ERROR with exactly one record, naming the refused code
  // in its text.
  for (const auto& c : cases) {
    EXPECT_EQ(SQLBindParameter(stmt_.handle(), 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 0, 0, &v, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(errors(), c.error);
  }
  // Parameter numbers start at 1, so 0 is refused as a descriptor index (07009), not as a type.
  EXPECT_EQ(SQLBindParameter(stmt_.handle(), 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(errors(), "07009:Dynamic SQL error - Invalid descriptor index - SQLBindParam: Parameter number <0> is "
                      "invalid\n");
  // lmoFindParam answers nullptr for a number with no binding, which shows a refused call stored
  // nothing.
  EXPECT_EQ(lmoFindParam(stmt_.stmt(), 1), nullptr) << "nothing kept of a refused binding";
  EXPECT_EQ(lmoFindParam(stmt_.stmt(), 0), nullptr);

  // SQL_C_DEFAULT takes the SQL type's default (SQL_C_CHAR for
  // SQL_LONGVARCHAR).
  ASSERT_EQ(SQLBindParameter(stmt_.handle(), 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, &v, 0, nullptr),
            SQL_SUCCESS);
  // SQL_C_DEFAULT is resolved at bind time, so the record keeps the concrete C type, here
  // SQL_C_CHAR, as getDefaultType gives for -1 in the table below.
  ASSERT_EQ(SQLBindParameter(stmt_.handle(), 2, SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_LONGVARCHAR, 0, 0, &v, 0,
                             nullptr),
            SQL_SUCCESS);
  // A 3.x date code is taken as its 2.x one.
  ASSERT_EQ(SQLBindParameter(stmt_.handle(), 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &v, 0,
                             nullptr),
            SQL_SUCCESS);
  const LmoParam* p1 = lmoFindParam(stmt_.stmt(), 1);
  const LmoParam* p2 = lmoFindParam(stmt_.stmt(), 2);
  const LmoParam* p3 = lmoFindParam(stmt_.stmt(), 3);
  ASSERT_TRUE(p1 != nullptr && p2 != nullptr && p3 != nullptr);
  // Directions are stored as codes: input reads back 1 and output 4.
  EXPECT_EQ(p1->bindCType, SQL_C_LONG);
  EXPECT_EQ(p1->direction, 1);
  EXPECT_EQ(p2->bindCType, SQL_C_CHAR);
  EXPECT_EQ(p2->direction, 4);
  EXPECT_EQ(p3->bindCType, SQL_C_DATE);
  EXPECT_EQ(p3->sqlType, SQL_DATE);
  EXPECT_EQ(p3->direction, 1) << "input-output values are sent";
  // SQL_RESET_PARAMS drops every binding, so the lookup that found parameter 1 above now finds
  // none.
  EXPECT_EQ(SQLFreeStmt(stmt_.handle(), SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(lmoFindParam(stmt_.stmt(), 1), nullptr);
}

TEST_F(Refusals, TextsAndLengths) {
  SQLCHAR text[] = "SELECT 1";
  // SQL_NTS is -3; -5 is neither that nor a count, so it is refused with S1090 before the text is
  // used.
  EXPECT_EQ(SQLPrepare(stmt_.handle(), text, -5), SQL_ERROR);
  EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
  EXPECT_EQ(SQLPrepare(stmt_.handle(), nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(errors(), "S1009:Invalid argument value\n") << "the wide form, behind the export, says no more";
  // The core is called directly on the statement record and returns -1; its message names the
  // function, unlike the export's.
  EXPECT_EQ(QVSQLPrepare(stmt_.stmt(), nullptr, SQL_NTS), -1);
  EXPECT_EQ(errors(), "S1009:Invalid argument value - SQLPrepare: Statement is NULL\n");
  // A direct execution takes no other negative length either.
  for (const SQLINTEGER length : {-5, -1, -4}) {
    EXPECT_EQ(SQLExecDirect(stmt_.handle(), text, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    SQLWCHAR wide[] = L"SELECT 1";
    EXPECT_EQ(SQLExecDirectW(stmt_.handle(), wide, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
  }
  EXPECT_EQ(SQLExecDirect(stmt_.handle(), nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(errors(), "S1009:Invalid argument value - SQLExecDirect: Statement is NULL\n");
  // A length that runs past the text's end (a terminator counted as its
  // last character aside) is refused, and nothing beyond the end is read.
  SQLWCHAR wide[] = L"SELECT 1";
  // "SELECT 1" holds 8 characters plus a terminator; per the comment above, 9 may still count the
  // terminator, so 10 is the first length past the end, and INT32_MAX is the largest. Both narrow
  // and wide, prepare and direct, must refuse.
  for (const SQLINTEGER length : {INT32_MAX, 10}) {
    EXPECT_EQ(SQLExecDirect(stmt_.handle(), text, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    EXPECT_EQ(SQLPrepare(stmt_.handle(), text, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    EXPECT_EQ(SQLExecDirectW(stmt_.handle(), wide, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    EXPECT_EQ(SQLPrepareW(stmt_.handle(), wide, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
  }
}

// A length that is neither a count nor SQL_NTS is refused before anything
// of the text is read: the texts here have no terminator.
TEST_F(Refusals, NegativeLengthsReadNothing) {
  SQLCHAR text[] = {'S', 'E', 'L'};
  SQLWCHAR wide[] = {L'a', L'b'};
  // -32768 is the smallest SQLSMALLINT; with no terminator in these arrays, any read past them
  // would leave the test's own memory.
  for (const SQLSMALLINT length : {-5, -1, -4, -32768}) {
    EXPECT_EQ(SQLExecDirect(stmt_.handle(), text, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    EXPECT_EQ(SQLPrepare(stmt_.handle(), text, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    EXPECT_EQ(SQLSetCursorName(stmt_.handle(), text, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
    EXPECT_EQ(SQLSetCursorNameW(stmt_.handle(), wide, length), SQL_ERROR) << length;
    EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
  }
  // A null handle yields SQL_INVALID_HANDLE before any other argument is checked, so null text and
  // buffers are never looked at.
  EXPECT_EQ(QVSQLSetCursorName(nullptr, nullptr, SQL_NTS), SQL_INVALID_HANDLE);
  EXPECT_EQ(QVSQLGetCursorName(nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(QVSQLFetch(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(QVSQLCancel(nullptr), SQL_INVALID_HANDLE);
}

// A negative buffer length is refused before anything is written.
TEST_F(Refusals, NegativeBufferLengths) {
  // The '#' fill and the 7s preset in indicator and length show afterwards whether a refused call
  // wrote anything.
  SQLCHAR buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  SQLLEN indicator = 7;
  EXPECT_EQ(SQLGetData(stmt_.handle(), 1, SQL_C_CHAR, buffer, -1, &indicator), SQL_ERROR);
  EXPECT_EQ(errors(), "S1090:Invalid string or buffer length - SQLGetData: Length of the value buffer negative\n");
  EXPECT_EQ(indicator, 7);
  SQLSMALLINT length = 7;
  EXPECT_EQ(SQLGetCursorName(stmt_.handle(), buffer, -3, &length), SQL_ERROR);
  EXPECT_EQ(errors(), "S1090:Invalid string or buffer length - SQLGetCursorName: Length of the name buffer "
                      "negative\n");
  SQLWCHAR wide[4];
  EXPECT_EQ(SQLGetCursorNameW(stmt_.handle(), wide, -3, &length), SQL_ERROR);
  EXPECT_EQ(errors(), "S1090:Invalid string or buffer length - SQLGetCursorName: Length of the name buffer "
                      "negative\n");
  EXPECT_EQ(length, 7);
  // A text answer of SQLGetInfo; a number ignores the length.
  for (const bool wideCall : {false, true}) {
    // SQL_DBMS_NAME answers with text, so its buffer length is checked; narrow and wide both
    // refuse -7.
    const SQLRETURN rc = wideCall ? SQLGetInfoW(conn_.handle(), SQL_DBMS_NAME, buffer, -7, &length)
                                  : SQLGetInfo(conn_.handle(), SQL_DBMS_NAME, buffer, -7, &length);
    EXPECT_EQ(rc, SQL_ERROR) << wideCall;
    SQLCHAR state[6] = {0};
    SQLCHAR message[256] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT size = 0;
    // The refusal is recorded on the connection, not the statement, so errors() cannot read it and
    // SQLError is asked on conn_.
    ASSERT_EQ(SQLError(nullptr, conn_.handle(), nullptr, state, &native, message, sizeof message, &size), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1090");
  }
  EXPECT_EQ(length, 7);
  for (const SQLCHAR c : buffer) EXPECT_EQ(c, '#') << "nothing written";
}

TEST_F(Refusals, ColumnsAndFetchTypes) {
  SQLCHAR name[32];
  EXPECT_EQ(SQLDescribeCol(stmt_.handle(), 0, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_ERROR);
  EXPECT_EQ(errors(), "S1002:Invalid column number\n");
  SQLWCHAR wide[8];
  // The core returns -1 for a negative name buffer length and names SQLDescribeCol in its text.
  EXPECT_EQ(QVSQLDescribeColW(stmt_.stmt(), 1, wide, -1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(errors(), "S1090:Invalid string or buffer length - SQLDescribeCol: Length of the column name buffer "
                      "negative\n");
  SQLINTEGER v = 0;
  // Column 0 is refused as S1002 both when described and when bound.
  EXPECT_EQ(SQLBindCol(stmt_.handle(), 0, SQL_C_LONG, &v, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(errors(), "S1002:Invalid column number\n");
  EXPECT_EQ(SQLBindCol(stmt_.handle(), 1, SQL_C_LONG, &v, -1, nullptr), SQL_ERROR);
  EXPECT_EQ(errors(), "S1090:Invalid string or buffer length\n");
  SQLULEN rows = 7;
  SQLUSMALLINT status = 7;
  // Only SQL_FETCH_NEXT is served; these types are refused with S1106 before rows or status is
  // written.
  for (const SQLUSMALLINT type : {SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_ABSOLUTE}) {
    EXPECT_EQ(SQLExtendedFetch(stmt_.handle(), type, 0, &rows, &status), SQL_ERROR);
    EXPECT_EQ(errors(), "S1106:Invalid fetch type\n");
  }
  EXPECT_EQ(rows, 7u) << "nothing written";
}

TEST_F(Refusals, DataAtExecutionOutOfSequence) {
  SQLINTEGER v = 0;
  EXPECT_EQ(SQLPutData(stmt_.handle(), &v, 4), SQL_ERROR);
  EXPECT_EQ(errors(),
            "S1DE0:No data at execution values pending - LmPutData: No data to be sent for parameter at execution "
            "time\n");
  // Pending, but SQLParamData has not named the parameter yet.
  stmt_.stmt()->pendingCount = 1;
  EXPECT_EQ(SQLPutData(stmt_.handle(), &v, 4), SQL_ERROR);
  EXPECT_EQ(errors(), "S1010:Function sequence error - LmPutData: Function sequence error\n");
  stmt_.stmt()->pendingCount = 0;
}

TEST_F(Refusals, FreeStmtOptionOutOfRangeWithoutClientStatement) {
  // The option codes SQL_CLOSE, SQL_DROP, SQL_UNBIND and SQL_RESET_PARAMS are 0 to 3, so 4 is
  // refused with S1092 without any client statement having been made.
  EXPECT_EQ(SQLFreeStmt(stmt_.handle(), 4), SQL_ERROR);
  EXPECT_EQ(errors(), "S1092:Option type out of range - SQLFreeStmt: Option type out of range\n");
}

TEST(DefaultTypes, OfEverySqlType) {
  const struct {
    int16_t sqlType;
    int16_t cType;
  } cases[] = {{-9, 1}, {-8, 1}, {-5, 1}, {0, 1},  {1, 1},  {2, 1},  {3, 1},   {12, 1}, {-7, -7}, {-6, -6},
               {-4, -2}, {-3, -2}, {-2, -2}, {4, 4}, {5, 5}, {6, 8}, {8, 8},   {7, 7},  {9, 9},   {10, 10},
               {11, 11}, {-1, 1}, {-10, -8}, {91, -1}, {13, -1}};
  // Most codes map to 1, some to themselves; 6 maps to 8 like 8 itself, and 91 and 13 give -1.
  for (const auto& c : cases) EXPECT_EQ(getDefaultType(c.sqlType), c.cType) << c.sqlType;
}

}  // namespace
