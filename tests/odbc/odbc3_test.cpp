// The ODBC 3.51 entry points: handles, the environment's ODBC version and
// the SQLSTATEs it maps, statement attributes and the dummy descriptors,
// scrolling, transactions, diagnostics records and column attributes, the
// last ones against rdapeer in a child with a start-up of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "src/odbc/cores.h"
#include "src/odbc/lmoerr.h"
#include "src/odbc/lmoodbc3.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_handles.h"
#include "driver_fixture.h"
#include "stmt_fixture.h"
#include "support/locale.h"

namespace {

// Every pair, each also written in lower case; what is not in the table
// stays.
TEST(SqlStateMap, Odbc3EnvironmentMapsEveryPairAndOdbc2NoneOfThem) {
  // Each row is an ODBC 2 state and the state an ODBC 3 environment turns it into. Several rows
  // share one target: 01S03 and 01S04 both become 01001, S1002 and S1093 both become 07009, and
  // S1010 and S1DE0 both become HY010.
  const wchar_t* expected[][2] = {
      {L"01S03", L"01001"}, {L"01S04", L"01001"}, {L"22008", L"22007"}, {L"22005", L"22018"}, {L"S1010", L"HY010"},
      {L"37000", L"42000"}, {L"70100", L"HY018"}, {L"S0001", L"42S01"}, {L"S0002", L"42S02"},
      {L"S0011", L"42S11"}, {L"S0012", L"42S12"}, {L"S0021", L"42S21"}, {L"S0022", L"42S22"}, {L"S0023", L"42S23"},
      {L"S1000", L"HY000"}, {L"S1001", L"HY001"}, {L"S1002", L"07009"}, {L"S1003", L"HY003"}, {L"S1004", L"HY004"},
      {L"S1008", L"HY008"}, {L"S1009", L"HY009"}, {L"S1011", L"HY011"}, {L"S1012", L"HY012"}, {L"S1013", L"HY013"},
      {L"S1015", L"HY015"}, {L"S1090", L"HY090"}, {L"S1091", L"HY091"}, {L"S1092", L"HY092"}, {L"S1093", L"07009"},
      {L"S1095", L"HY095"}, {L"S1096", L"HY096"}, {L"S1097", L"HY097"}, {L"S1098", L"HY098"},
      {L"S1099", L"HY099"}, {L"S1100", L"HY100"}, {L"S1101", L"HY101"}, {L"S1103", L"HY103"}, {L"S1104", L"HY104"},
      {L"S1105", L"HY105"}, {L"S1106", L"HY106"}, {L"S1107", L"HY107"}, {L"S1108", L"HY108"}, {L"S1109", L"HY109"},
      {L"S1110", L"HY110"}, {L"S1111", L"HY111"}, {L"S1C00", L"HYC00"}, {L"S1T00", L"HYT00"},
      {L"07001", L"07002"}, {L"S1DE0", L"HY010"},
  };
  // The table must have exactly as many rows as the driver's map. A pair added on one side only
  // fails here, before any mapping is checked.
  ASSERT_EQ(std::size(expected), static_cast<size_t>(kQvSqlStatePairs));
  // The environment is registered with its self pointer set to its own address, so QvMapSqlState
  // accepts it. The assertion expects registration to answer 1.
  LmoEnv env{};
  env.self = &env;
  ASSERT_EQ(lmoRegister(LmoKind::Env, &env), 1);
  // The same registered environment is reused, with only its version switched from 3 to 2 between
  // the passes.
  for (const int32_t version : {3, 2}) {
    env.odbcVersion = version;
    for (const auto& pair : expected) {
      for (const bool lower : {false, true}) {
        // Five characters and the terminator. The lowering loop also runs over the terminator,
        // which towlower leaves as 0.
        wchar_t state[6];
        std::wcscpy(state, pair[0]);
        if (lower)
          for (wchar_t& c : state) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        // given keeps the form that was passed in. Under version 2 the expected result is that
        // input unchanged, even in lower case. Under version 3 a lower-case input still comes back
        // as the upper-case ODBC 3 state, for example "s1c00" becomes "HYC00".
        const std::wstring given = state;
        QvMapSqlState(&env, state);
        EXPECT_EQ(std::wstring(state), version == 3 ? pair[1] : given) << narrowText(given) << " v" << version;
      }
    }
    // States that are in neither column stay as they are, in both versions. This includes ODBC 3
    // states such as HY090 and the four-character "S109".
    for (const wchar_t* other : {L"23000", L"24000", L"HY090", L"01004", L"S109", L"22003"}) {
      wchar_t state[6];
      std::wcscpy(state, other);
      QvMapSqlState(&env, state);
      EXPECT_EQ(std::wstring(state), other);
    }
  }
  // With no environment there is no version to go by, so even a mapped state is left alone.
  wchar_t state[6] = L"S1090";
  QvMapSqlState(nullptr, state);
  EXPECT_EQ(std::wstring(state), L"S1090") << "no environment: unchanged";
  lmoUnregister(&env);
}

// Each map turns an ODBC 3 identifier into the number the option cores take. An identifier with no
// pair comes back as kQvAttrUnsupported.
TEST(AttributeMaps, FirstMatchingPairWins) {
  EXPECT_EQ(qvConnOption(SQL_ATTR_AUTOCOMMIT), 102u);
  EXPECT_EQ(qvConnOption(SQL_ATTR_CURRENT_CATALOG), 109u);
  EXPECT_EQ(qvConnOption(115), kQvAttrUnsupported) << "SQL_ATTR_ANSI_APP";
  EXPECT_EQ(qvConnOption(4242), kQvAttrUnsupported);
  // The row array size goes to the ODBC 2 rowset size option.
  EXPECT_EQ(qvStmtOption(SQL_ATTR_ROW_ARRAY_SIZE), static_cast<uint32_t>(SQL_ROWSET_SIZE));
  // Descriptor attributes and ignored pointers get their own markers rather than an option number.
  // The query time-out maps to 0.
  EXPECT_EQ(qvStmtOption(SQL_ATTR_APP_ROW_DESC), kQvAttrDescriptor);
  EXPECT_EQ(qvStmtOption(SQL_ATTR_PARAMS_PROCESSED_PTR), kQvAttrIgnored);
  EXPECT_EQ(qvStmtOption(SQL_ATTR_CURSOR_SCROLLABLE), kQvAttrUnsupported);
  EXPECT_EQ(qvStmtOption(SQL_ATTR_QUERY_TIMEOUT), 0u);
  EXPECT_EQ(qvColAttributeOfField(SQL_DESC_NAME), SQL_COLUMN_NAME);
  EXPECT_EQ(qvColAttributeOfField(SQL_DESC_COUNT), SQL_COLUMN_COUNT);
  EXPECT_EQ(qvColAttributeOfField(SQL_DESC_NULLABLE), SQL_COLUMN_NULLABLE);
  EXPECT_EQ(qvColAttributeOfField(SQL_DESC_BASE_TABLE_NAME), kQvFieldUnsupported);
}

// Connection attributes over a stand-in of the option cores: what they are
// asked and what they answer.
struct FakeOptions {
  // The option number the last set call received.
  uint16_t option = 0;
  // The raw 64-bit word the last set call received. For a text option it holds the address of the
  // text.
  uint64_t value = 0;
  std::string text;  // the text a text option was set to
};
// Shared by the two functions below and the tests that read it; SetUp resets it before each test.
FakeOptions gOptions;

// Reads the option number through the pointer in w[1] and writes the answer into the buffer at
// w[2]. For the current qualifier the answer is a terminated UTF-8 text of 11 characters in 12
// bytes, since é takes two bytes. Any other option gets the 32-bit value 1. It always returns 0.
int16_t fakeGetOption(uint64_t* w) {
  const auto option = *reinterpret_cast<uint16_t*>(w[1]);
  auto* value = reinterpret_cast<char*>(w[2]);
  if (option == SQL_CURRENT_QUALIFIER) std::strcpy(value, "catalogue_\xC3\xA9");
  else *reinterpret_cast<uint32_t*>(value) = 1;
  return 0;
}

// Records the option and the word at w[2]. For the current qualifier that word is the address of a
// terminated text, which is copied so it can be checked after the call.
int16_t fakeSetOption(uint64_t* w) {
  gOptions.option = *reinterpret_cast<uint16_t*>(w[1]);
  gOptions.value = *reinterpret_cast<uint64_t*>(w[2]);
  if (gOptions.option == SQL_CURRENT_QUALIFIER) gOptions.text = reinterpret_cast<const char*>(gOptions.value);
  return 0;
}

class ConnectAttributes : public ::testing::Test {
 protected:
  // The driver is attached before the get and set entries of table_ are pointed at the two
  // functions above. Every connection attribute call in these tests then reaches them.
  void SetUp() override {
    attachDriverOnce();
    gOptions = FakeOptions{};
    table_[QV_FN_GETCONNECTOPTION] = fakeGetOption;
    table_[QV_FN_SETCONNECTOPTION] = fakeSetOption;
  }
  // Some tests switch wide text to two-byte units. Setting four bytes back here keeps that switch
  // from reaching the next test.
  void TearDown() override { QvSetWideUnitForTest(4); }
  // SQLError takes the first record of the connection away, so each call sees only what the latest
  // attribute call left. The state starts as "", so a call that left no record yields an empty
  // string.
  std::string firstState() {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[256];
    SQLSMALLINT length = 0;
    SQLError(nullptr, conn_.handle(), nullptr, state, &native, message, sizeof message, &length);
    return reinterpret_cast<char*>(state);
  }
  // Declared before conn_, so the locale is in place before the connection is made and stays until
  // after the connection is gone.
  LocaleGuard locale_{"C.UTF-8"};  // the 8-bit texts are UTF-8
  TestConnection conn_;
  FuncTable table_;
};

// A text is cut where the caller's buffer ends, at a character, with its
// whole length and 01004; the wide forms count bytes of their unit.
TEST_F(ConnectAttributes, TextAttributesTellTheirWholeLength) {
  // The buffer is filled with 'x' so that any byte written past the length given to the driver
  // shows up.
  char narrow[16];
  std::memset(narrow, 'x', sizeof narrow);
  SQLINTEGER length = 0;
  // Whole, the text needs 13 bytes: 10 ASCII bytes, the two bytes of é and the terminator. With
  // 12, é would be split, so the cut falls after "catalogue_". The reported length is still the
  // full 12.
  EXPECT_EQ(SQLGetConnectAttr(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, narrow, 12, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(narrow, "catalogue_") << "the two bytes of the last character do not fit";
  EXPECT_EQ(narrow[12], 'x');
  EXPECT_EQ(length, 12);
  EXPECT_EQ(firstState(), "01004");
  // 13 bytes hold the whole text and its terminator, so there is no truncation and no record.
  EXPECT_EQ(SQLGetConnectAttr(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, narrow, 13, &length), SQL_SUCCESS);
  EXPECT_STREQ(narrow, "catalogue_\xC3\xA9");
  EXPECT_EQ(firstState(), "");
  // With no buffer only the length comes back, and that is not treated as truncation.
  EXPECT_EQ(SQLGetConnectAttr(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 12);

  SQLWCHAR wide[16] = {0};
  // With four-byte units the 11 characters take 44 bytes. The terminator is not counted.
  ASSERT_EQ(SQLGetConnectAttrW(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, wide, sizeof wide, &length), SQL_SUCCESS);
  EXPECT_EQ(std::wstring(wide), L"catalogue_\u00e9");
  EXPECT_EQ(length, 11 * 4);
  // Ten bytes are five two-byte units: four characters and the terminator. The reported length is
  // 11 units of two bytes, so 22.
  QvSetWideUnitForTest(2);
  char16_t units[8];
  std::fill(std::begin(units), std::end(units), u'#');
  EXPECT_EQ(SQLGetConnectAttrW(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, units, 10, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::u16string(units), u"cata");
  EXPECT_EQ(units[5], u'#');
  EXPECT_EQ(length, 22);

  // For an integer attribute the buffer length is not used. The value is the 1 the get function
  // writes, and the length is 4 bytes.
  SQLUINTEGER on = 0;
  EXPECT_EQ(SQLGetConnectAttrW(conn_.handle(), SQL_ATTR_AUTOCOMMIT, &on, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(SQLGetConnectAttr(conn_.handle(), SQL_ATTR_ENLIST_IN_DTC, &on, 0, &length), SQL_ERROR);
}

TEST_F(ConnectAttributes, SetGoesToTheOptionWithATerminatedText) {
  // The length 3 takes only "abc", and the set function still receives it as a terminated text.
  char text[] = "abcdef";
  EXPECT_EQ(SQLSetConnectAttr(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, text, 3), SQL_SUCCESS);
  EXPECT_EQ(gOptions.option, SQL_CURRENT_QUALIFIER);
  EXPECT_EQ(gOptions.text, "abc");
  // With four-byte units, SQL_NTS reads up to the terminator, and é reaches the option as its two
  // UTF-8 bytes.
  SQLWCHAR wide[] = L"x\u00e9z";
  EXPECT_EQ(SQLSetConnectAttrW(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, wide, SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(gOptions.text, "x\xC3\xA9z");
  // Eight bytes are two four-byte units, so "z" is left out.
  EXPECT_EQ(SQLSetConnectAttrW(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, wide, 8), SQL_SUCCESS);
  EXPECT_EQ(gOptions.text, "x\xC3\xA9");
  QvSetWideUnitForTest(2);
  // Eight bytes of UTF-16 are four units: u, v and the surrogate pair of U+1F600. The pair becomes
  // one four-byte UTF-8 character, and "w" is left out.
  char16_t units[] = u"uv\U0001F600w";
  EXPECT_EQ(SQLSetConnectAttrW(conn_.handle(), SQL_ATTR_CURRENT_CATALOG, units, 8), SQL_SUCCESS);
  EXPECT_EQ(gOptions.text, "uv\xF0\x9F\x98\x80");
  // An integer attribute travels in the pointer argument itself, and SQL_AUTOCOMMIT_OFF arrives as
  // the value 0.
  EXPECT_EQ(SQLSetConnectAttrW(conn_.handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                               SQL_IS_UINTEGER),
            SQL_SUCCESS);
  EXPECT_EQ(gOptions.option, SQL_AUTOCOMMIT);
  EXPECT_EQ(gOptions.value, 0u);
  EXPECT_EQ(SQLSetConnectAttr(conn_.handle(), SQL_ATTR_ANSI_APP, nullptr, 0), SQL_ERROR);
}

// A diagnostic record through SQLGetDiagRec (which leaves it in place):
// "STATE:message" without the prefix, or "" when there is none.
std::string diag(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR message[1024] = {0};
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
  if (rc == SQL_NO_DATA) return "";
  EXPECT_EQ(rc, SQL_SUCCESS);
  const std::string m = reinterpret_cast<char*>(message);
  const std::string prefix = narrowText(kMessagePrefix);
  return std::string(reinterpret_cast<char*>(state)) + ":" + (m.rfind(prefix, 0) == 0 ? m.substr(prefix.size()) : m);
}

TEST_F(Statements, EnvironmentVersionAndHandles) {
  start();
  inChild([&] {
    SQLHENV env = nullptr;
    // A new environment reads as ODBC 3, as a four-byte value.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLINTEGER version = 0, length = 0;
    ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(version, 3) << "ODBC 3 until an application says otherwise";
    EXPECT_EQ(length, 4);
    // From here on the environment is ODBC 2, which is why the following records carry S1 states.
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(version, 2);
    // Each refusal says why.
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(380), 0), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_ENV, env),
              "S1009:Invalid argument value - SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION): Invalid Argument value");
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_CONNECTION_POOLING, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_ENV, env), "S1C00:Driver not capable - SQLSetEnvAttr(Attribute=201): Driver not capable");
    EXPECT_EQ(SQLSetEnvAttr(nullptr, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_INVALID_HANDLE);
    // A null value buffer is refused rather than written through.
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 0, &length), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_ENV, env), "S1009:Invalid argument value - SQLGetEnvAttr: Invalid value buffer");
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_CONNECTION_POOLING, &version, 0, &length), SQL_ERROR);
    // This succeeds with the value 1, and its success removes the record the failed call before it
    // left.
    ASSERT_EQ(SQLGetEnvAttr(env, 1065, &version, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(diag(SQL_HANDLE_ENV, env), "") << "a call clears what the last one left";

    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, sqlText("rdatest"), SQL_NTS, sqlText("u"), SQL_NTS, sqlText("p"), SQL_NTS), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    SQLHANDLE other = nullptr;
    // Descriptors cannot be allocated on a connection, and a statement handle cannot be freed as a
    // descriptor.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &other), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, stmt), SQL_ERROR);
    EXPECT_EQ(SQLSetConnectAttr(dbc, 115, nullptr, 0), SQL_ERROR) << "SQL_ATTR_ANSI_APP";
    EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc), "S1C00:Driver not capable - SQLSetConnectAttr: Invalid attribute: 115");
    SQLUINTEGER word = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, 115, &word, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc), "S1C00:Driver not capable - SQLGetConnectAttr: Invalid attribute: 115");
    EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc, 2), "") << "one record";
    // The connection time-out is kept and reads back as a 32-bit value; one
    // beyond 32 bits is changed to the greatest.
    const struct {
      SQLULEN set;
      SQLRETURN rc;
      SQLUINTEGER read;
      const char* diag;
    } timeOuts[] = {
        {0, SQL_SUCCESS, 0, ""},
        {7, SQL_SUCCESS, 7, ""},
        {SQLULEN{1} << 32, SQL_SUCCESS_WITH_INFO, 4294967295u,
         "01S02:Option value changed - SQLSetConnectOption: SQL_ATTR_CONNECTION_TIMEOUT Option Value changed"},
    };
    for (const auto& t : timeOuts) {
      SCOPED_TRACE(t.set);
      EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(t.set), 0), t.rc);
      EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc), t.diag);
      // length and word are primed with 0 and 99, so the checks prove that the get call wrote
      // both.
      length = 0;
      word = 99;
      EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &word, 0, &length), SQL_SUCCESS);
      EXPECT_EQ(word, t.read);
      EXPECT_EQ(length, 4);
    }

    // The version decides the SQLSTATEs: S1090 and S1009 in ODBC 2 ...
    EXPECT_EQ(SQLPrepare(stmt, sqlText("SELECT 1"), -5), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), "S1090:Invalid string or buffer length");
    // Option 4 is passed on and refused by the client layer. Its record also takes the state of
    // the environment's version.
    EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt).substr(0, 6), "S1009:") << "the client's refusal";
    // ... HY090 and HY009 in ODBC 3, through SQLErrorW too.
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPrepare(stmt, sqlText("SELECT 1"), -5), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), "HY090:Invalid string or buffer length");
    EXPECT_EQ(SQLFreeStmt(stmt, 4), SQL_ERROR);
    // The client's record is mapped in ODBC 3 as well, here read through the wide error call.
    EXPECT_EQ(nextError(nullptr, nullptr, stmt).state, L"HY009");

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    // After a successful free the handle is no longer known, so a second free is an invalid
    // handle.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE) << "dropped";
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  });
}

// SQLGetDiagRec and SQLGetDiagRecW read the record of the number asked for
// and leave it in place: the driver's records, then the client's behind
// them (a native error in brackets taken out of the text), each as often
// as asked; the length alone first; a short buffer. Only SQLError takes
// them away, in the same order.
TEST_F(Statements, DiagnosticRecordsAreReadByNumberAndStay) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    // The statement's records are filled directly: two in the driver's list and two in the
    // client's. The driver's records are numbered first.
    SQLHSTMT stmt = s.newStatement();
    auto* rec = static_cast<LmoStmt*>(stmt);
    lmoAddError(&rec->errors, kLmoErrBadLength, 1, "first");
    lmoAddError(&rec->errors, kLmoErrNotCapable, 2, "second");
    // The client state S1002 maps to 07009 in ODBC 3. The "[33]" in the text becomes the native
    // error 33 and is cut from the message, as records 3 read below show.
    RDA_cliAddSQLState(&rec->rdaStmt->errors, "S1002", 0, "third[33]", nullptr);
    RDA_cliAddSQLState(&rec->rdaStmt->errors, "42S02", 4, "fourth", nullptr);
    // Two rounds of reading out of order show that no read consumes a record.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt, 4), "42S02:fourth");
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt, 1), "HY090:Invalid string or buffer length - first");
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt, 3), "07009:third");
      // There are only four records, so number 5 gives SQL_NO_DATA and diag returns "".
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt, 5), "");
    }
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR message[256] = {0};
    SQLSMALLINT length = 0;
    // This reads the raw message, so the prefix that diag strips is still there.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 2, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(state), L"HYC00");
    EXPECT_EQ(native, 2);
    EXPECT_EQ(std::wstring(message), kMessagePrefix + L"Driver not capable - second");
    // The length alone: the text does not fit, and the answer says so.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 3, state, &native, nullptr, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(native, 33);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(kMessagePrefix.size() + 5));
    // A three-character buffer holds two characters and the terminator, while the length still
    // tells the whole.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 3, state, &native, message, 3, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(message), kMessagePrefix.substr(0, 2));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(kMessagePrefix.size() + 5));
    SQLCHAR narrow[8] = {0};
    SQLSMALLINT narrowLength = 0;
    // State and native may be null. "fourth" is six characters, so the eight-byte buffer is too
    // short.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 4, nullptr, nullptr, narrow, sizeof narrow, &narrowLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(narrowLength, static_cast<SQLSMALLINT>(kMessagePrefix.size() + 6));
    // The caller's mistakes: no record, nothing read.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, nullptr, nullptr, narrow, -1, &narrowLength), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DESC, stmt, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_ERROR);
    // SQLError takes them in the same order.
    EXPECT_EQ(allErrors(nullptr, nullptr, stmt),
              "HY090:" + narrowText(kMessagePrefix) + "Invalid string or buffer length - first\n"
              "HYC00:" + narrowText(kMessagePrefix) + "Driver not capable - second\n"
              "07009:" + narrowText(kMessagePrefix) + "third\n"
              "42S02:" + narrowText(kMessagePrefix) + "fourth\n");
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt, 1), "");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  });
}

TEST_F(Statements, StatementAttributesDescriptorsAndScrolling) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    // Each implicit descriptor is read as a handle. All four must be non-null and different from
    // one another.
    SQLHANDLE descs[4] = {};
    const SQLINTEGER attrs[4] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                 SQL_ATTR_IMP_PARAM_DESC};
    for (int i = 0; i < 4; ++i) {
      SQLINTEGER length = 0;
      ASSERT_EQ(SQLGetStmtAttr(stmt, attrs[i], &descs[i], 0, &length), SQL_SUCCESS);
      EXPECT_NE(descs[i], nullptr);
      for (int k = 0; k < i; ++k) EXPECT_NE(descs[i], descs[k]);
      EXPECT_EQ(SQLSetStmtAttr(stmt, attrs[i], descs[i], 0), SQL_ERROR) << "a descriptor is not set";
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), "S1C00:Driver not capable - SQLSetStmtAttr(" + std::to_string(attrs[i]) +
                                                 "). Driver does not support the attribute");
    }
    // Every refusal leaves its reason; the value every statement has is no
    // refusal.
    const std::string notCapable = "S1C00:Driver not capable - ";
    // Each case is either a set call or a get call. Where value is nullptr for a set, the
    // attribute's value is 0.
    const struct {
      bool set;
      SQLINTEGER attribute;
      SQLPOINTER value;
      SQLRETURN rc;
      std::string record;
    } cases[] = {
        {false, SQL_ATTR_APP_ROW_DESC, nullptr, SQL_ERROR,
         "S1009:Invalid argument value - SQLGetStmtAttr: Invalid value buffer"},
        {false, SQL_ATTR_CURSOR_SCROLLABLE, descs, SQL_ERROR, notCapable + "SQLGetStmtAttr: Invalid attribute: -1"},
        {true, SQL_ATTR_PARAMS_PROCESSED_PTR, descs, SQL_SUCCESS, ""},
        {true, SQL_ATTR_ROW_STATUS_PTR, nullptr, SQL_SUCCESS, ""},
        {true, SQL_ATTR_ROW_STATUS_PTR, descs, SQL_ERROR,
         notCapable + "SQLSetStmtAttr(25). Driver does not support the attribute"},
        {true, SQL_ATTR_CURSOR_SENSITIVITY, nullptr, SQL_SUCCESS, ""},
        {true, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_INSENSITIVE), SQL_ERROR,
         notCapable + "SQLSetStmtAttr(-2). Driver does not support the attribute"},
        {true, SQL_ATTR_PARAM_BIND_TYPE, nullptr, SQL_SUCCESS, ""},
        {true, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(16), SQL_ERROR,
         notCapable + "SQLSetStmtAttr(18). Driver does not support the attribute"},
    };
    // After each call, diag shows only that call's record, or "" when it succeeded.
    for (const auto& c : cases) {
      const SQLRETURN rc = c.set ? SQLSetStmtAttr(stmt, c.attribute, c.value, 0)
                                 : SQLGetStmtAttr(stmt, c.attribute, c.value, 0, nullptr);
      EXPECT_EQ(rc, c.rc) << c.attribute;
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), c.record) << c.attribute;
    }
    EXPECT_EQ(SQLSetStmtAttr(nullptr, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), SQL_INVALID_HANDLE);

    // A refusal's record is its own: what an earlier call left goes first.
    EXPECT_EQ(SQLExecDirect(stmt, sqlText("SELECT a FROM nowhere"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(16), 0), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), notCapable + "SQLSetStmtAttr(18). Driver does not support the attribute");
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt, 2), "") << "one record";
    // A successful set likewise clears the record left by the failed query before it.
    EXPECT_EQ(SQLExecDirect(stmt, sqlText("SELECT a FROM nowhere"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), "");

    // Only the next row is served.
    ASSERT_EQ(SQLExecDirect(stmt, sqlText("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS);
    // Each orientation other than next is refused with S1106, and the message carries the
    // orientation's number.
    for (const SQLSMALLINT orientation : {SQL_FETCH_FIRST, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE, SQL_FETCH_LAST}) {
      EXPECT_EQ(SQLFetchScroll(stmt, orientation, 0), SQL_ERROR);
      EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt), "S1106:Fetch type out of range - SQLFetchScroll: Unsupported Fetch Orientation: " +
                                                 std::to_string(orientation));
    }
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  });
}

// The row array is one row: the option core keeps 1 and says so.
TEST_F(Statements, RowArraySizeStaysOne) {
  start();
  inChild([&] {
    Session s;
    SQLHSTMT stmt = s.newStatement();
    // 5 is refused in part: the call answers with info, and the record is read before the return
    // code is checked.
    const SQLRETURN rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
    const std::string d = diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(d.substr(0, 6), "01S02:");
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  });
}

TEST_F(Statements, EndTranCommitsAndRollsBack) {
  // A server that leaves autocommit to the driver (statement options
  // without bit 8), so that setting the bit below keeps the driver's
  // commits from it.
  start(kPeerDriverCommits);
  inChild([&] {
    Session s;
    ASSERT_EQ(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER)"), SQL_SUCCESS);
    // The driver takes the server to apply autocommit: it sends no commit.
    s.rec()->stmtOptionsSupport |= 0x8;
    s.rec()->rdaDbc->stmtOptionsSupport |= 0x8;
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (1)"), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    // The rollback leaves the table empty. After the commit, query sees just the second row.
    EXPECT_TRUE(query("SELECT a FROM t").empty());
    EXPECT_EQ(s.exec("INSERT INTO t VALUES (2)"), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(query("SELECT a FROM t"), std::vector<std::string>{"2"});

    // 2 is neither SQL_COMMIT nor SQL_ROLLBACK.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, 2), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_DBC, s.dbc), "HY012:Invalid transaction operation code");
    // The handle type does not match the connection handle that is passed.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, s.dbc, SQL_COMMIT), SQL_ERROR);
    // On the environment the refusal goes into the environment's list.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, s.env, -1), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_ENV, s.env), "HY012:Invalid transaction operation code");
    EXPECT_EQ(diag(SQL_HANDLE_DBC, s.dbc, 2), "") << "the connection's one record only";
  });
}

// Calls made out of their order, as only a driver manager would otherwise
// catch them: refused with the state of the environment's ODBC version.
TEST_F(Statements, CallsOutOfSequenceAreRefused) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(s.exec("CREATE TABLE t(a INTEGER)"), SQL_SUCCESS);
    // Each pass allocates its own connection and statements and frees them at the end, so the
    // version set at the top decides every state in that pass.
    for (const SQLULEN version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
      ASSERT_EQ(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0), SQL_SUCCESS);
      const bool v3 = version == SQL_OV_ODBC3;
      // Allocated but never connected.
      SQLHDBC idle = nullptr;
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, s.env, &idle), SQL_SUCCESS);
      SQLHSTMT fresh = s.newStatement();
      SQLHSTMT inserted = s.newStatement();
      ASSERT_EQ(SQLExecDirect(inserted, sqlText("INSERT INTO t VALUES (1)"), SQL_NTS), SQL_SUCCESS);
      // A parameter whose value is awaited at execution.
      SQLHSTMT waiting = s.newStatement();
      // The indicator asks for the value at execution. The pointer 1 is the token SQLParamData
      // hands back for this parameter.
      SQLLEN atExec = SQL_DATA_AT_EXEC;
      ASSERT_EQ(SQLBindParameter(waiting, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                 reinterpret_cast<SQLPOINTER>(1), 0, &atExec),
                SQL_SUCCESS);
      // SQL_NEED_DATA leaves the statement waiting inside its execution.
      ASSERT_EQ(SQLExecDirect(waiting, sqlText("SELECT ?"), SQL_NTS), SQL_NEED_DATA);
      const struct {
        const char* call;
        SQLSMALLINT type;
        SQLHANDLE handle;
        std::function<SQLRETURN()> run;
        // The ODBC 2 state is at offset 0 and the ODBC 3 state at offset 6, so "S1010/HY010" gives
        // S1010 in ODBC 2 and HY010 in ODBC 3.
        const char* state;  // ODBC 2 form, ODBC 3 form after the slash
      } cases[] = {
          {"SQLEndTran unconnected", SQL_HANDLE_DBC, idle, [&] { return SQLEndTran(SQL_HANDLE_DBC, idle, SQL_COMMIT); },
           "08003/08003"},
          {"SQLCloseCursor never run", SQL_HANDLE_STMT, fresh, [&] { return SQLCloseCursor(fresh); }, "24000/24000"},
          {"SQLCloseCursor without result", SQL_HANDLE_STMT, inserted, [&] { return SQLCloseCursor(inserted); },
           "24000/24000"},
          {"SQLNumResultCols never prepared", SQL_HANDLE_STMT, fresh,
           [&] {
             SQLSMALLINT n = 0;
             return SQLNumResultCols(fresh, &n);
           },
           "S1010/HY010"},
          {"SQLExecDirect awaiting data", SQL_HANDLE_STMT, waiting,
           [&] { return SQLExecDirect(waiting, sqlText("SELECT 1"), SQL_NTS); }, "S1010/HY010"},
      };
      for (const auto& c : cases) {
        EXPECT_EQ(c.run(), SQL_ERROR) << c.call;
        const std::string d = diag(c.type, c.handle);
        EXPECT_EQ(d.substr(0, 5), std::string(c.state).substr(v3 ? 6 : 0, 5)) << c.call << ": " << d;
      }
      // A cursor read to its end stays open until it is closed.
      ASSERT_EQ(SQLExecDirect(inserted, sqlText("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS);
      while (SQLFetch(inserted) == SQL_SUCCESS) {
      }
      EXPECT_EQ(SQLCloseCursor(inserted), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, inserted);
      // Record numbers start at 1: 0 and below are the caller's error,
      // which leaves the records as they are.
      EXPECT_EQ(SQLExecDirect(fresh, sqlText("SELECT a FROM nowhere"), SQL_NTS), SQL_ERROR);
      // These calls are refused, yet the failed query's record is still readable as record 1
      // afterwards.
      for (const SQLSMALLINT record : {0, -1})
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, fresh, record, nullptr, nullptr, nullptr, 0, nullptr), SQL_ERROR);
      EXPECT_NE(diag(SQL_HANDLE_STMT, fresh), "");

      // The sequence still waits for its data: its own call goes on.
      SQLPOINTER token = nullptr;
      // The refused SQLExecDirect did not end the sequence, so the statement still asks for data.
      EXPECT_EQ(SQLParamData(waiting, &token), SQL_NEED_DATA);

      for (SQLHSTMT stmt : {fresh, inserted, waiting}) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, idle), SQL_SUCCESS);
    }
  });
}

// Column labels longer than 31 characters come whole, and a buffer that
// is too short gets as much as fits with 01004.
TEST_F(Statements, ColAttributeReadsTextsWhole) {
  start();
  inChild([&] {
    Session s;
    ASSERT_EQ(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    // A 40-character label, longer than 31.
    const std::string label(40, 'L');
    ASSERT_EQ(s.exec("CREATE TABLE t(" + label + " INTEGER, d DATE)"), SQL_SUCCESS);
    SQLHSTMT stmt = s.newStatement();
    ASSERT_EQ(SQLExecDirect(stmt, sqlText("SELECT " + label + ", d FROM t"), SQL_NTS), SQL_SUCCESS);
    SQLCHAR text[64] = {0};
    SQLSMALLINT length = 0;
    SQLLEN number = 0;
    for (const SQLUSMALLINT field : {SQL_DESC_LABEL, SQL_DESC_NAME}) {
      // Both the label and the name give all 40 characters, and the length does not count the
      // terminator.
      ASSERT_EQ(SQLColAttribute(stmt, 1, field, text, sizeof text, &length, &number), SQL_SUCCESS);
      EXPECT_EQ(reinterpret_cast<char*>(text), label);
      EXPECT_EQ(length, 40);
    }
    std::memset(text, 'x', sizeof text);
    // Eleven bytes hold ten characters and the terminator. The length stays 40, and the record has
    // 01004.
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_LABEL, text, 11, &length, &number), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), std::string(10, 'L'));
    EXPECT_EQ(text[11], 'x') << "nothing past the buffer";
    EXPECT_EQ(length, 40);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt).substr(0, 6), "01004:");
    // Column 0 with SQL_DESC_COUNT gives the number of result columns in the numeric argument.
    ASSERT_EQ(SQLColAttribute(stmt, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 2);
    // The DATE column is reported with the ODBC 3 type, because the environment was set to ODBC 3
    // at the start of this child.
    ASSERT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, SQL_TYPE_DATE) << "the ODBC 3 date type";
    // A field the driver lacks is refused with a record that says so.
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_BASE_TABLE_NAME, text, sizeof text, &length, &number), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, stmt),
              "HY091:Descriptor type out of range - SQLColAttribute: Invalid field identifier: 23");

    SQLWCHAR wide[64] = {0};
    // The wide length counts bytes, which here means 40 characters of sizeof(SQLWCHAR) each.
    ASSERT_EQ(SQLColAttributeW(stmt, 1, SQL_DESC_LABEL, wide, sizeof wide, &length, &number), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(wide), std::wstring(40, L'L'));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(40 * sizeof(SQLWCHAR)));
    // In UTF-16 the lengths are bytes of two per unit.
    QvSetWideUnitForTest(2);
    uint16_t units[64] = {0};
    // With two-byte units, 40 characters take 80 bytes, and unit 40 holds the terminator.
    ASSERT_EQ(SQLColAttributeW(stmt, 1, SQL_DESC_LABEL, units, sizeof units, &length, &number), SQL_SUCCESS);
    EXPECT_EQ(length, 80);
    EXPECT_EQ(units[39], 'L');
    EXPECT_EQ(units[40], 0);
    // The unit is set back to four bytes by hand before the statement is freed.
    QvSetWideUnitForTest(4);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  });
}

}  // namespace
