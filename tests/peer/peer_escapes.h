// ODBC escape sequences, as the test peer translates them for SQLite. The
// driver sends an application's SQL text as it is, so the server reads the
// escapes; outside literals, quoted names and comments the peer makes:
//
//   {d 'x'}, {t 'x'}, {ts 'x'}   the literal 'x', a date, time or timestamp
//                                that exists (else 22007 or 22008)
//   {escape 'c'}                 ESCAPE 'c' (of a LIKE)
//   {oj <join>}                  the join itself
//   {fn NAME(args)}              the scalar function in SQLite's words
//                                (kFnEscapes; escapes nest in the arguments)
//   {fn CONVERT(x, SQL_type)}    CAST(x AS type) for the character and
//                                binary types; rdapeer_convert(x, 'type')
//                                for the numeric ones, which refuses what
//                                the type cannot hold (22018, 22003)
//
// LIKE without an ESCAPE clause takes '\' as its escape character (the
// search-pattern escape the peer names for the catalog functions' patterns):
// 'a\_b' matches "a_b" alone. An ESCAPE clause names its own.
//
// Procedure calls, {call p(...)} and {? = call p(...)}, are whole statements
// that the procedure emulation answers (peer_texts.h); anywhere else they,
// and every other escape, are refused with 42000 and a text that names the
// escape. Each argument of a function appears once and in its place, so
// that parameter markers keep their order.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace peer {

// One ODBC scalar function: its name, how many arguments it takes, its
// SQLite form ($1, $2 ... each argument in order; $* all of them joined by
// commas) and its bit in the SQLGetInfo mask of its kind (information type
// 49 numeric, 50 string, 51 system, 52 time and date).
struct FnEscape {
  const char* name;
  int minArgs;
  int maxArgs;
  const char* form;
  int32_t infoType;
  uint32_t bit;
};

// The mask of the ODBC scalar functions the peer translates for
// information type 49, 50, 51 or 52 (0 for any other).
uint32_t escapeFunctionMask(int32_t infoType);

// `text` with its escapes translated; false with `error` naming the escape
// that cannot be, and `state` its SQLSTATE: 42000, or 22007 and 22008 for
// a date or time literal that is none (stampState in peer_checks.h).
bool translateEscapes(std::string_view text, std::string* out, std::string* error, const char** state = nullptr);

// The SQL functions the translations call (rdapeer_right, rdapeer_locate,
// ...) and LIKE with its escape character, on a new connection: "" when
// they are there, else what failed.
std::string addEscapeFunctions(sqlite3* db);

}  // namespace peer
