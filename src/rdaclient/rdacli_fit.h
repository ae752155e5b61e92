// Whether an R-ExecuteDBL answer can be the answer of the request it came
// for. Every request of a statement carries the statement's operation id,
// so an answer of the statement that comes late (a copy of an earlier one,
// say) looks like the answer of the statement's next request; its kind can
// still give it away: rows to a write that returns none, no result to a
// query, a row count to a fetch, a result to the closing of a cursor,
// rows to the preparation of a statement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/rdaclient/rdacli_sqlkind.h"

struct RDADBLResult;

// What a waited R-ExecuteDBL request asks for, as the client's own text for
// the server says.
enum class RdaCliAsked : uint8_t {
  Any,     // any answer (a prepare, a release, a driver command, ...)
  Fetch,   // the next rows of a cursor: FETCH
  Close,   // the closing of a cursor: CLOSE
  Prepare, // the preparation of a statement: PREPARE, whose answer describes
  Result,  // the result of an application's statement: its execution, or
           // the open of its cursor that returns the first rows with it
};

struct RdaCliAsk {
  RdaCliAsked asked = RdaCliAsked::Any;
  RdaCliReturns returns = RdaCliReturns::Unknown;  // of a Result
  // The rows the answer may bring at most (the request's repetition
  // count); 0: the request says none.
  uint32_t rowLimit = 0;
  // The values each row brings (the statement's columns as described); 0:
  // not known.
  uint32_t rowValues = 0;
};

// The request of `text` (`length` octets, the client's text for the server)
// of a statement whose own text returns `returns` (its reading,
// RDA_cliReadSql): the texts that execute the statement or open its cursor
// carry that text, or name it as prepared.
RdaCliAsk rda_cliAskOf(const uint8_t* text, uint32_t length, RdaCliReturns returns);

// Why `result` cannot answer the request `ask`; NULL when it can. An
// answer that reports a failure (a state other than success, warning or no
// data) answers any request.
const char* rda_cliAnswerMisfit(const RdaCliAsk& ask, const RDADBLResult& result);

// Whether `result` brings more rows of values than `ask` allows (a limit
// of 0 allows any number). The walk ends one row past the limit.
bool rda_cliRowsBeyondAsked(const RdaCliAsk& ask, const RDADBLResult& result);
