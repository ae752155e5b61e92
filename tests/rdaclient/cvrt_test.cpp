// Conversion of received values to the C types of application buffers:
// the matrix, the number, date and time converters, and what they refuse.
// The values are made in memory, as a column's current value.
#include "src/rdaclient/rdacli_cvrt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_conf.h"
#include "support/cli_blocks.h"
#include "support/c_values.h"
#include "support/cli_diag.h"
#include "support/locale.h"
#include "support/trace_capture.h"

namespace {

// Checks how RDA_cliCvrtSQLToCol writes a received value into an application buffer: the bytes it
// leaves, the indicator it sets and the diagnostic it adds to the statement. Small builders fill
// one member of a zeroed RDA_CliValueData. The Conversion fixture sets the column's SQL and item
// types, fills the buffer with a guard byte and the indicator with a sentinel, binds both and
// converts. run then compares what is left against one Case row. Further tests cover NULL values,
// types outside the matrix, wide-text default mapping, a comma locale, double-to-text round trips,
// the lookup tables, and RDA_cliParseStamp against an sscanf-based reference.
constexpr int64_t kUntouched = 12345;
// Written over the whole buffer before every conversion, so any byte still holding it afterwards
// counts as not written; a written byte that happened to equal it would also read as untouched.
constexpr unsigned char kGuard = 0xAB;
// Capacity of the test buffer; no case binds a length above it, so a conversion that keeps to its
// bound length stays inside the array.
constexpr size_t kBufSize = 64;

// Starts from a zeroed value and sets only the integer member; used for INTEGER, SMALLINT, BIT and
// TINYINT sources and as an INTEGER item in variant and array columns.
RDA_CliValueData I(int32_t v) {
  RDA_CliValueData d{};
  d.integer = v;
  return d;
}
// Sets only the real member; used for DOUBLE, FLOAT and REAL sources, including NAN and
// infinities.
RDA_CliValueData D(double v) {
  RDA_CliValueData d{};
  d.real = v;
  return d;
}
// Counted bytes: text, digit strings and the 8-byte numeric form.
RDA_CliValueData B(const char* bytes, size_t n) {
  RDA_CliValueData d{};
  // The value points into the caller's bytes rather than copying them, so they must outlive it.
  // The length comes from n, so the zero bytes inside the 8-byte form are kept.
  d.text = RDA_CliText{static_cast<uint32_t>(n), reinterpret_cast<uint8_t*>(const_cast<char*>(bytes))};
  return d;
}
// The length comes from strlen, so the terminating zero is not part of the value; literals and the
// local `padded` string live longer than the cases that point at them.
RDA_CliValueData T(const char* text) { return B(text, std::strlen(text)); }
// Wide text, as received WCHAR and WVARCHAR values are held.
RDA_CliValueData W(const wchar_t* text) {
  RDA_CliValueData d{};
  // The length counts wchar_t units, not bytes, and the text is pointed to, not copied.
  d.wtext = RDA_CliWText{static_cast<uint32_t>(std::wcslen(text)), const_cast<wchar_t*>(text)};
  return d;
}
RDA_CliValueData DT(const char* text) {
  RDA_CliValueData d{};
  // Unlike B, T and W, this copies the text into the value's own fixed dateTime array; snprintf
  // cuts anything longer and always ends it with a zero.
  std::snprintf(d.dateTime, sizeof d.dateTime, "%s", text);
  return d;
}

// Size of what a fixed-size C type writes.
size_t sizeOfC(int16_t c) {
  switch (c) {
    case RDA_CLI_C_ULONG: case RDA_CLI_C_SLONG: case RDA_CLI_C_LONG: case RDA_CLI_C_FLOAT: return 4;
    case RDA_CLI_C_USHORT: case RDA_CLI_C_SSHORT: case RDA_CLI_C_SHORT: return 2;
    case RDA_CLI_C_BIT: case RDA_CLI_C_TINYINT: case RDA_CLI_C_STINYINT: case RDA_CLI_C_UTINYINT:
    case RDA_CLI_C_BINARY: return 1;
    case RDA_CLI_C_DOUBLE: return 8;
    case RDA_CLI_C_DATE: case RDA_CLI_C_TIME: return 6;
    case RDA_CLI_C_TIMESTAMP: return 16;
    default: return 0;
  }
}

// One conversion and what it must leave: the buffer shown as `show` (the C
// type itself when 0; NULL: nothing written), the indicator, and the
// newest diagnostic's SQLSTATE and added text ("" none; NULL text: not
// checked).
struct Case {
  // Column SQL type; convert also uses it as the value's item type, so the value's layout matches
  // the column.
  int16_t sql;
  RDA_CliValueData v;
  int16_t c;
  // Length handed to the converter; it may be 0 or shorter than a fixed-size type, which such
  // types ignore.
  int64_t bufLen;
  const char* out;
  // Expected indicator; kUntouched means the converter must not set it. For text it is the full
  // length even when the text was cut, e.g. 7 for "3.14159" written into 5 bytes.
  int64_t ind;
  const char* state = "";
  // When "", textOf must return empty, which also holds when no table row's message heads the
  // diagnostic.
  const char* text = nullptr;
  // Names the type actually written when c is SQL_C_DEFAULT, e.g. RDA_CLI_C_LONG for an INTEGER
  // column; also chooses how many bytes run may see written.
  int16_t show = 0;
  // Copied into col.colSize. For TIMESTAMP it decides the fraction digits of text output: 23 gives
  // ".123", 19 none, and with 19 an SQL_C_TIMESTAMP gets fraction 0.
  uint32_t size = 0;
  // Copied into col.scale; the 8-byte numeric form uses it to place the decimal point, e.g. scale
  // 2 turns the stored value into "1.23".
  int16_t scale = 0;
};

// stmt, conn and the diagnostic helpers come from CliBlocksTest; col, bind, buf and ind are reused
// by every conversion in a test.
class Conversion : public CliBlocksTest {
 protected:
  // Converts `v`, the current value of a column of `sqlType`, into `cType`.
  void convert(int16_t sqlType, const RDA_CliValueData* v, int16_t cType, int64_t bufLen, uint32_t size = 0,
               int16_t scale = 0) {
    // Passing sqlType as the item type gives a value in the column's own layout; convertItem is
    // called directly only where the two types differ.
    convertItem(sqlType, sqlType, v, cType, bufLen, size, scale);
  }
  // The same with a value item of `itemType`.
  void convertItem(int16_t sqlType, int16_t itemType, const RDA_CliValueData* v, int16_t cType, int64_t bufLen,
                   uint32_t size = 0, int16_t scale = 0) {
    // Each conversion's diagnostics are counted alone: run expects exactly 0 or 1 after a single
    // call, so those of earlier calls must not remain.
    RDA_cliClearErrorList(&stmt.errors);
    std::memset(buf, kGuard, sizeof buf);
    // Reset on every call, so a case that expects kUntouched shows this conversion left the
    // indicator alone, not just an earlier one.
    ind = kUntouched;
    // Every column field a case depends on is set on each call; arrayFlag is not, and keeps
    // whatever a test last gave it.
    col.sqlType = sqlType;
    col.curType = itemType;
    col.colSize = size;
    col.scale = scale;
    // The indicator's address is bound, so the converter writes straight into ind.
    bind = RDA_CliBind{cType, buf, bufLen, &ind};
    // No return value is read; the outcome is judged only from buf, ind and stmt.errors.
    RDA_cliCvrtSQLToCol(&stmt, &bind, &col, v);
  }
  // The buffer read as C type `c`.
  std::string shown(int16_t c) const { return shownAs(c, buf, kBufSize); }
  // True when every byte from `at` to the end still holds kGuard. With 0 it means nothing was
  // written; after an SQL_C_LONG conversion, bytes 4 onward must pass.
  bool untouchedFrom(size_t at) const {
    for (size_t i = at; i < kBufSize; ++i)
      if (buf[i] != kGuard) return false;
    return true;
  }
  // The text a diagnostic adds to its row's message.
  static std::string textOf(const CliDiag& d) {
    // Several rows may share a state, so the first row whose state matches and whose message plus
    // " - " heads the diagnostic's message wins, and the rest of the message is returned; with no
    // such row the result is empty.
    for (const RdaCliStateText& row : RDAC_gSQLStateTable) {
      if (utf8(row.sqlState) != d.state) continue;
      const std::string head = utf8(row.message) + " - ";
      if (d.message.compare(0, head.size(), head) == 0) return d.message.substr(head.size());
    }
    return "";
  }

  // Runs one case and checks what it left.
  void run(const Case& k) {
    // Size and scale come from the case so datetime and 8-byte numeric cases get the column shape
    // they need.
    convert(k.sql, &k.v, k.c, k.bufLen, k.size, k.scale);
    // Label for failure messages built from the numeric type codes and bound length, so a failing
    // row in a long table can be found.
    const std::string what = std::to_string(k.sql) + " -> " + std::to_string(k.c) + " (" +
                             std::to_string(k.bufLen) + "): " + (k.out != nullptr ? k.out : "nothing");
    // A case with no output requires the whole buffer, from byte 0, to keep its guard.
    if (k.out == nullptr) {
      EXPECT_TRUE(untouchedFrom(0)) << what;
    } else {
      const int16_t show = k.show != 0 ? k.show : k.c;
      EXPECT_EQ(shown(show), k.out) << what;
      // A fixed-size type may write exactly its size whatever bufLen says; otherwise up to bufLen.
      // An INTEGER read as SQL_C_DEFAULT with bufLen 2 must write 4 bytes, and bytes 4 onward must
      // stay guarded.
      const size_t written = sizeOfC(show) != 0 ? sizeOfC(show) : static_cast<size_t>(k.bufLen);
      EXPECT_TRUE(untouchedFrom(written)) << what << ": nothing beyond the buffer";
    }
    // Checked in every case, including those that write nothing, where the indicator must stay
    // kUntouched or carry the length.
    EXPECT_EQ(ind, k.ind) << what;
    // An empty state means no diagnostic at all; the newest message is streamed only to explain a
    // failure.
    if (*k.state == '\0') {
      EXPECT_EQ(stmt.errors.count, 0u) << what << ": " << lastDiag(stmt.errors).message;
      return;
    }
    // An ASSERT inside this helper returns from run alone, so the test's loop goes on with the
    // next case.
    ASSERT_EQ(stmt.errors.count, 1u) << what;
    EXPECT_EQ(lastDiag(stmt.errors).state, k.state) << what;
    // Only the added text is compared, not the table's standard message that heads it.
    if (k.text != nullptr) {
      EXPECT_EQ(textOf(lastDiag(stmt.errors)), k.text) << what;
    }
  }

  // Zero-initialised once and reused, so fields that convertItem does not set carry over between
  // calls.
  RDA_CliCol col{};
  RDA_CliBind bind{};
  unsigned char buf[kBufSize];
  // Starts at the sentinel; convertItem resets it before each conversion as well.
  int64_t ind = kUntouched;
};

// The messages differ in case and wording between targets ("Small integer", "small integer"), and
// textOf compares them exactly.
constexpr const char* kIntUInt = "Integer value incompatible with conversion to unsigned integer";
constexpr const char* kIntSmall = "Integer value incompatible with conversion to Small integer";
constexpr const char* kIntTiny = "Integer value incompatible with conversion to SQL_C_TINYINT";
constexpr const char* kIntUTiny = "Integer value incompatible with conversion to SQL_C_UTINYINT";

TEST_F(Conversion, EachSourceTypeIntoItsCTypes) {
  // CHAR(302) pads "12" with 300 blanks; the case reading it as SQL_C_SLONG expects 12, so
  // trailing blanks do not make the text non-numeric.
  const std::string padded = "12" + std::string(300, ' ');  // a CHAR(302) value
  // Out-of-range values give 22003 with buffer and indicator untouched. A dropped fraction gives
  // 01S07 and cuts toward zero: -3.9 gives -3, -.5 gives 0. For text, room for the whole digits is
  // required: 12345.5 in 4 bytes is 22003, while 3.14159 in 5 bytes is "3.14" plus its zero with
  // indicator 7 and 01004. Length 0 gives 01004 with the length set and nothing written. A DATE as
  // text needs 11 bytes; 10 is 22003, since no fraction can be cut.
  const Case cases[] = {
      // INTEGER
      {RDA_CLI_SQL_INTEGER, I(70000), RDA_CLI_C_ULONG, 4, "70000", 4},
      {RDA_CLI_SQL_INTEGER, I(-1), RDA_CLI_C_ULONG, 4, nullptr, kUntouched, "22003", kIntUInt},
      {RDA_CLI_SQL_INTEGER, I(65535), RDA_CLI_C_USHORT, 2, "65535", 2},
      {RDA_CLI_SQL_INTEGER, I(65536), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003", kIntSmall},
      {RDA_CLI_SQL_INTEGER, I(-70000), RDA_CLI_C_SLONG, 4, "-70000", 4},
      {RDA_CLI_SQL_INTEGER, I(-32768), RDA_CLI_C_SSHORT, 2, "-32768", 2},
      {RDA_CLI_SQL_INTEGER, I(40000), RDA_CLI_C_SHORT, 2, nullptr, kUntouched, "22003", kIntSmall},
      {RDA_CLI_SQL_INTEGER, I(1), RDA_CLI_C_BIT, 1, "1", 1},
      {RDA_CLI_SQL_INTEGER, I(2), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003",
       "Integer value incompatible with conversion to SQL_C_BIT"},
      // Each tiny integer C type takes its own range: SQL_C_TINYINT and
      // SQL_C_STINYINT -128..127, SQL_C_UTINYINT 0..255.
      {RDA_CLI_SQL_INTEGER, I(-128), RDA_CLI_C_TINYINT, 1, "-128", 1},
      {RDA_CLI_SQL_INTEGER, I(127), RDA_CLI_C_STINYINT, 1, "127", 1},
      {RDA_CLI_SQL_INTEGER, I(200), RDA_CLI_C_TINYINT, 1, nullptr, kUntouched, "22003",
       "Integer value incompatible with conversion to SQL_C_TINYINT"},
      {RDA_CLI_SQL_INTEGER, I(128), RDA_CLI_C_STINYINT, 1, nullptr, kUntouched, "22003", kIntTiny},
      {RDA_CLI_SQL_INTEGER, I(-129), RDA_CLI_C_STINYINT, 1, nullptr, kUntouched, "22003", kIntTiny},
      {RDA_CLI_SQL_INTEGER, I(255), RDA_CLI_C_UTINYINT, 1, "255", 1},
      {RDA_CLI_SQL_INTEGER, I(256), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003", kIntUTiny},
      {RDA_CLI_SQL_INTEGER, I(-1), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003", kIntUTiny},
      {RDA_CLI_SQL_INTEGER, I(70000), RDA_CLI_C_DEFAULT, 4, "70000", 4, "", nullptr, RDA_CLI_C_LONG},
      // A fixed-size C type ignores the buffer length: 4 bytes whatever it says.
      {RDA_CLI_SQL_INTEGER, I(-7000), RDA_CLI_C_DEFAULT, 2, "-7000", 4, "", nullptr, RDA_CLI_C_LONG},
      {RDA_CLI_SQL_INTEGER, I(70000), RDA_CLI_C_DEFAULT, 2, "70000", 4, "", nullptr, RDA_CLI_C_LONG},
      {RDA_CLI_SQL_INTEGER, I(5), RDA_CLI_C_SLONG, 2, "5", 4},
      {RDA_CLI_SQL_INTEGER, I(-5), RDA_CLI_C_LONG, 0, "-5", 4},
      {RDA_CLI_SQL_INTEGER, I(12345), RDA_CLI_C_CHAR, 6, "12345", 5},
      {RDA_CLI_SQL_INTEGER, I(12345), RDA_CLI_C_CHAR, 4, nullptr, kUntouched, "22003", ""},
      {RDA_CLI_SQL_INTEGER, I(12345), RDA_CLI_C_CHAR, 0, nullptr, 5, "01004", ""},
      {RDA_CLI_SQL_INTEGER, I(7), RDA_CLI_C_FLOAT, 4, "7", 4},
      {RDA_CLI_SQL_INTEGER, I(7), RDA_CLI_C_DOUBLE, 8, "7", 8},
      {RDA_CLI_SQL_INTEGER, I(7), RDA_CLI_C_BINARY, 4, nullptr, kUntouched, "S1003", "Cannot convert fSQLType 4 to fBufType -2"},
      // SMALLINT: no negative value as an unsigned one.
      {RDA_CLI_SQL_SMALLINT, I(-1), RDA_CLI_C_ULONG, 4, nullptr, kUntouched, "22003", kIntUInt},
      {RDA_CLI_SQL_SMALLINT, I(-1), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003", kIntSmall},
      {RDA_CLI_SQL_SMALLINT, I(300), RDA_CLI_C_SLONG, 4, "300", 4},
      {RDA_CLI_SQL_SMALLINT, I(-5), RDA_CLI_C_DEFAULT, 2, "-5", 2, "", nullptr, RDA_CLI_C_SHORT},
      {RDA_CLI_SQL_SMALLINT, I(-1), RDA_CLI_C_TINYINT, 1, "-1", 1},
      {RDA_CLI_SQL_SMALLINT, I(-1), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003", kIntUTiny},
      {RDA_CLI_SQL_SMALLINT, I(40000), RDA_CLI_C_SSHORT, 2, nullptr, kUntouched, "22003", kIntSmall},
      {RDA_CLI_SQL_SMALLINT, I(-2), RDA_CLI_C_CHAR, 3, "-2", 2},
      // DOUBLE, FLOAT, REAL
      {RDA_CLI_SQL_DOUBLE, D(-3.9), RDA_CLI_C_SLONG, 4, "-3", 4, "01S07"},
      {RDA_CLI_SQL_DOUBLE, D(-3.0), RDA_CLI_C_SLONG, 4, "-3", 4},
      {RDA_CLI_SQL_DOUBLE, D(2147483647.9), RDA_CLI_C_LONG, 4, "2147483647", 4, "01S07"},
      {RDA_CLI_SQL_DOUBLE, D(2147483648.0), RDA_CLI_C_LONG, 4, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to Integer"},
      {RDA_CLI_SQL_DOUBLE, D(NAN), RDA_CLI_C_SLONG, 4, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to Integer"},
      {RDA_CLI_SQL_DOUBLE, D(4294967295.0), RDA_CLI_C_ULONG, 4, "4294967295", 4},
      {RDA_CLI_SQL_DOUBLE, D(-1.0), RDA_CLI_C_ULONG, 4, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to unsigned integer"},
      {RDA_CLI_SQL_FLOAT, D(-32768.5), RDA_CLI_C_SSHORT, 2, "-32768", 2, "01S07"},
      {RDA_CLI_SQL_FLOAT, D(32768.0), RDA_CLI_C_SHORT, 2, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to Small integer"},
      {RDA_CLI_SQL_REAL, D(65536.0), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to Unsigned Integer"},
      {RDA_CLI_SQL_DOUBLE, D(1e39), RDA_CLI_C_FLOAT, 4, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to Float"},
      {RDA_CLI_SQL_REAL, D(1e39), RDA_CLI_C_DEFAULT, 4, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to Float"},
      {RDA_CLI_SQL_REAL, D(1.5), RDA_CLI_C_DEFAULT, 4, "1.5", 4, "", nullptr, RDA_CLI_C_FLOAT},
      {RDA_CLI_SQL_FLOAT, D(1.5), RDA_CLI_C_DEFAULT, 8, "1.5", 8, "", nullptr, RDA_CLI_C_DOUBLE},
      {RDA_CLI_SQL_DOUBLE, D(3.14159), RDA_CLI_C_CHAR, 8, "3.14159", 7},
      {RDA_CLI_SQL_DOUBLE, D(3.14159), RDA_CLI_C_CHAR, 5, "3.14", 7, "01004", ""},
      {RDA_CLI_SQL_DOUBLE, D(3.14159), RDA_CLI_C_CHAR, 3, "3", 7, "01004", ""},
      {RDA_CLI_SQL_DOUBLE, D(12345.5), RDA_CLI_C_CHAR, 4, nullptr, kUntouched, "22003", ""},
      {RDA_CLI_SQL_DOUBLE, D(1e20), RDA_CLI_C_CHAR, 5, nullptr, kUntouched, "22003", ""},
      // NUMERIC and DECIMAL as digit strings
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_CHAR, 10, "123.45", 6},
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_DEFAULT, 10, "123.45", 6, "", nullptr, RDA_CLI_C_CHAR},
      // Fraction digits may be cut (01004); whole digits that do not fit
      // are 22003, nothing written.
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_CHAR, 4, "123", 6, "01004", ""},
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_CHAR, 6, "123.4", 6, "01004", ""},
      {RDA_CLI_SQL_NUMERIC, T("-12345678.1234"), RDA_CLI_C_CHAR, 6, nullptr, kUntouched, "22003", ""},
      {RDA_CLI_SQL_DECIMAL, T("-9223372036854775808"), RDA_CLI_C_CHAR, 10, nullptr, kUntouched, "22003", ""},
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_CHAR, 0, nullptr, 6, "01004", ""},
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_SLONG, 4, "123", 4, "01S07"},
      {RDA_CLI_SQL_NUMERIC, T("123.00"), RDA_CLI_C_SLONG, 4, "123", 4},
      {RDA_CLI_SQL_NUMERIC, T("-.5"), RDA_CLI_C_SSHORT, 2, "0", 2, "01S07"},
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_DOUBLE, 8, "123.45", 8},
      {RDA_CLI_SQL_NUMERIC, T("123.45"), RDA_CLI_C_FLOAT, 4, "123.45", 4},
      {RDA_CLI_SQL_NUMERIC, T("-70000"), RDA_CLI_C_SSHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to small integer"},
      {RDA_CLI_SQL_NUMERIC, T("-1"), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Small integer"},
      {RDA_CLI_SQL_NUMERIC, T("4294967296"), RDA_CLI_C_ULONG, 4, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Unsigned integer"},
      {RDA_CLI_SQL_NUMERIC, T("99999999999999999999"), RDA_CLI_C_LONG, 4, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Integer"},
      {RDA_CLI_SQL_NUMERIC, T("255"), RDA_CLI_C_UTINYINT, 1, "255", 1},
      {RDA_CLI_SQL_NUMERIC, T("256"), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_UTINYINT"},
      {RDA_CLI_SQL_NUMERIC, T("-128.5"), RDA_CLI_C_STINYINT, 1, "-128", 1, "01S07"},
      {RDA_CLI_SQL_NUMERIC, T("128"), RDA_CLI_C_TINYINT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_TINYINT"},
      {RDA_CLI_SQL_NUMERIC, T("1"), RDA_CLI_C_BIT, 1, "1", 1},
      {RDA_CLI_SQL_NUMERIC, T("0.5"), RDA_CLI_C_BIT, 1, "0", 1, "01S07"},
      {RDA_CLI_SQL_NUMERIC, T("1.5"), RDA_CLI_C_BIT, 1, "1", 1, "01S07"},
      {RDA_CLI_SQL_NUMERIC, T("2"), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_BIT"},
      {RDA_CLI_SQL_NUMERIC, T("-0.5"), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003", nullptr},
      // DECIMAL carries the values NUMERIC does and converts alike.
      {RDA_CLI_SQL_DECIMAL, T("1.5"), RDA_CLI_C_LONG, 4, "1", 4, "01S07"},
      {RDA_CLI_SQL_DECIMAL, T("-2147483648"), RDA_CLI_C_SLONG, 4, "-2147483648", 4},
      {RDA_CLI_SQL_DECIMAL, T("2147483648"), RDA_CLI_C_SLONG, 4, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Integer"},
      {RDA_CLI_SQL_DECIMAL, T("32767"), RDA_CLI_C_SSHORT, 2, "32767", 2},
      {RDA_CLI_SQL_DECIMAL, T("-32769"), RDA_CLI_C_SHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to small integer"},
      {RDA_CLI_SQL_DECIMAL, T("4294967295"), RDA_CLI_C_ULONG, 4, "4294967295", 4},
      {RDA_CLI_SQL_DECIMAL, T("65536"), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003", nullptr},
      {RDA_CLI_SQL_DECIMAL, T("123456789012"), RDA_CLI_C_DOUBLE, 8, "123456789012", 8},
      {RDA_CLI_SQL_DECIMAL, T("-2.25"), RDA_CLI_C_FLOAT, 4, "-2.25", 4},
      {RDA_CLI_SQL_DECIMAL, T("100"), RDA_CLI_C_TINYINT, 1, "100", 1},
      {RDA_CLI_SQL_DECIMAL, T("0"), RDA_CLI_C_BIT, 1, "0", 1},
      {RDA_CLI_SQL_DECIMAL, T("1.5"), RDA_CLI_C_DEFAULT, 8, "1.5", 3, "", nullptr, RDA_CLI_C_CHAR},
      {RDA_CLI_SQL_DECIMAL, T("1.5"), RDA_CLI_C_BINARY, 8, nullptr, kUntouched, "S1003",
       "Cannot convert fSQLType 3 to fBufType -2"},
      // CHAR and VARCHAR to numbers, dates and times
      {RDA_CLI_SQL_CHAR, T("42"), RDA_CLI_C_LONG, 4, "42", 4},
      {RDA_CLI_SQL_VARCHAR, T("  -7  "), RDA_CLI_C_SHORT, 2, "-7", 2},
      {RDA_CLI_SQL_VARCHAR, T("abc"), RDA_CLI_C_LONG, 4, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("   "), RDA_CLI_C_DOUBLE, 8, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_LONGVARCHAR, T("2.5"), RDA_CLI_C_DOUBLE, 8, "2.5", 8},
      {RDA_CLI_SQL_VARCHAR, T("3.5e39"), RDA_CLI_C_FLOAT, 4, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Float"},
      {RDA_CLI_SQL_CHAR, T("1"), RDA_CLI_C_BIT, 1, "1", 1},
      // A text is a number whole or none (22018; 22005 here, the client
      // speaks ODBC 2): "10" is no bit, "1e5" is 100000.
      {RDA_CLI_SQL_CHAR, T("x"), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_CHAR, T("10"), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_BIT"},
      {RDA_CLI_SQL_CHAR, T("1abc"), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("1e5"), RDA_CLI_C_SLONG, 4, "100000", 4},
      {RDA_CLI_SQL_CHAR, T(padded.c_str()), RDA_CLI_C_SLONG, 4, "12", 4},
      {RDA_CLI_SQL_VARCHAR, T("12abc"), RDA_CLI_C_SLONG, 4, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("0x10"), RDA_CLI_C_DOUBLE, 8, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("-inf"), RDA_CLI_C_DOUBLE, 8, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("1e400"), RDA_CLI_C_DOUBLE, 8, nullptr, kUntouched, "22003", ""},
      {RDA_CLI_SQL_VARCHAR, T("1e400"), RDA_CLI_C_SHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to small integer"},
      {RDA_CLI_SQL_VARCHAR, T("2147483647.99999999999"), RDA_CLI_C_SLONG, 4, "2147483647", 4, "01S07"},
      {RDA_CLI_SQL_CHAR, T("200"), RDA_CLI_C_UTINYINT, 1, "200", 1},
      {RDA_CLI_SQL_CHAR, T("200"), RDA_CLI_C_TINYINT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_TINYINT"},
      {RDA_CLI_SQL_CHAR, T("-1"), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_UTINYINT"},
      {RDA_CLI_SQL_CHAR, T("-129"), RDA_CLI_C_TINYINT, 1, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to SQL_C_TINYINT"},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29"), RDA_CLI_C_DATE, 6, "2024-2-29", 6},
      {RDA_CLI_SQL_VARCHAR, T("12:34:56"), RDA_CLI_C_TIME, 6, "12:34:56", 6},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29 12:34:56.5"), RDA_CLI_C_TIMESTAMP, 16, "2024-2-29 12:34:56.500000000", 16},
      {RDA_CLI_SQL_VARCHAR, T("someday"), RDA_CLI_C_DATE, 6, nullptr, kUntouched, "22005", ""},
      // A timestamp text as a date or a time: what the target drops of a
      // time of day or a fraction is told with 01S07. A date text reads as
      // a timestamp at midnight, a time text at 1970-01-01 as a TIME
      // column does; a date is no time, a time no date, and nothing may
      // follow the value.
      {RDA_CLI_SQL_LONGVARCHAR, T("2024-02-29 12:34:56"), RDA_CLI_C_DATE, 6, "2024-2-29", 6, "01S07"},
      {RDA_CLI_SQL_LONGVARCHAR, T(" 2024-02-29 00:00:00 "), RDA_CLI_C_DATE, 6, "2024-2-29", 6},
      {RDA_CLI_SQL_LONGVARCHAR, T("2024-02-29 00:00:00.5"), RDA_CLI_C_DATE, 6, "2024-2-29", 6, "01S07"},
      {RDA_CLI_SQL_LONGVARCHAR, T("2024-02-29 12:34:56"), RDA_CLI_C_TIME, 6, "12:34:56", 6},
      {RDA_CLI_SQL_LONGVARCHAR, T("2024-02-29 12:34:56.25"), RDA_CLI_C_TIME, 6, "12:34:56", 6, "01S07"},
      {RDA_CLI_SQL_LONGVARCHAR, T("2024-02-29 12:34:56.25"), RDA_CLI_C_TIMESTAMP, 16, "2024-2-29 12:34:56.250000000",
       16},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29 12:34:56.1234567891"), RDA_CLI_C_TIMESTAMP, 16,
       "2024-2-29 12:34:56.123456789", 16, "01S07"},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29 12:34:56.1234567890"), RDA_CLI_C_TIMESTAMP, 16,
       "2024-2-29 12:34:56.123456789", 16},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29"), RDA_CLI_C_TIMESTAMP, 16, "2024-2-29 0:0:0.0", 16},
      {RDA_CLI_SQL_VARCHAR, T("12:34:56"), RDA_CLI_C_TIMESTAMP, 16, "1970-1-1 12:34:56.0", 16},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29"), RDA_CLI_C_TIME, 6, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("12:34:56"), RDA_CLI_C_DATE, 6, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29x"), RDA_CLI_C_DATE, 6, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_VARCHAR, T("2024-02-29 12:34:56 x"), RDA_CLI_C_TIMESTAMP, 16, nullptr, kUntouched, "22005", ""},
      // A field out of its range is no date or time: 22008 (22007 to an
      // ODBC 3 application), nothing written.
      {RDA_CLI_SQL_VARCHAR, T("2026-02-30 25:61:61"), RDA_CLI_C_TIMESTAMP, 16, nullptr, kUntouched, "22008", nullptr},
      {RDA_CLI_SQL_VARCHAR, T("2026-02-30 23:59:59"), RDA_CLI_C_TIMESTAMP, 16, nullptr, kUntouched, "22008", nullptr},
      {RDA_CLI_SQL_VARCHAR, T("2023-02-29"), RDA_CLI_C_DATE, 6, nullptr, kUntouched, "22008", nullptr},
      {RDA_CLI_SQL_VARCHAR, T("2000-02-29"), RDA_CLI_C_DATE, 6, "2000-2-29", 6},
      {RDA_CLI_SQL_CHAR, T("24:00:00"), RDA_CLI_C_TIME, 6, nullptr, kUntouched, "22008", nullptr},
      {RDA_CLI_SQL_CHAR, T("23:59:61"), RDA_CLI_C_TIME, 6, "23:59:61", 6},
      // DATE, TIME, TIMESTAMP
      {RDA_CLI_SQL_DATE, DT("2024-02-29"), RDA_CLI_C_CHAR, 11, "2024-02-29", 10, "", nullptr, 0, 10},
      {RDA_CLI_SQL_DATE, DT("2024-02-29"), RDA_CLI_C_CHAR, 5, nullptr, kUntouched, "22003", "", 0, 10},
      {RDA_CLI_SQL_DATE, DT("2024-02-29"), RDA_CLI_C_CHAR, 10, nullptr, kUntouched, "22003", "", 0, 10},
      {RDA_CLI_SQL_TIME, DT("12:34:56"), RDA_CLI_C_CHAR, 8, nullptr, kUntouched, "22003", "", 0, 8},
      {RDA_CLI_SQL_DATE, DT("2024-02-29"), RDA_CLI_C_DEFAULT, 6, "2024-2-29", 6, "", nullptr, RDA_CLI_C_DATE, 10},
      {RDA_CLI_SQL_DATE, DT("2024-02-29"), RDA_CLI_C_TIMESTAMP, 16, "2024-2-29 0:0:0.0", 16, "", nullptr, 0, 10},
      {RDA_CLI_SQL_DATE, DT("2024-02-29"), RDA_CLI_C_TIME, 6, nullptr, kUntouched, "S1003",
       "Cannot convert fSQLType 9 to fBufType 10", 0, 10},
      {RDA_CLI_SQL_TIME, DT("12:34:56"), RDA_CLI_C_DEFAULT, 6, "12:34:56", 6, "", nullptr, RDA_CLI_C_TIME, 8},
      {RDA_CLI_SQL_TIME, DT("12:34:56"), RDA_CLI_C_TIMESTAMP, 16, "1970-1-1 12:34:56.0", 16, "", nullptr, 0, 8},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123456789"), RDA_CLI_C_CHAR, 64, "2024-02-29 12:34:56.123", 23, "",
       nullptr, 0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_CHAR, 64, "2024-02-29 12:34:56.123", 23, "", nullptr,
       0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123456789"), RDA_CLI_C_CHAR, 64, "2024-02-29 12:34:56", 19, "",
       nullptr, 0, 19},
      // Only fraction digits may be cut.
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_CHAR, 11, nullptr, kUntouched, "22003", "", 0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_CHAR, 21, "2024-02-29 12:34:56", 23, "01004", "",
       0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_CHAR, 22, "2024-02-29 12:34:56.1", 23, "01004", "",
       0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_DEFAULT, 16, "2024-2-29 12:34:56.123000000", 16, "",
       nullptr, RDA_CLI_C_TIMESTAMP, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123456789"), RDA_CLI_C_TIMESTAMP, 16, "2024-2-29 12:34:56.123456789",
       16, "", nullptr, 0, 29},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_TIMESTAMP, 16, "2024-2-29 12:34:56.0", 16, "",
       nullptr, 0, 19},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_DATE, 6, "2024-2-29", 6, "01S07", nullptr, 0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.123"), RDA_CLI_C_TIME, 6, "12:34:56", 6, "01S07", nullptr, 0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 00:00:00.000"), RDA_CLI_C_DATE, 6, "2024-2-29", 6, "", nullptr, 0, 23},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 12:34:56.000"), RDA_CLI_C_TIME, 6, "12:34:56", 6, "", nullptr, 0, 23},
      // Values out of range from the server: refused as dates, times and
      // timestamps, delivered as the text that came.
      {RDA_CLI_SQL_DATE, DT("1900-02-29"), RDA_CLI_C_DATE, 6, nullptr, kUntouched, "22008", nullptr, 0, 10},
      {RDA_CLI_SQL_DATE, DT("2024-04-31"), RDA_CLI_C_TIMESTAMP, 16, nullptr, kUntouched, "22008", nullptr, 0, 10},
      {RDA_CLI_SQL_DATE, DT("0000-01-01"), RDA_CLI_C_DEFAULT, 6, nullptr, kUntouched, "22008", nullptr, 0, 10},
      {RDA_CLI_SQL_TIME, DT("12:60:00"), RDA_CLI_C_TIME, 6, nullptr, kUntouched, "22008", nullptr, 0, 8},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-02-29 25:00:00"), RDA_CLI_C_DATE, 6, nullptr, kUntouched, "22008", nullptr, 0,
       19},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-13-01 00:00:00"), RDA_CLI_C_TIMESTAMP, 16, nullptr, kUntouched, "22008",
       nullptr, 0, 19},
      {RDA_CLI_SQL_TIMESTAMP, DT("2024-13-01 00:00:00"), RDA_CLI_C_CHAR, 20, "2024-13-01 00:00:00", 19, "", nullptr, 0,
       19},
      // BIT and TINYINT: a TINYINT is signed; each C type takes its range.
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_CHAR, 2, "1", 1},
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_CHAR, 1, nullptr, kUntouched, "01004", ""},
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_LONG, 4, "1", 4},
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_BINARY, 1, "1", 1},
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_BINARY, 0, nullptr, kUntouched, "01004", ""},
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_DEFAULT, 1, "1", 1, "", nullptr, RDA_CLI_C_BIT},
      {RDA_CLI_SQL_BIT, I(1), RDA_CLI_C_UTINYINT, 1, "1", 1},
      {RDA_CLI_SQL_TINYINT, I(-1), RDA_CLI_C_CHAR, 4, "-1", 2},
      {RDA_CLI_SQL_TINYINT, I(-100), RDA_CLI_C_SSHORT, 2, "-100", 2},
      {RDA_CLI_SQL_TINYINT, I(-1), RDA_CLI_C_SLONG, 4, "-1", 4},
      {RDA_CLI_SQL_TINYINT, I(-1), RDA_CLI_C_DOUBLE, 8, "-1", 8},
      {RDA_CLI_SQL_TINYINT, I(-1), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003", kIntSmall},
      {RDA_CLI_SQL_TINYINT, I(-1), RDA_CLI_C_ULONG, 4, nullptr, kUntouched, "22003", kIntUInt},
      {RDA_CLI_SQL_TINYINT, I(-1), RDA_CLI_C_BINARY, 1, "255", 1},
      {RDA_CLI_SQL_TINYINT, I(-5), RDA_CLI_C_DEFAULT, 1, "-5", 1, "", nullptr, RDA_CLI_C_STINYINT},
      {RDA_CLI_SQL_TINYINT, I(-5), RDA_CLI_C_TINYINT, 1, "-5", 1},
      {RDA_CLI_SQL_TINYINT, I(-5), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003", kIntUTiny},
      {RDA_CLI_SQL_TINYINT, I(200), RDA_CLI_C_UTINYINT, 1, "200", 1},
      {RDA_CLI_SQL_TINYINT, I(200), RDA_CLI_C_STINYINT, 1, nullptr, kUntouched, "22003", kIntTiny},
      {RDA_CLI_SQL_TINYINT, I(2), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003",
       "Integer value incompatible with conversion to SQL_C_BIT"},
      {RDA_CLI_SQL_BIT, I(2), RDA_CLI_C_DEFAULT, 1, nullptr, kUntouched, "22003",
       "Integer value incompatible with conversion to SQL_C_BIT"},
      // DOUBLE to bits and tiny integers: the whole part, 01S07 for a
      // fraction dropped, 22003 where it does not fit; a bit takes 0 and 1,
      // and a value between 0 and 2 with 01S07.
      {RDA_CLI_SQL_DOUBLE, D(-128.9), RDA_CLI_C_TINYINT, 1, "-128", 1, "01S07"},
      {RDA_CLI_SQL_DOUBLE, D(127.0), RDA_CLI_C_STINYINT, 1, "127", 1},
      {RDA_CLI_SQL_DOUBLE, D(128.0), RDA_CLI_C_STINYINT, 1, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to SQL_C_TINYINT"},
      {RDA_CLI_SQL_FLOAT, D(255.9), RDA_CLI_C_UTINYINT, 1, "255", 1, "01S07"},
      {RDA_CLI_SQL_REAL, D(-1.0), RDA_CLI_C_UTINYINT, 1, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to SQL_C_UTINYINT"},
      {RDA_CLI_SQL_DOUBLE, D(NAN), RDA_CLI_C_TINYINT, 1, nullptr, kUntouched, "22003", nullptr},
      {RDA_CLI_SQL_DOUBLE, D(1.0), RDA_CLI_C_BIT, 1, "1", 1},
      {RDA_CLI_SQL_DOUBLE, D(0.25), RDA_CLI_C_BIT, 1, "0", 1, "01S07"},
      {RDA_CLI_SQL_REAL, D(1.75), RDA_CLI_C_BIT, 1, "1", 1, "01S07"},
      {RDA_CLI_SQL_DOUBLE, D(2.0), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003",
       "Double value incompatible with conversion to SQL_C_BIT"},
      {RDA_CLI_SQL_DOUBLE, D(-0.25), RDA_CLI_C_BIT, 1, nullptr, kUntouched, "22003", nullptr},
      // Wide text reads as numbers, dates and times as narrow text does.
      {RDA_CLI_SQL_WVARCHAR, W(L" 42 "), RDA_CLI_C_SLONG, 4, "42", 4},
      {RDA_CLI_SQL_WCHAR, W(L"2.5"), RDA_CLI_C_STINYINT, 1, "2", 1, "01S07"},
      {RDA_CLI_SQL_WLONGVARCHAR, W(L"2024-02-29 12:34:56"), RDA_CLI_C_DATE, 6, "2024-2-29", 6, "01S07"},
      {RDA_CLI_SQL_WVARCHAR, W(L"4\u00b2"), RDA_CLI_C_SLONG, 4, nullptr, kUntouched, "22005", ""},
      {RDA_CLI_SQL_WVARCHAR, W(L"\uff14"), RDA_CLI_C_DOUBLE, 8, nullptr, kUntouched, "22005", ""},
  };
  // Cases run in order on the same fixture; each starts from a fresh buffer, indicator and error
  // list.
  for (const Case& k : cases) run(k);
}

// Every case here holds values in the 8-byte form with size and scale given, read with the
// connection's numericFormat at 0.
TEST_F(Conversion, EightByteNumerics) {
  conn.numericFormat = 0;
  const char v123[] = "\x00\x00\x00\x00\x7B\x00\x00\x00";       // 1.23 at scale 2
  const char v40000[] = "\x00\x00\x00\x00\x40\x9C\x00\x00";     // 40000
  const char v70000[] = "\x00\x00\x00\x80\x70\x11\x01\x00";     // -70000
  // One byte longer than the 8-byte form; it is the last case, so its diagnostic is the one read
  // after the loop.
  const char nine[] = "\x00\x00\x00\x00\x00\x00\x00\x00\x01";
  // With scale 2, "1.23" needs 5 bytes with its zero: length 3 gives "1" and 01004 with indicator
  // 4, while length 1 cannot hold the whole digit and gives 22003.
  const Case cases[] = {
      {RDA_CLI_SQL_NUMERIC, B(v123, 8), RDA_CLI_C_CHAR, 10, "1.23", 4, "", nullptr, 0, 10, 2},
      {RDA_CLI_SQL_NUMERIC, B(v123, 8), RDA_CLI_C_DEFAULT, 10, "1.23", 4, "", nullptr, RDA_CLI_C_CHAR, 10, 2},
      {RDA_CLI_SQL_NUMERIC, B(v123, 8), RDA_CLI_C_CHAR, 3, "1", 4, "01004", "", 0, 10, 2},
      {RDA_CLI_SQL_NUMERIC, B(v123, 8), RDA_CLI_C_CHAR, 1, nullptr, kUntouched, "22003", "", 0, 10, 2},
      {RDA_CLI_SQL_DECIMAL, B(v123, 8), RDA_CLI_C_CHAR, 0, nullptr, 4, "01004", "", 0, 10, 2},
      {RDA_CLI_SQL_NUMERIC, B(v123, 8), RDA_CLI_C_SLONG, 4, "1", 4, "01S07", nullptr, 0, 10, 2},
      {RDA_CLI_SQL_NUMERIC, B(v123, 8), RDA_CLI_C_DOUBLE, 8, "1.23", 8, "", nullptr, 0, 10, 2},
      {RDA_CLI_SQL_NUMERIC, B(v40000, 8), RDA_CLI_C_SSHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Small Integer", 0, 10, 0},
      {RDA_CLI_SQL_NUMERIC, B(v70000, 8), RDA_CLI_C_USHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Unsigned short integer", 0, 10, 0},
      {RDA_CLI_SQL_NUMERIC, B(v70000, 8), RDA_CLI_C_ULONG, 4, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Unsigned integer", 0, 10, 0},
      {RDA_CLI_SQL_NUMERIC, B(v70000, 8), RDA_CLI_C_LONG, 4, "-70000", 4, "", nullptr, 0, 10, 0},
      // DECIMAL(19,0), the peer's BIGINT, as integers.
      {RDA_CLI_SQL_DECIMAL, B(v70000, 8), RDA_CLI_C_SLONG, 4, "-70000", 4, "", nullptr, 0, 19, 0},
      {RDA_CLI_SQL_DECIMAL, B(v40000, 8), RDA_CLI_C_SSHORT, 2, nullptr, kUntouched, "22003",
       "Numeric value incompatible with conversion to Small Integer", 0, 19, 0},
      {RDA_CLI_SQL_DECIMAL, B(v123, 8), RDA_CLI_C_SSHORT, 2, "1", 2, "01S07", nullptr, 0, 10, 2},
      {RDA_CLI_SQL_DECIMAL, B(v40000, 8), RDA_CLI_C_DOUBLE, 8, "40000", 8, "", nullptr, 0, 19, 0},
      {RDA_CLI_SQL_NUMERIC, B(nine, 9), RDA_CLI_C_CHAR, 10, nullptr, kUntouched, "00000", nullptr, 0, 10, 0},
  };
  for (const Case& k : cases) run(k);
  // Relies on the nine-byte case coming last: the diagnostic left by that conversion must carry
  // RDA_CLI_ERR_BAD_NUMERIC as its native code.
  EXPECT_EQ(lastDiag(stmt.errors).native, RDA_CLI_ERR_BAD_NUMERIC) << "more than 8 bytes";
}

TEST_F(Conversion, NullGivesMinusOneForEveryPair) {
  const int16_t cTypes[] = {RDA_CLI_C_ULONG, RDA_CLI_C_USHORT, RDA_CLI_C_SLONG, RDA_CLI_C_SSHORT, RDA_CLI_C_VARIANT, RDA_CLI_C_WCHAR,
                            RDA_CLI_C_BIT,   RDA_CLI_C_TINYINT, RDA_CLI_C_BINARY, RDA_CLI_C_CHAR, RDA_CLI_C_LONG, RDA_CLI_C_SHORT,
                            RDA_CLI_C_FLOAT, RDA_CLI_C_DOUBLE, RDA_CLI_C_DATE, RDA_CLI_C_TIME, RDA_CLI_C_TIMESTAMP, RDA_CLI_C_DEFAULT,
                            RDA_CLI_C_ARRAY, 3};
  // Every code from -12 to 12 is tried, defined SQL type or not, with each C type including 3,
  // which is refused for non-null values; NULL is thus answered before either type is checked.
  for (int16_t sql = -12; sql <= 12; ++sql) {
    for (int16_t c : cTypes) {
      // Because convertItem leaves arrayFlag alone, it is set here on every pass, which also
      // clears it again after an array pass.
      col.arrayFlag = c == RDA_CLI_C_ARRAY ? 1 : 0;
      // A null value pointer stands for SQL NULL.
      convert(sql, nullptr, c, 8);
      EXPECT_EQ(ind, -1) << sql << " -> " << c;
      // A NULL writes a single zero byte at the start of the buffer and nothing more, whatever the
      // types.
      EXPECT_EQ(buf[0], 0) << sql << " -> " << c;
      EXPECT_TRUE(untouchedFrom(1));
      EXPECT_EQ(stmt.errors.count, 0u);
    }
  }
  // A text buffer bound with length 0 gets not even the zero byte, yet the indicator is still set
  // to -1.
  convert(RDA_CLI_SQL_CHAR, nullptr, RDA_CLI_C_CHAR, 0);
  EXPECT_EQ(ind, -1);
  EXPECT_TRUE(untouchedFrom(0)) << "a text buffer of length 0 receives nothing";
}

TEST_F(Conversion, TypesOutsideTheMatrixAndValuesInAnotherLayout) {
  const RDA_CliValueData n = I(5);
  // 13 lies beyond the SQL types the converter accepts; the added text names the number.
  convert(13, &n, RDA_CLI_C_LONG, 4);
  EXPECT_EQ(lastDiag(stmt.errors).state, "S1004");
  EXPECT_EQ(textOf(lastDiag(stmt.errors)), "Invalid SQL type 13");
  // 3 is absent from the C-type table (getCTypeIndex gives -1 for it in TypeTables), so the C type
  // is refused before any conversion.
  convert(RDA_CLI_SQL_INTEGER, &n, 3, 4);
  EXPECT_EQ(lastDiag(stmt.errors).state, "S1004");
  EXPECT_EQ(textOf(lastDiag(stmt.errors)), "Invalid SQL C type 3");
  // An UNKNOWN column has no conversion to any C type, which is S1003 rather than an invalid-type
  // S1004.
  convert(RDA_CLI_SQL_UNKNOWN, &n, RDA_CLI_C_CHAR, 4);
  EXPECT_EQ(lastDiag(stmt.errors).state, "S1003");

  // An INTEGER value in a VARCHAR column would be read as a length and a
  // pointer: refused, nothing written.
  convertItem(RDA_CLI_SQL_VARCHAR, RDA_CLI_SQL_INTEGER, &n, RDA_CLI_C_LONG, 4);
  EXPECT_EQ(lastDiag(stmt.errors).state, "07006");
  EXPECT_TRUE(untouchedFrom(0));
  EXPECT_EQ(ind, kUntouched);
  // The reverse mismatch, a text value in an INTEGER column, is refused the same way.
  const RDA_CliValueData text = T("3");
  convertItem(RDA_CLI_SQL_INTEGER, RDA_CLI_SQL_VARCHAR, &text, RDA_CLI_C_CHAR, 8);
  EXPECT_EQ(lastDiag(stmt.errors).state, "07006");
  // A DATE column reads the datetime text its values carry.
  const RDA_CliValueData day = DT("2024-01-02");
  // Size 10 is given as for a DATE column; the date comes out with no diagnostic, so no time part
  // was reported as dropped.
  convertItem(RDA_CLI_SQL_DATE, RDA_CLI_SQL_TIMESTAMP, &day, RDA_CLI_C_DATE, 6, 10);
  EXPECT_EQ(stmt.errors.count, 0u);
  EXPECT_EQ(shown(RDA_CLI_C_DATE), "2024-1-2");
  // A variant column takes a value of any type; an array value starts with
  // an integer element count.
  convertItem(RDA_CLI_SQL_VARIANT, RDA_CLI_SQL_INTEGER, &n, RDA_CLI_C_DEFAULT, 16);
  EXPECT_NE(lastDiag(stmt.errors).state, "07006");
  // Stays set for both following conversions.
  col.arrayFlag = 1;
  convertItem(RDA_CLI_SQL_VARCHAR, RDA_CLI_SQL_VARCHAR, &text, RDA_CLI_C_ARRAY, 8);
  EXPECT_EQ(lastDiag(stmt.errors).state, "07006");
  // An INTEGER item is accepted as the element count, and the converter may then set the indicator
  // and hand over a block.
  convertItem(RDA_CLI_SQL_VARCHAR, RDA_CLI_SQL_INTEGER, &n, RDA_CLI_C_ARRAY, 8);
  EXPECT_NE(lastDiag(stmt.errors).state, "07006");
  // The array block handed over in the buffer belongs to the caller.
  if (ind != kUntouched) {
    void* block = nullptr;
    std::memcpy(&block, buf, sizeof block);
    std::free(block);
  }
}

TEST_F(Conversion, DefaultOnWideTextFollowsTheConnectionsMapping) {
  // A wide text of length 0, so only the choice of target type matters, not any content.
  static wchar_t empty[] = L"";
  RDA_CliValueData w{};
  w.wtext = RDA_CliWText{0, empty};
  // Collects the trace lines of rda_cliTMHandle so the mapping message can be counted.
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 128}});
  for (int16_t sql : {RDA_CLI_SQL_WCHAR, RDA_CLI_SQL_WVARCHAR, RDA_CLI_SQL_WLONGVARCHAR}) {
    // The trace is not cleared after this flag-0 call, so the count of 1 below also shows it added
    // no message.
    conn.mapDefaultWcharAsChar = 0;
    convert(sql, &w, RDA_CLI_C_DEFAULT, 8);
    EXPECT_FALSE(trace.contains("Mapping WCHAR as CHAR"));
    conn.mapDefaultWcharAsChar = 1;
    convert(sql, &w, RDA_CLI_C_DEFAULT, 8);
    // Exactly one message per SQL_C_DEFAULT conversion with the flag set; the trace is cleared
    // afterwards, so each wide type is counted alone.
    EXPECT_EQ(trace.count("Mapping WCHAR as CHAR"), 1u) << sql;
    trace.clear();
    convert(sql, &w, RDA_CLI_C_WCHAR, 8);
    EXPECT_FALSE(trace.contains("Mapping WCHAR as CHAR")) << "only SQL_C_DEFAULT is mapped";
  }
}

TEST_F(Conversion, CommaLocaleDecimalPoint) {
  CommaLocale comma;
  // The locale checks mean nothing if it could not be set, so the test stops here.
  ASSERT_TRUE(comma.ok());
  // Copies the buffer's leading bytes into a value of the argument's type and returns it; the
  // argument only selects the type.
  auto number = [&](auto v) {
    std::memcpy(&v, buf, sizeof v);
    return v;
  };
  const RDA_CliValueData pi = D(-3.25);
  convert(RDA_CLI_SQL_DOUBLE, &pi, RDA_CLI_C_CHAR, 16);
  // Text output keeps '.' as the decimal point under this locale.
  EXPECT_EQ(shown(RDA_CLI_C_CHAR), "-3.25") << "the point is written as '.'";
  const RDA_CliValueData digits = T("12.75");
  convert(RDA_CLI_SQL_NUMERIC, &digits, RDA_CLI_C_DOUBLE, 8);
  // The digit text is still read with '.' as its point; 12.75 is exact in binary, so exact
  // equality is sound.
  EXPECT_EQ(number(double{}), 12.75);
  convert(RDA_CLI_SQL_VARCHAR, &digits, RDA_CLI_C_FLOAT, 4);
  EXPECT_EQ(number(float{}), 12.75f);
  conn.numericFormat = 0;
  const char v123[] = "\x00\x00\x00\x00\x7B\x00\x00\x00";
  const RDA_CliValueData eight = B(v123, 8);
  // Size 10 and scale 2, as the 8-byte cases in EightByteNumerics use.
  convert(RDA_CLI_SQL_NUMERIC, &eight, RDA_CLI_C_DOUBLE, 8, 10, 2);
  // Exact equality holds only if the 8-byte form's text is read to the same double as the literal
  // 1.23.
  EXPECT_EQ(number(double{}), 1.23) << "the text made from the 8-byte form too";
  EXPECT_EQ(stmt.errors.count, 0u);
}

// A double read as text is the shortest text that reads back as the same
// double, positional for decimal exponents -4 to 14 and "d.dddE+xx"
// beyond them; FLOAT and REAL take the same road.
TEST_F(Conversion, DoublesAsTextReadBackAsTheSameDouble) {
  // A source SQL type, the double it carries and the exact text expected for it.
  struct Real {
    int16_t sql;
    double v;
    const char* text;
  };
  // 1234560 stays positional, while 1e15 passes exponent 14 and becomes "1E+15". 1e-5 gets a
  // two-digit exponent, "1E-05". 0.1f widened to double prints every digit that double needs, not
  // "0.1".
  const Real cases[] = {
      {RDA_CLI_SQL_DOUBLE, DBL_MAX, "1.7976931348623157E+308"},
      {RDA_CLI_SQL_DOUBLE, -DBL_MAX, "-1.7976931348623157E+308"},
      {RDA_CLI_SQL_DOUBLE, DBL_MIN, "2.2250738585072014E-308"},
      {RDA_CLI_SQL_DOUBLE, 1.0 / 3, "0.3333333333333333"},
      {RDA_CLI_SQL_DOUBLE, 0.1, "0.1"},
      {RDA_CLI_SQL_DOUBLE, -5e-324, "-5E-324"},
      {RDA_CLI_SQL_DOUBLE, 0.0, "0"},
      {RDA_CLI_SQL_DOUBLE, 1234560.0, "1234560"},
      {RDA_CLI_SQL_DOUBLE, 123456789012345.67, "123456789012345.67"},
      {RDA_CLI_SQL_DOUBLE, 1e15, "1E+15"},
      {RDA_CLI_SQL_DOUBLE, 0.0001, "0.0001"},
      {RDA_CLI_SQL_DOUBLE, 1e-5, "1E-05"},
      {RDA_CLI_SQL_FLOAT, 2.0 / 3, "0.6666666666666666"},
      {RDA_CLI_SQL_REAL, static_cast<double>(0.1f), "0.10000000149011612"},
  };
  for (const Real& k : cases) {
    const RDA_CliValueData v = D(k.v);
    // Bound with the whole buffer so even the 24-character texts are never cut.
    convert(k.sql, &v, RDA_CLI_C_CHAR, kBufSize);
    const std::string text = shown(RDA_CLI_C_CHAR);
    EXPECT_EQ(text, k.text);
    // The indicator counts the characters only, not the terminating zero.
    EXPECT_EQ(ind, static_cast<int64_t>(text.size())) << k.text;
    // strtod must give back the very same double, which is what makes the text the shortest exact
    // form.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), k.v) << k.text;
    EXPECT_EQ(stmt.errors.count, 0u) << k.text;
  }
  // Negative infinity has no digits to round-trip; only its text is checked, not the indicator or
  // diagnostics.
  const RDA_CliValueData infinite = D(-HUGE_VAL);
  convert(RDA_CLI_SQL_DOUBLE, &infinite, RDA_CLI_C_CHAR, kBufSize);
  EXPECT_EQ(shown(RDA_CLI_C_CHAR), "-INF");
}

TEST_F(Conversion, TypeTables) {
  // One tag, taken as an offset from 0x4000, with the SQL type each of the two lookups must give
  // for it.
  struct Tag {
    uint32_t tag;
    int16_t descr;  // as a descriptor's type tag
    int16_t value;  // as a value's tag
  };
  // 0 marks a tag with no entry in that lookup; the list runs past the last mapped tags up to
  // 0xFFFF.
  const Tag tags[] = {{0, 0, 1},   {1, 0, 2},    {2, 0, 3},   {3, 0, 4},   {4, 0, 5},    {5, 1, 6},   {6, 2, 7},
                      {7, 3, 8},   {8, 4, 11},   {9, 5, 0},   {10, 6, 12}, {11, 7, -2},  {12, 8, -3}, {13, 11, -8},
                      {14, 0, -9}, {15, 12, 0},  {16, 0, 0},  {17, -3, 0}, {18, -12, 0}, {19, -8, 0}, {20, -9, 0},
                      {27, 0, 0},  {32, 0, 0},   {33, 0, 0},  {0xFFFF, 0, 0}};
  for (const Tag& t : tags) {
    EXPECT_EQ(RDA_cliCvrtTagToSQLType(0x4000 + t.tag), t.descr) << t.tag;
    EXPECT_EQ(RDA_cliCvrtValTagToSQLType(0x4000 + t.tag), t.value) << t.tag;
  }
  // Tags below 0x4000 are not offsets into the table and give 0.
  EXPECT_EQ(RDA_cliCvrtTagToSQLType(5), 0) << "below the tag base";
  // Listed in table order: element i must have index i, so reordering this list breaks the check.
  const int16_t cTypes[] = {-18, -17, -16, -15, -7, -6, -2, 99, 1, 4, 5, 7, 8, 9, 10, 11, -12, -8};
  for (int i = 0; i < static_cast<int>(std::size(cTypes)); ++i) EXPECT_EQ(getCTypeIndex(cTypes[i]), i) << cTypes[i];
  // Codes between and beyond the listed ones, including 3 and 256, have no index and give -1.
  for (int16_t none : {-27, -25, -19, -14, -11, -1, 2, 3, 6, 12, 256}) EXPECT_EQ(getCTypeIndex(none), -1) << none;
  // The signed and unsigned tiny integers read through SQL_C_TINYINT's
  // converters.
  for (int16_t tiny : {-28, -26}) EXPECT_EQ(getCTypeIndex(tiny), getCTypeIndex(RDA_CLI_C_TINYINT)) << tiny;
  // Pairs of an SQL type and the variant item type it is stored as; -1 marks a type with no item
  // type.
  const int16_t variant[][2] = {{-12, -1}, {-8, -8}, {-4, -2}, {-3, -2}, {-2, -2}, {1, 1},  {2, 1},   {3, 1},
                                {4, 4},    {5, 5},   {6, 8},   {7, 7},   {8, 8},   {9, 11}, {11, 11}, {12, -1}};
  for (const auto& v : variant) EXPECT_EQ(getSQLTypeToVariantItem(v[0]), v[1]) << v[0];
}

// What the converters read from a date or time text, done the general
// way: the scanner's formats for the fields, then up to nine fraction
// digits as the leading digits of nanoseconds.
bool scanned(const char* text, RdaCliStampKind kind, bool withFraction, RdaCliTimestamp* t) {
  *t = RdaCliTimestamp{};
  // %n stores how many characters were consumed, and only after all six fields of a timestamp have
  // matched.
  int at = 0;
  bool ok = false;
  // %hd skips leading blanks and takes a sign, so " 2001-02-03" and "+001-02-03" succeed. Widths
  // cap the digits: "20010-02-03" reads year 2001, then '0' fails to match '-'. "2001-02-034"
  // reads day 03 and ignores the rest.
  if (kind == RdaCliStampKind::Date) ok = std::sscanf(text, "%4hd-%2hd-%2hd", &t->year, &t->month, &t->day) == 3;
  if (kind == RdaCliStampKind::Time) ok = std::sscanf(text, "%2hd:%2hd:%2hd", &t->hour, &t->minute, &t->second) == 3;
  // The blank in the format matches any run of white space, including none, so
  // "2001-02-0304:05:06" and a tab both scan.
  if (kind == RdaCliStampKind::Timestamp)
    ok = std::sscanf(text, "%4hd-%2hd-%2hd %2hd:%2hd:%2hd%n", &t->year, &t->month, &t->day, &t->hour, &t->minute,
                     &t->second, &at) == 6;
  // A fraction is read only when asked for and when '.' directly follows the seconds; ",5" and "
  // .5" leave it 0.
  if (ok && kind == RdaCliStampKind::Timestamp && withFraction && text[at] == '.') {
    uint32_t f = 0;
    int digits = 0;
    // At most nine digits are read: ".1234567891" gives 123456789, and the tenth digit is ignored.
    for (const char* s = text + at + 1; *s >= '0' && *s <= '9' && digits < 9; ++s, ++digits) f = f * 10 + (*s - '0');
    // Pads to nine digits so the fraction counts nanoseconds: ".5" becomes 500000000.
    for (; digits < 9; ++digits) f *= 10;
    t->fraction = f;
  }
  // On failure the target may hold partly scanned fields; the test compares fields only when both
  // readings succeed.
  return ok;
}

TEST(StampText, TheDirectReadingGivesWhatTheScannerGives) {
  const char* texts[] = {
      // The layout servers send, with fractions of 0 to 10 digits.
      "2001-02-03 04:05:06", "2001-02-03 04:05:06.", "2001-02-03 04:05:06.1", "2001-02-03 04:05:06.12",
      "2001-02-03 04:05:06.123", "2001-02-03 04:05:06.1234", "2001-02-03 04:05:06.12345",
      "2001-02-03 04:05:06.123456", "2001-02-03 04:05:06.1234567", "2001-02-03 04:05:06.12345678",
      "2001-02-03 04:05:06.123456789", "2001-02-03 04:05:06.1234567891", "9999-12-31 23:59:59.999999999",
      "0000-00-00 00:00:00.000", "2001-02-03 04:05:06.12ab", "2001-02-03 04:05:06,5", "2001-02-03 04:05:06 .5",
      // Other layouts the scanner reads, or half reads.
      "2001-02-03", "2001-2-3", "2001-02-03x", " 2001-02-03", "+001-02-03", "-001-02-03", "01-02-03",
      "20010-02-03", "2001-02-034", "2001-02-03  04:05:06", "2001-02-03\t04:05:06", "2001-02-0304:05:06",
      "2001-02-03 4:5:6", "2001-02-03 04:05:6.5", "2001-02-03 +4:05:06", "04:05:06", "4:5:6", " 04:05:06",
      "04:05:06.5", "24:60:61", "-1:05:06", "040506",
      // Malformed and cut short.
      "", " ", "x", "2001", "2001-", "2001-02", "2001-02-", "2001/02/03", "2001-02-03T04:05:06",
      "2001-02-03 04", "2001-02-03 04:05", "2001-02-03 04:05:", "04:05", "04:05:", "04-05-06", "abcd-ef-gh",
  };
  for (const char* text : texts) {
    for (RdaCliStampKind kind : {RdaCliStampKind::Date, RdaCliStampKind::Time, RdaCliStampKind::Timestamp}) {
      for (bool withFraction : {false, true}) {
        RdaCliTimestamp want{};
        const bool wantOk = scanned(text, kind, withFraction, &want);
        // Filled with 7s so that a failed reading can be shown to leave the target as it was; only
        // the year is checked.
        RdaCliTimestamp got{7, 7, 7, 7, 7, 7, 7};
        const bool ok = RDA_cliParseStamp(text, kind, withFraction, &got);
        const std::string where =
            std::string("\"") + text + "\" kind " + std::to_string(static_cast<int>(kind)) + " fraction " +
            std::to_string(withFraction);
        // An ASSERT in the test body ends the whole test at the first text whose success differs.
        ASSERT_EQ(ok, wantOk) << where;
        if (!ok) {
          EXPECT_EQ(got.year, 7) << where << ": the target is left as it was";
          continue;
        }
        // Compares the whole structure at once; the streamed fields show both readings when they
        // differ.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << where << ": " << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute
            << ":" << got.second << "." << got.fraction;
      }
    }
  }
}

}  // namespace
