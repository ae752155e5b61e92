// Whether an R-ExecuteDBL answer fits the request it came for: what the
// client's texts for the server ask, what an application's text returns,
// and the answers that give a late answer of the statement away.
#include "src/rdaclient/rdacli_fit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "src/asn1/rda_requests.h"
#include "src/asn1/rda_sql.h"
#include "src/rda/rda_list.h"
#include "src/rdaclient/rdacli_col.h"

namespace {

// Passes the string's full size, not a NUL-terminated length, so a text that ends in an embedded
// '\0' (the EXECUTE … USING and PREPARE cases) reaches the parser with that byte included.
RdaCliAsk askOf(const std::string& text, RdaCliReturns returns) {
  return rda_cliAskOf(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), returns);
}

// The texts that execute the statement or open its cursor ask for what
// the statement's own text returns; the others for a fetch, a close, or
// anything.
TEST(AnswerFit, TheClientsTextsSayWhatTheyAskFor) {
  // Short names keep each row of the table on one line.
  constexpr RdaCliReturns kRows = RdaCliReturns::Rows;
  constexpr RdaCliReturns kNothing = RdaCliReturns::Nothing;
  constexpr RdaCliReturns kUnknown = RdaCliReturns::Unknown;
  // ofStatement is what the statement's own text returns, handed to the parser; asked and returns
  // are what the request should be read as asking for.
  struct Case {
    std::string text;
    RdaCliReturns ofStatement;
    RdaCliAsked asked;
    RdaCliReturns returns;
  };
  // The table pairs the two-space "DECLARE SQLCUR3  CURSOR" form with Result and the statement's
  // own returns, and the one-space, NEXT and RESULT forms with Any. A STMT_OPTIONS string cut off
  // before its closing quote, and the empty text, also fall to Any.
  const Case cases[] = {
      {"FETCH SQLCUR3 INTO :H, :H", kRows, RdaCliAsked::Fetch, kUnknown},
      {"CLOSE SQLCUR3", kRows, RdaCliAsked::Close, kUnknown},
      {"DECLARE SQLCUR3  CURSOR STMT_OPTIONS 'mrows=0;qt=0;op=34' FOR SELECT 1", kRows, RdaCliAsked::Result, kRows},
      {"DECLARE SQLCUR3  CURSOR MAXROWS 5 FOR insert into t values (1)", kNothing, RdaCliAsked::Result, kNothing},
      {"DECLARE SQLCUR3  CURSOR FOR UPDATE t SET a = 1 RETURNING a", kUnknown, RdaCliAsked::Result, kUnknown},
      {"DECLARE SQLCUR3  CURSOR FOR stmt_id_3", kRows, RdaCliAsked::Result, kRows},
      {std::string("EXECUTE stmt_id_3 USING :H") + '\0', kNothing, RdaCliAsked::Result, kNothing},
      {"EXECUTE stmt_id_3", kUnknown, RdaCliAsked::Result, kUnknown},
      // The declaration alone, the next result set, the output parameters.
      {"DECLARE SQLCUR3 CURSOR FOR SELECT 1", kRows, RdaCliAsked::Any, kUnknown},
      {"DECLARE SQLCUR3 NEXT CURSOR FOR stmt_id_3", kRows, RdaCliAsked::Any, kUnknown},
      {"DECLARE SQLCUR3 RESULT CURSOR FOR stmt_id_3", kRows, RdaCliAsked::Any, kUnknown},
      {"DECLARE SQLCUR3  CURSOR STMT_OPTIONS 'mrows=0", kRows, RdaCliAsked::Any, kUnknown},
      {"OPEN SQLCUR3", kRows, RdaCliAsked::Any, kUnknown},
      {std::string("PREPARE stmt_id_3 FROM :H") + '\0', kRows, RdaCliAsked::Prepare, kUnknown},
      {"PREPARE stmt_id_3 STMT_OPTIONS 'op=2' FROM :H", kNothing, RdaCliAsked::Prepare, kUnknown},
      {"EXECUTE IMMEDIATE :H", kNothing, RdaCliAsked::Any, kUnknown},
      {"", kRows, RdaCliAsked::Any, kUnknown},
  };
  // The text is streamed with each expectation so a failing row names itself.
  for (const Case& c : cases) {
    const RdaCliAsk ask = askOf(c.text, c.ofStatement);
    EXPECT_EQ(ask.asked, c.asked) << c.text;
    EXPECT_EQ(ask.returns, c.returns) << c.text;
  }
}

// An answer made by hand: column or parameter descriptions, rows of values,
// a row count, a state.
class Answer {
 public:
  // Not copyable: the rings link nodes by address into r_ and the deques, so a copy's links would
  // still point into the original.
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  // r_ is zeroed first so its mask starts at 0 and every unset pointer is null. Only then are the
  // two rings made empty.
  Answer() {
    std::memset(&r_, 0, sizeof r_);
    rda_ringInit(&r_.resultSpecs);
    rda_ringInit(&r_.rows);
  }
  // A parameter description gets number RDA_CLI_DESC_SKIP and a column description gets 0. That is
  // how "parameters alone" differ from a result description. std::deque keeps earlier elements in
  // place on emplace_back, so the ring links taken here stay valid. Mask bit 1 marks that
  // descriptions are present.
  Answer& column(bool parameter = false) {
    descrs_.emplace_back();
    std::memset(&descrs_.back(), 0, sizeof descrs_.back());
    descrs_.back().number = parameter ? static_cast<int32_t>(RDA_CLI_DESC_SKIP) : 0;
    nodes_.push_back(RDADescrNode{{nullptr, nullptr}, &descrs_.back()});
    rda_ringAppend(&r_.resultSpecs, &nodes_.back().links);
    r_.mask |= 1u;
    return *this;
  }
  // Each call adds its own row with mask bit 2 and a single value node whose value is null.
  // a.values().values() therefore makes two rows.
  Answer& values() {
    RDAXOPENResultNode& row = newRow();
    row.row.mask |= 2u;
    rda_ringInit(&row.row.values.values);
    values_.push_back(RDAValNode{{nullptr, nullptr}, nullptr});
    rda_ringAppend(&row.row.values.values, &values_.back().links);
    return *this;
  }
  // A row count travels as an exception whose mask has bit 8 and whose diagnostic number is n.
  Answer& rowCount(int32_t n) {
    RDAXOPENSQLDBLExcp& e = newException();
    e.mask |= 8u;
    e.diag.mask |= 1u;
    e.diag.number = n;
    return *this;
  }
  // The SQLSTATE pointer is stored, not copied, so it must outlive the Answer. The string literals
  // in the tests do.
  Answer& state(const char* sqlState) {
    RDAXOPENSQLDBLExcp& e = newException();
    e.mask |= 1u;
    e.sqlState = const_cast<char*>(sqlState);
    return *this;
  }
  const RDADBLResult& result() const { return r_; }

 private:
  // Each new row is zeroed, appended to the rows ring, and sets mask bit 2 on the result.
  RDAXOPENResultNode& newRow() {
    rows_.emplace_back();
    std::memset(&rows_.back(), 0, sizeof rows_.back());
    rda_ringAppend(&r_.rows, &rows_.back().links);
    r_.mask |= 2u;
    return rows_.back();
  }
  // Every exception is hung on a fresh row of its own. column().values().state("02000") thus
  // yields two rows: one of values and one carrying the state.
  RDAXOPENSQLDBLExcp& newException() {
    excps_.emplace_back();
    std::memset(&excps_.back(), 0, sizeof excps_.back());
    rda_ringInit(&excps_.back().diag.exceptions);
    newRow().row.exception = &excps_.back();
    return excps_.back();
  }
  // The RDADBLResult handed to rda_cliAnswerMisfit. The deques below own every node its rings
  // point at.
  RDADBLResult r_;
  std::deque<RDAXOPENSQLDataTypeDescr> descrs_;
  std::deque<RDADescrNode> nodes_;
  std::deque<RDAXOPENResultNode> rows_;
  std::deque<RDAValNode> values_;
  std::deque<RDAXOPENSQLDBLExcp> excps_;
};

TEST(AnswerFit, AnAnswerOfAnotherKindIsToldAndAFailureAnswersAnything) {
  // Asks are built directly here rather than parsed, so each pairs a kind of request with what it
  // returns.
  const RdaCliAsk fetch{RdaCliAsked::Fetch, RdaCliReturns::Unknown};
  const RdaCliAsk close{RdaCliAsked::Close, RdaCliReturns::Unknown};
  const RdaCliAsk query{RdaCliAsked::Result, RdaCliReturns::Rows};
  const RdaCliAsk write{RdaCliAsked::Result, RdaCliReturns::Nothing};
  const RdaCliAsk unknown{RdaCliAsked::Result, RdaCliReturns::Unknown};
  const RdaCliAsk any{RdaCliAsked::Any, RdaCliReturns::Unknown};
  const RdaCliAsk prepare{RdaCliAsked::Prepare, RdaCliReturns::Unknown};
  struct Case {
    const char* what;
    RdaCliAsk ask;
    std::function<void(Answer&)> answer;
    // why holds the exact reason string rda_cliAnswerMisfit must return for a misfit.
    const char* why;  // NULL: it fits
  };
  // Error states (42S02, 23000, 42000) fit any ask, even with rows present. The warning 01004 does
  // not, so rows to a write still misfit. 02000 after rows or a bare description is a query's
  // normal end. Unknown and Any asks take anything.
  const Case cases[] = {
      {"a query's rows", query, [](Answer& a) { a.column().values().state("02000"); }, nullptr},
      {"a query's empty result", query, [](Answer& a) { a.column().state("02000"); }, nullptr},
      {"a row count to a query", query, [](Answer& a) { a.rowCount(1); }, "no result description to a query"},
      {"nothing to a query", query, [](Answer&) {}, "no result description to a query"},
      {"parameters alone to a query", query, [](Answer& a) { a.column(true); }, "no result description to a query"},
      {"a refusal of a query", query, [](Answer& a) { a.state("42S02"); }, nullptr},
      {"a write's row count", write, [](Answer& a) { a.rowCount(3); }, nullptr},
      {"a write's parameter descriptions", write, [](Answer& a) { a.column(true).rowCount(1); }, nullptr},
      {"rows to a write", write, [](Answer& a) { a.column().values(); }, "rows to a statement that returns none"},
      {"a refusal of a write, with rows", write, [](Answer& a) { a.column().values().state("23000"); }, nullptr},
      {"a warning does not excuse rows", write, [](Answer& a) { a.column().values().state("01004"); },
       "rows to a statement that returns none"},
      {"rows to a fetch", fetch, [](Answer& a) { a.values().values(); }, nullptr},
      {"the end to a fetch", fetch, [](Answer& a) { a.state("02000"); }, nullptr},
      {"a row count to a fetch", fetch, [](Answer& a) { a.rowCount(1); }, "a row count to a fetch"},
      {"nothing to a close", close, [](Answer&) {}, nullptr},
      {"rows to a close", close, [](Answer& a) { a.column().values(); }, "a result to the closing of a cursor"},
      {"a description to a preparation", prepare, [](Answer& a) { a.column().column(true); }, nullptr},
      {"nothing to a preparation", prepare, [](Answer&) {}, nullptr},
      {"rows to a preparation", prepare, [](Answer& a) { a.column().values().state("02000"); },
       "rows to the preparation of a statement"},
      {"a refusal of a preparation", prepare, [](Answer& a) { a.state("42000"); }, nullptr},
      {"anything to a statement of unknown result", unknown, [](Answer& a) { a.rowCount(1); }, nullptr},
      {"anything to anything", any, [](Answer& a) { a.column().values(); }, nullptr},
  };
  // A fresh Answer per case, since Answer cannot be reset.
  for (const Case& c : cases) {
    Answer a;
    c.answer(a);
    const char* why = rda_cliAnswerMisfit(c.ask, a.result());
    // Both sides become strings, with null turned into "fits", so a failure prints the actual
    // reason rather than a pointer.
    EXPECT_EQ(why != nullptr ? std::string(why) : "fits", c.why != nullptr ? std::string(c.why) : "fits") << c.what;
  }
}

}  // namespace
