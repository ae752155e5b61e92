// The exports' wide boundary: what a UTF-16 application (unixODBC) and a
// 4-byte one (iODBC, the JNI natives) hand in and get back, through the
// dispatch, with guard units around every buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/verinfo.h"
#include "driver_fixture.h"
#include "src/odbc/odbcwide.h"

namespace {

// Fill value for the 16-bit buffers. Any unit that still holds it after a call was not written, so
// a unit before the buffer or after its terminator catches a write out of bounds.
constexpr uint16_t kGuard16 = 0xBEEF;
constexpr wchar_t kGuard32 = 0x7EADBEEF;

// Sets the wide unit width the exports use for the test (2 for UTF-16, 4 for wchar_t) and resets
// it to 0 when the scope ends, so a test's width does not carry into the next.
class WideUnit {
 public:
  explicit WideUnit(int32_t unit) { QvSetWideUnitForTest(unit); }
  ~WideUnit() { QvSetWideUnitForTest(0); }
};

// Three characters, with U+1F600 outside the BMP. In UTF-16 that is four units, because the middle
// character is the surrogate pair that kText16 spells out.
const wchar_t* const kText = L"a\U0001F600b";  // a, U+1F600, b
const std::vector<uint16_t> kText16 = {'a', 0xD83D, 0xDE00, 'b'};

// State shared between the fake cores and the tests: execDirect records its text and length here,
// and describeCol writes gOut as the column name.
std::wstring gIn;
int32_t gInLength = 0;
const wchar_t* gOut = kText;

// Fake core for SQLExecDirectW. It records the text in argument slot 1 and the length in slot 2. A
// null text is stored as "(null)", so a missing argument shows up in the comparison.
int16_t execDirect(uint64_t* w) {
  const wchar_t* text = qvPtrArg<wchar_t*>(w, 1);
  gIn = text != nullptr ? text : L"(null)";
  gInLength = qvScalarArg<int32_t>(w, 2);
  return 0;
}

// SQLDescribeColW's core: the name cut to the buffer as the cores cut it.
int16_t describeCol(uint64_t* w) {
  auto* name = qvPtrArg<wchar_t*>(w, 2);
  const int16_t size = qvScalarArg<int16_t>(w, 3);
  // -3 is SQL_NTS, so gOut is read up to its terminator. The result tells whether the name was cut
  // and how many units the whole name has.
  const WideOut out = QvPutWide(gOut, -3, name, size);
  // Reports the whole name's length even when it was cut, and returns 1 (SQL_SUCCESS_WITH_INFO)
  // only for a cut.
  if (auto* length = qvPtrArg<int16_t*>(w, 4)) *length = static_cast<int16_t>(out.units);
  return out.truncated ? 1 : 0;
}

// SQLGetInfo's core answering the text type 10002 (pyodbc asks it).
int16_t getInfo(uint64_t* w) {
  // Any other information type fails with -1.
  if (qvScalarArg<uint16_t>(w, 1) != 10002) return -1;
  auto* value = qvPtrArg<char*>(w, 2);
  const int16_t size = qvScalarArg<int16_t>(w, 3);
  // The core writes narrow "Y"; the export has to widen it for whichever unit width is set.
  std::snprintf(value, static_cast<size_t>(size), "%s", "Y");
  if (auto* length = qvPtrArg<int16_t*>(w, 4)) *length = 1;
  return 0;
}

// The fixture is built in declaration order. stmt_ is constructed from conn_, so it must stay
// declared after it. Tests replace entries of table_ to send an export to one of the fake cores
// above.
class Boundary : public ::testing::Test {
 protected:
  void SetUp() override { attachDriverOnce(); }
  TestConnection conn_;
  TestStatement stmt_{conn_};
  FuncTable table_;
};

TEST_F(Boundary, InputTextInEitherForm) {
  table_[QV_FN_EXECDIRECT] = execDirect;
  {
    // In UTF-16 the export gets units and has to rebuild wide characters. SQL_NTS reaches the core
    // unchanged, while an explicit length of 3 units ('a' plus the pair) arrives as 2 characters.
    WideUnit u(2);
    std::vector<uint16_t> sql = kText16;
    sql.push_back(0);
    EXPECT_EQ(SQLExecDirectW(stmt_.handle(), reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), 0);
    EXPECT_EQ(gIn, kText);
    EXPECT_EQ(gInLength, SQL_NTS);
    EXPECT_EQ(SQLExecDirectW(stmt_.handle(), reinterpret_cast<SQLWCHAR*>(sql.data()), 3), 0);
    EXPECT_EQ(gIn, L"a\U0001F600") << "three units: a and the pair";
    EXPECT_EQ(gInLength, 2);
  }
  // With 4-byte units the text is already wchar_t, so the length of 3 counts characters and passes
  // through as it is.
  WideUnit u(4);
  std::wstring sql = kText;
  EXPECT_EQ(SQLExecDirectW(stmt_.handle(), sql.data(), 3), 0);
  EXPECT_EQ(gIn, kText);
  EXPECT_EQ(gInLength, 3);
}

TEST_F(Boundary, OutputTextIntoUtf16Buffers) {
  table_[QV_FN_DESCRIBECOL] = describeCol;
  WideUnit u(2);
  struct Case {
    SQLSMALLINT units;
    std::vector<uint16_t> written;
    SQLRETURN rc;
  };
  // Units includes the terminator. 5 fits all four units plus 0. 4 fits 'a' and the pair plus 0. 3
  // would leave room for only one half of the pair, so it keeps just 'a'. 1 holds only the
  // terminator.
  const Case cases[] = {
      {5, {'a', 0xD83D, 0xDE00, 'b', 0}, 0},
      {4, {'a', 0xD83D, 0xDE00, 0}, 1},
      {3, {'a', 0}, 1},  // never half a pair
      {1, {0}, 1},
  };
  for (const Case& c : cases) {
    // The name is written at buf+1, so buf[0] catches an underrun and every unit after the
    // expected ones catches an overrun.
    std::vector<uint16_t> buf(8, kGuard16);
    SQLSMALLINT length = -1;
    const SQLRETURN rc = SQLDescribeColW(stmt_.handle(), 1, reinterpret_cast<SQLWCHAR*>(buf.data() + 1), c.units,
                                         &length, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, c.rc) << c.units;
    EXPECT_EQ(length, 4) << "the whole name in units";
    EXPECT_EQ(buf[0], kGuard16);
    for (size_t i = 0; i < c.written.size(); ++i) EXPECT_EQ(buf[1 + i], c.written[i]) << c.units << " " << i;
    for (size_t i = 1 + c.written.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard16) << c.units;
    // A cut reported as SQL_SUCCESS_WITH_INFO leaves one 01004 to read, and
    // only until the next call.
    SQLWCHAR state[6];
    SQLINTEGER native = 0;
    SQLSMALLINT messageLength = 0;
    uint16_t message[128];
    int truncations = 0;
    // Drains the statement's diagnostics. There must be exactly one 01004 after a cut and none
    // after a full write.
    while (SQLErrorW(nullptr, nullptr, stmt_.handle(), state, &native, reinterpret_cast<SQLWCHAR*>(message), 128,
                     &messageLength) == SQL_SUCCESS) {
      const auto* s = reinterpret_cast<const uint16_t*>(state);
      EXPECT_EQ(std::u16string(s, s + 5), u"01004");
      ++truncations;
    }
    EXPECT_EQ(truncations, c.rc == 1 ? 1 : 0) << c.units;
  }
}

// With 4-byte units the core's wchar_t output is used directly. A size of 3 holds 'a', U+1F600 and
// the terminator at buf[3], so buf[4] must still hold the guard. The length of 3 counts the whole
// name in characters.
TEST_F(Boundary, OutputTextInto4ByteBuffersIsTheCoresOwn) {
  table_[QV_FN_DESCRIBECOL] = describeCol;
  WideUnit u(4);
  std::vector<wchar_t> buf(6, kGuard32);
  SQLSMALLINT length = -1;
  EXPECT_EQ(SQLDescribeColW(stmt_.handle(), 1, buf.data() + 1, 3, &length, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(std::wstring(buf.data() + 1), L"a\U0001F600");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buf[0], kGuard32);
  EXPECT_EQ(buf[4], kGuard32);
}

// A message longer than unixODBC's 513-unit buffer (given as 512), through
// SQLErrorW itself: a pop cannot be repeated, so it is cut once, with the
// whole length and result 1.
TEST_F(Boundary, LongDiagnosticIntoTheDriverManagersBuffer) {
  // 560 'm' followed by U+1F600 make 562 UTF-16 units. Together with the 23-unit prefix that is
  // 585, well past the 512 units given.
  std::wstring text(560, L'm');
  text += L"\U0001F600";  // the pair would straddle the cut
  lmoAddSQLStateW(&conn_.dbc()->errors, L"S1000", 42, text.c_str());
  WideUnit u(2);
  // The state is written at +1: five characters plus a terminator fill entries 1 to 6, and entry 7
  // must stay guarded.
  std::vector<uint16_t> state(8, kGuard16);
  std::vector<uint16_t> message(515, kGuard16);
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLErrorW(nullptr, conn_.handle(), nullptr, reinterpret_cast<SQLWCHAR*>(state.data() + 1), &native,
                      reinterpret_cast<SQLWCHAR*>(message.data() + 1), 512, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::u16string(state.begin() + 1, state.begin() + 7), std::u16string(u"S1000\0", 6));
  EXPECT_EQ(state[7], kGuard16);
  EXPECT_EQ(native, 42);
  EXPECT_EQ(length, 23 + 562) << "behind the message prefix";
  // 512 units hold 511 message units and the terminator. With the +1 offset these are
  // message[1..511] and message[512], and message[513] must be untouched.
  EXPECT_EQ(message[511], 'm');
  EXPECT_EQ(message[512], 0);
  EXPECT_EQ(message[513], kGuard16);
  // The first call popped the record, so nothing is left to read.
  EXPECT_EQ(SQLErrorW(nullptr, conn_.handle(), nullptr, reinterpret_cast<SQLWCHAR*>(state.data() + 1), &native,
                      reinterpret_cast<SQLWCHAR*>(message.data() + 1), 512, &length),
            SQL_NO_DATA);
}

TEST_F(Boundary, InformationTextIsWidenedForEveryTextType) {
  table_[QV_FN_GETINFO] = getInfo;
  for (int32_t unit : {2, 4}) {
    WideUnit u(unit);
    // Four 32-bit slots give 16 bytes, but only 12 are passed. buf[3] lies beyond the given size
    // and must keep its fill. The byte length is 2 for one UTF-16 unit and 4 for one 4-byte unit.
    std::vector<uint32_t> buf(4, 0x7EADBEEF);
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfoW(conn_.handle(), 10002, buf.data(), 12, &length), 0);
    if (unit == 2) {
      const auto* units = reinterpret_cast<const uint16_t*>(buf.data());
      EXPECT_EQ(units[0], 'Y');
      EXPECT_EQ(units[1], 0);
      EXPECT_EQ(length, 2);
    } else {
      EXPECT_EQ(buf[0], static_cast<uint32_t>('Y'));
      EXPECT_EQ(buf[1], 0u);
      EXPECT_EQ(length, 4);
    }
    EXPECT_EQ(buf[3], 0x7EADBEEFu);
  }
}

// The driver's version needs no connection, in either form.
TEST_F(Boundary, DriverVersionWithoutConnection) {
  // With no connection, SQL_DRIVER_VER still answers. Its byte length is the narrow length times
  // the unit width, and it is reported even for a null buffer of size 0. SQL_DRIVER_NAME without a
  // connection is refused as an invalid handle.
  const std::string version = QvGetProductVersion();
  {
    WideUnit u(2);
    uint16_t buf[64];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfoW(nullptr, SQL_DRIVER_VER, buf, sizeof buf, &length), SQL_SUCCESS);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(version.size() * 2));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), std::u16string(version.begin(), version.end()));
  }
  WideUnit u(4);
  SQLWCHAR buf[64];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfoW(nullptr, SQL_DRIVER_VER, buf, sizeof buf, &length), SQL_SUCCESS);
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(version.size() * 4));
  EXPECT_EQ(std::wstring(buf), std::wstring(version.begin(), version.end()));
  length = 0;
  EXPECT_EQ(SQLGetInfoW(nullptr, SQL_DRIVER_VER, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(version.size() * 4)) << "four times the narrow length";
  EXPECT_EQ(SQLGetInfoW(nullptr, SQL_DRIVER_NAME, buf, sizeof buf, &length), SQL_INVALID_HANDLE);
}

}  // namespace
