#include "src/rdaclient/rdacli_fit.h"

#include <cstring>

#include "src/asn1/rda_requests.h"
#include "src/asn1/rda_sql.h"
#include "src/rda/rda_list.h"
#include "src/rdaclient/rdacli_col.h"

namespace {

// The client's cursor name: up to the next blank.
const uint8_t* skipName(const uint8_t* p, const uint8_t* end) {
  while (p < end && *p != ' ') ++p;
  return p;
}

template <size_t N>
bool startsWith(const uint8_t* p, const uint8_t* end, const char (&what)[N]) {
  return static_cast<size_t>(end - p) >= N - 1 && std::memcmp(p, what, N - 1) == 0;
}

// The answer describes a result column (parameter descriptions come in
// the same list, marked).
bool described(const RDADBLResult& r) {
  if ((r.mask & 1u) == 0 || rda_ringEmpty(r.resultSpecs)) return false;
  for (const UL_Link* l = r.resultSpecs.links.next; l != &r.resultSpecs.links; l = l->next) {
    const auto* d = static_cast<const RDAXOPENSQLDataTypeDescr*>(reinterpret_cast<const RDADescrNode*>(l)->descr);
    if (d != nullptr && (static_cast<uint32_t>(d->number) & RDA_CLI_DESC_SKIP) == 0) return true;
  }
  return false;
}

// The first row of the answer with values (a row of a result) or with a
// row count (what a write changed), as `what` asks; the walk ends at the
// first, so that an answer of many rows costs no walk of them all.
enum class RowHolds { Values, RowCount };
bool anyRow(const RDADBLResult& r, RowHolds what) {
  if ((r.mask & 2u) == 0 || rda_ringEmpty(r.rows)) return false;
  for (const UL_Link* l = r.rows.links.next; l != &r.rows.links; l = l->next) {
    const RDAXOPENResultVals& row = reinterpret_cast<const RDAXOPENResultNode*>(l)->row;
    const RDAXOPENSQLDBLExcp* e = row.exception;
    if (what == RowHolds::Values ? (row.mask & 2u) != 0 && !rda_ringEmpty(row.values.values)
                                 : e != nullptr && (e->mask & 8u) != 0 && (e->diag.mask & 1u) != 0)
      return true;
  }
  return false;
}

// A state of a failure: neither success (00), a warning (01) nor no data
// (02).
bool failureState(const char* state) {
  return state != nullptr && state[0] != '\0' &&
         !(state[0] == '0' && (state[1] == '0' || state[1] == '1' || state[1] == '2'));
}

// The answer reports a failure: the server refused the request, and says
// so in a way that answers any request.
bool reportsFailure(const RDADBLResult& r) {
  if ((r.mask & 2u) == 0 || rda_ringEmpty(r.rows)) return false;
  for (const UL_Link* l = r.rows.links.next; l != &r.rows.links; l = l->next) {
    const RDAXOPENSQLDBLExcp* e = reinterpret_cast<const RDAXOPENResultNode*>(l)->row.exception;
    if (e == nullptr) continue;
    if ((e->mask & 1u) != 0 && failureState(e->sqlState)) return true;
    if ((e->mask & 8u) == 0 || e->diag.exceptions.links.next == nullptr) continue;
    for (const UL_Link* x = e->diag.exceptions.links.next; x != &e->diag.exceptions.links; x = x->next)
      if (failureState(reinterpret_cast<const RDAExcpNode*>(x)->info.returnedSQLState)) return true;
  }
  return false;
}

}  // namespace

RdaCliAsk rda_cliAskOf(const uint8_t* text, uint32_t length, RdaCliReturns returns) {
  RdaCliAsk ask;
  if (text == nullptr) return ask;
  const uint8_t* end = text + length;
  while (end > text && end[-1] == '\0') --end;
  if (startsWith(text, end, "FETCH ")) {
    ask.asked = RdaCliAsked::Fetch;
  } else if (startsWith(text, end, "CLOSE ")) {
    ask.asked = RdaCliAsked::Close;
  } else if (startsWith(text, end, "PREPARE ")) {
    ask.asked = RdaCliAsked::Prepare;
  } else if (startsWith(text, end, "EXECUTE stmt_id_")) {
    // The prepared statement's execution.
    ask.asked = RdaCliAsked::Result;
    ask.returns = returns;
  } else if (startsWith(text, end, "DECLARE ")) {
    // "DECLARE name  CURSOR ... FOR text": the open that returns the first
    // rows with it, of the statement's text or of the prepared statement
    // ("stmt_id_N"). The declaration alone ("DECLARE name CURSOR FOR") and
    // the next result set or the output parameters of a call ("DECLARE name
    // NEXT CURSOR", "DECLARE name RESULT CURSOR") ask for anything.
    const uint8_t* p = skipName(text + 8, end);
    if (!startsWith(p, end, "  CURSOR")) return ask;
    p += 8;
    // The statement options, or the row limit, before FOR.
    if (startsWith(p, end, " STMT_OPTIONS '")) {
      p = static_cast<const uint8_t*>(std::memchr(p + 15, '\'', static_cast<size_t>(end - p - 15)));
      if (p == nullptr) return ask;
      ++p;
    } else if (startsWith(p, end, " MAXROWS ")) {
      for (p += 9; p < end && (*p == '-' || (*p >= '0' && *p <= '9')); ++p) {
      }
    }
    if (!startsWith(p, end, " FOR ")) return ask;
    ask.asked = RdaCliAsked::Result;
    ask.returns = returns;
  }
  return ask;
}

const char* rda_cliAnswerMisfit(const RdaCliAsk& ask, const RDADBLResult& result) {
  if (ask.asked == RdaCliAsked::Any || (ask.asked == RdaCliAsked::Result && ask.returns == RdaCliReturns::Unknown))
    return nullptr;
  const char* why = nullptr;
  switch (ask.asked) {
    case RdaCliAsked::Fetch:
      if (!anyRow(result, RowHolds::Values) && anyRow(result, RowHolds::RowCount)) why = "a row count to a fetch";
      break;
    case RdaCliAsked::Close:
      if (described(result) || anyRow(result, RowHolds::Values)) why = "a result to the closing of a cursor";
      break;
    case RdaCliAsked::Prepare:
      // The description of the result, never its rows: those come with
      // the execution.
      if (anyRow(result, RowHolds::Values)) why = "rows to the preparation of a statement";
      break;
    case RdaCliAsked::Result:
      if (ask.returns == RdaCliReturns::Rows && !described(result)) why = "no result description to a query";
      if (ask.returns == RdaCliReturns::Nothing && (described(result) || anyRow(result, RowHolds::Values)))
        why = "rows to a statement that returns none";
      break;
    case RdaCliAsked::Any:
      break;
  }
  return why != nullptr && !reportsFailure(result) ? why : nullptr;
}

bool rda_cliRowsBeyondAsked(const RdaCliAsk& ask, const RDADBLResult& result) {
  if (ask.rowLimit == 0 || (result.mask & 2u) == 0 || rda_ringEmpty(result.rows)) return false;
  uint32_t rows = 0;
  for (const UL_Link* l = result.rows.links.next; l != &result.rows.links; l = l->next) {
    const RDAXOPENResultVals& row = reinterpret_cast<const RDAXOPENResultNode*>(l)->row;
    if ((row.mask & 2u) != 0 && !rda_ringEmpty(row.values.values) && ++rows > ask.rowLimit) return true;
  }
  return false;
}
