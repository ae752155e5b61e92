// What the test peer lets into a column: the value as its declared type
// keeps it, or a refusal with a record, when a client inserts or updates
// it (by any statement: VALUES, INSERT ... SELECT, UPDATE ... SET). SQLite
// keeps any value in any column, and on the way into a number column turns
// a number written as text into a double; the peer refuses what it would
// not read back as it was given.
//
// The rules by declared type (columnTypeOf in peer_sql.h; NULL passes):
//   CHAR(n), VARCHAR(n), NCHAR(n), NVARCHAR(n)   at most n characters,
//                                                 counted to the value's
//                                                 end (a NUL is one)  22001
//   BINARY(n), VARBINARY(n)                      at most n octets     22001
//   TINYINT, SMALLINT, INTEGER, BIGINT           a whole number within 8,
//                                                 16, 32 or 64 bits (2.0
//                                                 is one, 2.5 not)    22003
//   NUMERIC(p,s), DECIMAL(p,s)                   a number of at most p - s
//                                                 whole digits        22003
//   DOUBLE, REAL, FLOAT                          a finite number      22003
//   DATE, TIME, TIMESTAMP                        a date, time or timestamp
//                                                 that exists (stampState;
//                                                 a DATE also takes a
//                                                 timestamp)   22007, 22008
//   TIMESTAMP(n)                                 at most n fraction digits
//                                                 that are not 0 (6
//                                                 without n)          22008
// A number column refuses text that is no number (22018). A number that
// SQLite keeps as a double reads back to kExactDigits significant digits:
// one the column would keep more digits of is refused (22003). And a
// number the statement gave that SQLite changed on its way in
// (inexactNumber) is refused (22003) wherever it lands but in a column of
// doubles or of no declared type: the peer notes the statement's numbers
// (noteInexact) and knows them by the value SQLite made of them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peer {

struct Failure;
struct FileGuard;
struct Held;

// The checks are temporary triggers of a connection on the tables its
// statements insert into or update (FileGuard notes them as a statement is
// prepared), made when a statement first needs them and made again when
// the table's schema or the connection's temporary one changed (another
// connection made the table again, a rollback took them); each calls
// rdapeer_check(form, first, value...), which refuses a row by failing its
// statement, whose changes are then undone. The refusal is left in the
// guard for the statement's answer.
//
// Registers rdapeer_check on `db` for the statements of `guard`; false
// when it cannot be.
bool addCheckFunction(sqlite3* db, FileGuard* guard);
// Makes the checks of the tables the statement just prepared writes
// current: from the declared types of their columns as the connection
// knows them, read off a statement prepared on each table (which reads no
// row and takes no lock); those of an earlier form dropped. True when a
// check was made or dropped (the statement is to be prepared again).
bool makeChecks(sqlite3* db, FileGuard* guard);
// Drops every check of the connection; true when there were any.
bool dropChecks(sqlite3* db, FileGuard* guard);
// Forgets which checks are current, and the statements kept to tell;
// before the connection closes.
void forgetChecks(FileGuard* guard);
// Notes in `guard` the numbers a statement that is about to run carries
// that SQLite would keep as others (inexactNumber): its values bound as
// text, and the literals of its text `sql`, quoted or not.
void noteInexact(std::string_view sql, const std::vector<Held>& values, FileGuard* guard);

// Whether a column declared `declared` takes value `v` by the rules above
// (any value when the type has none), `given` being the SQL text it was
// written as (its numbers are known by it, as noteInexact knows those of
// a statement); false with `f` set to the refusal, which names the column
// as `what`.
bool columnTakes(const char* declared, sqlite3_value* v, const std::string& what, std::string_view given, Failure* f);

// `name` in double quotes, for SQL text.
std::string quotedName(std::string_view name);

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
