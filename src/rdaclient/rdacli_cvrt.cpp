#include "src/rdaclient/rdacli_cvrt.h"

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "src/rdaclient/rdacli_bufcvt.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_conf.h"
#include "src/rdaclient/rdacli_deliver.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_numtext.h"
#include "src/runtime/tm.h"

namespace {

constexpr const char* kSrc = "src/rdacli_cvrt";

// ---------------------------------------------------------------------------
// Type tables

constexpr int16_t valtagToSQLTBL[30] = {
    RDA_CLI_SQL_CHAR, RDA_CLI_SQL_NUMERIC, RDA_CLI_SQL_DECIMAL, RDA_CLI_SQL_INTEGER, RDA_CLI_SQL_SMALLINT,  // 0-4
    RDA_CLI_SQL_FLOAT, RDA_CLI_SQL_REAL, RDA_CLI_SQL_DOUBLE, RDA_CLI_SQL_TIMESTAMP, 0,                 // 5-9
    RDA_CLI_SQL_VARCHAR, RDA_CLI_SQL_BINARY, RDA_CLI_SQL_VARBINARY, RDA_CLI_SQL_WCHAR, RDA_CLI_SQL_WVARCHAR,  // 10-14
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                         // 15-29
};

// Matrix column of each C type -18..11 (SQL_C_DEFAULT is looked up as 0).
constexpr int16_t kNone = -999;
constexpr int16_t mapCOutDataType[30] = {
    0,     1,     2,     3,      // -18 ULONG, -17 USHORT, -16 SLONG, -15 SSHORT
    kNone, kNone, 16,    kNone,  // -14, -13, -12 VARIANT, -11
    kNone, kNone, 17,    4,      // -10, -9, -8 WCHAR, -7 BIT
    5,     kNone, kNone, kNone,  // -6 TINYINT, -5, -4, -3
    6,     kNone, 7,     8,      // -2 BINARY, -1, 0 DEFAULT, 1 CHAR
    kNone, kNone, 9,     10,     // 2, 3, 4 LONG, 5 SHORT
    kNone, 11,    12,    13,     // 6, 7 FLOAT, 8 DOUBLE, 9 DATE
    14,    15,                   // 10 TIME, 11 TIMESTAMP
};

constexpr int16_t mapSQLTypeToVariantItemType[24] = {
    kNone, kNone, kNone, kNone,      // -12..-9
    -8,    kNone, kNone, kNone,      // -8, -7..-5
    -2,    -2,    -2,    kNone,      // -4, -3, -2, -1
    kNone, 1,     1,     1,          // 0, 1, 2, 3
    4,     5,     8,     7,  8,      // 4, 5, 6, 7, 8
    11,    11,    11,                // 9, 10, 11
};

// ---------------------------------------------------------------------------
// Small helpers

void addError(RDA_CliHSTMT* stmt, uint32_t index, const char* text) {
  RDA_cliAddError(&stmt->errors, index, 0, text, stmt->tree);
}

void truncated(RDA_CliHSTMT* stmt) { addError(stmt, RDA_CLI_ROW_TRUNCATED, nullptr); }

void outOfRange(RDA_CliHSTMT* stmt, const char* text) { addError(stmt, RDA_CLI_ROW_OUT_OF_RANGE, text); }

// An integer target took the whole part of a value with a fraction: 01S07,
// a warning (the value is delivered).
void fractionTruncated(RDA_CliHSTMT* stmt) {
  RDA_cliAddSQLState(&stmt->errors, "01S07", 0, "Fractional truncation", stmt->tree);
}

void setInd(RDA_CliBind* bind, int64_t value) {
  if (bind->ind != nullptr) *bind->ind = value;
}

template <class T>
void put(RDA_CliBind* bind, T value, int64_t ind) {
  if (bind->buffer != nullptr) std::memcpy(bind->buffer, &value, sizeof value);
  setInd(bind, ind);
}

// The values an integer C type holds and the octets it takes; false for a
// C type that is no integer. SQL_C_TINYINT is the signed byte, as
// SQL_C_STINYINT.
struct IntTarget {
  int64_t lo;
  int64_t hi;
  int size;
};
bool intTarget(int16_t c, IntTarget* t) {
  switch (c) {
    case RDA_CLI_C_ULONG: *t = {0, UINT32_MAX, 4}; return true;
    case RDA_CLI_C_SLONG:
    case RDA_CLI_C_LONG: *t = {INT32_MIN, INT32_MAX, 4}; return true;
    case RDA_CLI_C_USHORT: *t = {0, UINT16_MAX, 2}; return true;
    case RDA_CLI_C_SSHORT:
    case RDA_CLI_C_SHORT: *t = {INT16_MIN, INT16_MAX, 2}; return true;
    case RDA_CLI_C_TINYINT:
    case RDA_CLI_C_STINYINT: *t = {INT8_MIN, INT8_MAX, 1}; return true;
    case RDA_CLI_C_UTINYINT: *t = {0, UINT8_MAX, 1}; return true;
    case RDA_CLI_C_BIT: *t = {0, 1, 1}; return true;
    default: return false;
  }
}

// Writes `v` as the binding's integer C type; false, with nothing written,
// when the type does not hold it (or is no integer type).
bool putWhole(RDA_CliBind* bind, int64_t v) {
  IntTarget t{};
  if (!intTarget(bind->cType, &t) || v < t.lo || v > t.hi) return false;
  // The octets of the value in the target's width, signed or not alike.
  switch (t.size) {
    case 4: put(bind, static_cast<uint32_t>(v), 4); break;
    case 2: put(bind, static_cast<uint16_t>(v), 2); break;
    default: put(bind, static_cast<uint8_t>(v), 1); break;
  }
  return true;
}

// The same for the whole part of a double, truncated toward zero, with
// 01S07 when a fraction is dropped. NaN fits no target.
bool putWholeOfDouble(RDA_CliHSTMT* stmt, RDA_CliBind* bind, double v) {
  IntTarget t{};
  const double whole = std::trunc(v);
  if (!intTarget(bind->cType, &t) || !(whole >= static_cast<double>(t.lo) && whole <= static_cast<double>(t.hi)))
    return false;
  putWhole(bind, static_cast<int64_t>(whole));
  if (whole != v) fractionTruncated(stmt);
  return true;
}

int32_t intOf(const void* data) { return static_cast<const RDA_CliValueData*>(data)->integer; }
double realOf(const void* data) { return static_cast<const RDA_CliValueData*>(data)->real; }
const RDA_CliText& textOf(const void* data) { return static_cast<const RDA_CliValueData*>(data)->text; }
const char* dateTimeOf(const void* data) { return static_cast<const RDA_CliValueData*>(data)->dateTime; }

// Copies `n` bytes of `text` and a NUL into the buffer.
void copyText(RDA_CliBind* bind, const char* text, size_t n) {
  auto* out = static_cast<char*>(bind->buffer);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Delivers `len` bytes of `text`, a value printed as 8-bit text. A buffer
// that cannot hold even the NUL (length 0 or below) receives nothing: 01004
// and the full length; without a buffer only the length is given. A buffer
// too short for the whole text takes it cut only where RDA_cliCutKeeps
// allows (01004, the full length as indicator), else nothing (22003). A
// value delivered cut marks the column: this value keeps no read position,
// so it has been read.
void deliverText(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const char* text, size_t len) {
  const auto full = static_cast<int64_t>(len);
  if (bind->buffer == nullptr) {
    setInd(bind, full);
    return;
  }
  if (bind->bufLen > full) {
    copyText(bind, text, len);
    setInd(bind, full);
    return;
  }
  if (bind->bufLen <= 0) {
    truncated(stmt);
    setInd(bind, full);
    return;
  }
  const int64_t keep = RDA_cliCutKeeps(text, len, static_cast<size_t>(bind->bufLen - 1));
  if (keep < 0) {
    outOfRange(stmt, nullptr);
    return;
  }
  copyText(bind, text, static_cast<size_t>(keep));
  truncated(stmt);
  setInd(bind, full);
  col->flags |= RDA_CLI_COL_CUT_READ;
}

// ---------------------------------------------------------------------------
// Number texts

// The texts of a number that does not fit its target, by the form it came
// in.
struct RangeTexts {
  const char* ulong;
  const char* ushort;
  const char* slong;
  const char* sshort;
};
constexpr RangeTexts kDigitTexts = {
    "Numeric value incompatible with conversion to Unsigned integer",
    "Numeric value incompatible with conversion to Small integer",
    "Numeric value incompatible with conversion to Integer",
    "Numeric value incompatible with conversion to small integer",
};
constexpr RangeTexts kEightByteTexts = {
    "Numeric value incompatible with conversion to Unsigned integer",
    "Numeric value incompatible with conversion to Unsigned short integer",
    "Numeric value incompatible with conversion to Integer",
    "Numeric value incompatible with conversion to Small Integer",
};
constexpr const char* kNumToBit = "Numeric value incompatible with conversion to SQL_C_BIT";
constexpr const char* kNumToTinyInt = "Numeric value incompatible with conversion to SQL_C_TINYINT";
constexpr const char* kNumToUTinyInt = "Numeric value incompatible with conversion to SQL_C_UTINYINT";
constexpr const char* kNumToFloat = "Numeric value incompatible with conversion to Float";

constexpr const char* kIntToSmallInt = "Integer value incompatible with conversion to Small integer";
constexpr const char* kIntToUInt = "Integer value incompatible with conversion to unsigned integer";
constexpr const char* kIntToBit = "Integer value incompatible with conversion to SQL_C_BIT";
constexpr const char* kIntToTinyInt = "Integer value incompatible with conversion to SQL_C_TINYINT";
constexpr const char* kIntToUTinyInt = "Integer value incompatible with conversion to SQL_C_UTINYINT";
constexpr const char* kDblToInt = "Double value incompatible with conversion to Integer";
constexpr const char* kDblToUInt = "Double value incompatible with conversion to unsigned integer";
constexpr const char* kDblToSmallInt = "Double value incompatible with conversion to Small integer";
constexpr const char* kDblToUSmallInt = "Double value incompatible with conversion to Unsigned Integer";
constexpr const char* kDblToFloat = "Double value incompatible with conversion to Float";
constexpr const char* kDblToBit = "Double value incompatible with conversion to SQL_C_BIT";
constexpr const char* kDblToTinyInt = "Double value incompatible with conversion to SQL_C_TINYINT";
constexpr const char* kDblToUTinyInt = "Double value incompatible with conversion to SQL_C_UTINYINT";

// Longest number text parsed; a longer one is no number any target holds.
constexpr size_t kNumberTextMax = 255;

// The locale's decimal point when it is one character, else '.'.
char localePoint() {
  const char* dp = std::localeconv()->decimal_point;
  return dp != nullptr && dp[0] != '\0' && dp[1] == '\0' ? dp[0] : '.';
}

// Writes a number text into the binding as C type `cType` (one of the
// numeric targets, a tiny integer or a bit), with the range texts of its
// form. The whole text is the number ("1e5" is 100000; "12abc" is none):
// a text that holds no number gives 22018 (22005 to ODBC 2), one whose
// whole part the target does not hold 22003, a fraction an integer target
// drops 01S07. A bit takes 0 and 1, a number between them or below 2 with
// 01S07.
void parseNumber(RDA_CliHSTMT* stmt, RDA_CliBind* bind, const char* text, size_t len, const RangeTexts& texts) {
  const int16_t c = bind->cType;
  const char* range = nullptr;  // the text of a value out of the target's range
  switch (c) {
    case RDA_CLI_C_ULONG: range = texts.ulong; break;
    case RDA_CLI_C_USHORT: range = texts.ushort; break;
    case RDA_CLI_C_SLONG:
    case RDA_CLI_C_LONG: range = texts.slong; break;
    case RDA_CLI_C_SSHORT:
    case RDA_CLI_C_SHORT: range = texts.sshort; break;
    case RDA_CLI_C_TINYINT:
    case RDA_CLI_C_STINYINT: range = kNumToTinyInt; break;
    case RDA_CLI_C_UTINYINT: range = kNumToUTinyInt; break;
    case RDA_CLI_C_BIT: range = kNumToBit; break;
    case RDA_CLI_C_FLOAT: range = kNumToFloat; break;
    default: break;
  }
  // Digits beyond what any number needs, blanks around them aside (a CHAR
  // value comes padded).
  size_t first = 0;
  size_t end = len;
  while (first < end && text[first] == ' ') ++first;
  while (end > first && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  if (end - first > kNumberTextMax) return outOfRange(stmt, range);
  const RdaCliNumber n = RDA_cliReadNumber(text, len);
  if (n.kind == RdaCliNumberKind::None) return addError(stmt, RDA_CLI_ROW_ASSIGNMENT, nullptr);
  if (n.kind == RdaCliNumberKind::TooLarge) return outOfRange(stmt, range);
  const double d = n.value;
  if (c == RDA_CLI_C_DOUBLE) return put(bind, d, 8);
  if (c == RDA_CLI_C_FLOAT) {
    if (std::fabs(d) > FLT_MAX) return outOfRange(stmt, range);
    return put(bind, static_cast<float>(d), 4);
  }
  if (c == RDA_CLI_C_BIT) {
    if (!(d >= 0 && d < 2)) return outOfRange(stmt, kNumToBit);
    put(bind, static_cast<uint8_t>(d >= 1 ? 1 : 0), 1);
    if (d != 0 && d != 1) fractionTruncated(stmt);
    return;
  }
  // Integer targets take the whole part.
  if (!n.wholeFits || !putWhole(bind, n.whole)) return outOfRange(stmt, range);
  if (n.fraction) fractionTruncated(stmt);
}

bool tinyTarget(int16_t c) {
  return c == RDA_CLI_C_TINYINT || c == RDA_CLI_C_STINYINT || c == RDA_CLI_C_UTINYINT;
}

bool numericTarget(int16_t c) {
  switch (c) {
    case RDA_CLI_C_ULONG:
    case RDA_CLI_C_USHORT:
    case RDA_CLI_C_SLONG:
    case RDA_CLI_C_SSHORT:
    case RDA_CLI_C_LONG:
    case RDA_CLI_C_SHORT:
    case RDA_CLI_C_FLOAT:
    case RDA_CLI_C_DOUBLE:
      return true;
    default:
      return false;
  }
}

// The connection's numerics travel as digit strings (else as 8 bytes).
bool digitStrings(const RDA_CliHSTMT* stmt) { return stmt->conn == nullptr || stmt->conn->numericFormat != 0; }

// The decimal text of an 8-byte numeric value, or NULL (diagnostic added).
const char* eightByteText(RDA_CliHSTMT* stmt, const RDA_CliCol* col, const RDA_CliText& t) {
  return RDA_cliCvrt8byteInt(stmt, t.length, t.text, col->scale, static_cast<int32_t>(col->colSize));
}

// ---------------------------------------------------------------------------
// Dates and times

using Stamp = RdaCliStampKind;

struct Parsed {
  RdaCliTimestamp ts{};
  bool ok = false;
};

Parsed parseStamp(const char* text, Stamp kind, bool withFraction) {
  Parsed p;
  p.ok = RDA_cliParseStamp(text, kind, withFraction, &p.ts);
  return p;
}

// Writes a parsed value as C type 9, 10 or 11 (99 takes the value's own
// kind). A date target is not cleared first; time and timestamp targets are.
// What the target drops of a timestamp is told with 01S07: a time of day
// other than midnight for a date, a fraction for a time; and fraction
// digits beyond nanoseconds that the reading dropped (`fractionCut`).
void putStamp(RDA_CliHSTMT* stmt, RDA_CliBind* bind, const Parsed& p, Stamp kind, bool fractionCut = false) {
  if (!p.ok) {
    addError(stmt, RDA_CLI_ROW_ASSIGNMENT, nullptr);
    return;
  }
  // A field out of its range is no date or time (22007 to an ODBC 3
  // application), as for a parameter: nothing is written.
  if (!RDA_cliValidStamp(p.ts, kind)) {
    RDA_cliAddSQLState(&stmt->errors, "22008", 0, "Datetime field overflow - a field of the value is out of range",
                       stmt->tree);
    return;
  }
  int16_t c = bind->cType;
  if (c == RDA_CLI_C_DEFAULT) c = kind == Stamp::Date ? RDA_CLI_C_DATE : kind == Stamp::Time ? RDA_CLI_C_TIME : RDA_CLI_C_TIMESTAMP;
  void* out = bind->buffer;
  switch (c) {
    case RDA_CLI_C_DATE:
      if (out != nullptr) {
        auto* d = static_cast<RdaCliDate*>(out);
        d->year = p.ts.year;
        d->month = p.ts.month;
        d->day = p.ts.day;
      }
      setInd(bind, sizeof(RdaCliDate));
      break;
    case RDA_CLI_C_TIME: {
      RdaCliTime t{p.ts.hour, p.ts.minute, p.ts.second};
      put(bind, t, sizeof t);
      break;
    }
    case RDA_CLI_C_TIMESTAMP: {
      RdaCliTimestamp ts = p.ts;
      if (kind == Stamp::Date) ts.hour = ts.minute = ts.second = 0, ts.fraction = 0;
      if (kind == Stamp::Time) ts.year = 1970, ts.month = 1, ts.day = 1, ts.fraction = 0;
      put(bind, ts, sizeof ts);
      break;
    }
    default:
      return;
  }
  const bool timeOfDay = p.ts.hour != 0 || p.ts.minute != 0 || p.ts.second != 0 || p.ts.fraction != 0;
  if (fractionCut || (kind == Stamp::Timestamp && ((c == RDA_CLI_C_DATE && timeOfDay) ||
                                                  (c == RDA_CLI_C_TIME && p.ts.fraction != 0))))
    fractionTruncated(stmt);
}

void stampToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data, Stamp kind) {
  const char* text = dateTimeOf(data);
  const size_t len = strnlen(text, RDA_CLI_DATETIME_SIZE - 1);
  if (bind->cType == RDA_CLI_C_CHAR || bind->cType == RDA_CLI_C_BINARY) {
    size_t n = len;
    if (kind == Stamp::Timestamp) {
      // Cut to the column: 19 characters without a fraction, else the size
      // the column's fraction digits give.
      const size_t size = col->colSize <= 19 ? 19 : col->colSize;
      if (n > size) n = size;
    }
    // Only fraction digits may be cut (01004); a shorter buffer is 22003.
    deliverText(stmt, bind, col, text, n);
    return;
  }
  putStamp(stmt, bind, parseStamp(text, kind, col->colSize >= 20), kind);
}

// ---------------------------------------------------------------------------
// Storage of a value and of a column

enum class Storage { None, Text, WText, Digits, Int, Dbl, DateTime, Bits };

Storage storageOf(int16_t sqlType) {
  switch (sqlType) {
    case RDA_CLI_SQL_CHAR:
    case RDA_CLI_SQL_VARCHAR:
    case RDA_CLI_SQL_LONGVARCHAR:
      return Storage::Text;
    case RDA_CLI_SQL_WCHAR:
    case RDA_CLI_SQL_WVARCHAR:
    case RDA_CLI_SQL_WLONGVARCHAR:
      return Storage::WText;
    case RDA_CLI_SQL_NUMERIC:
    case RDA_CLI_SQL_DECIMAL:
      return Storage::Digits;
    case RDA_CLI_SQL_INTEGER:
    case RDA_CLI_SQL_SMALLINT:
    case RDA_CLI_SQL_BIT:
    case RDA_CLI_SQL_TINYINT:
      return Storage::Int;
    case RDA_CLI_SQL_FLOAT:
    case RDA_CLI_SQL_REAL:
    case RDA_CLI_SQL_DOUBLE:
      return Storage::Dbl;
    case RDA_CLI_SQL_DATE:
    case RDA_CLI_SQL_TIME:
    case RDA_CLI_SQL_TIMESTAMP:
      return Storage::DateTime;
    case RDA_CLI_SQL_BINARY:
    case RDA_CLI_SQL_VARBINARY:
    case RDA_CLI_SQL_LONGVARBINARY:
      return Storage::Bits;
    default:
      return Storage::None;
  }
}

// 1-byte and larger fixed-size C types, whose buffers need no length.
bool fixedSize(int16_t c) {
  return numericTarget(c) || c == RDA_CLI_C_BIT || tinyTarget(c) || c == RDA_CLI_C_DATE || c == RDA_CLI_C_TIME ||
         c == RDA_CLI_C_TIMESTAMP;
}

}  // namespace

// ---------------------------------------------------------------------------
// Printed values cut to a buffer

int64_t RDA_cliCutKeeps(const char* text, size_t len, size_t room) {
  if (room >= len) return static_cast<int64_t>(len);
  // Only fraction digits of a text without exponent: whole digits, a date,
  // a time and the seconds of a timestamp stay whole.
  const char* point = static_cast<const char*>(std::memchr(text, '.', len));
  if (std::memchr(text, 'E', len) != nullptr || point == nullptr || room < static_cast<size_t>(point - text))
    return -1;
  // No point without a digit after it.
  return static_cast<int64_t>(room == static_cast<size_t>(point - text) + 1 ? room - 1 : room);
}

// ---------------------------------------------------------------------------
// Tables

int16_t RDA_cliCvrtValTagToSQLType(uint32_t tag) {
  const uint32_t i = tag - 0x4000u;
  return i < std::size(valtagToSQLTBL) ? valtagToSQLTBL[i] : 0;
}

int32_t getCTypeIndex(int16_t cType) {
  const int32_t c = cType == RDA_CLI_C_DEFAULT ? 0 : cType;
  const int32_t i = c + 18;
  if (i < 0 || i >= static_cast<int32_t>(std::size(mapCOutDataType))) {
    // The signed and unsigned tiny integers share SQL_C_TINYINT's column;
    // their converters tell them apart.
    return cType == RDA_CLI_C_STINYINT || cType == RDA_CLI_C_UTINYINT ? mapCOutDataType[RDA_CLI_C_TINYINT + 18] : -1;
  }
  return mapCOutDataType[i] == kNone ? -1 : mapCOutDataType[i];
}

int32_t getSQLTypeToVariantItem(int16_t sqlType) {
  const int32_t i = sqlType + 12;
  if (i < 0 || i >= static_cast<int32_t>(std::size(mapSQLTypeToVariantItemType))) return -1;
  return mapSQLTypeToVariantItemType[i] == kNone ? -1 : mapSQLTypeToVariantItemType[i];
}

// ---------------------------------------------------------------------------
// Integers

// SQL_C_SLONG, SQL_C_LONG and SQL_C_DEFAULT are 4 bytes whatever the
// buffer length says: a fixed-size C type ignores it.
void getInt(RDA_CliHSTMT*, RDA_CliBind* bind, RDA_CliCol*, const void* data) { put(bind, intOf(data), 4); }

void cvrtIntToUInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const int32_t v = intOf(data);
  if (v < 0) return outOfRange(stmt, kIntToUInt);
  put(bind, static_cast<uint32_t>(v), 4);
}

void cvrtIntToSmallInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const int32_t v = intOf(data);
  if (v < INT16_MIN || v > INT16_MAX) return outOfRange(stmt, kIntToSmallInt);
  put(bind, static_cast<int16_t>(v), 2);
}

void cvrtIntToUSmallInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const int32_t v = intOf(data);
  if (v < 0 || v > UINT16_MAX) return outOfRange(stmt, kIntToSmallInt);
  put(bind, static_cast<uint16_t>(v), 2);
}

void cvrtIntToBit(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const int32_t v = intOf(data);
  if (v != 0 && v != 1) return outOfRange(stmt, kIntToBit);
  put(bind, static_cast<uint8_t>(v), 1);
}

// Each tiny integer C type takes its own range.
void cvrtIntToTinyInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  if (!putWhole(bind, intOf(data)))
    outOfRange(stmt, bind->cType == RDA_CLI_C_UTINYINT ? kIntToUTinyInt : kIntToTinyInt);
}

void cvrtIntToFloat(RDA_CliHSTMT*, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  put(bind, static_cast<float>(intOf(data)), 4);
}

void cvrtIntToDble(RDA_CliHSTMT*, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  put(bind, static_cast<double>(intOf(data)), 8);
}

void cvrtIntToChar(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(intOf(data)));
  deliverText(stmt, bind, col, text, static_cast<size_t>(n));
}

void getSmallInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const int32_t v = intOf(data);
  if (v < INT16_MIN || v > INT16_MAX) return outOfRange(stmt, kIntToSmallInt);
  put(bind, static_cast<int16_t>(v), 2);
}

void cvrtSmallIntToUInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToUInt(stmt, bind, col, data);
}

void cvrtSmallIntToUSmallInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToUSmallInt(stmt, bind, col, data);
}

void cvrtSmallIntToInt(RDA_CliHSTMT*, RDA_CliBind* bind, RDA_CliCol*, const void* data) { put(bind, intOf(data), 4); }

void cvrtSmallIntToBit(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToBit(stmt, bind, col, data);
}

void cvrtSmallIntToTinyInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToTinyInt(stmt, bind, col, data);
}

void cvrtSmallIntToFloat(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToFloat(stmt, bind, col, data);
}

void cvrtSmallIntToDble(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToDble(stmt, bind, col, data);
}

void cvrtSmallIntToChar(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  cvrtIntToChar(stmt, bind, col, data);
}

// ---------------------------------------------------------------------------
// Doubles

void getDbl(RDA_CliHSTMT*, RDA_CliBind* bind, RDA_CliCol*, const void* data) { put(bind, realOf(data), 8); }

void getFloat(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const double v = realOf(data);
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return outOfRange(stmt, kDblToFloat);
  put(bind, static_cast<float>(v), 4);
}

void cvrtDbleToFloat(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  getFloat(stmt, bind, col, data);
}

// The comparisons are written so that NaN fails every one of them.
// Truncated toward zero; a fraction dropped is told.
void cvrtDbleToInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const double v = realOf(data);
  if (!(v > -2147483649.0 && v < 2147483648.0)) return outOfRange(stmt, kDblToInt);
  put(bind, static_cast<int32_t>(v), 4);
  if (v != std::trunc(v)) fractionTruncated(stmt);
}

void cvrtDbleToUInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const double v = realOf(data);
  if (!(v > -1.0 && v < 4294967296.0)) return outOfRange(stmt, kDblToUInt);
  put(bind, static_cast<uint32_t>(v), 4);
  if (v != std::trunc(v)) fractionTruncated(stmt);
}

void cvrtDbleToSmallInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const double v = realOf(data);
  if (!(v > -32769.0 && v < 32768.0)) return outOfRange(stmt, kDblToSmallInt);
  put(bind, static_cast<int16_t>(v), 2);
  if (v != std::trunc(v)) fractionTruncated(stmt);
}

void cvrtDbleToUSmallInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const double v = realOf(data);
  if (!(v > -1.0 && v < 65536.0)) return outOfRange(stmt, kDblToUSmallInt);
  put(bind, static_cast<uint16_t>(v), 2);
  if (v != std::trunc(v)) fractionTruncated(stmt);
}

// The shortest text that reads back as the same double, in the form of
// "%.15G": positional for decimal exponents -4 to 14 (no trailing zeros),
// else "d.dddE+xx"; infinities and NaN as "INF", "-INF", "NAN".
void cvrtDblToChar(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  const double v = realOf(data);
  char text[40];
  int n = 0;
  if (!std::isfinite(v)) {
    n = std::snprintf(text, sizeof text, "%G", v);
  } else {
    const int digits = rda_cliShortestDigits(v, false);
    n = std::snprintf(text, sizeof text, "%.*E", digits - 1, v);
    const int exponent = std::atoi(std::strchr(text, 'E') + 1);
    // Positional: enough digits for the integer part, trailing zeros
    // dropped.
    if (exponent >= -4 && exponent < 15)
      n = std::snprintf(text, sizeof text, "%.*G", digits > exponent + 1 ? digits : exponent + 1, v);
  }
  const char point = localePoint();
  if (point != '.') {
    if (char* p = std::strchr(text, point)) *p = '.';
  }
  deliverText(stmt, bind, col, text, static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// Doubles to bits and tiny integers

// A bit takes 0 and 1; a value between 0 and 2 loses its fraction (01S07);
// anything else is refused.
void cvrtDbleToBit(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const double v = realOf(data);
  if (!(v >= 0 && v < 2)) return outOfRange(stmt, kDblToBit);
  put(bind, static_cast<uint8_t>(v >= 1 ? 1 : 0), 1);
  if (v != 0 && v != 1) fractionTruncated(stmt);
}

void cvrtDbleToTinyInt(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  if (!putWholeOfDouble(stmt, bind, realOf(data)))
    outOfRange(stmt, bind->cType == RDA_CLI_C_UTINYINT ? kDblToUTinyInt : kDblToTinyInt);
}

// ---------------------------------------------------------------------------
// Bits and tiny integers: values held as 32-bit integers (a TINYINT is
// signed), each C type taking what its range holds.

namespace {

// The refusal of a value the C type does not hold.
const char* rangeTextOf(int16_t c) {
  switch (c) {
    case RDA_CLI_C_ULONG: return kIntToUInt;
    case RDA_CLI_C_BIT: return kIntToBit;
    case RDA_CLI_C_UTINYINT: return kIntToUTinyInt;
    case RDA_CLI_C_TINYINT:
    case RDA_CLI_C_STINYINT: return kIntToTinyInt;
    default: return kIntToSmallInt;
  }
}

void byteToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, const void* data) {
  const int32_t v = intOf(data);
  switch (bind->cType) {
    case RDA_CLI_C_FLOAT:
      return put(bind, static_cast<float>(v), 4);
    case RDA_CLI_C_DOUBLE:
      return put(bind, static_cast<double>(v), 8);
    case RDA_CLI_C_BINARY:
      // The value's octet as the client holds it.
      if (bind->bufLen < 1) return truncated(stmt);
      return put(bind, static_cast<uint8_t>(v), 1);
    default:
      if (!putWhole(bind, v)) outOfRange(stmt, rangeTextOf(bind->cType));
      return;
  }
}

// A bit or tiny integer into SQL_C_BIT, a tiny integer C type or
// SQL_C_DEFAULT (`own`: the column's own C type).
void toSmallC(RDA_CliHSTMT* stmt, RDA_CliBind* bind, const void* data, int16_t own) {
  RDA_CliBind target = *bind;
  if (target.cType == RDA_CLI_C_DEFAULT) target.cType = own;
  if (!putWhole(&target, intOf(data))) outOfRange(stmt, rangeTextOf(target.cType));
}

}  // namespace

void getBit(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  toSmallC(stmt, bind, data, RDA_CLI_C_BIT);
}

void getTinyint(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  toSmallC(stmt, bind, data, RDA_CLI_C_STINYINT);
}

void cvrtBitToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) { byteToX(stmt, bind, data); }

void cvrtTinyintToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  byteToX(stmt, bind, data);
}

void cvrtBitToChar(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  if (bind->bufLen < 2) return truncated(stmt);
  if (bind->buffer != nullptr) copyText(bind, intOf(data) != 0 ? "1" : "0", 1);
  setInd(bind, 1);
}

void cvrtTinyintToChar(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(intOf(data)));
  deliverText(stmt, bind, col, text, static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// NUMERIC and DECIMAL

void cvrtNumToChar(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  const RDA_CliText& t = textOf(data);
  // Whole digits that do not fit are 22003; fraction digits may be cut
  // (01004).
  if (digitStrings(stmt)) {
    deliverText(stmt, bind, col, reinterpret_cast<const char*>(t.text), t.length);
    return;
  }
  const char* text = eightByteText(stmt, col, t);
  if (text == nullptr) return;
  col->flags |= RDA_CLI_COL_CUT_READ;  // fraction digits beyond the precision are gone, not left
  deliverText(stmt, bind, col, text, std::strlen(text));
}

void cvrtNumToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  if (!numericTarget(bind->cType) && !tinyTarget(bind->cType) && bind->cType != RDA_CLI_C_BIT) return;
  const RDA_CliText& t = textOf(data);
  if (digitStrings(stmt)) {
    parseNumber(stmt, bind, reinterpret_cast<const char*>(t.text), t.length, kDigitTexts);
    return;
  }
  const char* text = eightByteText(stmt, col, t);
  if (text == nullptr) return;
  col->flags |= RDA_CLI_COL_CUT_READ;
  parseNumber(stmt, bind, text, std::strlen(text), kEightByteTexts);
}

// ---------------------------------------------------------------------------
// Character values to numbers, dates and times

namespace {
bool fixedStamp(const char* text, RdaCliStampKind kind, RdaCliTimestamp* t, int* at);
}  // namespace

bool RDA_cliReadStampText(const char* text, size_t len, RdaCliStampText* out) {
  while (len > 0 && text[0] == ' ') ++text, --len;
  while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\0')) --len;
  char buf[64];
  // A NUL inside would end the reading early and leave the rest unread.
  if (len == 0 || len >= sizeof buf || std::memchr(text, '\0', len) != nullptr) return false;
  std::memcpy(buf, text, len);
  buf[len] = '\0';
  RdaCliTimestamp v{};
  int at = 0;
  RdaCliStampText r{};
  // The layout every server sends and the driver makes, read in place;
  // any other by the scanner.
  const auto read = [&](Stamp k) {
    v = RdaCliTimestamp{};
    r.fixed = fixedStamp(buf, k, &v, &at);
    return r.fixed || RDA_cliScanStamp(buf, k, &v, &at);
  };
  if (read(Stamp::Timestamp)) {
    const char* s = buf + at;
    if (*s == '.') {
      uint32_t fraction = 0;
      for (++s; *s >= '0' && *s <= '9'; ++s) {
        if (r.fractionDigits < 9) fraction = fraction * 10 + static_cast<uint32_t>(*s - '0'), ++r.fractionDigits;
        else if (*s != '0') r.fractionCut = true;
        else r.fixed = false;
      }
      if (r.fractionDigits == 0) r.fixed = false;
      for (int digits = r.fractionDigits; digits < 9; ++digits) fraction *= 10;
      v.fraction = fraction;
    }
    if (*s != '\0') return false;
    r.kind = Stamp::Timestamp;
    r.fields = v;
    *out = r;
    return true;
  }
  for (const Stamp k : {Stamp::Date, Stamp::Time}) {
    if (read(k) && buf[at] == '\0') {
      r.kind = k;
      r.fields = v;
      *out = r;
      return true;
    }
  }
  return false;
}

// A character value read as a number, a bit, a date, a time or a
// timestamp. Dates and times: a date from a date or a timestamp, a time
// from a time or a timestamp, a timestamp from any of the three; anything
// else is no such value (22018, 22005 to ODBC 2).
void cvrtCharToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol*, const void* data) {
  const RDA_CliText& t = textOf(data);
  const auto* text = reinterpret_cast<const char*>(t.text);
  const int16_t c = bind->cType;
  if (numericTarget(c) || tinyTarget(c) || c == RDA_CLI_C_BIT)
    return parseNumber(stmt, bind, text, t.length, kDigitTexts);
  if (c == RDA_CLI_C_DATE || c == RDA_CLI_C_TIME || c == RDA_CLI_C_TIMESTAMP) {
    RdaCliStampText read{};
    Parsed p;
    p.ok = RDA_cliReadStampText(text, t.length, &read) &&
           (read.kind == Stamp::Timestamp || c == RDA_CLI_C_TIMESTAMP ||
            (read.kind == Stamp::Date) == (c == RDA_CLI_C_DATE));
    p.ts = read.fields;
    putStamp(stmt, bind, p, p.ok ? read.kind : Stamp::Timestamp, read.fractionCut);
  }
}

// The same for a wide character value: numbers, dates and times are
// written in ASCII, so any other character makes the text none.
void cvrtWCharToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  const RDA_CliWText& w = static_cast<const RDA_CliValueData*>(data)->wtext;
  // One character more than any number or date reads, so that a longer
  // text stays too long.
  char text[kNumberTextMax + 2];
  const size_t n = w.length < sizeof text ? w.length : sizeof text;
  for (size_t i = 0; i < n; ++i) text[i] = w.text[i] >= 0 && w.text[i] < 0x80 ? static_cast<char>(w.text[i]) : '?';
  RDA_CliValueData narrow{};
  narrow.text = RDA_CliText{static_cast<uint32_t>(n), reinterpret_cast<uint8_t*>(text)};
  cvrtCharToX(stmt, bind, col, &narrow);
}

void cvrtDateToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  stampToX(stmt, bind, col, data, Stamp::Date);
}

void cvrtTimeToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  stampToX(stmt, bind, col, data, Stamp::Time);
}

void cvrtTsToX(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  stampToX(stmt, bind, col, data, Stamp::Timestamp);
}

// ---------------------------------------------------------------------------
// The matrix: a row per SQL type -12..12, a column per C type in the order
// of mapCOutDataType: ULONG, USHORT, SLONG, SSHORT, BIT, TINYINT, BINARY,
// DEFAULT, CHAR, LONG, SHORT, FLOAT, DOUBLE, DATE, TIME, TIMESTAMP, VARIANT,
// WCHAR.

namespace {
constexpr RdaCliCvrtFn nil = nullptr;
}  // namespace

const RdaCliCvrtFn fSqlType2CTypeFunc[kRdaCliCvrtRows][kRdaCliCvrtColumns] = {
    /* -12 variant */ {nil, nil, nil, nil, nil, nil, nil, getVariant, nil, nil, nil, nil, nil, nil, nil, nil, getVariant, nil},
    /* -11 */ {nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil},
    /* -10 WLONGVARCHAR */
    {cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, nil, getWChar, cvrtWCharToChar,
     cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, nil, getWChar},
    /* -9 WVARCHAR */
    {cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, nil, getWChar, cvrtWCharToChar,
     cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, nil, getWChar},
    /* -8 WCHAR */
    {cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, nil, getWChar, cvrtWCharToChar,
     cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, cvrtWCharToX, nil, getWChar},
    /* -7 BIT */
    {cvrtBitToX, cvrtBitToX, cvrtBitToX, cvrtBitToX, getBit, getBit, cvrtBitToX, getBit, cvrtBitToChar, cvrtBitToX,
     cvrtBitToX, cvrtBitToX, cvrtBitToX, nil, nil, nil, nil, cvrtBitToWChar},
    /* -6 TINYINT */
    {cvrtTinyintToX, cvrtTinyintToX, cvrtTinyintToX, cvrtTinyintToX, getTinyint, getTinyint, cvrtTinyintToX,
     getTinyint, cvrtTinyintToChar, cvrtTinyintToX, cvrtTinyintToX, cvrtTinyintToX, cvrtTinyintToX, nil, nil, nil, nil,
     cvrtTinyintToWChar},
    /* -5 */ {nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil},
    /* -4 LONGVARBINARY */
    {nil, nil, nil, nil, nil, nil, getLongVarBinary, getLongVarBinary, cvrtLongVB2Char, nil, nil, nil, nil, nil, nil, nil, nil,
     cvrtLongVB2WChar},
    /* -3 VARBINARY */
    {nil, nil, nil, nil, nil, nil, getLongVarBinary, getLongVarBinary, cvrtLongVB2Char, nil, nil, nil, nil, nil, nil, nil, nil,
     cvrtLongVB2WChar},
    /* -2 BINARY */
    {nil, nil, nil, nil, nil, nil, getLongVarBinary, getLongVarBinary, cvrtLongVB2Char, nil, nil, nil, nil, nil, nil, nil, nil,
     cvrtLongVB2WChar},
    /* -1 LONGVARCHAR */
    {cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, getChar, getChar, getChar,
     cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, nil, cvrtCharToWChar},
    /* 0 */ {nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil},
    /* 1 CHAR */
    {cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, getChar, getChar, getChar,
     cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, nil, cvrtCharToWChar},
    /* 2 NUMERIC */
    {cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, nil, cvrtNumToChar, cvrtNumToChar,
     cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, nil, nil, nil, nil, cvrtNumToWChar},
    /* 3 DECIMAL: the values of NUMERIC, converted alike */
    {cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, nil, cvrtNumToChar, cvrtNumToChar,
     cvrtNumToX, cvrtNumToX, cvrtNumToX, cvrtNumToX, nil, nil, nil, nil, cvrtNumToWChar},
    /* 4 INTEGER */
    {cvrtIntToUInt, cvrtIntToUSmallInt, getInt, cvrtIntToSmallInt, cvrtIntToBit, cvrtIntToTinyInt, nil, getInt,
     cvrtIntToChar, getInt, cvrtIntToSmallInt, cvrtIntToFloat, cvrtIntToDble, nil, nil, nil, nil, cvrtIntToWChar},
    /* 5 SMALLINT */
    {cvrtSmallIntToUInt, cvrtSmallIntToUSmallInt, cvrtSmallIntToInt, getSmallInt, cvrtSmallIntToBit,
     cvrtSmallIntToTinyInt, nil, getSmallInt, cvrtSmallIntToChar, cvrtSmallIntToInt, getSmallInt, cvrtSmallIntToFloat,
     cvrtSmallIntToDble, nil, nil, nil, nil, cvrtSmallIntToWChar},
    /* 6 FLOAT */
    {cvrtDbleToUInt, cvrtDbleToUSmallInt, cvrtDbleToInt, cvrtDbleToSmallInt, cvrtDbleToBit, cvrtDbleToTinyInt, nil, getDbl, cvrtDblToChar,
     cvrtDbleToInt, cvrtDbleToSmallInt, cvrtDbleToFloat, getDbl, nil, nil, nil, nil, cvrtDblToWChar},
    /* 7 REAL */
    {cvrtDbleToUInt, cvrtDbleToUSmallInt, cvrtDbleToInt, cvrtDbleToSmallInt, cvrtDbleToBit, cvrtDbleToTinyInt, nil, getFloat, cvrtDblToChar,
     cvrtDbleToInt, cvrtDbleToSmallInt, getFloat, getDbl, nil, nil, nil, nil, cvrtDblToWChar},
    /* 8 DOUBLE */
    {cvrtDbleToUInt, cvrtDbleToUSmallInt, cvrtDbleToInt, cvrtDbleToSmallInt, cvrtDbleToBit, cvrtDbleToTinyInt, nil, getDbl, cvrtDblToChar,
     cvrtDbleToInt, cvrtDbleToSmallInt, cvrtDbleToFloat, getDbl, nil, nil, nil, nil, cvrtDblToWChar},
    /* 9 DATE */
    {nil, nil, nil, nil, nil, nil, cvrtDateToX, cvrtDateToX, cvrtDateToX, nil, nil, nil, nil, cvrtDateToX, nil, cvrtDateToX, nil,
     cvrtDateToWChar},
    /* 10 TIME */
    {nil, nil, nil, nil, nil, nil, cvrtTimeToX, cvrtTimeToX, cvrtTimeToX, nil, nil, nil, nil, nil, cvrtTimeToX, cvrtTimeToX, nil,
     cvrtTimeToWChar},
    /* 11 TIMESTAMP */
    {nil, nil, nil, nil, nil, nil, cvrtTsToX, cvrtTsToX, cvrtTsToX, nil, nil, nil, nil, cvrtTsToX, cvrtTsToX, cvrtTsToX, nil,
     cvrtTsToWChar},
    /* 12 VARCHAR */
    {cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, getChar, getChar, getChar,
     cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, cvrtCharToX, nil, cvrtCharToWChar},
};

// ---------------------------------------------------------------------------
// Dispatch

void RDA_cliNullWithoutIndicator(RDA_CliHSTMT* stmt, int16_t column) {
  char detail[96];
  std::snprintf(detail, sizeof detail, kRdaCliNullWithoutIndicator, static_cast<int>(column));
  char text[160];
  std::snprintf(text, sizeof text, "Data exception - Null value, no indicator parameter - %s", detail);
  RDA_cliAddSQLState(&stmt->errors, "22002", 0, text, stmt->tree);
}

void RDA_cliCvrtSQLToCol(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data) {
  char text[96];
  if (data == nullptr) {
    // A NULL value, whatever the C type. Only an indicator can say so: a
    // column bound or read without one (the column's spare word stands in
    // for it) is 22002 and its buffer keeps what it held, where any value
    // written would be read as this one. Otherwise the buffer's first byte
    // is cleared when it has one.
    if (bind->ind == nullptr || bind->ind == &col->spareInd) {
      RDA_cliNullWithoutIndicator(stmt, col->colNum);
      return;
    }
    if (bind->buffer != nullptr && (bind->bufLen > 0 || fixedSize(bind->cType)))
      *static_cast<char*>(bind->buffer) = '\0';
    setInd(bind, -1);
    return;
  }
  if (bind->cType == RDA_CLI_C_ARRAY && col->arrayFlag != 0) {
    // An array value starts with its element count.
    if (storageOf(col->curType) != Storage::Int) {
      addError(stmt, RDA_CLI_ROW_RESTRICTED_TYPE, nullptr);
      return;
    }
    getArray(stmt, bind, col, data);
    return;
  }
  const int32_t row = col->sqlType + 12;
  if (row < 0 || row >= kRdaCliCvrtRows) {
    std::snprintf(text, sizeof text, "Invalid SQL type %d", static_cast<int>(col->sqlType));
    addError(stmt, RDA_CLI_ROW_DATA_TYPE, text);
    return;
  }
  const int32_t column = getCTypeIndex(bind->cType);
  if (column < 0) {
    std::snprintf(text, sizeof text, "Invalid SQL C type %d", static_cast<int>(bind->cType));
    addError(stmt, RDA_CLI_ROW_DATA_TYPE, text);
    return;
  }
  RdaCliCvrtFn fn = fSqlType2CTypeFunc[row][column];
  const bool wide = col->sqlType == RDA_CLI_SQL_WCHAR || col->sqlType == RDA_CLI_SQL_WVARCHAR ||
                    col->sqlType == RDA_CLI_SQL_WLONGVARCHAR;
  if (wide && bind->cType == RDA_CLI_C_DEFAULT && stmt->conn != nullptr && stmt->conn->mapDefaultWcharAsChar != 0) {
    TM_TRACE(rda_cliTMHandle, 128, kSrc, "Mapping WCHAR as CHAR\n");
    fn = cvrtWCharToChar;
  }
  if (fn == nullptr) {
    std::snprintf(text, sizeof text, "Cannot convert fSQLType %d to fBufType %d", static_cast<int>(col->sqlType),
                  static_cast<int>(bind->cType));
    addError(stmt, RDA_CLI_ROW_PROGRAM_TYPE, text);
    return;
  }
  // The converter reads the value in the layout of the column's type: a
  // value stored in another layout is refused (a variant takes any).
  if (col->sqlType != RDA_CLI_SQL_VARIANT && storageOf(col->curType) != storageOf(col->sqlType)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCvrtSQLToCol: value of SQL type %d in a column of SQL type %d\n",
             static_cast<int>(col->curType), static_cast<int>(col->sqlType));
    addError(stmt, RDA_CLI_ROW_RESTRICTED_TYPE, nullptr);
    return;
  }
  fn(stmt, bind, col, data);
}

// ---------------------------------------------------------------------------
// Date and time texts

namespace {

// `n` digits at `s` as a number; false at the first non-digit (a NUL
// included, so nothing past the text's end is read).
bool fixedDigits(const char* s, int n, int16_t* out) {
  int16_t v = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = static_cast<int16_t>(v * 10 + (s[i] - '0'));
  }
  *out = v;
  return true;
}

bool fixedDate(const char* s, RdaCliTimestamp* t) {
  return fixedDigits(s, 4, &t->year) && s[4] == '-' && fixedDigits(s + 5, 2, &t->month) && s[7] == '-' &&
         fixedDigits(s + 8, 2, &t->day);
}

bool fixedTime(const char* s, RdaCliTimestamp* t) {
  return fixedDigits(s, 2, &t->hour) && s[2] == ':' && fixedDigits(s + 3, 2, &t->minute) && s[5] == ':' &&
         fixedDigits(s + 6, 2, &t->second);
}

// The layout every server sends ("yyyy-mm-dd", "hh:mm:ss", the two joined
// by one blank), read in place; the end of what was read in *at.
bool fixedStamp(const char* text, RdaCliStampKind kind, RdaCliTimestamp* t, int* at) {
  RdaCliTimestamp v{};
  bool ok = false;
  switch (kind) {
    case RdaCliStampKind::Date:
      ok = fixedDate(text, &v);
      *at = 10;
      break;
    case RdaCliStampKind::Time:
      ok = fixedTime(text, &v);
      *at = 8;
      break;
    case RdaCliStampKind::Timestamp:
      ok = fixedDate(text, &v) && text[10] == ' ' && fixedTime(text + 11, &v);
      *at = 19;
      break;
  }
  if (ok) *t = v;
  return ok;
}

}  // namespace

bool RDA_cliValidDate(int32_t year, int32_t month, int32_t day) {
  constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool RDA_cliValidTime(int32_t hour, int32_t minute, int32_t second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 61;
}

bool RDA_cliValidStamp(const RdaCliTimestamp& t, RdaCliStampKind kind) {
  constexpr uint32_t kMaxFraction = 999999999;  // nanoseconds
  const bool date = RDA_cliValidDate(t.year, t.month, t.day);
  const bool time = RDA_cliValidTime(t.hour, t.minute, t.second);
  switch (kind) {
    case RdaCliStampKind::Date: return date;
    case RdaCliStampKind::Time: return time;
    case RdaCliStampKind::Timestamp: return date && time && t.fraction <= kMaxFraction;
  }
  return false;
}

bool RDA_cliScanStamp(const char* text, RdaCliStampKind kind, RdaCliTimestamp* t, int* at) {
  *at = 0;
  switch (kind) {
    case RdaCliStampKind::Date:
      return std::sscanf(text, "%4hd-%2hd-%2hd%n", &t->year, &t->month, &t->day, at) == 3;
    case RdaCliStampKind::Time:
      return std::sscanf(text, "%2hd:%2hd:%2hd%n", &t->hour, &t->minute, &t->second, at) == 3;
    case RdaCliStampKind::Timestamp:
      return std::sscanf(text, "%4hd-%2hd-%2hd %2hd:%2hd:%2hd%n", &t->year, &t->month, &t->day, &t->hour,
                         &t->minute, &t->second, at) == 6;
  }
  return false;
}

bool RDA_cliParseStamp(const char* text, RdaCliStampKind kind, bool withFraction, RdaCliTimestamp* out) {
  RdaCliTimestamp t{};
  int at = 0;
  // Any other layout (other widths, signs, blanks) goes to the scanner,
  // which decides as it always has.
  if (!fixedStamp(text, kind, &t, &at) && !RDA_cliScanStamp(text, kind, &t, &at)) return false;
  if (kind == RdaCliStampKind::Timestamp && withFraction && text[at] == '.') {
    uint32_t fraction = 0;
    int digits = 0;
    for (const char* s = text + at + 1; *s >= '0' && *s <= '9' && digits < 9; ++s, ++digits)
      fraction = fraction * 10 + static_cast<uint32_t>(*s - '0');
    for (; digits < 9; ++digits) fraction *= 10;
    t.fraction = fraction;
  }
  *out = t;
  return true;
}
