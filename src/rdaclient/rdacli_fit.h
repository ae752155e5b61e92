// Whether an R-ExecuteDBL answer can be the answer of the request it came
// for. Every request of a statement carries the statement's operation id,
// so an answer of the statement that comes late (a copy of an earlier one,
// say) looks like the answer of the statement's next request; its kind can
// still give it away: rows to a write that returns none, no result to a
// query, a row count to a fetch, a result to the closing of a cursor.
#pragma once

#include <cstddef>
#include <cstdint>

struct RDADBLResult;

// What a waited R-ExecuteDBL request asks for, as the client's own text for
// the server says.
enum class RdaCliAsked : uint8_t {
  Any,     // any answer (a prepare, a release, a driver command, ...)
  Fetch,   // the next rows of a cursor: FETCH
  Close,   // the closing of a cursor: CLOSE
  Result,  // the result of an application's statement: its execution, or
           // the open of its cursor that returns the first rows with it
};

// What an application's statement returns, as far as its text tells for
// certain.
enum class RdaCliReturns : uint8_t {
  Unknown,
  Rows,     // a query (SELECT): a result description, even when no row comes
  Nothing,  // a write without RETURNING or OUTPUT (INSERT, UPDATE, DELETE):
            // a row count, no rows
  Write,    // a write whose RETURNING or OUTPUT is still to be looked for
            // (in the statement's text, when its answer brings rows)
};

struct RdaCliAsk {
  RdaCliAsked asked = RdaCliAsked::Any;
  RdaCliReturns returns = RdaCliReturns::Unknown;  // of a Result
};

// The request of `text` (`length` octets, the client's text for the server)
// of a statement whose prepared text is `sqlText` (NULL: none). A request of
// the prepared text may leave Write, which the answer's check settles in
// the same text; a text of the request's own is settled here.
RdaCliAsk rda_cliAskOf(const uint8_t* text, uint32_t length, const wchar_t* sqlText);
// What the statement of `sqlText` returns: the application's text, wide or
// UTF-8 (`length` characters); never Write.
RdaCliReturns rda_cliReturnsOf(const wchar_t* sqlText, size_t length);
RdaCliReturns rda_cliReturnsOf(const uint8_t* sqlText, size_t length);

// Why `result` cannot answer the request `ask` of the statement whose
// prepared text is `sqlText`; NULL when it can. An answer that reports a
// failure (a state other than success, warning or no data) answers any
// request.
const char* rda_cliAnswerMisfit(const RdaCliAsk& ask, const RDADBLResult& result, const wchar_t* sqlText);
