/*
 * Translates between java.sql.Types codes and ODBC SQL and C types, copies ODBC date and time
 * structs into jint arrays, turns column attribute numbers into Java results, and sizes the pieces
 * in which long values are read. The JDBC-to-ODBC direction is a linear search of one table. The
 * reverse direction is a switch that folds the wide and narrow character types, and the old and
 * new date and time codes, onto one JDBC code. The functions share no state and can be called in
 * any order.
 */
#include "src/jdbc/qvjtypes.h"

#include <algorithm>

namespace {

// java.sql.Types codes.
constexpr int32_t kJdbcBit = -7;
constexpr int32_t kJdbcTinyInt = -6;
constexpr int32_t kJdbcBigInt = -5;
constexpr int32_t kJdbcLongVarBinary = -4;
constexpr int32_t kJdbcVarBinary = -3;
constexpr int32_t kJdbcBinary = -2;
constexpr int32_t kJdbcLongVarChar = -1;
constexpr int32_t kJdbcChar = 1;
constexpr int32_t kJdbcNumeric = 2;
constexpr int32_t kJdbcDecimal = 3;
constexpr int32_t kJdbcInteger = 4;
constexpr int32_t kJdbcSmallInt = 5;
constexpr int32_t kJdbcFloat = 6;
constexpr int32_t kJdbcReal = 7;
constexpr int32_t kJdbcDouble = 8;
constexpr int32_t kJdbcVarChar = 12;
constexpr int32_t kJdbcDate = 91;
constexpr int32_t kJdbcTime = 92;
constexpr int32_t kJdbcTimestamp = 93;
constexpr int32_t kJdbcOther = 1111;

// One row of the JDBC-to-ODBC map: the code, the SQL type to bind and the C type of the buffer.
// SQL_C_DEFAULT leaves the C type to follow from the SQL type.
struct JdbcToSql {
  int32_t jdbc;
  int16_t sql;
  int16_t c;
};
// A JDBC code appears at most once, so the first match is the only match. Character codes go to
// the wide SQL types. OTHER has no row, so it maps to 0.
constexpr JdbcToSql kJdbcToSql[] = {
    {kJdbcBit, SQL_BIT, SQL_C_DEFAULT},
    {kJdbcTinyInt, SQL_TINYINT, SQL_C_DEFAULT},
    {kJdbcBigInt, SQL_BIGINT, SQL_C_DEFAULT},
    {kJdbcLongVarBinary, SQL_LONGVARBINARY, SQL_C_DEFAULT},
    {kJdbcVarBinary, SQL_VARBINARY, SQL_C_DEFAULT},
    {kJdbcBinary, SQL_BINARY, SQL_C_DEFAULT},
    {kJdbcLongVarChar, SQL_WLONGVARCHAR, SQL_C_DEFAULT},
    {kJdbcChar, SQL_WCHAR, SQL_C_WCHAR},
    {kJdbcNumeric, SQL_NUMERIC, SQL_C_CHAR},
    {kJdbcDecimal, SQL_DECIMAL, SQL_C_CHAR},
    {kJdbcInteger, SQL_INTEGER, SQL_C_SLONG},
    {kJdbcSmallInt, SQL_SMALLINT, SQL_C_SHORT},
    {kJdbcFloat, SQL_FLOAT, SQL_C_DOUBLE},
    {kJdbcReal, SQL_REAL, SQL_C_FLOAT},
    {kJdbcDouble, SQL_DOUBLE, SQL_C_DOUBLE},
    {kJdbcVarChar, SQL_WVARCHAR, SQL_C_DEFAULT},
    {kJdbcDate, SQL_DATE, SQL_C_DATE},
    {kJdbcTime, SQL_TIME, SQL_C_TIME},
    {kJdbcTimestamp, SQL_TIMESTAMP, SQL_C_TIMESTAMP},
};

}  // namespace

// Wide and narrow character types give one JDBC code, and so do the ODBC 2 and ODBC 3 date and
// time codes; SQL_DATE and SQL_TYPE_DATE, for example, both give DATE.
int32_t MapSqlTypeToJdbc(int32_t sqlType) {
  switch (sqlType) {
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARCHAR:
      return kJdbcLongVarChar;
    case SQL_WVARCHAR:
    case SQL_VARCHAR:
      return kJdbcVarChar;
    case SQL_WCHAR:
    case SQL_CHAR:
      return kJdbcChar;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return kJdbcDate;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return kJdbcTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return kJdbcTimestamp;
    default:
      // BIT to BINARY and NUMERIC to DOUBLE have the same codes in both.
      if ((sqlType >= SQL_BIT && sqlType <= SQL_BINARY) || (sqlType >= SQL_NUMERIC && sqlType <= SQL_DOUBLE))
        return sqlType;
      // Anything else, such as SQL_GUID (-11) or 0, becomes OTHER (1111).
      return kJdbcOther;
  }
}

// A null cType is allowed for a caller that needs only the SQL type. An unknown code such as 1111
// gives 0 as the SQL type and 0 as the C type.
int16_t MapJdbcTypeToSql(int32_t jdbcType, int16_t* cType) {
  for (const JdbcToSql& m : kJdbcToSql) {
    if (m.jdbc == jdbcType) {
      if (cType != nullptr) *cType = m.c;
      return m.sql;
    }
  }
  if (cType != nullptr) *cType = 0;
  return 0;
}

// The year goes through int16_t so a negative year stays negative, while the month and day go
// through uint16_t and so are never negative.
void QvjDateFields(const DATE_STRUCT& value, jint out[kQvjDateFields]) {
  out[0] = static_cast<int16_t>(value.year);
  out[1] = static_cast<uint16_t>(value.month);
  out[2] = static_cast<uint16_t>(value.day);
}

void QvjTimeFields(const TIME_STRUCT& value, jint out[kQvjTimeFields]) {
  out[0] = static_cast<uint16_t>(value.hour);
  out[1] = static_cast<uint16_t>(value.minute);
  out[2] = static_cast<uint16_t>(value.second);
}

// The jint array holds the year, month, day, hour, minute, second and fraction, in that order.
void QvjTimestampFields(const TIMESTAMP_STRUCT& value, jint out[kQvjTimestampFields]) {
  out[0] = static_cast<int16_t>(value.year);
  out[1] = static_cast<uint16_t>(value.month);
  out[2] = static_cast<uint16_t>(value.day);
  out[3] = static_cast<uint16_t>(value.hour);
  out[4] = static_cast<uint16_t>(value.minute);
  out[5] = static_cast<uint16_t>(value.second);
  // An unsigned 32-bit fraction; Java reads the int's bits back as such.
  out[6] = static_cast<jint>(static_cast<uint32_t>(value.fraction));
}

// Value narrows the number to jint. LowByte keeps bits 0 to 7, so 0x1234 gives 0x34. The other
// rules give 1 or 0. A rule outside the enum falls through to 0.
jint QvjColAttributeResult(QvjColRule rule, SQLLEN value) {
  switch (rule) {
    case QvjColRule::Value: return static_cast<jint>(value);
    case QvjColRule::LowByte: return static_cast<jint>(value & 0xFF);
    case QvjColRule::NotZero: return value != 0 ? 1 : 0;
    case QvjColRule::IsZero: return value == 0 ? 1 : 0;
    case QvjColRule::IsOne: return value == 1 ? 1 : 0;
    case QvjColRule::IsTwo: return value == 2 ? 1 : 0;
    case QvjColRule::NotThree: return value != 3 ? 1 : 0;
  }
  return 0;
}

// Takes the smallest of the data, the piece and the room left. With an indicator of 10000, a piece
// size of 4096, an array of 5000 and an offset of 4096, room is 904 and the result is 904. A
// negative or zero indicator, or an offset outside the array, gives 0.
jsize QvjPieceBytes(SQLLEN indicator, SQLLEN pieceSize, jsize arrayLength, jsize offset) {
  if (indicator <= 0 || offset < 0 || offset >= arrayLength) return 0;
  const SQLLEN room = arrayLength - offset;
  return static_cast<jsize>(std::min({indicator, pieceSize, room}));
}

jsize QvjBytesLength(SQLLEN indicator) {
  // Java arrays hold at most INT32_MAX - 8 elements on common VMs.
  constexpr SQLLEN kMaxArray = INT32_MAX - 8;
  // A negative indicator (NULL or no total) and a length past the cap both give -1; 5000 gives
  // 5000.
  if (indicator < 0 || indicator > kMaxArray) return -1;
  return static_cast<jsize>(indicator);
}

size_t QvjWidePieceChars(SQLLEN indicator, size_t capacity, const wchar_t* piece) {
  // With no room even for a terminator, no characters fit.
  if (capacity == 0) return 0;
  // Without a length, the terminator bounds the text, but never beyond capacity - 1. A null piece
  // counts as empty.
  if (indicator < 0) {
    size_t n = 0;
    while (piece != nullptr && n + 1 < capacity && piece[n] != L'\0') ++n;
    return n;
  }
  // Bytes become characters by integer division. With 2-byte wchar_t, an indicator of 20000 gives
  // 10000 characters; against a capacity of 4093 that gives 4092.
  const auto chars = static_cast<size_t>(indicator) / sizeof(wchar_t);
  return chars < capacity ? chars : capacity - 1;
}
