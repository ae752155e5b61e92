// The converters of bound parameters, read back from the request they build:
// the matrix of allowed pairs, one value per converter arriving exactly,
// the length/indicator rules, refused texts and numbers, long data in
// chunks, and both character modes.
#include "src/rdaclient/rdacli_bufcvt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "src/rdaclient/rdacli_execreq.h"
#include "stmt_fixture.h"

namespace {

// Passed as the indicator to `run` to bind no length/indicator pointer at all. No case uses it as
// a real length.
constexpr int64_t kNoPointer = std::numeric_limits<int64_t>::min();

// The value's own bytes in host order, as a bound C buffer holds them.
template <class T>
std::vector<uint8_t> raw(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
// Ends with a zero octet, so the cases bound with RDA_CLI_LEN_NTS have a terminator to measure up
// to.
std::vector<uint8_t> str(const std::string& s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
// Copies the wide text with its terminator. Its size in octets follows `sizeof(wchar_t)` of the
// platform.
std::vector<uint8_t> wstr(const std::wstring& s) {
  std::vector<uint8_t> b((s.size() + 1) * sizeof(wchar_t));
  std::memcpy(b.data(), s.c_str(), b.size());
  return b;
}

// `%.17g` prints enough digits for any double to read back exactly and drops trailing zeros. For
// example, 0.1 + 0.2 prints as 0.30000000000000004 and 100.0 prints as 100.
std::string num(double d) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}

// "[tag] fields", " not-null" when the nullable field says so, " attr=N".
std::string specText(const RDAXOPENSQLDataDescr* d) {
  const RDASQLType& t = d->type;
  // The type's tag number, printed in brackets. For example, a code of 0x4006 prints "[6]".
  const uint32_t n = t.code - 0x4000;
  std::string s = "[" + std::to_string(n) + "] ";
  // Which fields are printed depends on the tag. For example, tag 6 prints its number pair, so
  // "[6] 0,2" has first 0 and second 2. Tag 13 adds ",precision" only when bit 2 of its mask is
  // set.
  switch (n) {
    case 5:
    case 19:
      s += std::to_string(t.character.length);
      break;
    case 13:
      s += std::to_string(t.dateTime.kind);
      if ((t.dateTime.mask & 2u) != 0) s += "," + std::to_string(t.dateTime.precision);
      break;
    case 15:
    case 20:
      s += std::to_string(t.varChar.maxLength);
      break;
    case 16:
    case 17:
    case 18:
      s += std::to_string(t.length);
      break;
    default:
      s += std::to_string(t.number.first) + "," + std::to_string(t.number.second);
  }
  // "not-null" appears only when the nullable field is present and 0. A descriptor without the
  // field prints nothing, which is what the NULL cases check for.
  if ((d->mask & 1u) != 0 && d->nullable == 0) s += " not-null";
  // The attribute number is printed only when nonzero. For example, the long SQL types show "
  // attr=8".
  if (d->number != 0) s += " attr=" + std::to_string(d->number);
  return s;
}

// Upper-case hex octets separated by one space. For example, {0xAB, 0xCD} gives "AB CD". Four
// characters of buffer hold " %02X" and its terminator.
std::string hexOf(const uint8_t* p, uint32_t n) {
  std::string out;
  char b[4];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", p[i]);
    out += b;
  }
  return out;
}

// "[tag] value", or "NULL indicator"; more than 64 octets as their count.
std::string valueText(const RDAXOPENSQLVal* v) {
  // Without bit 1 of the mask, the value is absent and only its indicator prints, for example
  // "NULL -1" or "NULL -2".
  if ((v->mask & 1u) == 0) return "NULL " + std::to_string(v->indicator);
  const RDAXOPENSQLValue& x = v->value;
  const uint32_t n = x.code - 0x4000;
  std::string s = "[" + std::to_string(n) + "] ";
  // Long values print as their count, so a 32000-octet chunk shows as "32000 octets" instead of
  // its text.
  auto text = [&](const uint8_t* p, uint32_t len) {
    return len > 64 ? std::to_string(len) + " octets" : std::string(reinterpret_cast<const char*>(p), len);
  };
  // Which member is read depends on the tag. Integers print in decimal, reals through `num`, bit
  // strings in hex, and any other tag as "?" so that it shows up in a mismatch.
  switch (n) {
    case 0:
    case 10:
    case 13:
    case 14:
      return s + text(x.octets.octets, x.octets.length);
    case 1:
    case 2:
      return s + text(x.numeric.octets, x.numeric.length);
    case 3:
    case 4:
      return s + std::to_string(x.integer);
    case 5:
    case 6:
    case 7:
      return s + num(x.real);
    case 8:
      return s + x.dateTime;
    case 12:
      return s + (x.bitString.count > 64 ? std::to_string(x.bitString.count) + " octets"
                                         : hexOf(x.bitString.octets, x.bitString.count));
    default:
      return s + "?";
  }
}

// What one parameter becomes: the descriptor, the values joined by "|",
// or the diagnostics of a refusal joined by "; ".
struct Outcome {
  // The descriptor of the one parameter, printed by `specText`.
  std::string spec;
  // Each value sent, joined by "|"; chunked data can send several.
  std::string values;
  // The "bind: " message or the SQLSTATEs of a refusal.
  std::string diags;
};
// Lets a failing comparison print the whole outcome.
std::ostream& operator<<(std::ostream& o, const Outcome& x) {
  return o << "{" << x.spec << " / " << x.values << " / " << x.diags << "}";
}

class Converters : public ClientStmtTest {
 protected:
  // Binds one parameter, builds the request for "X ?", and reads back its descriptor and values. A
  // refusal at bind or at build fills only `diags`, so a case expects either values or
  // diagnostics.
  Outcome run(int16_t cType, int16_t sqlType, const std::vector<uint8_t>& value, int64_t ind, uint64_t size = 10,
              int16_t scale = 0, RdaCliLink* chunks = nullptr) {
    // Old records and diagnostics are dropped first, so each run sees one parameter and only its
    // own errors.
    RDA_cliFreeRecords(&stmt.params);
    RDA_cliClearErrorList(&stmt.errors);
    // The value and indicator are copied into members so that the pointers given to `bind` still
    // point at them when the request is built below.
    value_ = value;
    ind_ = ind;
    // An empty vector binds a null data pointer, which is how the cases without a buffer are made.
    void* v = value_.empty() ? nullptr : value_.data();
    Outcome out;
    // kNoPointer binds no indicator pointer. A bind failure reports its last diagnostic's message,
    // prefixed with "bind: ".
    if (bind(cType, sqlType, v, ind == kNoPointer ? nullptr : &ind_, size, scale, 1, chunks) != 0) {
      out.diags = "bind: " + lastDiag(stmt.errors).message;
      return out;
    }
    // A null GIDU means the build refused the value. Every SQLSTATE collected is joined with "; ".
    GIDU* g = RDA_cliCreateExecSQL(&stmt, "X ?", &stmt.params);
    if (g == nullptr) {
      for (const CliDiag& d : cliDiags(stmt.errors)) out.diags += (out.diags.empty() ? "" : "; ") + d.state;
      return out;
    }
    const RDAExecDBL_Req* r = request(g);
    // Without a request, the outcome stays all empty.
    if (r == nullptr) return out;
    const auto specs = specsOf(*r);
    // One bound parameter must yield exactly one descriptor.
    EXPECT_EQ(specs.size(), 1u);
    if (!specs.empty()) out.spec = specText(specs[0]);
    // Chunked data can send several values for the one parameter, so all of them are kept.
    for (const RDAXOPENSQLVal* val : valuesOf(*r)) out.values += (out.values.empty() ? "" : "|") + valueText(val);
    return out;
  }

  // Owned by the fixture so that they outlive the bind and the request built in the same `run`
  // call.
  std::vector<uint8_t> value_;
  int64_t ind_ = 0;
};

// Columns of the matrix, in order.
constexpr int16_t kColumnTypes[16] = {-18, -17, -16, -15, -8, -7, -6, -2, 1, 4, 5, 7, 8, 9, 10, 11};

// Row r of the grid is SQL type r - 10, for example row 0 is -10. Column c is C type
// `kColumnTypes[c]`, and 'x' means `rda_cliBindConvCheck` must answer 1.
TEST_F(Converters, TheMatrixAllowsExactlyItsPairs) {
  // Rows: SQL types -10 .. 12; 'x' a converter.
  const char* grid[23] = {
      "....x...x.......",  // -10 WLONGVARCHAR
      "xxxxx...xxxxxxxx",  // -9 WVARCHAR
      "xxxxx...xxxxx...",  // -8 WCHAR
      "xxxx.xx.xxxxx...",  // -7 BIT
      "xxxx.xx.xxxxx...",  // -6 TINYINT
      "................",  // -5 BIGINT
      ".......x........",  // -4 LONGVARBINARY
      ".......x........",  // -3 VARBINARY
      ".......x........",  // -2 BINARY
      "xxxxx...xxxxxxxx",  // -1 LONGVARCHAR
      "................",  // 0
      "....x...x.......",  // 1 CHAR
      "xxxxxxx.xxxxx...",  // 2 NUMERIC
      "xxxxxxx.xxxxx...",  // 3 DECIMAL
      "xxxxxxx.xxxxx...",  // 4 INTEGER
      "xxxxxxx.xxxxx...",  // 5 SMALLINT
      "xxxxxxx.xxxxx...",  // 6 FLOAT
      "xxxxxxx.xxxxx...",  // 7 REAL
      "xxxxxxx.xxxxx...",  // 8 DOUBLE
      "....x...x....x.x",  // 9 DATE
      "....x...x.....xx",  // 10 TIME
      "....x...x....xxx",  // 11 TIMESTAMP
      "xxxxx...xxxxxxxx",  // 12 VARCHAR
  };
  // SQL_C_LONG and SQL_C_SLONG (columns 9 and 2), SQL_C_SHORT and
  // SQL_C_SSHORT (10 and 3), are one C type under two names.
  for (int row = 0; row < 23; ++row) {
    // Columns 9 and 2 are C types 4 and -16, and columns 10 and 3 are C types 5 and -15. Their
    // grid columns must agree, since each pair is one C type.
    EXPECT_EQ(grid[row][9], grid[row][2]) << row - 10;
    EXPECT_EQ(grid[row][10], grid[row][3]) << row - 10;
  }
  // Every numeric C type goes to every numeric SQL type but BIGINT, which
  // the client does not bind.
  for (int row : {-7, -6, 2, 3, 4, 5, 6, 7, 8})
    for (int col : {0, 1, 2, 3, 5, 6, 9, 10, 11, 12}) EXPECT_EQ(grid[row + 10][col], 'x') << row << ", " << col;
  // Checks every cell of the grid, both the 1s and the 0s, so an extra allowed pair fails as well
  // as a missing one.
  for (int row = 0; row < 23; ++row) {
    const auto sqlType = static_cast<int16_t>(row - 10);
    for (int col = 0; col < 16; ++col) {
      EXPECT_EQ(rda_cliBindConvCheck(kColumnTypes[col], sqlType), grid[row][col] == 'x' ? 1 : 0)
          << "SQL type " << sqlType << ", C type " << kColumnTypes[col];
    }
  }
  // Columns of every C type; the ones without answer 0 for every SQL type.
  for (int16_t c = -25; c <= 14; ++c) {
    int expected = -1;
    for (int col = 0; col < 16; ++col)
      if (kColumnTypes[col] == c) expected = col;
    EXPECT_EQ(getCParamIndex(c) < 0 ? -1 : getCParamIndex(c), expected) << "C type " << c;
    if (expected < 0) {
      // A C type without a column is refused for every SQL type from -12 to 14.
      for (int16_t s = -12; s <= 14; ++s) EXPECT_EQ(rda_cliBindConvCheck(c, s), 0) << c << ", " << s;
    }
  }
  EXPECT_LT(getCParamIndex(RDA_CLI_C_DEFAULT), 0) << "SQL_C_DEFAULT is C type 0";
  EXPECT_EQ(rda_cliBindConvCheck(RDA_CLI_C_DEFAULT, RDA_CLI_SQL_CHAR), 0);
  // SQL types outside -10..12, such as 93, are refused for every listed C type.
  for (int16_t s : {-12, -11, 13, 93})
    for (int16_t c : kColumnTypes) EXPECT_EQ(rda_cliBindConvCheck(c, s), 0) << c << ", " << s;
  // Date and time C types answer the check but are never bound.
  int32_t v = 0;
  // C types 9, 10 and 11 pass the check, but bind returns -1 and leaves S1003 as the last
  // diagnostic.
  for (int16_t c : {RDA_CLI_C_DATE, RDA_CLI_C_TIME, RDA_CLI_C_TIMESTAMP}) {
    EXPECT_EQ(rda_cliBindConvCheck(c, RDA_CLI_SQL_TIMESTAMP), 1);
    EXPECT_EQ(bind(c, RDA_CLI_SQL_TIMESTAMP, &v, nullptr), -1);
    EXPECT_EQ(lastDiag(stmt.errors).state, "S1003");
  }
}

TEST_F(Converters, EachConverterSendsItsValueExactly) {
  // Wide SQL types are sent as wide types in this mode ([19], [20]). The character mode test below
  // sets 1 instead.
  gCharacterMode = 0;
  constexpr int64_t NTS = RDA_CLI_LEN_NTS;
  struct Case {
    const char* converter;
    int16_t cType;
    int16_t sqlType;
    std::vector<uint8_t> value;
    int64_t ind;
    uint64_t size;
    int16_t scale;
    const char* spec;
    std::string values;
  };
  const std::string bigDouble = "1" + std::string(308, '0');
  // The descriptor reflects the value and the bind. For example, cToN with scale 2 gives "[6]
  // 0,2". lToN counts the characters of the integer's text, sign included: -123 gives "[6] 4,0",
  // 4000000000 gives 10, and 5 with scale 2 gives "1,2". Integer texts are trimmed, so " 42 " is
  // sent as 42, and wide texts arrive as UTF-8. Doubles go to integer types cut toward zero, for
  // example -3.9 becomes -3.
  const Case cases[] = {
      {"cToC", 1, 1, str("abc"), NTS, 10, 0, "[5] 10 not-null", "[0] abc"},
      {"cToV", 1, 12, str("hello"), 5, 20, 0, "[15] 20 not-null", "[10] hello"},
      {"cToV", 1, -1, str("long"), kNoPointer, 100, 0, "[15] 100 not-null attr=8", "[10] long"},
      {"cToN", 1, 2, str("12.50"), NTS, 10, 2, "[6] 0,2 not-null", "[1] 12.50"},
      {"cToN", 1, 3, str("-3"), 2, 5, 0, "[6] 0,0 not-null", "[1] -3"},
      {"cToX", 1, 4, str(" 42 "), NTS, 10, 0, "[8] 10,1 not-null", "[3] 42"},
      {"cToX", 1, 5, str("-7"), NTS, 5, 0, "[9] 5,1 not-null", "[4] -7"},
      {"cToX", 1, -7, str("1"), NTS, 1, 0, "[9] 1,1 not-null attr=32", "[4] 1"},
      {"cToX", 1, -6, str("-128"), NTS, 3, 0, "[9] 3,1 not-null attr=16", "[4] -128"},
      {"cToX", 1, 6, str("2.5"), NTS, 15, 0, "[10] 15,38 not-null", "[5] 2.5"},
      {"cToX", 1, 7, str("-0.25"), NTS, 7, 0, "[11] 7,38 not-null", "[6] -0.25"},
      {"cToX", 1, 8, str("1e10"), NTS, 15, 0, "[12] 15,38 not-null", "[7] 10000000000"},
      {"cToT", 1, 9, str("2001-02-03"), NTS, 10, 0, "[13] 1 not-null", "[8] 2001-02-03"},
      {"cToT", 1, 10, str("10:11:12"), 8, 8, 0, "[13] 2 not-null", "[8] 10:11:12"},
      {"cToT", 1, 11, str("2001-02-03 04:05:06.123456789"), NTS, 29, 0, "[13] 3 not-null",
       "[8] 2001-02-03 04:05:06.123456789"},
      {"cToWC", 1, -8, str("abc"), NTS, 10, 0, "[19] 10 not-null", "[13] abc"},
      {"cToWV", 1, -9, str("abc"), 3, 30, 0, "[20] 30 not-null", "[14] abc"},
      {"cToWV", 1, -10, str("abc"), NTS, 30, 0, "[20] 30 not-null attr=8", "[14] abc"},
      {"wcToC", -8, 1, wstr(L"abc"), NTS, 10, 0, "[5] 10 not-null", "[0] abc"},
      {"wcToV", -8, 12, wstr(L"xyz"), 12, 10, 0, "[15] 10 not-null", "[10] xyz"},
      {"wcToV", -8, -1, wstr(L"xyz"), NTS, 10, 0, "[15] 10 not-null attr=8", "[10] xyz"},
      // A wide text goes as the narrow one does: the digits as given.
      {"wcToN", -8, 2, wstr(L"-12.5"), NTS, 10, 2, "[6] 0,2 not-null", "[1] -12.5"},
      {"wcToN", -8, 3, wstr(L"7"), 4, 5, 1, "[6] 0,1 not-null", "[1] 7"},
      {"wcToN", -8, 3, wstr(L"12.345"), NTS, 10, 2, "[6] 0,2 not-null", "[1] 12.345"},
      {"wcToX", -8, 4, wstr(L"123"), NTS, 10, 0, "[8] 10,1 not-null", "[3] 123"},
      {"wcToX", -8, 5, wstr(L"-12"), NTS, 5, 0, "[9] 5,1 not-null", "[4] -12"},
      {"wcToX", -8, 8, wstr(L"0.5"), NTS, 15, 0, "[12] 15,38 not-null", "[7] 0.5"},
      {"wcToT", -8, 10, wstr(L"10:11:12"), NTS, 8, 0, "[13] 2 not-null", "[8] 10:11:12"},
      {"wcToWC", -8, -8, wstr(L"\u00e9\U0001F600"), NTS, 10, 0, "[19] 10 not-null", "[13] \xC3\xA9\xF0\x9F\x98\x80"},
      {"wcToWV", -8, -9, wstr(L"\U0001F600x"), 8, 10, 0, "[20] 10 not-null", "[14] \xF0\x9F\x98\x80x"},
      {"wcToWV", -8, -10, wstr(L"w"), NTS, 10, 0, "[20] 10 not-null attr=8", "[14] w"},
      {"xToV", -18, 12, raw<uint32_t>(4000000000u), 4, 10, 0, "[15] 10 not-null", "[10] 4000000000"},
      {"xToV", -17, 12, raw<uint16_t>(65535), 2, 10, 0, "[15] 10 not-null", "[10] 65535"},
      {"xToV", -16, 12, raw<int32_t>(-5), 4, 10, 0, "[15] 10 not-null", "[10] -5"},
      {"xToV", -15, 12, raw<int16_t>(-32768), 2, 10, 0, "[15] 10 not-null", "[10] -32768"},
      {"xToV", 4, -1, raw<int32_t>(7), 4, 10, 0, "[15] 10 not-null attr=8", "[10] 7"},
      {"xToV", 5, 12, raw<int16_t>(8), kNoPointer, 10, 0, "[15] 10 not-null", "[10] 8"},
      // Floating numbers: the shortest text that reads back as the value.
      {"xToV", 7, 12, raw<float>(1.5f), 4, 10, 0, "[15] 10 not-null", "[10] 1.5"},
      {"xToV", 7, 12, raw<float>(3.4028235e38f), 4, 10, 0, "[15] 10 not-null", "[10] 3.4028235e+38"},
      {"xToV", 8, 12, raw<double>(0.125), 8, 10, 0, "[15] 10 not-null", "[10] 0.125"},
      {"xToV", 8, 12, raw<double>(1e308), 8, 400, 0, "[15] 400 not-null", "[10] 1e+308"},
      {"xToV", 8, 12, raw<double>(0.1 + 0.2), 8, 20, 0, "[15] 20 not-null", "[10] 0.30000000000000004"},
      {"xToV", 8, 12, raw<double>(-1e-300), 8, 20, 0, "[15] 20 not-null", "[10] -1e-300"},
      {"xToV", 8, 12, raw<double>(100.0), 8, 20, 0, "[15] 20 not-null", "[10] 100"},
      {"xToV", 8, 12, raw<double>(-2.2250738585072014e-308), 8, 30, 0, "[15] 30 not-null",
       "[10] -2.2250738585072014e-308"},
      {"xToWV", 4, -9, raw<int32_t>(-42), 4, 10, 0, "[20] 10 not-null", "[14] -42"},
      {"xToWV", 8, -8, raw<double>(2.5), 8, 10, 0, "[20] 10 not-null", "[14] 2.5"},
      {"lToN", -16, 2, raw<int32_t>(-123), 4, 10, 0, "[6] 4,0 not-null", "[1] -123"},
      {"lToN", -18, 2, raw<uint32_t>(4000000000u), 4, 10, 0, "[6] 10,0 not-null", "[1] 4000000000"},
      {"lToN", 4, 3, raw<int32_t>(5), 4, 10, 2, "[6] 1,2 not-null", "[1] 5"},
      {"sToN", -15, 2, raw<int16_t>(-32768), 2, 10, 0, "[6] 6,0 not-null", "[1] -32768"},
      {"sToN", -17, 2, raw<uint16_t>(65535), 2, 10, 0, "[6] 5,0 not-null", "[1] 65535"},
      {"sToN", 5, 3, raw<int16_t>(77), 2, 10, 0, "[6] 2,0 not-null", "[1] 77"},
      {"lToI", -16, 4, raw<int32_t>(INT32_MIN), 4, 10, 0, "[8] 10,1 not-null", "[3] -2147483648"},
      {"lToI", 4, 4, raw<int32_t>(INT32_MAX), 4, 10, 0, "[8] 10,1 not-null", "[3] 2147483647"},
      {"ulToI", -18, 4, raw<uint32_t>(7), 4, 10, 0, "[8] 10,1 not-null", "[3] 7"},
      {"lToS", -16, 5, raw<int32_t>(-32768), 4, 5, 0, "[9] 5,1 not-null", "[4] -32768"},
      {"lToS", 4, -6, raw<int32_t>(5), 4, 3, 0, "[9] 3,1 not-null attr=16", "[4] 5"},
      {"sToS", 5, -7, raw<int16_t>(1), 2, 1, 0, "[9] 1,1 not-null attr=32", "[4] 1"},
      {"lToN", -16, 3, raw<int32_t>(-9), 4, 5, 0, "[6] 2,0 not-null", "[1] -9"},
      {"lToS", -16, -7, raw<int32_t>(1), 4, 1, 0, "[9] 1,1 not-null attr=32", "[4] 1"},
      {"sToS", 5, 5, raw<int16_t>(-32768), 2, 5, 0, "[9] 5,1 not-null", "[4] -32768"},
      {"sToS", -15, -6, raw<int16_t>(-3), 2, 3, 0, "[9] 3,1 not-null attr=16", "[4] -3"},
      {"usToS", -17, 5, raw<uint16_t>(32767), 2, 5, 0, "[9] 5,1 not-null", "[4] 32767"},
      {"bitToBit", -7, -7, raw<uint8_t>(1), 1, 1, 0, "[9] 1,1 not-null attr=32", "[4] 1"},
      {"bitToBit", -7, -6, raw<uint8_t>(0), 1, 3, 0, "[9] 3,1 not-null attr=16", "[4] 0"},
      {"tiToTi", -6, -6, raw<int8_t>(-56), 1, 3, 0, "[9] 3,1 not-null attr=16", "[4] -56"},
      {"tiToTi", -6, -7, raw<int8_t>(0), 1, 3, 0, "[9] 3,1 not-null attr=32", "[4] 0"},
      {"dbOrFToX", 8, 2, raw<double>(2.25), 8, 15, 0, "[12] 15,38 not-null", "[7] 2.25"},
      {"dbOrFToX", 8, 4, raw<double>(-3.9), 8, 10, 0, "[8] 10,1 not-null", "[3] -3"},
      {"dbOrFToX", 7, 5, raw<float>(7.9f), 4, 5, 0, "[9] 5,1 not-null", "[4] 7"},
      {"dbOrFToX", 8, 5, raw<double>(-32768.0), 8, 5, 0, "[9] 5,1 not-null", "[4] -32768"},
      {"dbOrFToX", 8, 6, raw<double>(0.5), 8, 15, 0, "[10] 15,38 not-null", "[5] 0.5"},
      {"dbOrFToX", 7, 7, raw<float>(0.5f), 4, 7, 0, "[11] 7,38 not-null", "[6] 0.5"},
      {"dbOrFToX", 8, 8, raw<double>(1e308), 8, 15, 0, "[12] 15,38 not-null", "[7] 1e+308"},
      {"lbToB", -2, -2, {0x00, 0x01, 0x02, 0xFF}, 4, 4, 0, "[17] 4 not-null attr=16", "[12] 00 01 02 FF"},
      {"lbToB", -2, -3, {0xAB, 0xCD}, 1, 10, 0, "[17] 1 not-null", "[12] AB"},
      {"lbToB", -2, -4, {0xAB}, 1, 10, 0, "[17] 1 not-null attr=8", "[12] AB"},
      {"lbToB", -2, -3, {0xAB}, RDA_CLI_EMPTY_TEXT, 10, 0, "[17] 0 not-null", "[12] "},
  };
  // Each case must pass without diagnostics. The converter name only labels failures.
  for (const Case& c : cases) {
    const Outcome o = run(c.cType, c.sqlType, c.value, c.ind, c.size, c.scale);
    const std::string what = std::string(c.converter) + " C " + std::to_string(c.cType) + " SQL " +
                             std::to_string(c.sqlType);
    EXPECT_EQ(o.diags, "") << what;
    EXPECT_EQ(o.spec, c.spec) << what;
    EXPECT_EQ(o.values, c.values) << what;
  }
}

TEST_F(Converters, NullAndEmptyTextFollowTheLengthRules) {
  // Wide SQL types stay wide here, so the empty-text cases can expect [20].
  gCharacterMode = 0;
  // NULL through every pair that can be bound: the descriptor without the
  // nullable field, the value a NULL carrying -1.
  int pairs = 0;
  // Walks every pair the check allows, except the date and time C types, which bind refuses.
  for (int16_t s = -10; s <= 12; ++s) {
    for (int16_t c : kColumnTypes) {
      if (rda_cliBindConvCheck(c, s) == 0 || c == RDA_CLI_C_DATE || c == RDA_CLI_C_TIME || c == RDA_CLI_C_TIMESTAMP)
        continue;
      ++pairs;
      // An 8-byte zero buffer is bound, but under RDA_CLI_NULL_DATA its contents are never sent.
      const Outcome o = run(c, s, raw<int64_t>(0), RDA_CLI_NULL_DATA);
      EXPECT_EQ(o.diags, "") << c << ", " << s;
      EXPECT_EQ(o.spec.find("not-null"), std::string::npos) << c << ", " << s << ": " << o.spec;
      EXPECT_EQ(o.values, "NULL -1") << c << ", " << s;
    }
  }
  // 159 is the number of 'x' cells in the matrix grid outside the three date and time columns.
  EXPECT_EQ(pairs, 159);

  // An empty text (-4), and lengths given or measured.
  constexpr int64_t EMPTY = RDA_CLI_EMPTY_TEXT;
  struct Case {
    int16_t cType;
    int16_t sqlType;
    std::vector<uint8_t> value;
    int64_t ind;
    Outcome want;
  };
  // Thirty-three characters, thirteen of them fraction digits. Its first 29 characters keep nine
  // fraction digits.
  const std::string date33 = "2001-02-03 04:05:06.1234567890123";
  // Forty-two characters: a sign, 39 digits, a point and a 5.
  const std::string numeric42 = "-" + std::string(39, '1') + ".5";
  // An empty text (-4) to a character type is sent as NULL -2 with no "not-null". To NUMERIC it is
  // an empty number. To integer or date types it is refused with 22005. A given length cuts the
  // text: "hello" with 3 sends "hel". Nine fraction digits pass, and trailing zeros beyond them
  // are dropped, but other extra digits give 22008. A 42-character number passes, one digit more
  // gives 22003, and a given length of 42 lets it pass. Indicators -2, -100 and 2^32 give S1090.
  const Case cases[] = {
      {1, 12, str("x"), EMPTY, {"[15] 10", "NULL -2", ""}},
      {1, 1, str("x"), EMPTY, {"[5] 10", "NULL -2", ""}},
      {-8, -9, wstr(L"x"), EMPTY, {"[20] 10", "NULL -2", ""}},
      {-8, 1, wstr(L"x"), EMPTY, {"[5] 10", "NULL -2", ""}},
      {1, 2, str("x"), EMPTY, {"[6] 0,0 not-null", "[1] ", ""}},
      // An empty text comes without a buffer.
      {1, 2, {}, EMPTY, {"[6] 0,0 not-null", "[1] ", ""}},
      {1, 12, {}, EMPTY, {"[15] 10", "NULL -2", ""}},
      {1, 4, {}, EMPTY, {"", "", "22005"}},
      {-8, 2, {}, EMPTY, {"[6] 0,0 not-null", "[1] ", ""}},  // as the narrow text
      {1, 9, str("x"), EMPTY, {"", "", "22005"}},
      {-8, 11, wstr(L"x"), EMPTY, {"", "", "22005"}},
      {1, 4, str("x"), EMPTY, {"", "", "22005"}},
      {-8, 2, wstr(L"x"), EMPTY, {"[6] 0,0 not-null", "[1] ", ""}},
      {1, 12, str("hello"), 3, {"[15] 10 not-null", "[10] hel", ""}},
      {-8, -9, wstr(L"hello"), 8, {"[20] 10 not-null", "[14] he", ""}},
      {-8, -9, wstr(L"hello"), 9, {"[20] 10 not-null", "[14] he", ""}},
      // A date or time text is read whole, whatever its given length, and
      // sent in the type's own layout.
      {1, 9, str("2001-02-03xyz"), 13, {"", "", "22005"}},
      {1, 9, str("2001-02-03xyz"), 10, {"[13] 1 not-null", "[8] 2001-02-03", ""}},
      {1, 9, str(" 2001-2-3  "), RDA_CLI_LEN_NTS, {"[13] 1 not-null", "[8] 2001-02-03", ""}},
      {-8, 9, wstr(L"{ts '2001-02-03 00:00:00'}"), RDA_CLI_LEN_NTS, {"[13] 1 not-null", "[8] 2001-02-03", ""}},
      {1, 10, str("10:11:12.5"), 10, {"", "", "22005"}},
      {1, 10, str("2001-02-03 10:11:12.0"), RDA_CLI_LEN_NTS, {"[13] 2 not-null", "[8] 10:11:12", ""}},
      {1, 11, str("{d '2001-02-03'}"), RDA_CLI_LEN_NTS, {"[13] 3 not-null", "[8] 2001-02-03 00:00:00", ""}},
      {1, 11, str("2001-02-03 04:05:06."), RDA_CLI_LEN_NTS, {"[13] 3 not-null", "[8] 2001-02-03 04:05:06", ""}},
      {1, 11, str(date33.substr(0, 29) + "000000"), RDA_CLI_LEN_NTS,
       {"[13] 3 not-null", "[8] " + date33.substr(0, 29), ""}},
      {1, 11, str(date33 + "99"), 35, {"", "", "22008"}},
      {1, 11, str(date33), RDA_CLI_LEN_NTS, {"", "", "22008"}},
      {1, 2, str(numeric42), RDA_CLI_LEN_NTS, {"[6] 0,0 not-null", "[1] " + numeric42, ""}},
      {1, 2, str(numeric42 + "0"), RDA_CLI_LEN_NTS, {"", "", "22003"}},
      {1, 2, str(numeric42 + "0"), 42, {"[6] 0,0 not-null", "[1] " + numeric42, ""}},
      {-8, 2, wstr(L"1234567890123456789012345678901234567890123"), RDA_CLI_LEN_NTS, {"", "", "22003"}},
      {1, 12, str("x"), -2, {"", "", "S1090"}},
      {1, 12, str("x"), -100, {"", "", "S1090"}},
      {1, 12, str("x"), int64_t{1} << 32, {"", "", "S1090"}},
      {-2, -2, {1, 2}, kNoPointer, {"[17] 0 attr=16", "NULL -1", ""}},
      {-2, -2, {1, 2}, RDA_CLI_LEN_NTS, {"", "", "S1090"}},
      {4, 12, raw<int32_t>(9), RDA_CLI_LEN_NTS, {"[15] 10 not-null", "[10] 9", ""}},
      {4, 12, raw<int32_t>(9), EMPTY, {"[15] 10 not-null", "[10] 9", ""}},
      {1, 12, {}, 3, {"[15] 10", "NULL -1", ""}},
  };
  // The spec, values and diagnostics are each compared, so a case with a refusal must also have no
  // descriptor and no values.
  for (const Case& c : cases) {
    const Outcome o = run(c.cType, c.sqlType, c.value, c.ind);
    EXPECT_EQ(o.spec, c.want.spec) << c.cType << ", " << c.sqlType << ", " << c.ind << " " << o;
    EXPECT_EQ(o.values, c.want.values) << c.cType << ", " << c.sqlType << ", " << c.ind << " " << o;
    EXPECT_EQ(o.diags, c.want.diags) << c.cType << ", " << c.sqlType << ", " << c.ind << " " << o;
  }
  // The date refusal names the parameter and says why, and alone: nothing
  // was rolled back.
  run(1, 9, str("x"), EMPTY);
  // The refusal left exactly one diagnostic, so nothing else was added on the way out.
  ASSERT_EQ(stmt.errors.count, 1u);
  EXPECT_EQ(cliDiags(stmt.errors)[0].message,
            "Data value is not a valid ODBC-date-literal or ODBC-timestamp-literal - parameter 1: its text is empty");
}

TEST_F(Converters, TextsAndNumbersTheTypeCannotTakeAreRefused) {
  struct Case {
    int16_t cType;
    int16_t sqlType;
    std::vector<uint8_t> value;
    std::string result;  // the value sent, or the SQLSTATEs of the refusal
  };
  // Text to an integer type keeps the whole part: "12.5" becomes 12, "+.5e1" becomes 5, and
  // "2.5e9" overflows with 22003. Doubles are cut toward zero and checked against the SQL type's
  // own range: 32767.9 becomes 32767, 32768.0 is refused, and -0.5 to BIT is refused while text
  // "0.5" sends 0. An unsigned 65535 is refused by SMALLINT.
  const Case cases[] = {
      {1, 4, str("abc"), "22005"},
      {1, 4, str("12abc"), "22005"},
      // A fraction or an exponent: the whole part (the execution tells
      // 01S07 for the fraction dropped).
      {1, 4, str("12.5"), "[3] 12"},
      {1, 4, str(" -1.5 "), "[3] -1"},
      {1, 4, str("1e3"), "[3] 1000"},
      {1, 4, str("2.5e9"), "22003"},
      {1, 4, str("0x10"), "22005"},
      {1, 4, str("1.2.3"), "22005"},
      {1, 4, str("."), "22005"},
      {1, -7, str("0.5"), "[4] 0"},
      {1, -7, str("-0.5"), "22003"},
      {1, 4, str(" 12 "), "[3] 12"},
      {1, 4, str("99999999999"), "22003"},
      {1, 4, str("-2147483649"), "22003"},
      {1, 4, str("-2147483648"), "[3] -2147483648"},
      {1, 5, str("32767"), "[4] 32767"},
      {1, 5, str("32768"), "22003"},
      {1, -6, str("128"), "22003"},
      {1, -6, str("-129"), "22003"},
      {1, -7, str("2"), "22003"},
      {1, -7, str("4294967296"), "22003"},
      {1, -6, str("1x"), "22005"},
      {1, 8, str("1e999"), "22003"},
      {1, 8, str("-1e999"), "22003"},
      {1, 4, str("1e400"), "22003"},
      {1, 4, str("-1E+400"), "22003"},
      {1, 8, str("1e-400"), "[7] 0"},
      {1, 8, str("inf"), "22005"},
      {1, 8, str("nan"), "22005"},
      {1, 8, str("0x10"), "22005"},
      {1, 4, str("2147483647.99999999999999"), "[3] 2147483647"},
      {1, 4, str("1e"), "22005"},
      {1, 4, str("+.5e1"), "[3] 5"},
      {1, 6, str("1.5 "), "[5] 1.5"},
      {1, 7, str("1,5"), "22005"},
      {-8, 4, wstr(L"x1"), "22005"},
      {-8, 4, wstr(L"99999999999"), "22003"},
      {8, 4, raw<double>(3e9), "22003"},
      {8, 4, raw<double>(NAN), "22003"},
      {8, 5, raw<double>(-2147483649.0), "22003"},
      {8, 5, raw<double>(32767.9), "[4] 32767"},
      {8, 5, raw<double>(32768.0), "22003"},
      {8, 5, raw<double>(-32768.9), "[4] -32768"},
      {8, -6, raw<double>(-128.5), "[4] -128"},
      {8, -6, raw<double>(128.0), "22003"},
      {7, -7, raw<float>(1.5f), "[4] 1"},
      {8, -7, raw<double>(-0.5), "22003"},
      {8, 3, raw<double>(2.5), "[7] 2.5"},
      {-18, 3, raw<uint32_t>(4000000000u), "[1] 4000000000"},
      // Every numeric C type to every numeric SQL type.
      {-6, 5, raw<int8_t>(-5), "[4] -5"},
      {-6, 4, raw<int8_t>(-128), "[3] -128"},
      {-7, 4, raw<uint8_t>(1), "[3] 1"},
      {-6, 2, raw<int8_t>(-7), "[1] -7"},
      {-7, 3, raw<uint8_t>(1), "[1] 1"},
      {-6, 8, raw<int8_t>(-7), "[7] -7"},
      {-18, 7, raw<uint32_t>(4000000000u), "[6] 4000000000"},
      {-15, 6, raw<int16_t>(-32768), "[5] -32768"},
      {-18, 5, raw<uint32_t>(65535u), "22003"},
      {-18, -7, raw<uint32_t>(1u), "[4] 1"},
      {-17, 4, raw<uint16_t>(65535), "[3] 65535"},
      {5, 4, raw<int16_t>(-2), "[3] -2"},
      {-7, -6, raw<uint8_t>(200), "22003"},
      // Each integer SQL type takes its own range, whichever integer C type.
      {-16, -6, raw<int32_t>(127), "[4] 127"},
      {-16, -6, raw<int32_t>(128), "22003"},
      {4, -6, raw<int32_t>(-129), "22003"},
      {-16, 5, raw<int32_t>(32768), "22003"},
      {4, 5, raw<int32_t>(-32769), "22003"},
      {-17, 5, raw<uint16_t>(65535), "22003"},
      {-16, -7, raw<int32_t>(2), "22003"},
      {-7, -7, raw<uint8_t>(1), "[4] 1"},
      {7, 4, raw<float>(INFINITY), "22003"},
      {-18, 4, raw<uint32_t>(4000000000u), "22003"},
      {-18, 4, raw<uint32_t>(2147483647u), "[3] 2147483647"},
  };
  for (const Case& c : cases) {
    // Text C types 1 and -8 are measured to their terminator; every other C type is bound with an
    // indicator of 8.
    const Outcome o = run(c.cType, c.sqlType, c.value, c.cType == 1 || c.cType == -8 ? RDA_CLI_LEN_NTS : 8);
    // A refused case is matched by its SQLSTATEs and an accepted one by the value sent, so
    // `result` holds one or the other.
    EXPECT_EQ(o.diags.empty() ? o.values : o.diags, c.result) << c.cType << ", " << c.sqlType;
  }
}

// A value refused as no value of its SQL type (22005; 22018 to ODBC 3)
// names its parameter and says why, after the state's text.
TEST_F(Converters, ARefusedValueNamesItsParameterAndWhy) {
  struct Case {
    int16_t cType;
    int16_t sqlType;
    std::vector<uint8_t> value;
    const char* why;
  };
  const Case cases[] = {
      {1, 4, str("12x"), "its text is no number"},
      {-8, 8, wstr(L"1e"), "its text is no number"},
      {-8, 12, wstr(std::wstring(1, static_cast<wchar_t>(0xD800))),
       "its text holds a value that is no character (a surrogate without its partner, or a value beyond U+10FFFF)"},
      {-8, 4, wstr(std::wstring(1, static_cast<wchar_t>(0x110000))),
       "its text holds a value that is no character (a surrogate without its partner, or a value beyond U+10FFFF)"},
  };
  for (const Case& c : cases) {
    RDA_cliFreeRecords(&stmt.params);
    RDA_cliClearErrorList(&stmt.errors);
    // A valid integer goes first, so the refused value is parameter 2, as the message must say.
    int32_t one = 1;
    int64_t oneLength = sizeof one;
    std::vector<uint8_t> value = c.value;
    // The length covers the whole buffer in octets, terminator included.
    int64_t length = static_cast<int64_t>(value.size());
    ASSERT_EQ(bind(4, 4, &one, &oneLength), 0);
    ASSERT_EQ(bind(c.cType, c.sqlType, value.data(), &length, 10), 0);
    // The build refuses outright, and its diagnostic list must hold exactly one entry.
    EXPECT_EQ(RDA_cliCreateExecSQL(&stmt, "X ?, ?", &stmt.params), nullptr);
    const std::vector<CliDiag> told = cliDiags(stmt.errors);
    ASSERT_EQ(told.size(), 1u) << c.why;
    EXPECT_EQ(told[0].state, "22005");
    EXPECT_EQ(told[0].message, std::string("Data exception - Error in assignment - parameter 2: ") + c.why);
  }
}

// A chunk list as the ODBC layer collects it from SQLPutData.
class ChunkList {
 public:
  // Builds a circular, doubly linked list whose sentinel is `head_`. The chunks point into the
  // object itself, so a ChunkList must stay where it was built while the request is made.
  explicit ChunkList(const std::vector<std::string>& parts) {
    // An empty list is the sentinel pointing at itself. The case with no chunks sends an empty
    // value through it.
    head_.next = head_.prev = &head_;
    // Reserving first means `push_back` never reallocates. A reallocation would move the strings
    // and leave `c.data` of earlier chunks dangling, short strings included.
    data_.reserve(parts.size());
    // Sized before linking, so the address of each chunk's links stays fixed while the list is
    // built.
    chunks_.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      data_.push_back(parts[i]);
      RDA_CliChunk& c = chunks_[i];
      c.data = reinterpret_cast<uint8_t*>(data_.back().data());
      c.used = static_cast<uint32_t>(parts[i].size());
      // Appends at the tail: the new node sits between the old last node and the sentinel, which
      // keeps the pieces in order.
      c.links.prev = head_.prev;
      c.links.next = &head_;
      head_.prev->next = &c.links;
      head_.prev = &c.links;
    }
  }
  RdaCliLink* head() { return &head_; }
  // The sum of the pieces' octets, passed as the indicator of the chunked parameter.
  int64_t total() const {
    int64_t n = 0;
    for (const std::string& d : data_) n += static_cast<int64_t>(d.size());
    return n;
  }

 private:
  RdaCliLink head_{};
  std::vector<std::string> data_;
  std::vector<RDA_CliChunk> chunks_;
};

// The wide string's raw octets without a terminator, as one piece of wide long data.
std::string wideOctets(const std::wstring& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

TEST_F(Converters, LongDataInChunksGoesAsPartsOrJoined) {
  gCharacterMode = 0;
  // One piece of exactly the chunk size. The cases show it as 32000 octets.
  const std::string full(kRdaCliChunkSize, 'a');
  // A wide piece of the same number of octets.
  const std::string wideFull = wideOctets(std::wstring(kRdaCliChunkSize / sizeof(wchar_t), L'w'));
  struct Case {
    int16_t cType;
    int16_t sqlType;
    std::vector<std::string> chunks;
    Outcome want;
  };
  // Narrow long text and binary are sent piece by piece, and a NULL -1 follows when the last piece
  // is full. Wide pieces, and any mix of narrow and wide, are joined into one value. For binary,
  // the descriptor length is the total octets, for example 32002 for a full piece plus two octets.
  // Character descriptors keep the bound size of 10.
  const Case cases[] = {
      {1, -1, {full, full}, {"[15] 10 not-null attr=8", "[10] 32000 octets|[10] 32000 octets|NULL -1", ""}},
      {1, 12, {full, "tail"}, {"[15] 10 not-null", "[10] 32000 octets|[10] tail", ""}},
      {1, 12, {"only"}, {"[15] 10 not-null", "[10] only", ""}},
      {1, 12, {}, {"[15] 10 not-null", "[10] ", ""}},
      {-2, -4, {full}, {"[17] 32000 not-null attr=8", "[12] 32000 octets|NULL -1", ""}},
      {-2, -4, {full, "\x01\x02"}, {"[17] 32002 not-null attr=8", "[12] 32000 octets|[12] 01 02", ""}},
      {-8, -10, {wideFull, wideFull}, {"[20] 10 not-null attr=8", "[14] 16000 octets", ""}},
      {-8, -9, {wideOctets(L"ab"), wideOctets(L"\u00e9")}, {"[20] 10 not-null", "[14] ab\xC3\xA9", ""}},
      {1, -10, {"ab", "cd"}, {"[20] 10 not-null attr=8", "[14] abcd", ""}},
      {-8, -1, {wideOctets(L"ab"), wideOctets(L"cd")}, {"[15] 10 not-null attr=8", "[10] abcd", ""}},
      // Fixed-length character types take pieces too, joined.
      {1, 1, {"ab", "cd"}, {"[5] 10 not-null", "[0] abcd", ""}},
      {-8, 1, {wideOctets(L"ab"), wideOctets(L"\u00e9")}, {"[5] 10 not-null", "[0] ab\xC3\xA9", ""}},
      {-8, -8, {wideOctets(L"ab"), wideOctets(L"cd")}, {"[19] 10 not-null", "[13] abcd", ""}},
      {1, -8, {"ab", "cd"}, {"[19] 10 not-null", "[13] abcd", ""}},
  };
  for (const Case& c : cases) {
    ChunkList chunks(c.chunks);
    // No buffer is bound. The data comes only from the chunk list, and the indicator is its total
    // length.
    const Outcome o = run(c.cType, c.sqlType, {}, chunks.total(), 10, 0, chunks.head());
    EXPECT_EQ(o.spec, c.want.spec) << c.cType << ", " << c.sqlType << " " << o;
    EXPECT_EQ(o.values, c.want.values) << c.cType << ", " << c.sqlType << " " << o;
    EXPECT_EQ(o.diags, c.want.diags) << c.cType << ", " << c.sqlType << " " << o;
  }
  // Wide pieces that end inside a character lack its last octets: refused,
  // not cut.
  ChunkList odd({wideOctets(L"ab"), "c"});
  // The second piece is one octet, so the pieces end inside a wide character, and the build
  // refuses with S1090.
  EXPECT_EQ(run(-8, -9, {}, odd.total(), 10, 0, odd.head()).diags, "S1090");
  // A NULL indicator wins over the chunks.
  ChunkList some({"x"});
  // With RDA_CLI_NULL_DATA, the pieces in the list are ignored and only NULL -1 is sent.
  EXPECT_EQ(run(1, 12, {}, RDA_CLI_NULL_DATA, 10, 0, some.head()).values, "NULL -1");
}

TEST_F(Converters, InCharacterModeWideTypesGoAsCharacterTypes) {
  // In this mode the wide SQL types take the character descriptors: -8 goes as [5], -9 as [15],
  // and -10 as [15] with attr=8. Wide texts still arrive as UTF-8.
  gCharacterMode = 1;
  struct Case {
    int16_t cType;
    int16_t sqlType;
    std::vector<uint8_t> value;
    Outcome want;
  };
  const Case cases[] = {
      {-8, -8, wstr(L"\u00e9\U0001F600"), {"[5] 10 not-null", "[0] \xC3\xA9\xF0\x9F\x98\x80", ""}},
      {-8, -9, wstr(L"\u00e9"), {"[15] 10 not-null", "[10] \xC3\xA9", ""}},
      {1, -8, str("ab"), {"[5] 10 not-null", "[0] ab", ""}},
      {1, -10, str("ab"), {"[15] 10 not-null attr=8", "[10] ab", ""}},
      {4, -9, raw<int32_t>(-42), {"[15] 10 not-null", "[10] -42", ""}},
  };
  for (const Case& c : cases) {
    // Text is measured to its terminator, and the 32-bit integer is bound with length 4.
    const Outcome o = run(c.cType, c.sqlType, c.value, c.cType == 4 ? 4 : RDA_CLI_LEN_NTS);
    EXPECT_EQ(o.spec, c.want.spec) << c.cType << ", " << c.sqlType << " " << o;
    EXPECT_EQ(o.values, c.want.values) << c.cType << ", " << c.sqlType << " " << o;
  }
}

}  // namespace
