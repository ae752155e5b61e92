// What the test peer lets into a column: the value as its declared type
// keeps it, or a refusal with a record. SQLite keeps any value in any
// column and turns a number written as text into a double on its way into
// a numeric column; the peer refuses what it would not read back as it was
// given.
//
// The rules by declared type (columnTypeOf in peer_sql.h):
//   CHAR(n), VARCHAR(n), NCHAR(n), NVARCHAR(n)   at most n characters,
//                                                 counted to the value's
//                                                 end (a NUL is one)  22001
//   BINARY(n), VARBINARY(n)                      at most n octets     22001
//   TINYINT, SMALLINT, INTEGER, BIGINT           a number within 8, 16, 32
//                                                 or 64 bits          22003
//   NUMERIC(p,s), DECIMAL(p,s)                   a number of at most p - s
//                                                 whole digits        22003
//   DOUBLE, REAL, FLOAT                          a finite number      22003
//   DATE, TIME, TIMESTAMP                        a date, time or timestamp
//                                                 that exists (stampState)
//                                                                     22007
// A number column refuses text that is no number (22018). A number that
// SQLite would keep as another one (inexactNumber) is refused (22003)
// when it lands in a number column: that is told by its value, which the
// peer notes for the statement that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peer {

// The significant decimal digits a double keeps: a decimal number of up to
// so many goes to a double and back unchanged.
inline constexpr int kExactDigits = 15;

// The significant digits of a number written as text (0 for zero): those
// from its first digit that is not 0 to its last one that is not.
int significantDigits(std::string_view digits, std::string_view fraction);

// A number written as text that SQLite would keep as another number: one
// that it reads (blanks around it, a sign, digits with or without a
// point, an exponent) and that is no 64-bit integer written without point
// or exponent, with more than kExactDigits significant digits, or beyond
// a double's range. False for any other text.
bool inexactNumber(std::string_view text);

// The layouts a date, time or timestamp is kept in: "YYYY-MM-DD",
// "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS", the last two with a fraction of 1
// to 9 digits or none.
enum class Stamp { Date, Time, Timestamp };
// "" for a text of such a layout whose fields lie in their ranges (years
// 1 to 9999, a day its month has, hours to 23, minutes to 59, seconds to
// 61); else the SQLSTATE: 22007 for another layout, 22008 for a field
// beyond its range.
const char* stampState(std::string_view text, Stamp kind);

}  // namespace peer
